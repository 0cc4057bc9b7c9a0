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
#include <vector>

namespace {

// Wildcard match with gtest's filter syntax: '*' any run of characters, '?' any one character.
bool matchesPattern(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool matchesAny(std::string_view patterns, std::string_view name)
{
    while (true) {
        const std::size_t colon = patterns.find(':');
        if (matchesPattern(patterns.substr(0, colon), name))
            return true;
        if (colon == std::string_view::npos)
            return false;
        patterns.remove_prefix(colon + 1);
    }
}

// Whether gtest's --gtest_filter (positive patterns, then '-' and negative ones) selects a test.
bool selectedByFilter(std::string_view filter, std::string_view name)
{
    const std::size_t dash = filter.find('-');
    std::string_view positive = filter.substr(0, dash);
    if (positive.empty())
        positive = "*";
    if (!matchesAny(positive, name))
        return false;
    return dash == std::string_view::npos || !matchesAny(filter.substr(dash + 1), name);
}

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
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], option.data(), option.size()) == 0)
            testFile = argv[i] + option.size();
    }
    if (!testFile.empty()) {
        const std::string testsPath = "tests/" + testFile;
        const std::string filter = GTEST_FLAG_GET(filter);
        const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
        std::string selected;
        bool fileHasTests = false;
        for (int s = 0; s < unit.total_test_suite_count(); ++s) {
            const testing::TestSuite& suite = *unit.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t) {
                const testing::TestInfo& info = *suite.GetTestInfo(t);
                if (!definedIn(info.file(), testsPath))
                    continue;
                fileHasTests = true;
                const std::string name = std::string(suite.name()) + "." + info.name();
                if (selectedByFilter(filter, name))
                    selected += (selected.empty() ? "" : ":") + name;
            }
        }
        if (!fileHasTests) {
            // A file whose tests were not linked in must not pass as an empty run.
            std::fprintf(stderr, "No test of this program is defined in %s\n", testsPath.c_str());
            return 1;
        }
        // Nothing selected: a filter no test name can match, so gtest reports zero tests run.
        GTEST_FLAG_SET(filter, selected.empty() ? std::string("-*") : selected);
    }
    return RUN_ALL_TESTS();
}
