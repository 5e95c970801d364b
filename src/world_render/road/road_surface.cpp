// The road's cross-section parts: carriageways, shoulders or sidewalks, centre bands and strip,
// city kerbs, the painted lines, the crack decals and the start patch.
#include "kernel/math/vector.h"
#include "kernel/util/random.h"
#include "render/draw/r_proto.h"
#include "world_render/build/blend_material.h"
#include "world_render/road/road_geometry.h"

#include <cstring>

namespace kelvo {

namespace {

// Positions go in unchanged. Callers pass opaque as false where a shoulder or centre band meets
// the carriageway or kerb, and true for their far edges and for the solid parts, so the flag marks
// the edge at which a strip blends over its neighbour.
pnct_vertex_t road_vertex(const segment_t* segment, const vec3_t& p, const vec3_t& normal, float u,
                          float v, bool opaque) {
    const uint32_t colour =
        opaque ? segment_t::light_grey_opaque(segment, p) : segment_t::light_grey(segment, p);
    return {{p.x, p.y, p.z}, {normal.x, normal.y, normal.z}, colour, {u, v}};
}

// The indices of steps from .. steps - 1 of the strip starting at vertex first.
uint16_t* strip_indices(uint16_t* out, uint32_t first, uint32_t from, uint32_t steps) {
    for (uint32_t i = from; i < steps; ++i) {
        // Strips are two vertices per section, so step i starts at first + 2i: with first 10, step
        // 1 gives 12, 13, 14 and 14, 13, 15. The casts to 16 bits hold because road_prepare_parts
        // refuses a part of more than 65,535 vertices.
        const uint32_t a = first + 2 * i;
        const uint16_t step[6] = {uint16_t(a),     uint16_t(a + 1), uint16_t(a + 2),
                                  uint16_t(a + 2), uint16_t(a + 1), uint16_t(a + 3)};
        std::memcpy(out, step, sizeof step);
        out += 6;
    }
    // The end of the written indices is returned so that the next strip of the same part can
    // follow directly, even when from skipped some steps.
    return out;
}

// Fills a part of strips strips with the strip indices of every step.
void strips_indices(segment_t* segment, uint32_t part, uint32_t strips, uint32_t steps) {
    uint16_t* out = segment->index_data[part];
    // A strip covers steps + 1 sections, hence 2 * steps + 2 vertices; with 4 steps the strips
    // start at vertices 0, 10 and 20.
    for (uint32_t s = 0; s < strips; ++s)
        out = strip_indices(out, s * (2 * steps + 2), 0, steps);
}

// The height goes along world up and not along the section normal, so side heights and kerbs stay
// vertical where the road slopes.
vec3_t raised(const vec3_t& p, float height) {
    return {p.x, p.y + height, p.z};
}

vec3_t unit(vec3_t v) {
    vec3_normalize_safe(v);
    return v;
}

// A painted line: side +1 right, -1 left; a and b at side x (c + offset) from the base point.
struct marking_line_t {
    // The offsets are measured from the centre half width c, not from the curve, so the lines move
    // outwards with the centre strip. v_scale multiplies the section's texture V.
    float side;
    float offset_a, offset_b;
    float u_a, u_b;
    float v_scale;
};

// The bands are u ranges of the marking texture. Entry 0 goes to vertex a and entry 1 to vertex b,
// unless the line is reversed.
constexpr float BAND_DOUBLE[2] = {1.0f, 0.7421875f};
constexpr float BAND_DASHED[2] = {0.578125f, 0.328125f};
constexpr float BAND_SOLID[2] = {0.265625f, 0.0f};

// Vertex a has to be the one further right, as strip_indices expects: the larger offset on the
// right side, the smaller on the left. The V scale is chosen by the address of the band, so the
// constant itself must be passed; a copy with equal values would get 0.5.
marking_line_t line(float side, float a, float b, const float (&band)[2], bool reversed = false) {
    const float v_scale = &band == &BAND_DOUBLE ? 1.0f : 0.5f;
    return {side, a, b, reversed ? band[1] : band[0], reversed ? band[0] : band[1], v_scale};
}

// The lines of a look in drawing order; returns their count (at most 8).
uint32_t marking_lines(const road_look_t& look, marking_line_t (&out)[8]) {
    // The array of 8 is filled exactly by the largest case: a double centre line (2), edge lines
    // (2) and both pairs of lane lines (4). The result also sizes the markings part, so a change
    // here has to agree with the counting step.
    uint32_t count = 0;
    const int32_t centre_kind = look.param_i2;
    const int32_t edge_kind = look.param_i1;
    const bool second = look.flag_c;
    const bool third = look.flag_b;
    if (centre_kind == 1) {
        out[count++] = line(1.0f, 0.24f, 0.04f, BAND_DOUBLE);
        out[count++] = line(-1.0f, 0.04f, 0.24f, BAND_DOUBLE);
    } else if (centre_kind != 0) {
        // A single line counts as a right-side line and takes the right side's height. With c = 0
        // its offsets 0.08 and -0.08 straddle the curve itself.
        out[count++] = line(1.0f, 0.08f, -0.08f, BAND_DASHED);
    }
    if (edge_kind != 0) {
        // Edge lines are 0.16 wide and centred on multiples of 4.5: 4.5 by default, 9.0 with
        // second and 13.5 with third, which is tested first.
        float o1 = 4.42f, o2 = 4.58f;
        if (third) {
            o1 = 13.42f;
            o2 = 13.58f;
        } else if (second) {
            o1 = 8.92f;
            o2 = 9.08f;
        }
        // Binding by reference keeps the address of the constant, which line() compares.
        const float(&band)[2] = edge_kind == 1 ? BAND_SOLID : BAND_DASHED;
        out[count++] = line(1.0f, o2, o1, band);
        out[count++] = line(-1.0f, o1, o2, band);
    }
    // Lane lines depend on second. Third alone moves the edge lines out but adds no lines between
    // them.
    if (second) {
        if (third) {
            out[count++] = line(1.0f, 9.08f, 8.92f, BAND_DASHED);
            out[count++] = line(-1.0f, 8.92f, 9.08f, BAND_DASHED);
            // The inner pair is mirrored across its width by swapping the two u values; the
            // positions stay in right-to-left order.
            out[count++] = line(1.0f, 4.58f, 4.42f, BAND_DASHED, true);
            out[count++] = line(-1.0f, 4.42f, 4.58f, BAND_DASHED, true);
        } else {
            out[count++] = line(1.0f, 4.58f, 4.42f, BAND_DASHED);
            out[count++] = line(-1.0f, 4.42f, 4.58f, BAND_DASHED);
        }
    }
    return count;
}

// Corner texture coordinates of the four crack tiles and the corner each rotation gives vertex v.
constexpr float CRACK_TILES[4][4][2] = {
    {{0.0f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.0f}, {0.5f, 0.5f}},
    {{0.5f, 0.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}, {1.0f, 0.5f}},
    {{0.0f, 0.5f}, {0.0f, 1.0f}, {0.5f, 0.5f}, {0.5f, 1.0f}},
    {{0.5f, 0.5f}, {0.5f, 1.0f}, {1.0f, 0.5f}, {1.0f, 1.0f}},
};
// Each row is the one before turned by a further quarter, so a tile is rotated but not mirrored.
constexpr uint32_t CRACK_ROTATIONS[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {3, 2, 1, 0}, {2, 0, 3, 1}};
// The two triangles of a crack quad on the right side and, wound the other way, on the left.
constexpr uint32_t CRACK_QUAD[2][6] = {{0, 2, 1, 1, 2, 3}, {0, 1, 2, 2, 1, 3}};

// A float in [0, 1) from the top 23 bits of a draw.
float unit_float(mt19937_t& random) {
    // 23 bits convert to float exactly and 8388608 is 2^23, so the largest result is 1 - 2^-23 and
    // rounding cannot produce 1.
    return float(random.next_u32() >> 9) * (1.0f / 8388608.0f);
}

// Mask coordinates of the start patch's eight vertices by width class.
constexpr float PATCH_MASK[3][8][2] = {
    {{0, 1}, {0.5f, 1}, {0, 0}, {0.5f, 0}, {0.5f, 1}, {1, 1}, {0.5f, 0}, {1, 0}},
    {{0, 1}, {1, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 0}},
    {{0, 1}, {2, 1}, {0, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 0}, {2, 0}},
};
// Vertices 0 to 3 are the first step of the right carriageway strip and 4 to 7 that of the left
// one, wound as strip_indices winds them.
constexpr uint16_t PATCH_INDICES[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};

// The patch vertices: their texture coordinates serve as sets 0 and 2.
constexpr r_vertex_element_t patch_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_FLOAT3), R_ATTR_NORMAL},
    {r_element_word(24, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(28, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
    {r_element_word(28, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0 + 2},
};
// The mask coordinates come from a buffer of their own with nothing but two floats per vertex,
// because the segment's vertex has room for one texture set.
constexpr r_vertex_element_t patch_mask_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0 + 1},
};
const r_vertex_format_t patch_vertex_format = {sizeof(pnct_vertex_t), 5, patch_elements,
                                               &r_default_accessor};
const r_vertex_format_t patch_mask_format = {2 * sizeof(float), 1, patch_mask_elements,
                                             &r_default_accessor};

} // namespace

