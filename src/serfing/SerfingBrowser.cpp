#include "SerfingBrowser.h"

#include "AddressReach.h"
#include "LateAttribute.h"
#include "PageMessage.h"
#include "SerfingContextMenu.h"
#include "platform/ProcessWatch.h"
#include "platform/ReturnFreeMemory.h"

#include <QCoreApplication>
#include <QHash>
#include <QIODevice>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QResizeEvent>
#include <QSGRendererInterface>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <algorithm>
#include <utility>

// Creates the OpenGL context the engine shares with the widgets and marks the application as
// sharing. The engine calls it itself when it is linked into the program; loaded later, as here, it
// is ours to call before the first profile. Exported by the engine's library, declared in a header
// Qt does not install.
namespace QtWebEngineCore {
Q_DECL_IMPORT void initialize();
}

using namespace Qt::StringLiterals;

namespace {

const QByteArray kDocumentScheme = "orbisto-page";

// A scheme must be registered before the engine starts. The module's statics are built as it is
// loaded, with the first surfing window and before any profile exists.
const bool kSchemeRegistered = [] {
    QWebEngineUrlScheme scheme(kDocumentScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::Flags());
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
}();

// What the engine speaks, and what a shown page's own loads ask for, as the page fetch itself does.
constexpr char kEngineLanguage[] = "ru-RU";

const QString kPaintReportScript = u"orbisto-drawn"_s;
// Logged after the report's token once the document is parsed, before anything is drawn.
constexpr QLatin1StringView kParsedSuffix(":parsed");

// Runs in a world of its own, out of the page's reach, once the document's content is parsed: it says
// so, and the second animation frame after that has been drawn with it. Hidden pages get no frames, so
// a page nobody can see is never reported.
QString PaintReportSource(const QString& token)
{
    return u"console.log('%1%2'); requestAnimationFrame(function () { requestAnimationFrame(function () { "
           u"console.log('%1'); }); });"_s.arg(token, kParsedSuffix);
}

// Past this size a page is a large one: it gets a renderer of its own and is parsed off screen.
constexpr qint64 kLargeDocumentBytes = 1024 * 1024;

bool IsLarge(const IDocumentSource& source)
{
    return source.Size() > kLargeDocumentBytes;
}

// The network error code of a load that another navigation cut short.
constexpr int kAbortedError = -3;

// How long the engine takes to wind a released profile down.
constexpr int kSettleMs = 5000;

// How often the renderer of a shown document is asked whether it still answers, and its size read.
constexpr int kWatchMs = 1000;
// A renderer that has not answered for this long is hung: a page looping in its script, before or
// after it was drawn. Laying out the largest page we show holds it for a few seconds at most.
constexpr qint64 kHungMs = 10000;
// A renderer asked once a second and silent this long as the next document comes is ended first.
constexpr qint64 kSilentBeforeNextMs = 3000;
// The most a page's renderer may hold. Measured here: an ordinary advertised page's renderer holds
// about 90 MiB, a heavy one of sixty large pictures about 310 MiB, and the largest page we show (a
// price list of 40 000 rows, near 4 MB) up to 885 MiB while parsed and drawn. The bound leaves that one
// room to spare on another screen or engine version; a page past it is filling memory on purpose or by
// a fault, and the member's desktop would swap for it.
constexpr qint64 kMaxRendererBytes = qint64(1536) << 20;
qint64 gMaxRendererBytes = kMaxRendererBytes;
QStringList gProgramPlaces; // as PlaceOf gives them

// Renderers that could not even be started, in a row with no page on view between, and how many of them
// mean the engine can start none any more: its helper processes are gone. A page that crashes its
// renderer had one started, and is no such sign.
int gUnlaunched = 0;
constexpr int kUnlaunchedToBroken = 2;
const QString kBrokenText = QStringLiteral("Браузер больше не может показывать страницы. Перезапустите программу.");

Q_LOGGING_CATEGORY(lcPageDialogs, "orbisto.surfing.dialogs")
Q_LOGGING_CATEGORY(lcRenderer, "orbisto.surfing.renderer")

// A document read as a file, straight from its source.
class TPageDevice : public QIODevice
{
public:
    TPageDevice(std::shared_ptr<const IDocumentSource> page, QObject* parent)
        : QIODevice(parent), FPage(std::move(page))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return FPage->Size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override { return FPage->Read(pos(), data, maxSize); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const std::shared_ptr<const IDocumentSource> FPage;
};

// Bytes held whole.
class TBytesSource : public IDocumentSource
{
public:
    TBytesSource(QByteArray bytes, QByteArray site) : FBytes(std::move(bytes)), FSite(std::move(site)) {}
    qint64 Size() const override { return FBytes.size(); }
    qint64 Read(qint64 offset, char* to, qint64 max) const override
    {
        if (offset < 0 || offset >= FBytes.size() || max <= 0)
            return 0;
        const qint64 count = std::min(max, FBytes.size() - offset);
        std::copy_n(FBytes.constData() + offset, count, to);
        return count;
    }
    QByteArray Site() const override { return FSite; }

private:
    const QByteArray FBytes;
    const QByteArray FSite;
};

// Serves the documents of the open surfing windows by their address. The bytes are handed over
// as they are, so pages of any size display (a data address is limited to about 2 MB).
class TDocumentSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const auto it = FDocuments.constFind(KeyOf(job->requestUrl()));
        if (it == FDocuments.constEnd() || job->requestMethod() != "GET" || !AskedByItsOwn(*job)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // No charset: the page's own declaration applies, or the profile's default.
        job->reply("text/html", new TPageDevice(*it, job));
    }

