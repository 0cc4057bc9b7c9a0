#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Logger.hpp"
#include "platform/steam/CallbackHandle.hpp"

namespace kvn::steam
{

class SteamAPI;

// The game's Steam Workshop items, read and published. Reading: subscriptions and their changes,
// item state, downloads and install folders, the file of a legacy single-file item, item details
// fetched once per id and cached, the user's own publications gathered page by page, app
// dependencies and playtime tracking. Publishing: creation of current or legacy items, updates
// through update handles, submission and its progress, legacy file uploads and the Workshop legal
// agreement. Every Steam answer arrives in a later frame and lands in a record that callers poll.
// Owned by the Steam API object, which calls runFrame once per frame. Main thread only.
class SteamWorkshop
{
public:
    // The details of one item, shared between the cache and its readers.
    struct Metadata
    {
        std::uint64_t fileId = 0;
        bool loaded = false;
        bool failed = false;
        // The preview image address, then those additional previews that are images.
        std::vector<std::string> imageUrls;
        // Key-value tags; the first value of a repeated key wins.
        std::map<std::string, std::string> keyValues;
        std::vector<std::uint32_t> dependencies;
        std::string name;
        std::string description;
        std::string raw;
        std::string tags;
        std::string filename;
        std::int32_t visibility = 0;
        std::uint64_t uploader = 0;
        std::uint32_t timestampCreate = 0;
        std::uint32_t timestampUpdate = 0;
    };

    struct PendingQuery
    {
        std::uint64_t queryHandle = 0;
        priv::CallbackHandlePtr callHandle;
        bool done = false;
    };

    struct InstallInfo
    {
        bool installed = false;
        bool legacy = false;
        // The install folder; for a legacy item the path of its file.
        std::string folder;
        std::uint64_t sizeOnDisk = 0;
        std::uint32_t timestamp = 0;
    };

    struct CreationResult
    {
        std::uint64_t fileId = 0;
        // 0 while pending, then Steam's result code; 2 when the answer could not be delivered.
        std::int32_t result = 0;
    };

    struct PendingUpdate
    {
        std::uint64_t handle = 0;
        bool legacy = false;
        std::string changeNote;
        std::uint64_t fileId = 0;
        std::int32_t result = 0;
        std::int32_t status = 0;
        std::uint64_t bytesProcessed = 0;
        std::uint64_t bytesTotal = 1;
    };

    struct PendingLegacyFileWrite
    {
        // 1 in progress, 2 done, 3 failed.
        std::int32_t status = 1;
        std::string data;
    };

    struct ProgressReport
    {
        std::uint64_t fileId = 0;
        std::int32_t result = 0;
        std::int32_t status = 0;
        std::uint64_t bytesProcessed = 0;
        std::uint64_t bytesTotal = 1;
    };

    // Registers the download and subscription notices.
    explicit SteamWorkshop(SteamAPI& core);
    // Releases the details queries still pending, then cancels every outstanding answer.
    virtual ~SteamWorkshop();
    SteamWorkshop(const SteamWorkshop&) = delete;
    SteamWorkshop& operator=(const SteamWorkshop&) = delete;

    // Releases the query handles of details queries whose answer arrived.
    void runFrame();

    bool download(std::uint64_t item, bool highPriority);
    // Steam's item-state bits: 1 subscribed, 2 legacy, 4 installed, 8 needs update,
    // 16 downloading, 32 download pending.
    std::uint32_t getItemState(std::uint64_t item);
    InstallInfo getInstallInfo(std::uint64_t item);
    // At most `limit` bytes of an installed legacy item's file (a negative limit reads it
    // whole); empty for anything else or when the file cannot be read.
    std::string getLegacyData(std::uint64_t item, std::int32_t limit);
    std::vector<std::uint64_t> listSubscriptions();
    // True once per change of the subscriptions (and at the first call).
    bool pollSubscriptionUpdate();

    // Gathers the user's published items anew, page by page; cancels a refresh in flight.
    void updatePublications();
    std::vector<std::uint64_t> listPublications() const { return publications; }
    bool isPublicationListUpToDate() const { return publicationsUpToDate; }

