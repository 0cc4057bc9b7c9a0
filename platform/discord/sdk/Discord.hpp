#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

// The engine's own in-process stand-in for the Discord client library: a core made with an
// application id, a log hook, a per-frame callback run, and an activity manager that publishes
// the player's activity and reports join, spectate, join-request and invite notifications. There
// is no Discord on the machines the engine is built on, so this layer plays the local Discord
// client too (see discord::local): tests start and stop it, inject notifications and failures,
// and read what was published. Everything happens on the calling thread; completions and
// notifications arrive only inside Core::RunCallbacks.
namespace discord
{
    enum class Result : std::int32_t
    {
        Ok = 0,
        NotRunning = 1,     // no Discord client to talk to
        InvalidPayload = 2, // the client refused the request
        InternalError = 3,
        NotFound = 4
    };

    enum class LogLevel : std::int32_t
    {
        Error = 1,
        Warn = 2,
        Info = 3,
        Debug = 4
    };

    enum CreateFlags : std::uint64_t
    {
        Default = 0,
        NoRequireDiscord = 1 // fail instead of asking the user to start Discord
    };

    enum class ActivityType : std::int32_t
    {
        Playing = 0,
        Streaming = 1,
        Listening = 2,
        Watching = 3
    };

    enum class ActivityActionType : std::int32_t
    {
        Join = 1,
        Spectate = 2
    };

    enum class ActivityPartyPrivacy : std::int32_t
    {
        Private = 0,
        Public = 1
    };

    struct User
    {
        std::int64_t id = 0;
        std::string username;
    };

    // What friends see. Texts live in fixed fields of 128 bytes: a setter keeps the first 127
    // bytes (cut at a byte, never at a character) and the terminating zero.
    class Activity
    {
    public:
        static constexpr std::size_t fieldSize = 128;
        using Field = char[fieldSize];

        ActivityType type = ActivityType::Playing;
        std::int64_t applicationId = 0;
        Field name{};
        Field state{};
        Field details{};
        std::int64_t startTimestamp = 0;
        std::int64_t endTimestamp = 0;
        Field largeImage{};
        Field largeText{};
        Field smallImage{};
        Field smallText{};
        Field partyId{};
        std::int32_t partyCurrentSize = 0;
        std::int32_t partyMaxSize = 0;
        ActivityPartyPrivacy partyPrivacy = ActivityPartyPrivacy::Private;
        Field matchSecret{};
        Field joinSecret{};
        Field spectateSecret{};
        bool instance = false;

        static void set(Field& field, const char* text);
    };

    // A notification source; handlers are called in the order they connected.
    template <class... Args> class Event
    {
    public:
        using Token = std::int32_t;

        Token Connect(std::function<void(Args...)> handler)
        {
            handlers.emplace(next, std::move(handler));
            return next++;
        }
        void Disconnect(Token token) { handlers.erase(token); }
        void DisconnectAll() { handlers.clear(); }
        std::size_t count() const { return handlers.size(); }

        void operator()(Args... args) const
        {
            // A handler may disconnect itself; run over a copy.
            auto copy = handlers;
            for (auto& [token, handler] : copy)
                handler(args...);
        }

    private:
        std::map<Token, std::function<void(Args...)>> handlers;
        Token next = 0;
    };

    class Core;

    class ActivityManager
    {
    public:
        // Lets Discord start the game through Steam.
        Result RegisterSteam(std::uint32_t steamId);
        void UpdateActivity(const Activity& activity, std::function<void(Result)> done);
        void ClearActivity(std::function<void(Result)> done);

        Event<const char*> OnActivityJoin;                                          // join secret
        Event<const char*> OnActivitySpectate;                                      // spectate secret
        Event<const User&> OnActivityJoinRequest;                                   // who asks
        Event<ActivityActionType, const User&, const Activity&> OnActivityInvite;   // who invites, to what

    private:
        friend class Core;
        explicit ActivityManager(Core* core) : core(core) {}
        Core* core;
    };

    class Core
    {
    public:
        // Connects to the local Discord client; on success *instance owns a new core.
        static Result Create(std::int64_t applicationId, std::uint64_t flags, Core** instance);
        ~Core();

        Core(const Core&) = delete;
        Core& operator=(const Core&) = delete;

        // Delivers pending completions, log messages and notifications.
        Result RunCallbacks();
        // Messages at this level or more severe reach the hook.
        void SetLogHook(LogLevel minLevel, std::function<void(LogLevel, const char*)> hook);
        ActivityManager& GetActivityManager() { return activities; }

    private:
        friend class ActivityManager;
        explicit Core(std::int64_t applicationId);

        struct Pending;
        ActivityManager activities{this};
        LogLevel logLevel = LogLevel::Error;
        std::function<void(LogLevel, const char*)> logHook;
        std::unique_ptr<Pending> pending;
    };

    // The local Discord client this layer stands in for. Process-wide; main thread only.
    namespace local
    {
        struct Client
        {
            bool running = false;                // Core::Create fails with NotRunning while false
            Result updateResult = Result::Ok;    // what the next update completions report
            Result clearResult = Result::Ok;     // what the next clear completions report
            std::int64_t applicationId = 0;      // of the last core made
            std::uint32_t steamId = 0;           // last registered
            std::unique_ptr<Activity> activity;  // published now; empty when cleared or never set
            int updates = 0;                     // accepted updates
            int clears = 0;                      // accepted clears
            int cores = 0;                       // cores alive
        };

        Client& client();
        // Back to a stopped client with nothing published.
        void reset();

        // Notifications delivered at the next RunCallbacks of the live core.
        void injectJoin(const char* secret); // null for a join without a secret
        void injectSpectate(const char* secret);
        void injectJoinRequest(User user);
        void injectInvite(ActivityActionType action, User user, const Activity& activity);
        void injectLog(LogLevel level, std::string message);
    }
}
