// The buildings builder: rows of box models on a straight and on a sloped edge (vertices at
// their frames, the last frame at the curve's end, the visual level and the collision
// following the slope), sectioned rows and their caps, rear corner nodes, hookups, the
// collision group, material parts kept within 16-bit indices, and models that are refused.
#include "kernel/math/vector.h"
#include "models/model_template.h"
#include "physics/physics.h"
#include "units/unit_names.h"
#include "world/item_models_fixture.h"
#include "world/items/buildings_item.h"
#include "world/recording_hookup.h"
#include "world_render/buildings/buildings_builder.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// A box of the sizes whose minimum corner is at (0, 0, 0): x from the front backwards, y up,
// z along the row.
model_write::piece_t corner_box(float sx, float sy, float sz) {
    model_write::piece_t piece = model_write::make_box(sx, sy, sz);
    for (vec3_t& at : piece.positions)
        at = {at.x + sx / 2, at.y + sy / 2, at.z + sz / 2};
    return piece;
}

struct part_spec_t {
    std::string name;
    vec3_t sizes;
    uint32_t locators = 0;
    float lift = 0; // the box's bottom above y = 0
};

class buildings_build_test : public item_models_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(item_models_fixture::SetUp());
        ASSERT_TRUE(buildings_builder_apply(0));
        // 0: a 10 m house 8 m deep and 6 m high in four variants with a lamp locator each (a
        // single-group model of five parts); 1: sectioned, start 4 m
        // long and 8 deep, centre 6 long and 7 deep, end 5 long and 5 deep; 2: flat along z
        // (no length given); 3: sectioned with more locators than parts (given a length).
        write_building("/model/house", {{"base0", {8, 6, 10}, 1},
                                        {"base1", {8, 6, 10}, 1},
                                        {"base2", {8, 6, 10}, 1},
                                        {"base3", {8, 6, 10}, 1},
                                        {"coll", {8, 6, 10}}});
        // The sectioned models have one locator per part (as many as parts is allowed).
        const std::vector<part_spec_t> sections = {
            {"start", {8, 6, 4}, 1},     {"center", {7, 6, 6}, 1},    {"end", {5, 6, 5}, 1},
            {"startcol", {8, 6, 4}, 1}, {"centercol", {7, 6, 6}, 1}, {"endcol", {5, 6, 5}, 1}};
        write_building("/model/row", sections);
        write_building("/model/flat", {{"base0", {8, 6, 0}}});
        std::vector<part_spec_t> crowded = sections;
        crowded.back().locators = 2;
        write_building("/model/crowded", crowded);
        // 4: sectioned without a start, its end first (depth from the end section); 5: its
        // centre first; 6: sectioned with one part flat along z.
        write_building("/model/tail", {{"end", {5, 6, 5}},
                                       {"center", {7, 6, 6}},
                                       {"startcol", {8, 6, 4}},
                                       {"centercol", {7, 6, 6}},
                                       {"endcol", {5, 6, 5}},
                                       {"base0", {2, 6, 3}}});
        write_building("/model/head", {{"center", {7, 6, 6}},
                                       {"end", {5, 6, 5}},
                                       {"start", {8, 6, 4}},
                                       {"startcol", {8, 6, 4}},
                                       {"centercol", {7, 6, 6}},
                                       {"endcol", {5, 6, 5}}});
        std::vector<part_spec_t> thin = sections;
        thin[2].sizes.z = 0;
        write_building("/model/thin", thin);
        // 7: three part groups, "coll" first: bases 6 m high, tops 3 m (top0, top2, top3) or
        // 6 m (top1) on them, accessories 6 m (acc0) or 8 m (acc1) high on the bases.
        const vec3_t base = {8, 6, 10}, low_top = {8, 3, 10}, high_top = {8, 6, 10};
        write_building("/model/groups", {{"coll", base},
                                         {"base0", base},
                                         {"base1", base},
                                         {"base2", base},
                                         {"base3", base},
                                         {"top0", low_top, 0, 6},
                                         {"top1", high_top, 0, 6},
                                         {"top2", low_top, 0, 6},
                                         {"top3", low_top, 0, 6},
                                         {"acc0", {2, 6, 2}, 0, 6},
                                         {"acc1", {2, 8, 2}, 0, 6}});
        std::string def = "def buildings { model_count: 9 model0: \"/model/house.kmd\"\n"
                          "model1: \"/model/row.kmd\" model2: \"/model/flat.kmd\"\n"
                          "model3: \"/model/crowded.kmd|0|5\" model4: \"/model/tail.kmd|0|7\"\n"
                          "model5: \"/model/head.kmd\" model6: \"/model/thin.kmd\"\n"
                          "model7: \"/model/groups.kmd\" model8: \"/model/row.kmd|0|0|0.01\"\n"
                          "scheme_count: 39\n"
                          "scheme0: \"houses|0\" scheme1: \"rows|1\" scheme2: \"crowded|3\"\n";
        for (uint32_t s = 3; s < 39; ++s)
            def += "scheme" + std::to_string(s) + (s == 7 ? ": \"groups|7\"\n" : ": \"s|0\"\n");
        write_file("/def/world/building.def", def + "}\n");
        world->load_resource_server();
        ASSERT_NE(world->resource_server.get(), nullptr);
        ASSERT_EQ(world->resource_server->building_models.count(), 9u);
        messages.lines.clear();
    }
    void TearDown() override {
        for (buildings_item_u* row : rows)
            row->hookups.clear();
        segments.clear();
        if (world.get() && world->resource_server.get())
            world->resource_server->building_models.clear();
        buildings_builder_apply(1);
        item_models_fixture::TearDown();
    }

    void write_building(const std::string& path, const std::vector<part_spec_t>& parts) {
        using namespace model_write;
        geometry_t g;
        const descriptor_t d = plain_descriptor(uint32_t(parts.size()));
        for (const part_spec_t& part : parts) {
            g.parts.push_back({part.name, 1, uint32_t(g.pieces.size()), part.locators,
                               uint32_t(g.locators.size())});
            g.pieces.push_back(corner_box(part.sizes.x, part.sizes.y, part.sizes.z));
            for (vec3_t& at : g.pieces.back().positions)
                at.y += part.lift;
            for (uint32_t l = 0; l < part.locators; ++l) {
                locator_t lamp;
                lamp.name = "lamp";
                lamp.has_full_name = true;
                lamp.full_name = "row.lamp";
                lamp.transform = {{1, 5, part.sizes.z / 2}, 1, {1, 0, 0, 0}};
                g.locators.push_back(lamp);
            }
        }
        write_file(path + ".kmg", write_geometry(g));
        write_file(path + ".kmd", write_descriptor(d));
    }
    // A row of the scheme on a straight edge from start to end, laid out again for it.
    buildings_item_u* add_row(uint32_t scheme, const vec3_t& start, const vec3_t& end) {
        auto* row = static_cast<buildings_item_u*>(system.create_unit(&buildings_item_u::descriptor));
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(row));
        world->number_items_and_nodes();
        row->scheme = scheme;
        row->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, start),
                        base_ctrl_u::find_or_add_node(world->nodes, end));
        vec3_t chord = end - start;
        row->length = vec3_length(chord);
        vec3_normalize(chord);
        row->nodes[0]->direction = row->nodes[1]->direction = chord;
        row->compute_layout();
        rows.push_back(row);
        return row;
    }
    segment_t* new_segment() {
        segments.push_back(std::make_unique<segment_t>(false));
        return segments.back().get();
    }
    building_model_t& model(uint32_t index) {
        return world->resource_server->building_models[index];
    }
    std::vector<std::string> warnings() const { return messages.texts(MSG_WARNING); }

    std::vector<std::unique_ptr<segment_t>> segments;
    std::vector<buildings_item_u*> rows;
};

