// The dx9 driver's textures: the level range, the filter, address and sampler-state choices and
// the pixel conversions as tables; on Wine's device through the recording proxy, the formats
// chosen, the levels written (read back from managed textures), the two upload paths and the
// failures.
#include "dx9/dx9_context_fixture.h"
#include "dx9/dx9_shader_file.h"
#include "dx9/module/dx9_module.h"
#include "dx9/shader_code/dx9_shader_code.h"
#include "dx9/texture/dx9_texture_format.h"
#include "gl/gl_texture_fixture.h"
#include "kernel/module/app_modules.h"
#include "kernel/module/dl_library.h"
#include "kernel/resource_test_fixture.h"
#include "platform/plat_library.h"
#include "render/draw/r_dyntex.h"
#include "render/draw/r_proto.h"
#include "render/formats/tstate/r_tstate.h"
#include "render/r_effect_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

// Tests texture code at three depths: plain functions fed from tables, textures loaded onto a real
// device, and a shader pass that binds them. One environment object serves the device tests, so a
// fixture that alters the device has to restore it before the next test. A device test builds an
// image and a texture object in memory, hands the object to the context, then judges the outcome
// by the item's flags, the proxy's call log, the captured messages or the bytes of the locked
// texture. Refusals are scripted in the proxy and must be set before the call they are meant to
// hit.
testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

using bytes_t = std::vector<uint8_t>;
using gl_test::make_image;
using gl_test::make_texture;

// The first level is the larger of two numbers: the levels skipped to bring the longer side down
// to 4096, and detail minus bias clamped to the chain. The count is what remains of the levels
// held, and at least one. For 16384 x 64 the chain has 15 levels, the size skips 2 and the detail
// asks for 1, so the range starts at 2 and has 13 levels.
TEST(Dx9TextureLevels, TheRangeFollowsDetailBiasSizeAndTheLevelsHeld) {
    struct case_t {
        uint32_t width, height, held;
        // Without a mip filter the detail is ignored: 256 x 256 with detail 2 still starts at
        // level 0 and has one level. The size cap holds even then, so 8192 x 8192 starts at level
        // 1.
        uint8_t mip;
        int32_t detail;
        // The bias is subtracted, so a negative one moves towards smaller levels. A detail of 0
        // with a bias of -3 asks for level 3, and of the 5 levels of a 16 x 16 image levels 3 and
        // 4 are left.
        int8_t bias;
        uint32_t first, count;
    };
    const uint8_t LINEAR = TOBJ_FILTER_LINEAR, NONE = TOBJ_MIP_NONE;
    // The chain's length comes from halving the longer side, rounded down: 100, 50, 25, 12, 6, 3,
    // 1 gives 7 levels. With 9 levels held and detail 1 the count is therefore 6 and not 8,
    // because levels past the chain's end do not exist for the device.
    const case_t cases[] = {
        {16, 16, 5, LINEAR, 0, -3, 3, 2},      // detail minus bias
        {8192, 8192, 14, LINEAR, 0, 0, 1, 13}, // the top level at most 4096
        {16384, 64, 15, LINEAR, 1, 0, 2, 13},  // the larger of skip and detail
        {8192, 8192, 1, LINEAR, 0, 0, 1, 1},   // one level held: level 1 is made from it
        {8192, 8192, 14, NONE, 0, 0, 1, 1},    // no mip filter: capped as well
        {256, 256, 9, NONE, 2, 0, 0, 1},       // no mip filter: one level
        {64, 64, 1, LINEAR, 0, 0, 0, 1},       // a single level held
        {64, 64, 3, LINEAR, 2, 0, 2, 1},       // first level at the last held
        {64, 64, 3, LINEAR, 2, -9, 2, 1},      // and never past it
        {64, 64, 7, LINEAR, 2, 0, 2, 5},
        {64, 64, 7, LINEAR, 0, 5, 0, 7},    // a negative wish is clamped to 0
        {64, 64, 7, LINEAR, 0, -100, 6, 1}, // and a large one to n - 1
        {64, 16, 7, LINEAR, 0, 0, 0, 7},    // the larger side counts
        {100, 60, 7, LINEAR, 0, 0, 0, 7},   // sides that are not powers of two
        {100, 60, 9, LINEAR, 1, 0, 1, 6},   // more levels held than the chain has
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " held " << c.held
                                        << " detail " << c.detail << " bias " << int(c.bias));
        const dx9::level_range_t range =
            dx9::texture_level_range(c.width, c.height, c.held, c.mip, c.detail, c.bias);
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.count, c.count);
    }
}

