// The dx9 device's buffer storage (creation, pools, lock flags, failed locks) and the read-back
// of the render target, on Wine's Direct3D 9 through the recording proxy.
#include "dx9/buffer/dx9_buffer.h"
#include "dx9/dx9_device_fixture.h"
#include "kernel/sys_messages.h"
#include "render/front/gfx_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// The initializer runs the registration before main starts the tests. GoogleTest owns the
// environment and deletes it.
testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

class Dx9BufferTest : public dx9_device_fixture {
  protected:
    void SetUp() override {
        // A fatal failure inside a called function returns from that function only, so the wrapper
        // is needed to stop this SetUp as well.
        ASSERT_NO_FATAL_FAILURE(dx9_device_fixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(open_window(64, 48));
        ASSERT_NE(context, nullptr);
        // Drops the calls made while the window and context were opened, so that a test sees only
        // its own.
        dx9_proxy::log().clear();
    }
};

// Checks the Direct3D description of each buffer against the flags it was created with, then that
// destroying the records gives every buffer back.
TEST_F(Dx9BufferTest, RecordsGetTheBufferOfTheirKind) {
    const uint32_t buffers_before = dx9_proxy::live_buffers(); // the context's upload buffers
    gfx_buffer_t* vertices = gfx_buffer_create(96, GFX_BUFFER_VERTEX);
    gfx_buffer_t* indices = gfx_buffer_create(48, GFX_BUFFER_INDEX | GFX_BUFFER_DYNAMIC);
    gfx_buffer_t* client = gfx_buffer_create(32, GFX_BUFFER_USER_MEMORY);
    // A record over user memory has no Direct3D buffer behind it, so it adds nothing to the live
    // count.
    EXPECT_EQ(client->storage, nullptr);
    // The cast yields null for a storage of the other kind, so the assertions below test the type
    // as well as the presence.
    auto* vertex_storage = dynamic_cast<dx9::vertex_buffer_t*>(vertices->storage);
    auto* index_storage = dynamic_cast<dx9::index_buffer_t*>(indices->storage);
    ASSERT_NE(vertex_storage, nullptr);
    ASSERT_NE(index_storage, nullptr);
    D3DVERTEXBUFFER_DESC vertex_desc = {};
    vertex_storage->buffer->GetDesc(&vertex_desc);
    EXPECT_EQ(vertex_desc.Size, 96u);
    EXPECT_EQ(vertex_desc.Usage, DWORD(D3DUSAGE_WRITEONLY));
    // A static buffer takes the pool the device has chosen for its kind, whereas the dynamic one
    // below must be in the default pool: Direct3D 9 does not allow dynamic usage in the managed
    // pool.
    EXPECT_EQ(vertex_desc.Pool, device->static_vertex_pool);
    D3DINDEXBUFFER_DESC index_desc = {};
    index_storage->buffer->GetDesc(&index_desc);
    EXPECT_EQ(index_desc.Size, 48u);
    EXPECT_EQ(index_desc.Format, D3DFMT_INDEX16);
    EXPECT_EQ(index_desc.Usage, DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    EXPECT_EQ(index_desc.Pool, D3DPOOL_DEFAULT);
    // The client record is destroyed the same way, although its storage is null.
    for (gfx_buffer_t* record : {vertices, indices, client})
        gfx_buffer_destroy(record);
    EXPECT_EQ(dx9_proxy::live_buffers(), buffers_before);
}

// Static buffers lock with the same flags each time. Dynamic ones discard first, then append
// without overwriting, and discard again once the record's flag is set.
TEST_F(Dx9BufferTest, LocksCarryTheFlagsOfTheRecord) {
    const std::string nosys = std::to_string(D3DLOCK_NOSYSLOCK);
    const std::string discard = std::to_string(D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    const std::string append = std::to_string(D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);
    const struct {
        uint32_t flags;
        const char* kind;
        std::vector<std::string> expected; // open, lock(16, 8), lock(16, 8) after the flag is set
    } cases[] = {
        {GFX_BUFFER_VERTEX,
         "VertexBuffer",
         {"VertexBuffer.Lock 0 64 ptr " + nosys, "VertexBuffer.Lock 16 8 ptr " + nosys,
          "VertexBuffer.Lock 16 8 ptr " + nosys}},
        {GFX_BUFFER_VERTEX | GFX_BUFFER_DYNAMIC,
         "VertexBuffer",
         {"VertexBuffer.Lock 0 64 ptr " + discard, "VertexBuffer.Lock 16 8 ptr " + append,
          "VertexBuffer.Lock 16 8 ptr " + discard}},
        {GFX_BUFFER_INDEX | GFX_BUFFER_DYNAMIC,
         "IndexBuffer",
         {"IndexBuffer.Lock 0 64 ptr " + discard, "IndexBuffer.Lock 16 8 ptr " + append,
          "IndexBuffer.Lock 16 8 ptr " + discard}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        gfx_buffer_t* record = gfx_buffer_create(64, c.flags);
        auto* storage = static_cast<dx9::buffer_t*>(record->storage);
        // Creation may leave calls in the log, and the comparison below is with the complete list
        // of locks.
        dx9_proxy::log().clear();
        ASSERT_NE(storage->open(), nullptr);
        // The discard flag must be clear after the first lock. Were it still set, the partial lock
        // that follows would discard the contents instead of appending.
        EXPECT_EQ(record->flags & GFX_BUFFER_DISCARD, 0u);
        storage->close();
        ASSERT_NE(storage->lock(16, 8), nullptr);
        storage->close();
        // Setting the flag by hand asks for one discarding lock, which clears it again. For the
        // static case the flag is cleared too but leaves the lock flags unchanged.
        record->flags |= GFX_BUFFER_DISCARD;
        ASSERT_NE(storage->lock(16, 8), nullptr);
        EXPECT_EQ(record->flags & GFX_BUFFER_DISCARD, 0u);
        storage->close();
        EXPECT_EQ(dx9_proxy::log().named(std::string(c.kind) + ".Lock"), c.expected);
        // Three locks, each closed before the next, give three unlocks.
        EXPECT_EQ(dx9_proxy::log().named(std::string(c.kind) + ".Unlock").size(), 3u);
        gfx_buffer_destroy(record);
    }
}

// Covers both kinds of buffer: a refused lock is reported, yields null, leaves nothing to unlock
// and does not spoil later locks.
TEST_F(Dx9BufferTest, AFailedLockWritesNothing) {
    const struct {
        uint32_t flags;
        const char* method;
        const char* error;
    } cases[] = {
        {GFX_BUFFER_VERTEX, "VertexBuffer", "[dx9] Failed to lock vertex buffer. [0x8876086c]"},
        {GFX_BUFFER_INDEX, "IndexBuffer", "[dx9] Failed to lock index buffer. [0x8876086c]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        gfx_buffer_t* record = gfx_buffer_create(64, c.flags);
        dx9_proxy::log().clear();
        // The script refuses two locks in a row: open() meets the first and the first fill() the
        // second, which gives the two messages expected below. The fill() after them gets through.
        dx9_proxy::fail_call(std::string(c.method) + ".Lock", 1, D3DERR_INVALIDCALL, 2);
        // Made anew for each case, so the count of messages starts from zero.
        captured_messages_t messages;
        EXPECT_EQ(record->storage->open(), nullptr);
        // Closing after a failed open must do nothing; an unlock without a lock would show up in
        // the log.
        record->storage->close();
        const std::vector<uint8_t> data(64, 0xAB);
        record->storage->fill(data.data());
        EXPECT_EQ(messages.texts(MSG_ERROR), std::vector<std::string>(2, c.error));
        EXPECT_TRUE(dx9_proxy::log().named(std::string(c.method) + ".Unlock").empty());
        EXPECT_EQ(static_cast<dx9::buffer_t*>(record->storage)->locked, nullptr);
        // The next lock works again.
        record->storage->fill(data.data());
        // Exactly one unlock in the whole log: it belongs to the last fill(), the one lock that
        // succeeded.
        EXPECT_EQ(dx9_proxy::log().named(std::string(c.method) + ".Unlock").size(), 1u);
        gfx_buffer_destroy(record);
    }
}

using Dx9BufferDeathTest = Dx9BufferTest;

TEST_F(Dx9BufferDeathTest, ARefusedCreationIsFatalAfterNamingSizeAndPool) {
    // The statement runs in a child process, so the scripted failure does not reach the tests that
    // follow. The pattern wants two lines in order, the device's report with size, pool and error
    // code, then the fatal message; \r?\n accepts either line ending.
    EXPECT_DEATH(
        {
            dx9_proxy::fail_call("CreateVertexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
            gfx_buffer_create(4096, GFX_BUFFER_VERTEX | GFX_BUFFER_DYNAMIC);
        },
        "\\[dx9\\] Failed to allocate vertex buffer of 4096 bytes \\(pool: default\\)\\. "
        "\\[0x8876017c\\]\r?\n.*: Failed to allocate vertex buffer\r?\n");
    EXPECT_DEATH(
        {
            dx9_proxy::fail_call("CreateIndexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
            device->static_index_pool = D3DPOOL_MANAGED;
            gfx_buffer_create(200, GFX_BUFFER_INDEX);
        },
        "\\[dx9\\] Failed to allocate index buffer of 200 bytes \\(pool: managed\\)\\. "
        "\\[0x8876017c\\]\r?\n.*: Failed to allocate index buffer\r?\n");
}

// Fills the rectangle (left, top, right, bottom in surface pixels, y down) with a colour.
void fill(dx9::device_t* device, LONG left, LONG top, LONG right, LONG bottom, D3DCOLOR colour) {
    // Right and bottom are exclusive: 10, 575, 11, 576 covers the single pixel at column 10, row
    // 575.
    const D3DRECT rect = {left, top, right, bottom};
    // A failed assertion returns from this helper only; the test calling it is marked as failed
    // but goes on.
    ASSERT_TRUE(SUCCEEDED(device->device->Clear(1, &rect, D3DCLEAR_TARGET, colour, 1.0f, 0)));
}

using rgb_t = std::vector<uint8_t>;
rgb_t pixel(const std::vector<uint8_t>& out, int width, int x, int row) {
    // Pixels are three bytes, red first, with no padding between rows. In a 20 pixel wide image, x
    // 19 in row 19 starts at (19 x 20 + 19) x 3 = 1197, the last pixel of 1200 bytes.
    const size_t at = (size_t(row) * size_t(width) + size_t(x)) * 3;
    return {out[at], out[at + 1], out[at + 2]};
}
const rgb_t RED = {255, 0, 0}, BLUE = {0, 0, 255}, GREEN = {0, 255, 0}, NONE = {0, 0, 0};

TEST_F(Dx9BufferTest, ReadPixelsReadsTheRectangleTopRowFirst) {
    // The fixture's 64 x 48 window is too small for the rectangles used here.
    ASSERT_NO_FATAL_FAILURE(open_window(800, 600));
    ASSERT_NE(context, nullptr);
    fill(device, 0, 0, 800, 300, D3DCOLOR_XRGB(255, 0, 0));
    fill(device, 0, 300, 800, 600, D3DCOLOR_XRGB(0, 0, 255));
    // The corners of the rectangle (10, 30, 25, 5): rows 575 and 594 from the top.
    fill(device, 10, 575, 11, 576, D3DCOLOR_XRGB(0, 255, 0));
    // Rectangles for read_pixels are left, right, top, bottom with y upwards. Top 25 is row 600 -
    // 25 = 575; bottom 5 is exclusive, so the last row is 600 - 5 - 1 = 594, and the last column
    // is 29.
    fill(device, 29, 594, 30, 595, D3DCOLOR_XRGB(0, 255, 0));

    std::vector<uint8_t> whole(800 * 600 * 3 + 1, 7);
    device->read_pixels(whole.data(), {0, 800, 600, 0});
    EXPECT_EQ(whole.back(), 7); // 1,440,000 bytes, not one more
    EXPECT_EQ(pixel(whole, 800, 0, 0), RED);
    EXPECT_EQ(pixel(whole, 800, 799, 299), RED);
    EXPECT_EQ(pixel(whole, 800, 0, 300), BLUE);
    EXPECT_EQ(pixel(whole, 800, 799, 599), BLUE);
    EXPECT_EQ(pixel(whole, 800, 10, 575), GREEN);

    // The spare byte at the end keeps its 7 unless more than 20 x 20 x 3 bytes are written.
    std::vector<uint8_t> part(20 * 20 * 3 + 1, 7);
    device->read_pixels(part.data(), {10, 30, 25, 5});
    EXPECT_EQ(part.back(), 7);
    EXPECT_EQ(pixel(part, 20, 0, 0), GREEN);
    EXPECT_EQ(pixel(part, 20, 19, 19), GREEN);
    // The blue neighbours of both green corners show that the rectangle is not off by a pixel.
    EXPECT_EQ(pixel(part, 20, 1, 0), BLUE);
    EXPECT_EQ(pixel(part, 20, 18, 19), BLUE);

    // Past the target's right and bottom edges the output is zero.
    std::vector<uint8_t> edge(20 * 20 * 3, 7);
    // Columns 0 to 9 are target columns 790 to 799 and rows 0 to 9 are target rows 590 to 599; the
    // rest lies outside. The buffer starts as 7, so a zero there was written by the call.
    device->read_pixels(edge.data(), {790, 810, 10, -10});
    EXPECT_EQ(pixel(edge, 20, 0, 0), BLUE);
    EXPECT_EQ(pixel(edge, 20, 9, 9), BLUE);
    EXPECT_EQ(pixel(edge, 20, 10, 0), NONE);
    EXPECT_EQ(pixel(edge, 20, 0, 10), NONE);
    EXPECT_EQ(pixel(edge, 20, 19, 19), NONE);
}

TEST_F(Dx9BufferTest, ReadPixelsWritesNothingWhenItCannotRead) {
    const std::vector<uint8_t> untouched(8 * 8 * 3, 7);
    std::vector<uint8_t> out = untouched;
    // No output, or a rectangle turned inside out.
    device->read_pixels(nullptr, {0, 8, 8, 0});
    // Left 8 is beyond right 0 here; in the next call top 0 is below bottom 8.
    device->read_pixels(out.data(), {8, 0, 8, 0});
    device->read_pixels(out.data(), {0, 8, 0, 8});
    EXPECT_EQ(out, untouched);
    // Fails each Direct3D call of the read-back in turn. Whichever one is refused, the output must
    // stay as it was and one error be reported.
    for (const char* method : {"GetRenderTarget", "StretchRect", "GetRenderTargetData"}) {
        SCOPED_TRACE(method);
        dx9_proxy::fail_call(method, 1, D3DERR_INVALIDCALL);
        captured_messages_t messages;
        device->read_pixels(out.data(), {0, 8, 8, 0});
        EXPECT_EQ(out, untouched);
        EXPECT_EQ(messages.texts(MSG_ERROR).size(), 1u);
    }

    // A target of 16 bits per pixel.
    dx9::com_pointer_t<IDirect3DSurface9> saved, narrow;
    // Keeps the original target so that it can be put back at the end.
    ASSERT_TRUE(SUCCEEDED(device->device->GetRenderTarget(0, saved.receive())));
    ASSERT_TRUE(SUCCEEDED(device->device->CreateRenderTarget(
        8, 8, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, FALSE, narrow.receive(), nullptr)));
    ASSERT_TRUE(SUCCEEDED(device->device->SetRenderTarget(0, narrow.get())));
    captured_messages_t messages;
    device->read_pixels(out.data(), {0, 8, 8, 0});
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(messages.texts(MSG_ERROR).size(), 1u);
    // The device must not go on drawing into the narrow surface when the test is over.
    device->device->SetRenderTarget(0, saved.get());
}

} // namespace
} // namespace kelvo
