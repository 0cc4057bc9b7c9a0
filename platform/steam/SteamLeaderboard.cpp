/*
 * Implements leaderboards, their entry ranges and entry attachments on top of Steam's asynchronous
 * user-stats and remote-storage calls. Each request returns its object at once with a status. The
 * Steam call handle is wrapped in a call-result handle and handed to the Steam API object, and a
 * lambda holding a shared_ptr to the object updates it when Steam answers. A found leaderboard
 * hands out ranges, whose entries download their attachments lazily on first request. A score
 * submission chains upload, file write, share and attach, each awaited through the same range, so
 * that range ends as Ready, NotAvailable or Failed.
 */
#include "platform/steam/SteamLeaderboard.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/leaderboards/NullLeaderboard.hpp"
#include "game/Numbers.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::leaderboards
{

namespace
{

// Callback id and answer size pairs given to makeCallResultHandle for each kind of asynchronous
// call.
constexpr std::int32_t FoundResult = 1104;
constexpr std::int32_t FoundSize = 16;
constexpr std::int32_t DownloadedResult = 1105;
constexpr std::int32_t DownloadedSize = 24;
constexpr std::int32_t UploadedResult = 1106;
constexpr std::int32_t UploadedSize = 32;
constexpr std::int32_t SharedResult = 1307;
constexpr std::int32_t SharedSize = 280;
constexpr std::int32_t AttachedResult = 1111;
constexpr std::int32_t AttachedSize = 16;
constexpr std::int32_t UGCDownloadedResult = 1317;
constexpr std::int32_t UGCDownloadedSize = 296;
constexpr std::int32_t ResultOK = 1;
// Limit on details per entry, applied both when reading entries from Steam and when submitting.
constexpr int MaxDetails = 64;
// An entry file equal to 0 or to this all-ones value means the entry has no attachment.
constexpr std::uint64_t NoFile = std::numeric_limits<std::uint64_t>::max();

// Request kinds passed to DownloadLeaderboardEntries.
enum EntryRequest : int
{
    Global = 0,
    AroundUser = 1,
    Friends = 2
};

// memcpy into a zeroed struct avoids any alignment demand on the payload. A null pointer yields
// all-zero fields, which most callers read as failure or not found; a range download reads them as
// zero entries.
template <typename Answer> Answer read(const void* data)
{
    Answer answer{};
    if (data)
        std::memcpy(&answer, data, sizeof(answer));
    return answer;
}

} // namespace

// Sort modes other than Descending and Ascending become 0.
std::int32_t toSteamSortMethod(std::int32_t sortMode)
{
    switch (sortMode)
    {
    case LeaderboardAttributes::Descending:
        return 2;
    case LeaderboardAttributes::Ascending:
        return 1;
    default:
        return 0;
    }
}

std::int32_t toSteamDisplayType(std::int32_t displayMode)
{
    // Modes 1 to 3 pass through unchanged and any other value becomes 0; onFound uses the same
    // check on Steam's answer.
    return displayMode >= 1 && displayMode <= 3 ? displayMode : 0;
}

std::int32_t toSteamUploadMethod(std::int32_t updateMode)
{
    // Update modes other than KeepBest and ForceUpdate become 0.
    switch (updateMode)
    {
    case LeaderboardSubmission::KeepBest:
        return 1;
    case LeaderboardSubmission::ForceUpdate:
        return 2;
    default:
        return 0;
    }
}

// --- attachment ---

std::shared_ptr<SteamLeaderboardAttachment> SteamLeaderboardAttachment::download(kvn::steam::SteamAPI& api, std::uint64_t file)
{
    // The attachment is returned before Steam answers; only the zero-call branch or onDownloaded
    // changes its status.
    auto attachment = std::make_shared<SteamLeaderboardAttachment>();
    const SteamCallHandle call = SteamAPI_ISteamRemoteStorage_UGCDownload(SteamAPI_SteamRemoteStorage(), file, 0);
    if (call == 0)
    {
        attachment->status = Failed;
        return attachment;
    }
    // The lambda holds a shared_ptr to the attachment, so the attachment outlives callers that
    // drop theirs while the lambda is held.
    attachment->handle = kvn::steam::priv::makeCallResultHandle(
        [attachment](void* answer, bool ioFailure) { attachment->onDownloaded(answer, ioFailure); }, UGCDownloadedResult,
        UGCDownloadedSize, call);
    api.addPendingHandle(attachment->handle);
    return attachment;
}

void SteamLeaderboardAttachment::onDownloaded(const void* answerData, bool ioFailure)
{
    const SteamUGCDownloaded answer = read<SteamUGCDownloaded>(answerData);
    // A negative size counts as failure; a size of 0 counts as a successful download with nothing
    // in it.
    if (ioFailure || answer.result != ResultOK || answer.size < 0)
    {
        status = Failed;
        return;
    }
    if (answer.size == 0)
    {
        status = NotAvailable;
        return;
    }
    // Steam has the whole file at hand by now: one read fetches it and closes it.
    std::string buffer(static_cast<std::size_t>(answer.size), '\0');
    const std::int32_t read =
        SteamAPI_ISteamRemoteStorage_UGCRead(SteamAPI_SteamRemoteStorage(), answer.file, buffer.data(), answer.size, 0, 2);
    if (read <= 0)
    {
        status = Failed;
        return;
    }
    // A short read keeps what was read, never the zeros behind it.
    buffer.resize(static_cast<std::size_t>(std::min(read, answer.size)));
    data = std::move(buffer);
    status = Ready;
}

// --- range ---

const SteamLeaderboardRange::Entry& SteamLeaderboardRange::entryAt(std::int32_t index) const
{
    // One shared default entry is returned for every out-of-range index, so callers get a
    // reference without checking bounds.
    static const Entry empty;
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
        return empty;
    return entries[static_cast<std::size_t>(index)];
}

bool SteamLeaderboardRange::isEntryWithAttachment(std::int32_t index) const
{
    const std::uint64_t file = entryAt(index).file;
    return file != 0 && file != NoFile;
}

std::shared_ptr<AbstractLeaderboardAttachment> SteamLeaderboardRange::getEntryAttachment(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
        return getNullLeaderboardAttachment();
    // entries changes inside a const method, so it must be mutable; each entry's attachment is
    // created once and then cached.
    Entry& entry = entries[static_cast<std::size_t>(index)];
    if (!entry.attachment)
    {
        // Entries without a file get the null attachment and never start a Steam download.
        if (entry.file == 0 || entry.file == NoFile)
            entry.attachment = getNullLeaderboardAttachment();
        else
            entry.attachment = SteamLeaderboardAttachment::download(*api, entry.file);
    }
    return entry.attachment;
}

bool SteamLeaderboardRange::await(SteamCallHandle call, std::int32_t callbackId, std::int32_t size,
                                  kvn::steam::priv::CallbackHandler handler)
{
    // A zero call handle sets Failed at once; the false result lets the caller log or fail its
    // step.
    if (call == 0)
    {
        status = Failed;
        return false;
    }
    kvn::steam::priv::CallbackHandlePtr handle = kvn::steam::priv::makeCallResultHandle(std::move(handler), callbackId, size, call);
    api->addPendingHandle(handle);
    // The handle is kept in the range's own list too, so every step of a submission is held by the
    // same range.
    kvn::steam::priv::addCallbackHandle(handles, std::move(handle));
    return true;
}

void SteamLeaderboardRange::onDownloaded(const void* data, bool ioFailure)
{
    if (ioFailure)
    {
        status = Failed;
        return;
    }
    const SteamLeaderboardEntriesDownloaded answer = read<SteamLeaderboardEntriesDownloaded>(data);
    // Entries Steam cannot return are skipped, so entries may hold fewer than entryCount items.
    for (std::int32_t i = 0; i < answer.entryCount; ++i)
    {
        SteamLeaderboardEntry found{};
        std::int32_t details[MaxDetails] = {};
        if (!SteamAPI_ISteamUserStats_GetDownloadedLeaderboardEntry(SteamAPI_SteamUserStats(), answer.entries, i, &found, details,
                                                                    MaxDetails))
            continue;
        Entry entry;
        entry.user = found.user;
        entry.rank = found.globalRank;
        entry.score = found.score;
        entry.detailCount = found.detailCount;
        entry.file = found.file;
        const char* name = SteamAPI_ISteamFriends_GetFriendPersonaName(SteamAPI_SteamFriends(), found.user);
        // A null name from Steam gives an empty user name.
        entry.userName = name ? name : "";
        // Steam may report more details than the buffer holds, or a count below zero.
        const int count = std::clamp(found.detailCount, 0, MaxDetails);
        entry.details.assign(details, details + count);
        entries.push_back(std::move(entry));
    }
    // Ready even when no entry was kept.
    status = Ready;
}

// --- leaderboard ---

std::shared_ptr<SteamLeaderboard> SteamLeaderboard::forRequest(kvn::steam::SteamAPI& api, SteamCallHandle call)
{
    auto leaderboard = std::make_shared<SteamLeaderboard>(api);
    // With no call handle there is nothing to wait for, so the leaderboard fails at once.
    if (call == 0)
    {
        leaderboard->status = Failed;
        return leaderboard;
    }
    leaderboard->findHandle = kvn::steam::priv::makeCallResultHandle(
        [leaderboard](void* answer, bool ioFailure) { leaderboard->onFound(answer, ioFailure); }, FoundResult, FoundSize, call);
    api.addPendingHandle(leaderboard->findHandle);
    return leaderboard;
}

void SteamLeaderboard::onFound(const void* data, bool ioFailure)
{
    if (ioFailure)
    {
        status = Failed;
        return;
    }
    const SteamLeaderboardFound answer = read<SteamLeaderboardFound>(data);
    // A not-found flag or a zero handle gives NotAvailable rather than Failed, separating a
    // missing board from an I/O error.
    if (answer.found == 0 || answer.leaderboard == 0)
    {
        status = NotAvailable;
        return;
    }
    // From here handle is nonzero; getEntryCount checks this, while the entry downloads pass the
    // handle as it stands.
    handle = answer.leaderboard;
    ISteamUserStats* stats = SteamAPI_SteamUserStats();
    const char* name = SteamAPI_ISteamUserStats_GetLeaderboardName(stats, handle);
    attributes.name = name ? name : "";
    // Steam does not tell the sort method back; the attributes keep their first one.
    attributes.displayMode = static_cast<LeaderboardAttributes::DisplayMode>(
        toSteamDisplayType(SteamAPI_ISteamUserStats_GetLeaderboardDisplayType(stats, handle)));
    status = Ready;
}

std::int32_t SteamLeaderboard::getEntryCount() const
{
    // 0 until onFound has succeeded.
    if (handle == 0)
        return 0;
    return SteamAPI_ISteamUserStats_GetLeaderboardEntryCount(SteamAPI_SteamUserStats(), handle);
}

std::shared_ptr<AbstractLeaderboardRange> SteamLeaderboard::download(SteamCallHandle call) const
{
    // A new range per request; await sets Failed itself on a zero call, so its result is not
    // checked here.
    auto range = std::make_shared<SteamLeaderboardRange>(*api);
    range->await(call, DownloadedResult, DownloadedSize,
                 [range](void* answer, bool ioFailure) { range->onDownloaded(answer, ioFailure); });
    return range;
}

std::shared_ptr<AbstractLeaderboardRange> SteamLeaderboard::getEntriesAbsolute(std::int32_t start, std::int32_t end) const
{
    return download(SteamAPI_ISteamUserStats_DownloadLeaderboardEntries(SteamAPI_SteamUserStats(), handle, Global, start, end));
}

std::shared_ptr<AbstractLeaderboardRange> SteamLeaderboard::getEntriesRelativeToSelf(std::int32_t start, std::int32_t end) const
{
    return download(SteamAPI_ISteamUserStats_DownloadLeaderboardEntries(SteamAPI_SteamUserStats(), handle, AroundUser, start, end));
}

std::shared_ptr<AbstractLeaderboardRange> SteamLeaderboard::getEntriesForFriends() const
{
    // Friend requests always ask for the range 1 to 100.
    return download(SteamAPI_ISteamUserStats_DownloadLeaderboardEntries(SteamAPI_SteamUserStats(), handle, Friends, 1, 100));
}

std::shared_ptr<AbstractLeaderboardRange> SteamLeaderboard::getEntriesForUsers(const std::vector<std::uint64_t>& userIDs) const
{
    // Caps the count at INT_MAX so the size_t value fits Steam's int parameter.
    const int count = static_cast<int>(std::min<std::size_t>(userIDs.size(), static_cast<std::size_t>(std::numeric_limits<int>::max())));
    return download(
        SteamAPI_ISteamUserStats_DownloadLeaderboardEntriesForUsers(SteamAPI_SteamUserStats(), handle, userIDs.data(), count));
}

std::shared_ptr<AbstractLeaderboardRange> SteamLeaderboard::submit(std::shared_ptr<LeaderboardSubmission> submission)
{
    auto range = std::make_shared<SteamLeaderboardRange>(*api);
    // A null submission yields an already failed range.
    if (!submission)
    {
        range->setStatus(Failed);
        return range;
    }
    // The pending submission holds the range and the submission, and each step's lambda keeps it
    // alive until the chain ends.
    auto pending = std::make_shared<PendingSubmission>(*api, handle, range, submission);
    std::vector<std::int32_t> details;
    // At most MaxDetails details are sent; the rest are dropped.
    const std::size_t count = std::min<std::size_t>(submission->details.size(), MaxDetails);
    for (std::size_t i = 0; i < count; ++i)
        details.push_back(saturatingCast<std::int32_t>(submission->details[i]));
    const SteamCallHandle call = SteamAPI_ISteamUserStats_UploadLeaderboardScore(
        SteamAPI_SteamUserStats(), handle, toSteamUploadMethod(submission->updateMode),
        saturatingCast<std::int32_t>(submission->score), details.data(), static_cast<int>(details.size()));
    // When Steam refuses the upload, await has already marked the range Failed; only a warning is
    // added.
    if (!range->await(call, UploadedResult, UploadedSize,
                      [pending](void* answer, bool ioFailure) { pending->onUploaded(answer, ioFailure); }))
        logger.warn("Failed to submit score to leaderboard {}", handle);
    return range;
}

// --- pending submission ---

SteamLeaderboard::PendingSubmission::PendingSubmission(kvn::steam::SteamAPI& api, std::uint64_t leaderboard,
                                                       std::shared_ptr<SteamLeaderboardRange> range,
                                                       std::shared_ptr<LeaderboardSubmission> submission)
    : api(&api), leaderboard(leaderboard), range(std::move(range)), submission(std::move(submission))
{
}

SteamLeaderboard::PendingSubmission::~PendingSubmission()
{
    // Runs once no lambda or caller holds the object any more.
    logger.debug("Freeing pending submission for leaderboard {}", leaderboard);
}

void SteamLeaderboard::PendingSubmission::fail(const char* message)
{
    // The message needs exactly one placeholder, for the leaderboard; fmt::runtime skips
    // compile-time format checking.
    logger.warn(fmt::runtime(message), leaderboard);
    range->setStatus(Failed);
}

void SteamLeaderboard::PendingSubmission::onUploaded(const void* data, bool ioFailure)
{
    const SteamLeaderboardScoreUploaded answer = read<SteamLeaderboardScoreUploaded>(data);
    if (ioFailure || answer.success == 0)
    {
        fail("Failed to submit score to leaderboard {}");
        return;
    }
    // A score Steam did not change, for example a worse score under KeepBest, ends as NotAvailable
    // with no entry and no file upload.
    if (answer.scoreChanged == 0)
    {
        logger.debug("Nothing to update for leaderboard {} - done", leaderboard);
        range->setStatus(NotAvailable);
        return;
    }
    // The range gets one entry for the local user with the new rank and score; the other fields
    // keep their defaults.
    SteamLeaderboardRange::Entry entry;
    entry.rank = answer.newGlobalRank;
    entry.score = answer.score;
    const char* name = SteamAPI_ISteamFriends_GetPersonaName(SteamAPI_SteamFriends());
    entry.userName = name ? name : "";
    range->addEntry(std::move(entry));
    // Without attached data the submission is complete once the score is stored.
    if (submission->data.empty())
    {
        logger.debug("No UGC set for leaderboard submission to {} - done", leaderboard);
        range->setStatus(Ready);
        return;
    }
    logger.debug("Sharing UGC for leaderboard {}", leaderboard);
    uploadFile();
}

void SteamLeaderboard::PendingSubmission::uploadFile()
{
    // One file per leaderboard: a new upload replaces the user's previous file for it.
    const std::string name = "lb_ugc_" + std::to_string(leaderboard);
    const std::string& bytes = submission->data;
    // Sizes above INT32_MAX are refused before the narrowing cast to Steam's 32-bit size.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
        !SteamAPI_ISteamRemoteStorage_FileWrite(SteamAPI_SteamRemoteStorage(), name.c_str(), bytes.data(),
                                                static_cast<std::int32_t>(bytes.size())))
    {
        fail("Error saving UGC for leaderboard {}");
        return;
    }
    const SteamCallHandle call = SteamAPI_ISteamRemoteStorage_FileShare(SteamAPI_SteamRemoteStorage(), name.c_str());
    // shared_from_this keeps the object alive through the share step and requires shared_ptr
    // ownership, which submit's make_shared provides.
    if (!range->await(call, SharedResult, SharedSize,
                      [self = shared_from_this()](void* answer, bool ioFailure) { self->onShared(answer, ioFailure); }))
        fail("Error sharing UGC to leaderboard {}");
}

