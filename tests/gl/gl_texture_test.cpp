// GL textures and texture binding on a recording GL table: level plans, the image calls of an
// upload with their data offsets, sampling state, updates, binding on units, samplers, frame
// copies and the GL error check.
#include "gl/context/gl_context.h"
#include "gl/gl_fake.h"
#include "gl/gl_fake_answers.h"
#include "gl/gl_texture_fixture.h"
#include "gl/module/gl_device.h"
#include "gl/module/gl_error.h"
#include "gl/resources/gl_drawable.h"
#include "gl/resources/gl_texture.h"
#include "kernel/mm/m_manager.h"
#include "kernel/sys_messages.h"
#include "render/draw/r_dyntex.h"
#include "render/formats/param/r_param.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace gl_fake;
using gl_test::make_image;
using gl_test::make_texture;
using strings = std::vector<std::string>;

// Image calls recorded with the data as its offset from the image's level 0 ("+128"), so
// that tests see which source level each call reads.
const uint8_t* image_base = nullptr;
// Gives "null" for a null pointer and also while no base is set. The difference has a meaning only
// for data inside the image that image_base points into: with 8 x 4 RGBA, level 1 reads as "+128".
// Pixels halved into a buffer of their own give an arbitrary number, so such calls have to be
// compared without the offset.
std::string offset_text(const void* data) {
    return data && image_base ? "+" + std::to_string(static_cast<const uint8_t*>(data) - image_base)
                              : "null";
}
// Stands in for glTexImage2D in the table, so its parameters have to match that signature. The
// unnamed border argument is not recorded, and the data is added as an offset instead of an
// address, which would differ between runs.
void tex_image_2d(GLenum target, GLint level, GLint internal, GLsizei width, GLsizei height, GLint,
                  GLenum format, GLenum type, const void* data) {
    current->calls.push_back(
        line("glTexImage2D", target, level, internal, width, height, format, type) + " " +
        offset_text(data));
}
// A compressed image has no format and type; the byte size is recorded in their place, so a test
// can check the block arithmetic of each level.
void compressed_tex_image_2d(GLenum target, GLint level, GLenum internal, GLsizei width,
                             GLsizei height, GLint, GLsizei size, const void* data) {
    current->calls.push_back(
        line("glCompressedTexImage2D", target, level, internal, width, height, size) + " " +
        offset_text(data));
}

// Builds the text that tex_image_2d records for an RGBA byte image, with the border left out in
// the same way. The offset is the sum of the sizes of the levels before this one.
std::string image_line(GLint level, GLsizei width, GLsizei height, size_t offset,
                       GLenum internal = GL_RGBA8) {
    return line("glTexImage2D", GL_TEXTURE_2D, level, internal, width, height, GL_RGBA,
                GL_UNSIGNED_BYTE) +
           " +" + std::to_string(offset);
}

