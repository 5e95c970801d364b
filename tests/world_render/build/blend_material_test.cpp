// Blend materials: weight blends cached by the full key (both materials and the flag, the order
// counting), their effects, texture slots and mean colours; mask blends made anew each time;
// a missing effect logged while the material is still made.
#include "render/r_effect_fixture.h"
#include "world_render/build/blend_material.h"

#include <string>
#include <vector>

namespace kelvo {
namespace {

// Gives every test two textured materials and a bare one whose numbers differ, so a blended value
// shows which material it came from. The fixture owns the cache, so blends are shared within a
// test but not between tests.
class blend_material_test : public effect_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        write_texture_objects({"/t/a.tobj", "/t/b.tobj", "/t/mask.tobj"});
        tex_a = mm_get_resource(MM_GET_NAMED, string("/t/a.tobj"), nullptr, 0);
        tex_b = mm_get_resource(MM_GET_NAMED, string("/t/b.tobj"), nullptr, 0);
        mask = mm_get_resource(MM_GET_NAMED, string("/t/mask.tobj"), nullptr, 0);
        // The values are chosen for easy means: shininess 10 and 30 give 20, and ambient 0.1 and
        // 0.3 give 0.2.
        a = make_material(tex_a.get(), {1, 0, 0, 1}, 10);
        b = make_material(tex_b.get(), {0, 1, 0, 0}, 30);
        bare = make_material(nullptr, {0, 0, 1, 1}, 50);
    }
    void TearDown() override {
        // The cached blends go first, then the materials, then the textures they use, and the base
        // fixture comes last, so nothing still holds a resource when it shuts down.
        cache.table.clear();
        cache.materials.clear();
        a.reset();
        b.reset();
        bare.reset();
        tex_a.reset();
        tex_b.reset();
        mask.reset();
        effect_fixture::TearDown();
    }

    // Called by the tests and not by SetUp, so that one test can run with no effects present. The
    // files must be written before the folder is added.
    void add_effects() {
        for (const char* name : {ROAD_BLEND_EFFECT, ROAD_BLEND_TG0_EFFECT, MASK_BLEND_EFFECT}) {
            std::string file = name;
            // The effects are asked for by names ending in .fx but are stored as .rfx files, so
            // the last three characters are swapped.
            file.replace(file.size() - 3, 3, ".rfx");
            write_file("/effect/omb/" + file, test_rfx());
        }
        r_effect_man_add_folder("/effect/omb");
    }
    material_tie_t make_material(c_item_t* texture, std::vector<float> diffuse, float shininess) {
        c_item_t* item = create_material();
        EXPECT_NE(item, nullptr);
        {
            // The lock lives only in this block and is released before the material is handed on.
            material_lock_t locked(item);
            material_t* m = locked.data();
            m->texture[0] = texture;
            std::copy(diffuse.begin(), diffuse.end(), m->diffuse);
            m->ambient[0] = shininess / 100;
            m->shininess = shininess;
            // The texture parameters of slot 0 (the texgen scales of the road effects).
            m->color[MATERIAL_AUX_FIRST][0] = shininess;
            m->color[MATERIAL_AUX_FIRST][1] = shininess + 1;
        }
        // The tie is taken before the reference from the creation is dropped; the other way round
        // the item could lose its last reference in between.
        material_tie_t tie(static_cast<material_u*>(item->unit.get()));
        item->drop_reference();
        return tie;
    }
    // The reference points into the material itself, so it is good only while a tie or the cache
    // keeps that material alive.
    static const material_t& data(const material_tie_t& tie) { return *material_peek(tie->item); }

    c_item_ptr_t tex_a, tex_b, mask;
    material_tie_t a, b, bare;
    road_blend_cache_t cache;
    captured_messages_t messages;
};

