---@meta
-- ffi: the kvnC_ functions that scripts call through LuaJIT's FFI.
--
-- How this file is written (scripts/make-docs.py and the completeness test read it so): every
-- function is one line `function C.<name>(<parameters>) end` at the start of a line, after a
-- `---` block with what it does, its C declaration in a ```c block, a line "Declared in:" naming
-- the header of ffi/ that declares it (or saying that none does), a line "On error:" with the
-- neutral value it answers, and its `---@param` and `---@return` lines.

---The engine exports C functions whose names start with `kvnC_`; LuaJIT's FFI calls them once
---their declarations are known. The engine's folder `ffi/` holds C headers for them
---(`kvn_array.h`, `kvn_serial.h`, `kvn_sys.h`, `kvn_vision.h`): a game copies the headers it
---needs into its own folder named by "kvn.game.assets.scripts.ffiApiPath", and
---`bridge.script.getFFIHeader()` hands their declarations to `ffi.cdef`:
---
---```lua
---local ffi = require("ffi")
---ffi.cdef(bridge.script.getFFIHeader())
------@type kvn.C
---local C = ffi.C
---print(C.kvnC_sys_getClockMicroseconds())
---```
---
---The `kvnC_gfx_` functions have no header in `ffi/`: a game declares them itself, with the
---`Vertex` and `ImageGeometry` structures below (see `examples/hello`). Their context is
---`bridge.gfx.getID()`: the windowed client's main game and each extra game instance have one of
---their own. The headless server (`kvn -s`) has none (nor `bridge.gfx`): there every `kvnC_gfx_`
---call answers its neutral value and logs nothing. The other functions work alike in the server,
---the client's main game and extra instances, each game with its own array context.
---
---A reset of the scripts (`bridge.core.reset()`) frees every byte array, vertex buffer and image
---of the game: a pointer from `kvnC_array_getArrayInfo` must not be used after it, and ids start
---again (arrays at 1, vertex buffers and images at 0).
---
---No error leaves these functions: one raised inside is logged (logger "FFI") once per distinct
---text for the life of the process, so a reset does not log it again, and after 100 distinct
---texts no more are logged; the function answers its neutral value, given as "On error" below.
---Pointers, arrays and structures are LuaJIT cdata (`ffi.new("Vertex[?]", n)`, ...).
---@class kvn.C
local C = {}

---A vertex of the `kvnC_gfx_` functions, 20 bytes: `typedef struct Vertex { float x, y;
---uint8_t r, g, b, a; float u, v; } Vertex;`. Six vertices (two triangles) make one quad.
---@class kvn.Vertex
---@field x number Position in game units.
---@field y number Position in game units.
---@field r integer Red, 0 to 255.
---@field g integer Green, 0 to 255.
---@field b integer Blue, 0 to 255.
---@field a integer Opacity, 0 to 255.
---@field u number Texture x in texture pixels.
---@field v number Texture y in texture pixels.

---Where a loaded image lies on its texture, 40 bytes: `typedef struct ImageGeometry { double x,
---y, width, height; int32_t textureID; } ImageGeometry;`.
---@class kvn.ImageGeometry
---@field x number Left edge on the texture, in texture pixels.
---@field y number Top edge on the texture, in texture pixels.
---@field width number Width in texture pixels.
---@field height number Height in texture pixels.
---@field textureID integer The texture, for the vertex buffers' texture ids; -1 for none.

---A byte array's bytes, declared in ffi/kvn_array.h: `typedef struct ArrayInfo { uint8_t* data;
---int32_t size; } ArrayInfo;`. The bytes never move while the array lives.
---@class kvn.ArrayInfo
---@field data ffi.cdata* The first byte, or NULL for a missing array.
---@field size integer The number of bytes, or 0 for a missing array.

---A grid kept in a byte array, declared in ffi/kvn_vision.h: `typedef struct VisMapDescriptor {
---int32_t context, array, width, height, clipX, clipY, clipWidth, clipHeight; }
---VisMapDescriptor;`. Cells are stored row by row; VisMap, FovMap and RevealMap cells are 32 bits,
---LightMap cells one byte, so the array must hold exactly width * height cells. A VisMap cell
---holds a signed light level in bits 0 to 23 (25500 is full brightness) and the flags 0x04000000
---opaque, 0x10000000 shadow, 0x20000000 revealed, 0x40000000 in perspective and 0x80000000 always
---lit. FovMap cells hold the masks of who sees the cell now, RevealMap cells of who has seen it.
---An invalid descriptor (no such array, a wrong size, a clipping rectangle outside the grid) makes
---a call do nothing and is logged; a width, height or clip size of 0 does nothing silently. A call
---given several maps reads them all at the same cell (x, y), over the first map's clipping
---rectangle cut to the cells every map has.
---@class kvn.VisMapDescriptor
---@field context integer The array context (`bridge.array.getContext()`).
---@field array integer The array's id.
---@field width integer Columns.
---@field height integer Rows.
---@field clipX integer Left column of the cells to work on.
---@field clipY integer Top row of the cells to work on.
---@field clipWidth integer Columns to work on.
---@field clipHeight integer Rows to work on.

---A new byte array of the given size, filled with zeros. Ids start at 1 and count up; after
---2147483647 they go on from 0, skipping ids in use.
---
---```c
---int32_t kvnC_array_new(int32_t context, int32_t size);
---```
---
---Declared in: `ffi/kvn_array.h`
---
---On error: -1, also for an unknown context, a negative size or too little memory.
---@param context integer The game's array context (`bridge.array.getContext()`).
---@param size integer The number of bytes (0 or more).
---@return integer array The new array's id, or -1.
function C.kvnC_array_new(context, size) end

---The array's bytes and their count, for reading and writing them in place.
---
---```c
---ArrayInfo kvnC_array_getArrayInfo(int32_t context, int32_t array);
---```
---
---Declared in: `ffi/kvn_array.h`
---
---On error: {NULL, 0}, also for an unknown context or array.
---@param context integer The game's array context (`bridge.array.getContext()`).
---@param array integer The array's id.
---@return kvn.ArrayInfo info The bytes and their count.
function C.kvnC_array_getArrayInfo(context, array) end

---The array's ownership flag, a mark scripts keep for themselves; the engine never reads it.
---
---```c
---bool kvnC_array_isOwned(int32_t context, int32_t array);
---```
---
---Declared in: `ffi/kvn_array.h`
---
---On error: false, also for an unknown context or array.
---@param context integer The game's array context (`bridge.array.getContext()`).
---@param array integer The array's id.
---@return boolean owned The flag (false at first).
function C.kvnC_array_isOwned(context, array) end

---Sets the array's ownership flag.
---
---```c
---void kvnC_array_setOwnership(int32_t context, int32_t array, bool owned);
---```
---
---Declared in: `ffi/kvn_array.h`
---
---On error: nothing happens (unknown context or array).
---@param context integer The game's array context (`bridge.array.getContext()`).
---@param array integer The array's id.
---@param owned boolean The new flag.
function C.kvnC_array_setOwnership(context, array, owned) end

---Frees an array. The handle packs the context into bits 0 to 31 and the array id into bits 32 to
---63, as a structure of two int32_t (context first) passed by value would, so that it can serve as
---a finaliser (`ffi.gc`). A Lua number holds the handle exactly only for context 0 or array ids
---below 2^21; beyond, build it as a 64-bit cdata (`ffi.cast("uint64_t", array) * 2^32 + context`).
---
---```c
---void kvnC_array_delete(uint64_t handle);
---```
---
---Declared in: `ffi/kvn_array.h`
---
---On error: nothing happens (unknown context or array).
---@param handle integer context + array * 2^32, as a uint64_t.
function C.kvnC_array_delete(handle) end

---The largest buffer size the serialization functions are meant for, in bits (524288). Writes are
---not held to it.
---
---```c
---int32_t kvnC_serial_getMaxBufferSize(void);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: never fails.
---@return integer bits 524288.
function C.kvnC_serial_getMaxBufferSize() end

