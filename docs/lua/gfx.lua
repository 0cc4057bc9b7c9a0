---@meta
-- bridge.gfx: images, framebuffers, screenshots and text drawing.

---Images and framebuffers by image id, pixels into byte arrays, screenshots, PNG conversion and
---the engine's text layout, next to the `kvnC_gfx_*` FFI functions that fill and draw vertex
---buffers. Image ids are small numbers from 0; the lowest free one is taken again. Bad ids and
---ranges log a warning and change nothing. A script reset frees every image id and vertex buffer.
---Colour numbers of text (`drawText`) and of vertices (`kvnC_gfx_setVertexColor`) are 0xRRGGBBAA,
---red in the highest byte; the `bridge.gfx.filter` functions take 0xAABBGGRR instead.
---Only in the windowed client (its main game and extra instances): the headless server
---(`kvn -s`) has no `gfx` table.
---@class bridge.gfx
---Exists in: the windowed client's main game and its extra game instances.
bridge.gfx = {}

---Settings of `drawText`. Every field is optional; fields of the wrong type keep their default
---(numbers may be numeric strings; booleans must be true or false).
---@class kvn.GfxTextSettings
---@field text? string|integer[] UTF-8 text, or a list of code points (default "").
---@field font? string Resource path of a TrueType or OpenType font file. Without one, or with one
---that cannot be loaded (an error is logged), nothing is laid out or written and the bounds are 0.
---@field x? number Position of the text (default 0).
---@field y? number (default 0)
---@field size? number Displayed size (default 12).
---@field characterSize? integer Size the glyphs are rendered at (default: twice `size`).
---@field szc? number Unit scale: line advances are rounded up to a multiple of it, in rendered
---pixels (default 1); the answered height (and the alignment and height limit, which use it)
---leaves the rounding out.
---@field alignX? number 0 left edge at x, 0.5 centred, 1 right edge (default 0).
---@field alignY? number The same vertically (default 0).
---@field fillColor? integer Colour 0xRRGGBBAA (default white).
---@field outlineColor? integer Outline colour 0xRRGGBBAA (default transparent: none).
---@field outlineThickness? number Offset of the outline and of the shadow (default 0).
---@field shadowColor? integer Shadow colour 0xRRGGBBAA (default transparent: none).
---@field spacingX? number Extra space between letters, in rendered pixels (`characterSize`), so
---shown at `size` / `characterSize` of it: half by default (default 0).
---@field spacingY? number Extra space between lines, in rendered pixels like `spacingX` (default
---0); it moves the lines down, but the answered height (and the alignment and height limit, which
---use it) leaves it out.
---@field maxWidth? number Width limit in displayed units; 0 or less: none (default -1).
---@field maxHeight? number Height limit; 0 or less: none (default -1).
---@field maxLines? integer When above 0, the height limit grows to hold that many lines.
---@field wordWrap? boolean Wrap at the width limit instead of shrinking to it (default false).
---@field clip? boolean Read but without effect.
---@field fixedWidth? boolean Read but without effect.
---@field noDraw? boolean Only lay the text out and measure it (default false).
---@field useCache? boolean Keep the laid-out text for the next calls with the same text and
---font (default true); turn it off for texts that change every frame.
---@field vertexBuffer? integer Vertex buffer the quads are written into (default -1: none).
---@field vertexOffset? integer Vertex index to write at (default 0); moved on past the quads.

---What `drawText` answers.
---@class kvn.GfxTextBounds
---@field x number Left edge of the laid-out text.
---@field y number Top edge.
---@field width number
---@field height number
---@field cursors? number[] Positions of the cursor marks in the text, as x1, y1, x2, y2, ...
---(absent when the text has none).

---Tells the graphics context index that the `kvnC_gfx_*` functions take as their first argument.
---@return integer context The context index.
function bridge.gfx.getID() end

---Empties the draw list (the vertex buffers queued with `kvnC_gfx_drawVertexBuffer`) and drops
---every screenshot request. Without it the queued buffers are drawn again every frame, and each
---screenshot taken again whenever its buffer is drawn.
function bridge.gfx.clear() end

