#pragma once

#include "serfing/BrowserHost.h"
#include "serfing/SerfingBrowserApi.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

class QLabel;

// A surfing browser whose engine runs in the browser host: the host's window is taken into this
// widget and follows its size, while the documents go to the host as the program rewrote them.
class TRemoteBrowser : public QWidget, public ISerfingBrowser, private IBrowserHostClient
{
public:
    // A browser in the host, or nullptr when the host cannot start.
    static TRemoteBrowser* Create(QWidget* parent);
    ~TRemoteBrowser() override;

    QWidget* Widget() override { return this; }
    void SetEvents(TBrowserEvents events) override { FEvents = std::move(events); }
    void ShowDocument(std::shared_ptr<const IDocumentSource> source) override;
    void ShowEmptyDocument() override;
    void SetMuted(bool muted) override;
    QUrl DocumentUrl() const override { return FDocumentUrl; }
    // A page's dialogs run no loop anywhere: the host answers them when asked.
    void SetModalDialogHandler(std::function<void(bool)>) override {}
    void SetUnattended(bool unattended) override;

    // The host's window once taken in, and the size it came with (tests).
    QWindow* HostWindow() const { return FWindow; }
    QSize HostWindowFirstSize() const { return FFirstSize; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    explicit TRemoteBrowser(QWidget* parent);
    void HostWindowReady(quint64 windowId, QSize size) override;
    bool HostShowed(quint32 serial) override;
    void HostLost() override;
    void HostCovered(bool covered) override;
    bool HostFailed(quint32 serial, TPageFailure failure) override;
    void TellHostWhenEmbedded();
    void WatchPressesOutsideThePage();
    void CreateInHost();
    void ReleaseHostWindow();

    quint32 FNumber = 0;
    QPointer<QWindow> FWindow;
    QPointer<QWidget> FContainer;
    QLabel* FNotice = nullptr;
    QPointer<QWindow> FTopLevel; // the window this page sits in, whose presses take the keyboard back
    bool FEmbeddedSent = false;
    QUrl FDocumentUrl;
    quint32 FSerial = 0;    // of the document (or empty page) sent last
    bool FReported = false; // its being on view told to the window
    bool FCreated = false;  // the host has been asked for this browser's view
    bool FMuted = false;
    bool FUnattended = false;
    std::shared_ptr<const IDocumentSource> FWaitingDocument; // asked for before the view was
    QSize FFirstSize;
    TBrowserEvents FEvents;
};
