#include "common/AnsiCodePage.h"
#include "platform/BuildConfig.h"
#include "protocol/md5.h"
#include "protocol/uDispatch.h"
#include "protocol/uTypes.h"
#include "serfing/BrowserModule.h"
#include "serfing/uSerfing.h"
#include "settings/uSetup.h"
#include "ui/WindowPlacement.h"
#include "ui/uBannerImage.h"

#include "GlobalRecords.h"
#include "ProcessTree.h"
#include "SurfingWindows.h"
#include "TestSupport.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLong = 30000;

QString LogText(const TEmulatorProcess& emulator)
{
    return emulator.RequestLog().join(u'\n');
}

int CountInLog(const TEmulatorProcess& emulator, const QString& needle)
{
    return int(LogText(emulator).count(needle));
}

// The first request of the log whose listener and target match.
QJsonObject FindRequest(const TEmulatorProcess& emulator, const QString& listener, const QString& target)
{
    for (const QJsonValue& value : emulator.RequestLogDetails()) {
        const QJsonObject entry = value.toObject();
        if (entry[u"listener"_s].toString() == listener && entry[u"target"_s].toString() == target)
            return entry;
    }
    return {};
}

// The first request below `folder` other than the folder's own page.
QJsonObject FindRequestUnder(const TEmulatorProcess& emulator, const QString& listener, const QString& folder)
{
    for (const QJsonValue& value : emulator.RequestLogDetails()) {
        const QJsonObject entry = value.toObject();
        const QString target = entry[u"target"_s].toString();
        if (entry[u"listener"_s].toString() == listener && target.startsWith(folder) && target != folder)
            return entry;
    }
    return {};
}

// Renderer processes of the browser engine below this process: the engine's processes forked by its
// zygote, which keep the zygote's command line.
int RendererCount()
{
    int count = 0;
    for (const TChildProcess& child : ProcessesBelow(QCoreApplication::applicationPid())) {
        const QByteArray& line = child.CommandLine;
        if (line.contains("QtWebEngineProcess") && (child.Depth >= 1 || line.contains("--type=renderer")))
            ++count;
    }
    return count;
}

QString Header(const QJsonObject& request, const QString& name)
{
    for (const QJsonValue& pair : request[u"headers"_s].toArray()) {
        if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return pair.toArray().at(1).toString();
    }
    return u"<none>"_s;
}

// The engine's view behind a window's browser, loaded from the module as the program loads it.
QWebEngineView* View(TfrmSerfing* window)
{
    QWidget* browser = window->wb->Widget();
    if (auto* view = qobject_cast<QWebEngineView*>(browser))
        return view;
    // Made once the window is on the screen, inside the widget the window holds.
    QWebEngineView* view = nullptr;
    const auto found = [&] { return (view = browser->findChild<QWebEngineView*>()) != nullptr; };
    return QTest::qWaitFor(found, kLong) ? view : nullptr;
}

QVariant RunScript(QWebEngineView* browser, const QString& script)
{
    QVariant result;
    bool done = false;
    browser->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kLong))
        return u"<no answer>"_s;
    return result;
}

bool IsDeleted(const QPointer<TfrmSerfing>& window)
{
    return QTest::qWaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    });
}

} // namespace

class TestSerfingWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void layoutOfBothModes();
    void normalPlacementInsideTheArea_data();
    void normalPlacementInsideTheArea();
    void frameTakenOnlyFromFramedWindows_data();
    void frameTakenOnlyFromFramedWindows();
    void maximizedBeforeShownAndAfterNewNativeWindow();
    void bannerThroughTheHost();
    void autosurfingVisits();
    void serfingVisitWithPauseAndChoice();
    void countdownFollowsWhatIsOnScreen();
    void serfingPauseOutlastsTheProgramsHideAndShow();
    void wrongNumberTakesFailurePath();
    void onlyThisTasksNumbersAreOffered();
    void unreadableReplyTakesFailurePath();
    void longFailureTextFitsItsLabel();
    void hostCheck();
    void closingMidFetchStartsNothing();
    void closingLastWindowReleasesTheEngine();
    void soundsOffMeansMuted();
    void soundsOffMeansSilent();
    void tabNeverEntersThePage();

private:
    void Control(const QString& query) { QVERIFY(FSession->Emulator.Control(query)); }

    QTemporaryDir FConfig;
    std::unique_ptr<TSetup> FSetup;
    std::unique_ptr<TSurfingSession> FSession;
};

void TestSerfingWindow::initTestCase()
{
    QVERIFY(FConfig.isValid());
    BrowserModule::SetFileForTests(QStringLiteral(ORBISTO_BROWSER_MODULE_FILE));
    FSetup = std::make_unique<TSetup>(FConfig.filePath(u"config.ini"_s));
    Setup = FSetup.get();
}

void TestSerfingWindow::init()
{
    FSession = std::make_unique<TSurfingSession>(QStringList{u"--seed"_s, u"7"_s});
    QVERIFY2(FSession->Emulator.IsRunning(), qPrintable(FSession->Emulator.StartError()));
    Control(u"story=off&visit-time=1"_s);
}

