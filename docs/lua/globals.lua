---@meta
-- base, bit32: other globals of the engine's Lua states.

---The global table itself, under the name of Lua's base library.
base = _G

---LuaJIT's `bit` library (bitwise operations on 32-bit integers) under the name Lua 5.2 gives
---its bit library; `bit` is there as well.
bit32 = bit
