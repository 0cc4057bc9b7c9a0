/*
 * Defines the process-wide objects the header declares: the setting keys, the keyboard key-name
 * table and its lookups in both directions, the noise table, the constant names and a few stream
 * objects. Key names are built in key-code order starting at code -1, so a name's table index is
 * always its code plus one. keyNameOf indexes the table directly, while keyCodeOf turns it into a
 * name-to-code map once. The table lives in a function-local static, so any static initialiser
 * that calls keyNameTable() gets a finished table, whatever order the files are initialised in.
 */
#include "core/Globals.hpp"

#include <map>
#include <mutex>
#include <iostream>
#include <sstream>

#include "core/Streams.hpp"

namespace kvn
{

namespace settings
{
const cfg::TypedKey<std::string> compressionDictionaryPath("kvn.game.assets.compression.dictionaryPath");
const cfg::TypedKey<std::string> scriptsPath("kvn.game.assets.scripts.path");
const cfg::TypedKey<std::string> scriptsExtension("kvn.game.assets.scripts.extension");
const cfg::TypedKey<std::string> scriptsInit("kvn.game.assets.scripts.init");
const cfg::TypedKey<std::string> scriptsFfiApiPath("kvn.game.assets.scripts.ffiApiPath");
const cfg::TypedKey<bool> debugOpenEditorOnError("kvn.game.debug.openEditorOnError");
const cfg::TypedKey<std::string> debugEditorCommandLine("kvn.game.debug.editorCommandLine");
} // namespace settings

namespace
{

std::vector<std::string> buildKeyNames()
{
    std::vector<std::string> names;
    // The exact final count: 1 + 26 letters + 10 digits + 39 named keys + 10 numpad keys + 15
    // function keys + "pause" = 102.
    names.reserve(102);
    // Index 0 is code -1, so 'a' lands at index 1 and gets code 0.
    names.push_back("unknown");
    for (char c = 'a'; c <= 'z'; ++c)
        names.push_back(std::string(1, c));
    // Digits follow the letters: '0' sits at index 27, code 26.
    for (char c = '0'; c <= '9'; ++c)
        names.push_back(std::string(1, c));
    // The order of this list fixes the codes of every later entry, so inserting or removing a name
    // shifts all the codes after it.
    for (const char* n : {"escape", "lcontrol", "lshift", "lalt", "lsystem", "rcontrol", "rshift", "ralt", "rsystem",
                          "menu", "lbracket", "rbracket", "semicolon", "comma", "period", "quote", "slash",
                          "backslash", "tilde", "equal", "dash", "space", "enter", "backspace", "tab", "pageup",
                          "pagedown", "end", "home", "insert", "delete", "add", "subtract", "multiply", "divide",
                          "left", "right", "up", "down"})
        names.push_back(n);
    // Appended rather than "numpad" + std::to_string(i): GCC 12 warns (-Wrestrict) about its own
    // inlined insert in that form, a false alarm.
    for (int i = 0; i <= 9; ++i)
        names.push_back(std::string("numpad").append(std::to_string(i)));
    // f1 to f15 come after the numpad keys, which leaves "pause" at index 101, code 100.
    for (int i = 1; i <= 15; ++i)
        names.push_back(std::string("f").append(std::to_string(i)));
    names.push_back("pause");
    return names;
}

// Built at start (through this reference) so the table exists before main, and safe to reach
// from other static initialisers through keyNameTable().
const std::vector<std::string>& keyNamesAtStart = keyNameTable();

} // namespace

const std::vector<std::string>& keyNameTable()
{
    // C++ initialises a function-local static exactly once, even when several threads make the
    // first call together.
    static const std::vector<std::string> names = buildKeyNames();
    return names;
}

const std::string& keyNameOf(int code)
{
    // A static, so the reference handed back for a bad code stays valid after the call returns.
    static const std::string empty;
    const auto& names = keyNameTable();
    // Code -1 reads index 0 and code 100 reads index 101. Code 101 gives 102 >= 102 and is
    // rejected, as is -2 or any lower code.
    if (code < -1 || code + 1 >= int(names.size()))
        return empty;
    return names[std::size_t(code + 1)];
}

int keyCodeOf(const std::string& name)
{
    // Extra game instances look names up on their own threads: the map is built exactly once.
    static std::once_flag once;
    static std::map<std::string, int> codes;
    std::call_once(once, [] {
        const auto& names = keyNameTable();
        // Stores index minus one, so the same code + 1 rule links the map and the table.
        for (std::size_t i = 0; i < names.size(); ++i)
            codes[names[i]] = int(i) - 1;
    });
    auto it = codes.find(name);
    // -2 because -1 is already the code of "unknown". The lookup is exact and case-sensitive, so
    // "Escape" gives -2.
    return it == codes.end() ? -2 : it->second;
}

const std::array<std::uint8_t, 256> noisePermutation = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

const std::string configFileName = "config.json";
const std::string altUserConfigFileName = "config.cfg";
const std::string packageHashName = "$packageHash";
const std::string whitePixelName = "$white_pixel";
const std::string framebufferPrefix = "$framebuffer:";

NullOutputStream nullOutputStream;

namespace
{
// Process-wide stream objects that exist from start to exit; nothing uses them at present.
std::istringstream spareInputStream;
std::ostringstream spareOutputStream;
LockedStringStream lockedStandardOutput(&std::cout);
const std::string lengthText = "length";
const std::string dotLengthText = ".length";
} // namespace

} // namespace kvn
