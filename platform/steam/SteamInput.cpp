/*
 * Connects scripts to Steam Input and the floating gamepad keyboard. Scripts address controllers,
 * digital actions, axes and action sets by small indices held in four HandleRegistry instances,
 * never by Steam's 64-bit handles. Registering a name asks Steam for its handle; names Steam does
 * not know yet stay pending until retryRegistrations resolves them. Most calls turn indices back
 * into handles with handleAt and skip the Steam call when a needed handle is 0. runFrame rebuilds
 * the connected-controller and pressed-action lists once per frame, and a Steam callback records
 * keyboard dismissals for pollKeyboardDismissed to consume.
 */
#include "platform/steam/SteamInput.hpp"

#include <algorithm>
#include <array>

#include "core/FileUtils.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::steam
{

namespace
{

// Origin whose glyph path tells where Steam keeps its glyph images; small glyph, light style.
constexpr std::int32_t GlyphProbeOrigin = 153;
// The same size and style go to the start-up probe and to getGlyphFileName, so later glyph paths
// sit in the folder found at start-up.
constexpr std::int32_t GlyphSizeSmall = 0;
constexpr std::uint32_t GlyphStyleLight = 1;
// Budget in characters for the pending-name list in writeDebugInfo; it is checked before a name is
// appended, so one name may carry the text past it.
constexpr std::size_t DebugListLength = 100;

} // namespace

// --- HandleRegistry ---

std::int32_t SteamInput::HandleRegistry::indexForHandle(std::uint64_t handle)
{
    // An index is the handle's position in handles, so a new handle gets the current size; with
    // handles {A, 0}, a new handle B gets index 2.
    const auto it = indexByHandle.find(handle);
    if (it != indexByHandle.end())
        return static_cast<std::int32_t>(it->second);
    const auto index = static_cast<std::uint32_t>(handles.size());
    indexByHandle.emplace(handle, index);
    handles.push_back(handle);
    return static_cast<std::int32_t>(index);
}

std::int32_t SteamInput::HandleRegistry::registerName(const std::string& name, Resolver resolver)
{
    const auto known = entries.find(name);
    if (known != entries.end())
    {
        tryResolve(known->second);
        return known->second.index;
    }
    Entry entry;
    entry.name = name;
    entry.handle = resolver(name);
    entry.resolver = std::move(resolver);
    // A handle already held by another name, or by the reserved slot, reuses that index instead of
    // taking a new slot.
    if (entry.handle != 0)
    {
        entry.index = indexForHandle(entry.handle);
    }
    else
    {
        // An unresolved name still reserves a slot holding 0, so its index is fixed now;
        // tryResolve later writes the handle into that same slot.
        entry.index = static_cast<std::int32_t>(handles.size());
        handles.push_back(0);
        // reported starts false so that writeDebugInfo lists this name once.
        pending.push_back({name, false});
    }
    const std::int32_t index = entry.index;
    entries.emplace(name, std::move(entry));
    return index;
}

bool SteamInput::HandleRegistry::tryResolve(Entry& entry)
{
    if (entry.handle == 0)
    {
        const std::uint64_t handle = entry.resolver(entry.name);
        if (handle != 0)
        {
            entry.handle = handle;
            // From now on indexForHandle answers this entry's index for the handle; the assignment
            // replaces any index already mapped to it.
            indexByHandle[handle] = static_cast<std::uint32_t>(entry.index);
            if (entry.index >= 0 && static_cast<std::size_t>(entry.index) < handles.size())
                handles[static_cast<std::size_t>(entry.index)] = handle;
        }
    }
    return entry.handle != 0;
}

void SteamInput::HandleRegistry::retryPending()
{
    // tryResolve runs inside the predicate, so resolving and dropping happen in one pass that asks
    // Steam once per pending name.
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [this](const Pending& p) {
                                     const auto it = entries.find(p.name);
                                     return it == entries.end() || tryResolve(it->second);
                                 }),
                  pending.end());
}

