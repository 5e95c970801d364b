// The dry and yuv2rgb effects: what the flags word of a dry effect file selects (queue, vertex
// inputs, parameters, samplers) on programmable and fixed-function paths, the per-proto values
// (fog, planar texture coordinates, blend colour, opacity), and the binding messages.
#include "kernel/math/quaternion.h"
#include "kernel/sys_messages.h"
#include "render/r_draw_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// A model packet with a matrix of its own.
class placed_model_u : public pp_model_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit placed_model_u(unit_system_t* system) : pp_model_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Ignored, so that the matrix stays exactly what the test wrote into the member; get_matrix
    // hands that member out unchanged.
    void set_placement(const placement_t&) override {}
    const mat4_t& get_matrix() const override { return matrix; }
    mat4_t matrix;
};
// Holds the end marker alone: matrix is no attribute, so a test sets it by writing to the member
// after the unit is created.
const unit_attribute_t placed_model_u::attributes[] = {
    {&placed_model_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t placed_model_u::descriptor =
    unit_describe("placed_model", "placed_model_u", &unit_create<placed_model_u>,
                  &pp_model_u::descriptor, placed_model_u::attributes);

// a x b, rows by columns (a point p becomes m p: the translation is in elements 3, 7, 11).
mat4_t product(const mat4_t& a, const mat4_t& b) {
    // The result is built apart from the operands, so a and b can be the same matrix as each other
    // or as the variable that receives the result.
    mat4_t out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
    return out;
}

// A rotation by angle about axis, then a move by (x, y, z).
mat4_t turned_and_moved(float angle, const vec3_t& axis, float x, float y, float z) {
    // Elements 3, 7 and 11 are overwritten after the rotation is made, so the move itself is not
    // rotated: the point (0, 0, 0) ends at exactly (x, y, z).
    mat4_t m = quat_to_mat4(quat_from_axis_angle(angle, axis));
    m[3] = x;
    m[7] = y;
    m[11] = z;
    return m;
}

// The helpers share the context's one call log, and two of them clear it: activated just before
// the passes are built, draw_one just before the flush. So bound_names has to be read after
// activated and before the next draw_one, or the binding calls are gone.
class RGenericEffectsTest : public draw_fixture {
  protected:
    // The names the passes of effect asked the context for, in order.
    strings bound_names() const {
        // The uniform's name is the last word of a logged call, so the text after the last space
        // is taken. The result keeps the order of the calls and any repeats, which lets the tests
        // compare whole lists.
        strings out;
        for (const std::string& call : log.named("gfx_uniform_address"))
            out.push_back(call.substr(call.rfind(' ') + 1));
        return out;
    }

    // An effect of the text with its passes built for path, the binding calls logged; null
    // when it has no passes.
    effect_u* activated(const std::string& text, gfx_path_t path) {
        // The log is cleared once the effect is loaded, so that it holds only what init_passes
        // asks of the context. A failed load, a failed init_passes and an empty pass list all come
        // back as null; callers check for null before they touch passes[0].
        effect_u* effect = effect_from(text);
        log.clear();
        if (!effect || !effect->init_passes(&context, path) || effect->passes.empty())
            return nullptr;
        return effect;
    }

    // The cast is unchecked: effect has to be a "dry" one with at least one pass, which a non-null
    // result of activated for a "dry" text gives.
    dry_pass_u* dry_pass(effect_u* effect) {
        return static_cast<dry_pass_u*>(effect->passes[0].get());
    }

    // Draws one proto of the effect (with a fog packet in slot 2) and returns the calls.
    strings draw_one(effect_u* effect, c_item_t* material = nullptr) {
        // own lives until the return, so a material made here outlasts both the queueing and the
        // flush that draws it. The log is cleared between those two steps, so the returned calls
        // are those of the flush alone.
        c_item_ptr_t own = material ? c_item_ptr_t(material) : material_of(effect);
        gfx_queue_proto(proto_of(own.get()));
        log.clear();
        gfx_flush_queues(&context);
        return log.calls;
    }

    // Collects for the whole test unless a test clears it, so one check for no errors after a loop
    // covers every case in it.
    captured_messages_t messages;
};

TEST_F(RGenericEffectsTest, DryFlagsChooseQueueInputsAndParameters) {
    struct case_t {
        uint32_t flags;
        gfx_path_t path;
        uint32_t queue;
        strings names;
    };
    // The names a plain programmable pass asks for. Flags that only choose the queue must not add
    // to them.
    const strings mvp = {"v.position", "transform.mvp_matrix"};
    // For a layered effect the value from bit 20 up picks the queue, and DRY_BLENDED moves it to
    // another group: 1, 3 and 4 give queues 6, 7 and 8 when opaque, while 7, 3 and 4 give queues
    // 2, 3 and 4 when blended. Without DRY_LAYERED the queue is 0, or 1 when blended.
    const case_t cases[] = {
        {0, GFX_PATH_ARB2, 0, mvp},
        {DRY_BLENDED, GFX_PATH_ARB2, 1, mvp},
        {DRY_LAYERED | (3u << 20), GFX_PATH_ARB2, 7, mvp},
        {DRY_LAYERED | (4u << 20), GFX_PATH_ARB2, 8, mvp},
        {DRY_LAYERED | (1u << 20), GFX_PATH_ARB2, 6, mvp},
        {DRY_LAYERED | DRY_BLENDED | (4u << 20), GFX_PATH_ARB2, 4, mvp},
        {DRY_LAYERED | DRY_BLENDED | (3u << 20), GFX_PATH_ARB2, 3, mvp},
        {DRY_LAYERED | DRY_BLENDED | (7u << 20), GFX_PATH_ARB2, 2, mvp},
        {DRY_PLANAR_TEXGEN | DRY_TEXTURED,
         GFX_PATH_ARB2,
         0,
         {"v.position", "transform.mvp_matrix", "texgen_0.gen_x", "texgen_0.gen_y", "texture"}},
        {DRY_VERTEX_COLOR | DRY_TEXTURED,
         GFX_PATH_NV1X,
         0,
         {"v.position", "v.color", "v.tex_coord_0", "transform.p_matrix", "transform.mv_matrix",
          "texture"}},
        {DRY_FOG,
         GFX_PATH_ARB2,
         0,
         {"v.position", "transform.mvp_matrix", "transform.mv_matrix", "fog_color"}},
        // nv2x feeds the combined matrix but keeps fixed-function fog.
        {DRY_FOG, GFX_PATH_NV2X, 0, {"v.position", "transform.mvp_matrix", "transform.mv_matrix"}},
        {DRY_PROJECTED_TEXGEN | DRY_TEXTURE_MATRIX | DRY_TEXTURED,
         GFX_PATH_ARB2,
         0,
         {"v.position", "transform.mvp_matrix", "transform.mv_matrix", "texgen_0.gen_matrix",
          "texmatrix_0", "texture"}},
    };
    // Indexed by the number of the path, so "arb2", "nv1x" and "nv2x" have to stand at 5, 6 and 8.
    // A case with another path needs its name added here, and a longer table if its number is
    // above 8.
    const char* path_names[] = {"", "", "", "", "", "arb2", "nv1x", "", "nv2x"};
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " path " << c.path);
        effect_u* effect = activated(effect_text("dry", c.flags, path_names[c.path], 1), c.path);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->queue, gfx_get_queue(c.queue));
        // Comparing whole lists checks the order too, and fails on a name that was asked for
        // without need.
        EXPECT_EQ(bound_names(), c.names);
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// Every render path by number: which ones feed the combined matrix, and which of those also
// have programmable fog.
TEST(RGenericEffectsPathTest, ProgrammableAndProgrammableFogPaths) {
    // The two lists differ by 8 and 14: those paths take the combined matrix but not programmable
    // fog. Every fog path is also a programmable one.
    const std::vector<uint32_t> programmable = {2, 5, 8, 10, 12, 14, 16, 18, 20, 21, 22};
    const std::vector<uint32_t> fog = {2, 5, 10, 12, 16, 18, 20, 21, 22};
    auto in = [](const std::vector<uint32_t>& list, uint32_t path) {
        return std::find(list.begin(), list.end(), path) != list.end();
    };
    // The loop covers the numbers in neither list as well, such as 0, 1, 23 and 24, for which both
    // functions have to return false.
    for (uint32_t path = 0; path <= 24; ++path) {
        SCOPED_TRACE(path);
        EXPECT_EQ(dry_path_programmable(path), in(programmable, path));
        EXPECT_EQ(dry_path_programmable_fog(path), in(fog, path));
    }
}

TEST_F(RGenericEffectsTest, AnAttributeTheProgramLacksIsLeftOut) {
    // This has to come before activated, because the attributes are looked up while the passes are
    // built.
    context.uniforms.erase("v.color");
    effect_u* effect =
        activated(effect_text("dry", DRY_VERTEX_COLOR | DRY_TEXTURED, "arb2", 1), GFX_PATH_ARB2);
    ASSERT_NE(effect, nullptr);
    // Two of the three inputs remain: the missing colour takes no empty slot, so the texture
    // coordinate moves up to entry 1 of the stream set.
    ASSERT_EQ(dry_pass(effect)->vertex_inputs.count(), 2u);
    draw_one(effect);
    const r_stream_set_t& s = context.last_streams;
    ASSERT_EQ(s.entry_count, 2);
    EXPECT_EQ(s.entries[0].location, 10u); // v.position
    EXPECT_EQ(s.entries[1].location, 12u); // v.tex_coord_0
    // The coordinate is still read 16 bytes into the vertex. Leaving the colour out shortens the
    // list of inputs but does not change the layout of the vertex data.
    EXPECT_EQ(s.entries[1].offset, reinterpret_cast<uintptr_t>(vertices) + 16);
    // A missing vertex attribute is dropped silently, unlike a missing sampler, which is logged as
    // an error.
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// The model-view matrix is view x model and the combined one projection x view x model, with a
// model and a camera that are each turned and moved.
TEST_F(RGenericEffectsTest, PassMatricesComposeProjectionViewAndModelInThisOrder) {
    owner_ptr_t<parameter_packet_u> placed(
        static_cast<parameter_packet_u*>(create_unit_default(&placed_model_u::descriptor)));
    // The axis has unit length (0.36 + 0.64 = 1). Model and camera turn about different axes and
    // both are moved, so a product taken in the wrong order gives other numbers and cannot pass by
    // chance.
    const mat4_t model_matrix = turned_and_moved(0.7f, {0.0f, 0.6f, 0.8f}, 1.0f, -2.0f, 3.0f);
    static_cast<placed_model_u*>(placed.get())->matrix = model_matrix;
    packets[R_PACKET_MODEL] = placed.get();
    auto* view = static_cast<pp_camera_u*>(camera.get());
    view->matrix = turned_and_moved(-0.4f, {1.0f, 0.0f, 0.0f}, 0.5f, 4.0f, -6.0f);
    // Taken from the camera itself, so the test checks only how the three matrices are combined,
    // not what the projection holds.
    const mat4_t projection = view->get_projection(&context);
    const mat4_t model_view = product(view->matrix, model_matrix);
    const mat4_t mvp = product(projection, model_view);

    // The first element spells out std::pair to fix the element type; the bare braces of the
    // second are then converted to it.
    for (auto [path, name] : {std::pair{GFX_PATH_ARB2, "arb2"}, {GFX_PATH_NV1X, "nv1x"}}) {
        SCOPED_TRACE(name);
        effect_u* effect = activated(effect_text("dry", 0, name, 1), path);
        ASSERT_NE(effect, nullptr);
        dry_pass_u* pass = dry_pass(effect);
        c_item_ptr_t material = material_of(effect);
        // update is called directly, without a draw: it fills the matrices of the pass, which are
        // then compared element by element.
        pass->update(proto_of(material.get()));
        for (int i = 0; i < 16; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(pass->model_view[i], model_view[i], 1e-5f);
            // A programmable path gets the combined matrix, while nv1x gets the projection and the
            // model-view matrix separately. So mvp is compared only for arb2 and projection only
            // for nv1x; model_view has to be right on both.
            if (path == GFX_PATH_ARB2)
                EXPECT_NEAR(pass->mvp[i], mvp[i], 1e-5f);
            else
                EXPECT_NEAR(pass->projection[i], projection[i], 1e-5f);
        }
    }
    // placed destroys its packet when the test ends, so the list has to point at the fixture's own
    // model again before then.
    packets[R_PACKET_MODEL] = model.get();
}

TEST_F(RGenericEffectsTest, FogIsSetPerProtoOnFixedPathsAndFedToProgramsOnOthers) {
    auto* fog = static_cast<pp_fog_u*>(create_unit_default(&pp_fog_u::descriptor));
    fog->fog_data = {0.8f, 0.2f, 0.4f, 0.5f};
    owner_ptr_t<parameter_packet_u> fog_owner(fog);
    // Slot 2 is where the dry pass looks for its fog packet. fog_owner keeps ownership and has to
    // outlive the draws below.
    packets.prepend_copy(2, fog);
    struct case_t {
        uint32_t flags;
        gfx_path_t path;
        const char* path_name;
        strings fog_calls; // set_fog, or the fog_color uniform (first value)
    };
    // On the fixed-function paths fog is set even without DRY_FOG, as "set_fog null", so that no
    // earlier draw's fog stays on; arb2 without the flag makes no call. Bits 0x20 and 0x40 each
    // turn the colour black, and from the packet's 0.5 they give 0.5 for 0x20, 0.375 for 0x40 and
    // 0.125 for both.
    const case_t cases[] = {
        {0, GFX_PATH_NV1X, "nv1x", {"set_fog null"}},
        {DRY_FOG, GFX_PATH_NV1X, "nv1x", {"set_fog 2 0 0 0.5 0.8,0.2,0.4,0"}},
        {DRY_FOG | 0x20, GFX_PATH_NV1X, "nv1x", {"set_fog 2 0 0 0.5 0,0,0,0"}},
        {DRY_FOG | 0x40, GFX_PATH_NV1X, "nv1x", {"set_fog 2 0 0 0.375 0,0,0,0"}},
        {DRY_FOG | 0x60, GFX_PATH_NV2X, "nv2x", {"set_fog 2 0 0 0.125 0,0,0,0"}},
        {0, GFX_PATH_ARB2, "arb2", {}},
        {DRY_FOG, GFX_PATH_ARB2, "arb2", {"gfx_uniform /f.fp 4 16 0.8"}},
        {DRY_FOG | 0x20, GFX_PATH_ARB2, "arb2", {"gfx_uniform /f.fp 4 16 0"}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.path_name);
        effect_u* effect = activated(effect_text("dry", c.flags, c.path_name, 1), c.path);
        ASSERT_NE(effect, nullptr);
        draw_one(effect);
        // Both kinds of call go into one list, so a path that set fixed-function fog and also fed
        // the uniform would fail.
        strings seen = log.named("set_fog");
        for (const std::string& call : log.named("gfx_uniform /f.fp"))
            seen.push_back(call);
        EXPECT_EQ(seen, c.fog_calls);
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(RGenericEffectsTest, PacketsTheProtoLacksAreReportedOnceAndTheirParametersLeftUnset) {
    // The fixture's list has two slots (camera and model); slot 3 gets a packet of another class.
    auto* fog = static_cast<pp_fog_u*>(create_unit_default(&pp_fog_u::descriptor));
    owner_ptr_t<parameter_packet_u> fog_owner(fog);
    struct case_t {
        uint32_t flags;
        gfx_path_t path;
        const char* path_name;
        strings fog_calls;
        std::string missing;
    };
    // Black fog (0x20) on arb2 needs nothing from the packet, so the uniform is still set and
    // nothing is reported. On nv1x a missing packet is not reported either: fog is set with zeros.
    const case_t cases[] = {
        {DRY_VERTEX_COLOR | DRY_FOG, GFX_PATH_ARB2, "arb2", {}, "pp_fog packet in slot 2"},
        {DRY_FOG | 0x20, GFX_PATH_ARB2, "arb2", {"gfx_uniform /f.fp 4 16 0"}, ""},
        {DRY_VERTEX_COLOR | DRY_FOG, GFX_PATH_NV1X, "nv1x", {"set_fog 2 0 0 0 0,0,0,0"}, ""},
        {DRY_PROJECTED_TEXGEN, GFX_PATH_ARB2, "arb2", {}, "drypp_texprojection packet in slot 3"},
        {DRY_TEXTURE_MATRIX, GFX_PATH_ARB2, "arb2", {}, "drypp_texmatrix packet in slot 4"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.path_name);
        captured_messages_t case_messages;
        // Cuts off what the previous case added. For projected texgen the list then grows to four
        // slots and gets a fog packet where a texture projection is expected, so a packet of the
        // wrong class is reported just like an absent one.
        packets.resize(2);
        if (c.flags & DRY_PROJECTED_TEXGEN) {
            packets.resize(4);
            packets[R_PACKET_SCENE_LIGHT] = fog;
        }
        effect_u* effect = activated(effect_text("dry", c.flags, c.path_name, 1), c.path);
        ASSERT_NE(effect, nullptr);
        const std::string name = effect->get_description_name();
        c_item_ptr_t material = material_of(effect);
        // The second frame draws the same effect and material again: the draw still happens, but
        // the message must not be repeated, so expected holds one entry at most.
        for (int frame = 0; frame < 2; ++frame) {
            draw_one(effect, material.get());
            EXPECT_EQ(log.named("gfx_draw").size(), 1u);
            strings seen = log.named("set_fog");
            for (const std::string& call : log.named("gfx_uniform /f.fp"))
                seen.push_back(call);
            EXPECT_EQ(seen, c.fog_calls);
        }
        EXPECT_TRUE(log.named("gfx_uniform /v.vp 15 19").empty()); // texgen_0.gen_matrix
        EXPECT_TRUE(log.named("gfx_uniform /v.vp 15 20").empty()); // texmatrix_0
        strings expected;
        if (!c.missing.empty())
            expected.push_back("[r_effect] Effect " + name + " needs a " + c.missing +
                               "; the parameter is not set.");
        EXPECT_EQ(case_messages.texts(MSG_ERROR), expected);
    }
}

TEST_F(RGenericEffectsTest, PlanarCoordinatesFollowWorldXAndZSnappedToWholeTiles) {
    // The offset is the camera position cut to whole tiles: x = 25 with tile size 10 gives 20, and
    // 20 / 10 = 2, so u = 0.1 x - 2 and is 0.5 at the camera. As the offset is a whole number, a
    // repeating texture stays in place while the coordinates stay small.
    effect_u* effect =
        activated(effect_text("dry", DRY_PLANAR_TEXGEN | DRY_TEXTURED, "arb2", 1), GFX_PATH_ARB2);
    ASSERT_NE(effect, nullptr);
    auto* view = static_cast<pp_camera_u*>(camera.get());
    view->matrix[3] = -25.0f; // the camera at (25, 0, -7)
    view->matrix[11] = 7.0f;
    // The inverse is set by hand to match: for a pure move it is the same move with its signs
    // turned.
    view->matrix_inv[3] = 25.0f;
    view->matrix_inv[11] = -7.0f;
    c_item_ptr_t material = material_of(effect);
    {
        // The block ends the lock on the material before update reads the tile sizes from it.
        material_lock_t locked(material.get());
        locked.data()->color[MATERIAL_AUX_FIRST][0] = 10.0f; // tile sizes x and z
        locked.data()->color[MATERIAL_AUX_FIRST][1] = 4.0f;
    }
    r_proto_t* proto = proto_of(material.get());
    dry_pass_u* pass = dry_pass(effect);
    pass->update(proto);
    EXPECT_FLOAT_EQ(pass->gen_x.x, 0.1f);
    EXPECT_FLOAT_EQ(pass->gen_x.w, -2.0f); // -(25 - 5) / 10
    EXPECT_FLOAT_EQ(pass->gen_y.z, 0.25f);
    EXPECT_FLOAT_EQ(pass->gen_y.w, 1.0f); // -(-7 - -3) / 4
    EXPECT_EQ(pass->gen_x.y, 0.0f);
    EXPECT_EQ(pass->gen_y.x, 0.0f);
    // The combined matrix is projection x view x model (identity); the projection maps x in
    // 0..2 to -1..1 and flips z: x moves by -25 - 1, z by -7.
    EXPECT_FLOAT_EQ(pass->mvp[3], -26.0f);
    EXPECT_FLOAT_EQ(pass->mvp[11], -7.0f);
}

TEST_F(RGenericEffectsTest, ConstantBlendColourComesFromTheTintWhenTheContextCanBlendWithIt) {
    effect_u* effect = activated(effect_text("dry", DRY_CONSTANT_BLEND, "arb2", 1), GFX_PATH_ARB2);
    ASSERT_NE(effect, nullptr);
    c_item_ptr_t material = material_of(effect);
    {
        material_lock_t locked(material.get());
        float* tint = locked.data()->color[0];
        tint[0] = 0.25f, tint[1] = 0.5f, tint[2] = 0.75f, tint[3] = 1.0f;
    }
    draw_one(effect, material.get());
    EXPECT_EQ(log.named("gfx_blend_color"), strings{"gfx_blend_color 0.25,0.5,0.75,1"});
    // The effect is not rebuilt, so this shows that the context's ability is checked at each draw
    // and not once when the passes are built.
    context.constant_blend = false;
    draw_one(effect, material.get());
    EXPECT_TRUE(log.named("gfx_blend_color").empty());
}

TEST_F(RGenericEffectsTest, Yuv2RgbDrawsFromQueueSixWithTheMaterialsOpacity) {
    write_file("/planes.ts", "y_plane : material.texture[0]\nu_plane : material.texture[1]\n"
                             "v_plane : material.texture[2]\n");
    std::string text = effect_text("yuv2rgb", 0, "arb2", 1);
    // The count 5 is the length of "/t.ts"; the new path may be longer, as replace shifts the rest
    // of the text.
    text.replace(text.find("/t.ts"), 5, "/planes.ts");
    effect_u* effect = activated(text, GFX_PATH_ARB2);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->queue, gfx_get_queue(YUV2RGB_QUEUE));
    EXPECT_EQ(bound_names(), (strings{"v.position", "v.tex_coord_0", "transform.mvp_matrix",
                                      "opacity", "y_plane", "u_plane", "v_plane"}));
    c_item_ptr_t material = material_of(effect);
    {
        material_lock_t locked(material.get());
        locked.data()->color[MATERIAL_AUX_FIRST][0] = 0.5f;
    }
    draw_one(effect, material.get());
    EXPECT_EQ(log.named("gfx_uniform /f.fp"), strings{"gfx_uniform /f.fp 1 22 0.5"});
    // The planes are bound in the order y, u, v, and a plane without a sampler object still gets
    // its call, with null.
    EXPECT_EQ(log.named("gfx_sampler_object"),
              (strings{"gfx_sampler_object null /f.fp 23", "gfx_sampler_object null /f.fp 24",
                       "gfx_sampler_object null /f.fp 25"}));
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(RGenericEffectsTest, SamplerBindingFailuresAreLoggedAndTheRestOfThePassIsBound) {
    write_file("/other.ts", "diffuse : material.texture[0]\n");
    struct case_t {
        const char* from;
        const char* to;
        bool program_knows_sampler;
        std::string message;
    };
    // The three cases break a different link each: no fragment program at all, a program without
    // the sampler, and a texture setup that names another sampler. An empty from leaves the text
    // as it is.
    const case_t cases[] = {
        {"fragment_setup : \"/f.fp\"", "fragment_setup : \"\"", true,
         "[r_effect] No shader item provided for sampler binding (texture)"},
        {"", "", false,
         "[r_effect] Sampler binding (texture) not found in fragment program (/f.fp)"},
        {"\"/t.ts\"", "\"/other.ts\"", true,
         "[r_effect] Sampler binding (texture) not found (/f.fp - /other.ts)"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.message);
        captured_messages_t case_messages;
        std::string text = effect_text("dry", DRY_TEXTURED, "arb2", 1);
        if (*c.from)
            text.replace(text.find(c.from), strlen(c.from), c.to);
        if (!c.program_knows_sampler)
            context.uniforms.erase("texture");
        effect_u* effect = activated(text, GFX_PATH_ARB2);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(case_messages.texts(MSG_ERROR), strings{c.message});
        // Only the sampler is left out: the pass is still built, with its position and texture
        // coordinate inputs.
        EXPECT_EQ(dry_pass(effect)->samplers.count(), 0u);
        EXPECT_EQ(dry_pass(effect)->vertex_inputs.count(), 2u);
        // Puts back what the second case erased; without it the third case would fail on the
        // program and never reach the texture setup.
        context.uniforms["texture"] = 21;
    }
}

TEST_F(RGenericEffectsTest, OnlyTheDefaultPassClassCanBeCreated) {
    // An unknown pass class leaves the effect without a usable pass, which activated turns into
    // null.
    EXPECT_EQ(activated(effect_text("dry", 0, "arb2", 1, "fancy"), GFX_PATH_ARB2), nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{"[r_effect] Failed to create pass unit!"});
}

} // namespace
} // namespace kelvo
