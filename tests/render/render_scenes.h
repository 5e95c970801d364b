// The scenes every render driver draws alike (render_scene_fixture.h runs them). Each draws
// through the render front only and lists the pixels it expects; tolerances allow for the
// rounding of blending and texture filtering, every other colour is wanted exactly. The render
// states come from the generic effects' ".rs" files: "solid" (depth tested and written), "over"
// (alpha blended, depth tested, not written), "over_noz" (blended, no depth test, both faces),
// "paint" (as "over", with a polygon offset towards the eye) and "opaque" (depth written, back
// faces culled; only "dry.void" has it, at arb2, sm2x and sm3x).
#pragma once

#include "render/formats/material/r_material.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/front/gfx_buffer.h"
#include "render/render_scene_fixture.h"
#include "render/render_target_texture.h"

#include <array>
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

// A 32 x 16 texture made at run time is cleared to green through a drawable, then drawn over the
// left half of the window: the left half shows green from every texel, the right half stays as
// the window was cleared (the drawable's clear did not reach the window). The drawable goes
// after the draw: a driver may free the texture's hardware copy with it.
inline void draw_through_drawable(render_scene_fixture& f) {
    c_item_t* created = render_target_texture(32, 16);
    ASSERT_NE(created, nullptr);
    f.textures.push_back(created);
    created->drop_reference(); // textures holds its own

    r_drawable_t* drawable = f.device->drawable_create(created);
    ASSERT_NE(drawable, nullptr);
    drawable->activate(f.path);
    drawable->surface_begin_update(R_SURFACE_2D);
    f.context->clear_color(vec4_t{0.0f, 1.0f, 0.0f, 1.0f});
    f.context->clear(true, true, false);
    drawable->surface_end_update();
    drawable->deactivate();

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
         joined(every_pixel(0, 0, 32, 64, 0, 255, 0), every_pixel(32, 0, 64, 64, 0, 0, 0))},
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
    };
    return set;
}

} // namespace kelvo
