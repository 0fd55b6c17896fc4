#pragma once

#include <QString>
#include <QtGlobal>

// Why the browser ended a page itself. Sent from the browser host as a number; the words are the
// program's own.
enum class TPageFailure : quint8
{
    Hung = 1,   // its renderer stopped answering
    Greedy = 2, // its renderer grew past what a page may take
};

inline bool IsPageFailure(quint8 code)
{
    return code == quint8(TPageFailure::Hung) || code == quint8(TPageFailure::Greedy);
}

// What the surfing window shows of it.
inline QString PageFailureText(TPageFailure failure)
{
    switch (failure) {
    case TPageFailure::Hung:
        return QStringLiteral("Страница сайта зависла и была закрыта");
    case TPageFailure::Greedy:
        return QStringLiteral("Страница сайта заняла слишком много памяти и была закрыта");
    }
    return {};
}
