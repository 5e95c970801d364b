// A test build of the program's entry for end-to-end tests of the engine's start-up, shut-down
// and crash log. The engine runs as in `ombila` (crash handler, command line, the program's
// folder, log, kernel), but the init callback loads no module: it makes the fault named by the
// first argument ("null", "div" or "assert"), or, for any other first argument, fails, so that
// the processes stop and the program shuts down. The shipped entry has no such switch.
#include "kernel/assert.h"
#include "kernel/startup/startup.h"

#include <cstring>

// Outside any unnamed namespace: the program exports these names, so the record can name them.
namespace test_entry {

const char* fault_kind = "";

// The faults must reach the signal handler, not the sanitizers' checks.
__attribute__((noinline, no_sanitize("address", "undefined"))) void write_through_null() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void divide_by_zero() {
    volatile int one = 1; // both unknown, so the division is really done
    volatile int zero = 0;
    volatile int result = one / zero;
    (void)result;
}

// Ends in the call that never returns, as a failed assertion does.
[[noreturn]] __attribute__((noinline)) void fail_assertion() {
    K_FATAL("Crash test assertion.");
}

bool init_with_fault() {
    if (strcmp(fault_kind, "null") == 0)
        write_through_null();
    else if (strcmp(fault_kind, "div") == 0)
        divide_by_zero();
    else if (strcmp(fault_kind, "assert") == 0)
        fail_assertion();
    return false; // no fault: the processes stop and the program ends
}

void shutdown() {}

} // namespace test_entry

int main(int argc, char** argv) {
    test_entry::fault_kind = argc > 1 ? argv[1] : "";
    kelvo::set_application_callbacks(test_entry::init_with_fault, test_entry::shutdown);
    return kelvo::engine_run(argc, argv);
}
