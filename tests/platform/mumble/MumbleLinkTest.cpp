// The mumble table writing into a shared block that the test creates in Mumble's place, under a
// private name so that parallel tests and a running Mumble never meet.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/mumble/MumbleLink.hpp"
#include "platform/mumble/bridge/MumbleLinkBridge.hpp"
#include "script/support/ScriptTestGame.hpp"

using kvn::MumbleLink;

namespace
{
    // Where Mumble reads each field: written out here rather than taken from the link, so that a
    // wrong offset in the link shows.
    namespace layout
    {
        // Byte offsets into the block, each following from the previous field's size: 9 avatar
        // floats end at 8 + 36 = 44, a 256-unit name of 4-byte characters ends at 44 + 1024 =
        // 1068, 9 camera floats end at 1104, a 256-unit identity ends at 2128, a 4-byte length and
        // 256 context bytes end at 2388, and 2048 description units end at 2388 + 8192 = 10580.
        constexpr std::size_t versionOffset = 0, tickOffset = 4, avatarOffset = 8, nameOffset = 44,
                              cameraOffset = 1068, identityOffset = 1104, contextLengthOffset = 2128,
                              contextOffset = 2132, descriptionOffset = 2388, blockSize = 10580;
    }

    // The uid, the pid and a per-process counter make every call a new name, e.g. uid 1000 and pid
    // 55 give "/MumbleLink.1000.test.55.2" on the second call, so each test gets its own block.
    std::string privateName()
    {
        // Counts calls within this process, so the same pid never yields a name twice.
        static int counter = 0;
        return "/MumbleLink." + std::to_string(getuid()) + ".test." + std::to_string(getpid()) + "." +
               std::to_string(++counter);
    }

    // What Mumble would create: a shared object of the given size, filled with 0xAA so that
    // bytes the link must leave alone show.
    class SharedBlock
    {
    public:
        SharedBlock(const std::string& name, std::size_t size = layout::blockSize) : name(name), size(size)
        {
            // O_EXCL makes the call fail rather than reuse a block that already has this name, and
            // 0600 limits it to the owning user.
            fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
            EXPECT_GE(fd, 0) << std::strerror(errno);
            // The first resize maps the object: bytes is still null here, so nothing is unmapped
            // first.
            resize(size);
        }
        ~SharedBlock()
        {
            if (bytes)
                munmap(bytes, size);
            // The descriptor is closed and the name unlinked only after the mapping is gone.
            close(fd);
            // Removing the name means the link can no longer open this block once the test ends.
            shm_unlink(name.c_str());
        }

        // Drops the current mapping, sets the object to the new size, maps it again and refills
        // it, so everything written before is lost.
        void resize(std::size_t newSize)
        {
            if (bytes)
                munmap(bytes, size);
            size = newSize;
            // The object can grow or shrink here; later tests use this to offer a block that is
            // too small, exact or larger.
            EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
            bytes = static_cast<unsigned char*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            EXPECT_NE(bytes, MAP_FAILED);
            // The fill is redone on every resize, so any byte that is not 0xAA afterwards was
            // written by the link.
            std::memset(bytes, 0xAA, size);
        }

        std::uint32_t u32(std::size_t offset) const
        {
            std::uint32_t value;
            // memcpy reads the unit in host byte order without assuming the offset is aligned for
            // a uint32_t.
            std::memcpy(&value, bytes + offset, 4);
            return value;
        }
        float f32(std::size_t offset) const
        {
            float value;
            std::memcpy(&value, bytes + offset, 4);
            return value;
        }
        // `count` wide characters from offset, as code points.
        std::u32string wide(std::size_t offset, std::size_t count) const
        {
            std::u32string text(count, U'\0');
            // Each UTF-32 unit takes 4 bytes, so count units span count * 4 bytes of the block.
            std::memcpy(text.data(), bytes + offset, count * 4);
            return text;
        }

        std::string name;
        std::size_t size;
        int fd = -1;
        unsigned char* bytes = nullptr;
    };

    class MumbleScriptTest : public ::testing::Test
    {
    protected:
        // The bridge gets the fixture's own link, so scripts and direct calls on link act on one
        // object.
        void SetUp() override { game.startWith(std::make_shared<lua::MumbleLinkBridge>(&link)); }

        // Runs code that must not raise.
        lua::CallResult run(const std::string& code) { return game.runChecked(code); }

        // Declared before link because link is built from it and members are initialised in
        // declaration order.
        std::string name = privateName();
        MumbleLink link{name};
        kvn::test::ScriptTestGame game;
    };
}