void TestSerfingWindow::cleanup()
{
    FSession.reset();
}

void TestSerfingWindow::layoutOfBothModes()
{
    QVERIFY(FSession->Emulator.SetFault(u"hang"_s));
    TfrmSerfing* serfing = OpenSurfingWindow(false);
    TfrmSerfing* autoSerfing = OpenSurfingWindow(true);
    QCOMPARE(serfing->windowTitle(), u"Серфинг"_s);
    QVERIFY(!(serfing->windowFlags() & Qt::WindowMinimizeButtonHint));
    QCOMPARE(autoSerfing->windowTitle(), u"Автосерфинг"_s);
    QVERIFY(autoSerfing->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(serfing->windowFlags() & Qt::CustomizeWindowHint);
    QVERIFY(serfing->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(serfing->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Both shown maximized; restored, at least three quarters of the screen and the designed 648 x 453
    // (wider than three quarters of the offscreen 800-pixel screen), within the free area. Where the
    // restored window goes is checked under a real window manager by the end-to-end test.
    for (TfrmSerfing* window : {serfing, autoSerfing}) {
        QTRY_VERIFY(window->windowState() & Qt::WindowMaximized);
        QTRY_VERIFY(window->windowHandle()->windowStates() & Qt::WindowMaximized);
        const QSize screen = window->screen()->size();
        const QSize least = QSize(screen.width() - screen.width() / 4, screen.height() - screen.height() / 4)
                                .expandedTo(QSize(648, 453))
                                .boundedTo(window->screen()->availableSize());
        QCOMPARE(window->minimumSize(), least);
    }
    QCOMPARE(serfing->lblInfo->text(), u"Ждите..."_s);
    QCOMPARE(serfing->lblTime->text(), u"..."_s);

    // Restored first: a resize of a maximized window leaves the window system's state as it was. After
    // its first activation, which asks for maximized once more.
    serfing->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(serfing));
    serfing->setWindowState(Qt::WindowNoState);
    serfing->resize(1000, 700);
    QTest::qWait(50);
    const int top = serfing->pnlTop->height() - 2;
    const auto checkLayout = [&](int backWidth) {
        QCOMPARE(serfing->pnlBack->width(), backWidth);
        const int free = serfing->pnlTop->width() - (backWidth + serfing->imgBanner->width());
        const int gap = free > 0 ? free / 3 : 2;
        QCOMPARE(serfing->pnlBack->pos(), QPoint(gap, (top - 75) / 2));
        QCOMPARE(serfing->imgBanner->x(), gap + backWidth + gap);
        QCOMPARE(serfing->imgBanner->y(), (top - serfing->imgBanner->height()) / 2);
    };

    serfing->ShowPanels(4);
    QVERIFY(serfing->lblInfo->isVisible() && !serfing->lblTime->isVisible() && !serfing->btn1->isVisible());
    checkLayout(160);
    serfing->grab().save(u"/tmp/serfing-set4.png"_s);

    serfing->ShowPanels(1);
    QVERIFY(!serfing->lblInfo->isVisible() && serfing->lblTime->isVisible() && serfing->imgLogo->isVisible());
    checkLayout(160);
    serfing->grab().save(u"/tmp/serfing-set1.png"_s);

    serfing->ShowPanels(6);
    QVERIFY(serfing->lblInfo->isVisible() && serfing->imgCaptcha->isVisible() && serfing->btn5->isVisible() &&
            !serfing->imgLogo->isVisible());
    checkLayout(160 + serfing->imgCaptcha->width());
    QCOMPARE(serfing->imgCaptcha->x(), 160);
    QVERIFY(serfing->lblNewWindow->isVisible());
    serfing->grab().save(u"/tmp/serfing-set6.png"_s);

    // Narrower than the two parts: a gap of 2. The panel itself is narrowed: a restored window may still be
    // put back in its place for its first few resizes, which this check is not about.
    serfing->pnlTop->resize(200, serfing->pnlTop->height());
    QCOMPARE(serfing->pnlBack->x(), 2);
}

void TestSerfingWindow::normalPlacementInsideTheArea_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<qreal>("ratio");    // device pixels per pixel
    QTest::addColumn<QRect>("expected"); // frame's top-left, client size

    const QMargins openbox(1, 22, 1, 1);
    // Three quarters of the screen; the frame centred, title bar included.
    QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1024) << QSize(960, 768) << openbox << 1.0
                               << QRect(159, 116, 960, 768);
    QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QSize(1440, 810) << openbox << 1.0
                               << QRect(239, 123, 1440, 810);
    // A panel at the top and a second screen on the right: the free area is what counts.
    QTest::newRow("panel, second screen")
        << QRect(1280, 32, 1024, 736) << QSize(768, 576) << openbox << 1.0 << QRect(1407, 100, 768, 576);
    // Scale factor 2 on 1280x1024 with a 32-pixel panel: Qt works in device-independent pixels, where the
    // designed client area is wider than what fits, so the window shrinks to fit. openbox's one-pixel
    // side borders come out of Qt's rounding as 0 on the left; the size leaves a pixel more all round.
    QTest::newRow("scale 2") << QRect(0, 16, 640, 496) << QSize(480, 384) << QMargins(0, 10, 1, 1) << 2.0
                             << QRect(1, 32, 637, 453);
    QTest::newRow("scale 1.5") << QRect(0, 21, 853, 661) << QSize(640, 512) << QMargins(1, 13, 1, 3) << 1.5
                               << QRect(101, 87, 648, 512);
    // A minimum narrower than designed: the designed width wins.
    QTest::newRow("small screen") << QRect(0, 0, 800, 640) << QSize(600, 480) << QMargins() << 1.0
                                  << QRect(76, 80, 648, 480);
    // The minimum would not fit with its frame: the window shrinks to what fits.
    QTest::newRow("too tall") << QRect(0, 0, 1024, 700) << QSize(768, 690) << openbox << 1.0 << QRect(127, 0, 768, 677);
    QTest::newRow("no room at all") << QRect(0, 0, 0, 0) << QSize(768, 576) << openbox << 1.0 << QRect(-1, -12, 1, 1);
}

