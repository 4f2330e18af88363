/*
 * Binds each libcrypto function by its own symbol name and opens the library through OpenOnce.
 */
#include "platform/crypto_library.h"

#include "platform/shared_library.h"

namespace talvoro {

bool CryptoLibrary::Bind(const SharedLibrary& library) {
    bool bound = true;
// Every name is tried even after a miss, and any miss makes the result false.
#define TALVORO_CRYPTO_BIND(name) bound = library.Bind(name, #name) && bound;
    TALVORO_CRYPTO_FUNCTIONS(TALVORO_CRYPTO_BIND)
#undef TALVORO_CRYPTO_BIND
    return bound;
}

const CryptoLibrary* Crypto() {
    return OpenOnce<CryptoLibrary>("libcrypto.so.3");
}

}  // namespace talvoro
