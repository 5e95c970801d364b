// Baked shadows: city shadow maps attached to a segment from the world's active cities (one
// entry per city, the diagonal bounds, images that are no 8-bit greyscale refused), bilinear
// sampling with its floor and edges, and the light, greys and model colours made from it.
#include "kernel/image_test_fixtures.h"
#include "world/items/area_items.h"
#include "world/world_ctrl_fixture.h"
#include "segment/noise.h"

#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

class shadow_map_test : public world_ctrl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_ctrl_fixture::SetUp());
        ASSERT_TRUE(noise_tables_acquire());
        item = add_item();
        segment.item = item;
    }
    void TearDown() override {
        segment.shadow_data.clear();
        segment.item.reset();
        cities.clear();
        noise_tables_release();
        world_ctrl_fixture::TearDown();
    }

    // A greyscale PNG of the rows at path.
    void write_grey_png(const char* path, std::vector<std::vector<uint8_t>> rows,
                        int color = PNG_COLOR_TYPE_GRAY) const {
        image_test::png_image_t png;
        png.height = uint32_t(rows.size());
        png.width = uint32_t(rows[0].size()) / (color == PNG_COLOR_TYPE_GRAY ? 1 : 3);
        png.color = color;
        png.rows = std::move(rows);
        write_file(path, image_test::png_encode(png));
    }
    // An active city of width x depth around centre whose shadow map is the file at image.
    city_item_u* add_city(const vec3_t& centre, float width, float depth, const char* image) {
        auto* city = static_cast<city_item_u*>(units.create_unit(&city_item_u::descriptor));
        auto* data = static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor));
        data->shadow_item = mm_get_resource(MM_GET_NAMED, string(image), nullptr, 0);
        city->city = data;
        cities.prepend_move(cities.count(), owner_ptr_t<unit_base_t>(data));
        city->width = width;
        city->depth = depth;
        city->link_nodes(add_node(centre), nullptr);
        city->rebuild();
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(city));
        world->active_items.push_back(link_ptr_t<kdop_item_u>(city));
        return city;
    }
    void set_item_nodes(const vec3_t& a, const vec3_t& b) {
        item->link_nodes(add_node(a), add_node(b));
    }

    test_item_u* item = nullptr;
    segment_t segment{false};
    owner_units_t cities;
};

TEST_F(shadow_map_test, cities_holding_a_node_attach_once_each_in_list_order) {
    write_grey_png("/shadow/a.png", {{0, 50, 100}, {150, 200, 250}});
    write_grey_png("/shadow/b.png", {{7}});
    add_city({2000, 0, 2000}, 1000, 1000, "/shadow/b.png"); // holds no node
    city_item_u* a = add_city({10, 5, 20}, 40, 20, "/shadow/a.png");
    city_item_u* b = add_city({0, 0, 0}, 100, 100, "/shadow/b.png");
    world->active_items.push_back(link_ptr_t<kdop_item_u>(a)); // listed twice: attached once
    // An item that only says it is a city is passed over.
    world->active_items.push_back(link_ptr_t<kdop_item_u>(add_item(KDOP_ITEM_CITY)));
    set_item_nodes({0, 0, 15}, {5, 0, 20}); // both nodes in a and b

    segment_t::attach_shadow_maps(&segment);
    ASSERT_EQ(segment.shadow_data.count(), 2u);
    const shadow_data_t& first = segment.shadow_data[0];
    EXPECT_EQ(first.city.get(), a);
    EXPECT_FLOAT_EQ(first.origin_x, -10.0f);
    EXPECT_FLOAT_EQ(first.inverse_size_x, 1.0f / 40.0f);
    EXPECT_FLOAT_EQ(first.origin_z, 10.0f);
    EXPECT_FLOAT_EQ(first.inverse_size_z, 1.0f / 20.0f);
    EXPECT_EQ(first.width, 3u);
    EXPECT_EQ(first.height, 2u);
    ASSERT_NE(first.grid, nullptr);
    EXPECT_EQ(first.grid[4], 200);
    EXPECT_EQ(segment.shadow_data[1].city.get(), b);
    EXPECT_EQ(first.image->fixes, 1u);

    // Attaching again starts afresh; emptying the data lets the images go.
    c_item_t* image = first.image;
    segment_t::attach_shadow_maps(&segment);
    EXPECT_EQ(segment.shadow_data.count(), 2u);
    EXPECT_EQ(image->fixes, 1u);

    // A moved entry carries its fix; the entry it overwrites lets its own go.
    c_item_t* other = segment.shadow_data[1].image;
    segment.shadow_data[1] = std::move(segment.shadow_data[0]);
    EXPECT_EQ(segment.shadow_data[0].image, nullptr);
    EXPECT_EQ(segment.shadow_data[0].grid, nullptr);
    EXPECT_EQ(segment.shadow_data[1].image, image);
    EXPECT_EQ(segment.shadow_data[1].city.get(), a);
    EXPECT_FLOAT_EQ(segment.shadow_data[1].origin_z, 10.0f);
    EXPECT_EQ(image->fixes, 1u);
    EXPECT_EQ(other->fixes, 0u);
    segment.shadow_data.clear();
    EXPECT_EQ(image->fixes, 0u);

    // A segment without an item attaches nothing, and drops what it had.
    segment_t::attach_shadow_maps(&segment);
    ASSERT_EQ(segment.shadow_data.count(), 2u);
    segment.item.reset();
    segment_t::attach_shadow_maps(&segment);
    EXPECT_EQ(segment.shadow_data.count(), 0u);
    EXPECT_EQ(image->fixes, 0u);
}

