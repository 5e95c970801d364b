// Texture objects: files written with the tobjwrite tool's code into fields or the not-found
// fall-back, malformed files, maps that are no images, tobj_create and reload.
#include "../../tools/tobj_desc.h"
#include "kernel/image/image.h"
#include "kernel/image_test_fixtures.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/formats/texobj/r_texture.h"
#include "render/front/render_module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// A Targa image of width x height grey pixels.
std::string tga(uint32_t width, uint32_t height) {
    image_test::tga_header_t h;
    h.width = width;
    h.height = height;
    return image_test::tga_header(h) + std::string(size_t(width) * height * 3, '\x40');
}

// Runs the writing tool's own parser and writer, so the tests load files just as the tool makes
// them. After a parse error the test is marked failed, but the bytes of whatever was parsed are
// still returned.
std::string tobj_bytes(const std::string& description) {
    tobj_desc::description_t d;
    std::string error;
    EXPECT_TRUE(tobj_desc::parse(description, d, error)) << error;
    return tobj_desc::write(d);
}

// The u64 length of a map name at offset.
void set_u64(std::string& bytes, size_t offset, uint64_t v) {
    // Lowest byte first: 1000 is 0x3E8, stored as E8 03 and six zero bytes.
    for (int i = 0; i < 8; ++i)
        bytes[offset + i] = char((v >> (8 * i)) & 0xFF);
}

// Gives each test a started render module, a not-found texture object and small images of known
// sizes. A test writes its own descriptions, loads them through load() and looks at the tobj_t
// behind the item.
class RTexobjTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        render_module_start();
        write_file("/system/notfound/notfound.tga", tga(2, 2));
        // The mip filter 'none' differs from the default one, so a test can tell that an item took
        // its header from this file and not from the one it asked for.
        write_file("/system/notfound/notfound.tobj",
                   tobj_bytes("map /system/notfound/notfound.tga\nfilter nearest nearest none"));
        write_file("/tex/a.tga", tga(4, 2));
        // Even faces are 8 x 8 and odd ones 4 x 8 (8 >> 1), so the size reported for a cube shows
        // which face it was read from.
        for (int i = 0; i < 6; ++i)
            write_file("/tex/face" + std::to_string(i) + ".tga", tga(8 >> (i & 1), 8));
        write_file("/tex/p.png", "not a png"); // decodes to the 1 x 1 fall-back image
    }

    // The loaded item of path (one reference held by the pointer); null when the load failed.
    c_item_ptr_t load(const std::string& path) {
        // MM_GET_KEEP_REF hands over an item that already carries a reference for the caller. The
        // pointer takes its own before that one is dropped, so the count does not reach zero in
        // between.
        c_item_t* item =
            mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path.c_str()), nullptr, 0);
        c_item_ptr_t held = item;
        if (item)
            item->drop_reference();
        return held;
    }
    // The cast is unchecked: the item must be non-null and loaded as a texture object, and must be
    // held while the result is used.
    static tobj_t* tobj_of(const c_item_ptr_t& item) {
        return static_cast<r_texobj_u*>(item->unit.get())->data();
    }
    static std::string map_name(const tobj_t* t, uint32_t i) {
        return t->maps[i].get() ? t->maps[i]->name() : "-";
    }

    captured_messages_t messages;
};

