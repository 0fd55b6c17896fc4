#include "BrowserHost.h"

#include "BrowserModule.h"
#include "HostChannel.h"
#include "common/Logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <utility>

using namespace BrowserHostProtocol;
using namespace Qt::StringLiterals;

namespace {

QString gFileForTests;

// How long a host told to end may take before it is made to.
constexpr int kEndGraceMs = 10000;
constexpr int kQuitGraceMs = 3000;
// How long a host nobody uses waits for the next surfing window. A window closed and opened again
// within it shows its page without starting the engine anew; a host left without windows for longer
// ends, and with it all the engine took (the program's figure 30 s after surfing is its idle one).
int gWarmMs = 20000;

} // namespace

TBrowserHost& TBrowserHost::Instance()
{
    // Owned by the application, so the process is ended before the program's statics go.
    static QPointer<TBrowserHost> instance;
    if (!instance)
        instance = new TBrowserHost(QCoreApplication::instance());
    return *instance;
}

bool TBrowserHost::Wanted()
{
    if (qEnvironmentVariable("ORBISTO_BROWSER") == "module"_L1)
        return false;
    // Only X11 lets a window of the program hold one of another process.
    if (QGuiApplication::platformName() != "xcb"_L1)
        return false;
    if (!ProgramFile().isEmpty())
        return true;
    // Where the host belongs it should be there: its absence is said once, not left to be noticed.
    static bool told = false;
    if (!std::exchange(told, true) && !Candidates().isEmpty())
        qCWarning(lcSurfing).noquote() << "browser host not found (looked for" << Candidates().join(u", "_s)
                                       << "); the browser runs inside the program";
    return false;
}

QStringList TBrowserHost::Candidates()
{
    if (!gFileForTests.isEmpty())
        return {gFileForTests};
    const QString name = QStringLiteral(ORBISTO_BROWSER_HOST_NAME);
    if (name.isEmpty())
        return {};
    return BrowserModule::PlacesOf(name);
}

QString TBrowserHost::ProgramFile()
{
    for (const QString& file : Candidates())
        if (QFile::exists(file))
            return file;
    return {};
}

void TBrowserHost::SetFileForTests(const QString& path)
{
    gFileForTests = path;
}

void TBrowserHost::SetWarmTimeForTests(int milliseconds)
{
    gWarmMs = milliseconds;
}

TBrowserHost::TBrowserHost(QObject* parent) : QObject(parent), FWarmTimer(new QTimer(this))
{
    FWarmTimer->setSingleShot(true);
    connect(FWarmTimer, &QTimer::timeout, this, [this] {
        if (FClients.empty())
            Retire();
    });
}

// The program ends: hosts still running are given a moment to end on their own, so the engine can
// wind down cleanly, before they are made to.
TBrowserHost::~TBrowserHost()
{
    const auto channels = findChildren<THostChannel*>(Qt::FindDirectChildrenOnly);
    for (THostChannel* channel : channels) {
        channel->disconnect(this);
        channel->CloseOutput();
    }
    for (THostChannel* channel : channels) {
        auto* process = channel->findChild<QProcess*>();
        if (process && !process->waitForFinished(kQuitGraceMs))
            process->kill();
    }
}

quint32 TBrowserHost::Attach(IBrowserHostClient* client)
{
    FWarmTimer->stop();
    if (!FChannel && !Start())
        return 0;
    const quint32 number = ++FLastNumber;
    FClients.emplace(number, client);
    return number;
}

void TBrowserHost::Detach(quint32 browser)
{
    if (FClients.erase(browser) == 0)
        return;
    Send({TKind::Close, browser, {}});
    RetireWhenUnused();
}

void TBrowserHost::RetireWhenUnused()
{
    if (!FClients.empty())
        return;
    if (gWarmMs > 0)
        FWarmTimer->start(gWarmMs);
    else
        Retire();
}

void TBrowserHost::Send(const TMessage& message)
{
    if (FChannel)
        FChannel->Send(message);
}

