/*
 * Checks the path helpers of res: normalizePath's canonical form, the extension-free stem with its
 * hash and bucket, and the plain accessors of Resource and ResourceEvent.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Strings.hpp"
#include "core/res/ResourcePath.hpp"

TEST(ResourcePathTest, NormalForm)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"/", ""},
        {"////", ""},
        {"a/b.txt", "a/b.txt"},
        {"/a/b", "a/b"},
        {"\\a\\\\b//\\c", "a/b/c"},
        {"a//b///c", "a/b/c"},
        {"dir/", "dir/"},
        {"dir\\\\//", "dir/"},
        {"a/../b", "a/../b"},
        {"./A/B", "./A/B"},
        {"$packageHash", "$packageHash"},
        {"$font_image:a\\\\b//c", "$font_image:a\\\\b//c"},
        {"\\$framebuffer:1", "$framebuffer:1"},
        {"//$x", "$x"},
    };
    // Backslashes become slashes, runs of separators collapse, leading ones go and one trailing
    // one stays, while dot segments are kept. Once the leading separators are gone, a path
    // starting with $ is left as it is, so "\\$framebuffer:1" loses only its first backslash.
    for (const auto& c : cases)
        EXPECT_EQ(res::normalizePath(c.in), c.out) << "'" << c.in << "'";
}

TEST(ResourcePathTest, StemsShareHashAndBucket)
{
    // Only the last segment's extension is dropped; a dot in a folder name is kept.
    EXPECT_EQ(res::getPathStem("gfx/hero.png"), "gfx/hero");
    EXPECT_EQ(res::getPathStem("gfx.old/hero"), "gfx.old/hero");
    EXPECT_EQ(res::hashPathStem("gfx/hero.png"), res::hashPathStem("gfx/hero.json"));
    EXPECT_EQ(res::getPathBucket("gfx/hero.png"), res::getPathBucket("gfx/hero"));
    // The stem hash is hashBytes32 of the stem and the bucket is its low 8 bits, so files
    // differing only in extension share both.
    EXPECT_EQ(res::hashPathStem("gfx/hero.png"), hashBytes32(std::string("gfx/hero")));
    EXPECT_EQ(res::getPathBucket("gfx/hero.png"), hashBytes32(std::string("gfx/hero")) & 0xFF);
    EXPECT_NE(res::hashPathStem("gfx/hero.png"), res::hashPathStem("gfx/villain.png"));
}

TEST(ResourcePathTest, ResourceAndEvent)
{
    const res::Resource resource("img/a.png");
    EXPECT_EQ(resource.getPath(), "img/a.png");
    EXPECT_EQ(resource.getMemoryUsage(), 0u);

    const res::ResourceEvent event(res::ResourceEvent::INVALIDATED, "pkg/");
    EXPECT_EQ(event.kind, 2);
    EXPECT_EQ(event.path, "pkg/");
    // The four kinds ORed together give 15.
    EXPECT_EQ(res::ResourceEvent::MODIFIED | res::ResourceEvent::INVALIDATED | res::ResourceEvent::ADDED |
                  res::ResourceEvent::REMOVED,
              15);
}
