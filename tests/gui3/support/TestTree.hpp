#pragma once

// A minimal application, interface and root container for widget tests that need a tree.

#include <vector>

#include "core/cfg/Config.hpp"
#include "gui3/Application.hpp"
#include "gui3/Container.hpp"
#include "gui3/Interface.hpp"
#include "gui3/Renderer.hpp"
#include "gui3/res/ResourceManager.hpp"

namespace gui3test
{

class TestApplication : public gui3::Application
{
public:
    gui3::res::ResourceManager& getResourceManager() override { return resources; }
    sf::Vector2f getWhitePixel() override { return {0.5f, 0.5f}; }
    cfg::Config& getConfig() override { return config; }

    gui3::res::NullResourceManager resources;
    cfg::Config config;
};

// The root of an interface's tree answers that interface.
class RootContainer : public gui3::Container
{
public:
    explicit RootContainer(gui3::Interface* interface) : interface(interface) {}
    gui3::Interface* getInterface() const override { return interface; }

private:
    gui3::Interface* interface;
};

struct TestTree
{
    TestApplication application;
    gui3::Interface interface{&application};
    gui3::Renderer renderer;
    RootContainer root{&interface};

    TestTree() { root.setRenderer(&renderer); }
};

// Records the state kinds a widget receives.
inline std::vector<std::uint32_t>* recordStates(gui3::Widget& widget, std::vector<std::uint32_t>& into)
{
    widget.addStateListener([&into](const gui3::StateEvent& e) { into.push_back(e.kind); }, gui3::AllKinds, 0);
    return &into;
}

} // namespace gui3test
