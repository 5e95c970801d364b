#include "kernel/msg.h"

#include <gtest/gtest.h>

#ifdef __SANITIZE_ADDRESS__
// Tests of allocation failure ask for impossible sizes: the sanitizer must answer null, as the
// system allocator does, instead of stopping the program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

// Messages reach standard output and standard error as in the program, so death tests can
// match the fatal assertion's text.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    kelvo::msg_stdout_open();
    int result = RUN_ALL_TESTS();
    kelvo::msg_stdout_close();
    return result;
}
