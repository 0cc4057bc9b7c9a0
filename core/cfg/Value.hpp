#pragma once

#include <concepts>
#include <cstdint>
#include <string>

namespace cfg
{

// What a configuration source answers and receives: a type code and the value as text. All
// typing happens on the reading side; a getter converts whatever text the source holds.
struct Value
{
    enum Type : std::int32_t
    {
        Undefined = 0, // no value here: the next layer (then the fallback) is asked
        Empty = 1,     // an answer without content that ends the search
        String = 2,
        Bool = 3,
        Integer = 4,
        Double = 5
    };

    Type type = Undefined;
    std::string text;

    // Undefined, "".
    Value() = default;
    Value(Type type, std::string text) : type(type), text(std::move(text)) {}

    // String, the text unchanged.
    explicit Value(std::string text) : type(String), text(std::move(text)) {}
    explicit Value(const char* text) : type(String), text(text) {}
    // Bool, "true" or "false".
    explicit Value(bool b) : type(Bool), text(b ? "true" : "false") {}
    // Integer, decimal digits with "-" when negative.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    explicit Value(T n) : type(Integer), text(std::to_string(n))
    {
    }
    // Double, formatted by formatDouble.
    explicit Value(double d);

    bool operator==(const Value&) const = default;
};

// "%f", then the zeros after the last other character after the point cut, one digit always kept
// after the point: 2 -> "2.0", 0.1234567 -> "0.123457", 1e-7 -> "0.0". Text without a point
// (infinities, NaN) stays as formatted.
std::string formatDouble(double d);

// The conversions of the getters, applied to any text whatever its type code.
// "true" -> true; "" and "false" -> false; otherwise strtol base 10 != 0.
bool textToBool(const std::string& text);
// strtoull base 10 (a leading "-" wraps modulo 2^64; no digits give 0).
std::uint64_t textToUInt64(const std::string& text);
// strtod (no number gives 0.0).
double textToDouble(const std::string& text);

} // namespace cfg
