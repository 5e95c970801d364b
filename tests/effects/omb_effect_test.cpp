// The game's effect family over a recording context: the queue table, what each class binds on
// each render path, the pass names the classes accept, the per-proto values (flat lighting,
// fog, texture generation, paint colour) and the fixed-function state.
#include "effects/family/omb_effect_classes.h"
#include "kernel/cvar/cvar.h"
#include "kernel/sys_messages.h"
#include "render/r_draw_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// In these rows 0x10 alone gives queue 1. Once 0x200 is set, the number stored from bit 20 upwards
// picks the queue. With 0x10 also set, 3 gives queue 3, 4 gives queue 4 and 7 lands in queue 2.
// Without 0x10, the values 0, 3 and 4 give queues 6, 7 and 8. Adding 0x10000 to the row that gives
// 4 moves it to 5.
TEST(OmbEffectQueueTest, FlagsChooseTheQueue) {
    const struct {
        uint32_t flags;
        uint32_t queue;
    } cases[] = {
        {0x0, 0},
        {0x10, 1},
        {0x210 | (4u << 20), 4},
        {0x210 | (3u << 20), 3},
        {0x210 | (7u << 20), 2},
        {0x200, 6},
        {0x200 | (3u << 20), 7},
        {0x200 | (4u << 20), 8},
        {0x10000 | 0x210 | (4u << 20), 5},
    };
    // The flags are streamed in hex so that a failing row can be found in the table, where the
    // flags are written in hex too.
    for (const auto& c : cases)
        EXPECT_EQ(omb_effect_queue_index(c.flags), c.queue) << std::hex << c.flags;
}

// An effect of the abstract base itself: its class adds no descriptor of its own.
class bare_effect_u : public omb_effect_u {
  public:
    // The class exists to make the abstract base constructible. It leaves clone() to the base,
    // which is the behaviour under test.
    explicit bare_effect_u(unit_system_t* system) : omb_effect_u(system) {}
    // Null is enough here, because the clone test never builds passes for this effect.
    effect_pass_u* create_pass(const char*) override { return nullptr; }
};

// The abstract bases refuse a clone from their own class's code; the concrete classes copy
// through their attribute tables.
TEST(OmbEffectCloneDeathTest, AbstractBasesStopAndConcreteClassesCopy) {
    // The bank and the system are locals that must outlive the units made from them, so they are
    // declared first: locals are destroyed in reverse order.
    unit_bank_t bank;
    unit_system_t system(&bank);
    bare_effect_u effect(&system);
    omb_effect_pass_u pass(&system);
    // The death test runs the clone in a child process, so the abort does not end this test and
    // the second check still runs. The pattern accepts any line number, which lets omb_effect.cpp
    // be edited freely, and `[^\n]*` keeps the match on a single line of output.
    EXPECT_DEATH(effect.clone(), "omb_effect\\.cpp\\([0-9]+\\): [^\n]*omb_effect_u::clone\\(\\) "
                                 "const: Can not clone instance of abstract class omb_effect_u\\.");
    EXPECT_DEATH(
        pass.clone(),
        "omb_effect\\.cpp\\([0-9]+\\): [^\n]*omb_effect_pass_u::clone\\(\\) const: Can not "
        "clone instance of abstract class omb_effect_pass_u\\.");

    // One effect and one pass stand for the concrete classes. Both are created and cloned through
    // unit_base_t, so the copy has to find its own class; a clone that fell back to a base would
    // report another descriptor than d.
    for (const unit_descriptor_t* d :
         {&omb_untextured_u::descriptor, &omb_projection_pass_u::descriptor}) {
        SCOPED_TRACE(d->type_name);
        owner_ptr_t<unit_base_t> source(system.create_unit(d));
        ASSERT_NE(source.get(), nullptr);
        owner_ptr_t<unit_base_t> copy(source->clone());
        ASSERT_NE(copy.get(), nullptr);
        EXPECT_EQ(copy->get_descriptor(), d);
    }
    // The owners in the loop have released their units by now, while the bank and the system still
    // exist. Pending destruction is carried out here, before those two locals go out of scope at
    // the end of the test.
    unit_flush_deferred_destroy();
}

// Fixture that registers the effect family, gives every program name a location that can be turned
// back into the name, and fills the packet list. A test normally calls built() for an effect with
// one pass, makes a material and a proto from it, and then either calls update() and reads
// omb_block, or calls draw() and reads the log. Packet values may be changed between those steps,
// because the pass reads them when it updates or draws.
class OmbEffectTest : public draw_fixture {
  protected:
    void SetUp() override {
        // A fatal failure inside the base SetUp returns from that function alone. The macro turns
        // it into a return from this one too, so nothing below runs on a half-made fixture.
        ASSERT_NO_FATAL_FAILURE(draw_fixture::SetUp());
        // Registration comes before the packets and effects are created; it adds the cvar and the
        // packet classes that the tests look up.
        ASSERT_TRUE(omb_effects_register());
        // Every name is known to the programs: each gets a location of its own.
        context.uniform_answer = [this](c_item_t*, const char* name) {
            // The item argument is ignored, so a name has the same location in every program of a
            // test. Asking twice returns the first answer, which keeps the two maps exact inverses
            // of each other.
            auto found = locations.find(name);
            if (found != locations.end())
                return found->second;
            // The size is read before the insertion below, so the first name gets 100, the second
            // 101 and so on, without gaps or repeats.
            const int32_t location = int32_t(locations.size()) + 100;
            locations[name] = location;
            // bindings() and the parameter source test use this reverse entry to print names
            // instead of bare locations.
            names[location] = name;
            return location;
        };
        // One setup file serves every class: it lists each sampler name that the expected bindings
        // mention, all fed from the material's first texture. A class picks the names it wants, so
        // the samplers in a result show the choice of the class and not the contents of the file.
        write_file("/t.ts", "texture_base : material.texture[0]\n"
                            "texture_over : material.texture[0]\n"
                            "texture_mask : material.texture[0]\n"
                            "texture_spec : material.texture[0]\n"
                            "texture_reflection : material.texture[0]\n"
                            "texture_normal : material.texture[0]\n"
                            "texture_attenuation : material.texture[0]\n"
                            "normcube : material.texture[0]\n");
        // The order is fixed by the accessors: sun() reads index 0, the truck light is read at
        // index 1 and paint() reads index 2, each with an unchecked static_cast. Moving an entry
        // here would make those casts treat a packet as the wrong class.
        for (const unit_descriptor_t* d :
             {&ombpp_scene_light_u::descriptor, &ombpp_truck_light_u::descriptor,
              &ombpp_paint_u::descriptor, &ombpp_texcoordinate_u::descriptor}) {
            own_packets.emplace_back(static_cast<parameter_packet_u*>(create_unit_default(d)));
        }
        // The fog has an owner of its own, apart from own_packets, so the indexes used by sun()
        // and paint() do not count it.
        fog = static_cast<parameter_packet_u*>(create_unit_default(&pp_fog_u::descriptor));
        packets.prepend_copy(2, fog.get());
        // The list is given the plain pointer; own_packets remains the owner and has to hold the
        // packets for as long as the list is used.
        for (auto& p : own_packets)
            packets.prepend_copy(packets.count(), p.get());
    }

