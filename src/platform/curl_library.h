#pragma once

#include <curl/curl.h>

#include <string>

namespace talvoro {

class SharedLibrary;

// The libcurl functions the program calls, each named without its "curl_" prefix.
#define TALVORO_CURL_FUNCTIONS(X)                                                                 \
    X(global_init)                                                                                \
    X(free)                                                                                       \
    X(easy_init)                                                                                  \
    X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(multi_init) X(multi_cleanup)                 \
        X(multi_add_handle) X(multi_remove_handle) X(multi_perform) X(multi_poll) X(multi_wakeup) \
            X(multi_info_read) X(share_init) X(share_cleanup) X(share_setopt) X(slist_append)     \
                X(slist_free_all) X(url) X(url_cleanup) X(url_get) X(url_set)

// libcurl is not linked into the program: it is opened on first use, and its functions are
// called through this table, e.g. curl.easy_setopt(easy, CURLOPT_URL, url).
struct CurlLibrary {
#define TALVORO_CURL_MEMBER(name) decltype(&::curl_##name) name;
    TALVORO_CURL_FUNCTIONS(TALVORO_CURL_MEMBER)
#undef TALVORO_CURL_MEMBER

    // Looks every function up and initialises the library; false when anything is missing.
    bool Bind(const SharedLibrary& library);
};

// libcurl, opened and globally initialised by the first call; null when the library, one of
// its functions or its initialisation is missing. Safe from any thread, so a worker thread may
// call it ahead of time for the first exchange to find the library loaded.
const CurlLibrary* Curl();

// Makes the transfer `easy` trust the certificate authorities of the PEM file `caFile` besides
// the system's (libcurl's own bundle): libcurl takes one set, so both go in as one. A file that
// cannot be read adds nothing; an empty name leaves the system's alone.
void TrustAuthoritiesAlso(const CurlLibrary& curl, CURL* easy, const std::string& caFile);

}  // namespace talvoro
