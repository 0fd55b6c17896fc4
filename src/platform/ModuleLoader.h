#pragma once

#include <QString>
#include <QStringList>

class QObject;

// The program's optional parts (the browser module, the statistics window) are plug-ins loaded on
// first use, so a run that never needs them never maps their libraries.
namespace ModuleLoader {

// Where a module is looked for: beside the program, then in its modules folder (relative to the program).
QStringList PlacesOf(const QString& fileName, const QString& folderFromProgram);

// The root object of the first of `places` that loads (its file in `loadedFrom`); it stays loaded for the
// rest of the run. Nothing when none loads, with what went wrong for each place in `errors`.
QObject* LoadFirst(const QStringList& places, QString* loadedFrom, QString* errors);

} // namespace ModuleLoader
