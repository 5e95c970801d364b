// Runs fuzz targets without libFuzzer: every file of the folders given goes once through the
// target's LLVMFuzzerTestOneInput, as the regression run of a libFuzzer program does
// ("-runs=0"), under per-input limits like theirs.
//   fuzz_seed_run <target> <folder>...
// Each fuzz/<target>_fuzz.cpp is compiled into this program with its entry renamed to
// kelvo_fuzz_input_<target>; the build lists the targets in fuzz_seed_targets.inc. A target
// keeps its state for the whole process, so one process runs one target.
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KELVO_SEED_RUN_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVO_SEED_RUN_SANITIZER 1
#endif
#endif

#ifdef KELVO_SEED_RUN_SANITIZER
extern "C" {
void __sanitizer_set_death_callback(void (*callback)(void));
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif

#define KELVO_FUZZ_TARGET(name) extern "C" int kelvo_fuzz_input_##name(const uint8_t*, size_t);
#include "fuzz_seed_targets.inc"
#undef KELVO_FUZZ_TARGET

namespace {

namespace fs = std::filesystem;

using entry_t = int (*)(const uint8_t*, size_t);

struct target_t {
    const char* name;
    entry_t entry;
};

const target_t targets[] = {
#define KELVO_FUZZ_TARGET(name) {#name, kelvo_fuzz_input_##name},
#include "fuzz_seed_targets.inc"
#undef KELVO_FUZZ_TARGET
};

// The limits of the libFuzzer runs (tools/fuzz): the peak resident size and the largest single
// allocation. The time per input is counted in processor seconds, not wall seconds, and is looser
// than the campaigns' 3 s: this build is unoptimised and shares the machine with the other tests,
// so only a hang or a runaway scan passes it.
constexpr unsigned TIMEOUT_CPU_SECONDS = 20;
constexpr long RSS_LIMIT_MB = 2048;
constexpr size_t MALLOC_LIMIT = size_t(2048) << 20;

// The input running now, for the failure reports; written before each input so that a signal
// handler can print it.
char current[4096] = "(empty input)";

void write_text(const char* text) {
    ssize_t unused = write(STDERR_FILENO, text, strlen(text));
    (void)unused;
}

void report_input() {
    write_text("fuzz_seed_run: failing input: ");
    write_text(current);
    write_text("\n");
}

void on_timeout(int) {
    write_text("fuzz_seed_run: timeout: an input ran longer than the limit\n");
    report_input();
    _exit(1);
}

// Aborts (the log cap) and traps (harness checks) name the input, then end the program as the
// signal would.
void on_fatal_signal(int signal) {
    report_input();
    ::signal(signal, SIG_DFL);
    raise(signal);
}

#ifdef KELVO_SEED_RUN_SANITIZER
bool hooks_armed = false;

void malloc_hook(const volatile void*, size_t size) {
    if (hooks_armed && size > MALLOC_LIMIT) {
        hooks_armed = false;
        fprintf(stderr, "fuzz_seed_run: out-of-memory (malloc(%zu)), beyond %zu MB\n", size,
                MALLOC_LIMIT >> 20);
        report_input();
        _exit(1);
    }
}
void free_hook(const volatile void*) {}
#endif

long peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Runs one input from an exact-size heap block, so that a read past its end is seen.
bool run_one(entry_t entry, const std::string& bytes) {
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size() ? bytes.size() : 1]);
    memcpy(data.get(), bytes.data(), bytes.size());
    itimerval limit{};
    limit.it_value.tv_sec = TIMEOUT_CPU_SECONDS;
    setitimer(ITIMER_PROF, &limit, nullptr);
    entry(data.get(), bytes.size());
    limit.it_value.tv_sec = 0;
    setitimer(ITIMER_PROF, &limit, nullptr);
    const long rss = peak_rss_mb();
    if (rss > RSS_LIMIT_MB) {
        fprintf(stderr, "fuzz_seed_run: out-of-memory (used %ld MB, beyond %ld MB)\n", rss,
                RSS_LIMIT_MB);
        report_input();
        return false;
    }
    return true;
}

bool read_file(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int usage() {
    fprintf(stderr, "usage: fuzz_seed_run <target> <folder>...\ntargets:");
    for (const target_t& t : targets)
        fprintf(stderr, " %s", t.name);
    fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const target_t* target = nullptr;
    for (const target_t& t : targets)
        if (strcmp(t.name, argv[1]) == 0)
            target = &t;
    if (!target)
        return usage();

    // Every regular file below the folders, in name order, so that runs repeat exactly.
    std::vector<fs::path> inputs;
    for (int i = 2; i < argc; ++i) {
        std::error_code error;
        if (!fs::is_directory(argv[i], error)) {
            fprintf(stderr, "fuzz_seed_run: %s is no folder\n", argv[i]);
            return 2;
        }
        for (const auto& entry : fs::recursive_directory_iterator(argv[i]))
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        fprintf(stderr, "fuzz_seed_run: no input in the folders given\n");
        return 1;
    }

    signal(SIGPROF, on_timeout);
    signal(SIGABRT, on_fatal_signal);
    signal(SIGILL, on_fatal_signal);
#ifdef KELVO_SEED_RUN_SANITIZER
    __sanitizer_set_death_callback(report_input);
    __sanitizer_install_malloc_and_free_hooks(malloc_hook, free_hook);
    hooks_armed = true;
#endif

    // As libFuzzer does, the empty input runs first.
    if (!run_one(target->entry, std::string()))
        return 1;
    std::string bytes;
    for (const fs::path& path : inputs) {
        snprintf(current, sizeof current, "%s", path.c_str());
        if (!read_file(path, bytes)) {
            fprintf(stderr, "fuzz_seed_run: cannot read %s\n", path.c_str());
            return 1;
        }
        if (!run_one(target->entry, bytes))
            return 1;
    }
    printf("fuzz_%s: %zu inputs run\n", target->name, inputs.size() + 1);
    return 0;
}
