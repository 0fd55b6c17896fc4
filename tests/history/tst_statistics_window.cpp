#include "DarkPalette.h"
#include "HistorySeed.h"
#include "history/HistoryFigures.h"
#include "history/window/StatisticsWindow.h"
#include "ui/Readability.h"

#include <QAbstractBarSeries>
#include <QAbstractItemModel>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QValueAxis>

#include <memory>

namespace {

struct TSeededStore
{
    QTemporaryDir Dir;
    QString File;
    TSeededStore()
    {
        File = Dir.filePath(u"demo.sqlite"_s);
        THistoryStore store;
        store.Open(File);
        Seed(store);
    }
};

TStatisticsWindowSettings Settings(const QString& file)
{
    TStatisticsWindowSettings s;
    s.StoreFile = file;
    s.Login = u"demo"_s;
    s.DecimalSeparator = u',';
    return s;
}

// Alt and a Cyrillic letter, as a Russian keyboard layout sends it.
void AltLetter(QWidget* window, QChar letter)
{
    const auto key = Qt::Key(letter.toUpper().unicode());
    QTest::sendKeyEvent(QTest::Press, window, key, QString(letter), Qt::AltModifier);
    QTest::sendKeyEvent(QTest::Release, window, key, QString(letter), Qt::AltModifier);
}

} // namespace

class TestStatisticsWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TfrmStatistics::SetClockForTests([] { return kNow; });
    }
    void cleanup() { QApplication::setPalette(QPalette()); }
    void figuresPerSpan_data();
    void figuresPerSpan();
    void skippedDaysStandAsEmptyBars();
    void emptyHistory();
    void hoverShowsValueAndTime();
    void longHistoryDrawnToWidth();
    void exportsTheSpan();
    void darkPalette();
    void keyboardAlone();
};

void TestStatisticsWindow::figuresPerSpan_data()
{
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("newestDate");
    QTest::addColumn<QString>("newestEarned");
    QTest::addColumn<QString>("oldestWithdrawn");
    QTest::addColumn<int>("linePoints");
    QTest::newRow("day") << int(THistorySpan::Day) << 2 << u"17.12.2026"_s << u"0,3"_s << u"0"_s << 3;
    QTest::newRow("week") << int(THistorySpan::Week) << 3 << u"17.12.2026"_s << u"0,3"_s << u"0,5"_s << 8;
    QTest::newRow("month") << int(THistorySpan::Month) << 3 << u"17.12.2026"_s << u"0,3"_s << u"0,5"_s << 8;
    QTest::newRow("all") << int(THistorySpan::All) << 3 << u"17.12.2026"_s << u"0,3"_s << u"0,5"_s << 8;
}

void TestStatisticsWindow::figuresPerSpan()
{
    QFETCH(int, span);
    QFETCH(int, rows);
    QFETCH(QString, newestDate);
    QFETCH(QString, newestEarned);
    QFETCH(QString, oldestWithdrawn);
    QFETCH(int, linePoints);
    TSeededStore seeded;
    TfrmStatistics window(Settings(seeded.File));
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.cmbSpan->setCurrentIndex(span);

    QCOMPARE(window.lblTodayEarned->text(), u"Сегодня: +0,3 $"_s);
    QCOMPARE(window.lblTodayVisits->text(), u"Визитов: 3"_s);
    QVERIFY(window.lblTodayVisits->accessibleName().contains(u"автосерфинг 3"_s));
    QCOMPARE(window.Figures().Days.size(), rows);
    window.tabCharts->setCurrentWidget(window.vtDays); // the table is filled once it is looked at
    const QAbstractItemModel* table = window.vtDays->model();
    QCOMPARE(table->rowCount(), rows);
    QCOMPARE(table->headerData(4, Qt::Horizontal).toString(), u"Заработок, $"_s);
    QCOMPARE(table->index(0, 0).data().toString(), newestDate);
    QCOMPARE(table->index(0, 4).data().toString(), newestEarned);
    QCOMPARE(table->index(0, 8).data().toString(), u"3"_s); // autosurfing today
    QCOMPARE(table->index(rows - 1, 6).data().toString(), oldestWithdrawn);

    auto* line = qobject_cast<QLineSeries*>(window.chtLine->chart()->series().value(0));
    QVERIFY(line);
    QCOMPARE(line->count(), linePoints);
    QCOMPARE(line->points().last().y(), 2.0);
    // The visits chart: surfing and autosurfing stacked per day.
    window.tabCharts->setCurrentIndex(1);
    const auto bars = window.chtVisits->chart()->series();
    QCOMPARE(bars.size(), 1);
    const QList<QBarSet*> sets = static_cast<QAbstractBarSeries*>(bars[0])->barSets();
    QCOMPARE(sets.size(), 2);
    QCOMPARE(sets[1]->at(sets[1]->count() - 1), 3.0);

    // Another value on the same span.
    window.tabCharts->setCurrentIndex(0);
    window.cmbMetric->setCurrentIndex(int(THistoryMetric::Rating));
    line = qobject_cast<QLineSeries*>(window.chtLine->chart()->series().value(0));
    QCOMPARE(line->points().last().y(), 11.0);
    QCOMPARE(window.tabCharts->tabText(0), u"&Рейтинг"_s);
}

