/*
 * Sends an error text to the installed window function, which calls back when its box closes; with
 * none installed the text goes to the warning log and the callback runs at once.
 */
#include "ErrorBox.h"

#include "Logging.h"

#include <QDebug>

namespace {
TErrorBoxWindow& window()
{
    static TErrorBoxWindow w;
    return w;
}

void Show(const QString& text, const TErrorBoxClosed& closed)
{
    if (window()) {
        window()(text, closed);
        return;
    }
    qWarning().noquote() << "Ошибка:" << text;
    closed();
}
} // namespace

void ShowErrorBox(const QString& text)
{
    Show(text, [] {});
}

void SetErrorBoxWindow(TErrorBoxWindow w)
{
    window() = std::move(w);
}

void SetErrorBoxHandler(TErrorBoxHandler handler)
{
    if (!handler) {
        window() = {};
        return;
    }
    window() = [handler = std::move(handler)](const QString& text, const TErrorBoxClosed& closed) {
        handler(text);
        closed();
    };
}

void TErrorBoxGate::Show(const QString& text)
{
    // FOpen is shared with the close callback, which clears it, so each gate shows one box at a
    // time.
    if (*FOpen) {
        qCWarning(lcProtocol).noquote() << "not shown again while its error box is open:" << text;
        return;
    }
    *FOpen = true;
    ::Show(text, [open = FOpen] { *open = false; });
}
