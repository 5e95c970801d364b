// The scenes every render driver draws alike (render_scene_fixture.h runs them). Each draws
// through the render front only and lists the pixels it expects; tolerances allow for the
// rounding of blending and texture filtering, every other colour is wanted exactly. The render
// states come from the generic effects' ".rs" files: "solid" (depth tested and written), "over"
// (alpha blended, depth tested, not written), "over_noz" (blended, no depth test, both faces),
// "paint" (as "over", with a polygon offset towards the eye) and "opaque" (depth written, back
// faces culled; only "dry.void" has it, at arb2, sm2x and sm3x). Scenes that need other states
// write their own ".rs" and ".rfx" files into "/effect/scenes", naming the generic programs.
#pragma once

#include "render/formats/material/r_material.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/front/gfx_buffer.h"
#include "render/front/r_viewport.h"
#include "render/render_scene_fixture.h"
#include "render/render_target_texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace kelvo {
namespace render_scenes {

constexpr uint32_t WHITE = 0xFFFFFFFF;
// Vertex colours are four bytes red, green, blue, alpha in memory.
constexpr uint32_t RED = 0xFF0000FF;
constexpr uint32_t GREEN = 0xFF00FF00;
constexpr uint32_t BLUE = 0xFFFF0000;
constexpr uint32_t YELLOW = 0xFF00FFFF;
constexpr uint32_t MAGENTA = 0xFFFF00FF;

// The rectangle (x0, y0) - (x1, y1) of the camera's square at depth z_left on its left edge and
// z_right on its right, counter-clockwise from the bottom left, the texture once across. Drawn as
// a triangle fan: quads are not a primitive of every driver.
inline std::array<draw_vertex_t, 4> quad(float x0, float y0, float x1, float y1, float z_left,
                                         float z_right, uint32_t color) {
    return {{{{x0, y0, z_left}, color, {0, 0}},
             {{x1, y0, z_right}, color, {1, 0}},
             {{x1, y1, z_right}, color, {1, 1}},
             {{x0, y1, z_left}, color, {0, 1}}}};
}
inline std::array<draw_vertex_t, 4> quad(float x0, float y0, float x1, float y1, float z,
                                         uint32_t color) {
    return quad(x0, y0, x1, y1, z, z, color);
}

// The lower-left half of the window, yellow, through the queues.
inline void draw_vertex_coloured_triangle(render_scene_fixture& f) {
    f.write_material("/m/vcol.mat", "dry.vcol.over");
    const draw_vertex_t vertices[3] = {
        {{0, 0, 0}, YELLOW, {0, 0}},
        {{2, 0, 0}, YELLOW, {0, 0}},
        {{0, 2, 0}, YELLOW, {0, 0}},
    };
    f.draw_queued(f.proto_of("/m/vcol.mat", vertices, 3, PRIM_TRIANGLES));
    EXPECT_EQ(f.context->stats[R_STAT_TRIANGLES], 1u);
}

// An 8 x 1 texture across the window: four red texels on the left, four blue ones on the right.
inline void draw_textured_quad(render_scene_fixture& f) {
    std::string texels;
    for (int i = 0; i < 4; ++i)
        texels += std::string("\x00\x00\xFF", 3);
    for (int i = 0; i < 4; ++i)
        texels += std::string("\xFF\x00\x00", 3);
    f.write_material("/m/tex.mat", "dry.vcol.tex.over", f.write_texture("/t/q", 8, 1, texels));
    const auto vertices = quad(0, 0, 2, 2, 0, WHITE);
    f.draw_queued(f.proto_of("/m/tex.mat", vertices.data(), 4, PRIM_TRIANGLE_FAN));
}

// A green row across the window at a quarter of its height and a red column down the middle,
// each through the centres of one line of pixels (the window is 64 x 64).
inline void draw_lines(render_scene_fixture& f) {
    const float row = (64 / 4 + 0.5f) * 2.0f / 64;
    const float column = (64 / 2 + 0.5f) * 2.0f / 64;
    lines_add({0, row, 0}, {2, row, 0}, GREEN);
    lines_add({column, 0, 0}, {column, 2, 0}, RED);
    lines_draw(f.context);
    EXPECT_EQ(f.context->stats[R_STAT_LINES], 2u);
}

// The lower-left half of the window in yellow, from an engine vertex buffer bound as streams
// and drawn with identity matrices, without an effect.
inline void draw_stream_triangle(render_scene_fixture& f) {
    struct vertex_t {
        float position[3];
        uint8_t color[4];
    };
    const vertex_t vertices[3] = {
        {{-1.0f, -1.0f, 0.0f}, {255, 255, 0, 255}},
        {{1.0f, -1.0f, 0.0f}, {255, 255, 0, 255}},
        {{-1.0f, 1.0f, 0.0f}, {255, 255, 0, 255}},
    };
    gfx_buffer_t* buffer = gfx_buffer_create(sizeof vertices, GFX_BUFFER_VERTEX);
    ASSERT_NE(buffer, nullptr);
    void* memory = buffer->storage->open();
    ASSERT_NE(memory, nullptr);
    memcpy(memory, vertices, sizeof vertices);
    buffer->storage->close();

    r_stream_set_t set{};
    set.entry_count = R_STREAM_FIXED_LAYOUT;
    set.vertex_count = 3;
    set.entries[0] = {0, R_COMP_FLOAT, 3, sizeof(vertex_t), 0, buffer, 0};
    set.entries[3] = {offsetof(vertex_t, color), R_COMP_U8, 4, sizeof(vertex_t), 0, buffer, 0};
    f.context->gfx_matrix_identity(MATRIX_PROJECTION);
    f.context->gfx_matrix_identity(MATRIX_MODELVIEW);
    f.context->vertex_stream(&set);
    f.context->index_stream(nullptr);
    f.context->flush_state();
    r_proto_t proto;
    proto.primitive = PRIM_TRIANGLES;
    f.context->gfx_draw(&proto);
    EXPECT_EQ(f.context->stats[R_STAT_TRIANGLES], 1u);
    f.context->vertex_stream(nullptr);
    gfx_buffer_destroy(buffer);
}

// The viewport over width x height pixels from the bottom-left corner.
inline viewport_t pixel_viewport(uint32_t width, uint32_t height) {
    viewport_t view;
    view.left = 0;
    view.right = float(width);
    view.bottom = 0;
    view.top = float(height);
    return view;
}

// A 32 x 16 texture made at run time is cleared to green through a drawable and a red quad is
// drawn over its lower half, then the texture is drawn over the left half of the window: the
// left half shows red below and green above (the drawable's picture upright), the right half
// stays as the window was cleared (the drawable's clear did not reach the window). The drawable
// goes after the draw: a driver may free the texture's hardware copy with it.
inline void draw_through_drawable(render_scene_fixture& f) {
    c_item_t* created = render_target_texture(32, 16);
    ASSERT_NE(created, nullptr);
    f.textures.push_back(created);
    created->drop_reference(); // textures holds its own
    // Its texels nearest, as made, and without anisotropic filtering: Wine's device filters an
    // anisotropic texture under magnification too.
    static_cast<tobj_t*>(c_item_guard_t(created).data)->header.no_anisotropy = 1;

    r_drawable_t* drawable = f.device->drawable_create(created);
    ASSERT_NE(drawable, nullptr);
    drawable->activate(f.path);
    drawable->surface_begin_update(R_SURFACE_2D);
    f.context->clear_color(vec4_t{0.0f, 1.0f, 0.0f, 1.0f});
    f.context->clear(true, true, false);
    f.context->set_viewport(pixel_viewport(32, 16));
    f.write_material("/m/lower.mat", "dry.vcol.over");
    const auto lower = quad(0, 0, 2, 1, 0, RED);
    f.draw_queued(f.proto_of("/m/lower.mat", lower.data(), 4, PRIM_TRIANGLE_FAN));
    drawable->surface_end_update();
    drawable->deactivate();
    f.context->set_viewport(pixel_viewport(f.width, f.height));

    f.context->set_path(f.path);
    f.write_material("/m/target.mat", "dry.vcol.tex");
    c_item_t* material = f.material("/m/target.mat");
    ASSERT_NE(material, nullptr);
    material_lock_t(material).data()->texture[0] = created;
    const auto vertices = quad(0, 0, 1, 2, 0, WHITE);
    f.draw_queued(f.proto_with(material, vertices.data(), 4, PRIM_TRIANGLE_FAN));
    f.device->drawable_destroy(drawable);
}

// A quad and the ".mat" file it is drawn with.
struct layer_t {
    const char* material;
    std::array<draw_vertex_t, 4> vertices;
};

// Draws each quad with its material, in order, each through the queues on its own. The
// materials: "/m/over.mat" ("dry.vcol.over", no texture) and, with a white texture,
// "/m/solid.mat" ("dry.vcol.tex"), "/m/tex_over.mat" ("dry.vcol.tex.over"), "/m/paint.mat"
// ("dry.vcol.tex.paint") and "/m/noz.mat" ("dry.vcol.tex.nc.over.noz").
inline void draw_layers(render_scene_fixture& f, std::initializer_list<layer_t> layers) {
    f.write_material("/m/over.mat", "dry.vcol.over");
    const std::string white = f.write_texture("/t/white", 2, 2, std::string(12, '\xFF'));
    f.write_material("/m/solid.mat", "dry.vcol.tex", white);
    f.write_material("/m/tex_over.mat", "dry.vcol.tex.over", white);
    f.write_material("/m/paint.mat", "dry.vcol.tex.paint", white);
    f.write_material("/m/noz.mat", "dry.vcol.tex.nc.over.noz", white);
    for (const layer_t& layer : layers)
        f.draw_queued(f.proto_of(layer.material, layer.vertices.data(), 4, PRIM_TRIANGLE_FAN));
}

// An opaque red quad over the window, then a blue one at half opacity over its right half.
inline void draw_blended_quads(render_scene_fixture& f) {
    draw_layers(f, {{"/m/over.mat", quad(0, 0, 2, 2, 0, RED)},
                    {"/m/over.mat", quad(1, 0, 2, 2, 0, 0x80FF0000)}});
}

// A near green quad over the left half, depth written, then a far red one over the window:
// the red one shows only where the green one is not.
inline void draw_depth_written(render_scene_fixture& f) {
    draw_layers(f, {{"/m/solid.mat", quad(0, 0, 1, 2, 0.5f, GREEN)},
                    {"/m/solid.mat", quad(0, 0, 2, 2, -0.5f, RED)}});
}

// A near green quad over the left half that is depth tested but not written, then a far red
// one over the window, depth written: red everywhere. Then a blue quad behind the red one over
// the top half, tested but not written: hidden.
inline void draw_depth_not_written(render_scene_fixture& f) {
    draw_layers(f, {{"/m/over.mat", quad(0, 0, 1, 2, 0.5f, GREEN)},
                    {"/m/solid.mat", quad(0, 0, 2, 2, -0.5f, RED)},
                    {"/m/over.mat", quad(0, 1, 2, 2, -0.9f, BLUE)}});
}

// A near green quad over the window, depth written, then a far red one over its left half
// without a depth test: the red one shows.
inline void draw_depth_test_off(render_scene_fixture& f) {
    draw_layers(f, {{"/m/solid.mat", quad(0, 0, 2, 2, 0.5f, GREEN)},
                    {"/m/noz.mat", quad(0, 0, 1, 2, -0.5f, RED)}});
}

// A red surface over the window sloping from far on the left to near on the right, depth
// written; then two quads a little behind it (0.01 in z, a depth of 0.005): over the top half
// with the polygon offset of "paint", in green, over the bottom half without one, in blue. The
// offset's slope term (the surface's depth changes by 0.9 across 64 pixels: 0.014 a pixel)
// pulls the paint in front; the blue quad stays hidden.
inline void draw_polygon_offset(render_scene_fixture& f) {
    draw_layers(f, {{"/m/solid.mat", quad(0, 0, 2, 2, -0.9f, 0.9f, RED)},
                    {"/m/paint.mat", quad(0, 1, 2, 2, -0.91f, 0.89f, GREEN)},
                    {"/m/tex_over.mat", quad(0, 0, 2, 1, -0.91f, 0.89f, BLUE)}});
}

// Two yellow triangles: counter-clockwise on the left (a back face: front faces are clockwise
// on the screen), clockwise on the right.
inline constexpr draw_vertex_t two_triangles[6] = {
    {{0, 0, 0}, YELLOW, {0, 0}}, {{1, 0, 0}, YELLOW, {0, 0}}, {{0, 2, 0}, YELLOW, {0, 0}},
    {{1, 0, 0}, YELLOW, {0, 0}}, {{1, 2, 0}, YELLOW, {0, 0}}, {{2, 0, 0}, YELLOW, {0, 0}},
};

// The two triangles without culling: both show.
inline void draw_both_faces(render_scene_fixture& f) {
    draw_layers(f, {});
    f.draw_queued(f.proto_of("/m/noz.mat", two_triangles, 6, PRIM_TRIANGLES));
}

// The two triangles with back faces culled ("dry.void": no vertex colour, no texture, so it
// draws black) over a window cleared grey: the left one is culled, the right one shows black.
inline void draw_back_faces_culled(render_scene_fixture& f) {
    f.context->clear_color(vec4_t{0.5f, 0.5f, 0.5f, 1.0f});
    f.context->clear(true, true, true);
    f.write_material("/m/void.mat", "dry.void");
    f.draw_queued(f.proto_of("/m/void.mat", two_triangles, 6, PRIM_TRIANGLES));
}

// Effects of the scenes' own render states: a "dry" effect of flags (vertex coloured, or also
// textured with DRY_TEXTURED) at every path the generic ones have, in "/effect/scenes/<name>.rfx"
// with its state file "/effect/scenes/<name>.rs". Written before the folder is added
// (add_scene_effects), which makes the effect manager look for effects anew.
inline void write_dry_effect(render_scene_fixture& f, const std::string& name, uint32_t flags,
                             const std::string& states) {
    const bool textured = (flags & DRY_TEXTURED) != 0;
    const std::string state_path = "/effect/scenes/" + name + ".rs";
    f.write_file(state_path, states + "\n");
    const std::string generic = "/effect/generic/";
    const std::string ffp = generic + (textured ? "dry_vcol_tex" : "dry_vcol");
    const std::string program = generic + (textured ? "dry" : "dry_vcol");
    const auto technique = [&](const char* path, const std::string& vertex,
                               const std::string& fragment) {
        return "    technique {\n      predicate { path : " + std::string(path) +
               " }\n      pass_count : 1\n      pass {\n        class : \"default\"\n" +
               "        state_setup : \"" + state_path + "\"\n" +
               "        texture_setup : \"/effect/generic/diffuse.ts\"\n" +
               "        vertex_setup : \"" + vertex + "\"\n" + "        fragment_setup : \"" +
               fragment + "\"\n      }\n    }\n";
    };
    f.write_file("/effect/scenes/" + name + ".rfx",
                 "effect \"" + name +
                     "\" {\n  render {\n    class : \"dry\"\n    flags : " + std::to_string(flags) +
                     "\n    technique_count : 5\n" + technique("arb", ffp + ".vgl", ffp + ".fgl") +
                     technique("arb1", ffp + ".vgl", ffp + ".fgl") +
                     technique("arb2", program + ".vp", program + ".fp") +
                     technique("sm2x", program + "_20.vso", program + "_20.pso") +
                     technique("sm3x", program + "_30.vso", program + "_30.pso") + "  }\n}\n");
}

inline void add_scene_effects() {
    r_effect_man_add_folder("/effect/scenes");
}

// Over a green window, a magenta quad over the left half drawn with only red and alpha
// written: red comes from the quad, green and blue stay the clear's (yellow); the right half
// stays green.
inline void draw_colour_mask(render_scene_fixture& f) {
    f.context->clear_color(vec4_t{0.0f, 1.0f, 0.0f, 1.0f});
    f.context->clear(true, true, true);
    write_dry_effect(f, "scene.mask", DRY_VERTEX_COLOR, "color { write : true false false true }");
    add_scene_effects();
    f.write_material("/m/mask.mat", "scene.mask");
    const auto vertices = quad(0, 0, 1, 2, 0, MAGENTA);
    f.draw_queued(f.proto_of("/m/mask.mat", vertices.data(), 4, PRIM_TRIANGLE_FAN));
}

// A red quad over the window whose vertex alpha rises from 0 on the left to 1 on the right,
// drawn unblended with the alpha test "greater than 0.5": the left half fails and stays
// black, the right half is red.
inline void draw_alpha_tested(render_scene_fixture& f) {
    write_dry_effect(f, "scene.alpha_test", DRY_VERTEX_COLOR, "alpha { func : greater ref : 0.5 }");
    add_scene_effects();
    f.write_material("/m/alpha_test.mat", "scene.alpha_test");
    auto vertices = quad(0, 0, 2, 2, 0, RED & 0x00FFFFFF);
    vertices[1].color = vertices[2].color = RED;
    f.draw_queued(f.proto_of("/m/alpha_test.mat", vertices.data(), 4, PRIM_TRIANGLE_FAN));
}

// The window as 4 x 2 areas of 16 x 32 pixels (column c from the left, row r from the
// bottom); the quad of an area leaves a margin of 4 pixels on each side.
struct area_t {
    float x0, y0, x1, y1;
    area_t(int c, int r)
        : x0(c * 0.5f + 0.125f), y0(r * 1.0f + 0.125f), x1(c * 0.5f + 0.375f),
          y1(r * 1.0f + 0.875f) {}
    // Corner i counter-clockwise from the bottom left.
    float x(int i) const { return i == 1 || i == 2 ? x1 : x0; }
    float y(int i) const { return i >= 2 ? y1 : y0; }
};

// The vertices of the format scene and their formats, one per element kind.
struct p2c_vertex_t {
    float position[2];
    uint32_t color;
};
inline constexpr r_vertex_element_t p2c_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT2), R_ATTR_POSITION},
    {r_element_word(8, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
};
inline const r_vertex_format_t p2c_format = {sizeof(p2c_vertex_t), 2, p2c_elements,
                                             &r_default_accessor};

struct p4c_vertex_t {
    float position[4];
    uint32_t color;
};
inline constexpr r_vertex_element_t p4c_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT4), R_ATTR_POSITION},
    {r_element_word(16, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
};
inline const r_vertex_format_t p4c_format = {sizeof(p4c_vertex_t), 2, p4c_elements,
                                             &r_default_accessor};

// Position, colour and N texture coordinates.
template <int N>
struct pct_vertex_t {
    float position[3];
    uint32_t color;
    float tex_coord[N];
};
template <int N>
inline constexpr r_vertex_element_t pct_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(16, R_ELEM_FLOAT1 + N - 1), R_ATTR_TEXCOORD0},
};
template <int N>
inline const r_vertex_format_t pct_format = {sizeof(pct_vertex_t<N>), 3, pct_elements<N>,
                                             &r_default_accessor};

