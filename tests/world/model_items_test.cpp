// Model items and animated model items: the records, the model table's rows (cycling, view
// class, an index outside the table), rotation, the segment life through a recording builder
// (activation, cut planes, the building budget, precache, rebuild, release), the particle
// emission switch, and the animated model's node chain.
#include "effects/particles/particles.h"
#include "models/model_inst_fixture.h"
#include "models/model_object.h"
#include "render/lines/lines.h"
#include "units/tie/unit_resource_tie.h"
#include "world/items/mission_items.h"
#include "world/items/model_items.h"
#include "world/world_ctrl_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

// Builds a segment of one vertex at the item's node + (1, 2, 3), linked to the item unless
// previewed; records every call.
class recording_builder_t : public model_item_builder_t {
  public:
    struct build_t {
        segment_t* segment;
        model_item_u* item;
        bool preview;
    };
    bool build_model_item(segment_t* segment, model_item_u* item, bool preview) override {
        builds.push_back({segment, item, preview});
        if (!build_ok)
            return false;
        if (!preview)
            segment->item = item;
        segment->kind = SEGMENT_MODEL;
        const uint32_t vertices = 1, indices = 0;
        if (!segment->alloc_parts(1, &vertices, &indices, 0))
            return false;
        const node_item_u* node = item->node.get();
        const vec3_t p = node ? node->position : vec3_t{0, 0, 0};
        float* position = segment->vertex_data[0][0].position;
        position[0] = p.x + 1;
        position[1] = p.y + 2;
        position[2] = p.z + 3;
        return true;
    }
    bool create_model_item_shapes(segment_t* segment, model_item_u*) override {
        ++shape_builds;
        if (shapes_ok)
            segment->flags |= SEGMENT_SHAPES;
        return shapes_ok;
    }
    float sample_shadow(const segment_t*, const vec3_t& point) override { return point.x / 100; }

    std::vector<build_t> builds;
    bool build_ok = true;
    bool shapes_ok = true;
    uint32_t shape_builds = 0;
};

// A cut plane that puts every point on side `point_side` and the camera on `camera`.
class fake_cut_plane_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&fake_cut_plane_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit fake_cut_plane_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    kdop_item_type_t type_id() const override { return KDOP_ITEM_CUT_PLANE; }
    const char* display_name() const override { return "Cut plane"; }
    uint32_t node_count() const override { return 0; }
    node_item_u* get_node(uint32_t) override { return nullptr; }
    void link_nodes(node_item_u*, node_item_u*) override {}
    int32_t cut_side() const override { return camera; }
    int32_t side_of(const vec3_t&) const override { return point_side; }
    int32_t camera = 1;
    int32_t point_side = -1;
};
inline const unit_descriptor_t fake_cut_plane_u::descriptor =
    unit_describe("fake_cut_plane", "fake_cut_plane_u", &unit_create<fake_cut_plane_u>,
                  &kdop_item_u::descriptor, fake_cut_plane_u::attributes);

uint64_t g_model_clock_us = 0;
uint64_t model_test_clock() {
    return g_model_clock_us;
}

class model_items_test : public world_ctrl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_ctrl_fixture::SetUp());
        resource_unit_tie_t::install(); // animated-model data holds resource ties
        model_item_set_builder(&builder);
        g_model_clock_us = 0;
        segment_clock_set_source(model_test_clock);
        ASSERT_TRUE(world->reserve_segments(4));
        world->resource_server =
            static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor));
        ASSERT_NE(world->resource_server.get(), nullptr);
        // Three models; the second one's default view class is 2.
        ASSERT_TRUE(world->resource_server->model_looks.resize(3));
        world->resource_server->model_looks[1].view_class = 2;
        messages.lines.clear();
    }
    void TearDown() override {
        world.reset();
        segment_clock_set_source(nullptr);
        model_item_set_builder(nullptr);
        world_ctrl_fixture::TearDown();
        unit_resource_tie_delete();
    }
    // A new item of the class appended to the world's items.
    model_item_u* add_model(uint32_t model_index, const vec3_t& at = {0, 0, 0}) {
        auto* item = add_item_of<model_item_u>();
        item->model_index = model_index;
        item->link_nodes(add_node(at), nullptr);
        return item;
    }
    animated_model_item_u* add_animated(const vec3_t& at) {
        auto* item = add_item_of<animated_model_item_u>();
        item->link_nodes(add_node(at), nullptr);
        return item;
    }

    recording_builder_t builder;
};

