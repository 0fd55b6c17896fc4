#include "StatisticsWindow.h"

#include "DayTableModel.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBoxLayout>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStackedBarSeries>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

std::function<QString()> gSaveFileAnswer;
std::function<qint64()> gClock;

qint64 Now()
{
    return gClock ? gClock() : QDateTime::currentSecsSinceEpoch();
}

// Bars beyond about two months no longer fit a day each; then a bar is a month.
constexpr int kMostDayBars = 62;

struct TBar
{
    QString Label;
    THistoryDay Sum;
};

QString BarLabel(const QDate& date, bool byMonth)
{
    return byMonth ? date.toString(u"MM.yyyy"_s) : date.toString(u"dd.MM"_s);
}

QDate NextPeriod(const QDate& date, bool byMonth)
{
    return byMonth ? QDate(date.year(), date.month(), 1).addMonths(1) : date.addDays(1);
}

// One bar per day (or month) from the first to the last: a period the history skipped (the program was
// not running) stands as an empty bar, so the bars keep the calendar's pace.
QVector<TBar> Bars(const QVector<THistoryDay>& days, bool byMonth)
{
    QVector<TBar> bars;
    QDate next;
    for (const THistoryDay& d : days) {
        const QString label = BarLabel(d.Date, byMonth);
        for (; next.isValid() && next < d.Date && BarLabel(next, byMonth) != label; next = NextPeriod(next, byMonth)) {
            bars.append({BarLabel(next, byMonth), {}});
            bars.last().Sum.Date = next;
        }
        if (bars.isEmpty() || bars.last().Label != label)
            bars.append({label, {}});
        THistoryDay& sum = bars.last().Sum;
        sum.Date = d.Date;
        sum.Earned += d.Earned;
        sum.Traded += d.Traded;
        sum.Withdrawn += d.Withdrawn;
        sum.SerfingVisits += d.SerfingVisits;
        sum.AutoSerfingVisits += d.AutoSerfingVisits;
        next = NextPeriod(d.Date, byMonth);
    }
    return bars;
}

bool IsDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QString MetricName(THistoryMetric metric)
{
    switch (metric) {
    case THistoryMetric::Balance:
        return u"Баланс"_s;
    case THistoryMetric::Credits:
        return u"Кредиты"_s;
    case THistoryMetric::Rating:
        return u"Рейтинг"_s;
    }
    return {};
}

} // namespace

TfrmStatistics::TfrmStatistics(const TStatisticsWindowSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), FSettings(settings)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(FSettings.Login.isEmpty() ? u"Статистика"_s : u"Статистика — "_s + FSettings.Login);
    BuildForm();
    FStore.Open(FSettings.StoreFile, THistoryStore::TMode::ReadOnly);
    // While open, the figures follow the journal; a closed window costs nothing.
    FRefresh = new QTimer(this);
    FRefresh->setInterval(60 * 1000);
    connect(FRefresh, &QTimer::timeout, this, &TfrmStatistics::Reload);
    FRefresh->start();
    Reload();
}

TfrmStatistics::~TfrmStatistics() = default;

void TfrmStatistics::SetSaveFileAnswerForTests(std::function<QString()> answer)
{
    gSaveFileAnswer = std::move(answer);
}

void TfrmStatistics::SetClockForTests(std::function<qint64()> clock)
{
    gClock = std::move(clock);
}