TEST_F(MumbleScriptTest, EveryFieldLandsAtItsOffsetAfterTheBlockAppears)
{
    // Values set before Mumble runs wait in the link.
    lua::CallResult before = run(R"(
        local m = bridge.mumble
        local t = {}
        for i = 1, 18 do t[i] = i + 0.5 end
        m.setLocation(t)
        m.setGameName("Tidewell \u{00E9}\u{1F600}")
        m.setIdentity("player-7")
        m.setDescription("a long evening")
        m.setContext("team\0red")
        m.update()
        return m.initialize(), m.isInitialized()
    )");
    // Neither initialize nor isInitialized reports success while no block of the name exists.
    EXPECT_FALSE(before.get<bool>(0));
    EXPECT_FALSE(before.get<bool>(1));

    SharedBlock block(name);
    // With the four bytes zeroed and the first set to 41, a little-endian host reads a tick of 41,
    // so the one update below must give 42.
    std::memset(block.bytes + layout::tickOffset, 0, 4);
    block.bytes[layout::tickOffset] = 41;
    // Calling initialize a second time while mapped still returns true.
    lua::CallResult after = run("local m = bridge.mumble return m.initialize(), m.initialize(), m.isInitialized(), m.update()");
    EXPECT_TRUE(after.get<bool>(0));
    EXPECT_TRUE(after.get<bool>(1));
    EXPECT_TRUE(after.get<bool>(2));

    EXPECT_EQ(block.u32(layout::versionOffset), 2u);
    EXPECT_EQ(block.u32(layout::tickOffset), 42u);
    for (int i = 0; i < 9; ++i)
    {
        // t[i] is i + 0.5, so the avatar gets t[1..9] (1.5 at i = 0) and the camera t[10..18]
        // (10.5 at i = 0).
        EXPECT_EQ(block.f32(layout::avatarOffset + 4 * i), i + 1.5f);
        EXPECT_EQ(block.f32(layout::cameraOffset + 4 * i), i + 10.5f);
    }
    // Eleven code points: the emoji is a single UTF-32 unit, and the check takes one more unit for
    // the terminating zero.
    const std::u32string name = U"Tidewell \u00E9\U0001F600";
    EXPECT_EQ(block.wide(layout::nameOffset, name.size() + 1), name + U'\0');
    EXPECT_EQ(block.wide(layout::identityOffset, 9), U"player-7" + std::u32string(1, U'\0'));
    EXPECT_EQ(block.wide(layout::descriptionOffset, 15), U"a long evening" + std::u32string(1, U'\0'));
    // The length is 8 because the embedded zero byte counts as context.
    EXPECT_EQ(block.u32(layout::contextLengthOffset), 8u);
    // The ninth byte is still 0xAA, so the context is written without a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.bytes + layout::contextOffset), 9),
              std::string("team\0red\xAA", 9));
    // Every field's last unit stays as Mumble left it.
    EXPECT_EQ(block.u32(layout::nameOffset + 255 * 4), 0xAAAAAAAAu);
    EXPECT_EQ(block.u32(layout::identityOffset + 255 * 4), 0xAAAAAAAAu);
    EXPECT_EQ(block.u32(layout::descriptionOffset + 2047 * 4), 0xAAAAAAAAu);
    // Unit 254 of the name is zero although the name ends at unit 11: the unused units are cleared
    // up to, but not including, the last one.
    EXPECT_EQ(block.u32(layout::nameOffset + 254 * 4), 0u);

    run("bridge.mumble.update()");
    // Each update adds one to the tick.
    EXPECT_EQ(block.u32(layout::tickOffset), 43u);
}

TEST_F(MumbleScriptTest, LongTextsAreCutToTheirFields)
{
    SharedBlock block(name);
    struct Case
    {
        std::size_t contextBytes;
        std::uint32_t written;
    };
    // Each case's fill letter is 'a' + bytes % 20, e.g. 255 gives 'p', 256 'q', 300 'a' and 3 'd',
    // so a letter left from the case before cannot pass; 256 and 300 show the cut at 255 bytes.
    for (Case c : {Case{255, 255}, Case{256, 255}, Case{300, 255}, Case{3, 3}})
    {
        // Refilled per case so the checks see only this case's writes.
        std::memset(block.bytes, 0xAA, block.size);
        link.setContext(std::string(c.contextBytes, static_cast<char>('a' + c.contextBytes % 20)));
        // The name and description lengths change with each case, so each case sets a new text and
        // update writes it; both are always longer than their fields.
        link.setGameName(std::string(300 + c.contextBytes, 'n'));
        link.setDescription(std::string(2100 + c.contextBytes, 'd'));
        // Called again in every case; it keeps returning true while the block stays mapped.
        ASSERT_TRUE(link.initialize());
        link.update();
        EXPECT_EQ(block.u32(layout::contextLengthOffset), c.written) << c.contextBytes;
        EXPECT_EQ(block.bytes[layout::contextOffset + c.written - 1], 'a' + c.contextBytes % 20);
        EXPECT_EQ(block.bytes[layout::contextOffset + c.written], 0xAA) << "bytes after the context stay";
        // 300 or more characters give 255 'n' units, and the last unit keeps the 0xAA fill.
        EXPECT_EQ(block.wide(layout::nameOffset, 256), std::u32string(255, U'n') + U'\xAAAAAAAA');
        EXPECT_EQ(block.wide(layout::descriptionOffset, 2048), std::u32string(2047, U'd') + U'\xAAAAAAAA');
    }
    // Malformed UTF-8 becomes replacement characters, one per bad byte.
    link.setIdentity("a\xC3(\xF0\x9F\x98");
    link.update();
    // 'a', then 0xC3 not followed by a continuation byte gives one U+FFFD, '(' is kept, and the
    // cut-off four-byte sequence F0 9F 98 gives one U+FFFD per byte.
    EXPECT_EQ(block.wide(layout::identityOffset, 7), U"a\uFFFD(\uFFFD\uFFFD\uFFFD" + std::u32string(1, U'\0'));
}

