/*
 * Tests the SQLite history store and what is built on it. The cases cover naming a file per login,
 * migrating an old schema, and setting aside a newer or damaged file. They also cover staying
 * whole when a writer process is killed, splitting balance changes into earned, traded and
 * withdrawn, and building daily figures. Further cases cover maintenance that folds old days, CSV
 * export and import, the journal, and the glance. Most cases open a store in a fresh QTemporaryDir
 * and fill it with Seed or with rows made by hand. They compare the results with numbers worked
 * out from those rows, while RawExec and IntegrityCheck reach the file through SQLite directly,
 * past the store.
 */
#include "HistorySeed.h"
#include "TestSupport.h"
#include "common/Clock.h"
#include "history/HistoryFigures.h"
#include "history/HistoryGlance.h"
#include "history/HistoryJournal.h"
#include "history/HistoryStore.h"
#include "protocol/uTypes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// Runs SQL on a file with SQLite itself, as an older program or a damaged disk would leave it.
bool RawExec(const QString& file, const char* sql)
{
    // sqlite3_open creates the file when it is missing, and the SQL may hold several statements.
    // Because of the &&, exec is skipped when open fails. sqlite3_open still hands back a handle
    // on failure, so close runs on every path.
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

QString IntegrityCheck(const QString& file)
{
    sqlite3* db = nullptr;
    QString result = u"not opened"_s;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fileNames_data();
    void fileNames();
    void longLoginsStayApart();
    void writesAndReadsBack();
    void migratesFromVersionZero();
    void newerStoreIsSetAside();
    void damagedFileIsSetAside_data();
    void damagedFileIsSetAside();
    void unwritableFolderKeepsQuiet();
    void killedWriterLeavesEarlierRowsIntact();
    void balanceChanges_data();
    void balanceChanges();
    void figures_data();
    void figures();
    void thinsAndFolds();
    void reduceKeepsPeaks();
    void csvRoundTrip_data();
    void csvRoundTrip();
    void csvRejectsDamage_data();
    void csvRejectsDamage();
    void journalKeepsNoSecrets();
    void emulatorSeedsAProfile();
    void surfingTime_data();
    void surfingTime();
    void glance();
    void glanceOfAnEmptyStore();
};

// The expected names show the rule. Lowercase letters, digits, '_' and '-' stay as they are. Every
// other character becomes %XX of its UTF-8 bytes, capitals included, so "Demo" and "demo" stay
// apart on a case-insensitive disk: 'D' becomes %44, and 'п' becomes %D0%BF.
void TestHistoryStore::fileNames_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << u"demo_1-x"_s << u"demo_1-x.sqlite"_s;
    QTest::newRow("capitals kept apart") << u"Demo"_s << u"%44emo.sqlite"_s;
    QTest::newRow("parent folder") << u"../etc/passwd"_s << u"%2E%2E%2Fetc%2Fpasswd.sqlite"_s;
    QTest::newRow("backslash and drive") << u"C:\\x"_s << u"%43%3A%5Cx.sqlite"_s;
    QTest::newRow("cyrillic") << u"пётр"_s << u"%D0%BF%D1%91%D1%82%D1%80.sqlite"_s;
    QTest::newRow("nul and percent") << QString(u"a\0%"_s) << u"a%00%25.sqlite"_s;
}

void TestHistoryStore::fileNames()
{
    QFETCH(QString, login);
    QFETCH(QString, file);
    QCOMPARE(HistoryFileName(login), file);
}

// 500 copies of 'я' are 1000 UTF-8 bytes, which would escape to 6000 characters. The name must
// therefore come out at 110 characters or fewer, yet still differ when only the last character of
// the login does.
void TestHistoryStore::longLoginsStayApart()
{
    const QString a = HistoryFileName(QString(500, u'я'));
    const QString b = HistoryFileName(QString(499, u'я') + u'ю');
    QVERIFY(a != b);
    QVERIFY(a.size() <= 110);
    QVERIFY(!a.contains(u'/'));
}

void TestHistoryStore::writesAndReadsBack()
{
    QTemporaryDir dir;
    THistoryStore store;
    // Open must create the missing sub/folder path itself.
    QVERIFY(store.Open(dir.filePath(u"sub/folder/a.sqlite"_s)));
    QCOMPARE(store.SchemaVersion(), THistoryStore::kSchemaVersion);
    // The folder is the member's alone.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // The mask keeps only the group and other bits, and all of them must be clear.
    QCOMPARE(QFileInfo(dir.filePath(u"sub/folder"_s)).permissions() & others, QFileDevice::Permissions());
    // Every column with a value of its own, so that none can stand in for another.
    const THistorySummary s{.Time = 1000,
                            .Balance = 1.25,
                            .Credits = 300,
                            .Rating = 27.4,
                            .PaidMail = 1,
                            .Serfing = 2,
                            .AutoSerfing = 3,
                            .Referals = 4,
                            .Mail = 5,
                            .BuyBids = 6,
                            .SaleBids = 7};
    QVERIFY(store.AddSummary(s));
    THistoryVisit v = Visit(1001, TVisitMode::AutoSerfing, false);
    v.Info = u"Сайт не найден; \"кавычки\" и 'апостроф'"_s;
    QVERIFY(store.AddVisit(v));
    const QVector<THistorySummary> rows = store.Summaries(0, 2000);
    QCOMPARE(rows.size(), 1);
    // The whole struct is compared, so a column swapped on write or read fails even when the sizes
    // match.
    QCOMPARE(rows[0], s);
    const QVector<THistoryVisit> visits = store.Visits(0, 2000);
    QCOMPARE(visits.size(), 1);
    QCOMPARE(visits[0].Info, v.Info);
    QCOMPARE(visits[0].Mode, TVisitMode::AutoSerfing);
    QVERIFY(!visits[0].Accepted);
    QVERIFY(store.Summaries(1001, 2000).isEmpty()); // the upper bound is open
}