// Every test runs on one device and one main context whose GL table only records. Textures made
// through texture_2d or upload are noted in made and freed on the GL side at the end; a test that
// builds one by make_texture has to add it itself or free it.
class GlTextureTest : public resource_fixture {
  protected:
    // The table is filled before the two image recorders are put in, as filling it later would
    // replace them. The device limits and the granted capability are in place before the context
    // is made from the device. ASSERT_NO_FATAL_FAILURE is needed because a failed ASSERT in the
    // base SetUp returns from that function alone.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        render_module_start();
        fake.fill(device.api);
        fill_extensions(device.api);
        device.api.glTexImage2D = tex_image_2d;
        device.api.glCompressedTexImage2D = compressed_tex_image_2d;
        fill_answers(device.api);
        // Four units means that units 0 to 3 are valid and 4 is the first refused, which the
        // binding tests rely on.
        device.sampler_count = 4;
        device.texcoord_count = 4;
        device.max_texture_size = 2048;
        // Generated mipmaps are on by default here. A test that wants the other path clears
        // cap_in_use for this capability.
        device.grant(GLCAP_GENERATE_MIPMAP);
        context = new gl_framebuffer_context_t(&device);
        context->path = GFX_PATH_GL1X;
        context->color_bits = 32;
        device.main_context = context;
    }
    // The textures go first, while the context that frees their GL names still exists, and their
    // references are dropped before the base fixture ends. A texture noted twice, as by texture_2d
    // and then upload, passes through texture_free twice. Resetting image_base keeps a pointer
    // into a released image from reaching the next test.
    void TearDown() override {
        for (const c_item_ptr_t& texture : made)
            context->texture_free(texture.get());
        made.clear();
        delete context;
        image_base = nullptr;
        resource_fixture::TearDown();
    }

    // The GL calls made by what runs, alone.
    template <typename F>
    strings calls_of(F&& run) {
        // Clearing here drops what earlier steps recorded. The list is left in place afterwards,
        // so fake.named called after calls_of looks at the calls of that same run.
        fake.calls.clear();
        run();
        return fake.starting("gl");
    }
    // texture_create + texture_upload of a texture over image, with the image's level 0 as the
    // base of the recorded offsets; the image calls only.
    strings upload(const c_item_ptr_t& texture, const c_item_ptr_t& image) {
        // The guard lives until the function returns, so the image is held both while its level 0
        // address is taken as the base and while the upload reads the levels.
        c_item_guard_t access(image.get());
        image_base = static_cast<const hbmp_t*>(access.data)->mip0;
        made.push_back(texture);
        fake.calls.clear();
        context->texture_create(texture.get());
        context->texture_upload(texture.get());
        strings out;
        // Keeps the calls that send pixels, and the two parameters that make an incomplete chain
        // usable, whatever value they set. Wrap, filter and bind calls are left out, so upload
        // tests do not depend on the sampling state.
        for (const std::string& call : fake.calls)
            if (call.find("Image") != std::string::npos ||
                call.find("_LEVEL") != std::string::npos ||
                call.rfind(line("glTexParameteri", GL_TEXTURE_2D, GL_GENERATE_MIPMAP), 0) == 0 ||
                call.rfind(line("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 0) == 0)
                out.push_back(call);
        return out;
    }
    // Uses the header as the fixture fills it. Tests that need a certain mip filter pass a
    // function to make_texture instead.
    c_item_ptr_t texture_2d(const c_item_ptr_t& image) {
        c_item_ptr_t texture = make_texture(TOBJ_MAP_2D, {image});
        made.push_back(texture);
        return texture;
    }

    captured_messages_t messages;
    gl_fake_t fake;
    gl_device_t device;
    gl_framebuffer_context_t* context = nullptr;
    std::vector<c_item_ptr_t> made; // freed on the GL side at the end
};

TEST(GlTexturePlanTest, LevelsFollowDetailBiasMaximumSizeAndHeldLevels) {
    // The fields up to can_reduce go into the plan and the rest are expected from it: skip is the
    // number of held levels passed over, reduce the halvings made on the last one, count the
    // levels sent. A max_level of -1 means that no clamp is needed.
    struct case_t {
        const char* what;
        uint32_t width, height, held;
        uint8_t mip;
        int8_t bias;
        int32_t detail, max_size;
        bool can_generate, can_reduce;
        uint32_t skip, reduce, count;
        bool generate;
        int32_t max_level;
    };
    // Detail less bias gives the first level: 1 - 1 = 0, and 2 - (-9) = 11, which stops at 10, the
    // last of 11 levels. The size limit skips further: 4096 needs one skip to reach 2048, leaving
    // 12 of 13 levels. Without mipmaps (mip 2) detail is ignored but the size limit still counts.
    // With too few levels held, halving takes over: 300 goes to 150 and then 75 to fit 128, so
    // reduce is 2.
    const case_t cases[] = {
        {"detail 1", 1024, 512, 11, 1, 0, 1, 2048, true, true, 1, 0, 10, false, -1},
        {"bias 1 cancels detail 1", 1024, 512, 11, 1, 1, 1, 2048, true, true, 0, 0, 11, false, -1},
        {"detail 2 bias -9: 11 clamped to 10", 1024, 512, 11, 1, -9, 2, 2048, true, true, 10, 0, 1,
         false, -1},
        {"above the maximum size", 4096, 4096, 13, 1, 0, 0, 2048, true, true, 1, 0, 12, false, -1},
        {"no mipmaps above the maximum size", 4096, 4096, 13, 2, 0, 0, 2048, true, true, 1, 0, 1,
         false, -1},
        {"one level, GL generates", 256, 256, 1, 1, 0, 0, 2048, true, true, 0, 0, 1, true, -1},
        {"one level, nothing generates", 256, 256, 1, 1, 0, 0, 2048, false, true, 0, 0, 1, false,
         0},
        {"short chain clamps", 16, 16, 2, 0, 0, 0, 2048, true, true, 0, 0, 2, false, 1},
        {"no mipmaps, one level", 256, 128, 1, 2, 0, 2, 2048, true, true, 0, 0, 1, false, -1},
        // Levels past those held are made from the last one held.
        {"one level with detail 1 is halved", 256, 256, 1, 1, 0, 1, 2048, true, true, 0, 1, 1, true,
         -1},
        {"one level above the maximum size", 4096, 4096, 1, 2, 0, 0, 2048, true, true, 0, 1, 1,
         false, -1},
        {"one level above the maximum size, not a power of two", 300, 200, 1, 1, 0, 0, 128, false,
         true, 0, 2, 1, false, 0},
        {"short chain with detail 2 halves its last level", 16, 16, 2, 1, 0, 2, 2048, true, true, 1,
         1, 1, true, -1},
        // Blocks cannot be halved: the last level held when it fits, else nothing.
        {"compressed, detail beyond the levels held", 16, 16, 2, 1, 0, 2, 2048, false, false, 1, 0,
         1, false, 0},
        {"compressed one level above the maximum size", 4096, 4096, 1, 1, 0, 0, 2048, false, false,
         0, 0, 0, false, -1},
    };
    // The generate and max_level results exclude each other: a single level sent is completed by
    // GL when it can be, while a chain of two held levels is clamped at level 1 even though GL
    // could generate. A chain that already ends at 1 x 1 needs neither.
    for (const case_t& c : cases) {
        // The header is zeroed and only these two fields are set, so a plan that came to depend on
        // another field would see 0 in all cases.
        tobj_header_t header{};
        header.mip_filter = c.mip;
        header.detail_bias = c.bias;
        const gl_level_plan_t plan = gl_plan_levels(c.width, c.height, c.held, header, c.detail,
                                                    c.max_size, c.can_generate, c.can_reduce);
        EXPECT_EQ(plan.skip, c.skip) << c.what;
        EXPECT_EQ(plan.reduce, c.reduce) << c.what;
        EXPECT_EQ(plan.count, c.count) << c.what;
        EXPECT_EQ(plan.generate, c.generate) << c.what;
        EXPECT_EQ(plan.max_level, c.max_level) << c.what;
    }
}

// Worked for the RGB case: red 0, 1, 2, 4 sum to 7, and 7 / 4 = 1.75 gives 2; green 101 / 4 =
// 25.25 gives 25; blue 1019 / 4 = 254.75 gives 255. The pixels are packed without row padding.
TEST(GlTextureFormatTest, ReductionAveragesEachChannelOverTwoByTwo) {
    struct case_t {
        const char* what;
        uint32_t format, width, height, times;
        std::vector<uint8_t> pixels;
        uint32_t out_width, out_height;
        std::vector<uint8_t> out;
    };
    // In the odd width case the 40 is dropped and the single row counts twice: (10 + 20 + 10 + 20)
    // / 4 = 15. The signed bytes are -1 and -2, whose mean of -1.5 comes out as -2 (0xFE), while
    // -128 stays as it is. The 16-bit values are stored low byte first: 1000 and 3000 give 2000,
    // or 0xD0 0x07, and 65535 and 65533 give 65534.
    const case_t cases[] = {
        {"RGB, rounded to nearest",
         HBMP_RGB,
         2,
         2,
         1,
         {0, 10, 255, 1, 20, 255, 2, 30, 255, 4, 41, 254},
         1,
         1,
         {2, 25, 255}},
        // An odd side leaves out its last column; a side of 1 is taken twice.
        {"odd width", HBMP_L8, 3, 1, 1, {10, 20, 40}, 1, 1, {15}},
        {"two halvings", HBMP_L8, 4, 4, 2, std::vector<uint8_t>(16, 9), 1, 1, {9}},
        {"signed pairs", HBMP_UV8_SIGNED, 2, 1, 1, {0xFF, 0x80, 0xFE, 0x80}, 1, 1, {0xFE, 0x80}},
        // 16-bit channels: 1000 and 3000, 65535 and 65533.
        {"16-bit pairs",
         HBMP_UV16,
         2,
         1,
         1,
         {0xE8, 0x03, 0xFF, 0xFF, 0xB8, 0x0B, 0xFD, 0xFF},
         1,
         1,
         {0xD0, 0x07, 0xFE, 0xFF}},
    };
    for (const case_t& c : cases) {
        // An ASSERT, as the reduction is only asked for formats that can be averaged by channel;
        // block formats are turned away by this check.
        ASSERT_TRUE(gl_format_reducible(c.format)) << c.what;
        // Width and height are both input and output of the reduction: it leaves the size of the
        // result in them, so the case's values are copied first.
        uint32_t width = c.width, height = c.height;
        std::vector<uint8_t> out;
        gl_reduce_image(c.format, width, height, c.pixels.data(), c.times, out);
        EXPECT_EQ(width, c.out_width) << c.what;
        EXPECT_EQ(height, c.out_height) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
    }
    EXPECT_FALSE(gl_format_reducible(HBMP_DXT1));
}

// Runs without the fixture, so it captures messages itself and makes its own device where one is
// needed. Unknown formats have to answer false or 0 and leave a message, not stop the caller.
TEST(GlTextureFormatTest, FormatsAndDepths) {
    captured_messages_t messages;
    GLenum format = 0, type = 0;
    ASSERT_TRUE(gl_source_format(HBMP_BGR, format, type));
    EXPECT_EQ(format, GLenum(GL_BGR));
    EXPECT_EQ(type, GLenum(GL_UNSIGNED_BYTE));
    // Signed pairs of 16-bit channels go through the HILO format, with GL_SHORT carrying the sign.
    ASSERT_TRUE(gl_source_format(HBMP_UV16_SIGNED, format, type));
    EXPECT_EQ(format, GLenum(GL_HILO_NV));
    EXPECT_EQ(type, GLenum(GL_SHORT));
    EXPECT_FALSE(gl_source_format(15, format, type));
    EXPECT_FALSE(gl_source_format(0, format, type));

    // Depth 1 asks for 16-bit storage and depth 2 for 32-bit. The one-bit alpha flag matters only
    // at depth 1, where RGBA becomes RGB5_A1 with it and RGBA4 without it; at depth 2 it stays
    // RGBA8. Two-channel LA8 and the DXT5 blocks keep their own internal format even at depth 1.
    const struct {
        uint32_t image, depth;
        uint8_t alpha_1bit;
        GLenum internal;
    } rows[] = {
        {HBMP_RGB, 2, 0, GL_RGB8},
        {HBMP_BGR, 1, 0, GL_RGB5_A1},
        {HBMP_RGBA, 2, 1, GL_RGBA8},
        {HBMP_BGRA, 1, 0, GL_RGBA4},
        {HBMP_RGBA, 1, 1, GL_RGB5_A1},
        {HBMP_LA8, 1, 0, GL_LUMINANCE8_ALPHA8},
        {HBMP_UV8_SIGNED, 2, 0, GL_SIGNED_HILO8_NV},
        {HBMP_DXT5, 1, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
        {99, 2, 0, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(gl_internal_format(row.image, row.depth, row.alpha_1bit), row.internal)
            << row.image;
    // The first two messages come from the source format lookups of 15 and 0, the third, which
    // ends in a full stop, from the internal format lookup of 99. The known formats above add
    // none.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[gl] Unsupported image type", "[gl] Unsupported image type",
                       "[gl] Unsupported image type."}));

    gl_fake_t fake;
    gl_device_t device;
    // A depth set in the texture's header is returned as it is; 0 leaves the choice to the device
    // and its main context.
    tobj_header_t header{};
    header.color_depth = 1;
    EXPECT_EQ(gl_texture_color_depth(device, header), 1u);
    header.color_depth = 0;
    // No main context: 16-bit; a 24-bit main context or a device default decides otherwise.
    EXPECT_EQ(gl_texture_color_depth(device, header), 1u);
    gl_framebuffer_context_t main(&device);
    main.color_bits = 24;
    device.main_context = &main;
    EXPECT_EQ(gl_texture_color_depth(device, header), 2u);
    // The device default goes before the main context: the result falls back to 1 although the
    // context still has 24 bits.
    device.default_color_depth = 1;
    EXPECT_EQ(gl_texture_color_depth(device, header), 1u);
    // The context is a local declared after the device, so it is destroyed first; the pointer is
    // cleared so that the device does not keep the address of a dead object.
    device.main_context = nullptr;
}

TEST_F(GlTextureTest, UploadSendsEachLevelFromItsOffset) {
    // 8 x 4 RGBA with all 4 levels: 128, 32, 8 and 4 bytes.
    c_item_ptr_t image = make_image(8, 4, 4, HBMP_RGBA);
    // The offsets are running sums: 0, then 128, then 128 + 32 = 160, then 160 + 8 = 168. The
    // chain reaches 1 x 1, so neither a generate call nor a maximum level appears in the list.
    EXPECT_EQ(upload(texture_2d(image), image),
              (strings{image_line(0, 8, 4, 0), image_line(1, 4, 2, 128), image_line(2, 2, 1, 160),
                       image_line(3, 1, 1, 168)}));
}

// The default minification filter reads mip levels, and GL treats a texture with missing levels as
// incomplete. The upload either lets GL make the rest or lowers the maximum level to the last one
// sent.
TEST_F(GlTextureTest, SingleLevelImagesAreCompletedOrClamped) {
    c_item_ptr_t image = make_image(8, 4, 1, HBMP_RGBA);
    // The parameter has to come before the image: GL generates the chain when level 0 is
    // specified, so setting it afterwards would leave the other levels undefined.
    EXPECT_EQ(upload(texture_2d(image), image),
              (strings{line("glTexParameteri", GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE),
                       image_line(0, 8, 4, 0)}));

    // Without generation a single level is made complete by a maximum level of 0. The capability
    // stays off for the compressed case below as well.
    device.cap_in_use[GLCAP_GENERATE_MIPMAP] = 0;
    EXPECT_EQ(upload(texture_2d(image), image),
              (strings{line("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0),
                       image_line(0, 8, 4, 0)}));

    // A short compressed chain: the two levels held (DXT1 16 x 16: 128 and 32 bytes) and the
    // maximum level at the last of them.
    c_item_ptr_t dxt = make_image(16, 16, 2, HBMP_DXT1);
    // DXT1 takes 8 bytes per 4 x 4 block: 16 x 16 is 16 blocks or 128 bytes, and 8 x 8 is 4 blocks
    // or 32 bytes, so level 1 starts at 128.
    EXPECT_EQ(upload(texture_2d(dxt), dxt),
              (strings{line("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1),
                       line("glCompressedTexImage2D", GL_TEXTURE_2D, 0,
                            GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 16, 16, 128) +
                           " +0",
                       line("glCompressedTexImage2D", GL_TEXTURE_2D, 1,
                            GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 32) +
                           " +128"}));
}

// Three outcomes for a level GL may not take: pixels are halved until they fit, blocks are left
// unsent with a message, and a refusal by GL itself is reported after the call.
TEST_F(GlTextureTest, OversizedSingleLevelsAreHalvedAndRefusalsLogged) {
    device.max_texture_size = 4;
    auto no_mipmaps = [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; };
    // The offset is left off, since the halved pixels lie in a buffer apart from the image and
    // their distance from image_base is arbitrary. Only the start of the call is compared below.
    const std::string halved =
        line("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA8, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE);
    // 16 x 8 is sent as 4 x 2, made on the CPU.
    c_item_ptr_t image = make_image(16, 8, 1, HBMP_RGBA);
    // Two halvings bring 16 x 8 to 8 x 4 and then 4 x 2, the first size within the limit of 4. No
    // error is logged for this, as the expected messages at the end show.
    const strings sent = upload(make_texture(TOBJ_MAP_2D, {image}, no_mipmaps), image);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].rfind(halved + " +", 0), 0u) << sent[0];

    // Blocks that cannot be halved are not sent at all.
    c_item_ptr_t dxt = make_image(16, 16, 1, HBMP_DXT1);
    c_item_ptr_t blocks = make_texture(TOBJ_MAP_2D, {dxt}, no_mipmaps);
    EXPECT_EQ(upload(blocks, dxt), strings{});
    // With nothing sent, the flag that marks a finished upload stays clear, so the texture does
    // not pass for one that holds its image.
    EXPECT_EQ(blocks->flags & C_ITEM_HW_MARK, 0u);

    // What GL refuses is logged with the level and the texture.
    device.max_texture_size = 2048;
    c_item_ptr_t odd = make_image(8, 4, 1, HBMP_RGBA);
    // The answers are given out in order. The first query finds no error, and the one that gets
    // GL_INVALID_VALUE (0x501) is tied to level 0 in the message. The image call is still
    // recorded, so one call is expected in the list.
    errors_to_report = {GL_NO_ERROR, GL_INVALID_VALUE, GL_NO_ERROR};
    EXPECT_EQ(upload(make_texture(TOBJ_MAP_2D, {odd}, no_mipmaps), odd).size(), 1u);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[gl] 'anonymous' (16 x 16) is larger than the maximum texture size 4",
                       "[gl] GL refused level 0 (8 x 4) of 'anonymous' map 0 - error 0x501"}));
}

