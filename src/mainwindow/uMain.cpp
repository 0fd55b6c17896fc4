#include "uMain.h"

#include "TrayTexts.h"
#include "TrayWatch.h"
#include "common/ErrorBox.h"
#include "common/FormatSettings.h"
#include "common/NumberText.h"
#include "common/Plural.h"
#include "history/HistoryJournal.h"
#include "net/THttpCli.h"
#include "platform/Autostart.h"
#include "platform/BuildConfig.h"
#include "platform/NamedLock.h"
#include "platform/ShellOpen.h"
#include "protocol/uConsts.h"
#include "protocol/uRequests.h"
#include "protocol/uTypes.h"
#include "referal/uReferal.h"
#include "referal/uReferalBirg.h"
#include "referal/uStatBirg.h"
#include "serfing/uSerfing.h"
#include "settings/uSetup.h"
#include "uNewsLabel.h"
#include "ui/Question.h"
#include "ui/Readability.h"
#include "ui/uBannerImage.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>

#include <climits>
#include <variant>

TfrmMain* frmMain = nullptr;

namespace {

// The design size of the client area; anchored controls keep their distances from it.
constexpr int kDesignWidth = 604;
constexpr int kDesignHeight = 412;

const QColor kDateNewsColor(0x4E, 0x5D, 0x98);
const QColor kUserNameColor(0xFF, 0x9E, 0x17);
const QColor kValueColor(0x0F, 0x91, 0xD6);
const QColor kLinkColor(0x00, 0x00, 0xFF);

const QString kBalloonTitle = QStringLiteral("Обновление:");
constexpr int kBalloonTimeoutMs = 10000;
constexpr int kTrayFrameMs = 500;

// Completes "став" into ставка / ставки / ставок.
const QStringList PluralEndings = {QStringLiteral("ка"), QStringLiteral("ки"), QStringLiteral("ок")};

QPixmap Picture(const QString& name)
{
    return QPixmap(QStringLiteral(":/mainwindow/") + name + QStringLiteral(".png"));
}

QIcon Glyph(const QString& name)
{
    return QIcon(Picture(name));
}

using TFormatArg = std::variant<qint64, QString, double>;

// The formats of the count lines: %d a whole number, %s a text, %f fixed point with two decimals
// and the decimal separator in effect.
QString FormatStatLine(const QString& format, std::initializer_list<TFormatArg> args)
{
    QString out;
    auto arg = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const QChar conversion = format.at(++i);
        if (conversion == u'%') {
            out += u'%';
            continue;
        }
        if (arg == args.end())
            break;
        if (conversion == u'd' && std::holds_alternative<qint64>(*arg))
            out += QString::number(std::get<qint64>(*arg));
        else if (conversion == u's' && std::holds_alternative<QString>(*arg))
            out += std::get<QString>(*arg);
        else if (conversion == u'f' && std::holds_alternative<double>(*arg))
            out += QString::number(std::get<double>(*arg), 'f', 2).replace(u'.', FormatSettings().DecimalSeparator);
        ++arg;
    }
    return out;
}

// The news date's badge is a rounded bar designed around Tahoma's digits. A wider face (DejaVu Sans
// alone, say) would run the date over its rounded ends, so the badge grows to the text: its ends are
// kept as drawn and its middle is stretched. It never gets narrower than designed.
void FitDateBadge(QLabel* badge, QLabel* date, const QPixmap& design)
{
    constexpr int kPadding = 6; // the rounded end plus a pixel of air on each side
    constexpr int kMaxGrowth = 40;
    const int designWidth = design.isNull() ? 73 : qRound(design.width() / design.devicePixelRatio());
    const int textWidth = QFontMetrics(date->font()).horizontalAdvance(date->text());
    const int width = std::clamp(textWidth + 2 * kPadding, designWidth, designWidth + kMaxGrowth);
    if (width != badge->width()) {
        QPixmap stretched = design;
        if (width != designWidth && !design.isNull()) {
            const qreal dpr = design.devicePixelRatio();
            const int h = qRound(design.height() / dpr);
            const int cap = h / 2 + 1;
            stretched = QPixmap(QSize(width, h) * dpr);
            stretched.setDevicePixelRatio(dpr);
            stretched.fill(Qt::transparent);
            QPainter painter(&stretched);
            auto source = [dpr, h](int x, int w) { return QRectF(x * dpr, 0, w * dpr, h * dpr); };
            painter.drawPixmap(QRectF(0, 0, cap, h), design, source(0, cap));
            painter.drawPixmap(QRectF(cap, 0, width - 2 * cap, h), design, source(cap, designWidth - 2 * cap));
            painter.drawPixmap(QRectF(width - cap, 0, cap, h), design, source(designWidth - cap, cap));
        }
        badge->setPixmap(stretched);
        badge->resize(width, badge->height());
        date->resize(width, date->height());
    }
}

// Pages open in the user's browser; only web addresses are handed over, never files or programs.
void OpenPage(const QString& address)
{
    OpenWebPage(address);
}

