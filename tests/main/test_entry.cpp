// A test build of the program's entry for end-to-end tests of the engine's start-up, shut-down
// and crash log. The engine runs as in `ombila` (crash handler, command line, the program's
// folder, log, kernel), but the init callback loads no module: it makes the fault named by the
// first argument ("null", "div" or "assert"), or, for any other first argument, fails, so that
// the processes stop and the program shuts down. Two more first arguments prepare what the leak
// check at the end of the run meets: "leak" loses a block, and "tls <module>" leaves a thread
// alive whose thread-local block of that loaded module (tests/main/tls_module.cpp) starts 16
// bytes past a page start. The shipped entry has no such switch.
#include "kernel/assert.h"
#include "kernel/startup/startup.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

// Outside any unnamed namespace: the program exports these names, so the record can name them.
namespace test_entry {

const char* fault_kind = "";
const char* tls_module = "";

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

// Allocated and dropped on a thread of its own, so that no stale copy of the address on the
// main thread's stack keeps the block reachable.
void lose_memory() {
    std::thread([] {
        void* volatile lost = malloc(64);
        memset(lost, 0xA5, 64);
    }).join();
}

using tls_block_fn = char* (*)();
using tls_size_fn = size_t (*)();

constexpr uintptr_t PAGE_BYTES = 4096;
constexpr uintptr_t BLOCK_PAGE_OFFSET = 16;
constexpr int MAX_HELD = 4096;
constexpr int MAX_THREADS = 16;

// On the calling thread: allocates blocks of the module block's size while the heap hands them
// out at a steady stride, until the next one would start 16 bytes past a page start; then the
// first touch of the module's block has the loader allocate it there. True when it did.
bool place_module_block(tls_block_fn block, size_t size) {
    void* held[MAX_HELD];
    int count = 0;
    uintptr_t previous = 0;
    while (count < MAX_HELD) {
        const uintptr_t at = reinterpret_cast<uintptr_t>(held[count++] = malloc(size));
        if (previous && (2 * at - previous) % PAGE_BYTES == BLOCK_PAGE_OFFSET)
            break;
        previous = at;
    }
    const bool placed = reinterpret_cast<uintptr_t>(block()) % PAGE_BYTES == BLOCK_PAGE_OFFSET;
    for (int i = 0; i < count; ++i)
        free(held[i]);
    return placed;
}

// Tries on new threads until one places its block; that thread stays blocked for the rest of
// the run. Writes "module block placed" when one did.
void leave_thread_with_module_block() {
    void* module = dlopen(tls_module, RTLD_NOW);
    if (!module) {
        printf("module not loaded: %s\n", dlerror());
        return;
    }
    const auto block = reinterpret_cast<tls_block_fn>(dlsym(module, "tls_module_block"));
    const auto size = reinterpret_cast<tls_size_fn>(dlsym(module, "tls_module_block_size"));
    if (!block || !size)
        return;
    for (int attempt = 0; attempt < MAX_THREADS; ++attempt) {
        std::promise<bool> placed;
        std::thread thread([&] {
            const bool here = place_module_block(block, size());
            placed.set_value(here);
            while (here)
                pause();
        });
        if (placed.get_future().get()) {
            thread.detach();
            printf("module block placed\n");
            fflush(stdout);
            return;
        }
        thread.join();
    }
}

bool init_with_fault() {
    if (strcmp(fault_kind, "null") == 0)
        write_through_null();
    else if (strcmp(fault_kind, "div") == 0)
        divide_by_zero();
    else if (strcmp(fault_kind, "assert") == 0)
        fail_assertion();
    else if (strcmp(fault_kind, "leak") == 0)
        lose_memory();
    else if (strcmp(fault_kind, "tls") == 0)
        leave_thread_with_module_block();
    return false; // no fault: the processes stop and the program ends
}

void shutdown() {}

} // namespace test_entry

int main(int argc, char** argv) {
    test_entry::fault_kind = argc > 1 ? argv[1] : "";
    test_entry::tls_module = argc > 2 ? argv[2] : "";
    kelvo::set_application_callbacks(test_entry::init_with_fault, test_entry::shutdown);
    return kelvo::engine_run(argc, argv);
}
