// The video widget: the quad narrowed for 4:3 footage on wider screens, the opacity as the
// material's alpha, the stream opened, kept and replaced by path (with generated Theora clips),
// the mask drawn before the video, and nothing queued while hidden.
#include "media/theora_fixtures.h"
#include "media/video_texture.h"
#include "render/draw/r_dyntex.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "ui/ui_fixture.h"
#include "ui/widgets/ui_video.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

// Shows one video widget in a full-screen window and checks the quad it builds, the material it
// fills and what it queues for drawing. SetUp encodes two small clips and writes a third file that
// is not a video. A test changes the widget's fields directly, then calls rebuild or on_change to
// have them applied. TearDown drops the windows and flushes the deferred destruction before the
// base fixture goes, so that widgets and their streams do not outlive what they use, and it
// restores the screen size that one test changes.
class UiVideoTest : public ui_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        write_file("/v/a.ogv", theora_test::encode_video(theora_test::video_desc_t{}));
        theora_test::video_desc_t other;
        other.width = 48;
        other.height = 32;
        write_file("/v/b.ogv", theora_test::encode_video(other));
        write_file("/v/broken.ogv", "not a video");
    }
    void TearDown() override {
        ui::manager()->visible_windows.clear();
        windows.clear();
        unit_flush_deferred_destroy();
        ui::set_screen_size(1024, 768);
        ui_fixture::TearDown();
    }

    // The body is added inside the widget's own block, so a test can set further attributes there.
    // The widget spans x 0 to 1024 and y 100 to 300, and is found again by its id 9. Returns null
    // when the window does not load.
    ui::video_u* show(const std::string& body) {
        write_file("/w.sii", window_script(" my_children[]: .w.v\n",
                                           "ui::video : .w.v {\n id: 9\n coords_r: 1024\n"
                                           " coords_t: 300\n coords_b: 100\n my_parent: .w\n" +
                                               body + "}\n",
                                           1024, 768));
        ui::window_u* w = load("/w.sii", "w", "");
        if (!w)
            return nullptr;
        ui::manager()->show_window(w, 0);
        return static_cast<ui::video_u*>(w->find_view(9, false));
    }

    // Left and right x of the quad, read from its two top corners. Without exactly four vertices
    // it returns -1 for both, which matches no expected value.
    static std::pair<float, float> span(const ui::video_u* v) {
        if (v->vertices.count() != 4)
            return {-1, -1};
        return {v->vertices[0].x, v->vertices[1].x};
    }
    // Reads the alpha the material carries, under its lock. The -1 for a material without data
    // lies outside the range of an alpha, so it cannot pass for one.
    static float aux0(c_item_t* material) {
        material_lock_t locked(material);
        return locked.data() ? locked.data()->color[MATERIAL_AUX_FIRST][0] : -1.0f;
    }
};

TEST_F(UiVideoTest, FourThreeCorrectionByScreenAndSide) {
    ui::video_u* v = show("");
    ASSERT_NE(v, nullptr);
    // At 1280 x 720 the 4:3 share of the width is (4/3) / (16/9) = 0.75, so the quad is 1024 *
    // 0.75 = 768 wide. The spare 256 is split into 128 on each side, or put wholly on the side
    // opposite the kept one. A square screen gives a factor of 4/3 and a width of 1365.33.
    struct case_t {
        uint32_t width, height;
        int32_t keep;
        float left, right;
    } const cases[] = {
        {1280, 720, ui::VIDEO_KEEP_CENTER, 128, 896},
        {1280, 720, ui::VIDEO_KEEP_LEFT, 0, 768},
        {1280, 720, ui::VIDEO_KEEP_RIGHT, 256, 1024},
        {1280, 720, ui::VIDEO_KEEP_NONE, 0, 1024},
        {1024, 768, ui::VIDEO_KEEP_CENTER, 0, 1024},
        {1280, 1024, ui::VIDEO_KEEP_CENTER, 0, 1024},     // 0.083 from 4:3
        {1000, 1000, ui::VIDEO_KEEP_LEFT, 0, 1365.3334f}, // narrower than 4:3: the quad grows
    };
    for (const case_t& c : cases) {
        ui::set_screen_size(c.width, c.height);
        v->keep_aspect = c.keep;
        // The quad depends on both the screen size and keep_aspect, so it is rebuilt after both
        // are set.
        v->rebuild();
        const auto [left, right] = span(v);
        EXPECT_FLOAT_EQ(left, c.left) << c.width << "x" << c.height << " " << c.keep;
        EXPECT_FLOAT_EQ(right, c.right) << c.width << "x" << c.height << " " << c.keep;
    }
    // The quad's corners: top left, top right, bottom left, bottom right.
    ASSERT_EQ(v->vertices.count(), 4u);
    // Screen y grows upwards while the texture's v grows downwards, so the bottom corners have the
    // smaller y and v = 1.
    const ui::pct_vertex_t& bottom_right = v->vertices[3];
    EXPECT_EQ(bottom_right.y, 100.0f);
    EXPECT_EQ(bottom_right.z, 0.0f);
    // The vertices stay opaque white; the opacity travels in the material's colour instead.
    EXPECT_EQ(bottom_right.color, 0xFFFFFFFFu);
    EXPECT_EQ(std::make_pair(bottom_right.u, bottom_right.v), std::make_pair(1.0f, 1.0f));
    EXPECT_EQ(v->vertices[0].y, 300.0f);
    EXPECT_EQ(std::make_pair(v->vertices[2].u, v->vertices[2].v), std::make_pair(0.0f, 1.0f));
}

