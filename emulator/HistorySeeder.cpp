#include "HistorySeeder.h"

#include "history/HistoryStore.h"

#include <QDateTime>
#include <QDir>

#include <cmath>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct TEvent
{
    qint64 Time = 0;
    bool AutoMode = false;
    bool Accepted = false;
    int Credit = 0;          // hundred-thousandths of a dollar the visit earned
    bool Sale = false;       // a purchase bid of the member's taken: credits sold
    bool NewBids = false;    // a purchase and a sale bid placed
    bool Withdrawal = false; // worked out below: paid out at this point
    THistorySummary After;   // the summary right after the event
};

double Round5(double value)
{
    return std::round(value * 100000.0) / 100000.0;
}

} // namespace

bool SeedHistory(const QString& folder, const QString& login, int days, quint32 seed, QString* error)
{
    THistoryStore store;
    const QString file = QDir(folder).absoluteFilePath(HistoryFileName(login));
    if (!store.Open(file)) {
        *error = store.LastError();
        return false;
    }
    std::mt19937 random(seed != 0 ? seed : quint32(QDateTime::currentMSecsSinceEpoch()));
    auto chance = [&random](double p) { return std::bernoulli_distribution(p)(random); };
    auto between = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };

    // When things happened, oldest first.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QDate today = QDate::currentDate();
    std::vector<TEvent> events;
    for (QDate date = today.addDays(-days + 1); date <= today; date = date.addDays(1)) {
        // A member who misses a day now and then, and surfs longer at weekends.
        if (date != today && chance(0.12))
            continue;
        const bool weekend = date.dayOfWeek() >= 6;
        int minute = between(7 * 60, 10 * 60);
        const int end = std::min(minute + between(weekend ? 360 : 180, weekend ? 720 : 480), 23 * 60 + 59);
        for (; minute < end; minute += between(1, 2)) {
            TEvent e;
            e.Time = LocalDayStart(date) + minute * 60 + between(0, 59);
            if (e.Time > now - 60)
                break;
            e.AutoMode = chance(0.7);
            e.Accepted = !chance(0.05); // one in twenty refused
            e.Credit = e.Accepted ? 50 * between(1, 4) : 0;
            e.Sale = chance(0.004);
            e.NewBids = chance(0.003);
            events.push_back(e);
        }
    }

    // The account as it stands in the emulator now is where the history ends; worked backwards from
    // there, with a payout wherever the balance would otherwise have been below nothing.
    THistorySummary s;
    s.Balance = 4.85855;
    s.Credits = 1250;
    s.Rating = 27.4;
    s.Referals = 23;
    s.BuyBids = 2;
    s.SaleBids = 1;
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        TEvent& e = *it;
        s.Time = e.Time;
        s.PaidMail = between(0, 4);
        s.Serfing = between(0, 12);
        s.AutoSerfing = between(0, 20);
        s.Mail = between(0, 2);
        e.After = s;
        s.Balance -= e.Credit / 100000.0;
        if (e.Accepted)
            s.Rating = std::max(0.0, std::round((s.Rating - 0.01) * 100.0) / 100.0);
        if (e.Sale) {
            s.BuyBids += 1;
            s.Credits += 100;
            s.Balance -= 0.085;
        }
        if (e.NewBids && s.BuyBids > 0 && s.SaleBids > 0) {
            s.BuyBids -= 1;
            s.SaleBids -= 1;
        } else {
            e.NewBids = false;
        }
        if (s.Balance < 0.2) {
            e.Withdrawal = true;
            s.Balance += 2.5;
        }
        if (chance(0.002) && s.Referals > 0)
            s.Referals -= 1;
        s.Balance = Round5(s.Balance);
    }

    const bool written = store.InOneTransaction([&] {
        for (const TEvent& e : events) {
            THistoryVisit v;
            v.Time = e.Time;
            v.Mode = e.AutoMode ? TVisitMode::AutoSerfing : TVisitMode::Serfing;
            v.SiteId = 0x3a10 + between(0, 40);
            v.Seconds = between(1, 3) * 10;
            v.Accepted = e.Accepted;
            v.Info = e.Accepted ? u"Просмотр засчитан. Следующий сайт загружается..."_s
                                : u"Неверно выбрано число. Просмотр не засчитан"_s;
            if (!store.AddSummary(e.After) || !store.AddVisit(v))
                return false;
        }
        return true;
    });
    if (!written || !store.Maintain(now)) {
        *error = store.LastError();
        return false;
    }
    return true;
}
