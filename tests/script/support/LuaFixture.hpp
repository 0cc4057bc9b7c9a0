#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "script/lua/Lua.hpp"

// A fresh state with the libraries open, and helpers that run Lua source in it.
class LuaFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lua::newState(holder);
        lua::openLibraries(holder);
    }

    lua_State* L() { return holder->get(); }

    // Runs the code; returns the call result (status and values).
    lua::CallResult run(const std::string& code)
    {
        return lua::loadChunk(holder, code, "test").call();
    }

    // Runs the code and fails the test with the Lua error when it raises one.
    lua::CallResult expectRuns(const std::string& code)
    {
        lua::CallResult result = run(code);
        EXPECT_TRUE(result.valid()) << result.getErrorText();
        return result;
    }

    // Runs the code, which must raise; returns the error value's text.
    std::string errorOf(const std::string& code)
    {
        lua::CallResult result = run(code);
        EXPECT_FALSE(result.valid()) << "no error from: " << code;
        return result.getErrorText();
    }

    lua::StateHolder holder;
};

// A bridge whose registration is a list of callbacks, so each test registers what it needs.
class TestBridge : public lua::AbstractBridge
{
public:
    explicit TestBridge(std::function<void(lua::StateHandle&)> registration) : registration(std::move(registration)) {}
    void registerFunctions(lua::StateHandle& state) override { registration(state); }

private:
    std::function<void(lua::StateHandle&)> registration;
};