// A level reduced by some number of halvings covers a square block of source texels, and each byte
// of the pixel is averaged separately. In the first case the block on the left has the first bytes
// 0, 2, 6 and 10: 18 / 4 = 4.5, rounded up to 5. Its second bytes are 10, 20, 50 and 60, which
// give 35.
TEST(Dx9TextureLevels, AReducedLevelIsTheMeanOfTheTexelsItCovers) {
    struct case_t {
        const char* what;
        // The number of halvings must not be used as a bare shift count: 32 would be undefined for
        // a 32-bit value, so that case expects the block to end at the image and give one texel. A
        // block cut at the edge is divided by the texels it really has: in the 4 x 1 row two
        // halvings give (1 + 2 + 3 + 6) / 4 = 3, not a sixteenth of the sum.
        uint32_t width, height, bytes_per_pixel, times;
        bytes_t pixels, expected;
    };
    // Means are rounded to nearest.
    const case_t cases[] = {
        {"halved, byte by byte", 4, 2, 2, 1, {0, 10, 2, 20, 4, 30, 8, 40, 6, 50, 10, 60, 7, 0, 1, 0},
         {5, 35, 5, 18}},
        {"a row: the block is cut at the image's edge", 4, 1, 1, 2, {1, 2, 3, 6}, {3}},
        {"an odd side: the last column is left out", 3, 1, 1, 1, {10, 20, 90}, {15}},
        {"a sum past one byte", 2, 2, 1, 1, {255, 255, 255, 251}, {254}},
        {"more halvings than a shift takes: one texel", 2, 1, 1, 32, {10, 20}, {15}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out;
        dx9::reduce_level(c.pixels.data(), c.width, c.height, c.bytes_per_pixel, c.times, out);
        EXPECT_EQ(out, c.expected);
    }
}

using entries_t = std::vector<std::pair<D3DSAMPLERSTATETYPE, uint32_t>>;

// Builds the states for one sampler and turns them into pairs that a test can compare as a whole,
// order included. Sampler 7 is passed because a builder that ignored the argument and wrote
// sampler 0 would then be noticed.
entries_t sampler_entries(const tobj_header_t& header, const dx9::sampler_defaults_t& defaults) {
    array_dyn_t<dx9::sampler_entry_t> out;
    dx9::build_sampler_entries(7, header, defaults, out);
    entries_t lines;
    for (const dx9::sampler_entry_t& entry : out) {
        EXPECT_EQ(entry.sampler, 7u);
        lines.emplace_back(entry.state, entry.value);
    }
    return lines;
}

TEST(Dx9Sampler, EntriesFollowTheMapTypeFiltersAndAnisotropy) {
    dx9::sampler_defaults_t plain;
    // These defaults differ from the linear minification and mip filters of the texture below, so
    // an entry holding linear can only have come from the texture object.
    plain.min_filter = D3DTEXF_POINT; // the device's defaults, told apart from linear
    plain.mag_filter = D3DTEXF_POINT;
    plain.mip_filter = D3DTEXF_NONE;
    dx9::sampler_defaults_t anisotropic = plain;
    anisotropic.anisotropy = true;
    anisotropic.anisotropy_min = 1.0f;
    anisotropic.anisotropy_max = 16.0f;
    // The factor picks a point between the device's minimum and maximum anisotropy, and the result
    // is cut to a whole number for the sampler state.
    anisotropic.anisotropy_factor = 0.25f;

    tobj_header_t flat = {};
    flat.map_type = TOBJ_MAP_2D;
    flat.address[0] = TOBJ_ADDRESS_CLAMP;
    flat.address[1] = TOBJ_ADDRESS_MIRROR;
    flat.min_filter = TOBJ_FILTER_LINEAR;
    flat.mag_filter = TOBJ_FILTER_NEAREST;
    flat.mip_filter = TOBJ_FILTER_LINEAR;
    // Without anisotropic filtering the texture's own minification filter is still written.
    EXPECT_EQ(sampler_entries(flat, plain), (entries_t{{D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR},
                                                       {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
                                                       {D3DSAMP_MIPFILTER, D3DTEXF_LINEAR},
                                                       {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
                                                       {D3DSAMP_MINFILTER, D3DTEXF_LINEAR}}));
    // 1 + 15 x 0.25 = 4.75, truncated.
    EXPECT_EQ(sampler_entries(flat, anisotropic),
              (entries_t{{D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR},
                         {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
                         {D3DSAMP_MIPFILTER, D3DTEXF_LINEAR},
                         {D3DSAMP_MAGFILTER, D3DTEXF_POINT},
                         {D3DSAMP_MAXANISOTROPY, 4},
                         {D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC}}));
    // A texture that refuses anisotropy still gets a D3DSAMP_MAXANISOTROPY entry of 1 while the
    // feature is on. Sampler states persist on the device, so leaving it out would keep the value
    // set for an earlier texture.
    tobj_header_t refusing = flat;
    refusing.no_anisotropy = 1;
    const entries_t refused = sampler_entries(refusing, anisotropic);
    EXPECT_EQ(entries_t(refused.end() - 2, refused.end()),
              (entries_t{{D3DSAMP_MAXANISOTROPY, 1}, {D3DSAMP_MINFILTER, D3DTEXF_LINEAR}}));
    // min + (max - min) x factor, not max x factor (5 x 0.5 = 2.5 and 16 x 0.25 = 4 there);
    // the factor's ends, and one that is not a number, stay within the device's range.
    struct anisotropy_case_t {
        float min, max, factor;
        uint32_t expected;
    };
    // Worked through, 1 + (5 - 1) x 0.5 gives 3 and 4 + (16 - 4) x 0.25 gives 7. A NaN factor has
    // to end at the minimum, since converting a NaN to an integer is undefined in C++.
    for (const anisotropy_case_t& c : {anisotropy_case_t{1, 5, 0.5f, 3}, {4, 16, 0.25f, 7},
                                       {1, 16, 1.0f, 16}, {1, 16, 0.0f, 1}, {1, 16, NAN, 1}}) {
        SCOPED_TRACE(testing::Message() << c.min << " to " << c.max << " at " << c.factor);
        dx9::sampler_defaults_t defaults = anisotropic;
        defaults.anisotropy_min = c.min;
        defaults.anisotropy_max = c.max;
        defaults.anisotropy_factor = c.factor;
        // Index 4 is the anisotropy entry: V, U, mip and magnification come before it and
        // minification after it. A change in the order of the entries breaks this lookup as well
        // as the full comparisons above.
        EXPECT_EQ(sampler_entries(flat, defaults)[4],
                  std::pair(D3DSAMP_MAXANISOTROPY, c.expected));
    }

    // W for volume and cube maps only; no address for an unknown map type.
    tobj_header_t cube = {};
    // Three different modes are used so that a swapped axis shows. Two of them also cover codes
    // that have no exact Direct3D 9 counterpart: clamp to edge becomes plain clamp, and mirror
    // once with clamp becomes mirror once.
    cube.address[0] = TOBJ_ADDRESS_MIRROR_ONCE_CLAMP;
    cube.address[1] = TOBJ_ADDRESS_CLAMP_TO_EDGE;
    cube.address[2] = TOBJ_ADDRESS_CLAMP_TO_BORDER;
    // The second number is how many address states the type gets. A 1D map still gets two, U and
    // V, while types 0 and 6 stand for unknown ones and get none.
    const std::pair<uint8_t, uint32_t> types[] = {
        {TOBJ_MAP_CUBE, 3}, {TOBJ_MAP_3D, 3}, {TOBJ_MAP_1D, 2}, {TOBJ_MAP_RECT, 2}, {0, 0}, {6, 0}};
    for (const auto& [type, addresses] : types) {
        SCOPED_TRACE(int(type));
        cube.map_type = type;
        const entries_t lines = sampler_entries(cube, plain);
        // The three entries beyond the addresses are the mip, magnification and minification
        // filters. They are written even for an unknown map type, so such a texture has 3 entries
        // in all.
        ASSERT_EQ(lines.size(), addresses + 3);
        if (addresses == 3) {
            EXPECT_EQ(lines[0], std::pair(D3DSAMP_ADDRESSW, uint32_t(D3DTADDRESS_BORDER)));
        }
        // Addresses run from the last axis to the first, so V and U are always the last two of
        // them: indices 1 and 2 when W leads the list, 0 and 1 when it does not.
        if (addresses) {
            EXPECT_EQ(lines[addresses - 2],
                      std::pair(D3DSAMP_ADDRESSV, uint32_t(D3DTADDRESS_CLAMP)));
            EXPECT_EQ(lines[addresses - 1],
                      std::pair(D3DSAMP_ADDRESSU, uint32_t(D3DTADDRESS_MIRRORONCE)));
        }
    }
}

TEST(Dx9Sampler, FilterAndAddressCodesMapAsTables) {
    // The fallback passed in is a filter that none of the known codes map to. Codes 3 and 4
    // returning it proves that they took the fallback and not a fixed default.
    const D3DTEXTUREFILTERTYPE filters[] = {D3DTEXF_POINT, D3DTEXF_LINEAR, D3DTEXF_NONE,
                                            D3DTEXF_GAUSSIANQUAD, D3DTEXF_GAUSSIANQUAD};
    for (uint8_t code = 0; code < 5; ++code)
        EXPECT_EQ(dx9::texture_filter(code, D3DTEXF_GAUSSIANQUAD), filters[code]) << int(code);
    // Direct3D 9 has fewer address modes than there are codes, so codes 1 and 2 share clamp and
    // codes 5 and 6 share mirror once. The last code, 7, ends at wrap.
    const D3DTEXTUREADDRESS addresses[] = {
        D3DTADDRESS_WRAP,   D3DTADDRESS_CLAMP,      D3DTADDRESS_CLAMP,      D3DTADDRESS_BORDER,
        D3DTADDRESS_MIRROR, D3DTADDRESS_MIRRORONCE, D3DTADDRESS_MIRRORONCE, D3DTADDRESS_WRAP};
    for (uint8_t code = 0; code < 8; ++code)
        EXPECT_EQ(dx9::texture_address(code), addresses[code]) << int(code);
}

// Packed Direct3D formats are named from the highest bits down but stored low byte first, which is
// why A8R8G8B8 lies in memory as blue, green, red, alpha. For R5G6B5 the source FF, 04, F8 keeps
// its top bits as 31, 1 and 31; that packs to 0xF83F and is stored as 3F, F8.
TEST(Dx9SurfaceCopy, PixelsAreConvertedPerChannel) {
    struct case_t {
        const char* what;
        uint32_t image_format;
        D3DFORMAT format;
        bytes_t source; // one pixel
        bytes_t expected;
    };
    // Narrowing drops the low bits without rounding: for A4R4G4B4 the bytes F0, 80, 1F and FF
    // become F, 8, 1 and F, the word 0xFF81, stored as 81, FF. A source without alpha fills an
    // alpha channel with ones, but an X channel stays 0.
    const case_t cases[] = {
        {"L8 widened into L16", HBMP_L8, D3DFMT_L16, {0xAB}, {0xAB, 0xAB}},
        {"RGB gets opaque alpha", HBMP_RGB, D3DFMT_A8R8G8B8, {1, 2, 3}, {3, 2, 1, 0xFF}},
        {"BGR into X8R8G8B8", HBMP_BGR, D3DFMT_X8R8G8B8, {1, 2, 3}, {1, 2, 3, 0}},
        {"RGB into X8B8G8R8", HBMP_RGB, D3DFMT_X8B8G8R8, {1, 2, 3}, {1, 2, 3, 0}},
        {"RGBA into A8R8G8B8", HBMP_RGBA, D3DFMT_A8R8G8B8, {1, 2, 3, 4}, {3, 2, 1, 4}},
        {"RGBA narrowed", HBMP_RGBA, D3DFMT_A4R4G4B4, {0xF0, 0x80, 0x1F, 0xFF}, {0x81, 0xFF}},
        {"RGB into R5G6B5", HBMP_RGB, D3DFMT_R5G6B5, {0xFF, 0x04, 0xF8}, {0x3F, 0xF8}},
        {"BGR into A1R5G5B5", HBMP_BGR, D3DFMT_A1R5G5B5, {0, 0, 0}, {0x00, 0x80}},
        {"A8 keeps alpha alone", HBMP_A8, D3DFMT_A8B8G8R8, {0xAB}, {0, 0, 0, 0xAB}},
        {"BGRA copied", HBMP_BGRA, D3DFMT_A8R8G8B8, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"DXT copied", HBMP_DXT1, D3DFMT_DXT1, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // Two pixels in a row of each of two rows, rows padded by the pitch. A third row of
        // source bytes past the level and of room in the destination must stay unused.
        const uint32_t width = c.image_format == HBMP_DXT1 ? 1 : 2;
        // A pitch of 16 is wider than the longest converted row, two pixels of 4 bytes, so there
        // is padding to check after it. The source rows are packed without padding; the pitch
        // applies to the destination alone.
        const uint32_t pitch = 16;
        bytes_t source;
        for (uint32_t i = 0; i < width * 2; ++i)
            source.insert(source.end(), c.source.begin(), c.source.end());
        // The byte count handed to the copy is taken before the guard bytes are added. A copy that
        // ran past it would bring 0x55 into the output, where the sentinel 0xEE is expected.
        const uint32_t used = uint32_t(source.size());
        source.resize(used + pitch, 0x55);
        bytes_t out(3 * pitch, 0xEE);
        ASSERT_TRUE(dx9::texture_surface_copy(out.data(), source.data(), used, width, 2, c.format,
                                              c.image_format, pitch));
        EXPECT_EQ(bytes_t(out.begin() + 2 * pitch, out.end()), bytes_t(pitch, 0xEE));
        // Block formats are copied as one run of bytes, because their rows hold blocks and not
        // pixels. The two 8-byte blocks here make 16 bytes, all compared with the source in one
        // go, and the checks on single pixels are skipped.
        if (c.image_format == HBMP_DXT1) {
            EXPECT_EQ(bytes_t(out.begin(), out.begin() + 16),
                      bytes_t(source.begin(), source.begin() + used));
            continue;
        }
        const size_t size = c.expected.size();
        for (uint32_t row = 0; row < 2; ++row) {
            // The second pixel is checked as well as the first, since a wrong step between pixels
            // would leave the first one correct.
            const auto at = out.begin() + row * pitch;
            EXPECT_EQ(bytes_t(at, at + size), c.expected);
            EXPECT_EQ(bytes_t(at + size, at + 2 * size), c.expected);
            EXPECT_EQ(at[2 * size], 0xEE); // the padding stays
        }
    }

    // Capturing starts after the table, so the list holds the messages of the two refusals below
    // alone. The first has a source format that cannot be read, the second a target that cannot be
    // written; both must return false before a byte of the output is touched.
    captured_messages_t messages;
    bytes_t out(4, 0xEE);
    const uint8_t pixel[2] = {1, 2};
    EXPECT_FALSE(dx9::texture_surface_copy(out.data(), pixel, 2, 1, 1, D3DFMT_L8, HBMP_LA8, 4));
    EXPECT_FALSE(dx9::texture_surface_copy(out.data(), pixel, 2, 1, 1, D3DFMT_G16R16, HBMP_L8, 4));
    EXPECT_EQ(out, bytes_t(4, 0xEE));
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings(2, "[dx9] Unable to convert surfaces, source or target format not "
                         "supported."));
}

// A row of two BGRA pixels takes 8 bytes, so a pitch of 7 is one byte short and consecutive rows
// would overlap. The check ends the process instead of returning false, hence a death test.
TEST(Dx9SurfaceCopyDeathTest, APitchBelowTheRowIsFatal) {
    bytes_t out(16), source(16);
    EXPECT_DEATH(dx9::texture_surface_simple_copy(out.data(), source.data(), 2, 2, HBMP_BGRA, 7),
                 "Line pitch can't be smaller than line byte size!");
}

// Texture objects over images made in memory, on a context of the extended API object (default
// pool) or, after use_plain_api, of the plain one (managed pool, levels read back directly).
class Dx9TextureTest : public dx9_context_fixture_t<resource_fixture> {
  protected:
    // The context goes first because it was made on the device that may be shut down next. After a
    // test on the plain API the proxy is reset before the device starts again: initialisation
    // picks the API object by the entry points it finds, and later tests expect the extended one.
    void TearDown() override {
        if (context)
            device->context_destroy(context);
        context = nullptr;
        if (plain) {
            device->shutdown();
            dx9_proxy::reset(); // the extended entry point again
            ASSERT_TRUE(device->init());
        }
        dx9_context_fixture_t::TearDown();
    }

    // Restarts the shared device with the extended entry point hidden, so that it falls back to
    // the plain API and its managed pool. The order matters: context and device are gone before
    // the export is removed, and the imports are resolved again before init looks at them. Fatal
    // checks in here leave this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void use_plain_api() {
        device->context_destroy(context);
        context = nullptr;
        device->shutdown();
        plat_library_set_export("d3d9.dll", "Direct3DCreate9Ex", nullptr);
        dl_resolve_imports();
        // Set before the checks that can fail, so that TearDown restores the device even when the
        // restart does not succeed.
        plain = true;
        ASSERT_TRUE(device->init());
        ASSERT_EQ(device->texture_pool, D3DPOOL_MANAGED);
        context = dx9_single_sample_context(device, window);
        ASSERT_NE(context, nullptr);
        // The creation of the new context has been recorded too; clearing leaves the log to the
        // calls of the test itself.
        dx9_proxy::log().clear();
    }

    // An image whose level 0 holds the pixel bytes repeated over width x height.
    c_item_ptr_t image_of(uint32_t format, const bytes_t& pixel, uint32_t width = 2,
                          uint32_t height = 2) {
        // The pattern repeats by bytes and need not be one pixel long: a single byte fills the
        // whole image, and eight bytes over BGRA give two alternating pixels. One level is made,
        // so a texture over this image has no smaller levels to take from it.
        c_item_ptr_t image = make_image(width, height, 1, format);
        c_item_guard_t access(image.get());
        auto* header = static_cast<hbmp_t*>(access.data);
        for (uint32_t i = 0; i < header->mip_size(0); ++i)
            header->mip0[i] = pixel[i % pixel.size()];
        return image;
    }

    // The handle in hw_object means something only while C_ITEM_HW_VALID is set, so null is
    // returned otherwise. No reference is added: the pointer is good until the item's hardware
    // copy is freed.
    IDirect3DBaseTexture9* made(c_item_t* texture) {
        return (texture->flags & C_ITEM_HW_VALID)
                   ? reinterpret_cast<IDirect3DBaseTexture9*>(texture->hw_object)
                   : nullptr;
    }

    // size bytes at the start of level (of face) of a managed texture.
    bytes_t level_bytes(c_item_t* texture, uint32_t level, uint32_t size, int face = -1) {
        // The texture must exist and be lockable, which a managed one is; a plain default pool
        // texture cannot be locked. A negative face means a 2D texture, 0 to 5 a face of a cube
        // map. Bytes are read straight on from the start of the level without using the locked
        // pitch, so a size longer than one row relies on rows that follow each other without
        // padding.
        IDirect3DBaseTexture9* base = made(texture);
        D3DLOCKED_RECT locked = {};
        HRESULT result;
        if (face < 0)
            result = static_cast<IDirect3DTexture9*>(base)->LockRect(level, &locked, nullptr,
                                                                     D3DLOCK_READONLY);
        else
            result = static_cast<IDirect3DCubeTexture9*>(base)->LockRect(
                D3DCUBEMAP_FACES(face), level, &locked, nullptr, D3DLOCK_READONLY);
        EXPECT_TRUE(SUCCEEDED(result));
        // Returns an empty vector when the lock failed, since there are no bits to read and
        // nothing to unlock. The caller's comparison then fails too, next to the message from the
        // check above.
        if (FAILED(result))
            return {};
        const auto* bits = static_cast<const uint8_t*>(locked.pBits);
        bytes_t out(bits, bits + size);
        if (face < 0)
            static_cast<IDirect3DTexture9*>(base)->UnlockRect(level);
        else
            static_cast<IDirect3DCubeTexture9*>(base)->UnlockRect(D3DCUBEMAP_FACES(face), level);
        return out;
    }

    D3DSURFACE_DESC level_desc(c_item_t* texture, uint32_t level) {
        // The description starts zeroed, so if the call fails the format reads as D3DFMT_UNKNOWN
        // and cannot match an expected one. It takes 2D textures only.
        D3DSURFACE_DESC desc = {};
        static_cast<IDirect3DTexture9*>(made(texture))->GetLevelDesc(level, &desc);
        return desc;
    }

    // Tells TearDown that the shared device was restarted on the plain API and has to be brought
    // back.
    bool plain = false;
};

TEST_F(Dx9TextureTest, ImageFormatsGetTheFirstFormatWineTakes) {
    struct case_t {
        uint32_t image_format;
        D3DFORMAT expected; // D3DFMT_UNKNOWN: none
    };
    const case_t cases[] = {
        {HBMP_BGR, D3DFMT_X8R8G8B8}, // Wine has no R8G8B8 textures
        {HBMP_RGB, D3DFMT_X8R8G8B8},
        {HBMP_BGRA, D3DFMT_A8R8G8B8},
        {HBMP_RGBA, D3DFMT_A8R8G8B8},
        {HBMP_A8, D3DFMT_A8},
        {HBMP_L8, D3DFMT_L8},
        {HBMP_DXT1, D3DFMT_DXT1},
        {HBMP_DXT3, D3DFMT_DXT3},
        {HBMP_DXT5, D3DFMT_DXT5},
        {HBMP_LA8, D3DFMT_UNKNOWN},
        {HBMP_UV16, D3DFMT_UNKNOWN},
        {HBMP_UV16_SIGNED, D3DFMT_UNKNOWN},
        {HBMP_UV8, D3DFMT_UNKNOWN},
        {HBMP_UV8_SIGNED, D3DFMT_UNKNOWN},
        {HBMP_UNKNOWN, D3DFMT_UNKNOWN},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.image_format);
        messages.lines.clear();
        EXPECT_EQ(context->texture_format(c.image_format), c.expected);
        // A format the device lacks is passed over silently while another candidate is left; an
        // error appears only when none fits. BGR thus loses its first candidate without a message,
        // and LA8 gets exactly one, holding the number of the image format.
        const strings expected =
            c.expected == D3DFMT_UNKNOWN
                ? strings{"[dx9] Unsupported format encountered " + std::to_string(c.image_format)}
                : strings{};
        EXPECT_EQ(messages.texts(MSG_ERROR), expected);
    }
    // Records the probing itself: the last number is the format asked for, 20 for D3DFMT_R8G8B8
    // and then 22 for D3DFMT_X8R8G8B8. Two calls show that the search stops at the first format
    // accepted.
    const strings checks = calls_of([&] { context->texture_format(HBMP_BGR); });
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0], "Direct3D.CheckDeviceFormat 0 1 22 0 3 20");
    EXPECT_EQ(checks[1], "Direct3D.CheckDeviceFormat 0 1 22 0 3 22");
}

