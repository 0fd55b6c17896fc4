// LoadInterface on long list replies, against a bare QXmlStreamReader pass over the same bytes and
// beside QDomDocument doing the same reading: each iteration runs all of them on the same reply back
// to back, so every ratio is paired. Peak heap use of one call of each is measured before the timing.

#include "PairedBench.h"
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
#include <memory>
#include <string>
#include <vector>

// ---- Heap accounting: every allocation of the process passes through these, so that a peak can be taken
// around one call (Qt's containers allocate with malloc, C++ objects through operator new → malloc).

extern "C" {
// These are glibc's own allocators. The replacements below forward to them, so they do not call
// back into themselves.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
// gHeapNow holds the usable bytes currently allocated. gHeapPeak holds the highest value gHeapNow
// has reached since a THeapScope last reset it.
std::atomic<long long> gHeapNow{0};
std::atomic<long long> gHeapPeak{0};

// The usable size is counted rather than the requested one, so a block can count for more than was
// asked. The new total is the old value returned by fetch_add plus the size. The compare-exchange
// loop raises the peak only while the total is above it, and it reloads the peak on each failure.
// For example, a total of 100 and a 40-byte block give 140, which lifts a peak of 120 to 140.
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
// This must run before the block is freed, because its usable size cannot be read afterwards.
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
// The old block is uncounted first because it may move. If realloc fails with a nonzero size, the
// old block is still allocated, so it is counted again. A null result for size zero leaves the old
// block uncounted, as freed.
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
// aligned_alloc and posix_memalign both go through this function, so each aligned block is counted
// once.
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
// On failure, *out is left unchanged.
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

// The baseline is taken when the scope is created, and the shared peak is reset to it. Peak then
// gives the largest rise above the baseline during the scope, and Retained gives what is still
// allocated at the moment it is asked. Because all scopes share one peak, only one should be open
// at a time.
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

// Builds a reply with the given number of rows. It uses Cyrillic names with ё and № so that the
// encoding is exercised, and the text is converted to windows-1251 as the prolog declares.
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
        // Row times are 37 s apart; row 2 gets 1230681600 + 74.
        const qint64 t = 1230681600 + qint64(i) * 37;
        if (list == TList::Referals) {
            // The five names repeat in turn, and each login carries its row number, so row 6 gives
            // "Ёжик_ёж№6".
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
    // A parse error returns 0 rather than a partial count.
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
    // The reader is fed on demand. When it runs out of data it reports a premature end, the next
    // 64 KiB is added, and reading resumes. A 150 KiB body is fed as pieces of 64, 64 and 22 KiB,
    // because mid returns only what remains.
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
        // Once the whole body has been fed, a premature end is no longer retried and ends the loop
        // as an error.
        if (t == QXmlStreamReader::Invalid || t == QXmlStreamReader::EndDocument)
            break;
        ++tokens;
    }
    return xml.hasError() ? 0 : tokens;
}

// The credits list is read as rkStatBirg. LoadInterface fills the global Referals or StatBirgList,
// which MeasureMemory clears around it.
bool ReadWithLoadInterface(TList list, const QByteArray& body)
{
    return LoadInterface(body, list == TList::Referals ? rkReferals : rkStatBirg);
}

