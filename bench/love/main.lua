-- Quits after FRAMES updates (at once, from love.load, for 0).
local frames = tonumber(os.getenv("FRAMES") or "0")
local count = 0
function love.load() if frames == 0 then love.event.quit() end end
function love.update(dt)
  count = count + 1
  if count >= frames then love.event.quit() end
end
