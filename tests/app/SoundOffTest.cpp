// The real client in a process whose audio device does not open: one warning, then the game runs
// with silent sources and nothing more is said about sound.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/support/AppTestSupport.hpp"
#include "sfx/support/Audio.hpp"
#include "support/Display.hpp"

namespace
{

// Every source kind, played, filtered and grouped, at start and every tenth frame; a missing file
// still answers 0. The shutdown event reports the frames run and any check that failed.
const std::string soundOffScript = R"(
local audio = bridge.audio
local frames, failures = 0, {}
local function check(ok, what)
    if not ok then failures[#failures + 1] = what end
end
local function playAll()
    local a = audio.createStaticSource("sounds/tone.wav", false)
    local b = audio.createStaticSource("sounds/tone.wav", true)
    local s = audio.createStreamingSource("music/tone.wav")
    check(a > 0 and b > 0 and s > 0, "every kind of source gets an id")
    audio.setVolume(a, 0.5)
    audio.setFilter({a, s}, {type = 1, gain = 0.5})
    audio.setKeepAlive(s, true)
    audio.play({a, b, s}, 1000)
    audio.play(b)
    check(audio.isStopped(a) and audio.isStopped(s), "nothing plays")
end
check(audio.createStaticSource("sounds/missing.wav", false) == 0, "a missing file gives 0")
playAll()
bridge.script.setEventFunction(function(event)
    if event == 1 then
        frames = frames + 1
        if frames % 10 == 0 then playAll() end
        if frames == 30 then bridge.core.exit() end
    elseif event == 2 then
        print("ran " .. frames .. " frames; failed: " .. table.concat(failures, ", "))
    end
end)
return true
)";

std::vector<std::string> soundOffLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Lines that talk about the audio device or come from the audio libraries.
std::vector<std::string> audioComplaints(const std::string& text)
{
    static const std::vector<std::string> markers = {"audio device", "OpenAL", "AL lib", "ALSA lib", "alDeleteSources",
                                                     "AL_INVALID", "SoundBuffer", "Sound is off"};
    std::vector<std::string> found;
    for (const std::string& line : soundOffLines(text))
        for (const std::string& marker : markers)
            if (line.find(marker) != std::string::npos)
            {
                found.push_back(line);
                break;
            }
    return found;
}

TEST(SoundOffTest, ADeviceThatDoesNotOpenGivesOneWarningAndTheGameRunsSilently)
{
    apptest::processHome();
    const std::string scratch = apptest::makeTempFolder("soundoff");
    const std::string game = scratch + "/game";
    const std::string home = scratch + "/home";
    std::filesystem::create_directories(home);
    const std::string tone = kvntest::makeWav(1, 44100, kvntest::makeSamples(1, 22050, [](std::size_t f, unsigned) {
        return f % 100 < 50 ? 0.25 : -0.25;
    }));
    apptest::writeText(game + "/sounds/tone.wav", tone);
    apptest::writeText(game + "/music/tone.wav", tone);
    apptest::writeText(game + "/config.json", R"({"kvn": {"game": {"framerate": 0, "assets": {"path": ".",
        "scripts": {"path": "scripts", "extension": ".lua", "init": "init"}}}}})");
    apptest::writeText(game + "/scripts/init.lua", soundOffScript);
    // OpenAL Soft's wave writer on a file it cannot create fails to open, as a missing or busy
    // sound card does; a backend list naming none it has leaves it without any output.
    const std::string unwritable = scratch + "/no-such-folder/out.wav";
    apptest::writeText(scratch + "/alsoft.conf", "[general]\ndrivers = wave\n[wave]\nfile = " + unwritable + "\n");

    struct Case
    {
        const char* drivers;
        std::string reason;
    };
    for (const Case& c : {Case{"wave", "(Could not open file '" + unwritable + "': No such file or directory)"},
                          Case{"no-such-backend", "(the audio library found no output it could use)"}})
    {
        SCOPED_TRACE(c.drivers);
        ::setenv("ALSOFT_CONF", (scratch + "/alsoft.conf").c_str(), 1);
        ::setenv("ALSOFT_DRIVERS", c.drivers, 1);
        ::unsetenv("ALSOFT_LOGLEVEL");
        // The software GL driver's allocations are reported from a module unloaded by then.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        const std::string log = scratch + "/kvn.log";
        apptest::EngineRun run;
        {
            apptest::EngineProcess engine({"-ckvn.game.debug.logging.file.name=" + log,
                                           "-ckvn.game.debug.logging.file.verbosity=6",
                                           "-ckvn.game.debug.logging.console.verbosity=6"},
                                          game, home, scratch);
            run = engine.finish();
        }
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("ran 30 frames; failed: \n"), std::string::npos) << run.out;
        for (const std::string& output : {run.out + run.err, apptest::readText(log)})
        {
            const std::vector<std::string> complaints = audioComplaints(output);
            ASSERT_EQ(complaints.size(), 1u) << output;
            EXPECT_NE(complaints[0].find("[warning]"), std::string::npos) << complaints[0];
            EXPECT_NE(complaints[0].find("Sound is off: no audio device could be opened " + c.reason), std::string::npos)
                << complaints[0];
        }
    }
    ::unsetenv("ALSOFT_CONF");
    ::unsetenv("ALSOFT_DRIVERS");
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

} // namespace
