// The whole page rewrite (RE2 with byte prefilters) on realistic and adversarial pages, against the
// same rewrite done by a backtracking engine (PCRE2 through QRegularExpression, JIT on) and against
// the floor: one std::string_view::find pass over the page for "escape(" and one for "<!--". All in
// one run; the ratios are printed after the table.

#include "serfing/core/PageRewrite.h"

#include <benchmark/benchmark.h>

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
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

// A begin comment followed by many images and no end comment.
QByteArray OpenCounterPage(qsizetype size)
{
    QByteArray page = "<html><head></head><body><!-- begin of Top100 code -->\r\n";
    page.reserve(size + 64);
    while (page.size() < size)
        page += "<img src=\"http://counter.example/top100.cnt?12345\" border=\"0\">\r\n";
    return page;
}

// Long runs of calls of escape( that never close.
QByteArray OpenEscapePage(qsizetype size)
{
    QByteArray page = "<html><head></head><body><script>";
    page.reserve(size + 64);
    while (page.size() < size)
        page += "escape(document.referrer escape(escape(";
    return page;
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

// Each page is measured over deep copies that together are several times the last-level cache, each iteration
// taking the next copy, so that a small page is not measured hot in the cache and a large one cold.
constexpr qsizetype kRotationBytes = 192 * 1024 * 1024;

struct TPage
{
    std::string Name;
    QByteArray Bytes;
    std::vector<QByteArray> Copies;

    const QByteArray& Next(size_t& turn)
    {
        if (Copies.empty()) {
            const qsizetype count = std::max<qsizetype>(1, kRotationBytes / Bytes.size());
            for (qsizetype i = 0; i < count; ++i)
                Copies.emplace_back(Bytes.constData(), Bytes.size());
        }
        return Copies[turn++ % Copies.size()];
    }
};

std::vector<TPage>& Pages()
{
    static std::vector<TPage> pages;
    return pages;
}

class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration)
                Times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Times;
};

void SetBytes(benchmark::State& state, const QByteArray& bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    Pages().push_back({"realistic_200KB", RealisticPage(200 * 1024, false), {}});
    Pages().push_back({"realistic_4MB", RealisticPage(4 * 1024 * 1024, false), {}});
    Pages().push_back({"open_counter_1MB", OpenCounterPage(1024 * 1024), {}});
    Pages().push_back({"open_counter_4MB", OpenCounterPage(4 * 1024 * 1024), {}});
    Pages().push_back({"open_escape_1MB", OpenEscapePage(1024 * 1024), {}});
    Pages().push_back({"open_escape_4MB", OpenEscapePage(4 * 1024 * 1024), {}});
    Pages().push_back({"counter_first_32MB", RealisticPage(32 * 1024 * 1024, true), {}});

    const TRewriteValues values = Values();
    for (TPage& page : Pages()) {
        TPage* p = &page;
        auto* ours = benchmark::RegisterBenchmark(("RE2/" + page.Name).c_str(), [p, values](benchmark::State& s) {
            size_t turn = 0;
            for (auto _ : s)
                benchmark::DoNotOptimize(RewritePieces(p->Next(turn), values));
            SetBytes(s, p->Bytes);
        });
        auto* joined =
            benchmark::RegisterBenchmark(("RE2+join/" + page.Name).c_str(), [p, values](benchmark::State& s) {
                size_t turn = 0;
                for (auto _ : s)
                    benchmark::DoNotOptimize(RewritePage(p->Next(turn), values));
                SetBytes(s, p->Bytes);
            });
        auto* pcre = benchmark::RegisterBenchmark(("PCRE2/" + page.Name).c_str(), [p, values](benchmark::State& s) {
            size_t turn = 0;
            for (auto _ : s)
                benchmark::DoNotOptimize(PcreRewrite(p->Next(turn), values));
            SetBytes(s, p->Bytes);
        });
        auto* floor = benchmark::RegisterBenchmark(("floor/" + page.Name).c_str(), [p](benchmark::State& s) {
            size_t turn = 0;
            for (auto _ : s) {
                const QByteArray& bytes = p->Next(turn);
                benchmark::DoNotOptimize(FloorPass(std::string_view(bytes.constData(), size_t(bytes.size()))));
            }
            SetBytes(s, p->Bytes);
        });
        for (auto* b : {ours, joined, pcre, floor})
            b->Unit(benchmark::kMicrosecond);
    }

    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nCPU time per page, microseconds. RE2: the rewrite as the window uses it (the page's bytes are\n"
                "not copied); RE2+join: the same, then joined into one byte array.\n");
    std::printf("%-20s %10s %10s %11s %10s %10s %10s %10s\n", "page", "RE2", "RE2+join", "PCRE2", "floor", "RE2/floor",
                "join/floor", "PCRE2/RE2");
    for (const TPage& page : Pages()) {
        const double ours = reporter.Times["RE2/" + page.Name];
        const double joined = reporter.Times["RE2+join/" + page.Name];
        const double pcre = reporter.Times["PCRE2/" + page.Name];
        const double floor = reporter.Times["floor/" + page.Name];
        if (ours > 0 && floor > 0)
            std::printf("%-20s %10.1f %10.1f %11.1f %10.1f %10.2f %10.2f %10.2f\n", page.Name.c_str(), ours, joined,
                        pcre, floor, ours / floor, joined / floor, pcre / ours);
    }
    const auto growth = [&reporter](const std::string& kind, const char* small, const char* large) {
        const double a = reporter.Times[kind + "/" + small];
        const double b = reporter.Times[kind + "/" + large];
        if (a > 0 && b > 0)
            std::printf("%s %s / %s: %.2f (linear: 4.0)\n", kind.c_str(), large, small, b / a);
    };
    for (const std::string kind : {"RE2", "RE2+join", "floor"}) {
        growth(kind, "open_counter_1MB", "open_counter_4MB");
        growth(kind, "open_escape_1MB", "open_escape_4MB");
    }

    // The counter block of the 32 MB page: found by our rewrite; does the backtracking engine find it?
    const QByteArray& big = Pages().back().Bytes;
    const bool oursFound = RewritePage(big, values).contains("stats_top100.cgi?12345");
    bool pcreFound = false;
    PcreRewrite(big, values, &pcreFound);
    std::printf("32 MB page, counter block near its start: RE2 %s, PCRE2 %s\n", oursFound ? "rewritten" : "MISSED",
                pcreFound ? "rewritten" : "missed (no match reported)");
    benchmark::Shutdown();
    return oursFound ? 0 : 1;
}
