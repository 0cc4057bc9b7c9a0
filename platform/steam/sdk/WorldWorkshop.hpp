#pragma once

// The Workshop of the stand-in's world: items, scheduled subscription changes and the legal
// agreement, under the world's key "workshop":
//   "workshop": {
//     "folder": "workshop",      // install folders and the published store; relative to the
//                                // world file's folder (default "workshop" beside it)
//     "firstItem": 9000,         // id of the first item created by the user (default 2000000)
//     "reportedTotal": 80,       // total that user queries report instead of the true count
//     "items": [{
//       "id": "1001", "app": 4242 (default: the world's app), "owner": "7656...",
//       "title": "", "description": "", "metadata": "", "visibility": 0,
//       "created": 0, "updated": 0, "tags": "a,b", "fileName": "", "preview": "https://...",
//       "previews": [{"url": "https://...", "type": 0}], "keyValues": [["key", "value"]],
//       "legacy": false, "data": "contents of a legacy item's file",
//       "files": {"name.txt": "contents"}, // a current item's content
//       "subscribed": false, "installed": false, "needsUpdate": false,
//       "downloadResult": 1,       // result code of its downloads
//       "detailsResult": 1         // result code of details queries that ask for it
//     }],
//     "schedule": [{"frame": 10, "app": 480, "subscribe": ["1001"], "unsubscribe": []}],
//                                // before the given SteamAPI_RunCallbacks (counted from 1): the
//                                // changes (for the world's app) and a subscription notice
//     "agreement": {"accepted": true, "needsAction": false,
//                   "answers": [{"app": 480, "accepted": false, "needsAction": false}]}
//                                // status answers used in turn before the agreement itself
//   }
// Item files and names are plain names: no folders, "." or "..".

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/fwd.h>

namespace kvn::steam::sdk
{

struct WorkshopPreview
{
    std::string url;
    int type = 0; // 0 image, 1 video, others as the world says
};

struct WorkshopItemInfo
{
    std::uint64_t id = 0;
    std::uint32_t app = 0;
    std::uint64_t owner = 0;
    std::string title;
    std::string description;
    std::string metadata;
    int visibility = 0;
    std::uint32_t created = 0;
    std::uint32_t updated = 0;
    std::string tags;
    std::string fileName;
    std::string preview;
    std::vector<WorkshopPreview> previews;
    std::vector<std::pair<std::string, std::string>> keyValues;
    bool legacy = false;
    std::string data;
    std::map<std::string, std::string> files;
    bool subscribed = false;
    bool installed = false;
    bool needsUpdate = false;
    int downloadResult = 1;
    int detailsResult = 1;
};

struct WorkshopScheduleEntry
{
    std::uint64_t frame = 0;
    std::uint32_t app = 0; // 0: the world's app
    std::vector<std::uint64_t> subscribe;
    std::vector<std::uint64_t> unsubscribe;
};

struct WorkshopAgreementAnswer
{
    std::uint32_t app = 0; // 0: the running app
    bool accepted = true;
    bool needsAction = false;
};

struct WorldWorkshop
{
    std::filesystem::path folder;
    std::uint64_t firstItem = 2000000;
    std::int64_t reportedTotal = -1; // -1: the true count
    std::vector<WorkshopItemInfo> items;
    std::vector<WorkshopScheduleEntry> schedule;
    WorkshopAgreementAnswer agreement;
    std::vector<WorkshopAgreementAnswer> agreementAnswers;
};

// Reads "workshop" of a world document; false with the reason in `error` when
// they are malformed.
bool readWorkshopWorld(const rapidjson::Value& document, WorldWorkshop& workshop, std::string* error);
// Places a relative (or missing) folder beside the world file.
void placeWorkshopFolder(WorldWorkshop& workshop, const std::filesystem::path& worldFile);

} // namespace kvn::steam::sdk
