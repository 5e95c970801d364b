// The game's effect files and programs on the real system library (needs a display; the
// reference is Mesa under Xvfb), on each render path the game chooses among those Mesa offers:
// lit quads drawn through the lit model effects land on their expected pixels (the side facing
// the sun brighter than the side facing away, the vertex colour, the specular term, the
// texture, the fog colour at distance), every effect file of "/effect/omb" builds its passes
// and draws with no error line, and each one draws its expected colour from solid textures.
#include "../../tools/tobj_desc.h"
#include "effects/family/omb_effect_classes.h"
#include "gl/program/gl_program.h"
#include "render/r_draw_fixture.h"
#include "support/gl_window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

constexpr uint32_t SIZE = 64; // the window is SIZE x SIZE pixels
constexpr uint32_t YELLOW = 0xFF00FFFF;
constexpr uint32_t WHITE = 0xFFFFFFFF;

struct lit_vertex_t {
    float position[3];
    float normal[3];
    uint32_t color;
    float tex_coord[3][2];
};

constexpr r_vertex_element_t lit_vertex_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_FLOAT3), R_ATTR_NORMAL},
    {r_element_word(24, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    {r_element_word(28, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0},
    {r_element_word(36, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0 + 1},
    {r_element_word(44, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0 + 2},
};
const r_vertex_format_t lit_vertex_format = {sizeof(lit_vertex_t), 6, lit_vertex_elements,
                                             &r_default_accessor};

// The four corners of the rectangle (x0, y0) - (x1, y1) at depth z, clockwise seen from the
// camera (the front faces), with one normal, colour and each texture once across.
void add_quad(std::vector<lit_vertex_t>& out, float x0, float y0, float x1, float y1, float z,
              float nz, uint32_t color) {
    for (const auto& [x, y, u, v] :
         {std::array<float, 4>{x0, y0, 0, 0}, {x0, y1, 0, 1}, {x1, y1, 1, 1}, {x1, y0, 1, 0}})
        out.push_back({{x, y, z}, {0, 0, nz}, color, {{u, v}, {u, v}, {u, v}}});
}

// The staged game data: the effect folders and the textures their states name.
const std::filesystem::path data_base = KELVO_DATA_BASE;

// The camera maps the square (0, 0) - (2, 2) onto the window and sees depths 1 to -100. The
// sun shines into the screen, lighting normals (0, 0, 1); the vehicle light is dark and far
// away; the fog is blue.
class OmbEffectGlTest : public gl_window_fixture, public testing::WithParamInterface<gfx_path_t> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_render());
        for (const char* folder :
             {"effect/generic", "effect/omb", "material/environment", "system/special"}) {
            std::filesystem::create_directories(host_path("/") / folder);
            std::filesystem::copy(data_base / folder, host_path("/") / folder);
        }
        register_generic_effects();
        ASSERT_TRUE(omb_effects_register());
        ASSERT_TRUE(gfx_create_queues());

        auto* ortho =
            static_cast<pp_ortho_camera_u*>(create_unit_default(&pp_ortho_camera_u::descriptor));
        ortho->width = 2;
        ortho->height = 2;
        ortho->z_near = -1;
        ortho->z_far = 100;
        own.emplace_back(ortho);
        own.emplace_back(static_cast<parameter_packet_u*>(
            create_unit_default(&pp_model_identity_u::descriptor)));
        fog = static_cast<pp_fog_u*>(create_unit_default(&pp_fog_u::descriptor));
        fog->fog_data = {0.0f, 0.0f, 1.0f, 0.1f};
        own.emplace_back(fog);
        sun = static_cast<ombpp_scene_light_u*>(
            create_unit_default(&ombpp_scene_light_u::descriptor));
        sun->ambient = {0.1f, 0.1f, 0.1f, 0.0f};
        sun->diffuse = {0.5f, 0.5f, 0.5f, 0.0f};
        sun->specular = {0.4f, 0.4f, 0.4f, 0.0f};
        sun->es_direction = {0.0f, 0.0f, -1.0f, 0.0f};
        own.emplace_back(sun);
        truck = static_cast<ombpp_truck_light_u*>(
            create_unit_default(&ombpp_truck_light_u::descriptor));
        truck->diffuse = truck->specular = {0.0f, 0.0f, 0.0f, 0.0f};
        truck->position = {0.0f, 0.0f, 1000.0f, 1.0f};
        own.emplace_back(truck);
        for (const unit_descriptor_t* d :
             {&ombpp_paint_u::descriptor, &ombpp_texcoordinate_u::descriptor})
            own.emplace_back(static_cast<parameter_packet_u*>(create_unit_default(d)));
        for (auto& packet : own)
            packets.prepend_copy(packets.count(), packet.get());

        ASSERT_NO_FATAL_FAILURE(open_window(SIZE, GetParam()));
        clear_black();
    }

    void TearDown() override {
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
        for (r_proto_t* proto : protos)
            gfx_proto_release(proto);
        protos.clear();
        materials.clear();
        deactivate_window();
        gfx_free_queues();
        packets.clear();
        own.clear();
        r_effect_man_free();
        mm_flush_unused(&r_state_u::descriptor);
        omb_effects_unregister();
        close_window();
        close_render();
    }

    // Queues a proto of the quads with the material and draws the queues.
    void draw(const std::string& material_path, const std::vector<lit_vertex_t>& vertices,
              r_packet_list_t* list = nullptr) {
        c_item_ptr_t material =
            mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(material_path.c_str()),
                            &material_u::descriptor, 0);
        ASSERT_NE(material.get(), nullptr);
        material->drop_reference(); // the pointer holds its own
        materials.push_back(material);
        r_proto_t* proto = gfx_proto_create();
        proto->add_buffer_ref(
            buffer_ref_t(&lit_vertex_format, nullptr, vertices.data(), uint32_t(vertices.size())));
        proto->set_material(material.get());
        proto->packets = list ? list : &packets;
        proto->primitive = PRIM_QUADS;
        protos.push_back(proto);
        gfx_queue_proto(proto);
        ASSERT_EQ(proto->flags & R_PROTO_FAILED, 0u);
        gfx_flush_queues(context);
    }

    // An 8 x 1 texture object "/t/q.tobj": four red texels on the left, four blue ones on the
    // right (blue, green, red bytes).
    void write_red_blue_texture() const {
        image_test::tga_header_t h;
        h.width = 8;
        h.height = 1;
        std::string texels;
        for (int i = 0; i < 4; ++i)
            texels += std::string("\x00\x00\xFF", 3);
        for (int i = 0; i < 4; ++i)
            texels += std::string("\xFF\x00\x00", 3);
        write_file("/t/q.tga", image_test::tga_header(h) + texels);
        tobj_desc::description_t d;
        d.maps = {"/t/q.tga"};
        write_file("/t/q.tobj", tobj_desc::write(d));
    }

    // The fixture's packets with projector in the scene light's slot, where projected textures
    // read it.
    void fill_projected(r_packet_list_t& out, parameter_packet_u* projector) {
        for (uint32_t i = 0; i < packets.count(); ++i)
            out.prepend_copy(i, i == R_PACKET_SCENE_LIGHT ? projector : packets[i]);
    }

    // A 1 x 1 image of one colour (0xAABBGGRR) at path.
    void write_solid_image(const std::string& path, uint32_t abgr) const {
        image_test::tga_header_t h;
        h.depth = 32;
        h.descriptor = 0x28;
        const char texel[4] = {char(abgr >> 16), char(abgr >> 8), char(abgr), char(abgr >> 24)};
        write_file(path, image_test::tga_header(h) + std::string(texel, 4));
    }

    // "/t/<name>.tobj" of one colour.
    void write_solid_texture(const std::string& name, uint32_t abgr) const {
        write_solid_image("/t/" + name + ".tga", abgr);
        tobj_desc::description_t d;
        d.maps = {"/t/" + name + ".tga"};
        write_file("/t/" + name + ".tobj", tobj_desc::write(d));
    }

    std::vector<owner_ptr_t<parameter_packet_u>> own;
    ombpp_scene_light_u* sun = nullptr;
    ombpp_truck_light_u* truck = nullptr;
    pp_fog_u* fog = nullptr;
    r_packet_list_t packets;
    std::vector<c_item_ptr_t> materials;
    std::vector<r_proto_t*> protos;
};

