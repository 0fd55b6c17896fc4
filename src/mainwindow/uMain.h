#pragma once

#include "common/DateTime.h"
#include "protocol/ServiceBackoff.h"
#include "protocol/uDispatch.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uTypes.h"
#include "ui/DesignLook.h"
#include "ui/KeyboardAccess.h"

#include <QByteArray>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class TBannerImage;
class THttpCli;
class TNewsLabel;
class TTrayWatch;
struct TSerfingHost;

// A label that reports a left click (and, once it takes the focus, Enter or Space); the summary links
// and the logo.
class TClickLabel : public TActivatableLabel
{
    Q_OBJECT

public:
    explicit TClickLabel(QWidget* parent = nullptr);
    int Tag = 0;

Q_SIGNALS:
    void clicked(TClickLabel* sender);
};

// The main window: account summary, periodic update, banner and news, commands and tray.
class TfrmMain : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Starts the banner request unless one is in flight.
    void RequestBanner();
    // Opens the child window of index 0..4 or brings it forward.
    void ShowChildWindow(int index);
    // The two calls a surfing window makes back to this window.
    TSerfingHost SerfingHost();
    // What "Настройки" opens; the shell that composes the windows provides its settings dialog.
    void SetSettingsDialog(std::function<void()> open) { FOpenSettings = std::move(open); }
    // What "Заработок и визиты" opens; the shell provides the window (the entry shows only once it does).
    void SetStatisticsWindow(std::function<void()> open);

    // Periodic update and tray.
    void ApplyTimerSettings();
    void TimerUpdateTimer();
    void HttpCliRequestDone(int errCode);
    void NotifyChanges(TNoticeFlags flags);
    void HideToTray();
    void ShowFromTray();
    bool HiddenToTray() const { return FHiddenToTray; }
    TTrayWatch* TrayWatch() const { return FTrayWatch; }
    bool TrayAnimating() const { return FTrayAnimating; }

    // Banner and news.
    void HttpCliBannerRequestDone(int errCode);
    void HttpCliImageRequestDone(int errCode);
    // Shows a downloaded banner body here and in the open surfing windows; anything that is not a
    // picture of a known kind leaves the old picture in place.
    void ShowBannerPicture(const QByteArray& body);
    void FormResize();

    // Commands.
    void actShowWindowExecute();
    void actSerfingExecute();
    void actAutoSerfingExecute();
    void actInfoExecute();
    void actReferalExecute();
    void actAccountExecute();
    void actUpdateExecute();
    void actReconnecnExecute();
    void actAutorunExecute();
    void actAboutExecute();
    void actExitExecute();
    void actStatisticsExecute();
    void actChatExecute();
    void actForumExecute();
    void PopupActionBarPopup();
    void btnSetupClick();
    void btnCloseClick();

    static QString ForumPageAddress();

    // Top panel.
    TBevelPanel* pnlTop = nullptr;
    TClickLabel* imgLogo = nullptr;
    QLabel* img4 = nullptr;
    QLabel* lblDateNews = nullptr;
    TNewsLabel* NewsLabel = nullptr;
    // Summary.
    QLabel* lbl2 = nullptr;
    QLabel* lblUserName = nullptr;
    QLabel* img1 = nullptr;
    QLabel* img2 = nullptr;
    QLabel* img3 = nullptr;
    QLabel* lblBalans = nullptr;
    QLabel* lblCredits = nullptr;
    QLabel* lblRating = nullptr;
    std::array<QLabel*, 8> lblStat{};
    TClickLabel* lblStatEx2 = nullptr;
    TClickLabel* lblStatEx3 = nullptr;
    TClickLabel* lblStatEx41 = nullptr;
    TClickLabel* lblStatEx42 = nullptr;
    TClickLabel* lblStatEx6 = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnUpdate = nullptr;
    QPushButton* btnSetup = nullptr;
    QPushButton* btnAccount = nullptr;
    // Opens the statistics window; shown once the shell provides one.
    QPushButton* btnStatistics = nullptr;
    // Banner.
    TBevelPanel* pnlBanner = nullptr;
    TBannerImage* imgBanner = nullptr;

    QTimer* TimerUpdate = nullptr;
    // While the service is unreachable, the timer's ticks leave it alone for longer and longer.
    TServiceBackoff UpdateBackoff;
    QTimer* TimerTray = nullptr;
    QSystemTrayIcon* TrayIcon = nullptr;
    std::array<QIcon, 2> ImageListTray;
    QMenu* PopupActionBar = nullptr;
    QMenu* mnuMore = nullptr;
    // The tray menu's commands as the window's context menu (right click, menu key).
    QMenu* mnuWindow = nullptr;

    QAction* actShowWindow = nullptr;
    QAction* actSerfing = nullptr;
    QAction* actAutoSerfing = nullptr;
    QAction* actInfo = nullptr;
    QAction* actReferal = nullptr;
    QAction* actAccount = nullptr;
    QAction* actUpdate = nullptr;
    QAction* actReconnecn = nullptr;
    QAction* actAutorun = nullptr;
    QAction* actAbout = nullptr;
    QAction* actExit = nullptr;
    QAction* actChat = nullptr;
    QAction* actForum = nullptr;
    QAction* actStatistics = nullptr;

    THttpCli* HttpCli = nullptr;
    THttpCli* HttpCliBanner = nullptr;
    THttpCli* HttpCliImage = nullptr;

Q_SIGNALS:
    // A tray balloon was shown (or would have been, where the desktop has no tray).
    void balloonShown(const QString& title, const QString& text);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> FOpenSettings;
    std::function<void()> FOpenStatistics;

    void FormCreate();
    void CreateControls();
    void CreateActions();
    void CreateTray();
    // Adds the tray menu's entries to `menu`; returns its "Дополнительно" submenu.
    QMenu* FillCommandMenu(QMenu* menu);
    bool TrayAvailable();
    void TrayAvailabilityChanged(bool available);
    // Looks for tray changes only while they matter: the window is hidden, or there is no tray.
    void UpdateTrayWatch();
    void PlaceAnchoredControls();

    void WMInfo(TNoticeFlags flags);
    void WMNews();
    void WMBanner();
    void PlaceLinks();
    void PlaceUserName();
    void SetUpKeyboardAndNames();
    void UpdateSpokenNames();
    void lblStatEx2Click(TClickLabel* sender);
    void lblMoreClick();
    void imgBannerClick();
    void TimerTrayTimer();
    void StopTrayAnimation();
    void UpdateTrayToolTip();
    bool SurfingWindowOpen() const;
    void AskBeforeClosing();

    TFormRegistration FRegistration{this};
    TTrayWatch* FTrayWatch = nullptr;
    bool FHiddenToTray = false;
    bool FHidePending = false;
    bool FTrayAnimating = false;
    int FTrayFrame = 0;
    bool FTimerEnabled = false;
    // What the summary showed before the fill under way: the balloon says how much changed.
    TInterface1 FShownAccount;
    // The [X] of a window with surfing under way asks first; the exit commands do not.
    enum class TClosing
    {
        AskFirst,
        Asking,
        Agreed
    };
    TClosing FClosing = TClosing::AskFirst;
    QString FShownNewsTitle;
    TDateTime FShownNewsDate = 0;
};

extern TfrmMain* frmMain;

// The program's icon in every size it is drawn at.
QIcon ApplicationIcon();
