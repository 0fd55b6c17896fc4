/*
 * Tests a named lock that keeps a second copy of the program from running, both within one process
 * and across processes that share a user's environment. Each test builds a TIsolatedUser first,
 * which supplies the environment and a runtime folder and restores what the test changes. Helper
 * copies of the program are started through ENTRY_HELPER with "hold" and a name; such a copy
 * reports "held" on standard output once it owns the lock, or exits with code 1 when it cannot
 * take it. TFallbackOnly removes the runtime folder and points $TMPDIR at a test folder, for this
 * process and for the copies it starts, so the fallback folder row can be checked. It must be
 * built after the isolated user and dropped before it, so that $TMPDIR is restored in the right
 * order.
 */
#include "IsolatedUser.h"
#include "LogCapture.h"

#include "platform/InstanceBeacon.h"
#include "platform/NamedLock.h"

#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestNamedLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ownerExcludesEveryOtherOpener();
    void lockVanishesWhenItsProcessIsKilled();
    void relaunchedChildDoesNotInheritALock();
    void withoutRuntimeFolderUsesPrivateFolder();
    void fallbackNameTakenByOthersIsPassedOver_data();
    void fallbackNameTakenByOthersIsPassedOver();
    void noUsableFolderIsNoOtherCopy();
    void unusableNamesFail();
};

namespace {

// Starts the helper holding `name`; returns once it reports that it holds the lock.
bool startHolder(QProcess& holder, const TIsolatedUser& user, const QString& name)
{
    holder.setProcessEnvironment(user.Environment());
    holder.start(QStringLiteral(ENTRY_HELPER), {QStringLiteral("hold"), name});
    // waitForReadyRead gives false on timeout or if the helper exits before writing, and only
    // output that begins with "held" counts, so a helper that is refused yields false.
    return holder.waitForReadyRead(30000) && holder.readAll().startsWith("held");
}

// No runtime folder, and the fallback folders under a temporary folder of the test's own (through
// $TMPDIR), for this process and for the copies it starts.
class TFallbackOnly
{
public:
    // Whether $TMPDIR was set is saved apart from its value, so the destructor can tell an unset
    // variable from an empty one.
    TFallbackOnly(const TIsolatedUser& user, const QString& temp)
        : FTemp(temp), FHadTmp(qEnvironmentVariableIsSet("TMPDIR")), FSavedTmp(qgetenv("TMPDIR"))
    {
        // Changing this process's own environment makes locks opened in the test itself look for
        // their fallback folders under temp.
        qputenv("TMPDIR", QFile::encodeName(temp));
        qunsetenv("XDG_RUNTIME_DIR"); // the isolated user puts it back
        // The started copies get the isolated user's environment, which still names the runtime
        // folder, so both variables are changed in that copy as well.
        FEnv = user.Environment();
        FEnv.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        FEnv.insert(QStringLiteral("TMPDIR"), temp);
    }
    ~TFallbackOnly()
    {
        if (FHadTmp)
            qputenv("TMPDIR", FSavedTmp);
        else
            qunsetenv("TMPDIR");
    }
    TFallbackOnly(const TFallbackOnly&) = delete;
    TFallbackOnly& operator=(const TFallbackOnly&) = delete;

    const QProcessEnvironment& Environment() const { return FEnv; }
    // The n-th name of the fallback row.
    QString Name(int n) const
    {
        // For example, with temp "/tmp/t" and uid 1000, n = 0 gives "/tmp/t/orbisto-1000" and n =
        // 2 gives "/tmp/t/orbisto-1000-2".
        const QString first = FTemp + QStringLiteral("/orbisto-") + QString::number(::getuid());
        return n == 0 ? first : first + u'-' + QString::number(n);
    }

private:
    QString FTemp;
    bool FHadTmp;
    QByteArray FSavedTmp;
    QProcessEnvironment FEnv;
};

mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    // lstat reports a symbolic link's own mode rather than its target's, and a missing path gives
    // 0, which matches no expected mode.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

} // namespace

