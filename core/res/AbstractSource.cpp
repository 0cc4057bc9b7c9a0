/*
 * Gives resource sources their shared base behaviour. Prefix loads and streams are built on the
 * subclass's load(). System paths and polling get empty answers, and listeners go through one
 * CallbackManager keyed by event-kind bits.
 */
#include "core/res/AbstractSource.hpp"

#include "core/Streams.hpp"

namespace res
{

AbstractSource::AbstractSource() = default;

AbstractSource::~AbstractSource() = default;

bool AbstractSource::loadPartial(const std::string& path, std::vector<char>& out)
{
    // The wanted size is read before load() replaces out. A 16-byte request on a 100-byte resource
    // keeps 16 bytes; a 10-byte resource stays 10.
    const std::size_t wanted = out.size();
    const bool result = load(path, out);
    if (out.size() > wanted)
        out.resize(wanted);
    return result;
}

std::unique_ptr<sf::InputStream> AbstractSource::open(const std::string& path)
{
    std::vector<char> bytes;
    if (!load(path, bytes))
        return nullptr;
    const bool empty = bytes.empty();
    auto stream = std::make_unique<OwningMemoryStream>(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    if (empty)
    {
        // SFML's memory stream reports a null buffer as size -1; an empty resource is size 0.
        static const char none = 0;
        stream->open(&none, 0);
    }
    return stream;
}

std::string AbstractSource::getSystemPath(const std::string& path)
{
    return {};
}

void AbstractSource::poll() {}

AbstractSource::EventManager::Subscription AbstractSource::addListener(Listener callback, std::uint32_t mask,
                                                                       std::int32_t priority)
{
    return listeners.addCallback(std::move(callback), mask, priority);
}

void AbstractSource::fireEvent(ResourceEvent event)
{
    // The kind is the mask bit: a listener with mask 12 gets kind 4 but not 1.
    listeners.fire(static_cast<std::uint32_t>(event.kind), event);
}

} // namespace res
