/*
 * Runs the buffered file layer over a file held in memory whose transfers are counted, so the
 * tests can tell a read served from the window from one that reached the host. Reads, seeks,
 * writes and block copies are checked for both their data and the position they leave behind.
 * Length-prefixed strings are then read through the same layer, with malformed input among them.
 */
#include "ufs_test_util.h"

#include "ufs/ufs.h"

#include <cstring>
#include <string>

using namespace kelvo;
using namespace ufs_test;

namespace {

// A file over memory that counts the transfers it is asked for; every request finishes at once.
class counting_file_t : public file_t {
  public:
    explicit counting_file_t(std::string data) : file_t("/mem"), data(std::move(data)) {}

    fs_request_t* read_request(void* buffer, size_t size, uint64_t offset) override {
        ++reads;
        // Comparing the size with what is left avoids an overflow in offset + size, and the first
        // test keeps the subtraction from wrapping. A request reaching past the end is refused
        // whole, so a window at 16384 in a 20000 byte file has to be asked for with at most 3616
        // bytes.
        if (offset > data.size() || size > data.size() - offset)
            return nullptr;
        memcpy(buffer, data.data() + offset, size);
        return done();
    }
    fs_request_t* write_request(const void* buffer, size_t size, uint64_t offset) override {
        ++writes;
        if (fail_writes)
            return nullptr;
        // A write beyond the end grows the data, and resize fills a gap before the offset with
        // zeros.
        if (data.size() < offset + size)
            data.resize(offset + size);
        memcpy(data.data() + offset, buffer, size);
        return done();
    }
    bool wait(fs_request_t* request) override { return request == done(); }
    bool stat(fs_stat_t* out) override {
        if (fail_stat)
            return false;
        out->kind = FS_KIND_FILE;
        out->size = data.size();
        out->time = 42;
        return true;
    }

    std::string data;
    int reads = 0;
    int writes = 0;
    bool fail_writes = false;
    bool fail_stat = false;

