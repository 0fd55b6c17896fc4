// The settings file as the user's disk holds it, damaged or not: read by TIniFile and by TSetup,
// then saved back by TSetup as at exit.
#include "FuzzSupport.h"

#include "platform/DataProtection.h"
#include "settings/TIniFile.h"
#include "settings/uSetup.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QString SettingsPath;

// A file whose lines all end in the same way keeps every byte through a read and a write.
bool HasUniformLineEnds(const QByteArray& bytes)
{
    if (bytes.isEmpty() || !bytes.endsWith('\n'))
        return false;
    const qsizetype lf = bytes.count('\n');
    const qsizetype cr = bytes.count('\r');
    return cr == 0 || (cr == lf && bytes.count("\r\n") == lf);
}

void CheckStore(const QByteArray& bytes)
{
    TIniFile ini;
    ini.SetBytes(bytes);
    const QByteArray written = ini.ToBytes();
    if (HasUniformLineEnds(bytes) && written != bytes)
        std::abort();
    // Reading what was written gives the same store again.
    TIniFile again;
    again.SetBytes(written);
    if (again.ToBytes() != written)
        std::abort();
    (void)ini.ReadInteger(u"GENERAL", u"TimerInterval", 30);
    (void)ini.ReadString(u"USER", u"Login", QString());
}

struct TNumbers
{
    bool Sound, Proxy, SavePass, TimerUpdate, ShowBaloon;
    std::uint32_t TimerInterval;
    bool operator==(const TNumbers&) const = default;
};

TNumbers NumbersOf(const TSetup& s)
{
    return {s.Sound(), s.Proxy(), s.SavePass(), s.TimerUpdate(), s.ShowBaloon(), s.TimerInterval()};
}

QStringList TextsOf(const TSetup& s)
{
    return {s.Login(), s.Password(), s.ProxyHost(), s.ProxyPort(), s.ProxyUser(), s.ProxyPassword()};
}

// The file cannot hold line breaks; everything else of a text comes back as it was loaded.
QStringList WithoutLineBreaks(QStringList texts)
{
    for (QString& text : texts) {
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));
    }
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    FuzzSupport::Application(argc, argv);
    // Never ask the Secret Service; keep the key beside the settings file.
    QStandardPaths::setTestModeEnabled(true);
    // Every run saves the file; memory-backed storage keeps the syncs of the atomic save cheap.
    const QString shm = QStringLiteral("/dev/shm");
    static auto* dir =
        new QTemporaryDir(QFileInfo(shm).isWritable() ? shm + QStringLiteral("/orbisto-fuzz-XXXXXX") : QString());
    std::atexit([] { dir->remove(); });
    DataProtection::SetKeyFileForTest(dir->filePath(QStringLiteral("key")));
    SettingsPath = dir->filePath(QStringLiteral("config.ini"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = FuzzSupport::Bytes(data, size);
    CheckStore(bytes);

    {
        QFile file(SettingsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    TNumbers loaded{};
    QStringList loadedTexts;
    {
        const TSetup setup(SettingsPath);
        loaded = NumbersOf(setup);
        loadedTexts = TextsOf(setup);
    } // saved here, as at exit
    // The saved switches, interval and texts read back as they were.
    const TSetup reread(SettingsPath);
    if (!(NumbersOf(reread) == loaded))
        std::abort();
    const QStringList texts = TextsOf(reread);
    // Protected values keep their line breaks inside the sealed form.
    const QStringList plain = WithoutLineBreaks(loadedTexts);
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const bool isPassword = i == 1 || i == 5;
        if (texts[i] != (isPassword ? loadedTexts[i] : plain[i]))
            std::abort();
    }
    return 0;
}
