#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// Faults of the service as a whole, for drills and the chaos soak. On the control listener:
//   /control?outage=refused|silent|none&seconds=T  for T seconds every agent.php request is refused at
//       once (the connection closed without a reply) or gets no byte until the outage ends (then the
//       connection is closed);
//   /control?trickle=BYTES_PER_SECOND[&times=N]  the next N replies (0: until changed, rate 0 ends it)
//       trickle out at that rate.
class TServiceFaults
{
public:
    enum class TOutage
    {
        None,
        Refused,
        Silent,
    };
    struct TNow
    {
        TOutage Outage = TOutage::None;
        std::chrono::milliseconds Left{0}; // of the outage
        int TrickleBytesPerSecond = 0;     // 0: the reply goes out at once
    };
    using TPause = std::function<bool(std::chrono::milliseconds)>; // false once the emulator stops

    // Applies the parameters above found in `req`. False with `error` set for a bad value.
    bool Control(const httplib::Request& req, QString* error);
    // What holds for an agent.php request arriving now; a trickle counts it.
    TNow Take();
    // Sends `body` at `bytesPerSecond`, in tenths of a second.
    static void Trickle(httplib::Response& res, const QByteArray& body, const char* type, int bytesPerSecond,
                        TPause pause);

private:
    std::mutex FMutex;
    TOutage FOutage = TOutage::None;
    std::chrono::steady_clock::time_point FOutageEnd;
    int FTrickleRate = 0;
    int FTrickleTimes = 0;
};
