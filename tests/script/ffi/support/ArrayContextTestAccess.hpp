#pragma once

#include <cstdint>

#include "script/ffi/ArrayContext.hpp"

// Moves a context's id counter where a test needs it (two billion creations are not practical).
struct ArrayContextTestAccess
{
    static void setLastId(ArrayContext& context, std::int32_t id) { context.lastId = id; }
};
