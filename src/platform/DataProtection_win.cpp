#include "DataProtection.h"

#include <QByteArray>

#ifdef Q_OS_WIN

#include <windows.h>

#include <dpapi.h>

#include <memory>

namespace DataProtection {
namespace {

// "dp1": CryptProtectData for the current user, Base64 after the marker. The blob carries its own
// integrity check, so a damaged value fails to decrypt.
constexpr QLatin1StringView kMarker("{orbisto-dp1}");

// Fixed entropy keeps other programs of the same user from opening our values with a bare call.
constexpr char kEntropy[] = "orbisto settings";

struct TLocalFree
{
    void operator()(void* p) const { ::LocalFree(p); }
};

DATA_BLOB blobOf(const QByteArray& bytes)
{
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData()));
    return blob;
}

} // namespace

bool IsProtected(QStringView stored)
{
    return stored.startsWith(kMarker);
}

std::optional<QString> Protect(const QString& plain)
{
    const QByteArray message = plain.toUtf8();
    const QByteArray entropy(kEntropy);
    DATA_BLOB in = blobOf(message);
    DATA_BLOB salt = blobOf(entropy);
    DATA_BLOB out{};
    if (!::CryptProtectData(&in, L"orbisto", &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    const std::unique_ptr<void, TLocalFree> owner(out.pbData);
    const QByteArray sealed(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    return kMarker + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> Unprotect(QStringView stored)
{
    if (!IsProtected(stored))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.sliced(kMarker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || (*decoded).isEmpty())
        return std::nullopt;
    const QByteArray entropy(kEntropy);
    DATA_BLOB in = blobOf(*decoded);
    DATA_BLOB salt = blobOf(entropy);
    DATA_BLOB out{};
    if (!::CryptUnprotectData(&in, nullptr, &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    const std::unique_ptr<void, TLocalFree> owner(out.pbData);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    ::SecureZeroMemory(out.pbData, out.cbData);
    return text;
}

// The user's Windows logon protects the values; there is no key of ours to place or to ask for.
void SetKeyFileForTest(const QString&)
{}
bool SecretServiceAnswersForTest()
{
    return false;
}

} // namespace DataProtection

#endif // Q_OS_WIN
