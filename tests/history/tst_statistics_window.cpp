#include "DarkPalette.h"
#include "HistorySeed.h"
#include "common/Clock.h"
#include "history/HistoryFigures.h"
#include "history/window/ChartScale.h"
#include "history/window/StatisticsWindow.h"
#include "ui/Readability.h"

#include <QAbstractBarSeries>
#include <QAbstractItemModel>
#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QScreen>
#include <QScrollBar>
#include <QStackedBarSeries>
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

// The window as a test holds it: on the stack, so closing must not delete it.
class TKeptWindow : public TfrmStatistics
{
public:
    explicit TKeptWindow(const TStatisticsWindowSettings& settings) : TfrmStatistics(settings)
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
    }
    // Shows the window and waits until it is on the screen.
    bool ShowExposed()
    {
        show();
        return QTest::qWaitForWindowExposed(this);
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

// `days` days up to kNow with a summary and visits each; the balance flat at `balance` when `flat`.
QString LongHistory(const QTemporaryDir& dir, bool flat = false, double balance = 0.12, int days = 60)
{
    const QString file = dir.filePath(u"long.sqlite"_s);
    THistoryStore store;
    store.Open(file);
    store.InOneTransaction([&] {
        for (int back = days - 1; back >= 0; --back) {
            const QDate date = QDate(2026, 12, 17).addDays(-back);
            const qint64 nine = QDateTime(date, QTime(9, 0)).toSecsSinceEpoch();
            store.AddSummary(Summary(nine, flat ? balance : 1.0 + 0.1 * (days - 1 - back)));
            store.AddVisit(Visit(nine + 600, TVisitMode::AutoSerfing, true));
            store.AddSummary(Summary(nine + 3600, flat ? balance : 1.05 + 0.1 * (days - 1 - back)));
        }
        return true;
    });
    return file;
}

// The labels a value axis writes at its ticks.
QStringList TickLabels(const QValueAxis* axis)
{
    QStringList labels;
    const double step = (axis->max() - axis->min()) / (axis->tickCount() - 1);
    for (int i = 0; i < axis->tickCount(); ++i)
        labels << QString::asprintf(qPrintable(axis->labelFormat()), axis->min() + i * step);
    return labels;
}

QValueAxis* ValueAxis(QChartView* view)
{
    const auto axes = view->chart()->axes(Qt::Vertical);
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

QCategoryAxis* DateAxis(QChartView* view)
{
    const auto axes = view->chart()->axes(Qt::Horizontal);
    return axes.isEmpty() ? nullptr : qobject_cast<QCategoryAxis*>(axes.first());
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
        Clock::SetForTests([] { return QDateTime::fromSecsSinceEpoch(kNow); });
    }
    void cleanupTestCase() { Clock::SetForTests({}); }
    void cleanup() { QApplication::setPalette(QPalette()); }
    void figuresPerSpan_data();
    void figuresPerSpan();
    void skippedDaysStandAsEmptyBars();
    void emptyHistory();
    void headComparesToday();
    void datesUnderTheBars_data();
    void datesUnderTheBars();
    void niceScales_data();
    void niceScales();
    void flatAccount();
    void withdrawalsBelowTheAxis();
    void placement_data();
    void placement();
    void opensOnItsOwnersScreen();
    void metricSitsWhereItActs();
    void hoverShowsValueAndTime();
    void hoverNearTheLine();
    void longHistoryDrawnToWidth();
    void exportsTheSpan();
    void darkPalette();
    void tableReadsAndFits();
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
    QTest::addColumn<int>("barCount"); // one a calendar day of the span, today the last
    // «Сегодня» is since midnight, as the head's «Сегодня».
    QTest::newRow("today") << int(THistorySpan::Day) << 1 << u"17.12.2026"_s << u"0,3"_s << u"0"_s << 2 << 1;
    QTest::newRow("week") << int(THistorySpan::Week) << 3 << u"17.12.2026"_s << u"0,3"_s << u"0,5"_s << 8 << 7;
    QTest::newRow("month") << int(THistorySpan::Month) << 3 << u"17.12.2026"_s << u"0,3"_s << u"0,5"_s << 8 << 30;
    QTest::newRow("all") << int(THistorySpan::All) << 3 << u"17.12.2026"_s << u"0,3"_s << u"0,5"_s << 8 << 3;
}

void TestStatisticsWindow::figuresPerSpan()
{
    QFETCH(int, span);
    QFETCH(int, rows);
    QFETCH(QString, newestDate);
    QFETCH(QString, newestEarned);
    QFETCH(QString, oldestWithdrawn);
    QFETCH(int, linePoints);
    QFETCH(int, barCount);
    TSeededStore seeded;
    TKeptWindow window(Settings(seeded.File));
    window.cmbSpan->setCurrentIndex(span);

    QCOMPARE(window.lblTodayEarned->text(), u"Сегодня: +0,3 $"_s);
    QCOMPARE(window.lblTodayVisits->text(), u"Визитов: 3"_s);
    QVERIFY(window.lblTodayVisits->accessibleName().contains(u"автосерфинг 3"_s));
    QCOMPARE(window.Figures().Days.size(), rows);
    window.tabCharts->setCurrentWidget(window.vtDays); // the table is filled once it is looked at
    const QAbstractItemModel* table = window.vtDays->model();
    QCOMPARE(table->rowCount(), rows);
    QCOMPARE(table->headerData(4, Qt::Horizontal, Qt::AccessibleTextRole).toString(), u"Заработок, $"_s);
    QCOMPARE(table->headerData(8, Qt::Horizontal, Qt::AccessibleTextRole).toString(), u"Автосерфинг"_s);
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
    QCOMPARE(sets.size(), barCount > 3 ? 3 : 2); // and the days before the history hatched
    QCOMPARE(sets[1]->at(sets[1]->count() - 1), 3.0);
    QCOMPARE(window.Bars().size(), barCount);
    QCOMPARE(sets[1]->count(), barCount);
    QCOMPARE(window.Bars().last().First, QDate(2026, 12, 17));

    // Another value on the same span.
    window.tabCharts->setCurrentIndex(0);
    window.cmbMetric->setCurrentIndex(int(THistoryMetric::Rating));
    line = qobject_cast<QLineSeries*>(window.chtLine->chart()->series().value(0));
    QCOMPARE(line->points().last().y(), 11.0);
    QCOMPARE(window.tabCharts->tabText(0), u"&Рейтинг"_s);
}

// Days the program did not run still have their place on the visits chart, and look unlike a day of
// nothing: hatched the full height, «нет данных» when pointed at.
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
        // The 16th: running, nothing surfed.
        store.AddSummary(Summary(At(2026, 12, 16, 9), 2.5));
    }
    TKeptWindow window(Settings(file));
    window.cmbSpan->setCurrentIndex(int(THistorySpan::Week));
    window.tabCharts->setCurrentIndex(1);
    QList<QDate> dates;
    QList<bool> data;
    for (const auto& bar : window.Bars()) {
        dates << bar.First;
        data << bar.HasData;
    }
    QCOMPARE(dates.first(), QDate(2026, 12, 11));
    QCOMPARE(dates.last(), QDate(2026, 12, 17));
    QCOMPARE(data, (QList<bool>{false, true, false, false, true, true, true}));
    const auto series = window.chtVisits->chart()->series();
    QCOMPARE(series.size(), 1);
    const QList<QBarSet*> sets = static_cast<QAbstractBarSeries*>(series[0])->barSets();
    QCOMPARE(sets.size(), 3);
    QList<double> counts, hatched;
    for (int i = 0; i < sets[1]->count(); ++i) {
        counts << sets[1]->at(i);
        hatched << sets[2]->at(i);
    }
    QCOMPARE(counts, (QList<double>{0, 1, 0, 0, 1, 0, 1}));
    QCOMPARE(sets[2]->label(), u"Нет данных"_s);
    QCOMPARE(sets[2]->brush().style(), Qt::BDiagPattern);
    const double top = ValueAxis(window.chtVisits)->max();
    QCOMPARE(hatched, (QList<double>{top, 0, top, top, 0, 0, 0}));
    Q_EMIT sets[2]->hovered(true, 2);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"13.12.2026, вс\nНет данных: программа не работала"_s);
    Q_EMIT sets[0]->hovered(true, 5); // the 16th: a zero day
    QTRY_COMPARE(QToolTip::text(), u"16.12.2026, ср\nВизитов: 0 (серфинг 0, автосерфинг 0)"_s);
    QToolTip::hideText();
}