// Days the program did not run still have their place on the visits chart: the bars keep the calendar.
void TestStatisticsWindow::skippedDaysStandAsEmptyBars()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"gaps.sqlite"_s);
    {
        THistoryStore store;
        QVERIFY(store.Open(file));
        for (int day : {12, 15, 17}) {
            store.AddSummary(Summary(At(2026, 12, day, 9), 1.0 + day / 10.0));
            store.AddVisit(Visit(At(2026, 12, day, 10), TVisitMode::AutoSerfing, true));
        }
    }
    TfrmStatistics window(Settings(file));
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.cmbSpan->setCurrentIndex(int(THistorySpan::Month));
    window.tabCharts->setCurrentIndex(1);
    const auto series = window.chtVisits->chart()->series();
    QCOMPARE(series.size(), 1);
    const auto axes = window.chtVisits->chart()->axes(Qt::Horizontal);
    QCOMPARE(axes.size(), 1);
    auto* days = qobject_cast<QBarCategoryAxis*>(axes[0]);
    QVERIFY(days);
    QCOMPARE(days->categories(), (QStringList{u"12.12"_s, u"13.12"_s, u"14.12"_s, u"15.12"_s, u"16.12"_s, u"17.12"_s}));
    const QBarSet* autoSerfing = static_cast<QAbstractBarSeries*>(series[0])->barSets().value(1);
    QVERIFY(autoSerfing);
    QList<double> counts;
    for (int i = 0; i < autoSerfing->count(); ++i)
        counts << autoSerfing->at(i);
    QCOMPARE(counts, (QList<double>{1, 0, 0, 1, 0, 1}));
}

void TestStatisticsWindow::emptyHistory()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"empty.sqlite"_s);
    {
        THistoryStore store;
        QVERIFY(store.Open(file));
    }
    TfrmStatistics window(Settings(file));
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(window.lblTodayEarned->text(), u"Сегодня: +0 $"_s);
    window.tabCharts->setCurrentWidget(window.vtDays);
    QCOMPARE(window.vtDays->model()->rowCount(), 0);
    window.tabCharts->setCurrentIndex(0);
    QCOMPARE(window.chtLine->chart()->title(), u"Нет данных за этот период"_s);
    // A store that is not there at all: the same empty window, no crash.
    TfrmStatistics missing(Settings(dir.filePath(u"none.sqlite"_s)));
    missing.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(missing.vtDays->model()->rowCount(), 0);
    QVERIFY(!QFile::exists(dir.filePath(u"none.sqlite"_s)));
}

void TestStatisticsWindow::hoverShowsValueAndTime()
{
    TSeededStore seeded;
    TfrmStatistics window(Settings(seeded.File));
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* line = qobject_cast<QLineSeries*>(window.chtLine->chart()->series().value(0));
    QVERIFY(line);
    Q_EMIT line->hovered(QPointF(double(At(2026, 12, 17, 11)) * 1000.0, 2.5), true);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"Баланс: 2,5\n17.12.2026 11:00:00"_s);
    Q_EMIT line->hovered(QPointF(), false);
    QTRY_VERIFY(!QToolTip::isVisible());

    window.tabCharts->setCurrentIndex(2);
    const auto series = window.chtEarnings->chart()->series();
    const QList<QBarSet*> sets = static_cast<QAbstractBarSeries*>(series.value(0))->barSets();
    QCOMPARE(sets.size(), 3);
    Q_EMIT sets[0]->hovered(true, 0); // earned on the 15th
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"Заработок: 0,5 $\n15.12"_s);
}

void TestStatisticsWindow::longHistoryDrawnToWidth()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"long.sqlite"_s);
    {
        THistoryStore store;
        QVERIFY(store.Open(file));
        // A summary every 10 seconds for a week: far more points than pixels.
        for (qint64 t = kNow - 7 * 86400 + 60; t < kNow; t += 10)
            store.AddSummary(Summary(t, double(t % 977) / 100));
    }
    TfrmStatistics window(Settings(file));
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(800, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* line = qobject_cast<QLineSeries*>(window.chtLine->chart()->series().value(0));
    QVERIFY(window.Figures().SeriesOf(THistoryMetric::Balance).size() > 60000);
    QVERIFY(line->count() <= 2 * window.chtLine->width() + 2);
    // The extremes survive the cut.
    double low = 1e9, high = -1e9;
    for (const QPointF& p : line->points()) {
        low = std::min(low, p.y());
        high = std::max(high, p.y());
    }
    QCOMPARE(low, 0.0);
    QCOMPARE(high, 9.76);
}