TEST_P(OmbEffectGlTest, UntexturedQuadIsLitColouredSpecularAndFogged) {
    write_file("/m/u.mat", "material : \"omb.untextured\" {\n"
                           "  specular : { 0.5, 0.5, 0.5, 1 }\n  shininess : 20\n}\n");
    // Left half towards the sun, the upper right quarter away from it, the lower right
    // quarter towards it but far away in the fog; all yellow.
    std::vector<lit_vertex_t> vertices;
    add_quad(vertices, 0, 0, 1, 2, 0, 1, YELLOW);
    add_quad(vertices, 1, 1, 2, 2, 0, -1, YELLOW);
    add_quad(vertices, 1, 0, 2, 1, -50, 1, YELLOW);
    ASSERT_NO_FATAL_FAILURE(draw("/m/u.mat", vertices));

    const rgb_t lit = pixel(SIZE / 4, SIZE / 2);
    const rgb_t unlit = pixel(SIZE * 3 / 4, SIZE * 3 / 4);
    // Lit: yellow x (ambient 0.1 + diffuse 0.5) plus specular 0.4 x 0.5 (each path adds its
    // own global ambient on top); unlit: ambient only, no specular.
    EXPECT_GT(lit[0], unlit[0] + 100) << lit[0] << " " << unlit[0];
    EXPECT_NEAR(lit[0], lit[1], 8);
    EXPECT_NEAR(unlit[0], unlit[1], 8);
    EXPECT_GE(lit[0], 190);
    if (GetParam() == GFX_PATH_GL1X) {
        // No colour material: the vertex colour is not lit.
        EXPECT_NEAR(lit[2], lit[0], 8);
    } else {
        // Yellow has no blue: what blue there is comes from the specular term alone.
        EXPECT_NEAR(lit[2], 51, 10);
        EXPECT_LE(unlit[2], 4);
    }
    EXPECT_PRED2(near, pixel(SIZE * 3 / 4, SIZE / 4), (rgb_t{0, 0, 255}));
}

