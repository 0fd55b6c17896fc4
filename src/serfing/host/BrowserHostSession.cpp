#include "BrowserHostSession.h"

#include "serfing/SerfingBrowser.h"

#include <QWebEnginePage>

using namespace BrowserHostProtocol;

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
        browser->ShowDocument(message.Data);
        FSend(Shown(message.Browser, browser->DocumentUrl().toString()));
        break;
    case TKind::Empty:
        browser->ShowEmptyDocument();
        FSend(Shown(message.Browser, QString()));
        break;
    case TKind::Visible:
        // The program's window hides and shows the one it holds ours in without us seeing it.
        if (const auto visible = VisibleOf(message))
            browser->page()->setVisible(*visible);
        break;
    case TKind::Close:
        FBrowsers.erase(message.Browser);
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
    browser->move(0, 0);
    browser->resize(size->isEmpty() ? QSize(1, 1) : *size);
    TSerfingBrowser* view = browser.get();
    FBrowsers.emplace(number, std::move(browser));
    // The engine's drawing surface joins the view with its first page and needs a window of another
    // kind: made before it, the window would be made again, and the program would hold a dead one.
    // So the window is made only once the first (empty) page is in.
    auto* once = new QObject(view);
    connect(view, &QWebEngineView::loadFinished, once, [this, number, view, once] {
        delete once;
        FSend(Window(number, quint64(view->winId())));
    });
    view->ShowEmptyDocument();
}

TSerfingBrowser* TBrowserHostSession::Find(quint32 number) const
{
    const auto it = FBrowsers.find(number);
    return it == FBrowsers.end() ? nullptr : it->second.get();
}
