/*
 * Reads the JSON world description into a WorldDescription and keeps the process's world in one
 * slot. It also implements Context and ContextState: the journal, outcome rules, call handles and
 * queued answers. getWorld returns an installed world, or else reads and parses the file that
 * KVN_STEAM_WORLD names. parseWorld hands each section to its reader and stops at the first
 * failure. Each ContextState adds itself to a process-wide list when built and removes itself when
 * destroyed. Flat calls act on Context::current(), and startRequest turns the request's outcome
 * rule into a call handle and a queued PendingEvent.
 */
#include "platform/steam/sdk/World.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string.h>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "core/Logger.hpp"
#include "platform/steam/sdk/BotsState.hpp"
#include "platform/steam/sdk/ContextState.hpp"
#include "platform/steam/sdk/WorldUserStatsReader.hpp"
#include "core/cfg/JsonReaders.hpp"

namespace kvn::steam::sdk
{

namespace
{

// A function-local static, so the logger is built on first use rather than at static
// initialisation.
Logger& logger()
{
    static Logger instance("SteamStandIn");
    return instance;
}


// A missing key and a non-string value both give an empty string; taking the length from
// GetStringLength keeps any embedded NUL bytes.
std::string readText(const rapidjson::Value& object, const char* key)
{
    const auto member = object.FindMember(key);
    if (member == object.MemberEnd() || !member->value.IsString())
        return std::string();
    return std::string(member->value.GetString(), member->value.GetStringLength());
}


// One bad entry fails the whole description. An id must lie in 1..2^32-1, while name and
// installDir default to "". Duplicate ids are kept, and findApp then answers the first.
bool readApps(const rapidjson::Value& list, WorldDescription& world, std::string* error)
{
    if (!list.IsArray())
        return cfg::fail(error, "\"apps\" is not a list");
    for (const rapidjson::Value& entry : list.GetArray())
    {
        if (!entry.IsObject() || !entry.HasMember("id"))
            return cfg::fail(error, "an app has no id");
        const std::optional<std::uint64_t> id = cfg::readUnsigned(entry["id"]);
        if (!id || *id == 0 || *id > std::numeric_limits<std::uint32_t>::max())
            return cfg::fail(error, "an app id is not a number from 1 to 4294967295");
        world.apps.push_back({static_cast<std::uint32_t>(*id), readText(entry, "name"), readText(entry, "installDir")});
    }
    return true;
}

// User ids only need to be non-zero; any 64-bit value above 0 is accepted, and a missing name
// becomes "".
bool readUsers(const rapidjson::Value& list, WorldDescription& world, std::string* error)
{
    if (!list.IsArray())
        return cfg::fail(error, "\"users\" is not a list");
    for (const rapidjson::Value& entry : list.GetArray())
    {
        if (!entry.IsObject() || !entry.HasMember("id"))
            return cfg::fail(error, "a user has no id");
        const std::optional<std::uint64_t> id = cfg::readUnsigned(entry["id"]);
        if (!id || *id == 0)
            return cfg::fail(error, "a user id is not a number above 0");
        world.users.push_back({*id, readText(entry, "name")});
    }
    return true;
}

// installed is true only while installWorld holds a world, and then getWorld never looks at the
// environment file.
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

// Null until current() first runs or a context is made current; ~Context resets it so it never
// points at a destroyed context.
Context*& currentContext()
{
    static Context* context = nullptr;
    return context;
}

} // namespace

// Linear search that answers the first match; the pointer stays valid only while apps is not
// modified.
const AppInfo* WorldDescription::findApp(std::uint32_t appID) const
{
    const auto it = std::find_if(apps.begin(), apps.end(), [&](const AppInfo& app) { return app.appID == appID; });
    return it == apps.end() ? nullptr : &*it;
}

const UserInfo* WorldDescription::findUser(std::uint64_t steamID) const
{
    const auto it = std::find_if(users.begin(), users.end(), [&](const UserInfo& user) { return user.steamID == steamID; });
    return it == users.end() ? nullptr : &*it;
}

// Sections are read in a fixed order and the first failure's message is the one left in error.
// readMatchmaking, readWorkshopWorld and readBots receive the whole document, so they decide for
// themselves whether their part is present.
std::optional<WorldDescription> parseWorld(std::string_view text, std::string* error)
{
    // The iterative parser keeps deep nesting on the heap instead of the stack.
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
    if (document.HasParseError())
    {
        cfg::fail(error, std::string("not JSON: ") + rapidjson::GetParseError_En(document.GetParseError()));
        return std::nullopt;
    }
    if (!document.IsObject())
    {
        cfg::fail(error, "not a JSON object");
        return std::nullopt;
    }
    WorldDescription world;
    if (document.HasMember("apps") && !readApps(document["apps"], world, error))
        return std::nullopt;
    if (document.HasMember("users") && !readUsers(document["users"], world, error))
        return std::nullopt;
    if (!readMatchmaking(document, world.matchmaking, error))
        return std::nullopt;
    if (document.HasMember("social") && !parseSocial(document["social"], world.social, error))
        return std::nullopt;
    if (document.HasMember("input") && !readInputWorld(document["input"], world.input, error))
        return std::nullopt;
    if (document.HasMember("userStats") && !readWorldUserStats(document["userStats"], world.userStats, error))
        return std::nullopt;
    // Unlike app entries, "app" may be 0 here; only values above 32 bits are rejected.
    if (document.HasMember("app"))
    {
        const std::optional<std::uint64_t> app = cfg::readUnsigned(document["app"]);
        if (!app || *app > std::numeric_limits<std::uint32_t>::max())
        {
            cfg::fail(error, "\"app\" is not an app id");
            return std::nullopt;
        }
        world.defaultApp = static_cast<std::uint32_t>(*app);
    }
    // Any 64-bit id is taken, 0 included, and it is not checked against the users list.
    if (document.HasMember("user"))
    {
        const std::optional<std::uint64_t> user = cfg::readUnsigned(document["user"]);
        if (!user)
        {
            cfg::fail(error, "\"user\" is not a Steam id");
            return std::nullopt;
        }
        world.signedInUser = *user;
    }
    if (!readWorkshopWorld(document, world.workshop, error))
        return std::nullopt;
    if (!readBots(document, world, world.bots, error))
        return std::nullopt;
    return world;
}

// retireBots runs before the swap, even when the new world is none. Installing none sets installed
// to false, so the next getWorld reads the file again.
void installWorld(std::optional<WorldDescription> world)
{
    retireBots();
    WorldSlot& slot = worldSlot();
    slot.installed = world.has_value();
    slot.world = world ? std::make_shared<const WorldDescription>(std::move(*world)) : nullptr;
}

// Without an installed world, the file is read and parsed again on every call, and each call
// answers a new shared object, so edits to the file show up on the next call.
std::shared_ptr<const WorldDescription> getWorld()
{
    WorldSlot& slot = worldSlot();
    if (slot.installed)
        return slot.world;
    const char* path = std::getenv(WorldVariable);
    if (!path || !*path)
    {
        logger().debug("No Steam world description given ({} is not set)", WorldVariable);
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        logger().warn("Cannot read the Steam world description '{}'", path);
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    std::optional<WorldDescription> world = parseWorld(text.str(), &error);
    if (!world)
    {
        logger().warn("Invalid Steam world description '{}': {}", path, error);
        return nullptr;
    }
    // Relative paths in the social and Workshop parts resolve against the directory of the
    // description file, not the working directory.
    world->social.setFolder(std::filesystem::absolute(path).parent_path().string());
    placeWorkshopFolder(world->workshop, path);
    return std::make_shared<const WorldDescription>(std::move(*world));
}

// Registry of every live ContextState, kept by their constructor and destructor, so world-wide
// code can reach each simulated process.
std::vector<ContextState*>& allContexts()
{
    static std::vector<ContextState*> contexts;
    return contexts;
}

ContextState::ContextState(std::string name) : name(std::move(name))
{
    allContexts().push_back(this);
}

// setTicket({}) zeroes the old ticket bytes before the vector is freed.
ContextState::~ContextState()
{
    setTicket({});
    auto& contexts = allContexts();
    contexts.erase(std::remove(contexts.begin(), contexts.end(), this), contexts.end());
}

void ContextState::record(std::string entry)
{
    // Bots are the world's doing, not calls of the game.
    if (isBot(*this))
        return;
    // Opened once, on the first recorded call of the process; if the variable is unset at that
    // moment, no file is opened later. Each line is flushed at once, and lines are written even
    // while the in-memory journal is off.
    static FILE* journalFile = [] {
        const char* path = std::getenv(JournalVariable);
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    if (journalFile)
    {
        std::fprintf(journalFile, "%s\n", entry.c_str());
        std::fflush(journalFile);
    }
    if (journalEnabled)
        journal.push_back(std::move(entry));
}

OutcomeRule ContextState::ruleFor(const std::string& request) const
{
    const auto it = rules.find(request);
    return it == rules.end() ? OutcomeRule{} : it->second;
}

void ContextState::raise(PendingEvent event)
{
    queue.push_back(std::move(event));
}

// Starts at 0x1000, so handles are never 0, the value that means refused.
SteamCallHandle ContextState::newCall()
{
    // Unique across every simulated process, so an answer can never reach another's request.
    static SteamCallHandle next = 0x1000;
    return next++;
}

// With rule Answer and result 1, a new handle h is returned, answer(1) builds the bytes and
// onAnswer(1) runs when the event is delivered. FailIO queues answerSize zero bytes with the
// failure flag and never calls answer or onAnswer. NeverAnswer uses up a handle but queues
// nothing. Refuse returns 0 without using a handle.
SteamCallHandle ContextState::startRequest(const std::string& request, int callbackId, std::size_t answerSize,
                                           const std::function<std::vector<unsigned char>(int result)>& answer,
                                           std::function<void(int result)> onAnswer)
{
    const OutcomeRule rule = ruleFor(request);
    if (rule.outcome == Outcome::Refuse)
        return 0;
    const SteamCallHandle call = newCall();
    if (rule.outcome == Outcome::NeverAnswer)
        return call;
    PendingEvent event;
    event.callResult = true;
    event.callbackId = callbackId;
    event.call = call;
    event.ioFailure = rule.outcome == Outcome::FailIO;
    if (event.ioFailure)
    {
        event.data.assign(answerSize, 0);
    }
    else
    {
        event.data = answer(rule.result);
        if (onAnswer)
            event.onDelivery = [onAnswer = std::move(onAnswer), result = rule.result] { onAnswer(result); };
    }
    raise(std::move(event));
    return call;
}

void ContextState::setTicket(std::vector<unsigned char> bytes)
{
    if (!ticket.empty())
        ::explicit_bzero(ticket.data(), ticket.size());
    ticket = std::move(bytes);
}

Context::Context(std::string name) : state(std::make_unique<ContextState>(std::move(name))) {}

// After this runs, current() falls back to the static "main" context.
Context::~Context()
{
    if (currentContext() == this)
        currentContext() = nullptr;
}

// The "main" context is created lazily, on the first call that finds no current one, and lives
// until process exit.
Context& Context::current()
{
    if (!currentContext())
    {
        static Context mainContext("main");
        currentContext() = &mainContext;
    }
    return *currentContext();
}

// The previous context is returned so the caller can call makeCurrent on it again to restore it.
Context* Context::makeCurrent()
{
    Context* previous = &current();
    currentContext() = this;
    return previous;
}

const std::string& Context::getName() const { return state->name; }
void Context::setUser(std::uint64_t steamID) { state->chosenUser = steamID; }

void Context::setOutcome(const std::string& request, Outcome outcome, int result)
{
    state->rules[request] = OutcomeRule{outcome, result};
}

void Context::clearOutcomes() { state->rules.clear(); }

// While the library is not active the callback is silently dropped, so nothing stale is delivered
// after a restart.
void Context::raiseCallback(int callbackId, std::vector<unsigned char> data)
{
    if (!state->isActive())
        return;
    PendingEvent event;
    event.callbackId = callbackId;
    event.data = std::move(data);
    state->raise(std::move(event));
}

// Answers 0 when inactive, the same value a refused request returns.
std::uint64_t Context::raiseCallResult(int callbackId, std::vector<unsigned char> data, bool ioFailure)
{
    if (!state->isActive())
        return 0;
    PendingEvent event;
    event.callResult = true;
    event.callbackId = callbackId;
    event.call = state->newCall();
    event.ioFailure = ioFailure;
    event.data = std::move(data);
    const std::uint64_t call = event.call;
    state->raise(std::move(event));
    return call;
}

void Context::emitWarning(int severity, const char* text)
{
    if (state->warningHook && state->isActive())
        state->warningHook(severity, text);
}

bool Context::isInitialised() const { return state->initialised; }
bool Context::isShutDown() const { return state->shutDown; }
std::size_t Context::getRegistrationCount() const { return state->registrations.size(); }

bool Context::isCallResultRegistered(std::uint64_t call) const
{
    return std::any_of(state->registrations.begin(), state->registrations.end(),
                       [&](const Registration& r) { return r.callResult && r.call == call; });
}

void Context::setJournalEnabled(bool enabled) { state->journalEnabled = enabled; }
const std::vector<std::string>& Context::getJournal() const { return state->journal; }
void Context::clearJournal() { state->journal.clear(); }

// An entry counts only when the name is followed at once by '(': for "StoreStats", "StoreStats()"
// counts, while "StoreStatsEx()" does not.
std::size_t Context::countCalls(std::string_view function) const
{
    return static_cast<std::size_t>(std::count_if(state->journal.begin(), state->journal.end(), [&](const std::string& entry) {
        return entry.size() > function.size() && entry.compare(0, function.size(), function) == 0 && entry[function.size()] == '(';
    }));
}

} // namespace kvn::steam::sdk
