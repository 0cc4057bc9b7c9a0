// The stand-in's statistics interface: the user's statistics and achievements, and leaderboards
// with ranked entries whose details are kept as bytes.

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/gog/sdk/ContextState.hpp"

using namespace galaxy::api;

namespace kvn::gog::sdk
{

namespace
{

// Maps a null C string to an empty one, so a null name and "" read and write the same map entry,
// and the journal text never receives a null pointer.
std::string text(const char* value) { return value ? value : ""; }

// Only whether a listener was passed goes into the journal text, so journal entries do not depend
// on pointer values.
std::string statsListenerText(const void* listener) { return listener ? "listener" : "no listener"; }

// Renders detail bytes for the journal as two lowercase hex digits per byte. For example, bytes
// 0x0a and 0xff become "0aff", and an empty vector gives an empty string.
std::string hex(const std::vector<unsigned char>& bytes)
{
    std::string result;
    // Holds the two digits plus the terminating null that snprintf always writes.
    char digits[3];
    for (unsigned char byte : bytes)
    {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        result += digits;
    }
    return result;
}

} // namespace

// Orders entries by score: sort method 2 puts the highest score first, 1 puts the lowest first,
// and any other value keeps insertion order. The sort is stable, so an entry appended later stays
// behind older ones with an equal score. With method 2, scores 5, 9, 7 become 9, 7, 5.
void Board::rank()
{
    if (sortMethod == 2)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const BoardEntry& a, const BoardEntry& b) { return a.score > b.score; });
    else if (sortMethod == 1)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const BoardEntry& a, const BoardEntry& b) { return a.score < b.score; });
}

// Returns 0 when the context is inactive, the user has no stats or the stat was never set. A
// userID of 0 stands for the signed-in user.
std::int32_t StatsImpl::GetStatInt(const char* name, GalaxyID userID)
{
    if (!state->begin("GetStatInt", text(name) + ", " + std::to_string(userID)))
        return 0;
    const auto user = state->statValues.find(userID ? userID : state->signedInUser);
    if (user == state->statValues.end())
        return 0;
    const auto value = user->second.find(text(name));
    return value == user->second.end() ? 0 : value->second;
}

// Writes only for the signed-in user and only while signed in; otherwise the call is just
// journaled by begin.
void StatsImpl::SetStatInt(const char* name, std::int32_t value)
{
    if (state->begin("SetStatInt", text(name) + ", " + std::to_string(value)) && state->signedIn)
        state->statValues[state->signedInUser][text(name)] = value;
}

// Leaves unlocked and unlockTime as the caller set them when the context is inactive or the user
// or achievement is unknown, so callers should initialise them first.
void StatsImpl::GetAchievement(const char* name, bool& unlocked, std::uint32_t& unlockTime, GalaxyID userID)
{
    if (!state->begin("GetAchievement", text(name) + ", " + std::to_string(userID)))
        return;
    const auto user = state->achievements.find(userID ? userID : state->signedInUser);
    if (user == state->achievements.end())
        return;
    const auto value = user->second.find(text(name));
    if (value == user->second.end())
        return;
    unlocked = value->second;
    // No real time is kept: an unlocked achievement reports time 1 and a locked one reports 0.
    unlockTime = value->second ? 1 : 0;
}

void StatsImpl::SetAchievement(const char* name)
{
    if (state->begin("SetAchievement", text(name)) && state->signedIn)
        state->achievements[state->signedInUser][text(name)] = true;
}

// Stores false rather than erasing the name, which GetAchievement then reports as locked with time
// 0.
void StatsImpl::ClearAchievement(const char* name)
{
    if (state->begin("ClearAchievement", text(name)) && state->signedIn)
        state->achievements[state->signedInUser][text(name)] = false;
}

// Nothing is persisted; the call is only recorded through begin.
void StatsImpl::StoreStatsAndAchievements() { state->begin("StoreStatsAndAchievements", ""); }

