/*
 * Checks parseSteamID's reading of text and the Steam Cloud helpers readCloudFile,
 * cloudFileExists, deleteCloudFile and getCloudFileTimestamp against the simulated SDK.
 * SteamCloudTest writes through the platform's own remote-storage function, so each helper is
 * judged by what the platform stored; SDK outcomes make a read stop half-way or refuse. The second
 * test loads a world from a JSON file and checks that cloud names are keys in one store per user
 * kept beside that file, never paths. It also checks that another process of the same user sees
 * the keys while another user does not.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamUserServices.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/sdk/World.hpp"
#include "support/SteamTestSupport.hpp"

using kvn::steam::SteamAPI;
using kvn::steam::sdk::Outcome;
namespace s = kvn::steam;

namespace
{

TEST(SteamUserServicesTest, ParsedIdsAreTheLeadingDecimalNumber)
{
    // Each case pairs input text with the ID parseSteamID must give, and 0 means not an ID.
    // 18446744073709551615 is the largest 64-bit value and parses, while one more overflows to 0.
    // '12abc' gives 12 from its leading digits, '-5' and ' 7' give 0 because they do not start
    // with a digit, and '1e+14' is whole yet gives 0 because of its exponent form.
    const struct
    {
        std::string text;
        std::uint64_t id;
    } cases[] = {
        {"76561197960265729", 76561197960265729ull}, {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"-5", 0}, {" 7", 0},
        // Lua numbers as scripts hand them over: their printed form (14 significant digits). A
        // small whole number is its digits; a large or fractional one names no user or lobby.
        {"5", 5}, {"7.6561197960266e+16", 0}, {"1e+14", 0}, {"5.5", 0}, {"12E3", 0},
    };
    // Quoting the text in the failure message makes blanks and empty input visible.
    for (const auto& c : cases)
        EXPECT_EQ(s::parseSteamID(c.text), c.id) << "'" << c.text << "'";
}

class SteamCloudTest : public ::testing::Test
{
protected:
    // create can return null; asserting here stops the test before anything uses the API.
    void SetUp() override { ASSERT_TRUE(api); }

    bool write(const std::string& name, const std::string& data)
    {
        // Writes through the flat remote-storage function rather than the helpers under test, so
        // reads are checked against what the platform itself stored.
        return SteamAPI_ISteamRemoteStorage_FileWrite(SteamAPI_SteamRemoteStorage(), name.c_str(), data.data(),
                                                      static_cast<int>(data.size()));
    }

    kvntest::SteamEnvironment steam;
    // Fields are built in declaration order, so steam's simulated environment exists before the
    // API is created here.
    std::unique_ptr<SteamAPI> api = SteamAPI::create(0, false);
};

TEST_F(SteamCloudTest, AReadGivesOnlyTheBytesThePlatformRead)
{
    ASSERT_TRUE(write("save", "0123456789"));
    EXPECT_EQ(s::readCloudFile("save"), std::optional<std::string>("0123456789"));

    // With FailIO the platform reads 5 of the 10 bytes, and readCloudFile returns those 5 rather
    // than a full-length buffer.
    steam.sdk().setOutcome("FileRead", Outcome::FailIO); // stops half-way
    EXPECT_EQ(s::readCloudFile("save"), std::optional<std::string>("01234"));
    steam.sdk().setOutcome("FileRead", Outcome::Refuse); // reads nothing
    EXPECT_EQ(s::readCloudFile("save"), std::nullopt);

    steam.sdk().clearOutcomes();
    ASSERT_TRUE(write("empty", ""));
    EXPECT_TRUE(s::cloudFileExists("empty"));
    // A file that exists but is empty reads as nullopt, the same as a missing one.
    EXPECT_EQ(s::readCloudFile("empty"), std::nullopt);
    EXPECT_EQ(s::readCloudFile("missing"), std::nullopt);
    EXPECT_TRUE(s::deleteCloudFile("save"));
    // A second delete of the same name reports false, and the deleted file's timestamp reads 0.
    EXPECT_FALSE(s::deleteCloudFile("save"));
    EXPECT_EQ(s::getCloudFileTimestamp("save"), 0);
}

TEST_F(SteamCloudTest, NamesAreKeysOfTheUsersOwnStoreAndNeverPaths)
{
    // A world read from a file keeps its users' cloud files beside it.
    std::filesystem::create_directories("world");
    // Users 1 and 2 are described; the store for user 1 shows up below as steam-cloud-1.json
    // beside this file.
    std::ofstream("world/world.json") << R"({"app": 4242, "apps": [{"id": 4242}], "users": [{"id": 1, "name": "A"}, {"id": 2}]})";
    // Clearing the installed world and setting WorldVariable makes the processes below read their
    // world from the file.
    kvn::steam::sdk::installWorld(std::nullopt);
    ::setenv(kvn::steam::sdk::WorldVariable, "world/world.json", 1);
    kvntest::SimulatedProcess first("first");
    first.enter();
    // From here on, raw writes and helper calls run in the process entered last.
    std::unique_ptr<SteamAPI> other = SteamAPI::create(0, false);
    ASSERT_TRUE(other);

    // Names with '..', a leading slash or separators; each must round-trip as a plain key.
    const std::vector<std::string> names = {"../escape", "/tmp/kvn-cloud-escape", "a/../../b", "..", "sub/dir/file"};
    for (const std::string& name : names)
        EXPECT_TRUE(write(name, "data of " + name)) << name;
    for (const std::string& name : names)
        EXPECT_EQ(s::readCloudFile(name), std::optional<std::string>("data of " + name)) << name;
    // An empty name and a name of 260 characters are both refused.
    EXPECT_FALSE(write("", "x"));
    EXPECT_FALSE(write(std::string(260, 'n'), "x"));

    std::vector<std::string> files;
    // Lists every entry under the test folder relative to it; only the world file and one store
    // file may exist, so no name turned into a path.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(steam.folder.path()))
        files.push_back(std::filesystem::relative(entry.path(), steam.folder.path()).string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"world", "world/steam-cloud-1.json", "world/world.json"}));
    EXPECT_FALSE(std::filesystem::exists("/tmp/kvn-cloud-escape"));

    // Another process of the same user sees the files; another user does not.
    other.reset();
    first.leave();
    kvntest::SimulatedProcess second("second");
    // User 2 in a second process must not see user 1's keys.
    second.context.setUser(2);
    second.enter();
    std::unique_ptr<SteamAPI> secondApi = SteamAPI::create(0, false);
    ASSERT_TRUE(secondApi);
    EXPECT_FALSE(s::cloudFileExists("../escape"));
    secondApi.reset();
    second.leave();
    kvntest::SimulatedProcess third("third");
    // third keeps the default user and reads back what first wrote under '..'.
    third.enter();
    std::unique_ptr<SteamAPI> thirdApi = SteamAPI::create(0, false);
    EXPECT_EQ(s::readCloudFile(".."), std::optional<std::string>("data of .."));
    thirdApi.reset();
    third.leave();
    ::unsetenv(kvn::steam::sdk::WorldVariable);
}

} // namespace
