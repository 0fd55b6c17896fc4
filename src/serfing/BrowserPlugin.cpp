// The entry of the browser module: the program finds the factory through the plugin loader.

#include "SerfingBrowser.h"
#include "serfing/SerfingBrowserApi.h"

#include <QObject>

class TSerfingBrowserFactory : public QObject, public ISerfingBrowserFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ORBISTO_BROWSER_FACTORY_IID)
    Q_INTERFACES(ISerfingBrowserFactory)

public:
    ISerfingBrowser* CreateBrowser(QWidget* parent) override { return new TSerfingBrowser(parent); }
    int BrowserCount() const override { return TSerfingBrowser::Count(); }
    bool ProfileAlive() const override { return SerfingProfileAlive(); }
    void SetProgramAddresses(const QStringList& addresses) override { TSerfingBrowser::SetProgramAddresses(addresses); }
};

#include "BrowserPlugin.moc"
