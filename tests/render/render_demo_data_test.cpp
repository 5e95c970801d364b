// The demo data of data/base, as staged for packing with the generated images and texture
// objects: its effects, materials, texture states and texture objects load through the render
// loaders without an error.
#include "kernel/sys_messages.h"
#include "kernel/image/image.h"
#include "render/r_effect_fixture.h"
#include "render/r_material.h"
#include "render/r_rfx.h"
#include "render/r_substance.h"
#include "render/r_texobj.h"
#include "render/r_tstate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvo {
namespace {

// A default-constructed unit class "dry" stands in for the engine's effect class of that name.
class dry_effect_u : public test_effect_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit dry_effect_u(unit_system_t* system) : test_effect_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    effect_pass_u* create_pass(const char*) override {
        return effect_create_pass_unit("effect_pass", this);
    }
};
const unit_attribute_t dry_effect_u::attributes[] = {
    {&dry_effect_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t dry_effect_u::descriptor =
    unit_describe("dry", "dry_effect_u", &unit_create<dry_effect_u>, &test_effect_u::descriptor,
                  dry_effect_u::attributes);

class RenderDemoDataTest : public effect_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        std::filesystem::copy(KELVO_DATA_BASE, folder,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        bank.register_type(&dry_effect_u::descriptor);
        r_effect_man_add_folder("/effect/generic");
    }

    captured_messages_t messages;
};

TEST_F(RenderDemoDataTest, EverythingLoads) {
    r_effect_man_activate(nullptr, 5); // arb2
    for (const char* name : {"dry.void", "dry.vcol.over.fx", "dry.default", "dry.overlay"}) {
        effect_u* effect = r_effect_man_get_effect(name);
        ASSERT_NE(effect, nullptr) << name;
        ASSERT_EQ(effect->passes.size(), 1u) << name;
        const effect_pass_u& pass = *effect->passes[0].get();
        EXPECT_NE(t_state_of(pass.texture_state.get()), nullptr) << name;
        EXPECT_NE(pass.render_state.get(), nullptr) << name;
    }
    for (const char* path :
         {"/material/demo/checker.mat", "/material/demo/sign.mat", MATERIAL_NOT_FOUND}) {
        c_item_ptr_t item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path),
                                            &material_u::descriptor, 0);
        ASSERT_NE(item.get(), nullptr) << path;
        item->drop_reference();
        c_item_guard_t locked(item.get());
        const auto* m = static_cast<const material_t*>(locked.data);
        ASSERT_NE(m->effect.get(), nullptr) << path;
        uint32_t w, h;
        EXPECT_TRUE(m->get_size(w, h)) << path;
        EXPECT_GT(w, 0u) << path;
    }
    for (const char* path : {TSTATE_NORMCUBE, TSTATE_EXPONENT_MAP}) {
        c_item_ptr_t item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path),
                                            &r_texobj_u::descriptor, 0);
        ASSERT_NE(item.get(), nullptr) << path;
        item->drop_reference();
    }
    substance_load();
    EXPECT_EQ(substance_find("concrete"), 2);
    substance_release();
    EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
    r_effect_man_deactivate();
    r_effect_man_free();
    mm_flush_unused(nullptr);
}

// The images are written at build time from their text descriptions: the checker's top-left
// block is light, the blocks right of it and below it dark.
TEST_F(RenderDemoDataTest, GeneratedImagesHoldTheirDescribedPixels) {
    c_item_ptr_t item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF,
                                        string("/material/demo/checker.tga"), nullptr, 0);
    ASSERT_NE(item.get(), nullptr);
    item->drop_reference();
    c_item_guard_t locked(item.get());
    const auto* image = static_cast<const hbmp_t*>(locked.data);
    ASSERT_EQ(image->width, 16);
    ASSERT_EQ(image->height, 16);
    ASSERT_EQ(image->format, uint32_t(HBMP_BGR));
    const uint32_t stride = 16 * 3;
    EXPECT_EQ(image->mip0[0], 0xe6);
    EXPECT_EQ(image->mip0[4 * 3], 0x3c);
    EXPECT_EQ(image->mip0[4 * stride], 0x3c);
    EXPECT_EQ(image->mip0[4 * stride + 4 * 3], 0xe6);
}

} // namespace
} // namespace kelvo
