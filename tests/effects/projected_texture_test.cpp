// Projected textures: which parts of each segment kind are projected onto and how a projected
// part shares the part's buffers, confirming and ageing targets (kept at exactly 2 s), targets
// whose item died or lost its segment, removal, queueing, destroy, clone and registration.
#include "effects/packets/rpp_packets.h"
#include "effects/particles/game_support.h"
#include "effects/projected/projected_texture.h"
#include "segment/segment_fixture.h"

#include <algorithm>
#include <string>

namespace kelvo {
namespace {

constexpr const char* PROJECTION_MATERIAL = "/m/proj.mat";

template <typename T>
T* new_packet(unit_system_t& system) {
    return static_cast<T*>(system.create_unit(&T::descriptor));
}

class ProjectedTextureTest : public segment_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(segment_fixture::SetUp());
        rpp_camera = new_packet<pp_frustum_camera_u>(system);
        rpp_model = new_packet<ombpp_model_u>(system);
        rpp_fog = new_packet<pp_fog_u>(system);
        // The fixture's drawable effect is "e0".
        write_file(PROJECTION_MATERIAL, "material : \"e0\" { }\n");
        // A material whose effect draws in the second queue of a pair.
        effect_u* second = effect_from(effect_text("dry", DRY_VERTEX_COLOR, "arb2", 1));
        second->flags = OMB_SECOND_QUEUE;
        materials[1] = material_of(second);
        texture = new_texture();
    }

    void TearDown() override {
        release_queued();
        texture = nullptr;
        rpp_camera = nullptr;
        rpp_model = nullptr;
        rpp_fog = nullptr;
        segment_fixture::TearDown();
    }

    owner_ptr_t<projected_texture_u> new_texture() {
        owner_ptr_t<projected_texture_u> t(static_cast<projected_texture_u*>(
            system.create_unit(&projected_texture_u::descriptor)));
        t->material = PROJECTION_MATERIAL;
        return t;
    }

    // The part each projected part was made from (its vertex reference names the part).
    std::vector<uint32_t> source_parts() const {
        std::vector<uint32_t> out;
        for (const auto& part : texture->parts())
            out.push_back(part->proto->streams[0].reserved);
        return out;
    }

    // The parts of the texture that belong to item.
    size_t parts_of(const segment_item_u* item) const {
        const auto& parts = texture->parts();
        return size_t(std::count_if(parts.begin(), parts.end(),
                                    [item](const auto& p) { return p->item.stored() == item; }));
    }

    // A road-sized segment: parts 0 to 14 with protos, but part 3, 7 and 11 without (11 is drawn
    // through the extra proto), part 2 and 6 of the second-queue material and part 12 without
    // triangles.
    segment_t* build_layout(segment_test_item_u* item, int32_t kind) {
        std::vector<part_spec_t> parts(15, part_spec_t{4, 6});
        parts[3].proto = parts[7].proto = parts[11].proto = false;
        parts[2].material = parts[6].material = 1;
        parts[12].indices = 0;
        segment_t* s = build(item, kind, parts);
        s->extra_proto = s->create_part_proto(11, materials[0].get(), SEGMENT_PACKETS_DEFAULT);
        return s;
    }

    owner_ptr_t<projected_texture_u> texture;
};

