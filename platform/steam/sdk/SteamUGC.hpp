#pragma once

// The stand-in's Workshop: the UGC interface (current items: queries, downloads, creation and
// updates) and the remote-storage calls of legacy single-file items. Included by SteamSdk.hpp.
// Answers are delivered in a later SteamAPI_RunCallbacks; the structures below are what the
// answers carry, with the sizes the callbacks are registered with.

#include <cstddef>
#include <cstdint>

struct ISteamUGC;

using UGCQueryHandle = std::uint64_t;
using UGCUpdateHandle = std::uint64_t;
using PublishedFileUpdateHandle = std::uint64_t;

inline ISteamUGC* SteamAPI_SteamUGC()
{
    return static_cast<ISteamUGC*>(SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), SteamUGCVersion));
}

// A list of texts handed to the library (tags).
struct SteamTextList
{
    const char** strings;
    std::int32_t count;
};

// Call result 3401: a UGC query completed.
struct UGCQueryAnswer
{
    UGCQueryHandle query;
    std::int32_t result;
    std::uint32_t resultsReturned;
    std::uint32_t totalMatching;
    bool cached;
    char nextCursor[256];
};
static_assert(sizeof(UGCQueryAnswer) == 280);

// Callback 3406: an item download finished.
struct UGCDownloadNotice
{
    std::uint32_t app;
    std::uint64_t item;
    std::int32_t result;
};
static_assert(sizeof(UGCDownloadNotice) == 24);

// Callback 3418: the user's subscribed items changed.
struct UGCSubscriptionNotice
{
    std::uint32_t app;
};
static_assert(sizeof(UGCSubscriptionNotice) == 4);

// Call result 3403: an item was created.
struct UGCCreateAnswer
{
    std::int32_t result;
    std::uint64_t item;
    bool needsAgreement; // the user has still to accept the Workshop legal agreement
};
static_assert(sizeof(UGCCreateAnswer) == 24);

// Call result 3404: an item update was submitted.
struct UGCSubmitAnswer
{
    std::int32_t result;
    bool needsAgreement;
    std::uint64_t item;
};
static_assert(sizeof(UGCSubmitAnswer) == 16);

// Call result 3420: the Workshop legal agreement's status.
struct UGCAgreementAnswer
{
    std::int32_t result;
    std::uint32_t app;
    std::uint32_t version;
    std::uint32_t actionTime;
    bool accepted;
    bool needsAction;
};
static_assert(sizeof(UGCAgreementAnswer) == 20);

// Call results 1309 (a legacy file was published) and 1316 (a legacy update was committed).
struct LegacyPublishAnswer
{
    std::int32_t result;
    std::uint64_t item;
    bool needsAgreement;
};
static_assert(sizeof(LegacyPublishAnswer) == 24);

// Call result 1331: an asynchronous file write completed (FileWriteAsync).
struct FileWriteAsyncAnswer
{
    std::int32_t result;
};
static_assert(sizeof(FileWriteAsyncAnswer) == 4);

// Call result 1307: a file was shared.
struct FileShareAnswer
{
    std::int32_t result;
    std::uint64_t file;
    char name[260];
};
static_assert(sizeof(FileShareAnswer) == 280);

// One result of a UGC query.
struct UGCItemDetails
{
    std::uint64_t item;
    std::int32_t result;
    std::uint32_t consumerApp;
    std::uint64_t owner;
    std::uint32_t created;
    std::uint32_t updated;
    std::int32_t visibility;
    bool legacy;
    char title[129];
    char description[8000];
    char tags[1025];
    char fileName[260];
};

// Items, subscriptions, downloads.
std::uint32_t SteamAPI_ISteamUGC_GetNumSubscribedItems(ISteamUGC* self);
std::uint32_t SteamAPI_ISteamUGC_GetSubscribedItems(ISteamUGC* self, std::uint64_t* items, std::uint32_t maxEntries);
std::uint32_t SteamAPI_ISteamUGC_GetItemState(ISteamUGC* self, std::uint64_t item);
bool SteamAPI_ISteamUGC_GetItemInstallInfo(ISteamUGC* self, std::uint64_t item, std::uint64_t* sizeOnDisk, char* folder,
                                           std::uint32_t folderSize, std::uint32_t* timestamp);
