#include "kernel/msg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#ifdef __SANITIZE_ADDRESS__
// Tests of allocation failure ask for impossible sizes: the sanitizer must answer null, as the
// system allocator does, instead of stopping the program.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace {

constexpr char FILE_OPTION[] = "--kelvo_test_file=";

// A test program holds the tests of several files; "--kelvo_test_file=tests/<folder>/<file>"
// runs those of one file only, each file in a process of its own as the test list runs them.
// A --gtest_filter given as well selects instead (a death test's child process is started
// with both).
// The compiler names the file relative to the tree, or by a path that ends in it when the file
// was given relative to the build folder (ccache does so).
bool same_file(const char* test_file, const char* file) {
    const size_t n = strlen(test_file), m = strlen(file);
    if (n == m)
        return strcmp(test_file, file) == 0;
    return n > m && test_file[n - m - 1] == '/' && strcmp(test_file + n - m, file) == 0;
}

bool select_file(const char* file) {
    if (GTEST_FLAG_GET(filter) != "*")
        return true;
    std::string filter;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const testing::TestInfo& test = *suite.GetTestInfo(j);
            if (!same_file(test.file(), file))
                continue;
            if (!filter.empty())
                filter += ':';
            filter += std::string(test.test_suite_name()) + "." + test.name();
        }
    }
    if (filter.empty()) {
        fprintf(stderr, "no test of this program is in %s\n", file);
        return false;
    }
    GTEST_FLAG_SET(filter, filter);
    return true;
}

} // namespace

// Messages reach standard output and standard error as in the program, so death tests can
// match the fatal assertion's text.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], FILE_OPTION, sizeof FILE_OPTION - 1) == 0) {
            if (!select_file(argv[i] + sizeof FILE_OPTION - 1))
                return 1;
        } else {
            fprintf(stderr, "unknown option %s\n", argv[i]);
            return 1;
        }
    }
    kelvo::msg_stdout_open();
    int result = RUN_ALL_TESTS();
    kelvo::msg_stdout_close();
    return result;
}
