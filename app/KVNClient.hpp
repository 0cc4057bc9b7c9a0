#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SFML/System/Vector2.hpp>

#include "core/CallbackManager.hpp"
#include "core/Logger.hpp"
#include "core/cfg/Config.hpp"
#include "core/res/AbstractSource.hpp"
#include "gfx/KVNResourceManager.hpp"
#include "game/InstanceHost.hpp"
#include "gui3/Application.hpp"

class KVNApplication;

namespace gui3
{
    class FillPanel;
    class Window;
}

namespace kvn
{
    class LocalGame;
    namespace gog
    {
        class GogAPI;
    }
    namespace steam
    {
        class SteamAPI;
    }
}

// The windowed client: a toolkit application with one main window that shows the main game
// scaled to fit. Start-up, in order: the application shell, a check that the X display can be
// opened, the platform services (Steam when "kvn.game.steam.enabled", GOG Galaxy when
// "kvn.game.galaxy.enabled"), the resource tree and the resource manager, the white pixel on the
// first atlas page, the main window with the game running in it, the settings. Each frame a root
// callback drives the shell and closes every window once the game or the shell asks to exit;
// closing the last window shuts down in order (game, listeners, caches, shell, which writes the
// user settings file, then Steam and Galaxy). It hosts the extra instances its games open on
// threads: each gets a secondary shell and a plain network game built like the main one. Main
// thread only.
class KVNClient : public gui3::Application, public kvn::AbstractInstanceHost
{
public:
    KVNClient();
    ~KVNClient() override;

    gui3::res::ResourceManager& getResourceManager() override;
    const sf::Texture* getTexture(std::size_t index) override;
    sf::Vector2f getWhitePixel() override { return whitePixel; }
    // The shell's configuration while it exists, else an empty one of the client's own.
    cfg::Config& getConfig() override;
    // 0 on success; 1 after an error, which is logged as "Error during initialization: ...", and
    // 1 without a display, which is logged as one error line that points to `kvn -s`.
    std::int32_t init(const std::vector<std::string>& arguments) override;
    gui3::Interface* createInterface() override;
    void onLastInterfaceClosed() override;

    // A game over the shell: the main game (a Steam game taking the Steam object) for the main
    // shell, a plain network game for an extra instance's shell.
    std::shared_ptr<kvn::LocalGame> createGame(const std::shared_ptr<KVNApplication>& shell);
    // A secondary shell over the arguments, initialised; a game over it (createGame).
    std::shared_ptr<kvn::AbstractInstanceShell> createInstanceShell(std::vector<std::string> arguments) override;
    std::shared_ptr<kvn::LocalGame> createInstanceGame(kvn::AbstractInstanceShell& shell) override;
    // Frame-rate limit, texture filtering and the game's auto-reload settings.
    void applySettings();

    // "kvn.game.size" when both sides are positive and finite; else (0, 0), which means the
    // game takes whatever size the window gives it, unscaled.
    sf::Vector2f getGameSize();

    const std::shared_ptr<KVNApplication>& getApplication() const { return application; }
    const std::shared_ptr<kvn::LocalGame>& getGame() const { return game; }
    const std::shared_ptr<KVNResourceManager>& getKVNResourceManager() const { return resourceManager; }
    gui3::FillPanel* getGamePanel() const { return gamePanel.get(); }
    gui3::Window* getGameWindow() const { return gameWindow.get(); }

private:
    void initPlatforms();
    void initResources();
    void initWhitePixel();
    void createWindow();
    void scaleGame();

    std::shared_ptr<KVNApplication> application;
    std::shared_ptr<kvn::LocalGame> game;
    std::shared_ptr<KVNResourceManager> resourceManager;
    res::AbstractSource::EventManager::Subscription resourceSubscription;
    std::shared_ptr<gui3::res::Image> whitePixelImage;
    sf::Vector2f whitePixel;
    std::unique_ptr<kvn::steam::SteamAPI> steam;
    std::unique_ptr<kvn::gog::GogAPI> galaxy;
    std::vector<std::string> arguments;
    std::vector<std::function<void()>> cleanUps;
    std::shared_ptr<gui3::Window> gameWindow;
    std::shared_ptr<gui3::FillPanel> gamePanel;
    cfg::Config ownConfig;
    Logger logger{"KVNClient"};
};
