// Quads per second through the graphics manager, driven the way games drive it: a LuaJIT script
// fills vertex buffers through the exported kvnC_gfx_ functions, queues them, and the manager
// draws the draw list into an 800 x 600 window that is presented every frame.
//   Dynamic: 100,000 quads of 8 pixels rebuilt and drawn every frame.
//   Static:  10,000 quads built once and drawn every frame.
// bench/quads_vs_love.sh runs this beside the same scenes in LÖVE under one Xvfb server;
// items_per_second is quads per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <lua.hpp>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Texture.hpp>

#include "core/cfg/Config.hpp"
#include "gfx/GraphicsManager.hpp"
#include "gui3/Application.hpp"
#include "gui3/Interface.hpp"
#include "gui3/Widget.hpp"
#include "gui3/res/ResourceManager.hpp"

namespace
{
    // An application whose texture 0 is an 8 x 8 white image.
    class QuadApplication : public gui3::Application
    {
    public:
        // The 8 x 8 white image is uploaded once; getTexture hands it out for index 0 and nullptr
        // for any other index.
        QuadApplication()
        {
            sf::Image image;
            image.create(8, 8, sf::Color::White);
            texture.loadFromImage(image);
        }
        gui3::res::ResourceManager& getResourceManager() override { return resources; }
        // The centre of texel (0, 0); since every texel of texture 0 is white, sampling there
        // gives white.
        sf::Vector2f getWhitePixel() override { return {0.5f, 0.5f}; }
        cfg::Config& getConfig() override { return config; }
        const sf::Texture* getTexture(std::size_t index) override { return index == 0 ? &texture : nullptr; }

    private:
        gui3::res::NullResourceManager resources;
        cfg::Config config;
        sf::Texture texture;
    };

    // A widget as large as the window, so the graphics manager draws into the whole 800 x 600
    // area.
    class View : public gui3::Widget
    {
    public:
        explicit View(gui3::Interface* interface) : interface(interface) { setSize(800.f, 600.f); }
        gui3::Interface* getInterface() const override { return interface; }

    private:
        gui3::Interface* interface;
    };

    // Run once with the manager's id as its argument. A seeded linear congruential generator, seed
    // = (seed * 1103515245 + 12345) mod 2^31, places the same quads on every run, with x in 0..791
    // and y in 0..591 so an 8-pixel quad ends at most at 800 x 600. The 600000 vertices are 100000
    // quads of two triangles, six vertices each, whose colours are set to white once. dynamicFrame
    // shifts x by the frame number, so every frame writes new data; staticFrame refills and clears
    // the buffer only when the count changes.
    const char* const SCRIPT = R"(
        local ffi = require("ffi")
        ffi.cdef[[
            typedef struct Vertex { float x, y; uint8_t r, g, b, a; float u, v; } Vertex;
            int32_t kvnC_gfx_newVertexBuffer(int32_t context);
            void kvnC_gfx_setVertexBufferTexture(int32_t context, int32_t buffer, int32_t textureID);
            void kvnC_gfx_writeVertices(int32_t context, int32_t buffer, int32_t offset, int32_t count, const Vertex* source);
            void kvnC_gfx_drawVertexBuffer(int32_t context, int32_t buffer);
            void kvnC_gfx_clearVertexBuffer(int32_t context, int32_t buffer);
        ]]
        local C = ffi.C
        local ctx = ...
        local xs, ys = {}, {}
        local seed = 12345
        local function random(n)
            seed = (seed * 1103515245 + 12345) % 2147483648
            return seed % n
        end
        for i = 0, 99999 do xs[i], ys[i] = random(792), random(592) end
        local vertices = ffi.new("Vertex[?]", 600000)
        for i = 0, 599999 do local v = vertices[i] v.r, v.g, v.b, v.a = 255, 255, 255, 255 end