void expect_near(const vec3_t& a, const vec3_t& b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 2e-3f) << what;
    EXPECT_NEAR(a.y, b.y, 2e-3f) << what;
    EXPECT_NEAR(a.z, b.z, 2e-3f) << what;
}

// Boxes on a straight level edge and on a straight slope: building i blends its vertices from
// frame i to frame i + 1 by z; the drawn building stays at its start frame's height while its
// collision mesh follows the slope; the last vertex lands exactly on the edge's end.
TEST_F(buildings_build_test, row_of_boxes_on_level_and_sloped_edges) {
    for (const vec3_t end : {vec3_t{30, 0, 0}, vec3_t{30, 6, 0}}) {
        const std::string slope = end.y == 0 ? "level" : "sloped";
        buildings_item_u* row = add_row(0, {0, 0, 0}, end);
        ASSERT_EQ(row->models.count(), 3u) << slope;
        segment_t* segment = new_segment();
        ASSERT_TRUE(buildings_build(segment, row, false)) << slope;
        EXPECT_EQ(segment->kind, SEGMENT_BUILDINGS);
        ASSERT_EQ(segment->part_count, 1u) << "one part per material";
        ASSERT_NE(segment->protos[0], nullptr);
        ASSERT_TRUE(buildings_create_shapes(segment, row));
        ASSERT_EQ(segment->shapes.count(), 1u);
        const physics_shape_t* mesh = segment->shapes[0].get();

        model_template_u* box = building_instance(model(0));
        ASSERT_NE(box, nullptr);
        const uint32_t count = box->vertex_counts[0];
        ASSERT_EQ(segment->vertex_counts[0], 3 * count);
        ASSERT_EQ(segment->index_counts[0], 3 * box->index_counts[0]);
        ASSERT_EQ(mesh->mesh_vertex_count, 3 * box->vertex_counts[4]);
        const vec3_t side = {0, 0, 1};
        for (uint32_t i = 0; i < 3; ++i) {
            const vec3_t a = end * (float(i) / 3), b = end * (float(i + 1) / 3);
            for (uint32_t v = 0; v < count; ++v) {
                const vec3_t p = box->positions[0][v];
                const float w = p.z / 10;
                vec3_t drawn = (a - side * p.x) * (1 - w) + (b - side * p.x) * w;
                vec3_t solid = drawn;
                drawn.y = a.y + p.y;
                solid.y += p.y;
                const pnct_vertex_t& out = segment->vertex_data[0][i * count + v];
                expect_near({out.position[0], out.position[1], out.position[2]}, drawn,
                            slope + " drawn vertex " + std::to_string(i * count + v));
                const float* m = mesh->mesh_vertices + 3 * (i * count + v);
                expect_near({m[0], m[1], m[2]}, solid,
                            slope + " solid vertex " + std::to_string(i * count + v));
                if (i == 2 && p.z == 10 && p.x == 0) {
                    EXPECT_EQ(out.position[0], end.x) << "the last frame is the curve's end";
                    EXPECT_EQ(out.position[2], end.z);
                }
            }
            for (uint32_t k = 0; k < box->index_counts[0]; ++k)
                EXPECT_EQ(segment->index_data[0][i * box->index_counts[0] + k],
                          box->indices[0][k] + i * count);
        }
        // Collision triangles are wound the other way round from the drawn ones.
        EXPECT_EQ(mesh->mesh_indices[1], box->indices[4][2]);
        EXPECT_EQ(mesh->mesh_indices[2], box->indices[4][1]);
        EXPECT_EQ(mesh->group, 8);
        EXPECT_TRUE(segment->flags & SEGMENT_SHAPES);
        expect_near(segment->reference_point, end * 0.5f, slope + " reference point");
        // The part's sphere: the middle of its bounds, out to their minimum corner.
        const vec3_t low = {0, 0, -8}, high = {30, end.y * 2 / 3 + 6, 0};
        expect_near(segment->part_centres[0], (low + high) * 0.5f, slope + " part centre");
        EXPECT_NEAR(segment->part_radii[0], vec3_length(high - low) * 0.5f, 2e-3f) << slope;
    }
}