---Loads an image (PNG, JPEG, BMP, TGA, GIF, PSD, HDR, PIC, PNM or the engine's raw RGBA format)
---into the texture pages and gives it an image id. The path "$white_pixel" gives a 1 x 1 white
---image.
---@param path string Resource path of the image.
---@return integer image The new image id, or -1 when the file is missing or no readable image.
function bridge.gfx.loadImage(path) end

---Starts reading an image file on the game's worker threads, so that a later `loadImage` of it
---finds the bytes in memory. Answers nothing; failures show at the `loadImage`.
---@param path string Resource path of the image.
function bridge.gfx.preloadImage(path) end

---Tells how many more preloads the worker threads could take now.
---@return integer capacity Worker threads minus the reads still waiting (may be 0 or below).
function bridge.gfx.getAvailablePreloadCapacity() end

---Decodes an image into a new byte array of the game (see the `kvnC_array_*` functions): exactly
---width x height x 4 bytes, the pixels' red, green, blue and alpha bytes, rows from the top, with
---no header. The `bridge.gfx.filter` functions refuse such an array (they need a 12-byte header
---before the pixels): copy the pixels into a new array 12 bytes longer, after its first 12 bytes.
---@param path string Resource path of the image.
---@return integer array The array id, or -1 when the file is missing, no image, or too large.
---@return integer width Pixels; 0 on failure.
---@return integer height Pixels; 0 on failure.
function bridge.gfx.getImagePixels(path) end

---Makes an empty image that scripts write pixels into (`updateFramebuffer`) and draw like any
---other image.
---@param width integer Pixels, above 0.
---@param height integer Pixels, above 0.
---@return integer image The new image id, or -1 for a size of 0 or less or when it cannot be made.
function bridge.gfx.createFramebuffer(width, height) end

---Copies width x height RGBA pixels (4 bytes each, rows from the top) from a byte array into a
---rectangle of a framebuffer image. Any image id is taken: written into an image made by
---`loadImage`, the pixels change for every id that shows that file.
---@param image integer The framebuffer's image id.
---@param left integer Rectangle in the image, in pixels.
---@param top integer
---@param width integer
---@param height integer
---@param array integer Id of the byte array holding the pixels.
---@param offset integer Byte offset of the first pixel in the array.
---@return boolean done False when the image or array is unknown, the size is negative, the array
---holds too few bytes after the offset (a negative offset too), or the rectangle is empty or
---reaches outside the image (these two log nothing; the other failures log a warning).
function bridge.gfx.updateFramebuffer(image, left, top, width, height, array, offset) end

---Saves a screenshot whenever the vertex buffer is drawn, until `clear` (once, for a game that
---clears its draw list every frame): the rectangle of the game's view as drawn up to that buffer,
---scaled (nearest pixel) to the output size, written to a file whose extension names the format
---(png, jpg, bmp, tga). Failures are only logged. An extra instance takes no picture.
---@param buffer integer Vertex buffer after whose drawing the picture is taken.
---@param path string File system path of the picture.
---@param left number Rectangle of the game's view, in game units.
---@param top number
---@param width number
---@param height number
---@param outWidth integer Size of the picture in pixels (1 or more each).
---@param outHeight integer
function bridge.gfx.takeScreenshot(buffer, path, left, top, width, height, outWidth, outHeight) end

---Enlarges an image by the smallest whole factor that makes it at least as wide and as high as
---asked (each pixel becomes a block), encoded as PNG.
---@param data string Encoded image bytes (PNG, JPEG, ...; not the raw RGBA format).
---@param minWidth integer Smallest width wanted (0 or less: any).
---@param minHeight integer Smallest height wanted (0 or less: any).
---@return string png The PNG bytes; "" when the bytes are no image, when it is large enough
---already, or when the result would exceed the image size limit.
function bridge.gfx.resizeImageInMemory(data, minWidth, minHeight) end

---Re-encodes image bytes as PNG. The size is read from the bytes: `width` and `height` are not
---used.
---@param data string Image bytes (an encoded image or the raw RGBA format).
---@param width? integer Not used.
---@param height? integer Not used.
---@return string png The PNG bytes; "" when the bytes are no image.
function bridge.gfx.imageToPNG(data, width, height) end

---Redraws the game's window now, with the vertex buffers' current transforms, without waiting
---for the end of the frame (for progress screens during long work). Does nothing without an
---open window, and in an extra instance.
function bridge.gfx.displayCurrentFrame() end

---Tells how long ago the client's current frame started (before the first frame: since the client
---started).
---@return number seconds Seconds; always 0 in an extra instance.
function bridge.gfx.getTimeSinceFrameStart() end

---Tells which texture page holds the glyph "A" of a font rendered at size 12: the page its
---glyphs are drawn from.
---@param font string Resource path of the font.
---@return integer page The texture id, or -1 when the font cannot be loaded.
function bridge.gfx.getFontTexturePage(font) end

---Lays a text out in a font and writes its quads (shadow, outline passes, then fill) into a
---vertex buffer at `vertexOffset`, which it then moves past them in the settings table, so a
---second call with the same table writes after the first. The text may hold markup started by
---the character "\3": colour ("\3#RRGGBB", "\3*RGB"), alpha ("\3TAA"), background
---("\3BRRGGBBAA"), underline ("\3U"), alternate font ("\3F"), fixed advance ("\3M"), cursor mark
---("\3C"), inline image ("\3I") and back to the style before ("\3R").
---@param settings kvn.GfxTextSettings The settings; `vertexOffset` is written back into it.
---@return kvn.GfxTextBounds bounds A new table with the laid-out text's bounds. Raises a Lua error
---when `settings` is no table (after laying out the default text).
function bridge.gfx.drawText(settings) end
