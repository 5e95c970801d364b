// Frames of N model objects (N = 1,000 and 10,000) of one textured quad model, each placed on
// a lattice cell with a model packet of its own, queued by the objects' own draw and drawn
// through the render queues, the render core and the GL driver on the real GL implementation
// (needs a display: run it under xvfb-run), against a minimal direct GL loop drawing the same
// triangles with the same texture in the same program: per object, its model-view matrix,
// vertex arrays and one glDrawElements. Each frame is cleared, drawn and presented. The setup
// draws one frame each way and checks that the pixels are identical. A second pair measures the
// model object's own share of a frame: its queueing alone against queueing its protos as they
// are, the queues emptied undrawn.
#include "../tests/gl/gl_program_loaders.h"
#include "../tools/modelwrite.h"
#include "../tools/tobj_desc.h"
#include "bench_data.h"
#include "bench_gl_engine.h"
#include "effects/family/omb_effect.h"
#include "gl/context/gl_context.h"
#include "gl/module/gl_device.h"
#include "gl/program/gl_program.h"
#include "kernel/math/math_kernel.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys/sys.h"
#include "kernel/window/oswindow.h"
#include "models/model_desc.h"
#include "models/model_object.h"
#include "models/model_resource.h"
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
#include "units/tie/unit_resource_tie.h"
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
constexpr float CELL = 2.0f / GRID;
constexpr float HALF = CELL * 0.4f; // half the quad's side: neighbours do not touch

// The direct loop's vertices: the model's quad.
struct vertex_t {
    float position[3];
    uint32_t color;
    float tex_coord[2];
};
const vertex_t quad_vertices[4] = {
    {{-HALF, -HALF, 0}, 0xFFFFFFFFu, {0, 0}},
    {{HALF, -HALF, 0}, 0xFFFFFFFFu, {1, 0}},
    {{HALF, HALF, 0}, 0xFFFFFFFFu, {1, 1}},
    {{-HALF, HALF, 0}, 0xFFFFFFFFu, {0, 1}},
};
const uint16_t quad_indices[6] = {0, 1, 2, 0, 2, 3};

// The model: one part of one quad piece in the x-y plane, its material the textured one.
void write_model(const std::filesystem::path& folder) {
    model_write::geometry_t g;
    model_write::piece_t quad;
    for (const vertex_t& v : quad_vertices) {
        quad.positions.push_back({v.position[0], v.position[1], v.position[2]});
        quad.normals.push_back({0, 0, 1});
        quad.texcoords.push_back({v.tex_coord[0], v.tex_coord[1]});
    }
    quad.indices.assign(quad_indices, quad_indices + 6);
    g.pieces = {quad};
    g.parts = {{"body", 1, 0, 0, 0}};
    model_write::descriptor_t d;
    d.material_count = 1;
    d.looks = {"default"};
    d.materials = {{"/m/tex.mat"}};
    d.variants = {"default"};
    d.parts = {{{"visible", MODEL_ATTRIBUTE_INT, {1}, ""}}};
    write_file(folder / "m/quad.kmg", model_write::write_geometry(g));
    write_file(folder / "m/quad.kmd", model_write::write_descriptor(d));
}

// The engine on a temporary data folder, one GL window context of WIDTH x HEIGHT on a path,
// and N model objects of the quad model, object i at the centre of lattice cell i.
class scene_t : bench_gl_engine_t {
  public:
    scene_t(uint32_t objects, gfx_path_t path) : count(objects) {
        char pattern[] = "/tmp/kelvo_bench_objects_XXXXXX";
        if (!mkdtemp(pattern)) {
            fail("no temporary folder");
            return;
        }
        folder = pattern;
        if (const char* failure = start_engine(folder)) {
            fail(failure);
            return;
        }
        // Model looks tie their materials through the working resource tie.
        resource_unit_tie_t::install();
        loaders.register_all();
        if (!bench_data::copy_generic_effects(folder)) {
            fail("the demo data's effects are not found");
            return;
        }
        reg_phase_t reg(0);
        r_packet_classes_apply(reg);
        r_generic_effects_register();
        model_classes_apply(0);
        model_object_classes_apply(0);
        gfx_create_queues();
        make_camera();

        if (const char* failure = open_context("objects", WIDTH, HEIGHT, path)) {
            fail(failure);
            return;
        }

        write_file(folder / "t/q.tga", checker_tga(8, 8));
        tobj_desc::description_t d;
        d.maps = {"/t/q.tga"};
        write_file(folder / "t/q.tobj", tobj_desc::write(d));
        write_file(folder / "m/tex.mat",
                   "material : \"dry.vcol.tex.over\" { texture : \"/t/q.tobj\" }\n");
        write_model(folder);
        if (!make_objects())
            return;
        ready = true;
    }

    ~scene_t() {
        for (model_object_u* object : objects) {
            object->destroy();
            object->release_ref();
        }
        objects.clear();
        unit_flush_deferred_destroy();
        close_context();
        gfx_free_queues();
        camera = nullptr;
        model_object_classes_apply(1);
        model_classes_apply(1);
        r_effect_man_free();
        mm_flush_unused(nullptr);
        loaders.unregister_all();
        unit_flush_deferred_destroy();
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        unit_resource_tie_delete();
        stop_engine();
        if (!folder.empty())
            std::filesystem::remove_all(folder);
    }

    using bench_gl_engine_t::clear_frame;

    void draw_engine() {
        for (model_object_u* object : objects)
            object->draw();
        gfx_flush_queues(context);
    }

