// Matchmaking and peer-to-peer packets of the stand-in: lobbies and packet queues live in one
// space shared by every simulated process; notices reach the processes of the users concerned.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gog/sdk/ContextState.hpp"

using namespace galaxy::api;

namespace kvn::gog::sdk
{

namespace
{

// Runs the lobbies and peer-to-peer packet queues that every simulated process shares. All of it
// sits in one function-local LobbySpace: lobbies by ID, the next-ID counter, pings, and per-user
// inboxes keyed by channel. A context's user is found by matching self() across liveContexts. Most
// matchmaking calls first pass ContextState::begin and then ruleFor, whose outcome (NeverAnswer,
// Fail or Answer) decides whether and how a listener is answered. Deferred lambdas given to answer
// change shared state at delivery time. Context methods let a driver insert lobbies, move members
// and mark lobby data as failing, without any SDK call.
std::string lobbyListenerText(const void* listener) { return listener ? "listener" : "no listener"; }

bool isMember(const LobbyInfo& lobby, GalaxyID user)
{
    return std::find(lobby.members.begin(), lobby.members.end(), user) != lobby.members.end();
}

// Erase-remove drops every copy of the user, not only the first one.
void removeMember(LobbyInfo& lobby, GalaxyID user)
{
    lobby.members.erase(std::remove(lobby.members.begin(), lobby.members.end(), user), lobby.members.end());
}

// Tells every process of the lobby's remaining members that the lobby closed, and drops it.
void closeLobby(GalaxyID lobbyID)
{
    auto& lobbies = lobbySpace().lobbies;
    const auto it = lobbies.find(lobbyID);
    if (it == lobbies.end())
        return;
    // Copied before the erase, because erase destroys the LobbyInfo that holds the member list.
    const std::vector<GalaxyID> members = it->second.members;
    lobbies.erase(it);
    for (GalaxyID member : members)
        for (ContextState* context : contextsOf(member))
            context->answer<ILobbyLeftListener>(nullptr, [lobbyID](ILobbyLeftListener* target)
                                                { target->OnLobbyLeft(lobbyID, LOBBY_LEAVE_REASON_LOBBY_CLOSED); });
}

} // namespace

// Does nothing unless the user is currently a member. Otherwise it removes them, tells the rest
// and, if the user owned the lobby, closes it. The departing owner is already out of the member
// list, so closeLobby sends LOBBY_CLOSED only to the others.
void dropMember(GalaxyID lobbyID, GalaxyID user, int change)
{
    auto& lobbies = lobbySpace().lobbies;
    const auto it = lobbies.find(lobbyID);
    if (it == lobbies.end() || !isMember(it->second, user))
        return;
    removeMember(it->second, user);
    // Runs after the removal, so the departing user is not among the members told. Passing them as
    // except keeps that true even if the list somehow still held them.
    announceMemberState(lobbyID, user, change, user);
    if (it->second.owner == user)
        closeLobby(lobbyID);
}

// Skips IDs already in use, such as ones inserted by addLobby. Example: nextLobby is 5 and lobbies
// 5 and 6 exist, so this returns 7 and leaves nextLobby at 8.
GalaxyID newLobbyID()
{
    LobbySpace& space = lobbySpace();
    while (space.lobbies.count(space.nextLobby))
        ++space.nextLobby;
    return space.nextLobby++;
}

// One instance per process, built on first use and shared by every ContextState, so all simulated
// users see the same lobbies.
LobbySpace& lobbySpace()
{
    static LobbySpace space;
    return space;
}

std::vector<ContextState*>& liveContexts()
{
    static std::vector<ContextState*> contexts;
    return contexts;
}

// A user can have several live contexts, and each one is returned. User 0 matches none, so notices
// meant for ID 0 reach nobody.
std::vector<ContextState*> contextsOf(GalaxyID user)
{
    std::vector<ContextState*> found;
    for (ContextState* context : liveContexts())
        if (user != 0 && context->self() == user)
            found.push_back(context);
    return found;
}

// Tells every context of every member except except about member's change. The int change is cast
// to LobbyMemberStateChange unchecked, and nothing is sent if the lobby is gone.
void announceMemberState(GalaxyID lobbyID, GalaxyID member, int change, GalaxyID except)
{
    const auto it = lobbySpace().lobbies.find(lobbyID);
    if (it == lobbySpace().lobbies.end())
        return;
    for (GalaxyID other : it->second.members)
        if (other != except)
            for (ContextState* context : contextsOf(other))
                context->answer<ILobbyMemberStateListener>(
                    nullptr, [lobbyID, member, change](ILobbyMemberStateListener* target)
                    { target->OnLobbyMemberStateChanged(lobbyID, member, static_cast<LobbyMemberStateChange>(change)); });
}

std::optional<LobbyView> findLobby(GalaxyID lobbyID)
{
    const auto it = lobbySpace().lobbies.find(lobbyID);
    if (it == lobbySpace().lobbies.end())
        return std::nullopt;
    const LobbyInfo& lobby = it->second;
    return LobbyView{lobby.owner, lobby.members, lobby.type, lobby.maxMembers, lobby.joinable, lobby.topology};
}

// Replaces the whole space: lobbies, pings, inboxes and the ID counter all start over.
// liveContexts is left as it is.
void resetLobbySpace() { lobbySpace() = LobbySpace(); }

void setPing(GalaxyID id, int milliseconds) { lobbySpace().pings[id] = milliseconds; }

// operator[] creates the recipient's inbox and the channel queue on first use. Packets join at the
// back and are read from the front, so each channel is first in, first out.
void deliverPacket(GalaxyID sender, GalaxyID recipient, std::uint8_t channel, std::vector<unsigned char> bytes)
{
    lobbySpace().inboxes[recipient][channel].push_back({sender, std::move(bytes)});
}

// Uses find rather than operator[], so polling an empty user or channel creates no entries.
std::size_t countWaitingPackets(GalaxyID user, std::uint8_t channel)
{
    auto& inboxes = lobbySpace().inboxes;
    const auto it = inboxes.find(user);
    if (it == inboxes.end())
        return 0;
    const auto queue = it->second.find(channel);
    return queue == it->second.end() ? 0 : queue->second.size();
}

// This process gets its own OnLobbyLeft before the membership changes. USER_LEFT is reported to
// the others as LEFT, and every other reason as DISCONNECTED. If the user owned the lobby, the
// close that follows does not notify them again.
void Context::raiseLobbyLeft(GalaxyID lobbyID, int reason)
{
    const GalaxyID user = state->self();
    state->answer<ILobbyLeftListener>(nullptr, [lobbyID, reason](ILobbyLeftListener* target)
                                      { target->OnLobbyLeft(lobbyID, static_cast<LobbyLeaveReason>(reason)); });
    dropMember(lobbyID, user,
               reason == LOBBY_LEAVE_REASON_USER_LEFT ? LOBBY_MEMBER_STATE_CHANGED_LEFT
                                                      : LOBBY_MEMBER_STATE_CHANGED_DISCONNECTED);
}

// ENTERED adds the member without a capacity or joinable check, and skips the add if they are
// already in. It then tells the others. Every other change goes through dropMember, which closes
// the lobby when the member is its owner.
void Context::changeLobbyMember(GalaxyID lobbyID, GalaxyID member, int change)
{
    const auto it = lobbySpace().lobbies.find(lobbyID);
    if (it == lobbySpace().lobbies.end())
        return;
    if (change == LOBBY_MEMBER_STATE_CHANGED_ENTERED)
    {
        if (!isMember(it->second, member))
            it->second.members.push_back(member);
        announceMemberState(lobbyID, member, change, member);
        return;
    }
    dropMember(lobbyID, member, change);
}

// connectionText is captured by copy, so the c_str pointer handed to the listener stays valid
// until the deferred call runs.
void Context::raiseGameJoinRequest(GalaxyID user, const std::string& connectionText)
{
    state->answer<IGameJoinRequestedListener>(nullptr, [user, connectionText](IGameJoinRequestedListener* target)
                                              { target->OnGameJoinRequested(user, connectionText.c_str()); });
}

// Holds every packet this context sent, with its original target, even ones later routed to a
// lobby owner.
const std::vector<SentPacket>& Context::getSentPackets() const { return state->sentPackets; }

void Context::clearSentPackets() { state->sentPackets.clear(); }

// --- matchmaking ---

void MatchmakingImpl::CreateLobby(LobbyType lobbyType, std::uint32_t maxMembers, bool joinable,
                                  LobbyTopologyType lobbyTopologyType, ILobbyCreatedListener* lobbyCreatedListener,
                                  ILobbyEnteredListener* lobbyEnteredListener)
{
    // begin records the call text in the journal (getLobbyListLimit parses it back) and can stop
    // the call altogether.
    if (!state->begin("CreateLobby", std::to_string(lobbyType) + ", " + std::to_string(maxMembers) + ", " +
                                         (joinable ? "joinable" : "not joinable") + ", topology " +
                                         std::to_string(lobbyTopologyType) + ", " +
                                         lobbyListenerText(lobbyCreatedListener) + ", " +
                                         lobbyListenerText(lobbyEnteredListener)))
        return;
    const OutcomeRule rule = state->ruleFor("CreateLobby");
    // Under NeverAnswer nothing is created and neither listener hears anything.
    if (rule.outcome == Outcome::NeverAnswer)
        return;
    const GalaxyID owner = state->self();
    // A process whose self() is 0 cannot own a lobby. It gets lobby ID 0 with
    // LOBBY_CREATE_RESULT_ERROR, and its entered listener is never called.
    if (rule.outcome == Outcome::Fail || owner == 0)
    {
        state->answer(lobbyCreatedListener, [](ILobbyCreatedListener* target)
                      { target->OnLobbyCreated(0, LOBBY_CREATE_RESULT_ERROR); });
        return;
    }
    LobbySpace& space = lobbySpace();
    // The lobby exists in the shared space right away, so other processes can list or join it
    // before the creator's OnLobbyCreated is delivered.
    const GalaxyID lobbyID = newLobbyID();
    LobbyInfo lobby;
    lobby.owner = owner;
    lobby.members = {owner};
    lobby.type = lobbyType;
    lobby.maxMembers = maxMembers;
    lobby.joinable = joinable;
    lobby.topology = lobbyTopologyType;
    space.lobbies[lobbyID] = std::move(lobby);
    state->answer(lobbyCreatedListener, [lobbyID](ILobbyCreatedListener* target)
                  { target->OnLobbyCreated(lobbyID, LOBBY_CREATE_RESULT_SUCCESS); });
    state->answer(lobbyEnteredListener, [lobbyID](ILobbyEnteredListener* target)
                  { target->OnLobbyEntered(lobbyID, LOBBY_ENTER_RESULT_SUCCESS); });
}

void MatchmakingImpl::JoinLobby(GalaxyID lobbyID, ILobbyEnteredListener* listener)
{
    if (!state->begin("JoinLobby", std::to_string(lobbyID) + ", " + lobbyListenerText(listener)))
        return;
    const OutcomeRule rule = state->ruleFor("JoinLobby");
    if (rule.outcome == Outcome::NeverAnswer)
        return;
    const GalaxyID user = state->self();
    // Decided when the answer is delivered, so a lobby closed meanwhile refuses the entry.
    auto result = std::make_shared<int>(LOBBY_ENTER_RESULT_SUCCESS);
    // rule.reason is raised to at least 1, so a Fail rule with reason 0 still refuses; 0 is what
    // means no refusal. Example: reason 0 gives refusal 1.
    const int refusal = rule.outcome == Outcome::Fail ? std::max(rule.reason, 1) : 0;
    state->answer(
        listener, [lobbyID, result](ILobbyEnteredListener* target)
        { target->OnLobbyEntered(lobbyID, static_cast<LobbyEnterResult>(*result)); },
        [lobbyID, user, result, refusal]
        {
            auto& lobbies = lobbySpace().lobbies;
            const auto it = lobbies.find(lobbyID);
            // The checks run in priority order: forced refusal, missing lobby, unset user or
            // closed lobby, then capacity. Only the first match sets the result.
            if (refusal)
                *result = refusal;
            else if (it == lobbies.end())
                *result = LOBBY_ENTER_RESULT_LOBBY_DOES_NOT_EXIST;
            else if (user == 0 || !it->second.joinable)
                *result = LOBBY_ENTER_RESULT_ERROR;
            else if (!isMember(it->second, user) && it->second.members.size() >= it->second.maxMembers)
                *result = LOBBY_ENTER_RESULT_LOBBY_IS_FULL;
            // *result is tested first, so it->second is read only when the lobby was found. A
            // member who joins again gets success, with no duplicate entry and no announcement.
            if (*result != LOBBY_ENTER_RESULT_SUCCESS || isMember(it->second, user))
                return;
            it->second.members.push_back(user);
            // The joiner is left out here and learns of the entry only through its own
            // OnLobbyEntered.
            announceMemberState(lobbyID, user, LOBBY_MEMBER_STATE_CHANGED_ENTERED, user);
        });
}

// Uses no ruleFor. A user who is not a member, or a missing lobby, returns silently and the
// listener is never called.
void MatchmakingImpl::LeaveLobby(GalaxyID lobbyID, ILobbyLeftListener* listener)
{
    if (!state->begin("LeaveLobby", std::to_string(lobbyID) + ", " + lobbyListenerText(listener)))
        return;
    const GalaxyID user = state->self();
    const auto it = lobbySpace().lobbies.find(lobbyID);
    if (it == lobbySpace().lobbies.end() || !isMember(it->second, user))
        return;
    // Removed and announced to the others before this process's own OnLobbyLeft is queued.
    dropMember(lobbyID, user, LOBBY_MEMBER_STATE_CHANGED_LEFT);
    state->answer(listener, [lobbyID](ILobbyLeftListener* target)
                  { target->OnLobbyLeft(lobbyID, LOBBY_LEAVE_REASON_USER_LEFT); });
}

// Journalled, unlike the member queries below.
GalaxyID MatchmakingImpl::GetLobbyOwner(GalaxyID lobbyID)
{
    if (!state->begin("GetLobbyOwner", std::to_string(lobbyID)))
        return 0;
    const auto it = lobbySpace().lobbies.find(lobbyID);
    return it == lobbySpace().lobbies.end() ? 0 : it->second.owner;
}

// Member queries run for every packet a lobby owner receives: they are not journalled.
std::uint32_t MatchmakingImpl::GetNumLobbyMembers(GalaxyID lobbyID)
{
    const auto it = lobbySpace().lobbies.find(lobbyID);
    // Returns 0 while the context is inactive, even for a lobby that exists.
    return !state->isActive() || it == lobbySpace().lobbies.end()
               ? 0
               : static_cast<std::uint32_t>(it->second.members.size());
}

GalaxyID MatchmakingImpl::GetLobbyMemberByIndex(GalaxyID lobbyID, std::uint32_t index)
{
    const auto it = lobbySpace().lobbies.find(lobbyID);
    // An index past the member list returns 0. Members keep their join order, with the creator
    // first.
    if (!state->isActive() || it == lobbySpace().lobbies.end() || index >= it->second.members.size())
        return 0;
    return it->second.members[index];
}

std::uint32_t MatchmakingImpl::GetMaxNumLobbyMembers(GalaxyID lobbyID)
{
    const auto it = lobbySpace().lobbies.find(lobbyID);
    return !state->isActive() || it == lobbySpace().lobbies.end() ? 0 : it->second.maxMembers;
}

void MatchmakingImpl::AddRequestLobbyListResultCountFilter(std::uint32_t limit)
{
    if (!state->begin("AddRequestLobbyListResultCountFilter", std::to_string(limit)))
        return;
    // Kept on the context until the next successful RequestLobbyList uses it up.
    state->listLimit = limit;
    state->listLimitSet = true;
}

void MatchmakingImpl::RequestLobbyList(bool allowFullLobbies, ILobbyListListener* listener)
{
    if (!state->begin("RequestLobbyList", std::string(allowFullLobbies ? "full lobbies" : "no full lobbies") + ", " +
                                              lobbyListenerText(listener)))
        return;
    const OutcomeRule rule = state->ruleFor("RequestLobbyList");
    if (rule.outcome == Outcome::NeverAnswer)
        return;
    if (rule.outcome == Outcome::Fail)
    {
        state->answer(listener, [](ILobbyListListener* target) { target->OnLobbyList(0, LOBBY_LIST_RESULT_ERROR); });
        return;
    }
    // The filter holds for one request.
    const std::uint32_t limit = state->listLimitSet ? state->listLimit : 50;
    state->listLimitSet = false;
    std::vector<GalaxyID> listed;
    // The limit counts only the lobbies listed. Example: limit 2 and lobbies A (full), B and C,
    // without full lobbies allowed, gives B and C.
    for (const auto& [id, lobby] : lobbySpace().lobbies)
        if (listed.size() < limit && (allowFullLobbies || lobby.members.size() < lobby.maxMembers))
            listed.push_back(id);
    // The count is fixed now, but listedLobbies is replaced only when the answer is delivered.
    // Until then GetLobbyByIndex still reads the previous list.
    auto count = std::make_shared<std::uint32_t>(static_cast<std::uint32_t>(listed.size()));
    ContextState* context = state;
    state->answer(
        listener, [count](ILobbyListListener* target) { target->OnLobbyList(*count, LOBBY_LIST_RESULT_SUCCESS); },
        [context, listed] { context->listedLobbies = listed; });
}

GalaxyID MatchmakingImpl::GetLobbyByIndex(std::uint32_t index)
{
    // An index beyond the last delivered list returns 0.
    if (!state->begin("GetLobbyByIndex", std::to_string(index)) || index >= state->listedLobbies.size())
        return 0;
    return state->listedLobbies[index];
}

void MatchmakingImpl::RequestLobbyData(GalaxyID lobbyID, ILobbyDataRetrieveListener* listener)
{
    if (!state->begin("RequestLobbyData", std::to_string(lobbyID) + ", " + lobbyListenerText(listener)))
        return;
    if (state->ruleFor("RequestLobbyData").outcome == Outcome::NeverAnswer)
        return;
    // Fails for lobbies marked by setLobbyDataFailing and for lobbies that no longer exist.
    const bool failing = state->failingLobbyData.count(lobbyID) > 0 || !lobbySpace().lobbies.count(lobbyID);
    if (failing)
        state->answer(listener, [lobbyID](ILobbyDataRetrieveListener* target)
                      { target->OnLobbyDataRetrieveFailure(lobbyID, FAILURE_REASON_UNDEFINED); });
    else
        state->answer(listener,
                      [lobbyID](ILobbyDataRetrieveListener* target) { target->OnLobbyDataRetrieveSuccess(lobbyID); });
    // Tags the answer just queued with the lobby ID, on either branch. heldFor is only set here;
    // how delivery uses it lies outside these functions.
    state->queue.back().heldFor = lobbyID;
}

std::uint32_t MatchmakingImpl::GetLobbyDataCount(GalaxyID lobbyID)
{
    const auto it = lobbySpace().lobbies.find(lobbyID);
    if (!state->begin("GetLobbyDataCount", std::to_string(lobbyID)) || it == lobbySpace().lobbies.end())
        return 0;
    return static_cast<std::uint32_t>(it->second.data.size());
}

// Entries keep insertion order. Updating a key keeps its index, while deleting a key shifts every
// later entry down by one.
bool MatchmakingImpl::GetLobbyDataByIndex(GalaxyID lobbyID, std::uint32_t index, char* key, std::uint32_t keyLength,
                                          char* value, std::uint32_t valueLength)
{
    const auto it = lobbySpace().lobbies.find(lobbyID);
    if (!state->begin("GetLobbyDataByIndex", std::to_string(lobbyID) + ", " + std::to_string(index)) ||
        it == lobbySpace().lobbies.end() || index >= it->second.data.size())
        return false;
    // Both strings go through copyText with the caller's buffer lengths.
    copyText(it->second.data[index].first, key, keyLength);
    copyText(it->second.data[index].second, value, valueLength);
    return true;
}

namespace
{

// The lobby when the process's user owns it.
LobbyInfo* ownedLobby(ContextState* state, GalaxyID lobbyID)
{
    const auto it = lobbySpace().lobbies.find(lobbyID);
    return it == lobbySpace().lobbies.end() || it->second.owner != state->self() ? nullptr : &it->second;
}

} // namespace

// Returns true only when this process's user owns the lobby. Members who are not the owner cannot
// change it.
bool MatchmakingImpl::SetLobbyJoinable(GalaxyID lobbyID, bool joinable)
{
    if (!state->begin("SetLobbyJoinable", std::to_string(lobbyID) + ", " + (joinable ? "true" : "false")))
        return false;
    LobbyInfo* lobby = ownedLobby(state, lobbyID);
    if (lobby)
        lobby->joinable = joinable;
    return lobby != nullptr;
}

bool MatchmakingImpl::SetLobbyType(GalaxyID lobbyID, LobbyType lobbyType)
{
    if (!state->begin("SetLobbyType", std::to_string(lobbyID) + ", " + std::to_string(lobbyType)))
        return false;
    LobbyInfo* lobby = ownedLobby(state, lobbyID);
    if (lobby)
        lobby->type = lobbyType;
    return lobby != nullptr;
}

bool MatchmakingImpl::SetLobbyData(GalaxyID lobbyID, const char* key, const char* value)
{
    // A null key or value is stored as an empty string instead of being rejected.
    const std::string k = key ? key : "", v = value ? value : "";
    if (!state->begin("SetLobbyData", std::to_string(lobbyID) + ", " + k + ", " + v))
        return false;
    LobbyInfo* lobby = ownedLobby(state, lobbyID);
    if (!lobby)
        return false;
    // Overwrites the first entry with a matching key in place. A new key is appended at the end.
    for (auto& pair : lobby->data)
        if (pair.first == k)
        {
            pair.second = v;
            return true;
        }
    lobby->data.emplace_back(k, v);
    return true;
}

bool MatchmakingImpl::DeleteLobbyData(GalaxyID lobbyID, const char* key)
{
    const std::string k = key ? key : "";
    if (!state->begin("DeleteLobbyData", std::to_string(lobbyID) + ", " + k))
        return false;
    LobbyInfo* lobby = ownedLobby(state, lobbyID);
    if (!lobby)
        return false;
    // Removes every entry with the key and reports success even when none matched, as long as the
    // caller owns the lobby.
    lobby->data.erase(std::remove_if(lobby->data.begin(), lobby->data.end(),
                                     [&](const auto& pair) { return pair.first == k; }),
                      lobby->data.end());
    return true;
}

void Context::holdLobbyData(GalaxyID lobby) { state->heldLobbyData.insert(lobby); }

void Context::releaseLobbyData(GalaxyID lobby) { state->heldLobbyData.erase(lobby); }

// Marks or unmarks a lobby so that RequestLobbyData answers with OnLobbyDataRetrieveFailure.
void Context::setLobbyDataFailing(GalaxyID lobby, bool failing)
{
    if (failing)
        state->failingLobbyData.insert(lobby);
    else
        state->failingLobbyData.erase(lobby);
}

// Inserts a public star-topology lobby directly, with no journal entry and no notices.
// otherMembers follow the owner in order and are not checked for duplicates or against maxMembers.
GalaxyID Context::addLobby(GalaxyID owner, std::uint32_t maxMembers, std::vector<GalaxyID> otherMembers,
                           std::vector<std::pair<std::string, std::string>> data)
{
    LobbySpace& space = lobbySpace();
    const GalaxyID lobbyID = newLobbyID();
    LobbyInfo& lobby = space.lobbies[lobbyID];
    lobby.owner = owner;
    lobby.members = {owner};
    lobby.members.insert(lobby.members.end(), otherMembers.begin(), otherMembers.end());
    lobby.type = LOBBY_TYPE_PUBLIC;
    lobby.maxMembers = maxMembers;
    lobby.topology = LOBBY_TOPOLOGY_TYPE_STAR;
    lobby.data = std::move(data);
    return lobbyID;
}

std::optional<std::uint32_t> Context::getLobbyListLimit() const
{
    // Scans the journal newest first, so the most recent filter call wins, even one a later
    // RequestLobbyList has already used up.
    for (auto it = state->journal.rbegin(); it != state->journal.rend(); ++it)
        if (it->rfind("AddRequestLobbyListResultCountFilter(", 0) == 0)
            return static_cast<std::uint32_t>(std::stoul(it->substr(37)));
    return std::nullopt;
}

// --- networking ---

bool NetworkingImpl::SendP2PPacket(GalaxyID galaxyID, const void* data, std::uint32_t dataSize, P2PSendType sendType,
                                   std::uint8_t channel)
{
    if (!state->begin("SendP2PPacket", std::to_string(galaxyID) + ", " + std::to_string(dataSize) + " bytes, type " +
                                           std::to_string(sendType) + ", channel " + std::to_string(channel)))
        return false;
    const GalaxyID sender = state->self();
    // Any outcome other than Answer fails the send. A null pointer is accepted only with size 0,
    // which sends an empty packet.
    if (state->ruleFor("SendP2PPacket").outcome != Outcome::Answer || sender == 0 || (!data && dataSize > 0))
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::vector<unsigned char> packet(bytes, bytes + dataSize);
    state->sentPackets.push_back({galaxyID, packet, sendType, channel});
    const auto lobby = lobbySpace().lobbies.find(galaxyID);
    // A target that is a lobby ID goes to that lobby's owner, and any other target is taken as a
    // user. An owner sending to its own lobby therefore gets the packet itself.
    const GalaxyID recipient = lobby == lobbySpace().lobbies.end() ? galaxyID : lobby->second.owner;
    deliverPacket(sender, recipient, channel, std::move(packet));
    return true;
}

// The two reads are called for every channel on every frame: they are not journalled.
bool NetworkingImpl::IsP2PPacketAvailable(std::uint32_t* outMsgSize, std::uint8_t channel)
{
    const GalaxyID user = state->self();
    if (user == 0 || countWaitingPackets(user, channel) == 0)
        return false;
    if (outMsgSize)
        *outMsgSize = static_cast<std::uint32_t>(lobbySpace().inboxes[user][channel].front().bytes.size());
    return true;
}

bool NetworkingImpl::ReadP2PPacket(void* dest, std::uint32_t destSize, std::uint32_t* outMsgSize,
                                   GalaxyID& outGalaxyID, std::uint8_t channel)
{
    const GalaxyID user = state->self();
    if (user == 0 || countWaitingPackets(user, channel) == 0)
        return false;
    // The inbox and channel entries are known to exist, because countWaitingPackets just found
    // packets there.
    auto& queue = lobbySpace().inboxes[user][channel];
    ReceivedPacket packet = std::move(queue.front());
    queue.pop_front();
    // Packets longer than destSize are cut short and still leave the queue. Example: a 100-byte
    // packet read into 64 bytes copies 64 and loses the other 36, and outMsgSize reports 64.
    const std::uint32_t size = std::min<std::uint32_t>(destSize, static_cast<std::uint32_t>(packet.bytes.size()));
    if (size > 0)
        std::memcpy(dest, packet.bytes.data(), size);
    if (outMsgSize)
        *outMsgSize = size;
    outGalaxyID = packet.sender;
    return true;
}

int NetworkingImpl::GetPingWith(GalaxyID galaxyID)
{
    if (!state->begin("GetPingWith", std::to_string(galaxyID)))
        return 0;
    const auto it = lobbySpace().pings.find(galaxyID);
    // Users with no ping set through setPing report 0.
    return it == lobbySpace().pings.end() ? 0 : it->second;
}

} // namespace kvn::gog::sdk
