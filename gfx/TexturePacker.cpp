/*
 * Packs images onto one texture page with a binary tree of rectangles and writes them to an SFML
 * texture later. add() finds a free leaf through Node::insert, which cuts it with place() and
 * leaves a one-pixel gap after each image; the leaf's ID indexes a weak pointer in nodes. add()
 * and writePixels() only queue uploads under the page's mutex, and flush() takes the queue and
 * writes it to the texture outside that lock. Handles hold the page weakly and free their slot
 * when the last copy goes.
 */
#include "gfx/TexturePacker.hpp"

#include <algorithm>
#include <utility>

namespace kvn
{

// ---- Node ------------------------------------------------------------------------------------

TexturePacker::Node::Node(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h)
    : x(x), y(y), w(w), h(h)
{
}

// maxW and maxH prune subtrees that cannot hold the image; B is pushed before A so A is popped
// first. Taken and dead leaves are skipped, and a side of 0 reaches to the page edge.
std::shared_ptr<TexturePacker::Node> TexturePacker::Node::insert(sf::Vector2u imageSize, sf::Vector2u pageSize)
{
    // Depth first, A before B, without recursion: a page full of small images grows deep chains
    // of B children (one per row and one per image in a row).
    std::vector<Node*> stack{this};
    while (!stack.empty())
    {
        Node* node = stack.back();
        stack.pop_back();
        if (static_cast<std::int32_t>(imageSize.x) > node->maxW || static_cast<std::int32_t>(imageSize.y) > node->maxH)
            continue;
        if (node->childA)
        {
            stack.push_back(node->childB.get());
            stack.push_back(node->childA.get());
            continue;
        }
        if (node->id != FREE)
            continue;
        const std::int32_t availableW =
            node->w != 0 ? static_cast<std::int32_t>(node->w) : static_cast<std::int32_t>(pageSize.x) - node->x;
        const std::int32_t availableH =
            node->h != 0 ? static_cast<std::int32_t>(node->h) : static_cast<std::int32_t>(pageSize.y) - node->y;
        if (static_cast<std::int32_t>(imageSize.x) > availableW || static_cast<std::int32_t>(imageSize.y) > availableH)
            continue;
        // The first leaf that fits takes the image, whatever its split then gives.
        return node->place(imageSize, pageSize);
    }
    return nullptr;
}

// An exact fit takes the node itself; otherwise it is cut along the larger leftover when both
// sides are bounded or both open, else across the open side. Example: a 30 x 20 image in a 100 x
// 50 leaf leaves dw 70, dh 30, so a 30-wide column is cut with B at x + 31; that column leaves dw
// 0, dh 30 and is cut into a 30 x 20 slot and a 30 x 29 remainder at y + 21.
std::shared_ptr<TexturePacker::Node> TexturePacker::Node::place(sf::Vector2u imageSize, sf::Vector2u pageSize)
{
    const std::int32_t imageW = static_cast<std::int32_t>(imageSize.x);
    const std::int32_t imageH = static_cast<std::int32_t>(imageSize.y);
    const std::int32_t availableW = w != 0 ? static_cast<std::int32_t>(w) : static_cast<std::int32_t>(pageSize.x) - x;
    const std::int32_t availableH = h != 0 ? static_cast<std::int32_t>(h) : static_cast<std::int32_t>(pageSize.y) - y;
    if (imageW > availableW || imageH > availableH)
        return nullptr;
    if (imageSize.x == w && imageSize.y == h)
        return shared_from_this();

    const std::int32_t dw = availableW - imageW;
    const std::int32_t dh = availableH - imageH;
    bool vertical;
    if ((w != 0) == (h != 0))
        vertical = dw > dh;
    else
        vertical = w == 0;

    if (vertical)
    {
        childA = std::make_shared<Node>(x, y, imageSize.x, h);
        childB = std::make_shared<Node>(x + imageW + 1, y, w != 0 ? w - imageSize.x - 1 : 0, h);
        // A width of 0 would read as open to the page edge, so a remainder with no room is marked
        // dead instead.
        if (w != 0 && w <= imageSize.x + 1)
        {
            childB->w = 0;
            childB->id = DEAD;
        }
    }
    else
    {
        childA = std::make_shared<Node>(x, y, w, imageSize.y);
        childB = std::make_shared<Node>(x, y + imageH + 1, w, h != 0 ? h - imageSize.y - 1 : 0);
        if (h != 0 && h <= imageSize.y + 1)
        {
            childB->h = 0;
            childB->id = DEAD;
        }
    }
    childA->parent = this;
    childB->parent = this;
    childA->computeBounds(pageSize);
    childB->computeBounds(pageSize);
    // The A child fits by construction: exactly, or after one more cut the other way.
    return childA->place(imageSize, pageSize);
}

// An inner node's bounds are the larger of its children's, possibly from two different leaves, so
// they only prune and insert() still checks the leaf; -1 makes every image skip a taken or dead
// leaf.
void TexturePacker::Node::computeBounds(sf::Vector2u pageSize)
{
    if (childA)
    {
        maxW = std::max(childA->maxW, childB->maxW);
        maxH = std::max(childA->maxH, childB->maxH);
    }
    else if (id == FREE)
    {
        maxW = w != 0 ? static_cast<std::int32_t>(w) : static_cast<std::int32_t>(pageSize.x) - x;
        maxH = h != 0 ? static_cast<std::int32_t>(h) : static_cast<std::int32_t>(pageSize.y) - y;
    }
    else
    {
        maxW = -1;
        maxH = -1;
    }
}

// Walks parent pointers to the root after a leaf changes, so every ancestor's bounds follow.
void TexturePacker::Node::updateBounds(sf::Vector2u pageSize)
{
    for (Node* node = this; node; node = node->parent)
        node->computeBounds(pageSize);
}

// ---- Handle ----------------------------------------------------------------------------------

TexturePacker::Handle::UniqueHandle::UniqueHandle(std::weak_ptr<TexturePacker> page, std::int32_t index)
    : page(std::move(page)), index(index)
{
}

// The page is held weakly, so handles do not keep it alive; copies of one Handle share this
// object, so the slot is freed once, when the last copy goes.
TexturePacker::Handle::UniqueHandle::~UniqueHandle()
{
    if (auto live = page.lock())
        live->release(index);
}

TexturePacker::Handle::Handle(std::shared_ptr<UniqueHandle> handle) : handle(std::move(handle))
{
}

sf::IntRect TexturePacker::Handle::getRect() const
{
    if (!handle)
        return {};
    auto live = handle->page.lock();
    return live ? live->getRect(handle->index) : sf::IntRect();
}

std::int32_t TexturePacker::Handle::getIndex() const
{
    return handle ? handle->index : INVALID_ID;
}

std::shared_ptr<TexturePacker> TexturePacker::Handle::getPage() const
{
    return handle ? handle->page.lock() : nullptr;
}

// ---- TexturePacker ---------------------------------------------------------------------------

TexturePacker::TexturePacker(std::uint32_t size)
    : root(std::make_shared<Node>(0, 0, 0, 0)), pageSize(size, size), dedicated(false)
{
    root->updateBounds(pageSize);
}

// The page takes the image's size; the image is queued at (0, 0) but not put in the tree, so it is
// addressed as WHOLE_PAGE.
TexturePacker::TexturePacker(const sf::Image& image)
    : root(std::make_shared<Node>(0, 0, 0, 0)), pageSize(image.getSize()), dedicated(true)
{
    root->updateBounds(pageSize);
    pending.push_back({std::make_unique<sf::Image>(image), {0, 0}, true});
}

TexturePacker::~TexturePacker() = default;

// Zero-sized images are refused before the lock. IDs count up and are never reused, and the placed
// leaf has the image's exact size, which writePixels() checks rectangles against.
std::int32_t TexturePacker::add(const sf::Image& image)
{
    const sf::Vector2u size = image.getSize();
    if (size.x == 0 || size.y == 0)
        return INVALID_ID;
    std::lock_guard lock(mutex);
    auto node = root->insert(size, pageSize);
    if (!node)
        return INVALID_ID;
    const std::int32_t id = nextId++;
    node->id = id;
    node->updateBounds(pageSize);
    if (nodes.size() < static_cast<std::size_t>(id) + 1)
        nodes.resize(static_cast<std::size_t>(id) + 1);
    nodes[static_cast<std::size_t>(id)] = node;
    pending.push_back({std::make_unique<sf::Image>(image), {node->x, node->y}, true});
    return id;
}

// The rectangle is relative to the slot, or to the page for WHOLE_PAGE; pixels must hold width ×
// height RGBA bytes, and the upload carries no border, so flush() writes it as given.
bool TexturePacker::writePixels(std::int32_t index, sf::IntRect rect, const std::uint8_t* pixels)
{
    // Positions and sizes come from scripts: check them in 64 bits, and before the copy of the
    // pixels is made.
    if (!pixels || rect.left < 0 || rect.top < 0 || rect.width <= 0 || rect.height <= 0)
        return false;
    // In 32 bits a left of 2147483640 plus a width of 20 would wrap negative and pass the check.
    const std::int64_t right = static_cast<std::int64_t>(rect.left) + rect.width;
    const std::int64_t bottom = static_cast<std::int64_t>(rect.top) + rect.height;
    std::lock_guard lock(mutex);
    sf::Vector2i position;
    if (index < 0)
    {
        if (index != WHOLE_PAGE || right > pageSize.x || bottom > pageSize.y)
            return false;
        position = {rect.left, rect.top};
    }
    else
    {
        auto node = findNode(index);
        if (!node || right > node->w || bottom > node->h)
            return false;
        position = {node->x + rect.left, node->y + rect.top};
    }
    Upload upload{std::make_unique<sf::Image>(), position, false};
    upload.image->create(static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height), pixels);
    pending.push_back(std::move(upload));
    return true;
}