void StatsImpl::FindLeaderboard(const char* name, ILeaderboardRetrieveListener* listener)
{
    const std::string board = text(name);
    if (!state->begin("FindLeaderboard", board + ", " + statsListenerText(listener)))
        return;
    // NeverAnswer drops the request, so the listener is never called. Fail reports the configured
    // reason even if the board exists, and an unknown board fails with FAILURE_REASON_UNDEFINED.
    const OutcomeRule rule = state->ruleFor("FindLeaderboard");
    if (rule.outcome == Outcome::NeverAnswer)
        return;
    if (rule.outcome == Outcome::Fail || !state->boards.count(board))
    {
        const int reason = rule.outcome == Outcome::Fail ? rule.reason : FAILURE_REASON_UNDEFINED;
        state->answer(listener, [board, reason](ILeaderboardRetrieveListener* target)
                      { target->OnLeaderboardRetrieveFailure(board.c_str(), reason); });
        return;
    }
    // A name set through Context::setAnsweredName replaces the requested one in the success
    // callback, so the caller can be handed a different board name than it asked for. Failures
    // always report the requested name.
    const auto answered = state->answeredNames.find("FindLeaderboard");
    const std::string answer = answered == state->answeredNames.end() ? board : answered->second;
    state->answer(listener, [answer](ILeaderboardRetrieveListener* target)
                  { target->OnLeaderboardRetrieveSuccess(answer.c_str()); });
}

// Unlike FindLeaderboard, a missing board is created here rather than failing the request.
void StatsImpl::FindOrCreateLeaderboard(const char* name, const char* displayName, int sortMethod, int displayType,
                                        ILeaderboardRetrieveListener* listener)
{
    const std::string board = text(name);
    if (!state->begin("FindOrCreateLeaderboard", board + ", " + text(displayName) + ", " + std::to_string(sortMethod) +
                                                     ", " + std::to_string(displayType) + ", " + statsListenerText(listener)))
        return;
    const OutcomeRule rule = state->ruleFor("FindOrCreateLeaderboard");
    if (rule.outcome == Outcome::NeverAnswer)
        return;
    if (rule.outcome == Outcome::Fail)
    {
        const int reason = rule.reason;
        state->answer(listener, [board, reason](ILeaderboardRetrieveListener* target)
                      { target->OnLeaderboardRetrieveFailure(board.c_str(), reason); });
        return;
    }
    // An existing board keeps its own sort method and display type; the arguments only apply to a
    // new board. A Fail rule returns before this point, so no board is created.
    if (!state->boards.count(board))
        state->boards[board] = Board{sortMethod, displayType, {}};
    const auto answered = state->answeredNames.find("FindOrCreateLeaderboard");
    const std::string answer = answered == state->answeredNames.end() ? board : answered->second;
    state->answer(listener, [answer](ILeaderboardRetrieveListener* target)
                  { target->OnLeaderboardRetrieveSuccess(answer.c_str()); });
}

// This and the next two getters return 0 for an inactive context or an unknown board, which cannot
// be told apart from a stored 0.
int StatsImpl::GetLeaderboardSortMethod(const char* name)
{
    if (!state->begin("GetLeaderboardSortMethod", text(name)))
        return 0;
    const auto board = state->boards.find(text(name));
    return board == state->boards.end() ? 0 : board->second.sortMethod;
}

int StatsImpl::GetLeaderboardDisplayType(const char* name)
{
    if (!state->begin("GetLeaderboardDisplayType", text(name)))
        return 0;
    const auto board = state->boards.find(text(name));
    return board == state->boards.end() ? 0 : board->second.displayType;
}

std::uint32_t StatsImpl::GetLeaderboardEntryCount(const char* name)
{
    if (!state->begin("GetLeaderboardEntryCount", text(name)))
        return 0;
    const auto board = state->boards.find(text(name));
    return board == state->boards.end() ? 0 : static_cast<std::uint32_t>(board->second.entries.size());
}

