// The segment caches over recording device buffers: batching by key, the per-frame budget, the
// 65,535-vertex limit, index refills of active segments only, removal, the near field's ageing
// and culling fill, queueing and the scratch area.
#include "segment/segment_fixture.h"

namespace kelvo {
namespace {

class SegmentCacheTest : public segment_fixture {
  protected:
    // An item with one built segment of the parts, switched on.
    segment_test_item_u* item_of(const std::vector<part_spec_t>& parts) {
        segment_test_item_u* item = new_item();
        build(item, SEGMENT_ROAD, parts)->flags |= SEGMENT_ACTIVE;
        return item;
    }
    static bool listed(const array_t<segment_cache_item_t*>& list, segment_cache_item_t* b) {
        for (segment_cache_item_t* x : list)
            if (x == b)
                return true;
        return false;
    }
};

TEST_F(SegmentCacheTest, PartsShareABatchByMaterialAndPacketList) {
    r_packet_list_t other;
    segment_test_item_u* a = item_of({{4, 6, true, 0}, {4, 6, true, 1}});
    segment_test_item_u* b = item_of({{3, 3, true, 0}});
    segment_test_item_u* c = item_of({{3, 3, true, 0}});
    c->segment->protos[0]->packets = &other;
    for (segment_test_item_u* item : {a, b, c})
        main->queue_item(item);
    main->flush_pending();
    EXPECT_EQ(main->batch_count(), 3u);
    segment_cache_item_t* shared = main->find_batch(a->segment->protos[0]);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(main->find_batch(b->segment->protos[0]), shared);
    EXPECT_NE(main->find_batch(c->segment->protos[0]), shared);
    EXPECT_EQ(shared->entries.count(), 2u);
    EXPECT_EQ(shared->vertex_bytes, 7 * 36);
    EXPECT_EQ(shared->index_bytes, 9 * 2);
    // b's indices follow a's four vertices.
    EXPECT_EQ(uploaded_indices(shared), (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(shared->vertex_count, 7u);
    EXPECT_EQ(shared->proto->streams[0].span().count, 7u);
    EXPECT_EQ(shared->proto->indices[0].span().count, 9u);
}

TEST_F(SegmentCacheTest, SevenPendingItemsInsertOverFourFrames) {
    std::vector<segment_test_item_u*> items;
    for (int i = 0; i < 7; ++i) {
        items.push_back(item_of({{3, 3}}));
        main->queue_item(items.back());
    }
    main->queue_item(items[0]); // pending once
    main->queue_item(nullptr);
    EXPECT_EQ(main->pending_items.count(), 7u);

    // Removed while pending: dropped from the list, never inserted.
    segment_test_item_u* dropped = item_of({{3, 3}});
    main->queue_item(dropped);
    main->remove_item(dropped);

    std::vector<uint32_t> per_frame;
    uint32_t cached = 0;
    for (int frame = 0; frame < 5; ++frame) {
        main->update();
        uint32_t now = 0;
        for (segment_test_item_u* item : items)
            now += (item->segment->flags & SEGMENT_CACHED) ? 1 : 0;
        per_frame.push_back(now - cached);
        cached = now;
    }
    EXPECT_EQ(per_frame, (std::vector<uint32_t>{2, 2, 2, 1, 0}));
    EXPECT_EQ(dropped->segment->flags & SEGMENT_CACHED, 0u);
    ASSERT_EQ(main->batch_count(), 1u);
    EXPECT_EQ(main->first_batch()->entries.count(), 7u);
}

TEST_F(SegmentCacheTest, ABatchNearTheVertexLimitRefusesTheWholeItem) {
    segment_test_item_u* big = item_of({{65000, 3}});
    main->queue_item(big);
    main->flush_pending();
    segment_cache_item_t* batch = main->first_batch();
    ASSERT_NE(batch, nullptr);

    // The 600-vertex part would pass 65,535; the item's other part (another key) stays out too.
    segment_test_item_u* refused = item_of({{3, 3, true, 1}, {600, 3, true, 0}});
    main->queue_item(refused);
    main->flush_pending();
    EXPECT_EQ(refused->segment->flags & SEGMENT_CACHED, 0u);
    EXPECT_EQ(main->batch_count(), 1u);
    EXPECT_EQ(batch->entries.count(), 1u);
    // Not cached, it is drawn part by part.
    refused->segment->render(false);
    EXPECT_EQ(queued().size(), 2u);
    release_queued();

    // 535 vertices fit exactly.
    segment_test_item_u* fits = item_of({{535, 3}});
    main->queue_item(fits);
    main->flush_pending();
    EXPECT_EQ(fits->segment->flags & SEGMENT_CACHED, SEGMENT_CACHED);
    EXPECT_EQ(batch->vertex_bytes, 65535 * 36);
    EXPECT_EQ(uploaded_indices(batch).back(), 65000 + 2);
}

// Parts of one key count together against the limit, in both caches; a refused item logs one
// warning and adds nothing.
TEST_F(SegmentCacheTest, PartsOfOneMaterialCountTogetherAgainstTheVertexLimit) {
    const struct {
        const char* what;
        std::vector<part_spec_t> parts;
        uint32_t entries; // the parts each cache holds after the item came; 0: refused
    } cases[] = {
        {"two parts of one material pass the limit", {{40000, 3, true, 0}, {40000, 3, true, 0}}, 0},
        {"two parts of one material reach it exactly",
         {{30000, 3, true, 0}, {35535, 3, true, 0}},
         2},
        {"two materials are two batches", {{40000, 3, true, 0}, {40000, 3, true, 1}}, 2},
        {"parts that are not drawn do not count",
         {{40000, 3, true, 0}, {40000, 3, false, 0}, {30000, 0, true, 0}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        segment_test_item_u* item = item_of(c.parts);
        messages.lines.clear();
        main->queue_item(item);
        main->flush_pending();
        cube->touch_item(item->segment);
        const bool fits = c.entries != 0;
        EXPECT_EQ((item->segment->flags & SEGMENT_CACHED) != 0, fits);
        EXPECT_EQ(messages.texts(MSG_WARNING).size(), fits ? 0u : 1u);
        // A refused item is not tried again, nor warned of.
        cube->touch_item(item->segment);
        EXPECT_EQ(messages.texts(MSG_WARNING).size(), fits ? 0u : 1u);
        for (segment_cache_base_u* cache : {static_cast<segment_cache_base_u*>(main.get()),
                                            static_cast<segment_cache_base_u*>(cube.get())}) {
            uint32_t entries = 0;
            for (segment_cache_item_t* b = cache->first_batch(); b; b = b->next) {
                entries += b->entries.count();
                EXPECT_LE(b->vertex_bytes, int32_t(SEGMENT_CACHE_BATCH_VERTICES * 36));
            }
            EXPECT_EQ(entries, c.entries);
        }
        if (fits) {
            // Every vertex of the parts is drawn.
            cube->age_and_rebuild();
            for (segment_cache_item_t* b = main->first_batch(); b; b = b->next)
                EXPECT_EQ(b->vertex_count * 36, uint32_t(b->vertex_bytes));
        }
        main->remove_item(item);
        cube->detach_item(item);
        cube->age_and_rebuild();
        destroy_segment(item->segment);
        item->segment = nullptr;
    }
}

TEST_F(SegmentCacheTest, ADeactivatedSegmentLosesExactlyItsIndicesAtTheNextRefill) {
    segment_test_item_u* a = item_of({{4, 6}});
    segment_test_item_u* b = item_of({{4, 6}});
    segment_test_item_u* c = item_of({{3, 3}});
    for (segment_test_item_u* item : {a, b, c})
        main->queue_item(item);
    main->flush_pending();
    segment_cache_item_t* batch = main->first_batch();
    ASSERT_EQ(uploaded_indices(batch),
              (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7, 8, 9, 10}));
    const auto* vertices = static_cast<recording_storage_t*>(batch->vertex_buffer->storage);
    const int vertex_fills = vertices->fills;

    b->segment->set_active(false);
    EXPECT_EQ(uploaded_indices(batch).size(), 15u); // nothing until the refill
    main->recreate_buffers();
    main->refill();
    EXPECT_EQ(uploaded_indices(batch), (std::vector<uint16_t>{0, 1, 2, 1, 2, 3, 8, 9, 10}));
    // The vertex buffer keeps b's vertices and was not filled again.
    EXPECT_EQ(vertices->fills, vertex_fills);
    EXPECT_EQ(batch->vertex_count, 11u);

    b->segment->set_active(true);
    main->refill();
    EXPECT_EQ(uploaded_indices(batch).size(), 15u);
}

TEST_F(SegmentCacheTest, RemovingTheLastItemFreesTheBatchFromEveryList) {
    segment_test_item_u* a = item_of({{4, 6, true, 0}, {3, 3, true, 1}});
    segment_test_item_u* b = item_of({{3, 3, true, 0}});
    main->queue_item(a);
    main->queue_item(b);
    main->update(); // inserted; the batches wait on the rebuild and refill lists
    ASSERT_EQ(main->batch_count(), 2u);
    segment_cache_item_t* shared = main->find_batch(b->segment->protos[0]);
    segment_cache_item_t* own = main->find_batch(a->segment->protos[1]);
    ASSERT_TRUE(listed(main->rebuild_list, own));

    // a leaves: its own batch goes at once from every list, the shared one becomes pending.
    main->remove_item(a);
    EXPECT_EQ(a->segment->flags & SEGMENT_CACHED, 0u);
    EXPECT_EQ(main->batch_count(), 1u);
    EXPECT_EQ(main->find_batch(a->segment->protos[1]), nullptr);
    for (const array_t<segment_cache_item_t*>* list :
         {&main->pending_batches, &main->rebuild_list, &main->vertex_refill_list,
          &main->index_refill_list})
        EXPECT_FALSE(listed(*list, own));
    EXPECT_TRUE(listed(main->pending_batches, shared));
    EXPECT_EQ(shared->vertex_bytes, 3 * 36);

    // An item inserted into a pending batch takes it off the pending list: the insertion
    // refills it already.
    segment_test_item_u* c = item_of({{3, 3, true, 0}});
    main->insert_item(c);
    EXPECT_FALSE(listed(main->pending_batches, shared));
    EXPECT_TRUE(listed(main->vertex_refill_list, shared));
    main->remove_item(c);
    ASSERT_TRUE(listed(main->pending_batches, shared));

    main->update(); // the pending batch is refilled within the budget
    EXPECT_EQ(main->pending_batches.count(), 0u);
    main->recreate_buffers();
    main->refill();
    EXPECT_EQ(uploaded_indices(shared), (std::vector<uint16_t>{0, 1, 2}));

    main->remove_item(b);
    EXPECT_EQ(main->batch_count(), 0u);
    EXPECT_EQ(main->first_batch(), nullptr);
    for (const array_t<segment_cache_item_t*>* list :
         {&main->pending_batches, &main->rebuild_list, &main->vertex_refill_list,
          &main->index_refill_list})
        EXPECT_EQ(list->count(), 0u);
}

// Batches that lost a part wait as pending; a frame takes four of them into both refills.
TEST_F(SegmentCacheTest, PendingBatchesAreRefilledFourPerFrame) {
    r_packet_list_t lists[5];
    std::vector<segment_test_item_u*> gone, kept;
    for (r_packet_list_t& list : lists)
        for (std::vector<segment_test_item_u*>* side : {&gone, &kept}) {
            segment_test_item_u* item = item_of({{4, 6}});
            item->segment->protos[0]->packets = &list;
            main->queue_item(item);
            side->push_back(item);
        }
    main->flush_pending();
    ASSERT_EQ(main->batch_count(), 5u);
    std::vector<segment_cache_item_t*> batches;
    for (size_t i = 0; i < 5; ++i) {
        batches.push_back(main->find_batch(kept[i]->segment->protos[0]));
        main->remove_item(gone[i]);
    }
    ASSERT_EQ(main->pending_batches.count(), 5u);

    main->update();
    EXPECT_EQ(main->pending_batches.count(), 1u);
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(listed(main->vertex_refill_list, batches[i]), i < 4);
        EXPECT_EQ(listed(main->index_refill_list, batches[i]), i < 4);
    }
    main->update();
    EXPECT_EQ(main->pending_batches.count(), 0u);
    main->refill();
    for (segment_cache_item_t* batch : batches) {
        EXPECT_EQ(batch->vertex_count, 4u);
        EXPECT_EQ(uploaded_indices(batch), (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}));
    }

    // Clearing the cache empties every list with the batches.
    main->queue_item(gone[0]);
    main->flush_pending();
    main->remove_item(gone[0]);
    ASSERT_EQ(main->pending_batches.count(), 1u);
    main->queue_item(gone[1]);
    main->clear();
    EXPECT_EQ(main->batch_count(), 0u);
    for (const array_t<segment_cache_item_t*>* list :
         {&main->pending_batches, &main->rebuild_list, &main->vertex_refill_list,
          &main->index_refill_list})
        EXPECT_EQ(list->count(), 0u);
    EXPECT_EQ(main->pending_items.count(), 0u);
}

// A batch that lost a part is refilled whole, vertices too, when only its indices were asked for.
TEST_F(SegmentCacheTest, AnIndexRefillOfAChangedBatchRefillsItsVertices) {
    segment_test_item_u* a = item_of({{4, 6}});
    segment_test_item_u* b = item_of({{3, 3}});
    main->queue_item(a);
    main->queue_item(b);
    main->flush_pending();
    segment_cache_item_t* batch = main->first_batch();
    ASSERT_EQ(batch->vertex_count, 7u);

    main->remove_item(a);
    b->segment->set_active(false);
    b->segment->set_active(true); // asks for new indices only
    ASSERT_FALSE(listed(main->vertex_refill_list, batch));
    main->refill();
    EXPECT_EQ(batch->vertex_count, 3u);
    const std::vector<pnct_vertex_t> vertices = uploaded_vertices(batch);
    ASSERT_EQ(vertices.size(), 3u);
    EXPECT_EQ(vertices[2].color, 2u); // b's third vertex
    EXPECT_EQ(uploaded_indices(batch), (std::vector<uint16_t>{0, 1, 2}));
}

// A part that grew in place past its batch's totals is left out of the fills, not written past
// the room they have (the sanitizer sees a write past the scratch area).
TEST_F(SegmentCacheTest, APartThatOutgrewItsBatchIsLeftOutOfTheFills) {
    segment_test_item_u* item = item_of({{2000, 6}});
    item->segment->vertex_counts[0] = 3; // as inserted
    main->queue_item(item);
    main->flush_pending();
    segment_cache_item_t* batch = main->first_batch();
    ASSERT_EQ(batch->vertex_count, 3u);
    item->segment->vertex_counts[0] = 2000; // rewritten in place
    main->refresh_item_geometry(item);
    main->refill();
    EXPECT_EQ(batch->vertex_count, 0u);
    EXPECT_EQ(batch->index_count, 0u);
}

// Vertices and indices rewritten in place reach a cached item's batch at the next refill; an
// item outside the cache asks for nothing.
TEST_F(SegmentCacheTest, AGeometryRefreshRefillsVerticesAndIndicesOfACachedItem) {
    segment_test_item_u* a = item_of({{4, 6}});
    segment_test_item_u* loose = item_of({{3, 3}});
    main->queue_item(a);
    main->flush_pending();
    segment_cache_item_t* batch = main->first_batch();

    main->refresh_item_geometry(loose);
    EXPECT_EQ(main->vertex_refill_list.count(), 0u);
    EXPECT_EQ(main->index_refill_list.count(), 0u);

    for (uint32_t k = 0; k < 4; ++k)
        a->segment->vertex_data[0][k].color = 40 + k;
    const uint16_t rewritten[6] = {3, 2, 1, 0, 3, 1};
    memcpy(a->segment->index_data[0], rewritten, sizeof rewritten);
    main->refresh_item_geometry(a);
    main->refill();
    const std::vector<pnct_vertex_t> vertices = uploaded_vertices(batch);
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices[3].color, 43u);
    EXPECT_EQ(uploaded_indices(batch), (std::vector<uint16_t>{3, 2, 1, 0, 3, 1}));
}

TEST_F(SegmentCacheTest, OnlyBatchesWithIndicesAreQueued) {
    segment_test_item_u* a = item_of({{4, 6, true, 0}});
    segment_test_item_u* b = item_of({{4, 6, true, 1}});
    main->queue_item(a);
    main->queue_item(b);
    main->flush_pending();
    b->segment->set_active(false);
    main->refill();
    main->queue_batches();
    EXPECT_EQ(queued(), (std::vector<r_proto_t*>{main->find_batch(a->segment->protos[0])->proto}));
    EXPECT_EQ(main->find_batch(a->segment->protos[0])->proto->flags & R_PROTO_QUEUED,
              R_PROTO_QUEUED);
    release_queued();
}

TEST_F(SegmentCacheTest, NearFieldEntriesAgeOutOnTheThirdPassWithoutATouch) {
    segment_test_item_u* kept = item_of({{4, 6}});
    segment_test_item_u* left = item_of({{3, 3, true, 0, 10.0f}}); // behind the camera
    for (int pass = 0; pass < 3; ++pass) {
        cube->touch_item(kept->segment);
        if (pass == 0)
            cube->touch_item(left->segment);
        cube->age_and_rebuild();
        segment_cache_item_t* batch = cube->first_batch();
        ASSERT_NE(batch, nullptr);
        EXPECT_EQ(batch->entries.count(), pass < 2 ? 2u : 1u) << "pass " << pass;
    }
    segment_cache_item_t* batch = cube->first_batch();
    EXPECT_EQ(batch->vertex_bytes, 4 * 36);
    EXPECT_EQ(batch->vertex_count, 4u);

    // The culling fill keeps the parts in view, whether the segment is active or not.
    cube->touch_item(left->segment);
    kept->segment->flags &= ~SEGMENT_ACTIVE;
    cube->age_and_rebuild(); // rebuilt with left's part: left's vertices follow kept's
    cube->cull();
    EXPECT_EQ(uploaded_indices(batch), (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(batch->cull, 0);

    // An entry whose segment went is dropped with a message; an emptied batch is freed.
    cube->detach_item(kept);
    EXPECT_EQ(batch->entries.count(), 1u);
    EXPECT_EQ(batch->vertex_bytes, 3 * 36);
    left->segment->item.reset();
    left->segment = nullptr;
    for (int pass = 0; pass < 3; ++pass)
        cube->age_and_rebuild();
    EXPECT_TRUE(messages.has("[segment_cache] Removing deleted segment.", MSG_INFO));
    EXPECT_EQ(cube->batch_count(), 0u);
}

// A touch adds the parts the near field lacks and keeps those it holds.
TEST_F(SegmentCacheTest, ANearFieldTouchAddsOnlyTheMissingParts) {
    segment_test_item_u* item = item_of({{4, 6, true, 0}, {3, 3, true, 0}});
    cube->touch_item(item->segment);
    segment_cache_item_t* batch = cube->first_batch();
    ASSERT_NE(batch, nullptr);
    batch->remove_part(item, item->segment, 1);
    cube->touch_item(item->segment);
    ASSERT_EQ(batch->entries.count(), 2u);
    EXPECT_EQ(batch->entries[0].part, 0u);
    EXPECT_EQ(batch->entries[1].part, 1u);
    EXPECT_EQ(batch->vertex_bytes, 7 * 36);
}

// Entries of parts that the item's rebuilt segment no longer has are passed over by the fills and
// by the ageing (the sanitizer sees any read of the smaller segment's arrays past their end).
TEST_F(SegmentCacheTest, NearFieldEntriesOfPartsARebuiltSegmentLacksArePassedOver) {
    segment_test_item_u* item = item_of(std::vector<part_spec_t>(16, part_spec_t{3, 3}));
    cube->touch_item(item->segment);
    cube->age_and_rebuild();
    segment_cache_item_t* batch = cube->first_batch();
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(batch->entries.count(), 16u);
    ASSERT_EQ(batch->index_count, 0u); // nothing culled in yet

    build(item, SEGMENT_ROAD, {{0, 0}}); // rebuilt with one empty part
    cube->cull();
    EXPECT_EQ(batch->index_count, 0u);
    EXPECT_TRUE(uploaded_indices(batch).empty());
    for (int pass = 0; pass < 3; ++pass)
        cube->age_and_rebuild();
    EXPECT_EQ(cube->batch_count(), 0u);
}

// The segment of an item destroyed first still takes the item's parts out of both caches.
TEST_F(SegmentCacheTest, ASegmentOutlivingItsItemLeavesBothCaches) {
    segment_test_item_u* gone = item_of({{4, 6}});
    segment_test_item_u* kept = item_of({{3, 3}});
    for (segment_test_item_u* item : {gone, kept}) {
        main->queue_item(item);
        cube->touch_item(item->segment);
    }
    main->flush_pending();
    segment_t* segment = gone->segment;
    items.front().reset(); // the item goes; its segment stays for now
    unit_flush_deferred_destroy();
    ASSERT_EQ(segment->item.get(), nullptr);
    messages.lines.clear();
    destroy_segment(segment);

    segment_cache_item_t* batch = main->first_batch();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->entries.count(), 1u);
    EXPECT_EQ(batch->vertex_bytes, 3 * 36);
    EXPECT_TRUE(listed(main->pending_batches, batch));
    segment_cache_item_t* near = cube->first_batch();
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->entries.count(), 1u);
    EXPECT_EQ(near->vertex_bytes, 3 * 36);
    EXPECT_FALSE(messages.has("[segment_cache] Removing deleted segment.", MSG_INFO));
}

TEST_F(SegmentCacheTest, TheScratchAreaGrowsInStepsOf32KilobytesAndNeverShrinks) {
    segment_cache_scratch_free();
    ASSERT_NE(segment_cache_scratch(1), nullptr);
    EXPECT_EQ(segment_cache_scratch_capacity(), 32768u);
    segment_cache_scratch(32769);
    EXPECT_EQ(segment_cache_scratch_capacity(), 65536u);
    segment_cache_scratch(100);
    EXPECT_EQ(segment_cache_scratch_capacity(), 65536u);
    segment_cache_scratch_free();
    EXPECT_EQ(segment_cache_scratch_capacity(), 0u);
    segment_cache_scratch(32768);
    EXPECT_EQ(segment_cache_scratch_capacity(), 32768u);
    segment_cache_scratch_free();
}

TEST_F(SegmentCacheTest, ACloneIsAnEmptyCacheOfTheSameType) {
    segment_test_item_u* a = item_of({{4, 6}});
    main->queue_item(a);
    main->flush_pending();
    owner_ptr_t<unit_base_t> copy(main->clone());
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(copy->get_descriptor(), &segment_cache_u::descriptor);
    EXPECT_EQ(static_cast<segment_cache_u*>(copy.get())->batch_count(), 0u);
    EXPECT_EQ(segment_cache_u::descriptor.type_id, unit_type_name_hash("segment_cache_u"));
    // Destroying the main cache leaves nothing behind (the leak check sees the rest).
    world.main = nullptr;
    main = nullptr;
    EXPECT_EQ(segment_cache_scratch_capacity(), 0u);
}

} // namespace
} // namespace kelvo
