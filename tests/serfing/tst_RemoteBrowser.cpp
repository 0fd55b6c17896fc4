#include "HostilePages.h"
#include "platform/BuildConfig.h"
#include "serfing/BrowserModule.h"
#include "serfing/RemoteBrowser.h"

#include "ProcessTree.h"
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <QDir>
#include <QMap>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLong = 60000;

class TBytes : public IDocumentSource
{
public:
    explicit TBytes(QByteArray bytes, QByteArray site = {}) : FBytes(std::move(bytes)), FSite(std::move(site)) {}
    qint64 Size() const override { return FBytes.size(); }
    qint64 Read(qint64 offset, char* to, qint64 max) const override
    {
        const qint64 count = qBound<qint64>(0, FBytes.size() - offset, max);
        memcpy(to, FBytes.constData() + offset, size_t(count));
        return count;
    }
    QByteArray Site() const override { return FSite; }

private:
    QByteArray FBytes;
    QByteArray FSite;
};

std::shared_ptr<const IDocumentSource> PageOfColour(const char* colour)
{
    return std::make_shared<TBytes>(QByteArray("<html><body style=\"margin:0;background:") + colour +
                                    "\"></body></html>");
}

bool ProcessAlive(qint64 pid)
{
    return pid > 0 && QFile::exists(u"/proc/"_s + QString::number(pid));
}

// What the screen shows at `point` of `widget`: the host's window included, as the user sees it.
QColor OnScreen(QWidget& widget, QPoint point)
{
    const QImage shot = widget.screen()->grabWindow(widget.window()->winId()).toImage();
    const QPoint at = widget.mapTo(widget.window(), point) * widget.devicePixelRatio();
    return shot.valid(at) ? shot.pixelColor(at) : QColor();
}

// Where each open descriptor of a process leads.
QMap<int, QString> Descriptors(qint64 pid)
{
    QMap<int, QString> links;
    const QDir fds(u"/proc/%1/fd"_s.arg(pid));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target);
        links.insert(fd.toInt(), length > 0 ? QString::fromLocal8Bit(target, length) : QString());
    }
    return links;
}

bool CloseOnExec(qint64 pid, int fd)
{
    QFile info(u"/proc/%1/fdinfo/%2"_s.arg(pid).arg(fd));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : info.readAll().split('\n'))
        if (line.startsWith("flags:"))
            return line.mid(6).trimmed().toLongLong(nullptr, 8) & 02000000;
    return false;
}

struct TSurfingWindow
{
    std::unique_ptr<QWidget> Window = std::make_unique<QWidget>();
    ISerfingBrowser* Browser = nullptr;
    int OnView = 0;
    int Lost = 0;
    QStringList Failed;
    QList<bool> Covers;

    TSurfingWindow()
    {
        Browser = BrowserModule::CreateBrowser(Window.get());
        TBrowserEvents events;
        events.DocumentOnView = [this] { ++OnView; };
        events.Lost = [this] { ++Lost; };
        events.PageFailed = [this](const QString& reason) { Failed.append(reason); };
        events.DialogCovers = [this](bool covered) { Covers.append(covered); };
        if (Browser)
            Browser->SetEvents(events);
        auto* layout = new QVBoxLayout(Window.get());
        layout->setContentsMargins(0, 40, 0, 0);
        layout->addWidget(Browser->Widget());
        Window->resize(420, 340);
        Window->show();
    }
    QWidget& View() { return *Browser->Widget(); }
    bool Shows(const QColor& colour, QPoint at) { return OnScreen(View(), at) == colour; }
};

} // namespace

// On X11 the surfing browser runs in the browser host, a process that lives exactly as long as some
// surfing window is open, its window held inside the surfing window's.
class TestRemoteBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void pageShowsInsideTheWindowAndTheHostEndsWithIt();
    void hostKeptWarmForTheNextWindowThenEnds();
    void hostGetsNothingOfTheProgramsButItsChannel();
    void pageWithAnImageThatNeverComesIsOnView();
    void hostLetsPagesReachTheProgramsCounter();
    void lostHostSaysSoAndTheNextWindowGetsANewOne();
    void rendererDiedInTheHostLosesItsBrowsers();
    void hostThatBreaksTheChannelIsEnded_data();
    void hostThatBreaksTheChannelIsEnded();
    void keyboardFollowsTheClicks();
    void hostilePageLeavesTheHostGoing_data();
    void hostilePageLeavesTheHostGoing();
    void windowClosedWhileThePageTalks();
};

