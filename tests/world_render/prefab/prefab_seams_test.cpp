// Seams between prefab strips and the terrain of the roads at the prefab's nodes: a road that
// ends at the prefab moves its last terrain line onto the strip's first column; a road that
// starts there gives the strip's last column its first line.
#include "world_render/build/terrain_normals.h"
#include "world_render/prefab/prefab_build_fixture.h"

namespace kelvo {

// A road whose segment holds only a terrain grid: right and left strips of `cells` cells over
// `steps` steps, vertex i of the grid at (1000 + i, 50, 0).
class seam_road_u : public test_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&seam_road_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit seam_road_u(unit_system_t* system) : test_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    segment_t* get_segment() override { return segment; }
    uint32_t step_count() const override { return steps; }
    uint32_t side_cells(uint32_t) const override { return cells; }

    segment_t* segment = nullptr;
    uint32_t steps = 2;
    uint32_t cells = 4;
};
inline const unit_descriptor_t seam_road_u::descriptor =
    unit_describe("seam_road", "seam_road_u", &unit_create<seam_road_u>, &test_item_u::descriptor,
                  seam_road_u::attributes);

namespace {

class prefab_seams_test : public prefab_build_fixture {
  protected:
    seam_road_u* road_segment_item() {
        auto* road = static_cast<seam_road_u*>(system.create_unit(&seam_road_u::descriptor));
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(road));
        segment_t* segment = new_segment();
        std::vector<uint32_t> vertices(ROAD_TERRAIN_PART + 1, 0), indices(ROAD_TERRAIN_PART + 1, 0);
        vertices[ROAD_TERRAIN_PART] = 2 * (road->cells + 1) * (road->steps + 1);
        EXPECT_TRUE(
            segment->alloc_parts(ROAD_TERRAIN_PART + 1, vertices.data(), indices.data(), 0));
        for (uint32_t v = 0; v < vertices[ROAD_TERRAIN_PART]; ++v) {
            pnct_vertex_t& vertex = segment->vertex_data[ROAD_TERRAIN_PART][v];
            vertex = {};
            vertex.position[0] = 1000.0f + float(v);
            vertex.position[1] = 50.0f;
            vertex.normal[1] = 1.0f;
        }
        road->segment = segment;
        return road;
    }
};

TEST_F(prefab_seams_test, road_ends_and_starts_are_welded_to_the_strip_columns) {
    prefab_item_u* prefab = add_prefab(0, 0, 0, 0, {-40.0f, 0.0f, 0.0f});
    set_node(prefab, 0, 4, 0);
    // Road A ends at slot 0's node; road B starts at slot 2's node.
    seam_road_u* ending = road_segment_item();
    seam_road_u* starting = road_segment_item();
    prefab->nodes[0]->backward_item = ending;
    prefab->nodes[0]->forward_item = prefab;
    prefab->nodes[2]->backward_item = prefab;
    prefab->nodes[2]->forward_item = starting;
    segment_t* segment = new_segment();
    prefab->segment = segment;
    ASSERT_TRUE(prefab_build(segment, prefab, false));
    const pnct_vertex_t* strip = segment->vertex_data[1];
    // Ending: the last line (2) of its right strip now lies on column 0.
    const pnct_vertex_t* end_line = ending->segment->vertex_data[ROAD_TERRAIN_PART] + 2 * 5;
    // Starting: line 0 of its right strip, at 1000 .. 1004, is where column 2 went.
    const pnct_vertex_t* start_line = starting->segment->vertex_data[ROAD_TERRAIN_PART];
    for (uint32_t r = 0; r <= 4; ++r) {
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(end_line[r].position[i], strip[r].position[i]) << r;
            EXPECT_FLOAT_EQ(strip[2 * 5 + r].position[i], start_line[r].position[i]) << r;
        }
        EXPECT_FLOAT_EQ(strip[2 * 5 + r].position[0], 1000.0f + float(r));
    }
    // Column 0 kept its own edge point; the road's other lines are untouched.
    EXPECT_FLOAT_EQ(strip[0].position[0], -40.0f);
    EXPECT_FLOAT_EQ(ending->segment->vertex_data[ROAD_TERRAIN_PART][0].position[0], 1000.0f);
    prefab->segment = nullptr;
}

} // namespace
} // namespace kelvo
