/*
 * Checks the Lua-facing signature text that the binding layer derives from C++ callable types, and
 * that registering functions and usertypes writes that text to the log only at trace level.
 * describedAs hands a callable's type to lua::describeFunction and formats the result, so each
 * entry in the case table compares one deduced signature with its expected string. The second test
 * switches the file log level and target around two registration passes, and it restores both
 * before reading the file back.
 */
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/Logger.hpp"
#include "script/lua/Lua.hpp"
#include "script/lua/Signature.hpp"
#include "script/support/LuaFixture.hpp"

// Named, so that the usertype descriptions below spell a stable class name.
namespace signaturetest
{

enum class Shade : int
{
    Dark = 0
};

struct Gadget
{
    int size = 0;
    int grow(int by, std::optional<double> scale) { return size += by * static_cast<int>(scale.value_or(1)); }
};

} // namespace signaturetest

namespace
{

using signaturetest::Gadget;
using signaturetest::Shade;

// F is deduced from the argument, which is used only for its type; none of the callables passed
// here is ever invoked.
template <class F> std::string describedAs(F) { return lua::describeFunction<F>().format(); }

// The Lua view of each kind of parameter and result the conversions in Stack.hpp know.
TEST(LuaSignature, ParametersAndResultsAsLuaSeesThem)
{
    // Each pair is produced text against expected text, and all of them go through EXPECT_EQ so
    // every mismatch shows in one run. A lambda returning a lambda shows its result as function.
    // The unary plus in the last case turns a captureless lambda into a plain function pointer,
    // which is described the same way, with the enum result shown as integer.
    const std::pair<std::string, std::string> cases[] = {
        {describedAs([] {}), "()"},
        {describedAs([](bool, std::int64_t, std::uint8_t, Shade, float, double) {}),
         "(boolean, integer, integer, integer, number, number)"},
        {describedAs([](std::string, std::string_view, lua::Table, lua::Object, lua::ProtectedFunction) {}),
         "(string, string, table, any, function)"},
        {describedAs([](std::optional<int>, std::optional<std::string>, std::optional<lua::Table>) {}),
         "(integer?, string?, table?)"},
        {describedAs([](std::vector<std::uint64_t>, std::vector<std::string>) {}), "(integer[], string[])"},
        {describedAs([](lua::ThisState, int) -> lua::Object { return {}; }), "(integer) -> any [takes the Lua state]"},
        {describedAs([](lua_State*) -> int { return 0; }), "() -> integer [takes the Lua state]"},
        {describedAs([](Gadget&, const Gadget*, std::shared_ptr<Gadget>) {}),
         "(userdata(signaturetest::Gadget), userdata(signaturetest::Gadget), userdata(signaturetest::Gadget))"},
        {describedAs([]() -> std::optional<std::string> { return {}; }), "() -> string|nil"},
        {describedAs([]() -> std::pair<bool, std::string> { return {}; }), "() -> boolean, string"},
        {describedAs([]() -> std::tuple<int, double, std::optional<bool>> { return {}; }),
         "() -> integer, number, boolean|nil"},
        {describedAs([]() -> std::variant<int, std::string> { return {}; }), "() -> integer|string"},
        {describedAs([]() -> std::vector<std::string> { return {}; }), "() -> string[]"},
        {describedAs([]() -> std::map<std::string, double> { return {}; }), "() -> table<string, number>"},
        {describedAs([]() -> std::shared_ptr<Gadget> { return {}; }), "() -> userdata(signaturetest::Gadget)"},
        {describedAs([]() -> lua::NilType { return {}; }), "() -> nil"},
        {describedAs([]() -> lua::Table { return {}; }), "() -> table"},
        {describedAs([]() -> const char* { return ""; }), "() -> string"},
        {describedAs([] { return [](int) {}; }), "() -> function"},
        {describedAs(+[](int) -> Shade { return Shade::Dark; }), "(integer) -> integer"},
    };
    for (const auto& [got, expected] : cases)
        EXPECT_EQ(got, expected);

    // Methods leave out their receiver, whether member pointers or callables taking it first.
    EXPECT_EQ(lua::describeMethod<decltype(&Gadget::grow)>().format(), "(integer, number?) -> integer");
    // The receiver here is a shared_ptr and is still left out, so only the string parameter
    // remains.
    auto method = [](std::shared_ptr<Gadget>, std::string) -> bool { return true; };
    EXPECT_EQ(lua::describeMethod<decltype(method)>().format(), "(string) -> boolean");
}

// With trace logging on, every registration leaves its line in the log; without, none is built.
TEST_F(LuaFixture, BindingsTraceTheirSignaturesOnlyWhenTraceIsOn)
{
    // The file name carries the process id so that test processes running in parallel do not write
    // into one log.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kvn-signature-" + std::to_string(::getpid()) + ".log");
    // The file level is saved and restored before reading, so later tests keep the level they
    // expect.
    const int level = Logger::getFileLevel();
    Logger::setLogFile(file.string());
    // Each call builds a fresh bridge whose names start with the given prefix, so the log lines of
    // the two passes can be told apart.
    auto bind = [&](const std::string& prefix) {
        TestBridge bridge([&](lua::StateHandle& state) {
            // As the checks below show, the function is logged under the bridge table as
            // bridge.<prefix>.get, while the usertype name keeps only the prefix.
            lua::AbstractBridge::registerFunction(state, prefix + ".get", [](int, std::optional<bool>) -> std::string { return ""; });
            lua::Usertype<Gadget>(state, prefix + "Gadget").method("grow", &Gadget::grow).constructor<>();
        });
        bridge.registerWith(&holder);
    };
    // At Debug the trace check must be off, so the quiet pass must leave no text at all.
    Logger::setFileLevel(Logger::Debug);
    EXPECT_FALSE(lua::bindingTraceEnabled());
    bind("quiet");
    Logger::setFileLevel(Logger::Trace);
    EXPECT_TRUE(lua::bindingTraceEnabled());
    bind("loud");
    // Flushing before the log file is detached makes sure the loud pass's lines are on disk when
    // the file is read.
    Logger::flush();
    Logger::setFileLevel(level);
    Logger::setLogFile("");
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::filesystem::remove(file);

    EXPECT_NE(text.find("Bound function bridge.loud.get(integer, boolean?) -> string"), std::string::npos) << text;
    EXPECT_NE(text.find("Bound type loudGadget = userdata(signaturetest::Gadget)"), std::string::npos) << text;
    EXPECT_NE(text.find("Bound method loudGadget:grow(integer, number?) -> integer"), std::string::npos) << text;
    // The zero-argument constructor is logged as a new function that returns the usertype.
    EXPECT_NE(text.find("Bound function loudGadget.new() -> userdata(signaturetest::Gadget)"), std::string::npos) << text;
    // One search for the prefix covers every quiet registration: function, type, method and
    // constructor.
    EXPECT_EQ(text.find("quiet"), std::string::npos) << text;
}

} // namespace
