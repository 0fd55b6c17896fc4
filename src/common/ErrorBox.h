#pragma once

#include <QString>

#include <functional>

// The ownerless error box (caption "Ошибка", critical icon). The widgets layer installs the real box
// at start-up; tests install a recorder so that nothing modal ever blocks them.
using TErrorBoxHandler = std::function<void(const QString& text)>;

void ShowErrorBox(const QString& text);
void SetErrorBoxHandler(TErrorBoxHandler handler); // empty handler: messages go to qWarning
