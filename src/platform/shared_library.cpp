/*
 * Wraps dlopen and dlsym; a failed open leaves a null handle, and then every lookup is null.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace talvoro {

SharedLibrary::SharedLibrary(const char* soname)
    : handle_(::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

void* SharedLibrary::Find(const char* name) const {
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

}  // namespace talvoro
