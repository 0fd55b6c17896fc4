// Every text of every window can be read under a dark theme, the designed colours stay as they are
// under the default one, and a wider face than the designed one neither runs texts into each other
// nor cuts them.
#include "WindowProbe.h"
#include "app/DialogKit.h"
#include "app/uLogin.h"
#include "common/DateTime.h"
#include "mainwindow/uMain.h"
#include "mainwindow/uNewsLabel.h"
#include "protocol/uDispatch.h"
#include "protocol/uTypes.h"
#include "referal/uGrid.h"
#include "referal/uReferal.h"
#include "serfing/uSerfing.h"
#include "ui/Readability.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <cmath>

class TestReadability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void contrastFormula_data();
    void contrastFormula();
    void readableTextColor_data();
    void readableTextColor();
    void darkThemeKeepsEveryTextReadable();
    void defaultThemeKeepsTheDesignedColours();
    void widerFaceNeitherOverlapsNorCuts();
    void newsDateStaysInsideItsBadge();

private:
    QPalette FOriginalPalette;
    QFont FOriginalFont;
};

namespace {

// The guidelines' formula, written out here on its own so the program's copy is checked against it.
double Luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString Name(const QColor& c)
{
    return c.name();
}

} // namespace

void TestReadability::initTestCase()
{
    FOriginalPalette = QApplication::palette();
    FOriginalFont = QApplication::font();
}

void TestReadability::contrastFormula_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same colour") << QColor(0x35, 0x35, 0x35) << QColor(0x35, 0x35, 0x35) << 1.0;
    QTest::newRow("grey 777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    QTest::newRow("order does not matter") << QColor(Qt::white) << QColor(0x77, 0x77, 0x77) << 4.48;
}

void TestReadability::contrastFormula()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(std::abs(ContrastRatio(a, b) - ratio) < 0.01, qPrintable(QString::number(ContrastRatio(a, b))));
}

void TestReadability::readableTextColor_data()
{
    QTest::addColumn<QColor>("designed");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("kept");
    QTest::newRow("navy on light grey stays") << QColor(0, 0, 128) << QColor(0xEF, 0xEF, 0xEF) << true;
    QTest::newRow("navy on dark grey lightens") << QColor(0, 0, 128) << QColor(0x35, 0x35, 0x35) << false;
    QTest::newRow("yellow on white darkens") << QColor(0xFF, 0xFF, 0x00) << QColor(Qt::white) << false;
    QTest::newRow("black on black turns light") << QColor(Qt::black) << QColor(Qt::black) << false;
}

void TestReadability::readableTextColor()
{
    QFETCH(QColor, designed);
    QFETCH(QColor, background);
    QFETCH(bool, kept);
    const QColor chosen = ReadableTextColor(designed, background);
    QVERIFY2(Contrast(chosen, background) >= 4.5, qPrintable(Name(chosen)));
    QCOMPARE(chosen == designed, kept);
    // A changed colour keeps its hue where it has one.
    if (!kept && designed.hsvSaturation() > 0 && chosen.hsvSaturation() > 0)
        QVERIFY(std::abs(chosen.hslHue() - designed.hslHue()) <= 2);
}

namespace {

// A pair of colours a window paints some text with, wherever the text is and whatever it says.
QString DesignedPairKey(const TTextSample& s)
{
    return s.Widget->window()->windowTitle() + u' ' + QString::fromLatin1(s.Widget->metaObject()->className()) + u' ' +
           s.Text.name() + u' ' + s.Background.name();
}

// The texts of every open window below 4.5:1, except where both colours are the design's own and the
// theme changes neither (the designed accent colours, which read the same under any theme).
QStringList UnreadableTexts(const TAllWindows& windows, const QSet<QString>& designed, QStringList& checked)
{
    // A number button raises its frame under the mouse; its text must stay readable then too.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(frmSerfing->btn4, &enter);
    QStringList unreadable;
    for (QWidget* w : windows.Windows()) {
        for (const TTextSample& s : TextSamples(w)) {
            checked << s.Where;
            const double ratio = Contrast(s.Text, s.Background);
            if (ratio >= 4.5)
                continue;
            if (designed.contains(DesignedPairKey(s)))
                qInfo("designed colours, as under the default theme: %s", qPrintable(s.Where));
            else
                unreadable << QStringLiteral("%1: %2 on %3 (%4:1)")
                                  .arg(s.Where, Name(s.Text), Name(s.Background))
                                  .arg(ratio, 0, 'f', 2);
        }
    }
    return unreadable;
}

} // namespace

