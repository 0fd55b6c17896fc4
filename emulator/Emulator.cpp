/*
 * Runs two HTTP listeners, one standing in for the service and one for the advertisers' sites,
 * each served by its own thread after Start binds both ports. Routes are installed in the
 * constructor; every request is logged, and the service listener answers the agent with normal
 * replies or with faults chosen through /control. Fault settings, the request log, counter hits,
 * promotion cookies and the stopping flag are shared between worker threads under FMutex. Every
 * deliberate wait sleeps on FStopSignal, so Stop wakes stalled, trickling and hung replies before
 * it stops the servers and joins their threads.
 */
#include "Emulator.h"

#include "BrowserAttacks.h"
#include "Pages.h"
#include "SiteCatalog.h"
#include "common/AnsiCodePage.h"

#include <httplib.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The service's replies are declared windows-1251; their bodies are built with ToAnsi and the
// agent's parameters read with FromAnsi to match.
constexpr const char* kXmlType = "text/xml; charset=windows-1251";
constexpr const char* kHtmlType = "text/html; charset=windows-1251";
// When the log reaches this size the oldest tenth, 2000 entries, is dropped in one go, so trimming
// happens once every 2000 requests rather than on each one.
constexpr qsizetype kLogLimit = 20000;
// Caps every wait in waitWhileConnected and the sending of the announced huge page, so a client
// that never hangs up holds a worker for at most ten minutes.
constexpr auto kLongestStall = std::chrono::minutes(10);
// The hostile sites' page: 1 GiB, more than a client may hold.
constexpr std::size_t kHugePageBytes = std::size_t(1) << 30;
// How the announced huge page trickles out: a client that waits for all of it waits for ever, one
// that counts what arrives reaches a cap of a few MiB within minutes.
constexpr std::size_t kTrickleBytes = 16 * 1024;
// 16 KiB every 250 ms is 64 KiB a second, so a client capping at 4 MiB reaches it after about 64
// seconds.
constexpr auto kTrickleGap = std::chrono::milliseconds(250);
// The trickling site's page: 60 KiB at 256 bytes a second, four minutes for all of it.
constexpr qsizetype kTricklePageBytes = 60 * 1024;
constexpr std::size_t kTricklePagePiece = 64;
constexpr auto kTricklePageGap = std::chrono::milliseconds(250);

// Copies by size, so picture bytes that contain zero bytes come through whole.
std::string toStd(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// Every HTML reply goes out with the windows-1251 content type, whatever the status.
void setHtml(httplib::Response& res, const QByteArray& html, int status = 200)
{
    res.status = status;
    res.set_content(toStd(html), kHtmlType);
}

// Any other family gives -1, which matches no real port, so such descriptors are never taken for
// the connection.
int portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// getsockname and getpeername fail on files, pipes and sockets without a peer, such as the
// listening socket, so only connected sockets whose two ports match are accepted.
bool isConnection(int fd, int localPort, int remotePort)
{
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localLength = sizeof(local);
    socklen_t peerLength = sizeof(peer);
    return getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
           getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 && portOf(local) == localPort &&
           portOf(peer) == remotePort;
}

// The listener library hides the connection's socket from handlers; the stall and drop faults need
// it, so it is found among the process's descriptors by its two port numbers.
int connectionSocket(const httplib::Request& req)
{
    // Lists only the descriptors that are actually open.
    if (DIR* dir = opendir("/proc/self/fd")) {
        int found = -1;
        while (const dirent* entry = readdir(dir)) {
            // atoi gives 0 for "." and "..", which the fd > 2 test then skips, as it does the
            // standard streams.
            const int fd = std::atoi(entry->d_name);
            // The directory's own descriptor is skipped; the first connected socket whose local
            // and remote ports both match is taken.
            if (fd > 2 && fd != dirfd(dir) && isConnection(fd, req.local_port, req.remote_port)) {
                found = fd;
                break;
            }
        }
        closedir(dir);
        return found;
    }
    // Without /proc every descriptor from 3 to 4095 is probed instead.
    for (int fd = 3; fd < 4096; ++fd) {
        if (isConnection(fd, req.local_port, req.remote_port))
            return fd;
    }
    // -1 when nothing matches; callers then skip the shutdown, and waitWhileConnected only waits
    // out its time.
    return -1;
}

QByteArray malformedReply()
{
    // Cut off in the middle of the info element, as a reply lost mid-transfer looks.
    return ToAnsi(u"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<response>\r\n<ver>1</ver>\r\n"
                  u"<info uid=\"10457\" cr=\"1250\" count_ref=\"23\" rate=\"27.4\" login=\"demo\" bal");
}

// A complete, well-formed reply whose ver element says 2.
QByteArray otherVersionReply()
{
    return ToAnsi(u"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<response>\r\n<ver>2</ver>\r\n"
                  u"<info uid=\"10457\" cr=\"1250\" count_ref=\"23\" rate=\"27.4\" login=\"demo\" "
                  u"balance=\"4.85855\" cr_bonus=\"150\"/>\r\n</response>\r\n");
}

// Well-formed and of version 1, but the info element carries only an error text.
QByteArray serviceErrorReply()
{
    return ToAnsi(u"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<response>\r\n<ver>1</ver>\r\n"
                  u"<info error=\"Сервис временно недоступен. Попробуйте зайти позже.\"/>\r\n</response>\r\n");
}

QString hostPort(const QString& host, int port)
{
    return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') +
           QString::number(port);
}

} // namespace