// Writes parts 0 to 3 and 5 in one walk over the sections. Neighbouring strips compute a shared
// edge with the same expression, which keeps them free of gaps. It has to run before the kerbs and
// the start patch, since both read the vertices written here.
void road_build_surface(segment_t* segment, const road_build_t& build,
                        const road_section_params_t& params) {
    const uint32_t n = build.steps;
    const uint32_t k = 2 * n + 2;
    const bool centre = segment->vertex_counts[ROAD_PART_CENTRE_BANDS] > 0;
    const float ui = params.inner_u, uo = params.outer_u;
    // On a one-way road the texture runs once across both carriageways; otherwise it is mirrored
    // about the centre. With inner 0 and outer 1, one way gives u = 1, 0.5, 0.5, 0 from right to
    // left, and two way gives 1, 0, 0, 1.
    const float um = ui + (uo - ui) * 0.5f;
    const float right_inner_u = params.one_way ? um : ui;
    const float left_inner_u = right_inner_u;
    const float left_outer_u = params.one_way ? ui : uo;
    const float w = params.width;
    const float lift = params.city ? ROAD_KERB_HEIGHT : 0.0f;
    pnct_vertex_t* road = segment->vertex_data[ROAD_PART_CARRIAGEWAY];
    pnct_vertex_t* right = segment->vertex_data[ROAD_PART_SHOULDER_RIGHT];
    pnct_vertex_t* left = segment->vertex_data[ROAD_PART_SHOULDER_LEFT];
    pnct_vertex_t* bands = segment->vertex_data[ROAD_PART_CENTRE_BANDS];
    pnct_vertex_t* strip = segment->vertex_data[ROAD_PART_CENTRE_STRIP];
    for (road_section_walk_t walk(params, n); !walk.done(); walk.advance()) {
        const road_section_t& s = walk.section();
        const uint32_t i = 2 * s.index;
        const vec3_t& S = s.right;
        const vec3_t& N = s.normal;
        const float c = s.centre;
        const float v = s.v;
        // Each half of the road has its own height offset from the curve, so the two carriageways
        // may lie at different levels.
        const vec3_t r0 = raised(s.point, s.right_height);
        const vec3_t l0 = raised(s.point, s.left_height);
        road[i] = road_vertex(segment, r0 + (w + c) * S, N, uo, v, true);
        road[i + 1] = road_vertex(segment, r0 + c * S, N, right_inner_u, v, true);
        road[k + i] = road_vertex(segment, l0 - c * S, N, left_inner_u, v, true);
        road[k + i + 1] = road_vertex(segment, l0 - (w + c) * S, N, left_outer_u, v, true);
        // The bands reach 1 m inwards from the carriageway edge at c, and the strip fills the
        // space between them. A band's u runs back towards the outer value at the carriageway's
        // own scale, (outer - inner) / w per metre, so the texture continues mirrored: with w =
        // 4.5, inner 0 and outer 1, the band ends at about 0.222.
        if (centre) {
            bands[i] = road_vertex(segment, r0 + c * S, N, right_inner_u, v, false);
            bands[i + 1] = road_vertex(segment, r0 + (c - 1.0f) * S, N,
                                       right_inner_u + (uo - right_inner_u) / w, v, true);
            bands[k + i] = road_vertex(segment, l0 - (c - 1.0f) * S, N,
                                       left_inner_u + (left_outer_u - left_inner_u) / w, v, true);
            bands[k + i + 1] = road_vertex(segment, l0 - c * S, N, left_inner_u, v, false);
            strip[i] = road_vertex(segment, r0 + (c - 1.0f) * S, N, 0.0f, 0.0f, true);
            strip[i + 1] = road_vertex(segment, l0 - (c - 1.0f) * S, N, 0.0f, 0.0f, true);
        }
        // The lift is zero outside cities, where the shoulder starts at the carriageway edge w +
        // c. In a city the sidewalk is raised and starts 1 m further out; road_build_kerbs fills
        // that gap.
        const vec3_t r1 = raised(r0, lift);
        const vec3_t l1 = raised(l0, lift);
        right[i] = road_vertex(segment, r1 + (w + c + params.right_shoulder_width) * S, N,
                               params.right_shoulder_outer_u, v, true);
        right[i + 1] =
            road_vertex(segment, params.city ? r1 + (w + c + 1.0f) * S : r0 + (w + c) * S, N,
                        params.right_shoulder_inner_u, v, false);
        left[i] = road_vertex(segment, params.city ? l1 - (w + c + 1.0f) * S : l0 - (w + c) * S, N,
                              params.left_shoulder_inner_u, v, false);
        left[i + 1] = road_vertex(segment, l1 - (w + c + params.left_shoulder_width) * S, N,
                                  params.left_shoulder_outer_u, v, true);
    }
    // Carriageways: with the start patch the patch draws the first step of both strips.
    uint16_t* out = segment->index_data[ROAD_PART_CARRIAGEWAY];
    const uint32_t from = build.start_patch ? 1 : 0;
    // The vertices of the first step are written even when its indices are skipped, because
    // road_build_start_patch copies them. The left strip's indices follow the right strip's
    // without a gap, while its vertices begin at k.
    out = strip_indices(out, 0, from, n);
    strip_indices(out, k, from, n);
    strips_indices(segment, ROAD_PART_SHOULDER_RIGHT, 1, n);
    strips_indices(segment, ROAD_PART_SHOULDER_LEFT, 1, n);
    if (centre) {
        strips_indices(segment, ROAD_PART_CENTRE_BANDS, 2, n);
        strips_indices(segment, ROAD_PART_CENTRE_STRIP, 1, n);
    }
}

