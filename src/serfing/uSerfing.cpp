#include "uSerfing.h"

#include "BrowserModule.h"
#include "CaptchaImage.h"
#include "common/Errors.h"
#include "common/Logging.h"
#include "history/HistoryJournal.h"
#include "net/HostLookup.h"
#include "net/RequestLog.h"
#include "net/THttpCli.h"
#include "platform/BuildConfig.h"
#include "platform/ShellOpen.h"
#include "protocol/uDispatch.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uRequests.h"
#include "protocol/uTypes.h"
#include "serfing/core/PageRewrite.h"
#include "serfing/core/SerfingRules.h"
#include "serfing/core/UrlParts.h"
#include "settings/uSetup.h"
#include "ui/DesignLook.h"
#include "ui/KeyboardAccess.h"
#include "ui/Readability.h"
#include "ui/WindowPlacement.h"
#include "ui/uBannerImage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

using namespace Qt::StringLiterals;

TfrmSerfing* frmSerfing = nullptr;
TfrmSerfing* frmAutoSerfing = nullptr;

namespace {

const QString kWaitText = u"Ждите..."_s;
const QString kLoadingText = u"Загрузка..."_s;
const QString kChooseText = u"Выберите число, указанное на картинке"_s;
const QString kMissingDataText = u"Отсутствуют необходимые данные"_s;
const QString kUnavailableText = u"Страница недоступна"_s;
const QString kCannotLoadText = u"Невозможно загрузить страницу"_s;
const QString kRequestErrorText = u"Ошибка (%1)"_s;
// Shown when the reply could not be read: the parser has already told the user why.
const QString kReplyErrorText = u"Ошибка"_s;
const QString kBrowserRestartText = u"Браузер закрылся с ошибкой, перезапуск..."_s;
const QString kBrowserLostText = u"Браузер закрылся с ошибкой"_s;
const QString kBrowserBrokenText = u"Браузер больше не может показывать страницы. Перезапустите программу."_s;
const QString kPausedText = u"Пауза"_s;

// A page handed to the browser that is not on view by then counts as one that cannot be loaded.
constexpr int kViewWaitMs = 60000;
// A browser lost again this soon after the last loss is not started a third time for the same visit.
constexpr qint64 kRelaunchWindowMs = 60000;

const QColor kInfoColor(0xFF, 0x80, 0x00);
const QColor kLinkColor(0x4E, 0x5D, 0x98);
constexpr int kTopHeight = 83;
const QSize kDesignClientSize(648, 453);
constexpr int kInfoPixelSize = 11;
constexpr int kBevel = 2;

// A site's page that could not be shown, for the log; the address without credentials or tokens.
void LogPageFailure(const QString& address, const QString& reason)
{
    qCWarning(lcSurfing).noquote()
        << QStringLiteral("Страница сайта не загружена: %1: %2").arg(RequestLog::AddressForLog(address), reason);
}

// The window's 160x60 logo: the name above a dial, whose middle is left free for the countdown
// (lblTime stands over it). While the countdown is held, «Пауза» stands in the name's place.
QPixmap LogoPicture(bool paused)
{
    QPixmap logo(160, 60);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kLinkColor, 2));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(20, 14, 120, 44), 8, 8);
    painter.setBrush(kPanelColor);
    painter.drawEllipse(QPointF(81.5, 35.5), 19, 19);
    painter.setPen(kLinkColor);
    painter.setFont(DesignPixelFont(12, true));
    painter.drawText(QRect(0, 0, 160, 14), Qt::AlignCenter, paused ? kPausedText.toUpper() : u"ORBISTO"_s);
    painter.setFont(DesignPixelFont(10));
    painter.drawText(QRect(22, 14, 38, 44), Qt::AlignCenter, u"\u25B6"_s);
    painter.drawText(QRect(102, 14, 38, 44), Qt::AlignCenter, u"\u25C0"_s);
    return logo;
}

// Text on the light blue panel keeps the design's dark colours under any theme; the number buttons
// show hover and focus and take Enter; the narrow link keeps its text inside its box with any face.
void SetUpReadingAndReach(TfrmSerfing* form)
{
    UseDesignTextColor(form->pnlTop);
    for (QPushButton* button : {form->btn1, form->btn2, form->btn3, form->btn4, form->btn5}) {
        RaiseOnHoverOrFocus(button);
        PressOnEnter(button);
        // Raised, the button is filled with the theme's button colour; a dark one would hide its black
        // text, so it gets the panel's light colour instead.
        FollowThemeChanges(button, [button] {
            QPalette palette = button->palette();
            const QColor themed = QApplication::palette(button).color(QPalette::Button);
            const bool dark = ContrastRatio(palette.color(QPalette::ButtonText), themed) < kMinTextContrast;
            palette.setColor(QPalette::Button, dark ? kPanelColor.lighter(108) : themed);
            button->setPalette(palette);
        });
    }
    ShrinkFontToFit(form->lblNewWindow, form->lblNewWindow->font(), 8);
}

} // namespace

// Keeps the window alive while one of its handlers is on the stack: a handler may run a modal
// loop (the parser's error box, a page's script dialog) inside which the window can be closed.
class TfrmSerfing::THandlerScope
{
public:
    explicit THandlerScope(TfrmSerfing* form) : FForm(form) { ++FForm->FHandlerDepth; }
    ~THandlerScope() { FForm->LeaveHandler(); }
    THandlerScope(const THandlerScope&) = delete;
    THandlerScope& operator=(const THandlerScope&) = delete;

private:
    TfrmSerfing* FForm;
};