// Answers with callback 3406 once the download finished.
bool SteamAPI_ISteamUGC_DownloadItem(ISteamUGC* self, std::uint64_t item, bool highPriority);

// Queries: answered with call result 3401; user queries give 50 results a page.
UGCQueryHandle SteamAPI_ISteamUGC_CreateQueryUGCDetailsRequest(ISteamUGC* self, const std::uint64_t* items, std::uint32_t count);
UGCQueryHandle SteamAPI_ISteamUGC_CreateQueryUserUGCRequest(ISteamUGC* self, std::uint32_t account, int listType,
                                                            int matchingType, int sortOrder, std::uint32_t creatorApp,
                                                            std::uint32_t consumerApp, std::uint32_t page);
bool SteamAPI_ISteamUGC_SetReturnKeyValueTags(ISteamUGC* self, UGCQueryHandle query, bool enabled);
bool SteamAPI_ISteamUGC_SetReturnAdditionalPreviews(ISteamUGC* self, UGCQueryHandle query, bool enabled);
bool SteamAPI_ISteamUGC_SetReturnLongDescription(ISteamUGC* self, UGCQueryHandle query, bool enabled);
bool SteamAPI_ISteamUGC_SetReturnMetadata(ISteamUGC* self, UGCQueryHandle query, bool enabled);
SteamCallHandle SteamAPI_ISteamUGC_SendQueryUGCRequest(ISteamUGC* self, UGCQueryHandle query);
bool SteamAPI_ISteamUGC_GetQueryUGCResult(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index, UGCItemDetails* details);
bool SteamAPI_ISteamUGC_GetQueryUGCPreviewURL(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index, char* url,
                                              std::uint32_t size);
std::uint32_t SteamAPI_ISteamUGC_GetQueryUGCNumAdditionalPreviews(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index);
bool SteamAPI_ISteamUGC_GetQueryUGCAdditionalPreview(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index,
                                                     std::uint32_t previewIndex, char* url, std::uint32_t urlSize,
                                                     char* fileName, std::uint32_t fileNameSize, int* previewType);
std::uint32_t SteamAPI_ISteamUGC_GetQueryUGCNumKeyValueTags(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index);
bool SteamAPI_ISteamUGC_GetQueryUGCKeyValueTag(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index,
                                               std::uint32_t tagIndex, char* key, std::uint32_t keySize, char* value,
                                               std::uint32_t valueSize);
bool SteamAPI_ISteamUGC_GetQueryUGCMetadata(ISteamUGC* self, UGCQueryHandle query, std::uint32_t index, char* metadata,
                                            std::uint32_t size);
bool SteamAPI_ISteamUGC_ReleaseQueryUGCRequest(ISteamUGC* self, UGCQueryHandle query);

