#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/steam/sdk/IpFrames.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/support/SteamTestSupport.hpp"

using namespace kvn::steam::sdk;

namespace
{

// A caller's own buffer on a message: counts its frees in the counter `userData` points to.
struct CallerBuffer
{
    std::string text;
    int frees = 0;
};

SteamNetworkingMessage_t* messageOn(HSteamNetConnection connection, CallerBuffer& buffer, int flags = SendFlagReliable)
{
    SteamNetworkingMessage_t* message = SteamAPI_ISteamNetworkingUtils_AllocateMessage(SteamAPI_SteamNetworkingUtils(), 0);
    if (!message)
        return nullptr;
    EXPECT_EQ(message->data, nullptr);
    message->data = buffer.text.data();
    message->size = static_cast<int>(buffer.text.size());
    message->connection = connection;
    message->flags = flags;
    message->userData = reinterpret_cast<std::intptr_t>(&buffer);
    message->freeData = [](SteamNetworkingMessage_t* self) { ++reinterpret_cast<CallerBuffer*>(self->userData)->frees; };
    return message;
}

// This process connects to its own listen socket on virtual port 5: both ends here.
struct LocalPair
{
    explicit LocalPair(Context& context)
    {
        sockets = SteamAPI_SteamNetworkingSockets();
        SteamAPI_ISteamNetworkingSockets_CreateListenSocketP2P(sockets, 5, 0, nullptr);
        SteamNetworkingIdentity identity;
        identity.type = IdentityTypeSteamID;
        identity.size = sizeof(identity.steamID);
        identity.steamID = kvntest::Alice;
        near = SteamAPI_ISteamNetworkingSockets_ConnectP2P(sockets, &identity, 5, 0, nullptr);
        for (HSteamNetConnection handle : getConnections(context))
            far = handle != near ? handle : far;
        EXPECT_EQ(SteamAPI_ISteamNetworkingSockets_AcceptConnection(sockets, far), 1);
    }
    int state(HSteamNetConnection connection) const
    {
        SteamNetConnectionInfo_t info{};
        SteamAPI_ISteamNetworkingSockets_GetConnectionInfo(sockets, connection, &info);
        return info.state;
    }

