#pragma once

// A script test game with the network tables and their script tables, driven the way the game
// objects drive them: each tick updates the client, server and proxy tables before the scripts'
// tick event; each reset delivers the shutdown event and then clears the tables before the new
// state is built.

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <SFML/System/Sleep.hpp>

#include "net/NetworkClientManager.hpp"
#include "net/NetworkProxyManager.hpp"
#include "net/NetworkServerManager.hpp"
#include "net/bridge/IpcBridge.hpp"
#include "net/bridge/NetworkClientBridge.hpp"
#include "net/bridge/NetworkProxyBridge.hpp"
#include "net/bridge/NetworkServerBridge.hpp"
#include "script/support/ScriptTestGame.hpp"

namespace kvn::test
{

class NetworkTestGame : public ScriptTestGame
{
public:
    // The server game has no proxy table; the client's network game has one.
    explicit NetworkTestGame(bool withProxyTable)
    {
        ScriptManager::BridgeList bridges = manager.getBridges();
        bridges.push_back(std::make_shared<lua::NetworkClientBridge>(&clients));
        bridges.push_back(std::make_shared<lua::NetworkServerBridge>(&servers));
        if (withProxyTable)
            bridges.push_back(std::make_shared<lua::NetworkProxyBridge>(&proxies));
        bridges.push_back(std::make_shared<lua::IPCBridge>(this));
        manager.setBridges(std::move(bridges));
    }

    ~NetworkTestGame() override
    {
        endScripts();
        proxies.clear();
        clients.clear();
        servers.clear();
    }

    void reset()
    {
        endScripts();
        clients.clear();
        servers.clear();
        proxies.clear();
        ScriptTestGame::reset();
    }

    void tick()
    {
        clients.update();
        servers.update();
        proxies.update();
        ScriptTestGame::tick();
    }

    // Ticks (about a millisecond apart) until the global `done` is true or `ticks` have run.
    bool runUntilDone(int ticks = 60000)
    {
        for (int i = 0; i < ticks; ++i)
        {
            tick();
            if (global<bool>("done") || manager.hasError())
                return global<bool>("done");
            sf::sleep(sf::milliseconds(1));
        }
        return false;
    }

    // A test game's init script from the source tree.
    void loadInitScript(const std::string& path)
    {
        std::ifstream file(std::string(KVN_SOURCE_DIR) + "/" + path, std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        setScript("init", content.str());
    }

    NetworkClientManager clients;
    NetworkServerManager servers;
    NetworkProxyManager proxies{clients, servers};

private:
    // The shutdown event while the tables still stand; afterwards the base has nothing to send.
    void endScripts()
    {
        if (!manager.hasEventFunction())
            return;
        try
        {
            manager.fireEvent(2, lua::Object());
        }
        catch (const std::exception&)
        {
        }
        manager.clearEventFunction();
    }
};

} // namespace kvn::test
