/*
 * Reaches the Secret Service through libsecret loaded at run time. A table of function pointers is
 * bound once, and each operation finds items through a one-attribute schema keyed by the account
 * name. Every call frees any GError and turns it into a plain success flag.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>

#include "platform/shared_library.h"

namespace talvoro::keyring {
namespace {

// The libsecret functions used here, and the GLib one to free its errors.
#define TALVORO_SECRET_FUNCTIONS(X) \
    X(secret_password_store_sync)   \
    X(secret_password_lookup_sync)  \
    X(secret_password_clear_sync) X(secret_password_free) X(g_error_free)

struct SecretLibrary {
#define TALVORO_SECRET_MEMBER(name) decltype(&::name) name;
    TALVORO_SECRET_FUNCTIONS(TALVORO_SECRET_MEMBER)
#undef TALVORO_SECRET_MEMBER

    bool Bind(const SharedLibrary& library) {
        bool bound = true;
// `&& bound` comes last so that every function is still looked up after one fails; a single
// missing symbol makes the table, and so every operation, unavailable.
#define TALVORO_SECRET_BIND(name) bound = library.Bind(name, #name) && bound;
        TALVORO_SECRET_FUNCTIONS(TALVORO_SECRET_BIND)
#undef TALVORO_SECRET_BIND
        return bound;
    }
};

const SecretLibrary* Secret() {
    return OpenOnce<SecretLibrary>("libsecret-1.so.0");
}

constexpr const char* kAccount = "account";

// The items of this program: a password per account name.
const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        // Value-initialised, so the attribute entries after the first stay zeroed and end the
        // list.
        SecretSchema s{};
        s.name = "org.talvoro.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {kAccount, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// True when the call left no error; frees the error.
bool Succeeded(const SecretLibrary& secret, GError* error) {
    if (!error) return true;
    secret.g_error_free(error);
    return false;
}

}  // namespace

bool StorePassword(const std::string& account, const std::string& label,
                   const std::string& password) {
    const SecretLibrary* secret = Secret();
    if (!secret) return false;
    GError* error = nullptr;
    // The arguments after `&error` are name and value pairs ended by nullptr.
    const gboolean stored = secret->secret_password_store_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), password.c_str(), nullptr, &error,
        kAccount, account.c_str(), nullptr);
    return Succeeded(*secret, error) && stored;
}

Lookup LookupPassword(const std::string& account) {
    const SecretLibrary* secret = Secret();
    if (!secret) return {};
    GError* error = nullptr;
    gchar* password = secret->secret_password_lookup_sync(Schema(), nullptr, &error, kAccount,
                                                          account.c_str(), nullptr);
    Lookup result;
    // This only reflects whether an error came back: no error and no item gives reachable but not
    // found.
    result.reachable = Succeeded(*secret, error);
    if (password) {
        result.found = true;
        result.password = password;
        // The password is copied into the result before the library's buffer is freed.
        secret->secret_password_free(password);
    }
    return result;
}

bool ClearPassword(const std::string& account) {
    const SecretLibrary* secret = Secret();
    if (!secret) return false;
    GError* error = nullptr;
    // Whether an item was removed is ignored, so clearing an account that has no password still
    // succeeds.
    secret->secret_password_clear_sync(Schema(), nullptr, &error, kAccount, account.c_str(),
                                       nullptr);
    return Succeeded(*secret, error);
}

}  // namespace talvoro::keyring
