/*
 * Keeps children in a vector sorted by priority and answers each request from the first child that
 * succeeds, while listings are gathered from all children, sorted and de-duplicated. Each child's
 * events are forwarded by a listener that watches a weak pointer to self, so events arriving after
 * the aggregator is gone are dropped. poll walks a cached copy of the children, rebuilt lazily
 * after any change; a copy replaced during a poll is retired until the outermost poll ends, which
 * pollDepth tracks.
 */
#include "res/SourceAggregator.hpp"

#include <algorithm>
#include <utility>

namespace res
{

SourceAggregator::SourceAggregator() : self(std::make_shared<SourceAggregator*>(this)) {}

SourceAggregator::~SourceAggregator()
{
    // Reset first, so a forwarding listener fired while the children are torn down finds the weak
    // pointer expired.
    self.reset();
    entries.clear();
    pollList.clear();
}

void SourceAggregator::addSource(std::shared_ptr<AbstractSource> source, std::int32_t priority, std::string name)
{
    // Matched by object address: adding the same object again, under any name or priority, leaves
    // the first entry as it is.
    if (!source || hasSource(source.get()))
        return;
    std::weak_ptr<SourceAggregator*> weak = self;
    auto forward = [weak](ResourceEvent event) {
        if (auto aggregator = weak.lock())
            (*aggregator)->fireEvent(std::move(event));
    };
    Entry entry;
    entry.subscription = source->addListener(std::move(forward), 0x7FFFFFFF, 0);
    entry.source = std::move(source);
    entry.priority = priority;
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
    // stable_sort keeps equal priorities in add order: A at 5, B at 0, then C at 5 gives B, A, C.
    sortEntries();
}

void SourceAggregator::removeSource(const AbstractSource* source)
{
    auto it = find(source);
    if (it != entries.end())
    {
        entries.erase(it);
        dropPollList();
    }
}

void SourceAggregator::removeAllSources()
{
    entries.clear();
    dropPollList();
}

std::shared_ptr<AbstractSource> SourceAggregator::findSource(const std::string& name) const
{
    // Linear scan in request order, so with duplicate names the entry with the lowest priority
    // wins.
    for (const Entry& entry : entries)
        if (entry.name == name)
            return entry.source;
    return nullptr;
}

std::vector<std::shared_ptr<AbstractSource>> SourceAggregator::getSources() const
{
    std::vector<std::shared_ptr<AbstractSource>> sources;
    sources.reserve(entries.size());
    for (const Entry& entry : entries)
        sources.push_back(entry.source);
    return sources;
}

bool SourceAggregator::hasSource(const AbstractSource* source) const
{
    return find(source) != entries.end();
}

std::int32_t SourceAggregator::getSourcePriority(const AbstractSource* source) const
{
    auto it = find(source);
    return it == entries.end() ? 0 : it->priority;
}

void SourceAggregator::setSourcePriority(const AbstractSource* source, std::int32_t priority)
{
    auto it = find(source);
    if (it == entries.end())
        return;
    it->priority = priority;
    sortEntries();
}

std::string SourceAggregator::getSourceName(const AbstractSource* source) const
{
    auto it = find(source);
    return it == entries.end() ? std::string() : it->name;
}

void SourceAggregator::setSourceName(const AbstractSource* source, std::string name)
{
    auto it = find(source);
    if (it != entries.end())
        it->name = std::move(name);
}

// Requests walk the list by index and hold the child they ask, so a child whose request changes
// the list (a script-served source may) cannot pull the ground from under the loop.
bool SourceAggregator::load(const std::string& path, std::vector<char>& out)
{
    // entries.size() is read every round and the child is held in a local shared_ptr, so a child
    // removed during its own load stays alive until it returns.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (std::shared_ptr<AbstractSource> source = entries[i].source; source->load(path, out))
            return true;
    return false;
}

bool SourceAggregator::loadPartial(const std::string& path, std::vector<char>& out)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (std::shared_ptr<AbstractSource> source = entries[i].source; source->loadPartial(path, out))
            return true;
    return false;
}

std::unique_ptr<sf::InputStream> SourceAggregator::open(const std::string& path)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (auto stream = std::shared_ptr<AbstractSource>(entries[i].source)->open(path))
            return stream;
    return nullptr;
}

bool SourceAggregator::exists(const std::string& path)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (std::shared_ptr<AbstractSource> source = entries[i].source; source->exists(path))
            return true;
    return false;
}

std::vector<std::string> SourceAggregator::list(std::string path, std::uint32_t flags)
{
    std::vector<std::string> result;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        // path is copied for each child because later children still need it.
        std::vector<std::string> part = std::shared_ptr<AbstractSource>(entries[i].source)->list(path, flags);
        result.insert(result.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    // Merges across children: one giving b, a and another giving a, c yield a, b, c.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::string SourceAggregator::getSystemPath(const std::string& path)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        std::string systemPath = std::shared_ptr<AbstractSource>(entries[i].source)->getSystemPath(path);
        // An empty string means the child has no file system path; the first non-empty answer
        // wins.
        if (!systemPath.empty())
            return systemPath;
    }
    return {};
}

void SourceAggregator::poll()
{
    if (!pollListValid)
    {
        // Rebuilt only after a change of entries, so polls in between copy nothing.
        pollList = getSources();
        pollListValid = true;
    }
    // A listener may change the children while a child's poll fires its events: the list
    // walked here then moves to retiredPollLists, its elements untouched.
    struct Depth
    {
        SourceAggregator& owner;
        explicit Depth(SourceAggregator& owner) : owner(owner) { ++owner.pollDepth; }
        ~Depth()
        {
            // Only the outermost poll clears, since an outer loop may still walk a retired list
            // when an inner poll returns.
            if (--owner.pollDepth == 0)
                owner.retiredPollLists.clear();
        }
    } depth(*this);
    // A moved vector keeps its elements where they are, so these stay valid.
    const std::shared_ptr<AbstractSource>* children = pollList.data();
    for (std::size_t i = 0, n = pollList.size(); i < n; ++i)
        children[i]->poll();
}

std::vector<SourceAggregator::Entry>::iterator SourceAggregator::find(const AbstractSource* source)
{
    return std::find_if(entries.begin(), entries.end(), [source](const Entry& e) { return e.source.get() == source; });
}

std::vector<SourceAggregator::Entry>::const_iterator SourceAggregator::find(const AbstractSource* source) const
{
    return std::find_if(entries.begin(), entries.end(), [source](const Entry& e) { return e.source.get() == source; });
}

void SourceAggregator::sortEntries()
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
    dropPollList();
}

void SourceAggregator::dropPollList()
{
    // Outside a poll the old list is simply dropped, and the references it held go with it.
    if (pollDepth > 0 && pollListValid)
        retiredPollLists.push_back(std::move(pollList));
    pollList.clear();
    pollListValid = false;
}

} // namespace res
