// The history's costs, each against a reference measured in the same iteration:
//   SummaryWrite   the journal writing a summary (as the main window hands it over, with its upkeep
//                  once an hour of summaries) against a bare SQLite insert of the same row in one
//                  transaction, on a file of the same layout and settings; a batch of 100 each side.
//   WindowOpen     the statistics window opened and drawn on a year of history against the same on an
//                  empty history (the series cut to the chart's width).
//   AllTime        the same window switched to "всё время", a year against empty.

#include "HistorySeeder.h"
#include "PairedBench.h"
#include "common/Clock.h"
#include "history/HistoryJournal.h"
#include "history/HistoryStore.h"
#include "history/window/StatisticsWindow.h"
#include "protocol/uTypes.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace {

using BenchSupport::CpuSecondsOf;
using BenchSupport::TPair;

constexpr int kBatch = 100;

// What a program with none of the journal's own code would write: the same row, prepared once.
class TBareInsert
{
public:
    explicit TBareInsert(const QString& file)
    {
        sqlite3_open(QFile::encodeName(file).constData(), &FDb);
        sqlite3_exec(FDb,
                     "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                     "CREATE TABLE summary(t INTEGER NOT NULL, balance REAL NOT NULL, credits REAL NOT NULL, "
                     "rating REAL NOT NULL, paidmail INTEGER NOT NULL DEFAULT 0, serfing INTEGER NOT NULL DEFAULT "
                     "0, autoserfing INTEGER NOT NULL DEFAULT 0, referals INTEGER NOT NULL DEFAULT 0, mail INTEGER "
                     "NOT NULL DEFAULT 0, buy_bids INTEGER NOT NULL DEFAULT 0, sale_bids INTEGER NOT NULL DEFAULT 0);"
                     "CREATE INDEX summary_t ON summary(t);",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(FDb,
                           "INSERT INTO summary(t, balance, credits, rating, paidmail, serfing, autoserfing, "
                           "referals, mail, buy_bids, sale_bids) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &FInsert, nullptr);
    }
    ~TBareInsert()
    {
        sqlite3_finalize(FInsert);
        sqlite3_close(FDb);
    }
    void Insert(qint64 time, const TInterface1& a)
    {
        sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_int64(FInsert, 1, time);
        sqlite3_bind_double(FInsert, 2, a.info.balance);
        sqlite3_bind_double(FInsert, 3, a.info.cr);
        sqlite3_bind_double(FInsert, 4, a.info.rate);
        sqlite3_bind_int64(FInsert, 5, a.paidmail_count);
        sqlite3_bind_int64(FInsert, 6, a.serfing_count);
        sqlite3_bind_int64(FInsert, 7, a.autoserfing_count);
        sqlite3_bind_int64(FInsert, 8, a.info.count_ref);
        sqlite3_bind_int64(FInsert, 9, a.mail_count);
        sqlite3_bind_int64(FInsert, 10, a.cr_buy.Count);
        sqlite3_bind_int64(FInsert, 11, a.cr_sale.Count);
        sqlite3_step(FInsert);
        sqlite3_reset(FInsert);
        sqlite3_exec(FDb, "COMMIT", nullptr, nullptr, nullptr);
    }

private:
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FInsert = nullptr;
};

struct TWriteFixture
{
    QTemporaryDir Dir;
    THistoryJournal Journal{Dir.filePath(QStringLiteral("journal"))};
    TBareInsert Bare{Dir.filePath(QStringLiteral("bare.sqlite"))};
    TInterface1 Account;
    qint64 Time = QDateTime::currentSecsSinceEpoch() - 30 * 86400;
    const TClockForTests FixedClock{[this] { return QDateTime::fromSecsSinceEpoch(Time); }};

    TWriteFixture()
    {
        Account.info.Login = QStringLiteral("demo");
        Account.info.balance = 4.85855;
        Account.info.cr = 1250;
        Account.info.rate = 27.4;
        Account.serfing_count = 12;
    }
};

TPair WriteRound(TWriteFixture& f)
{
    TPair t;
    const qint64 start = f.Time;
    // A summary every 30 s, as the update timer and the surfing replies bring them.
    t.Ours = CpuSecondsOf([&] {
        for (int i = 0; i < kBatch; ++i) {
            f.Time += 30;
            f.Account.info.balance += 0.0005;
            f.Journal.RecordSummary(f.Account);
        }
    });
    f.Time = start;
    t.Reference = CpuSecondsOf([&] {
        for (int i = 0; i < kBatch; ++i) {
            f.Time += 30;
            f.Bare.Insert(f.Time, f.Account);
        }
    });
    return t;
}

// A year of history (seeded once per run, as the emulator seeds a demo profile) and an empty one.
struct THistories
{
    QTemporaryDir Dir;
    QString Year;
    QString Empty;
    THistories()
    {
        QString error;
        if (!SeedHistory(Dir.filePath(QStringLiteral("year")), QStringLiteral("demo"), 365, 11, &error))
            qFatal("history not seeded: %s", qPrintable(error));
        Year = QDir(Dir.filePath(QStringLiteral("year"))).absoluteFilePath(HistoryFileName(QStringLiteral("demo")));
        Empty = Dir.filePath(QStringLiteral("empty.sqlite"));
        THistoryStore empty;
        empty.Open(Empty);
    }
};

THistories& Histories()
{
    static THistories histories;
    return histories;
}

struct TWindowFixture
{
};

double OpenAndDraw(const QString& file, THistorySpan span)
{
    TStatisticsWindowSettings settings;
    settings.StoreFile = file;
    settings.DecimalSeparator = u',';
    return CpuSecondsOf([&] {
        auto* window = new TfrmStatistics(settings);
        window->resize(760, 560);
        if (span != THistorySpan::Week)
            window->cmbSpan->setCurrentIndex(int(span));
        window->show();
        // Laid out and painted, as the user first sees it.
        window->grab();
        QCoreApplication::processEvents();
        delete window;
    });
}

TPair WindowRound(THistorySpan span)
{
    TPair t;
    t.Ours = OpenAndDraw(Histories().Year, span);
    t.Reference = OpenAndDraw(Histories().Empty, span);
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    BenchSupport::KeepFreedMemory();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    BenchSupport::RegisterPaired<TWriteFixture>(
        "history/SummaryWrite", [] { return std::make_unique<TWriteFixture>(); }, WriteRound, benchmark::kMicrosecond);
    BenchSupport::RegisterPaired<TWindowFixture>(
        "history/WindowOpen", [] { return std::make_unique<TWindowFixture>(); },
        [](TWindowFixture&) { return WindowRound(THistorySpan::Week); }, benchmark::kMillisecond);
    BenchSupport::RegisterPaired<TWindowFixture>(
        "history/AllTime", [] { return std::make_unique<TWindowFixture>(); },
        [](TWindowFixture&) { return WindowRound(THistorySpan::All); }, benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