  private:
    // The address of the marker serves as the one non-null request for all transfers. It is only
    // compared, never read through, and a null request therefore fails in wait.
    static fs_request_t* done() {
        static char marker;
        return reinterpret_cast<fs_request_t*>(&marker);
    }
};

TEST(file_read, SmallReadsCostOneHostReadPerWindow) {
    const std::string data = test_bytes(20000, 7);
    counting_file_t file(data);
    std::string got;
    char four[4];
    // 8192 is a multiple of 4, so no read straddles two windows.
    while (got.size() < data.size()) {
        ASSERT_TRUE(file.read(four, 4));
        got.append(four, 4);
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(file.reads, 3); // windows at 0, 8192 and 16384
    EXPECT_EQ(file.position, 20000u);
}

TEST(file_read, LargeReadBypassesTheWindowAndLeavesIt) {
    counting_file_t file(test_bytes(30000, 3));
    char small[4];
    ASSERT_TRUE(file.read(small, 4)); // window [0, 8192)
    // 10000 bytes are more than a window holds, so they arrive in one direct host read.
    std::string big(10000, 0);
    ASSERT_TRUE(file.seek(12000, FS_SEEK_SET));
    ASSERT_TRUE(file.read(big.data(), big.size()));
    EXPECT_EQ(big, file.data.substr(12000, 10000));
    EXPECT_EQ(file.reads, 2);
    ASSERT_TRUE(file.seek(100, FS_SEEK_SET));
    ASSERT_TRUE(file.read(small, 4));
    EXPECT_EQ(file.reads, 2); // still served by the first window
    EXPECT_EQ(std::string(small, 4), file.data.substr(100, 4));
}

TEST(file_read, MixedReadSizesMatchTheData) {
    const std::string data = test_bytes(100000, 11);
    counting_file_t file(data);
    // The sizes lie just below, at and just above the window size. The first two reads, 1 + 8191,
    // end exactly on the boundary at 8192, and the next one starts there.
    const size_t steps[] = {1, 8191, 2, 8192, 8193, 5000, 20000, 3, 12000, 4096};
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
        // The last read is cut to what is left: the second round reaches 95257, so 4743 bytes are
        // read instead of 20000.
        const size_t n = std::min(steps[i % std::size(steps)], data.size() - at);
        std::string chunk(n, 0);
        ASSERT_TRUE(file.read(chunk.data(), n)) << at;
        ASSERT_EQ(chunk, data.substr(at, n)) << at;
        at += n;
    }
}

TEST(file_read, ReadPastTheEndFailsAndKeepsThePosition) {
    counting_file_t file("0123456789");
    char buffer[16];
    ASSERT_TRUE(file.seek(8, FS_SEEK_SET));
    // Bytes 8 to 11 are wanted but only 8 and 9 exist; the read fails as a whole instead of
    // returning two bytes.
    EXPECT_FALSE(file.read(buffer, 4));
    EXPECT_EQ(file.position, 8u);
    EXPECT_TRUE(file.read(buffer, 2));
    EXPECT_FALSE(file.read(buffer, 1));
    EXPECT_EQ(file.position, 10u);
}

TEST(file_seek, Origins) {
    counting_file_t file(std::string(100, 'x'));
    struct seek_case_t {
        uint64_t from;
        int32_t offset;
        uint32_t origin;
        bool ok;
        uint64_t to;
    };
    // An offset from the end is added to the size, so -4 gives 100 - 4 = 96. An unknown origin is
    // refused and leaves the position alone.
    const seek_case_t cases[] = {
        {50, 10, FS_SEEK_SET, true, 10},
        {50, -20, FS_SEEK_CUR, true, 30},
        {50, -4, FS_SEEK_END, true, 96},
        {50, 5, 3, false, 50},
    };
    for (const auto& c : cases) {
        file.position = c.from;
        EXPECT_EQ(file.seek(c.offset, c.origin), c.ok);
        EXPECT_EQ(file.position, c.to);
    }
}

TEST(file_write, WriteDropsTheWindow) {
    counting_file_t file("abcdefgh");
    char buffer[4];
    // Loads the window with the old bytes; if the write kept it, the read after it would still
    // return "abcd".
    ASSERT_TRUE(file.read(buffer, 4));
    file.position = 0;
    ASSERT_TRUE(file.write("WXYZ", 4));
    EXPECT_EQ(file.position, 4u);
    file.position = 0;
    ASSERT_TRUE(file.read(buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "WXYZ");
    // Continues at position 4, overwriting "efgh" and growing the data by one byte to 9.
    ASSERT_TRUE(file.printf("%d-%s", 12, "ab"));
    EXPECT_EQ(file.data, "WXYZ12-ab"); // no terminating zero written
}

TEST(file_copy, CopiesFromTheSourcePositionInBlocks) {
    counting_file_t src(test_bytes(10000, 5));
    counting_file_t dst("head:");
    // The copy starts at both current positions: 10000 - 1000 = 9000 bytes go behind the 5 of
    // "head:", ending at 9005. The source position is put back afterwards.
    dst.position = 5;
    src.position = 1000;
    ASSERT_TRUE(fs_copy(&dst, &src));
    EXPECT_EQ(dst.data, "head:" + src.data.substr(1000));
    EXPECT_EQ(src.position, 1000u);
    EXPECT_EQ(dst.position, 9005u);
    EXPECT_EQ(src.reads, 3); // 4096 + 4096 + 808

    // With nothing left to copy the call succeeds without issuing a write.
    src.position = src.data.size();
    const int writes = dst.writes;
    EXPECT_TRUE(fs_copy(&dst, &src));
    EXPECT_EQ(dst.writes, writes);

    src.position = 0;
    dst.fail_writes = true;
    message_log_t log;
    EXPECT_FALSE(fs_copy(&dst, &src));
    EXPECT_TRUE(log.has("[fs_copy] error writing block: /mem @ 0 (chunk size 4096)"));
}

TEST(file_size, AnOpenFileThatCannotStatIsFatal) {
    counting_file_t file("x");
    file.fail_stat = true;
    // The time falls back to 0 when stat fails, whereas the size has no such fallback and ends the
    // process. EXPECT_DEATH runs that call in a child process, so the test itself goes on.
    EXPECT_EQ(file.get_time(), 0u);
    EXPECT_DEATH(file.get_size(), "Failed to stat opened file!");
}

// Writes the count as 8 bytes, lowest first, independently of the text, so that a test can store a
// count that does not match.
std::string stored_string(const std::string& text, uint64_t count) {
    std::string out;
    for (int i = 0; i < 8; ++i)
        out += char((count >> (8 * i)) & 0xFF);
    return out + text;
}

TEST(read_string, LengthPrefixedStrings) {
    {
        counting_file_t file(stored_string("hello", 5) + stored_string("", 0) + "tail");
        string_dyn_t<> out("old");
        ASSERT_TRUE(read_string(&file, &out));
        EXPECT_STREQ(out.c_str(), "hello");
        ASSERT_TRUE(read_string(&file, &out));
        EXPECT_STREQ(out.c_str(), "");
        // Two counts of 8 bytes and 5 characters make 21; the bytes of "tail" are left unread.
        EXPECT_EQ(file.position, 21u);
    }
    {
        // Only the low 32 bits of the count are used.
        counting_file_t file(stored_string("abc", 0x100000003ull));
        // The low half of 0x100000003 is 3, and three characters fit this string while the four
        // below do not.
        string_local_t<4> out;
        ASSERT_TRUE(read_string(&file, &out));
        EXPECT_STREQ(out.c_str(), "abc");
    }
    struct fail_case_t {
        const char* what;
        std::string data;
    };
    // The failures come from different places: the capacity of the target, an extreme count, text
    // shorter than its count, and a count with only 3 of its 8 bytes.
    const fail_case_t fails[] = {
        {"too long for the fixed string", stored_string("abcd", 4)},
        {"count 0xFFFFFFFF", stored_string("abcd", 0xFFFFFFFFull)},
        {"bytes missing", stored_string("ab", 5)},
        {"count cut", std::string("\x05\x00\x00", 3)},
    };
    for (const auto& c : fails) {
        SCOPED_TRACE(c.what);
        counting_file_t file(c.data);
        // Starts with content, so the check shows that a failed read empties the string.
        string_local_t<4> out("xyz");
        EXPECT_FALSE(read_string(&file, &out));
        EXPECT_STREQ(out.c_str(), "");
    }
    counting_file_t skipped(stored_string("skip me", 7) + stored_string("next", 4));
    // Without a target the string is still passed over, 8 + 7 = 15 bytes, which leaves the
    // position at the next count.
    ASSERT_TRUE(read_string(&skipped, nullptr));
    string_dyn_t<> next;
    ASSERT_TRUE(read_string(&skipped, &next));
    EXPECT_STREQ(next.c_str(), "next");
}

} // namespace