// Creation and updates of current items.
SteamCallHandle SteamAPI_ISteamUGC_CreateItem(ISteamUGC* self, std::uint32_t consumerApp, int fileType);
UGCUpdateHandle SteamAPI_ISteamUGC_StartItemUpdate(ISteamUGC* self, std::uint32_t consumerApp, std::uint64_t item);
bool SteamAPI_ISteamUGC_SetItemTitle(ISteamUGC* self, UGCUpdateHandle update, const char* title);
bool SteamAPI_ISteamUGC_SetItemDescription(ISteamUGC* self, UGCUpdateHandle update, const char* description);
bool SteamAPI_ISteamUGC_SetItemUpdateLanguage(ISteamUGC* self, UGCUpdateHandle update, const char* language);
bool SteamAPI_ISteamUGC_SetItemMetadata(ISteamUGC* self, UGCUpdateHandle update, const char* metadata);
bool SteamAPI_ISteamUGC_SetItemVisibility(ISteamUGC* self, UGCUpdateHandle update, int visibility);
bool SteamAPI_ISteamUGC_SetItemTags(ISteamUGC* self, UGCUpdateHandle update, const SteamTextList* tags);
// A folder whose files become the item's content at the submission.
bool SteamAPI_ISteamUGC_SetItemContent(ISteamUGC* self, UGCUpdateHandle update, const char* folder);
// An image file that becomes the item's preview at the submission.
bool SteamAPI_ISteamUGC_SetItemPreview(ISteamUGC* self, UGCUpdateHandle update, const char* previewFile);
SteamCallHandle SteamAPI_ISteamUGC_SubmitItemUpdate(ISteamUGC* self, UGCUpdateHandle update, const char* changeNote);
// Status 0 invalid, 1 preparing configuration, 2 preparing content, 3 uploading content,
// 4 uploading preview file, 5 committing changes.
int SteamAPI_ISteamUGC_GetItemUpdateProgress(ISteamUGC* self, UGCUpdateHandle update, std::uint64_t* processed,
                                             std::uint64_t* total);

// Dependencies, playtime and the legal agreement.
SteamCallHandle SteamAPI_ISteamUGC_AddAppDependency(ISteamUGC* self, std::uint64_t item, std::uint32_t app);
SteamCallHandle SteamAPI_ISteamUGC_RemoveAppDependency(ISteamUGC* self, std::uint64_t item, std::uint32_t app);
SteamCallHandle SteamAPI_ISteamUGC_StartPlaytimeTracking(ISteamUGC* self, const std::uint64_t* items, std::uint32_t count);
SteamCallHandle SteamAPI_ISteamUGC_StopPlaytimeTracking(ISteamUGC* self, const std::uint64_t* items, std::uint32_t count);
bool SteamAPI_ISteamUGC_ShowWorkshopEULA(ISteamUGC* self);
SteamCallHandle SteamAPI_ISteamUGC_GetWorkshopEULAStatus(ISteamUGC* self);

// Legacy items: one shared cloud file each (written with FileWriteAsync).
// Answers 9 when the contents are the ones shared last time.
SteamCallHandle SteamAPI_ISteamRemoteStorage_FileShare(ISteamRemoteStorage* self, const char* name);
SteamCallHandle SteamAPI_ISteamRemoteStorage_PublishWorkshopFile(ISteamRemoteStorage* self, const char* file,
                                                                 const char* previewFile, std::uint32_t consumerApp,
                                                                 const char* title, const char* description,
                                                                 int visibility, const SteamTextList* tags, int fileType);
PublishedFileUpdateHandle SteamAPI_ISteamRemoteStorage_CreatePublishedFileUpdateRequest(ISteamRemoteStorage* self,
                                                                                        std::uint64_t item);
bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFileFile(ISteamRemoteStorage* self, PublishedFileUpdateHandle update,
                                                          const char* file);
bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFilePreviewFile(ISteamRemoteStorage* self,
                                                                 PublishedFileUpdateHandle update, const char* previewFile);
bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFileTitle(ISteamRemoteStorage* self, PublishedFileUpdateHandle update,
                                                           const char* title);
bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFileDescription(ISteamRemoteStorage* self,
                                                                 PublishedFileUpdateHandle update, const char* description);
bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFileVisibility(ISteamRemoteStorage* self,
                                                                PublishedFileUpdateHandle update, int visibility);
bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFileTags(ISteamRemoteStorage* self, PublishedFileUpdateHandle update,
                                                          const SteamTextList* tags);
bool SteamAPI_ISteamRemoteStorage_UpdatePublishedFileSetChangeDescription(ISteamRemoteStorage* self,
                                                                          PublishedFileUpdateHandle update,
                                                                          const char* changeDescription);
SteamCallHandle SteamAPI_ISteamRemoteStorage_CommitPublishedFileUpdate(ISteamRemoteStorage* self,
                                                                       PublishedFileUpdateHandle update);