TEST_F(Dx9TextureTest, LevelsAreWrittenInTheChosenFormatOnTheManagedPath) {
    ASSERT_NO_FATAL_FAILURE(use_plain_api());
    struct case_t {
        const char* what;
        uint32_t image_format;
        bytes_t pixel;
        // Formats the proxy makes the device refuse, which is how the later candidates are
        // reached. With L8 refused the image goes into L16, where the byte AB becomes AB, AB for
        // each pixel.
        std::set<D3DFORMAT> refused;
        D3DFORMAT format;
        // Bytes from the start of level 0. For X8R8G8B8 just three are given, which leaves the
        // unused fourth byte out of the comparison.
        bytes_t expected;
    };
    const case_t cases[] = {
        {"BGR by conversion", HBMP_BGR, {1, 2, 3}, {}, D3DFMT_X8R8G8B8, {1, 2, 3}},
        {"RGB by conversion", HBMP_RGB, {1, 2, 3}, {}, D3DFMT_X8R8G8B8, {3, 2, 1}},
        {"BGRA copied", HBMP_BGRA, {1, 2, 3, 4}, {}, D3DFMT_A8R8G8B8, {1, 2, 3, 4}},
        {"RGBA by conversion", HBMP_RGBA, {1, 2, 3, 4}, {}, D3DFMT_A8R8G8B8, {3, 2, 1, 4}},
        {"A8", HBMP_A8, {0xAB}, {}, D3DFMT_A8, {0xAB, 0xAB}},
        {"L8", HBMP_L8, {0xAB}, {}, D3DFMT_L8, {0xAB, 0xAB}},
        {"L8 into L16", HBMP_L8, {0xAB}, {D3DFMT_L8}, D3DFMT_L16, {0xAB, 0xAB, 0xAB, 0xAB}},
        {"RGB into A8R8G8B8",
         HBMP_RGB,
         {1, 2, 3},
         {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_X8B8G8R8},
         D3DFMT_A8R8G8B8,
         {3, 2, 1, 0xFF}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigned anew for each case, so the refusals of one do not carry over into the next.
        dx9_proxy::script().refused_formats = c.refused;
        c_item_ptr_t texture = make_texture(TOBJ_MAP_2D, {image_of(c.image_format, c.pixel)},
                                            [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
        context->hw_load(texture.get());
        ASSERT_NE(made(texture.get()), nullptr);
        EXPECT_EQ(level_desc(texture.get(), 0).Format, c.format);
        EXPECT_EQ(level_bytes(texture.get(), 0, uint32_t(c.expected.size())), c.expected);
        // C_ITEM_HW_MARK is set once the content has been written, while C_ITEM_HW_VALID says that
        // a texture exists. Freeing must clear both and the handle, or later code would use a
        // released texture.
        EXPECT_TRUE(texture->flags & C_ITEM_HW_MARK);
        context->hw_free(texture.get());
        EXPECT_FALSE(texture->flags & (C_ITEM_HW_VALID | C_ITEM_HW_MARK));
        EXPECT_EQ(texture->hw_object, 0u);
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(Dx9TextureTest, TheLevelRangePicksTheImageLevelsWritten) {
    ASSERT_NO_FATAL_FAILURE(use_plain_api());
    // 16 x 16 DXT1 at first level 3: made 4 x 4 (not 2 x 2) with two levels, from image
    // levels 3 and 4 (make_image fills level i with the byte i + 1).
    c_item_ptr_t dxt = make_texture(TOBJ_MAP_2D, {make_image(16, 16, 5, HBMP_DXT1)},
                                    [](tobj_header_t& h) { h.detail_bias = -3; });
    calls_of([&] { context->hw_load(dxt.get()); });
    // The numbers are width, height, levels, usage, format and pool. Level 3 of a 16 x 16 image is
    // 2 x 2, but a block format needs sides that are multiples of 4 at the top level, so 4 x 4 is
    // asked for.
    EXPECT_EQ(dx9_proxy::log().named("CreateTexture"),
              strings{"CreateTexture 4 4 2 0 827611204 1 ptr null"});
    EXPECT_EQ(static_cast<IDirect3DTexture9*>(made(dxt.get()))->GetLevelCount(), 2u);
    EXPECT_EQ(level_bytes(dxt.get(), 0, 8), bytes_t(8, 4));
    EXPECT_EQ(level_bytes(dxt.get(), 1, 8), bytes_t(8, 5));

    // A one-level image past 4096 is made at 4096 (an 8192 x 1 strip: the larger side counts),
    // its level the mean of the image's texel pairs; a block format cannot be reduced so.
    c_item_ptr_t wide =
        make_texture(TOBJ_MAP_2D, {image_of(HBMP_BGRA, {0x10, 0x20, 0x30, 0x40, 0x30, 0x40, 0x50,
                                                        0x60},
                                            8192, 1)});
    calls_of([&] { context->hw_load(wide.get()); });
    EXPECT_EQ(dx9_proxy::log().named("CreateTexture"),
              strings{"CreateTexture 4096 1 1 0 21 1 ptr null"});
    // The eight-byte pattern makes neighbouring texels 10 20 30 40 and 30 40 50 60 in hexadecimal.
    // Each pair averages to 20 30 40 50, and the same texel then repeats along the strip.
    EXPECT_EQ(level_bytes(wide.get(), 0, 8), (bytes_t{0x20, 0x30, 0x40, 0x50, 0x20, 0x30, 0x40,
                                                      0x50}));
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
    // DXT texels share blocks of packed colours, so their bytes cannot be averaged. The image also
    // holds no smaller level to use instead, and the map is reported as unusable.
    c_item_ptr_t wide_dxt = make_texture(TOBJ_MAP_2D, {make_image(8192, 4, 1, HBMP_DXT1)});
    context->hw_load(wide_dxt.get());
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[dx9] Texture map 0 of (anonymous) has no usable image."});
    messages.lines.clear();

    // One level held with a mip filter: one level, read from the image alone.
    c_item_ptr_t single = make_texture(TOBJ_MAP_2D, {make_image(64, 64, 1, HBMP_BGRA)});
    context->hw_load(single.get());
    EXPECT_EQ(static_cast<IDirect3DTexture9*>(made(single.get()))->GetLevelCount(), 1u);
    EXPECT_EQ(level_bytes(single.get(), 0, 4), bytes_t(4, 1));
    // The whole chain with a mip filter: every level.
    c_item_ptr_t chain = make_texture(TOBJ_MAP_2D, {make_image(64, 64, 7, HBMP_BGRA)});
    // 64 halves six times down to 1, so the chain has 7 levels. The last is a single texel of 4
    // bytes, filled with 7.
    context->hw_load(chain.get());
    EXPECT_EQ(static_cast<IDirect3DTexture9*>(made(chain.get()))->GetLevelCount(), 7u);
    EXPECT_EQ(level_bytes(chain.get(), 6, 4), bytes_t(4, 7));
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(Dx9TextureTest, TheDefaultPoolIsWrittenThroughAStagingTexture) {
    c_item_ptr_t texture = make_texture(TOBJ_MAP_2D, {make_image(4, 4, 3, HBMP_BGRA)});
    // The texture to draw with is created in pool 0, the default pool, which cannot be locked for
    // writing here. A second one of the same size and format is made in pool 2, system memory; it
    // takes the pixels and UpdateTexture copies all levels across. The format is looked up twice
    // in one load.
    const strings calls = calls_of([&] { context->hw_load(texture.get()); });
    EXPECT_EQ(calls, (strings{"Direct3D.CheckDeviceFormat 0 1 22 0 3 21",
                              "Direct3D.CheckDeviceFormat 0 1 22 0 3 21",
                              "CreateTexture 4 4 3 0 21 0 ptr null",
                              "CreateTexture 4 4 3 0 21 2 ptr null", "UpdateTexture ptr ptr"}));
    EXPECT_TRUE(texture->flags & C_ITEM_HW_MARK);
    // Freeing drops the driver's reference: the test's own is the last.
    IDirect3DBaseTexture9* hardware = made(texture.get());
    // With an extra reference the object outlives hw_free and its count can be read. Release
    // returning 0 then shows that the driver gave up its own; a leaked one would leave a higher
    // number.
    hardware->AddRef();
    context->hw_free(texture.get());
    EXPECT_EQ(hardware->Release(), 0u);

    // A refused copy is reported; the texture is kept without its content.
    dx9_proxy::fail_call("UpdateTexture", 1, D3DERR_INVALIDCALL);
    // The refusal shows the difference between the two flags: the texture exists and keeps its
    // handle, but the mark stays clear because its content never arrived.
    texture->flags |= R_ITEM_REUPLOAD;
    context->hw_load(texture.get());
    EXPECT_NE(made(texture.get()), nullptr);
    EXPECT_FALSE(texture->flags & C_ITEM_HW_MARK);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[dx9] Failed to update texture surface on init (anonymous)."});
}

TEST_F(Dx9TextureTest, ACubeMapWritesSixFacesAndLeavesUnusableOnesOut) {
    ASSERT_NO_FATAL_FAILURE(use_plain_api());
    std::vector<c_item_ptr_t> faces;
    for (uint8_t k = 0; k < 6; ++k)
        faces.push_back(image_of(HBMP_BGRA, {uint8_t(0x10 + k)}, 8, 8));
    c_item_ptr_t cube =
        make_texture(TOBJ_MAP_CUBE, {faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]},
                     [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
    const strings calls = calls_of([&] { context->hw_load(cube.get()); });
    // Creation is the last call recorded: in the managed pool the faces are locked and written
    // directly, so no staging texture or UpdateTexture follows. The arguments are edge, levels,
    // usage, format and pool.
    EXPECT_EQ(calls.back(), "CreateCubeTexture 8 1 0 21 1 ptr null");
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(level_bytes(cube.get(), 0, 4, face), bytes_t(4, uint8_t(0x10 + face))) << face;
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());

    // A face of another size, another format or without image is left unwritten.
    c_item_ptr_t mixed = make_texture(TOBJ_MAP_CUBE,
                                      {faces[0], faces[1], image_of(HBMP_BGRA, {0x77}, 4, 4),
                                       faces[3], image_of(HBMP_RGBA, {0x77}, 8, 8), c_item_ptr_t()},
                                      [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
    // Faces 2, 4 and 5 are unusable for three different reasons, and face 3 lies between them to
    // show that one bad face does not end the loop. Face 4 is refused although RGBA could be
    // converted to the same Direct3D format: the image format itself has to agree.
    context->hw_load(mixed.get());
    ASSERT_NE(made(mixed.get()), nullptr);
    EXPECT_EQ(level_bytes(mixed.get(), 0, 4, 3), bytes_t(4, 0x13));
    // The content of an unwritten face is not defined, so the check is merely that the refused
    // image's bytes are not in it.
    EXPECT_NE(level_bytes(mixed.get(), 0, 4, 2), bytes_t(4, 0x77));
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[dx9] Texture map 2 of (anonymous) has no usable image.",
                       "[dx9] Texture map 4 of (anonymous) has no usable image.",
                       "[dx9] Texture map 5 of (anonymous) has no usable image."}));
}

TEST_F(Dx9TextureTest, FailuresLeaveTheItemWithoutTexture) {
    struct case_t {
        const char* what;
        // Runs right before a call to plant its failure in the proxy; the cases that fail by their
        // own data leave it empty.
        std::function<void()> script;
        c_item_ptr_t texture;
        strings errors;
    };
    const case_t cases[] = {
        {"refused creation",
         [] { dx9_proxy::fail_call("CreateTexture", 1, D3DERR_OUTOFVIDEOMEMORY); },
         make_texture(TOBJ_MAP_2D, {make_image(4, 4, 1, HBMP_BGRA)}),
         {"[dx9] Failed to create 2D texture. [0x8876017c]",
          "[dx9] Failed to create texture in hw_load()."}},
        {"refused cube",
         [] { dx9_proxy::fail_call("CreateCubeTexture", 1, D3DERR_OUTOFVIDEOMEMORY); },
         make_texture(TOBJ_MAP_CUBE, {make_image(4, 4, 1, HBMP_BGRA)}),
         {"[dx9] Failed to create CUBE texture. [0x8876017c]",
          "[dx9] Failed to create texture in hw_load()."}},
        {"no format",
         [] {},
         make_texture(TOBJ_MAP_2D, {make_image(4, 4, 1, HBMP_LA8)}),
         {"[dx9] Unsupported format encountered 7", "[dx9] Texture format not supported.",
          "[dx9] Failed to create texture in hw_load()."}},
        {"no map",
         [] {},
         make_texture(TOBJ_MAP_2D, {}),
         {"[dx9] Failed to create texture in hw_load()."}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what an earlier case planted, so that each one meets its own failure alone.
        dx9_proxy::reset();
        messages.lines.clear();
        c.script();
        context->hw_load(c.texture.get());
        EXPECT_FALSE(c.texture->flags & C_ITEM_HW_VALID);
        EXPECT_EQ(c.texture->hw_object, 0u);
        EXPECT_EQ(messages.texts(MSG_ERROR), c.errors);
        // Creation itself answers the failure.
        c.script();
        // The planted failure was used up by hw_load, so the script runs a second time before this
        // direct call. Messages are compared earlier, because this call may add its own.
        EXPECT_FALSE(context->texture_create(c.texture.get(), 0, D3DFMT_UNKNOWN));
    }

    // A map type without a Direct3D texture of its own is created as nothing, without failure.
    c_item_ptr_t volume = make_texture(TOBJ_MAP_3D, {make_image(4, 4, 1, HBMP_BGRA)});
    // Success here does not mean that a texture was made. Code that needs one has to look at
    // C_ITEM_HW_VALID and not at the result alone.
    EXPECT_TRUE(context->texture_create(volume.get(), 0, D3DFMT_UNKNOWN));
    EXPECT_FALSE(volume->flags & C_ITEM_HW_VALID);
}

TEST_F(Dx9TextureTest, AReloadWritesTheImageAgain) {
    ASSERT_NO_FATAL_FAILURE(use_plain_api());
    c_item_ptr_t image = image_of(HBMP_BGRA, {0x11});
    c_item_ptr_t texture =
        make_texture(TOBJ_MAP_2D, {image}, [](tobj_header_t& h) { h.mip_filter = TOBJ_MIP_NONE; });
    context->hw_load(texture.get());
    {
        // The 2 x 2 BGRA image is 16 bytes, so all of level 0 is overwritten. The braces end the
        // access before the driver reads the image.
        c_item_guard_t access(image.get());
        memset(static_cast<hbmp_t*>(access.data)->mip0, 0x22, 16);
    }
    texture->flags |= R_ITEM_REUPLOAD;
    // Writes into the texture that already exists and clears the upload flag; left set, the flag
    // would ask for the same upload again.
    context->texture_reload(texture.get());
    EXPECT_FALSE(texture->flags & R_ITEM_REUPLOAD);
    EXPECT_EQ(level_bytes(texture.get(), 0, 16), bytes_t(16, 0x22));
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());

    // A texture object whose level range moved since its texture was made (a 16 x 1 strip
    // from level 1: only the width differs) keeps the levels it has.
    c_item_ptr_t strip = make_texture(TOBJ_MAP_2D, {make_image(16, 1, 5, HBMP_BGRA)});
    context->hw_load(strip.get());
    {
        c_item_guard_t access(strip.get());
        // With a bias of -1 the range now starts at level 1, which is 8 x 1, while the texture was
        // made 16 x 1 from level 0. The sizes no longer agree, so nothing is written and level 0
        // keeps the byte 1 instead of getting the 2 of image level 1.
        static_cast<tobj_t*>(access.data)->header.detail_bias = -1;
    }
    context->texture_reload(strip.get());
    EXPECT_EQ(level_bytes(strip.get(), 0, 4), bytes_t(4, 1));
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[dx9] Texture map 0 of (anonymous) has no usable image."});
}

} // namespace
} // namespace kelvo

namespace kelvo {
namespace {

using namespace dx9_test;

// vs_2_0 "dcl_position v0; mov oPos, v0" and ps_2_0 "mov oC0, c0".
const std::vector<uint32_t> vertex_code = {
    0xFFFE0200u,
    0x0200001Fu,
    dx9::SHADER_PARAM,
    reg(dx9::SHADER_REG_INPUT, 0, dx9::SHADER_MASK_ALL),
    0x02000001u,
    reg(dx9::SHADER_REG_RASTOUT, 0, dx9::SHADER_MASK_ALL),
    reg(dx9::SHADER_REG_INPUT, 0, dx9::SHADER_SWIZZLE_IDENTITY),
    dx9::SHADER_END};
// The code itself samples nothing. The samplers the tests speak of come from the name and register
// list that is stored with it in the shader file.
const std::vector<uint32_t> pixel_code = {
    0xFFFF0200u, 0x02000001u, reg(dx9::SHADER_REG_COLOROUT, 0, dx9::SHADER_MASK_ALL),
    reg(dx9::SHADER_REG_CONST, 0, dx9::SHADER_SWIZZLE_IDENTITY), dx9::SHADER_END};

// A pass over a shader pair whose pixel shader names three samplers: "base" on sampler 0 (the
// material's first texture), "own" on sampler 3 (a texture of the state's own list) and "far"
// on sampler 200; render items of one proto without material are built over it.
class Dx9TextureSetupTest : public dx9_context_fixture_t<effect_fixture> {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(dx9_context_fixture_t::SetUp());
        ASSERT_TRUE(dx9_get_dl_ops()->load(0, nullptr));
        write_file("/p.vso", shader_file(vertex_code, {}));
        write_file("/p.pso", shader_file(pixel_code, {{"base", 0}, {"own", 3}, {"far", 200}}));
        // The text binds "base" alone, which makes it binding 0. The binding for "own" is added by
        // hand further down and becomes binding 1.
        write_file("/p.ts", "base : material.texture[0]\n");
        pass = static_cast<effect_pass_u*>(create_unit_default(&effect_pass_u::descriptor));
        pass->vertex_program =
            held(mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/p.vso"), nullptr, 0));
        pass->fragment_program =
            held(mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/p.pso"), nullptr, 0));
        pass->texture_state = held(mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/p.ts"),
                                                   &t_state_u::descriptor, 0));
        ASSERT_NE(pass->fragment_program.get(), nullptr);
        t_state_t* state = t_state_of(pass->texture_state.get());
        ASSERT_NE(state, nullptr);
        texture = make_texture(TOBJ_MAP_2D, {make_image(4, 4, 1, HBMP_BGRA)}, [](tobj_header_t& h) {
            h.mip_filter = TOBJ_MIP_NONE;
            // Keeps the filters independent of the anisotropy settings the device happens to have.
            h.no_anisotropy = 1;
        });
        // Pairs with the texture pushed on the next line: index 0 of the state's own list. Tests
        // swap that list entry to change what sampler 3 receives.
        state->bindings.push_back({"own", TSTATE_OWN_TEXTURE, 0});
        state->textures.push_back(texture);
    }
    void TearDown() override {
        if (context)
            device->context_destroy(context);
        context = nullptr;
        // Both are members and would otherwise be released with the fixture object, after the base
        // TearDown has run. They are let go here while the resource system is still up.
        pass.reset();
        texture.reset();
        dx9_context_fixture_t::TearDown();
    }

    // MM_GET_KEEP_REF hands the caller a reference of its own. It is given up here so that the
    // pass's pointer is the one that counts and resetting the pass leaves no reference behind.
    // Null passes through for a resource that was not found.
    static c_item_t* held(c_item_t* item) {
        if (item)
            item->drop_reference(); // the pass's pointer holds it
        return item;
    }

    // The render item of the pass with samplers {location, binding}.
    dx9::render_item_record_t* build(std::initializer_list<effect_sampler_t> samplers) {
        // A location is an index into the shader's sampler list, not a register: location 1 is
        // "own" and lands on sampler 3. The binding is an index into the texture state's bindings.
        // Inserting before the current count appends, which keeps the given order.
        pass->samplers.clear();
        for (const effect_sampler_t& sampler : samplers)
            pass->samplers.prepend_copy(pass->samplers.count(), sampler);
        // Items of an earlier build are released first, so the proto ends up with exactly one. A
        // record returned before is therefore dead after the next call and has to be fetched
        // again.
        context->release_render_items(&proto);
        array_dyn_t<link_ptr_t<unit_t>> links;
        links.prepend_copy(0, link_ptr_t<unit_t>(pass.get()));
        context->create_render_items_for(&proto, links);
        if (!proto.render_items || proto.render_items->items.count() != 1)
            return nullptr;
        return static_cast<dx9::render_item_record_t*>(proto.render_items->items[0]);
    }

    owner_ptr_t<effect_pass_u> pass;
    c_item_ptr_t texture;
    r_proto_t proto;
};

TEST_F(Dx9TextureSetupTest, SamplersInRangeGetEntriesAndAMissingTextureUnbindsItsSampler) {
    // Three samplers go in: "base" with the material's binding, then "own" and "far" both with the
    // state's texture. "far" has a valid texture, so its register of 200 is the sole reason it is
    // dropped.
    dx9::render_item_record_t* record = build({{0, 0}, {1, 1}, {2, 1}});
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->textures.get(), nullptr);
    // Sampler 200 is out of range. The material's texture is missing: its sampler gets an
    // entry but no states.
    ASSERT_EQ(record->textures->textures.count(), 2u);
    EXPECT_EQ(record->textures->textures[0].sampler, 0u);
    EXPECT_EQ(record->textures->textures[0].binding, 0u);
    EXPECT_EQ(record->textures->textures[1].sampler, 3u);
    EXPECT_EQ(record->textures->textures[1].binding, 1u);
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{"[dx9] Sampler 200 of (/p.pso) is out of range."});
    // The missing texture has no header to take filters or address modes from, so all states
    // belong to sampler 3.
    for (const dx9::sampler_entry_t& entry : record->textures->samplers)
        EXPECT_EQ(entry.sampler, 3u);

    // Applying unbinds the missing texture's sampler (an earlier item's texture would stay
    // there), loads the texture, writes a pending upload and sets the texture and its states.
    texture->flags |= R_ITEM_REUPLOAD;
    // Clears the set the context holds as current, so that the next apply does not find this one
    // already in place.
    context->current_textures = nullptr;
    calls_of([&] { EXPECT_TRUE(context->apply_pipeline_setup(record)); });
    EXPECT_TRUE(texture->flags & C_ITEM_HW_VALID);
    EXPECT_FALSE(texture->flags & R_ITEM_REUPLOAD);
    EXPECT_EQ(dx9_proxy::log().named("SetTexture"),
              (strings{"SetTexture 0 null", "SetTexture 3 ptr"}));
    EXPECT_EQ(dx9_proxy::log().named("SetSamplerState").size(), record->textures->samplers.count());

    // A texture whose data is missing (its file absent) unbinds its sampler as well.
    c_item_ptr_t absent = mm_get_resource(MM_GET_CACHED | MM_GET_KEEP_REF, string("/absent.tobj"),
                                          &r_texobj_u::descriptor, 0);
    ASSERT_NE(absent.get(), nullptr);
    absent->drop_reference(); // absent holds its own
    t_state_of(pass->texture_state.get())->textures[0] = absent;
    record = build({{1, 1}});
    ASSERT_NE(record, nullptr);
    // No states can be built without the texture's header, yet the entry for sampler 3 stays and
    // makes the apply below clear that sampler.
    EXPECT_EQ(record->textures->samplers.count(), 0u);
    context->current_textures = nullptr;
    calls_of([&] { EXPECT_TRUE(context->apply_pipeline_setup(record)); });
    EXPECT_EQ(dx9_proxy::log().named("SetTexture"), strings{"SetTexture 3 null"});
    t_state_of(pass->texture_state.get())->textures[0] = texture;

    // Without a texture state nothing is bound.
    pass->texture_state.reset();
    record = build({{1, 1}});
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->textures->textures.count(), 0u);
    EXPECT_EQ(record->textures->samplers.count(), 0u);
}

TEST_F(Dx9TextureSetupTest, ApplyingFailsOnATextureWithoutHardwareOrARefusedCall) {
    dx9::render_item_record_t* record = build({{1, 1}});
    ASSERT_NE(record, nullptr);
    struct case_t {
        const char* what;
        const char* method;
        const char* error;
    };
    const case_t cases[] = {
        {"no texture", "CreateTexture", "[dx9] Fixme: Texture hw handle invalid. [0x80004005]"},
        {"refused texture", "SetTexture", "[dx9] Failed to set texture! [0x8876086c]"},
        {"refused state", "SetSamplerState", "[dx9] Failed to set sampler state! [0x8876086c]"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // Frees the copy left by the previous case so that every case begins with a load.
        // Otherwise CreateTexture might not be called and its planted failure would wait unused.
        if (texture->flags & C_ITEM_HW_VALID)
            context->hw_free(texture.get());
        dx9_proxy::reset();
        messages.lines.clear();
        dx9_proxy::fail_call(c.method, 1, D3DERR_INVALIDCALL);
        context->current_textures = nullptr;
        EXPECT_FALSE(context->apply_pipeline_setup(record));
        // After a failure part of the samplers may already be set. Leaving no set as current makes
        // the next apply start from the beginning instead of trusting a half-bound one.
        EXPECT_EQ(context->current_textures, nullptr);
        const strings errors = messages.texts(MSG_ERROR);
        ASSERT_FALSE(errors.empty());
        // The last message is compared because a failed load reports its own errors before the one
        // about the handle.
        EXPECT_EQ(errors.back(), c.error);
    }
}

} // namespace
} // namespace kelvo
