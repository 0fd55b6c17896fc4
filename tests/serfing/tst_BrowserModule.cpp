#include "serfing/BrowserModule.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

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
    QVERIFY(!BrowserModule::Loaded());
    QCOMPARE(browser->Widget()->parentWidget(), &window);
    browser->ShowDocument(nullptr);
    browser->ShowEmptyDocument();
    QVERIFY(browser->DocumentUrl().isEmpty());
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
    ISerfingBrowserFactory* module = BrowserModule::Loaded();
    QVERIFY(module);
#ifdef Q_OS_LINUX
    QVERIFY(EngineMapped());
#endif
    QCOMPARE(browser->Widget()->parentWidget(), window.get());
    QVERIFY(browser->Widget()->inherits("QWebEngineView"));
    browser->ShowDocument(nullptr); // nothing to show: an empty document
    QVERIFY(browser->DocumentUrl().isEmpty());
    QCOMPARE(module->BrowserCount(), 1);
    window.reset();
    QCOMPARE(module->BrowserCount(), 0);
}

QTEST_MAIN(TestBrowserModule)
#include "tst_BrowserModule.moc"
