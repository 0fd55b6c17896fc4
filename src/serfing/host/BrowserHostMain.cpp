// The browser host: the surfing windows' browser engine in a process of its own, started with the
// first surfing window and ending with the last, so that everything the engine takes goes back to
// the system when nobody surfs. It reads the program's messages on descriptor 3 and answers on
// descriptor 4, two pipes the program made for it; the end of its input is the end of its work.

#include "BrowserHostSession.h"
#include "platform/ReturnFreeMemory.h"
#include "serfing/SerfingBrowser.h"
#include "serfing/SerfingBrowserApi.h"
#include "serfing/core/BrowserHostProtocol.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Writes all of `bytes`; false when the program is gone.
bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

constexpr int kInput = 3;
constexpr int kOutput = 4;

// The program's pipes, kept from whatever the engine or a link opened from a page starts.
bool TakeChannel()
{
    for (const int fd : {kInput, kOutput})
        if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
            return false;
    ::fcntl(kInput, F_SETFL, ::fcntl(kInput, F_GETFL) | O_NONBLOCK);
    // What the libraries print goes with the error output, to the program's log.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return true;
}

// The program maps our window before we show it, as it takes it in; Qt reports that as its own
// error although it does no harm.
void DropHarmlessWarnings()
{
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QLatin1String("setNetWmStateOnUnmappedWindow() called on mapped window")))
            return;
        if (previous)
            previous(type, context, text);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    });
}

} // namespace

int main(int argc, char* argv[])
{
    if (!TakeChannel()) {
        std::fputs("orbisto-browser-host: started by the program only, with its channel as descriptors 3 and 4\n",
                   stderr);
        return 1;
    }
    const int output = kOutput;
    KeepLargeBlocksApart();
    DropHarmlessWarnings();
    QuietBrowserEngineStart();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The program's name, for what a screen reader calls the page's application and for the folders
    // the engine uses, the same as with the browser inside the program.
    QApplication::setApplicationName(QStringLiteral("Orbisto"));
    TSerfingBrowser::SetProgramAddresses(BrowserHostProtocol::ProgramAddressesOf(QCoreApplication::arguments()));

    TBrowserHostSession session([output](const BrowserHostProtocol::TMessage& message) {
        if (!WriteAll(output, BrowserHostProtocol::Encode(message)))
            QCoreApplication::exit(0);
    });

    BrowserHostProtocol::TReader reader(BrowserHostProtocol::TDirection::ToHost);
    QSocketNotifier input(kInput, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64 * 1024];
        const ssize_t count = ::read(kInput, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        reader.Append(buffer, count);
        while (const auto message = reader.Next())
            session.Handle(*message);
        if (reader.Broken()) {
            std::fputs("orbisto-browser-host: the program's messages make no sense; ending\n", stderr);
            input.setEnabled(false);
            QCoreApplication::exit(2);
        }
    });
    return QApplication::exec();
}