void TestSerfingWindow::normalPlacementInsideTheArea()
{
    QFETCH(QRect, area);
    QFETCH(QSize, minimum);
    QFETCH(QMargins, frame);
    QFETCH(qreal, ratio);
    QFETCH(QRect, expected);
    const QRect placement = TfrmSerfing::NormalPlacement(area, minimum, frame, ratio);
    QCOMPARE(placement, expected);
    if (area.isEmpty())
        return;
    // Inside even if, at a scale, each edge of the real frame lies a pixel further out than Qt reported.
    const int rounding = ratio == 1.0 ? 0 : 1;
    const QRect outer =
        QRect(placement.topLeft(), placement.size() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()))
            .adjusted(-rounding, -rounding, rounding, rounding);
    QVERIFY(area.contains(outer));
}

void TestSerfingWindow::frameTakenOnlyFromFramedWindows_data()
{
    QTest::addColumn<Qt::WindowFlags>("flags");
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<bool>("framed");

    const Qt::WindowFlags main = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
    QTest::newRow("main window, IceWM") << main << QMargins(5, 24, 5, 5) << true;
    QTest::newRow("dialog, openbox") << Qt::WindowFlags(Qt::Dialog) << QMargins(1, 22, 1, 1) << true;
    // The tray icon's window, embedded in IceWM's taskbar along the bottom of a 1280-pixel screen: Qt
    // reports its place in the taskbar as its frame.
    QTest::newRow("tray icon in a taskbar")
        << (Qt::Window | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint) << QMargins(0, 0, 1256, 2) << false;
    QTest::newRow("the same place, flags unknown") << main << QMargins(0, 0, 1256, 2) << false;
    QTest::newRow("popup menu") << Qt::WindowFlags(Qt::Popup) << QMargins(1, 1, 1, 1) << false;
    QTest::newRow("frameless window") << (Qt::Window | Qt::FramelessWindowHint) << QMargins(1, 1, 1, 1) << false;
    QTest::newRow("not framed yet") << main << QMargins() << false;
    QTest::newRow("negative edge") << main << QMargins(-4, 24, 5, 5) << false;
}

void TestSerfingWindow::frameTakenOnlyFromFramedWindows()
{
    QFETCH(Qt::WindowFlags, flags);
    QFETCH(QMargins, margins);
    QFETCH(bool, framed);
    QCOMPARE(TWindowPlacement::IsWindowManagerFrame(flags, margins, QSize(1280, 1024)), framed);
    if (!framed)
        return;
    // A frame taken from such a window leaves the restored window its designed room.
    const QRect placement = TfrmSerfing::NormalPlacement(QRect(0, 0, 1280, 998), QSize(960, 768), margins);
    QVERIFY(placement.width() >= 960 && placement.height() >= 768);
}

namespace {
// QWidget::destroy() and create() are protected: reached through a derived class, as Qt itself does
// when a child needs a native window of another kind.
struct TNativeWindowAccess : QWidget
{
    using QWidget::create;
    using QWidget::destroy;
};

void RecreateNativeWindow(QWidget* window)
{
    (window->*&TNativeWindowAccess::destroy)(true, true);
    (window->*&TNativeWindowAccess::create)(0, true, true);
}
} // namespace

// Compositors that never activate a new window (Wayland without a keyboard seat, focus-stealing
// prevention) must get the maximized state with the window's first map, and again when the native
// window is made anew (the browser's widget does that on some platforms), with the normal geometry kept
// for restoring.
void TestSerfingWindow::maximizedBeforeShownAndAfterNewNativeWindow()
{
    QVERIFY(FSession->Emulator.SetFault(u"hang"_s));
    auto* window = new TfrmSerfing(true);
    frmAutoSerfing = window;
    QVERIFY(window->windowState() & Qt::WindowMaximized);
    QVERIFY(window->normalGeometry().size().width() >= window->minimumWidth());
    QVERIFY(window->normalGeometry().size().height() >= window->minimumHeight());
    QVERIFY(window->screen()->availableGeometry().contains(window->normalGeometry()));

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    RecreateNativeWindow(window);
    QVERIFY(window->windowHandle());
    QVERIFY(window->windowHandle()->windowStates() & Qt::WindowMaximized);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY(window->windowHandle()->windowStates() & Qt::WindowMaximized);
    QTRY_COMPARE(window->frameGeometry(), window->screen()->availableGeometry());
}

