/*
 * Finds and loads optional plug-ins: PlacesOf lists candidate files, LoadFirst tries them in order
 * collecting a reason per failure, and LogLoad reports the outcome.
 */
#include "ModuleLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPluginLoader>

namespace ModuleLoader {

QStringList PlacesOf(const QString& fileName, const QString& folderFromProgram)
{
    const QDir programDir(QCoreApplication::applicationDirPath());
    // With folder "modules" the second place is <program dir>/modules/<fileName>; cleanPath folds
    // any "." or ".." in the folder.
    return {programDir.absoluteFilePath(fileName),
            QDir::cleanPath(programDir.absoluteFilePath(folderFromProgram + u'/' + fileName))};
}

QObject* LoadFirst(const QStringList& places, QString* loadedFrom, QString* errors)
{
    QStringList reasons;
    for (const QString& file : places) {
        // Missing files add no reason, so a list of only missing files ends in the single "not
        // found in" message.
        if (!QFile::exists(file))
            continue;
        // The loader object may go: the library stays loaded for what the module makes.
        QPluginLoader loader(file);
        if (QObject* root = loader.instance()) {
            if (loadedFrom)
                *loadedFrom = file;
            return root;
        }
        reasons << (loader.errorString() + QStringLiteral(" (") + file + u')');
    }
    if (reasons.isEmpty())
        reasons << QStringLiteral("not found in ") + places.join(QStringLiteral(", "));
    if (errors)
        *errors = reasons.join(QStringLiteral("; "));
    return nullptr;
}

void LogLoad(const QLoggingCategory& category, const QString& what, const QString& loadedFrom, const QString& errors)
{
    // LoadFactory passes an empty loadedFrom with empty errors when a library loaded but was not
    // the wanted type, hence the "not a" text.
    if (!loadedFrom.isEmpty())
        qCDebug(category).noquote() << what << "loaded from" << u'"' + loadedFrom + u'"';
    else
        qCWarning(category).noquote() << what
                                      << "not loaded:" << (errors.isEmpty() ? QStringLiteral("not a ") + what : errors);
}

} // namespace ModuleLoader
