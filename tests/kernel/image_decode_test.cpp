// The image decoders on files made here, writing into exactly-sized heap blocks: every read
// past a file and every write past an image is caught by AddressSanitizer.
#include "image_test_fixtures.h"
#include "kernel/sys_messages.h"

#include <gtest/gtest.h>

using namespace kelvo;
using namespace image_test;

namespace {

// Takes a std::string, not a char pointer, so that zero bytes within the pixels survive the
// conversion.
std::vector<uint8_t> bytes_of(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Targa decoding works on the file in memory; an exactly-sized copy shows over-reads.
bool tga_run(const std::string& file, heap_sink_t& sink) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[file.size()]);
    memcpy(copy.get(), file.data(), file.size());
    return tga_load(copy.get(), uint32_t(file.size()), "/t.tga", sink);
}

// 256 x 128, 24 bits, row r of the file filled with the bytes (r, r, r).
std::string tga_rows(uint8_t descriptor) {
    std::string file =
        tga_header({.type = 2, .width = 256, .height = 128, .descriptor = descriptor});
    // With 128 rows r stays within 0 to 127, so each row has a value of its own that fits a char,
    // signed or not.
    for (uint32_t r = 0; r < 128; ++r)
        file.append(256 * 3, char(r));
    return file;
}

TEST(tga_decode, BottomUpImageIsFlippedTopDownIsNot) {
    heap_sink_t up;
    // Descriptor 0 puts the file's first row at the bottom of the image, so the decoder has to
    // reverse the rows.
    ASSERT_TRUE(tga_run(tga_rows(0), up));
    const hbmp_t& h = up.header();
    EXPECT_EQ(h.width, 256);
    EXPECT_EQ(h.height, 128);
    EXPECT_EQ(h.depth, 1);
    EXPECT_EQ(h.levels, 1);
    EXPECT_EQ(h.format, uint32_t(HBMP_BGR));
    // The header and the pixels share one block, with the pixels right behind the header; the size
    // checked next covers both.
    EXPECT_EQ(h.mip0, up.block.get() + IMG_HEADER_SIZE);
    EXPECT_EQ(up.size, IMG_HEADER_SIZE + 256 * 128 * 3);
    const size_t stride = 256 * 3;
    EXPECT_EQ(h.mip0[0], 127);          // the file's last row comes first
    EXPECT_EQ(h.mip0[127 * stride], 0); // and its first row last
    // Row 64 of the flipped image is row 127 - 64 = 63 of the file. Offset 5 looks at the second
    // pixel, past the start of the row.
    EXPECT_EQ(h.mip0[64 * stride + 5], 63);

    heap_sink_t down;
    // Bit 0x20 of the descriptor says that the first row is the top one, so nothing is moved.
    ASSERT_TRUE(tga_run(tga_rows(0x20), down));
    EXPECT_EQ(down.header().mip0[0], 0);
    EXPECT_EQ(down.header().mip0[127 * stride], 127);
}

