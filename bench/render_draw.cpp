// Frames of N textured objects (N = 1,000 and 10,000), each two triangles of its own with the
// demo data's "dry.vcol.tex.over" effect, drawn through the render queues, the render core and
// the GL driver on the real GL implementation (needs a display: run it under xvfb-run), against
// a minimal direct GL loop drawing the same triangles with the same texture and state in the same
// program: per object, its vertex arrays and one glDrawArrays. Each frame is cleared, drawn and
// presented. The setup draws one frame each way and checks that the pixels are identical.
#include "../tests/gl/gl_program_loaders.h"
#include "../tools/tobj_desc.h"
#include "bench_data.h"
#include "bench_gl_engine.h"
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "gl/program/gl_program.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys/sys.h"
#include "kernel/window/oswindow.h"
#include "platform/plat_library.h"
#include "render/draw/r_generic_effects.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/formats/state/r_state.h"
#include "render/front/gfx_front.h"
#include "render/front/r_param_packet.h"
#include "render/front/render_module.h"
#include "ufs/ufs.h"
#include "units/reg_phase.h"
#include "units/unit_system.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kelvo;
using bench_data::checker_tga;
using bench_data::write_file;

namespace {

constexpr uint32_t WIDTH = 1024;
constexpr uint32_t HEIGHT = 768;
constexpr uint32_t GRID = 100; // objects sit on a GRID x GRID lattice over the window

struct vertex_t {
    float position[3];
    uint32_t color;
    float tex_coord[2];
};

const r_vertex_element_t vertex_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(16, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};
const r_vertex_format_t vertex_format = {sizeof(vertex_t), 3, vertex_elements, &r_default_accessor};

// The engine on a temporary data folder, one GL window context of WIDTH x HEIGHT on a path,
// and N protos, each a quad of two triangles with its own vertices in one array.
class scene_t : bench_gl_engine_t {
  public:
    scene_t(uint32_t objects, gfx_path_t path) : count(objects) {
        char pattern[] = "/tmp/kelvo_bench_draw_XXXXXX";
        if (!mkdtemp(pattern)) {
            fail("no temporary folder");
            return;
        }
        folder = pattern;
        if (const char* failure = start_engine(folder)) {
            fail(failure);
            return;
        }
        loaders.register_all();
        if (!bench_data::copy_generic_effects(folder)) {
            fail("the demo data's effects are not found");
            return;
        }
        reg_phase_t reg(0);
        r_packet_classes_apply(reg);
        r_generic_effects_register();
        gfx_create_queues();
        make_packets();

        if (const char* failure = open_context("draw", WIDTH, HEIGHT, path)) {
            fail(failure);
            return;
        }

        write_file(folder / "t/q.tga", checker_tga(8, 8));
        tobj_desc::description_t d;
        d.maps = {"/t/q.tga"};
        write_file(folder / "t/q.tobj", tobj_desc::write(d));
        write_file(folder / "m/tex.mat",
                   "material : \"dry.vcol.tex.over\" { texture : \"/t/q.tobj\" }\n");
        material = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/m/tex.mat"),
                                   &material_u::descriptor, 0);
        if (!material.get()) {
            fail("the material does not load");
            return;
        }
        material->drop_reference();
        make_protos();
        ready = true;
    }

    ~scene_t() {
        for (r_proto_t* proto : protos)
            gfx_proto_release(proto);
        material = nullptr;
        close_context();
        gfx_free_queues();
        packets.clear();
        camera = nullptr;
        model = nullptr;
        r_effect_man_free();
        mm_flush_unused(&r_state_u::descriptor);
        loaders.unregister_all();
        unit_flush_deferred_destroy();
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        stop_engine();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    using bench_gl_engine_t::clear_frame;

    void draw_engine() {
        for (r_proto_t* proto : protos)
            gfx_queue_proto(proto);
        gfx_flush_queues(context);
    }

    // The GL state the engine leaves after drawing one of the objects is the state every one
    // of them is drawn with: the direct loop starts from it.
    void prepare_direct() {
        gl_api_t& gl = device->api;
        if (gl.glActiveTexture)
            gl.glActiveTexture(GL_TEXTURE0);
        if (gl.glClientActiveTexture)
            gl.glClientActiveTexture(GL_TEXTURE0);
        gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        if (gl.glBindBuffer)
            gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        gl.glEnableClientState(GL_COLOR_ARRAY);
        gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }

    void draw_direct() {
        gl_api_t& gl = device->api;
        for (uint32_t i = 0; i < count; ++i) {
            const vertex_t* v = &vertices[size_t(i) * 6];
            gl.glBindTexture(GL_TEXTURE_2D, GLuint(texture));
            gl.glVertexPointer(3, GL_FLOAT, sizeof(vertex_t), v->position);
            gl.glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(vertex_t), &v->color);
            gl.glTexCoordPointer(2, GL_FLOAT, sizeof(vertex_t), v->tex_coord);
            gl.glDrawArrays(GL_TRIANGLES, 0, 6);
        }
    }