TfrmSerfing::TfrmSerfing(bool autoMode, TSerfingHost host, QWidget* owner)
    : QWidget(owner, Qt::Window), FAutoMode(autoMode), FHost(std::move(host))
{
    FPlacement = new TWindowPlacement(this, kDesignClientSize);
    FLookup = new THostLookup(this);
    connect(FLookup, &THostLookup::finished, this, &TfrmSerfing::PingDnsLookupDone);
    BuildForm();
    SetUpReadingAndReach(this);
    FRegistration = std::make_unique<TFormRegistration>(this);
    FormCreate();
}

TfrmSerfing::~TfrmSerfing()
{
    FPhase = TPhase::Closing;
    TfrmSerfing*& instance = FAutoMode ? frmAutoSerfing : frmSerfing;
    if (instance == this)
        instance = nullptr;
}

void TfrmSerfing::BuildForm()
{
    // Serfing mode must not be minimized away from its countdown: no minimize button and, through the
    // hints the window manager reads, no minimize action at all. Set before the native window exists,
    // so the first map already carries them.
    if (!FAutoMode)
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                       Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(DesignPixelFont(11));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    BuildTopPanel();
    BuildChoiceParts();
    BuildStatusParts();
    BuildPageArea();
    BuildTimers();
    BuildClients();
}

// The light blue panel with the banner and the status parts beside it.
void TfrmSerfing::BuildTopPanel()
{
    pnlTop = new TBevelPanel(this, kPanelColor, TBevelPanel::TEdge::Bottom);
    pnlTop->setObjectName(u"pnlTop"_s);
    pnlTop->setFixedHeight(kTopHeight);
    pnlTop->installEventFilter(this);

    imgBanner = new TBannerImage(pnlTop);
    imgBanner->setObjectName(u"imgBanner"_s);
    imgBanner->setFocusPolicy(Qt::TabFocus);
    imgBanner->setAccessibleName(u"Баннер"_s);
    connect(imgBanner, &TBannerImage::clicked, this, &TfrmSerfing::imgBannerClick);

    pnlBack = new QWidget(pnlTop);
    pnlBack->setObjectName(u"pnlBack"_s);
    pnlBack->setGeometry(2, 3, 161, 75);
}

// The picture and the five number buttons of the choice.
void TfrmSerfing::BuildChoiceParts()
{
    imgCaptcha = new QLabel(pnlBack);
    imgCaptcha->setObjectName(u"imgCaptcha"_s);
    imgCaptcha->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imgCaptcha->setGeometry(pnlBack->width() - 120, 0, 120, 75);
    imgCaptcha->hide();

    for (int i = 0; i < 5; ++i) {
        auto* button = new QPushButton(pnlBack);
        button->setObjectName(u"btn%1"_s.arg(i + 1));
        button->setFlat(true);
        button->setGeometry(1 + 32 * i, -1, 30, 30);
        button->setFont(DesignPixelFont(11));
        SetTextColor(button, Qt::black);
        button->hide();
        connect(button, &QPushButton::clicked, this, [this, button] { btn1Click(button); });
        FNumberButtons[static_cast<size_t>(i)] = button;
    }
    btn1 = FNumberButtons[0];
    btn2 = FNumberButtons[1];
    btn3 = FNumberButtons[2];
    btn4 = FNumberButtons[3];
    btn5 = FNumberButtons[4];
}

// The message, the link, and the countdown over the logo.
void TfrmSerfing::BuildStatusParts()
{
    lblInfo = new QLabel(kWaitText, pnlBack);
    lblInfo->setObjectName(u"lblInfo"_s);
    lblInfo->setGeometry(2, 27, 156, 33);
    lblInfo->setAlignment(Qt::AlignCenter);
    lblInfo->setWordWrap(true);
    SetTextColor(lblInfo, kInfoColor);

    BuildNewWindowLink();

    lblTime = new QLabel(u"60"_s, pnlBack);
    lblTime->setObjectName(u"lblTime"_s);
    lblTime->setGeometry(66, 18, 31, 35);
    lblTime->setAlignment(Qt::AlignCenter);
    lblTime->setFont(DesignPixelFont(16, true));
    SetTextColor(lblTime, kLinkColor);
    lblTime->hide();

    imgLogo = new QLabel(pnlBack);
    imgLogo->setObjectName(u"imgLogo"_s);
    imgLogo->setGeometry(0, 0, 160, 60);
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setPixmap(LogoPicture(false));
    imgLogo->setCursor(Qt::PointingHandCursor);
    imgLogo->hide();
    imgLogo->lower();
}

void TfrmSerfing::BuildNewWindowLink()
{
    auto* newWindow = new TActivatableLabel(pnlBack);
    newWindow->setText(u"Открыть ссылку в новом окне"_s);
    // Reached with Tab and followed with Enter or Space, as the mouse follows it.
    newWindow->setFocusPolicy(Qt::TabFocus);
    connect(newWindow, &TActivatableLabel::activated, this, &TfrmSerfing::lblNewWindowClick);
    lblNewWindow = newWindow;
    lblNewWindow->setObjectName(u"lblNewWindow"_s);
    lblNewWindow->setGeometry(3, 59, 154, 13);
    lblNewWindow->setCursor(Qt::PointingHandCursor);
    SetTextColor(lblNewWindow, kLinkColor);
    QFont underlined = lblNewWindow->font();
    underlined.setUnderline(true);
    lblNewWindow->setFont(underlined);
    lblNewWindow->installEventFilter(this);
}

