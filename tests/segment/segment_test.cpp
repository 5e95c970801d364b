// Geometry segments: the layout of the geometry block, the 16-bit vertex limit, the LRU list and
// the shapes it drops, drawing with and without the cache, activation, part protos that read
// the part arrays when drawn, and the destruction order.
#include "physics/physics.h"
#include "segment/segment_fixture.h"

#include <algorithm>

namespace kelvo {
namespace {

struct range_t {
    const uint8_t* begin;
    const uint8_t* end;
    const char* what;
};

// Every array and every part's data of s, as byte ranges.
std::vector<range_t> ranges_of(const segment_t& s) {
    auto r = [](const void* p, size_t bytes, const char* what) {
        const auto* b = static_cast<const uint8_t*>(p);
        return range_t{b, b + bytes, what};
    };
    const uint32_t p = s.part_count;
    std::vector<range_t> out = {
        r(s.index_counts, p * sizeof(uint32_t), "index counts"),
        r(s.index_data, p * sizeof(uint16_t*), "index pointers"),
        r(s.part_centres, p * sizeof(vec3_t), "centres"),
        r(s.part_radii, p * sizeof(float), "radii"),
        r(s.vertex_counts, p * sizeof(uint32_t), "vertex counts"),
        r(s.vertex_data, (p + (s.marker_count ? 1 : 0)) * sizeof(pnct_vertex_t*),
          "vertex pointers"),
        r(s.protos, p * sizeof(r_proto_t*), "protos"),
    };
    if (s.marker_count)
        out.push_back(r(s.markers(), s.marker_count * sizeof(pnct_vertex_t), "markers"));
    for (uint32_t i = 0; i < p; ++i) {
        out.push_back(r(s.vertex_data[i], s.vertex_counts[i] * sizeof(pnct_vertex_t), "vertices"));
        out.push_back(r(s.index_data[i], s.index_counts[i] * sizeof(uint16_t), "indices"));
    }
    return out;
}

struct layout_case_t {
    const char* kind;
    std::vector<uint32_t> vertices;
    std::vector<uint32_t> indices;
    uint32_t markers;
};

// Road (17 parts, markers of 3 steps on both sides), road terrain, buildings, prefab with
// markers, a model item; odd part counts and odd index counts included.
const layout_case_t layout_cases[] = {
    {"road",
     {24, 24, 8, 8, 40, 0, 12, 12, 6, 0, 0, 4, 30, 30, 9, 5, 3},
     {36, 36, 12, 12, 60, 0, 18, 18, 9, 0, 0, 6, 45, 45, 3, 3, 3},
     16},
    {"road terrain",
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 50, 7},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 81, 81, 9},
     8},
    {"buildings", {100, 3, 64}, {150, 3, 96}, 0},
    {"prefab", {33, 17, 5, 9, 1}, {51, 27, 3, 15, 3}, 10},
    {"model item", {4}, {6}, 0},
};

TEST(SegmentLayout, EachKindsArraysAndPartDataStayInsideTheBlockWithoutOverlap) {
    for (const layout_case_t& c : layout_cases) {
        SCOPED_TRACE(c.kind);
        const uint32_t p = uint32_t(c.vertices.size());
        segment_t s(false);
        ASSERT_TRUE(s.alloc_parts(p, c.vertices.data(), c.indices.data(), c.markers));
        EXPECT_EQ(s.part_count, p);
        EXPECT_EQ(s.marker_count, c.markers);

        // Vertices stay aligned for their floats, pointers for pointers.
        for (uint32_t i = 0; i < p; ++i)
            EXPECT_EQ(reinterpret_cast<uintptr_t>(s.vertex_data[i]) % alignof(pnct_vertex_t), 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.vertex_data) % alignof(pnct_vertex_t*), 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.protos) % alignof(r_proto_t*), 0u);

        // Write every byte the arrays and parts own (ASan checks the block's bounds).
        std::vector<range_t> ranges = ranges_of(s);
        for (const range_t& r : ranges)
            memset(const_cast<uint8_t*>(r.begin), 0x5A, size_t(r.end - r.begin));
        memset(s.protos, 0, p * sizeof(r_proto_t*)); // nothing for the segment to release
        const auto* block = static_cast<const uint8_t*>(s.block);
        // Empty parts own no bytes.
        std::erase_if(ranges, [](const range_t& r) { return r.begin == r.end; });
        std::sort(ranges.begin(), ranges.end(),
                  [](const range_t& a, const range_t& b) { return a.begin < b.begin; });
        for (size_t i = 0; i < ranges.size(); ++i) {
            SCOPED_TRACE(ranges[i].what);
            EXPECT_GE(ranges[i].begin, block);
            EXPECT_LE(ranges[i].end, block + s.block_size);
            if (i > 0) {
                EXPECT_GE(ranges[i].begin, ranges[i - 1].end) << "overlaps " << ranges[i - 1].what;
            }
        }

        // The arrays alone, laid out into a guard-filled buffer, end where the size says and
        // touch nothing after it.
        const size_t arrays = segment_part_arrays_size(p, c.markers);
        std::vector<uint64_t> guarded(arrays / 8 + 16, 0xCDCDCDCDCDCDCDCDull);
        segment_t t(false);
        EXPECT_EQ(segment_t::init_part_arrays(guarded.data(), &t, p, c.markers), arrays);
        const auto* bytes = reinterpret_cast<const uint8_t*>(guarded.data());
        for (size_t i = arrays; i < guarded.size() * 8; ++i)
            ASSERT_EQ(bytes[i], 0xCD) << "byte " << i;
        for (uint32_t i = 0; i < p; ++i) {
            EXPECT_EQ(t.vertex_counts[i], 0u);
            EXPECT_EQ(t.index_counts[i], 0u);
            EXPECT_EQ(t.protos[i], nullptr);
        }
        // The test's segment does not own the guarded buffer.
        t.part_count = 0;
        t.protos = nullptr;
    }
}

