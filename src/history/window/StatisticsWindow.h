#pragma once

#include "history/HistoryFigures.h"
#include "history/HistoryStore.h"
#include "history/StatisticsWindowApi.h"

#include <QWidget>

#include <array>
#include <functional>

class QBarSeries;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QStackedBarSeries;
class QTabWidget;
class QTableView;
class QTimer;
class TDayTableModel;

// "Статистика": today's earnings and visits in large figures, the balance (or credits, rating) over a
// chosen span, visits and balance changes per day, and the same figures as a table for screen
// readers. Reads its own connection to the journal's store; never writes it.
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
    // Tests fix the clock (seconds since 1970).
    static void SetClockForTests(std::function<qint64()> clock);

    const THistoryFigures& Figures() const { return FFigures; }
    THistorySpan Span() const;
    THistoryMetric Metric() const;
    // The number as this window writes it, with the user's separator.
    QString NumberText(double value) const;

    QLabel* lblTodayEarned = nullptr;
    QLabel* lblTodayVisits = nullptr;
    QComboBox* cmbSpan = nullptr;
    QComboBox* cmbMetric = nullptr;
    QPushButton* btnExport = nullptr;
    QTabWidget* tabCharts = nullptr;
    QChartView* chtLine = nullptr;
    QChartView* chtVisits = nullptr;
    QChartView* chtEarnings = nullptr;
    QLabel* lblEarningsNote = nullptr;
    QTableView* vtDays = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildForm();
    void ApplyTheme();
    void FillToday();
    void FillLine();
    void FillBars();
    void FillTable();
    void FillShownPage();
    void btnExportClick();
    QString DayText(const QDate& date) const;
    QString TimeText(qint64 time) const;

    TStatisticsWindowSettings FSettings;
    THistoryStore FStore;
    THistoryFigures FFigures;
    TDayTableModel* FTable = nullptr;
    QTimer* FRefresh = nullptr;
    int FLineWidth = 0;
    std::array<bool, 3> FStale{}; // the line, the two bar charts, the table: not drawn for these figures
};