// Fills the 1 m gap between carriageway and raised sidewalk with three strips per side: top,
// upright face and gutter. Outer points are read back from the finished road and shoulder
// vertices, so road_build_surface has to run first and the edges match exactly.
void road_build_kerbs(segment_t* segment, const road_build_t& build,
                      const road_section_params_t& params) {
    if (segment->vertex_counts[ROAD_PART_KERBS] == 0)
        return;
    const uint32_t n = build.steps;
    const uint32_t k = 2 * n + 2;
    const pnct_vertex_t* road = segment->vertex_data[ROAD_PART_CARRIAGEWAY];
    const pnct_vertex_t* right = segment->vertex_data[ROAD_PART_SHOULDER_RIGHT];
    const pnct_vertex_t* left = segment->vertex_data[ROAD_PART_SHOULDER_LEFT];
    pnct_vertex_t* kerb = segment->vertex_data[ROAD_PART_KERBS];
    auto at = [](const pnct_vertex_t& v) {
        return vec3_t{v.position[0], v.position[1], v.position[2]};
    };
    constexpr float third = 1.0f / 3.0f, two_thirds = 2.0f / 3.0f;
    for (road_section_walk_t walk(params, n); !walk.done(); walk.advance()) {
        const road_section_t& s = walk.section();
        const uint32_t i = 2 * s.index;
        const vec3_t& S = s.right;
        const vec3_t& N = s.normal;
        // The kerb face stands in the middle of the gap. With w = 9 and c = 0 the road ends at 9,
        // the face is at 9.5 and the sidewalk begins at 10.
        const float e = params.width + s.centre + 0.5f;
        const float v = s.v;
        const vec3_t kb = raised(s.point, s.right_height) + e * S;
        const vec3_t kt = raised(kb, ROAD_KERB_HEIGHT);
        const vec3_t lb = raised(s.point, s.left_height) - e * S;
        const vec3_t lt = raised(lb, ROAD_KERB_HEIGHT);
        // These normals lean halfway between up and towards the road. The top and face strips
        // share them at the upper edge, so the light runs smoothly over it, while the foot has
        // separate face and gutter normals and keeps a sharp crease.
        const vec3_t d1 = unit(N - S);
        const vec3_t d2 = unit(N + S);
        // The six strips run from the right sidewalk to the left one, each with its right point
        // first. The left three mirror the right three, so their u values run backwards through
        // the same thirds of the texture.
        const vec3_t strips[6][2] = {{at(right[i + 1]), kt},    {kt, kb}, {kb, at(road[i])},
                                     {at(road[k + i + 1]), lb}, {lb, lt}, {lt, at(left[i])}};
        const vec3_t normals[6][2] = {{N, d1}, {d1, -S}, {N, N}, {N, N}, {S, d2}, {d2, N}};
        const float us[6][2] = {{0.0f, third},      {third, two_thirds}, {two_thirds, 1.0f},
                                {1.0f, two_thirds}, {two_thirds, third}, {third, 0.0f}};
        for (uint32_t strip = 0; strip < 6; ++strip)
            for (uint32_t side = 0; side < 2; ++side)
                kerb[strip * k + i + side] = road_vertex(
                    segment, strips[strip][side], normals[strip][side], us[strip][side], v, true);
    }
    strips_indices(segment, ROAD_PART_KERBS, 6, n);
}

