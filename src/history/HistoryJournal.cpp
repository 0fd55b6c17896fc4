/*
 * Keeps the per-account history journal: the first summary with a login opens that account's
 * store, after which summaries and confirmed visits are appended with the current time. A store
 * that fails to open or write is logged once and the program carries on; bounding upkeep runs on
 * opening and then, carried by incoming summaries, at most hourly.
 */
#include "HistoryJournal.h"

#include "common/Clock.h"
#include "history/HistoryLog.h"
#include "protocol/uTypes.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

THistoryJournal* HistoryJournal = nullptr;

namespace {
// Bounding work runs with the events, at most this often, so an idle program is never woken for it.
constexpr qint64 kMaintenanceSeconds = 3600;
} // namespace

THistoryJournal::THistoryJournal(QString folder) : FFolder(folder.isEmpty() ? DefaultFolder() : std::move(folder))
{}

THistoryJournal::~THistoryJournal() = default;

QString THistoryJournal::DefaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/orbisto/history"_s;
}

QString THistoryJournal::StoreFile() const
{
    return FStore.IsOpen() ? FStore.File() : QString();
}

THistoryToday THistoryJournal::TodayFigures() const
{
    return FStore.IsOpen() ? LoadTodayFigures(FStore, Clock::SecondsSinceEpoch()) : THistoryToday{};
}

bool THistoryJournal::EnsureStore(const QString& login)
{
    if (login.isEmpty())
        return false;
    // The same login does not retry a store that failed to open; only a different login tries
    // again.
    if (login == FLogin)
        return FStore.IsOpen();
    FLogin = login;
    // A new account gets a fresh chance to log one failure.
    FUnavailable = false;
    const QString file = QDir(FFolder).absoluteFilePath(HistoryFileName(login));
    if (!FStore.Open(file)) {
        FUnavailable = true;
        qCWarning(lcHistory).noquote() << "history not kept this run:" << file << FStore.LastError();
        return false;
    }
    MaintainNow();
    return true;
}

void THistoryJournal::MaintainNow()
{
    FLastMaintenance = Clock::SecondsSinceEpoch();
    if (!FStore.Maintain(FLastMaintenance))
        qCInfo(lcHistory).noquote() << "history upkeep skipped:" << FStore.LastError();
}

void THistoryJournal::RecordSummary(const TInterface1& account)
{
    if (!EnsureStore(account.info.Login))
        return;
    THistorySummary s;
    s.Time = Clock::SecondsSinceEpoch();
    s.Balance = account.info.balance;
    s.Credits = account.info.cr;
    s.Rating = account.info.rate;
    s.PaidMail = account.paidmail_count;
    s.Serfing = account.serfing_count;
    s.AutoSerfing = account.autoserfing_count;
    s.Referals = account.info.count_ref;
    s.Mail = account.mail_count;
    s.BuyBids = account.cr_buy.Count;
    s.SaleBids = account.cr_sale.Count;
    // Only the first write failure is logged; later ones stay silent until another login resets
    // the flag.
    if (!FStore.AddSummary(s) && !FUnavailable) {
        FUnavailable = true;
        qCWarning(lcHistory).noquote() << "history summary not written:" << FStore.LastError();
    }
    // Upkeep is checked only when a summary arrives, so an idle program does none; it runs once
    // 3600 s have passed since the last.
    if (s.Time - FLastMaintenance >= kMaintenanceSeconds)
        MaintainNow();
}

void THistoryJournal::RecordVisit(TVisitMode mode, qint64 siteId, int seconds, bool accepted, const QString& info)
{
    // Visits carry no login; they go to the store a summary has opened and are dropped before
    // that.
    if (!FStore.IsOpen())
        return;
    THistoryVisit v;
    v.Time = Clock::SecondsSinceEpoch();
    v.Mode = mode;
    v.SiteId = siteId;
    v.Seconds = seconds;
    v.Accepted = accepted;
    v.Info = info;
    if (!FStore.AddVisit(v) && !FUnavailable) {
        FUnavailable = true;
        qCWarning(lcHistory).noquote() << "history visit not written:" << FStore.LastError();
    }
}
