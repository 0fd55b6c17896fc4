// Idle resident memory of the signed-in main window, against a minimal Qt Widgets program that shows
// one window and a tray icon. Both run as child processes of this one in the same run, under the
// same platform plugin, and are measured after the same idle time.
//
// The main window is signed in for real against the service emulator (sign-in reply, banner request and
// picture download), so it holds what a user's window holds.
//
//   bench_mainwindow_memory                         the benchmark (ratio as a counter)
//   bench_mainwindow_memory --main URL [--balloon]  the main window signed in at the service URL (or
//                                                   with a made-up account when URL is "-"), until
//                                                   killed; --balloon announces a new paid mail and sites
//   bench_mainwindow_memory --reference             the reference program alone, until killed

#include "PairedBench.h"
#include "TestSupport.h"
#include "common/DateTime.h"
#include "mainwindow/uMain.h"
#include "net/THttpCli.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uRequests.h"
#include "protocol/uTypes.h"
#include "settings/uSetup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

// What a sign-in reply leaves in the records.
void FillSignedInAccount()
{
    Account.info.Login = QStringLiteral("demo_user");
    Account.info.balance = 4.85855;
    Account.info.cr = 125;
    Account.info.rate = 17.5;
    Account.info.count_ref = 12;
    Account.paidmail_count = 3;
    Account.mail_count = 1;
    Account.serfing_count = 7;
    Account.autoserfing_count = 4;
    Account.cr_buy = {2, 10000};
    Account.cr_sale = {3, 0.5};
    Account.News.Id = 41;
    Account.News.Date = DateTimeFromQt(QDateTime(QDate(2008, 12, 31), QTime(0, 0)));
    Account.News.Name = QStringLiteral("Новые тарифы на рассылки и бонусы для активных рефералов");
    Account.News.URL = QStringLiteral("http://127.0.0.1:8080/news/41");
    Account.banner.img = QStringLiteral("http://127.0.0.1:9/banner.gif");
    Account.banner.URL = QStringLiteral("http://127.0.0.1:8080/");
    Account.banner.alt = QStringLiteral("Реклама");
}

// The sign-in exchange of the login dialog, without the dialog.
bool SignIn(const QString& serviceBase)
{
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::LoginBaseUrl, serviceBase);
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::ServiceBaseUrl, serviceBase);
    Account.Pass = MD5Hex("demo");
    THttpCli client(TRequestKind::SignIn);
    client.SetURL(LoginRequestUrl(QStringLiteral("demo")));
    QEventLoop loop;
    int result = -1;
    QObject::connect(&client, &THttpCli::RequestDone, &loop, [&](int errCode) {
        result = errCode;
        loop.quit();
    });
    if (!client.GetASync())
        return false;
    loop.exec();
    return result == 0 && LoadInterface(client.Body(), rkLogin);
}

int RunMain(int argc, char* argv[])
{
    QTemporaryDir dir;
    auto setup = std::make_unique<TSetup>(dir.filePath(QStringLiteral("config.ini")));
    Setup = setup.get();
    int rc = 0;
    {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        const QString service = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("-");
        if (service == u"-")
            FillSignedInAccount();
        else if (!SignIn(service))
            return 1;
        TfrmMain window;
        frmMain = &window;
        window.show();
        if (argc > 3 && std::strcmp(argv[3], "--balloon") == 0)
            QTimer::singleShot(1500, &window, [] { SendToMainForm(WM_INFO, nfNewPaidMail | nfNewSerfing, rkUpdate); });
        rc = QApplication::exec();
        frmMain = nullptr;
    }
    setup.reset();
    Setup = nullptr;
    return rc;
}

int RunReference(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(604, 412);
    window.setWindowTitle(QStringLiteral("reference"));
    QSystemTrayIcon tray(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
    tray.show();
    window.show();
    return QApplication::exec();
}

struct TSample
{
    long RssKb = 0;
    long VoluntarySwitches = 0;
};

TSample ReadStatus(qint64 pid)
{
    TSample sample;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return sample;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts[0] == "VmRSS:")
            sample.RssKb = parts[1].toLong();
        else if (parts[0] == "voluntary_ctxt_switches:")
            sample.VoluntarySwitches = parts[1].toLong();
    }
    return sample;
}

bool MapsMention(qint64 pid, const QByteArray& needle)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(needle);
}

constexpr int kSettleSeconds = 4; // start-up, first paint, first (failing) banner download
constexpr int kIdleSeconds = 5;   // then idle; voluntary context switches counted over this span

void BM_IdleResidentMemory(benchmark::State& state)
{
    const QString self = QCoreApplication::applicationFilePath();
    TEmulatorProcess emulator;
    if (!emulator.IsRunning()) {
        state.SkipWithError("the service emulator did not start");
        return;
    }
    for (auto _ : state) {
        QProcess mainWindow, reference;
        mainWindow.start(self, {QStringLiteral("--main"), emulator.ServiceBaseUrl()});
        reference.start(self, {QStringLiteral("--reference")});
        if (!mainWindow.waitForStarted() || !reference.waitForStarted()) {
            state.SkipWithError("a child did not start");
            return;
        }
        QThread::sleep(kSettleSeconds);
        const TSample mainBefore = ReadStatus(mainWindow.processId());
        const TSample refBefore = ReadStatus(reference.processId());
        QThread::sleep(kIdleSeconds);
        const TSample mainAfter = ReadStatus(mainWindow.processId());
        const TSample refAfter = ReadStatus(reference.processId());
        const bool webEngineMapped = MapsMention(mainWindow.processId(), "WebEngine");

        state.counters["main_rss_kb"] = double(mainAfter.RssKb);
        state.counters["reference_rss_kb"] = double(refAfter.RssKb);
        state.counters["rss_ratio"] = refAfter.RssKb > 0 ? double(mainAfter.RssKb) / double(refAfter.RssKb) : 0.0;
        state.counters["main_wakeups_per_s"] =
            double(mainAfter.VoluntarySwitches - mainBefore.VoluntarySwitches) / kIdleSeconds;
        state.counters["reference_wakeups_per_s"] =
            double(refAfter.VoluntarySwitches - refBefore.VoluntarySwitches) / kIdleSeconds;
        state.counters["main_maps_webengine"] = webEngineMapped ? 1 : 0;
        state.counters["main_signed_in"] = mainWindow.state() == QProcess::Running ? 1 : 0;

        mainWindow.kill();
        reference.kill();
        mainWindow.waitForFinished();
        reference.waitForFinished();
    }
}
// One sample per repetition: a resident size after a fixed idle time gains nothing from more of them
// in a row; the repetitions give the median and the spread.
BENCHMARK(BM_IdleResidentMemory)->Iterations(1)->Unit(benchmark::kSecond)->Apply([](benchmark::internal::Benchmark* b) {
    BenchSupport::WithSpread(b);
});

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--main") == 0)
        return RunMain(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--reference") == 0)
        return RunReference(argc, argv);
    if (qEnvironmentVariableIsEmpty("ORBISTO_EMULATOR"))
        qputenv("ORBISTO_EMULATOR", ORBISTO_EMULATOR_PATH);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
