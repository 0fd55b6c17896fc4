#pragma once

#include "serfing/core/PageRewrite.h"

#include <QByteArray>
#include <QUrl>
#include <QWebEngineView>

#include <functional>

class QWebEngineProfile;

// The private browser profile of the surfing windows: off the record, pages without a declared
// charset read as windows-1251, downloads refused, our fetched pages served by our own URL scheme.
// Created with the first surfing window, so the browser engine starts only when surfing does.
QWebEngineProfile* SerfingProfile();

// The surfing window's browser. It shows the bytes the program fetched and rewrote as the source
// of its document, never asking the site for the document itself; script errors stay silent,
// pop-up windows are blocked and only http and https addresses navigate.
class TSerfingBrowser : public QWebEngineView
{
    Q_OBJECT

public:
    explicit TSerfingBrowser(QWidget* parent = nullptr);
    ~TSerfingBrowser() override;

    void ShowDocument(const TRewrittenPage& source);
    void ShowDocument(const QByteArray& source);
    void ShowEmptyDocument();
    // The address our current document is served at (empty when none).
    const QUrl& DocumentUrl() const { return FDocumentUrl; }

    // Told when a script's dialog opens (true) and closes (false): its modal loop may run while
    // the window's own handlers are on the stack.
    std::function<void(bool)> OnModalDialog;

private:
    void ForgetDocument();
    QUrl FDocumentUrl;
};