// The surfing window reaches the window that opened it only through its two hooks.
void TestSerfingWindow::bannerThroughTheHost()
{
    QVERIFY(FSession->Emulator.SetFault(u"hang"_s));
    TBannerImage banner;
    QImage picture(90, 30, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QVERIFY(banner.LoadPicture(png, TImageFormat::Png));

    int requests = 0;
    TSerfingHost host;
    host.BannerPicture = [&banner]() -> const TBannerImage* { return &banner; };
    host.RequestBanner = [&requests] { ++requests; };
    auto* window = new TfrmSerfing(true, host);
    frmAutoSerfing = window;
    QVERIFY(window->imgBanner->HasPicture());
    QCOMPARE(window->imgBanner->size(), QSize(90, 30));
    window->show();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The first activation of a new autosurfing window asks for a fresh banner.
    QTRY_VERIFY(requests >= 1);
}

void TestSerfingWindow::autosurfingVisits()
{
    // Five seconds on the sites looked at here, one on the others.
    Control(u"visit-time=5"_s);
    TfrmSerfing* window = OpenSurfingWindow(true);

    // First site: the rewritten page is on view, its counter block replaced, the base added.
    QString userAgent;
    QVERIFY(QTest::qWaitFor(
        [&] {
            userAgent = AutoSerfingTask.UserAgent;
            return window->Counting();
        },
        kLong));
    Control(u"visit-time=1"_s);
    QVERIFY(window->imgLogo->isVisible() && !window->lblInfo->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return View(window)->url() == window->wb->DocumentUrl(); }, kLong));
    const QString site = FSession->Emulator.SitesBaseUrl();
    QVERIFY(QTest::qWaitFor(
        [&] {
            return RunScript(View(window), u"document.readyState == 'complete' && "
                                           u"!!document.querySelector('a[href*=\"stats_top100.cgi?12345\"]')"_s)
                .toBool();
        },
        kLong));
    QCOMPARE(RunScript(View(window), u"document.querySelector('base').href"_s).toString(), site + u"mebel/"_s);
    // The counter's picture comes from the program's own counter service, on the member's computer
    // here as in the demo, while public sites' pages reach nothing else there.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return RunScript(View(window),
                             u"Array.from(document.images).some(function (i) {"
                             u" return i.src.indexOf('/top100.scn?12345&') > 0 && i.naturalWidth > 0; })"_s)
                .toBool();
        },
        kLong));
    QVERIFY(LogText(FSession->Emulator).contains(u"service GET /top100.scn?12345&"_s));
    window->grab().save(u"/tmp/autoserfing-page.png"_s);

    // The page fetch: the client's headers, the task's agent and referer.
    const QJsonObject fetch = FindRequest(FSession->Emulator, u"sites"_s, u"/mebel/"_s);
    QCOMPARE(fetch[u"version"_s].toString(), u"HTTP/1.0"_s);
    QCOMPARE(Header(fetch, u"Accept"_s), u"image/jpeg, application/x-ms-application, image/gif, "
                                         u"application/xaml+xml, image/pjpeg, application/x-ms-xbap, "
                                         u"application/x-shockwave-flash, */*"_s);
    QCOMPARE(Header(fetch, u"Accept-Language"_s), u"ru-RU"_s);
    QCOMPARE(Header(fetch, u"Connection"_s), u"Keep-Alive"_s);
    QCOMPARE(Header(fetch, u"Referer"_s), u"http://www.orbisto.local/autoserfing.php?sid=1047"_s);
    QCOMPARE(Header(fetch, u"User-Agent"_s), userAgent);
    QCOMPARE(Header(fetch, u"Cookie"_s), u"<none>"_s);

    // The engine speaks Russian, and what the shown page loads itself asks for Russian as the page
    // fetch did.
    QCOMPARE(RunScript(View(window), u"navigator.language"_s).toString(), u"ru-RU"_s);
    QJsonObject pageLoad;
    QVERIFY(QTest::qWaitFor(
        [&] {
            pageLoad = FindRequestUnder(FSession->Emulator, u"sites"_s, u"/mebel/"_s);
            return !pageLoad.isEmpty();
        },
        kLong));
    QVERIFY2(Header(pageLoad, u"Accept-Language"_s).startsWith(u"ru-RU"_s),
             qPrintable(Header(pageLoad, u"Accept-Language"_s)));

    // The countdown ends in the confirmation, accepted by the service (its token is right), whose
    // reply brings the next sites: one with a large id, then one that redirects with a cookie.
    QVERIFY(QTest::qWaitFor([&] { return LogText(FSession->Emulator).contains(u"sid=1047&rnd="_s); }, kLong));
    QVERIFY(QTest::qWaitFor([&] { return AutoSerfingTask.Id == 3000000001u; }, 2 * kLong));
    Control(u"visit-time=5"_s);
    QVERIFY(QTest::qWaitFor([&] { return AutoSerfingTask.Id == 1290 && window->Counting(); }, kLong));
    Control(u"visit-time=1"_s);
    QVERIFY(LogText(FSession->Emulator).contains(u"sid=3000000001&rnd="_s));
    const QJsonObject landing = FindRequest(FSession->Emulator, u"sites"_s, u"/promo/landing.html"_s);
    QVERIFY2(Header(landing, u"Cookie"_s).startsWith(u"promo_visit="_s), qPrintable(Header(landing, u"Cookie"_s)));
    // The base is the address reached after the redirect; the site accepted the cookie it had set.
    const auto documentText = [&](const QString& expression) {
        return RunScript(View(window), u"document.readyState == 'complete' ? %1 : ''"_s.arg(expression)).toString();
    };
    QVERIFY(QTest::qWaitFor(
        [&] { return documentText(u"document.querySelector('base').href"_s) == site + u"promo/landing.html"_s; },
        kLong));
    QVERIFY(documentText(u"document.getElementById('discount').textContent"_s).contains(u"активирована"_s));

    // The next site gets no cookie of the last one, and no Referer when the task has none.
    QVERIFY(QTest::qWaitFor([&] { return LogText(FSession->Emulator).contains(u"sites GET /books/"_s); }, kLong));
    const QJsonObject books = FindRequest(FSession->Emulator, u"sites"_s, u"/books/"_s);
    QCOMPARE(Header(books, u"Cookie"_s), u"<none>"_s);
    QCOMPARE(Header(books, u"Referer"_s), u"<none>"_s);
    QVERIFY(FSession->Errors.Messages.isEmpty());
}

