// The world's visibility upkeep and spatial queries with a fake clock, items that count what they
// are told and pooled segments that need no device: the view and keep volumes, the activation
// walks and their budget, freezing, the active list's deactivation one pass late, cut planes,
// the segment pool's ageing and release, and the queries around points and volumes.
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "world/world_ctrl_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

double g_vis_now_ms = 0.0;
double vis_clock_ms() {
    return g_vis_now_ms;
}
uint64_t g_vis_now_us = 0;
uint64_t vis_clock_us() {
    return g_vis_now_us;
}

// An item of any type that counts its calls; its activation costs cost_ms on the fake clock.
class vis_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&vis_item_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit vis_item_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    kdop_item_type_t type_id() const override { return type; }
    const char* display_name() const override { return "Visible"; }
    int32_t tree_category() const override {
        const kdop_item_type_info_t* info = kdop_item_type_info(type);
        return info ? info->tree_category : -1;
    }
    uint32_t node_count() const override { return uint32_t(node_list.size()); }
    node_item_u* get_node(uint32_t slot) override { return node_list[slot]; }
    void link_nodes(node_item_u*, node_item_u*) override {}
    segment_t* get_segment() override { return segment; }
    void activate(bool over_budget) override {
        over_budget_calls.push_back(over_budget);
        g_vis_now_ms += cost_ms;
    }
    void precache() override {
        ++precaches;
        g_vis_now_ms += cost_ms;
    }
    void active_update() override { ++updates; }
    void deactivate() override {
        ++deactivations;
        segment = nullptr;
    }
    void segment_switched(bool on) override { switched.push_back(on); }
    int32_t cut_side() const override { return side; }
    // Points left of x = 0 lie on side -1, the others on +1.
    int32_t side_of(const vec3_t& point) const override { return point.x < 0.0f ? -1 : 1; }

    kdop_item_type_t type = KDOP_ITEM_ROAD;
    std::vector<node_item_u*> node_list;
    segment_t* segment = nullptr;
    double cost_ms = 0.0;
    std::vector<bool> over_budget_calls;
    std::vector<bool> switched;
    uint32_t precaches = 0, updates = 0, deactivations = 0;
    int32_t side = 0;
};
inline const unit_descriptor_t vis_item_u::descriptor =
    unit_describe("vis_item", "vis_item_u", &unit_create<vis_item_u>, &kdop_item_u::descriptor,
                  vis_item_u::attributes);

class visibility_test : public world_ctrl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_ctrl_fixture::SetUp());
        gfx_stacks_reset();
        viewport_t view;
        view.fov_deg = 90.0f;
        view.aspect = 1.0f;
        gfx_view_push(view); // identity camera: the eye at the origin looking down -z
        world->activation_clock_ms = vis_clock_ms;
        g_vis_now_ms = 0.0;
        segment_clock_set_source(vis_clock_us);
        ASSERT_TRUE(world->reserve_segments(16));
    }
    void TearDown() override {
        segment_clock_set_source(nullptr);
        gfx_stacks_reset();
        world_ctrl_fixture::TearDown();
    }

    // An item of the type around the point; view_distance 0 is view class 0.
    vis_item_u* add(kdop_item_type_t type, const vec3_t& at, uint8_t view_distance = 0,
                    float radius = 1.0f) {
        auto* item = static_cast<vis_item_u*>(units.create_unit(&vis_item_u::descriptor));
        item->type = type;
        item->view_distance = view_distance;
        set_bounds_around(item, at, radius);
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        return item;
    }
    // A pooled segment of the item, cached (so drawing it only tells its item) and flagged.
    segment_t* give_segment(vis_item_u* item, uint32_t flags) {
        segment_t* segment = world->take_segment();
        EXPECT_NE(segment, nullptr);
        segment->item = item;
        segment->flags = flags | SEGMENT_CACHED;
        segment->reference_point = {item->bounds.min[0] + 1, item->bounds.min[1] + 1,
                                    item->bounds.min[2] + 1};
        item->segment = segment;
        return segment;
    }
    void upkeep() {
        world->activation_time = 0.0f;
        world->update_world_visibility();
    }
    bool in_active_list(kdop_item_u* item) {
        for (auto* l = world->active_items.first(); l != world->active_items.end(); l = l->next)
            if (world->active_items.value(l).get() == item)
                return true;
        return false;
    }
};

