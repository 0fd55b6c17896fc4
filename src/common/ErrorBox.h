#pragma once

#include <QString>

#include <functional>
#include <memory>

// The ownerless error box (caption "Ошибка", critical icon). The box never holds the work that found the
// error: it is shown and the caller goes on at once, while the user reads it whenever they come back.
// The widgets layer installs the real box at start-up; tests install a recorder or a stand-in.

// Told once the user has closed the box.
using TErrorBoxClosed = std::function<void()>;
// Shows the box and returns at once; calls `closed` when the user closes it.
using TErrorBoxWindow = std::function<void(const QString& text, TErrorBoxClosed closed)>;
// A box that is closed again by the time it returns (a recorder).
using TErrorBoxHandler = std::function<void(const QString& text)>;

void ShowErrorBox(const QString& text);
void SetErrorBoxWindow(TErrorBoxWindow window); // empty: messages go to qWarning
void SetErrorBoxHandler(TErrorBoxHandler handler);

// One source of repeated failures (a timer's requests, a surfing window) shows at most one error box at
// a time: while its box is open, the source's further failures are logged instead of stacking up boxes.
// The source may go away while its box is open.
class TErrorBoxGate
{
public:
    void Show(const QString& text);
    bool IsOpen() const { return *FOpen; }

private:
    std::shared_ptr<bool> FOpen = std::make_shared<bool>(false);
};