std::uint64_t SteamInput::HandleRegistry::handleAt(std::int32_t index) const
{
    // The negative check comes first, so the cast to size_t cannot wrap a negative index into
    // range.
    if (index < 0 || static_cast<std::size_t>(index) >= handles.size())
        return 0;
    return handles[static_cast<std::size_t>(index)];
}

// --- SteamInput ---

SteamInput::SteamInput(SteamAPI& core) : core(&core)
{
    // The engine runs Steam Input's frame itself, right after the callbacks.
    SteamAPI_ISteamInput_Init(SteamAPI_SteamInput(), true);
    // Only the parent folder of the probe path is kept; getGlyphFileName cuts that folder and one
    // separator off later paths. On a null answer glyphDirectory stays empty.
    if (const char* path =
            SteamAPI_ISteamInput_GetGlyphPNGForActionOrigin(SteamAPI_SteamInput(), GlyphProbeOrigin, GlyphSizeSmall, GlyphStyleLight))
        glyphDirectory = ::fs::getParentPath(path);
    // Registered first, so the all-controllers handle takes index 0.
    controllers.indexForHandle(InputHandleAllControllers);
    // Handle 0 takes index 0 in each action registry, so index 0 reads back as no handle and real
    // entries start at 1; runFrame's action loop depends on this.
    digitalActions.indexForHandle(0);
    analogActions.indexForHandle(0);
    actionSets.indexForHandle(0);
    keyboardDismissedHandle = priv::makeCallbackHandle(
        [this](void* data, bool) {
            // A null payload is ignored; otherwise the keyboard counts as hidden and the dismissal
            // waits for pollKeyboardDismissed.
            if (!data)
                return;
            keyboardVisible = false;
            keyboardDismissed = true;
        },
        FloatingGamepadTextInputDismissedCallback, 1);
}

void SteamInput::runFrame()
{
    // Both lists are rebuilt on each call, so they describe only the latest frame.
    connectedControllers.clear();
    activeActions.clear();
    ISteamInput* steamInput = SteamAPI_SteamInput();
    SteamAPI_ISteamInput_RunFrame(steamInput, true);
    std::array<InputHandle, InputMaxCount> handles{};
    // Never more than the buffer holds, whatever count Steam answers.
    const int count = std::clamp(SteamAPI_ISteamInput_GetConnectedControllers(steamInput, handles.data()), 0, InputMaxCount);
    // Index 0 is the reserved no-handle slot, so actions run from 1 to size-1; with no actions
    // registered lastAction is 0 and the inner loop does nothing.
    const auto lastAction = static_cast<std::int32_t>(digitalActions.size()) - 1;
    for (int i = 0; i < count; ++i)
    {
        const InputHandle handle = handles[static_cast<std::size_t>(i)];
        // A controller seen for the first time gets the next index and keeps it across reconnects,
        // since registry indices are never reused.
        const std::int32_t controller = controllers.indexForHandle(handle);
        connectedControllers.push_back(controller);
        for (std::int32_t action = 1; action <= lastAction; ++action)
        {
            const InputDigitalActionData data =
                SteamAPI_ISteamInput_GetDigitalActionData(steamInput, handle, digitalActions.handleAt(action));
            // Only actions that are both pressed and active are recorded, as (controller index,
            // action index) pairs.
            if (data.state && data.active)
                activeActions.emplace_back(controller, action);
        }
    }
}

std::int32_t SteamInput::registerAction(const std::string& name)
{
    // The resolver asks Steam each time it runs, so later retries can find actions Steam learns
    // afterwards.
    return digitalActions.registerName(
        name, [](const std::string& n) { return SteamAPI_ISteamInput_GetDigitalActionHandle(SteamAPI_SteamInput(), n.c_str()); });
}

std::int32_t SteamInput::registerAxis(const std::string& name)
{
    return analogActions.registerName(
        name, [](const std::string& n) { return SteamAPI_ISteamInput_GetAnalogActionHandle(SteamAPI_SteamInput(), n.c_str()); });
}