// Lays every line as a strip in the plane of its carriageway, using the same section points and
// side heights as road_build_surface, so the lines follow changes in centre width and height.
void road_build_markings(segment_t* segment, const road_build_t& build,
                         const road_section_params_t& params, const road_look_t& look) {
    marking_line_t lines[8];
    const uint32_t count = marking_lines(look, lines);
    const uint32_t n = build.steps;
    const uint32_t k = 2 * n + 2;
    // The counting step sized the part for exactly these lines.
    if (count == 0 || segment->vertex_counts[ROAD_PART_MARKINGS] != count * k)
        return;
    pnct_vertex_t* out = segment->vertex_data[ROAD_PART_MARKINGS];
    for (road_section_walk_t walk(params, n); !walk.done(); walk.advance()) {
        const road_section_t& s = walk.section();
        const vec3_t pr = raised(s.point, s.right_height);
        const vec3_t pl = raised(s.point, s.left_height);
        for (uint32_t l = 0; l < count; ++l) {
            const marking_line_t& m = lines[l];
            const vec3_t& base = m.side > 0.0f ? pr : pl;
            const float v = s.v * m.v_scale;
            pnct_vertex_t* pair = out + l * k + 2 * s.index;
            pair[0] = road_vertex(segment, base + (m.side * (s.centre + m.offset_a)) * s.right,
                                  s.normal, m.u_a, v, true);
            pair[1] = road_vertex(segment, base + (m.side * (s.centre + m.offset_b)) * s.right,
                                  s.normal, m.u_b, v, true);
        }
    }
    strips_indices(segment, ROAD_PART_MARKINGS, count, n);
}