void TestSerfingWindow::serfingVisitWithPauseAndChoice()
{
    Control(u"visit-time=3"_s);
    TfrmSerfing* window = OpenSurfingWindow(false);
    QVERIFY(QTest::qWaitFor([&] { return window->Counting(); }, kLong));
    QCOMPARE(SerfingTask.Timer, 1u);

    // The countdown runs only while the window is active.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(window, &deactivate);
    QVERIFY(!window->Timer->isActive());
    const QString left = window->lblTime->text();
    QVERIFY(left == u"3"_s || left == u"2"_s);
    QTest::qWait(2500);
    QCOMPARE(window->lblTime->text(), left);
    QVERIFY(window->Counting());
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window, &activate);
    QVERIFY(window->Timer->isActive());

    QVERIFY(QTest::qWaitFor([&] { return window->btn1->isVisible(); }, kLong));
    QCOMPARE(window->lblInfo->text(), u"Выберите число, указанное на картинке"_s);
    QCOMPARE(window->lblTime->text(), u"0"_s);
    QVERIFY(!window->imgCaptcha->pixmap().isNull());
    window->grab().save(u"/tmp/serfing-choice.png"_s);

    const QString answer = FSession->Emulator.SerfingAnswer();
    QPushButton* right = nullptr;
    for (QPushButton* button : {window->btn1, window->btn2, window->btn3, window->btn4, window->btn5}) {
        if (button->text() == answer)
            right = button;
    }
    QVERIFY2(right, qPrintable(answer));
    QTest::mouseClick(right, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return LogText(FSession->Emulator).contains(u"sid=1047&num=%1&rnd="_s.arg(answer)); },
                            kLong));
    // Accepted: the service's note, then the next site on view.
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text().startsWith(u"Просмотр засчитан"_s); }, kLong));
    QVERIFY(QTest::qWaitFor([&] { return SerfingTask.Int9.Id == 1183 && window->Counting(); }, kLong));
    QVERIFY(FSession->Errors.Messages.isEmpty());
}

// The countdown runs while the member can see the window, whatever the main window does, and holds
// (saying so) while the window is minimized or hidden.
void TestSerfingWindow::countdownFollowsWhatIsOnScreen()
{
    Control(u"visit-time=30"_s);
    TfrmSerfing* window = OpenSurfingWindow(true);
    QVERIFY(QTest::qWaitFor([&] { return window->Counting(); }, kLong));
    const auto ticks = [&] {
        const QString before = window->lblTime->text();
        return QTest::qWaitFor([&] { return window->lblTime->text() != before; }, 3000);
    };
    const auto holds = [&] {
        const QString before = window->lblTime->text();
        QTest::qWait(2200);
        return window->Paused() && !window->Timer->isActive() && window->lblTime->text() == before &&
               window->windowTitle() == u"Автосерфинг — пауза"_s;
    };

    // The main window goes to the tray; this window stays on screen and counts on.
    window->ProgramHidden();
    QVERIFY(!window->Paused());
    QVERIFY(ticks());

    window->showMinimized();
    QVERIFY(holds());
    window->grab().save(u"/tmp/autoserfing-paused.png"_s);
    window->ProgramShown(); // the program is back, this window is still minimized
    QVERIFY(holds());
    window->showNormal();
    QVERIFY(!window->Paused());
    QCOMPARE(window->windowTitle(), u"Автосерфинг"_s);
    QVERIFY(ticks());

    // Hidden with the program.
    window->hide();
    window->ProgramHidden();
    QVERIFY(holds());
    window->show();
    window->ProgramShown();
    QVERIFY(window->Counting() && !window->Paused());
    QVERIFY(ticks());
}