void TestStatisticsWindow::exportsTheSpan()
{
    TSeededStore seeded;
    TfrmStatistics window(Settings(seeded.File));
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.cmbSpan->setCurrentIndex(int(THistorySpan::Day));
    const QString target = seeded.Dir.filePath(u"export.csv"_s);
    TfrmStatistics::SetSaveFileAnswerForTests([target] { return target; });
    window.btnExport->click();
    TfrmStatistics::SetSaveFileAnswerForTests({});
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray csv = f.readAll();
    QVERIFY(csv.contains(";1,7;")); // the user's separator, fields apart by ';'
    const auto days = DaysFromCsv(csv);
    QVERIFY(days);
    QCOMPARE(days->size(), 2); // the chosen span only
    QCOMPARE(days->last().Date, QDate(2026, 12, 17));
    QVERIFY(qAbs(days->last().Earned - 0.3) < 1e-12);
    QCOMPARE(days->last().AutoSerfingVisits, 3);

    QString error;
    QVERIFY(!window.ExportTo(seeded.Dir.filePath(u"no/such/folder/x.csv"_s), &error));
    QVERIFY(!error.isEmpty());
}

void TestStatisticsWindow::darkPalette()
{
    QApplication::setPalette(DarkPalette());
    TSeededStore seeded;
    TfrmStatistics window(Settings(seeded.File));
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.resize(760, 560);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QColor background = window.palette().color(QPalette::Window);
    for (int page : {1, 2, 0})
        window.tabCharts->setCurrentIndex(page); // every chart drawn
    for (QChartView* view : {window.chtLine, window.chtVisits, window.chtEarnings}) {
        QChart* chart = view->chart();
        QCOMPARE(chart->theme(), QChart::ChartThemeDark);
        QCOMPARE(chart->backgroundBrush().color(), background);
        for (QAbstractAxis* axis : chart->axes())
            QVERIFY2(ContrastRatio(axis->labelsColor(), background) >= kMinTextContrast,
                     qPrintable(axis->labelsColor().name()));
        QVERIFY(ContrastRatio(chart->legend()->labelColor(), background) >= kMinTextContrast);
    }
    for (QLabel* label : {window.lblTodayEarned, window.lblTodayVisits, window.lblEarningsNote})
        QVERIFY(ContrastRatio(label->palette().color(label->foregroundRole()), background) >= kMinTextContrast);
    // What is drawn is dark too: the chart's corner takes the window's colour.
    const QImage picture = window.chtLine->grab().toImage();
    QVERIFY(picture.pixelColor(4, 4).lightness() < 80);

    // A theme switched back to light while open: the charts follow.
    QApplication::setPalette(QPalette(Qt::white));
    QTRY_COMPARE(window.chtLine->chart()->theme(), QChart::ChartThemeLight);
}

void TestStatisticsWindow::keyboardAlone()
{
    TSeededStore seeded;
    auto* window = new TfrmStatistics(Settings(seeded.File));
    QPointer<TfrmStatistics> alive(window);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The span first; arrows change it and the figures follow.
    QCOMPARE(QApplication::focusWidget(), window->cmbSpan);
    QTest::keyClick(window->cmbSpan, Qt::Key_Down);
    QCOMPARE(window->Span(), THistorySpan::Month);
    QTest::keyClick(window->cmbSpan, Qt::Key_Up);
    QTest::keyClick(window->cmbSpan, Qt::Key_Up);
    QCOMPARE(window->Span(), THistorySpan::Day);
    QCOMPARE(window->Figures().Days.size(), 2);
    // Tab walks the controls, then the charts.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->cmbMetric);
    QTest::keyClick(window->cmbMetric, Qt::Key_Down);
    QCOMPARE(window->Metric(), THistoryMetric::Credits);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->btnExport);
    // Every tab by its letter; the table takes the arrows.
    AltLetter(window, u'т'); // "&Таблица" on a Russian layout
    QCOMPARE(window->tabCharts->currentWidget(), window->vtDays);
    QCOMPARE(window->vtDays->model()->rowCount(), 2);
    // Tab reaches the tab bar, whose arrows turn the pages.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(window->tabCharts->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(window->tabCharts->currentIndex(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(window->tabCharts->currentIndex(), 3);
    // Alt+П goes to the span.
    AltLetter(window, u'п');
    QCOMPARE(QApplication::focusWidget(), window->cmbSpan);
    // Escape closes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!alive);
}

QTEST_MAIN(TestStatisticsWindow)
#include "tst_statistics_window.moc"
