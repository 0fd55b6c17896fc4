#include "HistoryModule.h"

#include "common/ErrorBox.h"
#include "history/HistoryLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

QString gFileForTests;
IStatisticsWindowFactory* gFactory = nullptr;
QPointer<QWidget> gWindow;

IStatisticsWindowFactory* Load()
{
    if (gFactory)
        return gFactory;
    QStringList errors;
    for (const QString& file : HistoryModule::Candidates()) {
        if (!QFile::exists(file))
            continue;
        // The loader object may go: the module stays loaded for the windows it makes.
        QPluginLoader loader(file);
        if (auto* factory = qobject_cast<IStatisticsWindowFactory*>(loader.instance())) {
            gFactory = factory;
            qCInfo(lcHistory) << "statistics module loaded from" << file;
            return gFactory;
        }
        errors << (loader.errorString() + u" ("_s + file + u')');
    }
    if (errors.isEmpty())
        errors << u"not found in "_s + HistoryModule::Candidates().join(u", "_s);
    qCWarning(lcHistory).noquote() << "statistics module not loaded:" << errors.join(u"; "_s);
    return nullptr;
}

} // namespace

namespace HistoryModule {

void ShowStatisticsWindow(const TStatisticsWindowSettings& settings)
{
    if (gWindow) {
        gWindow->setWindowState(gWindow->windowState() & ~Qt::WindowMinimized);
        gWindow->show();
        gWindow->raise();
        gWindow->activateWindow();
        return;
    }
    if (settings.StoreFile.isEmpty()) {
        ShowErrorBox(u"История этого аккаунта не ведётся: её файл не открылся (подробности в журнале)."_s);
        return;
    }
    IStatisticsWindowFactory* factory = Load();
    if (!factory) {
        ShowErrorBox(u"Окно статистики не установлено: переустановите программу."_s);
        return;
    }
    gWindow = factory->CreateWindow(settings);
    gWindow->show();
}

QWidget* OpenWindow()
{
    return gWindow;
}

bool Loaded()
{
    return gFactory != nullptr;
}

QStringList Candidates()
{
    if (!gFileForTests.isEmpty())
        return {gFileForTests};
    const QString fileName = QStringLiteral(ORBISTO_STATISTICS_MODULE_NAME);
    const QDir programDir(QCoreApplication::applicationDirPath());
    return {
        programDir.absoluteFilePath(fileName),
        QDir::cleanPath(programDir.absoluteFilePath(QStringLiteral(ORBISTO_STATISTICS_MODULE_DIR) + u'/' + fileName))};
}

void SetFileForTests(const QString& path)
{
    gFileForTests = path;
}

} // namespace HistoryModule
