/*
 * Copies a rectangle of a context's output into a grid of textures and later draws parts of that
 * picture back as textured quads. grab sizes the grid, creates the tiles it lacks and fills them;
 * draw writes the four vertices of each tile it touches, collects the protos in a local queue and
 * hands that to the context at once. The protos point into the tile array and at the store's
 * packet list, so a resize must be followed by repoint_protos, and teardown releases the tiles
 * before the list.
 */
#include "effects/family/offscreen_store.h"

#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/front/r_context.h"
#include "render/front/r_viewport.h"
#include "units/unit_system.h"

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {

constexpr r_vertex_element_t vertex_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(16, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
};

constexpr r_vertex_element_t index_elements[] = {
    {r_element_word(0, R_ELEM_SHORT1), R_ATTR_POSITION},
};
const r_vertex_format_t index_format = {sizeof(uint16_t), 1, index_elements, &r_default_accessor};

// Two triangles over the four corners of every tile.
constexpr uint16_t tile_indices[6] = {0, 1, 2, 0, 2, 3};

// ceil(n / d) for n > 0; 0 otherwise.
int32_t cells(int32_t n, int32_t d) {
    // For example, 300 pixels in tiles of 128 give (300 + 127) / 128 = 3.
    return n > 0 ? (n + d - 1) / d : 0;
}

// In 64 bits, so that neither the sign change nor the rounding of any int32_t overflows.
int64_t floor_div(int64_t n, int64_t d) {
    // Plain division rounds towards zero and would turn -1 / 128 into 0; here it gives -1, and
    // -129 / 128 gives -2.
    return n >= 0 ? n / d : -((-n + d - 1) / d);
}

int64_t ceil_div(int64_t n, int64_t d) {
    // For example, 300 / 128 becomes -floor_div(-300, 128) = 3.
    return -floor_div(-n, d);
}

// Paths whose render targets come out upside down: the tiles' v runs the other way.
bool flips_v(gfx_path_t path) {
    return path == GFX_PATH_SM1X || path == GFX_PATH_SM2X || path == GFX_PATH_SM3X;
}

// A 128 x 256 render-target texture with one reference for the caller, or null.
c_item_t* create_tile_texture() {
    tobj_t from;
    tobj_header_t& header = from.header;
    header.magic = TOBJ_MAGIC;
    header.map_type = TOBJ_MAP_2D;
    header.min_filter = header.mag_filter = TOBJ_FILTER_LINEAR;
    header.mip_filter = TOBJ_MIP_NONE;
    // Clamping keeps linear filtering at a tile's border from blending in texels of the opposite
    // edge, which would show as seams between tiles.
    header.address[0] = header.address[1] = header.address[2] = TOBJ_ADDRESS_CLAMP_TO_EDGE;
    from.width = uint32_t(OFFSCREEN_TILE_WIDTH);
    from.height = uint32_t(OFFSCREEN_TILE_HEIGHT);
    from.depth = 1;
    c_item_t* texture = tobj_create("", from);
    // Drawn into, not loaded: the sweep over hardware copies passes over it.
    if (texture)
        texture->flags |= C_ITEM_HW_KEEP;
    return texture;
}

// The cast is unchecked, so d must describe a type derived from parameter_packet_u.
parameter_packet_u* create_packet(const unit_descriptor_t* d) {
    return static_cast<parameter_packet_u*>(create_unit_default(d));
}

} // namespace

const r_vertex_format_t offscreen_vertex_format = {sizeof(offscreen_vertex_t), 3, vertex_elements,
                                                   &r_default_accessor};

offscreen_store_t::offscreen_store_t() {
    camera = create_packet(&pp_ortho_camera_u::descriptor);
    model = create_packet(&pp_model_identity_u::descriptor);
    fog = create_packet(&pp_fog_u::descriptor);
    // Passing the current count as the position puts each packet behind the one before: camera,
    // model, fog.
    packets.prepend_copy(packets.count(), camera.get());
    packets.prepend_copy(packets.count(), model.get());
    packets.prepend_copy(packets.count(), fog.get());
}

// The tiles go first because their protos point at packets; the list is then emptied before the
// packets it was filled from are dropped.
offscreen_store_t::~offscreen_store_t() {
    for (offscreen_store_tile_t& tile : tiles)
        release_tile(tile);
    tiles.clear();
    packets.clear();
    camera.reset();
    model.reset();
    fog.reset();
}

void offscreen_store_t::set_alpha(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    // Replaces the top byte and keeps the other 24 bits: 0.5 gives 127, or 0x7F. Tiles take up the
    // new colour when draw next writes their vertices.
    color = (color & 0x00FFFFFFu) | (uint32_t(255.0f * x) << 24);
}

