-- Quits from love.load: the run measures start-up to love.load and the exit.
function love.load() love.event.quit() end
