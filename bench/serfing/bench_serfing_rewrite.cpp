// The whole page rewrite (RE2 with byte prefilters) on realistic and adversarial pages, against the
// same rewrite done by a backtracking engine (PCRE2 through QRegularExpression, JIT on) and against
// the floor: one std::string_view::find pass over the page for "escape(" and one for "<!--". Each
// iteration runs all of them on the same page back to back, so every ratio is paired.

#include "PairedBench.h"
#include "serfing/core/PageRewrite.h"

#include <benchmark/benchmark.h>

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

TRewriteValues Values()
{
    TRewriteValues v;
    v.Referer = QStringLiteral("http://www.orbisto.local/serfing.php?sid=1047");
    v.Url = QStringLiteral("http://127.0.0.2:8081/mebel/");
    v.BaseAddress = QStringLiteral("http://127.0.0.2:8081/mebel/");
    v.CounterStatsUrl = QStringLiteral("http://127.0.0.1:8080");
    v.CounterImageUrl = QStringLiteral("http://127.0.0.1:8080");
    return v;
}

const QByteArray kCounterBlock = "<!-- begin of Top100 code -->\r\n"
                                 "<script id=\"top100Counter\" type=\"text/javascript\" "
                                 "src=\"http://counter.example/top100.jcn?12345\"></script>\r\n"
                                 "<noscript><a href=\"http://top100.example/\"><img "
                                 "src=\"http://counter.example/top100.cnt?12345\" alt=\"\" width=\"88\" "
                                 "height=\"31\" border=\"0\" /></a></noscript>\r\n"
                                 "<!-- end of Top100 code -->\r\n";

// A shop page as sites write them: scripts, links, pictures, comments, Cyrillic text in
// windows-1251, a counter block near the bottom (or near the top, for the 32 MB page).
QByteArray RealisticPage(qsizetype size, bool counterNearStart)
{
    std::mt19937 rng(4242);
    QByteArray page;
    page.reserve(size + 4096);
    page += "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
            "charset=windows-1251\">\r\n<title>\xCC\xE5\xE1\xE5\xEB\xFC</title>\r\n"
            "<link rel=\"stylesheet\" href=\"/css/style.css\">\r\n"
            "<script type=\"text/javascript\">\r\nvar ref = escape(document.referrer);\r\n"
            "var here = escape(document.URL);\r\nfunction track(a, b) { return (a + b).toString(); }\r\n"
            "if (top != self) { top.location = self.location; }\r\n</script>\r\n</head>\r\n<body>\r\n";
    if (counterNearStart)
        page += kCounterBlock;
    const QByteArray cyrillic = "\xCC\xFB \xE4\xE5\xEB\xE0\xE5\xEC \xEC\xE5\xE1\xE5\xEB\xFC \xE8\xE7 "
                                "\xEC\xE0\xF1\xF1\xE8\xE2\xE0 \xE1\xE5\xF0\xB8\xE7\xFB. ";
    int item = 0;
    while (page.size() < size - kCounterBlock.size() - 200) {
        const QByteArray n = QByteArray::number(++item);
        page += "<div class=\"item\" id=\"i" + n + "\">\r\n<!-- item " + n + " -->\r\n<a href=\"/catalog/" + n +
                ".html\" onclick=\"return track(" + n + ", 1);\"><img src=\"/img/" + n +
                ".jpg\" width=\"120\" height=\"90\" alt=\"\"></a>\r\n<p>";
        for (int k = 0, words = 2 + int(rng() % 4); k < words; ++k)
            page += cyrillic;
        page += "<b>" + QByteArray::number(1000 + rng() % 90000) + " \xF0\xF3\xE1.</b></p>\r\n";
        if (item % 7 == 0)
            page += "<script type=\"text/javascript\">document.write('<span>' + track(" + n +
                    ", 2) + '</span>');</script>\r\n";
        page += "</div>\r\n";
    }
    if (!counterNearStart)
        page += kCounterBlock;
    page += "</body>\r\n</html>\r\n";
    return page;
}

