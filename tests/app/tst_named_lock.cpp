#include "IsolatedUser.h"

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
    void unusableNamesFail();
};

namespace {

// Starts the helper holding `name`; returns once it reports that it holds the lock.
bool startHolder(QProcess& holder, const TIsolatedUser& user, const QString& name)
{
    holder.setProcessEnvironment(user.Environment());
    holder.start(QStringLiteral(ENTRY_HELPER), {QStringLiteral("hold"), name});
    return holder.waitForReadyRead(30000) && holder.readAll().startsWith("held");
}

} // namespace

void TestNamedLock::ownerExcludesEveryOtherOpener()
{
    TIsolatedUser user;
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
    QVERIFY(other.waitForFinished(30000));
    QCOMPARE(other.exitCode(), 1); // could not take it

    first.Release();
    QCOMPARE(first.State(), TNamedLock::TState::Released);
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
    QCOMPARE(TNamedLock(QStringLiteral("Orbisto_Run")).State(), TNamedLock::TState::AlreadyExists);

    holder.kill(); // no chance to clean up, like a crash
    QVERIFY(holder.waitForFinished(30000));
    // The file stays behind, but nobody holds it.
    QVERIFY(QFile::exists(user.RuntimeDir() + QStringLiteral("/Orbisto_Run.lock")));
    QVERIFY(!TNamedLock::Exists(QStringLiteral("Orbisto_Run")));
    QVERIFY(TNamedLock(QStringLiteral("Orbisto_Run")).Owned());
}

void TestNamedLock::relaunchedChildDoesNotInheritALock()
{
    // A copy started while we hold the restart signal must not keep holding it after we let go,
    // or every copy would start another one.
    TIsolatedUser user;
    QVERIFY(CreateProcessLock(QStringLiteral("Orbisto_Restart")));
    QVERIFY(!CreateProcessLock(QStringLiteral("Orbisto_Restart")));
    QProcess child;
    QVERIFY(startHolder(child, user, QStringLiteral("Unrelated")));
    ReleaseProcessLock(QStringLiteral("Orbisto_Restart"));
    const bool stillHeld = TNamedLock::Exists(QStringLiteral("Orbisto_Restart"));
    child.kill();
    child.waitForFinished(30000);
    QVERIFY(!stillHeld);
}

void TestNamedLock::withoutRuntimeFolderUsesPrivateFolder()
{
    TIsolatedUser user; // restores XDG_RUNTIME_DIR afterwards
    qunsetenv("XDG_RUNTIME_DIR");
    {
        TNamedLock lock(QStringLiteral("Orbisto_Test_Fallback"));
        QVERIFY(lock.Owned());
        QVERIFY(TNamedLock::Exists(QStringLiteral("Orbisto_Test_Fallback")));
    }
    const QString folder = QDir::tempPath() + QStringLiteral("/orbisto-") + QString::number(::getuid());
    QVERIFY(QFile::exists(folder + QStringLiteral("/Orbisto_Test_Fallback.lock")));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(folder).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    QFile::remove(folder + QStringLiteral("/Orbisto_Test_Fallback.lock"));

    // A runtime folder other users can write into is not trusted either.
    const QString shared = user.FilePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(QFile::setPermissions(shared, QFileDevice::Permissions(0x7777)));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(shared));
    {
        TNamedLock lock(QStringLiteral("Orbisto_Test_Fallback"));
        QVERIFY(lock.Owned());
    }
    QVERIFY(!QFile::exists(shared + QStringLiteral("/Orbisto_Test_Fallback.lock")));
    QFile::remove(folder + QStringLiteral("/Orbisto_Test_Fallback.lock"));
}

void TestNamedLock::unusableNamesFail()
{
    TIsolatedUser user;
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
