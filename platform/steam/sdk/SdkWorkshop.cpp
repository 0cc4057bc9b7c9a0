// The stand-in's Workshop: items of the world (copied per simulated process on first use),
// subscriptions, downloads into install folders under the world's Workshop folder, UGC queries,
// creation and updates (content folders and previews copied into the store under names made
// from item ids), legacy items published from the user's cloud files, and the legal agreement.

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/Logger.hpp"
#include "platform/steam/sdk/ContextState.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

using kvn::steam::sdk::ContextState;
using kvn::steam::sdk::Outcome;
using kvn::steam::sdk::PendingEvent;
using kvn::steam::sdk::WorkshopItem;
using kvn::steam::sdk::WorkshopItemInfo;
using kvn::steam::sdk::WorkshopQuery;
using kvn::steam::sdk::WorkshopState;
using kvn::steam::sdk::WorkshopUpdate;
namespace stdfs = std::filesystem;

namespace
{

// Result codes written into answers and notices. Every callback in this file treats a result equal
// to WorkshopResultOK as success and reports any other value unchanged.
constexpr int WorkshopResultOK = 1;
constexpr int ResultFail = 2;
constexpr int ResultFileNotFound = 9;
// Size of a page in a user query. Page 1 covers results 0 to 49 and page 2 covers 50 to 99, as
// sliced when the query is sent.
constexpr std::uint32_t ResultsPerPage = 50;

// A single logger for every call in this file, built on first use as a function-local static.
Logger& workshopLogger()
{
    static Logger instance("SteamStandIn");
    return instance;
}

// Gives the interface's context only while it is active. A null interface or an inactive context
// gives null, and every entry point then returns its zero or false value before recording the
// call.
template <typename Interface> ContextState* workshopActive(Interface* self)
{
    return self && self->state->isActive() ? self->state : nullptr;
}

const char* workshopBoolText(bool value)
{
    return value ? "true" : "false";
}

// A null C string reads as an empty string, so recorded call text and stored fields never hold a
// null pointer.
std::string workshopText(const char* value)
{
    return value ? std::string(value) : std::string();
}

// Gives the raw bytes of an answer or notice struct, as placed in event data and request answers.
// Copying with memcpy needs T to be trivially copyable.
template <typename T> std::vector<unsigned char> workshopBytesOf(const T& value)
{
    std::vector<unsigned char> data(sizeof(T));
    std::memcpy(data.data(), &value, sizeof(T));
    return data;
}

// Fills every byte with zero, padding included, before any field is set. Fields an answer builder
// leaves alone therefore read as zero.
template <typename T> T zeroed()
{
    T value;
    std::memset(&value, 0, sizeof(T));
    return value;
}

// Copies as much of the text as fits, always terminated; false without a buffer.
bool copyText(const std::string& value, char* out, std::uint32_t size)
{
    if (!out || size == 0)
        return false;
    // One byte is kept for the terminator. For example, "abcdef" copied into a buffer of 4 gives
    // "abc" with '\0' at index 3.
    const std::size_t length = std::min<std::size_t>(value.size(), size - 1);
    std::memcpy(out, value.data(), length);
    out[length] = '\0';
    return true;
}

// Array form used for the fixed text fields of answer structs. The size comes from the array type,
// so a caller cannot pass a wrong one.
template <std::size_t N> void copyText(const std::string& value, char (&out)[N])
{
    copyText(value, out, static_cast<std::uint32_t>(N));
}

// Joins ids with commas for recorded call text; {7, 9} gives "7,9". A null array gives an empty
// string whatever the count.
std::string joinIds(const std::uint64_t* ids, std::uint32_t count)
{
    std::string out;
    for (std::uint32_t i = 0; ids && i < count; ++i)
    {
        if (i)
            out += ',';
        out += std::to_string(ids[i]);
    }
    return out;
}

// Reads a caller's text list into strings. A null list, a null strings array or a count of zero or
// less gives an empty vector, and null entries become empty strings.
std::vector<std::string> readTextList(const SteamTextList* list)
{
    std::vector<std::string> out;
    for (std::int32_t i = 0; list && list->strings && i < list->count; ++i)
        out.push_back(workshopText(list->strings[i]));
    return out;
}

// Joins with commas and no spaces, so {"a","b"} gives "a,b". This is the form in which an item's
// tags are stored and returned by queries.
std::string joinTexts(const std::vector<std::string>& texts)
{
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += (i ? "," : "") + texts[i];
    return out;
}

// Seconds since the epoch, cut to 32 bits. Used for the created and updated stamps of items.
std::uint32_t now()
{
    return static_cast<std::uint32_t>(std::time(nullptr));
}

const kvn::steam::sdk::WorldWorkshop& worldOf(const ContextState& state)
{
    return state.world->workshop;
}

// Install folder layout is <Workshop folder>/content/<app>/<item id>. For example, app 7 and item
// 12 give .../content/7/12.
stdfs::path installFolder(const ContextState& state, const WorkshopItemInfo& info)
{
    return worldOf(state).folder / "content" / std::to_string(info.app) / std::to_string(info.id);
}

// For a stored name like "saves/a.bin" only "a.bin" is used. An item without a file name is
// written as "<id>.dat", such as "12.dat".
stdfs::path legacyFileName(const WorkshopItemInfo& info)
{
    return info.fileName.empty() ? stdfs::path(std::to_string(info.id) + ".dat") : stdfs::path(info.fileName).filename();
}

// Where the item is installed: its folder, or for a legacy item the path of its file.
stdfs::path installPath(const ContextState& state, const WorkshopItemInfo& info)
{
    const stdfs::path folder = installFolder(state, info);
    return info.legacy ? folder / legacyFileName(info) : folder;
}

// Truncates the file, then writes the whole string in binary mode. The stream state after writing
// reports a failure to open as well as a failure to write.
bool writeFile(const stdfs::path& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return static_cast<bool>(out);
}

// Writes the item's files into its install folder; false when there is no Workshop folder or a
// write fails.
bool install(const ContextState& state, WorkshopItem& item)
{
    // Without a Workshop folder nothing is written and the item keeps its flags as they were.
    if (worldOf(state).folder.empty())
        return false;
    // Any earlier install is removed first, so files absent from the new content do not remain.
    // Only the result of creating the folder is checked, because create_directories sets the error
    // code afresh.
    const stdfs::path folder = installFolder(state, item.info);
    std::error_code error;
    stdfs::remove_all(folder, error);
    stdfs::create_directories(folder, error);
    if (error)
        return false;
    // The sources are taken in this order: a legacy item's single data string, content copied into
    // the store by an update, or the files the world lists. Listed files are all attempted even
    // after one fails, because each write comes before the && that accumulates the result.
    bool written = true;
    if (item.info.legacy)
        written = writeFile(folder / legacyFileName(item.info), item.info.data);
    else if (item.storedContent)
        stdfs::copy(*item.storedContent, folder, stdfs::copy_options::recursive | stdfs::copy_options::overwrite_existing, error);
    else
        for (const auto& [name, contents] : item.info.files)
            written = writeFile(folder / name, contents) && written;
    if (!written || error)
    {
        // Both a failed file write and a failed recursive copy end here. The item's installed and
        // needsUpdate flags stay unchanged.
        workshopLogger().warn("Cannot install workshop item {} in '{}'", item.info.id, folder.string());
        return false;
    }
    // Flags change only on full success. needsUpdate is cleared because the install folder now
    // matches the item's current content.
    item.info.installed = true;
    item.info.needsUpdate = false;
    return true;
}

// Gives the size of a file, or the sum of the regular files below a folder. The walk stops at the
// first error and keeps what it has counted so far, so a missing path gives 0.
std::uint64_t sizeOnDisk(const stdfs::path& path)
{
    std::error_code error;
    if (stdfs::is_regular_file(path, error))
        return stdfs::file_size(path, error);
    std::uint64_t total = 0;
    for (stdfs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error))
            total += it->file_size(error);
    return total;
}

