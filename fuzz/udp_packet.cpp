// Datagrams as the UDP connections read them. A packet that reads is written again and must
// read back the same.

#include <cstdlib>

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
