#include "IsolatedUser.h"

#include "platform/InstanceBeacon.h"
#include "platform/NamedLock.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The running copy's beacon, served in this process, rung by a second copy of the entry sequence and
// by hostile clients.
class TestInstanceBeacon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secondCopyRingsAndEnds();
    void onlyTheExactCommandIsHeard_data();
    void onlyTheExactCommandIsHeard();
    void socketAndFolderAreTheUsersOnly();
    void aSocketThatIsNotOursIsNotRung_data();
    void aSocketThatIsNotOursIsNotRung();
    void leftoverSocketOfACrashedCopyIsReplaced();
};

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode;
}

// Sends `bytes` the way a second copy would, without blocking the beacon served in this process.
// Returns what came back before the beacon closed the connection.
QByteArray converse(const QByteArray& bytes)
{
    QLocalSocket socket;
    socket.connectToServer(TInstanceBeacon::SocketPath());
    if (!QTest::qWaitFor([&] { return socket.state() == QLocalSocket::ConnectedState; }, 5000))
        return "(not connected)";
    socket.write(bytes);
    QByteArray answer;
    const bool closed = QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QLocalSocket::UnconnectedState;
        },
        10000);
    answer += socket.readAll();
    return closed ? answer : QByteArray("(left open)");
}

} // namespace

void TestInstanceBeacon::secondCopyRingsAndEnds()
{
    TIsolatedUser user;
    TNamedLock run(kRunLockName); // this process plays the running copy
    QVERIFY(run.Owned());
    TInstanceBeacon beacon;
    QSignalSpy forward(&beacon, &TInstanceBeacon::comeForwardRequested);
    QVERIFY(beacon.Listen());

    const QString log = user.FilePath(QStringLiteral("second.log"));
    QProcessEnvironment env = user.Environment();
    env.insert(QStringLiteral("ORBISTO_TEST_LOG"), log);
    env.insert(QStringLiteral("ORBISTO_TEST_MODE"), QStringLiteral("exit"));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ENTRY_HELPER), {});
    // Not waitForFinished: the beacon answers from this process's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("start\nend\n")); // no sign-in, nothing shown
    QCOMPARE(forward.size(), 1);
}

void TestInstanceBeacon::onlyTheExactCommandIsHeard_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("heard");
    const QByteArray command = TInstanceBeacon::Command();
    QTest::newRow("the command") << command << true;
    QTest::newRow("nothing") << QByteArray() << false;
    QTest::newRow("another word") << QByteArray("orbisto:quit\n") << false;
    QTest::newRow("the command and more") << command + "x" << false;
    QTest::newRow("the command twice") << command + command << false;
    QTest::newRow("half the command, then silence") << command.left(5) << false;
    QTest::newRow("a flood") << QByteArray(1 << 20, 'A') << false;
}

void TestInstanceBeacon::onlyTheExactCommandIsHeard()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, heard);
    TIsolatedUser user;
    TInstanceBeacon beacon;
    QSignalSpy forward(&beacon, &TInstanceBeacon::comeForwardRequested);
    QVERIFY(beacon.Listen());

    const QByteArray answer = converse(bytes);
    QCOMPARE(answer, heard ? TInstanceBeacon::Answer() : QByteArray());
    QCOMPARE(forward.size(), heard ? 1 : 0);

    // Whatever came before, the beacon still hears the next second copy.
    QCOMPARE(converse(TInstanceBeacon::Command()), TInstanceBeacon::Answer());
    QCOMPARE(forward.size(), heard ? 2 : 1);
}

void TestInstanceBeacon::socketAndFolderAreTheUsersOnly()
{
    TIsolatedUser user;
    TInstanceBeacon beacon;
    QVERIFY(beacon.Listen());
    const QString path = TInstanceBeacon::SocketPath();
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(user.RuntimeDir()).absoluteFilePath());
    const mode_t socketMode = modeOf(path);
    QVERIFY(S_ISSOCK(socketMode));
    QCOMPARE(socketMode & 0077, mode_t(0)); // neither group nor others may connect
    QCOMPARE(modeOf(user.RuntimeDir()) & 0777, mode_t(0700));

    // A runtime folder that others may enter is not used for the socket.
    QVERIFY(QFile::setPermissions(user.RuntimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
    QVERIFY(!TInstanceBeacon::SocketPath().startsWith(user.RuntimeDir()));
}

void TestInstanceBeacon::aSocketThatIsNotOursIsNotRung_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain file") << QStringLiteral("file");
    QTest::newRow("link to a listening socket") << QStringLiteral("link");
}

void TestInstanceBeacon::aSocketThatIsNotOursIsNotRung()
{
    QFETCH(QString, kind);
    TIsolatedUser user;
    // Somebody listens elsewhere; the socket name in our folder leads there or is no socket at all.
    QLocalServer elsewhere;
    QVERIFY(elsewhere.listen(user.FilePath(QStringLiteral("elsewhere.sock"))));
    const QString path = TInstanceBeacon::SocketPath();
    if (kind == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QFile::link(elsewhere.fullServerName(), path));
    }
    QVERIFY(!TInstanceBeacon::Ring(500));
    QTest::qWait(50);
    QVERIFY(!elsewhere.hasPendingConnections());
}

void TestInstanceBeacon::leftoverSocketOfACrashedCopyIsReplaced()
{
    TIsolatedUser user;
    // A socket file nobody listens on any more, as a copy that crashed leaves it.
    const QByteArray path = QFile::encodeName(TInstanceBeacon::SocketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(S_ISSOCK(modeOf(TInstanceBeacon::SocketPath())));

    TInstanceBeacon beacon;
    QSignalSpy forward(&beacon, &TInstanceBeacon::comeForwardRequested);
    QVERIFY(beacon.Listen());
    QCOMPARE(converse(TInstanceBeacon::Command()), TInstanceBeacon::Answer());
    QCOMPARE(forward.size(), 1);
}

QTEST_GUILESS_MAIN(TestInstanceBeacon)
#include "tst_instance_beacon.moc"