// The process's Workshop, copied from the world on first use.
WorkshopState& workshopOf(ContextState& state)
{
    // The world's items are loaded once per process context. The flag is set before the loop, so
    // the install calls inside it, which come back here, return the half-built state instead of
    // loading again.
    WorkshopState& workshop = state.workshop;
    if (workshop.loaded)
        return workshop;
    workshop.loaded = true;
    // Ids for items created or published by this process continue from the world's first id.
    workshop.nextItem = worldOf(state).firstItem;
    for (const WorkshopItemInfo& info : worldOf(state).items)
    {
        // Items are copied by value into this process's state, so later changes here leave the
        // world's list untouched.
        WorkshopItem& item = workshop.items[info.id];
        item.info = info;
        // An item without an app is given to the running app.
        if (item.info.app == 0)
            item.info.app = state.appID;
        // Only subscribed items of the running app are listed, in the order of the world's items.
        if (item.info.subscribed && item.info.app == state.appID)
            workshop.subscriptions.push_back(info.id);
        // Items marked as installed in the world get their files written now. If writing fails
        // they still read as installed, since install leaves the flags alone on failure.
        if (item.info.installed)
            install(state, item);
    }
    return workshop;
}

WorkshopItem* findItem(WorkshopState& workshop, std::uint64_t id)
{
    // Gives null for an unknown id. Callers keep the pointer only within a single call or
    // callback.
    const auto it = workshop.items.find(id);
    return it == workshop.items.end() ? nullptr : &it->second;
}

WorkshopQuery* findQuery(WorkshopState& workshop, UGCQueryHandle handle)
{
    const auto it = workshop.queries.find(handle);
    return it == workshop.queries.end() ? nullptr : &it->second;
}

// A result of a sent query.
const WorkshopItemInfo* queryResult(ISteamUGC* self, UGCQueryHandle handle, std::uint32_t index)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return nullptr;
    WorkshopQuery* query = findQuery(workshopOf(*state), handle);
    if (!query || !query->sent || index >= query->results.size())
        return nullptr;
    return &query->results[index];
}

// An update that still takes changes.
WorkshopUpdate* openUpdate(ContextState& state, std::uint64_t handle, bool legacy)
{
    WorkshopState& workshop = workshopOf(state);
    const auto it = workshop.updates.find(handle);
    if (it == workshop.updates.end() || it->second.legacy != legacy || it->second.submitted)
        return nullptr;
    return &it->second;
}

// The user's cloud file of that name.
std::optional<std::vector<std::uint8_t>> cloudFile(const ContextState& state, const std::string& name)
{
    // Reads through the world's cloud under the user's id. Only the data is kept and is moved out
    // of the read copy.
    std::optional<kvn::steam::sdk::CloudFile> file = state.world->social.cloud->read(state.steamID, name);
    if (!file)
        return std::nullopt;
    return std::move(file->data);
}

// The agreement is needed until the world marks it accepted. Create, submit and publish capture
// this value when the call is made, not when the answer is built.
bool needsAgreement(const ContextState& state)
{
    return !worldOf(state).agreement.accepted;
}

// Copies a folder (regular files and folders only) or a file into the store of an item under
// `name`; false when the source is missing or the copy fails.
bool storeCopy(const ContextState& state, std::uint64_t item, const stdfs::path& source, const std::string& name, bool folder,
               stdfs::path& stored, std::uint64_t& bytes)
{
    // Without a Workshop folder nothing can be stored, and the update then fails as
    // file-not-found.
    if (worldOf(state).folder.empty())
        return false;
    std::error_code error;
    const bool present = folder ? stdfs::is_directory(source, error) : stdfs::is_regular_file(source, error);
    if (!present)
        return false;
    // Store layout is <Workshop folder>/store/<item id>/<name>. For example, item 12 and name
    // content-5 give .../store/12/content-5. Names carry the update handle, so two updates of one
    // item do not overwrite each other's copies.
    stored = worldOf(state).folder / "store" / std::to_string(item) / name;
    stdfs::remove_all(stored, error);
    // A folder copy creates the target folder itself, while a file copy creates only the target's
    // parent.
    stdfs::create_directories(folder ? stored : stored.parent_path(), error);
    if (error)
        return false;
    if (folder)
        stdfs::copy(source, stored, stdfs::copy_options::recursive | stdfs::copy_options::skip_symlinks, error);
    else
        stdfs::copy_file(source, stored, stdfs::copy_options::overwrite_existing, error);
    if (error)
        return false;
    // Adds to the running count instead of setting it, so an update's content and preview bytes
    // are summed for progress reports.
    bytes += sizeOnDisk(stored);
    return true;
}

// Checks and stores what an update publishes; the result code of its submission.
struct PreparedUpdate
{
    int result = WorkshopResultOK;
    std::optional<stdfs::path> content;
    std::optional<std::string> legacyData;
    std::optional<std::string> preview;
};

