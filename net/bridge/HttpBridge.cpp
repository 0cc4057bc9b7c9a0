/*
 * Binds an HTTP client to Lua. Script calls turn a request table into a Request, send it and keep
 * the shared Response under a new id in `requests`. The query functions look responses up by that
 * id and return 0, empty or Failed for ids they do not know. The update callback, registered in
 * the constructor, polls the client each frame and moves download bodies into their files. Entries
 * stay in the map until release erases them.
 */
#include "net/bridge/HttpBridge.hpp"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/AbstractGame.hpp"
#include "script/lua/Lua.hpp"

namespace lua
{
    using kvn::net::http::FormField;
    using kvn::net::http::Request;
    using kvn::net::http::Response;

    namespace
    {
        // The string at the top of the stack, or "" for any other type; pops it.
        std::string popString(lua_State* L)
        {
            std::string text;
            // Only real strings are taken here; numbers give "", unlike in headerText.
            if (lua_type(L, -1) == LUA_TSTRING)
            {
                std::size_t length = 0;
                const char* data = lua_tolstring(L, -1, &length);
                // Assigning with the length keeps embedded zero bytes.
                text.assign(data, length);
            }
            lua_pop(L, 1);
            return text;
        }

        // A header name or value: strings as they are, numbers in their text form, else "".
        std::string headerText(lua_State* L, int index)
        {
            const int type = lua_type(L, index);
            if (type != LUA_TSTRING && type != LUA_TNUMBER)
                return std::string();
            // A copy, so that turning a number key into text does not disturb the traversal.
            lua_pushvalue(L, index);
            std::size_t length = 0;
            const char* data = lua_tolstring(L, -1, &length);
            std::string text(data, length);
            lua_pop(L, 1);
            return text;
        }

        // The method number: a number or numeric string cut toward zero; absent gives GET.
        std::int32_t readMethod(lua_State* L, int table)
        {
            lua_getfield(L, table, "method");
            std::int32_t method = kvn::net::http::Get;
            // lua_isnumber is also true for numeric strings, so "2.7" becomes method 2.
            if (lua_isnumber(L, -1))
            {
                const double value = std::trunc(static_cast<double>(lua_tonumber(L, -1)));
                // Numbers beyond 32 bits name no method, just like 0 does.
                const bool fits = value >= std::numeric_limits<std::int32_t>::min() &&
                                  value <= std::numeric_limits<std::int32_t>::max();
                // For example, 3e10 is outside the int32 range and becomes 0.
                method = fits ? static_cast<std::int32_t>(value) : 0;
            }
            lua_pop(L, 1);
            return method;
        }

        void readHeaders(lua_State* L, int table, Request& request)
        {
            lua_getfield(L, table, "headers");
            // Anything but a table counts as no headers.
            if (lua_type(L, -1) == LUA_TTABLE)
            {
                // An absolute index, because the pushes made by lua_next would shift relative
                // ones.
                const int headers = lua_gettop(L);
                lua_pushnil(L);
                // lua_next pushes a key and a value. Popping only the value leaves the key for the
                // next step, and the final call pops it.
                while (lua_next(L, headers) != 0)
                {
                    request.setHeader(headerText(L, -2), headerText(L, -1));
                    lua_pop(L, 1);
                }
            }
            lua_pop(L, 1);
        }

        FormField readField(lua_State* L, int element)
        {
            FormField field;
            // A non-table element still yields an empty field, which readFields appends.
            if (lua_type(L, element) != LUA_TTABLE)
                return field;
            lua_getfield(L, element, "key");
            field.name = popString(L);
            lua_getfield(L, element, "value");
            const std::string value = popString(L);
            // The string value is copied into the field's char vector.
            field.value.assign(value.begin(), value.end());
            lua_getfield(L, element, "filename");
            field.filename = popString(L);
            return field;
        }

        void readFields(lua_State* L, int table, Request& request)
        {
            lua_getfield(L, table, "fields");
            const int fields = lua_gettop(L);
            if (!lua_isnil(L, fields))
            {
                // Raises "attempt to get length of a ... value" for values without a length.
                const std::int64_t count = getLength(L, fields);
                // The loop follows the length from 1 upward; nil elements inside that range are
                // skipped without ending it.
                for (std::int64_t i = 1; i <= count; ++i)
                {
                    lua_pushnumber(L, static_cast<lua_Number>(i));
                    lua_gettable(L, fields);
                    if (!lua_isnil(L, -1))
                        request.getFields().push_back(readField(L, lua_gettop(L)));
                    lua_pop(L, 1);
                }
            }
            lua_pop(L, 1);
        }