    void TearDown() override {
        // GoogleTest calls TearDown even after SetUp has failed, so the cvar may not exist yet.
        // When it does, its value goes back to 0.4 while it is still registered, because the flat
        // lighting test leaves another string in it.
        cvar_t* flat = cvar_find("fx_flat_factor");
        if (flat)
            flat->set("0.4");
        omb_effects_unregister();
        // The packets are released by hand because members of this fixture would otherwise live
        // until its destructor, which runs after the base TearDown has already taken its own state
        // apart.
        own_packets.clear();
        fog = nullptr;
        draw_fixture::TearDown();
    }

    // Relies on the scene light being first in the list that SetUp walks. The pointer belongs to
    // own_packets and is not to be released by the caller.
    ombpp_scene_light_u* sun() { return static_cast<ombpp_scene_light_u*>(own_packets[0].get()); }
    ombpp_paint_u* paint() { return static_cast<ombpp_paint_u*>(own_packets[2].get()); }

    // Gives the word that the effect text uses for a render path, so that the technique's
    // predicate matches the path passed to init_passes. A value the switch does not list becomes
    // "sm2x"; a new path therefore needs a case of its own, or its effect is written for the wrong
    // predicate.
    static const char* rfx_path(uint32_t path) {
        switch (path) {
        case GFX_PATH_GL1X:
            return "arb";
        case GFX_PATH_ARB1:
            return "arb1";
        case GFX_PATH_NV1X:
            return "nv1x";
        case GFX_PATH_NV2X:
            return "nv2x";
        case GFX_PATH_R2XX:
            return "r2xx";
        case GFX_PATH_ARB2:
            return "arb2";
        default:
            return "sm2x";
        }
    }

    // The effect of class cls with one pass named pass_name, built for path.
    effect_u* built(const char* cls, uint32_t flags, uint32_t path,
                    const char* pass_name = "default") {
        // Null covers three failures: the text gave no effect, the passes could not be set up on
        // this path, or their number is not one. The last test is what allows pass_of() to read
        // passes[0] without checking. Callers assert on the result and do not delete it.
        effect_u* effect = effect_from(effect_text(cls, flags, rfx_path(path), 1, pass_name));
        if (!effect || !effect->init_passes(&context, path) || effect->passes.size() != 1)
            return nullptr;
        return effect;
    }

    // Takes the first pass and needs init_passes to have run. The cast is unchecked and holds for
    // effects of this family, whose passes derive from omb_effect_pass_u.
    static omb_effect_pass_u* pass_of(effect_u* effect) {
        return static_cast<omb_effect_pass_u*>(effect->passes[0].get());
    }

    // What a pass bound, in order: "a:<name>@<slot>" for attributes, "v:" and "f:" for vertex
    // and fragment parameters, "s:" for samplers.
    strings bindings(const omb_effect_pass_u* pass) {
        // The groups come out in a fixed order, whatever order the pass bound them in across
        // groups; within a group the pass's own order is kept. Expected lists must follow the same
        // order. A location that was never handed out would appear as a prefix with an empty name,
        // since operator[] adds a blank entry; this is also why the method is not const.
        strings out;
        for (const effect_attribute_t& a : pass->vertex_inputs)
            out.push_back("a:" + names[a.location] + "@" + std::to_string(a.slot));
        for (const effect_param_t& p : pass->vertex_params)
            out.push_back("v:" + names[p.location]);
        for (const effect_param_t& p : pass->fragment_params)
            out.push_back("f:" + names[p.location]);
        for (const effect_sampler_t& s : pass->samplers)
            out.push_back("s:" + names[s.location]);
        return out;
    }

    // Draws one proto of effect's material and returns the calls.
    strings draw(effect_u* effect, c_item_ptr_t material = {}) {
        // The material is held by value until the return, so it outlives the flush that draws the
        // queued proto, including when it was created here.
        if (!material.get())
            material = material_of(effect);
        gfx_queue_proto(proto_of(material.get()));
        // Cleared between queueing and flushing, so that calls made while the effect, the material
        // and the proto were set up do not count. The log is left filled afterwards, and several
        // tests query it by call name instead of using the returned list.
        log.clear();
        gfx_flush_queues(&context);
        return log.calls;
    }

    // Both maps start empty for each test, because GoogleTest builds a new fixture object every
    // time. The numbers therefore depend on the order of lookups within one test, and the tests
    // compare names for that reason.
    std::map<std::string, int32_t> locations;
    std::map<int32_t, std::string> names;
    owner_ptr_t<parameter_packet_u> fog;
    std::vector<owner_ptr_t<parameter_packet_u>> own_packets;
    // Collects messages so that tests can compare the exact error texts, or require that there are
    // none.
    captured_messages_t messages;
};

