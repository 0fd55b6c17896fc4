#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

// What the program and its browser host process say to each other over the host's standard input
// and output. A message is framed as a 4-byte big-endian length of what follows, one byte of kind,
// the browser's 4-byte big-endian number, then the kind's data.
namespace BrowserHostProtocol {

enum class TKind : quint8
{
    // To the host.
    Create = 1,   // data: width and height, 4 bytes each
    Embedded = 2, // the program has taken the window in: the host may show it
    Document = 3, // data: the document's bytes
    Empty = 4,
    Visible = 5, // data: one byte, 1 shown, 0 hidden
    Close = 6,
    // From the host.
    Window = 64, // data: the native window's id, 8 bytes
    Shown = 65,  // data: the address the document is served at, UTF-8 (empty for an empty page)
};

struct TMessage
{
    TKind Kind = TKind::Close;
    quint32 Browser = 0;
    QByteArray Data;
};

// The largest frame either side accepts; a bigger announced length means the stream is broken.
constexpr qint64 kMaxFrame = qint64(1) << 30;

QByteArray Encode(const TMessage& message);

TMessage Create(quint32 browser, QSize size);
TMessage Window(quint32 browser, quint64 windowId);
TMessage Visible(quint32 browser, bool visible);
TMessage Shown(quint32 browser, const QString& address);

// The data of the kinds that carry numbers; nullopt when the data does not have their shape.
std::optional<QSize> SizeOf(const TMessage& message);
std::optional<quint64> WindowIdOf(const TMessage& message);
std::optional<bool> VisibleOf(const TMessage& message);

// Cuts a byte stream into messages as it arrives, in pieces of any size.
class TReader
{
public:
    void Append(const QByteArray& bytes);
    // The next whole message, or nullopt when more bytes are needed or the stream is broken.
    std::optional<TMessage> Next();
    // Set for good once a frame is impossible (too short, too long or of an unknown kind).
    bool Broken() const { return FBroken; }

private:
    QByteArray FBuffer;
    qsizetype FStart = 0;
    bool FBroken = false;
};

} // namespace BrowserHostProtocol
