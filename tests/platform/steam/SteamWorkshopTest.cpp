/*
 * Checks SteamWorkshop against a simulated Steam world whose Workshop keeps its files in the
 * test's temporary folder. It covers subscription notices, downloads and legacy data, item detail
 * queries, paged publication lists, creating and updating items, legacy file writes and the
 * license agreement, and last how workshop descriptions are parsed from JSON. WorkshopWorld
 * installs a world with the given items, optionally adjusted, starts the API and clears the
 * journal; answers to calls arrive only when frames() runs SDK frames. Tests judge results by
 * return values, the SDK's call journal and the captured SteamWorkshop log.
 */
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamWorkshop.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/sdk/World.hpp"
#include "support/LogCapture.hpp"
#include "support/SteamTestSupport.hpp"
#include "support/TempDir.hpp"

using kvn::steam::SteamAPI;
using kvn::steam::SteamWorkshop;
using kvn::steam::sdk::Outcome;
using kvn::steam::sdk::WorkshopItemInfo;
using kvntest::LogCapture;
namespace stdfs = std::filesystem;

namespace
{

// Builds a minimal item description; fields not set here keep WorkshopItemInfo's defaults, and
// tests set the rest by hand.
WorkshopItemInfo item(std::uint64_t id, std::uint64_t owner = 0, std::uint32_t created = 0)
{
    WorkshopItemInfo info;
    info.id = id;
    info.owner = owner;
    info.created = created;
    return info;
}

// A simulated process whose world has a Workshop in its temporary folder; Steam started.
class WorkshopWorld
{
public:
    // adjust runs after the folder and items are set, so it can change schedules, counters or
    // agreement settings; overlay feeds the world's overlay flag, which decides whether
    // showLicenseAgreement can show anything.
    explicit WorkshopWorld(std::vector<WorkshopItemInfo> items, std::function<void(kvn::steam::sdk::WorldWorkshop&)> adjust = {},
                           bool overlay = true)
    {
        kvn::steam::sdk::WorldDescription world = kvntest::testWorld();
        world.social.overlayEnabled = overlay;
        world.workshop.folder = stdfs::path(steam.folder.path()) / "workshop";
        world.workshop.items = std::move(items);
        if (adjust)
            adjust(world.workshop);
        kvn::steam::sdk::installWorld(world);
        api = SteamAPI::create(0, false);
        EXPECT_TRUE(api);
        // The journal is cleared after start-up, so the call counts in each test cover only its
        // own calls.
        sdk().clearJournal();
    }
    SteamWorkshop& workshop() { return api->getWorkshop(); }
    kvn::steam::sdk::Context& sdk() { return steam.sdk(); }
    void frames(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            api->runFrame();
    }
    std::size_t calls(const char* function) { return sdk().countCalls(function); }
    bool journalHas(const std::string& entry)
    {
        const auto& journal = sdk().getJournal();
        // Entries must match exactly, arguments included.
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }

    // Fields are destroyed in reverse order, so api goes before the log capture and the simulated
    // environment.
    kvntest::SteamEnvironment steam;
    LogCapture log{{"SteamWorkshop"}};
    std::unique_ptr<SteamAPI> api;
};

// --- reading ---

TEST(SteamWorkshopTest, SubscriptionNoticesOfThisAppOnly)
{
    WorkshopItemInfo first = item(1001);
    first.subscribed = true;
    WorkshopItemInfo second = item(1002);
    second.subscribed = true;
    WorkshopWorld w({first, second, item(1003)}, [](auto& ws) {
        ws.schedule = {{2, 480, {1003}, {}}, {3, 0, {1003}, {1001}}};
    });
    // Right after start the first poll reports a change once; polling clears it, so the second
    // call gives false.
    EXPECT_TRUE(w.workshop().pollSubscriptionUpdate());
    EXPECT_FALSE(w.workshop().pollSubscriptionUpdate());
    // Only items marked subscribed are listed, so 1003 is absent for now.
    EXPECT_EQ(w.workshop().listSubscriptions(), (std::vector<std::uint64_t>{1001, 1002}));

    // Frames 1 and 2 reach the first schedule entry, which is for app 480, so the poll stays
    // false.
    w.frames(2); // another app's notice
    EXPECT_FALSE(w.workshop().pollSubscriptionUpdate());
    // The third frame brings the entry that subscribes 1003 and drops 1001.
    w.frames(1);
    EXPECT_TRUE(w.workshop().pollSubscriptionUpdate());
    EXPECT_FALSE(w.workshop().pollSubscriptionUpdate());
    // The change message is logged once over the whole test.
    EXPECT_EQ(w.log.count("Subscribed item list changed"), 1u);
    EXPECT_EQ(w.workshop().listSubscriptions(), (std::vector<std::uint64_t>{1002, 1003}));
}

TEST(SteamWorkshopTest, DownloadsInstallItemsAndLegacyFilesAreRead)
{
    WorkshopItemInfo current = item(1001);
    current.subscribed = true;
    current.files = {{"level.txt", "level one"}};
    WorkshopItemInfo broken = item(1002);
    // Downloading this item finishes with result 8.
    broken.downloadResult = 8;
    WorkshopItemInfo legacy = item(1003);
    legacy.legacy = true;
    legacy.fileName = "map.dat";
    legacy.data = "abcdef";
    legacy.installed = true;
    WorkshopWorld w({current, broken, legacy});

    // Subscribed but not installed, 1001 reads 1; a started download adds 16, and once the frame
    // installs the item, 4 takes the place of 16.
    EXPECT_EQ(w.workshop().getItemState(1001), 1u);
    EXPECT_FALSE(w.workshop().getInstallInfo(1001).installed);
    ASSERT_TRUE(w.workshop().download(1001, true));
    EXPECT_TRUE(w.log.has("[info] Downloading item 1001 from the workshop..."));
    EXPECT_EQ(w.workshop().getItemState(1001), 1u | 16u);
    w.frames();
    const SteamWorkshop::InstallInfo info = w.workshop().getInstallInfo(1001);
    ASSERT_TRUE(info.installed);
    EXPECT_FALSE(info.legacy);
    // 9 is the byte count of 'level one', the item's only file.
    EXPECT_EQ(info.sizeOnDisk, 9u);
    EXPECT_EQ(kvntest::readFile(info.folder + "/level.txt"), "level one");
    EXPECT_TRUE(w.log.has("[info] Workshop item 1001 downloaded successfully to path '" + info.folder + "'"));
    EXPECT_EQ(w.workshop().getItemState(1001), 1u | 4u);

    // download accepts the request, and the failure shows only after the frame handles the result.
    EXPECT_TRUE(w.workshop().download(1002, false));
    w.frames();
    EXPECT_TRUE(w.log.has("[error] Failed to download workshop item 1002 (error code 8)"));
    EXPECT_FALSE(w.workshop().getInstallInfo(1002).installed);
    // An id the world does not know is refused at once.
    EXPECT_FALSE(w.workshop().download(9999, false));

    // The legacy item is installed from the world and reads 2|4, without the 1 of a subscription.
    EXPECT_EQ(w.workshop().getItemState(1003), 2u | 4u);
    EXPECT_TRUE(w.workshop().getInstallInfo(1003).legacy);
    struct Case
    {
        std::int32_t limit;
        const char* bytes;
    } cases[] = {{0, ""}, {3, "abc"}, {-1, "abcdef"}, {100, "abcdef"}};
    for (const Case& c : cases)
        EXPECT_EQ(w.workshop().getLegacyData(1003, c.limit), c.bytes) << c.limit;
    EXPECT_EQ(w.workshop().getLegacyData(1001, -1), ""); // not a legacy item
    stdfs::remove(w.workshop().getInstallInfo(1003).folder);
    EXPECT_EQ(w.workshop().getLegacyData(1003, -1), ""); // the file is gone
}

TEST(SteamWorkshopTest, DetailsAreFetchedOnceAndCopied)
{
    WorkshopItemInfo info = item(1001, kvntest::Bob, 100);
    info.title = "Castle";
    // A description of 7000 characters, which must come back whole.
    info.description = std::string(9000, 'd').substr(0, 7000);
    info.metadata = "{\"v\":1}";
    info.tags = "maps,hard";
    info.fileName = "castle.zip";
    info.visibility = 3;
    info.updated = 200;
    info.preview = "https://img/main.png";
    // The preview of type 1 is left out of imageUrls; the other previews follow the main one in
    // their given order.
    info.previews = {{"https://img/second.png", 0}, {"youtube-id", 1}, {"https://img/third.png", 0}};
    // 'mode' appears twice, and keyValues keeps its first value, 'coop'.
    info.keyValues = {{"mode", "coop"}, {"size", "large"}, {"mode", "versus"}};
    WorkshopWorld w({info});

    // getMetadata returns its shared record at once, neither loaded nor failed, and sends one
    // details query.
    const auto metadata = w.workshop().getMetadata(1001);
    EXPECT_FALSE(metadata->loaded);
    EXPECT_FALSE(metadata->failed);
    // A second call returns the same record and sends no new query.
    EXPECT_EQ(w.workshop().getMetadata(1001), metadata);
    EXPECT_EQ(w.calls("SteamAPI_ISteamUGC_CreateQueryUGCDetailsRequest"), 1u);
    EXPECT_TRUE(w.log.has("[debug] Fetching metadata for item 1001..."));

    // Clearing the journal lets the release below be counted for this frame alone.
    w.sdk().clearJournal();
    w.frames(); // the answer arrives, and the same frame releases the query
    ASSERT_TRUE(metadata->loaded);
    EXPECT_EQ(w.calls("SteamAPI_ISteamUGC_ReleaseQueryUGCRequest"), 1u);
    EXPECT_EQ(metadata->imageUrls, (std::vector<std::string>{"https://img/main.png", "https://img/second.png", "https://img/third.png"}));
    EXPECT_EQ(metadata->keyValues, (std::map<std::string, std::string>{{"mode", "coop"}, {"size", "large"}}));
    EXPECT_EQ(metadata->name, "Castle");
    EXPECT_EQ(metadata->description, info.description);
    EXPECT_EQ(metadata->raw, "{\"v\":1}");
    EXPECT_EQ(metadata->tags, "maps,hard");
    EXPECT_EQ(metadata->filename, "castle.zip");
    EXPECT_EQ(metadata->visibility, 3);
    EXPECT_EQ(metadata->uploader, kvntest::Bob);
    EXPECT_EQ(metadata->timestampCreate, 100u);
    EXPECT_EQ(metadata->timestampUpdate, 200u);
    // A further frame releases nothing more.
    w.frames();
    EXPECT_EQ(w.calls("SteamAPI_ISteamUGC_ReleaseQueryUGCRequest"), 1u);
}

TEST(SteamWorkshopTest, FailedAndRefusedDetailsQueriesFailOnce)
{
    WorkshopWorld w({item(1001), item(1002)});
    // With FailIO the query is sent but its answer fails.
    w.sdk().setOutcome("SendQueryUGCRequest", Outcome::FailIO);
    const auto failed = w.workshop().getMetadata(1001);
    // The failure shows only once a frame handles the answer.
    EXPECT_FALSE(failed->failed);
    w.frames();
    EXPECT_TRUE(failed->failed);
    EXPECT_FALSE(failed->loaded);
    EXPECT_TRUE(w.log.has("[warning] Failed to download metadata for item 1001"));

    // A query that could not be sent fails at once instead of loading for ever.
    w.sdk().setOutcome("SendQueryUGCRequest", Outcome::Refuse);
    // With Refuse the record is marked failed inside getMetadata, before any frame.
    const auto refused = w.workshop().getMetadata(1002);
    EXPECT_TRUE(refused->failed);
    EXPECT_TRUE(w.log.has("[warning] Failed to download metadata for item 1002"));
    w.sdk().clearJournal();
    // The next frame still releases one query handle.
    w.frames();
    EXPECT_EQ(w.calls("SteamAPI_ISteamUGC_ReleaseQueryUGCRequest"), 1u);

    w.sdk().clearOutcomes();
    // With outcomes cleared, both ids return their failed records and no new query is created, so
    // failures are kept, not retried.
    EXPECT_EQ(w.workshop().getMetadata(1001), failed);
    EXPECT_EQ(w.workshop().getMetadata(1002), refused);
    EXPECT_EQ(w.calls("SteamAPI_ISteamUGC_CreateQueryUGCDetailsRequest"), 0u);
}

TEST(SteamWorkshopTest, DestructionReleasesPendingQueries)
{
    WorkshopWorld w({item(1001), item(1002)});
    // NeverAnswer keeps both queries pending until the API is destroyed.
    w.sdk().setOutcome("SendQueryUGCRequest", Outcome::NeverAnswer);
    w.workshop().getMetadata(1001);
    w.workshop().getMetadata(1002);
    // Destroying the API logs the pending count, releases each query handle and leaves no
    // registration behind in the SDK.
    w.api.reset();
    EXPECT_TRUE(w.log.has("[debug] Workshop shutting down, cancelling 2 queries..."));
    EXPECT_EQ(w.calls("SteamAPI_ISteamUGC_ReleaseQueryUGCRequest"), 2u);
    EXPECT_EQ(w.sdk().getRegistrationCount(), 0u);
}

// Publications arrive 50 a page; the refresh stops when the total is reached or a page is empty.
TEST(SteamWorkshopTest, PublicationsAreGatheredPageByPage)
{
    struct Case
    {
        int owned;
        std::int64_t reportedTotal;
        std::size_t pages;
    } cases[] = {{120, -1, 3}, {0, -1, 1}, {50, 80, 2}, {100, -1, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.owned);
        std::vector<WorkshopItemInfo> items;
        // Created in reverse id order, so creation order differs from id order.
        for (int i = 0; i < c.owned; ++i)
            items.push_back(item(5000 + i, kvntest::Alice, 10000 - i));
        // Bob's item must never be listed.
        items.push_back(item(4000, kvntest::Bob, 1)); // someone else's
        WorkshopWorld w(items, [&](auto& ws) { ws.reportedTotal = c.reportedTotal; });

        w.workshop().updatePublications();
        // Two frames beyond the page count leave room for the last answer to be handled.
        for (std::size_t i = 0; i < c.pages + 2; ++i)
            w.frames();
        EXPECT_TRUE(w.workshop().isPublicationListUpToDate());
        const std::vector<std::uint64_t> ids = w.workshop().listPublications();
        ASSERT_EQ(ids.size(), static_cast<std::size_t>(c.owned));
        for (int i = 0; i < c.owned; ++i)
            EXPECT_EQ(ids[i], static_cast<std::uint64_t>(5000 + c.owned - 1 - i));
        // One user query per page, and each is released.
        EXPECT_EQ(w.calls("SteamAPI_ISteamUGC_CreateQueryUserUGCRequest"), c.pages);
        EXPECT_EQ(w.calls("SteamAPI_ISteamUGC_ReleaseQueryUGCRequest"), c.pages);
        if (c.owned > 0)
        {
            // Details of listed items are filled from the page answers, so the record is loaded
            // without a further frame.
            EXPECT_TRUE(w.workshop().getMetadata(ids.front())->loaded); // cached from the pages
        }
    }
}

TEST(SteamWorkshopTest, ANewRefreshCancelsTheOneInFlight)
{
    std::vector<WorkshopItemInfo> items;
    // 120 items need three pages of 50, 50 and 20.
    for (int i = 0; i < 120; ++i)
        items.push_back(item(5000 + i, kvntest::Alice, i));
    WorkshopWorld w(items);
    w.workshop().updatePublications();
    w.frames(); // page 1 of the first refresh; page 2 asked
    // A second refresh while page 2 is pending empties the list and marks it out of date at once.
    w.workshop().updatePublications();
    EXPECT_FALSE(w.workshop().isPublicationListUpToDate());
    EXPECT_TRUE(w.workshop().listPublications().empty());
    // Four frames are enough for the new refresh's three pages.
    w.frames(4);
    EXPECT_TRUE(w.workshop().isPublicationListUpToDate());
    EXPECT_EQ(w.workshop().listPublications().size(), 120u);
    // Every page's query handle is released, the cancelled one included.
    EXPECT_EQ(w.calls("SteamAPI_ISteamUGC_ReleaseQueryUGCRequest"), w.calls("SteamAPI_ISteamUGC_CreateQueryUserUGCRequest"));

    // An answer with result 2 ends the refresh with an empty list that stays out of date.
    w.sdk().setOutcome("SendQueryUGCRequest", Outcome::Answer, 2);
    w.workshop().updatePublications();
    w.frames(2);
    EXPECT_FALSE(w.workshop().isPublicationListUpToDate());
    EXPECT_TRUE(w.workshop().listPublications().empty());
}

TEST(SteamWorkshopTest, DependenciesAndPlaytimeReachSteam)
{
    WorkshopWorld w({});
    // Adding and then removing the same dependency each reach Steam.
    w.workshop().setAppDependency(1001, 480, true);
    w.workshop().setAppDependency(1001, 480, false);
    // Playtime ids are joined with commas, and an empty list still reaches Steam, as ().
    w.workshop().startPlaytimeTracking({5, 6});
    w.workshop().stopPlaytimeTracking({});
    EXPECT_TRUE(w.journalHas("SteamAPI_ISteamUGC_AddAppDependency(1001, 480)"));
    EXPECT_TRUE(w.journalHas("SteamAPI_ISteamUGC_RemoveAppDependency(1001, 480)"));
    EXPECT_TRUE(w.journalHas("SteamAPI_ISteamUGC_StartPlaytimeTracking(5,6)"));
    EXPECT_TRUE(w.journalHas("SteamAPI_ISteamUGC_StopPlaytimeTracking()"));
}

// --- publishing ---

TEST(SteamWorkshopTest, CreationsAreReportedOnce)
{
    WorkshopWorld w({}, [](auto& ws) {
        // firstItem makes the first created item 7000 and the next one 7001.
        ws.firstItem = 7000;
        ws.agreement.accepted = false;
    });
    // create and createLegacy hand out handles 1, 2 and 3 in call order.
    EXPECT_EQ(w.workshop().create(), 1);
    EXPECT_EQ(w.workshop().create(), 2);
    EXPECT_EQ(w.workshop().createLegacy("missing.dat"), 3);
    // (0, 0) means there is no result yet.
    EXPECT_EQ(w.workshop().pollCreationResult(1), (std::pair<std::uint64_t, std::int32_t>{0, 0}));
    w.frames();
    EXPECT_EQ(w.workshop().pollCreationResult(1), (std::pair<std::uint64_t, std::int32_t>{7000, 1}));
    // A result is handed out once; polling again reads (0, 0).
    EXPECT_EQ(w.workshop().pollCreationResult(1), (std::pair<std::uint64_t, std::int32_t>{0, 0}));
    EXPECT_EQ(w.workshop().pollCreationResult(2), (std::pair<std::uint64_t, std::int32_t>{7001, 1}));
    EXPECT_EQ(w.workshop().pollCreationResult(3).second, 9); // no such remote-storage file
    // The world starts with the agreement unaccepted, and the creation answers leave it that way.
    EXPECT_FALSE(w.workshop().isLicenseAgreementAccepted());

    // A creation that cannot be sent, or whose answer is lost, reads as result 2.
    w.sdk().setOutcome("CreateItem", Outcome::Refuse);
    // Refused at send, the result (0, 2) is there without any frame.
    const std::int32_t refused = w.workshop().create();
    EXPECT_EQ(w.workshop().pollCreationResult(refused), (std::pair<std::uint64_t, std::int32_t>{0, 2}));
    w.sdk().setOutcome("CreateItem", Outcome::FailIO);
    const std::int32_t lost = w.workshop().create();
    w.frames();
    // A failed answer also yields (0, 2), but only after the frame.
    EXPECT_EQ(w.workshop().pollCreationResult(lost), (std::pair<std::uint64_t, std::int32_t>{0, 2}));
    // An unknown handle reads as no result.
    EXPECT_EQ(w.workshop().pollCreationResult(99), (std::pair<std::uint64_t, std::int32_t>{0, 0}));
}

TEST(SteamWorkshopTest, UpdatesSetFieldsAndSubmit)
{
    WorkshopWorld w({item(1001, kvntest::Alice)});
    // A non-zero handle is needed for every update step below.
    const std::uint64_t handle = w.workshop().updateItemInit(1001, false);
    ASSERT_NE(handle, 0u);

    w.sdk().clearJournal();
    // Fields 0 and 10 lie outside the fields 1 to 9 used below, and handle + 1000 is unknown; all
    // three are refused before any SDK call, so the journal stays empty.
    EXPECT_FALSE(w.workshop().updateItemSet(handle, 0, "x"));
    EXPECT_FALSE(w.workshop().updateItemSet(handle, 10, "x"));
    EXPECT_FALSE(w.workshop().updateItemSet(handle + 1000, 2, "x"));
    EXPECT_TRUE(w.sdk().getJournal().empty());

    // A content folder with a nested file and a separate preview file; their sizes add up to the
    // upload total checked below.
    const stdfs::path content = stdfs::path(w.steam.folder.path()) / "my level";
    stdfs::create_directories(content / "sub");
    kvntest::writeFile((content / "a.txt").string(), "alpha");
    kvntest::writeFile((content / "sub" / "b.txt").string(), "beta");
    const stdfs::path preview = stdfs::path(w.steam.folder.path()) / "shot.png";
    kvntest::writeFile(preview.string(), "png");

    // Tags are split at commas with empty pieces dropped and spaces kept, so 'red,,blue,' gives
    // [red|blue]; a visibility that is not a number, such as 'x', is sent as 0.
    struct Case
    {
        std::int32_t field;
        std::string value;
        const char* entry;
    } cases[] = {
        {2, "Title", "SteamAPI_ISteamUGC_SetItemTitle({}, Title)"},
        {3, "Words", "SteamAPI_ISteamUGC_SetItemDescription({}, Words)"},
        {5, "red,,blue,", "SteamAPI_ISteamUGC_SetItemTags({}, [red|blue])"},
        {5, " a, b", "SteamAPI_ISteamUGC_SetItemTags({}, [ a| b])"},
        {5, "", "SteamAPI_ISteamUGC_SetItemTags({}, [])"},
        {6, "french", "SteamAPI_ISteamUGC_SetItemUpdateLanguage({}, french)"},
        {7, "x", "SteamAPI_ISteamUGC_SetItemVisibility({}, 0)"},
        {7, "2", "SteamAPI_ISteamUGC_SetItemVisibility({}, 2)"},
        {8, "meta", "SteamAPI_ISteamUGC_SetItemMetadata({}, meta)"},
        {1, content.string(), nullptr},
        {4, preview.string(), nullptr},
    };
    // The folder and preview cases have no journal entry, so they are only checked for being
    // accepted.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_TRUE(w.workshop().updateItemSet(handle, c.field, c.value));
        if (c.entry)
        {
            // fmt::runtime is needed because the format string is only known at run time.
            EXPECT_TRUE(w.journalHas(fmt::format(fmt::runtime(c.entry), handle)));
        }
    }
    // Field 9 is the change note, and it appears in SubmitItemUpdate below.
    EXPECT_TRUE(w.workshop().updateItemSet(handle, 9, "first upload"));