---A new empty buffer with its position at 0. The engine makes no serialization context for games
---yet, so every call answers its neutral value until one exists.
---
---```c
---int32_t kvnC_serial_newBuffer(int32_t context);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: -1 (an unknown context).
---@param context integer The serialization context.
---@return integer buffer The buffer's id, or -1.
function C.kvnC_serial_newBuffer(context) end

---Frees the buffer; its id may be handed out again.
---
---```c
---void kvnC_serial_deleteBuffer(int32_t context, int32_t buffer);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: nothing happens.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
function C.kvnC_serial_deleteBuffer(context, buffer) end

---Whether the buffer exists.
---
---```c
---bool kvnC_serial_bufferExists(int32_t context, int32_t buffer);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: false.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@return boolean exists True for a live buffer.
function C.kvnC_serial_bufferExists(context, buffer) end

---The buffer's size in bits.
---
---```c
---int32_t kvnC_serial_getBufferSize(int32_t context, int32_t buffer);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: 0.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@return integer bits The size in bits.
function C.kvnC_serial_getBufferSize(context, buffer) end

---Grows (with zeros) or cuts the buffer to the size, in bits.
---
---```c
---void kvnC_serial_setBufferSize(int32_t context, int32_t buffer, int32_t bits);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: nothing happens, also for a negative size or one that is no whole number of bytes.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@param bits integer The new size in bits, a multiple of 8.
function C.kvnC_serial_setBufferSize(context, buffer, bits) end

---The read and write position, in bits.
---
---```c
---int32_t kvnC_serial_getBufferPosition(int32_t context, int32_t buffer);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: 0.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@return integer bits The position in bits.
function C.kvnC_serial_getBufferPosition(context, buffer) end

