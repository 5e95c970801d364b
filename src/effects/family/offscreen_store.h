// The offscreen store: copies a rectangle of the frame just drawn into a grid of 128 x 256
// render-target textures and later draws that rectangle back over the frame as textured quads
// with a chosen opacity. Tiles are made on the first grab that needs them and kept; a smaller
// grab releases the tiles beyond its grid.
#pragma once

#include "k3core/collections/arrays.h"
#include "render/draw/r_vertex_format.h"
#include "render/front/r_param_packet.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

class c_item_t;
struct r_context_base_t;
struct r_proto_t;

inline constexpr int32_t OFFSCREEN_TILE_WIDTH = 128;
inline constexpr int32_t OFFSCREEN_TILE_HEIGHT = 256;
// The effect the tiles are drawn with: vertex colour times texture, over everything.
inline constexpr const char* OFFSCREEN_TILE_EFFECT = "dry.vcol.tex.nc.over.noz";

struct offscreen_vertex_t {
    float position[3];
    uint32_t color;
    float tex_coord[2];
};
static_assert(sizeof(offscreen_vertex_t) == 24);

// Position (slot 0), colour (slot 3), texture coordinates (slot 8).
extern const r_vertex_format_t offscreen_vertex_format;

// One cell of the grid. The proto draws the four vertices as two triangles through the
// user-memory record; the store points it at the tile again whenever the tile array moves.
struct offscreen_store_tile_t {
    offscreen_vertex_t vertices[4] = {};
    c_item_t* texture = nullptr; // one reference
    r_proto_t* proto = nullptr;  // one reference
    uint8_t created = 0;
};

// A rectangle in pixels, y growing upwards.
struct offscreen_rect_t {
    int32_t left, right, top, bottom;
};

class offscreen_store_t {
  public:
    offscreen_store_t();
    ~offscreen_store_t();
    offscreen_store_t(const offscreen_store_t&) = delete;
    offscreen_store_t& operator=(const offscreen_store_t&) = delete;

    // The opacity (the colour's top byte) becomes 255 x, x clamped to 0..1.
    void set_alpha(float x);
    // Copies the frame's rectangle, cut to the context's output, into the tiles (row 0 at the
    // bottom). An empty rectangle changes only the sizes.
    void grab(r_context_base_t* context, const offscreen_rect_t& rect);
    // Draws the part rect of the grabbed area (in its own coordinates: (0, width, height, 0) is
    // all of it) at screen offset over the whole output.
    void draw(const offscreen_rect_t& rect, r_context_base_t* context, const float offset[2]);

    const array_dyn_t<offscreen_store_tile_t>& tile_array() const { return tiles; }

    int32_t width = 0;
    int32_t height = 0;
    int32_t tiles_across = 0;
    int32_t tiles_down = 0;
    uint32_t color = 0xFFFFFFFF;

  private:
    bool create_tile(offscreen_store_tile_t& tile);
    void release_tile(offscreen_store_tile_t& tile);
    // Points every tile's proto at the tile's vertices.
    void repoint_protos();

    array_dyn_t<offscreen_store_tile_t> tiles;
    owner_ptr_t<parameter_packet_u> camera; // pp_ortho_camera_u
    owner_ptr_t<parameter_packet_u> model;  // pp_model_identity_u
    owner_ptr_t<parameter_packet_u> fog;    // pp_fog_u
    r_packet_list_t packets;                // camera, model, fog
};

} // namespace kelvo