    // "orbisto-page://<site>/<serial>": the documents of a site share its origin, so the engine keeps
    // one renderer for them rather than starting one for every page (an opaque origin each would).
    // A very large page is the exception: the renderer's heap stays as large after it is gone, so it
    // gets an origin, and with it a renderer, of its own, which ends with the next page.
    QUrl Add(std::shared_ptr<const IDocumentSource> source)
    {
        // A part nobody can guess: the site's other documents (another window's page of the same site)
        // cannot be named by its pages.
        const QString name =
            u"/%1-%2"_s.arg(++FSerial).arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        QUrl url;
        url.setScheme(QString::fromLatin1(kDocumentScheme));
        url.setHost(OriginHost(IsLarge(*source) ? QByteArray() : source->Site()), QUrl::StrictMode);
        url.setPath(name);
        FSites.insert(url.host(QUrl::FullyEncoded), QString::fromLatin1(source->Site()));
        FDocuments.insert(KeyOf(url), std::move(source));
        return url;
    }

    void Remove(const QUrl& url)
    {
        FDocuments.remove(KeyOf(url));
        const QString host = url.host(QUrl::FullyEncoded);
        if (std::none_of(FDocuments.keyBegin(), FDocuments.keyEnd(),
                         [&](const QString& key) { return key.startsWith(host + u'/'); }))
            FSites.remove(host);
    }

    // The site whose documents are served under `host` (a large page's origin names none itself).
    QString SiteOf(const QString& host) const { return FSites.value(host); }

private:
    // A document goes to its own window's navigation, which no page started, or to its own origin; a
    // page of another site naming it (as a script, a picture, a frame) learns nothing, not even that
    // it exists.
    static bool AskedByItsOwn(const QWebEngineUrlRequestJob& job)
    {
        const QUrl initiator = job.initiator();
        return initiator.isEmpty() || (initiator.scheme() == QLatin1String(kDocumentScheme) &&
                                       initiator.host(QUrl::FullyEncoded) == job.requestUrl().host(QUrl::FullyEncoded));
    }

    // By origin and path: a page may ask its own origin for any path, and must not get another site's
    // document that way.
    static QString KeyOf(const QUrl& url) { return url.host(QUrl::FullyEncoded) + url.path(); }

    // The site's host name when it is one; otherwise a name no site can have, and no other document.
    QString OriginHost(const QByteArray& site) const
    {
        QUrl probe;
        probe.setScheme(u"http"_s);
        probe.setHost(QString::fromLatin1(site), QUrl::StrictMode);
        if (!site.isEmpty() && probe.isValid() && !probe.host().isEmpty())
            return probe.host(QUrl::FullyEncoded);
        return u"%1.document.invalid"_s.arg(FSerial);
    }

    QHash<QString, std::shared_ptr<const IDocumentSource>> FDocuments;
    QHash<QString, QString> FSites; // by the host of the documents' origin
    quint64 FSerial = 0;
};

QPointer<TDocumentSchemeHandler> gDocuments;

// A page of a public site reaches neither the member's computer nor the member's network (a printer's
// or a router's pages, a local service with no protection of its own), by any of its requests: its
// pictures, scripts, frames, forms and navigations. A site on such an address reaches its own, and
// every page reaches what the program itself put into it of its own services (the counter's picture),
// and nothing else of them.
class TAddressGuard : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl initiator = info.initiator();
        if (initiator.isEmpty())
            return; // the program's own navigation
        if (!MayReach(SiteOf(initiator), info.requestUrl(), gProgramPlaces))
            info.block(true);
    }

