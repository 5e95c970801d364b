// Coloured line segments drawn at once: debug drawing, outlines and overlays add segments at
// any time during a frame, the frame's owner draws them all with lines_draw, after which they
// are gone. Segments are kept in client memory pages of 4090 vertices and drawn through one
// permanent proto with the effect "dry.vcol.over.fx", so a frame allocates no protos or buffers.
// Positions are given in the current model space (the model matrix stack's top) and stored in
// world space.
#pragma once

#include "kernel/math/math_types.h"
#include "render/draw/r_vertex_format.h"

#include <cstdint>

namespace kelvo {

struct r_context_t;
struct r_proto_t;
class parameter_packet_u;

struct gfx_line_vertex_t {
    vec3_t position;
    uint32_t color; // read as four normalised bytes
};
static_assert(sizeof(gfx_line_vertex_t) == 16);

inline constexpr uint32_t LINE_PAGE_VERTICES = 4090;
inline constexpr const char* LINE_EFFECT = "dry.vcol.over.fx";

// Stride 16: position three floats at 0 (slot 0), colour four normalised bytes at 12 (slot 3);
// the data of the current page comes from the draw pair.
extern const r_vertex_format_t gfx_line_vertex_format;

// The queue, the proto, its material with the line effect (its absence is a fatal assertion)
// and the two packets (a default frustum camera, an identity model).
void lines_init();
// Releases the proto, the queue's hold, the packet list and the packets, and the pages.
void lines_done();
// Slot 0 of the line packets: packet, or the default camera for null.
void lines_set_camera(parameter_packet_u* packet);
// n - 1 segments through n points; nothing for fewer than two.
void lines_add_strip(const vec3_t* points, uint32_t n, uint32_t color);
void lines_add(const vec3_t& a, const vec3_t& b, uint32_t color);
// Draws every page through the context's draw loop, then frees the pages.
void lines_draw(r_context_t* context);

// For tests: pages held now, and the line proto.
uint32_t lines_page_count();
r_proto_t* lines_proto();

} // namespace kelvo
