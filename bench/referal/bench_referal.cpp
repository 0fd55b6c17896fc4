// The referral list with 100 000 members: reading the reply, filling the grid and sorting it by each
// column, each set against a plain std::stable_sort of the same 100 000 indexes with the same
// comparison, measured in the same iteration. Cell costs are set against reading one record.

#include "app/uSetup.h"
#include "common/DateTime.h"
#include "common/ErrorBox.h"
#include "protocol/uDispatch.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uTypes.h"
#include "referal/uGrid.h"
#include "referal/uReferal.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <memory>
#include <numeric>
#include <random>

namespace {

constexpr int kMembers = 100000;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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

// The reference: a plain stable sort of the record indexes by the column's own comparison.
double referenceSort(int column, Qt::SortOrder order)
{
    std::vector<int> idx(static_cast<std::size_t>(Referals.size()));
    std::iota(idx.begin(), idx.end(), 0);
    const auto compare = ReferalColumns()[static_cast<std::size_t>(column)].Compare;
    const TUser* data = Referals.constData();
    const auto start = Clock::now();
    if (order == Qt::AscendingOrder)
        std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return compare(data[a], data[b]) < 0; });
    else
        std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return compare(data[b], data[a]) < 0; });
    const double t = secondsSince(start);
    benchmark::DoNotOptimize(idx.data());
    return t;
}

struct TOpenReferal
{
    std::unique_ptr<TfrmReferal> Form{new TfrmReferal(nullptr)};
    TOpenReferal()
    {
        Form->setAttribute(Qt::WA_DeleteOnClose, false);
        Form->show();
        QApplication::processEvents(); // let the window's own request finish
    }
    TGrid* Grid() const { return Form->vtReferal; }
};

// The reply reader alone: 100 000 rows into Referals (no window open).
void BM_Parse(benchmark::State& state)
{
    const QByteArray& body = reply();
    for (auto _ : state) {
        if (!LoadInterface(body, rkReferals)) {
            state.SkipWithError("the reply reader refused the reply");
            return;
        }
    }
    state.counters["rows"] = static_cast<double>(Referals.size());
    state.SetBytesProcessed(state.iterations() * body.size());
}

// What the window does on its message: one row per record, then sort as a click on column 0; then
// the view lays the rows out. Against the reference sort by column 0 in the direction the click chose.
void BM_WindowFill(benchmark::State& state)
{
    ensureMembers(kMembers);
    TOpenReferal open;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        open.Grid()->Fill(true);
        open.Grid()->LayoutNow();
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        ours += t;
        ref += referenceSort(0, open.Grid()->SortDirection());
    }
    state.counters["ratio"] = ours / ref;
}

// Fill without sorting, then a header click on the column, then layout.
void BM_FillAndSortByColumn(benchmark::State& state)
{
    ensureMembers(kMembers);
    const int column = static_cast<int>(state.range(0));
    TOpenReferal open;
    double ours = 0, ref = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        open.Grid()->Fill(false);
        open.Grid()->HeaderClick(column, Qt::LeftButton);
        open.Grid()->LayoutNow();
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        ours += t;
        ref += referenceSort(column, open.Grid()->SortDirection());
    }
    state.counters["ratio"] = ours / ref;
}

// One cell's text and colour as the delegate asks for them at paint, against reading one record.
void BM_CellData(benchmark::State& state)
{
    ensureMembers(static_cast<int>(state.range(1)));
    const int column = static_cast<int>(state.range(0));
    TOpenReferal open;
    open.Grid()->Fill(true);
    TGridModel* model = open.Grid()->GridModel();
    const int rows = model->rowCount();
    constexpr int kBatch = 4096;
    double ours = 0, ref = 0;
    int row = 0;
    model->SetPaintClock(Now()); // as during a paint: one clock reading for all cells
    for (auto _ : state) {
        const int first = row;
        auto start = Clock::now();
        for (int k = 0; k < kBatch; ++k) {
            const QModelIndex index = model->index((first + k * 7919) % rows, column);
            benchmark::DoNotOptimize(model->data(index, Qt::DisplayRole));
            benchmark::DoNotOptimize(model->data(index, Qt::BackgroundRole));
        }
        const double t = secondsSince(start);
        state.SetIterationTime(t);
        ours += t;
        start = Clock::now();
        for (int k = 0; k < kBatch; ++k) {
            TUser copy = Referals[model->RecordAt((first + k * 7919) % rows)];
            benchmark::DoNotOptimize(copy);
        }
        ref += secondsSince(start);
        row = (row + kBatch) % rows;
    }
    state.counters["ns/cell"] = ours / static_cast<double>(state.iterations() * kBatch) * 1e9;
    state.counters["ratio"] = ours / ref;
}

// A whole repaint of the visible rows, with few and with many members behind them.
void BM_Paint(benchmark::State& state)
{
    ensureMembers(static_cast<int>(state.range(0)));
    TOpenReferal open;
    open.Grid()->Fill(true);
    open.Grid()->verticalScrollBar()->setValue(open.Grid()->verticalScrollBar()->maximum() / 2);
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(open.Grid()->viewport()->grab());
        state.SetIterationTime(secondsSince(start));
    }
}

} // namespace

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WindowFill)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_FillAndSortByColumn)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_CellData)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1000, kMembers}})
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK(BM_Paint)->Arg(1000)->Arg(kMembers)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetErrorBoxHandler([](const QString&) {});
    QTemporaryDir dir;
    TSetup setup(dir.filePath(QStringLiteral("config.ini")));
    Setup = &setup;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Setup = nullptr;
    return 0;
}
