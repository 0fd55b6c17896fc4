/*
 * Runs the statistics window over one account's history store, which it opens read-only. BuildForm
 * lays out today's figures at the head, the span and metric choosers, and four tabs: the line,
 * visits by day, balance changes by day, and the day table. Reload runs from the constructor, a
 * minute timer, the refresh key and a span change. It reads FFigures and FGlance once, fills the
 * head, and marks the three page parts (line, both bar charts, table) stale. FillShownPage then
 * draws only the part whose tab is on screen; other tabs are drawn when opened. Colours follow the
 * window palette through ApplyTheme, and export writes the loaded days as CSV.
 */
#include "StatisticsWindow.h"

#include "ChartScale.h"
#include "DayTableModel.h"
#include "common/Clock.h"
#include "ui/Readability.h"

#include <QBarSeries>
#include <QBarSet>
#include <QBoxLayout>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include <QScatterSeries>
#include <QScreen>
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

// When set through SetSaveFileAnswerForTests, btnExportClick takes its answer instead of showing
// the file dialog; an empty answer is treated like a cancelled dialog.
std::function<QString()> gSaveFileAnswer;

// Bars beyond about two months no longer fit a day each; then a bar is a month.
constexpr int kMostDayBars = 62;

using TBar = TfrmStatistics::TBar;

// A fixed short format, not the user's DateFormat: these labels name the category axis entries,
// and LabelBars compares and removes them by this text.
QString BarLabel(const QDate& date, bool byMonth)
{
    return byMonth ? date.toString(u"MM.yyyy"_s) : date.toString(u"dd.MM"_s);
}

// For month bars every period starts on the 1st, so a span starting on 17 March gives a first bar
// for all of March.
QDate PeriodStart(const QDate& date, bool byMonth)
{
    return byMonth ? QDate(date.year(), date.month(), 1) : date;
}

QDate NextPeriod(const QDate& date, bool byMonth)
{
    // Steps from the month's first day, so 31 January goes to 1 February rather than to a clamped
    // 28 February.
    return byMonth ? PeriodStart(date, true).addMonths(1) : date.addDays(1);
}

// One bar per day (or month) of the span, from its first day to today: a period the history has no
// figures for (the program was not running) stands as a bar without data, so the bars keep the
// calendar's pace and tell an idle day from one with nothing.
QVector<TBar> MakeBars(const QVector<THistoryDay>& days, const QDate& first, const QDate& last, bool byMonth)
{
    // `next` walks `days` once across all periods, so `days` must be sorted by date, oldest first,
    // as the store returns them.
    QVector<TBar> bars;
    qsizetype next = 0;
    for (QDate period = PeriodStart(first, byMonth); period.isValid() && period <= last;
         period = NextPeriod(period, byMonth)) {
        // Fields in order: first day, axis label, month flag, HasData (false until a day falls
        // inside), and an empty sum.
        TBar bar{period, BarLabel(period, byMonth), byMonth, false, {}};
        bar.Sum.Date = period;
        const QDate end = NextPeriod(period, byMonth);
        // Days before the first period (possible when a month bar starts before `first`) are
        // passed over, not counted. Only the six flow and count fields are summed; balance,
        // credits and rating are not. Example: first 3 Mar, last 5 Mar, days 3 and 5 Mar give
        // three bars, and 4 Mar has HasData false.
        for (; next < days.size() && days[next].Date < end; ++next) {
            const THistoryDay& d = days[next];
            if (d.Date < period)
                continue;
            // Any day with a row counts as data, even if every figure in it is zero.
            bar.HasData = true;
            bar.Sum.Earned += d.Earned;
            bar.Sum.Traded += d.Traded;
            bar.Sum.Withdrawn += d.Withdrawn;
            bar.Sum.SerfingVisits += d.SerfingVisits;
            bar.Sum.AutoSerfingVisits += d.AutoSerfingVisits;
            bar.Sum.RefusedVisits += d.RefusedVisits;
        }
        bars.append(bar);
    }
    // Today is under way while the window is open: nothing yet is a zero, not a day without figures.
    if (!bars.isEmpty())
        bars.last().HasData = true;
    return bars;
}

// What a metric is called and what its values are counted in (the unit follows a number).
struct TMetricWords
{
    QString Name;
    QString Unit;
};

// The combo index is cast to the metric, so a value outside the three cases gets empty words.
TMetricWords WordsOf(THistoryMetric metric)
{
    switch (metric) {
    case THistoryMetric::Balance:
        return {u"Баланс"_s, u" $"_s};
    case THistoryMetric::Credits:
        return {u"Кредиты"_s, u" кр."_s};
    case THistoryMetric::Rating:
        return {u"Рейтинг"_s, QString()};
    }
    return {};
}

