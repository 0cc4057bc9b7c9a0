/*
 * Implements the util script functions, where each registered lambda only forwards to a static
 * member, so the same code is callable from C++. zip walks a script list on the Lua stack, feeds a
 * res::ZipWriter that writes into an in-memory DataStream, and returns the finished archive as a
 * string. spawnChildProcess returns the process handle as decimal text, which
 * isChildProcessRunning turns back into a number through parseHandle. The members that push their
 * argument restore the stack before building their result.
 */
#include "res/bridge/UtilityBridge.hpp"

#include <memory>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include "core/Compression.hpp"
#include "core/DataStream.hpp"
#include "core/Process.hpp"
#include "res/zip/ZipWriter.hpp"
#include "script/LuaStringUtils.hpp"
#include "script/lua/Lua.hpp"

namespace lua
{
    namespace
    {
        // The Lua type of field `name` of the value at index (metamethods honoured); the value is
        // left on the stack.
        int getField(lua_State* L, int index, const char* name)
        {
            lua_getfield(L, index, name);
            return lua_type(L, -1);
        }

        std::string toString(lua_State* L, int index)
        {
            std::size_t size = 0;
            const char* text = lua_tolstring(L, index, &size);
            return std::string(text, size);
        }
    }

    UtilityBridge::UtilityBridge() = default;
    UtilityBridge::~UtilityBridge() = default;

    void UtilityBridge::registerFunctions(StateHandle& state)
    {
        registerFunction(state, "util.compress", [](std::string data, int level) { return compress(std::move(data), level); });
        registerFunction(state, "util.decompress", [](std::string data) { return decompress(std::move(data)); });
        registerFunction(state, "util.zip", [](ThisState L, Object entries) { return zip(L, entries); });
        registerFunction(state, "util.openWithSystemHandler",
                         [](std::string target) { return openWithSystemHandler(target); });
        registerFunction(state, "util.getWorkingDirectory", []() { return getWorkingDirectory(); });
        registerFunction(state, "util.spawnChildProcess",
                         [](ThisState L, Object args) { return spawnChildProcess(L, args); });
        registerFunction(state, "util.isChildProcessRunning",
                         [](std::string handle) { return isChildProcessRunning(handle); });
        registerFunction(state, "util.determinizeStringBuffer",
                         [](ThisState L, std::string data) { return determinizeStringBuffer(L, data); });
        registerFunction(state, "util.stringToHex", [](std::string data) { return stringToHex(data); });
    }

    std::optional<std::string> UtilityBridge::compress(std::string data, int level)
    {
        // zlibCompress rewrites data in place; a false result becomes nil.
        if (!zlibCompress(data, level))
            return std::nullopt;
        return data;
    }

    std::optional<std::string> UtilityBridge::decompress(std::string data)
    {
        if (!zlibDecompress(data))
            return std::nullopt;
        return data;
    }

    Object UtilityBridge::zip(lua_State* L, const Object& entries)
    {
        // An absent or nil argument gives nil before anything is pushed.
        if (entries.getType() == LUA_TNIL)
            return Object();
        detail::StackGuard guard(L);
        entries.push(L);
        const int list = lua_gettop(L);

        // The writer and this function share the stream, so whatever is written can be read back
        // here after finish.
        auto stream = std::make_shared<DataStream>();
        stream->openMemory(std::vector<char>());
        res::ZipWriter writer(stream);
        // The length is taken again before every element, as a loop over #entries in Lua would.
        for (std::int64_t i = 1; i <= getLength(L, list); ++i)
        {
            lua_pushnumber(L, static_cast<lua_Number>(i));
            lua_gettable(L, list);
            const int entry = lua_gettop(L);
            const int type = lua_type(L, entry);
            // An element needs a non-empty string path or it is skipped, and lua_objlen gives that
            // string's byte length. Of file, data and directory, the first that fits wins:
            // {path="a.txt", data="hi"} adds a 2-byte entry, {path="d", directory=true} adds a
            // directory, and {path="", data="x"} adds nothing.
            if ((type == LUA_TTABLE || type == LUA_TUSERDATA) && getField(L, entry, "path") == LUA_TSTRING &&
                lua_objlen(L, -1) > 0)
            {
                const std::string name = toString(L, -1);
                // file names a path handed to writer.addFile.
                if (getField(L, entry, "file") == LUA_TSTRING)
                    writer.addFile(name, toString(L, -1));
                else if (getField(L, entry, "data") == LUA_TSTRING)
                {
                    // data is passed as bytes with its length, so NUL characters survive.
                    std::size_t size = 0;
                    const char* data = lua_tolstring(L, -1, &size);
                    writer.addData(name, data, size);
                }
                else if (getField(L, entry, "directory") == LUA_TBOOLEAN && lua_toboolean(L, -1))
                    writer.addDirectory(name);
            }
            // Drops the element and every field getField left on the stack before the next round.
            lua_settop(L, list);
        }
        // The archive is read back only after finish, so what the writer emits at the end is
        // included.
        writer.finish();

        std::string archive;
        stream->readAll(archive);
        // Restored before the result is made, so the pushed list does not stay on the stack.
        guard.restore();
        return makeObject(L, std::move(archive));
    }

