/*
 * Answers the flat Steam API's input and floating-keyboard calls from a simulated world. Each call
 * first checks through inputActive that its context is active, records the call with its
 * arguments, then reads the context's InputWorld. That InputWorld is a copy of the world's input
 * description, taken on first use by seededInput and kept in the context's inputState. Handle
 * lookups turn names into numbers through the world's maps, with 0 for unknown names, and action
 * data and origins come from maps keyed by controller and action. Apart from seeding, the only
 * state these calls write is the glyph path and the keyboard flag, both in inputState.
 */
#include <algorithm>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "platform/steam/sdk/ContextState.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

using kvn::steam::sdk::ContextState;
using kvn::steam::sdk::InputWorld;
using kvn::steam::sdk::Outcome;

namespace kvn::steam::sdk
{

namespace
{

// Copies the world's input into the context the first time it is asked while a world is set, and
// from then on returns that copy. Later world changes therefore no longer reach this context, and
// edits made through inputOf persist. Before a world is present it returns the unseeded input
// without marking it seeded, so seeding still happens on a later call.
InputWorld& seededInput(ContextState& state)
{
    InputProcessState& process = state.inputState;
    if (!process.seeded && state.world)
    {
        process.seeded = true;
        // The whole input is copied here. Below, absolute() joins a relative folder to the current
        // directory and lexically_normal() folds dot segments, so glyphs/../art becomes the
        // working directory followed by /art.
        process.input = state.world->input;
        // A relative glyph folder is the game's own: taken from where the process runs.
        if (!process.input.glyphFolder.empty())
            process.input.glyphFolder = std::filesystem::absolute(process.input.glyphFolder).lexically_normal().string();
    }
    return process.input;
}

} // namespace

// Goes through the same seeding as the API functions, so changes made to the returned InputWorld
// show up in what the calls below report.
InputWorld& inputOf(Context& context)
{
    return seededInput(context.getState());
}

} // namespace kvn::steam::sdk

namespace
{

// The input state behind an interface pointer, when the library answers; null otherwise.
template <typename Interface> ContextState* inputActive(Interface* self)
{
    return self && self->state->isActive() ? self->state : nullptr;
}

// Lets the API functions below seed and read through the same path as the public inputOf.
InputWorld& inputOf(ContextState& state)
{
    return kvn::steam::sdk::seededInput(state);
}

// Linear search: the first controller with the handle wins, and null comes back when none matches.
const kvn::steam::sdk::InputControllerInfo* findController(const InputWorld& input, InputHandle controller)
{
    const auto it = std::find_if(input.controllers.begin(), input.controllers.end(),
                                 [&](const auto& c) { return c.handle == controller; });
    return it == input.controllers.end() ? nullptr : &*it;
}

// A null or unknown name gives 0, which callers return as the handle, so 0 also means not found.
std::uint64_t lookUp(const std::map<std::string, std::uint64_t>& manifest, const char* name)
{
    if (!name)
        return 0;
    const auto it = manifest.find(name);
    return it == manifest.end() ? 0 : it->second;
}

} // namespace

int SteamAPI_ISteamInput_GetConnectedControllers(ISteamInput* self, InputHandle* handlesOut)
{
    ContextState* state = inputActive(self);
    if (!state)
        return 0;
    state->record("SteamAPI_ISteamInput_GetConnectedControllers()");
    const InputWorld& input = inputOf(*state);
    // Writes at most InputMaxCount handles but returns the full count, so a return above that
    // limit tells the caller the list was cut. A null buffer just gets the count.
    const std::size_t written = std::min<std::size_t>(input.controllers.size(), InputMaxCount);
    for (std::size_t i = 0; i < written && handlesOut; ++i)
        handlesOut[i] = input.controllers[i].handle;
    return static_cast<int>(input.controllers.size());
}

// The three handle lookups differ only in which name map they read. A null name is recorded as
// empty text.
InputActionSetHandle SteamAPI_ISteamInput_GetActionSetHandle(ISteamInput* self, const char* name)
{
    ContextState* state = inputActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamInput_GetActionSetHandle({})", name ? name : ""));
    return lookUp(inputOf(*state).actionSets, name);
}

InputDigitalActionHandle SteamAPI_ISteamInput_GetDigitalActionHandle(ISteamInput* self, const char* name)
{
    ContextState* state = inputActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamInput_GetDigitalActionHandle({})", name ? name : ""));
    return lookUp(inputOf(*state).digitalActions, name);
}

