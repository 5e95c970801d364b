// The offscreen store over a recording context: the tile grid of a grab and the copies it
// makes, empty and shrinking grabs, the opacity, and the quads of a draw (cells cut by the
// rectangle, texture coordinates, v flipped on the SM paths, camera and viewport).
#include "effects/family/offscreen_store.h"
#include "kernel/sys_messages.h"
#include "render/formats/texobj/r_texture.h"
#include "render/r_draw_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

class OffscreenStoreTest : public draw_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(draw_fixture::SetUp());
        write_file("/ofx/dry.vcol.tex.nc.over.noz.rfx",
                   effect_text("dry", DRY_VERTEX_COLOR | DRY_TEXTURED, "arb2", 1));
        r_effect_man_add_folder("/ofx");
        r_effect_man_activate(&context, GFX_PATH_ARB2);
        context.set_clip_size(context.output_width, context.output_height);
        store = std::make_unique<offscreen_store_t>();
    }
    void TearDown() override {
        store.reset();
        draw_fixture::TearDown();
    }

    // The tiles' texture items in grid order.
    std::vector<c_item_t*> textures() const {
        std::vector<c_item_t*> out;
        for (const offscreen_store_tile_t& tile : store->tile_array())
            out.push_back(tile.texture);
        return out;
    }

    std::unique_ptr<offscreen_store_t> store;
    captured_messages_t messages;
};

