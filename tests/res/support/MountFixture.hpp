#pragma once

// Builders of the archives the loader and the res table mount in tests: an asset package and a
// zip archive, each written from a list of {entry name, content} pairs.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/DataStream.hpp"
#include "res/package/PackageCompiler.hpp"
#include "res/zip/ZipWriter.hpp"
#include "TreeFixture.hpp"

namespace mounttest
{

using Files = std::vector<std::pair<std::string, std::string>>;

// Writes the files into a scratch folder beside the package and compiles them into it.
inline void writePackage(const std::string& path, const Files& files)
{
    const std::string scratch = path + ".src";
    std::vector<std::string> names;
    for (const auto& [name, content] : files)
    {
        treetest::makeDirs(std::filesystem::path(scratch + "/" + name).parent_path());
        treetest::writeFile(scratch + "/" + name, content);
        names.push_back(name);
    }
    PackageCompiler compiler;
    compiler.setSourcePath(scratch);
    compiler.setOutputPath(path);
    compiler.setFiles(names);
    ASSERT_TRUE(compiler.compile());
    std::filesystem::remove_all(scratch);
}

inline void writeZip(const std::string& path, const Files& files)
{
    auto stream = std::make_shared<DataStream>();
    ASSERT_TRUE(stream->createFile(path));
    {
        res::ZipWriter writer(stream);
        for (const auto& [name, content] : files)
            writer.addData(name, content.data(), content.size());
        writer.finish();
    }
    stream->close();
}

inline std::string load(res::AbstractSource& source, const std::string& path)
{
    std::vector<char> bytes;
    if (!source.load(path, bytes))
        return "<none>";
    return std::string(bytes.begin(), bytes.end());
}

} // namespace mounttest