// Rear corner nodes stand the model's depth behind the first and last frames, facing S, or
// -S with their flag bit 0; the lamp locators of the selected part make one hookup each.
TEST_F(buildings_build_test, corner_nodes_and_hookups) {
    owner_ptr_t<recording_hookup_u> lamp(
        static_cast<recording_hookup_u*>(system.create_unit(&recording_hookup_u::descriptor)));
    ASSERT_TRUE(unit_set_name(true, string("row.lamp"), lamp.get()));
    for (const bool reversed : {false, true}) {
        buildings_item_u* row = add_row(0, {0, 0, 100}, {30, 0, 100});
        if (reversed)
            row->nodes[3]->node_flags |= BUILDINGS_CORNER_REVERSED;
        ASSERT_TRUE(buildings_build(new_segment(), row, false));
        expect_near(row->nodes[2]->position, {0, 0, 92}, "start corner");
        expect_near(row->nodes[2]->direction, {0, 0, 1}, "start corner direction");
        expect_near(row->nodes[3]->position, {30, 0, 92}, "end corner");
        expect_near(row->nodes[3]->direction, {0, 0, reversed ? -1.0f : 1.0f}, "end direction");
        ASSERT_EQ(row->hookups.count(), 3u);
        for (uint32_t i = 0; i < 3; ++i)
            expect_near(static_cast<recording_hookup_u*>(row->hookups[i].get())->local.position,
                        {10.0f * i + 5, 5, 99}, "lamp " + std::to_string(i));
    }
}

