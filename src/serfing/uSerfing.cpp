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
#include "protocol/uDispatch.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uRequests.h"
#include "protocol/uTypes.h"
#include "serfing/core/PageRewrite.h"
#include "serfing/core/SerfingRules.h"
#include "serfing/core/UrlParts.h"
#include "settings/uSetup.h"
#include "ui/KeyboardAccess.h"
#include "ui/Readability.h"
#include "ui/uBannerImage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>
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

// A page handed to the browser that is not on view by then counts as one that cannot be loaded.
constexpr int kViewWaitMs = 60000;
// A browser lost again this soon after the last loss is not started a third time for the same visit.
constexpr qint64 kRelaunchWindowMs = 60000;

const QColor kTopColor(0xB6, 0xEE, 0xFF);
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

// Opens an address in the user's browser; only web pages are handed to the shell.
void OpenInBrowser(const QString& address)
{
    const QUrl url(address);
    if (url.scheme() == "http"_L1 || url.scheme() == "https"_L1)
        QDesktopServices::openUrl(url);
}

// Tahoma where it is installed; otherwise a face of about its width, so the designed label widths hold.
QFont TahomaFont(int pixelSize, bool bold = false)
{
    QFont font;
    font.setFamilies({u"Tahoma"_s, u"Liberation Sans"_s, u"Arial"_s, u"DejaVu Sans Condensed"_s});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void SetTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// The top panel: light blue, with a soft two-pixel bevel on its bottom edge only.
class TTopPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), kTopColor);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, height() - 2, width(), height() - 2);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// The window's 160x60 logo: the name above a dial, whose middle is left free for the countdown
// (lblTime stands over it).
QPixmap LogoPicture()
{
    QPixmap logo(160, 60);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kLinkColor, 2));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(20, 14, 120, 44), 8, 8);
    painter.setBrush(kTopColor);
    painter.drawEllipse(QPointF(81.5, 35.5), 19, 19);
    painter.setPen(kLinkColor);
    painter.setFont(TahomaFont(12, true));
    painter.drawText(QRect(0, 0, 160, 14), Qt::AlignCenter, u"ORBISTO"_s);
    painter.setFont(TahomaFont(10));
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
            palette.setColor(QPalette::Button, dark ? kTopColor.lighter(108) : themed);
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
    FLookup = new THostLookup(this);
    connect(FLookup, &THostLookup::finished, this, &TfrmSerfing::PingDnsLookupDone);
    BuildForm();
    SetUpReadingAndReach(this);
    FRegistration = std::make_unique<TFormRegistration>(this);
    FormCreate();
}

TfrmSerfing::~TfrmSerfing()
{
    FClosing = true;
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
    setWindowTitle(u"Автосерфинг"_s);
    setFont(TahomaFont(11));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    pnlTop = new TTopPanel(this);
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
        button->setFont(TahomaFont(11));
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

    lblInfo = new QLabel(kWaitText, pnlBack);
    lblInfo->setObjectName(u"lblInfo"_s);
    lblInfo->setGeometry(2, 27, 156, 33);
    lblInfo->setAlignment(Qt::AlignCenter);
    lblInfo->setWordWrap(true);
    SetTextColor(lblInfo, kInfoColor);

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

    lblTime = new QLabel(u"60"_s, pnlBack);
    lblTime->setObjectName(u"lblTime"_s);
    lblTime->setGeometry(66, 18, 31, 35);
    lblTime->setAlignment(Qt::AlignCenter);
    lblTime->setFont(TahomaFont(16, true));
    SetTextColor(lblTime, kLinkColor);
    lblTime->hide();

    imgLogo = new QLabel(pnlBack);
    imgLogo->setObjectName(u"imgLogo"_s);
    imgLogo->setGeometry(0, 0, 160, 60);
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setPixmap(LogoPicture());
    imgLogo->setCursor(Qt::PointingHandCursor);
    imgLogo->hide();
    imgLogo->lower();

    wb = BrowserModule::CreateBrowser(this);
    ConnectBrowser();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlTop);
    layout->addWidget(wb->Widget(), 1);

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
        if (FClosing || !FAwaitingView)
            return;
        const THandlerScope scope(this);
        LogPageFailure(FFetchUrl, QStringLiteral("страница не показана за %1 с").arg(kViewWaitMs / 1000));
        ShowErrorAndWait(kCannotLoadText);
    });
    FPauseTimer = new QTimer(this);
    FPauseTimer->setSingleShot(true);
    FPauseTimer->setInterval(1000);
    connect(FPauseTimer, &QTimer::timeout, this, [this] {
        if (FClosing || !FAfterPause)
            return;
        const THandlerScope scope(this);
        const auto then = std::move(FAfterPause);
        FAfterPause = nullptr;
        then();
    });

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
    PlaceOnScreen();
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

    if (!FAutoMode)
        setWindowTitle(u"Серфинг"_s);
    FormResize();
    RequestSite(false);
}

