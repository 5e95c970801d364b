// DirectDraw Surface files: the 128-byte header (four-byte magic, not checked, and the
// 124-byte surface description), then the mip levels as stored, largest first. Depth, cube and
// volume surfaces are read as one chain of levels.
#include "kernel/image/image_decode.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"

namespace kelvo {
namespace {

constexpr uint32_t DDS_HEADER_SIZE = 128;
constexpr uint32_t DDS_HAS_PIXEL_FORMAT = 0x1000;

constexpr uint32_t DDPF_ALPHA = 0x2;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
// The RGB bit 0x40 together with the alpha bit 0x1; the luminance pair below is built the same
// way.
constexpr uint32_t DDPF_RGBA = 0x41;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDPF_LUMINANCE_ALPHA = 0x20001;

// Put together byte by byte, lowest first, so neither the host's byte order nor the alignment of
// the address matters: 00 01 00 00 reads as 256.
uint32_t read32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Packs the letters in the order read32 uses, so a code from the file compares directly with a
// rule. The array length 5 is four letters and the terminator.
constexpr uint32_t fourcc(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
           uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

// Offsets inside the file.
enum : uint32_t {
    // Counted from the start of the file, so the four-byte magic is included.
    DDS_FLAGS = 8,
    DDS_HEIGHT = 12,
    DDS_WIDTH = 16,
    DDS_MIP_COUNT = 28,
    DDS_PF_FLAGS = 80,
    DDS_PF_FOURCC = 84,
    DDS_PF_RED = 92,
    DDS_PF_GREEN = 96,
    DDS_PF_BLUE = 100,
    DDS_PF_ALPHA = 104,
};

struct dds_rule_t {
    uint32_t pf_flags;
    uint32_t fourcc;
    uint32_t red, green, blue, alpha; // masks compared exactly (0 for FourCC formats)
    uint32_t format;
};

// Masks not named by a rule are not compared: a row matches the pixel-format flags and the
// listed masks.
constexpr dds_rule_t dds_rules[] = {
    {DDPF_RGBA, 0, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, HBMP_BGRA},
    {DDPF_RGBA, 0, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, HBMP_RGBA},
    {DDPF_RGB, 0, 0xFF0000, 0xFF00, 0xFF, 0, HBMP_BGR},
    {DDPF_RGB, 0, 0xFF, 0xFF00, 0xFF0000, 0, HBMP_RGB},
    {DDPF_ALPHA, 0, 0, 0, 0, 0xFF, HBMP_A8},
    {DDPF_LUMINANCE_ALPHA, 0, 0xFF, 0, 0, 0xFF00, HBMP_LA8},
    {DDPF_LUMINANCE, 0, 0xFF, 0, 0, 0, HBMP_L8},
    {DDPF_FOURCC, fourcc("DXT1"), 0, 0, 0, 0, HBMP_DXT1},
    {DDPF_FOURCC, fourcc("DXT3"), 0, 0, 0, 0, HBMP_DXT3},
    {DDPF_FOURCC, fourcc("DXT5"), 0, 0, 0, 0, HBMP_DXT5},
};

uint32_t dds_format(const uint8_t* header) {
    if (!(read32(header + DDS_FLAGS) & DDS_HAS_PIXEL_FORMAT))
        return HBMP_UNKNOWN;
    const uint32_t flags = read32(header + DDS_PF_FLAGS);
    const uint32_t red = read32(header + DDS_PF_RED);
    const uint32_t green = read32(header + DDS_PF_GREEN);
    const uint32_t blue = read32(header + DDS_PF_BLUE);
    const uint32_t alpha = read32(header + DDS_PF_ALPHA);
    for (const dds_rule_t& rule : dds_rules) {
        // The whole flag word must be equal, not just contain the bits: 0x41 never falls through
        // to a DDPF_RGB row, which would lose its alpha, and an unlisted combination matches no
        // row.
        if (flags != rule.pf_flags)
            continue;
        // FourCC rows have only zero masks, which the mask test below would accept for any file,
        // so the code alone decides here.
        if (flags == DDPF_FOURCC) {
            if (read32(header + DDS_PF_FOURCC) == rule.fourcc)
                return rule.format;
            continue;
        }
        const bool match = (!rule.red || red == rule.red) && (!rule.green || green == rule.green) &&
                           (!rule.blue || blue == rule.blue) &&
                           (!rule.alpha || alpha == rule.alpha);
        if (match)
            return rule.format;
    }
    return HBMP_UNKNOWN;
}

// Levels from width x height down to 1 x 1, each halving the sides.
uint32_t full_chain_levels(uint32_t width, uint32_t height) {
    // 256 x 64 follows the longer side: eight halvings bring 256 to 1, which makes 9 levels.
    uint32_t levels = 1;
    for (uint32_t side = width > height ? width : height; side > 1; side >>= 1)
        ++levels;
    return levels;
}

} // namespace

bool dds_load(file_t* file, const char* name, img_sink_t& sink) {
    uint8_t header[DDS_HEADER_SIZE];
    const uint64_t file_size = file->get_size();
    // The size test comes first, so a file shorter than the header is neither read nor parsed and
    // ends in the same error as an unknown format.
    const uint32_t format = file_size >= DDS_HEADER_SIZE && file->read(header, sizeof(header))
                                ? dds_format(header)
                                : HBMP_UNKNOWN;
    if (format == HBMP_UNKNOWN) {
        msg_error("[dds] Incompatible image type '%s'", name);
        return false;
    }
    const uint32_t width = read32(header + DDS_WIDTH);
    const uint32_t height = read32(header + DDS_HEIGHT);
    if (width == 0 || height == 0 || width > IMG_MAX_SIDE || height > IMG_MAX_SIDE) {
        msg_error("[dds] The image '%s' dimensions %u x %u are not supported.", name, width,
                  height);
        return false;
    }
    uint32_t declared = read32(header + DDS_MIP_COUNT);
    // A count of 0 still means that the first level is there.
    declared = declared == 0 ? 1 : declared;
    // No chain goes on past its 1 x 1 level.
    const uint32_t full = full_chain_levels(width, height);
    if (declared > full) {
        msg_warning("[dds] The image '%s' declares %u levels; %u x %u has only %u.", name,
                    declared, width, height, full);
        // The limit also keeps the shifts in the loop below smaller than the bit width of the
        // sides.
        declared = full;
    }

    // Keep the levels the file holds completely; readers take the chain as whole.
    const uint64_t stored = file_size - DDS_HEADER_SIZE;
    // Adds up levels until one no longer fits. An 8 x 8 DXT1 image needs 32 + 8 + 8 + 8 bytes;
    // with 50 stored, the sum stops at 48 and three levels remain.
    uint64_t chain = 0;
    uint32_t levels = 0;
    for (uint32_t level = 0; level < declared; ++level) {
        const uint32_t w = width >> level ? width >> level : 1;
        const uint32_t h = height >> level ? height >> level : 1;
        const uint64_t bytes = img_level_size(format, w, h);
        if (chain + bytes > stored)
            break;
        chain += bytes;
        levels = level + 1;
    }
    if (levels == 0) {
        msg_error("[dds] The image '%s' is shorter than its first level.", name);
        return false;
    }
    if (levels < declared) {
        msg_warning("[dds] The image '%s' holds %u of its %u levels.", name, levels, declared);
    }
    // Kept in 64 bits until img_check_size has seen the total; only then is it narrowed for the
    // allocation.
    const uint64_t bytes = IMG_HEADER_SIZE + chain;
    if (!img_check_size("dds", name, width, height, bytes, sink.limit()))
        return false;
    uint8_t* block = sink.alloc(uint32_t(bytes));
    if (!block)
        return false;
    hbmp_t* image = img_write_header(block, width, height, levels, format);
    // The read goes on right behind the header and fills the kept levels in one piece, as file and
    // block both store them largest first without gaps. Bytes after the chain are ignored. On
    // failure the block is not released here.
    if (!file->read(image->mip0, size_t(chain))) {
        msg_error("[dds] Failed to read in the image '%s'.", name);
        return false;
    }
    return true;
}

} // namespace kelvo