// Sectioned rows: the first building takes "start" (also when it is the only one), the last
// "end", the others "center", each slot as long as its section.
TEST_F(buildings_build_test, sectioned_rows_take_their_sections) {
    const struct {
        float length;
        std::vector<float> depths; // of the sections taken, in row order
    } cases[] = {
        {5, {8}},
        {15, {8, 7, 5}},
    };
    for (const auto& c : cases) {
        buildings_item_u* row = add_row(1, {0, 0, 0}, {c.length, 0, 0});
        ASSERT_EQ(row->models.count(), c.depths.size()) << c.length;
        segment_t* segment = new_segment();
        ASSERT_TRUE(buildings_build(segment, row, false));
        ASSERT_EQ(segment->vertex_counts[0], 24 * c.depths.size());
        float at = 0;
        for (uint32_t i = 0; i < c.depths.size(); ++i) {
            float deepest = 0, front = 1e9f, back = -1e9f;
            for (uint32_t v = 24 * i; v < 24 * (i + 1); ++v) {
                deepest = std::min(deepest, segment->vertex_data[0][v].position[2]);
                front = std::min(front, segment->vertex_data[0][v].position[0]);
                back = std::max(back, segment->vertex_data[0][v].position[0]);
            }
            EXPECT_FLOAT_EQ(-deepest, c.depths[i]) << c.length << " building " << i;
            EXPECT_NEAR(front, at, 1e-3f) << c.length << " building " << i;
            at = back;
        }
        EXPECT_NEAR(at, c.length, 1e-3f) << "the row fills the edge";
        // The collision takes the matching collision sections.
        ASSERT_TRUE(buildings_create_shapes(segment, row));
        ASSERT_EQ(segment->shapes.count(), 1u);
        const physics_shape_t* mesh = segment->shapes[0].get();
        ASSERT_EQ(mesh->mesh_vertex_count, 24 * c.depths.size());
        for (uint32_t i = 0; i < c.depths.size(); ++i) {
            float deepest = 0;
            for (uint32_t v = 24 * i; v < 24 * (i + 1); ++v)
                deepest = std::min(deepest, mesh->mesh_vertices[3 * v + 2]);
            EXPECT_FLOAT_EQ(-deepest, c.depths[i]) << c.length << " collision " << i;
        }
    }
}

// Two sectioned rows of one scheme meeting at a node continue across it: the earlier row ends
// with a centre section and the later one begins with one.
TEST_F(buildings_build_test, sectioned_rows_continue_across_a_shared_node) {
    buildings_item_u* first = add_row(1, {0, 0, 0}, {16, 0, 0});
    buildings_item_u* second = add_row(1, {16, 0, 0}, {32, 0, 0});
    ASSERT_EQ(first->nodes[1].get(), second->nodes[0].get());
    first->compute_layout();
    for (buildings_item_u* row : {first, second}) {
        building_layout_t layout;
        ASSERT_TRUE(building_collect(layout, row));
        EXPECT_EQ(layout.start_cap, row == first);
        EXPECT_EQ(layout.end_cap, row == second);
        segment_t* segment = new_segment();
        ASSERT_TRUE(buildings_build(segment, row, false));
        const uint32_t n = row->models.count();
        ASSERT_GE(n, 2u);
        const uint32_t joined = row == first ? n - 1 : 0;
        float deepest = 0;
        for (uint32_t v = 24 * joined; v < 24 * (joined + 1); ++v)
            deepest = std::min(deepest, segment->vertex_data[0][v].position[2]);
        EXPECT_FLOAT_EQ(-deepest, 7) << "the centre section at the shared node";
        const std::vector<building_frame_t> frames = building_frames(row, layout);
        const float centre = row == first ? frames[n].position.x - frames[n - 1].position.x
                                          : frames[1].position.x - frames[0].position.x;
        EXPECT_NEAR(centre, 6 * row->stretch, 1e-3f) << "the centre length at the shared node";
    }
}

