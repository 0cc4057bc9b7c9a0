#pragma once

namespace kvn::steam
{

// The process's router of legacy peer-to-peer packets. The Steam API object creates it before
// anything else of its own, destroys it last and polls it once per frame.
class P2PMessageDispatcher
{
public:
    P2PMessageDispatcher() = default;
    virtual ~P2PMessageDispatcher() = default;
    P2PMessageDispatcher(const P2PMessageDispatcher&) = delete;
    P2PMessageDispatcher& operator=(const P2PMessageDispatcher&) = delete;

    // Looks for waiting packets; with no connection registered there is nobody to hand them to.
    void poll();
};

} // namespace kvn::steam
