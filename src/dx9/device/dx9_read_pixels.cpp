// The read-back of the current render target: a copy without multisampling, brought into system
// memory and read as 32-bit B, G, R, X pixels.
#include "dx9/device/dx9_device.h"
#include "dx9/dx9_error.h"
#include "kernel/msg.h"

#include <cstring>

namespace kelvo::dx9 {

void device_t::read_pixels(uint8_t* out, const rectangle_t<int>& rect) {
    // The rectangle's y axis points up, so top is the larger value: top 200 and bottom 100 give a
    // height of 100. An empty or inverted rectangle returns with out untouched.
    const int width = rect.right - rect.left;
    const int height = rect.top - rect.bottom;
    if (!out || width <= 0 || height <= 0 || !device)
        return;

    // These references release their surfaces on whichever return is taken, so no failure path
    // below needs a cleanup of its own.
    com_pointer_t<IDirect3DSurface9> target, resolved, copy;
    D3DSURFACE_DESC desc = {};
    HRESULT result = device->GetRenderTarget(0, target.receive());
    if (FAILED(result)) {
        log_error("GetRenderTarget failed while reading pixels.", result);
        return;
    }
    if (FAILED(result = target->GetDesc(&desc))) {
        log_error("GetDesc failed while reading pixels.", result);
        return;
    }
    // Both accepted formats store four bytes per pixel as B, G, R and a fourth byte, which the
    // copy loop relies on.
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) {
        msg_error("[dx9] Pixels of a render target in format %u cannot be read.",
                  unsigned(desc.Format));
        return;
    }
    // GetRenderTargetData refuses a multisampled source, so the target is first resolved into a
    // plain render target. Size and format stay the same, as the later copy into system memory
    // needs them equal.
    if (FAILED(result = device->CreateRenderTarget(desc.Width, desc.Height, desc.Format,
                                                   D3DMULTISAMPLE_NONE, 0, FALSE,
                                                   resolved.receive(), nullptr))) {
        log_error("CreateRenderTarget failed while reading pixels.", result);
        return;
    }
    if (FAILED(result = device->StretchRect(target.get(), nullptr, resolved.get(), nullptr,
                                            D3DTEXF_NONE))) {
        log_error("StretchRect failed while reading pixels.", result);
        return;
    }
    if (FAILED(result = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                            D3DPOOL_SYSTEMMEM, copy.receive(),
                                                            nullptr))) {
        log_error("CreateOffscreenPlainSurface failed while reading pixels.", result);
        return;
    }
    if (FAILED(result = device->GetRenderTargetData(resolved.get(), copy.get()))) {
        log_error("GetRenderTargetData failed while reading pixels.", result);
        return;
    }
    D3DLOCKED_RECT locked = {};
    if (FAILED(result = copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        log_error("LockRect failed while reading pixels.", result);
        return;
    }

    // The rectangle has y upwards from the target's bottom edge; surface rows count from the
    // top. Output row 0 is the rectangle's top row; what lies outside the target reads zero.
    const int surface_width = int(desc.Width);
    const int surface_height = int(desc.Height);
    const size_t row_bytes = size_t(width) * 3;
    // Clearing waits until the lock has succeeded, so a failed Direct3D call leaves out unchanged.
    // It also lets the loop skip clipped rows and columns without writing them.
    memset(out, 0, row_bytes * size_t(height));
    const int x0 = rect.left < 0 ? 0 : rect.left;
    const int x1 = rect.right > surface_width ? surface_width : rect.right;
    for (int row = 0; row < height; ++row) {
        // With a surface 600 rows high and rect.top 200, output row 0 comes from surface row 400
        // and row 99 from 499. A top of 610 makes the first ten rows negative, and they are
        // skipped.
        const int surface_row = surface_height - rect.top + row;
        if (surface_row < 0 || surface_row >= surface_height || x0 >= x1)
            continue;
        // Pitch is the driver's byte distance between rows and can exceed width * 4, so rows are
        // stepped by it. Output rows are packed at three bytes per pixel without padding.
        const auto* source = static_cast<const uint8_t*>(locked.pBits) +
                             size_t(surface_row) * size_t(locked.Pitch) + size_t(x0) * 4;
        // A rectangle starting left of the surface keeps its offset: left -10 gives x0 = 0, and
        // writing starts 30 bytes into the row.
        uint8_t* target_row = out + size_t(row) * row_bytes + size_t(x0 - rect.left) * 3;
        for (int x = x0; x < x1; ++x, source += 4, target_row += 3) {
            // Swaps the surface's B, G, R order to R, G, B and drops the fourth byte.
            target_row[0] = source[2];
            target_row[1] = source[1];
            target_row[2] = source[0];
        }
    }
    copy->UnlockRect();
}

} // namespace kelvo::dx9
