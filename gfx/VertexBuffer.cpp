// Vertex buffers of the graphics manager: lifetime, vertex ranges, per-quad lists, transforms,
// clipping rectangles and the z-order permutation.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/GraphicsManager.hpp"

namespace kvn
{
    namespace
    {
        using Buffer = GraphicsManager::VertexBuffer;

        // Quad order over per-quad z-orders: smaller z first, equal z by index. A quad without a
        // z-order comes after every quad that has one, and NaN after every number, so the order
        // stays total whatever scripts write.
        struct QuadOrder
        {
            // The per-quad z list the indices are compared by, held by reference, so its size at
            // the moment of comparison decides which quads count as having a z-order.
            const std::vector<double>& z;

            // With z = {2.0, NaN, 1.0}, the indices 0 to 3 sort as 2, 0, 1, 3: 1.0 comes before
            // 2.0, NaN comes after both numbers, and index 3, which has no entry, comes last.
            bool operator()(std::uint32_t a, std::uint32_t b) const
            {
                const bool hasA = a < z.size(), hasB = b < z.size();
                // A missing entry on either side decides alone: a quad with a z-order goes first,
                // and two quads without one keep index order.
                if (!hasA || !hasB)
                    return hasA || (!hasB && a < b);
                const double za = z[a], zb = z[b];
                const bool nanA = std::isnan(za), nanB = std::isnan(zb);
                // Every comparison with NaN is false, so NaN is ranked by hand: two NaNs go by
                // index, otherwise the side that is not NaN goes first.
                if (nanA || nanB)
                    return nanA == nanB ? a < b : nanB;
                // Ties fall back to the index, which makes the order strict and total, so
                // std::sort, though not stable, always gives the same result.
                return za < zb || (za == zb && a < b);
            }
        };

        // The permutation applied to a list in groups of g elements.
        template <class T> void permute(std::vector<T>& list, const std::vector<std::uint32_t>& order, std::size_t g)
        {
            // Reads go to a copy because writing group i in place could overwrite a group that a
            // later step still has to read, as with the order {1, 0}.
            const std::vector<T> copy = list;
            // Only as many groups as both the list and the order cover are moved; any group past
            // that keeps its place.
            const std::size_t groups = std::min(copy.size() / g, order.size());
            // New group i becomes old group order[i]: with g = 6 and order {2, 0, 1}, vertices 12
            // to 17 move to 0 to 5, vertices 0 to 5 move to 6 to 11, and vertices 6 to 11 move to
            // 12 to 17.
            for (std::size_t i = 0; i < groups; ++i)
            {
                // p is widened to 64 bits so that g * (p + 1) cannot wrap; a source group that
                // lies past the list's end is skipped, and group i keeps its old content.
                const std::uint64_t p = order[i];
                if (copy.size() >= g * (p + 1))
                    std::copy_n(copy.begin() + static_cast<std::ptrdiff_t>(g * p), g,
                                list.begin() + static_cast<std::ptrdiff_t>(g * i));
            }
        }

        // The script's number truncated to 64 bits; numbers without a 64-bit value give 0.
        std::int64_t toInt64(double value)
        {
            // The bounds are the ends of the signed 64-bit range as doubles, both excluded, and
            // the negated test also sends NaN to 0, since every comparison with NaN is false.
            if (!(value > -9.2233720368547758e18 && value < 9.2233720368547758e18))
                return 0;
            // The cast truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
            return static_cast<std::int64_t>(value);
        }
    }

    // The lowest free slot is reused first, so ids stay small and the vector grows only when every
    // slot is taken.
    std::int32_t GraphicsManager::newVertexBuffer()
    {
        for (std::size_t i = 0; i < vertexBuffers.size(); ++i)
        {
            if (!vertexBuffers[i].inUse)
            {
                // The slot is reset to a default buffer, so no vertices, per-quad lists,
                // transform, clip rectangle or pending order of an earlier buffer carry over.
                vertexBuffers[i] = VertexBuffer();
                return static_cast<std::int32_t>(i);
            }
        }
        // Growing the vector may move every buffer, so a pointer from getVertexBuffer is good only
        // until the next new or delete.
        vertexBuffers.emplace_back();
        return static_cast<std::int32_t>(vertexBuffers.size() - 1);
    }