// Today's figures from the journal of this run; nullopt where none is kept.
std::optional<THistoryToday> TodayFigures()
{
    if (!HistoryJournal || HistoryJournal->StoreFile().isEmpty())
        return std::nullopt;
    return HistoryJournal->TodayFigures();
}

// A small bar chart, the glyph of the statistics button, drawn in the colours of the other glyphs.
QIcon StatisticsGlyph()
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(16 * scale, 16 * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setPen(QColor(0x1C, 0x4F, 0x9C));
        painter.setBrush(QColor(0x4A, 0x90, 0xE2));
        const int heights[3] = {6, 11, 8};
        for (int i = 0; i < 3; ++i)
            painter.drawRect(QRectF(2.5 + i * 4, 14.5 - heights[i], 3, heights[i]));
        painter.setPen(QColor(0x40, 0x40, 0x40));
        painter.drawLine(QPointF(1, 15), QPointF(15, 15));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The account updates and the banners come back by themselves during an outage: each shows one error
// box at a time.
TErrorBoxGate& UpdateErrorGate()
{
    static TErrorBoxGate gate;
    return gate;
}

TErrorBoxGate& BannerErrorGate()
{
    static TErrorBoxGate gate;
    return gate;
}

} // namespace

QIcon ApplicationIcon()
{
    Q_INIT_RESOURCE(mainwindow); // the pictures live in a static library
    QIcon icon;
    // Window managers take a window's icon from a property holding every size it offers, sent to the X
    // server for each window at its creation: the large sizes (launchers use the installed icon files)
    // would make that about 350 KiB a window.
    for (int size : {16, 24, 32, 48, 64})
        icon.addFile(QStringLiteral(":/mainwindow/appicon-%1.png").arg(size), QSize(size, size));
    return icon;
}

// ---------------------------------------------------------------------------------------------------------------

TClickLabel::TClickLabel(QWidget* parent) : TActivatableLabel(parent)
{
    connect(this, &TActivatableLabel::activated, this, [this] { Q_EMIT clicked(this); });
}

