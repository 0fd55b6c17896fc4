// The referral list with 100 000 members: filling the grid and sorting it by each column, each set
// against a plain std::stable_sort of the same 100 000 indexes with the same comparison, measured in
// the same iteration. Cell costs are set against reading one record, a repaint against a plain tree
// view of the same size over a bare model. (Reading the reply is measured by bench_loadinterface.)

#include "PairedBench.h"
#include "common/DateTime.h"
#include "common/ErrorBox.h"
#include "protocol/uDispatch.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uTypes.h"
#include "referal/uGrid.h"
#include "referal/uReferal.h"
#include "settings/uSetup.h"

#include <benchmark/benchmark.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>

namespace {

constexpr int kMembers = 100000;
using BenchSupport::CpuSecondsOf;
using BenchSupport::TPair;

// A reply as the service sends it: random logins in both cases, counters, Unix times over two years.
QByteArray makeReply(int members)
{
    std::mt19937 rng(20090205);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    QByteArray xml;
    xml.reserve(members * 160);
    xml += "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<response><ver>1</ver>"
           "<info uid=\"7\" cr=\"1.5\" count_ref=\"";
    xml += QByteArray::number(members);
    xml += "\" rate=\"2\" login=\"owner\" balance=\"3.25\" cr_bonus=\"0\"/><referals count=\"";
    xml += QByteArray::number(members);
    xml += "\">";
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
    for (int i = 0; i < members; ++i) {
        QByteArray login;
        for (int k = 0, len = 4 + pick(9); k < len; ++k)
            login += letters[pick(sizeof letters - 1)];
        const long long akt = 1230768000LL + pick(2 * 365 * 86400);
        xml += "<referal login=\"" + login + "\" count_ref1=\"" + QByteArray::number(pick(50)) + "\" send_mail=\"" +
               QByteArray::number(pick(5000)) + "\" view_mail=\"" + QByteArray::number(pick(5000)) + "\" price=\"" +
               QByteArray::number(pick(1000)) + "\" online=\"" + QByteArray::number(pick(2)) + "\" date_reg=\"" +
               QByteArray::number(akt - pick(86400 * 300)) + "\" date_akt=\"" + QByteArray::number(akt) + "\"/>";
    }
    xml += "</referals></response>";
    return xml;
}

// The same members straight into the list, for when the reply reader is not available.
void fillListDirectly(int members)
{
    std::mt19937 rng(20090205);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Referals.resize(members);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    for (TUser& u : Referals) {
        u.Login.clear();
        for (int k = 0, len = 4 + pick(9); k < len; ++k)
            u.Login += letters[pick(static_cast<int>(letters.size()))];
        u.count_ref1 = static_cast<Cardinal>(pick(50));
        u.send_mail = static_cast<Cardinal>(pick(5000));
        u.view_mail = static_cast<Cardinal>(pick(5000));
        u.price = static_cast<Cardinal>(pick(1000));
        u.date_akt = UnixToDateTime(1230768000LL + pick(2 * 365 * 86400));
    }
}

const QByteArray& reply()
{
    static const QByteArray r = makeReply(kMembers);
    return r;
}

void ensureMembers(int members)
{
    if (Referals.size() == members)
        return;
    if (members != kMembers || !LoadInterface(reply(), rkReferals))
        fillListDirectly(members);
}

// The reference: a plain stable sort of the record indexes by the column's own comparison. The index
// array is the caller's, so that only the sort itself is timed.
double referenceSort(std::vector<int>& idx, int column, Qt::SortOrder order)
{
    idx.resize(static_cast<std::size_t>(Referals.size()));
    std::iota(idx.begin(), idx.end(), 0);
    const auto compare = ReferalColumns()[static_cast<std::size_t>(column)].Compare;
    const TUser* data = Referals.constData();
    const double t = CpuSecondsOf([&] {
        if (order == Qt::AscendingOrder)
            std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return compare(data[a], data[b]) < 0; });
        else
            std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return compare(data[b], data[a]) < 0; });
    });
    benchmark::DoNotOptimize(idx.data());
    return t;
}

struct TOpenReferal
{
    std::unique_ptr<TfrmReferal> Form{new TfrmReferal(nullptr)};
    std::vector<int> SortIndexes;
    explicit TOpenReferal(int members)
    {
        ensureMembers(members);
        Form->setAttribute(Qt::WA_DeleteOnClose, false);
        Form->show();
        QApplication::processEvents(); // let the window's own request finish
    }
    TGrid* Grid() const { return Form->vtReferal; }
};

// What the window does on its message: one row per record, then sort as a click on column 0; then
// the view lays the rows out. Against the reference sort by column 0 in the direction the click chose.
TPair windowFill(TOpenReferal& open)
{
    TPair t;
    t.Ours = CpuSecondsOf([&] {
        open.Grid()->Fill(true);
        open.Grid()->LayoutNow();
    });
    t.Reference = referenceSort(open.SortIndexes, 0, open.Grid()->SortDirection());
    return t;
}

