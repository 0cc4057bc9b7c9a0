#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/Logger.hpp"

// Writes one "KVP0" asset package (see PackageReader) from files below a source directory.
// Runs synchronously; progress and log lines go to two replaceable callbacks.
//
// The package is written to "<output>.tmp" and renamed over the output only once it is
// complete, so a failed compile leaves any earlier package (possibly mounted) untouched.
class PackageCompiler
{
public:
    // (index of the file being compiled, number of files)
    using ProgressCallback = std::function<void(int index, int total)>;
    // (Logger::Level number, finished message text)
    using LogCallback = std::function<void(int level, std::string message)>;

    // Files of 100 bytes and more are stored compressed.
    static constexpr std::size_t CompressionThreshold = 100;
    static constexpr int CompressionLevel = 8;

    PackageCompiler();

    // Entry names: paths relative to the source directory with '/' separators, extension
    // included; each becomes an entry name byte for byte.
    void setFiles(std::vector<std::string> files);
    const std::vector<std::string>& getFiles() const { return files; }
    void setSourcePath(std::string path);
    const std::string& getSourcePath() const { return sourcePath; }
    void setOutputPath(std::string path);
    const std::string& getOutputPath() const { return outputPath; }
    // Skip files that cannot be read (logged as warnings) instead of failing.
    void setKeepGoing(bool keepGoing);
    bool getKeepGoing() const { return keepGoing; }
    void setProgressCallback(ProgressCallback callback);
    const ProgressCallback& getProgressCallback() const { return progressCallback; }
    // The default writes to the "PackageCompiler" logger; levels outside 0..5 are dropped.
    void setLogCallback(LogCallback callback);
    const LogCallback& getLogCallback() const { return logCallback; }

    // Writes the package; true when it was written completely. Sorts the file list into
    // package order as a side effect.
    bool compile();

private:
    template <typename... Args> void log(int level, fmt::format_string<Args...> format, Args&&... args)
    {
        if (logCallback)
            logCallback(level, fmt::format(format, std::forward<Args>(args)...));
    }

    std::vector<std::string> files;
    std::string sourcePath;
    std::string outputPath;
    ProgressCallback progressCallback;
    LogCallback logCallback;
    bool keepGoing = false;
    Logger logger{"PackageCompiler"};
};
