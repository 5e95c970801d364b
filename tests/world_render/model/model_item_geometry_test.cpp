// The model item builder: the "vis" pieces placed by T x R x S with their spheres, the packet
// and projection choice of building-like models, the hookups of every locator, the shapes of
// "coll" and "wcoll" with the opposite winding, and the builds that fail.
#include "effects/particles/flare_hookups.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "physics/physics.h"
#include "render/draw/r_proto.h"
#include "segment/segment_cache.h"
#include "units/unit_names.h"
#include "world/item_models_fixture.h"
#include "world/items/model_items.h"
#include "world/recording_hookup.h"
#include "world_render/model/model_item_builder.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kelvo {
namespace {

vec3_t at_vertex(const pnct_vertex_t& v) {
    return {v.position[0], v.position[1], v.position[2]};
}

void expect_near(const vec3_t& a, const vec3_t& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

class model_item_geometry_test : public item_models_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(item_models_fixture::SetUp());
        // m0: "vis" of two boxes, "coll" and "wcoll" of one box each, a locator in "wcoll".
        write_item_model("/model/m0", {{"vis", 2}, {"coll", 1}, {"wcoll", 1}});
        // m1: "vis" only; m2: no "vis".
        write_item_model("/model/m1", {{"vis", 1}});
        write_item_model("/model/m2", {{"body", 1}});
        write_file("/def/world/model.def",
                   "def models { model_count: 4 model0: \"true|/model/m0.kmd\"\n"
                   "model1: \"false|/model/m1.kmd\" model2: \"false|/model/m2.kmd\"\n"
                   "model3: \"false|/model/none.kmd\" }\n");
        world->load_resource_server();
        ASSERT_NE(world->resource_server.get(), nullptr);
        ASSERT_EQ(world->resource_server->model_looks.count(), 4u);
        ASSERT_TRUE(model_item_builder_apply(0));
        messages.lines.clear();
    }
    void TearDown() override {
        model_item_builder_apply(1);
        segments.clear();
        instances.clear();
        item_models_fixture::TearDown();
    }

    // Parts of boxes: the first box of the model 2 x 4 x 6 moved to (1, 0, 0), later ones 1 m
    // cubes; the last part holds a locator "probe.one" at (0, 1, 0) turned 90 degrees about y.
    void write_item_model(const std::string& path,
                          const std::vector<std::pair<std::string, uint32_t>>& parts) {
        using namespace model_write;
        geometry_t g;
        const descriptor_t d = plain_descriptor(uint32_t(parts.size()));
        for (const auto& [name, pieces] : parts) {
            g.parts.push_back({name, pieces, uint32_t(g.pieces.size()), 0, 0});
            for (uint32_t p = 0; p < pieces; ++p) {
                piece_t piece = g.pieces.empty() ? make_box(2, 4, 6) : make_box(1, 1, 1);
                if (g.pieces.empty())
                    for (vec3_t& at : piece.positions)
                        at.x += 1.0f;
                piece.colors.assign(piece.positions.size(), 0x80402010);
                g.pieces.push_back(piece);
            }
        }
        locator_t probe;
        probe.name = "probe";
        probe.has_full_name = true;
        probe.full_name = "probe.one";
        probe.transform = {{0, 1, 0}, 1, quat_from_euler_deg({90, 0, 0})};
        g.locators.push_back(probe);
        g.parts.back().locator_first = 0;
        g.parts.back().locator_count = 1;
        write_file(path + ".kmg", write_geometry(g));
        write_file(path + ".kmd", write_descriptor(d));
    }
    model_item_u* add_item(uint32_t model, const vec3_t& at, const vec3_t& rotation,
                           const vec3_t& scale) {
        auto* item = static_cast<model_item_u*>(system.create_unit(&model_item_u::descriptor));
        item->model_index = model;
        item->rotation = rotation;
        item->scale = scale;
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        world->number_items_and_nodes();
        item->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, at), nullptr);
        return item;
    }
    segment_t* new_segment() {
        segments.push_back(std::make_unique<segment_t>(false));
        return segments.back().get();
    }
    model_template_u* instance_of(uint32_t model) {
        instances.emplace_back(
            world->resource_server->model_looks[model].model->create_instance(0, 0, true));
        return static_cast<model_template_u*>(instances.back().get());
    }

    std::vector<std::unique_ptr<segment_t>> segments;
    std::vector<owner_ptr_t<unit_base_t>> instances;
};

