-- Asks to exit at the first tick: the run measures start-up to the first tick and the exit.
bridge.script.setEventFunction(function(event)
  if event == 1 then bridge.core.exit() end
end)
return true
