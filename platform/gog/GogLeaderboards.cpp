/*
 * Backs the engine's leaderboard interfaces with the GOG Galaxy stats service. A provider caches
 * one leaderboard object per name. Each leaderboard first refreshes Galaxy's leaderboard list
 * unless a process-wide deadline says the list is still fresh, then looks up (or, for
 * findOrCreate, creates) its board and reads back its sort and display modes. Each query and
 * submission returns a new range object that makes one Galaxy request with itself as the listener,
 * and it fills its entries and status when the callback arrives. Score details travel as a blob of
 * little-endian 32-bit words whose first two words are reserved and written as zero.
 */
#include "platform/gog/GogLeaderboards.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "game/Numbers.hpp"
#include "platform/gog/GogClock.hpp"

namespace kvn::leaderboards
{
    namespace
    {
        // Process-wide deadline in microseconds of gog::now(), shared by every GogLeaderboard. A
        // zero deadline is already past for any non-negative clock reading, so the list gets
        // requested.
        std::atomic<std::int64_t> listValidUntil{0};

        // Capacity of the details read buffer: 66 words, of which the first ReservedWords are
        // skipped, so at most 64 details are read per entry.
        constexpr std::uint32_t DetailsBufferSize = 264;
        // Leading words of every details blob that carry no detail: written as zero on upload and
        // skipped on read.
        constexpr std::size_t ReservedWords = 2;

        // Maps the engine's sort mode to the integer passed to FindOrCreateLeaderboard, with
        // SortNone and any unknown mode giving 0. fromSortMethod inverts it for 1 and 2 and maps
        // every other value to SortNone.
        int toSortMethod(LeaderboardAttributes::SortMode mode)
        {
            switch (mode)
            {
                case LeaderboardAttributes::Descending: return 2;
                case LeaderboardAttributes::Ascending: return 1;
                default: return 0;
            }
        }

        LeaderboardAttributes::SortMode fromSortMethod(int method)
        {
            switch (method)
            {
                case 1: return LeaderboardAttributes::Ascending;
                case 2: return LeaderboardAttributes::Descending;
                default: return LeaderboardAttributes::SortNone;
            }
        }

        // Display modes 1 to 3 are Galaxy's display types 1 to 3; anything else is none.
        int displayValue(int value) { return value >= 1 && value <= 3 ? value : 0; }

        // Assembles four bytes lowest first: bytes 01 02 00 00 give 513, and four FF bytes give -1
        // after the signed cast.
        std::int32_t readWord(const unsigned char* bytes)
        {
            const std::uint32_t word = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                       static_cast<std::uint32_t>(bytes[2]) << 16 |
                                       static_cast<std::uint32_t>(bytes[3]) << 24;
            return static_cast<std::int32_t>(word);
        }

        // Appends the value's four bytes lowest first, the inverse of readWord. Negative values go
        // through their modulo-2^32 unsigned form.
        void writeWord(std::vector<unsigned char>& bytes, std::int32_t value)
        {
            const auto word = static_cast<std::uint32_t>(value);
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<unsigned char>(word >> shift));
        }

        // Returns the persona name from the Friends interface, or empty without that interface.
        // The buffer starts zeroed and strnlen bounds the length, so a name filling all 256 bytes
        // is cut at the buffer's end.
        std::string nameOf(std::uint64_t user)
        {
            galaxy::api::IFriends* friends = galaxy::api::Friends();
            if (!friends)
                return std::string();
            std::array<char, 256> buffer{};
            friends->GetFriendPersonaNameCopy(user, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
            return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
        }
    }

    // --- range ---

    GogLeaderboardRange::GogLeaderboardRange(gog::GogAPI* api)
        : Listener<galaxy::api::ILeaderboardEntriesRetrieveListener>(api, false),
          Listener<galaxy::api::ILeaderboardScoreUpdateListener>(api, false), api(api)
    {
    }