// The page area: the browser, with the failure's reason above it during the wait.
void TfrmSerfing::BuildPageArea()
{
    // Above the emptied page through the failure's wait, so the reason stays in view while lblInfo
    // counts the seconds.
    lblReason = new QLabel(this);
    lblReason->setObjectName(u"lblReason"_s);
    lblReason->setAlignment(Qt::AlignCenter);
    lblReason->setWordWrap(true);
    lblReason->setMargin(12);
    lblReason->setFont(DesignPixelFont(15, true));
    lblReason->setTextInteractionFlags(Qt::NoTextInteraction);
    lblReason->hide();

    wb = BrowserModule::CreateBrowser(this);
    ConnectBrowser();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlTop);
    layout->addWidget(lblReason);
    layout->addWidget(wb->Widget(), 1);
}

void TfrmSerfing::BuildTimers()
{
    Timer = new QTimer(this);
    Timer->setInterval(1000);
    // A coarse timer may tick up to 5 % early: a visit would then be confirmed before its page was on view
    // for its whole time.
    Timer->setTimerType(Qt::PreciseTimer);
    connect(Timer, &QTimer::timeout, this, &TfrmSerfing::TimerTimer);
    TimerWait = new QTimer(this);
    TimerWait->setInterval(1000);
    connect(TimerWait, &QTimer::timeout, this, &TfrmSerfing::TimerWaitTimer);
    TimerView = new QTimer(this);
    TimerView->setSingleShot(true);
    TimerView->setInterval(kViewWaitMs);
    connect(TimerView, &QTimer::timeout, this, [this] {
        if (FPhase != TPhase::AwaitingView)
            return;
        const THandlerScope scope(this);
        LogPageFailure(FFetchUrl, QStringLiteral("страница не показана за %1 с").arg(kViewWaitMs / 1000));
        ShowErrorAndWait(kCannotLoadText);
    });
    FPauseTimer = new QTimer(this);
    FPauseTimer->setSingleShot(true);
    FPauseTimer->setInterval(1000);
    connect(FPauseTimer, &QTimer::timeout, this, [this] {
        if (Closing() || !FAfterPause)
            return;
        const THandlerScope scope(this);
        const auto then = std::move(FAfterPause);
        FAfterPause = nullptr;
        then();
    });
}

void TfrmSerfing::BuildClients()
{
    HttpCli = new THttpCli(TRequestKind::Surfing, this);
    HttpCli->setObjectName(ReplyKindName(FAutoMode ? rkAutoSerfing : rkSerfing));
    connect(HttpCli, &THttpCli::RequestDone, this, &TfrmSerfing::HttpCliRequestDone);
    HttpSerfing = new THttpCli(TRequestKind::SitePage, this);
    HttpSerfing->setObjectName(QStringLiteral("страница сайта"));
    connect(HttpSerfing, &THttpCli::RequestDone, this, &TfrmSerfing::HttpSerfingRequestDone);
    connect(HttpSerfing, &THttpCli::CookieReceived, this, &TfrmSerfing::HttpSerfingCookie);
    connect(HttpSerfing, &THttpCli::LocationChange, this, &TfrmSerfing::HttpSerfingLocationChange);
}

void TfrmSerfing::FormCreate()
{
    FPlacement->PlaceOnScreen();
    HttpSerfing->SetAccept(u"image/jpeg, application/x-ms-application, image/gif, application/xaml+xml, "
                           u"image/pjpeg, application/x-ms-xbap, application/x-shockwave-flash, */*"_s);
    HttpSerfing->SetAcceptLanguage(u"ru-RU"_s);
    HttpSerfing->SetConnection(u"Keep-Alive"_s);
    // The host check looks at the advertised name once; this holds on every hop and every address.
    HttpSerfing->SetAddressPolicy([](const QString& address) { return !IsRefusedAddress(ParseIPv4(address)); });

    if (const TBannerImage* banner = FHost.BannerPicture ? FHost.BannerPicture() : nullptr)
        imgBanner->AssignPicture(*banner);
    // Until a banner arrives the picture is a 1x1 placeholder.
    if (!imgBanner->HasPicture())
        imgBanner->resize(1, 1);

    UpdateTitle();
    FormResize();
    RequestSite(false);
}

// The one place where a phase's panels, timers and hold on the visit's page are set.
void TfrmSerfing::Enter(TPhase phase)
{
    FPhase = phase;
    // The page is kept while it may have to be shown again (a browser started anew); any other phase
    // lets it go.
    if (!InPhase({TPhase::AwaitingView, TPhase::Viewing, TPhase::Paused, TPhase::Choosing}))
        FDocument.reset();
    // A deactivation hold belongs to the page on view; a new visit starts without it.
    if (!InPhase({TPhase::AwaitingView, TPhase::Viewing, TPhase::Paused}))
        FHeldByDeactivation = false;
    RunPhaseTimers(phase);
    ShowPhasePanels(phase);
    UpdateTitle();
}

void TfrmSerfing::RunPhaseTimers(TPhase phase)
{
    if (phase == TPhase::Viewing)
        Timer->start();
    else
        Timer->stop();
    if (phase == TPhase::AwaitingView)
        TimerView->start();
    else
        TimerView->stop();
    // The wait starts after the failure's pause; every other phase ends it.
    if (phase != TPhase::Failed)
        TimerWait->stop();
    // A pause in progress belonged to the phase just left.
    FPauseTimer->stop();
    FAfterPause = nullptr;
}