TEST_F(model_items_test, fixed_answers) {
    model_item_u* model = add_model(0);
    animated_model_item_u* animated = add_animated({0, 0, 0});
    EXPECT_EQ(model->type_id(), KDOP_ITEM_MODEL);
    EXPECT_STREQ(model->display_name(), "Model");
    EXPECT_EQ(model->tree_category(), ITEM_TREE_GEOMETRY);
    EXPECT_EQ(model->node_count(), 1u);
    EXPECT_EQ(animated->type_id(), KDOP_ITEM_ANIMATED_MODEL);
    EXPECT_STREQ(animated->display_name(), "Animated Model");
    EXPECT_EQ(animated->tree_category(), ITEM_TREE_ACTIVE);
    EXPECT_EQ(animated->property_dialog(true), -1);
}

TEST_F(model_items_test, record_round_trip_and_damage) {
    add_node({9, 9, 9});
    model_item_u* item = add_model(2, {1, 2, 3});
    item->look = 5;
    item->rotation = {10, 20, 30};
    item->scale = {1, 2, 0.5f};
    item->map_flags = 0x40;
    item->view_distance = 3;
    world->number_items_and_nodes();
    const std::string bytes = saved([&](file_t* file) { return item->save(file); });
    ASSERT_EQ(bytes.size(), 4 + KDOP_ITEM_RECORD_SIZE + 4 + 4 + 4 + 12 + 12);
    uint32_t type = 0, node_index = 0;
    memcpy(&type, bytes.data(), 4);
    memcpy(&node_index, bytes.data() + 4 + KDOP_ITEM_RECORD_SIZE + 8, 4);
    EXPECT_EQ(type, uint32_t(KDOP_ITEM_MODEL));
    EXPECT_EQ(node_index, 1u);

    owner_ptr_t<model_item_u> loaded;
    ASSERT_TRUE(load_record(bytes.substr(4), loaded));
    EXPECT_EQ(loaded->model_index, 2u);
    EXPECT_EQ(loaded->look, 5u);
    EXPECT_EQ(loaded->get_node(0), world->nodes[1].get());
    EXPECT_EQ(loaded->rotation.z, 30.0f);
    EXPECT_EQ(loaded->scale.y, 2.0f);
    EXPECT_EQ(loaded->view_class(), 2);
    EXPECT_EQ(saved([&](file_t* file) { return loaded->save(file); }), bytes);

    // A record cut inside the scale reads 0 for what is missing and fails; a node index past
    // the node array fails; a negative one names no node.
    EXPECT_FALSE(load_record(bytes.substr(4, bytes.size() - 4 - 6), loaded));
    EXPECT_EQ(loaded->scale.x, 1.0f);
    EXPECT_EQ(loaded->scale.y, 0.0f);
    EXPECT_EQ(loaded->scale.z, 0.0f);
    const size_t index_at = KDOP_ITEM_RECORD_SIZE + 8;
    for (const auto& [index, ok] : {std::pair{7u, false}, {0xFFFFFFFFu, true}}) {
        std::string record = bytes.substr(4);
        memcpy(record.data() + index_at, &index, 4);
        EXPECT_EQ(load_record(record, loaded), ok) << index;
        EXPECT_EQ(loaded->get_node(0), nullptr) << index;
    }
}

TEST_F(model_items_test, cycle_variant_wraps_around_the_table) {
    model_item_u* item = add_model(0);
    const struct {
        uint32_t from;
        bool forward;
        uint32_t to;
    } cases[] = {{0, false, 2}, {0, true, 1}, {2, true, 0}, {1, false, 0}, {7, true, 2}};
    for (const auto& c : cases) {
        item->model_index = c.from;
        item->cycle_variant(c.forward);
        EXPECT_EQ(item->model_index, c.to) << c.from << " " << c.forward;
    }
    world->resource_server->model_looks.clear();
    item->model_index = 1;
    item->cycle_variant(true);
    EXPECT_EQ(item->model_index, 1u);
}

TEST_F(model_items_test, view_class_from_distance_or_model) {
    model_item_u* item = add_model(1);
    EXPECT_EQ(item->view_class(), 2);
    item->view_distance = 1;
    EXPECT_EQ(item->view_class(), 0);
    item->view_distance = 0;
    item->model_index = 3;
    EXPECT_EQ(item->view_class(), 0);
}