    std::vector<uint8_t> pixels() {
        std::vector<uint8_t> out(size_t(WIDTH) * HEIGHT * 3);
        device->read_pixels(out.data(), rectangle_t<int>{0, int(WIDTH), int(HEIGHT), 0});
        return out;
    }

    void present() { device->present(context); }

    bool ready = false;
    std::string error;

  private:
    void fail(const char* why) { error = why; }

    void make_packets() {
        auto* ortho =
            static_cast<pp_ortho_camera_u*>(create_unit_default(&pp_ortho_camera_u::descriptor));
        ortho->width = 2;
        ortho->height = 2;
        ortho->z_near = -1;
        ortho->z_far = 1;
        camera = ortho;
        model =
            static_cast<parameter_packet_u*>(create_unit_default(&pp_model_identity_u::descriptor));
        packets.prepend_copy(0, camera.get());
        packets.prepend_copy(1, model.get());
    }

    // Object i is a square of a lattice cell, inset so that neighbours do not touch, white
    // vertices and the texture once across.
    void make_protos() {
        vertices.resize(size_t(count) * 6);
        const float cell = 2.0f / GRID;
        for (uint32_t i = 0; i < count; ++i) {
            const float x0 = float(i % GRID) * cell + cell * 0.1f;
            const float y0 = float((i / GRID) % GRID) * cell + cell * 0.1f;
            const float x1 = x0 + cell * 0.8f, y1 = y0 + cell * 0.8f;
            // White: the texels come out as they are, however the colour is combined.
            const uint32_t colour = 0xFFFFFFFFu;
            const vertex_t quad[6] = {
                {{x0, y0, 0}, colour, {0, 0}}, {{x1, y0, 0}, colour, {1, 0}},
                {{x1, y1, 0}, colour, {1, 1}}, {{x0, y0, 0}, colour, {0, 0}},
                {{x1, y1, 0}, colour, {1, 1}}, {{x0, y1, 0}, colour, {0, 1}},
            };
            std::copy(quad, quad + 6, vertices.begin() + ptrdiff_t(i) * 6);
        }
        for (uint32_t i = 0; i < count; ++i) {
            r_proto_t* proto = gfx_proto_create();
            proto->add_buffer_ref(
                buffer_ref_t(&vertex_format, nullptr, &vertices[size_t(i) * 6], 6));
            proto->set_material(material.get());
            proto->packets = &packets;
            proto->primitive = PRIM_TRIANGLES;
            protos.push_back(proto);
        }
    }

    uint32_t count;
    std::filesystem::path folder;
    gl_program_loaders_t loaders;
    owner_ptr_t<parameter_packet_u> camera;
    owner_ptr_t<parameter_packet_u> model;
    r_packet_list_t packets;
    c_item_ptr_t material;
    std::vector<vertex_t> vertices;
    std::vector<r_proto_t*> protos;
    GLint texture = 0;
};

// Draws a frame each way and compares the pixels; the direct loop is then ready to run.
bool same_pixels(scene_t& scene) {
    scene.clear_frame();
    scene.draw_engine();
    const std::vector<uint8_t> engine = scene.pixels();
    scene.prepare_direct();
    scene.clear_frame();
    scene.draw_direct();
    const std::vector<uint8_t> direct = scene.pixels();
    return direct == engine;
}

// The drawing of one timed frame, kept out of line so that an instruction profile can count
// it apart from the setup, whose first frame loads textures and compiles the driver's code.
[[gnu::noinline]] void draw_timed(scene_t& scene, bool direct) {
    if (direct)
        scene.draw_direct();
    else
        scene.draw_engine();
}

void run(benchmark::State& state, bool direct) {
    static const gfx_path_t paths[] = {GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_ARB2};
    scene_t scene(uint32_t(state.range(0)), paths[state.range(1)]);
    if (!scene.ready) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    if (!same_pixels(scene)) {
        state.SkipWithError("the engine's frame and the direct loop's differ");
        return;
    }
    for (auto _ : state) {
        scene.clear_frame();
        draw_timed(scene, direct);
        scene.present();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_draw_through_the_render_core(benchmark::State& state) {
    run(state, false);
}
void BM_draw_direct_gl_loop(benchmark::State& state) {
    run(state, true);
}

// Arguments: objects, path (0 GL1X, 1 ARB1, 2 ARB2). Each engine figure is followed by its
// direct loop's.
void arguments(benchmark::internal::Benchmark* b) {
    // Two seconds each: the frame times of the software rasteriser vary from frame to frame.
    b->ArgNames({"objects", "path"})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}
BENCHMARK(BM_draw_through_the_render_core)
    ->Apply(arguments)
    ->ArgsProduct({{1000, 10000}, {0, 1, 2}});
BENCHMARK(BM_draw_direct_gl_loop)->Apply(arguments)->ArgsProduct({{1000, 10000}, {0, 1, 2}});

} // namespace