void TfrmSerfing::ShowPhasePanels(TPhase phase)
{
    lblReason->hide();
    switch (phase) {
    case TPhase::Requesting:
    case TPhase::Confirming:
        SetInfoText(kWaitText);
        lblTime->setText(u"..."_s);
        ShowPanels(4);
        break;
    case TPhase::ReadingTask:
    case TPhase::CheckingHost:
    case TPhase::Fetching:
    case TPhase::AwaitingView:
    case TPhase::Failed:
        ShowPanels(4);
        break;
    case TPhase::Viewing:
    case TPhase::Paused:
        imgLogo->setPixmap(LogoPicture(phase == TPhase::Paused));
        ShowPanels(1);
        break;
    case TPhase::Choosing:
        SetInfoText(kChooseText);
        ShowPanels(6);
        break;
    case TPhase::Broken:
        ShowPanels(4);
        break;
    case TPhase::Closing:
        break;
    }
}

bool TfrmSerfing::InPhase(std::initializer_list<TPhase> phases) const
{
    return std::find(phases.begin(), phases.end(), FPhase) != phases.end();
}

void TfrmSerfing::EnterCountdown()
{
    Enter(CountdownHeld() ? TPhase::Paused : TPhase::Viewing);
}

bool TfrmSerfing::OutOfSight() const
{
    return !isVisible() || isMinimized();
}

bool TfrmSerfing::CountdownHeld() const
{
    return OutOfSight() || FHeldByDeactivation || FDialogCovers;
}

void TfrmSerfing::FollowHolds()
{
    if (FPhase == TPhase::Viewing && CountdownHeld())
        Enter(TPhase::Paused);
    else if (FPhase == TPhase::Paused && !CountdownHeld())
        Enter(TPhase::Viewing);
}

void TfrmSerfing::UpdateTitle()
{
    const QString title = FAutoMode ? u"Автосерфинг"_s : u"Серфинг"_s;
    // Said in the title too, which is what a minimized window still shows on the task bar.
    setWindowTitle(FPhase == TPhase::Paused ? u"%1 — %2"_s.arg(title, kPausedText.toLower()) : title);
}

// The main window going to the tray hides none of the surfing windows: each counts on while the member
// can see it, and a window out of sight holds its countdown by its own events. The program's word is
// taken as a prompt to look again.
void TfrmSerfing::ProgramHidden()
{
    FollowHolds();
}

void TfrmSerfing::ProgramShown()
{
    FollowHolds();
}

void TfrmSerfing::StartCountdownForTest(int seconds)
{
    FTimerTag = seconds;
    lblTime->setText(QString::number(FTimerTag));
    EnterCountdown();
}

void TfrmSerfing::ShowBanner(const TBannerImage& banner)
{
    imgBanner->setToolTip(banner.toolTip());
    imgBanner->AssignPicture(banner);
    FormResize();
}

QRect TfrmSerfing::NormalPlacement(const QRect& area, QSize minimum, QMargins frame, qreal devicePixelRatio)
{
    return TWindowPlacement::NormalPlacement(area, minimum, kDesignClientSize, frame, devicePixelRatio);
}

void TfrmSerfing::RequestBanner()
{
    if (FHost.RequestBanner)
        FHost.RequestBanner();
}

void TfrmSerfing::RequestSite(bool AConfirm)
{
    Enter(AConfirm ? TPhase::Confirming : TPhase::Requesting);
    try {
        QString url;
        if (FAutoMode)
            url = AConfirm ? AutoSerfingConfirmRequestUrl() : AutoSerfingFirstRequestUrl();
        else
            url = AConfirm ? SerfingConfirmRequestUrl() : SerfingFirstRequestUrl();
        const TInterface9& task = FAutoMode ? AutoSerfingTask : SerfingTask.Int9;
        FConfirming = {qint64(task.Id), int(task.time)};
        if (const std::optional<QString> error = StartRequest(*HttpCli, [&url] { return url; }))
            ShowErrorAndWait(kRequestErrorText.arg(*error));
    } catch (const EOrbistoError& error) {
        ShowErrorAndWait(kRequestErrorText.arg(error.Message()));
    } catch (const std::exception& error) {
        ShowErrorAndWait(kRequestErrorText.arg(QString::fromLocal8Bit(error.what())));
    }
}

void TfrmSerfing::HttpCliRequestDone(int ErrCode)
{
    if (Closing())
        return;
    const THandlerScope scope(this);
    const bool confirmed = FPhase == TPhase::Confirming;
    const auto confirming = std::exchange(FConfirming, {});
    const auto record = [&](bool accepted, const QString& info) {
        if (confirmed && HistoryJournal)
            HistoryJournal->RecordVisit(FAutoMode ? TVisitMode::AutoSerfing : TVisitMode::Serfing, confirming.SiteId,
                                        confirming.Seconds, accepted, info);
    };
    if (ErrCode != 0) {
        FRecovery.ServiceFailed();
        record(false, kRequestErrorText.arg(HttpCli->ReasonPhrase()));
        ShowErrorAndWait(kRequestErrorText.arg(HttpCli->ReasonPhrase()));
        return;
    }
    FRecovery.ServiceAnswered();
    const bool read = LoadInterface(HttpCli->TakeBody(), FAutoMode ? rkAutoSerfing : rkSerfing, FRecovery.ErrorGate());
    const TInterface9& answer = FAutoMode ? AutoSerfingTask : SerfingTask.Int9;
    record(read && answer.error.isEmpty(), !read                    ? kReplyErrorText
                                           : answer.error.isEmpty() ? answer.info
                                                                    : answer.error);
    // A reply the parser could not read sends no site message; rather than stay on "Ждите..."
    // for ever, the window takes the failure path and asks for a new site after the wait.
    if (!read && !Closing())
        ShowErrorAndWait(kReplyErrorText);
}