// Rotation deltas arrive as (heading, pitch, roll) and go to Y, X and Z; only the item's own node
// turns. A heading of 90 looks down -x.
TEST_F(model_items_test, rotate_turns_only_the_own_node) {
    model_item_u* item = add_model(0);
    node_item_u* other = add_node({50, 0, 0});
    other->direction = {0, 0, 1};
    item->rotate(90, 5, 7, other);
    EXPECT_EQ(item->rotation.x, 5.0f);
    EXPECT_EQ(item->rotation.y, 90.0f);
    EXPECT_EQ(item->rotation.z, 7.0f);
    EXPECT_EQ(other->direction.z, 1.0f);
    item->rotate(0, -5, -7, item->node.get());
    const vec3_t d = item->node->direction;
    EXPECT_NEAR(d.x, -1.0f, 1e-5f);
    EXPECT_NEAR(d.y, 0.0f, 1e-5f);
    EXPECT_NEAR(d.z, 0.0f, 1e-5f);
}

TEST_F(model_items_test, activation_builds_switches_and_respects_the_budget) {
    model_item_u* item = add_model(0, {10, 0, 0});
    item->activate(true);
    EXPECT_EQ(item->get_segment(), nullptr);
    EXPECT_TRUE(builder.builds.empty());
    EXPECT_NE(item->state & ITEM_STATE_UPDATE_LIST, 0u);

    // A failed build gives the segment back.
    builder.build_ok = false;
    item->activate(false);
    EXPECT_EQ(item->get_segment(), nullptr);
    EXPECT_EQ(world->segments.count(), 0u);
    builder.build_ok = true;

    item->activate(false);
    segment_t* segment = item->get_segment();
    ASSERT_NE(segment, nullptr);
    EXPECT_FALSE(builder.builds.back().preview);
    EXPECT_NE(segment->flags & SEGMENT_ACTIVE, 0u);
    EXPECT_EQ(world->segments.count(), 1u);

    // A cut plane with the item's node on the far side switches the segment off, and back on
    // once it cuts nothing.
    owner_ptr_t<fake_cut_plane_u> plane(
        static_cast<fake_cut_plane_u*>(units.create_unit(&fake_cut_plane_u::descriptor)));
    world->cut_plane_list.push_back(link_ptr_t<kdop_item_u>(plane.get()));
    item->activate(false);
    EXPECT_EQ(segment->flags & SEGMENT_ACTIVE, 0u);
    plane->camera = 0;
    item->activate(false);
    EXPECT_NE(segment->flags & SEGMENT_ACTIVE, 0u);
    EXPECT_EQ(item->get_segment(), segment);
    EXPECT_EQ(builder.builds.size(), 2u);

    // Cut away, an item without a segment builds nothing.
    plane->camera = 1;
    model_item_u* hidden = add_model(0, {20, 0, 0});
    hidden->activate(false);
    EXPECT_EQ(hidden->get_segment(), nullptr);
    EXPECT_EQ(builder.builds.size(), 2u);

    // The activation moves the segment to the front of the LRU list, keeping its time.
    plane->camera = 0;
    hidden->activate(false);
    ASSERT_NE(hidden->get_segment(), nullptr);
    segment->last_use = 77;
    EXPECT_EQ(segment_lru_list().value(segment_lru_list().first()), hidden->get_segment());
    item->activate(false);
    EXPECT_EQ(segment_lru_list().value(segment_lru_list().first()), segment);
    EXPECT_EQ(segment->last_use, 77u);

    // Destroying the item gives its segment back to the pool.
    world->items.remove(0);
    EXPECT_EQ(world->segments.count(), 1u);
}

TEST_F(model_items_test, precache_builds_shapes_once_and_stamps) {
    model_item_u* item = add_model(0);
    builder.shapes_ok = false;
    g_model_clock_us = 1000;
    item->precache();
    segment_t* segment = item->get_segment();
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->last_use, 0u);
    EXPECT_EQ(builder.shape_builds, 1u);

    builder.shapes_ok = true;
    g_model_clock_us = 5000;
    item->precache();
    g_model_clock_us = 9000;
    item->precache();
    EXPECT_EQ(builder.shape_builds, 2u);
    EXPECT_EQ(builder.builds.size(), 1u);
    EXPECT_GT(segment->last_use, 0u);
    EXPECT_EQ(segment_clock_now(), segment->last_use);
    EXPECT_EQ(item->get_segment(), segment);

    // A failed build takes no segment.
    model_item_u* other = add_model(0);
    builder.build_ok = false;
    other->precache();
    EXPECT_EQ(other->get_segment(), nullptr);
    EXPECT_EQ(world->segments.count(), 1u);
}

