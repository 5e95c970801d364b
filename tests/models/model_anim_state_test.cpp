// Animation states of model instances: the key walk with its frames and loop, end frames,
// rewinding, animations whose durations use up no time, and the pose of a two-bone strip
// skinned by weight set.
#include "models/model_fixture.h"
#include "models/model_inst_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelvo {
namespace {

class AnimState : public model_inst_fixture {
  protected:
    // A strip from x = 0 to 2 in 8 segments over a root bone and a child at x = 1, skinned
    // from bone 0 into bone 1 along x.
    model_inst_u* strip() {
        model_write::geometry_t g;
        std::string error;
        EXPECT_TRUE(model_write::parse_geometry(
            "bone - 0 0 0\nbone 0 1 0 0\npart strip\nstrip 0 2 0.5 8\n", g, error))
            << error;
        model_write::descriptor_t d;
        EXPECT_TRUE(model_write::parse_descriptor("materials 1\nlook default /m/b.mat\n"
                                                  "variant default\npart\nint visible 1\n",
                                                  d, error))
            << error;
        model_desc_u* desc = model(g, d);
        return desc ? hold<model_inst_u>(desc->create_instance(0, 0, false)) : nullptr;
    }
    // An animation of durations whose keys turn bone 1 (at x = 1 from its parent) about z by
    // the angles given in degrees and lift it along y (0 for keys beyond them).
    model_anim_u* animation(const std::vector<float>& durations,
                            const std::vector<float>& angles = {}, uint8_t bone = 1,
                            const std::vector<float>& lifts = {}) {
        model_write::animation_t a;
        a.durations = durations;
        a.track_bones = {bone};
        for (size_t k = 0; k < durations.size(); ++k) {
            const float half = (k < angles.size() ? angles[k] : 0.0f) * MATH_DEG_TO_RAD / 2;
            const float lift = k < lifts.size() ? lifts[k] : 0.0f;
            a.keys.push_back(
                {{1, 0, 0, 0}, {std::cos(half), 0, 0, std::sin(half)}, {1, lift, 0}, {1, 1, 1}});
        }
        const std::string path = "/a/" + std::to_string(files++) + ".kma";
        write_file(path, model_write::write_animation(a));
        return get_model_anim_resource(path.c_str());
    }
    int files = 0;
};

TEST_F(AnimState, FiveKeysLoopBackToKeyOne) {
    model_inst_u* inst = strip();
    ASSERT_NE(inst, nullptr);
    const int32_t i = inst->add_anim(animation({0.25f, 0.25f, 0.25f, 0.25f, 0.25f}), 1.0f);
    ASSERT_EQ(i, 0);
    const uint32_t keys[] = {1, 2, 3, 4, 1, 2, 3, 4};
    const uint32_t frames[] = {1, 2, 3, 4, 6, 7, 8, 9};
    for (size_t step = 0; step < std::size(keys); ++step) {
        SCOPED_TRACE(step);
        // At frame 6 an end frame of -1 is the last key of this cycle, frame 9: the state
        // stops on reaching it.
        if (frames[step] == 7) {
            EXPECT_EQ(inst->set_anim_end_frame(0, -1), 9);
        }
        EXPECT_EQ(inst->advance_anim(0, 0.25f), frames[step] != 9);
        EXPECT_EQ(inst->anim_state(0).key, keys[step]);
        EXPECT_EQ(inst->anim_state(0).frame, frames[step]);
    }
    EXPECT_NE(inst->get_anim_flags(0) & MODEL_ANIM_PAUSED, 0u);
}

// A negative end frame counts back from the end of the current cycle; one the state already
// passed is the same frame of the next cycle.
TEST_F(AnimState, NegativeEndFramesCountBackFromTheCycleEnd) {
    model_inst_u* inst = strip();
    ASSERT_NE(inst, nullptr);
    const struct {
        uint32_t frame; // reached by quarter-second steps over five keys: 1 2 3 4 6 7 ...
        int32_t end;
        int32_t expected;
    } cases[] = {{1, -1, 4}, {4, -2, 8}, {4, -1, 4}, {6, -1, 9}, {7, -4, 11}, {0, 2, 2}, {1, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame << " " << c.end);
        const int32_t i = inst->add_anim(animation({0.25f, 0.25f, 0.25f, 0.25f, 0.25f}), 1.0f);
        ASSERT_GE(i, 0);
        while (inst->anim_state(uint32_t(i)).frame < c.frame)
            inst->advance_anim(uint32_t(i), 0.25f);
        ASSERT_EQ(inst->anim_state(uint32_t(i)).frame, c.frame);
        EXPECT_EQ(inst->set_anim_end_frame(uint32_t(i), c.end), c.expected);
        EXPECT_EQ(inst->anim_state(uint32_t(i)).end_frame, c.expected);
        inst->remove_anim(uint32_t(i));
    }
}

TEST_F(AnimState, EndFramesAndRewinding) {
    model_inst_u* inst = strip();
    ASSERT_EQ(inst->add_anim(animation({0.25f, 0.25f, 0.25f, 0.25f, 0.25f}), 1.0f), 0);
    // One step spanning several intervals walks them all and stops exactly on the end frame,
    // keeping the time left over.
    EXPECT_EQ(inst->set_anim_end_frame(0, 3), 3);
    EXPECT_FALSE(inst->advance_anim(0, 1.1f));
    const auto& state = inst->anim_state(0);
    EXPECT_EQ(state.key, 3u);
    EXPECT_EQ(state.key_time, 0.0f);
    EXPECT_NEAR(state.pending, 0.35f, 1e-5f);
    EXPECT_NE(inst->get_anim_flags(0) & MODEL_ANIM_PAUSED, 0u);
    EXPECT_FALSE(inst->advance_anim(0, 0.1f)); // paused

    // A short step only moves the key time.
    inst->resume_anim(0);
    inst->loop_anim_forever(0);
    EXPECT_TRUE(inst->advance_anim(0, -0.35f + 0.1f));
    EXPECT_EQ(state.key, 3u);
    EXPECT_NEAR(state.key_time, 0.1f, 1e-5f);

    inst->rewind_anim(0);
    EXPECT_FALSE(inst->advance_anim(0, 0.1f));
    EXPECT_EQ(state.key, 0u);
    EXPECT_EQ(state.frame, 0u);
    EXPECT_NE(inst->get_anim_flags(0) & MODEL_ANIM_PAUSED, 0u);
}

TEST_F(AnimState, SingleKeysAndTimelessIntervalsHoldTheirKey) {
    model_inst_u* inst = strip();
    // A single key is never left; its frame counter still grows.
    ASSERT_EQ(inst->add_anim(animation({0.5f}), 1.0f), 0);
    EXPECT_TRUE(inst->advance_anim(0, 1.2f));
    EXPECT_EQ(inst->anim_state(0).key, 0u);
    EXPECT_EQ(inst->anim_state(0).frame, 2u);
    EXPECT_NEAR(inst->anim_state(0).key_time, 0.2f, 1e-5f);

    // Intervals that use up no time end the walk after one cycle; the state holds its key.
    const std::vector<float> cases[] = {{0, 0, 0, 0, 0}, {-1, 0, -2}, {0}, {NAN, NAN}};
    for (const std::vector<float>& durations : cases) {
        SCOPED_TRACE(durations.size());
        const int32_t i = inst->add_anim(animation(durations), 1.0f);
        ASSERT_GE(i, 0);
        EXPECT_TRUE(inst->advance_anim(uint32_t(i), 0.1f));
        const uint32_t key = inst->anim_state(uint32_t(i)).key;
        EXPECT_LT(key, durations.size());
        EXPECT_TRUE(inst->advance_anim(uint32_t(i), 0.1f));
        EXPECT_EQ(inst->anim_state(uint32_t(i)).key, key);
        inst->update_deformation();
        inst->remove_anim(uint32_t(i));
    }
    // States are reused slot by slot; an animation driving a bone the geometry lacks is
    // refused.
    EXPECT_EQ(inst->add_anim(animation({1, 1}), 1.0f), 1);
    EXPECT_EQ(inst->add_anim(nullptr, 1.0f), -1);
    EXPECT_EQ(inst->add_anim(animation({1, 1}, {}, 2), 1.0f), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"[model] Model animation '/a/6.kma' is "
                                                 "malformed."});
    EXPECT_DEATH(inst->advance_anim(7, 0.1f), "Index outside array boundaries.");
}