// Rows of scheme 38 collide in group 7.
TEST_F(buildings_build_test, scheme_38_collides_in_group_7) {
    for (const uint32_t scheme : {3u, 38u}) {
        segment_t* segment = new_segment();
        ASSERT_TRUE(buildings_create_shapes(segment, add_row(scheme, {0, 0, 0}, {20, 0, 0})));
        ASSERT_EQ(segment->shapes.count(), 1u);
        EXPECT_EQ(segment->shapes[0]->group, scheme == 38 ? 7 : 8);
    }
}

// Measuring: lengths and depths from the named parts (a depth measured once stays), blend
// factors from 0 at the model's start to 1 at its end along z, for a sectioned model by the
// extent of each part.
TEST_F(buildings_build_test, models_are_measured_by_their_parts) {
    const struct {
        uint32_t model;
        float length, centre, depth;
    } cases[] = {
        {0, 10, 0, 8}, // the house: its length along z, the depth of "base0"
        {1, 4, 6, 8},  // sectioned: "start" gives length and depth, "center" its length
        {4, 7, 6, 5},  // no "start": the given length, the depth of "end"
        {5, 4, 6, 8},  // "center" first
        {8, 4, 6, 0.01f}, // a given depth stays
    };
    for (const auto& c : cases) {
        building_model_t& m = model(c.model);
        building_load_model(m);
        ASSERT_NE(building_instance(m), nullptr) << c.model;
        EXPECT_FLOAT_EQ(m.value_a, c.length) << c.model;
        EXPECT_FLOAT_EQ(m.centre_length, c.centre) << c.model;
        EXPECT_FLOAT_EQ(m.depth, c.depth) << c.model;
        model_template_u* instance = building_instance(m);
        for (uint32_t p = 0; p < instance->piece_count; ++p)
            for (uint32_t v = 0; v < instance->vertex_counts[p]; ++v) {
                const float z = instance->positions[p][v].z;
                const float w = m.factors[m.factor_first[p] + v];
                EXPECT_EQ(w, z == 0 ? 0.0f : 1.0f) << c.model << " piece " << p;
            }
    }
    EXPECT_TRUE(warnings().empty());
}

// Part groups of a model that is not sectioned: byte k of a building's part choice picks
// "base", "top" or "acc" k (group 2: 0 is none, 1 to 4 the accessories 0 to 3), drawn with
// the look in byte k + 1 of its sequence entry; "No Acc" leaves group 2 out.
TEST_F(buildings_build_test, part_groups_follow_the_choices) {
    const struct {
        uint32_t choices; // bytes 0, 1, 2
        bool no_acc;
        uint32_t vertices;
        float height; // the top of the building
    } cases[] = {
        {0x000000, false, 48, 9},  // base0 and top0, no accessory
        {0x010101, false, 72, 12}, // base1, top1 and acc0
        {0x020001, false, 72, 14}, // base1, top0 and acc1
        {0x020001, true, 48, 9},   // "No Acc": the accessory is left out
    };
    for (const auto& c : cases) {
        buildings_item_u* row = add_row(7, {0, 0, 0}, {10, 0, 0});
        row->map_flags = c.no_acc ? BUILDINGS_NO_ACC : 0;
        ASSERT_EQ(row->models.count(), 1u);
        row->variations[0] = c.choices;
        segment_t* segment = new_segment();
        ASSERT_TRUE(buildings_build(segment, row, false));
        uint32_t vertices = 0;
        float top = 0;
        for (uint32_t p = 0; p < segment->part_count; ++p) {
            vertices += segment->vertex_counts[p];
            for (uint32_t v = 0; v < segment->vertex_counts[p]; ++v)
                top = std::max(top, segment->vertex_data[p][v].position[1]);
        }
        EXPECT_EQ(vertices, c.vertices) << std::hex << c.choices << " " << c.no_acc;
        EXPECT_FLOAT_EQ(top, c.height) << std::hex << c.choices << " " << c.no_acc;
        ASSERT_TRUE(buildings_create_shapes(segment, row));
        EXPECT_EQ(segment->shapes.count(), 1u) << "the first part is the collision";
    }
}