// Runs at submission. An item missing by then gives file-not-found and nothing is read or stored.
PreparedUpdate prepareUpdate(ContextState& state, std::uint64_t handle, WorkshopUpdate& update)
{
    PreparedUpdate prepared;
    WorkshopState& workshop = workshopOf(state);
    if (!findItem(workshop, update.item))
    {
        prepared.result = ResultFileNotFound;
        return prepared;
    }
    // A legacy update reads its content from the user's cloud file of that name, instead of
    // copying a folder from disk.
    if (update.legacy)
    {
        if (update.content)
        {
            if (const auto file = cloudFile(state, *update.content))
                prepared.legacyData = std::string(file->begin(), file->end());
            else
                prepared.result = ResultFileNotFound;
            // The byte count grows only when the cloud file was read.
            update.bytes += prepared.legacyData ? prepared.legacyData->size() : 0;
        }
        // A legacy preview is kept as given, with no copy into the store.
        if (update.preview)
            prepared.preview = *update.preview;
        return prepared;
    }
    stdfs::path stored;
    // The content folder is copied into the store now. A missing folder or a failed copy turns the
    // whole submission into file-not-found.
    if (update.content)
    {
        if (storeCopy(state, update.item, *update.content, fmt::format("content-{}", handle), true, stored, update.bytes))
            prepared.content = stored;
        else
            prepared.result = ResultFileNotFound;
    }
    // The preview step is skipped once the content step has failed, so the result code reflects
    // the first failure.
    if (update.preview && prepared.result == WorkshopResultOK)
    {
        if (storeCopy(state, update.item, *update.preview, fmt::format("preview-{}", handle), false, stored, update.bytes))
            prepared.preview = "file://" + stored.string();
        else
            prepared.result = ResultFileNotFound;
    }
    return prepared;
}

// Runs when the answer of a successful submission is delivered. Any change left unset on the
// update keeps the item's current value.
void applyUpdate(ContextState& state, const WorkshopUpdate& update, const PreparedUpdate& prepared)
{
    WorkshopItem* item = findItem(workshopOf(state), update.item);
    if (!item)
        return;
    WorkshopItemInfo& info = item->info;
    if (update.title)
        info.title = *update.title;
    if (update.description)
        info.description = *update.description;
    if (update.metadata)
        info.metadata = *update.metadata;
    if (update.visibility)
        info.visibility = *update.visibility;
    // Tags are stored joined with commas, replacing the earlier set as a whole.
    if (update.tags)
        info.tags = joinTexts(*update.tags);
    if (prepared.preview)
        info.preview = *prepared.preview;
    if (prepared.content)
        item->storedContent = prepared.content;
    // The legacy file name becomes the cloud name the new data was read from.
    if (prepared.legacyData)
    {
        info.data = *prepared.legacyData;
        info.fileName = *update.content;
    }
    // Every applied update moves the update stamp forward, even one that set nothing.
    info.updated = now();
    // An installed item whose content changed is flagged as needing an update. Its install folder
    // keeps the old files until a download installs it again.
    if (info.installed && (prepared.content || prepared.legacyData))
        info.needsUpdate = true;
}

// Shared by UGC submits and legacy commits. Returns 0 when the handle is not an open update of
// that kind, and otherwise the handle of the started request.
SteamCallHandle submit(ContextState& state, std::uint64_t handle, bool legacy, const std::string& request, int callbackId,
                       std::size_t size)
{
    WorkshopUpdate* update = openUpdate(state, handle, legacy);
    if (!update)
        return 0;
    // Marked submitted before anything else, so no setter or second submit can touch the update
    // while it is in flight.
    update->submitted = true;
    // Content and previews are copied into the store now, at submission. Only writing them into
    // the item waits for a successful answer. The result is held in shared ownership because both
    // callbacks read it.
    auto prepared = std::make_shared<PreparedUpdate>(prepareUpdate(state, handle, *update));
    const std::uint64_t item = update->item;
    // Captured now, so the answer reports the agreement as it stood when submit was called.
    const bool needs = needsAgreement(state);
    ContextState* context = &state;
    const SteamCallHandle call = state.startRequest(
        request, callbackId, size,
        [prepared, item, needs, legacy](int result) {
            // A failed request reports its own code. A successful one reports what preparation
            // found; for example, an OK request with a missing content folder answers
            // ResultFileNotFound.
            const int code = result == WorkshopResultOK ? prepared->result : result;
            if (legacy)
            {
                auto answer = zeroed<LegacyPublishAnswer>();
                answer.result = code;
                answer.item = item;
                answer.needsAgreement = needs;
                return workshopBytesOf(answer);
            }
            auto answer = zeroed<UGCSubmitAnswer>();
            answer.result = code;
            answer.item = item;
            answer.needsAgreement = needs;
            return workshopBytesOf(answer);
        },
        [context, prepared, handle](int result) {
            // The update is looked up again by handle, and nothing is done if it is no longer
            // there.
            WorkshopState& workshop = workshopOf(*context);
            const auto it = workshop.updates.find(handle);
            if (it == workshop.updates.end())
                return;
            // Changes are written into the item only when both the request and the preparation
            // succeeded.
            if (result == WorkshopResultOK && prepared->result == WorkshopResultOK)
                applyUpdate(*context, it->second, *prepared);
            // The update is erased whatever the result, so its handle cannot be changed or
            // submitted again. A later progress query on it gives 0.
            workshop.updates.erase(it);
        });
    // When no request could be started, the update is reopened for changes and another submit.
    // Anything already copied into the store stays there.
    if (call == 0)
        update->submitted = false;
    return call;
}

} // namespace

namespace kvn::steam::sdk
{

// Advances this process's frame count by one and plays every world schedule entry set for that
// exact frame, in schedule order. The first call handles frame 1.
void runWorkshopFrame(ContextState& state)
{
    WorkshopState& workshop = workshopOf(state);
    ++workshop.frame;
    for (const WorkshopScheduleEntry& entry : worldOf(state).schedule)
    {
        if (entry.frame != workshop.frame)
            continue;
        // An entry with app 0 targets the running app. Entries for another app change no
        // subscriptions here but still raise the notice.
        const std::uint32_t app = entry.app ? entry.app : state.appID;
        if (app == state.appID)
        {
            for (std::uint64_t id : entry.subscribe)
            {
                // Subscribing twice keeps a single entry. An id the world does not have is still
                // listed, with no item to flag.
                if (std::find(workshop.subscriptions.begin(), workshop.subscriptions.end(), id) == workshop.subscriptions.end())
                    workshop.subscriptions.push_back(id);
                if (WorkshopItem* item = findItem(workshop, id))
                    item->info.subscribed = true;
            }
            for (std::uint64_t id : entry.unsubscribe)
            {
                // Removes every occurrence of the id. Unsubscribing an id that is not listed
                // changes nothing.
                std::erase(workshop.subscriptions, id);
                if (WorkshopItem* item = findItem(workshop, id))
                    item->info.subscribed = false;
            }
        }
        // One notice is raised per matching entry, carrying that entry's app.
        PendingEvent event;
        event.callbackId = 3418;
        auto notice = zeroed<UGCSubscriptionNotice>();
        notice.app = app;
        event.data = workshopBytesOf(notice);
        state.raise(std::move(event));
    }
}

} // namespace kvn::steam::sdk

std::uint32_t SteamAPI_ISteamUGC_GetNumSubscribedItems(ISteamUGC* self)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record("SteamAPI_ISteamUGC_GetNumSubscribedItems()");
    // Counts listed ids, including ids with no known item.
    return static_cast<std::uint32_t>(workshopOf(*state).subscriptions.size());
}

