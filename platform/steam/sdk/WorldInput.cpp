/*
 * Reads the "input" member of a world description into an InputWorld. readInputWorld walks the
 * object's members in document order and hands each known key to a reader: lists of objects go
 * through readList with a per-entry lambda, name-to-handle objects through readManifest, and
 * origin-to-text objects through readOriginTexts. The small readers below turn JSON numbers or
 * decimal text into handles and ints, while readBool and readFloat fall back to false and 0
 * without an error. Readers add to the maps and vectors already in `input` and stop at the first
 * bad entry, leaving what was read before it in place.
 */
#include "platform/steam/sdk/WorldInput.hpp"
#include "core/cfg/JsonReaders.hpp"

#include <charconv>
#include <limits>

namespace kvn::steam::sdk
{

namespace
{


// A whole unsigned decimal number from a JSON number or text.
bool readNumber(const rapidjson::Value& value, std::uint64_t& out)
{
    const std::optional<std::uint64_t> number = cfg::readUnsigned(value);
    if (number)
        out = *number;
    return number.has_value();
}

// Fails when the key is missing, the value is not a whole unsigned number, or it is 0, so no
// handle read here is ever 0.
bool readHandle(const rapidjson::Value& object, const char* key, std::uint64_t& out)
{
    const auto member = object.FindMember(key);
    return member != object.MemberEnd() && readNumber(member->value, out) && out != 0;
}

bool readInt(const rapidjson::Value& value, std::int32_t& out)
{
    // A JSON int is taken as is, negatives included. Anything else, such as the text keys "5" of
    // originNames, goes through readNumber and must fit in int32: 3000000000 exceeds 2147483647
    // and fails, so only values from 0 up come through that path.
    if (value.IsInt())
    {
        out = value.GetInt();
        return true;
    }
    std::uint64_t number = 0;
    if (!readNumber(value, number) || number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    out = static_cast<std::int32_t>(number);
    return true;
}

// A missing or non-boolean value reads as false without an error, so a "state" of 1 counts as not
// pressed.
bool readBool(const rapidjson::Value& object, const char* key)
{
    const auto member = object.FindMember(key);
    return member != object.MemberEnd() && member->value.IsBool() && member->value.GetBool();
}

float readFloat(const rapidjson::Value& object, const char* key)
{
    const auto member = object.FindMember(key);
    // Any JSON number, whole or not, is read as a double and narrowed to float; a missing or
    // non-number value gives 0.
    return member != object.MemberEnd() && member->value.IsNumber() ? static_cast<float>(member->value.GetDouble()) : 0.f;
}

bool readManifest(const rapidjson::Value& value, const char* what, std::map<std::string, std::uint64_t>& out,
                  std::string* error)
{
    if (!value.IsObject())
        return cfg::fail(error, std::string("input \"") + what + "\" is not an object");
    for (const auto& entry : value.GetObject())
    {
        std::uint64_t handle = 0;
        if (!readNumber(entry.value, handle) || handle == 0)
            return cfg::fail(error, std::string("an input \"") + what + "\" handle is not a number above 0");
        // A repeated name overwrites the earlier handle, and names already in the map are kept.
        out[std::string(entry.name.GetString(), entry.name.GetStringLength())] = handle;
    }
    return true;
}

// An object from origin numbers to texts.
bool readOriginTexts(const rapidjson::Value& value, const char* what, std::map<std::int32_t, std::string>& out,
                     std::string* error)
{
    if (!value.IsObject())
        return cfg::fail(error, std::string("input \"") + what + "\" is not an object");
    for (const auto& entry : value.GetObject())
    {
        std::int32_t origin = 0;
        // Object keys are always text, so the origin goes through readInt's readNumber path: {"5":
        // "A Button"} maps 5 to "A Button".
        if (!readInt(entry.name, origin) || !entry.value.IsString())
            return cfg::fail(error, std::string("an input \"") + what + "\" entry is not an origin number with a text");
        out[origin] = std::string(entry.value.GetString(), entry.value.GetStringLength());
    }
    return true;
}

// A list of objects, each read by `read`.
template <typename Read> bool readList(const rapidjson::Value& value, const char* what, std::string* error, Read read)
{
    if (!value.IsArray())
        return cfg::fail(error, std::string("input \"") + what + "\" is not a list");
    for (const rapidjson::Value& entry : value.GetArray())
    {
        // Any false from `read`, including a bad "type", "binding" or origin inside the entry, is
        // reported with this one message; the lambdas never set `error` themselves.
        if (!entry.IsObject() || !read(entry))
            return cfg::fail(error, std::string("an input \"") + what + "\" entry lacks its handles");
    }
    return true;
}

} // namespace

bool readInputWorld(const rapidjson::Value& value, InputWorld& input, std::string* error)
{
    if (!value.IsObject())
        return cfg::fail(error, "\"input\" is not an object");
    // Unknown keys are skipped with ok left true. A key given twice is read twice, so its entries
    // are added again.
    for (const auto& member : value.GetObject())
    {
        const std::string key(member.name.GetString(), member.name.GetStringLength());
        const rapidjson::Value& v = member.value;
        bool ok = true;
        if (key == "controllers")
        {
            ok = readList(v, "controllers", error, [&](const rapidjson::Value& entry) {
                InputControllerInfo controller;
                if (!readHandle(entry, "handle", controller.handle))
                    return false;
                const auto type = entry.FindMember("type");
                // An absent "type" leaves inputType at 0, but a present, unreadable one rejects
                // the controller.
                if (type != entry.MemberEnd() && !readInt(type->value, controller.inputType))
                    return false;
                const auto binding = entry.FindMember("binding");
                if (binding != entry.MemberEnd())
                {
                    // The binding must be exactly two JSON ints: [1, 2] gives major 1 and minor 2
                    // and marks it loaded, while an absent binding keeps -1, -1 and not loaded.
                    if (!binding->value.IsArray() || binding->value.Size() != 2 || !binding->value[0].IsInt() ||
                        !binding->value[1].IsInt())
                        return false;
                    controller.bindingLoaded = true;
                    controller.bindingMajor = binding->value[0].GetInt();
                    controller.bindingMinor = binding->value[1].GetInt();
                }
                input.controllers.push_back(controller);
                return true;
            });
        }
        else if (key == "digitalActions")
            ok = readManifest(v, "digitalActions", input.digitalActions, error);
        else if (key == "analogActions")
            ok = readManifest(v, "analogActions", input.analogActions, error);
        else if (key == "actionSets")
            ok = readManifest(v, "actionSets", input.actionSets, error);
        else if (key == "digital")
        {
            ok = readList(v, "digital", error, [&](const rapidjson::Value& entry) {
                std::uint64_t controller = 0, action = 0;
                if (!readHandle(entry, "controller", controller) || !readHandle(entry, "action", action))
                    return false;
                // Keyed by (controller, action), so a later entry for the same pair replaces the
                // earlier state.
                input.digital[{controller, action}] = {readBool(entry, "state"), readBool(entry, "active")};
                return true;
            });
        }
        else if (key == "analog")
        {
            ok = readList(v, "analog", error, [&](const rapidjson::Value& entry) {
                std::uint64_t controller = 0, action = 0;
                if (!readHandle(entry, "controller", controller) || !readHandle(entry, "action", action))
                    return false;
                // The mode is always 0 here; only x, y and active come from the world.
                input.analog[{controller, action}] = {0, readFloat(entry, "x"), readFloat(entry, "y"), readBool(entry, "active")};
                return true;
            });
        }
        else if (key == "origins")
        {
            ok = readList(v, "origins", error, [&](const rapidjson::Value& entry) {
                std::uint64_t controller = 0, set = 0, action = 0;
                if (!readHandle(entry, "controller", controller) || !readHandle(entry, "set", set) ||
                    !readHandle(entry, "action", action))
                    return false;
                const auto list = entry.FindMember("origins");
                if (list == entry.MemberEnd() || !list->value.IsArray())
                    return false;
                // operator[] creates the list on first use, so a repeated (controller, set,
                // action) triple appends to the origins already there, and a bad origin partway
                // through leaves the ones pushed before it.
                std::vector<std::int32_t>& origins = input.origins[{controller, set, action}];
                for (const rapidjson::Value& origin : list->value.GetArray())
                {
                    std::int32_t number = 0;
                    if (!readInt(origin, number))
                        return false;
                    origins.push_back(number);
                }
                return true;
            });
        }
        else if (key == "originNames")
            ok = readOriginTexts(v, "originNames", input.originNames, error);
        else if (key == "glyphs")
            ok = readOriginTexts(v, "glyphs", input.glyphs, error);
        else if (key == "glyphFolder")
        {
            // Unlike the other keys, this returns at once with its own message instead of going
            // through ok.
            if (!v.IsString())
                return cfg::fail(error, "input \"glyphFolder\" is not a text");
            input.glyphFolder.assign(v.GetString(), v.GetStringLength());
        }
        if (!ok)
            return false;
    }
    return true;
}

} // namespace kvn::steam::sdk
