#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A listener list: callbacks ordered by ascending priority (equal priorities in the order they
// were added), each with a kind mask, called when a fired mask shares a bit with theirs.
//
// fire() runs over the list as it was when the pass began (a copy in effect), so a listener may
// add or remove listeners (itself
// included) or destroy the manager without disturbing the pass in progress: a listener added
// during a pass is first called in the next one; one removed during a pass is still called in
// that pass if it comes later.
//
// addCallback() returns a Subscription, a plain value: copying or dropping it leaves the listener
// registered; only Subscription::unsubscribe() removes it. A ScopedSubscription removes the
// listener it holds when destroyed or given another one.
//
// Not synchronised: a manager and its subscriptions belong to one thread. A manager keeps its
// address for life (neither copied nor moved).
template <typename... Args>
class CallbackManager
{
public:
    using Callback = std::function<void(Args...)>;

    class Subscription
    {
    public:
        Subscription() = default;

        // Removes the listener if the manager still lives; otherwise, or a second time, nothing.
        void unsubscribe() const
        {
            std::shared_ptr<CallbackManager*> strong = manager.lock();
            if (!strong)
                return;
            (*strong)->remove(id);
        }

        std::uint64_t getId() const { return id; }
        // True when the subscription refers to a manager that still lives.
        bool isManagerAlive() const { return !manager.expired(); }

    private:
        friend class CallbackManager;
        Subscription(std::uint64_t id, std::weak_ptr<CallbackManager*> manager) : id(id), manager(std::move(manager)) {}

        std::uint64_t id = 0;
        std::weak_ptr<CallbackManager*> manager;
    };

    class ScopedSubscription
    {
    public:
        ScopedSubscription() = default;
        ScopedSubscription(Subscription subscription) : subscription(std::move(subscription)) {}
        ScopedSubscription(const ScopedSubscription&) = delete;
        ScopedSubscription& operator=(const ScopedSubscription&) = delete;
        ScopedSubscription(ScopedSubscription&& other) noexcept : subscription(std::exchange(other.subscription, Subscription())) {}
        ScopedSubscription& operator=(ScopedSubscription&& other) noexcept
        {
            if (this != &other)
            {
                subscription.unsubscribe();
                subscription = std::exchange(other.subscription, Subscription());
            }
            return *this;
        }
        // Unsubscribes the listener held so far, then holds the new one.
        ScopedSubscription& operator=(Subscription next)
        {
            subscription.unsubscribe();
            subscription = std::move(next);
            return *this;
        }
        ~ScopedSubscription() { subscription.unsubscribe(); }

        // Unsubscribes now and becomes empty.
        void reset()
        {
            subscription.unsubscribe();
            subscription = Subscription();
        }

        const Subscription& get() const { return subscription; }

    private:
        Subscription subscription;
    };

    CallbackManager() : token(std::make_shared<CallbackManager*>(this)) {}
    CallbackManager(const CallbackManager&) = delete;
    CallbackManager& operator=(const CallbackManager&) = delete;
    ~CallbackManager()
    {
        // Expire every subscription before the listeners go.
        token.reset();
    }

    Subscription addCallback(Callback callback, std::uint32_t mask, std::int32_t priority)
    {
        const std::uint64_t id = nextId++;
        std::vector<Slot>& list = writable();
        auto at = std::upper_bound(list.begin(), list.end(), priority,
                                   [](std::int32_t p, const Slot& slot) { return p < slot.priority; });
        list.insert(at, Slot{std::move(callback), mask, priority, id});
        return Subscription(id, token);
    }

    // Calls every listener whose mask shares a bit with `mask`, each with its own copy of the
    // arguments. A listener's exception ends the pass at once.
    void fire(std::uint32_t mask, const Args&... args)
    {
        if (!slots)
            return;
        // Holding the list makes it the pass's copy: a change during the pass replaces the
        // manager's list instead of touching this one.
        const std::shared_ptr<const std::vector<Slot>> pass = slots;
        for (const Slot& slot : *pass)
            if ((slot.mask & mask) != 0)
                slot.callback(args...);
    }

    // Drops every listener (a pass in progress still finishes over its own list).
    void clear() { slots.reset(); }

    std::size_t getCallbackCount() const { return slots ? slots->size() : 0; }
    bool isEmpty() const { return getCallbackCount() == 0; }

private:
    struct Slot
    {
        Callback callback;
        std::uint32_t mask;
        std::int32_t priority;
        std::uint64_t id;
    };

    // The list to change: the current one when no pass holds it, else a fresh copy. Listeners
    // change rarely while some lists (every widget's update channel) fire every frame, so a pass
    // takes one reference instead of copying every callback.
    std::vector<Slot>& writable()
    {
        if (!slots)
            slots = std::make_shared<std::vector<Slot>>();
        else if (slots.use_count() > 1)
            slots = std::make_shared<std::vector<Slot>>(*slots);
        return *slots;
    }

    void remove(std::uint64_t id)
    {
        if (!slots)
            return;
        auto it = std::find_if(slots->begin(), slots->end(), [id](const Slot& slot) { return slot.id == id; });
        if (it == slots->end())
            return;
        const auto index = it - slots->begin();
        std::vector<Slot>& list = writable();
        list.erase(list.begin() + index);
    }

    std::shared_ptr<std::vector<Slot>> slots;
    std::uint64_t nextId = 0;
    std::shared_ptr<CallbackManager*> token;
};

// The argument-less channel (update callbacks, configuration reloads) is compiled once.
extern template class CallbackManager<>;