void TfrmSerfing::WMSerfing()
{
    if (FAutoMode || Closing())
        return;
    const QString& info = SerfingTask.Int9.info;
    if (info.isEmpty()) {
        ReadSerfingTask();
        return;
    }
    Enter(TPhase::ReadingTask);
    SetInfoText(info);
    PauseThen([this] { ReadSerfingTask(); });
}

void TfrmSerfing::ReadSerfingTask()
{
    const TInterface9& task = SerfingTask.Int9;
    if (!task.error.isEmpty()) {
        ShowErrorAndWait(task.error);
        return;
    }
    const QStringList numbers = SplitNumberList(task.num);
    // Buttons beyond this task's numbers lose the previous task's: they are hidden in the choice and
    // can send nothing.
    FNumberCount = int(std::min<qsizetype>(numbers.size(), qsizetype(FNumberButtons.size())));
    for (int i = 0; i < int(FNumberButtons.size()); ++i)
        FNumberButtons[static_cast<size_t>(i)]->setText(i < FNumberCount ? numbers[i] : QString());
    const QImage captcha = DecodeCaptcha(SerfingTask.img);
    if (numbers.isEmpty() || captcha.isNull()) {
        ShowErrorAndWait(kMissingDataText);
        return;
    }
    imgCaptcha->setPixmap(QPixmap::fromImage(captcha));
    imgCaptcha->resize(captcha.width(), pnlBack->height());

    SetInfoText(kLoadingText);
    lblTime->setText(QString::number(task.time));
    StartHostCheck();
}

void TfrmSerfing::WMAutoSerfing()
{
    if (!FAutoMode || Closing())
        return;
    const auto readTask = [this] {
        if (!AutoSerfingTask.error.isEmpty()) {
            ShowErrorAndWait(AutoSerfingTask.error);
            return;
        }
        lblTime->setText(QString::number(AutoSerfingTask.time));
        StartHostCheck();
    };
    if (AutoSerfingTask.info.isEmpty()) {
        readTask();
        return;
    }
    Enter(TPhase::ReadingTask);
    SetInfoText(AutoSerfingTask.info);
    PauseThen(readTask);
}

void TfrmSerfing::StartHostCheck()
{
    Enter(TPhase::CheckingHost);
    const QString host = SplitUrl(TaskUrl()).Host;
    // A lookup that cannot even start fails the check like one that finds nothing.
    if (host.isEmpty()) {
        LogPageFailure(TaskUrl(), QStringLiteral("в адресе нет имени сервера"));
        ShowErrorAndWait(kUnavailableText);
        return;
    }
    // A dotted address needs no name server and is tested at once.
    if (const std::optional<QString> literal = THostLookup::NumericIPv4(host)) {
        CheckResolvedAddress(*literal);
        return;
    }
    FLookup->Start(host);
}

void TfrmSerfing::PingDnsLookupDone(const QStringList& addresses, const QString& error)
{
    if (FPhase != TPhase::CheckingHost)
        return;
    const THandlerScope scope(this);
    if (addresses.isEmpty()) {
        LogPageFailure(TaskUrl(), QStringLiteral("имя сервера не найдено (%1)").arg(error));
        ShowErrorAndWait(kUnavailableText);
        return;
    }
    // The check reads a dotted IPv4 address; a name with IPv6 addresses only reads as 0.0.0.0.
    QString dotted = addresses.first();
    for (const QString& address : addresses) {
        if (!address.contains(u':')) {
            dotted = address;
            break;
        }
    }
    CheckResolvedAddress(dotted);
}

void TfrmSerfing::CheckResolvedAddress(const QString& address)
{
    if (IsRefusedAddress(ParseIPv4(address))) {
        LogPageFailure(TaskUrl(), QStringLiteral("адрес сервера %1 не допускается").arg(address));
        ShowErrorAndWait(kUnavailableText);
    } else {
        StartPageFetch();
    }
}

void TfrmSerfing::StartPageFetch()
{
    Enter(TPhase::Fetching);
    const TInterface9& task = FAutoMode ? AutoSerfingTask : SerfingTask.Int9;
    FFetchReferer = task.referer;
    FFetchUrl = task.URL;
    HttpSerfing->SetReference(FFetchReferer);
    HttpSerfing->SetAgent(task.UserAgent);
    // The first request of a fetch carries no cookie, and no cookie passes to the next site.
    FCookieJar.Clear();
    HttpSerfing->SetCookie(QString());
    if (const std::optional<QString> error = StartRequest(*HttpSerfing, [this] { return FFetchUrl; })) {
        LogPageFailure(FFetchUrl, *error);
        ShowErrorAndWait(kCannotLoadText);
    }
}