void TestStatisticsWindow::emptyHistory()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"empty.sqlite"_s);
    {
        THistoryStore store;
        QVERIFY(store.Open(file));
    }
    TKeptWindow window(Settings(file));
    QCOMPARE(window.lblTodayEarned->text(), u"Сегодня: +0 $"_s);
    window.tabCharts->setCurrentWidget(window.vtDays);
    QCOMPARE(window.vtDays->model()->rowCount(), 0);
    window.tabCharts->setCurrentIndex(0);
    QCOMPARE(window.chtLine->chart()->title(), u"Нет данных за этот период"_s);
    window.tabCharts->setCurrentIndex(1);
    QCOMPARE(window.chtVisits->chart()->title(), u"Нет данных за этот период"_s);
    // Today counts from zero, the days before the history began have no figures.
    QCOMPARE(window.Bars().size(), 7);
    QVERIFY(window.Bars().last().HasData);
    QVERIFY(!window.Bars().first().HasData);
    // A store that is not there at all: the same empty window, no crash.
    TKeptWindow missing(Settings(dir.filePath(u"none.sqlite"_s)));
    QCOMPARE(missing.vtDays->model()->rowCount(), 0);
    QVERIFY(!QFile::exists(dir.filePath(u"none.sqlite"_s)));
}

