/*
 * Exposes a MumbleLink to Lua as functions of the mumble table, each forwarding to the link
 * through the pointer given at construction. Positions arrive as one 18-entry array, which is
 * split into the avatar and camera halves.
 */
#include "platform/mumble/bridge/MumbleLinkBridge.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "platform/mumble/MumbleLink.hpp"

namespace lua
{
    MumbleLinkBridge::MumbleLinkBridge(kvn::MumbleLink* link) : link(link) {}

    void MumbleLinkBridge::registerFunctions(StateHandle& state)
    {
        // Each function captures this, so the bridge and its link must outlive any call from the
        // Lua state.
        registerFunction(state, "mumble.initialize", [this]() { return link->initialize(); });
        registerFunction(state, "mumble.isInitialized", [this]() { return link->isInitialized(); });
        registerFunction(state, "mumble.cleanUp", [this]() { link->cleanUp(); });
        registerFunction(state, "mumble.update", [this]() { link->update(); });
        registerFunction(state, "mumble.updateAll", [this]() { link->updateAll(); });
        registerFunction(state, "mumble.setLocation", [this](Object values) { setLocation(values); });
        registerFunction(state, "mumble.setGameName", [this](std::string text) { link->setGameName(text); });
        registerFunction(state, "mumble.setDescription", [this](std::string text) { link->setDescription(text); });
        registerFunction(state, "mumble.setIdentity", [this](std::string text) { link->setIdentity(text); });
        registerFunction(state, "mumble.setContext", [this](std::string bytes) { link->setContext(bytes); });
    }

    void MumbleLinkBridge::setLocation(const Object& values)
    {
        // Starting from zeros means an argument that is no table sets avatar and camera to all
        // zeros.
        std::array<float, 18> location{};
        if (values.getType() == LUA_TTABLE)
        {
            Table table(values);
            // Lua counts from 1, so entry i + 1 fills slot i; a table with only 9 numbers leaves
            // the camera at zero.
            for (int i = 0; i < 18; ++i)
                location[i] = static_cast<float>(table.get<Object>(i + 1).as<std::optional<double>>().value_or(0.0));
        }
        std::array<float, 9> avatar, camera;
        // Entries 1 to 9 become the avatar's position, front and top, and entries 10 to 18 the
        // camera's.
        std::copy(location.begin(), location.begin() + 9, avatar.begin());
        std::copy(location.begin() + 9, location.end(), camera.begin());
        link->setAvatar(avatar);
        link->setCamera(camera);
    }
}