// Built once; SetFault accepts only these names, and the control error message lists them in this
// order.
const QStringList& TEmulator::FaultModes()
{
    static const QStringList modes = {
        QStringLiteral("none"),      // normal replies
        QStringLiteral("malformed"), // body that is not well-formed XML
        QStringLiteral("ver2"),      // protocol version 2
        QStringLiteral("error"),     // the service's own refusal in info/@error
        QStringLiteral("http500"),   // HTTP 500 with an HTML page
        QStringLiteral("stall"),     // headers and a few bytes, then silence
        QStringLiteral("hang"),      // no byte at all until the client gives up
        QStringLiteral("drop"),      // connection closed without a reply
    };
    return modes;
}

TEmulator::TEmulator(const TSettings& settings)
    : FSettings(settings), FService(FPictures, settings.Service), FServiceServer(std::make_unique<httplib::Server>()),
      FSitesServer(std::make_unique<httplib::Server>())
{
    // A configured fault that is not in the list falls back to "none" instead of failing
    // construction.
    if (!SetFault(settings.Fault.isEmpty() ? QStringLiteral("none") : settings.Fault))
        SetFault(QStringLiteral("none"));
    // The listener library also sets SO_REUSEPORT, with which a second emulator would listen on the same
    // address beside this one and share its clients. Only SO_REUSEADDR is kept, so an address in use
    // is refused while a port left in TIME_WAIT by an emulator just stopped can be taken again.
    for (httplib::Server* server : {FServiceServer.get(), FSitesServer.get()}) {
        server->set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        });
    }
    // Routes are in place before Start, so listen_after_bind serves them from the first request.
    installServiceRoutes();
    installSitesRoutes();
}

TEmulator::~TEmulator()
{
    Stop();
}

// Binds the service, then the sites; a failure returns false with the reason in *error when one is
// given. Port 0 in the settings takes any free port, and the port actually bound is what the base
// URLs report.
bool TEmulator::Start(QString* error)
{
    // A client that goes away mid-reply must not end the process.
    signal(SIGPIPE, SIG_IGN);

    // Returns the bound port, or a value of zero or below on failure.
    auto bind = [error](httplib::Server& server, const QString& host, int port, const char* what) -> int {
        const std::string address = host.toStdString();
        // Cleared first, so a failure that sets no errno yields a message without a reason.
        errno = 0;
        const int bound =
            port == 0 ? server.bind_to_any_port(address) : (server.bind_to_port(address, port) ? port : -1);
        if (bound <= 0 && error != nullptr) {
            // errno is read at once, before the QString calls below can change it.
            const int reason = errno;
            *error = QStringLiteral("cannot listen on %1 for the %2").arg(hostPort(host, port), QLatin1String(what));
            if (reason == EADDRINUSE)
                *error += QStringLiteral(": the address is already in use (is another emulator running?)");
            else if (reason != 0)
                *error += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(reason));
        }
        return bound;
    };
    FServicePort = bind(*FServiceServer, FSettings.ServiceHost, FSettings.ServicePort, "service");
    if (FServicePort <= 0)
        return false;
    FSitesPort = bind(*FSitesServer, FSettings.SitesHost, FSettings.SitesPort, "sites");
    if (FSitesPort <= 0)
        return false;
    // Threads start only once both binds have succeeded, so a failed Start leaves no thread for
    // Stop to join.
    FServiceThread = std::thread([this] { FServiceServer->listen_after_bind(); });
    FSitesThread = std::thread([this] { FSitesServer->listen_after_bind(); });
    return true;
}

// The flag is set under FMutex before the notify, so a waiter that tests it under the same mutex
// cannot miss the wake-up. The joinable checks let the destructor call Stop again after an
// explicit one.
void TEmulator::Stop()
{
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FStopSignal.notify_all();
    FServiceServer->stop();
    FSitesServer->stop();
    if (FServiceThread.joinable())
        FServiceThread.join();
    if (FSitesThread.joinable())
        FSitesThread.join();
}