// Intervals shorter than the minimum use no time, and time is never won back from a negative
// one: every file either plays through its positive intervals or holds a key, and one advance
// walks a bounded number of intervals.
TEST_F(AnimState, TinyAndNegativeIntervalsEndEveryAdvance) {
    model_inst_u* inst = strip();
    ASSERT_NE(inst, nullptr);
    struct case_t {
        std::vector<float> durations;
        float dt;
        uint32_t key;   // after two advances of dt
        float key_time; // after two advances of dt
    };
    const case_t cases[] = {
        {{1e-10f, 1e-10f, 1e-10f}, 0.1f, 2, 0}, // held after one cycle
        {{1, -1, 1}, 2.55f, 2, 0.1f},           // -1 passed without time: 5.1 = 1 + 4 x 1 + 0.1
        {{-1e30f, 1e-10f, 0.5f, -1}, 0.3f, 2, 0.1f},   // 0.6 = 0.5 + 0.1
        {{1e-3f, 1e-3f, 1e-3f}, 2.25e-3f, 2, 0.5e-3f}, // the minimum uses time: 4.5 ms
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.durations.size());
        const int32_t i = inst->add_anim(animation(c.durations), 1.0f);
        ASSERT_GE(i, 0);
        EXPECT_TRUE(inst->advance_anim(uint32_t(i), c.dt));
        EXPECT_TRUE(inst->advance_anim(uint32_t(i), c.dt));
        EXPECT_EQ(inst->anim_state(uint32_t(i)).key, c.key);
        EXPECT_NEAR(inst->anim_state(uint32_t(i)).key_time, c.key_time, 1e-5f);
        inst->update_deformation();
        inst->remove_anim(uint32_t(i));
    }
    // A step far longer than the animation walks a bounded number of intervals and keeps the
    // time it did not play for the next advances.
    const int32_t i = inst->add_anim(animation({0.002f, 0.002f, 0.002f}), 1.0f);
    ASSERT_GE(i, 0);
    EXPECT_TRUE(inst->advance_anim(uint32_t(i), 1e6f));
    EXPECT_GT(inst->anim_state(uint32_t(i)).pending, 9e5f);
    // 65536 intervals: key 0 to 1 (frame 1), then 32767 rounds of 1 to 2 and 2 on to 1
    // (three frames each, the wrap skipping one) and one more to key 2.
    const uint32_t frame = inst->anim_state(uint32_t(i)).frame;
    EXPECT_EQ(frame, 1u + 3u * 32767u + 1u);
    EXPECT_TRUE(inst->advance_anim(uint32_t(i), 0.0f));
    EXPECT_GT(inst->anim_state(uint32_t(i)).frame, frame);
}

