#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Logger.hpp"
#include "platform/steam/CallbackHandle.hpp"

namespace kvn::steam
{

class SteamAPI;

// What a script asks of a lobby search.
struct LobbyQueryFilters
{
    std::int32_t resultLimit = 50;
    // The platform's lobby distance filter; 1 is its default distance.
    std::int32_t distanceFilter = 1;
};

// One lobby search: the platform's list of lobbies near the user and, at the same time, the
// lobbies that the user's friends in this game (and the user) are in, merged into one list in
// the order first found. Empty lobbies are dropped. The search finishes once the list has
// arrived and every friend lobby's data request was answered; it never restarts. Destroying the
// query unregisters both answers. Main thread only.
class LobbyQuery
{
public:
    struct Result
    {
        std::uint64_t lobby = 0;
        std::int32_t members = 0;
        std::int32_t limit = 0;
        std::map<std::string, std::string> data;
        // Found through a friend (or the user) being in it.
        bool isFriend = false;
    };
    using ResultCallback = std::function<void(std::vector<Result> results)>;

    explicit LobbyQuery(SteamAPI& steam);
    LobbyQuery(const LobbyQuery&) = delete;
    LobbyQuery& operator=(const LobbyQuery&) = delete;

    void setFilters(const LobbyQueryFilters& filters);
    // Sends the requests; `callback` gets the results once when the search finishes. A second
    // call does nothing.
    void start(ResultCallback callback);

    // All data pairs of a lobby the platform knows; a repeated key keeps its later value, and a
    // key or value too long for the read buffers is cut there.
    static std::map<std::string, std::string> readLobbyData(std::uint64_t lobby);

private:
    void addFriendLobby(std::uint64_t user);
    Result makeResult(std::uint64_t lobby);
    void addResult(Result result, bool override);
    void finishIfComplete();
    void onLobbyList(const void* data, bool ioFailure);
    void onLobbyData(const void* data);

    SteamAPI& steam;
    bool started = false;
    ResultCallback callback;
    std::int32_t resultLimit = 50;
    std::int32_t distanceFilter = 1;
    priv::CallbackHandlePtr listHandle;
    priv::CallbackHandlePtr dataHandle;
    std::vector<Result> results;
    bool listReceived = false;
    std::set<std::uint64_t> pendingLobbies;
    std::set<std::uint64_t> knownLobbies;
    Logger logger{"LobbyQuery"};
};

} // namespace kvn::steam
