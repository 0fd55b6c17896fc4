// LoadInterface on long list replies, against a bare QXmlStreamReader pass over the same bytes and
// beside QDomDocument doing the same reading. Prints a summary of ratios and peak heap use at the end.

#include "common/AnsiCodePage.h"
#include "protocol/uLoadInterfaces.h"
#include "protocol/uReplyValues.h"
#include "protocol/uTypes.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QXmlStreamReader>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

// ---- Heap accounting: every allocation of the process passes through these, so that a peak can be taken
// around one call (Qt's containers allocate with malloc, C++ objects through operator new → malloc).

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<long long> gHeapNow{0};
std::atomic<long long> gHeapPeak{0};

void Count(void* p)
{
    if (!p)
        return;
    const long long now = gHeapNow.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                          static_cast<long long>(malloc_usable_size(p));
    long long peak = gHeapPeak.load();
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
    }
}
void Uncount(void* p)
{
    if (p)
        gHeapNow.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
}
} // namespace

extern "C" {
void* malloc(size_t n)
{
    void* p = __libc_malloc(n);
    Count(p);
    return p;
}
void* calloc(size_t n, size_t size)
{
    void* p = __libc_calloc(n, size);
    Count(p);
    return p;
}
void* realloc(void* old, size_t n)
{
    Uncount(old);
    void* p = __libc_realloc(old, n);
    if (p)
        Count(p);
    else if (old && n != 0)
        Count(old); // the old block stays
    return p;
}
void free(void* p)
{
    Uncount(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t n)
{
    void* p = __libc_memalign(alignment, n);
    Count(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t n)
{
    return memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n)
{
    void* p = memalign(alignment, n);
    if (!p)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
}

namespace {

struct THeapScope
{
    long long Baseline = gHeapNow.load();
    THeapScope() { gHeapPeak.store(Baseline); }
    long long Peak() const { return gHeapPeak.load() - Baseline; }
    long long Retained() const { return gHeapNow.load() - Baseline; }
};

// ---- Replies

enum class TList
{
    Referals,
    Credits
};

const char* NameOf(TList list)
{
    return list == TList::Referals ? "referals" : "credits";
}

QByteArray MakeReply(TList list, int rows)
{
    static const QStringList kNames = {QStringLiteral("Пётр"), QStringLiteral("Ёжик"), QStringLiteral("Алёна"),
                                       QStringLiteral("Фёдор№"), QStringLiteral("Семён")};
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<response>\n<ver>1</ver>\n"
                                 "<info uid=\"77\" cr=\"1250.5\" count_ref=\"%1\" rate=\"12.75\" login=\"Ёлка №1\""
                                 " balance=\"15.25\" cr_bonus=\"0\"/>\n")
                      .arg(rows);
    xml += list == TList::Referals ? QStringLiteral("<referals count=\"%1\">\n").arg(rows)
                                   : QStringLiteral("<stat count=\"%1\">\n").arg(rows);
    for (int i = 0; i < rows; ++i) {
        const qint64 t = 1230681600 + qint64(i) * 37;
        if (list == TList::Referals) {
            xml += QStringLiteral("<user login=\"%1_ёж№%2\" count_ref1=\"%3\" send_mail=\"%4\" view_mail=\"%5\" "
                                  "price=\"%6\" online=\"%7\" date_reg=\"%8\" date_akt=\"%9\"/>\n")
                       .arg(kNames[i % kNames.size()])
                       .arg(i)
                       .arg(i % 17)
                       .arg(i % 1000)
                       .arg(i % 700)
                       .arg(i % 50)
                       .arg(i % 2)
                       .arg(t)
                       .arg(t + 86400);
        } else {
            xml += QStringLiteral(
                       "<deal date=\"%1\" you=\"%2\" type=\"%3\" amount=\"%4\" price=\"%5.25\" tissa=\"%6.5\"/>\n")
                       .arg(t)
                       .arg(i % 2)
                       .arg(1 + i % 2)
                       .arg(1000 + i % 5000)
                       .arg(i % 300)
                       .arg(i % 40);
        }
    }
    xml += list == TList::Referals ? QStringLiteral("</referals>\n</response>\n")
                                   : QStringLiteral("</stat>\n</response>\n");
    return ToAnsi(xml);
}

// ---- The three readers

// The reference: tokenize every byte, nothing else. Fed whole, as a plain caller would.
std::size_t BareTokenizeWhole(const QByteArray& body)
{
    QXmlStreamReader xml(body);
    std::size_t tokens = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        ++tokens;
    }
    return xml.hasError() ? 0 : tokens;
}

// The reference fed in the same 64 KiB pieces as LoadInterface.
std::size_t BareTokenizeChunked(const QByteArray& body)
{
    constexpr qsizetype kChunk = 64 * 1024;
    QXmlStreamReader xml;
    qsizetype fed = 0;
    std::size_t tokens = 0;
    for (;;) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::Invalid && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError &&
            fed < body.size()) {
            xml.addData(body.mid(fed, kChunk));
            fed += kChunk;
            continue;
        }
        if (t == QXmlStreamReader::Invalid || t == QXmlStreamReader::EndDocument)
            break;
        ++tokens;
    }
    return xml.hasError() ? 0 : tokens;
}

