#include "core/cfg/JSONConfig.hpp"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <locale.h>
#include <stdlib.h>

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Error.hpp"
#include "core/Strings.hpp"

namespace cfg
{

struct JSONConfig::Impl
{
    std::unique_ptr<rapidjson::Document> document = std::make_unique<rapidjson::Document>();
};

namespace
{

using Element = JSONConfig::PathElement;
using Json = rapidjson::Value;

[[noreturn]] void throwMalformedPath(const std::string& name, const char* expected)
{
    throw Error("Malformed config path \"" + name + "\" (" + expected + ")");
}

void validateNodeName(const std::string& node)
{
    for (char c : node)
    {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            throw Error("Malformed config node name \"" + node + "\" (only A-Z, a-z, 0-9 and _ are allowed)");
    }
}

Element nameElement(std::string name)
{
    Element e;
    e.kind = Element::Name;
    e.name = std::move(name);
    return e;
}

Element simpleElement(Element::Kind kind, std::uint32_t index = 0)
{
    Element e;
    e.kind = kind;
    e.index = index;
    return e;
}

// Appends the elements of one piece (text between two dots, not empty).
void parsePiece(const std::string& fullName, const std::string& piece, std::vector<Element>& out)
{
    std::size_t open = piece.find('[');
    if (open == std::string::npos)
    {
        validateNodeName(piece);
        out.push_back(nameElement(piece));
        return;
    }
    if (open > 0)
    {
        std::string node = piece.substr(0, open);
        validateNodeName(node);
        out.push_back(nameElement(std::move(node)));
    }
    while (open != std::string::npos)
    {
        std::size_t close = piece.find(']', open + 1);
        if (close == std::string::npos)
            throwMalformedPath(fullName, "expected ']'");
        std::string inner = piece.substr(open + 1, close - open - 1);
        if (inner == "length")
            out.push_back(simpleElement(Element::Length));
        else if (inner == "keys")
            out.push_back(simpleElement(Element::Keys));
        else if (inner == "type")
            out.push_back(simpleElement(Element::Type));
        else
        {
            if (inner.empty() || inner.find_first_not_of("0123456789") != std::string::npos)
                throwMalformedPath(fullName, "expected array index");
            // The low 32 bits of the number: "[4294967296]" is element 0.
            auto n = std::strtoull(inner.c_str(), nullptr, 10);
            out.push_back(simpleElement(Element::Index, std::uint32_t(n)));
        }
        // Anything between this ']' and the next '[' is skipped.
        open = piece.find('[', close);
    }
}

std::int32_t typeCode(const Json& node)
{
    switch (node.GetType())
    {
    case rapidjson::kNullType:
        return 0;
    case rapidjson::kStringType:
        return 2;
    case rapidjson::kFalseType:
    case rapidjson::kTrueType:
        return 3;
    case rapidjson::kNumberType:
        return node.IsDouble() ? 5 : 4;
    case rapidjson::kArrayType:
        return 6;
    case rapidjson::kObjectType:
        return 7;
    }
    return 0;
}

Value integerValue(std::uint64_t n)
{
    return Value(Value::Integer, std::to_string(n));
}

Value toValue(const Json& node)
{
    if (node.IsBool())
        return Value(node.GetBool());
    if (node.IsNumber())
    {
        if (node.IsDouble())
            return Value(node.GetDouble());
        if (node.IsInt64())
            return Value(node.GetInt64());
        return Value(node.GetUint64());
    }
    if (node.IsString())
        return Value(std::string(node.GetString(), node.GetStringLength()));
    return Value();
}

void assign(Json& node, const Value& value, rapidjson::Document::AllocatorType& allocator)
{
    switch (value.type)
    {
    case Value::String:
        node.SetString(value.text.data(), rapidjson::SizeType(value.text.size()), allocator);
        break;
    case Value::Bool:
        node.SetBool(value.text == "true");
        break;
    case Value::Integer:
        node.SetInt64(std::int64_t(std::strtoull(value.text.c_str(), nullptr, 10)));
        break;
    case Value::Double:
    {
        double d = std::strtod(value.text.c_str(), nullptr);
        // JSON has no infinities or NaN and the writer stops at them, which would cut the saved
        // file short; such a value is kept as its text, which still reads back as the number.
        if (std::isfinite(d))
            node.SetDouble(d);
        else
            node.SetString(value.text.data(), rapidjson::SizeType(value.text.size()), allocator);
        break;
    }
    default:
        node.SetNull();
        break;
    }
}

[[noreturn]] void throwTooLarge(const std::string& name)
{
    throw Error("Config array size too large in \"" + name + "\" (at most " +
                std::to_string(JSONConfig::MaxWriteSize) + " elements)");
}

// Builds a document from a text the parser has already accepted, with every number converted
// from its own digits. The parser's default reading of a long number (about 17 significant
// digits or more) can land one step off the nearest double; the writer's text of that value
// then reads back as yet another value, so such a setting would drift with every save and load.
// strtod rounds correctly, so what is saved reads back as the same value.
class ExactNumbers
{
public:
    explicit ExactNumbers(rapidjson::Document& document) : document(document) {}