// The axis gets exactly the scale's ticks, so labels land on Min + i * Step. The format is
// printf-style, e.g. Decimals 2 gives "%.2f".
void SetScale(QValueAxis* axis, const TAxisScale& scale)
{
    axis->setRange(scale.Min, scale.Max);
    axis->setTickCount(scale.Ticks);
    axis->setLabelFormat(u"%.%1f"_s.arg(scale.Decimals));
}

// The colours that say what a bar means, the same in a light and a dark theme.
QBrush BrushOf(const QString& set, const QColor& text)
{
    // Chosen by the set's label text, which must match the names given to the bar sets in
    // FillBars. Any other label (the two visit sets) gets no brush, so ColourBars leaves the chart
    // theme's colour on it.
    if (set == u"Заработок"_s)
        return QColor(0x2E, 0x9D, 0x4A);
    if (set == u"Биржа"_s)
        return QColor(0x3A, 0x78, 0xC9);
    if (set == u"Списания"_s)
        return QColor(0xD2, 0x45, 0x3C);
    // The hatch takes the window text colour at partial alpha, so it shows on both a light and a
    // dark ground.
    if (set == u"Нет данных"_s) {
        QColor hatch = text;
        hatch.setAlpha(110);
        return QBrush(hatch, Qt::BDiagPattern);
    }
    return {};
}

// One string shared by the two gap sets, BrushOf and ColourBars, so the label checks stay equal.
const QString kNoData = u"Нет данных"_s;

// Lightness runs 0 to 255, so a window colour below the midpoint selects the dark chart theme.
bool IsDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

// BuildForm runs before PlaceWindow so that size() and minimumSizeHint() are those of the finished
// form.
TfrmStatistics::TfrmStatistics(const TStatisticsWindowSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), FSettings(settings)
{
    // Matches the factory's promise that the window deletes itself when closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // Not «Статистика»: the main window calls the two exchange histories so.
    setWindowTitle(FSettings.Login.isEmpty() ? u"Заработок и визиты"_s : u"Заработок и визиты — "_s + FSettings.Login);
    BuildForm();
    PlaceWindow(FSettings.Owner);
    FStore.Open(FSettings.StoreFile, THistoryStore::TMode::ReadOnly);
    // While open, the figures follow the journal; a closed window costs nothing.
    FRefresh = new QTimer(this);
    // One minute, in milliseconds.
    FRefresh->setInterval(60 * 1000);
    connect(FRefresh, &QTimer::timeout, this, &TfrmStatistics::Reload);
    FRefresh->start();
    // The first fill happens before the window shows, on the line tab, which is current at that
    // point.
    Reload();
}

TfrmStatistics::~TfrmStatistics() = default;

void TfrmStatistics::SetSaveFileAnswerForTests(std::function<QString()> answer)
{
    gSaveFileAnswer = std::move(answer);
}