// Positions go through T x R x S, normals through R; the parts' spheres are the pieces'
// spheres placed by M, their radii times the length of the scale vector.
TEST_F(model_item_geometry_test, vis_pieces_placed_by_translation_rotation_scale) {
    const struct {
        vec3_t rotation, scale;
        float radius_factor;
    } cases[] = {
        {{0, 0, 0}, {1, 1, 1}, std::sqrt(3.0f)},
        {{10, 90, 30}, {1, 1, 1}, std::sqrt(3.0f)},
        {{0, 45, 0}, {2, 3, 6}, 7.0f},
    };
    const vec3_t node = {10, 2, -5};
    model_template_u* model = instance_of(0);
    for (const auto& c : cases) {
        model_item_u* item = add_item(0, node, c.rotation, c.scale);
        segment_t* segment = new_segment();
        ASSERT_TRUE(model_item_build(segment, item, false));
        EXPECT_EQ(segment->kind, SEGMENT_MODEL);
        EXPECT_EQ(segment->item.get(), item);
        expect_near(segment->reference_point, node, "reference point");
        ASSERT_EQ(segment->part_count, 2u) << "one part per vis piece";
        const quat_t r = quat_from_euler_deg({c.rotation.y, c.rotation.x, c.rotation.z});
        auto place = [&](const vec3_t& p) {
            return node + quat_rotate_vec3({p.x * c.scale.x, p.y * c.scale.y, p.z * c.scale.z}, r);
        };
        for (uint32_t p = 0; p < 2; ++p) {
            ASSERT_EQ(segment->vertex_counts[p], model->vertex_counts[p]);
            ASSERT_EQ(segment->index_counts[p], model->index_counts[p]);
            EXPECT_NE(segment->protos[p], nullptr);
            for (uint32_t v = 0; v < segment->vertex_counts[p]; ++v) {
                expect_near(at_vertex(segment->vertex_data[p][v]),
                            place(model->positions[p][v]), "position");
                const pnct_vertex_t& out = segment->vertex_data[p][v];
                expect_near({out.normal[0], out.normal[1], out.normal[2]},
                            quat_rotate_vec3(model->normals[p][v], r), "normal");
                EXPECT_EQ(out.color >> 24, 0x80u) << "the model colour's alpha stays";
                EXPECT_EQ(out.tex_coord[0], model->texcoords[p][v].x);
            }
            for (uint32_t i = 0; i < segment->index_counts[p]; ++i)
                EXPECT_EQ(segment->index_data[p][i], model->indices[p][i]);
            const sphere_t sphere = model->model_geom->get_bounding_sphere(int32_t(p));
            expect_near(segment->part_centres[p], place(sphere.centre), "part centre");
            EXPECT_NEAR(segment->part_radii[p], sphere.radius * c.radius_factor, 1e-4f);
        }
    }
}