// Shared tail of the three entry requests. choose returns zero-based indexes into the board's
// ranked entries, and each index becomes a RequestedEntry whose rank is index + 1.
void StatsImpl::answerEntries(const std::string& request, const std::string& name,
                              std::function<std::vector<std::size_t>(const std::vector<BoardEntry>&)> choose,
                              ILeaderboardEntriesRetrieveListener* listener)
{
    const OutcomeRule rule = state->ruleFor(request);
    if (rule.outcome == Outcome::NeverAnswer)
        return;
    const auto board = state->boards.find(name);
    // This reason applies when the board exists but choose picks nothing, for example when the
    // user has no entry or the range lies past the end.
    int reason = FAILURE_REASON_NOT_FOUND_OR_NO_IMPROVEMENT;
    std::vector<RequestedEntry> chosen;
    if (rule.outcome == Outcome::Fail)
        reason = rule.reason;
    else if (board == state->boards.end())
        reason = FAILURE_REASON_UNDEFINED;
    else
        for (std::size_t index : choose(board->second.entries))
            chosen.push_back({static_cast<std::uint32_t>(index + 1), board->second.entries[index]});
    // An empty selection always answers with failure, so a success never reports zero entries.
    if (chosen.empty())
    {
        state->answer(listener, [name, reason](ILeaderboardEntriesRetrieveListener* target)
                      { target->OnLeaderboardEntriesRetrieveFailure(name.c_str(), reason); });
        return;
    }
    // The chosen entries are copied into a separate callback handed to answer, so state->requested
    // is replaced by that callback rather than here. GetRequestedLeaderboardEntryWithDetails reads
    // that list.
    ContextState* context = state;
    const auto count = static_cast<std::uint32_t>(chosen.size());
    state->answer(
        listener, [name, count](ILeaderboardEntriesRetrieveListener* target)
        { target->OnLeaderboardEntriesRetrieveSuccess(name.c_str(), count); },
        [context, chosen] { context->requested = chosen; });
}

void StatsImpl::RequestLeaderboardEntriesGlobal(const char* name, std::uint32_t rangeStart, std::uint32_t rangeEnd,
                                                ILeaderboardEntriesRetrieveListener* listener)
{
    if (!state->begin("RequestLeaderboardEntriesGlobal", text(name) + ", " + std::to_string(rangeStart) + ", " +
                                                             std::to_string(rangeEnd) + ", " + statsListenerText(listener)))
        return;
    // Selects indexes rangeStart to rangeEnd inclusive, zero-based, cut off at the board's size.
    // With 5 entries and range 1 to 10 the indexes are 1 to 4, reported as ranks 2 to 5. A start
    // past the end or above rangeEnd selects nothing.
    answerEntries("RequestLeaderboardEntriesGlobal", text(name),
                  [rangeStart, rangeEnd](const std::vector<BoardEntry>& entries)
                  {
                      std::vector<std::size_t> chosen;
                      for (std::size_t i = rangeStart; i <= rangeEnd && i < entries.size(); ++i)
                          chosen.push_back(i);
                      return chosen;
                  },
                  listener);
}

void StatsImpl::RequestLeaderboardEntriesAroundUser(const char* name, std::uint32_t countBefore,
                                                    std::uint32_t countAfter, GalaxyID userID,
                                                    ILeaderboardEntriesRetrieveListener* listener)
{
    if (!state->begin("RequestLeaderboardEntriesAroundUser",
                      text(name) + ", " + std::to_string(countBefore) + ", " + std::to_string(countAfter) + ", " +
                          std::to_string(userID) + ", " + statsListenerText(listener)))
        return;
    // A userID of 0 stands for the signed-in user.
    const GalaxyID user = userID ? userID : state->signedInUser;
    answerEntries("RequestLeaderboardEntriesAroundUser", text(name),
                  [user, countBefore, countAfter](const std::vector<BoardEntry>& entries)
                  {
                      std::vector<std::size_t> chosen;
                      const auto at = std::find_if(entries.begin(), entries.end(),
                                                   [&](const BoardEntry& entry) { return entry.user == user; });
                      // If the user has no entry, nothing is selected and the request fails.
                      if (at == entries.end())
                          return chosen;
                      const std::size_t index = static_cast<std::size_t>(at - entries.begin());
                      // The comparison keeps the unsigned subtraction from wrapping below 0.
                      // Example: a user at index 5 with countBefore 2, countAfter 3 and 7 entries
                      // gives first 3 and indexes 3 to 6, since 8 is cut off at the last entry.
                      const std::size_t first = index > countBefore ? index - countBefore : 0;
                      for (std::size_t i = first; i <= index + countAfter && i < entries.size(); ++i)
                          chosen.push_back(i);
                      return chosen;
                  },
                  listener);
}