std::uint32_t SteamAPI_ISteamUGC_GetSubscribedItems(ISteamUGC* self, std::uint64_t* items, std::uint32_t maxEntries)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_GetSubscribedItems({})", maxEntries));
    const std::vector<std::uint64_t>& subscriptions = workshopOf(*state).subscriptions;
    // Copies at most maxEntries ids, in subscription order. A null buffer copies none and returns
    // 0.
    const std::uint32_t count = items ? std::min<std::uint32_t>(maxEntries, static_cast<std::uint32_t>(subscriptions.size())) : 0;
    std::copy_n(subscriptions.begin(), count, items);
    return count;
}

std::uint32_t SteamAPI_ISteamUGC_GetItemState(ISteamUGC* self, std::uint64_t id)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_GetItemState({})", id));
    WorkshopState& workshop = workshopOf(*state);
    const WorkshopItem* item = findItem(workshop, id);
    // Bit 1 marks a subscription, 2 a legacy item, 4 installed, 8 needs update and 16 downloading.
    // An unknown id can still carry bit 1 when a schedule entry subscribed it.
    std::uint32_t bits = 0;
    if (std::find(workshop.subscriptions.begin(), workshop.subscriptions.end(), id) != workshop.subscriptions.end())
        bits |= 1;
    if (item)
    {
        bits |= item->info.legacy ? 2 : 0;
        bits |= item->info.installed ? 4 : 0;
        bits |= item->info.needsUpdate ? 8 : 0;
        bits |= item->downloading ? 16 : 0;
    }
    return bits;
}

bool SteamAPI_ISteamUGC_GetItemInstallInfo(ISteamUGC* self, std::uint64_t id, std::uint64_t* size, char* folder,
                                           std::uint32_t folderSize, std::uint32_t* timestamp)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamUGC_GetItemInstallInfo({}, {})", id, folderSize));
    const WorkshopItem* item = findItem(workshopOf(*state), id);
    // False for unknown items and for items not installed; the output arguments are then left as
    // they were.
    if (!item || !item->info.installed)
        return false;
    // For a legacy item, the path and size are those of its single file; otherwise they are of the
    // install folder.
    const stdfs::path path = installPath(*state, item->info);
    if (size)
        *size = sizeOnDisk(path);
    if (timestamp)
        *timestamp = item->info.updated;
    // The path is cut to fit the buffer. The call still returns true when no buffer is given.
    copyText(path.string(), folder, folderSize);
    return true;
}

bool SteamAPI_ISteamUGC_DownloadItem(ISteamUGC* self, std::uint64_t id, bool highPriority)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamUGC_DownloadItem({}, {})", id, workshopBoolText(highPriority)));
    WorkshopItem* item = findItem(workshopOf(*state), id);
    // Refused for unknown items, for items of another app, or when the context's rule for
    // DownloadItem says Refuse. No notice is raised then.
    if (!item || item->info.app != state->appID || state->ruleFor("DownloadItem").outcome == Outcome::Refuse)
        return false;
    // Without a Workshop folder the notice carries ResultFail. Otherwise it carries the download
    // result the world set for the item.
    const int result = worldOf(*state).folder.empty() ? ResultFail : item->info.downloadResult;
    // Stays set until the notice is delivered, so GetItemState shows bit 16 while the download is
    // in flight.
    item->downloading = true;
    auto notice = zeroed<UGCDownloadNotice>();
    notice.app = state->appID;
    notice.item = id;
    notice.result = result;
    PendingEvent event;
    event.callbackId = 3406;
    event.data = workshopBytesOf(notice);
    // On delivery the item stops downloading. With a successful result its files are written to
    // its install folder. If the item is gone by then, nothing happens.
    event.onDelivery = [state, id, result] {
        if (WorkshopItem* downloaded = findItem(workshopOf(*state), id))
        {
            downloaded->downloading = false;
            if (result == WorkshopResultOK)
                install(*state, *downloaded);
        }
    };
    state->raise(std::move(event));
    return true;
}

UGCQueryHandle SteamAPI_ISteamUGC_CreateQueryUGCDetailsRequest(ISteamUGC* self, const std::uint64_t* items, std::uint32_t count)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_CreateQueryUGCDetailsRequest({})", joinIds(items, count)));
    // A null or empty id list gives handle 0 and no query. The call has already been recorded
    // either way.
    if (!items || count == 0)
        return 0;
    WorkshopState& workshop = workshopOf(*state);
    // One counter hands out handles for queries and for both kinds of update, so a query handle
    // never equals an update handle.
    const UGCQueryHandle handle = workshop.nextHandle++;
    WorkshopQuery& query = workshop.queries[handle];
    query.details = true;
    // Ids keep the caller's order and duplicates; the results follow them one for one.
    query.ids.assign(items, items + count);
    return handle;
}

UGCQueryHandle SteamAPI_ISteamUGC_CreateQueryUserUGCRequest(ISteamUGC* self, std::uint32_t account, int listType,
                                                            int matchingType, int sortOrder, std::uint32_t creatorApp,
                                                            std::uint32_t consumerApp, std::uint32_t page)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_CreateQueryUserUGCRequest({}, {}, {}, {}, {}, {}, {})", account, listType,
                              matchingType, sortOrder, creatorApp, consumerApp, page));
    // Only the user's published items, for the running app, are served.
    if (page == 0 || listType != 0 || consumerApp != state->appID)
        return 0;
    WorkshopState& workshop = workshopOf(*state);
    const UGCQueryHandle handle = workshop.nextHandle++;
    WorkshopQuery& query = workshop.queries[handle];
    // When the query is sent, the account is compared with the low 32 bits of each item's owner.
    query.account = account;
    query.page = page;
    return handle;
}

namespace
{

// Query options are accepted but not stored. The result only says whether the handle names a query
// not yet sent, and the getters return every field whatever was asked.
bool setQueryOption(ISteamUGC* self, const char* function, UGCQueryHandle handle, bool enabled)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return false;
    state->record(fmt::format("{}({}, {})", function, handle, workshopBoolText(enabled)));
    const WorkshopQuery* query = findQuery(workshopOf(*state), handle);
    return query && !query->sent;
}

} // namespace

bool SteamAPI_ISteamUGC_SetReturnKeyValueTags(ISteamUGC* self, UGCQueryHandle query, bool enabled)
{
    return setQueryOption(self, "SteamAPI_ISteamUGC_SetReturnKeyValueTags", query, enabled);
}

bool SteamAPI_ISteamUGC_SetReturnAdditionalPreviews(ISteamUGC* self, UGCQueryHandle query, bool enabled)
{
    return setQueryOption(self, "SteamAPI_ISteamUGC_SetReturnAdditionalPreviews", query, enabled);
}

bool SteamAPI_ISteamUGC_SetReturnLongDescription(ISteamUGC* self, UGCQueryHandle query, bool enabled)
{
    return setQueryOption(self, "SteamAPI_ISteamUGC_SetReturnLongDescription", query, enabled);
}

