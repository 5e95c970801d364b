// Images through the resource manager: decoded blocks, the magenta fall-back, the hold on "mm",
// blocks moved by the defragmentation, and Targa reloads.
#include "image_test_fixtures.h"
#include "kernel/image/image_units.h"
#include "resource_test_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvo {
namespace {

using namespace image_test;

using image_units = resource_fixture;

// The block starts with the hbmp_t header, so the reference is good only while the block stays
// where it is. Fetch it again after a reload or a defragmentation.
const hbmp_t& header_of(const c_item_t* item) {
    return *static_cast<const hbmp_t*>(item->data);
}

bool is_fallback(const c_item_t* item) {
    const hbmp_t& h = header_of(item);
    return item->size == IMG_HEADER_SIZE + 4 && h.width == 1 && h.height == 1 && h.levels == 1 &&
           h.format == HBMP_RGBA && h.mip0 == static_cast<uint8_t*>(item->data) + IMG_HEADER_SIZE &&
           h.mip0[0] == 255 && h.mip0[1] == 0 && h.mip0[2] == 255 && h.mip0[3] == 255;
}

// A w x h top-down grey Targa whose every pixel is value.
std::string grey_tga(uint32_t w, uint32_t h, char value) {
    // The descriptor keeps its default 0x20, so the first row in the file is the top row of the
    // image.
    return tga_header({.type = 3, .width = w, .height = h, .depth = 8}) +
           std::string(size_t(w) * h, value);
}

TEST_F(image_units, FilesDecodeIntoImageBlocks) {
    write_file("t/a.tga", grey_tga(4, 2, 'g'));
#ifndef _WIN32
    // Two rows of 2 x 3 bytes with no padding give the 12 pixel bytes expected below.
    png_image_t rgb{.width = 2, .height = 2};
    rgb.rows = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    write_file("t/b.png", png_encode(rgb));
#endif
    // DXT1 takes 8 bytes per 4 x 4 block: level 0 (8 x 8) has four blocks, 32 bytes, and level 1
    // (4 x 4) has one, 8 bytes, together 40.
    write_file("t/c.dds",
               dds_header({.width = 8, .height = 8, .mip_count = 2}) + std::string(32 + 8, 'd'));
    struct image_case_t {
        const char* path;
        uint32_t format;
        uint32_t width;
        uint32_t levels;
        // Sum over all levels, without the header.
        uint32_t pixel_bytes;
        const unit_descriptor_t* cls;
    };
    const image_case_t cases[] = {
        {"/t/a.tga", HBMP_A8, 4, 1, 8, &targa_u::descriptor},
#ifndef _WIN32 // no PNG images there
        {"/t/b.png", HBMP_RGB, 2, 1, 12, &png_u::descriptor},
#endif
        {"/t/c.dds", HBMP_DXT1, 8, 2, 40, &dds_u::descriptor},
    };
    for (const image_case_t& c : cases) {
        SCOPED_TRACE(c.path);
        c_item_t* item = mm_get_resource(3, c.path, nullptr, 0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->unit.get()->get_descriptor(), c.cls);
        EXPECT_EQ(item->hw_kind, 2u);
        EXPECT_EQ(item->fixes, 0u);
        EXPECT_TRUE(item->flags & C_ITEM_IN_LRU);
        const hbmp_t& h = header_of(item);
        EXPECT_EQ(h.format, c.format);
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.levels, c.levels);
        EXPECT_EQ(h.mip0, static_cast<uint8_t*>(item->data) + IMG_HEADER_SIZE);
        EXPECT_EQ(item->size, IMG_HEADER_SIZE + c.pixel_bytes);
    }
    mm_flush_unused(nullptr);
}

// Image resources never fail: whatever cannot be read becomes the magenta pixel.
TEST_F(image_units, UnreadableImagesBecomeTheFallback) {
    // The pixel data is complete; what differs from the images that load is the side of 100, which
    // is not a power of two.
    write_file("odd.tga", grey_tga(100, 100, 'x'));
    // Ten bytes, less than the 18-byte Targa header.
    write_file("short.tga", "0123456789");
    write_file("bad.png", "not a png at all");
    // Begins with the right four-byte magic but ends long before the 128-byte header does.
    write_file("bad.dds", "DDS too short");
    write_file("huge.tga", "");
    // Growing the empty file puts it one byte above a quarter of the pool without building that
    // many bytes in the test.
    std::filesystem::resize_file(folder / "huge.tga", memory_server->pool_size / 4 + 1);
    // A small file whose header claims 16384 x 16384 RGBA pixels: 1 GiB, more than a quarter
    // of any pool, which taken from the pool would stop the program.
    write_file("lying.png", png_signature_ihdr(16384, 16384, 8, 6) + png_chunk("IDAT", "x"));
    const char* paths[] = {"/missing.tga", "/odd.tga", "/short.tga", "/missing.png",
                           "/bad.png",     "/bad.dds", "/huge.tga",  "/lying.png"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        c_item_t* item = mm_get_resource(3, path, nullptr, 0);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(is_fallback(item));
        EXPECT_EQ(item->fixes, 0u);
    }
    mm_flush_unused(nullptr);
    EXPECT_TRUE(memory_server->manager.check());
}

