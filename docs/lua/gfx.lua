---@meta
-- bridge.gfx: images, framebuffers, screenshots and text drawing.

---Images and framebuffers by image id, pixels into byte arrays, screenshots, PNG conversion and
---the engine's text layout, next to the `kvnC_gfx_*` FFI functions that fill and draw vertex
---buffers. Image ids are small numbers from 0; the lowest free one is taken again. Bad ids and
---ranges log a warning and change nothing. A script reset frees every image id and vertex buffer.
---Colour numbers of text (`drawText`) and of vertices (`kvnC_gfx_setVertexColor`) are 0xRRGGBBAA,
---red in the highest byte; the `bridge.gfx.filter` functions take 0xAABBGGRR instead.
---Image bytes (the files of `loadImage` and `getImagePixels`, the string of `imageToPNG`) may be
---the engine's raw RGBA format: the bytes 01 89 00 89, the width and the height as unsigned
---32-bit little-endian numbers, then width x height x 4 bytes of red, green, blue and alpha, rows
---from the top. Bytes count as raw only when they start with those four bytes and are exactly
---12 + width x height x 4 long; any other bytes go to the decoders of the encoded formats, which
---refuse a raw image of the wrong length as no image. Images of more than 67108864 pixels (8192 x
---8192, or any shape of that area) are refused in every format.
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
---A font that failed to load stays failed at that `characterSize` until a script reset, even once
---its file is there.
---@field x? number Pen origin of the first line (default 0): the first glyph's ink starts its left
---bearing after it (see `alignX`).
---@field y? number Top of the first line (default 0; see `alignY`).
---@field size? number Displayed size (default 12): the glyphs and lines are scaled by size /
---`characterSize`. Keep it above 0: a negative size mirrors the text about (x, y) and turns the
---default limits of -1 into small positive ones, squeezing it to about one unit; a
---`characterSize` of 0 (the default for sizes below 0.5) answers NaN bounds.
---@field characterSize? integer Size the glyphs are rendered at (default: twice `size`, cut to a
---whole number).
---@field szc? number Unit scale: line advances are rounded up to a multiple of it, in rendered
---pixels (default 1); the answered height (and the alignment and, without `wordWrap`, the height
---limit, which use it) leaves the rounding out.
---@field alignX? number Moves the text left by this fraction of its answered width (rounded to the
---font's pixel grid), and each line of several right by the same fraction of the room it leaves
---within that width (default 0). The point aligned on is where the ink starts at alignX 0, x plus
---the first glyph's left bearing, not x: at size 20 in DejaVu Sans, "H" from x = 300 covers 302
---to 313 with 0 and 291 to 302 with 1 ("WW": 300.5 to 339.5, and 261.5 to 300.5).
---@field alignY? number Moves the text up by this fraction of its answered height (rounded to the
---font's pixel grid): 0 puts the top of the first line at y, 1 the bottom of the last line
---(default 0).
---@field fillColor? integer Colour 0xRRGGBBAA (default white).
---@field outlineColor? integer Outline colour 0xRRGGBBAA (default transparent: none).
---@field outlineThickness? number Offset of the outline and of the shadow (default 0).
---@field shadowColor? integer Shadow colour 0xRRGGBBAA (default transparent: none).
---@field spacingX? number Extra space between letters, in rendered pixels (`characterSize`), so
---shown at `size` / `characterSize` of it: half by default (default 0).
---@field spacingY? number Extra space between lines, in rendered pixels like `spacingX` (default
---0); it moves the lines down, but the answered height (and the alignment and, without
---`wordWrap`, the height limit, which use it) leaves it out.
---@field maxWidth? number Width limit in displayed units; 0 or less: none (default -1). Without
---`wordWrap`, wider text is squeezed horizontally to fit it.
---@field maxHeight? number Height limit in displayed units; 0 or less: none (default -1). Without
---`wordWrap`, taller text is squeezed vertically to fit it. With `wordWrap`, a line starts only
---while its top lies within the limit, so the last line may reach past it by up to a line
---(maxHeight 30 at size 20 in DejaVu Sans: two lines, answered height 38.8); the text cut there
---ends with up to three dots ("...", each only while it ends before the width limit).
---@field maxLines? integer When above 0, raises the height limit to maxLines x (size + spacingY)
---when that is larger. As a line may start anywhere within the limit, that can hold one line
---more than maxLines (maxLines 2 at size 20 in DejaVu Sans: three lines).
---@field wordWrap? boolean Wrap at the width limit instead of squeezing to it (default false): a
---line ends after a space, tab, "+", "-" or "/" when the next word would pass the limit; a word
---longer than the limit ends its line after its first character that passes it, so a line may
---reach past the limit by one character.
---@field clip? boolean Read but without effect.
---@field fixedWidth? boolean Read but without effect.
---@field noDraw? boolean Only lay the text out and measure it (default false).
---@field useCache? boolean Keep the laid-out text for the next calls with the same text and
---font (default true); turn it off for texts that change every frame. A kept text unused for 5
---seconds is dropped at a later `clear` (at most one such sweep every 5 seconds).
---@field vertexBuffer? integer Vertex buffer the quads are written into (default -1: none).
---@field vertexOffset? integer Vertex index to write at (default 0); moved on past the quads.

---What `drawText` answers.
---@class kvn.GfxTextBounds
---@field x number Left edge of the glyphs' ink: x plus the leftmost glyph's left bearing (a space
---counts as a point at its pen position), less the `alignX` shift.
---@field y number Top of the first line: y less the `alignY` shift.
---@field width number Width of the glyphs' ink (to the right edge of the rightmost glyph, or the
---pen position of a last space), not of their advances.
---@field height number Height of the lines, not of the ink: size plus (lines - 1) x the font's line
---spacing. The bounds of text squeezed to its limits are the squeezed ones.
---@field cursors? number[] Positions of the cursor marks in the text, as x1, y1, x2, y2, ...
---(absent when the text has none).

---Tells the graphics context index that the `kvnC_gfx_*` functions take as their first argument.
---@return integer context The context index.
function bridge.gfx.getID() end

---Empties the draw list (the vertex buffers queued with `kvnC_gfx_drawVertexBuffer`) and drops
---every screenshot request. Without it the queued buffers are drawn again every frame, and each
---screenshot taken again whenever its buffer is drawn.
function bridge.gfx.clear() end

---Loads an image (PNG, JPEG, BMP, TGA, GIF's first frame, PSD, HDR, PIC, PNM or the engine's raw
---RGBA format, see above) into the texture pages and gives it an image id. The path "$white_pixel"
---gives a 1 x 1 white image.
---@param path string Resource path of the image.
---@return integer image The new image id, or -1 when the file is missing, no readable image, an
---empty one (a raw image of width or height 0), or has a side longer than the graphics card's
---largest texture.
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
---@return integer array The array id, or -1 when the file is missing, no image, or too large. A
---raw image of width or height 0 gives an empty array and a size of 0 x 0.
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
---@param data string Image bytes: an encoded image or the raw RGBA format (see above).
---@param width? integer Not used.
---@param height? integer Not used.
---@return string png The PNG bytes; "" when the bytes are no image or an empty one.
function bridge.gfx.imageToPNG(data, width, height) end

---Redraws the game's window now, with the vertex buffers' current transforms, without waiting
---for the end of the frame (for progress screens during long work). Does nothing without an
---open window, and in an extra instance.
function bridge.gfx.displayCurrentFrame() end

---Tells how long ago the client's current frame started (before the first frame: since the client
---started).
---@return number seconds Seconds; always 0 in an extra instance.
function bridge.gfx.getTimeSinceFrameStart() end

