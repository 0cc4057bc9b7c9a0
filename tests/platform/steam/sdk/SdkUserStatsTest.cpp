/*
 * Checks that parseWorld refuses malformed "userStats" sections and that its error text names the
 * reason. Each case is spliced into {"userStats": ...}, and only a substring of the message is
 * matched, so each reason here is a fragment of the full text.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/steam/sdk/World.hpp"

namespace
{

TEST(SdkUserStatsTest, MalformedStatisticsSectionsAreRefusedWithAReason)
{
    struct Case
    {
        const char* section;
        const char* reason;
    };
    // 2147483648 is one past the largest signed 32-bit value; 1.5 and 1e40 are likewise not 32-bit
    // integers.
    const Case cases[] = {
        {R"("none")", "\"userStats\" is not an object"},
        {R"({"stats": [{"max": 5}]})", "a statistic has no name"},
        {R"({"stats": [{"name": "kills", "max": 2147483648}]})", "\"max\" is not a 32-bit integer"},
        {R"({"stats": [{"name": "kills", "app": 0}]})", "not an app id"},
        {R"({"achievements": [""]})", "an achievement is neither"},
        {R"({"values": [{"stats": {"kills": 1}}]})", "is not a Steam id"},
        {R"({"values": [{"user": 7, "stats": {"kills": 1.5}}]})", "value is not a 32-bit integer"},
        {R"({"answers": [{"result": "ok"}]})", "\"result\" is not a 32-bit integer"},
        {R"({"leaderboards": [{"name": "daily", "sort": 3}]})", "\"sort\" is not 0, 1 or 2"},
        {R"({"leaderboards": [{"name": "daily", "display": -1}]})", "\"display\" is not 0 to 3"},
        {R"({"leaderboards": [{"name": "daily", "entries": [{"user": 7, "score": 1e40}]}]})", "\"score\" is not a 32-bit integer"},
        {R"({"leaderboards": [{"name": "daily", "entries": [{"user": 7, "file": 5}]}]})", "\"file\" is not text"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.section);
        std::string error;
        EXPECT_FALSE(kvn::steam::sdk::parseWorld(std::string(R"({"userStats": )") + c.section + "}", &error));
        // Matching a fragment ties each case to its reason without fixing the whole message.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace
