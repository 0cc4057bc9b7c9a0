#pragma once

#include <mutex>
#include <utility>

namespace kvn
{
    // One process-wide factory that the client application installs and games built on any
    // thread (extra instances included) read: a copy is handed out, so a factory replaced
    // meanwhile never runs half-swapped.
    template <typename Factory> class FactorySlot
    {
    public:
        void set(Factory installed)
        {
            std::lock_guard<std::mutex> guard(lock);
            factory = std::move(installed);
        }

        Factory get() const
        {
            std::lock_guard<std::mutex> guard(lock);
            return factory;
        }

    private:
        mutable std::mutex lock;
        Factory factory;
    };
}
