#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace kvn
{
    // Positional audio for the Mumble voice client: keeps the positions and texts a game sets and
    // writes them into the shared block Mumble reads, only when asked (update). The block belongs
    // to Mumble: it is opened, never created, so without a running Mumble initialize fails and may
    // be tried again later. Used only by its game's thread.
    //
    // The block is the POSIX shared-memory object "/MumbleLink.<uid>" with text fields in 32-bit
    // wide characters; offsets below. Values are written in the machine's byte order, which is
    // what Mumble on the same machine reads.
    class MumbleLink
    {
    public:
        static constexpr std::size_t versionOffset = 0;
        static constexpr std::size_t tickOffset = 4;
        static constexpr std::size_t avatarOffset = 8; // position, front, top: 9 floats
        static constexpr std::size_t nameOffset = 44;  // 256 wide characters
        static constexpr std::size_t nameLength = 256;
        static constexpr std::size_t cameraOffset = 1068; // position, front, top: 9 floats
        static constexpr std::size_t identityOffset = 1104;
        static constexpr std::size_t identityLength = 256;
        static constexpr std::size_t contextLengthOffset = 2128;
        static constexpr std::size_t contextOffset = 2132;
        static constexpr std::size_t contextLength = 256;
        static constexpr std::size_t descriptionOffset = 2388;
        static constexpr std::size_t descriptionLength = 2048;
        static constexpr std::size_t blockSize = 10580;

        // The block of the current user.
        MumbleLink();
        // The block under another shared-memory name (tests use private ones).
        explicit MumbleLink(std::string sharedMemoryName);
        virtual ~MumbleLink();

        MumbleLink(const MumbleLink&) = delete;
        MumbleLink& operator=(const MumbleLink&) = delete;

        // Opens and maps the block; true when it is (or already was) mapped. Refuses a block that
        // is smaller than the layout or that another user owns.
        bool initialize();
        bool isInitialized() const { return view != nullptr; }
        // Unmaps the block. Texts already written stay marked as written.
        void cleanUp();

        // Writes version, tick and positions, and the texts that changed since they were last
        // written. Does nothing while not initialised.
        void update();
        // Writes every text again, then updates.
        void updateAll();

        void setAvatar(const std::array<float, 9>& positionFrontTop);
        void setCamera(const std::array<float, 9>& positionFrontTop);
        // Each text is marked for writing only when it differs from the one stored.
        void setGameName(const std::string& utf8);
        void setDescription(const std::string& utf8);
        void setIdentity(const std::string& utf8);
        void setContext(const std::string& bytes);

        const std::string& getSharedMemoryName() const { return sharedMemoryName; }

    private:
        std::string sharedMemoryName;
        unsigned char* view = nullptr;
        int mapping = -1;
        std::array<float, 18> location{};
        std::string gameName;
        std::string description;
        std::string identity;
        std::string context;
        bool gameNameChanged = true;
        bool descriptionChanged = true;
        bool contextChanged = true;
        bool identityChanged = true;
    };
}