// On failure whatever was made is given back and created stays 0, so a later grab tries this tile
// again.
bool offscreen_store_t::create_tile(offscreen_store_tile_t& tile) {
    tile.proto = gfx_proto_create();
    tile.texture = create_tile_texture();
    c_item_t* material = create_material();
    if (!tile.proto || !tile.texture || !material) {
        msg_error("[offscreen] Can not create a tile.");
        if (material)
            material->drop_reference();
        release_tile(tile);
        return false;
    }
    effect_u* effect = r_effect_man_get_effect(OFFSCREEN_TILE_EFFECT);
    if (!effect)
        msg_error("[offscreen] There is no effect '%s'.", OFFSCREEN_TILE_EFFECT);
    {
        // The inner block ends the lock before the material is handed to the proto.
        material_lock_t locked(material);
        if (material_t* m = locked.data()) {
            m->effect = effect;
            m->texture[0] = tile.texture;
        }
    }
    // The stream refers to the vertices inside the tile itself, so draw can rewrite them in place,
    // but the address is good just as long as the tile does not move. The indices are one static
    // array shared by the tiles.
    tile.proto->add_buffer_ref(buffer_ref_t(&offscreen_vertex_format, nullptr, tile.vertices, 4));
    tile.proto->indices.prepend_copy(0, buffer_ref_t(&index_format, nullptr, tile_indices, 6));
    tile.proto->set_material(material);
    material->drop_reference(); // the proto holds its own
    tile.proto->packets = &packets;
    tile.created = 1;
    return true;
}

// Accepts a half-built tile, as create_tile leaves one when it fails. Clearing the fields lets the
// tile be created again and makes a repeated call do nothing.
void offscreen_store_t::release_tile(offscreen_store_tile_t& tile) {
    if (tile.proto)
        gfx_proto_release(tile.proto);
    if (tile.texture)
        tile.texture->drop_reference();
    tile.proto = nullptr;
    tile.texture = nullptr;
    tile.created = 0;
}

// A resize may move the tiles and leave the protos with old addresses. Stream 0 is the one
// create_tile adds; the index data is static and needs no update.
void offscreen_store_t::repoint_protos() {
    for (offscreen_store_tile_t& tile : tiles)
        if (tile.proto && tile.proto->streams.count() != 0)
            tile.proto->streams[0].data = tile.vertices;
}

void offscreen_store_t::grab(r_context_base_t* context, const offscreen_rect_t& rect) {
    // The frame holds nothing beyond the output: the rectangle is cut to it, in 64 bits, so
    // that no rectangle overflows the sizes or the tile count.
    uint32_t output_width = 0, output_height = 0;
    context->get_output_size(output_width, output_height);
    const int64_t max_x = std::min<int64_t>(output_width, INT32_MAX);
    const int64_t max_y = std::min<int64_t>(output_height, INT32_MAX);
    const int64_t left = std::clamp<int64_t>(rect.left, 0, max_x);
    const int64_t right = std::clamp<int64_t>(rect.right, 0, max_x);
    const int64_t bottom = std::clamp<int64_t>(rect.bottom, 0, max_y);
    const int64_t top = std::clamp<int64_t>(rect.top, 0, max_y);
    // An inverted rectangle, or one wholly outside, ends up with size 0: on an output 1280 wide,
    // 2000 to 2100 is cut to 1280 to 1280.
    width = int32_t(std::max<int64_t>(right - left, 0));
    height = int32_t(std::max<int64_t>(top - bottom, 0));
    tiles_across = cells(width, OFFSCREEN_TILE_WIDTH);
    tiles_down = cells(height, OFFSCREEN_TILE_HEIGHT);
    // The zero grid makes draw find no cells, while the tiles already made are kept for a later
    // grab.
    if (tiles_across == 0 || tiles_down == 0)
        return;
    // A full 1280 x 720 output needs 10 x 3 = 30 tiles.
    const uint32_t wanted = uint32_t(tiles_across) * uint32_t(tiles_down);
    // Has to come before the resize, while the surplus tiles can still be reached to give up their
    // protos and textures.
    for (uint32_t i = wanted; i < tiles.count(); ++i)
        release_tile(tiles[i]);
    if (!tiles.resize(wanted)) {
        msg_error("[offscreen] Can not make %u tiles.", wanted);
        // With the grid zeroed, draw walks no cells after a failed resize.
        tiles_across = tiles_down = 0;
        return;
    }
    repoint_protos();
    for (int32_t i = 0; i < tiles_down; ++i) {
        for (int32_t j = 0; j < tiles_across; ++j) {
            offscreen_store_tile_t& tile = tiles[uint32_t(j + tiles_across * i)];
            // Tiles from an earlier grab are reused and just filled anew. One that cannot be
            // created is skipped here and again in draw, leaving a gap in the picture.
            if (!tile.created && !create_tile(tile))
                continue;
            context->surface_copy(tile.texture, R_SURFACE_2D,
                                  int32_t(left) + OFFSCREEN_TILE_WIDTH * j,
                                  int32_t(bottom) + OFFSCREEN_TILE_HEIGHT * i);
        }
    }
}

