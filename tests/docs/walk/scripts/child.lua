-- The extra game instance: lists what it has and ends.
bridge.script.load("walk")()("instance.txt")
bridge.core.exit()
return true
