/*
 * Gives THostChannel a body where the host process is not run: Start always fails with a reason,
 * ProcessId reports 0 and every other call does nothing, so callers see a host that never starts.
 */
#include "HostChannel.h"

#include <QProcess>

// Only X11 desktops run the browser in a host process; elsewhere it is never started.

THostChannel::THostChannel(QObject* parent) : QObject(parent)
{}

THostChannel::~THostChannel() = default;

bool THostChannel::Start(const QString&, const QStringList&, QString* error)
{
    if (error)
        *error = QStringLiteral("the browser host runs on X11 desktops only");
    return false;
}

void THostChannel::Send(const BrowserHostProtocol::TMessage&)
{}
void THostChannel::SendDocument(quint32, quint32, std::shared_ptr<const IDocumentSource>)
{}
void THostChannel::CloseOutput()
{}
void THostChannel::Kill()
{}
qint64 THostChannel::ProcessId() const
{
    return 0;
}
void THostChannel::ReadInput()
{}
void THostChannel::WriteOutput()
{}
// Reports the front item as fully written, so nothing ever waits on a pipe.
bool THostChannel::WriteFront()
{
    return true;
}
void THostChannel::CloseDescriptors()
{}
