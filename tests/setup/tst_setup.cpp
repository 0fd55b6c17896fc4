/*
 * Checks how TSetup reads and writes its INI file: how each value is parsed, the defaults and key
 * order of a new file, that unknown lines, line-end style and Windows-1251 text survive a save,
 * that the two passwords are stored sealed through DataProtection, and that a read-only file or
 * folder leaves changes in memory only. init gives each test a fresh temporary folder and its own
 * key file, and cleanup gives write access back before removing it. Tests open a TSetup in an
 * inner scope and read the file after it ends, since the file is written by the time a TSetup is
 * destroyed, even when nothing was set.
 */
#include "common/AnsiCodePage.h"
#include "platform/DataProtection.h"
#include "protocol/md5.h"
#include "settings/TIniFile.h"
#include "settings/uSetup.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return only from this helper, so a failed write is reported but the calling
// test goes on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Maps a setting's name to its getter so data rows can name what they check; an unknown name gives
// an invalid QVariant, which matches no expected value. TimerInterval keeps its std::uint32_t type
// through fromValue, as the rows' interval helper does.
QVariant settingValue(const TSetup& s, const QString& name)
{
    if (name == u"Sound")
        return s.Sound();
    if (name == u"Proxy")
        return s.Proxy();
    if (name == u"SavePass")
        return s.SavePass();
    if (name == u"TimerUpdate")
        return s.TimerUpdate();
    if (name == u"TimerInterval")
        return QVariant::fromValue(s.TimerInterval());
    if (name == u"ShowBaloon")
        return s.ShowBaloon();
    if (name == u"Login")
        return s.Login();
    if (name == u"Password")
        return s.Password();
    if (name == u"ProxyHost")
        return s.ProxyHost();
    if (name == u"ProxyPort")
        return s.ProxyPort();
    if (name == u"ProxyUser")
        return s.ProxyUser();
    if (name == u"ProxyPassword")
        return s.ProxyPassword();
    return {};
}

} // namespace