// Packet lists: parts of building-like models take the default list, others the list with the
// vehicle light; a material whose effect binds texture matrix 0 or 1 takes the full list.
TEST_F(model_item_geometry_test, packet_lists_by_model_kind_and_effect) {
    ASSERT_NE(effect_from(effect_text("dry", 0x1000, "arb2", 1)), nullptr);
    ASSERT_NE(effect_from(effect_text("dry", 0x2000, "arb2", 1)), nullptr);
    write_file("/material/b.mat", "material : \"e1\" {\n}\n");
    write_file("/material/c.mat", "material : \"e2\" {\n}\n");
    using namespace model_write;
    geometry_t g;
    descriptor_t d = plain_descriptor(1);
    d.material_count = 3;
    d.materials = {{"/material/a.mat", "/material/b.mat", "/material/c.mat"}};
    for (uint32_t m = 0; m < 3; ++m) {
        g.pieces.push_back(make_box(1, 1, 1));
        g.pieces.back().material = m;
    }
    g.parts.push_back({"vis", 3, 0, 0, 0});
    write_file("/model/m4.kmg", write_geometry(g));
    write_file("/model/m4.kmd", write_descriptor(d));
    write_file("/def/world/model.def",
               "def models { model_count: 2 model0: \"true|/model/m4.kmd\"\n"
               "model1: \"false|/model/m4.kmd\" }\n");
    world->load_resource_server();
    r_packet_list_t lists[SEGMENT_PACKET_KINDS];
    for (int32_t kind = 0; kind < SEGMENT_PACKET_KINDS; ++kind)
        segment_set_packet_list(kind, &lists[kind]);
    for (const uint32_t model : {0u, 1u}) {
        segment_t* segment = new_segment();
        ASSERT_TRUE(model_item_build(segment, add_item(model, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}),
                                     false));
        ASSERT_EQ(segment->part_count, 3u);
        EXPECT_EQ(segment->protos[0]->packets,
                  &lists[model == 0 ? SEGMENT_PACKETS_DEFAULT : SEGMENT_PACKETS_VEHICLE_LIGHT]);
        EXPECT_EQ(segment->protos[1]->packets, &lists[SEGMENT_PACKETS_FULL]);
        EXPECT_EQ(segment->protos[2]->packets, &lists[SEGMENT_PACKETS_FULL]);
    }
    segments.clear();
    for (int32_t kind = 0; kind < SEGMENT_PACKET_KINDS; ++kind)
        segment_set_packet_list(kind, nullptr);
}

// A building-like model receives no projected textures; others do.
TEST_F(model_item_geometry_test, building_like_models_refuse_projected_textures) {
    for (const uint32_t model : {0u, 1u}) {
        segment_t* segment = new_segment();
        ASSERT_TRUE(model_item_build(segment, add_item(model, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}),
                                     false));
        EXPECT_EQ((segment->flags & SEGMENT_NO_PROJECTORS) != 0, model == 0) << model;
    }
}

// Every locator of the geometry makes a hookup, also one outside "vis": at M x its position,
// turned by the item's rotation after its own, with the world's night flag and the segment.
TEST_F(model_item_geometry_test, locators_of_every_part_make_hookups) {
    owner_ptr_t<recording_hookup_u> probe(
        static_cast<recording_hookup_u*>(system.create_unit(&recording_hookup_u::descriptor)));
    ASSERT_TRUE(unit_set_name(true, string("probe.one"), probe.get()));
    const vec3_t rotation = {0, 90, 0}, node = {3, 0, 4};
    model_item_u* item = add_item(0, node, rotation, {2, 2, 2});
    segment_t* segment = new_segment();
    ASSERT_TRUE(model_item_build(segment, item, false));
    ASSERT_EQ(item->hookups.count(), 1u);
    auto* hookup = static_cast<recording_hookup_u*>(item->hookups[0].get());
    EXPECT_NE(hookup, probe.get());
    EXPECT_EQ(hookup->owner, nullptr);
    expect_near(hookup->local.position, {3, 2, 4}, "locator position through M");
    quat_t expected = quat_from_euler_deg({90, 0, 0});
    quat_mul_assign(expected, quat_from_euler_deg({90, 0, 0}));
    const vec3_t turned = quat_rotate_vec3({0, 0, -1}, hookup->local.orientation);
    expect_near(turned, quat_rotate_vec3({0, 0, -1}, expected), "orientation");
    EXPECT_EQ(hookup->values,
              (std::vector<void*>{&world->night_lights, static_cast<void*>(segment)}));

    // A rebuild makes the hookups again instead of adding to them.
    ASSERT_TRUE(model_item_build(new_segment(), item, false));
    EXPECT_EQ(item->hookups.count(), 1u);
    item->hookups.clear();
}

