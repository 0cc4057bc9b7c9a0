#pragma once

#include "core/Logger.hpp"

namespace kvn::steam
{

// One per process, owned by the Steam API object: switches on relay network access when Steam
// starts.
class RelayEventDispatcher
{
public:
    RelayEventDispatcher();
    virtual ~RelayEventDispatcher() = default;
    RelayEventDispatcher(const RelayEventDispatcher&) = delete;
    RelayEventDispatcher& operator=(const RelayEventDispatcher&) = delete;

private:
    Logger logger;
};

} // namespace kvn::steam