TEST_P(OmbEffectGlTest, TexturedQuadSamplesItsTexelsUnderTheLight) {
    write_red_blue_texture();
    write_file("/m/t.mat", "material : \"omb.single_textured\" { texture : \"/t/q.tobj\" }\n");
    // The upper half towards the sun, the lower half away from it, white.
    std::vector<lit_vertex_t> vertices;
    add_quad(vertices, 0, 1, 2, 2, 0, 1, WHITE);
    add_quad(vertices, 0, 0, 2, 1, 0, -1, WHITE);
    ASSERT_NO_FATAL_FAILURE(draw("/m/t.mat", vertices));

    const rgb_t red = pixel(SIZE / 4, SIZE * 3 / 4);
    const rgb_t blue = pixel(SIZE * 3 / 4, SIZE * 3 / 4);
    const rgb_t dark = pixel(SIZE / 4, SIZE / 4);
    EXPECT_GE(red[0], 140);
    EXPECT_LE(red[1], 4);
    EXPECT_LE(red[2], 4);
    EXPECT_GE(blue[2], 140);
    EXPECT_LE(blue[0], 4);
    EXPECT_LE(blue[1], 4);
    EXPECT_GT(red[0], dark[0] + 80) << red[0] << " " << dark[0];
    EXPECT_LE(dark[2], 4);
}