void TestHistoryStore::migratesFromVersionZero()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"old.sqlite"_s);
    // The version-zero layout: four summary columns, visits without info, and user_version left at
    // 0.
    QVERIFY(RawExec(file, "CREATE TABLE summary(t INTEGER NOT NULL, balance REAL NOT NULL, credits REAL NOT NULL, "
                          "rating REAL NOT NULL);"
                          "CREATE TABLE visit(t INTEGER NOT NULL, mode INTEGER NOT NULL, site INTEGER NOT NULL, "
                          "secs INTEGER NOT NULL, accepted INTEGER NOT NULL);"
                          "INSERT INTO summary VALUES(100, 1.5, 20, 3.25);"
                          "INSERT INTO summary VALUES(200, 1.75, 20, 3.5);"
                          "INSERT INTO visit VALUES(150, 1, 77, 30, 1);"));
    THistoryStore store;
    QVERIFY(store.Open(file));
    // A migrated file is upgraded in place, not set aside.
    QVERIFY(store.SetAsideFile().isEmpty());
    QCOMPARE(store.SchemaVersion(), THistoryStore::kSchemaVersion);
    const QVector<THistorySummary> rows = store.Summaries(0, 1000);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[1].Balance, 1.75);
    QCOMPARE(rows[1].Rating, 3.5);
    // Columns added by the migration read as 0, or as an empty string for Info.
    QCOMPARE(rows[1].PaidMail, 0);
    const QVector<THistoryVisit> visits = store.Visits(0, 1000);
    QCOMPARE(visits.size(), 1);
    QCOMPARE(visits[0].SiteId, 77);
    QVERIFY(visits[0].Accepted);
    QCOMPARE(visits[0].Info, QString());
    // The new columns are written from now on, and the old rows count in the figures.
    THistorySummary s = Summary(300, 2.0, 20);
    s.Mail = 9;
    QVERIFY(store.AddSummary(s));
    QCOMPARE(store.Summaries(300, 301).value(0).Mail, 9);
    store.Close();
    // A second Open on a file already at kSchemaVersion must not migrate again. The two old rows
    // and the new one give 3.
    QVERIFY(store.Open(file)); // opened again: nothing to do
    QCOMPARE(store.Summaries(0, 1000).size(), 3);
}

void TestHistoryStore::newerStoreIsSetAside()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"new.sqlite"_s);
    // A user_version above the store's own makes Open move the file aside and start a fresh file
    // at kSchemaVersion.
    QVERIFY(RawExec(file, "CREATE TABLE future(x); PRAGMA user_version=7;"));
    THistoryStore store;
    QVERIFY(store.Open(file));
    QVERIFY(!store.SetAsideFile().isEmpty());
    QVERIFY(QFile::exists(store.SetAsideFile()));
    QCOMPARE(store.SchemaVersion(), THistoryStore::kSchemaVersion);
    QVERIFY(store.AddSummary(Summary(1, 1)));
    // The newer program's file is kept whole for it.
    THistoryStore reader;
    // The set-aside file still carries the newer version, so the store refuses it even read-only.
    // RawExec shows its table came through untouched.
    QVERIFY(!reader.Open(store.SetAsideFile(), THistoryStore::TMode::ReadOnly));
    QVERIFY(RawExec(store.SetAsideFile(), "SELECT x FROM future"));
}

void TestHistoryStore::damagedFileIsSetAside_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("not a database") << u"garbage"_s;
    QTest::newRow("pages overwritten") << u"pages"_s;
    QTest::newRow("cut short") << u"truncated"_s;
    QTest::newRow("a folder in its place") << u"folder"_s;
}

void TestHistoryStore::damagedFileIsSetAside()
{
    QFETCH(QString, damage);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"h.sqlite"_s);
    // Four kinds of damage. A folder can stand where the file should be. The file can be 8192
    // random bytes. A store of 3000 summaries can have everything after its first 4096 bytes
    // overwritten with 0x5a, or be cut to 3 × 4096 bytes.
    if (damage == u"folder"_s) {
        QVERIFY(QDir().mkpath(file + u"/inside"_s));
    } else if (damage == u"garbage"_s) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray junk(8192, '\0');
        for (char& c : junk)
            c = char(QRandomGenerator::global()->bounded(256));
        f.write(junk);
    } else {
        {
            THistoryStore store;
            QVERIFY(store.Open(file));
            for (int n = 0; n < 3000; ++n)
                QVERIFY(store.AddSummary(Summary(n, n * 0.01)));
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // More than 16 pages of 4096 bytes, so the overwrite and the cut always remove table data.
        QVERIFY(f.size() > 16 * 4096);
        if (damage == u"pages"_s) {
            // Everything after the schema page: every table and index page.
            f.seek(4096);
            f.write(QByteArray(int(f.size() - 4096), '\x5a'));
        } else {
            f.resize(4096 * 3);
        }
    }
    THistoryStore store;
    // Open is expected to succeed even on a damaged file. The damage may only come to light on
    // write.
    QVERIFY(store.Open(file));
    // The damage shows at the first write at the latest; the event is then written to a new store.
    QVERIFY(store.AddSummary(Summary(5000, 9.5)));
    // Maintain, three days after the write, must also succeed. By then the damaged file must have
    // been set aside, with LastError printed if not.
    QVERIFY(store.Maintain(5000 + 86400 * 3));
    QVERIFY2(!store.SetAsideFile().isEmpty(), qPrintable(store.LastError()));
    QVERIFY(QFile::exists(store.SetAsideFile()));
    QCOMPARE(store.Summaries(0, 10000).size(), 1);
    QCOMPARE(store.Summaries(0, 10000).value(0).Balance, 9.5);
    // The path now holds the new store, which must pass SQLite's own check.
    QCOMPARE(IntegrityCheck(file), u"ok"_s);
}