void TestStatisticsWindow::headComparesToday()
{
    TSeededStore seeded;
    TKeptWindow window(Settings(seeded.File));
    // Its own name: the main window calls the exchange histories «статистика».
    QCOMPARE(window.windowTitle(), u"Заработок и визиты — demo"_s);
    QCOMPARE(window.lblYesterday->text(), u"Вчера: +0,2 $, визитов 0"_s);
    QCOMPARE(window.lblWeek->text(), u"7 дней: +1 $, визитов 6 (до того: +0 $, 0)"_s);
    // 1 $ and 6 visits in 31 minutes of surfing.
    QCOMPARE(window.lblPace->text(), u"В час серфинга: +1,93548 $, визитов 12"_s);
    QCOMPARE(window.lblBestDay->text(), u"Лучший день: 15.12.2026, +0,5 $"_s);
    QCOMPARE(window.lblForecast->text(), u"Прогноз на декабрь в сегодняшнем темпе: ≈ 5,2 $"_s);
    for (QLabel* label : {window.lblTodayEarned, window.lblTodayVisits, window.lblYesterday, window.lblWeek,
                          window.lblPace, window.lblBestDay, window.lblForecast}) {
        QVERIFY(!label->accessibleName().isEmpty());
        QCOMPARE(label->focusPolicy(), Qt::StrongFocus);
    }
    QVERIFY(window.lblTodayEarned->accessibleName().contains(u"вчера: 0,2"_s));
}

void TestStatisticsWindow::datesUnderTheBars_data()
{
    QTest::addColumn<int>("span");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bars");
    QTest::addColumn<int>("days");      // of history
    QTest::addColumn<QString>("today"); // the last bar's label
    for (const int width : {760, 1520}) {
        QTest::addRow("week at %d", width) << int(THistorySpan::Week) << width << 7 << 60 << u"17.12"_s;
        QTest::addRow("month at %d", width) << int(THistorySpan::Month) << width << 30 << 60 << u"17.12"_s;
        QTest::addRow("all time at %d", width) << int(THistorySpan::All) << width << 60 << 60 << u"17.12"_s;
        // Beyond two months a bar is a month: September to December.
        QTest::addRow("100 days at %d", width) << int(THistorySpan::All) << width << 4 << 100 << u"12.2026"_s;
    }
}

