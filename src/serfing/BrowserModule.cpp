#include "BrowserModule.h"

#include "LateAttribute.h"
#include "RemoteBrowser.h"
#include "common/Logging.h"
#include "platform/BuildConfig.h"
#include "platform/ModuleLoader.h"
#include "serfing/core/PageRewrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString gFileForTests;
std::function<ISerfingBrowser*(QWidget*)> gMakerForTests;
ISerfingBrowserFactory* gFactory = nullptr;

class TRewrittenPageSource : public IDocumentSource
{
public:
    TRewrittenPageSource(const TRewrittenPage& page, QByteArray site) : FPage(page), FSite(std::move(site)) {}
    qint64 Size() const override { return FPage.Size(); }
    qint64 Read(qint64 offset, char* to, qint64 max) const override { return FPage.Read(offset, to, max); }
    QByteArray Site() const override { return FSite; }

private:
    const TRewrittenPage FPage;
    const QByteArray FSite;
};

// Stands in for the browser when its module is missing or broken: the window still opens and says
// why no page shows.
class TNoBrowser : public QLabel, public ISerfingBrowser
{
public:
    explicit TNoBrowser(QWidget* parent) : QLabel(parent)
    {
        setAlignment(Qt::AlignCenter);
        setWordWrap(true);
        setText(u"Браузер не установлен: переустановите программу."_s);
    }
    QWidget* Widget() override { return this; }
    void SetEvents(TBrowserEvents events) override { FEvents = std::move(events); }
    // It shows nothing: to the window, a browser lost as soon as it is asked for a page.
    void ShowDocument(std::shared_ptr<const IDocumentSource>) override
    {
        QTimer::singleShot(0, this, [this] {
            if (FEvents.Lost)
                FEvents.Lost();
        });
    }
    void ShowEmptyDocument() override {}
    void SetMuted(bool) override {}
    QUrl DocumentUrl() const override { return {}; }
    void SetModalDialogHandler(std::function<void(bool)>) override {}

private:
    TBrowserEvents FEvents;
};

ISerfingBrowserFactory* Load()
{
    if (gFactory)
        return gFactory;
    // The engine shares OpenGL contexts with the widgets and expects this flag as it is loaded. The
    // flag alone does not share: the module makes the shared context itself, when the engine starts.
    WithLateAttribute([] { QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); });
    QuietBrowserEngineStart();
    // The module stays loaded, as the engine inside must.
    gFactory = ModuleLoader::LoadFactory<ISerfingBrowserFactory>(BrowserModule::Candidates(), lcSurfing(),
                                                                 QStringLiteral("browser module"));
    return gFactory;
}

// The module's browser, made once its window has been drawn on the screen. Loading the engine and
// starting it hold the event loop for about a second: made with the window, they would keep the window
// off the screen and the window's site request from leaving for that long. Until then it is an empty
// white page, and what the window asks of the browser is kept and handed on.
class TLateBrowser : public QWidget, public ISerfingBrowser
{
    static constexpr int kUndrawnWaitMs = 1000;

public:
    explicit TLateBrowser(QWidget* parent) : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette page = palette();
        page.setColor(QPalette::Window, Qt::white);
        setPalette(page);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    QWidget* Widget() override { return this; }
    void SetEvents(TBrowserEvents events) override
    {
        FEvents = std::move(events);
        if (FBrowser)
            FBrowser->SetEvents(FEvents);
    }
    void ShowDocument(std::shared_ptr<const IDocumentSource> source) override
    {
        if (FBrowser) {
            FBrowser->ShowDocument(std::move(source));
            return;
        }
        FDocument = std::move(source);
        FEmptyAsked = !FDocument;
        MakeSoon();
    }
    void ShowEmptyDocument() override
    {
        if (FBrowser) {
            FBrowser->ShowEmptyDocument();
            return;
        }
        FDocument.reset();
        FEmptyAsked = true;
    }
    void SetMuted(bool muted) override
    {
        FMuted = muted;
        if (FBrowser)
            FBrowser->SetMuted(muted);
    }
    QUrl DocumentUrl() const override { return FBrowser ? FBrowser->DocumentUrl() : QUrl(); }
    void SetUnattended(bool unattended) override
    {
        FUnattended = unattended;
        if (FBrowser)
            FBrowser->SetUnattended(unattended);
    }
    void SetModalDialogHandler(std::function<void(bool)> handler) override
    {
        FDialogs = std::move(handler);
        if (FBrowser)
            FBrowser->SetModalDialogHandler(FDialogs);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        // Drawn once: the window is on the screen and its request has left.
        MakeSoon();
    }
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // A window laid out with no room for the page yet never draws this: its browser comes anyway.
        QTimer::singleShot(kUndrawnWaitMs, this, [this] { MakeSoon(); });
    }

private:
    void MakeSoon()
    {
        if (FBrowser || FQueued || !isVisible())
            return;
        FQueued = true;
        QTimer::singleShot(0, this, [this] { Make(); });
    }

    void Make()
    {
        ISerfingBrowserFactory* factory = Load();
        if (!factory) {
            // The stand-in's words are drawn in the window's own colours, not on a page's white.
            setAutoFillBackground(false);
            setPalette(QPalette());
        }
        if (factory)
            factory->SetProgramAddresses(BrowserModule::ProgramAddresses());
        FBrowser = factory ? factory->CreateBrowser(this) : new TNoBrowser(this);
        QWidget* view = FBrowser->Widget();
        view->setObjectName(objectName() + u"View"_s);
        view->setAccessibleName(accessibleName());
        view->setFocusPolicy(focusPolicy());
        setFocusProxy(view);
        layout()->addWidget(view);
        FBrowser->SetEvents(FEvents);
        FBrowser->SetModalDialogHandler(FDialogs);
        if (FMuted)
            FBrowser->SetMuted(true);
        FBrowser->SetUnattended(FUnattended);
        if (FDocument)
            FBrowser->ShowDocument(std::move(FDocument));
        else if (FEmptyAsked)
            FBrowser->ShowEmptyDocument();
        view->show();
    }

    ISerfingBrowser* FBrowser = nullptr; // a child widget
    TBrowserEvents FEvents;
    std::function<void(bool)> FDialogs;
    std::shared_ptr<const IDocumentSource> FDocument;
    bool FEmptyAsked = false;
    bool FMuted = false;
    bool FUnattended = false;
    bool FQueued = false;
};

} // namespace

namespace BrowserModule {

ISerfingBrowser* CreateBrowser(QWidget* parent)
{
    if (gMakerForTests)
        return gMakerForTests(parent);
    // In a process of its own the engine ends, and gives back all it took, with the last surfing
    // window; the module stays for the desktops where the host cannot put its window into ours.
    if (TBrowserHost::Wanted())
        if (TRemoteBrowser* browser = TRemoteBrowser::Create(parent))
            return browser;
    return new TLateBrowser(parent);
}

ISerfingBrowserFactory* Loaded()
{
    return gFactory;
}

QStringList ProgramAddresses()
{
    return {CounterImageAddress(BuildConfig::CounterImageUrl())};
}

QStringList Candidates()
{
    if (!gFileForTests.isEmpty())
        return {gFileForTests};
    return PlacesOf(QStringLiteral(ORBISTO_BROWSER_MODULE_NAME));
}

QStringList PlacesOf(const QString& fileName)
{
    return ModuleLoader::PlacesOf(fileName, QStringLiteral(ORBISTO_BROWSER_MODULE_DIR));
}

void SetFileForTests(const QString& path)
{
    gFileForTests = path;
}

void SetBrowserMakerForTests(std::function<ISerfingBrowser*(QWidget*)> maker)
{
    gMakerForTests = std::move(maker);
}

} // namespace BrowserModule

std::shared_ptr<const IDocumentSource> DocumentSource(const TRewrittenPage& page, const QByteArray& site)
{
    return std::make_shared<TRewrittenPageSource>(page, site);
}