void TestNamedLock::ownerExcludesEveryOtherOpener()
{
    TIsolatedUser user;
    // A fresh isolated user starts with nobody holding the name.
    QVERIFY(!TNamedLock::Exists(QStringLiteral("Orbisto_Run")));

    TNamedLock first(QStringLiteral("Orbisto_Run"));
    QCOMPARE(first.State(), TNamedLock::TState::Owned);
    QVERIFY(TNamedLock::Exists(QStringLiteral("Orbisto_Run")));
    QVERIFY(!TNamedLock::Exists(QStringLiteral("Orbisto_Restart")));

    // A second opener in the same process is refused just like one in another process.
    TNamedLock second(QStringLiteral("Orbisto_Run"));
    QCOMPARE(second.State(), TNamedLock::TState::AlreadyExists);
    second.Release(); // not owned: must not give back the first one's lock
    QVERIFY(TNamedLock::Exists(QStringLiteral("Orbisto_Run")));

    QProcess other;
    other.setProcessEnvironment(user.Environment());
    other.start(QStringLiteral(ENTRY_HELPER), {QStringLiteral("hold"), QStringLiteral("Orbisto_Run")});
    // The helper is expected to exit on its own, because it cannot take the lock while first holds
    // it.
    QVERIFY(other.waitForFinished(30000));
    QCOMPARE(other.exitCode(), 1); // could not take it

    first.Release();
    QCOMPARE(first.State(), TNamedLock::TState::Released);
    // After the owner releases, the name is free again, and a new opener in this same process owns
    // it.
    QVERIFY(!TNamedLock::Exists(QStringLiteral("Orbisto_Run")));
    TNamedLock third(QStringLiteral("Orbisto_Run"));
    QVERIFY(third.Owned());
}

void TestNamedLock::lockVanishesWhenItsProcessIsKilled()
{
    TIsolatedUser user;
    QProcess holder;
    QVERIFY(startHolder(holder, user, QStringLiteral("Orbisto_Run")));
    QVERIFY(TNamedLock::Exists(QStringLiteral("Orbisto_Run")));
    // The temporary lock is destroyed at the end of this statement, so it does not get in the way
    // of the checks after the kill.
    QCOMPARE(TNamedLock(QStringLiteral("Orbisto_Run")).State(), TNamedLock::TState::AlreadyExists);

    holder.kill(); // no chance to clean up, like a crash
    QVERIFY(holder.waitForFinished(30000));
    // The file stays behind, but nobody holds it.
    QVERIFY(QFile::exists(user.RuntimeDir() + QStringLiteral("/Orbisto_Run.lock")));
    QVERIFY(!TNamedLock::Exists(QStringLiteral("Orbisto_Run")));
    // Ownership goes with the holding process, not with the file existing, so the stale file does
    // not block a new owner.
    QVERIFY(TNamedLock(QStringLiteral("Orbisto_Run")).Owned());
}

void TestNamedLock::relaunchedChildDoesNotInheritALock()
{
    // A copy started while we hold the restart signal must not keep holding it after we let go,
    // or every copy would start another one.
    TIsolatedUser user;
    QVERIFY(CreateProcessLock(QStringLiteral("Orbisto_Restart")));
    // A second create for the same name in the same process is refused while the first is held.
    QVERIFY(!CreateProcessLock(QStringLiteral("Orbisto_Restart")));
    QProcess child;
    // The child starts while the restart lock is held, which is the case where it could inherit
    // it.
    QVERIFY(startHolder(child, user, QStringLiteral("Unrelated")));
    ReleaseProcessLock(QStringLiteral("Orbisto_Restart"));
    // The result is stored and checked only after the child is killed, because a failing QVERIFY
    // returns at once and would leave the child running.
    const bool stillHeld = TNamedLock::Exists(QStringLiteral("Orbisto_Restart"));
    child.kill();
    child.waitForFinished(30000);
    QVERIFY(!stillHeld);
}

