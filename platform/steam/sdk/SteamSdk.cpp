#include "platform/steam/sdk/SteamSdk.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <string.h>
#include <string>

#include <fmt/format.h>

#include "core/Logger.hpp"
#include "platform/steam/sdk/BotsState.hpp"
#include "platform/steam/sdk/ContextState.hpp"
#include "platform/steam/sdk/MatchmakingState.hpp"

using kvn::steam::sdk::Context;
using kvn::steam::sdk::ContextState;
using kvn::steam::sdk::Outcome;
using kvn::steam::sdk::PendingEvent;
using kvn::steam::sdk::Registration;

namespace
{

// A function-local static, so the logger is built on first use rather than at static
// initialisation.
Logger& logger()
{
    static Logger instance("SteamStandIn");
    return instance;
}

ContextState& current()
{
    return Context::current().getState();
}

// The state behind an interface pointer, when the library answers; null otherwise.
template <typename Interface> ContextState* active(Interface* self)
{
    return self && self->state->isActive() ? self->state : nullptr;
}

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// The app id of "steam_appid.txt" in the working directory: none when the file is missing,
// 0 when it holds no app id.
std::optional<std::uint32_t> readAppIdFile()
{
    // Binary mode, so line endings reach the trimming below untranslated; at most 63 bytes are
    // read. Examples: "  480\r\n" gives 480, "480x" gives 0, an empty file gives 0.
    std::ifstream in("steam_appid.txt", std::ios::binary);
    if (!in)
        return std::nullopt;
    char buffer[64] = {};
    in.read(buffer, sizeof(buffer) - 1);
    std::string text(buffer, static_cast<std::size_t>(in.gcount()));
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    // An all-whitespace text makes both ends npos, so returning here keeps substr away from npos
    // arithmetic.
    if (first == std::string::npos)
        return 0u;
    text = text.substr(first, last - first + 1);
    std::uint32_t appID = 0;
    const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), appID);
    // The whole trimmed text must be digits; a value past 32 bits sets result_out_of_range and
    // also gives 0.
    if (ec != std::errc() || at != text.data() + text.size())
        return 0u;
    return appID;
}

// Bytes wiped when dropped: tickets waiting for their answer.
struct SecretBytes
{
    explicit SecretBytes(std::vector<unsigned char> bytes) : bytes(std::move(bytes)) {}
    // explicit_bzero is used because it cannot be removed as a dead store before the memory is
    // freed.
    ~SecretBytes()
    {
        if (!bytes.empty())
            ::explicit_bzero(bytes.data(), bytes.size());
    }
    std::vector<unsigned char> bytes;
};

// An answer structure that holds only the result code.
std::vector<unsigned char> resultCode(int result)
{
    // The bytes are the int's own representation, so the answer is sizeof(int) bytes long.
    std::vector<unsigned char> data(sizeof(result));
    std::memcpy(data.data(), &result, sizeof(result));
    return data;
}

bool isUserInterface(const std::string& version)
{
    // Interfaces that need the signed-in user's handle; the utilities versions are left out so
    // they can be asked for with user 0.
    return version == SteamUserVersion || version == SteamAppsVersion || version == SteamInputVersion ||
           version == SteamNetworkingVersion || version == SteamNetworkingSocketsVersion ||
           version == SteamRemoteStorageVersion ||
           kvn::steam::sdk::isMatchmakingInterface(version) || version == SteamUGCVersion;
}

} // namespace

