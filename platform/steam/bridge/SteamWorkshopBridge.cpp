/*
 * Exposes Steam Workshop operations to Lua: downloads, item state, publication and subscription
 * lists, item creation and updates, legacy files, playtime tracking and the license agreement.
 * Each function asks workshop() for the SteamWorkshop object, which exists only while the holder
 * has a Steam API. Without it, functions answer false, 0, empty text, an empty list or nil. Item
 * ids and update handles cross into Lua as decimal text made by std::to_string and are read back
 * with readId. A handle from updateItemInit must therefore be passed unchanged to updateItemSet,
 * updateItemFinish and pollUpdateProgress. Item details and update progress are polled: scripts
 * call the getter again until a final answer arrives.
 */
#include "platform/steam/bridge/SteamWorkshopBridge.hpp"

#include <optional>
#include <tuple>
#include <vector>

#include "core/Strings.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamGame.hpp"
#include "platform/steam/SteamWorkshop.hpp"

namespace lua
{
    namespace
    {
        // A decimal id: blanks skipped, digits up to the first other character (saturating),
        // 0 when the text does not begin with a number or is a Lua number's printed form.
        std::uint64_t readId(const std::string& text)
        {
            // For example, "  123abc" reads as 123 and "abc" as 0.
            return readDecimalId(text, {.skipBlanks = true, .saturate = true});
        }

        std::vector<std::string> idTexts(const std::vector<std::uint64_t>& ids)
        {
            std::vector<std::string> texts;
            // Reserving once keeps the loop to a single allocation, and the ids keep the order in
            // which the workshop returned them.
            texts.reserve(ids.size());
            for (std::uint64_t id : ids)
                texts.push_back(std::to_string(id));
            return texts;
        }
    }

    SteamWorkshopBridge::SteamWorkshopBridge(kvn::steam::SteamHolder* holder) : holder(holder) {}

    kvn::steam::SteamWorkshop* SteamWorkshopBridge::workshop() const
    {
        // getWorkshop() yields a reference, so the pointer is null only when the holder has no
        // Steam API.
        return holder->hasSteamAPI() ? &holder->getSteamAPI().getWorkshop() : nullptr;
    }

    void SteamWorkshopBridge::registerFunctions(StateHandle& state)
    {
        registerFunction(state, "steam.workshop.download", [this](std::string id, std::optional<bool> highPriority) {
            auto* w = workshop();
            // highPriority defaults to false when the script omits it. The same default applies to
            // legacy in updateItemInit, add in setAppDependency and start in trackPlaytime.
            return w && w->download(readId(id), highPriority.value_or(false));
        });
        registerFunction(state, "steam.workshop.getStatus", [this](std::string id) -> std::uint32_t {
            auto* w = workshop();
            // 0 is the neutral state without Steam; otherwise getItemState's value is passed
            // through unchanged.
            return w ? w->getItemState(readId(id)) : 0;
        });
        registerFunction(state, "steam.workshop.getInstallPath", [this](std::string id) -> std::string {
            auto* w = workshop();
            // Only the folder of the install info reaches the script.
            return w ? w->getInstallInfo(readId(id)).folder : std::string();
        });
        registerFunction(state, "steam.workshop.getLegacyData", [this](std::string id, std::int32_t limit) -> std::string {
            auto* w = workshop();
            return w ? w->getLegacyData(readId(id), limit) : std::string();
        });
        registerFunction(state, "steam.workshop.updatePublications", [this]() {
            if (auto* w = workshop())
                w->updatePublications();
        });
        registerFunction(state, "steam.workshop.listPublications", [this]() {
            auto* w = workshop();
            return w ? idTexts(w->listPublications()) : std::vector<std::string>();
        });
        registerFunction(state, "steam.workshop.isPublicationListUpToDate", [this]() {
            auto* w = workshop();
            return w && w->isPublicationListUpToDate();
        });
        registerFunction(state, "steam.workshop.listSubscriptions", [this]() {
            auto* w = workshop();
            return w ? idTexts(w->listSubscriptions()) : std::vector<std::string>();
        });
        registerFunction(state, "steam.workshop.pollSubscriptionUpdate", [this]() {
            auto* w = workshop();
            return w && w->pollSubscriptionUpdate();
        });
        registerFunction(state, "steam.workshop.getMetadata",
                         [this](ThisState L, std::string id) { return getMetadata(L, id); });
        registerFunction(state, "steam.workshop.create", [this]() -> std::int32_t {
            auto* w = workshop();
            return w ? w->create() : 0;
        });
        registerFunction(state, "steam.workshop.createLegacy", [this](std::string fileName) -> std::int32_t {
            auto* w = workshop();
            return w ? w->createLegacy(fileName) : 0;
        });
        registerFunction(state, "steam.workshop.pollCreationResult", [this](std::int32_t creationId) {
            auto* w = workshop();
            if (!w)
                return std::tuple<std::int32_t, std::string>(0, "");
            const auto [fileId, result] = w->pollCreationResult(creationId);
            // The pair is reordered for Lua: the result code comes first and the file id second,
            // as decimal text. Without the workshop the answer is (0, "").
            return std::tuple<std::int32_t, std::string>(result, std::to_string(fileId));
        });
        registerFunction(state, "steam.workshop.updateItemInit", [this](std::string id, std::optional<bool> legacy) -> std::string {
            auto* w = workshop();
            // The update handle is returned as decimal text. Without the workshop it is empty
            // text, which readId later reads as 0.
            return w ? std::to_string(w->updateItemInit(readId(id), legacy.value_or(false))) : std::string();
        });
        registerFunction(state, "steam.workshop.updateItemSet", [this](std::string handle, std::int32_t field, std::string value) {
            auto* w = workshop();
            // The handle text goes through readId just like an item id.
            return w && w->updateItemSet(readId(handle), field, value);
        });
        registerFunction(state, "steam.workshop.updateItemFinish", [this](std::string handle) {
            auto* w = workshop();
            return w && w->updateItemFinish(readId(handle));
        });
        registerFunction(state, "steam.workshop.writeLegacyFile", [this](std::string name, std::string data) {
            if (auto* w = workshop())
                w->writeLegacyFile(name, data);
        });
        registerFunction(state, "steam.workshop.getLegacyFileWriteStatus", [this](std::string name) -> std::int32_t {
            auto* w = workshop();
            return w ? w->getLegacyFileWriteStatus(name) : 0;
        });
        registerFunction(state, "steam.workshop.pollUpdateProgress",
                         [this](ThisState L, std::string handle) { return pollUpdateProgress(L, handle); });
        registerFunction(state, "steam.workshop.setAppDependency", [this](std::string id, std::uint32_t app, std::optional<bool> add) {
            if (auto* w = workshop())
                w->setAppDependency(readId(id), app, add.value_or(false));
        });
        registerFunction(state, "steam.workshop.trackPlaytime",
                         [this](ThisState L, Object items, std::optional<bool> start) { trackPlaytime(L, items, start.value_or(false)); });
        registerFunction(state, "steam.workshop.updateLicenseAgreementStatus", [this]() {
            if (auto* w = workshop())
                w->updateLicenseAgreementStatus();
        });
        registerFunction(state, "steam.workshop.showLicenseAgreement", [this]() {
            auto* w = workshop();
            return w && w->showLicenseAgreement();
        });
        registerFunction(state, "steam.workshop.isLicenseAgreementAccepted", [this]() {
            auto* w = workshop();
            return w && w->isLicenseAgreementAccepted();
        });
    }