// A material part that would pass 65,535 vertices continues in a new part of the material.
TEST_F(buildings_build_test, material_parts_stay_within_16_bit_indices) {
    building_layout_t layout;
    EXPECT_EQ(building_material_part(layout, nullptr, 40000), 0u);
    layout.vertex_counts[0] += 40000;
    EXPECT_EQ(building_material_part(layout, nullptr, 25535), 0u);
    layout.vertex_counts[0] += 25535;
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(building_material_part(layout, nullptr, 1), 1u);
    EXPECT_EQ(warnings().size(), 1u);
    layout.vertex_counts[1] += 1;
    EXPECT_EQ(building_material_part(layout, nullptr, 10), 1u) << "the newest part fills up";
    EXPECT_EQ(layout.materials.size(), 2u);
}

// Models whose factors would divide by a zero extent along z, or sectioned models with more
// locators than parts, are refused once with a warning and add no geometry; edges below
// 2.5 m, rows of refused models and tables indices outside their tables build nothing.
TEST_F(buildings_build_test, refused_models_and_rows) {
    const struct {
        uint32_t model;
        const char* warning;
    } refused[] = {
        {2, "[game] Building model '/model/flat.kmd' has no extent along z; it is skipped."},
        {3, "[game] Building model '/model/crowded.kmd' has 7 locators but 6 parts; it is "
            "skipped."},
        {6, "[game] Building model '/model/thin.kmd' has no extent along z; it is skipped."},
    };
    for (const auto& c : refused) {
        messages.lines.clear();
        building_load_model(model(c.model));
        building_load_model(model(c.model));
        EXPECT_EQ(warnings(), std::vector<std::string>{c.warning});
        EXPECT_EQ(building_instance(model(c.model)), nullptr);
    }
    buildings_item_u* crowded = add_row(2, {0, 0, 0}, {30, 0, 0});
    ASSERT_EQ(crowded->models.count(), 1u);
    segment_t* segment = new_segment();
    EXPECT_FALSE(buildings_build(segment, crowded, false));
    EXPECT_EQ(segment->part_count, 0u);
    EXPECT_TRUE(buildings_create_shapes(segment, crowded));
    EXPECT_EQ(segment->shapes.count(), 0u);

    buildings_item_u* small = add_row(0, {0, 0, 50}, {2.4f, 0, 50});
    EXPECT_FALSE(buildings_build(new_segment(), small, false));
    EXPECT_FALSE(buildings_create_shapes(new_segment(), small));
    // At 2.5 m the edge is long enough, though no house fits on it.
    buildings_item_u* edge = add_row(0, {0, 0, 60}, {2.5f, 0, 60});
    ASSERT_EQ(edge->length, 2.5f);
    segment_t* empty = new_segment();
    EXPECT_TRUE(buildings_create_shapes(empty, edge));
    EXPECT_TRUE(empty->flags & SEGMENT_SHAPES);

    messages.lines.clear();
    buildings_item_u* outside = add_row(0, {0, 0, 80}, {30, 0, 80});
    outside->scheme = 99;
    EXPECT_FALSE(buildings_build(new_segment(), outside, false));
    EXPECT_FALSE(buildings_create_shapes(new_segment(), outside));
    outside->scheme = 0;
    outside->models[0] = 9;
    EXPECT_FALSE(buildings_create_shapes(new_segment(), outside));
    EXPECT_EQ(errors().size(), 3u);
}

} // namespace
} // namespace kelvo
