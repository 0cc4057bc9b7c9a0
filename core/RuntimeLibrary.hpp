#pragma once

// Shared libraries opened when first needed instead of at start-up: a library that most games
// never use (and everything it pulls in) should not cost every start its time in the dynamic
// loader.
//
// KVN_RUNTIME_LIBRARY(Name, soname, prefix, FUNCTIONS) declares a struct Name with one function
// pointer per entry of FUNCTIONS, filled when a Name is made, and `loaded`, true once the library
// and every function were found. FUNCTIONS is a list macro taking (X, P) that calls X(P, name)
// for each function name without its prefix: Name::name then points at prefix##name, with that
// function's own type (its declaration must be included). The library is never closed, since
// what it handed out may live until the process ends.

namespace kvn
{
// The library with that soname, opened for good with its symbols kept local, or null.
void* openRuntimeLibrary(const char* soname);
// The address of the named function in a library from openRuntimeLibrary, or null.
void* findRuntimeFunction(void* library, const char* name);
}

#define KVN_RUNTIME_LIBRARY_POINTER(prefix, name) decltype(&::prefix##name) name = nullptr;
#define KVN_RUNTIME_LIBRARY_LOAD(prefix, name)                                                    \
    name = reinterpret_cast<decltype(name)>(::kvn::findRuntimeFunction(library, #prefix #name));  \
    loaded = loaded && name != nullptr;

#define KVN_RUNTIME_LIBRARY(Name, soname, prefix, FUNCTIONS)                                      \
    struct Name                                                                                   \
    {                                                                                             \
        FUNCTIONS(KVN_RUNTIME_LIBRARY_POINTER, prefix)                                            \
        bool loaded = false;                                                                      \
                                                                                                  \
        Name()                                                                                    \
        {                                                                                         \
            void* library = ::kvn::openRuntimeLibrary(soname);                                    \
            loaded = library != nullptr;                                                          \
            if (loaded)                                                                           \
            {                                                                                     \
                FUNCTIONS(KVN_RUNTIME_LIBRARY_LOAD, prefix)                                       \
            }                                                                                     \
        }                                                                                         \
    };
