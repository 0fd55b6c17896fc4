#include "serfing/BrowserModule.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

class TBytes : public IDocumentSource
{
public:
    explicit TBytes(QByteArray bytes) : FBytes(std::move(bytes)) {}
    qint64 Size() const override { return FBytes.size(); }
    qint64 Read(qint64 offset, char* to, qint64 max) const override
    {
        const qint64 count = std::clamp<qint64>(FBytes.size() - offset, 0, max);
        std::copy_n(FBytes.constData() + offset, count, to);
        return count;
    }

private:
    const QByteArray FBytes;
};

bool EngineMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

} // namespace

// The program reaches the browser engine only through its module, loaded with the first browser.
class TestBrowserModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unusableModuleGivesAStandIn_data();
    void unusableModuleGivesAStandIn();
    void engineLoadedWithTheFirstBrowser();
};

void TestBrowserModule::unusableModuleGivesAStandIn_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("not a library") << QByteArray("\x7f"
                                                 "ELF damaged beyond use");
}

void TestBrowserModule::unusableModuleGivesAStandIn()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"orbisto-browser.so"_s);
    if (!content.isEmpty()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    BrowserModule::SetFileForTests(file);

    QWidget window;
    ISerfingBrowser* browser = BrowserModule::CreateBrowser(&window);
    QVERIFY(browser);
    QCOMPARE(browser->Widget()->parentWidget(), &window);
    (new QVBoxLayout(&window))->addWidget(browser->Widget());
    bool lost = false;
    TBrowserEvents events;
    events.Lost = [&] { lost = true; };
    browser->SetEvents(events);
    window.show();
    // Once the window is drawn the module is looked for; the stand-in says why no page shows, and a page
    // handed to it is a browser lost at once.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const auto* notice = browser->Widget()->findChild<QLabel*>();
            return notice && notice->text().contains(u"Браузер не установлен"_s);
        },
        10000));
    QVERIFY(!BrowserModule::Loaded());
    browser->ShowDocument(nullptr);
    browser->ShowEmptyDocument();
    QVERIFY(browser->DocumentUrl().isEmpty());
    QVERIFY(!lost);
    browser->ShowDocument(std::make_shared<TBytes>("<p>page</p>"));
    QVERIFY(QTest::qWaitFor([&] { return lost; }, 10000));
    QVERIFY(!EngineMapped());
}

void TestBrowserModule::engineLoadedWithTheFirstBrowser()
{
#ifdef Q_OS_LINUX
    QVERIFY2(!EngineMapped(), "the browser engine is mapped before any browser was made");
#endif
    BrowserModule::SetFileForTests(QStringLiteral(ORBISTO_BROWSER_MODULE_FILE));
    auto window = std::make_unique<QWidget>();
    ISerfingBrowser* browser = BrowserModule::CreateBrowser(window.get());
    QCOMPARE(browser->Widget()->parentWidget(), window.get());
    (new QVBoxLayout(window.get()))->addWidget(browser->Widget());
    // Loading and starting the engine hold the event loop: not before the window is on the screen.
    QTest::qWait(200);
    QVERIFY(!BrowserModule::Loaded());
#ifdef Q_OS_LINUX
    QVERIFY(!EngineMapped());
#endif
    window->show();
    QVERIFY(QTest::qWaitFor([] { return BrowserModule::Loaded() != nullptr; }, 10000));
    ISerfingBrowserFactory* module = BrowserModule::Loaded();
#ifdef Q_OS_LINUX
    QVERIFY(EngineMapped());
#endif
    QVERIFY(browser->Widget()->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)->inherits("QWebEngineView"));
    browser->ShowDocument(nullptr); // nothing to show: an empty document
    QVERIFY(browser->DocumentUrl().isEmpty());
    QCOMPARE(module->BrowserCount(), 1);
    window.reset();
    QCOMPARE(module->BrowserCount(), 0);
}

QTEST_MAIN(TestBrowserModule)
#include "tst_BrowserModule.moc"
