/*
 * Opens the statistics window from a separately installed module: the factory is loaded once and
 * cached, and a single window is tracked through a guarded pointer that clears when the window is
 * destroyed. Tests may point the loader at one file.
 */
#include "HistoryModule.h"

#include "common/ErrorBox.h"
#include "history/HistoryLog.h"
#include "platform/ModuleLoader.h"
#include "protocol/uDispatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

QString gFileForTests;
IStatisticsWindowFactory* gFactory = nullptr;
QPointer<QWidget> gWindow;

IStatisticsWindowFactory* Load()
{
    // A failed load leaves gFactory null, so each later call tries loading again.
    if (gFactory)
        return gFactory;
    gFactory = ModuleLoader::LoadFactory<IStatisticsWindowFactory>(HistoryModule::Candidates(), lcHistory(),
                                                                   QStringLiteral("statistics module"));
    return gFactory;
}

} // namespace

namespace HistoryModule {

void ShowStatisticsWindow(const TStatisticsWindowSettings& settings)
{
    // An open window is restored from minimised and brought forward instead of creating a second
    // one; the new settings are ignored.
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
        ShowErrorBox(u"Окно «Заработок и визиты» не установлено: переустановите программу."_s);
        return;
    }
    TStatisticsWindowSettings placed = settings;
    // Without an owner in the settings, the main form becomes the owner.
    if (!placed.Owner)
        placed.Owner = qobject_cast<const QWidget*>(MainForm());
    gWindow = factory->CreateWindow(placed);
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
    return ModuleLoader::PlacesOf(QStringLiteral(ORBISTO_STATISTICS_MODULE_NAME),
                                  QStringLiteral(ORBISTO_STATISTICS_MODULE_DIR));
}

void SetFileForTests(const QString& path)
{
    gFileForTests = path;
}

} // namespace HistoryModule
