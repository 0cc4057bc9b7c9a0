#pragma once

#include "core/CallbackManager.hpp"

namespace gui3
{

// A widget's listener channel is the engine's listener list: ascending priority, kind masks,
// fire over the list as it was when the pass began, Subscription and ScopedSubscription.
template <typename... Args>
using CallbackList = ::CallbackManager<Args...>;

} // namespace gui3
