#pragma once

#include <QtGlobal>

// What each kind of request may cost: every reply the program reads comes from outside (the service,
// an address the service names, an advertiser's site), so each has a size cap and a total deadline,
// and a transfer that creeps below a floor speed ends before its deadline. All of them are here.
enum class TRequestKind
{
    SignIn,        // the sign-in reply: a few KiB of account data
    AccountUpdate, // the periodic account summary, with the news text
    Banner,        // the reply naming the banner picture
    Surfing,       // a site to visit, or its confirmation; the captcha picture travels inside it
    List,          // the referral list and the two exchange histories
    Picture,       // the banner picture, fetched from whatever address the service names
    SitePage       // an advertised site's page with all its redirects
};

struct TRequestLimits
{
    qint64 maxBodyBytes = 0;        // per response, a redirect's too
    int totalMs = 0;                // the whole request, every redirect included
    int connectMs = 0;              // to set up one connection (within the total)
    int lowSpeedBytesPerSecond = 0; // slower than this ...
    int lowSpeedSeconds = 0;        // ... for this long ends the transfer
};

// Sizes, measured against the development service: a sign-in, update or banner reply is under 1 KiB
// and a site to visit with its captcha picture 6 KiB, so 1 MiB leaves room for any news text. The
// lists grow with the account: 144 bytes a referral (100,000 referrals: 14.4 MB) and 67 to 84 bytes a
// row of an exchange history (100,000 rows: 8.4 MB); 32 MiB holds more than 200,000 referrals. Banner
// pictures are 9 to 39 KiB; an animated one of a few MiB still fits 8 MiB. A page a member could look
// at is a few hundred KiB, and 16 MiB leaves forty times that.
//
// The deadlines follow what someone waits for: a service reply comes at once or the service is in
// trouble, a list of many thousand rows may take longer on a slow line, and a site may redirect a few
// times before its page arrives. Below 1 KiB/s for 20 s nothing useful is coming.
constexpr TRequestLimits RequestLimitsFor(TRequestKind kind)
{
    constexpr qint64 MiB = qint64(1) << 20;
    constexpr int Floor = 1024;
    constexpr int FloorSeconds = 20;
    switch (kind) {
    case TRequestKind::SignIn:
    case TRequestKind::AccountUpdate:
    case TRequestKind::Banner:
    case TRequestKind::Surfing:
        return {1 * MiB, 30'000, 15'000, Floor, FloorSeconds};
    case TRequestKind::List:
        return {32 * MiB, 90'000, 15'000, Floor, FloorSeconds};
    case TRequestKind::Picture:
        return {8 * MiB, 30'000, 15'000, Floor, FloorSeconds};
    case TRequestKind::SitePage:
        return {16 * MiB, 60'000, 15'000, Floor, FloorSeconds};
    }
    return {1 * MiB, 30'000, 15'000, Floor, FloorSeconds};
}
