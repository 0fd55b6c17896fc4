#include "BrowserHostSession.h"

#include "KeyboardGate.h"
#include "serfing/SerfingBrowser.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWebEnginePage>
#include <QWindow>

using namespace BrowserHostProtocol;

namespace {

const QString kPageWindowTitle = QStringLiteral("Страница сайта");

// The engine draws a page through a window of its own that is never shown, titled in English; a
// screen reader lists it with the page's windows, so it gets the page's name.
void NameDrawingWindows()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (!window->isVisible() && window->title() == QLatin1String("Offscreen"))
            window->setTitle(kPageWindowTitle);
}

} // namespace

TBrowserHostSession::TBrowserHostSession(TSend send, QObject* parent) : QObject(parent), FSend(std::move(send))
{}

TBrowserHostSession::~TBrowserHostSession() = default;

void TBrowserHostSession::Handle(const TMessage& message)
{
    if (message.Kind == TKind::Create) {
        CreateBrowser(message.Browser, message);
        return;
    }
    TSerfingBrowser* browser = Find(message.Browser);
    if (!browser)
        return;
    switch (message.Kind) {
    case TKind::Embedded:
        browser->show();
        break;
    case TKind::Document:
        if (const auto serial = SerialOf(message)) {
            FSerials[message.Browser] = *serial;
            browser->ShowDocument(DocumentBytesOf(message), *SiteOf(message));
        }
        break;
    case TKind::Empty:
        if (const auto serial = SerialOf(message)) {
            FSerials[message.Browser] = *serial;
            browser->ShowEmptyDocument();
        }
        break;
    case TKind::Visible:
        // The program's window hides and shows the one it holds ours in without us seeing it.
        if (const auto visible = VisibleOf(message))
            browser->page()->setVisible(*visible);
        break;
    case TKind::Muted:
        if (const auto muted = VisibleOf(message))
            browser->SetMuted(*muted);
        break;
    case TKind::Unattended:
        if (const auto unattended = VisibleOf(message))
            browser->SetUnattended(*unattended);
        break;
    case TKind::Keyboard:
        if (const auto gate = FKeyboardGates.find(message.Browser);
            gate != FKeyboardGates.end() && gate->second && VisibleOf(message) == false)
            gate->second->Release();
        break;
    case TKind::Close:
        Forget(message.Browser);
        break;
    default:
        break;
    }
}

void TBrowserHostSession::CreateBrowser(quint32 number, const TMessage& message)
{
    const auto size = SizeOf(message);
    if (!size || FBrowsers.count(number))
        return;
    auto browser = std::make_unique<TSerfingBrowser>();
    // A window the program takes in as a child: no window manager ever handles it, and a click into
    // it gives it the keyboard without asking one.
    browser->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    // What a screen reader calls the window the page is in.
    browser->setWindowTitle(kPageWindowTitle);
    browser->move(0, 0);
    browser->resize(size->isEmpty() ? QSize(1, 1) : *size);
    TSerfingBrowser* view = browser.get();
    // What the program counts: this browser's latest document on view, or its page gone.
    TBrowserEvents events;
    events.DocumentOnView = [this, number] {
        if (const auto serial = FSerials.find(number); serial != FSerials.end())
            FSend(Shown(number, serial->second));
    };
    events.Lost = [this, number] {
        FSend({TKind::Lost, number, {}});
        // Nothing more of it is wanted; the program's Close that follows finds nothing.
        Forget(number);
    };
    events.PageFailed = [this, number, view](const QString&) {
        if (const auto serial = FSerials.find(number); serial != FSerials.end())
            FSend(Failed(number, serial->second, view->LastFailure()));
    };
    events.DialogCovers = [this, number](bool covered) { FSend(Covered(number, covered)); };
    view->SetEvents(std::move(events));
    FBrowsers.emplace(number, std::move(browser));
    // The engine's drawing surface joins the view as a child widget with its first page and needs a
    // window of another kind: made before it, the window would be made again, and the program would
    // hold a dead one. So the window is made once that child is in, not once a page has loaded:
    // waiting for a load would hold the window back until the document's slowest image arrived.
    view->installEventFilter(this);
    FAwaitingSurface.emplace(view, number);
    view->ShowEmptyDocument();
}

bool TBrowserHostSession::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded) {
        // The child is being made; it is whole on the next pass of the event loop.
        QTimer::singleShot(0, this, [this, watched] { SendWindowOnceSurfaced(watched); });
    }
    return QObject::eventFilter(watched, event);
}

void TBrowserHostSession::SendWindowOnceSurfaced(QObject* watched)
{
    const auto it = FAwaitingSurface.find(watched);
    if (it == FAwaitingSurface.end())
        return;
    TSerfingBrowser* view = Find(it->second);
    if (!view || view != watched) {
        FAwaitingSurface.erase(it);
        return;
    }
    if (!view->focusProxy())
        return; // not the engine's surface yet
    const quint32 number = it->second;
    FAwaitingSurface.erase(it);
    view->removeEventFilter(this);
    NameDrawingWindows();
    const WId window = view->winId(); // makes the window, and its handle
    FKeyboardGates[number] = new TKeyboardGate(view->windowHandle());
    FSend(Window(number, quint64(window), view->size()));
}

// The browser goes from the session at once and is deleted once the event loop it was told in is
// back: a loop running inside it (a menu of the page's) may still be on the stack below this call.
void TBrowserHostSession::Forget(quint32 number)
{
    std::erase_if(FAwaitingSurface, [&](const auto& entry) { return entry.second == number; });
    FSerials.erase(number);
    FKeyboardGates.erase(number);
    const auto it = FBrowsers.find(number);
    if (it == FBrowsers.end())
        return;
    TSerfingBrowser* browser = it->second.release();
    FBrowsers.erase(it);
    browser->hide();
    browser->deleteLater();
}

TSerfingBrowser* TBrowserHostSession::Find(quint32 number) const
{
    const auto it = FBrowsers.find(number);
    return it == FBrowsers.end() ? nullptr : it->second.get();
}
