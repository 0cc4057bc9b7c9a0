#include "platform/gog/net/PacketAssembler.hpp"

#include <utility>

namespace kvn::net::gog
{
    namespace
    {
        // One unusually large message should not pin its buffer for the rest of the connection.
        constexpr std::size_t KeptPartialCapacity = 256 * 1024;
    }

    PacketAssembler::Bytes PacketAssembler::makeClosePacket() { return {static_cast<char>(CloseNotice)}; }

    PacketAssembler::Bytes PacketAssembler::makePortRequest(std::uint8_t channel)
    {
        return {static_cast<char>(channel), static_cast<char>(PortRequest)};
    }

    PacketRun PacketAssembler::split(std::span<const char> message)
    {
        const std::size_t size = message.size();
        const std::size_t fragments = size > MaxPayload ? size / MaxPayload : 0;
        Bytes bytes;
        bytes.reserve(size + fragments + 1);
        const char* in = message.data();
        const char* const end = in + size;
        // Read through volatile so the compiler cannot fold the length: a folded 500-byte copy
        // becomes an inlined word loop that is several times slower than the library's copy at
        // the odd destinations a 501-byte stride gives.
        volatile std::size_t payload = MaxPayload;
        for (std::size_t i = 0; i < fragments; ++i)
        {
            const std::size_t length = payload;
            bytes.insert(bytes.end(), in, in + length);
            bytes.push_back(static_cast<char>(Fragment));
            in += length;
        }
        bytes.insert(bytes.end(), in, end);
        bytes.push_back(static_cast<char>(fragments > 0 ? LastFragment : WholeMessage));
        return PacketRun(std::move(bytes), fragments + 1);
    }

    void PacketAssembler::push(std::span<const char> packet)
    {
        if (packet.empty())
            return;
        const auto type = static_cast<unsigned char>(packet.back());
        const std::span<const char> payload = packet.first(packet.size() - 1);
        switch (type)
        {
        case CloseNotice:
            closed = true;
            break;
        case WholeMessage:
            completed.emplace_back(payload.begin(), payload.end());
            break;
        case Fragment:
            partial.insert(partial.end(), payload.begin(), payload.end());
            break;
        case LastFragment:
            partial.insert(partial.end(), payload.begin(), payload.end());
            if (partial.capacity() > KeptPartialCapacity)
            {
                completed.push_back(std::move(partial));
                partial = Bytes();
            }
            else
            {
                completed.emplace_back(partial.begin(), partial.end());
                partial.clear();
            }
            break;
        default:
            break;
        }
    }

    bool PacketAssembler::pop(Bytes& message)
    {
        if (firstCompleted == completed.size())
            return false;
        message = std::move(completed[firstCompleted++]);
        // Taken messages are dropped in one go once every completed one was taken.
        if (firstCompleted == completed.size())
        {
            completed.clear();
            firstCompleted = 0;
        }
        return true;
    }
}