TEST_F(blend_material_test, weight_blends_are_cached_by_the_whole_key) {
    add_effects();
    const material_tie_t ab = road_blend_material(cache, a.get(), b.get(), false);
    ASSERT_NE(ab.get(), nullptr);
    // The same pair and flag must give the very same material, not an equal one.
    EXPECT_EQ(road_blend_material(cache, a.get(), b.get(), false).get(), ab.get());
    const material_tie_t ab_tg0 = road_blend_material(cache, a.get(), b.get(), true);
    const material_tie_t ba = road_blend_material(cache, b.get(), a.get(), false);
    EXPECT_NE(ab_tg0.get(), ab.get());
    EXPECT_NE(ba.get(), ab.get());
    EXPECT_NE(ba.get(), ab_tg0.get());
    EXPECT_EQ(road_blend_material(cache, a.get(), b.get(), true).get(), ab_tg0.get());
    // Five calls but three keys: a with b, a with b and the flag, and b with a.
    EXPECT_EQ(cache.materials.count(), 3u);

    EXPECT_EQ(data(ab).effect.get(), r_effect_man_get_effect(ROAD_BLEND_EFFECT));
    EXPECT_EQ(data(ab_tg0).effect.get(), r_effect_man_get_effect(ROAD_BLEND_TG0_EFFECT));
    EXPECT_NE(data(ab).effect.get(), data(ab_tg0).effect.get());
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(blend_material_test, blends_take_texture_slots_and_mean_colours) {
    add_effects();
    struct case_t {
        const char* what;
        material_u* first;
        material_u* second;
        c_item_t* slot1;
        // The second parameter is one more than this, as make_material sets them: 30 goes with 31.
        float slot1_scale; // the first texture parameter that goes with slot 1
    };
    // Without a usable second texture, slot 1 repeats a's texture and also a's parameters, 10 and
    // 11, not the 50 and 51 of the bare material.
    const case_t cases[] = {
        {"a over b", a.get(), b.get(), tex_b.get(), 30},
        {"b without texture: a's twice", a.get(), bare.get(), tex_a.get(), 10},
        {"no second material: a's twice", a.get(), nullptr, tex_a.get(), 10},
    };
    for (const case_t& c : cases) {
        const material_tie_t blend = road_blend_material(cache, c.first, c.second, false);
        ASSERT_NE(blend.get(), nullptr) << c.what;
        const material_t& m = data(blend);
        EXPECT_EQ(m.texture[0].get(), tex_a.get()) << c.what;
        EXPECT_EQ(m.texture[1].get(), c.slot1) << c.what;
        // A weight blend uses two slots; only the mask blend fills the third.
        EXPECT_EQ(m.texture[2].get(), nullptr) << c.what;
        // Each texture keeps the parameters of the slot it came from.
        const float* slot0 = m.color[MATERIAL_AUX_FIRST];
        const float* slot1 = m.color[MATERIAL_AUX_FIRST + 1];
        EXPECT_EQ(std::vector<float>(slot0, slot0 + 2), (std::vector<float>{10, 11})) << c.what;
        EXPECT_EQ(std::vector<float>(slot1, slot1 + 2),
                  (std::vector<float>{c.slot1_scale, c.slot1_scale + 1}))
            << c.what;
    }
    // The returned tie ends with this statement, so m relies on the cache, which still holds this
    // blend from the first case above.
    const material_t& m = data(road_blend_material(cache, a.get(), b.get(), false));
    // Each channel is the plain mean, alpha included: (1 + 0) / 2 = 0.5 for red, green and alpha,
    // and blue stays 0.
    EXPECT_EQ(std::vector<float>(m.diffuse, m.diffuse + 4),
              (std::vector<float>{0.5f, 0.5f, 0, 0.5f}));
    EXPECT_FLOAT_EQ(m.ambient[0], 0.2f);
    EXPECT_FLOAT_EQ(m.shininess, 20.0f);

    // Mask blends: b's texture (a's without), the mask, a's texture; never shared.
    const material_tie_t mask_ab = create_mask_blend_material(a.get(), b.get(), mask.get());
    const material_tie_t mask_again = create_mask_blend_material(a.get(), b.get(), mask.get());
    const material_tie_t mask_bare = create_mask_blend_material(a.get(), bare.get(), mask.get());
    ASSERT_NE(mask_ab.get(), nullptr);
    // The same three arguments give a second material, as there is no cache behind this call.
    EXPECT_NE(mask_again.get(), mask_ab.get());
    const material_t& mm = data(mask_ab);
    EXPECT_EQ(mm.effect.get(), r_effect_man_get_effect(MASK_BLEND_EFFECT));
    // The order is the reverse of the weight blend: b's texture comes first and a's last, with the
    // mask between them.
    EXPECT_EQ(mm.texture[0].get(), tex_b.get());
    EXPECT_EQ(mm.texture[1].get(), mask.get());
    EXPECT_EQ(mm.texture[2].get(), tex_a.get());
    EXPECT_FLOAT_EQ(mm.shininess, 20.0f);
    // As with the weight blends, a second material without a texture is replaced by a's.
    EXPECT_EQ(data(mask_bare).texture[0].get(), tex_a.get());
    // The three are the cases of the loop above; the later call for a with b found its entry and
    // added none.
    EXPECT_EQ(cache.materials.count(), 3u); // the mask blends stay out
}

TEST_F(blend_material_test, a_missing_effect_is_logged_and_the_material_made) {
    // add_effects is not called here, so neither effect can be found.
    const material_tie_t blend = road_blend_material(cache, a.get(), b.get(), true);
    const material_tie_t masked = create_mask_blend_material(a.get(), b.get(), mask.get());
    ASSERT_NE(blend.get(), nullptr);
    ASSERT_NE(masked.get(), nullptr);
    EXPECT_EQ(data(blend).effect.get(), nullptr);
    // The rest of the material is still filled in, so only the effect is lost.
    EXPECT_EQ(data(blend).texture[1].get(), tex_b.get());
    std::vector<std::string> ours;
    // Only lines that start with these words are kept, because the effect manager may log errors
    // of its own for the same names.
    for (const std::string& line : messages.texts(MSG_ERROR))
        if (line.rfind("Can not", 0) == 0)
            ours.push_back(line);
    // One line for each material, in the order they were made: the weight blend with the flag,
    // then the mask blend.
    EXPECT_EQ(ours,
              (std::vector<std::string>{
                  "Can not create the effect 'omb.dif_spec.weight.weight.dif_spec.weight."
                  "tg0.tg1.fx'",
                  "Can not create the effect 'omb.dif_spec.weight.mask.dif_spec.weight.fx'"}));
}

} // namespace
} // namespace kelvo