bool SteamAPI_ISteamUGC_SetReturnMetadata(ISteamUGC* self, UGCQueryHandle query, bool enabled)
{
    return setQueryOption(self, "SteamAPI_ISteamUGC_SetReturnMetadata", query, enabled);
}

SteamCallHandle SteamAPI_ISteamUGC_SendQueryUGCRequest(ISteamUGC* self, UGCQueryHandle handle)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_SendQueryUGCRequest({})", handle));
    WorkshopState& workshop = workshopOf(*state);
    WorkshopQuery* query = findQuery(workshop, handle);
    // A query can be sent once. A second send, or an unknown handle, gives call handle 0.
    if (!query || query->sent)
        return 0;

    std::vector<WorkshopItemInfo> matching;
    int code = WorkshopResultOK;
    if (query->details)
    {
        for (std::uint64_t id : query->ids)
        {
            const WorkshopItem* item = findItem(workshop, id);
            // An id the world lacks yields a blank record with only the id set. Its app stays 0,
            // which the result getter reports as file-not-found.
            WorkshopItemInfo info = item ? item->info : WorkshopItemInfo{};
            if (!item)
                info.id = id; // app 0 marks an item the world does not have
            // The first item whose details the world makes fail fails the whole query.
            if (code == WorkshopResultOK && info.detailsResult != WorkshopResultOK)
                code = info.detailsResult;
            matching.push_back(std::move(info));
        }
        // The total counts every requested id, found or not.
        query->total = static_cast<std::uint32_t>(matching.size());
    }
    else
    {
        // Only items of the running app owned by the account are matched. For example, owner
        // 0x100000005 matches account 5, because only the low 32 bits are compared.
        for (const auto& [id, item] : workshop.items)
            if ((item.info.owner & 0xffffffffu) == query->account && item.info.app == state->appID)
                matching.push_back(item.info);
        // The stable sort puts items in creation order. Items created in the same second keep the
        // order in which the item container was walked.
        std::stable_sort(matching.begin(), matching.end(),
                         [](const WorkshopItemInfo& a, const WorkshopItemInfo& b) { return a.created < b.created; });
        // A non-negative total reported by the world replaces the real count, so totalMatching can
        // differ from the items actually paged.
        const std::int64_t reported = worldOf(*state).reportedTotal;
        query->total = reported >= 0 ? static_cast<std::uint32_t>(reported) : static_cast<std::uint32_t>(matching.size());
        // Slices one page. For example, page 3 with 120 matches gives first 100 and last 120, so
        // 20 results. A page past the end gives first equal to last and no results. Page 0 was
        // refused at creation, so page - 1 cannot wrap.
        const std::size_t first = std::min<std::size_t>(matching.size(), (query->page - 1) * std::size_t{ResultsPerPage});
        const std::size_t last = std::min<std::size_t>(matching.size(), first + ResultsPerPage);
        matching = std::vector<WorkshopItemInfo>(matching.begin() + first, matching.begin() + last);
    }
    // Results are fixed at send time, so later changes to items do not reach this query.
    query->sent = true;
    query->results = std::move(matching);
    const std::uint32_t total = query->total;
    const std::uint32_t returned = static_cast<std::uint32_t>(query->results.size());
    return state->startRequest(
        "SendQueryUGCRequest", 3401, sizeof(UGCQueryAnswer),
        [handle, total, returned, code](int result) {
            auto answer = zeroed<UGCQueryAnswer>();
            answer.query = handle;
            // A failed request reports its own code. Otherwise the details code chosen at send
            // time is reported.
            answer.result = result == WorkshopResultOK ? code : result;
            // Any failure reports zero results and zero total.
            answer.resultsReturned = answer.result == WorkshopResultOK ? returned : 0;
            answer.totalMatching = answer.result == WorkshopResultOK ? total : 0;
            return workshopBytesOf(answer);
        },
        [state, handle, code](int result) {
            // On delivery the query is marked answered. A failed request or failed details clear
            // the results, so every getter fails afterwards. The query is left alone if it was
            // released first.
            if (WorkshopQuery* answered = findQuery(workshopOf(*state), handle))
            {
                answered->answered = true;
                if (result != WorkshopResultOK || code != WorkshopResultOK)
                    answered->results.clear();
            }
        });
}

bool SteamAPI_ISteamUGC_GetQueryUGCResult(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index, UGCItemDetails* details)
{
    const WorkshopItemInfo* info = queryResult(self, query, index);
    if (!info || !details)
        return false;
    *details = zeroed<UGCItemDetails>();
    details->item = info->id;
    // App 0 marks an id the world did not have, as set when the query was sent.
    details->result = info->app == 0 ? ResultFileNotFound : WorkshopResultOK;
    details->consumerApp = info->app;
    details->owner = info->owner;
    details->created = info->created;
    details->updated = info->updated;
    details->visibility = info->visibility;
    details->legacy = info->legacy;
    // Texts are cut to the fixed sizes of the answer's fields.
    copyText(info->title, details->title);
    copyText(info->description, details->description);
    copyText(info->tags, details->tags);
    copyText(info->fileName, details->fileName);
    return true;
}

bool SteamAPI_ISteamUGC_GetQueryUGCPreviewURL(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index, char* url,
                                              std::uint32_t size)
{
    const WorkshopItemInfo* info = queryResult(self, query, index);
    // An empty preview gives false instead of an empty string. A null buffer also gives false.
    return info && !info->preview.empty() && copyText(info->preview, url, size);
}

std::uint32_t SteamAPI_ISteamUGC_GetQueryUGCNumAdditionalPreviews(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index)
{
    const WorkshopItemInfo* info = queryResult(self, query, index);
    return info ? static_cast<std::uint32_t>(info->previews.size()) : 0;
}

bool SteamAPI_ISteamUGC_GetQueryUGCAdditionalPreview(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index,
                                                     std::uint32_t previewIndex, char* url, std::uint32_t urlSize,
                                                     char* fileName, std::uint32_t fileNameSize, int* previewType)
{
    const WorkshopItemInfo* info = queryResult(self, query, index);
    if (!info || previewIndex >= info->previews.size() || !copyText(info->previews[previewIndex].url, url, urlSize))
        return false;
    // A null URL buffer fails the call. The file name is always written empty when a buffer for it
    // is given.
    copyText("", fileName, fileNameSize);
    if (previewType)
        *previewType = info->previews[previewIndex].type;
    return true;
}

std::uint32_t SteamAPI_ISteamUGC_GetQueryUGCNumKeyValueTags(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index)
{
    const WorkshopItemInfo* info = queryResult(self, query, index);
    return info ? static_cast<std::uint32_t>(info->keyValues.size()) : 0;
}

