#pragma once

#include <cstdint>

#include <SFML/Graphics/Vertex.hpp>

// The operations that scripts reach through the exported kvnC_gfx_ functions. An FFI call carries
// no object, so each exported function looks its game's manager up by context index and calls
// the operation of the same name here. The order of the operations is the interface's ABI.
namespace kvnc
{
    // The vertex record that crosses the FFI by value and by pointer: float x, y; colour bytes
    // red, green, blue, alpha; float u, v (texture pixels).
    using Vertex = sf::Vertex;
    static_assert(sizeof(Vertex) == 20, "scripts lay vertices out as 20 bytes");

    // Where an image landed: its rectangle on its texture, in texture pixels, and that texture.
    struct ImageGeometry
    {
        double x = 0.0;
        double y = 0.0;
        double width = 0.0;
        double height = 0.0;
        std::int32_t textureID = -1;
    };
    static_assert(sizeof(ImageGeometry) == 40, "scripts lay ImageGeometry out as 40 bytes");

    class Graphics
    {
    public:
        virtual ~Graphics() = default;

        virtual std::int32_t loadImage(const char* path) = 0;
        virtual void unloadImage(std::int32_t image) = 0;
        virtual bool isImageLoaded(std::int32_t image) = 0;
        virtual ImageGeometry getImageGeometry(std::int32_t image) = 0;
        virtual std::int32_t newVertexBuffer() = 0;
        virtual void deleteVertexBuffer(std::int32_t buffer) = 0;
        virtual bool isVertexBufferIDValid(std::int32_t buffer) = 0;
        virtual std::int64_t getVertexBufferSize(std::int32_t buffer) = 0;
        virtual void clearVertexBuffer(std::int32_t buffer) = 0;
        virtual void setVertexBufferTexture(std::int32_t buffer, std::int32_t textureID) = 0;
        virtual std::int32_t getVertexBufferTexture(std::int32_t buffer) = 0;
        virtual void insertVertices(std::int32_t buffer, std::int32_t offset, std::int32_t count) = 0;
        virtual void removeVertices(std::int32_t buffer, std::int32_t offset, std::int32_t count) = 0;
        virtual void setVertex(std::int32_t buffer, std::int32_t index, Vertex vertex) = 0;
        virtual Vertex getVertex(std::int32_t buffer, std::int32_t index) = 0;
        virtual void copyVertices(std::int32_t buffer, std::int32_t from, std::int32_t to, std::int32_t count) = 0;
        virtual void writeVertices(std::int32_t buffer, std::int32_t offset, std::int32_t count, const Vertex* source) = 0;
        virtual void readVertices(std::int32_t buffer, std::int32_t offset, std::int32_t count, Vertex* destination) = 0;
        virtual void writeVertexTextureIDs(std::int32_t buffer, std::int32_t offset, std::int32_t count,
                                           const std::int32_t* source) = 0;
        virtual void writeVertexZOrders(std::int32_t buffer, std::int32_t offset, std::int32_t count,
                                        const double* source) = 0;
        virtual void setVertexPosition(std::int32_t buffer, std::int32_t index, double x, double y) = 0;
        virtual void setVertexColor(std::int32_t buffer, std::int32_t index, double color) = 0;
        virtual void setVertexTextureCoordinate(std::int32_t buffer, std::int32_t index, double u, double v) = 0;
        virtual void setTransform(std::int32_t buffer, const double* matrix) = 0;
        virtual const double* getTransform(std::int32_t buffer) = 0;
        virtual void setClippingRectangle(std::int32_t buffer, const double* rectangle) = 0;
        virtual const double* getClippingRectangle(std::int32_t buffer) = 0;
        virtual void sortBuffer(std::int32_t buffer) = 0;
        virtual void mergeSortedBuffers(const std::int32_t* sources, std::int32_t count, std::int32_t target) = 0;
        virtual void drawVertexBuffer(std::int32_t buffer) = 0;
    };
}