// In serfing mode with the task's timer rule, the member leaving the window holds the countdown until
// the window is active again; the program going to the tray and back does not resume it.
void TestSerfingWindow::serfingPauseOutlastsTheProgramsHideAndShow()
{
    Control(u"visit-time=30"_s);
    TfrmSerfing* window = OpenSurfingWindow(false);
    QVERIFY(QTest::qWaitFor([&] { return window->Counting(); }, kLong));
    QCOMPARE(SerfingTask.Timer, 1u);
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(window, &deactivate);
    QVERIFY(window->Paused());
    const QString left = window->lblTime->text();

    window->ProgramHidden();
    window->ProgramShown();
    QTest::qWait(2200);
    QVERIFY(window->Paused());
    QVERIFY(!window->Timer->isActive());
    QCOMPARE(window->lblTime->text(), left);
    QCOMPARE(window->windowTitle(), u"Серфинг — пауза"_s);

    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window, &activate);
    QVERIFY(!window->Paused());
    QVERIFY(window->Timer->isActive());
    // A later deactivation holds it again.
    QCoreApplication::sendEvent(window, &deactivate);
    QVERIFY(window->Paused());
}

void TestSerfingWindow::wrongNumberTakesFailurePath()
{
    TfrmSerfing* window = OpenSurfingWindow(false);
    QVERIFY(QTest::qWaitFor([&] { return window->btn1->isVisible(); }, kLong));
    const QString answer = FSession->Emulator.SerfingAnswer();
    QPushButton* wrong = window->btn1->text() == answer ? window->btn2 : window->btn1;
    QTest::mouseClick(wrong, Qt::LeftButton);

    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text() == u"Неверно выбрано число. Просмотр не засчитан"_s; },
                            kLong));
    QVERIFY(!window->btn1->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text() == u"Ждите 60 секунд"_s; }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return View(window)->url() == QUrl(u"about:blank"_s); }, kLong));
    window->grab().save(u"/tmp/serfing-wait.png"_s);
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text() == u"Ждите 59 секунд"_s; }, 3000));
}

void TestSerfingWindow::onlyThisTasksNumbersAreOffered()
{
    QVERIFY(FSession->Emulator.SetFault(u"hang"_s));
    TfrmSerfing* window = OpenSurfingWindow(false);
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    QVERIFY(picture.save(&buffer, "JPEG"));
    const QList<QPushButton*> buttons{window->btn1, window->btn2, window->btn3, window->btn4, window->btn5};
    // Each task in turn: its number list, and the buttons offered in the choice.
    const QList<std::pair<QString, QStringList>> tasks = {
        {u"11,22,33,44,55"_s, {u"11"_s, u"22"_s, u"33"_s, u"44"_s, u"55"_s}},
        {u"12, 34"_s, {u"12"_s, u"34"_s}},
        {u"1,2,3,4,5,6"_s, {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}},
        {u"7"_s, {u"7"_s}},
    };
    for (const auto& [num, offered] : tasks) {
        window->TimerWait->stop();
        SerfingTask = TInterface8();
        SerfingTask.Int9.num = num;
        SerfingTask.Int9.URL = u"http://192.168.1.10/"_s; // refused at once; the buttons are set by then
        SerfingTask.img = QString::fromLatin1(jpeg.toBase64());
        TWindowMessage message(WM_SERFING, 0, 0);
        QCoreApplication::sendEvent(window, &message);
        QCOMPARE(window->lblInfo->text(), u"Страница недоступна"_s);
        window->ShowPanels(6);
        QStringList shown;
        for (QPushButton* button : buttons) {
            if (button->isVisible())
                shown.append(button->text());
        }
        QCOMPARE(shown, offered);
    }
}

void TestSerfingWindow::unreadableReplyTakesFailurePath()
{
    QVERIFY(FSession->Emulator.SetFault(u"malformed"_s, 1));
    TfrmSerfing* window = OpenSurfingWindow(true);
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text() == u"Ждите 60 секунд"_s; }, kLong));
    QCOMPARE(FSession->Errors.Messages, QStringList{u"Неверный формат ответа"_s});
}

void TestSerfingWindow::longFailureTextFitsItsLabel()
{
    // A dropped connection explains itself at length: the whole text must stay within the label's box
    // (it stands just above the link), and a short text keeps the designed face.
    QVERIFY(FSession->Emulator.SetFault(u"drop"_s, 1));
    TfrmSerfing* window = OpenSurfingWindow(true);
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text().startsWith(u"Ошибка ("_s); }, kLong));
    const auto needed = [&] {
        return QFontMetrics(window->lblInfo->font())
            .boundingRect(window->lblInfo->rect(), Qt::AlignCenter | Qt::TextWordWrap, window->lblInfo->text());
    };
    QVERIFY2(window->lblInfo->text().size() > 40, qPrintable(window->lblInfo->text()));
    QVERIFY2(window->lblInfo->rect().contains(needed()), qPrintable(window->lblInfo->text()));
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text().startsWith(u"Ждите"_s); }, 3000));
    QCOMPARE(window->lblInfo->font().pixelSize(), 11);
}

