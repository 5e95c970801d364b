#include "kernel/util/transform.h"
#include "support/root_folder_fixture.h"
#include "ufs/ufs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace kelvo {
namespace {

class vec3_file_test : public root_folder_fixture {
  protected:
    vec3_file_test() : root_folder_fixture("kelvo_vec3_") {}
};

void expect_vec(const vec3_t& v, const vec3_t& expected) {
    EXPECT_EQ(v.x, expected.x);
    EXPECT_EQ(v.y, expected.y);
    EXPECT_EQ(v.z, expected.z);
}

// Little-endian bytes of 1.0f, -2.5f and 0.0f.
const std::string stored_vector("\x00\x00\x80\x3f\x00\x00\x20\xc0\x00\x00\x00\x00", 12);

TEST_F(vec3_file_test, writes_and_reads_three_little_endian_floats) {
    {
        std::unique_ptr<file_t> file(fs_create("/v.bin"));
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(fs_write_vec3(file.get(), {1.0f, -2.5f, 0.0f}));
        EXPECT_TRUE(fs_write_vec3(file.get(), {INFINITY, -0.0f, 3e38f}));
        EXPECT_EQ(file->position, 24u);
    }
    ASSERT_EQ(read_file("/v.bin").substr(0, 12), stored_vector);

    std::unique_ptr<file_t> file(fs_open("/v.bin"));
    ASSERT_NE(file, nullptr);
    vec3_t v = {9.0f, 9.0f, 9.0f};
    EXPECT_TRUE(fs_read_vec3(file.get(), &v));
    expect_vec(v, {1.0f, -2.5f, 0.0f});
    EXPECT_TRUE(fs_read_vec3(file.get(), &v));
    EXPECT_EQ(v.x, INFINITY); // as stored: the caller checks its field's range
    EXPECT_TRUE(std::signbit(v.y));
    EXPECT_EQ(v.z, 3e38f);
    EXPECT_EQ(file->position, 24u);

    // A null vector reads past the values.
    ASSERT_TRUE(file->seek(0, FS_SEEK_SET));
    EXPECT_TRUE(fs_read_vec3(file.get(), nullptr));
    EXPECT_EQ(file->position, 12u);

    // A file open for reading refuses the write.
    EXPECT_FALSE(fs_write_vec3(file.get(), {1.0f, 2.0f, 3.0f}));
}

// Components past the end of the file read as 0, and the answer is false.
TEST_F(vec3_file_test, components_past_the_end_read_as_zero) {
    const struct {
        size_t stored_bytes;
        vec3_t expected;
    } cases[] = {
        {0, {0.0f, 0.0f, 0.0f}},  {4, {1.0f, 0.0f, 0.0f}},   {6, {1.0f, 0.0f, 0.0f}},
        {8, {1.0f, -2.5f, 0.0f}}, {11, {1.0f, -2.5f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored_bytes);
        write_file("/short.bin", stored_vector.substr(0, c.stored_bytes));
        std::unique_ptr<file_t> file(fs_open("/short.bin"));
        ASSERT_NE(file, nullptr);
        vec3_t v = {9.0f, 9.0f, 9.0f};
        EXPECT_FALSE(fs_read_vec3(file.get(), &v));
        expect_vec(v, c.expected);
        EXPECT_FALSE(fs_read_vec3(file.get(), nullptr));
    }
}

} // namespace
} // namespace kelvo
