/*
 * Hashes the bytes with Qt's MD5 and returns the digest as hexadecimal text.
 */
#include "md5.h"

#include <QCryptographicHash>

QString MD5Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