void StatsImpl::RequestLeaderboardEntriesForUsers(const char* name, GalaxyID* userArray, std::uint32_t userArraySize,
                                                  ILeaderboardEntriesRetrieveListener* listener)
{
    // A null array gives an empty list whatever userArraySize says. The list is built before begin
    // so its ids can be journaled, separated by spaces.
    std::vector<GalaxyID> users(userArray, userArray ? userArray + userArraySize : userArray);
    std::string ids;
    for (GalaxyID id : users)
    {
        if (!ids.empty())
            ids += ' ';
        ids += std::to_string(id);
    }
    if (!state->begin("RequestLeaderboardEntriesForUsers", text(name) + ", [" + ids + "], " + statsListenerText(listener)))
        return;
    answerEntries("RequestLeaderboardEntriesForUsers", text(name),
                  [users](const std::vector<BoardEntry>& entries)
                  {
                      std::vector<std::size_t> chosen;
                      // Entries come back in board order, not in the order of userArray, and a
                      // repeated id selects its entry only once.
                      for (std::size_t i = 0; i < entries.size(); ++i)
                          if (std::find(users.begin(), users.end(), entries[i].user) != users.end())
                              chosen.push_back(i);
                      return chosen;
                  },
                  listener);
}

// Reads from the entries of the last delivered entries request. An index past them, or an inactive
// context, leaves every output unchanged.
void StatsImpl::GetRequestedLeaderboardEntryWithDetails(std::uint32_t index, std::uint32_t& rank, std::int32_t& score,
                                                        void* details, std::uint32_t detailsSize,
                                                        std::uint32_t& outDetailsSize, GalaxyID& userID)
{
    if (!state->begin("GetRequestedLeaderboardEntryWithDetails",
                      std::to_string(index) + ", " + std::to_string(detailsSize)) ||
        index >= state->requested.size())
        return;
    const RequestedEntry& requested = state->requested[index];
    rank = requested.rank;
    score = requested.entry.score;
    userID = requested.entry.user;
    // Reports the full stored size even when the buffer is smaller, so a caller can detect
    // truncation: 10 stored bytes into a 4-byte buffer copy 4 and report 10. With a null buffer
    // only the size is reported.
    outDetailsSize = static_cast<std::uint32_t>(requested.entry.details.size());
    if (details)
        std::copy_n(requested.entry.details.begin(), std::min<std::size_t>(detailsSize, requested.entry.details.size()),
                    static_cast<unsigned char*>(details));
}

// Stores the signed-in user's score only if it improves their entry or forceUpdate is set. It then
// answers with the old and new one-based ranks.
void StatsImpl::SetLeaderboardScoreWithDetails(const char* name, std::int32_t score, const void* details,
                                               std::uint32_t detailsSize, bool forceUpdate,
                                               ILeaderboardScoreUpdateListener* listener)
{
    const auto* bytes = static_cast<const unsigned char*>(details);
    // A null details pointer gives an empty blob regardless of detailsSize. The copy is taken
    // before begin so the bytes can be journaled in hex.
    std::vector<unsigned char> blob(bytes, bytes ? bytes + detailsSize : bytes);
    const std::string board = text(name);
    if (!state->begin("SetLeaderboardScoreWithDetails", board + ", " + std::to_string(score) + ", " + hex(blob) +
                                                            ", " + (forceUpdate ? "force" : "keep best") + ", " +
                                                            statsListenerText(listener)))
        return;
    const OutcomeRule rule = state->ruleFor("SetLeaderboardScoreWithDetails");
    if (rule.outcome == Outcome::NeverAnswer)
        return;
    const auto found = state->boards.find(board);
    // Without a Fail rule, a missing board or a signed-out user fails with
    // FAILURE_REASON_UNDEFINED.
    int reason = rule.outcome == Outcome::Fail ? rule.reason : FAILURE_REASON_UNDEFINED;
    std::uint32_t oldRank = 0, newRank = 0;
    bool stored = false;
    if (rule.outcome != Outcome::Fail && found != state->boards.end() && state->signedIn)
    {
        Board& target = found->second;
        const GalaxyID user = state->signedInUser;
        auto at = std::find_if(target.entries.begin(), target.entries.end(),
                               [&](const BoardEntry& entry) { return entry.user == user; });
        // Sort method 1 counts a lower score as better, and every other method a higher one; a
        // user with no entry always qualifies. Example: with method 2, a stored 50 and a new 40
        // without force give no improvement and FAILURE_REASON_NOT_FOUND_OR_NO_IMPROVEMENT.
        const bool better = at == target.entries.end() || forceUpdate ||
                            (target.sortMethod == 1 ? score < at->score : score > at->score);
        if (!better)
            reason = FAILURE_REASON_NOT_FOUND_OR_NO_IMPROVEMENT;
        else
        {
            if (at != target.entries.end())
            {
                // oldRank is taken before erasing, and stays 0 for a user who had no entry.
                oldRank = static_cast<std::uint32_t>(at - target.entries.begin() + 1);
                target.entries.erase(at);
            }
            target.entries.push_back({user, score, blob});
            target.rank();
            // The entry is searched again because rank() may have moved it. Example: with 90, 70
            // and the user's 60 (oldRank 3), posting 80 and ranking gives 90, 80, 70, so newRank
            // is 2.
            at = std::find_if(target.entries.begin(), target.entries.end(),
                              [&](const BoardEntry& entry) { return entry.user == user; });
            newRank = static_cast<std::uint32_t>(at - target.entries.begin() + 1);
            stored = true;
        }
    }
    if (!stored)
    {
        state->answer(listener, [board, score, reason](ILeaderboardScoreUpdateListener* target)
                      { target->OnLeaderboardScoreUpdateFailure(board.c_str(), score, reason); });
        return;
    }
    state->answer(listener, [board, score, oldRank, newRank](ILeaderboardScoreUpdateListener* target)
                  { target->OnLeaderboardScoreUpdateSuccess(board.c_str(), score, oldRank, newRank); });
}

