// The engine's exported graphics functions, as this game's scripts declare them for the FFI.
// Every function takes the game's graphics context index first.
#pragma once

#include <stdint.h>

// C linkage keeps the names unmangled, so the scripts' FFI can bind each function by its exported
// name.
extern "C"
{
    // One vertex: position, 8-bit RGBA colour and texture coordinates, passed and returned by
    // value.
    typedef struct Vertex
    {
        float x, y;
        uint8_t r, g, b, a;
        float u, v;
    } Vertex;

    // Position and size of an image as doubles, with the id of the texture that holds it.
    typedef struct ImageGeometry
    {
        double x, y, width, height;
        int32_t textureID;
    } ImageGeometry;

    int32_t kvnC_gfx_loadImage(int32_t context, const char* path);
    void kvnC_gfx_unloadImage(int32_t context, int32_t image);
    bool kvnC_gfx_isImageLoaded(int32_t context, int32_t image);
    ImageGeometry kvnC_gfx_getImageGeometry(int32_t context, int32_t image);
    int32_t kvnC_gfx_newVertexBuffer(int32_t context);
    void kvnC_gfx_deleteVertexBuffer(int32_t context, int32_t buffer);
    bool kvnC_gfx_isVertexBufferIDValid(int32_t context, int32_t buffer);
    int64_t kvnC_gfx_getVertexBufferSize(int32_t context, int32_t buffer);
    void kvnC_gfx_clearVertexBuffer(int32_t context, int32_t buffer);
    void kvnC_gfx_setVertexBufferTexture(int32_t context, int32_t buffer, int32_t textureID);
    int32_t kvnC_gfx_getVertexBufferTexture(int32_t context, int32_t buffer);
    // Insert and remove take a starting vertex offset and a vertex count.
    void kvnC_gfx_insertVertices(int32_t context, int32_t buffer, int32_t offset, int32_t count);
    void kvnC_gfx_removeVertices(int32_t context, int32_t buffer, int32_t offset, int32_t count);
    void kvnC_gfx_setVertex(int32_t context, int32_t buffer, int32_t index, Vertex vertex);
    Vertex kvnC_gfx_getVertex(int32_t context, int32_t buffer, int32_t index);
    // Copies count vertices from index from to index to within one buffer.
    void kvnC_gfx_copyVertices(int32_t context, int32_t buffer, int32_t from, int32_t to, int32_t count);
    // Source and destination arrays must hold count vertices.
    void kvnC_gfx_writeVertices(int32_t context, int32_t buffer, int32_t offset, int32_t count, const Vertex* source);
    void kvnC_gfx_readVertices(int32_t context, int32_t buffer, int32_t offset, int32_t count, Vertex* destination);
    void kvnC_gfx_writeVertexTextureIDs(int32_t context, int32_t buffer, int32_t offset, int32_t count,
                                        const int32_t* source);
    void kvnC_gfx_writeVertexZOrders(int32_t context, int32_t buffer, int32_t offset, int32_t count,
                                     const double* source);
    void kvnC_gfx_setVertexPosition(int32_t context, int32_t buffer, int32_t index, double x, double y);
    void kvnC_gfx_setVertexColor(int32_t context, int32_t buffer, int32_t index, double color);
    void kvnC_gfx_setVertexTextureCoordinate(int32_t context, int32_t buffer, int32_t index, double u, double v);
    void kvnC_gfx_setTransform(int32_t context, int32_t buffer, const double* matrix);
    const double* kvnC_gfx_getTransform(int32_t context, int32_t buffer);
    void kvnC_gfx_setClippingRectangle(int32_t context, int32_t buffer, const double* rectangle);
    const double* kvnC_gfx_getClippingRectangle(int32_t context, int32_t buffer);
    void kvnC_gfx_sortBuffer(int32_t context, int32_t buffer);
    // sources points to sourceCount buffer ids that are merged into target.
    void kvnC_gfx_mergeSortedBuffers(int32_t context, const int32_t* sources, int32_t sourceCount, int32_t target);
    void kvnC_gfx_drawVertexBuffer(int32_t context, int32_t buffer);
}