// Small images of every decoded type; descriptor 0x20 keeps the rows in file order.
TEST(tga_decode, ImageTypes) {
    // Three colour-map entries of three bytes each. The split literals are joined by the compiler
    // into nine bytes.
    const std::string map3 = "\x10\x11\x12"
                             "\x20\x21\x22"
                             "\x30\x31\x32";
    struct tga_case_t {
        const char* what;
        tga_header_t header;
        std::string body;
        uint32_t format;
        std::string pixels;
    };
    // Indices 2, 0, 1, 2 pick the third, first, second and third entry. In the run-length version
    // 0x01 announces two raw indices, 1 and 0, and 0x81 repeats index 2 twice. Bodies with a zero
    // byte give their length, since the string would otherwise end there. "\x82" stands apart from
    // "abc" because a, b and c are hex digits and would be read as part of the escape.
    const tga_case_t cases[] = {
        {"colour-mapped",
         {.type = 1, .width = 4, .depth = 8, .map_type = 1, .map_length = 3, .map_bits = 24},
         map3 + std::string("\x02\x00\x01\x02", 4),
         HBMP_BGR,
         "\x30\x31\x32\x10\x11\x12\x20\x21\x22\x30\x31\x32"},
        {"true colour 32", {.type = 2, .width = 2, .depth = 32}, "abcdABCD", HBMP_BGRA, "abcdABCD"},
        {"grey", {.type = 3, .width = 4, .depth = 8}, "wxyz", HBMP_A8, "wxyz"},
        {"true colour skips an unused colour map",
         {.type = 2, .width = 2, .depth = 24, .map_type = 1, .map_length = 1, .map_bits = 24},
         "MAPabcdef",
         HBMP_BGR,
         "abcdef"},
        // 0x82: one value repeated three times; 0x00: one raw value.
        {"true colour run-length",
         {.type = 10, .width = 4, .depth = 24},
         std::string("\x82"
                     "abc"
                     "\x00"
                     "XYZ",
                     8),
         HBMP_BGR,
         "abcabcabcXYZ"},
        {"colour-mapped run-length",
         {.type = 9, .width = 4, .depth = 8, .map_type = 1, .map_length = 3, .map_bits = 24},
         map3 + std::string("\x01\x01\x00\x81\x02", 5),
         HBMP_BGR,
         "\x20\x21\x22\x10\x11\x12\x30\x31\x32\x30\x31\x32"},
        {"image identifier skipped",
         {.type = 3, .width = 2, .depth = 8, .id_length = 3},
         "id!pq",
         HBMP_A8,
         "pq"},
    };
    for (const tga_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        heap_sink_t sink;
        ASSERT_TRUE(tga_run(tga_header(c.header) + c.body, sink));
        EXPECT_EQ(sink.header().format, c.format);
        EXPECT_EQ(sink.pixels(), bytes_of(c.pixels));
    }
}