void TestRemoteBrowser::init()
{
    if (QGuiApplication::platformName() != "xcb"_L1)
        QSKIP("the browser host needs an X11 desktop");
    TBrowserHost::SetFileForTests(QStringLiteral(ORBISTO_BROWSER_HOST_FILE));
    // Every case starts its own host: none is kept warm from the case before.
    TBrowserHost::SetWarmTimeForTests(0);
    QVERIFY(TBrowserHost::Wanted());
}

void TestRemoteBrowser::cleanup()
{
    TBrowserHost::SetFileForTests(QStringLiteral(ORBISTO_BROWSER_HOST_FILE));
    qunsetenv("ORBISTO_FAKE_HOST");
}

void TestRemoteBrowser::pageShowsInsideTheWindowAndTheHostEndsWithIt()
{
    auto surfing = std::make_unique<TSurfingWindow>();
    auto* remote = dynamic_cast<TRemoteBrowser*>(surfing->Browser);
    QVERIFY2(remote, "on X11 the surfing browser runs in the host");
    const qint64 host = TBrowserHost::Instance().ProcessId();
    QVERIFY(ProcessAlive(host));

    surfing->Browser->ShowDocument(PageOfColour("#ff0000"));
    QVERIFY(QTest::qWaitFor([&] { return surfing->OnView == 1; }, kLong));
    QCOMPARE(surfing->Browser->DocumentUrl().scheme(), "orbisto-page"_L1);
    QVERIFY(QTest::qWaitFor([&] { return surfing->Shows(Qt::red, {10, 10}); }, kLong));
    QVERIFY(remote->HostWindow() && remote->HostWindow()->parent());
    // Made at the size it is shown at: no layout of the page at a size nobody sees.
    QCOMPARE(remote->HostWindowFirstSize(), surfing->View().size());

    // The host's window follows the surfing window's size.
    surfing->Window->resize(640, 520);
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QSize size = surfing->View().size();
            return size.width() > 600 && surfing->Shows(Qt::red, {size.width() - 5, size.height() - 5});
        },
        kLong));

    // Each document is reported once, the empty page never.
    surfing->Browser->ShowDocument(PageOfColour("#0000ff"));
    QVERIFY(QTest::qWaitFor([&] { return surfing->Shows(Qt::blue, {10, 10}); }, kLong));
    QVERIFY(QTest::qWaitFor([&] { return surfing->OnView == 2; }, kLong));
    surfing->Browser->ShowEmptyDocument();
    QVERIFY(QTest::qWaitFor([&] { return surfing->Shows(Qt::white, {10, 10}); }, kLong));
    QTest::qWait(500);
    QCOMPARE(surfing->OnView, 2);
    QCOMPARE(surfing->Lost, 0);

    // The last surfing window closes: the engine and everything it took go with the host.
    surfing.reset();
    QCOMPARE(TBrowserHost::Instance().ProcessId(), 0);
    QVERIFY2(QTest::qWaitFor([&] { return !ProcessAlive(host); }, 15000), "the browser host outlived the last window");
}

// A window opened again soon after the last one closed finds the host started; left without windows for
// longer, the host ends.
void TestRemoteBrowser::hostKeptWarmForTheNextWindowThenEnds()
{
    constexpr int kWarmMs = 3000;
    TBrowserHost::SetWarmTimeForTests(kWarmMs);
    auto first = std::make_unique<TSurfingWindow>();
    const qint64 host = TBrowserHost::Instance().ProcessId();
    first->Browser->ShowDocument(PageOfColour("#ff0000"));
    QVERIFY(QTest::qWaitFor([&] { return first->OnView == 1; }, kLong));
    first.reset();
    QTest::qWait(kWarmMs / 3);
    QCOMPARE(TBrowserHost::Instance().ProcessId(), host);

    auto second = std::make_unique<TSurfingWindow>();
    QCOMPARE(TBrowserHost::Instance().ProcessId(), host);
    second->Browser->ShowDocument(PageOfColour("#0000ff"));
    QVERIFY(QTest::qWaitFor([&] { return second->OnView == 1 && second->Shows(Qt::blue, {10, 10}); }, kLong));
    QElapsedTimer closed;
    closed.start();
    second.reset();
    QVERIFY2(QTest::qWaitFor([&] { return !ProcessAlive(host); }, kWarmMs + 15000), "the unused host never ended");
    // A coarse timer may fire up to 5 % early; the host must not go much before its time.
    QVERIFY(closed.elapsed() >= kWarmMs - kWarmMs / 20);
    QCOMPARE(TBrowserHost::Instance().ProcessId(), 0);
}

