#include "RemoteBrowser.h"

#include "common/Logging.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using namespace BrowserHostProtocol;
using namespace Qt::StringLiterals;

namespace {

// The address a document of the host is known by here (tests and diagnostics).
QUrl AddressOf(quint32 serial)
{
    QUrl url;
    url.setScheme(u"orbisto-page"_s);
    url.setPath(QString::number(serial));
    return url;
}

} // namespace

TRemoteBrowser* TRemoteBrowser::Create(QWidget* parent)
{
    auto* browser = new TRemoteBrowser(parent);
    if (browser->FNumber == 0) {
        delete browser;
        return nullptr;
    }
    return browser;
}

TRemoteBrowser::TRemoteBrowser(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    // An empty page until the host's window is in, white as an empty page is, with the notice of a
    // lost host on it in black whatever the desktop's theme.
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    page.setColor(QPalette::WindowText, Qt::black);
    setPalette(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The host starts now; its view is made once this widget is laid out and shown, at its real size,
    // so the page's first layout is its last.
    FNumber = TBrowserHost::Instance().Attach(this);
}

void TRemoteBrowser::CreateInHost()
{
    if (FCreated || FNumber == 0)
        return;
    FCreated = true;
    TBrowserHost::Instance().Send(BrowserHostProtocol::Create(FNumber, size()));
    if (FMuted)
        TBrowserHost::Instance().Send(Muted(FNumber, true));
    if (FUnattended)
        TBrowserHost::Instance().Send(Unattended(FNumber, true));
    // What was asked for before goes now: the latest document, or the empty page.
    if (FWaitingDocument)
        TBrowserHost::Instance().SendDocument(FNumber, FSerial, std::move(FWaitingDocument));
    else if (FSerial != 0)
        TBrowserHost::Instance().Send(Empty(FNumber, FSerial));
}

TRemoteBrowser::~TRemoteBrowser()
{
    ReleaseHostWindow();
    if (FNumber != 0)
        TBrowserHost::Instance().Detach(FNumber);
}

void TRemoteBrowser::ShowDocument(std::shared_ptr<const IDocumentSource> source)
{
    if (FNumber == 0)
        return;
    if (!source) {
        ShowEmptyDocument();
        return;
    }
    if (source->Size() > kMaxShownPageBytes) {
        qCWarning(lcSurfing) << "a page of" << source->Size() << "bytes is too large to show";
        ShowEmptyDocument();
        return;
    }
    FDocumentUrl.clear();
    FReported = false;
    ++FSerial;
    if (FCreated)
        TBrowserHost::Instance().SendDocument(FNumber, FSerial, std::move(source));
    else
        FWaitingDocument = std::move(source);
}

void TRemoteBrowser::SetMuted(bool muted)
{
    FMuted = muted;
    if (FNumber != 0 && FCreated)
        TBrowserHost::Instance().Send(Muted(FNumber, muted));
}

void TRemoteBrowser::SetUnattended(bool unattended)
{
    FUnattended = unattended;
    if (FNumber != 0 && FCreated)
        TBrowserHost::Instance().Send(Unattended(FNumber, unattended));
}

void TRemoteBrowser::ShowEmptyDocument()
{
    FDocumentUrl.clear();
    FReported = false;
    FWaitingDocument.reset();
    if (FNumber == 0)
        return;
    ++FSerial;
    if (FCreated)
        TBrowserHost::Instance().Send(Empty(FNumber, FSerial));
}

void TRemoteBrowser::HostWindowReady(quint64 windowId, QSize size)
{
    if (FWindow)
        return;
    FWindow = QWindow::fromWinId(WId(windowId));
    if (!FWindow)
        return;
    FFirstSize = size;
    FWindow->installEventFilter(this);
    FContainer = QWidget::createWindowContainer(FWindow, this);
    FContainer->setObjectName(u"hostWindow"_s);
    // The page takes the keyboard when clicked, as the engine's own view does.
    FContainer->setFocusPolicy(Qt::ClickFocus);
    layout()->addWidget(FContainer);
    FContainer->show();
    WatchPressesOutsideThePage();
    TellHostWhenEmbedded();
}

// A click into the page gives it the keyboard (the host's window sees that click, this program does
// not); a press anywhere else in the window takes the keyboard back for the window's own controls.
void TRemoteBrowser::WatchPressesOutsideThePage()
{
    if (QWindow* topLevel = window()->windowHandle(); topLevel && topLevel != FTopLevel) {
        if (FTopLevel)
            FTopLevel->removeEventFilter(this);
        FTopLevel = topLevel;
        FTopLevel->installEventFilter(this);
    }
}

bool TRemoteBrowser::HostShowed(quint32 serial)
{
    if (serial > FSerial)
        return false;
    // A report about an older document, or about the empty page, says nothing of the one on view now.
    if (serial != FSerial || FReported)
        return true;
    FReported = true;
    FDocumentUrl = AddressOf(serial);
    if (FEvents.DocumentOnView)
        FEvents.DocumentOnView();
    return true;
}

void TRemoteBrowser::HostCovered(bool covered)
{
    if (FEvents.DialogCovers)
        FEvents.DialogCovers(covered);
}

bool TRemoteBrowser::HostFailed(quint32 serial, TPageFailure failure)
{
    if (serial > FSerial)
        return false;
    // The window has moved on from the document that failed.
    if (serial != FSerial)
        return true;
    FDocumentUrl.clear();
    FReported = true; // nothing more is told of it
    if (FEvents.PageFailed)
        FEvents.PageFailed(PageFailureText(failure));
    return true;
}

void TRemoteBrowser::HostLost()
{
    FNumber = 0;
    FDocumentUrl.clear();
    ReleaseHostWindow();
    delete FContainer;
    if (!FNotice) {
        FNotice = new QLabel(u"Браузер закрылся с ошибкой. Перезапуск…"_s, this);
        FNotice->setAlignment(Qt::AlignCenter);
        FNotice->setWordWrap(true);
        layout()->addWidget(FNotice);
    }
    // Told from the event loop: the window may replace (and delete) this browser in its answer.
    if (FEvents.Lost)
        QTimer::singleShot(0, this, [this] {
            if (FEvents.Lost)
                FEvents.Lost();
        });
}

bool TRemoteBrowser::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FWindow && event->type() == QEvent::ParentChange)
        TellHostWhenEmbedded();
    if (watched == FTopLevel && event->type() == QEvent::MouseButtonPress && FNumber != 0 && FCreated)
        TBrowserHost::Instance().Send(Keyboard(FNumber, false));
    return QWidget::eventFilter(watched, event);
}

// The host shows its window only once it sits inside ours: shown earlier, it would flash on the
// screen on its own.
void TRemoteBrowser::TellHostWhenEmbedded()
{
    if (FEmbeddedSent || !FWindow || !FWindow->parent() || !FWindow->parent()->handle())
        return;
    FEmbeddedSent = true;
    TBrowserHost::Instance().Send({TKind::Embedded, FNumber, {}});
}

void TRemoteBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!FCreated) {
        CreateInHost();
        return;
    }
    if (FNumber != 0)
        TBrowserHost::Instance().Send(Visible(FNumber, true));
}

void TRemoteBrowser::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (FNumber != 0 && FCreated)
        TBrowserHost::Instance().Send(Visible(FNumber, false));
}

// The host's window is unmapped and handed back to the screen's root before this window goes, so
// it neither dies with ours under the host nor shows on its own before the host closes it.
void TRemoteBrowser::ReleaseHostWindow()
{
    if (!FWindow)
        return;
    FWindow->removeEventFilter(this);
    FWindow->hide();
    FWindow->setParent(nullptr);
}