TEST(SegmentLayout, PartsPastSixteenBitIndicesAreRefusedWithAWarning) {
    captured_messages_t messages;
    segment_t s(false);
    const uint32_t fits[2] = {65535, 3};
    const uint32_t too_many[2] = {3, 65536};
    const uint32_t indices[2] = {3, 3};
    EXPECT_TRUE(s.alloc_parts(2, fits, indices, 0));
    EXPECT_FALSE(s.alloc_parts(2, too_many, indices, 0));
    EXPECT_EQ(s.block, nullptr);
    EXPECT_EQ(s.protos, nullptr);
    EXPECT_EQ(s.part_count, 0u);
    EXPECT_TRUE(messages.has("[segment] Part 1 has 65536 vertices, more than 16-bit indices "
                             "address; the segment is not built.",
                             MSG_WARNING));
    EXPECT_FALSE(s.alloc_parts(0, nullptr, nullptr, 0));
    // Index counts whose block would pass 4 GB are refused the same way.
    const uint32_t one[1] = {3};
    const uint32_t huge[1] = {0xFFFFFFFFu};
    EXPECT_FALSE(s.alloc_parts(1, one, huge, 0));
    EXPECT_EQ(s.block, nullptr);
    EXPECT_EQ(s.part_count, 0u);
    EXPECT_EQ(messages.texts(MSG_ERROR).size(), 1u);
}

struct counted_shape_t : physics_shape_t {
    explicit counted_shape_t(int& deleted_count) : deleted(deleted_count) {}
    ~counted_shape_t() override { ++deleted; }
    int& deleted;
};

TEST(SegmentLru, NewAndTouchedSegmentsGoToTheFrontAndShapesGoAfterOnePointFiveSeconds) {
    list_dyn_t<segment_t*>& lru = segment_lru_list();
    const uint32_t before = lru.count();
    int deleted = 0;
    {
        segment_t a(true);
        segment_t b(true);
        EXPECT_EQ(lru.count(), before + 2);
        EXPECT_EQ(lru.value(lru.first()), &b);
        a.touch(1000);
        EXPECT_EQ(lru.value(lru.first()), &a);
        EXPECT_EQ(a.last_use, 1000u);

        // Without shapes the check changes nothing, not even the order.
        b.lru_check(1);
        EXPECT_EQ(lru.value(lru.first()), &a);

        b.touch(2000);
        a.shapes.prepend_move(0, auto_ptr_t<physics_shape_t>(new counted_shape_t(deleted)));
        a.shapes.prepend_move(0, auto_ptr_t<physics_shape_t>(new counted_shape_t(deleted)));
        a.flags |= SEGMENT_SHAPES;
        a.lru_check(1000 + 1500000);
        EXPECT_EQ(lru.value(lru.first()), &a);
        EXPECT_EQ(a.shapes.count(), 2u);
        EXPECT_EQ(a.flags & SEGMENT_SHAPES, SEGMENT_SHAPES);

        b.touch(3000);
        a.lru_check(1000 + 1500001);
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(a.shapes.count(), 0u);
        EXPECT_EQ(a.flags & SEGMENT_SHAPES, 0u);
        EXPECT_EQ(lru.value(lru.first()), &b); // the node stays where it was
    }
    EXPECT_EQ(lru.count(), before);
    segment_t loose(false);
    EXPECT_EQ(loose.lru_node, nullptr);
    EXPECT_EQ(lru.count(), before);
}

