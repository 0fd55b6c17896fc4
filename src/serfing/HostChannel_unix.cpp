#include "HostChannel.h"
#include "platform/UniqueFd_unix.h"

#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace BrowserHostProtocol;

namespace {

// How much of a page goes to the pipe at a time.
constexpr qint64 kChunk = 256 * 1024;
// Descriptors at or above this are free of the numbers the host's ends take in the child.
constexpr int kAboveChildEnds = THostChannel::kHostOutput + 1;

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A pipe whose both ends are close-on-exec and numbered above the host's own ends.
bool MakePipe(TUniqueFd ends[2])
{
    int raw[2];
    if (::pipe2(raw, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        const TUniqueFd low(raw[i]);
        ends[i].Reset(::fcntl(low.Get(), F_DUPFD_CLOEXEC, kAboveChildEnds));
    }
    if (!ends[0].IsOpen() || !ends[1].IsOpen()) {
        ends[0].Reset();
        ends[1].Reset();
        return false;
    }
    return true;
}

void MakeNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A host that went away must not take the program with it when a page is written to it.
void IgnoreBrokenPipes()
{
    struct sigaction current = {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, nullptr);
    }
}

// In the child, between fork and exec: only what it may async-signal-safely do.
void ArrangeChildDescriptors(int input, int output)
{
    ::dup2(input, THostChannel::kHostInput);
    ::dup2(output, THostChannel::kHostOutput);
    // Everything else the program holds (its sockets, files, the pipes' other ends) ends at exec.
    if (::close_range(kAboveChildEnds, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        const long last = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
        for (int fd = kAboveChildEnds; fd < last; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

} // namespace

THostChannel::THostChannel(QObject* parent) : QObject(parent)
{}

THostChannel::~THostChannel()
{
    CloseDescriptors();
}

bool THostChannel::Start(const QString& program, const QStringList& arguments, QString* error)
{
    TUniqueFd toHost[2];
    TUniqueFd fromHost[2];
    if (!MakePipe(toHost) || !MakePipe(fromHost)) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    IgnoreBrokenPipes();
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(arguments);
    // The host shows its windows where ours are.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    const int childInput = toHost[0].Get();
    const int childOutput = fromHost[1].Get();
    process->setChildProcessModifier([childInput, childOutput] { ArrangeChildDescriptors(childInput, childOutput); });
    process->start();
    const bool started = process->waitForStarted(5000);
    // The child's ends are the child's now.
    toHost[0].Reset();
    fromHost[1].Reset();
    if (!started) {
        if (error)
            *error = process->errorString();
        delete process;
        return false;
    }
    FProcess = process;
    FWriteFd = toHost[1].Release();
    FReadFd = fromHost[0].Release();
    MakeNonBlocking(FWriteFd);
    MakeNonBlocking(FReadFd);
    FReadNotifier = new QSocketNotifier(FReadFd, QSocketNotifier::Read, this);
    connect(FReadNotifier, &QSocketNotifier::activated, this, &THostChannel::ReadInput);
    FWriteNotifier = new QSocketNotifier(FWriteFd, QSocketNotifier::Write, this);
    FWriteNotifier->setEnabled(false);
    connect(FWriteNotifier, &QSocketNotifier::activated, this, &THostChannel::WriteOutput);
    connect(process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        CloseDescriptors();
        Q_EMIT Finished(code, status == QProcess::CrashExit);
    });
    return true;
}

void THostChannel::Send(const TMessage& message)
{
    if (FWriteFd < 0 || FClosing)
        return;
    FPending.push_back({Encode(message), 0, nullptr, 0});
    WriteOutput();
}

void THostChannel::SendDocument(quint32 browser, quint32 serial, std::shared_ptr<const IDocumentSource> source)
{
    if (FWriteFd < 0 || FClosing || !source)
        return;
    FPending.push_back({DocumentHeader(browser, serial, source->Site(), source->Size()), 0, std::move(source), 0});
    WriteOutput();
}

void THostChannel::CloseOutput()
{
    FClosing = true;
    FPending.clear();
    if (FWriteNotifier)
        FWriteNotifier->setEnabled(false);
    delete FWriteNotifier;
    FWriteNotifier = nullptr;
    CloseFd(FWriteFd);
}

void THostChannel::Kill()
{
    if (FProcess)
        FProcess->kill();
}

qint64 THostChannel::ProcessId() const
{
    return FProcess ? FProcess->processId() : 0;
}

void THostChannel::ReadInput()
{
    // Frames from the host are small: a read never takes in more than a few of them at once, and a
    // stream that announces a larger one is broken before anything of it is kept.
    char buffer[16 * 1024];
    const ssize_t count = ::read(FReadFd, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (count <= 0) {
        // The host closed its end; its end as a process follows.
        if (FReadNotifier)
            FReadNotifier->setEnabled(false);
        return;
    }
    FReader.Append(buffer, count);
    while (const auto message = FReader.Next()) {
        const QPointer<THostChannel> alive(this);
        Q_EMIT MessageReceived(*message);
        if (!alive || FReadFd < 0)
            return;
    }
    if (FReader.Broken()) {
        FReadNotifier->setEnabled(false);
        Kill();
        Q_EMIT Broken();
    }
}

void THostChannel::WriteOutput()
{
    while (!FPending.empty()) {
        if (!WriteFront()) {
            // The pipe is full: on when it takes more.
            FWriteNotifier->setEnabled(true);
            return;
        }
    }
    if (FWriteNotifier)
        FWriteNotifier->setEnabled(false);
}

// Writes what the pipe takes of the first pending item; true once it is all written (or the host is gone).
bool THostChannel::WriteFront()
{
    TPending& front = FPending.front();
    while (front.Sent < front.Bytes.size() || (front.Source && front.Offset < front.Source->Size())) {
        if (front.Sent == front.Bytes.size()) {
            front.Sent = 0;
            const qint64 count = std::min(kChunk, front.Source->Size() - front.Offset);
            front.Bytes.resize(qsizetype(count));
            const qint64 read = front.Source->Read(front.Offset, front.Bytes.data(), count);
            if (read <= 0) {
                // A source shorter than it said: the frame cannot be completed, so the stream is over.
                CloseOutput();
                Kill();
                return true;
            }
            front.Bytes.truncate(qsizetype(read));
            front.Offset += read;
        }
        const ssize_t written =
            ::write(FWriteFd, front.Bytes.constData() + front.Sent, size_t(front.Bytes.size() - front.Sent));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN)
            return false;
        if (written < 0) {
            // The host is gone; its end is reported as the process finishes.
            FPending.clear();
            return true;
        }
        front.Sent += qsizetype(written);
    }
    FPending.pop_front();
    return true;
}

void THostChannel::CloseDescriptors()
{
    delete FReadNotifier;
    FReadNotifier = nullptr;
    delete FWriteNotifier;
    FWriteNotifier = nullptr;
    CloseFd(FReadFd);
    CloseFd(FWriteFd);
    FPending.clear();
}
