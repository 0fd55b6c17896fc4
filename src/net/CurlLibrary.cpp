#include "CurlLibrary.h"

#include "common/Logging.h"

#include <QLibrary>
#include <QStringList>

namespace {

QStringList LibraryNames()
{
#if defined(Q_OS_WIN)
    return {QStringLiteral("libcurl-x64"), QStringLiteral("libcurl")};
#elif defined(Q_OS_MACOS)
    return {QStringLiteral("libcurl.4")};
#else
    return {QStringLiteral("libcurl.so.4")};
#endif
}

struct TLoaded
{
    TCurlApi api{};
    bool ok = false;
    QString error;
};

template <typename F> bool Resolve(QLibrary& library, const char* name, F& slot, QString& error)
{
    slot = reinterpret_cast<F>(library.resolve(name));
    if (!slot && error.isEmpty())
        error = QStringLiteral("в библиотеке нет функции %1").arg(QLatin1String(name));
    return slot != nullptr;
}

QString VersionText(unsigned versionNum)
{
    return QStringLiteral("%1.%2.%3").arg(versionNum >> 16).arg((versionNum >> 8) & 0xff).arg(versionNum & 0xff);
}

// Checked before anything else of the library is looked up or run.
bool CheckVersion(QLibrary& library, TCurlApi& a, QString& e)
{
    if (!Resolve(library, "curl_version_info", a.version_info, e))
        return false;
    const curl_version_info_data* info = a.version_info(CURLVERSION_NOW);
    if (!info) {
        e = QStringLiteral("библиотека не сообщает своей версии");
        return false;
    }
    if (!CurlLibrary::VersionUsable(info->version_num)) {
        e = QStringLiteral("версия %1 слишком старая, нужна %2 или новее")
                .arg(VersionText(info->version_num), VersionText(CurlLibrary::kMinimumVersion));
        return false;
    }
    return true;
}

// libcurl's TLS is OpenSSL's, but some of the libraries it brings along (RTMP, LDAP) bring GnuTLS, which
// sets itself up as it is loaded (about 0.7 MiB) unless told not to. Nothing of ours goes through it, and
// those libraries set it up themselves if they ever use it. Told only while libcurl loads: the programs
// this one starts must not inherit it.
class TNoImplicitGnuTlsInit
{
public:
    TNoImplicitGnuTlsInit() : FSet(!qEnvironmentVariableIsSet(kName))
    {
        if (FSet)
            qputenv(kName, "1");
    }
    ~TNoImplicitGnuTlsInit()
    {
        if (FSet)
            qunsetenv(kName);
    }
    TNoImplicitGnuTlsInit(const TNoImplicitGnuTlsInit&) = delete;
    TNoImplicitGnuTlsInit& operator=(const TNoImplicitGnuTlsInit&) = delete;

private:
    static constexpr char kName[] = "GNUTLS_NO_IMPLICIT_INIT";
    const bool FSet;
};

TLoaded Load()
{
    TLoaded loaded;
    // Kept for the life of the process: libcurl and its TLS library do not expect to be unloaded.
    static QLibrary library;
    {
        const TNoImplicitGnuTlsInit quiet;
        for (const QString& name : LibraryNames()) {
            library.setFileName(name);
            if (library.load())
                break;
        }
    }
    if (!library.isLoaded()) {
        loaded.error = library.errorString();
        return loaded;
    }
    TCurlApi& a = loaded.api;
    QString& e = loaded.error;
    if (!CheckVersion(library, a, e))
        return loaded;
    bool ok = true;
    ok &= Resolve(library, "curl_global_init", a.global_init, e);
    ok &= Resolve(library, "curl_free", a.free, e);
    ok &= Resolve(library, "curl_slist_append", a.slist_append, e);
    ok &= Resolve(library, "curl_slist_free_all", a.slist_free_all, e);
    ok &= Resolve(library, "curl_url", a.url, e);
    ok &= Resolve(library, "curl_url_cleanup", a.url_cleanup, e);
    ok &= Resolve(library, "curl_url_set", a.url_set, e);
    ok &= Resolve(library, "curl_url_get", a.url_get, e);
    ok &= Resolve(library, "curl_easy_init", a.easy_init, e);
    ok &= Resolve(library, "curl_easy_cleanup", a.easy_cleanup, e);
    ok &= Resolve(library, "curl_easy_setopt", a.easy_setopt, e);
    ok &= Resolve(library, "curl_easy_getinfo", a.easy_getinfo, e);
    ok &= Resolve(library, "curl_multi_init", a.multi_init, e);
    ok &= Resolve(library, "curl_multi_cleanup", a.multi_cleanup, e);
    ok &= Resolve(library, "curl_multi_setopt", a.multi_setopt, e);
    ok &= Resolve(library, "curl_multi_add_handle", a.multi_add_handle, e);
    ok &= Resolve(library, "curl_multi_remove_handle", a.multi_remove_handle, e);
    ok &= Resolve(library, "curl_multi_socket_action", a.multi_socket_action, e);
    ok &= Resolve(library, "curl_multi_info_read", a.multi_info_read, e);
    if (!ok)
        return loaded;
    if (const CURLcode init = a.global_init(CURL_GLOBAL_DEFAULT); init != CURLE_OK) {
        e = QStringLiteral("инициализация не удалась (код %1)").arg(int(init));
        return loaded;
    }
    loaded.ok = true;
    return loaded;
}

const TLoaded& Loaded()
{
    // Function-local static: loaded once, thread-safe, before the first handle exists.
    static const TLoaded loaded = [] {
        TLoaded result = Load();
        if (!result.ok)
            qCWarning(lcNetwork).noquote() << QStringLiteral("Не удалось загрузить libcurl: %1").arg(result.error);
        return result;
    }();
    return loaded;
}

} // namespace

namespace CurlLibrary {

bool VersionUsable(unsigned versionNum)
{
    return versionNum >= kMinimumVersion;
}

const TCurlApi* Api()
{
    const TLoaded& loaded = Loaded();
    return loaded.ok ? &loaded.api : nullptr;
}

} // namespace CurlLibrary