// Compares the whole binding list, so a missing, an extra and a reordered binding all fail. The
// constants below are the runs that many rows share.
TEST_F(OmbEffectTest, ClassesBindTheirStreamsParametersAndSamplersPerPath) {
    const strings lit = {"a:v.position@0", "a:v.normal@2", "a:v.color@3"};
    // This local hides the fixture's sun() inside the test, so the packet accessor cannot be
    // called here by its plain name.
    const strings sun = {"v:sun.es_direction", "v:sun.ambient", "v:sun.diffuse", "v:sun.specular"};
    const strings truck = {"v:truck.es_position", "v:truck.es_direction", "v:truck.spot_exponent",
                           "v:truck.attenuation", "v:truck.ambient",      "v:truck.diffuse",
                           "v:truck.specular"};
    // Rows with a programmable vertex stage bind the combined matrix and the model-view matrix.
    // Rows on fixed paths bind the projection and model-view matrices separately, and no sun or
    // truck parameters, because those lights go through fixed-function state.
    const strings mvp = {"v:transform.mvp_matrix", "v:transform.mv_matrix"};
    const strings fixed = {"v:transform.p_matrix", "v:transform.mv_matrix"};
    // Keeps the order of its parts, which matters because the result is compared element by
    // element.
    auto join = [](std::initializer_list<strings> parts) {
        strings out;
        for (const strings& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct case_t {
        const char* cls;
        uint32_t path;
        uint32_t flags;
        const char* pass_name;
        strings bound;
    };
    // In these rows paths 1 and 3 are fixed, 8 and 14 have programmable vertices with fixed fog,
    // and 21 also binds fog_color. Generated coordinates replace a stream: 0xE0 is 0x20, 0x40 and
    // 0x80 together, so the triple textured row has three gen_x and gen_y pairs and no tex_coord
    // attribute. Flag 0x1 drops the normal stream for omb_untextured but not for
    // omb_none_spec_add_env, which still lists all of `lit`.
    const case_t cases[] = {
        {"omb_untextured", 21, 0, "default", join({lit, mvp, sun, truck, {"f:fog_color"}})},
        // Flat lighting: no normal stream; fixed lights and fog bind nothing.
        {"omb_untextured", 1, 0x1, "default", join({{"a:v.position@0", "a:v.color@3"}, fixed})},
        {"omb_single_textured", 3, 0x20 | 0x1000, "default",
         join({lit,
               fixed,
               {"v:texgen_0.gen_x", "v:texgen_0.gen_y", "v:texmatrix_0", "s:texture_base"}})},
        {"omb_double_textured", 1, 0, "default",
         join({lit, {"a:t.tex_coord_0@8"}, fixed, {"s:texture_base"}})},
        // R2XX: programmable vertices, fixed fog.
        {"omb_double_textured", 14, 0, "default",
         join({lit,
               {"a:t.tex_coord_0@8", "a:t.tex_coord_1@9"},
               mvp,
               sun,
               truck,
               {"s:texture_base", "s:texture_over"}})},
        {"omb_double_textured_blend", 21, 0x4, "default",
         join({lit,
               {"a:t.tex_coord_0@8", "a:t.tex_coord_1@9"},
               mvp,
               sun,
               truck,
               {"f:fog_color", "f:blend", "s:texture_base", "s:texture_over"}})},
        {"omb_double_textured_env", 3, 0, "arb1_1",
         join({lit, {"a:t.tex_coord_0@8"}, fixed, {"s:texture_base"}})},
        {"omb_double_textured_env", 3, 0, "arb1_2",
         join({lit,
               {"a:t.tex_coord_0@8"},
               fixed,
               {"v:texgen_1.env_matrix", "f:environment", "s:texture_base",
                "s:texture_reflection"}})},
        // NV2X: fixed fog, "fresnel" with "normcube".
        {"omb_double_textured_env", 8, 0, "default",
         join({lit,
               {"a:t.tex_coord_0@8"},
               mvp,
               sun,
               truck,
               {"v:texgen_1.env_matrix"},
               {"f:environment", "f:fresnel", "s:normcube", "s:texture_base",
                "s:texture_reflection"}})},
        {"omb_none_spec_add_env", 21, 0x1, "arb", join({lit, mvp, sun, truck, {"f:fog_color"}})},
        {"omb_none_spec_add_env", 3, 0, "pass_1", join({lit, fixed, {"f:tint", "s:texture_base"}})},
        {"omb_dif_opac_add_env", 3, 0, "pass_1",
         join({lit, {"a:t.tex_coord_0@8"}, fixed, {"f:tint", "s:texture_base"}})},
        {"omb_dif_opac_add_env", 14, 0, "pass_2",
         join({lit,
               mvp,
               sun,
               truck,
               {"v:texgen_1.env_matrix"},
               {"f:environment", "f:fresnel", "s:normcube", "s:texture_reflection"}})},
        {"omb_light", 21, 0, "default",
         join({{"a:v.position@0", "a:v.color@3"}, mvp, {"f:fog_color"}})},
        {"omb_triple_textured", 21, 0xE0, "default",
         join({lit,
               mvp,
               sun,
               truck,
               {"v:texgen_0.gen_x", "v:texgen_0.gen_y", "v:texgen_1.gen_x", "v:texgen_1.gen_y",
                "v:texgen_2.gen_x", "v:texgen_2.gen_y", "f:fog_color", "s:texture_base",
                "s:texture_mask", "s:texture_over"}})},
        {"omb_triple_textured", 3, 0, "arb1_2",
         join({lit,
               {"a:t.tex_coord_1@9", "a:t.tex_coord_2@10"},
               fixed,
               {"s:texture_mask", "s:texture_over"}})},
        {"omb_triple_textured_env", 21, 0, "default",
         join({lit,
               {"a:t.tex_coord_0@8"},
               mvp,
               sun,
               truck,
               {"v:texgen_2.env_matrix"},
               {"f:fog_color", "f:environment", "f:paint_color", "s:texture_base", "s:texture_spec",
                "s:texture_reflection"}})},
        {"omb_sky", 1, 0, "default",
         join({lit, {"a:t.tex_coord_0@8"}, fixed, {"f:blend", "s:texture_base"}})},
        {"omb_water", 14, 0, "default",
         join({lit,
               mvp,
               sun,
               truck,
               {"v:water.ws_eye_position", "v:water.water_fog_distances", "v:water.water_color",
                "v:water.horizon_color", "s:texture_normal", "s:texture_reflection",
                "s:normcube"}})},
        {"omb_water", 3, 0, "default",
         join({lit,
               fixed,
               {"v:water.ws_eye_position", "v:water.water_fog_distances", "v:water.water_color",
                "v:water.horizon_color", "s:texture_base"}})},
        {"omb_projection", 3, 0, "default",
         join({{"a:v.position@0", "a:v.normal@2"},
               fixed,
               {"v:texgen_projection", "v:texgen_attenuation", "s:texture_base",
                "s:texture_attenuation"}})},
        {"omb_projection", 21, 0, "default",
         join({{"a:v.position@0", "a:v.normal@2"},
               mvp,
               {"v:texgen_projection", "v:es_projection_direction", "f:fog_color", "s:texture_base",
                "s:texture_attenuation"}})},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cls << " path " << c.path << " flags " << std::hex
                                        << c.flags << " " << c.pass_name);
        // Each row builds a new effect. The assert ends the whole test at the first row that
        // cannot be built, since pass_of() would otherwise read through null.
        effect_u* effect = built(c.cls, c.flags, c.path, c.pass_name);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(bindings(pass_of(effect)), c.bound);
        // None of the flags in the table contains 0x10 or 0x200, so the flags alone lead to queue
        // 0. The projection class is placed in queue 2 although its flags are 0, which shows that
        // its queue does not come from the flag rule.
        const uint32_t queue = std::string(c.cls) == "omb_projection" ? 2 : 0;
        EXPECT_EQ(effect->queue, gfx_get_queue(queue));
    }
    // Checked once for all rows: a name that a class asked for and did not find may be reported
    // without making the build fail.
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{});
}

