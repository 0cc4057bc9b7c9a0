#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/System/Vector2.hpp>

namespace kvn
{

// One page of the texture atlas: a texture plus a guillotine tree that places images on it one
// pixel apart. Placing an image only records where it goes and queues a copy of its pixels; the
// pixels reach the texture at the next flush (main thread, once per frame).
//
// A page is shared (created empty, many images packed into it) or dedicated (created from one
// image, the page being exactly that image). Pages are made with std::make_shared: handles keep
// weak references to the page, so a handle that outlives its page becomes inert, and a handle
// in use keeps the page alive until it is done.
//
// Threads: placements, region writes, handle rectangles and releases may come from any thread
// (game instances run on their own), so the tree and the upload queue sit behind the page's own
// lock. The texture itself is touched only by flush() and getTexture(), both on the main thread.
class TexturePacker : public std::enable_shared_from_this<TexturePacker>
{
public:
    // Placement index of a failed add() and of nothing at all.
    static constexpr std::int32_t INVALID_ID = -1;
    // Index that addresses the whole page.
    static constexpr std::int32_t WHOLE_PAGE = -3;

    // A node of the guillotine tree. A size of 0 is open: the node reaches the page's right or
    // bottom edge in that direction.
    class Node : public std::enable_shared_from_this<Node>
    {
    public:
        static constexpr std::int32_t FREE = -1;
        static constexpr std::int32_t DEAD = -2; // a sliver too thin to ever hold anything

        Node(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h);

        // The node that receives an image of the given size: the first free leaf that fits,
        // depth first with A before B, split as needed. Null when none fits.
        std::shared_ptr<Node> insert(sf::Vector2u imageSize, sf::Vector2u pageSize);
        // Recomputes the free-space bounds of this node and of every node above it, after a
        // leaf below changed (placed, split or released).
        void updateBounds(sf::Vector2u pageSize);

        std::shared_ptr<Node> childA;
        std::shared_ptr<Node> childB;
        std::int32_t x;
        std::int32_t y;
        std::uint32_t w;
        std::uint32_t h;
        std::int32_t id = FREE;
        Node* parent = nullptr;
        // The largest available width and the largest available height over the free leaves
        // below (-1: none). A subtree whose bounds are smaller than an image holds no place for
        // it and is skipped without changing where the walk ends: on a full page the walk would
        // otherwise visit every node for every image that goes to a later page.
        std::int32_t maxW = -1;
        std::int32_t maxH = -1;

    private:
        void computeBounds(sf::Vector2u pageSize);
        // Places the image in this free leaf, splitting it; null when it does not fit.
        std::shared_ptr<Node> place(sf::Vector2u imageSize, sf::Vector2u pageSize);
    };

    // A shared reference to one placement (or to the whole page, index -3). When the last copy
    // goes, the placement's slot becomes free for later images.
    class Handle
    {
    public:
        struct UniqueHandle
        {
            UniqueHandle(std::weak_ptr<TexturePacker> page, std::int32_t index);
            ~UniqueHandle();
            UniqueHandle(const UniqueHandle&) = delete;
            UniqueHandle& operator=(const UniqueHandle&) = delete;

            std::weak_ptr<TexturePacker> page;
            std::int32_t index;
        };

        Handle() = default;
        explicit Handle(std::shared_ptr<UniqueHandle> handle);

        // The placement's rectangle in the page: the whole page for index -3, (0, 0, 0, 0) when
        // the page is gone or the placement was released or never existed.
        sf::IntRect getRect() const;
        std::int32_t getIndex() const;
        // The page, while it lives.
        std::shared_ptr<TexturePacker> getPage() const;

    private:
        std::shared_ptr<UniqueHandle> handle;
    };

    // An empty shared page of size x size pixels.
    explicit TexturePacker(std::uint32_t size);
    // A dedicated page of the image's size, the image queued for upload at (0, 0).
    explicit TexturePacker(const sf::Image& image);
    ~TexturePacker();
    TexturePacker(const TexturePacker&) = delete;
    TexturePacker& operator=(const TexturePacker&) = delete;

    // Places the image and queues its pixels; the placement id, or -1 for an empty image or one
    // that fits nowhere. Ids count 0, 1, 2 ... and are never reused within a page.
    std::int32_t add(const sf::Image& image);
    // Queues rect.width x rect.height RGBA pixels for the placement (or the whole page, -3) at
    // the rectangle's position inside it. False, with nothing queued, for a negative position,
    // an empty rectangle, an index that is neither -3 nor a live placement, or a rectangle that
    // does not fit.
    bool writePixels(std::int32_t index, sf::IntRect rect, const std::uint8_t* pixels);
    // Creates the texture at its first use and writes every queued upload into it. Main thread.
    void flush();

    // Smoothing of the texture, applied when the texture is created (at the first flush).
    void setFiltered(bool filtered);
    bool isFiltered() const;
    bool isDedicated() const { return dedicated; }
    sf::Vector2u getPageSize() const { return pageSize; }
    // The page texture; null before the first flush. Main thread.
    sf::Texture* getTexture() const { return texture.get(); }

    // A new handle on a placement id or on -3. Handles made on a page that is not owned by a
    // shared pointer are inert.
    Handle createHandle(std::int32_t index);

    // Uploads waiting for the next flush.
    std::size_t getPendingCount() const;

private:
    struct Upload
    {
        // Held by pointer: sf::Image cannot be moved, and a growing queue would copy every
        // queued image's pixels again.
        std::unique_ptr<sf::Image> image;
        sf::Vector2i position;
        // Placed images get a transparent ring around them, which clears the spacing pixels that
        // earlier images may have left. Writes into a placement stay inside it and leave the
        // pixels around the written region alone.
        bool border;
    };

    sf::IntRect getRect(std::int32_t index) const;
    void release(std::int32_t index);
    // The live node of a placement id, or null. Expects the lock held.
    std::shared_ptr<Node> findNode(std::int32_t index) const;

    mutable std::mutex mutex;
    std::shared_ptr<Node> root;
    std::vector<std::weak_ptr<Node>> nodes;
    std::vector<Upload> pending;
    std::int32_t nextId = 0;
    std::unique_ptr<sf::Texture> texture;
    const sf::Vector2u pageSize;
    std::atomic<bool> filtered{false};
    const bool dedicated;
};

} // namespace kvn