// Under the bars, upright dates a member can read: as many as have room, today's always.
void TestStatisticsWindow::datesUnderTheBars()
{
    QFETCH(int, span);
    QFETCH(int, width);
    QFETCH(int, bars);
    QFETCH(int, days);
    QFETCH(QString, today);
    QTemporaryDir dir;
    TKeptWindow window(Settings(LongHistory(dir, false, 0, days)));
    window.resize(width, 560);
    QVERIFY(window.ShowExposed());
    window.cmbSpan->setCurrentIndex(span);
    window.tabCharts->setCurrentIndex(1);
    QCOMPARE(window.Bars().size(), bars);
    QCategoryAxis* x = DateAxis(window.chtVisits);
    QVERIFY(x);
    QCOMPARE(x->labelsAngle(), 0);
    // Each label under its bar, and far enough from the next to be read whole, once the chart has
    // laid itself out.
    const QFontMetricsF metrics(x->labelsFont());
    auto misplaced = [&]() -> QString {
        const QStringList labels = x->categoriesLabels();
        if (labels.size() < 2 || labels.last() != today || x->endValue(labels.last()) != bars - 1)
            return u"today unlabelled: "_s + labels.join(u' ');
        const double slot = window.chtVisits->chart()->plotArea().width() / bars;
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (window.Bars().value(int(x->endValue(labels[i]))).Label != labels[i])
                return u"not under its bar: "_s + labels[i];
            if (i > 0 && (x->endValue(labels[i]) - x->endValue(labels[i - 1])) * slot <
                             metrics.horizontalAdvance(labels[i]) * 1.2)
                return u"crowded: "_s + labels.join(u' ');
        }
        return {};
    };
    QTRY_COMPARE(misplaced(), QString());
    const QStringList labels = x->categoriesLabels();
    // A week has room for every day, and so has a month at 1520 pixels.
    if (bars <= 7 || (width == 1520 && bars == 30))
        QCOMPARE(labels.size(), bars);
    else
        QVERIFY(labels.size() >= bars / 5);
    QDir().mkpath(u"/tmp/shots-stats"_s);
    QTest::qWait(300); // the chart's deferred layout, for the picture
    window.grab().save(u"/tmp/shots-stats/bars-%1-%2-%3.png"_s.arg(days).arg(bars).arg(width));
}

void TestStatisticsWindow::niceScales_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("flat money") << 0.12 << 0.12 << false
                                << QStringList{u"0,110"_s, u"0,115"_s, u"0,120"_s, u"0,125"_s, u"0,130"_s};
    QTest::newRow("flat zero") << 0.0 << 0.0 << false << QStringList{u"0,000"_s, u"0,005"_s, u"0,010"_s};
    QTest::newRow("flat large") << 250.0 << 250.0 << false
                                << QStringList{u"230"_s, u"240"_s, u"250"_s, u"260"_s, u"270"_s};
    QTest::newRow("money") << 1.0 << 2.5 << false << QStringList{u"1,0"_s, u"1,5"_s, u"2,0"_s, u"2,5"_s};
    QTest::newRow("below the axis") << -0.5 << 1.0 << false << QStringList{u"-0,5"_s, u"0,0"_s, u"0,5"_s, u"1,0"_s};
    QTest::newRow("few visits") << 0.0 << 3.0 << true << QStringList{u"0"_s, u"1"_s, u"2"_s, u"3"_s};
    QTest::newRow("no visits") << 0.0 << 0.0 << true << QStringList{u"0"_s, u"1"_s};
}

void TestStatisticsWindow::niceScales()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(bool, whole);
    QFETCH(QStringList, labels);
    const TAxisScale scale = NiceScale(low, high, whole, true);
    QCOMPARE(ScaleLabels(scale, u','), labels);
    QVERIFY(scale.Min <= low && scale.Max >= high);
}

// A balance that did not move: the axis still tells its ticks apart.
void TestStatisticsWindow::flatAccount()
{
    QTemporaryDir dir;
    TKeptWindow window(Settings(LongHistory(dir, true)));
    for (const int span : {int(THistorySpan::Day), int(THistorySpan::Week), int(THistorySpan::All)}) {
        window.cmbSpan->setCurrentIndex(span);
        for (QChartView* view : {window.chtLine, window.chtVisits, window.chtEarnings}) {
            window.tabCharts->setCurrentIndex(view == window.chtLine ? 0 : (view == window.chtVisits ? 1 : 2));
            const QValueAxis* y = ValueAxis(view);
            QVERIFY(y);
            const QStringList labels = TickLabels(y);
            QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
            QVERIFY2(labels.size() >= 2, qPrintable(labels.join(u' ')));
        }
        auto* line = qobject_cast<QLineSeries*>(window.chtLine->chart()->series().value(0));
        QVERIFY(line && line->count() > 0);
        const QValueAxis* y = ValueAxis(window.chtLine);
        QVERIFY(y->min() < 0.12 && y->max() > 0.12);
    }
}

