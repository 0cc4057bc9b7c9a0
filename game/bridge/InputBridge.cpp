/*
 * Builds the Lua tables behind the `input` functions from the input manager's state: a key-name
 * table indexed by lookup index, a per-frame snapshot of mouse, keys, typed text, timed key events
 * and controllers, and a list of controllers with their identities. Functions that build nested
 * tables catch standard exceptions, log them and return nil. controllerSetupChanged compares the
 * manager's counter with the one seen on its previous call.
 */
#include "game/bridge/InputBridge.hpp"

#include <exception>
#include <string>

#include "game/InputManager.hpp"
#include "gui3/Key.hpp"
#include "script/lua/Lua.hpp"

namespace lua
{
    void InputBridge::registerFunctions(StateHandle& state)
    {
        // The static functions need no bridge and capture nothing; the others capture this to
        // reach the input manager.
        registerFunction(state, "input.getKeyboardLookupTable", [](ThisState L) { return getKeyboardLookupTable(L); });
        registerFunction(state, "input.getNativeKeyName", [](std::int64_t index) { return getNativeKeyName(index); });
        registerFunction(state, "input.getInput", [this](ThisState L) { return getInput(L); });
        registerFunction(state, "input.controllerSetupChanged", [this]() { return controllerSetupChanged(); });
        registerFunction(state, "input.getConnectedControllers", [this](ThisState L) { return getConnectedControllers(L); });
    }

    Object InputBridge::getKeyboardLookupTable(lua_State* L)
    {
        Table table = Table::create(L, 0, 128);
        // Value v is stored at index v + 2, starting from -1 at index 1; the walk stops at the
        // first value without a name, so the table is one unbroken run and never goes past value
        // 9996.
        for (std::int32_t value = -1; value < 9999 - 2; ++value)
        {
            const std::string& name = gui3::Key(value).getName();
            if (name.empty())
                break;
            table.rawSet(static_cast<std::int64_t>(value) + 2, name);
        }
        return table;
    }

    std::string InputBridge::getNativeKeyName(std::int64_t index)
    {
        // Inverts the lookup index, since index = native code + NativeBase + 2: an index of
        // NativeBase + 7 names native code 5. A result outside the 32-bit range gives an empty
        // name.
        const std::int64_t nativeCode = index - 2 - gui3::Key::NativeBase;
        if (nativeCode < INT32_MIN || nativeCode > INT32_MAX)
            return "";
        return gui3::getNativeKeyName(static_cast<std::int32_t>(nativeCode));
    }

