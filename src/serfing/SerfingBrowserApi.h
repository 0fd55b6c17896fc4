#pragma once

// The surfing window's browser as the program sees it. The browser engine lives in a module of its
// own, loaded when the first surfing window opens, so the program itself never links the engine;
// this header is all the two sides share.

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtPlugin>

#include <functional>
#include <memory>

class QWidget;

// A document the browser reads on demand: its size and its bytes from any offset.
class IDocumentSource
{
public:
    virtual ~IDocumentSource() = default;
    virtual qint64 Size() const = 0;
    // Copies up to `max` bytes from `offset` on; returns how many were copied.
    virtual qint64 Read(qint64 offset, char* to, qint64 max) const = 0;
    // The host name (in its ASCII form) of the site the document comes from. The browser gives the
    // documents of one site one origin, as the site's own pages share theirs, and keeps different sites
    // apart; a document of no site has an origin of its own.
    virtual QByteArray Site() const { return {}; }
};

// What a browser tells its window. Both are called from the event loop, never from inside a call of
// the window's; the browser may be deleted (later) from inside either.
struct TBrowserEvents
{
    // The document handed over last is on view: loaded into the browser that the user sees. Never
    // told for an older document, nor for the empty one.
    std::function<void()> DocumentOnView;
    // The browser is gone (its process ended, its page's renderer died, or it cannot show pages at
    // all): nothing it showed is on view any more, and it reports nothing further.
    std::function<void()> Lost;
    // The document on view was ended by the browser (its renderer stopped answering or grew past its
    // bound): it is no longer on view, and the browser stays usable for the next document. `reason` is
    // the Russian text the window shows.
    std::function<void(const QString& reason)> PageFailed;
    // A dialog of the page covers it (true) or no longer does (false); nothing counts as seen meanwhile.
    std::function<void(bool covered)> DialogCovers;
    // The browser engine of this process can no longer start the renderers pages need (its helper
    // processes are gone): no browser will show a page again until the program is restarted. Told
    // instead of Lost (Lost when this is not set); `reason` is the Russian text the window shows.
    std::function<void(const QString& reason)> Broken;
};

// What a surfing window needs of its browser. The widget is a child of the window and dies with it.
class ISerfingBrowser
{
public:
    virtual ~ISerfingBrowser() = default;
    virtual QWidget* Widget() = 0;
    virtual void SetEvents(TBrowserEvents events) = 0;
    // Shows `source` as the document, never asking the site for it. DocumentOnView follows once it
    // is on view.
    virtual void ShowDocument(std::shared_ptr<const IDocumentSource> source) = 0;
    virtual void ShowEmptyDocument() = 0;
    // The pages' sound off (the member's setting) or on; applies to the page on view at once.
    virtual void SetMuted(bool muted) = 0;
    // The address the current document is served at (empty when none).
    virtual QUrl DocumentUrl() const = 0;
    // Told when a script's dialog opens (true) and closes (false): its modal loop may run while the
    // window's own handlers are on the stack.
    virtual void SetModalDialogHandler(std::function<void(bool)> handler) = 0;
    // Nobody is at the desk (autosurfing): the page's dialogs are answered at once (alert dismissed,
    // confirm and prompt cancelled, leaving the page allowed) instead of shown.
    virtual void SetUnattended(bool unattended) { (void)unattended; }
};

// The module's entry. The engine starts with the first browser; its profile, and with it every
// renderer process, is released once the last browser is gone.
class ISerfingBrowserFactory
{
public:
    virtual ~ISerfingBrowserFactory() = default;
    virtual ISerfingBrowser* CreateBrowser(QWidget* parent) = 0;
    // Browsers alive now (a released profile needs none).
    virtual int BrowserCount() const = 0;
    // Whether the engine's profile is held now.
    virtual bool ProfileAlive() const = 0;
    // The addresses of the program's own services that its page rewrite has pages ask (the counter's
    // picture). Pages reach them (the same scheme, host, port and path, with any query) even on the
    // member's computer or network, where the browser keeps public sites' pages from everything else,
    // the rest of those services included.
    virtual void SetProgramAddresses(const QStringList& addresses) = 0;
};

#define ORBISTO_BROWSER_FACTORY_IID "org.orbisto.agent.SerfingBrowserFactory/3"
Q_DECLARE_INTERFACE(ISerfingBrowserFactory, ORBISTO_BROWSER_FACTORY_IID)

// The engine lists its whole configuration on the error output as it starts; that is off unless asked
// for. Set before the engine starts, and as a rule of the program's, so QT_LOGGING_RULES still wins.
inline void QuietBrowserEngineStart()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}