bool SteamAPI_ISteamUGC_GetQueryUGCKeyValueTag(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index,
                                               std::uint32_t tagIndex, char* key, std::uint32_t keySize, char* value,
                                               std::uint32_t valueSize)
{
    const WorkshopItemInfo* info = queryResult(self, query, index);
    // Both buffers are needed. With a null value buffer, false is returned after the key has
    // already been copied.
    return info && tagIndex < info->keyValues.size() && copyText(info->keyValues[tagIndex].first, key, keySize) &&
           copyText(info->keyValues[tagIndex].second, value, valueSize);
}

bool SteamAPI_ISteamUGC_GetQueryUGCMetadata(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index, char* metadata,
                                            std::uint32_t size)
{
    const WorkshopItemInfo* info = queryResult(self, query, index);
    // Gives false for a null buffer even when the metadata is empty.
    return info && copyText(info->metadata, metadata, size);
}

bool SteamAPI_ISteamUGC_ReleaseQueryUGCRequest(ISteamUGC* self, UGCQueryHandle query)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamUGC_ReleaseQueryUGCRequest({})", query));
    // True only when the handle named a query; its results are dropped with it.
    return workshopOf(*state).queries.erase(query) > 0;
}

SteamCallHandle SteamAPI_ISteamUGC_CreateItem(ISteamUGC* self, std::uint32_t consumerApp, int fileType)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_CreateItem({}, {})", consumerApp, fileType));
    // Items can be created only for the running app; any other app gives call handle 0.
    if (consumerApp != state->appID)
        return 0;
    // The id is shared by the two callbacks. The answer builder takes the next id on success, and
    // the second callback creates the item under it.
    auto id = std::make_shared<std::uint64_t>(0);
    const bool needs = needsAgreement(*state);
    return state->startRequest(
        "CreateItem", 3403, sizeof(UGCCreateAnswer),
        [state, id, needs](int result) {
            // An id is used up only by a successful request. A failed one reports item 0 and
            // creates nothing.
            if (result == WorkshopResultOK)
                *id = workshopOf(*state).nextItem++;
            auto answer = zeroed<UGCCreateAnswer>();
            answer.result = result;
            answer.item = *id;
            answer.needsAgreement = needs;
            return workshopBytesOf(answer);
        },
        [state, id, consumerApp](int result) {
            if (result != WorkshopResultOK)
                return;
            // The item exists only from this point on, so StartItemUpdate for its id fails until
            // the answer has been delivered.
            WorkshopItem& item = workshopOf(*state).items[*id];
            item.info.id = *id;
            item.info.app = consumerApp;
            item.info.owner = state->steamID;
            item.info.created = item.info.updated = now();
        });
}

UGCUpdateHandle SteamAPI_ISteamUGC_StartItemUpdate(ISteamUGC* self, std::uint32_t consumerApp, std::uint64_t id)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_StartItemUpdate({}, {})", consumerApp, id));
    WorkshopState& workshop = workshopOf(*state);
    const WorkshopItem* item = findItem(workshop, id);
    // Refused for unknown items, for items of another app, and for legacy items, which take
    // CreatePublishedFileUpdateRequest instead.
    if (!item || item->info.app != consumerApp || item->info.legacy)
        return 0;
    const UGCUpdateHandle handle = workshop.nextHandle++;
    // A new update holds only the item id; every change starts unset.
    workshop.updates[handle].item = id;
    return handle;
}

namespace
{

// Runs `change` on an open update of the kind; records the call either way.
bool changeUpdate(ContextState* state, bool legacy, const std::string& entry,
                  const std::function<bool(WorkshopUpdate&)>& change, std::uint64_t handle)
{
    if (!state)
        return false;
    state->record(entry);
    WorkshopUpdate* update = openUpdate(*state, handle, legacy);
    // change runs only for an open update, and its own return value becomes the result. A refused
    // change, such as a visibility out of range, gives false.
    return update && change(*update);
}

bool setText(ISteamUGC* self, const char* function, UGCUpdateHandle handle, const char* value,
             std::optional<std::string> WorkshopUpdate::*field)
{
    ContextState* state = workshopActive(self);
    return changeUpdate(state, false, fmt::format("{}({}, {})", function, handle, workshopText(value)),
                        [&](WorkshopUpdate& update) {
                            update.*field = workshopText(value);
                            return true;
                        },
                        handle);
}

bool setLegacyText(ISteamRemoteStorage* self, const char* function, PublishedFileUpdateHandle handle, const char* value,
                   std::optional<std::string> WorkshopUpdate::*field)
{
    // Same as setText but for legacy handles, so a UGC update handle is refused here and a legacy
    // handle is refused by setText.
    ContextState* state = workshopActive(self);
    return changeUpdate(state, true, fmt::format("{}({}, {})", function, handle, workshopText(value)),
                        [&](WorkshopUpdate& update) {
                            update.*field = workshopText(value);
                            return true;
                        },
                        handle);
}

bool setVisibility(WorkshopUpdate& update, int visibility)
{
    // Visibility must be 0 to 3. Any other value is refused and leaves the update unchanged.
    if (visibility < 0 || visibility > 3)
        return false;
    update.visibility = visibility;
    return true;
}

} // namespace

bool SteamAPI_ISteamUGC_SetItemTitle(ISteamUGC* self, UGCUpdateHandle update, const char* title)
{
    return setText(self, "SteamAPI_ISteamUGC_SetItemTitle", update, title, &WorkshopUpdate::title);
}

bool SteamAPI_ISteamUGC_SetItemDescription(ISteamUGC* self, UGCUpdateHandle update, const char* description)
{
    return setText(self, "SteamAPI_ISteamUGC_SetItemDescription", update, description, &WorkshopUpdate::description);
}

bool SteamAPI_ISteamUGC_SetItemUpdateLanguage(ISteamUGC* self, UGCUpdateHandle update, const char* language)
{
    // The language is kept on the update only and is not written into the item by applyUpdate.
    return setText(self, "SteamAPI_ISteamUGC_SetItemUpdateLanguage", update, language, &WorkshopUpdate::language);
}

bool SteamAPI_ISteamUGC_SetItemMetadata(ISteamUGC* self, UGCUpdateHandle update, const char* metadata)
{
    return setText(self, "SteamAPI_ISteamUGC_SetItemMetadata", update, metadata, &WorkshopUpdate::metadata);
}

bool SteamAPI_ISteamUGC_SetItemContent(ISteamUGC* self, UGCUpdateHandle update, const char* folder)
{
    // Only the folder path is kept here. It is checked and copied into the store at submission.
    return setText(self, "SteamAPI_ISteamUGC_SetItemContent", update, folder, &WorkshopUpdate::content);
}

bool SteamAPI_ISteamUGC_SetItemPreview(ISteamUGC* self, UGCUpdateHandle update, const char* previewFile)
{
    // The preview is a file path, checked and copied into the store at submission.
    return setText(self, "SteamAPI_ISteamUGC_SetItemPreview", update, previewFile, &WorkshopUpdate::preview);
}

