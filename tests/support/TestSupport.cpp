/*
 * Test helpers built around a service emulator that runs as a child process. TEmulatorProcess
 * starts the emulator from the path in ORBISTO_EMULATOR, reads the service and sites addresses it
 * prints on stdout, and then drives it with HttpGet requests to its control endpoints. HttpGet is
 * a small blocking HTTP/1.0 client over QTcpSocket that reads until the server closes.
 * ErrorBoxRecorder swaps the error box handler for one that collects texts, and PeakResidentKiB
 * reads the peak resident memory from /proc.
 */
#include "TestSupport.h"

#include "common/ErrorBox.h"
#include "platform/BuildConfig.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QUrl>

ErrorBoxRecorder::ErrorBoxRecorder()
{
    // The handler captures this, so it must be replaced before the recorder is destroyed, which
    // the destructor does.
    SetErrorBoxHandler([this](const QString& text) { Messages.append(text); });
}

ErrorBoxRecorder::~ErrorBoxRecorder()
{
    SetErrorBoxHandler({});
}

QString EmulatorPath()
{
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("ORBISTO_EMULATOR"));
}

QByteArray THttpReply::Header(const QByteArray& name) const
{
    const QList<QByteArray> lines = Head.split('\n');
    // Index 0 is the status line, so header lines start at 1; trimmed() also removes each line's
    // trailing carriage return.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // colon > 0 rejects lines without a colon or with an empty name; for example,
        // "content-length: 12" asked for as "Content-Length" gives "12".
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

THttpReply HttpGet(const QString& url, int timeoutMs)
{
    THttpReply reply;
    const QUrl address(url);
    QTcpSocket socket;
    // One deadline covers both connecting and reading, so each wait below gets only what is left
    // of timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    // port(80) supplies port 80 when the URL names none.
    socket.connectToHost(address.host(), static_cast<quint16>(address.port(80)));
    if (!socket.waitForConnected(int(deadline.remainingTime()))) {
        reply.Error = socket.errorString();
        return reply;
    }
    const QByteArray target = address.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    // An HTTP/1.0 request has the server close the connection after its reply, and the loop below
    // relies on that close to know the reply has ended.
    socket.write("GET " + (target.isEmpty() ? QByteArray("/") : target) +
                 " HTTP/1.0\r\nHost: " + address.authority().toLatin1() + "\r\n\r\n");
    QByteArray received;
    bool closed = false;
    while (!deadline.hasExpired()) {
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            closed = true;
            break;
        }
        // Waits at most 100 ms at a time, so the loop rechecks the socket state and the deadline
        // often.
        if (socket.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100))))
            received += socket.readAll();
        else if (socket.state() != QAbstractSocket::ConnectedState ||
                 socket.error() == QAbstractSocket::RemoteHostClosedError)
            closed = true;
        if (closed)
            break;
    }
    // Collects any bytes that arrived together with the close.
    received += socket.readAll();

    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    // Without a blank line, everything received counts as head and the body stays empty.
    reply.Head = headEnd < 0 ? received : received.left(headEnd);
    reply.Body = headEnd < 0 ? QByteArray() : received.mid(headEnd + 4);
    if (reply.Head.startsWith("HTTP/")) {
        // A status line such as "HTTP/1.0 200 OK" splits into three parts, and the second gives
        // 200.
        const QList<QByteArray> parts = reply.Head.left(reply.Head.indexOf('\r')).split(' ');
        reply.Status = parts.size() > 1 ? parts.at(1).toInt() : 0;
    }
    const QByteArray length = reply.Header("Content-Length");
    // Without a Content-Length, the close alone marks the end of the body.
    const bool wholeBody = length.isEmpty() || reply.Body.size() >= length.toLongLong();
    // A reply completes only when the connection closed, a head ended, a status was read and the
    // body is whole.
    reply.Completed = closed && headEnd >= 0 && reply.Status != 0 && wholeBody;
    if (!reply.Completed)
        reply.Error = !closed ? QStringLiteral("timed out") : QStringLiteral("connection closed before a whole reply");
    return reply;
}

