// Render scenes that every driver must draw alike (render_scenes.h) and the fixture that runs
// them. A scene draws through the render core's front only (contexts, protos with the generic
// effects of data/base/effect/generic, the render queues, lines) on the device and context the
// driver's test opens, and lists pixels it expects; the fixture reads the frame back through the
// device's read_pixels and compares. A driver's test derives from render_scene_fixture, gives
// its loaders and how it opens a window context of a size, and runs each scene at each of its
// paths that the scene allows.
//
// Every scene starts with the frame cleared to opaque black (colour, depth 1 and stencil), the
// path set and the effects activated at it; the camera of the packets maps the square (0, 0) -
// (2, 2) onto the window, z from -1 (far) to 1 (near).
#pragma once

#include "../../tools/tobj_desc.h"
#include "kernel/sys_messages.h"
#include "render/draw/r_proto.h"
#include "render/front/r_context.h"
#include "render/front/r_device.h"
#include "render/lines/lines.h"
#include "render/r_draw_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace kelvo {

class render_scene_fixture;

// A pixel the scene expects: (x, y) from the bottom-left corner of the window, each channel
// within tolerance of the colour.
struct scene_pixel_t {
    uint32_t x, y;
    int red, green, blue;
    int tolerance = 0;
};

struct render_scene_t {
    const char* name; // letters, digits and '_': part of the test's name
    // The paths the scene can be drawn at; empty for every path.
    std::vector<gfx_path_t> paths;
    uint32_t width, height; // of the window
    void (*draw)(render_scene_fixture& f);
    std::vector<scene_pixel_t> pixels;
    // Error lines a driver may log while drawing the scene, any number of times: its reports of
    // what the scene does on purpose. Any other error fails the scene.
    std::vector<std::string> driver_errors = {};

    bool allows(gfx_path_t path) const {
        return paths.empty() || std::find(paths.begin(), paths.end(), path) != paths.end();
    }
};

// One run: a scene of the set at one path.
struct render_scene_case_t {
    const render_scene_t* scene;
    gfx_path_t path;
};

// Every scene of set at every path of paths that it allows, scenes first.
inline std::vector<render_scene_case_t> render_scene_cases(const std::vector<render_scene_t>& set,
                                                           std::vector<gfx_path_t> paths) {
    std::vector<render_scene_case_t> out;
    for (const render_scene_t& scene : set)
        for (gfx_path_t path : paths)
            if (scene.allows(path))
                out.push_back({&scene, path});
    return out;
}

// "<scene>_<path>" for the test's name.
inline std::string render_scene_case_name(const render_scene_case_t& c) {
    return std::string(c.scene->name) + "_" + gfx_path_name(c.path);
}

// GoogleTest prints a case by its name.
inline void PrintTo(const render_scene_case_t& c, std::ostream* out) {
    *out << render_scene_case_name(c);
}

class render_scene_fixture : public effect_fixture {
  public:
    // What scenes draw with. The fixture releases the protos and the items it keeps.