// Every broken file ends in a refusal with its message, never in a read or write outside the
// blocks; huge sides are refused before anything is allocated.
TEST(tga_decode, CorruptFilesAreRefused) {
    // Shared by the cases that fail during decoding; the loop below uses it to tell them from
    // those refused by the header checks.
    const std::string decode_failed = "[tga] Failed to decode image '/t.tga'.";
    struct tga_bad_t {
        const char* what;
        std::string file;
        std::string error;
    };
    // Two pixels need 6 bytes, so "abcde" is one short. The header itself takes 18 bytes, and
    // cutting it to 17 is enough for a refusal.
    const std::string rgb2 = tga_header({.type = 2, .width = 2, .depth = 24});
    // The map takes 2 * 3 = 6 bytes, so "abcdef" fills it exactly and the two indices must follow.
    // Valid indices are 0 and 1, so the 2 in "\x01\x02" is the first one past the map.
    const tga_header_t mapped{
        .type = 1, .width = 2, .depth = 8, .map_type = 1, .map_length = 2, .map_bits = 24};
    // Two pixels of three bytes. 0x82 asks for three repeats and 0x02 for three raw pixels, each
    // one too many. 0x81 with "ab" lacks a byte of its value. 0x80 with "abc" gives one pixel, and
    // the file ends where the next packet should begin.
    const tga_header_t rle{.type = 10, .width = 2, .depth = 24};
    // The cases about dimensions and size carry no pixels at all, so their messages must come from
    // the header alone. The byte counts include the 24 bytes of the image header: 8192 * 4096 * 4
    // + 24 = 134217752.
    const tga_bad_t cases[] = {
        {"shorter than the header", rgb2.substr(0, 17),
         "[tga] Failed to read in the image '/t.tga'."},
        {"pixels cut", rgb2 + "abcde", decode_failed},
        {"identifier past the end",
         tga_header({.type = 3, .width = 1, .depth = 8, .id_length = 200}) + "x", decode_failed},
        {"colour map cut", tga_header(mapped) + "abcdef", decode_failed},
        {"index past the colour map", tga_header(mapped) + "abcdef" + "\x01\x02", decode_failed},
        {"colour-map entries of 16 bits",
         tga_header(
             {.type = 1, .width = 1, .depth = 8, .map_type = 1, .map_length = 1, .map_bits = 16}) +
             "ab" + std::string(1, '\0'),
         decode_failed},
        {"run longer than the image",
         tga_header(rle) + "\x82"
                           "abc",
         decode_failed},
        {"raw packet past the image",
         tga_header(rle) + "\x02"
                           "abcdefghi",
         decode_failed},
        {"run value past the end",
         tga_header(rle) + "\x81"
                           "ab",
         decode_failed},
        {"packet header past the end",
         tga_header(rle) + "\x80"
                           "abc",
         decode_failed},
        {"grey run-length",
         tga_header({.type = 11, .width = 1, .depth = 8}) + "\x80"
                                                            "a",
         decode_failed},
        {"16-bit true colour", tga_header({.type = 2, .width = 1, .depth = 16}) + "ab",
         decode_failed},
        {"not a power of two", tga_header({.type = 3, .width = 100, .height = 100, .depth = 8}),
         "[tga] The image '/t.tga' dimensions 100 x 100 are not power of two."},
        {"zero height", tga_header({.type = 3, .width = 4, .height = 0, .depth = 8}),
         "[tga] The image '/t.tga' dimensions 4 x 0 must be non-zero."},
        // 32768 * 32768 * 4 bytes wrap a 32-bit size to 0.
        {"size past 32 bits", tga_header({.type = 2, .width = 32768, .height = 32768, .depth = 32}),
         "[tga] The image '/t.tga' needs 4294967320 bytes, more than we can handle."},
        {"size past the limit", tga_header({.type = 2, .width = 8192, .height = 4096, .depth = 32}),
         "[tga] The image '/t.tga' needs 134217752 bytes, more than we can handle."},
    };
    for (const tga_bad_t& c : cases) {
        SCOPED_TRACE(c.what);
        captured_messages_t messages;
        heap_sink_t sink;
        EXPECT_FALSE(tga_run(c.file, sink));
        EXPECT_TRUE(messages.has(c.error, MSG_ERROR));
        // The other messages come from checks made before the sink is asked for memory. For a
        // decoding failure the number of allocations is left open.
        if (c.error != decode_failed) {
            EXPECT_EQ(sink.allocations, 0u);
        }
    }
}

TEST(tga_decode, CheckOnlyPassWritesNothing) {
    // 0x83 repeats "abc" four times, so four bytes of packet data fill all four pixels.
    const std::string file = tga_header({.type = 10, .width = 4, .depth = 24}) + "\x83"
                                                                                 "abc";
    tga_info_t info;
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    // The fifth argument is the limit on the image's size in bytes; 12 bytes of pixels and a
    // header are far below it.
    ASSERT_TRUE(tga_read_header(bytes, uint32_t(file.size()), "/t.tga", 1 << 20, info));
    EXPECT_EQ(info.bytes, IMG_HEADER_SIZE + 12);
    // With a null destination tga_decode walks through the packets and reports whether they fit,
    // without storing pixels.
    EXPECT_TRUE(tga_decode(bytes, uint32_t(file.size()), info, nullptr));
    // The same info with the file one byte shorter: the value of the run is now incomplete, and
    // the check must notice it without a destination too.
    EXPECT_FALSE(tga_decode(bytes, uint32_t(file.size() - 1), info, nullptr));
}

// Unlike the Targa helper this one hands over a file object, because png_load reads through the
// file interface and not from memory.
bool png_run(const std::string& file, heap_sink_t& sink) {
    memory_file_t f(file);
    return png_load(&f, "/p.png", sink);
}

