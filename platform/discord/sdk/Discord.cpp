/*
 * Implements the discord namespace in-process. Cores queue activity requests, a process-wide
 * client records what was accepted, and a process-wide queue holds injected notifications. Nothing
 * happens until Core::RunCallbacks, which settles the queued update and clear requests against the
 * client's configured results. It then empties the notice queue into the activity manager's events
 * and the log hook.
 */
#include "platform/discord/sdk/Discord.hpp"

#include <cstring>
#include <deque>
#include <variant>
#include <vector>

namespace discord
{
    namespace
    {
        struct JoinNotice
        {
            bool spectate;
            bool hasSecret;
            std::string secret;
        };
        struct RequestNotice
        {
            User user;
        };
        struct InviteNotice
        {
            ActivityActionType action;
            User user;
            Activity activity;
        };
        struct LogNotice
        {
            LogLevel level;
            std::string message;
        };
        using Notice = std::variant<JoinNotice, RequestNotice, InviteNotice, LogNotice>;

        // Notices waiting for the next callback run; kept outside any core so that tests can
        // inject before a core exists.
        std::deque<Notice>& notices()
        {
            static std::deque<Notice> queue;
            return queue;
        }
    }

    void Activity::set(Field& field, const char* text)
    {
        // Zeroing the whole field first keeps it terminated and erases any longer earlier text;
        // null leaves it empty. E.g. a 200-byte text copies 127 bytes, and byte 127 stays zero.
        std::memset(field, 0, fieldSize);
        if (text)
            std::memcpy(field, text, strnlen(text, fieldSize - 1));
    }

    struct Core::Pending
    {
        struct Request
        {
            bool clear;
            Activity activity;
            std::function<void(Result)> done;
        };
        std::vector<Request> requests;
    };

    Result Core::Create(std::int64_t applicationId, std::uint64_t flags, Core** instance)
    {
        // The out pointer is cleared before the NotRunning exit, so a failed create hands back
        // null; flags are not looked at.
        if (!instance)
            return Result::InternalError;
        *instance = nullptr;
        if (!local::client().running)
            return Result::NotRunning;
        *instance = new Core(applicationId);
        return Result::Ok;
    }

    Core::Core(std::int64_t applicationId) : pending(std::make_unique<Pending>())
    {
        local::client().applicationId = applicationId;
        // Each new core overwrites applicationId, and the destructor lowers cores again.
        ++local::client().cores;
    }

    Core::~Core() { --local::client().cores; }

    Result Core::RunCallbacks()
    {
        local::Client& client = local::client();
        if (!client.running)
            return Result::NotRunning;

        std::vector<Pending::Request> requests;
        // Swapping the list out first means a completion that queues another update or clear is
        // handled at the next run, not this one.
        requests.swap(pending->requests);
        for (Pending::Request& request : requests)
        {
            // Requests settle in queue order; a failing result leaves the published activity as it
            // was, but the completion still runs with that result.
            const Result result = request.clear ? client.clearResult : client.updateResult;
            if (result == Result::Ok)
            {
                if (request.clear)
                {
                    client.activity.reset();
                    ++client.clears;
                }
                else
                {
                    client.activity = std::make_unique<Activity>(request.activity);
                    ++client.updates;
                }
            }
            if (request.done)
                request.done(result);
        }

        std::deque<Notice> waiting;
        // Notices injected by a handler during this loop wait for the next run.
        waiting.swap(notices());
        for (Notice& notice : waiting)
        {
            if (auto* join = std::get_if<JoinNotice>(&notice))
            {
                // hasSecret keeps a null secret apart from an empty one: a null secret reaches the
                // handlers as nullptr.
                const char* secret = join->hasSecret ? join->secret.c_str() : nullptr;
                (join->spectate ? activities.OnActivitySpectate : activities.OnActivityJoin)(secret);
            }
            else if (auto* request = std::get_if<RequestNotice>(&notice))
                activities.OnActivityJoinRequest(request->user);
            else if (auto* invite = std::get_if<InviteNotice>(&notice))
                activities.OnActivityInvite(invite->action, invite->user, invite->activity);
            else if (auto* log = std::get_if<LogNotice>(&notice))
            {
                // Severity rises as the number falls, so with Warn (2) as the minimum an Error (1)
                // or a Warn passes and an Info (3) is dropped; without a hook the notice is simply
                // discarded.
                if (logHook && static_cast<std::int32_t>(log->level) <= static_cast<std::int32_t>(logLevel))
                    logHook(log->level, log->message.c_str());
            }
        }
        return Result::Ok;
    }

    void Core::SetLogHook(LogLevel minLevel, std::function<void(LogLevel, const char*)> hook)
    {
        logLevel = minLevel;
        logHook = std::move(hook);
    }

    Result ActivityManager::RegisterSteam(std::uint32_t steamId)
    {
        if (!local::client().running)
            return Result::NotRunning;
        local::client().steamId = steamId;
        return Result::Ok;
    }

    void ActivityManager::UpdateActivity(const Activity& activity, std::function<void(Result)> done)
    {
        core->pending->requests.push_back({false, activity, std::move(done)});
    }

    void ActivityManager::ClearActivity(std::function<void(Result)> done)
    {
        core->pending->requests.push_back({true, Activity{}, std::move(done)});
    }

    namespace local
    {
        Client& client()
        {
            static Client instance;
            return instance;
        }

        void reset()
        {
            const int cores = client().cores;
            // A fresh Client wipes the results, counters and published activity, but cores is
            // restored because live cores still decrement it when destroyed.
            client() = Client{};
            client().cores = cores;
            notices().clear();
        }

        void injectJoin(const char* secret) { notices().push_back(JoinNotice{false, secret != nullptr, secret ? secret : ""}); }
        void injectSpectate(const char* secret) { notices().push_back(JoinNotice{true, secret != nullptr, secret ? secret : ""}); }
        void injectJoinRequest(User user) { notices().push_back(RequestNotice{std::move(user)}); }
        void injectInvite(ActivityActionType action, User user, const Activity& activity)
        {
            notices().push_back(InviteNotice{action, std::move(user), activity});
        }
        void injectLog(LogLevel level, std::string message) { notices().push_back(LogNotice{level, std::move(message)}); }
    }
}
