-- Without Steam Input (switched off for the run, or Steam itself off) every steam.input function
-- answers its neutral value and Steam's glyph folder is not mounted.
local testing = bridge.script.load("testing")()
local check = testing.check

-- The world's glyph image exists, so only a missing mount can keep it from loading.
local png = "\137\80\78\71\13\10\26\10\0\0\0\13\73\72\68\82\0\0\0\3\0\0\0\2\8\6\0\0\0\157\116\102\26\0\0\0\17\73\68"
    .. "\65\84\120\156\99\248\207\192\240\31\134\25\144\57\0\155\126\11\245\114\176\185\60\0\0\0\0\73\69\78\68\174\66\96\130"
local file = assert(io.open("glyphs/button_b.png", "wb"))
file:write(png)
file:close()

local input = bridge.steam.input
local ticks = 0
bridge.script.setEventFunction(function(event)
    if event == 1 then
        ticks = ticks + 1
        if ticks == 2 then
            check(input.isAvailable() == false, "Steam Input is not available")
            local state = input.poll()
            check(type(state) == "table" and next(state) == nil, "poll gives an empty table")
            check(input.registerAction("jump") == 0, "registerAction gives 0")
            check(input.registerAxis("move") == 0 and input.registerActionSet("ship") == 0, "no axis or set index")
            check(input.getOrigins(1, 1, 1) == nil, "getOrigins gives nil")
            check(input.getOriginGlyph(5) == "", "getOriginGlyph gives empty text")
            check(input.getOriginName(5) == "", "getOriginName gives empty text")
            local x, y = input.getAxis(1, 1)
            check(x == 0 and y == 0, "getAxis gives 0, 0")
            check(input.showKeyboard(0, 0, 0, 10, 10) == false and input.isKeyboardVisible() == false, "no keyboard")
            check(input.openConfigurator(0) == false and input.isSteamDeck() == false, "no panel, no Deck")
            check(input.getControllerModel(1) == 0, "no controller model")
            input.vibrate(1, 1, 1)
            input.hideKeyboard()
            input.writeDebugInfo()
            local array = bridge.gfx.getImagePixels("inputGlyphs/button_b.png")
            check(array == -1, "Steam's glyph folder is not mounted")
            check(select(2, bridge.gfx.getImagePixels("glyphs/button_b.png")) == 3, "the image itself loads")
            bridge.core.exit()
        end
    elseif event == 2 then
        testing.report()
    end
end)

return true