TEST_F(shadow_map_test, a_node_must_lie_within_every_axis_of_the_city) {
    write_grey_png("/shadow/a.png", {{9}});
    city_item_u* city = add_city({0, 0, 0}, 20, 20, "/shadow/a.png");
    // Corners of the square cut off on the diagonal axes.
    city->bounds.min[3] = city->bounds.min[4] = -6.0f;
    city->bounds.max[3] = city->bounds.max[4] = 6.0f;
    struct case_t {
        const char* what;
        vec3_t node;
        bool attached;
    };
    const case_t cases[] = {
        {"the centre", {0, 0, 0}, true},
        {"on the box's minima", {-10, -100, 0}, true},
        {"a corner of the box, (x - z) / 2 = 10", {10, 100, -10}, false},
        {"on the diagonal bound, (x + z) / 2 = 6", {9, 0, 3}, true},
        {"beyond the diagonal bound", {9.5f, 0, 3}, false},
        {"on the top of the box", {0, 100, 0}, true},
        {"above the box", {0, 100.5f, 0}, false},
    };
    for (const case_t& c : cases) {
        set_item_nodes(c.node, c.node);
        segment_t::attach_shadow_maps(&segment);
        EXPECT_EQ(segment.shadow_data.count(), c.attached ? 1u : 0u) << c.what;
    }
}

TEST_F(shadow_map_test, maps_that_are_no_greyscale_image_are_refused) {
    write_grey_png("/shadow/rgb.png", {{1, 2, 3, 4, 5, 6}}, PNG_COLOR_TYPE_RGB);
    // A plain file whose bytes start like the header of a 1 x 1 8-bit image.
    std::string raw(sizeof(hbmp_t) + 1, '\0');
    const hbmp_t fake = {1, 1, 1, 1, HBMP_A8, nullptr};
    std::memcpy(raw.data(), &fake, sizeof fake);
    write_file("/shadow/raw.bin", raw);
    add_city({0, 0, 0}, 20, 20, "/shadow/rgb.png");
    add_city({0, 0, 0}, 20, 20, "/shadow/raw.bin");
    add_city({0, 0, 0}, 20, 20, "/shadow/missing.png");
    set_item_nodes({0, 0, 0}, {1, 0, 1});
    segment_t::attach_shadow_maps(&segment);
    EXPECT_EQ(segment.shadow_data.count(), 0u);
    const std::vector<std::string> expected = {
        "[world] The shadow map '/shadow/rgb.png' is not an 8-bit greyscale image.",
        "[world] The shadow map '/shadow/raw.bin' is not an 8-bit greyscale image.",
        "[world] The shadow map '/shadow/missing.png' is not an 8-bit greyscale image.",
    };
    std::vector<std::string> ours;
    for (const std::string& line : errors())
        if (line.rfind("[world]", 0) == 0)
            ours.push_back(line);
    EXPECT_EQ(ours, expected);
    EXPECT_EQ(segment_t::sample_shadow({0, 0, 0}, &segment), 1.0f);
}

// An entry over the square [0, 10] x [0, 10] with its own texels.
shadow_data_t shadow_entry(const uint8_t* grid, uint32_t width, uint32_t height, float x0 = 0) {
    shadow_data_t entry;
    entry.origin_x = x0;
    entry.inverse_size_x = 0.1f;
    entry.origin_z = 0.0f;
    entry.inverse_size_z = 0.1f;
    entry.width = width;
    entry.height = height;
    entry.grid = grid;
    return entry;
}