void TestHistoryStore::unwritableFolderKeepsQuiet()
{
    QTemporaryDir dir;
    // A file where the store's folder should be.
    QFile blocker(dir.filePath(u"blocked"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The journal's folder would sit below a plain file, so it can never be created.
    THistoryJournal journal(dir.filePath(u"blocked/history"_s));
    TInterface1 account;
    account.info.Login = u"demo"_s;
    account.info.balance = 1;
    journal.RecordSummary(account);
    journal.RecordSummary(account);
    journal.RecordVisit(TVisitMode::Serfing, 1, 20, true, u"ok"_s);
    // Two summaries and a visit must all fail without effect. StoreFile stays empty, and the
    // test's error checks see nothing.
    QCOMPARE(journal.StoreFile(), QString());
}

// In each of 100 rounds the helper writer starts at row rowsBefore, is killed after a random 0–30
// ms, and the file is checked. Row n holds 1'700'000'000 + n, n × 0.5, n % 1000, n × 3 and n + 7,
// so a torn or shifted row shows.
void TestHistoryStore::killedWriterLeavesEarlierRowsIntact()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"kill.sqlite"_s);
    qint64 rowsBefore = 0;
    int roundsThatWrote = 0;
    for (int round = 0; round < 100; ++round) {
        QProcess writer;
        // HISTORY_WRITER is the helper's path, passed in as a macro.
        writer.start(QStringLiteral(HISTORY_WRITER), {file, QString::number(rowsBefore)});
        QVERIFY(writer.waitForStarted());
        // The writer prints its ready line only after Open succeeded. A timeout shows its stderr.
        QVERIFY2(writer.waitForReadyRead(10000), writer.readAllStandardError().constData());
        QThread::usleep(QRandomGenerator::global()->bounded(30000u));
        writer.kill();
        QVERIFY(writer.waitForFinished(10000));
        // CrashExit shows the kill ended it, not one of its own early exits with codes 2 to 5.
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

        QCOMPARE(IntegrityCheck(file), u"ok"_s);
        THistoryStore store;
        QVERIFY(store.Open(file, THistoryStore::TMode::ReadOnly));
        const QVector<THistorySummary> rows = store.Summaries(0, std::numeric_limits<qint64>::max());
        const QVector<THistoryVisit> visits = store.Visits(0, std::numeric_limits<qint64>::max());
        // Every row written before is there and whole; the row in flight is there whole or not at all.
        QVERIFY(rows.size() >= rowsBefore);
        // The writer adds row n's summary before its visit. A kill between the two leaves exactly
        // one visit fewer than summaries.
        QVERIFY(visits.size() == rows.size() || visits.size() == rows.size() - 1);
        for (qsizetype n = 0; n < rows.size(); ++n) {
            const THistorySummary& s = rows[n];
            if (s.Time != 1'700'000'000 + n || s.Balance != double(n) * 0.5 || s.Credits != double(n % 1000) ||
                s.PaidMail != n * 3 || s.Mail != n + 7)
                QFAIL(qPrintable(u"round %1: row %2 is not what was written"_s.arg(round).arg(n)));
        }
        for (qsizetype n = 0; n < visits.size(); ++n)
            QCOMPARE(visits[n].Info, u"визит %1"_s.arg(n));
        if (rows.size() > rowsBefore)
            ++roundsThatWrote;
        // The next writer starts where the store ends (a visit in flight is written again with it).
        rowsBefore = rows.size();
        // The missing visit is added with the Time, Mode, SiteId and Info the writer would have
        // used. Both tables then end at the same row before the next writer starts at rows.size().
        // The read-only store is closed first, so the file can be opened for writing.
        if (visits.size() < rows.size()) {
            store.Close();
            THistoryStore fix;
            QVERIFY(fix.Open(file));
            THistoryVisit v;
            v.Time = 1'700'000'000 + rows.size() - 1;
            v.Mode = (rows.size() - 1) % 2 ? TVisitMode::AutoSerfing : TVisitMode::Serfing;
            v.SiteId = rows.size() - 1;
            v.Info = u"визит %1"_s.arg(rows.size() - 1);
            QVERIFY(fix.AddVisit(v));
        }
    }
    qInfo() << "rows after 100 kills:" << rowsBefore << "rounds that wrote:" << roundsThatWrote;
    // At least half of the kills must have come after the writer added a row, so the test does not
    // pass on rounds that wrote nothing.
    QVERIFY(roundsThatWrote >= 50);
}

