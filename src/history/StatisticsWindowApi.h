#pragma once

// The statistics window as the program sees it. The window and the chart library it draws with live
// in a module of their own, loaded when the window first opens, so the idle program never maps them;
// this header is all the two sides share.

#include <QChar>
#include <QString>
#include <QtPlugin>

class QWidget;

struct TStatisticsWindowSettings
{
    QString StoreFile;             // the signed-in account's history store
    QString Login;                 // shown in the title
    QChar DecimalSeparator = u'.'; // the user's, as every number the program shows
    QString DateFormat = QStringLiteral("dd.MM.yyyy");
    QString TimeFormat = QStringLiteral("HH:mm:ss");
    // The window it is opened from (the main window): it opens centred on that window's screen.
    const QWidget* Owner = nullptr;
};

class IStatisticsWindowFactory
{
public:
    virtual ~IStatisticsWindowFactory() = default;
    // A new top-level window that deletes itself when closed.
    virtual QWidget* CreateWindow(const TStatisticsWindowSettings& settings) = 0;
};

#define ORBISTO_STATISTICS_FACTORY_IID "org.orbisto.agent.StatisticsWindowFactory/1"
Q_DECLARE_INTERFACE(IStatisticsWindowFactory, ORBISTO_STATISTICS_FACTORY_IID)
