// PNG screenshots: the next free number, the limit, the written image read back through the
// image loader, and a file system that refuses a write in the middle of the image.
#include "kernel/image/image.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/sys_messages.h"
#include "render/draw/r_png_screenshot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

// Saves small generated images through png_save_screenshot inside the fixture's home folder, then
// checks the files on the host, the captured messages and the global counter. SetUp puts that
// counter back to 0, so the expected file numbers do not depend on which tests ran before. Write
// failures come from a device mounted over the fixture's root that passes calls on but refuses
// writes beyond a byte limit. A Windows build compiles a single test in place of the others. The
// pattern pads to five digits, so number 5 becomes omb_00005.png.
constexpr const char* PATTERN = "/home/screenshot/omb_%05u.png";

// An RGB image of width x height with its header, pixels from a simple pattern.
struct rgb_image_t {
    // Header and pixels share one buffer, with the pixels tightly packed behind the header: 13 x 7
    // needs 13 * 7 * 3 = 273 bytes after IMG_HEADER_SIZE.
    rgb_image_t(uint16_t width, uint16_t height) : bytes(IMG_HEADER_SIZE + width * height * 3) {
        header()->width = width;
        header()->height = height;
        header()->depth = 1;
        header()->levels = 1;
        header()->format = HBMP_RGB;
        // Points into this object's own buffer, so a copied rgb_image_t would still refer to the
        // pixels of the original.
        header()->mip0 = bytes.data() + IMG_HEADER_SIZE;
        for (size_t i = IMG_HEADER_SIZE; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7 + (i >> 5));
    }
    hbmp_t* header() { return reinterpret_cast<hbmp_t*>(bytes.data()); }
    std::string pixels() const { return std::string(bytes.begin() + IMG_HEADER_SIZE, bytes.end()); }
    alignas(8) std::vector<uint8_t> bytes;
};

// A file whose writes past limit bytes fail; everything else goes to the real file.
class limited_file_t : public file_t {
  public:
    // Takes ownership of inner; the destructor deletes it together with the wrapper.
    limited_file_t(file_t* inner, uint64_t limit)
        : file_t(string("limited")), inner(inner), limit(limit) {}
    ~limited_file_t() override { delete inner; }
    fs_request_t* read_request(void* buffer, size_t size, uint64_t offset) override {
        return inner->read_request(buffer, size, offset);
    }
    fs_request_t* write_request(const void* buffer, size_t size, uint64_t offset) override {
        // The end of the write decides, and a refused write is dropped whole. With a limit of 100,
        // 10 bytes at offset 90 pass, while 11 bytes there return null and nothing reaches the
        // real file.
        return offset + size > limit ? nullptr : inner->write_request(buffer, size, offset);
    }
    bool poll(fs_request_t* request) override { return inner->poll(request); }
    bool wait(fs_request_t* request) override { return inner->wait(request); }
    bool cancel(fs_request_t* request) override { return inner->cancel(request); }
    bool stat(fs_stat_t* out) override { return inner->stat(out); }

    file_t* inner;
    uint64_t limit;
};

// Serves the paths of another device; the files it creates refuse writes past limit bytes.
class limited_device_t : public fs_device_t {
  public:
    // Only borrows inner, unlike limited_file_t, so the fixture's root device survives this
    // wrapper.
    limited_device_t(fs_device_t* inner, uint64_t limit)
        : fs_device_t(false, string("")), inner(inner), limit(limit) {}
    file_t* open(const string& path) override { return inner->open(path); }
    file_t* create(const string& path) override { return limited(inner->create(path)); }
    file_t* create_new(const string& path) override { return limited(inner->create_new(path)); }
    // A null from the real device stays null, so a failed create still looks like one to the
    // caller.
    file_t* limited(file_t* file) const { return file ? new limited_file_t(file, limit) : nullptr; }
    bool remove(const string& path) override { return inner->remove(path); }
    bool stat(const string& path, fs_stat_t* out) override { return inner->stat(path, out); }
    bool make_folder(const string& path) override { return inner->make_folder(path); }
    bool make_parent_folder(const string& path) override { return inner->make_parent_folder(path); }