bool ReadWithLoadInterface(TList list, const QByteArray& body)
{
    return LoadInterface(body, list == TList::Referals ? rkReferals : rkStatBirg);
}

// The peer: load the tree, then read the envelope and the rows with the same conversions.
std::size_t ReadWithDom(TList list, const QByteArray& body, TInterface5& users, TInterface7& deals)
{
    QDomDocument doc;
    if (!doc.setContent(body))
        return 0;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("response") || root.firstChildElement(QStringLiteral("ver")).isNull())
        return 0;
    const QDomElement info = root.firstChildElement(QStringLiteral("info"));
    TInfo summary;
    summary.uid = ReplyInteger(info.attribute(QStringLiteral("uid")));
    summary.cr = ReplyNumber(info.attribute(QStringLiteral("cr")));
    summary.count_ref = ReplyInteger(info.attribute(QStringLiteral("count_ref")));
    summary.Login = info.attribute(QStringLiteral("login"));
    const QDomElement listElement =
        root.firstChildElement(list == TList::Referals ? QStringLiteral("referals") : QStringLiteral("stat"));
    const QDomNodeList rows = listElement.childNodes();
    const int n = rows.count();
    if (list == TList::Referals) {
        users.resize(n);
        for (int i = 0; i < n; ++i) {
            const QDomElement r = rows.item(i).toElement();
            TUser& u = users[i];
            u.Login = r.attribute(QStringLiteral("login"));
            u.count_ref1 = ReplyCardinal(r.attribute(QStringLiteral("count_ref1")));
            u.send_mail = ReplyCardinal(r.attribute(QStringLiteral("send_mail")));
            u.view_mail = ReplyCardinal(r.attribute(QStringLiteral("view_mail")));
            u.price = ReplyCardinal(r.attribute(QStringLiteral("price")));
            u.Online = ReplyCardinal(r.attribute(QStringLiteral("online")));
            u.date_reg = ReplySeconds(r.attribute(QStringLiteral("date_reg")));
            u.date_akt = ReplySeconds(r.attribute(QStringLiteral("date_akt")));
        }
    } else {
        deals.resize(n);
        for (int i = 0; i < n; ++i) {
            const QDomElement r = rows.item(i).toElement();
            TStatBirg& s = deals[i];
            s.Date = ReplySeconds(r.attribute(QStringLiteral("date")));
            s.you = ReplyCardinal(r.attribute(QStringLiteral("you")));
            s._Type = ReplyCardinal(r.attribute(QStringLiteral("type")));
            s.amount = ReplyCardinal(r.attribute(QStringLiteral("amount")));
            s.price = ReplyNumber(r.attribute(QStringLiteral("price")));
            s.tissa = ReplyNumber(r.attribute(QStringLiteral("tissa")));
        }
    }
    return static_cast<std::size_t>(n);
}

// ---- Results gathered for the summary

struct TTimes
{
    std::map<std::string, double> NsPerCall;
};
TTimes& Times()
{
    static TTimes t;
    return t;
}

class TSummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The median of the repetitions, in CPU time: other builds share this machine, and wall time
        // then measures the scheduler more than the reader.
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                Times().NsPerCall[run.run_name.function_name] = run.GetAdjustedCPUTime(); // ns
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

struct TMemory
{
    long long Reply = 0, Rows = 0, LoadInterfacePeak = 0, DomPeak = 0, BarePeak = 0;
};

TMemory MeasureMemory(TList list, const QByteArray& body)
{
    TMemory m;
    m.Reply = body.size();
    Referals.clear();
    StatBirgList.clear();
    Referals.squeeze();
    StatBirgList.squeeze();
    {
        THeapScope scope;
        BareTokenizeWhole(body);
        m.BarePeak = scope.Peak();
    }
    {
        THeapScope scope;
        ReadWithLoadInterface(list, body);
        m.LoadInterfacePeak = scope.Peak();
        m.Rows = scope.Retained(); // what the records keep
    }
    Referals.clear();
    StatBirgList.clear();
    Referals.squeeze();
    StatBirgList.squeeze();
    {
        TInterface5 users;
        TInterface7 deals;
        THeapScope scope;
        ReadWithDom(list, body, users, deals);
        m.DomPeak = scope.Peak();
    }
    return m;
}

double ThreadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// Rounds of the bare pass and LoadInterface back to back, the median of the per-round ratios: a load that
// comes and goes on the machine then moves both sides of each ratio alike.
double PairedRatio(TList list, const QByteArray& body, int rounds)
{
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        double t0 = ThreadCpuNs();
        benchmark::DoNotOptimize(BareTokenizeChunked(body));
        const double chunked = ThreadCpuNs() - t0;
        t0 = ThreadCpuNs();
        benchmark::DoNotOptimize(BareTokenizeWhole(body));
        const double whole = ThreadCpuNs() - t0;
        t0 = ThreadCpuNs();
        benchmark::DoNotOptimize(ReadWithLoadInterface(list, body));
        const double li = ThreadCpuNs() - t0;
        ratios.push_back(li / std::min(chunked, whole));
    }
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