---Moves the position (it may lie past the end).
---
---```c
---void kvnC_serial_setBufferPosition(int32_t context, int32_t buffer, int32_t bits);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: nothing happens, also for a negative position or one that is no whole number of bytes.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@param bits integer The new position in bits, a multiple of 8.
function C.kvnC_serial_setBufferPosition(context, buffer, bits) end

---Whether the position is exactly at the end.
---
---```c
---bool kvnC_serial_isBufferEndReached(int32_t context, int32_t buffer);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: false.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@return boolean atEnd True when position equals size.
function C.kvnC_serial_isBufferEndReached(context, buffer) end

---Whether the position lies within the buffer (at its end included).
---
---```c
---bool kvnC_serial_isBufferValid(int32_t context, int32_t buffer);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: false.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@return boolean valid True when position is at most size.
function C.kvnC_serial_isBufferValid(context, buffer) end

---Writes one byte, 1 or 0, at the position and moves past it; the buffer grows as needed.
---
---```c
---void kvnC_serial_writeBoolean(int32_t context, int32_t buffer, bool value);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: nothing is written.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@param value boolean The value.
function C.kvnC_serial_writeBoolean(context, buffer, value) end

---Writes the number as a signed 64-bit little-endian integer (fraction cut off, out-of-range
---values saturated, NaN as 0) and moves past it.
---
---```c
---void kvnC_serial_writeInteger(int32_t context, int32_t buffer, double value);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: nothing is written.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@param value number The integer.
function C.kvnC_serial_writeInteger(context, buffer, value) end

---Writes the number as an unsigned 64-bit little-endian integer (negative values keep their two's
---complement bits, so -1 writes all ones) and moves past it.
---
---```c
---void kvnC_serial_writeUnsignedInteger(int32_t context, int32_t buffer, double value);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: nothing is written.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@param value number The integer.
function C.kvnC_serial_writeUnsignedInteger(context, buffer, value) end

---Writes the bytes as they are (no length, no terminator) and moves past them.
---
---```c
---void kvnC_serial_writeString(int32_t context, int32_t buffer, const char* bytes,
---    int32_t length);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: nothing is written, also for a negative length or NULL bytes.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@param bytes string|ffi.cdata* The bytes.
---@param length integer How many bytes to write.
function C.kvnC_serial_writeString(context, buffer, bytes, length) end

---Reads the byte at the position as a boolean (not 0). Reads do not move the position.
---
---```c
---bool kvnC_serial_readBoolean(int32_t context, int32_t buffer);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: false, also when no byte is left.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@return boolean value The value.
function C.kvnC_serial_readBoolean(context, buffer) end

---Reads a signed 64-bit little-endian integer at the position (as a double). Reads do not move the
---position.
---
---```c
---double kvnC_serial_readInteger(int32_t context, int32_t buffer);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: 0, also when fewer than 8 bytes are left.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@return number value The value.
function C.kvnC_serial_readInteger(context, buffer) end

---Reads an unsigned 64-bit little-endian integer at the position (as a double). Reads do not move
---the position.
---
---```c
---double kvnC_serial_readUnsignedInteger(int32_t context, int32_t buffer);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: 0, also when fewer than 8 bytes are left.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@return number value The value.
function C.kvnC_serial_readUnsignedInteger(context, buffer) end

---Reads length bytes at the position, zeros when fewer are left; a length of 0 reads nothing (the
---empty string). The pointer stays valid until the next string read of the buffer or until the
---buffer is freed; read it with `ffi.string(pointer, length)`. Reads do not move the position.
---
---```c
---const char* kvnC_serial_readString(int32_t context, int32_t buffer, int32_t length);
---```
---
---Declared in: `ffi/kvn_serial.h`
---
---On error: a pointer to length zero bytes (never NULL); a negative length is an error (logged)
---and reads nothing.
---@param context integer The serialization context.
---@param buffer integer The buffer's id.
---@param length integer How many bytes to read.
---@return ffi.cdata* bytes The bytes.
function C.kvnC_serial_readString(context, buffer, length) end

