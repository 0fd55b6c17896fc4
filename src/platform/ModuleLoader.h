#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

// The program's optional parts (the browser module, the statistics window) are plug-ins loaded on
// first use, so a run that never needs them never maps their libraries.
namespace ModuleLoader {

// Where a module is looked for: beside the program, then in its modules folder (relative to the program).
QStringList PlacesOf(const QString& fileName, const QString& folderFromProgram);

// The root object of the first of `places` that loads (its file in `loadedFrom`); it stays loaded for the
// rest of the run. Nothing when none loads, with what went wrong for each place in `errors`.
QObject* LoadFirst(const QStringList& places, QString* loadedFrom, QString* errors);

// Logs in `category` where `what` ("browser module") was loaded from, or, with `loadedFrom` empty, why not.
void LogLoad(const QLoggingCategory& category, const QString& what, const QString& loadedFrom, const QString& errors);

// The root object of the first of `places` that loads, as a `TFactory`; nothing when none loads or it is
// not one. Either way the log says which module it was and where it came from or why it did not load.
template <class TFactory>
TFactory* LoadFactory(const QStringList& places, const QLoggingCategory& category, const QString& what)
{
    QString file, errors;
    auto* factory = qobject_cast<TFactory*>(LoadFirst(places, &file, &errors));
    LogLoad(category, what, factory ? file : QString(), errors);
    return factory;
}

} // namespace ModuleLoader