void TfrmStatistics::BuildForm()
{
    resize(760, 560);
    auto* layout = new QVBoxLayout(this);

    QFont large = font();
    large.setPointSizeF(large.pointSizeF() * 1.8);
    large.setBold(true);
    auto* today = new QHBoxLayout;
    lblTodayEarned = new QLabel(this);
    lblTodayVisits = new QLabel(this);
    for (QLabel* label : {lblTodayEarned, lblTodayVisits}) {
        label->setFont(large);
        label->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
        label->setFocusPolicy(Qt::StrongFocus); // a screen reader reaches the figures with Tab
        today->addWidget(label, 1);
    }
    layout->addLayout(today);

    auto* controls = new QHBoxLayout;
    auto* lblSpan = new QLabel(u"&Период:"_s, this);
    cmbSpan = new QComboBox(this);
    cmbSpan->addItems({u"День"_s, u"Неделя"_s, u"Месяц"_s, u"Всё время"_s});
    cmbSpan->setCurrentIndex(1);
    lblSpan->setBuddy(cmbSpan);
    auto* lblMetric = new QLabel(u"П&оказатель:"_s, this);
    cmbMetric = new QComboBox(this);
    cmbMetric->addItems({u"Баланс"_s, u"Кредиты"_s, u"Рейтинг"_s});
    lblMetric->setBuddy(cmbMetric);
    btnExport = new QPushButton(u"&Экспорт в CSV"_s, this);
    btnExport->setAutoDefault(true);
    controls->addWidget(lblSpan);
    controls->addWidget(cmbSpan);
    controls->addSpacing(12);
    controls->addWidget(lblMetric);
    controls->addWidget(cmbMetric);
    controls->addStretch(1);
    controls->addWidget(btnExport);
    layout->addLayout(controls);

    tabCharts = new QTabWidget(this);
    auto makeView = [this](const QString& name) {
        auto* chart = new QChart;
        // Axis numbers with the user's decimal separator.
        chart->setLocalizeNumbers(true);
        chart->setLocale(FSettings.DecimalSeparator == u',' ? QLocale(QLocale::Russian, QLocale::Russia)
                                                            : QLocale::c());
        chart->setAnimationOptions(QChart::NoAnimation);
        chart->legend()->setAlignment(Qt::AlignBottom);
        auto* view = new QChartView(chart, this);
        view->setRenderHint(QPainter::Antialiasing);
        view->setAccessibleName(name);
        view->setAccessibleDescription(u"Те же числа — на вкладке «Таблица»"_s);
        view->setFocusPolicy(Qt::StrongFocus);
        return view;
    };
    chtLine = makeView(u"График"_s);
    chtVisits = makeView(u"Визиты по дням"_s);
    chtEarnings = makeView(u"Изменения баланса по дням"_s);
    auto* earningsPage = new QWidget(this);
    auto* earningsLayout = new QVBoxLayout(earningsPage);
    earningsLayout->setContentsMargins(0, 0, 0, 0);
    earningsLayout->addWidget(chtEarnings, 1);
    lblEarningsNote = new QLabel(u"Заработок — рост баланса без сделки на бирже. Биржа — изменения баланса "
                                 u"при сделке: стало меньше заявок или кредиты изменились в обратную сторону. "
                                 u"Списания — уменьшения баланса без сделки: вывод и прочие расходы, сводка их "
                                 u"не различает."_s,
                                 earningsPage);
    lblEarningsNote->setWordWrap(true);
    earningsLayout->addWidget(lblEarningsNote);

    FTable = new TDayTableModel([this](double v) { return NumberText(v); },
                                [this](const QDate& date) { return DayText(date); }, this);
    vtDays = new QTableView(this);
    vtDays->setModel(FTable);
    vtDays->setAccessibleName(u"Таблица по дням"_s);
    vtDays->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vtDays->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtDays->setTabKeyNavigation(false); // Tab leaves the table, arrows move in it
    vtDays->verticalHeader()->hide();
    vtDays->horizontalHeader()->setResizeContentsPrecision(32);

    tabCharts->addTab(chtLine, u"&Баланс"_s);
    tabCharts->addTab(chtVisits, u"&Визиты"_s);
    tabCharts->addTab(earningsPage, u"&Заработок"_s);
    tabCharts->addTab(vtDays, u"&Таблица"_s);
    layout->addWidget(tabCharts, 1);

    connect(cmbSpan, &QComboBox::currentIndexChanged, this, &TfrmStatistics::Reload);
    connect(cmbMetric, &QComboBox::currentIndexChanged, this, [this] {
        tabCharts->setTabText(0, u"&"_s + MetricName(Metric()));
        FStale[0] = true;
        FillShownPage();
    });
    connect(tabCharts, &QTabWidget::currentChanged, this, &TfrmStatistics::FillShownPage);
    connect(btnExport, &QPushButton::clicked, this, &TfrmStatistics::btnExportClick);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    auto* refresh = new QShortcut(QKeySequence(QKeySequence::Refresh), this);
    connect(refresh, &QShortcut::activated, this, &TfrmStatistics::Reload);
    setTabOrder(cmbSpan, cmbMetric);
    setTabOrder(cmbMetric, btnExport);
    setTabOrder(btnExport, tabCharts);
    ApplyTheme();
}

THistorySpan TfrmStatistics::Span() const
{
    return static_cast<THistorySpan>(cmbSpan->currentIndex());
}

THistoryMetric TfrmStatistics::Metric() const
{
    return static_cast<THistoryMetric>(cmbMetric->currentIndex());
}

QString TfrmStatistics::NumberText(double value) const
{
    // Money to the hundred-thousandth the service counts in; no trailing zeros.
    QString text = QString::number(std::round(value * 100000.0) / 100000.0, 'f', 5);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    if (text == u"-0"_s)
        text = u"0"_s;
    return text.replace(u'.', FSettings.DecimalSeparator);
}

QString TfrmStatistics::DayText(const QDate& date) const
{
    return date.toString(FSettings.DateFormat);
}

QString TfrmStatistics::TimeText(qint64 time) const
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(time);
    return t.date().toString(FSettings.DateFormat) + u' ' + t.time().toString(FSettings.TimeFormat);
}

