#include "IsolatedUser.h"

#include "platform/NamedLock.h"

#include <QProcess>
#include <QTest>

#include <memory>

// The entry sequence in real processes: the program itself for the single-copy rule, and a stand-in
// program running the same sequence for the restart rules.
class TestEntrySequence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondCopyEndsSilentlyAndFirstKeepsRunning();
    void reconnectStartsExactlyOneNewCopy();
    void endings_data();
    void endings();
    void secondCopyBringsTheRunningOneForward_data();
    void secondCopyBringsTheRunningOneForward();
    void qtTextsAreRussian();
};

namespace {

QStringList readLog(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

struct TKillOnExit
{
    QProcess& Process;
    ~TKillOnExit()
    {
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished(30000);
        }
    }
};

} // namespace

void TestEntrySequence::secondCopyEndsSilentlyAndFirstKeepsRunning()
{
    TIsolatedUser user;
    QProcess first;
    TKillOnExit killFirst{first};
    first.setProcessEnvironment(user.Environment());
    first.start(QStringLiteral(ORBISTO_PROGRAM), {});
    QVERIFY(first.waitForStarted(30000));
    // The first copy holds the run lock while its sign-in dialog waits for the user.
    QTRY_VERIFY_WITH_TIMEOUT(TNamedLock::Exists(kRunLockName), 60000);

    // A copy that showed anything would wait in the modal sign-in dialog; this one must end by itself.
    QProcess second;
    TKillOnExit killSecond{second};
    second.setProcessEnvironment(user.Environment());
    second.start(QStringLiteral(ORBISTO_PROGRAM), {});
    QVERIFY2(second.waitForFinished(60000), "the second copy did not end by itself");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);

    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(TNamedLock::Exists(kRunLockName));
    // Both copies loaded and saved the same settings folder; the first one is untouched.
    QVERIFY(!first.waitForFinished(500));
}

void TestEntrySequence::reconnectStartsExactlyOneNewCopy()
{
    TIsolatedUser user;
    const QString log = user.FilePath(QStringLiteral("entry.log"));
    QProcessEnvironment env = user.Environment();
    env.insert(QStringLiteral("ORBISTO_TEST_LOG"), log);
    env.insert(QStringLiteral("ORBISTO_TEST_MODE"), QStringLiteral("reconnect"));

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(ENTRY_HELPER), {});
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);

    // The new copy was started after the old one gave back the run lock, so it signed in too; it
    // ended without raising the signal and so started nobody.
    QTRY_COMPARE_WITH_TIMEOUT(readLog(log).count(QStringLiteral("end")), 2, 60000);
    const QStringList lines = readLog(log);
    QCOMPARE(lines.count(QStringLiteral("start")), 2);
    QCOMPARE(lines.count(QStringLiteral("signin")), 2);
    QCOMPARE(lines.count(QStringLiteral("mainwindow")), 2);
    QCOMPARE(lines.count(QStringLiteral("relaunch")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!TNamedLock::Exists(kRunLockName), 30000);
}

void TestEntrySequence::endings_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("othersRun");
    QTest::addColumn<bool>("restartSignal");
    QTest::addColumn<QStringList>("expected");

    const auto words = [](const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' ')); };
    QTest::newRow("main window closed") << QStringLiteral("exit") << false << false
                                        << words("start signin mainwindow end");
    QTest::newRow("sign-in left") << QStringLiteral("abandon") << false << false << words("start signin end");
    // The signal is looked up by name only: anybody's counts, even after an abandoned sign-in.
    QTest::newRow("sign-in left, someone raised the signal")
        << QStringLiteral("abandon") << false << true << words("start signin relaunch end");
    // Logged, and told by the exit code; the restart signal is not followed.
    QTest::newRow("error while signing in") << QStringLiteral("throw") << false << true << words("start signin end");
    QTest::newRow("every window shows the program's icon")
        << QStringLiteral("icon") << false << false << words("start signin icon end");
    QTest::newRow("another copy runs") << QStringLiteral("exit") << true << true << words("start end");
}

