// Railings on road segments: one piece per step bent between consecutive sections at the
// lateral offset and height, mirroring and its winding, continuity with the neighbouring roads,
// the piece choice for the step length, blend factors, protos, and the railing models, indices
// and sizes that are refused.
#include "railing_fixture.h"

#include "kernel/math/vector.h"
#include "render/draw/r_proto.h"
#include "world/defs/resource_server.h"

#include <cmath>

namespace kelvo {

namespace {

constexpr uint32_t BOX_VERTICES = 24;
constexpr uint32_t BOX_INDICES = 36;

// The piece (start, centre or end) and kind a placed step shows, told by its height: the mean
// y of its box less the side's height offset.
int32_t piece_at(const pnct_vertex_t* v, float height, bool half_step, bool collision) {
    float y = 0.0f;
    for (uint32_t k = 0; k < BOX_VERTICES; ++k)
        y += v[k].position[1];
    y = y / float(BOX_VERTICES) - height;
    for (uint32_t p = 0; p < RAILING_PIECES; ++p)
        if (std::fabs(y - RAILING_HEIGHT[half_step][collision][p]) < 0.01f)
            return int32_t(p);
    return -1;
}

// The pieces of each step of a side, visual and collision.
std::vector<int32_t> pieces_of(const segment_t* s, uint32_t side, bool collision,
                               bool half_step = false) {
    const uint32_t part = (collision ? RAILING_PART_COLLISION : RAILING_PART_VISUAL) + side;
    std::vector<int32_t> out;
    for (uint32_t v = 0; v + BOX_VERTICES <= s->vertex_counts[part]; v += BOX_VERTICES)
        out.push_back(piece_at(s->vertex_data[part] + v, 0.0f, half_step, collision));
    return out;
}

// +1 when the counter-clockwise normal of the triangle (a, b, c) points away from centre, -1
// when towards it.
int facing(const vec3_t& a, const vec3_t& b, const vec3_t& c, const vec3_t& centre) {
    const vec3_t u = b - a, w = c - a;
    const vec3_t normal = {u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    return vec3_dot(normal, (a + b + c) * (1.0f / 3.0f) - centre) > 0.0f ? 1 : -1;
}

} // namespace

class RailingPlacement : public railing_fixture {};

// A straight road of three steps: each step of each side holds its piece with the model's
// w = 0 vertices on the previous section and w = 1 on the current one, at the lateral offset
// (railing offset plus centre half width) and raised by the side's height. The right railing is
// mirrored unless inverted, the left one only when inverted; visual triangles keep the model's
// facing either way, collision triangles are reversed.
TEST_F(RailingPlacement, PiecesLandBetweenConsecutiveSectionsAtTheOffset) {
    struct case_t {
        const char* name;
        uint32_t flags;
        int32_t look;
        int32_t right_height_cm, left_height_cm;
        float right_lateral, left_lateral; // offsets 250 and 100 cm, plus the centre half width
        bool right_mirrored, left_mirrored;
    } cases[] = {
        {"default", 0, 0, 0, 0, 2.5f, -1.0f, true, false},
        {"inverted", ROAD_INVERT_RIGHT_RAILING | ROAD_INVERT_LEFT_RAILING, 0, 0, 0, 2.5f, -1.0f,
         false, true},
        {"right inverted", ROAD_INVERT_RIGHT_RAILING, 0, 0, 0, 2.5f, -1.0f, false, false},
        {"centre strip and heights", 0, 1, 100, -50, 3.5f, -2.0f, true, false},
    };
    const model_write::piece_t models[RAILING_PIECES] = {
        box_piece(15.0f, RAILING_HEIGHT[0][0][0], false),
        box_piece(15.0f, RAILING_HEIGHT[0][0][1], false),
        box_piece(15.0f, RAILING_HEIGHT[0][0][2], false)};
    // How the model's box triangles face their centre, which the visual pieces keep and the
    // collision pieces reverse.
    vec3_t model_centre = {0, 0, 0};
    for (const vec3_t& at : models[0].positions)
        model_centre = model_centre + at * (1.0f / BOX_VERTICES);
    const std::vector<uint16_t>& mi = models[0].indices;
    const int model_facing = facing(models[0].positions[mi[0]], models[0].positions[mi[1]],
                                    models[0].positions[mi[2]], model_centre);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // 44 m: three steps (45 m would be four, 45 x (1/15) rounding up).
        road_item_u* r = straight(0.0f, 44.0f, c.flags);
        r->look = c.look;
        r->right.railing_offset = 250;
        r->left.railing_offset = 100;
        r->right.height_offset = c.right_height_cm;
        r->left.height_offset = c.left_height_cm;
        segment_t* s = built(r);
        for (uint32_t side = 0; side < 2; ++side) {
            SCOPED_TRACE(side);
            const uint32_t part = RAILING_PART_VISUAL + side;
            const bool mirrored = side == 0 ? c.right_mirrored : c.left_mirrored;
            const float lateral = side == 0 ? c.right_lateral : c.left_lateral;
            const float height = float(side == 0 ? c.right_height_cm : c.left_height_cm) * 0.01f;
            ASSERT_EQ(s->vertex_counts[part], 3 * BOX_VERTICES);
            ASSERT_EQ(s->index_counts[part], 3 * BOX_INDICES);
            ASSERT_EQ(s->vertex_counts[part + 3], 3 * BOX_VERTICES);
            ASSERT_EQ(s->index_counts[part + 3], 3 * BOX_INDICES);
            for (uint32_t step = 1; step <= 3; ++step) {
                const model_write::piece_t& m = models[step - 1];
                const uint32_t base = (step - 1) * BOX_VERTICES;
                const pnct_vertex_t* v = s->vertex_data[part] + base;
                vec3_t centre = {0, 0, 0};
                for (uint32_t k = 0; k < BOX_VERTICES; ++k) {
                    const vec3_t& at = m.positions[k];
                    const float w = at.z / 15.0f;
                    const float x = lateral + (mirrored ? at.x : -at.x);
                    const float z =
                        -44.0f / 3.0f * (float(step - 1) * (1.0f - w) + float(step) * w);
                    EXPECT_NEAR(v[k].position[0], x, 1e-4f) << step << " " << k;
                    EXPECT_NEAR(v[k].position[1], at.y + height, 1e-4f) << step << " " << k;
                    EXPECT_NEAR(v[k].position[2], z, 1e-4f) << step << " " << k;
                    // The model turned to run along -z (x to -x), then reflected across x.
                    const vec3_t& n = m.normals[k];
                    EXPECT_NEAR(v[k].normal[0], mirrored ? n.x : -n.x, 1e-5f);
                    EXPECT_NEAR(v[k].normal[1], n.y, 1e-5f);
                    EXPECT_NEAR(v[k].normal[2], -n.z, 1e-5f);
                    EXPECT_EQ(v[k].color >> 24, 0xFFu);
                    EXPECT_EQ(v[k].tex_coord[0], m.texcoords[k].x);
                    centre = centre + railing_position(v[k]) * (1.0f / BOX_VERTICES);
                }
                // Indices: the model's plus the step's base; mirrored pieces swap two.
                const uint16_t* idx = s->index_data[part] + (step - 1) * BOX_INDICES;
                for (uint32_t k = 0; k < BOX_INDICES; k += 3) {
                    const uint32_t b = mirrored ? 2 : 1, d = mirrored ? 1 : 2;
                    EXPECT_EQ(idx[k], m.indices[k] + base);
                    EXPECT_EQ(idx[k + 1], m.indices[k + b] + base);
                    EXPECT_EQ(idx[k + 2], m.indices[k + d] + base);
                    EXPECT_EQ(facing(railing_position(s->vertex_data[part][idx[k]]),
                                     railing_position(s->vertex_data[part][idx[k + 1]]),
                                     railing_position(s->vertex_data[part][idx[k + 2]]), centre),
                              model_facing)
                        << "visual triangle " << k / 3 << " of step " << step;
                }
                // The collision box of the step, positions only, facing in.
                const pnct_vertex_t* cv = s->vertex_data[part + 3];
                const uint16_t* ci = s->index_data[part + 3] + (step - 1) * BOX_INDICES;
                vec3_t collision_centre = {0, 0, 0};
                for (uint32_t k = 0; k < BOX_VERTICES; ++k) {
                    collision_centre =
                        collision_centre + railing_position(cv[base + k]) * (1.0f / BOX_VERTICES);
                    EXPECT_EQ(cv[base + k].color, 0u);
                }
                for (uint32_t k = 0; k < BOX_INDICES; k += 3)
                    EXPECT_EQ(facing(railing_position(cv[ci[k]]), railing_position(cv[ci[k + 1]]),
                                     railing_position(cv[ci[k + 2]]), collision_centre),
                              -model_facing)
                        << "collision triangle " << k / 3 << " of step " << step;
                EXPECT_NEAR(collision_centre.x, lateral, 1e-4f);
            }
        }
    }
}

// Steps 1 .. n take start, centre .. centre, end; only roads of more than one step have
// railings; with "Half road step" the 5 m pieces are bent over 5 m, their factors from the
// extent of "center5m".
TEST_F(RailingPlacement, EachStepTakesOnePieceOfTheStepLength) {
    struct case_t {
        float length;
        uint32_t flags;
        std::vector<int32_t> pieces;
    } cases[] = {
        {15.0f, 0, {}},
        {30.0f, 0, {RAILING_START, RAILING_END}},
        {59.0f, 0, {RAILING_START, RAILING_CENTRE, RAILING_CENTRE, RAILING_END}},
        {5.0f, ROAD_HALF_STEP, {}},
        {10.0f, ROAD_HALF_STEP, {RAILING_START, RAILING_END}},
        {14.0f, ROAD_HALF_STEP, {RAILING_START, RAILING_CENTRE, RAILING_END}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.length);
        const bool half = (c.flags & ROAD_HALF_STEP) != 0;
        segment_t* s = built(straight(0.0f, c.length, c.flags));
        for (uint32_t side = 0; side < 2; ++side) {
            EXPECT_EQ(pieces_of(s, side, false, half), c.pieces);
            EXPECT_EQ(pieces_of(s, side, true, half), c.pieces);
            EXPECT_EQ(s->index_counts[RAILING_PART_VISUAL + side], c.pieces.size() * BOX_INDICES);
            EXPECT_EQ(s->protos[RAILING_PART_VISUAL + side] != nullptr, !c.pieces.empty());
        }
        if (c.pieces.empty())
            continue;
        // The last step's far end lies on the road's end.
        float far = 0.0f;
        const pnct_vertex_t* v = s->vertex_data[RAILING_PART_VISUAL];
        for (uint32_t k = 0; k < s->vertex_counts[RAILING_PART_VISUAL]; ++k)
            far = std::fmin(far, v[k].position[2]);
        EXPECT_NEAR(far, -c.length, 1e-3f);
        EXPECT_TRUE(warnings().empty());
    }
}

// Two consecutive roads with the same railing, invert bit and offset on a side share the
// railing there: the first has no end piece, the second no start piece. Any difference on
// that side gives both roads both pieces; the other side stays continuous.
TEST_F(RailingPlacement, ConsecutiveRoadsWithEqualRailingsContinue) {
    struct case_t {
        const char* name;
        uint32_t second_flags;
        int16_t second_railing, second_offset;
        bool continuous;
    } cases[] = {
        {"equal", 0, 0, 0, true},
        {"other offset", 0, 0, 20, false},
        {"inverted", ROAD_INVERT_RIGHT_RAILING, 0, 0, false},
        {"other railing", 0, 18, 0, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        node_item_u* middle = node({0, 0, -30}, {0, 0, -1});
        road_item_u* first = road(node({0, 0, 0}, {0, 0, -1}), middle, 30.0f);
        road_item_u* second = road(middle, node({0, 0, -60}, {0, 0, -1}), 30.0f, c.second_flags);
        second->right.railing = c.second_railing;
        second->right.railing_offset = c.second_offset;
        // Built in either order, the result is the same.
        segment_t* b = built(second);
        segment_t* a = built(first);
        const std::vector<int32_t> both = {RAILING_START, RAILING_END};
        const std::vector<int32_t> first_half = {RAILING_START, RAILING_CENTRE};
        const std::vector<int32_t> second_half = {RAILING_CENTRE, RAILING_END};
        for (bool collision : {false, true}) {
            EXPECT_EQ(pieces_of(a, 0, collision), c.continuous ? first_half : both);
            EXPECT_EQ(pieces_of(b, 0, collision), c.continuous ? second_half : both);
            EXPECT_EQ(pieces_of(a, 1, collision), first_half);
            EXPECT_EQ(pieces_of(b, 1, collision), second_half);
        }
    }
}

// Blend factors: w = (z - min) / (max - min) over the centre piece of the step length, snapped
// to 0 and 1 within 0.001; factors above 1 stay. Only pieces that railing parts name get
// factors. A railing prepared again on an unusable model keeps nothing.
TEST_F(RailingPlacement, BlendFactorsFollowTheCentrePieceOfTheirStepLength) {
    using namespace model_write;
    geometry_t g;
    const float zs[] = {0.0005f, 7.5f, 14.9995f, 16.5f, -1.0f, 2.0f};
    // Centre pieces first: piece 0 is "center15m".
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t c = 0; c < 2; ++c)
            for (uint32_t p : {RAILING_CENTRE, RAILING_START, RAILING_END}) {
                piece_t piece = box_piece(h ? 5.0f : 15.0f, 1.0f, false);
                if (h == 0 && c == 0 && p == RAILING_START)
                    for (uint32_t k = 0; k < 6; ++k)
                        piece.positions[k].z = zs[k];
                g.pieces.push_back(piece);
                g.parts.push_back({RAILING_NAMES[h][c][p], 1, uint32_t(g.pieces.size() - 1), 0, 0});
            }
    g.pieces.push_back(box_piece(15.0f, 1.0f, false));
    g.parts.push_back({"other", 1, uint32_t(g.pieces.size() - 1), 0, 0});
    write_railing_model("/model/snap", g);
    railing_model_t railing;
    railing.model = get_model_desc_resource(string("/model/snap.kmd"));
    ASSERT_NE(railing.model.get(), nullptr);
    ASSERT_TRUE(railing_model_prepare(railing, 0));
    ASSERT_NE(railing.instance.get(), nullptr);
    ASSERT_EQ(railing.factor_pieces, 13u);
    const float expected[] = {0.0f, 0.5f, 1.0f, 1.1f, 0.0f, 2.0f / 15.0f};
    for (uint32_t k = 0; k < 6; ++k)
        EXPECT_NEAR(railing.factors[1][k], expected[k], 1e-6f) << k;
    // The 5 m start piece over z 0 .. 5 runs from 0 to 1 by center5m's extent.
    const float* start5 = railing.factors[7];
    ASSERT_NE(start5, nullptr);
    for (uint32_t k = 0; k < BOX_VERTICES; ++k) {
        const float z = box_piece(5.0f, 1.0f, false).positions[k].z;
        EXPECT_EQ(start5[k], z > 2.5f ? 1.0f : 0.0f) << k;
    }
    EXPECT_EQ(railing.factors[12], nullptr);
    int32_t visual[RAILING_PIECES], collision[RAILING_PIECES];
    railing_find_pieces(visual, collision, railing, true);
    EXPECT_EQ(visual[RAILING_START], 7);
    EXPECT_EQ(visual[RAILING_END], 8);
    EXPECT_EQ(collision[RAILING_CENTRE], 9);
    railing_find_pieces(visual, collision, railing, false);
    EXPECT_EQ(visual[RAILING_CENTRE], 0);
    EXPECT_EQ(collision[RAILING_START], 4);

    // Prepared again on a model that cannot serve, it lets go of what it had.
    railing.model = get_model_desc_resource(string("/model/rail1.kmd"));
    EXPECT_FALSE(railing_model_prepare(railing, 0));
    EXPECT_TRUE(railing.refused);
    EXPECT_EQ(railing.instance.get(), nullptr);
    EXPECT_EQ(railing.factors, nullptr);
}

// The visual parts draw with the material of piece 0 of the railing's instance, with the
// default packets, or the scene-light packets when either railing is the tunnel railing 18;
// the collision parts have no proto.
TEST_F(RailingPlacement, VisualPartsGetProtosAndTheTunnelRailingTheSceneLight) {
    r_packet_list_t lists[SEGMENT_PACKET_KINDS];
    for (int32_t k = 0; k < SEGMENT_PACKET_KINDS; ++k)
        segment_set_packet_list(k, &lists[k]);
    for (int16_t left : {int16_t(0), ROAD_TUNNEL_RAILING}) {
        road_item_u* r = straight(0.0f, 45.0f);
        r->left.railing = left;
        segment_t* s = built(r);
        const r_packet_list_t* expected =
            &lists[left == ROAD_TUNNEL_RAILING ? SEGMENT_PACKETS_SCENE_LIGHT
                                               : SEGMENT_PACKETS_DEFAULT];
        for (uint32_t side = 0; side < 2; ++side) {
            const r_proto_t* proto = s->protos[RAILING_PART_VISUAL + side];
            ASSERT_NE(proto, nullptr);
            EXPECT_EQ(proto->packets, expected);
            EXPECT_EQ(proto->material.get(), world->resource_server->terrain_materials[1]->item);
            EXPECT_EQ(s->protos[RAILING_PART_COLLISION + side], nullptr);
            EXPECT_GT(s->part_radii[RAILING_PART_VISUAL + side], 20.0f);
        }
    }
    for (int32_t k = 0; k < SEGMENT_PACKET_KINDS; ++k)
        segment_set_packet_list(k, nullptr);
}

// Railings that cannot be used leave their side bare and the road built: a model without a
// centre piece or with a centre piece of no length is refused once, a model without a piece of
// the road's step length, an index outside the table, and pieces that would pass 65,535
// vertices in one part.
TEST_F(RailingPlacement, UnusableRailingsLeaveTheirSideBare) {
    struct case_t {
        const char* name;
        int16_t railing;
        uint32_t flags;
        float length;
        const char* message; // warning, or error with error set
        bool error;
    } cases[] = {
        {"no center5m", 1, 0, 44.0f, "Railing 1: its model has no part center5m; it is not drawn.",
         false},
        {"flat center15m", 2, 0, 44.0f,
         "Railing 2: no length along z in its part center15m; it is not drawn.", false},
        {"no end15m", 3, 0, 44.0f, "railing 3 lacks a 15 m piece; that side has no railing.",
         false},
        {"center5m without pieces", 4, 0, 44.0f,
         "Railing 4: its model has no part center5m; it is not drawn.", false},
        {"missing model", 7, 0, 44.0f, "Railing 7: its model cannot be had; it is not drawn.",
         false},
        {"outside", 19, 0, 44.0f, "the railing table", true},
        {"negative", -2, 0, 44.0f, "the railing table", true},
        {"too many vertices", 0, 0, 15.0f * 2731.0f,
         "railing 0 has more geometry than one part holds", false},
        {"too many indices", 5, 0, 15.0f * 5400.0f,
         "railing 5 has more geometry than one part holds", false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        messages.lines.clear();
        for (int build = 0; build < 2; ++build) {
            // The left side keeps a railing of its own (short roads only).
            const bool left = c.length < 100.0f;
            road_item_u* r = straight(0.0f, c.length, c.flags);
            r->right.railing = c.railing;
            r->left.railing = left ? 0 : -1;
            segment_t* s = built(r);
            EXPECT_EQ(pieces_of(s, 1, false).size(), left ? 3u : 0u);
            ASSERT_GT(s->part_count, 0u);
            EXPECT_GT(s->index_counts[ROAD_PART_CARRIAGEWAY], 0u);
            for (uint32_t part : {RAILING_PART_VISUAL, RAILING_PART_COLLISION}) {
                EXPECT_EQ(s->vertex_counts[part], 0u);
                EXPECT_EQ(s->index_counts[part], 0u);
                EXPECT_EQ(s->protos[part], nullptr);
            }
        }
        const std::vector<std::string> texts = messages.texts(c.error ? MSG_ERROR : MSG_WARNING);
        const size_t matching = size_t(std::count_if(texts.begin(), texts.end(), [&](auto& t) {
            return t.find(c.message) != std::string::npos;
        }));
        // A refused model warns on its first use only; the others on every build.
        const bool refused = c.railing == 1 || c.railing == 2 || c.railing == 4 || c.railing == 7;
        EXPECT_EQ(matching, refused ? 1u : 2u);
        EXPECT_EQ(texts.size(), matching);
    }
    // The roads still fit 16-bit indices; 2731 boxes of 24 vertices do not, nor do 5,400 x 3 x
    // RAILING_TRIANGLE_REPEATS indices 32 bits.
    EXPECT_LE(12u * 5401u + 12u, SEGMENT_PART_VERTICES_MAX);
    EXPECT_GT(24u * 2731u, SEGMENT_PART_VERTICES_MAX);
    EXPECT_GT(5400ull * 3 * RAILING_TRIANGLE_REPEATS, uint64_t(UINT32_MAX));
    // With "Half road step" the model without end15m is whole.
    road_item_u* r = straight(0.0f, 15.0f, ROAD_HALF_STEP);
    r->right.railing = 3;
    segment_t* s = built(r);
    EXPECT_EQ(pieces_of(s, 0, false, true),
              (std::vector<int32_t>{RAILING_START, RAILING_CENTRE, RAILING_END}));
}

} // namespace kelvo