TEST(view_depth, classes_are_300_600_900_and_never_below_the_minimum) {
    const struct {
        float minimum;
        float depths[3];
    } cases[] = {{300, {300, 600, 900}}, {700, {700, 700, 900}}, {1000, {1000, 1000, 1000}}};
    for (const auto& c : cases)
        for (int32_t v = 0; v < 3; ++v)
            EXPECT_EQ(world_view_depth(v, c.minimum), c.depths[v]) << c.minimum << " " << v;
}

// Field of view 90 and aspect 1: class c reaches depth d and +-d on x; the keep volume is 1.31
// times wider; y spans +-500; the diagonals follow x and z.
TEST_F(visibility_test, volumes_enclose_the_eye_and_the_far_corners) {
    world->min_view_depth = 700.0f;
    world->eye = {10.0f, 0.0f, 0.0f};
    world->compute_view_kdops();
    const float depths[3] = {700, 700, 900};
    for (int32_t c = 0; c < 3; ++c) {
        const kdop_t& v = world->view_volumes[c];
        const float d = depths[c];
        EXPECT_NEAR(v.min[0], -d, 1e-2) << c;
        EXPECT_NEAR(v.max[0], d, 1e-2) << c;
        EXPECT_EQ(v.min[1], -500.0f);
        EXPECT_EQ(v.max[1], 500.0f);
        EXPECT_NEAR(v.min[2], -d, 1e-2);
        EXPECT_EQ(v.max[2], 0.0f);
        EXPECT_FLOAT_EQ(v.min[3], (v.min[0] + v.min[2]) / 2);
        EXPECT_FLOAT_EQ(v.max[3], (v.max[0] + v.max[2]) / 2);
        EXPECT_FLOAT_EQ(v.min[4], (v.min[0] - v.max[2]) / 2);
        EXPECT_FLOAT_EQ(v.max[4], (v.max[0] - v.min[2]) / 2);
        const kdop_t& k = world->keep_volumes[c];
        EXPECT_NEAR(k.max[0], 1.31f * d, 1e-1) << c;
        EXPECT_NEAR(k.min[2], -d, 1e-2);
    }
    // A camera moved to x = 1000 carries the corners with it; the eye stays in the volume.
    mat4_t moved;
    moved.set_diagonal(1.0f);
    moved[3] = 1000.0f;
    gfx_camera_stack().top_entry().inverse = moved;
    world->compute_view_kdops();
    EXPECT_NEAR(world->view_volumes[0].min[0], 10.0f, 1e-2);
    EXPECT_NEAR(world->view_volumes[0].max[0], 1700.0f, 1e-1);

    // Without a viewport, or with one whose ratio or field of view is no number, the volumes
    // stay.
    const kdop_t before = world->view_volumes[0];
    gfx_view_pop();
    world->eye = {5000.0f, 0.0f, 0.0f};
    world->compute_view_kdops();
    EXPECT_EQ(memcmp(&before, &world->view_volumes[0], sizeof before), 0);
    const struct {
        float fov_deg, aspect;
    } bad[] = {{90.0f, -1.0f}, {90.0f, INFINITY}, {NAN, 1.0f}};
    for (const auto& b : bad) {
        viewport_t view;
        view.fov_deg = b.fov_deg;
        view.aspect = b.aspect;
        gfx_view_push(view);
        world->compute_view_kdops();
        gfx_view_pop();
        EXPECT_EQ(memcmp(&before, &world->view_volumes[0], sizeof before), 0) << b.aspect;
    }
}

