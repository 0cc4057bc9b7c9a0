-- Ends the server after FRAMES ticks (the first tick for 0 or 1).
local frames = tonumber(os.getenv("FRAMES") or "0")
local count = 0
bridge.script.setEventFunction(function(event)
  if event ~= 1 then return end
  count = count + 1
  if count >= frames then bridge.core.exit() end
end)
return true
