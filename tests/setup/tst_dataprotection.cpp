/*
 * Checks DataProtection, which seals strings with a key kept in a private 32-byte file and opens
 * only values that carry its marker and pass their check. Each test points it at a key file with
 * SetKeyFileForTest before use, and calling that again with the same path stands for a later run
 * that must find the same key. QtTest runs the slots in declared order, so the start check that
 * the keyring library is not yet mapped comes before the session bus test, which loads it.
 */
#include "platform/DataProtection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Looks through this process's memory map for the libsecret shared library; a map that cannot be
// opened counts as not loaded.
bool SecretLibraryLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libsecret-1.so");
}

} // namespace

class TestDataProtection : public QObject
{
    Q_OBJECT

    QTemporaryDir FDir;

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode moves the standard locations to test folders, so no user's own files are
        // touched.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(FDir.isValid());
        // Loaded only when the keyring is asked: a start with no saved password never pays for it.
        QVERIFY(!SecretLibraryLoaded());
    }

    void keyFileIsPrivateAndReused()
    {
        const QString keyFile = FDir.filePath(QStringLiteral("data/orbisto/settings.key"));
        DataProtection::SetKeyFileForTest(keyFile);
        const auto sealed = DataProtection::Protect(QStringLiteral("secret"));
        QVERIFY(sealed);
        QVERIFY(DataProtection::IsProtected(*sealed));
        QVERIFY(!sealed->contains(QStringLiteral("secret")));

        QCOMPARE(QFileInfo(keyFile).size(), 32);
        // Qt reports the User flags together with the Owner ones when the running user owns the
        // file, so this is owner read and write only, with nothing for group or others.
        QCOMPARE(QFile::permissions(keyFile),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(QFile::permissions(QFileInfo(keyFile).absolutePath()), QFile::ReadOwner | QFile::WriteOwner |
                                                                            QFile::ExeOwner | QFile::ReadUser |
                                                                            QFile::WriteUser | QFile::ExeUser);

        // A later run finds the same key; each sealing uses a fresh nonce.
        DataProtection::SetKeyFileForTest(keyFile);
        QCOMPARE(DataProtection::Unprotect(*sealed), QStringLiteral("secret"));
        // Compares two optionals: a fresh nonce makes the second sealing differ from the first.
        QVERIFY(DataProtection::Protect(QStringLiteral("secret")) != sealed);
    }

    void damagedKeyFileIsReplaced()
    {
        const QString keyFile = FDir.filePath(QStringLiteral("short.key"));
        QFile f(keyFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Nine bytes cannot be a key, so Protect must write a new 32-byte key over them rather
        // than fail.
        f.write("too short");
        f.close();
        DataProtection::SetKeyFileForTest(keyFile);
        const auto sealed = DataProtection::Protect(QStringLiteral("x"));
        QVERIFY(sealed);
        QCOMPARE(QFileInfo(keyFile).size(), 32);
        DataProtection::SetKeyFileForTest(keyFile);
        QCOMPARE(DataProtection::Unprotect(*sealed), QStringLiteral("x"));
    }

    void notProtectedOrUndecryptable_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain digest") << QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");
        QTest::newRow("marker only") << QStringLiteral("{orbisto-sb1}");
        QTest::newRow("not Base64") << QStringLiteral("{orbisto-sb1}!!!!");
        // Eight Base64 characters decode to six bytes, too few to hold a nonce and a tag.
        QTest::newRow("shorter than nonce and tag") << QStringLiteral("{orbisto-sb1}AAAAAAAA");
        QTest::newRow("random bytes") << QStringLiteral("{orbisto-sb1}") +
                                             QString::fromLatin1(QByteArray(60, '\x5a').toBase64());
        QTest::newRow("marker not at start") << QStringLiteral(" {orbisto-sb1}AAAA");
    }

    void notProtectedOrUndecryptable()
    {
        QFETCH(QString, stored);
        DataProtection::SetKeyFileForTest(FDir.filePath(QStringLiteral("k.key")));
        // A key must exist first, so that each nullopt comes from the stored value's form and not
        // from a missing key.
        QVERIFY(DataProtection::Protect(QStringLiteral("make a key")));
        QCOMPARE(DataProtection::Unprotect(stored), std::nullopt);
    }

    // A session bus that accepts the connection and then never says a word must not hold up start-up.
    void silentSessionBusDoesNotStall()
    {
        QLocalServer silent;
        QVERIFY(silent.listen(FDir.filePath(QStringLiteral("bus"))));
        // The bus address names the silent local socket, so the keyring lookup connects and then
        // waits for a reply that never comes.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(silent.fullServerName()));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!DataProtection::SecretServiceAnswersForTest());
        QVERIFY(SecretLibraryLoaded()); // the keyring was really asked
        // Bounded by the lookup's own time limit (a few seconds), far below the bus's 25-second default.
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