    // An unknown handle reads as all zeros except bytesTotal, which is 1.
    const SteamWorkshop::ProgressReport unknown = w.workshop().pollUpdateProgress(12345);
    EXPECT_EQ(unknown.fileId, 0u);
    EXPECT_EQ(unknown.result, 0);
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.bytesProcessed, 0u);
    EXPECT_EQ(unknown.bytesTotal, 1u);

    ASSERT_TRUE(w.workshop().updateItemFinish(handle));
    EXPECT_TRUE(w.journalHas(fmt::format("SteamAPI_ISteamUGC_SubmitItemUpdate({}, first upload)", handle)));
    const SteamWorkshop::ProgressReport uploading = w.workshop().pollUpdateProgress(handle);
    EXPECT_EQ(uploading.status, 3);
    // 12 bytes: 'alpha' is 5, 'beta' is 4 and the preview 'png' is 3.
    EXPECT_EQ(uploading.bytesTotal, 12u); // both files and the preview
    EXPECT_EQ(uploading.result, 0);
    // The frame finishes the upload with result 1 and the item's id.
    w.frames();
    const SteamWorkshop::ProgressReport done = w.workshop().pollUpdateProgress(handle);
    EXPECT_EQ(done.result, 1);
    EXPECT_EQ(done.fileId, 1001u);
    // Once the finished report has been read, the handle reads like an unknown one.
    EXPECT_EQ(w.workshop().pollUpdateProgress(handle).bytesTotal, 1u);
    EXPECT_TRUE(w.workshop().isLicenseAgreementAccepted());

    const auto metadata = w.workshop().getMetadata(1001);
    w.frames();
    ASSERT_TRUE(metadata->loaded);
    EXPECT_EQ(metadata->name, "Title");
    EXPECT_EQ(metadata->tags, "");
    EXPECT_EQ(metadata->visibility, 2);
    EXPECT_EQ(metadata->raw, "meta");
    ASSERT_EQ(metadata->imageUrls.size(), 1u);
    EXPECT_EQ(metadata->imageUrls[0].rfind("file://", 0), 0u);

    // The published content is what the next download installs.
    ASSERT_TRUE(w.workshop().download(1001, false));
    w.frames();
    const std::string folder = w.workshop().getInstallInfo(1001).folder;
    EXPECT_EQ(kvntest::readFile(folder + "/sub/b.txt"), "beta");

    // A content folder that does not exist fails the submission.
    const std::uint64_t second = w.workshop().updateItemInit(1001, false);
    EXPECT_TRUE(w.workshop().updateItemSet(second, 1, (stdfs::path(w.steam.folder.path()) / "nowhere").string()));
    ASSERT_TRUE(w.workshop().updateItemFinish(second));
    w.frames();
    EXPECT_EQ(w.workshop().pollUpdateProgress(second).result, 9);

    w.sdk().setOutcome("SubmitItemUpdate", Outcome::Refuse);
    const std::uint64_t third = w.workshop().updateItemInit(1001, false);
    // With SubmitItemUpdate refused, finish returns false, and it also returns false for the
    // unknown handle 777.
    EXPECT_FALSE(w.workshop().updateItemFinish(third));
    EXPECT_FALSE(w.workshop().updateItemFinish(777));
}

