/*
 * Finds the named pieces of railing models, gives their vertices blend factors along z, and works
 * out how much geometry a road's railings add to its segment. Counting drives the work: it
 * prepares a railing the first time a road asks for it, looks up the six pieces of the road's step
 * length, and stores the totals in the build. A side's model pointer is set last, so null there
 * marks a bare side, which the part counts and protos pass over. The build has to be counted
 * before either of those reads it. Preparation keeps its result, or its refusal, in the railing
 * itself, which later roads share.
 */
#include "world_render/railing/railing.h"

#include "k3core/strings/strings.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "models/model_inst.h"
#include "render/draw/r_proto.h"
#include "segment/segment.h"
#include "world/defs/resource_server.h"
#include "world/defs/world_tables.h"
#include "world/items/road_item.h"

#include <cmath>
#include <cstring>

namespace kelvo {

namespace {

// [half step][collision][piece]: the 15 m names first.
const char* const piece_texts[2][2][RAILING_PIECES] = {
    {{"start15m", "center15m", "end15m"}, {"startcol15m", "centercol15m", "endcol15m"}},
    {{"start5m", "center5m", "end5m"}, {"startcol5m", "centercol5m", "endcol5m"}},
};
// Same index order as piece_texts; the entries are usable once railing_init_piece_names has run.
token_t piece_tokens[2][2][RAILING_PIECES];
// True while the tokens still have to be packed; railing_init_piece_names clears it after filling
// the table.
bool names_unpacked = true;

// Factors this close to 0 or 1 snap to it, so that the ends of consecutive pieces meet.
constexpr float FACTOR_SNAP = 0.001f;

// "Road %u", the road's map index, as the road items name it.
struct railing_road_label_t {
    explicit railing_road_label_t(const road_item_u* road) {
        text.format("Road %u", road->map_index());
    }
    // The longest text, "Road " and ten digits, takes 15 characters, so 32 leave room to spare.
    string_local_t<32> text;
};

// Null before preparation and for an instance of another kind. Preparation checks the kind before
// it stores an instance, so after a successful one this gives a model.
model_inst_u* instance_of(const railing_model_t& railing) {
    unit_base_t* unit = railing.instance.get();
    return unit && unit->is_kind_of(&model_inst_u::descriptor) ? static_cast<model_inst_u*>(unit)
                                                               : nullptr;
}

// The first piece of the part named token; -1 without such a part or without pieces.
int32_t named_piece(const model_geom_u* geom, token_t token) {
    const int32_t part = geom->find_part_token(token);
    if (part < 0)
        return -1;
    // A part number is not a piece number: a part with count 2 and first 7 gives 7, and its second
    // piece is ignored. The vertex, index and position arrays are all indexed by the piece number
    // returned here.
    uint32_t count = 0, first = 0;
    geom->get_part_pieces(uint32_t(part), &count, &first);
    return count > 0 ? int32_t(first) : -1;
}

// Marks the railing unusable, with one warning: "Railing <index>: <what>; it is not drawn."
bool refuse(railing_model_t& railing, uint32_t index, const char* what, const char* part = "") {
    // Counting skips a refused railing before it would prepare it again, which keeps the warning
    // from repeating for further roads.
    railing.refused = true;
    msg_warning("[game] Railing %u: %s%s; it is not drawn.", index, what, part);
    return false;
}

// The offsets must be exactly equal; any difference makes the railing end at the node instead of
// running on.
bool side_equal(const road_side_t& a, const road_side_t& b) {
    return a.railing == b.railing && a.railing_offset == b.railing_offset;
}

// The neighbour continues this road's railing on side s: a live road with the same railing,
// invert bit and offset on that side.
bool continues(const kdop_item_u* neighbour, const road_item_u* road, uint32_t s) {
    // The kind test has to come before the cast below, since the item beyond a node may be
    // something other than a road.
    if (!neighbour || !neighbour->is_alive() || neighbour->type_id() != KDOP_ITEM_ROAD ||
        !neighbour->is_kind_of(&road_item_u::descriptor))
        return false;
    const auto* other = static_cast<const road_item_u*>(neighbour);
    const uint32_t invert = s == 0 ? ROAD_INVERT_RIGHT_RAILING : ROAD_INVERT_LEFT_RAILING;
    // Masking with the one invert bit keeps differences in the roads' other flags from breaking
    // the railing.
    return (other->map_flags & invert) == (road->map_flags & invert) &&
           side_equal(s == 0 ? other->right : other->left, s == 0 ? road->right : road->left);
}

} // namespace

void railing_init_piece_names() {
    if (!names_unpacked)
        return;
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t p = 0; p < RAILING_PIECES; ++p)
                token_from_string(string(piece_texts[h][c][p]), piece_tokens[h][c][p]);
    names_unpacked = false;
}

