// Loading 50,000 named units from an SII file, all under one parent ("city.u123") against the same
// units spread over 800 parents ("city.g45.u123", the baseline, about 63 names per level). A
// city map names tens of thousands of units on one level; the name tree's levels must find a
// child without walking its siblings, so the two should cost about the same.
#include "bench_vfs.h"
#include "units/sii/sii.h"
#include "units/units.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kelvo;

namespace {

constexpr uint32_t UNIT_COUNT = 50000;

// "bench_named": a named unit without attributes of its own.
class bench_named_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit bench_named_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override {
        destroy_attributes(&descriptor);
        unit_t::destroy();
    }
};

const unit_attribute_t bench_named_u::attributes[] = {
    {&bench_named_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t bench_named_u::descriptor =
    unit_describe("bench_named", "bench_named_u", &unit_create<bench_named_u>, &unit_t::descriptor,
                  bench_named_u::attributes);

// The file system over a temporary folder, a unit system with the class, and one file per
// parent count.
struct bench_world_t {
    bench_world_t() : vfs("names_bench"), system(&bank) {
        set_default_unit_system(&system);
        bank.register_type(&bench_named_u::descriptor);
        for (uint32_t parents : {1u, 800u}) {
            make_file(parents);
        }
    }
    ~bench_world_t() { unit_flush_deferred_destroy(); }

    static std::string path(uint32_t parents) {
        return "/names" + std::to_string(parents) + ".sii";
    }

    // Unit i is named under parent i % parents; with one parent the level is "city" itself.
    void make_file(uint32_t parents) const {
        std::string text = "SiiNunit\n{\n";
        for (uint32_t i = 0; i < UNIT_COUNT; ++i) {
            text.append("bench_named : city.");
            if (parents > 1) {
                text.append("g").append(std::to_string(i % parents)).append(".");
            }
            text.append("u").append(std::to_string(i)).append(" {\n}\n");
        }
        text += "}\n";
        file_t* file = fs_create(path(parents).c_str());
        file->write(text.data(), uint32_t(text.size()));
        delete file;
    }

    bench_vfs_t vfs; // first: the units go before the file system
    unit_bank_t bank;
    unit_system_t system;
};

bench_world_t& world() {
    static bench_world_t instance;
    return instance;
}

// One load per iteration; the units are let go outside the timing. The argument is the number
// of parents the names are spread over.
void BM_LoadNamedUnits(benchmark::State& state) {
    bench_world_t& w = world();
    const std::string path = bench_world_t::path(uint32_t(state.range(0)));
    for (auto _ : state) {
        file_t* file = fs_open(path.c_str());
        auto* reader = new unit_load_t(file, &w.system);
        if (!reader->load() || reader->roots.count() != UNIT_COUNT) {
            state.SkipWithError("load failed");
        }
        state.PauseTiming();
        delete reader;
        delete file;
        unit_flush_deferred_destroy();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * UNIT_COUNT));
}
BENCHMARK(BM_LoadNamedUnits)->ArgName("parents")->Arg(800)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