TEST(SteamWorkshopTest, LegacyFilesAreWrittenSharedAndPublished)
{
    WorkshopWorld w({}, [](auto& ws) { ws.firstItem = 8000; });
    // Status 1 means the write is still underway.
    w.workshop().writeLegacyFile("a.dat", "one");
    EXPECT_EQ(w.workshop().getLegacyFileWriteStatus("a.dat"), 1);
    // A write to a name still in progress is ignored, so only one async write reaches the SDK.
    w.workshop().writeLegacyFile("a.dat", "ignored");
    EXPECT_EQ(w.calls("SteamAPI_ISteamRemoteStorage_FileWriteAsync"), 1u);
    w.frames(); // written; the share is sent
    EXPECT_EQ(w.workshop().getLegacyFileWriteStatus("a.dat"), 1);
    // The second frame handles the share answer and the status reaches 2.
    w.frames();
    EXPECT_EQ(w.workshop().getLegacyFileWriteStatus("a.dat"), 2);

    // Writing the same contents again is logged as identical but still goes from status 1 to 2
    // over two frames.
    w.workshop().writeLegacyFile("a.dat", "one");
    EXPECT_EQ(w.workshop().getLegacyFileWriteStatus("a.dat"), 1);
    w.frames(2);
    EXPECT_EQ(w.workshop().getLegacyFileWriteStatus("a.dat"), 2);
    EXPECT_TRUE(w.log.has("[info] Legacy file contents for a.dat are identical"));
    // A name that was never written reads 0.
    EXPECT_EQ(w.workshop().getLegacyFileWriteStatus("other"), 0);

    // Legacy publishing reads the shared file.
    const std::int32_t creation = w.workshop().createLegacy("a.dat");
    w.frames();
    const auto [item, result] = w.workshop().pollCreationResult(creation);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(item, 8000u);
    // true opens a legacy update, which refuses fields 6 and 8 but accepts title, tags and note.
    const std::uint64_t handle = w.workshop().updateItemInit(item, true);
    ASSERT_NE(handle, 0u);
    EXPECT_FALSE(w.workshop().updateItemSet(handle, 6, "english"));
    EXPECT_FALSE(w.workshop().updateItemSet(handle, 8, "meta"));
    EXPECT_TRUE(w.workshop().updateItemSet(handle, 2, "Legacy title"));
    EXPECT_TRUE(w.workshop().updateItemSet(handle, 5, "x,y"));
    EXPECT_TRUE(w.workshop().updateItemSet(handle, 9, "note"));
    // Legacy updates go through the remote-storage calls, and updateItemFinish commits them.
    EXPECT_TRUE(w.journalHas(fmt::format("SteamAPI_ISteamRemoteStorage_UpdatePublishedFileSetChangeDescription({}, note)", handle)));
    EXPECT_TRUE(w.journalHas(fmt::format("SteamAPI_ISteamRemoteStorage_UpdatePublishedFileTags({}, [x|y])", handle)));
    ASSERT_TRUE(w.workshop().updateItemFinish(handle));
    EXPECT_EQ(w.calls("SteamAPI_ISteamRemoteStorage_CommitPublishedFileUpdate"), 1u);
    w.frames();
    EXPECT_EQ(w.workshop().pollUpdateProgress(handle).result, 1);
    ASSERT_TRUE(w.workshop().download(item, false));
    w.frames();
    // Downloading the legacy item gives back the contents written at the start.
    EXPECT_EQ(w.workshop().getLegacyData(item, -1), "one");
}