// The queue is swapped out under the lock so other threads keep queueing while the texture is
// written; the texture is made on the first flush, and its smoothing is set only then.
void TexturePacker::flush()
{
    std::vector<Upload> uploads;
    {
        std::lock_guard lock(mutex);
        uploads.swap(pending);
    }
    if (!texture)
        texture = std::make_unique<sf::Texture>();
    if (texture->getSize() != pageSize)
    {
        texture->create(pageSize.x, pageSize.y);
        texture->setSmooth(filtered);
    }
    const sf::Vector2u textureSize = texture->getSize();
    for (const Upload& upload : uploads)
    {
        const sf::Vector2u size = upload.image->getSize();
        const auto x = static_cast<unsigned>(upload.position.x);
        const auto y = static_cast<unsigned>(upload.position.y);
        // Example: a 30 x 20 image at (31, 0) on a 4096 page gets rings left, right and below but
        // not above, so a 32 x 21 frame is written at (30, 0), into the gaps place() left.
        const unsigned left = upload.border && x != 0 ? 1 : 0;
        const unsigned top = upload.border && y != 0 ? 1 : 0;
        const unsigned right = upload.border && x + size.x < textureSize.x ? 1 : 0;
        const unsigned bottom = upload.border && y + size.y < textureSize.y ? 1 : 0;
        if (left + right + top + bottom == 0)
        {
            texture->update(*upload.image, x, y);
            continue;
        }
        // A transparent one-pixel ring on every side that does not touch the texture's edge
        // keeps smoothing from bleeding between neighbours.
        sf::Image framed;
        framed.create(size.x + left + right, size.y + top + bottom, sf::Color::Transparent);
        framed.copy(*upload.image, left, top, sf::IntRect(), false);
        texture->update(framed, x - left, y - top);
    }
}

