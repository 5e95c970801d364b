// The world container as the segments' world: a destroyed segment takes its item's parts out of
// both segment caches, also when the item went before it.
#include "effects/projected/projected_texture.h"
#include "render/formats/material/r_material.h"
#include "render/r_draw_fixture.h"
#include "segment/segment.h"
#include "segment/segment_cache.h"
#include "render/front/r_viewport.h"
#include "world/base_ctrl.h"

namespace kelvo {
namespace {

// An item that owns one segment and nothing else.
class segment_owner_u : public segment_item_u {
  public:
    // This descriptor is what the tests pass to create_unit, and get_descriptor hands the same one
    // back, so the unit's type can be told at run time.
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit segment_owner_u(unit_system_t* system) : segment_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    segment_t* get_segment() override { return segment; }
    void set_segment_active(bool) override {}
    void active_update() override {}
    void deactivate() override {}
    // This plain pointer does not own the segment. In these tests a unique_ptr holds it, so item
    // and segment can end in either order.
    segment_t* segment = nullptr;
};
// The table holds nothing but its end mark, so this type adds no attributes of its own.
const unit_attribute_t segment_owner_u::attributes[] = {
    {&segment_owner_u::descriptor, 0, UAT_END, nullptr, ""}};
// The descriptor ties the create function to the parent's descriptor and the attribute table,
// which is why it stands after that table.
const unit_descriptor_t segment_owner_u::descriptor =
    unit_describe("segment_owner", "segment_owner_u", &unit_create<segment_owner_u>,
                  &segment_item_u::descriptor, segment_owner_u::attributes);

// A map item that owns one segment.
class segment_map_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&segment_map_item_u::descriptor, 0, UAT_END, nullptr, ""}};
    explicit segment_map_item_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    const char* display_name() const override { return "Segment"; }
    kdop_item_type_t type_id() const override { return KDOP_ITEM_PREFAB; }
    int32_t tree_category() const override { return ITEM_TREE_GEOMETRY; }
    // With no nodes to take a place from, the item gets its bounds by hand through
    // set_bounds_around.
    uint32_t node_count() const override { return 0; }
    node_item_u* get_node(uint32_t) override { return nullptr; }
    void link_nodes(node_item_u*, node_item_u*) override {}
    segment_t* get_segment() override { return segment; }
    // The item only lets go of the pointer here. The segment itself belongs to the world's pool.
    void deactivate() override { segment = nullptr; }
    segment_t* segment = nullptr;
};
inline const unit_descriptor_t segment_map_item_u::descriptor =
    unit_describe("segment_map_item", "segment_map_item_u", &unit_create<segment_map_item_u>,
                  &kdop_item_u::descriptor, segment_map_item_u::attributes);

