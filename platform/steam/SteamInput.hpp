#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Logger.hpp"
#include "platform/steam/CallbackHandle.hpp"

namespace kvn::steam
{

class SteamAPI;

// Steam Input and the floating on-screen keyboard. Scripts never see Steam's 64-bit handles:
// controllers, digital actions, analog actions (axes) and action sets get small indices that stay
// valid for the object's whole life. Controller index 0 addresses all controllers; index 0 of the
// other kinds is no handle. Created by the Steam API object right after Steam started (unless
// switched off for the run) and run once per frame after the callbacks. Game thread only.
class SteamInput
{
public:
    // Maps Steam handles to indices handed out in ascending order and never reused. A name that
    // Steam does not know yet gets an index at once, reads as handle 0 and stays pending until a
    // retry resolves it.
    class HandleRegistry
    {
    public:
        // Answers 0 when Steam does not know the name.
        using Resolver = std::function<std::uint64_t(const std::string& name)>;

        struct Entry
        {
            std::int32_t index = 0;
            std::uint64_t handle = 0;
            std::string name;
            Resolver resolver;
        };

        struct Pending
        {
            std::string name;
            bool reported = false;
        };

        // The index of a handle; a handle seen for the first time gets the next one.
        std::int32_t indexForHandle(std::uint64_t handle);
        // The index of a name; a name registered before keeps its index (and tries to resolve
        // again), whatever resolver is given now.
        std::int32_t registerName(const std::string& name, Resolver resolver);
        // Resolves an unresolved entry when Steam now knows its name; true when it is resolved.
        bool tryResolve(Entry& entry);
        // Drops the pending names that resolve now (or are unknown), keeping the others' order.
        void retryPending();
        // 0 for an unknown index or an unresolved name.
        std::uint64_t handleAt(std::int32_t index) const;

        std::size_t size() const { return handles.size(); }
        const std::vector<Pending>& getPending() const { return pending; }
        std::vector<Pending>& getPending() { return pending; }

    private:
        std::vector<std::uint64_t> handles;
        std::unordered_map<std::uint64_t, std::uint32_t> indexByHandle;
        std::unordered_map<std::string, Entry> entries;
        std::vector<Pending> pending;
    };

    explicit SteamInput(SteamAPI& core);
    virtual ~SteamInput() = default;
    SteamInput(const SteamInput&) = delete;
    SteamInput& operator=(const SteamInput&) = delete;

    // Reads the connected controllers and the pressed, active actions of this frame.
    void runFrame();

    std::int32_t registerAction(const std::string& name);
    std::int32_t registerAxis(const std::string& name);
    std::int32_t registerActionSet(const std::string& name);
    // Resolves the names Steam did not know when they were registered.
    void retryRegistrations();
    // Logs the registered and pending actions and each connected controller's bindings.
    void writeDebugInfo();

    void activateActionSet(std::int32_t controller, std::int32_t set);
    void addActionLayer(std::int32_t controller, std::int32_t set);
    void removeActionLayer(std::int32_t controller, std::int32_t set);
    void removeAllActionLayers(std::int32_t controller);
    // (0, 0) for an unknown controller or axis.
    std::pair<float, float> getAxis(std::int32_t controller, std::int32_t axis);
    // At most 8 origins; empty for unknown indices or a count Steam answers outside 1 to 8.
    std::vector<std::int32_t> getOrigins(std::int32_t controller, std::int32_t set, std::int32_t action);
    // Speeds from 0 to 1; anything outside (NaN too) is clamped into that range.
    void vibrate(std::int32_t controller, float left, float right);
    bool openConfigurator(std::int32_t controller);
    // Steam's input-type number.
    std::int32_t getControllerModel(std::int32_t controller);
    std::string getOriginName(std::int32_t origin);
    // The origin's glyph image relative to the glyph folder; empty when Steam has none.
    std::string getGlyphFileName(std::int32_t origin);
    const std::string& getGlyphDirectory() const { return glyphDirectory; }
    static std::string getGlyphResourcePrefix() { return "inputGlyphs"; }

    // Mode 0 single line, 1 multiple lines, 2 numeric, 3 e-mail, anything else single line; the
    // rectangle is the text field the keyboard serves.
    bool showKeyboard(std::int32_t mode, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
    void hideKeyboard();
    bool isKeyboardVisible() const { return keyboardVisible; }
    // True once per dismissal of the keyboard.
    bool pollKeyboardDismissed();
    bool isSteamDeck();

    const std::vector<std::int32_t>& getConnectedControllers() const { return connectedControllers; }
    const std::vector<std::pair<std::int32_t, std::int32_t>>& getActiveActions() const { return activeActions; }

    // Steam's speed for a script's value from 0 to 1.
    static std::uint16_t toMotorSpeed(float value);
    // Steam's keyboard mode for a script's mode.
    static std::int32_t toSteamKeyboardMode(std::int32_t mode);

    const HandleRegistry& getDigitalActions() const { return digitalActions; }

private:
    [[maybe_unused]] SteamAPI* core;
    std::string glyphDirectory;
    HandleRegistry controllers;
    HandleRegistry digitalActions;
    HandleRegistry analogActions;
    HandleRegistry actionSets;
    std::vector<std::int32_t> connectedControllers;
    std::vector<std::pair<std::int32_t, std::int32_t>> activeActions;
    bool keyboardVisible = false;
    bool keyboardDismissed = false;
    priv::CallbackHandlePtr keyboardDismissedHandle;
    Logger logger{"SteamInput"};
};

} // namespace kvn::steam
