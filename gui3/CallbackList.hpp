#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace gui3
{

// A widget's listener channel: callbacks ordered by ascending priority (equal priorities in
// the order they were added), each with a kind mask, called when a fired mask shares a bit
// with theirs. Same contract and names as the engine's CallbackManager:
//
// fire() runs over the list as it was when the fire began: a listener added during a fire is
// first called by the next one; one removed during a fire is still called later in it; the
// functions stay alive until the fire ends. A listener's exception ends the fire at once and
// reaches the caller.
//
// Unlike CallbackManager, the list is an immutable shared vector replaced on change, so a
// fire "copies" it by taking one reference: no allocation and no std::function copies per fire.
// Every widget's update channel fires every frame, while listeners change rarely.
//
// addCallback() returns a Subscription, a plain value: copying or dropping it leaves the
// listener registered; Subscription::unsubscribe() removes it. A ScopedSubscription removes the
// listener it holds when destroyed or given another one. One thread at a time.
template <typename... Args>
class CallbackList
{
public:
    using Callback = std::function<void(Args...)>;

    class Subscription
    {
    public:
        Subscription() = default;

        // Removes the listener if the channel still lives; otherwise, or a second time, nothing.
        void unsubscribe() const
        {
            std::shared_ptr<CallbackList*> strong = list.lock();
            if (strong)
                (*strong)->remove(id);
        }

        std::uint64_t getId() const { return id; }
        bool isManagerAlive() const { return !list.expired(); }

    private:
        friend class CallbackList;
        Subscription(std::uint64_t id, std::weak_ptr<CallbackList*> list) : id(id), list(std::move(list)) {}

        std::uint64_t id = 0;
        std::weak_ptr<CallbackList*> list;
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
        ScopedSubscription& operator=(Subscription next)
        {
            subscription.unsubscribe();
            subscription = std::move(next);
            return *this;
        }
        ~ScopedSubscription() { subscription.unsubscribe(); }

        void reset()
        {
            subscription.unsubscribe();
            subscription = Subscription();
        }

        const Subscription& get() const { return subscription; }

    private:
        Subscription subscription;
    };

    CallbackList() : token(std::make_shared<CallbackList*>(this)) {}
    CallbackList(const CallbackList&) = delete;
    CallbackList& operator=(const CallbackList&) = delete;
    ~CallbackList()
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

    // Calls every listener whose mask shares a bit with `mask`, in order, each with the
    // arguments (by const reference).
    void fire(std::uint32_t mask, const Args&... args)
    {
        if (!slots)
            return;
        const std::shared_ptr<const std::vector<Slot>> pass = slots;
        for (const Slot& slot : *pass)
            if ((slot.mask & mask) != 0)
                slot.callback(args...);
    }

    // Drops every listener (a fire in progress still finishes over its own list).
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

    // The list to change: the current one when no fire holds it, else a fresh copy, so a fire in
    // progress keeps walking the list it started with.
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
        const std::size_t index = static_cast<std::size_t>(it - slots->begin());
        std::vector<Slot>& list = writable();
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    }

    std::shared_ptr<std::vector<Slot>> slots;
    std::uint64_t nextId = 0;
    std::shared_ptr<CallbackList*> token;
};

} // namespace gui3
