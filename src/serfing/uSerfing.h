#pragma once

#include "common/DateTime.h"
#include "serfing/core/uCookie.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMargins>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class THostLookup;
class QLabel;
class QPushButton;
class QTimer;
class TBannerImage;
class THttpCli;
class TFormRegistration;
class ISerfingBrowser;
class IDocumentSource;

// What a surfing window needs from the window that opens it: the banner picture on show now (copied at
// creation) and a way to ask for a fresh banner. Either may be empty.
struct TSerfingHost
{
    std::function<const TBannerImage*()> BannerPicture;
    std::function<void()> RequestBanner;
};

// The surfing window, in serfing (picture-number check) or autosurfing (unattended) mode. A visit:
// site request, reading the task, host check, page fetch and rewrite, countdown, (number choice,)
// confirmation, whose reply is the next site. Every failure shows its text, waits 60 seconds and
// asks for a new site.
class TfrmSerfing : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmSerfing(bool autoMode, TSerfingHost host = {}, QWidget* owner = nullptr);
    ~TfrmSerfing() override;

    // Starts a site request: false asks for a site, true confirms the one just viewed.
    void RequestSite(bool AConfirm);
    // Applies a visibility set: bit 0 logo and countdown, bit 1 picture and number buttons, bit 2
    // the message.
    void ShowPanels(quint8 AFlags);
    // The common failure path: the text for a second, an empty browser, then the 60-second wait.
    void ShowErrorAndWait(const QString& AText);
    // Lays out the top panel (status parts beside the banner).
    void FormResize();

    // Where the window goes when it is not maximized: client size at least `minimum` and the
    // designed size, but never more than fits `area` with the frame around it; the frame centred in
    // `area`. All in device-independent pixels; at a scale other than 1 the size leaves a pixel more on
    // every side for Qt's rounding of the frame. Returns the frame's top-left and the client size.
    static QRect NormalPlacement(const QRect& area, QSize minimum, QMargins frame, qreal devicePixelRatio = 1.0);
    // Whether a window with these flags and frame margins is one the window manager frames, so its
    // margins tell the frame this window will get; `screen` bounds what a frame can be.
    static bool IsWindowManagerFrame(Qt::WindowFlags flags, const QMargins& margins, const QSize& screen);

    bool AutoMode() const { return FAutoMode; }
    bool Closing() const { return FClosing; }

    // The parts of the form.
    QWidget* pnlTop = nullptr;
    TBannerImage* imgBanner = nullptr;
    QWidget* pnlBack = nullptr;
    QLabel* imgCaptcha = nullptr;
    QPushButton* btn1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* btn3 = nullptr;
    QPushButton* btn4 = nullptr;
    QPushButton* btn5 = nullptr;
    QLabel* lblInfo = nullptr;
    QLabel* lblNewWindow = nullptr;
    QLabel* lblTime = nullptr;
    QLabel* imgLogo = nullptr;
    ISerfingBrowser* wb = nullptr;   // a child widget, from the browser module
    QTimer* Timer = nullptr;         // the countdown, ticking once a second
    QTimer* TimerWait = nullptr;     // the wait after a failure
    QTimer* TimerView = nullptr;     // how long a page handed to the browser may take to be on view
    THttpCli* HttpCli = nullptr;     // service requests
    THttpCli* HttpSerfing = nullptr; // the page fetch
    bool FCounting = false;          // a countdown is running

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    class THandlerScope;

    void BuildForm();
    void FormCreate();
    // Sizes and centres the normal geometry on the screen the window opens on, then asks for maximized.
    void PlaceOnScreen();
    // Asks the window manager to maximize the window, once, when it is first activated.
    void EnsureMaximized();
    // Gives a native window made anew the maximized state the widget still has.
    void KeepMaximizedOnNewNativeWindow();
    // Centres the restored window, frame included, in the free area of its screen, then checks the place
    // again as the window manager settles it (the frame it reports during the restore may be stale).
    void CentreRestored();
    bool PlaceRestored(); // with FFrame; false when already there or no longer restored
    void WidenFrame();
    void QueueCentringCheck();
    void CorrectCentring();
    void FormClose();

    void HttpCliRequestDone(int ErrCode);
    void WMSerfing();
    void WMAutoSerfing();
    void ReadSerfingTask();
    void StartHostCheck();
    void PingDnsLookupDone(const QStringList& addresses, const QString& error);
    void CheckResolvedAddress(const QString& address);
    void StartPageFetch();
    void HttpSerfingCookie(const QString& data, bool& accept);
    void HttpSerfingLocationChange();
    void HttpSerfingRequestDone(int ErrCode);
    void TimerTimer();
    void TimerWaitTimer();
    // The browser: a page of this visit on view (the countdown starts), or the browser gone.
    void ConnectBrowser();
    void ApplySoundSetting();
    void ShowVisitPage();
    void DocumentOnView();
    void BrowserLost();
    void ReplaceBrowser();
    void StopCountdown();
    void ForgetVisitPage();
    void btn1Click(QPushButton* sender);
    void imgBannerClick();
    void lblNewWindowClick();
    void WMActivate(bool active);

    // Shows a message in lblInfo, in a smaller face when the designed one would overflow its two lines.
    void SetInfoText(const QString& text);
    // Runs `then` after a 1000 ms pause during which the window stays painted and responsive.
    void PauseThen(std::function<void()> then);
    QString& TaskNum();
    const QString& TaskUrl() const;
    void LeaveHandler();

    void RequestBanner();

    const bool FAutoMode;
    const TSerfingHost FHost;
    std::array<QPushButton*, 5> FNumberButtons{};
    int FNumberCount = 5; // buttons that carry a number of the current task
    TCookieManager FCookieJar;
    QString FFetchReferer;
    QString FFetchUrl;
    int FTimerTag = 0;
    int FTimerWaitTag = 0;
    THostLookup* FLookup = nullptr; // a child, so it is gone with the window
    TDateTime FDeactivatedAt = 0;
    // The page of this visit as handed to the browser, kept until the visit ends so that a browser
    // started anew can show it again.
    std::shared_ptr<const IDocumentSource> FDocument;
    bool FAwaitingView = false; // handed over, not yet reported on view: no countdown yet
    bool FChoosing = false;     // the countdown ended with the page on view; the number is asked for
    bool FBrowserLost = false;  // the browser is gone; a new one is made for the next page
    QElapsedTimer FLastLoss;    // when the browser was last lost
    bool FClosing = false;
    // The visit whose confirmation is in flight: the history keeps it with the service's answer.
    struct
    {
        bool Pending = false;
        qint64 SiteId = 0;
        int Seconds = 0;
    } FConfirming;
    bool FPaused = false;
    bool FMaximizePending = true;
    QMargins FFrame; // the widest frame the window manager has drawn around the program's windows
    static constexpr int kCentreCorrections = 3; // a bound, so a window manager that insists is not fought
    int FCentreCorrections = 0;
    bool FCentreCheckQueued = false;
    QTimer* FPauseTimer = nullptr;
    std::function<void()> FAfterPause;
    int FHandlerDepth = 0;
    bool FDeletePending = false;
    std::unique_ptr<TFormRegistration> FRegistration;
};

extern TfrmSerfing* frmSerfing;
extern TfrmSerfing* frmAutoSerfing;
