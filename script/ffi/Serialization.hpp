#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffi/kvn_serial.h" // the exported kvnC_serial_ functions

// Byte buffers with a read/write position that scripts fill and parse through the kvnC_serial_
// functions: booleans (1 byte), 64-bit little-endian integers and raw strings. Buffers belong to
// a SerializationContext; contexts are numbered by their slot in a process-wide table, buffers by
// their place in their context.
//
// Nothing in the engine registers a context yet, so scripts get the invalid-context answer until
// something does. The table has no lock: contexts and their buffers belong to the game thread.
struct SerializationBuffer
{
    std::vector<std::uint8_t> data; // the content; its length is the buffer size
    std::string scratch;            // the bytes last handed out by kvnC_serial_readString
    std::uint64_t position = 0;     // in bytes
    bool inUse = false;
};

class SerializationContext
{
public:
    // Registers in the first empty slot of the table, else a new slot at the end.
    SerializationContext();
    // Empties the slot and drops empty slots from the end of the table.
    ~SerializationContext();
    SerializationContext(const SerializationContext&) = delete;
    SerializationContext& operator=(const SerializationContext&) = delete;

    // Throws Error "Attempt to access invalid serialization context <index>".
    static SerializationContext& get(std::int32_t index);

    std::int32_t getIndex() const { return index; }

    // The id of a new empty buffer: the first free record, else a new one at the end.
    std::int32_t newBuffer();
    // Frees the buffer, then drops free records from the end of the list.
    void deleteBuffer(std::int32_t id);
    bool bufferExists(std::int32_t id) const;
    // Throws Error "Attempt to access invalid buffer with ID <id>".
    SerializationBuffer& getBuffer(std::int32_t id);
    // How many records the list holds (free ones included).
    std::size_t getRecordCount() const { return buffers.size(); }

private:
    std::int32_t index = -1;
    std::vector<SerializationBuffer> buffers;
};
