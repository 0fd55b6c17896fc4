#pragma once

#include <QObject>

class QWindow;

// Keeps the keyboard with the program's surfing window until the page in `window` is clicked.
// The program holds our window inside its own, and X gives a key to the window under the pointer
// when the focused window is one of its ancestors: with the pointer over the page, Tab would walk the
// page's links and never reach the window's buttons. So our window does not ask X for keys (they go
// on to the program's window that holds it) until a mouse press in it, and stops when told.
class TKeyboardGate : public QObject
{
public:
    explicit TKeyboardGate(QWindow* window);

    // The program's window took the keyboard back.
    void Release() { SetTakesKeys(false); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetTakesKeys(bool takes);

    QWindow* FWindow;
    bool FTakesKeys = true; // as Qt made the window
};
