// Laying out and batching 1,000 lines of 80 characters of plain text: each line is laid out
// with kmt_emit into the global buffer and copied into a buffer of its own (as a text widget
// does), then the window batcher builds the vertices of all lines. The baseline is a plain loop
// that looks up each glyph's advance in the same font and writes the same six vertices of its
// quad.
#include "bench_vfs.h"
#include "kernel/mm/c_item.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys/sys.h"
#include "render/draw/r_generic_effects.h"
#include "render/formats/font/r_font.h"
#include "render/front/r_param_packet.h"
#include "render/front/render_module.h"
#include "ui/core/ui_space.h"
#include "ui/markup/kmt.h"
#include "ui/markup/kmt_bin_buffer.h"
#include "units/reg_phase.h"
#include "units/unit_system.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

constexpr uint32_t LINES = 1000;
constexpr uint32_t COLUMNS = 80;
constexpr float LINE_HEIGHT = 16.0f;
constexpr float HEIGHT = LINES * LINE_HEIGHT;

// The engine with the memory server, the render module and a monospace font of 95 glyphs as
// the default font; the markup module started on a target tall enough for every line.
struct world_t {
    world_t() : vfs("kmt_bench") {
        write("/system/font/default.font", font_text());
        write("/font/page.mat", "material : \"dry.void\" {\n}\n");
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        set_default_unit_system(&system);
        reg_phase_t reg(0);
        r_packet_classes_apply(reg);
        r_generic_effects_apply(reg);
        render_module_start();
        gfx_init();
        ui_space() = ui_space_t{1024.0f, HEIGHT, 0, false, 1024.0f, HEIGHT};
        kmt_init();
        for (uint32_t i = 0; i < LINES; ++i) {
            std::string line;
            for (uint32_t c = 0; c < COLUMNS; ++c)
                line += char(' ' + (i * 7 + c * 13) % 95);
            lines.push_back(line);
        }
        font_item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF,
                                    string("/system/font/default.font"), nullptr, 0);
        font_guard = std::make_unique<c_item_guard_t>(font_item);
        font_item->drop_reference(); // the guard holds its own
    }
    ~world_t() {
        font_guard.reset();
        kmt_shutdown();
        gfx_done();
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        unit_flush_deferred_destroy();
        set_default_unit_system(nullptr);
    }

    static std::string font_text() {
        std::string text = "vert_span : 16\nline_spacing : 0\nimage : /font/page.mat\n";
        for (int c = 32; c < 127; ++c) {
            char line[48];
            std::snprintf(line, sizeof line, "$%d, 0, 0, 8, 12, 1, 2, 10\n", c);
            text += line;
        }
        return text;
    }
    void write(const std::string& path, const std::string& text) const {
        const std::filesystem::path host = vfs.root + path;
        std::filesystem::create_directories(host.parent_path());
        std::ofstream(host, std::ios::binary) << text;
    }
    const font_t& font() const { return *static_cast<const font_t*>(font_guard->data); }

    bench_vfs_t vfs;
    unit_bank_t bank;
    unit_system_t system{&bank};
    std::vector<std::string> lines;
    c_item_t* font_item = nullptr;
    std::unique_ptr<c_item_guard_t> font_guard;
};

void BM_kmt_layout_and_batch(benchmark::State& state) {
    world_t world;
    std::vector<kmt_buffer_t> buffers(LINES);
    kmt_bin_buffer bin;
    const kmt_rect_t all{0, 1024, HEIGHT, 0};
    for (auto _ : state) {
        for (uint32_t i = 0; i < LINES; ++i) {
            kmt_set_viewport(false, {0, 1024, HEIGHT - LINE_HEIGHT * float(i), 0}, 1024, HEIGHT);
            kmt_emit(world.lines[i].c_str());
            buffers[i].assign_global();
            kmt_global_buffer().empty();
            bin.add(&buffers[i], 0, 0);
        }
        bin.build(all);
        benchmark::DoNotOptimize(bin.batch_count());
        bin.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * LINES * COLUMNS);
}
BENCHMARK(BM_kmt_layout_and_batch)->Unit(benchmark::kMillisecond);

void BM_plain_glyph_quads(benchmark::State& state) {
    world_t world;
    const font_t& font = world.font();
    std::vector<p2ct_vertex_t> vertices(size_t(LINES) * COLUMNS * KMT_ITEM_VERTICES);
    for (auto _ : state) {
        p2ct_vertex_t* v = vertices.data();
        for (uint32_t i = 0; i < LINES; ++i) {
            float x = 0.0f;
            const float y = HEIGHT - LINE_HEIGHT * float(i);
            for (const char ch : world.lines[i]) {
                const font_glyph_t& g = font.glyphs[uint8_t(ch)];
                const float l = x + g.metrics[0], r = l + g.width;
                const float t = y - g.metrics[1], b = t - g.height;
                v[0] = {l, b, 0xFFFFFFFF, g.u0, g.v1};
                v[1] = {l, t, 0xFFFFFFFF, g.u0, g.v0};
                v[2] = {r, t, 0xFFFFFFFF, g.u1, g.v0};
                v[3] = v[0];
                v[4] = v[2];
                v[5] = {r, b, 0xFFFFFFFF, g.u1, g.v1};
                v += KMT_ITEM_VERTICES;
                x += g.metrics[2];
            }
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * LINES * COLUMNS);
}
BENCHMARK(BM_plain_glyph_quads)->Unit(benchmark::kMillisecond);

} // namespace
