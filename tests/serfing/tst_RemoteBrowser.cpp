#include "serfing/BrowserModule.h"
#include "serfing/RemoteBrowser.h"

#include <QApplication>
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

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLong = 60000;

class TBytes : public IDocumentSource
{
public:
    explicit TBytes(QByteArray bytes) : FBytes(std::move(bytes)) {}
    qint64 Size() const override { return FBytes.size(); }
    qint64 Read(qint64 offset, char* to, qint64 max) const override
    {
        const qint64 count = qBound<qint64>(0, FBytes.size() - offset, max);
        memcpy(to, FBytes.constData() + offset, size_t(count));
        return count;
    }

private:
    QByteArray FBytes;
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

struct TSurfingWindow
{
    std::unique_ptr<QWidget> Window = std::make_unique<QWidget>();
    ISerfingBrowser* Browser = nullptr;

    TSurfingWindow()
    {
        Browser = BrowserModule::CreateBrowser(Window.get());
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
    void pageShowsInsideTheWindowAndTheHostEndsWithIt();
    void lostHostSaysSoAndTheNextWindowGetsANewOne();
    void keyboardFollowsTheClicks();
};

void TestRemoteBrowser::init()
{
    if (QGuiApplication::platformName() != "xcb"_L1)
        QSKIP("the browser host needs an X11 desktop");
    TBrowserHost::SetFileForTests(QStringLiteral(ORBISTO_BROWSER_HOST_FILE));
    QVERIFY(TBrowserHost::Wanted());
}

void TestRemoteBrowser::pageShowsInsideTheWindowAndTheHostEndsWithIt()
{
    auto surfing = std::make_unique<TSurfingWindow>();
    auto* remote = dynamic_cast<TRemoteBrowser*>(surfing->Browser);
    QVERIFY2(remote, "on X11 the surfing browser runs in the host");
    const qint64 host = TBrowserHost::Instance().ProcessId();
    QVERIFY(ProcessAlive(host));

    surfing->Browser->ShowDocument(PageOfColour("#ff0000"));
    QVERIFY(QTest::qWaitFor([&] { return surfing->Browser->DocumentUrl().scheme() == "orbisto-page"_L1; }, kLong));
    QVERIFY(QTest::qWaitFor([&] { return surfing->Shows(Qt::red, {10, 10}); }, kLong));
    QVERIFY(remote->HostWindow() && remote->HostWindow()->parent());

    // The host's window follows the surfing window's size.
    surfing->Window->resize(640, 520);
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QSize size = surfing->View().size();
            return size.width() > 600 && surfing->Shows(Qt::red, {size.width() - 5, size.height() - 5});
        },
        kLong));

    surfing->Browser->ShowDocument(PageOfColour("#0000ff"));
    QVERIFY(QTest::qWaitFor([&] { return surfing->Shows(Qt::blue, {10, 10}); }, kLong));

    // The last surfing window closes: the engine and everything it took go with the host.
    surfing.reset();
    QCOMPARE(TBrowserHost::Instance().ProcessId(), 0);
    QVERIFY2(QTest::qWaitFor([&] { return !ProcessAlive(host); }, 15000), "the browser host outlived the last window");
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
    first->Browser->ShowDocument(PageOfColour("#0000ff")); // nobody to show it: nothing happens

    TSurfingWindow second;
    const qint64 again = TBrowserHost::Instance().ProcessId();
    QVERIFY(again != host && ProcessAlive(again));
    second.Browser->ShowDocument(PageOfColour("#00ff00"));
    QVERIFY(QTest::qWaitFor([&] { return second.Shows(Qt::green, {10, 10}); }, kLong));
    first.reset();
    QCOMPARE(TBrowserHost::Instance().ProcessId(), again);
}

// A click into the page gives it the keyboard; a click back into the window's own field takes the
// keyboard back. Driven through the X server, as a user's mouse and keys are.
void TestRemoteBrowser::keyboardFollowsTheClicks()
{
    const QString xdotool = QStandardPaths::findExecutable(u"xdotool"_s);
    if (xdotool.isEmpty())
        QSKIP("xdotool is not installed");
    auto xdo = [&](const QStringList& arguments) { return QProcess::execute(xdotool, arguments) == 0; };
    auto clickAt = [&](QWidget& widget, QPoint point) {
        const QPoint global = widget.mapToGlobal(point) * widget.devicePixelRatio();
        return xdo({u"mousemove"_s, QString::number(global.x()), QString::number(global.y())}) &&
               xdo({u"click"_s, u"1"_s});
    };

    TSurfingWindow surfing;
    auto* field = new QLineEdit(surfing.Window.get());
    field->setGeometry(4, 4, 200, 30);
    field->show();
    surfing.Browser->ShowDocument(std::make_shared<TBytes>(
        "<html><body style=\"margin:0;background:#ff0000\"><input style=\"width:100%;height:100px\" "
        "oninput=\"document.body.style.background='#00ff00'\"></body></html>"));
    QVERIFY(QTest::qWaitFor([&] { return surfing.Shows(Qt::red, {10, 200}); }, kLong));

    QVERIFY(clickAt(surfing.View(), {40, 40}));
    QVERIFY(xdo({u"type"_s, u"x"_s}));
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return surfing.Shows(Qt::green, {10, 200});
                 },
                 15000),
             "a key typed after a click into the page did not reach it");

    QVERIFY(clickAt(*field, {10, 10}));
    QVERIFY(xdo({u"type"_s, u"ok"_s}));
    QVERIFY2(QTest::qWaitFor([&] { return field->text() == "ok"_L1; }, 15000),
             "keys typed after a click into the window's own field went elsewhere");
}

QTEST_MAIN(TestRemoteBrowser)
#include "tst_RemoteBrowser.moc"
