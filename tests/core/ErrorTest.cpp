/*
 * Pins the text Error::what returns: the message followed by ':' and a line feed, an empty string
 * for an empty message, and "Error:\n" for a default-constructed Error, stable across repeated
 * calls and copies.
 */
#include <gtest/gtest.h>

#include "core/Error.hpp"

TEST(Error, WhatIsMessageWithColonAndLineFeed)
{
    Error e("Invalid game directory specified");
    EXPECT_STREQ(e.what(), "Invalid game directory specified:\n");
    EXPECT_EQ(e.getMessage(), "Invalid game directory specified");
    EXPECT_STREQ(e.what(), "Invalid game directory specified:\n");
    Error copy(e);
    EXPECT_STREQ(copy.what(), "Invalid game directory specified:\n");
}

TEST(Error, EmptyMessageGivesEmptyText)
{
    Error e{std::string()};
    EXPECT_STREQ(e.what(), "");
    EXPECT_STREQ(e.what(), "");
    EXPECT_STREQ(Error().what(), "Error:\n");
}
