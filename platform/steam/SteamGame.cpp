/*
 * Connects the Steam platform object to the game loop and the scripts. SteamHolder owns that
 * object, subscribes its tick to the game's update channel, and keeps the call handles and
 * lobby-search slots the scripts start. Each tick pumps the platform, discards expired searches
 * and prunes finished handles. SteamGame builds the holder and adds the Steam script bridges. It
 * can also take a GOG object with its own bridges and per-tick pump. It routes leaderboard and
 * statistics lookups to Steam while the platform object exists.
 */
#include "platform/steam/SteamGame.hpp"

#include <algorithm>
#include <utility>

#include "core/AbstractGame.hpp"
#include "core/Clock.hpp"
#include "core/Error.hpp"
#include "platform/gog/GogAPI.hpp"
#include "platform/gog/bridge/GogBridge.hpp"
#include "platform/gog/bridge/GogNetworkBridge.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamLeaderboardProvider.hpp"
#include "platform/steam/SteamUserStatistics.hpp"
#include "platform/steam/bridge/SteamBridge.hpp"
#include "platform/steam/bridge/SteamInputBridge.hpp"
#include "platform/steam/bridge/SteamNetworkBridge.hpp"
#include "platform/steam/bridge/SteamWorkshopBridge.hpp"

namespace kvn::steam
{
    namespace
    {
        // Used for the asynchronous write's call result; its handler ignores the answer and only
        // keeps the buffer alive.
        constexpr std::int32_t RemoteStorageFileWriteAsyncComplete = 1331;
        constexpr std::int32_t FileWriteAsyncCompleteSize = 4;
    }

    SteamHolder::SteamHolder(AbstractGame* game, std::unique_ptr<SteamAPI> steam)
        : game(game), steam(std::move(steam)), clock(&getProcessTime)
    {
        // The subscription is kept so the destructor can unsubscribe it.
        tickSubscription = game->addUpdateCallback([this] { tick(); }, 0);
    }

    SteamHolder::~SteamHolder()
    {
        // Searches and call results unregister from the platform while it is still there.
        lobbyQuerySlots.clear();
        // Handles are cleared before the platform object is reset, and the tick subscription goes
        // last.
        handles.clear();
        steam.reset();
        tickSubscription.unsubscribe();
    }

    SteamAPI& SteamHolder::getSteamAPI() const
    {
        if (!steam)
            throw Error("The Steam API is not available");
        return *steam;
    }

    bool SteamHolder::writeCloudFile(const std::string& name, std::string data, bool asynchronous)
    {
        if (!steam)
            return false;
        ISteamRemoteStorage* storage = SteamAPI_SteamRemoteStorage();
        // A synchronous write returns the platform's result directly and only borrows data for the
        // call.
        if (!asynchronous)
            return SteamAPI_ISteamRemoteStorage_FileWrite(storage, name.c_str(), data.data(),
                                                          static_cast<std::int32_t>(data.size()));

        // The platform reads the bytes until it reports the write finished: the handler owns
        // them until then.
        auto buffer = std::make_shared<std::string>(std::move(data));
        const SteamCallHandle call = SteamAPI_ISteamRemoteStorage_FileWriteAsync(
            storage, name.c_str(), buffer->data(), static_cast<std::uint32_t>(buffer->size()));
        // A zero call handle means the write was not queued; the buffer is then freed on return.
        if (call == 0)
            return false;
        priv::CallbackHandlePtr handle = priv::makeCallResultHandle([buffer](void*, bool) {},
                                                                    RemoteStorageFileWriteAsyncComplete,
                                                                    FileWriteAsyncCompleteSize, call);
        // Registered twice: weakly with the platform object, which releases it once done, and
        // owned in handles until pruning drops it.
        steam->addPendingHandle(handle);
        priv::addCallbackHandle(handles, std::move(handle));
        return true;
    }

    void SteamHolder::tick()
    {
        if (steam)
            steam->runFrame();

        // Finished searches whose results were never taken also expire. Example: a search started
        // at 12 s is discarded on the first tick at 42 s or later.
        const sf::Time time = clock();
        for (std::unique_ptr<LobbyQuerySlot>& slot : lobbyQuerySlots)
        {
            if (slot && slot->expiry <= time)
                slot.reset();
        }
        trimLobbyQuerySlots();

        priv::pruneCallbackHandles(handles);
    }

