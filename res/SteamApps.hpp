#pragma once

#include <cstdint>

namespace kvn::steam
{

// The part of the Steam API that the resource side asks: the running application's app id and
// the install folder Steam reports for an app. The Steam layer implements it; resources code
// keeps a non-owning pointer and takes a null pointer as "Steam not loaded".
class AbstractSteamApps
{
public:
    virtual ~AbstractSteamApps() = default;

    // The app id of the running application; 0 when there is none.
    virtual std::uint32_t getAppID() const = 0;

    // Writes the install folder of the app into buffer (at most size bytes, NUL-terminated when
    // it fits) and answers the number of bytes written; 0 when the app has no install folder.
    virtual std::uint32_t getAppInstallDir(std::uint32_t appID, char* buffer, std::uint32_t size) const = 0;
};

// Stand-in while no Steam layer runs: app id 0 and no install folder.
class NullSteamApps : public AbstractSteamApps
{
public:
    std::uint32_t getAppID() const override { return 0; }
    std::uint32_t getAppInstallDir(std::uint32_t, char*, std::uint32_t) const override { return 0; }
};

} // namespace kvn::steam