void TestRemoteBrowser::lostHostSaysSoAndTheNextWindowGetsANewOne()
{
    auto first = std::make_unique<TSurfingWindow>();
    first->Browser->ShowDocument(PageOfColour("#ff0000"));
    QVERIFY(QTest::qWaitFor([&] { return first->Shows(Qt::red, {10, 10}); }, kLong));
    const qint64 host = TBrowserHost::Instance().ProcessId();
    ::kill(pid_t(host), SIGKILL);
    QVERIFY(QTest::qWaitFor(
        [&] {
            auto* notice = first->View().findChild<QLabel*>();
            return notice && notice->isVisible();
        },
        kLong));
    QVERIFY(QTest::qWaitFor([&] { return first->Lost == 1; }, kLong));
    first->Browser->ShowDocument(PageOfColour("#0000ff")); // nobody to show it: nothing happens

    TSurfingWindow second;
    const qint64 again = TBrowserHost::Instance().ProcessId();
    QVERIFY(again != host && ProcessAlive(again));
    second.Browser->ShowDocument(PageOfColour("#00ff00"));
    QVERIFY(QTest::qWaitFor([&] { return second.Shows(Qt::green, {10, 10}); }, kLong));
    first.reset();
    QCOMPARE(TBrowserHost::Instance().ProcessId(), again);
}

// The host reads the program on descriptor 3 and answers on 4, both kept from whatever it starts; its
// standard input is empty, and nothing else the program holds (a file here) reaches it.
void TestRemoteBrowser::hostGetsNothingOfTheProgramsButItsChannel()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray marker = QFile::encodeName(folder.filePath(u"program-only"_s));
    const int held = ::open(marker.constData(), O_CREAT | O_RDWR, 0600); // inheritable, as libraries' are
    QVERIFY(held >= 0);
    TSurfingWindow surfing;
    surfing.Browser->ShowDocument(PageOfColour("#ff0000"));
    QVERIFY(QTest::qWaitFor([&] { return surfing.OnView == 1; }, kLong));
    const qint64 host = TBrowserHost::Instance().ProcessId();
    const QMap<int, QString> fds = Descriptors(host);
    ::close(held);
    QCOMPARE(fds.value(0), u"/dev/null"_s);
    QVERIFY2(fds.value(3).startsWith(u"pipe:"_s) && fds.value(4).startsWith(u"pipe:"_s), qPrintable(fds.value(3)));
    QVERIFY(CloseOnExec(host, 3));
    QVERIFY(CloseOnExec(host, 4));
    QVERIFY2(!fds.values().contains(QFile::decodeName(marker)), "the program's file reached the host");
    // The engine's own processes get none of the channel either.
    for (const qint64 helper : ProcessesBelow(host, "QtWebEngineProcess")) {
        const QMap<int, QString> theirs = Descriptors(helper);
        for (const int fd : {3, 4})
            QVERIFY2(!theirs.contains(fd) || theirs.value(fd) != fds.value(fd), "the channel reached the engine");
    }
}

