// Galaxy lobby packets as a peer sends them: the input is a run of packets, each a one-byte
// length followed by that many bytes (the length byte 255 stands for a 501-byte packet, the
// size of a full fragment). Every completed message is taken after each packet.

#include <algorithm>
#include <vector>

#include "fuzz/FuzzSupport.hpp"
#include "platform/gog/net/PacketAssembler.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kvn::net::gog::PacketAssembler assembler;
    std::size_t at = 0;
    std::vector<char> message;
    while (at < size)
    {
        const std::size_t claimed = data[at] == 255 ? 501 : data[at];
        ++at;
        const std::size_t length = std::min(claimed, size - at);
        assembler.push(std::vector<char>(data + at, data + at + length));
        at += length;
        while (assembler.pop(message))
        {
        }
    }
    (void)assembler.isClosed();
    return 0;
}
