#pragma once

// The script test game with the `array` table and its own array context, and the repository's
// C declaration folder mounted at "ffi" (the folder its "kvn.game.assets.scripts.ffiApiPath"
// names), as a game's resource tree would hold it.

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "script/bridge/ArrayBridge.hpp"
#include "script/ffi/ArrayContext.hpp"
#include "script/support/ScriptTestGame.hpp"

namespace kvn::test
{
    inline std::string readSourceFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    class FFITestGame : public ScriptTestGame
    {
    public:
        FFITestGame()
        {
            ScriptManager::BridgeList list = manager.getBridges();
            list.push_back(std::make_shared<lua::ArrayBridge>(&arrays));
            manager.setBridges(std::move(list));
            for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KVN_SOURCE_DIR) / "ffi"))
                source().setFile("ffi/" + entry.path().filename().string(), readSourceFile(entry.path()));
        }

        ArrayContext arrays;
    };
}