// `head`, then `unit` again and again until the page holds at least `size` bytes; nothing closes.
QByteArray UnclosedPage(const char* head, const char* unit, qsizetype size)
{
    QByteArray page = head;
    page.reserve(size + 64);
    while (page.size() < size)
        page += unit;
    return page;
}

// A begin comment followed by many images and no end comment.
QByteArray OpenCounterPage(qsizetype size)
{
    return UnclosedPage("<html><head></head><body><!-- begin of Top100 code -->\r\n",
                        "<img src=\"http://counter.example/top100.cnt?12345\" border=\"0\">\r\n", size);
}

// Long runs of calls of escape( that never close.
QByteArray OpenEscapePage(qsizetype size)
{
    return UnclosedPage("<html><head></head><body><script>", "escape(document.referrer escape(escape(", size);
}

// The same rewrite with a backtracking engine.
QByteArray PcreRewrite(const QByteArray& bytes, const TRewriteValues& v, bool* counterMatched = nullptr)
{
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    static const QRegularExpression referrer(QStringLiteral(R"(escape\([\w\d]{1,}?.referrer\))"), options);
    static const QRegularExpression url(QStringLiteral(R"(escape\([\w\d]{1,}?.URL\))"), options);
    static const QRegularExpression counter(
        QStringLiteral(R"re(<!--\x20{0,}?begin of Top100.{0,}?-->.{1,}?<img src=".{1,}?\?(\d{1,})".{1,})re"
                       R"re(<!--\x20{0,}?end of Top100.{0,}?-->)re"),
        options);
    QString text = QString::fromLatin1(bytes);
    text.replace(referrer, QString::fromLatin1(PageRewrite::EscapeCall(v.Referer)));
    text.replace(url, QString::fromLatin1(PageRewrite::EscapeCall(v.Url)));
    const QRegularExpressionMatch m = counter.match(text);
    if (counterMatched)
        *counterMatched = m.hasMatch();
    if (m.hasMatch())
        text = text.left(m.capturedStart()) +
               QString::fromLatin1(PageRewrite::CounterBlock(m.captured(1).toLatin1(), v)) + text.mid(m.capturedEnd());
    const qsizetype head = text.indexOf(QLatin1String("<head>"), 0, Qt::CaseInsensitive);
    if (head >= 0)
        text.insert(head + 6, QString::fromLatin1(PageRewrite::BaseTag(v.BaseAddress)));
    return text.toLatin1();
}

size_t FloorPass(std::string_view text)
{
    size_t found = 0;
    for (size_t p = text.find("escape("); p != std::string_view::npos; p = text.find("escape(", p + 1))
        ++found;
    for (size_t p = text.find("<!--"); p != std::string_view::npos; p = text.find("<!--", p + 1))
        ++found;
    return found;
}

// Each page is measured over deep copies that together are several times the last-level cache, each
// pass taking the next copy, so that no pass finds the page where the previous one left it. The copies
// are made before the timed loop and kept while the page's benchmarks run.
constexpr qsizetype kRotationBytes = 64 * 1024 * 1024;
constexpr qsizetype kMinCopies = 4; // the four passes of one iteration each read a different copy

struct TPage
{
    std::string Name;
    QByteArray Bytes;
    bool TimePcre = true;
};

class TRotation
{
public:
    // Keeps the copies of these pages (making the missing ones) and drops all others.
    void Use(std::initializer_list<const TPage*> pages)
    {
        for (auto it = Copies.begin(); it != Copies.end();) {
            if (std::find(pages.begin(), pages.end(), it->first) == pages.end())
                it = Copies.erase(it);
            else
                ++it;
        }
        for (const TPage* page : pages) {
            TCopies& copies = Copies[page];
            if (!copies.Pages.empty())
                continue;
            const qsizetype count = std::max(kMinCopies, kRotationBytes / std::max<qsizetype>(1, page->Bytes.size()));
            copies.Pages.reserve(static_cast<std::size_t>(count));
            for (qsizetype i = 0; i < count; ++i)
                copies.Pages.emplace_back(page->Bytes.constData(), page->Bytes.size());
        }
    }
    // No allocation: only Use() makes copies.
    const QByteArray& Next(const TPage* page)
    {
        TCopies& copies = Copies.find(page)->second;
        return copies.Pages[copies.Turn++ % copies.Pages.size()];
    }

private:
    struct TCopies
    {
        std::vector<QByteArray> Pages;
        std::size_t Turn = 0;
    };
    std::map<const TPage*, TCopies> Copies;
};

