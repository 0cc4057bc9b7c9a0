-- Windowed LÖVE for the client start-up comparison: a 1280 x 720 window and the default modules.
function love.conf(t)
  t.window.width = 1280
  t.window.height = 720
  t.window.vsync = 0
end