#ifdef _WIN32
// The Windows build has no libpng: every file, a well-formed one too, is refused by name.
TEST(png_decode, EveryFileIsRefusedWithoutLibpng) {
    // An empty file gets the same message as one with a valid header, so the content plays no part
    // in the refusal.
    const std::string files[] = {"", png_signature_ihdr(4, 4, 8, 2) + png_chunk("IEND", "")};
    for (const std::string& file : files) {
        captured_messages_t messages;
        heap_sink_t sink;
        EXPECT_FALSE(png_run(file, sink));
        EXPECT_TRUE(messages.has("[png] PNG images are not supported by this build (/p.png).",
                                 MSG_ERROR));
        EXPECT_EQ(sink.allocations, 0u);
    }
}
#else
TEST(png_decode, PaletteWithTransparencyBecomesRgba) {
    png_image_t image{.width = 3, .height = 2, .color = PNG_COLOR_TYPE_PALETTE, .depth = 8};
    image.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // Alpha for entries 0 and 1 only. Index 0 becomes 255, 0, 0, 0 and index 1 becomes 0, 255, 0,
    // 128; index 2 has no alpha of its own.
    image.trns = {0, 128};
    image.rows = {{0, 1, 2}, {2, 1, 0}};
    heap_sink_t sink;
    ASSERT_TRUE(png_run(png_encode(image), sink));
    EXPECT_EQ(sink.header().format, uint32_t(HBMP_RGBA));
    EXPECT_EQ(sink.size, IMG_HEADER_SIZE + 3 * 2 * 4);
    // Entries past the transparency chunk are opaque.
    EXPECT_EQ(sink.pixels(),
              (std::vector<uint8_t>{255, 0, 0,   0,   0, 255, 0, 128, 0,   0, 255, 255,
                                    0,   0, 255, 255, 0, 255, 0, 128, 255, 0, 0,   0}));

    // The same image without transparency needs no alpha: three bytes for each of the 6 pixels, 18
    // in place of 24.
    image.trns.clear();
    heap_sink_t opaque;
    ASSERT_TRUE(png_run(png_encode(image), opaque));
    EXPECT_EQ(opaque.header().format, uint32_t(HBMP_RGB));
    EXPECT_EQ(opaque.size, IMG_HEADER_SIZE + 3 * 2 * 3);
}

// Grey samples of 1, 2 and 4 bits come out as one full-range byte per pixel.
TEST(png_decode, LowBitGreyIsExpanded) {
    struct grey_case_t {
        int depth;
        uint8_t packed; // the first samples of the row, most significant first
        std::vector<uint8_t> pixels;
    };
    // 0xA0 is 1010 0000, so its first four bits give 255, 0, 255, 0. 0x1B is 00 01 10 11, the
    // values 0 to 3, each times 85. 0x0F holds the 4-bit samples 0 and 15, and 15 times 17 is 255.
    const grey_case_t cases[] = {
        {1, 0xA0, {255, 0, 255, 0}},
        {2, 0x1B, {0, 85, 170, 255}},
        {4, 0x0F, {0, 255, 0, 0}},
    };
    for (const grey_case_t& c : cases) {
        SCOPED_TRACE(c.depth);
        png_image_t image{.width = 4, .height = 1, .color = PNG_COLOR_TYPE_GRAY, .depth = c.depth};
        // Four samples of 4 bits need two bytes, so the last two pixels come from the 0. At 1 and
        // 2 bits the first byte already holds the whole row.
        image.rows = {{c.packed, 0}};
        heap_sink_t sink;
        ASSERT_TRUE(png_run(png_encode(image), sink));
        EXPECT_EQ(sink.header().format, uint32_t(HBMP_A8));
        EXPECT_EQ(sink.pixels(), c.pixels);
    }
}

