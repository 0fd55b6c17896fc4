#pragma once

// Pages that attack the surfing browser, and what the browser must make of them: shared by the suite of
// the browser itself and the suite of the browser host.

#include <QByteArray>
#include <QString>

#include <vector>

enum class THostileEnd
{
    OnView,     // shown, and the browser goes on
    FailedHung, // ended for not answering (reported failed, drawn or not)
    FailedGreedy,
};

struct THostilePage
{
    const char* Name;
    QByteArray Page;
    bool Unattended;
    THostileEnd End;
    bool Covers; // a page's message is shown over the page
};

// What a page's confirm and prompt were answered with: "false/null" when nothing was given.
inline const QByteArray kAnswersScript =
    "<script>alert('a'); window.answers = String(confirm('b')) + '/' + String(prompt('c', 'd'));"
    "window.addEventListener('load', function () { alert('loaded'); });</script>";

// The largest a renderer may grow in these suites before it counts as greedy: well above the pages
// here, well below the memory eater's goal.
constexpr qint64 kTestRendererBound = qint64(400) << 20;

inline std::vector<THostilePage> HostilePages()
{
    return {
        {"dialogs at load, nobody there", kAnswersScript + "<p>x</p>", true, THostileEnd::OnView, false},
        {"dialogs at load, the member there", kAnswersScript + "<p>x</p>", false, THostileEnd::OnView, true},
        {"asks before it is left",
         "<script>window.onbeforeunload = function (e) { e.preventDefault(); return 'stay'; };</script><p>x</p>", false,
         THostileEnd::OnView, false},
        {"loops before it is drawn", "<script>for (;;) {}</script><p>x</p>", true, THostileEnd::FailedHung, false},
        {"loops once drawn",
         "<p>x</p><script>requestAnimationFrame(function () { requestAnimationFrame(function () {"
         " setTimeout(function () { for (;;) {} }, 500); }); });</script>",
         true, THostileEnd::FailedHung, false},
        {"fills memory",
         "<p>x</p><script>var kept = []; (function grow() { if (kept.length >= 16) return;"
         " var b = new Uint8Array(64 << 20); b.fill(1); kept.push(b); setTimeout(grow, 20); })();</script>",
         true, THostileEnd::FailedGreedy, false},
    };
}
