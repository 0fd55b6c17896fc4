#pragma once

#include "history/StatisticsWindowApi.h"

#include <QString>
#include <QStringList>

// The statistics window's module: loaded the first time the window opens, never before, so the chart
// library is not in the idle program.
namespace HistoryModule {

// Opens the one statistics window, or brings it forward. Says so in an error box when the module
// cannot be loaded or no history is kept.
void ShowStatisticsWindow(const TStatisticsWindowSettings& settings);
// The open window, or nullptr.
QWidget* OpenWindow();
// Whether the module has been loaded in this process.
bool Loaded();
// Where the module is looked for, in order: next to the program, then in its library folder.
QStringList Candidates();
// Tests name the module built beside them.
void SetFileForTests(const QString& path);

} // namespace HistoryModule
