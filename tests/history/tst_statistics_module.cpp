/*
 * Tests how HistoryModule loads the statistics module and opens its window. The first two slots
 * check that a request fails with exactly one error box, either when the settings are empty or
 * when the module file is absent, and that no window opens. The third seeds a store, then checks
 * that the Qt Charts library is mapped only once a window has opened. It also checks that a
 * repeated request brings back the same window, even from minimized, and that a closed window is
 * gone until the next request. Qt Test runs the slots in the order they are declared, and the
 * third relies on the first two leaving the module unloaded.
 */
#include "TestSupport.h"
#include "history/HistoryModule.h"
#include "history/HistoryStore.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// Whether a library whose file name contains `name` is mapped into this process.
bool Mapped(const QByteArray& name)
{
    // This file exists only on Linux; elsewhere the open fails and Mapped returns false.
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // A plain substring match over every mapping, so a versioned file name such as one beginning
    // with the given name also counts.
    return maps.readAll().contains(name);
}

} // namespace

class TestStatisticsModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noHistoryNoWindow();
    void missingModuleSaysSo();
    void chartsMappedOnlyOnceOpened();
};

void TestStatisticsModule::noHistoryNoWindow()
{
    ErrorBoxRecorder errors;
    // The module path is valid, yet the empty settings must fail before it is loaded, as the check
    // on the last line shows.
    HistoryModule::SetFileForTests(QStringLiteral(STATISTICS_MODULE));
    HistoryModule::ShowStatisticsWindow({});
    QCOMPARE(errors.Messages.size(), 1);
    QVERIFY(errors.Messages[0].contains(u"История"_s));
    QVERIFY(!HistoryModule::OpenWindow());
    QVERIFY(!HistoryModule::Loaded());
}

void TestStatisticsModule::missingModuleSaysSo()
{
    QTemporaryDir dir;
    ErrorBoxRecorder errors;
    // The file is named inside a fresh temporary directory, so it cannot exist.
    HistoryModule::SetFileForTests(dir.filePath(u"none.so"_s));
    TStatisticsWindowSettings settings;
    settings.StoreFile = dir.filePath(u"h.sqlite"_s);
    HistoryModule::ShowStatisticsWindow(settings);
    QCOMPARE(errors.Messages.size(), 1);
    QVERIFY(errors.Messages[0].contains(u"не установлено"_s));
    QVERIFY(!HistoryModule::OpenWindow());
}

void TestStatisticsModule::chartsMappedOnlyOnceOpened()
{
    QTemporaryDir dir;
    TStatisticsWindowSettings settings;
    settings.StoreFile = dir.filePath(u"demo.sqlite"_s);
    {
        THistoryStore store;
        QVERIFY(store.Open(settings.StoreFile));
        THistorySummary s;
        s.Time = QDateTime::currentSecsSinceEpoch() - 60;
        s.Balance = 1.5;
        QVERIFY(store.AddSummary(s));
    }
    // This holds only because no earlier slot loaded the module.
    QVERIFY(!Mapped("libQt6Charts"));
    HistoryModule::SetFileForTests(QStringLiteral(STATISTICS_MODULE));
    ErrorBoxRecorder errors;
    HistoryModule::ShowStatisticsWindow(settings);
    QVERIFY2(errors.Messages.isEmpty(), qPrintable(errors.Messages.join(u'\n')));
    // QPointer clears itself when the window is deleted, which the check after close depends on.
    QPointer<QWidget> window = HistoryModule::OpenWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(HistoryModule::Loaded());
    QVERIFY(Mapped("libQt6Charts"));
    QVERIFY(window->windowTitle().startsWith(u"Заработок и визиты"_s));

    // One window: asked again, the same one comes forward, also from minimized.
    window->showMinimized();
    HistoryModule::ShowStatisticsWindow(settings);
    QCOMPARE(HistoryModule::OpenWindow(), window.data());
    QVERIFY(!(window->windowState() & Qt::WindowMinimized));

    // Closed, it is gone; the next request makes a new one.
    window->close();
    // This polls while processing events until the window has been deleted.
    QTRY_VERIFY(!window);
    QVERIFY(!HistoryModule::OpenWindow());
    HistoryModule::ShowStatisticsWindow(settings);
    QVERIFY(HistoryModule::OpenWindow());
    // This deletes the second window so it does not outlive the test.
    delete HistoryModule::OpenWindow();
}

QTEST_MAIN(TestStatisticsModule)
#include "tst_statistics_module.moc"