// Each item of the walk is tested against its own class's volume (a city against the far one);
// once 20 ms are spent the later items are still activated but told they are over budget.
// Object items join the active list once; geometry items never do.
TEST_F(visibility_test, walks_activate_by_view_class_within_the_budget) {
    vis_item_u* near_items[4];
    for (int i = 0; i < 4; ++i) {
        near_items[i] = add(KDOP_ITEM_ROAD, {float(i * 10), 0, -100});
        near_items[i]->cost_ms = 8.0;
    }
    vis_item_u* far_close = add(KDOP_ITEM_ROAD, {0, 0, -500}, 1);  // class 0: beyond 300
    vis_item_u* far_far = add(KDOP_ITEM_ROAD, {0, 0, -500}, 3);    // class 2: inside 900
    vis_item_u* behind = add(KDOP_ITEM_ROAD, {0, 0, 100}, 3);       // behind the eye
    vis_item_u* area = add(KDOP_ITEM_NO_WEATHER, {0, 0, -500}, 1);  // class 0: beyond 300
    vis_item_u* city = add(KDOP_ITEM_CITY, {0, 0, -500}, 1);        // tested against the far
    vis_item_u* mover = add(KDOP_ITEM_MOVER, {0, 0, -50});
    world->build_item_trees();
    upkeep();

    std::vector<bool> flags;
    for (vis_item_u* item : near_items) {
        ASSERT_EQ(item->over_budget_calls.size(), 1u);
        flags.push_back(item->over_budget_calls[0]);
    }
    EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 1); // the fourth of 8 ms each
    EXPECT_FLOAT_EQ(world->activation_time, 32.0f);
    EXPECT_TRUE(far_close->over_budget_calls.empty());
    EXPECT_EQ(far_far->over_budget_calls.size(), 1u);
    EXPECT_TRUE(behind->over_budget_calls.empty());
    EXPECT_TRUE(area->over_budget_calls.empty());
    EXPECT_EQ(city->over_budget_calls.size(), 1u);
    EXPECT_EQ(mover->over_budget_calls.size(), 1u);
    EXPECT_TRUE(in_active_list(city));
    EXPECT_TRUE(in_active_list(mover));
    EXPECT_FALSE(in_active_list(near_items[0]));
    EXPECT_EQ(world->active_items.count(), 2u);
    EXPECT_EQ(mover->state & ITEM_STATE_ACTIVE, ITEM_STATE_ACTIVE);
    EXPECT_EQ(near_items[0]->state & ITEM_STATE_ACTIVE, 0u);

    // The next frame's budget starts from 0 again; a listed item is not listed twice. The city,
    // outside the keep volume of its close class, was marked and now leaves.
    upkeep();
    EXPECT_EQ(world->active_items.count(), 1u);
    EXPECT_TRUE(in_active_list(mover));
    EXPECT_EQ(city->deactivations, 1u);
    flags.clear();
    for (vis_item_u* item : near_items) {
        ASSERT_EQ(item->over_budget_calls.size(), 2u);
        flags.push_back(item->over_budget_calls[1]);
    }
    EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 1);
}

// An item found outside its keep volume is marked and deactivated on the next pass; a kept
// item never leaves; the secondary view clears a pending mark.
TEST_F(visibility_test, leaving_items_go_one_pass_late_and_kept_ones_stay) {
    vis_item_u* leaving = add(KDOP_ITEM_MOVER, {0, 0, -50});
    vis_item_u* kept = add(KDOP_ITEM_MOVER, {10, 0, -50});
    world->build_item_trees();
    upkeep();
    ASSERT_EQ(world->active_items.count(), 2u);
    EXPECT_EQ(leaving->updates, 1u);

    set_bounds_around(leaving, {0, 0, 1000}, 1.0f);
    set_bounds_around(kept, {0, 0, 1000}, 1.0f);
    kept->state |= ITEM_STATE_KEEP_ACTIVE;
    upkeep();
    EXPECT_EQ(leaving->state & ITEM_STATE_DEACTIVATE, ITEM_STATE_DEACTIVATE);
    EXPECT_EQ(leaving->deactivations, 0u);
    EXPECT_TRUE(in_active_list(leaving));
    upkeep();
    EXPECT_EQ(leaving->deactivations, 1u);
    EXPECT_EQ(leaving->state & (ITEM_STATE_ACTIVE | ITEM_STATE_DEACTIVATE), 0u);
    EXPECT_FALSE(in_active_list(leaving));
    EXPECT_TRUE(in_active_list(kept));
    EXPECT_EQ(kept->updates, 3u);
    EXPECT_EQ(kept->deactivations, 0u);

    // Back in view with a pending mark: the secondary view (the eye of the camera, moved to
    // z = 1000, and the far corners at depth 300) clears it.
    mat4_t moved;
    moved.set_diagonal(1.0f);
    moved[11] = 1000.0f;
    gfx_camera_stack().top_entry().inverse = moved;
    gfx_camera_changed();
    set_bounds_around(kept, {0, 0, 900}, 1.0f);
    kept->state = (kept->state & ~ITEM_STATE_KEEP_ACTIVE) | ITEM_STATE_DEACTIVATE;
    world->build_item_trees();
    const size_t activations = kept->over_budget_calls.size();
    world->update_view_items();
    EXPECT_EQ(kept->over_budget_calls.size(), activations + 1);
    EXPECT_EQ(kept->state & ITEM_STATE_DEACTIVATE, 0u);
    EXPECT_EQ(kept->updates, 4u);
}

