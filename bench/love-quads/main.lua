-- The quad scenes of bench/graphics_quads.cpp with a SpriteBatch: SCENE=dynamic rebuilds 100,000
-- quads of 8 pixels every frame, SCENE=static draws 10,000 quads built once. After WARMUP frames
-- it draws FRAMES frames, presenting each, and prints the quads per second.
local scene = os.getenv("SCENE") or "dynamic"
local frames = tonumber(os.getenv("FRAMES") or "200")
local warmup = 5
local count = scene == "dynamic" and 100000 or 10000

function love.run()
  local data = love.image.newImageData(8, 8)
  data:mapPixel(function() return 1, 1, 1, 1 end)
  local image = love.graphics.newImage(data)
  local quad = love.graphics.newQuad(0, 0, 8, 8, 8, 8)
  local batch = love.graphics.newSpriteBatch(image, count, scene == "dynamic" and "stream" or "static")
  local xs, ys = {}, {}
  local seed = 12345
  local function random(n)
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n
  end
  for i = 0, 99999 do xs[i], ys[i] = random(792), random(592) end
  local function fill(shift)
    batch:clear()
    for i = 0, count - 1 do batch:add(quad, (xs[i] + shift) % 792, ys[i]) end
  end
  if scene == "static" then fill(0) end

  local start
  for frame = 1, warmup + frames do
    if frame == warmup + 1 then start = love.timer.getTime() end
    love.event.pump()
    if scene == "dynamic" then fill(frame) end
    love.graphics.origin()
    love.graphics.clear(0, 0, 0, 1)
    love.graphics.draw(batch)
    love.graphics.present()
  end
  local seconds = love.timer.getTime() - start
  print(string.format("love %s quads/s %.0f", scene, count * frames / seconds))
  return function() return 0 end
end
