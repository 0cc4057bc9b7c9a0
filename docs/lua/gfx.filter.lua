---@meta
-- bridge.gfx.filter: pixel filters over images held in the game's byte arrays.

---Pixel filters over raw RGBA images held in the game's byte arrays (see the `kvnC_array_*`
---functions). Each function takes one table with an `input` and an `output` image and the
---filter's own keys, and answers nothing. Output rows are visited top to bottom and each row left
---to right, reading the input as it is at that moment, so input and output may be the same array.
---`copy`, `alphaBlend` and `outline` align the two images at their regions' origins; the other
---filters read the input pixel at the same coordinates as the output pixel. A source position
---outside the input's region reads as transparent. An image that is no table, names no array,
---has a width or height of 0 or less, or whose array is not exactly 12 + width x height x 4 bytes
---long makes the filter do nothing; the array of `bridge.gfx.getImagePixels` has no header and is
---refused until its pixels are copied into an array 12 bytes longer, after the first 12 bytes.
---Filter colours are integers with red in the lowest byte (0xAABBGGRR, the reverse of the
---0xRRGGBBAA of text and vertex colours); a number beyond the signed 32-bit range reads as 0, so
---write colours with a top byte of 0x80 or more as signed numbers (`bit.tobit(0xff0000ff)`).
---Every number in the tables must be a Lua number: a numeric string reads as absent, and an
---absent `id`, `width` or `height` as 0. A call
---whose argument cannot be indexed raises a Lua error.
---Only in the windowed client (its main game and extra instances).
---@class bridge.gfx.filter
---Exists in: the windowed client's main game and its extra game instances.
bridge.gfx.filter = {}

---An image as the filters take it: a byte array holding a 12-byte header (not read), then width x
---height pixels of red, green, blue and alpha bytes, rows from the top (the layout of the raw RGBA
---format of `bridge.gfx`, so such a file's bytes serve as they are), and the region of it that the
---filter reads or writes. The region is clamped to the image; its first corner is the origin
---by which input and output are aligned.
---@class kvn.GfxFilterImage
---@field id integer Id of the byte array.
---@field width integer Pixels.
---@field height integer Pixels.
---@field x1? integer Region's left column (default 0).
---@field y1? integer Region's top row (default 0).
---@field x2? integer Column after the region (default: width).
---@field y2? integer Row after the region (default: height).

---The argument of every filter.
---@class kvn.GfxFilterArgs
---@field input kvn.GfxFilterImage The image read.
---@field output kvn.GfxFilterImage The image written.
---@field color? integer Colour for `outline` and `trapBlood` (0xAABBGGRR).
---@field eyes? integer Second colour for `outline` (0xAABBGGRR).
---@field h? number Hue shift for `hsv` (1 is a full turn).
---@field s? number Added to the saturation by `hsv` (result kept within 0 to 1).
---@field v? number Added to the value (brightness) by `hsv` (result kept within 0 to 1).
---@field parity? integer Rows kept by `interlace`: 0 even rows, 1 odd rows.

---Draws an outline in `color` around the input's opaque pixels (their four side neighbours). The
---output is aligned one pixel up and left of the input, so an output region two pixels larger holds
---the whole outline. Every pixel of the output region is written: the rest, the input's own opaque
---pixels too, get `color` with alpha 0. When `eyes` has alpha, the bright pixels of the band of
---rows right below the input region (as many rows as the region has) are painted in it as well;
---nothing is when that band would reach past the input image's last row.
---@param args kvn.GfxFilterArgs `input`, `output`, `color`, `eyes`.
function bridge.gfx.filter.outline(args) end

---Shifts the hue and adds to the saturation and value of every pixel; alpha is kept.
---@param args kvn.GfxFilterArgs `input`, `output`, `h`, `s`, `v` (absent numbers are 0).
function bridge.gfx.filter.hsv(args) end

---Turns every pixel grey by its luminance (0.2126 red + 0.7152 green + 0.0722 blue); alpha is
---kept.
---@param args kvn.GfxFilterArgs `input`, `output`.
function bridge.gfx.filter.grayscale(args) end

---Recolours pixels whose hue is above 0.95 (red turning to magenta; pure red has hue 0 and is
---kept) and saturation above 0.5 to the hue of `color`, their saturation, value and alpha scaled
---by its own; other pixels, and fully transparent ones, are copied unchanged.
---@param args kvn.GfxFilterArgs `input`, `output`, `color`.
function bridge.gfx.filter.trapBlood(args) end

---Copies the input region onto the output, aligned at the two regions' origins.
---@param args kvn.GfxFilterArgs `input`, `output`.
function bridge.gfx.filter.copy(args) end

---Blends the input region over the output (source over), aligned at the two regions' origins.
---@param args kvn.GfxFilterArgs `input`, `output`.
function bridge.gfx.filter.alphaBlend(args) end

---Copies the rows whose number (in the image) has the parity and makes the others transparent;
---a parity other than 0 or 1 makes every row transparent.
---@param args kvn.GfxFilterArgs `input`, `output`, `parity` (absent: 0).
function bridge.gfx.filter.interlace(args) end
