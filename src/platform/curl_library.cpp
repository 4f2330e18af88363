/*
 * Binds libcurl's functions by their curl_-prefixed symbol names, and joins an extra
 * certificate-authority file to the system bundle.
 */
#include "platform/curl_library.h"

#include <fstream>
#include <iterator>

#include "platform/shared_library.h"

namespace talvoro {

bool CurlLibrary::Bind(const SharedLibrary& library) {
    bool bound = true;
#define TALVORO_CURL_BIND(name) bound = library.Bind(name, "curl_" #name) && bound;
    TALVORO_CURL_FUNCTIONS(TALVORO_CURL_BIND)
#undef TALVORO_CURL_BIND
    return bound && global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

const CurlLibrary* Curl() {
    return OpenOnce<CurlLibrary>("libcurl.so.4");
}

void TrustAuthoritiesAlso(const CurlLibrary& curl, CURL* easy, const std::string& caFile) {
    if (caFile.empty()) return;
    std::string pem;
    char* systemFile = nullptr;
    curl.easy_getinfo(easy, CURLINFO_CAINFO, &systemFile);
    // The system bundle goes first, then caFile, each followed by a newline so two PEM files never
    // run together.
    for (const char* path : {static_cast<const char*>(systemFile), caFile.c_str()}) {
        if (!path || !*path) continue;
        std::ifstream in(path, std::ios::binary);
        pem.append(std::istreambuf_iterator<char>(in), {});
        pem += '\n';
    }
    // CURL_BLOB_COPY makes libcurl keep its own copy, so the local pem string may go out of scope
    // after the call.
    curl_blob blob{pem.data(), pem.size(), CURL_BLOB_COPY};
    curl.easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
}

}  // namespace talvoro