// A vehicle light with no colour adds nothing, even where a vertex lies at the light's own
// position (its default place, the eye): the quad looks as it does with the light far away.
TEST_P(OmbEffectGlTest, DarkVehicleLightAtAVertexAddsNothing) {
    write_file("/m/u.mat", "material : \"omb.untextured\" { }\n");
    std::vector<lit_vertex_t> vertices;
    add_quad(vertices, 0, 0, 2, 2, 0, -1, WHITE);
    ASSERT_NO_FATAL_FAILURE(draw("/m/u.mat", vertices));
    const rgb_t far = pixel(SIZE / 8, SIZE / 8);
    EXPECT_LE(far[0], 120);

    context->clear(true, true, true);
    truck->position = {0.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_NO_FATAL_FAILURE(draw("/m/u.mat", vertices));
    for (const auto& [x, y] : {std::pair{SIZE / 8, SIZE / 8}, {SIZE / 2, SIZE / 2}, {1u, 1u}}) {
        SCOPED_TRACE(testing::Message() << x << " " << y);
        EXPECT_PRED2(near, pixel(x, y), far);
    }
}

// The effects with a reflection (one pass, or two on the paths that need a fallback) add it to
// the lit base: brighter than the single textured effect with the same material, on every path
// but GL1X, which draws no reflection.
TEST_P(OmbEffectGlTest, EnvironmentEffectsAddTheirReflection) {
    write_file("/t/w.tga", image_test::tga_header([] {
                               image_test::tga_header_t h;
                               h.width = h.height = 1;
                               return h;
                           }()) +
                               std::string("\xFF\xFF\xFF", 3));
    tobj_desc::description_t d;
    d.maps = {"/t/w.tga"};
    write_file("/t/w.tobj", tobj_desc::write(d));
    sun->specular = {0.0f, 0.0f, 0.0f, 0.0f}; // only the reflection differs
    std::vector<lit_vertex_t> left, right;
    add_quad(left, 0, 0, 1, 2, 0, 1, WHITE);
    add_quad(right, 1, 0, 2, 2, 0, 1, WHITE);
    for (const char* effect : {"omb.double_textured_env", "omb.triple_textured_env",
                               "omb.building.add.env.day", "omb.building.add.env.night"}) {
        SCOPED_TRACE(effect);
        context->clear(true, true, true);
        const std::string body = " {\n  texture[0] : \"/t/w.tobj\"\n  texture[1] : \"/t/w.tobj\"\n"
                                 "  specular : { 1, 1, 1, 1 }\n  tint : { 1, 1, 1, 1 }\n}\n";
        write_file("/m/base.mat", "material : \"omb.single_textured\"" + body);
        write_file(std::string("/m/") + effect + ".mat",
                   std::string("material : \"") + effect + "\"" + body);
        ASSERT_NO_FATAL_FAILURE(draw("/m/base.mat", left));
        ASSERT_NO_FATAL_FAILURE(draw(std::string("/m/") + effect + ".mat", right));
        const rgb_t base = pixel(SIZE / 4, SIZE / 2);
        const rgb_t env = pixel(SIZE * 3 / 4, SIZE / 2);
        EXPECT_GE(base[0], 100);
        EXPECT_LE(base[0], 200);
        if (GetParam() == GFX_PATH_GL1X)
            continue;
        for (int c = 0; c < 3; ++c)
            EXPECT_GE(env[c], base[c] + 10) << c << ": " << env[c] << " " << base[c];
    }
}

// Every effect file of the folder: its passes build for the path and a quad drawn through it
// with every texture slot filled logs no error.
TEST_P(OmbEffectGlTest, EveryEffectFileBuildsAndDraws) {
    write_red_blue_texture();
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data_base / "effect" / "omb"))
        if (entry.path().extension() == ".rfx")
            names.push_back(entry.path().stem().string());
    ASSERT_FALSE(names.empty());
    std::vector<lit_vertex_t> vertices;
    add_quad(vertices, 0, 0, 2, 2, 0, 1, WHITE);
    owner_ptr_t<parameter_packet_u> projector(
        static_cast<parameter_packet_u*>(create_unit_default(&ombpp_texprojection_u::descriptor)));
    r_packet_list_t projected;
    fill_projected(projected, projector.get());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        effect_u* effect = r_effect_man_get_effect(name.c_str());
        ASSERT_NE(effect, nullptr);
        EXPECT_FALSE(effect->passes.empty());
        const std::string path = "/m/" + name + ".mat";
        write_file(path, "material : \"" + name + "\" {\n  texture[0] : \"/t/q.tobj\"\n" +
                             "  texture[1] : \"/t/q.tobj\"\n  texture[2] : \"/t/q.tobj\"\n" +
                             "  aux[0] : { 1, 1, 0, 0 }\n  aux[1] : { 1, 1, 0, 0 }\n}\n");
        const bool projection = effect->is_kind_of(&omb_projection_u::descriptor);
        ASSERT_NO_FATAL_FAILURE(draw(path, vertices, projection ? &projected : nullptr));
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>{});
    }
}

