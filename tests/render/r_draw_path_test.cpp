// Protos through the render queues into a recording context's draw loop: the order of the pass
// steps, the two sorts of the flush, the once-per-proto queueing errors, effects without passes,
// and references and flags around a frame.
#include "kernel/sys_messages.h"
#include "render/r_draw_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// Tests follow one pattern: build effects from generated text, activate a path so that they get
// passes and a queue, queue protos, clear the log, flush, and compare the recorded calls or the
// context's last streams. The order matters, as an effect has neither passes nor a queue before
// its path is active. The message capture is a member of the derived class, so it is set up after
// the base fixture's members and gone before them.
class RDrawPathTest : public draw_fixture {
  protected:
    captured_messages_t messages;
};

TEST_F(RDrawPathTest, OneProtoWithTwoPassesRunsThePassStepsInOrder) {
    effect_u* effect = effect_from(effect_text("dry", DRY_VERTEX_COLOR | DRY_TEXTURED, "arb2", 2));
    ASSERT_NE(effect, nullptr);
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    ASSERT_EQ(effect->passes.size(), 2u);
    r_proto_t* proto = proto_of(material_of(effect).get(), 4);
    gfx_queue_proto(proto);
    // Drops whatever activation and queueing recorded, so that the comparison below covers the
    // flush alone.
    log.clear();
    gfx_flush_queues(&context);

    // Locations: v.position 10, v.color 11, v.tex_coord_0 12, transform.mvp_matrix 13,
    // texture 21. The camera's projection scales x by 1 and the model is the identity: mvp[0]
    // is 1.
    const strings pass = {
        "flush_pending",
        "gfx_vertex_shader /v.vp",
        "vertex_stream 3 4",
        "index_stream 0 0",
        "gfx_uniform /v.vp 15 13 1",
        "gfx_fragment_shader /f.fp",
        "gfx_disable 1",
        "query 1",
        "gfx_blend_func 1 0",
        "gfx_color_mask 1 1 1 1",
        "gfx_disable 2",
        "gfx_disable 4",
        "gfx_sampler_object null /f.fp 21",
        "flush_state",
        "gfx_draw 0",
    };
    // The queue's opening call and the unbinding of the streams come once per flush, while the
    // list of pass steps comes once per pass. In "vertex_stream 3 4" the 3 is the number of bound
    // attributes and the 4 is the vertex count given to proto_of.
    strings expected = {"draw_render_items"};
    expected.insert(expected.end(), pass.begin(), pass.end());
    expected.insert(expected.end(), pass.begin(), pass.end());
    expected.push_back("vertex_stream null");
    expected.push_back("index_stream null");
    EXPECT_EQ(log.calls, expected);

    // The streams of the last pass: one entry per bound attribute, in binding order.
    const r_stream_set_t& s = context.last_streams;
    // Must stop the test on a mismatch, because the loop below reads entries 0 to 2.
    ASSERT_EQ(s.entry_count, 3);
    const uintptr_t base = reinterpret_cast<uintptr_t>(vertices);
    struct entry_case_t {
        uintptr_t offset;
        uint8_t type, count, flags;
        uint32_t location;
    };
    // The proto's vertices lie in client memory, so each offset is a full address: base, then 12
    // bytes on after three floats, then 16 after four colour bytes. For the same reason each entry
    // is expected to name the user buffer.
    const entry_case_t entries[] = {
        {base + 0, R_COMP_FLOAT, 3, 0, 10},
        {base + 12, R_COMP_U8, 4, R_STREAM_NORMALIZED, 11},
        {base + 16, R_COMP_FLOAT, 2, 0, 12},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.entries[i].offset, entries[i].offset);
        EXPECT_EQ(s.entries[i].component_type, entries[i].type);
        EXPECT_EQ(s.entries[i].component_count, entries[i].count);
        EXPECT_EQ(s.entries[i].flags, entries[i].flags);
        EXPECT_EQ(s.entries[i].stride, sizeof(draw_vertex_t));
        EXPECT_EQ(s.entries[i].location, entries[i].location);
        EXPECT_EQ(s.entries[i].buffer, gfx_get_user_buffer());
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// On a path with fixed-function fog the pass's proto state (here the fog switched off) is
// applied after the render state block and before the samplers.
TEST_F(RDrawPathTest, TheProtoStateComesBetweenTheStateBlockAndTheSamplers) {
    effect_u* effect = effect_from(effect_text("dry", DRY_TEXTURED, "nv1x", 1));
    ASSERT_NE(effect, nullptr);
    r_effect_man_activate(&context, GFX_PATH_NV1X);
    gfx_queue_proto(proto_of(material_of(effect).get(), 4));
    log.clear();
    gfx_flush_queues(&context);
    // Skips the vertex side of the pass, which the arb2 test above compares in full, and starts at
    // the fragment shader.
    const auto from = std::find(log.calls.begin(), log.calls.end(), "gfx_fragment_shader /f.fp");
    ASSERT_NE(from, log.calls.end());
    // Against the arb2 list the one addition up to the draw is "set_fog null". The whole tail is
    // compared, so moving the fog call to either side of its neighbours fails the test.
    EXPECT_EQ(strings(from, log.calls.end()),
              (strings{"gfx_fragment_shader /f.fp", "gfx_disable 1", "query 1",
                       "gfx_blend_func 1 0", "gfx_color_mask 1 1 1 1", "gfx_disable 2",
                       "gfx_disable 4", "set_fog null", "gfx_sampler_object null /f.fp 21",
                       "flush_state", "gfx_draw 0", "vertex_stream null", "index_stream null"}));
}

// Each element kind gives its component type and count (codes: 1 unsigned byte, 3 unsigned
// 16-bit, 5 unsigned 32-bit, 6 float); the vertex count is that of the reference feeding slot 0,
// here the middle one of three references of other counts.
TEST_F(RDrawPathTest, ElementKindsGiveTheirComponentsAndSlotZeroGivesTheVertexCount) {
    // Without DRY_TEXTURED the pass binds position and colour alone. The texture coordinate
    // reference is still attached to every proto below, but it must yield no stream entry.
    effect_u* effect = effect_from(effect_text("dry", DRY_VERTEX_COLOR, "arb2", 1));
    ASSERT_NE(effect, nullptr);
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    c_item_ptr_t material = material_of(effect);
    static constexpr r_vertex_element_t position[] = {
        {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION}};
    static constexpr r_vertex_element_t coords[] = {
        {r_element_word(0, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0}};
    const r_vertex_format_t position_format = {12, 1, position, &r_default_accessor};
    const r_vertex_format_t coord_format = {8, 1, coords, &r_default_accessor};
    struct case_t {
        uint32_t kind;
        uint8_t type, count;
    };
    // Each row is element kind, component type, component count. For example {4, 5, 1} expects
    // kind 4 to be read as a single unsigned 32-bit value, and {7, 6, 3} expects kind 7 to be
    // three floats.
    const case_t cases[] = {{1, 1, 3}, {2, 1, 4}, {3, 3, 1}, {4, 5, 1},
                            {5, 6, 1}, {6, 6, 2}, {7, 6, 3}, {8, 6, 4}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.kind);
        // The colour sits 4 bytes into its 16-byte vertex, so the offset check at the end of the
        // loop also shows that the element's own offset is added to the address of the data.
        const r_vertex_element_t color[] = {{r_element_word(4, c.kind), R_ATTR_COLOR}};
        const r_vertex_format_t color_format = {16, 1, color, &r_default_accessor};
        r_proto_t* proto = gfx_proto_create();
        // The references carry 7, 4 and 9 vertices in that order. Position feeds slot 0 and comes
        // second, so the expected count of 4 can come neither from the first or last reference nor
        // from the largest count.
        proto->add_buffer_ref(buffer_ref_t(&color_format, nullptr, vertices, 7));
        proto->add_buffer_ref(buffer_ref_t(&position_format, nullptr, vertices, 4));
        proto->add_buffer_ref(buffer_ref_t(&coord_format, nullptr, vertices, 9));
        proto->set_material(material.get());
        proto->packets = &packets;
        gfx_queue_proto(proto);
        gfx_proto_release(proto); // the queue holds the last reference
        // Has to run inside the iteration: the proto was given the address of color_format, which
        // goes out of scope at the end of the loop body.
        gfx_flush_queues(&context);
        const r_stream_set_t& s = context.last_streams;
        // Entry 0 is the position and entry 1 the colour, so the checks below read index 1.
        ASSERT_EQ(s.entry_count, 2);
        EXPECT_EQ(s.vertex_count, 4u);
        EXPECT_EQ(s.entries[1].component_type, c.type);
        EXPECT_EQ(s.entries[1].component_count, c.count);
        EXPECT_EQ(s.entries[1].stride, 16u);
        EXPECT_EQ(s.entries[1].offset, reinterpret_cast<uintptr_t>(vertices) + 4);
    }
}

TEST_F(RDrawPathTest, PassFilesThatCannotBeLoadedLeaveTheirSlotsEmptyAndAreReportedOnce) {
    write_file("/broken.ts", "texture : : material\n");
    std::string text = effect_text("dry", DRY_TEXTURED, "arb2", 1);
    // Points three of the pass's four files at something that cannot be loaded: two names that do
    // not exist and one file with a syntax error. The generated text has to contain each old name,
    // since std::string::replace throws std::out_of_range when find returns npos.
    for (auto [from, to] : {std::pair{"/s.rs", "/missing.rs"}, std::pair{"/t.ts", "/broken.ts"},
                            std::pair{"/v.vp", "/missing.vp"}})
        text.replace(text.find(from), strlen(from), to);
    effect_u* effect = effect_from(text);
    ASSERT_NE(effect, nullptr);
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    ASSERT_EQ(effect->passes.size(), 1u);
    const effect_pass_u* pass = effect->passes[0].get();
    EXPECT_EQ(pass->render_state.get(), nullptr);
    EXPECT_EQ(pass->texture_state.get(), nullptr);
    EXPECT_EQ(pass->vertex_program.get(), nullptr);
    // The fragment program's name was left alone, so it still loads: one bad file does not empty
    // the other slots.
    ASSERT_NE(pass->fragment_program.get(), nullptr);
    // A snapshot taken after activation. The wording of the messages is not fixed here; what
    // counts is that there are some now and that the list is the same after three frames.
    const strings reported = messages.texts(MSG_ERROR);
    EXPECT_FALSE(reported.empty());

    c_item_ptr_t material = material_of(effect);
    // A fresh proto each frame still gives one draw, with a null vertex shader bound in place of
    // the one that could not be loaded.
    for (int frame = 0; frame < 3; ++frame) {
        gfx_queue_proto(proto_of(material.get()));
        log.clear();
        gfx_flush_queues(&context);
        EXPECT_EQ(log.named("gfx_draw").size(), 1u);
        EXPECT_EQ(log.named("gfx_vertex_shader"), strings{"gfx_vertex_shader null"});
    }
    EXPECT_EQ(messages.texts(MSG_ERROR), reported);
}

TEST_F(RDrawPathTest, EqualBiasesKeepQueueingOrderInLaterQueuesAndGroupInQueueZero) {
    const uint32_t layered_flags = DRY_LAYERED | DRY_BLENDED;
    // The value from bit 20 upwards picks the queue of a layered effect: 7 leads to queue 2 and 3
    // to queue 3, as the assertions below confirm. Flags of 0 lead to queue 0.
    effect_u* layered[] = {effect_from(effect_text("dry", layered_flags | (7u << 20), "arb2", 1)),
                           effect_from(effect_text("dry", layered_flags | (3u << 20), "arb2", 1))};
    effect_u* a = effect_from(effect_text("dry", 0, "arb2", 1));
    effect_u* b = effect_from(effect_text("dry", 0, "arb2", 1));
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    ASSERT_EQ(layered[0]->queue, gfx_get_queue(2));
    ASSERT_EQ(layered[1]->queue, gfx_get_queue(3));
    ASSERT_EQ(a->queue, gfx_get_queue(0));

    // Queues 2 and 3: vertex counts name the protos; biases 5, 0, 0, -1, 0 -> -1, then the
    // three zeros in queueing order, then 5.
    for (effect_u* effect : layered) {
        SCOPED_TRACE(effect == layered[0] ? "queue 2" : "queue 3");
        // l0 and l0b are different materials with the same bias. Protos 2 and 5 use l0 and proto
        // 3, queued between them, uses l0b, so grouping by material would draw 2, 5, 3 where
        // queueing order gives 2, 3, 5.
        c_item_ptr_t l0 = material_of(effect, 0), l5 = material_of(effect, 5);
        c_item_ptr_t lm = material_of(effect, -1), l0b = material_of(effect, 0);
        for (auto [material, count] : {std::pair{l5.get(), 1u},
                                       {l0.get(), 2u},
                                       {l0b.get(), 3u},
                                       {lm.get(), 4u},
                                       {l0.get(), 5u}})
            gfx_queue_proto(proto_of(material, count));
        log.clear();
        gfx_flush_queues(&context);
        EXPECT_EQ(drawn_counts(), (std::vector<uint32_t>{4, 2, 3, 5, 1}));
    }

    // Queue 0: six protos of three materials over two effects, interleaved, equal biases, and
    // one of a lower bias queued last: it comes first, then each effect's protos together and
    // within an effect each material's.
    c_item_ptr_t a1 = material_of(a), a2 = material_of(a), b1 = material_of(b);
    c_item_ptr_t low = material_of(b, -3);
    // Counts start at 10 and rise by one, so a drawn count minus 10 is the index of its row here.
    // Keep them consecutive, as material_at relies on it.
    const std::pair<c_item_t*, uint32_t> queued[] = {{a1.get(), 10}, {b1.get(), 11}, {a2.get(), 12},
                                                     {a1.get(), 13}, {b1.get(), 14}, {a2.get(), 15},
                                                     {low.get(), 16}};
    for (auto [material, count] : queued)
        gfx_queue_proto(proto_of(material, count));
    log.clear();
    gfx_flush_queues(&context);
    const std::vector<uint32_t> order = drawn_counts();
    ASSERT_EQ(order.size(), 7u);
    // The proto of bias -3 was queued last and must be drawn first. The rest of the test needs
    // this, because it leaves order[0] out of the grouping check.
    EXPECT_EQ(order[0], 16u);
    // The material of each drawn count, and its effect.
    auto material_at = [&](uint32_t count) { return queued[count - 10].first; };
    // Knows b1 alone as the second effect. The low material belongs to that effect too but would
    // give 0, so the count 16 must not be passed in.
    auto effect_at = [&](uint32_t count) { return material_at(count) == b1.get() ? 1 : 0; };
    int effect_changes = 0, material_changes = 0;
    // Starts at 2 so that the first pair compared is order[1] and order[2], both from the six
    // protos of equal bias.
    for (size_t i = 2; i < order.size(); ++i) {
        effect_changes += effect_at(order[i]) != effect_at(order[i - 1]);
        material_changes += material_at(order[i]) != material_at(order[i - 1]);
    }
    // One effect change and two material changes are the fewest that two effects and three
    // materials allow, as in 10, 13, 12, 15, 11, 14. Which effect or material goes first is left
    // open. Queueing order would give four effect changes.
    EXPECT_EQ(effect_changes, 1);
    EXPECT_EQ(material_changes, 2);
}

// Enough materials to outgrow the flush's first material table, biases at both ends of the
// signed range, materials queued interleaved: queue 3 keeps queueing order within each bias, and
// queue 0 (drawn in a second frame, with keys left over from the first) groups each effect's and
// each material's protos within a bias. Vertex counts name the protos (position + 1).
TEST_F(RDrawPathTest, ManyMaterialsSortByBiasThenGroupOrQueueingOrder) {
    const uint32_t layer3 = DRY_LAYERED | DRY_BLENDED | (3u << 20);
    effect_u* layered[] = {effect_from(effect_text("dry", layer3, "arb2", 1)),
                           effect_from(effect_text("dry", layer3, "arb2", 1))};
    effect_u* grouped[] = {effect_from(effect_text("dry", 0, "arb2", 1)),
                           effect_from(effect_text("dry", 0, "arb2", 1))};
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    ASSERT_EQ(layered[1]->queue, gfx_get_queue(3));
    ASSERT_EQ(grouped[1]->queue, gfx_get_queue(0));

    // 0 and -1 are listed twice, so different remainders share a bias. As 7 is odd, materials of
    // one bias also alternate between the two effects, which gives the grouping inside a bias
    // something to do.
    const int32_t biases[] = {INT32_MAX, 0, -1, INT32_MIN, 7, 0, -1};
    const uint32_t material_count = 300, proto_count = 900;
    struct queued_t {
        int32_t bias;
        uint32_t material;
        uint32_t effect;
    };
    // The layered effects go first, so queue 0 is sorted in the second flush of the test. The
    // pointer comparison in the trace tells the two rounds apart.
    for (effect_u** effects : {layered, grouped}) {
        SCOPED_TRACE(effects == layered ? "queue 3" : "queue 0");
        std::vector<c_item_ptr_t> materials;
        for (uint32_t i = 0; i < material_count; ++i)
            materials.push_back(material_of(effects[i % 2], biases[i % std::size(biases)]));
        std::vector<queued_t> queued;
        for (uint32_t i = 0; i < proto_count; ++i) {
            // 7919 leaves 119 when divided by 300 and shares no factor with it, so each run of 300
            // protos visits every material once: 0, 119, 238, 57 and so on. A material's three
            // protos therefore lie 300 places apart and can only end up together through the sort.
            const uint32_t m = (i * 7919u) % material_count;
            queued.push_back({biases[m % std::size(biases)], m, m % 2});
            gfx_queue_proto(proto_of(materials[m].get(), i + 1));
        }
        log.clear();
        gfx_flush_queues(&context);
        // Queueing positions in drawing order.
        std::vector<uint32_t> order = drawn_counts();
        // Guards the lookups below, which use each drawn count as an index.
        ASSERT_EQ(order.size(), proto_count);
        // Protos were given position + 1 vertices, so that none has a count of zero; taking one
        // off gives the index into queued.
        for (uint32_t& count : order)
            --count;
        if (effects == layered) {
            std::vector<uint32_t> expected(proto_count);
            for (uint32_t i = 0; i < proto_count; ++i)
                expected[i] = i;
            // The reference result: a stable sort on the bias alone keeps queueing order among
            // equals. Positions 0, 1 and 2 hold materials 0, 119 and 238, all with a bias of
            // INT32_MAX, so they must open the last group in that order. The biases are compared
            // with < because the difference between the two extremes does not fit in an int32_t.
            std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
                return queued[a].bias < queued[b].bias;
            });
            EXPECT_EQ(order, expected);
            continue;
        }
        // Biases ascend; a material or an effect, once left within a bias, never comes back.
        std::vector<bool> material_done(material_count), effect_done(2);
        // Checks the grouping without fixing which material or effect leads. material_done is
        // never reset, since a material has one bias and cannot rightly return under another.
        for (uint32_t i = 0; i < proto_count; ++i) {
            const queued_t& at = queued[order[i]];
            if (i > 0) {
                const queued_t& before = queued[order[i - 1]];
                ASSERT_LE(before.bias, at.bias) << i;
                if (before.material != at.material)
                    material_done[before.material] = true;
                // Both effects occur under each bias, so a new bias starts with a clean slate, and
                // the effect just left is not marked. Marking it would fail a draw order that is
                // correct.
                if (before.bias != at.bias)
                    effect_done.assign(2, false);
                else if (before.effect != at.effect)
                    effect_done[before.effect] = true;
            }
            ASSERT_FALSE(material_done[at.material]) << i;
            ASSERT_FALSE(effect_done[at.effect]) << i;
        }
    }
}

