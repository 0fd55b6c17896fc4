#pragma once

#include "Pictures.h"
#include "Service.h"
#include "ServiceFaults.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The local stand-in for the service: agent.php and the service's own pages on one listener, the
// advertised sites on another. Each listener answers on its own threads; Start() returns once both
// are bound, so their addresses are known.
class TEmulator
{
public:
    struct TSettings
    {
        QString ServiceHost = QStringLiteral("127.0.0.1");
        int ServicePort = 8080; // 0: any free port
        QString SitesHost = QStringLiteral("127.0.0.2");
        int SitesPort = 8081;
        TService::TSettings Service;
        QString Fault;        // one of FaultModes(), empty for none
        bool Verbose = false; // every request line on stderr
    };

    // "none", then every way agent.php can misbehave on request.
    static const QStringList& FaultModes();

    // Pictures are drawn with Qt on first use, so a QGuiApplication must exist while it runs.
    explicit TEmulator(const TSettings& settings);
    ~TEmulator();
    TEmulator(const TEmulator&) = delete;
    TEmulator& operator=(const TEmulator&) = delete;

    bool Start(QString* error);
    void Stop();

    QString ServiceBaseUrl() const; // "http://127.0.0.1:8080/"
    QString SitesBaseUrl() const;   // "http://127.0.0.2:8081/"

    // Applies `mode` to the next `times` agent.php requests (0: until changed), only to those whose `cf`
    // is `cf` when it is given. False for an unknown mode.
    bool SetFault(const QString& mode, int times = 0, const QString& cf = {});

private:
    struct TLogEntry
    {
        QString Listener;
        qint64 Time = 0; // when it arrived, in milliseconds since the epoch
        QByteArray Method, Target, Version;
        QList<std::pair<QByteArray, QByteArray>> Headers;
    };

    void installServiceRoutes();
    void installSitesRoutes();
    void record(const QString& listener, const httplib::Request& req);
    QString takeFault(const QString& cf);
    void answerAgent(const httplib::Request& req, httplib::Response& res);
    void answerControl(const httplib::Request& req, httplib::Response& res);
    void answerLog(const httplib::Request& req, httplib::Response& res);
    void answerCounterImage(const httplib::Request& req, httplib::Response& res);
    void answerCounterStats(const httplib::Request& req, httplib::Response& res);
    void answerSitePage(const httplib::Request& req, httplib::Response& res);
    void answerPromoLanding(const httplib::Request& req, httplib::Response& res);
    void answerHostilePage(const TSiteInfo& site, const httplib::Request& req, httplib::Response& res);
    void answerHugePage(const TSiteInfo& site, httplib::Response& res);
    void answerTricklingPage(const TSiteInfo& site, httplib::Response& res);
    // Waits `duration` or until the emulator stops; false when it stops.
    bool pause(std::chrono::milliseconds duration);
    QString serviceBaseFor(const httplib::Request& req) const;
    void waitWhileConnected(int socket, std::chrono::milliseconds longest = std::chrono::hours(1));

    TSettings FSettings;
    TPictureStore FPictures;
    TService FService;
    TServiceFaults FServiceFaults;
    std::unique_ptr<httplib::Server> FServiceServer;
    std::unique_ptr<httplib::Server> FSitesServer;
    std::thread FServiceThread;
    std::thread FSitesThread;
    int FServicePort = 0;
    int FSitesPort = 0;

    std::mutex FMutex; // guards everything below
    std::condition_variable FStopSignal;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FImageDelaySeconds{0}; // how long the sites' images are held back
    QString FFault;
    int FFaultTimes = 0;
    QString FFaultCf; // empty: every request
    QList<TLogEntry> FLog;
    QHash<int, int> FCounterHits;
    QSet<QByteArray> FPromoCookies;
};
