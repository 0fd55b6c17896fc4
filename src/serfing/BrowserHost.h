#pragma once

#include "serfing/SerfingBrowserApi.h"
#include "serfing/core/BrowserHostProtocol.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>

class QTimer;
class THostChannel;

// Someone the browser host speaks to: a browser of the program whose engine runs in the host.
class IBrowserHostClient
{
public:
    virtual ~IBrowserHostClient() = default;
    virtual void HostWindowReady(quint64 windowId, QSize size) = 0;
    // The document of `serial` is on view; false when this browser never sent such a document (the
    // host is then not to be trusted).
    virtual bool HostShowed(quint32 serial) = 0;
    // The host ended, or this browser's page died in it, while this browser was alive. The browser is
    // detached by then.
    virtual void HostLost() = 0;
    // A page's message covers the page (true) or no longer does.
    virtual void HostCovered(bool covered) = 0;
    // The host ended the document of `serial` (its renderer hung or grew too large); false when this
    // browser never sent such a document.
    virtual bool HostFailed(quint32 serial, TPageFailure failure) = 0;
};

// The browser engine's process. Started when the first browser attaches, told to end a little
// while after the last one detaches (a window opened again soon finds the engine started), so that
// the engine, its renderers and everything they took are gone once nobody surfs. Exists only where the desktop lets one
// program's window hold another's (X11).
class TBrowserHost : public QObject
{
    Q_OBJECT

public:
    static TBrowserHost& Instance();
    // Whether surfing browsers run in the host here: an X11 desktop, the host installed, and not
    // turned off with ORBISTO_BROWSER=module.
    static bool Wanted();
    static void SetFileForTests(const QString& path);
    // How long a host nobody uses is kept for the next surfing window (tests; 0: ended at once).
    static void SetWarmTimeForTests(int milliseconds);
    // The first of the candidates that exists; empty when none does.
    static QString ProgramFile();

    // A number for the new browser, starting the host when none runs; 0 when it cannot start.
    quint32 Attach(IBrowserHostClient* client);
    void Detach(quint32 browser);
    void Send(const BrowserHostProtocol::TMessage& message);
    void SendDocument(quint32 browser, quint32 serial, std::shared_ptr<const IDocumentSource> source);

    // The host's process id, 0 while none runs (tests and diagnostics).
    qint64 ProcessId() const;

    ~TBrowserHost() override;

private:
    explicit TBrowserHost(QObject* parent);
    // Where the host is looked for, in order: next to the program, then in its library folder.
    static QStringList Candidates();
    bool Start();
    void Retire();
    void RetireWhenUnused();
    void Dispatch(const BrowserHostProtocol::TMessage& message);
    // The host said what no host of ours says: it is ended and its browsers are lost.
    void Distrust(const char* why);
    void Lost();

    QPointer<THostChannel> FChannel;
    QTimer* FWarmTimer = nullptr; // a host nobody uses ends when it fires
    std::map<quint32, IBrowserHostClient*> FClients;
    quint32 FLastNumber = 0;
};