// Draws the first step of both carriageways with a material that blends this road into the
// previous one. The mesh lives in the segment's own part, but its proto is made here because it
// needs a second texture set.
void road_build_start_patch(segment_t* segment, const road_build_t& build, const road_item_u* road,
                            const road_look_t& look, const road_defs_t& defs, int32_t item_index) {
    if (!build.start_patch)
        return;
    const uint32_t k = 2 * build.steps + 2;
    const pnct_vertex_t* carriageway = segment->vertex_data[ROAD_PART_CARRIAGEWAY];
    pnct_vertex_t* patch = segment->vertex_data[ROAD_PART_START_PATCH];
    // The first four vertices of a strip are sections 0 and 1, which is the whole of step 0. This
    // needs the carriageway vertices to be finished.
    std::memcpy(patch, carriageway, 4 * sizeof(pnct_vertex_t));
    std::memcpy(patch + 4, carriageway + k, 4 * sizeof(pnct_vertex_t));
    std::memcpy(segment->index_data[ROAD_PART_START_PATCH], PATCH_INDICES, sizeof PATCH_INDICES);

    // Counting made sure the previous road's shader lies inside the table.
    const road_item_u* previous = static_cast<const road_item_u*>(road_previous_item(road));
    const uint32_t materials = defs.road_material_count;
    const auto shader_ok = [&](int32_t shader) {
        // Entry 0 of the list is the not-found material, so definition i sits at i + 1 and that
        // entry must lie inside the table: with 10 entries the highest valid shader is 8.
        return shader >= 0 && uint32_t(shader) + 1 < materials;
    };
    if (!previous || !shader_ok(road->road_shader) || !shader_ok(previous->road_shader))
        return;
    const auto mask_two = [](int32_t shader) { return shader == 7 || shader == 8; };
    // Shaders 7 and 8 on either road force transition 2. Otherwise the parity of the item index
    // picks 0 or 1, so a rebuild under the same index keeps its mask.
    const uint32_t mask = mask_two(road->road_shader) || mask_two(previous->road_shader)
                              ? 2
                              : uint32_t(item_index) % 2;
    material_tie_t blend = create_mask_blend_material(
        defs.road_materials[road->road_shader + 1].get(),
        defs.road_materials[previous->road_shader + 1].get(), defs.transitions[mask]);
    if (!blend.get() || !blend->item)
        return;
    const float w = look.side_width;
    // The class decides how often the mask repeats across the road: half a mask per carriageway
    // below 5, one from 5, two from 10. Widths 4.5, 9 and 13.5 give classes 0, 1 and 2. Along the
    // road the mask runs from 1 at section 0 to 0 at section 1.
    const uint32_t width_class = w < 5.0f ? 0 : (w < 10.0f ? 1 : 2);

    r_proto_t* proto = gfx_proto_create();
    if (!proto)
        return;
    proto->set_material(blend->item);
    const bool tunnel =
        road->right.railing == ROAD_TUNNEL_RAILING || road->left.railing == ROAD_TUNNEL_RAILING;
    proto->packets =
        segment_packet_list(tunnel ? SEGMENT_PACKETS_SCENE_LIGHT : SEGMENT_PACKETS_VEHICLE_LIGHT);
    const buffer_ref_t vertices(&patch_vertex_format, nullptr, patch, 8);
    const buffer_ref_t mask_coords(&patch_mask_format, nullptr, PATCH_MASK[width_class], 8);
    const buffer_ref_t indices(&index16_format, nullptr, segment->index_data[ROAD_PART_START_PATCH],
                               12);
    if (!proto->add_buffer_ref(vertices) || !proto->add_buffer_ref(mask_coords) ||
        !proto->indices.prepend_copy(proto->indices.count(), indices)) {
        // The proto is not yet linked to the segment at this point, so it has to be released here
        // on failure.
        gfx_proto_release(proto);
        return;
    }
    proto->primitive = PRIM_TRIANGLES;
    // The layout released the segment's earlier extra proto.
    segment->extra_proto = proto;
}

