#include "uConfig.h"

#include "DialogKit.h"
#include "protocol/uDispatch.h"
#include "settings/uSetup.h"
#include "ui/Readability.h"

#include <algorithm>

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>

namespace {

constexpr int kMinSeconds = 1;
constexpr int kMaxSeconds = 600;
// The dialog's controls end this far from its right edge (the group box and the buttons).
constexpr int kRightMargin = 19;
// A check box's text is drawn no smaller than this to fit its room; below it the text is hard to read.
constexpr qreal kSmallestPoints = 6.5;

void AcceptDigitsOnly(QLineEdit* edit)
{
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

// A check box laid out at its design line, widened to its text up to `right`. A face too wide even for
// that (DejaVu, a font with wider letters) draws the text a little smaller instead of cutting it off;
// a style that draws taller boxes gets the height it asks for, centred on the design line so that the
// boxes keep their spacing.
void FitCheckBox(QCheckBox* box, int right)
{
    const int room = right - box->x();
    QFont font = box->font();
    while (box->sizeHint().width() > room && font.pointSizeF() - 0.5 >= kSmallestPoints) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        box->setFont(font);
    }
    const QSize needed = box->sizeHint();
    const int height = std::max(box->height(), needed.height());
    const int top = box->y() - (height - box->height()) / 2;
    box->setGeometry(box->x(), top, std::max(box->width(), std::min(needed.width(), room)), height);
}

// The settings glyph at the heading's 24 pixels, from its largest drawing.
QPixmap HeadingPicture(qreal devicePixelRatio)
{
    const QPixmap large(QStringLiteral(":/app/settings@2x.png"));
    if (large.isNull())
        return {};
    QPixmap picture = large.scaled(QSize(24, 24) * devicePixelRatio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture.setDevicePixelRatio(devicePixelRatio);
    return picture;
}

} // namespace

TfrmConfig::TfrmConfig(QWidget* parent) : QDialog(parent, DialogWindowFlags())
{
    setWindowTitle(QStringLiteral("Настройка"));
    setFont(DialogFont());
    setFixedSize(301, 303);
    CreateControls();
    SetUpFromSetup();
    CenterOnScreen(this);
}

TfrmConfig::~TfrmConfig() = default;

void TfrmConfig::CreateControls()
{
    // The panel's heading says what the dialog holds; without it the panel was an empty white band.
    const TDialogHeading heading =
        CreateHeading(this, 41, HeadingPicture(devicePixelRatio()), QStringLiteral("Настройка программы"),
                      QStringLiteral("Обновление, подсказки и прокси-сервер"));
    pnlTop = heading.Panel;

    chkSound = new QCheckBox(QStringLiteral("отключить звуки "), this);
    chkSound->setGeometry(16, 56, 266, 17);
    chkTimer = new QCheckBox(QStringLiteral("обновлять по таймеру "), this);
    chkTimer->setGeometry(16, 80, 153, 17);
    edtSecond = new QLineEdit(QStringLiteral("30"), this);
    edtSecond->setGeometry(188, 77, 37, 21);
    edtSecond->setAlignment(Qt::AlignRight);
    AcceptDigitsOnly(edtSecond);
    edtSecond->installEventFilter(this);
    edtSecond->setAccessibleName(QStringLiteral("Интервал обновления, секунд"));
    UpDown = new TUpDown(edtSecond, this);
    UpDown->setGeometry(225, 77, 16, 21);
    UpDown->SetRange(kMinSeconds, kMaxSeconds);
    UpDown->SetPosition(30);
    lbl3 = new QLabel(QStringLiteral("секунд"), this);
    lbl3->move(246, 81);
    lbl3->adjustSize();
    chkProxy = new QCheckBox(QStringLiteral("использовать прокси"), this);
    chkProxy->setGeometry(16, 104, 266, 17);
    chkShowBaloon = new QCheckBox(QStringLiteral("показывать всплывающие подсказки"), this);
    chkShowBaloon->setGeometry(16, 127, 266, 17);
    for (QCheckBox* box : {chkSound, chkProxy, chkShowBaloon})
        FitCheckBox(box, width() - kRightMargin);
    // Up to the seconds field.
    FitCheckBox(chkTimer, edtSecond->x() - 4);

    gbx1 = new QGroupBox(QStringLiteral("Настройка прокси"), this);
    gbx1->setGeometry(16, 155, 266, 105);
    // The frame starts half a text line down and the caption sits on its top edge, so that the
    // captions of the fields inside keep clear of it at their design places.
    gbx1->setStyleSheet(
        QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
                       "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 7px;"
                       " padding: 0 2px; background-color: palette(window); }"));
    edtHost = CreateLabeledEdit(gbx1, QStringLiteral("Адрес"), QRect(12, 32, 156, 21));
    edtPort = CreateLabeledEdit(gbx1, QStringLiteral("Порт"), QRect(174, 32, 80, 21));
    AcceptDigitsOnly(edtPort);
    edtLogin = CreateLabeledEdit(gbx1, QStringLiteral("Логин"), QRect(12, 73, 118, 21));
    edtPass = CreateLabeledEdit(gbx1, QStringLiteral("Пароль"), QRect(135, 74, 118, 20));
    edtPass->setEchoMode(QLineEdit::Password);
    // A style sheet lets the children fall back to the application font; keep the dialog's.
    for (QWidget* w : gbx1->findChildren<QWidget*>())
        w->setFont(font());
    // Widgets under a style sheet keep the colours of the theme they were polished with; a new theme
    // reaches them only when they are polished again.
    FollowThemeChanges(this, [this] {
        for (QWidget* w : gbx1->findChildren<QWidget*>()) {
            w->style()->unpolish(w);
            w->style()->polish(w);
        }
    });

