// The dynamic texture list and the water-noise texture: the spectrum's centre, the encoding of
// flat water, one computation per upload, parameters and a golden checksum of the first update.
#include "kernel/image/image.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/sys_messages.h"
#include "kernel/util/random.h"
#include "render/draw/r_water_noise.h"
#include "render/formats/texobj/r_texobj.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Logs its name with the step cut to a whole number, so updating "a" by 2.0 adds "a2"; the log is
// held by reference and must outlive the texture.
struct counting_texture_t : dynamic_texture_t {
    counting_texture_t(std::vector<std::string>& log, const char* name) : log(log), name(name) {}
    void update(float dt) override { log.push_back(name + std::to_string(int(dt))); }
    std::vector<std::string>& log;
    std::string name;
};

TEST(DynamicTextures, UpdateInListOrderAndRemoveOnlyListed) {
    std::vector<std::string> log;
    counting_texture_t a(log, "a"), b(log, "b"), c(log, "c");
    dynamic_texture_add(&a);
    dynamic_texture_add(&b);
    dynamic_texture_add(&c);
    dynamic_texture_remove(&b);
    dynamic_texture_remove(&b); // not listed: no effect
    dynamic_textures_update(2.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"a2", "c2"}));
    dynamic_texture_remove(&a);
    dynamic_texture_remove(&c);
    dynamic_textures_update(1.0f);
    EXPECT_EQ(log.size(), 2u);
}

class WaterNoiseTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        // The seed comes before the construction, because the constructor already fills the
        // spectrum; the golden checksum depends on drawing the same random numbers.
        crt_srand(1);
        noise = std::make_unique<water_noise_texture_t>();
        ASSERT_NE(noise->texture(), nullptr);
    }
    void TearDown() override {
        // Released by hand, as the member's own destructor would run after the fixture is torn
        // down.
        noise.reset();
        resource_fixture::TearDown();
    }

    const hbmp_t* image() const {
        auto* t = static_cast<tobj_t*>(noise->texture()->data);
        return static_cast<const hbmp_t*>(t->maps[0]->data);
    }
    // Copies all levels, so a result can be compared with a later update: 64 by 64 down to 1 by 1
    // is 5461 texels of 4 bytes.
    std::string pixels() const {
        const hbmp_t* h = image();
        return std::string(reinterpret_cast<const char*>(h->mip0),
                           img_chain_size(h->width, h->height, h->levels, h->format));
    }
    // Plays the renderer's part after an upload: until the re-upload flags are cleared, update()
    // does not compute again. Both the texture object and its image carry one.
    void uploaded() const {
        noise->texture()->flags &= ~R_ITEM_REUPLOAD;
        static_cast<tobj_t*>(noise->texture()->data)->maps[0]->flags &= ~R_ITEM_REUPLOAD;
    }

    std::unique_ptr<water_noise_texture_t> noise;
    captured_messages_t messages;
};

TEST_F(WaterNoiseTest, TextureObjectOverA64By64ImageOfSevenLevels) {
    EXPECT_STREQ(noise->texture()->name(), WATER_NOISE_NAME);
    const hbmp_t* h = image();
    EXPECT_EQ(h->width, 64);
    EXPECT_EQ(h->height, 64);
    EXPECT_EQ(h->levels, 7);
    EXPECT_EQ(h->format, uint32_t(HBMP_BGRA));
    EXPECT_EQ(h->mip0, reinterpret_cast<const uint8_t*>(h) + IMG_HEADER_SIZE);
    uint32_t w, hh, d;
    static_cast<tobj_t*>(noise->texture()->data)->get_size(w, hh, d);
    EXPECT_EQ(w, 64u);
}

TEST_F(WaterNoiseTest, TheCentreCellHasNoAmplitude) {
    // The wave vector is counted from the middle cell, so (32, 32) has length zero while its
    // neighbour (32, 33) has an amplitude.
    const water_noise_texture_t::cell_t& c = noise->cell(32, 32);
    EXPECT_EQ(c.k, 0.0f);
    EXPECT_EQ(c.h0_re, 0.0f);
    EXPECT_EQ(c.h0_im, 0.0f);
    EXPECT_NE(noise->cell(32, 33).h0_re, 0.0f);
}

TEST_F(WaterNoiseTest, FlatWaterEncodesTheUpNormalOnEveryLevel) {
    noise->set_param(WATER_NOISE_AMPLITUDE, 0.0f);
    noise->update(0.5f);
    const std::string p = pixels();
    ASSERT_EQ(p.size() % 4, 0u);
    // In BGRA order green is the up axis at full scale, and 0x80 in blue and red stands for zero.
    // The strict bound leaves out the last texel, the 1 by 1 level, which holds 0x7F and is
    // checked on its own.
    for (size_t i = 0; i + 4 < p.size(); i += 4)
        ASSERT_EQ(p.substr(i, 4), std::string("\x80\xFF\x80\xFF", 4)) << "texel " << i / 4;
    EXPECT_EQ(p.substr(p.size() - 4), std::string("\x7F\xFF\x7F\xFF", 4));
}

TEST_F(WaterNoiseTest, ComputesOncePerUpload) {
    noise->update(0.25f);
    const std::string first = pixels();
    EXPECT_NE(noise->texture()->flags & R_ITEM_REUPLOAD, 0u);
    const auto* t = static_cast<tobj_t*>(noise->texture()->data);
    EXPECT_NE(t->maps[0]->flags & R_ITEM_REUPLOAD, 0u);

    noise->update(0.25f); // not uploaded yet: only the time moves
    EXPECT_FLOAT_EQ(noise->time, 0.5f);
    EXPECT_EQ(pixels(), first);

    uploaded();
    noise->update(0.25f);
    EXPECT_NE(pixels(), first);
    EXPECT_NE(noise->texture()->flags & R_ITEM_REUPLOAD, 0u);
}

TEST_F(WaterNoiseTest, GoldenFirstUpdate) {
    noise->update(1.0f / 30.0f);
    uint32_t hash = 2166136261u; // FNV-1a over every level
    // The cast matters where char is signed: 0x80 would otherwise extend to 0xFFFFFF80 and change
    // the upper bits of the hash.
    for (char c : pixels())
        hash = (hash ^ uint8_t(c)) * 16777619u;
    EXPECT_EQ(hash, 1309530521u);
}

TEST_F(WaterNoiseTest, Parameters) {
    noise->update(0.0f);
    const float wind[4] = {30, 0, 10, 0};
    noise->set_param_vector(WATER_NOISE_WIND, wind);
    EXPECT_EQ(noise->wind[0], 30.0f);
    EXPECT_EQ(noise->wind[1], 10.0f);
    EXPECT_TRUE(noise->spectrum_stale);
    noise->set_param(WATER_NOISE_PATCH, 25.0f);
    EXPECT_EQ(noise->patch, 25.0f);
    noise->set_param(0, 1.0f);
    noise->set_param_vector(7, wind);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (std::vector<std::string>{"Unknown dynamic texture parameter 0 (0x0)",
                                        "Unknown dynamic texture parameter 7 (0x7)"}));
    // Without this the update would just move the time and leave the spectrum stale, since the
    // image of the first update still waits for its upload.
    uploaded();
    noise->update(0.0f);
    EXPECT_FALSE(noise->spectrum_stale);
    // Index 33 is one step from the centre 32, so kx is 1 * 2 pi / 25, about 0.251: the new patch
    // size is in use.
    EXPECT_FLOAT_EQ(noise->cell(0, 33).kx, 2.0f * 3.14159265f / 25.0f);
}

} // namespace
} // namespace kelvo