// Two streams: the positions in one, the colours in the other.
inline constexpr r_vertex_element_t position_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION}};
inline const r_vertex_format_t position_format = {12, 1, position_elements, &r_default_accessor};
inline constexpr r_vertex_element_t color_elements[] = {
    {r_element_word(0, R_ELEM_UBYTE4, true), R_ATTR_COLOR}};
inline const r_vertex_format_t color_format = {4, 1, color_elements, &r_default_accessor};

// A textured quad in the area at (c, r) whose N texture coordinates are coordinates at every
// vertex: it shows the one texel they pick.
template <int N>
inline void draw_texel_quad(render_scene_fixture& f, int c, int r,
                            const std::array<float, N>& coordinates) {
    const area_t a(c, r);
    pct_vertex_t<N> vertices[4];
    for (int i = 0; i < 4; ++i) {
        vertices[i] = {{a.x(i), a.y(i), 0}, WHITE, {}};
        std::copy(coordinates.begin(), coordinates.end(), vertices[i].tex_coord);
    }
    f.draw_queued(f.proto_of_streams(
        "/m/texels.mat", {buffer_ref_t(&pct_format<N>, nullptr, vertices, 4)}, PRIM_TRIANGLE_FAN));
}

// One quad per element kind, each in its own area (area_t):
// (0, 0) a red one of FLOAT2 positions;
// (1, 0) a blue one of FLOAT4 positions with w = 2 (x, y and z doubled: it lands in its area
//        only when w divides them);
// (2, 0) a magenta one from two streams, FLOAT3 positions in one and colours in the other;
// (0, 1) - (3, 1) textured quads of FLOAT2, FLOAT1, FLOAT3 and FLOAT4 texture coordinates,
//        each picking its texel of a 4 x 2 texture drawn nearest: FLOAT2 (0.625, 0.75) the
//        cyan one of the second row (read as FLOAT1: the green one of the first), FLOAT1
//        (u 0.375, v 0) the yellow one of the first row (read as FLOAT2, v would be the next
//        vertex's x, 0.625 or 0.875: the blue one of the second row), FLOAT3 (0.875, 0.25, 0.5)
//        the orange one of the first row, FLOAT4 (0.125, 0.75, 0.5, 1) the purple one of the
//        second row (q is 1: the fixed-function paths divide by it).
// Area (3, 0) stays empty. Every colour is the normalised UBYTE4 kind. The unnormalised UBYTE4
// kind has no common meaning (GL's colour arrays normalise it, its position and texture
// coordinate arrays take no bytes) and the other kinds no Direct3D 9 declaration type.
inline void draw_vertex_formats(render_scene_fixture& f) {
    f.write_material("/m/over.mat", "dry.vcol.over");
    {
        const area_t a(0, 0);
        p2c_vertex_t vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = {{a.x(i), a.y(i)}, RED};
        f.draw_queued(f.proto_of_streams(
            "/m/over.mat", {buffer_ref_t(&p2c_format, nullptr, vertices, 4)}, PRIM_TRIANGLE_FAN));
    }
    {
        const area_t a(1, 0);
        p4c_vertex_t vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = {{2 * a.x(i), 2 * a.y(i), 0, 2}, BLUE};
        f.draw_queued(f.proto_of_streams(
            "/m/over.mat", {buffer_ref_t(&p4c_format, nullptr, vertices, 4)}, PRIM_TRIANGLE_FAN));
    }
    {
        const area_t a(2, 0);
        float positions[4][3];
        const uint32_t colors[4] = {MAGENTA, MAGENTA, MAGENTA, MAGENTA};
        for (int i = 0; i < 4; ++i) {
            positions[i][0] = a.x(i);
            positions[i][1] = a.y(i);
            positions[i][2] = 0;
        }
        f.draw_queued(f.proto_of_streams("/m/over.mat",
                                         {buffer_ref_t(&position_format, nullptr, positions, 4),
                                          buffer_ref_t(&color_format, nullptr, colors, 4)},
                                         PRIM_TRIANGLE_FAN));
    }

    // Blue, green, red bytes; the first row first: red, yellow, green, orange, then purple,
    // blue, cyan, white.
    const std::string texels = std::string("\x00\x00\xFF"
                                           "\x00\xFF\xFF"
                                           "\x00\xFF\x00"
                                           "\x00\x80\xFF"
                                           "\xFF\x00\x80"
                                           "\xFF\x00\x00"
                                           "\xFF\xFF\x00"
                                           "\xFF\xFF\xFF",
                                           24);
    image_test::tga_header_t h;
    h.width = 4;
    h.height = 2;
    f.write_file("/t/texels.tga", image_test::tga_header(h) + texels);
    tobj_desc::description_t d;
    d.filters[0] = d.filters[1] = 0; // nearest
    d.filters[2] = 2;                // no mip levels
    // Anisotropic filtering would replace the nearest minification on dx9 (and Wine's samples
    // blend neighbouring texels under it even where the quad magnifies the texture).
    d.no_anisotropy = 1;
    d.maps = {"/t/texels.tga"};
    f.write_file("/t/texels.tobj", tobj_desc::write(d));
    f.write_material("/m/texels.mat", "dry.vcol.tex", "/t/texels.tobj");
    draw_texel_quad<2>(f, 0, 1, {0.625f, 0.75f});
    draw_texel_quad<1>(f, 1, 1, {0.375f});
    draw_texel_quad<3>(f, 2, 1, {0.875f, 0.25f, 0.5f});
    draw_texel_quad<4>(f, 3, 1, {0.125f, 0.75f, 0.5f, 1.0f});
}