TEST_F(ProjectedTextureTest, PartsAreChosenByKindAndShareTheTargetPartsBuffers) {
    struct case_t {
        const char* what;
        int32_t kind;
        uint32_t item_flags;
        uint32_t segment_flags;
        bool parts; // the layout above, or a segment without parts
        bool target;
        std::vector<uint32_t> want;
    };
    const case_t cases[] = {
        // Surface parts whatever their effect, strips not in the second queue, the extra
        // proto, terrain parts with triangles.
        {"road", SEGMENT_ROAD, 0, 0, true, true, {0, 1, 2, 5, 8, 11, 13, 14}},
        {"road with cracks",
         SEGMENT_ROAD,
         SEGMENT_ITEM_CRACKS,
         0,
         true,
         true,
         {0, 1, 2, 5, 8, 11, 13}},
        {"road terrain", SEGMENT_ROAD_TERRAIN, SEGMENT_ITEM_CRACKS, 0, true, true, {13, 14}},
        {"prefab", SEGMENT_PREFAB, 0, 0, true, true, {0, 1, 4, 5, 8, 9, 10, 12, 13, 14}},
        {"model", SEGMENT_MODEL, 0, 0, true, true, {0, 1, 4, 5, 8, 9, 10, 12, 13, 14}},
        {"prefab, no projectors", SEGMENT_PREFAB, 0, SEGMENT_NO_PROJECTORS, true, true, {}},
        {"model, no projectors", SEGMENT_MODEL, 0, SEGMENT_NO_PROJECTORS, true, true, {}},
        {"model without parts", SEGMENT_MODEL, 0, 0, false, true, {}},
        {"road without parts", SEGMENT_ROAD, SEGMENT_ITEM_CRACKS, 0, false, true, {}},
        {"buildings", SEGMENT_BUILDINGS, 0, 0, true, false, {}},
        {"unknown kind", 5, 0, 0, true, false, {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        texture = new_texture();
        segment_test_item_u* item = new_item();
        item->flags_word = c.item_flags;
        segment_t* s = c.parts ? build_layout(item, c.kind) : build(item, c.kind, {});
        s->flags |= c.segment_flags;
        texture->add_target(s);

        EXPECT_EQ(source_parts(), c.want);
        ASSERT_EQ(texture->target_count(), c.target ? 1u : 0u);
        if (c.target) {
            EXPECT_EQ(texture->target(0), item);
            EXPECT_EQ(texture->target_age(0), 0.0f);
        }
        for (const auto& part : texture->parts()) {
            const uint32_t n = part->proto->streams[0].reserved;
            const r_proto_t* from = n == 11 ? s->extra_proto : s->protos[n];
            const r_proto_t* to = part->proto;
            ASSERT_NE(to, from);
            ASSERT_EQ(to->streams.count(), from->streams.count());
            for (uint32_t k = 0; k < from->streams.count(); ++k) {
                EXPECT_EQ(to->streams[k].format, from->streams[k].format);
                EXPECT_EQ(to->streams[k].data, from->streams[k].data);
                EXPECT_EQ(to->streams[k].count, from->streams[k].count);
            }
            ASSERT_EQ(to->indices.count(), 1u);
            EXPECT_EQ(to->indices[0].data, from->indices[0].data);
            EXPECT_EQ(to->indices[0].reserved, from->indices[0].reserved);
            EXPECT_EQ(to->primitive, from->primitive);
            EXPECT_STREQ(to->material->name(), PROJECTION_MATERIAL);
            EXPECT_EQ(to->packets, &texture->packet_list());
            EXPECT_EQ(part->item.get(), item);
        }
    }

    // A road shorter than its strip parts: nothing is looked for past its arrays.
    texture = new_texture();
    segment_test_item_u* item = new_item();
    item->flags_word = SEGMENT_ITEM_CRACKS;
    texture->add_target(build(item, SEGMENT_ROAD, std::vector<part_spec_t>(5, {4, 6})));
    EXPECT_EQ(source_parts(), (std::vector<uint32_t>{0, 1, 2, 3}));

    // A free-standing segment has no item to become a target.
    texture->add_target(build(nullptr, SEGMENT_MODEL, {{4, 6}}));
    texture->add_target(nullptr);
    EXPECT_EQ(texture->target_count(), 1u);
}

TEST_F(ProjectedTextureTest, ListHoldsTheSceneCameraModelFogAndItsOwnProjectionPacket) {
    const r_packet_list_t& list = texture->packet_list();
    ASSERT_EQ(list.count(), 4u);
    EXPECT_EQ(list[R_PACKET_CAMERA].get(), rpp_camera.get());
    EXPECT_EQ(list[R_PACKET_MODEL].get(), rpp_model.get());
    EXPECT_EQ(list[R_PACKET_FOG].get(), rpp_fog.get());
    ASSERT_NE(texture->projection(), nullptr);
    EXPECT_EQ(list[R_PACKET_SCENE_LIGHT].get(), texture->projection());
}

TEST_F(ProjectedTextureTest, GameSupportRegistersTheClassByItsTypeName) {
    ASSERT_TRUE(gamesup_register(0));
    owner_ptr_t<unit_base_t> made(system.create_unit(string("projected_texture")));
    gamesup_shutdown();
    ASSERT_NE(made.get(), nullptr);
    EXPECT_TRUE(made->is_kind_of(&projected_texture_u::descriptor));
}

TEST_F(ProjectedTextureTest, ConfirmedTargetsStayAtAgeZeroOthersGoJustAfterTwoSeconds) {
    segment_test_item_u* kept = new_item();
    segment_test_item_u* left = new_item();
    segment_t* kept_segment = build(kept, SEGMENT_PREFAB, {{4, 6}, {4, 6}});
    texture->add_target(kept_segment);
    texture->add_target(build(left, SEGMENT_MODEL, {{4, 6}}));
    // Adding again only confirms: no second set of parts.
    texture->update_targets(0.5f);
    texture->add_target(kept_segment);
    EXPECT_EQ(texture->target_age(0), 0.0f);
    EXPECT_EQ(texture->target_age(1), 0.5f);
    ASSERT_EQ(parts_of(kept), 2u);

    // Frames of 0.5 s (exact in binary): the vehicle updates, then the world confirms.
    const float left_age[] = {1.0f, 1.5f, 2.0f};
    for (float want : left_age) {
        texture->update_targets(0.5f);
        texture->add_target(kept_segment);
        ASSERT_EQ(texture->target_count(), 2u);
        EXPECT_EQ(texture->target_age(0), 0.0f);
        EXPECT_EQ(texture->target_age(1), want);
        EXPECT_EQ(parts_of(left), 1u);
    }
    texture->update_targets(0.5f);
    ASSERT_EQ(texture->target_count(), 1u);
    EXPECT_EQ(texture->target(0), kept);
    EXPECT_EQ(parts_of(left), 0u);
    EXPECT_EQ(parts_of(kept), 2u);
}

TEST_F(ProjectedTextureTest, TargetsWhoseItemDiedOrLostItsSegmentGoAtTheNextUpdate) {
    segment_test_item_u* alive = new_item();
    segment_test_item_u* bare = new_item();
    segment_test_item_u* dying = new_item();
    for (segment_test_item_u* item : {alive, bare, dying})
        texture->add_target(build(item, SEGMENT_PREFAB, {{4, 6}}));
    bare->segment = nullptr;
    items.back() = nullptr; // destroys dying: its links read null
    ASSERT_EQ(texture->target_count(), 3u);

    texture->update_targets(0.0f);
    ASSERT_EQ(texture->target_count(), 1u);
    EXPECT_EQ(texture->target(0), alive);
    EXPECT_EQ(source_parts().size(), 1u);
    EXPECT_EQ(parts_of(alive), 1u);
}

TEST_F(ProjectedTextureTest, RemoveDropsOnlyThatTargetAndIgnoresOthers) {
    segment_test_item_u* a = new_item();
    segment_test_item_u* b = new_item();
    segment_t* sa = build(a, SEGMENT_PREFAB, {{4, 6}, {4, 6}});
    segment_t* sb = build(b, SEGMENT_MODEL, {{4, 6}});
    texture->add_target(sa);
    texture->update_targets(0.5f);
    texture->add_target(sb);

    // Unknown segments change nothing.
    texture->remove_target(build(new_item(), SEGMENT_MODEL, {{4, 6}}));
    texture->remove_target(build(nullptr, SEGMENT_MODEL, {{4, 6}}));
    texture->remove_target(nullptr);
    ASSERT_EQ(texture->target_count(), 2u);
    EXPECT_EQ(texture->parts().count(), 3u);

    texture->remove_target(sa);
    ASSERT_EQ(texture->target_count(), 1u);
    EXPECT_EQ(texture->target(0), b);
    EXPECT_EQ(texture->target_age(0), 0.0f); // b's age moved with it
    EXPECT_EQ(parts_of(a), 0u);
    EXPECT_EQ(parts_of(b), 1u);
    texture->remove_target(sa);
    EXPECT_EQ(texture->target_count(), 1u);

    // A segment going away with its dead item still finds the target and its parts, which
    // must not outlive the segment they read.
    items[1] = nullptr;
    texture->remove_target(sb);
    EXPECT_EQ(texture->target_count(), 0u);
    EXPECT_EQ(texture->parts().count(), 0u);
}

// With two dead targets, each dead item's segment still finds its own target: the stored
// pointers tell them apart, where the live ones of both read null.
TEST_F(ProjectedTextureTest, RemoveTellsTwoDeadTargetsApart) {
    segment_test_item_u* a = new_item();
    segment_test_item_u* b = new_item();
    segment_test_item_u* c = new_item();
    segment_t* sa = build(a, SEGMENT_PREFAB, {{4, 6}, {4, 6}});
    segment_t* sb = build(b, SEGMENT_MODEL, {{4, 6}});
    texture->add_target(sa);
    texture->add_target(sb);
    texture->add_target(build(c, SEGMENT_MODEL, {{4, 6}}));
    items[0] = nullptr;
    items[1] = nullptr;

    texture->remove_target(sb);
    ASSERT_EQ(texture->target_count(), 2u);
    EXPECT_EQ(parts_of(a), 2u);
    EXPECT_EQ(parts_of(b), 0u);
    texture->remove_target(sa);
    ASSERT_EQ(texture->target_count(), 1u);
    EXPECT_EQ(texture->target(0), c);
    EXPECT_EQ(parts_of(a), 0u);
    EXPECT_EQ(parts_of(c), 1u);
}

TEST_F(ProjectedTextureTest, QueueWritesTheProjectionAndQueuesEveryPartOnce) {
    texture->add_target(build(new_item(), SEGMENT_PREFAB, {{4, 6}, {4, 6}}));
    texture->add_target(build(new_item(), SEGMENT_MODEL, {{4, 6}}));
    mat4_t matrix;
    for (uint32_t i = 0; i < 16; ++i)
        matrix[i] = float(i) + 0.25f;
    texture->queue(matrix, {0.25f, -0.5f, 0.75f});

    const ombpp_texprojection_u* p = texture->projection();
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(p->gen_matrix[i], matrix[i]) << "element " << i;
    EXPECT_EQ(p->projection_direction.x, 0.25f);
    EXPECT_EQ(p->projection_direction.y, -0.5f);
    EXPECT_EQ(p->projection_direction.z, 0.75f);

    const std::vector<r_proto_t*> q = queued();
    ASSERT_EQ(q.size(), 3u);
    for (const auto& part : texture->parts()) {
        EXPECT_EQ(std::count(q.begin(), q.end(), part->proto), 1);
        EXPECT_TRUE(part->proto->flags & R_PROTO_QUEUED);
        EXPECT_EQ(part->proto->references, 2); // the part's and the queue's
    }
}

TEST_F(ProjectedTextureTest, DestroyReleasesPartsTargetsAndPackets) {
    segment_test_item_u* item = new_item();
    segment_t* s = build(item, SEGMENT_PREFAB, {{4, 6}, {4, 6}});
    const uint16_t item_refs = item->ref_count;
    texture->add_target(s);
    ASSERT_EQ(texture->parts().count(), 2u);
    r_proto_t* proto = texture->parts()[0]->proto;
    ++proto->references; // keeps the proto out of the pool to see its count
    link_ptr_t<ombpp_texprojection_u> packet(texture->projection());
    link_ptr_t<projected_texture_u> kept(texture.get());

    texture = nullptr;
    EXPECT_EQ(proto->references, 1);
    gfx_proto_release(proto);
    EXPECT_EQ(item->ref_count, item_refs);
    EXPECT_EQ(packet.get(), nullptr);
    const projected_texture_u* dead = kept.stored();
    EXPECT_EQ(dead->target_count(), 0u);
    EXPECT_EQ(dead->parts().count(), 0u);
    EXPECT_EQ(dead->packet_list().count(), 0u);
}

TEST_F(ProjectedTextureTest, CloneHasFreshPacketsAndCopiesNothingElse) {
    texture->size = {2.0f, 3.0f, 4.0f};
    texture->offset = {1.0f, 0.0f, -1.0f};
    texture->add_target(build(new_item(), SEGMENT_PREFAB, {{4, 6}}));
    owner_ptr_t<projected_texture_u> copy(static_cast<projected_texture_u*>(texture->clone()));
    ASSERT_NE(copy.get(), nullptr);

    EXPECT_EQ(copy->target_count(), 0u);
    EXPECT_EQ(copy->parts().count(), 0u);
    EXPECT_STREQ(copy->material.c_str(), "");
    EXPECT_EQ(copy->size.x, 1.0f);
    EXPECT_EQ(copy->offset.x, 0.0f);
    ASSERT_NE(copy->projection(), nullptr);
    EXPECT_NE(copy->projection(), texture->projection());
    ASSERT_EQ(copy->packet_list().count(), 4u);
    EXPECT_EQ(copy->packet_list()[R_PACKET_SCENE_LIGHT].get(), copy->projection());
    EXPECT_EQ(copy->packet_list()[R_PACKET_CAMERA].get(), rpp_camera.get());
}

} // namespace
} // namespace kelvo
