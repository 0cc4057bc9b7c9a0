#pragma once

#include <cstdint>
#include <string>

namespace gui3
{

// The toolkit's key value: a key code of the multimedia library (0 to 0xFFFF), a key the
// library does not know carried by its native code (0x10000 + native code; here the X11
// keycode), the unidentified key (-1) or no key (-2).
//
// Scripts see keys by lookup index, code + 2: no key is 0, the unidentified key 1, the
// library's keys 2 to 102 and native keys 0x10002 + native code.
class Key
{
public:
    static constexpr std::int32_t Unknown = -1;
    static constexpr std::int32_t None = -2;
    static constexpr std::int32_t NativeBase = 0x10000;

    constexpr Key() = default;
    // A key code of the multimedia library, kept unchanged (-1 for a key it cannot identify).
    constexpr Key(std::int32_t libraryCode) : code(libraryCode) {}

    static constexpr Key fromCode(std::int32_t code) { return Key(code); }
    static constexpr Key fromNative(std::int32_t nativeCode) { return Key(NativeBase + nativeCode); }
    static constexpr Key fromLookupIndex(std::int32_t index) { return Key(index - 2); }
    static constexpr Key none() { return Key(None); }
    // Case-insensitive lookup in the key-name table; a name not in it gives no key.
    static Key fromName(const std::string& name);

    constexpr std::int32_t getCode() const { return code; }
    constexpr std::int32_t toLookupIndex() const { return code + 2; }
    constexpr std::int32_t getNativeCode() const { return code - NativeBase; }
    constexpr bool isUndefined() const { return code < 0; }
    constexpr bool isNative() const { return code > 0xFFFF; }
    constexpr bool isAlt() const { return code == 39 || code == 43; }
    constexpr bool isControl() const { return code == 37 || code == 41; }
    constexpr bool isShift() const { return code == 38 || code == 42; }
    constexpr bool isSystem() const { return code == 40 || code == 44; }

    // The table name for codes -1 to 100; one shared empty string for every other code
    // (no key, native keys, codes past the table). Native keys are named by getNativeKeyName.
    const std::string& getName() const;

    constexpr bool operator==(const Key& other) const { return code == other.code; }
    constexpr bool operator!=(const Key& other) const { return code != other.code; }
    constexpr bool operator<(const Key& other) const { return code < other.code; }

private:
    std::int32_t code = None;
};

// The display name of a native key (an X11 keycode) in the current keyboard layout: the name
// of the keysym at its first level; empty when there is no display or the key has no symbol.
std::string getNativeKeyName(std::int32_t nativeCode);

} // namespace gui3