    bool Null() { return document.Null(); }
    bool Bool(bool b) { return document.Bool(b); }
    bool Int(int i) { return document.Int(i); }
    bool Uint(unsigned i) { return document.Uint(i); }
    bool Int64(std::int64_t i) { return document.Int64(i); }
    bool Uint64(std::uint64_t i) { return document.Uint64(i); }
    bool Double(double d) { return document.Double(d); }
    bool String(const char* str, rapidjson::SizeType length, bool copy) { return document.String(str, length, copy); }
    bool Key(const char* str, rapidjson::SizeType length, bool copy) { return document.Key(str, length, copy); }
    bool StartObject() { return document.StartObject(); }
    bool EndObject(rapidjson::SizeType count) { return document.EndObject(count); }
    bool StartArray() { return document.StartArray(); }
    bool EndArray(rapidjson::SizeType count) { return document.EndArray(count); }

    bool RawNumber(const char* str, rapidjson::SizeType length, bool)
    {
        const std::string text(str, length);
        // Integers keep the parser's own choice: 64-bit when they fit, a double beyond that.
        if (text.find_first_of(".eE") == std::string::npos)
        {
            errno = 0;
            char* end = nullptr;
            if (text[0] == '-')
            {
                const long long value = std::strtoll(text.c_str(), &end, 10);
                if (errno == 0 && *end == '\0')
                    return document.Int64(value);
            }
            else
            {
                const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
                if (errno == 0 && *end == '\0')
                    return document.Uint64(value);
            }
        }
        // The C locale's decimal point, whatever locale a library has set for the process.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
        return document.Double(strtod_l(text.c_str(), nullptr, c));
    }

private:
    rapidjson::Document& document;
};

template <unsigned Flags> struct ExactParse
{
    const char* data;
    std::size_t size;

    bool operator()(rapidjson::Document& document) const
    {
        rapidjson::MemoryStream memory(data, size);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(memory);
        rapidjson::Reader reader;
        ExactNumbers handler(document);
        return !reader.Parse<Flags | rapidjson::kParseNumbersAsStringsFlag>(stream, handler).IsError();
    }
};

} // namespace

JSONConfig::JSONConfig() : impl(std::make_unique<Impl>()) {}

JSONConfig::~JSONConfig() = default;

std::vector<JSONConfig::PathElement> JSONConfig::parsePath(const std::string& name)
{
    // A name ending in '.' gives no empty last piece; any other empty piece is malformed.
    std::vector<Element> elements;
    for (const std::string& piece : split(name, "."))
    {
        if (piece.empty())
            throwMalformedPath(name, "expected key name");
        parsePiece(name, piece, elements);
    }
    return elements;
}

int JSONConfig::loadText(const char* data, std::size_t size)
{
    std::size_t skipped = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    if (skipped < size && bytes[skipped] == 0xEF)
        ++skipped;
    if (skipped < size && bytes[skipped] == 0xBB)
        ++skipped;
    if (skipped < size && bytes[skipped] == 0xBF)
        ++skipped;

    // The iterative parser keeps its nesting on the heap, so any depth that fits in memory
    // loads; the recursive one overflows the stack on deep (but valid) documents. The text is
    // parsed into a fresh document, and the layer keeps what it holds unless the parse succeeds:
    // a file caught half-written must not wipe the settings last loaded from it.
    constexpr unsigned Flags =
        rapidjson::kParseIterativeFlag | rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag;
    auto parsed = std::make_unique<rapidjson::Document>();
    parsed->Parse<Flags>(data + skipped, size - skipped);
    if (parsed->HasParseError())
    {
        rapidjson::ParseErrorCode code = parsed->GetParseError();
        const std::size_t offset = parsed->GetErrorOffset();
        // The one place where the two parsers word an error differently: a value that starts
        // with a character no value can start with ('}', ']', ',' or ':'). The recursive parser
        // calls that an invalid value, the iterative one an empty document; only a document
        // that really ends there (or at a zero byte, which ends the parsers' input) is empty.
        if (code == rapidjson::kParseErrorDocumentEmpty && offset < size - skipped && data[skipped + offset] != '\0')
            code = rapidjson::kParseErrorValueInvalid;
        throw Error(std::string("Error parsing JSON: ") + rapidjson::GetParseError_En(code) +
                    " [Error location: character " + std::to_string(offset + skipped) + "]");
    }
    // The first parse gives the errors exactly as the parser words them; once the text is known
    // to be good, the second builds the document with exact numbers.
    auto exact = std::make_unique<rapidjson::Document>();
    ExactParse<Flags> generator{data + skipped, size - skipped};
    exact->Populate(generator);
    impl->document = exact->IsNull() && !parsed->IsNull() ? std::move(parsed) : std::move(exact);
    return 0;
}

int JSONConfig::loadText(const std::string& text)
{
    return loadText(text.data(), text.size());
}

namespace
{

// What Value::Accept does, with the nesting on an explicit stack instead of the call stack:
// the same handler calls in the same order, so the text is the writer's own, at any depth.
template <typename Handler> bool acceptIteratively(const Json& root, Handler& handler)
{
    struct Open
    {
        const Json* node;
        std::size_t next; // index of the next member or element to visit
    };
    std::vector<Open> stack;
    const Json* node = &root;
    for (;;)
    {
        // Emit one node; a container is opened and its children are taken next.
        switch (node->GetType())
        {
        case rapidjson::kNullType:
            if (!handler.Null())
                return false;
            break;
        case rapidjson::kFalseType:
            if (!handler.Bool(false))
                return false;
            break;
        case rapidjson::kTrueType:
            if (!handler.Bool(true))
                return false;
            break;
        case rapidjson::kStringType:
            if (!handler.String(node->GetString(), node->GetStringLength(), false))
                return false;
            break;
        case rapidjson::kNumberType:
        {
            bool ok;
            if (node->IsDouble() && !std::isfinite(node->GetDouble()))
            {
                // A number too large for a double reads as infinity. JSON cannot hold that and
                // the writer would stop there, cutting the saved file short: it is kept as text
                // that still reads back as the number, as values set to infinity are.
                const double d = node->GetDouble();
                const char* text = std::isnan(d) ? "nan" : d > 0 ? "inf" : "-inf";
                ok = handler.String(text, rapidjson::SizeType(std::strlen(text)), true);
            }
            else if (node->IsDouble())
                ok = handler.Double(node->GetDouble());
            else if (node->IsInt())
                ok = handler.Int(node->GetInt());
            else if (node->IsUint())
                ok = handler.Uint(node->GetUint());
            else if (node->IsInt64())
                ok = handler.Int64(node->GetInt64());
            else
                ok = handler.Uint64(node->GetUint64());
            if (!ok)
                return false;
            break;
        }
        case rapidjson::kObjectType:
            if (!handler.StartObject())
                return false;
            stack.push_back({node, 0});
            break;
        case rapidjson::kArrayType:
            if (!handler.StartArray())
                return false;
            stack.push_back({node, 0});
            break;
        }

        // Find the next node to emit, closing every container that has nothing left.
        node = nullptr;
        while (!stack.empty() && !node)
        {
            Open& top = stack.back();
            if (top.node->IsObject())
            {
                if (top.next < top.node->MemberCount())
                {
                    const auto& member = *(top.node->MemberBegin() + top.next++);
                    if (!handler.Key(member.name.GetString(), member.name.GetStringLength(), false))
                        return false;
                    node = &member.value;
                }
                else
                {
                    if (!handler.EndObject(static_cast<rapidjson::SizeType>(top.node->MemberCount())))
                        return false;
                    stack.pop_back();
                }
            }
            else
            {
                if (top.next < top.node->Size())
                    node = &(*top.node)[static_cast<rapidjson::SizeType>(top.next++)];
                else
                {
                    if (!handler.EndArray(top.node->Size()))
                        return false;
                    stack.pop_back();
                }
            }
        }
        if (!node)
            return true;
    }
}

// The number of containers on the deepest path from root (0 for a scalar), without recursion.
std::size_t nestingDepth(const Json& root)
{
    std::size_t deepest = 0;
    std::vector<std::pair<const Json*, std::size_t>> pending{{&root, 0}};
    while (!pending.empty())
    {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (node->IsObject())
        {
            deepest = std::max(deepest, depth + 1);
            for (auto it = node->MemberBegin(); it != node->MemberEnd(); ++it)
                if (it->value.IsObject() || it->value.IsArray())
                    pending.emplace_back(&it->value, depth + 1);
        }
        else if (node->IsArray())
        {
            deepest = std::max(deepest, depth + 1);
            for (const Json& child : node->GetArray())
                if (child.IsObject() || child.IsArray())
                    pending.emplace_back(&child, depth + 1);
        }
    }
    return deepest;
}

} // namespace

std::string JSONConfig::toText(bool compact) const
{
    if (!impl->document)
        return std::string();
    // Indentation grows with the square of the depth (4 GB of blanks at 32,000 levels), so a
    // document nested past what any hand-written settings file holds is written compact: the
    // same settings, read back alike, in a text that fits in memory.
    if (!compact && nestingDepth(*impl->document) > MaxIndentedDepth)
        compact = true;
    rapidjson::StringBuffer buffer;
    if (compact)
    {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        acceptIteratively(*impl->document, writer);
    }
    else
    {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 4);
        acceptIteratively(*impl->document, writer);
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

Value JSONConfig::get(const std::string& name)
{
    std::vector<Element> path = parsePath(name);
    if (path.size() >= 2 && path.back().kind == Element::Type)
    {
        auto before = path[path.size() - 2].kind;
        if (before == Element::Length || before == Element::Type)
            return integerValue(4);
        if (before == Element::Keys)
            return integerValue(6);
    }

    const Json* node = impl->document.get();
    bool keysMode = false;
    for (const Element& e : path)
    {
        switch (e.kind)
        {
        case Element::Name:
        {
            if (!node->IsObject())
                return Value();
            auto it = node->FindMember(Json(rapidjson::StringRef(e.name.data(), rapidjson::SizeType(e.name.size()))));
            if (it == node->MemberEnd())
                return Value();
            node = &it->value;
            break;
        }
        case Element::Index:
            if (keysMode)
            {
                if (node->IsObject() && node->MemberCount() > e.index)
                {
                    const Json& key = (node->MemberBegin() + e.index)->name;
                    return Value(std::string(key.GetString(), key.GetStringLength()));
                }
                return Value();
            }
            if (!node->IsArray() || node->Size() <= e.index)
                return Value();
            node = &(*node)[e.index];
            break;
        case Element::Length:
            if (keysMode && node->IsObject())
                return integerValue(node->MemberCount());
            if (!keysMode && node->IsArray())
                return integerValue(node->Size());
            return Value();
        case Element::Keys:
            if (keysMode || !node->IsObject())
                return Value();
            keysMode = true;
            break;
        case Element::Type:
            if (keysMode)
                return Value();
            return integerValue(std::uint64_t(typeCode(*node)));
        }
    }
    return toValue(*node);
}

void JSONConfig::set(const std::string& name, Value value)
{
    std::vector<Element> path = parsePath(name);

    // Refuse, before anything changes, a write that would grow an array past the limit: the
    // layer grows arrays by appending nulls, so an index near 2^32 would exhaust memory.
    for (const Element& e : path)
    {
        if (e.kind == Element::Index && e.index > MaxWriteSize)
            throwTooLarge(name);
        if (e.kind == Element::Length && value.type == Value::Integer &&
            std::strtoull(value.text.c_str(), nullptr, 10) > MaxWriteSize)
            throwTooLarge(name);
        if (e.kind == Element::Length || e.kind == Element::Keys || e.kind == Element::Type)
            break;
    }

    rapidjson::Document& document = *impl->document;
    auto& allocator = document.GetAllocator();
    Json* node = &document;
    for (const Element& e : path)
    {
        switch (e.kind)
        {
        case Element::Name:
        {
            if (!node->IsObject())
                node->SetObject();
            Json key(rapidjson::StringRef(e.name.data(), rapidjson::SizeType(e.name.size())));
            auto it = node->FindMember(key);
            if (it == node->MemberEnd())
            {
                node->AddMember(Json(e.name.data(), rapidjson::SizeType(e.name.size()), allocator), Json(),
                                allocator);
                it = node->MemberEnd() - 1;
            }
            node = &it->value;
            break;
        }
        case Element::Index:
        {
            if (!node->IsArray())
                node->SetArray();
            rapidjson::SizeType wanted = e.index + 1;
            if (node->Capacity() < wanted)
                node->Reserve(wanted, allocator);
            while (node->Size() < wanted)
                node->PushBack(Json(), allocator);
            node = &(*node)[e.index];
            break;
        }
        case Element::Length:
        {
            if (value.type != Value::Integer)
                return;
            auto n = rapidjson::SizeType(std::strtoull(value.text.c_str(), nullptr, 10));
            if (!node->IsArray())
                node->SetArray();
            while (node->Size() > n)
                node->PopBack();
            if (node->Capacity() < n)
                node->Reserve(n, allocator);
            while (node->Size() < n)
                node->PushBack(Json(), allocator);
            return;
        }
        case Element::Keys:
        case Element::Type:
            return;
        }
    }
    assign(*node, value, allocator);
}

} // namespace cfg
