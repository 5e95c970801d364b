/*
 * Checks the logic of the render context against a fake context that logs driver calls as text, so
 * that both the calls and their order can be compared. State records go in and call sequences come
 * out, surface copies are cut to the clip size, and render items are built per pass into lists
 * that the context chains together and the protos point to. The plain fixture has only log, device
 * and context; the tests that need real effects and materials run on the draw fixture. Lists must
 * be released while their protos still exist, because the two point at each other.
 */
#include "render/formats/state/r_state.h"
#include "render/r_draw_fixture.h"
#include "render/render_fake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace render_fake;
using strings = std::vector<std::string>;

// The order of the members matters: device and context take the address of the log, and the
// context that of the device. Members are destroyed in reverse, so the context goes first while
// the other two are still there.
class ContextBaseTest : public testing::Test {
  protected:
    call_log_t log;
    fake_device_t device{"dev", &log};
    fake_context_t context{&device, &log};
};

// One row of the state table; calls is the whole expected log, so a missing, extra or misplaced
// call fails the row.
struct state_case_t {
    const char* what;
    r_state_t state;
    bool constant_blend;
    strings calls;
};

// Starts from a default record and applies the edit, so a row names only what differs from the
// defaults. A plain function pointer is enough because the lambdas capture nothing.
r_state_t state_with(void (*edit)(r_state_t&)) {
    r_state_t s;
    edit(s);
    return s;
}

// The order is alpha test, blending, colour mask, culling, depth, offset, alpha to coverage. A
// feature that is off gives its gfx_disable, with two exceptions: the offset is not touched while
// depth is off, and alpha to coverage adds gfx_enable 18 when set but nothing when clear.
TEST_F(ContextBaseTest, StateBlocksBecomeCallsInTheirFixedOrder) {
    const state_case_t cases[] = {
        {"an empty block turns everything off, colour writes on",
         r_state_t{},
         true,
         {"gfx_disable 1", "gfx_disable 0", "gfx_color_mask 1 1 1 1", "gfx_disable 2",
          "gfx_disable 4"}},
        {"every feature on",
         state_with([](r_state_t& s) {
             s.alpha_test = 1;
             s.alpha_func = CMP_GREATER;
             s.alpha_ref = 0.5f;
             s.blend = 1;
             s.blend_src = BLEND_SRC_ALPHA;
             s.blend_dst = BLEND_ONE_MINUS_SRC_ALPHA;
             // Clears the last channel only, hence the mask 1 1 1 0 in the log.
             s.color_mask[3] = 0;
             s.cull = 1;
             s.cull_face = CULL_BACK;
             s.depth_test = 1;
             s.depth_write = 1;
             s.depth_func = CMP_LEQUAL;
             s.polygon_offset = 1;
             s.alpha_to_coverage = 1;
         }),
         true,
         {"gfx_alpha_func 6 0.5", "query 1", "gfx_blend_func 3 7", "gfx_color_mask 1 1 1 0",
          "gfx_cull_mode 1", "gfx_depth_func 2", "gfx_depth_mask 1", "gfx_depth_offset -5 -1",
          "gfx_enable 18"}},
        {"depth on without offset disables the offset",
         state_with([](r_state_t& s) {
             // depth_write keeps its default here, so the depth mask is still issued, as 0.
             s.depth_test = 1;
             s.depth_func = CMP_LESS;
         }),
         true,
         {"gfx_disable 1", "gfx_disable 0", "gfx_color_mask 1 1 1 1", "gfx_disable 2",
          "gfx_depth_func 1", "gfx_depth_mask 0", "gfx_disable 3"}},
        {"depth off leaves the offset alone whatever the block says",
         state_with([](r_state_t& s) { s.polygon_offset = 1; }),
         true,
         {"gfx_disable 1", "gfx_disable 0", "gfx_color_mask 1 1 1 1", "gfx_disable 2",
          "gfx_disable 4"}},
        {"constant factors kept where the context blends with a constant",
         state_with([](r_state_t& s) {
             s.blend = 1;
             s.blend_src = BLEND_CONST_COLOR;
             s.blend_dst = BLEND_ONE_MINUS_CONST_ALPHA;
         }),
         true,
         {"gfx_disable 1", "query 1", "gfx_blend_func 10 13", "gfx_color_mask 1 1 1 1",
          "gfx_disable 2", "gfx_disable 4"}},
    };
    for (const state_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        context.constant_blend = c.constant_blend;
        // The context is shared by all rows, yet each row expects its full sequence: a record is
        // issued whole, without skipping what the previous one already set. Row four repeats the
        // gfx_disable 1 of row three, for example.
        context.apply_state_record(c.state);
        EXPECT_EQ(log.calls, c.calls);
    }
}