// One case of the pixel table: an effect file drawn over the whole window, cleared to dark
// grey, with textures of one colour each and one vertex colour; the colour expected in the
// middle of the window on each path, in the order GL1X, ARB1, R2XX, ARB2.
using colour_t = std::array<int, 3>;
struct effect_pixel_case_t {
    const char* effect;
    const char* textures;  // one solid texture (below) by letter for each slot from 0
    uint32_t vertex_color; // 0xAABBGGRR
    bool grazing;          // normals in the screen plane: the view grazes the surface
    std::array<colour_t, 4> expected;
};

constexpr effect_pixel_case_t pixel_case(const char* effect, const char* textures,
                                         uint32_t vertex_color, bool grazing, colour_t gl1x,
                                         colour_t arb1, colour_t r2xx, colour_t arb2) {
    return {effect, textures, vertex_color, grazing, {gl1x, arb1, r2xx, arb2}};
}

constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFF;
constexpr uint32_t CLEAR_WHITE = 0x00FFFFFF;
constexpr bool FACING = false;
constexpr bool GRAZING = true;
// The base texture a under the lit colour, what every GL1X technique with a texture draws.
constexpr colour_t A_LIT = {128, 64, 32};

// The sun gives a lit colour L of half the vertex colour on every path (ambient 0.5, nothing
// else), there is no fog, the reflections are the solid colour r and the projector shines into
// the screen. Textures: a (255, 128, 64), b (64, 255, 128), c (128, 64, 255), black k, white w,
// t the colour of b with alpha 0, grey g (128); the reflection r (64, 128, 255), the clear
// colour d (64, 64, 64), the paint colour "blend" p (0.2, 0.9, 0.2), the attenuation 0.5 (the
// middle of its ramp), the material's water colour (0.5, 1, 0.25), its tint and specular white,
// the sun's environment factor e 0.5. The fresnel factor f of the programmable reflections is
// 0.2 facing the eye and 0.9 grazing.
const effect_pixel_case_t effect_pixel_cases[] = {
    // L.
    pixel_case("omb.untextured", "", OPAQUE_WHITE, FACING, {128, 128, 128}, {128, 128, 128},
               {128, 128, 128}, {128, 128, 128}),
    // a L.
    pixel_case("omb.single_textured", "a", OPAQUE_WHITE, FACING, A_LIT, A_LIT, A_LIT, A_LIT),
    pixel_case("omb.building.day", "a", OPAQUE_WHITE, FACING, A_LIT, A_LIT, A_LIT, A_LIT),
    // a b L.
    pixel_case("omb.double_textured", "ab", OPAQUE_WHITE, FACING, A_LIT, {32, 64, 16}, {32, 64, 16},
               {32, 64, 16}),
    // a L + b.
    pixel_case("omb.building.night", "ab", OPAQUE_WHITE, FACING, A_LIT, {192, 255, 160},
               {192, 255, 160}, {192, 255, 160}),
    // ARB1 a b L; the programs take p where b is opaque, a where it is clear, times L.
    pixel_case("omb.double_textured_blend", "ab", OPAQUE_WHITE, FACING, A_LIT, {32, 64, 16},
               {25, 115, 26}, {25, 115, 26}),
    pixel_case("omb.double_textured_blend", "at", OPAQUE_WHITE, FACING, A_LIT, {32, 64, 16}, A_LIT,
               A_LIT),
    // ARB1 a L + b; the programs a L + b p.
    pixel_case("omb.sky", "ab", OPAQUE_WHITE, FACING, A_LIT, {192, 255, 160}, {140, 255, 58},
               {140, 255, 58}),
    // From a L at vertex alpha 0 to b L at 1.
    pixel_case("omb.dif_spec.weight.weight.dif_spec.weight.tg0.tg1", "ab", CLEAR_WHITE, FACING,
               A_LIT, A_LIT, A_LIT, A_LIT),
    pixel_case("omb.dif_spec.weight.weight.dif_spec.weight.tg0.tg1", "ab", OPAQUE_WHITE, FACING,
               A_LIT, {32, 128, 64}, {32, 128, 64}, {32, 128, 64}),
    pixel_case("omb.dif_spec.weight.weight.dif_spec.weight.tg1", "ab", CLEAR_WHITE, FACING, A_LIT,
               A_LIT, A_LIT, A_LIT),
    pixel_case("omb.dif_spec.weight.weight.dif_spec.weight.tg1", "ab", OPAQUE_WHITE, FACING, A_LIT,
               {32, 128, 64}, {32, 128, 64}, {32, 128, 64}),
    // From a L where the mask is black to c L where it is white.
    pixel_case("omb.dif_spec.weight.mask.dif_spec.weight", "akc", OPAQUE_WHITE, FACING, A_LIT,
               A_LIT, A_LIT, A_LIT),
    pixel_case("omb.dif_spec.weight.mask.dif_spec.weight", "awc", OPAQUE_WHITE, FACING, A_LIT,
               {64, 32, 128}, {64, 32, 128}, {64, 32, 128}),
    // ARB1 a L + a r (second pass); the programs a L + e f r.
    pixel_case("omb.double_textured_env", "a", OPAQUE_WHITE, FACING, A_LIT, {192, 128, 96},
               {134, 77, 58}, {134, 77, 58}),
    pixel_case("omb.double_textured_env", "a", OPAQUE_WHITE, GRAZING, A_LIT, {192, 128, 96},
               {157, 122, 147}, {157, 122, 147}),
    // ARB1 a L + g r, the programs a L + g e r: the specular map g masks the reflection.
    pixel_case("omb.triple_textured_env", "ag", OPAQUE_WHITE, FACING, A_LIT, {160, 128, 160},
               {144, 96, 96}, {144, 96, 96}),
    // GL1X shades d by L. ARB1 a L, then a r added; the programs L, then e f a r added.
    pixel_case("omb.building.add.env.day", "a", OPAQUE_WHITE, GRAZING, {32, 32, 32}, {192, 128, 96},
               {157, 157, 157}, {157, 157, 157}),
    // GL1X shades d by L. ARB1 a L, then r added; the programs a L, then e f r added.
    pixel_case("omb.building.add.env.night", "a", OPAQUE_WHITE, GRAZING, {32, 32, 32},
               {192, 192, 255}, {157, 122, 147}, {157, 122, 147}),
    // d + the vertex colour (128, 64, 32), unlit.
    pixel_case("omb.light", "", 0xFF204080, FACING, {192, 128, 96}, {192, 128, 96}, {192, 128, 96},
               {192, 128, 96}),
    // d + a on the face towards the projector, times the attenuation but on GL1X.
    pixel_case("omb.projection", "a", OPAQUE_WHITE, FACING, {255, 192, 128}, {192, 128, 96},
               {192, 128, 96}, {192, 128, 96}),
    // Fixed paths a L; the programs the water colour times L facing the eye, r grazing.
    pixel_case("omb.water", "a", OPAQUE_WHITE, FACING, A_LIT, A_LIT, {64, 128, 32}, {64, 128, 32}),
    pixel_case("omb.water", "a", OPAQUE_WHITE, GRAZING, A_LIT, A_LIT, {64, 128, 255},
               {64, 128, 255}),
};

