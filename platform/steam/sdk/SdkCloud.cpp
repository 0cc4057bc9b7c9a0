// The stand-in's cloud files: one store per world, one set of names per user. A name is only ever
// a key of that store, so no name can reach a file outside it.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "platform/steam/sdk/ContextState.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

using kvn::steam::sdk::CloudFile;
using kvn::steam::sdk::ContextState;
using kvn::steam::sdk::Outcome;

namespace
{

// The longest file name the platform takes.
constexpr std::size_t MaxNameLength = 259;

// Null when self is null or its context is not active. Every function below then answers its
// neutral value.
ContextState* cloudActive(ISteamRemoteStorage* self)
{
    return self && self->state->isActive() ? self->state : nullptr;
}

bool validName(const char* name)
{
    // Rejects null, empty and names over 259 characters before they reach the store.
    return name && *name && std::strlen(name) <= MaxNameLength;
}

std::optional<CloudFile> readFile(ContextState& state, const char* name)
{
    if (!validName(name))
        return std::nullopt;
    // Each user has their own set of names in the world's store, keyed by the caller's SteamID.
    return state.world->social.cloud->read(state.steamID, name);
}

std::vector<unsigned char> cloudResultCode(int result)
{
    // The answer is the 4-byte result code copied in native byte order.
    std::vector<unsigned char> data(sizeof(result));
    std::memcpy(data.data(), &result, sizeof(result));
    return data;
}

} // namespace

bool SteamAPI_ISteamRemoteStorage_IsCloudEnabledForAccount(ISteamRemoteStorage* self)
{
    ContextState* state = cloudActive(self);
    return state && state->world->social.cloudForAccount;
}

bool SteamAPI_ISteamRemoteStorage_IsCloudEnabledForApp(ISteamRemoteStorage* self)
{
    ContextState* state = cloudActive(self);
    return state && state->world->social.cloudForApp;
}

bool SteamAPI_ISteamRemoteStorage_FileExists(ISteamRemoteStorage* self, const char* name)
{
    ContextState* state = cloudActive(self);
    return state && readFile(*state, name).has_value();
}

std::int64_t SteamAPI_ISteamRemoteStorage_GetFileTimestamp(ISteamRemoteStorage* self, const char* name)
{
    ContextState* state = cloudActive(self);
    const std::optional<CloudFile> file = state ? readFile(*state, name) : std::nullopt;
    return file ? file->timestamp : 0;
}

std::int32_t SteamAPI_ISteamRemoteStorage_GetFileSize(ISteamRemoteStorage* self, const char* name)
{
    ContextState* state = cloudActive(self);
    const std::optional<CloudFile> file = state ? readFile(*state, name) : std::nullopt;
    // A missing file, an invalid name or an inactive context all read as size 0.
    return file ? static_cast<std::int32_t>(file->data.size()) : 0;
}

std::int32_t SteamAPI_ISteamRemoteStorage_FileRead(ISteamRemoteStorage* self, const char* name, void* data, std::int32_t size)
{
    ContextState* state = cloudActive(self);
    if (!state)
        return 0;
    // The call is journaled before its arguments are checked, so invalid reads are recorded too; a
    // null name is shown as empty text.
    state->record(fmt::format("SteamAPI_ISteamRemoteStorage_FileRead({}, {})", name ? name : "", size));
    const std::optional<CloudFile> file = readFile(*state, name);
    if (!file || !data || size <= 0)
        return 0;
    // A refused read reads nothing; an I/O failure stops half-way.
    const Outcome outcome = state->ruleFor("FileRead").outcome;
    if (outcome == Outcome::Refuse)
        return 0;
    // Example: a 10-byte file read into a 6-byte buffer copies 6 bytes; under FailIO it copies 3.
    std::size_t count = std::min(file->data.size(), static_cast<std::size_t>(size));
    if (outcome == Outcome::FailIO)
        count /= 2;
    std::memcpy(data, file->data.data(), count);
    return static_cast<std::int32_t>(count);
}

bool SteamAPI_ISteamRemoteStorage_FileWrite(ISteamRemoteStorage* self, const char* name, const void* data, std::int32_t size)
{
    ContextState* state = cloudActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamRemoteStorage_FileWrite({}, {} bytes)", name ? name : "", size));
    // The write happens only when the FileWrite rule answers normally; both Refuse and FailIO
    // return false. A size of 0 with null data writes an empty file.
    if (!validName(name) || size < 0 || (size > 0 && !data) || state->ruleFor("FileWrite").outcome != Outcome::Answer)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    return state->world->social.cloud->write(state->steamID, name, std::vector<std::uint8_t>(bytes, bytes + size));
}

SteamCallHandle SteamAPI_ISteamRemoteStorage_FileWriteAsync(ISteamRemoteStorage* self, const char* name, const void* data,
                                                            std::uint32_t size)
{
    ContextState* state = cloudActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamRemoteStorage_FileWriteAsync({}, {} bytes)", name ? name : "", size));
    // Unlike FileWrite, no rule is checked here; startRequest applies the rule for FileWriteAsync
    // and returns 0 when it refuses.
    if (!validName(name) || (size > 0 && !data))
        return 0;
    // Like the platform, the bytes are read when the write is carried out, just before the answer
    // is delivered; a caller that let them go by then has no registration left for the answer,
    // and the write is lost instead of reading freed memory.
    auto call = std::make_shared<SteamCallHandle>(0);
    const std::string key = name;
    const std::uint64_t user = state->steamID;
    // The answer is call result 1331 with a 4-byte result code. The callback runs at delivery,
    // with the result the rule chose, before the answer is handed to the caller.
    const SteamCallHandle handle = state->startRequest(
        "FileWriteAsync", 1331, 4, cloudResultCode, [state, call, key, user, data, size](int result) {
            // The handle is read through the shared pointer, because the lambda is built before
            // startRequest returns it; *call is filled in just after.
            const bool awaited = std::any_of(state->registrations.begin(), state->registrations.end(),
                                             [&](const kvn::steam::sdk::Registration& r) { return r.callResult && r.call == *call; });
            // Only a successful result with a live registration for this call writes anything; any
            // other result leaves the store unchanged.
            if (result != 1 || !awaited)
                return;
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            state->world->social.cloud->write(user, key, std::vector<std::uint8_t>(bytes, bytes + size));
        });
    *call = handle;
    return handle;
}

bool SteamAPI_ISteamRemoteStorage_FileDelete(ISteamRemoteStorage* self, const char* name)
{
    ContextState* state = cloudActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamRemoteStorage_FileDelete({})", name ? name : ""));
    // An invalid name, or a name the store does not hold for this user, returns false.
    return validName(name) && state->world->social.cloud->remove(state->steamID, name);
}