    // first and last are zero-based positions as getEntriesAbsolute computes them. Without the
    // stats interface the status becomes NotAvailable at once and no callback follows.
    void GogLeaderboardRange::requestGlobal(const std::string& name, std::uint32_t first, std::uint32_t last)
    {
        galaxy::api::IStats* stats = galaxy::api::Stats();
        if (!stats)
        {
            status = NotAvailable;
            return;
        }
        stats->RequestLeaderboardEntriesGlobal(
            name.c_str(), first, last, Listener<galaxy::api::ILeaderboardEntriesRetrieveListener>::asListener());
    }

    void GogLeaderboardRange::requestAroundUser(const std::string& name, std::uint32_t before, std::uint32_t after)
    {
        galaxy::api::IStats* stats = galaxy::api::Stats();
        if (!stats)
        {
            status = NotAvailable;
            return;
        }
        stats->RequestLeaderboardEntriesAroundUser(
            name.c_str(), before, after, 0, Listener<galaxy::api::ILeaderboardEntriesRetrieveListener>::asListener());
    }

    // Taking users by value makes the pointer passed to the library refer to this call's own
    // vector. An empty list passes a count of 0.
    void GogLeaderboardRange::requestUsers(const std::string& name, std::vector<std::uint64_t> users)
    {
        galaxy::api::IStats* stats = galaxy::api::Stats();
        if (!stats)
        {
            status = NotAvailable;
            return;
        }
        stats->RequestLeaderboardEntriesForUsers(name.c_str(), users.data(), static_cast<std::uint32_t>(users.size()),
                                                 Listener<galaxy::api::ILeaderboardEntriesRetrieveListener>::asListener());
    }

    // Example: details {5, -1} give 16 bytes, namely eight zero bytes, then 05 00 00 00 and FF FF
    // FF FF. Each detail is narrowed to int32 with saturatingCast before writing.
    std::vector<unsigned char> GogLeaderboardRange::encodeDetails(const std::vector<double>& details)
    {
        std::vector<unsigned char> blob;
        blob.reserve(4 * (ReservedWords + details.size()));
        for (std::size_t i = 0; i < ReservedWords; ++i)
            writeWord(blob, 0);
        for (double detail : details)
            writeWord(blob, saturatingCast<std::int32_t>(detail));
        return blob;
    }

    // The score is narrowed with saturatingCast. Only ForceUpdate passes true for the library's
    // force flag; every other update mode passes false.
    void GogLeaderboardRange::upload(const std::string& name, const LeaderboardSubmission& submission)
    {
        galaxy::api::IStats* stats = galaxy::api::Stats();
        if (!stats)
        {
            status = NotAvailable;
            return;
        }
        const std::vector<unsigned char> blob = encodeDetails(submission.details);
        stats->SetLeaderboardScoreWithDetails(name.c_str(), saturatingCast<std::int32_t>(submission.score), blob.data(),
                                              static_cast<std::uint32_t>(blob.size()),
                                              submission.updateMode == LeaderboardSubmission::ForceUpdate,
                                              Listener<galaxy::api::ILeaderboardScoreUpdateListener>::asListener());
    }

    // Any out-of-range index, negative ones included, gets one shared default-constructed Entry
    // instead of an element, so the getters below never index past the vector.
    const GogLeaderboardRange::Entry& GogLeaderboardRange::entryAt(std::int32_t index) const
    {
        static const Entry empty;
        if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
            return empty;
        return entries[static_cast<std::size_t>(index)];
    }

    std::int32_t GogLeaderboardRange::getEntryRank(std::int32_t index) const
    {
        // The rank goes through double so that saturatingCast can narrow it into the int32 that
        // callers take.
        return saturatingCast<std::int32_t>(static_cast<double>(entryAt(index).rank));
    }

    const std::string& GogLeaderboardRange::getEntryUserName(std::int32_t index) const { return entryAt(index).userName; }

    std::uint64_t GogLeaderboardRange::getEntryUserID(std::int32_t index) const { return entryAt(index).user; }

    double GogLeaderboardRange::getEntryScore(std::int32_t index) const { return entryAt(index).score; }

