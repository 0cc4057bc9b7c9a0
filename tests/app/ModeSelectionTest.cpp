/*
 * Checks that selectServerMode reports the server switch and strips it from the arguments only
 * when the second argument is exactly "-s" or "--server". Any other spelling or position, a
 * trailing space, an empty argument or an empty list returns false and leaves the arguments as
 * they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ModeSelection.hpp"

namespace
{

using Arguments = std::vector<std::string>;

TEST(ModeSelectionTest, OnlyAnExactSwitchRightAfterTheProgramPathSelectsTheServer)
{
    struct Case
    {
        Arguments given;
        bool server;
        Arguments passedOn;
    };
    const std::vector<Case> cases = {
        {{"kvn", "-s"}, true, {"kvn"}},
        {{"kvn", "--server", "-cx=1", "-s"}, true, {"kvn", "-cx=1", "-s"}},
        {{"kvn"}, false, {"kvn"}},
        {{}, false, {}},
        {{"kvn", "-cx=1", "-s"}, false, {"kvn", "-cx=1", "-s"}},
        {{"kvn", "-S"}, false, {"kvn", "-S"}},
        {{"kvn", "--Server"}, false, {"kvn", "--Server"}},
        {{"kvn", "--s"}, false, {"kvn", "--s"}},
        {{"kvn", "-server"}, false, {"kvn", "-server"}},
        {{"kvn", "-s "}, false, {"kvn", "-s "}},
        {{"kvn", ""}, false, {"kvn", ""}},
    };
    for (const Case& c : cases)
    {
        // A copy, because the call edits the list it is given.
        Arguments arguments = c.given;
        EXPECT_EQ(selectServerMode(arguments), c.server) << ::testing::PrintToString(c.given);
        EXPECT_EQ(arguments, c.passedOn) << ::testing::PrintToString(c.given);
    }
}

} // namespace