uint64_t g_fake_us = 0;
uint64_t fake_us() {
    return g_fake_us;
}

TEST(SegmentClock, AdvancesAddTheSourcesStepsAndAStampTouchesWithTheNewValue) {
    g_fake_us = 5000000; // the first reading of a new source adds nothing
    segment_clock_set_source(fake_us);
    const uint64_t start = segment_clock_advance();
    g_fake_us += 250;
    EXPECT_EQ(segment_clock_advance(), start + 250);
    EXPECT_EQ(segment_clock_now(), start + 250);
    g_fake_us -= 100; // a source that goes back adds nothing
    EXPECT_EQ(segment_clock_advance(), start + 250);
    g_fake_us += 40;
    EXPECT_EQ(segment_clock_advance(), start + 290);

    segment_t a(true), b(true);
    g_fake_us += 1000;
    a.stamp();
    EXPECT_EQ(a.last_use, start + 1290);
    EXPECT_EQ(segment_lru_list().value(segment_lru_list().first()), &a);
    segment_clock_set_source(nullptr);
}

class SegmentTest : public segment_fixture {};

TEST_F(SegmentTest, ACachedSegmentQueuesOnlyItsExtraProtoUnlessAskedForItsParts) {
    segment_test_item_u* item = new_item();
    // Parts: drawable in view, behind the camera, without a proto, with a proto but no indices.
    segment_t* s =
        build(item, SEGMENT_MODEL, {{4, 6}, {4, 6, true, 0, 10.0f}, {4, 6, false}, {4, 0}, {3, 3}});
    s->extra_proto = s->create_part_proto(4, materials[1].get(), SEGMENT_PACKETS_FULL);
    s->flags |= SEGMENT_CACHED;

    s->render(false);
    EXPECT_EQ(queued(), (std::vector<r_proto_t*>{s->extra_proto}));
    EXPECT_EQ(item->updates, 1);
    release_queued();

    s->render(true);
    std::vector<r_proto_t*> got = queued();
    std::sort(got.begin(), got.end());
    std::vector<r_proto_t*> want = {s->extra_proto, s->protos[0], s->protos[4]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(item->updates, 2);
    release_queued();

    // Outside the cache draw-parts false draws the parts too.
    s->flags &= ~SEGMENT_CACHED;
    s->render(false);
    EXPECT_EQ(queued().size(), 3u);
    release_queued();
}

TEST_F(SegmentTest, ASegmentWithoutPartsIsReportedEachTimeItIsDrawn) {
    segment_test_item_u* item = new_item();
    segment_t* s = build(item, SEGMENT_ROAD, {});
    s->render(true);
    s->render(false);
    EXPECT_EQ(messages.count("Empty segment ! (edge 7)", MSG_WARNING), 2u);
    EXPECT_EQ(item->updates, 0);
    EXPECT_TRUE(queued().empty());

    // Without an item, or without a world, the edge is -1.
    build(nullptr, SEGMENT_ROAD, {})->render(true);
    segment_set_world(nullptr);
    s->render(true);
    segment_set_world(&world);
    EXPECT_EQ(messages.count("Empty segment ! (edge -1)", MSG_WARNING), 2u);
}

// Without a world a segment with sprites switches on and off on its own.
TEST_F(SegmentTest, WithoutAWorldSpritesAreLeftAlone) {
    segment_t* s = build(new_item(), SEGMENT_MODEL, {{4, 6}});
    ASSERT_TRUE(s->sprites.grow_by(2));
    segment_set_world(nullptr);
    s->set_active(true);
    s->set_active(false);
    segment_set_world(&world);
    EXPECT_EQ(world.queued_sprites, 0);
    EXPECT_EQ(s->flags & SEGMENT_ACTIVE, 0u);
}

using SegmentDeathTest = SegmentTest;

TEST_F(SegmentDeathTest, AProtoOfAPartTheSegmentLacksIsFatal) {
    segment_t* s = build(new_item(), SEGMENT_MODEL, {{4, 6}});
    EXPECT_DEATH(s->create_part_proto(1, materials[0].get(), 0), "Index outside array boundaries.");
    EXPECT_DEATH(s->create_part_proto(-1, materials[0].get(), 0),
                 "Index outside array boundaries.");
    EXPECT_DEATH(s->part_drawable(1), "Index outside array boundaries.");
}

TEST_F(SegmentTest, ActivationTellsTheItemQueuesSpritesOnceAndRefreshesTheCachedIndices) {
    segment_test_item_u* item = new_item();
    segment_t* s = build(item, SEGMENT_PREFAB, {{4, 6}});
    s->sprites.grow_by(3);
    main->queue_item(item);
    main->flush_pending();
    ASSERT_EQ(s->flags & SEGMENT_CACHED, SEGMENT_CACHED);

    s->set_active(true);
    s->set_active(true);
    EXPECT_EQ(item->active_calls, (std::vector<bool>{true}));
    EXPECT_EQ(world.queued_sprites, 3);
    ASSERT_EQ(main->index_refill_list.count(), 1u);
    EXPECT_EQ(main->index_refill_list[0], main->first_batch());

    s->set_active(false);
    EXPECT_EQ(item->active_calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(world.queued_sprites, 0);

    // Destroyed while active: sprites removed, item told, caches left, LRU node returned.
    s->set_active(true);
    const uint32_t lru_before = segment_lru_list().count();
    destroy_segment(s);
    item->segment = nullptr;
    EXPECT_EQ(world.queued_sprites, 0);
    EXPECT_EQ(item->deactivations, 1);
    EXPECT_EQ(main->batch_count(), 0u);
    EXPECT_EQ(segment_lru_list().count(), lru_before - 1);
}

TEST_F(SegmentTest, PartProtosReadThePartArraysWhenDrawn) {
    segment_test_item_u* item = new_item();
    segment_t* s = build(item, SEGMENT_ROAD, {{4, 6}, {8, 12}});
    r_proto_t* p = s->create_part_proto(1, materials[1].get(), SEGMENT_PACKETS_SCENE_LIGHT);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->material.get(), materials[1].get());
    EXPECT_EQ(p->primitive, uint32_t(PRIM_TRIANGLES));
    ASSERT_EQ(p->streams.count(), 1u);
    ASSERT_EQ(p->indices.count(), 1u);
    EXPECT_EQ(p->streams[0].format->stride, 36u);
    EXPECT_EQ(p->streams[0].buffer, gfx_get_user_buffer());

    EXPECT_EQ(p->streams[0].span().start, reinterpret_cast<uintptr_t>(s->vertex_data[1]));
    EXPECT_EQ(p->streams[0].span().count, 8u);
    // The builder rewrites the part after making the proto.
    s->vertex_data[1] = s->vertex_data[0];
    s->vertex_counts[1] = 3;
    s->index_counts[1] = 3;
    EXPECT_EQ(p->streams[0].span().start, reinterpret_cast<uintptr_t>(s->vertex_data[0]));
    EXPECT_EQ(p->streams[0].span().count, 3u);
    EXPECT_EQ(p->indices[0].span().start, reinterpret_cast<uintptr_t>(s->index_data[1]));
    EXPECT_EQ(p->indices[0].span().count, 3u);
    // A part the segment no longer counts reads as empty.
    s->part_count = 1;
    EXPECT_EQ(p->streams[0].span().count, 0u);
    EXPECT_EQ(p->indices[0].span().count, 0u);
    s->part_count = 2;
    gfx_proto_release(p);

    // Each kind takes its own packet list, kinds outside 0..3 the default one.
    const struct {
        int32_t kind;
        r_packet_list_t* list;
    } kinds[] = {{SEGMENT_PACKETS_DEFAULT, &packets},
                 {SEGMENT_PACKETS_VEHICLE_LIGHT, &kind_packets[1]},
                 {SEGMENT_PACKETS_SCENE_LIGHT, &kind_packets[2]},
                 {SEGMENT_PACKETS_FULL, &kind_packets[3]},
                 {-1, &packets},
                 {4, &packets},
                 {9, &packets}};
    for (const auto& k : kinds) {
        r_proto_t* q = s->create_part_proto(0, materials[0].get(), k.kind);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->packets, k.list) << k.kind;
        gfx_proto_release(q);
    }
}

} // namespace
} // namespace kelvo