// Meaningful only after Start, once FServicePort holds the bound port.
QString TEmulator::ServiceBaseUrl() const
{
    return QLatin1String("http://") + hostPort(FSettings.ServiceHost, FServicePort) + QLatin1Char('/');
}

QString TEmulator::SitesBaseUrl() const
{
    return QLatin1String("http://") + hostPort(FSettings.SitesHost, FSitesPort) + QLatin1Char('/');
}

// times 0 keeps the fault until it is replaced; times N applies it to N matching requests. An
// empty cf matches every request, otherwise only requests with that cf. "none" is stored as an
// empty string, which takeFault treats as no fault.
bool TEmulator::SetFault(const QString& mode, int times, const QString& cf)
{
    if (!FaultModes().contains(mode) || times < 0)
        return false;
    std::lock_guard lock(FMutex);
    FFault = mode == QLatin1String("none") ? QString() : mode;
    FFaultTimes = times;
    FFaultCf = cf;
    return true;
}

// With times 2 the first call returns the fault and leaves 1, the second returns it and clears it,
// the third returns empty. With times 0 the count test fails, so the fault never runs out. A
// request whose cf does not match gets no fault and uses up nothing.
QString TEmulator::takeFault(const QString& cf)
{
    std::lock_guard lock(FMutex);
    if (!FFaultCf.isEmpty() && cf != FFaultCf)
        return {};
    const QString fault = FFault;
    if (!fault.isEmpty() && FFaultTimes > 0 && --FFaultTimes == 0)
        FFault.clear();
    return fault;
}

// The entry is built and printed outside the lock; only appending to the shared log holds FMutex.
void TEmulator::record(const QString& listener, const httplib::Request& req)
{
    TLogEntry entry;
    entry.Listener = listener;
    entry.Time = QDateTime::currentMSecsSinceEpoch();
    entry.Method = QByteArray::fromStdString(req.method);
    entry.Target = QByteArray::fromStdString(req.target);
    entry.Version = QByteArray::fromStdString(req.version);
    for (const auto& [name, value] : req.headers) {
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
            continue; // added by the listener library, not sent by the client
        entry.Headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
    }
    if (FSettings.Verbose) {
        const QByteArray line = listener.toLatin1() + ' ' + entry.Method + ' ' + entry.Target + ' ' + entry.Version;
        std::fprintf(stderr, "%s\n", line.constData());
    }
    std::lock_guard lock(FMutex);
    // Trimming by a tenth keeps the log between 18000 and 20000 entries once it is full.
    if (FLog.size() >= kLogLimit)
        FLog.remove(0, kLogLimit / 10);
    FLog.append(std::move(entry));
}

// Uses the Host header as the client sent it, so generated pages link back to the address the
// client actually used; without one, the configured host and the bound port are used.
QString TEmulator::serviceBaseFor(const httplib::Request& req) const
{
    const QString host = QString::fromStdString(req.get_header_value("Host"));
    return QLatin1String("http://") + (host.isEmpty() ? hostPort(FSettings.ServiceHost, FServicePort) : host) +
           QLatin1Char('/');
}

// Returns when the client hangs up, when Stop is called, or at the deadline, the shorter of
// `longest` and ten minutes. The mutex is released while waiting, so other handlers and Stop are
// not held up.
void TEmulator::waitWhileConnected(int socket, std::chrono::milliseconds longest)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::min<std::chrono::milliseconds>(longest, kLongestStall);
    std::unique_lock lock(FMutex);
    while (!FStopping && std::chrono::steady_clock::now() < deadline) {
        if (socket >= 0) {
            // A zero timeout only samples the socket; POLLRDHUP reports that the peer closed its
            // side without any data having to be read.
            pollfd watch{socket, POLLRDHUP, 0};
            if (poll(&watch, 1, 0) > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0)
                return; // the client gave up
        }
        FStopSignal.wait_for(lock, std::chrono::milliseconds(100));
    }
}

