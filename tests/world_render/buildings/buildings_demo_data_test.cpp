// The demo data's buildings and kiosk, as staged for packing, through the builders: the house
// rows and the sectioned shops fill their edges and get their collision, the kiosk model item
// gets its part and its shape, and no model is refused.
#include "physics/physics.h"
#include "world/item_models_fixture.h"
#include "world/items/buildings_item.h"
#include "world/items/model_items.h"
#include "world_render/buildings/buildings_builder.h"
#include "world_render/model/model_item_builder.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace kelvo {
namespace {

// Stages the demo definitions, models, materials and system files in the fixture's folder, then
// runs both builders on them without a GL display. SetUp applies the builders and loads the
// resource server; the test adds items to the world, links them to nodes, and passes each with a
// fresh segment first to its build call and then to its shape call. The world owns the items and
// the fixture owns the segments, so TearDown releases hookups, segments and building models before
// the base fixture ends.
class buildings_demo_data_test : public item_models_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(item_models_fixture::SetUp());
        for (const char* dir : {"def", "model", "material", "system"})
            std::filesystem::copy(std::string(KELVO_DATA_BASE) + "/" + dir, folder / dir,
                                  std::filesystem::copy_options::recursive |
                                      std::filesystem::copy_options::overwrite_existing);
        buildings_builder_apply(0);
        model_item_builder_apply(0);
        world->load_resource_server();
        ASSERT_NE(world->resource_server.get(), nullptr);
        // Drops whatever loading reported, so the warning check at the end of the test covers only
        // the items and their builds.
        messages.lines.clear();
    }
    void TearDown() override {
        // The type check guards the static_cast, since the kiosk is in this list too.
        for (kdop_item_u* item : built)
            if (item->type_id() == KDOP_ITEM_BUILDINGS)
                static_cast<buildings_item_u*>(item)->hookups.clear();
        segments.clear();
        if (world.get() && world->resource_server.get())
            world->resource_server->building_models.clear();
        model_item_builder_apply(1);
        buildings_builder_apply(1);
        item_models_fixture::TearDown();
    }
    segment_t* new_segment() {
        segments.push_back(std::make_unique<segment_t>(false));
        return segments.back().get();
    }
    template <typename T>
    T* add_item() {
        auto* item = static_cast<T*>(system.create_unit(&T::descriptor));
        // Inserting before index count() appends the item, and the world takes ownership; built
        // keeps only a plain pointer.
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        world->number_items_and_nodes();
        built.push_back(item);
        return item;
    }

    // Held by pointer so that addresses from new_segment stay valid when the vector grows.
    std::vector<std::unique_ptr<segment_t>> segments;
    std::vector<kdop_item_u*> built;
};

TEST_F(buildings_demo_data_test, demo_rows_and_kiosk_build) {
    const resource_server_u& defs = *world->resource_server.get();
    ASSERT_EQ(defs.building_schemes.count(), 3u);
    for (uint32_t scheme = 0; scheme < 3; ++scheme) {
        auto* row = add_item<buildings_item_u>();
        row->scheme = scheme;
        // Rows lie at z = 0, 50 and 100, so find_or_add_node never hands one row the nodes of
        // another.
        const float z = 50.0f * scheme;
        row->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {0, 0, z}),
                        base_ctrl_u::find_or_add_node(world->nodes, {40, 0, z}));
        ASSERT_GT(row->models.count(), 1u) << scheme;
        segment_t* segment = new_segment();
        ASSERT_TRUE(buildings_build(segment, row, false)) << scheme;
        ASSERT_GE(segment->part_count, 1u);
        EXPECT_GT(segment->vertex_counts[0], 0u);
        ASSERT_TRUE(buildings_create_shapes(segment, row));
        // One shape serves the whole row, although it holds several models.
        EXPECT_EQ(segment->shapes.count(), 1u) << scheme;
    }
    auto* kiosk = add_item<model_item_u>();
    kiosk->model_index = 2;
    kiosk->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {20, 0, 20}), nullptr);
    segment_t* segment = new_segment();
    ASSERT_TRUE(model_item_build(segment, kiosk, false));
    EXPECT_EQ(segment->part_count, 1u);
    ASSERT_TRUE(model_item_create_shapes(segment, kiosk));
    EXPECT_EQ(segment->shapes.count(), 1u);
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty());
}

} // namespace
} // namespace kelvo
