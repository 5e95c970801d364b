// Item buffers (walk back, copy, append, bounding box, move, the byte counter), quad clipping,
// kmt_draw with the clip stack and the window batcher.
#include "render/draw/r_proto.h"
#include "ui/kmt_fixture.h"
#include "ui/markup/kmt_bin_buffer.h"

#include <cstring>

namespace kelvo {
namespace {

using floats = std::vector<float>;

floats of(const kmt_rect_t& r) {
    return {r.left, r.right, r.top, r.bottom};
}

class KmtBufferTest : public kmt_fixture {
  protected:
    void TearDown() override {
        gfx_release_protos(&queue);
        kmt_fixture::TearDown();
    }
    // A widget buffer holding the layout of text.
    static void laid_out(kmt_buffer_t& into, const char* text,
                         const kmt_rect_t& rect = {0, 100, 100, 0}) {
        kmt_global_buffer().empty();
        target(false, rect);
        kmt_emit(text);
        ASSERT_TRUE(into.assign_global());
        kmt_global_buffer().empty();
    }
    // The x, u pairs of the vertices of a batch.
    static floats xs_and_us(const kmt_batch_t& batch) {
        floats out;
        const auto* v = static_cast<const p2ct_vertex_t*>(batch.draw.data);
        for (uint32_t i = 0; i < batch.draw.count; ++i) {
            out.push_back(v[i].x);
            out.push_back(v[i].u);
        }
        return out;
    }

