#pragma once

#include "common/DateTime.h"
#include "serfing/core/SurfingRecovery.h"
#include "serfing/core/uCookie.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMargins>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>

class THostLookup;
class QLabel;
class QPushButton;
class QTimer;
class TBannerImage;
class THttpCli;
class TFormRegistration;
class TWindowPlacement;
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

    // Where the window goes when it is not maximized, for this window's designed client size (see
    // TWindowPlacement::NormalPlacement).
    static QRect NormalPlacement(const QRect& area, QSize minimum, QMargins frame, qreal devicePixelRatio = 1.0);

    // What the program tells the window; the window decides what its countdown does. The countdown
    // follows what the member can see: it runs while the window is on screen, whatever the main window
    // does, and holds while the window is hidden or minimized.
    void ProgramHidden();
    void ProgramShown();
    // The main window's banner has changed: this window shows the same picture.
    void ShowBanner(const TBannerImage& banner);
    // For tests of the program around the window: a countdown of `seconds` as if a page had just been
    // reported on view.
    void StartCountdownForTest(int seconds);

    bool AutoMode() const { return FAutoMode; }
    bool Closing() const { return FPhase == TPhase::Closing; }
    // A page of this visit is on view and its countdown runs or is held.
    bool Counting() const { return FPhase == TPhase::Viewing || FPhase == TPhase::Paused; }
    // The countdown is held: the window is out of sight, deactivated in serfing mode with the task's
    // timer rule, or a dialog of the page covers it.
    bool Paused() const { return FPhase == TPhase::Paused; }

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
    QLabel* lblReason = nullptr;     // above the emptied page during the wait: why the visit failed
    ISerfingBrowser* wb = nullptr;   // a child widget, from the browser module
    QTimer* Timer = nullptr;         // the countdown, ticking once a second
    QTimer* TimerWait = nullptr;     // the wait after a failure
    QTimer* TimerView = nullptr;     // how long a page handed to the browser may take to be on view
    THttpCli* HttpCli = nullptr;     // service requests
    THttpCli* HttpSerfing = nullptr; // the page fetch
    TSurfingRecovery FRecovery;      // failure waits, error boxes and sleep while unattended

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    class THandlerScope;

    // The phases of a visit. Each has its panels, its running timer and what the browser holds; Enter
    // is the one place that sets them.
    enum class TPhase
    {
        Requesting,   // asking for a site; lblInfo "Ждите..."
        Confirming,   // confirming the site just viewed; its answer goes to the history
        ReadingTask,  // the service's note on show for a second before the task is read
        CheckingHost, // the site's name is looked up and its address checked
        Fetching,     // the page is fetched and rewritten
        AwaitingView, // handed to the browser, not yet on view: nothing counts
        Viewing,      // on view, counting down
        Paused,       // on view, the countdown held (see CountdownHeld)
        Choosing,     // serfing mode: counted down, the number is asked for without time limit
        Failed,       // the failure's text, then 60 seconds of waiting
        Broken,       // the browser engine cannot show pages any more: said, and nothing more is tried
        Closing,      // closed: every completion is ignored
    };

    void BuildForm();
    void BuildTopPanel();
    void BuildChoiceParts();
    void BuildStatusParts();
    void BuildNewWindowLink();
    void BuildPageArea();
    void BuildTimers();
    void BuildClients();
    void FormCreate();
    void FormClose();
    void Enter(TPhase phase);
    void ShowPhasePanels(TPhase phase);
    void RunPhaseTimers(TPhase phase);
    bool InPhase(std::initializer_list<TPhase> phases) const;
    // Viewing or Paused, whichever the holds say.
    void EnterCountdown();
    bool OutOfSight() const;
    bool CountdownHeld() const;
    // Moves between Viewing and Paused when a hold comes or goes.
    void FollowHolds();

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
    void PageFailed(const QString& reason);
    void DialogCovers(bool covered);
    void BrowserBroken(const QString& reason);
    void ReplaceBrowser();
    void btn1Click(QPushButton* sender);
    void imgBannerClick();
    void lblNewWindowClick();
    void WMActivate(bool active);

    void UpdateTitle();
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
    TPhase FPhase = TPhase::Requesting;
    // The browser that reported itself gone; a new one takes its place before the next page is shown.
    const ISerfingBrowser* FLostBrowser = nullptr;
    QElapsedTimer FLastLoss; // when the browser was last lost
    // Holds on the countdown besides the window being out of sight: the member left a serfing window
    // whose task counts only while it is active (until it is activated again), or a page's dialog
    // covers the page.
    bool FHeldByDeactivation = false;
    bool FDialogCovers = false;
    // The visit whose confirmation is in flight (phase Confirming): the history keeps it with the
    // service's answer.
    struct
    {
        qint64 SiteId = 0;
        int Seconds = 0;
    } FConfirming;
    TWindowPlacement* FPlacement = nullptr;
    QTimer* FPauseTimer = nullptr;
    std::function<void()> FAfterPause;
    int FHandlerDepth = 0;
    bool FDeletePending = false;
    std::unique_ptr<TFormRegistration> FRegistration;
};

extern TfrmSerfing* frmSerfing;
extern TfrmSerfing* frmAutoSerfing;