void TestEntrySequence::endings()
{
    QFETCH(QString, mode);
    QFETCH(bool, othersRun);
    QFETCH(bool, restartSignal);
    QFETCH(QStringList, expected);

    TIsolatedUser user;
    std::unique_ptr<TNamedLock> run, restart;
    if (othersRun)
        run = std::make_unique<TNamedLock>(kRunLockName);
    if (restartSignal)
        restart = std::make_unique<TNamedLock>(kRestartLockName);

    const QString log = user.FilePath(QStringLiteral("entry.log"));
    QProcessEnvironment env = user.Environment();
    env.insert(QStringLiteral("ORBISTO_TEST_LOG"), log);
    env.insert(QStringLiteral("ORBISTO_TEST_MODE"), mode);
    QProcess copy;
    copy.setProcessEnvironment(env);
    copy.start(QStringLiteral(ENTRY_HELPER), {});
    QVERIFY(copy.waitForFinished(60000));
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    const bool failed = mode == QLatin1String("throw");
    QCOMPARE(copy.exitCode(), failed ? 1 : 0);
    QCOMPARE(QString::fromLocal8Bit(copy.readAllStandardError()).contains(QStringLiteral("sign-in failed")), failed);
    QCOMPARE(readLog(log), expected);
    if (!othersRun)
        QVERIFY(!TNamedLock::Exists(kRunLockName));
}

void TestEntrySequence::secondCopyBringsTheRunningOneForward_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("listeningAfter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("main window") << QStringLiteral("stay") << QStringLiteral("mainwindow")
                                 << QStringList{QStringLiteral("start"), QStringLiteral("signin"),
                                                QStringLiteral("mainwindow"), QStringLiteral("forward"),
                                                QStringLiteral("end")};
    QTest::newRow("sign-in dialog") << QStringLiteral("wait") << QStringLiteral("signin")
                                    << QStringList{QStringLiteral("start"), QStringLiteral("signin"),
                                                   QStringLiteral("forward"), QStringLiteral("end")};
}

void TestEntrySequence::secondCopyBringsTheRunningOneForward()
{
    QFETCH(QString, mode);
    QFETCH(QString, listeningAfter);
    QFETCH(QStringList, expected);

    TIsolatedUser user;
    const QString firstLog = user.FilePath(QStringLiteral("first.log"));
    const QString secondLog = user.FilePath(QStringLiteral("second.log"));
    QProcessEnvironment env = user.Environment();
    env.insert(QStringLiteral("ORBISTO_TEST_LOG"), firstLog);
    env.insert(QStringLiteral("ORBISTO_TEST_MODE"), mode);
    QProcess first;
    TKillOnExit killFirst{first};
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(ENTRY_HELPER), {});
    // The run lock is taken and the beacon listens before the sign-in starts.
    QTRY_VERIFY_WITH_TIMEOUT(readLog(firstLog).contains(listeningAfter), 60000);
    QVERIFY(!first.waitForFinished(300)); // it waits for the second copy

    env.insert(QStringLiteral("ORBISTO_TEST_LOG"), secondLog);
    env.insert(QStringLiteral("ORBISTO_TEST_MODE"), QStringLiteral("exit"));
    QProcess second;
    TKillOnExit killSecond{second};
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ENTRY_HELPER), {});
    QVERIFY2(second.waitForFinished(60000), "the second copy did not end by itself");
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(readLog(secondLog), (QStringList{QStringLiteral("start"), QStringLiteral("end")}));

    // Coming forward is what ends the running copy here.
    QVERIFY2(first.waitForFinished(60000), "the running copy was not asked to come forward");
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(readLog(firstLog), expected);
}

void TestEntrySequence::qtTextsAreRussian()
{
    TIsolatedUser user;
    const QString log = user.FilePath(QStringLiteral("entry.log"));
    QProcessEnvironment env = user.Environment();
    env.insert(QStringLiteral("ORBISTO_TEST_LOG"), log);
    env.insert(QStringLiteral("ORBISTO_TEST_MODE"), QStringLiteral("editmenu"));
    // Whatever language the session has, Qt's own texts follow the program.
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    QProcess copy;
    copy.setProcessEnvironment(env);
    copy.start(QStringLiteral(ENTRY_HELPER), {});
    QVERIFY(copy.waitForFinished(60000));
    QCOMPARE(copy.exitCode(), 0);

    const QStringList lines = readLog(log).filter(QStringLiteral("menu:"));
    QCOMPARE(lines.size(), 1);
    const QString menu = lines.first();
    QVERIFY2(menu.contains(QStringLiteral("&Копировать")), qPrintable(menu));
    QVERIFY2(menu.contains(QStringLiteral("Выделить всё")), qPrintable(menu));
    QVERIFY2(!menu.contains(QStringLiteral("&Copy")), qPrintable(menu));
}

QTEST_GUILESS_MAIN(TestEntrySequence)
#include "tst_entry_sequence.moc"