void TfrmStatistics::BuildForm()
{
    // The wanted size; PlaceWindow later bounds it to the screen's work area.
    resize(760, 560);
    auto* layout = new QVBoxLayout(this);

    // The head: today in large figures, what it compares to beneath.
    QFont large = font();
    large.setPointSizeF(large.pointSizeF() * 1.8);
    large.setBold(true);
    auto* head = new QGridLayout;
    head->setHorizontalSpacing(24);
    head->setVerticalSpacing(2);
    lblTodayEarned = new QLabel(this);
    lblTodayVisits = new QLabel(this);
    lblYesterday = new QLabel(this);
    lblWeek = new QLabel(this);
    lblPace = new QLabel(this);
    lblBestDay = new QLabel(this);
    lblForecast = new QLabel(this);
    // The same list serves the selectable-text flags below and the start of the tab chain at the
    // end.
    const QList<QLabel*> figures = {lblTodayEarned, lblTodayVisits, lblYesterday, lblWeek,
                                    lblPace,        lblBestDay,     lblForecast};
    for (QLabel* label : figures) {
        label->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
        label->setFocusPolicy(Qt::StrongFocus); // a screen reader reaches the figures with Tab
    }
    lblTodayEarned->setFont(large);
    lblTodayVisits->setFont(large);
    head->addWidget(lblTodayEarned, 0, 0);
    head->addWidget(lblTodayVisits, 0, 1);
    head->addWidget(lblYesterday, 1, 0);
    head->addWidget(lblWeek, 1, 1);
    head->addWidget(lblPace, 2, 0);
    head->addWidget(lblBestDay, 2, 1);
    // The forecast runs across both columns.
    head->addWidget(lblForecast, 3, 0, 1, 2);
    head->setColumnStretch(0, 1);
    head->setColumnStretch(1, 1);
    layout->addLayout(head);

    auto* controls = new QHBoxLayout;
    auto* lblSpan = new QLabel(u"&Период:"_s, this);
    cmbSpan = new QComboBox(this);
    // Span() casts the index straight to THistorySpan, so this item order must follow that enum.
    // Index 1, the week, is the default.
    cmbSpan->addItems({u"Сегодня"_s, u"Неделя"_s, u"Месяц"_s, u"Всё время"_s});
    cmbSpan->setItemData(0, u"С полуночи"_s, Qt::ToolTipRole);
    cmbSpan->setItemData(1, u"7 дней, считая сегодня"_s, Qt::ToolTipRole);
    cmbSpan->setItemData(2, u"30 дней, считая сегодня"_s, Qt::ToolTipRole);
    cmbSpan->setCurrentIndex(1);
    // The buddy sends the label's Alt mnemonic to the combo.
    lblSpan->setBuddy(cmbSpan);
    cmbSpan->setAccessibleName(u"Период"_s);
    btnExport = new QPushButton(u"&Экспорт в CSV"_s, this);
    btnExport->setAutoDefault(true);
    controls->addWidget(lblSpan);
    controls->addWidget(cmbSpan);
    controls->addStretch(1);
    controls->addWidget(btnExport);
    layout->addLayout(controls);

    tabCharts = new QTabWidget(this);
    auto makeView = [this](const QString& name) {
        auto* chart = new QChart;
        // Axis numbers with the user's decimal separator.
        chart->setLocalizeNumbers(true);
        // Only a comma separator selects a Russian locale; any other separator gets the C locale's
        // point.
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
    // The pointer anywhere over the line's plot picks the nearest point, not only on the line itself.
    chtLine->viewport()->setMouseTracking(true);
    // The charts' own tooltip event (the pointer at rest) would find no item tip and hide ours.
    for (QChartView* view : {chtLine, chtVisits, chtEarnings})
        view->viewport()->installEventFilter(this);
    // Bar dates depend on the plot width, so they are relabelled whenever the plot area changes.
    for (QChartView* view : {chtVisits, chtEarnings})
        // Labelled after the chart's layout pass, not inside it.
        connect(
            view->chart(), &QChart::plotAreaChanged, this, [this, view] { LabelBars(view); }, Qt::QueuedConnection);

    // «Показатель» chooses what the line draws, so it sits on the line's page.
    auto* linePage = new QWidget(this);
    auto* lineLayout = new QVBoxLayout(linePage);
    lineLayout->setContentsMargins(0, 4, 0, 0);
    auto* metricRow = new QHBoxLayout;
    auto* lblMetric = new QLabel(u"П&оказатель:"_s, linePage);
    cmbMetric = new QComboBox(linePage);
    // In the order of the metrics, as the index is the metric.
    for (const THistoryMetric metric : {THistoryMetric::Balance, THistoryMetric::Credits, THistoryMetric::Rating})
        cmbMetric->addItem(WordsOf(metric).Name);
    lblMetric->setBuddy(cmbMetric);
    cmbMetric->setAccessibleName(u"Показатель"_s);
    metricRow->addWidget(lblMetric);
    metricRow->addWidget(cmbMetric);
    metricRow->addStretch(1);
    lineLayout->addLayout(metricRow);
    lineLayout->addWidget(chtLine, 1);

    auto* earningsPage = new QWidget(this);
    // Both pages in the charts' own ground, so a page's row of controls or note does not stand out.
    for (QWidget* page : {linePage, earningsPage})
        page->setAutoFillBackground(true);
    auto* earningsLayout = new QVBoxLayout(earningsPage);
    earningsLayout->setContentsMargins(0, 0, 0, 0);
    earningsLayout->addWidget(chtEarnings, 1);
    lblEarningsNote = new QLabel(u"Заработок — рост баланса без сделки на бирже. Биржа — изменения баланса "
                                 u"при сделке: стало меньше заявок или кредиты изменились в обратную сторону. "
                                 u"Списания — уменьшения баланса без сделки (вывод и прочие расходы, сводка их "
                                 u"не различает) — ниже оси."_s,
                                 earningsPage);
    lblEarningsNote->setWordWrap(true);
    earningsLayout->addWidget(lblEarningsNote);

    // The table formats numbers and dates the same way as the rest of the window. The model is
    // owned by the window.
    FTable = new TDayTableModel([this](double v) { return NumberText(v); },
                                [this](const QDate& date) { return DayText(date); }, this);
    vtDays = new QTableView(this);
    vtDays->setModel(FTable);
    vtDays->setAccessibleName(u"Таблица по дням"_s);
    vtDays->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vtDays->setSelectionBehavior(QAbstractItemView::SelectRows);
    vtDays->setTabKeyNavigation(false); // Tab leaves the table, arrows move in it
    vtDays->verticalHeader()->hide();
    // resizeColumnsToContents in FillTable measures only this many rows per column.
    vtDays->horizontalHeader()->setResizeContentsPrecision(32);
    vtDays->horizontalHeader()->setStretchLastSection(true);

    // Tab indices matter: FillShownPage maps 0 to the line, 1 and 2 to the bars and 3 to the
    // table, and the metric handler renames tab 0.
    tabCharts->addTab(linePage, u"&Баланс"_s);
    tabCharts->addTab(chtVisits, u"&Визиты"_s);
    tabCharts->addTab(earningsPage, u"&Заработок"_s);
    tabCharts->addTab(vtDays, u"&Таблица"_s);
    layout->addWidget(tabCharts, 1);

    // A new span needs figures reloaded from the store, not just redrawn.
    connect(cmbSpan, &QComboBox::currentIndexChanged, this, &TfrmStatistics::Reload);
    // Only the line depends on the metric, so only its part is marked stale. If the line tab is
    // not shown, it is redrawn when opened.
    connect(cmbMetric, &QComboBox::currentIndexChanged, this, [this] {
        tabCharts->setTabText(0, u"&"_s + WordsOf(Metric()).Name);
        FStale[0] = true;
        FillShownPage();
    });
    connect(tabCharts, &QTabWidget::currentChanged, this, &TfrmStatistics::FillShownPage);
    connect(btnExport, &QPushButton::clicked, this, &TfrmStatistics::btnExportClick);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    auto* refresh = new QShortcut(QKeySequence(QKeySequence::Refresh), this);
    connect(refresh, &QShortcut::activated, this, &TfrmStatistics::Reload);
    // Today's figures first, then what chooses the charts, then the charts.
    QWidget* previous = figures.first();
    // Each setTabOrder links the previous widget to the next, giving one chain from the head
    // figures down to the line chart.
    for (QWidget* next :
         std::initializer_list<QWidget*>{lblTodayVisits, lblYesterday, lblWeek, lblPace, lblBestDay, lblForecast,
                                         cmbSpan, btnExport, tabCharts, cmbMetric, chtLine}) {
        setTabOrder(previous, next);
        previous = next;
    }
    // Runs last so that the charts, table and marker it colours all exist.
    ApplyTheme();
}

void TfrmStatistics::PlaceWindow(const QWidget* owner)
{
    // Falls back to the primary screen when there is no owner or it has no screen; with no screen
    // at all the window keeps its default place.
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is known once a window is on screen: the owner's stands for this one's until then.
    QMargins frame(8, 32, 8, 8);
    // Example: owner frame (100,70)-(900,700) and client (108,102)-(892,692) give margins 8, 32,
    // 8, 8.
    if (owner && owner->isVisible() && owner->frameGeometry() != owner->geometry()) {
        const QRect outer = owner->frameGeometry(), inner = owner->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    setGeometry(PlaceInWorkArea(size(), minimumSizeHint(), frame, screen->availableGeometry()));
}

THistorySpan TfrmStatistics::Span() const
{
    // The index of the span items, in THistorySpan order.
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

QString TfrmStatistics::SignedMoney(double value) const
{
    const QString text = NumberText(value);
    // Example: 0.5 gives "+0.5 $", -1 gives "-1 $", and zero gives "0 $" without a sign.
    return (text.startsWith(u'-') || text == u"0"_s ? text : u'+' + text) + u" $"_s;
}

QString TfrmStatistics::DayText(const QDate& date) const
{
    return date.toString(FSettings.DateFormat);
}

QString TfrmStatistics::TimeText(qint64 time) const
{
    // In local time, with the user's date and time formats.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(time);
    return t.date().toString(FSettings.DateFormat) + u' ' + t.time().toString(FSettings.TimeFormat);
}

QString TfrmStatistics::BarDayText(const TBar& bar) const
{
    // Month bars show the month's standalone name and the year; day bars show the date and a short
    // weekday.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    if (bar.Month)
        return russian.standaloneMonthName(bar.First.month()) + u' ' + QString::number(bar.First.year());
    return DayText(bar.First) + u", "_s + russian.dayName(bar.First.dayOfWeek(), QLocale::ShortFormat);
}

void TfrmStatistics::Reload()
{
    // One reading of the clock, so the figures and the glance describe the same moment.
    const qint64 now = Clock::SecondsSinceEpoch();
    FFigures = LoadHistoryFigures(FStore, Span(), now);
    FGlance = LoadHistoryGlance(FStore, now);
    FillHead();
    // Every part is invalidated; only the part on screen is drawn now, the rest when its tab
    // opens.
    FStale = {true, true, true};
    FillShownPage();
}

void TfrmStatistics::FillShownPage()
{
    // Each page is drawn when it is looked at: a year of days costs the table only once it is opened.
    const int page = tabCharts->currentIndex();
    // Both bar tabs map to part 1, since one FillBars call fills both charts. std::exchange clears
    // the flag and returns its old value.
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

void TfrmStatistics::FillHead()
{
    const THistoryGlance& g = FGlance;
    const THistoryDay& d = FFigures.Today;
    // Refused visits are not part of the count shown.
    const int visits = d.SerfingVisits + d.AutoSerfingVisits;
    const int yesterdayVisits = g.Yesterday.SerfingVisits + g.Yesterday.AutoSerfingVisits;
    // The plus sign is written in front of today's earnings as it is.
    lblTodayEarned->setText(u"Сегодня: +"_s + NumberText(d.Earned) + u" $"_s);
    lblTodayVisits->setText(u"Визитов: %1"_s.arg(visits));
    lblTodayEarned->setToolTip(
        u"Заработано сегодня; биржа %1 $, списания %2 $"_s.arg(NumberText(d.Traded), NumberText(d.Withdrawn)));
    lblTodayVisits->setToolTip(
        u"Засчитано сегодня: серфинг %1, автосерфинг %2"_s.arg(d.SerfingVisits).arg(d.AutoSerfingVisits));
    lblTodayEarned->setAccessibleName(u"Заработано сегодня, долларов: "_s + NumberText(d.Earned) + u"; вчера: "_s +
                                      NumberText(g.Yesterday.Earned));
    lblTodayVisits->setAccessibleName(
        u"Визитов засчитано сегодня: %1, серфинг %2, автосерфинг %3; вчера: %4"_s.arg(visits)
            .arg(d.SerfingVisits)
            .arg(d.AutoSerfingVisits)
            .arg(yesterdayVisits));

    auto say = [](QLabel* label, const QString& text) {
        label->setText(text);
        label->setAccessibleName(text);
    };
    say(lblYesterday, u"Вчера: +%1 $, визитов %2"_s.arg(NumberText(g.Yesterday.Earned)).arg(yesterdayVisits));
    say(lblWeek, u"7 дней: +%1 $, визитов %2 (до того: +%3 $, %4)"_s.arg(NumberText(g.WeekEarned))
                     .arg(g.WeekVisits)
                     .arg(NumberText(g.LastWeekEarned))
                     .arg(g.LastWeekVisits));
    lblWeek->setToolTip(u"Семь дней, считая сегодня, против семи дней перед ними"_s);
    // The pace line needs both rates; without them it says there was no surfing in the seven days.
    if (g.EarnedPerHour && g.VisitsPerHour)
        say(lblPace, u"В час серфинга: +%1 $, визитов %2"_s.arg(NumberText(*g.EarnedPerHour))
                         .arg(QString::number(*g.VisitsPerHour, 'f', 0)));
    else
        say(lblPace, u"В час серфинга: за 7 дней серфинга не было"_s);
    // Surfing time in hours, one decimal, with the user's separator.
    const double hours = double(g.SurfingSeconds) / 3600.0;
    lblPace->setToolTip(u"За 7 дней серфили %1 ч; визиты не дальше 10 минут друг от друга — один сеанс"_s.arg(
        QString::number(hours, 'f', 1).replace(u'.', FSettings.DecimalSeparator)));
    say(lblBestDay, g.BestDay ? u"Лучший день: %1, +%2 $"_s.arg(DayText(g.BestDay->Date), NumberText(g.BestDay->Earned))
                              : u"Лучший день: ещё не было заработка"_s);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    // The forecast names the month of the glance's today.
    say(lblForecast, u"Прогноз на %1 в сегодняшнем темпе: ≈ %2 $"_s.arg(
                         russian.standaloneMonthName(g.Today.Date.month()), NumberText(g.MonthForecast)));
    lblForecast->setToolTip(u"Заработано в этом месяце до сегодня: %1 $; и столько, сколько сегодня (%2 $), "
                            u"в каждый оставшийся день, считая сегодняшний"_s.arg(NumberText(g.MonthBeforeToday),
                                                                                  NumberText(g.Today.Earned)));
}

void TfrmStatistics::FillLine()
{
    // The tip's marker series is about to be deleted with all series, so the tip is hidden first.
    // The pointer is cleared so tips and ApplyTheme do not reach the old marker.
    HideLineTip();
    QChart* chart = chtLine->chart();
    chart->removeAllSeries();
    serLineMarker = nullptr;
    for (QAbstractAxis* axis : chart->axes())
        chart->removeAxis(axis);
    const THistoryMetric metric = Metric();
    // Reduced to the chart's own width: a year of summaries draws as fast as a day's.
    FLineWidth = std::max(200, int(chtLine->chart()->plotArea().width()) > 0 ? int(chtLine->chart()->plotArea().width())
                                                                             : chtLine->width());
    FLinePoints = ReduceToWidth(FFigures.SeriesOf(metric), FLineWidth);
    auto* series = new QLineSeries;
    series->setName(WordsOf(metric).Name);
    QList<QPointF> xy;
    xy.reserve(FLinePoints.size());
    double low = 0, high = 0;
    for (const THistoryPoint& p : std::as_const(FLinePoints)) {
        // QDateTimeAxis works in milliseconds since the epoch, hence seconds times 1000.
        xy.append(QPointF(double(p.Time) * 1000.0, p.Value));
        // Low and high start from the first point. With no points both stay 0, and NiceScale gives
        // that flat value some room.
        low = xy.size() == 1 ? p.Value : std::min(low, p.Value);
        high = xy.size() == 1 ? p.Value : std::max(high, p.Value);
    }
    series->replace(xy);
    chart->addSeries(series);
    serLineMarker = new QScatterSeries;
    serLineMarker->setMarkerSize(11);
    serLineMarker->setName(u"Точка под указателем"_s);
    chart->addSeries(serLineMarker);
    // The marker series has no legend entry.
    for (QLegendMarker* marker : chart->legend()->markers(serLineMarker))
        marker->setVisible(false);
    auto* x = new QDateTimeAxis;
    const bool shortSpan = Span() == THistorySpan::Day;
    x->setFormat(shortSpan ? u"HH:mm"_s : u"dd.MM"_s);
    // Calendar spans run to the end of today, their ticks on midnights (every four hours for today).
    const THistorySpan span = Span();
    // Example: the week runs from its first midnight to tomorrow's, and 8 ticks mark 7 one-day
    // steps. Today alone gets 7 ticks, so 24 hours split into 4-hour steps; a 30-day month gets 7
    // ticks at 5-day steps.
    const qint64 end = span == THistorySpan::All ? FFigures.To : LocalDayStart(FFigures.Today.Date.addDays(1));
    x->setRange(QDateTime::fromSecsSinceEpoch(FFigures.From), QDateTime::fromSecsSinceEpoch(end));
    if (span != THistorySpan::All)
        x->setTickCount(span == THistorySpan::Week ? 8 : 7);
    auto* y = new QValueAxis;
    // Axis from zero up for a metric that never went negative; otherwise it reaches below its low.
    SetScale(y, NiceScale(low, high, false, true));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{series, serLineMarker}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    // Single points are marked only on sparse lines, fewer than 60 after reduction.
    series->setPointsVisible(FLinePoints.size() < 60);
    chart->setTitle(FLinePoints.isEmpty() ? u"Нет данных за этот период"_s : QString());
    ApplyTheme();
}

bool TfrmStatistics::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip) // the tips these charts show are their own
        return true;
    // Mouse moves arrive without a button held because tracking is on for this viewport.
    if (chtLine && watched == chtLine->viewport()) {
        if (event->type() == QEvent::MouseMove)
            ShowLineTip(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (event->type() == QEvent::Leave)
            HideLineTip();
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmStatistics::ShowLineTip(const QPoint& viewportPos)
{
    QChart* chart = chtLine->chart();
    // Viewport pixel to scene to chart coordinates; points outside the plot area hide the tip.
    const QPointF inChart = chart->mapFromScene(chtLine->mapToScene(viewportPos));
    if (FLinePoints.isEmpty() || !serLineMarker || !chart->plotArea().contains(inChart)) {
        HideLineTip();
        return;
    }
    // The point nearest in time to the pointer.
    const qint64 time = qint64(chart->mapToValue(inChart).x() / 1000.0);
    // Needs FLinePoints ordered by time. lower_bound finds the first point at or after the
    // pointer, then steps back when past the end or when the earlier point is nearer. Example:
    // points at 100 and 160 and time 120 pick 100; a tie picks the later point.
    auto it = std::lower_bound(FLinePoints.cbegin(), FLinePoints.cend(), time,
                               [](const THistoryPoint& p, qint64 t) { return p.Time < t; });
    if (it == FLinePoints.cend() || (it != FLinePoints.cbegin() && time - (it - 1)->Time < it->Time - time))
        --it;
    const QPointF value(double(it->Time) * 1000.0, it->Value);
    serLineMarker->replace(QList<QPointF>{value});
    const TMetricWords words = WordsOf(Metric());
    // The tip is placed 12 px right of and below the marker, in screen coordinates.
    const QPoint at = chtLine->viewport()->mapToGlobal(
        chtLine->mapFromScene(chart->mapToScene(chart->mapToPosition(value))) + QPoint(12, 12));
    QToolTip::showText(at, words.Name + u": "_s + NumberText(it->Value) + words.Unit + u'\n' + TimeText(it->Time),
                       chtLine);
}

void TfrmStatistics::HideLineTip()
{
    if (serLineMarker && serLineMarker->count() > 0)
        serLineMarker->clear();
    QToolTip::hideText();
}

void TfrmStatistics::FillBars()
{
    const QDate first = LocalDate(FFigures.From);
    const QDate last = FFigures.Today.Date;
    // Example: 1 January to 4 March of a common year is 63 days counting both ends, over 62, so
    // bars become months.
    const bool byMonth = first.daysTo(last) + 1 > kMostDayBars;
    FBars = MakeBars(FFigures.Days, first, last, byMonth);
    bool gaps = false;
    // Checked on the loaded days rather than on the bars, since MakeBars always marks the last bar
    // as having data.
    const bool anyData = !FFigures.Days.isEmpty();
    double mostVisits = 0, mostUp = 0, mostDown = 0;
    for (const TBar& bar : std::as_const(FBars)) {
        gaps = gaps || !bar.HasData;
        const THistoryDay& d = bar.Sum;
        mostVisits = std::max(mostVisits, double(d.SerfingVisits + d.AutoSerfingVisits));
        // Gains stack above the axis, losses below it.
        mostUp = std::max(mostUp, d.Earned + std::max(0.0, d.Traded));
        mostDown = std::min(mostDown, -d.Withdrawn + std::min(0.0, d.Traded));
    }
    const TAxisScale visitScale = NiceScale(0, mostVisits, true, true);
    // With losses present the low is negative, so fromZero does not clip it and the axis reaches
    // below zero.
    const TAxisScale moneyScale = NiceScale(mostDown, mostUp, false, true);

    auto* serfing = new QBarSet(u"Серфинг"_s);
    auto* autoSerfing = new QBarSet(u"Автосерфинг"_s);
    auto* earned = new QBarSet(u"Заработок"_s);
    auto* traded = new QBarSet(u"Биржа"_s);
    auto* withdrawn = new QBarSet(u"Списания"_s);
    auto* visitGaps = new QBarSet(kNoData);
    auto* moneyGaps = new QBarSet(kNoData);
    for (const TBar& bar : std::as_const(FBars)) {
        *serfing << bar.Sum.SerfingVisits;
        *autoSerfing << bar.Sum.AutoSerfingVisits;
        *earned << bar.Sum.Earned;
        *traded << bar.Sum.Traded;
        *withdrawn << -bar.Sum.Withdrawn;
        // A day without figures is hatched the full height: not a day of nothing.
        *visitGaps << (bar.HasData ? 0 : visitScale.Max);
        *moneyGaps << (bar.HasData ? 0 : moneyScale.Max);
    }
    // Clears the view's chart and fills it with one stacked series. The gap set joins only when
    // some bar lacks data; otherwise it is deleted, since no series would own it. Each set's hover
    // shows or hides the bar tip.
    auto fill = [this, gaps, anyData](QChartView* view, QList<QBarSet*> sets, QBarSet* gapSet,
                                      const TAxisScale& scale) {
        QChart* chart = view->chart();
        chart->removeAllSeries();
        for (QAbstractAxis* axis : chart->axes())
            chart->removeAxis(axis);
        auto* series = new QStackedBarSeries;
        series->setBarWidth(0.8);
        if (gaps)
            sets.append(gapSet);
        else
            delete gapSet;
        for (QBarSet* set : sets) {
            series->append(set);
            connect(set, &QBarSet::hovered, this, [this, view](bool state, int index) {
                if (state)
                    ShowBarTip(view, index);
                else
                    QToolTip::hideText();
            });
        }
        chart->addSeries(series);
        // The bars stand at 0, 1, 2…; the dates under them are set to the room there is.
        auto* x = new QCategoryAxis;
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // Bars sit at 0, 1, 2, ..., each centred within a one-wide slot.
        x->setRange(-0.5, double(FBars.size()) - 0.5);
        x->setGridLineVisible(false);
        auto* y = new QValueAxis;
        SetScale(y, scale);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
        // All bars share one month flag, so the first tells.
        const bool byMonth = !FBars.isEmpty() && FBars.first().Month;
        chart->setTitle(!anyData ? u"Нет данных за этот период"_s : (byMonth ? u"По месяцам"_s : QString()));
        // Labels from the current plot width now; the queued plotAreaChanged relabels after
        // layout.
        LabelBars(view);
    };
    fill(chtVisits, {serfing, autoSerfing}, visitGaps, visitScale);
    fill(chtEarnings, {earned, traded, withdrawn}, moneyGaps, moneyScale);
    ApplyTheme();
}

void TfrmStatistics::LabelBars(QChartView* view)
{
    QChart* chart = view->chart();
    const QList<QAbstractAxis*> axes = chart->axes(Qt::Horizontal);
    auto* x = axes.isEmpty() ? nullptr : qobject_cast<QCategoryAxis*>(axes.first());
    if (!x)
        return;
    // Before layout the plot width is taken as the view's width less 80 px.
    const double width = chart->plotArea().width() > 0 ? chart->plotArea().width() : view->width() - 80.0;
    const QFontMetricsF metrics(x->labelsFont());
    double widest = 0;
    for (const TBar& bar : std::as_const(FBars))
        widest = std::max(widest, metrics.horizontalAdvance(bar.Label));
    // Returns early when the computed labels equal the axis's, so a repeated plotAreaChanged at
    // the same width leaves the axis as it is.
    const int step = BarLabelStep(int(FBars.size()), width, widest);
    QStringList labels;
    for (qsizetype i = FBars.size() - 1; i >= 0; i -= step)
        labels.prepend(FBars[i].Label);
    if (x->categoriesLabels() == labels)
        return;
    for (const QString& label : x->categoriesLabels())
        x->remove(label);
    // The last bar, today, always carries its date; the others every step-th back from it.
    const qsizetype firstLabelled = (FBars.size() - 1) % step;
    for (qsizetype i = firstLabelled; i < FBars.size(); i += step)
        x->append(FBars[i].Label, double(i));
}

void TfrmStatistics::ShowBarTip(QChartView* view, int index)
{
    // The index comes from the bar set's hover signal and is checked against the current bars.
    if (index < 0 || index >= FBars.size()) {
        QToolTip::hideText();
        return;
    }
    const TBar& bar = FBars[index];
    const THistoryDay& d = bar.Sum;
    QString text = BarDayText(bar) + u'\n';
    if (!bar.HasData)
        text += u"Нет данных: программа не работала"_s;
    else if (view == chtVisits)
        text += u"Визитов: %1 (серфинг %2, автосерфинг %3)"_s.arg(d.SerfingVisits + d.AutoSerfingVisits)
                    .arg(d.SerfingVisits)
                    .arg(d.AutoSerfingVisits);
    else
        text += u"Итог: %1\nзаработок %2, биржа %3, списания %4"_s.arg(SignedMoney(d.Earned + d.Traded - d.Withdrawn),
                                                                       SignedMoney(d.Earned), SignedMoney(d.Traded),
                                                                       SignedMoney(-d.Withdrawn));
    QToolTip::showText(QCursor::pos(), text, view);
}

void TfrmStatistics::FillTable()
{
    // All loaded days of the span go to the model, which shows them newest first.
    FTable->SetDays(FFigures.Days);
    // The widths from the first rows: a year of days is not measured cell by cell.
    vtDays->resizeColumnsToContents();
}

void TfrmStatistics::ColourBars()
{
    // Runs after every bar fill and theme change, since new bar sets start with the theme's
    // colours.
    const QColor text = palette().color(QPalette::WindowText);
    for (QChartView* view : {chtVisits, chtEarnings}) {
        for (QAbstractSeries* series : view->chart()->series()) {
            auto* bars = qobject_cast<QAbstractBarSeries*>(series);
            for (QBarSet* set : bars ? bars->barSets() : QList<QBarSet*>{}) {
                const QBrush brush = BrushOf(set->label(), text);
                if (brush.style() == Qt::NoBrush)
                    continue;
                set->setBrush(brush);
                // Coloured bars get a border of their own fill; the hatch gets none.
                set->setBorderColor(set->label() == kNoData ? Qt::transparent : brush.color());
            }
        }
    }
}

void TfrmStatistics::ApplyTheme()
{
    // setTheme is called only when the light or dark choice changes. The colours set after it, and
    // ColourBars last, are reapplied on every call.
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
    // The table's text as the theme gives it, unless it reads poorly on the table's ground (a grey on
    // a dark grey): then the window's text, if that reads better; inactive as when active.
    if (vtDays) {
        // The text is swapped only when its contrast ratio with the table ground is below 7 and
        // the window text's ratio is higher.
        constexpr double kComfortableContrast = 7;
        QPalette table = palette();
        const QColor base = table.color(QPalette::Active, QPalette::Base);
        QColor text = table.color(QPalette::Active, QPalette::Text);
        const QColor windowText = table.color(QPalette::Active, QPalette::WindowText);
        if (ContrastRatio(text, base) < kComfortableContrast &&
            ContrastRatio(windowText, base) > ContrastRatio(text, base))
            text = windowText;
        const QColor readable = ReadableTextColor(text, base);
        // Active and inactive get the same colours, so the table looks the same when the window
        // loses focus.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            table.setColor(group, QPalette::Text, readable);
            table.setColor(group, QPalette::Base, base);
        }
        vtDays->setPalette(table);
    }
    if (serLineMarker) {
        serLineMarker->setColor(palette().color(QPalette::Highlight));
        // `text` here is the window text from the top of this method, not the table's.
        serLineMarker->setBorderColor(text);
    }
    ColourBars();
}

void TfrmStatistics::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A desktop theme switch reaches the window as a palette change, which recolours everything.
    if (event->type() == QEvent::PaletteChange)
        ApplyTheme();
}

void TfrmStatistics::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Today's earnings are what a member opens the window for: a screen reader says them first.
    lblTodayEarned->setFocus();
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
    // QSaveFile writes aside and replaces the target only on commit, so a failed write leaves any
    // existing file as it was and reports why.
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
    // A default name with today's ISO date, in the user's Documents folder.
    const QString name = u"заработок-"_s + Clock::Now().date().toString(Qt::ISODate) + u".csv"_s;
    const QString suggested = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u'/' + name;
    const QString file =
        gSaveFileAnswer ? gSaveFileAnswer()
                        : QFileDialog::getSaveFileName(this, u"Экспорт в CSV"_s, suggested, u"Таблица CSV (*.csv)"_s);
    QString error;
    // An empty name means the dialog was cancelled, and nothing is written.
    if (!file.isEmpty() && !ExportTo(file, &error))
        QMessageBox::critical(this, u"Ошибка"_s, u"Файл не записан: "_s + error);
}