    // The item's cached details, starting their query the first time the id is asked for.
    std::shared_ptr<Metadata> getMetadata(std::uint64_t item);

    void setAppDependency(std::uint64_t item, std::uint32_t app, bool add);
    void startPlaytimeTracking(std::vector<std::uint64_t> items);
    void stopPlaytimeTracking(std::vector<std::uint64_t> items);

    // Creation ids start at 1 and are shared by both kinds of creation.
    std::int32_t create();
    std::int32_t createLegacy(const std::string& fileName);
    // (fileId, result): (0, 0) while pending or unknown; a finished creation is reported once.
    std::pair<std::uint64_t, std::int32_t> pollCreationResult(std::int32_t creationId);

    std::uint64_t updateItemInit(std::uint64_t item, bool legacy);
    // Fields: 1 content, 2 title, 3 description, 4 preview, 5 tags (comma-separated),
    // 6 language, 7 visibility (decimal), 8 metadata, 9 change note.
    bool updateItemSet(std::uint64_t handle, std::int32_t field, const std::string& value);
    // Whether the submission was sent.
    bool updateItemFinish(std::uint64_t handle);
    // A finished update is reported once and then reads as unknown.
    ProgressReport pollUpdateProgress(std::uint64_t handle);

    // Writes the file to remote storage and shares it; a write of a name still in progress is
    // ignored.
    void writeLegacyFile(const std::string& name, const std::string& data);
    // 0 unknown, 1 in progress, 2 done, 3 failed.
    std::int32_t getLegacyFileWriteStatus(const std::string& name) const;

    void updateLicenseAgreementStatus();
    bool showLicenseAgreement();
    bool isLicenseAgreementAccepted() const { return agreementAccepted; }

private:
    void onDownloaded(const void* data);
    void onSubscriptionsChanged(const void* data);
    void queryPublicationPage(std::uint32_t page);
    void onPublicationPage(std::uint64_t queryHandle, std::uint32_t page, const void* data, bool ioFailure);
    void copyQueryResult(std::uint64_t queryHandle, std::uint32_t index, Metadata& metadata);
    void watchCreation(const std::shared_ptr<CreationResult>& record, std::uint64_t call, std::int32_t callbackId);
    void onLegacyFileWritten(const std::string& name, const std::shared_ptr<PendingLegacyFileWrite>& record,
                             const void* data, bool ioFailure);
    void onLegacyFileShared(const std::string& name, const std::shared_ptr<PendingLegacyFileWrite>& record,
                            const void* data, bool ioFailure);
    // Keeps a call-result handle in the list and hands a weak reference to the Steam API object.
    void track(std::vector<priv::CallbackHandlePtr>& list, priv::CallbackHandlePtr handle);

    SteamAPI& core;
    priv::CallbackHandlePtr downloadHandle;
    priv::CallbackHandlePtr subscriptionsHandle;
    std::vector<priv::CallbackHandlePtr> agreementCalls;
    std::vector<priv::CallbackHandlePtr> creationCalls;
    std::vector<priv::CallbackHandlePtr> updateCalls;
    std::vector<priv::CallbackHandlePtr> legacyWriteCalls;
    std::vector<priv::CallbackHandlePtr> publicationCalls;
    // Query handles of the publication pages in flight, released once answered or cancelled.
    std::vector<std::uint64_t> publicationQueries;
    std::vector<std::uint64_t> publications;
    bool publicationsUpToDate = false;
    std::unordered_map<std::uint64_t, std::shared_ptr<Metadata>> metadataCache;
    std::vector<std::shared_ptr<PendingQuery>> pendingQueries;
    bool subscriptionsChanged = true;
    std::int32_t nextCreationId = 1;
    std::unordered_map<std::int32_t, std::shared_ptr<CreationResult>> creations;
    std::unordered_map<std::uint64_t, std::shared_ptr<PendingUpdate>> updates;
    std::unordered_map<std::string, std::shared_ptr<PendingLegacyFileWrite>> legacyWrites;
    bool agreementAccepted = false;
    Logger logger{"SteamWorkshop"};
};

} // namespace kvn::steam