// The peer: load the tree, then read the envelope and the rows with the same conversions.
std::size_t ReadWithDom(TList list, const QByteArray& body, TInterface5& users, TInterface7& deals)
{
    // Returns 0 if the tree does not parse, the root is not "response", or "ver" is missing;
    // otherwise it returns the number of child nodes of the list. The info summary is parsed only
    // to match the work done on the envelope, and it is then discarded.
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
        // The vectors are resized and filled in place, so the fixture's vectors are reused from
        // one call to the next.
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

struct TMemory
{
    long long Reply = 0, Rows = 0, LoadInterfacePeak = 0, DomPeak = 0, BarePeak = 0;
};

// The global lists are emptied and squeezed first, so LoadInterface starts from nothing and its
// retained bytes cover only the rows it builds. They are emptied again before the DOM pass so that
// memory from the earlier pass does not count against it. The DOM's vectors are declared before
// its scope, so their contents count toward its peak.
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

// Seconds of one call of each reader on the same reply.
struct TReadRound
{
    // Bare takes the faster of the two tokenizer passes.
    double Chunked = 0, Whole = 0, LoadInterface = 0, Dom = 0;
    double Bare() const { return std::min(Chunked, Whole); }
    double Total() const { return Chunked + Whole + LoadInterface + Dom; }
};

struct TReadFixture
{
    TList List = TList::Referals;
    QByteArray Body;
    TInterface5 Users; // the DOM reader's rows, kept between calls as LoadInterface keeps its lists
    TInterface7 Deals;
};

// All four readers run on the same body within one round, and each is timed on its own, so the
// ratios compare costs taken moments apart.
TReadRound ReadRound(TReadFixture& f)
{
    using BenchSupport::CpuSecondsOf;
    TReadRound t;
    t.Chunked = CpuSecondsOf([&] { benchmark::DoNotOptimize(BareTokenizeChunked(f.Body)); });
    t.Whole = CpuSecondsOf([&] { benchmark::DoNotOptimize(BareTokenizeWhole(f.Body)); });
    t.LoadInterface = CpuSecondsOf([&] { benchmark::DoNotOptimize(ReadWithLoadInterface(f.List, f.Body)); });
    t.Dom = CpuSecondsOf([&] { benchmark::DoNotOptimize(ReadWithDom(f.List, f.Body, f.Users, f.Deals)); });
    return t;
}

// The fixture is captured by reference and must outlive the run, while the memory figures are
// captured by value.
void RegisterRead(TReadFixture& fixture, int rows, const TMemory& m)
{
    const benchmark::IterationCount iterations =
        BenchSupport::PlanIterations([&fixture] { return ReadRound(fixture).Total(); });
    const std::string name = std::string("read/") + NameOf(fixture.List) + "/" + std::to_string(rows);
    auto* b = benchmark::RegisterBenchmark(name.c_str(), [&fixture, rows, m](benchmark::State& state) {
        ReadRound(fixture); // warm-up
        BenchSupport::TSeries liToBare(state), domToBare(state), domToLi(state), liSeconds(state);
        double work = 0;
        for (auto _ : state) {
            const TReadRound t = ReadRound(fixture);
            // The iteration time reported is LoadInterface's alone, not the whole round's.
            state.SetIterationTime(t.LoadInterface);
            // Against the faster of the two bare passes.
            liToBare.Add(t.LoadInterface / t.Bare());
            domToBare.Add(t.Dom / t.Bare());
            domToLi.Add(t.Dom / t.LoadInterface);
            liSeconds.Add(t.LoadInterface);
            work += t.Total();
        }
        constexpr double kMB = 1024.0 * 1024.0;
        state.counters["LI/bare ratio"] = liToBare.Median();
        state.counters["DOM/bare ratio"] = domToBare.Median();
        state.counters["DOM/LI ratio"] = domToLi.Median();
        // The median seconds are converted to nanoseconds per row; 2 ms over 1 000 rows gives 2
        // 000 ns per row.
        state.counters["LI_ns/row"] = liSeconds.Median() * 1e9 / rows;
        state.counters["reply_MB"] = m.Reply / kMB;
        state.counters["rows_MB"] = m.Rows / kMB;
        state.counters["LI_peak_MB"] = m.LoadInterfacePeak / kMB;
        state.counters["DOM_peak_MB"] = m.DomPeak / kMB;
        state.counters["bare_peak_MB"] = m.BarePeak / kMB;
        // The reader's goal: the reply and the reader's peak together within three replies and the rows.
        state.counters["LI+reply<=3R+rows"] = m.Reply + m.LoadInterfacePeak <= 3 * m.Reply + m.Rows ? 1 : 0;
        BenchSupport::ReportWork(state, work);
    });
    BenchSupport::Publish(b, iterations)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    BenchSupport::KeepFreedMemory();

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    // 100 000 rows would take minutes per repetition at the planned iterations; the per-row cost at
    // 1 000 and 10 000 rows already shows whether reading grows with the reply alone.
    const std::vector<int> sizes = {1000, 10000};
    const std::vector<TList> lists = {TList::Referals, TList::Credits};
    // The fixtures are kept here until the benchmarks have run, because each registered lambda
    // holds a reference to its fixture.
    std::vector<std::unique_ptr<TReadFixture>> fixtures;
    for (const TList list : lists) {
        for (const int rows : sizes) {
            auto fixture = std::make_unique<TReadFixture>();
            fixture->List = list;
            fixture->Body = MakeReply(list, rows);
            // Each generated reply must be accepted before it is measured. This call also fills
            // the global lists, which MeasureMemory then clears.
            if (!ReadWithLoadInterface(list, fixture->Body)) {
                std::fprintf(stderr, "the generated reply %s/%d was refused\n", NameOf(list), rows);
                return 1;
            }
            const TMemory memory = MeasureMemory(list, fixture->Body);
            RegisterRead(*fixture, rows, memory);
            fixtures.push_back(std::move(fixture));
        }
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
