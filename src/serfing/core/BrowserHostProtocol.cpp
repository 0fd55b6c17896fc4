#include "BrowserHostProtocol.h"

#include <QtEndian>

namespace BrowserHostProtocol {

namespace {

constexpr qsizetype kLengthBytes = 4;
constexpr qsizetype kHeaderBytes = 1 + 4; // kind and browser

bool KnownKind(quint8 kind)
{
    switch (TKind(kind)) {
    case TKind::Create:
    case TKind::Embedded:
    case TKind::Document:
    case TKind::Empty:
    case TKind::Visible:
    case TKind::Close:
    case TKind::Window:
    case TKind::Shown:
        return true;
    }
    return false;
}

template <typename T> void AppendBigEndian(QByteArray& to, T value)
{
    char bytes[sizeof(T)];
    qToBigEndian(value, bytes);
    to.append(bytes, sizeof(T));
}

} // namespace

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

TMessage Create(quint32 browser, QSize size)
{
    TMessage message{TKind::Create, browser, {}};
    AppendBigEndian(message.Data, quint32(qMax(0, size.width())));
    AppendBigEndian(message.Data, quint32(qMax(0, size.height())));
    return message;
}

TMessage Window(quint32 browser, quint64 windowId)
{
    TMessage message{TKind::Window, browser, {}};
    AppendBigEndian(message.Data, windowId);
    return message;
}

TMessage Visible(quint32 browser, bool visible)
{
    return {TKind::Visible, browser, QByteArray(1, visible ? '\1' : '\0')};
}

TMessage Shown(quint32 browser, const QString& address)
{
    return {TKind::Shown, browser, address.toUtf8()};
}

std::optional<QSize> SizeOf(const TMessage& message)
{
    if (message.Data.size() != 8)
        return std::nullopt;
    const auto width = qFromBigEndian<quint32>(message.Data.constData());
    const auto height = qFromBigEndian<quint32>(message.Data.constData() + 4);
    // A window no screen could hold is not a size.
    constexpr quint32 kLargest = 1 << 16;
    if (width > kLargest || height > kLargest)
        return std::nullopt;
    return QSize(int(width), int(height));
}

std::optional<quint64> WindowIdOf(const TMessage& message)
{
    if (message.Data.size() != 8)
        return std::nullopt;
    return qFromBigEndian<quint64>(message.Data.constData());
}

std::optional<bool> VisibleOf(const TMessage& message)
{
    if (message.Data.size() != 1 || quint8(message.Data.at(0)) > 1)
        return std::nullopt;
    return message.Data.at(0) == '\1';
}

void TReader::Append(const QByteArray& bytes)
{
    if (FBroken)
        return;
    // What was read is dropped only now and then, so a long stream of small frames costs no copies.
    if (FStart > 0 && FStart >= FBuffer.size() / 2) {
        FBuffer.remove(0, FStart);
        FStart = 0;
    }
    FBuffer.append(bytes);
}

std::optional<TMessage> TReader::Next()
{
    if (FBroken || FBuffer.size() - FStart < kLengthBytes)
        return std::nullopt;
    const char* at = FBuffer.constData() + FStart;
    const qint64 length = qFromBigEndian<quint32>(at);
    if (length < kHeaderBytes || length > kMaxFrame) {
        FBroken = true;
        return std::nullopt;
    }
    if (FBuffer.size() - FStart >= kLengthBytes + 1 && !KnownKind(quint8(at[kLengthBytes]))) {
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
    if (FStart == FBuffer.size()) {
        FBuffer.clear();
        FStart = 0;
    }
    return message;
}

} // namespace BrowserHostProtocol
