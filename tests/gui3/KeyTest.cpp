/*
 * Checks Key: the mapping between codes and case-insensitive names, and the lookup index, which is
 * the code plus two so that the no-key code -2 maps to 0. It also covers native keys, stored at
 * 0x10000 plus their native code, the modifier groups, and ordering. The last test starts a
 * private Xvfb server so it can check getNativeKeyName against a live X display, and it skips when
 * Xvfb is not installed.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gui3/Key.hpp"

extern char** environ;

using gui3::Key;

TEST(KeyTest, NamesAreCaseInsensitiveAndUnknownNamesGiveNoKey)
{
    // -2 is what fromName gives for spellings it does not know, such as "esc" or the empty string,
    // while -1 is a real key named "unknown".
    const struct
    {
        const char* name;
        std::int32_t code;
    } cases[] = {
        {"Escape", 36}, {"ESCAPE", 36}, {"escape", 36}, {"esc", -2},   {"unknown", -1}, {"", -2},
        {"a", 0},       {"Z", 25},      {"0", 26},      {"9", 35},     {"F12", 96},     {"f15", 99},
        {"pause", 100}, {"dash", 56},   {"Space", 57},  {"numpad0", 75}, {"down", 74},  {"menu", 45},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Key::fromName(c.name).getCode(), c.code) << c.name;
}

TEST(KeyTest, EveryTableCodeRoundTripsThroughItsName)
{
    // Every code from -1 to 100 has a non-empty name that maps back to the same code.
    for (std::int32_t code = -1; code <= 100; ++code)
    {
        const std::string& name = Key(code).getName();
        ASSERT_FALSE(name.empty()) << code;
        EXPECT_EQ(Key::fromName(name).getCode(), code) << name;
    }
    EXPECT_EQ(Key(-1).getName(), "unknown");
    EXPECT_EQ(Key(0).getName(), "a");
    EXPECT_EQ(Key(26).getName(), "0");
    EXPECT_EQ(Key(36).getName(), "escape");
    EXPECT_EQ(Key(85).getName(), "f1");
    EXPECT_EQ(Key(100).getName(), "pause");
    // Codes outside -1..100, native ones included, have an empty name.
    for (std::int32_t code : {101, -2, -3, 0x100BA, 0xFFFF})
        EXPECT_EQ(Key(code).getName(), "") << code;
    // One shared empty name for every code outside the table.
    EXPECT_EQ(&Key(101).getName(), &Key::none().getName());
}

TEST(KeyTest, ScriptIndexIsCodePlusTwo)
{
    EXPECT_EQ(Key::none().toLookupIndex(), 0);
    EXPECT_EQ(Key::fromLookupIndex(0), Key::none());
    EXPECT_EQ(Key::fromLookupIndex(1).getCode(), -1);
    EXPECT_EQ(Key::fromLookupIndex(102).getName(), "pause");
    EXPECT_EQ(Key(36).toLookupIndex(), 38);

    const Key native = Key::fromNative(0xBA);
    EXPECT_EQ(native.getCode(), 0x100BA);
    EXPECT_TRUE(native.isNative());
    EXPECT_FALSE(native.isUndefined());
    EXPECT_EQ(native.getNativeCode(), 0xBA);
    // 0x100BA + 2 = 0x100BC: native codes follow the same plus-two rule, and fromLookupIndex
    // inverts it.
    EXPECT_EQ(native.toLookupIndex(), 0x100BC);
    EXPECT_EQ(Key::fromLookupIndex(native.toLookupIndex()), native);

    EXPECT_TRUE(Key(-1).isUndefined());
    EXPECT_TRUE(Key::none().isUndefined());
    // 0xFFFF is outside the name table and yet not native, unlike 0x100BA.
    EXPECT_FALSE(Key(0xFFFF).isNative());
    EXPECT_TRUE(Key(0).isUndefined() == false);
}

TEST(KeyTest, ModifierGroupsAndOrdering)
{
    EXPECT_TRUE(Key::fromName("lalt").isAlt() && Key::fromName("ralt").isAlt());
    EXPECT_TRUE(Key::fromName("lcontrol").isControl() && Key::fromName("rcontrol").isControl());
    EXPECT_TRUE(Key::fromName("lshift").isShift() && Key::fromName("rshift").isShift());
    EXPECT_TRUE(Key::fromName("lsystem").isSystem() && Key::fromName("rsystem").isSystem());
    EXPECT_FALSE(Key::fromName("menu").isAlt() || Key::fromName("menu").isControl() ||
                 Key::fromName("menu").isShift() || Key::fromName("menu").isSystem());
    EXPECT_TRUE(Key(3) < Key(4));
    // none(), whose code is -2, sorts before -1, so keys order by code.
    EXPECT_TRUE(Key::none() < Key(-1));
    EXPECT_NE(Key(3), Key(4));
}

namespace
{

// An X server of the test's own, on a display number it picks itself.
class OwnXServer
{
public:
    OwnXServer()
    {
        // Without an executable Xvfb, pid stays -1 and display stays empty, and the test then
        // skips.
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        // -displayfd makes Xvfb choose a free display number and write it, followed by a newline,
        // to the given descriptor; -nolisten tcp keeps it off the network.
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "64x64x24", nullptr};
        // posix_spawn leaves pid unspecified when it fails, so pid is reset here to keep the
        // destructor from signalling some other process.
        if (posix_spawn(&pid, "/usr/bin/Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid = -1;
        // The parent closes its copy of the write end so that read returns end-of-file if Xvfb
        // exits without writing, instead of blocking.
        close(fds[1]);
        std::string number;
        char c;
        while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display = ":" + number;
    }
    ~OwnXServer()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            // waitpid reaps the child so that it does not linger as a zombie after the test.
            waitpid(pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    std::string display;
};

} // namespace

TEST(KeyTest, NativeNamesComeFromTheDisplayOrAreEmpty)
{
    // With DISPLAY unset, no display can be opened and the name comes back empty.
    unsetenv("DISPLAY");
    EXPECT_EQ(gui3::getNativeKeyName(9), "");

    OwnXServer server;
    if (server.display.empty())
        GTEST_SKIP() << "no Xvfb to name keys with";
    setenv("DISPLAY", server.display.c_str(), 1);
    // Under the usual X keymap, keycode 9 is Escape and keycode 38 is the letter a.
    EXPECT_EQ(gui3::getNativeKeyName(9), "Escape");
    EXPECT_EQ(gui3::getNativeKeyName(38), "a");
    // Codes outside the X11 range have no key.
    EXPECT_EQ(gui3::getNativeKeyName(7), "");
    EXPECT_EQ(gui3::getNativeKeyName(256), "");
    EXPECT_EQ(gui3::getNativeKeyName(-1), "");
}