TEST_F(RDrawPathTest, QueueingTouchesMaterialsInTheLruInQueueingOrder) {
    effect_u* effect = effect_from(effect_text("dry", 0, "arb2", 1));
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    c_item_ptr_t a = material_of(effect), b = material_of(effect), c = material_of(effect);
    // Takes the materials out of their exemption and links them by hand, so that queueing has list
    // entries to move.
    for (c_item_t* item : {a.get(), b.get(), c.get()}) {
        item->flags &= ~C_ITEM_NO_LRU;
        item->lru_insert();
    }
    // Last touches: a at the second proto, c at the fifth, b at the sixth.
    for (c_item_t* item : {a.get(), a.get(), b.get(), c.get(), c.get(), b.get()})
        gfx_queue_proto(proto_of(item));
    std::vector<c_item_t*> order;
    // Walks from head to tail and passes over whatever else the manager holds. A touched item ends
    // up at the tail, so the head side is the least recently used.
    for (c_item_t* item = a->manager->lru_head; item; item = item->lru_next)
        if (item == a.get() || item == b.get() || item == c.get())
            order.push_back(item);
    EXPECT_EQ(order, (std::vector<c_item_t*>{a.get(), c.get(), b.get()}));
    EXPECT_EQ(a->manager->lru_tail, b.get());
    // Lets go of the references that the queue holds on the six protos before the fixture is torn
    // down.
    gfx_flush_queues(&context);
}

