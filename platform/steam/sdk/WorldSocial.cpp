/*
 * Reads the "social" object of a world into a WorldSocial and keeps each user's cloud files.
 * parseSocial checks the top-level switches and lists. readUser then builds each user, and
 * readAvatar appends avatar pixels to the shared image list, giving the user a handle that
 * findImage turns back into an image. Hex text carries avatar pixels in the world file and file
 * contents in the cloud store's files. CloudStore's read, write and remove each load the user's
 * whole file set, change it, and save it back whole, either to the in-memory map or to one JSON
 * file per user in the folder.
 */
#include "platform/steam/sdk/WorldSocial.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/steam/sdk/ContextState.hpp"
#include "platform/steam/sdk/World.hpp"
#include "core/cfg/JsonReaders.hpp"

namespace kvn::steam::sdk
{

namespace
{



std::string text(const rapidjson::Value& value)
{
    return std::string(value.GetString(), value.GetStringLength());
}

// Accepts both letter cases; -1 marks any other character so fromHex can reject the whole text.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two digits make one byte, high digit first: "0aFF" gives {10, 255}. An odd length or any non-hex
// character gives nullopt rather than a partial result.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2)
    {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

std::string toHex(const std::vector<std::uint8_t>& bytes)
{
    // Always lower case, and fromHex reads back exactly the bytes written here.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes)
    {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

// An absent key leaves `out` at its default and succeeds; only a present non-boolean fails.
// readString below follows the same rule for text.
bool readFlag(const rapidjson::Value& object, const char* key, bool& out, std::string* error)
{
    const auto member = object.FindMember(key);
    if (member == object.MemberEnd())
        return true;
    if (!member->value.IsBool())
        return cfg::fail(error, std::string("\"") + key + "\" is not true or false");
    out = member->value.GetBool();
    return true;
}

bool readString(const rapidjson::Value& object, const char* key, std::string& out, std::string* error)
{
    const auto member = object.FindMember(key);
    if (member == object.MemberEnd())
        return true;
    if (!member->value.IsString())
        return cfg::fail(error, std::string("\"") + key + "\" is not text");
    out = text(member->value);
    return true;
}

bool readAvatar(const rapidjson::Value& value, WorldSocial& social, SocialUser& user, std::string* error)
{
    // The text "loading" marks an avatar still loading (-1); any other text falls through and
    // fails as not an object.
    if (value.IsString() && text(value) == "loading")
    {
        user.avatar = -1;
        return true;
    }
    if (!value.IsObject() || !value.HasMember("width") || !value.HasMember("height") || !value.HasMember("rgba") ||
        !value["width"].IsUint() || !value["height"].IsUint() || !value["rgba"].IsString())
        return cfg::fail(error, "an avatar is neither \"loading\" nor {width, height, rgba}");
    AvatarImage image;
    image.width = value["width"].GetUint();
    image.height = value["height"].GetUint();
    // In the check below, width 2 and height 1 need 8 bytes, which is 16 hex digits: 8 / 4 / 2 = 1
    // matches the height and 8 % 8 = 0. With 12 bytes the division still gives 1, but 12 % 8 = 4
    // fails, so the remainder test catches leftover bytes. The zero checks come first, so neither
    // division is by 0.
    std::optional<std::vector<std::uint8_t>> rgba = fromHex(text(value["rgba"]));
    // The pixels given decide the size: width and height must describe exactly them.
    if (!rgba || image.width == 0 || image.height == 0 || rgba->size() / 4 / image.width != image.height ||
        rgba->size() % (4ull * image.width) != 0)
        return cfg::fail(error, "an avatar's \"rgba\" is not width * height * 4 bytes in hexadecimal");
    image.rgba = std::move(*rgba);
    social.images.push_back(std::move(image));
    // Handles are 1-based: the first image pushed gets 1, which leaves 0 and -1 for no avatar and
    // loading.
    user.avatar = static_cast<int>(social.images.size());
    return true;
}

bool readUser(const rapidjson::Value& entry, WorldSocial& social, std::string* error)
{
    if (!entry.IsObject() || !entry.HasMember("id"))
        return cfg::fail(error, "a social user has no id");
    SocialUser user;
    // An id of zero is rejected along with unreadable ones. Duplicate ids are all kept, and
    // findUser returns the first.
    const std::optional<std::uint64_t> id = cfg::readUnsigned(entry["id"]);
    if (!id || *id == 0)
        return cfg::fail(error, "a social user id is not a number above 0");
    user.steamID = *id;
    if (entry.HasMember("state"))
    {
        if (!entry["state"].IsInt())
            return cfg::fail(error, "a persona \"state\" is not a number");
        // Must be a JSON int; an absent "state" keeps 0.
        user.personaState = entry["state"].GetInt();
    }
    if (entry.HasMember("richPresence"))
    {
        if (!entry["richPresence"].IsObject())
            return cfg::fail(error, "\"richPresence\" is not an object");
        for (const auto& pair : entry["richPresence"].GetObject())
        {
            if (!pair.value.IsString())
                return cfg::fail(error, "a rich presence value is not text");
            // A repeated rich presence key keeps its last value.
            user.richPresence[text(pair.name)] = text(pair.value);
        }
    }
    // The avatar is read last; when it fails, neither the user nor an image is added.
    if (entry.HasMember("avatar") && !readAvatar(entry["avatar"], social, user, error))
        return false;
    social.users.push_back(std::move(user));
    return true;
}

} // namespace

bool parseSocial(const rapidjson::Value& value, WorldSocial& social, std::string* error)
{
    if (!value.IsObject())
        return cfg::fail(error, "\"social\" is not an object");
    // Absent keys keep WorldSocial's defaults: "english", no command line, no Steam Deck, overlay
    // off and both cloud switches on. Ticket results and users are appended to what `social`
    // already holds.
    if (!readString(value, "language", social.language, error) ||
        !readString(value, "launchCommandLine", social.launchCommandLine, error) ||
        !readFlag(value, "steamDeck", social.steamDeck, error) || !readFlag(value, "overlay", social.overlayEnabled, error))
        return false;
    if (value.HasMember("cloud"))
    {
        const rapidjson::Value& cloud = value["cloud"];
        if (!cloud.IsObject())
            return cfg::fail(error, "\"cloud\" is not an object");
        if (!readFlag(cloud, "account", social.cloudForAccount, error) || !readFlag(cloud, "app", social.cloudForApp, error))
            return false;
    }
    if (value.HasMember("sessionTicketResults"))
    {
        if (!value["sessionTicketResults"].IsArray())
            return cfg::fail(error, "\"sessionTicketResults\" is not a list");
        for (const rapidjson::Value& result : value["sessionTicketResults"].GetArray())
        {
            if (!result.IsInt())
                return cfg::fail(error, "a session ticket result is not a number");
            social.sessionTicketResults.push_back(result.GetInt());
        }
    }
    if (value.HasMember("users"))
    {
        if (!value["users"].IsArray())
            return cfg::fail(error, "social \"users\" is not a list");
        for (const rapidjson::Value& entry : value["users"].GetArray())
        {
            if (!readUser(entry, social, error))
                return false;
        }
    }
    return true;
}

const SocialUser* WorldSocial::findUser(std::uint64_t steamID) const
{
    const auto it = std::find_if(users.begin(), users.end(), [&](const SocialUser& user) { return user.steamID == steamID; });
    return it == users.end() ? nullptr : &*it;
}

const AvatarImage* WorldSocial::findImage(int image) const
{
    // Matches SocialUser::avatar: 0 (none) and -1 (loading) both give nullptr, as does any handle
    // past the end of the list.
    if (image < 1 || static_cast<std::size_t>(image) > images.size())
        return nullptr;
    return &images[static_cast<std::size_t>(image) - 1];
}

void WorldSocial::setFolder(std::string path)
{
    folder = std::move(path);
    // The new store starts empty; files the previous store held in memory are not carried over.
    cloud = std::make_shared<CloudStore>(folder);
}

// --- cloud store ---

CloudStore::Files CloudStore::load(std::uint64_t user)
{
    // In memory, operator[] adds an empty set for an unseen user and returns a copy, so changes
    // reach the store only through save.
    if (folder.empty())
        return memory[user];
    Files files;
    std::ifstream in(std::filesystem::path(folder) / ("steam-cloud-" + std::to_string(user) + ".json"), std::ios::binary);
    // A missing file, unparsable JSON or a non-object root gives an empty set. Single entries that
    // lack hex "data" and an int64 "time", or whose hex is bad, are skipped.
    if (!in)
        return files;
    std::ostringstream content;
    content << in.rdbuf();
    const std::string json = content.str();
    rapidjson::Document document;
    document.Parse(json.data(), json.size());
    if (document.HasParseError() || !document.IsObject())
        return files;
    for (const auto& entry : document.GetObject())
    {
        if (!entry.value.IsObject() || !entry.value.HasMember("data") || !entry.value["data"].IsString() ||
            !entry.value.HasMember("time") || !entry.value["time"].IsInt64())
            continue;
        std::optional<std::vector<std::uint8_t>> data = fromHex(text(entry.value["data"]));
        if (data)
            files[text(entry.name)] = CloudFile{std::move(*data), entry.value["time"].GetInt64()};
    }
    return files;
}

bool CloudStore::save(std::uint64_t user, const Files& files)
{
    if (folder.empty())
    {
        memory[user] = files;
        return true;
    }
    // Each file name becomes a key, as in {"a": {"data": "0aff", "time": 42}}, which load reads
    // back.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    for (const auto& [name, file] : files)
    {
        writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
        writer.StartObject();
        writer.Key("data");
        const std::string hex = toHex(file.data);
        writer.String(hex.data(), static_cast<rapidjson::SizeType>(hex.size()));
        writer.Key("time");
        writer.Int64(file.timestamp);
        writer.EndObject();
    }
    writer.EndObject();
    const std::filesystem::path target = std::filesystem::path(folder) / ("steam-cloud-" + std::to_string(user) + ".json");
    // The text goes to "<target>.tmp" first and is then renamed over the target, so a failed write
    // returns false and leaves the earlier store file in place.
    const std::filesystem::path temporary = target.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(buffer.GetString(), static_cast<std::streamsize>(buffer.GetSize()));
        if (!out)
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    return !ec;
}

std::optional<CloudFile> CloudStore::read(std::uint64_t user, const std::string& name)
{
    // Every read loads the whole set from the store again; nothing is cached between calls.
    Files files = load(user);
    const auto it = files.find(name);
    if (it == files.end())
        return std::nullopt;
    return std::move(it->second);
}

bool CloudStore::write(std::uint64_t user, const std::string& name, std::vector<std::uint8_t> data)
{
    Files files = load(user);
    // Replaces any file of that name, stamped with the current time from std::time.
    files[name] = CloudFile{std::move(data), static_cast<std::int64_t>(std::time(nullptr))};
    return save(user, files);
}

bool CloudStore::remove(std::uint64_t user, const std::string& name)
{
    Files files = load(user);
    // A name that is not there returns false without saving.
    if (files.erase(name) == 0)
        return false;
    return save(user, files);
}

const std::vector<std::string>& getOverlayPages(Context& context)
{
    // Returns the list held in the context's state, not a copy; getLobbyInvitations does the same
    // for invitations.
    return context.getState().social.overlayPages;
}

const std::vector<std::string>& getLobbyInvitations(Context& context)
{
    return context.getState().social.invitations;
}

} // namespace kvn::steam::sdk
