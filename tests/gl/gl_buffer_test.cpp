// GL buffers on a recording GL table: buffer objects and their scratch blocks, client memory,
// the user-memory record, destroying an open buffer and the refill loop.
#include "gl/gl_fake.h"
#include "gl/gl_fake_answers.h"
#include "gl/module/gl_device.h"
#include "gl/resources/gl_buffer.h"
#include "kernel/sys_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace gl_fake;
using strings = std::vector<std::string>;

// The tests make gfx_buffer_t records, and the device hangs a gl_buffer_t on the storage pointer
// of each one it creates. The records stay owned by the fixture, the gl_buffer_t by the device.
class GlBufferTest : public testing::Test {
  protected:
    void SetUp() override {
        fake.fill(device.api);
        fill_extensions(device.api);
        fill_answers(device.api);
        // With this capability in use, buffers become GL buffer objects; the client memory test
        // switches it off again.
        device.grant(GLCAP_VERTEX_BUFFER_OBJECT);
    }
    // Runs while the device and the fake table still exist, which buffer_destroy needs. Records
    // whose buffer a test has destroyed have a null storage and are skipped.
    void TearDown() override {
        for (auto& record : records)
            if (record->storage)
                device.buffer_destroy(record.get());
    }

    gfx_buffer_t* record(uint32_t size, uint32_t flags) {
        // Held through unique_ptr so that a record keeps its address when the vector grows: the
        // tests keep pointers to earlier records.
        records.push_back(std::make_unique<gfx_buffer_t>());
        gfx_buffer_t* r = records.back().get();
        r->size = size;
        r->flags = flags;
        return r;
    }
    // The returned pointer is borrowed from the record and is good until the device destroys the
    // buffer.
    gl_buffer_t* create(uint32_t size, uint32_t flags) {
        gfx_buffer_t* r = record(size, flags);
        device.buffer_create(r);
        return static_cast<gl_buffer_t*>(r->storage);
    }

    captured_messages_t messages;
    gl_fake_t fake;
    gl_device_t device;
    std::vector<std::unique_ptr<gfx_buffer_t>> records;
};