// A model index outside the table is reported once with the item's map index; the item builds
// nothing and keeps the index for the save.
TEST_F(model_items_test, model_index_outside_the_table_stays_inert) {
    add_model(0);
    model_item_u* item = add_model(9);
    item->activate(false);
    item->precache();
    item->rebuild();
    item->draw_preview();
    EXPECT_TRUE(builder.builds.empty());
    EXPECT_EQ(item->get_segment(), nullptr);
    EXPECT_EQ(world->segments.count(), 0u);
    const std::vector<std::string> errors_seen = errors();
    ASSERT_FALSE(errors_seen.empty());
    EXPECT_EQ(errors_seen[0],
              "[game] Model item 1 names model 9 outside the model table (3 models).");
    EXPECT_EQ(std::count(errors_seen.begin(), errors_seen.end(), errors_seen[0]), 1);
    EXPECT_EQ(item->model_index, 9u);

    // Without world definitions at all the table is empty.
    world->resource_server.reset();
    messages.lines.clear();
    model_item_u* bare = add_model(0);
    bare->activate(false);
    EXPECT_EQ(errors(),
              std::vector<std::string>{
                  "[game] Model item 2 names model 0 outside the model table (0 models)."});
}

TEST_F(model_items_test, rebuild_preview_and_light_factor) {
    model_item_u* item = add_model(0, {10, 0, 0});
    EXPECT_EQ(item->light_factor({50, 0, 0}), 1.0f);
    // Without a segment: a preview build into the temporary segment, only for the bounds.
    item->rebuild();
    ASSERT_EQ(builder.builds.size(), 1u);
    EXPECT_TRUE(builder.builds[0].preview);
    EXPECT_EQ(builder.builds[0].segment, world->temporary_segment.get());
    EXPECT_EQ(world->segments.count(), 0u);
    EXPECT_FLOAT_EQ(item->bounds.min[0], 10.5f);
    EXPECT_FLOAT_EQ(item->bounds.max[1], 2.5f);

    item->draw_preview();
    ASSERT_EQ(builder.builds.size(), 2u);
    EXPECT_TRUE(builder.builds[1].preview);
    EXPECT_EQ(builder.builds[1].segment, world->temporary_segment.get());
    EXPECT_EQ(world->temporary_segment->lru_node, nullptr);
    EXPECT_EQ(world->renew_segment(world->temporary_segment.get()), nullptr);

    // With a segment: a fresh one in the same pool slot, built normally.
    model_item_u* first = add_model(0);
    first->activate(false);
    item->activate(false);
    segment_t* old = item->get_segment();
    ASSERT_EQ(world->segments[1].get(), old);
    item->node->position = {30, 0, 0};
    item->rebuild();
    segment_t* fresh = item->get_segment();
    EXPECT_EQ(world->segments[1].get(), fresh);
    EXPECT_EQ(world->segments.count(), 2u);
    EXPECT_FALSE(builder.builds.back().preview);
    EXPECT_EQ(builder.builds.back().segment, fresh);
    EXPECT_FLOAT_EQ(item->bounds.min[0], 30.5f);
    EXPECT_FLOAT_EQ(item->light_factor({50, 0, 0}), 0.5f);
}

TEST_F(model_items_test, particle_emission_follows_the_segment_switch) {
    model_item_u* item = add_model(0);
    auto* set = static_cast<particle_set_u*>(units.create_unit(&particle_set_u::descriptor));
    item->hookups.prepend_move(0, owner_ptr_t<model_hookup_u>(set));
    item->activate(false);
    ASSERT_NE(item->get_segment(), nullptr);
    EXPECT_TRUE(set->emitting);
    item->get_segment()->set_active(false);
    EXPECT_FALSE(set->emitting);
    item->get_segment()->set_active(true);
    EXPECT_TRUE(set->emitting);

    // Drawn while not listed for this frame's update: it asks for one and stops emitting.
    world->clear_update_list();
    item->active_update();
    EXPECT_NE(item->state & ITEM_STATE_UPDATE_LIST, 0u);
    EXPECT_FALSE(set->emitting);
    set->emitting = true;
    item->active_update();
    EXPECT_TRUE(set->emitting);
}

