#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

// Records every error box instead of showing it, for the lifetime of the object.
class ErrorBoxRecorder
{
public:
    ErrorBoxRecorder();
    ~ErrorBoxRecorder();
    QStringList Messages;
};

// Full path of the emulator executable built with the tests.
QString EmulatorPath();

// One blocking HTTP/1.0 GET for test set-up and checks (not the program's client).
struct THttpReply
{
    bool Completed = false;                          // a whole reply arrived before the connection closed
    int Status = 0;                                  // 0 when no status line arrived
    QByteArray Head;                                 // status line and headers as received
    QByteArray Body;                                 // the bytes after the head, also when incomplete
    QString Error;                                   // why it did not complete
    QByteArray Header(const QByteArray& name) const; // first header of that name, case-insensitive
};
THttpReply HttpGet(const QString& url, int timeoutMs = 10000);

// The highest resident memory of this process so far, in KiB (-1 where the system does not tell).
qint64 PeakResidentKiB();

// The service emulator as a subprocess on free ports (service on 127.0.0.1, sites on 127.0.0.2), for
// the lifetime of the object. Extra arguments go to the emulator, e.g. {"--fault", "ver2"}.
class TEmulatorProcess
{
public:
    explicit TEmulatorProcess(const QStringList& extraArguments = {});
    ~TEmulatorProcess();
    TEmulatorProcess(const TEmulatorProcess&) = delete;
    TEmulatorProcess& operator=(const TEmulatorProcess&) = delete;

    bool IsRunning() const;     // started and announced both addresses
    QString StartError() const; // why it is not running

    QString ServiceBaseUrl() const; // "http://127.0.0.1:PORT/": agent.php, banners, counter, pages
    QString SitesBaseUrl() const;   // "http://127.0.0.2:PORT/": the advertised sites

    // Points the compiled service, counter, chat and forum addresses at this emulator
    // (BuildConfig::ResetBuildValuesForTest undoes it).
    void UseInBuildConfig() const;

    // Misbehaviour of agent.php: none, malformed, ver2, error, http500, stall, hang, drop; `times` > 0
    // limits it to that many requests. True when the emulator accepted it.
    bool SetFault(const QString& mode, int times = 0, const QString& cf = {}) const;
    // Any other runtime setting: "story=off", "visit-time=1", "referals=100000", "stat-rows=5".
    bool Control(const QString& query) const;
    // The number drawn on the picture of the member's pending serfing visit; empty when none.
    QString SerfingAnswer(const QString& login = QStringLiteral("demo")) const;

    // Requests received on both listeners, oldest first, as "service GET /agent.php?... HTTP/1.0".
    QStringList RequestLog() const;
    // The same with every header: objects with listener, method, target, version and headers
    // (an array of [name, value] pairs).
    QJsonArray RequestLogDetails() const;
    void ClearRequestLog() const;

private:
    std::unique_ptr<QProcess> FProcess;
    QString FServiceBase;
    QString FSitesBase;
    QString FError;
};