TEST_F(RTexobjTest, FilesGiveTheirFields) {
    struct case_t {
        const char* description;
        strings maps;
        std::vector<int> fields; // map type, depth, min, mag, mip, s, t, r, alpha, aniso off,
                                 // border on, detail bias
        uint32_t size[3];
    };
    // The numbers are the stored codes. Filters are nearest 0, linear 1, none 2 and default 3;
    // depth 16 gives 1 and depth 32 gives 2. Address modes fill s, t and r in order and missing
    // ones stay 0, so 'address clamp' gives 1, 0, 0. A 1d texture reports height 1 although its
    // image is 4 x 2.
    const case_t cases[] = {
        {"map /tex/a.tga", {"/tex/a.tga"}, {2, 0, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0}, {4, 2, 1}},
        {"type 1d\nmap /tex/a.tga\nfilter nearest linear none\naddress clamp",
         {"/tex/a.tga"},
         {1, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0},
         {4, 1, 1}},
        {"depth 16\nalpha16 1bit\nfilter linear linear linear\n"
         "address clamp_to_edge clamp_to_border mirror\nanisotropy off\ndetail_bias -1\n"
         "border 1 0.5 0 1\nmap /tex/a.tga",
         {"/tex/a.tga"},
         {2, 1, 1, 1, 1, 2, 3, 4, 1, 1, 1, -1},
         {4, 2, 1}},
        {"depth 32\naddress mirror_once_clamp mirror_once_clamp_to_edge repeat\n"
         "filter default nearest nearest\nmap /tex/a.tga",
         {"/tex/a.tga"},
         {2, 2, 3, 0, 0, 5, 6, 0, 0, 0, 0, 0},
         {4, 2, 1}},
        {"type cube\nmap /tex/face0.tga\nmap /tex/face1.tga\nmap /tex/face2.tga\n"
         "map /tex/face3.tga\nmap /tex/face4.tga\nmap /tex/face5.tga",
         {"/tex/face0.tga", "/tex/face1.tga", "/tex/face2.tga", "/tex/face3.tga", "/tex/face4.tga",
          "/tex/face5.tga"},
         {5, 0, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0},
         {8, 8, 1}},
        // A map whose image cannot be read stays empty.
        {"map /tex/none.tga", {"/tex/none.tga"}, {2, 0, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1}},
    };
    for (const case_t& c : cases) {
        write_file("/t.tobj", tobj_bytes(c.description));
        c_item_ptr_t item = load("/t.tobj");
        ASSERT_NE(item.get(), nullptr) << c.description;
        EXPECT_EQ(item->hw_kind, 4u);
        c_item_guard_t locked(item.get());
        auto* t = static_cast<tobj_t*>(locked.data);
        const tobj_header_t& h = t->header;
        EXPECT_EQ(h.magic, TOBJ_MAGIC);
        const std::vector<int> fields = {h.map_type,      h.color_depth,    h.min_filter,
                                         h.mag_filter,    h.mip_filter,     h.address[0],
                                         h.address[1],    h.address[2],     h.alpha_1bit,
                                         h.no_anisotropy, h.border_enabled, h.detail_bias};
        EXPECT_EQ(fields, c.fields) << c.description;
        strings maps;
        for (uint32_t i = 0; i < TOBJ_MAPS_MAX; ++i)
            if (t->maps[i].get())
                maps.push_back(t->maps[i]->name());
        EXPECT_EQ(maps, c.maps) << c.description;
        uint32_t w = 0, hgt = 0, d = 0;
        t->get_size(w, hgt, d);
        EXPECT_EQ((std::vector<uint32_t>{w, hgt, d}),
                  (std::vector<uint32_t>{c.size[0], c.size[1], c.size[2]}))
            << c.description;
        EXPECT_EQ(t->get_format(), static_cast<const hbmp_t*>(t->maps[0]->data)->format);
        EXPECT_EQ(t->width, c.size[0]); // cached
        // The guard lets go while the pointer still keeps the item alive. Reset and flush then
        // remove the item; if it stayed in memory, the next case could get it back under the same
        // path instead of its new file.
        locked.release();
        item.reset();
        mm_flush_unused(nullptr);
    }
    EXPECT_TRUE(messages.has("[tga] Can not load '/tex/none.tga'", MSG_ERROR));
}