void SteamLeaderboard::PendingSubmission::onShared(const void* data, bool ioFailure)
{
    const SteamFileShared answer = read<SteamFileShared>(data);
    if (ioFailure || answer.result != ResultOK)
    {
        fail("Error sharing UGC to leaderboard {}");
        return;
    }
    // The file handle from the share answer is what gets attached to the user's entry on this
    // leaderboard.
    const SteamCallHandle call = SteamAPI_ISteamUserStats_AttachLeaderboardUGC(SteamAPI_SteamUserStats(), leaderboard, answer.file);
    if (!range->await(call, AttachedResult, AttachedSize,
                      [self = shared_from_this()](void* answer, bool ioFailure) { self->onAttached(answer, ioFailure); }))
        fail("Error attaching UGC for leaderboard {}");
}

void SteamLeaderboard::PendingSubmission::onAttached(const void* data, bool ioFailure)
{
    const SteamLeaderboardUGCAttached answer = read<SteamLeaderboardUGCAttached>(data);
    if (ioFailure || answer.result != ResultOK)
    {
        fail("Error attaching UGC for leaderboard {}");
        return;
    }
    logger.debug("Successfully attached UGC to leaderboard {}", leaderboard);
    // For a submission with data, this is the only place its range becomes Ready.
    range->setStatus(Ready);
}

} // namespace kvn::leaderboards
