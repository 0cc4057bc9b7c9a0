/*
 * Maps the shared block that Mumble creates and copies the link's stored positions and texts into
 * it at fixed offsets. The setters only record values, and a text is marked changed only when it
 * differs from the stored one. update writes nothing until initialize has mapped the block; texts
 * set before then keep their marks and reach the block on the first update afterwards. Texts are
 * decoded from UTF-8 into 32-bit code points, while the context goes in as raw bytes with its
 * length in a separate field.
 */
#include "platform/mumble/MumbleLink.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvn
{
    namespace
    {
        // Code points of UTF-8 text; a malformed or overlong sequence, a surrogate or a value past
        // U+10FFFF gives U+FFFD for its first byte and decoding goes on after it.
        std::vector<std::uint32_t> decodeUtf8(const std::string& text)
        {
            std::vector<std::uint32_t> out;
            // One code point per byte is the most the loop can produce, since each output consumes
            // at least one byte.
            out.reserve(text.size());
            const auto* p = reinterpret_cast<const unsigned char*>(text.data());
            const std::size_t n = text.size();
            std::size_t i = 0;
            while (i < n)
            {
                const unsigned char c = p[i];
                // The lead byte gives the length: 1 for 0xxxxxxx, 2 for 110xxxxx, 3 for 1110xxxx
                // and 4 for 11110xxx; a continuation byte or 0xF8 and above gives 0, which is
                // always invalid.
                std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
                std::uint32_t value = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
                // A sequence cut off by the end of the text is invalid, so the loop below never
                // reads past n.
                bool valid = length != 0 && i + length <= n;
                for (std::size_t k = 1; valid && k < length; ++k)
                {
                    // Each following byte must be 10xxxxxx and adds six bits; for example C3 A9
                    // gives (0x03 << 6) | 0x29 = 0xE9.
                    if ((p[i + k] & 0xC0) != 0x80)
                        valid = false;
                    else
                        value = (value << 6) | (p[i + k] & 0x3F);
                }
                // Smallest value each length may encode; C0 80 decodes to 0, below 0x80, so that
                // overlong form is rejected.
                static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
                if (valid && (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)))
                    valid = false;
                // Only the lead byte is replaced and skipped, so the following bytes are decoded
                // afresh: E2 28 gives U+FFFD, then '('.
                if (!valid)
                {
                    out.push_back(0xFFFD);
                    ++i;
                    continue;
                }
                out.push_back(value);
                i += length;
            }
            return out;
        }

        // memcpy lets the offset be unaligned for a uint32_t.
        void writeU32(unsigned char* at, std::uint32_t value) { std::memcpy(at, &value, sizeof value); }

        std::uint32_t readU32(const unsigned char* at)
        {
            std::uint32_t value;
            std::memcpy(&value, at, sizeof value);
            return value;
        }

        // The text's first `units - 1` characters, the rest of those units zero; the field's last
        // unit is left as it is, so the text stays terminated whatever Mumble put there.
        void writeWide(unsigned char* field, std::size_t units, const std::string& utf8)
        {
            const std::vector<std::uint32_t> text = decodeUtf8(utf8);
            // The zero padding also erases what remains of a longer earlier text; for the name
            // field (256 units) at most 255 characters are kept.
            for (std::size_t i = 0; i + 1 < units; ++i)
                writeU32(field + i * 4, i < text.size() ? text[i] : 0);
        }

        // Setting the same text every frame causes no write; only update clears the flag.
        void setText(std::string& stored, bool& changed, const std::string& value)
        {
            if (stored == value)
                return;
            stored = value;
            changed = true;
        }
    }

    MumbleLink::MumbleLink() : MumbleLink("/MumbleLink." + std::to_string(getuid())) {}

    MumbleLink::MumbleLink(std::string sharedMemoryName) : sharedMemoryName(std::move(sharedMemoryName)) {}

    MumbleLink::~MumbleLink() { cleanUp(); }

    bool MumbleLink::initialize()
    {
        // A second call keeps the existing mapping instead of opening the object again.
        if (view)
            return true;
        // Mumble creates the block; without it there is nobody to talk to.
        const int fd = shm_open(sharedMemoryName.c_str(), O_RDWR | O_CLOEXEC, 0);
        // No object, or one that cannot be opened for reading and writing, leaves the link
        // unmapped so the call can be retried.
        if (fd < 0)
            return false;
        struct stat info;
        // Writes past the end of a short object would fault, and another user's object would
        // receive this player's name and position.
        if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(blockSize) || info.st_uid != geteuid())
        {
            close(fd);
            return false;
        }
        void* address = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED)
        {
            close(fd);
            return false;
        }
        // view is set last, so isInitialized turns true only after every step has succeeded.
        mapping = fd;
        view = static_cast<unsigned char*>(address);
        return true;
    }

    void MumbleLink::cleanUp()
    {
        // Each resource is released only when held and then reset, so the destructor after an
        // explicit cleanUp does nothing more.
        if (mapping >= 0)
        {
            close(mapping);
            mapping = -1;
        }
        if (view)
        {
            munmap(view, blockSize);
            view = nullptr;
        }
    }

    void MumbleLink::update()
    {
        if (!view)
            return;
        writeU32(view + versionOffset, 2);
        // The tick continues from whatever value the block holds, wrapping from 2^32 - 1 to 0.
        writeU32(view + tickOffset, readU32(view + tickOffset) + 1);
        // location holds the avatar in entries 0 to 8 and the camera in 9 to 17.
        std::memcpy(view + avatarOffset, location.data(), 9 * sizeof(float));
        std::memcpy(view + cameraOffset, location.data() + 9, 9 * sizeof(float));
        if (gameNameChanged)
        {
            writeWide(view + nameOffset, nameLength, gameName);
            gameNameChanged = false;
        }
        if (descriptionChanged)
        {
            writeWide(view + descriptionOffset, descriptionLength, description);
            descriptionChanged = false;
        }
        if (identityChanged)
        {
            writeWide(view + identityOffset, identityLength, identity);
            identityChanged = false;
        }
        if (contextChanged)
        {
            // The context is capped at contextLength - 1 bytes: 300 bytes give n = 255, 10 give n
            // = 10; older bytes past n stay, and the length field marks the end.
            const std::size_t n = context.size() < contextLength ? context.size() : contextLength - 1;
            std::memcpy(view + contextOffset, context.data(), n);
            writeU32(view + contextLengthOffset, static_cast<std::uint32_t>(n));
            contextChanged = false;
        }
    }

    void MumbleLink::updateAll()
    {
        // Marks all four texts whatever their content, so update rewrites each of them.
        gameNameChanged = descriptionChanged = contextChanged = identityChanged = true;
        update();
    }

    void MumbleLink::setAvatar(const std::array<float, 9>& positionFrontTop)
    {
        std::copy(positionFrontTop.begin(), positionFrontTop.end(), location.begin());
    }

    void MumbleLink::setCamera(const std::array<float, 9>& positionFrontTop)
    {
        std::copy(positionFrontTop.begin(), positionFrontTop.end(), location.begin() + 9);
    }

    void MumbleLink::setGameName(const std::string& utf8) { setText(gameName, gameNameChanged, utf8); }
    void MumbleLink::setDescription(const std::string& utf8) { setText(description, descriptionChanged, utf8); }
    void MumbleLink::setIdentity(const std::string& utf8) { setText(identity, identityChanged, utf8); }
    void MumbleLink::setContext(const std::string& bytes) { setText(context, contextChanged, bytes); }
}