std::int32_t SteamInput::registerActionSet(const std::string& name)
{
    return actionSets.registerName(
        name, [](const std::string& n) { return SteamAPI_ISteamInput_GetActionSetHandle(SteamAPI_SteamInput(), n.c_str()); });
}

void SteamInput::retryRegistrations()
{
    digitalActions.retryPending();
    analogActions.retryPending();
    actionSets.retryPending();
}

void SteamInput::writeDebugInfo()
{
    std::string names;
    // Every pending name is marked reported on its first pass, even one past the length budget, so
    // each name is listed at most once and later calls show only newly pending names.
    for (HandleRegistry::Pending& p : digitalActions.getPending())
    {
        if (p.reported)
            continue;
        p.reported = true;
        if (names.size() >= DebugListLength)
            continue;
        if (!names.empty())
            names += ", ";
        names += p.name;
    }
    // The size includes the reserved index 0 and unresolved names, so it is one above the number
    // of registered actions.
    logger.debug("{} actions loaded, {} pending: {}", digitalActions.size(), digitalActions.getPending().size(), names);
    for (const std::int32_t controller : connectedControllers)
    {
        const InputHandle handle = controllers.handleAt(controller);
        // Both start at -1 so the log shows -1 when Steam leaves them unset.
        std::int32_t major = -1;
        std::int32_t minor = -1;
        const bool loaded = SteamAPI_ISteamInput_GetDeviceBindingRevision(SteamAPI_SteamInput(), handle, &major, &minor);
        const std::int32_t type = SteamAPI_ISteamInput_GetInputTypeForHandle(SteamAPI_SteamInput(), handle);
        logger.debug("Controller {} binding info: type {} {}, v{}.{}", controller, type, loaded ? "loaded" : "not loaded", major,
                     minor);
    }
}

void SteamInput::activateActionSet(std::int32_t controller, std::int32_t set)
{
    const InputHandle c = controllers.handleAt(controller);
    const InputActionSetHandle s = actionSets.handleAt(set);
    // Index 0 or an unknown set index gives handle 0, so nothing is sent to Steam.
    if (c != 0 && s != 0)
        SteamAPI_ISteamInput_ActivateActionSet(SteamAPI_SteamInput(), c, s);
}

void SteamInput::addActionLayer(std::int32_t controller, std::int32_t set)
{
    const InputHandle c = controllers.handleAt(controller);
    const InputActionSetHandle s = actionSets.handleAt(set);
    if (c != 0 && s != 0)
        SteamAPI_ISteamInput_ActivateActionSetLayer(SteamAPI_SteamInput(), c, s);
}

void SteamInput::removeActionLayer(std::int32_t controller, std::int32_t set)
{
    const InputHandle c = controllers.handleAt(controller);
    const InputActionSetHandle s = actionSets.handleAt(set);
    if (c != 0 && s != 0)
        SteamAPI_ISteamInput_DeactivateActionSetLayer(SteamAPI_SteamInput(), c, s);
}

void SteamInput::removeAllActionLayers(std::int32_t controller)
{
    if (const InputHandle c = controllers.handleAt(controller))
        SteamAPI_ISteamInput_DeactivateAllActionSetLayers(SteamAPI_SteamInput(), c);
}

std::pair<float, float> SteamInput::getAxis(std::int32_t controller, std::int32_t axis)
{
    const InputHandle c = controllers.handleAt(controller);
    const InputAnalogActionHandle a = analogActions.handleAt(axis);
    if (c == 0 || a == 0)
        return {0.f, 0.f};
    const InputAnalogActionData data = SteamAPI_ISteamInput_GetAnalogActionData(SteamAPI_SteamInput(), c, a);
    return {data.x, data.y};
}

