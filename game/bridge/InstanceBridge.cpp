/*
 * Registers the `instance` functions as lambdas that forward each script call straight to the
 * instance creator, converting only the arguments.
 */
#include "game/bridge/InstanceBridge.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/InstanceCreator.hpp"
#include "script/lua/Lua.hpp"

namespace lua
{
    void InstanceBridge::registerFunctions(StateHandle& state)
    {
        // The lambdas capture a copy of the creator pointer rather than this.
        kvn::InstanceCreator* c = creator;
        registerFunction(state, "instance.open", [c](std::vector<std::string> arguments, std::optional<bool> process) {
            // A missing or false second argument opens an instance with open(); true uses
            // openProcess() instead.
            return process.value_or(false) ? c->openProcess(arguments) : c->open(arguments);
        });
        registerFunction(state, "instance.close", [c](std::int32_t id) { c->close(id); });
        registerFunction(state, "instance.isOpen", [c](std::int32_t id) { return c->isOpen(id); });
        registerFunction(state, "instance.setRect", [c](std::int32_t id, float x, float y, float width, float height) {
            // The four numbers become one rectangle in x, y, width, height order.
            c->setRect(id, {x, y, width, height});
        });
        registerFunction(state, "instance.sendDownstream",
                         [c](std::int32_t id, std::string message) { c->sendDownstream(id, std::move(message)); });
        registerFunction(state, "instance.receiveDownstream", [c](std::int32_t id) { return c->receiveDownstream(id); });
        registerFunction(state, "instance.sendUpstream", [c](std::string message) { c->sendUpstream(std::move(message)); });
        registerFunction(state, "instance.receiveUpstream", [c]() { return c->receiveUpstream(); });
    }
}