TEST_P(OmbEffectGlTest, EveryEffectFileDrawsItsColours) {
    const std::pair<const char*, uint32_t> solids[] = {
        {"a", 0xFF4080FF}, {"b", 0xFF80FF40}, {"c", 0xFFFF4080}, {"k", 0xFF000000},
        {"w", 0xFFFFFFFF}, {"t", 0x0080FF40}, {"g", 0xFF808080}};
    for (const auto& [name, abgr] : solids)
        write_solid_texture(name, abgr);
    for (const char* face : {"px", "nx", "py", "ny", "pz", "nz"})
        write_solid_image(std::string("/material/environment/sky_") + face + ".tga", 0xFFFF8040);
    // The attenuation ramp from black to white; the projector's depth row gives 0.5, the ramp's
    // middle, everywhere.
    image_test::tga_header_t ramp;
    ramp.width = 2;
    write_file("/system/special/exponent.tga",
               image_test::tga_header(ramp) + std::string("\0\0\0\xFF\xFF\xFF", 6));
    sun->ambient = {0.5f, 0.5f, 0.5f, 0.0f};
    sun->diffuse = sun->specular = {0.0f, 0.0f, 0.0f, 0.0f};
    sun->environment = {0.5f, 0.5f, 0.5f, 1.0f};
    fog->fog_data.w = 0.0f;
    owner_ptr_t<ombpp_texprojection_u> projector(static_cast<ombpp_texprojection_u*>(
        create_unit_default(&ombpp_texprojection_u::descriptor)));
    projector->projection_direction = {0.0f, 0.0f, -1.0f};
    for (int i = 8; i < 12; ++i)
        projector->gen_matrix[i] = i == 11 ? 0.5f : 0.0f;
    r_packet_list_t projected;
    fill_projected(projected, projector.get());
    const gfx_path_t paths[] = {GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_R2XX, GFX_PATH_ARB2};
    const size_t column = size_t(std::find(std::begin(paths), std::end(paths), GetParam()) - paths);
    ASSERT_LT(column, std::size(paths));

    for (size_t i = 0; i < std::size(effect_pixel_cases); ++i) {
        const effect_pixel_case_t& c = effect_pixel_cases[i];
        SCOPED_TRACE(testing::Message() << c.effect << " (case " << i << ")");
        context->clear_color(vec4_t{0.25f, 0.25f, 0.25f, 1.0f});
        context->clear(true, true, true);
        std::string body = "material : \"" + std::string(c.effect) + "\" {\n";
        for (size_t slot = 0; c.textures[slot]; ++slot)
            body +=
                "  texture[" + std::to_string(slot) + "] : \"/t/" + c.textures[slot] + ".tobj\"\n";
        body += "  specular : { 1, 1, 1, 1 }\n  tint : { 1, 1, 1, 1 }\n  tint_opacity : 1\n"
                "  aux[0] : { 1, 1, 0, 0 }\n  aux[1] : { 1, 1, 0, 0 }\n"
                "  aux[4] : { 0.5, 1, 0.25, 0 }\n  aux[5] : { 1, 1, 1, 0 }\n}\n";
        const std::string material = "/m/case" + std::to_string(i) + ".mat";
        write_file(material, body);
        // Far from the eye, so that the view runs along the normals.
        std::vector<lit_vertex_t> vertices;
        add_quad(vertices, 0, 0, 2, 2, -50, 1, c.vertex_color);
        if (c.grazing)
            for (lit_vertex_t& v : vertices) {
                v.normal[0] = 1.0f;
                v.normal[2] = 0.0f;
            }
        effect_u* effect = r_effect_man_get_effect(c.effect);
        ASSERT_NE(effect, nullptr);
        const bool projection = effect->is_kind_of(&omb_projection_u::descriptor);
        ASSERT_NO_FATAL_FAILURE(draw(material, vertices, projection ? &projected : nullptr));
        const colour_t& want = c.expected[column];
        EXPECT_PRED2(near, pixel(SIZE / 2, SIZE / 2), (rgb_t{want[0], want[1], want[2]}));
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, OmbEffectGlTest,
                         testing::Values(GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_R2XX,
                                         GFX_PATH_ARB2),
                         [](const testing::TestParamInfo<gfx_path_t>& info) {
                             return std::string(gfx_path_name(info.param));
                         });

} // namespace
} // namespace kelvo
