#pragma once

#include <QString>

#include <functional>

// The ownerless error box (caption "Ошибка", critical icon). The widgets layer installs the real box
// at start-up; tests install a recorder so that nothing modal ever blocks them.
using TErrorBoxHandler = std::function<void(const QString& text)>;

void ShowErrorBox(const QString& text);
void SetErrorBoxHandler(TErrorBoxHandler handler); // empty handler: messages go to qWarning

// One source of repeated failures (a timer's requests) shows at most one error box at a time. While
// its box is open (the box is modal, so events and further failures go on under it), the source's
// further failures are logged instead of stacking up boxes.
class TErrorBoxGate
{
public:
    void Show(const QString& text);
    bool IsOpen() const { return FOpen; }

private:
    bool FOpen = false;
};