token_t railing_piece_name(bool half_step, bool collision, uint32_t piece) {
    railing_init_piece_names();
    return piece_tokens[half_step ? 1 : 0][collision ? 1 : 0][piece];
}

bool railing_model_prepare(railing_model_t& railing, uint32_t index) {
    railing_init_piece_names();
    railing.release();
    model_desc_u* desc = railing.model.get();
    // Holds the new instance until everything has succeeded; each refusal below returns while this
    // pointer still owns it, so the railing gets neither a half-prepared instance nor a table.
    owner_ptr_t<unit_base_t> made(desc ? desc->create_instance(0, 0, true) : nullptr);
    if (!made.get() || !made->is_kind_of(&model_inst_u::descriptor))
        return refuse(railing, index, "its model cannot be had");
    auto* instance = static_cast<model_inst_u*>(made.get());
    const model_geom_u* geom = instance->model_geom.get();
    if (!geom)
        return refuse(railing, index, "its model has no geometry");

    // The z extent of each step length's centre piece; every piece of that length blends by it.
    float low[2], scale[2];
    // Both step lengths are measured whatever the current road uses, because the prepared railing
    // is shared by 5 m and 15 m roads.
    for (uint32_t h = 0; h < 2; ++h) {
        const char* name = piece_texts[h][0][RAILING_CENTRE];
        const int32_t centre = named_piece(geom, piece_tokens[h][0][RAILING_CENTRE]);
        if (centre < 0)
            return refuse(railing, index, "its model has no part ", name);
        float lo = 1e9f, hi = -1e9f;
        const vec3_t* positions = instance->positions[uint32_t(centre)];
        for (uint32_t v = 0; v < instance->vertex_counts[uint32_t(centre)]; ++v) {
            lo = std::fmin(lo, positions[v].z);
            hi = std::fmax(hi, positions[v].z);
        }
        // Also refuses a piece without vertices (lo above hi) or with non-finite positions.
        if (!(hi - lo > 0.0f) || !std::isfinite(hi - lo))
            return refuse(railing, index, "no length along z in its part ", name);
        // With z running from 0 to 15, low is 0 and scale is 1/15, so a vertex at z = 7.5 gets the
        // factor 0.5.
        low[h] = lo;
        scale[h] = 1.0f / (hi - lo);
    }

    // The block: one pointer per piece, then the factors of every named piece.
    const uint32_t pieces = instance->piece_count;
    // Summed in 64 bits so that the size test below sees the true total before it is narrowed for
    // the allocator.
    uint64_t floats = 0;
    // Remembers which names were measured, so the fill pass writes exactly the factors the block
    // was sized for.
    bool counted[2][2][RAILING_PIECES] = {};
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t p = 0; p < RAILING_PIECES; ++p) {
                const int32_t piece = named_piece(geom, piece_tokens[h][c][p]);
                if (piece >= 0) {
                    floats += instance->vertex_counts[uint32_t(piece)];
                    counted[h][c][p] = true;
                }
            }
    const uint64_t bytes = uint64_t(pieces) * sizeof(float*) + floats * sizeof(float);
    void* block = bytes <= UINT32_MAX ? mm_sys_alloc(uint32_t(bytes)) : nullptr;
    if (!block)
        return refuse(railing, index, "no memory for its blend factors");
    auto** table = static_cast<float**>(block);
    // Pieces that none of the twelve names reaches keep a null entry.
    std::memset(table, 0, size_t(pieces) * sizeof(float*));
    // The factors start right behind the pointers, in the same allocation: 12 pieces with 8-byte
    // pointers put the first factor at byte 96.
    float* next = reinterpret_cast<float*>(table + pieces);
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t p = 0; p < RAILING_PIECES; ++p) {
                if (!counted[h][c][p])
                    continue;
                const uint32_t piece = uint32_t(named_piece(geom, piece_tokens[h][c][p]));
                const uint32_t count = instance->vertex_counts[piece];
                const vec3_t* positions = instance->positions[piece];
                table[piece] = next;
                for (uint32_t v = 0; v < count; ++v) {
                    // Start, end and collision pieces use the centre's extent too, so w can leave
                    // 0 to 1. For an extent of 0 to 15, z = 14.99 gives 0.9993 and snaps to 1, z =
                    // -0.3 gives -0.02 and becomes 0, but z = 16 stays at 1.067.
                    float w = (positions[v].z - low[h]) * scale[h];
                    if (std::fabs(1.0f - w) < FACTOR_SNAP)
                        w = 1.0f;
                    else if (w < FACTOR_SNAP)
                        w = 0.0f;
                    next[v] = w;
                }
                next += count;
            }
    // Ownership passes to the railing here, after the last step that can fail.
    railing.instance = made.release();
    railing.factors = table;
    // The length of the pointer table, which covers all pieces of the model and not just the named
    // ones.
    railing.factor_pieces = pieces;
    return true;
}