// Fill without sorting, then a header click on the column, then layout.
TPair fillAndSortByColumn(TOpenReferal& open, int column)
{
    TPair t;
    t.Ours = CpuSecondsOf([&] {
        open.Grid()->Fill(false);
        open.Grid()->HeaderClick(column, Qt::LeftButton);
        open.Grid()->LayoutNow();
    });
    t.Reference = referenceSort(open.SortIndexes, column, open.Grid()->SortDirection());
    return t;
}

// One cell's text and colour as the delegate asks for them at paint, against reading one record; a
// batch of cells spread over the list per iteration, their records already in the cache.
struct TCells : TOpenReferal
{
    int Column;
    int Row = 0;
    TCells(int column, int members) : TOpenReferal(members), Column(column)
    {
        Grid()->Fill(true);
        Grid()->GridModel()->SetPaintClock(Now()); // as during a paint: one clock reading for all cells
    }
};

TPair cellData(TCells& cells)
{
    constexpr int kBatch = 4096;
    TGridModel* model = cells.Grid()->GridModel();
    const int rows = model->rowCount();
    const int first = cells.Row;
    // Both sides then find the batch's records in the cache: with 100 000 members a record read cold
    // costs a trip to memory, whose price swings with whatever else runs on the machine and would
    // weigh on the reference far more than on the cell.
    for (int k = 0; k < kBatch; ++k) {
        const TUser& u = Referals[model->RecordAt((first + k * 7919) % rows)];
        benchmark::DoNotOptimize(u.Login.isEmpty() ? 0 : u.Login.at(0).unicode());
        benchmark::DoNotOptimize(model->index((first + k * 7919) % rows, cells.Column));
    }
    TPair t;
    t.Ours = CpuSecondsOf([&] {
        for (int k = 0; k < kBatch; ++k) {
            const QModelIndex index = model->index((first + k * 7919) % rows, cells.Column);
            benchmark::DoNotOptimize(model->data(index, Qt::DisplayRole));
            benchmark::DoNotOptimize(model->data(index, Qt::BackgroundRole));
        }
    });
    t.Reference = CpuSecondsOf([&] {
        for (int k = 0; k < kBatch; ++k) {
            TUser copy = Referals[model->RecordAt((first + k * 7919) % rows)];
            benchmark::DoNotOptimize(copy);
        }
    });
    cells.Row = (first + kBatch) % rows;
    return t;
}

// The reference for a repaint: as many rows and columns, short texts, no colours, no sorting.
class TBareModel final : public QAbstractTableModel
{
public:
    TBareModel(int rows, int columns) : Rows(rows), Columns(columns) {}
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Columns; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return QString::number(index.row() * 31 + index.column());
    }

private:
    int Rows, Columns;
};

// A whole repaint of the visible rows, scrolled half-way down.
struct TPaint : TOpenReferal
{
    TBareModel BareModel;
    QTreeView Bare;
    explicit TPaint(int members) : TOpenReferal(members), BareModel(members, Grid()->GridModel()->columnCount())
    {
        Grid()->Fill(true);
        Grid()->verticalScrollBar()->setValue(Grid()->verticalScrollBar()->maximum() / 2);
        Bare.setRootIsDecorated(false);
        Bare.setUniformRowHeights(true);
        Bare.setModel(&BareModel);
        Bare.resize(Grid()->size());
        Bare.show();
        QApplication::processEvents();
        Bare.verticalScrollBar()->setValue(Bare.verticalScrollBar()->maximum() / 2);
    }
};

TPair paint(TPaint& p)
{
    TPair t;
    t.Ours = CpuSecondsOf([&] { benchmark::DoNotOptimize(p.Grid()->viewport()->grab()); });
    t.Reference = CpuSecondsOf([&] { benchmark::DoNotOptimize(p.Bare.viewport()->grab()); });
    return t;
}

void registerAll()
{
    using BenchSupport::RegisterPaired;
    RegisterPaired<TOpenReferal>(
        "WindowFill", [] { return std::make_unique<TOpenReferal>(kMembers); }, windowFill, benchmark::kMillisecond);
    for (int column = 0; column <= 4; ++column) {
        RegisterPaired<TOpenReferal>(
            "FillAndSortByColumn/" + std::to_string(column), [] { return std::make_unique<TOpenReferal>(kMembers); },
            [column](TOpenReferal& open) { return fillAndSortByColumn(open, column); }, benchmark::kMillisecond);
    }
    for (const int members : {1000, kMembers}) {
        for (int column = 0; column <= 4; ++column) {
            RegisterPaired<TCells>(
                "CellData/" + std::to_string(column) + "/" + std::to_string(members),
                [column, members] { return std::make_unique<TCells>(column, members); }, cellData,
                benchmark::kMicrosecond);
        }
    }
    for (const int members : {1000, kMembers}) {
        RegisterPaired<TPaint>(
            "Paint/" + std::to_string(members), [members] { return std::make_unique<TPaint>(members); }, paint,
            benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    BenchSupport::KeepFreedMemory();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetErrorBoxHandler([](const QString&) {});
    QTemporaryDir dir;
    TSetup setup(dir.filePath(QStringLiteral("config.ini")));
    Setup = &setup;

    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Setup = nullptr;
    return 0;
}