QRect TfrmSerfing::NormalPlacement(const QRect& area, QSize minimum, QMargins frame, qreal devicePixelRatio)
{
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Qt gives the frame in device-independent pixels, each edge rounded: at scale 2 a border of one device
    // pixel may come out as none, and positions are off by a device pixel either way. The size leaves one
    // more pixel on every side, so the real frame stays inside; the centring uses the frame as given.
    const QSize rounding = qFuzzyCompare(devicePixelRatio, 1.0) ? QSize(0, 0) : QSize(2, 2);
    const QSize room = (area.size() - frameExtra - rounding).expandedTo(QSize(1, 1));
    const QSize client = minimum.expandedTo(kDesignClientSize).boundedTo(room);
    const QSize outer = client + frameExtra;
    const QPoint topLeft(area.x() + (area.width() - outer.width()) / 2,
                         area.y() + (area.height() - outer.height()) / 2);
    return QRect(topLeft, client);
}

bool TfrmSerfing::IsWindowManagerFrame(Qt::WindowFlags flags, const QMargins& margins, const QSize& screen)
{
    // Qt's frame margins are where a window lies inside the top-level window holding it. For a window
    // the window manager does not frame, that holder is someone else's: the tray icon sits in a panel's
    // tray (IceWM's taskbar spans the screen, so its "frame" was over a thousand pixels wide and left a
    // restored window 24 pixels of room).
    const auto type = Qt::WindowType(flags.toInt() & Qt::WindowType_Mask);
    if ((type != Qt::Window && type != Qt::Dialog) || (flags & Qt::FramelessWindowHint) ||
        (flags & Qt::BypassWindowManagerHint) || margins.isNull())
        return false;
    // Borders and title bars are a small part of the screen; anything larger is no frame.
    const int side = std::max(1, std::min(screen.width(), screen.height()) / 8);
    return std::max({margins.left(), margins.top(), margins.right(), margins.bottom()}) <= side &&
           std::min({margins.left(), margins.top(), margins.right(), margins.bottom()}) >= 0;
}

void TfrmSerfing::PlaceOnScreen()
{
    // The screen the user is working on: where the pointer is (the click that opened the window).
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Other windows of the program are already framed by the window manager; this one will get the
    // same frame, so its outer size is known before it is shown.
    const QSize size = screen->size();
    QMargins frame;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != this && other->isVisible() && other->windowHandle() &&
            IsWindowManagerFrame(other->windowFlags(), other->windowHandle()->frameMargins(), size)) {
            frame = other->windowHandle()->frameMargins();
            break;
        }
    }
    // At least three quarters of the screen, yet never so large that the un-maximized window would
    // stick out of the free area.
    const QRect area = screen->availableGeometry();
    const QSize threeQuarters(size.width() - size.width() / 4, size.height() - size.height() / 4);
    FFrame = frame;
    const QRect placement = NormalPlacement(area, threeQuarters, frame, screen->devicePixelRatio());
    // The window manager is told the whole of it: on a small screen the designed size, more than three
    // quarters of it, is the least the window can be restored to.
    setMinimumSize(placement.size());
    setWindowState(Qt::WindowNoState);
    if (windowHandle())
        windowHandle()->setScreen(screen);
    resize(placement.size());
    // move() places the frame, not the client area, so the centring includes the title bar.
    move(placement.topLeft());
    // Maximized from the first map: compositors that never activate a new window (Wayland without a
    // keyboard, focus-stealing prevention) only honour a state the window is mapped with. Asked for
    // after the geometry, since a resize or move quietly drops the state again, and so the geometry
    // above is what the window restores to.
    setWindowState(Qt::WindowMaximized);
}