TEST(png_decode, ColourTypesAndInterlace) {
    struct png_case_t {
        int color;
        uint32_t format;
        uint32_t channels;
    };
    const png_case_t cases[] = {
        {PNG_COLOR_TYPE_GRAY, HBMP_A8, 1},
        {PNG_COLOR_TYPE_GRAY_ALPHA, HBMP_LA8, 2},
        {PNG_COLOR_TYPE_RGB, HBMP_RGB, 3},
        {PNG_COLOR_TYPE_RGB_ALPHA, HBMP_RGBA, 4},
    };
    for (const png_case_t& c : cases) {
        // Interlacing changes only the order of the pixels in the file, so both runs must give the
        // same result.
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.color << (interlaced ? " interlaced" : ""));
            // PNG interlacing works on a pattern of 8 x 8 pixels. Sides of 9 and 7 are no
            // multiples of it, so some passes have short rows and the pattern is cut at the edges.
            png_image_t image{.width = 9, .height = 7, .color = c.color, .interlaced = interlaced};
            std::vector<uint8_t> expected;
            for (uint32_t y = 0; y < image.height; ++y) {
                std::vector<uint8_t> row;
                // Neighbouring bytes differ by 7 and neighbouring rows by 31, so a swapped
                // channel, pixel or row shows. The cast wraps values above 255, which does no harm
                // here.
                for (uint32_t i = 0; i < image.width * c.channels; ++i)
                    row.push_back(uint8_t(y * 31 + i * 7));
                expected.insert(expected.end(), row.begin(), row.end());
                image.rows.push_back(row);
            }
            heap_sink_t sink;
            ASSERT_TRUE(png_run(png_encode(image), sink));
            EXPECT_EQ(sink.header().format, c.format);
            EXPECT_EQ(sink.pixels(), expected);
        }
    }
}

TEST(png_decode, BrokenAndOversizedFilesAreRefused) {
    png_image_t rgb{.width = 64, .height = 64};
    // The varied bytes keep the compressed pixels the bulk of the file, so that cutting it at half
    // its length lands within them.
    for (uint32_t y = 0; y < 64; ++y) {
        std::vector<uint8_t> row(64 * 3);
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t(i * y + y);
        rgb.rows.push_back(row);
    }
    const std::string good = png_encode(rgb);
    png_image_t deep{.width = 2, .height = 1, .depth = 16};
    // Two pixels of three channels at two bytes each make a row of 12 bytes.
    deep.rows = {std::vector<uint8_t>(12, 1)};

    struct png_bad_t {
        const char* what;
        std::string file;
        std::string error;
        // True only for the file cut inside its pixels: its header is valid, so the image is
        // allocated before the missing data is noticed.
        bool allocates;
    };
    // The oversized files hold little more than their header chunk, as the refusal has to come
    // before any pixel is read. 8192 * 8192 * 4 + 24 gives the 268435480 of the message. The
    // length of the large chunk is stored with its highest byte first, so 0x6a000000 is 1778384896
    // bytes; its literal gives a length of 8 to keep the zeros.
    const png_bad_t cases[] = {
        {"empty", "", "[png] Unable to read '/p.png' header.", false},
        {"no signature", "GIF89a..........", "[png] File '/p.png' is not recognized as a PNG file",
         false},
        {"cut inside the pixel data", good.substr(0, good.size() / 2),
         "[png] error reading image file /p.png", true},
        {"16-bit channels", png_encode(deep), "[png] unsupported image type!!!", false},
        {"wider than 65535", png_signature_ihdr(70000, 1, 8, 2) + png_chunk("IDAT", "x"),
         "[png] The image '/p.png' dimensions 70000 x 1 are too large.", false},
        // 32768 * 32768 * 4 bytes wrap a 32-bit size to the header alone.
        {"size past 32 bits", png_signature_ihdr(32768, 32768, 8, 6) + png_chunk("IDAT", "x"),
         "[png] The image '/p.png' needs 4294967320 bytes, more than we can handle.", false},
        {"larger than the limit", png_signature_ihdr(8192, 8192, 8, 6) + png_chunk("IDAT", "x"),
         "[png] The image '/p.png' needs 268435480 bytes, more than we can handle.", false},
        // A text chunk declaring 1.7 GB was allocated and cleared whole before its bytes were
        // read (seconds); it is skipped unread now, and the file ends inside it.
        {"chunk of 1.7 GB",
         png_signature_ihdr(4, 4, 8, 2) + std::string("\x6a\x00\x00\x00zTXt", 8) + "xx",
         "[png] error reading image file /p.png", false},
    };
    for (const png_bad_t& c : cases) {
        SCOPED_TRACE(c.what);
        captured_messages_t messages;
        heap_sink_t sink;
        EXPECT_FALSE(png_run(c.file, sink));
        EXPECT_TRUE(messages.has(c.error, MSG_ERROR));
        // Checks both sides: the cut file allocates exactly once, and the others are refused
        // before asking for memory.
        EXPECT_EQ(sink.allocations, c.allocates ? 1u : 0u);
    }
}
#endif

