// Texture objects: one texture as the renderer sees it - the image files that form its maps
// (one for a flat texture, six for a cube map) and how it is sampled. A ".tobj" file is loaded
// as an `r_texobj_u` (type name "r_texobj"); its item's data is a `tobj_t` allocated from the
// item's memory and owned by it. Code that makes textures at run time builds them in memory
// with `tobj_create`.
//
// A file that cannot be read or is malformed loads "/system/notfound/notfound.tobj" instead; a
// map whose image cannot be had stays empty and shows only when the size, the format or the
// hardware copy is asked for. Map names must name image resources (".dds", ".tga", ".png"):
// any other resource in a map slot is refused, so that nothing else is read as an image.
//
// File layout (little-endian): the 40-byte `tobj_header_t`, then the map names, one for map
// types 1 and 2 and six for type 5 (+X, -X, +Y, -Y, +Z, -Z), each a u64 length (at most 255)
// and that many characters without a terminating zero.
#pragma once

#include "kernel/mm/c_item.h"
#include "render/front/r_module_hold.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kelvo {

inline constexpr uint32_t TOBJ_MAGIC = 0x70B10A01;
inline constexpr uint32_t TOBJ_HEADER_SIZE = 40;
inline constexpr uint32_t TOBJ_MAPS_MAX = 6;
inline constexpr uint32_t TOBJ_NAME_MAX = 255;
inline constexpr const char* TOBJ_NOT_FOUND = "/system/notfound/notfound.tobj";

// Map types; the file loader takes 1, 2 and 5 only.
enum : uint8_t {
    TOBJ_MAP_1D = 1,
    TOBJ_MAP_2D = 2,
    TOBJ_MAP_RECT = 3, // sides not powers of two
    TOBJ_MAP_3D = 4,
    TOBJ_MAP_CUBE = 5,
};
// Colour depth; filters (TOBJ_MIP_NONE for the mip-level filter only).
enum : uint8_t { TOBJ_DEPTH_DEFAULT = 0, TOBJ_DEPTH_16 = 1, TOBJ_DEPTH_32 = 2 };
enum : uint8_t {
    TOBJ_FILTER_NEAREST = 0,
    TOBJ_FILTER_LINEAR = 1,
    TOBJ_MIP_NONE = 2,
    TOBJ_FILTER_DEFAULT = 3,
};
// Address modes of s, t and r.
enum : uint8_t {
    TOBJ_ADDRESS_REPEAT = 0,
    TOBJ_ADDRESS_CLAMP = 1,
    TOBJ_ADDRESS_CLAMP_TO_EDGE = 2,
    TOBJ_ADDRESS_CLAMP_TO_BORDER = 3,
    TOBJ_ADDRESS_MIRROR = 4,
    TOBJ_ADDRESS_MIRROR_ONCE_CLAMP = 5,
    TOBJ_ADDRESS_MIRROR_ONCE_CLAMP_TO_EDGE = 6,
};

// The file's header as it is stored. The bytes named carried_* have no reader; they are kept as
// they were read.
struct tobj_header_t {
    uint32_t magic;        // TOBJ_MAGIC
    float border_color[4]; // red, green, blue, alpha; used when border_enabled
    uint8_t carried_20[2];
    int8_t detail_bias; // subtracted from the texture detail setting
    uint8_t carried_23;
    uint8_t map_type;    // TOBJ_MAP_*
    uint8_t color_depth; // TOBJ_DEPTH_*
    uint8_t min_filter;  // TOBJ_FILTER_*
    uint8_t mag_filter;  // TOBJ_FILTER_*
    uint8_t mip_filter;  // TOBJ_FILTER_* or TOBJ_MIP_NONE
    uint8_t carried_29;
    uint8_t address[3]; // TOBJ_ADDRESS_* of s, t, r
    uint8_t carried_33;
    uint8_t alpha_1bit;    // 16-bit layouts with alpha: 0 four bits of alpha, else one bit
    uint8_t no_anisotropy; // non-zero keeps the texture from anisotropic filtering
    uint8_t border_enabled;
    uint8_t carried_37[3];
};
static_assert(std::endian::native == std::endian::little, "the header is read as it is stored");
static_assert(sizeof(tobj_header_t) == TOBJ_HEADER_SIZE);
static_assert(offsetof(tobj_header_t, border_color) == 4);
static_assert(offsetof(tobj_header_t, detail_bias) == 22);
static_assert(offsetof(tobj_header_t, map_type) == 24);
static_assert(offsetof(tobj_header_t, mip_filter) == 28);
static_assert(offsetof(tobj_header_t, address) == 30);
static_assert(offsetof(tobj_header_t, alpha_1bit) == 34);
static_assert(offsetof(tobj_header_t, border_enabled) == 36);

// A texture object's data: the header, the size and pixel format of its first map (0 until
// first asked) and counted references to the image items of its maps (empty slots null).
// get_size and get_format may load the first map's image: call them with the texture object's
// data fixed (c_item_guard_t), so that the loading cannot evict or move it.
struct tobj_t {
    tobj_header_t header = {};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t format = 0; // hbmp_type_t
    c_item_ptr_t maps[TOBJ_MAPS_MAX];

    // The first map's size, read from its image header on the first call and cached: map type 1
    // gives (width, 1, 1), types 2, 3 and 5 (width, height, 1), type 4 (width, height, depth).
    // An empty first slot answers zeros; a first map without image data logs
    // "[tobj] NULL texture data (%s)" and answers zeros, caching nothing.
    void get_size(uint32_t& width_out, uint32_t& height_out, uint32_t& depth_out);
    // The first map's pixel format, cached; 0 with "[tobj] NULL texture data while determining
    // format!" when it has no image data.
    uint32_t get_format();
    // Drops the map references, the last slot first.
    void release_maps();
};

inline constexpr uint32_t TOBJ_ITEM_KIND = 4; // the kind word of its items

// "r_texobj": holds the render module's guard while attached.
class r_texobj_u : public render_resource_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit r_texobj_u(unit_system_t* system) : render_resource_u(system, TOBJ_ITEM_KIND) {}
    const unit_descriptor_t* get_descriptor() const override;

    // Reads the item's file, or the not-found texture object when it cannot be read or is
    // malformed; false only when that fails too.
    bool load() override;
    // Drops the maps, then frees the data.
    void unload() override;
    // The current context makes / frees the hardware copy.
    void hw_load() override;
    void hw_free() override;
    // Reads the file again and reloads each map image (mm_reload) in map order. 0 on success
    // (the hardware copy is dropped, to be made again on next use); 6 when the file cannot be
    // read; the first non-zero answer of a map's reload as it is. The old texture stays on any
    // failure. An item without data only drops its hardware copy.
    uint32_t reload() override;

    // The item's data; null while it holds none.
    tobj_t* data() const { return item_data<tobj_t>(); }
};

// Gets or makes the texture-object item of name (mode 1, flags 0x12: kept out of the LRU and
// destroyed with its last reference), or an anonymous one (flag 0x2) for an empty name. An item
// without data gets a zeroed tobj_t; then the template's header, cached values and maps are
// copied into it (taking a reference on each map, dropping the previous ones). The item carries
// one reference for the caller; null when it cannot be had.
c_item_t* tobj_create(const char* name, const tobj_t& from);

} // namespace kelvo
