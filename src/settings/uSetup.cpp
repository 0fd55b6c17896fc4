#include "uSetup.h"

#include "TIniFile.h"
#include "common/Logging.h"
#include "platform/DataProtection.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <limits>

TSetup* Setup = nullptr;

namespace {

constexpr QStringView kGeneral = u"GENERAL";
constexpr QStringView kUser = u"USER";
constexpr QStringView kProxy = u"PROXY";

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // The settings object comes before the application object, so ask the system directly.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.exists() ? QFileInfo(self.symLinkTarget()).absolutePath() : QDir::currentPath();
}

// The user cannot write it, or has marked it read-only (which binds even an all-powerful user here).
bool isReadOnly(const QFileInfo& info)
{
    return !info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner);
}

bool canWriteSettings(const QString& path)
{
    const QFileInfo file(path);
    if (file.exists() && isReadOnly(file))
        return false;
    const QFileInfo folder(file.absolutePath());
    return folder.isDir() && !isReadOnly(folder);
}

// The text of a value that may be protected; `sealed` keeps a protected value that did not open.
// Such a value reads as empty: its sealed text is no password, and sending it as one would only fail.
QString readProtected(const TIniFile& ini, QStringView section, QStringView key, QString& sealed)
{
    // The protected form of a long password is longer than the cap on plain values; cut, it would
    // not open.
    const QString stored = ini.ReadString(section, key, QString(), std::numeric_limits<qsizetype>::max());
    sealed.clear();
    if (!DataProtection::IsProtected(stored))
        return stored.left(TIniFile::kMaxValueLength);
    if (const auto plain = DataProtection::Unprotect(stored))
        return *plain;
    sealed = stored;
    return {};
}

// Never the clear text: when the value cannot be protected it is not kept at all.
QString protectedForFile(const QString& value, const QString& sealed)
{
    if (!sealed.isEmpty())
        return sealed;
    if (value.isEmpty())
        return {};
    return DataProtection::Protect(value).value_or(QString());
}

// A value set anew replaces one that did not open; the same (empty) value keeps it.
void setProtected(QString& field, QString& sealed, const QString& value)
{
    if (value != field)
        sealed.clear();
    field = value;
}

} // namespace

QString TSetup::DefaultPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = executableFolder();
    return folder + QStringLiteral("/orbisto/config.ini");
}

TSetup::TSetup() : TSetup(DefaultPath())
{}

TSetup::TSetup(QString path) : FPath(std::move(path))
{
    // A folder that cannot be made shows up later as a file that cannot be written: memory only.
    QDir().mkpath(QFileInfo(FPath).absolutePath());
    LoadSetup();
}

TSetup::~TSetup()
{
    SaveSetup();
}

void TSetup::LoadSetup()
{
    const TIniFile ini(FPath);
    FSound = ini.ReadBool(kGeneral, u"Sound", false);
    FProxy = ini.ReadBool(kGeneral, u"Proxy", false);
    FSavePass = ini.ReadBool(kGeneral, u"SavePass", false);
    FTimerUpdate = ini.ReadBool(kGeneral, u"TimerUpdate", false);
    FTimerInterval = static_cast<std::uint32_t>(ini.ReadInteger(kGeneral, u"TimerInterval", 30));
    FLogin = ini.ReadString(kUser, u"Login", QString());
    FPassword = readProtected(ini, kUser, u"Password", FPasswordSealed);
    FProxyHost = ini.ReadString(kProxy, u"ProxyHost", QString());
    FProxyPort = ini.ReadString(kProxy, u"ProxyPort", QString());
    FProxyUser = ini.ReadString(kProxy, u"ProxyUser", QString());
    FProxyPassword = readProtected(ini, kProxy, u"ProxyPassword", FProxyPasswordSealed);
    FShowBaloon = ini.ReadBool(kGeneral, u"ShowBaloon", true);
}

void TSetup::SaveSetup()
{
    // A read-only file or folder keeps this run's changes in memory only; the user hears nothing.
    if (!canWriteSettings(FPath)) {
        qCWarning(lcSettings).noquote()
            << QStringLiteral("Настройки не сохранены: %1 недоступен для записи").arg(FPath);
        return;
    }
    // Read afresh so that whatever else the file holds goes back into it untouched.
    TIniFile ini(FPath);
    if (!ini.ReadOk()) {
        qCWarning(lcSettings).noquote() << QStringLiteral("Настройки не сохранены: не удалось прочитать %1").arg(FPath);
        return;
    }
    ini.WriteBool(kGeneral, u"Sound", FSound);
    ini.WriteBool(kGeneral, u"Proxy", FProxy);
    ini.WriteBool(kGeneral, u"SavePass", FSavePass);
    ini.WriteBool(kGeneral, u"TimerUpdate", FTimerUpdate);
    // Written as the signed value it is read as, so every value comes back the same.
    ini.WriteInteger(kGeneral, u"TimerInterval", static_cast<std::int32_t>(FTimerInterval));
    ini.WriteString(kUser, u"Login", FLogin);
    ini.WriteString(kUser, u"Password", protectedForFile(FPassword, FPasswordSealed));
    ini.WriteString(kProxy, u"ProxyHost", FProxyHost);
    ini.WriteString(kProxy, u"ProxyPort", FProxyPort);
    ini.WriteString(kProxy, u"ProxyUser", FProxyUser);
    ini.WriteString(kProxy, u"ProxyPassword", protectedForFile(FProxyPassword, FProxyPasswordSealed));
    ini.WriteBool(kGeneral, u"ShowBaloon", FShowBaloon);
    ini.UpdateFile(); // says itself in the log why it failed
}

void TSetup::SetPassword(const QString& v)
{
    setProtected(FPassword, FPasswordSealed, v);
}

void TSetup::ForgetPassword()
{
    FPassword.clear();
    FPasswordSealed.clear();
}

void TSetup::SetProxyPassword(const QString& v)
{
    setProtected(FProxyPassword, FProxyPasswordSealed, v);
}

void TSetup::SetTimerUpdate(bool v)
{
    FTimerUpdate = v;
    if (OnTimerInterval)
        OnTimerInterval(this);
}

void TSetup::SetTimerInterval(std::uint32_t v)
{
    FTimerInterval = v;
    if (OnTimerEnabled)
        OnTimerEnabled(this);
}