    fs_device_t* inner;
    uint64_t limit;
};

class PngScreenshotTest : public resource_fixture {
  protected:
    void SetUp() override {
        // A fatal failure in the base SetUp returns from that function alone; the macro makes this
        // one stop as well.
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        png_screenshot_counter = 0;
    }
    static std::string name(uint32_t n) {
        char text[64];
        snprintf(text, sizeof text, PATTERN, n);
        return text;
    }
    captured_messages_t messages;
};

#ifdef _WIN32
// The Windows build has no libpng: a screenshot is refused with one error and writes nothing.
TEST_F(PngScreenshotTest, TheBuildWithoutLibpngWritesNothing) {
    rgb_image_t image(13, 7);
    EXPECT_FALSE(png_save_screenshot(image.header(), PATTERN));
    EXPECT_EQ(messages.texts(MSG_ERROR),
              std::vector<std::string>{"[png] PNG screenshots are not supported by this build."});
    // The refusal comes before a number is used up, and before the folder is made.
    EXPECT_EQ(png_screenshot_counter, 0u);
    EXPECT_FALSE(std::filesystem::exists(host_path("/home/screenshot")));
}
#else
TEST_F(PngScreenshotTest, TakesTheNextFreeNumberAndReadsBackAsGiven) {
    // Occupies 0 to 4, so the search that starts at 0 has to settle on 5.
    for (uint32_t n = 0; n < 5; ++n)
        write_file(name(n), "taken");
    rgb_image_t image(13, 7); // rows of 39 bytes: no row padding to hide behind
    ASSERT_TRUE(png_save_screenshot(image.header(), PATTERN));
    // The counter holds the number after the one used: 5 was written, so 6 is next.
    EXPECT_EQ(png_screenshot_counter, 6u);
    EXPECT_TRUE(messages.has("Screenshot written: '/home/screenshot/omb_00005.png'.", MSG_INFO));
    EXPECT_EQ(read_file(name(4)), "taken");

    c_item_t* item =
        mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(name(5).c_str()), nullptr, 0);
    ASSERT_NE(item, nullptr);
    const auto* h = static_cast<const hbmp_t*>(item->data);
    EXPECT_EQ(h->width, 13);
    EXPECT_EQ(h->height, 7);
    EXPECT_EQ(h->format, uint32_t(HBMP_RGB));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h->mip0), 13 * 7 * 3), image.pixels());
    // The reference is dropped only after the last read through h, which points into the item's
    // data.
    item->drop_reference();
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());

    // The next one continues from the counter.
    ASSERT_TRUE(png_save_screenshot(image.header(), PATTERN));
    EXPECT_TRUE(std::filesystem::exists(host_path(name(6))));
}

// A link to a missing file outside the home folder at the next free name: the image is written
// in its place, never through it.
TEST_F(PngScreenshotTest, ALinkAtTheNextNameIsNotFollowed) {
    const std::filesystem::path outside = host_path("/outside/planted.png");
    // The target's folder exists, so a write that followed the link could succeed and the check
    // below would see it.
    std::filesystem::create_directories(outside.parent_path());
    std::filesystem::create_directories(host_path(name(0)).parent_path());
    std::filesystem::create_symlink(outside, host_path(name(0)));
    rgb_image_t image(4, 4);
    ASSERT_TRUE(png_save_screenshot(image.header(), PATTERN));
    EXPECT_TRUE(messages.has("Screenshot written: '/home/screenshot/omb_00000.png'.", MSG_INFO));
    // symlink_status does not follow links, so even a dangling link at the outside path would
    // count as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(outside)));
    EXPECT_FALSE(std::filesystem::is_symlink(host_path(name(0))));
    // A PNG file starts with one non-ASCII byte followed by the letters "PNG", hence the offset of
    // 1.
    EXPECT_EQ(read_file(name(0)).substr(1, 3), "PNG");
}

