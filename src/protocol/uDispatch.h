#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <cstdint>

// Window messages of the reply parser, delivered synchronously as custom events (QEvent::User + number).
enum TWindowMessageId : int
{
    WM_NEWS = 0x402,
    WM_BANNER = 0x403,
    WM_REFERALS = 0x404,
    WM_REFERAL_BIRG = 0x405,
    WM_STAT_BIRG = 0x406,
    WM_SERFING = 0x407,
    WM_AUTOSERFING = 0x408,
    WM_INFO = 0x409,
    // The program's own: the settings were saved (the forms apply what concerns them).
    WM_SETTINGS_CHANGED = 0x40A,
};

constexpr QEvent::Type EventTypeOf(int message)
{
    return static_cast<QEvent::Type>(QEvent::User + message);
}

class TWindowMessage : public QEvent
{
public:
    TWindowMessage(int message, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(EventTypeOf(message)), Msg(message), WParam(wParam), LParam(lParam)
    {}
    const int Msg;
    const std::uintptr_t WParam;
    const std::intptr_t LParam;
};

// True when `e` is the window message `message`.
inline bool IsWindowMessage(const QEvent* e, int message)
{
    return e->type() == EventTypeOf(message);
}

// The list of open forms, in the order they were opened. A window holds one registration for its lifetime.
class TFormRegistration
{
public:
    explicit TFormRegistration(QObject* form);
    ~TFormRegistration();
    TFormRegistration(const TFormRegistration&) = delete;
    TFormRegistration& operator=(const TFormRegistration&) = delete;

private:
    QObject* FForm;
};

// The main window, when it exists (receives WM_INFO).
void SetMainForm(QObject* form);
QObject* MainForm();

// Sends `message` to the main window, if any.
void SendToMainForm(int message, std::uintptr_t wParam, std::intptr_t lParam);
// Sends `message` (wParam 0, lParam 0) to every open form, from the last opened to the first.
void BroadcastToForms(int message);