void TBrowserHost::SendDocument(quint32 browser, quint32 serial, std::shared_ptr<const IDocumentSource> source)
{
    if (FChannel)
        FChannel->SendDocument(browser, serial, std::move(source));
}

qint64 TBrowserHost::ProcessId() const
{
    return FChannel ? FChannel->ProcessId() : 0;
}

bool TBrowserHost::Start()
{
    const QString program = ProgramFile();
    if (program.isEmpty())
        return false;
    auto* channel = new THostChannel(this);
    QString error;
    if (!channel->Start(program, BrowserHostProtocol::ProgramAddressArguments(BrowserModule::ProgramAddresses()),
                        &error)) {
        qCWarning(lcSurfing).noquote() << "browser host not started:" << error << '(' << program << ')';
        delete channel;
        return false;
    }
    qCDebug(lcSurfing) << "browser host started, process" << channel->ProcessId();
    FChannel = channel;
    connect(channel, &THostChannel::MessageReceived, this, [this, channel](const TMessage& message) {
        if (channel == FChannel)
            Dispatch(message);
    });
    connect(channel, &THostChannel::Broken, this, [this, channel] {
        if (channel == FChannel)
            Distrust("messages that make no sense");
    });
    connect(channel, &THostChannel::Finished, this, [this, channel](int code, bool crashed) {
        qCDebug(lcSurfing) << "browser host ended, code" << code << (crashed ? "(crashed)" : "");
        if (channel == FChannel)
            Lost();
        channel->deleteLater();
    });
    return true;
}

// Nobody surfs now: the end of its input tells the host to end; one that does not is ended.
void TBrowserHost::Retire()
{
    FWarmTimer->stop();
    THostChannel* channel = FChannel;
    FChannel = nullptr;
    if (!channel)
        return;
    channel->CloseOutput();
    QTimer::singleShot(kEndGraceMs, channel, [channel] { channel->Kill(); });
}

void TBrowserHost::Dispatch(const TMessage& message)
{
    const auto it = FClients.find(message.Browser);
    if (it == FClients.end()) {
        // A browser closed a moment ago may still be reported on; one never made cannot be.
        if (message.Browser == 0 || message.Browser > FLastNumber)
            Distrust("a browser it was never given");
        return;
    }
    IBrowserHostClient* client = it->second;
    switch (message.Kind) {
    case TKind::Window:
        if (const auto id = WindowIdOf(message); id && *id != 0 && WindowSizeOf(message))
            client->HostWindowReady(*id, *WindowSizeOf(message));
        else
            Distrust("a window that is none");
        break;
    case TKind::Shown:
        if (const auto serial = SerialOf(message); !serial || !client->HostShowed(*serial))
            Distrust("a document it was never given");
        break;
    case TKind::Covered:
        if (const auto covered = VisibleOf(message))
            client->HostCovered(*covered);
        else
            Distrust("a cover that is none");
        break;
    case TKind::Failed:
        if (const auto serial = SerialOf(message); !serial || !client->HostFailed(*serial, *FailureOf(message)))
            Distrust("a failure of a document it was never given");
        break;
    case TKind::Lost:
        // That browser's page died in the host: the browser goes, the host and the others stay.
        FClients.erase(it);
        Send({TKind::Close, message.Browser, {}});
        client->HostLost();
        if (FClients.empty())
            Retire();
        break;
    default:
        Distrust("a message only the program sends");
        break;
    }
}

void TBrowserHost::Distrust(const char* why)
{
    qCWarning(lcSurfing) << "browser host sent" << why << "; ending it";
    if (FChannel) {
        FChannel->Kill();
        Lost();
    }
}

void TBrowserHost::Lost()
{
    FWarmTimer->stop();
    if (THostChannel* channel = FChannel) {
        FChannel = nullptr;
        // Killed already, or ending: either way nothing more is read from or sent to it.
        channel->CloseOutput();
        channel->Kill();
    }
    // Each browser learns it once; the next browser starts a new host.
    auto clients = std::move(FClients);
    FClients.clear();
    for (const auto& [number, client] : clients)
        client->HostLost();
}