// ---------------------------------------------------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent)
{
    Q_INIT_RESOURCE(mainwindow);
    if (!frmMain)
        frmMain = this;
    SetMainForm(this);

    setWindowTitle(QStringLiteral("Orbisto - сервис почтовых рассылок. Раскрутка сайта и эффективная реклама!"));
    setWindowIcon(ApplicationIcon());
    setFont(DesignFont(8, false));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // The background is white in every theme, so is the text on it.
    UseDesignTextColor(this);
    resize(kDesignWidth, kDesignHeight);
    setMinimumSize(kDesignWidth, kDesignHeight);

    HttpCli = new THttpCli(TRequestKind::AccountUpdate, this);
    HttpCliBanner = new THttpCli(TRequestKind::Banner, this);
    HttpCliImage = new THttpCli(TRequestKind::Picture, this);
    // The names say in the log which request failed.
    HttpCli->setObjectName(ReplyKindName(rkUpdate));
    HttpCliBanner->setObjectName(ReplyKindName(rkBanner));
    HttpCliImage->setObjectName(QStringLiteral("картинка баннера"));
    connect(HttpCli, &THttpCli::RequestDone, this, &TfrmMain::HttpCliRequestDone);
    connect(HttpCliBanner, &THttpCli::RequestDone, this, &TfrmMain::HttpCliBannerRequestDone);
    connect(HttpCliImage, &THttpCli::RequestDone, this, &TfrmMain::HttpCliImageRequestDone);

    TimerUpdate = new QTimer(this);
    // The user's "Oбновить" asks at once; the timer waits out the backoff of an outage.
    connect(TimerUpdate, &QTimer::timeout, this, [this] {
        if (UpdateBackoff.Due())
            TimerUpdateTimer();
    });

    CreateControls();
    CreateActions();
    CreateTray();
    FormCreate();

    // Centred on the screen.
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

TfrmMain::~TfrmMain()
{
    // The settings outlive the window: stop them from calling into it.
    if (Setup) {
        Setup->OnTimerEnabled = nullptr;
        Setup->OnTimerInterval = nullptr;
    }
    if (MainForm() == this)
        SetMainForm(nullptr);
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::CreateControls()
{
    const QFont bold10 = DesignFont(10, true);

    pnlTop = new TBevelPanel(this, kPanelColor, TBevelPanel::TEdge::Bottom);
    pnlTop->setGeometry(0, 0, kDesignWidth, 65);

    imgLogo = new TClickLabel(pnlTop);
    imgLogo->setGeometry(4, 4, 194, 56);
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setPixmap(Picture(QStringLiteral("logo")));
    imgLogo->setCursor(Qt::PointingHandCursor);

    img4 = new QLabel(pnlTop);
    img4->setGeometry(237, 16, 73, 15);
    img4->setPixmap(Picture(QStringLiteral("newsdate")));

    lblDateNews = new QLabel(pnlTop);
    lblDateNews->setGeometry(237, 17, 73, 15);
    lblDateNews->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblDateNews->setFont(DesignFont(8, true));
    SetTextColor(lblDateNews, kDateNewsColor);

    lbl2 = new QLabel(QStringLiteral("Добро Пожаловать"), this);
    lbl2->setFont(bold10);
    lbl2->move(8, 81);
    lbl2->adjustSize();

    lblUserName = new QLabel(QStringLiteral("User"), this);
    lblUserName->setFont(bold10);
    SetTextColor(lblUserName, kUserNameColor);
    lblUserName->move(146, 81);
    lblUserName->adjustSize();

    auto makeIcon = [this](const QString& name) {
        auto* img = new QLabel(this);
        img->resize(32, 32);
        img->setPixmap(Picture(name));
        img->setAttribute(Qt::WA_TranslucentBackground);
        return img;
    };
    img2 = makeIcon(QStringLiteral("balance"));
    img3 = makeIcon(QStringLiteral("credits"));
    img1 = makeIcon(QStringLiteral("rating"));

    auto makeValue = [this, &bold10](const QString& text) {
        auto* label = new QLabel(text, this);
        label->setFont(bold10);
        SetTextColor(label, kValueColor);
        label->adjustSize();
        return label;
    };
    lblBalans = makeValue(QStringLiteral("300$"));
    lblCredits = makeValue(QStringLiteral("200$"));
    lblRating = makeValue(QStringLiteral("300"));

    const int statTops[8] = {130, 150, 170, 190, 210, 230, 250, 270};
    for (int i = 0; i < 8; ++i) {
        lblStat[i] = new QLabel(StatLineFormats[i], this);
        lblStat[i]->move(i < 6 ? 15 : 16, statTops[i]);
        lblStat[i]->adjustSize();
    }

    auto makeLink = [this](const QString& text, int tag, int top) {
        auto* link = new TClickLabel(this);
        link->setText(text);
        QFont font = DesignFont(8, true);
        font.setUnderline(true);
        link->setFont(font);
        SetTextColor(link, kLinkColor);
        link->setCursor(Qt::PointingHandCursor);
        link->setFocusPolicy(Qt::TabFocus);
        link->Tag = tag;
        link->move(0, top);
        link->adjustSize();
        connect(link, &TClickLabel::clicked, this, &TfrmMain::lblStatEx2Click);
        return link;
    };
    const QString view = QStringLiteral("[посмотреть]");
    const QString stats = QStringLiteral("[статистика]");
    lblStatEx2 = makeLink(view, 0, 150);
    lblStatEx3 = makeLink(view, 1, 170);
    lblStatEx41 = makeLink(view, 2, 190);
    lblStatEx42 = makeLink(stats, 3, 190);
    lblStatEx6 = makeLink(stats, 4, 230);

    auto makeButton = [this](const QString& glyph) {
        auto* button = new QPushButton(this);
        button->resize(90, 25);
        button->setIcon(Glyph(glyph));
        button->setIconSize(QSize(16, 16));
        return button;
    };
    btnClose = makeButton(QStringLiteral("btn-minimize"));
    btnClose->setText(QStringLiteral("Свернуть"));
    btnUpdate = makeButton(QStringLiteral("btn-update"));
    btnSetup = makeButton(QStringLiteral("btn-setup"));
    btnSetup->setText(QStringLiteral("Настройки"));
    btnAccount = makeButton(QStringLiteral("btn-account"));
    btnStatistics = new QPushButton(QStringLiteral("Заработок и визиты"), this);
    btnStatistics->resize(90, 25);
    btnStatistics->setIcon(StatisticsGlyph());
    btnStatistics->setIconSize(QSize(16, 16));
    // Not the two exchange histories the summary's "[статистика]" links open.
    btnStatistics->setAccessibleDescription(QStringLiteral("Баланс, заработок и визиты по дням"));
    btnStatistics->setToolTip(btnStatistics->accessibleDescription());
    btnStatistics->hide();
    connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
    connect(btnSetup, &QPushButton::clicked, this, &TfrmMain::btnSetupClick);

    pnlBanner = new TBevelPanel(this, kPanelColor, TBevelPanel::TEdge::Top);
    imgBanner = new TBannerImage(pnlBanner);
    // Until the first banner arrives; not a banner of its own, so surfing windows never copy it.
    const QPixmap placeholder = Picture(QStringLiteral("banner-placeholder"));
    imgBanner->setPixmap(placeholder);
    imgBanner->resize(placeholder.size().isEmpty() ? QSize(468, 60) : placeholder.size());
    connect(imgBanner, &TBannerImage::clicked, this, &TfrmMain::imgBannerClick);

    PlaceAnchoredControls();
}

void TfrmMain::CreateActions()
{
    auto makeAction = [this](const QString& caption, void (TfrmMain::*handler)()) {
        auto* action = new QAction(caption, this);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    actShowWindow = makeAction(QStringLiteral("Показать окно"), &TfrmMain::actShowWindowExecute);
    actSerfing = makeAction(QStringLiteral("Серфинг"), &TfrmMain::actSerfingExecute);
    actAutoSerfing = makeAction(QStringLiteral("Автосерфинг"), &TfrmMain::actAutoSerfingExecute);
    actInfo = makeAction(QStringLiteral("Информация "), &TfrmMain::actInfoExecute);
    actReferal = makeAction(QStringLiteral("Рефералы"), &TfrmMain::actReferalExecute);
    actAccount = makeAction(QStringLiteral("В аккаунт"), &TfrmMain::actAccountExecute);
    actAccount->setIcon(Glyph(QStringLiteral("btn-account")));
    // The first letter is the Latin capital O.
    actUpdate = makeAction(QStringLiteral("Oбновить"), &TfrmMain::actUpdateExecute);
    actUpdate->setIcon(Glyph(QStringLiteral("btn-update")));
    actReconnecn = makeAction(QStringLiteral("Переподключиться"), &TfrmMain::actReconnecnExecute);
    actAutorun = makeAction(QStringLiteral("Добавить в автозагрузку"), &TfrmMain::actAutorunExecute);
    actAutorun->setCheckable(true);
    actAbout = makeAction(QStringLiteral("О программе"), &TfrmMain::actAboutExecute);
    actExit = makeAction(QStringLiteral("Выход"), &TfrmMain::actExitExecute);
    actChat = makeAction(QStringLiteral("Чат"), &TfrmMain::actChatExecute);
    actForum = makeAction(QStringLiteral("Форум"), &TfrmMain::actForumExecute);
    actStatistics = makeAction(QStringLiteral("Заработок и визиты"), &TfrmMain::actStatisticsExecute);
    actStatistics->setIcon(btnStatistics->icon());

    // The buttons share their action's caption and command.
    btnUpdate->setText(actUpdate->text());
    connect(btnUpdate, &QPushButton::clicked, actUpdate, &QAction::trigger);
    btnAccount->setText(actAccount->text());
    connect(btnAccount, &QPushButton::clicked, actAccount, &QAction::trigger);
    connect(imgLogo, &TClickLabel::clicked, actAccount, &QAction::trigger);
    connect(btnStatistics, &QPushButton::clicked, actStatistics, &QAction::trigger);

    PopupActionBar = new QMenu(this);
    mnuMore = FillCommandMenu(PopupActionBar);
    // The same commands on the window itself, for desktops without a tray. A menu of its own (over the
    // same actions): a tray that exports its menu over D-Bus takes that menu over.
    mnuWindow = new QMenu(this);
    FillCommandMenu(mnuWindow);
}

QMenu* TfrmMain::FillCommandMenu(QMenu* menu)
{
    // What a member running the program from the tray reaches for first: the window and the two
    // surfing windows (the same commands as the summary's links).
    menu->addAction(actShowWindow);
    menu->addAction(actSerfing);
    menu->addAction(actAutoSerfing);
    menu->addSeparator();
    menu->addAction(actInfo);
    menu->addAction(actReferal);
    menu->addAction(actAccount);
    QMenu* more = menu->addMenu(QStringLiteral("Дополнительно"));
    more->addAction(actChat);
    more->addAction(actForum);
    menu->addAction(actUpdate);
    menu->addAction(actReconnecn);
    menu->addAction(actAutorun);
    menu->addAction(actAbout);
    menu->addSeparator();
    menu->addAction(actExit);
    connect(menu, &QMenu::aboutToShow, this, &TfrmMain::PopupActionBarPopup);
    return more;
}

void TfrmMain::contextMenuEvent(QContextMenuEvent* event)
{
    mnuWindow->popup(event->globalPos());
    event->accept();
}

void TfrmMain::CreateTray()
{
    ImageListTray = {QIcon(Picture(QStringLiteral("tray1"))), QIcon(Picture(QStringLiteral("tray2")))};
    TrayIcon = new QSystemTrayIcon(this);
    TrayIcon->setToolTip(TrayToolTip(Account, std::nullopt));
    TrayIcon->setContextMenu(PopupActionBar);
    TrayIcon->setIcon(ImageListTray[0]);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            ShowFromTray();
    });
    // A balloon speaks of the account: a click on it shows the account.
    connect(TrayIcon, &QSystemTrayIcon::messageClicked, this, &TfrmMain::ShowFromTray);

    // Animated from the start; the first fill settles it.
    TimerTray = new QTimer(this);
    TimerTray->setInterval(kTrayFrameMs);
    connect(TimerTray, &QTimer::timeout, this, &TfrmMain::TimerTrayTimer);
    FTrayAnimating = true;
    TimerTray->start();
    TrayIcon->show();

    FTrayWatch = new TTrayWatch(this);
    connect(FTrayWatch, &TTrayWatch::availabilityChanged, this, &TfrmMain::TrayAvailabilityChanged);
    UpdateTrayWatch();
}

void TfrmMain::UpdateTrayWatch()
{
    FTrayWatch->SetWatching(FHiddenToTray || !FTrayWatch->Available(), FHiddenToTray);
}

void TfrmMain::TrayAvailabilityChanged(bool available)
{
    if (available) {
        // An icon shown while there was no tray was never placed anywhere: place it now.
        TrayIcon->hide();
        TrayIcon->show();
    } else if (FHiddenToTray) {
        // The only way back to the hidden window is gone.
        ShowFromTray();
    }
    UpdateTrayWatch();
}

bool TfrmMain::TrayAvailable()
{
    FTrayWatch->Recheck();
    return FTrayWatch->Available();
}

void TfrmMain::FormCreate()
{
    if (Setup) {
        Setup->OnTimerEnabled = [this](TSetup*) { ApplyTimerSettings(); };
        Setup->OnTimerInterval = [this](TSetup*) { ApplyTimerSettings(); };
    }

    NewsLabel = new TNewsLabel(pnlTop);
    NewsLabel->setGeometry(lblDateNews->x(), 34, kDesignWidth - lblDateNews->x() - 10, 16);
    NewsLabel->FOnMoreClick = [this](QObject*) { lblMoreClick(); };
    PlaceAnchoredControls();
    SetUpKeyboardAndNames();

    // The state the sign-in reply left behind: summary (no notices), news, banner.
    WMInfo(0);
    WMNews();
    WMBanner();

    ApplyTimerSettings();
    if (TimerUpdate->isActive())
        TimerUpdateTimer();
}

// Anchors: the value pictures and labels keep their distance to the right edge, the buttons theirs
// to the bottom (and the right pair to the right), the news line stretches with the top panel.
void TfrmMain::PlaceAnchoredControls()
{
    const int w = width();
    const int h = height();
    const int dx = w - kDesignWidth;
    const int dy = h - kDesignHeight;

    pnlTop->setGeometry(0, 0, w, 65);
    if (NewsLabel)
        NewsLabel->resize(w - NewsLabel->x() - 10, 16);
    img2->move(240 + dx, 71);
    img3->move(360 + dx, 71);
    img1->move(480 + dx, 71);
    lblBalans->move(277 + dx, 81);
    lblCredits->move(396 + dx, 81);
    lblRating->move(517 + dx, 81);
    btnClose->move(12, 311 + dy);
    btnUpdate->move(108, 311 + dy);
    // Sized here, once the window's face is set: its name is longer than the designed button.
    btnStatistics->setGeometry(204, 311 + dy, std::max(90, btnStatistics->sizeHint().width()), 25);
    btnSetup->move(411 + dx, 311 + dy);
    btnAccount->move(511 + dx, 311 + dy);
    pnlBanner->setGeometry(0, h - 70, w, 70);
    FormResize();
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceAnchoredControls();
}

bool TfrmMain::event(QEvent* event)
{
    if (IsWindowMessage(event, WM_INFO)) {
        const auto* message = static_cast<TWindowMessage*>(event);
        WMInfo(static_cast<TNoticeFlags>(message->WParam & 0xFFFF));
        return true;
    }
    if (IsWindowMessage(event, WM_NEWS)) {
        WMNews();
        return true;
    }
    if (IsWindowMessage(event, WM_BANNER)) {
        WMBanner();
        return true;
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------------------------------------------------------
// Account summary

void TfrmMain::WMInfo(TNoticeFlags flags)
{
    const TInterface1& a = Account;
    if (HistoryJournal)
        HistoryJournal->RecordSummary(a);
    lblUserName->setText(a.info.Login);
    lblBalans->setText(FloatToText(a.info.balance) + u'$');
    lblCredits->setText(FloatToText(a.info.cr));
    lblRating->setText(FloatToText(a.info.rate));

    const qint64 buyCount = a.cr_buy.Count;
    const qint64 saleCount = a.cr_sale.Count;
    const std::array<QString, 8> lines = {
        FormatStatLine(StatLineFormats[0], {qint64(a.paidmail_count)}),
        FormatStatLine(StatLineFormats[1], {qint64(a.serfing_count)}),
        FormatStatLine(StatLineFormats[2], {qint64(a.autoserfing_count)}),
        FormatStatLine(StatLineFormats[3], {qint64(a.info.count_ref)}),
        FormatStatLine(StatLineFormats[4], {qint64(a.mail_count)}),
        FormatStatLine(StatLineFormats[5], {buyCount + saleCount}),
        FormatStatLine(StatLineFormats[6], {buyCount, PluralEnding(a.cr_buy.Count, PluralEndings), a.cr_buy.summ}),
        FormatStatLine(StatLineFormats[7], {saleCount, PluralEnding(a.cr_sale.Count, PluralEndings), a.cr_sale.summ}),
    };
    for (QLabel* label : {lblUserName, lblBalans, lblCredits, lblRating})
        label->adjustSize();
    PlaceUserName();
    for (int i = 0; i < 8; ++i) {
        lblStat[i]->setText(lines[i]);
        lblStat[i]->adjustSize();
    }
    PlaceLinks();
    UpdateSpokenNames();
    UpdateTrayToolTip();

    // A newer news item is shown at once, so the line always names the page its link opens.
    if (a.News.Name != FShownNewsTitle || a.News.Date != FShownNewsDate)
        WMNews();

    NotifyChanges(flags);
    FShownAccount = a;
}

void TfrmMain::PlaceLinks()
{
    auto placeAfter = [](QWidget* link, const QWidget* line) { link->move(line->x() + line->width() + 4, link->y()); };
    placeAfter(lblStatEx2, lblStat[1]);
    placeAfter(lblStatEx3, lblStat[2]);
    placeAfter(lblStatEx41, lblStat[3]);
    placeAfter(lblStatEx42, lblStatEx41);
    placeAfter(lblStatEx6, lblStat[5]);
}

// The login follows the greeting at its designed place; where only a wider face than the designed one
// is installed, it moves right so that the two never run into each other.
void TfrmMain::PlaceUserName()
{
    constexpr int kDesignLeft = 146;
    constexpr int kMinGap = 6;
    lblUserName->move(std::max(kDesignLeft, lbl2->x() + lbl2->width() + kMinGap), lblUserName->y());
}

// Tab runs through the news link, the five summary links and the buttons, top to bottom; Enter on a
// focused button presses it. Controls without a text of their own get a spoken name.
void TfrmMain::SetUpKeyboardAndNames()
{
    imgLogo->setFocusPolicy(Qt::TabFocus);
    imgBanner->setFocusPolicy(Qt::TabFocus);
    const std::array<QWidget*, 13> order = {imgLogo,     NewsLabel,  lblStatEx2, lblStatEx3, lblStatEx41,
                                            lblStatEx42, lblStatEx6, btnClose,   btnUpdate,  btnStatistics,
                                            btnSetup,    btnAccount, imgBanner};
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    for (QPushButton* button : {btnClose, btnUpdate, btnStatistics, btnSetup, btnAccount})
        PressOnEnter(button);
    imgLogo->setAccessibleName(actAccount->text());
    imgBanner->setAccessibleName(QStringLiteral("Баннер"));
    // The caption keeps its Latin first letter; a screen reader reading it as Russian needs the Cyrillic one.
    btnUpdate->setAccessibleName(QStringLiteral("Обновить"));
    img2->setAccessibleName(QStringLiteral("Баланс"));
    img3->setAccessibleName(QStringLiteral("Кредиты"));
    img1->setAccessibleName(QStringLiteral("Рейтинг"));
}

// The values are bare numbers on screen, told apart by their icons; a screen reader gets the word too.
// The links repeat their texts ("[посмотреть]" three times), so each one's description names its line.
void TfrmMain::UpdateSpokenNames()
{
    lblBalans->setAccessibleName(QStringLiteral("Баланс: ") + lblBalans->text());
    lblCredits->setAccessibleName(QStringLiteral("Кредиты: ") + lblCredits->text());
    lblRating->setAccessibleName(QStringLiteral("Рейтинг: ") + lblRating->text());
    lblStatEx2->setAccessibleDescription(lblStat[1]->text());
    lblStatEx3->setAccessibleDescription(lblStat[2]->text());
    lblStatEx41->setAccessibleDescription(lblStat[3]->text());
    lblStatEx42->setAccessibleDescription(lblStat[3]->text());
    lblStatEx6->setAccessibleDescription(lblStat[5]->text());
}

void TfrmMain::lblStatEx2Click(TClickLabel* sender)
{
    ShowChildWindow(sender->Tag);
}

// ---------------------------------------------------------------------------------------------------------------
// Periodic update and tray

void TfrmMain::ApplyTimerSettings()
{
    if (!Setup)
        return;
    const qint64 ms = qint64(Setup->TimerInterval()) * 1000;
    TimerUpdate->setInterval(int(std::min<qint64>(ms, INT_MAX)));
    FTimerEnabled = Setup->TimerUpdate();
    // An interval of 0 never ticks (a QTimer would fire on every pass of the event loop).
    if (FTimerEnabled && ms > 0)
        TimerUpdate->start();
    else
        TimerUpdate->stop();
}

void TfrmMain::TimerUpdateTimer()
{
    // Skipped while the last one is in flight, and when it cannot start: the next tick tries again.
    (void)StartRequest(*HttpCli, UpdateRequestUrl);
}

void TfrmMain::HttpCliRequestDone(int errCode)
{
    if (errCode != 0) {
        UpdateBackoff.Failed();
        return;
    }
    UpdateBackoff.Succeeded();
    LoadInterface(HttpCli->TakeBody(), rkUpdate, UpdateErrorGate());
}

void TfrmMain::NotifyChanges(TNoticeFlags flags)
{
    const QString text = BalloonText(flags, FShownAccount, Account);
    if (Setup && Setup->ShowBaloon() && !text.isEmpty()) {
        TrayIcon->showMessage(kBalloonTitle, text, QSystemTrayIcon::Information, kBalloonTimeoutMs);
        Q_EMIT balloonShown(kBalloonTitle, text);
    }

    if (Account.paidmail_count > 0 || Account.serfing_count > 0 || Account.autoserfing_count > 0) {
        if (!FTrayAnimating) {
            FTrayAnimating = true;
            TimerTray->start();
        }
    } else if (FTrayAnimating) {
        StopTrayAnimation();
    }
}

void TfrmMain::UpdateTrayToolTip()
{
    TrayIcon->setToolTip(TrayToolTip(Account, TodayFigures()));
}

void TfrmMain::TimerTrayTimer()
{
    FTrayFrame = (FTrayFrame + 1) % int(ImageListTray.size());
    TrayIcon->setIcon(ImageListTray[FTrayFrame]);
}

void TfrmMain::StopTrayAnimation()
{
    FTrayAnimating = false;
    TimerTray->stop();
    FTrayFrame = 0;
    TrayIcon->setIcon(windowIcon());
}

void TfrmMain::HideToTray()
{
    FHidePending = false;
    if (FHiddenToTray)
        return;
    FHiddenToTray = true;
    hide();
    for (TfrmSerfing* window : {frmSerfing, frmAutoSerfing})
        if (window)
            window->ProgramHidden();
    UpdateTrayWatch();
}

void TfrmMain::ShowFromTray()
{
    // A hide still waiting for its turn belongs to a minimize this show overrides.
    FHidePending = false;
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (FHiddenToTray) {
        FHiddenToTray = false;
        for (TfrmSerfing* window : {frmSerfing, frmAutoSerfing})
            if (window)
                window->ProgramShown();
    }
    showNormal();
    raise();
    activateWindow();
    UpdateTrayWatch();
    RequestBanner();
}

void TfrmMain::btnCloseClick()
{
    // With a tray the window goes straight there. Asking the window manager to minimize first would race
    // with the hide: a manager that handles the request late minimizes the window again right after a tray
    // click has brought it back.
    if (TrayAvailable())
        HideToTray();
    else
        showMinimized();
}

void TfrmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !isVisible() || FHiddenToTray)
        return;
    // Without a tray a hidden window could not be brought back: it then stays an ordinary
    // minimized window on the taskbar.
    if (!TrayAvailable())
        return;
    // Hide once the state change has been handled. A tray click or "Информация" meanwhile cancels it.
    if (FHidePending)
        return;
    FHidePending = true;
    QTimer::singleShot(0, this, [this] {
        if (FHidePending && isMinimized() && isVisible())
            HideToTray();
        FHidePending = false;
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Banner and news

void TfrmMain::RequestBanner()
{
    // Skipped while the last one is in flight, and when it cannot start.
    (void)StartRequest(*HttpCliBanner, BannerRequestUrl);
}

void TfrmMain::HttpCliBannerRequestDone(int errCode)
{
    if (errCode == 0)
        LoadInterface(HttpCliBanner->TakeBody(), rkBanner, BannerErrorGate());
}

void TfrmMain::WMBanner()
{
    // Skipped while the last one is in flight, and when it cannot start.
    (void)StartRequest(*HttpCliImage, [] { return Account.banner.img; });
}

void TfrmMain::HttpCliImageRequestDone(int errCode)
{
    if (errCode == 0)
        ShowBannerPicture(HttpCliImage->TakeBody());
}

void TfrmMain::ShowBannerPicture(const QByteArray& body)
{
    if (body.size() < 4)
        return;
    const TImageFormat format = DetectImageFormat(body);
    if (format == TImageFormat::Unknown)
        return;
    imgBanner->setToolTip(Account.banner.alt);
    if (!imgBanner->LoadPicture(body, format))
        return;
    FormResize();
    for (TfrmSerfing* window : {frmSerfing, frmAutoSerfing})
        if (window)
            window->ShowBanner(*imgBanner);
}

void TfrmMain::FormResize()
{
    if (!pnlBanner || !imgBanner)
        return;
    imgBanner->move((pnlBanner->width() - imgBanner->width()) / 2, (pnlBanner->height() - imgBanner->height()) / 2);
}

void TfrmMain::imgBannerClick()
{
    if (!Account.banner.URL.isEmpty())
        OpenPage(Account.banner.URL);
}

void TfrmMain::WMNews()
{
    FShownNewsTitle = Account.News.Name;
    FShownNewsDate = Account.News.Date;
    NewsLabel->SetTitle(Account.News.Name);
    lblDateNews->setText(DateTimeToQt(Account.News.Date).date().toString(QStringLiteral("yyyy-MM-dd")));
    lblDateNews->setFont(DesignFont(8, true));
    FitDateBadge(img4, lblDateNews, Picture(QStringLiteral("newsdate")));
    // Past the badge's largest size the text gives way instead.
    ShrinkFontToFit(lblDateNews, DesignFont(8, true), 7);
}

// An empty address opens nothing, as for the banner.
void TfrmMain::lblMoreClick()
{
    if (!Account.News.URL.isEmpty())
        OpenPage(Account.News.URL);
}

// ---------------------------------------------------------------------------------------------------------------
// Commands

TSerfingHost TfrmMain::SerfingHost()
{
    // The surfing windows may outlive this one by a moment at exit.
    const QPointer<TfrmMain> self(this);
    TSerfingHost host;
    host.BannerPicture = [self]() -> const TBannerImage* { return self ? self->imgBanner : nullptr; };
    host.RequestBanner = [self] {
        if (self)
            self->RequestBanner();
    };
    return host;
}

void TfrmMain::ShowChildWindow(int index)
{
    // An open window comes forward as it was: back from minimized, a maximized one still maximized.
    auto showOrRaise = [](QWidget* window) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    };
    switch (index) {
    case 0:
        if (!frmSerfing) {
            frmSerfing = new TfrmSerfing(false, SerfingHost());
            frmSerfing->show();
        } else {
            showOrRaise(frmSerfing);
        }
        break;
    case 1:
        if (!frmAutoSerfing) {
            frmAutoSerfing = new TfrmSerfing(true, SerfingHost());
            frmAutoSerfing->show();
        } else {
            showOrRaise(frmAutoSerfing);
        }
        break;
    case 2:
        if (!frmReferal) {
            frmReferal = new TfrmReferal();
            frmReferal->show();
        } else {
            showOrRaise(frmReferal);
        }
        break;
    case 3:
        if (!frmReferalBirg) {
            frmReferalBirg = new TfrmReferalBirg();
            frmReferalBirg->show();
        } else {
            showOrRaise(frmReferalBirg);
        }
        break;
    case 4:
        if (!frmStatBirg) {
            frmStatBirg = new TfrmStatBirg();
            frmStatBirg->show();
        } else {
            showOrRaise(frmStatBirg);
        }
        break;
    default:
        break;
    }
}

void TfrmMain::actShowWindowExecute()
{
    ShowFromTray();
}

void TfrmMain::actSerfingExecute()
{
    ShowChildWindow(0);
}

void TfrmMain::actAutoSerfingExecute()
{
    ShowChildWindow(1);
}

void TfrmMain::actInfoExecute()
{
    ShowFromTray();
}

void TfrmMain::actReferalExecute()
{
    ShowChildWindow(2);
}

void TfrmMain::actAccountExecute()
{
    OpenPage(BuildConfig::ServiceBaseAddress());
}

void TfrmMain::actUpdateExecute()
{
    TimerUpdateTimer();
}

void TfrmMain::actReconnecnExecute()
{
    // Held until the process ends: start-up finds it after the loop and starts a fresh copy.
    CreateProcessLock(kRestartLockName);
    FClosing = TClosing::Agreed;
    close();
}

void TfrmMain::PopupActionBarPopup()
{
    actAutorun->setChecked(Autostart::IsEnabled());
}

void TfrmMain::actAutorunExecute()
{
    // QAction flips its check mark before this runs; the menu's mark is the state read on opening.
    const bool wasOn = !actAutorun->isChecked();
    if (wasOn)
        Autostart::Disable();
    else
        Autostart::Enable(QCoreApplication::applicationFilePath());
}

void TfrmMain::actAboutExecute()
{
    auto* box = new QMessageBox(
        QMessageBox::Information, QStringLiteral("О программе"),
        QStringLiteral("<b>Orbisto</b><br>Версия %1<br>Сервис: %2")
            .arg(BuildConfig::VersionText().toHtmlEscaped(), BuildConfig::ServiceBaseAddress().toHtmlEscaped()),
        QMessageBox::Ok, this);
    box->setIconPixmap(ApplicationIcon().pixmap(48, 48));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void TfrmMain::actExitExecute()
{
    FClosing = TClosing::Agreed;
    close();
}

bool TfrmMain::SurfingWindowOpen() const
{
    return frmSerfing || frmAutoSerfing;
}

// [X] with surfing under way would end it unseen from the tray; the member is asked first, and keeping
// on is the default. The exit commands, a session that ends and a window without surfing close at once.
void TfrmMain::closeEvent(QCloseEvent* event)
{
    const bool ask = FClosing != TClosing::Agreed && SurfingWindowOpen() && isVisible() && !qGuiApp->isSavingSession();
    if (!ask) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    AskBeforeClosing();
}

void TfrmMain::AskBeforeClosing()
{
    if (FClosing == TClosing::Asking)
        return;
    FClosing = TClosing::Asking;
    const TQuestion question{
        QStringLiteral("Orbisto"),
        QStringLiteral("Идёт серфинг. Закрыть программу и прервать его?\n\n"
                       "Кнопка «Свернуть» убирает окно в область уведомлений, не прерывая серфинг."),
        QStringLiteral("Закрыть программу"), QStringLiteral("Продолжить работу")};
    AskQuestion(this, question, [this](bool yes) {
        FClosing = yes ? TClosing::Agreed : TClosing::AskFirst;
        if (yes)
            close();
    });
}

void TfrmMain::actChatExecute()
{
    OpenPage(BuildConfig::ChatUrl());
}

QString TfrmMain::ForumPageAddress()
{
    return BuildConfig::ForumBaseUrl() + QStringLiteral("forum/index.php?showforum=103&refid=") +
           BuildConfig::ForumRefId();
}

void TfrmMain::actForumExecute()
{
    OpenPage(ForumPageAddress());
}

void TfrmMain::SetStatisticsWindow(std::function<void()> open)
{
    // After "Рефералы" in both menus, once there is a window to open.
    if (!FOpenStatistics && open) {
        for (QMenu* menu : {PopupActionBar, mnuWindow})
            menu->insertAction(actAccount, actStatistics);
        btnStatistics->show();
    }
    FOpenStatistics = std::move(open);
}

void TfrmMain::actStatisticsExecute()
{
    if (FOpenStatistics)
        FOpenStatistics();
}

void TfrmMain::btnSetupClick()
{
    if (FOpenSettings)
        FOpenSettings();
}