private:
    // Our documents are served under their site's name; anything else is its own site.
    static QString SiteOf(const QUrl& initiator)
    {
        if (initiator.scheme() != QLatin1String(kDocumentScheme))
            return initiator.host();
        return gDocuments ? gDocuments->SiteOf(initiator.host(QUrl::FullyEncoded)) : QString();
    }
};

QPointer<QWebEngineProfile> gProfile;
int gBrowserCount = 0;

// Whether OpenGL is drawn by the processor here: no graphics card, or no driver for it.
bool SoftwareOpenGL()
{
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface))
        return true; // no OpenGL at all: whatever draws, draws in software
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QByteArray renderer = name ? QByteArray(name) : QByteArray();
    context.doneCurrent();
    for (const char* rasterizer : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
        if (renderer.contains(rasterizer))
            return true;
    return false;
}

// Without a graphics card, a window holding the engine's view through OpenGL is composed whole on the
// processor for every change in it, a countdown tick included, and the view's own frames as well. Drawn
// in software from the start, only the part that changed is drawn and sent to the screen. A choice of
// the user's (Qt's own settings for it) stands.
void ChooseViewDrawing()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    if (SoftwareOpenGL())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

// The engine's start-up, once: its texts and its Accept-Language in Russian, how its view is drawn, and
// the OpenGL context it shares with the widgets, made here rather than at the program's start so that a
// program that never surfs never maps a GL driver.
void PrepareEngine()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    // The engine keeps a page's accessibility off on Linux unless asked. Asked, it turns it on only once
    // an assistive technology is active (Qt's accessibility is), so a screen reader can read the page
    // and nobody else pays for it.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--lang=")) {
        flags += (flags.isEmpty() ? "" : " ") + QByteArray("--lang=") + kEngineLanguage;
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    ChooseViewDrawing();
    if (!QOpenGLContext::globalShareContext())
        WithLateAttribute([] { QtWebEngineCore::initialize(); });
}

// Once the last browser is gone, its page deleted with it, the profile goes too: the engine then
// ends the renderer processes. Checked on the next pass of the event loop, so a window that closes
// as another opens keeps the profile.
void ReleaseProfileWhenUnused()
{
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        if (gBrowserCount != 0 || !gProfile)
            return;
        delete gProfile.data();
        // The engine's threads finish their part of the profile's end soon after; what they freed
        // goes back to the system then.
        QTimer::singleShot(kSettleMs, QCoreApplication::instance(), [] {
            if (!gProfile)
                ReturnFreeMemory();
        });
    });
}

class TSerfingPage : public QWebEnginePage
{
public:
    TSerfingPage(QWebEngineProfile* profile, TSerfingBrowser* browser)
        : QWebEnginePage(profile, browser), FBrowser(browser)
    {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        const QString scheme = url.scheme();
        if (scheme == "http"_L1 || scheme == "https"_L1)
            return true;
        if (scheme == "about"_L1)
            return true;
        // Our own scheme only for the document this window is showing, and only in the main frame.
        return isMainFrame && scheme == QLatin1String(kDocumentScheme) && url == FBrowser->DocumentUrl();
    }

    // Pop-up windows opened by scripts or links are blocked.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

    // Script errors and console output of surfed sites stay silent; the one line that counts is the
    // browser's own report that its document has been drawn.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override
    {
        if (FBrowser)
            FBrowser->ConsoleLine(message);
    }

    // A page's dialogs get their answer at once, never in a loop of their own: the engine's own dialog
    // would run one, and while it ran no other browser of this process showed a document. What the
    // page said is shown inside the view, or only logged when nobody is there.
    void javaScriptAlert(const QUrl&, const QString& msg) override { Tell(msg); }
    bool javaScriptConfirm(const QUrl&, const QString& msg) override
    {
        // The question before leaving a page (its onbeforeunload) comes this way too: leaving is
        // always allowed, and nobody is asked.
        if (msg == LeaveQuestion())
            return true;
        Tell(msg);
        return false;
    }
    bool javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString*) override
    {
        Tell(msg);
        return false;
    }
    // A page's file field never opens a window to choose a file.
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }

private:
    // The words the engine puts to the page's question before leaving it, in the language it is in now.
    static QString LeaveQuestion()
    {
        return QCoreApplication::translate(
            "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
    }
    void Tell(const QString& message)
    {
        if (FBrowser)
            FBrowser->PageDialog(message);
    }

    TSerfingBrowser* FBrowser;
};

} // namespace

QWebEngineProfile* SerfingProfile()
{
    QPointer<QWebEngineProfile>& profile = gProfile;
    if (!profile) {
        Q_UNUSED(kSchemeRegistered);
        PrepareEngine();
        // No storage name: off the record, nothing of a surfed site is kept on disk.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpAcceptLanguage(QString::fromLatin1(kEngineLanguage));
        QWebEngineSettings* settings = profile->settings();
        settings->setDefaultTextEncoding(u"windows-1251"_s);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        gDocuments = new TDocumentSchemeHandler(profile);
        profile->installUrlSchemeHandler(kDocumentScheme, gDocuments);
        profile->setUrlRequestInterceptor(new TAddressGuard(profile));
        // A surfed site never saves or runs a file.
        QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                         [](QWebEngineDownloadRequest* download) { download->cancel(); });
    }
    return profile;
}

bool SerfingProfileAlive()
{
    return !gProfile.isNull();
}

void TSerfingBrowser::SetRendererBoundForTests(qint64 bytes)
{
    gMaxRendererBytes = bytes > 0 ? bytes : kMaxRendererBytes;
}

void TSerfingBrowser::SetProgramAddresses(const QStringList& addresses)
{
    gProgramPlaces.clear();
    for (const QString& address : addresses) {
        const QString place = PlaceOf(QUrl(address));
        if (!place.isEmpty() && !gProgramPlaces.contains(place))
            gProgramPlaces.append(place);
    }
}

int TSerfingBrowser::Count()
{
    return gBrowserCount;
}

TSerfingBrowser::TSerfingBrowser(QWidget* parent) : QWebEngineView(parent)
{
    ++gBrowserCount;
    setPage(new TSerfingPage(SerfingProfile(), this));
    InstallSerfingContextMenu(*this);
    // Nobody goes back in a surfing window: without this, every site of a long session stays in the
    // history, and the engine keeps recent pages alive for a quick return.
    connect(page(), &QWebEnginePage::loadFinished, this, [this] { page()->history()->clear(); });
    connect(page(), &QWebEnginePage::loadingChanged, this, &TSerfingBrowser::LoadingChanged);
    connect(page(), &QWebEnginePage::renderProcessTerminated, this, &TSerfingBrowser::RendererTerminated);
    // What the page said belongs to the document that said it.
    connect(page(), &QWebEnginePage::loadStarted, this, &TSerfingBrowser::CloseMessage);
    FWatch = new QTimer(this);
    FWatch->setInterval(kWatchMs);
    connect(FWatch, &QTimer::timeout, this, &TSerfingBrowser::WatchRenderer);
}

TSerfingBrowser::~TSerfingBrowser()
{
    ForgetDocument();
    --gBrowserCount;
    ReleaseProfileWhenUnused();
}

void TSerfingBrowser::ShowDocument(const QByteArray& source, const QByteArray& site)
{
    ShowDocument(std::make_shared<TBytesSource>(source, site));
}

void TSerfingBrowser::ShowDocument(std::shared_ptr<const IDocumentSource> source)
{
    if (!source) {
        ShowEmptyDocument();
        return;
    }
    // The renderer of the document shown until now has stopped answering: the next document, of the same
    // site, would go to it and never show. It is ended now, and the next one goes to a new renderer.
    if (FWatch->isActive() && !FEnding && FSinceAnswer.elapsed() > kSilentBeforeNextMs)
        EndRenderer(TPageFailure::Hung);
    ForgetDocument();
    SerfingProfile();
    const bool large = IsLarge(*source);
    FDocumentUrl = gDocuments->Add(std::move(source));
    FDialogNoted = false;
    ++FProbeGeneration;
    FSinceAnswer.start();
    FWatch->start();
    ArmPaintReport();
    if (large)
        HoldOffScreen();
    else
        ReleaseOffScreen();
    // A renderer being ended takes a navigation sent now down with it; the document goes once it is gone.
    if (!FEnding)
        page()->load(FDocumentUrl);
}