    int SteamHolder::startLobbyQuery(const LobbyQueryFilters& filters)
    {
        if (!steam)
            return -1;
        auto slot = std::make_unique<LobbyQuerySlot>();
        slot->query = std::make_unique<LobbyQuery>(*steam);
        slot->expiry = clock() + sf::seconds(LobbyQueryLifetime);
        // The first empty slot is reused. Example: slots [A, empty, C] place the new search at
        // number 1; with no empty slot it is appended.
        auto free = std::find(lobbyQuerySlots.begin(), lobbyQuerySlots.end(), nullptr);
        if (free == lobbyQuerySlots.end())
            free = lobbyQuerySlots.insert(lobbyQuerySlots.end(), nullptr);
        // The index is taken before the slot is filled; the number stays valid while the slot is
        // occupied.
        const int number = static_cast<int>(free - lobbyQuerySlots.begin());
        *free = std::move(slot);
        LobbyQuerySlot& kept = **free;
        kept.query->setFilters(filters);
        // The query lives in the slot, so the answer never outlives it.
        kept.query->start([&kept](std::vector<LobbyQuery::Result> results) {
            kept.done = true;
            kept.results = std::move(results);
        });
        return number;
    }

    bool SteamHolder::takeLobbyQueryResults(int number, std::vector<LobbyQuery::Result>& out)
    {
        if (number < 0 || static_cast<std::size_t>(number) >= lobbyQuerySlots.size())
            return false;
        std::unique_ptr<LobbyQuerySlot>& slot = lobbyQuerySlots[static_cast<std::size_t>(number)];
        if (!slot || !slot->done)
            return false;
        // Results can be taken only once; the freed number may then go to the next search.
        out = std::move(slot->results);
        slot.reset();
        trimLobbyQuerySlots();
        return true;
    }

    void SteamHolder::trimLobbyQuerySlots()
    {
        // Example: [A, empty, empty] shrinks to [A], while [empty, B] stays unchanged because B's
        // number must not change.
        while (!lobbyQuerySlots.empty() && !lobbyQuerySlots.back())
            lobbyQuerySlots.pop_back();
    }
}

namespace kvn
{
    SteamGame::SteamGame(res::SourceAggregator* rootSource, std::unique_ptr<steam::SteamAPI> steam,
                         net::http::AbstractHTTPClient* httpClient)
        : NetworkGame(rootSource, true, httpClient), holder(this, std::move(steam))
    {
        // The bridge list is copied, extended and set back as a whole.
        ScriptManager::BridgeList bridges = getScriptManager().getBridges();
        bridges.push_back(std::make_shared<lua::SteamBridge>(&holder));
        bridges.push_back(std::make_shared<lua::SteamInputBridge>(&holder));
        bridges.push_back(std::make_shared<lua::SteamWorkshopBridge>(&holder));
        bridges.push_back(
            std::make_shared<lua::SteamNetworkBridge>(&holder, &getNetworkClientManager(), &getNetworkServerManager()));
        getScriptManager().setBridges(std::move(bridges));
    }

    void SteamGame::setGogAPI(std::unique_ptr<gog::GogAPI> api)
    {
        gogAPI = std::move(api);
        auto bridges = getScriptManager().getBridges();
        bridges.push_back(std::make_shared<lua::GogBridge>(gogAPI.get()));
        bridges.push_back(std::make_shared<lua::GogNetworkBridge>(gogAPI.get(), &getNetworkClientManager(),
                                                                  &getNetworkServerManager()));
        getScriptManager().setBridges(std::move(bridges));
        // The subscription is not kept: the pump lasts as long as the game's update channel.
        gog::GogAPI* pumped = gogAPI.get();
        // The lambda holds a raw pointer; gogAPI is declared after the holder and is destroyed
        // before it.
        addUpdateCallback([pumped] { pumped->processData(); }, 0);
    }

    SteamGame::~SteamGame()
    {
        // The scripts' shutdown event may still reach the Steam tables, so the clean-up runs
        // while the holder is there. Lobby connections in the handle tables refer to the platform
        // objects: the tables are emptied before those go, whether the clean-up ran or not.
        finishBeforeServicesGo([this] { NetworkGame::cleanUp(); });
        getNetworkProxyManager().clear();
        getNetworkClientManager().clear();
        getNetworkServerManager().clear();
    }

    leaderboards::AbstractLeaderboardProvider* SteamGame::getLeaderboardProvider()
    {
        // Falls back to the base game's providers when there is no platform object.
        if (holder.hasSteamAPI())
            return &holder.getSteamAPI().getLeaderboardProvider();
        return NetworkGame::getLeaderboardProvider();
    }

    AbstractUserStatistics* SteamGame::getUserStatistics()
    {
        if (holder.hasSteamAPI())
            return &holder.getSteamAPI().getUserStatistics();
        return NetworkGame::getUserStatistics();
    }
}
