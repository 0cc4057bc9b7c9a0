/*
 * Implements the engine's in-process Galaxy library by routing every interface call to the
 * ContextState of the current context. Each method first reports itself through begin, whose false
 * answer makes it return a neutral value, then reads the shared state or queues an answer. Answers
 * are never delivered at once: answer queues a listener call, optionally with a state change that
 * goes with it, and later queues plain state changes, both to run during a later ProcessData.
 * Per-call behaviour comes from ruleFor, which can make a request fail with a reason, never
 * answer, or answer normally.
 */
#include "platform/gog/sdk/GalaxyApi.hpp"

#include <algorithm>
#include <string>

#include "platform/gog/sdk/ContextState.hpp"

using namespace galaxy::api;

namespace kvn::gog::sdk
{

namespace
{

// Only the presence of a listener goes into the call text, never the pointer itself.
std::string listenerText(const void* listener) { return listener ? "listener" : "no listener"; }

// A user without a stored token gets one made from the id, so user 42 yields "token-42".
std::string tokenOf(const UserInfo& user)
{
    return user.token.empty() ? "token-" + std::to_string(user.id) : user.token;
}

} // namespace

// --- user ---

bool UserImpl::SignedIn()
{
    return state->begin("SignedIn", "") && state->signedIn;
}

GalaxyID UserImpl::GetGalaxyID()
{
    return state->begin("GetGalaxyID", "") && state->signedIn ? state->signedInUser : 0;
}

void UserImpl::signIn(const std::string& route, IAuthListener* listener)
{
    state->authListener = listener;
    const OutcomeRule rule = state->ruleFor(route);
    if (rule.outcome == Outcome::NeverAnswer)
        return;
    // The user comes from chosenUser when that is set, else from the world's signed-in user, else
    // 0.
    const GalaxyID user = state->chosenUser ? state->chosenUser : (state->world ? state->world->signedInUser : 0);
    // A lookup failure takes the failure path even when the rule says to answer, so a missing
    // world or an unknown user gives reason FAILURE_REASON_NO_WORLD.
    if (rule.outcome == Outcome::Fail || !state->findUser(user))
    {
        const int reason = rule.outcome == Outcome::Fail ? rule.reason : FAILURE_REASON_NO_WORLD;
        state->answer(listener, [reason](IAuthListener* target) { target->OnAuthFailure(reason); });
        return;
    }
    // The sign-in state changes are queued with the success answer rather than applied here, so
    // SignedIn and GetGalaxyID still answer false and 0 until a ProcessData delivers it.
    ContextState* context = state;
    state->answer(listener, [](IAuthListener* target) { target->OnAuthSuccess(); },
                  [context, user]
                  {
                      context->signedIn = true;
                      context->signedInUser = user;
                      context->knownUsers.insert(user);
                  });
    // The state change notice is queued after the auth answer with no listener, so it goes to the
    // registered listeners of its type and carries both flags (0x0003).
    state->answer<IOperationalStateChangeListener>(
        nullptr, [](IOperationalStateChangeListener* target)
        { target->OnOperationalStateChanged(OPERATIONAL_STATE_SIGNED_IN | OPERATIONAL_STATE_LOGGED_ON); });
}

void UserImpl::SignInGalaxy(bool requireOnline, IAuthListener* listener)
{
    if (!state->begin("SignInGalaxy", std::string("requireOnline ") + (requireOnline ? "true" : "false") + ", " +
                                          listenerText(listener)))
        return;
    signIn("SignInGalaxy", listener);
}

void UserImpl::SignInSteam(const void* steamAppTicket, std::uint32_t steamAppTicketSize, const char* personaName,
                           IAuthListener* listener)
{
    if (!state->begin("SignInSteam", "ticket " + std::to_string(steamAppTicketSize) + " bytes, " +
                                         std::string(personaName ? personaName : "") + ", " + listenerText(listener)))
        return;
    const auto* bytes = static_cast<const unsigned char*>(steamAppTicket);
    // A null ticket assigns the empty range whatever the size says, so a null pointer with size 16
    // stores no bytes.
    state->steamTicket.assign(bytes, bytes ? bytes + steamAppTicketSize : bytes);
    signIn("SignInSteam", listener);
}

void UserImpl::SignInToken(const char* refreshToken, IAuthListener* listener)
{
    // The length is computed before begin because begin's text needs it; only the length of the
    // token is reported, never its content.
    const std::size_t length = refreshToken ? std::char_traits<char>::length(refreshToken) : 0;
    if (!state->begin("SignInToken", "token " + std::to_string(length) + " bytes, " + listenerText(listener)))
        return;
    signIn("SignInToken", listener);
}

bool UserImpl::IsLoggedOn()
{
    return state->begin("IsLoggedOn", "") && state->signedIn;
}

void UserImpl::GetAccessTokenCopy(char* buffer, std::uint32_t bufferLength)
{
    if (!state->begin("GetAccessTokenCopy", std::to_string(bufferLength)))
        return;
    const UserInfo* user = state->signedInInfo();
    // Without a signed-in user an empty string is copied, so the buffer still receives a
    // terminating zero byte.
    copyText(user ? tokenOf(*user) : std::string(), buffer, bufferLength);
}

// --- friends ---

void FriendsImpl::GetPersonaNameCopy(char* buffer, std::uint32_t bufferLength)
{
    if (!state->begin("GetPersonaNameCopy", std::to_string(bufferLength)))
        return;
    const UserInfo* user = state->signedInInfo();
    copyText(user ? user->name : std::string(), buffer, bufferLength);
}

std::uint32_t FriendsImpl::GetFriendCount()
{
    if (!state->begin("GetFriendCount", ""))
        return 0;
    const UserInfo* user = state->signedInInfo();
    // Friends count as known only after a RequestFriendList answer has run; until then the count
    // is 0 even when the user has friends.
    return user && state->friendListKnown ? static_cast<std::uint32_t>(user->friends.size()) : 0;
}

GalaxyID FriendsImpl::GetFriendByIndex(std::uint32_t index)
{
    if (!state->begin("GetFriendByIndex", std::to_string(index)))
        return 0;
    const UserInfo* user = state->signedInInfo();
    if (!user || !state->friendListKnown || index >= user->friends.size())
        return 0;
    return user->friends[index];
}

void FriendsImpl::GetFriendPersonaNameCopy(GalaxyID userID, char* buffer, std::uint32_t bufferLength)
{
    if (!state->begin("GetFriendPersonaNameCopy", std::to_string(userID) + ", " + std::to_string(bufferLength)))
        return;
    // Unlike GetFriendPersonaState, the name needs both a sign-in and the user in knownUsers,
    // which only sign-in, RequestUserInformation or RequestFriendList add to.
    const UserInfo* user = state->signedIn && state->knownUsers.count(userID) ? state->findUser(userID) : nullptr;
    copyText(user ? user->name : std::string(), buffer, bufferLength);
}

PersonaState FriendsImpl::GetFriendPersonaState(GalaxyID userID)
{
    if (!state->begin("GetFriendPersonaState", std::to_string(userID)))
        return PERSONA_STATE_OFFLINE;
    const UserInfo* user = state->findUser(userID);
    // The persona state is read straight from the world, with no sign-in or knownUsers check.
    return user ? static_cast<PersonaState>(user->personaState) : PERSONA_STATE_OFFLINE;
}

bool FriendsImpl::IsFriend(GalaxyID userID)
{
    if (!state->begin("IsFriend", std::to_string(userID)))
        return false;
    const UserInfo* user = state->signedInInfo();
    return user && std::find(user->friends.begin(), user->friends.end(), userID) != user->friends.end();
}

bool FriendsImpl::IsUserInTheSameGame(GalaxyID userID)
{
    if (!state->begin("IsUserInTheSameGame", std::to_string(userID)))
        return false;
    const UserInfo* user = state->findUser(userID);
    return state->signedIn && user && user->inGame;
}

bool FriendsImpl::IsUserInformationAvailable(GalaxyID userID)
{
    return state->begin("IsUserInformationAvailable", std::to_string(userID)) && state->signedIn &&
           state->knownUsers.count(userID) > 0;
}

void FriendsImpl::RequestUserInformation(GalaxyID userID, std::uint32_t avatarCriteria)
{
    if (!state->begin("RequestUserInformation", std::to_string(userID) + ", " + std::to_string(avatarCriteria)))
        return;
    // Both Fail and NeverAnswer leave the user unknown, since this request has no listener to fail
    // to.
    if (state->ruleFor("RequestUserInformation").outcome != Outcome::Answer)
        return;
    ContextState* context = state;
    state->later(
        [context, userID]
        {
            // The world is checked when the queued step runs, not when the request is made, and an
            // id the world lacks is never added.
            if (context->findUser(userID))
                context->knownUsers.insert(userID);
        });
}

void FriendsImpl::RequestFriendList()
{
    if (!state->begin("RequestFriendList", ""))
        return;
    if (state->ruleFor("RequestFriendList").outcome != Outcome::Answer)
        return;
    ContextState* context = state;
    state->later(
        [context]
        {
            // The signed-in user is also read when the step runs, so a request made before sign-in
            // still fills the list if sign-in has landed by then.
            const UserInfo* user = context->signedInInfo();
            if (!user)
                return;
            context->friendListKnown = true;
            context->knownUsers.insert(user->friends.begin(), user->friends.end());
        });
}

void FriendsImpl::SendFriendInvitation(GalaxyID userID)
{
    // Invitations have no effect on the state here; the call is only reported through begin.
    state->begin("SendFriendInvitation", std::to_string(userID));
}

void FriendsImpl::SendInvitation(GalaxyID userID, const char* connectionString)
{
    state->begin("SendInvitation", std::to_string(userID) + ", " + std::string(connectionString ? connectionString : ""));
}

void FriendsImpl::ShowOverlayInviteDialog(const char* connectionString)
{
    state->begin("ShowOverlayInviteDialog", connectionString ? connectionString : "");
}

// --- statistics ---

void StatsImpl::RequestUserStatsAndAchievements(GalaxyID userID, IUserStatsAndAchievementsRetrieveListener* listener)
{
    if (!state->begin("RequestUserStatsAndAchievements", std::to_string(userID) + ", " + listenerText(listener)))
        return;
    const OutcomeRule rule = state->ruleFor("RequestUserStatsAndAchievements");
    if (rule.outcome == Outcome::NeverAnswer)
        return;
    // A userID of 0 stands for the signed-in user as it is at request time.
    const GalaxyID user = userID ? userID : state->signedInUser;
    // Being signed in is checked now, not at delivery; a caller who is not signed in gets
    // FAILURE_REASON_UNDEFINED unless the rule gives its own reason.
    if (rule.outcome == Outcome::Fail || !state->signedIn)
    {
        const int reason = rule.outcome == Outcome::Fail ? rule.reason : FAILURE_REASON_UNDEFINED;
        state->answer(listener, [user, reason](IUserStatsAndAchievementsRetrieveListener* target)
                      { target->OnUserStatsAndAchievementsRetrieveFailure(user, reason); });
        return;
    }
    state->answer(listener, [user](IUserStatsAndAchievementsRetrieveListener* target)
                  { target->OnUserStatsAndAchievementsRetrieveSuccess(user); });
}

void StatsImpl::RequestLeaderboards(ILeaderboardsRetrieveListener* listener)
{
    if (!state->begin("RequestLeaderboards", listenerText(listener)))
        return;
    const OutcomeRule rule = state->ruleFor("RequestLeaderboards");
    if (rule.outcome == Outcome::NeverAnswer)
        return;
    // Unlike the user statistics request, leaderboards need no sign-in, so only the rule can make
    // this fail.
    if (rule.outcome == Outcome::Fail)
    {
        const int reason = rule.reason;
        state->answer(listener, [reason](ILeaderboardsRetrieveListener* target)
                      { target->OnLeaderboardsRetrieveFailure(reason); });
        return;
    }
    state->answer(listener, [](ILeaderboardsRetrieveListener* target) { target->OnLeaderboardsRetrieveSuccess(); });
}

// --- listener registrar ---

void RegistrarImpl::Register(int listenerType, IGalaxyListener* listener)
{
    // Null listeners are ignored; a listener can be registered under several types, but each type
    // and listener pair is stored once.
    if (!state->begin("Register", std::to_string(listenerType)) || !listener)
        return;
    const auto entry = std::make_pair(listenerType, listener);
    if (std::find(state->registrations.begin(), state->registrations.end(), entry) == state->registrations.end())
        state->registrations.push_back(entry);
}

void RegistrarImpl::Unregister(int listenerType, IGalaxyListener* listener)
{
    if (!state->begin("Unregister", std::to_string(listenerType)))
        return;
    auto& registrations = state->registrations;
    // Only the pair with this exact type is removed; the same listener stays registered under its
    // other types.
    registrations.erase(std::remove(registrations.begin(), registrations.end(), std::make_pair(listenerType, listener)),
                        registrations.end());
    // Answers already waiting for this listener are dropped with it, but what the library does
    // on its own side (entering a lobby, for one) still happens: the platform completes a
    // request whether or not anyone still listens for its answer.
    auto& queue = state->queue;
    for (Pending& pending : queue)
        if (pending.target == listener && pending.type == listenerType)
        {
            pending.target = nullptr;
            pending.deliver = {};
        }
    // Queued entries that still hold a state change step are kept and run on their own, while
    // those left with nothing to do are erased.
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [](const Pending& pending) { return !pending.deliver && !pending.before; }),
                queue.end());
    // The sign-in listener is forgotten only when it is unregistered under AUTH.
    if (state->authListener == listener && listenerType == AUTH)
        state->authListener = nullptr;
}

} // namespace kvn::gog::sdk