// Money going out is drawn under the axis, never as a bar beside the earnings.
void TestStatisticsWindow::withdrawalsBelowTheAxis()
{
    TSeededStore seeded;
    TKeptWindow window(Settings(seeded.File));
    window.tabCharts->setCurrentIndex(2);
    const auto series = window.chtEarnings->chart()->series();
    QCOMPARE(series.size(), 1);
    QVERIFY(qobject_cast<QStackedBarSeries*>(series[0]));
    const QList<QBarSet*> sets = static_cast<QAbstractBarSeries*>(series[0])->barSets();
    QCOMPARE(sets.size(), 4); // with the days before the 15th hatched
    QCOMPARE(sets[2]->label(), u"Списания"_s);
    // The week: the 11th to the 17th; on the 15th 0.5 went out.
    QCOMPARE(window.Bars()[4].First, QDate(2026, 12, 15));
    QCOMPARE(sets[2]->at(4), -0.5);
    QCOMPARE(sets[0]->at(4), 0.5);
    for (int i = 0; i < sets[2]->count(); ++i)
        QVERIFY(sets[2]->at(i) <= 0);
    const QValueAxis* y = ValueAxis(window.chtEarnings);
    QVERIFY(y->min() <= -0.5);
    QVERIFY(y->max() >= 1.0); // 0.5 earned and 0.5 from the exchange stacked
    QVERIFY(TickLabels(y).contains(u"0.0"_s) || TickLabels(y).contains(u"0"_s));
    // The bar's tip gives the day's sum and its parts.
    Q_EMIT sets[2]->hovered(true, 4);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"15.12.2026, вт\nИтог: +0,5 $\nзаработок +0,5 $, биржа +0,5 $, списания -0,5 $"_s);
    QToolTip::hideText();
}

void TestStatisticsWindow::placement_data()
{
    QTest::addColumn<QRect>("workArea");
    QTest::addColumn<QRect>("placed");
    // A window of 760x560 that can shrink to 600x420, in a frame of 4 pixels and a 24-pixel title bar.
    // Room enough: its own size, its frame in the middle.
    QTest::newRow("1280x1024") << QRect(0, 0, 1280, 994) << QRect(260, 229, 760, 560);
    // A second screen to the right, a panel at its top.
    QTest::newRow("second screen") << QRect(1920, 30, 1280, 994) << QRect(2180, 259, 760, 560);
    // 1920x1080 at twice the scale is 960x540, less a panel: the window shrinks to fit, frame and all.
    QTest::newRow("2x of 1920x1080") << QRect(0, 0, 960, 510) << QRect(100, 28, 760, 478);
    // Smaller than its least size: its title bar stays on the screen.
    QTest::newRow("800x400") << QRect(0, 0, 800, 400) << QRect(20, 28, 760, 420);
}

void TestStatisticsWindow::placement()
{
    QFETCH(QRect, workArea);
    QFETCH(QRect, placed);
    const QMargins frame(4, 28, 4, 4);
    QCOMPARE(PlaceInWorkArea(QSize(760, 560), QSize(600, 420), frame, workArea), placed);
}

// On the screen of the window it is opened from, inside its work area, frame and all: at twice the
// scale of 1920x1080 as on a plain screen (the suite runs once at each).
void TestStatisticsWindow::opensOnItsOwnersScreen()
{
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    TSeededStore seeded;
    TStatisticsWindowSettings settings = Settings(seeded.File);
    settings.Owner = &owner;
    TKeptWindow window(settings);
    QVERIFY(window.ShowExposed());
    const QRect area = owner.screen()->availableGeometry();
    QCOMPARE(window.screen(), owner.screen());
    QVERIFY2(area.contains(window.frameGeometry()),
             qPrintable(u"%1 in %2"_s.arg(QDebug::toString(window.frameGeometry()), QDebug::toString(area))));
    QVERIFY(qAbs(window.frameGeometry().center().x() - area.center().x()) <= 1);
    QDir().mkpath(u"/tmp/shots-stats"_s);
    window.grab().save(
        u"/tmp/shots-stats/placed-%1x%2@%3.png"_s.arg(area.width()).arg(area.height()).arg(window.devicePixelRatio()));
}