    Bevel = CreateBevelLine(this, QRect(16, 268, 266, 2));
    btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btnSave->setGeometry(94, 274, 90, 25);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setGeometry(192, 274, 90, 25);
    for (QPushButton* b : {btnSave, btnCancel}) {
        b->setAutoDefault(false); // Enter in an edit field saves nothing
        PressOnEnter(b);
    }

    connect(chkProxy, &QCheckBox::clicked, this, &TfrmConfig::chkProxyClick);
    connect(chkTimer, &QCheckBox::clicked, this, &TfrmConfig::chkTimerClick);
    connect(btnSave, &QPushButton::clicked, this, &TfrmConfig::btnSaveClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmConfig::reject);
}

void TfrmConfig::SetUpFromSetup()
{
    chkSound->setChecked(!Setup->Sound());
    chkTimer->setChecked(Setup->TimerUpdate());
    chkProxy->setChecked(Setup->Proxy());
    // Only a hand-edited file holds a period outside the range; it is shown clamped to it, so that
    // saving stores a period the update timer can use.
    const std::uint32_t interval = Setup->TimerInterval();
    UpDown->SetPosition(static_cast<int>(qMin<std::uint32_t>(interval, kMaxSeconds)));
    edtHost->setText(Setup->ProxyHost());
    edtPort->setText(Setup->ProxyPort());
    edtLogin->setText(Setup->ProxyUser());
    edtPass->setText(Setup->ProxyPassword());
    chkShowBaloon->setChecked(Setup->ShowBaloon());
    chkProxyClick();
    chkTimerClick();
}

void TfrmConfig::chkProxyClick()
{
    const bool on = chkProxy->isChecked();
    for (QLineEdit* e : {edtLogin, edtPass, edtHost, edtPort})
        e->setEnabled(on);
}

void TfrmConfig::chkTimerClick()
{
    const bool on = chkTimer->isChecked();
    edtSecond->setEnabled(on);
    UpDown->setEnabled(on);
}

void TfrmConfig::edtSecondExit()
{
    edtSecond->setText(QString::number(UpDown->Position()));
}

bool TfrmConfig::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edtSecond && event->type() == QEvent::FocusOut)
        edtSecondExit();
    return QDialog::eventFilter(watched, event);
}

void TfrmConfig::btnSaveClick()
{
    Setup->SetSound(!chkSound->isChecked());
    Setup->SetTimerUpdate(chkTimer->isChecked());
    Setup->SetProxy(chkProxy->isChecked());
    Setup->SetTimerInterval(static_cast<std::uint32_t>(UpDown->Position()));
    Setup->SetProxyHost(edtHost->text());
    Setup->SetProxyPort(edtPort->text());
    Setup->SetProxyUser(edtLogin->text());
    Setup->SetProxyPassword(edtPass->text());
    Setup->SetShowBaloon(chkShowBaloon->isChecked());
    Setup->SaveSetup();
    // Open surfing windows turn their pages' sound off or on at once.
    BroadcastToForms(WM_SETTINGS_CHANGED);
    accept();
}