// The rows show the split, starting from balance 1, credits 100 and 5 bids of each kind. A rise is
// traded when BuyBids or Credits fell, and earned otherwise, even with a new bid placed. A fall is
// traded, negative, when SaleBids fell or Credits rose, and withdrawn otherwise: 1 → 0.25 gives
// Withdrawn 0.75. A change of 1e-12 counts as none of these.
void TestHistoryStore::balanceChanges_data()
{
    QTest::addColumn<double>("balance");
    QTest::addColumn<double>("credits");
    QTest::addColumn<int>("buyBids");
    QTest::addColumn<int>("saleBids");
    QTest::addColumn<double>("earned");
    QTest::addColumn<double>("traded");
    QTest::addColumn<double>("withdrawn");
    // From balance 1, credits 100, 5 purchase and 5 sale bids.
    QTest::newRow("visit credited") << 1.25 << 100.0 << 5 << 5 << 0.25 << 0.0 << 0.0;
    QTest::newRow("credits sold, bid taken") << 1.5 << 100.0 << 4 << 5 << 0.0 << 0.5 << 0.0;
    QTest::newRow("credits sold, credits fell") << 1.5 << 90.0 << 5 << 5 << 0.0 << 0.5 << 0.0;
    QTest::newRow("credits bought, bid filled") << 0.5 << 100.0 << 5 << 4 << 0.0 << -0.5 << 0.0;
    QTest::newRow("credits bought, credits rose") << 0.5 << 150.0 << 5 << 5 << 0.0 << -0.5 << 0.0;
    QTest::newRow("withdrawal") << 0.25 << 100.0 << 5 << 5 << 0.0 << 0.0 << 0.75;
    QTest::newRow("new bid placed, money earned") << 1.25 << 100.0 << 6 << 5 << 0.25 << 0.0 << 0.0;
    QTest::newRow("rounding noise") << 1.0 + 1e-12 << 100.0 << 4 << 4 << 0.0 << 0.0 << 0.0;
}

void TestHistoryStore::balanceChanges()
{
    QFETCH(double, balance);
    QFETCH(double, credits);
    QFETCH(int, buyBids);
    QFETCH(int, saleBids);
    QFETCH(double, earned);
    QFETCH(double, traded);
    QFETCH(double, withdrawn);
    THistorySummary before = Summary(0, 1.0, 100);
    before.BuyBids = before.SaleBids = 5;
    THistorySummary after = Summary(60, balance, credits);
    after.BuyBids = buyBids;
    after.SaleBids = saleBids;
    THistoryDay day;
    AddBalanceChange(day, before, after);
    // Sums of doubles are compared within 1e-12, not exactly.
    QVERIFY(qAbs(day.Earned - earned) < 1e-12);
    QVERIFY(qAbs(day.Traded - traded) < 1e-12);
    QVERIFY(qAbs(day.Withdrawn - withdrawn) < 1e-12);
}

void TestHistoryStore::figures_data()
{
    QTest::addColumn<int>("span");
    QTest::addColumn<bool>("maintained");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("earned");
    QTest::addColumn<double>("traded");
    QTest::addColumn<double>("withdrawn");
    QTest::addColumn<int>("visits");
    QTest::addColumn<int>("refused");
    for (const bool maintained : {false, true}) {
        const char* tag = maintained ? " (days kept)" : "";
        // Today since midnight, as the window's «Сегодня»: the change into today is counted there.
        QTest::addRow("day%s", tag) << int(THistorySpan::Day) << maintained << 1 << 2 << 0.3 << 0.0 << 0.0 << 3 << 0;
        // Over the three days: earned 0.5 + 0.2 + 0.3 = 1.0. Traded is +1 (credits 100 → 90) − 0.5
        // (90 → 95) = 0.5, and withdrawn 0.5 (2.5 → 2.0, credits unchanged). Visits count only the
        // 6 accepted ones, with the refused one apart, and all 8 summaries are points.
        QTest::addRow("week%s", tag) << int(THistorySpan::Week) << maintained << 3 << 8 << 1.0 << 0.5 << 0.5 << 6 << 1;
        QTest::addRow("month%s", tag) << int(THistorySpan::Month) << maintained << 3 << 8 << 1.0 << 0.5 << 0.5 << 6
                                      << 1;
        // All time: kept days draw as their closing balance, today as each summary.
        QTest::addRow("all%s", tag) << int(THistorySpan::All) << maintained << 3 << (maintained ? 4 : 8) << 1.0 << 0.5
                                    << 0.5 << 6 << 1;
    }
}