TEST_F(RDrawPathTest, AProtoThatCannotBeQueuedIsReportedOnceAndNeverDrawn) {
    // A plain effect's passes set no queue.
    effect_u* dry = effect_from(effect_text("dry", 0, "arb2", 1));
    effect_u* plain = effect_from(effect_text("test_fx", 0, "arb2", 1, "effect_pass"));
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    c_item_ptr_t without_effect = material_of(nullptr);
    c_item_ptr_t with_dry = material_of(dry);
    c_item_ptr_t with_plain = material_of(plain);
    struct case_t {
        c_item_t* material;
        bool packets;
        const char* message;
    };
    // Each row lacks one thing and has the rest, so each message can be tied to its cause. The
    // second row's proto is used again after the loop by its position; reordering the rows breaks
    // that.
    const case_t cases[] = {
        {nullptr, true, "[gfx] The proto misses material."},
        {with_dry.get(), false, "[gfx] The proto misses parameter packets."},
        {without_effect.get(), true, "[gfx] The proto has no effect assigned."},
        {with_plain.get(), true, "[gfx] The proto has effect without a rendering queue."},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.message);
        // Hides the fixture's member, so each case counts its own messages and starts from none.
        captured_messages_t messages;
        r_proto_t* proto = proto_of(c.material);
        if (!c.packets)
            proto->packets = nullptr;
        for (int frame = 0; frame < 3; ++frame) {
            gfx_queue_proto(proto);
            log.clear();
            gfx_flush_queues(&context);
            EXPECT_TRUE(log.named("gfx_draw").empty());
        }
        // Three attempts leave one message. The failed flag stays set between frames, and a
        // refused proto gains no reference, so its count stays at the one the test holds.
        EXPECT_EQ(messages.texts(MSG_ERROR), strings{c.message});
        EXPECT_EQ(proto->flags, R_PROTO_FAILED);
        EXPECT_EQ(proto->references, 1);
    }

    // Given its packets, the proto queues and draws, and is not reported again.
    captured_messages_t later_messages;
    // The second proto made by proto_of, which belongs to the row without packets; it still
    // carries the failed flag at this point.
    r_proto_t* later = protos[1];
    later->packets = &packets;
    gfx_queue_proto(later);
    log.clear();
    gfx_flush_queues(&context);
    // The flag silences further reports but does not bar the proto from the queue once it is
    // complete.
    EXPECT_EQ(log.named("gfx_draw").size(), 1u);
    gfx_queue_proto(nullptr);
    EXPECT_EQ(later_messages.texts(MSG_ERROR), strings{"[gfx] Attempt to queue NULL proto."});
}

