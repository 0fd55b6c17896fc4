#pragma once

#include "Pictures.h"
#include "SiteCatalog.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <mutex>
#include <random>

// The service behind agent.php: accounts, the account "story" that makes counts change between
// updates, the lists, and the surfing visits with their confirmations. No HTTP here: the listener
// hands in the decoded query and gets the reply body back.
class TService
{
public:
    struct TSettings
    {
        int Referals = 23;       // size of the demo account's referral list
        int StatRows = 0;        // rows per exchange history reply; 0: a realistic number per day of the range
        int VisitTime = 10;      // seconds a site must stay in view
        bool Story = true;       // counts change with every account update
        bool Unreachable = true; // the catalogue's unreachable site is handed out in its turn
        quint32 Seed = 0;        // 0: seeded from the clock
    };

    struct TQuery
    {
        QHash<QString, QString> Params; // query values, decoded from Windows-1251
        QString ServiceBase;            // "http://host:port/" as the client addressed the service
        QString SitesBase;              // "http://host:port/" of the sites listener
    };

    TService(TPictureStore& pictures, const TSettings& settings);

    // The reply body (Windows-1251 XML) for one agent.php request.
    QByteArray Answer(const TQuery& query);

    void SetStory(bool on);
    void SetVisitTime(int seconds);
    // Off: the unreachable site is skipped, so long unattended runs see no 60-second failure waits.
    void SetUnreachable(bool on);
    void SetReferals(int count);
    void SetStatRows(int rows);
    // The next `times` sites handed out (0: every one until changed) are the hostile site `kind` (see
    // HostileSites), only in that mode when `cf` ("serfing" or "autoserfing") is given; the catalogue's
    // turn does not move meanwhile. "none" stops it. False for an unknown kind or a negative count.
    bool SetHostileSite(const QString& kind, int times = 0, const QString& cf = {});

    // The number on the picture of the member's pending serfing visit (for end-to-end tests that
    // have to pick the right button); empty when there is none.
    QString SerfingAnswer(const QString& login);

    static QString DemoLogin() { return QStringLiteral("demo"); }

private:
    struct TCurs
    {
        qint32 Count = 0;
        double Summ = 0;
    };
    struct TVisit
    {
        bool Active = false;
        quint32 SiteId = 0;
        QString Num; // serfing: the number on the picture; autosurfing: the value echoed in the token
    };
    struct TAccount
    {
        qint32 Uid = 0;
        QString Login;
        QString PassDigest;
        qint64 Balance = 0; // hundred-thousandths of a dollar, so that the text stays exact
        double Credits = 0;
        qint32 CountRef = 0;
        double Rate = 0;
        double CrBonus = 0;
        quint32 PaidMail = 0, Mail = 0, Serfing = 0, AutoSerfing = 0;
        qint32 NewsId = 0;
        QDate NewsDate;
        double Price1 = 0, Price2 = 0;
        TCurs CrBuy, CrSale;
        int StoryStep = 0;
        int BannerIndex = 0;
        int NextSite[2] = {0, 0}; // serfing, autosurfing
        TVisit Visit[2];
    };
    class TXml;

    TAccount* authenticate(const QString& login, const QString& digest);
    void advanceStory(TAccount& account);
    void writeInfo(TXml& xml, const TAccount& account) const;
    void writeCounts(TXml& xml, const TAccount& account, const TQuery& query) const;
    void writeBanner(TXml& xml, int index, const TQuery& query) const;
    void writeReferals(TXml& xml, const TAccount& account) const;
    void writeReferalBirg(TXml& xml, const TQuery& query);
    void writeStatBirg(TXml& xml, const TQuery& query);
    void writeSite(TXml& xml, TAccount& account, bool autoMode, const TQuery& query);
    QString confirmVisit(TAccount& account, bool autoMode, const TQuery& query);
    QList<qint64> historyTimes(const TQuery& query, quint32 salt) const;

    TPictureStore& FPictures;
    std::mutex FMutex;
    TSettings FSettings;
    std::mt19937 FRandom;
    QList<TAccount> FAccounts;
    const TSiteInfo* FHostile = nullptr; // handed out instead of the catalogue's next site
    int FHostileTimes = 0;
    QString FHostileCf; // empty: both modes
};