TEST_F(model_items_test, settings_copy_between_model_items) {
    model_item_u* from = add_model(2);
    model_item_u* to = add_model(0, {5, 0, 0});
    from->look = 3;
    from->rotation = {1, 2, 3};
    from->scale = {4, 5, 6};
    from->map_flags = 0x9;
    from->view_distance = 2;
    animated_model_item_u* animated = add_animated({0, 0, 0});
    to->copy_settings(animated);
    EXPECT_EQ(to->model_index, 0u);
    to->copy_settings(from);
    EXPECT_EQ(to->model_index, 2u);
    EXPECT_EQ(to->look, 3u);
    EXPECT_EQ(to->rotation.y, 2.0f);
    EXPECT_EQ(to->scale.z, 6.0f);
    EXPECT_EQ(to->map_flags, 0x9u);
    EXPECT_EQ(to->view_distance, 2u);
    EXPECT_NE(to->get_node(0), from->get_node(0));
    animated->copy_settings(from);
    EXPECT_EQ(animated->map_flags, 0u);
}

// A new animated model has its place and one trigger node 10 m along x; trigger nodes are added
// along x and removed from the end while three or more remain.
TEST_F(model_items_test, animated_model_node_chain) {
    animated_model_item_u* item = add_animated({5, 1, 2});
    ASSERT_EQ(item->node_count(), 2u);
    node_item_u* place = item->get_node(0);
    EXPECT_NE(place->node_flags & NODE_LINKED, 0u);
    EXPECT_EQ(place->forward_item.get(), item);
    EXPECT_EQ(item->get_node(1)->position.x, 15.0f);
    EXPECT_EQ(item->get_node(1)->forward_item.get(), item);
    EXPECT_EQ(world->nodes.count(), 2u);

    item->remove_anim_node();
    EXPECT_EQ(item->node_count(), 2u);
    item->append_anim_node();
    ASSERT_EQ(item->node_count(), 3u);
    EXPECT_EQ(item->get_node(2)->position.x, 25.0f);
    EXPECT_EQ(item->get_node(2)->position.z, 2.0f);
    node_item_u* second = item->get_node(1);
    item->remove_anim_node();
    EXPECT_EQ(item->node_count(), 2u);
    EXPECT_EQ(world->nodes.count(), 2u);
    EXPECT_EQ(item->get_node(1), second);

    // No node to start from: nothing is linked.
    auto* empty = add_item_of<animated_model_item_u>();
    empty->link_nodes(nullptr, nullptr);
    EXPECT_EQ(empty->node_count(), 0u);

    // Only a node of the chain turns, about the vertical.
    node_item_u* stranger = add_node({0, 50, 0});
    stranger->direction = {0, 0, -1};
    item->rotate(90, 0, 0, stranger);
    EXPECT_EQ(stranger->direction.z, -1.0f);
    second->direction = {0, 0, -1};
    item->rotate(90, 0, 0, second);
    EXPECT_NEAR(second->direction.x, -1.0f, 1e-5f);
    place->direction = {0, 0, -1};
    item->rotate(-90, 0, 0, place);
    EXPECT_NEAR(place->direction.x, 1.0f, 1e-5f);

    item->set_selected(true, nullptr);
    EXPECT_NE(item->state & ITEM_STATE_KEEP_ACTIVE, 0u);
    item->set_selected(false, nullptr);
    EXPECT_EQ(item->state & ITEM_STATE_KEEP_ACTIVE, 0u);

    // Bounds around node 0; without data no object is made, and there is nothing to draw.
    item->active_update();
    item->rebuild();
    EXPECT_FLOAT_EQ(item->bounds.min[0], 0.0f);
    EXPECT_FLOAT_EQ(item->bounds.max[2], 7.0f);
    EXPECT_EQ(item->model_object.get(), nullptr);

    EXPECT_EQ(lines_page_count(), 0u);
    item->draw_editor_lines();
    EXPECT_EQ(lines_page_count(), 1u);
    lines_done();
}