TEST_F(ContextBaseTest, ConstantBlendFactorsFallBackWithoutConstantBlending) {
    context.constant_blend = false;
    const blend_mode_t factors[][3] = {
        // source, destination given -> source used, destination used
        {BLEND_CONST_COLOR, BLEND_ONE_MINUS_CONST_COLOR, BLEND_ONE},
        {BLEND_CONST_ALPHA, BLEND_ONE_MINUS_CONST_ALPHA, BLEND_ONE},
        {BLEND_SRC_ALPHA, BLEND_DST_COLOR, BLEND_SRC_ALPHA},
    };
    // Both constant pairs end as 1 0, while the pair without constants passes unchanged as 3 4.
    // With constant_blend true the table above expects constant factors to go through, as 10 13.
    const strings expected = {"gfx_blend_func 1 0", "gfx_blend_func 1 0", "gfx_blend_func 3 4"};
    for (const auto& f : factors) {
        r_state_t s;
        s.blend = 1;
        s.blend_src = f[0];
        s.blend_dst = f[1];
        context.apply_state_record(s);
    }
    EXPECT_EQ(log.named("gfx_blend_func"), expected);
}

// Null differs from an empty record: the empty one issues five calls that turn features off, null
// leaves the driver's state as it is.
TEST_F(ContextBaseTest, ABlockWithoutRecordIssuesNothing) {
    context.apply_state_block(nullptr);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ContextBaseTest, SurfaceCopyIsCutByTheClipRectangle) {
    // The logged rectangle reads left, right, top, bottom, with top the larger y. The first copy
    // would reach 600 + 64 = 664 and 470 + 32 = 502 and is cut to 640 and 480; the second, ending
    // at 74 and 52, fits and stays whole.
    context.set_clip_size(640, 480);
    context.surface_copy_sized(nullptr, R_SURFACE_2D, 600, 470, 64, 32);
    context.surface_copy_sized(nullptr, R_SURFACE_CUBE_NEG_Z, 10, 20, 64, 32);
    // Entirely outside, and touching the right edge from outside: nothing to copy.
    context.surface_copy_sized(nullptr, R_SURFACE_2D, 700, 0, 64, 32);
    // Left and right are both 640 after the cut, and a width of zero counts as empty.
    context.surface_copy_sized(nullptr, R_SURFACE_2D, 640, 0, 64, 32);
    EXPECT_EQ(log.calls, (strings{"surface_copy_rect null 1 0 0 600,640,480,470",
                                  "surface_copy_rect null 8 0 0 10,74,52,20"}));
}