// A counter image that never arrives neither holds the host's window back nor the page's report.
void TestRemoteBrowser::pageWithAnImageThatNeverComesIsOnView()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    TSurfingWindow surfing;
    // The site is on this computer, as the counter is: its page may reach it.
    surfing.Browser->ShowDocument(
        std::make_shared<TBytes>("<html><body style=\"margin:0;background:#ff0000\"><img src=\"http://127.0.0.1:" +
                                     QByteArray::number(silent.serverPort()) + "/counter.gif\"></body></html>",
                                 "127.0.0.1"));
    QVERIFY(QTest::qWaitFor([&] { return surfing.OnView == 1; }, kLong));
    QVERIFY(QTest::qWaitFor([&] { return surfing.Shows(Qt::red, {10, 10}); }, kLong));
    QVERIFY(silent.hasPendingConnections() || silent.waitForNewConnection(0));
}

// The program tells the host where its counter is: a site's page on another address of this computer
// gets the counter's picture from there, and nothing from the same host's other ports.
void TestRemoteBrowser::hostLetsPagesReachTheProgramsCounter()
{
    QTcpServer counter;
    QTcpServer beside;
    QVERIFY(counter.listen(QHostAddress::LocalHost));
    QVERIFY(beside.listen(QHostAddress::LocalHost));
    BuildConfig::SetBuildValueForTest(BuildConfig::Key::CounterImageUrl,
                                      u"http://127.0.0.1:%1"_s.arg(counter.serverPort()));
    const auto reset = qScopeGuard([] { BuildConfig::ResetBuildValuesForTest(); });
    TSurfingWindow surfing;
    surfing.Browser->ShowDocument(std::make_shared<TBytes>(
        "<html><body><img src=\"http://127.0.0.1:" + QByteArray::number(beside.serverPort()) +
            "/admin.gif\"><img src=\"http://127.0.0.1:" + QByteArray::number(counter.serverPort()) +
            "/top100.scn?12345\"></body></html>",
        "127.0.0.2"));
    QVERIFY(QTest::qWaitFor([&] { return surfing.OnView == 1; }, kLong));
    QVERIFY(QTest::qWaitFor([&] { return counter.hasPendingConnections(); }, kLong));
    QVERIFY(!beside.hasPendingConnections() && !beside.waitForNewConnection(0));
}

// The pages' renderer dies inside the host: the host tells, each browser that showed a page in it is
// lost, and a new browser shows pages again.
void TestRemoteBrowser::rendererDiedInTheHostLosesItsBrowsers()
{
    TSurfingWindow first;
    TSurfingWindow second;
    first.Browser->ShowDocument(PageOfColour("#ff0000"));
    second.Browser->ShowDocument(PageOfColour("#00ff00"));
    QVERIFY(QTest::qWaitFor([&] { return first.OnView == 1 && second.OnView == 1; }, kLong));
    const qint64 host = TBrowserHost::Instance().ProcessId();
    const QList<qint64> renderers = ProcessesBelow(host, "--type=renderer");
    QVERIFY(!renderers.isEmpty());
    for (const qint64 renderer : renderers)
        ::kill(pid_t(renderer), SIGKILL);
    QVERIFY(QTest::qWaitFor([&] { return first.Lost == 1 && second.Lost == 1; }, kLong));
    // With no browser left the host is retired, as when the last window closes.
    QVERIFY(QTest::qWaitFor([&] { return !ProcessAlive(host); }, 15000));

    TSurfingWindow third;
    third.Browser->ShowDocument(PageOfColour("#0000ff"));
    QVERIFY(QTest::qWaitFor([&] { return third.OnView == 1; }, kLong));
    QVERIFY(QTest::qWaitFor([&] { return third.Shows(Qt::blue, {10, 10}); }, kLong));
}

void TestRemoteBrowser::hostThatBreaksTheChannelIsEnded_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("a frame of a gigabyte") << QByteArray("gigabyte");
    QTest::newRow("a document never sent") << QByteArray("serial");
    QTest::newRow("a browser never made") << QByteArray("browser");
    QTest::newRow("a message only the program sends") << QByteArray("kind");
}

