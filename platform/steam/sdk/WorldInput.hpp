#pragma once

// Steam Input in the stand-in world: the controllers a process sees, the action manifest that
// turns names into handles, what each controller reports for each action, the origins bound to
// actions with their names and glyph images, and the floating keyboard.
//
// In the world file, an optional member "input" (handles may be numbers or decimal text):
//   "input": {
//     "controllers": [{"handle": 101, "type": 3, "binding": [1, 2]}],  // "binding" absent: not loaded
//     "digitalActions": {"jump": 11}, "analogActions": {"move": 21}, "actionSets": {"ship": 31},
//     "digital": [{"controller": 101, "action": 11, "state": true, "active": true}],
//     "analog": [{"controller": 101, "action": 21, "x": 0.5, "y": -1, "active": true}],
//     "origins": [{"controller": 101, "set": 31, "action": 11, "origins": [5, 6]}],
//     "originNames": {"5": "A Button"},
//     "glyphFolder": "glyphs",                 // relative: to the working directory at first use
//     "glyphs": {"153": "button_a.png"}        // file names inside the glyph folder
//   }
// A process starts with the world's input as its own state; tests change that state as Steam
// would (controllers connecting, names becoming known, buttons pressed).

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

namespace kvn::steam::sdk
{

class Context;

struct InputControllerInfo
{
    std::uint64_t handle = 0;
    std::int32_t inputType = 0;
    bool bindingLoaded = false;
    std::int32_t bindingMajor = -1;
    std::int32_t bindingMinor = -1;
};

struct InputDigitalState
{
    bool state = false;
    bool active = false;
};

struct InputAnalogState
{
    std::int32_t mode = 0;
    float x = 0;
    float y = 0;
    bool active = false;
};

struct InputWorld
{
    // Connected controllers in the order Steam lists them.
    std::vector<InputControllerInfo> controllers;
    // The action manifest: names Steam knows, with their handles.
    std::map<std::string, std::uint64_t> digitalActions;
    std::map<std::string, std::uint64_t> analogActions;
    std::map<std::string, std::uint64_t> actionSets;
    // By (controller handle, action handle).
    std::map<std::pair<std::uint64_t, std::uint64_t>, InputDigitalState> digital;
    std::map<std::pair<std::uint64_t, std::uint64_t>, InputAnalogState> analog;
    // By (controller, set, action) handles; any number of origins (Steam writes at most 8).
    std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, std::vector<std::int32_t>> origins;
    std::map<std::int32_t, std::string> originNames;
    std::string glyphFolder;
    std::map<std::int32_t, std::string> glyphs;
};

// Per process: the world's input as this process sees it now, and the floating keyboard.
struct InputProcessState
{
    bool seeded = false;
    InputWorld input;
    bool keyboardShown = false;
    // The text behind the last glyph path answered.
    std::string glyphPath;
};

// Reads the "input" member of a world file into `input`; false with the reason in `error`.
bool readInputWorld(const rapidjson::Value& value, InputWorld& input, std::string* error);

// The input state of a simulated process, starting as the world's input (once the library runs
// with a world; empty before).
InputWorld& inputOf(Context& context);

} // namespace kvn::steam::sdk