bool SteamAPI_Init()
{
    ContextState& state = current();
    state.record("SteamAPI_Init()");
    // After a shutdown this context can never be initialised again.
    if (state.shutDown)
        return false;
    // A repeated Init succeeds without changing the app or user chosen the first time.
    if (state.initialised)
        return true;
    state.world = kvn::steam::sdk::getWorld();
    if (!state.world)
        return false;
    const std::optional<std::uint32_t> fileApp = readAppIdFile();
    // A file that is present but unreadable gives app 0, which is looked up as such; only a
    // missing file falls back to the world's default app.
    const std::uint32_t appID = fileApp ? *fileApp : state.world->defaultApp;
    if (!state.world->findApp(appID))
    {
        logger().warn("App {} is not part of the Steam world", appID);
        return false;
    }
    // The user is chosen in order: the explicitly chosen user, then the world's signed-in user,
    // then the world's first user.
    std::uint64_t user = state.chosenUser ? state.chosenUser : state.world->signedInUser;
    if (user == 0 && !state.world->users.empty())
        user = state.world->users.front().steamID;
    if (!state.world->findUser(user))
    {
        logger().warn("No user of the Steam world can sign in");
        return false;
    }
    state.appID = appID;
    state.steamID = user;
    // The one signed-in user always gets handle 1; 0 stays the "none" value.
    state.userHandle = 1;
    state.initialised = true;
    return true;
}

void SteamAPI_Shutdown()
{
    ContextState& state = current();
    state.record("SteamAPI_Shutdown()");
    if (!state.isActive())
        return;
    state.shutDown = true;
    // Pending answers are dropped, but registrations stay, so objects destroyed later can still
    // unregister.
    state.queue.clear();
    state.net.reset();
    state.warningHook = nullptr;
    state.userHandle = 0;
    state.setTicket({});
}

void SteamAPI_RunCallbacks()
{
    ContextState& state = current();
    state.record("SteamAPI_RunCallbacks()");
    if (state.isActive())
    {
        kvn::steam::sdk::serveSockets(state);
        kvn::steam::sdk::runWorkshopFrame(state);
    }
    // Only what was raised before this call: answers raised by handlers wait for the next one.
    for (std::size_t count = state.queue.size(); count > 0 && state.isActive(); --count)
    {
        PendingEvent event = std::move(state.queue.front());
        state.queue.pop_front();
        // onDelivery runs before any target sees the event.
        if (event.onDelivery)
            event.onDelivery();
        // Targets are collected first because handlers may register or unregister while being
        // called, which would invalidate iteration over the registration list.
        std::vector<CCallbackBase*> targets;
        for (const Registration& r : state.registrations)
        {
            // Call results match on the call handle, plain callbacks on the callback id; the two
            // kinds never match each other.
            if (event.callResult ? (r.callResult && r.call == event.call) : (!r.callResult && r.callbackId == event.callbackId))
                targets.push_back(r.object);
        }
        for (CCallbackBase* object : targets)
        {
            // A handler may have unregistered (or destroyed) a later target.
            const bool stillRegistered = std::any_of(state.registrations.begin(), state.registrations.end(), [&](const Registration& r) {
                return r.object == object && r.callResult == event.callResult && (!event.callResult || r.call == event.call);
            });
            if (!stillRegistered)
                continue;
            // Each target gets its own copy, zero-padded to the size it expects: a 4-byte result
            // code becomes 280 bytes for a 280-byte structure.
            std::vector<unsigned char> data = event.data;
            if (data.size() < static_cast<std::size_t>(std::max(object->getCallbackSize(), 0)))
                data.resize(static_cast<std::size_t>(object->getCallbackSize()), 0);
            if (event.callResult)
                object->deliverResult(data.data(), event.ioFailure, event.call);
            else
                object->deliverCallback(data.data());
        }
    }
    if (state.isActive())
    {
        kvn::steam::sdk::runMatchmakingFrame(state);
        kvn::steam::sdk::runBotsFrame(state);
    }
}

void SteamAPI_RegisterCallback(CCallbackBase* object, int callbackId)
{
    ContextState& state = current();
    state.record(fmt::format("SteamAPI_RegisterCallback({})", callbackId));
    if (!object || !state.isActive())
        return;
    // No duplicate check: registering the same object twice delivers each callback to it twice.
    object->callbackId = callbackId;
    object->callbackFlags |= CCallbackBase::Registered;
    state.registrations.push_back({object, false, callbackId, 0});
}