// The centre of each area of the format scene in its colour and a pixel of each margin black.
inline std::vector<scene_pixel_t> vertex_format_pixels() {
    const int colours[8][3] = {{255, 0, 0},   {0, 0, 255},   {255, 0, 255}, {0, 0, 0},
                               {0, 255, 255}, {255, 255, 0}, {255, 128, 0}, {128, 0, 255}};
    std::vector<scene_pixel_t> out;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t x = (i % 4) * 16, y = (i / 4) * 32;
        out.push_back({x + 8, y + 16, colours[i][0], colours[i][1], colours[i][2]});
        out.push_back({x + 1, y + 16, 0, 0, 0});
        out.push_back({x + 14, y + 16, 0, 0, 0});
        out.push_back({x + 8, y + 1, 0, 0, 0});
        out.push_back({x + 8, y + 30, 0, 0, 0});
    }
    return out;
}

// A single-level L8 DDS image of 4 x 4 texels of value at path + ".dds" and a texture object of
// it at path + ".tobj" (no mip levels), whose name is returned.
inline std::string write_l8_plane(render_scene_fixture& f, const std::string& path, uint8_t value) {
    image_test::dds_header_t h;
    h.pf_flags = 0x20000; // luminance
    h.fourcc = "\0\0\0\0";
    h.red = 0xFF;
    f.write_file(path + ".dds", image_test::dds_header(h) + std::string(16, char(value)));
    tobj_desc::description_t d;
    d.filters[2] = 2; // no mip levels
    d.maps = {path + ".dds"};
    f.write_file(path + ".tobj", tobj_desc::write(d));
    return path + ".tobj";
}

