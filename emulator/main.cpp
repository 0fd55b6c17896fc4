// orbisto-emulator: a local stand-in for the service and for the sites it advertises.
#include "Emulator.h"
#include "HistorySeeder.h"
#include "history/HistoryJournal.h"

#include <QCommandLineParser>
#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <unistd.h>

namespace {

bool parseAddress(const QString& text, QString* host, int* port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    const int value = text.mid(colon + 1).toInt(&ok);
    if (!ok || value < 0 || value > 65535)
        return false;
    *host = text.left(colon);
    if (host->startsWith(QLatin1Char('[')) && host->endsWith(QLatin1Char(']')))
        *host = host->mid(1, host->size() - 2);
    *port = value;
    return true;
}

bool parseCount(const QCommandLineParser& parser, const QString& name, int limit, int* value)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int n = parser.value(name).toInt(&ok);
    if (!ok || n < 0 || n > limit)
        return false;
    *value = n;
    return true;
}

// Qt's platform start-up complains about the runtime folder when there is no session; that says
// nothing about the emulator, so it is left out of its output.
void filterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "orbisto-emulator: %s\n", text.toLocal8Bit().constData());
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[])
{
    // Pictures are drawn off screen; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(filterMessages);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orbisto-emulator"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local stand-in for the service (agent.php and its pages) and for the sites it advertises.\n"
        "Sign in with login \"demo\" and password \"demo\" (or \"Алёна\" / \"ёлка\").\n"
        "Runtime control on the service listener: GET /control?fault=MODE[&times=N][&cf=KIND], "
        "/control?story=on|off, /control?unreachable=on|off, /control?visit-time=N, /control?image-delay=N, "
        "/control?referals=N, /control?stat-rows=N, /control?outage=refused|silent|none&seconds=T, "
        "/control?trickle=BYTES_PER_SECOND[&times=N], "
        "/control?hostile-site=huge|huge-announced|trickle|redirect-loop|dialogs|unload|loop-early|loop-late|memory|loopback|probe|none"
        "[&times=N][&cf=KIND] (the next sites handed out: a 1 GiB page, chunked or announced, a page "
        "sent at 256 bytes a second, endless redirects, or a page attacking the browser); "
        "GET /control/log[?format=json][&clear=1] lists the requests received; "
        "GET /control/answer?login=demo tells the number of the pending serfing picture."));
    parser.addHelpOption();
    const QCommandLineOption service(QStringLiteral("service"),
                                     QStringLiteral("Address of agent.php and the service pages (port 0: any free)."),
                                     QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.1:8080"));
    const QCommandLineOption sites(QStringLiteral("sites"),
                                   QStringLiteral("Address of the advertised sites (port 0: any free)."),
                                   QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.2:8081"));
    const QCommandLineOption referals(QStringLiteral("referals"),
                                      QStringLiteral("Referral list size of the demo account (up to 1000000)."),
                                      QStringLiteral("N"), QStringLiteral("23"));
    const QCommandLineOption statRows(
        QStringLiteral("stat-rows"),
        QStringLiteral("Rows in every exchange history reply, spread over the range asked (0: a few per day)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption visitTime(QStringLiteral("visit-time"),
                                       QStringLiteral("Seconds each advertised site must stay in view."),
                                       QStringLiteral("SECONDS"), QStringLiteral("10"));
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("How agent.php misbehaves: %1.").arg(TEmulator::FaultModes().join(QStringLiteral(", "))),
        QStringLiteral("MODE"), QStringLiteral("none"));
    const QCommandLineOption noStory(QStringLiteral("static"),
                                     QStringLiteral("Keep the account counts still between updates."));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the random choices (0: clock)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Print every request on stderr."));
    const QCommandLineOption withParent(QStringLiteral("exit-with-parent"),
                                        QStringLiteral("End when the process that started this one ends."));
    const QCommandLineOption historyDays(
        QStringLiteral("history-days"),
        QStringLiteral("Seed N days of history of the demo account into the program's history folder (see "
                       "--history-folder) before serving, so the statistics window shows a full picture."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption historyFolder(
        QStringLiteral("history-folder"),
        QStringLiteral("The program's history folder to seed (default: the one of the user running this, "
                       "under XDG_DATA_HOME)."),
        QStringLiteral("DIR"), THistoryJournal::DefaultFolder());
    parser.addOptions({service, sites, referals, statRows, visitTime, fault, noStory, seed, verbose, withParent,
                       historyDays, historyFolder});
    parser.process(app);

    TEmulator::TSettings settings;
    if (!parseAddress(parser.value(service), &settings.ServiceHost, &settings.ServicePort))
        fail(QStringLiteral("--service wants ADDR:PORT"));
    if (!parseAddress(parser.value(sites), &settings.SitesHost, &settings.SitesPort))
        fail(QStringLiteral("--sites wants ADDR:PORT"));
    if (!parseCount(parser, referals.names().first(), 1000000, &settings.Service.Referals))
        fail(QStringLiteral("--referals wants 0..1000000"));
    if (!parseCount(parser, statRows.names().first(), 1000000, &settings.Service.StatRows))
        fail(QStringLiteral("--stat-rows wants 0..1000000"));
    if (!parseCount(parser, visitTime.names().first(), 86400, &settings.Service.VisitTime))
        fail(QStringLiteral("--visit-time wants 0..86400 seconds"));
    settings.Service.Story = !parser.isSet(noStory);
    settings.Service.Seed = parser.value(seed).toUInt();
    settings.Fault = parser.value(fault);
    if (!TEmulator::FaultModes().contains(settings.Fault))
        fail(QStringLiteral("--fault wants one of: ") + TEmulator::FaultModes().join(QStringLiteral(", ")));
    settings.Verbose = parser.isSet(verbose);
    int seedDays = 0;
    if (!parseCount(parser, historyDays.names().first(), 3660, &seedDays))
        fail(QStringLiteral("--history-days wants 0..3660"));
    if (seedDays > 0) {
        QString error;
        if (!SeedHistory(parser.value(historyFolder), QStringLiteral("demo"), seedDays, settings.Service.Seed, &error))
            fail(QStringLiteral("history not seeded: ") + error);
    }

    // Termination is awaited with sigwait below; every thread started from here on inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
#ifdef __linux__
    if (parser.isSet(withParent)) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1)
            return 0; // the parent is already gone
    }
#endif

    TEmulator emulator(settings);
    QString error;
    if (!emulator.Start(&error))
        fail(error);
    std::printf("service %s\nsites %s\n", emulator.ServiceBaseUrl().toLatin1().constData(),
                emulator.SitesBaseUrl().toLatin1().constData());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    emulator.Stop();
    return 0;
}