void TfrmStatistics::Reload()
{
    FFigures = LoadHistoryFigures(FStore, Span(), Now());
    FillToday();
    FStale = {true, true, true};
    FillShownPage();
}

void TfrmStatistics::FillShownPage()
{
    // Each page is drawn when it is looked at: a year of days costs the table only once it is opened.
    const int page = tabCharts->currentIndex();
    const size_t part = page == 0 ? 0 : (page == 3 ? 2 : 1);
    if (!std::exchange(FStale[part], false))
        return;
    if (part == 0)
        FillLine();
    else if (part == 1)
        FillBars();
    else
        FillTable();
}

void TfrmStatistics::FillToday()
{
    const THistoryDay& d = FFigures.Today;
    lblTodayEarned->setText(u"Сегодня: +"_s + NumberText(d.Earned) + u" $"_s);
    lblTodayVisits->setText(u"Визитов: %1"_s.arg(d.SerfingVisits + d.AutoSerfingVisits));
    lblTodayEarned->setToolTip(
        u"Заработано сегодня; биржа %1 $, списания %2 $"_s.arg(NumberText(d.Traded), NumberText(d.Withdrawn)));
    lblTodayVisits->setToolTip(
        u"Засчитано сегодня: серфинг %1, автосерфинг %2"_s.arg(d.SerfingVisits).arg(d.AutoSerfingVisits));
    lblTodayEarned->setAccessibleName(u"Заработано сегодня, долларов: "_s + NumberText(d.Earned));
    lblTodayVisits->setAccessibleName(
        u"Визитов засчитано сегодня: %1, серфинг %2, автосерфинг %3"_s.arg(d.SerfingVisits + d.AutoSerfingVisits)
            .arg(d.SerfingVisits)
            .arg(d.AutoSerfingVisits));
}

void TfrmStatistics::FillLine()
{
    QChart* chart = chtLine->chart();
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes())
        chart->removeAxis(axis);
    const THistoryMetric metric = Metric();
    // Reduced to the chart's own width: a year of summaries draws as fast as a day's.
    FLineWidth = std::max(200, int(chtLine->chart()->plotArea().width()) > 0 ? int(chtLine->chart()->plotArea().width())
                                                                             : chtLine->width());
    const QVector<THistoryPoint> points = ReduceToWidth(FFigures.SeriesOf(metric), FLineWidth);
    auto* series = new QLineSeries;
    series->setName(MetricName(metric));
    QList<QPointF> xy;
    xy.reserve(points.size());
    double low = 0, high = 0;
    for (const THistoryPoint& p : points) {
        xy.append(QPointF(double(p.Time) * 1000.0, p.Value));
        low = xy.size() == 1 ? p.Value : std::min(low, p.Value);
        high = xy.size() == 1 ? p.Value : std::max(high, p.Value);
    }
    series->replace(xy);
    chart->addSeries(series);
    auto* x = new QDateTimeAxis;
    const bool shortSpan = Span() == THistorySpan::Day;
    x->setFormat(shortSpan ? u"HH:mm"_s : u"dd.MM"_s);
    x->setRange(QDateTime::fromSecsSinceEpoch(FFigures.From), QDateTime::fromSecsSinceEpoch(FFigures.To));
    auto* y = new QValueAxis;
    const double pad = std::max(1e-6, (high - low) * 0.05);
    // A value that never went below nothing keeps its axis from zero up.
    y->setRange(low >= 0 ? std::max(0.0, low - pad) : low - pad, high + pad);
    y->setLabelFormat(u"%.5g"_s);
    y->applyNiceNumbers();
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    series->setPointsVisible(points.size() < 60);
    chart->setTitle(points.isEmpty() ? u"Нет данных за этот период"_s : QString());
    connect(series, &QLineSeries::hovered, this, [this, metric](const QPointF& point, bool state) {
        if (!state) {
            QToolTip::hideText();
            return;
        }
        const qint64 time = qint64(point.x() / 1000.0);
        QToolTip::showText(QCursor::pos(),
                           MetricName(metric) + u": "_s + NumberText(point.y()) + u'\n' + TimeText(time), chtLine);
    });
    ApplyTheme();
}

