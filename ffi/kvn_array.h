// Byte arrays shared between scripts and the engine.
//
// A game's scripts get these declarations through bridge.script.getFFIHeader(): the engine hands
// out what lies between the first opening and the last closing brace of each file of this
// folder, with the word KVNC_API removed. Keep preprocessor lines outside the braces; LuaJIT's
// declaration parser reads only C declarations and comments.
#pragma once

#include <stdint.h>

#ifndef KVNC_API
#define KVNC_API __attribute__((visibility("default")))
#endif

extern "C"
{
    // The bytes of a live array and their count; data is NULL and size 0 for a missing array.
    // The bytes never move while the array lives.
    typedef struct ArrayInfo
    {
        uint8_t* data;
        int32_t size;
    } ArrayInfo;

    // A new zero-filled array of size bytes in the context; its id, or -1 when refused (invalid
    // context, negative size, out of memory).
    KVNC_API int32_t kvnC_array_new(int32_t context, int32_t size);
    KVNC_API ArrayInfo kvnC_array_getArrayInfo(int32_t context, int32_t array);
    KVNC_API bool kvnC_array_isOwned(int32_t context, int32_t array);
    KVNC_API void kvnC_array_setOwnership(int32_t context, int32_t array, bool owned);
    // The handle holds the context id in bits 0 to 31 and the array id in bits 32 to 63, the
    // same bits as a record of two int32_t (context first) passed by value.
    KVNC_API void kvnC_array_delete(uint64_t handle);
}
