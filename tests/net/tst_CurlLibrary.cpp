#include "net/CurlLibrary.h"
#include "net/THttpCli.h"

#include <QProcess>
#include <QTcpServer>
#include <QTest>

// Which libcurl the client accepts: the version rule, and the loader in a process of its own with a
// library the dynamic loader finds first.
class TestCurlLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void versionRule_data();
    void versionRule();
    void libraryFound_data();
    void libraryFound();
    void gnuTlsHintNotInherited_data();
    void gnuTlsHintNotInherited();
};

namespace {

// Runs the probe against a closed port; its two lines of output.
QList<QByteArray> Probe(const QProcessEnvironment& env)
{
    QTcpServer closed;
    if (!closed.listen(QHostAddress::LocalHost))
        return {};
    const quint16 port = closed.serverPort();
    closed.close();
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(CURL_PROBE), {QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    if (!probe.waitForFinished(30'000) || probe.exitCode() != 0)
        return {};
    return probe.readAllStandardOutput().trimmed().split('\n');
}

} // namespace

void TestCurlLibrary::versionRule_data()
{
    QTest::addColumn<unsigned>("versionNum");
    QTest::addColumn<bool>("usable");
    QTest::newRow("7.84.0") << 0x075400u << false;
    QTest::newRow("7.84.255") << 0x0754ffu << false;
    QTest::newRow("7.85.0") << 0x075500u << true;
    QTest::newRow("7.88.1") << 0x075801u << true;
    QTest::newRow("8.0.0") << 0x080000u << true;
    QTest::newRow("6.99.0") << 0x066300u << false;
    QTest::newRow("zero") << 0u << false;
}

void TestCurlLibrary::versionRule()
{
    QFETCH(unsigned, versionNum);
    QFETCH(bool, usable);
    QCOMPARE(CurlLibrary::VersionUsable(versionNum), usable);
}

void TestCurlLibrary::libraryFound_data()
{
    QTest::addColumn<QString>("fakeVersion"); // empty: the system's libcurl
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("logged"); // the reason in the loader's warning; empty: none
    QTest::newRow("system library") << QString() << THttpCli::ErrConnectionRefused << QString();
    QTest::newRow("7.84.0 refused") << QStringLiteral("075400") << THttpCli::ErrNoLibrary
                                    << QStringLiteral("версия 7.84.0 слишком старая, нужна 7.85.0 или новее");
    // New enough, it is looked at further, and lacks everything else.
    QTest::newRow("7.85.0 passes the version check") << QStringLiteral("075500") << THttpCli::ErrNoLibrary
                                                     << QStringLiteral("в библиотеке нет функции curl_global_init");
}

void TestCurlLibrary::libraryFound()
{
    QFETCH(QString, fakeVersion);
    QFETCH(int, code);
    QFETCH(QString, logged);

    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!fakeVersion.isEmpty()) {
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(FAKE_CURL_DIR));
        env.insert(QStringLiteral("ORBISTO_FAKE_CURL_VERSION"), fakeVersion);
    }
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(CURL_PROBE), {QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    QVERIFY(probe.waitForFinished(30'000));
    const QString errors = QString::fromUtf8(probe.readAllStandardError());
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(probe.readAllStandardOutput().split('\n').value(0).trimmed().toInt(), code);
    if (logged.isEmpty()) {
        QVERIFY2(!errors.contains(QStringLiteral("libcurl")), qPrintable(errors));
    } else {
        // The whole reason, once: a library refused for its version is looked at no further.
        const QString line = QStringLiteral("orbisto.network: Не удалось загрузить libcurl: ") + logged;
        QVERIFY2(errors.split(u'\n').count(line) == 1, qPrintable(errors));
    }
}

// GnuTLS, which libcurl's helper libraries bring along, is told not to set itself up while libcurl loads;
// the hint is gone afterwards, so the programs this one starts (a web browser) set theirs up as usual, and
// a value the user had set stays as it was.
void TestCurlLibrary::gnuTlsHintNotInherited_data()
{
    QTest::addColumn<QByteArray>("before"); // empty: not set
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("not set") << QByteArray() << QByteArray("unset");
    QTest::newRow("the user's own") << QByteArray("0") << QByteArray("0");
}

void TestCurlLibrary::gnuTlsHintNotInherited()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GNUTLS_NO_IMPLICIT_INIT"));
    if (!before.isEmpty())
        env.insert(QStringLiteral("GNUTLS_NO_IMPLICIT_INIT"), QString::fromLatin1(before));
    const QList<QByteArray> lines = Probe(env);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0).toInt(), int(THttpCli::ErrConnectionRefused)); // libcurl loaded and used
    QCOMPARE(lines.at(1), after);
}

QTEST_GUILESS_MAIN(TestCurlLibrary)
#include "tst_CurlLibrary.moc"
