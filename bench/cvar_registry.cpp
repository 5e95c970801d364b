// Console variables by the thousand: a configuration store of N "uset" lines naming new cvars,
// run as a script the way the start runs config.cfg, and lookups of N registered names. The
// 1,000-name runs are the baseline: the time per name at 100,000 and 300,000 names stays the
// same while registration and lookup take constant time per cvar (items/s reads it directly).
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

std::string cvar_name(int64_t i) {
    return "cfg_setting_" + std::to_string(i);
}

// The store's text: "uset <name> "<value>"" lines, as cvars_save writes them.
std::string store_text(int64_t count) {
    std::string text = "# kelvo3d variable config data\r\n\r\n";
    for (int64_t i = 0; i < count; ++i)
        text += "uset " + cvar_name(i) + " \"" + std::to_string(i * 7) + "\"\r\n";
    return text;
}

void BM_ConfigStoreRun(benchmark::State& state) {
    const std::string text = store_text(state.range(0));
    cmd_register_kernel_commands();
    for (auto _ : state) {
        cmd_run_script(text.data(), int64_t(text.size()));
        state.PauseTiming();
        if (!cvar_find(cvar_name(state.range(0) - 1).c_str()))
            state.SkipWithError("the store's last setting is missing");
        cvars_free_dynamic();
        state.ResumeTiming();
    }
    cmd_unregister_kernel_commands();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConfigStoreRun)
    ->ArgName("names")
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond);

void BM_CvarFind(benchmark::State& state) {
    std::vector<std::string> names;
    for (int64_t i = 0; i < state.range(0); ++i)
        names.push_back(cvar_name(i));
    const std::string text = store_text(state.range(0));
    cmd_register_kernel_commands();
    cmd_run_script(text.data(), int64_t(text.size()));
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cvar_find(names[next].c_str()));
        next = next + 1 < names.size() ? next + 1 : 0;
    }
    cvars_free_dynamic();
    cmd_unregister_kernel_commands();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CvarFind)->ArgName("names")->Arg(1000)->Arg(100000)->Arg(300000);

} // namespace