    // A table once the details are loaded, false when their query failed, nil while loading.
    Object SteamWorkshopBridge::getMetadata(lua_State* L, const std::string& id)
    {
        auto* w = workshop();
        if (!w)
            return makeObject(L, false);
        const std::shared_ptr<kvn::steam::SteamWorkshop::Metadata> metadata = w->getMetadata(readId(id));
        // failed is checked before loaded, so a failed query answers false even if loaded is also
        // set. nil is returned only while neither flag is set.
        if (metadata->failed)
            return makeObject(L, false);
        if (!metadata->loaded)
            return Object();
        // Thirteen hash slots are reserved, one per field set below. The file id and uploader
        // become decimal text, and the other fields are set directly from their members.
        Table table = Table::create(L, 0, 13);
        table.set("fileID", std::to_string(metadata->fileId));
        table.set("imageURLs", metadata->imageUrls);
        table.set("keyValue", metadata->keyValues);
        table.set("dependencies", metadata->dependencies);
        table.set("name", metadata->name);
        table.set("description", metadata->description);
        table.set("uploader", std::to_string(metadata->uploader));
        table.set("raw", metadata->raw);
        table.set("tags", metadata->tags);
        table.set("visibility", metadata->visibility);
        table.set("filename", metadata->filename);
        table.set("timestampCreate", metadata->timestampCreate);
        table.set("timestampUpdate", metadata->timestampUpdate);
        return table;
    }

    Table SteamWorkshopBridge::pollUpdateProgress(lua_State* L, const std::string& handle)
    {
        auto* w = workshop();
        // Without the workshop, a default-constructed report is used, so the script still gets a
        // table with the same five fields rather than nil.
        const kvn::steam::SteamWorkshop::ProgressReport report =
            w ? w->pollUpdateProgress(readId(handle)) : kvn::steam::SteamWorkshop::ProgressReport{};
        Table table = Table::create(L, 0, 5);
        table.set("fileID", std::to_string(report.fileId));
        table.set("status", report.status);
        table.set("resultCode", report.result);
        table.set("progress", report.bytesProcessed);
        table.set("progressMax", report.bytesTotal);
        return table;
    }

    // Elements 1 to the list's length ("__len" honoured); anything but a text reads as id 0.
    void SteamWorkshopBridge::trackPlaytime(lua_State* L, const Object& items, bool start)
    {
        auto* w = workshop();
        if (!w)
            return;
        // The object is pushed only to measure its length and is popped right away, leaving the
        // stack as it was.
        items.push(L);
        const std::int64_t length = getLength(L, -1);
        lua_pop(L, 1);
        const Table list(items);
        std::vector<std::uint64_t> ids;
        // Indices run from 1 through the measured length, and a length of 0 or less gives an empty
        // list. For example, {"12", 7, "x"} gives ids 12, 0, 0.
        for (std::int64_t i = 1; i <= length; ++i)
        {
            const Object element = list.get<Object>(i);
            ids.push_back(element.getType() == LUA_TSTRING ? readId(element.as<std::string>()) : 0);
        }
        // The same id list goes to either start or stop tracking, chosen by the start flag.
        if (start)
            w->startPlaytimeTracking(std::move(ids));
        else
            w->stopPlaytimeTracking(std::move(ids));
    }
}