std::vector<std::int32_t> SteamInput::getOrigins(std::int32_t controller, std::int32_t set, std::int32_t action)
{
    const InputHandle c = controllers.handleAt(controller);
    const InputActionSetHandle s = actionSets.handleAt(set);
    const InputDigitalActionHandle a = digitalActions.handleAt(action);
    if (c == 0 || s == 0 || a == 0)
        return {};
    std::array<std::int32_t, InputMaxOrigins> origins{};
    const int count = SteamAPI_ISteamInput_GetDigitalActionOrigins(SteamAPI_SteamInput(), c, s, a, origins.data());
    if (count < 1 || count > InputMaxOrigins)
        return {};
    return std::vector<std::int32_t>(origins.begin(), origins.begin() + count);
}

std::uint16_t SteamInput::toMotorSpeed(float value)
{
    // Clamped before the conversion: NaN and values far outside the range have no integer.
    if (!(value > 0.f))
        return 0;
    // For example 0.5 gives 32767 after truncation, 1.5 gives 65535, and -0.2 or NaN give 0.
    if (value >= 1.f)
        return 65535;
    // The min keeps the result in range if the float product rounds up to 65535.
    return static_cast<std::uint16_t>(std::min(static_cast<std::int32_t>(value * 65535.f), 65535));
}

void SteamInput::vibrate(std::int32_t controller, float left, float right)
{
    SteamAPI_ISteamInput_TriggerVibration(SteamAPI_SteamInput(), controllers.handleAt(controller), toMotorSpeed(left),
                                          toMotorSpeed(right));
}

bool SteamInput::openConfigurator(std::int32_t controller)
{
    const InputHandle c = controllers.handleAt(controller);
    // The short-circuit means no panel is requested for an unknown controller.
    return c != 0 && SteamAPI_ISteamInput_ShowBindingPanel(SteamAPI_SteamInput(), c);
}

std::int32_t SteamInput::getControllerModel(std::int32_t controller)
{
    return SteamAPI_ISteamInput_GetInputTypeForHandle(SteamAPI_SteamInput(), controllers.handleAt(controller));
}

std::string SteamInput::getOriginName(std::int32_t origin)
{
    const char* name = SteamAPI_ISteamInput_GetStringForActionOrigin(SteamAPI_SteamInput(), origin);
    return name ? std::string(name) : std::string();
}

std::string SteamInput::getGlyphFileName(std::int32_t origin)
{
    const char* path = SteamAPI_ISteamInput_GetGlyphPNGForActionOrigin(SteamAPI_SteamInput(), origin, GlyphSizeSmall, GlyphStyleLight);
    if (!path)
        return std::string();
    const std::string full(path);
    // Skips the folder and its separator: folder "/g" and path "/g/a.png" give "a.png"; a path no
    // longer than that prefix gives an empty string.
    const std::size_t skip = glyphDirectory.size() + 1;
    return full.size() > skip ? full.substr(skip) : std::string();
}

std::int32_t SteamInput::toSteamKeyboardMode(std::int32_t mode)
{
    // Scripts number numeric 2 and e-mail 3; Steam the other way round.
    switch (mode)
    {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 2;
    // Covers 0 and every mode below 0 or above 3.
    default:
        return 0;
    }
}

bool SteamInput::showKeyboard(std::int32_t mode, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    const bool shown =
        SteamAPI_ISteamUtils_ShowFloatingGamepadTextInput(SteamAPI_SteamUtils(), toSteamKeyboardMode(mode), x, y, width, height);
    // Only a successful show sets visibility; the dismissal callback clears it, while hideKeyboard
    // merely asks Steam to dismiss.
    if (shown)
        keyboardVisible = true;
    return shown;
}

void SteamInput::hideKeyboard()
{
    SteamAPI_ISteamUtils_DismissFloatingGamepadTextInput(SteamAPI_SteamUtils());
}

bool SteamInput::pollKeyboardDismissed()
{
    // Several dismissals between two polls give a single true.
    return std::exchange(keyboardDismissed, false);
}

bool SteamInput::isSteamDeck()
{
    return SteamAPI_ISteamUtils_IsSteamRunningOnSteamDeck(SteamAPI_SteamUtils());
}

} // namespace kvn::steam
