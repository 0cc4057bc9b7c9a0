/*
 * Connects the script side to Steam's workshop: notices of downloads and subscription changes,
 * per-item detail queries cached by item id, a paged listing of the user's own publications, item
 * creation, field-by-field updates and their submission, legacy remote-storage files that are
 * written and then shared, and the workshop agreement. Each asynchronous request gets a handler
 * registered with the Steam API object, and its answer lands in a shared record that callers poll
 * by creation id, update handle, file name or item id. When a poll sees the final result of a
 * creation or an update, it removes the record. Detail queries are released by runFrame once done,
 * and publication queries as each page is read; the destructor releases whatever remains.
 */
#include "platform/steam/SteamWorkshop.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/DataStream.hpp"
#include "core/Strings.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::steam
{

namespace
{

// ResultNotDelivered is also set locally for requests that were never sent or whose answer failed,
// and ResultUnchanged counts as success when a legacy file is shared.
constexpr std::int32_t WorkshopResultOK = 1;
constexpr std::int32_t ResultNotDelivered = 2;
constexpr std::int32_t ResultUnchanged = 9;

// In makeCallResultHandle or makeCallbackHandle, each id is paired with the size of the struct its
// answer is read as; the creation handler reads both creation ids as UGCCreateAnswer.
constexpr std::int32_t QueryCompletedCallback = 3401;
constexpr std::int32_t CreatedCallback = 3403;
constexpr std::int32_t SubmittedCallback = 3404;
constexpr std::int32_t DownloadedCallback = 3406;
constexpr std::int32_t SubscriptionsCallback = 3418;
constexpr std::int32_t AgreementCallback = 3420;
constexpr std::int32_t LegacyPublishedCallback = 1309;
constexpr std::int32_t LegacyCommittedCallback = 1316;
constexpr std::int32_t FileWrittenCallback = 1331;
constexpr std::int32_t FileSharedCallback = 1307;

// Every call passes one byte less than these sizes, so the last byte of a zeroed buffer stays a
// terminator.
constexpr std::size_t TagValueBufferSize = 32768;
constexpr std::size_t TagKeyBufferSize = 2048;
constexpr std::size_t FolderBufferSize = 2048;

// The user's published items (list 0), usable in game (matching 10), oldest first (sort 1).
constexpr int PublishedList = 0;
constexpr int UsableInGame = 10;
constexpr int CreationOrder = 1;

// Copies the answer bytes instead of casting, so the alignment of the answer buffer does not
// matter; every caller checks data for null first.
template <typename T> T readAnswer(const void* data)
{
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

std::string bufferText(const std::vector<char>& buffer)
{
    // Stops at the first zero or at the end of the buffer, so an unterminated buffer gives at most
    // its full size.
    return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

template <std::size_t N> std::string fieldText(const char (&field)[N])
{
    // The same bound for the fixed text fields of an answer struct.
    return std::string(field, strnlen(field, N));
}

// A decimal integer at the start of the text (after blanks); 0 when there is none.
std::int32_t readInteger(const std::string& text)
{
    // For example, "  42abc" gives 42, "abc" gives 0 and "99999999999" gives INT_MAX.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

void switchOnQueryDetails(ISteamUGC* ugc, UGCQueryHandle query)
{
    // Called before the query is sent, so the answer carries the tags, extra previews, long
    // description and metadata that copyQueryResult reads.
    SteamAPI_ISteamUGC_SetReturnKeyValueTags(ugc, query, true);
    SteamAPI_ISteamUGC_SetReturnAdditionalPreviews(ugc, query, true);
    SteamAPI_ISteamUGC_SetReturnLongDescription(ugc, query, true);
    SteamAPI_ISteamUGC_SetReturnMetadata(ugc, query, true);
}

} // namespace

SteamWorkshop::SteamWorkshop(SteamAPI& core) : core(core)
{
    // Plain callbacks held for the workshop's life, since Steam sends these notices without a
    // request.
    downloadHandle = priv::makeCallbackHandle([this](void* data, bool) { onDownloaded(data); }, DownloadedCallback,
                                              sizeof(UGCDownloadNotice));
    subscriptionsHandle = priv::makeCallbackHandle([this](void* data, bool) { onSubscriptionsChanged(data); },
                                                   SubscriptionsCallback, sizeof(UGCSubscriptionNotice));
}

SteamWorkshop::~SteamWorkshop()
{
    // Queries not yet released by runFrame, whether finished or still waiting, are released here.
    if (!pendingQueries.empty())
    {
        logger.debug("Workshop shutting down, cancelling {} queries...", pendingQueries.size());
        for (const std::shared_ptr<PendingQuery>& query : pendingQueries)
            SteamAPI_ISteamUGC_ReleaseQueryUGCRequest(SteamAPI_SteamUGC(), query->queryHandle);
    }
    // Publication pages still waiting for their answer are released too.
    for (std::uint64_t query : publicationQueries)
        SteamAPI_ISteamUGC_ReleaseQueryUGCRequest(SteamAPI_SteamUGC(), query);
}

void SteamWorkshop::track(std::vector<priv::CallbackHandlePtr>& list, priv::CallbackHandlePtr handle)
{
    // The Steam API object dispatches the answer; the list keeps the handle with the workshop's
    // other requests of the same kind.
    core.addPendingHandle(handle);
    priv::addCallbackHandle(list, std::move(handle));
}

void SteamWorkshop::runFrame()
{
    // Only queries marked done, by their answer or at once when the send failed, are released and
    // dropped; each is released once because it leaves the list in the same step.
    std::erase_if(pendingQueries, [](const std::shared_ptr<PendingQuery>& query) {
        if (!query->done)
            return false;
        SteamAPI_ISteamUGC_ReleaseQueryUGCRequest(SteamAPI_SteamUGC(), query->queryHandle);
        return true;
    });
}

// --- items, subscriptions and downloads ---

void SteamWorkshop::onDownloaded(const void* data)
{
    if (!data)
        return;
    const auto notice = readAnswer<UGCDownloadNotice>(data);
    // Notices for other apps are ignored; the outcome is only logged, and callers learn an item's
    // state from getItemState or getInstallInfo.
    if (notice.app != SteamAPI::getAppID())
        return;
    if (notice.result != WorkshopResultOK)
    {
        logger.error("Failed to download workshop item {} (error code {})", notice.item, notice.result);
        return;
    }
    logger.info("Workshop item {} downloaded successfully to path '{}'", notice.item, getInstallInfo(notice.item).folder);
}

void SteamWorkshop::onSubscriptionsChanged(const void* data)
{
    if (!data || readAnswer<UGCSubscriptionNotice>(data).app != SteamAPI::getAppID())
        return;
    logger.info("Subscribed item list changed");
    // The flag latches: several notices before the next poll give one true.
    subscriptionsChanged = true;
}

bool SteamWorkshop::download(std::uint64_t item, bool highPriority)
{
    logger.info("Downloading item {} from the workshop...", item);
    // True when Steam accepted the request; completion arrives later through onDownloaded.
    return SteamAPI_ISteamUGC_DownloadItem(SteamAPI_SteamUGC(), item, highPriority);
}

std::uint32_t SteamWorkshop::getItemState(std::uint64_t item)
{
    return SteamAPI_ISteamUGC_GetItemState(SteamAPI_SteamUGC(), item);
}

SteamWorkshop::InstallInfo SteamWorkshop::getInstallInfo(std::uint64_t item)
{
    InstallInfo info;
    std::vector<char> folder(FolderBufferSize, 0);
    info.installed = SteamAPI_ISteamUGC_GetItemInstallInfo(SteamAPI_SteamUGC(), item, &info.sizeOnDisk, folder.data(),
                                                           FolderBufferSize - 1, &info.timestamp);
    if (!info.installed)
    {
        info.sizeOnDisk = 0;
        info.timestamp = 0;
        return info;
    }
    info.folder = bufferText(folder);
    // The bit with value 2 in the item state marks the item as legacy.
    info.legacy = (getItemState(item) & 2) != 0;
    return info;
}

std::string SteamWorkshop::getLegacyData(std::uint64_t item, std::int32_t limit)
{
    const InstallInfo info = getInstallInfo(item);
    // Only installed legacy items with a path are read, and the path is opened as one file.
    if (!info.installed || !info.legacy || info.folder.empty())
        return {};
    DataStream stream;
    if (!stream.openFile(info.folder))
        return {};
    // A negative limit widens to a huge unsigned one: the whole file.
    const std::uint64_t count =
        std::min<std::uint64_t>(stream.getSize(), static_cast<std::uint64_t>(static_cast<std::int64_t>(limit)));
    // For example, limit 100 with a 40-byte file reads 40 bytes; limit 0 or an empty file gives
    // empty text.
    if (count == 0)
        return {};
    std::string bytes(count, '\0');
    // A failed read gives empty text, not a partial buffer.
    if (!stream.read(bytes.data(), count))
        return {};
    return bytes;
}

std::vector<std::uint64_t> SteamWorkshop::listSubscriptions()
{
    ISteamUGC* ugc = SteamAPI_SteamUGC();
    const std::uint32_t count = SteamAPI_ISteamUGC_GetNumSubscribedItems(ugc);
    std::vector<std::uint64_t> items(count, 0);
    const std::uint32_t returned = SteamAPI_ISteamUGC_GetSubscribedItems(ugc, items.data(), count);
    // If Steam returns fewer ids than it counted, say 3 of 5, only those 3 are kept.
    items.resize(std::min(count, returned));
    return items;
}

bool SteamWorkshop::pollSubscriptionUpdate()
{
    // Reading clears the flag: the first poll after a change gives true, the next one false.
    return std::exchange(subscriptionsChanged, false);
}

// --- item details ---

std::shared_ptr<SteamWorkshop::Metadata> SteamWorkshop::getMetadata(std::uint64_t item)
{
    // A cached object is returned as it stands, whether it is loading, loaded or failed, so a
    // failed item is not asked for again.
    if (const auto cached = metadataCache.find(item); cached != metadataCache.end())
        return cached->second;
    logger.debug("Fetching metadata for item {}...", item);
    auto metadata = std::make_shared<Metadata>();
    metadata->fileId = item;
    auto query = std::make_shared<PendingQuery>();

    ISteamUGC* ugc = SteamAPI_SteamUGC();
    query->queryHandle = SteamAPI_ISteamUGC_CreateQueryUGCDetailsRequest(ugc, &item, 1);
    switchOnQueryDetails(ugc, query->queryHandle);
    const SteamCallHandle call = SteamAPI_ISteamUGC_SendQueryUGCRequest(ugc, query->queryHandle);
    // The query is listed before its answer, so runFrame or the destructor releases its handle in
    // every case.
    pendingQueries.push_back(query);

    // The handler holds the query only weakly, and when that record is gone the answer counts as
    // failed; the metadata is held strongly, so it is filled even if the caller let it go.
    const std::weak_ptr<PendingQuery> weakQuery = query;
    auto onResult = [this, weakQuery, metadata, item](void* data, bool ioFailure) {
        const std::shared_ptr<PendingQuery> pending = weakQuery.lock();
        if (pending)
            pending->done = true;
        // The query handle is read inside the handler, before runFrame can release it.
        if (!ioFailure && data && readAnswer<UGCQueryAnswer>(data).result == WorkshopResultOK && pending)
        {
            copyQueryResult(pending->queryHandle, 0, *metadata);
            return;
        }
        logger.warn("Failed to download metadata for item {}", item);
        metadata->failed = true;
    };
    if (call == 0)
    {
        // A query that was not sent would stay loading for ever: it fails now, and its handle
        // is released with the next frame.
        query->done = true;
        logger.warn("Failed to download metadata for item {}", item);
        metadata->failed = true;
    }
    else
    {
        query->callHandle = priv::makeCallResultHandle(onResult, QueryCompletedCallback, sizeof(UGCQueryAnswer), call);
        core.addPendingHandle(query->callHandle);
    }
    // Cached in both branches; onPublicationPage may later replace the entry with a fresh object.
    metadataCache[item] = metadata;
    return metadata;
}

void SteamWorkshop::copyQueryResult(std::uint64_t queryHandle, std::uint32_t index, Metadata& metadata)
{
    ISteamUGC* ugc = SteamAPI_SteamUGC();
    // loaded is set before any field is read, so an item whose calls all fail still counts as
    // loaded, with empty fields.
    metadata.loaded = true;
    std::vector<char> value(TagValueBufferSize, 0);
    std::vector<char> key(TagKeyBufferSize, 0);
    const auto clear = [](std::vector<char>& buffer) { std::fill(buffer.begin(), buffer.end(), 0); };

    if (SteamAPI_ISteamUGC_GetQueryUGCPreviewURL(ugc, queryHandle, index, value.data(), TagValueBufferSize - 1))
        metadata.imageUrls.push_back(bufferText(value));

    const std::uint32_t previews = SteamAPI_ISteamUGC_GetQueryUGCNumAdditionalPreviews(ugc, queryHandle, index);
    for (std::uint32_t j = 0; j < previews; ++j)
    {
        clear(value);
        // Only additional previews whose type comes back as 0 are kept; type starts at 255, so a
        // call that leaves it unwritten adds nothing.
        int type = 255;
        if (SteamAPI_ISteamUGC_GetQueryUGCAdditionalPreview(ugc, queryHandle, index, j, value.data(), TagValueBufferSize - 1,
                                                            nullptr, 0, &type) &&
            type == 0)
            metadata.imageUrls.push_back(bufferText(value));
    }

    const std::uint32_t tags = SteamAPI_ISteamUGC_GetQueryUGCNumKeyValueTags(ugc, queryHandle, index);
    for (std::uint32_t j = 0; j < tags; ++j)
    {
        // Both buffers are zeroed before each tag, so no bytes of a longer earlier tag remain
        // behind a shorter one.
        clear(key);
        clear(value);
        if (SteamAPI_ISteamUGC_GetQueryUGCKeyValueTag(ugc, queryHandle, index, j, key.data(), TagKeyBufferSize - 1, value.data(),
                                                      TagValueBufferSize - 1))
            metadata.keyValues.emplace(bufferText(key), bufferText(value));
    }

    // If the result can't be read, every field below keeps its value, such as the file id that
    // getMetadata set.
    auto details = std::make_unique<UGCItemDetails>();
    if (SteamAPI_ISteamUGC_GetQueryUGCResult(ugc, queryHandle, index, details.get()))
    {
        metadata.fileId = details->item;
        metadata.uploader = details->owner;
        // The fixed text fields go through fieldText, so a field filled to its end without a
        // terminator stays bounded.
        metadata.name = fieldText(details->title);
        metadata.description = fieldText(details->description);
        metadata.tags = fieldText(details->tags);
        metadata.visibility = details->visibility;
        metadata.filename = fieldText(details->fileName);
        metadata.timestampCreate = details->created;
        metadata.timestampUpdate = details->updated;
    }

    clear(value);
    if (SteamAPI_ISteamUGC_GetQueryUGCMetadata(ugc, queryHandle, index, value.data(), TagValueBufferSize - 1))
        metadata.raw = bufferText(value);
}

// --- publications ---

void SteamWorkshop::updatePublications()
{
    // Starts over: this list drops the handles of earlier answers, open pages are released, and
    // the list is rebuilt from page 1.
    publicationsUpToDate = false;
    publicationCalls.clear();
    for (std::uint64_t query : publicationQueries)
        SteamAPI_ISteamUGC_ReleaseQueryUGCRequest(SteamAPI_SteamUGC(), query);
    publicationQueries.clear();
    publications.clear();
    queryPublicationPage(1);
}

void SteamWorkshop::queryPublicationPage(std::uint32_t page)
{
    ISteamUGC* ugc = SteamAPI_SteamUGC();
    const std::uint32_t app = SteamAPI::getAppID();
    // The account id is the low 32 bits of the 64-bit user id.
    const auto account = static_cast<std::uint32_t>(SteamAPI::getSteamID() & 0xffffffffu);
    const UGCQueryHandle query =
        SteamAPI_ISteamUGC_CreateQueryUserUGCRequest(ugc, account, PublishedList, UsableInGame, CreationOrder, app, app, page);
    switchOnQueryDetails(ugc, query);
    const SteamCallHandle call = SteamAPI_ISteamUGC_SendQueryUGCRequest(ugc, query);
    // Listed before the answer, so updatePublications or the destructor can release it if the page
    // never answers.
    publicationQueries.push_back(query);
    track(publicationCalls, priv::makeCallResultHandle(
                                [this, query, page](void* data, bool ioFailure) { onPublicationPage(query, page, data, ioFailure); },
                                QueryCompletedCallback, sizeof(UGCQueryAnswer), call));
}

void SteamWorkshop::onPublicationPage(std::uint64_t queryHandle, std::uint32_t page, const void* data, bool ioFailure)
{
    const auto answer = data ? readAnswer<UGCQueryAnswer>(data) : UGCQueryAnswer{};
    // For example, with 75 matching results and 50 on page 1, page 2 is asked for, and its 25
    // bring the count to 75 and end the refresh; a failed page asks for nothing more and leaves
    // publicationsUpToDate false.
    if (!ioFailure && data && answer.result == WorkshopResultOK)
    {
        ISteamUGC* ugc = SteamAPI_SteamUGC();
        auto details = std::make_unique<UGCItemDetails>();
        // Each result takes one slot in publications, with id 0 when its details can't be read,
        // and its metadata replaces the cached entry for that id.
        for (std::uint32_t i = 0; i < answer.resultsReturned; ++i)
        {
            std::uint64_t id = 0;
            if (SteamAPI_ISteamUGC_GetQueryUGCResult(ugc, queryHandle, i, details.get()))
                id = details->item;
            publications.push_back(id);
            auto metadata = std::make_shared<Metadata>();
            copyQueryResult(queryHandle, i, *metadata);
            metadataCache[id] = metadata;
        }
        // A page without results ends the refresh even when the reported total is higher, so a
        // total that runs ahead of the pages cannot make it ask for pages without end.
        if (answer.resultsReturned > 0 && answer.totalMatching > publications.size())
            queryPublicationPage(page + 1);
        else
            publicationsUpToDate = true;
    }
    // Every answered page, failed or not, drops and releases its own query here.
    std::erase(publicationQueries, queryHandle);
    SteamAPI_ISteamUGC_ReleaseQueryUGCRequest(SteamAPI_SteamUGC(), queryHandle);
}

// --- dependencies and playtime ---

void SteamWorkshop::setAppDependency(std::uint64_t item, std::uint32_t app, bool add)
{
    // add chooses between adding and removing the dependency; neither result is reported.
    if (add)
        SteamAPI_ISteamUGC_AddAppDependency(SteamAPI_SteamUGC(), item, app);
    else
        SteamAPI_ISteamUGC_RemoveAppDependency(SteamAPI_SteamUGC(), item, app);
}

void SteamWorkshop::startPlaytimeTracking(std::vector<std::uint64_t> items)
{
    // An empty list passes a count of 0.
    SteamAPI_ISteamUGC_StartPlaytimeTracking(SteamAPI_SteamUGC(), items.data(), static_cast<std::uint32_t>(items.size()));
}

void SteamWorkshop::stopPlaytimeTracking(std::vector<std::uint64_t> items)
{
    SteamAPI_ISteamUGC_StopPlaytimeTracking(SteamAPI_SteamUGC(), items.data(), static_cast<std::uint32_t>(items.size()));
}

// --- creation ---

void SteamWorkshop::watchCreation(const std::shared_ptr<CreationResult>& record, std::uint64_t call, std::int32_t callbackId)
{
    if (call == 0)
    {
        // A creation that was not sent would stay pending for ever.
        record->result = ResultNotDelivered;
        return;
    }
    // Both answers carry the result, the item id and the agreement flag at the same places.
    static_assert(sizeof(UGCCreateAnswer) == sizeof(LegacyPublishAnswer));
    // Both kinds of answer are read as UGCCreateAnswer; a missing answer sets ResultNotDelivered,
    // and any answer updates agreementAccepted from its needsAgreement flag.
    track(creationCalls, priv::makeCallResultHandle(
                             [this, record](void* data, bool ioFailure) {
                                 if (ioFailure || !data)
                                 {
                                     record->result = ResultNotDelivered;
                                     return;
                                 }
                                 const auto answer = readAnswer<UGCCreateAnswer>(data);
                                 record->fileId = answer.item;
                                 record->result = answer.result;
                                 agreementAccepted = !answer.needsAgreement;
                             },
                             callbackId, sizeof(UGCCreateAnswer), call));
}

std::int32_t SteamWorkshop::create()
{
    // Ids come from an increasing counter; the record is stored before the request, so even an
    // unsent creation polls with a result.
    const std::int32_t id = nextCreationId++;
    auto record = std::make_shared<CreationResult>();
    creations[id] = record;
    watchCreation(record, SteamAPI_ISteamUGC_CreateItem(SteamAPI_SteamUGC(), SteamAPI::getAppID(), 0), CreatedCallback);
    return id;
}

std::int32_t SteamWorkshop::createLegacy(const std::string& fileName)
{
    const std::int32_t id = nextCreationId++;
    auto record = std::make_shared<CreationResult>();
    creations[id] = record;
    // No tags are sent; the file name serves as both the file and the preview file, with an empty
    // title and description.
    const SteamTextList noTags{nullptr, 0};
    const SteamCallHandle call =
        SteamAPI_ISteamRemoteStorage_PublishWorkshopFile(SteamAPI_SteamRemoteStorage(), fileName.c_str(), "", SteamAPI::getAppID(),
                                                         fileName.c_str(), "", 3, &noTags, 0);
    watchCreation(record, call, LegacyPublishedCallback);
    return id;
}

std::pair<std::uint64_t, std::int32_t> SteamWorkshop::pollCreationResult(std::int32_t creationId)
{
    const auto it = creations.find(creationId);
    if (it == creations.end())
        return {0, 0};
    const CreationResult result = *it->second;
    // A final result is returned once; the record is then erased, so the next poll with that id
    // gives {0, 0}.
    if (result.result != 0)
        creations.erase(it);
    return {result.fileId, result.result};
}

// --- updates ---

std::uint64_t SteamWorkshop::updateItemInit(std::uint64_t item, bool legacy)
{
    auto record = std::make_shared<PendingUpdate>();
    record->fileId = item;
    record->legacy = legacy;
    // The handle Steam returns is the key for every later set, finish and poll; a handle already
    // present gets a new record.
    record->handle = legacy ? SteamAPI_ISteamRemoteStorage_CreatePublishedFileUpdateRequest(SteamAPI_SteamRemoteStorage(), item)
                            : SteamAPI_ISteamUGC_StartItemUpdate(SteamAPI_SteamUGC(), SteamAPI::getAppID(), item);
    updates[record->handle] = record;
    return record->handle;
}

bool SteamWorkshop::updateItemSet(std::uint64_t handle, std::int32_t field, const std::string& value)
{
    const auto it = updates.find(handle);
    // Unknown handles and fields outside 1 to 9 are refused.
    if (it == updates.end() || field < 1 || field > 9)
        return false;
    PendingUpdate& update = *it->second;
    const char* text = value.c_str();

    std::vector<std::string> tags;
    std::vector<const char*> tagPointers;
    if (field == 5)
    {
        // Field 5 takes tags separated by commas; the strings stay in tags, so the pointers in
        // tagPointers remain valid during the call.
        tags = split(value, ",", true);
        for (const std::string& tag : tags)
            tagPointers.push_back(tag.c_str());
    }
    // Built for every field but read only by field 5.
    const SteamTextList tagList{tagPointers.data(), static_cast<std::int32_t>(tagPointers.size())};

    if (update.legacy)
    {
        ISteamRemoteStorage* storage = SteamAPI_SteamRemoteStorage();
        switch (field)
        {
        case 1: return SteamAPI_ISteamRemoteStorage_UpdatePublishedFileFile(storage, handle, text);
        case 2: return SteamAPI_ISteamRemoteStorage_UpdatePublishedFileTitle(storage, handle, text);
        case 3: return SteamAPI_ISteamRemoteStorage_UpdatePublishedFileDescription(storage, handle, text);
        case 4: return SteamAPI_ISteamRemoteStorage_UpdatePublishedFilePreviewFile(storage, handle, text);
        case 5: return SteamAPI_ISteamRemoteStorage_UpdatePublishedFileTags(storage, handle, &tagList);
        // The visibility is the leading integer of the text, so "2" gives 2 and "x" gives 0.
        case 7: return SteamAPI_ISteamRemoteStorage_UpdatePublishedFileVisibility(storage, handle, readInteger(value));
        case 9: return SteamAPI_ISteamRemoteStorage_UpdatePublishedFileSetChangeDescription(storage, handle, text);
        default: return false; // no language or metadata for legacy items
        }
    }
    ISteamUGC* ugc = SteamAPI_SteamUGC();
    switch (field)
    {
    case 1: return SteamAPI_ISteamUGC_SetItemContent(ugc, handle, text);
    case 2: return SteamAPI_ISteamUGC_SetItemTitle(ugc, handle, text);
    case 3: return SteamAPI_ISteamUGC_SetItemDescription(ugc, handle, text);
    case 4: return SteamAPI_ISteamUGC_SetItemPreview(ugc, handle, text);
    case 5: return SteamAPI_ISteamUGC_SetItemTags(ugc, handle, &tagList);
    case 6: return SteamAPI_ISteamUGC_SetItemUpdateLanguage(ugc, handle, text);
    case 7: return SteamAPI_ISteamUGC_SetItemVisibility(ugc, handle, readInteger(value));
    case 8: return SteamAPI_ISteamUGC_SetItemMetadata(ugc, handle, text);
    // Only field 9 reaches here: the change note is kept and sent with SubmitItemUpdate in
    // updateItemFinish, so it must be set before finishing.
    default: update.changeNote = value; return true;
    }
}

bool SteamWorkshop::updateItemFinish(std::uint64_t handle)
{
    const auto it = updates.find(handle);
    if (it == updates.end())
        return false;
    // A copy of the pointer, so the handler holds the record even after pollUpdateProgress erases
    // it from updates.
    const std::shared_ptr<PendingUpdate> record = it->second;
    SteamCallHandle call = 0;
    priv::CallbackHandler handler;
    if (record->legacy)
    {
        call = SteamAPI_ISteamRemoteStorage_CommitPublishedFileUpdate(SteamAPI_SteamRemoteStorage(), handle);
        handler = [this, record](void* data, bool ioFailure) {
            if (ioFailure || !data)
            {
                record->result = ResultNotDelivered;
                return;
            }
            const auto answer = readAnswer<LegacyPublishAnswer>(data);
            record->result = answer.result;
            record->fileId = answer.item;
            agreementAccepted = !answer.needsAgreement;
        };
    }
    else
    {
        // The change note set by field 9 is read now, so a later change to that field does not
        // reach this submission.
        call = SteamAPI_ISteamUGC_SubmitItemUpdate(SteamAPI_SteamUGC(), handle, record->changeNote.c_str());
        handler = [this, record](void* data, bool ioFailure) {
            if (ioFailure || !data)
            {
                record->result = ResultNotDelivered;
                return;
            }
            const auto answer = readAnswer<UGCSubmitAnswer>(data);
            record->result = answer.result;
            record->fileId = answer.item;
            agreementAccepted = !answer.needsAgreement;
        };
    }
    // When Steam did not accept the commit or the submission, false is returned and no handler is
    // registered.
    if (call == 0)
        return false;
    track(updateCalls, priv::makeCallResultHandle(std::move(handler),
                                                  record->legacy ? LegacyCommittedCallback : SubmittedCallback,
                                                  record->legacy ? sizeof(LegacyPublishAnswer) : sizeof(UGCSubmitAnswer), call));
    return true;
}

SteamWorkshop::ProgressReport SteamWorkshop::pollUpdateProgress(std::uint64_t handle)
{
    const auto it = updates.find(handle);
    if (it == updates.end())
        return ProgressReport{};
    PendingUpdate& update = *it->second;
    // Progress is refreshed only while the result is 0; after that the last numbers are reported
    // unchanged.
    if (update.result == 0)
    {
        std::uint64_t processed = 0;
        // A report shows 0 of 1 when Steam writes neither number.
        std::uint64_t total = 1;
        update.status = SteamAPI_ISteamUGC_GetItemUpdateProgress(SteamAPI_SteamUGC(), handle, &processed, &total);
        update.bytesProcessed = processed;
        update.bytesTotal = total;
    }
    const ProgressReport report{update.fileId, update.result, update.status, update.bytesProcessed, update.bytesTotal};
    // The final report is returned once; the record is then erased, so the next poll returns an
    // empty report.
    if (update.result != 0)
        updates.erase(it);
    return report;
}

// --- legacy files ---

void SteamWorkshop::writeLegacyFile(const std::string& name, const std::string& data)
{
    // A name whose last write still has status 1 is not written again; any other status, or no
    // record, starts a new write that replaces the old record.
    if (const auto it = legacyWrites.find(name); it != legacyWrites.end() && it->second->status == 1)
        return;
    auto record = std::make_shared<PendingLegacyFileWrite>();
    // The bytes are copied into the record, which the handler holds, so the buffer given to the
    // asynchronous write stays valid until its answer.
    record->data = data;
    legacyWrites[name] = record;
    const SteamCallHandle call = SteamAPI_ISteamRemoteStorage_FileWriteAsync(
        SteamAPI_SteamRemoteStorage(), name.c_str(), record->data.data(), static_cast<std::uint32_t>(record->data.size()));
    if (call == 0)
    {
        // Status 3 marks a failure at any step of the write and share chain; 2 marks success.
        record->status = 3;
        logger.error("Failed to start upload for legacy file {}", name);
        return;
    }
    track(legacyWriteCalls,
          priv::makeCallResultHandle([this, name, record](void* answer, bool ioFailure) { onLegacyFileWritten(name, record, answer, ioFailure); },
                                     FileWrittenCallback, sizeof(FileWriteAsyncAnswer), call));
}

void SteamWorkshop::onLegacyFileWritten(const std::string& name, const std::shared_ptr<PendingLegacyFileWrite>& record,
                                        const void* data, bool ioFailure)
{
    // The copy is no longer needed once Steam has answered, whatever the result.
    record->data.clear();
    record->data.shrink_to_fit();
    if (ioFailure || !data || readAnswer<FileWriteAsyncAnswer>(data).result != WorkshopResultOK)
    {
        record->status = 3;
        logger.error("Failed to upload legacy file {}", name);
        return;
    }
    // Sharing follows only a successful write; its handler joins the same list.
    const SteamCallHandle call = SteamAPI_ISteamRemoteStorage_FileShare(SteamAPI_SteamRemoteStorage(), name.c_str());
    if (call == 0)
    {
        // A share that was not sent would hold the name in progress for ever.
        record->status = 3;
        logger.error("Failed to share legacy file {} (error code {})", name, -1);
        return;
    }
    track(legacyWriteCalls,
          priv::makeCallResultHandle([this, name, record](void* answer, bool failed) { onLegacyFileShared(name, record, answer, failed); },
                                     FileSharedCallback, sizeof(FileShareAnswer), call));
}

void SteamWorkshop::onLegacyFileShared(const std::string& name, const std::shared_ptr<PendingLegacyFileWrite>& record,
                                       const void* data, bool ioFailure)
{
    // -1 stands for no answer at all, so it reaches the failure branch and is logged.
    const std::int32_t result = ioFailure || !data ? -1 : readAnswer<FileShareAnswer>(data).result;
    if (result == WorkshopResultOK)
    {
        record->status = 2;
        return;
    }
    if (result == ResultUnchanged)
    {
        logger.info("Legacy file contents for {} are identical", name);
        record->status = 2;
        return;
    }
    record->status = 3;
    logger.error("Failed to share legacy file {} (error code {})", name, result);
}

std::int32_t SteamWorkshop::getLegacyFileWriteStatus(const std::string& name) const
{
    const auto it = legacyWrites.find(name);
    // 0 for names never written; records are kept after they finish, so the last status stays
    // readable.
    return it == legacyWrites.end() ? 0 : it->second->status;
}

// --- the legal agreement ---

void SteamWorkshop::updateLicenseAgreementStatus()
{
    const SteamCallHandle call = SteamAPI_ISteamUGC_GetWorkshopEULAStatus(SteamAPI_SteamUGC());
    // A request Steam did not accept leaves agreementAccepted as it was.
    if (call == 0)
        return;
    track(agreementCalls, priv::makeCallResultHandle(
                              [this](void* data, bool ioFailure) {
                                  if (ioFailure || !data)
                                      return;
                                  const auto answer = readAnswer<UGCAgreementAnswer>(data);
                                  // Answers for other apps are ignored; accepted counts only when
                                  // no further action is needed.
                                  if (answer.app != SteamAPI::getAppID())
                                      return;
                                  agreementAccepted = answer.accepted && !answer.needsAction;
                              },
                              AgreementCallback, sizeof(UGCAgreementAnswer), call));
}

bool SteamWorkshop::showLicenseAgreement()
{
    // Without the overlay, nothing is shown and false is returned.
    if (!SteamAPI_ISteamUtils_IsOverlayEnabled(SteamAPI_SteamUtils()))
        return false;
    return SteamAPI_ISteamUGC_ShowWorkshopEULA(SteamAPI_SteamUGC());
}

} // namespace kvn::steam