// A stalled or hung request holds one of the 24 workers for as long as its wait lasts.
void TEmulator::installServiceRoutes()
{
    httplib::Server& s = *FServiceServer;
    s.new_task_queue = [] { return new httplib::ThreadPool(24); };
    s.set_read_timeout(10, 0);
    s.set_write_timeout(10, 0);
    // Requests under /control are left out of the log, so it shows the client's traffic and not
    // the calls that steer the emulator; Unhandled lets routing go on.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        if (req.path.rfind("/control", 0) != 0)
            record(QStringLiteral("service"), req);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/agent.php", [this](const httplib::Request& req, httplib::Response& res) { answerAgent(req, res); });
    s.Get("/control", [this](const httplib::Request& req, httplib::Response& res) { answerControl(req, res); });
    s.Get("/control/log", [this](const httplib::Request& req, httplib::Response& res) { answerLog(req, res); });
    // The text the service gives for this login; 404 with an empty line when there is none.
    s.Get("/control/answer", [this](const httplib::Request& req, httplib::Response& res) {
        const QByteArray login = QByteArray::fromStdString(req.get_param_value("login"));
        const QString answer = FService.SerfingAnswer(QString::fromUtf8(login));
        res.status = answer.isEmpty() ? 404 : 200;
        res.set_content(answer.toStdString() + "\n", "text/plain; charset=utf-8");
    });
    // The name is compared with each banner's file name; an unknown name gets the 404 page.
    s.Get(R"(/banner/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        for (int i = 0; i < TPictureStore::kBannerCount; ++i) {
            if (QString::fromStdString(req.matches[1]) == TPictureStore::BannerFileName(i)) {
                const TPictureStore::TPicture picture = FPictures.Banner(i);
                res.set_content(toStd(picture.Bytes), picture.ContentType.constData());
                return;
            }
        }
        setHtml(res, Pages::NotFound(), 404);
    });
    s.Get("/cgi-bin/stats_top100.cgi",
          [this](const httplib::Request& req, httplib::Response& res) { answerCounterStats(req, res); });
    s.Get("/top100.scn", [this](const httplib::Request& req, httplib::Response& res) { answerCounterImage(req, res); });
    // The optional suffix serves the same page for "/chat" and for any path below it.
    s.Get(R"(/chat(/.*)?)", [this](const httplib::Request& req, httplib::Response& res) {
        setHtml(res, Pages::Chat(serviceBaseFor(req)));
    });
    s.Get(R"(/forum(/.*)?)", [this](const httplib::Request& req, httplib::Response& res) {
        setHtml(res, Pages::Forum(serviceBaseFor(req), QString::fromStdString(req.get_param_value("showforum")),
                                  QString::fromStdString(req.get_param_value("refid"))));
    });
    // At most nine digits, so atoi stays within int: 999999999 fits.
    s.Get(R"(/news/(\d{1,9}))", [this](const httplib::Request& req, httplib::Response& res) {
        setHtml(res, Pages::News(serviceBaseFor(req), std::atoi(req.matches[1].str().c_str())));
    });
    s.Get(R"(/adv/(\d{1,9}))", [this](const httplib::Request& req, httplib::Response& res) {
        setHtml(res, Pages::Advert(serviceBaseFor(req), std::atoi(req.matches[1].str().c_str())));
    });
    // The registration page is addressed as the service address plus "/?cf=reg-newr", hence "//".
    s.Get(R"(/+)", [this](const httplib::Request& req, httplib::Response& res) {
        // Only cf=reg-newr gives the registration page; any other or no cf gives the main page.
        if (req.get_param_value("cf") == "reg-newr")
            setHtml(res, Pages::Registration(serviceBaseFor(req)));
        else
            setHtml(res, Pages::ServiceMain(serviceBaseFor(req)));
    });
    // Only an unmatched route, a 404 with an empty body, is given the HTML not-found page;
    // handlers that set their own 404 page and other statuses keep their replies.
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 404 && res.body.empty())
            setHtml(res, Pages::NotFound(), 404);
    });
}