void railing_find_pieces(int32_t visual[RAILING_PIECES], int32_t collision[RAILING_PIECES],
                         const railing_model_t& railing, bool half_step) {
    const model_inst_u* instance = instance_of(railing);
    const model_geom_u* geom = instance ? instance->model_geom.get() : nullptr;
    for (uint32_t p = 0; p < RAILING_PIECES; ++p) {
        visual[p] = geom ? named_piece(geom, railing_piece_name(half_step, false, p)) : -1;
        collision[p] = geom ? named_piece(geom, railing_piece_name(half_step, true, p)) : -1;
    }
}

void railing_count_pieces(railing_build_t& build, const road_item_u* road, uint32_t steps,
                          const kdop_item_u* previous, const kdop_item_u* next,
                          railing_model_t* railings, uint32_t railing_count, bool both_sides) {
    const uint32_t sides = both_sides ? 2 : 1;
    // A railing needs a start and an end step.
    if (steps < 2)
        return;
    for (uint32_t s = 0; s < sides; ++s) {
        // The wishes are settled before any side can be skipped below, so they hold for bare sides
        // as well.
        if (continues(previous, road, s))
            build.sides[s].start_wish = false;
        if (continues(next, road, s))
            build.sides[s].end_wish = false;
    }
    railing_init_piece_names();
    const bool half_step = (road->map_flags & ROAD_HALF_STEP) != 0;
    for (uint32_t s = 0; s < sides; ++s) {
        railing_side_build_t& side = build.sides[s];
        const int16_t index = s == 0 ? road->right.railing : road->left.railing;
        // -1 means no railing and is passed over silently; other values outside the table are
        // reported.
        if (index == -1)
            continue;
        if (index < 0 || uint32_t(index) >= railing_count) {
            // Called for its error message. A negative index such as -2 turns into 4294967294 here
            // and so lies outside the table too.
            world_index_valid(uint32_t(index), railing_count,
                              railing_road_label_t(road).text.c_str(), "the railing table");
            continue;
        }
        railing_model_t& railing = railings[uint32_t(index)];
        if (railing.refused)
            continue;
        // Prepared on first use; later roads with the same railing find the instance and skip
        // this.
        if (!instance_of(railing) && !railing_model_prepare(railing, uint32_t(index)))
            continue;
        const model_inst_u* instance = instance_of(railing);
        railing_find_pieces(side.visual, side.collision, railing, half_step);
        bool complete = true;
        // All six pieces are required, even a start or end piece that this road leaves out because
        // the railing continues.
        for (uint32_t p = 0; p < RAILING_PIECES; ++p)
            complete = complete && side.visual[p] >= 0 && side.collision[p] >= 0;
        if (!complete) {
            msg_warning("[game] %s: railing %d lacks a %s piece; that side has no railing.",
                        railing_road_label_t(road).text.c_str(), int32_t(index),
                        half_step ? "5 m" : "15 m");
            continue;
        }
        // Totals in 64 bits: steps and piece sizes come from data.
        uint64_t totals[4] = {};
        // Adds one piece's visual and collision sizes times over; totals holds visual vertices,
        // visual indices, collision vertices and collision indices.
        auto add = [&](uint32_t p, uint64_t times) {
            const uint32_t v = uint32_t(side.visual[p]), c = uint32_t(side.collision[p]);
            totals[0] += times * instance->vertex_counts[v];
            totals[1] += times * instance->index_counts[v];
            totals[2] += times * instance->vertex_counts[c];
            totals[3] += times * instance->index_counts[c];
        };
        uint32_t ends = 0;
        if (side.start_wish) {
            add(RAILING_START, 1);
            ends = 1;
        }
        if (side.end_wish) {
            add(RAILING_END, 1);
            ++ends;
        }
        // Centre pieces fill the steps without an end piece: 10 steps with both ends take 8
        // centres, and 9 when the railing continues at one end. The early return for fewer than
        // two steps keeps this subtraction from going below zero.
        add(RAILING_CENTRE, steps - ends);
        // A prepared centre piece has vertices, so this happens just for two steps whose start and
        // end pieces are both empty.
        if (totals[0] == 0)
            continue;
        if (totals[0] > SEGMENT_PART_VERTICES_MAX || totals[2] > SEGMENT_PART_VERTICES_MAX ||
            totals[1] > UINT32_MAX || totals[3] > UINT32_MAX) {
            msg_warning("[game] %s: railing %d has more geometry than one part holds (65,535 "
                        "vertices); that side has no railing.",
                        railing_road_label_t(road).text.c_str(), int32_t(index));
            continue;
        }
        side.visual_vertices = uint32_t(totals[0]);
        side.visual_indices = uint32_t(totals[1]);
        side.collision_vertices = uint32_t(totals[2]);
        side.collision_indices = uint32_t(totals[3]);
        // Set once all checks have passed. A side skipped earlier may already hold piece numbers,
        // so the model pointer, not those, tells whether it has a railing.
        side.model = &railing;
    }
}

