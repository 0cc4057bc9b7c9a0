/*
 * Wraps dlopen, with immediate binding and local symbols, and dlsym for KVN_RUNTIME_LIBRARY.
 */
#include "core/RuntimeLibrary.hpp"

#include <dlfcn.h>

namespace kvn
{
void* openRuntimeLibrary(const char* soname)
{
    return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
}

void* findRuntimeFunction(void* library, const char* name)
{
    return ::dlsym(library, name);
}
}
