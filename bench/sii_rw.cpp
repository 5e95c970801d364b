// Reading and writing a 10 MB SII file of many small units through the virtual file system: each
// unit has a quoted title, a position, an orientation, a counter, a short array and a link to
// another unit by name, as placed objects of a map description do. Names come in groups of 64
// ("map.g12.i800"); bench/unit_names.cpp measures crowded levels. The baseline, in the same run,
// reads the file's bytes through the same file system without scanning them.
#include "bench_vfs.h"
#include "units/sii/sii.h"
#include "units/units.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kelvo;

namespace {

constexpr uint64_t TARGET_SIZE = 10u << 20;

// "bench_item": one placed object.
class bench_item_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit bench_item_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override {
        destroy_attributes(&descriptor);
        unit_t::destroy();
    }

    string_heap_t title;
    vec3_t position{};
    quat_t orientation{1.0f, 0.0f, 0.0f, 0.0f};
    int32_t count = 0;
    array_dyn_t<uint32_t> flags;
    link_ptr_t<unit_base_t> next;
};

#define BENCH_ATTR(member, type, name)                                                             \
    { &bench_item_u::descriptor, UNIT_ATTRIBUTE_OFFSET(bench_item_u, member), type, nullptr, name }
const unit_attribute_t bench_item_u::attributes[] = {
    BENCH_ATTR(title, UAT_STRING, "title"),
    BENCH_ATTR(position, UAT_FLOAT3, "position"),
    BENCH_ATTR(orientation, UAT_QUATERNION, "orientation"),
    BENCH_ATTR(count, UAT_INT, "count"),
    BENCH_ATTR(flags, UAT_U32_ARRAY, "flags"),
    BENCH_ATTR(next, UAT_LINK_PTR, "next"),
    {&bench_item_u::descriptor, 0, UAT_END, nullptr, ""},
};
#undef BENCH_ATTR
const unit_descriptor_t bench_item_u::descriptor =
    unit_describe("bench_item", "bench_item_u", &unit_create<bench_item_u>, &unit_t::descriptor,
                  bench_item_u::attributes);

// The file system over a temporary folder, a unit system with the class, and "/items.sii".
struct bench_world_t {
    bench_world_t() : vfs("sii_bench"), system(&bank) {
        set_default_unit_system(&system);
        bank.register_type(&bench_item_u::descriptor);
        make_file();
    }
    ~bench_world_t() { unit_flush_deferred_destroy(); }

    // Units until the text passes the target size, written once and let go again.
    void make_file() {
        array_dyn_t<owner_ptr_t<unit_base_t>> items;
        uint32_t x = 1;
        auto next_float = [&] {
            x = x * 1103515245u + 12345u;
            return float(int32_t(x >> 8) - (1 << 23)) / 1024.0f;
        };
        const uint32_t count = uint32_t(TARGET_SIZE / 240);
        items.grow_by(count);
        for (uint32_t i = 0; i < count; ++i) {
            auto* item = static_cast<bench_item_u*>(system.create_unit(&bench_item_u::descriptor));
            const std::string name = "map.g" + std::to_string(i / 64) + ".i" + std::to_string(i);
            unit_set_name(true, name.c_str(), item);
            item->title = ("stop " + std::to_string(i)).c_str();
            item->position = {next_float(), next_float(), next_float()};
            item->orientation = {next_float(), next_float(), next_float(), next_float()};
            item->count = int32_t(i % 100);
            for (uint32_t k = 0; k < 3; ++k) {
                item->flags.prepend_copy(k, x >> k);
            }
            items[i] = item;
        }
        for (uint32_t i = 0; i < count; ++i) {
            static_cast<bench_item_u*>(items[i].get())->next = items[(i + 7) % count].get();
        }
        file_t* file = fs_create("/items.sii");
        unit_save_t saver(file, UTM_SINGLE);
        for (owner_ptr_t<unit_base_t>& item : items) {
            saver.add(item.get());
        }
        saver.write();
        saver.clear();
        size = file->position;
        delete file;
        items.clear();
        unit_flush_deferred_destroy();
    }

    bench_vfs_t vfs; // first: the units go before the file system
    unit_bank_t bank;
    unit_system_t system;
    uint64_t size = 0;
};

bench_world_t& world() {
    static bench_world_t instance;
    return instance;
}

// The baseline: the file's bytes read into a new buffer per iteration, as the reader gets them.
void BM_SiiFileBytes(benchmark::State& state) {
    bench_world_t& w = world();
    for (auto _ : state) {
        file_t* file = fs_open("/items.sii");
        char* text = new char[w.size + 2];
        if (!file->read_at(text, w.size, 0)) {
            state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(text[w.size / 2]);
        delete[] text;
        delete file;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * w.size));
}
BENCHMARK(BM_SiiFileBytes)->Unit(benchmark::kMillisecond);

// One load of the file per iteration; the units are let go outside the timing.
void BM_SiiRead(benchmark::State& state) {
    bench_world_t& w = world();
    for (auto _ : state) {
        file_t* file = fs_open("/items.sii");
        auto* reader = new unit_load_t(file, &w.system);
        if (!reader->load()) {
            state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(reader->roots.count());
        state.PauseTiming();
        delete reader;
        delete file;
        unit_flush_deferred_destroy();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * w.size));
}
BENCHMARK(BM_SiiRead)->Unit(benchmark::kMillisecond);

// One write of the loaded units per iteration.
void BM_SiiWrite(benchmark::State& state) {
    bench_world_t& w = world();
    file_t* source = fs_open("/items.sii");
    auto* reader = new unit_load_t(source, &w.system);
    if (!reader->load()) {
        state.SkipWithError("load failed");
    }
    for (auto _ : state) {
        file_t* file = fs_create("/written.sii");
        {
            unit_save_t saver(file, UTM_SINGLE);
            for (owner_ptr_t<unit_base_t>& item : reader->roots) {
                saver.add(item.get());
            }
            if (!saver.write()) {
                state.SkipWithError("write failed");
            }
        }
        delete file;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * w.size));
    delete reader;
    delete source;
    unit_flush_deferred_destroy();
}
BENCHMARK(BM_SiiWrite)->Unit(benchmark::kMillisecond);

} // namespace
