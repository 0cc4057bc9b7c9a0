#pragma once

#include <cstdint>
#include <span>
#include <vector>

// How both sides of Galaxy lobby networking hand packets to the networking interface; each does
// nothing (reads nothing) without it.
namespace kvn::net::gog
{
    // Splits the message and sends its packets in order: reliable when the mode is not 0 or the
    // message needs fragments, else unreliable.
    void sendMessage(std::uint64_t to, std::span<const char> message, int mode, std::uint8_t channel);
    // A port request or close notice; `sent`, when given, receives the send call's answer.
    void sendControlPacket(std::uint64_t to, const std::vector<char>& packet, std::uint8_t channel,
                           bool* sent = nullptr);
    // The oldest packet waiting on the channel, with its sender; false when none.
    bool readPacket(std::uint8_t channel, std::vector<char>& packet, std::uint64_t& sender);
}
