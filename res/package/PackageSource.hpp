#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Logger.hpp"
#include "core/res/AbstractSource.hpp"
#include "res/package/PackageReader.hpp"

namespace res
{

// A resource source over one asset package. Paths are looked up as given (byte-exact, no
// normalisation; a path without an extension matches by stem). "$packageHash" serves the
// package's identity. The package never changes while mounted: the only event is
// {INVALIDATED, ""} when a reader is put in place.
class PackageSource : public AbstractSource
{
public:
    PackageSource();
    // The reader should already be open; a reader whose open failed serves an empty package.
    explicit PackageSource(std::unique_ptr<PackageReader> reader);
    ~PackageSource() override;

    void setReader(std::unique_ptr<PackageReader> reader);
    PackageReader* getReader() const { return reader.get(); }

    bool load(const std::string& path, std::vector<char>& out) override;
    bool exists(const std::string& path) override;
    std::vector<std::string> list(std::string path, std::uint32_t flags) override;

private:
    bool checkReader();
    void buildNameLists();

    Logger logger{"PackageSource"};
    std::unique_ptr<PackageReader> reader;
    // Entry names in normal form and every directory holding one (no trailing '/'), both in
    // byte order; built on the first list() and kept until the reader changes.
    std::vector<std::string> fileList;
    std::vector<std::string> directoryList;
};

} // namespace res
