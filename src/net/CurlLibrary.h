#pragma once

#include <curl/curl.h>

// libcurl, loaded on the first request rather than at start: mapping it and its TLS stack costs a
// start-up the login dialog would otherwise wait for. Loaded once, never unloaded.
struct TCurlApi
{
    decltype(&::curl_version_info) version_info;
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_free) free;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
    decltype(&::curl_url) url;
    decltype(&::curl_url_cleanup) url_cleanup;
    decltype(&::curl_url_set) url_set;
    decltype(&::curl_url_get) url_get;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_setopt) multi_setopt;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_socket_action) multi_socket_action;
    decltype(&::curl_multi_info_read) multi_info_read;
};

namespace CurlLibrary {

// The oldest libcurl the client works with: CURLOPT_PROTOCOLS_STR, which keeps transfers to http and
// https, came with 7.85.0. An older library would take that option as unknown and go on without it.
constexpr unsigned kMinimumVersion = 0x075500;

// True when a library reporting this version_num (0xXXYYZZ) is new enough.
bool VersionUsable(unsigned versionNum);

// The loaded and initialised library, or nullptr when it cannot be loaded (the reason is logged once).
// The first call loads it; later calls return the same answer.
const TCurlApi* Api();

} // namespace CurlLibrary