// rect is measured from the lower left corner of the grabbed area, where tile 0 starts, and not
// from that of the output.
void offscreen_store_t::draw(const offscreen_rect_t& rect, r_context_base_t* context,
                             const float offset[2]) {
    const bool flip = flips_v(context->path);
    r_queue_t queue;
    // Only cells of the grabbed grid have tiles: the walk is cut to it, whatever the rectangle.
    const int32_t first_column =
        int32_t(std::max<int64_t>(floor_div(rect.left, OFFSCREEN_TILE_WIDTH), 0));
    // With left = 100 and right = 300 the walk covers columns 0, 1 and 2, provided the grid is
    // that wide.
    const int32_t end_column =
        int32_t(std::min<int64_t>(ceil_div(rect.right, OFFSCREEN_TILE_WIDTH), tiles_across));
    const int32_t first_row =
        int32_t(std::max<int64_t>(floor_div(rect.bottom, OFFSCREEN_TILE_HEIGHT), 0));
    const int32_t end_row =
        int32_t(std::min<int64_t>(ceil_div(rect.top, OFFSCREEN_TILE_HEIGHT), tiles_down));
    for (int32_t row = first_row; row < end_row; ++row) {
        for (int32_t column = first_column; column < end_column; ++column) {
            const uint32_t index = uint32_t(column + tiles_across * row);
            if (index >= tiles.count())
                continue;
            offscreen_store_tile_t& tile = tiles[index];
            if (!tile.created)
                continue;
            const int32_t cell_left = column * OFFSCREEN_TILE_WIDTH;
            const int32_t cell_bottom = row * OFFSCREEN_TILE_HEIGHT;
            const float x0 = float(std::max(rect.left, cell_left));
            const float x1 = float(std::min(rect.right, cell_left + OFFSCREEN_TILE_WIDTH));
            const float y0 = float(std::max(rect.bottom, cell_bottom));
            const float y1 = float(std::min(rect.top, cell_bottom + OFFSCREEN_TILE_HEIGHT));
            const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
            for (uint32_t k = 0; k < 4; ++k) {
                offscreen_vertex_t& v = tile.vertices[k];
                v.position[0] = corners[k][0];
                v.position[1] = corners[k][1];
                v.position[2] = 0.0f;
                v.color = color;
                // Coordinates are relative to the whole tile, so a cut quad shows just its part:
                // left = 100 in column 0 gives 100 / 128 = 0.78125, and the tile's right edge
                // gives 1.
                v.tex_coord[0] = (corners[k][0] - float(cell_left)) / float(OFFSCREEN_TILE_WIDTH);
                const float t = (corners[k][1] - float(cell_bottom)) / float(OFFSCREEN_TILE_HEIGHT);
                v.tex_coord[1] = flip ? 1.0f - t : t;
            }
            tile.proto->packets = &packets;
            gfx_queue_proto_in(tile.proto, &queue);
        }
    }

    uint32_t output_width = 0, output_height = 0;
    context->get_output_size(output_width, output_height);
    if (auto* ortho = static_cast<pp_ortho_camera_u*>(camera.get())) {
        placement_t placement;
        // Moving the camera by minus the offset shifts the picture by plus the offset, with no
        // change to the vertices.
        placement.position = {-offset[0], -offset[1], 0.0f};
        ortho->set_placement(placement);
        ortho->width = float(output_width);
        ortho->height = float(output_height);
        ortho->z_near = -1.0f;
        ortho->z_far = 1.0f;
    }
    viewport_t viewport;
    viewport.left = 0.0f;
    viewport.right = float(output_width);
    viewport.top = float(output_height);
    viewport.bottom = 0.0f;
    viewport.depth_min = 0.0f;
    viewport.depth_max = 1.0f;
    context->set_viewport(viewport);
    // The camera packet and the viewport are filled in above because the tiles are drawn with them
    // in this call.
    if (queue.protos.count() != 0)
        context->draw_render_items(&queue);
    gfx_release_protos(&queue);
}

} // namespace kelvo