class TestSetup : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FDir;
    QString FIni;

    // The key file lies outside the folder that holds the config file, so listings of that folder
    // below show only the config file.
    QString keyFile() const { return FDir->filePath(QStringLiteral("keys/settings.key")); }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        FDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FDir->isValid());
        FIni = FDir->filePath(QStringLiteral("orbisto/config.ini"));
        QVERIFY(QDir().mkpath(FDir->filePath(QStringLiteral("orbisto"))));
        // init runs before every test, so each test starts with no key file and a value sealed in
        // one test cannot open in another.
        DataProtection::SetKeyFileForTest(keyFile());
    }

    void cleanup()
    {
        // Give write access back so the temporary folder can be removed.
        QFile::setPermissions(FDir->filePath(QStringLiteral("orbisto")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The file itself may have been made read-only by readOnlyFileKeepsChangesInMemory.
        QFile::setPermissions(FIni, QFile::ReadOwner | QFile::WriteOwner);
        FDir.reset();
    }

    void readingRules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected");

        // Each row writes the whole file, names one setting and gives what its getter must return.
        const auto row = [](const char* tag, const QByteArray& file, const char* name, const QVariant& expected) {
            QTest::newRow(tag) << file << QString::fromLatin1(name) << expected;
        };
        const auto interval = [](std::uint32_t v) { return QVariant::fromValue(v); };
        // A TimerInterval that does not parse whole falls back to 30, as the letters, empty, bare
        // prefix, inner blank and fraction rows show; 0x, 0X and $ mark hexadecimal, so 1E, 1F and
        // 20 give 30, 31 and 32.
        row("interval decimal", "[GENERAL]\nTimerInterval=45\n", "TimerInterval", interval(45));
        row("interval letters", "[GENERAL]\nTimerInterval=abc\n", "TimerInterval", interval(30));
        row("interval 0x1E", "[GENERAL]\nTimerInterval=0x1E\n", "TimerInterval", interval(30));
        row("interval 0X1F", "[GENERAL]\nTimerInterval=0X1F\n", "TimerInterval", interval(31));
        row("interval $20", "[GENERAL]\nTimerInterval=$20\n", "TimerInterval", interval(32));
        row("interval plus sign", "[GENERAL]\nTimerInterval=+7\n", "TimerInterval", interval(7));
        // A minus sign is applied and the result kept as its 32-bit pattern: -1 reads as
        // 0xFFFFFFFF and -$2 as 0xFFFFFFFE.
        row("interval negative used as read", "[GENERAL]\nTimerInterval=-1\n", "TimerInterval", interval(0xFFFFFFFFu));
        row("interval negative hex", "[GENERAL]\nTimerInterval=-$2\n", "TimerInterval", interval(0xFFFFFFFEu));
        row("interval blanks and quotes", "[GENERAL]\nTimerInterval= '12' \n", "TimerInterval", interval(12));
        row("interval inner blank", "[GENERAL]\nTimerInterval=1 2\n", "TimerInterval", interval(30));
        row("interval empty", "[GENERAL]\nTimerInterval=\n", "TimerInterval", interval(30));
        row("interval bare prefix", "[GENERAL]\nTimerInterval=0x\n", "TimerInterval", interval(30));
        // The accepted range is that of a signed 32-bit number: 2147483648 is one above it and
        // falls back to 30, though the unsigned interval could hold it.
        row("interval beyond 32 bits", "[GENERAL]\nTimerInterval=4294967296\n", "TimerInterval", interval(30));
        row("interval beyond Integer", "[GENERAL]\nTimerInterval=2147483648\n", "TimerInterval", interval(30));
        row("interval fraction", "[GENERAL]\nTimerInterval=1.5\n", "TimerInterval", interval(30));
        // A boolean reads 2 as true like 1 and takes the setting's own default for a word, so yes
        // gives false for Sound but true for ShowBaloon.
        row("bool 2 is true", "[GENERAL]\nSound=2\n", "Sound", true);
        row("bool word is default", "[GENERAL]\nSound=yes\n", "Sound", false);
        row("ShowBaloon word is default", "[GENERAL]\nShowBaloon=yes\n", "ShowBaloon", true);
        row("ShowBaloon 0", "[GENERAL]\nShowBaloon=0\n", "ShowBaloon", false);
        // Section and key names match without regard to case or surrounding blanks, and a CR
        // before the LF is taken as part of the line end.
        row("names ignore case", "[general]\nsAVEpASS=1\n", "SavePass", true);
        row("blanks around names", "  [ GENERAL ]  \n  Proxy  =1\n", "Proxy", true);
        row("CRLF lines", "[GENERAL]\r\nTimerUpdate=1\r\n", "TimerUpdate", true);
        // A key counts only inside its own section; where a key or a whole section comes twice,
        // the first one wins.
        row("key in another section", "[USER]\nSound=1\n", "Sound", false);
        row("key before any section", "Sound=1\n[GENERAL]\n", "Sound", false);
        row("first of two keys", "[GENERAL]\nSound=1\nSound=0\n", "Sound", true);
        row("first of two sections", "[USER]\nLogin=a\n[PROXY]\n[USER]\nLogin=b\n", "Login", QStringLiteral("a"));
        // Text values lose outer blanks and tabs, then one pair of matching enclosing quotes,
        // double or single; blanks inside the quotes stay, and a lone or unmatched quote is kept
        // as text.
        row("text blanks trimmed", "[USER]\nLogin=  bob \t\n", "Login", QStringLiteral("bob"));
        row("double quotes dropped", "[USER]\nLogin=\" bob \"\n", "Login", QStringLiteral(" bob "));
        row("single quotes dropped", "[PROXY]\nProxyUser='u'\n", "ProxyUser", QStringLiteral("u"));
        row("one pair only", "[PROXY]\nProxyUser=''u''\n", "ProxyUser", QStringLiteral("'u'"));
        row("unmatched quotes kept", "[PROXY]\nProxyUser=\"u'\n", "ProxyUser", QStringLiteral("\"u'"));
        row("lone quote kept", "[PROXY]\nProxyUser=\"\n", "ProxyUser", QStringLiteral("\""));
        // Only the first equals sign splits key from value.
        row("equals inside value", "[PROXY]\nProxyHost=a=b\n", "ProxyHost", QStringLiteral("a=b"));
        // The value bytes are Windows-1251 and are turned into Unicode on reading.
        row("Windows-1251 text", "[USER]\nLogin=\xc2\xe0\xf1\xff\n", "Login", QStringLiteral("Вася"));
        // A value is cut to 2047 characters, so 3000 bytes read back as 2047.
        row("2047 characters at most", "[PROXY]\nProxyHost=" + QByteArray(3000, 'h') + "\n", "ProxyHost",
            QString(2047, QLatin1Char('h')));
        row("plain password", "[USER]\nPassword=0123456789abcdef0123456789abcdef\n", "Password",
            QStringLiteral("0123456789abcdef0123456789abcdef"));
        // A key that is absent, here with its whole section, reads as an empty string; the last
        // line needs no line end.
        row("missing file section", "[GENERAL]\n", "ProxyPort", QString());
        row("no line end at the end", "[PROXY]\nProxyPort=3128", "ProxyPort", QStringLiteral("3128"));
    }

    void readingRules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        writeBytes(FIni, file);
        const TSetup setup(FIni);
        QCOMPARE(settingValue(setup, name), expected);
    }

    void freshFileDefaultsAndKeyOrder()
    {
        // No file exists yet, so every getter shows its default.
        QVERIFY(!QFile::exists(FIni));
        {
            TSetup setup(FIni);
            QCOMPARE(setup.Sound(), false);
            QCOMPARE(setup.Proxy(), false);
            QCOMPARE(setup.SavePass(), false);
            QCOMPARE(setup.TimerUpdate(), false);
            QCOMPARE(setup.TimerInterval(), 30u);
            QCOMPARE(setup.ShowBaloon(), true);
            for (const char* text : {"Login", "Password", "ProxyHost", "ProxyPort", "ProxyUser", "ProxyPassword"})
                QCOMPARE(settingValue(setup, QString::fromLatin1(text)).toString(), QString());
        }
        // The new file holds every key with its default, in fixed section and key order, with LF
        // line ends, booleans as 0 or 1, and one blank line between sections.
        QCOMPARE(readBytes(FIni), QByteArray("[GENERAL]\nSound=0\nProxy=0\nSavePass=0\nTimerUpdate=0\n"
                                             "TimerInterval=30\nShowBaloon=1\n\n"
                                             "[USER]\nLogin=\nPassword=\n\n"
                                             "[PROXY]\nProxyHost=\nProxyPort=\nProxyUser=\nProxyPassword=\n"));
    }

    void folderIsCreated()
    {
        // Two folders above the config folder do not exist; creating and destroying the TSetup
        // makes them all and writes the file.
        const QString nested = FDir->filePath(QStringLiteral("a/b/orbisto/config.ini"));
        {
            TSetup setup(nested);
        }
        QVERIFY(QFile::exists(nested));
    }

    void valuesSurviveSaveAndLoad()
    {
        {
            TSetup setup(FIni);
            setup.SetSound(true);
            setup.SetProxy(true);
            setup.SetSavePass(true);
            setup.SetTimerUpdate(true);
            // 4000000000 comes back whole although readingRules shows a decimal value of
            // 2147483648 or more read back as 30, so it is not saved as that plain decimal.
            setup.SetTimerInterval(4000000000u);
            setup.SetShowBaloon(false);
            setup.SetLogin(QStringLiteral("Вася Пупкин"));
            setup.SetProxyHost(QStringLiteral("proxy.local"));
            setup.SetProxyPort(QStringLiteral("3128"));
            setup.SetProxyUser(QStringLiteral(" user "));
        }
        const TSetup setup(FIni);
        QCOMPARE(setup.Sound(), true);
        QCOMPARE(setup.Proxy(), true);
        QCOMPARE(setup.SavePass(), true);
        QCOMPARE(setup.TimerUpdate(), true);
        QCOMPARE(setup.TimerInterval(), 4000000000u);
        QCOMPARE(setup.ShowBaloon(), false);
        QCOMPARE(setup.Login(), QStringLiteral("Вася Пупкин"));
        QCOMPARE(setup.ProxyHost(), QStringLiteral("proxy.local"));
        QCOMPARE(setup.ProxyPort(), QStringLiteral("3128"));
        QCOMPARE(setup.ProxyUser(), QStringLiteral(" user "));
        // The login is written as the Windows-1251 bytes ToAnsi gives.
        QVERIFY(readBytes(FIni).contains(QByteArray("Login=" + ToAnsi(u"Вася Пупкин") + "\n")));
    }

    // Whatever a user puts into a text field comes back from the file after a restart; line breaks,
    // which the file cannot hold, are dropped and never split the line into keys or sections.
    void typedTextsSurviveSaveAndLoad_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("loaded");
        // Rows whose typed and loaded texts are the same; only line breaks change a text.
        const auto same = [](const char* tag, const QString& text) { QTest::newRow(tag) << text << text; };
        same("plain", QStringLiteral("bob"));
        same("empty", QString());
        // Outer blanks and enclosing quotes would be stripped on reading, so the saved form must
        // let these texts come back unchanged.
        same("outer blanks", QStringLiteral("  bob\t"));
        same("only blanks", QStringLiteral("   "));
        same("enclosing double quotes", QStringLiteral("\"bob\""));
        same("enclosing single quotes", QStringLiteral("'bob'"));
        same("quotes and blanks", QStringLiteral(" \"bob\" "));
        same("lone quote", QStringLiteral("\""));
        same("equals sign and semicolon", QStringLiteral("a=b; c"));
        same("section-like text", QStringLiteral("[PROXY]"));
        same("Cyrillic", QStringLiteral("Алёна"));
        // kMaxValueLength characters, the most a plain value may hold, still come back whole.
        same("longest value", QString(TIniFile::kMaxValueLength, u'x'));
        QTest::newRow("line feed") << QStringLiteral("bob\nsmith") << QStringLiteral("bobsmith");
        QTest::newRow("carriage return") << QStringLiteral("bob\r") << QStringLiteral("bob");
        // CR and LF are removed, not replaced, so the would-be key and section end up inside the
        // one value.
        QTest::newRow("new key and section") << QStringLiteral("bob\r\nProxy=1\r\n[PROXY]\r\nProxyHost=evil")
                                             << QStringLiteral("bobProxy=1[PROXY]ProxyHost=evil");
        QTest::newRow("break between blanks") << QStringLiteral(" a\n ") << QStringLiteral(" a ");
    }

    void typedTextsSurviveSaveAndLoad()
    {
        QFETCH(QString, typed);
        QFETCH(QString, loaded);
        {
            TSetup setup(FIni);
            setup.SetLogin(typed);
            setup.SetProxyHost(typed);
            setup.SetProxyPort(typed);
            setup.SetProxyUser(typed);
            setup.SetProxyPassword(QStringLiteral("pw"));
        }
        const TSetup setup(FIni);
        QCOMPARE(setup.Login(), loaded);
        QCOMPARE(setup.ProxyHost(), loaded);
        QCOMPARE(setup.ProxyPort(), loaded);
        QCOMPARE(setup.ProxyUser(), loaded);
        QCOMPARE(setup.ProxyPassword(), QStringLiteral("pw"));
        // Proxy stays false, so the Proxy=1 typed inside a text never became a key.
        QCOMPARE(setup.Proxy(), false);
        // Three sections and twelve keys, each once.
        const QByteArray file = readBytes(FIni);
        // Three section headers, twelve keys and the two blank lines between sections make 17 line
        // feeds; a break left in any value would add lines.
        QCOMPARE(file.count('\n'), 3 + 12 + 2);
        // The first header starts the file, so only two headers follow a line feed.
        QCOMPARE(file.count("\n["), 2);
    }

    void unknownKeysKeptAcrossSave()
    {
        // Odd bytes (0x98 is unassigned in the code page), comments, an unknown section and an unknown
        // key inside a known section; the file's CRLF line ends stay too.
        const QByteArray before = "; comment \xc0\xff\r\n"
                                  "[general]\r\n"
                                  "sound=1\r\n"
                                  "Extra = \"keep me\" \r\n"
                                  "\r\n"
                                  "[Other]\r\n"
                                  "Key\x98=\xe0\xe1\r\n"
                                  "no equals sign here\r\n"
                                  "[USER]\r\n"
                                  "Login=old\r\n";
        writeBytes(FIni, before);
        {
            TSetup setup(FIni);
            QCOMPARE(setup.Sound(), true);
            setup.SetLogin(QStringLiteral("new"));
        }
        // The save keeps the comment, headers, unknown lines and CRLF ends as found; it writes the
        // known key with its own spelling Sound, adds the missing GENERAL keys after that
        // section's last line and before its blank line, and appends the absent PROXY section at
        // the end.
        QCOMPARE(readBytes(FIni), QByteArray("; comment \xc0\xff\r\n"
                                             "[general]\r\n"
                                             "Sound=1\r\n"
                                             "Extra = \"keep me\" \r\n"
                                             "Proxy=0\r\n"
                                             "SavePass=0\r\n"
                                             "TimerUpdate=0\r\n"
                                             "TimerInterval=30\r\n"
                                             "ShowBaloon=1\r\n"
                                             "\r\n"
                                             "[Other]\r\n"
                                             "Key\x98=\xe0\xe1\r\n"
                                             "no equals sign here\r\n"
                                             "[USER]\r\n"
                                             "Login=new\r\n"
                                             "Password=\r\n"
                                             "\r\n"
                                             "[PROXY]\r\n"
                                             "ProxyHost=\r\n"
                                             "ProxyPort=\r\n"
                                             "ProxyUser=\r\n"
                                             "ProxyPassword=\r\n"));
    }

    void strayCarriageReturnsSettleAtFirstSave()
    {
        // Found by fuzzing: LF line ends, the last line ended by carriage returns without a line feed. The
        // first save used to keep one of them in front of its LF, so the next read took the file for CRLF
        // and every later save changed it again.
        writeBytes(FIni, "[USER]\nLogin=a\nNote=x\r\r");
        const auto save = [this] {
            TSetup setup(FIni);
            setup.SetLogin(QStringLiteral("a"));
        };
        save();
        const QByteArray first = readBytes(FIni);
        // After one save the stray CRs are gone and the line ends with a lone LF.
        QVERIFY2(first.contains("\nNote=x\n"), first.constData());
        save();
        // A second save must leave the bytes exactly as the first wrote them.
        QCOMPARE(readBytes(FIni), first);
    }

    void protectedRoundTrip()
    {
        // A Password value in the form these tests use: the hex MD5 digest of the text's
        // Windows-1251 bytes.
        const QString digest = MD5Hex(ToAnsi(u"пароль"));
        const QString proxyPassword = QStringLiteral("p@ss wörd ☃"); // ☃ has no Windows-1251 byte
        {
            TSetup setup(FIni);
            setup.SetPassword(digest);
            setup.SetProxyPassword(proxyPassword);
        }
        const QByteArray file = readBytes(FIni);
        // Neither password shows in the file in plain form, and the key file has been made.
        QVERIFY(!file.contains(digest.toLatin1()));
        QVERIFY(!file.contains("p@ss"));
        QVERIFY(QFile::exists(keyFile()));

        const TSetup setup(FIni);
        QCOMPARE(setup.Password(), digest);
        QCOMPARE(setup.ProxyPassword(), proxyPassword);
    }

    // Sealed, the longest password a field can hold is longer than the cap on plain values.
    void longPasswordSurvivesSaveAndLoad()
    {
        // Sealed and encoded, this many characters give stored text longer than kMaxValueLength,
        // yet the whole password comes back, so the read cap does not cut a sealed value.
        const QString typed(TIniFile::kMaxValueLength, u'ж');
        {
            TSetup setup(FIni);
            setup.SetProxyPassword(typed);
        }
        QCOMPARE(TSetup(FIni).ProxyPassword(), typed);
    }

    void plainValuesAreProtectedAtNextSave()
    {
        const QByteArray digest = "5f933566e6a228758725650790720349";
        // Plain values are read as they stand, quotes and blanks stripped; merely opening and
        // destroying a TSetup then rewrites both sealed.
        writeBytes(FIni, "[USER]\nPassword=" + digest + "\n[PROXY]\nProxyPassword= 'secret' \n");
        {
            const TSetup setup(FIni);
            QCOMPARE(setup.Password(), QString::fromLatin1(digest));
            QCOMPARE(setup.ProxyPassword(), QStringLiteral("secret"));
        }
        const QByteArray file = readBytes(FIni);
        QVERIFY(!file.contains(digest));
        QVERIFY(!file.contains("secret"));

        const TSetup setup(FIni);
        QCOMPARE(setup.Password(), QString::fromLatin1(digest));
        QCOMPARE(setup.ProxyPassword(), QStringLiteral("secret"));
    }

    void noKeyMeansNoSavedPassword()
    {
        // The key cannot be placed (its folder would have to live inside a plain file).
        writeBytes(FDir->filePath(QStringLiteral("plainfile")), "x");
        // The key's folder path runs through a plain file, so no key can be written.
        DataProtection::SetKeyFileForTest(FDir->filePath(QStringLiteral("plainfile/settings.key")));
        {
            TSetup setup(FIni);
            setup.SetLogin(QStringLiteral("bob"));
            setup.SetPassword(QStringLiteral("5f933566e6a228758725650790720349"));
        }
        // Without a key the password is saved empty rather than in plain form, while the login is
        // saved as usual.
        const QByteArray file = readBytes(FIni);
        QVERIFY(file.contains("Login=bob\n"));
        QVERIFY(file.contains("Password=\n"));
    }

    void protectedValueThatDoesNotDecrypt_data()
    {
        QTest::addColumn<bool>("otherKey");
        QTest::newRow("damaged") << false;
        QTest::newRow("sealed under another key") << true;
    }

    void protectedValueThatDoesNotDecrypt()
    {
        QFETCH(bool, otherKey);
        {
            TSetup setup(FIni);
            setup.SetProxyPassword(QStringLiteral("secret"));
        }
        QByteArray file = readBytes(FIni);
        // 14 is the length of "ProxyPassword=", so at is the first byte of the stored value.
        const qsizetype at = file.indexOf("ProxyPassword=") + 14;
        const qsizetype end = file.indexOf('\n', at);
        QByteArray sealed = file.mid(at, end - at);
        if (otherKey) {
            // Pointing at another key file makes the stored value unopenable without changing the
            // file.
            DataProtection::SetKeyFileForTest(FDir->filePath(QStringLiteral("other.key")));
        } else {
            // Flip one Base64 character in the middle: the tag no longer matches.
            char& c = sealed[sealed.size() / 2 + 10];
            // Half the length plus ten lands past the marker in the Base64 text; swapping A and B
            // always changes the character.
            c = c == 'A' ? 'B' : 'A';
            file.replace(at, end - at, sealed);
            writeBytes(FIni, file);
        }
        {
            // Not taken for the password itself: the user types it again.
            TSetup setup(FIni);
            QCOMPARE(setup.ProxyPassword(), QString());
            // Setting the empty value it already reports leaves the setting unchanged.
            setup.SetProxyPassword(QString());
        }
        // Unchanged, it goes back as it was found (the key may be at hand again next time).
        QVERIFY(readBytes(FIni).contains(QByteArray("ProxyPassword=" + sealed + "\n")));
        {
            TSetup setup(FIni);
            // A new password replaces the unopenable value and can be read back.
            setup.SetProxyPassword(QStringLiteral("typed again"));
        }
        QVERIFY(!readBytes(FIni).contains(sealed));
        QCOMPARE(TSetup(FIni).ProxyPassword(), QStringLiteral("typed again"));
    }

    // Only our marker makes a value protected; one with the marker that does not open is no password.
    void storedPasswordForms_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("password");
        QTest::newRow("plain digest") << QByteArray("5f933566e6a228758725650790720349")
                                      << QStringLiteral("5f933566e6a228758725650790720349");
        // Braces alone are not the marker, so such a value stays a plain password.
        QTest::newRow("plain text with braces") << QByteArray("{orbisto}") << QStringLiteral("{orbisto}");
        QTest::newRow("marker only") << QByteArray("{orbisto-sb1}") << QString();
        QTest::newRow("marker and no Base64") << QByteArray("{orbisto-sb1}%%%%") << QString();
        QTest::newRow("marker and short Base64") << QByteArray("{orbisto-sb1}AAAA") << QString();
        // Enclosing quotes are stripped before the marker is looked for, so this reads like the
        // short Base64 row.
        QTest::newRow("marker in quotes") << QByteArray("\"{orbisto-sb1}AAAA\"") << QString();
    }

    void storedPasswordForms()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, password);
        writeBytes(FIni, "[USER]\nPassword=" + stored + "\n");
        QCOMPARE(TSetup(FIni).Password(), password);
    }

    void readOnlyFileKeepsChangesInMemory()
    {
        writeBytes(FIni, "[USER]\nLogin=before\n");
        // The file is made read-only before TSetup opens it.
        QVERIFY(QFile::setPermissions(FIni, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QByteArray before = readBytes(FIni);
        {
            TSetup setup(FIni);
            QCOMPARE(setup.Login(), QStringLiteral("before"));
            setup.SetLogin(QStringLiteral("after"));
            // SaveSetup cannot write, yet the new login stays in memory and the file keeps its
            // bytes.
            setup.SaveSetup();
            QCOMPARE(setup.Login(), QStringLiteral("after"));
        }
        QCOMPARE(readBytes(FIni), before);
    }

    void readOnlyFolderKeepsChangesInMemory()
    {
        const QString folder = FDir->filePath(QStringLiteral("orbisto"));
        // The folder loses write access, so no file can be made in it.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        {
            TSetup setup(FIni);
            setup.SetLogin(QStringLiteral("after"));
        }
        QVERIFY(!QFile::exists(FIni));
        // Neither the config file nor any leftover file appears in the folder.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    void savingLeavesNoTemporaryFiles()
    {
        for (int i = 0; i < 3; ++i) {
            TSetup setup(FIni);
            // Each pass opens, changes and saves the file again; after three the folder holds only
            // the config file.
            setup.SetTimerInterval(static_cast<std::uint32_t>(i + 1));
        }
        const QStringList entries = QDir(FDir->filePath(QStringLiteral("orbisto")))
                                        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QCOMPARE(entries, QStringList{QStringLiteral("config.ini")});
    }

    void notificationsPairing()
    {
        writeBytes(FIni, "[GENERAL]\nTimerUpdate=1\nTimerInterval=60\n");
        TSetup setup(FIni);
        QStringList raised;
        setup.OnTimerEnabled = [&](TSetup* sender) {
            QCOMPARE(sender, &setup);
            raised << QStringLiteral("OnTimerEnabled");
        };
        setup.OnTimerInterval = [&](TSetup* sender) {
            QCOMPARE(sender, &setup);
            raised << QStringLiteral("OnTimerInterval");
        };
        // LoadSetup raises neither callback, even with the timer on in the file.
        setup.LoadSetup();
        QCOMPARE(raised, QStringList());

        // Changing the interval raises OnTimerEnabled, and changing TimerUpdate raises
        // OnTimerInterval; the test checks the names as they are paired here.
        setup.SetTimerInterval(10);
        QCOMPARE(raised, QStringList{QStringLiteral("OnTimerEnabled")});
        QCOMPARE(setup.TimerInterval(), 10u);
        raised.clear();
        setup.SetTimerUpdate(false);
        QCOMPARE(raised, QStringList{QStringLiteral("OnTimerInterval")});
        QCOMPARE(setup.TimerUpdate(), false);
        // raised is declared after setup and so is destroyed first; clearing both callbacks keeps
        // any call made while setup is destroyed away from it.
        setup.OnTimerEnabled = nullptr;
        setup.OnTimerInterval = nullptr;
    }
};

QTEST_GUILESS_MAIN(TestSetup)
#include "tst_setup.moc"
