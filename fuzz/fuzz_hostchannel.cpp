// What the browser host sends the program, and what the program sends it, as a byte stream read in
// pieces of any size: cut anywhere, the reader finds the same messages, keeps the frame caps, and
// stops for good at the first impossible frame.
#include "FuzzSupport.h"

#include "serfing/core/BrowserHostProtocol.h"

#include <cstdlib>
#include <vector>

using namespace BrowserHostProtocol;

namespace {

struct TOutcome
{
    std::vector<TMessage> Messages;
    bool Broken = false;
};

// Reads `stream` in the pieces given by `cuts` (sizes, used in turn), every reader of the program
// and of the host reading as they do: append, then take all whole messages.
TOutcome ReadInPieces(TDirection direction, const QByteArray& stream, const QByteArray& cuts)
{
    TReader reader(direction);
    TOutcome outcome;
    qsizetype at = 0;
    qsizetype cut = 0;
    while (at < stream.size()) {
        qsizetype piece = cuts.isEmpty() ? stream.size() : qsizetype(quint8(cuts.at(cut++ % cuts.size()))) + 1;
        piece = std::min(piece, stream.size() - at);
        reader.Append(stream.constData() + at, piece);
        at += piece;
        while (const auto message = reader.Next())
            outcome.Messages.push_back(*message);
    }
    outcome.Broken = reader.Broken();
    return outcome;
}

void Check(TDirection direction, const QByteArray& stream, const QByteArray& cuts)
{
    const TOutcome whole = ReadInPieces(direction, stream, {});
    const TOutcome pieces = ReadInPieces(direction, stream, cuts);
    if (whole.Broken != pieces.Broken || whole.Messages.size() != pieces.Messages.size())
        std::abort();
    QByteArray again;
    for (size_t i = 0; i < whole.Messages.size(); ++i) {
        const TMessage& message = whole.Messages[i];
        const TMessage& other = pieces.Messages[i];
        if (message.Kind != other.Kind || message.Browser != other.Browser || message.Data != other.Data)
            std::abort();
        const QByteArray frame = Encode(message);
        if (frame.size() - 4 > MaxFrame(direction))
            std::abort();
        again += frame;
        // The values read from any data never crash and keep their bounds.
        if (const auto size = SizeOf(message); size && (size->width() > 65536 || size->height() > 65536))
            std::abort();
        WindowIdOf(message);
        WindowSizeOf(message);
        VisibleOf(message);
        if (SerialOf(message) && message.Kind == TKind::Document &&
            DocumentBytesOf(message).size() + SiteOf(message).value_or(QByteArray()).size() != message.Data.size() - 5)
            std::abort();
    }
    // What was read is exactly the start of the stream, frame by frame.
    if (!stream.startsWith(again))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // First byte: who reads and how many bytes of cut sizes follow; then the cuts; then the stream.
    const TDirection direction = (data[0] & 1) ? TDirection::FromHost : TDirection::ToHost;
    const std::size_t cutCount = std::min<std::size_t>(data[0] >> 1, size - 1);
    const QByteArray cuts = FuzzSupport::Bytes(data + 1, cutCount);
    const QByteArray stream = FuzzSupport::Bytes(data + 1 + cutCount, size - 1 - cutCount);
    Check(direction, stream, cuts);
    return 0;
}
