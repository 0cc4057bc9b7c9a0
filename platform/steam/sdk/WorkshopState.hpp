#pragma once

// The Workshop inside one simulated process: its copy of the world's items (changed by
// creations, updates and downloads), subscriptions, queries, updates and the user's
// contents of shared cloud files. Shared by SdkWorkshop.cpp and ContextState only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/sdk/WorldWorkshop.hpp"

namespace kvn::steam::sdk
{
struct ContextState;
}

struct ISteamUGC
{
    kvn::steam::sdk::ContextState* state;
};

namespace kvn::steam::sdk
{

struct WorkshopItem
{
    WorkshopItemInfo info;
    bool downloading = false;
    // Content published through an update, copied into the store; replaces info.files.
    std::optional<std::filesystem::path> storedContent;
};

struct WorkshopQuery
{
    bool sent = false;
    bool answered = false;
    bool details = false;
    std::vector<std::uint64_t> ids;       // details: the ids asked for
    std::uint32_t account = 0;            // user query: whose items
    std::uint32_t page = 1;
    std::uint32_t total = 0;
    std::vector<WorkshopItemInfo> results; // filled when sent; id 0 for an unknown item
};

struct WorkshopUpdate
{
    bool legacy = false;
    std::uint64_t item = 0;
    std::optional<std::string> title, description, language, metadata, content, preview, changeNote;
    std::optional<int> visibility;
    std::optional<std::vector<std::string>> tags;
    bool submitted = false;
    std::uint64_t bytes = 0;
};

struct WorkshopState
{
    explicit WorkshopState(ContextState* state) : ugc{state} {}

    bool loaded = false;
    std::map<std::uint64_t, WorkshopItem> items;
    std::vector<std::uint64_t> subscriptions;
    std::uint64_t nextItem = 0;
    std::uint64_t frame = 0;
    std::size_t agreementAnswersUsed = 0;
    std::map<UGCQueryHandle, WorkshopQuery> queries;
    std::map<std::uint64_t, WorkshopUpdate> updates;
    std::uint64_t nextHandle = 0x51000;
    // The contents each of the user's cloud files had when last shared.
    std::map<std::string, std::vector<std::uint8_t>> sharedFiles;

    ISteamUGC ugc;
};

// Applies the world's schedule before a SteamAPI_RunCallbacks.
void runWorkshopFrame(ContextState& state);

} // namespace kvn::steam::sdk