TEST_F(RDrawPathTest, AnEffectWithoutPassesQueuesNothingSilentlyUntilItsPathIsActive) {
    effect_u* effect = effect_from(effect_text("dry", 0, "arb2", 1));
    r_proto_t* proto = proto_of(material_of(effect).get());
    gfx_queue_proto(proto);
    // Turned away without a reference and without the failed flag: an effect that has no passes
    // yet is not treated as an error, unlike the cases in the test above.
    EXPECT_EQ(proto->references, 1);
    EXPECT_EQ(proto->flags, 0u);

    r_effect_man_activate(&context, GFX_PATH_ARB2);
    gfx_queue_proto(proto);
    EXPECT_EQ(proto->flags, R_PROTO_QUEUED);
    log.clear();
    gfx_flush_queues(&context);
    EXPECT_EQ(log.named("gfx_draw").size(), 1u);

    // The path switched off: the effect has neither passes nor queue again.
    r_effect_man_deactivate();
    gfx_queue_proto(proto);
    EXPECT_EQ(proto->references, 1);
    // Covers both refusals, the one before activation and the one after deactivation.
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(RDrawPathTest, AProtoQueuedTwiceIsDrawnTwiceAndHeldUntilTheFlush) {
    effect_u* effect = effect_from(effect_text("dry", 0, "arb2", 1));
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    r_proto_t* proto = proto_of(material_of(effect).get());
    gfx_queue_proto(proto);
    gfx_queue_proto(proto);
    // One reference is the test's own and one is held for each of the two queue entries. The
    // queued flag is a single mark and does not count them.
    EXPECT_EQ(proto->references, 3);
    EXPECT_EQ(proto->flags, R_PROTO_QUEUED);
    log.clear();
    gfx_flush_queues(&context);
    EXPECT_EQ(log.named("gfx_draw").size(), 2u);
    // The flush empties the queue, gives back both references and clears the flag, leaving the
    // proto as it was before it was queued.
    EXPECT_EQ(gfx_get_queue(0)->protos.count(), 0u);
    EXPECT_EQ(proto->references, 1);
    EXPECT_EQ(proto->flags, 0u);
}

TEST_F(RDrawPathTest, TheLastQueueReferenceDestroysAProtoAndDropsItsBuffer) {
    effect_u* effect = effect_from(effect_text("dry", 0, "arb2", 1));
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    gfx_buffer_t* buffer = gfx_buffer_create(64, GFX_BUFFER_SYSTEM_MEMORY | GFX_BUFFER_VERTEX);
    ASSERT_NE(buffer, nullptr);
    c_item_ptr_t material = material_of(effect);
    r_proto_t* proto = proto_of(material.get());
    proto->add_buffer_ref(buffer_ref_t(&draw_vertex_format, buffer, nullptr, 2));
    // With the buffer attached the count is 1, so the proto's hold is the last one and the buffer
    // goes when the proto does.
    EXPECT_EQ(buffer->references, 1);
    gfx_queue_proto(proto);
    // Takes the proto, the last one made, off the fixture's list of raw pointers, so that the list
    // does not keep one to an object the flush destroys.
    protos.pop_back();
    gfx_proto_release(proto); // the queue holds the last reference
    // One hold is the local pointer and the other the proto's. The second must last until the
    // flush, although the test has already released its own reference to the proto.
    EXPECT_EQ(material->references, 2u);
    gfx_flush_queues(&context); // destroys the proto, its material hold and its buffer
    EXPECT_EQ(material->references, 1u);
}

TEST_F(RDrawPathTest, AnIndexedProtoBindsItsIndexRecord) {
    effect_u* effect = effect_from(effect_text("dry", 0, "arb2", 1));
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    // Has a stride of 2 bytes and no vertex elements, yet the index record must come out as
    // unsigned 16-bit.
    static const r_vertex_format_t index_format = {2, 0, nullptr, &r_default_accessor};
    r_proto_t* proto = proto_of(material_of(effect).get(), 4);
    proto->indices.prepend_copy(0, buffer_ref_t(&index_format, nullptr, indices, 6));
    gfx_queue_proto(proto);
    gfx_flush_queues(&context);
    // The count comes from the index reference, not from the 4 vertices of the proto.
    EXPECT_EQ(context.last_indices.index_count, 6u);
    EXPECT_EQ(context.last_indices.entry.offset, reinterpret_cast<uintptr_t>(indices));
    EXPECT_EQ(context.last_indices.entry.component_type, R_COMP_U16);
    EXPECT_EQ(context.last_indices.entry.stride, 2u);
}

// The attribute slot table names each slot by the binding that the "#var" reader gives the
// slot's vertex array.
TEST(RVertexFormatTest, AttributeSlotBindingsReadAsTheirArraySlots) {
    // Keeps the slot table and the "#var" reader in step: the binding text of each slot is put
    // into a declaration and parsed, and the resulting index must be the slot's own array slot.
    // Changing either side alone fails here, with the slot named in the trace.
    for (uint32_t slot = 0; slot < R_ATTRIBUTE_SLOTS; ++slot) {
        SCOPED_TRACE(slot);
        const std::string line =
            std::string("#var float4 a : ") + r_attribute_slots[slot].binding + "\n";
        array_dyn_t<r_param_t> params;
        // The text is passed with its length, and the parse has to succeed with one parameter
        // before params[0] may be read.
        ASSERT_TRUE(r_param_parse_text(line.data(), uint32_t(line.size()), "t", params));
        ASSERT_EQ(params.count(), 1u);
        EXPECT_EQ(params[0].kind, uint32_t(R_PARAM_ATTRIBUTE));
        EXPECT_EQ(params[0].bindings[0].index, r_attribute_slots[slot].array_slot);
    }
}

using RDrawPathDeathTest = RDrawPathTest;

// R_QUEUES_GLOBAL is itself refused, so valid indices end one below it. EXPECT_DEATH runs the call
// in a child process, which leaves this one alive. Googletest runs suites whose names end in
// DeathTest before the others, hence the alias of the fixture.
TEST_F(RDrawPathDeathTest, AQueueIndexPastTheListStops) {
    EXPECT_DEATH(gfx_get_queue(R_QUEUES_GLOBAL), "Index outside array boundaries.");
}

} // namespace
} // namespace kelvo
