#pragma once

// Steam Input and the floating on-screen keyboard in the stand-in library (included by
// SteamSdk.hpp). Handles are unsigned 64-bit; 0 is no handle, and the controller handle with
// all bits set addresses every controller.

#include <cstdint>

struct ISteamInput;
struct ISteamUtils;

using InputHandle = std::uint64_t;
using InputActionSetHandle = std::uint64_t;
using InputDigitalActionHandle = std::uint64_t;
using InputAnalogActionHandle = std::uint64_t;

inline constexpr InputHandle InputHandleAllControllers = ~InputHandle(0);
// Capacity of the buffers the caller passes.
inline constexpr int InputMaxCount = 16;
inline constexpr int InputMaxOrigins = 8;
// Plain callback: the floating keyboard was dismissed (1 byte, unused).
inline constexpr int FloatingGamepadTextInputDismissedCallback = 738;

struct InputDigitalActionData
{
    bool state;
    bool active;
};

struct InputAnalogActionData
{
    std::int32_t mode;
    float x;
    float y;
    bool active;
};

// Writes at most InputMaxCount handles and answers how many controllers are connected.
int SteamAPI_ISteamInput_GetConnectedControllers(ISteamInput* self, InputHandle* handlesOut);
// 0 when the name is not in the action manifest (yet).
InputActionSetHandle SteamAPI_ISteamInput_GetActionSetHandle(ISteamInput* self, const char* name);
InputDigitalActionHandle SteamAPI_ISteamInput_GetDigitalActionHandle(ISteamInput* self, const char* name);
InputAnalogActionHandle SteamAPI_ISteamInput_GetAnalogActionHandle(ISteamInput* self, const char* name);
void SteamAPI_ISteamInput_ActivateActionSet(ISteamInput* self, InputHandle controller, InputActionSetHandle set);
void SteamAPI_ISteamInput_ActivateActionSetLayer(ISteamInput* self, InputHandle controller, InputActionSetHandle layer);
void SteamAPI_ISteamInput_DeactivateActionSetLayer(ISteamInput* self, InputHandle controller, InputActionSetHandle layer);
void SteamAPI_ISteamInput_DeactivateAllActionSetLayers(ISteamInput* self, InputHandle controller);
InputDigitalActionData SteamAPI_ISteamInput_GetDigitalActionData(ISteamInput* self, InputHandle controller,
                                                                 InputDigitalActionHandle action);
InputAnalogActionData SteamAPI_ISteamInput_GetAnalogActionData(ISteamInput* self, InputHandle controller,
                                                               InputAnalogActionHandle action);
// Writes at most InputMaxOrigins origins and answers how many are bound.
int SteamAPI_ISteamInput_GetDigitalActionOrigins(ISteamInput* self, InputHandle controller, InputActionSetHandle set,
                                                 InputDigitalActionHandle action, std::int32_t* originsOut);
void SteamAPI_ISteamInput_TriggerVibration(ISteamInput* self, InputHandle controller, std::uint16_t leftSpeed,
                                           std::uint16_t rightSpeed);
// True when the panel opened: for a connected controller or all controllers.
bool SteamAPI_ISteamInput_ShowBindingPanel(ISteamInput* self, InputHandle controller);
// 0 (unknown) for a controller that is not connected.
std::int32_t SteamAPI_ISteamInput_GetInputTypeForHandle(ISteamInput* self, InputHandle controller);
// Null when the origin has no name.
const char* SteamAPI_ISteamInput_GetStringForActionOrigin(ISteamInput* self, std::int32_t origin);
// The absolute path of the origin's image; null when it has none. Valid until the next call.
const char* SteamAPI_ISteamInput_GetGlyphPNGForActionOrigin(ISteamInput* self, std::int32_t origin, std::int32_t size,
                                                            std::uint32_t flags);
// False when the controller's bindings are not loaded; the outputs are then left as they were.
bool SteamAPI_ISteamInput_GetDeviceBindingRevision(ISteamInput* self, InputHandle controller, std::int32_t* major,
                                                   std::int32_t* minor);

// Floating keyboard modes: 0 single line, 1 multiple lines, 2 e-mail, 3 numeric.
bool SteamAPI_ISteamUtils_ShowFloatingGamepadTextInput(ISteamUtils* self, std::int32_t mode, std::int32_t x,
                                                       std::int32_t y, std::int32_t width, std::int32_t height);
// Closes a shown keyboard; its dismissal callback arrives in a later SteamAPI_RunCallbacks.
bool SteamAPI_ISteamUtils_DismissFloatingGamepadTextInput(ISteamUtils* self);
