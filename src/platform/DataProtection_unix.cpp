/*
 * Seals secrets with libsodium secretbox and opens them again, under a per-user key taken from the
 * Secret Service or from a key file. keys() fills a process-wide cache on first use. It asks the
 * keyring once, through libsecret loaded at run time and driven on a private GLib context under a
 * time limit, and it reads the key file as well. encryptionKey prefers the keyring key, then the
 * file key, and only then makes a new one. Unprotect tries every cached key. A protected value is
 * the marker followed by Base64 of the nonce, then the ciphertext with its tag.
 */
#include "DataProtection.h"
#include "UniqueFd_unix.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#ifdef ORBISTO_HAVE_LIBSECRET
#include <libsecret/secret.h>

#include <dlfcn.h>
#endif

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace DataProtection {
namespace {

// "sb1": libsodium secretbox, layout nonce | ciphertext with its tag, Base64 after the marker.
constexpr QLatin1StringView kMarker("{orbisto-sb1}");

using TKey = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

bool sodiumReady()
{
    // The outcome of sodium_init is kept for the run. If it fails, Protect and Unprotect give
    // nothing from then on.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<TKey> keyFromBytes(QByteArrayView bytes)
{
    // A key of any other length, shorter or longer, is refused rather than padded or cut.
    if (bytes.size() != static_cast<qsizetype>(crypto_secretbox_KEYBYTES))
        return std::nullopt;
    TKey key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

TKey newKey()
{
    TKey key;
    crypto_secretbox_keygen(key.data());
    return key;
}

// ---- the key file -------------------------------------------------------------------------------

QString& keyFileOverride()
{
    static QString path;
    return path;
}

QString keyFilePath()
{
    if (!keyFileOverride().isEmpty())
        return keyFileOverride();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/orbisto/settings.key");
}

std::optional<TKey> readKeyFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads one byte more than a key needs, so that an over-long file is refused by keyFromBytes
    // instead of having its first bytes used.
    return keyFromBytes(file.read(crypto_secretbox_KEYBYTES + 1));
}

bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    // Partial writes continue from where they stopped, and EINTR retries. A write of zero bytes
    // counts as failure so that the loop cannot spin.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Creates the key file with mode 0600 (its folder 0700) and returns the key it holds. When another
// process created it first, its key is the one returned; an unreadable file of the wrong size is replaced.
std::optional<TKey> createKeyFile(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder)) {
        // mkpath makes the parent chain with default modes. mkdir then makes the key folder itself
        // with at most 0700, after the umask. An existing folder keeps its mode.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }

    const TKey key = newKey();
    // The temporary file sits in the same folder, because link and rename only work within one
    // filesystem. mkstemp fills in the XXXXXX.
    QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.settings.key.XXXXXX"));
    TUniqueFd fd(::mkstemp(temp.data())); // created 0600
    if (!fd.IsOpen())
        return std::nullopt;
    // The key is flushed to disk before it gets its final name, so the name never points at a file
    // that is not yet written.
    const bool written = writeAll(fd.Get(), key.data(), key.size()) && ::fsync(fd.Get()) == 0;
    fd.Reset();
    if (!written) {
        ::unlink(temp.constData());
        return std::nullopt;
    }

    const QByteArray target = QFile::encodeName(path);
    // createKeyFile is reached only when the file key could not be read. So an existing file here
    // is one that is unreadable or the wrong size, and rename replaces it in one step.
    const bool replaceDamaged = QFileInfo::exists(path);
    // link() never replaces: of two processes creating the key at once, the first one wins.
    const bool placed = replaceDamaged ? ::rename(temp.constData(), target.constData()) == 0
                                       : ::link(temp.constData(), target.constData()) == 0;
    ::unlink(temp.constData());
    if (placed)
        return key;
    // link failed, typically because another process placed its key first. Its key is read and
    // used, or nothing if that read fails too.
    return readKeyFile(path);
}

// ---- the Secret Service -------------------------------------------------------------------------

enum class KeyringAnswer
{
    Found,
    Missing,
    Unavailable, // no service, an error, or no answer in time
};

bool keyringAllowed()
{
    // A test key file, or QStandardPaths' test mode, keeps the keyring out entirely.
    return keyFileOverride().isEmpty() && !QStandardPaths::isTestModeEnabled();
}

#ifdef ORBISTO_HAVE_LIBSECRET

// Start-up must never wait long on a session bus that is missing or hangs.
constexpr int kKeyringTimeoutMs = 3000;

const SecretSchema* keySchema()
{
    // One string attribute, "purpose". Lookup and store both pass kPurpose for it, so they address
    // the same item. The trailing null pointers fill the schema's reserved fields.
    static const SecretSchema schema = {
        "org.orbisto.Agent.SettingsKey",
        SECRET_SCHEMA_NONE,
        {
            {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &schema;
}

constexpr const char* kPurpose = "settings-key";

// libsecret and the GObject and GIO libraries under it (about 1 MiB resident, a few milliseconds of every
// start) are loaded only when the keyring is first asked, which a start without a saved password never
// does. Loaded once, they stay for the rest of the run.
struct TSecretApi
{
    decltype(&secret_password_lookup) Lookup = nullptr;
    decltype(&secret_password_lookup_finish) LookupFinish = nullptr;
    decltype(&secret_password_free) Free = nullptr;
    decltype(&secret_password_store) Store = nullptr;
    decltype(&secret_password_store_finish) StoreFinish = nullptr;
    decltype(&g_object_ref) ObjectRef = nullptr;
    decltype(&g_object_unref) ObjectUnref = nullptr;
    decltype(&g_cancellable_new) CancellableNew = nullptr;
    decltype(&g_cancellable_cancel) CancellableCancel = nullptr;
};

const TSecretApi* secretApi()
{
    // Loaded once by a static initialiser. If any symbol is missing, the library is closed and the
    // result is null for the rest of the run, so lookups report Unavailable and stores fail.
    static const std::optional<TSecretApi> api = []() -> std::optional<TSecretApi> {
        void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::nullopt;
        TSecretApi a;
        bool complete = true;
        const auto take = [&](auto& function, const char* name) {
            // Casts dlsym's untyped pointer to the exact function pointer type of the member being
            // filled.
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            complete = complete && function;
        };
        take(a.Lookup, "secret_password_lookup");
        take(a.LookupFinish, "secret_password_lookup_finish");
        take(a.Free, "secret_password_free");
        take(a.Store, "secret_password_store");
        take(a.StoreFinish, "secret_password_store_finish");
        take(a.ObjectRef, "g_object_ref");
        take(a.ObjectUnref, "g_object_unref");
        take(a.CancellableNew, "g_cancellable_new");
        take(a.CancellableCancel, "g_cancellable_cancel");
        if (!complete) {
            ::dlclose(library);
            return std::nullopt;
        }
        return a;
    }();
    return api ? &*api : nullptr;
}

// Shared by runWithTimeout and the callback. It holds its own reference to the result, which the
// destructor drops when the last owner goes.
struct TPending
{
    bool Done = false;
    GAsyncResult* Result = nullptr;
    ~TPending()
    {
        if (Result)
            secretApi()->ObjectUnref(Result);
    }
};

void onReady(GObject*, GAsyncResult* result, gpointer data)
{
    // Takes over the heap-allocated shared pointer passed as user data and deletes it on return.
    // The result is referenced because GIO lends it only for the duration of the callback.
    std::unique_ptr<std::shared_ptr<TPending>> pending(static_cast<std::shared_ptr<TPending>*>(data));
    (*pending)->Result = static_cast<GAsyncResult*>(secretApi()->ObjectRef(result));
    (*pending)->Done = true;
}

gboolean wakeUp(gpointer)
{
    // Does nothing. It only ends the blocking iteration when the timer fires, and it is removed
    // after firing once.
    return G_SOURCE_REMOVE;
}

// Runs one asynchronous libsecret call on a private main context until it answers or the time is up.
// A call that does not answer is cancelled and abandoned: its context is never run again, so its
// callback never fires and only its small state is left behind.
template <typename TStart> std::shared_ptr<TPending> runWithTimeout(TStart start)
{
    GMainContext* context = g_main_context_new();
    // Made thread-default so that libsecret attaches its reply to this context and not to the
    // application's main loop.
    g_main_context_push_thread_default(context);
    const TSecretApi* api = secretApi();
    GCancellable* cancellable = api->CancellableNew();
    auto pending = std::make_shared<TPending>();
    // The heap copy is freed by onReady. If the call is abandoned, that copy and the state it
    // keeps alive remain.
    start(cancellable, &onReady, new std::shared_ptr<TPending>(pending));

    // GLib's monotonic time is in microseconds, hence the factor of 1000.
    const gint64 deadline = g_get_monotonic_time() + gint64(kKeyringTimeoutMs) * 1000;
    while (!pending->Done) {
        const gint64 left = deadline - g_get_monotonic_time();
        if (left <= 0)
            break;
        // Rounded up to whole milliseconds plus one, so the timer never fires before the deadline.
        // For example, 2500 µs left gives a 3 ms timer.
        GSource* timer = g_timeout_source_new(static_cast<guint>(left / 1000 + 1));
        g_source_set_callback(timer, &wakeUp, nullptr, nullptr);
        g_source_attach(timer, context);
        // Blocks until some source is dispatched, either the reply or the timer.
        g_main_context_iteration(context, TRUE);
        // The timer of each round is removed, so an early reply leaves no timer attached.
        g_source_destroy(timer);
        g_source_unref(timer);
    }
    if (!pending->Done)
        api->CancellableCancel(cancellable);
    api->ObjectUnref(cancellable);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return pending;
}

// Unavailable means no library, no answer in time, or an error. Missing means no item, or an item
// that is not Base64 of a key of the right length.
KeyringAnswer lookupKeyringKey(TKey& key)
{
    const TSecretApi* api = secretApi();
    if (!api)
        return KeyringAnswer::Unavailable;
    const auto pending = runWithTimeout([api](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        api->Lookup(keySchema(), c, cb, data, "purpose", kPurpose, nullptr);
    });
    if (!pending->Done)
        return KeyringAnswer::Unavailable;
    GError* error = nullptr;
    gchar* text = api->LookupFinish(pending->Result, &error);
    if (error) {
        g_error_free(error);
        return KeyringAnswer::Unavailable;
    }
    if (!text)
        return KeyringAnswer::Missing;
    // A damaged item is treated as absent, which lets encryptionKey make and store a new key.
    const auto found = keyFromBytes(QByteArray::fromBase64(QByteArray(text)));
    api->Free(text);
    if (!found)
        return KeyringAnswer::Missing;
    key = *found;
    return KeyringAnswer::Found;
}

bool storeKeyringKey(const TKey& key)
{
    const TSecretApi* api = secretApi();
    if (!api)
        return false;
    // Stored as Base64 text, since libsecret keeps passwords as strings.
    const QByteArray text = QByteArray(reinterpret_cast<const char*>(key.data()), key.size()).toBase64();
    const auto pending = runWithTimeout([api, &text](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        api->Store(keySchema(), SECRET_COLLECTION_DEFAULT, "Orbisto settings key", text.constData(), c, cb, data,
                   "purpose", kPurpose, nullptr);
    });
    if (!pending->Done)
        return false;
    GError* error = nullptr;
    const gboolean stored = api->StoreFinish(pending->Result, &error);
    if (error)
        g_error_free(error);
    // False for no library, no answer in time, or a refused store.
    return stored;
}

#else

KeyringAnswer lookupKeyringKey(TKey&)
{
    // Built without libsecret, the keyring never answers, so keys come from the key file alone.
    return KeyringAnswer::Unavailable;
}
bool storeKeyringKey(const TKey&)
{
    return false;
}

#endif

// ---- which key ----------------------------------------------------------------------------------

// Looked up once per process: the Secret Service is asked at most once for reading.
struct TKeys
{
    // Set before the lookups run, so even a failed lookup is not repeated until Forget.
    bool LookedUp = false;
    KeyringAnswer Keyring = KeyringAnswer::Unavailable;
    std::optional<TKey> KeyringKey;
    std::optional<TKey> FileKey;

    // Key bytes are wiped when the process ends.
    ~TKeys() { Forget(); }
    void Forget()
    {
        for (auto* key : {&KeyringKey, &FileKey}) {
            // Zeroed before reset, so the old key bytes do not stay in freed memory.
            if (*key)
                sodium_memzero((*key)->data(), (*key)->size());
            key->reset();
        }
        LookedUp = false;
        Keyring = KeyringAnswer::Unavailable;
    }
};

TKeys& cachedKeys()
{
    static TKeys k;
    return k;
}

TKeys& keys()
{
    TKeys& k = cachedKeys();
    if (!k.LookedUp) {
        k.LookedUp = true;
        if (keyringAllowed()) {
            TKey key;
            k.Keyring = lookupKeyringKey(key);
            if (k.Keyring == KeyringAnswer::Found)
                k.KeyringKey = key;
        }
        // Read even when the keyring gave a key, so values sealed with the file key during a run
        // without the keyring still open.
        k.FileKey = readKeyFile(keyFilePath());
    }
    return k;
}

// The keys a value may have been sealed with: the key moves to the key file whenever the Secret
// Service does not answer, so both are tried.
std::vector<TKey> decryptionKeys()
{
    std::vector<TKey> out;
    const TKeys& k = keys();
    // The keyring key is tried first, then the file key.
    if (k.KeyringKey)
        out.push_back(*k.KeyringKey);
    if (k.FileKey)
        out.push_back(*k.FileKey);
    return out;
}

std::optional<TKey> encryptionKey()
{
    TKeys& k = keys();
    if (k.KeyringKey)
        return k.KeyringKey;
    if (k.FileKey)
        return k.FileKey;
    // A new keyring key is made only when the service answered and had none. When it did not
    // answer, the key file is used at once.
    if (k.Keyring == KeyringAnswer::Missing) {
        const TKey key = newKey();
        if (storeKeyringKey(key)) {
            k.KeyringKey = key;
            return key;
        }
    }
    // A failure is remembered as no file key. A later call still tries again, because neither key
    // is set.
    k.FileKey = createKeyFile(keyFilePath());
    return k.FileKey;
}

} // namespace

bool IsProtected(QStringView stored)
{
    // Checks only the prefix, so a value can pass here and still fail in Unprotect.
    return stored.startsWith(kMarker);
}

std::optional<QString> Protect(const QString& plain)
{
    if (!sodiumReady())
        return std::nullopt;
    const auto key = encryptionKey();
    if (!key)
        return std::nullopt;
    const QByteArray message = plain.toUtf8();
    // Nonce (24 bytes), then tag (16 bytes) and ciphertext. For a 5-byte text, that is 45 bytes,
    // or 60 Base64 characters after the marker.
    QByteArray sealed(static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh random nonce on every call, so the same text seals differently each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    // The ciphertext with its tag is written straight after the nonce in the same buffer.
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(message.data()),
                          static_cast<unsigned long long>(message.size()), nonce, key->data());
    return kMarker + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> Unprotect(QStringView stored)
{
    if (!IsProtected(stored) || !sodiumReady())
        return std::nullopt;
    // Strict Base64: any stray character refuses the value instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(stored.sliced(kMarker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Anything shorter than nonce plus tag cannot be a sealed value.
    if (!decoded || (*decoded).size() < overhead)
        return std::nullopt;
    const QByteArray& sealed = *decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    // The plain text is the sealed length minus the 40 bytes of nonce and tag.
    QByteArray message(sealed.size() - overhead, Qt::Uninitialized);
    for (const TKey& key : decryptionKeys()) {
        // The tag check fails for a wrong key or damaged bytes, so the next key is tried and
        // garbage is never returned.
        if (crypto_secretbox_open_easy(
                reinterpret_cast<unsigned char*>(message.data()), nonce + crypto_secretbox_NONCEBYTES,
                static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce, key.data()) == 0) {
            return QString::fromUtf8(message);
        }
    }
    return std::nullopt;
}

void SetKeyFileForTest(const QString& path)
{
    keyFileOverride() = path;
    // Clears the cache, so the next call reads the new path and, with an override set, skips the
    // keyring.
    cachedKeys().Forget();
}

bool SecretServiceAnswersForTest()
{
    TKey key;
    // Calls the lookup directly, bypassing both the cache and keyringAllowed.
    const KeyringAnswer answer = lookupKeyringKey(key);
    sodium_memzero(key.data(), key.size());
    return answer != KeyringAnswer::Unavailable;
}

} // namespace DataProtection
