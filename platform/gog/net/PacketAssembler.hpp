#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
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

    // The packets of one message, laid out back to back in a single buffer: each packet is the
    // next MaxPayload + 1 bytes, the last one whatever is left. Packets are views into it.
    class PacketRun
    {
    public:
        using Packet = std::span<const char>;

        class Iterator
        {
        public:
            using value_type = Packet;
            using difference_type = std::ptrdiff_t;

            Iterator() = default;
            Iterator(const PacketRun* run, std::size_t index) : run(run), index(index) {}
            Packet operator*() const { return (*run)[index]; }
            Iterator& operator++()
            {
                ++index;
                return *this;
            }
            Iterator operator++(int)
            {
                Iterator before = *this;
                ++index;
                return before;
            }
            bool operator==(const Iterator& other) const { return index == other.index; }

        private:
            const PacketRun* run = nullptr;
            std::size_t index = 0;
        };

        PacketRun(std::vector<char> bytes, std::size_t count) : bytes(std::move(bytes)), count(count) {}

        std::size_t size() const { return count; }
        Packet operator[](std::size_t index) const
        {
            const std::size_t begin = index * (MaxPayload + 1);
            const std::size_t end = begin + MaxPayload + 1 < bytes.size() ? begin + MaxPayload + 1 : bytes.size();
            return Packet(bytes.data() + begin, end - begin);
        }
        Packet back() const { return (*this)[count - 1]; }
        Iterator begin() const { return Iterator(this, 0); }
        Iterator end() const { return Iterator(this, count); }

    private:
        std::vector<char> bytes;
        std::size_t count;
    };

    // Builds outgoing packets and reassembles the packets of one peer.
    class PacketAssembler
    {
    public:
        using Bytes = std::vector<char>;

        static Bytes makeClosePacket();
        static Bytes makePortRequest(std::uint8_t channel);
        // The packets of one message, in sending order (one allocation for all of them).
        static PacketRun split(std::span<const char> message);

        // Feeds one received packet. Fragments are joined in arrival order, without limit: the
        // partial message only grows by bytes that really arrived.
        void push(std::span<const char> packet);
        // Moves the oldest completed message out; false when there is none.
        bool pop(Bytes& message);
        // A close notice was received (never cleared).
        bool isClosed() const { return closed; }

    private:
        // Keeps its capacity between messages, so a stream of fragmented messages stops
        // reallocating once the largest has arrived.
        Bytes partial;
        std::vector<Bytes> completed;
        std::size_t firstCompleted = 0;
        bool closed = false;
    };
}
