#pragma once

// Process-wide tables and constants set up before main: the setting keys read by the engine
// foundation and the script host, the keyboard key-name table, the noise permutation and the
// constant names of files and virtual resources.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/cfg/Key.hpp"

class NullOutputStream;

namespace kvn
{

// Setting keys of the foundation and the script host.
namespace settings
{
extern const cfg::TypedKey<std::string> compressionDictionaryPath; // kvn.game.assets.compression.dictionaryPath
extern const cfg::TypedKey<std::string> scriptsPath;               // kvn.game.assets.scripts.path
extern const cfg::TypedKey<std::string> scriptsExtension;          // kvn.game.assets.scripts.extension
extern const cfg::TypedKey<std::string> scriptsInit;               // kvn.game.assets.scripts.init
extern const cfg::TypedKey<std::string> scriptsFfiApiPath;         // kvn.game.assets.scripts.ffiApiPath
extern const cfg::TypedKey<bool> debugOpenEditorOnError;           // kvn.game.debug.openEditorOnError
extern const cfg::TypedKey<std::string> debugEditorCommandLine;    // kvn.game.debug.editorCommandLine
} // namespace settings

// Keyboard key names, lower case, in the multimedia library's key order: entry c + 1 names key
// code c, from -1 ("unknown") to 100 ("pause"); 102 entries.
const std::vector<std::string>& keyNameTable();
// The table entry for codes -1 to 100, else a reference to one empty string.
const std::string& keyNameOf(int code);
// The code of an exact (lower-case) table name, or -2 (no key) for any other text. The reverse
// map is built once, on first use, safely from any thread.
int keyCodeOf(const std::string& name);

// Permutation table of the reference improved Perlin noise (0..255 each once).
extern const std::array<std::uint8_t, 256> noisePermutation;

// Constant names.
extern const std::string configFileName;         // "config.json": base settings file
extern const std::string altUserConfigFileName;  // "config.cfg": second choice of user settings file
extern const std::string packageHashName;        // "$packageHash": virtual resource with the package hash
extern const std::string whitePixelName;         // "$white_pixel": virtual image of the white pixel
extern const std::string framebufferPrefix;      // "$framebuffer:": prefix of virtual framebuffer names

// An output stream whose writes all succeed and vanish.
extern NullOutputStream nullOutputStream;

} // namespace kvn
