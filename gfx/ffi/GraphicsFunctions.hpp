#pragma once

// The exported graphics functions that scripts call through LuaJIT's FFI. Each takes the context
// index of a game's graphics manager (GraphicsContextRegistry) first and forwards the rest to
// the manager's operation of the same name. An index naming no manager, and any exception,
// answer the operation's failure value: -1 for IDs and texture IDs, false, 0, an all-zero vertex,
// zero geometry with texture -1, the identity matrix, a zero rectangle.
//
// Games declare these functions for the FFI in a C header kept with their scripts.

#include <cstdint>

#include "gfx/Graphics.hpp"

#ifndef KVNC_API
#define KVNC_API __attribute__((visibility("default")))
#endif

extern "C"
{
    KVNC_API std::int32_t kvnC_gfx_loadImage(std::int32_t context, const char* path);
    KVNC_API void kvnC_gfx_unloadImage(std::int32_t context, std::int32_t image);
    KVNC_API bool kvnC_gfx_isImageLoaded(std::int32_t context, std::int32_t image);
    KVNC_API kvnc::ImageGeometry kvnC_gfx_getImageGeometry(std::int32_t context, std::int32_t image);
    KVNC_API std::int32_t kvnC_gfx_newVertexBuffer(std::int32_t context);
    KVNC_API void kvnC_gfx_deleteVertexBuffer(std::int32_t context, std::int32_t buffer);
    KVNC_API bool kvnC_gfx_isVertexBufferIDValid(std::int32_t context, std::int32_t buffer);
    KVNC_API std::int64_t kvnC_gfx_getVertexBufferSize(std::int32_t context, std::int32_t buffer);
    KVNC_API void kvnC_gfx_clearVertexBuffer(std::int32_t context, std::int32_t buffer);
    KVNC_API void kvnC_gfx_setVertexBufferTexture(std::int32_t context, std::int32_t buffer, std::int32_t textureID);
    KVNC_API std::int32_t kvnC_gfx_getVertexBufferTexture(std::int32_t context, std::int32_t buffer);
    KVNC_API void kvnC_gfx_insertVertices(std::int32_t context, std::int32_t buffer, std::int32_t offset,
                                          std::int32_t count);
    KVNC_API void kvnC_gfx_removeVertices(std::int32_t context, std::int32_t buffer, std::int32_t offset,
                                          std::int32_t count);
    KVNC_API void kvnC_gfx_setVertex(std::int32_t context, std::int32_t buffer, std::int32_t index, kvnc::Vertex vertex);
    KVNC_API kvnc::Vertex kvnC_gfx_getVertex(std::int32_t context, std::int32_t buffer, std::int32_t index);
    KVNC_API void kvnC_gfx_copyVertices(std::int32_t context, std::int32_t buffer, std::int32_t from, std::int32_t to,
                                        std::int32_t count);
    KVNC_API void kvnC_gfx_writeVertices(std::int32_t context, std::int32_t buffer, std::int32_t offset,
                                         std::int32_t count, const kvnc::Vertex* source);
    KVNC_API void kvnC_gfx_readVertices(std::int32_t context, std::int32_t buffer, std::int32_t offset,
                                        std::int32_t count, kvnc::Vertex* destination);
    KVNC_API void kvnC_gfx_writeVertexTextureIDs(std::int32_t context, std::int32_t buffer, std::int32_t offset,
                                                 std::int32_t count, const std::int32_t* source);
    KVNC_API void kvnC_gfx_writeVertexZOrders(std::int32_t context, std::int32_t buffer, std::int32_t offset,
                                              std::int32_t count, const double* source);
    KVNC_API void kvnC_gfx_setVertexPosition(std::int32_t context, std::int32_t buffer, std::int32_t index, double x,
                                             double y);
    KVNC_API void kvnC_gfx_setVertexColor(std::int32_t context, std::int32_t buffer, std::int32_t index, double color);
    KVNC_API void kvnC_gfx_setVertexTextureCoordinate(std::int32_t context, std::int32_t buffer, std::int32_t index,
                                                      double u, double v);
    KVNC_API void kvnC_gfx_setTransform(std::int32_t context, std::int32_t buffer, const double* matrix);
    KVNC_API const double* kvnC_gfx_getTransform(std::int32_t context, std::int32_t buffer);
    KVNC_API void kvnC_gfx_setClippingRectangle(std::int32_t context, std::int32_t buffer, const double* rectangle);
    KVNC_API const double* kvnC_gfx_getClippingRectangle(std::int32_t context, std::int32_t buffer);
    KVNC_API void kvnC_gfx_sortBuffer(std::int32_t context, std::int32_t buffer);
    KVNC_API void kvnC_gfx_mergeSortedBuffers(std::int32_t context, const std::int32_t* sources,
                                              std::int32_t sourceCount, std::int32_t target);
    KVNC_API void kvnC_gfx_drawVertexBuffer(std::int32_t context, std::int32_t buffer);
}
