// The dx9 device's drawables and the context's copy of a screen rectangle into a texture, on
// Wine's device through the recording proxy: what is made and released, the surfaces an update
// draws into (cleared, then read back), and the failures.
#include "dx9/device/dx9_drawable.h"
#include "dx9/dx9_context_fixture.h"
#include "gl/gl_texture_fixture.h"
#include "kernel/resource_test_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Wraps textures in drawables on a live device, draws into them and compares both the logged
// Direct3D calls and the resulting pixels. A test builds a texture, has the device create a
// drawable for it, clears through a begin/end update pair, reads the surface back through a
// system-memory copy and destroys the drawable last. The copy test skips the drawable: it paints
// the back buffer directly and has the context copy parts of it into textures. The tests work on
// the fixture's device, context and message log, so an update has to be ended before the context
// is used for the back buffer again.
testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

using gl_test::make_image;
using gl_test::make_texture;

class Dx9DrawableTest : public dx9_context_fixture_t<resource_fixture> {
  protected:
    // A cube gets the same image for its six faces, so the faces differ only after something is
    // drawn into them. Other types, rectangle maps included, get a single image.
    c_item_ptr_t target_texture(uint8_t type, uint32_t side) {
        c_item_ptr_t image = make_image(side, side, 1, HBMP_BGRA);
        if (type == TOBJ_MAP_CUBE)
            return make_texture(type, {image, image, image, image, image, image});
        return make_texture(type, {image});
    }

    // The cast is unchecked and relies on the device being the dx9 one. The caller hands the
    // result back through drawable_destroy and keeps the texture pointer until then.
    dx9::drawable_t* drawable_of(c_item_t* texture) {
        return static_cast<dx9::drawable_t*>(device->drawable_create(texture));
    }

    // Clears the drawable's surface of code to colour through an update.
    void clear_through(dx9::drawable_t* drawable, r_surface_type_t code, D3DCOLOR colour) {
        // The update has to begin before the clear: it is what redirects the clear from the back
        // buffer to the drawable's surface.
        drawable->surface_begin_update(code);
        // Each colour byte becomes a fraction of 255: 0x3366CC gives 0.2, 0.4, 0.8. The top byte
        // of colour is ignored and alpha is 1.
        context->clear_color(vec4_t{float((colour >> 16) & 0xFF) / 255.0f,
                                    float((colour >> 8) & 0xFF) / 255.0f,
                                    float(colour & 0xFF) / 255.0f, 1.0f});
        context->clear(true, false, false);
        drawable->surface_end_update();
    }