    r_queue_t queue;
};

TEST_F(KmtBufferTest, WalkingBackVisitsTheItemsInReverse) {
    kmt_buffer_t b;
    laid_out(b, "ab<img src=/m/img.mat>c");
    std::vector<kmt_item_t*> forward;
    while (kmt_item_t* item = b.next_item())
        forward.push_back(item);
    ASSERT_EQ(forward.size(), 4u); // font name, b, image name, font name (c)
    EXPECT_EQ(b.count, 4u);
    std::vector<kmt_item_t*> backward;
    for (kmt_item_t* item = b.prev_item(b.end); item;
         item = b.prev_item(reinterpret_cast<uint8_t*>(item)))
        backward.insert(backward.begin(), item);
    EXPECT_EQ(backward, forward);
    uint32_t bytes = 0;
    for (kmt_item_t* item : forward)
        bytes += kmt_item_stride(item->payload);
    EXPECT_EQ(b.used(), bytes);
    EXPECT_STREQ(forward[2]->name(), "/m/img.mat");
    EXPECT_TRUE(forward[2]->is_image());
}

TEST_F(KmtBufferTest, CopyAppendBoundingBoxAndMove) {
    const int64_t before = kmt_buffer_bytes();
    {
        kmt_buffer_t empty, target;
        ASSERT_TRUE(target.append(empty)); // an empty buffer changes nothing
        EXPECT_EQ(target.start, nullptr);
        EXPECT_EQ(target.count, 0u);

        kmt_buffer_t ab;
        laid_out(ab, "ab");
        ASSERT_TRUE(target.append(ab)); // a zeroed buffer gets its block
        ASSERT_NE(target.start, nullptr);
        ASSERT_TRUE(target.append(ab));
        EXPECT_EQ(target.count, 4u);
        EXPECT_EQ(target.used(), 2 * ab.used());
        EXPECT_EQ(kmt_buffer_bytes() - before, int64_t(ab.capacity + target.capacity));

        target.rewind();
        EXPECT_EQ(of(target.bounding_box()), floats({1, 19, 98, 86}));
        target.move(5, -10);
        EXPECT_EQ(of(target.bounding_box()), floats({6, 24, 88, 76}));
        target.next_item();
        target.next_item();
        target.move(100, 0); // from the iteration position on
        target.rewind();
        EXPECT_EQ(of(target.bounding_box()), floats({6, 124, 88, 76}));

        // Hidden items count: the two glyphs past the clip reach 119.
        kmt_buffer_t wide;
        laid_out(wide, "<nowrap>aaaaaaaaaaaa");
        EXPECT_EQ(of(wide.bounding_box()), floats({1, 119, 98, 86}));

        // A new block replaces the held one and its items.
        ASSERT_TRUE(wide.create(1024));
        EXPECT_EQ(wide.count, 0u);
        EXPECT_EQ(wide.used(), 0u);
        EXPECT_EQ(wide.next_item(), nullptr);
    }
    EXPECT_EQ(kmt_buffer_bytes(), before);
}

TEST_F(KmtBufferTest, ClippingMovesTextureCoordinatesInProportion) {
    struct case_t {
        kmt_rect_t quad, clip;
        bool horizontally, kept;
        kmt_rect_t want_quad, want_tex;
    };
    const kmt_rect_t quad{0, 10, 10, 0}, tex{0, 1, 0, 1};
    const case_t cases[] = {
        {quad, {5, 20, 8, 2}, true, true, {5, 10, 8, 2}, {0.5f, 1, 0.2f, 0.8f}},
        {quad, {5, 20, 8, 2}, false, true, {0, 10, 8, 2}, {0, 1, 0.2f, 0.8f}},
        {quad, {-5, 2.5f, 20, -1}, true, true, {0, 2.5f, 10, 0}, {0, 0.25f, 0, 1}},
        {quad, {-1, 11, 11, -1}, true, true, quad, tex}, // inside: unchanged
        {quad, {11, 20, 10, 0}, true, false, quad, tex}, // outside
        {quad, {0, 10, -1, -5}, false, false, quad, tex},
    };
    for (const case_t& c : cases) {
        kmt_rect_t q = c.quad, t = tex;
        EXPECT_EQ(kmt_clip_quad(q, c.clip, t, c.horizontally), c.kept);
        if (!c.kept)
            continue;
        EXPECT_EQ(of(q), of(c.want_quad));
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(of(t)[i], of(c.want_tex)[i], 1e-6);
    }
}

// Each pushed clip is the intersection with the one before (the whole UI space at first); a
// pop restores the one before.
TEST_F(KmtBufferTest, NestedClipsIntersect) {
    kmt_push_clip({10, 90, 90, 10}, false);
    kmt_push_clip({0, 50, 100, 40}, false);
    EXPECT_EQ(of(kmt_clip_state().rect), floats({10, 50, 90, 40}));
    EXPECT_TRUE(kmt_clip_state().active);
    EXPECT_TRUE(kmt_clip_state().non_empty);
    kmt_push_clip({60, 70, 100, 0}, false);
    EXPECT_FALSE(kmt_clip_state().non_empty);
    kmt_pop_clip();
    kmt_pop_clip();
    EXPECT_EQ(of(kmt_clip_state().rect), floats({10, 90, 90, 10}));
    kmt_pop_clip();
    EXPECT_FALSE(kmt_clip_state().active);
    // The whole space is active only when forced.
    kmt_push_clip({-5, 2000, 1000, -5}, false);
    EXPECT_FALSE(kmt_clip_state().active);
    EXPECT_EQ(of(kmt_clip_state().rect), floats({0, 1024, 768, 0}));
    kmt_pop_clip();
    kmt_push_clip({0, 1024, 768, 0}, false);
    EXPECT_FALSE(kmt_clip_state().active);
    kmt_pop_clip();
    kmt_push_clip({0, 1024, 768, 0}, true);
    EXPECT_TRUE(kmt_clip_state().active);
    kmt_pop_clip();

    // Sixteen clips are saved: the seventeenth push is not, so its pop restores the clip of
    // fifteen pushes; pops past the first push change nothing.
    for (int i = 1; i <= 17; ++i)
        kmt_push_clip({float(i), 1000, 700, 0}, false);
    EXPECT_EQ(kmt_clip_state().rect.left, 17.0f);
    kmt_pop_clip();
    EXPECT_EQ(kmt_clip_state().rect.left, 15.0f);
    for (int i = 0; i < 16; ++i)
        kmt_pop_clip();
    EXPECT_FALSE(kmt_clip_state().active);
}

// Under a clip that cuts the buffer, an image is first cut at the right and bottom its layout
// kept, then at the clip, the texture in proportion each time.
TEST_F(KmtBufferTest, AnImageIsCutAtItsLayoutEdgesAndTheClip) {
    kmt_buffer_t b;
    laid_out(b, "<img src=/m/img.mat width=40 height=40>");
    b.rewind();
    b.next_item()->cell = {0, 20, 100, 70}; // as a layout whose clip ended at 20 and 70 would
    kmt_push_clip({10, 1024, 768, 0}, false);
    kmt_draw(b, &queue, 0, 0);
    kmt_pop_clip();
    ASSERT_EQ(queue.protos.count(), 1u);
    const auto* v =
        static_cast<const p2ct_vertex_t*>(queue.protos[0]->streams[0].buffer->storage->open());
    EXPECT_EQ(floats({v[0].x, v[0].y, v[0].u, v[0].v}), floats({10, 70, 0.25f, 0.75f}));
    EXPECT_EQ(floats({v[2].x, v[2].y, v[2].u, v[2].v}), floats({20, 100, 0.5f, 0}));

    // Wholly inside the clip nothing is cut.
    gfx_release_protos(&queue);
    kmt_draw(b, &queue, 0, 0);
    ASSERT_EQ(queue.protos.count(), 1u);
    v = static_cast<const p2ct_vertex_t*>(queue.protos[0]->streams[0].buffer->storage->open());
    EXPECT_EQ(floats({v[0].x, v[0].y, v[2].x, v[2].y}), floats({0, 60, 40, 100}));
}

TEST_F(KmtBufferTest, DrawQueuesFontBatchesAndImageQuads) {
    kmt_buffer_t b;
    laid_out(b, "ab<img src=/m/img.mat width=4 height=4>");
    kmt_draw(b, &queue, 0, 0);
    ASSERT_EQ(queue.protos.count(), 2u);
    const r_proto_t* image = queue.protos[0];
    EXPECT_EQ(image->primitive, uint32_t(PRIM_TRIANGLE_FAN));
    ASSERT_EQ(image->streams.count(), 1u);
    EXPECT_EQ(image->streams[0].count, 4u);
    const auto* v = static_cast<const p2ct_vertex_t*>(image->streams[0].buffer->storage->open());
    EXPECT_EQ(floats({v[0].x, v[0].y, v[2].x, v[2].y}), floats({20, 96, 24, 100}));
    const r_proto_t* glyphs = queue.protos[1];
    EXPECT_EQ(glyphs->primitive, uint32_t(PRIM_TRIANGLES));
    EXPECT_EQ(glyphs->streams[0].count, 2u); // glyphs
    EXPECT_STREQ(glyphs->material->name(), "/font/mono0.mat");
    EXPECT_NE(glyphs->packets, nullptr);
    EXPECT_EQ(glyphs->packets, image->packets);

    // Wholly outside an active clip: nothing.
    gfx_release_protos(&queue);
    kmt_push_clip({200, 300, 300, 200}, false);
    kmt_draw(b, &queue, 0, 0);
    EXPECT_EQ(queue.protos.count(), 0u);
    kmt_pop_clip();
    EXPECT_FALSE(kmt_clip_state().active);

    // The draw that resets the layout state draws as well.
    kmt_emit("\\r");
    kmt_draw_reset(b, &queue, 0, 0);
    EXPECT_EQ(queue.protos.count(), 2u);
    kmt_global_buffer().empty();
    kmt_emit("a");
    kmt_global_buffer().rewind();
    EXPECT_EQ(kmt_global_buffer().next_item()->color, 0xFFFFFFFFu);
}

TEST_F(KmtBufferTest, BinBufferBatchesPerNameOrPageChange) {
    kmt_buffer_t one_page, two_pages;
    laid_out(one_page, "abc");
    laid_out(two_pages, "a<font type=1>b</font>c");
    kmt_bin_buffer bin;
    bin.add(&one_page, 0, 0);
    ASSERT_TRUE(bin.build({0, 1024, 768, 0}));
    ASSERT_EQ(bin.batch_count(), 1u);
    EXPECT_EQ(bin.batch(0)->draw.count, 3 * KMT_ITEM_VERTICES);
    EXPECT_STREQ(bin.batch(0)->material->name(), "/font/mono0.mat");
    EXPECT_EQ(bin.protos().size(), 1u);

    bin.add(&two_pages, 0, -50);
    ASSERT_TRUE(bin.build({0, 1024, 768, 0}));
    ASSERT_EQ(bin.batch_count(), 3u);
    std::vector<std::string> materials;
    for (uint32_t i = 0; i < 3; ++i)
        materials.push_back(bin.batch(i)->material->name());
    EXPECT_EQ(materials,
              std::vector<std::string>({"/font/mono0.mat", "/font/mono1.mat", "/font/mono0.mat"}));
    // Two triangles per item, moved by the offset.
    const auto* v = static_cast<const p2ct_vertex_t*>(bin.batch(1)->draw.data);
    EXPECT_EQ(floats({v[0].x, v[0].y, v[1].x, v[1].y, v[2].x, v[2].y, v[5].x, v[5].y}),
              floats({11, 36, 11, 48, 19, 48, 19, 36}));
    const r_data_span_t span = bin.protos()[1]->streams[0].span();
    EXPECT_EQ(span.start, reinterpret_cast<uintptr_t>(v));
    EXPECT_EQ(span.count, KMT_ITEM_VERTICES);

    bin.queue(&queue);
    EXPECT_EQ(queue.protos.count(), 3u);

    // A batch of hidden items only makes no proto.
    kmt_buffer_t hidden_page;
    laid_out(hidden_page, "<nowrap>aaaaaaaaaa<font type=1>b");
    bin.add(&hidden_page, 0, 0);
    ASSERT_TRUE(bin.build({0, 1024, 768, 0}));
    EXPECT_EQ(bin.batch_count(), 2u);
    EXPECT_EQ(bin.protos().size(), 1u);
    bin.clear();
    EXPECT_EQ(bin.batch_count(), 0u);
    EXPECT_TRUE(bin.protos().empty());
}

// Many batches: the records and the vertices share one block, sized from their types.
TEST_F(KmtBufferTest, BinBufferRecordsAndVerticesDoNotOverlap) {
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += i % 2 ? "<font type=1>x</font>" : "y";
    kmt_buffer_t b;
    laid_out(b, text.c_str(), {0, 1024, 768, 0});
    kmt_bin_buffer bin;
    bin.add(&b, 0, 0);
    ASSERT_TRUE(bin.build({0, 1024, 768, 0}));
    ASSERT_EQ(bin.batch_count(), 40u);
    for (uint32_t i = 0; i < 40; ++i) {
        const kmt_batch_t* batch = bin.batch(i);
        ASSERT_EQ(batch->draw.count, KMT_ITEM_VERTICES) << i;
        const auto* v = static_cast<const p2ct_vertex_t*>(batch->draw.data);
        EXPECT_GT(reinterpret_cast<const uint8_t*>(v),
                  reinterpret_cast<const uint8_t*>(bin.batch(39)));
        // The glyph's cell starts at 10 i: its quad from 10 i + 1 to 10 i + 9.
        EXPECT_EQ(floats({v[0].x, v[0].y, v[4].x, v[4].y}),
                  floats({10.0f * i + 1, 754, 10.0f * i + 9, 766}))
            << i;
        EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
    }
    EXPECT_GE(bin.block_bytes(), kmt_bin_buffer::block_size_for(40, 40));
}

TEST_F(KmtBufferTest, BinBufferClipsQuadsAndSkipsBuffersOutside) {
    kmt_buffer_t b;
    laid_out(b, "a");
    kmt_bin_buffer bin;
    bin.add(&b, 0, 0);
    ASSERT_TRUE(bin.build({0, 5, 100, 0}));
    ASSERT_EQ(bin.batch_count(), 1u);
    // The glyph's quad 1..9 keeps 1..5, its texture u 0..8 (pixels, no page size) keeps 0..4.
    EXPECT_EQ(xs_and_us(*bin.batch(0)), floats({1, 0, 1, 0, 5, 4, 1, 0, 5, 4, 5, 4}));

    bin.add(&b, 500, 0);
    ASSERT_TRUE(bin.build({0, 100, 100, 0}));
    EXPECT_EQ(bin.batch_count(), 0u);
    EXPECT_TRUE(bin.protos().empty());
}

TEST_F(KmtBufferTest, BinBufferBytesAreCounted) {
    const int64_t before = kmt_bin_buffer_bytes();
    {
        kmt_buffer_t b;
        laid_out(b, "abc");
        kmt_bin_buffer bin;
        EXPECT_EQ(kmt_bin_buffer_bytes() - before, int64_t(sizeof(uint32_t)));
        bin.add(&b, 0, 0);
        ASSERT_TRUE(bin.build({0, 100, 100, 0}));
        EXPECT_EQ(kmt_bin_buffer_bytes() - before, int64_t(bin.block_bytes()));
        EXPECT_EQ(bin.block_bytes(), kmt_bin_buffer::block_size_for(1, 3));
    }
    EXPECT_EQ(kmt_bin_buffer_bytes(), before);
}

} // namespace
} // namespace kelvo