    // A proto of the vertices (client memory, drawn as primitive) with the material of the
    // ".mat" file at material_path.
    r_proto_t* proto_of(const std::string& material_path, const draw_vertex_t* data, uint32_t count,
                        uint32_t primitive) {
        return proto_with(material(material_path), data, count, primitive);
    }
    r_proto_t* proto_with(c_item_t* material_item, const draw_vertex_t* data, uint32_t count,
                          uint32_t primitive) {
        return proto_with_streams(
            material_item, {buffer_ref_t(&draw_vertex_format, nullptr, data, count)}, primitive);
    }
    // A proto drawing the vertex streams refs (one reference each) as primitive with the
    // material of the ".mat" file at material_path.
    r_proto_t* proto_of_streams(const std::string& material_path,
                                std::initializer_list<buffer_ref_t> refs, uint32_t primitive) {
        return proto_with_streams(material(material_path), refs, primitive);
    }
    r_proto_t* proto_with_streams(c_item_t* material_item, std::initializer_list<buffer_ref_t> refs,
                                  uint32_t primitive) {
        r_proto_t* proto = gfx_proto_create();
        for (const buffer_ref_t& ref : refs)
            proto->add_buffer_ref(ref);
        proto->set_material(material_item);
        proto->packets = &packets;
        proto->primitive = primitive;
        protos.push_back(proto);
        return proto;
    }
    // Writes a file of the fixture's file system (the scenes' own images, states and effects).
    using effect_fixture::write_file;
    // The loaded material of the ".mat" file at path, kept until the end of the test.
    c_item_t* material(const std::string& path) {
        c_item_t* item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path.c_str()),
                                         &material_u::descriptor, 0);
        EXPECT_NE(item, nullptr) << path;
        if (!item)
            return nullptr;
        kept.push_back(item);
        item->drop_reference(); // kept holds its own
        return item;
    }
    // A ".mat" file at path of the effect with the texture object texture (none for "").
    void write_material(const std::string& path, const char* effect,
                        const std::string& texture = "") {
        write_file(path, std::string("material : \"") + effect + "\" { " +
                             (texture.empty() ? "" : "texture : \"" + texture + "\" ") + "}\n");
    }
    // A Targa image of width x height at path + ".tga" and a texture object of it at
    // path + ".tobj", whose name is returned; texels holds blue, green, red bytes (and alpha
    // at a depth of 32 bits), bottom row first.
    std::string write_texture(const std::string& path, uint16_t width, uint16_t height,
                              const std::string& texels, uint8_t depth = 24) {
        image_test::tga_header_t h;
        h.width = width;
        h.height = height;
        h.depth = depth;
        write_file(path + ".tga", image_test::tga_header(h) + texels);
        tobj_desc::description_t d;
        d.maps = {path + ".tga"};
        write_file(path + ".tobj", tobj_desc::write(d));
        return path + ".tobj";
    }
    // Queues the proto, which must be accepted, and draws the queues.
    void draw_queued(r_proto_t* proto) {
        gfx_queue_proto(proto);
        EXPECT_EQ(proto->flags & R_PROTO_FAILED, 0u);
        gfx_flush_queues(context);
    }
    // The frame as read_pixels gives it: RGB, rows from the top.
    std::vector<uint8_t> read_frame() {
        std::vector<uint8_t> out(size_t(width) * height * 3, 0);
        device->read_pixels(out.data(), rectangle_t<int>{0, int(width), int(height), 0});
        return out;
    }

    r_device_t* device = nullptr;
    r_context_base_t* context = nullptr;
    gfx_path_t path = GFX_PATH_NONE;
    const render_scene_t* drawn_scene = nullptr;
    uint32_t width = 0, height = 0;
    owner_ptr_t<parameter_packet_u> camera;
    owner_ptr_t<parameter_packet_u> model;
    r_packet_list_t packets; // the camera in slot 0, the model in slot 1
    std::vector<r_proto_t*> protos;
    std::vector<c_item_ptr_t> kept;     // materials
    std::vector<c_item_ptr_t> textures; // made by scenes: their hardware copies are freed
    captured_messages_t messages;

  protected:
    // The driver's part: the loaders of render states and programs, and a window of width x
    // height with a context on it, which sets device and context (failures recorded, what was
    // not made left null); close_context destroys what open_context made.
    virtual void register_loaders() = 0;
    virtual void unregister_loaders() = 0;
    virtual void open_context(uint32_t window_width, uint32_t window_height) = 0;
    virtual void close_context() = 0;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        register_loaders();
        std::filesystem::create_directories(host_path("/effect"));
        std::filesystem::copy(std::filesystem::path(KELVO_DATA_SOURCE) / "effect" / "generic",
                              host_path("/effect/generic"));
        reg_phase_t reg(0);
        r_packet_classes_apply(reg);
        r_generic_effects_register();
        ASSERT_TRUE(gfx_create_queues());
        lines_init();
        make_square_packets(camera, model, packets);
        lines_set_camera(camera.get());
    }

    void TearDown() override {
        std::vector<std::string> errors = messages.texts(MSG_ERROR);
        if (drawn_scene)
            std::erase_if(errors, [&](const std::string& error) {
                const std::vector<std::string>& allowed = drawn_scene->driver_errors;
                return std::find(allowed.begin(), allowed.end(), error) != allowed.end();
            });
        EXPECT_EQ(errors, std::vector<std::string>{});
        for (r_proto_t* proto : protos)
            gfx_proto_release(proto);
        protos.clear();
        if (context)
            for (const c_item_ptr_t& texture : textures)
                context->texture_free(texture.get());
        textures.clear();
        kept.clear();
        if (context) {
            r_effect_man_deactivate();
            context->reset_state();
        }
        lines_done();
        release_square_packets(camera, model, packets);
        close_context();
        device = nullptr;
        context = nullptr;
        unregister_loaders();
        effect_fixture::TearDown();
    }

    // Draws the scene at path and compares its pixels.
    void run(const render_scene_t& scene, gfx_path_t at) {
        ASSERT_NO_FATAL_FAILURE(draw_scene(scene, at));
        const std::vector<uint8_t> frame = read_frame();
        for (const scene_pixel_t& want : scene.pixels) {
            ASSERT_TRUE(want.x < width && want.y < height) << want.x << ", " << want.y;
            const uint8_t* p = &frame[((size_t(height) - 1 - want.y) * width + want.x) * 3];
            const int got[3] = {p[0], p[1], p[2]};
            const int wanted[3] = {want.red, want.green, want.blue};
            bool near = true;
            for (int i = 0; i < 3; ++i)
                near = near && std::abs(got[i] - wanted[i]) <= want.tolerance;
            EXPECT_TRUE(near) << "pixel (" << want.x << ", " << want.y << ") is " << got[0] << " "
                              << got[1] << " " << got[2] << ", wanted " << wanted[0] << " "
                              << wanted[1] << " " << wanted[2] << " within " << want.tolerance;
        }
    }

    // Opens the context of the scene's size and draws the scene at path on a cleared frame,
    // which read_frame then gives.
    void draw_scene(const render_scene_t& scene, gfx_path_t at) {
        drawn_scene = &scene;
        width = scene.width;
        height = scene.height;
        path = at;
        ASSERT_NO_FATAL_FAILURE(open_context(width, height));
        ASSERT_TRUE(device && context);
        ASSERT_TRUE(device->has_path(path)) << gfx_path_name(path);
        context->set_path(path);
        r_effect_man_activate(context, path);
        context->clear_color(vec4_t{0.0f, 0.0f, 0.0f, 1.0f});
        context->clear(true, true, true);
        ASSERT_NO_FATAL_FAILURE(scene.draw(*this));
    }
};

} // namespace kelvo