TEST_F(model_items_test, animated_model_record) {
    owner_ptr_t<animated_model_data_u> data(
        static_cast<animated_model_data_u*>(units.create_unit(&animated_model_data_u::descriptor)));
    ASSERT_TRUE(unit_set_name(true, "anim_model.door", data.get()));
    add_node({7, 7, 7});
    animated_model_item_u* item = add_animated({1, 0, 0});
    item->data = data.get();
    world->number_items_and_nodes();
    const std::string bytes = saved([&](file_t* file) { return item->save(file); });
    ASSERT_EQ(bytes.size(), 4 + KDOP_ITEM_RECORD_SIZE + 8 + 4 + 2 * 4);
    owner_ptr_t<animated_model_item_u> loaded;
    ASSERT_TRUE(load_record(bytes.substr(4), loaded));
    EXPECT_EQ(loaded->data.get(), data.get());
    ASSERT_EQ(loaded->node_count(), 2u);
    EXPECT_EQ(loaded->get_node(0), world->nodes[1].get());
    EXPECT_EQ(loaded->get_node(1), world->nodes[2].get());
    EXPECT_EQ(saved([&](file_t* file) { return loaded->save(file); }), bytes);

    // Negative indices take no place; data that is gone is reported and the load goes on.
    const size_t nodes_at = KDOP_ITEM_RECORD_SIZE + 8;
    std::string record = bytes.substr(4, nodes_at);
    const uint32_t list[] = {5, 2, 0xFFFFFFFF, 1, 0xFFFFFFFE, 0};
    record.append(reinterpret_cast<const char*>(list), sizeof list);
    token_t gone{0};
    ASSERT_TRUE(token_from_string(string("gone"), gone));
    memcpy(record.data() + KDOP_ITEM_RECORD_SIZE, &gone.value, 8);
    messages.lines.clear();
    ASSERT_TRUE(load_record(record, loaded));
    EXPECT_EQ(errors(), std::vector<std::string>{"Cannot find given model gone"});
    EXPECT_EQ(loaded->data.get(), nullptr);
    ASSERT_EQ(loaded->node_count(), 3u);
    EXPECT_EQ(loaded->get_node(0), world->nodes[2].get());
    EXPECT_EQ(loaded->get_node(1), world->nodes[1].get());
    EXPECT_EQ(loaded->get_node(2), world->nodes[0].get());
    // A unit of another class under the name is no data either.
    owner_ptr_t<city_data_u> other(
        static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor)));
    ASSERT_TRUE(unit_set_name(true, "anim_model.gone", other.get()));
    messages.lines.clear();
    ASSERT_TRUE(load_record(record, loaded));
    EXPECT_EQ(errors(), std::vector<std::string>{"Cannot find given model gone"});
    EXPECT_EQ(loaded->data.get(), nullptr);

    // Cut before the count or inside the indices: the load fails, and only for that.
    for (const size_t keep : {nodes_at, nodes_at + 4 + 2})
        for (const std::string& cut : {bytes.substr(4, keep), record.substr(0, keep)}) {
            messages.lines.clear();
            EXPECT_FALSE(load_record(cut, loaded)) << keep;
            EXPECT_FALSE(messages.has("[game] Animated model 0 has no nodes.", MSG_ERROR)) << keep;
        }

    // An index past the node array keeps a place and fails; a record without any node fails
    // with an error instead of leaving an item without its place.
    const uint32_t outside[] = {2, 1, 40};
    EXPECT_FALSE(load_record(bytes.substr(4, nodes_at) +
                                 std::string(reinterpret_cast<const char*>(outside), 12),
                             loaded));
    EXPECT_EQ(loaded->node_count(), 2u);
    for (const uint32_t count : {0u, 1u}) {
        const uint32_t minus_one = 0xFFFFFFFF;
        std::string none = bytes.substr(4, nodes_at);
        none.append(reinterpret_cast<const char*>(&count), 4);
        if (count)
            none.append(reinterpret_cast<const char*>(&minus_one), 4);
        messages.lines.clear();
        EXPECT_FALSE(load_record(none, loaded)) << count;
        EXPECT_EQ(errors(), std::vector<std::string>{"[game] Animated model 0 has no nodes."});
    }
}

// A world whose player's vehicle stands where the test puts it.
class player_ctrl_u : public base_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&player_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit player_ctrl_u(unit_system_t* system) : base_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    unit_base_t* get_player() override { return has_player ? this : nullptr; }
    placement_t focus_placement() override { return {vehicle, {1, 0, 0, 0}}; }
    bool has_player = true;
    vec3_t vehicle = {1000, 0, 0};
};
inline const unit_descriptor_t player_ctrl_u::descriptor =
    unit_describe("player_ctrl", "player_ctrl_u", &unit_create<player_ctrl_u>,
                  &base_ctrl_u::descriptor, player_ctrl_u::attributes);

