/*
 * Lets the control listener switch service-wide faults, and tells each agent.php request which
 * fault applies to it. Control validates the outage and trickle parameters and stores them under
 * the mutex. Take reads that state once per request: a running outage is reported with its time
 * left, otherwise the trickle rate, and the trickle's remaining reply count goes down by one.
 * Trickle then sends a reply body in small chunks through a content provider, pausing between
 * chunks.
 */
#include "ServiceFaults.h"

#include <httplib.h>

#include <algorithm>

namespace {
constexpr int kLongestOutageSeconds = 3600;
constexpr auto kTrickleStep = std::chrono::milliseconds(100);
} // namespace

bool TServiceFaults::Control(const httplib::Request& req, QString* error)
{
    const auto number = [&req](const char* key, bool* ok) {
        return QString::fromStdString(req.get_param_value(key)).toInt(ok);
    };
    bool ok = true;
    if (req.has_param("outage")) {
        const std::string kind = req.get_param_value("outage");
        const int seconds = req.has_param("seconds") ? number("seconds", &ok) : 0;
        const bool known = kind == "refused" || kind == "silent" || kind == "none";
        // A missing `seconds` counts as 0, which only "none" accepts, so "outage=silent" alone is
        // rejected; the limit is 3600 seconds.
        if (!known || !ok || seconds < 0 || seconds > kLongestOutageSeconds || (kind != "none" && seconds == 0)) {
            *error = QStringLiteral("outage=refused|silent|none&seconds=1..%1").arg(kLongestOutageSeconds);
            return false;
        }
        std::lock_guard lock(FMutex);
        FOutage = kind == "refused" ? TOutage::Refused : kind == "silent" ? TOutage::Silent : TOutage::None;
        // For "none" the end is now, so Take already finds the outage over.
        FOutageEnd = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    }
    if (req.has_param("trickle")) {
        const int rate = number("trickle", &ok);
        // `times` is read only when the rate parsed, so a bad rate's false `ok` cannot be
        // overwritten by a good `times`.
        const int times = ok && req.has_param("times") ? number("times", &ok) : 0;
        if (!ok || rate < 0 || rate > 1000000 || times < 0) {
            *error = QStringLiteral("trickle=BYTES_PER_SECOND[&times=N]");
            return false;
        }
        std::lock_guard lock(FMutex);
        FTrickleRate = rate;
        FTrickleTimes = times;
    }
    return true;
}

TServiceFaults::TNow TServiceFaults::Take()
{
    std::lock_guard lock(FMutex);
    TNow now;
    const auto time = std::chrono::steady_clock::now();
    // An outage takes precedence over a trickle, and requests during it do not use up trickled
    // replies.
    if (FOutage != TOutage::None && time < FOutageEnd) {
        now.Outage = FOutage;
        now.Left = std::chrono::duration_cast<std::chrono::milliseconds>(FOutageEnd - time);
        return now;
    }
    FOutage = TOutage::None;
    now.TrickleBytesPerSecond = FTrickleRate;
    // With times=2, the first two Takes return the rate and the second resets it to 0. Times 0
    // never reaches the decrement, so the rate stays.
    if (FTrickleRate > 0 && FTrickleTimes > 0 && --FTrickleTimes == 0)
        FTrickleRate = 0;
    return now;
}

void TServiceFaults::Trickle(httplib::Response& res, const QByteArray& body, const char* type, int bytesPerSecond,
                             TPause pause)
{
    // The chunk is a tenth of the rate, at least 1 byte, sent every 100 ms; 50 bytes/s gives
    // 5-byte chunks.
    const auto step = std::size_t(std::max(1, bytesPerSecond / 10));
    res.set_content_provider(std::size_t(body.size()), type,
                             [body, step, pause = std::move(pause)](size_t offset, size_t, httplib::DataSink& sink) {
                                 // A false pause ends the provider, which aborts the reply.
                                 if (!pause(kTrickleStep))
                                     return false;
                                 // The last chunk is cut to whatever remains of the body.
                                 const std::size_t n = std::min(step, std::size_t(body.size()) - offset);
                                 return sink.write(body.constData() + offset, n);
                             });
}
