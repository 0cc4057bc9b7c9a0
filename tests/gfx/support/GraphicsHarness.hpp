#pragma once

// A game with a graphics manager, as the client game wires one: the client's resource manager
// (atlas pages, "$white_pixel" on texture 0), an array context, and a widget in an interface of
// an application that serves textures from the resource manager. Drawing goes into an off-screen
// target of the widget's size; getTexture calls are counted per ID, one per draw call of a run.
// Test textures can be put at IDs of their own, above the resource manager's. Images are read
// from the game's resource source (source().setFile).

#include <map>
#include <memory>
#include <string>

#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/Texture.hpp>

#include "core/cfg/Config.hpp"
#include "gfx/GraphicsManager.hpp"
#include "gfx/KVNResourceManager.hpp"
#include "gui3/Application.hpp"
#include "gui3/Interface.hpp"
#include "gui3/Widget.hpp"
#include "script/bridge/ArrayBridge.hpp"
#include "script/ffi/ArrayContext.hpp"
#include "script/support/ScriptTestGame.hpp"
#include "support/Display.hpp"

namespace gfxtest
{

class GraphicsApplication : public gui3::Application
{
public:
    gui3::res::ResourceManager& getResourceManager() override { return *resources; }
    sf::Vector2f getWhitePixel() override { return {0.5f, 0.5f}; }
    cfg::Config& getConfig() override { return config; }
    const sf::Texture* getTexture(std::size_t index) override
    {
        ++lookups[index];
        auto own = textures.find(index);
        if (own != textures.end())
            return &own->second;
        return resources->getTexture(index);
    }

    std::shared_ptr<KVNResourceManager> resources = std::make_shared<KVNResourceManager>();
    std::map<std::size_t, sf::Texture> textures;
    std::map<std::size_t, int> lookups;
    cfg::Config config;
};

// The widget that shows the game.
class GameView : public gui3::Widget
{
public:
    explicit GameView(gui3::Interface* interface) : interface(interface) {}
    gui3::Interface* getInterface() const override { return interface; }

private:
    gui3::Interface* interface;
};

class GraphicsGame : public kvn::test::ScriptTestGame
{
public:
    GraphicsGame(unsigned width = 640, unsigned height = 360)
    {
        auto bridges = manager.getBridges();
        bridges.push_back(std::make_shared<lua::ArrayBridge>(&arrays));
        manager.setBridges(std::move(bridges));
        application.resources->setTextureAllocator(&KVNResourceManager::allocateClientTexture);
        view.setSize(static_cast<float>(width), static_cast<float>(height));
        graphics.setWidget(&view);
        graphics.setArrayContext(&arrays);
        graphics.setResourceManager(application.resources);
        target.create(width, height);
    }
    ~GraphicsGame() override { graphics.reset(); }

    // A solid-colour texture at an ID of its own.
    void addTexture(std::size_t id, sf::Color color, unsigned size = 4)
    {
        sf::Image image;
        image.create(size, size, color);
        application.textures[id].loadFromImage(image);
    }

    // Flushes pending pixel writes and draws the draw list on black; the pixels.
    sf::Image drawFrame(const sf::RenderStates& states = sf::RenderStates::Default)
    {
        application.resources->updateFonts();
        application.lookups.clear();
        target.clear(sf::Color::Black);
        target.draw(graphics, states);
        return test::capture(target);
    }

    GraphicsApplication application;
    gui3::Interface interface{&application};
    GameView view{&interface};
    ArrayContext arrays;
    kvn::GraphicsManager graphics{this};
    sf::RenderTexture target;
};

} // namespace gfxtest
