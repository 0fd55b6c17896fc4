#include "BuildConfig.h"

#include "OrbistoBuildConfig.h"

#include <QHash>

namespace BuildConfig {
namespace {

QHash<int, QString>& overrides()
{
    static QHash<int, QString> values;
    return values;
}

QString value(Key key, const char* compiled)
{
    const auto& o = overrides();
    const auto it = o.constFind(static_cast<int>(key));
    return it != o.cend() ? *it : QString::fromUtf8(compiled);
}

} // namespace

// A getter: the value a test put in place of `key`, else the one compiled in.
#define ORBISTO_BUILD_VALUE_GETTER(getter, key, compiled)                                                              \
    QString getter()                                                                                                   \
    {                                                                                                                  \
        return value(Key::key, compiled);                                                                              \
    }

ORBISTO_BUILD_VALUE_GETTER(LoginBaseAddress, LoginBaseUrl, ORBISTO_LOGIN_BASE_URL)
ORBISTO_BUILD_VALUE_GETTER(ServiceBaseAddress, ServiceBaseUrl, ORBISTO_SERVICE_BASE_URL)
ORBISTO_BUILD_VALUE_GETTER(CounterStatsUrl, CounterStatsUrl, ORBISTO_COUNTER_STATS_URL)
ORBISTO_BUILD_VALUE_GETTER(CounterImageUrl, CounterImageUrl, ORBISTO_COUNTER_IMAGE_URL)
ORBISTO_BUILD_VALUE_GETTER(SerfingTokenLabel, SerfingTokenLabel, ORBISTO_SERFING_TOKEN_LABEL)
ORBISTO_BUILD_VALUE_GETTER(AutoSerfingTokenLabel, AutoSerfingTokenLabel, ORBISTO_AUTOSERFING_TOKEN_LABEL)
ORBISTO_BUILD_VALUE_GETTER(ChatUrl, ChatUrl, ORBISTO_CHAT_URL)
ORBISTO_BUILD_VALUE_GETTER(ForumBaseUrl, ForumBaseUrl, ORBISTO_FORUM_BASE_URL)
ORBISTO_BUILD_VALUE_GETTER(ForumRefId, ForumRefId, ORBISTO_FORUM_REFID)
ORBISTO_BUILD_VALUE_GETTER(SiteName, SiteName, ORBISTO_SITE_NAME)

#undef ORBISTO_BUILD_VALUE_GETTER

QString VersionText()
{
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