// A file that cannot be used still gives an item: its header and map come from the not-found
// texture object, and a single error says why.
TEST_F(RTexobjTest, MalformedFilesLoadTheNotFoundTextureWithTheirMessage) {
    // A file is a 40-byte header followed, for each map, by an 8-byte name length and the name.
    // The first length is therefore at offset 40, and the cube's second one at 40 + 8 + 14 = 62,
    // as '/tex/face0.tga' has 14 characters.
    const std::string two_d = tobj_bytes("map /tex/a.tga");
    const std::string cube = tobj_bytes("type cube\nmap /tex/face0.tga\nmap /tex/face1.tga\n"
                                        "map /tex/face2.tga\nmap /tex/face3.tga\n"
                                        "map /tex/face4.tga\nmap /tex/face5.tga");
    auto with_byte = [](std::string bytes, size_t at, char v) {
        bytes[at] = v;
        return bytes;
    };
    auto with_length = [](std::string bytes, size_t at, uint64_t v) {
        set_u64(bytes, at, v);
        return bytes;
    };
    const std::string longest = "/" + std::string(250, 'n') + ".tga"; // 255 characters
    std::string long_name = tobj_bytes("map " + longest);
    // Two more characters make 257. The file is complete, so it is refused for the length of the
    // name alone.
    std::string longer_name = tobj_bytes("map /n" + longest);
    struct case_t {
        std::string bytes;
        std::string error;
    };
    // A bare header of 40 bytes counts as malformed; one byte more fails in the name length. The
    // length 1 << 32 | 3 would look like 3 if it were cut to 32 bits, and would then fit the file.
    // Cutting 26 bytes off the cube removes the sixth record of 22 bytes and 4 characters of the
    // fifth name. Failures after the first name speak of a cubemap name. The map type is reported
    // as a signed byte, so 0xFF shows as -1.
    const case_t cases[] = {
        {two_d.substr(0, 20), "[tobj] The .tobj file '/t.tobj' is malformed."},
        {two_d.substr(0, 40), "[tobj] The .tobj file '/t.tobj' is malformed."},
        {two_d.substr(0, 41), "[tobj] Failed reading map name from file '/t.tobj'."},
        {two_d.substr(0, two_d.size() - 1), "[tobj] Failed reading map name from file '/t.tobj'."},
        // Name lengths past the end of the file are refused before anything is read or made.
        {with_length(two_d, 40, 1000), "[tobj] Failed reading map name from file '/t.tobj'."},
        {with_length(two_d, 40, ~0ull), "[tobj] Failed reading map name from file '/t.tobj'."},
        {with_length(two_d, 40, 1ull << 32 | 3),
         "[tobj] Failed reading map name from file '/t.tobj'."},
        {longer_name, "[tobj] Failed reading map name from file '/t.tobj'."},
        {cube.substr(0, cube.size() - 26),
         "[tobj] Failed reading cubemap name from file '/t.tobj'."},
        {with_length(cube, 40 + 8 + 14, 4096),
         "[tobj] Failed reading cubemap name from file '/t.tobj'."},
        {with_byte(two_d, 24, 3), "[tobj] Unexpected texture map type 3 in file '/t.tobj'."},
        {with_byte(two_d, 24, 4), "[tobj] Unexpected texture map type 4 in file '/t.tobj'."},
        {with_byte(two_d, 24, 0), "[tobj] Unexpected texture map type 0 in file '/t.tobj'."},
        {with_byte(two_d, 24, 6), "[tobj] Unexpected texture map type 6 in file '/t.tobj'."},
        {with_byte(two_d, 24, char(0xFF)),
         "[tobj] Unexpected texture map type -1 in file '/t.tobj'."},
        {with_byte(two_d, 0, 2),
         "[tobj] The file '/t.tobj' has incorrect version - found 70b10a02, expected 70b10a01."},
    };
    for (const case_t& c : cases) {
        write_file("/t.tobj", c.bytes);
        // Cleared so that the list compared below holds the errors of this load alone.
        messages.lines.clear();
        c_item_ptr_t item = load("/t.tobj");
        ASSERT_NE(item.get(), nullptr) << c.error;
        EXPECT_EQ(messages.texts(MSG_ERROR), strings{c.error});
        const tobj_t* t = tobj_of(item);
        EXPECT_EQ(map_name(t, 0), "/system/notfound/notfound.tga") << c.error;
        // The file asked for has the default filter, so this shows that the header was replaced
        // too, not just the map.
        EXPECT_EQ(t->header.mip_filter, TOBJ_MIP_NONE) << c.error;
        item.reset();
        mm_flush_unused(nullptr);
    }

    // The longest name a map may have is read.
    write_file("/t.tobj", long_name);
    c_item_ptr_t item = load("/t.tobj");
    EXPECT_EQ(map_name(tobj_of(item), 0), longest);
}

TEST_F(RTexobjTest, MissingFilesShareOnlyTheNotFoundMaps) {
    c_item_ptr_t first = load("/none1.tobj");
    c_item_ptr_t second = load("/none2.tobj");
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    EXPECT_TRUE(messages.has("[tobj] Can not open '/none1.tobj'", MSG_ERROR));
    // Each item has its own tobj_t, so a change to one header does not show in the other, while
    // the image in the slot is one shared item.
    EXPECT_NE(tobj_of(first), tobj_of(second));
    EXPECT_EQ(tobj_of(first)->maps[0].get(), tobj_of(second)->maps[0].get());
    EXPECT_EQ(map_name(tobj_of(first), 0), "/system/notfound/notfound.tga");

    // Without the not-found texture object the load fails.
    remove_file("/system/notfound/notfound.tobj");
    // The first two items are still held, yet this load fails: the fall-back is read from its file
    // again, not taken from an earlier result.
    EXPECT_EQ(load("/none3.tobj").get(), nullptr);
}