void TestHistoryStore::figures()
{
    QFETCH(int, span);
    QFETCH(bool, maintained);
    QFETCH(int, days);
    QFETCH(int, points);
    QFETCH(double, earned);
    QFETCH(double, traded);
    QFETCH(double, withdrawn);
    QFETCH(int, visits);
    QFETCH(int, refused);
    QTemporaryDir dir;
    THistoryStore store;
    QVERIFY(store.Open(dir.filePath(u"f.sqlite"_s)));
    Seed(store);
    if (maintained)
        QVERIFY(store.Maintain(kNow));
    // kNow is noon on the 17th, so the 11:00 summary is the last one read.
    const THistoryFigures f = LoadHistoryFigures(store, THistorySpan(span), kNow);

    // Today is the same whatever the span.
    QCOMPARE(f.Today.Date, QDate(2026, 12, 17));
    QVERIFY(qFuzzyCompare(f.Today.Earned, 0.3));
    QCOMPARE(f.Today.AutoSerfingVisits, 3);
    QCOMPARE(f.Today.SerfingVisits, 0);
    QCOMPARE(f.Today.Balance, 2.0);
    QCOMPARE(f.Today.Rating, 11.0);

    QCOMPARE(f.Days.size(), days);
    QCOMPARE(f.SeriesOf(THistoryMetric::Balance).size(), points);
    // The last Balance point is the 11:00 summary: balance 2.0, with its rating of 11 matching
    // below.
    QCOMPARE(f.SeriesOf(THistoryMetric::Balance).last(), (THistoryPoint{At(2026, 12, 17, 11), 2.0}));
    QCOMPARE(f.SeriesOf(THistoryMetric::Rating).last().Value, 11.0);
    double e = 0, t = 0, w = 0;
    int v = 0, r = 0;
    for (const THistoryDay& d : f.Days) {
        e += d.Earned;
        t += d.Traded;
        w += d.Withdrawn;
        v += d.SerfingVisits + d.AutoSerfingVisits;
        r += d.RefusedVisits;
    }
    QVERIFY2(qAbs(e - earned) < 1e-9, qPrintable(QString::number(e)));
    QVERIFY2(qAbs(t - traded) < 1e-9, qPrintable(QString::number(t)));
    QVERIFY2(qAbs(w - withdrawn) < 1e-9, qPrintable(QString::number(w)));
    QCOMPARE(v, visits);
    QCOMPARE(r, refused);
    // 15 December: balance from 1.0 up to 2.5, closing at 1.5, with credits down to 90. Its 2
    // accepted serfing visits and 1 autosurfing visit count, and the refused one does not.
    if (days == 3) {
        const THistoryDay& first = f.Days.first();
        QCOMPARE(first.Date, QDate(2026, 12, 15));
        QCOMPARE(first.BalanceMin, 1.0);
        QCOMPARE(first.BalanceMax, 2.5);
        QCOMPARE(first.Balance, 1.5);
        QCOMPARE(first.CreditsMin, 90.0);
        QCOMPARE(first.SerfingVisits, 2);
        QCOMPARE(first.AutoSerfingVisits, 1);
        // The 16th's 0.2 is the change from the 15th's closing 1.5 to 1.7.
        QVERIFY(qFuzzyCompare(f.Days[1].Earned, 0.2));
    }
}

void TestHistoryStore::thinsAndFolds()
{
    QTemporaryDir dir;
    THistoryStore store;
    QVERIFY(store.Open(dir.filePath(u"fold.sqlite"_s)));
    const qint64 now = At(2026, 12, 17, 12);
    // There are three ages: more than two years old, older than the first day, and within it.
    const qint64 old = At(2024, 6, 1, 10);      // beyond two years
    const qint64 twoDays = At(2026, 12, 15, 9); // beyond the first day
    const qint64 recent = At(2026, 12, 17, 9);  // within it
    // Ten summaries in one minute at each age, rising by 0.1 each; two visits long ago.
    for (const qint64 base : {old, twoDays, recent})
        for (int k = 0; k < 10; ++k)
            QVERIFY(store.AddSummary(Summary(base + k * 5, double(base % 1000) + k * 0.1)));
    // An hour later the old day ends 5 above its first summary, so its kept Earned must be 5.0.
    QVERIFY(store.AddSummary(Summary(old + 3600, double(old % 1000) + 5)));
    store.AddVisit(Visit(old + 60, TVisitMode::Serfing, true));
    store.AddVisit(Visit(old + 70, TVisitMode::AutoSerfing, true));
    // Taken before Maintain, so the comparison below shows that folding changes no day's figures.
    const THistoryFigures before = LoadHistoryFigures(store, THistorySpan::All, now);

    QVERIFY(store.Maintain(now));
    // Long ago: only the last summary before the cut is left as a row, the day is kept in figures.
    QCOMPARE(store.Summaries(old, old + 86400).size(), 1);
    QCOMPARE(store.Summaries(old, old + 86400).value(0).Time, old + 3600);
    // The old visits are deleted once their day is kept as counts.
    QVERIFY(store.Visits(0, now).isEmpty());
    const QVector<THistoryDay> kept = store.Days(QDate(2024, 6, 1), QDate(2024, 6, 1));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept[0].SerfingVisits, 1);
    QCOMPARE(kept[0].AutoSerfingVisits, 1);
    QVERIFY(qAbs(kept[0].Earned - 5.0) < 1e-9);
    // Two days ago: one row for the minute, its last.
    const QVector<THistorySummary> thinned = store.Summaries(twoDays, twoDays + 60);
    QCOMPARE(thinned.size(), 1);
    // Of the ten rows at base + 0 … + 45, only the one at + 45 remains.
    QCOMPARE(thinned[0].Time, twoDays + 45);
    // The first day keeps everything.
    QCOMPARE(store.Summaries(recent, recent + 60).size(), 10);
    // The figures read the same after folding.
    const THistoryFigures after = LoadHistoryFigures(store, THistorySpan::All, now);
    QCOMPARE(after.Days.size(), before.Days.size());
    for (qsizetype n = 0; n < after.Days.size(); ++n) {
        QCOMPARE(after.Days[n].Date, before.Days[n].Date);
        QVERIFY(qAbs(after.Days[n].Earned - before.Days[n].Earned) < 1e-9);
        QCOMPARE(after.Days[n].Balance, before.Days[n].Balance);
        QCOMPARE(after.Days[n].SerfingVisits, before.Days[n].SerfingVisits);
    }
    // Maintenance again changes nothing.
    QVERIFY(store.Maintain(now + 60));
    // The three ages leave 1 + 1 + 10 rows, the same after the second Maintain.
    QCOMPARE(store.Summaries(0, now + 100).size(), 1 + 1 + 10);
}

