// The world container as the segments' world: a destroyed segment takes its item's parts out of
// both segment caches, also when the item went before it.
#include "render/r_draw_fixture.h"
#include "segment/segment.h"
#include "segment/segment_cache.h"
#include "world/base_ctrl.h"

namespace kelvo {
namespace {

// An item that owns one segment and nothing else.
class segment_owner_u : public segment_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit segment_owner_u(unit_system_t* system) : segment_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    segment_t* get_segment() override { return segment; }
    void set_segment_active(bool) override {}
    void active_update() override {}
    void deactivate() override {}
    segment_t* segment = nullptr;
};
const unit_attribute_t segment_owner_u::attributes[] = {
    {&segment_owner_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t segment_owner_u::descriptor =
    unit_describe("segment_owner", "segment_owner_u", &unit_create<segment_owner_u>,
                  &segment_item_u::descriptor, segment_owner_u::attributes);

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
    void TearDown() override {
        world.reset();
        segment_set_packet_list(SEGMENT_PACKETS_DEFAULT, nullptr);
        material = nullptr;
        unit_flush_deferred_destroy();
        draw_fixture::TearDown();
    }

    // A segment of one drawable part of four vertices, owned by item.
    std::unique_ptr<segment_t> segment_of(segment_owner_u* item) {
        auto segment = std::make_unique<segment_t>(false);
        const uint32_t vertices = 4, indices = 6;
        if (!segment->alloc_parts(1, &vertices, &indices, 0))
            return nullptr;
        for (uint32_t k = 0; k < indices; ++k)
            segment->index_data[0][k] = uint16_t(k % 4);
        segment->protos[0] = segment->create_part_proto(0, material.get(), 0);
        segment->item = item;
        item->segment = segment.get();
        return segment;
    }

    c_item_ptr_t material;
    owner_ptr_t<segments_world_u> world;
};

TEST_F(base_ctrl_segments_test, a_segment_outliving_its_item_leaves_both_caches) {
    owner_ptr_t<segment_owner_u> item(
        static_cast<segment_owner_u*>(system.create_unit(&segment_owner_u::descriptor)));
    std::unique_ptr<segment_t> segment = segment_of(item.get());
    ASSERT_NE(segment, nullptr);
    world->segment_cache->queue_item(item.get());
    world->segment_cache->flush_pending();
    world->segment_cache_cube->touch_item(segment.get());
    ASSERT_EQ(world->segment_cache->batch_count(), 1u);
    ASSERT_EQ(world->segment_cache_cube->first_batch()->entries.count(), 1u);

    item.reset(); // the item goes first
    unit_flush_deferred_destroy();
    segment.reset();
    EXPECT_EQ(world->segment_cache->batch_count(), 0u);
    ASSERT_NE(world->segment_cache_cube->first_batch(), nullptr);
    EXPECT_EQ(world->segment_cache_cube->first_batch()->entries.count(), 0u);
    EXPECT_EQ(world->segment_cache_cube->first_batch()->vertex_bytes, 0);
}

} // namespace
} // namespace kelvo