// An animated model on a two-bone strip with a five-key animation of 1.25 s, played in frames of
// 0.3 s; its trigger node stands 10 m along x from its place at the origin, and the trigger
// distance is 5 m.
class animated_trigger_test : public model_inst_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(model_inst_fixture::SetUp());
        model_object_classes_apply(0);
        world_register_game_data_types(&bank);
        services.step = 0.3f;
        world_set_services(&services);
        world = static_cast<player_ctrl_u*>(system.create_unit(&player_ctrl_u::descriptor));
        ASSERT_NE(world.get(), nullptr);

        model_write::geometry_t g;
        model_write::descriptor_t d;
        std::string error;
        ASSERT_TRUE(model_write::parse_geometry(
            "bone - 0 0 0\nbone 0 1 0 0\npart strip\nstrip 0 2 0.5 8\n", g, error))
            << error;
        ASSERT_TRUE(model_write::parse_descriptor(
            "materials 1\nlook default /m/b.mat\nvariant default\npart\nint visible 1\n", d, error))
            << error;
        model_write::animation_t a;
        a.durations = {0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
        a.track_bones = {1};
        // Key k turns bone 1 by 20k degrees about z.
        for (int k = 0; k < 5; ++k) {
            const float half = float(k) * 10.0f * MATH_DEG_TO_RAD;
            a.keys.push_back(
                {{1, 0, 0, 0}, {std::cos(half), 0, 0, std::sin(half)}, {1, 0, 0}, {1, 1, 1}});
        }
        write_file("/a/door.kma", model_write::write_animation(a));
        data = static_cast<animated_model_data_u*>(
            system.create_unit(&animated_model_data_u::descriptor));
        data->model = model(g, d);
        data->animation = get_model_anim_resource("/a/door.kma");
        ASSERT_NE(data->model.get(), nullptr);
        ASSERT_NE(data->animation.get(), nullptr);
        data->trigger_distance_sq = 25;

        item = static_cast<animated_model_item_u*>(
            system.create_unit(&animated_model_item_u::descriptor));
        world->items.prepend_move(0, owner_ptr_t<kdop_item_u>(item));
        item->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {0, 0, 0}), nullptr);
        item->data = data.get();
    }
    void TearDown() override {
        world.reset();
        data.reset();
        world_set_services(nullptr);
        model_object_classes_apply(1);
        model_inst_fixture::TearDown();
    }
    // One frame: the activation, then the frame update it asked for.
    void frame() {
        item->activate(false);
        world->update();
    }
    uint32_t shown_frame() const {
        return item->model_object->anim_state(uint32_t(item->anim_index)).frame;
    }
    bool paused() const {
        return item->model_object->get_anim_flags(uint32_t(item->anim_index)) & MODEL_ANIM_PAUSED;
    }

    test_world_services_t services;
    owner_ptr_t<player_ctrl_u> world;
    owner_ptr_t<animated_model_data_u> data;
    animated_model_item_u* item = nullptr;
};

// The first activation makes the object with its animation rewound; it shows key 0 and rests.
TEST_F(animated_trigger_test, object_made_at_first_activation) {
    frame();
    ASSERT_NE(item->model_object.get(), nullptr);
    ASSERT_GE(item->anim_index, 0);
    EXPECT_NE(item->scene_light.get(), nullptr);
    EXPECT_TRUE(paused());
    EXPECT_EQ(shown_frame(), 0u);

    // Deactivation drops the object; the next activation makes it again.
    item->deactivate();
    EXPECT_EQ(item->model_object.get(), nullptr);
    EXPECT_EQ(item->anim_index, -1);
    frame();
    EXPECT_NE(item->model_object.get(), nullptr);

    // Rebuild makes a missing object, and puts an existing one on node 0 without rotation.
    item->release_anim_model();
    item->rebuild();
    ASSERT_NE(item->model_object.get(), nullptr);
    item->get_node(0)->position = {3, 4, 5};
    item->model_object->node.set_local({{0, 0, 0}, {0, 0, 1, 0}});
    item->rebuild();
    EXPECT_EQ(item->model_object->node.local().position.y, 4.0f);
    EXPECT_EQ(item->model_object->node.local().orientation.w, 1.0f);

    // Data without an animation shows its model, which nothing triggers.
    data->animation.reset();
    item->release_anim_model();
    world->vehicle = {10, 0, 0};
    frame();
    frame();
    EXPECT_NE(item->model_object.get(), nullptr);
    EXPECT_EQ(item->anim_index, -1);

    // Without data nothing is made.
    item->release_anim_model();
    item->data = nullptr;
    frame();
    EXPECT_EQ(item->model_object.get(), nullptr);
}

