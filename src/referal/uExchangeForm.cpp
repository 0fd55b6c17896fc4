/*
 * Builds the window shared by the exchange histories: a raised search panel with two date pickers
 * and a search button, above a panel that takes the grid. The constructor creates the widgets and
 * places them. Open installs the grid, sets the range from one month back to today, and starts the
 * first search at once. A search disables the button, and RequestFinished enables it again.
 * Positions are recomputed on every resize.
 */
#include "uExchangeForm.h"

#include "common/DateTime.h"
#include "common/FormatSettings.h"
#include "uGrid.h"
#include "ui/KeyboardAccess.h"

#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 8;
constexpr int kTopHeight = 79;
// The grid panel starts 6 pixels below the search panel: 8 + 79 + 6 = 93.
constexpr int kTreeTop = 93;

QFrame* newPanel(QWidget* parent)
{
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    return panel;
}

QDateEdit* newDatePicker(QWidget* parent, int left)
{
    auto* picker = new QDateEdit(parent);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(FormatSettings().ShortDateFormat);
    picker->setGeometry(left, 35, 186, 21);
    return picker;
}

QLabel* newLabel(const QString& text, QWidget* parent, int left)
{
    auto* label = new QLabel(text, parent);
    label->move(left, 16);
    label->adjustSize();
    return label;
}

} // namespace

TExchangeForm::TExchangeForm(QWidget* owner, ReplyKind kind, int message, const TLook& look)
    : TGridForm(owner, kind, message, look.Caption, look.ClientSize),
      FFindRightGap(look.ClientSize.width() - 2 * kMargin - look.FindLeft)
{
    pnlTop = newPanel(this);
    lblDateBegin = newLabel(QStringLiteral("Начальная дата"), pnlTop, 24);
    lbl1 = newLabel(QStringLiteral("Конечная дата"), pnlTop, 240);
    MinDateTime = newDatePicker(pnlTop, 24);
    MaxDateTime = newDatePicker(pnlTop, 240);
    btnFind = new QPushButton(QStringLiteral("Поиск"), pnlTop);
    btnFind->resize(97, 25);
    PressOnEnter(btnFind);
    // The pickers take their labels' texts as accessible names, so a screen reader announces each
    // one by its caption.
    MinDateTime->setAccessibleName(lblDateBegin->text());
    MaxDateTime->setAccessibleName(lbl1->text());
    connect(btnFind, &QPushButton::clicked, this, &TExchangeForm::btnFindClick);

    pnlTree = newPanel(this);
    auto* treeLayout = new QVBoxLayout(pnlTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    // Places the widgets once for the design size; resizeEvent repeats this for every later size.
    placeControls();
}

TExchangeForm::~TExchangeForm() = default;

void TExchangeForm::Open(TGrid* grid)
{
    grid->setFrameShape(QFrame::NoFrame);
    grid->setAccessibleName(windowTitle());
    // The zero-margin vertical layout makes the grid fill its panel completely.
    pnlTree->layout()->addWidget(grid);

    const QDate today = DateTimeToQt(Now()).date();
    MinDateTime->setDate(MonthBefore(today));
    MaxDateTime->setDate(today);
    btnFindClick();
}

QDate TExchangeForm::MonthBefore(const QDate& today)
{
    return today.addMonths(-1);
}

void TExchangeForm::btnFindClick()
{
    RequestPeriod(MinDateTime->date(), MaxDateTime->date());
}

void TExchangeForm::RequestPeriod(const QDate& start, const QDate& end)
{
    btnFind->setEnabled(false);
    // The lambda captures the dates by value and builds the address through the subclass's
    // PeriodRequestUrl.
    if (!StartRequest([this, start, end] { return PeriodRequestUrl(start, end); }))
        btnFind->setEnabled(true);
}

void TExchangeForm::RequestFinished()
{
    // Ends the disabled state begun in RequestPeriod, so the next search can start.
    btnFind->setEnabled(true);
}

void TExchangeForm::resizeEvent(QResizeEvent* e)
{
    placeControls();
    TGridForm::resizeEvent(e);
}

void TExchangeForm::placeControls()
{
    // The search bar keeps its height; the grid panel takes the rest of the window.
    const int width = this->width() - 2 * kMargin;
    pnlTop->setGeometry(kMargin, kMargin, width, kTopHeight);
    // std::max keeps the height at zero when the window is shorter than 93 + 8 = 101 pixels.
    pnlTree->setGeometry(kMargin, kTreeTop, width, std::max(0, height() - kTreeTop - kMargin));
    // Only x follows the width; y stays at 31, close to the pickers at 35.
    btnFind->move(width - FFindRightGap, 31);
}
