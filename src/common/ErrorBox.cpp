#include "ErrorBox.h"

#include "Logging.h"

#include <QDebug>

namespace {
TErrorBoxHandler& handler()
{
    static TErrorBoxHandler h;
    return h;
}
} // namespace

void ShowErrorBox(const QString& text)
{
    if (handler())
        handler()(text);
    else
        qWarning().noquote() << "Ошибка:" << text;
}

void SetErrorBoxHandler(TErrorBoxHandler h)
{
    handler() = std::move(h);
}

void TErrorBoxGate::Show(const QString& text)
{
    if (FOpen) {
        qCWarning(lcProtocol).noquote() << "not shown again while its error box is open:" << text;
        return;
    }
    struct TOpen
    {
        bool& Flag;
        explicit TOpen(bool& flag) : Flag(flag) { Flag = true; }
        ~TOpen() { Flag = false; }
        TOpen(const TOpen&) = delete;
        TOpen& operator=(const TOpen&) = delete;
    } open(FOpen);
    ShowErrorBox(text);
}
