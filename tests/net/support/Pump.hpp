#pragma once

#include <optional>
#include <utility>

#include "net/Event.hpp"
#include "net/support/NetTestSupport.hpp"

namespace kvn::test
{

// Updates `source` and the others every round until `source` yields an event (or the wait limit
// passes): game-thread transports only move when they are updated.
template <class Source, class... Others> std::optional<net::Event> pumpNext(Source& source, Others&... others)
{
    std::optional<net::Event> found;
    waitUntil([&] {
        source.update();
        (others.update(), ...);
        net::Event event;
        if (source.poll(event))
            found = std::move(event);
        return found.has_value();
    });
    return found;
}

} // namespace kvn::test