TEST_F(PngScreenshotTest, RefusesPastTheLimit) {
    // One number is left, 99999. Saving it brings the counter to the limit, and both later calls
    // are refused with an error each.
    png_screenshot_counter = PNG_SCREENSHOT_LIMIT - 1;
    rgb_image_t image(2, 2);
    EXPECT_TRUE(png_save_screenshot(image.header(), PATTERN));
    EXPECT_TRUE(std::filesystem::exists(host_path(name(99999))));
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(png_save_screenshot(image.header(), PATTERN));
    EXPECT_EQ(messages.count("Refusing to create more screenshot images. (100000 limit exceeded)",
                             MSG_ERROR),
              2u);
}

TEST_F(PngScreenshotTest, AFailedWriteLeavesNoFile) {
    // 64 x 64 pixels are 12288 bytes before compression; the test relies on the PNG still being
    // longer than 100 bytes.
    limited_device_t device(root, 100);
    ASSERT_TRUE(ufs_get_device()->mount(&device, string(""), 10));
    rgb_image_t image(64, 64);
    EXPECT_FALSE(png_save_screenshot(image.header(), PATTERN));
    // The device lives on the stack, so it has to leave the file system before the test returns.
    ASSERT_TRUE(ufs_get_device()->unmount(&device));
    // The PNG writer reports first, then its caller adds the path.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (std::vector<std::string>{
                  "[png] Error writing screenshot file.",
                  "Error writing screenshot image '/home/screenshot/omb_00000.png'."}));
    EXPECT_FALSE(std::filesystem::exists(host_path(name(0))));
    EXPECT_EQ(png_screenshot_counter, 1u); // the next attempt tries a later number
}

TEST_F(PngScreenshotTest, EmptyImagesAreRefusedAndLeaveNoFile) {
    for (auto [width, height] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{0, 0}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        // A fresh capture for each size, so the exact comparison below does not see errors from
        // the previous one.
        captured_messages_t case_messages;
        // Without the reset a number used by an earlier case could change the file name expected
        // in the message.
        png_screenshot_counter = 0;
        rgb_image_t image{uint16_t(width), uint16_t(height)};
        EXPECT_FALSE(png_save_screenshot(image.header(), PATTERN));
        EXPECT_EQ(case_messages.texts(MSG_ERROR),
                  (std::vector<std::string>{
                      "[png] Refusing to write an empty image (" + std::to_string(width) + " x " +
                          std::to_string(height) + ").",
                      "Error writing screenshot image '/home/screenshot/omb_00000.png'."}));
        EXPECT_FALSE(std::filesystem::exists(host_path(name(0))));
    }
}

TEST_F(PngScreenshotTest, FoldersAndFilesThatCannotBeMade) {
    rgb_image_t image(2, 2);
    // A plain file takes the folder's name, so the parent folder "/home/screenshot/sub" cannot be
    // made.
    write_file("/home/screenshot", "a file where the folder should be");
    EXPECT_FALSE(png_save_screenshot(image.header(), "/home/screenshot/sub/x_%u.png"));
    EXPECT_TRUE(messages.has("The screenshot storage directory can't be created.", MSG_ERROR));
    // A folder at the name: the image cannot be moved over it, and its temporary file goes.
    std::filesystem::create_directories(host_path("/home/shots/y_0.png"));
    EXPECT_FALSE(png_save_screenshot(image.header(), "/home/shots/y_%u.png"));
    // The name y_0 also shows that the failure above used no number, and that a folder does not
    // make its number count as taken.
    EXPECT_TRUE(messages.has("Error writing screenshot image '/home/shots/y_0.png'.", MSG_ERROR));
    EXPECT_FALSE(std::filesystem::exists(host_path("/home/shots/y_0.png.tmp")));
}

#endif

} // namespace
} // namespace kelvo