// --- Context ---

void Context::setAnsweredName(const std::string& request, std::string name)
{
    // Sets the board name that the success answer of the given request reports in place of the
    // requested one.
    state->answeredNames[request] = std::move(name);
}

// Writes directly without begin, so the change is not journaled and needs no signed-in user.
void Context::setStat(GalaxyID user, const std::string& name, std::int32_t value) { state->statValues[user][name] = value; }

// Returns 0 for an unknown user or stat, like GetStatInt but without journaling or treating userID
// 0 as the signed-in user.
std::int32_t Context::getStat(GalaxyID user, const std::string& name) const
{
    const auto found = state->statValues.find(user);
    if (found == state->statValues.end())
        return 0;
    const auto value = found->second.find(name);
    return value == found->second.end() ? 0 : value->second;
}

void Context::setAchievement(GalaxyID user, const std::string& name, bool unlocked)
{
    // Writes directly for any user, without journaling or a signed-in check.
    state->achievements[user][name] = unlocked;
}

// Returns false both for a cleared achievement and for one never set.
bool Context::isAchieved(GalaxyID user, const std::string& name) const
{
    const auto found = state->achievements.find(user);
    if (found == state->achievements.end())
        return false;
    const auto value = found->second.find(name);
    return value != found->second.end() && value->second;
}

void Context::addLeaderboard(const std::string& name, int sortMethod, int displayType)
{
    // Replaces any board of that name, dropping its entries.
    state->boards[name] = Board{sortMethod, displayType, {}};
}

void Context::setLeaderboardEntry(const std::string& name, GalaxyID user, std::int32_t score,
                                  std::vector<unsigned char> details)
{
    // operator[] creates a missing board with default-initialised fields.
    Board& board = state->boards[name];
    // Removing the user's earlier entries first leaves this user with exactly one entry. Unlike
    // SetLeaderboardScoreWithDetails, the new score replaces the old one even when it is worse.
    board.entries.erase(std::remove_if(board.entries.begin(), board.entries.end(),
                                       [&](const BoardEntry& entry) { return entry.user == user; }),
                        board.entries.end());
    board.entries.push_back({user, score, std::move(details)});
    board.rank();
}

// Returns the bytes of the first entry matching the user, or an empty vector for an unknown board
// or user.
std::vector<unsigned char> Context::getLeaderboardDetails(const std::string& name, GalaxyID user) const
{
    const auto board = state->boards.find(name);
    if (board == state->boards.end())
        return {};
    for (const BoardEntry& entry : board->second.entries)
        if (entry.user == user)
            return entry.details;
    return {};
}

} // namespace kvn::gog::sdk