void TestNamedLock::withoutRuntimeFolderUsesPrivateFolder()
{
    TIsolatedUser user; // restores XDG_RUNTIME_DIR afterwards
    // It is unset after TIsolatedUser is built, so that the isolated user's restore covers it.
    qunsetenv("XDG_RUNTIME_DIR");
    {
        TNamedLock lock(QStringLiteral("Orbisto_Test_Fallback"));
        QVERIFY(lock.Owned());
        QVERIFY(TNamedLock::Exists(QStringLiteral("Orbisto_Test_Fallback")));
    }
    // With no runtime folder, the lock goes to the first name of the fallback row under the system
    // temp folder.
    const QString folder = QDir::tempPath() + QStringLiteral("/orbisto-") + QString::number(::getuid());
    QVERIFY(QFile::exists(folder + QStringLiteral("/Orbisto_Test_Fallback.lock")));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // Only the permission bits are compared: the folder must be open to its owner alone.
    QCOMPARE(st.st_mode & 0777, 0700u);
    // This folder lies in the real temp folder, outside the isolated user, so the lock file is
    // removed by hand.
    QFile::remove(folder + QStringLiteral("/Orbisto_Test_Fallback.lock"));

    // A runtime folder other users can write into is not trusted either.
    const QString shared = user.FilePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    // 0x7777 sets every Qt permission flag, so the folder can be read, written and entered by
    // anyone.
    QVERIFY(QFile::setPermissions(shared, QFileDevice::Permissions(0x7777)));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared));
    {
        TNamedLock lock(QStringLiteral("Orbisto_Test_Fallback"));
        QVERIFY(lock.Owned());
    }
    // The shared folder was passed over, so the lock file went to the private fallback folder
    // instead.
    QVERIFY(!QFile::exists(shared + QStringLiteral("/Orbisto_Test_Fallback.lock")));
    QFile::remove(folder + QStringLiteral("/Orbisto_Test_Fallback.lock"));
}

void TestNamedLock::fallbackNameTakenByOthersIsPassedOver_data()
{
    QTest::addColumn<QStringList>("taken"); // what sits at the first names of the row, in order
    QTest::newRow("a folder others may enter") << QStringList{QStringLiteral("open")};
    QTest::newRow("a link to a private folder") << QStringList{QStringLiteral("link")};
    QTest::newRow("a plain file") << QStringList{QStringLiteral("file")};
    QTest::newRow("another user's folder") << QStringList{QStringLiteral("foreign")};
    // With two names taken, the lock must land on the third name of the row, Name(2).
    QTest::newRow("the next name taken too") << QStringList{QStringLiteral("open"), QStringLiteral("link")};
}

void TestNamedLock::fallbackNameTakenByOthersIsPassedOver()
{
    QFETCH(QStringList, taken);
    // Only root can give a folder to another owner.
    if (taken.contains(QStringLiteral("foreign")) && ::getuid() != 0)
        QSKIP("giving a folder to another user needs root");
    TIsolatedUser user;
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const TFallbackOnly fallback(user, temp.path());
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(elsewhere));
    // elsewhere is a private folder of ours; the "link" case points a fallback name at it to show
    // the lock code does not follow the link into it.
    QVERIFY(QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    for (int n = 0; n < taken.size(); ++n) {
        const QString name = fallback.Name(n);
        const QByteArray path = QFile::encodeName(name);
        if (taken[n] == u"open") {
            QVERIFY(QDir().mkdir(name));
            // A folder that anyone may enter and write into.
            QCOMPARE(::chmod(path.constData(), 0777), 0);
        } else if (taken[n] == u"link") {
            QVERIFY(QFile::link(elsewhere, name));
        } else if (taken[n] == u"file") {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkdir(name));
            QCOMPARE(::chmod(path.constData(), 0700), 0);
            // A private folder that belongs to another uid and gid.
            QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        }
    }
    // The first free name: with one taken entry it is Name(1), with two it is Name(2).
    const QString ours = fallback.Name(int(taken.size()));

    const TLogCapture log;
    TNamedLock lock(QStringLiteral("Orbisto_Run"));
    QCOMPARE(lock.State(), TNamedLock::TState::Owned);
    QVERIFY(QFile::exists(ours + QStringLiteral("/Orbisto_Run.lock")));
    // The mask 07777 also keeps the setuid, setgid and sticky bits, so the mode must be exactly
    // 0700.
    QCOMPARE(modeOf(ours) & 07777, mode_t(0700));
    QVERIFY(QDir(elsewhere).isEmpty());
    for (int n = 0; n < taken.size(); ++n)
        QVERIFY(!QFile::exists(fallback.Name(n) + QStringLiteral("/Orbisto_Run.lock")));
    const QStringList warnings = log.Warnings(QStringLiteral("orbisto.instance"));
    // Passing over taken names produces one warning, and that warning names both the first name of
    // the row and the folder that was chosen.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(fallback.Name(0)) && warnings.first().contains(ours),
             qPrintable(warnings.first()));

    // A second copy walks the same row to the same folder: it finds the lock taken and rings there.
    QCOMPARE(TInstanceBeacon::SocketPath(), ours + QStringLiteral("/orbisto.sock"));
    QProcess second;
    second.setProcessEnvironment(fallback.Environment());
    second.start(QStringLiteral(ENTRY_HELPER), {QStringLiteral("hold"), QStringLiteral("Orbisto_Run")});
    QVERIFY(second.waitForFinished(30000));
    // The started copy walks the same row and is refused, exiting with code 1.
    QCOMPARE(second.exitCode(), 1);
}