bool dds_run(const std::string& file, heap_sink_t& sink) {
    memory_file_t f(file);
    return dds_load(&f, "/d.dds", sink);
}

// Builds the data of a square 256 image level by level, 16 bytes for each block of 4 x 4 pixels.
// Each level is filled with its own letter, so a wrong level address shows in a single byte.
std::string dxt5_chain(uint32_t levels) {
    std::string data;
    // Sides below 4 still take one block. The blocks per level are 4096, 1024, 256, 64, 16, 4, 1,
    // 1, 1, together 5463 blocks or 87408 bytes for nine levels.
    for (uint32_t level = 0, side = 256; level<levels; ++level, side = side> 1 ? side / 2 : 1)
        data.append(size_t(std::max(side / 4, 1u)) * std::max(side / 4, 1u) * 16,
                    char('a' + level));
    return data;
}

TEST(dds_decode, Dxt5WithNineLevels) {
    const std::string chain = dxt5_chain(9);
    heap_sink_t sink;
    ASSERT_TRUE(dds_run(
        dds_header({.width = 256, .height = 256, .mip_count = 9, .fourcc = "DXT5"}) + chain, sink));
    const hbmp_t& h = sink.header();
    EXPECT_EQ(h.format, uint32_t(HBMP_DXT5));
    EXPECT_EQ(h.levels, 9);
    EXPECT_EQ(h.width, 256);
    EXPECT_EQ(h.mip_size(0), 64u * 64 * 16);
    EXPECT_EQ(h.mip_size(8), 16u); // 1 x 1 still takes one block
    // The last level is a single block of 16 bytes, so it begins that far before the end of the
    // chain.
    EXPECT_EQ(h.mip_address(8) - h.mip0, ptrdiff_t(chain.size() - 16));
    EXPECT_EQ(*h.mip_address(8), 'a' + 8);
    EXPECT_EQ(sink.pixels(), bytes_of(chain));
}

TEST(dds_decode, PixelFormats) {
    struct dds_format_case_t {
        dds_header_t header;
        uint32_t format; // 0: incompatible
    };
    // The masks decide the byte order. Pixels are little-endian, so a red mask of 0xFF0000 puts
    // red in the third byte and the order is blue, green, red; a red mask of 0xFF puts red first.
    // Masks that do not cover whole bytes, such as 0xF800, and an unknown four-letter code are
    // refused.
    const dds_format_case_t cases[] = {
        {{.pf_flags = 0x41, .red = 0xFF0000, .green = 0xFF00, .blue = 0xFF, .alpha = 0xFF000000},
         HBMP_BGRA},
        {{.pf_flags = 0x41, .red = 0xFF, .green = 0xFF00, .blue = 0xFF0000, .alpha = 0xFF000000},
         HBMP_RGBA},
        {{.pf_flags = 0x40, .red = 0xFF0000, .green = 0xFF00, .blue = 0xFF}, HBMP_BGR},
        {{.pf_flags = 0x40, .red = 0xFF, .green = 0xFF00, .blue = 0xFF0000}, HBMP_RGB},
        {{.pf_flags = 0x2, .alpha = 0xFF}, HBMP_A8},
        {{.pf_flags = 0x20001, .red = 0xFF, .alpha = 0xFF00}, HBMP_LA8},
        {{.pf_flags = 0x20000, .red = 0xFF}, HBMP_L8},
        {{.fourcc = "DXT1"}, HBMP_DXT1},
        {{.fourcc = "DXT3"}, HBMP_DXT3},
        {{.fourcc = "ATI2"}, 0},
        {{.pf_flags = 0x41, .red = 0xF800, .green = 0x7E0, .blue = 0x1F, .alpha = 0xFF000000}, 0},
        {{.flags = 0x7, .fourcc = "DXT1"}, 0}, // no pixel-format flag
    };
    for (const dds_format_case_t& c : cases) {
        SCOPED_TRACE(c.format);
        captured_messages_t messages;
        heap_sink_t sink;
        // The same 64 bytes follow each header, so it is the pixel format that decides between
        // success and refusal.
        const bool ok = dds_run(dds_header(c.header) + std::string(64, 'p'), sink);
        EXPECT_EQ(ok, c.format != 0);
        if (ok) {
            EXPECT_EQ(sink.header().format, c.format);
        } else {
            EXPECT_TRUE(messages.has("[dds] Incompatible image type '/d.dds'", MSG_ERROR));
        }
    }
}

