/*
 * Checks that K_ASSERT lets a true condition pass and that a false one ends the process with the
 * file, line, function and message on stderr.
 */
#include "kernel/assert.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

void check_index(unsigned i) { K_ASSERT(i < 4, "Index outside array boundaries."); }

TEST(AssertTest, FailureReportsFileLineFunctionAndMessage) {
    check_index(3);
    EXPECT_DEATH(check_index(4), "\\*\\*\\* ERROR \\*\\*\\* : tests/kernel/assert_test\\.cpp\\(.+\\): "
                                 "void kelvo::.*check_index\\(unsigned int\\): "
                                 "Index outside array boundaries\\.");
}

} // namespace
} // namespace kelvo
