#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace lua
{
    // The `util` table: zlib buffers, zip archives built in memory, handing a file or address to
    // the desktop, the working directory, child copies of the engine, deterministic re-encoding
    // of string-buffer data and hexadecimal text. The functions keep no state and reach no
    // per-game service. It lives with the resources because util.zip writes through
    // res::ZipWriter.
    class UtilityBridge : public AbstractBridge
    {
    public:
        UtilityBridge();
        ~UtilityBridge() override;

        void registerFunctions(StateHandle& state) override;

        // The functions behind the table, callable from C++ as well.
        static std::optional<std::string> compress(std::string data, int level);
        static std::optional<std::string> decompress(std::string data);
        // nil for no argument or nil; raises the Lua length error for a value without a length.
        static Object zip(lua_State* L, const Object& entries);
        static bool openWithSystemHandler(const std::string& target);
        static std::string getWorkingDirectory();
        static std::string spawnChildProcess(lua_State* L, const Object& args);
        // Throws std::invalid_argument("invalid stoll argument") or
        // std::out_of_range("stoll argument out of range") for a handle that is no number.
        static bool isChildProcessRunning(const std::string& handle);
        // The re-encoded string, false when malformed, nil for "" or a non-table encoding.
        static Object determinizeStringBuffer(lua_State* L, const std::string& data);
        static std::string stringToHex(const std::string& data);

        // The text-to-number reading of isChildProcessRunning: leading white space, a sign,
        // decimal digits up to the first other character.
        static std::int64_t parseHandle(const std::string& text);

    private:
        Logger logger{"UtilityBridge"};
    };
}
