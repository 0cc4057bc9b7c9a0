// The exported kvnC_gfx_ functions: a lookup of the context's manager and one forwarded call.

#include "gfx/ffi/GraphicsFunctions.hpp"

#include "gfx/GraphicsContextRegistry.hpp"
#include "gfx/GraphicsManager.hpp"
#include "script/ffi/FFIGuard.hpp"

namespace
{
    // Stored row by row, with static storage so the pointer returned on failure stays valid after
    // the call.
    constexpr double IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The failure value for `getClippingRectangle`, also static for the same reason.
    constexpr double ZERO_RECT[4] = {0, 0, 0, 0};

    // Runs the call on the context's manager; no manager or an exception gives the failure value.
    template <class R, class F> R forward(const char* name, std::int32_t context, R failure, F&& call) noexcept
    {
        // The lookup runs inside the guard, so an exception from the registry is caught as well as
        // one from the call.
        return kvn::ffi::guarded(name, failure, [&]() -> R {
            kvn::GraphicsManager* manager = GraphicsContextRegistry::get(context);
            // An unknown context gives `failure` without calling anything.
            return manager ? call(*manager) : failure;
        });
    }

    template <class F> void forwardVoid(const char* name, std::int32_t context, F&& call) noexcept
    {
        // With no manager for the context, nothing happens and no error is reported.
        kvn::ffi::guardedVoid(name, [&] {
            if (kvn::GraphicsManager* manager = GraphicsContextRegistry::get(context))
                call(*manager);
        });
    }

    // Position, color and texture coordinates all zero, including alpha.
    kvnc::Vertex zeroVertex()
    {
        return kvnc::Vertex(sf::Vector2f(0.f, 0.f), sf::Color(0, 0, 0, 0), sf::Vector2f(0.f, 0.f));
    }
}

using M = kvn::GraphicsManager;

extern "C" KVNC_API std::int32_t kvnC_gfx_loadImage(std::int32_t context, const char* path)
{
    // Any failure, including an unknown context, gives -1.
    return forward(__func__, context, std::int32_t{-1}, [&](M& m) { return m.loadImage(path); });
}

extern "C" KVNC_API void kvnC_gfx_unloadImage(std::int32_t context, std::int32_t image)
{
    forwardVoid(__func__, context, [&](M& m) { m.unloadImage(image); });
}

extern "C" KVNC_API bool kvnC_gfx_isImageLoaded(std::int32_t context, std::int32_t image)
{
    return forward(__func__, context, false, [&](M& m) { return m.isImageLoaded(image); });
}

extern "C" KVNC_API kvnc::ImageGeometry kvnC_gfx_getImageGeometry(std::int32_t context, std::int32_t image)
{
    return forward(__func__, context, kvnc::ImageGeometry{}, [&](M& m) { return m.getImageGeometry(image); });
}

extern "C" KVNC_API std::int32_t kvnC_gfx_newVertexBuffer(std::int32_t context)
{
    return forward(__func__, context, std::int32_t{-1}, [&](M& m) { return m.newVertexBuffer(); });
}

extern "C" KVNC_API void kvnC_gfx_deleteVertexBuffer(std::int32_t context, std::int32_t buffer)
{
    forwardVoid(__func__, context, [&](M& m) { m.deleteVertexBuffer(buffer); });
}

extern "C" KVNC_API bool kvnC_gfx_isVertexBufferIDValid(std::int32_t context, std::int32_t buffer)
{
    return forward(__func__, context, false, [&](M& m) { return m.isVertexBufferIDValid(buffer); });
}

extern "C" KVNC_API std::int64_t kvnC_gfx_getVertexBufferSize(std::int32_t context, std::int32_t buffer)
{
    // 0 is also what an empty buffer reports, so it does not by itself show failure.
    return forward(__func__, context, std::int64_t{0}, [&](M& m) { return m.getVertexBufferSize(buffer); });
}

extern "C" KVNC_API void kvnC_gfx_clearVertexBuffer(std::int32_t context, std::int32_t buffer)
{
    forwardVoid(__func__, context, [&](M& m) { m.clearVertexBuffer(buffer); });
}

extern "C" KVNC_API void kvnC_gfx_setVertexBufferTexture(std::int32_t context, std::int32_t buffer,
                                                         std::int32_t textureID)
{
    forwardVoid(__func__, context, [&](M& m) { m.setVertexBufferTexture(buffer, textureID); });
}

extern "C" KVNC_API std::int32_t kvnC_gfx_getVertexBufferTexture(std::int32_t context, std::int32_t buffer)
{
    return forward(__func__, context, std::int32_t{-1}, [&](M& m) { return m.getVertexBufferTexture(buffer); });
}

extern "C" KVNC_API void kvnC_gfx_insertVertices(std::int32_t context, std::int32_t buffer, std::int32_t offset,
                                                 std::int32_t count)
{
    forwardVoid(__func__, context, [&](M& m) { m.insertVertices(buffer, offset, count); });
}

extern "C" KVNC_API void kvnC_gfx_removeVertices(std::int32_t context, std::int32_t buffer, std::int32_t offset,
                                                 std::int32_t count)
{
    forwardVoid(__func__, context, [&](M& m) { m.removeVertices(buffer, offset, count); });
}