    void GraphicsManager::deleteVertexBuffer(std::int32_t buffer)
    {
        // Ids out of range are ignored without a warning; resetting a slot that is already free
        // does no harm.
        if (buffer < 0 || static_cast<std::size_t>(buffer) >= vertexBuffers.size())
            return;
        // The reset frees the slot's vertex and list memory at once; inUse is then cleared, and
        // that flag alone is what isVertexBufferIDValid checks.
        vertexBuffers[static_cast<std::size_t>(buffer)] = VertexBuffer();
        vertexBuffers[static_cast<std::size_t>(buffer)].inUse = false;
        // Trailing free slots are dropped so the vector shrinks: with buffers 0, 1 and 2 and slot
        // 1 already free, deleting 2 leaves one slot, and the next new buffer gets id 1 through
        // emplace_back.
        while (!vertexBuffers.empty() && !vertexBuffers.back().inUse)
            vertexBuffers.pop_back();
    }

    bool GraphicsManager::isVertexBufferIDValid(std::int32_t buffer)
    {
        // An id is valid only while it is in range and its slot is marked in use; every accessor
        // below goes through this check.
        return buffer >= 0 && static_cast<std::size_t>(buffer) < vertexBuffers.size() &&
               vertexBuffers[static_cast<std::size_t>(buffer)].inUse;
    }

    GraphicsManager::VertexBuffer* GraphicsManager::getVertexBuffer(std::int32_t buffer)
    {
        return isVertexBufferIDValid(buffer) ? &vertexBuffers[static_cast<std::size_t>(buffer)] : nullptr;
    }

