#pragma once

#include "serfing/SerfingBrowserApi.h"
#include "serfing/core/PageFailure.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QWebEngineLoadingInfo;
class TPageMessage;
class QWebEngineProfile;

// The private browser profile of the surfing windows: off the record, pages without a declared
// charset read as windows-1251, downloads refused, our fetched pages served by our own URL scheme,
// the engine speaking Russian. Created with the first surfing browser and released once the last
// one is gone, so the engine's renderer processes live only while somebody surfs.
QWebEngineProfile* SerfingProfile();
// Whether the profile is held now.
bool SerfingProfileAlive();

// The surfing window's browser. It shows the bytes the program fetched and rewrote as the source
// of its document, never asking the site for the document itself; script errors stay silent,
// pop-up windows are blocked and only http and https addresses navigate. A page's dialogs never hold
// the browser: they are answered when asked, and shown (to a member who is there) as a strip inside
// the view. A renderer that stops answering, or grows past its bound, is ended.
class TSerfingBrowser : public QWebEngineView, public ISerfingBrowser
{
    Q_OBJECT

public:
    explicit TSerfingBrowser(QWidget* parent = nullptr);
    ~TSerfingBrowser() override;

    QWidget* Widget() override { return this; }
    void SetEvents(TBrowserEvents events) override { FEvents = std::move(events); }
    void ShowDocument(std::shared_ptr<const IDocumentSource> source) override;
    void ShowDocument(const QByteArray& source, const QByteArray& site = {});
    void ShowEmptyDocument() override;
    void SetMuted(bool muted) override;
    QUrl DocumentUrl() const override { return FDocumentUrl; }
    void SetModalDialogHandler(std::function<void(bool)> handler) override { OnModalDialog = std::move(handler); }
    void SetUnattended(bool unattended) override;

    // The page's alert, confirm or prompt said `message`; it has had its answer already.
    void PageDialog(const QString& message);
    // Why the page reported failed last was ended.
    TPageFailure LastFailure() const { return FLastFailure; }

    // Browsers alive now.
    static int Count();
    // The most a renderer may hold, lowered by tests (0: the program's own bound).
    static void SetRendererBoundForTests(qint64 bytes);
    // Addresses of the program's own services its page rewrite has every page ask (the counter's
    // picture), which pages reach with any query even on the member's computer or network.
    static void SetProgramAddresses(const QStringList& addresses);

    std::function<void(bool)> OnModalDialog;

    // A line the page's scripts logged; the browser's own report of its document drawn among them.
    void ConsoleLine(const QString& line);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArmPaintReport();
    void HoldOffScreen();
    void ReleaseOffScreen();
    void ReportOnView();
    void ForgetDocument();
    void LoadingChanged(const QWebEngineLoadingInfo& info);
    void RendererEnded();
    void RendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status);
    void WatchRenderer();
    void EndRenderer(TPageFailure failure);
    void PageEnded();
    void CloseMessage();
    void TellCovered(bool covered);

    QUrl FDocumentUrl;
    TBrowserEvents FEvents;
    bool FDocumentLoadStarted = false;
    bool FReported = false;
    QString FPaintToken; // what the current document logs once drawn
    bool FLost = false;
    bool FHeldOffScreen = false; // a large document's page hidden while it is parsed
    bool FUnattended = false;    // nobody to show a page's dialog to
    bool FDialogNoted = false;   // the document's dialogs answered unseen have been logged
    bool FCovered = false;       // a page's message is over the page
    QPointer<TPageMessage> FMessage;
    QTimer* FWatch = nullptr;            // looks at the renderer while a document is shown
    QElapsedTimer FSinceAnswer;          // since the renderer last answered, or the document was handed over
    quint64 FProbeGeneration = 0;        // answers to probes of an older document do not count
    std::optional<TPageFailure> FEnding; // the renderer is being ended, and why
    QUrl FEndingDocument;                // what was shown when it was
    TPageFailure FLastFailure = TPageFailure::Hung;
};
