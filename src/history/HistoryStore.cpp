/*
 * Keeps the account journal in a SQLite file for each login. Summaries and visits are appended one
 * row at a time through prepared statements. Maintain later folds finished local days into the day
 * table, thins old summaries to one per minute, and drops raw rows past the keep period once their
 * days are stored. Open creates or migrates the schema. A file SQLite reports damaged, one with a
 * newer schema, or one it cannot open is renamed aside and a fresh store started; a write that
 * later meets damage does the same. Fail records FLastCode and FLastError, and the meta table
 * keeps rolled_until and thinned_until so each maintenance pass resumes where the last stopped.
 */
#include "HistoryStore.h"

#include "HistoryLog.h"
#include "common/Clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

// Messages at info level and above are shown for this category by default.
Q_LOGGING_CATEGORY(lcHistory, "orbisto.history", QtInfoMsg)

using namespace Qt::StringLiterals;

// A prepared statement, finalized with its owner.
class THistoryStore::TStatement
{
public:
    // SQLITE_PREPARE_PERSISTENT marks the statement for many uses. A failed prepare leaves FStmt
    // null, which Valid reports and sqlite3_finalize accepts as a no-op.
    TStatement(sqlite3* db, const char* sql)
    {
        FPrepared = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &FStmt, nullptr);
        if (FPrepared != SQLITE_OK)
            FStmt = nullptr;
    }
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    bool Valid() const { return FStmt != nullptr; }
    // Why the statement could not be prepared (SQLITE_OK when it was).
    int PrepareCode() const { return FPrepared; }
    void Reset() const
    {
        sqlite3_reset(FStmt);
        sqlite3_clear_bindings(FStmt);
    }
    void Bind(int index, qint64 value) const { sqlite3_bind_int64(FStmt, index, value); }
    void Bind(int index, double value) const { sqlite3_bind_double(FStmt, index, value); }
    void Bind(int index, const QString& value) const
    {
        const QByteArray utf8 = value.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed
        // when this returns.
        sqlite3_bind_text(FStmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // For the program's own constant keys, which outlive the statement.
    void Bind(int index, const char* constant) const { sqlite3_bind_text(FStmt, index, constant, -1, SQLITE_STATIC); }
    int Step() const { return sqlite3_step(FStmt); }
    bool IsNull(int column) const { return sqlite3_column_type(FStmt, column) == SQLITE_NULL; }
    qint64 Int(int column) const { return sqlite3_column_int64(FStmt, column); }
    double Real(int column) const { return sqlite3_column_double(FStmt, column); }
    QString Text(int column) const
    {
        // sqlite3_column_text is called before sqlite3_column_bytes, so the byte count is that of
        // the UTF-8 text just fetched.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(FStmt, column));
    }

private:
    sqlite3_stmt* FStmt = nullptr;
    int FPrepared = SQLITE_OK;
};

namespace {

// The column order shared by every summary query; ReadSummary reads the columns by position, 0 to
// 10.
constexpr const char* kSummaryColumns =
    "t, balance, credits, rating, paidmail, serfing, autoserfing, referals, mail, buy_bids, sale_bids";
// Seventeen columns, matching the day table and the seventeen placeholders in RollUpDays.
constexpr const char* kDayColumns =
    "day, last_t, balance, balance_min, balance_max, credits, credits_min, credits_max, rating, rating_min, "
    "rating_max, earned, traded, withdrawn, serfing, autoserfing, refused";
// The day's figures held as REAL, in their columns' order from the third on; its visit counts follow them.
constexpr double THistoryDay::*kDayReals[] = {&THistoryDay::Balance, &THistoryDay::BalanceMin, &THistoryDay::BalanceMax,
                                              &THistoryDay::Credits, &THistoryDay::CreditsMin, &THistoryDay::CreditsMax,
                                              &THistoryDay::Rating,  &THistoryDay::RatingMin,  &THistoryDay::RatingMax,
                                              &THistoryDay::Earned,  &THistoryDay::Traded,     &THistoryDay::Withdrawn};
// The column index of balance. kDayFirstCount then comes to 14, the serfing column, with
// autoserfing and refused at 15 and 16.
constexpr int kDayFirstReal = 2;
constexpr int kDayFirstCount = kDayFirstReal + int(std::size(kDayReals));

bool IsDamage(int code)
{
    // Extended result codes are switched on for every connection, so the low byte gives the
    // primary code; SQLITE_CORRUPT with any extension still counts as damage.
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Something is in the store's place that SQLite cannot open as a store (a folder, a file it may not
// read): put aside like a damaged one. A folder that cannot be written at all fails the rename too.
bool Unopenable(int code, const QString& file)
{
    // The file must exist: when nothing is in the store's place there is nothing to rename, and
    // the failure is left as it is.
    const int primary = code & 0xFF;
    return (primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_READONLY) &&
           QFileInfo::exists(file);
}

} // namespace

THistorySummary THistoryStore::ReadSummary(const TStatement& row)
{
    THistorySummary s;
    s.Time = row.Int(0);
    s.Balance = row.Real(1);
    s.Credits = row.Real(2);
    s.Rating = row.Real(3);
    s.PaidMail = row.Int(4);
    s.Serfing = row.Int(5);
    s.AutoSerfing = row.Int(6);
    s.Referals = row.Int(7);
    s.Mail = row.Int(8);
    s.BuyBids = row.Int(9);
    s.SaleBids = row.Int(10);
    return s;
}

THistoryStore::THistoryStore() = default;

THistoryStore::~THistoryStore()
{
    Close();
}

// Statements are finalized before the connection; sqlite3_close_v2 would otherwise keep the
// connection alive until they were gone.
void THistoryStore::Close()
{
    FInsertSummary.reset();
    FInsertVisit.reset();
    if (FDb) {
        sqlite3_close_v2(FDb);
        FDb = nullptr;
    }
}

bool THistoryStore::Open(const QString& file, TMode mode)
{
    // Each open starts from a closed store and cleared results, so a failed open leaves nothing of
    // the previous file behind.
    Close();
    FFile = file;
    FMode = mode;
    FSetAside.clear();
    FLastError.clear();
    const QString folder = QFileInfo(file).absolutePath();
    if (mode == TMode::ReadWrite) {
        if (!QDir().mkpath(folder)) {
            FLastError = u"не создана папка "_s + folder;
            return false;
        }
        // What a member earns is nobody else's business on a shared machine.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    FLastCode = SQLITE_OK;
    FNewer = false;
    if (OpenFile(file))
        return true;
    // A file that is no store of ours, a damaged one or one of a newer program is put aside and a new
    // store started.
    Close();
    // Only a writable open puts a file aside; a read-only caller just gets false. The retry
    // happens once, and only if the rename succeeded.
    if (mode == TMode::ReadWrite && (IsDamage(FLastCode) || FNewer || Unopenable(FLastCode, file))) {
        SetAside();
        if (!FSetAside.isEmpty() && OpenFile(file))
            return true;
        Close();
    }
    return false;
}

bool THistoryStore::OpenFile(const QString& file)
{
    // A read-only open never creates a file; a writable open creates a missing one, which Migrate
    // then fills with the schema.
    const int flags = FMode == TMode::ReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    const QByteArray path = QFile::encodeName(file);
    // NOMUTEX drops SQLite's locking of this connection, so it must be used from one thread at a
    // time. If this fails, the handle SQLite may still hand back is released by the Close in Open.
    int rc = sqlite3_open_v2(path.constData(), &FDb, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return Fail(rc, "open");
    sqlite3_extended_result_codes(FDb, 1);
    // A lock held by another connection is waited on for up to 250 ms before a call fails as busy.
    sqlite3_busy_timeout(FDb, 250);
    if (FMode == TMode::ReadWrite) {
        // WAL: a write is appended and committed by one frame; a process killed at any point leaves
        // every committed row in place. NORMAL: no sync on the event loop for each event; a power cut
        // may lose the last events, never the file.
        if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL"))
            return false;
        // The insert statements are prepared only after Migrate, because they name columns the
        // first layout lacks.
        if (!Migrate())
            return false;
        FInsertSummary = std::make_unique<TStatement>(
            FDb, "INSERT INTO summary(t, balance, credits, rating, paidmail, serfing, autoserfing, referals, mail, "
                 "buy_bids, sale_bids) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
        FInsertVisit = std::make_unique<TStatement>(
            FDb, "INSERT INTO visit(t, mode, site, secs, accepted, info) VALUES(?,?,?,?,?,?)");
        if (!FInsertSummary->Valid() || !FInsertVisit->Valid())
            return Fail(sqlite3_errcode(FDb), "prepare");
    } else {
        // A reader does not migrate, so it accepts only the exact current version; an unreadable
        // version shows as -1.
        const int version = SchemaVersion();
        if (version != kSchemaVersion) {
            FLastError = u"версия истории %1 не читается"_s.arg(version);
            Close();
            return false;
        }
    }
    return true;
}

int THistoryStore::SchemaVersion() const
{
    if (!FDb)
        return -1;
    TStatement st(FDb, "PRAGMA user_version");
    if (st.Valid() && st.Step() == SQLITE_ROW)
        return int(st.Int(0));
    return -1;
}

bool THistoryStore::Exec(const char* sql)
{
    const int rc = sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return true;
    return Fail(rc, sql);
}

// Always returns false, so callers can return its result directly; the saved code lets Open and
// Recover classify the failure.
bool THistoryStore::Fail(int code, const char* what)
{
    FLastCode = code;
    FLastError = u"%1: %2"_s.arg(QString::fromUtf8(what), QString::fromUtf8(sqlite3_errstr(code)));
    return false;
}

bool THistoryStore::Migrate()
{
    int version = -1;
    {
        TStatement st(FDb, "PRAGMA user_version");
        // A failed prepare reports its own code, so a damaged file is still recognised by IsDamage
        // here.
        const int rc = st.Valid() ? st.Step() : st.PrepareCode();
        if (rc != SQLITE_ROW)
            return Fail(rc, "user_version");
        version = int(st.Int(0));
    }
    if (version == kSchemaVersion)
        return true;
    if (version > kSchemaVersion) {
        // Written by a newer program: kept whole for it, and a store of our own started.
        FLastError = u"история записана более новой версией (%1)"_s.arg(version);
        FNewer = true;
        return false;
    }
    // Version 0 is the first layout (time, balance, credits and rating; visits without the reply's
    // text), also what a new empty file is. Each step runs in one transaction with its version.
    if (!Exec("BEGIN IMMEDIATE"))
        return false;
    bool earlier = false; // a store of the first layout, rather than a new file
    {
        // Checked before the CREATE statements run, since the table always exists afterwards. The
        // check only decides whether the upgrade is logged.
        TStatement st(FDb, "SELECT 1 FROM sqlite_master WHERE name = 'summary'");
        earlier = st.Valid() && st.Step() == SQLITE_ROW;
    }
    // A new file gets the four-column tables from the CREATEs and then the same ALTERs as an old
    // store, so both end in one layout. user_version is set inside the transaction, so a failure
    // anywhere rolls back to version 0 and the next open runs every step again.
    const bool ok = Exec("CREATE TABLE IF NOT EXISTS summary(t INTEGER NOT NULL, balance REAL NOT NULL, "
                         "credits REAL NOT NULL, rating REAL NOT NULL)") &&
                    Exec("CREATE TABLE IF NOT EXISTS visit(t INTEGER NOT NULL, mode INTEGER NOT NULL, "
                         "site INTEGER NOT NULL, secs INTEGER NOT NULL, accepted INTEGER NOT NULL)") &&
                    Exec("ALTER TABLE summary ADD COLUMN paidmail INTEGER NOT NULL DEFAULT 0") &&
                    Exec("ALTER TABLE summary ADD COLUMN serfing INTEGER NOT NULL DEFAULT 0") &&
                    Exec("ALTER TABLE summary ADD COLUMN autoserfing INTEGER NOT NULL DEFAULT 0") &&
                    Exec("ALTER TABLE summary ADD COLUMN referals INTEGER NOT NULL DEFAULT 0") &&
                    Exec("ALTER TABLE summary ADD COLUMN mail INTEGER NOT NULL DEFAULT 0") &&
                    Exec("ALTER TABLE summary ADD COLUMN buy_bids INTEGER NOT NULL DEFAULT 0") &&
                    Exec("ALTER TABLE summary ADD COLUMN sale_bids INTEGER NOT NULL DEFAULT 0") &&
                    Exec("ALTER TABLE visit ADD COLUMN info TEXT NOT NULL DEFAULT ''") &&
                    Exec("CREATE INDEX IF NOT EXISTS summary_t ON summary(t)") &&
                    Exec("CREATE INDEX IF NOT EXISTS visit_t ON visit(t)") &&
                    Exec("CREATE TABLE IF NOT EXISTS day(day INTEGER PRIMARY KEY, last_t INTEGER NOT NULL, "
                         "balance REAL, balance_min REAL, balance_max REAL, credits REAL, credits_min REAL, "
                         "credits_max REAL, rating REAL, rating_min REAL, rating_max REAL, earned REAL, "
                         "traded REAL, withdrawn REAL, serfing INTEGER, autoserfing INTEGER, refused INTEGER)") &&
                    Exec("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL)") &&
                    Exec("PRAGMA user_version=1") && Exec("COMMIT");
    if (!ok) {
        if (FDb)
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (earlier)
        qCInfo(lcHistory) << "history store brought from version" << version << "to" << kSchemaVersion;
    return true;
}

void THistoryStore::SetAside()
{
    Close();
    // The stamp comes from Clock::Now. A name already taken gets a counter, so a second file set
    // aside within the same second ends in -2, a third in -3.
    const QString stamp = Clock::Now().toString(u"yyyyMMdd-HHmmss"_s);
    QString target = FFile + u".damaged-"_s + stamp;
    for (int n = 2; QFile::exists(target); ++n)
        target = FFile + u".damaged-"_s + stamp + u'-' + QString::number(n);
    // When the rename fails, FSetAside stays empty, which Open and Recover take as the sign not to
    // reopen the same file.
    if (!QFile::rename(FFile, target)) {
        qCWarning(lcHistory).noquote() << "history store" << FFile << "unreadable and not set aside:" << FLastError;
        return;
    }
    // The log belongs to the file it was written for; the shared-memory index is rebuilt from it.
    QFile::rename(FFile + u"-wal"_s, target + u"-wal"_s);
    QFile::remove(FFile + u"-shm"_s);
    FSetAside = target;
    qCWarning(lcHistory).noquote() << "history store" << FFile << "set aside as" << target << "(" << FLastError
                                   << "); a new one is started";
}

bool THistoryStore::Recover(int code)
{
    // Only a writable store with a damage code is renamed. FRecovering keeps a nested call from
    // starting a second rename while one is running.
    if (FMode != TMode::ReadWrite || FRecovering || !IsDamage(code))
        return false;
    FRecovering = true;
    FLastError = QString::fromUtf8(sqlite3_errstr(code));
    SetAside();
    const bool reopened = !FSetAside.isEmpty() && OpenFile(FFile);
    if (!reopened)
        Close(); // the journal then keeps quiet rather than write to a half-open store
    FRecovering = false;
    return reopened;
}

// One row as its own short transaction. A store found damaged on the way is set aside and the row written
// once more, to the new store; the statement is looked up again because the new store prepares its own.
template <class TBind> bool THistoryStore::Insert(std::unique_ptr<TStatement> THistoryStore::*statement, TBind bind)
{
    // The row is tried a second time only after Recover has reopened a fresh store. A null
    // statement, as after a recovery that failed, ends with false.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!(this->*statement))
            return false;
        const TStatement& st = *(this->*statement);
        // Resetting before binding clears the previous row's bindings; resetting after the step
        // leaves the statement idle until the next row.
        st.Reset();
        bind(st);
        const int rc = st.Step();
        st.Reset();
        if (rc == SQLITE_DONE)
            return true;
        FLastError = QString::fromUtf8(sqlite3_errstr(rc));
        if (!Recover(rc))
            return false;
    }
    return false;
}

bool THistoryStore::AddSummary(const THistorySummary& s)
{
    // Parameters 1 to 11 follow the column list of the INSERT prepared in OpenFile.
    return Insert(&THistoryStore::FInsertSummary, [&s](const TStatement& st) {
        st.Bind(1, s.Time);
        st.Bind(2, s.Balance);
        st.Bind(3, s.Credits);
        st.Bind(4, s.Rating);
        st.Bind(5, s.PaidMail);
        st.Bind(6, s.Serfing);
        st.Bind(7, s.AutoSerfing);
        st.Bind(8, s.Referals);
        st.Bind(9, s.Mail);
        st.Bind(10, s.BuyBids);
        st.Bind(11, s.SaleBids);
    });
}

bool THistoryStore::AddVisit(const THistoryVisit& v)
{
    // Mode is stored as its enum value and Accepted as 0 or 1; Visits reads them back, taking any
    // mode other than 1 as Serfing.
    return Insert(&THistoryStore::FInsertVisit, [&v](const TStatement& st) {
        st.Bind(1, v.Time);
        st.Bind(2, qint64(v.Mode));
        st.Bind(3, v.SiteId);
        st.Bind(4, qint64(v.Seconds));
        st.Bind(5, qint64(v.Accepted ? 1 : 0));
        st.Bind(6, v.Info);
    });
}

template <class TRow, class TRead>
QVector<TRow> THistoryStore::SelectRange(const char* sql, qint64 from, qint64 to, TRead read) const
{
    // Ranges are half-open, t >= from and t < to, so neighbouring days never share a row. With no
    // store, or a statement that will not prepare, the result is an empty list, the same as no
    // rows.
    QVector<TRow> rows;
    if (!FDb)
        return rows;
    TStatement st(FDb, sql);
    if (!st.Valid())
        return rows;
    st.Bind(1, from);
    st.Bind(2, to);
    while (st.Step() == SQLITE_ROW)
        rows.append(read(st));
    return rows;
}

QVector<THistorySummary> THistoryStore::Summaries(qint64 from, qint64 to) const
{
    const QByteArray sql = "SELECT " + QByteArray(kSummaryColumns) + " FROM summary WHERE t >= ? AND t < ? ORDER BY t";
    return SelectRange<THistorySummary>(sql.constData(), from, to,
                                        [](const TStatement& st) { return ReadSummary(st); });
}

std::optional<THistorySummary> THistoryStore::LastSummaryBefore(qint64 time) const
{
    if (!FDb)
        return std::nullopt;
    // Returns the latest summary strictly before time; RollUpDays uses it as the starting point of
    // a day's first balance change.
    const QByteArray sql =
        "SELECT " + QByteArray(kSummaryColumns) + " FROM summary WHERE t < ? ORDER BY t DESC LIMIT 1";
    TStatement st(FDb, sql.constData());
    if (!st.Valid())
        return std::nullopt;
    st.Bind(1, time);
    if (st.Step() == SQLITE_ROW)
        return ReadSummary(st);
    return std::nullopt;
}

std::optional<qint64> THistoryStore::FirstTime() const
{
    if (!FDb)
        return std::nullopt;
    // MIN of an empty table is NULL and the outer MIN skips NULLs, so the result is NULL only when
    // both tables are empty.
    TStatement st(FDb, "SELECT MIN(t) FROM (SELECT MIN(t) AS t FROM summary UNION ALL SELECT MIN(t) FROM visit)");
    if (st.Valid() && st.Step() == SQLITE_ROW && !st.IsNull(0))
        return st.Int(0);
    return std::nullopt;
}

QVector<THistoryVisit> THistoryStore::Visits(qint64 from, qint64 to, TText text) const
{
    // The query without text returns an empty string in place of info, so a roll-up does not load
    // each reply's text.
    const char* sql = text == TText::With
                          ? "SELECT t, mode, site, secs, accepted, info FROM visit WHERE t >= ? AND t < ? ORDER BY t"
                          : "SELECT t, mode, site, secs, accepted, '' FROM visit WHERE t >= ? AND t < ? ORDER BY t";
    return SelectRange<THistoryVisit>(sql, from, to, [](const TStatement& st) {
        THistoryVisit v;
        v.Time = st.Int(0);
        v.Mode = st.Int(1) == 1 ? TVisitMode::AutoSerfing : TVisitMode::Serfing;
        v.SiteId = st.Int(2);
        v.Seconds = int(st.Int(3));
        v.Accepted = st.Int(4) != 0;
        v.Info = st.Text(5);
        return v;
    });
}

QVector<THistoryDay> THistoryStore::Days(const QDate& from, const QDate& to) const
{
    const QByteArray sql = "SELECT " + QByteArray(kDayColumns) + " FROM day WHERE day >= ? AND day <= ? ORDER BY day";
    // Days are keyed by Julian day number, and both ends are included, unlike the time ranges.
    return SelectRange<THistoryDay>(sql.constData(), from.toJulianDay(), to.toJulianDay(), [](const TStatement& st) {
        THistoryDay d;
        d.Date = QDate::fromJulianDay(st.Int(0));
        d.LastTime = st.Int(1);
        for (int k = 0; k < int(std::size(kDayReals)); ++k)
            d.*kDayReals[k] = st.Real(kDayFirstReal + k);
        d.SerfingVisits = int(st.Int(kDayFirstCount));
        d.AutoSerfingVisits = int(st.Int(kDayFirstCount + 1));
        d.RefusedVisits = int(st.Int(kDayFirstCount + 2));
        return d;
    });
}

qint64 THistoryStore::MetaValue(const char* key, qint64 fallback) const
{
    // The fallback is returned when the key has never been written or the query cannot be
    // prepared; callers use 0 to mean "not yet".
    TStatement st(FDb, "SELECT value FROM meta WHERE key = ?");
    if (!st.Valid())
        return fallback;
    st.Bind(1, key);
    return st.Step() == SQLITE_ROW ? st.Int(0) : fallback;
}

int THistoryStore::SetMetaValue(const char* key, qint64 value)
{
    TStatement st(FDb, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
    if (!st.Valid())
        return st.PrepareCode();
    st.Bind(1, key);
    st.Bind(2, value);
    const int rc = st.Step();
    // Returns SQLITE_OK on success, or the failing code, so the caller can pass it on to Fail.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

bool THistoryStore::RollUpDays(qint64 now)
{
    // Days from the first one not yet kept up to yesterday; today is still being written.
    const QDate today = LocalDate(now);
    // rolled_until holds the start of the first local day not yet stored. With 0 no roll-up has
    // happened yet, so the work begins at the day of the oldest row.
    qint64 from = MetaValue("rolled_until", 0);
    if (from == 0) {
        const std::optional<qint64> first = FirstTime();
        if (!first)
            return true;
        from = LocalDayStart(LocalDate(*first));
    }
    const qint64 until = LocalDayStart(today);
    // There is nothing to do when the store is already rolled up to today.
    if (from >= until)
        return true;
    const QByteArray sql =
        "INSERT OR REPLACE INTO day(" + QByteArray(kDayColumns) + ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    TStatement insert(FDb, sql.constData());
    if (!insert.Valid())
        return Fail(sqlite3_errcode(FDb), "day");
    // before carries the last summary from one day into the next, across empty days too, so each
    // day's first change is measured from the previous close.
    std::optional<THistorySummary> before = LastSummaryBefore(from);
    // A day at a time, so that a long absence is caught up without holding it all in memory.
    for (QDate date = LocalDate(from); LocalDayStart(date) < until; date = date.addDays(1)) {
        const qint64 start = LocalDayStart(date);
        const qint64 end = LocalDayStart(date.addDays(1));
        const QVector<THistorySummary> summaries = Summaries(start, end);
        const QVector<THistoryVisit> visits = Visits(start, end, TText::Without);
        // Days with no rows get no day record, and before is left as it was.
        if (summaries.isEmpty() && visits.isEmpty())
            continue;
        THistoryDayBuilder builder(before);
        builder.AddInTimeOrder(summaries, visits);
        if (!summaries.isEmpty())
            before = summaries.last();
        // INSERT OR REPLACE lets a day be written again if a pass is rerun after a rollback.
        for (const THistoryDay& d : builder.Days()) {
            insert.Reset();
            insert.Bind(1, d.Date.toJulianDay());
            insert.Bind(2, d.LastTime);
            // Parameters count from 1, columns from 0.
            for (int k = 0; k < int(std::size(kDayReals)); ++k)
                insert.Bind(kDayFirstReal + 1 + k, d.*kDayReals[k]);
            // These are parameters 15 to 17, after the twelve REAL values in parameters 3 to 14.
            insert.Bind(kDayFirstCount + 1, qint64(d.SerfingVisits));
            insert.Bind(kDayFirstCount + 2, qint64(d.AutoSerfingVisits));
            insert.Bind(kDayFirstCount + 3, qint64(d.RefusedVisits));
            const int rc = insert.Step();
            if (rc != SQLITE_DONE)
                return Fail(rc, "day");
        }
    }
    // rolled_until moves to today's start only after every day has gone in, within the caller's
    // transaction.
    const int rc = SetMetaValue("rolled_until", until);
    return rc == SQLITE_OK || Fail(rc, "meta");
}

bool THistoryStore::Thin(qint64 now)
{
    // Rounded down to a whole minute: a cut of 1000 seconds gives 960, so the thinned range ends
    // on a minute boundary.
    const qint64 cutoff = (now - kFullDetailSeconds) / 60 * 60;
    const qint64 from = MetaValue("thinned_until", 0);
    if (cutoff > from) {
        // Within [thinned_until, cutoff), each minute keeps only its highest rowid. Rows written
        // at t 120, 130 and 175, in that order, all fall in minute 2, and only the one at 175
        // stays.
        TStatement thin(FDb, "DELETE FROM summary WHERE t >= ?1 AND t < ?2 AND rowid NOT IN "
                             "(SELECT MAX(rowid) FROM summary WHERE t >= ?1 AND t < ?2 GROUP BY t / 60)");
        if (!thin.Valid())
            return Fail(sqlite3_errcode(FDb), "thin");
        thin.Bind(1, from);
        thin.Bind(2, cutoff);
        int rc = thin.Step();
        if (rc != SQLITE_DONE)
            return Fail(rc, "thin");
        // Recording the cutoff means the next pass thins only the new stretch.
        rc = SetMetaValue("thinned_until", cutoff);
        if (rc != SQLITE_OK)
            return Fail(rc, "meta");
    }
    // Rows older than two years go once their days are kept; the last summary before the cut stays as
    // the start of the next day's first change.
    const qint64 dropBefore = std::min(now - kRawKeepSeconds, MetaValue("rolled_until", 0));
    // When no summary lies before the cut, the subquery is NULL and rowid <> NULL matches nothing,
    // so no summary is deleted.
    TStatement dropSummaries(FDb, "DELETE FROM summary WHERE t < ?1 AND rowid <> "
                                  "(SELECT rowid FROM summary WHERE t < ?1 ORDER BY t DESC LIMIT 1)");
    TStatement dropVisits(FDb, "DELETE FROM visit WHERE t < ?1");
    if (!dropSummaries.Valid() || !dropVisits.Valid())
        return Fail(sqlite3_errcode(FDb), "fold");
    dropSummaries.Bind(1, dropBefore);
    dropVisits.Bind(1, dropBefore);
    // Visits are dropped only after the summaries went through.
    int rc = dropSummaries.Step();
    if (rc == SQLITE_DONE)
        rc = dropVisits.Step();
    return rc == SQLITE_DONE || Fail(rc, "fold");
}

bool THistoryStore::InOneTransaction(const std::function<bool()>& work)
{
    // Runs work between BEGIN IMMEDIATE and COMMIT. A false from work, or a store closed during
    // it, leads to a rollback.
    if (!FDb || FMode != TMode::ReadWrite || !Exec("BEGIN IMMEDIATE"))
        return false;
    if (work() && FDb && Exec("COMMIT"))
        return true;
    if (FDb)
        sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

bool THistoryStore::Maintain(qint64 now)
{
    if (!FDb || FMode != TMode::ReadWrite)
        return false;
    // The roll-up runs first, so Thin, which drops nothing past rolled_until, can fold the days it
    // has just stored, all in one transaction.
    if (Exec("BEGIN IMMEDIATE") && RollUpDays(now) && Thin(now) && Exec("COMMIT"))
        return true;
    sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
    // Recover acts only when the last code marks damage; any other failure leaves the store as it
    // is for the next pass.
    Recover(FLastCode);
    return false;
}

QString HistoryFileName(const QString& login)
{
    QString name;
    const QByteArray utf8 = login.toUtf8();
    // Bytes other than lowercase letters, digits, '-' and '_' become % and two hex digits of their
    // UTF-8 value, so case and non-ASCII logins map to distinct names: "Bob" becomes %42ob.sqlite.
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' || byte == '_')
            name += QLatin1Char(c);
        else
            name += u'%' + QString::number(byte, 16).toUpper().rightJustified(2, u'0');
    }
    // Names stay well below every file system's limit; the digest keeps long logins apart.
    constexpr int kMaxStem = 96;
    // A stem over 96 characters keeps its first 64 characters, a tilde and 24 hex digits of the
    // login's SHA-256, 89 characters in all.
    if (name.size() > kMaxStem)
        name = name.left(64) + u'~' +
               QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(24));
    return name + u".sqlite"_s;
}
