/*
 * Holds script-driven byte buffers grouped into serialization contexts, plus the exported C
 * functions that work on them. Contexts register in a process-wide vector whose index is their id.
 * Each context keeps a vector of buffers whose index is the buffer id, and freed slots at both
 * levels are reused by the next creation. Every exported function except getMaxBufferSize runs
 * inside guarded. A bad id, size or length, or a failed allocation, is logged and turned into
 * false, 0, -1 or zeros. Sizes and positions are passed as bit counts that must be whole bytes,
 * and integers are stored as eight bytes, least significant first.
 */
#include "script/ffi/Serialization.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/Error.hpp"
#include "script/ffi/FFIGuard.hpp"

namespace
{
    std::vector<SerializationContext*> contexts;

    // 524288 bits is 65536 bytes; kvnC_serial_getMaxBufferSize reports this value to scripts.
    constexpr std::int32_t MaxBufferBits = 524288;

    // Bit counts from scripts: whole bytes, never negative.
    std::uint64_t toBytes(std::int32_t bits, const char* notWholeBytes)
    {
        // Example: 16 bits gives 2 bytes, 12 throws the caller's message and -8 throws the
        // negative-count message.
        if (bits < 0)
            throw Error("Negative bit count " + std::to_string(bits));
        if (bits % 8 != 0)
            throw Error(notWholeBytes);
        return static_cast<std::uint64_t>(bits) / 8;
    }

    std::int32_t toBits(std::uint64_t bytes) { return static_cast<std::int32_t>(bytes * 8); }

    void writeBytes(SerializationBuffer& buffer, const void* bytes, std::uint64_t count)
    {
        // A write that runs past the end grows the data to fit, so writes never fail for lack of
        // room.
        const std::uint64_t end = buffer.position + count;
        if (buffer.data.size() < end)
            buffer.data.resize(end);
        // memcpy with a null source is undefined even for zero bytes, and writeString accepts a
        // null pointer when the length is 0.
        if (count != 0)
            std::memcpy(buffer.data.data() + buffer.position, bytes, count);
        buffer.position = end;
    }

    // Whether count bytes can be read at the position.
    bool canRead(const SerializationBuffer& buffer, std::uint64_t count)
    {
        // The first test keeps the subtraction from wrapping after a seek past the size. With size
        // 4 and position 8 it would otherwise give a huge difference.
        return buffer.position <= buffer.data.size() && buffer.data.size() - buffer.position >= count;
    }

    void writeU64(SerializationBuffer& buffer, std::uint64_t value)
    {
        std::uint8_t bytes[8];
        // The least significant byte goes first whatever the machine's byte order, so a buffer
        // reads the same everywhere.
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
        writeBytes(buffer, bytes, 8);
    }

    std::uint64_t readU64(const SerializationBuffer& buffer)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i)
            value |= static_cast<std::uint64_t>(buffer.data[buffer.position + i]) << (8 * i);
        return value;
    }

    // Doubles that do not fit (and NaN) would make the conversion undefined: out-of-range values
    // saturate, NaN writes 0.
    std::int64_t toSigned(double value)
    {
        if (std::isnan(value))
            return 0;
        // 9223372036854775808.0 is 2^63, so it and anything larger saturate: 1e19 gives
        // 9223372036854775807.
        if (value >= 9223372036854775808.0)
            return std::numeric_limits<std::int64_t>::max();
        if (value < -9223372036854775808.0)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(value);
    }

    // Negative values keep their two's complement bits (-1 writes all ones).
    std::uint64_t toUnsigned(double value)
    {
        if (std::isnan(value))
            return 0;
        if (value >= 18446744073709551616.0)
            return std::numeric_limits<std::uint64_t>::max();
        // Example: -1.0 becomes all ones, and -1e30 saturates to 0x8000000000000000.
        if (value < 0)
            return static_cast<std::uint64_t>(toSigned(value));
        return static_cast<std::uint64_t>(value);
    }

    SerializationBuffer& lookup(std::int32_t context, std::int32_t buffer)
    {
        return SerializationContext::get(context).getBuffer(buffer);
    }

    // What kvnC_serial_readString answers when it cannot read at all: zeros of the requested
    // length (never a null pointer, which would crash ffi.string).
    const char* zeroScratch(std::int32_t length) noexcept
    {
        // One string per thread is reused, so the returned pointer stays valid until that thread's
        // next call. A failed allocation leaves the string empty, which still gives a valid
        // pointer.
        thread_local std::string zeros;
        try
        {
            zeros.assign(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
        }
        catch (...)
        {
            zeros.clear();
        }
        return zeros.c_str();
    }
}

