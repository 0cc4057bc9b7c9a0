#pragma once

#include <string>

#include "res/observer/DirectoryObserver.hpp"

namespace fs
{

// A directory observer narrowed to one file: poll() answers whether that file changed (was
// written, created, removed or renamed over) since the previous poll.
class FileObserver : public DirectoryObserver
{
public:
    explicit FileObserver(std::string file);
    ~FileObserver() override;

    // Watches the folder of `file` ("." for a bare name, which then reads "./name").
    void setFile(std::string file);
    std::string getFile() const { return file; }

    // Drains the queue; true when any record concerned the file. Lost notifications (the
    // kernel queue overflowed) also count as a change.
    bool poll();

private:
    std::string file;
};

} // namespace fs
