#pragma once

#include "history/HistoryFigures.h"
#include "history/HistoryGlance.h"
#include "history/HistoryStore.h"
#include "history/StatisticsWindowApi.h"

#include <QWidget>

#include <array>
#include <functional>

class QBarSeries;
class QCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QStackedBarSeries;
class QTabWidget;
class QTableView;
class QTimer;
class TDayTableModel;

// "Заработок и визиты": today's earnings and visits in large figures with what they compare to, the
// balance (or credits, rating) over a chosen span, visits and balance changes per day, and the same
// figures as a table for screen readers. Reads its own connection to the journal's store; never
// writes it. Named apart from the two exchange histories the main window calls «статистика».
class TfrmStatistics : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmStatistics(const TStatisticsWindowSettings& settings, QWidget* parent = nullptr);
    ~TfrmStatistics() override;

    // Reads the store again and redraws.
    void Reload();
    // Writes the chosen span's days to `file`; false with the reason in `error` when it cannot.
    bool ExportTo(const QString& file, QString* error = nullptr);
    // Tests answer the save dialog instead of a person (an empty function undoes it).
    static void SetSaveFileAnswerForTests(std::function<QString()> answer);

    const THistoryFigures& Figures() const { return FFigures; }
    const THistoryGlance& Glance() const { return FGlance; }
    THistorySpan Span() const;
    THistoryMetric Metric() const;
    // The number as this window writes it, with the user's separator.
    QString NumberText(double value) const;

    QLabel* lblTodayEarned = nullptr;
    QLabel* lblTodayVisits = nullptr;
    QLabel* lblYesterday = nullptr;
    QLabel* lblWeek = nullptr;
    QLabel* lblPace = nullptr;
    QLabel* lblBestDay = nullptr;
    QLabel* lblForecast = nullptr;
    QComboBox* cmbSpan = nullptr;
    QComboBox* cmbMetric = nullptr;
    QPushButton* btnExport = nullptr;
    QTabWidget* tabCharts = nullptr;
    QChartView* chtLine = nullptr;
    QScatterSeries* serLineMarker = nullptr; // the point under the pointer
    QChartView* chtVisits = nullptr;
    QChartView* chtEarnings = nullptr;
    QLabel* lblEarningsNote = nullptr;
    QTableView* vtDays = nullptr;

    // One bar of the two bar charts: a day, or a month over long spans.
    struct TBar
    {
        QDate First;   // its first day
        QString Label; // under the bar
        bool Month = false;
        bool HasData = false;
        THistoryDay Sum;
    };
    const QVector<TBar>& Bars() const { return FBars; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildForm();
    void ApplyTheme();
    void FillHead();
    void PlaceWindow(const QWidget* owner);
    void LabelBars(QChartView* view);
    void ShowLineTip(const QPoint& viewportPos);
    void HideLineTip();
    void ShowBarTip(QChartView* view, int index);
    void ColourBars();
    void FillLine();
    void FillBars();
    void FillTable();
    void FillShownPage();
    void btnExportClick();
    QString DayText(const QDate& date) const;
    QString TimeText(qint64 time) const;
    QString SignedMoney(double value) const;
    QString BarDayText(const TBar& bar) const;

    TStatisticsWindowSettings FSettings;
    THistoryStore FStore;
    THistoryFigures FFigures;
    THistoryGlance FGlance;
    QVector<TBar> FBars;
    QVector<THistoryPoint> FLinePoints; // as drawn
    TDayTableModel* FTable = nullptr;
    QTimer* FRefresh = nullptr;
    int FLineWidth = 0;
    std::array<bool, 3> FStale{}; // the line, the two bar charts, the table: not drawn for these figures
};
