#pragma once

#include "serfing/SerfingBrowserApi.h"

#include <QByteArray>
#include <QUrl>
#include <QWebEngineView>

#include <functional>
#include <memory>

class QWebEngineLoadingInfo;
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
// pop-up windows are blocked and only http and https addresses navigate.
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

    // Browsers alive now.
    static int Count();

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

    QUrl FDocumentUrl;
    TBrowserEvents FEvents;
    bool FDocumentLoadStarted = false;
    bool FReported = false;
    QString FPaintToken; // what the current document logs once drawn
    bool FLost = false;
    bool FHeldOffScreen = false; // a large document's page hidden while it is parsed
};
