#include <cstring>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cfg/Config.hpp"
#include "res/ExternalAssetPath.hpp"
#include "res/SteamApps.hpp"
#include "res/storage/support/StorageFixture.hpp"

using storagetest::FakeZenity;
using storagetest::ScopedEnvironment;
using treetest::LogCapture;
using treetest::TempDir;

namespace
{

// What the search with the standard regular expression captures (fine on short lines).
bool regexCapture(const std::string& line, std::string& capture)
{
    static const std::regex pattern(R"re(\s*"\d*"\s*"(.*)")re", std::regex::ECMAScript);
    std::smatch match;
    if (!std::regex_search(line, match, pattern))
        return false;
    capture = match[1].str();
    return true;
}

// Steam answering a fixed install folder (raw bytes, so trailing NULs and odd lengths can be
// given).
class FakeSteam : public kvn::steam::AbstractSteamApps
{
public:
    std::uint32_t getAppID() const override { return 480; }
    std::uint32_t getAppInstallDir(std::uint32_t appID, char* buffer, std::uint32_t size) const override
    {
        askedID = appID;
        askedSize = size;
        std::memcpy(buffer, folder.data(), std::min<std::size_t>(folder.size(), size));
        return answer;
    }

    std::string folder;
    std::uint32_t answer = 0;
    mutable std::uint32_t askedID = 0;
    mutable std::uint32_t askedSize = 0;
};

// A home with its own Steam folders, and a locator set up through the settings.
class ExternalAssetPathTest : public testing::Test
{
protected:
    ExternalAssetPathTest() { config.setSource(settings); }

    void configure(const std::string& appName, const std::string& checkFile = "", const std::string& prompt = "",
                   const std::string& path = "")
    {
        config.setString("kvn.game.assets.external.path", path);
        config.setString("kvn.game.assets.external.prompt", prompt);
        config.setString("kvn.game.assets.external.checkFile", checkFile);
        config.setString("kvn.game.assets.external.steamAppName", appName);
        locator.loadConfig(config);
    }

    // A game folder "steamapps/common/<name>" below a library, with the check file in it.
    std::string makeGame(const std::string& library, const std::string& name = "Game")
    {
        const std::string folder = library + "/steamapps/common/" + name;
        treetest::makeDirs(folder);
        treetest::writeFile(folder + "/assets.check", "");
        return folder;
    }

    TempDir home;
    ScopedEnvironment homeVariable{"HOME", home.path().c_str()};
    std::shared_ptr<cfg::JSONConfig> settings = std::make_shared<cfg::JSONConfig>();
    cfg::Config config;
    ExternalAssetPath locator;
};

} // namespace

