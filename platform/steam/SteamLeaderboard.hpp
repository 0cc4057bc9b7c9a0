#pragma once

// One Steam leaderboard with its downloads, uploads and attached files. Every request answers
// its object at once with status 0 (pending); Steam's answer, delivered during the Steam API
// object's frame, moves it to its final status. The handler of each request holds its object, so
// an object the script dropped still receives its answer and is freed afterwards. Main thread
// only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Logger.hpp"
#include "core/leaderboards/Leaderboard.hpp"
#include "platform/steam/CallbackHandle.hpp"

namespace kvn::steam
{
class SteamAPI;
}

namespace kvn::leaderboards
{

class SteamLeaderboardAttachment : public AbstractLeaderboardAttachment
{
public:
    Status getStatus() const override { return status; }
    const std::string& getData() const override { return data; }

    // Downloads the shared file into a new attachment.
    static std::shared_ptr<SteamLeaderboardAttachment> download(kvn::steam::SteamAPI& api, std::uint64_t file);

private:
    void onDownloaded(const void* answer, bool ioFailure);

    Status status = Pending;
    std::string data;
    kvn::steam::priv::CallbackHandlePtr handle;
};

class SteamLeaderboardRange : public AbstractLeaderboardRange
{
public:
    struct Entry
    {
        std::uint64_t user = 0;
        std::int32_t rank = 0;
        std::int32_t score = 0;
        std::int32_t detailCount = 0;
        std::uint64_t file = 0;
        std::string userName;
        std::vector<double> details;
        std::shared_ptr<AbstractLeaderboardAttachment> attachment;
    };

    explicit SteamLeaderboardRange(kvn::steam::SteamAPI& api) : api(&api) {}

    Status getStatus() const override { return status; }
    std::int32_t getEntryCount() const override { return static_cast<std::int32_t>(entries.size()); }
    std::int32_t getEntryRank(std::int32_t index) const override { return entryAt(index).rank; }
    const std::string& getEntryUserName(std::int32_t index) const override { return entryAt(index).userName; }
    std::uint64_t getEntryUserID(std::int32_t index) const override { return entryAt(index).user; }
    double getEntryScore(std::int32_t index) const override { return entryAt(index).score; }
    const std::vector<double>& getEntryAuxiliaryData(std::int32_t index) const override { return entryAt(index).details; }
    bool isEntryWithAttachment(std::int32_t index) const override;
    // Made on the first call for the entry, then the same object.
    std::shared_ptr<AbstractLeaderboardAttachment> getEntryAttachment(std::int32_t index) const override;

    void setStatus(Status value) { status = value; }
    void addEntry(Entry entry) { entries.push_back(std::move(entry)); }
    // Keeps the request's handle and gives it to the Steam API object; a request Steam refused
    // (call handle 0) fails the range at once and answers false.
    bool await(SteamCallHandle call, std::int32_t callbackId, std::int32_t size, kvn::steam::priv::CallbackHandler handler);
    // Reads the entries of a download answer.
    void onDownloaded(const void* answer, bool ioFailure);

private:
    const Entry& entryAt(std::int32_t index) const;

    kvn::steam::SteamAPI* api;
    Status status = Pending;
    // Attachments are made by a reading operation.
    mutable std::vector<Entry> entries;
    std::vector<kvn::steam::priv::CallbackHandlePtr> handles;
};

class SteamLeaderboard : public AbstractLeaderboard, public std::enable_shared_from_this<SteamLeaderboard>
{
public:
    // The leaderboard that the find request `call` answers; failed at once when Steam refused it.
    static std::shared_ptr<SteamLeaderboard> forRequest(kvn::steam::SteamAPI& api, SteamCallHandle call);

    explicit SteamLeaderboard(kvn::steam::SteamAPI& api) : api(&api) {}

    Status getStatus() const override { return status; }
    const LeaderboardAttributes& getAttributes() const override { return attributes; }
    std::int32_t getEntryCount() const override;
    std::shared_ptr<AbstractLeaderboardRange> getEntriesAbsolute(std::int32_t start, std::int32_t end) const override;
    std::shared_ptr<AbstractLeaderboardRange> getEntriesRelativeToSelf(std::int32_t start, std::int32_t end) const override;
    std::shared_ptr<AbstractLeaderboardRange> getEntriesForFriends() const override;
    std::shared_ptr<AbstractLeaderboardRange> getEntriesForUsers(const std::vector<std::uint64_t>& userIDs) const override;
    std::shared_ptr<AbstractLeaderboardRange> submit(std::shared_ptr<LeaderboardSubmission> submission) override;

    std::uint64_t getHandle() const { return handle; }

    // Carries one upload through its chain of requests: the score, then the optional file
    // written to the user's cloud, shared and attached to the entry. Lives as long as a handler
    // of that chain holds it.
    class PendingSubmission : public std::enable_shared_from_this<PendingSubmission>
    {
    public:
        PendingSubmission(kvn::steam::SteamAPI& api, std::uint64_t leaderboard, std::shared_ptr<SteamLeaderboardRange> range,
                          std::shared_ptr<LeaderboardSubmission> submission);
        ~PendingSubmission();
        PendingSubmission(const PendingSubmission&) = delete;
        PendingSubmission& operator=(const PendingSubmission&) = delete;

        void onUploaded(const void* answer, bool ioFailure);

    private:
        void uploadFile();
        void onShared(const void* answer, bool ioFailure);
        void onAttached(const void* answer, bool ioFailure);
        void fail(const char* message);

        kvn::steam::SteamAPI* api;
        std::uint64_t leaderboard;
        std::shared_ptr<SteamLeaderboardRange> range;
        std::shared_ptr<LeaderboardSubmission> submission;
        Logger logger{"SteamLeaderboard"};
    };

private:
    void onFound(const void* answer, bool ioFailure);
    std::shared_ptr<AbstractLeaderboardRange> download(SteamCallHandle call) const;

    kvn::steam::SteamAPI* api;
    Status status = Pending;
    LeaderboardAttributes attributes;
    std::uint64_t handle = 0;
    kvn::steam::priv::CallbackHandlePtr findHandle;
    Logger logger{"SteamLeaderboard"};
};

// Steam's sort method, display type and upload method for the engine's values.
std::int32_t toSteamSortMethod(std::int32_t sortMode);
std::int32_t toSteamDisplayType(std::int32_t displayMode);
std::int32_t toSteamUploadMethod(std::int32_t updateMode);

} // namespace kvn::leaderboards
