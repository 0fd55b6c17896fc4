#pragma once

#include <QString>

// The service addresses and labels fixed at build time. Code reads them only through these getters;
// tests may replace a value with SetBuildValueForTest.
namespace BuildConfig {

enum class Key
{
    LoginBaseUrl,
    ServiceBaseUrl,
    CounterStatsUrl,
    CounterImageUrl,
    SerfingTokenLabel,
    AutoSerfingTokenLabel,
    ChatUrl,
    ForumBaseUrl,
    ForumRefId,
    SiteName,
};

QString LoginBaseAddress();   // scheme, bare host[:port] and "/"
QString ServiceBaseAddress(); // scheme, web host[:port] and "/"
QString CounterStatsUrl();    // scheme and host[:port], no trailing slash
QString CounterImageUrl();    // scheme and host[:port], no trailing slash
QString SerfingTokenLabel();
QString AutoSerfingTokenLabel();
QString ChatUrl();
QString ForumBaseUrl();
QString ForumRefId();
QString SiteName();

// Four-part program version, "major.minor.release.build".
QString VersionText();

// Test-only: replace one value for the rest of the process (or until reset).
void SetBuildValueForTest(Key key, const QString& value);
void ResetBuildValuesForTest();

} // namespace BuildConfig