TEST_F(AnimState, TwoBoneStripSkinsToHandComputedPositions) {
    model_inst_u* inst = strip();
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(inst->add_anim(animation({1, 1}, {0, 90}), 1.0f), 0);
    inst->advance_anim(0, 1.0f); // exactly on key 1: bone 1 turned by 90 degrees about z
    inst->update_deformation();
    const vec3_t* in = inst->model_geom->get_piece_positions(0);
    const vec3_t* out = inst->positions[0];
    const vec3_t* normals = inst->normals[0];
    for (uint32_t v = 0; v < 18; ++v) {
        SCOPED_TRACE(v);
        // Bone 1's skinning matrix takes (x, 0, z) to (1, x - 1, z); the weights of column
        // i = v / 2 are w1 = round(i / 8 x 255) and w0 = 255 - w1.
        const float w1 = float(std::lround(float(v / 2) / 8 * 255)) / 255;
        const float w0 = float(255 - std::lround(float(v / 2) / 8 * 255)) / 255;
        const float x = in[v].x;
        EXPECT_NEAR(out[v].x, w0 * x + w1, 1e-5f);
        EXPECT_NEAR(out[v].y, w1 * (x - 1), 1e-5f);
        EXPECT_NEAR(out[v].z, in[v].z, 1e-5f);
        EXPECT_NEAR(normals[v].x, -w1, 1e-5f);
        EXPECT_NEAR(normals[v].y, w0, 1e-5f);
    }
    inst->skin_part(1); // a part the geometry lacks: nothing to do
    // An unchanged pose is not skinned again; a changed one is.
    vec3_t* copy = const_cast<vec3_t*>(out);
    copy[17] = {9, 9, 9};
    inst->update_deformation();
    EXPECT_EQ(out[17].x, 9.0f);
    inst->advance_anim(0, 0.5f);
    inst->update_deformation();
    EXPECT_NE(out[17].x, 9.0f);
    // Halfway back to key 1 of the loop (from key 1 to key 1): the same pose.
    EXPECT_NEAR(out[17].y, 1.0f, 1e-5f);
}