// Creation gives the buffer object its size with a null data pointer; the contents follow at close
// or fill. The flags choose the target and the usage, static unless GFX_BUFFER_DYNAMIC is set, and
// the target is unbound again afterwards.
TEST_F(GlBufferTest, BufferObjectIsMadeWithoutData) {
    fake.calls.clear();
    gl_buffer_t* vertices = create(96, GFX_BUFFER_VERTEX | GFX_BUFFER_DYNAMIC);
    gl_buffer_t* indices = create(24, GFX_BUFFER_INDEX);
    EXPECT_EQ(vertices->name, 1u);
    EXPECT_EQ(vertices->client, nullptr);
    EXPECT_EQ(indices->name, 2u);
    // The prefix picks the glBind and glBuffer calls and leaves out others, such as the generation
    // of the names.
    EXPECT_EQ(fake.starting("glB"),
              (strings{line("glBindBuffer", GL_ARRAY_BUFFER, 1),
                       line("glBufferData", GL_ARRAY_BUFFER, 96, "null", GL_DYNAMIC_DRAW),
                       line("glBindBuffer", GL_ARRAY_BUFFER, 0),
                       line("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 2),
                       line("glBufferData", GL_ELEMENT_ARRAY_BUFFER, 24, "null", GL_STATIC_DRAW),
                       line("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 0)}));

    // Out of memory while sizing: the object goes, client memory takes its place.
    errors_to_report = {GL_NO_ERROR, GL_OUT_OF_MEMORY, GL_NO_ERROR};
    gl_buffer_t* fallback = create(64, GFX_BUFFER_VERTEX);
    // Name 0 together with a client pointer is how a buffer in client memory is told from a buffer
    // object.
    EXPECT_EQ(fallback->name, 0u);
    ASSERT_NE(fallback->client, nullptr);
    EXPECT_EQ(fake.named("glDeleteBuffers").size(), 1u);
    fake.calls.clear();
    // Client memory is handed out directly, without a scratch block, so close has nothing to send.
    EXPECT_EQ(fallback->open(), fallback->client);
    fallback->close();
    EXPECT_EQ(fake.starting("gl"), strings{});
}

TEST_F(GlBufferTest, ScratchBlocksRunOutAtTheNinthOpenBuffer) {
    // Rounded up to whole 32 KiB grains.
    gl_buffer_t* large = create(40000, GFX_BUFFER_VERTEX);
    void* block = large->open();
    ASSERT_NE(block, nullptr);
    // 40000 bytes need more than one grain of 32768, so the block has two: 65536.
    EXPECT_EQ(gl_scratch_size(block), 65536u);
    // Gives the block back, so that it does not count against the eight opens below.
    large->close();

    // Nine buffers can exist side by side, since a scratch block is taken at open and not at
    // creation.
    std::vector<gl_buffer_t*> buffers;
    for (int i = 0; i < 9; ++i)
        buffers.push_back(create(100, GFX_BUFFER_VERTEX));
    std::vector<void*> opened;
    for (int i = 0; i < 8; ++i)
        opened.push_back(buffers[i]->open());
    for (int i = 0; i < 8; ++i) {
        EXPECT_NE(opened[i], nullptr);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(opened[i], opened[j]);
    }
    // With no block left, open returns null, so a caller has to check the pointer before writing.
    EXPECT_EQ(buffers[8]->open(), nullptr);
    // Closing one gives its block to the next open.
    buffers[3]->close();
    EXPECT_EQ(buffers[8]->open(), opened[3]);
    // Buffer 3 is closed already. The others are closed here because destroying an open buffer in
    // TearDown would log an error.
    for (int i = 0; i < 9; ++i)
        if (i != 3)
            buffers[i]->close();
}

TEST_F(GlBufferTest, CloseAndFillSendTheWholeBuffer) {
    gl_buffer_t* buffer = create(16, GFX_BUFFER_VERTEX);
    memset(buffer->open(), 7, 16);
    fake.calls.clear();
    // Close sends all 16 bytes from the scratch block in one glBufferData call, which also sets
    // the size anew.
    buffer->close();
    EXPECT_EQ(buffer->opened, nullptr);
    EXPECT_EQ(fake.starting("gl"),
              (strings{line("glBindBuffer", GL_ARRAY_BUFFER, 1),
                       line("glBufferData", GL_ARRAY_BUFFER, 16, "ptr", GL_STATIC_DRAW),
                       line("glBindBuffer", GL_ARRAY_BUFFER, 0)}));

    // Without buffer objects: client memory, filled by copying.
    device.cap_in_use[GLCAP_VERTEX_BUFFER_OBJECT] = 0;
    gl_buffer_t* client = create(4, GFX_BUFFER_INDEX);
    ASSERT_NE(client->client, nullptr);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    fake.calls.clear();
    // Fill copies as many bytes as the record's size says, here 4, so the source must hold at
    // least that many.
    client->fill(bytes);
    EXPECT_EQ(memcmp(client->client, bytes, 4), 0);
    EXPECT_EQ(fake.starting("gl"), strings{});
}

// Destroying an open buffer logs an error and then closes it first: the data is sent before the
// name is deleted, and the storage pointer ends up null.
TEST_F(GlBufferTest, DestroyingAnOpenBufferSendsItFirst) {
    gfx_buffer_t* r = record(32, GFX_BUFFER_VERTEX);
    device.buffer_create(r);
    static_cast<gl_buffer_t*>(r->storage)->open();
    fake.calls.clear();
    device.buffer_destroy(r);
    EXPECT_EQ(r->storage, nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[gl] Attempt to destroy open rendering buffer!"});
    EXPECT_EQ(fake.starting("gl"),
              (strings{line("glBindBuffer", GL_ARRAY_BUFFER, 1),
                       line("glBufferData", GL_ARRAY_BUFFER, 32, "ptr", GL_STATIC_DRAW),
                       line("glBindBuffer", GL_ARRAY_BUFFER, 0), line("glDeleteBuffers", 1, "ptr")}));
}

// The gl_buffer_t itself exists, but no memory stands behind it. Open returns null, and open,
// close and fill each log their own error and make no GL call.
TEST_F(GlBufferTest, UserMemoryRecordHasNoStorage) {
    fake.calls.clear();
    gl_buffer_t* user = create(0, GFX_BUFFER_USER_MEMORY);
    EXPECT_EQ(fake.starting("gl"), strings{});
    EXPECT_EQ(user->open(), nullptr);
    user->close();
    user->fill(nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[gl] Never try to open the default render buffer!",
                       "[gl] Never try to close the default render buffer!",
                       "[gl] Never try to fill the default render buffer!"}));
}

// Creation calls the refill callback and calls it again while the callback sets the refill flag,
// up to three calls. After the third the flag stays set and one error is logged.
TEST_F(GlBufferTest, RefillStopsAfterThreeCalls) {
    struct case_t {
        int asks; // how many calls set the flag again
        int calls;
        bool still_marked;
    };
    for (const case_t c : {case_t{0, 1, false}, case_t{1, 2, false}, case_t{100, 3, true}}) {
        messages.lines.clear();
        gfx_buffer_t* r = record(8, GFX_BUFFER_VERTEX);
        // Static, because a lambda without captures can use statics but not the locals of the
        // test. They outlive a pass of the loop, so both are set anew for each case.
        static int calls, asks;
        calls = 0;
        asks = c.asks;
        r->refill_callback = [](gfx_buffer_t* b) {
            // With asks = 1 the first call compares 0 < 1 and sets the flag, the second compares 1
            // < 1 and does not, which makes two calls.
            if (calls++ < asks)
                b->flags |= GFX_BUFFER_REFILL;
        };
        device.buffer_create(r);
        EXPECT_EQ(calls, c.calls) << c.asks;
        EXPECT_EQ((r->flags & GFX_BUFFER_REFILL) != 0, c.still_marked) << c.asks;
        EXPECT_EQ(messages.texts(MSG_ERROR).size(), c.still_marked ? 1u : 0u) << c.asks;
    }
}

} // namespace
} // namespace kelvo
