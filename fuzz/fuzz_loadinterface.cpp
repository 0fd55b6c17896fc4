// Replies of the service, every kind: the first byte picks the kind, the rest is the body.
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
    const auto kind = static_cast<ReplyKind>(data[0] % 9);
    ResetParserStateForTest();
    LoadInterface(QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)), kind);
    return 0;
}