void TestSerfingWindow::hostCheck()
{
    QVERIFY(FSession->Emulator.SetFault(u"hang"_s));
    TfrmSerfing* window = OpenSurfingWindow(true);
    const auto check = [&](const QString& url) {
        window->TimerWait->stop();
        AutoSerfingTask = TInterface9();
        AutoSerfingTask.URL = url;
        AutoSerfingTask.time = 30;
        TWindowMessage message(WM_AUTOSERFING, 0, 0);
        QCoreApplication::sendEvent(window, &message);
    };

    // A dotted address is tested at once, without a name server.
    check(u"http://192.168.1.10/"_s);
    QCOMPARE(window->lblInfo->text(), u"Страница недоступна"_s);
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text().startsWith(u"Ждите 60"_s); }, 3000));

    // A name that resolves to 127.0.0.1.
    check(u"http://localhost:%1/"_s.arg(QUrl(FSession->Emulator.SitesBaseUrl()).port()));
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text() == u"Страница недоступна"_s; }, kLong));
    QVERIFY(QTest::qWaitFor([&] { return window->lblInfo->text().startsWith(u"Ждите 60"_s); }, 3000));

    // 127.0.0.2 passes.
    FSession->Emulator.ClearRequestLog();
    check(FSession->Emulator.SitesBaseUrl() + u"tour/"_s);
    QVERIFY(QTest::qWaitFor([&] { return window->Counting(); }, kLong));
    QVERIFY(LogText(FSession->Emulator).contains(u"sites GET /tour/"_s));
}

void TestSerfingWindow::closingMidFetchStartsNothing()
{
    // A site that accepts the connection and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress(u"127.0.0.2"_s)));
    QVERIFY(FSession->Emulator.SetFault(u"hang"_s));
    TfrmSerfing* window = OpenSurfingWindow(true);
    QVERIFY(QTest::qWaitFor([&] { return CountInLog(FSession->Emulator, u"cf=autoserfing"_s) == 1; }, kLong));

    AutoSerfingTask = TInterface9();
    AutoSerfingTask.URL = u"http://127.0.0.2:%1/page"_s.arg(silent.serverPort());
    AutoSerfingTask.time = 1;
    TWindowMessage message(WM_AUTOSERFING, 0, 0);
    QCoreApplication::sendEvent(window, &message);
    // The client runs on the event loop: wait by spinning it, never by blocking it.
    QVERIFY(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, kLong));
    QTcpSocket* fetch = silent.nextPendingConnection();
    QVERIFY(QTest::qWaitFor([&] { return fetch->bytesAvailable() > 0; }, kLong));
    QVERIFY(fetch->readAll().startsWith("GET /page HTTP/1.0"));

    const QString shown = window->lblInfo->text();
    const QPointer<TfrmSerfing> watched(window);
    window->close();
    QCOMPARE(frmAutoSerfing, nullptr);
    QCOMPARE(window->lblInfo->text(), shown);
    QVERIFY(IsDeleted(watched));
    // The fetch was dropped, and neither the service nor the site hears from the window again.
    QVERIFY(QTest::qWaitFor([&] { return fetch->state() == QAbstractSocket::UnconnectedState; }, kLong));
    QTest::qWait(2500);
    QCOMPARE(CountInLog(FSession->Emulator, u"cf=autoserfing"_s), 1);
    QVERIFY(!silent.hasPendingConnections());
}

void TestSerfingWindow::closingLastWindowReleasesTheEngine()
{
    // Two windows share the engine's profile; it outlives the first to close.
    QPointer<TfrmSerfing> autosurfing = OpenSurfingWindow(true);
    QPointer<TfrmSerfing> surfing = OpenSurfingWindow(false);
    QVERIFY(QTest::qWaitFor([&] { return autosurfing->Counting(); }, kLong));
    ISerfingBrowserFactory* module = BrowserModule::Loaded();
    QVERIFY(module);
    QCOMPARE(module->BrowserCount(), 2);
    QVERIFY(QTest::qWaitFor([] { return RendererCount() > 0; }, kLong));

    surfing->close();
    QVERIFY(IsDeleted(surfing));
    QTest::qWait(100);
    QVERIFY(module->ProfileAlive());
    QVERIFY(RendererCount() > 0);

    // The last one gone, the profile goes and the renderer processes end.
    autosurfing->close();
    QVERIFY(IsDeleted(autosurfing));
    QCOMPARE(module->BrowserCount(), 0);
    QVERIFY(QTest::qWaitFor([&] { return !module->ProfileAlive(); }, kLong));
    QVERIFY(QTest::qWaitFor([] { return RendererCount() == 0; }, kLong));

    // Surfing again starts a new profile.
    QPointer<TfrmSerfing> again = OpenSurfingWindow(true);
    QVERIFY(QTest::qWaitFor([&] { return again->Counting(); }, kLong));
    QVERIFY(module->ProfileAlive());
    QVERIFY(QTest::qWaitFor([&] { return View(again)->url() == again->wb->DocumentUrl(); }, kLong));
}