TEST(SteamWorkshopTest, ItemsCreatedTogetherListInTheOrderOfTheirIds)
{
    WorkshopWorld w({}, [](auto& ws) { ws.firstItem = 8000; });
    w.workshop().writeLegacyFile("a.dat", "one");
    w.frames(2);
    ASSERT_EQ(w.workshop().getLegacyFileWriteStatus("a.dat"), 2);

    // The calls are made in one second and answered in the next, as a slow frame or a second's
    // boundary between call and answer does in a game.
    const std::int32_t current = w.workshop().create();
    const std::int32_t legacy = w.workshop().createLegacy("a.dat");
    const std::time_t called = std::time(nullptr);
    while (std::time(nullptr) == called)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.frames();
    EXPECT_EQ(w.workshop().pollCreationResult(current), (std::pair<std::uint64_t, std::int32_t>{8000, 1}));
    // Ids follow call order: 8000 for the current item and 8001 for the legacy one.
    EXPECT_EQ(w.workshop().pollCreationResult(legacy), (std::pair<std::uint64_t, std::int32_t>{8001, 1}));

    w.workshop().updatePublications();
    w.frames(2);
    ASSERT_TRUE(w.workshop().isPublicationListUpToDate());
    // Items created together are listed in id order.
    EXPECT_EQ(w.workshop().listPublications(), (std::vector<std::uint64_t>{8000, 8001}));
}