TEST_F(image_units, AttachedUnitsHoldTheMemoryServer) {
    write_file("a.tga", grey_tga(2, 2, 'a'));
    // Only the difference from this count matters, whatever the fixture already holds.
    const int32_t before = memory_server->hold_count;
    mm_get_resource(1, "/a.tga", nullptr, 0);
    // This test writes no b.txt, yet the unit attached for it is expected to add a hold as well.
    mm_get_resource(1, "/b.txt", nullptr, 0);
    EXPECT_EQ(memory_server->hold_count, before + 2);
    img_flush_unused();
    EXPECT_EQ(memory_server->hold_count, before);
    EXPECT_EQ(item_count(), 0u);
}

// The defragmentation moves an image block as a whole; level 0 must follow it.
TEST_F(image_units, MovedImageKeepsItsLevelAddress) {
    write_file("a.tga", grey_tga(64, 64, 'a'));
    write_file("b.tga", grey_tga(64, 64, 'b'));
    c_item_t* a = mm_get_resource(3 | 4, "/a.tga", nullptr, 0);
    c_item_t* b = mm_get_resource(3 | 4, "/b.tga", nullptr, 0);
    // The lower block must be the one freed, or there would be no gap below b to slide into.
    ASSERT_LT(a->data, b->data);
    void* old = b->data;
    // Gives up a's block but not the item, whose reference is dropped at the end.
    a->unit.get()->unload();
    memory_server->manager.defragment(MM_DEFRAG_FULL);
    ASSERT_NE(b->data, old) << "b should have slid into a's place";
    const hbmp_t& h = header_of(b);
    EXPECT_EQ(h.mip0, static_cast<uint8_t*>(b->data) + IMG_HEADER_SIZE);
    // Pixel 4095 is the last one, so the far end of the block must have moved too.
    EXPECT_EQ(h.mip0[64 * 64 - 1], 'b');
    a->drop_reference();
    b->drop_reference();
    mm_flush_unused(nullptr);
}

TEST_F(image_units, TargaReloadsInPlaceOnlyWhenTheBlockFits) {
    write_file("a.tga", grey_tga(4, 4, 'a'));
    c_item_t* item = mm_get_resource(3 | 4, "/a.tga", nullptr, 0);

    // Unpinned: loaded again.
    write_file("a.tga", grey_tga(8, 8, 'b'));
    // The pixels grow from 16 to 64 bytes, which is accepted because nothing pins the block yet.
    EXPECT_EQ(mm_reload("/a.tga"), RESOURCE_RELOAD_DONE);
    EXPECT_EQ(header_of(item).width, 8);
    EXPECT_EQ(header_of(item).mip0[0], 'b');
    EXPECT_EQ(item->flags & C_ITEM_RELOADING, 0u);

    // From here the block is pinned, so each reload must leave item->data at this address.
    c_item_guard_t guard(item);
    void* block = guard.data;
    struct reload_case_t {
        const char* what;
        std::string file;
        uint32_t result;
        uint32_t width;
        char pixel;
    };
    // The cases run in order on one item, so a refused reload must still show the 16 x 4 'c'
    // image. 16 x 4 and 8 x 8 both need 64 pixel bytes and fit; 16 x 16 needs 256. The broken file
    // keeps 22 of its 64 pixels after the 18-byte header. In the bottom-up file the last eight
    // bytes are the top row, hence 'g' at pixel 0.
    const reload_case_t cases[] = {
        {"same size, other shape", grey_tga(16, 4, 'c'), RESOURCE_RELOAD_DONE, 16, 'c'},
        {"other size", grey_tga(16, 16, 'd'), RESOURCE_RELOAD_NOT_IN_PLACE, 16, 'c'},
        {"broken data", grey_tga(16, 4, 'e').substr(0, 40), RESOURCE_RELOAD_NOT_IN_PLACE, 16, 'c'},
        {"bottom-up",
         tga_header({.type = 3, .width = 8, .height = 8, .depth = 8, .descriptor = 0}) +
             std::string(56, 'f') + std::string(8, 'g'),
         RESOURCE_RELOAD_DONE, 8, 'g'},
    };
    for (const reload_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("a.tga", c.file);
        EXPECT_EQ(mm_reload("/a.tga"), c.result);
        EXPECT_EQ(item->data, block);
        EXPECT_EQ(header_of(item).width, c.width);
        EXPECT_EQ(header_of(item).mip0[0], c.pixel);
    }
    // The pin comes off before the reference is dropped, so that the flush finds the item unused.
    guard.release();
    item->drop_reference();
    mm_flush_unused(nullptr);
}

} // namespace
} // namespace kelvo