    std::int64_t GraphicsManager::getVertexBufferSize(std::int32_t buffer)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
        {
            logger.warn("Attempt to get size of invalid vertex buffer with ID '{}'", buffer);
            return 0;
        }
        return static_cast<std::int64_t>(b->vertices.size());
    }

    void GraphicsManager::clearVertexBuffer(std::int32_t buffer)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to clear invalid vertex buffer with ID '{}'", buffer);
        b->vertices.clear();
    }

    void GraphicsManager::setVertexBufferTexture(std::int32_t buffer, std::int32_t textureID)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to set texture of invalid vertex buffer with ID '{}'", buffer);
        b->defaultTexture = textureID;
    }

    std::int32_t GraphicsManager::getVertexBufferTexture(std::int32_t buffer)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
        {
            logger.warn("Attempt to get texture of invalid vertex buffer with ID '{}'", buffer);
            // Gives -1 for an invalid id; for a valid buffer the stored id is returned unchecked.
            return -1;
        }
        return b->defaultTexture;
    }

    // Every range below is checked in 64 bits, so offset + count never wraps past the size.

    void GraphicsManager::insertVertices(std::int32_t buffer, std::int32_t offset, std::int32_t count)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to insert vertices into invalid vertex buffer with ID '{}'", buffer);
        const std::size_t size = b->vertices.size();
        // The offset may equal the size, which appends; a count of 0 passes the check and inserts
        // nothing. Inserted vertices are default sf::Vertex values.
        if (offset < 0 || static_cast<std::size_t>(offset) > size || count < 0)
            return logger.warn("Out-of-range insertion of {} vertices at offset {} in vertex buffer with ID '{}' and size {}",
                               count, offset, buffer, size);
        b->vertices.insert(b->vertices.begin() + offset, static_cast<std::size_t>(count), sf::Vertex());
    }

    void GraphicsManager::removeVertices(std::int32_t buffer, std::int32_t offset, std::int32_t count)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b || offset < 0 || count < 0)
            return logger.warn("Attempt to remove vertices from invalid vertex buffer with ID '{}'", buffer);
        const std::size_t size = b->vertices.size();
        // Both values are non-negative here, so the 64-bit sum is exact: offset 2 with count 3
        // needs at least 5 vertices.
        if (static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(count) > size)
            return logger.warn("Out of range removal of  {} at offset {} in vertex buffer with ID '{}' and size {}", count,
                               offset, buffer, size);
        // A zero count is accepted at any offset up to the size and removes nothing.
        if (count == 0)
            return;
        b->vertices.erase(b->vertices.begin() + offset, b->vertices.begin() + offset + count);
    }

    void GraphicsManager::setVertex(std::int32_t buffer, std::int32_t index, kvnc::Vertex vertex)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to set vertex in invalid vertex buffer with ID '{}'", buffer);
        if (index < 0 || static_cast<std::size_t>(index) >= b->vertices.size())
            return logger.warn("Attempt to set invalid vertex at {} in vertex buffer with ID '{}'", index, buffer);
        b->vertices[static_cast<std::size_t>(index)] = vertex;
    }

    kvnc::Vertex GraphicsManager::getVertex(std::int32_t buffer, std::int32_t index)
    {
        kvnc::Vertex zero(sf::Vector2f(0.f, 0.f), sf::Color(0, 0, 0, 0), sf::Vector2f(0.f, 0.f));
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
        {
            logger.warn("Attempt to get vertex from invalid vertex buffer with ID '{}'", buffer);
            return zero;
        }
        if (index < 0 || static_cast<std::size_t>(index) >= b->vertices.size())
        {
            logger.warn("Attempt to get invalid vertex at {} in vertex buffer with ID '{}'", index, buffer);
            return zero;
        }
        return b->vertices[static_cast<std::size_t>(index)];
    }

    void GraphicsManager::copyVertices(std::int32_t buffer, std::int32_t from, std::int32_t to, std::int32_t count)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to perform vertex copy within invalid vertex buffer with ID '{}'", buffer);
        if (from < 0 || to < 0)
            return logger.warn("Attempt to copy invalid range of vertices (source '{}', dest '{}') in vertex buffer with ID '{}'",
                               from, to, buffer);
        // A negative count returns without a warning, unlike negative positions.
        if (count < 0)
            return;
        const std::uint64_t size = b->vertices.size();
        // Both ranges must lie wholly inside the buffer; a copy never grows it.
        if (static_cast<std::uint64_t>(from) + static_cast<std::uint64_t>(count) > size ||
            static_cast<std::uint64_t>(to) + static_cast<std::uint64_t>(count) > size)
            return logger.warn("Out-of-range copy of {} vertices from {} to {} in vertex buffer with ID '{}' and size {}",
                               count, from, to, buffer, size);
        if (from == to || count == 0)
            return;
        // memmove is used because both ranges are in the same buffer and may overlap: from 0 to 2
        // with count 4 moves vertices 0 to 3 onto 2 to 5 without reading any vertex that was
        // already overwritten.
        std::memmove(static_cast<void*>(b->vertices.data() + to), b->vertices.data() + from,
                     static_cast<std::size_t>(count) * sizeof(sf::Vertex));
    }

    void GraphicsManager::writeVertices(std::int32_t buffer, std::int32_t offset, std::int32_t count,
                                        const kvnc::Vertex* source)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to write vertices to invalid vertex buffer with ID '{}'", buffer);
        const std::size_t size = b->vertices.size();
        // As with insertion, the offset may equal the size, so a write can append but can never
        // leave a gap.
        if (offset < 0 || static_cast<std::size_t>(offset) > size || count < 0)
            return logger.warn("Out-of-range write of {} vertices to {} in vertex buffer with ID '{}' and size {}", count,
                               offset, buffer, size);
        // A null source or a zero count is a silent no-op once the range check has passed.
        if (count == 0 || source == nullptr)
            return;
        const std::size_t end = static_cast<std::size_t>(offset) + static_cast<std::size_t>(count);
        // A write that runs past the end grows the buffer first: size 4, offset 4 and count 6
        // resize it to 10 before the copy.
        if (b->vertices.size() < end)
            b->vertices.resize(end);
        // The source is copied as raw bytes, count records of sizeof(sf::Vertex) each.
        std::memcpy(static_cast<void*>(b->vertices.data() + offset), source,
                    static_cast<std::size_t>(count) * sizeof(sf::Vertex));
    }

    void GraphicsManager::readVertices(std::int32_t buffer, std::int32_t offset, std::int32_t count,
                                       kvnc::Vertex* destination)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to read vertices from invalid vertex buffer with ID '{}'", buffer);
        const std::size_t size = b->vertices.size();
        // Unlike writes, a read must lie wholly inside the buffer and never resizes it.
        if (offset < 0 || count < 0 || static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(count) > size)
            return logger.warn("Out-of-range read of {} vertices from {} in vertex buffer with ID '{}' and size {}", count,
                               offset, buffer, size);
        if (count == 0 || destination == nullptr)
            return;
        std::memcpy(static_cast<void*>(destination), b->vertices.data() + offset,
                    static_cast<std::size_t>(count) * sizeof(sf::Vertex));
    }

    void GraphicsManager::writeVertexTextureIDs(std::int32_t buffer, std::int32_t offset, std::int32_t count,
                                                const std::int32_t* source)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to write textureIDs to invalid vertex buffer with ID '{}'", buffer);
        // Texture ids form their own list, checked against its own size rather than the vertex
        // count; sortBuffer treats entry i as belonging to quad i, vertices 6i to 6i + 5.
        const std::size_t size = b->textureIDs.size();
        if (offset < 0 || static_cast<std::size_t>(offset) > size || count < 0)
            return logger.warn("Out-of-range write of {} textureIDs to {} in vertex buffer with ID '{}' and size {}", count,
                               offset, buffer, size);
        if (count == 0 || source == nullptr)
            return;
        const std::size_t end = static_cast<std::size_t>(offset) + static_cast<std::size_t>(count);
        if (b->textureIDs.size() < end)
            b->textureIDs.resize(end, 0);
        std::copy_n(source, count, b->textureIDs.begin() + offset);
    }

    void GraphicsManager::writeVertexZOrders(std::int32_t buffer, std::int32_t offset, std::int32_t count,
                                             const double* source)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to write zOrders to invalid vertex buffer with ID '{}'", buffer);
        // Z-orders follow the same per-quad rule; sortBuffer needs at least one entry per full
        // quad.
        const std::size_t size = b->zOrders.size();
        if (offset < 0 || static_cast<std::size_t>(offset) > size || count < 0)
            return logger.warn("Out-of-range write of {} zOrders to {} in vertex buffer with ID '{}' and size {}", count,
                               offset, buffer, size);
        if (count == 0 || source == nullptr)
            return;
        const std::size_t end = static_cast<std::size_t>(offset) + static_cast<std::size_t>(count);
        if (b->zOrders.size() < end)
            b->zOrders.resize(end, 0.0);
        std::copy_n(source, count, b->zOrders.begin() + offset);
    }

    void GraphicsManager::setVertexPosition(std::int32_t buffer, std::int32_t index, double x, double y)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to set vertex position in invalid vertex buffer with ID '{}'", buffer);
        if (index < 0 || static_cast<std::size_t>(index) >= b->vertices.size())
            return logger.warn("Attempt to set position of invalid vertex at {} in vertex buffer with ID '{}'", index,
                               buffer);
        // The doubles are narrowed to float, so any precision beyond float's is lost.
        b->vertices[static_cast<std::size_t>(index)].position = sf::Vector2f(static_cast<float>(x), static_cast<float>(y));
    }

    void GraphicsManager::setVertexColor(std::int32_t buffer, std::int32_t index, double color)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to set vertex color in invalid vertex buffer with ID '{}'", buffer);
        if (index < 0 || static_cast<std::size_t>(index) >= b->vertices.size())
            return logger.warn("Attempt to set color of invalid vertex at {} in vertex buffer with ID '{}'", index, buffer);
        // The number holds 0xRRGGBBAA in its low 32 bits: 0xFF000080 gives red 255 and alpha 128.
        // Higher bits are dropped, -1 gives 0xFFFFFFFF (opaque white), and NaN or out-of-range
        // values give 0 (transparent black).
        const auto rgba = static_cast<std::uint32_t>(static_cast<std::uint64_t>(toInt64(color)));
        b->vertices[static_cast<std::size_t>(index)].color =
            sf::Color(static_cast<sf::Uint8>(rgba >> 24), static_cast<sf::Uint8>(rgba >> 16),
                      static_cast<sf::Uint8>(rgba >> 8), static_cast<sf::Uint8>(rgba));
    }

    void GraphicsManager::setVertexTextureCoordinate(std::int32_t buffer, std::int32_t index, double u, double v)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to set vertex texture coordinates in invalid vertex buffer with ID '{}'", buffer);
        if (index < 0 || static_cast<std::size_t>(index) >= b->vertices.size())
            return logger.warn("Attempt to set texture coordinates of invalid vertex at {} in vertex buffer with ID '{}'",
                               index, buffer);
        b->vertices[static_cast<std::size_t>(index)].texCoords =
            sf::Vector2f(static_cast<float>(u), static_cast<float>(v));
    }

    void GraphicsManager::setTransform(std::int32_t buffer, const double* m)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to set transform of invalid vertex buffer with ID '{}'", buffer);
        // A null matrix leaves the transform unchanged; otherwise the nine values are narrowed to
        // float.
        if (m == nullptr)
            return;
        auto f = [m](int i) { return static_cast<float>(m[i]); };
        b->transform = sf::Transform(f(0), f(3), f(6), f(1), f(4), f(7), f(2), f(5), f(8));
    }

    const double* GraphicsManager::getTransform(std::int32_t buffer)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
        {
            logger.warn("Attempt to get transform of invalid vertex buffer with ID '{}'", buffer);
            // An invalid id gives the identity. The returned pointer refers to a member array that
            // the next call overwrites, so callers must copy the values first.
            transformResult = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            return transformResult.data();
        }
        // sf::Transform keeps a 4 x 4 matrix column by column.
        const float* m = b->transform.getMatrix();
        // The 3 x 3 result takes rows and columns 0, 1 and 3 of that matrix, dropping the z axis.
        transformResult = {m[0], m[4], m[12], m[1], m[5], m[13], m[3], m[7], m[15]};
        return transformResult.data();
    }

    void GraphicsManager::setClippingRectangle(std::int32_t buffer, const double* r)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to set clipping rectangle of invalid vertex buffer with ID '{}'", buffer);
        // A null pointer leaves the rectangle unchanged.
        if (r == nullptr)
            return;
        // The four values are stored as floats with no checks on their range or sign.
        b->clipRect = {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2]),
                       static_cast<float>(r[3])};
    }

    const double* GraphicsManager::getClippingRectangle(std::int32_t buffer)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
        {
            logger.warn("Attempt to get clipping rectangle of invalid vertex buffer with ID '{}'", buffer);
            clipResult = {0, 0, 0, 0};
            return clipResult.data();
        }
        // As with getTransform, the pointer refers to a member array that the next call
        // overwrites; an invalid id gives four zeros.
        clipResult = {b->clipRect[0], b->clipRect[1], b->clipRect[2], b->clipRect[3]};
        return clipResult.data();
    }

    void GraphicsManager::sortBuffer(std::int32_t buffer)
    {
        VertexBuffer* b = getVertexBuffer(buffer);
        if (!b)
            return logger.warn("Attempt to sort invalid vertex buffer with ID '{}'", buffer);
        // A quad is six vertices, and up to five trailing vertices that do not complete a quad
        // stay where they are: 14 vertices make 2 quads, and vertices 12 and 13 never move.
        const std::size_t q = b->vertices.size() / 6;
        // Every full quad needs a z-order; otherwise nothing is changed.
        if (b->zOrders.size() < q)
            return logger.warn("Attempt to sort vertex buffer with insufficient Z-order data (ID '{}')", buffer);
        // Z-orders and texture ids beyond the quad count are cut off; a texture id list that is
        // shorter stays short, and permute then moves only the ids whose source entry exists.
        b->zOrders.resize(q);
        if (b->textureIDs.size() > q)
            b->textureIDs.resize(q);
        auto& order = b->pendingOrder;
        // An order left by an earlier sort is extended with the new quads' indices or cleared of
        // indices for quads that no longer exist. Since nothing has moved yet, sorting it again by
        // the same z values gives the full order.
        if (order.size() <= q)
        {
            for (std::size_t i = order.size(); i < q; ++i)
                order.push_back(static_cast<std::uint32_t>(i));
        }
        else
        {
            order.erase(std::remove_if(order.begin(), order.end(), [q](std::uint32_t i) { return i >= q; }),
                        order.end());
        }
        const QuadOrder less{b->zOrders};
        // With fewer than two quads, or an order that is already sorted, nothing new is queued,
        // and orderPending keeps whatever an earlier call set.
        if (order.size() < 2 || std::is_sorted(order.begin(), order.end(), less))
            return;
        // Only the index list is sorted here; the quads move when applyPendingOrder runs. With
        // z-orders {3, 1, 2} the order becomes {1, 2, 0}, and quad 0 then takes the old quad 1.
        std::sort(order.begin(), order.end(), less);
        b->orderPending = true;
    }

    void GraphicsManager::mergeSortedBuffers(const std::int32_t* sources, std::int32_t count, std::int32_t target)
    {
        VertexBuffer* t = getVertexBuffer(target);
        if (!t)
            return logger.warn("Attempt to merge into invalid vertex buffer with ID '{}'", target);
        // A run is one source's span of quads in the target: the index of its first quad and how
        // many quads it holds.
        struct Run
        {
            const VertexBuffer* source;
            std::size_t start;
            std::size_t length;
        };
        std::vector<Run> runs;
        std::size_t n = 0;
        for (std::int32_t i = 0; sources != nullptr && i < count; ++i)
        {
            const std::int32_t id = sources[i];
            // The target itself and invalid ids are skipped with a warning, and the remaining
            // sources are still merged.
            if (id == target || !isVertexBufferIDValid(id))
            {
                logger.warn("Attempt to merge into invalid vertex buffer with ID '{}'", id);
                continue;
            }
            const VertexBuffer& s = vertexBuffers[static_cast<std::size_t>(id)];
            // A source contributes only the quads covered by its pending order, so it must have
            // been through sortBuffer; a source with an empty order, such as one after
            // applyPendingOrder, adds nothing.
            const std::size_t k = std::min(s.pendingOrder.size(), s.vertices.size() / 6);
            if (k == 0)
                continue;
            runs.push_back({&s, n, k});
            n += k;
        }

        // The target is sized to hold every run: six vertices per quad, and one texture id,
        // z-order and order entry per quad.
        t->vertices.resize(6 * n);
        t->textureIDs.resize(n, 0);
        t->zOrders.resize(n, 0.0);
        t->pendingOrder.resize(n);
        for (const Run& run : runs)
        {
            const VertexBuffer& s = *run.source;
            // Vertices are copied in the source's stored, not yet permuted, layout, so the
            // source's order indices still point at the right quads once shifted by the run's
            // start.
            std::copy_n(s.vertices.begin(), 6 * run.length, t->vertices.begin() + static_cast<std::ptrdiff_t>(6 * run.start));
            std::copy_n(s.textureIDs.begin(), std::min(run.length, s.textureIDs.size()),
                        t->textureIDs.begin() + static_cast<std::ptrdiff_t>(run.start));
            std::copy_n(s.zOrders.begin(), std::min(run.length, s.zOrders.size()),
                        t->zOrders.begin() + static_cast<std::ptrdiff_t>(run.start));
            // A first source of 2 quads with order {1, 0} and a second of 3 quads with order {2,
            // 0, 1} give the target order {1, 0, 4, 2, 3}, with runs starting at 0 and 2.
            for (std::size_t j = 0; j < run.length; ++j)
                t->pendingOrder[run.start + j] = s.pendingOrder[j] + static_cast<std::uint32_t>(run.start);
        }

        // Pairwise merges of neighbouring runs until one is left; an odd last run waits.
        const QuadOrder less{t->zOrders};
        auto at = [t](std::size_t i) { return t->pendingOrder.begin() + static_cast<std::ptrdiff_t>(i); };
        // Each pass halves the run count: runs of 2, 3 and 4 quads become [0, 5) and [5, 9), then
        // [0, 9). inplace_merge needs both halves sorted under this comparator, which holds
        // because each run's z values were copied with it, and equal z values keep the earlier
        // source first by index.
        while (runs.size() > 1)
        {
            std::vector<Run> merged;
            for (std::size_t i = 0; i < runs.size(); i += 2)
            {
                if (i + 1 == runs.size())
                {
                    merged.push_back(runs[i]);
                    break;
                }
                const Run& a = runs[i];
                const Run& b = runs[i + 1];
                std::inplace_merge(at(a.start), at(b.start), at(b.start + b.length), less);
                merged.push_back({nullptr, a.start, a.length + b.length});
            }
            runs = std::move(merged);
        }
        // The target's order is marked pending even with one run or none, and applyPendingOrder
        // later carries it out.
        t->orderPending = true;
    }

    void GraphicsManager::applyPendingOrder(VertexBuffer& buffer)
    {
        // After the three permutations quad i holds what was quad order[i], and its texture id and
        // z-order move with it.
        permute(buffer.vertices, buffer.pendingOrder, 6);
        permute(buffer.textureIDs, buffer.pendingOrder, 1);
        permute(buffer.zOrders, buffer.pendingOrder, 1);
        // Clearing the order makes the next sortBuffer start again from the identity over the new
        // layout.
        buffer.pendingOrder.clear();
        buffer.orderPending = false;
    }
}