TRotation& Rotation()
{
    static TRotation rotation;
    return rotation;
}

std::vector<TPage>& Pages()
{
    static std::vector<TPage> pages;
    return pages;
}

const TPage* PageNamed(const std::string& name)
{
    for (const TPage& page : Pages())
        if (page.Name == name)
            return &page;
    return nullptr;
}

// Seconds of one iteration of each kind on the same page.
struct TRewriteRound
{
    double Ours = 0, Joined = 0, Pcre = 0, Floor = 0;
    double Total() const { return Ours + Joined + Pcre + Floor; }
};

// Reads one byte of every cache line of the page, untimed: a page is rewritten right after it was
// received and decoded, so it is in the cache as far as it fits there. Read cold from memory instead,
// the fastest pass would measure the memory bandwidth the other tenants of the machine leave over.
void Touch(const QByteArray& page)
{
    unsigned sum = 0;
    for (qsizetype i = 0; i < page.size(); i += 64)
        sum += static_cast<unsigned char>(page[i]);
    benchmark::DoNotOptimize(sum);
}

TRewriteRound RewriteRound(const TPage* page, const TRewriteValues& values)
{
    using BenchSupport::CpuSecondsOf;
    TRotation& rotation = Rotation();
    const QByteArray& forOurs = rotation.Next(page);
    const QByteArray& forJoined = rotation.Next(page);
    const QByteArray& forPcre = rotation.Next(page);
    const QByteArray& forFloor = rotation.Next(page);
    TRewriteRound t;
    Touch(forOurs);
    t.Ours = CpuSecondsOf([&] { benchmark::DoNotOptimize(RewritePieces(forOurs, values)); });
    Touch(forJoined);
    t.Joined = CpuSecondsOf([&] { benchmark::DoNotOptimize(RewritePage(forJoined, values)); });
    if (page->TimePcre) {
        Touch(forPcre);
        t.Pcre = CpuSecondsOf([&] { benchmark::DoNotOptimize(PcreRewrite(forPcre, values)); });
    }
    Touch(forFloor);
    t.Floor = CpuSecondsOf(
        [&] { benchmark::DoNotOptimize(FloorPass(std::string_view(forFloor.constData(), size_t(forFloor.size())))); });
    return t;
}

// The rewrite of one page: RE2 and RE2+join against the floor, PCRE2 against RE2.
void RegisterRewrite(const TPage* page, const TRewriteValues& values, std::map<std::string, double> facts)
{
    Rotation().Use({page});
    const benchmark::IterationCount iterations =
        BenchSupport::PlanIterations([page, &values] { return RewriteRound(page, values).Total(); });
    auto* b =
        benchmark::RegisterBenchmark(("rewrite/" + page->Name).c_str(), [page, values, facts](benchmark::State& state) {
            Rotation().Use({page});
            RewriteRound(page, values); // warm-up
            BenchSupport::TSeries oursToFloor(state), joinedToFloor(state), pcreToOurs(state), oursSeconds(state);
            double work = 0;
            for (auto _ : state) {
                const TRewriteRound t = RewriteRound(page, values);
                state.SetIterationTime(t.Ours);
                oursToFloor.Add(t.Ours / t.Floor);
                joinedToFloor.Add(t.Joined / t.Floor);
                pcreToOurs.Add(t.Pcre / t.Ours);
                oursSeconds.Add(t.Ours);
                work += t.Total();
            }
            state.counters["RE2/floor ratio"] = oursToFloor.Median();
            state.counters["RE2+join/floor ratio"] = joinedToFloor.Median();
            if (page->TimePcre)
                state.counters["PCRE2/RE2 ratio"] = pcreToOurs.Median();
            state.counters["RE2_MB/s"] = static_cast<double>(page->Bytes.size()) / oursSeconds.Median() / (1024 * 1024);
            for (const auto& [name, value] : facts)
                state.counters[name] = value;
            BenchSupport::ReportWork(state, work);
        });
    BenchSupport::Publish(b, iterations)->Unit(benchmark::kMicrosecond);
}