TEST_F(RTexobjTest, MapsThatAreNoImagesStayEmpty) {
    // This file names itself as its map. The item under that path is a texture object, so the slot
    // stays empty and the item does not hold a reference to itself.
    write_file("/self.tobj", tobj_bytes("map /self.tobj"));
    write_file("/plain.tobj", tobj_bytes("map /readme.txt"));
    write_file("/readme.txt", "not an image");
    c_item_ptr_t self = load("/self.tobj");
    c_item_ptr_t plain = load("/plain.tobj");
    ASSERT_NE(self.get(), nullptr);
    ASSERT_NE(plain.get(), nullptr);
    EXPECT_EQ(map_name(tobj_of(self), 0), "-");
    EXPECT_EQ(map_name(tobj_of(plain), 0), "-");
    // Compared before get_format is called, because that call adds an error to the list.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[tobj] The map '/self.tobj' of '/self.tobj' is not an image.",
                       "[tobj] The map '/readme.txt' of '/plain.tobj' is not an image."}));
    uint32_t w = 7, h = 7, d = 7;
    tobj_of(plain)->get_size(w, h, d);
    EXPECT_EQ(w + h + d, 0u);
    EXPECT_EQ(tobj_of(plain)->get_format(), 0u);
    EXPECT_TRUE(messages.has("[tobj] NULL texture data while determining format!", MSG_ERROR));
}

TEST_F(RTexobjTest, CreateCopiesTheTemplateIntoANamedOrAnonymousItem) {
    c_item_ptr_t a = load("/tex/a.tga");
    c_item_ptr_t face = load("/tex/face0.tga");
    tobj_t from;
    from.header.map_type = TOBJ_MAP_3D;
    // The image is 4 wide, so a 9 in the created item shows that the size is copied and not
    // measured.
    from.width = 9;
    from.maps[0] = a.get();
    // The template's own reference is already counted. Creating the item makes it refs + 1; giving
    // the template another map and creating again takes away two, which leaves refs - 1.
    const uint32_t refs = a->references;

    c_item_t* named = tobj_create("/dyn/water.tobj", from);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->references, 1u);
    EXPECT_EQ(named->flags & (C_ITEM_NO_LRU | C_ITEM_DESTROY_AT_ONCE),
              C_ITEM_NO_LRU | C_ITEM_DESTROY_AT_ONCE);
    auto* t = static_cast<tobj_t*>(named->data);
    EXPECT_EQ(t->header.map_type, TOBJ_MAP_3D);
    EXPECT_EQ(t->width, 9u);
    EXPECT_EQ(t->maps[0].get(), a.get());
    EXPECT_EQ(a->references, refs + 1);

    // Creating it again replaces the maps, dropping the old references.
    from.maps[0] = face.get();
    from.maps[1] = face.get();
    // The same path gives the same item, with its tobj_t still where t points. The call adds a
    // second reference for the caller.
    EXPECT_EQ(tobj_create("/dyn/water.tobj", from), named);
    EXPECT_EQ(a->references, refs - 1);
    EXPECT_EQ(t->maps[1].get(), face.get());
    // One drop for each of the two tobj_create calls. After the second, named and t must not be
    // used.
    named->drop_reference();
    named->drop_reference();

    from.release_maps();
    // With its maps released and the width back at 0, the template passes neither an image nor a
    // size to the next item.
    from.width = 0;
    c_item_t* anonymous = tobj_create("", from);
    ASSERT_NE(anonymous, nullptr);
    EXPECT_FALSE(anonymous->is_named());
    EXPECT_NE(anonymous->flags & C_ITEM_NO_LRU, 0u);
    uint32_t w = 7, h = 7, d = 7;
    static_cast<tobj_t*>(anonymous->data)->get_size(w, h, d);
    EXPECT_EQ(w + h + d, 0u); // an empty first slot: zeros, no message
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
    anonymous->drop_reference();
}

