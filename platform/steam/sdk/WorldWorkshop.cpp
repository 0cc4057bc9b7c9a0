/*
 * Reads the "workshop" section of a world document into WorldWorkshop and resolves its folder
 * against the world file. A small Reader class wraps one JSON object: its typed accessors fill an
 * output only when the key exists and record only the first bad key, so an object is read field by
 * field and judged once by finish. readWorkshopWorld reads the folder, counters, agreement answers
 * and schedule through one Reader and stops if any was wrong; only then does it read the items,
 * each of which fails the whole read on its first fault. placeWorkshopFolder must run after
 * reading, because reading overwrites the folder whenever a "workshop" section exists.
 */
#include "platform/steam/sdk/WorldWorkshop.hpp"
#include "core/cfg/JsonReaders.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <type_traits>

#include <rapidjson/document.h>

namespace kvn::steam::sdk
{

namespace
{



// Reads optional members of an object, remembering the first thing that is wrong.
class Reader
{
public:
    // Holds a reference to the object, so a Reader must not outlive the JSON value it reads.
    // `what` prefixes the message, e.g. "workshop item 1001: "title" is not valid".
    Reader(const rapidjson::Value& object, std::string what) : object(object), what(std::move(what)) {}

    // Like the other accessors, a present value of the wrong type leaves `out` at its previous
    // value and only records the key.
    void text(const char* key, std::string& out)
    {
        const rapidjson::Value* value = find(key);
        if (!value)
            return;
        if (!value->IsString())
            return wrong(key);
        out.assign(value->GetString(), value->GetStringLength());
    }
    void flag(const char* key, bool& out)
    {
        const rapidjson::Value* value = find(key);
        if (!value)
            return;
        if (!value->IsBool())
            return wrong(key);
        out = value->GetBool();
    }
    template <typename T> void number(const char* key, T& out)
    {
        const rapidjson::Value* value = find(key);
        if (!value)
            return;
        // Signed targets take any int64 within T's range: "visibility": -1 fits an int, but
        // 3000000000 is recorded as wrong.
        if constexpr (std::is_signed_v<T>)
        {
            if (value->IsInt64())
            {
                const std::int64_t n = value->GetInt64();
                if (n >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                    n <= static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                {
                    out = static_cast<T>(n);
                    return;
                }
                return wrong(key);
            }
        }
        // Unsigned targets, and signed targets whose value rapidjson does not hold as int64, go
        // through cfg::readUnsigned and are capped at T's maximum. For example, "created":
        // 4294967296 into a uint32 is recorded as wrong.
        const std::optional<std::uint64_t> n = cfg::readUnsigned(*value);
        if (!n || *n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return wrong(key);
        out = static_cast<T>(*n);
    }
    // Ids read before a bad element stay in `out`. The first unreadable element stops the list and
    // records the key.
    void ids(const char* key, std::vector<std::uint64_t>& out)
    {
        const rapidjson::Value* value = find(key);
        if (!value)
            return;
        if (!value->IsArray())
            return wrong(key);
        for (const rapidjson::Value& entry : value->GetArray())
        {
            const std::optional<std::uint64_t> id = cfg::readUnsigned(entry);
            if (!id)
                return wrong(key);
            out.push_back(*id);
        }
    }

    // Public so callers can read nested structures themselves and still report through wrong.
    // Returns nullptr for an absent key.
    const rapidjson::Value* find(const char* key) const
    {
        const auto member = object.FindMember(key);
        return member == object.MemberEnd() ? nullptr : &member->value;
    }
    // Only the first problem is kept; later calls leave the message unchanged, so the reported key
    // is the first bad one in call order.
    void wrong(const char* key)
    {
        if (problem.empty())
            problem = what + ": \"" + key + "\" is not valid";
    }
    // Succeeds when nothing was recorded. Otherwise it hands the stored message to cfg::fail and
    // returns that call's result.
    bool finish(std::string* error) const { return problem.empty() || cfg::fail(error, problem); }

private:
    const rapidjson::Value& object;
    std::string what;

public:
    // Public so a caller can inspect a nested Reader's problem and fold it into the parent's
    // problem under the parent's key, as the previews, agreement and schedule reads do.
    std::string problem;
};

// Accepts a single path component: "a.txt" passes, while "", ".", "..", "sub/a.txt" and names
// holding NUL are refused.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The id is required, nonzero and read first, since it names the item in every later message. The
// other fields keep their defaults when absent, and finish reports only the first bad key among
// them.
bool readItem(const rapidjson::Value& entry, WorkshopItemInfo& item, std::string* error)
{
    if (!entry.IsObject() || !entry.HasMember("id"))
        return cfg::fail(error, "a workshop item has no id");
    const std::optional<std::uint64_t> id = cfg::readUnsigned(entry["id"]);
    if (!id || *id == 0)
        return cfg::fail(error, "a workshop item id is not a number above 0");
    item.id = *id;
    Reader read(entry, "workshop item " + std::to_string(*id));
    read.number("app", item.app);
    read.number("owner", item.owner);
    read.text("title", item.title);
    read.text("description", item.description);
    read.text("metadata", item.metadata);
    read.number("visibility", item.visibility);
    read.number("created", item.created);
    read.number("updated", item.updated);
    read.text("tags", item.tags);
    read.text("fileName", item.fileName);
    read.text("preview", item.preview);
    read.flag("legacy", item.legacy);
    read.text("data", item.data);
    read.flag("subscribed", item.subscribed);
    read.flag("installed", item.installed);
    read.flag("needsUpdate", item.needsUpdate);
    read.number("downloadResult", item.downloadResult);
    read.number("detailsResult", item.detailsResult);
    // A non-object preview stops the list. A preview with bad fields is still appended and the
    // loop goes on, but the item then fails through the recorded "previews" key.
    if (const rapidjson::Value* previews = read.find("previews"))
    {
        if (!previews->IsArray())
            read.wrong("previews");
        else
            for (const rapidjson::Value& preview : previews->GetArray())
            {
                if (!preview.IsObject())
                {
                    read.wrong("previews");
                    break;
                }
                WorkshopPreview entryPreview;
                Reader previewReader(preview, "a preview");
                previewReader.text("url", entryPreview.url);
                previewReader.number("type", entryPreview.type);
                if (!previewReader.problem.empty())
                    read.wrong("previews");
                item.previews.push_back(std::move(entryPreview));
            }
    }
    if (const rapidjson::Value* pairs = read.find("keyValues"))
    {
        if (!pairs->IsArray())
            read.wrong("keyValues");
        else
            for (const rapidjson::Value& pair : pairs->GetArray())
            {
                // Each pair must be a two-string array such as ["key", "value"]. Order and
                // repeated keys are kept as given, since the result is a vector.
                if (!pair.IsArray() || pair.Size() != 2 || !pair[0].IsString() || !pair[1].IsString())
                {
                    read.wrong("keyValues");
                    break;
                }
                item.keyValues.emplace_back(std::string(pair[0].GetString(), pair[0].GetStringLength()),
                                            std::string(pair[1].GetString(), pair[1].GetStringLength()));
            }
    }
    if (const rapidjson::Value* files = read.find("files"))
    {
        if (!files->IsObject())
            read.wrong("files");
        else
            for (const auto& file : files->GetObject())
            {
                // File names become map keys and must be plain names. If the parsed object holds a
                // name twice, the later contents win.
                std::string name(file.name.GetString(), file.name.GetStringLength());
                if (!isPlainName(name) || !file.value.IsString())
                {
                    read.wrong("files");
                    break;
                }
                item.files[name] = std::string(file.value.GetString(), file.value.GetStringLength());
            }
    }
    // Only a legacy item's non-empty fileName must be a plain name; other items may carry any
    // fileName.
    if (item.legacy && !item.fileName.empty() && !isPlainName(item.fileName))
        read.wrong("fileName");
    return read.finish(error);
}

// Reads one agreement status into `answer`. On any fault it records `key` on the parent reader
// instead of failing itself, so the error surfaces through the parent's finish. Absent fields keep
// WorkshopAgreementAnswer's defaults.
void readAnswer(const rapidjson::Value& value, WorkshopAgreementAnswer& answer, Reader& parent, const char* key)
{
    if (!value.IsObject())
        return parent.wrong(key);
    Reader read(value, "agreement");
    read.number("app", answer.app);
    read.flag("accepted", answer.accepted);
    read.flag("needsAction", answer.needsAction);
    if (!read.problem.empty())
        parent.wrong(key);
}

} // namespace

// A document without "workshop" succeeds and leaves `workshop` untouched; `top` is used only to
// find the section.
bool readWorkshopWorld(const rapidjson::Value& document, WorldWorkshop& workshop, std::string* error)
{
    Reader top(document, "world");
    const rapidjson::Value* section = top.find("workshop");
    if (!section)
        return true;
    if (!section->IsObject())
        return cfg::fail(error, "\"workshop\" is not an object");
    Reader read(*section, "workshop");
    std::string folder;
    read.text("folder", folder);
    // Assigned even when "folder" is absent, leaving an empty path that placeWorkshopFolder later
    // replaces with "workshop" beside the world file.
    workshop.folder = folder;
    read.number("firstItem", workshop.firstItem);
    read.number("reportedTotal", workshop.reportedTotal);
    // The agreement object itself is read as the main status. Each element of its "answers" array
    // is appended by emplace_back before being read, so a bad element still leaves an entry while
    // the parent records "agreement".
    if (const rapidjson::Value* agreement = read.find("agreement"))
    {
        readAnswer(*agreement, workshop.agreement, read, "agreement");
        if (agreement->IsObject() && agreement->HasMember("answers"))
        {
            const rapidjson::Value& answers = (*agreement)["answers"];
            if (!answers.IsArray())
                read.wrong("agreement");
            else
                for (const rapidjson::Value& answer : answers.GetArray())
                    readAnswer(answer, workshop.agreementAnswers.emplace_back(), read, "agreement");
        }
    }
    if (const rapidjson::Value* schedule = read.find("schedule"))
    {
        if (!schedule->IsArray())
            read.wrong("schedule");
        else
            for (const rapidjson::Value& entry : schedule->GetArray())
            {
                if (!entry.IsObject())
                {
                    read.wrong("schedule");
                    break;
                }
                // As with previews, an entry with bad fields is still appended and fails the
                // section through the "schedule" key. Entries stay in document order, and frames
                // are not sorted or compared here.
                WorkshopScheduleEntry change;
                Reader entryReader(entry, "schedule");
                entryReader.number("frame", change.frame);
                entryReader.number("app", change.app);
                entryReader.ids("subscribe", change.subscribe);
                entryReader.ids("unsubscribe", change.unsubscribe);
                if (!entryReader.problem.empty())
                    read.wrong("schedule");
                workshop.schedule.push_back(std::move(change));
            }
    }
    // Faults among the scalar fields, agreement and schedule are reported here. An item error is
    // therefore only reported when all of those are valid.
    if (!read.finish(error))
        return false;
    if (const rapidjson::Value* items = read.find("items"))
    {
        if (!items->IsArray())
            return cfg::fail(error, "\"workshop\": \"items\" is not a list");
        for (const rapidjson::Value& entry : items->GetArray())
            if (!readItem(entry, workshop.items.emplace_back(), error))
                return false;
    }
    return true;
}

// Resolves against the absolute form of the world file's folder. With world file "worlds/a.json"
// and current folder /data, an empty folder becomes /data/worlds/workshop and "mods" becomes
// /data/worlds/mods; an absolute folder is kept.
void placeWorkshopFolder(WorldWorkshop& workshop, const std::filesystem::path& worldFile)
{
    const std::filesystem::path base = std::filesystem::absolute(worldFile).parent_path();
    if (workshop.folder.empty())
        workshop.folder = base / "workshop";
    else if (workshop.folder.is_relative())
        workshop.folder = base / workshop.folder;
}

} // namespace kvn::steam::sdk
