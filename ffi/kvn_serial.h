// Serialization buffers: growable byte buffers with a read/write position. Sizes and positions
// are counted in bits and must be whole bytes. Integers cross as doubles. Reads do not move the
// position. Every function but kvnC_serial_getMaxBufferSize takes the context index first and
// the buffer id second.
//
// Read by scripts through bridge.script.getFFIHeader() (see kvn_array.h).
#pragma once

#include <stdint.h>

#ifndef KVNC_API
#define KVNC_API __attribute__((visibility("default")))
#endif

extern "C"
{
    KVNC_API int32_t kvnC_serial_getMaxBufferSize(void);
    // A buffer id, or -1 when refused.
    KVNC_API int32_t kvnC_serial_newBuffer(int32_t context);
    KVNC_API void kvnC_serial_deleteBuffer(int32_t context, int32_t buffer);
    KVNC_API bool kvnC_serial_bufferExists(int32_t context, int32_t buffer);
    KVNC_API int32_t kvnC_serial_getBufferSize(int32_t context, int32_t buffer);
    KVNC_API void kvnC_serial_setBufferSize(int32_t context, int32_t buffer, int32_t bits);
    KVNC_API int32_t kvnC_serial_getBufferPosition(int32_t context, int32_t buffer);
    KVNC_API void kvnC_serial_setBufferPosition(int32_t context, int32_t buffer, int32_t bits);
    KVNC_API bool kvnC_serial_isBufferEndReached(int32_t context, int32_t buffer);
    KVNC_API bool kvnC_serial_isBufferValid(int32_t context, int32_t buffer);
    KVNC_API void kvnC_serial_writeBoolean(int32_t context, int32_t buffer, bool value);
    KVNC_API void kvnC_serial_writeInteger(int32_t context, int32_t buffer, double value);
    KVNC_API void kvnC_serial_writeUnsignedInteger(int32_t context, int32_t buffer, double value);
    KVNC_API void kvnC_serial_writeString(int32_t context, int32_t buffer, const char* bytes, int32_t length);
    KVNC_API bool kvnC_serial_readBoolean(int32_t context, int32_t buffer);
    KVNC_API double kvnC_serial_readInteger(int32_t context, int32_t buffer);
    KVNC_API double kvnC_serial_readUnsignedInteger(int32_t context, int32_t buffer);
    // length bytes from the position (zeros when fewer remain); valid until the next read of a
    // string from the same buffer or until the buffer is freed. Never NULL.
    KVNC_API const char* kvnC_serial_readString(int32_t context, int32_t buffer, int32_t length);
}