// A host that says what no host of ours says is ended at once: its browsers are lost, and what it sent
// costs the program nothing.
void TestRemoteBrowser::hostThatBreaksTheChannelIsEnded()
{
    QFETCH(QByteArray, mode);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString fake = folder.filePath(u"fake-host"_s);
    QFile script(fake);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(R"(#!/usr/bin/env python3
import os, struct, sys, time
mode = os.environ["ORBISTO_FAKE_HOST"]
first = os.read(3, 65536)  # the program's first message: a browser made
browser = struct.unpack(">I", first[5:9])[0]
def frame(kind, browser, data=b""):
    return struct.pack(">IBI", 5 + len(data), kind, browser) + data
try:
    if mode == "gigabyte":
        os.write(4, struct.pack(">IBI", 1 << 30, 65, 1))
        block = b"\0" * 65536
        while True:
            os.write(4, block)
    elif mode == "serial":
        os.write(4, frame(65, browser, struct.pack(">I", 99)))
    elif mode == "browser":
        os.write(4, frame(64, 4242, struct.pack(">Q", 1)))
    elif mode == "kind":
        os.write(4, frame(3, browser, b"\0\0\0\1<html>"))
    time.sleep(60)
except OSError:
    sys.exit(0)
)");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    qputenv("ORBISTO_FAKE_HOST", mode);
    TBrowserHost::SetFileForTests(fake);

    const qint64 peakBefore = PeakResidentKiB();
    TSurfingWindow surfing;
    QVERIFY(surfing.Browser);
    const qint64 host = TBrowserHost::Instance().ProcessId();
    QVERIFY(ProcessAlive(host));
    surfing.Browser->ShowDocument(PageOfColour("#ff0000"));
    QVERIFY(QTest::qWaitFor([&] { return surfing.Lost == 1; }, kLong));
    QCOMPARE(surfing.OnView, 0);
    QVERIFY2(QTest::qWaitFor([&] { return !ProcessAlive(host); }, 15000), "the broken host was left running");
    QCOMPARE(TBrowserHost::Instance().ProcessId(), 0);
    const qint64 grown = PeakResidentKiB() - peakBefore;
    QVERIFY2(grown < 64 * 1024, qPrintable(u"%1 KiB"_s.arg(grown)));
}

// The window's own field keeps the keyboard while the pointer merely rests on the page (X would hand
// keys to the page's window under it); a click into the page gives the page the keyboard; a click back
// into the field takes it back, wherever the pointer goes next. Driven through the X server, as a
// user's mouse and keys are.
void TestRemoteBrowser::keyboardFollowsTheClicks()
{
    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    if (xdotool.isEmpty())
        QSKIP("xdotool is not installed");
    auto xdo = [&](const QStringList& arguments) { return QProcess::execute(xdotool, arguments) == 0; };
    auto pointAt = [&](QWidget& widget, QPoint point) {
        const QPoint global = widget.mapToGlobal(point) * widget.devicePixelRatio();
        return xdo({u"mousemove"_s, QString::number(global.x()), QString::number(global.y())});
    };
    auto clickAt = [&](QWidget& widget, QPoint point) { return pointAt(widget, point) && xdo({u"click"_s, u"1"_s}); };

    TSurfingWindow surfing;
    auto* field = new QLineEdit(surfing.Window.get());
    field->setGeometry(4, 4, 200, 30);
    field->show();
    surfing.Browser->ShowDocument(std::make_shared<TBytes>(
        "<html><body style=\"margin:0;background:#ff0000\"><input style=\"width:100%;height:100px\" "
        "oninput=\"document.body.style.background='#00ff00'\"></body></html>"));
    QVERIFY(QTest::qWaitFor([&] { return surfing.Shows(Qt::red, {10, 200}); }, kLong));

    QVERIFY(clickAt(*field, {10, 10}));
    QVERIFY(pointAt(surfing.View(), {40, 40}));
    QVERIFY(xdo({u"type"_s, u"ab"_s}));
    QVERIFY2(QTest::qWaitFor([&] { return field->text() == "ab"_L1; }, 15000),
             "keys typed with the pointer over the page left the window's field");
    QVERIFY(surfing.Shows(Qt::red, {10, 200}));
    field->clear();

    QVERIFY(clickAt(surfing.View(), {40, 40}));
    QVERIFY(xdo({u"type"_s, u"x"_s}));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return surfing.Shows(Qt::green, {10, 200});
                 },
                 15000),
             "a key typed after a click into the page did not reach it");

    QVERIFY(clickAt(*field, {10, 10}));
    QVERIFY(pointAt(surfing.View(), {40, 40}));
    // The press reaches the host through the channel: a key typed in the same instant may still go to
    // the page, the next ones come to the field.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return xdo({u"type"_s, u"k"_s}) && QTest::qWaitFor([&] { return !field->text().isEmpty(); }, 300);
                 },
                 15000),
             "keys typed after a click into the window's own field, the pointer back over the page, went elsewhere");
}

