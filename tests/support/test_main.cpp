#include "kernel/msg.h"

#include <gtest/gtest.h>

// Messages reach standard output and standard error as in the program, so death tests can
// match the fatal assertion's text.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    kelvo::msg_stdout_open();
    int result = RUN_ALL_TESTS();
    kelvo::msg_stdout_close();
    return result;
}
