#pragma once

// The grid shared by the referral and exchange windows: a flat QTreeView whose rows hold only the index
// of their record in one of the global lists. Texts, colours and comparisons are computed from the
// record whenever they are needed, so a refill costs one integer per row and a sort is a stable sort of
// those integers.

#include <QAbstractItemModel>
#include <QColor>
#include <QHeaderView>
#include <QMenu>
#include <QString>
#include <QTreeView>
#include <QVector>

#include <algorithm>
#include <span>
#include <vector>

// How one column looks.
struct TGridColumn
{
    QString Caption;
    int Width = 100;
    Qt::Alignment Alignment = Qt::AlignCenter;
    bool FillsRest = false; // takes the width left over by the other columns
};

// What the grid needs from its window, by record index (not by row).
class TGridSource
{
public:
    virtual ~TGridSource() = default;
    virtual int RecordCount() const = 0;
    virtual int ColumnCount() const = 0;
    virtual const TGridColumn& Column(int column) const = 0;
    virtual QString CellText(int record, int column) const = 0;
    // Invalid colour: the cell keeps the view's own background. `now` is the moment the paint judges by.
    virtual QColor RowColor(int record, double now) const = 0;
    // Ascending three-way comparison of two records by one column.
    virtual int Compare(int record1, int record2, int column) const = 0;
    // Stable sort of record indexes by one column; the descending direction reverses the comparison.
    virtual void SortRecords(std::vector<int>& records, int column, Qt::SortOrder order) const = 0;
};

// One column of a list of TRecord: its look, its text and its ascending comparison.
template <class TRecord> struct TColumnOf
{
    TGridColumn Look;
    QString (*Text)(const TRecord&) = nullptr;
    int (*Compare)(const TRecord&, const TRecord&) = nullptr;
};

// Stable sort of record indexes of `list` by `compare`, ascending or descending.
template <class TRecord>
void StableSortRecords(std::vector<int>& records, const QVector<TRecord>& list,
                       int (*compare)(const TRecord&, const TRecord&), Qt::SortOrder order)
{
    const TRecord* data = list.constData();
    if (order == Qt::AscendingOrder)
        std::stable_sort(records.begin(), records.end(),
                         [data, compare](int a, int b) { return compare(data[a], data[b]) < 0; });
    else
        std::stable_sort(records.begin(), records.end(),
                         [data, compare](int a, int b) { return compare(data[b], data[a]) < 0; });
}

// A TGridSource over a global list and a constant table of columns.
template <class TRecord> class TRecordGridSource final : public TGridSource
{
public:
    using TColorFn = QColor (*)(const TRecord&, double now);

    TRecordGridSource(const QVector<TRecord>& list, std::span<const TColumnOf<TRecord>> columns,
                      TColorFn color = nullptr)
        : FList(list), FColumns(columns), FColor(color)
    {}

    int RecordCount() const override { return static_cast<int>(FList.size()); }
    int ColumnCount() const override { return static_cast<int>(FColumns.size()); }
    const TGridColumn& Column(int column) const override { return FColumns[column].Look; }

    QString CellText(int record, int column) const override
    {
        const auto text = FColumns[column].Text;
        return text && valid(record) ? text(FList[record]) : QString();
    }

    QColor RowColor(int record, double now) const override
    {
        return FColor && valid(record) ? FColor(FList[record], now) : QColor();
    }

    int Compare(int record1, int record2, int column) const override
    {
        return FColumns[column].Compare(FList[record1], FList[record2]);
    }

    void SortRecords(std::vector<int>& records, int column, Qt::SortOrder order) const override
    {
        StableSortRecords(records, FList, FColumns[column].Compare, order);
    }

private:
    // Rows always mirror the list after its message; this only guards a paint between the two.
    bool valid(int record) const { return record >= 0 && record < FList.size(); }

    const QVector<TRecord>& FList;
    std::span<const TColumnOf<TRecord>> FColumns;
    TColorFn FColor;
};

// The rows of the grid: one record index each, nothing else.
class TGridModel final : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit TGridModel(const TGridSource& source, QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // One row per record of the list, in list order.
    void Reload();
    void Sort(int column, Qt::SortOrder order);
    // A reply that failed half-way may have shortened the list without its message; rows that point
    // past its end go before anything compares them.
    void DropStaleRows();

    int RecordAt(int row) const { return FRows[static_cast<std::size_t>(row)]; }
    const std::vector<int>& Rows() const { return FRows; }

    // While a paint runs, every row colour is judged against the same moment; NaN: ask the clock.
    void SetPaintClock(double now) { FPaintNow = now; }

private:
    const TGridSource& FSource;
    std::vector<int> FRows;
    double FPaintNow;
};

// The header at a fixed height (the view lays itself out from the header's size hint).
class TGridHeader final : public QHeaderView
{
    Q_OBJECT

public:
    explicit TGridHeader(int height, QWidget* parent = nullptr);
    QSize sizeHint() const override;

private:
    int FHeight;
};

struct TGridOptions
{
    Qt::SortOrder InitialDirection = Qt::DescendingOrder;
    bool ShowSortGlyph = true;
    int HeaderHeight = 17;
};

class TGrid final : public QTreeView
{
    Q_OBJECT

public:
    TGrid(const TGridSource& source, const TGridOptions& options, QWidget* parent = nullptr);

    // Rebuilds the rows from the list; with `sortAsClick`, then sorts as a left click on column 0 would.
    void Fill(bool sortAsClick);

    // Left button only: the clicked column becomes the sort column, the direction flips, all rows are sorted.
    void HeaderClick(int column, Qt::MouseButton button);
    // Sorts all rows by `column` in `order`: the keyboard's way to what header clicks do.
    void SortBy(int column, Qt::SortOrder order);

    int SortColumn() const { return FSortColumn; } // -1: none yet
    Qt::SortOrder SortDirection() const { return FSortDirection; }

    int RowCount() const { return FModel->rowCount(); }
    int RecordAt(int row) const { return FModel->RecordAt(row); }
    QString CellText(int row, int column) const;
    QColor CellColor(int row, int column) const;
    TGridModel* GridModel() const { return FModel; }

    // Lays the rows out now instead of at the next paint (benchmarks and tests).
    void LayoutNow() { executeDelayedItemsLayout(); }

    // The sort orders of every column as a menu (right click, the menu key, Shift+F10).
    QMenu* CreateSortMenu(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void applyColumnLooks();
    void fitColumns();
    void showSortGlyph();

    const TGridSource& FSource;
    TGridModel* FModel;
    TGridHeader* FHeader;
    TGridOptions FOptions;
    int FSortColumn = -1;
    bool FFitting = false;   // the columns are being fitted to the room
    bool FUserSized = false; // a column was sized by hand: the user's widths stand
    Qt::SortOrder FSortDirection;
};
