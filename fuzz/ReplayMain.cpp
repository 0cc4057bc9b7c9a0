// Runs a fuzz target over files instead of under libFuzzer: each argument is a file or a folder
// whose files (recursively, in name order) are handed to LLVMFuzzerTestOneInput one by one. A
// crash or a sanitizer report ends the run with a failure; a clean run prints how many inputs
// it replayed.
//
// libFuzzer's -timeout raises SIGALRM every few seconds through a handler without SA_RESTART, so
// any blocking call of a target may fail with EINTR while it is fuzzed. The replay raises it
// every 100 microseconds while an input runs: a target that takes EINTR for a failure stops on
// its seeds here rather than after minutes of fuzzing.

#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace
{

void ignoreAlarm(int)
{
}

void setAlarmInterval(long microseconds)
{
    const itimerval interval{{0, microseconds}, {0, microseconds}};
    ::setitimer(ITIMER_REAL, &interval, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    struct sigaction onAlarm{}; // no SA_RESTART, as libFuzzer's
    onAlarm.sa_handler = ignoreAlarm;
    sigemptyset(&onAlarm.sa_mask);
    ::sigaction(SIGALRM, &onAlarm, nullptr);

    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path path = argv[i];
        if (std::filesystem::is_directory(path))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        }
        else
        {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty())
    {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    for (const auto& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        if (!in)
        {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
        setAlarmInterval(100);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        setAlarmInterval(0);
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