---A deterministic hash of three integers: the same numbers give the same result in every run and
---process.
---
---```c
---int32_t kvnC_noise_gen3(int32_t x, int32_t y, int32_t z);
---```
---
---Declared in: `ffi/kvn_sys.h`
---
---On error: never fails.
---@param x integer First coordinate.
---@param y integer Second coordinate.
---@param z integer Third coordinate.
---@return integer value 0 to 2147483647.
function C.kvnC_noise_gen3(x, y, z) end

---The process clock in whole microseconds; it never goes back. It starts while the engine loads,
---is shared by every game of the process and is the clock of the network events' `timestamp`
---(which gives it in seconds).
---
---```c
---double kvnC_sys_getClockMicroseconds(void);
---```
---
---Declared in: `ffi/kvn_sys.h`
---
---On error: 0.
---@return number microseconds Microseconds since the engine started.
function C.kvnC_sys_getClockMicroseconds() end

---The engine's 32-bit hash of the first length bytes (of none when length is 0 or less, which
---gives 2654435769, 0x9E3779B9). It is the same in every run and process.
---
---```c
---uint32_t kvnC_sys_getHash(const char* bytes, int32_t length);
---```
---
---Declared in: `ffi/kvn_sys.h`
---
---On error: 0 (NULL bytes with a positive length).
---@param bytes string|ffi.cdata* The bytes.
---@param length integer How many bytes to hash.
---@return integer hash The hash.
function C.kvnC_sys_getHash(bytes, length) end

---Sleeps the calling thread for the whole microseconds of the duration (the fraction is cut off);
---a duration below 1 (or NaN) returns at once. In the windowed client's main game that is the
---thread that draws the window, which stays still meanwhile.
---
---```c
---void kvnC_sys_sleep(double microseconds);
---```
---
---Declared in: `ffi/kvn_sys.h`
---
---On error: returns at once.
---@param microseconds number How long to sleep.
function C.kvnC_sys_sleep(microseconds) end

---Clears the mask's bits in every cell of the FovMap's clipping rectangle.
---
---```c
---void kvnC_accel_vision_fovClear(const VisMapDescriptor* fovMap, uint32_t mask);
---```
---
---Declared in: `ffi/kvn_vision.h`
---
---On error: nothing happens.
---@param fovMap ffi.cdata* The FovMap (a `VisMapDescriptor*`).
---@param mask integer The bits to clear.
function C.kvnC_accel_vision_fovClear(fovMap, mask) end

---Sets the mask's bits in the cells of a disc, within the clipping rectangle.
---
---```c
---void kvnC_accel_vision_fovAddCircle(const VisMapDescriptor* fovMap, uint32_t mask,
---    int32_t centerX, int32_t centerY, int32_t radius);
---```
---
---Declared in: `ffi/kvn_vision.h`
---
---On error: nothing happens.
---@param fovMap ffi.cdata* The FovMap (a `VisMapDescriptor*`).
---@param mask integer The bits to set.
---@param centerX integer The centre's column.
---@param centerY integer The centre's row.
---@param radius integer The radius in 1/256 cells.
function C.kvnC_accel_vision_fovAddCircle(fovMap, mask, centerX, centerY, radius) end

---Sets the mask's bits in the FovMap cells visible from the origin: the VisMap's opaque cells and
---everything outside its clipping rectangle block the view. An origin outside the VisMap's
---clipping rectangle does nothing.
---
---```c
---void kvnC_accel_vision_fovAddRaycast(const VisMapDescriptor* visMap,
---    const VisMapDescriptor* fovMap, uint32_t mask, int32_t originX, int32_t originY);
---```
---
---Declared in: `ffi/kvn_vision.h`
---
---On error: nothing happens.
---@param visMap ffi.cdata* The VisMap (a `VisMapDescriptor*`).
---@param fovMap ffi.cdata* The FovMap (a `VisMapDescriptor*`).
---@param mask integer The bits to set.
---@param originX integer The viewer's column.
---@param originY integer The viewer's row.
function C.kvnC_accel_vision_fovAddRaycast(visMap, fovMap, mask, originX, originY) end

---Adds each cell's FovMap bits to its RevealMap cell where the cell is lit enough to be seen
---(light 7650, or 33150 in shadow), within the VisMap's clipping rectangle.
---
---```c
---void kvnC_accel_vision_fovReveal(const VisMapDescriptor* visMap, const VisMapDescriptor* fovMap,
---    const VisMapDescriptor* revealMap);
---```
---
---Declared in: `ffi/kvn_vision.h`
---
---On error: nothing happens.
---@param visMap ffi.cdata* The VisMap (a `VisMapDescriptor*`).
---@param fovMap ffi.cdata* The FovMap (a `VisMapDescriptor*`).
---@param revealMap ffi.cdata* The RevealMap (a `VisMapDescriptor*`).
function C.kvnC_accel_vision_fovReveal(visMap, fovMap, revealMap) end

