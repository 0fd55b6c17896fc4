#include "SerfingBrowser.h"

#include "SerfingContextMenu.h"

#include <QCoreApplication>
#include <QHash>
#include <QIODevice>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kDocumentScheme = "orbisto-page";

// A scheme must be registered before the application object exists; registering it here, while
// the program's statics are built, keeps that out of the entry sequence and does not start the
// browser engine.
const bool kSchemeRegistered = [] {
    // The browser engine shares OpenGL contexts with the widgets; this too must precede the
    // application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QWebEngineUrlScheme scheme(kDocumentScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::Flags());
    QWebEngineUrlScheme::registerScheme(scheme);
    return true;
}();

// A rewritten page read as a file, straight from its pieces.
class TPageDevice : public QIODevice
{
public:
    TPageDevice(const TRewrittenPage& page, QObject* parent) : QIODevice(parent), FPage(page)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return FPage.Size(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        return FPage.Read(static_cast<qsizetype>(pos()), data, static_cast<qsizetype>(maxSize));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const TRewrittenPage FPage;
};

// Serves the documents of the open surfing windows by their address. The bytes are handed over
// as they are, so pages of any size display (a data address is limited to about 2 MB).
class TDocumentSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const auto it = FDocuments.constFind(job->requestUrl().path());
        if (it == FDocuments.constEnd() || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // No charset: the page's own declaration applies, or the profile's default.
        job->reply("text/html", new TPageDevice(*it, job));
    }

    QUrl Add(const TRewrittenPage& source)
    {
        const QString name = QString::number(++FSerial);
        FDocuments.insert(name, source);
        QUrl url;
        url.setScheme(QString::fromLatin1(kDocumentScheme));
        url.setPath(name);
        return url;
    }

    void Remove(const QUrl& url) { FDocuments.remove(url.path()); }

private:
    QHash<QString, TRewrittenPage> FDocuments;
    quint64 FSerial = 0;
};

QPointer<TDocumentSchemeHandler> gDocuments;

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

    // Script errors and console output of surfed sites stay silent.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

    void javaScriptAlert(const QUrl& origin, const QString& msg) override
    {
        const TDialogScope scope(FBrowser);
        QWebEnginePage::javaScriptAlert(origin, msg);
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& msg) override
    {
        const TDialogScope scope(FBrowser);
        return QWebEnginePage::javaScriptConfirm(origin, msg);
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& msg, const QString& defaultValue, QString* result) override
    {
        const TDialogScope scope(FBrowser);
        return QWebEnginePage::javaScriptPrompt(origin, msg, defaultValue, result);
    }

private:
    class TDialogScope
    {
    public:
        explicit TDialogScope(TSerfingBrowser* browser) : FBrowser(browser) { Notify(true); }
        ~TDialogScope() { Notify(false); }
        TDialogScope(const TDialogScope&) = delete;
        TDialogScope& operator=(const TDialogScope&) = delete;

    private:
        void Notify(bool open)
        {
            if (FBrowser && FBrowser->OnModalDialog)
                FBrowser->OnModalDialog(open);
        }
        QPointer<TSerfingBrowser> FBrowser;
    };

    TSerfingBrowser* FBrowser;
};

} // namespace

QWebEngineProfile* SerfingProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        Q_UNUSED(kSchemeRegistered);
        // No storage name: off the record, nothing of a surfed site is kept on disk.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        QWebEngineSettings* settings = profile->settings();
        settings->setDefaultTextEncoding(u"windows-1251"_s);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        gDocuments = new TDocumentSchemeHandler(profile);
        profile->installUrlSchemeHandler(kDocumentScheme, gDocuments);
        // A surfed site never saves or runs a file.
        QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                         [](QWebEngineDownloadRequest* download) { download->cancel(); });
    }
    return profile;
}

TSerfingBrowser::TSerfingBrowser(QWidget* parent) : QWebEngineView(parent)
{
    setPage(new TSerfingPage(SerfingProfile(), this));
    InstallSerfingContextMenu(*this);
    // Nobody goes back in a surfing window: without this, every site of a long session stays in the
    // history, and the engine keeps recent pages alive for a quick return.
    connect(page(), &QWebEnginePage::loadFinished, this, [this] { page()->history()->clear(); });
}

TSerfingBrowser::~TSerfingBrowser()
{
    ForgetDocument();
}

void TSerfingBrowser::ShowDocument(const QByteArray& source)
{
    ShowDocument(TRewrittenPage::Plain(source));
}

void TSerfingBrowser::ShowDocument(const TRewrittenPage& source)
{
    ForgetDocument();
    SerfingProfile();
    FDocumentUrl = gDocuments->Add(source);
    page()->load(FDocumentUrl);
}

void TSerfingBrowser::ShowEmptyDocument()
{
    ForgetDocument();
    page()->load(QUrl(u"about:blank"_s));
}

void TSerfingBrowser::ForgetDocument()
{
    if (!FDocumentUrl.isEmpty() && gDocuments)
        gDocuments->Remove(FDocumentUrl);
    FDocumentUrl.clear();
}
