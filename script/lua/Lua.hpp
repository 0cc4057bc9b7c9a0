#pragma once

// Everything of the engine's Lua binding.
#include "script/lua/AbstractBridge.hpp"
#include "script/lua/GlobalPath.hpp"
#include "script/lua/Reference.hpp"
#include "script/lua/Stack.hpp"
#include "script/lua/State.hpp"
#include "script/lua/Usertype.hpp"
#include "script/lua/Utf8.hpp"
