// Datagrams as the UDP connections read them. A packet that reads is written again and must
// read back the same. The message fast path must agree with the stream reader on every datagram.

#include <cstdlib>
#include <variant>
#include <vector>

#include "core/DataStream.hpp"
#include "fuzz/FuzzSupport.hpp"
#include "net/Packet.hpp"

using namespace kvn::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    DataStream stream;
    stream.openMemory(data, size);
    Packet packet;
    readPacket(stream, packet);
    std::vector<char> fast;
    const bool decoded = decodeMessagePacket(reinterpret_cast<const char*>(data), size, fast);
    const auto* message = std::get_if<MessagePacket>(&packet);
    if (decoded != (message != nullptr) || (message && message->bytes != fast))
        std::abort();
    if (getPacketType(packet) == PacketEmpty)
        return 0;

    DataStream written;
    written.openMemory(nullptr, 0);
    try
    {
        writePacket(written, packet);
    }
    catch (const DataStream::ListSizeException&)
    {
        return 0; // read fields that the writer refuses to send (longer than it allows)
    }
    DataStream again;
    again.openMemory(written.getData(), written.getSize());
    Packet copy;
    readPacket(again, copy);
    if (!(copy == packet))
        std::abort();
    return 0;
}