// "coll" and "wcoll" each give one mesh per piece in group 8 with material 2, wound the other
// way round; a model with neither still has its shapes marked built.
TEST_F(model_item_geometry_test, shapes_from_coll_and_wcoll) {
    const vec3_t node = {5, 1, 0};
    model_item_u* item = add_item(0, node, {0, 0, 0}, {1, 1, 1});
    segment_t* segment = new_segment();
    ASSERT_TRUE(model_item_create_shapes(segment, item));
    EXPECT_TRUE(segment->flags & SEGMENT_SHAPES);
    ASSERT_EQ(segment->shapes.count(), 2u);
    model_template_u* model = instance_of(0);
    for (uint32_t s = 0; s < 2; ++s) {
        const physics_shape_t* shape = segment->shapes[s].get();
        const uint32_t piece = 2 + s;
        EXPECT_EQ(shape->group, 8);
        EXPECT_EQ(shape->material, 2);
        ASSERT_EQ(shape->mesh_index_count, model->index_counts[piece]);
        for (uint32_t i = 0; i < shape->mesh_index_count; i += 3) {
            EXPECT_EQ(shape->mesh_indices[i], model->indices[piece][i]);
            EXPECT_EQ(shape->mesh_indices[i + 1], model->indices[piece][i + 2]);
            EXPECT_EQ(shape->mesh_indices[i + 2], model->indices[piece][i + 1]);
        }
        const vec3_t first = {shape->mesh_vertices[0], shape->mesh_vertices[1],
                              shape->mesh_vertices[2]};
        expect_near(first, node + model->positions[piece][0], "mesh vertex");
    }

    segment_t* bare = new_segment();
    ASSERT_TRUE(model_item_create_shapes(bare, add_item(1, node, {0, 0, 0}, {1, 1, 1})));
    EXPECT_TRUE(bare->flags & SEGMENT_SHAPES);
    EXPECT_EQ(bare->shapes.count(), 0u);
}

// Failures: no "vis" (reported), no descriptor and an index outside the table (the item
// reports it) build nothing.
TEST_F(model_item_geometry_test, builds_that_fail) {
    segment_t* segment = new_segment();
    EXPECT_FALSE(model_item_build(segment, add_item(2, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}), false));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("Part 'vis' not found in model ", 0), 0u) << errors()[0];
    EXPECT_EQ(segment->part_count, 0u);
    messages.lines.clear();
    EXPECT_FALSE(model_item_build(new_segment(), add_item(3, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}),
                                  false));
    EXPECT_FALSE(
        model_item_create_shapes(new_segment(), add_item(3, {0, 0, 0}, {0, 0, 0}, {1, 1, 1})));
    EXPECT_TRUE(errors().empty());
    model_item_u* outside = add_item(9, {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
    segment_t* none = new_segment();
    EXPECT_FALSE(model_item_build(none, outside, false));
    EXPECT_FALSE(model_item_create_shapes(none, outside));
    EXPECT_FALSE(none->flags & SEGMENT_SHAPES);
}

// The item reaches the registered builder: its precache takes a pooled segment, builds it
// and its shapes; a detached build links no item.
TEST_F(model_item_geometry_test, item_builds_through_the_registered_builder) {
    ASSERT_TRUE(world->reserve_segments(2));
    model_item_u* item = add_item(0, {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
    item->precache();
    ASSERT_NE(item->segment, nullptr);
    EXPECT_EQ(item->segment->part_count, 2u);
    EXPECT_EQ(item->segment->shapes.count(), 2u);
    segment_cache_u* cache = world->segment_cache.get();
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(cache->pending_items.count(), 1u) << "the pooled build waits for the cache";
    EXPECT_EQ(cache->pending_items[0].get(), item);
    cache->pending_items.clear();
    segment_t* detached = new_segment();
    ASSERT_TRUE(model_item_build(detached, item, true));
    EXPECT_EQ(detached->item.get(), nullptr);
    EXPECT_EQ(detached->part_count, 2u);
    EXPECT_EQ(cache->pending_items.count(), 0u) << "a detached build stays out of the cache";
}

} // namespace
} // namespace kelvo