TEST_F(OmbEffectTest, PassNamesGiveTheirIndexAndMarks) {
    // Written out in full because built() makes effects with a single pass, and this check needs
    // two passes that get different indexes within one technique.
    effect_u* triple =
        effect_from("effect \"e\" { render { class : \"omb_triple_textured\" technique_count : 1\n"
                    "technique { predicate { path : nv1x } pass_count : 2\n"
                    "pass { class : \"nv1x_1\" state_setup : \"/s.rs\" texture_setup : \"/t.ts\" "
                    "vertex_setup : \"/v.vp\" fragment_setup : \"/f.fp\" }\n"
                    "pass { class : \"nv1x_2\" state_setup : \"/s.rs\" texture_setup : \"/t.ts\" "
                    "vertex_setup : \"/v.vp\" fragment_setup : \"/f.fp\" } } } }\n");
    ASSERT_NE(triple, nullptr);
    ASSERT_TRUE(triple->init_passes(&context, GFX_PATH_NV1X));
    // Must hold before the element reads below, which index the list without a check.
    ASSERT_EQ(triple->passes.size(), 2u);
    EXPECT_EQ(pass_of(triple)->pass_index, 1u);
    EXPECT_EQ(static_cast<omb_effect_pass_u*>(triple->passes[1].get())->pass_index, 2u);
    EXPECT_FALSE(pass_of(triple)->no_specular); // the triple textured class marks nothing

    // The number at the end of a name becomes the index, and "arb" without a number gives 0. A
    // first environment pass is marked no_specular and a second one black_fog. Names are compared
    // with case, so "NV1X_1" is refused where "nv1x_1" was accepted above. They also belong to a
    // class: "arb" is accepted by omb_none_spec_add_env and refused by omb_untextured.
    const struct {
        const char* cls;
        const char* pass_name;
        bool made;
        uint32_t index;
        bool no_specular, black_fog;
    } cases[] = {
        {"omb_double_textured_env", "arb1_1", true, 1, true, false},
        {"omb_double_textured_env", "arb1_2", true, 2, false, true},
        {"omb_triple_textured_env", "nv1x_2", true, 2, false, true},
        {"omb_none_spec_add_env", "arb", true, 0, false, false},
        {"omb_triple_textured", "NV1X_1", false, 0, false, false},
        {"omb_untextured", "arb", false, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cls << " " << c.pass_name);
        // Messages accumulate over the test, so the errors of an earlier row are dropped before
        // the exact comparison below.
        messages.lines.clear();
        // The path stays ARB1 for every row, including the one named "nv1x_2". Acceptance of a
        // name thus depends on the class and not on the path in use.
        effect_u* effect = built(c.cls, 0, GFX_PATH_ARB1, c.pass_name);
        EXPECT_EQ(effect != nullptr, c.made);
        if (!effect) {
            // A refused name makes create_pass yield nothing; the effect then reports exactly this
            // one error and init_passes fails, so built() returns null.
            EXPECT_EQ(messages.texts(MSG_ERROR), strings{"[r_effect] Failed to create pass unit!"});
            continue;
        }
        EXPECT_EQ(pass_of(effect)->pass_index, c.index);
        EXPECT_EQ(bool(pass_of(effect)->no_specular), c.no_specular);
        EXPECT_EQ(bool(pass_of(effect)->black_fog), c.black_fog);
    }
}

// Folding adds factor times diffuse to the ambient and clears the diffuse. For the second row the
// red channel is 0.1 + 0.4 * 0.5 = 0.3 and the blue one 0.3 + 0.4 * 1.0 = 0.7.
TEST_F(OmbEffectTest, FlatLightingFoldsTheDiffuseIntoTheAmbient) {
    sun()->ambient = {0.1f, 0.2f, 0.3f, 0.0f};
    sun()->diffuse = {0.5f, 0.5f, 1.0f, 0.0f};
    paint()->color = {0.5f, 1.0f, 0.0f, 1.0f};
    paint()->use_color = true;
    cvar_t* flat = cvar_find("fx_flat_factor");
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->get_string(), std::string("0.4"));
    // The factor string is read as a number from its start. "abc" has none and counts as 0, so the
    // ambient stays while the diffuse is still cleared. "-1.5e1x" reads as -15 and gives 0.1 - 15
    // * 0.5 = -7.4 for red. Flag 0x2 multiplies both colours by the paint, so 0.1 * 0.5 = 0.05;
    // with 0x1 added, the fold contributes 0.4 * 0.25 = 0.1 more.
    const struct {
        uint32_t flags;
        const char* factor;
        vec4_t ambient;
        vec4_t diffuse;
    } cases[] = {
        {0x0, "0.4", {0.1f, 0.2f, 0.3f, 0}, {0.5f, 0.5f, 1.0f, 0}},
        {0x1, "0.4", {0.3f, 0.4f, 0.7f, 0}, {0, 0, 0, 0}},
        {0x1, "abc", {0.1f, 0.2f, 0.3f, 0}, {0, 0, 0, 0}},
        {0x1, "-1.5e1x", {-7.4f, -7.3f, -14.7f, 0}, {0, 0, 0, 0}},
        // Painted first, then folded.
        {0x3, "0.4", {0.05f + 0.1f, 0.2f + 0.2f, 0.0f, 0}, {0, 0, 0, 0}},
        {0x2, "0.4", {0.05f, 0.2f, 0.0f, 0}, {0.25f, 0.5f, 0.0f, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.factor);
        // set() is expected to succeed for the strings that are not clean numbers too, so the cvar
        // itself does not refuse them; the meaning is worked out when the value is used.
        ASSERT_TRUE(flat->set(c.factor));
        effect_u* effect = built("omb_untextured", c.flags, GFX_PATH_SM2X);
        ASSERT_NE(effect, nullptr);
        c_item_ptr_t material = material_of(effect);
        // Calling update() directly fills omb_block without drawing anything, so no draw calls are
        // needed to check computed values.
        pass_of(effect)->update(proto_of(material.get()));
        // These are references into the one shared block, which the next update overwrites, so the
        // checks have to come before the next row is built and updated.
        const vec4_t& a = omb_block.sun_ambient;
        const vec4_t& d = omb_block.sun_diffuse;
        EXPECT_NEAR(a.x, c.ambient.x, 1e-5f);
        EXPECT_NEAR(a.y, c.ambient.y, 1e-5f);
        EXPECT_NEAR(a.z, c.ambient.z, 1e-5f);
        EXPECT_NEAR(d.x, c.diffuse.x, 1e-5f);
        EXPECT_NEAR(d.y, c.diffuse.y, 1e-5f);
        EXPECT_NEAR(d.z, c.diffuse.z, 1e-5f);
        // The specular's w is the material's shininess, or 0 after folding.
        EXPECT_EQ(omb_block.sun_specular.w, (c.flags & 1) ? 0.0f : 100.0f);
    }
}

