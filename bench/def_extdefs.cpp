// External definitions shared through resource items: a chain of 9 `.def` files, each naming the
// next twice by "extdefs" lines, read from a root that shares its items (each file parsed once)
// against one that asks for private items (each reference parses its file again: 511 parses).
// The cached items are flushed outside the timing, so every iteration parses from the files.
#include "bench_vfs.h"
#include "kernel/mm/m_manager.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/sys/sys.h"
#include "units/def/def.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

using namespace kelvo;

namespace {

constexpr int CHAIN_LENGTH = 8;

// The file system over a temporary folder with the chain /d/f0.def ... /d/f8.def, and the memory
// server whose items hold the trees.
struct bench_world_t {
    bench_world_t() : vfs("def_bench") {
        std::filesystem::create_directories(std::filesystem::path(vfs.root) / "d");
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        std::string body;
        for (int k = 0; k < 40; ++k) {
            body += "  key" + std::to_string(k) + ":\"value " + std::to_string(k) + "\"\n";
        }
        for (int i = 0; i <= CHAIN_LENGTH; ++i) {
            std::string text;
            if (i < CHAIN_LENGTH) {
                const std::string next = "extdefs \"f" + std::to_string(i + 1) + ".def\"\n";
                text = next + next;
            }
            for (int o = 0; o < 20; ++o) {
                text +=
                    "def o" + std::to_string(i) + "_" + std::to_string(o) + " {\n" + body + "}\n";
            }
            file_t* file = fs_create(("/d/f" + std::to_string(i) + ".def").c_str());
            file->write(text.data(), uint32_t(text.size()));
            delete file;
        }
    }

    // Unreferenced items go; each flush frees one more level of the chain.
    static void flush_items() {
        for (uint32_t left = item_count(), was = left + 1; left < was;
             was = left, left = item_count()) {
            mm_flush_unused(nullptr);
        }
    }
    static uint32_t item_count() {
        uint32_t n = 0;
        for (const memory_manager_t::item_bucket_t& bucket : mm_get_manager()->buckets) {
            for (const c_item_t* item = bucket.head; item; item = item->bucket_next) {
                ++n;
            }
        }
        return n;
    }

    bench_vfs_t vfs;
};

bench_world_t& world() {
    static bench_world_t instance;
    return instance;
}

// The argument: 0 shares the items (the baseline), 1 asks for private ones.
void BM_ExtdefsChain(benchmark::State& state) {
    world();
    const bool private_items = state.range(0) != 0;
    const std::string text = "extdefs \"/d/f0.def\"\n";
    for (auto _ : state) {
        auto* root = new def_t(private_items);
        if (!def_parse_buffer(uint32_t(text.size()), text.data(), root, "/d", "(mem buffer)")) {
            state.SkipWithError("parse failed");
        }
        state.PauseTiming();
        delete root;
        bench_world_t::flush_items();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExtdefsChain)->ArgName("private")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
