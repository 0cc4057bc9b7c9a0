/*
 * array.getContext answers the id of the array context given at construction, read afresh from it
 * at each call.
 */
#include "script/bridge/ArrayBridge.hpp"

#include <cstdint>

#include "script/ffi/ArrayContext.hpp"

namespace lua
{
    ArrayBridge::ArrayBridge(ArrayContext* context) : context(context) {}

    void ArrayBridge::registerFunctions(StateHandle& state)
    {
        ArrayContext* ctx = context;
        registerFunction(state, "array.getContext", [ctx]() -> std::int32_t { return ctx->getId(); });
    }
}