    // Queueing alone, the queues then emptied undrawn: the objects' own draw, and as its
    // baseline the same protos queued as they are.
    void queue_objects() {
        for (model_object_u* object : objects)
            object->draw();
        release_queues();
    }
    void queue_protos() {
        for (model_object_u* object : objects)
            for (r_proto_t* proto : object->protos)
                gfx_queue_proto(proto);
        release_queues();
    }

    // The direct loop draws with the fixed-function pipeline: programs off, the camera's
    // projection, the texture the engine bound for the material, modulated by the vertex
    // colour, and the depth and blend state the engine left.
    void prepare_direct() {
        gl_api_t& gl = device->api;
        if (gl.glActiveTexture)
            gl.glActiveTexture(GL_TEXTURE0);
        if (gl.glClientActiveTexture)
            gl.glClientActiveTexture(GL_TEXTURE0);
        gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        if (device->has_path(GFX_PATH_ARB1)) {
            gl.glDisable(GL_VERTEX_PROGRAM_ARB);
            gl.glDisable(GL_FRAGMENT_PROGRAM_ARB);
        }
        gl.glEnable(GL_TEXTURE_2D);
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        if (gl.glBindBuffer) {
            gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
            gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        }
        gl.glDisableClientState(GL_NORMAL_ARRAY);
        gl.glEnableClientState(GL_VERTEX_ARRAY);
        gl.glEnableClientState(GL_COLOR_ARRAY);
        gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadTransposeMatrixf(camera->get_projection(context).m);
        gl.glMatrixMode(GL_MODELVIEW);
    }

    void draw_direct() {
        gl_api_t& gl = device->api;
        const vertex_t* v = quad_vertices;
        for (uint32_t i = 0; i < count; ++i) {
            gl.glLoadTransposeMatrixf(model_views[i].m);
            gl.glBindTexture(GL_TEXTURE_2D, GLuint(texture));
            gl.glVertexPointer(3, GL_FLOAT, sizeof(vertex_t), v->position);
            gl.glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(vertex_t), &v->color);
            gl.glTexCoordPointer(2, GL_FLOAT, sizeof(vertex_t), v->tex_coord);
            gl.glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, quad_indices);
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

    void release_queues() {
        for (uint32_t i = 0; i < gfx_queue_count(); ++i)
            gfx_release_protos(gfx_get_queue(i));
    }

    void make_camera() {
        auto* ortho =
            static_cast<pp_ortho_camera_u*>(create_unit_default(&pp_ortho_camera_u::descriptor));
        ortho->width = 2;
        ortho->height = 2;
        ortho->z_near = -1;
        ortho->z_far = 1;
        camera = ortho;
    }

    // Each object has a packet list of its own: the camera, and its model packet in slot 1.
    bool make_objects() {
        model_desc_u* desc = get_model_desc_resource(string("/m/quad.kmd"));
        if (!desc) {
            fail("the model does not load");
            return false;
        }
        model_views.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            auto* object = static_cast<model_object_u*>(desc->create_object(0, 0, nullptr, true));
            if (!object) {
                fail("no model object");
                return false;
            }
            object->add_ref();
            objects.push_back(object);
            auto* list = new r_packet_list_t;
            list->prepend_copy(0, camera.get());
            list->prepend_copy(1, nullptr);
            auto* main = static_cast<pp_model_u*>(create_unit_default(&ombpp_model_u::descriptor));
            object->set_parameter_packets(list, main);
            const placement_t at{{-1.0f + (float(i % GRID) + 0.5f) * CELL,
                                  -1.0f + (float((i / GRID) % GRID) + 0.5f) * CELL, 0.0f},
                                 {1, 0, 0, 0}};
            object->node.set_local(at);
            // The same model-view the engine computes: the view after the model matrix.
            main->set_placement(at);
            math_kernel.mat4_mul(model_views[i], main->get_matrix(), camera->matrix);
        }
        return true;
    }

    uint32_t count;
    std::filesystem::path folder;
    gl_program_loaders_t loaders;
    owner_ptr_t<pp_camera_u> camera;
    std::vector<model_object_u*> objects;
    std::vector<mat4_t> model_views;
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
        if (direct)
            scene.draw_direct();
        else
            scene.draw_engine();
        scene.present();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    state.counters["frames_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_model_objects_through_the_render_core(benchmark::State& state) {
    run(state, false);
}
void BM_model_objects_direct_gl_loop(benchmark::State& state) {
    run(state, true);
}

// The model object's own share of a frame: its queueing against queueing its protos.
void queue_only(benchmark::State& state, bool objects) {
    scene_t scene(uint32_t(state.range(0)), GFX_PATH_ARB2);
    if (!scene.ready) {
        state.SkipWithError(scene.error.c_str());
        return;
    }
    for (auto _ : state) {
        if (objects)
            scene.queue_objects();
        else
            scene.queue_protos();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_model_objects_queue_only(benchmark::State& state) {
    queue_only(state, true);
}
void BM_protos_queue_only(benchmark::State& state) {
    queue_only(state, false);
}

// Arguments: objects, path (0 GL1X, 1 ARB1, 2 ARB2).
void arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"objects", "path"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_model_objects_through_the_render_core)
    ->Apply(arguments)
    ->ArgsProduct({{1000, 10000}, {0, 1, 2}});
BENCHMARK(BM_model_objects_direct_gl_loop)
    ->Apply(arguments)
    ->ArgsProduct({{1000, 10000}, {0, 1, 2}});

BENCHMARK(BM_model_objects_queue_only)
    ->ArgName("objects")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_protos_queue_only)
    ->ArgName("objects")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

} // namespace
