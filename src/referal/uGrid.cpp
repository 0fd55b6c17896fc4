#include "uGrid.h"

#include "common/DateTime.h"

#include <QActionGroup>
#include <QBrush>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScopedValueRollback>

#include <cmath>
#include <limits>
#include <numeric>

namespace {

constexpr double kNoPaintClock = std::numeric_limits<double>::quiet_NaN();

// Suspends a widget's repaints for a scope, on every exit path.
class TUpdatesSuspended
{
public:
    explicit TUpdatesSuspended(QWidget* widget) : FWidget(widget), FWasEnabled(widget->updatesEnabled())
    {
        FWidget->setUpdatesEnabled(false);
    }
    ~TUpdatesSuspended() { FWidget->setUpdatesEnabled(FWasEnabled); }
    TUpdatesSuspended(const TUpdatesSuspended&) = delete;
    TUpdatesSuspended& operator=(const TUpdatesSuspended&) = delete;

private:
    QWidget* FWidget;
    bool FWasEnabled;
};

} // namespace

// ---- TGridModel

TGridModel::TGridModel(const TGridSource& source, QObject* parent)
    : QAbstractItemModel(parent), FSource(source), FPaintNow(kNoPaintClock)
{}

QModelIndex TGridModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex TGridModel::parent(const QModelIndex&) const
{
    return {};
}

int TGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FSource.ColumnCount();
}

bool TGridModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && !FRows.empty();
}

QVariant TGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int record = RecordAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return FSource.CellText(record, index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(FSource.Column(index.column()).Alignment | Qt::AlignVCenter);
    case Qt::BackgroundRole: {
        const QColor color = FSource.RowColor(record, std::isnan(FPaintNow) ? Now() : FPaintNow);
        return color.isValid() ? QVariant(QBrush(color)) : QVariant();
    }
    case Qt::ForegroundRole: {
        // A tinted row is light in every theme: its text is the design's black, not the theme's.
        const QColor color = FSource.RowColor(record, std::isnan(FPaintNow) ? Now() : FPaintNow);
        return color.isValid() ? QVariant(QBrush(Qt::black)) : QVariant();
    }
    default:
        return {};
    }
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FSource.ColumnCount())
        return {};
    if (role == Qt::DisplayRole)
        return FSource.Column(section).Caption;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(FSource.Column(section).Alignment | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TGridModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

void TGridModel::Reload()
{
    beginResetModel();
    FRows.resize(static_cast<std::size_t>(std::max(0, FSource.RecordCount())));
    std::iota(FRows.begin(), FRows.end(), 0);
    endResetModel();
}

void TGridModel::DropStaleRows()
{
    // The rows are a permutation of 0..n-1, so only a shrunk list can leave indexes past its end.
    const auto count = static_cast<std::size_t>(std::max(0, FSource.RecordCount()));
    if (FRows.size() <= count)
        return;
    beginResetModel();
    std::erase_if(FRows, [count](int record) { return static_cast<std::size_t>(record) >= count; });
    endResetModel();
}

void TGridModel::Sort(int column, Qt::SortOrder order)
{
    DropStaleRows();
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The selection and the current row follow their records.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> heldRecords;
    heldRecords.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before)
        heldRecords.push_back(RecordAt(i.row()));

    FSource.SortRecords(FRows, column, order);

    if (!before.isEmpty()) {
        std::vector<int> rowOf(FRows.size());
        for (std::size_t row = 0; row < FRows.size(); ++row)
            rowOf[static_cast<std::size_t>(FRows[row])] = static_cast<int>(row);
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype k = 0; k < before.size(); ++k)
            after.append(createIndex(rowOf[static_cast<std::size_t>(heldRecords[static_cast<std::size_t>(k)])],
                                     before[k].column()));
        changePersistentIndexList(before, after);
    }
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- TGridHeader

TGridHeader::TGridHeader(int height, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), FHeight(height)
{}

QSize TGridHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.setHeight(FHeight);
    return size;
}

// ---- TGrid

TGrid::TGrid(const TGridSource& source, const TGridOptions& options, QWidget* parent)
    : QTreeView(parent), FSource(source), FHeader(new TGridHeader(options.HeaderHeight, this)), FOptions(options),
      FSortDirection(options.InitialDirection)
{
    setHeader(FHeader);
    FModel = new TGridModel(source, this);
    setModel(FModel);

    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false); // the header click below is the only way rows get sorted

    FHeader->setSectionsClickable(true);
    FHeader->setSectionsMovable(true);
    FHeader->setStretchLastSection(false);
    FHeader->setHighlightSections(false);
    FHeader->setSortIndicatorShown(FOptions.ShowSortGlyph);
    showSortGlyph();
    applyColumnLooks();

    // A column dragged to a width of the user's own keeps it whatever the window's size.
    connect(FHeader, &QHeaderView::sectionResized, this, [this] {
        if (!FFitting)
            FUserSized = true;
    });
    // QHeaderView reports a click (press and release on one section, no drag) for the left button only.
    connect(FHeader, &QHeaderView::sectionClicked, this,
            [this](int logicalIndex) { HeaderClick(logicalIndex, Qt::LeftButton); });
}