SerializationContext::SerializationContext()
{
    // The lowest free slot is taken before the vector grows: with slots [A, null, B], a new
    // context gets index 1.
    for (std::size_t slot = 0; slot < contexts.size(); ++slot)
    {
        if (contexts[slot] == nullptr)
        {
            contexts[slot] = this;
            index = static_cast<std::int32_t>(slot);
            return;
        }
    }
    contexts.push_back(this);
    index = static_cast<std::int32_t>(contexts.size() - 1);
}

SerializationContext::~SerializationContext()
{
    contexts[static_cast<std::size_t>(index)] = nullptr;
    // Trailing empty slots are trimmed so the vector shrinks: destroying B in [A, null, B] leaves
    // [A].
    while (!contexts.empty() && contexts.back() == nullptr)
        contexts.pop_back();
}

SerializationContext& SerializationContext::get(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= contexts.size() || contexts[static_cast<std::size_t>(index)] == nullptr)
        throw Error("Attempt to access invalid serialization context " + std::to_string(index));
    return *contexts[static_cast<std::size_t>(index)];
}

std::int32_t SerializationContext::newBuffer()
{
    for (std::size_t i = 0; i < buffers.size(); ++i)
    {
        if (!buffers[i].inUse)
        {
            // Resetting to a fresh buffer drops the old data, position and scratch text before
            // reuse.
            buffers[i] = SerializationBuffer{};
            buffers[i].inUse = true;
            return static_cast<std::int32_t>(i);
        }
    }
    buffers.emplace_back().inUse = true;
    return static_cast<std::int32_t>(buffers.size() - 1);
}

void SerializationContext::deleteBuffer(std::int32_t id)
{
    getBuffer(id).inUse = false;
    // Only trailing unused buffers are removed. With 0, 1 and 2 in use, deleting 1 keeps three
    // entries; deleting 2 after that leaves one.
    while (!buffers.empty() && !buffers.back().inUse)
        buffers.pop_back();
}

bool SerializationContext::bufferExists(std::int32_t id) const
{
    return id >= 0 && static_cast<std::size_t>(id) < buffers.size() && buffers[static_cast<std::size_t>(id)].inUse;
}

SerializationBuffer& SerializationContext::getBuffer(std::int32_t id)
{
    if (!bufferExists(id))
        throw Error("Attempt to access invalid buffer with ID " + std::to_string(id));
    return buffers[static_cast<std::size_t>(id)];
}

// ---- exported functions ----

using kvn::ffi::guarded;
using kvn::ffi::guardedVoid;

extern "C" KVNC_API std::int32_t kvnC_serial_getMaxBufferSize(void)
{
    return MaxBufferBits;
}

extern "C" KVNC_API std::int32_t kvnC_serial_newBuffer(std::int32_t context)
{
    return guarded("kvnC_serial_newBuffer", std::int32_t{-1},
                   [&] { return SerializationContext::get(context).newBuffer(); });
}

extern "C" KVNC_API void kvnC_serial_deleteBuffer(std::int32_t context, std::int32_t buffer)
{
    guardedVoid("kvnC_serial_deleteBuffer", [&] { SerializationContext::get(context).deleteBuffer(buffer); });
}

extern "C" KVNC_API bool kvnC_serial_bufferExists(std::int32_t context, std::int32_t buffer)
{
    // Gives false for a missing buffer, and also for an invalid context after reporting it.
    return guarded("kvnC_serial_bufferExists", false,
                   [&] { return SerializationContext::get(context).bufferExists(buffer); });
}

extern "C" KVNC_API std::int32_t kvnC_serial_getBufferSize(std::int32_t context, std::int32_t buffer)
{
    return guarded("kvnC_serial_getBufferSize", std::int32_t{0},
                   [&] { return toBits(lookup(context, buffer).data.size()); });
}

extern "C" KVNC_API void kvnC_serial_setBufferSize(std::int32_t context, std::int32_t buffer, std::int32_t bits)
{
    guardedVoid("kvnC_serial_setBufferSize", [&] {
        SerializationBuffer& b = lookup(context, buffer);
        // Only the size changes. A position left beyond the new size is what
        // kvnC_serial_isBufferValid reports.
        b.data.resize(toBytes(bits, "Non-byte sizes not yet implemented"));
    });
}

extern "C" KVNC_API std::int32_t kvnC_serial_getBufferPosition(std::int32_t context, std::int32_t buffer)
{
    return guarded("kvnC_serial_getBufferPosition", std::int32_t{0},
                   [&] { return toBits(lookup(context, buffer).position); });
}

extern "C" KVNC_API void kvnC_serial_setBufferPosition(std::int32_t context, std::int32_t buffer, std::int32_t bits)
{
    guardedVoid("kvnC_serial_setBufferPosition", [&] {
        SerializationBuffer& b = lookup(context, buffer);
        // There is no bounds check: a seek past the end is allowed, and reads there give false, 0
        // or zeros.
        b.position = toBytes(bits, "Non-byte seeks not yet implemented");
    });
}