TEST_F(OffscreenStoreTest, GrabOf300By300TakesThreeByTwoTiles) {
    log.clear();
    store->grab(&context, {20, 320, 310, 10});
    EXPECT_EQ(store->width, 300);
    EXPECT_EQ(store->height, 300);
    EXPECT_EQ(store->tiles_across, 3);
    EXPECT_EQ(store->tiles_down, 2);
    ASSERT_EQ(store->tile_array().count(), 6u);
    // Row 0 at the bottom; each copy starts at the tile's origin in the frame and covers the
    // tile's size, cut by the output.
    std::vector<std::string> copies;
    for (const std::string& call : log.named("surface_copy_rect"))
        copies.push_back(call.substr(call.find(' ', call.find(' ') + 1) + 1));
    const std::vector<std::string> want = {"1 0 0 20,148,266,10",   "1 0 0 148,276,266,10",
                                           "1 0 0 276,404,266,10",  "1 0 0 20,148,480,266",
                                           "1 0 0 148,276,480,266", "1 0 0 276,404,480,266"};
    EXPECT_EQ(copies, want);
    for (const offscreen_store_tile_t& tile : store->tile_array()) {
        EXPECT_EQ(tile.created, 1);
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(gfx_texture_size(tile.texture, w, h));
        EXPECT_EQ(w, 128u);
        EXPECT_EQ(h, 256u);
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(OffscreenStoreTest, EmptyGrabKeepsTilesAndSmallerGrabReleasesTheRest) {
    store->grab(&context, {0, 300, 300, 0});
    const std::vector<c_item_t*> first = textures();
    log.clear();
    store->grab(&context, {50, 50, 300, 0});
    EXPECT_EQ(store->tiles_across, 0);
    EXPECT_EQ(textures(), first);
    EXPECT_TRUE(log.named("surface_copy_rect").empty());

    // One tile: the first is kept, the other five go; a second proto keeps its vertices' new
    // address when the array moves.
    store->grab(&context, {0, 100, 100, 0});
    ASSERT_EQ(store->tile_array().count(), 1u);
    EXPECT_EQ(textures()[0], first[0]);
    store->grab(&context, {0, 200, 100, 0});
    ASSERT_EQ(store->tile_array().count(), 2u);
    for (const offscreen_store_tile_t& tile : store->tile_array())
        EXPECT_EQ(tile.proto->streams[0].data, static_cast<const void*>(tile.vertices));
    // The whole output takes ten tiles, more than the array ever held.
    store->grab(&context, {0, 640, 480, 0});
    ASSERT_EQ(store->tile_array().count(), 10u);
    for (const offscreen_store_tile_t& tile : store->tile_array())
        EXPECT_EQ(tile.proto->streams[0].data, static_cast<const void*>(tile.vertices));
}

// Rectangles reaching beyond the 640 x 480 output are cut to it before the sizes and the tile
// count are taken, so that no rectangle overflows them.
TEST_F(OffscreenStoreTest, HugeRectanglesAreCutToTheOutput) {
    const int32_t most = INT32_MAX, least = INT32_MIN, big = 1 << 30;
    const struct {
        offscreen_rect_t rect;
        int32_t width, height, across, down;
        const char* first_copy;
    } cases[] = {
        {{0, most, 300, 0}, 640, 300, 5, 2, "0,128,256,0"},
        {{0, big, big, 0}, 640, 480, 5, 2, "0,128,256,0"},
        {{least, most, most, least}, 640, 480, 5, 2, "0,128,256,0"},
        {{600, most, most, 400}, 40, 80, 1, 1, "600,640,480,400"},
        {{most, least, least, most}, 0, 0, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        log.clear();
        store->grab(&context, c.rect);
        EXPECT_EQ(store->width, c.width);
        EXPECT_EQ(store->height, c.height);
        EXPECT_EQ(store->tiles_across, c.across);
        EXPECT_EQ(store->tiles_down, c.down);
        const std::vector<std::string> copies = log.named("surface_copy_rect");
        ASSERT_EQ(copies.size(), size_t(c.across * c.down));
        if (!copies.empty())
            EXPECT_NE(copies[0].find(c.first_copy), std::string::npos) << copies[0];
    }
    EXPECT_EQ(store->tile_array().count(), 1u);
}

TEST_F(OffscreenStoreTest, AlphaIsClampedIntoTheTopByte) {
    const struct {
        float alpha;
        uint32_t color;
    } cases[] = {{1.5f, 0xFFFFFFFF}, {-1.0f, 0x00FFFFFF}, {0.5f, 0x7FFFFFFF}, {1.0f, 0xFFFFFFFF}};
    for (const auto& c : cases) {
        store->set_alpha(c.alpha);
        EXPECT_EQ(store->color, c.color) << c.alpha;
    }
}

// A draw of part of the grabbed area: each covered cell gets the covered part of itself with
// texture coordinates as fractions of the cell; on the SM paths v runs from 1 at the cell's
// bottom.
TEST_F(OffscreenStoreTest, DrawCutsCellsAndFlipsVOnTheSmPaths) {
    store->grab(&context, {0, 300, 300, 0});
    store->set_alpha(0.5f);
    const struct {
        gfx_path_t path;
        bool flipped;
    } paths[] = {{GFX_PATH_ARB2, false},
                 {GFX_PATH_NV4X, false},
                 {GFX_PATH_SM1X, true},
                 {GFX_PATH_SM2X, true},
                 {GFX_PATH_SM3X, true}};
    for (const auto& [path, flipped] : paths) {
        SCOPED_TRACE(gfx_path_name(path));
        context.path = path;
        log.clear();
        const float offset[2] = {40.0f, 30.0f};
        store->draw({100, 200, 280, 200}, &context, offset);
        // Cells (0, 0) and (1, 0) are cut to y 200 .. 256; (0, 1) and (1, 1) to 256 .. 280.
        const auto& tiles = store->tile_array();
        const offscreen_vertex_t* v = tiles[1].vertices; // column 1, row 0
        const float x[4] = {128, 128, 200, 200};
        const float y[4] = {200, 256, 256, 200};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(v[k].position[0], x[k]);
            EXPECT_EQ(v[k].position[1], y[k]);
            EXPECT_EQ(v[k].color, 0x7FFFFFFFu);
            EXPECT_FLOAT_EQ(v[k].tex_coord[0], (x[k] - 128) / 128);
            const float t = y[k] / 256;
            EXPECT_FLOAT_EQ(v[k].tex_coord[1], flipped ? 1 - t : t);
        }
        const offscreen_vertex_t* top = tiles[3].vertices; // column 0, row 1
        EXPECT_EQ(top[0].position[0], 100.0f);
        EXPECT_EQ(top[0].position[1], 256.0f);
        EXPECT_EQ(top[2].position[0], 128.0f);
        EXPECT_EQ(top[2].position[1], 280.0f);
        // Four tiles drawn through one queue over the whole output.
        EXPECT_EQ(log.named("draw_render_items").size(), 1u);
        EXPECT_EQ(log.named("gfx_draw").size(), 4u);
        EXPECT_EQ(log.named("set_viewport"), std::vector<std::string>{"set_viewport 0 640 480 0"});
        for (const offscreen_store_tile_t& tile : tiles)
            EXPECT_EQ(tile.proto->flags & R_PROTO_QUEUED, 0u);
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// A draw of a rectangle at the ends of int32_t covers the grabbed grid and nothing beyond it,
// without overflowing; one wholly outside the grid or inverted draws no tile.
TEST_F(OffscreenStoreTest, DrawsOfHugeRectanglesStayOnTheGrid) {
    store->grab(&context, {0, 300, 300, 0});
    const int32_t most = INT32_MAX, least = INT32_MIN;
    const struct {
        offscreen_rect_t rect;
        size_t tiles;
    } cases[] = {
        {{least, most, most, least}, 6},
        {{least, least + 1, most, least}, 0},
        {{most - 1, most, most, most - 1}, 0},
        {{most, least, least, most}, 0},
        {{200, most, 10, least}, 2},
    };
    const float offset[2] = {0.0f, 0.0f};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tiles);
        log.clear();
        store->draw(c.rect, &context, offset);
        EXPECT_EQ(log.named("gfx_draw").size(), c.tiles);
    }
}

} // namespace
} // namespace kelvo