    Object InputBridge::getInput(lua_State* L)
    {
        try
        {
            Table result = Table::create(L, 0, 5);

            Table mouse = Table::create(L, 0, 10);
            const sf::Vector2f position = input->getMousePosition();
            const sf::Vector2f wheel = input->getWheelDelta();
            mouse.rawSet("focus", input->isMouseOver());
            mouse.rawSet("x", static_cast<double>(position.x));
            mouse.rawSet("y", static_cast<double>(position.y));
            mouse.rawSet("scrollX", static_cast<double>(wheel.x));
            mouse.rawSet("scrollY", static_cast<double>(wheel.y));
            mouse.rawSet("left", input->isMouseButtonPressed(0));
            mouse.rawSet("right", input->isMouseButtonPressed(1));
            mouse.rawSet("middle", input->isMouseButtonPressed(2));
            mouse.rawSet("extra1", input->isMouseButtonPressed(3));
            mouse.rawSet("extra2", input->isMouseButtonPressed(4));
            result.rawSet("mouse", mouse);

            Table keys = Table::create(L, 0, 8);
            // Each held, defined key maps its lookup index to true; keys that are not held are
            // simply absent.
            for (const gui3::Key& key : input->getKeysDown())
                if (!key.isUndefined())
                    keys.rawSet(static_cast<std::int64_t>(key.toLookupIndex()), true);
            result.rawSet("keys", keys);

            const auto& typed = input->getText();
            // Typed characters go in order from index 1, each as its numeric code.
            Table text = Table::create(L, static_cast<int>(typed.size()), 0);
            for (std::size_t i = 0; i < typed.size(); ++i)
                text.rawSet(static_cast<std::int64_t>(i + 1), static_cast<double>(typed[i]));
            result.rawSet("text", text);

            Table keyEvents = Table::create(L, 0, 0);
            std::int64_t slot = 1;
            for (const kvn::InputManager::TimedKeyEvent& event : input->pollKeyEvents())
            {
                if (event.key.isUndefined())
                    continue;
                const std::int64_t index = event.key.toLookupIndex();
                // Events are flattened into pairs: the lookup index, negated for a release, then
                // the time in seconds. A release of index 40 at 1500000 microseconds adds -40,
                // then 1.5.
                keyEvents.rawSet(slot++, event.released ? -index : index);
                keyEvents.rawSet(slot++, static_cast<double>(event.timestamp.asMicroseconds()) / 1000000.0);
            }
            result.rawSet("keyEvents", keyEvents);

            Table controllers = Table::create(L, 0, 0);
            for (const std::uint32_t id : input->getConnectedControllers())
            {
                const kvn::InputManager::Controller& record = input->getController(id);
                Table entry = Table::create(L, 0, 3);
                Table buttons = Table::create(L, 0, 0);
                // Button numbers are shifted by one, so button 0 sits at Lua index 1.
                for (const std::uint32_t button : record.buttonsDown)
                    buttons.rawSet(static_cast<std::int64_t>(button) + 1, true);
                Table presses = Table::create(L, 0, 0);
                for (const std::uint32_t button : record.buttonsPressed)
                    presses.rawSet(static_cast<std::int64_t>(button) + 1, true);
                // Axes keep their order from index 1 as numbers.
                Table axes = Table::create(L, static_cast<int>(record.axes.size()), 0);
                for (std::size_t axis = 0; axis < record.axes.size(); ++axis)
                    axes.rawSet(static_cast<std::int64_t>(axis + 1), static_cast<double>(record.axes[axis]));
                entry.rawSet("buttons", buttons);
                entry.rawSet("buttonPresses", presses);
                entry.rawSet("axes", axes);
                // Entries are keyed by controller id, not by position, so the table can have gaps.
                controllers.rawSet(static_cast<std::int64_t>(id), entry);
            }
            result.rawSet("controllers", controllers);
            return result;
        }
        catch (const std::exception& e)
        {
            // The partly built tables are dropped, and the script gets nil.
            logger.error("Error getting input: {}", e.what());
            return Object();
        }
    }

    bool InputBridge::controllerSetupChanged()
    {
        const std::int64_t counter = input->getControllerSetupCounter();
        // lastSetupCounter starts at -1, so the first call reports a change unless the manager's
        // counter is itself -1; each call then remembers the counter it saw.
        if (counter == lastSetupCounter)
            return false;
        lastSetupCounter = counter;
        return true;
    }

    Object InputBridge::getConnectedControllers(lua_State* L)
    {
        try
        {
            Table result = Table::create(L, 0, 0);
            for (const std::uint32_t id : input->getConnectedControllers())
            {
                const kvn::InputManager::Controller& record = input->getController(id);
                Table entry = Table::create(L, 0, 4);
                entry.rawSet("name", record.name);
                entry.rawSet("vendorID", static_cast<std::int64_t>(record.vendorId));
                entry.rawSet("productID", static_cast<std::int64_t>(record.productId));
                entry.rawSet("instanceID", static_cast<std::int64_t>(record.instanceId));
                // Keyed by controller id, like the controllers of getInput, so the two tables line
                // up.
                result.rawSet(static_cast<std::int64_t>(id), entry);
            }
            return result;
        }
        catch (const std::exception& e)
        {
            logger.error("Error getting connected controllers: {}", e.what());
            return Object();
        }
    }
}