    ISteamNetworkingSockets* sockets = nullptr;
    HSteamNetConnection near = 0;
    HSteamNetConnection far = 0;
};

TEST(SdkNetworkingTest, SentMessagesTravelUncopiedAndEveryOneIsTakenWhateverItsResult)
{
    kvntest::SteamEnvironment steam;
    steam.sdk().setUser(kvntest::Alice);
    ASSERT_TRUE(SteamAPI_Init());
    LocalPair pair(steam.sdk());
    ASSERT_EQ(pair.state(pair.near), SteamConnectionConnected);
    ASSERT_EQ(pair.state(pair.far), SteamConnectionConnected);
    const HSteamNetConnection closed = pair.near + 1000;

    CallerBuffer hello{"hello"};
    CallerBuffer lost{"lost"};
    CallerBuffer negative{"negative"};
    SteamNetworkingMessage_t* withBuffer = SteamAPI_ISteamNetworkingUtils_AllocateMessage(SteamAPI_SteamNetworkingUtils(), 3);
    ASSERT_NE(withBuffer, nullptr);
    ASSERT_EQ(withBuffer->size, 3);
    EXPECT_EQ(std::string(static_cast<const char*>(withBuffer->data), 3), std::string(3, '\0'));
    std::memcpy(withBuffer->data, "abc", 3);
    withBuffer->connection = pair.near;
    withBuffer->flags = SendFlagUnreliable;
    SteamNetworkingMessage_t* tooLong = messageOn(pair.near, negative);
    tooLong->size = -1;

    SteamNetworkingMessage_t* const batch[] = {messageOn(pair.near, hello), withBuffer, messageOn(closed, lost), nullptr, tooLong};
    std::int64_t results[5] = {};
    SteamAPI_ISteamNetworkingSockets_SendMessages(pair.sockets, 5, batch, results);
    ASSERT_EQ(SteamAPI_ISteamNetworkingSockets_SendMessageToConnection(pair.sockets, pair.near, "copied", 6, SendFlagReliable, nullptr), 1);
    EXPECT_GT(results[0], 0);
    EXPECT_EQ(results[1], results[0] + 1);
    EXPECT_EQ(results[2], -8);
    EXPECT_EQ(results[3], -8);
    EXPECT_EQ(results[4], -8);
    // The refused ones are released at once, the sent one only by its receiver.
    EXPECT_EQ(lost.frees, 1);
    EXPECT_EQ(negative.frees, 1);
    EXPECT_EQ(hello.frees, 0);
    const auto& journal = steam.sdk().getJournal();
    const std::string entry = "SteamAPI_ISteamNetworkingSockets_SendMessages(" + std::to_string(pair.near) + ", 3 bytes, 0)";
    EXPECT_NE(std::find(journal.begin(), journal.end(), entry), journal.end());

    SteamNetworkingMessage_t* received[8];
    ASSERT_EQ(SteamAPI_ISteamNetworkingSockets_ReceiveMessagesOnConnection(pair.sockets, pair.far, received, 8), 3);
    // The receiver gets the sender's bytes where they are, stamped as its own.
    EXPECT_EQ(received[0]->data, hello.text.data());
    const char* const texts[] = {"hello", "abc", "copied"};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::string(static_cast<const char*>(received[i]->data), static_cast<std::size_t>(received[i]->size)), texts[i]);
        EXPECT_EQ(received[i]->connection, pair.far);
        EXPECT_EQ(received[i]->messageNumber, results[0] + i);
        EXPECT_EQ(received[i]->flags, 0);
        EXPECT_GT(received[i]->timeReceived, 0);
    }
    for (int i = 0; i < 3; ++i)
        SteamAPI_SteamNetworkingMessage_t_Release(received[i]);
    EXPECT_EQ(hello.frees, 1);

    // Not connected: refused with -3; messages still queued when the receiving end goes are
    // released with it.
    CallerBuffer queued{"queued"};
    CallerBuffer late{"late"};
    SteamNetworkingMessage_t* first = messageOn(pair.near, queued);
    SteamAPI_ISteamNetworkingSockets_SendMessages(pair.sockets, 1, &first, nullptr);
    EXPECT_TRUE(SteamAPI_ISteamNetworkingSockets_CloseConnection(pair.sockets, pair.far, 0, nullptr, false));
    EXPECT_EQ(queued.frees, 1);
    SteamNetworkingMessage_t* second = messageOn(pair.near, late);
    SteamAPI_ISteamNetworkingSockets_SendMessages(pair.sockets, 1, &second, results);
    EXPECT_EQ(results[0], -3);
    EXPECT_EQ(late.frees, 1);
    SteamAPI_Shutdown();
}

TEST(SdkNetworkingTest, AllocateAndSendOnlyWhileSteamRuns)
{
    kvntest::SteamEnvironment steam;
    EXPECT_EQ(SteamAPI_ISteamNetworkingUtils_AllocateMessage(SteamAPI_SteamNetworkingUtils(), 0), nullptr);
    ASSERT_TRUE(SteamAPI_Init());
    ISteamNetworkingUtils* utils = SteamAPI_SteamNetworkingUtils();
    for (int size : {-1, static_cast<int>(frames::MaxMessageSize) + 1})
        EXPECT_EQ(SteamAPI_ISteamNetworkingUtils_AllocateMessage(utils, size), nullptr) << size;
    SteamNetworkingMessage_t* largest = SteamAPI_ISteamNetworkingUtils_AllocateMessage(utils, static_cast<int>(frames::MaxMessageSize));
    ASSERT_NE(largest, nullptr);
    SteamAPI_SteamNetworkingMessage_t_Release(largest);

    CallerBuffer after{"after"};
    SteamNetworkingMessage_t* message = messageOn(1, after);
    ASSERT_NE(message, nullptr);
    ISteamNetworkingSockets* sockets = SteamAPI_SteamNetworkingSockets();
    SteamAPI_Shutdown();
    std::int64_t result = 0;
    SteamAPI_ISteamNetworkingSockets_SendMessages(sockets, 1, &message, &result);
    EXPECT_EQ(result, -8);
    EXPECT_EQ(after.frees, 1);
}

} // namespace