// The engine hands a document of ours to the renderer in small pieces, and a page on view is laid out
// and drawn again after each one: a page of megabytes (a price list of 40 000 rows) took twice the
// processor time, and twice as long to be whole on view, as when it was parsed first and drawn once.
// Hidden, the page gets no frames, so nothing is reported on view before it is shown.
void TSerfingBrowser::HoldOffScreen()
{
    FHeldOffScreen = true;
    page()->setVisible(false);
}

// Back to what the view itself would have told the page.
void TSerfingBrowser::ReleaseOffScreen()
{
    if (!FHeldOffScreen)
        return;
    FHeldOffScreen = false;
    page()->setVisible(isVisible());
}

// A fresh token per document: the page cannot know it, so nothing it logs passes for the report, and a
// report of an older document names an older token.
void TSerfingBrowser::ArmPaintReport()
{
    const quint64 random[2] = {QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()};
    FPaintToken =
        u"orbisto-drawn:"_s + QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(random), 16).toHex());
    QWebEngineScriptCollection& scripts = page()->scripts();
    for (const QWebEngineScript& old : scripts.find(kPaintReportScript))
        scripts.remove(old);
    QWebEngineScript script;
    script.setName(kPaintReportScript);
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(PaintReportSource(FPaintToken));
    scripts.insert(script);
}

// Every new size lays the page out and draws it again; shown in the log on demand
// (orbisto.surfing.view.debug=true), so a view that keeps being resized while its page appears is seen.
Q_LOGGING_CATEGORY(lcPageView, "orbisto.surfing.view", QtInfoMsg)

void TSerfingBrowser::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    qCDebug(lcPageView) << "page view sized" << event->size().width() << "x" << event->size().height();
}

void TSerfingBrowser::ConsoleLine(const QString& line)
{
    if (FPaintToken.isEmpty() || !line.startsWith(FPaintToken))
        return;
    if (line.size() == FPaintToken.size())
        ReportOnView();
    else if (QStringView(line).sliced(FPaintToken.size()) == kParsedSuffix)
        ReleaseOffScreen();
}

void TSerfingBrowser::ReportOnView()
{
    if (FLost || FDocumentUrl.isEmpty() || FReported)
        return;
    FReported = true;
    gUnlaunched = 0;
    if (FEvents.DocumentOnView)
        FEvents.DocumentOnView();
}

void TSerfingBrowser::SetMuted(bool muted)
{
    page()->setAudioMuted(muted);
}

void TSerfingBrowser::ShowEmptyDocument()
{
    ForgetDocument();
    ReleaseOffScreen();
    page()->load(QUrl(u"about:blank"_s));
}

// Only the document handed over last counts, or a page it navigated to by itself once its own load
// had begun (a site that moves on at once is on view as the page it moved to): a report about an older
// document says nothing about what this window asked to show.
void TSerfingBrowser::LoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (FLost || FDocumentUrl.isEmpty() || FReported)
        return;
    const QUrl url = info.url();
    const bool ours = url == FDocumentUrl;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        if (ours)
            FDocumentLoadStarted = true;
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        // Loaded whole, it is on view even where no frame was reported drawn.
        if (ours || (FDocumentLoadStarted && (url.scheme() == "http"_L1 || url.scheme() == "https"_L1))) {
            ReleaseOffScreen();
            ReportOnView();
        }
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // Aborted means another navigation took over, whose own end is what counts. Any other failure
        // of our own bytes means this browser cannot show them: to the window that is a lost browser.
        if (ours && info.errorCode() != kAbortedError && !FEnding)
            RendererEnded();
        break;
    default:
        break;
    }
}

// The page's renderer died (a crash, the system's out-of-memory killer): the view shows nothing of the
// page any more.
void TSerfingBrowser::RendererEnded()
{
    if (FLost)
        return;
    FLost = true;
    const bool broken = gUnlaunched >= kUnlaunchedToBroken && FEvents.Broken;
    if (broken)
        qCWarning(lcRenderer) << "the engine no longer starts renderers: the program must be restarted";
    ForgetDocument();
    ReleaseOffScreen();
    QTimer::singleShot(0, this, [this, broken] {
        if (broken && FEvents.Broken)
            FEvents.Broken(kBrokenText);
        else if (FEvents.Lost)
            FEvents.Lost();
    });
}