extern "C" KVNC_API bool kvnC_serial_isBufferEndReached(std::int32_t context, std::int32_t buffer)
{
    return guarded("kvnC_serial_isBufferEndReached", false, [&] {
        const SerializationBuffer& b = lookup(context, buffer);
        return b.position == b.data.size();
    });
}

extern "C" KVNC_API bool kvnC_serial_isBufferValid(std::int32_t context, std::int32_t buffer)
{
    return guarded("kvnC_serial_isBufferValid", false, [&] {
        const SerializationBuffer& b = lookup(context, buffer);
        return b.position <= b.data.size();
    });
}

extern "C" KVNC_API void kvnC_serial_writeBoolean(std::int32_t context, std::int32_t buffer, bool value)
{
    guardedVoid("kvnC_serial_writeBoolean", [&] {
        const std::uint8_t byte = value ? 1 : 0;
        writeBytes(lookup(context, buffer), &byte, 1);
    });
}

extern "C" KVNC_API void kvnC_serial_writeInteger(std::int32_t context, std::int32_t buffer, double value)
{
    guardedVoid("kvnC_serial_writeInteger",
                [&] { writeU64(lookup(context, buffer), static_cast<std::uint64_t>(toSigned(value))); });
}

extern "C" KVNC_API void kvnC_serial_writeUnsignedInteger(std::int32_t context, std::int32_t buffer, double value)
{
    guardedVoid("kvnC_serial_writeUnsignedInteger", [&] { writeU64(lookup(context, buffer), toUnsigned(value)); });
}

extern "C" KVNC_API void kvnC_serial_writeString(std::int32_t context, std::int32_t buffer, const char* bytes,
                                                 std::int32_t length)
{
    guardedVoid("kvnC_serial_writeString", [&] {
        // The buffer is looked up before the length is checked, so when both are wrong the bad id
        // is what gets reported.
        SerializationBuffer& b = lookup(context, buffer);
        if (length < 0)
            throw Error("Negative string length " + std::to_string(length));
        if (bytes == nullptr && length > 0)
            throw Error("Null string pointer");
        writeBytes(b, bytes, static_cast<std::uint64_t>(length));
    });
}

extern "C" KVNC_API bool kvnC_serial_readBoolean(std::int32_t context, std::int32_t buffer)
{
    return guarded("kvnC_serial_readBoolean", false, [&] {
        const SerializationBuffer& b = lookup(context, buffer);
        return canRead(b, 1) && b.data[b.position] != 0;
    });
}

extern "C" KVNC_API double kvnC_serial_readInteger(std::int32_t context, std::int32_t buffer)
{
    return guarded("kvnC_serial_readInteger", 0.0, [&] {
        const SerializationBuffer& b = lookup(context, buffer);
        // The eight bytes are read as int64 before converting, so all ones reads back as -1.
        // Magnitudes above 2^53 lose precision in the double.
        return canRead(b, 8) ? static_cast<double>(static_cast<std::int64_t>(readU64(b))) : 0.0;
    });
}

extern "C" KVNC_API double kvnC_serial_readUnsignedInteger(std::int32_t context, std::int32_t buffer)
{
    return guarded("kvnC_serial_readUnsignedInteger", 0.0, [&] {
        const SerializationBuffer& b = lookup(context, buffer);
        // All ones reads back as 18446744073709551615, which the double rounds to 2^64.
        return canRead(b, 8) ? static_cast<double>(readU64(b)) : 0.0;
    });
}

extern "C" KVNC_API const char* kvnC_serial_readString(std::int32_t context, std::int32_t buffer, std::int32_t length)
{
    // The text lives in the buffer's scratch, so it outlives this call; the next string read on
    // the same buffer overwrites it.
    const char* result = guarded("kvnC_serial_readString", static_cast<const char*>(nullptr), [&]() -> const char* {
        SerializationBuffer& b = lookup(context, buffer);
        if (length < 0)
            throw Error("Negative string length " + std::to_string(length));
        const auto count = static_cast<std::size_t>(length);
        // Bytes that cannot be read come back as zeros, never as an earlier read's leftovers.
        if (count == 0)
            b.scratch.clear();
        else if (canRead(b, count))
            b.scratch.assign(reinterpret_cast<const char*>(b.data.data()) + b.position, count);
        else
            b.scratch.assign(count, '\0');
        return b.scratch.c_str();
    });
    // The lambda never returns null, because c_str never does, so null here means guarded caught
    // an exception.
    return result != nullptr ? result : zeroScratch(length);
}