std::string Name(const char* reader, TList list, int rows)
{
    return std::string(reader) + "/" + NameOf(list) + "/" + std::to_string(rows);
}

} // namespace

int main(int argc, char** argv)
{
    // Freed memory stays with the process, so that timed iterations reuse warm pages instead of
    // faulting fresh ones in (first touch dominates otherwise).
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    const std::vector<int> sizes = {1000, 10000, 100000};
    constexpr int kRepetitions = 5;
    const std::vector<TList> lists = {TList::Referals, TList::Credits};
    std::map<std::string, QByteArray> bodies;
    std::map<std::string, TMemory> memory;

    for (const TList list : lists) {
        for (const int rows : sizes) {
            const std::string key = std::string(NameOf(list)) + "/" + std::to_string(rows);
            const QByteArray& body = bodies[key] = MakeReply(list, rows);
            if (!ReadWithLoadInterface(list, body)) {
                std::fprintf(stderr, "the generated reply %s was refused\n", key.c_str());
                return 1;
            }
            memory[key] = MeasureMemory(list, body);

            benchmark::RegisterBenchmark(Name("BareTokenizeWhole", list, rows).c_str(),
                                         [&body](benchmark::State& s) {
                                             for (auto _ : s)
                                                 benchmark::DoNotOptimize(BareTokenizeWhole(body));
                                             s.SetBytesProcessed(s.iterations() * body.size());
                                         })
                ->MinWarmUpTime(0.2)
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark(Name("BareTokenizeChunked", list, rows).c_str(),
                                         [&body](benchmark::State& s) {
                                             for (auto _ : s)
                                                 benchmark::DoNotOptimize(BareTokenizeChunked(body));
                                             s.SetBytesProcessed(s.iterations() * body.size());
                                         })
                ->MinWarmUpTime(0.2)
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark(Name("LoadInterface", list, rows).c_str(),
                                         [&body, list](benchmark::State& s) {
                                             for (auto _ : s)
                                                 benchmark::DoNotOptimize(ReadWithLoadInterface(list, body));
                                             s.SetBytesProcessed(s.iterations() * body.size());
                                         })
                ->MinWarmUpTime(0.2)
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark(Name("QDomDocument", list, rows).c_str(),
                                         [&body, list](benchmark::State& s) {
                                             TInterface5 users;
                                             TInterface7 deals;
                                             for (auto _ : s)
                                                 benchmark::DoNotOptimize(ReadWithDom(list, body, users, deals));
                                             s.SetBytesProcessed(s.iterations() * body.size());
                                         })
                ->MinWarmUpTime(0.2)
                ->Repetitions(kRepetitions)
                ->ReportAggregatesOnly(true);
        }
    }

    TSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nSummary (median CPU time; ratios against the faster bare QXmlStreamReader pass of the same run;"
                " paired: median ratio of rounds run back to back; heap in MB, peak during one call)\n");
    std::printf("%-18s %9s %10s %8s %8s %9s %9s %10s %9s %9s %9s %11s\n", "reply", "reply MB", "LI ns/row", "LI/bare",
                "paired", "DOM/bare", "DOM/LI", "rows MB", "LI peak", "DOM peak", "bare peak", "LI+reply<=3R+rows");
    auto& t = Times().NsPerCall;
    for (const TList list : lists) {
        for (const int rows : sizes) {
            const std::string key = std::string(NameOf(list)) + "/" + std::to_string(rows);
            const auto get = [&](const char* reader) {
                const auto it = t.find(Name(reader, list, rows));
                return it == t.end() ? 0.0 : it->second;
            };
            const double whole = get("BareTokenizeWhole"), chunked = get("BareTokenizeChunked");
            const double bare = whole > 0 && chunked > 0 ? std::min(whole, chunked) : std::max(whole, chunked);
            const double li = get("LoadInterface"), dom = get("QDomDocument");
            if (bare <= 0 || li <= 0)
                continue; // filtered out of this run
            const TMemory& m = memory[key];
            constexpr double kMB = 1024.0 * 1024.0;
            const bool memoryGoal = m.Reply + m.LoadInterfacePeak <= 3 * m.Reply + m.Rows;
            const double paired = PairedRatio(list, bodies[key], rows >= 100000 ? 7 : 15);
            std::printf("%-18s %9.2f %10.1f %8.2f %8.2f %9.2f %9.2f %10.2f %9.2f %9.2f %9.2f %11s\n", key.c_str(),
                        m.Reply / kMB, li / rows, li / bare, paired, dom > 0 ? dom / bare : 0.0,
                        dom > 0 ? dom / li : 0.0, m.Rows / kMB, m.LoadInterfacePeak / kMB, m.DomPeak / kMB,
                        m.BarePeak / kMB, memoryGoal ? "yes" : "NO");
        }
    }
    return 0;
}