    bool UtilityBridge::openWithSystemHandler(const std::string& target)
    {
        // The global qualifier calls the free function, not this static member.
        return ::openWithSystemHandler(target);
    }

    std::string UtilityBridge::getWorkingDirectory()
    {
        std::vector<char> buffer(4096, '\0');
        // Passing one byte less than the buffer keeps a final NUL; a failure, such as a directory
        // path longer than the buffer, gives "".
        if (!getcwd(buffer.data(), buffer.size() - 1))
            return std::string();
        return std::string(buffer.data());
    }

    std::string UtilityBridge::spawnChildProcess(lua_State* L, const Object& args)
    {
        detail::StackGuard guard(L);
        args.push(L);
        const int list = lua_gettop(L);
        // The count is taken once before the loop, unlike zip, which rereads the length every
        // round.
        const std::int64_t count = getListLength(L, list);
        std::vector<std::string> words;
        for (std::int64_t i = 1; i <= count; ++i)
        {
            lua_pushnumber(L, static_cast<lua_Number>(i));
            lua_gettable(L, list);
            // Only strings count; numbers and everything else become empty words.
            words.push_back(lua_type(L, -1) == LUA_TSTRING ? toString(L, -1) : std::string());
            lua_settop(L, list);
        }
        guard.restore();
        // The handle goes out as decimal text, for example "1234", which isChildProcessRunning
        // reads back through parseHandle.
        return std::to_string(::spawnChildProcess(words));
    }

    std::int64_t UtilityBridge::parseHandle(const std::string& text)
    {
        std::size_t i = 0;
        // White space means a space or the characters tab through carriage return, codes 9 to 13.
        auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (i < text.size() && isSpace(text[i]))
            ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        const std::size_t first = i;
        // Magnitudes up to 2^63 fit; the digits are read to the end even past the range.
        const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
        std::uint64_t value = 0;
        bool outOfRange = false;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        {
            const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
            // value*10+digit fits when value <= (limit-digit)/10 with floor division; for positive
            // text at 922337203685477580, digit 7 gives a bound of 922337203685477580 and fits,
            // while digit 8 gives 922337203685477579 and overflows.
            if (outOfRange || value > (limit - digit) / 10)
                outOfRange = true;
            else
                value = value * 10 + digit;
        }
        // No digit after the optional sign, as in "" or " -x", is invalid, and this test comes
        // before the range test.
        if (i == first)
            throw std::invalid_argument("invalid stoll argument");
        if (outOfRange)
            throw std::out_of_range("stoll argument out of range");
        // For a negative number, 0 - value wraps in unsigned arithmetic and converts back, so "-5"
        // gives -5 and "-9223372036854775808" the lowest 64-bit value.
        return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
    }

    bool UtilityBridge::isChildProcessRunning(const std::string& handle)
    {
        return isProcessRunning(parseHandle(handle));
    }

    Object UtilityBridge::determinizeStringBuffer(lua_State* L, const std::string& data)
    {
        if (data.empty())
            return Object();
        // The LuaStringUtils call rewrites the buffer in place, so it works on a copy of the const
        // argument.
        std::string copy = data;
        switch (LuaStringUtils::determinizeStringBuffer(copy.data(), copy.size()))
        {
        case LuaStringUtils::Rewritten:
            return makeObject(L, std::move(copy));
        case LuaStringUtils::Malformed:
            return makeObject(L, false);
        // Any other result code gives nil.
        default:
            return Object();
        }
    }

    std::string UtilityBridge::stringToHex(const std::string& data)
    {
        static const char digits[] = "0123456789abcdef";
        // Two lowercase hex digits per byte, high nibble first: the bytes 0x0A and 0xFF give
        // "0aff".
        std::string out(data.size() * 2, '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
        {
            const unsigned char byte = static_cast<unsigned char>(data[i]);
            out[2 * i] = digits[byte >> 4];
            out[2 * i + 1] = digits[byte & 0x0F];
        }
        return out;
    }
}
