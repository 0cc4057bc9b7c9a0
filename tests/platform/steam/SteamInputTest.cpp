/*
 * Tests the Steam Input wrapper against an SDK input world that is installed before each SteamAPI
 * is created. The fixture declares one connected pad, named actions, analog data and glyph files.
 * Each test registers names, runs frames, and checks the values returned and the SDK calls
 * recorded in the journal. Names map to small indices through a registry that keeps unresolved
 * names pending until a retry. Controllers map to indices that stay fixed across disconnections,
 * and those indices only exist once runFrame has read the connected pads.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamInput.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/LogCapture.hpp"
#include "support/SteamTestSupport.hpp"

using kvn::steam::SteamAPI;
using kvn::steam::SteamInput;
using kvn::steam::sdk::InputWorld;
using kvn::steam::sdk::Outcome;
using kvntest::LogCapture;

namespace
{

// Handles as Steam reports them: two pads, two digital actions, one analog action and one action
// set. Tests address them through the indices the registries hand out, not through these values.
constexpr std::uint64_t PadA = 101;
constexpr std::uint64_t PadB = 102;
constexpr std::uint64_t Jump = 11;
constexpr std::uint64_t Fire = 12;
constexpr std::uint64_t Move = 21;
constexpr std::uint64_t Ship = 31;

using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Steam Input over the stand-in: pad A connected, a small action manifest, glyph images in a
// folder of the test's own.
class SteamInputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The world must be complete before SteamAPI::create. Controller entries are (handle,
        // model type, bindings loaded, major, minor), as the debug-info test reads them back.
        kvn::steam::sdk::WorldDescription world = kvntest::testWorld();
        InputWorld& in = world.input;
        in.controllers = {{PadA, 3, false, -1, -1}};
        in.digitalActions = {{"jump", Jump}, {"fire", Fire}};
        in.analogActions = {{"move", Move}};
        in.actionSets = {{"ship", Ship}};
        // getAxis returns the second and third fields, so pad A reads move as (0.25, -0.5).
        in.analog[{PadA, Move}] = {0, 0.25f, -0.5f, true};
        in.glyphFolder = glyphFolder();
        // Origin 153's image is the probe that decides whether a glyph directory exists; without
        // it the directory is empty.
        in.glyphs = {{153, "shared_button_a.png"}, {5, "xbox/button_b.png"}};
        in.originNames = {{5, "B Button"}};
        kvn::steam::sdk::installWorld(world);
        // Created only after installWorld, so the API starts against this world.
        api = SteamAPI::create(0, true);
        ASSERT_TRUE(api);
        input = api->getInput();
        ASSERT_TRUE(input);
    }

    std::string glyphFolder() const { return steam.folder.path() + "/glyphs"; }
    // A live view of the installed world: edits made after SetUp are seen by later SDK calls, such
    // as the next runFrame.
    InputWorld& world() { return kvn::steam::sdk::inputOf(steam.sdk()); }
    std::size_t calls(const std::string& function) { return steam.sdk().countCalls(function); }
    // True if any call recorded since the last clearJournal matches the entry exactly, arguments
    // included.
    bool journalHas(const std::string& entry)
    {
        const auto& journal = steam.sdk().getJournal();
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }

    kvntest::SteamEnvironment steam;
    std::unique_ptr<SteamAPI> api;
    SteamInput* input = nullptr;
};

// Indices start at 1, and index 0 stands for an unknown handle. A name whose resolver returns 0
// still gets an index and waits in the pending list with handle 0.
TEST(SteamInputRegistryTest, NamesKeepOneIndexAndResolveOnRetry)
{
    std::map<std::string, std::uint64_t> known{{"jump", 11}};
    const SteamInput::HandleRegistry::Resolver resolver = [&](const std::string& name) {
        const auto it = known.find(name);
        return it == known.end() ? 0 : it->second;
    };
    SteamInput::HandleRegistry registry;
    EXPECT_EQ(registry.indexForHandle(0), 0);

    EXPECT_EQ(registry.registerName("jump", resolver), 1);
    EXPECT_EQ(registry.registerName("jump", resolver), 1);
    EXPECT_EQ(registry.registerName("later", resolver), 2);
    EXPECT_EQ(registry.registerName("later", resolver), 2);
    ASSERT_EQ(registry.getPending().size(), 1u);
    // Index 2 exists but holds handle 0 until its name resolves.
    EXPECT_EQ(registry.handleAt(2), 0u);

    // Steam learns the name: the retry writes the handle at the same index.
    known["later"] = 77;
    registry.retryPending();
    EXPECT_TRUE(registry.getPending().empty());
    EXPECT_EQ(registry.handleAt(2), 77u);
    EXPECT_EQ(registry.indexForHandle(77), 2);
    EXPECT_EQ(registry.registerName("later", resolver), 2);

    // Resolved by a second registration, the name stays pending until the retry.
    EXPECT_EQ(registry.registerName("late", resolver), 3);
    known["late"] = 78;
    // Registering again re-runs the resolver and writes 78 at index 3, but the pending list only
    // shrinks in retryPending.
    EXPECT_EQ(registry.registerName("late", resolver), 3);
    EXPECT_EQ(registry.handleAt(3), 78u);
    EXPECT_EQ(registry.getPending().size(), 1u);
    registry.retryPending();
    EXPECT_TRUE(registry.getPending().empty());

    // A second name for a known handle shares its index.
    known["leap"] = 11;
    EXPECT_EQ(registry.registerName("leap", resolver), 1);
    // Size counts index 0 as well: jump, later and late take 1 to 3, and leap adds none, so the
    // size is 4.
    EXPECT_EQ(registry.size(), 4u);
    // Negative and past-the-end indices give handle 0.
    for (const std::int32_t unknown : {-1, 4, 1000})
        EXPECT_EQ(registry.handleAt(unknown), 0u) << unknown;
}

// Each kind has its own registry, so the first action, axis and set all get index 1.
TEST_F(SteamInputTest, RetryRegistrationsResolvesEveryKind)
{
    const std::int32_t action = input->registerAction("boost");
    const std::int32_t axis = input->registerAxis("steer");
    const std::int32_t set = input->registerActionSet("menu");
    EXPECT_EQ(action, 1);
    EXPECT_EQ(axis, 1);
    EXPECT_EQ(set, 1);
    world().digitalActions["boost"] = 13;
    world().analogActions["steer"] = 22;
    world().actionSets["menu"] = 32;
    world().analog[{PadA, 22}] = {0, 1.f, 2.f, true};
    // A frame does not retry pending names, so the axis still has handle 0 and reads as zeros.
    input->runFrame();
    EXPECT_EQ(input->getAxis(1, axis), std::make_pair(0.f, 0.f));

    // Resolves the pending names of all three registries. Re-registering boost then finds its
    // existing index.
    input->retryRegistrations();
    EXPECT_TRUE(input->getDigitalActions().getPending().empty());
    EXPECT_EQ(input->registerAction("boost"), action);
    EXPECT_EQ(input->getAxis(1, axis), std::make_pair(1.f, 2.f));
    input->activateActionSet(1, set);
    // Controller 1 is pad A (101), and set index 1 now carries handle 32.
    EXPECT_TRUE(journalHas("SteamAPI_ISteamInput_ActivateActionSet(101, 32)"));
}

// Each case first calls with an index that is unknown or still has handle 0 and expects no call of
// the named function. It then calls with a valid index and expects exactly one call.
TEST_F(SteamInputTest, OperationsOnUnknownOrUnresolvedIndicesCallNothing)
{
    input->runFrame(); // pad A becomes controller 1
    const std::int32_t action = input->registerAction("jump");
    const std::int32_t axis = input->registerAxis("move");
    const std::int32_t set = input->registerActionSet("ship");
    const std::int32_t noAction = input->registerAction("nothing");
    const std::int32_t noAxis = input->registerAxis("nothing");
    const std::int32_t noSet = input->registerActionSet("nothing");
    constexpr std::int32_t noPad = 7;
    world().origins[{PadA, Ship, Jump}] = {5};

    struct Case
    {
        const char* function;
        std::function<void()> unresolved;
        std::function<void()> resolved;
    };
    // activateActionSet takes controller index 0 in its resolved case, while the other operations
    // are given the unused index 7 as unknown. removeActionLayer gets -1 as an out-of-range set
    // index.
    const Case cases[] = {
        {"SteamAPI_ISteamInput_ActivateActionSet", [&] { input->activateActionSet(1, noSet); },
         [&] { input->activateActionSet(0, set); }},
        {"SteamAPI_ISteamInput_ActivateActionSetLayer", [&] { input->addActionLayer(noPad, set); },
         [&] { input->addActionLayer(1, set); }},
        {"SteamAPI_ISteamInput_DeactivateActionSetLayer", [&] { input->removeActionLayer(1, -1); },
         [&] { input->removeActionLayer(1, set); }},
        {"SteamAPI_ISteamInput_DeactivateAllActionSetLayers", [&] { input->removeAllActionLayers(noPad); },
         [&] { input->removeAllActionLayers(1); }},
        {"SteamAPI_ISteamInput_GetAnalogActionData", [&] { EXPECT_EQ(input->getAxis(1, noAxis), std::make_pair(0.f, 0.f)); },
         [&] { EXPECT_EQ(input->getAxis(1, axis), std::make_pair(0.25f, -0.5f)); }},
        {"SteamAPI_ISteamInput_GetDigitalActionOrigins", [&] { EXPECT_TRUE(input->getOrigins(1, set, noAction).empty()); },
         [&] { EXPECT_EQ(input->getOrigins(1, set, action), std::vector<std::int32_t>{5}); }},
        {"SteamAPI_ISteamInput_ShowBindingPanel", [&] { EXPECT_FALSE(input->openConfigurator(noPad)); },
         [&] { EXPECT_TRUE(input->openConfigurator(1)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.function);
        // Cleared per case, so the counts cover only this case's calls.
        steam.sdk().clearJournal();
        c.unresolved();
        EXPECT_EQ(calls(c.function), 0u);
        c.resolved();
        EXPECT_EQ(calls(c.function), 1u);
    }
}

// Pad B gets index 2 the first time it appears and keeps it through the frames where it is
// missing, so pad A still reads as 1 when it returns.
TEST_F(SteamInputTest, ControllersKeepTheirIndexAcrossAbsences)
{
    const kvn::steam::sdk::InputControllerInfo a{PadA, 3, false, -1, -1};
    const kvn::steam::sdk::InputControllerInfo b{PadB, 4, false, -1, -1};
    const std::int32_t fire = input->registerAction("fire");
    input->registerAction("nothing"); // unresolved: asked with handle 0, never active
    const std::int32_t jump = input->registerAction("jump");
    world().digital[{PadA, Jump}] = {true, true};
    world().digital[{PadA, Fire}] = {true, true};
    world().digital[{PadB, Jump}] = {true, false}; // pressed, but not in the active set

    struct Frame
    {
        std::vector<kvn::steam::sdk::InputControllerInfo> connected;
        std::vector<std::int32_t> controllers;
        Pairs actions;
    };
    // Connected controllers follow Steam's order, so {b, a} gives {2, 1}. Active actions are
    // (controller, action index) pairs, here fire at 1 before jump at 3.
    const Frame frames[] = {
        {{a}, {1}, {{1, fire}, {1, jump}}},
        {{b, a}, {2, 1}, {{1, fire}, {1, jump}}},
        {{}, {}, {}},
        {{b}, {2}, {}},
        {{a}, {1}, {{1, fire}, {1, jump}}},
    };
    int number = 0;
    for (const Frame& frame : frames)
    {
        SCOPED_TRACE(++number);
        world().controllers = frame.connected;
        input->runFrame();
        EXPECT_EQ(input->getConnectedControllers(), frame.controllers);
        EXPECT_EQ(input->getActiveActions(), frame.actions);
    }
    // The unresolved action is still queried for pad A, with handle 0.
    EXPECT_TRUE(journalHas("SteamAPI_ISteamInput_GetDigitalActionData(101, 0)"));
    EXPECT_EQ(input->getControllerModel(1), 3);
    EXPECT_EQ(input->getControllerModel(2), 0); // pad B is gone
    EXPECT_EQ(input->getControllerModel(9), 0);
}

// Twenty pads are connected, but a frame reads at most sixteen, so only indices 1 to 16 are handed
// out.
TEST_F(SteamInputTest, AFrameReadsNoMoreControllersThanItsBufferHolds)
{
    world().controllers.clear();
    for (std::uint64_t handle = 1000; handle < 1020; ++handle)
        world().controllers.push_back({handle, 1, false, -1, -1});
    input->runFrame();
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 1; i <= 16; ++i)
        expected.push_back(i);
    EXPECT_EQ(input->getConnectedControllers(), expected);
}

// The intensity is clamped to [0, 1], with NaN counting as 0, then scaled by 65535 and truncated.
// For example, 0.5 gives 32767.5, sent as 32767, and 0.99999 gives 65534.3, sent as 65534. The
// second speed of 0.5 gives 32767 in every entry.
TEST_F(SteamInputTest, VibrationSpeedsAreClampedBeforeTheConversion)
{
    input->runFrame();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float value;
        int speed;
    } cases[] = {{0.5f, 32767}, {1.f, 65535}, {2.f, 65535}, {0.f, 0}, {-1.f, 0}, {nan, 0},
                 {inf, 65535}, {-inf, 0}, {1e30f, 65535}, {0.99999f, 65534}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        steam.sdk().clearJournal();
        input->vibrate(1, c.value, 0.5f);
        EXPECT_TRUE(journalHas(fmt::format("SteamAPI_ISteamInput_TriggerVibration(101, {}, 32767)", c.speed)))
            << steam.sdk().getJournal().back();
    }
}

// Modes 0 and 1 pass through, 2 and 3 swap, and out-of-range modes such as 7 or -1 fall back to 0.
// Position and size are passed unchanged.
TEST_F(SteamInputTest, KeyboardModesAndDismissal)
{
    const struct
    {
        std::int32_t mode;
        int steamMode;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 2}, {7, 0}, {-1, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        steam.sdk().clearJournal();
        EXPECT_TRUE(input->showKeyboard(c.mode, 10, 20, 300, 40));
        EXPECT_TRUE(journalHas(fmt::format("SteamAPI_ISteamUtils_ShowFloatingGamepadTextInput({}, 10, 20, 300, 40)", c.steamMode)));
    }
    EXPECT_TRUE(input->isKeyboardVisible());

    input->hideKeyboard();
    EXPECT_TRUE(input->isKeyboardVisible()); // until Steam reports the dismissal
    api->runFrame();
    EXPECT_FALSE(input->isKeyboardVisible());
    // The dismissal is reported once; after the next frame the poll is false again.
    EXPECT_TRUE(input->pollKeyboardDismissed());
    api->runFrame();
    EXPECT_FALSE(input->pollKeyboardDismissed());

    // Steam refusing the keyboard leaves it hidden.
    steam.sdk().setOutcome("ShowFloatingGamepadTextInput", Outcome::Refuse);
    EXPECT_FALSE(input->showKeyboard(1, 0, 0, 0, 0));
    EXPECT_FALSE(input->isKeyboardVisible());
}

// Counts from 0 to 8 come back unchanged, with 0 giving an empty list. Nine origins exceed the
// limit and give an empty list.
TEST_F(SteamInputTest, OriginsOnlyForACountFromOneToEight)
{
    input->runFrame();
    const std::int32_t set = input->registerActionSet("ship");
    const std::int32_t jump = input->registerAction("jump");
    for (int count = 0; count <= 9; ++count)
    {
        SCOPED_TRACE(count);
        std::vector<std::int32_t> origins;
        for (int i = 0; i < count; ++i)
            origins.push_back(40 + i);
        world().origins[{PadA, Ship, Jump}] = origins;
        EXPECT_EQ(input->getOrigins(1, set, jump), count <= 8 ? origins : std::vector<std::int32_t>{});
    }
}

TEST_F(SteamInputTest, GlyphsAndOriginNames)
{
    EXPECT_EQ(input->getGlyphDirectory(), glyphFolder());
    EXPECT_EQ(input->getGlyphFileName(5), "xbox/button_b.png");
    EXPECT_EQ(input->getGlyphFileName(153), "shared_button_a.png");
    // Origins with no glyph or name, such as 6, give empty strings.
    EXPECT_EQ(input->getGlyphFileName(6), "");
    EXPECT_TRUE(journalHas("SteamAPI_ISteamInput_GetGlyphPNGForActionOrigin(5, 0, 1)"));
    EXPECT_EQ(input->getOriginName(5), "B Button");
    EXPECT_EQ(input->getOriginName(6), "");
    EXPECT_EQ(SteamInput::getGlyphResourcePrefix(), "inputGlyphs");
}

// The glyph directory is settled when the API is created. The API is therefore released, the probe
// image for origin 153 removed, and a new API created.
TEST_F(SteamInputTest, NoGlyphFolderWithoutAProbeImage)
{
    api.reset();
    world().glyphs.erase(153);
    api = SteamAPI::create(0, true);
    ASSERT_TRUE(api && api->getInput());
    EXPECT_EQ(api->getInput()->getGlyphDirectory(), "");
}

// writeDebugInfo lists each pending name only the first time, so the second call shows two pending
// with an empty list. The loaded count includes index 0, so three names give 4.
TEST_F(SteamInputTest, DebugInfoListsEachPendingNameOnce)
{
    LogCapture log({"SteamInput"});
    input->registerAction("jump");
    input->registerAction("alpha");
    input->registerAction("beta");
    input->writeDebugInfo();
    input->writeDebugInfo();
    EXPECT_EQ(log.count("[debug] 4 actions loaded, 2 pending: alpha, beta\n"), 1u) << log.str();
    EXPECT_EQ(log.count("[debug] 4 actions loaded, 2 pending: \n"), 1u) << log.str();

    // The list stops taking names once it has reached 100 characters; those names are never listed.
    const std::string longName(98, 'x');
    // 98 characters are under 100, so gamma is still appended and the list reaches 105. delta is
    // then skipped for good, while epsilon, registered later, is listed on the next call.
    input->registerAction(longName);
    input->registerAction("gamma");
    input->registerAction("delta");
    input->writeDebugInfo();
    EXPECT_TRUE(log.has("[debug] 7 actions loaded, 5 pending: " + longName + ", gamma\n")) << log.str();
    input->registerAction("epsilon");
    input->writeDebugInfo();
    EXPECT_TRUE(log.has("[debug] 8 actions loaded, 6 pending: epsilon\n")) << log.str();

    // Controllers: bindings loaded or not.
    world().controllers.push_back({PadB, 4, true, 1, 2});
    input->runFrame();
    input->writeDebugInfo();
    EXPECT_TRUE(log.has("[debug] Controller 1 binding info: type 3 not loaded, v-1.-1")) << log.str();
    EXPECT_TRUE(log.has("[debug] Controller 2 binding info: type 4 loaded, v1.2")) << log.str();
}

} // namespace
