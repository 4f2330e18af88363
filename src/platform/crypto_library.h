#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace talvoro {

class SharedLibrary;

// The libcrypto functions the program calls, each under its own name.
#define TALVORO_CRYPTO_FUNCTIONS(X)                                                             \
    X(BIO_new)                                                                                  \
    X(BIO_new_mem_buf)                                                                          \
    X(BIO_s_mem) X(BIO_ctrl) X(BIO_free) X(PEM_read_bio_PrivateKey) X(PEM_write_bio_PrivateKey) \
        X(EVP_sha256) X(EVP_Digest) X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestInit_ex)   \
            X(EVP_DigestUpdate) X(EVP_DigestFinal_ex) X(EVP_DigestSignInit) X(EVP_DigestSign)   \
                X(EVP_DigestVerifyInit) X(EVP_DigestVerify) X(EVP_PKEY_Q_keygen)                \
                    X(EVP_PKEY_new_raw_public_key) X(EVP_PKEY_get_raw_public_key)               \
                        X(EVP_PKEY_get_id) X(EVP_PKEY_free)

// libcrypto is not linked into the program: it is opened on first use, and its functions are
// called through this table.
struct CryptoLibrary {
#define TALVORO_CRYPTO_MEMBER(name) decltype(&::name) name;
    TALVORO_CRYPTO_FUNCTIONS(TALVORO_CRYPTO_MEMBER)
#undef TALVORO_CRYPTO_MEMBER

    // Looks every function up; false when one is missing.
    bool Bind(const SharedLibrary& library);
};

// libcrypto, opened by the first call; null when the library or one of its functions is
// missing. Safe from any thread.
const CryptoLibrary* Crypto();

}  // namespace talvoro