// A concrete world for these tests. The base world is abstract, so a type with its own descriptor
// and create function is needed before create_unit can make one; it changes no behaviour of the
// base.
class segments_world_u : public base_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit segments_world_u(unit_system_t* system) : base_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};
const unit_attribute_t segments_world_u::attributes[] = {
    {&segments_world_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t segments_world_u::descriptor =
    unit_describe("segments_world", "segments_world_u", &unit_create<segments_world_u>,
                  &base_ctrl_u::descriptor, segments_world_u::attributes);

class base_ctrl_segments_test : public draw_fixture {
  protected:
    // The order matters: the drawing context must stand before an effect can be made, the material
    // needs the effect, and the packet list is in place before any segment exists. A fatal failure
    // in the base SetUp only returns from that function, so the macro is needed to stop here as
    // well.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(draw_fixture::SetUp());
        effect_u* effect = effect_from(effect_text("dry", DRY_VERTEX_COLOR, "arb2", 1));
        ASSERT_NE(effect, nullptr);
        r_effect_man_activate(&context, GFX_PATH_ARB2);
        material = material_of(effect);
        segment_set_packet_list(SEGMENT_PACKETS_DEFAULT, &packets);
        world = static_cast<segments_world_u*>(system.create_unit(&segments_world_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
    }
    // Takes things down in the reverse order. The world goes first, while packets and material
    // still exist, then the global packet list forgets the fixture's member. The material is let
    // go by hand because members are otherwise destroyed only after draw_fixture::TearDown has
    // run.
    void TearDown() override {
        world.reset();
        segment_set_packet_list(SEGMENT_PACKETS_DEFAULT, nullptr);
        material = nullptr;
        unit_flush_deferred_destroy();
        draw_fixture::TearDown();
    }

    // A segment of one drawable part of four vertices, owned by item.
    std::unique_ptr<segment_t> segment_of(segment_owner_u* item) {
        // The segment is made outside the world's pool, so the caller owns it and decides when it
        // ends.
        auto segment = std::make_unique<segment_t>(false);
        if (!give_part(segment.get(), item))
            return nullptr;
        // The link runs both ways: give_part has set the segment's item, and this sets the item's
        // segment.
        item->segment = segment.get();
        return segment;
    }
    // Gives the segment one part and names its item. When the allocation fails it returns false
    // before anything else is touched, so the item is set only on a segment that has its part.
    bool give_part(segment_t* segment, segment_item_u* item) {
        const uint32_t vertices = 4, indices = 6;
        if (!segment->alloc_parts(1, &vertices, &indices, 0))
            return false;
        // The indices come out as 0, 1, 2, 3, 0, 1, so none reaches past the four vertices.
        for (uint32_t k = 0; k < indices; ++k)
            segment->index_data[0][k] = uint16_t(k % 4);
        segment->protos[0] = segment->create_part_proto(0, material.get(), 0);
        segment->item = item;
        return true;
    }

    c_item_ptr_t material;
    owner_ptr_t<segments_world_u> world;
};

// The world's frame runs the main cache's budgeted step: a queued item is inserted.
TEST_F(base_ctrl_segments_test, the_frame_inserts_queued_items) {
    owner_ptr_t<segment_owner_u> item(
        static_cast<segment_owner_u*>(system.create_unit(&segment_owner_u::descriptor)));
    std::unique_ptr<segment_t> segment = segment_of(item.get());
    ASSERT_NE(segment, nullptr);
    world->segment_cache->queue_item(item.get());
    // Queueing alone inserts nothing that the test relies on; one frame has to be enough for a
    // single small item.
    world->update();
    EXPECT_EQ(world->segment_cache->batch_count(), 1u);
    EXPECT_EQ(segment->flags & SEGMENT_CACHED, SEGMENT_CACHED);
    // Here the segment ends while its item and the world still live, the opposite order to the
    // next test.
    segment.reset();
}

TEST_F(base_ctrl_segments_test, a_segment_outliving_its_item_leaves_both_caches) {
    owner_ptr_t<segment_owner_u> item(
        static_cast<segment_owner_u*>(system.create_unit(&segment_owner_u::descriptor)));
    std::unique_ptr<segment_t> segment = segment_of(item.get());
    ASSERT_NE(segment, nullptr);
    world->segment_cache->queue_item(item.get());
    // Inserts what is queued at once, without a frame. The cube cache below is filled directly,
    // and from the segment rather than the item.
    world->segment_cache->flush_pending();
    world->segment_cache_cube->touch_item(segment.get());
    ASSERT_EQ(world->segment_cache->batch_count(), 1u);
    ASSERT_EQ(world->segment_cache_cube->first_batch()->entries.count(), 1u);

    item.reset(); // the item goes first
    // Carries out destroys that were put off, so the item is really gone before the segment ends
    // and the caches cannot be cleaned by way of it.
    unit_flush_deferred_destroy();
    segment.reset();
    EXPECT_EQ(world->segment_cache->batch_count(), 0u);
    // The two caches end differently: the main one drops its empty batch, while the cube cache
    // keeps the batch with no entries and a byte count back at 0.
    ASSERT_NE(world->segment_cache_cube->first_batch(), nullptr);
    EXPECT_EQ(world->segment_cache_cube->first_batch()->entries.count(), 0u);
    EXPECT_EQ(world->segment_cache_cube->first_batch()->vertex_bytes, 0);
}

// The visibility upkeep queues the main cache's batches; a segment near a reflection point joins
// the near-field cache.
TEST_F(base_ctrl_segments_test, the_upkeep_queues_batches_and_near_segments_join_the_cube_cache) {
    ASSERT_TRUE(world->reserve_segments(4));
    auto* item =
        static_cast<segment_map_item_u*>(system.create_unit(&segment_map_item_u::descriptor));
    // The world's list owns the item from here on; the plain pointer stays good as long as the
    // list holds it.
    world->items.prepend_move(0, owner_ptr_t<kdop_item_u>(item));
    set_bounds_around(item, {0, 0, -50}, 2.0f);
    segment_t* segment = world->take_segment();
    ASSERT_TRUE(give_part(segment, item));
    item->segment = segment;
    world->segment_cache->queue_item(item);
    world->segment_cache->flush_pending();
    segment->set_active(true);
    viewport_t view;
    view.fov_deg = 90.0f;
    view.aspect = 1.0f;
    // The upkeep works with the view on top of the stack, so the view is pushed just for this call
    // and popped straight after.
    gfx_view_push(view);
    world->update_world_visibility();
    gfx_view_pop();
    ASSERT_NE(world->segment_cache->first_batch(), nullptr);
    EXPECT_NE(world->segment_cache->first_batch()->proto->flags & R_PROTO_QUEUED, 0u);

    array_dyn_t<link_ptr_t<segment_item_u>> near;
    // The call does two things: it fills the list and enters the segment in the cube cache. The
    // test never touches that cache itself, so the one entry must come from the world.
    world->collect_segments_near({0, 0, 0}, near);
    ASSERT_EQ(near.count(), 1u);
    ASSERT_NE(world->segment_cache_cube->first_batch(), nullptr);
    EXPECT_EQ(world->segment_cache_cube->first_batch()->entries.count(), 1u);

    // A projector volume over the item makes it a target of the projected texture; one beside
    // it does not.
    segment->kind = SEGMENT_PREFAB;
    world->build_item_trees();
    owner_ptr_t<projected_texture_u> projection(static_cast<projected_texture_u*>(
        system.create_unit(&projected_texture_u::descriptor)));
    // The miss is tried first, so the single target counted later can only come from the second
    // volume. With 5 as the half size this box spans x from 5 to 15, clear of the item around x 0,
    // while the next spans z from -50 to -40 and meets it.
    world->collect_item_segments(kdop_box({10, 0, -50}, {5, 5, 5}), projection.get());
    EXPECT_EQ(projection->target_count(), 0u);
    world->collect_item_segments(kdop_box({0, 0, -45}, {5, 5, 5}), projection.get());
    ASSERT_EQ(projection->target_count(), 1u);
    EXPECT_EQ(projection->target(0), item);
}

// A frame step of 1.5 s: every relight frame passes the one-second wait.
class long_step_services_t : public world_services_t {
  public:
    float frame_step() override { return 1.5f; }
};

// The relight pass gives a built segment the building effects of the lighting in force.
TEST_F(base_ctrl_segments_test, the_relight_pass_applies_the_current_lighting) {
    long_step_services_t services;
    world_set_services(&services);
    effect_u* looks[4] = {};
    // The four effects are made from the same text; a different bit in the flags of each keeps
    // them from being alike.
    const uint32_t marks[4] = {0x10000000, 0x20000000, 0x40000000, 0x80000000};
    for (uint32_t i = 0; i < 4; ++i) {
        looks[i] = effect_from(effect_text("dry", DRY_VERTEX_COLOR, "arb2", 1));
        ASSERT_NE(looks[i], nullptr);
        looks[i]->flags = marks[i];
    }
    world->resource_server =
        static_cast<resource_server_u*>(system.create_unit(&resource_server_u::descriptor));
    ASSERT_NE(world->resource_server.get(), nullptr);
    world->resource_server->building_day_effect = looks[BUILDING_FX_DAY];
    world->resource_server->building_night_effect = looks[BUILDING_FX_NIGHT];
    world->resource_server->building_add_env_day_effect = looks[BUILDING_FX_ENV_DAY];
    world->resource_server->building_add_env_night_effect = looks[BUILDING_FX_ENV_NIGHT];
    // The material starts with the night effect, so the day round has to change it and the night
    // round has to change it back. Neither round can pass by leaving it alone.
    c_item_ptr_t lit = material_of(looks[BUILDING_FX_NIGHT]);

    ASSERT_TRUE(world->reserve_segments(1));
    segment_t* segment = world->take_segment();
    ASSERT_NE(segment, nullptr);
    const uint32_t vertices = 3, indices = 3;
    ASSERT_TRUE(segment->alloc_parts(1, &vertices, &indices, 0));
    segment->protos[0] = segment->create_part_proto(0, lit.get(), 0);
    // Cached but not active: an active segment would be stepped over by the pass.
    segment->flags = SEGMENT_CACHED;

    for (const bool night : {false, true}) {
        SCOPED_TRACE(night ? "night" : "day");
        world->night_lights = night;
        // The pass is started by hand at the first segment. With one segment and a step of 1.5 s,
        // a single update both relights it and ends the pass.
        world->relight_pass = true;
        world->relight_index = 0;
        world->update();
        EXPECT_FALSE(world->relight_pass);
        EXPECT_EQ(material_lock_t(lit.get()).data()->effect.get(),
                  looks[night ? BUILDING_FX_NIGHT : BUILDING_FX_DAY]);
    }
    // The segments go while the material and effects they use are still held, and the services are
    // detached before the local object ends.
    world->segments.clear();
    world->resource_server.reset();
    world_set_services(nullptr);
}

} // namespace
} // namespace kelvo