InputAnalogActionHandle SteamAPI_ISteamInput_GetAnalogActionHandle(ISteamInput* self, const char* name)
{
    ContextState* state = inputActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamInput_GetAnalogActionHandle({})", name ? name : ""));
    return lookUp(inputOf(*state).analogActions, name);
}

// This call and the three layer calls below only record. No action set state is kept, so data
// queries ignore which sets or layers are active.
void SteamAPI_ISteamInput_ActivateActionSet(ISteamInput* self, InputHandle controller, InputActionSetHandle set)
{
    if (ContextState* state = inputActive(self))
        state->record(fmt::format("SteamAPI_ISteamInput_ActivateActionSet({}, {})", controller, set));
}

void SteamAPI_ISteamInput_ActivateActionSetLayer(ISteamInput* self, InputHandle controller, InputActionSetHandle layer)
{
    if (ContextState* state = inputActive(self))
        state->record(fmt::format("SteamAPI_ISteamInput_ActivateActionSetLayer({}, {})", controller, layer));
}

void SteamAPI_ISteamInput_DeactivateActionSetLayer(ISteamInput* self, InputHandle controller, InputActionSetHandle layer)
{
    if (ContextState* state = inputActive(self))
        state->record(fmt::format("SteamAPI_ISteamInput_DeactivateActionSetLayer({}, {})", controller, layer));
}

void SteamAPI_ISteamInput_DeactivateAllActionSetLayers(ISteamInput* self, InputHandle controller)
{
    if (ContextState* state = inputActive(self))
        state->record(fmt::format("SteamAPI_ISteamInput_DeactivateAllActionSetLayers({})", controller));
}

InputDigitalActionData SteamAPI_ISteamInput_GetDigitalActionData(ISteamInput* self, InputHandle controller,
                                                                 InputDigitalActionHandle action)
{
    ContextState* state = inputActive(self);
    if (!state)
        return {false, false};
    state->record(fmt::format("SteamAPI_ISteamInput_GetDigitalActionData({}, {})", controller, action));
    const InputWorld& input = inputOf(*state);
    const auto it = input.digital.find({controller, action});
    // Data needs both an entry for the controller and action pair and a listed controller, so
    // removing a controller from the list hides its entries.
    if (it == input.digital.end() || !findController(input, controller))
        return {false, false};
    return {it->second.state, it->second.active};
}

InputAnalogActionData SteamAPI_ISteamInput_GetAnalogActionData(ISteamInput* self, InputHandle controller,
                                                               InputAnalogActionHandle action)
{
    ContextState* state = inputActive(self);
    if (!state)
        return {0, 0.f, 0.f, false};
    state->record(fmt::format("SteamAPI_ISteamInput_GetAnalogActionData({}, {})", controller, action));
    const InputWorld& input = inputOf(*state);
    const auto it = input.analog.find({controller, action});
    if (it == input.analog.end() || !findController(input, controller))
        return {0, 0.f, 0.f, false};
    return {it->second.mode, it->second.x, it->second.y, it->second.active};
}

int SteamAPI_ISteamInput_GetDigitalActionOrigins(ISteamInput* self, InputHandle controller, InputActionSetHandle set,
                                                 InputDigitalActionHandle action, std::int32_t* originsOut)
{
    ContextState* state = inputActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamInput_GetDigitalActionOrigins({}, {}, {})", controller, set, action));
    const InputWorld& input = inputOf(*state);
    // Keyed by controller, set and action, with no check that the controller is connected.
    const auto it = input.origins.find({controller, set, action});
    if (it == input.origins.end())
        return 0;
    // Same cut as GetConnectedControllers: at most InputMaxOrigins values are written, and the
    // full size is returned.
    const std::size_t written = std::min<std::size_t>(it->second.size(), InputMaxOrigins);
    for (std::size_t i = 0; i < written && originsOut; ++i)
        originsOut[i] = it->second[i];
    return static_cast<int>(it->second.size());
}

void SteamAPI_ISteamInput_TriggerVibration(ISteamInput* self, InputHandle controller, std::uint16_t leftSpeed,
                                           std::uint16_t rightSpeed)
{
    if (ContextState* state = inputActive(self))
        state->record(fmt::format("SteamAPI_ISteamInput_TriggerVibration({}, {}, {})", controller, leftSpeed, rightSpeed));
}