TEST(SteamWorkshopTest, FailedLegacyWritesEndAtStatusThree)
{
    WorkshopWorld w({});
    // A refused write fails at once with status 3.
    w.sdk().setOutcome("FileWriteAsync", Outcome::Refuse);
    w.workshop().writeLegacyFile("a.dat", "one");
    EXPECT_EQ(w.workshop().getLegacyFileWriteStatus("a.dat"), 3);
    EXPECT_TRUE(w.log.has("[error] Failed to start upload for legacy file a.dat"));

    // An answer with result 25 fails the write after the frame.
    w.sdk().setOutcome("FileWriteAsync", Outcome::Answer, 25);
    w.workshop().writeLegacyFile("a.dat", "one");
    w.frames();
    EXPECT_EQ(w.workshop().getLegacyFileWriteStatus("a.dat"), 3);
    EXPECT_TRUE(w.log.has("[error] Failed to upload legacy file a.dat"));

    w.sdk().clearOutcomes();
    // The write succeeds but the share is answered with 8; two frames carry the write and then the
    // share, and the code is logged.
    w.sdk().setOutcome("FileShare", Outcome::Answer, 8);
    w.workshop().writeLegacyFile("b.dat", "two");
    w.frames(2);
    EXPECT_EQ(w.workshop().getLegacyFileWriteStatus("b.dat"), 3);
    EXPECT_TRUE(w.log.has("[error] Failed to share legacy file b.dat (error code 8)"));

    // A lost share answer is logged with code -1.
    w.sdk().setOutcome("FileShare", Outcome::FailIO);
    w.workshop().writeLegacyFile("b.dat", "three");
    w.frames(2);
    EXPECT_TRUE(w.log.has("[error] Failed to share legacy file b.dat (error code -1)"));

    // A share that cannot be sent fails the write at once, so the name takes new writes.
    w.sdk().setOutcome("FileShare", Outcome::Refuse);
    // A refused share ends at 3 with code -1 after a single frame, and the name then accepts a
    // fresh write that reaches 2.
    w.workshop().writeLegacyFile("c.dat", "four");
    w.frames();
    EXPECT_EQ(w.workshop().getLegacyFileWriteStatus("c.dat"), 3);
    EXPECT_TRUE(w.log.has("[error] Failed to share legacy file c.dat (error code -1)"));
    w.sdk().clearOutcomes();
    w.workshop().writeLegacyFile("c.dat", "five");
    EXPECT_EQ(w.workshop().getLegacyFileWriteStatus("c.dat"), 1);
    w.frames(2);
    EXPECT_EQ(w.workshop().getLegacyFileWriteStatus("c.dat"), 2);
}