void TestHistoryStore::reduceKeepsPeaks()
{
    QVector<THistoryPoint> points;
    // A series of 100000 points cycling 0 to 6, with a single spike up to 1000 at 4321 and down to
    // −1000 at 77777.
    for (int n = 0; n < 100000; ++n)
        points.append({n, n == 4321 ? 1000.0 : (n == 77777 ? -1000.0 : double(n % 7))});
    // With a width of 500 the result may hold at most 2 × 500 + 2 points. It must still keep both
    // spikes, the first and last point, and strictly rising times.
    const QVector<THistoryPoint> reduced = ReduceToWidth(points, 500);
    QVERIFY(reduced.size() <= 2 * 500 + 2);
    QVERIFY(reduced.contains(THistoryPoint{4321, 1000.0}));
    QVERIFY(reduced.contains(THistoryPoint{77777, -1000.0}));
    QCOMPARE(reduced.first(), points.first());
    QCOMPARE(reduced.last(), points.last());
    for (qsizetype n = 1; n < reduced.size(); ++n)
        QVERIFY(reduced[n - 1].Time < reduced[n].Time);
    // A series of 100 points is no wider than 500, so it comes back unchanged.
    QCOMPARE(ReduceToWidth(points.mid(0, 100), 500), points.mid(0, 100)); // short series stay whole
}

void TestHistoryStore::csvRoundTrip_data()
{
    QTest::addColumn<QChar>("separator");
    QTest::newRow("comma") << QChar(u',');
    QTest::newRow("point") << QChar(u'.');
}