        local function fill(count, shift)
            for i = 0, count - 1 do
                local x = (xs[i] + shift) % 792
                local y = ys[i]
                local v = vertices + 6 * i
                v[0].x, v[0].y, v[0].u, v[0].v = x, y, 0, 0
                v[1].x, v[1].y, v[1].u, v[1].v = x + 8, y, 8, 0
                v[2].x, v[2].y, v[2].u, v[2].v = x + 8, y + 8, 8, 8
                v[3].x, v[3].y, v[3].u, v[3].v = x, y, 0, 0
                v[4].x, v[4].y, v[4].u, v[4].v = x + 8, y + 8, 8, 8
                v[5].x, v[5].y, v[5].u, v[5].v = x, y + 8, 0, 8
            end
        end

        local buffer = C.kvnC_gfx_newVertexBuffer(ctx)
        C.kvnC_gfx_setVertexBufferTexture(ctx, buffer, 0)
        local frame = 0
        local built = 0

        function dynamicFrame(count)
            frame = frame + 1
            fill(count, frame)
            C.kvnC_gfx_writeVertices(ctx, buffer, 0, 6 * count, vertices)
            C.kvnC_gfx_drawVertexBuffer(ctx, buffer)
        end

        function staticFrame(count)
            if built ~= count then
                fill(count, 0)
                C.kvnC_gfx_clearVertexBuffer(ctx, buffer)
                C.kvnC_gfx_writeVertices(ctx, buffer, 0, 6 * count, vertices)
                built = count
            end
            C.kvnC_gfx_drawVertexBuffer(ctx, buffer)
        end
    )";

    // Members are built in declaration order, and each of interface and view takes a pointer to
    // the member above it, so this order must be kept.
    struct Scene
    {
        QuadApplication application;
        gui3::Interface interface{&application};
        View view{&interface};
        kvn::GraphicsManager graphics{nullptr};
        sf::RenderWindow window{sf::VideoMode(800, 600), "quads"};
        lua_State* L = luaL_newstate();

        // With vertical sync off, a frame is not held to the display's refresh. The widget is set
        // before the script runs, and the script gets the manager's id to create its buffer. A Lua
        // error becomes a runtime_error carrying the message from the top of the stack.
        Scene()
        {
            window.setVerticalSyncEnabled(false);
            graphics.setWidget(&view);
            luaL_openlibs(L);
            if (luaL_loadstring(L, SCRIPT) != 0)
                throw std::runtime_error(lua_tostring(L, -1));
            lua_pushinteger(L, graphics.getID());
            if (lua_pcall(L, 1, 0, 0) != 0)
                throw std::runtime_error(lua_tostring(L, -1));
        }
        // The Lua state is closed here, before the members are destroyed in reverse order.
        ~Scene() { lua_close(L); }

        // The manager is cleared first, and then the named script function queues the buffer again
        // with the given quad count. Only after that is the window cleared, drawn and presented,
        // so each timed frame includes presentation.
        void frame(const char* function, int quads)
        {
            graphics.clear();
            lua_getglobal(L, function);
            lua_pushinteger(L, quads);
            if (lua_pcall(L, 1, 0, 0) != 0)
                throw std::runtime_error(lua_tostring(L, -1));
            window.clear();
            window.draw(graphics);
            window.display();
        }
    };

    // A function-local static: one window and one Lua state, built on first use and shared by
    // every benchmark here. staticFrame's built count persists, so going from 10000 quads to 0
    // rebuilds the buffer once.
    Scene& scene()
    {
        static Scene instance;
        return instance;
    }

    // Five untimed frames come first, so a static buffer is already built and the script has
    // warmed up before timing starts. Each iteration counts its quads, 100000 for a dynamic frame.
    void run(benchmark::State& state, const char* function, int quads)
    {
        Scene& s = scene();
        for (int i = 0; i < 5; ++i)
            s.frame(function, quads);
        for (auto _ : state)
            s.frame(function, quads);
        state.SetItemsProcessed(state.iterations() * quads);
    }

    void BM_DynamicQuads(benchmark::State& state) { run(state, "dynamicFrame", 100000); }
    void BM_StaticQuads(benchmark::State& state) { run(state, "staticFrame", 10000); }
    // The frame without quads: clearing and presenting the window.
    void BM_EmptyFrame(benchmark::State& state) { run(state, "staticFrame", 0); }
}

// Real time is used because drawing and presenting take wall time that the benchmark thread's CPU
// time would not show.
BENCHMARK(BM_DynamicQuads)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_StaticQuads)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