// A one-shot model plays once, the first time the vehicle comes within the distance; a
// repeating one plays again each time its animation has stopped and the vehicle is near.
TEST_F(animated_trigger_test, trigger_once_or_repeatedly) {
    for (const bool one_shot : {true, false}) {
        SCOPED_TRACE(one_shot);
        data->one_shot = one_shot;
        item->played = false;
        item->release_anim_model();
        world->vehicle = {1000, 0, 0};
        frame();
        frame();
        ASSERT_TRUE(paused());

        // Near the place but not a trigger node: nothing; 4.9 m from the trigger node: plays
        // one cycle, which a second activation does not restart.
        world->vehicle = {0, 0, 1};
        frame();
        EXPECT_TRUE(paused());
        world->vehicle = {10, 0, 4.9f};
        item->activate(false);
        EXPECT_FALSE(paused());
        EXPECT_EQ(item->played, one_shot);
        // The frame update deforms the model to the new key.
        const mat4_t bone_before = item->model_object->bone_matrices[1];
        world->update();
        EXPECT_NE(memcmp(&bone_before, &item->model_object->bone_matrices[1], sizeof(mat4_t)), 0);
        const uint32_t frame_then = shown_frame();
        EXPECT_GT(frame_then, 0u);
        ASSERT_FALSE(paused());
        item->activate(false);
        EXPECT_EQ(shown_frame(), frame_then);
        for (int i = 0; i < 10 && !paused(); ++i) {
            request_frame_update(item);
            world->update();
        }
        ASSERT_TRUE(paused());

        // Still near once it stopped: only the repeating one plays again, from the start.
        item->activate(false);
        EXPECT_EQ(paused(), one_shot);
        world->update();
        EXPECT_EQ(paused(), one_shot);
        // The one-shot stays played after the object goes.
        item->deactivate();
        frame();
        frame();
        EXPECT_EQ(paused(), one_shot);
    }
}

TEST_F(animated_trigger_test, no_trigger_without_player_or_trigger_node) {
    frame();
    frame();
    world->vehicle = {10, 0, 0};
    world->has_player = false;
    frame();
    EXPECT_TRUE(paused());

    // A model standing on node 0 alone never triggers, even with the vehicle on it.
    world->has_player = true;
    world->vehicle = {0, 0, 0};
    item->nodes.resize(1);
    frame();
    EXPECT_TRUE(paused());
    EXPECT_FALSE(item->played);
}

// A model set on a mission or quest point is placed at node 0 without rotation by rebuild,
// animated by the frame update it asks for, and freed at deactivation.
TEST_F(animated_trigger_test, mission_item_model_placed_and_freed) {
    auto* point =
        static_cast<mission_point_item_u*>(system.create_unit(&mission_point_item_u::descriptor));
    auto* quest =
        static_cast<quest_point_item_u*>(system.create_unit(&quest_point_item_u::descriptor));
    world->items.prepend_move(1, owner_ptr_t<kdop_item_u>(point));
    world->items.prepend_move(2, owner_ptr_t<kdop_item_u>(quest));
    point->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {50, 1, 0}), nullptr);
    quest->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {70, 2, 0}), nullptr);
    for (mission_item_u* mission_item :
         {static_cast<mission_item_u*>(point), static_cast<mission_item_u*>(quest)}) {
        SCOPED_TRACE(mission_item->display_name());
        unit_base_t* made = data->model->create_object(0, 0, nullptr, false);
        ASSERT_NE(made, nullptr);
        mission_item->model = static_cast<model_object_u*>(made);
        model_object_u* object = mission_item->model.get();
        object->node.set_local({{0, 0, 0}, {0, 1, 0, 0}});
        mission_item->rebuild();
        const placement_t& at = object->node.local();
        EXPECT_EQ(at.position.x, mission_item->get_node(0)->position.x);
        EXPECT_EQ(at.position.y, mission_item->get_node(0)->position.y);
        EXPECT_EQ(at.orientation.w, 1.0f);

        const int32_t state = object->add_anim(data->animation.get(), 1.0f);
        ASSERT_GE(state, 0);
        const mat4_t bone_before = object->bone_matrices[1];
        mission_item->activate(false);
        world->update();
        EXPECT_GT(object->anim_state(uint32_t(state)).frame, 0u);
        EXPECT_NE(memcmp(&bone_before, &object->bone_matrices[1], sizeof(mat4_t)), 0);
        mission_item->deactivate();
        EXPECT_EQ(mission_item->model.get(), nullptr);
    }
}

} // namespace
} // namespace kelvo