bool SteamAPI_ISteamUGC_SetItemVisibility(ISteamUGC* self, UGCUpdateHandle handle, int visibility)
{
    ContextState* state = workshopActive(self);
    return changeUpdate(state, false, fmt::format("SteamAPI_ISteamUGC_SetItemVisibility({}, {})", handle, visibility),
                        [&](WorkshopUpdate& update) { return setVisibility(update, visibility); }, handle);
}

bool SteamAPI_ISteamUGC_SetItemTags(ISteamUGC* self, UGCUpdateHandle handle, const SteamTextList* tags)
{
    ContextState* state = workshopActive(self);
    // Tags replace any earlier list on the update. The recorded call shows them joined with "|".
    const std::vector<std::string> list = readTextList(tags);
    return changeUpdate(state, false,
                        fmt::format("SteamAPI_ISteamUGC_SetItemTags({}, [{}])", handle, fmt::join(list, "|")),
                        [&](WorkshopUpdate& update) {
                            update.tags = list;
                            return true;
                        },
                        handle);
}

SteamCallHandle SteamAPI_ISteamUGC_SubmitItemUpdate(ISteamUGC* self, UGCUpdateHandle update, const char* changeNote)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_SubmitItemUpdate({}, {})", update, workshopText(changeNote)));
    // The change note is stored only while the update is open. submit then rechecks the same
    // conditions and gives 0 when they fail.
    if (WorkshopUpdate* open = openUpdate(*state, update, false))
        open->changeNote = workshopText(changeNote);
    return submit(*state, update, false, "SubmitItemUpdate", 3404, sizeof(UGCSubmitAnswer));
}

int SteamAPI_ISteamUGC_GetItemUpdateProgress(ISteamUGC* self, UGCUpdateHandle handle, std::uint64_t* processed,
                                             std::uint64_t* total)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_GetItemUpdateProgress({})", handle));
    WorkshopState& workshop = workshopOf(*state);
    const auto it = workshop.updates.find(handle);
    if (it == workshop.updates.end())
        return 0;
    // Until the answer arrives a submitted update reads as half uploaded.
    const WorkshopUpdate& update = it->second;
    // Both counts are 0 for an update not submitted. A submitted update of 1000 stored bytes reads
    // as 500 of 1000.
    if (processed)
        *processed = update.submitted ? update.bytes / 2 : 0;
    if (total)
        *total = update.submitted ? update.bytes : 0;
    // Status 3 while submitted, otherwise 0. An unknown handle, including one erased after its
    // answer, also gives 0.
    return update.submitted ? 3 : 0;
}

SteamCallHandle SteamAPI_ISteamUGC_AddAppDependency(ISteamUGC* self, std::uint64_t item, std::uint32_t app)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_AddAppDependency({}, {})", item, app));
    // Only recorded. A new call handle is returned, but no answer is built and no state changes.
    return state->newCall();
}

SteamCallHandle SteamAPI_ISteamUGC_RemoveAppDependency(ISteamUGC* self, std::uint64_t item, std::uint32_t app)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_RemoveAppDependency({}, {})", item, app));
    // Only recorded, like adding a dependency; no item keeps a list of dependencies.
    return state->newCall();
}

SteamCallHandle SteamAPI_ISteamUGC_StartPlaytimeTracking(ISteamUGC* self, const std::uint64_t* items, std::uint32_t count)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_StartPlaytimeTracking({})", joinIds(items, count)));
    // Only recorded; the ids are not kept anywhere.
    return state->newCall();
}

SteamCallHandle SteamAPI_ISteamUGC_StopPlaytimeTracking(ISteamUGC* self, const std::uint64_t* items, std::uint32_t count)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUGC_StopPlaytimeTracking({})", joinIds(items, count)));
    // Only recorded, like starting tracking.
    return state->newCall();
}

bool SteamAPI_ISteamUGC_ShowWorkshopEULA(ISteamUGC* self)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return false;
    state->record("SteamAPI_ISteamUGC_ShowWorkshopEULA()");
    // Nothing is shown. True only means the context is active.
    return true;
}

SteamCallHandle SteamAPI_ISteamUGC_GetWorkshopEULAStatus(ISteamUGC* self)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record("SteamAPI_ISteamUGC_GetWorkshopEULAStatus()");
    return state->startRequest("GetWorkshopEULAStatus", 3420, sizeof(UGCAgreementAnswer), [state](int result) {
        WorkshopState& workshop = workshopOf(*state);
        // The world can script a series of answers, used one per answered request in order. Once
        // they run out, every request answers with the world's standing agreement.
        const auto& answers = worldOf(*state).agreementAnswers;
        const kvn::steam::sdk::WorkshopAgreementAnswer& given =
            workshop.agreementAnswersUsed < answers.size() ? answers[workshop.agreementAnswersUsed++] : worldOf(*state).agreement;
        auto answer = zeroed<UGCAgreementAnswer>();
        answer.result = result;
        // An answer with app 0 reports the running app. The version is always 1.
        answer.app = given.app ? given.app : state->appID;
        answer.version = 1;
        answer.accepted = given.accepted;
        answer.needsAction = given.needsAction;
        return workshopBytesOf(answer);
    });
}

SteamCallHandle SteamAPI_ISteamRemoteStorage_FileShare(ISteamRemoteStorage* self, const char* name)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    const std::string file = workshopText(name);
    state->record(fmt::format("SteamAPI_ISteamRemoteStorage_FileShare({})", file));
    WorkshopState& workshop = workshopOf(*state);
    const auto written = cloudFile(*state, file);
    const auto shared = workshop.sharedFiles.find(file);
    // No cloud file gives ResultFail. A file already shared with the same bytes gives
    // ResultFileNotFound. Otherwise the share succeeds, so sharing again after the file's contents
    // change succeeds.
    const int code = !written                                                                ? ResultFail
                     : shared != workshop.sharedFiles.end() && shared->second == *written ? ResultFileNotFound
                                                                                          : WorkshopResultOK;
    return state->startRequest(
        "FileShare", 1307, sizeof(FileShareAnswer),
        [state, file, code, written](int result) {
            auto answer = zeroed<FileShareAnswer>();
            answer.result = result == WorkshopResultOK ? code : result;
            // A shared file gets the handle by which leaderboards attach it and others download it.
            answer.file = answer.result == WorkshopResultOK ? kvn::steam::sdk::shareCloudFile(*state, file, std::string(written->begin(), written->end()))
                                                    : std::hash<std::string>()(file);
            // The name is cut to the answer's fixed field.
            copyText(file, answer.name);
            return workshopBytesOf(answer);
        },
        [state, file, code, written](int result) {
            // The shared bytes are remembered only after a fully successful delivery. This is what
            // later makes an unchanged re-share fail.
            if (result == WorkshopResultOK && code == WorkshopResultOK)
                workshopOf(*state).sharedFiles[file] = *written;
        });
}