// A file that holds fewer bytes than its declared levels keeps the complete ones.
TEST(dds_decode, ShortFilesKeepTheirCompleteLevels) {
    const dds_header_t nine{.width = 256, .height = 256, .mip_count = 9, .fourcc = "DXT5"};
    const std::string chain = dxt5_chain(9);
    // The first five levels take 5456 blocks, 87296 bytes, which is also the offset where level 5
    // begins.
    const size_t five = dxt5_chain(5).size();
    struct dds_short_t {
        const char* what;
        std::string file;
        uint32_t levels; // 0: refused
    };
    // Level 5 needs 64 bytes and gets 10, so five levels stay. Without its last byte the 16-byte
    // level 8 is incomplete, which leaves eight. Level 0 alone needs 65536 bytes, so 100 are not
    // enough for any image. The cut header is one byte short of the 128 that the mark and the
    // header take.
    const dds_short_t cases[] = {
        {"five levels and a part", dds_header(nine) + chain.substr(0, five + 10), 5},
        {"all but the last byte", dds_header(nine) + chain.substr(0, chain.size() - 1), 8},
        {"mip count 0 means one level",
         dds_header({.width = 8, .height = 8, .mip_count = 0}) + std::string(32, 'q'), 1},
        {"level 0 cut", dds_header(nine) + chain.substr(0, 100), 0},
        {"header cut", dds_header(nine).substr(0, 127), 0},
        {"width past 65535", dds_header({.width = 70000, .height = 4}) + std::string(8, 'q'), 0},
        {"zero width", dds_header({.width = 0, .height = 4}) + std::string(8, 'q'), 0},
    };
    for (const dds_short_t& c : cases) {
        SCOPED_TRACE(c.what);
        heap_sink_t sink;
        ASSERT_EQ(dds_run(c.file, sink), c.levels != 0);
        if (c.levels) {
            EXPECT_EQ(sink.header().levels, c.levels);
            // The address of the level after the last one kept is the end of the pixels, so the
            // block must have been sized for the kept levels and not for the declared nine.
            EXPECT_EQ(sink.size - IMG_HEADER_SIZE,
                      uint32_t(sink.header().mip_address(c.levels) - sink.header().mip0));
        } else {
            // A refusal has to come before the sink is asked for memory.
            EXPECT_EQ(sink.allocations, 0u);
        }
    }
}