void TestHistoryStore::csvRoundTrip()
{
    QFETCH(QChar, separator);
    QTemporaryDir dir;
    THistoryStore store;
    QVERIFY(store.Open(dir.filePath(u"csv.sqlite"_s)));
    Seed(store);
    // A large balance with nine decimals, a credit of 1e-7 and a negative rating check the number
    // format at both ends of its range and in sign.
    store.AddSummary(Summary(At(2026, 12, 17, 11, 30), 1234567.123456789, 1e-7, -3.5));
    const THistoryFigures f = LoadHistoryFigures(store, THistorySpan::All, kNow);
    const QByteArray csv = DaysToCsv(f.Days, separator);
    // The output opens with the UTF-8 byte order mark.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(csv);
    // The separator chooses the decimal mark, and values are written rounded to 8 decimals:
    // 1234567.123456789 becomes 1234567,12345679 with ','.
    QVERIFY(text.contains(separator == u',' ? u"1234567,12345679"_s : u"1234567.12345679"_s));
    QString error;
    // DaysFromCsv is not told the separator; it must read back text written with either mark.
    const std::optional<QVector<THistoryDay>> back = DaysFromCsv(csv, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(back->size(), f.Days.size());
    for (qsizetype n = 0; n < back->size(); ++n) {
        const THistoryDay& a = f.Days[n];
        const THistoryDay& b = back->at(n);
        QCOMPARE(b.Date, a.Date);
        QCOMPARE(b.LastTime, a.LastTime);
        // The tolerance is relative, 1e-13 of |x|, for values above 1, and an absolute 1e-13
        // below.
        for (const auto& [x, y] : {std::pair{a.Balance, b.Balance},
                                   {a.BalanceMin, b.BalanceMin},
                                   {a.Credits, b.Credits},
                                   {a.Rating, b.Rating},
                                   {a.RatingMax, b.RatingMax},
                                   {a.Earned, b.Earned},
                                   {a.Traded, b.Traded},
                                   {a.Withdrawn, b.Withdrawn}})
            QVERIFY2(qAbs(x - y) <= 1e-13 * std::max(1.0, qAbs(x)), qPrintable(u"%1 %2"_s.arg(x).arg(y)));
        QCOMPARE(b.SerfingVisits, a.SerfingVisits);
        QCOMPARE(b.AutoSerfingVisits, a.AutoSerfingVisits);
        QCOMPARE(b.RefusedVisits, a.RefusedVisits);
    }
}

void TestHistoryStore::csvRejectsDamage_data()
{
    QTest::addColumn<QByteArray>("csv");
    // The header alone comes from an empty list. good is one default day on 2026-01-02, so its
    // zero fields give the ";0;" replaced in "bad number".
    const QByteArray header = DaysToCsv({}, u',');
    THistoryDay d;
    d.Date = QDate(2026, 1, 2);
    const QByteArray good = DaysToCsv({d}, u',');
    // Each input must give nullopt with a non-empty error. They are: nothing at all, a foreign
    // header, a line of two fields, a non-number, month 13, and 300 bytes of 0xFF that are not
    // UTF-8.
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("other header") << QByteArray("a;b;c\r\n");
    QTest::newRow("short line") << header + "2026-01-02;1\r\n";
    QTest::newRow("bad number") << QByteArray(good).replace(";0;", ";x;");
    QTest::newRow("bad date") << QByteArray(good).replace("2026-01-02", "2026-13-45");
    QTest::newRow("binary") << QByteArray(300, '\xff');
}

void TestHistoryStore::csvRejectsDamage()
{
    QFETCH(QByteArray, csv);
    QString error;
    QVERIFY(!DaysFromCsv(csv, &error));
    QVERIFY(!error.isEmpty());
}

void TestHistoryStore::journalKeepsNoSecrets()
{
    QTemporaryDir dir;
    // The journal's clock is fixed at kNow, so its rows are stamped kNow and read with kNow + 1.
    const TClockForTests clock([] { return QDateTime::fromSecsSinceEpoch(kNow); });
    THistoryJournal journal(dir.path());
    TInterface1 account;
    account.info.Login = u"Demo"_s;
    account.info.balance = 12.5;
    account.info.cr = 300;
    account.info.rate = 27.4;
    account.paidmail_count = 2;
    account.cr_sale.Count = 3;
    account.Pass = u"hunter2-secret"_s;
    journal.RecordSummary(account);
    journal.RecordVisit(TVisitMode::Serfing, 4242, 20, true, u"Просмотр засчитан"_s);
    // The file name comes from the login as HistoryFileName builds it, so "Demo" gives
    // %44emo.sqlite.
    QCOMPARE(journal.StoreFile(), QDir(dir.path()).absoluteFilePath(u"%44emo.sqlite"_s));

    THistoryStore reader;
    QVERIFY(reader.Open(journal.StoreFile(), THistoryStore::TMode::ReadOnly));
    const QVector<THistorySummary> rows = reader.Summaries(0, kNow + 1);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].Time, kNow);
    QCOMPARE(rows[0].Balance, 12.5);
    QCOMPARE(rows[0].SaleBids, 3);
    QCOMPARE(reader.Visits(0, kNow + 1).value(0).SiteId, 4242);
    // What the tray says of today: the visit counted, nothing earned yet with one summary.
    QCOMPARE(journal.TodayFigures().Visits, 1);
    // A single summary has nothing to compare with, so Earned is 0 while the visit already counts.
    QCOMPARE(journal.TodayFigures().Earned, 0.0);
    // The -wal file may already be gone after a checkpoint, so a file that will not open is
    // skipped, not failed.
    for (const QString& suffix : {QString(), u"-wal"_s}) {
        QFile f(journal.StoreFile() + suffix);
        if (f.open(QIODevice::ReadOnly))
            QVERIFY(!f.readAll().contains("hunter2"));
    }
    // Another login gets a store of its own.
    account.info.Login = u"demo"_s;
    // The login now differs only in case, yet the journal switches to demo.sqlite.
    journal.RecordSummary(account);
    QCOMPARE(QFileInfo(journal.StoreFile()).fileName(), u"demo.sqlite"_s);
}

void TestHistoryStore::emulatorSeedsAProfile()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"profile/orbisto/history"_s);
    // The emulator writes 40 days of history for seed 3 into the folder before it runs. This case
    // reads it against the real clock, not kNow.
    TEmulatorProcess emulator({u"--history-days"_s, u"40"_s, u"--history-folder"_s, folder, u"--seed"_s, u"3"_s});
    QVERIFY2(emulator.IsRunning(), qPrintable(emulator.StartError()));
    THistoryStore store;
    QVERIFY(store.Open(folder + u"/demo.sqlite"_s, THistoryStore::TMode::ReadOnly));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const THistoryFigures month = LoadHistoryFigures(store, THistorySpan::Month, now);
    // Most days surfed, each with visits credited and money earned; the history ends where the demo
    // account stands, so the first summary the program receives carries on from it.
    QVERIFY2(month.Days.size() >= 20, qPrintable(QString::number(month.Days.size())));
    int visits = 0;
    for (const THistoryDay& d : month.Days) {
        // Today may have no summary yet, with LastTime 0, and then it alone may have earned
        // nothing.
        if (d.Date == QDate::currentDate() && d.LastTime == 0)
            continue; // the day may have only just begun
        QVERIFY(d.Earned > 0);
        visits += d.SerfingVisits + d.AutoSerfingVisits;
    }
    // More than 2000 credited visits over the month's days.
    QVERIFY(visits > 100 * 20);
    const std::optional<THistorySummary> last = store.LastSummaryBefore(now + 1);
    QVERIFY(last);
    QCOMPARE(last->Balance, 4.85855);
    QCOMPARE(last->Rating, 27.4);
    // Forty days: the finished ones are kept as daily figures, the older minutes thinned.
    QVERIFY(store.Days(QDate::currentDate().addDays(-40), QDate::currentDate()).size() >= 30);
    const THistoryFigures all = LoadHistoryFigures(store, THistorySpan::All, now);
    double traded = 0, withdrawn = 0;
    for (const THistoryDay& d : all.Days) {
        traded += d.Traded;
        withdrawn += d.Withdrawn;
    }
    QVERIFY(traded > 0);    // a trade now and then
    QVERIFY(withdrawn > 0); // and a payout
}

