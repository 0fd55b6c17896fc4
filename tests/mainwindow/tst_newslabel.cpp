#include "mainwindow/uNewsLabel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QTest>

class TestNewsLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void widerControlShowsMoreOfTheTitle();
    void clickHitsOnlyTheLink();
    void cursorIsHandOnlyOverTheLink();
};

namespace {

int TextWidth(const QWidget& w, const QString& text)
{
    return QFontMetrics(w.font()).horizontalAdvance(text);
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

QTEST_MAIN(TestNewsLabel)
#include "tst_newslabel.moc"