void TGrid::applyColumnLooks()
{
    for (int c = 0; c < FSource.ColumnCount(); ++c) {
        const TGridColumn& look = FSource.Column(c);
        FHeader->resizeSection(c, look.Width);
        FHeader->setSectionResizeMode(c, look.FillsRest ? QHeaderView::Stretch : QHeaderView::Interactive);
    }
}

// The menu key reaches contextMenuEvent through the platform; Shift+F10, the other common way to a
// context menu, is left to the widget.
void TGrid::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier) {
        QContextMenuEvent byKey(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0), e->modifiers());
        contextMenuEvent(&byKey);
        e->accept();
        return;
    }
    QTreeView::keyPressEvent(e);
}

void TGrid::resizeEvent(QResizeEvent* e)
{
    QTreeView::resizeEvent(e);
    fitColumns();
}

// Designed widths that overshoot the room by a few pixels (a frame, a vertical scroll bar) would bring
// a horizontal scroll bar with nothing worth scrolling to: the columns give up what they can spare of
// their designed widths, the last first, none below what its caption and visible texts need. With
// room enough again they get their designed widths back.
void TGrid::fitColumns()
{
    const int count = FSource.ColumnCount();
    for (int c = 0; c < count; ++c)
        if (FSource.Column(c).FillsRest)
            return; // that column already takes up the room left
    if (FUserSized)
        return;
    const QScopedValueRollback fitting(FFitting, true);
    int excess = -viewport()->width();
    for (int c = 0; c < count; ++c)
        excess += FSource.Column(c).Width;
    for (int c = count - 1; c >= 0; --c) {
        const int designed = FSource.Column(c).Width;
        const int needed = std::max(FHeader->sectionSizeHint(c), sizeHintForColumn(c));
        const int spare = std::clamp(designed - needed, 0, std::max(excess, 0));
        FHeader->resizeSection(c, designed - spare);
        excess -= spare;
    }
}

void TGrid::showSortGlyph()
{
    // Our own state wins over whatever the header flipped on the click.
    FHeader->setSortIndicator(FSortColumn, FSortDirection);
}

void TGrid::Fill(bool sortAsClick)
{
    const TUpdatesSuspended suspended(this);
    FModel->Reload();
    if (sortAsClick)
        HeaderClick(0, Qt::LeftButton);
    else
        FHeader->setSortIndicator(-1, FSortDirection); // rows in the reply's order: no column shows an arrow
    fitColumns();                                      // new texts may need more room than the empty grid did
}

void TGrid::HeaderClick(int column, Qt::MouseButton button)
{
    if (button != Qt::LeftButton || column < 0 || column >= FSource.ColumnCount())
        return;
    FSortColumn = column;
    FSortDirection = FSortDirection == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    showSortGlyph();
    FModel->Sort(FSortColumn, FSortDirection);
}

void TGrid::SortBy(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= FSource.ColumnCount())
        return;
    FSortColumn = column;
    FSortDirection = order;
    showSortGlyph();
    FModel->Sort(FSortColumn, FSortDirection);
}

// Headers never take the focus, so the keyboard sorts through this menu. The entry of the order in
// effect is checked, which also tells a screen reader how the rows stand.
QMenu* TGrid::CreateSortMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    auto* group = new QActionGroup(menu);
    for (int c = 0; c < FSource.ColumnCount(); ++c) {
        const QString caption = FSource.Column(c).Caption;
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            const QString text = order == Qt::AscendingOrder
                                     ? QStringLiteral("Сортировать по «%1» по возрастанию").arg(caption)
                                     : QStringLiteral("Сортировать по «%1» по убыванию").arg(caption);
            QAction* action = menu->addAction(text, this, [this, c, order] { SortBy(c, order); });
            action->setCheckable(true);
            action->setChecked(FHeader->sortIndicatorSection() == c && FSortColumn == c && FSortDirection == order);
            group->addAction(action);
        }
    }
    return menu;
}

void TGrid::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = CreateSortMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // From the keyboard the menu opens at the current row, not where the mouse happens to be.
    QPoint at = e->globalPos();
    if (e->reason() == QContextMenuEvent::Keyboard) {
        const QRect row = visualRect(currentIndex());
        at = viewport()->mapToGlobal(row.isValid() ? row.bottomLeft() : QPoint(0, 0));
    }
    menu->popup(at);
    e->accept();
}

QString TGrid::CellText(int row, int column) const
{
    return FModel->data(FModel->index(row, column), Qt::DisplayRole).toString();
}

QColor TGrid::CellColor(int row, int column) const
{
    const QVariant brush = FModel->data(FModel->index(row, column), Qt::BackgroundRole);
    return brush.isValid() ? brush.value<QBrush>().color() : QColor();
}

void TGrid::paintEvent(QPaintEvent* e)
{
    FModel->SetPaintClock(Now());
    QTreeView::paintEvent(e);
    FModel->SetPaintClock(kNoPaintClock);
}