---Clears the shadow flag in the clipping rectangle.
---
---```c
---void kvnC_accel_vision_shadowClear(const VisMapDescriptor* visMap);
---```
---
---Declared in: `ffi/kvn_vision.h`
---
---On error: nothing happens.
---@param visMap ffi.cdata* The VisMap (a `VisMapDescriptor*`).
function C.kvnC_accel_vision_shadowClear(visMap) end

---Sets the shadow flag in the cells of a disc, within the clipping rectangle.
---
---```c
---void kvnC_accel_vision_shadowAddCircle(const VisMapDescriptor* visMap, int32_t centerX,
---    int32_t centerY, int32_t radius);
---```
---
---Declared in: `ffi/kvn_vision.h`
---
---On error: nothing happens.
---@param visMap ffi.cdata* The VisMap (a `VisMapDescriptor*`).
---@param centerX integer The centre's column.
---@param centerY integer The centre's row.
---@param radius integer The radius in 1/256 cells.
function C.kvnC_accel_vision_shadowAddCircle(visMap, centerX, centerY, radius) end

---Flips the shadow flag in the clipping rectangle.
---
---```c
---void kvnC_accel_vision_shadowInvert(const VisMapDescriptor* visMap);
---```
---
---Declared in: `ffi/kvn_vision.h`
---
---On error: nothing happens.
---@param visMap ffi.cdata* The VisMap (a `VisMapDescriptor*`).
function C.kvnC_accel_vision_shadowInvert(visMap) end

---Clears the perspective flag in the clipping rectangle.
---
---```c
---void kvnC_accel_vision_perspectiveClear(const VisMapDescriptor* visMap);
---```
---
---Declared in: `ffi/kvn_vision.h`
---
---On error: nothing happens.
---@param visMap ffi.cdata* The VisMap (a `VisMapDescriptor*`).
function C.kvnC_accel_vision_perspectiveClear(visMap) end

---Sets the perspective flag in the clipping rectangle.
---
---```c
---void kvnC_accel_vision_perspectiveFill(const VisMapDescriptor* visMap);
---```
---
---Declared in: `ffi/kvn_vision.h`
---
---On error: nothing happens.
---@param visMap ffi.cdata* The VisMap (a `VisMapDescriptor*`).
function C.kvnC_accel_vision_perspectiveFill(visMap) end

---Sets the perspective flag in the cells of a disc, within the clipping rectangle.
---
---```c
---void kvnC_accel_vision_perspectiveAddCircle(const VisMapDescriptor* visMap, int32_t centerX,
---    int32_t centerY, int32_t radius);
---```
---
---Declared in: `ffi/kvn_vision.h`
---
---On error: nothing happens.
---@param visMap ffi.cdata* The VisMap (a `VisMapDescriptor*`).
---@param centerX integer The centre's column.
---@param centerY integer The centre's row.
---@param radius integer The radius in 1/256 cells.
function C.kvnC_accel_vision_perspectiveAddCircle(visMap, centerX, centerY, radius) end

---Adds light around a centre: the full amount within the inner radius, fading linearly to nothing
---at the outer one (distances in whole 1/256 cells, amounts cut toward zero). When the inner radius
---is not below the outer, the full amount goes to the whole square of cells up to the outer
---radius's whole cells from the centre, corners included.
---The light level wraps within its 24 bits; the flags stay.
---
---```c
---void kvnC_accel_vision_lightApplyRadial(const VisMapDescriptor* visMap, int32_t centerX,
---    int32_t centerY, int32_t innerRadius, int32_t outerRadius, int32_t amount);
---```
---
---Declared in: `ffi/kvn_vision.h`
---
---On error: nothing happens.
---@param visMap ffi.cdata* The VisMap (a `VisMapDescriptor*`).
---@param centerX integer The centre's column.
---@param centerY integer The centre's row.
---@param innerRadius integer Where the fading starts, in 1/256 cells.
---@param outerRadius integer Where the light ends, in 1/256 cells.
---@param amount integer The light to add (25500 is full brightness; negative darkens).
function C.kvnC_accel_vision_lightApplyRadial(visMap, centerX, centerY, innerRadius, outerRadius, amount) end

