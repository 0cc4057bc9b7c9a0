// The main of every test program. The test files of one folder are linked into one program, and
// ctest runs it once per file: "--test-file=core/ErrorTest.cpp" (the path below tests/) limits
// the run to the tests defined in that file. Any --gtest_filter given as well still applies, so a
// death test's child process or a test that starts its own program with a filter runs just the
// test it names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace
{

// A test's file as the compiler named it: absolute, relative to the build folder, or included
// from a unity source. "tests/<path>" at its end, after a '/' or at its start, is the file asked for.
bool definedIn(std::string_view file, std::string_view testsPath)
{
    if (file.size() < testsPath.size() || file.substr(file.size() - testsPath.size()) != testsPath)
        return false;
    return file.size() == testsPath.size() || file[file.size() - testsPath.size() - 1] == '/';
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const std::string_view option = "--test-file=";
    std::string testFile;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], option.data(), option.size()) == 0)
            testFile = argv[i] + option.size();
    }
    if (!testFile.empty())
    {
        // The tests of the other files join the filter's exclusions, so gtest's own matching
        // keeps whatever the filter given selects within the file.
        const std::string testsPath = "tests/" + testFile;
        const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
        std::string excluded;
        bool fileHasTests = false;
        for (int s = 0; s < unit.total_test_suite_count(); ++s)
        {
            const testing::TestSuite& suite = *unit.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t)
            {
                const testing::TestInfo& info = *suite.GetTestInfo(t);
                if (definedIn(info.file(), testsPath))
                    fileHasTests = true;
                else
                    excluded += std::string(excluded.empty() ? "" : ":") + suite.name() + "." + info.name();
            }
        }
        if (!fileHasTests)
        {
            // A file whose tests were not linked in must not pass as an empty run.
            std::fprintf(stderr, "No test of this program is defined in %s\n", testsPath.c_str());
            return 1;
        }
        if (!excluded.empty())
        {
            std::string filter = GTEST_FLAG_GET(filter);
            filter += (filter.find('-') == std::string::npos ? "-" : ":") + excluded;
            GTEST_FLAG_SET(filter, filter);
        }
    }
    return RUN_ALL_TESTS();
}