void TfrmSerfing::RequestBanner()
{
    if (FHost.RequestBanner)
        FHost.RequestBanner();
}

void TfrmSerfing::RequestSite(bool AConfirm)
{
    FPaused = false;
    ForgetVisitPage();
    try {
        SetInfoText(kWaitText);
        ShowPanels(4);
        lblTime->setText(u"..."_s);
        QString url;
        if (FAutoMode)
            url = AConfirm ? AutoSerfingConfirmRequestUrl() : AutoSerfingFirstRequestUrl();
        else
            url = AConfirm ? SerfingConfirmRequestUrl() : SerfingFirstRequestUrl();
        const TInterface9& task = FAutoMode ? AutoSerfingTask : SerfingTask.Int9;
        FConfirming = {AConfirm, qint64(task.Id), int(task.time)};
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
    if (FClosing)
        return;
    const THandlerScope scope(this);
    const auto confirming = std::exchange(FConfirming, {});
    const auto record = [&](bool accepted, const QString& info) {
        if (confirming.Pending && HistoryJournal)
            HistoryJournal->RecordVisit(FAutoMode ? TVisitMode::AutoSerfing : TVisitMode::Serfing, confirming.SiteId,
                                        confirming.Seconds, accepted, info);
    };
    if (ErrCode != 0) {
        record(false, kRequestErrorText.arg(HttpCli->ReasonPhrase()));
        ShowErrorAndWait(kRequestErrorText.arg(HttpCli->ReasonPhrase()));
        return;
    }
    const bool read = LoadInterface(HttpCli->TakeBody(), FAutoMode ? rkAutoSerfing : rkSerfing);
    const TInterface9& answer = FAutoMode ? AutoSerfingTask : SerfingTask.Int9;
    record(read && answer.error.isEmpty(), !read                    ? kReplyErrorText
                                           : answer.error.isEmpty() ? answer.info
                                                                    : answer.error);
    // A reply the parser could not read sends no site message; rather than stay on "Ждите..."
    // for ever, the window takes the failure path and asks for a new site after the wait.
    if (!read && !FClosing)
        ShowErrorAndWait(kReplyErrorText);
}

void TfrmSerfing::WMSerfing()
{
    if (FAutoMode || FClosing)
        return;
    const QString& info = SerfingTask.Int9.info;
    if (info.isEmpty()) {
        ReadSerfingTask();
        return;
    }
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
    if (!FAutoMode || FClosing)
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
    SetInfoText(AutoSerfingTask.info);
    PauseThen(readTask);
}

void TfrmSerfing::StartHostCheck()
{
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
    if (FClosing)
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
    if (FClosing)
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
    if (FBrowserLost)
        ReplaceBrowser();
    FAwaitingView = !FChoosing;
    if (FAwaitingView)
        TimerView->start();
    qCInfo(lcSurfing) << "page of" << FDocument->Size() << "bytes handed to the browser";
    wb->ShowDocument(FDocument);
}

void TfrmSerfing::DocumentOnView()
{
    if (FClosing || !FAwaitingView)
        return;
    const THandlerScope scope(this);
    FAwaitingView = false;
    TimerView->stop();
    ShowPanels(1);
    RequestBanner();
    const TInterface9& task = FAutoMode ? AutoSerfingTask : SerfingTask.Int9;
    FTimerTag = static_cast<int>(task.time);
    // A page shown again after a lost browser counts from the full time, and says so.
    lblTime->setText(QString::number(FTimerTag));
    FCounting = true;
    Timer->start();
    qCInfo(lcSurfing) << "page on view, countdown of" << FTimerTag << "s started";
}

// The browser is gone with whatever it showed. The countdown stops (what is not on view is not being
// looked at); a new browser shows the page again and the countdown starts anew once it is on view. A
// browser lost again within a minute, or one that cannot start, ends the visit on the failure path.
void TfrmSerfing::BrowserLost()
{
    if (FClosing)
        return;
    const THandlerScope scope(this);
    const bool again = FLastLoss.isValid() && FLastLoss.elapsed() < kRelaunchWindowMs;
    FLastLoss.start();
    FBrowserLost = true;
    qCWarning(lcSurfing) << "the surfing browser was lost" << (again ? "again within a minute" : "");
    const bool pageWanted = FDocument && (FAwaitingView || FCounting || FPaused || FChoosing);
    StopCountdown();
    if (!pageWanted)
        return; // nothing on view is needed now: the next page gets a new browser
    if (again) {
        if (FChoosing)
            return; // the page was on view for its whole time; the number may still be chosen
        ShowErrorAndWait(kBrowserLostText);
        return;
    }
    if (!FChoosing) {
        ShowPanels(4);
        SetInfoText(kBrowserRestartText);
    }
    ShowVisitPage();
}

void TfrmSerfing::ReplaceBrowser()
{
    QWidget* old = wb->Widget();
    wb = BrowserModule::CreateBrowser(this);
    ConnectBrowser();
    FBrowserLost = false;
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
    browser->SetEvents(std::move(events));
    ApplySoundSetting();
}

// "отключить звуки" in the settings: the surfed pages stay silent while it is ticked.
void TfrmSerfing::ApplySoundSetting()
{
    wb->SetMuted(!(Setup && Setup->Sound()));
}

void TfrmSerfing::StopCountdown()
{
    Timer->stop();
    TimerView->stop();
    FCounting = false;
    FPaused = false;
    FAwaitingView = false;
}

void TfrmSerfing::ForgetVisitPage()
{
    StopCountdown();
    FChoosing = false;
    FDocument.reset();
}

void TfrmSerfing::TimerTimer()
{
    const THandlerScope scope(this);
    // A tick without a page on view counts nothing.
    if (!FCounting) {
        Timer->stop();
        return;
    }
    --FTimerTag;
    lblTime->setText(QString::number(FTimerTag));
    if (FTimerTag > 0)
        return;
    FCounting = false;
    Timer->stop();
    if (FAutoMode) {
        RequestSite(true);
    } else {
        FChoosing = true;
        SetInfoText(kChooseText);
        ShowPanels(6);
    }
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
    if (FClosing || !FChoosing)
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
    ForgetVisitPage();
    ShowPanels(4);
    SetInfoText(AText);
    PauseThen([this] {
        wb->ShowEmptyDocument();
        FTimerWaitTag = 61;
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
        OpenInBrowser(Account.banner.URL);
}

void TfrmSerfing::lblNewWindowClick()
{
    if (!TaskUrl().isEmpty())
        OpenInBrowser(TaskUrl());
}

void TfrmSerfing::WMActivate(bool active)
{
    if (!active) {
        if (FAutoMode) {
            FDeactivatedAt = Now();
        } else if (SerfingTask.Timer == 1 && !FPaused && Timer->isActive()) {
            FPaused = true;
            Timer->stop();
        }
        return;
    }
    if (!FAutoMode) {
        if (FPaused && SerfingTask.Timer == 1) {
            FPaused = false;
            Timer->start();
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
    QFont font = TahomaFont(kInfoPixelSize);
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
    if (e->type() == QEvent::WinIdChange) {
        KeepMaximizedOnNewNativeWindow();
    } else if (e->type() == QEvent::WindowActivate) {
        // Asked again at the first activation, for window managers that drop the state the window was
        // mapped with.
        if (FMaximizePending)
            EnsureMaximized();
        WMActivate(true);
    } else if (e->type() == QEvent::WindowDeactivate)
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

void TfrmSerfing::EnsureMaximized()
{
    if (!FMaximizePending || FClosing || !isVisible())
        return;
    FMaximizePending = false;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void TfrmSerfing::KeepMaximizedOnNewNativeWindow()
{
    // Qt builds the native window anew when a child needs another kind of surface (the browser's widget
    // does). The new one starts without the old one's states, so the window system would map it at its
    // normal size while the widget still counts itself maximized.
    QWindow* window = windowHandle();
    if (!window || !(windowState() & Qt::WindowMaximized) || (window->windowStates() & Qt::WindowMaximized))
        return;
    window->setWindowStates(window->windowStates() | Qt::WindowMaximized);
}

void TfrmSerfing::CentreRestored()
{
    WidenFrame();
    FCentreCorrections = kCentreCorrections;
    PlaceRestored();
}

void TfrmSerfing::WidenFrame()
{
    // While the window manager restores the window, it may still report the maximized frame, which has
    // no side borders under some window managers; a window sized to it would stick out by those borders
    // once they are back. A frame is never taken narrower than one seen before on the program's windows.
    const QMargins current = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    FFrame = QMargins(std::max(FFrame.left(), current.left()), std::max(FFrame.top(), current.top()),
                      std::max(FFrame.right(), current.right()), std::max(FFrame.bottom(), current.bottom()));
}

bool TfrmSerfing::PlaceRestored()
{
    QWindow* window = windowHandle();
    if (FClosing || !isVisible() || (windowState() & ~Qt::WindowActive) != Qt::WindowNoState || !window || !screen())
        return false;
    const QRect placement =
        NormalPlacement(screen()->availableGeometry(), minimumSize(), FFrame, screen()->devicePixelRatio());
    // The client area's own rectangle, set through the native window: Qt then asks the window manager to
    // put the client exactly there, instead of turning a frame position into one with the frame Qt read
    // last, which lags behind while the window manager redraws the frame of a restored window.
    const QRect client(placement.topLeft() + QPoint(FFrame.left(), FFrame.top()), placement.size());
    if (window->geometry() == client)
        return false;
    // A frame wider than first guessed leaves less room; the window manager would hold the window to the
    // least size it was told before.
    if (minimumSize().boundedTo(placement.size()) != minimumSize())
        setMinimumSize(minimumSize().boundedTo(placement.size()));
    window->setGeometry(client);
    return true;
}

void TfrmSerfing::CorrectCentring()
{
    FCentreCheckQueued = false;
    if (FCentreCorrections <= 0)
        return;
    // The window manager has moved or sized the window since: the place it chose, and the frame it now
    // reports, may differ from the first guess.
    WidenFrame();
    if (PlaceRestored())
        --FCentreCorrections;
    else
        FCentreCorrections = 0; // where it belongs, or no longer restored: settled
}

void TfrmSerfing::QueueCentringCheck()
{
    if (FCentreCorrections <= 0 || FCentreCheckQueued)
        return;
    FCentreCheckQueued = true;
    QTimer::singleShot(0, this, &TfrmSerfing::CorrectCentring);
}

void TfrmSerfing::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    QueueCentringCheck();
}

void TfrmSerfing::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    QueueCentringCheck();
}

void TfrmSerfing::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !isVisible())
        return;
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(e)->oldState();
    // Serfing mode offers no minimize. Window managers that ignore the hint (openbox keeps the action
    // for every normal window) may minimize it anyway: the window comes straight back, as it was.
    if (!FAutoMode && isMinimized()) {
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && !FClosing)
                setWindowState(windowState() & ~Qt::WindowMinimized);
        });
    } else if ((before & Qt::WindowMaximized) && (windowState() & ~Qt::WindowActive) == Qt::WindowNoState) {
        // Restored from maximized: where the window manager puts it is its own choice; the window
        // belongs centred, whole, in the free area.
        QTimer::singleShot(0, this, &TfrmSerfing::CentreRestored);
    }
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
    FClosing = true;
    TfrmSerfing*& instance = FAutoMode ? frmAutoSerfing : frmSerfing;
    if (instance == this)
        instance = nullptr;
    Timer->stop();
    TimerWait->stop();
    TimerView->stop();
    FPauseTimer->stop();
    FAfterPause = nullptr;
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