// Every text reaches 4.5:1 against what is painted behind it under a dark theme, whether the windows
// open under it or the desktop switches to it while they are open.
void TestReadability::darkThemeKeepsEveryTextReadable()
{
    QSet<QString> designed;
    QStringList unreadable;
    QStringList checked;
    {
        TAllWindows windows;
        for (QWidget* w : windows.Windows())
            for (const TTextSample& s : TextSamples(w))
                designed.insert(DesignedPairKey(s));

        QApplication::setPalette(DarkPalette());
        QTest::qWait(20);
        for (const QString& fault : UnreadableTexts(windows, designed, checked))
            unreadable << QStringLiteral("after switching: ") + fault;
    }
    {
        TAllWindows windows;
        unreadable << UnreadableTexts(windows, designed, checked);
    }
    QApplication::setPalette(FOriginalPalette);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(u'\n')));
    // The walk saw the texts that were unreadable before: the greeting, the count lines, the grid rows.
    for (const char* text :
         {"Добро Пожаловать", "Количество рефералов", "row 0 column 0", "Сохранить пароль", "Укажите личные данные"}) {
        QVERIFY2(!checked.filter(QString::fromUtf8(text)).isEmpty(), text);
    }
}

void TestReadability::defaultThemeKeepsTheDesignedColours()
{
    QApplication::setPalette(FOriginalPalette);
    TAllWindows windows;
    auto* main = static_cast<TfrmMain*>(windows.Main());
    auto* login = static_cast<TfrmLogin*>(windows.Login());
    const QColor white(Qt::white), panel(0xB6, 0xEE, 0xFF), black(Qt::black);
    struct TRow
    {
        QWidget* Widget;
        QColor Text;
        QColor Background; // invalid: the theme's own
    };
    const QList<TRow> rows = {
        {main->lbl2, black, white},
        {main->lblUserName, QColor(0xFF, 0x9E, 0x17), white},
        {main->lblBalans, QColor(0x0F, 0x91, 0xD6), white},
        {main->lblStat[0], black, white},
        {main->lblStatEx2, QColor(0x00, 0x00, 0xFF), white},
        {main->lblDateNews, QColor(0x4E, 0x5D, 0x98), QColor()},
        {main->NewsLabel, black, panel},
        {frmSerfing->lblInfo, QColor(0xFF, 0x80, 0x00), panel},
        {frmSerfing->lblNewWindow, QColor(0x4E, 0x5D, 0x98), panel},
        {login->lblTitle2, black, white},
        {login->lblReg, QColor(0, 0, 128), QColor()},
    };
    QHash<QWidget*, TTextSample> samples;
    for (QWidget* w : windows.Windows())
        for (const TTextSample& s : TextSamples(w))
            if (!samples.contains(s.Widget))
                samples.insert(s.Widget, s);
    for (const TRow& row : rows) {
        QVERIFY(samples.contains(row.Widget));
        const TTextSample& s = samples[row.Widget];
        QVERIFY2(s.Text == row.Text, qPrintable(s.Where + u' ' + Name(s.Text)));
        if (row.Background.isValid())
            QVERIFY2(s.Background == row.Background, qPrintable(s.Where + u' ' + Name(s.Background)));
    }
    // The referral rows keep their tints, with the design's black text on them.
    const TGrid* grid = frmReferal->vtReferal;
    QCOMPARE(grid->model()->data(grid->model()->index(0, 0), Qt::ForegroundRole).value<QBrush>().color(), black);
}

