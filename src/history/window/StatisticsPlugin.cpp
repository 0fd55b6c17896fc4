// The entry of the statistics module: the program finds the factory through the plugin loader.

#include "StatisticsWindow.h"
#include "history/StatisticsWindowApi.h"

#include <QObject>

class TStatisticsWindowFactory : public QObject, public IStatisticsWindowFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ORBISTO_STATISTICS_FACTORY_IID)
    Q_INTERFACES(IStatisticsWindowFactory)

public:
    QWidget* CreateWindow(const TStatisticsWindowSettings& settings) override { return new TfrmStatistics(settings); }
};

#include "StatisticsPlugin.moc"