// «Показатель» chooses the line only: it sits on the line's page, not above the other tabs.
void TestStatisticsWindow::metricSitsWhereItActs()
{
    TSeededStore seeded;
    TKeptWindow window(Settings(seeded.File));
    QVERIFY(window.ShowExposed());
    QVERIFY(window.tabCharts->widget(0)->isAncestorOf(window.cmbMetric));
    QCOMPARE(window.cmbMetric->accessibleName(), u"Показатель"_s);
    QCOMPARE(window.cmbSpan->accessibleName(), u"Период"_s);
    QVERIFY(window.cmbMetric->isVisible());
    for (int page : {1, 2, 3}) {
        window.tabCharts->setCurrentIndex(page);
        QVERIFY(!window.cmbMetric->isVisible());
    }
}

void TestStatisticsWindow::hoverShowsValueAndTime()
{
    TSeededStore seeded;
    TKeptWindow window(Settings(seeded.File));
    QVERIFY(window.ShowExposed());
    window.tabCharts->setCurrentIndex(1);
    const auto series = window.chtVisits->chart()->series();
    const QList<QBarSet*> sets = static_cast<QAbstractBarSeries*>(series.value(0))->barSets();
    QVERIFY(sets.size() >= 2);
    Q_EMIT sets[0]->hovered(true, 4); // surfing on the 15th: the tip is the day's, both kinds
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"15.12.2026, вт\nВизитов: 3 (серфинг 2, автосерфинг 1)"_s);
    // The pointer at rest: the chart's own tooltip event finds no item tip and must not hide the day's.
    const QPoint middle = window.chtVisits->viewport()->rect().center();
    QHelpEvent rest(QEvent::ToolTip, middle, window.chtVisits->viewport()->mapToGlobal(middle));
    QApplication::sendEvent(window.chtVisits->viewport(), &rest);
    QTest::qWait(600); // past the delay a tip is hidden after
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"15.12.2026, вт\nВизитов: 3 (серфинг 2, автосерфинг 1)"_s);
    Q_EMIT sets[0]->hovered(false, 4);
    QTRY_VERIFY(!QToolTip::isVisible());
}

// The pointer near the line, not on it, picks the nearest point: a marker there and its value with
// the unit.
void TestStatisticsWindow::hoverNearTheLine()
{
    TSeededStore seeded;
    TKeptWindow window(Settings(seeded.File));
    window.resize(760, 560);
    QVERIFY(window.ShowExposed());
    QChart* chart = window.chtLine->chart();
    QTRY_VERIFY(chart->plotArea().width() > 100);
    // 20 pixels above the 11 o'clock point of today, a little to its right.
    const QPointF point(double(At(2026, 12, 17, 11)) * 1000.0, 2.0);
    const QPoint onView = window.chtLine->mapFromScene(chart->mapToScene(chart->mapToPosition(point))) + QPoint(3, -20);
    QMouseEvent move(QEvent::MouseMove, onView, window.chtLine->viewport()->mapToGlobal(onView), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window.chtLine->viewport(), &move);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"Баланс: 2 $\n17.12.2026 11:00:00"_s);
    QHelpEvent rest(QEvent::ToolTip, onView, window.chtLine->viewport()->mapToGlobal(onView));
    QApplication::sendEvent(window.chtLine->viewport(), &rest);
    QTest::qWait(600); // past the delay a tip is hidden after
    QVERIFY(QToolTip::isVisible());
    QVERIFY(window.serLineMarker);
    QCOMPARE(window.serLineMarker->points(), (QList<QPointF>{point}));
    QDir().mkpath(u"/tmp/shots-stats"_s);
    window.grab().save(u"/tmp/shots-stats/hover.png"_s);
    // Credits come with theirs.
    window.cmbMetric->setCurrentIndex(int(THistoryMetric::Credits));
    QApplication::sendEvent(window.chtLine->viewport(), &move);
    QTRY_VERIFY(QToolTip::text().startsWith(u"Кредиты: 95 кр."_s));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window.chtLine->viewport(), &leave);
    QTRY_VERIFY(!QToolTip::isVisible());
    QCOMPARE(window.serLineMarker->count(), 0);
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
    TKeptWindow window(Settings(file));
    window.resize(800, 600);
    QVERIFY(window.ShowExposed());
    auto* line = qobject_cast<QLineSeries*>(window.chtLine->chart()->series().value(0));
    QVERIFY(window.Figures().SeriesOf(THistoryMetric::Balance).size() > 50000);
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
    TKeptWindow window(Settings(seeded.File));
    window.cmbSpan->setCurrentIndex(int(THistorySpan::Day));
    const QString target = seeded.Dir.filePath(u"export.csv"_s);
    TfrmStatistics::SetSaveFileAnswerForTests([target] { return target; });
    window.btnExport->click();
    TfrmStatistics::SetSaveFileAnswerForTests({});
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray csv = f.readAll();
    QVERIFY(csv.contains(";1,8;")); // the user's separator, fields apart by ';'
    const auto days = DaysFromCsv(csv);
    QVERIFY(days);
    QCOMPARE(days->size(), 1); // the chosen span only: today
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
    TKeptWindow window(Settings(seeded.File));
    window.resize(760, 560);
    QVERIFY(window.ShowExposed());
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