void TestNamedLock::noUsableFolderIsNoOtherCopy()
{
    TIsolatedUser user;
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // Nothing can be made inside a plain file, whoever runs the test.
    const QString plain = temp.filePath(QStringLiteral("plain"));
    {
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // $TMPDIR now points at a plain file, so no fallback folder can be created under it.
    const TFallbackOnly fallback(user, plain);
    {
        const TLogCapture log;
        TNamedLock lock(QStringLiteral("Orbisto_Run"));
        // This is Failed, not AlreadyExists, and it produces one warning.
        QCOMPARE(lock.State(), TNamedLock::TState::Failed);
        QVERIFY(!TNamedLock::Exists(QStringLiteral("Orbisto_Run")));
        QCOMPARE(log.Warnings(QStringLiteral("orbisto.instance")).size(), 1);
    }

    // The program then starts anyway, and says why it has no guard against a second copy.
    const QString entryLog = user.FilePath(QStringLiteral("entry.log"));
    QProcessEnvironment env = fallback.Environment();
    env.insert(QStringLiteral("ORBISTO_TEST_LOG"), entryLog);
    // In "exit" mode the helper writes each stage it reaches to ORBISTO_TEST_LOG; the full
    // sequence shows that startup goes on to the end despite the failed lock.
    env.insert(QStringLiteral("ORBISTO_TEST_MODE"), QStringLiteral("exit"));
    QProcess copy;
    copy.setProcessEnvironment(env);
    copy.start(QStringLiteral(ENTRY_HELPER), {});
    QVERIFY(copy.waitForFinished(60000));
    QCOMPARE(copy.exitCode(), 0);
    QFile written(entryLog);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("start\nsignin\nmainwindow\nend\n"));
    const QString errors = QString::fromUtf8(copy.readAllStandardError());
    // The reason for having no guard is reported on standard error, naming the lock.
    QVERIFY2(errors.contains(QStringLiteral("Блокировка Orbisto_Run не создана")), qPrintable(errors));
}

void TestNamedLock::unusableNamesFail()
{
    TIsolatedUser user;
    // Each bad name must fail and must not show up as held: an empty name, names with a slash or a
    // parent step, a leading dot, 101 characters, non-ASCII letters and a blank.
    for (const QString& name :
         {QString(), QStringLiteral("../escape"), QStringLiteral("a/b"), QStringLiteral(".hidden"), QString(101, u'a'),
          QStringLiteral("имя"), QStringLiteral("a b")}) {
        TNamedLock lock(name);
        QCOMPARE(lock.State(), TNamedLock::TState::Failed);
        QVERIFY(!TNamedLock::Exists(name));
    }
}

QTEST_GUILESS_MAIN(TestNamedLock)
#include "tst_named_lock.moc"