// The planes of the yuv2rgb scene, and the colour the effect's formula makes of them.
inline constexpr uint8_t Y_VALUE = 120, U_VALUE = 100, V_VALUE = 160;

inline int yuv2rgb_channel(int channel) {
    const double y = Y_VALUE / 255.0 - 0.0627451, u = U_VALUE / 255.0 - 0.5,
                 v = V_VALUE / 255.0 - 0.5;
    const double k[3][3] = {{1.164, 0, 1.596}, {1.164, -0.391, -0.813}, {1.164, 2.018, 0}};
    const double value = k[channel][0] * y + k[channel][1] * u + k[channel][2] * v;
    return int(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

// The generic "yuv2rgb" effect over the right half of the window, from three L8 planes of one
// value each, at the opacity 1 of the material's first aux value.
inline void draw_yuv2rgb(render_scene_fixture& f) {
    const std::string y = write_l8_plane(f, "/t/y", Y_VALUE);
    const std::string u = write_l8_plane(f, "/t/u", U_VALUE);
    const std::string v = write_l8_plane(f, "/t/v", V_VALUE);
    f.write_file("/m/video.mat", "material : \"yuv2rgb\" { texture[0] : \"" + y +
                                     "\" texture[1] : \"" + u + "\" texture[2] : \"" + v +
                                     "\" aux : { 1.0 } }\n");
    const auto vertices = quad(1, 0, 2, 2, 0, WHITE);
    f.draw_queued(f.proto_of("/m/video.mat", vertices.data(), 4, PRIM_TRIANGLE_FAN));
}

// Over a green window, a quad over the left half drawn unblended with a texture of red,
// fully transparent texels, then a black quad over the right half drawn blended with a
// textured effect whose material has no texture. A missing texture gives no texels, so the
// black quad covers its half (the fixed-function paths draw the vertex colour, the programs
// read black and opaque); the first texture left in place would let the green through.
inline void draw_missing_texture(render_scene_fixture& f) {
    f.context->clear_color(vec4_t{0.0f, 1.0f, 0.0f, 1.0f});
    f.context->clear(true, true, true);
    std::string texels;
    for (int i = 0; i < 4; ++i)
        texels += std::string("\x00\x00\xFF\x00", 4);
    f.write_material("/m/clear_red.mat", "dry.vcol.tex",
                     f.write_texture("/t/clear_red", 2, 2, texels, 32));
    f.write_material("/m/untextured.mat", "dry.vcol.tex.over");
    const auto left = quad(0, 0, 1, 2, 0, WHITE);
    f.draw_queued(f.proto_of("/m/clear_red.mat", left.data(), 4, PRIM_TRIANGLE_FAN));
    const auto right = quad(1, 0, 2, 2, 0, 0xFF000000);
    f.draw_queued(f.proto_of("/m/untextured.mat", right.data(), 4, PRIM_TRIANGLE_FAN));
}

// The pixels of the rectangle [x0, x1) x [y0, y1), each wanted exactly the colour.
inline std::vector<scene_pixel_t> every_pixel(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                              int red, int green, int blue) {
    std::vector<scene_pixel_t> out;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            out.push_back({x, y, red, green, blue});
    return out;
}

inline std::vector<scene_pixel_t> joined(std::vector<scene_pixel_t> a,
                                         const std::vector<scene_pixel_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace render_scenes

// The set. The paths of the fixed-function pipeline draw without an effect; "dry.void" has
// only arb2, sm2x and sm3x techniques.
inline const std::vector<render_scene_t>& render_scene_set() {
    using namespace render_scenes;
    static const std::vector<render_scene_t> set = {
        {"VertexColouredTriangle",
         {},
         64,
         64,
         draw_vertex_coloured_triangle,
         {{4, 4, 255, 255, 0}, {16, 32, 255, 255, 0}, {60, 60, 0, 0, 0}}},
        {"TexturedQuad",
         {},
         64,
         64,
         draw_textured_quad,
         {{16, 32, 255, 0, 0, 8}, {48, 32, 0, 0, 255, 8}}},
        {"Lines",
         {},
         64,
         64,
         draw_lines,
         {{8, 16, 0, 255, 0}, {32, 48, 255, 0, 0}, {8, 18, 0, 0, 0}, {34, 48, 0, 0, 0}}},
        // 64 x 48: in a window that is not square, rows read back with a wrong stride or in the
        // wrong order miss their pixels.
        {"StreamTriangle",
         {GFX_PATH_GL1X, GFX_PATH_D3D8_FFP},
         64,
         48,
         draw_stream_triangle,
         {{4, 3, 255, 255, 0}, {16, 11, 255, 255, 0}, {60, 43, 0, 0, 0}}},
        {"Drawable",
         {},
         64,
         64,
         draw_through_drawable,
         joined(joined(every_pixel(0, 0, 32, 32, 255, 0, 0), every_pixel(0, 32, 32, 64, 0, 255, 0)),
                every_pixel(32, 0, 64, 64, 0, 0, 0))},
        {"AlphaBlendedQuads",
         {},
         64,
         64,
         draw_blended_quads,
         {{16, 32, 255, 0, 0}, {48, 32, 127, 0, 128, 2}}},
        {"DepthWritten",
         {},
         64,
         64,
         draw_depth_written,
         {{16, 16, 0, 255, 0}, {16, 48, 0, 255, 0}, {48, 16, 255, 0, 0}, {48, 48, 255, 0, 0}}},
        {"DepthNotWritten",
         {},
         64,
         64,
         draw_depth_not_written,
         {{16, 16, 255, 0, 0}, {16, 48, 255, 0, 0}, {48, 16, 255, 0, 0}, {48, 48, 255, 0, 0}}},
        {"DepthTestOff",
         {},
         64,
         64,
         draw_depth_test_off,
         {{16, 16, 255, 0, 0}, {16, 48, 255, 0, 0}, {48, 16, 0, 255, 0}, {48, 48, 0, 255, 0}}},
        {"PolygonOffset",
         {},
         64,
         64,
         draw_polygon_offset,
         {{4, 48, 0, 255, 0},
          {32, 48, 0, 255, 0},
          {60, 48, 0, 255, 0},
          {4, 16, 255, 0, 0},
          {32, 16, 255, 0, 0},
          {60, 16, 255, 0, 0}}},
        {"BothFacesDrawn",
         {},
         64,
         64,
         draw_both_faces,
         {{8, 16, 255, 255, 0}, {40, 16, 255, 255, 0}, {56, 56, 0, 0, 0}}},
        {"BackFacesCulled",
         {GFX_PATH_ARB2, GFX_PATH_SM2X, GFX_PATH_SM3X},
         64,
         64,
         draw_back_faces_culled,
         {{8, 16, 128, 128, 128, 1}, {40, 16, 0, 0, 0}, {56, 56, 128, 128, 128, 1}}},
        {"ColourMask",
         {},
         64,
         64,
         draw_colour_mask,
         {{4, 32, 255, 255, 0}, {28, 32, 255, 255, 0}, {36, 32, 0, 255, 0}, {60, 32, 0, 255, 0}}},
        {"AlphaTest",
         {},
         64,
         64,
         draw_alpha_tested,
         {{4, 32, 0, 0, 0}, {26, 32, 0, 0, 0}, {37, 32, 255, 0, 0}, {60, 32, 255, 0, 0}}},
        {"VertexFormats", {}, 64, 64, draw_vertex_formats, vertex_format_pixels()},
        // Not at ARB2: the GL driver leaves a unit's earlier texture bound there when an item's
        // texture is missing. It reports the missing texture.
        {"MissingTexture",
         {GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_SM2X, GFX_PATH_SM3X},
         64,
         64,
         draw_missing_texture,
         joined(every_pixel(0, 0, 32, 64, 255, 0, 0), every_pixel(32, 0, 64, 64, 0, 0, 0)),
         {"[gl] texture_object: NULL item"}},
        // The effect has programs only: no technique for the fixed-function paths.
        {"Yuv2Rgb",
         {GFX_PATH_ARB2, GFX_PATH_SM2X, GFX_PATH_SM3X},
         64,
         64,
         draw_yuv2rgb,
         {{16, 32, 0, 0, 0},
          {48, 32, yuv2rgb_channel(0), yuv2rgb_channel(1), yuv2rgb_channel(2), 2},
          {60, 4, yuv2rgb_channel(0), yuv2rgb_channel(1), yuv2rgb_channel(2), 2}}},
    };
    return set;
}

} // namespace kelvo