// Takes effect only when flush() next creates the texture.
void TexturePacker::setFiltered(bool value)
{
    filtered = value;
}

bool TexturePacker::isFiltered() const
{
    return filtered;
}

TexturePacker::Handle TexturePacker::createHandle(std::int32_t index)
{
    return Handle(std::make_shared<Handle::UniqueHandle>(weak_from_this(), index));
}

std::size_t TexturePacker::getPendingCount() const
{
    std::lock_guard lock(mutex);
    return pending.size();
}

// WHOLE_PAGE is answered without the lock, from the page size alone.
sf::IntRect TexturePacker::getRect(std::int32_t index) const
{
    if (index == WHOLE_PAGE)
        return {0, 0, static_cast<int>(pageSize.x), static_cast<int>(pageSize.y)};
    std::lock_guard lock(mutex);
    auto node = findNode(index);
    if (!node)
        return {};
    return {node->x, node->y, static_cast<int>(node->w), static_cast<int>(node->h)};
}

// The leaf becomes free with its slot's size and its siblings stay, so the space takes only images
// that fit it; a second release of one index finds no node and does nothing.
void TexturePacker::release(std::int32_t index)
{
    std::lock_guard lock(mutex);
    if (auto node = findNode(index))
    {
        node->id = Node::FREE;
        node->updateBounds(pageSize);
        nodes[static_cast<std::size_t>(index)].reset();
    }
}

std::shared_ptr<TexturePacker::Node> TexturePacker::findNode(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= nodes.size())
        return nullptr;
    return nodes[static_cast<std::size_t>(index)].lock();
}

} // namespace kvn