TEST(SteamWorkshopTest, TheAgreementFollowsThisAppsAnswers)
{
    // The overlay is off, and the answers are used in turn by the status updates below.
    WorkshopWorld w({}, [](auto& ws) { ws.agreementAnswers = {{480, true, false}, {0, true, true}}; }, false);
    // Without the overlay, showLicenseAgreement returns false and never calls ShowWorkshopEULA.
    EXPECT_FALSE(w.workshop().showLicenseAgreement());
    EXPECT_EQ(w.calls("SteamAPI_ISteamUGC_ShowWorkshopEULA"), 0u);

    w.workshop().updateLicenseAgreementStatus();
    w.frames();
    EXPECT_FALSE(w.workshop().isLicenseAgreementAccepted()); // another app's answer
    w.workshop().updateLicenseAgreementStatus();
    w.frames();
    EXPECT_FALSE(w.workshop().isLicenseAgreementAccepted()); // accepted, but action needed
    w.workshop().updateLicenseAgreementStatus();
    w.frames();
    EXPECT_TRUE(w.workshop().isLicenseAgreementAccepted());
    // A failed status query leaves the accepted state as it was.
    w.sdk().setOutcome("GetWorkshopEULAStatus", Outcome::FailIO);
    w.workshop().updateLicenseAgreementStatus();
    w.frames();
    EXPECT_TRUE(w.workshop().isLicenseAgreementAccepted());
}

