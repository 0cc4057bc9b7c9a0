/*
 * Serves resources from a Lua handler function. Each request builds a table with an "event" field,
 * calls the handler with it, and reads the answer from fields the handler set on that same table.
 * load accepts a string, or a number naming an array in the ArrayContext. exists accepts a
 * boolean, and list accepts a sequence of names. poll repeats a "poll" request and turns each
 * reported type and name into a resource event. Exceptions from the Lua wrapper are logged and
 * become a failed or empty answer.
 */
#include "res/LuaSource.hpp"

#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "script/ffi/ArrayContext.hpp"

namespace res
{

namespace
{

// A Lua number cut toward zero into 32 bits; out-of-range values stick at the ends, NaN is 0.
std::int32_t truncateToInt32(double value)
{
    // For example, 3.9 gives 3, -3.9 gives -3, and 1e12 gives INT32_MAX.
    if (std::isnan(value))
        return 0;
    value = std::trunc(value);
    // Both int32 limits are exact in a double, so the comparisons at the ends are exact.
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

} // namespace

LuaSource::LuaSource(ArrayContext* arrayContext, lua::ProtectedFunction handler)
    : handler(std::move(handler)), arrayContext(arrayContext)
{
}

LuaSource::~LuaSource() = default;

bool LuaSource::load(const std::string& path, std::vector<char>& out)
{
    try
    {
        lua_State* L = handler.getThread();
        // A missing handler thread fails quietly, without logging.
        if (!L)
            return false;
        // The table is presized for three hash fields: event, name and the data the handler adds.
        lua::Table request = lua::Table::create(L, 0, 3);
        request.rawSet("event", "load");
        request.rawSet("name", path);
        // Return values are discarded; the answer is only what the handler stored in request.
        handler.callDiscard(request);

        lua::Object data = request.rawGet<lua::Object>("data");
        switch (data.getType())
        {
        // nil means the resource is absent, which is not logged.
        case LUA_TNIL:
            return false;
        case LUA_TSTRING: {
            std::string bytes = data.as<std::string>();
            out.assign(bytes.begin(), bytes.end());
            return true;
        }
        case LUA_TNUMBER: {
            if (!arrayContext)
            {
                logger.warn("Attempt to load virtual Lua resource '{}' via array without a valid array context", path);
                return false;
            }
            // The number is an array ID, cut to int32 first; for example, 2.7 selects array 2.
            ArrayInfo array = arrayContext->getArray(truncateToInt32(data.as<double>()));
            if (!array.data)
            {
                logger.warn("Invalid array returned for virtual Lua resource '{}'", path);
                return false;
            }
            out.assign(array.data, array.data + array.size);
            return true;
        }
        default:
            logger.warn("Invalid data type '{}' returned for virtual Lua resource '{}'", data.getTypeName(), path);
            return false;
        }
    }
    catch (const std::exception& e)
    {
        logger.error("Error while loading virtual Lua resource '{}': {}", path, e.what());
        return false;
    }
}

bool LuaSource::exists(const std::string& path)
{
    try
    {
        lua_State* L = handler.getThread();
        if (!L)
            return false;
        lua::Table request = lua::Table::create(L, 0, 3);
        request.rawSet("event", "check");
        request.rawSet("name", path);
        handler.callDiscard(request);

        lua::Object answer = request.rawGet<lua::Object>("exists");
        // Anything other than the boolean true counts as absent, including the number 1 and the
        // string "true".
        return answer.getType() == LUA_TBOOLEAN && answer.as<bool>();
    }
    catch (const std::exception& e)
    {
        logger.error("Error while loading virtual Lua resource '{}': {}", path, e.what());
        return false;
    }
}

std::vector<std::string> LuaSource::list(std::string path, std::uint32_t flags)
{
    std::vector<std::string> names;
    try
    {
        lua_State* L = handler.getThread();
        if (!L)
            return names;
        lua::Table request = lua::Table::create(L, 0, 4);
        request.rawSet("event", "list");
        request.rawSet("path", path);
        // flags travel as a Lua number; every uint32 value is exact in a double.
        request.rawSet("flags", static_cast<double>(flags));
        handler.callDiscard(request);

        lua::Object resources = request.rawGet<lua::Object>("resources");
        if (resources.getType() != LUA_TTABLE)
            return names;
        lua::Table table(resources);
        // The raw border: no metamethod runs outside a protected call.
        lua_State* T = table.push();
        if (!T)
            return names;
        // lua_objlen gives the raw length without calling __len, and the loop reads that many
        // entries.
        const std::size_t count = lua_objlen(T, -1);
        lua_pop(T, 1);
        names.reserve(count);
        for (std::size_t i = 1; i <= count; ++i)
        {
            lua::Object item = table.rawGet<lua::Object>(static_cast<double>(i));
            // Non-string entries become empty strings, so the entries keep their positions.
            names.push_back(item.getType() == LUA_TSTRING ? item.as<std::string>() : std::string());
        }
    }
    catch (const std::exception& e)
    {
        logger.error("Error while listing virtual Lua resources in '{}': {}", path, e.what());
        // Names gathered before the exception are dropped, so a failure always yields an empty
        // list.
        names.clear();
    }
    return names;
}

void LuaSource::poll()
{
    // One request table serves every call in the loop. Fields a handler leaves set persist into
    // the next call unless it overwrites them.
    lua::Table request;
    try
    {
        lua_State* L = handler.getThread();
        if (!L)
            return;
        request = lua::Table::create(L, 0, 3);
        request.rawSet("event", "poll");
    }
    catch (const std::exception& e)
    {
        logger.error("Error while polling virtual Lua resource: {}", e.what());
        return;
    }

    // At most MaxEventsPerPoll calls: a handler that drains a queue keeps the rest for the next
    // poll, and one that never clears its type cannot hold the frame.
    for (int count = 0; count < MaxEventsPerPoll; ++count)
    {
        // The event type is reset to 0 on each pass, and 0 ends the poll.
        std::int32_t kind = 0;
        std::string name;
        try
        {
            lua::CallResult result = handler.call(request);
            if (!result.valid())
            {
                // A handler that is not a function fails quietly, as every other request does.
                if (handler.getFunction().getType() == LUA_TFUNCTION)
                {
                    std::string text = result.getErrorText();
                    // Repeated identical errors are logged only once, so a handler that fails
                    // every frame does not flood the log.
                    if (text != lastPollError)
                    {
                        logger.error("Error while polling virtual Lua resource: {}", text);
                        lastPollError = std::move(text);
                    }
                }
                return;
            }
            lua::Object type = request.rawGet<lua::Object>("type");
            if (type.getType() == LUA_TNUMBER)
                kind = truncateToInt32(type.as<double>());
            // A type that is missing, not a number, or 0 means no more changes.
            if (kind == 0)
                return;
            lua::Object nameField = request.rawGet<lua::Object>("name");
            // A missing or non-string name becomes an empty name.
            if (nameField.getType() == LUA_TSTRING)
                name = nameField.as<std::string>();
        }
        catch (const std::exception& e)
        {
            logger.error("Error while polling virtual Lua resource: {}", e.what());
            return;
        }
        // A listener's exception is the caller's, as for every source.
        fireEvent(ResourceEvent(kind, std::move(name)));
    }
    // The warning about the cap is logged at most once for this source's lifetime, since
    // pollCapLogged is never reset.
    if (!pollCapLogged)
    {
        logger.warn("Virtual Lua resource handler reported {} changes in one poll; the rest waits for the next poll",
                    MaxEventsPerPoll);
        pollCapLogged = true;
    }
}

} // namespace res
