// Replies of the service, every kind. The first byte picks the kind (low four bits) and the size of
// the pieces the body is fed to the XML reader in (next two bits); the rest is the body.
#include "FuzzSupport.h"

#include "common/ErrorBox.h"
#include "protocol/uDispatch.h"
#include "protocol/uLoadInterfaces.h"

#include <QObject>

namespace {

// Stands in for the windows so that the messages a reply sends are delivered, not dropped.
class TMessageSink : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() >= QEvent::User)
            ++Received;
        return QObject::event(e);
    }
    std::uint64_t Received = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::Application(argc, argv);
    SetErrorBoxHandler([](const QString&) {});
    static auto* sink = new TMessageSink;
    static auto* registration = new TFormRegistration(sink);
    (void)registration;
    SetMainForm(sink);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // Kinds 0..7 and one the reader does not know.
    const auto kind = static_cast<ReplyKind>((data[0] & 0x0F) % 9);
    static constexpr qsizetype kChunkSizes[] = {0, 1, 7, 64}; // 0: the reader's own
    SetReadChunkSizeForTest(kChunkSizes[(data[0] >> 4) & 3]);
    ResetParserStateForTest();
    LoadInterface(QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)), kind);
    return 0;
}