// Frozen: nothing is activated, switched off or released, but segments in view are drawn,
// solid ones still lose their physics after 1.5 s and the active list runs as usual.
// Unfrozen, the segment out of view is switched off and the far idle one released.
TEST_F(visibility_test, frozen_views_keep_segments_and_physics_still_ages) {
    g_vis_now_us = 10000000;
    vis_item_u* shown = add(KDOP_ITEM_ROAD, {0, 0, -50});
    vis_item_u* away = add(KDOP_ITEM_ROAD, {0, 0, 1000});
    vis_item_u* idle = add(KDOP_ITEM_ROAD, {0, 0, 2500});
    vis_item_u* near_idle = add(KDOP_ITEM_ROAD, {0, 0, 2000}); // exactly 2000: kept
    vis_item_u* plane = add(KDOP_ITEM_CUT_PLANE, {0, 0, -50});
    vis_item_u* seen = add(KDOP_ITEM_MOVER, {0, 0, -40});
    vis_item_u* solid = add(KDOP_ITEM_ROAD, {0, 0, 2600});
    vis_item_u* leaving = add(KDOP_ITEM_MOVER, {0, 0, 1000});
    segment_t* shown_segment = give_segment(shown, SEGMENT_ACTIVE);
    segment_t* away_segment = give_segment(away, SEGMENT_ACTIVE);
    give_segment(idle, 0);
    give_segment(near_idle, 0);
    segment_t* solid_segment = give_segment(solid, SEGMENT_SHAPES);
    segment_clock_advance();
    solid_segment->stamp();
    ASSERT_TRUE(world->active_items.push_back(link_ptr_t<kdop_item_u>(leaving)));
    leaving->state |= ITEM_STATE_ACTIVE | ITEM_STATE_DEACTIVATE;
    world->build_item_trees();

    services.freeze = 1;
    g_vis_now_us += SEGMENT_SHAPES_KEEP_US; // exactly 1.5 s: kept
    upkeep();
    EXPECT_TRUE(shown->over_budget_calls.empty());
    EXPECT_TRUE(plane->over_budget_calls.empty());
    EXPECT_TRUE(seen->over_budget_calls.empty());
    EXPECT_EQ(shown->updates, 1u); // drawn
    EXPECT_EQ(away_segment->flags & SEGMENT_ACTIVE, SEGMENT_ACTIVE);
    EXPECT_TRUE(away->switched.empty());
    EXPECT_EQ(world->segments.count(), 5u);
    EXPECT_EQ(solid_segment->flags & SEGMENT_SHAPES, SEGMENT_SHAPES);
    EXPECT_EQ(leaving->deactivations, 1u);
    EXPECT_EQ(world->active_items.count(), 0u);
    g_vis_now_us += 1;
    upkeep();
    EXPECT_EQ(solid_segment->flags & SEGMENT_SHAPES, 0u);
    EXPECT_EQ(world->segments.count(), 5u);

    services.freeze = 0;
    upkeep();
    EXPECT_EQ(shown->over_budget_calls.size(), 1u);
    EXPECT_EQ(shown_segment->flags & SEGMENT_ACTIVE, SEGMENT_ACTIVE);
    EXPECT_EQ(away_segment->flags & SEGMENT_ACTIVE, 0u);
    EXPECT_EQ(away->switched, std::vector<bool>{false});
    // The idle segments beyond 2000 go (the solid one lost its physics above); the one at 2000
    // stays.
    EXPECT_EQ(world->segments.count(), 3u);
    EXPECT_EQ(idle->deactivations, 1u);
    EXPECT_EQ(solid->deactivations, 1u);
    EXPECT_EQ(near_idle->deactivations, 0u);
    EXPECT_EQ(idle->segment, nullptr);
}

// The trees keep the indices they were built with: an item removed since is skipped. A segment
// whose item died is switched off.
TEST_F(visibility_test, removed_items_and_dead_segment_items_are_skipped) {
    add(KDOP_ITEM_ROAD, {0, 0, -50});
    vis_item_u* last = add(KDOP_ITEM_ROAD, {0, 0, -60});
    segment_t* orphan = give_segment(last, SEGMENT_ACTIVE);
    world->build_item_trees();
    world->items.remove(1);
    unit_flush_deferred_destroy();
    ASSERT_EQ(orphan->item.get(), nullptr);
    upkeep();
    EXPECT_EQ(orphan->flags & SEGMENT_ACTIVE, 0u);
}