// With a face 15 % wider than the designed one, texts that follow each other on a line keep apart, and
// labels of a fixed size show their whole text.
void TestReadability::widerFaceNeitherOverlapsNorCuts()
{
    // Letter spacing of 115 % widens every advance by 15 %; windows inherit it with the application's font.
    QFont wide = FOriginalFont;
    wide.setLetterSpacing(QFont::PercentageSpacing, 115);
    QApplication::setFont(wide);
    {
        // The premise: the faces the windows use really are that much wider now.
        QFont plain;
        plain.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        plain.setPointSize(10);
        plain.setLetterSpacing(QFont::PercentageSpacing, 100);
        QFont stretched = plain;
        stretched.setLetterSpacing(QFont::PercentageSpacing, 115);
        const QString greeting = QStringLiteral("Добро Пожаловать");
        QVERIFY(QFontMetricsF(stretched).horizontalAdvance(greeting) >=
                1.14 * QFontMetricsF(plain).horizontalAdvance(greeting));
    }
    QStringList faults;
    {
        TAllWindows windows;
        for (QWidget* window : windows.Windows()) {
            const QList<TTextBox> boxes = TextBoxes(window);
            for (const TTextBox& box : boxes) {
                if (box.Cut)
                    faults << QStringLiteral("cut: ") + box.Where;
            }
            for (qsizetype i = 0; i < boxes.size(); ++i) {
                for (qsizetype j = i + 1; j < boxes.size(); ++j) {
                    const TTextBox& a = boxes[i];
                    const TTextBox& b = boxes[j];
                    if (a.Widget->parentWidget() == b.Widget->parentWidget() && a.Painted.intersects(b.Painted))
                        faults << QStringLiteral("overlap: ") + a.Where + QStringLiteral(" / ") + b.Where;
                }
            }
        }
        auto* main = static_cast<TfrmMain*>(windows.Main());
        const int greetingEnd = main->lbl2->x() + main->lbl2->fontMetrics().horizontalAdvance(main->lbl2->text());
        QVERIFY2(main->lblUserName->x() - greetingEnd >= 4, qPrintable(QString::number(main->lblUserName->x())));
    }
    QApplication::setFont(FOriginalFont);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));

    // With the face the layout is tuned for, the login stays at its designed place.
    TAllWindows windows;
    const auto* main = static_cast<TfrmMain*>(windows.Main());
    const QString face = QFontInfo(main->lbl2->font()).family();
    if (face == QLatin1String("Tahoma") || face == QLatin1String("Liberation Sans"))
        QCOMPARE(main->lblUserName->x(), 146);
}

// The badge behind the news date is rounded at both ends; the date keeps clear of them in whatever face
// is installed (the run under DejaVu alone is the one that matters).
void TestReadability::newsDateStaysInsideItsBadge()
{
    TAllWindows windows;
    auto* main = static_cast<TfrmMain*>(windows.Main());
    for (const QString& date : {QStringLiteral("2024-11-28"), QStringLiteral("2008-08-08")}) {
        Account.News.Date = DateTimeFromQt(QDateTime(QDate::fromString(date, Qt::ISODate), QTime(12, 0)));
        BroadcastToForms(WM_NEWS);
        QCOMPARE(main->lblDateNews->text(), date);
        const QRect badge = main->img4->geometry();
        const int textWidth = main->lblDateNews->fontMetrics().horizontalAdvance(date);
        const QRect label = main->lblDateNews->geometry();
        const int textLeft = label.x() + (label.width() - textWidth) / 2;
        const int clear = badge.height() / 2 - 1; // the rounded end's reach, less the pixel of its line
        QVERIFY2(textLeft >= badge.left() + clear && textLeft + textWidth <= badge.right() + 1 - clear,
                 qPrintable(QStringLiteral("%1 px of text in a %2 px badge, in %3")
                                .arg(textWidth)
                                .arg(badge.width())
                                .arg(QFontInfo(main->lblDateNews->font()).family())));
        QVERIFY(main->lblDateNews->fontMetrics().height() <= badge.height());
        QVERIFY(badge.right() < main->pnlTop->width());
    }
}

QTEST_MAIN(TestReadability)
#include "tst_readability.moc"