// Every column in a window of the usual width, and its text readable whatever grey a theme gives it.
void TestStatisticsWindow::tableReadsAndFits()
{
    QPalette grey = DarkPalette();
    grey.setColor(QPalette::Text, QColor(0x91, 0x91, 0x91));
    grey.setColor(QPalette::Base, QColor(0x2D, 0x2D, 0x2D));
    QApplication::setPalette(grey);
    TSeededStore seeded;
    TKeptWindow window(Settings(seeded.File));
    window.resize(760, 560);
    QVERIFY(window.ShowExposed());
    window.tabCharts->setCurrentWidget(window.vtDays);
    const QPalette table = window.vtDays->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        QVERIFY2(ContrastRatio(table.color(group, QPalette::Text), table.color(group, QPalette::Base)) >= 7,
                 qPrintable(table.color(group, QPalette::Text).name()));
    QTRY_VERIFY(window.vtDays->horizontalHeader()->length() <= window.vtDays->viewport()->width());
    QTRY_VERIFY(!window.vtDays->horizontalScrollBar()->isVisible());
    QDir().mkpath(u"/tmp/shots-stats"_s);
    window.grab().save(u"/tmp/shots-stats/table-grey.png"_s);

    // A theme whose text reads keeps it.
    QApplication::setPalette(DarkPalette());
    QTRY_COMPARE(window.vtDays->palette().color(QPalette::Text), DarkPalette().color(QPalette::Text));
}

void TestStatisticsWindow::keyboardAlone()
{
    TSeededStore seeded;
    auto* window = new TfrmStatistics(Settings(seeded.File));
    QPointer<TfrmStatistics> alive(window);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Today's earnings first, then the rest of the head, figure by figure, then the span.
    QCOMPARE(QApplication::focusWidget(), window->lblTodayEarned);
    for (QWidget* next :
         std::initializer_list<QWidget*>{window->lblTodayVisits, window->lblYesterday, window->lblWeek, window->lblPace,
                                         window->lblBestDay, window->lblForecast, window->cmbSpan}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // Arrows change the span and the figures follow.
    QTest::keyClick(window->cmbSpan, Qt::Key_Down);
    QCOMPARE(window->Span(), THistorySpan::Month);
    QTest::keyClick(window->cmbSpan, Qt::Key_Up);
    QTest::keyClick(window->cmbSpan, Qt::Key_Up);
    QCOMPARE(window->Span(), THistorySpan::Day);
    QCOMPARE(window->Figures().Days.size(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->btnExport);
    // Every tab by its letter; the table takes the arrows.
    AltLetter(window, u'т'); // "&Таблица" on a Russian layout
    QCOMPARE(window->tabCharts->currentWidget(), window->vtDays);
    QCOMPARE(window->vtDays->model()->rowCount(), 1);
    // Tab reaches the tab bar, whose arrows turn the pages.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(window->tabCharts->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(window->tabCharts->currentIndex(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(window->tabCharts->currentIndex(), 3);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(window->tabCharts->currentIndex(), 0);
    // On the line's page, Alt+О reaches what it draws.
    AltLetter(window, u'о');
    QCOMPARE(QApplication::focusWidget(), window->cmbMetric);
    QTest::keyClick(window->cmbMetric, Qt::Key_Down);
    QCOMPARE(window->Metric(), THistoryMetric::Credits);
    // Alt+П goes to the span.
    AltLetter(window, u'п');
    QCOMPARE(QApplication::focusWidget(), window->cmbSpan);
    // Escape closes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!alive);
}

QTEST_MAIN(TestStatisticsWindow)
#include "tst_statistics_window.moc"