---Moves each LightMap byte toward the brightness to draw, within the VisMap's clipping rectangle:
---cells in perspective show their light / 100 where seen now and not in shadow, at least 91 (25 in
---shadow, unless opaque) once revealed; always-lit cells show 255; others 0. The new byte is
---target * blend + old * (1 - blend), cut to a whole number and kept within 0 to 255.
---
---```c
---void kvnC_accel_vision_updateLightMap(const VisMapDescriptor* visMap,
---    const VisMapDescriptor* fovMap, const VisMapDescriptor* revealMap,
---    const VisMapDescriptor* lightMap, float blend);
---```
---
---Declared in: `ffi/kvn_vision.h`
---
---On error: nothing happens.
---@param visMap ffi.cdata* The VisMap (a `VisMapDescriptor*`).
---@param fovMap ffi.cdata* The FovMap (a `VisMapDescriptor*`).
---@param revealMap ffi.cdata* The RevealMap (a `VisMapDescriptor*`).
---@param lightMap ffi.cdata* The LightMap (a `VisMapDescriptor*`), one byte a cell.
---@param blend number How far to move: 1 jumps to the target, 0 keeps the old value.
function C.kvnC_accel_vision_updateLightMap(visMap, fovMap, revealMap, lightMap, blend) end

---Loads an image file of the game's resources onto a texture page and gives it the lowest free
---image number. Loading a path again gives a new number for the same place on the texture. The
---file is PNG, JPEG, BMP, TGA, GIF (first frame), PSD, HDR, PIC, PNM, or the engine's raw RGBA
---image, told apart by its content, not its name: the 4 bytes 01 89 00 89, then the width and the
---height as little-endian uint32, then width * height pixels of 4 bytes (red, green, blue,
---alpha), rows from the top, no padding. It counts as raw only when the file is exactly
---12 + 4 * width * height bytes long; any other length goes to the decoders, which refuse it. An
---image may hold at most 67108864 pixels (8192 * 8192), no side longer than the GPU's largest
---texture and no side of 0; one with a side of 1024 pixels or more gets a texture of its own.
---
---```c
---int32_t kvnC_gfx_loadImage(int32_t context, const char* path);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: -1, also for a missing file, one that is no image, an empty one (a raw image of width
---or height 0), or one with a side longer than the GPU's largest texture (logged).
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param path string The image's resource path.
---@return integer image The image's number, or -1.
function C.kvnC_gfx_loadImage(context, path) end

---Lets go of the image number (a framebuffer no other number shows is freed).
---
---```c
---void kvnC_gfx_unloadImage(int32_t context, int32_t image);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; a number that is negative or above the highest in
---use, with a logged warning; a free number below it).
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param image integer The image's number.
function C.kvnC_gfx_unloadImage(context, image) end

---Whether the image number is in use.
---
---```c
---bool kvnC_gfx_isImageLoaded(int32_t context, int32_t image);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: false.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param image integer The image's number.
---@return boolean loaded True for a loaded image.
function C.kvnC_gfx_isImageLoaded(context, image) end

---Where the image lies on its texture, for the texture coordinates and texture ids of quads.
---
---```c
---ImageGeometry kvnC_gfx_getImageGeometry(int32_t context, int32_t image);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: all zero with texture id -1.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param image integer The image's number.
---@return kvn.ImageGeometry geometry The rectangle and texture.
function C.kvnC_gfx_getImageGeometry(context, image) end

---A new vertex buffer (the lowest free id): no vertices, texture ids or z-orders, no default
---texture (-1), the identity transform and the clipping rectangle 0, 0, 1, 1 (the whole game
---view).
---
---```c
---int32_t kvnC_gfx_newVertexBuffer(int32_t context);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: -1.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@return integer buffer The buffer's id, or -1.
function C.kvnC_gfx_newVertexBuffer(context) end

---Frees the buffer; its id may be handed out again.
---
---```c
---void kvnC_gfx_deleteVertexBuffer(int32_t context, int32_t buffer);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
function C.kvnC_gfx_deleteVertexBuffer(context, buffer) end

---Whether the id names a live buffer.
---
---```c
---bool kvnC_gfx_isVertexBufferIDValid(int32_t context, int32_t buffer);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: false.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@return boolean valid True for a live buffer.
function C.kvnC_gfx_isVertexBufferIDValid(context, buffer) end

---How many vertices the buffer holds.
---
---```c
---int64_t kvnC_gfx_getVertexBufferSize(int32_t context, int32_t buffer);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: 0.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@return integer count The vertex count.
function C.kvnC_gfx_getVertexBufferSize(context, buffer) end

---Removes every vertex (the texture ids and z-orders stay).
---
---```c
---void kvnC_gfx_clearVertexBuffer(int32_t context, int32_t buffer);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning).
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
function C.kvnC_gfx_clearVertexBuffer(context, buffer) end

---Sets the texture of the quads that have no texture id of their own.
---
---```c
---void kvnC_gfx_setVertexBufferTexture(int32_t context, int32_t buffer, int32_t textureID);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning).
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param textureID integer The texture (`ImageGeometry.textureID`).
function C.kvnC_gfx_setVertexBufferTexture(context, buffer, textureID) end