TEmulatorProcess::TEmulatorProcess(const QStringList& extraArguments) : FProcess(std::make_unique<QProcess>())
{
    const QString program = EmulatorPath();
    if (program.isEmpty()) {
        FError = QStringLiteral("ORBISTO_EMULATOR is not set");
        return;
    }
    // Forwarding the emulator's stderr to the test's own keeps stdout free for the address lines
    // read below.
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Port 0 lets the emulator pick free ports, which it then announces.
    FProcess->start(program,
                    QStringList{QStringLiteral("--service"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--sites"),
                                QStringLiteral("127.0.0.2:0"), QStringLiteral("--exit-with-parent")} +
                        extraArguments);
    if (!FProcess->waitForStarted(10000)) {
        FError = FProcess->errorString();
        return;
    }
    // The emulator prints "service <url>" and "sites <url>" once both listeners are bound.
    QDeadlineTimer deadline(20000);
    while ((FServiceBase.isEmpty() || FSitesBase.isEmpty()) && !deadline.hasExpired()) {
        // When no whole line is buffered, wait for more output; a process that has ended stops the
        // loop, otherwise it retries until the 20 s deadline.
        if (!FProcess->canReadLine() && !FProcess->waitForReadyRead(int(deadline.remainingTime()))) {
            if (FProcess->state() == QProcess::NotRunning)
                break;
            continue;
        }
        while (FProcess->canReadLine()) {
            const QString line = QString::fromLatin1(FProcess->readLine()).trimmed();
            // "service " is 8 characters and "sites " is 6, so mid() keeps just the URL.
            if (line.startsWith(QLatin1String("service ")))
                FServiceBase = line.mid(8);
            else if (line.startsWith(QLatin1String("sites ")))
                FSitesBase = line.mid(6);
        }
    }
    if (FServiceBase.isEmpty() || FSitesBase.isEmpty()) {
        FError = FProcess->state() == QProcess::NotRunning
                     ? QStringLiteral("the emulator ended with code %1").arg(FProcess->exitCode())
                     : QStringLiteral("the emulator did not announce its addresses");
        // Both addresses are cleared on failure, so IsRunning and the control calls treat a
        // half-announced emulator as not started.
        FServiceBase.clear();
        FSitesBase.clear();
    }
}

TEmulatorProcess::~TEmulatorProcess()
{
    // This also covers an emulator that was never started, because FProcess is always created.
    if (FProcess->state() == QProcess::NotRunning)
        return;
    // terminate() asks the process to end; kill() follows only if it is still running after 5 s.
    FProcess->terminate();
    if (!FProcess->waitForFinished(5000)) {
        FProcess->kill();
        FProcess->waitForFinished(5000);
    }
}

bool TEmulatorProcess::IsRunning() const
{
    // Needs both an announced address and a live process, so an emulator that exits later stops
    // counting as running.
    return !FServiceBase.isEmpty() && FProcess->state() == QProcess::Running;
}

QString TEmulatorProcess::StartError() const
{
    return FError;
}
QString TEmulatorProcess::ServiceBaseUrl() const
{
    return FServiceBase;
}
QString TEmulatorProcess::SitesBaseUrl() const
{
    return FSitesBase;
}

void TEmulatorProcess::UseInBuildConfig() const
{
    using namespace BuildConfig;
    QString bare = FServiceBase;
    bare.chop(1); // the counter addresses carry no trailing slash
    SetBuildValueForTest(Key::LoginBaseUrl, FServiceBase);
    SetBuildValueForTest(Key::ServiceBaseUrl, FServiceBase);
    SetBuildValueForTest(Key::CounterStatsUrl, bare);
    SetBuildValueForTest(Key::CounterImageUrl, bare);
    SetBuildValueForTest(Key::ChatUrl, FServiceBase + QLatin1String("chat/"));
    SetBuildValueForTest(Key::ForumBaseUrl, FServiceBase + QLatin1String("forum/"));
}

bool TEmulatorProcess::SetFault(const QString& mode, int times, const QString& cf) const
{
    // For example, mode "drop" with times 2 gives "fault=drop&times=2"; times of 0 or less adds no
    // limit, and an empty cf adds nothing.
    QString query = QLatin1String("fault=") + mode;
    if (times > 0)
        query += QLatin1String("&times=") + QString::number(times);
    if (!cf.isEmpty())
        query += QLatin1String("&cf=") + cf;
    return Control(query);
}

bool TEmulatorProcess::Control(const QString& query) const
{
    // With no announced address, no request is tried.
    if (FServiceBase.isEmpty())
        return false;
    const THttpReply reply = HttpGet(FServiceBase + QLatin1String("control?") + query);
    return reply.Completed && reply.Status == 200;
}

QString TEmulatorProcess::SerfingAnswer(const QString& login) const
{
    if (FServiceBase.isEmpty())
        return {};
    const THttpReply reply = HttpGet(FServiceBase + QLatin1String("control/answer?login=") +
                                     QString::fromLatin1(QUrl::toPercentEncoding(login)));
    return reply.Completed && reply.Status == 200 ? QString::fromUtf8(reply.Body).trimmed() : QString();
}

QStringList TEmulatorProcess::RequestLog() const
{
    if (FServiceBase.isEmpty())
        return {};
    const THttpReply reply = HttpGet(FServiceBase + QLatin1String("control/log"));
    // The lines are taken from whatever body arrived, with empty lines dropped.
    QStringList lines = QString::fromLatin1(reply.Body).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines;
}

QJsonArray TEmulatorProcess::RequestLogDetails() const
{
    if (FServiceBase.isEmpty())
        return {};
    const THttpReply reply = HttpGet(FServiceBase + QLatin1String("control/log?format=json"));
    // A body that is not a JSON array yields an empty array.
    return QJsonDocument::fromJson(reply.Body).array();
}

void TEmulatorProcess::ClearRequestLog() const
{
    // The reply is not examined.
    if (!FServiceBase.isEmpty())
        HttpGet(FServiceBase + QLatin1String("control/log?clear=1"));
}

qint64 PeakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The line reads like "VmHWM:   12345 kB": after the 6-character label and trimming, the first
    // space-separated field is the count in KiB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}
