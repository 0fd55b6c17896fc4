// Writes summaries and visits to a history store until it is killed: the child of the kill test.
// Row n carries values worked out from n alone, so the parent can tell an intact row from a torn one.

#include "history/HistoryStore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    THistoryStore store;
    if (!store.Open(QString::fromLocal8Bit(argv[1])))
        return 3;
    qint64 n = QByteArray(argv[2]).toLongLong();
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (;; ++n) {
        THistorySummary s;
        s.Time = 1'700'000'000 + n;
        s.Balance = double(n) * 0.5;
        s.Credits = double(n % 1000);
        s.Rating = double(n) / 4;
        s.PaidMail = n * 3;
        s.Mail = n + 7;
        if (!store.AddSummary(s))
            return 4;
        THistoryVisit v;
        v.Time = s.Time;
        v.Mode = n % 2 ? TVisitMode::AutoSerfing : TVisitMode::Serfing;
        v.SiteId = n;
        v.Seconds = int(n % 60);
        v.Accepted = n % 3 != 0;
        v.Info = QStringLiteral("визит %1").arg(n);
        if (!store.AddVisit(v))
            return 5;
    }
}