TEST(SteamWorkshopTest, TheLicenseAgreementShowsWithTheOverlay)
{
    WorkshopWorld w({});
    // The default world has the overlay on, so the agreement is shown with one EULA call.
    EXPECT_TRUE(w.workshop().showLicenseAgreement());
    EXPECT_EQ(w.calls("SteamAPI_ISteamUGC_ShowWorkshopEULA"), 1u);
}

TEST(SteamWorkshopWorldTest, WorkshopDescriptions)
{
    std::string error;
    // Ids and owners may be given as decimal strings, and the owner string parses to Alice's
    // SteamID.
    const auto world = kvn::steam::sdk::parseWorld(R"({"workshop": {"folder": "ws", "firstItem": 10,
        "reportedTotal": 80, "items": [{"id": "1001", "owner": "76561197960265729", "title": "T", "visibility": 2,
        "previews": [{"url": "u", "type": 1}], "keyValues": [["k", "v"]], "files": {"a.txt": "x"}, "legacy": true,
        "fileName": "f.dat", "data": "d", "subscribed": true, "downloadResult": 8}],
        "schedule": [{"frame": 3, "app": 480, "subscribe": ["1001"]}],
        "agreement": {"accepted": false, "answers": [{"app": 480, "needsAction": true}]}}})",
                                                   &error);
    ASSERT_TRUE(world) << error;
    const auto& ws = world->workshop;
    EXPECT_EQ(ws.folder, "ws");
    EXPECT_EQ(ws.firstItem, 10u);
    EXPECT_EQ(ws.reportedTotal, 80);
    ASSERT_EQ(ws.items.size(), 1u);
    EXPECT_EQ(ws.items[0].owner, kvntest::Alice);
    EXPECT_EQ(ws.items[0].previews[0].type, 1);
    EXPECT_EQ(ws.items[0].keyValues[0].second, "v");
    EXPECT_EQ(ws.items[0].files.at("a.txt"), "x");
    EXPECT_EQ(ws.items[0].downloadResult, 8);
    EXPECT_EQ(ws.schedule[0].subscribe, (std::vector<std::uint64_t>{1001}));
    EXPECT_FALSE(ws.agreement.accepted);
    EXPECT_TRUE(ws.agreementAnswers[0].needsAction);

    // Each text is invalid in one way: workshop not an object, an item without id, id 0, file
    // names with '..' or a '/', a legacy fileName of '..', a negative app, a key-value pair with
    // one element, a non-numeric subscribe id, and a non-boolean accepted.
    const char* refused[] = {
        R"({"workshop": []})",
        R"({"workshop": {"items": [{"title": "no id"}]}})",
        R"({"workshop": {"items": [{"id": 0}]}})",
        R"({"workshop": {"items": [{"id": 1, "files": {"../escape": "x"}}]}})",
        R"({"workshop": {"items": [{"id": 1, "files": {"a/b": "x"}}]}})",
        R"({"workshop": {"items": [{"id": 1, "legacy": true, "fileName": ".."}]}})",
        R"({"workshop": {"items": [{"id": 1, "app": -1}]}})",
        R"({"workshop": {"items": [{"id": 1, "keyValues": [["only key"]]}]}})",
        R"({"workshop": {"schedule": [{"frame": 1, "subscribe": ["x"]}]}})",
        R"({"workshop": {"agreement": {"accepted": "yes"}}})",
    };
    for (const char* text : refused)
    {
        SCOPED_TRACE(text);
        // error is cleared first, so each case must write its own message.
        error.clear();
        EXPECT_FALSE(kvn::steam::sdk::parseWorld(text, &error));
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