void TEmulator::installSitesRoutes()
{
    httplib::Server& s = *FSitesServer;
    s.new_task_queue = [] { return new httplib::ThreadPool(16); };
    s.set_read_timeout(10, 0);
    s.set_write_timeout(10, 0);
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        record(QStringLiteral("sites"), req);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.Get("/",
          [this](const httplib::Request&, httplib::Response& res) { setHtml(res, Pages::SitesIndex(SitesBaseUrl())); });
    // These exact paths are registered before the general slug pattern, and routes are tried in
    // registration order, so "/<slug>/" of a hostile site reaches answerHostilePage.
    for (const TSiteInfo& site : HostileSites()) {
        s.Get(
            QString(QLatin1Char('/') + site.Slug + QLatin1Char('/')).toStdString(),
            [this, &site](const httplib::Request& req, httplib::Response& res) { answerHostilePage(site, req, res); });
    }
    s.Get(R"(/([a-z0-9]+)/)",
          [this](const httplib::Request& req, httplib::Response& res) { answerSitePage(req, res); });
    s.Get(R"(/([a-z0-9]+)/landing\.html)",
          [this](const httplib::Request& req, httplib::Response& res) { answerPromoLanding(req, res); });
    // SiteSubpage returns nothing for a page name it does not know, which is answered with a 404.
    s.Get(R"(/([a-z0-9]+)/([a-z]+)\.html)", [](const httplib::Request& req, httplib::Response& res) {
        const TSiteInfo* site = FindSiteBySlug(QString::fromStdString(req.matches[1]));
        const QByteArray page = site ? Pages::SiteSubpage(*site, QString::fromStdString(req.matches[2])) : QByteArray();
        if (page.isEmpty())
            setHtml(res, Pages::NotFound(), 404);
        else
            setHtml(res, page);
    });
    // The slug pattern allows hyphens, so hostile slugs such as "loop-early" get their header
    // picture too.
    s.Get(R"(/([a-z0-9-]+)/img/([a-z0-9]+\.(png|jpg|gif)))",
          [this](const httplib::Request& req, httplib::Response& res) {
              const QString path = QString::fromStdString(req.matches[1]) + QLatin1String("/img/") +
                                   QString::fromStdString(req.matches[2]);
              const TPictureStore::TPicture picture = FPictures.SitePicture(path);
              // A slow (or, for the length of a measurement, dead) image host, as counters often are.
              if (const int delay = FImageDelaySeconds.load(); delay > 0)
                  waitWhileConnected(connectionSocket(req), std::chrono::seconds(delay));
              if (!picture.Bytes.isEmpty())
                  res.set_content(toStd(picture.Bytes), picture.ContentType.constData());
              else
                  setHtml(res, Pages::NotFound(), 404);
          });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 404 && res.body.empty())
            setHtml(res, Pages::NotFound(), 404);
    });
}

