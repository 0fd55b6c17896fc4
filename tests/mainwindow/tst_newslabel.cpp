#include "mainwindow/uNewsLabel.h"

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <cmath>

class TestNewsLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void widerControlShowsMoreOfTheTitle();
    void clickHitsOnlyTheLink();
    void cursorIsHandOnlyOverTheLink();
    void titleThatFitsIsDrawnWhole();
    void keysOpenTheLink();
};

namespace {

// What the line gives a text: its advance with fractional metrics, rounded up to whole pixels.
int TextWidth(const QWidget& w, const QString& text)
{
    return int(std::ceil(QFontMetricsF(w.font()).horizontalAdvance(text)));
}

// The control's painting without any background, so only its text is in the picture.
QImage TextOnly(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// `text` drawn as the control draws its title, in `box`.
QImage Drawn(const QWidget& w, const QString& text, const QRect& box)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(w.font());
    painter.setPen(w.palette().color(QPalette::WindowText));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    return image;
}

} // namespace

// Widths are given relative to the measured link and title, so the cases hold for any font.
void TestNewsLabel::layout_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("extraWidth"); // control width - (link + title + 5)
    QTest::addColumn<bool>("titleCut");

    QTest::newRow("empty title") << QString() << 100 << false;
    QTest::newRow("title fits") << QStringLiteral("Новые тарифы") << 40 << false;
    QTest::newRow("title fits exactly") << QStringLiteral("Новые тарифы") << 0 << false;
    QTest::newRow("title too wide") << QStringLiteral("Очень длинный заголовок новости, который не помещается") << -60
                                    << true;
}

void TestNewsLabel::layout()
{
    QFETCH(QString, title);
    QFETCH(int, extraWidth);
    QFETCH(bool, titleCut);

    TNewsLabel label;
    const int linkWidth = TextWidth(label, label.MoreText());
    const int titleWidth = TextWidth(label, title);
    label.resize(linkWidth + titleWidth + 5 + extraWidth, 16);
    label.SetTitle(title);

    const TTextRect titleRect = label.TitleRect();
    const TTextRect moreRect = label.MoreRect();
    QCOMPARE(titleRect.Left, 0);
    QCOMPARE(moreRect.Width(), linkWidth);
    QCOMPARE(moreRect.Left, titleRect.Right + 5);
    QCOMPARE(moreRect.Bottom, QFontMetrics(label.font()).height());
    if (titleCut) {
        QCOMPARE(moreRect.Right, label.width());
        QCOMPARE(titleRect.Right, label.width() - linkWidth - 5);
    } else {
        QCOMPARE(titleRect.Right, titleWidth);
    }
}

void TestNewsLabel::widerControlShowsMoreOfTheTitle()
{
    TNewsLabel label;
    const int linkWidth = TextWidth(label, label.MoreText());
    label.SetTitle(QStringLiteral("Заголовок новости"));

    // Narrower than the link plus the gap: the title gets no room, the link ends at the right edge
    // and begins left of the control.
    label.resize(linkWidth - 10, 16);
    QVERIFY(label.TitleRect().Right < 0);
    QCOMPARE(label.MoreRect().Right, label.width());
    QCOMPARE(label.MoreRect().Left, -10);

    label.resize(linkWidth + 60, 16);
    QCOMPARE(label.TitleRect().Right, 55);
    QCOMPARE(label.MoreRect().Right, label.width());
}

void TestNewsLabel::clickHitsOnlyTheLink()
{
    TNewsLabel label;
    label.resize(400, 16);
    label.SetTitle(QStringLiteral("Заголовок"));
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));

    // No handler: a click on the link does nothing.
    const QPoint onLink((label.MoreRect().Left + label.MoreRect().Right) / 2, 5);
    QTest::mouseClick(&label, Qt::LeftButton, {}, onLink);

    int fired = 0;
    QObject* sender = nullptr;
    label.FOnMoreClick = [&](QObject* s) {
        ++fired;
        sender = s;
    };
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(3, 5)); // on the title
    QCOMPARE(fired, 0);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(label.MoreRect().Right + 20, 5)); // past the link
    QCOMPARE(fired, 0);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(label.MoreRect().Left, 5)); // left edge inclusive
    QCOMPARE(fired, 1);
    QCOMPARE(sender, &label);
    QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(label.MoreRect().Right, 5)); // right edge exclusive
    QCOMPARE(fired, 1);
    QTest::mouseClick(&label, Qt::RightButton, {}, onLink);
    QCOMPARE(fired, 1);
}

void TestNewsLabel::cursorIsHandOnlyOverTheLink()
{
    TNewsLabel label;
    label.resize(400, 16);
    label.SetTitle(QStringLiteral("Заголовок"));
    auto moveTo = [&label](const QPoint& p) {
        QMouseEvent move(QEvent::MouseMove, p, label.mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&label, &move);
    };
    moveTo(QPoint(3, 5));
    QCOMPARE(label.cursor().shape(), Qt::ArrowCursor);
    moveTo(QPoint(label.MoreRect().Left + 2, 5));
    QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    moveTo(QPoint(3, 5));
    QCOMPARE(label.cursor().shape(), Qt::ArrowCursor);
}

// With fractional metrics a title measures, say, 120.3 pixels. It must be drawn whole whenever the line
// has room for it, not cut because a whole-pixel measure said 120.
void TestNewsLabel::titleThatFitsIsDrawnWhole()
{
    TNewsLabel label;
    QFont font = label.font();
    font.setHintingPreference(QFont::PreferNoHinting);
    QString title;
    for (int size = 9; size <= 24 && title.isEmpty(); ++size) {
        font.setPixelSize(size);
        for (const QString& candidate : {QStringLiteral("Новые тарифы"), QStringLiteral("Обновление агента"),
                                         QStringLiteral("Конкурс рефералов"), QStringLiteral("Итоги месяца")}) {
            const double advance = QFontMetricsF(font).horizontalAdvance(candidate);
            const double fraction = advance - std::floor(advance);
            if (fraction > 0.05 && fraction < 0.45) {
                title = candidate;
                break;
            }
        }
    }
    QVERIFY2(!title.isEmpty(), "no face size with a fractional title width");
    label.setFont(font);
    label.SetTitle(title);
    label.resize(TextWidth(label, title) + TextWidth(label, label.MoreText()) + 5 + 175, 16);

    const TTextRect titleRect = label.TitleRect();
    const QRect box(titleRect.Left, titleRect.Top, titleRect.Width(), titleRect.Bottom - titleRect.Top);
    const QImage shown = TextOnly(label).copy(box);
    QCOMPARE(shown, Drawn(label, title, box).copy(box));
    const QString cut = QFontMetricsF(font).elidedText(title, Qt::ElideRight, box.width() - 1);
    QVERIFY(cut != title);
    QVERIFY(shown != Drawn(label, cut, box).copy(box));
}

void TestNewsLabel::keysOpenTheLink()
{
    TNewsLabel label;
    label.resize(400, 16);
    label.SetTitle(QStringLiteral("Заголовок"));
    int fired = 0;
    label.FOnMoreClick = [&](QObject*) { ++fired; };
    QCOMPARE(label.focusPolicy(), Qt::TabFocus);
    QTest::keyClick(&label, Qt::Key_Return);
    QTest::keyClick(&label, Qt::Key_Space);
    QCOMPARE(fired, 2);
    QTest::keyClick(&label, Qt::Key_Tab);
    QTest::keyClick(&label, Qt::Key_Return, Qt::AltModifier);
    QCOMPARE(fired, 2);
}

QTEST_MAIN(TestNewsLabel)
#include "tst_newslabel.moc"
