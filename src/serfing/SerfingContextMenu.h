#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QMenu;
class QWebEngineView;

// The surfing browser's context menu: the engine's own (Back, Save page, View source and the like, in
// English) has nothing a surfing visit needs, so ours offers only copying the selection and opening an
// http or https link in the user's browser. Where neither applies no menu appears.
struct TSerfingMenuTarget
{
    QString SelectedText;
    QUrl LinkUrl;
};

// Fills `menu` for what lies under the pointer; false when there is nothing to offer. `copy` copies
// the selection; the link is opened with the program's shell-open helper.
bool FillSerfingContextMenu(QMenu& menu, const TSerfingMenuTarget& target, std::function<void()> copy);

// Replaces the view's context menu with ours.
void InstallSerfingContextMenu(QWebEngineView& view);
