#include "platform/gog/net/PacketAssembler.hpp"

#include <utility>

namespace kvn::net::gog
{
    PacketAssembler::Bytes PacketAssembler::makeClosePacket() { return {static_cast<char>(CloseNotice)}; }

    PacketAssembler::Bytes PacketAssembler::makePortRequest(std::uint8_t channel)
    {
        return {static_cast<char>(channel), static_cast<char>(PortRequest)};
    }

    std::vector<PacketAssembler::Bytes> PacketAssembler::split(Bytes message)
    {
        std::vector<Bytes> packets;
        if (message.size() <= MaxPayload)
        {
            message.push_back(static_cast<char>(WholeMessage));
            packets.push_back(std::move(message));
            return packets;
        }
        const std::size_t fragments = message.size() / MaxPayload;
        packets.reserve(fragments + 1);
        for (std::size_t i = 0; i < fragments; ++i)
        {
            Bytes& packet = packets.emplace_back();
            packet.reserve(MaxPayload + 1);
            packet.insert(packet.end(), message.begin() + i * MaxPayload, message.begin() + (i + 1) * MaxPayload);
            packet.push_back(static_cast<char>(Fragment));
        }
        Bytes& last = packets.emplace_back(message.begin() + fragments * MaxPayload, message.end());
        last.push_back(static_cast<char>(LastFragment));
        return packets;
    }

    void PacketAssembler::push(Bytes packet)
    {
        if (packet.empty())
            return;
        const auto type = static_cast<unsigned char>(packet.back());
        packet.pop_back();
        switch (type)
        {
        case CloseNotice:
            closed = true;
            break;
        case WholeMessage:
            completed.push_back(std::move(packet));
            break;
        case Fragment:
            partial.insert(partial.end(), packet.begin(), packet.end());
            break;
        case LastFragment:
            partial.insert(partial.end(), packet.begin(), packet.end());
            completed.push_back(std::move(partial));
            partial = Bytes();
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