---The buffer's default texture (-1, none, until one is set).
---
---```c
---int32_t kvnC_gfx_getVertexBufferTexture(int32_t context, int32_t buffer);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: -1.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@return integer textureID The texture, or -1.
function C.kvnC_gfx_getVertexBufferTexture(context, buffer) end

---Inserts default vertices (position and texture coordinates 0, colour opaque white) before the
---offset (which may be the end).
---
---```c
---void kvnC_gfx_insertVertices(int32_t context, int32_t buffer, int32_t offset, int32_t count);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). Out-of-range offsets
---do the same.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param offset integer Where to insert, from 0.
---@param count integer How many vertices.
function C.kvnC_gfx_insertVertices(context, buffer, offset, count) end

---Removes count vertices from the offset.
---
---```c
---void kvnC_gfx_removeVertices(int32_t context, int32_t buffer, int32_t offset, int32_t count);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). Out-of-range ranges
---do the same.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param offset integer The first vertex, from 0.
---@param count integer How many vertices.
function C.kvnC_gfx_removeVertices(context, buffer, offset, count) end

---Replaces one vertex.
---
---```c
---void kvnC_gfx_setVertex(int32_t context, int32_t buffer, int32_t index, Vertex vertex);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). An index outside the
---buffer does the same.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param index integer The vertex, from 0.
---@param vertex kvn.Vertex The new vertex.
function C.kvnC_gfx_setVertex(context, buffer, index, vertex) end

---One vertex of the buffer.
---
---```c
---Vertex kvnC_gfx_getVertex(int32_t context, int32_t buffer, int32_t index);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: an all-zero vertex, also for an index outside the buffer.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param index integer The vertex, from 0.
---@return kvn.Vertex vertex A copy of the vertex.
function C.kvnC_gfx_getVertex(context, buffer, index) end

---Copies count vertices within the buffer (the ranges may overlap).
---
---```c
---void kvnC_gfx_copyVertices(int32_t context, int32_t buffer, int32_t from, int32_t to,
---    int32_t count);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). Out-of-range ranges
---do the same.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param from integer The first vertex to copy.
---@param to integer Where the copy goes.
---@param count integer How many vertices.
function C.kvnC_gfx_copyVertices(context, buffer, from, to, count) end

---Copies count vertices from the array into the buffer at the offset, growing the buffer when they
---reach past its end.
---
---```c
---void kvnC_gfx_writeVertices(int32_t context, int32_t buffer, int32_t offset, int32_t count,
---    const Vertex* source);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). An offset past the
---end does the same.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param offset integer Where to write, from 0 (at most the size).
---@param count integer How many vertices.
---@param source ffi.cdata* A `Vertex` array.
function C.kvnC_gfx_writeVertices(context, buffer, offset, count, source) end

---Copies count vertices from the buffer into the array.
---
---```c
---void kvnC_gfx_readVertices(int32_t context, int32_t buffer, int32_t offset, int32_t count,
---    Vertex* destination);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). Out-of-range ranges
---do the same.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param offset integer The first vertex, from 0.
---@param count integer How many vertices.
---@param destination ffi.cdata* A `Vertex` array of at least count.
function C.kvnC_gfx_readVertices(context, buffer, offset, count, destination) end

---Sets the texture ids of quads offset to offset + count - 1 (one id a quad of six vertices); the
---list grows as needed. When the ids do not cover every quad, the whole buffer draws with its
---default texture.
---
---```c
---void kvnC_gfx_writeVertexTextureIDs(int32_t context, int32_t buffer, int32_t offset,
---    int32_t count, const int32_t* source);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). An offset past the
---list's end does the same.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param offset integer The first quad, from 0.
---@param count integer How many quads.
---@param source ffi.cdata* An `int32_t` array.
function C.kvnC_gfx_writeVertexTextureIDs(context, buffer, offset, count, source) end

---Sets the z-orders of quads offset to offset + count - 1, for `kvnC_gfx_sortBuffer`; the list
---grows as needed.
---
---```c
---void kvnC_gfx_writeVertexZOrders(int32_t context, int32_t buffer, int32_t offset, int32_t count,
---    const double* source);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). An offset past the
---list's end does the same.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param offset integer The first quad, from 0.
---@param count integer How many quads.
---@param source ffi.cdata* A `double` array.
function C.kvnC_gfx_writeVertexZOrders(context, buffer, offset, count, source) end

