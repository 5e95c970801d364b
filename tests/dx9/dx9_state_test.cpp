// The render states of passes on Wine's Direct3D through the recording proxy: the records of
// blocks as sent, the culling turned around for mirrored and flipped drawing, refused states,
// and the setups cached per pass and skipped while current.
#include "dx9/dx9_context_fixture.h"
#include "render/draw/r_proto.h"
#include "render/formats/state/r_state.h"
#include "render/r_effect_fixture.h"

#include <bit>
#include <initializer_list>

namespace kelvo {
namespace {

// Turns render state blocks into lists of Direct3D states, applies them through the context and
// compares the SetRenderState lines the proxy recorded with expected ones, in order. The first
// fixture builds setups by hand and sends them directly. The second reads a block from a file,
// hangs it on passes and builds render items, so that the per-pass cache and the skipping of a
// current setup come into play. Both rest on the context's current state setup, which a refused
// call, a reset or a changed culling swap must clear.
testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

// Formats an expected state with the helper of the recorded lines, so both sides have the same
// text.
std::string rs(D3DRENDERSTATETYPE state, uint32_t value) {
    return render_state_line(state, value);
}

// Concatenates the groups in the order given, which matters because the comparisons are of whole
// sequences.
strings joined(std::initializer_list<strings> parts) {
    strings out;
    for (const strings& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Starts from the default block, so a case names just the fields it changes. The plain function
// pointer accepts lambdas without captures only.
r_state_t block_with(void (*edit)(r_state_t&)) {
    r_state_t block;
    edit(block);
    return block;
}

// The groups a default block sends, in sending order: color writes, blending, alpha test, depth,
// culling. A switched-off feature sends its enable state but not its factors or functions.
const strings all_colors = {rs(D3DRS_COLORWRITEENABLE, 0xF)};
const strings no_blend = {rs(D3DRS_ALPHABLENDENABLE, FALSE)};
const strings no_alpha_test = {rs(D3DRS_ALPHATESTENABLE, FALSE)};
// Here the write state comes before the enable state; with the depth test on, the order is the
// reverse. The two biases are sent as zero, so an offset of an earlier block can't remain.
const strings no_depth = {rs(D3DRS_ZWRITEENABLE, FALSE), rs(D3DRS_ZENABLE, D3DZB_FALSE),
                          rs(D3DRS_DEPTHBIAS, 0), rs(D3DRS_SLOPESCALEDEPTHBIAS, 0)};
const strings no_cull = {rs(D3DRS_CULLMODE, D3DCULL_NONE)};

class Dx9StateTest : public dx9_context_fixture {
  protected:
    // The SetRenderState lines of the block's record applied.
    strings sent(const r_state_t& block) {
        // Lives for this call only, while the context keeps a pointer to the setup it applied
        // last.
        dx9::state_setup_t setup;
        dx9::build_state_entries(block, setup.entries);
        const strings lines =
            render_states_of([&] { EXPECT_TRUE(context->apply_state_setup(&setup)); });
        // Without this the context would go on pointing at a dead object, and a later setup at the
        // same address could be taken for the current one.
        context->reset_pipeline_cache(); // the setup goes with this call
        return lines;
    }
};

TEST_F(Dx9StateTest, BlocksAreSentInTheirFixedOrder) {
    // Each case expects the complete list, so a state sent too often, missing or out of place
    // fails it.
    const struct {
        const char* what;
        r_state_t block;
        strings lines;
    } cases[] = {
        {"the default block", r_state_t{},
         joined({all_colors, no_blend, no_alpha_test, no_depth, no_cull})},
        {"red and alpha writes", block_with([](r_state_t& b) {
             // Green and blue go, leaving red (1) and alpha (8): 0x9.
             b.color_mask[1] = 0;
             b.color_mask[2] = 0;
         }),
         joined({{rs(D3DRS_COLORWRITEENABLE, 0x9)}, no_blend, no_alpha_test, no_depth, no_cull})},
        {"alpha reference above 1", block_with([](r_state_t& b) {
             b.alpha_test = 1;
             b.alpha_func = CMP_GREATER;
             // The reference is clamped to 0..1 before scaling, so 1.2 gives 255 and not 306.
             b.alpha_ref = 1.2f;
         }),
         joined({all_colors,
                 no_blend,
                 {rs(D3DRS_ALPHATESTENABLE, TRUE), rs(D3DRS_ALPHAFUNC, D3DCMP_GREATER),
                  rs(D3DRS_ALPHAREF, 255)},
                 no_depth,
                 no_cull})},
        {"alpha reference below 0", block_with([](r_state_t& b) {
             b.alpha_test = 1;
             b.alpha_func = CMP_NEVER;
             // Clamped at the lower end, so no negative value is turned into a large unsigned one.
             b.alpha_ref = -0.5f;
         }),
         joined({all_colors,
                 no_blend,
                 {rs(D3DRS_ALPHATESTENABLE, TRUE), rs(D3DRS_ALPHAFUNC, D3DCMP_NEVER),
                  rs(D3DRS_ALPHAREF, 0)},
                 no_depth,
                 no_cull})},
        {"alpha reference truncated", block_with([](r_state_t& b) {
             b.alpha_test = 1;
             // 0.5 * 255 is 127.5, sent as 127; rounding would give 128. The function is left at
             // its default, which is sent as D3DCMP_ALWAYS.
             b.alpha_ref = 0.5f;
         }),
         joined({all_colors,
                 no_blend,
                 {rs(D3DRS_ALPHATESTENABLE, TRUE), rs(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS),
                  rs(D3DRS_ALPHAREF, 127)},
                 no_depth,
                 no_cull})},
        {"a compare code past the map as always", block_with([](r_state_t& b) {
             b.alpha_test = 1;
             // One past the last compare code in the map. It falls back to always passing instead
             // of reading beyond the map.
             b.alpha_func = 8;
         }),
         joined({all_colors,
                 no_blend,
                 {rs(D3DRS_ALPHATESTENABLE, TRUE), rs(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS),
                  rs(D3DRS_ALPHAREF, 0)},
                 no_depth,
                 no_cull})},
        {"depth test with writes", block_with([](r_state_t& b) {
             b.depth_test = 1;
             b.depth_write = 1;
             b.depth_func = CMP_LEQUAL;
         }),
         joined({all_colors,
                 no_blend,
                 no_alpha_test,
                 {rs(D3DRS_ZENABLE, D3DZB_TRUE), rs(D3DRS_ZWRITEENABLE, TRUE),
                  rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), rs(D3DRS_DEPTHBIAS, 0),
                  rs(D3DRS_SLOPESCALEDEPTHBIAS, 0)},
                 no_cull})},
        {"depth test with polygon offset", block_with([](r_state_t& b) {
             b.depth_test = 1;
             b.depth_func = CMP_LESS;
             // The biases are floats sent as their bit patterns, as SetRenderState takes a DWORD.
             // The constant one is -5 / 2^24, five steps of a 24-bit depth buffer towards the
             // viewer. The next case shows that the offset has no effect without the depth test.
             b.polygon_offset = 1;
         }),
         joined({all_colors,
                 no_blend,
                 no_alpha_test,
                 {rs(D3DRS_ZENABLE, D3DZB_TRUE), rs(D3DRS_ZWRITEENABLE, FALSE),
                  rs(D3DRS_ZFUNC, D3DCMP_LESS),
                  rs(D3DRS_DEPTHBIAS, std::bit_cast<uint32_t>(-5.0f / 16777216.0f)),
                  rs(D3DRS_SLOPESCALEDEPTHBIAS, std::bit_cast<uint32_t>(-1.0f))},
                 no_cull})},
        {"polygon offset without depth test",
         block_with([](r_state_t& b) { b.polygon_offset = 1; }),
         joined({all_colors, no_blend, no_alpha_test, no_depth, no_cull})},
        {"culling back faces", block_with([](r_state_t& b) {
             b.cull = 1;
             // Direct3D names the winding that is culled: back faces are the counterclockwise ones
             // here, so front faces are clockwise.
             b.cull_face = CULL_BACK;
         }),
         joined(
             {all_colors, no_blend, no_alpha_test, no_depth, {rs(D3DRS_CULLMODE, D3DCULL_CCW)}})},
        {"culling front faces", block_with([](r_state_t& b) {
             b.cull = 1;
             b.cull_face = CULL_FRONT;
         }),
         joined({all_colors, no_blend, no_alpha_test, no_depth, {rs(D3DRS_CULLMODE, D3DCULL_CW)}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sent(c.block), c.lines);
    }
}

TEST_F(Dx9StateTest, EveryBlendCodeHasItsFactor) {
    // The constant factors act through the blend factor state, left white: one and zero.
    const D3DBLEND factors[] = {
        D3DBLEND_ZERO,           D3DBLEND_ONE,
        D3DBLEND_SRCCOLOR,       D3DBLEND_SRCALPHA,
        D3DBLEND_DESTCOLOR,      D3DBLEND_DESTALPHA,
        D3DBLEND_INVSRCCOLOR,    D3DBLEND_INVSRCALPHA,
        D3DBLEND_INVDESTCOLOR,   D3DBLEND_INVDESTALPHA,
        D3DBLEND_BLENDFACTOR,    D3DBLEND_BLENDFACTOR,
        D3DBLEND_INVBLENDFACTOR, D3DBLEND_INVBLENDFACTOR,
    };
    for (uint32_t code = 0; code < std::size(factors); ++code) {
        SCOPED_TRACE(code);
        r_state_t block;
        block.blend = 1;
        block.blend_src = code;
        // The destination runs through the codes backwards, so the loop tries every code on both
        // sides. At code 2 the source is D3DBLEND_SRCCOLOR and the destination is code 11,
        // D3DBLEND_BLENDFACTOR.
        block.blend_dst = BLEND_ONE_MINUS_CONST_ALPHA - code;
        const strings lines = sent(block);
        // The range below is formed from the first four lines, so they must exist.
        ASSERT_GE(lines.size(), 4u);
        // Skips the color write line; the two factors come next, followed by the enable state.
        EXPECT_EQ(strings(lines.begin() + 1, lines.begin() + 4),
                  (strings{rs(D3DRS_SRCBLEND, factors[code]),
                           rs(D3DRS_DESTBLEND, factors[std::size(factors) - 1 - code]),
                           rs(D3DRS_ALPHABLENDENABLE, TRUE)}));
    }
}

TEST_F(Dx9StateTest, CullingTurnsAroundWhenMirrorAndFlippedDiffer) {
    const r_state_t back = block_with([](r_state_t& b) {
        b.cull = 1;
        b.cull_face = CULL_BACK;
    });
    const r_state_t front = block_with([](r_state_t& b) {
        b.cull = 1;
        b.cull_face = CULL_FRONT;
    });
    // One of the two reverses the winding, both together restore it. Back faces go from CCW to CW
    // with the mirror alone and return to CCW when flipped as well. No culling stays no culling.
    const struct {
        uint8_t mirror;
        bool flipped;
        r_state_t block;
        D3DCULL sent;
    } cases[] = {
        {0, false, back, D3DCULL_CCW},  {1, false, back, D3DCULL_CW},
        {0, true, back, D3DCULL_CW},    {1, true, back, D3DCULL_CCW},
        {1, false, front, D3DCULL_CCW}, {1, false, r_state_t{}, D3DCULL_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mirror " << int(c.mirror) << ", flipped " << c.flipped
                                        << ", sent " << c.sent);
        viewport_t view = viewport_over(0, WIDTH, HEIGHT, 0);
        view.mirror = c.mirror;
        // Both settings must be made before the block is sent, because the swap is applied while
        // sending; the entries built from the block don't contain it.
        context->set_viewport(view);
        context->set_flipped(c.flipped);
        const strings lines = sent(c.block);
        ASSERT_FALSE(lines.empty());
        // The cull mode is the last state of every block.
        EXPECT_EQ(lines.back(), rs(D3DRS_CULLMODE, c.sent));
    }
}

TEST_F(Dx9StateTest, ARefusedStateIsReportedAndTheRestStillSent) {
    dx9::state_setup_t setup;
    dx9::build_state_entries(r_state_t{}, setup.entries);
    // The setup becomes current, so the failure below has something to clear.
    context->apply_state_setup(&setup);
    EXPECT_EQ(context->current_state, &setup);

    // Fails the second state of the next sending. For the default block that is
    // D3DRS_ALPHABLENDENABLE, number 27, with value 0, as the message states.
    dx9_proxy::fail_call("SetRenderState", 2, D3DERR_INVALIDCALL);
    // Applying the current setup again still sends all of it: apply_state_setup doesn't skip. The
    // skipping tested further down is done by apply_pipeline_setup.
    const strings lines =
        render_states_of([&] { EXPECT_FALSE(context->apply_state_setup(&setup)); });
    EXPECT_EQ(lines.size(), setup.entries.count());
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[dx9] SetRenderState() failed, command 27, value 0. [0x8876086c]"});
    // The device holds part of it: no setup is current.
    EXPECT_EQ(context->current_state, nullptr);
}

// Passes with render states read from files, and protos built into render items over them.
class Dx9StateCacheTest : public dx9_context_fixture_t<effect_fixture> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(dx9_context_fixture_t::SetUp());
        write_file("/cull.rs", "cull { face : back }\n"
                               "blend { src : const_alpha dst : one_minus_const_alpha }\n");
    }
    void TearDown() override {
        // The context goes first, as its caches and render items were built from the passes.
        // Clearing the passes then releases their render states, and only after that can the flush
        // find the states unused.
        if (context)
            device->context_destroy(context);
        context = nullptr;
        passes.clear();
        mm_flush_unused(&r_state_u::descriptor);
        dx9_context_fixture_t::TearDown();
    }

    effect_pass_u* pass_of(const char* state_file) {
        // A new pass on every call, even for a file already used. The passes list owns it; callers
        // get a plain pointer valid until TearDown.
        auto* pass = static_cast<effect_pass_u*>(create_unit_default(&effect_pass_u::descriptor));
        passes.emplace_back(pass);
        c_item_t* item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(state_file),
                                         &r_state_u::descriptor, 0);
        EXPECT_NE(item, nullptr);
        // The pass takes its own reference before the one from the lookup is dropped.
        pass->render_state = item;
        if (item)
            item->drop_reference();
        return pass;
    }
    // The render items of protos[proto], one per pass.
    void build(uint32_t proto, std::initializer_list<effect_pass_u*> pass_list) {
        array_dyn_t<link_ptr_t<unit_t>> links;
        // Inserting at the current count appends, so the index of a render item equals the index
        // of its pass in the list.
        for (effect_pass_u* pass : pass_list)
            links.prepend_copy(links.count(), link_ptr_t<unit_t>(pass));
        context->create_render_items_for(&protos[proto], links);
    }
    // Valid after build has run for that proto, and with an index below the number of passes given
    // to it.
    dx9::render_item_record_t* item(uint32_t proto, uint32_t index) {
        return static_cast<dx9::render_item_record_t*>(protos[proto].render_items->items[index]);
    }
    // These passes have no programs, which no draw could apply: their shader setup is taken as
    // applied, so that only the rest of the pipeline setup is sent.
    bool apply(dx9::render_item_record_t* record) {
        context->current_shader = record->shader;
        return context->apply_pipeline_setup(record);
    }
    strings applied(dx9::render_item_record_t* record) {
        return render_states_of([&] { EXPECT_TRUE(apply(record)); });
    }

    // The record of "/cull.rs".
    const strings cull_record =
        joined({all_colors,
                {rs(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR),
                 rs(D3DRS_DESTBLEND, D3DBLEND_INVBLENDFACTOR), rs(D3DRS_ALPHABLENDENABLE, TRUE)},
                no_alpha_test,
                no_depth,
                {rs(D3DRS_CULLMODE, D3DCULL_CCW)}});
    // Uses cull_record, so it must be declared after it: members are initialized in declaration
    // order. Culling is the last line, and the swap changes that one alone.
    const strings swapped_record = [this] {
        strings lines = cull_record;
        lines.back() = rs(D3DRS_CULLMODE, D3DCULL_CW);
        return lines;
    }();

    std::vector<owner_ptr_t<effect_pass_u>> passes;
    // Two protos give one pass two separate render items, which is how the tests tell caching per
    // pass from caching per item.
    r_proto_t protos[2];
};

TEST_F(Dx9StateCacheTest, StateRecordsAreKeptPerPassAndSentWhenNotCurrent) {
    effect_pass_u* first = pass_of("/cull.rs");
    effect_pass_u* second = pass_of("/cull.rs"); // the same block, another pass
    build(0, {first, second});
    build(1, {first});
    // Records belong to the pass and not to the block's content: two passes with the same file get
    // two, while two items of one pass share theirs. Three items therefore leave two records in
    // the cache.
    EXPECT_NE(item(0, 0)->states, item(0, 1)->states);
    EXPECT_EQ(item(0, 0)->states, item(1, 0)->states);
    EXPECT_EQ(item(0, 0)->shader, item(1, 0)->shader);
    EXPECT_EQ(context->state_cache.count(), 2u);

    EXPECT_EQ(applied(item(0, 0)), cull_record);
    // Another item but the same record, which is current, so nothing is sent.
    EXPECT_EQ(applied(item(1, 0)), strings{});
    // The content is equal but the record is another one, so everything is sent. Going back to the
    // first pass sends again too, as just the last record applied is remembered.
    EXPECT_EQ(applied(item(0, 1)), cull_record);
    EXPECT_EQ(applied(item(0, 0)), cull_record);
    // After a frame nothing is current.
    context->reset_state();
    EXPECT_EQ(applied(item(1, 0)), cull_record);
    // A released item's setups (here the current ones) are forgotten; the cache keeps them.
    context->release_render_items(&protos[0]);
    EXPECT_EQ(context->state_cache.count(), 2u);
    EXPECT_EQ(applied(item(1, 0)), cull_record);
}

TEST_F(Dx9StateCacheTest, ARefusedStateIsSentAgainForTheNextItem) {
    effect_pass_u* pass = pass_of("/cull.rs");
    build(0, {pass});
    build(1, {pass});
    dx9_proxy::fail_call("SetRenderState", 1, D3DERR_INVALIDCALL);
    // The refused first state is among the recorded lines, and the states after it still follow.
    EXPECT_EQ(render_states_of([&] { EXPECT_FALSE(apply(item(0, 0))); }), cull_record);
    // Both items share a record, so this would send nothing if the failed setup had been left as
    // current.
    EXPECT_EQ(applied(item(1, 0)), cull_record);
    EXPECT_EQ(messages.texts(MSG_ERROR).size(), 1u);
}

TEST_F(Dx9StateCacheTest, AChangedCullingSwapSendsTheStatesAgain) {
    effect_pass_u* pass = pass_of("/cull.rs");
    build(0, {pass});
    build(1, {pass});
    viewport_t view = viewport_over(0, WIDTH, HEIGHT, 0);
    context->set_viewport(view);
    EXPECT_EQ(applied(item(0, 0)), cull_record);

    // A mirror between two items of one pass.
    view.mirror = 1;
    context->set_viewport(view);
    // The record is the same as before, but it was sent for the other winding. The whole setup is
    // sent again, not just the cull mode.
    EXPECT_EQ(applied(item(1, 0)), swapped_record);
    // Setting an equal viewport changes no swap, so the current setup stays valid and the next
    // item sends nothing.
    context->set_viewport(view);
    EXPECT_EQ(applied(item(0, 0)), strings{});
    // Drawing into a texture with the mirror on: the two cancel out.
    context->set_flipped(true);
    EXPECT_EQ(applied(item(1, 0)), cull_record);
    view.mirror = 0;
    context->set_viewport(view);
    // The mirror is off and flipping still on, so exactly one of them reverses the winding and the
    // swapped mode returns.
    EXPECT_EQ(applied(item(0, 0)), swapped_record);
    context->set_flipped(false);
    EXPECT_EQ(applied(item(1, 0)), cull_record);
}

} // namespace
} // namespace kelvo
