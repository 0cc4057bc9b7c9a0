#pragma once

#include <cstdint>
#include <vector>

// The wire format of Galaxy lobby networking. Every packet is its payload followed by one type
// byte; messages over 500 bytes travel as a run of 500-byte fragments and a last fragment.
namespace kvn::net::gog
{
    enum PacketType : unsigned char
    {
        PortRequest = 1,
        CloseNotice = 2,
        WholeMessage = 5,
        Fragment = 6,
        LastFragment = 7
    };

    inline constexpr std::size_t MaxPayload = 500;

    // Builds outgoing packets and reassembles the packets of one peer.
    class PacketAssembler
    {
    public:
        using Bytes = std::vector<char>;

        static Bytes makeClosePacket();
        static Bytes makePortRequest(std::uint8_t channel);
        // The packets of one message, in sending order.
        static std::vector<Bytes> split(Bytes message);

        // Feeds one received packet. Fragments are joined in arrival order, without limit: the
        // partial message only grows by bytes that really arrived.
        void push(Bytes packet);
        // Moves the oldest completed message out; false when there is none.
        bool pop(Bytes& message);
        // A close notice was received (never cleared).
        bool isClosed() const { return closed; }

    private:
        Bytes partial;
        std::vector<Bytes> completed;
        std::size_t firstCompleted = 0;
        bool closed = false;
    };
}