// Pieces after "bind 1" follow bone 1 wholly: turned with it about its own position, while the
// pieces before it and after "bind -" stay on bone 0. A bind names a bone given before it.
TEST_F(AnimState, BoundPiecesTurnWithTheirBone) {
    model_write::geometry_t g;
    std::string error;
    ASSERT_TRUE(model_write::parse_geometry("bone - 0 0 0\nbone 0 1 0 0\npart p\n"
                                            "box 0 0.2 0.2 0.2\nbind 1\n"
                                            "box 0 0.2 0.2 0.2 2 0 0\nbind -\n"
                                            "box 0 0.2 0.2 0.2 3 0 0\n",
                                            g, error))
        << error;
    model_write::descriptor_t d;
    ASSERT_TRUE(model_write::parse_descriptor(
        "materials 1\nlook default /m/b.mat\nvariant default\npart\nint visible 1\n", d, error))
        << error;
    model_desc_u* desc = model(g, d);
    ASSERT_NE(desc, nullptr);
    model_inst_u* inst = hold<model_inst_u>(desc->create_instance(0, 0, false));
    ASSERT_NE(inst, nullptr);
    ASSERT_EQ(inst->add_anim(animation({1, 1}, {0, 90}), 1.0f), 0);
    inst->advance_anim(0, 1.0f); // on key 1: bone 1 turned by 90 degrees about z
    inst->update_deformation();
    // Each box's centre: bone 1 at x = 1 takes (2, 0, 0) to (1, 1, 0).
    const vec3_t expected[3] = {{0, 0, 0}, {1, 1, 0}, {3, 0, 0}};
    for (uint32_t piece = 0; piece < 3; ++piece) {
        SCOPED_TRACE(piece);
        vec3_t sum = {0, 0, 0};
        const uint32_t n = inst->vertex_counts[piece];
        ASSERT_GT(n, 0u);
        for (uint32_t v = 0; v < n; ++v)
            sum = sum + inst->positions[piece][v];
        EXPECT_NEAR(sum.x / float(n), expected[piece].x, 1e-4f);
        EXPECT_NEAR(sum.y / float(n), expected[piece].y, 1e-4f);
        EXPECT_NEAR(sum.z / float(n), expected[piece].z, 1e-4f);
    }

    for (const char* text :
         {"part p\nbind 0\n", "bone - 0 0 0\npart p\nbind 1\n", "bone - 0 0 0\npart p\nbind x\n",
          "bone - 0 0 0\npart p\nbind\n", "bone - 0 0 0\npart p\nbind 0 1\n"}) {
        SCOPED_TRACE(text);
        model_write::geometry_t refused;
        EXPECT_FALSE(model_write::parse_geometry(text, refused, error));
    }
}

