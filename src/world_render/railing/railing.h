// Railings along road sides: the pieces of a railing model, how many a road segment reserves,
// and their placement along the road's sections.
//
// A railing model is an ordinary model whose parts are the pieces of one road step: a start, a
// centre and an end piece, each in a 5 m ("Half road step") and a 15 m version and each with a
// collision variant (the twelve names below; a part's piece is its first piece). Preparing a
// model makes its instance and gives every vertex of every named piece a blend factor w from the
// z extent of the centre piece of its step length: 0 at the start of the step, 1 at its end. A
// model without either centre piece, or with a centre piece of no length, is refused with one
// warning and never drawn.
//
// Counting gives each step of a road exactly one piece per side: the start piece on the first
// step, the end piece on the last, centre pieces between, unless the neighbouring road at that
// end carries the same railing with the same invert bit and offset (the railing continues). A
// side whose model lacks a piece of the step length, or whose pieces would pass 65,535 vertices
// in one part, gets no railing, with one warning.
//
// Placement bends each piece between two consecutive sections: a vertex (x, y, z) with factor w
// lands at (1 - w) A + w B, where A and B stand on the previous and the current section at the
// lateral offset l -/+ x (mirrored: +) and height y. The right railing is mirrored unless its
// "Invert railing" bit is set, the left one only when its bit is set. Mirrored visual triangles
// swap two indices so they stay front-facing; collision triangles are swapped when not
// mirrored.
#pragma once

#include "kernel/math/math_types.h"
#include "units/unit_token.h"

#include <cstdint>

namespace kelvo {

class kdop_item_u;
class road_item_u;
struct railing_model_t;
struct segment_t;

// Pieces of one step length.
enum : uint32_t {
    RAILING_START = 0,
    RAILING_CENTRE = 1,
    RAILING_END = 2,
    RAILING_PIECES = 3,
};
inline constexpr uint32_t RAILING_SIDES = 2; // 0 right, 1 left
// Road segment parts: the visual railing of side s is part 6 + s, its collision part 9 + s.
inline constexpr uint32_t RAILING_PART_VISUAL = 6;
inline constexpr uint32_t RAILING_PART_COLLISION = 9;

// Packs the twelve piece names; runs once.
void railing_init_piece_names();
// The packed name of a piece: 5 m names with half_step, collision names with collision.
token_t railing_piece_name(bool half_step, bool collision, uint32_t piece);

// The railing of one side in a build. Both wishes start set; counting clears a wish where the
// railing continues into the neighbouring road.
struct railing_side_build_t {
    uint32_t visual_vertices = 0;
    uint32_t visual_indices = 0;
    uint32_t collision_vertices = 0;
    uint32_t collision_indices = 0;
    bool start_wish = true;
    bool end_wish = true;
    // Piece numbers (start, centre, end); -1 where the model has no such part.
    int32_t visual[RAILING_PIECES] = {-1, -1, -1};
    int32_t collision[RAILING_PIECES] = {-1, -1, -1};
    // The prepared model when the side has pieces, else null.
    railing_model_t* model = nullptr;
};

struct railing_build_t {
    railing_side_build_t sides[RAILING_SIDES];
};

// (Re)makes the railing's instance (default look and variant) and its blend factors. False when
// the model is unusable: then the railing is marked refused, with one warning naming index.
bool railing_model_prepare(railing_model_t& railing, uint32_t index);
// The piece numbers of the step length's six names; a name without a part (or a part without
// pieces) gives -1. The railing must be prepared.
void railing_find_pieces(int32_t visual[RAILING_PIECES], int32_t collision[RAILING_PIECES],
                         const railing_model_t& railing, bool half_step);

// Continuity with previous and next (the items beyond the road's start and end nodes, or null),
// preparation and counting for a road of steps steps into a build as constructed (nothing is
// counted for fewer than two steps). The
// right side always, the left side too with both_sides (a terrain edge has only its right
// railing). A railing index outside railings gives one error naming the road and the side stays
// bare.
void railing_count_pieces(railing_build_t& build, const road_item_u* road, uint32_t steps,
                          const kdop_item_u* previous, const kdop_item_u* next,
                          railing_model_t* railings, uint32_t railing_count, bool both_sides);
// Adds the counts of parts 6, 7, 9 and 10 to the per-part counts of the segment layout.
void railing_part_counts(const railing_build_t& build, uint32_t* part_vertices,
                         uint32_t* part_indices);
// The protos of the visual parts (material of piece 0 of the side's instance; the scene-light
// packets when either railing of the road is the tunnel railing). Collision parts get none.
void railing_make_protos(segment_t* segment, const railing_build_t& build, const road_item_u* road);

// One walk of a road's sections writing the railing pieces into the segment's railing parts
// (which must have the counts of railing_part_counts). Construct it, then hand it every section
// 0 .. steps in order.
class railing_frame_t {
  public:
    railing_frame_t(segment_t* segment, const railing_build_t& build, const road_item_u* road,
                    uint32_t steps);
    // Whether any side has pieces to place.
    bool active() const { return any; }
    // Section i: curve point, unit tangent, right vector, the centre half width and the side
    // heights (metres) of the section. For i > 0 it places step i of every side with pieces.
    void place_section(uint32_t i, const vec3_t& point, const vec3_t& tangent, const vec3_t& right,
                       float centre, float right_height, float left_height);

  private:
    void place_piece(uint32_t i, uint32_t side);

    segment_t* segment;
    const railing_build_t& build;
    uint32_t steps;
    bool any = false;
    bool mirrored[RAILING_SIDES] = {};
    float offset[RAILING_SIDES] = {};
    // Vertices and indices written per side, visual and collision.
    uint32_t visual_vertices[RAILING_SIDES] = {};
    uint32_t visual_indices[RAILING_SIDES] = {};
    uint32_t collision_vertices[RAILING_SIDES] = {};
    uint32_t collision_indices[RAILING_SIDES] = {};
    mat4_t rotation = {};
    mat4_t mirror = {};
    vec3_t point[RAILING_SIDES] = {};
    vec3_t previous_point[RAILING_SIDES] = {};
    vec3_t side = {0, 0, 0};
    vec3_t previous_side = {0, 0, 0};
    float lateral[RAILING_SIDES] = {};
    float previous_lateral[RAILING_SIDES] = {};
};

} // namespace kelvo