void TfrmSerfing::HttpSerfingCookie(const QString& data, bool& accept)
{
    const QString& location = HttpSerfing->Location();
    FCookieJar.Add(location.isEmpty() ? HttpSerfing->URL() : location, data);
    accept = true;
}

void TfrmSerfing::HttpSerfingLocationChange()
{
    HttpSerfing->SetCookie(FCookieJar.GetCookies(HttpSerfing->Location()));
}

void TfrmSerfing::HttpSerfingRequestDone(int ErrCode)
{
    if (FPhase != TPhase::Fetching)
        return;
    const THandlerScope scope(this);
    // An empty body is treated as a page that could not be loaded: nothing was shown, so the
    // visit is not confirmed, and a new site follows the wait.
    const QString reached = HttpSerfing->Location().isEmpty() ? FFetchUrl : HttpSerfing->Location();
    if (ErrCode != 0 || HttpSerfing->Body().isEmpty()) {
        // An aborted fetch was the window's own doing; a page over the cap is logged by the client
        // already, with its address and size.
        if (ErrCode != THttpCli::ErrAborted && ErrCode != THttpCli::ErrTooLarge)
            LogPageFailure(reached, ErrCode != 0 ? HttpSerfing->ReasonPhrase() : QStringLiteral("пустой ответ"));
        ShowErrorAndWait(kCannotLoadText);
        return;
    }
    TRewriteValues values;
    values.Referer = FFetchReferer;
    values.Url = FFetchUrl;
    values.BaseAddress = reached;
    values.CounterStatsUrl = BuildConfig::CounterStatsUrl();
    values.CounterImageUrl = BuildConfig::CounterImageUrl();
    // The rewritten page shares the fetched bytes; the buffer lets go of them.
    FDocument = DocumentSource(RewritePieces(HttpSerfing->TakeBody(), values),
                               QUrl(reached).host(QUrl::FullyEncoded).toLatin1());
    if (FDocument->Size() > kMaxShownPageBytes) {
        LogPageFailure(reached, QStringLiteral("страница после замен больше %1 байт").arg(kMaxShownPageBytes));
        ShowErrorAndWait(kCannotLoadText);
        return;
    }
    ShowVisitPage();
}

// Hands the visit's page to the browser (a new one when the last was lost). The countdown waits for
// the browser to report this very page on view: nothing unseen is ever confirmed.
void TfrmSerfing::ShowVisitPage()
{
    if (FLostBrowser == wb)
        ReplaceBrowser();
    // Lost while the number is asked for, the page was on view for its whole time: it is shown again,
    // and nothing more is counted.
    if (FPhase != TPhase::Choosing)
        Enter(TPhase::AwaitingView);
    // A dialog over the last document closes with it.
    FDialogCovers = false;
    qCDebug(lcSurfing) << "page of" << FDocument->Size() << "bytes handed to the browser";
    wb->ShowDocument(FDocument);
}

void TfrmSerfing::DocumentOnView()
{
    if (FPhase != TPhase::AwaitingView)
        return;
    const THandlerScope scope(this);
    const TInterface9& task = FAutoMode ? AutoSerfingTask : SerfingTask.Int9;
    FTimerTag = static_cast<int>(task.time);
    // A page shown again after a lost browser counts from the full time, and says so.
    lblTime->setText(QString::number(FTimerTag));
    FRecovery.CountdownStarted();
    EnterCountdown();
    RequestBanner();
    qCDebug(lcSurfing) << "page on view, countdown of" << FTimerTag << "s started";
}

// The browser is gone with whatever it showed. The countdown stops (what is not on view is not being
// looked at); a new browser shows the page again and the countdown starts anew once it is on view. A
// browser lost again within a minute, or one that cannot start, ends the visit on the failure path.
void TfrmSerfing::BrowserLost()
{
    if (Closing())
        return;
    const THandlerScope scope(this);
    const bool again = FLastLoss.isValid() && FLastLoss.elapsed() < kRelaunchWindowMs;
    FLastLoss.start();
    FLostBrowser = wb;
    qCWarning(lcSurfing) << "the surfing browser was lost" << (again ? "again within a minute" : "");
    const bool choosing = FPhase == TPhase::Choosing;
    if (!FDocument || !InPhase({TPhase::AwaitingView, TPhase::Viewing, TPhase::Paused, TPhase::Choosing}))
        return; // nothing on view is needed now: the next page gets a new browser
    if (again) {
        if (choosing)
            return; // the page was on view for its whole time; the number may still be chosen
        ShowErrorAndWait(kBrowserLostText);
        return;
    }
    if (!choosing)
        SetInfoText(kBrowserRestartText);
    ShowVisitPage();
}

// The browser ended the page itself (it hung or grew past its bound). Once the number is asked for,
// the page was on view for its whole time and the question stays.
void TfrmSerfing::PageFailed(const QString& reason)
{
    if (!InPhase({TPhase::AwaitingView, TPhase::Viewing, TPhase::Paused}))
        return;
    const THandlerScope scope(this);
    LogPageFailure(FFetchUrl, reason);
    ShowErrorAndWait(reason.isEmpty() ? kCannotLoadText : reason);
}

// Nothing counts as seen while a page's dialog covers the page.
void TfrmSerfing::DialogCovers(bool covered)
{
    FDialogCovers = covered;
    FollowHolds();
}

