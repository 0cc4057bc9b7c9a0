// Linked into every test program that opens windows. Mesa's software driver is loaded when the
// first GL context is made and unloaded with the last one; LeakSanitizer's exit scan then now and
// then reads the unloaded driver's thread-local storage and dies ("Tracer caught signal 11")
// after the tests passed. Loading the driver once, never to be unloaded, keeps that storage valid.

#include <initializer_list>

#include <dlfcn.h>

namespace
{
const bool driverKept = [] {
    for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
        if (::dlopen(path, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE))
            return true;
    return false;
}();
}