    const std::vector<double>& GogLeaderboardRange::getEntryAuxiliaryData(std::int32_t index) const
    {
        return entryAt(index).details;
    }

    // Copies the entryCount results the library now holds, in order, appending them to any entries
    // already present. Without the stats interface nothing is read, but the status still becomes
    // Ready.
    void GogLeaderboardRange::OnLeaderboardEntriesRetrieveSuccess(const char*, std::uint32_t entryCount)
    {
        galaxy::api::IStats* stats = galaxy::api::Stats();
        for (std::uint32_t i = 0; stats && i < entryCount; ++i)
        {
            Entry entry;
            std::array<unsigned char, DetailsBufferSize> buffer{};
            std::uint32_t detailsSize = 0;
            stats->GetRequestedLeaderboardEntryWithDetails(i, entry.rank, entry.score, buffer.data(), DetailsBufferSize,
                                                           detailsSize, entry.user);
            // Counts whole words up to the reported size, capped by the buffer. A 16-byte blob
            // yields words 2 and 3 as details, and a reported size above 264 bytes still stops at
            // 66 words.
            const std::size_t words = std::min<std::size_t>(detailsSize / 4, DetailsBufferSize / 4);
            for (std::size_t word = ReservedWords; word < words; ++word)
                entry.details.push_back(readWord(buffer.data() + 4 * word));
            // Names are looked up one entry at a time and come out empty when the Friends
            // interface is missing.
            entry.userName = nameOf(entry.user);
            entries.push_back(std::move(entry));
        }
        status = Ready;
    }

    // A not-found-or-no-improvement reason becomes NotAvailable and is logged only at debug level.
    // Every other reason becomes Failed.
    void GogLeaderboardRange::OnLeaderboardEntriesRetrieveFailure(const char* name, int reason)
    {
        if (reason == galaxy::api::FAILURE_REASON_NOT_FOUND_OR_NO_IMPROVEMENT)
        {
            logger.debug("Scores in leaderboard {} were not retrieved", name ? name : "");
            status = NotAvailable;
            return;
        }
        logger.warn("Failed to retrieve score for leaderboard {} (error code {})", name ? name : "", reason);
        status = Failed;
    }

    void GogLeaderboardRange::OnLeaderboardScoreUpdateSuccess(const char*, std::int32_t score, std::uint32_t,
                                                              std::uint32_t newRank)
    {
        // Reports the submission as a single entry holding the new rank and the submitted score
        // for the signed-in user, or user 0 without the user interface. Its name and details stay
        // default.
        galaxy::api::IUser* user = galaxy::api::User();
        Entry entry;
        entry.rank = newRank;
        entry.score = score;
        entry.user = user ? user->GetGalaxyID() : 0;
        entries.push_back(std::move(entry));
        status = Ready;
    }

    void GogLeaderboardRange::OnLeaderboardScoreUpdateFailure(const char* name, std::int32_t, int reason)
    {
        // No improvement over the stored score still counts as an accepted submission.
        if (reason == galaxy::api::FAILURE_REASON_NOT_FOUND_OR_NO_IMPROVEMENT)
        {
            status = Ready;
            return;
        }
        logger.warn("Failed to update score for leaderboard {}", name ? name : "");
        status = Failed;
    }

    // --- leaderboard ---

    std::int64_t GogLeaderboard::getListValidUntil() { return listValidUntil.load(); }

    void GogLeaderboard::setListValidUntil(std::int64_t microseconds) { listValidUntil.store(microseconds); }