// How the rewrite's time grows from a 1 MB to a 4 MB adversarial page: 4.0 is linear. Both pages are
// read cold, so that the 1 MB page fitting the cache where the 4 MB one does not bends nothing.
void RegisterGrowth(const std::string& kind, const TRewriteValues& values)
{
    const TPage* small = PageNamed(kind + "_1MB");
    const TPage* large = PageNamed(kind + "_4MB");
    const auto round = [small, large, values] {
        const QByteArray& forLarge = Rotation().Next(large);
        const QByteArray& forSmall = Rotation().Next(small);
        BenchSupport::TPair t;
        t.Ours = BenchSupport::CpuSecondsOf([&] { benchmark::DoNotOptimize(RewritePieces(forLarge, values)); });
        t.Reference = BenchSupport::CpuSecondsOf([&] { benchmark::DoNotOptimize(RewritePieces(forSmall, values)); });
        return t;
    };
    Rotation().Use({small, large});
    const benchmark::IterationCount iterations = BenchSupport::PlanIterations([&round] {
        const BenchSupport::TPair t = round();
        return t.Ours + t.Reference;
    });
    auto* b = benchmark::RegisterBenchmark(("growth/" + kind).c_str(), [small, large, round](benchmark::State& state) {
        Rotation().Use({small, large});
        round(); // warm-up
        BenchSupport::TSeries growth(state);
        double work = 0;
        for (auto _ : state) {
            const BenchSupport::TPair t = round();
            state.SetIterationTime(t.Ours);
            growth.Add(t.Ours / t.Reference);
            work += t.Ours + t.Reference;
        }
        state.counters["RE2 4MB/1MB ratio"] = growth.Median();
        BenchSupport::ReportWork(state, work);
    });
    BenchSupport::Publish(b, iterations)->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv)
{
    BenchSupport::KeepFreedMemory();
    benchmark::Initialize(&argc, argv);
    Pages().push_back({"realistic_200KB", RealisticPage(200 * 1024, false)});
    Pages().push_back({"realistic_4MB", RealisticPage(4 * 1024 * 1024, false)});
    Pages().push_back({"open_counter_1MB", OpenCounterPage(1024 * 1024)});
    Pages().push_back({"open_counter_4MB", OpenCounterPage(4 * 1024 * 1024)});
    Pages().push_back({"open_escape_1MB", OpenEscapePage(1024 * 1024)});
    Pages().push_back({"open_escape_4MB", OpenEscapePage(4 * 1024 * 1024)});
    // The backtracking engine misses the counter block of this page (checked below), so its time there
    // is not the time of the same rewrite and is not set against ours.
    Pages().push_back({"counter_first_32MB", RealisticPage(32 * 1024 * 1024, true), false});

    // The counter block of the 32 MB page: found by our rewrite; does the backtracking engine find it?
    const TRewriteValues values = Values();
    const QByteArray& big = Pages().back().Bytes;
    const bool oursFound = RewritePage(big, values).contains("stats_top100.cgi?12345");
    bool pcreFound = false;
    PcreRewrite(big, values, &pcreFound);
    std::printf("32 MB page, counter block near its start: RE2 %s, PCRE2 %s\n", oursFound ? "rewritten" : "MISSED",
                pcreFound ? "rewritten" : "missed (no match reported)");

    for (const TPage& page : Pages()) {
        std::map<std::string, double> facts;
        if (!page.TimePcre) {
            facts["RE2_finds_counter"] = oursFound ? 1 : 0;
            facts["PCRE2_finds_counter"] = pcreFound ? 1 : 0;
        }
        RegisterRewrite(&page, values, facts);
    }
    for (const std::string kind : {"open_counter", "open_escape"})
        RegisterGrowth(kind, values);
    Rotation().Use({});

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return oursFound ? 0 : 1;
}