void SteamAPI_RegisterCallResult(CCallbackBase* object, SteamCallHandle call)
{
    ContextState& state = current();
    state.record(fmt::format("SteamAPI_RegisterCallResult({})", call));
    if (!object || !state.isActive())
        return;
    object->callbackFlags |= CCallbackBase::Registered;
    // A call result keeps whatever callbackId the object already holds.
    state.registrations.push_back({object, true, object->callbackId, call});
}

namespace
{

// Removes the registrations that match from whichever context holds them.
void unregister(CCallbackBase* object, bool callResult, SteamCallHandle call)
{
    // Every context is searched and none needs to be active, so unregistering works after shutdown
    // and from another context.
    for (ContextState* state : kvn::steam::sdk::allContexts())
    {
        auto& list = state->registrations;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const Registration& r) {
                                      return r.object == object && r.callResult == callResult && (!callResult || r.call == call);
                                  }),
                   list.end());
    }
    if (object)
        object->callbackFlags &= static_cast<std::uint8_t>(~CCallbackBase::Registered);
}

} // namespace

void SteamAPI_UnregisterCallback(CCallbackBase* object)
{
    current().record(fmt::format("SteamAPI_UnregisterCallback({})", object ? object->callbackId : 0));
    unregister(object, false, 0);
}

void SteamAPI_UnregisterCallResult(CCallbackBase* object, SteamCallHandle call)
{
    current().record(fmt::format("SteamAPI_UnregisterCallResult({})", call));
    unregister(object, true, call);
}

SteamUserHandle SteamAPI_GetHSteamUser()
{
    ContextState& state = current();
    return state.isActive() ? state.userHandle : 0;
}

void* SteamInternal_FindOrCreateUserInterface(SteamUserHandle user, const char* version)
{
    ContextState& state = current();
    if (!state.isActive() || !version)
        return nullptr;
    const std::string name = version;
    // User-stats interfaces are answered only for exactly the signed-in handle, never for 0.
    if (void* found = kvn::steam::sdk::findUserStatsInterface(state, name))
        return user != 0 && user == state.userHandle ? found : nullptr;
    // Handle 0 or a foreign handle is refused for user interfaces; the utilities versions pass
    // with any handle.
    if (isUserInterface(name) && (user == 0 || user != state.userHandle))
        return nullptr;
    if (name == SteamUserVersion)
        return &state.user;
    if (name == SteamAppsVersion)
        return &state.apps;
    if (name == SteamInputVersion)
        return &state.input;
    if (name == SteamNetworkingVersion)
        return &state.networking;
    if (name == SteamNetworkingSocketsVersion)
        return &state.networkingSockets;
    if (name == SteamRemoteStorageVersion)
        return &state.remoteStorage;
    if (name == SteamUGCVersion)
        return &state.workshop.ugc;
    if (name == SteamUtilsVersion)
        return &state.utils;
    if (name == SteamNetworkingUtilsVersion)
        return &state.networkingUtils;
    // Versions matched above never reach here; anything else is left to the matchmaking lookup.
    return kvn::steam::sdk::findMatchmakingInterface(state, name);
}

void SteamAPI_ISteamUtils_SetWarningMessageHook(ISteamUtils* self, SteamWarningHook hook)
{
    if (ContextState* state = active(self))
    {
        state->record("SteamAPI_ISteamUtils_SetWarningMessageHook()");
        state->warningHook = hook;
    }
}

std::uint32_t SteamAPI_ISteamUtils_GetAppID(ISteamUtils* self)
{
    ContextState* state = active(self);
    return state ? state->appID : 0;
}

std::uint64_t SteamAPI_ISteamUser_GetSteamID(ISteamUser* self)
{
    ContextState* state = active(self);
    return state ? state->steamID : 0;
}