SteamCallHandle SteamAPI_ISteamRemoteStorage_PublishWorkshopFile(ISteamRemoteStorage* self, const char* file,
                                                                 const char* previewFile, std::uint32_t consumerApp,
                                                                 const char* title, const char* description,
                                                                 int visibility, const SteamTextList* tags, int fileType)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    const std::string name = workshopText(file);
    state->record(fmt::format("SteamAPI_ISteamRemoteStorage_PublishWorkshopFile({}, {}, {}, {}, {}, {}, [{}], {})", name,
                              workshopText(previewFile), consumerApp, workshopText(title), workshopText(description), visibility,
                              fmt::join(readTextList(tags), "|"), fileType));
    // Only the running app can publish; any other app gives call handle 0.
    if (consumerApp != state->appID)
        return 0;
    const auto written = cloudFile(*state, name);
    // A missing cloud file still starts the request. The request then answers file-not-found and
    // adds no item.
    const int code = written ? WorkshopResultOK : ResultFileNotFound;
    WorkshopItemInfo info;
    info.app = consumerApp;
    info.owner = state->steamID;
    info.title = workshopText(title);
    info.description = workshopText(description);
    info.visibility = visibility;
    info.tags = joinTexts(readTextList(tags));
    // The full cloud name is kept. Installs use only its last component.
    info.fileName = name;
    info.legacy = true;
    info.data = written ? std::string(written->begin(), written->end()) : std::string();
    // Shared by both callbacks: the answer builder sets the id, and the second callback adds the
    // item.
    auto item = std::make_shared<WorkshopItemInfo>(std::move(info));
    const bool needs = needsAgreement(*state);
    return state->startRequest(
        "PublishWorkshopFile", 1309, sizeof(LegacyPublishAnswer),
        [state, item, code, needs](int result) {
            const int answerCode = result == WorkshopResultOK ? code : result;
            // The id is taken when the answer is built, and only for a successful answer.
            if (answerCode == WorkshopResultOK)
                item->id = workshopOf(*state).nextItem++;
            auto answer = zeroed<LegacyPublishAnswer>();
            answer.result = answerCode;
            answer.item = item->id;
            answer.needsAgreement = needs;
            return workshopBytesOf(answer);
        },
        [state, item](int) {
            // Id 0 means the answer failed, so no item is added.
            if (item->id == 0)
                return;
            // Stamped when the item comes into being, as a current item is, so that items made in
            // one frame list in the order their ids were given whatever second the call was made.
            item->created = item->updated = now();
            // The record is added as built here, under the id the answer reported.
            workshopOf(*state).items[item->id].info = *item;
        });
}

PublishedFileUpdateHandle SteamAPI_ISteamRemoteStorage_CreatePublishedFileUpdateRequest(ISteamRemoteStorage* self,
                                                                                        std::uint64_t id)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamRemoteStorage_CreatePublishedFileUpdateRequest({})", id));
    WorkshopState& workshop = workshopOf(*state);
    const WorkshopItem* item = findItem(workshop, id);
    // Only legacy items take this kind of update; other items go through StartItemUpdate.
    if (!item || !item->info.legacy)
        return 0;
    const PublishedFileUpdateHandle handle = workshop.nextHandle++;
    WorkshopUpdate& update = workshop.updates[handle];
    // Marked legacy, so only the legacy setters and the commit below accept this handle.
    update.legacy = true;
    update.item = id;
    return handle;
}

bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFileFile(ISteamRemoteStorage* self, PublishedFileUpdateHandle update,
                                                          const char* file)
{
    // The name is of a user cloud file. It is read at commit, and the read decides whether the
    // commit succeeds.
    return setLegacyText(self, "SteamAPI_ISteamRemoteStorage_UpdatePublishedFileFile", update, file, &WorkshopUpdate::content);
}

bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFilePreviewFile(ISteamRemoteStorage* self,
                                                                 PublishedFileUpdateHandle update, const char* previewFile)
{
    // A legacy preview is kept as given and becomes the item's preview without any copy.
    return setLegacyText(self, "SteamAPI_ISteamRemoteStorage_UpdatePublishedFilePreviewFile", update, previewFile,
                         &WorkshopUpdate::preview);
}

bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFileTitle(ISteamRemoteStorage* self, PublishedFileUpdateHandle update,
                                                           const char* title)
{
    return setLegacyText(self, "SteamAPI_ISteamRemoteStorage_UpdatePublishedFileTitle", update, title, &WorkshopUpdate::title);
}

bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFileDescription(ISteamRemoteStorage* self,
                                                                 PublishedFileUpdateHandle update, const char* description)
{
    return setLegacyText(self, "SteamAPI_ISteamRemoteStorage_UpdatePublishedFileDescription", update, description,
                         &WorkshopUpdate::description);
}

bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFileSetChangeDescription(ISteamRemoteStorage* self,
                                                                          PublishedFileUpdateHandle update,
                                                                          const char* changeDescription)
{
    // Stored as the update's change note, the same field the UGC submit fills.
    return setLegacyText(self, "SteamAPI_ISteamRemoteStorage_UpdatePublishedFileSetChangeDescription", update,
                         changeDescription, &WorkshopUpdate::changeNote);
}

bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFileVisibility(ISteamRemoteStorage* self,
                                                                PublishedFileUpdateHandle handle, int visibility)
{
    ContextState* state = workshopActive(self);
    return changeUpdate(state, true,
                        fmt::format("SteamAPI_ISteamRemoteStorage_UpdatePublishedFileVisibility({}, {})", handle, visibility),
                        [&](WorkshopUpdate& update) { return setVisibility(update, visibility); }, handle);
}

bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFileTags(ISteamRemoteStorage* self, PublishedFileUpdateHandle handle,
                                                          const SteamTextList* tags)
{
    ContextState* state = workshopActive(self);
    const std::vector<std::string> list = readTextList(tags);
    return changeUpdate(state, true,
                        fmt::format("SteamAPI_ISteamRemoteStorage_UpdatePublishedFileTags({}, [{}])", handle,
                                    fmt::join(list, "|")),
                        [&](WorkshopUpdate& update) {
                            // Replaces any earlier tag list on the update; the tags are joined
                            // with commas when applied.
                            update.tags = list;
                            return true;
                        },
                        handle);
}

SteamCallHandle SteamAPI_ISteamRemoteStorage_CommitPublishedFileUpdate(ISteamRemoteStorage* self,
                                                                       PublishedFileUpdateHandle update)
{
    ContextState* state = workshopActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamRemoteStorage_CommitPublishedFileUpdate({})", update));
    // Goes through the same path as UGC submits but answers in the legacy layout. The legacy data
    // and file name are applied only after a successful answer.
    return submit(*state, update, true, "CommitPublishedFileUpdate", 1316, sizeof(LegacyPublishAnswer));
}
