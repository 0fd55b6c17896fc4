/*
 * Builds and reads the frames exchanged with the browser host. The builders lay out a 4-byte
 * big-endian length, a kind byte, the browser number and the kind's data, and the Of accessors
 * check a message's kind and data length before reading numbers out of it. TReader buffers bytes
 * as they arrive, cuts whole frames off the front and breaks for good on an impossible length or a
 * kind not sent its way. The program-address helpers carry addresses across the host's command
 * line as prefixed arguments.
 */
#include "BrowserHostProtocol.h"

#include <QtEndian>

namespace BrowserHostProtocol {

namespace {

constexpr qsizetype kLengthBytes = 4;
// The length counts these five bytes and the data but not itself: a Create message with 8 data
// bytes announces 13 and takes 17 bytes on the stream.
constexpr qsizetype kHeaderBytes = 1 + 4; // kind and browser

constexpr qsizetype kSerialBytes = 4;

// A byte naming no enumerator falls through the switch to false, so an unknown kind breaks the
// reader just as a misdirected one does.
bool ExpectedKind(quint8 kind, TDirection direction)
{
    switch (TKind(kind)) {
    case TKind::Create:
    case TKind::Embedded:
    case TKind::Document:
    case TKind::Empty:
    case TKind::Visible:
    case TKind::Close:
    case TKind::Muted:
    case TKind::Unattended:
    case TKind::Keyboard:
        return direction == TDirection::ToHost;
    case TKind::Window:
    case TKind::Shown:
    case TKind::Lost:
    case TKind::Covered:
    case TKind::Failed:
        return direction == TDirection::FromHost;
    }
    return false;
}

// Most significant byte first, sizeof(T) bytes: 4 for a quint32, 8 for the quint64 window id.
template <typename T> void AppendBigEndian(QByteArray& to, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    to.append(bytes, sizeof(T));
}

} // namespace

qint64 MaxFrame(TDirection direction)
{
    return direction == TDirection::ToHost ? kMaxFrameToHost : kMaxFrameFromHost;
}

QByteArray Encode(const TMessage& message)
{
    QByteArray frame;
    frame.reserve(kLengthBytes + kHeaderBytes + message.Data.size());
    AppendBigEndian(frame, quint32(kHeaderBytes + message.Data.size()));
    frame.append(char(message.Kind));
    AppendBigEndian(frame, message.Browser);
    frame.append(message.Data);
    return frame;
}

namespace {

// A document's data before its bytes: its serial, its site's length and its site (none when too long).
QByteArray DocumentPrefix(quint32 serial, const QByteArray& site)
{
    // The site's length must fit the single byte written next, so a site of 256 bytes or more goes
    // as empty; 255 still fits.
    const QByteArray name = site.size() <= kMaxSiteBytes ? site : QByteArray();
    QByteArray prefix;
    AppendBigEndian(prefix, serial);
    prefix.append(char(quint8(name.size())));
    prefix.append(name);
    return prefix;
}

} // namespace

// Produces the bytes Encode would give for Document(browser, serial, site, bytes), stopping before
// the bytes, so the caller must then write exactly `size` of them. Example: an 11-byte site makes
// a 16-byte prefix, and a 1000-byte page announces 5 + 16 + 1000 = 1021.
QByteArray DocumentHeader(quint32 browser, quint32 serial, const QByteArray& site, qint64 size)
{
    const QByteArray prefix = DocumentPrefix(serial, site);
    QByteArray header;
    AppendBigEndian(header, quint32(kHeaderBytes + prefix.size() + size));
    header.append(char(TKind::Document));
    AppendBigEndian(header, browser);
    header.append(prefix);
    return header;
}

TMessage Create(quint32 browser, QSize size)
{
    TMessage message{TKind::Create, browser, {}};
    AppendBigEndian(message.Data, quint32(qMax(0, size.width())));
    AppendBigEndian(message.Data, quint32(qMax(0, size.height())));
    return message;
}

TMessage Window(quint32 browser, quint64 windowId, QSize size)
{
    TMessage message{TKind::Window, browser, {}};
    AppendBigEndian(message.Data, windowId);
    AppendBigEndian(message.Data, quint32(qMax(0, size.width())));
    AppendBigEndian(message.Data, quint32(qMax(0, size.height())));
    return message;
}

TMessage Visible(quint32 browser, bool visible)
{
    // One flag byte, 1 or 0; VisibleOf accepts no other value.
    return {TKind::Visible, browser, QByteArray(1, visible ? '\1' : '\0')};
}

TMessage Muted(quint32 browser, bool muted)
{
    return {TKind::Muted, browser, QByteArray(1, muted ? '\1' : '\0')};
}

TMessage Unattended(quint32 browser, bool unattended)
{
    return {TKind::Unattended, browser, QByteArray(1, unattended ? '\1' : '\0')};
}

TMessage Keyboard(quint32 browser, bool page)
{
    return {TKind::Keyboard, browser, QByteArray(1, page ? '\1' : '\0')};
}

TMessage Covered(quint32 browser, bool covered)
{
    return {TKind::Covered, browser, QByteArray(1, covered ? '\1' : '\0')};
}

TMessage Failed(quint32 browser, quint32 serial, TPageFailure failure)
{
    TMessage message{TKind::Failed, browser, {}};
    AppendBigEndian(message.Data, serial);
    // The reason follows the 4-byte serial as its enum's byte, making the 5 data bytes FailureOf
    // requires.
    message.Data.append(char(failure));
    return message;
}

TMessage Document(quint32 browser, quint32 serial, const QByteArray& site, const QByteArray& bytes)
{
    TMessage message{TKind::Document, browser, DocumentPrefix(serial, site)};
    message.Data.append(bytes);
    return message;
}

TMessage Empty(quint32 browser, quint32 serial)
{
    TMessage message{TKind::Empty, browser, {}};
    AppendBigEndian(message.Data, serial);
    return message;
}

TMessage Shown(quint32 browser, quint32 serial)
{
    TMessage message{TKind::Shown, browser, {}};
    AppendBigEndian(message.Data, serial);
    return message;
}

namespace {

// Width and height at `at` of the data; nullopt for a size no screen could hold.
std::optional<QSize> SizeAt(const QByteArray& data, qsizetype at)
{
    const auto width = qFromBigEndian<quint32>(data.constData() + at);
    const auto height = qFromBigEndian<quint32>(data.constData() + at + 4);
    // Sides over 65536 give nullopt, so a huge unsigned value never turns into a negative int
    // size.
    constexpr quint32 kLargest = 1 << 16;
    if (width > kLargest || height > kLargest)
        return std::nullopt;
    return QSize(int(width), int(height));
}

} // namespace

std::optional<QSize> SizeOf(const TMessage& message)
{
    if (message.Data.size() != 8)
        return std::nullopt;
    return SizeAt(message.Data, 0);
}

std::optional<quint64> WindowIdOf(const TMessage& message)
{
    if (message.Kind != TKind::Window || message.Data.size() != 16)
        return std::nullopt;
    return qFromBigEndian<quint64>(message.Data.constData());
}

std::optional<QSize> WindowSizeOf(const TMessage& message)
{
    if (message.Kind != TKind::Window || message.Data.size() != 16)
        return std::nullopt;
    return SizeAt(message.Data, 8);
}

std::optional<bool> VisibleOf(const TMessage& message)
{
    // The five flag kinds share one layout, so one reader serves them all; a byte of 2 or more is
    // refused rather than read as true.
    const bool flag = message.Kind == TKind::Visible || message.Kind == TKind::Muted ||
                      message.Kind == TKind::Unattended || message.Kind == TKind::Keyboard ||
                      message.Kind == TKind::Covered;
    if (!flag || message.Data.size() != 1 || quint8(message.Data.at(0)) > 1)
        return std::nullopt;
    return message.Data.at(0) == '\1';
}

std::optional<TPageFailure> FailureOf(const TMessage& message)
{
    // An unknown reason byte makes the whole message read as no failure, and SerialOf then refuses
    // its serial too.
    if (message.Kind != TKind::Failed || message.Data.size() != kSerialBytes + 1 ||
        !IsPageFailure(quint8(message.Data.at(kSerialBytes))))
        return std::nullopt;
    return TPageFailure(quint8(message.Data.at(kSerialBytes)));
}

std::optional<quint32> SerialOf(const TMessage& message)
{
    const bool document = message.Kind == TKind::Document;
    if (message.Kind == TKind::Failed)
        return FailureOf(message) ? std::optional(qFromBigEndian<quint32>(message.Data.constData())) : std::nullopt;
    if (!document && message.Kind != TKind::Empty && message.Kind != TKind::Shown)
        return std::nullopt;
    // A document needs room for its serial, its site length byte and that many site bytes; Empty
    // and Shown need exactly the 4 serial bytes.
    if (document ? !SiteOf(message) : message.Data.size() != kSerialBytes)
        return std::nullopt;
    return qFromBigEndian<quint32>(message.Data.constData());
}

namespace {

// Where a document's site name starts, and its length; nullopt when the data is too short for them.
std::optional<std::pair<qsizetype, qsizetype>> SiteSpan(const TMessage& message)
{
    if (message.Kind != TKind::Document || message.Data.size() < kSerialBytes + 1)
        return std::nullopt;
    // Example: data of serial 7, length byte 3 and a 3-byte site gives the span (5, 3), and the
    // document's bytes start at offset 8.
    const qsizetype length = quint8(message.Data.at(kSerialBytes));
    if (message.Data.size() < kSerialBytes + 1 + length)
        return std::nullopt;
    return std::pair{kSerialBytes + 1, length};
}

} // namespace

std::optional<QByteArray> SiteOf(const TMessage& message)
{
    const auto span = SiteSpan(message);
    if (!span)
        return std::nullopt;
    return message.Data.sliced(span->first, span->second);
}

QByteArray DocumentBytesOf(const TMessage& message)
{
    const auto span = SiteSpan(message);
    if (!span)
        return {};
    return message.Data.sliced(span->first + span->second);
}

TReader::TReader(TDirection direction) : FDirection(direction)
{}

void TReader::Append(const QByteArray& bytes)
{
    Append(bytes.constData(), bytes.size());
}

void TReader::Append(const char* bytes, qsizetype count)
{
    // Once broken, every further byte is ignored: the reader never resynchronises.
    if (FBroken)
        return;
    // What was read is dropped only now and then, so a long stream of small frames costs no copies.
    if (FStart > 0 && FStart >= FBuffer.size() / 2) {
        // Example: with 1000 bytes buffered and 600 read, the next append drops those 600 first;
        // with 300 read it keeps them.
        FBuffer.remove(0, FStart);
        FStart = 0;
    }
    FBuffer.append(bytes, count);
}

std::optional<TMessage> TReader::Next()
{
    if (FBroken || FBuffer.size() - FStart < kLengthBytes)
        return std::nullopt;
    const char* at = FBuffer.constData() + FStart;
    // The length is judged as soon as its 4 bytes are in, so an impossible one breaks the stream
    // before its body arrives.
    const qint64 length = qFromBigEndian<quint32>(at);
    if (length < kHeaderBytes || length > MaxFrame(FDirection)) {
        FBroken = true;
        return std::nullopt;
    }
    // The kind is checked once its byte arrives, so a wrong stream is caught without waiting for
    // up to MaxFrame bytes.
    if (FBuffer.size() - FStart >= kLengthBytes + 1 && !ExpectedKind(quint8(at[kLengthBytes]), FDirection)) {
        FBroken = true;
        return std::nullopt;
    }
    if (FBuffer.size() - FStart < kLengthBytes + length)
        return std::nullopt;
    TMessage message;
    message.Kind = TKind(quint8(at[kLengthBytes]));
    message.Browser = qFromBigEndian<quint32>(at + kLengthBytes + 1);
    message.Data = QByteArray(at + kLengthBytes + kHeaderBytes, qsizetype(length - kHeaderBytes));
    FStart += kLengthBytes + qsizetype(length);
    // Every buffered byte read: the buffer is emptied outright, so whole frames arriving one at a
    // time never shift bytes.
    if (FStart == FBuffer.size()) {
        FBuffer.clear();
        FStart = 0;
    }
    return message;
}

namespace {
// Named so that neither Qt nor the engine, which read the same command line, takes it for theirs.
constexpr QLatin1StringView kProgramAddressOption("--orbisto-program-address=");
} // namespace

// Empty addresses are left out; each other one becomes the option followed by the address, which
// ProgramAddressesOf strips back off.
QStringList ProgramAddressArguments(const QStringList& addresses)
{
    QStringList arguments;
    for (const QString& address : addresses)
        if (!address.isEmpty())
            arguments.append(kProgramAddressOption + address);
    return arguments;
}

QStringList ProgramAddressesOf(const QStringList& arguments)
{
    QStringList addresses;
    for (const QString& argument : arguments)
        if (argument.startsWith(kProgramAddressOption))
            addresses.append(argument.mid(kProgramAddressOption.size()));
    return addresses;
}

} // namespace BrowserHostProtocol
