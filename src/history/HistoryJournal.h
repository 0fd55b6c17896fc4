#pragma once

#include "history/HistoryGlance.h"
#include "history/HistoryStore.h"

#include <QString>

#include <memory>

struct TInterface1;

// The program's journal: every account summary it receives and every visit it confirms, kept in the
// signed-in account's store in the user's data folder. Never holds a password, digest or token.
// Whatever goes wrong with the file, the program goes on; the journal just keeps less.
class THistoryJournal
{
public:
    // `folder`: where the stores live; empty for the user's data folder.
    explicit THistoryJournal(QString folder = {});
    ~THistoryJournal();
    THistoryJournal(const THistoryJournal&) = delete;
    THistoryJournal& operator=(const THistoryJournal&) = delete;

    // The account's summary as the parser has just stored it.
    void RecordSummary(const TInterface1& account);
    // A visit whose confirmation has been answered: accepted, or refused with the service's text.
    void RecordVisit(TVisitMode mode, qint64 siteId, int seconds, bool accepted, const QString& info);

    // The store of the account signed in (empty before the first summary).
    QString StoreFile() const;
    // Today's earnings and credited visits of the account signed in, for the tray's tooltip; zero
    // before the first summary or without a store.
    THistoryToday TodayFigures() const;
    static QString DefaultFolder();

private:
    bool EnsureStore(const QString& login);
    void MaintainNow();

    QString FFolder;
    QString FLogin;
    THistoryStore FStore;
    bool FUnavailable = false; // logged once; the journal keeps quiet after that
    qint64 FLastMaintenance = 0;
};

// The journal of this run; null where none is kept (tests of other windows).
extern THistoryJournal* HistoryJournal;