    // Unless create is set, a deadline still ahead skips the list refresh and looks the board up
    // at once. For example, a refresh finishing at 10 s keeps the list fresh until 310 s, so a
    // board made at 200 s goes straight to fetch. Creating boards always refresh first, and fetch
    // then runs from OnLeaderboardsRetrieveSuccess.
    GogLeaderboard::GogLeaderboard(gog::GogAPI* api, LeaderboardAttributes attributes, bool create)
        : Listener<galaxy::api::ILeaderboardsRetrieveListener>(api, false),
          Listener<galaxy::api::ILeaderboardRetrieveListener>(api, false), api(api), create(create),
          attributes(std::move(attributes))
    {
        if (!create && gog::now().asMicroseconds() < getListValidUntil())
        {
            fetch();
            return;
        }
        galaxy::api::IStats* stats = galaxy::api::Stats();
        if (!stats)
        {
            status = NotAvailable;
            return;
        }
        logger.debug("Requesting leaderboard list refresh for {}", this->attributes.name);
        stats->RequestLeaderboards(Listener<galaxy::api::ILeaderboardsRetrieveListener>::asListener());
        // Logs any error the library recorded for the request just made.
        gog::GogAPI::logLastError();
    }

    void GogLeaderboard::fetch()
    {
        galaxy::api::IStats* stats = galaxy::api::Stats();
        if (!stats)
        {
            status = NotAvailable;
            return;
        }
        galaxy::api::ILeaderboardRetrieveListener* listener =
            Listener<galaxy::api::ILeaderboardRetrieveListener>::asListener();
        // find only looks the board up. findOrCreate passes the name as both name and display
        // name, together with the mapped sort and display modes.
        if (!create)
            stats->FindLeaderboard(attributes.name.c_str(), listener);
        else
            stats->FindOrCreateLeaderboard(attributes.name.c_str(), attributes.name.c_str(),
                                           toSortMethod(attributes.sortMode),
                                           displayValue(static_cast<int>(attributes.displayMode)), listener);
    }

    void GogLeaderboard::OnLeaderboardsRetrieveSuccess()
    {
        logger.debug("Successfully refreshed leaderboard list for {}", attributes.name);
        // Every later non-creating leaderboard made within 300 seconds of this refresh skips its
        // own list request.
        setListValidUntil((gog::now() + sf::seconds(300)).asMicroseconds());
        fetch();
    }

    void GogLeaderboard::OnLeaderboardsRetrieveFailure(int reason)
    {
        logger.error("Failed to refresh leaderboards while fetching {} (error code {})", attributes.name, reason);
        status = Failed;
    }

    void GogLeaderboard::OnLeaderboardRetrieveSuccess(const char* name)
    {
        // Rejects a result with an empty or different name, so that it cannot mark this board
        // Ready.
        if (!name || !*name)
        {
            logger.error("Received unexpected empty leaderboard data {}", attributes.name);
            status = Failed;
            return;
        }
        if (attributes.name != name)
        {
            logger.error("Received unexpected leaderboard data for {} while requesting {}", name, attributes.name);
            status = Failed;
            return;
        }
        logger.debug("Successfully retrieved leaderboard {}", attributes.name);
        // Reads the modes back from Galaxy, overwriting those given to findOrCreate. Without the
        // stats interface the requested modes are kept and the board still becomes Ready.
        if (galaxy::api::IStats* stats = galaxy::api::Stats())
        {
            attributes.displayMode = static_cast<LeaderboardAttributes::DisplayMode>(
                displayValue(stats->GetLeaderboardDisplayType(attributes.name.c_str())));
            attributes.sortMode = fromSortMethod(stats->GetLeaderboardSortMethod(attributes.name.c_str()));
        }
        status = Ready;
    }

    void GogLeaderboard::OnLeaderboardRetrieveFailure(const char*, int reason)
    {
        // FAILURE_REASON_UNDEFINED becomes NotAvailable and every other reason becomes Failed.
        // Either status makes the provider's find build a new board the next time it is asked.
        if (reason == galaxy::api::FAILURE_REASON_UNDEFINED)
        {
            logger.debug("Leaderboard {} was not retrieved", attributes.name);
            status = NotAvailable;
            return;
        }
        logger.error("Failed to retrieve leaderboard {} (error code {})", attributes.name, reason);
        status = Failed;
    }

    std::int32_t GogLeaderboard::getEntryCount() const
    {
        // The count is asked of the library on each call and is 0 without the stats interface.
        galaxy::api::IStats* stats = galaxy::api::Stats();
        if (!stats)
            return 0;
        return saturatingCast<std::int32_t>(static_cast<double>(stats->GetLeaderboardEntryCount(attributes.name.c_str())));
    }

