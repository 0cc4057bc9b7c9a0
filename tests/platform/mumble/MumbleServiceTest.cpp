// The mumble table of the primary client game, over a block the test creates in Mumble's place.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "support/Display.hpp"

#include "platform/mumble/MumbleService.hpp"
#include "platform/support/ClientGame.hpp"

namespace
{
    // The uid and pid keep this block apart from other users' and other runs', and ".game-test."
    // keeps it apart from the names the link tests use.
    const std::string blockName = "/MumbleLink." + std::to_string(getuid()) + ".game-test." + std::to_string(getpid());

    class MumbleInGameTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Each MumbleService the client game makes opens this test's private block instead of
            // the usual one.
            kvn::setMumbleServiceFactory([] { return std::make_unique<kvn::MumbleService>(blockName); });
        }
        void TearDown() override
        {
            // The client, and with it its service, goes before the factory is cleared and the
            // block's name is removed.
            client.reset();
            kvn::setMumbleServiceFactory(nullptr);
            // Removes the block if the test created one; when none exists the call just fails.
            shm_unlink(blockName.c_str());
        }

        lua::CallResult run(const std::string& code)
        {
            lua::CallResult result = client->run(code);
            // Any script error fails the test and prints the error text.
            EXPECT_TRUE(result.valid()) << result.getErrorText();
            return result;
        }

        std::unique_ptr<platformtest::ClientGame> client = std::make_unique<platformtest::ClientGame>();
    };
}

TEST_F(MumbleInGameTest, ThePrimaryGamesScriptsWriteTheBlock)
{
    // With true, the client starts as the primary game whose scripts get bridge.mumble.
    client->start(true);
    // No block exists yet, so initialize must report false.
    EXPECT_FALSE(run("return bridge.mumble.initialize()").get<bool>(0)) << "no Mumble yet";

    const int fd = shm_open(blockName.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // 10580 is the full block size the link needs.
    ASSERT_EQ(ftruncate(fd, 10580), 0);
    auto* block = static_cast<unsigned char*>(mmap(nullptr, 10580, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    ASSERT_NE(block, MAP_FAILED);

    run("assert(bridge.mumble.initialize()) bridge.mumble.setIdentity('crew-3') bridge.mumble.update()");
    std::uint32_t version = 0, firstIdentityUnit = 0;
    std::memcpy(&version, block, 4);
    // Offset 1104 is where the identity begins, as 4-byte units.
    std::memcpy(&firstIdentityUnit, block + 1104, 4);
    EXPECT_EQ(version, 2u);
    // The first unit of 'crew-3' is 'c' as a 32-bit code.
    EXPECT_EQ(firstIdentityUnit, static_cast<std::uint32_t>('c'));
    munmap(block, 10580);
}

TEST_F(MumbleInGameTest, AnInstancesGameHasNoMumbleTable)
{
    client->start(false);
    // With false the client starts a game whose scripts have no mumble table.
    EXPECT_EQ(run("return type(bridge.mumble)").get<std::string>(0), "nil");
}