TEST_F(RTexobjTest, ReloadKeepsTheOldTextureOnABrokenFile) {
    write_file("/t.tobj", tobj_bytes("map /tex/a.tga"));
    c_item_ptr_t item = load("/t.tobj");
    ASSERT_NE(item.get(), nullptr);
    tobj_t* t = tobj_of(item);
    uint32_t w, h, d;
    // Reads the 4 x 2 size before the reload, so that a size left over from the old map would show
    // as height 2 below.
    t->get_size(w, h, d);
    item->flags |= C_ITEM_HW_VALID;

    write_file("/t.tobj", tobj_bytes("map /tex/face1.tga\nfilter linear linear linear"));
    EXPECT_EQ(item->reload(), RESOURCE_RELOAD_DONE);
    t = tobj_of(item);
    EXPECT_EQ(map_name(t, 0), "/tex/face1.tga");
    EXPECT_EQ(t->header.min_filter, TOBJ_FILTER_LINEAR);
    EXPECT_EQ(item->flags & C_ITEM_HW_VALID, 0u); // made again on next use
    t->get_size(w, h, d);
    EXPECT_EQ(h, 8u); // read again from the new map (the old one is 4 x 2)
    EXPECT_EQ(w, 4u);

    // A broken file keeps the texture of the last good one, its size included.
    const auto kept = [&] {
        tobj_t* now = tobj_of(item);
        EXPECT_EQ(map_name(now, 0), "/tex/face1.tga");
        uint32_t kw = 0, kh = 0, kd = 0;
        now->get_size(kw, kh, kd);
        EXPECT_EQ(kw, 4u);
        EXPECT_EQ(kh, 8u);
    };
    // The first is a bare header without a map, the second is shorter than a header. A first load
    // of such a file gives the not-found texture; a reload answers with a code and leaves the item
    // as it was.
    for (const std::string& broken :
         {tobj_bytes("map /tex/a.tga").substr(0, 40), std::string("garbage")}) {
        write_file("/t.tobj", broken);
        EXPECT_EQ(item->reload(), RESOURCE_RELOAD_NOT_IN_PLACE);
        kept();
    }
    remove_file("/t.tobj");
    EXPECT_EQ(item->reload(), RESOURCE_RELOAD_NOT_IN_PLACE);
    kept();

    // A map whose image does not reload answers its code, and the old texture stays.
    c_item_ptr_t png = load("/tex/p.png");
    write_file("/t.tobj", tobj_bytes("map /tex/p.png"));
    EXPECT_EQ(item->reload(), RESOURCE_RELOAD_UNSUPPORTED);
    kept();
}

TEST_F(RTexobjTest, TheTextureSizeOfAnItemComesFromItsFirstMap) {
    write_file("/t.tobj", tobj_bytes("type cube\nmap /tex/face1.tga\nmap /tex/face0.tga\n"
                                     "map /tex/face2.tga\nmap /tex/face3.tga\n"
                                     "map /tex/face4.tga\nmap /tex/face5.tga"));
    // face1 comes first, so the expected 4 x 8 can be told from the 8 x 8 of face0.
    c_item_ptr_t item = load("/t.tobj");
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(gfx_texture_size(item.get(), w, h));
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 8u);
    c_item_ptr_t image = load("/tex/a.tga");
    EXPECT_FALSE(gfx_texture_size(image.get(), w, h));
    EXPECT_FALSE(gfx_texture_size(nullptr, w, h));
}

TEST_F(RTexobjTest, LoadedTextureObjectsHoldTheModuleGuard) {
    vprocess_t* guard = render_module_guard();
    ASSERT_NE(guard, nullptr);
    const int32_t holds = guard->hold_count;
    write_file("/t.tobj", tobj_bytes("map /tex/a.tga"));
    c_item_ptr_t item = load("/t.tobj");
    EXPECT_TRUE(item->unit->is_kind_of(&r_texobj_u::descriptor));
    EXPECT_EQ(guard->hold_count, holds + 1);
    item.reset();
    // An unused item may stay in memory after its last pointer is gone, and would keep its hold on
    // the guard; the flush destroys it.
    mm_flush_unused(nullptr);
    EXPECT_EQ(guard->hold_count, holds);
}

} // namespace
} // namespace kelvo