---Tells which texture page holds the glyph "A" of a font rendered at character size 12 (what
---`drawText` renders a `size` of 6 at). A TrueType or OpenType font has a page for each character
---size, so text of other sizes is drawn from other pages.
---@param font string Resource path of the font.
---@return integer page The texture id, or -1 when the font cannot be loaded (at character size 12
---that stays so until a script reset, as for `drawText`).
function bridge.gfx.getFontTexturePage(font) end

---Lays a text out in a font and writes its quads (shadow, outline passes, then fill) into a
---vertex buffer at `vertexOffset`, which it then moves past them in the settings table, so a
---second call with the same table writes after the first. The text may hold markup started by
---the character "\3": colour ("\3#RRGGBB", "\3*RGB"), alpha ("\3TAA"), background
---("\3BRRGGBBAA"), underline ("\3U"), alternate font ("\3F"), fixed advance ("\3M"), cursor mark
---("\3C"), inline image ("\3I") and back to the style before ("\3R").
---In an extra instance the glyphs are rendered on the main game's thread: a font's first use at a
---`characterSize`, and a character beyond printable ASCII met for the first time, lay out as empty
---(no ink, width 0, nothing drawn) for a few frames until the glyphs arrive, so draw the text
---again each frame.
---@param settings kvn.GfxTextSettings The settings; `vertexOffset` is written back into it.
---@return kvn.GfxTextBounds bounds A new table with the laid-out text's bounds. Raises a Lua error
---when `settings` is no table (after laying out the default text).
function bridge.gfx.drawText(settings) end
