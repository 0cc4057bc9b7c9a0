-- Headless LÖVE for the frame and start-up comparison: no window and no module but events
-- (love.event.quit ends the run). Without love.timer the main loop neither sleeps nor measures.
function love.conf(t)
  t.window = false
  for name in pairs(t.modules) do t.modules[name] = false end
  t.modules.event = true
end