    // Pixel (x, y) of a render-target surface as 0xRRGGBB.
    uint32_t pixel_of(IDirect3DSurface9* surface, uint32_t x = 0, uint32_t y = 0) {
        D3DSURFACE_DESC desc = {};
        surface->GetDesc(&desc);
        dx9::com_pointer_t<IDirect3DSurface9> copy;
        IDirect3DDevice9* d3d = context->d3d_device.get();
        // GetRenderTargetData requires a system-memory destination with the source's size and
        // format, so both are taken from the surface's own description.
        EXPECT_TRUE(SUCCEEDED(d3d->CreateOffscreenPlainSurface(
            desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, copy.receive(), nullptr)));
        EXPECT_TRUE(SUCCEEDED(d3d->GetRenderTargetData(surface, copy.get())));
        D3DLOCKED_RECT locked = {};
        // The expectations above do not stop the function, so a missing or unlockable copy is
        // caught here. 0xDEAD matches none of the colours the tests expect, so the caller's
        // comparison fails too.
        if (!copy || FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return 0xDEAD;
        uint32_t value;
        // Rows are Pitch bytes apart, which may be more than width times four; a pixel takes four
        // bytes. Pixel (15, 15) lies at 15 * Pitch + 60.
        memcpy(&value, static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        copy->UnlockRect();
        // The top byte is dropped, so alpha or unused bits cannot upset a comparison with
        // 0xRRGGBB.
        return value & 0xFFFFFF;
    }

    uint32_t level0_pixel(c_item_t* texture, uint32_t x = 0, uint32_t y = 0) {
        dx9::com_pointer_t<IDirect3DSurface9> surface;
        // The cast holds only for a 2D texture whose hardware object already exists; the cube test
        // fetches its faces itself.
        reinterpret_cast<IDirect3DTexture9*>(texture->hw_object)
            ->GetSurfaceLevel(0, surface.receive());
        return surface ? pixel_of(surface.get(), x, y) : 0xDEAD;
    }
};

TEST_F(Dx9DrawableTest, ADrawableMakesItsTargetAndDepthAndReleasesThem) {
    c_item_ptr_t texture = target_texture(TOBJ_MAP_2D, 16);
    dx9::drawable_t* drawable = nullptr;
    const strings made = calls_of([&] { drawable = drawable_of(texture.get()); });
    ASSERT_NE(drawable, nullptr);
    // The whole list is compared, so an extra, missing or reordered call fails as well. The depth
    // surface takes the texture's 16 by 16 size.
    EXPECT_EQ(made, (strings{"Direct3D.CheckDeviceFormat 0 1 22 0 3 21",
                             "CreateTexture 16 16 1 1 21 0 ptr null",
                             "CreateDepthStencilSurface 16 16 75 0 0 1 ptr null"}));
    EXPECT_TRUE(texture->flags & C_ITEM_HW_VALID);
    EXPECT_TRUE(texture->flags & C_ITEM_HW_MARK);
    EXPECT_NE(drawable->depth_stencil.get(), nullptr);
    uint32_t width = 0, height = 0;
    drawable->get_size(width, height);
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(height, 16u);

    // The update draws into level 0, clipped to the texture and flipped; its end puts the
    // back buffer, the clip rectangle and the flag back.
    const rectangle_t<int> clip = context->clip;
    dx9::com_pointer_t<IDirect3DSurface9> back;
    context->d3d_device->GetRenderTarget(0, back.receive());
    dx9::com_pointer_t<IDirect3DSurface9> depth;
    context->d3d_device->GetDepthStencilSurface(depth.receive());
    ASSERT_TRUE(back && depth);
    auto* target = reinterpret_cast<IDirect3DTexture9*>(texture->hw_object);
    // Release returns the count left after it, so the AddRef/Release pair reads the reference
    // count without changing it.
    auto references = [](IUnknown* object) {
        object->AddRef();
        return object->Release();
    };
    // The counts are taken while back and depth hold their own references, so the same holders are
    // counted before and after the update.
    const ULONG held[] = {references(back.get()), references(depth.get()), references(target)};
    drawable->surface_begin_update(R_SURFACE_2D);
    EXPECT_TRUE(context->flipped);
    EXPECT_EQ(context->clip.right, 16);
    EXPECT_EQ(context->clip.top, 16);
    drawable->surface_end_update();
    // The surfaces the update saved and drew into are let go.
    EXPECT_EQ(references(back.get()), held[0]);
    EXPECT_EQ(references(depth.get()), held[1]);
    EXPECT_EQ(references(target), held[2]);
    EXPECT_FALSE(context->flipped);
    EXPECT_EQ(context->clip.right, clip.right);
    EXPECT_EQ(context->clip.top, clip.top);
    dx9::com_pointer_t<IDirect3DSurface9> restored;
    context->d3d_device->GetRenderTarget(0, restored.receive());
    EXPECT_EQ(restored.get(), back.get());
    // A second update on the same drawable shows that the first left it usable. The three channels
    // differ, so swapped channels would show, and (15, 15) is the corner farthest from the origin.
    clear_through(drawable, R_SURFACE_2D, 0x3366CC);
    EXPECT_EQ(level0_pixel(texture.get(), 15, 15), 0x3366CCu);

    device->drawable_destroy(drawable);
    // The test still holds the texture here; destroying the drawable has to clear both flags, as
    // either one left set fails the check.
    EXPECT_FALSE(texture->flags & (C_ITEM_HW_VALID | C_ITEM_HW_MARK));
    EXPECT_EQ(messages.count("[gfx] Created drawable (anonymous)", MSG_INFO), 1u);
    EXPECT_EQ(messages.count("[gfx] Destroying drawable (anonymous)", MSG_INFO), 1u);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(Dx9DrawableTest, CubeFaceCodesDrawIntoTheirFaces) {
    c_item_ptr_t texture = target_texture(TOBJ_MAP_CUBE, 8);
    dx9::drawable_t* drawable = drawable_of(texture.get());
    ASSERT_NE(drawable, nullptr);
    const D3DCOLOR colours[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    // Code minus 3 is the face index: code 5 paints face 2 with 0x0000FF. All the faces are
    // painted before any is read, so an update that landed in the wrong face shows up.
    for (uint32_t code = 3; code <= 8; ++code)
        clear_through(drawable, r_surface_type_t(code), colours[code - 3]);
    auto* cube = reinterpret_cast<IDirect3DCubeTexture9*>(texture->hw_object);
    // +X, -X, +Y, -Y, +Z, -Z: code 5 in the positive Y face.
    for (uint32_t face = 0; face < 6; ++face) {
        dx9::com_pointer_t<IDirect3DSurface9> surface;
        ASSERT_TRUE(
            SUCCEEDED(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, surface.receive())));
        EXPECT_EQ(pixel_of(surface.get(), 3, 3), colours[face]) << face;
    }
    device->drawable_destroy(drawable);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(Dx9DrawableTest, WithoutDepthSurfaceADrawableStillDraws) {
    c_item_ptr_t texture = target_texture(TOBJ_MAP_2D, 8);
    // The failure has to be armed before the drawable is created, since that is when the depth
    // surface is requested.
    dx9_proxy::fail_call("CreateDepthStencilSurface", 1, D3DERR_OUTOFVIDEOMEMORY);
    dx9::drawable_t* drawable = drawable_of(texture.get());
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(drawable->depth_stencil.get(), nullptr);
    const strings calls = calls_of([&] { clear_through(drawable, R_SURFACE_2D, 0x00FF00); });
    // The first depth call has to unbind the back buffer's depth surface instead of leaving it
    // paired with the texture's target.
    EXPECT_EQ(dx9_proxy::log().named("SetDepthStencilSurface").front(),
              "SetDepthStencilSurface null");
    EXPECT_EQ(level0_pixel(texture.get()), 0x00FF00u);
    device->drawable_destroy(drawable);
}

TEST_F(Dx9DrawableTest, AnUpdateWithoutSurfaceSwitchesNothing) {
    struct case_t {
        uint8_t type;
        uint32_t code;
    };
    // A rectangle map makes no texture (told at the drawable's creation); a face code of the
    // other kind has no surface.
    for (const case_t c : {case_t{TOBJ_MAP_RECT, 1}, case_t{TOBJ_MAP_2D, 3},
                           case_t{TOBJ_MAP_CUBE, 1}, case_t{TOBJ_MAP_CUBE, 9}}) {
        // The type is cast to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.code);
        c_item_ptr_t texture = target_texture(c.type, 8);
        // Clearing here and again after creation keeps the errors of the two stages apart, so each
        // list can be compared exactly.
        messages.lines.clear();
        dx9::drawable_t* drawable = drawable_of(texture.get());
        ASSERT_NE(drawable, nullptr);
        EXPECT_EQ(messages.texts(MSG_ERROR),
                  c.type == TOBJ_MAP_RECT ? strings{"[dx9] Failed to create texture in hw_load()."}
                                          : strings{});
        messages.lines.clear();
        // The end is called even though the begin found no surface. It must restore nothing, and
        // the pair together may report the error only once.
        const strings calls = calls_of([&] {
            drawable->surface_begin_update(r_surface_type_t(c.code));
            drawable->surface_end_update();
        });
        EXPECT_TRUE(calls.empty());
        EXPECT_FALSE(context->flipped);
        EXPECT_EQ(messages.texts(MSG_ERROR),
                  strings{"[dx9] Drawable (anonymous) has no surface to draw into."});
        device->drawable_destroy(drawable);
    }
}

TEST_F(Dx9DrawableTest, AScreenRectangleIsCopiedIntoATexture) {
    // The top eight rows red, the rest blue (Direct3D rows run down).
    IDirect3DDevice9* d3d = context->d3d_device.get();
    // Right and bottom are exclusive, so row 7 is the last red one and row 8 the first blue one.
    const D3DRECT top = {0, 0, LONG(WIDTH), 8};
    const D3DRECT rest = {0, 8, LONG(WIDTH), LONG(HEIGHT)};
    ASSERT_TRUE(SUCCEEDED(d3d->Clear(1, &top, D3DCLEAR_TARGET, 0xFF0000, 1.0f, 0)));
    ASSERT_TRUE(SUCCEEDED(d3d->Clear(1, &rest, D3DCLEAR_TARGET, 0x0000FF, 1.0f, 0)));
    c_item_ptr_t upper = target_texture(TOBJ_MAP_2D, 8);
    c_item_ptr_t lower = target_texture(TOBJ_MAP_2D, 8);
    // Engine rectangles have y upwards: the top rows are those below the clip top.
    const strings calls = calls_of([&] {
        // The rectangle reads left, right, top, bottom. Rows from the top are HEIGHT minus y, so
        // HEIGHT and HEIGHT - 8 become rows 0 and 8, as in the StretchRect call expected below.
        context->surface_copy_rect(upper.get(), R_SURFACE_2D, 0, 0,
                                   {0, 8, int(HEIGHT), int(HEIGHT) - 8});
    });
    // Both textures were built before this point, yet one creation is logged: the copy makes the
    // hardware texture when it needs it.
    EXPECT_EQ(dx9_proxy::log().named("CreateTexture"),
              strings{"CreateTexture 8 8 1 1 22 0 ptr null"});
    EXPECT_EQ(dx9_proxy::log().named("StretchRect"), strings{"StretchRect ptr 0,0,8,8 ptr null 0"});
    context->surface_copy_rect(lower.get(), R_SURFACE_2D, 0, 0, {0, 8, 8, 0});
    // Pixel (7, 7) comes from the last red row, so a source rectangle one row too low would give
    // blue.
    EXPECT_EQ(level0_pixel(upper.get(), 7, 7), 0xFF0000u);
    EXPECT_EQ(level0_pixel(lower.get(), 0, 0), 0x0000FFu);
    EXPECT_TRUE(upper->flags & C_ITEM_HW_MARK);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());

    // A refused copy is reported and leaves the texture unmarked.
    context->hw_free(lower.get());
    // The earlier copy into this texture succeeded, so its hardware object is freed first;
    // otherwise the mark checked below could stem from that copy.
    dx9_proxy::fail_call("StretchRect", 1, D3DERR_INVALIDCALL);
    context->surface_copy_rect(lower.get(), R_SURFACE_2D, 0, 0, {0, 8, 8, 0});
    EXPECT_FALSE(lower->flags & C_ITEM_HW_MARK);
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{"[dx9] Surface copy rectangle failed!"});
}

} // namespace
} // namespace kelvo
