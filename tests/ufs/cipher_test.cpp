/*
 * Builds enciphered data with the scramble routine and checks that the reading side undoes it. The
 * tests go from telling a header from plain data, through decoding in memory, to loading through a
 * mounted directory. Plain input takes the same calls and must come out unchanged.
 */
#include "ufs_test_util.h"

#include "ufs/cipher.h"
#include "ufs/cipher_scramble.h"

#include <string>

using namespace kelvo;
using namespace ufs_test;

namespace {

// What tools/encipher writes for data with this parameter.
std::string encipher(const std::string& plain, uint8_t parameter) {
    // The length 5 is given because the literal ends in a zero byte, which would otherwise be
    // lost. With the parameter byte this makes the 6 header bytes, which stay unscrambled.
    std::string out =
        std::string("3nK\x01\x00", 5) + char(parameter) + std::string(plain.size(), 0);
    cipher_scramble(reinterpret_cast<const uint8_t*>(plain.data()),
                    reinterpret_cast<uint8_t*>(out.data() + CIPHER_HEADER_SIZE), plain.size(),
                    parameter);
    return out;
}

std::string text_of(const cipher_buffer_t* buffer) {
    // Goes by the stored length, not a terminating zero, so zero bytes inside the data survive the
    // comparison.
    return std::string(reinterpret_cast<const char*>(buffer->data()), buffer->length);
}

TEST(cipher, HeaderRecognition) {
    struct header_case_t {
        const char* what;
        std::string data;
        uint32_t length;
        uint32_t kind;
    };
    // The version is two bytes, low byte first: 01 00 is 1, while 01 01 is 257 and differs only in
    // the high byte. Whatever is not recognised counts as plain and reports length 0.
    const header_case_t cases[] = {
        {"plain SII", "SiiNunit\n{\n}\n", 0, CIPHER_KIND_PLAIN},
        {"enciphered", std::string("3nK\x01\x00\x7F", 6), 6, CIPHER_KIND_ENCIPHERED},
        {"version 2 is plain", std::string("3nK\x02\x00\x7F data", 11), 0, CIPHER_KIND_PLAIN},
        {"version 257 is plain", std::string("3nK\x01\x01\x7F", 6), 0, CIPHER_KIND_PLAIN},
        {"shorter than the header", std::string("3nK\x01\x00", 5), 0, CIPHER_KIND_PLAIN},
        {"empty", "", 0, CIPHER_KIND_PLAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cipher_header_t header{};
        EXPECT_EQ(cipher_check_header(c.data.data(), c.data.size(), &header), c.length);
        EXPECT_EQ(header.kind, c.kind);
        if (c.kind == CIPHER_KIND_ENCIPHERED) {
            EXPECT_EQ(header.parameter, 0x7F);
        }
    }
}

TEST(cipher, DecodeInvertsTheScrambleForEveryParameter) {
    std::string plain = test_bytes(1000, 3);
    plain += std::string("\0\xff\x80 zero and high bytes", 23);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
    for (int parameter = 0; parameter < 256; ++parameter) {
        const std::string enciphered = encipher(plain, uint8_t(parameter));
        // Rules out a scramble that changes nothing, which would pass the round trip below.
        ASSERT_NE(enciphered.substr(CIPHER_HEADER_SIZE), plain);
        auto_ptr_t<cipher_buffer_t> decoded(
            cipher_decode(enciphered.data(), enciphered.size(), nullptr));
        ASSERT_TRUE(decoded);
        ASSERT_EQ(text_of(decoded.get()), plain) << parameter;
    }
    // Only the header: an empty buffer. Plain data: copied unchanged.
    const std::string header_only = encipher("", 9);
    auto_ptr_t<cipher_buffer_t> empty(
        cipher_decode(header_only.data(), header_only.size(), nullptr));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->length, 0u);
    auto_ptr_t<cipher_buffer_t> copied(cipher_decode("SiiNunit", 8, nullptr));
    EXPECT_EQ(text_of(copied.get()), "SiiNunit");
    // A zero byte follows the data and is not counted in the length.
    EXPECT_EQ(copied->data()[8], 0);
}

TEST_F(ufs_fixture_t, EncipheredFilesLoadLikePlainOnes) {
    mount(FS_TYPE_HOST_DIR, "data", "", 0);
    const std::string text = "SiiNunit\n{\nvehicle : v.bus {\n name: \"bus\"\n}\n}\n";
    write_host_file(root / "data/plain.sii", text);
    write_host_file(root / "data/secret.sii", encipher(text, 0xA5));
    auto_ptr_t<cipher_buffer_t> plain(cipher_load_file("/plain.sii"));
    auto_ptr_t<cipher_buffer_t> secret(cipher_load_file("/secret.sii"));
    ASSERT_TRUE(plain && secret);
    EXPECT_EQ(text_of(plain.get()), text);
    EXPECT_EQ(text_of(secret.get()), text);

    auto_ptr_t<cipher_buffer_t> raw;
    // The raw read leaves the data enciphered, so its size includes the header.
    EXPECT_EQ(cipher_read_file("/secret.sii", raw), int32_t(text.size() + CIPHER_HEADER_SIZE));
    message_log_t log;
    // The pointer still holds the buffer of the previous read, so this also shows that a failed
    // read clears it.
    EXPECT_EQ(cipher_read_file("/missing.sii", raw), -1);
    EXPECT_FALSE(raw);
    EXPECT_TRUE(log.has("[cipher_read_file] cannot open : /missing.sii"));
    EXPECT_EQ(cipher_load_file("/missing.sii"), nullptr);
}

} // namespace