        // Builds the request from the table at index 1; raises a Lua error for a malformed one.
        Request readRequest(lua_State* L)
        {
            // Raises a Lua error when argument 1 is not a table, before any field is read.
            luaL_checktype(L, 1, LUA_TTABLE);
            Request request;
            request.setMethod(readMethod(L, 1));
            lua_getfield(L, 1, "url");
            request.setUrl(popString(L));
            readHeaders(L, 1, request);
            readFields(L, 1, request);
            lua_getfield(L, 1, "urlEncoded");
            // Only a boolean true turns URL encoding on; truthy values such as 1 do not.
            request.setUrlEncoded(lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1) != 0);
            lua_pop(L, 1);
            return request;
        }
    }

    NetworkHTTPBridge::NetworkHTTPBridge(kvn::AbstractGame* game, kvn::net::http::AbstractHTTPClient* client)
        : game(game), client(client)
    {
        updateSubscription = game->addUpdateCallback([this] { update(); }, 0);
    }

    NetworkHTTPBridge::~NetworkHTTPBridge()
    {
        // The destructor body runs before any member is destroyed, so resetting here removes the
        // callback while `requests` and `client` are still intact.
        updateSubscription.reset();
    }

    void NetworkHTTPBridge::registerFunctions(StateHandle& state)
    {
        // ThisState hands over the raw state, so readRequest parses the table passed as argument
        // 1.
        registerFunction(state, "network.http.sendRequest", [this](ThisState L) { return sendRequest(readRequest(L)); });
        registerFunction(state, "network.http.download",
                         [this](std::string url, std::string path) { return download(url, path); });
        registerFunction(state, "network.http.release", [this](std::uint64_t id) { release(id); });
        registerFunction(state, "network.http.getHeader", [this](std::uint64_t id, std::string name) {
            Response* response = getResponse(id);
            return response ? response->getHeader(name) : std::string();
        });
        registerFunction(state, "network.http.pollData", [this](std::uint64_t id) {
            Response* response = getResponse(id);
            if (!response)
                return std::string();
            const std::vector<char> data = response->takeData();
            return std::string(data.begin(), data.end());
        });
        registerFunction(state, "network.http.getStatus", [this](std::uint64_t id) {
            auto it = requests.find(id);
            // A download whose file write failed reports Failed whatever the response's own status
            // is.
            if (it == requests.end() || it->second.writeFailed)
                return std::int32_t(Response::Failed);
            return it->second.response->getStatus();
        });
        registerFunction(state, "network.http.getResponseCode", [this](std::uint64_t id) {
            Response* response = getResponse(id);
            return response ? response->getResponseCode() : 0;
        });
        registerFunction(state, "network.http.getTotalBytes", [this](std::uint64_t id) {
            Response* response = getResponse(id);
            return response ? response->getTotalBytes() : std::uint64_t(0);
        });
        registerFunction(state, "network.http.getReceivedBytes", [this](std::uint64_t id) {
            Response* response = getResponse(id);
            return response ? response->getReceivedBytes() : std::uint64_t(0);
        });
        registerFunction(state, "network.http.getUploadableBytes", [this](std::uint64_t id) {
            Response* response = getResponse(id);
            return response ? response->getUploadableBytes() : std::uint64_t(0);
        });
        registerFunction(state, "network.http.getUploadedBytes", [this](std::uint64_t id) {
            Response* response = getResponse(id);
            return response ? response->getUploadedBytes() : std::uint64_t(0);
        });
    }

    std::uint64_t NetworkHTTPBridge::sendRequest(Request request)
    {
        // Pre-increment starts the ids at 1, which leaves 0 free as download's failure value.
        const std::uint64_t id = ++lastId;
        requests[id].response = client->send(std::move(request));
        return id;
    }

    std::uint64_t NetworkHTTPBridge::download(const std::string& url, const std::string& path)
    {
        Request request;
        request.setUrl(url);
        request.setMethod(kvn::net::http::Get);
        std::shared_ptr<Response> response = client->send(std::move(request));

        auto file = std::make_unique<DataStream>();
        // An empty path is rejected before createFile is tried.
        if (path.empty() || !file->createFile(path))
        {
            logger.error("Failed to open file '{}' to download '{}'", path, url);
            return 0;
        }
        const std::uint64_t id = ++lastId;
        // operator[] default-constructs the entry, with writeFailed and flushed both false.
        RequestEntry& entry = requests[id];
        entry.response = std::move(response);
        entry.file = std::move(file);
        entry.path = path;
        return id;
    }

    void NetworkHTTPBridge::release(std::uint64_t id)
    {
        // Erasing an id that is not present does nothing.
        requests.erase(id);
    }

    Response* NetworkHTTPBridge::getResponse(std::uint64_t id) const
    {
        auto it = requests.find(id);
        return it == requests.end() ? nullptr : it->second.response.get();
    }

    void NetworkHTTPBridge::update()
    {
        // The client is polled first, so data received during this poll is written in the same
        // update.
        client->poll();
        for (auto& [id, entry] : requests)
        {
            // Plain requests have no file; their data is left for scripts to read through
            // pollData.
            if (!entry.file)
                continue;
            // Taken even after a failed write, so that the body does not pile up in memory.
            const std::vector<char> data = entry.response->takeData();
            if (entry.writeFailed)
                continue;
            // DataStream positions are 64 bits wide, so bodies past 2 GiB land where they belong.
            bool written = data.empty() || entry.file->write(data.data(), data.size());
            // `flushed` limits the flush to once; later frames of a finished download only write
            // any data that is left.
            if (written && !entry.flushed && entry.response->getStatus() == Response::Done)
            {
                entry.flushed = true;
                written = entry.file->flush();
            }
            if (!written)
            {
                // From now on, chunks are still taken each frame but discarded.
                entry.writeFailed = true;
                logger.error("Failed to write download to '{}'", entry.path);
            }
        }
    }
}