void TSerfingBrowser::ForgetDocument()
{
    CloseMessage();
    FWatch->stop();
    FDocumentLoadStarted = false;
    FReported = false;
    FPaintToken.clear();
    if (!FDocumentUrl.isEmpty() && gDocuments)
        gDocuments->Remove(FDocumentUrl);
    FDocumentUrl.clear();
}

void TSerfingBrowser::SetUnattended(bool unattended)
{
    FUnattended = unattended;
    if (unattended)
        CloseMessage();
}

void TSerfingBrowser::PageDialog(const QString& message)
{
    if (FUnattended) {
        if (!FDialogNoted)
            qCDebug(lcPageDialogs) << "the page's dialogs are answered unseen: nobody is at the desk";
        FDialogNoted = true;
        return;
    }
    if (!FMessage) {
        FMessage = new TPageMessage(this);
        connect(FMessage, &TPageMessage::Dismissed, this, [this] { TellCovered(false); });
    }
    FMessage->Show(message);
    TellCovered(true);
}

void TSerfingBrowser::CloseMessage()
{
    if (FMessage)
        FMessage->hide();
    TellCovered(false);
}

// Told from the event loop: the page asked from deep inside the engine.
void TSerfingBrowser::TellCovered(bool covered)
{
    if (FCovered == covered)
        return;
    FCovered = covered;
    QTimer::singleShot(0, this, [this, covered] {
        if (FEvents.DialogCovers)
            FEvents.DialogCovers(covered);
    });
}

// While a document is shown: its renderer's size is read, and it is asked to answer; one past its bound,
// or silent for too long, is ended.
void TSerfingBrowser::WatchRenderer()
{
    const qint64 pid = page()->renderProcessPid();
    if (FEnding || pid <= 0) {
        FSinceAnswer.start(); // no renderer yet: nothing to wait for
        return;
    }
    if (ResidentBytes(pid) > gMaxRendererBytes) {
        EndRenderer(TPageFailure::Greedy);
        return;
    }
    if (FSinceAnswer.elapsed() > kHungMs) {
        EndRenderer(TPageFailure::Hung);
        return;
    }
    // Answered between two tasks of the page's own: a script that never returns never lets it.
    const quint64 generation = FProbeGeneration;
    page()->runJavaScript(u"0"_s, QWebEngineScript::ApplicationWorld,
                          [browser = QPointer(this), generation](const QVariant&) {
                              if (browser && browser->FProbeGeneration == generation)
                                  browser->FSinceAnswer.start();
                          });
}

// Ended, not left to run: the site's next document would go to the same renderer and never show.
void TSerfingBrowser::EndRenderer(TPageFailure failure)
{
    const qint64 pid = page()->renderProcessPid();
    qCWarning(lcRenderer).noquote() << "ending the page's renderer, process" << pid << ":"
                                    << (failure == TPageFailure::Hung
                                            ? u"it stopped answering"_s
                                            : u"it took %1 MiB"_s.arg(ResidentBytes(pid) >> 20));
    if (!EndProcess(pid)) {
        qCWarning(lcRenderer) << "the renderer could not be ended";
        FWatch->stop();
        return;
    }
    FEnding = failure;
    FEndingDocument = FDocumentUrl;
}

void TSerfingBrowser::RendererTerminated(QWebEnginePage::RenderProcessTerminationStatus status)
{
    if (FEnding) {
        PageEnded();
        return;
    }
    // The engine tells a renderer it failed to start by none of the endings a running one can have.
    switch (status) {
    case QWebEnginePage::NormalTerminationStatus:
    case QWebEnginePage::AbnormalTerminationStatus:
    case QWebEnginePage::CrashedTerminationStatus:
    case QWebEnginePage::KilledTerminationStatus:
        break;
    default:
        ++gUnlaunched;
        break;
    }
    RendererEnded();
}

// The renderer this browser ended is gone: the page it held failed, and the browser is ready for the next.
void TSerfingBrowser::PageEnded()
{
    FLastFailure = *FEnding;
    FEnding.reset();
    if (FDocumentUrl.isEmpty())
        return;
    if (FDocumentUrl != FEndingDocument) {
        // A newer document was handed over meanwhile: it goes now, to a new renderer.
        if (!FReported)
            page()->load(FDocumentUrl);
        return;
    }
    ForgetDocument();
    ReleaseOffScreen();
    const QString reason = PageFailureText(FLastFailure);
    QTimer::singleShot(0, this, [this, reason] {
        if (FEvents.PageFailed)
            FEvents.PageFailed(reason);
    });
}