// "отключить звуки" ticked (the setting's default) keeps the surfed pages silent; a change saved in the
// settings reaches the open windows at once.
void TestSerfingWindow::soundsOffMeansMuted()
{
    QVERIFY(FSession->Emulator.SetFault(u"hang"_s));
    FSetup->SetSound(false);
    TfrmSerfing* autosurfing = OpenSurfingWindow(true);
    TfrmSerfing* surfing = OpenSurfingWindow(false);
    for (TfrmSerfing* window : {autosurfing, surfing})
        QVERIFY(View(window)->page()->isAudioMuted());

    FSetup->SetSound(true);
    BroadcastToForms(WM_SETTINGS_CHANGED);
    for (TfrmSerfing* window : {autosurfing, surfing})
        QVERIFY(!View(window)->page()->isAudioMuted());

    FSetup->SetSound(false);
    BroadcastToForms(WM_SETTINGS_CHANGED);
    QVERIFY(View(autosurfing)->page()->isAudioMuted());
}

namespace {

// How loud the sound server's null sink plays over about a second: the root mean square of its
// samples (16-bit, one channel), 0 for silence, -1 when it cannot be recorded.
double SinkLevel(const QString& monitor)
{
    QProcess recorder;
    recorder.start(u"parec"_s, {u"--device="_s + monitor, u"--raw"_s, u"--format=s16le"_s, u"--channels=1"_s,
                                u"--rate=8000"_s, u"--latency-msec=50"_s});
    if (!recorder.waitForStarted(5000))
        return -1;
    QTest::qWait(1200);
    recorder.terminate();
    recorder.waitForFinished(5000);
    const QByteArray data = recorder.readAllStandardOutput();
    // The first quarter of a second may still hold what played before.
    const qsizetype skip = 2 * 8000 / 4;
    if (data.size() < skip + 2 * 2000)
        return -1;
    double sum = 0;
    qsizetype count = 0;
    for (qsizetype i = skip; i + 1 < data.size(); i += 2, ++count) {
        const auto sample = qint16(quint8(data[i]) | (quint8(data[i + 1]) << 8));
        sum += double(sample) * sample;
    }
    return std::sqrt(sum / double(count));
}

} // namespace

// Where the machine can play sound (a null sink of the test's own), the page's tone reaches the sound
// server only while sounds are on.
void TestSerfingWindow::soundsOffMeansSilent()
{
    const QString monitor = qEnvironmentVariable("ORBISTO_SINK_MONITOR");
    if (monitor.isEmpty())
        QSKIP("no sound server of the test's own (tests/desktop/null_sink.py runs one)");
    QVERIFY(FSession->Emulator.SetFault(u"hang"_s));
    FSetup->SetSound(true);
    TfrmSerfing* window = OpenSurfingWindow(true);
    QWebEnginePage* page = View(window)->page();
    QVERIFY(!page->isAudioMuted());
    // A generated tone, started without waiting for a click into the page.
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    page->runJavaScript(u"const c = new AudioContext(); const o = c.createOscillator(); o.frequency.value = 440;"
                        u" o.connect(c.destination); o.start();"_s);
    QTRY_VERIFY_WITH_TIMEOUT(page->recentlyAudible(), kLong);
    const double on = SinkLevel(monitor);
    QVERIFY2(on > 1000, qPrintable(u"level with sounds on: %1"_s.arg(on)));

    FSetup->SetSound(false);
    BroadcastToForms(WM_SETTINGS_CHANGED);
    QVERIFY(page->isAudioMuted());
    const double off = SinkLevel(monitor);
    QVERIFY2(off >= 0 && off < 50, qPrintable(u"level with sounds off: %1 (on: %2)"_s.arg(off).arg(on)));

    FSetup->SetSound(true);
    BroadcastToForms(WM_SETTINGS_CHANGED);
    const double again = SinkLevel(monitor);
    QVERIFY2(again > 1000, qPrintable(u"level with sounds on again: %1"_s.arg(again)));
    qInfo("sink level (RMS of 16-bit samples): on %.0f, off %.0f, on again %.0f", on, off, again);
}

// The engine's view is made of widgets of its own that would take the keyboard from Tab: Tab walks the
// window's own controls, and the page has the keyboard only once it is clicked.
void TestSerfingWindow::tabNeverEntersThePage()
{
    Control(u"visit-time=30"_s);
    TfrmSerfing* window = OpenSurfingWindow(true);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QVERIFY(QTest::qWaitFor([&] { return window->Counting(); }, kLong));
    QWidget* page = window->wb->Widget();
    QVERIFY(View(window));
    window->lblNewWindow->setFocus();
    QList<QWidget*> reached;
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        reached.append(QApplication::focusWidget());
    }
    QVERIFY(reached.contains(static_cast<QWidget*>(window->lblNewWindow)));
    QVERIFY(reached.contains(static_cast<QWidget*>(window->imgBanner)));
    for (QWidget* widget : reached)
        QVERIFY2(widget && widget != page && !page->isAncestorOf(widget),
                 widget ? widget->metaObject()->className() : "none");
}

QTEST_MAIN(TestSerfingWindow)
#include "tst_SerfingWindow.moc"