TEST_F(UiVideoTest, OpacityIsTheAlphaWithinZeroAndOne) {
    ui::video_u* v = show("");
    ASSERT_NE(v, nullptr);
    // Opacity is a percentage: 50 becomes 0.5, while 150 and -10 are clamped to 1 and 0.
    const std::pair<float, float> cases[] = {{150, 1}, {-10, 0}, {50, 0.5f}, {100, 1}};
    for (const auto& [opacity, alpha] : cases) {
        v->opacity = opacity;
        EXPECT_FLOAT_EQ(v->alpha(), alpha) << opacity;
    }
}

// The same path keeps the stream and only changes the alpha; a new path replaces the stream; a
// missing file leaves it playing; a file without a video leaves none.
TEST_F(UiVideoTest, StreamOpenedKeptAndReplacedByPath) {
    ui::video_u* v = show(" video_stream: \"/v/a.ogv\"\n opacity: 80\n");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->stream, nullptr);
    EXPECT_EQ(v->stream_path, "/v/a.ogv");
    ASSERT_NE(v->video_material.get(), nullptr);
    {
        // The inner block releases the lock before the widget and aux0 use the same material
        // again.
        material_lock_t locked(v->video_material.get());
        ASSERT_NE(locked.data(), nullptr);
        // Theora stores a picture as three planes, one of brightness and two of colour, and each
        // has its own texture.
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_EQ(locked.data()->texture[i].get(), v->stream->plane(i)) << i;
        EXPECT_FLOAT_EQ(locked.data()->color[MATERIAL_AUX_FIRST][0], 0.8f);
    }
    EXPECT_EQ(v->video_proto->material.get(), v->video_material.get());

    // Kept as plain addresses to tell whether later changes reuse the objects or replace them.
    const video_texture_t* first = v->stream.get();
    c_item_t* first_material = v->video_material.get();
    v->opacity = 50;
    v->on_change(ui::CHANGE_CONTENT);
    EXPECT_EQ(v->stream.get(), first);
    EXPECT_EQ(v->video_material.get(), first_material);
    EXPECT_FLOAT_EQ(aux0(first_material), 0.5f);

    v->video_stream = "/v/b.ogv";
    v->on_change(ui::CHANGE_CONTENT);
    ASSERT_NE(v->stream, nullptr);
    EXPECT_EQ(v->stream_path, "/v/b.ogv");
    EXPECT_NE(v->video_material.get(), first_material);
    // The new material takes over the current opacity of 50, not the 80 from the script.
    EXPECT_FLOAT_EQ(aux0(v->video_material.get()), 0.5f);
    // The proto has to follow the replacement, or the widget would go on drawing with the old
    // clip's material.
    EXPECT_EQ(v->video_proto->material.get(), v->video_material.get());

    const video_texture_t* second = v->stream.get();
    v->video_stream = "/v/missing.ogv";
    v->on_change(ui::CHANGE_CONTENT);
    EXPECT_EQ(v->stream.get(), second);

    // Unlike the missing path, this file exists but holds no video, so the old stream is given up
    // along with its material and path.
    v->video_stream = "/v/broken.ogv";
    v->on_change(ui::CHANGE_CONTENT);
    EXPECT_EQ(v->stream, nullptr);
    EXPECT_EQ(v->video_material.get(), nullptr);
    EXPECT_TRUE(v->stream_path.empty());
}

// The mask is queued before the video; a hidden widget queues nothing while its stream still
// advances with the dynamic textures.
TEST_F(UiVideoTest, MaskFirstAndNothingWhileHidden) {
    ui::video_u* v = show(" video_stream: \"/v/a.ogv\"\n mask: \"/m/img.mat\"\n");
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->mask_material.get(), nullptr);
    ui::window_u* w = v->root_window();
    ASSERT_NE(w, nullptr);
    // Drops whatever is already queued, so that the counts below come from the direct render calls
    // alone.
    gfx_release_protos(&w->render_items);
    v->render(nullptr);
    ASSERT_EQ(w->render_items.protos.count(), 2u);
    // Protos are kept in the order they were queued, so the mask has to come first.
    EXPECT_EQ(w->render_items.protos[0], v->mask_proto);
    EXPECT_EQ(w->render_items.protos[1], v->video_proto);
    gfx_release_protos(&w->render_items);

    v->set_visible(false);
    v->render(nullptr);
    EXPECT_EQ(w->render_items.protos.count(), 0u);
    const float before = v->stream->clock();
    // The stream is advanced by the shared texture update and not by the widget's render, so its
    // clock moves on while the widget is hidden.
    dynamic_textures_update(0.05f);
    EXPECT_GT(v->stream->clock(), before);

    // A mask that cannot be found clears the old one from both the widget and its proto, whereas a
    // missing video leaves the old stream playing.
    v->mask = "/m/none.mat";
    v->on_change(ui::CHANGE_CONTENT);
    EXPECT_EQ(v->mask_material.get(), nullptr);
    EXPECT_EQ(v->mask_proto->material.get(), nullptr);
}

} // namespace
} // namespace kelvo