// Rectangle textures take uncompressed images only. The refusal comes before any image call, and
// the upload mark stays clear as it does for oversized blocks.
TEST_F(GlTextureTest, CompressedRectangleIsRefused) {
    c_item_ptr_t dxt = make_image(16, 16, 1, HBMP_DXT1);
    c_item_ptr_t texture =
        make_texture(TOBJ_MAP_RECT, {dxt}, [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
    EXPECT_EQ(upload(texture, dxt), strings{});
    EXPECT_TRUE(
        messages.has("[gl] Unsupported compressed format for rectangle texture", MSG_ERROR));
    EXPECT_EQ(texture->flags & C_ITEM_HW_MARK, 0u);
}

// Checks the exact list of calls made by texture_create, in order. The name is generated and bound
// first because glTexParameter acts on the texture bound at that moment.
TEST_F(GlTextureTest, CreateSetsSamplingState) {
    device.grant(GLCAP_EDGE_CLAMP);
    device.grant(GLCAP_ANISOTROPIC);
    // The device allows up to 8, yet the first case expects 1.0: the value sent is not simply the
    // device maximum.
    device.anisotropy_max = 8.0f;
    c_item_ptr_t image = make_image(4, 4, 1, HBMP_RGB);
    // The numbers are the values stored in the header. As the cases show, address 1 is clamp, 2
    // clamp to edge, 4 mirrored repeat and 6 mirror clamp to edge, while 9 is unknown. Min and mip
    // combine into one GL filter: 0 with 0 is NEAREST_MIPMAP_NEAREST, 1 with 1 is
    // LINEAR_MIPMAP_LINEAR, and a mip of 2 leaves a filter without mip levels.
    struct case_t {
        uint8_t type;
        uint8_t address[3];
        uint8_t min, mag, mip, no_anisotropy;
        strings calls;
        strings errors;
    };
    const GLenum cube = GL_TEXTURE_CUBE_MAP;
    const case_t cases[] = {
        // Border clamping falls back to clamp; magnification 2 is linear.
        {TOBJ_MAP_2D,
         {3, 2, 0},
         0,
         2,
         0,
         0,
         {line("glTexParameterf", GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f),
          line("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP),
          line("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE),
          line("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST),
          line("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR)},
         {}},
        // Three coordinates; an unknown mode sets nothing for its coordinate.
        {TOBJ_MAP_CUBE,
         {4, 6, 9},
         3,
         0,
         2,
         1,
         {line("glTexParameteri", cube, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT),
          line("glTexParameteri", cube, GL_TEXTURE_WRAP_T, GL_MIRROR_CLAMP_TO_EDGE_ATI),
          line("glTexParameteri", cube, GL_TEXTURE_MIN_FILTER, GL_LINEAR),
          line("glTexParameteri", cube, GL_TEXTURE_MAG_FILTER, GL_NEAREST)},
         {"[gl] wrong texture address !!!"}},
        // One coordinate and no anisotropy for 1D textures.
        {TOBJ_MAP_1D,
         {1, 9, 9},
         1,
         1,
         1,
         0,
         {line("glTexParameteri", GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP),
          line("glTexParameteri", GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR),
          line("glTexParameteri", GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR)},
         {}},
    };
    for (const case_t& c : cases) {
        c_item_ptr_t texture = make_texture(c.type, {image}, [&](tobj_header_t& h) {
            memcpy(h.address, c.address, 3);
            h.min_filter = c.min;
            h.mag_filter = c.mag;
            h.mip_filter = c.mip;
            h.no_anisotropy = c.no_anisotropy;
        });
        made.push_back(texture);
        // Messages add up over the loop; clearing them lets each case be compared with its own
        // errors alone.
        messages.lines.clear();
        strings calls = calls_of([&] { EXPECT_TRUE(context->texture_create(texture.get())); });
        // Read after the calls have run, because texture_create is what stores the GL name in
        // hw_object.
        const GLuint name = GLuint(texture->hw_object);
        strings expected = {line("glGenTextures", name),
                            line("glBindTexture", gl_texture_target(c.type), name)};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(calls, expected) << int(c.type);
        EXPECT_EQ(messages.texts(MSG_ERROR), c.errors);
        // An unknown address mode is logged but does not fail the creation: the cube map case is
        // expected to be valid as well.
        EXPECT_EQ(texture->flags & C_ITEM_HW_VALID, C_ITEM_HW_VALID);
    }
}

// Anisotropic filtering goes only to mip-mapped surface textures: a texture without mip
// levels (the exponent ramp, lookup tables, sky, UI) never gets it, whatever its filters.
TEST_F(GlTextureTest, AnisotropyOnlyForMipMappedSurfaces) {
    device.grant(GLCAP_ANISOTROPIC);
    device.anisotropy_max = 8.0f;
    c_item_ptr_t image = make_image(16, 1, 1, HBMP_RGB);
    struct case_t {
        uint8_t type, mip, no_anisotropy, device_mip;
        bool anisotropic;
    };
    // The rule these cases pin down needs all of it at once: a target with at least two
    // coordinates that can have mip levels, a mip filter that is on after the device default is
    // applied, and no opt-out on the texture itself.
    const case_t cases[] = {
        {TOBJ_MAP_2D, TOBJ_FILTER_LINEAR, 0, 1, true},
        {TOBJ_MAP_CUBE, TOBJ_FILTER_NEAREST, 0, 1, true},
        {TOBJ_MAP_3D, TOBJ_FILTER_LINEAR, 0, 1, true},
        // The device's default mip filter decides for value 3.
        {TOBJ_MAP_2D, TOBJ_FILTER_DEFAULT, 0, TOBJ_FILTER_LINEAR, true},
        {TOBJ_MAP_2D, TOBJ_FILTER_DEFAULT, 0, TOBJ_MIP_NONE, false},
        // No mip levels: the 16 x 1 ramp with linear filters.
        {TOBJ_MAP_2D, TOBJ_MIP_NONE, 0, 1, false},
        {TOBJ_MAP_CUBE, TOBJ_MIP_NONE, 0, 1, false},
        // The texture's own flag; one coordinate; no mip levels for rectangles.
        {TOBJ_MAP_2D, TOBJ_FILTER_LINEAR, 1, 1, false},
        {TOBJ_MAP_1D, TOBJ_FILTER_LINEAR, 0, 1, false},
        {TOBJ_MAP_RECT, TOBJ_FILTER_LINEAR, 0, 1, false},
    };
    // The name is searched with a space on each side, so that it matches one whole argument and
    // not part of a longer one. The value is ignored: what counts is whether the parameter is set
    // at all.
    const auto anisotropy_set = [](const strings& calls) {
        const std::string name = " " + arg_text(GL_TEXTURE_MAX_ANISOTROPY_EXT) + " ";
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
            return call.rfind("glTexParameterf ", 0) == 0 && call.find(name) != std::string::npos;
        });
    };
    for (const case_t& c : cases) {
        // Set before the texture is made, since the default is looked up during texture_create.
        device.default_mip_filter = c.device_mip;
        c_item_ptr_t texture = make_texture(c.type, {image}, [&](tobj_header_t& h) {
            h.min_filter = TOBJ_FILTER_LINEAR;
            h.mip_filter = c.mip;
            h.no_anisotropy = c.no_anisotropy;
        });
        made.push_back(texture);
        const strings calls =
            calls_of([&] { EXPECT_TRUE(context->texture_create(texture.get())); });
        EXPECT_EQ(anisotropy_set(calls), c.anisotropic)
            << int(c.type) << " mip " << int(c.mip) << " flag " << int(c.no_anisotropy);
    }
    // Without the extension nothing is set.
    device.default_mip_filter = 1;
    // The same kind of texture that would qualify gets no call now, because setting an anisotropy
    // enum that GL does not know would raise an error.
    device.cap_in_use[GLCAP_ANISOTROPIC] = 0;
    c_item_ptr_t plain = make_texture(TOBJ_MAP_2D, {image}, [](tobj_header_t&) {});
    made.push_back(plain);
    EXPECT_FALSE(anisotropy_set(calls_of([&] { context->texture_create(plain.get()); })));
}

// An update goes through the SubImage calls, which replace the pixels inside the storage a texture
// already has, so neither its name nor its size changes.
TEST_F(GlTextureTest, UpdateReplacesChangedMaps) {
    // Uncompressed 3D textures are replaced too.
    c_item_ptr_t image = make_image(4, 4, 1, HBMP_RGBA);
    c_item_ptr_t volume =
        make_texture(TOBJ_MAP_3D, {image}, [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
    made.push_back(volume);
    context->texture_create(volume.get());
    // For the volume the mark on the texture is enough; its image is not marked here and is sent
    // nevertheless. A depth of 1 in the expected call comes from its single map.
    volume->flags |= R_ITEM_REUPLOAD;
    EXPECT_EQ(calls_of([&] { context->texture_update(volume.get()); }),
              strings{line("glTexSubImage3D", GL_TEXTURE_3D, 0, 0, 0, 0, 4, 4, 1, GL_RGBA,
                           GL_UNSIGNED_BYTE, "ptr")});
    EXPECT_EQ(volume->flags & R_ITEM_REUPLOAD, 0u);

    // A cube map replaces only the faces marked changed.
    std::vector<c_item_ptr_t> faces;
    // Each face gets an image of its own, because the change mark sits on the image: one shared by
    // all faces would mark all six.
    for (int i = 0; i < 6; ++i)
        faces.push_back(make_image(2, 2, 1, HBMP_RGB));
    c_item_ptr_t cube =
        make_texture(TOBJ_MAP_CUBE, {faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]},
                     [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
    made.push_back(cube);
    context->texture_create(cube.get());
    // Both levels of marking are needed: the cube's own flag announces a change and the flags of
    // the faces tell which. Faces follow the GL order +X, -X, +Y, -Y, +Z, -Z, so index 1 is
    // negative X and index 4 is positive Z.
    faces[1]->flags |= R_ITEM_REUPLOAD;
    faces[4]->flags |= R_ITEM_REUPLOAD;
    cube->flags |= R_ITEM_REUPLOAD;
    EXPECT_EQ(calls_of([&] { context->texture_update(cube.get()); }),
              (strings{line("glTexSubImage2D", GL_TEXTURE_CUBE_MAP_NEGATIVE_X, 0, 0, 0, 2, 2,
                            GL_RGB, GL_UNSIGNED_BYTE, "ptr"),
                       line("glTexSubImage2D", GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 0, 0, 0, 2, 2,
                            GL_RGB, GL_UNSIGNED_BYTE, "ptr")}));
    // The update takes the marks off the faces and the cube once the data is sent; a mark left
    // behind would ask for the same data again.
    EXPECT_EQ(faces[1]->flags & R_ITEM_REUPLOAD, 0u);
    EXPECT_EQ(faces[4]->flags & R_ITEM_REUPLOAD, 0u);
    EXPECT_EQ(cube->flags & R_ITEM_REUPLOAD, 0u);
}

// Covers the fixed-function side of binding, where a unit needs its target enabled as well as a
// texture bound, and where the context's record of each unit decides which GL calls can be left
// out.
TEST_F(GlTextureTest, TextureObjectBindsOnUnitsWithTheirEnables) {
    c_item_ptr_t image = make_image(2, 2, 1, HBMP_RGB);
    c_item_ptr_t flat =
        make_texture(TOBJ_MAP_2D, {image}, [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
    c_item_ptr_t line_texture =
        make_texture(TOBJ_MAP_1D, {image}, [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
    made.push_back(flat);
    made.push_back(line_texture);

    // The texture has not been created yet, so this one call also makes and uploads it. Only the
    // ends are checked: the unit is selected before anything touches it, and the target is enabled
    // last.
    strings first = calls_of([&] { context->gfx_texture_object(1, flat.get()); });
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), line("glActiveTexture", GL_TEXTURE1));
    EXPECT_EQ(first.back(), line("glEnable", GL_TEXTURE_2D));
    EXPECT_EQ(flat->flags & (C_ITEM_HW_VALID | C_ITEM_HW_MARK), C_ITEM_HW_VALID | C_ITEM_HW_MARK);
    // Bound already: nothing.
    EXPECT_EQ(calls_of([&] { context->gfx_texture_object(1, flat.get()); }), strings{});

    // Another target on the same unit switches the enable.
    context->select_unit(0);
    context->texture_create(line_texture.get());
    context->texture_upload(line_texture.get());
    // The 2D enable has to go off: fixed-function GL samples the target of higher dimension when
    // several are enabled on a unit, so the 1D texture would not be seen.
    EXPECT_EQ(calls_of([&] { context->gfx_texture_object(1, line_texture.get()); }),
              (strings{line("glActiveTexture", GL_TEXTURE1),
                       line("glBindTexture", GL_TEXTURE_1D, GLuint(line_texture->hw_object)),
                       line("glDisable", GL_TEXTURE_2D), line("glEnable", GL_TEXTURE_1D)}));

    // Freed and made again: bound with its new name.
    context->texture_free(flat.get());
    EXPECT_EQ(flat->flags & (C_ITEM_HW_VALID | C_ITEM_HW_MARK), 0u);
    // Freeing also has to make the context forget the binding on unit 1; otherwise the shortcut
    // for a texture bound already would skip it and leave the unit without a texture.
    strings again = calls_of([&] { context->gfx_texture_object(1, flat.get()); });
    EXPECT_NE(std::find(again.begin(), again.end(),
                        line("glBindTexture", GL_TEXTURE_2D, GLuint(flat->hw_object))),
              again.end());

    // Refusals: no GL call. The device has 4 units: GL would not select unit 4, and its
    // state would never be restored.
    mat4_t matrix;
    matrix.set_diagonal(2.0f);
    EXPECT_EQ(calls_of([&] {
                  context->gfx_texture_object(4, flat.get());
                  context->gfx_texture_object(0, nullptr);
                  context->gfx_texgen(4, TEXGEN_S, TEXGEN_OBJECT_LINEAR);
                  context->gfx_texgen_plane(4, TEXGEN_S, TEXGEN_OBJECT_PLANE, vec4_t{1, 0, 0, 0});
                  context->gfx_texture_matrix(4, matrix);
              }),
              strings{});
    // The two texgen calls share one text, which is why it appears twice. The unit is checked
    // ahead of the texture, and a null texture on a valid unit has its own message.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[gl] texture_object: texture unit 4 out of range (anonymous)",
                       "[gl] texture_object: NULL item",
                       "[gl] texgen: texture unit 4 or coordinate 0 out of range",
                       "[gl] texgen: texture unit 4 or coordinate 0 out of range",
                       "[gl] texture matrix of unit 4 out of range"}));
}

// Uses the tail of the LRU list as a witness: locking a texture moves it to the tail, so a tail
// that does not change shows that the lock was skipped. The other texture is bound in between to
// move the first one off the tail.
TEST_F(GlTextureTest, TextureIsLockedOncePerQueueDrawAndUnit) {
    c_item_ptr_t image = make_image(2, 2, 1, HBMP_RGB);
    c_item_ptr_t flat = texture_2d(image);
    c_item_ptr_t other = texture_2d(image);
    memory_manager_t& manager = *flat->manager;
    // As textures loaded from files are: in the LRU list.
    for (c_item_t* texture : {flat.get(), other.get()}) {
        // Textures made by the fixture are outside the list, so without these two lines binding
        // them would never move the tail.
        texture->flags &= ~C_ITEM_NO_LRU;
        texture->lru_insert();
    }

    // A number other than 0 names the queue draw in progress, and 0 means that none is.
    context->queue_draw = 1;
    context->gfx_texture_object(1, flat.get());
    context->gfx_texture_object(2, other.get());
    ASSERT_EQ(manager.lru_tail, other.get());
    // Again on its unit in the same draw: its unit selected, the texture bound as it is,
    // neither locked nor made most recent.
    EXPECT_EQ(calls_of([&] { context->gfx_texture_object(1, flat.get()); }),
              strings{line("glActiveTexture", GL_TEXTURE1)});
    EXPECT_EQ(manager.lru_tail, other.get());
    // The slots of bound are kept by target, and slot 1 holds the 2D texture.
    EXPECT_EQ(context->units[1].bound[1], flat.get());
    // On another unit, in the next draw or outside a queue draw: locked and touched.
    context->gfx_texture_object(3, flat.get());
    EXPECT_EQ(manager.lru_tail, flat.get());
    // Puts the other texture back at the tail, so that the next check can only pass if the bind in
    // draw 2 moves the first one again.
    context->gfx_texture_object(2, other.get());
    context->queue_draw = 2;
    context->gfx_texture_object(1, flat.get());
    EXPECT_EQ(manager.lru_tail, flat.get());
    context->gfx_texture_object(2, other.get());
    context->queue_draw = 0;
    context->gfx_texture_object(1, flat.get());
    EXPECT_EQ(manager.lru_tail, flat.get());

    // Freed in the draw, or with changed data to send: made or updated again.
    context->queue_draw = 3;
    context->gfx_texture_object(1, flat.get());
    // The draw number has not changed since the last bind, so a shortcut that looked only at draw
    // and unit would go on using a deleted name. The bind call with the current hw_object shows
    // that it was made again.
    context->texture_free(flat.get());
    const strings again = calls_of([&] { context->gfx_texture_object(1, flat.get()); });
    EXPECT_NE(std::find(again.begin(), again.end(),
                        line("glBindTexture", GL_TEXTURE_2D, GLuint(flat->hw_object))),
              again.end());
    // The same holds for changed data: the cleared flag shows that the update ran although draw
    // and unit are the same as before.
    flat->flags |= R_ITEM_REUPLOAD;
    context->gfx_texture_object(1, flat.get());
    EXPECT_EQ(flat->flags & R_ITEM_REUPLOAD, 0u);
    context->queue_draw = 0;
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{});
}

TEST_F(GlTextureTest, HardwareLoadMakesAndBindsTheTextureFirst) {
    c_item_ptr_t image = make_image(2, 2, 1, HBMP_RGB);
    c_item_ptr_t texture =
        make_texture(TOBJ_MAP_2D, {image}, [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
    made.push_back(texture);
    // Nothing was created or bound beforehand, so the load has to do it all. The image call comes
    // last because glTexImage2D writes to the texture that is bound.
    strings calls = calls_of([&] { gl_texture_hw_load(*context, texture.get()); });
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], line("glGenTextures", 1));
    EXPECT_EQ(calls[1], line("glBindTexture", GL_TEXTURE_2D, 1));
    EXPECT_EQ(calls.back().rfind("glTexImage2D", 0), 0u);
    EXPECT_EQ(texture->flags & (C_ITEM_HW_VALID | C_ITEM_HW_MARK),
              C_ITEM_HW_VALID | C_ITEM_HW_MARK);

    // After this the valid flag is off, and one delete call is recorded. TearDown calls
    // texture_free on the same texture once more.
    gl_texture_hw_free(*context, texture.get());
    EXPECT_EQ(texture->flags & C_ITEM_HW_VALID, 0u);
    EXPECT_EQ(fake.named("glDeleteTextures").size(), 1u);
}

TEST_F(GlTextureTest, SamplerLoadsTheTextureOnEveryBoundUnit) {
    array_dyn_t<r_param_t> params;
    // The parser takes the text with its length, and the "texunit 2" in it becomes the index of
    // the first binding.
    ASSERT_TRUE(r_param_parse_text(
        "#var sampler2D tex : TEXUNIT0 : texunit 2 : 0 : 1\n",
        uint32_t(strlen("#var sampler2D tex : TEXUNIT0 : texunit 2 : 0 : 1\n")), "test", params));
    ASSERT_EQ(params.count(), 1u);
    // Bound at units 2, 3 and 0; the unbound binding (-1) between them is passed over.
    ASSERT_TRUE(params[0].bindings.resize(4));
    // The resize keeps the parsed binding at slot 0, and the three added ones get their index
    // here, so the walk sees 2, -1, 3, 0. Stopping at the -1 would lose units 3 and 0.
    params[0].bindings[1].index = -1;
    params[0].bindings[2].index = 3;
    params[0].bindings[3].index = 0;

    c_item_ptr_t image = make_image(2, 2, 1, HBMP_RGB);
    c_item_ptr_t texture = make_texture(TOBJ_MAP_2D, {image});
    made.push_back(texture);
    const strings calls = calls_of([&] { context->bind_sampler(texture.get(), &params, 0); });
    // Units are selected in the order of the bindings and not sorted by number.
    EXPECT_EQ(fake.named("glActiveTexture"),
              (strings{line("glActiveTexture", GL_TEXTURE2), line("glActiveTexture", GL_TEXTURE3),
                       line("glActiveTexture", GL_TEXTURE0)}));
    EXPECT_EQ(context->units[2].bound[1], texture.get());
    EXPECT_EQ(context->units[3].bound[1], texture.get());
    EXPECT_EQ(context->units[0].bound[1], texture.get());
    // The texture is created at its first unit and only bound at the other two, hence a single
    // generated name.
    EXPECT_EQ(fake.named("glGenTextures").size(), 1u);
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{});

    // Without a program's table: an error, nothing bound.
    context->gfx_sampler_object(texture.get(), nullptr, 0);
    EXPECT_TRUE(messages.has("[gl] sampler_object: program without parameters", MSG_ERROR));
}

// The rectangles are given as left, right, top, bottom. Both ends of a copy are checked: the
// source against the clip size of the context and the destination against the texture.
TEST_F(GlTextureTest, FrameCopiesStayInsideClipAndTexture) {
    context->set_clip_size(640, 480);
    c_item_ptr_t image = make_image(128, 128, 1, HBMP_RGB);
    c_item_ptr_t texture =
        make_texture(TOBJ_MAP_2D, {image}, [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
    made.push_back(texture);
    // In turn: 256 x 256 is larger than the 128 x 128 texture; the second is 100 x 100 but its
    // right edge of 700 lies beyond the clip width of 640; the third is 64 wide at x 100, ending
    // at 164, beyond 128. None makes a GL call, so the texture is not even created.
    EXPECT_EQ(calls_of([&] {
                  context->surface_copy_rect(texture.get(), R_SURFACE_2D, 0, 0, {0, 256, 256, 0});
                  context->surface_copy_rect(texture.get(), R_SURFACE_2D, 0, 0, {600, 700, 100, 0});
                  context->surface_copy_rect(texture.get(), R_SURFACE_2D, 100, 0, {0, 64, 64, 0});
              }),
              strings{});
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[gl] Trying to copy framebuffer region of larger size than the texture "
                       "object can contain!",
                       "[gl] Trying to copy framebuffer image from undefined area!",
                       "[gl] Trying to copy framebuffer region of larger size than the texture "
                       "object can contain!"}));

    // The source is 74 - 10 = 64 wide and 80 - 16 = 64 high, and placed at 64, 32 it ends at 128,
    // 96, just inside the texture. As the first accepted copy it also creates the texture and
    // gives it storage at full size, which glCopyTexSubImage2D needs to exist.
    const strings calls = calls_of([&] {
        context->surface_copy_rect(texture.get(), R_SURFACE_2D, 64, 32, {10, 74, 80, 16});
    });
    EXPECT_EQ(calls,
              (strings{line("glGenTextures", 1), line("glBindTexture", GL_TEXTURE_2D, 1),
                       line("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT),
                       line("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT),
                       line("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR),
                       line("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR),
                       line("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGB8, 128, 128, GL_RGB,
                            GL_UNSIGNED_BYTE) +
                           " null",
                       line("glCopyTexSubImage2D", GL_TEXTURE_2D, 0, 64, 32, 10, 16, 64, 64)}));
}

TEST_F(GlTextureTest, ErrorCheckLogsEachErrorOnce) {
    errors_to_report = {GL_INVALID_ENUM, GL_OUT_OF_MEMORY, GL_NO_ERROR};
    // Of the checks here only this one returns true, and it is the one that meets
    // GL_OUT_OF_MEMORY; other errors are logged and answered with false. Backslashes in the file
    // name are logged as slashes.
    EXPECT_TRUE(gl_check_error(device.api, "post-BufferData", "src\\gl\\x.cpp", 12));
    // GL can report an invalid operation without end, for instance inside glBegin and glEnd, so
    // the second one stops the check. One line is logged, and the null label becomes an empty
    // text.
    errors_to_report = {GL_INVALID_OPERATION, GL_INVALID_OPERATION};
    EXPECT_FALSE(gl_check_error(device.api, nullptr, "x.cpp", 3));
    // An invalid operation seen earlier in the same check ends it, also with others between.
    errors_to_report = {GL_INVALID_OPERATION, GL_INVALID_VALUE, GL_INVALID_OPERATION,
                        GL_INVALID_ENUM};
    EXPECT_FALSE(gl_check_error(device.api, "op", "x.cpp", 7));
    // A code without a known name is logged by its number alone.
    errors_to_report = {0x1234, GL_NO_ERROR};
    EXPECT_FALSE(gl_check_error(device.api, "t", "x.cpp", 4));
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[gl]  src/gl/x.cpp:12 post-BufferData - error 0x500 (invalid_enum)",
                       "[gl]  src/gl/x.cpp:12 post-BufferData - error 0x505 (out_of_memory)",
                       "[gl]  x.cpp:3  - error 0x502 (invalid_operation)",
                       "[gl]  x.cpp:7 op - error 0x502 (invalid_operation)",
                       "[gl]  x.cpp:7 op - error 0x501 (invalid_value)",
                       "[gl]  x.cpp:4 t - error 0x1234"}));
    // An error that never clears does not hold the caller.
    messages.lines.clear();
    errors_to_report = {GL_INVALID_VALUE};
    EXPECT_FALSE(gl_check_error(device.api, "", "x.cpp", 5));
    // An error other than an invalid operation is not cut short when it repeats, so the loop has a
    // limit of its own: 16 lines, then it returns.
    EXPECT_EQ(messages.texts(MSG_ERROR).size(), 16u);
}

// With framebuffer objects granted the device gives a drawable that renders straight into the
// texture, so there is no copy at the end of an update.
TEST_F(GlTextureTest, FramebufferDrawableRendersIntoItsTexture) {
    device.grant(GLCAP_FRAMEBUFFER_OBJECT);
    context->set_clip_size(640, 480);
    c_item_ptr_t image = make_image(64, 32, 1, HBMP_RGB);
    c_item_ptr_t texture =
        make_texture(TOBJ_MAP_2D, {image}, [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
    made.push_back(texture);
    fake.calls.clear();
    r_drawable_t* drawable = device.drawable_create(texture.get());
    ASSERT_NE(dynamic_cast<gl_fbo_t*>(drawable), nullptr);
    EXPECT_EQ(texture->flags & (C_ITEM_HW_VALID | C_ITEM_HW_MARK),
              C_ITEM_HW_VALID | C_ITEM_HW_MARK);
    // The attached depth buffer takes the size of the texture, 64 x 32, and not that of the
    // window.
    EXPECT_EQ(
        fake.named("glRenderbufferStorage"),
        strings{line("glRenderbufferStorage", GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 64, 32)});

    fake.calls.clear();
    // Activation swaps the clip size of the context for that of the drawable, and deactivation
    // puts the former size back; without that the window would go on being clipped to 64 x 32.
    drawable->activate(GFX_PATH_GL1X);
    EXPECT_EQ(context->clip.right, 64);
    EXPECT_EQ(context->clip.top, 32);
    drawable->surface_begin_update(R_SURFACE_CUBE_NEG_Y);
    drawable->deactivate();
    EXPECT_EQ(context->clip.right, 640);
    EXPECT_EQ(context->clip.top, 480);
    // The surface passed to begin_update selects the face that is attached. This is the only
    // attachment since the calls were cleared, so activation by itself attaches none.
    EXPECT_EQ(fake.starting("glFramebuffer"),
              strings{line("glFramebufferTexture2D", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                           GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, GLuint(texture->hw_object), 0)});
    // Binding 0 last hands rendering back to the window's own framebuffer.
    EXPECT_EQ(fake.named("glBindFramebuffer").back(), line("glBindFramebuffer", GL_FRAMEBUFFER, 0));
    device.drawable_destroy(drawable);
    EXPECT_EQ(fake.named("glDeleteRenderbuffers").size(), 1u);
    // Destroying the drawable deletes its renderbuffer but not the texture, which stays valid and
    // is freed by the fixture.
    EXPECT_EQ(texture->flags & C_ITEM_HW_VALID, C_ITEM_HW_VALID);
}

// A window context whose client area is 640 x 480.
struct sized_context_t : gl_framebuffer_context_t {
    using gl_framebuffer_context_t::gl_framebuffer_context_t;
    // Gives a fixed size, so the fitting of the drawable can be checked without a real window.
    void get_output_size(uint32_t& width, uint32_t& height) override {
        width = 640;
        height = 480;
    }
};

// Framebuffer objects are not granted here, so the device falls back to a drawable that lets the
// window be drawn into and copies the result to the texture.
TEST_F(GlTextureTest, CopyDrawableFitsTheWindowAndCopiesAtTheEnd) {
    sized_context_t window(&device);
    window.set_clip_size(640, 480);
    window.color_bits = 32;
    // The local context takes over as main context for this test. The texture is not added to
    // made, because TearDown would free it through the fixture's context instead of this one.
    device.main_context = &window;
    c_item_ptr_t image = make_image(512, 512, 1, HBMP_RGB);
    c_item_ptr_t texture =
        make_texture(TOBJ_MAP_2D, {image}, [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
    fake.calls.clear();
    r_drawable_t* drawable = device.drawable_create(texture.get());
    ASSERT_NE(dynamic_cast<gl_copy_drawable_t*>(drawable), nullptr);
    uint32_t width = 0, height = 0;
    // The image is 512 x 512, but the window is only 480 high and the copy can read no more than
    // it shows, so the drawable comes out at 256 x 256. The texture's storage is made at that size
    // too.
    drawable->get_size(width, height);
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(height, 256u);
    EXPECT_EQ(fake.named("glTexImage2D"), strings{line("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGB8,
                                                       256, 256, GL_RGB, GL_UNSIGNED_BYTE) +
                                                  " null"});

    // Beginning an update only notes the surface as pending; the copy has to wait until the
    // drawing is done.
    drawable->surface_begin_update(R_SURFACE_2D);
    EXPECT_EQ(window.pending_copy_surface, uint32_t(R_SURFACE_2D));
    fake.calls.clear();
    // The end copies 256 x 256 from the window's lower left corner and clears the pending surface,
    // so the same picture is not copied a second time.
    drawable->surface_end_update();
    EXPECT_EQ(fake.named("glCopyTexSubImage2D"),
              strings{line("glCopyTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 0, 0, 256, 256)});
    EXPECT_EQ(window.pending_copy_surface, 0u);
    device.drawable_destroy(drawable);
    window.texture_free(texture.get());
    // The window context is a local and ends with this function, so the device gets the fixture's
    // context back first. The texture has to be freed through the window before that.
    device.main_context = context;
}

} // namespace
} // namespace kelvo