// An outage from FServiceFaults takes precedence over the fault set through /control, which takes
// precedence over the normal answer. Trickling applies to whichever body was chosen, fault bodies
// included; a stall applies only when no trickle is set.
void TEmulator::answerAgent(const httplib::Request& req, httplib::Response& res)
{
    TService::TQuery query;
    // Values are decoded with FromAnsi, as the agent sends windows-1251.
    for (const auto& [key, value] : req.params) {
        const QString name = QString::fromStdString(key);
        if (!query.Params.contains(name)) // the first of repeated keys counts
            query.Params.insert(name, FromAnsi(QByteArrayView(value.data(), qsizetype(value.size()))));
    }
    query.ServiceBase = serviceBaseFor(req);
    query.SitesBase = SitesBaseUrl();

    const TServiceFaults::TNow outage = FServiceFaults.Take();
    if (outage.Outage != TServiceFaults::TOutage::None) {
        const int socket = connectionSocket(req);
        if (outage.Outage == TServiceFaults::TOutage::Silent)
            waitWhileConnected(socket, outage.Left);
        if (socket >= 0)
            shutdown(socket, SHUT_RDWR);
        // After the shutdown nothing reaches the client; a provider that writes nothing and
        // returns false ends the reply there.
        res.set_content_provider(1, kXmlType, [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    // The request's cf decides whether a fault aimed at one client mode applies to it.
    const QString fault = takeFault(query.Params.value(QStringLiteral("cf")));
    if (fault == QLatin1String("http500")) {
        setHtml(res, Pages::InternalError(), 500);
        return;
    }
    if (fault == QLatin1String("drop") || fault == QLatin1String("hang")) {
        const int socket = connectionSocket(req);
        if (fault == QLatin1String("hang"))
            waitWhileConnected(socket);
        if (socket >= 0)
            shutdown(socket, SHUT_RDWR); // the reply written below goes nowhere
        res.set_content_provider(1, kXmlType, [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    QByteArray body;
    if (fault == QLatin1String("malformed"))
        body = malformedReply();
    else if (fault == QLatin1String("ver2"))
        body = otherVersionReply();
    else if (fault == QLatin1String("error"))
        body = serviceErrorReply();
    else
        body = FService.Answer(query);

    if (outage.TrickleBytesPerSecond > 0) {
        TServiceFaults::Trickle(res, body, kXmlType, outage.TrickleBytesPerSecond,
                                [this](std::chrono::milliseconds step) { return pause(step); });
        return;
    }
    if (fault == QLatin1String("stall")) {
        const int socket = connectionSocket(req);
        // The length announced is the full body, but only part is sent: a 300-byte body shows 64
        // bytes, a 40-byte body 20.
        const auto shown = std::min<std::size_t>(std::size_t(body.size()) / 2, 64);
        res.set_content_provider(std::size_t(body.size()), kXmlType,
                                 [this, body, socket, shown](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The second call, at offset `shown`, waits until the client
                                     // hangs up, the emulator stops or ten minutes pass, then
                                     // returns false to abort.
                                     if (offset == 0)
                                         return sink.write(body.constData(), shown);
                                     waitWhileConnected(socket);
                                     return false;
                                 });
        return;
    }
    res.set_content(toStd(body), kXmlType);
}

// Several settings may arrive in one request and are applied in order; the first invalid one
// answers 400 and stops, leaving those before it applied.
void TEmulator::answerControl(const httplib::Request& req, httplib::Response& res)
{
    auto fail = [&res](const QString& text) {
        res.status = 400;
        res.set_content(QString(text + QLatin1Char('\n')).toStdString(), "text/plain; charset=utf-8");
    };
    auto number = [&req](const char* key, bool* ok) {
        return QString::fromStdString(req.get_param_value(key)).toInt(ok);
    };
    bool ok = true;
    if (req.has_param("fault")) {
        // Without a times parameter `ok` stays true and times is 0. The same times and cf apply to
        // both fault and hostile-site if both are given.
        const int times = req.has_param("times") ? number("times", &ok) : 0;
        const QString cf = QString::fromStdString(req.get_param_value("cf"));
        if (!ok || !SetFault(QString::fromStdString(req.get_param_value("fault")), times, cf))
            return fail(QStringLiteral("unknown fault mode; one of: ") + FaultModes().join(QLatin1Char(' ')));
    }
    if (req.has_param("hostile-site")) {
        const int times = req.has_param("times") ? number("times", &ok) : 0;
        const QString kind = QString::fromStdString(req.get_param_value("hostile-site"));
        const QString cf = QString::fromStdString(req.get_param_value("cf"));
        QStringList kinds{QStringLiteral("none")};
        for (const TSiteInfo& site : HostileSites())
            kinds.append(site.Hostile);
        if (!ok || !FService.SetHostileSite(kind, times, cf))
            return fail(QStringLiteral("hostile-site=KIND[&times=N][&cf=serfing|autoserfing]; KIND one of: ") +
                        kinds.join(QLatin1Char(' ')));
    }
    // FServiceFaults reads its own parameters and reports what it rejects.
    if (QString error; !FServiceFaults.Control(req, &error))
        return fail(error);
    if (req.has_param("story")) {
        const std::string story = req.get_param_value("story");
        if (story != "on" && story != "off")
            return fail(QStringLiteral("story=on|off"));
        FService.SetStory(story == "on");
    }
    if (req.has_param("unreachable")) {
        const std::string unreachable = req.get_param_value("unreachable");
        if (unreachable != "on" && unreachable != "off")
            return fail(QStringLiteral("unreachable=on|off"));
        FService.SetUnreachable(unreachable == "on");
    }
    if (req.has_param("visit-time")) {
        const int seconds = number("visit-time", &ok);
        if (!ok || seconds < 0)
            return fail(QStringLiteral("visit-time must be a number of seconds"));
        FService.SetVisitTime(seconds);
    }
    if (req.has_param("image-delay")) {
        const int seconds = number("image-delay", &ok);
        // 600 seconds equals kLongestStall, the most waitWhileConnected would wait anyway.
        if (!ok || seconds < 0 || seconds > 600)
            return fail(QStringLiteral("image-delay must be 0..600 seconds"));
        FImageDelaySeconds = seconds;
    }
    if (req.has_param("referals")) {
        const int count = number("referals", &ok);
        if (!ok || count < 0 || count > 1000000)
            return fail(QStringLiteral("referals must be 0..1000000"));
        FService.SetReferals(count);
    }
    if (req.has_param("stat-rows")) {
        const int rows = number("stat-rows", &ok);
        if (!ok || rows < 0 || rows > 1000000)
            return fail(QStringLiteral("stat-rows must be 0..1000000"));
        FService.SetStatRows(rows);
    }
    res.set_content("ok\n", "text/plain; charset=utf-8");
}

// The log is copied and, with clear=1, emptied under one lock, so a request logged in between is
// neither returned and lost nor returned twice. Formatting happens outside the lock.
void TEmulator::answerLog(const httplib::Request& req, httplib::Response& res)
{
    QList<TLogEntry> entries;
    {
        std::lock_guard lock(FMutex);
        entries = FLog;
        if (req.get_param_value("clear") == "1")
            FLog.clear();
    }
    if (req.get_param_value("format") == "json") {
        QJsonArray list;
        for (const TLogEntry& e : entries) {
            QJsonArray headers;
            for (const auto& [name, value] : e.Headers)
                headers.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
            list.append(QJsonObject{{QStringLiteral("listener"), e.Listener},
                                    {QStringLiteral("time"), double(e.Time)},
                                    {QStringLiteral("method"), QString::fromLatin1(e.Method)},
                                    {QStringLiteral("target"), QString::fromLatin1(e.Target)},
                                    {QStringLiteral("version"), QString::fromLatin1(e.Version)},
                                    {QStringLiteral("headers"), headers}});
        }
        res.set_content(QJsonDocument(list).toJson().toStdString(), "application/json");
        return;
    }
    QByteArray text;
    for (const TLogEntry& e : entries)
        text += e.Listener.toLatin1() + ' ' + e.Method + ' ' + e.Target + ' ' + e.Version + '\n';
    // Latin-1 again, so the raw bytes of targets and methods are returned as they were received.
    res.set_content(toStd(text), "text/plain; charset=iso-8859-1");
}

void TEmulator::answerCounterImage(const httplib::Request& req, httplib::Response& res)
{
    // "/top100.scn?<id>&rn=<random>&rf=<referer>": the id is the first item of the query.
    const QByteArray target = QByteArray::fromStdString(req.target);
    const qsizetype question = target.indexOf('?');
    // "/top100.scn?42&rn=7" gives 42; no query, or a first item that is not a number, counts as id
    // 0.
    const int id = question < 0 ? 0 : target.mid(question + 1).split('&').first().toInt();
    {
        std::lock_guard lock(FMutex);
        ++FCounterHits[id];
    }
    // Not cached, so every view of a page fetches the image again and is counted.
    res.set_header("Cache-Control", "no-cache");
    const TPictureStore::TPicture button = FPictures.CounterButton();
    res.set_content(toStd(button.Bytes), button.ContentType.constData());
}

void TEmulator::answerCounterStats(const httplib::Request& req, httplib::Response& res)
{
    const QByteArray target = QByteArray::fromStdString(req.target);
    const qsizetype question = target.indexOf('?');
    const int id = question < 0 ? 0 : target.mid(question + 1).split('&').first().toInt();
    int hits = 0;
    {
        std::lock_guard lock(FMutex);
        // An id never hit reads as 0.
        hits = FCounterHits.value(id);
    }
    setHtml(res, Pages::CounterStats(id, hits));
}

void TEmulator::answerSitePage(const httplib::Request& req, httplib::Response& res)
{
    const TSiteInfo* site = FindSiteBySlug(QString::fromStdString(req.matches[1]));
    if (site == nullptr) {
        setHtml(res, Pages::NotFound(), 404);
        return;
    }
    // The token is 64 random bits in hex, remembered so the landing page can recognise a visitor
    // that came through here.
    if (site->Redirects) {
        // Remember the visitor, then send it on with a relative address.
        const QByteArray token = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        {
            std::lock_guard lock(FMutex);
            FPromoCookies.insert(token);
        }
        // The cookie's path is the site's own directory, so only that site's pages receive it.
        res.set_header("Set-Cookie", toStd("promo_visit=" + token + "; path=/" + site->Slug.toLatin1() + "/"));
        // Relative to "/<slug>/", so it resolves to "/<slug>/landing.html".
        res.set_redirect("landing.html", 302);
        // A body with a link for a client that does not follow the redirect; the status stays 302.
        setHtml(res,
                Pages::EncodeHtml(QStringLiteral("<html><body><a href=\"landing.html\">Перейти</a></body></html>")),
                302);
        return;
    }
    setHtml(res, Pages::SitePage(*site));
}

// Any hostile kind other than a browser attack, "trickle" or "redirect-loop" gets the huge page,
// in one of its two forms.
void TEmulator::answerHostilePage(const TSiteInfo& site, const httplib::Request& req, httplib::Response& res)
{
    if (IsBrowserAttack(site)) {
        setHtml(res, BrowserAttackPage(site, ServiceBaseUrl()));
    } else if (site.Hostile == QLatin1String("trickle")) {
        answerTricklingPage(site, res);
    } else if (site.Hostile == QLatin1String("redirect-loop")) {
        // Relative, and never the same address twice, so only a count of hops ends it.
        const int hop = req.has_param("hop") ? std::atoi(req.get_param_value("hop").c_str()) : 0;
        // Resolves to "/<slug>/?hop=1", then "?hop=2" and so on, each target new.
        res.set_redirect("?hop=" + std::to_string(hop + 1), 302);
    } else {
        answerHugePage(site, res);
    }
}

void TEmulator::answerTricklingPage(const TSiteInfo& site, httplib::Response& res)
{
    // An honest page, but sent a few bytes at a time: the whole of it would take minutes.
    const Pages::THugePage parts = Pages::HugePage(site);
    // Blocks of up to 4096 bytes of rows follow the head until the page reaches 60 KiB, then the
    // tail closes it, so the page is slightly over 60 KiB.
    QByteArray page = parts.Head;
    while (page.size() < kTricklePageBytes)
        page += parts.Rows.left(4096);
    page += parts.Tail;
    // Shared, so each call of the provider reads the same page without copying it.
    const auto body = std::make_shared<const QByteArray>(page);
    res.set_content_provider(std::size_t(body->size()), kHtmlType,
                             [this, body](size_t offset, size_t left, httplib::DataSink& sink) {
                                 // The first piece goes out at once, each later one after a pause;
                                 // a pause cut short by Stop aborts the reply.
                                 if (offset > 0 && !pause(kTricklePageGap))
                                     return false;
                                 return sink.write(body->constData() + offset, std::min(kTricklePagePiece, left));
                             });
}

void TEmulator::answerHugePage(const TSiteInfo& site, httplib::Response& res)
{
    // Made up as it goes out: the emulator holds one block of rows, not the page.
    const auto page = std::make_shared<const Pages::THugePage>(Pages::HugePage(site));
    auto write = [](httplib::DataSink& sink, const QByteArray& bytes) {
        return sink.write(bytes.constData(), std::size_t(bytes.size()));
    };
    if (site.Hostile == QLatin1String("huge")) {
        // Chunked: nothing tells the client how much is coming until it has it all.
        res.set_chunked_content_provider(kHtmlType, [this, page, write](size_t offset, httplib::DataSink& sink) {
            // Stop ends the endless stream on the next call.
            if (FStopping)
                return false;
            if (offset == 0)
                return write(sink, page->Head);
            // `offset` counts bytes sent so far; another block of rows follows only while that
            // block and the tail still fit within 1 GiB, after which the tail ends the page.
            if (offset + std::size_t(page->Rows.size() + page->Tail.size()) <= kHugePageBytes)
                return write(sink, page->Rows);
            const bool written = write(sink, page->Tail);
            sink.done();
            return written;
        });
        return;
    }
    // The length is announced at once; the rows trickle after the start, and the connection is given
    // up after the longest stall. Were a client patient enough, the page would end where it said.
    const auto deadline = std::chrono::steady_clock::now() + kLongestStall;
    res.set_content_provider(
        kHugePageBytes, kHtmlType, [this, page, write, deadline](size_t offset, size_t left, httplib::DataSink& sink) {
            if (offset == 0)
                return write(sink, page->Head);
            if (!pause(kTrickleGap) || std::chrono::steady_clock::now() > deadline)
                return false;
            const std::size_t tail = std::size_t(page->Tail.size());
            // The last bytes sent are the end of the tail, so the page stops at exactly the
            // announced length: with a 20-byte tail and 20 bytes left, the whole tail goes.
            if (left <= tail)
                return sink.write(page->Tail.constData() + (tail - left), left);
            // Rows follow on from where the last piece stopped, so the text stays whole rows.
            const std::size_t rows = std::size_t(page->Rows.size());
            // The position in the repeating rows: with a 100-byte head, 1000-byte rows and offset
            // 2600, the piece starts 500 bytes into the rows.
            const std::size_t from = (offset - std::size_t(page->Head.size())) % rows;
            // A piece never runs past the end of one copy of the rows and always leaves room for
            // the tail; in the example above it is at most 500 bytes.
            return sink.write(page->Rows.constData() + from, std::min({kTrickleBytes, rows - from, left - tail}));
        });
}

// True when the whole duration passed, false as soon as Stop sets the flag; the predicate is
// tested first, so a call made after Stop returns false at once.
bool TEmulator::pause(std::chrono::milliseconds duration)
{
    std::unique_lock lock(FMutex);
    return !FStopSignal.wait_for(lock, duration, [this] { return FStopping.load(); });
}

void TEmulator::answerPromoLanding(const httplib::Request& req, httplib::Response& res)
{
    const TSiteInfo* site = FindSiteBySlug(QString::fromStdString(req.matches[1]));
    // Only sites that redirect have a landing page; any other slug gets a 404.
    if (site == nullptr || !site->Redirects) {
        setHtml(res, Pages::NotFound(), 404);
        return;
    }
    bool accepted = false;
    const QByteArray cookies = QByteArray::fromStdString(req.get_header_value("Cookie"));
    for (const QByteArray& item : cookies.split(';')) {
        const QByteArray pair = item.trimmed();
        if (pair.startsWith("promo_visit=")) {
            // 12 is the length of "promo_visit="; if several such cookies are sent, the last one
            // decides.
            std::lock_guard lock(FMutex);
            accepted = FPromoCookies.contains(pair.mid(12));
        }
    }
    setHtml(res, Pages::PromoLanding(*site, accepted));
}
