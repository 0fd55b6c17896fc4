#include "BrowserHost.h"

#include "BrowserModule.h"
#include "common/Logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

using namespace BrowserHostProtocol;
using namespace Qt::StringLiterals;

namespace {

QString gFileForTests;

// How long a host told to end may take before it is made to.
constexpr int kEndGraceMs = 10000;
constexpr int kStartWaitMs = 5000;
constexpr int kQuitGraceMs = 3000;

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
    return !ProgramFile().isEmpty();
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

TBrowserHost::TBrowserHost(QObject* parent) : QObject(parent)
{}

// The program ends: hosts still running are given a moment to end on their own, so the engine can
// wind down cleanly, before they are made to.
TBrowserHost::~TBrowserHost()
{
    const auto processes = findChildren<QProcess*>(Qt::FindDirectChildrenOnly);
    for (QProcess* process : processes)
        process->closeWriteChannel();
    for (QProcess* process : processes)
        if (!process->waitForFinished(kQuitGraceMs))
            process->kill();
}

quint32 TBrowserHost::Attach(IBrowserHostClient* client)
{
    if (!FProcess && !Start())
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
    if (FClients.empty())
        Retire();
}

void TBrowserHost::Send(const TMessage& message)
{
    if (FProcess && FProcess->state() == QProcess::Running)
        FProcess->write(Encode(message));
}

qint64 TBrowserHost::ProcessId() const
{
    return FProcess ? FProcess->processId() : 0;
}

bool TBrowserHost::Start()
{
    const QString program = ProgramFile();
    if (program.isEmpty())
        return false;
    auto* process = new QProcess(this);
    process->setProgram(program);
    // The host shows its windows where ours are.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QIODevice::ReadWrite);
    if (!process->waitForStarted(kStartWaitMs)) {
        qCWarning(lcSurfing).noquote() << "browser host not started:" << process->errorString() << '(' << program
                                       << ')';
        delete process;
        return false;
    }
    qCInfo(lcSurfing) << "browser host started, process" << process->processId();
    FReader = TReader();
    FProcess = process;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        if (process == FProcess)
            ReadMessages();
    });
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        qCInfo(lcSurfing) << "browser host ended, code" << code << (status == QProcess::CrashExit ? "(crashed)" : "");
        if (process == FProcess)
            Lost();
        process->deleteLater();
    });
    return true;
}

// Nobody surfs now: the end of its input tells the host to end; one that does not is ended.
void TBrowserHost::Retire()
{
    QProcess* process = FProcess;
    FProcess = nullptr;
    if (!process)
        return;
    process->closeWriteChannel();
    QTimer::singleShot(kEndGraceMs, process, [process] { process->kill(); });
}

void TBrowserHost::ReadMessages()
{
    FReader.Append(FProcess->readAllStandardOutput());
    while (const auto message = FReader.Next())
        Dispatch(*message);
    if (FReader.Broken() && FProcess) {
        qCWarning(lcSurfing) << "browser host's messages make no sense; ending it";
        FProcess->kill();
    }
}

void TBrowserHost::Dispatch(const TMessage& message)
{
    const auto it = FClients.find(message.Browser);
    if (it == FClients.end())
        return;
    IBrowserHostClient* client = it->second;
    switch (message.Kind) {
    case TKind::Window:
        if (const auto id = WindowIdOf(message))
            client->HostWindowReady(*id);
        break;
    case TKind::Shown:
        client->HostShowed(QString::fromUtf8(message.Data));
        break;
    default:
        break;
    }
}

void TBrowserHost::Lost()
{
    FProcess = nullptr;
    // Each browser learns it once; the next browser starts a new host.
    auto clients = std::move(FClients);
    FClients.clear();
    for (const auto& [number, client] : clients)
        client->HostLost();
}
