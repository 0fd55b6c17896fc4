/*
 * Returns each build-time value from the macros of OrbistoBuildConfig.h, unless a test has put an
 * override for its key into a process-wide table. VersionText never looks at the table.
 */
#include "BuildConfig.h"

#include "OrbistoBuildConfig.h"

#include <QHash>

namespace BuildConfig {
namespace {

QHash<int, QString>& overrides()
{
    // A function-local static, created on first use and kept until the process ends or
    // ResetBuildValuesForTest clears it.
    static QHash<int, QString> values;
    return values;
}

// An override wins whenever its key is present, even when its text is empty. A compiled value is
// read as UTF-8.
QString value(Key key, const char* compiled)
{
    const auto& o = overrides();
    const auto it = o.constFind(static_cast<int>(key));
    return it != o.cend() ? *it : QString::fromUtf8(compiled);
}

} // namespace

QString LoginBaseAddress()
{
    return value(Key::LoginBaseUrl, ORBISTO_LOGIN_BASE_URL);
}
QString ServiceBaseAddress()
{
    return value(Key::ServiceBaseUrl, ORBISTO_SERVICE_BASE_URL);
}
QString CounterStatsUrl()
{
    return value(Key::CounterStatsUrl, ORBISTO_COUNTER_STATS_URL);
}
QString CounterImageUrl()
{
    return value(Key::CounterImageUrl, ORBISTO_COUNTER_IMAGE_URL);
}
QString SerfingTokenLabel()
{
    return value(Key::SerfingTokenLabel, ORBISTO_SERFING_TOKEN_LABEL);
}
QString AutoSerfingTokenLabel()
{
    return value(Key::AutoSerfingTokenLabel, ORBISTO_AUTOSERFING_TOKEN_LABEL);
}
QString ChatUrl()
{
    return value(Key::ChatUrl, ORBISTO_CHAT_URL);
}
QString ForumBaseUrl()
{
    return value(Key::ForumBaseUrl, ORBISTO_FORUM_BASE_URL);
}
QString ForumRefId()
{
    return value(Key::ForumRefId, ORBISTO_FORUM_REFID);
}
QString SiteName()
{
    return value(Key::SiteName, ORBISTO_SITE_NAME);
}
QString VersionText()
{
    // Key has no entry for the version, so tests cannot replace it.
    return QStringLiteral(ORBISTO_VERSION_TEXT);
}

void SetBuildValueForTest(Key key, const QString& value)
{
    overrides().insert(static_cast<int>(key), value);
}
void ResetBuildValuesForTest()
{
    overrides().clear();
}

} // namespace BuildConfig