TEST_F(ContextBaseTest, AContextThatNeverOpenedCopiesNothing) {
    // The clip rectangle starts empty until the driver knows its output size.
    context.surface_copy_sized(nullptr, R_SURFACE_2D, 0, 0, 64, 32);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(ContextBaseTest, RenderItemsAreBuiltPerPassAndReleasedInOrder) {
    r_proto_t first, second;
    array_dyn_t<link_ptr_t<unit_t>> two_passes, one_pass;
    // The passes are null links: only their number matters here, one item for each entry.
    two_passes.grow_by(2);
    one_pass.grow_by(1);

    context.create_render_items_for(&first, two_passes);
    context.create_render_items_for(&second, one_pass);
    ASSERT_NE(first.render_items, nullptr);
    EXPECT_EQ(first.render_items->items.count(), 2u);
    EXPECT_EQ(first.render_items->items[1]->proto, &first);
    // New lists are appended at the tail, so the context keeps them in the order of creation.
    EXPECT_EQ(context.lists_first, first.render_items);
    EXPECT_EQ(context.lists_last, second.render_items);
    EXPECT_EQ(log.calls,
              (strings{"create_render_item", "build_pipeline_setup", "create_render_item",
                       "build_pipeline_setup", "create_render_item", "build_pipeline_setup"}));

    log.clear();
    // Each item gives up its pipeline setup before it is destroyed. Taking out the head makes the
    // second list the new head, whose prev must become null.
    context.release_render_items(&first);
    EXPECT_EQ(first.render_items, nullptr);
    EXPECT_EQ(context.lists_first, second.render_items);
    EXPECT_EQ(context.lists_first->prev, nullptr);
    context.release_render_items(&first); // a proto without a list: nothing
    EXPECT_EQ(log.calls, (strings{"release_pipeline_setup", "destroy_render_item",
                                  "release_pipeline_setup", "destroy_render_item"}));

    // The protos are locals and the context outlives them, so its remaining lists have to go
    // before the test ends; this also clears the pointer in each proto.
    context.release_all_render_items();
    EXPECT_EQ(second.render_items, nullptr);
    EXPECT_EQ(context.lists_first, nullptr);
    EXPECT_EQ(context.lists_last, nullptr);
    EXPECT_EQ(context.live_render_items, 0);
}

TEST_F(ContextBaseTest, MakeCurrentSetsTheDevicesCurrentContext) {
    EXPECT_TRUE(context.make_current());
    EXPECT_EQ(device.current_context, &context);
}

using ContextRenderItemTest = draw_fixture;

TEST_F(ContextRenderItemTest, ItemsAreBuiltForEachPassOfTheMaterialsEffectOnce) {
    effect_u* effect = effect_from(effect_text("dry", 0, "arb2", 2));
    ASSERT_NE(effect, nullptr);
    // The passes of the effect must be set up first, since the items are built from
    // effect->passes.
    ASSERT_TRUE(effect->init_passes(&context, GFX_PATH_ARB2));
    ASSERT_EQ(effect->passes.size(), 2u);
    c_item_ptr_t material = material_of(effect);
    r_proto_t* proto = proto_of(material.get());
    // Drops what the setup may have logged, so that the comparison below sees the item calls
    // alone.
    log.clear();
    context.gfx_create_render_items(proto);
    context.gfx_create_render_items(proto); // it has its list already
    ASSERT_NE(proto->render_items, nullptr);
    ASSERT_EQ(proto->render_items->items.count(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(proto->render_items->items[i]->pass.get(), effect->passes[i].get());
        EXPECT_EQ(proto->render_items->items[i]->proto, proto);
    }
    EXPECT_EQ(context.lists_first, proto->render_items);
    EXPECT_EQ(log.calls, (strings{"create_render_item", "build_pipeline_setup",
                                  "create_render_item", "build_pipeline_setup"}));

    // Without material, or with a material without effect: no list.
    r_proto_t* bare = proto_of(material_of(nullptr).get());
    r_proto_t* without_material = proto_of(nullptr);
    context.gfx_create_render_items(bare);
    context.gfx_create_render_items(without_material);
    EXPECT_EQ(bare->render_items, nullptr);
    EXPECT_EQ(without_material->render_items, nullptr);
    context.release_all_render_items();
}

TEST_F(ContextRenderItemTest, ANewMaterialDropsTheItemsBuiltOnTheMainContext) {
    effect_u* effect = effect_from(effect_text("dry", 0, "arb2", 2));
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->init_passes(&context, GFX_PATH_ARB2));
    r_proto_t* proto = proto_of(material_of(effect).get());
    // set_material is given no context. It reaches the items through the current device and its
    // main context, so both are wired up here and undone at the end, before the fixture is torn
    // down.
    gfx_set_device(&device);
    device.main_context = &context;
    // The counter is static and shared by all fake items, so the test compares with a starting
    // value instead of zero.
    const int alive = fake_render_item_t::alive;
    context.gfx_create_render_items(proto);
    ASSERT_NE(proto->render_items, nullptr);
    proto->set_material(material_of(effect).get());
    EXPECT_EQ(proto->render_items, nullptr);
    EXPECT_EQ(context.lists_first, nullptr);
    EXPECT_EQ(fake_render_item_t::alive, alive);
    context.release_all_render_items();
    device.main_context = nullptr;
    gfx_set_device(nullptr);
}

TEST_F(ContextRenderItemTest, AContextGoingAwayFreesTheItemsStillBuilt) {
    effect_u* effect = effect_from(effect_text("dry", 0, "arb2", 2));
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(effect->init_passes(&context, GFX_PATH_ARB2));
    c_item_ptr_t material = material_of(effect);
    r_proto_t* first = proto_of(material.get());
    r_proto_t* second = proto_of(material.get());
    const int alive = fake_render_item_t::alive;
    {
        render_fake::fake_context_t other(&device, &log);
        other.gfx_create_render_items(first);
        other.gfx_create_render_items(second);
        // Two protos with two passes each make four items.
        EXPECT_EQ(fake_render_item_t::alive, alive + 4);
    }
    EXPECT_EQ(fake_render_item_t::alive, alive);
    // The protos outlive the context, so its destructor must also null their pointers or they
    // would refer to freed lists.
    EXPECT_EQ(first->render_items, nullptr);
    EXPECT_EQ(second->render_items, nullptr);
}

using ContextBaseDeathTest = ContextBaseTest;

TEST_F(ContextBaseDeathTest, APassWithoutPipelineSetupStops) {
    r_proto_t proto;
    array_dyn_t<link_ptr_t<unit_t>> passes;
    passes.grow_by(1);
    // Makes the fake's build_pipeline_setup report failure, which must stop the program instead of
    // leaving an item without setup.
    context.build_setup_answer = false;
    EXPECT_DEATH(context.create_render_items_for(&proto, passes),
                 "Failed to build pipeline setup!");
}

TEST_F(ContextBaseDeathTest, StretchedSurfaceCopyIsNotImplemented) {
    // The pattern asks for the source file name too, so moving the function to another file breaks
    // this test.
    EXPECT_DEATH(
        context.gfx_surface_copy_stretch(nullptr, R_SURFACE_2D, {0, 1, 1, 0}, {0, 2, 2, 0}),
        "r_context_base.cpp.*Not implemented\\.");
}

} // namespace
} // namespace kelvo