// Scatters square decals of 4 m, one per carriageway in every crack row, on the finished curve.
// The segment flag follows the road's setting even when no row fits.
void road_build_cracks(segment_t* segment, const road_build_t& build,
                       const road_section_params_t& params, const road_item_u* road,
                       int32_t item_index) {
    const uint32_t flags = road->map_flags;
    if (!(flags & ROAD_CRACKS)) {
        segment->flags &= ~SEGMENT_CRACKS;
        return;
    }
    segment->flags |= SEGMENT_CRACKS;
    // A row is two quads of four vertices, one on each side.
    const uint32_t rows = build.crack_vertices / 8;
    if (rows == 0)
        return;
    const uint32_t part = ROAD_PARTS_BASE + build.extra_parts;
    pnct_vertex_t* vertices = segment->vertex_data[part];
    uint16_t* indices = segment->index_data[part];
    mt19937_t random;
    // The seed depends on the item index alone, so a rebuild repeats the same cracks. Adding,
    // removing or reordering draws below changes the pattern of every later quad.
    random.seed((uint32_t(item_index) + 666u) * 333u);
    const bool half = (flags & ROAD_HALF_STEP) != 0;
    // Half-step roads have sections twice as dense, so the doubled stride keeps the spacing of the
    // rows along the road.
    const uint32_t stride = half ? 4 : 2;
    const float o = half ? 0.1f : 0.35f;
    const uint32_t n = build.steps;
    // When n is not a multiple of the stride the rows start later: n = 8 with stride 4 starts at
    // section 0, n = 10 at section 3 and then 7. The row limit in the loop keeps the writes within
    // the counted vertices.
    uint32_t next_row = n % stride ? stride - 1 : 0;
    uint32_t row = 0;
    const float w = params.width;
    for (road_section_walk_t walk(params, n); !walk.done() && row < rows; walk.advance()) {
        const road_section_t& s = walk.section();
        if (s.index != next_row)
            continue;
        next_row += stride;
        for (uint32_t side = 0; side < 2; ++side) {
            float jitter = 0.0f;
            // About 30% of the quads keep their place, 49% move back by o and 21% move forward by
            // o, in units of a step. With index 4, n = 10 and o = 0.35, t is 0.435, 0.4 or 0.47.
            // The second draw happens only when the first one passes.
            if (unit_float(random) <= 0.7f)
                jitter = unit_float(random) >= 0.3f ? -o / float(n) : o / float(n);
            const float t = (float(s.index) + o) / float(n) + jitter;
            vec3_t p, tangent, right, normal;
            road_curve_frame(params, t, p, tangent, right, normal);
            const vec3_t base = raised(p, side == 0 ? s.right_height : s.left_height);
            // Turning the right vector round makes d count outwards on the left as well. This
            // mirrors the quad, which is why CRACK_QUAD holds a reversed winding for side 1.
            if (side == 1)
                right = -right;
            const uint32_t tile = random.next_below(4);
            const float u = unit_float(random);
            const uint32_t rotation = random.next_below(4);
            // Leaving 4 m free keeps the quad on the carriageway when w is at least 4: with w = 9
            // and c = 1, d lies between 1 and 6 and the outer edge stays within w + c = 10.
            const float d = s.centre + (w - 4.0f) * u;
            // The quad is flat and follows the tangent at its start; it is not bent along the
            // curve.
            const vec3_t along = 4.0f * tangent;
            const vec3_t corners[4] = {base + d * right, base + (d + 4.0f) * right,
                                       base + along + d * right, base + along + (d + 4.0f) * right};
            // Quads are stored right then left for each row: the left quad of row 1 starts at
            // vertex 12 and index 18.
            const uint32_t q = (2 * row + side) * 4;
            for (uint32_t v = 0; v < 4; ++v) {
                const float(&uv)[2] = CRACK_TILES[tile][CRACK_ROTATIONS[rotation][v]];
                vertices[q + v] = road_vertex(segment, corners[v], normal, uv[0], uv[1], true);
            }
            uint16_t* quad = indices + (2 * row + side) * 6;
            for (uint32_t x = 0; x < 6; ++x)
                quad[x] = uint16_t(q + CRACK_QUAD[side][x]);
        }
        ++row;
    }
}

} // namespace kelvo