TEST_F(shadow_map_test, sampling_is_bilinear_between_the_floor_and_full_light) {
    const uint8_t grid[] = {0, 51, 255, 102, 204, 12};
    ASSERT_NE(segment.shadow_data.prepend_move(0, shadow_entry(grid, 3, 2)), nullptr);
    struct case_t {
        float x, z, expected;
    };
    const case_t cases[] = {
        {0, 0, 0.05f},           // a black texel gives the floor, never 0
        {5, 0, 0.2f},            // a texel centre
        {10, 0, 1.0f},           // the far edge in x reads the last column
        {5, 10, 0.8f},           // the far edge in z reads the last row
        {10, 10, 0.05f},         // 12 / 255 lies below the floor
        {2.5f, 5, 89.25f / 255}, // between four texels
        {-0.01f, 5, 1.0f},       // outside the map: full light
        {5, 10.01f, 1.0f},
    };
    for (const case_t& c : cases)
        EXPECT_NEAR(segment_t::sample_shadow({c.x, 0, c.z}, &segment), c.expected, 1e-5f)
            << c.x << ", " << c.z;

    // The first entry that covers a point answers, even when a later one is darker.
    const uint8_t dark[] = {0};
    ASSERT_NE(segment.shadow_data.prepend_move(1, shadow_entry(dark, 1, 1, -5)), nullptr);
    EXPECT_NEAR(segment_t::sample_shadow({5, 0, 0}, &segment), 0.2f, 1e-5f);
    EXPECT_EQ(segment_t::sample_shadow({-2, 0, 0}, &segment), 0.05f);
}

TEST_F(shadow_map_test, light_greys_and_model_colours) {
    const float* b = noise_table_b();
    auto unshaded = [&](uint32_t i, uint32_t j) {
        return std::fmin(1.0f, b[i * NOISE_TABLE_SIDE + j] * 0.35f + 0.5f);
    };
    // x picks the row and z the column, each rounded and taken modulo 256.
    EXPECT_EQ(segment_t::sample_light({1, 0, 0}, &segment), unshaded(1, 0));
    EXPECT_EQ(segment_t::sample_light({0, 0, 1}, &segment), unshaded(0, 1));
    EXPECT_EQ(segment_t::sample_light({300.4f, 7, -1.6f}, &segment), unshaded(44, 254));

    const uint8_t grid[] = {102};
    ASSERT_NE(segment.shadow_data.prepend_move(0, shadow_entry(grid, 1, 1)), nullptr);
    const vec3_t p = {3, 0, 4};
    const float light = segment_t::sample_light(p, &segment);
    EXPECT_FLOAT_EQ(light, std::fmin(1.0f, 0.4f * (b[3 * 256 + 4] * 0.35f + 0.5f)));
    const uint32_t g = uint32_t(std::lround(light * 255));
    EXPECT_EQ(segment_t::light_grey(&segment, p), g << 16 | g << 8 | g);
    EXPECT_EQ(segment_t::light_grey_opaque(&segment, p), 0xFF000000u | g << 16 | g << 8 | g);

    // Red, green and blue times twice the light, held at 255; alpha kept.
    const uint32_t colour = 0x80FF4000u;
    const uint32_t lit = segment_t::light_model_colour(colour, &segment, p);
    EXPECT_EQ(lit >> 24, 0x80u);
    EXPECT_EQ((lit >> 16) & 0xFF, std::min<long>(255, std::lround(255 * 2 * light)));
    EXPECT_EQ((lit >> 8) & 0xFF, uint32_t(std::lround(64 * 2 * light)));
    EXPECT_EQ(lit & 0xFF, 0u);
}

// The table cell is found by rounding as std::lround does: halves away from zero, the float
// just below a half down, and points beyond the long range or NaN into cell 0.
TEST_F(shadow_map_test, light_rounds_as_lround_does) {
    const float* b = noise_table_b();
    auto expected_light = [&](float x, float z) {
        const uint32_t i = uint32_t(std::lround(x)) & 255u;
        const uint32_t j = uint32_t(std::lround(z)) & 255u;
        return std::fmin(1.0f, b[i * NOISE_TABLE_SIDE + j] * 0.35f + 0.5f);
    };
    const float half_below = std::nextafter(0.5f, 0.0f);
    const float values[] = {0.5f,        -0.5f,       1.5f,         -1.5f,    2.5f,
                            -2.5f,       half_below,  -half_below,  255.5f,   -255.5f,
                            8388607.5f,  -8388607.5f, 8388609.0f,   1e30f,    -1e30f,
                            0x1p63f,     -0x1p63f,    std::nanf(""), 0.0f,    -0.0f};
    for (float x : values) {
        for (float z : {0.0f, 3.5f, -3.5f, half_below}) {
            EXPECT_EQ(segment_t::sample_light({x, 0, z}, &segment), expected_light(x, z))
                << x << ", " << z;
            EXPECT_EQ(segment_t::sample_light({z, 0, x}, &segment), expected_light(z, x))
                << z << ", " << x;
        }
    }
}

TEST(shadow_light_test, light_without_the_noise_tables_is_a_broken_rule) {
    segment_t segment(false);
    EXPECT_DEATH(segment_t::sample_light({0, 0, 0}, &segment),
                 "Light sampled while the noise tables are not acquired.");
}

} // namespace
} // namespace kelvo
