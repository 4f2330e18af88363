#include "platform/curl_library.h"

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

}  // namespace talvoro