    std::shared_ptr<AbstractLeaderboardRange> GogLeaderboard::getEntriesAbsolute(std::int32_t first, std::int32_t last) const
    {
        auto range = std::make_shared<GogLeaderboardRange>(api);
        // Turns one-based ranks into the library's zero-based positions and clamps anything below
        // 1. First 1 and last 10 request positions 0 to 9, and a first of 0 or -5 also becomes 0.
        range->requestGlobal(attributes.name, static_cast<std::uint32_t>(std::max(first, 1) - 1),
                             static_cast<std::uint32_t>(std::max(last, 1) - 1));
        return range;
    }

    std::shared_ptr<AbstractLeaderboardRange> GogLeaderboard::getEntriesRelativeToSelf(std::int32_t start,
                                                                                       std::int32_t end) const
    {
        auto range = std::make_shared<GogLeaderboardRange>(api);
        // start and end each lose one and are clamped at 0 before being passed as the before and
        // after counts. Start 5 and end 3 request 4 before and 2 after.
        range->requestAroundUser(attributes.name, static_cast<std::uint32_t>(std::max(start, 1) - 1),
                                 static_cast<std::uint32_t>(std::max(end, 1) - 1));
        return range;
    }

    std::shared_ptr<AbstractLeaderboardRange> GogLeaderboard::getEntriesForFriends() const
    {
        // The signed-in user comes first (0 without the user interface), followed by every friend
        // the Friends interface lists. Without that interface only the user is requested.
        std::vector<std::uint64_t> users = {api->getUserID()};
        if (galaxy::api::IFriends* friends = galaxy::api::Friends())
        {
            const std::uint32_t count = friends->GetFriendCount();
            for (std::uint32_t i = 0; i < count; ++i)
                users.push_back(friends->GetFriendByIndex(i));
        }
        auto range = std::make_shared<GogLeaderboardRange>(api);
        range->requestUsers(attributes.name, std::move(users));
        return range;
    }

    std::shared_ptr<AbstractLeaderboardRange> GogLeaderboard::getEntriesForUsers(const std::vector<std::uint64_t>& userIDs) const
    {
        auto range = std::make_shared<GogLeaderboardRange>(api);
        range->requestUsers(attributes.name, userIDs);
        return range;
    }

    std::shared_ptr<AbstractLeaderboardRange> GogLeaderboard::submit(std::shared_ptr<LeaderboardSubmission> submission)
    {
        auto range = std::make_shared<GogLeaderboardRange>(api);
        // A null submission uploads a default-constructed LeaderboardSubmission.
        range->upload(attributes.name, submission ? *submission : LeaderboardSubmission());
        return range;
    }

    // --- provider ---

    std::shared_ptr<AbstractLeaderboard> GogLeaderboardProvider::find(const std::string& name)
    {
        const auto cached = cache.find(name);
        // A cached board is reused while it is neither Failed nor NotAvailable. Otherwise a new
        // board is built, and because emplace keeps any entry already stored under the name, the
        // new board is cached only for names not yet present.
        if (cached != cache.end() && cached->second->getStatus() != Failed && cached->second->getStatus() != NotAvailable)
            return cached->second;
        LeaderboardAttributes attributes;
        attributes.name = name;
        auto leaderboard = std::make_shared<GogLeaderboard>(api, std::move(attributes), false);
        cache.emplace(name, leaderboard);
        return leaderboard;
    }

    std::shared_ptr<AbstractLeaderboard> GogLeaderboardProvider::findOrCreate(LeaderboardAttributes attributes)
    {
        // The name is copied before attributes is moved into the board. findOrCreate never reuses
        // a cached board, and as in find, emplace leaves an existing cache entry untouched.
        const std::string name = attributes.name;
        auto leaderboard = std::make_shared<GogLeaderboard>(api, std::move(attributes), true);
        cache.emplace(name, leaderboard);
        return leaderboard;
    }
}
