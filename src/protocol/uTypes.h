/*
 * Declares the plain records that the service's replies fill: the account summary, the referral
 * users, the referral and exchange histories, and the two browsing tasks. Integer and Cardinal fix
 * the numbers at 32 bits, signed and unsigned. Dates are TDateTime values that default to zero.
 * The three list types are QVectors of rows, and the globals declared at the end hold one instance
 * of each record.
 */
#pragma once

#include "common/DateTime.h"

#include <QString>
#include <QVector>

#include <cstdint>

using Integer = std::int32_t;
using Cardinal = std::uint32_t;

struct TInfo
{
    Integer uid = 0;
    Integer count_ref = 0;
    QString Login;
    double cr = 0;
    double balance = 0;
    double rate = 0;
    double cr_bonus = 0;
};

struct TNews
{
    Integer Id = 0;
    TDateTime Date = 0;
    QString Name;
    QString URL;
};

struct TBirga
{
    double price1 = 0;
    double price2 = 0;
};

struct TCurs
{
    Integer Count = 0;
    double summ = 0;
};

struct TBanner
{
    QString img;
    QString URL;
    QString alt;
};

struct TUser
{
    QString Login;
    Cardinal count_ref1 = 0;
    Cardinal send_mail = 0;
    Cardinal view_mail = 0;
    Cardinal price = 0;
    Cardinal Online = 0;
    TDateTime date_reg = 0;
    TDateTime date_akt = 0;
};

struct TRefInfo
{
    TDateTime Date = 0;
    Cardinal Status = 0;
    QString Login;
    double price = 0;
};

struct TStatBirg
{
    Cardinal you = 0;
    Cardinal _Type = 0;
    Cardinal amount = 0;
    TDateTime Date = 0;
    double price = 0;
    double tissa = 0;
};

struct TInterface1
{
    TInfo info;
    Cardinal paidmail_count = 0;
    Cardinal mail_count = 0;
    Cardinal serfing_count = 0;
    Cardinal autoserfing_count = 0;
    TNews News;
    TBirga birga;
    TCurs cr_buy;
    TCurs cr_sale;
    TBanner banner;
    // Kept with the other account texts, so ClearTexts(TInterface1&) empties it too.
    QString Pass;
};

using TInterface5 = QVector<TUser>;
using TInterface6 = QVector<TRefInfo>;
using TInterface7 = QVector<TStatBirg>;

struct TInterface9
{
    Cardinal Id = 0;
    Cardinal time = 0;
    QString num;
    QString Name;
    QString URL;
    QString UserAgent;
    QString referer;
    QString error;
    QString info;
};

// Wraps a TInterface9, so clearing a serfing task reuses the auto-serfing overload for the shared
// fields.
struct TInterface8
{
    TInterface9 Int9;
    Cardinal Timer = 0;
    QString img;
};

// Empties every text field and keeps the numbers.
void ClearTexts(TInterface1& account);
// Empties its seven strings; Id and time keep their values.
void ClearTexts(TInterface9& task);
// Clears the nested Int9's texts and img; Timer keeps its value.
void ClearTexts(TInterface8& task);

// Process-wide records: written by the reply parser, read by the windows and request builders.
extern TInterface1 Account;
extern TInterface5 Referals;
extern TInterface6 ReferalBirgList;
extern TInterface7 StatBirgList;
extern TInterface8 SerfingTask;
extern TInterface9 AutoSerfingTask;
