// A stand-in for libcurl.so.4 that has a version and nothing else: the loader must judge a library by
// its version before it looks up or runs anything of it. The version comes from
// ORBISTO_FAKE_CURL_VERSION (hexadecimal, as version_num), 7.84.0 when unset.
#include <curl/curl.h>

#include <cstdlib>

extern "C" curl_version_info_data* curl_version_info(CURLversion)
{
    static curl_version_info_data info{};
    const char* wanted = std::getenv("ORBISTO_FAKE_CURL_VERSION");
    info.age = CURLVERSION_FIRST;
    info.version_num = wanted ? static_cast<unsigned>(std::strtoul(wanted, nullptr, 16)) : 0x075400u;
    info.version = "fake";
    return &info;
}
