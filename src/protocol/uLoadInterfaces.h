#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class TErrorBoxGate;

enum ReplyKind : std::uint8_t
{
    rkLogin = 0,
    rkUpdate = 1,
    rkBanner = 2,
    rkReferals = 3,
    rkReferalBirg = 4,
    rkStatBirg = 5,
    rkSerfing = 6,
    rkAutoSerfing = 7,
};

// The kind as the program's log names it (also the name of the HTTP client that asks for it).
QString ReplyKindName(ReplyKind kind);

// Change flags carried by WM_INFO in wParam; bit n selects NoticeTexts[n].
using TNoticeFlags = std::uint16_t;
enum TNoticeFlag : TNoticeFlags
{
    nfNewReferal = 0x0002,
    nfNewPaidMail = 0x0020,
    nfNewMail = 0x0040,
    nfNewSerfing = 0x0080,
    nfNewAutoSerfing = 0x0100,
    nfNewNews = 0x0200,
    nfCreditsSold = 0x1000,
    nfCreditsBought = 0x4000,
};

// Reads one reply of the service into the shared records and announces it to the windows.
// Shows its own failures in the error box and returns false; true when the reply was read.
// The reply is read from the start of `buffer` in one streaming pass; no document object is kept
// between calls, so windows hand over only the buffer and the kind.
bool LoadInterface(const QByteArray& buffer, ReplyKind kind);
// The same for a source that repeats its requests by itself: its failures go through `gate`, so at
// most one of its error boxes is open at a time.
bool LoadInterface(const QByteArray& buffer, ReplyKind kind, TErrorBoxGate& gate);

// Test hook: forget the pending serfing/autosurfing rises.
void ResetParserStateForTest();
// Test hook: the size of the pieces the body is fed to the XML reader in (0 restores the default).
void SetReadChunkSizeForTest(qsizetype bytes);
