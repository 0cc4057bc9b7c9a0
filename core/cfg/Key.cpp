/*
 * Implements KeyRegistry over one lazily created table guarded by a single mutex, so each
 * operation may run on any thread. ids maps a name to its index in names, which maps back; types
 * lists the declared read types per name. Key's constructor interns its name once.
 */
#include "core/cfg/Key.hpp"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace cfg
{
namespace
{

// Created on first use and never destroyed, so keys built during static initialisation (in any
// order) and keys destroyed at exit always find it.
struct Registry
{
    std::mutex mutex;
    std::unordered_map<std::string, std::uint32_t> ids;
    std::vector<std::string> names;
    std::unordered_map<std::string, std::vector<std::string>> types;
};

Registry& registry()
{
    static Registry* instance = new Registry();
    return *instance;
}

} // namespace

std::uint32_t KeyRegistry::intern(const std::string& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The candidate id is the current count and is kept only when the name is new, so the first
    // name gets 0 and each id indexes names.
    auto [it, inserted] = r.ids.try_emplace(name, std::uint32_t(r.names.size()));
    if (inserted)
        r.names.push_back(name);
    return it->second;
}

std::uint32_t KeyRegistry::find(const std::string& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.ids.find(name);
    return it == r.ids.end() ? NoKeyId : it->second;
}

std::string KeyRegistry::nameOf(std::uint32_t id)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // NoKeyId and any id not yet handed out fall outside names and give empty text.
    return id < r.names.size() ? r.names[id] : std::string();
}

std::uint32_t KeyRegistry::size()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return std::uint32_t(r.names.size());
}

void KeyRegistry::declareType(const std::string& name, const char* type)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string>& types = r.types[name];
    for (const std::string& known : types)
        if (known == type)
            return;
    types.emplace_back(type);
}

std::vector<std::string> KeyRegistry::typesOf(const std::string& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.types.find(name);
    return it == r.types.end() ? std::vector<std::string>() : it->second;
}

// id is declared before name, so it is initialised first and interns the parameter before name
// moves it out.
Key::Key(std::string name) : id(KeyRegistry::intern(name)), name(std::move(name)) {}

Key::~Key() = default;

} // namespace cfg