// A declared level count past the 1 x 1 level is cut to the full chain, however many bytes
// follow.
TEST(dds_decode, LevelsStopAtTheFullChain) {
    struct dds_chain_t {
        const char* what;
        uint32_t width, height, mip_count;
        uint32_t levels;
    };
    // The longer side, halved and rounded down until it is 1, sets the chain: 4, 2, 1 gives three
    // levels, and so does 5, 2, 1. A side of 256 gives nine, even when the other is 1 from the
    // start.
    const dds_chain_t cases[] = {
        {"4 x 4 declaring 100000", 4, 4, 100000, 3},
        {"4 x 4 declaring all ones", 4, 4, 0xFFFFFFFF, 3},
        {"4 x 4 declaring its chain", 4, 4, 3, 3},
        {"1 x 1 declaring 2", 1, 1, 2, 1},
        {"5 x 3 declaring 9", 5, 3, 9, 3},
        {"1 x 256 declaring 10", 1, 256, 10, 9},
    };
    for (const dds_chain_t& c : cases) {
        SCOPED_TRACE(c.what);
        captured_messages_t messages;
        heap_sink_t sink;
        const dds_header_t h{.width = c.width, .height = c.height, .mip_count = c.mip_count};
        // 800000 bytes are more than any of these chains needs, so only the limit of the chain can
        // lower the count, not a lack of data.
        ASSERT_TRUE(dds_run(dds_header(h) + std::string(800000, 'z'), sink));
        EXPECT_EQ(sink.header().levels, c.levels);
        EXPECT_EQ(sink.size - IMG_HEADER_SIZE,
                  uint32_t(sink.header().mip_address(c.levels) - sink.header().mip0));
        // Exactly one warning when the declared count was cut, and none when it matches the chain.
        EXPECT_EQ(messages.texts(MSG_WARNING).size(), c.mip_count > c.levels ? 1u : 0u);
    }
}

TEST(image_helpers, ChainSizesAndLevelCounts) {
    // Levels of 4 x 2, 2 x 1 and 1 x 1 hold 8, 2 and 1 pixels of four bytes. A side stops at 1, so
    // the four levels of the 1 x 1 image below still count one pixel each.
    EXPECT_EQ(img_chain_size(4, 2, 3, HBMP_RGBA), (8u + 2 + 1) * 4);
    EXPECT_EQ(img_chain_size(1, 1, 4, HBMP_A8), 4u);
    EXPECT_EQ(img_chain_size(4, 4, 1, HBMP_DXT1), 0u); // block formats have no bytes per pixel
    // The longer side decides: 256 takes nine levels to reach 1, although 64 gets there after
    // seven.
    EXPECT_EQ(img_mip_count(256, 64), 9u);
    EXPECT_EQ(img_mip_count(1, 1), 1u);
    for (uint32_t k = 0; k < 32; ++k) {
        SCOPED_TRACE(k);
        // A side of 2 to the power k needs k halvings to reach 1, plus the level it starts from.
        // The loop goes up to the top bit of a 32-bit value.
        EXPECT_EQ(img_level_count(1u << k), k + 1);
    }
    // 8 x 2 pixels are two blocks across and one down, since a height of 2 still takes a whole
    // block. By level 2 the image is 2 x 1 and fits into one block of 8 bytes.
    const hbmp_t dxt1{8, 2, 1, 3, HBMP_DXT1, nullptr};
    EXPECT_EQ(dxt1.mip_size(0), 2u * 1 * 8);
    EXPECT_EQ(dxt1.mip_size(2), 8u);
}

TEST(image_helpers, FlipSupportsOnlyPlainFormats) {
    // Three rows of one pixel: the outer rows change places and the middle one, which has no
    // partner, must stay.
    std::vector<uint8_t> rgba = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
    img_flip_vertical(HBMP_RGBA, 1, 3, rgba.data());
    EXPECT_EQ(rgba, (std::vector<uint8_t>{3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}));

    captured_messages_t messages;
    std::vector<uint8_t> la = {1, 1, 2, 2};
    // An unsupported format leaves the pixels untouched; the function returns nothing here, so the
    // error message is the sign that no flip took place.
    img_flip_vertical(HBMP_LA8, 1, 2, la.data());
    EXPECT_EQ(la, (std::vector<uint8_t>{1, 1, 2, 2}));
    EXPECT_TRUE(messages.has("Image flip not supported on provided data type - check your data "
                             "(unfortunately, you must guess which file...).",
                             MSG_ERROR));
}

} // namespace
