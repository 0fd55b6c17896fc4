/*
 * Checks MD5Hex, which returns the digest as lowercase hex text, against the standard test vectors
 * and against Cyrillic passwords. A password must be turned into code-page bytes with ToAnsi, one
 * byte for each letter, before it is digested. The same word in UTF-8 gives a different digest, so
 * a caller that skips the conversion gets a wrong result. Letter case is kept, and "Пароль" and
 * "пароль" digest differently.
 */
#include "common/AnsiCodePage.h"
#include "protocol/md5.h"

#include <QTest>

class TestMd5 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void digest_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("expected");
        // The test suite of RFC 1321, appendix A.5.
        QTest::newRow("empty") << QByteArray("") << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("a") << QByteArray("a") << QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
        QTest::newRow("abc") << QByteArray("abc") << QStringLiteral("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("message digest") << QByteArray("message digest")
                                        << QStringLiteral("f96b697d7cb7938d525a2f31aaf161d0");
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                  << QStringLiteral("c3fcd3d76192e4007dfb496cca67e13b");
        QTest::newRow("alphanumeric") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
                                      << QStringLiteral("d174ab98d277d9f5a5611c2c9f419d9f");
        QTest::newRow("digits") << QByteArray("1234567890123456789012345678901234567890"
                                              "1234567890123456789012345678901234567890")
                                << QStringLiteral("57edf4a22be3c955ac49da2e2107b67a");
        // Cyrillic passwords are digested over their Windows-1251 bytes, one byte a letter.
        QTest::newRow("пароль") << ToAnsi(u"пароль") << QStringLiteral("749789e4982b0c563f6729aac100a614");
        // ToAnsi keeps case, so a capital letter changes the digest.
        QTest::newRow("Пароль, case kept") << ToAnsi(u"Пароль") << QStringLiteral("08f8e03bd59a7c67dc44028b3e073d5e");
        // In UTF-8 each Cyrillic letter takes two bytes, so the digest is taken over different
        // input.
        QTest::newRow("пароль as UTF-8 differs")
            << QStringLiteral("пароль").toUtf8() << QStringLiteral("e242f36f4f95f12966da8fa2efd59992");
    }

    void digest()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, expected);
        // The digest is compared as lowercase hex text.
        QCOMPARE(MD5Hex(input), expected);
    }
};

QTEST_GUILESS_MAIN(TestMd5)
#include "tst_md5.moc"