// The pose at the tip of the strip (vertex 17, x = 2, all on bone 1): between two different
// keys, through the loop from the last key back to key 1, blended with the rest pose by the
// strength, and with a turned parent acting after the child's own pose.
TEST_F(AnimState, PosesBetweenKeysWithStrengthAndParent) {
    model_inst_u* inst = strip();
    ASSERT_NE(inst, nullptr);
    const struct {
        const char* name;
        std::vector<float> angles;
        std::vector<float> lifts;
        uint8_t bone;
        float strength;
        float dt;
        float x, y; // of vertex 17
    } cases[] = {
        // A quarter of the way from 0 to 80 degrees: 20 degrees, bone 1 at (1, 0).
        {"between keys",
         {0, 80, 40},
         {},
         1,
         1.0f,
         0.25f,
         1 + std::cos(20 * MATH_DEG_TO_RAD),
         std::sin(20 * MATH_DEG_TO_RAD)},
        // Key 2 (40) on to key 1 (80), a quarter of the way: 50 degrees.
        {"loop",
         {0, 80, 40},
         {},
         1,
         1.0f,
         2.25f,
         1 + std::cos(50 * MATH_DEG_TO_RAD),
         std::sin(50 * MATH_DEG_TO_RAD)},
        // Lifted from 0 to 1 along y, a quarter of the way.
        {"lift", {0, 0, 0}, {0, 1, 0}, 1, 1.0f, 0.25f, 2, 0.25f},
        // 80 degrees at a quarter of the strength: 20 degrees from the rest pose.
        {"strength",
         {80, 80, 80},
         {},
         1,
         0.25f,
         0.25f,
         1 + std::cos(20 * MATH_DEG_TO_RAD),
         std::sin(20 * MATH_DEG_TO_RAD)},
        // Bone 0 at (1, 0) turned by 90 degrees: the tip, 2 along the turned x axis.
        {"parent", {90, 90, 90}, {}, 0, 1.0f, 0.25f, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t i =
            inst->add_anim(animation({1, 1, 1}, c.angles, c.bone, c.lifts), c.strength);
        ASSERT_GE(i, 0);
        inst->advance_anim(uint32_t(i), c.dt);
        inst->update_deformation();
        EXPECT_NEAR(inst->positions[0][17].x, c.x, 1e-4f);
        EXPECT_NEAR(inst->positions[0][17].y, c.y, 1e-4f);
        inst->remove_anim(uint32_t(i));
    }
}

// All states advance together; removing one gives its animation's lock back and takes its
// pose off the bones.
TEST_F(AnimState, StatesAdvanceTogetherAndLeaveTheirPoseOnRemoval) {
    model_inst_u* inst = strip();
    ASSERT_NE(inst, nullptr);
    model_anim_u* turn = animation({0.25f, 0.25f, 0.25f}, {0, 90, 90});
    ASSERT_EQ(inst->add_anim(turn, 1.0f), 0);
    ASSERT_EQ(inst->add_anim(animation({0.25f, 0.25f, 0.25f}), 1.0f), 1);
    EXPECT_TRUE(inst->advance_anims(0.25f));
    EXPECT_EQ(inst->anim_state(0).key, 1u);
    EXPECT_EQ(inst->anim_state(1).key, 1u);
    inst->pause_anim(0);
    inst->pause_anim(1);
    EXPECT_FALSE(inst->advance_anims(0.25f));
    EXPECT_EQ(inst->anim_state(0).key, 1u);
    const vec3_t& tip = inst->positions[0][17];
    inst->remove_anim(1);
    inst->update_deformation();
    EXPECT_NEAR(tip.x, 1.0f, 1e-5f); // the turn of state 0 alone
    EXPECT_NEAR(tip.y, 1.0f, 1e-5f);
    EXPECT_TRUE(turn->item->is_pinned());
    inst->remove_anim(0);
    inst->update_deformation();
    EXPECT_NEAR(tip.x, 2.0f, 1e-5f); // the rest pose
    EXPECT_NEAR(tip.y, 0.0f, 1e-5f);
    EXPECT_FALSE(turn->item->is_pinned());
}

// Tracks and weights name bones with one byte: bones from 256 on keep their identity matrix.
TEST_F(AnimState, BonesFrom256OnAreNotPosed) {
    model_write::geometry_t g;
    g.pieces = {model_write::make_strip(2, 0.5f, 4)};
    g.parts = {{"strip", 1, 0, 0, 0}};
    g.bones.resize(257);
    for (uint32_t b = 1; b < 257; ++b) {
        g.bones[b].parent = uint8_t(b < 256 ? b - 1 : 0);
        g.bones[b].translation = {1, 0, 0};
    }
    model_write::descriptor_t d;
    d.material_count = 1;
    d.looks = {"default"};
    d.materials = {{"/m/b.mat"}};
    d.variants = {"default"};
    d.parts = {{}};
    model_desc_u* desc = model(g, d);
    ASSERT_NE(desc, nullptr);
    auto* inst = hold<model_inst_u>(desc->create_instance(0, 0, false));
    ASSERT_NE(inst, nullptr);
    inst->compute_bones();
    ASSERT_EQ(inst->bone_matrices.count(), 257u);
    EXPECT_EQ(inst->bone_matrices[255].m[3], 255.0f); // 255 steps of 1 along x
    const mat4_t identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    for (int e = 0; e < 16; ++e)
        EXPECT_EQ(inst->bone_matrices[256].m[e], identity.m[e]) << e;
}

// Only visible parts are skinned; a hidden part keeps its pose change pending and is skinned
// once shown.
TEST_F(AnimState, HiddenPartsAreSkinnedWhenShown) {
    model_desc_u* desc = model(sample_geometry(), sample_descriptor());
    ASSERT_NE(desc, nullptr);
    auto* inst = hold<model_inst_u>(desc->create_instance_names("clean", "closed", false));
    ASSERT_NE(inst, nullptr);
    ASSERT_FALSE(inst->part_visible(1));
    // Every vertex follows bone 0; the keys move it by (1, 0, 0).
    ASSERT_GE(inst->add_anim(animation({1, 1}, {}, 0), 1.0f), 0);
    inst->update_deformation();
    const vec3_t* rest = inst->model_geom->get_piece_positions(2);
    EXPECT_NEAR(inst->positions[0][0].x, inst->model_geom->get_piece_positions(0)[0].x + 1, 1e-5f);
    EXPECT_EQ(inst->positions[2][0].x, rest[0].x);
    ASSERT_TRUE(token_from_string("default", inst->variant));
    inst->apply_variant_visibility();
    ASSERT_TRUE(inst->part_visible(1));
    inst->update_deformation();
    EXPECT_NEAR(inst->positions[2][0].x, rest[0].x + 1, 1e-5f);
}

} // namespace
} // namespace kelvo
