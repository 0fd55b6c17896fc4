/*
 * Replaces a web view's own context menu with one built from what lies under the pointer. On each
 * right-click, InstallSerfingContextMenu reads the engine's last context-menu request and passes
 * its selection and link to FillSerfingContextMenu. The menu pops up only when that added at least
 * one action.
 */
#include "SerfingContextMenu.h"

#include "platform/ShellOpen.h"

#include <QMenu>
#include <QPointer>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

bool FillSerfingContextMenu(QMenu& menu, const TSerfingMenuTarget& target, std::function<void()> copy)
{
    bool any = false;
    if (!target.SelectedText.isEmpty()) {
        QAction* action = menu.addAction(QStringLiteral("Копировать"));
        QObject::connect(action, &QAction::triggered, &menu, [copy = std::move(copy)] {
            if (copy)
                copy();
        });
        any = true;
    }
    if (IsWebPageAddress(target.LinkUrl)) {
        QAction* action = menu.addAction(QStringLiteral("Открыть ссылку в браузере"));
        const QUrl link = target.LinkUrl;
        QObject::connect(action, &QAction::triggered, &menu, [link] { OpenWebPage(link); });
        any = true;
    }
    return any;
}

void InstallSerfingContextMenu(QWebEngineView& view)
{
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&view, &QWidget::customContextMenuRequested, &view, [&view](const QPoint& position) {
        const QWebEngineContextMenuRequest* request = view.lastContextMenuRequest();
        if (!request)
            return;
        const TSerfingMenuTarget target{request->selectedText(), request->linkUrl()};
        auto* menu = new QMenu(&view);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The copy action may fire after the view is gone, so it holds a guarded pointer and does
        // nothing once the view is deleted.
        const QPointer<QWebEngineView> alive(&view);
        const bool any = FillSerfingContextMenu(*menu, target, [alive] {
            if (alive)
                alive->page()->triggerAction(QWebEnginePage::Copy);
        });
        // An empty menu is deleted at once rather than shown; WA_DeleteOnClose frees a shown one
        // when it closes.
        if (!any) {
            delete menu;
            return;
        }
        menu->popup(view.mapToGlobal(position));
    });
}
