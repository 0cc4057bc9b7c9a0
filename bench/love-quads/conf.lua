-- An 800 x 600 window without vertical sync, and only the modules the quad scenes use.
function love.conf(t)
  t.window.width = 800
  t.window.height = 600
  t.window.vsync = 0
  for name in pairs(t.modules) do t.modules[name] = false end
  for _, name in ipairs({"event", "graphics", "image", "math", "timer", "window"}) do t.modules[name] = true end
end