void TfrmStatistics::FillBars()
{
    const QVector<THistoryDay>& days = FFigures.Days;
    const bool byMonth = !days.isEmpty() && days.first().Date.daysTo(days.last().Date) + 1 > kMostDayBars;
    const QVector<TBar> bars = Bars(FFigures.Days, byMonth);
    QStringList labels;
    auto* serfing = new QBarSet(u"Серфинг"_s);
    auto* autoSerfing = new QBarSet(u"Автосерфинг"_s);
    auto* earned = new QBarSet(u"Заработок"_s);
    auto* traded = new QBarSet(u"Биржа"_s);
    auto* withdrawn = new QBarSet(u"Списания"_s);
    for (const TBar& bar : bars) {
        labels << bar.Label;
        *serfing << bar.Sum.SerfingVisits;
        *autoSerfing << bar.Sum.AutoSerfingVisits;
        *earned << bar.Sum.Earned;
        *traded << bar.Sum.Traded;
        *withdrawn << bar.Sum.Withdrawn;
    }
    auto fill = [this, &labels, byMonth](QChartView* view, QAbstractBarSeries* series, const QList<QBarSet*>& sets,
                                         bool money) {
        QChart* chart = view->chart();
        chart->removeAllSeries();
        for (QAbstractAxis* axis : chart->axes())
            chart->removeAxis(axis);
        // Stacked bars reach the sum of their sets.
        const bool stacked = qobject_cast<QStackedBarSeries*>(series) != nullptr;
        double low = 0, high = 0;
        for (int i = 0; stacked && i < int(labels.size()); ++i) {
            double sum = 0;
            for (QBarSet* set : sets)
                sum += set->at(i);
            high = std::max(high, sum);
        }
        for (QBarSet* set : sets) {
            series->append(set);
            for (int i = 0; !stacked && i < set->count(); ++i) {
                low = std::min(low, set->at(i));
                high = std::max(high, set->at(i));
            }
            connect(set, &QBarSet::hovered, this, [this, set, money, view, labels](bool state, int index) {
                if (!state || index < 0 || index >= labels.size()) {
                    QToolTip::hideText();
                    return;
                }
                const QString value = money ? NumberText(set->at(index)) + u" $"_s
                                            : QString::number(qint64(std::llround(set->at(index))));
                QToolTip::showText(QCursor::pos(), set->label() + u": "_s + value + u'\n' + labels[index], view);
            });
        }
        chart->addSeries(series);
        auto* x = new QBarCategoryAxis;
        x->append(labels);
        // Upright dates would be cut to dots beyond a dozen bars.
        if (labels.size() > 12)
            x->setLabelsAngle(-90);
        auto* y = new QValueAxis;
        y->setRange(low, high > low ? high * 1.05 : low + 1);
        y->setLabelFormat(money ? u"%.4g"_s : u"%.0f"_s);
        y->applyNiceNumbers();
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
        chart->setTitle(labels.isEmpty() ? u"Нет данных за этот период"_s : (byMonth ? u"По месяцам"_s : QString()));
    };
    fill(chtVisits, new QStackedBarSeries, {serfing, autoSerfing}, false);
    fill(chtEarnings, new QBarSeries, {earned, traded, withdrawn}, true);
    ApplyTheme();
}

void TfrmStatistics::FillTable()
{
    FTable->SetDays(FFigures.Days);
    // The widths from the first rows: a year of days is not measured cell by cell.
    vtDays->resizeColumnsToContents();
}

void TfrmStatistics::ApplyTheme()
{
    const bool dark = IsDark(palette());
    const QColor window = palette().color(QPalette::Window);
    const QColor text = palette().color(QPalette::WindowText);
    for (QChartView* view : {chtLine, chtVisits, chtEarnings}) {
        if (!view)
            continue;
        QChart* chart = view->chart();
        const QChart::ChartTheme theme = dark ? QChart::ChartThemeDark : QChart::ChartThemeLight;
        if (chart->theme() != theme)
            chart->setTheme(theme);
        // The chart takes the window's own colours, so it sits in any desktop theme.
        chart->setBackgroundBrush(window);
        chart->setTitleBrush(text);
        chart->legend()->setLabelColor(text);
        for (QAbstractAxis* axis : chart->axes()) {
            axis->setLabelsColor(text);
            axis->setTitleBrush(text);
        }
        view->setBackgroundBrush(window);
    }
}

void TfrmStatistics::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        ApplyTheme();
}

void TfrmStatistics::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    cmbSpan->setFocus();
}

void TfrmStatistics::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The line is cut to the pixels it has; a much wider chart takes the finer series.
    if (chtLine && chtLine->width() > FLineWidth * 3 / 2) {
        FStale[0] = true;
        FillShownPage();
    }
}

bool TfrmStatistics::ExportTo(const QString& file, QString* error)
{
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(DaysToCsv(FFigures.Days, FSettings.DecimalSeparator)) < 0 ||
        !out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

void TfrmStatistics::btnExportClick()
{
    const QString name = u"статистика-"_s + QDate::currentDate().toString(Qt::ISODate) + u".csv"_s;
    const QString suggested = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u'/' + name;
    const QString file =
        gSaveFileAnswer ? gSaveFileAnswer()
                        : QFileDialog::getSaveFileName(this, u"Экспорт в CSV"_s, suggested, u"Таблица CSV (*.csv)"_s);
    QString error;
    if (!file.isEmpty() && !ExportTo(file, &error))
        QMessageBox::critical(this, u"Ошибка"_s, u"Файл не записан: "_s + error);
}