namespace galaxy::api
{

using kvn::gog::sdk::ContextState;
using kvn::gog::sdk::Interface;

void Init(const InitOptions& initOptions)
{
    ContextState& context = kvn::gog::sdk::Context::current().getState();
    // After Shutdown the context stays shut down, so a second Init does nothing.
    if (context.shutDown)
        return;
    context.world = kvn::gog::sdk::getWorld();
    if (context.world)
        kvn::gog::sdk::placeWorld(*context.world);
    context.initialised = true;
    context.shutDown = false;
    context.init.clientID = initOptions.clientID ? initOptions.clientID : "";
    context.init.clientSecret = initOptions.clientSecret ? initOptions.clientSecret : "";
    context.init.configFilePath = initOptions.configFilePath ? initOptions.configFilePath : "";
    // The flag is true only when storage path, allocator, thread factory and host are all null and
    // the port is 0.
    context.init.otherOptionsEmpty = !initOptions.storagePath && !initOptions.galaxyAllocator &&
                                     !initOptions.galaxyThreadFactory && !initOptions.host && initOptions.port == 0;
    // begin runs after the fields are set, so it sees the context as initialised; the secret is
    // reported by length only.
    context.begin("Init", context.init.clientID + ", secret " + std::to_string(context.init.clientSecret.size()) +
                              " bytes, " + context.init.configFilePath);
}

void ProcessData()
{
    ContextState& context = kvn::gog::sdk::Context::current().getState();
    if (!context.begin("ProcessData", ""))
        return;
    // Queued answers are delivered before the bots run, so anything the bots queue waits for the
    // next ProcessData.
    context.processData();
    kvn::gog::sdk::runBots();
}

void Shutdown()
{
    ContextState& context = kvn::gog::sdk::Context::current().getState();
    if (!context.begin("Shutdown", ""))
        return;
    context.shutDown = true;
    // Clearing the queue and the registrations together means no answer queued before Shutdown is
    // ever delivered.
    context.queue.clear();
    context.registrations.clear();
    context.signedIn = false;
    context.authListener = nullptr;
}

IUser* User()
{
    ContextState& context = kvn::gog::sdk::Context::current().getState();
    // Each getter hands out the address of an object held inside the context state, or null when
    // offers refuses that interface.
    return context.offers(Interface::User) ? &context.user : nullptr;
}

IFriends* Friends()
{
    ContextState& context = kvn::gog::sdk::Context::current().getState();
    return context.offers(Interface::Friends) ? &context.friends : nullptr;
}

IMatchmaking* Matchmaking()
{
    ContextState& context = kvn::gog::sdk::Context::current().getState();
    return context.offers(Interface::Matchmaking) ? &context.matchmaking : nullptr;
}

INetworking* Networking()
{
    ContextState& context = kvn::gog::sdk::Context::current().getState();
    return context.offers(Interface::Networking) ? &context.networking : nullptr;
}

IStats* Stats()
{
    ContextState& context = kvn::gog::sdk::Context::current().getState();
    return context.offers(Interface::Stats) ? &context.stats : nullptr;
}

IListenerRegistrar* ListenerRegistrar()
{
    ContextState& context = kvn::gog::sdk::Context::current().getState();
    return context.offers(Interface::ListenerRegistrar) ? &context.registrar : nullptr;
}

const IError* GetError()
{
    ContextState& context = kvn::gog::sdk::Context::current().getState();
    // An error is reported only while the context is active and one is recorded.
    return context.isActive() && context.hasError ? &context.error : nullptr;
}

} // namespace galaxy::api
