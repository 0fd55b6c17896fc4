// The browser host: the surfing windows' browser engine in a process of its own, started with the
// first surfing window and ending with the last, so that everything the engine takes goes back to
// the system when nobody surfs. It reads the program's messages on its standard input and answers on
// its standard output; the end of its input is the end of its work.

#include "BrowserHostSession.h"
#include "serfing/core/BrowserHostProtocol.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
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

// The protocol keeps the standard output for itself; whatever else the libraries print goes to the
// error output.
int TakeStandardOutput()
{
    const int protocol = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    return protocol;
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
    const int output = TakeStandardOutput();
    if (output < 0)
        return 1;
    DropHarmlessWarnings();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // The program's name, for what a screen reader calls the page's application and for the folders
    // the engine uses, the same as with the browser inside the program.
    QApplication::setApplicationName(QStringLiteral("Orbisto"));

    TBrowserHostSession session([output](const BrowserHostProtocol::TMessage& message) {
        if (!WriteAll(output, BrowserHostProtocol::Encode(message)))
            QCoreApplication::exit(0);
    });

    BrowserHostProtocol::TReader reader;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64 * 1024];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (count <= 0) {
            input.setEnabled(false);
            QCoreApplication::exit(0);
            return;
        }
        reader.Append(QByteArray(buffer, count));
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