---Moves one vertex (the position is kept as 32-bit floats).
---
---```c
---void kvnC_gfx_setVertexPosition(int32_t context, int32_t buffer, int32_t index, double x,
---    double y);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). An index outside the
---buffer does the same.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param index integer The vertex, from 0.
---@param x number Position in game units.
---@param y number Position in game units.
function C.kvnC_gfx_setVertexPosition(context, buffer, index, x, y) end

---Colours one vertex.
---
---```c
---void kvnC_gfx_setVertexColor(int32_t context, int32_t buffer, int32_t index, double color);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). An index outside the
---buffer does the same.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param index integer The vertex, from 0.
---@param color number 0xRRGGBBAA (the number's whole part, its low 32 bits).
function C.kvnC_gfx_setVertexColor(context, buffer, index, color) end

---Sets one vertex's texture coordinates (kept as 32-bit floats).
---
---```c
---void kvnC_gfx_setVertexTextureCoordinate(int32_t context, int32_t buffer, int32_t index,
---    double u, double v);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). An index outside the
---buffer does the same.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param index integer The vertex, from 0.
---@param u number Texture x in texture pixels.
---@param v number Texture y in texture pixels.
function C.kvnC_gfx_setVertexTextureCoordinate(context, buffer, index, u, v) end

---Sets the 3 x 3 transform the buffer is drawn with, given column by column; the values are kept as
---32-bit floats. A buffer already in the draw list keeps the transform it was added with.
---
---```c
---void kvnC_gfx_setTransform(int32_t context, int32_t buffer, const double* matrix);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning).
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param matrix ffi.cdata* Nine doubles, column by column.
function C.kvnC_gfx_setTransform(context, buffer, matrix) end

---The buffer's transform, row by row (so handing it back to `kvnC_gfx_setTransform` transposes
---it); valid until the next call.
---
---```c
---const double* kvnC_gfx_getTransform(int32_t context, int32_t buffer);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: the identity matrix.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@return ffi.cdata* matrix Nine doubles, row by row.
function C.kvnC_gfx_getTransform(context, buffer) end

---Limits where the buffer draws: left, top, width and height as fractions of the game view (0, 0,
---1, 1 at first), kept as 32-bit floats.
---
---```c
---void kvnC_gfx_setClippingRectangle(int32_t context, int32_t buffer, const double* rectangle);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning).
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@param rectangle ffi.cdata* Four doubles.
function C.kvnC_gfx_setClippingRectangle(context, buffer, rectangle) end

---The buffer's clipping rectangle; valid until the next call.
---
---```c
---const double* kvnC_gfx_getClippingRectangle(int32_t context, int32_t buffer);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: 0, 0, 0, 0.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
---@return ffi.cdata* rectangle Four doubles: left, top, width, height.
function C.kvnC_gfx_getClippingRectangle(context, buffer) end

---Orders the buffer's quads by z-order (smaller first, equal ones in their order); the order takes
---effect when the buffer is next drawn. Needs a z-order for every quad; z-orders and texture ids
---beyond the last quad are dropped.
---
---```c
---void kvnC_gfx_sortBuffer(int32_t context, int32_t buffer);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). Too few z-orders do
---the same.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
function C.kvnC_gfx_sortBuffer(context, buffer) end

---Replaces the target's quads by those of the sorted source buffers, merged in z-order; as after
---`kvnC_gfx_sortBuffer`, the target's quads take the merged order when it is next drawn. Each
---source gives the quads its last `kvnC_gfx_sortBuffer` ordered: none when it was never sorted, or
---was drawn since a sort that moved quads, and none of the quads added after that sort.
---
---```c
---void kvnC_gfx_mergeSortedBuffers(int32_t context, const int32_t* sources, int32_t sourceCount,
---    int32_t target);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens (an unknown context; an unknown buffer, with a logged warning). Invalid sources (and
---the target itself) are skipped.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param sources ffi.cdata* An `int32_t` array of buffer ids.
---@param sourceCount integer How many ids.
---@param target integer The buffer that receives the quads.
function C.kvnC_gfx_mergeSortedBuffers(context, sources, sourceCount, target) end

---Adds the buffer to the draw list with its current transform and clipping rectangle, and puts its
---quads in their sorted order. The game draws the list every frame until `bridge.gfx.clear()`
---empties it, each time with the vertices and textures the buffer has then, but with the
---transform and clipping rectangle of this call (`bridge.gfx.displayCurrentFrame()` takes the
---buffers' current transforms); runs of quads with one texture make one draw call each. An extra
---game instance copies its list, with the buffers' vertices, at the end of each of its ticks.
---
---```c
---void kvnC_gfx_drawVertexBuffer(int32_t context, int32_t buffer);
---```
---
---Declared in: no header; the game declares it itself (see above).
---
---On error: nothing happens.
---@param context integer The game's graphics context (`bridge.gfx.getID()`).
---@param buffer integer The vertex buffer's id.
function C.kvnC_gfx_drawVertexBuffer(context, buffer) end
