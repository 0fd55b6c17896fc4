#pragma once

#include "PageFailure.h"
#include "SerfingRules.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// What the program and its browser host process say to each other over two pipes of their own. A
// message is framed as a 4-byte big-endian length of what follows, one byte of kind, the browser's
// 4-byte big-endian number, then the kind's data. Documents carry a serial the program gives them, so
// that a report always names the document it is about.
namespace BrowserHostProtocol {

enum class TKind : quint8
{
    // To the host.
    Create = 1,   // data: width and height, 4 bytes each
    Embedded = 2, // the program has taken the window in: the host may show it
    Document = 3, // data: the document's serial (4 bytes), its site's length (1 byte) and name, its bytes
    Empty = 4,    // data: the serial of the empty document (4 bytes)
    Visible = 5,  // data: one byte, 1 shown, 0 hidden
    Close = 6,
    Muted = 7,      // data: one byte, 1 the page's sound off, 0 on
    Unattended = 8, // data: one byte, 1 nobody at the desk (a page's dialogs answered unseen), 0 somebody
    Keyboard = 9,   // data: one byte, 0 the window's own controls took the keyboard back from the page
                    // From the host.
    Window = 64,    // data: the native window's id, 8 bytes, then its width and height, 4 bytes each
    Shown = 65,     // data: the serial of the document now on view (4 bytes)
    Lost = 66,      // the browser's page died: it shows nothing any more
    Covered = 67,   // data: one byte, 1 a page's message covers the page, 0 no longer
    Failed = 68,    // data: the serial of the document the host ended (4 bytes), then why (1 byte, a TPageFailure)
};

// Who reads a stream: each side accepts only the kinds sent its way, and frames of the size they can
// have. The host's messages are a few bytes; the program's carry whole pages.
enum class TDirection
{
    ToHost,
    FromHost,
};

struct TMessage
{
    TKind Kind = TKind::Close;
    quint32 Browser = 0;
    QByteArray Data;
};

// The largest frame each side accepts; a bigger announced length means the stream is broken.
constexpr qint64 kMaxFrameFromHost = 64 * 1024;
// A document's site: a host name, in its ASCII form.
constexpr qsizetype kMaxSiteBytes = 255;
constexpr qint64 kMaxFrameToHost = kMaxShownPageBytes + kMaxSiteBytes + 64;
qint64 MaxFrame(TDirection direction);

QByteArray Encode(const TMessage& message);
// The frame of a document up to its bytes, which follow it on the stream: a page goes out without a
// copy of its own.
// A site longer than any host name goes as none.
QByteArray DocumentHeader(quint32 browser, quint32 serial, const QByteArray& site, qint64 size);

TMessage Create(quint32 browser, QSize size);
TMessage Window(quint32 browser, quint64 windowId, QSize size);
TMessage Visible(quint32 browser, bool visible);
TMessage Muted(quint32 browser, bool muted);
TMessage Document(quint32 browser, quint32 serial, const QByteArray& site, const QByteArray& bytes);
TMessage Empty(quint32 browser, quint32 serial);
TMessage Shown(quint32 browser, quint32 serial);
TMessage Unattended(quint32 browser, bool unattended);
TMessage Keyboard(quint32 browser, bool page);
TMessage Covered(quint32 browser, bool covered);
TMessage Failed(quint32 browser, quint32 serial, TPageFailure failure);

// The data of the kinds that carry numbers; nullopt when the data does not have their shape.
std::optional<QSize> SizeOf(const TMessage& message);
std::optional<quint64> WindowIdOf(const TMessage& message);
// The size a Window message's window was made at.
std::optional<QSize> WindowSizeOf(const TMessage& message);
// The flag of a Visible, Muted, Unattended, Keyboard or Covered message.
std::optional<bool> VisibleOf(const TMessage& message);
// Why a Failed message's page was ended; nullopt for no reason the host gives.
std::optional<TPageFailure> FailureOf(const TMessage& message);
// The serial of a Document (with room for its site), Empty, Shown or Failed message.
std::optional<quint32> SerialOf(const TMessage& message);
// A document's site, as sent (empty when none); nullopt when the data has no room for it.
std::optional<QByteArray> SiteOf(const TMessage& message);
// A document's bytes, after its serial and site (shares the message's data).
QByteArray DocumentBytesOf(const TMessage& message);

// The host's command line carries the addresses of the program's own services that pages are made to
// ask (its counter's picture), one argument each: they are the program's settings, fixed for the
// host's life, and known before its first page.
QStringList ProgramAddressArguments(const QStringList& addresses);
// The addresses among a command line's arguments; any other argument is not one.
QStringList ProgramAddressesOf(const QStringList& arguments);

// Cuts a byte stream into messages as it arrives, in pieces of any size.
class TReader
{
public:
    explicit TReader(TDirection direction = TDirection::ToHost);
    void Append(const QByteArray& bytes);
    void Append(const char* bytes, qsizetype count);
    // The next whole message, or nullopt when more bytes are needed or the stream is broken.
    std::optional<TMessage> Next();
    // Set for good once a frame is impossible (too short, too long, of an unknown kind or of a kind
    // not sent this way).
    bool Broken() const { return FBroken; }

private:
    TDirection FDirection;
    QByteArray FBuffer;
    qsizetype FStart = 0;
    bool FBroken = false;
};

} // namespace BrowserHostProtocol
