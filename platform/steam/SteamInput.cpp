#include "platform/steam/SteamInput.hpp"

#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::steam
{

SteamInput::SteamInput(SteamAPI& core) : core(core)
{
    // The engine runs Steam Input's frame itself, right after the callbacks.
    SteamAPI_ISteamInput_Init(SteamAPI_SteamInput(), true);
}

void SteamInput::runFrame()
{
    SteamAPI_ISteamInput_RunFrame(SteamAPI_SteamInput(), true);
}

} // namespace kvn::steam