bool SteamAPI_ISteamInput_ShowBindingPanel(ISteamInput* self, InputHandle controller)
{
    ContextState* state = inputActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamInput_ShowBindingPanel({})", controller));
    const InputWorld& input = inputOf(*state);
    // The all-controllers handle succeeds when any controller is connected. Any other handle needs
    // that controller to be listed.
    return controller == InputHandleAllControllers ? !input.controllers.empty() : findController(input, controller) != nullptr;
}

std::int32_t SteamAPI_ISteamInput_GetInputTypeForHandle(ISteamInput* self, InputHandle controller)
{
    ContextState* state = inputActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamInput_GetInputTypeForHandle({})", controller));
    const auto* info = findController(inputOf(*state), controller);
    return info ? info->inputType : 0;
}

const char* SteamAPI_ISteamInput_GetStringForActionOrigin(ISteamInput* self, std::int32_t origin)
{
    ContextState* state = inputActive(self);
    if (!state)
        return nullptr;
    state->record(fmt::format("SteamAPI_ISteamInput_GetStringForActionOrigin({})", origin));
    const InputWorld& input = inputOf(*state);
    const auto it = input.originNames.find(origin);
    // The pointer is into the stored name and stays valid while the input copy keeps that entry.
    return it == input.originNames.end() ? nullptr : it->second.c_str();
}

const char* SteamAPI_ISteamInput_GetGlyphPNGForActionOrigin(ISteamInput* self, std::int32_t origin, std::int32_t size,
                                                            std::uint32_t flags)
{
    ContextState* state = inputActive(self);
    if (!state)
        return nullptr;
    state->record(fmt::format("SteamAPI_ISteamInput_GetGlyphPNGForActionOrigin({}, {}, {})", origin, size, flags));
    const InputWorld& input = inputOf(*state);
    const auto it = input.glyphs.find(origin);
    // Size and flags are only recorded. Without a glyph folder there is no path, even when the
    // origin has a file.
    if (it == input.glyphs.end() || input.glyphFolder.empty())
        return nullptr;
    // The path is kept in inputState so the returned pointer outlives the call, and the next glyph
    // call overwrites it. Folder /g and file a.png give /g/a.png.
    state->inputState.glyphPath = input.glyphFolder + "/" + it->second;
    return state->inputState.glyphPath.c_str();
}

bool SteamAPI_ISteamInput_GetDeviceBindingRevision(ISteamInput* self, InputHandle controller, std::int32_t* major,
                                                   std::int32_t* minor)
{
    ContextState* state = inputActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamInput_GetDeviceBindingRevision({})", controller));
    const auto* info = findController(inputOf(*state), controller);
    // A controller without a loaded binding returns false and leaves major and minor unwritten.
    if (!info || !info->bindingLoaded)
        return false;
    if (major)
        *major = info->bindingMajor;
    if (minor)
        *minor = info->bindingMinor;
    return true;
}

bool SteamAPI_ISteamUtils_ShowFloatingGamepadTextInput(ISteamUtils* self, std::int32_t mode, std::int32_t x,
                                                       std::int32_t y, std::int32_t width, std::int32_t height)
{
    ContextState* state = inputActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamUtils_ShowFloatingGamepadTextInput({}, {}, {}, {}, {})", mode, x, y, width,
                              height));
    // A Refuse rule returns false and leaves the keyboard flag as it was.
    if (state->ruleFor("ShowFloatingGamepadTextInput").outcome == Outcome::Refuse)
        return false;
    state->inputState.keyboardShown = true;
    return true;
}

bool SteamAPI_ISteamUtils_DismissFloatingGamepadTextInput(ISteamUtils* self)
{
    ContextState* state = inputActive(self);
    if (!state)
        return false;
    state->record("SteamAPI_ISteamUtils_DismissFloatingGamepadTextInput()");
    // Dismissing without a shown keyboard returns false and raises nothing, so a second dismiss in
    // a row fails.
    if (!state->inputState.keyboardShown)
        return false;
    state->inputState.keyboardShown = false;
    kvn::steam::sdk::PendingEvent event;
    event.callbackId = FloatingGamepadTextInputDismissedCallback;
    // The callback's payload is a single zero byte.
    event.data.assign(1, 0);
    state->raise(std::move(event));
    return true;
}