TEST_F(visibility_test, solid_segments_are_kept_while_far) {
    vis_item_u* solid = add(KDOP_ITEM_ROAD, {0, 0, 2600});
    segment_t* segment = give_segment(solid, SEGMENT_SHAPES);
    world->build_item_trees();
    segment->stamp();
    upkeep();
    EXPECT_EQ(world->segments.count(), 1u);
    EXPECT_EQ(solid->deactivations, 0u);
}

// A plane cuts an item when every node of it lies on the plane's cut side.
TEST_F(visibility_test, cut_planes_hide_items_with_every_node_on_their_side) {
    node_item_u* left_a = add_node({-5, 0, -50});
    node_item_u* left_b = add_node({-6, 0, -60});
    node_item_u* right = add_node({5, 0, -50});
    vis_item_u* plane = add(KDOP_ITEM_CUT_PLANE, {0, 0, -50});
    vis_item_u* item = add(KDOP_ITEM_MOVER, {0, 0, -55});
    EXPECT_FALSE(world->cut_away_test(item)); // no plane listed
    world->cut_plane_list.push_back(link_ptr_t<kdop_item_u>(plane));
    const struct {
        int32_t side;
        std::vector<node_item_u*> nodes;
        bool cut;
    } cases[] = {
        {1, {left_a, left_b}, true},  {1, {left_a, right}, false}, {-1, {left_a, left_b}, false},
        {-1, {right}, true},          {0, {left_a, left_b}, false}, {0, {}, true},
        {1, {left_a, nullptr}, false},
    };
    for (const auto& c : cases) {
        plane->side = c.side;
        item->node_list = c.nodes;
        EXPECT_EQ(world->cut_away_test(item), c.cut) << c.side << " " << c.nodes.size();
    }

    // In the upkeep: planes inside the far volume are activated and listed; a cut object item
    // is not activated, a city never is cut.
    world->cut_plane_list.clear();
    plane->side = 1;
    item->node_list = {left_a, left_b};
    vis_item_u* city = add(KDOP_ITEM_CITY, {0, 0, -55});
    city->node_list = {left_a};
    vis_item_u* far_plane = add(KDOP_ITEM_CUT_PLANE, {0, 0, -5000});
    world->build_item_trees();
    upkeep();
    EXPECT_EQ(world->cut_plane_list.count(), 1u);
    EXPECT_EQ(plane->over_budget_calls, std::vector<bool>{false});
    EXPECT_TRUE(far_plane->over_budget_calls.empty());
    EXPECT_TRUE(item->over_budget_calls.empty());
    EXPECT_EQ(city->over_budget_calls.size(), 1u);
}

TEST_F(visibility_test, queries_reach_the_geometry_items_they_overlap) {
    vis_item_u* inside = add(KDOP_ITEM_ROAD, {0, 0, -53.5f});
    vis_item_u* outside = add(KDOP_ITEM_ROAD, {0, 0, -56});
    vis_item_u* object = add(KDOP_ITEM_MOVER, {0, 0, -50});
    inside->cost_ms = 3.0;
    world->build_item_trees();

    // The box reaches the largest absolute corner coordinate (4) around the position.
    world->activate_items_near({0, 0, -50}, {1, 2, -3}, {-4, 1, 2});
    EXPECT_EQ(inside->precaches, 1u);
    EXPECT_EQ(outside->precaches, 0u);
    EXPECT_EQ(object->precaches, 0u);
    EXPECT_FLOAT_EQ(world->activation_time, 3.0f);

    world->precache_items_in(kdop_box({0, 0, -56}, {0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(outside->precaches, 1u);
    EXPECT_EQ(inside->precaches, 1u);

    give_segment(inside, 0);

    // Segments near a point: within 80 on each axis.
    vis_item_u* distant = add(KDOP_ITEM_ROAD, {0, 0, -200});
    give_segment(distant, 0);
    world->build_item_trees();
    array_dyn_t<link_ptr_t<segment_item_u>> near_list;
    world->collect_segments_near({0, 0, 20}, near_list);
    ASSERT_EQ(near_list.count(), 1u);
    EXPECT_EQ(near_list[0].get(), inside);
    EXPECT_EQ(inside->over_budget_calls, std::vector<bool>{false});
    EXPECT_EQ(outside->over_budget_calls, std::vector<bool>{false});
    EXPECT_TRUE(distant->over_budget_calls.empty());
    EXPECT_TRUE(object->over_budget_calls.empty());
}

} // namespace
} // namespace kelvo
