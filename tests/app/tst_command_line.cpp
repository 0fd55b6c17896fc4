/*
 * Checks the decision the program makes from its arguments before anything else starts.
 * EarlyCommandLineOutcome takes an argv-like list and returns an empty optional when startup
 * should go on. Otherwise it returns an exit code with stdout and stderr texts. outcome() feeds
 * the table straight to that function. programAnswersWithoutDisplay() starts the built program in
 * a TIsolatedUser's folders with every display variable removed, so it passes only if the answer
 * comes before any window, settings folder or lock exists.
 */
#include "IsolatedUser.h"

#include "app/CommandLine.h"
#include "platform/BuildConfig.h"

#include <QDir>
#include <QProcess>
#include <QTest>

// The two options and the refusal of every other, in the parser and in the real program.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void outcome_data();
    void outcome();
    void programAnswersWithoutDisplay_data();
    void programAnswersWithoutDisplay();
};

namespace {

// Both tables expect the help text to begin with this.
const QString kHelpStart = QStringLiteral("Использование: orbisto");

QStringList args(std::initializer_list<const char*> items)
{
    // The first entry plays the program path, as argv[0] does, so args({}) is a one-element list
    // and the "nothing" row checks that a bare path lets startup continue.
    QStringList list{QStringLiteral("/usr/bin/orbisto")};
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

} // namespace

void TestCommandLine::outcome_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outStart");
    QTest::addColumn<QString>("errPart");

    // The version line is expected whole, newline included, and built from BuildConfig so it
    // follows the build.
    const QString version = QStringLiteral("Orbisto, версия ") + BuildConfig::VersionText() + u'\n';
    QTest::newRow("nothing") << args({}) << false << 0 << QString() << QString();
    // What Qt itself reads (a session restore, a platform) is left to it.
    QTest::newRow("Qt's options") << args({"-session", "abc", "--platform", "xcb", "-style=fusion", "-reverse"})
                                  << false << 0 << QString() << QString();
    QTest::newRow("--help") << args({"--help"}) << true << 0 << kHelpStart << QString();
    QTest::newRow("-h") << args({"-h"}) << true << 0 << kHelpStart << QString();
    QTest::newRow("--version") << args({"--version"}) << true << 0 << version << QString();
    // A single-dash Qt option is skipped together with its value, and "-v" is still recognised
    // after it.
    QTest::newRow("-v after a Qt option")
        << args({"-platform", "offscreen", "-v"}) << true << 0 << version << QString();
    // Help is chosen whatever the order, so "--version --help" prints help.
    QTest::newRow("help wins") << args({"--version", "--help"}) << true << 0 << kHelpStart << QString();
    QTest::newRow("unknown long") << args({"--debug"}) << true << 2 << QString()
                                  << QStringLiteral("неизвестный параметр «--debug»");
    QTest::newRow("unknown short") << args({"-x"}) << true << 2 << QString()
                                   << QStringLiteral("неизвестный параметр «-x»");
    // An unknown option ends with exit code 2 even beside "--help"; the error outranks help.
    QTest::newRow("unknown beside --help")
        << args({"--help", "--foo"}) << true << 2 << QString() << QStringLiteral("«--foo»");
    QTest::newRow("value on a flag") << args({"--help=yes"}) << true << 2 << QString()
                                     << QStringLiteral("неверная запись параметров");
    QTest::newRow("argument") << args({"config.ini"}) << true << 2 << QString()
                              << QStringLiteral("лишний аргумент «config.ini»");
    // Qt's option without its value is an error too, and it is named in its double-dash form.
    QTest::newRow("Qt option without its value")
        << args({"-platform"}) << true << 2 << QString() << QStringLiteral("«--platform»");
}

void TestCommandLine::outcome()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, ends);
    QFETCH(int, exitCode);
    QFETCH(QString, outStart);
    QFETCH(QString, errPart);

    // No value means the program goes on to its normal start; "ends" says which is expected.
    const auto result = EarlyCommandLineOutcome(arguments);
    QCOMPARE(result.has_value(), ends);
    if (!ends)
        return;
    QCOMPARE(result->ExitCode, exitCode);
    // A successful answer goes to stdout only; a failure writes nothing there.
    if (exitCode == 0) {
        QVERIFY2(result->Out.startsWith(outStart), qPrintable(result->Out));
        QVERIFY(result->Err.isEmpty());
    } else {
        // One line, on stderr only.
        QVERIFY(result->Out.isEmpty());
        QVERIFY2(result->Err.contains(errPart), qPrintable(result->Err));
        // Exactly one newline, at the end: the error is a single line.
        QCOMPARE(result->Err.count(u'\n'), 1);
        QVERIFY(result->Err.endsWith(u'\n'));
    }
}

void TestCommandLine::programAnswersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outStart");
    QTest::addColumn<QString>("errStart");

    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << kHelpStart << QString();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << QStringLiteral("Orbisto, версия ")
                               << QString();
    // The real program puts its own name before the error text.
    QTest::newRow("unknown") << QStringList{QStringLiteral("--tray")} << 2 << QString()
                             << QStringLiteral("orbisto: неизвестный параметр «--tray»");
}

void TestCommandLine::programAnswersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, outStart);
    QFETCH(QString, errStart);

    TIsolatedUser user;
    QProcessEnvironment env = user.Environment();
    // No display of any kind: the program would abort if it tried to open a window.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // The session locale is plain C, yet the expected texts stay in Russian.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ORBISTO_PROGRAM), arguments);
    // A program that waited for a window or a user would fail this 30-second wait.
    QVERIFY(program.waitForFinished(30000));
    // NormalExit rules out an abort from a missing display platform.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QCOMPARE(program.exitCode(), exitCode);
    if (outStart.isEmpty())
        QVERIFY2(out.isEmpty(), qPrintable(out));
    else
        QVERIFY2(out.startsWith(outStart), qPrintable(out));
    if (errStart.isEmpty()) {
        QVERIFY2(err.isEmpty(), qPrintable(err));
    } else {
        QVERIFY2(err.startsWith(errStart), qPrintable(err));
        QCOMPARE(err.count(u'\n'), 1);
    }
    // Nothing else happened: no settings folder, no lock.
    QVERIFY(!QDir(user.ConfigDir() + QStringLiteral("/orbisto")).exists());
    // An empty runtime folder means no named lock was taken.
    QVERIFY(QDir(user.RuntimeDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