// The engine can no longer start the renderers pages need: every later page would be lost the same
// way, so the window says so once and waits for the program to be restarted instead of cycling.
void TfrmSerfing::BrowserBroken(const QString& reason)
{
    if (Closing())
        return;
    const THandlerScope scope(this);
    qCWarning(lcSurfing) << "the surfing browser cannot show pages any more; surfing stops until a restart";
    Enter(TPhase::Broken);
    const QString text = reason.isEmpty() ? kBrowserBrokenText : reason;
    SetInfoText(text);
    lblReason->setText(text);
    lblReason->show();
}

void TfrmSerfing::ReplaceBrowser()
{
    QWidget* old = wb->Widget();
    wb = BrowserModule::CreateBrowser(this);
    ConnectBrowser();
    FLostBrowser = nullptr;
    layout()->replaceWidget(old, wb->Widget());
    old->hide();
    old->deleteLater();
    wb->Widget()->show();
}

void TfrmSerfing::ConnectBrowser()
{
    ISerfingBrowser* browser = wb;
    browser->Widget()->setObjectName(u"wb"_s);
    browser->Widget()->setAccessibleName(u"Просматриваемый сайт"_s);
    // The page takes the keyboard when clicked; until then it stays with the window's own controls,
    // where the user can see it.
    browser->Widget()->setFocusPolicy(Qt::ClickFocus);
    browser->SetModalDialogHandler([this](bool open) {
        if (open)
            ++FHandlerDepth;
        else
            LeaveHandler();
    });
    // Reports of a browser already replaced say nothing about the page on view now.
    TBrowserEvents events;
    events.DocumentOnView = [this, browser] {
        if (browser == wb)
            DocumentOnView();
    };
    events.Lost = [this, browser] {
        if (browser == wb)
            BrowserLost();
    };
    events.PageFailed = [this, browser](const QString& reason) {
        if (browser == wb)
            PageFailed(reason);
    };
    events.DialogCovers = [this, browser](bool covered) {
        if (browser == wb)
            DialogCovers(covered);
    };
    events.Broken = [this, browser](const QString& reason) {
        if (browser == wb)
            BrowserBroken(reason);
    };
    browser->SetEvents(std::move(events));
    // Nobody is at the desk while autosurfing: a page's dialogs are answered, not shown.
    browser->SetUnattended(FAutoMode);
    ApplySoundSetting();
}

// "отключить звуки" in the settings: the surfed pages stay silent while it is ticked.
void TfrmSerfing::ApplySoundSetting()
{
    wb->SetMuted(!(Setup && Setup->Sound()));
}

void TfrmSerfing::TimerTimer()
{
    const THandlerScope scope(this);
    // A tick without a page on view counts nothing.
    if (FPhase != TPhase::Viewing) {
        Timer->stop();
        return;
    }
    // Nothing was on view while the machine slept: the visit's time counts again from the start.
    if (const auto slept = FRecovery.SleptSinceLastTick(); slept.count() > 0) {
        FTimerTag = static_cast<int>(FAutoMode ? AutoSerfingTask.time : SerfingTask.Int9.time);
        lblTime->setText(QString::number(FTimerTag));
        qCDebug(lcSurfing) << "the machine slept" << slept.count() / 1000 << "s; countdown of" << FTimerTag
                           << "s started again";
        return;
    }
    --FTimerTag;
    lblTime->setText(QString::number(FTimerTag));
    if (FTimerTag > 0)
        return;
    qCDebug(lcSurfing) << "countdown ended with the page on view";
    if (FAutoMode)
        RequestSite(true);
    else
        Enter(TPhase::Choosing);
}

void TfrmSerfing::TimerWaitTimer()
{
    --FTimerWaitTag;
    SetInfoText(WaitText(FTimerWaitTag));
    if (FTimerWaitTag > 0)
        return;
    TimerWait->stop();
    RequestSite(false);
}

void TfrmSerfing::btn1Click(QPushButton* sender)
{
    // A number is sent only for a page that was on view for its whole time.
    if (FPhase != TPhase::Choosing)
        return;
    TaskNum() = sender->text();
    RequestSite(true);
}

void TfrmSerfing::ShowPanels(quint8 AFlags)
{
    const bool countdown = AFlags & 1;
    const bool choice = AFlags & 2;
    const bool message = AFlags & 4;
    imgLogo->setVisible(countdown);
    lblTime->setVisible(countdown);
    imgCaptcha->setVisible(choice);
    for (int i = 0; i < int(FNumberButtons.size()); ++i)
        FNumberButtons[static_cast<size_t>(i)]->setVisible(choice && i < FNumberCount);
    lblInfo->setVisible(message);

    const int width = choice ? imgCaptcha->width() + imgLogo->width() : imgLogo->width();
    pnlBack->resize(width, pnlBack->height());
    imgCaptcha->move(pnlBack->width() - imgCaptcha->width(), 0);
    FormResize();
}

void TfrmSerfing::ShowErrorAndWait(const QString& AText)
{
    Enter(TPhase::Failed);
    SetInfoText(AText);
    lblReason->setText(AText);
    PauseThen([this] {
        wb->ShowEmptyDocument();
        // The reason stays in view over the emptied page while lblInfo counts the wait.
        lblReason->show();
        FTimerWaitTag = FRecovery.WaitSeconds() + 1;
        TimerWaitTimer();
        TimerWait->start();
    });
}

