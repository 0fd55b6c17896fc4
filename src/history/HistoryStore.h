#pragma once

#include "history/HistoryRecords.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

// A local store of one account's history: a SQLite file in WAL mode, written one short transaction
// per event. A file that is damaged, or written by a newer program, is set aside under a new name
// (logged once) and a new store started in its place; a store that cannot be written at all makes
// every write a no-op, never an error the program has to stop for.
class THistoryStore
{
public:
    // The layout this program writes; older files are brought up to it when opened.
    static constexpr int kSchemaVersion = 1;
    // Summaries older than this keep one row a minute.
    static constexpr qint64 kFullDetailSeconds = 24 * 3600;
    // Rows older than this are dropped once their days are kept as daily figures.
    static constexpr qint64 kRawKeepSeconds = 2 * 366 * 24 * 3600;

    enum class TMode
    {
        ReadWrite,
        ReadOnly // the window's own connection: never creates, migrates or sets aside
    };

    THistoryStore();
    ~THistoryStore();
    THistoryStore(const THistoryStore&) = delete;
    THistoryStore& operator=(const THistoryStore&) = delete;

    // Opens (creating it and its folder when writing). False when no store could be had at all.
    bool Open(const QString& file, TMode mode = TMode::ReadWrite);
    void Close();
    bool IsOpen() const { return FDb != nullptr; }
    QString File() const { return FFile; }
    // Where the last damaged file was put; empty when none was set aside.
    QString SetAsideFile() const { return FSetAside; }
    QString LastError() const { return FLastError; }

    bool AddSummary(const THistorySummary& summary);
    bool AddVisit(const THistoryVisit& visit);
    // Runs `work` (its writes) in one transaction, for a whole history written at once (seeding a
    // demo profile); the program itself writes each event on its own.
    bool InOneTransaction(const std::function<bool()>& work);
    // Keeps the store bounded: finished days before `now` are kept as daily figures, summaries older
    // than a day thinned to one a minute, rows older than two years dropped.
    bool Maintain(qint64 now);

    // Rows with from <= Time < to, oldest first.
    QVector<THistorySummary> Summaries(qint64 from, qint64 to) const;
    enum class TText
    {
        With,
        Without // counting only: the service's texts are not read
    };
    QVector<THistoryVisit> Visits(qint64 from, qint64 to, TText text = TText::With) const;
    // Daily figures kept for days from..to (inclusive), oldest first.
    QVector<THistoryDay> Days(const QDate& from, const QDate& to) const;
    std::optional<THistorySummary> LastSummaryBefore(qint64 time) const;
    std::optional<qint64> FirstTime() const;
    // The layout version of the open file.
    int SchemaVersion() const;

private:
    class TStatement;
    bool OpenFile(const QString& file);
    bool Migrate();
    bool Exec(const char* sql);
    // Looks at a failed call: a damaged file is set aside and a new one opened; true when it was.
    bool Recover(int code);
    template <class TBind> bool Insert(std::unique_ptr<TStatement> THistoryStore::*statement, TBind bind);
    // The rows `sql` selects between `from` and `to` (its two parameters), each made by `read`.
    template <class TRow, class TRead>
    QVector<TRow> SelectRange(const char* sql, qint64 from, qint64 to, TRead read) const;
    void SetAside();
    bool Fail(int code, const char* what);
    qint64 MetaValue(const char* key, qint64 fallback) const;
    int SetMetaValue(const char* key, qint64 value);
    static THistorySummary ReadSummary(const TStatement& row);
    bool RollUpDays(qint64 now);
    bool Thin(qint64 now);

    sqlite3* FDb = nullptr;
    QString FFile;
    QString FSetAside;
    QString FLastError;
    TMode FMode = TMode::ReadWrite;
    bool FRecovering = false;
    int FLastCode = 0;
    bool FNewer = false;
    std::unique_ptr<TStatement> FInsertSummary;
    std::unique_ptr<TStatement> FInsertVisit;
};

// A file name for an account's store that a login can never turn into another path: letters, digits,
// '-' and '_' kept (capitals marked, so that two logins differing only in case stay apart on
// file systems that ignore case), every other byte of its UTF-8 written as %XX; long names shortened
// with a digest.
QString HistoryFileName(const QString& login);
