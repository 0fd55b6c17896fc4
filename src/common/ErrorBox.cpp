#include "ErrorBox.h"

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
