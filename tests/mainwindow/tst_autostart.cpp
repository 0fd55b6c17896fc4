/*
 * Checks that an autostart entry can be written, read back and removed inside a private XDG config
 * home. Each program path in the table is enabled, its entry file is read line by line and, where
 * the desktop-file-validate tool is installed, passed to it, and then it is disabled again.
 * initTestCase must run first, because it points XDG_CONFIG_HOME at the temporary folder before
 * any Autostart call. Each row leaves no entry behind, which disableWithoutEntry depends on.
 */
#include "platform/Autostart.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestAutostart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void disableWithoutEntry();

private:
    // Lives for the whole run; its path serves as the config home, so the entry lands in its
    // autostart subfolder.
    QTemporaryDir FConfigHome;
};

void TestAutostart::initTestCase()
{
    QVERIFY(FConfigHome.isValid());
    // encodeName gives the path in the local 8-bit encoding the environment expects; it is set
    // here, before any test slot calls Autostart.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(FConfigHome.path()));
}

void TestAutostart::roundTrip_data()
{
    // The Exec line as the desktop entry format wants it: one quoted argument in which quote, backquote,
    // dollar and backslash are escaped and % is doubled, then every backslash escaped once more.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("execLine");
    QTest::newRow("plain") << QStringLiteral("/usr/local/bin/orbisto")
                           << QStringLiteral(R"(Exec="/usr/local/bin/orbisto")");
    QTest::newRow("blanks") << QStringLiteral("/home/user/My Programs/orbisto")
                            << QStringLiteral(R"(Exec="/home/user/My Programs/orbisto")");
    // Worked through: a quote becomes \" inside the argument, then its backslash is doubled to
    // \\"; dollar and backquote go the same way, while % only doubles to %% and has no backslash
    // for the second pass.
    QTest::newRow("shell characters") << QStringLiteral(R"(/opt/a "b" $HOME `id` 100%/orbisto)")
                                      << QStringLiteral(R"(Exec="/opt/a \\"b\\" \\$HOME \\`id\\` 100%%/orbisto")");
    // One backslash is escaped once inside the quoted argument, giving two, and each of those is
    // escaped again, giving four in the file.
    QTest::newRow("backslash") << QStringLiteral(R"(/opt/back\slash/orbisto)")
                               << QStringLiteral(R"(Exec="/opt/back\\\\slash/orbisto")");
    // Non-ASCII letters pass through unescaped; the file is read back as UTF-8, so this row also
    // checks how the entry was encoded on writing.
    QTest::newRow("cyrillic") << QStringLiteral("/home/пользователь/Программы/orbisto")
                              << QStringLiteral("Exec=\"/home/пользователь/Программы/orbisto\"");
}

void TestAutostart::roundTrip()
{
    QFETCH(QString, program);
    QFETCH(QString, execLine);
    // The entry's place follows from the config home set in initTestCase, which lets the test open
    // the file directly.
    const QString entryPath = FConfigHome.filePath(QStringLiteral("autostart/orbisto.desktop"));

    QVERIFY(Autostart::Enable(program));
    QVERIFY(Autostart::IsEnabled());
    QVERIFY(QFile::exists(entryPath));
    // value_or turns a missing registration into an empty string, which no row's program equals,
    // so an unreadable entry fails this comparison.
    QCOMPARE(Autostart::RegisteredProgram().value_or(QString()), program);

    QFile entry(entryPath);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
    // The newlines on both sides make the match a whole line, so a longer Exec line that merely
    // contains the expected one does not pass; the file text becomes the failure message.
    QVERIFY2(text.contains(u'\n' + execLine + u'\n'), qPrintable(text));
    for (const char* line : {"Name=Orbisto", "Icon=orbisto", "Comment=Desktop agent of the Orbisto service",
                             "Comment[ru]=Агент сервиса Orbisto"})
        QVERIFY2(text.contains(u'\n' + QString::fromUtf8(line) + u'\n'), line);
    // The desktop's own checker accepts the entry, quoting of the program path included.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // Without the tool only the checks on the text above run, so the test still passes on systems
    // that lack it.
    if (!validator.isEmpty()) {
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(validator, {entryPath});
        QVERIFY(check.waitForFinished(30000));
        const QByteArray report = check.readAll();
        // The validator can print warnings and still exit with 0, so an empty report is required
        // too; channels are merged so output on either stream counts.
        QVERIFY2(check.exitCode() == 0 && report.isEmpty(), report.constData());
    }

    QVERIFY(Autostart::Disable());
    QVERIFY(!Autostart::IsEnabled());
    QVERIFY(!Autostart::RegisteredProgram().has_value());
}

void TestAutostart::disableWithoutEntry()
{
    // Slots run in declaration order, so this starts after roundTrip has disabled its last entry,
    // and it checks that Disable reports success when there is nothing to remove.
    QVERIFY(!Autostart::IsEnabled());
    QVERIFY(Autostart::Disable());
    QVERIFY(!Autostart::IsEnabled());
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