TEST(ExternalAssetPathMatcherTest, LibraryLinesCaptureWhatTheRegularExpressionCaptures)
{
    struct Case
    {
        std::string line;
        bool matches;
        std::string capture;
    };
    const std::vector<Case> cases{
        {"\t\"1\"\t\t\"D:\\\\SteamLibrary\"", true, "D:\\\\SteamLibrary"},
        {"\"\" \"x\"", true, "x"},                        // an empty run of digits
        {"\"12\"\"/a\"", true, "/a"},                     // no space needed
        {"\t\"path\"\t\t\"/home/u/Steam\"", false, ""},    // a quoted word yields nothing
        {"\"1\" \"a\" \"b\"", true, "a\" \"b"},           // greedy: to the last quote
        {"\"1\" \"a\"\r", true, "a"},                     // a carriage return ends the line
        {"\"1\" \"a\r\"", false, ""},                     // ... and the group cannot cross it
        {"\"1\" \"a\"\r\"b\"", true, "a"},
        {"x\"y\" \"1\" \"z\"", true, "z"},                // an earlier quote that leads nowhere
        {"\"1\" \"", false, ""},
        {"\"1\"", false, ""},
        {"", false, ""},
        {"\"1\" \"\"", true, ""},
        {"\"\"\"\"", true, ""},
        {"\"1\"\v\f \"q\"", true, "q"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::string capture = "untouched";
        ASSERT_EQ(ExternalAssetPath::matchLibraryLine(c.line, capture), c.matches);
        if (c.matches)
        {
            EXPECT_EQ(capture, c.capture);
        }
        std::string expected;
        ASSERT_EQ(regexCapture(c.line, expected), c.matches);
        if (c.matches)
        {
            EXPECT_EQ(expected, c.capture);
        }
    }

    // Random short lines over the characters that matter agree with the regular expression.
    std::mt19937 random(1234);
    const std::string alphabet = "\"\"\"01 \t\ra\\";
    for (int round = 0; round < 20000; ++round)
    {
        std::string line(random() % 14, ' ');
        for (char& c : line)
            c = alphabet[random() % alphabet.size()];
        std::string mine, theirs;
        const bool matched = ExternalAssetPath::matchLibraryLine(line, mine);
        ASSERT_EQ(matched, regexCapture(line, theirs)) << "line: [" << line << "]";
        if (matched)
        {
            ASSERT_EQ(mine, theirs) << "line: [" << line << "]";
        }
    }

    // A line of several megabytes is no trouble.
    std::string longLine = "\"1\" \"" + std::string(4 << 20, 'x') + "\"";
    std::string capture;
    ASSERT_TRUE(ExternalAssetPath::matchLibraryLine(longLine, capture));
    EXPECT_EQ(capture.size(), std::size_t(4 << 20));
    std::string quotes(4 << 20, '"');
    EXPECT_TRUE(ExternalAssetPath::matchLibraryLine(quotes, capture));
    EXPECT_EQ(capture, std::string((4 << 20) - 4, '"'));
}

TEST_F(ExternalAssetPathTest, AGameIsFoundThroughTheLibraryFile)
{
    const std::string steam = home / ".local/share/Steam";
    treetest::makeDirs(steam + "/steamapps");
    TempDir libraries;
    const std::string game = makeGame(libraries / "second");
    makeGame(libraries / "first", "Other");
    // Old-style lines; the second library is written with doubled back-slashes for separators.
    std::string second = libraries / "second";
    second = replaceAll(second, "/", "\\\\");
    treetest::writeFile(steam + "/steamapps/libraryfolders.vdf",
                        "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1234\"\n"
                        "\t\"1\"\t\t\"" + (libraries / "first") + "\"\n"
                        "\t\"2\"\t\t\"" + second + "\"\n"
                        "\t\"path\"\t\t\"" + (libraries / "ignored") + "\"\n}\n");
    makeGame(libraries / "ignored");

    configure("Game", "assets.check");
    LogCapture log;
    EXPECT_TRUE(locator.detect());
    EXPECT_EQ(locator.getPath(), game);
    EXPECT_TRUE(locator.hasPath());
    EXPECT_TRUE(log.contains("Found Steam installation directory '" + steam + "'"));
    EXPECT_TRUE(log.contains("Found external library path '" + (libraries / "second") + "'"));
    EXPECT_TRUE(log.contains("'" + (libraries / "first/steamapps/common/Game") + "' is not a valid external asset path"));
    EXPECT_FALSE(log.contains(libraries / "ignored"));

    // The Steam folder itself comes before the libraries it lists.
    const std::string own = makeGame(steam);
    EXPECT_TRUE(locator.detect());
    EXPECT_EQ(locator.getPath(), own);
}

TEST_F(ExternalAssetPathTest, TheSecondSteamFolderAndTheChecksOfCandidates)
{
    const std::string steam = home / ".steam/steam";
    const std::string game = makeGame(steam);
    configure("Game", "assets.check");
    EXPECT_TRUE(locator.detect());
    EXPECT_EQ(locator.getPath(), game);

    // The check file must be a file: a folder of that name does not do.
    std::filesystem::remove(game + "/assets.check");
    treetest::makeDirs(game + "/assets.check");
    EXPECT_FALSE(locator.detect());
    EXPECT_EQ(locator.getPath(), "");

    // Without a check file a candidate must be a folder.
    configure("Game");
    EXPECT_TRUE(locator.checkPath(game));
    treetest::writeFile(home / "plain.txt", "");
    EXPECT_FALSE(locator.checkPath(home / "plain.txt"));
    EXPECT_FALSE(locator.checkPath(""));
    EXPECT_TRUE(locator.detect());
}

TEST_F(ExternalAssetPathTest, ConfiguredPathsWinAndNamelessSearchesFindNothing)
{
    configure("Game", "assets.check", "", "/configured/anywhere");
    EXPECT_TRUE(locator.hasPath());
    EXPECT_EQ(locator.getPath(), "/configured/anywhere"); // used unchecked
    cfg::Config other;
    other.setSource(std::make_shared<cfg::JSONConfig>());
    locator.saveConfig(other);
    EXPECT_EQ(other.getString("kvn.game.assets.external.path"), "/configured/anywhere");

    // No application name and no prompt: both Steam steps skip and no dialog is shown.
    makeGame(home / ".local/share/Steam");
    configure("");
    LogCapture log;
    EXPECT_FALSE(locator.detect());
    EXPECT_FALSE(locator.hasPath());
    EXPECT_TRUE(log.contains("Skipping Steam install path detection (no application name given)"));
    EXPECT_TRUE(log.contains("Skipping Steam application directory heuristic (no application name given)"));

    // No Steam folder at all: the default folder is tried and found invalid.
    std::filesystem::remove_all(home / ".local");
    configure("Game");
    EXPECT_FALSE(locator.detect());
    EXPECT_TRUE(log.contains("Invalid Steam installation directory 'C:\\Program Files (x86)\\Steam'"));
}

TEST_F(ExternalAssetPathTest, SteamsOwnInstallFolderComesFirst)
{
    const std::string library = makeGame(home / ".local/share/Steam");
    TempDir installed;
    configure("Game");

    // Without Steam, and with the null layer, the library step finds the game.
    EXPECT_EQ(locator.getSteamInstallPath(), "");
    kvn::steam::NullSteamApps none;
    locator.setSteamAPI(&none);
    EXPECT_EQ(locator.getSteamInstallPath(), "");
    EXPECT_TRUE(locator.detect());
    EXPECT_EQ(locator.getPath(), library);

    FakeSteam steam;
    steam.folder = installed.path() + std::string(3, '\0');
    steam.answer = static_cast<std::uint32_t>(steam.folder.size());
    locator.setSteamAPI(&steam);
    EXPECT_EQ(locator.getSteamInstallPath(), installed.path()); // trailing NULs dropped
    EXPECT_EQ(steam.askedID, 480u);
    EXPECT_EQ(steam.askedSize, 32768u);
    EXPECT_TRUE(locator.detect());
    EXPECT_EQ(locator.getPath(), installed.path());

    steam.answer = 32769; // not a length
    EXPECT_EQ(locator.getSteamInstallPath(), "");
    locator.setSteamAPI(nullptr);
}

TEST_F(ExternalAssetPathTest, TheDialogIsShownAgainUntilAValidFolderIsPicked)
{
    FakeZenity zenity;
    TempDir picked;
    treetest::makeDirs(picked / "bad");
    treetest::makeDirs(picked / "good");
    treetest::writeFile(picked / "good/assets.check", "");
    configure("", "assets.check", "Where is the game?");

    zenity.answerRun(1, picked / "bad");
    zenity.answerRun(2, picked / "good");
    EXPECT_TRUE(locator.detect());
    EXPECT_EQ(locator.getPath(), picked / "good");
    ASSERT_EQ(zenity.count(), 2);
    const std::string current = std::filesystem::current_path().string();
    EXPECT_EQ(zenity.arguments(1), (std::vector<std::string>{"--file-selection", "--directory",
                                                             "--title=Where is the game?", "--filename=" + current}));
    // The second dialog starts at the folder that was refused.
    EXPECT_EQ(zenity.arguments(2).back(), "--filename=" + (picked / "bad"));

    // Cancelling ends the search empty.
    zenity.cancel();
    EXPECT_FALSE(locator.detect());
    EXPECT_EQ(locator.getPath(), "");
    EXPECT_EQ(zenity.count(), 3);
}