void TfrmSerfing::FormResize()
{
    if (!pnlTop || !pnlBack || !imgBanner)
        return;
    const int clientWidth = pnlTop->width();
    const int clientHeight = pnlTop->height() - kBevel;
    const int free = clientWidth - (pnlBack->width() + imgBanner->width());
    const int gap = free > 0 ? free / 3 : 2;
    pnlBack->move(gap, (clientHeight - pnlBack->height()) / 2);
    imgBanner->move(pnlBack->x() + pnlBack->width() + gap, (clientHeight - imgBanner->height()) / 2);
}

void TfrmSerfing::imgBannerClick()
{
    if (!Account.banner.URL.isEmpty())
        OpenWebPage(Account.banner.URL);
}

void TfrmSerfing::lblNewWindowClick()
{
    if (!TaskUrl().isEmpty())
        OpenWebPage(TaskUrl());
}

void TfrmSerfing::WMActivate(bool active)
{
    if (!active) {
        if (FAutoMode) {
            FDeactivatedAt = Now();
        } else if (SerfingTask.Timer == 1 && Counting()) {
            // The member left the page: it counts again only once this window is active, whatever
            // happens to the program meanwhile.
            FHeldByDeactivation = true;
            FollowHolds();
        }
        return;
    }
    if (!FAutoMode) {
        if (FHeldByDeactivation && SerfingTask.Timer == 1) {
            FHeldByDeactivation = false;
            FollowHolds();
        }
    } else if (std::trunc((Now() - FDeactivatedAt) * 86400.0) > 30) {
        RequestBanner();
    }
}

void TfrmSerfing::SetInfoText(const QString& text)
{
    // Failure texts (the network's own explanations among them) can be longer than the label's two lines;
    // rather than cut them, the face shrinks a little, down to 8 pixels.
    constexpr int kSmallest = 8;
    QFont font = DesignPixelFont(kInfoPixelSize);
    const QRect box(QPoint(0, 0), lblInfo->size());
    for (int size = kInfoPixelSize; size >= kSmallest; --size) {
        font.setPixelSize(size);
        const QRect needed = QFontMetrics(font).boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, text);
        if (needed.height() <= box.height() && needed.width() <= box.width())
            break;
    }
    lblInfo->setFont(font);
    lblInfo->setText(text);
}

void TfrmSerfing::PauseThen(std::function<void()> then)
{
    FAfterPause = std::move(then);
    FPauseTimer->start();
}

QString& TfrmSerfing::TaskNum()
{
    return FAutoMode ? AutoSerfingTask.num : SerfingTask.Int9.num;
}

const QString& TfrmSerfing::TaskUrl() const
{
    return FAutoMode ? AutoSerfingTask.URL : SerfingTask.Int9.URL;
}

bool TfrmSerfing::event(QEvent* e)
{
    if (IsWindowMessage(e, WM_SERFING)) {
        WMSerfing();
        return true;
    }
    if (IsWindowMessage(e, WM_AUTOSERFING)) {
        WMAutoSerfing();
        return true;
    }
    if (IsWindowMessage(e, WM_SETTINGS_CHANGED)) {
        ApplySoundSetting();
        return true;
    }
    if (e->type() == QEvent::WindowActivate)
        WMActivate(true);
    else if (e->type() == QEvent::WindowDeactivate)
        WMActivate(false);
    return QWidget::event(e);
}

bool TfrmSerfing::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == pnlTop && e->type() == QEvent::Resize) {
        FormResize();
    } else if (watched == lblNewWindow) {
        QFont font = lblNewWindow->font();
        if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
            font.setUnderline(e->type() == QEvent::Enter);
            lblNewWindow->setFont(font);
        }
    }
    return QWidget::eventFilter(watched, e);
}

// The engine's view holds widgets of its own that Tab would enter, and then the page's links would take
// every further Tab. The page has the keyboard only once it is clicked; Tab and Backtab walk the window's
// own controls.
bool TfrmSerfing::focusNextPrevChild(bool next)
{
    QWidget* page = wb->Widget();
    QWidget* start = focusWidget() ? focusWidget() : this;
    QWidget* candidate = start;
    do {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        const bool inPage = candidate == page || page->isAncestorOf(candidate);
        if (!inPage && candidate->window() == this && candidate->isVisible() && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (candidate != start);
    return false;
}

void TfrmSerfing::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange)
        return;
    FollowHolds();
    // Serfing mode offers no minimize. Window managers that ignore the hint (openbox keeps the action
    // for every normal window) may minimize it anyway: the window comes straight back, as it was.
    if (!FAutoMode && isVisible() && isMinimized()) {
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && !Closing())
                setWindowState(windowState() & ~Qt::WindowMinimized);
        });
    }
}

void TfrmSerfing::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    FollowHolds();
}

void TfrmSerfing::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    FollowHolds();
}

void TfrmSerfing::closeEvent(QCloseEvent* e)
{
    FormClose();
    e->accept();
    if (FHandlerDepth == 0)
        deleteLater();
    else
        FDeletePending = true;
}

void TfrmSerfing::FormClose()
{
    Enter(TPhase::Closing);
    TfrmSerfing*& instance = FAutoMode ? frmAutoSerfing : frmSerfing;
    if (instance == this)
        instance = nullptr;
    // Each separately: one failing must not keep the others from stopping.
    try {
        HttpCli->Abort();
    } catch (...) {
    }
    try {
        HttpSerfing->Abort();
    } catch (...) {
    }
    FLookup->Abort();
}

void TfrmSerfing::LeaveHandler()
{
    if (--FHandlerDepth == 0 && FDeletePending) {
        FDeletePending = false;
        deleteLater();
    }
}