void TestRemoteBrowser::hostilePageLeavesTheHostGoing_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("covers");
    // The memory bound is the program's own in the host: the browser's suite tries it at a lower one.
    for (const THostilePage& page : HostilePages())
        if (page.End != THostileEnd::FailedGreedy)
            QTest::newRow(page.Name) << page.Page << page.Unattended << int(page.End) << page.Covers;
}

// As in the browser's own suite, across the host: no window of the page's, the page's failure told with
// the document it is about, and the same site's next page on view; the host never goes.
void TestRemoteBrowser::hostilePageLeavesTheHostGoing()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, unattended);
    QFETCH(int, end);
    QFETCH(bool, covers);
    TSurfingWindow surfing;
    surfing.Browser->SetUnattended(unattended);
    const qint64 host = TBrowserHost::Instance().ProcessId();
    surfing.Browser->ShowDocument(
        std::make_shared<TBytes>("<body style=\"margin:0;background:#ff0000\">" + page, "hostile.example"));
    if (THostileEnd(end) == THostileEnd::OnView) {
        QVERIFY(QTest::qWaitFor([&] { return surfing.OnView == 1; }, kLong));
        QVERIFY(QTest::qWaitFor([&] { return surfing.Covers.size() == (covers ? 1 : 0); }, kLong));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return surfing.Failed.size() == 1; }, kLong));
        QCOMPARE(surfing.Failed.first(), PageFailureText(TPageFailure::Hung));
    }
    QCOMPARE(surfing.Covers, covers ? QList<bool>{true} : QList<bool>{});

    surfing.Browser->ShowDocument(
        std::make_shared<TBytes>("<body style=\"margin:0;background:#0000ff\">next", "hostile.example"));
    const int onView = THostileEnd(end) == THostileEnd::OnView ? 2 : 1;
    QVERIFY(QTest::qWaitFor([&] { return surfing.OnView == onView; }, kLong));
    QVERIFY(QTest::qWaitFor([&] { return surfing.Shows(Qt::blue, {10, 10}); }, kLong));
    QCOMPARE(surfing.Covers, covers ? (QList<bool>{true, false}) : QList<bool>{});
    QCOMPARE(surfing.Lost, 0);
    QCOMPARE(TBrowserHost::Instance().ProcessId(), host);
}

// The window closes while its page keeps raising dialogs: the host deletes that browser only once it is
// back in its own event loop, and goes on serving the other window.
void TestRemoteBrowser::windowClosedWhileThePageTalks()
{
    auto talking = std::make_unique<TSurfingWindow>();
    TSurfingWindow other;
    other.Browser->ShowDocument(PageOfColour("#00ff00"));
    talking->Browser->ShowDocument(std::make_shared<TBytes>(
        "<body style=\"margin:0;background:#ff0000\"><script>setInterval(function () { alert('now'); "
        "confirm('sure?'); }, 5);</script>"));
    QVERIFY(QTest::qWaitFor([&] { return talking->OnView == 1 && other.OnView == 1; }, kLong));
    QVERIFY(QTest::qWaitFor([&] { return talking->Covers.value(0, false); }, kLong));
    const qint64 host = TBrowserHost::Instance().ProcessId();
    talking.reset();

    other.Browser->ShowDocument(PageOfColour("#0000ff"));
    QVERIFY(QTest::qWaitFor([&] { return other.OnView == 2; }, kLong));
    QVERIFY(QTest::qWaitFor([&] { return other.Shows(Qt::blue, {10, 10}); }, kLong));
    QCOMPARE(other.Lost, 0);
    QCOMPARE(TBrowserHost::Instance().ProcessId(), host);
    QVERIFY(ProcessAlive(host));
}

QTEST_MAIN(TestRemoteBrowser)
#include "tst_RemoteBrowser.moc"
