-- Steam Input through the stand-in Steam world: actions pressed on the world's controller, the
-- floating keyboard's dismissal, axes, origins and their glyph images served under "inputGlyphs".
local testing = bridge.script.load("testing")()
local check = testing.check
local function same(a, b)
    if #a ~= #b then return false end
    for i = 1, #a do if a[i] ~= b[i] then return false end end
    return true
end

-- A red 3 x 2 image, made here as Steam would have put it in its glyph folder.
local png = "\137\80\78\71\13\10\26\10\0\0\0\13\73\72\68\82\0\0\0\3\0\0\0\2\8\6\0\0\0\157\116\102\26\0\0\0\17\73\68"
    .. "\65\84\120\156\99\248\207\192\240\31\134\25\144\57\0\155\126\11\245\114\176\185\60\0\0\0\0\73\69\78\68\174\66\96\130"
local file = assert(io.open("glyphs/button_b.png", "wb"))
file:write(png)
file:close()

local input = bridge.steam.input
local jump, fire, move, ship
local ticks = 0
bridge.script.setEventFunction(function(event)
    if event == 1 then
        ticks = ticks + 1
        if ticks == 1 then
            check(input.isAvailable() == true, "Steam Input is available")
            jump = input.registerAction("jump")
            fire = input.registerAction("fire")
            move = input.registerAxis("move")
            ship = input.registerActionSet("ship")
            check(jump == 1 and fire == 2 and move == 1 and ship == 1, "the first indices of each kind are 1")
            check(input.registerAction("jump") == jump, "a name registered again keeps its index")
            local empty = input.registerAction()
            check(empty == 3 and input.registerAction("") == empty, "no argument registers the empty name")
        elseif ticks == 2 then
            local state = input.poll()
            check(same(state.controllers, {1}), "the world's controller is controller 1")
            check(same(state.actions, {1, jump, 1, fire}), "both pressed actions, in action order")
            check(state.keyboardDismiss == nil, "no dismissal yet")
            local x, y = input.getAxis(1, move)
            check(x == 0.25 and y == -0.5, "the axis reads the world's x and y")
            check(same(input.getOrigins(1, ship, jump), {5}), "the jump action's origin")
            check(same(input.getOrigins(1, ship, fire), {}), "an action without origins")
            check(input.getOriginName(5) == "B Button", "the origin's name")
            check(input.getControllerModel(1) == 3, "the controller's input type")
            check(input.isSteamDeck() == true, "the world runs on a Steam Deck")
            check(input.openConfigurator(1) == true, "the binding panel opens")
            local glyph = input.getOriginGlyph(5)
            check(glyph == "inputGlyphs/button_b.png", "glyph path: " .. glyph)
            local array, width, height = bridge.gfx.getImagePixels(glyph)
            check(array >= 0 and width == 3 and height == 2, "the glyph image loads from the resource tree")
            check(input.getOriginGlyph(6) == "inputGlyphs/", "an origin without image gives the prefix only")
            input.activateActionSet(1, ship)
            input.vibrate(1, 0.5, 1)
            input.writeDebugInfo()
            input.retryRegistrations()
            check(input.showKeyboard(2, 0, 150, 320, 30) == true, "the keyboard opens")
            check(input.isKeyboardVisible() == true, "the keyboard is visible")
            input.hideKeyboard()
        elseif ticks == 3 then
            check(input.poll().keyboardDismiss == true, "the first poll after the dismissal reports it")
            check(input.isKeyboardVisible() == false, "the dismissed keyboard is hidden")
        elseif ticks == 4 then
            check(input.poll().keyboardDismiss == nil, "the dismissal is reported once")
            bridge.core.exit()
        end
    elseif event == 2 then
        check(ticks == 4, "four frames ran before the exit")
        testing.report()
    end
end)

return true