void TestHistoryStore::surfingTime_data()
{
    QTest::addColumn<QList<int>>("minutes"); // confirmation times, each visit 20 s long
    QTest::addColumn<int>("seconds");
    // Each visit counts as 20 s ending at its confirmation.
    QTest::newRow("none") << QList<int>{} << 0;
    QTest::newRow("one visit") << QList<int>{5} << 20;
    // At minutes 0, 1 and 2 the sitting runs from −20 s to 120 s, so 140 s.
    QTest::newRow("a sitting") << QList<int>{0, 1, 2} << 2 * 60 + 20;
    // Ten minutes from the end of one to the start of the next still count as one sitting.
    QTest::newRow("ten minutes apart") << QList<int>{0, 10} << 10 * 60 + 20;
    // A 29-minute gap splits the visits into two sittings of 60 + 20 s each.
    QTest::newRow("two sittings") << QList<int>{0, 1, 30, 31} << 2 * (60 + 20);
}

void TestHistoryStore::surfingTime()
{
    QFETCH(QList<int>, minutes);
    QFETCH(int, seconds);
    QVector<THistoryVisit> visits;
    for (int m : minutes)
        visits << Visit(kNow + m * 60, TVisitMode::AutoSerfing, true);
    // Every visit here is accepted.
    QCOMPARE(SurfingSeconds(visits), qint64(seconds));
}

void TestHistoryStore::glance()
{
    QTemporaryDir dir;
    THistoryStore store;
    QVERIFY(store.Open(dir.filePath(u"g.sqlite"_s)));
    Seed(store);
    // Ten days back, in the seven before this week: it counts there and nowhere else.
    store.AddSummary(Summary(At(2026, 12, 7, 9), 0.6));
    store.AddSummary(Summary(At(2026, 12, 7, 10), 1.0));
    store.AddVisit(Visit(At(2026, 12, 7, 10), TVisitMode::Serfing, true));
    // Everything is checked once on the raw rows and once after Maintain, and must read the same
    // both times.
    for (const bool maintained : {false, true}) {
        if (maintained)
            QVERIFY(store.Maintain(kNow));
        const THistoryGlance g = LoadHistoryGlance(store, kNow);
        QVERIFY(qFuzzyCompare(g.Today.Earned, 0.3));
        QCOMPARE(g.Today.AutoSerfingVisits, 3);
        QCOMPARE(g.Yesterday.Date, QDate(2026, 12, 16));
        QVERIFY(qFuzzyCompare(g.Yesterday.Earned, 0.2));
        QVERIFY(qAbs(g.WeekEarned - 1.0) < 1e-9);
        QCOMPARE(g.WeekVisits, 6);
        QVERIFY(qAbs(g.LastWeekEarned - 0.4) < 1e-9);
        QCOMPARE(g.LastWeekVisits, 1);
        // Surfed on the 15th 10:29:40-10:50 and 11:49:40-11:50, today 10:04:40-10:15.
        QCOMPARE(g.SurfingSeconds, 1220 + 20 + 620);
        QVERIFY(g.EarnedPerHour && g.VisitsPerHour);
        // This week earned 1.0 in 1860 s, about 0.517 h, which is about 1.94 an hour.
        QVERIFY(qAbs(*g.EarnedPerHour - 1.0 / (1860.0 / 3600)) < 1e-9);
        QVERIFY(qAbs(*g.VisitsPerHour - 6 / (1860.0 / 3600)) < 1e-9);
        // The 15th's 0.5 is more than the 16th's 0.2 and today's 0.3.
        QVERIFY(g.BestDay);
        QCOMPARE(g.BestDay->Date, QDate(2026, 12, 15));
        // December so far 0.4 + 0.5 + 0.2, then today's 0.3 on each of the 15 days from the 17th on.
        QVERIFY(qAbs(g.MonthBeforeToday - 1.1) < 1e-9);
        QVERIFY(qAbs(g.MonthForecast - (1.1 + 0.3 * 15)) < 1e-9);
        const THistoryToday today = LoadTodayFigures(store, kNow);
        QVERIFY(qFuzzyCompare(today.Earned, 0.3));
        QCOMPARE(today.Visits, 3);
    }
}

void TestHistoryStore::glanceOfAnEmptyStore()
{
    QTemporaryDir dir;
    THistoryStore store;
    QVERIFY(store.Open(dir.filePath(u"e.sqlite"_s)));
    const THistoryGlance g = LoadHistoryGlance(store, kNow);
    // The dates are filled in even when the store holds no rows.
    QCOMPARE(g.Today.Date, QDate(2026, 12, 17));
    QCOMPARE(g.Yesterday.Date, QDate(2026, 12, 16));
    QVERIFY(!g.BestDay);
    // With no surfing time there is nothing to divide by, so the hourly rates stay empty.
    QVERIFY(!g.EarnedPerHour);
    QCOMPARE(g.MonthForecast, 0.0);
    // The journal before any summary has no store: zero for the tray, not an error.
    THistoryJournal journal(dir.path());
    // Nothing was recorded, so the journal has no store, and TodayFigures gives zeros.
    const THistoryToday today = journal.TodayFigures();
    QCOMPARE(today.Earned, 0.0);
    QCOMPARE(today.Visits, 0);
}

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_history_store.moc"