void railing_part_counts(const railing_build_t& build, uint32_t* part_vertices,
                         uint32_t* part_indices) {
    for (uint32_t s = 0; s < RAILING_SIDES; ++s) {
        const railing_side_build_t& side = build.sides[s];
        if (!side.model)
            continue;
        // Adds to what the caller's arrays already hold, so they must be initialised beforehand.
        part_vertices[RAILING_PART_VISUAL + s] += side.visual_vertices;
        part_indices[RAILING_PART_VISUAL + s] += side.visual_indices;
        part_vertices[RAILING_PART_COLLISION + s] += side.collision_vertices;
        part_indices[RAILING_PART_COLLISION + s] += side.collision_indices;
    }
}

void railing_make_protos(segment_t* segment, const railing_build_t& build,
                         const road_item_u* road) {
    // Chosen once for the road, so both sides get the same kind of packets.
    const int32_t kind = road->is_tunnel() ? SEGMENT_PACKETS_SCENE_LIGHT : SEGMENT_PACKETS_DEFAULT;
    for (uint32_t s = 0; s < RAILING_SIDES; ++s) {
        const railing_side_build_t& side = build.sides[s];
        const model_inst_u* instance = side.model ? instance_of(*side.model) : nullptr;
        if (!instance)
            continue;
        // One material serves the whole visual part: that of the model's piece 0, whichever named
        // pieces are placed. Without it the side gets no proto.
        const resource_tie_t<material_u> material = instance->get_piece_material(0);
        if (material.get() && material->item)
            segment->protos[RAILING_PART_VISUAL + s] =
                segment->create_part_proto(int32_t(RAILING_PART_VISUAL + s), material->item, kind);
    }
}

} // namespace kelvo
