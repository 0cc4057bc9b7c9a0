#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/res/AbstractSource.hpp"

namespace res
{

// A prioritised union of named child sources: requests go to the children in ascending
// priority (equal priorities in the order they were added) until one answers, listings are
// merged, sorted and de-duplicated, and every child's events are forwarded unchanged.
// Changing the set of children fires no event.
class SourceAggregator : public AbstractSource
{
public:
    struct Entry
    {
        std::shared_ptr<AbstractSource> source;
        std::int32_t priority = 0;
        std::string name;
        EventManager::ScopedSubscription subscription; // the forwarding listener on the child
    };

    SourceAggregator();
    ~SourceAggregator() override;

    // Ignores a null source and a source that is already a child (whatever priority or name).
    void addSource(std::shared_ptr<AbstractSource> source, std::int32_t priority, std::string name);
    void removeSource(const AbstractSource* source);
    void removeAllSources();
    // The first child, in request order, with exactly this name; null when none.
    std::shared_ptr<AbstractSource> findSource(const std::string& name) const;
    std::vector<std::shared_ptr<AbstractSource>> getSources() const;
    bool hasSource(const AbstractSource* source) const;
    // 0 for a source that is not a child.
    std::int32_t getSourcePriority(const AbstractSource* source) const;
    // Re-sorts stably: among its new equals the source keeps its former relative place.
    void setSourcePriority(const AbstractSource* source, std::int32_t priority);
    // Empty for a source that is not a child.
    std::string getSourceName(const AbstractSource* source) const;
    void setSourceName(const AbstractSource* source, std::string name);

    bool load(const std::string& path, std::vector<char>& out) override;
    bool loadPartial(const std::string& path, std::vector<char>& out) override;
    std::unique_ptr<sf::InputStream> open(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::vector<std::string> list(std::string path, std::uint32_t flags) override;
    std::string getSystemPath(const std::string& path) override;
    void poll() override;

private:
    std::vector<Entry>::iterator find(const AbstractSource* source);
    std::vector<Entry>::const_iterator find(const AbstractSource* source) const;
    void sortEntries();
    // Drops the poll list after a change of entries. During a poll the list being walked is
    // kept (with every child on it) until the outermost poll returns.
    void dropPollList();

    std::vector<Entry> entries;
    // The children in order for poll(), made again after any change of entries.
    std::vector<std::shared_ptr<AbstractSource>> pollList;
    bool pollListValid = false;
    // Lists replaced while a poll walked them, and how deep polls of this aggregator are nested
    // (a child's event may reach a listener that polls again). Walking the list in place rather
    // than holding a reference of its own spares every poll two atomic count changes.
    std::vector<std::vector<std::shared_ptr<AbstractSource>>> retiredPollLists;
    int pollDepth = 0;
    // Watched by the forwarding listeners, so that one still queued in a child's delivery after
    // this aggregator is gone does nothing.
    std::shared_ptr<SourceAggregator*> self;
};

} // namespace res