extern "C" KVNC_API void kvnC_gfx_setVertex(std::int32_t context, std::int32_t buffer, std::int32_t index,
                                            kvnc::Vertex vertex)
{
    forwardVoid(__func__, context, [&](M& m) { m.setVertex(buffer, index, vertex); });
}

extern "C" KVNC_API kvnc::Vertex kvnC_gfx_getVertex(std::int32_t context, std::int32_t buffer, std::int32_t index)
{
    // The failure vertex is built before `forward` runs, even when the call succeeds.
    return forward(__func__, context, zeroVertex(), [&](M& m) { return m.getVertex(buffer, index); });
}

extern "C" KVNC_API void kvnC_gfx_copyVertices(std::int32_t context, std::int32_t buffer, std::int32_t from,
                                               std::int32_t to, std::int32_t count)
{
    forwardVoid(__func__, context, [&](M& m) { m.copyVertices(buffer, from, to, count); });
}

extern "C" KVNC_API void kvnC_gfx_writeVertices(std::int32_t context, std::int32_t buffer, std::int32_t offset,
                                                std::int32_t count, const kvnc::Vertex* source)
{
    forwardVoid(__func__, context, [&](M& m) { m.writeVertices(buffer, offset, count, source); });
}

extern "C" KVNC_API void kvnC_gfx_readVertices(std::int32_t context, std::int32_t buffer, std::int32_t offset,
                                               std::int32_t count, kvnc::Vertex* destination)
{
    forwardVoid(__func__, context, [&](M& m) { m.readVertices(buffer, offset, count, destination); });
}

extern "C" KVNC_API void kvnC_gfx_writeVertexTextureIDs(std::int32_t context, std::int32_t buffer, std::int32_t offset,
                                                        std::int32_t count, const std::int32_t* source)
{
    forwardVoid(__func__, context, [&](M& m) { m.writeVertexTextureIDs(buffer, offset, count, source); });
}

extern "C" KVNC_API void kvnC_gfx_writeVertexZOrders(std::int32_t context, std::int32_t buffer, std::int32_t offset,
                                                     std::int32_t count, const double* source)
{
    forwardVoid(__func__, context, [&](M& m) { m.writeVertexZOrders(buffer, offset, count, source); });
}

extern "C" KVNC_API void kvnC_gfx_setVertexPosition(std::int32_t context, std::int32_t buffer, std::int32_t index,
                                                    double x, double y)
{
    forwardVoid(__func__, context, [&](M& m) { m.setVertexPosition(buffer, index, x, y); });
}

extern "C" KVNC_API void kvnC_gfx_setVertexColor(std::int32_t context, std::int32_t buffer, std::int32_t index,
                                                 double color)
{
    forwardVoid(__func__, context, [&](M& m) { m.setVertexColor(buffer, index, color); });
}

extern "C" KVNC_API void kvnC_gfx_setVertexTextureCoordinate(std::int32_t context, std::int32_t buffer,
                                                             std::int32_t index, double u, double v)
{
    forwardVoid(__func__, context, [&](M& m) { m.setVertexTextureCoordinate(buffer, index, u, v); });
}

extern "C" KVNC_API void kvnC_gfx_setTransform(std::int32_t context, std::int32_t buffer, const double* matrix)
{
    forwardVoid(__func__, context, [&](M& m) { m.setTransform(buffer, matrix); });
}

extern "C" KVNC_API const double* kvnC_gfx_getTransform(std::int32_t context, std::int32_t buffer)
{
    // On failure, the pointer points at the read-only `IDENTITY` array, which callers must not
    // write through.
    return forward(__func__, context, static_cast<const double*>(IDENTITY),
                   [&](M& m) { return m.getTransform(buffer); });
}

extern "C" KVNC_API void kvnC_gfx_setClippingRectangle(std::int32_t context, std::int32_t buffer,
                                                       const double* rectangle)
{
    forwardVoid(__func__, context, [&](M& m) { m.setClippingRectangle(buffer, rectangle); });
}

extern "C" KVNC_API const double* kvnC_gfx_getClippingRectangle(std::int32_t context, std::int32_t buffer)
{
    // On failure, the pointer points at `ZERO_RECT`, four zeros.
    return forward(__func__, context, static_cast<const double*>(ZERO_RECT),
                   [&](M& m) { return m.getClippingRectangle(buffer); });
}

extern "C" KVNC_API void kvnC_gfx_sortBuffer(std::int32_t context, std::int32_t buffer)
{
    forwardVoid(__func__, context, [&](M& m) { m.sortBuffer(buffer); });
}

extern "C" KVNC_API void kvnC_gfx_mergeSortedBuffers(std::int32_t context, const std::int32_t* sources,
                                                     std::int32_t sourceCount, std::int32_t target)
{
    // The source list and its count are passed on as given.
    forwardVoid(__func__, context, [&](M& m) { m.mergeSortedBuffers(sources, sourceCount, target); });
}

extern "C" KVNC_API void kvnC_gfx_drawVertexBuffer(std::int32_t context, std::int32_t buffer)
{
    // With an unknown context, nothing is drawn.
    forwardVoid(__func__, context, [&](M& m) { m.drawVertexBuffer(buffer); });
}