// The fog packet holds the colour in its first three components and the density in w. The flags
// change both: 0x4 keeps 0.08 and turns the colour black, 0x8 takes three quarters of the density
// (0.06) and 0xC one quarter (0.02), both with black. 0x20000 gives grey at full density even with
// 0x8 set. The last row has no flags and is black because it is a second pass.
TEST_F(OmbEffectTest, FixedFogFollowsTheFogKind) {
    static_cast<pp_fog_u*>(fog.get())->fog_data = {0.2f, 0.4f, 0.6f, 0.08f};
    const struct {
        uint32_t flags;
        const char* pass_name;
        const char* cls;
        std::string fog;
    } cases[] = {
        {0x0, "default", "omb_untextured", "set_fog 2 0 0 0.08 0.2,0.4,0.6,0"},
        {0x4, "default", "omb_untextured", "set_fog 2 0 0 0.08 0,0,0,0"},
        {0x8, "default", "omb_untextured", "set_fog 2 0 0 0.06 0,0,0,0"},
        {0xC, "default", "omb_untextured", "set_fog 2 0 0 0.02 0,0,0,0"},
        {0x20000 | 0x8, "default", "omb_untextured", "set_fog 2 0 0 0.08 0.5,0.5,0.5,0"},
        {0x0, "arb1_2", "omb_double_textured_env", "set_fog 2 0 0 0.08 0,0,0,0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.cls);
        effect_u* effect = built(c.cls, c.flags, GFX_PATH_ARB1, c.pass_name);
        ASSERT_NE(effect, nullptr);
        const strings calls = draw(effect);
        // Comparing the complete list also requires that a draw sets the fog exactly once.
        EXPECT_EQ(log.named("set_fog"), strings{c.fog});
    }
}

// Flag 0x8000000 sets dim_specular on ARB1 and GL1X but not on NV1X, although the flag is the
// same. GL1X also makes neither the colour material call nor the light model call, which the other
// two paths do.
TEST_F(OmbEffectTest, FixedLightsProgramTwoLightsAndTheMaterial) {
    const struct {
        uint32_t path;
        uint32_t flags;
        bool dim;
        strings state;
    } cases[] = {
        {GFX_PATH_ARB1,
         0,
         false,
         {"gfx_light 0 light", "gfx_light 1 light", "gfx_material material", "gfx_color_material 1",
          "gfx_light_model_color 1"}},
        {GFX_PATH_ARB1,
         0x8000000,
         true,
         {"gfx_light 0 light", "gfx_light 1 light", "gfx_material material", "gfx_color_material 1",
          "gfx_light_model_color 1"}},
        {GFX_PATH_GL1X,
         0x8000000,
         true,
         {"gfx_light 0 light", "gfx_light 1 light", "gfx_material material"}},
        {GFX_PATH_NV1X,
         0x8000000,
         false,
         {"gfx_light 0 light", "gfx_light 1 light", "gfx_material material", "gfx_color_material 1",
          "gfx_light_model_color 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " " << std::hex << c.flags);
        effect_u* effect = built("omb_untextured", c.flags, c.path);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(bool(pass_of(effect)->dim_specular), c.dim);
        draw(effect);
        strings state;
        // rfind with position 0 is a test for a prefix. The first prefix also catches
        // gfx_light_model_color. The relative order of the kept calls is preserved, so the
        // expected lists fix the sequence of lights, material and model.
        for (const std::string& call : log.calls)
            if (call.rfind("gfx_light", 0) == 0 || call.rfind("gfx_material", 0) == 0 ||
                call.rfind("gfx_color_material", 0) == 0)
                state.push_back(call);
        EXPECT_EQ(state, c.state);
    }
    // A vehicle light with no colour adds nothing and stays off: at a vertex on the light's
    // own position fixed-function lighting has no direction and no defined colour.
    auto* truck = static_cast<ombpp_truck_light_u*>(own_packets[1].get());
    // Only diffuse and specular are cleared here; the ambient is still the packet's default, and
    // the expected "null" for light 1 shows that it adds no colour either.
    truck->diffuse = truck->specular = {0.0f, 0.0f, 0.0f, 0.0f};
    // Built once and drawn four times with different packets, so the lights must be worked out
    // again at each draw and not kept from the build.
    effect_u* dark = built("omb_untextured", 0, GFX_PATH_ARB1);
    ASSERT_NE(dark, nullptr);
    draw(dark);
    EXPECT_EQ(log.named("gfx_light"), (strings{"gfx_light 0 light", "gfx_light 1 null"}));
    // Without a scene light packet the sun stays off.
    owner_ptr_t<parameter_packet_u> other(
        static_cast<parameter_packet_u*>(create_unit_default(&ombpp_paint_u::descriptor)));
    // The slot is not empty but holds a paint packet. The pass therefore has to check the class of
    // what it finds, since reading a paint packet as a light would give meaningless colours.
    packets[R_PACKET_SCENE_LIGHT] = other.get();
    draw(dark);
    EXPECT_EQ(log.named("gfx_light"), (strings{"gfx_light 0 null", "gfx_light 1 null"}));
    // Puts the real scene light back before `other` is destroyed at the end of the test, so the
    // list does not go on naming a packet that is gone.
    packets[R_PACKET_SCENE_LIGHT] = sun();
    // One non-zero ambient channel is enough to turn the vehicle light on again while its diffuse
    // and specular remain zero.
    truck->ambient = {0.1f, 0.0f, 0.0f, 0.0f};
    draw(dark);
    EXPECT_EQ(log.named("gfx_light"), (strings{"gfx_light 0 light", "gfx_light 1 light"}));

    // The environment pass of ARB1 generates reflection coordinates on unit 1.
    effect_u* env = built("omb_double_textured_env", 0, GFX_PATH_ARB1, "arb1_2");
    ASSERT_NE(env, nullptr);
    draw(env);
    EXPECT_EQ(log.named("gfx_texgen"),
              (strings{"gfx_texgen 1 0 4", "gfx_texgen 1 1 4", "gfx_texgen 1 2 4"}));
}

// A scale must lie above 0.00001: that value itself is repaired, one just above it is kept.
TEST_F(OmbEffectTest, TexgenScaleAtTheLimitIsRepaired) {
    // Flag 0x20 makes the class generate its first coordinate set, which is what brings the scales
    // into use.
    effect_u* effect = built("omb_single_textured", 0x20, GFX_PATH_SM2X);
    ASSERT_NE(effect, nullptr);
    c_item_ptr_t material = material_of(effect);
    {
        // The braces end the lock before update() reads the material. The first component is the U
        // scale and the second the V scale.
        material_lock_t locked(material.get());
        locked.data()->color[MATERIAL_AUX_FIRST][0] = 0.00001f;
        locked.data()->color[MATERIAL_AUX_FIRST][1] = 0.00002f;
    }
    pass_of(effect)->update(proto_of(material.get()));
    // One error for two scales: the V scale lies just above the limit and must not be reported.
    EXPECT_EQ(messages.texts(MSG_ERROR).size(), 1u);
    // A repaired scale counts as 1, so the factor is 1 / 1. The kept scale gives 1 / 0.00002,
    // about 50000, which shows that it was used as it is and not rounded up to the limit.
    EXPECT_EQ(omb_block.gen_x[0].x, 1.0f);
    EXPECT_EQ(omb_block.gen_y[0].z, 1.0f / 0.00002f);
}

TEST_F(OmbEffectTest, ZeroTexgenScaleIsReportedOnceAndRepaired) {
    effect_u* effect = built("omb_single_textured", 0x20, GFX_PATH_SM2X);
    ASSERT_NE(effect, nullptr);
    c_item_ptr_t material = material_of(effect);
    {
        material_lock_t locked(material.get());
        locked.data()->color[MATERIAL_AUX_FIRST][0] = 0.0f; // u
        locked.data()->color[MATERIAL_AUX_FIRST][1] = 4.0f; // v
    }
    // Elements 3 and 11 of the inverse view matrix are the eye's x and z. U is generated from x
    // and V from z, so these two values decide the offsets checked at the end.
    auto* camera_packet = static_cast<pp_camera_u*>(camera.get());
    camera_packet->matrix_inv[3] = 2.5f;
    camera_packet->matrix_inv[11] = 9.0f;
    r_proto_t* proto = proto_of(material.get());
    pass_of(effect)->update(proto);
    // The second update meets the same bad scale in the same material; the single message expected
    // below proves that the report is not repeated on every frame.
    pass_of(effect)->update(proto);
    const std::string message = std::string("Texgen U scale must be positive - fix the source of "
                                            "material '") +
                                material->name() + "'.";
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{message});
    // The offset is minus the number of whole periods below the eye: 2.5 / 1 and 9 / 4 (2.25) both
    // round down to 2, hence -2 in each w. The factors are 1 / scale, so V has 1 / 4 = 0.25.
    const vec4_t x = omb_block.gen_x[0];
    const vec4_t y = omb_block.gen_y[0];
    EXPECT_EQ(x.x, 1.0f);
    EXPECT_EQ(x.w, -2.0f); // whole periods of 1 below the eye's 2.5
    EXPECT_EQ(y.z, 0.25f);
    EXPECT_EQ(y.w, -2.0f); // 8 of the eye's 9 in periods of 4
}

// Where a parameter's value comes from: a value of the shared block, or a field of the packet in
// a slot of the drawn proto's list.
TEST_F(OmbEffectTest, ParametersReadTheBlockOrTheirPacketField) {
    // Prints the distance in bytes from the start of omb_block. The text is then the same in every
    // run, wherever the block is placed, and a failure shows which offset was bound.
    auto block = [](const void* address) {
        return "block+" + std::to_string(reinterpret_cast<uintptr_t>(address) -
                                         reinterpret_cast<uintptr_t>(&omb_block));
    };
    auto packet = [](int32_t slot, uintptr_t offset) {
        return "slot " + std::to_string(slot) + "+" + std::to_string(offset);
    };
    const uintptr_t gen_matrix = UNIT_ATTRIBUTE_OFFSET(ombpp_texprojection_u, gen_matrix);
    // The slot named here is where the pass will look in the proto's packet list at draw time. The
    // projection rows use the scene light slot, because the projection packet takes the place of
    // the sun there.
    const struct {
        const char* cls;
        uint32_t path;
        uint32_t flags;
        const char* pass_name;
        const char* name;
        std::string source;
    } cases[] = {
        {"omb_untextured", 21, 0, "default", "fog_color",
         packet(R_PACKET_FOG, UNIT_ATTRIBUTE_OFFSET(pp_fog_u, fog_data))},
        {"omb_untextured", 21, 0x8, "default", "fog_color", block(&omb_block.black_fog)},
        {"omb_untextured", 21, 0x20000 | 0x4, "default", "fog_color", block(&omb_block.grey_fog)},
        // A second pass is fogged towards black whatever its flags say.
        {"omb_double_textured_env", 21, 0, "arb1_2", "fog_color", block(&omb_block.black_fog)},
        {"omb_none_spec_add_env", 5, 0, "pass_2", "fog_color", block(&omb_block.black_fog)},
        {"omb_double_textured_env", 21, 0, "arb1_1", "fog_color",
         packet(R_PACKET_FOG, UNIT_ATTRIBUTE_OFFSET(pp_fog_u, fog_data))},
        {"omb_double_textured_env", 21, 0, "default", "environment",
         block(&omb_block.environment[1])},
        {"omb_double_textured_env", 21, 0, "default", "texgen_1.env_matrix",
         block(&omb_block.env_matrix[1])},
        {"omb_triple_textured_env", 21, 0, "default", "environment",
         block(&omb_block.environment[2])},
        {"omb_triple_textured_env", 21, 0, "default", "texgen_2.env_matrix",
         block(&omb_block.env_matrix[2])},
        {"omb_dif_opac_add_env", 21, 0, "pass_1", "tint", block(&omb_block.tint)},
        {"omb_projection", 21, 0, "default", "texgen_projection",
         packet(R_PACKET_SCENE_LIGHT, gen_matrix)},
        {"omb_projection", 21, 0, "default", "es_projection_direction",
         packet(R_PACKET_SCENE_LIGHT,
                UNIT_ATTRIBUTE_OFFSET(ombpp_texprojection_u, projection_direction))},
        // The fade runs along the projection's third row.
        {"omb_projection", 3, 0, "default", "texgen_attenuation",
         packet(R_PACKET_SCENE_LIGHT, gen_matrix + 8 * sizeof(float))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cls << " path " << c.path << " flags " << std::hex
                                        << c.flags << " " << c.pass_name << " " << c.name);
        effect_u* effect = built(c.cls, c.flags, c.path, c.pass_name);
        ASSERT_NE(effect, nullptr);
        std::vector<std::string> sources;
        const omb_effect_pass_u* pass = pass_of(effect);
        // A name may belong to the vertex or to the fragment program, depending on the class and
        // the path, so both lists are searched.
        for (const auto* params : {&pass->vertex_params, &pass->fragment_params})
            for (const effect_param_t& p : *params)
                if (names[p.location] == c.name)
                    sources.push_back(p.slot == R_PACKET_NONE
                                          ? block(reinterpret_cast<const void*>(p.offset))
                                          : packet(p.slot, p.offset));
        // The list has one entry, so the name must be bound exactly once: a second binding from
        // another source fails as well.
        EXPECT_EQ(sources, strings{c.source});
    }
}

// The environment passes see the camera's rotation without its translation, and the sun's
// environment colour times the material's specular factor.
TEST_F(OmbEffectTest, EnvironmentMatrixAndColourOfEachSet) {
    auto* view = static_cast<pp_camera_u*>(camera.get());
    // Every element gets a different value, from 1 to 16, so a transposed or shifted copy is
    // noticed. Elements 3, 7 and 11 hold the translation and must come out as 0, while element 15
    // keeps its 16.
    for (uint32_t i = 0; i < 16; ++i)
        view->matrix_inv[i] = float(i + 1);
    sun()->environment = {0.5f, 0.25f, 1.0f, 0.75f};
    const struct {
        const char* cls;
        uint32_t set;
    } cases[] = {{"omb_double_textured_env", 1}, {"omb_triple_textured_env", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls);
        // The block outlives effects and tests, so the matrix is cleared first; a pass that wrote
        // nothing would otherwise succeed on old contents.
        omb_block.env_matrix[c.set] = {};
        effect_u* effect = built(c.cls, 0, GFX_PATH_SM2X);
        ASSERT_NE(effect, nullptr);
        c_item_ptr_t material = material_of(effect);
        {
            material_lock_t locked(material.get());
            const float specular[4] = {0.5f, 2.0f, 0.25f, 4.0f};
            for (int i = 0; i < 4; ++i)
                locked.data()->specular[i] = specular[i];
        }
        pass_of(effect)->update(proto_of(material.get()));
        const mat4_t& env = omb_block.env_matrix[c.set];
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(env[i], (i == 3 || i == 7 || i == 11) ? 0.0f : float(i + 1)) << i;
        // Only sets 1 and 2 have an environment.
        omb_block.env_matrix[0][5] = 42.0f;
        // Called directly with set 0, which neither class uses. The marker 42 must survive,
        // proving that the call returns without writing to that set.
        pass_of(effect)->omb_prepare_env(proto_of(material.get()), 0);
        EXPECT_EQ(omb_block.env_matrix[0][5], 42.0f);
        const vec4_t& e = omb_block.environment[c.set];
        // The expected colour is the product by component: 0.5 * 0.5, 0.25 * 2, 1 * 0.25 and 0.75
        // * 4, so the fourth component is multiplied too. Comparing lists of strings prints all
        // four values together on failure. The extra parentheses keep the commas inside the braces
        // from splitting the macro's arguments.
        EXPECT_EQ((strings{std::to_string(e.x), std::to_string(e.y), std::to_string(e.z),
                           std::to_string(e.w)}),
                  (strings{std::to_string(0.25f), std::to_string(0.5f), std::to_string(0.25f),
                           std::to_string(3.0f)}));
    }
}

// The first pass of an additive environment effect tints with the material's constant colour
// and, fourth, the scalar stored after it.
TEST_F(OmbEffectTest, TintIsTheConstantColourAndTheScalarAfterIt) {
    for (const char* cls : {"omb_none_spec_add_env", "omb_dif_opac_add_env"}) {
        SCOPED_TRACE(cls);
        // Cleared for each class, because the first round leaves exactly the values that the
        // second one expects.
        omb_block.tint = {};
        effect_u* effect = built(cls, 0, GFX_PATH_SM2X, "pass_1");
        ASSERT_NE(effect, nullptr);
        c_item_ptr_t material = material_of(effect);
        {
            material_lock_t locked(material.get());
            // The fourth value, 0.9, is there to be ignored: the tint's w must be the 0.6 stored
            // in the next colour, so a plain copy of all four components fails.
            const float constant[4] = {0.1f, 0.2f, 0.3f, 0.9f};
            for (int i = 0; i < 4; ++i)
                locked.data()->color[0][i] = constant[i];
            locked.data()->color[1][0] = 0.6f;
        }
        pass_of(effect)->update(proto_of(material.get()));
        EXPECT_EQ(omb_block.tint.x, 0.1f);
        EXPECT_EQ(omb_block.tint.y, 0.2f);
        EXPECT_EQ(omb_block.tint.z, 0.3f);
        EXPECT_EQ(omb_block.tint.w, 0.6f);
    }
}

// A context that keeps the fixed-function light 0 and material it is given.
struct light_keeping_context_t : render_fake::fake_context_t {
    using fake_context_t::fake_context_t;
    // The call is passed on first, so it still reaches the log. The light is copied by value,
    // because the caller's object need not live beyond the call. A null, which turns the light
    // off, leaves the last kept light as it was.
    void gfx_light(uint32_t index, const r_light_t* given) override {
        fake_context_t::gfx_light(index, given);
        if (index == 0 && given)
            light = *given;
    }
    // Keeps the latest material given; as with the light, null does not erase it.
    void gfx_material(const r_material_t* given) override {
        fake_context_t::gfx_material(given);
        if (given)
            material = *given;
    }
    r_light_t light = {};
    r_material_t material = {};
};

// On a fixed path the projection lights every face towards the projector with a light bright
// enough to saturate, and none behind it; the material keeps only the diffuse term.
TEST_F(OmbEffectTest, FixedProjectionSaturatesFacesTowardsTheProjector) {
    owner_ptr_t<parameter_packet_u> own(
        static_cast<parameter_packet_u*>(create_unit_default(&ombpp_texprojection_u::descriptor)));
    auto* projector = static_cast<ombpp_texprojection_u*>(own.get());
    // The direction has length 1 (0.1296 + 0.2304 + 0.64), and its three components differ in size
    // and sign, so a swapped or unnegated axis shows up.
    projector->projection_direction = {0.36f, -0.48f, 0.8f};
    // The projection packet sits in the scene light's slot, where the projection pass looks for
    // it. It is owned by `own`, which lives until the end of the test.
    packets[R_PACKET_SCENE_LIGHT] = projector;
    effect_u* effect = built("omb_projection", 0, GFX_PATH_ARB1);
    ASSERT_NE(effect, nullptr);
    omb_effect_pass_u* pass = pass_of(effect);
    c_item_ptr_t material = material_of(effect);
    r_proto_t* proto = proto_of(material.get());
    // Shares the device and the log with the fixture's context, so it differs from it only in what
    // it remembers.
    light_keeping_context_t keeping(&device, &log);
    r_context_t* bound = pass->context;
    // The pass is pointed at the keeping context for this one call and then back. The restore is
    // needed because `keeping` is a local, and the pass must not be left holding its address.
    pass->context = &keeping;
    pass->apply_proto_state(proto);
    pass->context = bound;
    const auto values = [](const vec4_t& v) {
        return strings{std::to_string(v.x), std::to_string(v.y), std::to_string(v.z),
                       std::to_string(v.w)};
    };
    // The light's position is the negated direction with w = 0, which in fixed-function lighting
    // means a light infinitely far away, shining along the projection.
    EXPECT_EQ(values(keeping.light.position), values({-0.36f, 0.48f, -0.8f, 0.0f}));
    // With a material diffuse of 1, a cosine of 0.0001 already gives 10000 * 0.0001 = 1, so nearly
    // every face turned towards the projector reaches full brightness. Faces turned away have a
    // cosine of 0 or less and receive nothing.
    EXPECT_EQ(values(keeping.light.diffuse), values({10000.0f, 10000.0f, 10000.0f, 10000.0f}));
    EXPECT_EQ(values(keeping.light.ambient), values({}));
    EXPECT_EQ(values(keeping.light.specular), values({}));
    EXPECT_EQ(values(keeping.material.ambient), values({}));
    EXPECT_EQ(values(keeping.material.diffuse), values({1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(values(keeping.material.specular), values({}));
    EXPECT_EQ(keeping.material.shininess, 1.0f);
}

// use_color is set in both rows, and still the paint stays white without flag 0x800, so the packet
// alone is not enough. With the flag the three colour channels are taken over, and w becomes 1
// instead of the packet's 0.5.
TEST_F(OmbEffectTest, PaintColourOfTheTripleEnvironmentPassNeedsItsFlag) {
    paint()->color = {0.1f, 0.2f, 0.3f, 0.5f};
    paint()->use_color = true;
    sun()->specular = {0.25f, 0.5f, 0.125f, 0.0f};
    const struct {
        uint32_t flags;
        vec4_t paint;
    } cases[] = {{0x0, {1, 1, 1, 1}}, {0x800, {0.1f, 0.2f, 0.3f, 1.0f}}};
    for (const auto& c : cases) {
        effect_u* effect = built("omb_triple_textured_env", c.flags, GFX_PATH_SM2X);
        ASSERT_NE(effect, nullptr);
        c_item_ptr_t material = material_of(effect);
        {
            material_lock_t locked(material.get());
            // A material specular of 1 leaves the sun's colour unscaled, so the doubling checked
            // below (0.25 to 0.5, and 0.125 to 0.25) can only come from the pass.
            for (float& s : locked.data()->specular)
                s = 1.0f;
        }
        pass_of(effect)->update(proto_of(material.get()));
        const vec4_t& p = omb_block.paint_color;
        EXPECT_EQ((strings{std::to_string(p.x), std::to_string(p.y), std::to_string(p.z),
                           std::to_string(p.w)}),
                  (strings{std::to_string(c.paint.x), std::to_string(c.paint.y),
                           std::to_string(c.paint.z), std::to_string(c.paint.w)}));
        // The sun's specular colour doubles; its w stays the shininess.
        EXPECT_EQ(omb_block.sun_specular.x, 0.5f);
        EXPECT_EQ(omb_block.sun_specular.z, 0.25f);
        EXPECT_EQ(omb_block.sun_specular.w, 100.0f);
    }
}

// The view moves x by -1, so the point ends at (0, 2, 2). Were the view applied before the model,
// (1, 0, 0) would first become the origin and then land on (1, 2, 3), so the expected values tell
// the two orders apart.
TEST_F(OmbEffectTest, ModelViewProjectionAppliesModelThenViewThenProjection) {
    auto* placed = static_cast<ombpp_model_u*>(create_unit_default(&ombpp_model_u::descriptor));
    owner_ptr_t<parameter_packet_u> own(placed);
    // A quarter turn about y, then a move to (1, 2, 3): (1, 0, 0) lands on (1, 2, 2).
    placement_t where;
    where.position = {1.0f, 2.0f, 3.0f};
    where.orientation = {0.70710678f, 0.0f, 0.70710678f, 0.0f};
    placed->set_from_placement(where);
    // Replaces the fixture's model packet in the list with the placed one; `own` keeps it alive
    // through the update.
    packets[R_PACKET_MODEL] = placed;
    auto* view = static_cast<pp_camera_u*>(camera.get());
    view->matrix[3] = -1.0f; // the camera at x = 1

    effect_u* effect = built("omb_untextured", 0, GFX_PATH_SM2X);
    ASSERT_NE(effect, nullptr);
    c_item_ptr_t material = material_of(effect);
    pass_of(effect)->update(proto_of(material.get()));
    const mat4_t& mv = omb_block.mv_matrix;
    const float point[4] = {1, 0, 0, 1};
    float out[4] = {};
    // Multiplies the matrix by a column vector: r * 4 + k walks along row r, so the translation is
    // at elements 3, 7 and 11, as in the camera matrices.
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            out[r] += mv[r * 4 + k] * point[k];
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[1], 2.0f, 1e-5f);
    EXPECT_NEAR(out[2], 2.0f, 1e-5f);
    // The orthographic 2 x 2 camera maps x = 0 to -1.
    const mat4_t& mvp = omb_block.mvp_matrix;
    // The first row alone gives clip x. It is applied to the original point and not to `out`,
    // because this matrix already contains the model and the view.
    float clip_x = 0.0f;
    for (int k = 0; k < 4; ++k)
        clip_x += mvp[k] * point[k];
    EXPECT_NEAR(clip_x, -1.0f, 1e-5f);
}

// Destroying a packet of the family leaves it dead for its links.
TEST_F(OmbEffectTest, DestroyedPacketsAreDeadToTheirLinks) {
    // The six packet classes are checked one by one, since a class that fails to mark itself dead
    // would leave its links pointing at released memory.
    for (const unit_descriptor_t* d :
         {&ombpp_model_u::descriptor, &ombpp_scene_light_u::descriptor,
          &ombpp_truck_light_u::descriptor, &ombpp_paint_u::descriptor,
          &ombpp_texcoordinate_u::descriptor, &ombpp_texprojection_u::descriptor}) {
        SCOPED_TRACE(d->type_name);
        owner_ptr_t<unit_base_t> owner(create_unit_default(d));
        link_ptr_t<unit_base_t> link(owner.get());
        // The link has to be alive first; otherwise the final null would prove nothing.
        ASSERT_NE(link.get(), nullptr);
        // No deferred destruction is flushed between this line and the check, so the link must
        // read as null as soon as the owner has let go.
        owner.reset();
        EXPECT_EQ(link.get(), nullptr);
    }
}

TEST_F(OmbEffectTest, RegistrationAddsAndRemovesTheCvarAndPacketClasses) {
    // SetUp has already registered the family. The bank must return the very descriptor objects of
    // the classes, so addresses are compared and not names.
    EXPECT_EQ(bank.find(string("omb_untextured")), &omb_untextured_u::descriptor);
    EXPECT_EQ(bank.find(string("omb_projection_pass")), &omb_projection_pass_u::descriptor);
    EXPECT_EQ(bank.find(string("ombpp_paint")), &ombpp_paint_u::descriptor);
    EXPECT_EQ(bank.find(string("omb_effect")), nullptr); // abstract
    // Unregistering in the middle of the test shows that both the cvar and the packet classes go
    // away, and the second registration that it can be done again in the same process.
    omb_effects_unregister();
    EXPECT_EQ(cvar_find("fx_flat_factor"), nullptr);
    EXPECT_EQ(bank.find(string("ombpp_paint")), nullptr);
    // Also restores the state that TearDown expects, since it unregisters the family once more.
    ASSERT_TRUE(omb_effects_register());
    EXPECT_NE(cvar_find("fx_flat_factor"), nullptr);
}

} // namespace
} // namespace kelvo
