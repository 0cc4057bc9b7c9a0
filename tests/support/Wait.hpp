#pragma once

// Waiting in tests for something another thread, process or device does.

#include <chrono>
#include <thread>

namespace kvntest
{

// Looks at the condition every `step` until it holds (true) or `limit` has passed (then the answer
// of one last look). Limits are generous: a loaded machine must not fail a test.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit, std::chrono::milliseconds step = std::chrono::milliseconds(2))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace kvntest
