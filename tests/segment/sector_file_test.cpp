// Sector files: the byte layout, parts without protos, segments without parts, map names that
// are not one folder name, and writes that fail part way.
#include "segment/segment_fixture.h"
#include "support/failing_device.h"

#include <filesystem>

namespace kelvo {
namespace {

class SectorFileTest : public segment_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(segment_fixture::SetUp());
        std::filesystem::create_directories(host_path("map/city"));
    }
    static uint32_t u32_at(const std::string& bytes, size_t at) {
        uint32_t v;
        memcpy(&v, bytes.data() + at, 4);
        return v;
    }
};

TEST_F(SectorFileTest, AModelItemPartOfFourVerticesAndSixIndicesGives172Bytes) {
    segment_t* s = build(new_item(), SEGMENT_MODEL, {{4, 6}});
    ASSERT_TRUE(segment_t::save_sbd(12, "city", s));
    const std::string file = read_file("map/city/12.sbd");
    ASSERT_EQ(file.size(), 172u);
    EXPECT_EQ(u32_at(file, 0), 4u); // kind
    EXPECT_EQ(u32_at(file, 4), 1u); // parts
    EXPECT_EQ(u32_at(file, 8), 4u);
    EXPECT_EQ(u32_at(file, 12), 6u);
    EXPECT_EQ(
        file.compare(16, 144, std::string(reinterpret_cast<const char*>(s->vertex_data[0]), 144)),
        0);
    EXPECT_EQ(
        file.compare(160, 12, std::string(reinterpret_cast<const char*>(s->index_data[0]), 12)), 0);
    EXPECT_FALSE(std::filesystem::exists(host_path("map/city/12.sbd.tmp")));
}

TEST_F(SectorFileTest, PartsWithoutProtosWriteZeroCountsAndNoData) {
    segment_t* s = build(new_item(), SEGMENT_PREFAB, {{4, 6, false}, {3, 3}, {5, 6, false}});
    ASSERT_TRUE(segment_t::save_sbd(0, "city", s));
    std::string file = read_file("map/city/0.sbd");
    ASSERT_EQ(file.size(), 8u + 24u + 3 * 36 + 3 * 2);
    const uint32_t table[6] = {0, 0, 3, 3, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(u32_at(file, 8 + 4 * i), table[i]) << i;

    // Every part without a proto: the table alone, all zero.
    segment_t none(false);
    none.kind = SEGMENT_PREFAB;
    const uint32_t v[2] = {4, 3}, n[2] = {6, 3};
    ASSERT_TRUE(none.alloc_parts(2, v, n, 0));
    ASSERT_TRUE(segment_t::save_sbd(1, "city", &none));
    file = read_file("map/city/1.sbd");
    EXPECT_EQ(file, std::string("\x03\0\0\0\x02\0\0\0", 8) + std::string(16, '\0'));
}

TEST_F(SectorFileTest, NothingIsWrittenForAnEmptySegmentOrAMapNameThatIsNotOneFolder) {
    segment_t* s = build(new_item(), SEGMENT_ROAD, {});
    EXPECT_FALSE(segment_t::save_sbd(3, "city", s));
    EXPECT_FALSE(std::filesystem::exists(host_path("map/city/3.sbd")));

    segment_t* t = build(new_item(), SEGMENT_MODEL, {{4, 6}});
    for (const char* name : {"../home", "a/b", "", ".", "..", "c:x", "a\\b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(segment_t::save_sbd(4, name, t));
    }
    EXPECT_TRUE(messages.has("[segment] Invalid map name '../home' for sector files.", MSG_ERROR));
    EXPECT_FALSE(std::filesystem::exists(host_path("home/4.sbd")));
    EXPECT_FALSE(std::filesystem::exists(host_path("map/4.sbd")));
}

// "/map/" + name + "/4.sbd" of 511 characters fits the path buffer; one more is refused by name.
TEST_F(SectorFileTest, APathOneCharacterPastTheBufferIsRefusedAsTooLong) {
    segment_t* s = build(new_item(), SEGMENT_MODEL, {{4, 6}});
    const struct {
        size_t name_length;
        bool too_long;
    } cases[] = {{500, false}, {501, true}};
    for (const auto& c : cases) {
        const std::string name(c.name_length, 'm');
        messages.lines.clear();
        EXPECT_FALSE(segment_t::save_sbd(4, name.c_str(), s)); // no folder can have the name
        EXPECT_EQ(
            messages.has("[segment] Sector file path too long for map '" + name + "'.", MSG_ERROR),
            c.too_long)
            << c.name_length;
        // The refused name is the only error: no file is tried.
        if (c.too_long)
            EXPECT_EQ(messages.texts(MSG_ERROR).size(), 1u);
    }
}

// Returning true once the file was created lost failed writes without a word.
TEST_F(SectorFileTest, ARefusedWriteReturnsFalseAndKeepsTheOldFile) {
    segment_t* s = build(new_item(), SEGMENT_MODEL, {{4, 6}});
    write_file("map/city/5.sbd", "old");
    failing_device_t failing(
        fs_create_device(FS_TYPE_HOST_DIR, (folder / "map").string().c_str(), false));
    ASSERT_TRUE(ufs_get_device()->mount(&failing, "/map", 10));
    EXPECT_FALSE(segment_t::save_sbd(5, "city", s));
    ufs_get_device()->unmount(&failing);
    EXPECT_TRUE(
        messages.has("[segment] Unable to write sector file '/map/city/5.sbd'.", MSG_ERROR));
    EXPECT_EQ(read_file("map/city/5.sbd"), "old");
    EXPECT_FALSE(std::filesystem::exists(host_path("map/city/5.sbd.tmp")));
}

// A folder where the file belongs cannot be replaced: the save fails with its error and the folder
// stays.
TEST_F(SectorFileTest, AFolderInThePlaceOfTheFileFailsTheSave) {
    segment_t* s = build(new_item(), SEGMENT_MODEL, {{4, 6}});
    std::filesystem::create_directories(host_path("map/city/6.sbd"));
    EXPECT_FALSE(segment_t::save_sbd(6, "city", s));
    EXPECT_FALSE(messages.texts(MSG_ERROR).empty());
    EXPECT_TRUE(std::filesystem::is_directory(host_path("map/city/6.sbd")));
    EXPECT_FALSE(std::filesystem::exists(host_path("map/city/6.sbd.tmp")));
}

} // namespace
} // namespace kelvo
