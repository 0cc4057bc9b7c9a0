/*
 * Tests the LuaJIT FFI surface that scripts see. An FFITestGame loads scripts through its manager,
 * which also builds a declaration header from the repository's FFI files for scripts to pass to
 * ffi.cdef. A test script then calls every exported function against a serialization context and
 * an array context prepared in C++. reset must run after the scripts are set, and init must
 * succeed, before other scripts are loaded or run.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "script/ffi/support/ArrayContextTestAccess.hpp"
#include "script/ffi/support/FFITestGame.hpp"
#include "script/ffi/Serialization.hpp"

using kvn::test::FFITestGame;
using kvn::test::readSourceFile;

namespace
{

// The script calls every exported function through ffi.C with the declarations of the
// repository's FFI folder, served by the script manager.
TEST(FFIScriptTest, ScriptCallsEveryExportedFunction)
{
    FFITestGame game;
    game.setScript("init", "return true");
    // The script text is read from the source tree, located through KVN_SOURCE_DIR.
    game.setScript("ffi_exports", readSourceFile(std::filesystem::path(KVN_SOURCE_DIR) /
                                                 "tests/script/ffi/lua/ffi_exports.lua"));
    game.reset();
    ASSERT_TRUE(game.manager.hasInitSucceeded());

    SerializationContext serial;
    ArrayContext wrapping;
    ASSERT_EQ(wrapping.createArray(1), 1);
    ASSERT_EQ(wrapping.createArray(1), 2);
    // Ids 1 and 2 are held and the counter sits just below INT32_MAX, so the script's next arrays
    // on this context wrap and skip ids in use.
    ArrayContextTestAccess::setLastId(wrapping, 2147483646);

    // The script receives the serialization context's index and the wrapping context's id as its
    // two arguments.
    lua::CallResult result = game.manager.loadScript("ffi_exports").call(serial.getIndex(), wrapping.getId());
    ASSERT_TRUE(result.valid()) << result.getErrorText();
    // The summary must end in " 0 failed", which is nine characters, so its position is size minus
    // 9. On failure, both returned strings are printed.
    EXPECT_EQ(result.get<std::string>(0).find(" 0 failed"), result.get<std::string>(0).size() - 9)
        << result.get<std::string>(0) << "\n"
        << result.get<std::string>(1);
    // The second returned string must be empty.
    EXPECT_EQ(result.get<std::string>(1), "");
    // What the script's arrays left behind is visible to the engine.
    EXPECT_EQ(game.arrays.getArray(1).size, 16);
    EXPECT_EQ(game.arrays.getArray(1).data[15], 200);
}

// The declaration files are what scripts see: each file's inner part, in path order, without
// the export marker, and LuaJIT accepts the whole of it.
TEST(FFIScriptTest, HeaderHasEveryFileWithoutTheMarker)
{
    FFITestGame game;
    game.setScript("init", "return true");
    game.reset();
    const std::string header = game.manager.getFFIHeader();
    // Neither the export marker nor any preprocessor line reaches the header.
    EXPECT_EQ(header.find("KVNC_API"), std::string::npos);
    EXPECT_EQ(header.find('#'), std::string::npos);
    for (const char* name : {"kvnC_array_new", "kvnC_serial_readString", "kvnC_noise_gen3", "kvnC_sys_sleep",
                             "kvnC_accel_vision_updateLightMap"})
        EXPECT_NE(header.find(name), std::string::npos) << name;
    // Array declarations come before serialization declarations, which follows path order.
    EXPECT_LT(header.find("kvnC_array_new"), header.find("kvnC_serial_newBuffer"));

    // Size and offset results from ffi.cdef must match the C++ layout: 32 bytes for
    // VisMapDescriptor, and the compiler's own sizeof and offsetof for ArrayInfo.
    lua::CallResult result = game.run(R"(
        local ffi = require("ffi")
        ffi.cdef(bridge.script.getFFIHeader())
        return ffi.sizeof("VisMapDescriptor"), ffi.sizeof("ArrayInfo"), ffi.offsetof("ArrayInfo", "size")
    )");
    ASSERT_TRUE(result.valid()) << result.getErrorText();
    EXPECT_EQ(result.get<int>(0), 32);
    EXPECT_EQ(result.get<int>(1), static_cast<int>(sizeof(ArrayInfo)));
    EXPECT_EQ(result.get<int>(2), static_cast<int>(offsetof(ArrayInfo, size)));
}

TEST(FFIScriptTest, ArrayGetContextAnswersTheGamesSlot)
{
    FFITestGame first;
    first.setScript("init", "return true");
    first.reset();
    // Scripts see the slot id of the array context belonging to their own game.
    EXPECT_EQ(first.run("return bridge.array.getContext()").get<int>(0), first.arrays.getId());
    {
        FFITestGame second;
        second.setScript("init", "return true");
        second.reset();
        EXPECT_EQ(second.run("return bridge.array.getContext()").get<int>(0), second.arrays.getId());
        // Two games alive at once hold distinct slots.
        EXPECT_NE(second.arrays.getId(), first.arrays.getId());
    }
}

} // namespace