TEST_F(MumbleScriptTest, TextsAreWrittenOnlyWhenTheyChangedOrAllAreAskedFor)
{
    SharedBlock block(name);
    // Overwrites the first two name units, so the check shows whether the next update rewrote the
    // name.
    auto scribble = [&] { std::memset(block.bytes + layout::nameOffset, 0x11, 8); };
    auto nameStart = [&] { return block.u32(layout::nameOffset); };

    run("bridge.mumble.initialize() bridge.mumble.setGameName('G') bridge.mumble.update()");
    EXPECT_EQ(nameStart(), U'G');
    scribble();
    run("bridge.mumble.setGameName('G') bridge.mumble.update()"); // the same name again
    // Setting the same name again leaves the text unwritten.
    EXPECT_EQ(nameStart(), 0x11111111u);

    // A new mapping does not bring texts back.
    run("bridge.mumble.cleanUp() assert(not bridge.mumble.isInitialized()) bridge.mumble.initialize() bridge.mumble.update()");
    EXPECT_EQ(nameStart(), 0x11111111u);
    // updateAll writes the texts even though none of them changed.
    run("bridge.mumble.updateAll()");
    EXPECT_EQ(nameStart(), U'G');
    scribble();
    // A changed name is written by a plain update.
    run("bridge.mumble.setGameName('H') bridge.mumble.update()");
    EXPECT_EQ(nameStart(), U'H');
}

TEST_F(MumbleScriptTest, SetLocationReadsEighteenNumbersAndZeroesTheRest)
{
    SharedBlock block(name);
    struct Case
    {
        const char* argument;
        float first, fifth, sixth;
    };
    // Fewer than 18 numbers leave the rest at zero, numeric strings such as '7' and '5.5' are
    // taken as numbers, 'x' and {} become 0, and an argument that is not a table zeroes all 18.
    const Case cases[] = {
        {"{1, 2, 3, 4, 5}", 1, 5, 0},
        {"{'7', 2, 3, 4, '5.5', 'x'}", 7, 5.5f, 0},
        {"{1, 2, 3, 4, 5, {}}", 1, 5, 0},
        {"42", 0, 0, 0},
        {"nil", 0, 0, 0},
    };
    ASSERT_TRUE(link.initialize());
    for (const Case& c : cases)
    {
        // Fills all 18 values with 9 first, so any zero that follows comes from the call under
        // test.
        run("local t = {} for i = 1, 18 do t[i] = 9 end bridge.mumble.setLocation(t)");
        run(std::string("bridge.mumble.setLocation(") + c.argument + ") bridge.mumble.update()");
        EXPECT_EQ(block.f32(layout::avatarOffset), c.first) << c.argument;
        // Offsets 16 and 20 are the fifth and sixth avatar floats.
        EXPECT_EQ(block.f32(layout::avatarOffset + 16), c.fifth) << c.argument;
        EXPECT_EQ(block.f32(layout::avatarOffset + 20), c.sixth) << c.argument;
        // Offset 32 is the last camera float, the 18th number, which no case supplies.
        EXPECT_EQ(block.f32(layout::cameraOffset + 32), 0.0f) << c.argument;
    }
}

TEST(MumbleLink, RefusesABlockItCannotSafelyWriteAndCanBeRetried)
{
    const std::string name = privateName();
    MumbleLink link(name);
    // No block exists yet, so this fails; the update after it has nothing to write into.
    EXPECT_FALSE(link.initialize());
    link.update(); // harmless while not initialised

    // One byte short of the full layout, so the link must refuse it.
    SharedBlock block(name, layout::blockSize - 1);
    EXPECT_FALSE(link.initialize());
    EXPECT_FALSE(link.isInitialized());

    // Only root can hand the object to another user, so the ownership check runs only as root.
    if (geteuid() == 0)
    {
        block.resize(layout::blockSize);
        // 4242 is just another uid; a gid of -1 leaves the group unchanged.
        ASSERT_EQ(fchown(block.fd, 4242, static_cast<gid_t>(-1)), 0);
        EXPECT_FALSE(link.initialize()) << "another user's block";
        // Gives the block back to root, the effective user here, so it is acceptable again.
        ASSERT_EQ(fchown(block.fd, 0, static_cast<gid_t>(-1)), 0);
    }

    // A block longer than the layout is accepted, and the same link succeeds after the earlier
    // refusals.
    block.resize(layout::blockSize + 100);
    EXPECT_TRUE(link.initialize());
    link.update();
    EXPECT_EQ(block.u32(layout::versionOffset), 2u);
    // The first byte past the layout keeps its fill.
    EXPECT_EQ(block.bytes[layout::blockSize], 0xAA);
}