SteamCallHandle SteamAPI_ISteamUser_RequestEncryptedAppTicket(ISteamUser* self, const void* data, int size)
{
    ContextState* state = active(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUser_RequestEncryptedAppTicket({} bytes)", size));
    if (size < 0 || (size > 0 && !data))
        return 0;
    // The ticket seals the user, the app and the data sent with the request.
    std::vector<unsigned char> ticket;
    // Layout: this head, then the request data reversed. Example: user 7, app 480, data "ab" gives
    // "kvn-ticket:7:480:ba".
    const std::string head = fmt::format("kvn-ticket:{}:{}:", state->steamID, state->appID);
    ticket.insert(ticket.end(), head.begin(), head.end());
    const auto* bytes = static_cast<const unsigned char*>(data);
    ticket.insert(ticket.end(), bytes, bytes + size);
    std::reverse(ticket.begin() + static_cast<std::ptrdiff_t>(head.size()), ticket.end());
    // Shared so the copy captured by the answer lambda keeps the bytes alive until then; they are
    // wiped when the last owner drops them.
    auto held = std::make_shared<SecretBytes>(std::move(ticket));

    const SteamCallHandle call = state->startRequest(
        "RequestEncryptedAppTicket", 154, 4, resultCode, [state, held](int result) {
            // Only a result of 1 stores the ticket; any other result leaves the previous ticket in
            // place.
            if (result == 1)
                state->setTicket(held->bytes);
        });
    return call;
}

bool SteamAPI_ISteamUser_GetEncryptedAppTicket(ISteamUser* self, void* ticket, int maxSize, std::uint32_t* size)
{
    ContextState* state = active(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamUser_GetEncryptedAppTicket({})", maxSize));
    // A rule that does not say Answer makes the fetch fail even with a ticket held; `size` is
    // written only on success.
    if (state->ruleFor("GetEncryptedAppTicket").outcome != Outcome::Answer || state->ticket.empty() || !ticket || maxSize < 0 ||
        state->ticket.size() > static_cast<std::size_t>(maxSize))
        return false;
    std::memcpy(ticket, state->ticket.data(), state->ticket.size());
    if (size)
        *size = static_cast<std::uint32_t>(state->ticket.size());
    return true;
}

std::uint32_t SteamAPI_ISteamApps_GetAppInstallDir(ISteamApps* self, std::uint32_t appID, char* folder, std::uint32_t size)
{
    ContextState* state = active(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamApps_GetAppInstallDir({})", appID));
    const kvn::steam::sdk::AppInfo* app = state->world->findApp(appID);
    if (!app || app->installDir.empty() || !folder || size == 0)
        return 0;
    // Example: install dir "game" with size 10 writes 4 bytes plus NUL and answers 5; with size 4
    // it writes 4 bytes, no NUL, and answers 4.
    const std::size_t length = std::min<std::size_t>(app->installDir.size(), size);
    std::memcpy(folder, app->installDir.data(), length);
    if (length < size)
    {
        folder[length] = '\0';
        return static_cast<std::uint32_t>(length + 1);
    }
    return static_cast<std::uint32_t>(length);
}

bool SteamAPI_ISteamInput_Init(ISteamInput* self, bool explicitlyCallRunFrame)
{
    ContextState* state = active(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamInput_Init({})", boolText(explicitlyCallRunFrame)));
    // Always succeeds when active; the flag is only recorded.
    return true;
}

void SteamAPI_ISteamInput_RunFrame(ISteamInput* self, bool reservedValue)
{
    if (ContextState* state = active(self))
        state->record(fmt::format("SteamAPI_ISteamInput_RunFrame({})", boolText(reservedValue)));
}

void SteamAPI_ISteamNetworkingUtils_InitRelayNetworkAccess(ISteamNetworkingUtils* self)
{
    if (ContextState* state = active(self))
        state->record("SteamAPI_ISteamNetworkingUtils_InitRelayNetworkAccess()");
}
