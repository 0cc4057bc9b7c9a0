/*
 * Registers the `steam.input` Lua functions. Each one first asks input() for the game's Steam
 * Input object; when that is null it does nothing and answers a neutral value: false, 0, empty
 * text, a zero axis pair, nil for origins, or an empty table for poll. input() is evaluated again
 * on every call rather than cached, so the functions follow the holder as it gains or loses its
 * Steam API. pollInput gathers one frame's controllers, active actions and keyboard-dismiss flag
 * into a string-keyed map that is returned to the script.
 */
#include "platform/steam/bridge/SteamInputBridge.hpp"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamGame.hpp"
#include "platform/steam/SteamInput.hpp"

namespace lua
{
    namespace
    {
        using PollValue = std::variant<std::vector<std::int32_t>, bool>;
        using PollTable = std::map<std::string, PollValue>;

        // Controllers in Steam's order; actions as a flat list of (controller, action) pairs.
        PollTable pollInput(kvn::steam::SteamInput& input)
        {
            PollTable table;
            table["controllers"] = input.getConnectedControllers();
            // Flattening stores each active action as two consecutive integers: pairs (1, 5) and
            // (2, 3) become {1, 5, 2, 3}, so pair i sits at positions 2i-1 (controller) and 2i
            // (action).
            std::vector<std::int32_t> actions;
            for (const auto& [controller, action] : input.getActiveActions())
            {
                actions.push_back(controller);
                actions.push_back(action);
            }
            table["actions"] = std::move(actions);
            // The key is written only when a dismissal was polled. Otherwise scripts find it
            // absent, not false.
            if (input.pollKeyboardDismissed())
                table["keyboardDismiss"] = true;
            return table;
        }
    }

    SteamInputBridge::SteamInputBridge(kvn::steam::SteamHolder* holder) : holder(holder) {}

    SteamInputBridge::~SteamInputBridge() = default;

    kvn::steam::SteamInput* SteamInputBridge::input() const
    {
        // Checked on each call: getSteamAPI() is reached only after hasSteamAPI() is true.
        // getInput() may itself return null, which every caller treats the same as missing Steam.
        return holder->hasSteamAPI() ? holder->getSteamAPI().getInput() : nullptr;
    }

    void SteamInputBridge::registerFunctions(StateHandle& state)
    {
        using Index = std::int32_t;
        registerFunction(state, "steam.input.isAvailable", [this]() { return input() != nullptr; });
        registerFunction(state, "steam.input.poll", [this]() -> std::optional<PollTable> {
            auto* in = input();
            // Without Steam Input, poll answers an empty table rather than nil, so nil appears
            // only when polling fails below.
            if (!in)
                return PollTable();
            try
            {
                // Any std::exception thrown while reading controllers, actions or the keyboard
                // state is logged and turned into nil instead of reaching the script.
                return pollInput(*in);
            }
            catch (const std::exception& e)
            {
                logger.error("Error getting input: {}", e.what());
                return std::nullopt;
            }
        });
        registerFunction(state, "steam.input.registerAction", [this](std::string name) -> Index {
            auto* in = input();
            // Without Steam Input, 0 is the answer. Otherwise the index comes straight from
            // registerAction, and the same holds for axes and action sets below.
            return in ? in->registerAction(name) : 0;
        });
        registerFunction(state, "steam.input.registerAxis", [this](std::string name) -> Index {
            auto* in = input();
            return in ? in->registerAxis(name) : 0;
        });
        registerFunction(state, "steam.input.registerActionSet", [this](std::string name) -> Index {
            auto* in = input();
            return in ? in->registerActionSet(name) : 0;
        });
        // Without Steam Input the call does nothing and answers nothing, like writeDebugInfo and
        // the action-set and layer functions that follow.
        registerFunction(state, "steam.input.retryRegistrations", [this]() {
            if (auto* in = input())
                in->retryRegistrations();
        });
        registerFunction(state, "steam.input.writeDebugInfo", [this]() {
            if (auto* in = input())
                in->writeDebugInfo();
        });
        registerFunction(state, "steam.input.activateActionSet", [this](Index controller, Index set) {
            if (auto* in = input())
                in->activateActionSet(controller, set);
        });
        registerFunction(state, "steam.input.addActionLayer", [this](Index controller, Index set) {
            if (auto* in = input())
                in->addActionLayer(controller, set);
        });
        registerFunction(state, "steam.input.removeActionLayer", [this](Index controller, Index set) {
            if (auto* in = input())
                in->removeActionLayer(controller, set);
        });
        registerFunction(state, "steam.input.removeAllActionLayers", [this](Index controller) {
            if (auto* in = input())
                in->removeAllActionLayers(controller);
        });
        registerFunction(state, "steam.input.getAxis", [this](Index controller, Index axis) {
            auto* in = input();
            // Both axis components fall back to 0 together, so by value alone a script cannot tell
            // a centred stick from missing Steam Input.
            return in ? in->getAxis(controller, axis) : std::pair<float, float>(0.f, 0.f);
        });
        registerFunction(state, "steam.input.vibrate", [this](Index controller, float left, float right) {
            if (auto* in = input())
                in->vibrate(controller, left, right);
        });
        registerFunction(state, "steam.input.isSteamDeck", [this]() {
            auto* in = input();
            return in && in->isSteamDeck();
        });
        registerFunction(state, "steam.input.showKeyboard", [this](Index mode, Index x, Index y, Index width, Index height) {
            auto* in = input();
            // && short-circuits, so showKeyboard is never reached without input and the answer is
            // then false; the same pattern serves the other boolean queries.
            return in && in->showKeyboard(mode, x, y, width, height);
        });
        registerFunction(state, "steam.input.hideKeyboard", [this]() {
            if (auto* in = input())
                in->hideKeyboard();
        });
        registerFunction(state, "steam.input.isKeyboardVisible", [this]() {
            auto* in = input();
            return in && in->isKeyboardVisible();
        });
        registerFunction(state, "steam.input.openConfigurator", [this](Index controller) {
            auto* in = input();
            return in && in->openConfigurator(controller);
        });
        // nil, not an empty list, marks missing Steam Input. Scripts can therefore tell it apart
        // from any list getOrigins returns, including an empty one.
        registerFunction(state, "steam.input.getOrigins",
                         [this](Index controller, Index set, Index action) -> std::optional<std::vector<std::int32_t>> {
                             auto* in = input();
                             if (!in)
                                 return std::nullopt;
                             return in->getOrigins(controller, set, action);
                         });
        registerFunction(state, "steam.input.getOriginGlyph", [this](Index origin) -> std::string {
            auto* in = input();
            if (!in)
                return std::string();
            return kvn::steam::SteamInput::getGlyphResourcePrefix() + "/" + in->getGlyphFileName(origin);
        });
        registerFunction(state, "steam.input.getOriginName", [this](Index origin) -> std::string {
            auto* in = input();
            return in ? in->getOriginName(origin) : std::string();
        });
        registerFunction(state, "steam.input.getControllerModel", [this](Index controller) -> Index {
            auto* in = input();
            // Model 0 is the neutral answer without Steam Input; any other value comes unchanged
            // from getControllerModel.
            return in ? in->getControllerModel(controller) : 0;
        });
    }
}
