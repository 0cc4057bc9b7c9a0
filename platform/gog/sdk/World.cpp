/*
 * Reads a JSON world description of users, lobbies, bots, hidden interfaces and a journal file,
 * and holds the per-process state behind Context that records and answers API calls. parseWorld
 * builds a WorldDescription with small readers that stop at the first bad entry and report why
 * through cfg::fail. installWorld fixes one world in place; otherwise getWorld rereads the file
 * named by the WorldVariable environment variable on every call. Calls go through
 * ContextState::begin, which journals them and flags configured errors, and queued answers are
 * delivered later by processData, either to a given listener or to every registered listener of
 * the answer's type.
 */
#include "platform/gog/sdk/World.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "core/Logger.hpp"
#include "core/cfg/JsonReaders.hpp"
#include "platform/gog/sdk/ContextState.hpp"

namespace kvn::gog::sdk
{

namespace
{

// Function-local static, so the logger is built on first use.
Logger& logger()
{
    static Logger instance("GalaxyStandIn");
    return instance;
}

// Returns an empty string for a missing or non-string member. The explicit length keeps text
// containing null characters intact.
std::string readText(const rapidjson::Value& object, const char* key)
{
    const auto member = object.FindMember(key);
    if (member == object.MemberEnd() || !member->value.IsString())
        return std::string();
    return std::string(member->value.GetString(), member->value.GetStringLength());
}

// Fails on a missing id or an id of 0, while name and token may be absent. state and inGame of the
// wrong type are ignored rather than failing, but any non-numeric friend id stops the whole parse.
bool readUser(const rapidjson::Value& entry, WorldDescription& world, std::string* error)
{
    if (!entry.IsObject() || !entry.HasMember("id"))
        return cfg::fail(error, "a user has no id");
    const std::optional<std::uint64_t> id = cfg::readUnsigned(entry["id"]);
    if (!id || *id == 0)
        return cfg::fail(error, "a user id is not a number above 0");
    UserInfo user;
    user.id = *id;
    user.name = readText(entry, "name");
    user.token = readText(entry, "token");
    if (entry.HasMember("friends"))
    {
        if (!entry["friends"].IsArray())
            return cfg::fail(error, "\"friends\" is not a list");
        for (const rapidjson::Value& friendID : entry["friends"].GetArray())
        {
            const std::optional<std::uint64_t> value = cfg::readUnsigned(friendID);
            if (!value)
                return cfg::fail(error, "a friend id is not a number");
            user.friends.push_back(*value);
        }
    }
    if (entry.HasMember("state") && entry["state"].IsInt())
        user.personaState = entry["state"].GetInt();
    if (entry.HasMember("inGame") && entry["inGame"].IsBool())
        user.inGame = entry["inGame"].GetBool();
    world.users.push_back(std::move(user));
    return true;
}

// A missing key is accepted and leaves ids unchanged. A zero or non-numeric id fails with a
// message naming the key.
bool readIdList(const rapidjson::Value& object, const char* key, std::vector<std::uint64_t>& ids, std::string* error)
{
    const auto member = object.FindMember(key);
    if (member == object.MemberEnd())
        return true;
    if (!member->value.IsArray())
        return cfg::fail(error, std::string("\"") + key + "\" is not a list");
    for (const rapidjson::Value& entry : member->value.GetArray())
    {
        const std::optional<std::uint64_t> id = cfg::readUnsigned(entry);
        if (!id || *id == 0)
            return cfg::fail(error, std::string("an id in \"") + key + "\" is not a number above 0");
        ids.push_back(*id);
    }
    return true;
}

// Lobby ids must be unique among the lobbies read so far, and type must be 0 to 3. data keeps its
// members in document order as name-value pairs.
bool readLobby(const rapidjson::Value& entry, WorldDescription& world, std::string* error)
{
    if (!entry.IsObject() || !entry.HasMember("id") || !entry.HasMember("owner"))
        return cfg::fail(error, "a lobby has no id or owner");
    const std::optional<std::uint64_t> id = cfg::readUnsigned(entry["id"]);
    const std::optional<std::uint64_t> owner = cfg::readUnsigned(entry["owner"]);
    if (!id || *id == 0 || !owner || *owner == 0)
        return cfg::fail(error, "a lobby's id or owner is not a number above 0");
    for (const WorldLobby& other : world.lobbies)
        if (other.id == *id)
            return cfg::fail(error, "two lobbies have the same id");
    WorldLobby lobby;
    lobby.id = *id;
    lobby.owner = *owner;
    if (entry.HasMember("type"))
    {
        if (!entry["type"].IsInt() || entry["type"].GetInt() < 0 || entry["type"].GetInt() > 3)
            return cfg::fail(error, "a lobby type is not 0 to 3");
        lobby.type = entry["type"].GetInt();
    }
    if (entry.HasMember("maxMembers"))
    {
        if (!entry["maxMembers"].IsUint())
            return cfg::fail(error, "\"maxMembers\" is not a count");
        lobby.maxMembers = entry["maxMembers"].GetUint();
    }
    if (!readIdList(entry, "members", lobby.members, error))
        return false;
    if (entry.HasMember("joinable") && entry["joinable"].IsBool())
        lobby.joinable = entry["joinable"].GetBool();
    if (entry.HasMember("data"))
    {
        if (!entry["data"].IsObject())
            return cfg::fail(error, "a lobby's \"data\" is not an object");
        for (const auto& pair : entry["data"].GetObject())
        {
            if (!pair.value.IsString())
                return cfg::fail(error, "a lobby data value is not text");
            lobby.data.emplace_back(std::string(pair.name.GetString(), pair.name.GetStringLength()),
                                    std::string(pair.value.GetString(), pair.value.GetStringLength()));
        }
    }
    if (entry.HasMember("ping"))
    {
        if (!entry["ping"].IsInt())
            return cfg::fail(error, "a lobby's \"ping\" is not a whole number");
        lobby.ping = entry["ping"].GetInt();
    }
    world.lobbies.push_back(std::move(lobby));
    return true;
}

// "after" is a count of frames; text is optional and empty when absent.
bool readBotAction(const rapidjson::Value& entry, BotInfo& bot, std::string* error)
{
    if (!entry.IsObject() || !entry.HasMember("do") || !entry["do"].IsString())
        return cfg::fail(error, "a bot action has no \"do\"");
    BotAction action;
    const std::string kind = entry["do"].GetString();
    if (kind == "close")
        action.kind = BotAction::Kind::Close;
    else if (kind == "leave")
        action.kind = BotAction::Kind::Leave;
    else if (kind == "joinRequest")
        action.kind = BotAction::Kind::JoinRequest;
    else
        return cfg::fail(error, "a bot action is not close, leave or joinRequest");
    if (entry.HasMember("after"))
    {
        if (!entry["after"].IsUint())
            return cfg::fail(error, "a bot action's \"after\" is not a count of frames");
        action.after = entry["after"].GetUint();
    }
    action.text = readText(entry, "text");
    bot.actions.push_back(std::move(action));
    return true;
}

// "enters" may only be "hosted"; any other value fails rather than being ignored.
bool readBot(const rapidjson::Value& entry, WorldDescription& world, std::string* error)
{
    if (!entry.IsObject() || !entry.HasMember("id"))
        return cfg::fail(error, "a bot has no id");
    const std::optional<std::uint64_t> id = cfg::readUnsigned(entry["id"]);
    if (!id || *id == 0)
        return cfg::fail(error, "a bot id is not a number above 0");
    BotInfo bot;
    bot.id = *id;
    if (entry.HasMember("enters"))
    {
        if (!entry["enters"].IsString() || std::string(entry["enters"].GetString()) != "hosted")
            return cfg::fail(error, "a bot enters only \"hosted\" lobbies");
        bot.entersHosted = true;
    }
    if (entry.HasMember("actions"))
    {
        if (!entry["actions"].IsArray())
            return cfg::fail(error, "a bot's \"actions\" is not a list");
        for (const rapidjson::Value& action : entry["actions"].GetArray())
            if (!readBotAction(action, bot, error))
                return false;
    }
    world.bots.push_back(std::move(bot));
    return true;
}

// Lets lobbies and bots share the missing-key and not-a-list handling. The first failing entry
// ends the read, leaving the reader's error in place.
template <class Reader>
bool readList(const rapidjson::Value& document, const char* key, WorldDescription& world, std::string* error,
              Reader read)
{
    const auto member = document.FindMember(key);
    if (member == document.MemberEnd())
        return true;
    if (!member->value.IsArray())
        return cfg::fail(error, std::string("\"") + key + "\" is not a list");
    for (const rapidjson::Value& entry : member->value.GetArray())
        if (!read(entry, world, error))
            return false;
    return true;
}

// Matches exactly, case-sensitively, against the names accepted in the world's "absent" list.
std::optional<Interface> interfaceNamed(const std::string& name)
{
    static const std::pair<const char*, Interface> names[] = {
        {"user", Interface::User},         {"friends", Interface::Friends},
        {"matchmaking", Interface::Matchmaking}, {"networking", Interface::Networking},
        {"stats", Interface::Stats},       {"listenerRegistrar", Interface::ListenerRegistrar}};
    for (const auto& [text, which] : names)
        if (name == text)
            return which;
    return std::nullopt;
}

// installed is true only while installWorld holds a world; otherwise getWorld reads the file.
struct WorldSlot
{
    bool installed = false;
    std::shared_ptr<const WorldDescription> world;
};

WorldSlot& worldSlot()
{
    static WorldSlot slot;
    return slot;
}

// Returns a reference so makeCurrent and ~Context can assign through it; nullptr selects the
// fallback context.
Context*& currentContext()
{
    static Context* context = nullptr;
    return context;
}

} // namespace

// Searches linearly and returns the first user with that id, or nullptr.
const UserInfo* WorldDescription::findUser(galaxy::api::GalaxyID id) const
{
    const auto it = std::find_if(users.begin(), users.end(), [&](const UserInfo& user) { return user.id == id; });
    return it == users.end() ? nullptr : &*it;
}

std::optional<WorldDescription> parseWorld(std::string_view text, const std::string& folder, std::string* error)
{
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (document.HasParseError())
    {
        cfg::fail(error, rapidjson::GetParseError_En(document.GetParseError()));
        return std::nullopt;
    }
    if (!document.IsObject())
    {
        cfg::fail(error, "the world is not an object");
        return std::nullopt;
    }
    WorldDescription world;
    // Users are read before "user" so the signed-in id can be checked against them.
    if (document.HasMember("users"))
    {
        if (!document["users"].IsArray())
        {
            cfg::fail(error, "\"users\" is not a list");
            return std::nullopt;
        }
        for (const rapidjson::Value& entry : document["users"].GetArray())
            if (!readUser(entry, world, error))
                return std::nullopt;
    }
    // Without "user" the first listed user is signed in; with no users at all, signedInUser keeps
    // its default.
    if (document.HasMember("user"))
    {
        const std::optional<std::uint64_t> id = cfg::readUnsigned(document["user"]);
        if (!id || !world.findUser(*id))
        {
            cfg::fail(error, "\"user\" names no user of the world");
            return std::nullopt;
        }
        world.signedInUser = *id;
    }
    else if (!world.users.empty())
        world.signedInUser = world.users.front().id;
    // An "absent" that is not a list is ignored, but any unknown or non-text entry in a list
    // fails.
    if (document.HasMember("absent") && document["absent"].IsArray())
    {
        for (const rapidjson::Value& entry : document["absent"].GetArray())
        {
            const std::optional<Interface> which =
                entry.IsString() ? interfaceNamed(entry.GetString()) : std::nullopt;
            if (!which)
            {
                cfg::fail(error, "\"absent\" names an unknown interface");
                return std::nullopt;
            }
            world.absent.push_back(*which);
        }
    }
    if (!readList(document, "lobbies", world, error, readLobby) || !readList(document, "bots", world, error, readBot))
        return std::nullopt;
    // A relative journal path is resolved against the world file's folder: folder "/w" and
    // "log.txt" give "/w/log.txt". Paths beginning with '/' are kept as they are.
    world.journalFile = readText(document, "journal");
    if (!world.journalFile.empty() && world.journalFile.front() != '/')
        world.journalFile = folder + "/" + world.journalFile;
    return world;
}

// An empty optional uninstalls the world, sending getWorld back to the environment variable.
void installWorld(std::optional<WorldDescription> world)
{
    WorldSlot& slot = worldSlot();
    slot.installed = world.has_value();
    slot.world = world ? std::make_shared<const WorldDescription>(std::move(*world)) : nullptr;
}

// Without an installed world, the file is read and parsed again on each call, and each call
// returns a new object. An unset or empty variable, an unreadable file or invalid content give
// nullptr, the last two with a log line.
std::shared_ptr<const WorldDescription> getWorld()
{
    WorldSlot& slot = worldSlot();
    if (slot.installed)
        return slot.world;
    const char* path = std::getenv(WorldVariable);
    if (!path || !*path)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        logger().error("Cannot read the world file {}", path);
        return nullptr;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = path;
    // The folder is everything before the last '/': "/a/b/world.json" gives "/a/b", and a bare
    // "world.json" gives ".".
    const std::size_t slash = file.rfind('/');
    std::string reason;
    std::optional<WorldDescription> world =
        parseWorld(text.str(), slash == std::string::npos ? "." : file.substr(0, slash), &reason);
    if (!world)
    {
        logger().error("Invalid world file {}: {}", path, reason);
        return nullptr;
    }
    return std::make_shared<const WorldDescription>(std::move(*world));
}

// --- the inside of a process ---

ContextState::ContextState(std::string name) : name(std::move(name)) { liveContexts().push_back(this); }

// Removes every occurrence of this state from the live list, so no pointer to a destroyed state
// stays there.
ContextState::~ContextState()
{
    auto& contexts = liveContexts();
    contexts.erase(std::remove(contexts.begin(), contexts.end(), this), contexts.end());
}

// An interface is hidden while the context is inactive, when switched off through
// setInterfaceAvailable, or when the world lists it as absent. With no world, only the first two
// apply.
bool ContextState::offers(Interface which) const
{
    if (!isActive() || absent.count(which))
        return false;
    return !world || std::find(world->absent.begin(), world->absent.end(), which) == world->absent.end();
}

// Callers do nothing further when this returns false, which happens only for an inactive context.
bool ContextState::begin(const std::string& function, const std::string& arguments)
{
    if (!isActive())
        return false;
    // The entry has the form Name(arguments), which countCalls and getRequests rely on.
    const std::string entry = function + "(" + arguments + ")";
    if (journalEnabled)
        journal.push_back(entry);
    if (world && !world->journalFile.empty())
    {
        // The file is opened in append mode and closed for each call, so each entry is written out
        // before the next call. A file that cannot be opened is skipped.
        if (std::FILE* file = std::fopen(world->journalFile.c_str(), "a"))
        {
            std::fprintf(file, "%s\n", entry.c_str());
            std::fclose(file);
        }
    }
    const auto it = errors.find(function);
    // Reset on every call, so an error configured for one function does not linger after a call to
    // another. begin still returns true, leaving the caller to act on hasError.
    hasError = it != errors.end();
    if (hasError)
    {
        error.name = function;
        error.message = it->second;
    }
    return true;
}

OutcomeRule ContextState::ruleFor(const std::string& request) const
{
    const auto it = rules.find(request);
    // A request with no rule gets a default-constructed OutcomeRule.
    return it == rules.end() ? OutcomeRule() : it->second;
}

void ContextState::processData()
{
    // Only what was queued before this call; answers raised meanwhile wait for the next one.
    std::size_t count = queue.size();
    std::deque<Pending> kept;
    // The loop also stops once the context becomes inactive, leaving the remaining answers queued.
    while (count-- > 0 && isActive() && !queue.empty())
    {
        Pending pending = std::move(queue.front());
        queue.pop_front();
        // Answers held for a lobby whose data is held are set aside. At the end they are put back
        // at the front in their original order, ahead of anything queued during this pass.
        if (pending.heldFor && heldLobbyData.count(pending.heldFor))
        {
            kept.push_back(std::move(pending));
            continue;
        }
        // before runs even for entries without deliver, and runs ahead of delivery so listeners
        // already see its effect.
        if (pending.before)
            pending.before();
        if (!pending.deliver)
            continue;
        if (pending.target)
        {
            pending.deliver(pending.target);
            continue;
        }
        // The matching listeners are copied first because a delivery may register or unregister
        // listeners and so change registrations.
        std::vector<galaxy::api::IGalaxyListener*> targets;
        for (const auto& [type, listener] : registrations)
            if (type == pending.type)
                targets.push_back(listener);
        for (galaxy::api::IGalaxyListener* listener : targets)
        {
            // A listener unregistered by an earlier delivery of this answer is not called.
            const bool stillThere =
                std::find(registrations.begin(), registrations.end(), std::make_pair(pending.type, listener)) !=
                registrations.end();
            if (stillThere && isActive())
                pending.deliver(listener);
        }
    }
    queue.insert(queue.begin(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
}

// Without a world, no user is known.
const UserInfo* ContextState::findUser(galaxy::api::GalaxyID id) const { return world ? world->findUser(id) : nullptr; }

const UserInfo* ContextState::signedInInfo() const { return signedIn ? findUser(signedInUser) : nullptr; }

// Copies at most size - 1 characters and always terminates: "hello" into a 4-byte buffer gives
// "hel". A null buffer or size 0 writes nothing.
void copyText(const std::string& text, char* buffer, std::uint32_t size)
{
    if (!buffer || size == 0)
        return;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = '\0';
}

// --- Context ---

Context::Context(std::string name) : state(std::make_unique<ContextState>(std::move(name))) {}

// Clears the current pointer so current() falls back instead of returning a destroyed context.
Context::~Context()
{
    if (currentContext() == this)
        currentContext() = nullptr;
}

// The fallback is a function-local static named "default", used whenever no context has been made
// current.
Context& Context::current()
{
    static Context fallback("default");
    Context* context = currentContext();
    return context ? *context : fallback;
}

// Returns the context that was current, possibly the fallback, so the caller can restore it by
// calling makeCurrent on it.
Context* Context::makeCurrent()
{
    Context* previous = &current();
    currentContext() = this;
    return previous;
}

const std::string& Context::getName() const { return state->name; }

void Context::setUser(galaxy::api::GalaxyID id) { state->chosenUser = id; }

// Replaces any earlier rule for the request; ruleFor reads it when the request arrives.
void Context::setOutcome(const std::string& request, Outcome outcome, int reason)
{
    state->rules[request] = {outcome, reason};
}

// An empty text removes the error, so begin no longer flags the function.
void Context::setError(const std::string& function, std::string text)
{
    if (text.empty())
        state->errors.erase(function);
    else
        state->errors[function] = std::move(text);
}

void Context::setInterfaceAvailable(Interface which, bool available)
{
    if (available)
        state->absent.erase(which);
    else
        state->absent.insert(which);
}

// An inactive context raises nothing; otherwise the answer goes to the stored auth listener.
void Context::raiseAuthLost()
{
    if (!state->isActive())
        return;
    state->answer(state->authListener, [](galaxy::api::IAuthListener* listener) { listener->OnAuthLost(); });
}

// A null target makes processData deliver to every registered listener of this answer's type.
void Context::raiseOperationalStateChange(std::uint32_t operationalState)
{
    if (!state->isActive())
        return;
    state->answer<galaxy::api::IOperationalStateChangeListener>(
        nullptr, [operationalState](galaxy::api::IOperationalStateChangeListener* listener)
        { listener->OnOperationalStateChanged(operationalState); });
}

bool Context::isInitialised() const { return state->initialised; }
bool Context::isShutDown() const { return state->shutDown; }
const InitRecord& Context::getInitRecord() const { return state->init; }
const std::vector<unsigned char>& Context::getLastSteamTicket() const { return state->steamTicket; }
std::size_t Context::getRegistrationCount() const { return state->registrations.size(); }

// Matches the type and listener as a pair; the same listener registered under another type does
// not count.
bool Context::isRegistered(int type, const galaxy::api::IGalaxyListener* listener) const
{
    for (const auto& [registeredType, registered] : state->registrations)
        if (registeredType == type && registered == listener)
            return true;
    return false;
}

std::size_t Context::getPendingCount() const
{
    // The library's own bookkeeping, which no listener receives, is not counted.
    return static_cast<std::size_t>(std::count_if(state->queue.begin(), state->queue.end(),
                                                  [](const Pending& pending) { return bool(pending.deliver); }));
}

void Context::setJournalEnabled(bool enabled) { state->journalEnabled = enabled; }
const std::vector<std::string>& Context::getJournal() const { return state->journal; }
void Context::clearJournal() { state->journal.clear(); }

// Counts only journaled calls, so journaling must be enabled. The '(' check keeps "GetStat" from
// matching "GetStatInt(...)".
std::size_t Context::countCalls(std::string_view function) const
{
    std::size_t n = 0;
    for (const std::string& entry : state->journal)
        if (entry.size() > function.size() && entry.compare(0, function.size(), function) == 0 &&
            entry[function.size()] == '(')
            ++n;
    return n;
}

// Drops only the exact "ProcessData()" entry and keeps every other journal entry in order.
std::vector<std::string> Context::getRequests() const
{
    std::vector<std::string> requests;
    for (const std::string& entry : state->journal)
        if (entry != "ProcessData()")
            requests.push_back(entry);
    return requests;
}

} // namespace kvn::gog::sdk
