// Pages fetched from advertised sites, rewritten before they are shown.
// Input: the visit's referer and address (UTF-8, each ended by a backslash and one more byte, a doubled
// backslash standing for one), then the page bytes. The rewrite must match a plain RE2 run over the
// whole page, the way the patterns read without the byte prefilters that pick the windows.
#include "FuzzSupport.h"

#include "serfing/core/PageRewrite.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The full-page check costs a few RE2 passes; beyond this size only the rewrite itself runs.
constexpr std::size_t kReferenceLimit = 256 * 1024;

RE2::Options Options()
{
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_case_sensitive(false);
    options.set_dot_nl(true);
    options.set_longest_match(false);
    options.set_log_errors(false);
    options.set_max_mem(64 << 20);
    return options;
}

void ReplaceAll(std::string& text, const RE2& re, const std::string& replacement)
{
    std::string out;
    std::size_t copied = 0;
    re2::StringPiece match;
    while (copied <= text.size() && re.Match(text, copied, text.size(), RE2::UNANCHORED, &match, 1)) {
        const auto begin = static_cast<std::size_t>(match.data() - text.data());
        out.append(text, copied, begin - copied);
        out += replacement;
        copied = begin + match.size();
    }
    out.append(text, copied);
    text = std::move(out);
}

QByteArray ReferenceRewrite(const QByteArray& page, const TRewriteValues& v)
{
    static const RE2 referrer(R"(escape\([\w\d]{1,}?.referrer\))", Options());
    static const RE2 url(R"(escape\([\w\d]{1,}?.URL\))", Options());
    static const RE2 counter(R"re(<!--\x20{0,}?begin of Top100.{0,}?-->.{1,}?<img src=".{1,}?\?(\d{1,})".{1,})re"
                             R"re(<!--\x20{0,}?end of Top100.{0,}?-->)re",
                             Options());
    std::string text = page.toStdString();
    ReplaceAll(text, referrer, PageRewrite::EscapeCall(v.Referer).toStdString());
    ReplaceAll(text, url, PageRewrite::EscapeCall(v.Url).toStdString());
    re2::StringPiece groups[2];
    if (counter.Match(text, 0, text.size(), RE2::UNANCHORED, groups, 2)) {
        const auto begin = static_cast<std::size_t>(groups[0].data() - text.data());
        const QByteArray block =
            PageRewrite::CounterBlock(QByteArrayView(groups[1].data(), static_cast<qsizetype>(groups[1].size())), v);
        text.replace(begin, groups[0].size(), block.toStdString());
    }
    const QByteArray rewritten = QByteArray::fromStdString(text);
    const qsizetype head = rewritten.toLower().indexOf("<head>");
    if (head < 0)
        return rewritten;
    QByteArray out = rewritten;
    return out.insert(head + 6, PageRewrite::BaseTag(v.BaseAddress));
}

// A value put inside a double-quoted script string must not end it, open a tag or break the line.
bool SafeInScriptString(const QString& content)
{
    for (qsizetype i = 0; i < content.size(); ++i) {
        const QChar c = content[i];
        if (c == QLatin1Char('\\')) {
            ++i; // the escaped character
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r') || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            return false;
    }
    return true;
}

bool SafeInAttribute(const QString& content, QChar quote)
{
    return !content.contains(quote) && !content.contains(QLatin1Char('"')) && !content.contains(QLatin1Char('<')) &&
           !content.contains(QLatin1Char('>'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::Application(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // Both come from a reply, where entities can carry any character: read them as UTF-8.
    TRewriteValues v;
    v.Referer = QString::fromStdString(input.ConsumeRandomLengthString(512));
    v.Url = QString::fromStdString(input.ConsumeRandomLengthString(512));
    v.BaseAddress = v.Url + QStringLiteral("/final/");
    v.CounterStatsUrl = QStringLiteral("http://stats.example");
    v.CounterImageUrl = QStringLiteral("http://img.example");
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray page = QByteArray::fromStdString(rest);

    if (!SafeInScriptString(PageRewrite::ScriptStringContent(v.Referer)) ||
        !SafeInAttribute(PageRewrite::HtmlAttributeContent(v.Url, QLatin1Char('\'')), QLatin1Char('\'')) ||
        !SafeInAttribute(PageRewrite::HtmlAttributeContent(v.Url, QLatin1Char('"')), QLatin1Char('"')))
        std::abort();

    const QByteArray ours = RewritePage(page, v);
    if (static_cast<std::size_t>(page.size()) <= kReferenceLimit) {
        const QByteArray reference = ReferenceRewrite(page, v);
        if (ours != reference) {
            // Pages may hold NUL bytes: show the first difference in hexadecimal.
            qsizetype at = 0;
            while (at < ours.size() && at < reference.size() && ours[at] == reference[at])
                ++at;
            const qsizetype from = qMax<qsizetype>(0, at - 48);
            std::fprintf(stderr,
                         "rewrite differs from the plain pattern run at byte %lld (sizes %lld, %lld)\n"
                         "--- ours:\n%s\n--- reference:\n%s\n",
                         static_cast<long long>(at), static_cast<long long>(ours.size()),
                         static_cast<long long>(reference.size()), ours.mid(from, 160).toHex(' ').constData(),
                         reference.mid(from, 160).toHex(' ').constData());
            std::abort();
        }
    }
    return 0;
}
