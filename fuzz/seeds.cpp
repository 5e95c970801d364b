// Writes the seed corpus of every fuzz target into <folder>/<target>/, made by the tests' own
// fixture writers (zip archives, Targa, PNG and DDS images) and by the program's writers (SII
// units, `.def` trees, enciphered files), beside small texts of each format's constructs.
#include "../tools/modelwrite.h"
#include "../tools/tobj_desc.h"
#include "effects/btr_fixtures.h"
#include "kernel/image_test_fixtures.h"
#include "kernel/msg.h"
#include "media/theora_fixtures.h"
#include "sound/ogg_fixtures.h"
#include "ufs/cipher_scramble.h"
#include "ufs/ufs_test_util.h"
#include "units/def/def.h"
#include "units/sii_test_support.h"
#include "world/base_ctrl.h"
#include "world/high_score_text.h"
#include "world/items/area_items.h"
#include "world/items/buildings_item.h"
#include "world/items/bus_stop_item.h"
#include "world/items/mission_items.h"
#include "world/items/model_items.h"
#include "world/items/mover_items.h"
#include "world/items/road_item.h"
#include "world/items/sign_item.h"
#include "world/map_file.h"
#include "editor_fuzz.h"
#include "undo_fuzz.h"
#include "world_fuzz.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace kelvo;
using namespace image_test;

namespace {

namespace fs = std::filesystem;

fs::path out_folder;

void seed(const char* target, const std::string& name, const std::string& bytes) {
    write_host_file(out_folder / target / name, bytes);
}

// The header "3nK", version 1, the parameter and the scrambled bytes, as tools/encipher writes.
std::string encipher(const std::string& plain, uint8_t parameter) {
    std::string out("3nK\x01\x00", 5);
    out += char(parameter);
    std::string scrambled(plain.size(), '\0');
    cipher_scramble(reinterpret_cast<const uint8_t*>(plain.data()),
                    reinterpret_cast<uint8_t*>(scrambled.data()), plain.size(), parameter);
    return out + scrambled;
}

void zip_seeds() {
    using namespace ufs_test;
    seed("zip", "stored_and_deflated.krv",
         zip_build({{"def/", ""},
                    {"def/world/road.def", test_bytes(3000, 1), 8},
                    {"def/a.def", "def a { k:1 }", 0},
                    {"empty.bin", "", 8},
                    {"material/m.mat", test_bytes(200, 2), 8}},
                   "comment"));
    seed("zip", "hosts.krv",
         zip_build({{"dos/", "", 0, HOST_MSDOS},
                    {"dos/file.txt", "dos file", 0, HOST_MSDOS},
                    {"ntfs/", "", 0, HOST_NTFS},
                    {"ntfs/x.txt", "ntfs file", 8, HOST_NTFS},
                    {"link", "target", 0, HOST_UNIX, 0120777u << 16}}));
    seed("zip", "odd_entries.krv",
         zip_build({{"a.txt", "first", 0},
                    {"a.txt", "second", 0},
                    {"b.bin", "bzip2 data", 12},
                    {"c.bin", test_bytes(500, 3), 8, HOST_UNIX, 0xFFFFFFFF, 7}}));
    seed("zip", "empty.krv", zip_build({}));
    // Once failed: the target counted the messages of every input together, so that a run
    // stopped at its cap after enough inputs that log. Each of these logs 6,000 lines, one per
    // entry of an unsupported method; together they pass the cap of one input.
    std::vector<zip_entry_t> unsupported;
    for (int i = 0; i < 6000; ++i)
        unsupported.push_back({"u" + std::to_string(i), "", 12});
    seed("zip", "unsupported_a.krv", zip_build(unsupported));
    seed("zip", "unsupported_b.krv", zip_build(unsupported, "b"));
    // Once failed: folders named "." and ".." made the tree walk list a folder inside itself.
    seed("zip", "dot_folders.krv",
         zip_build({{"./", ""}, {"a/./", ""}, {"a/../", ""}, {"a/b.txt", "b", 0}}));
}

// Targa: every image type with each pixel depth it takes, raw and run-length encoded.
std::string tga_rle(const std::string& pixels, uint32_t pixel_bytes) {
    std::string out;
    const size_t n = pixels.size() / pixel_bytes;
    for (size_t i = 0; i < n;) {
        size_t run = 1;
        while (i + run < n && run < 128 &&
               pixels.compare(i * pixel_bytes, pixel_bytes, pixels, (i + run) * pixel_bytes,
                              pixel_bytes) == 0)
            ++run;
        if (run > 1) {
            out += char(0x80 | (run - 1));
            out += pixels.substr(i * pixel_bytes, pixel_bytes);
        } else {
            out += char(0);
            out += pixels.substr(i * pixel_bytes, pixel_bytes);
        }
        i += run;
    }
    return out;
}

void tga_seeds() {
    struct kind_t {
        const char* name;
        uint8_t type;
        uint8_t depth;
        uint8_t map_bits;
    };
    const kind_t kinds[] = {{"bgr", 2, 24, 0},
                            {"bgra", 2, 32, 0},
                            {"grey", 3, 8, 0},
                            {"mapped24", 1, 8, 24},
                            {"mapped32", 1, 8, 32}};
    for (const kind_t& k : kinds) {
        for (uint8_t descriptor : {uint8_t(0x20), uint8_t(0x00)}) {
            const uint32_t w = 4, h = 2, bytes = k.depth / 8;
            std::string pixels;
            for (uint32_t i = 0; i < w * h * bytes; ++i)
                pixels += char(i < w * bytes ? 7 : i * 13);
            std::string map;
            const uint16_t map_length = k.map_bits ? 4 : 0;
            for (uint32_t i = 0; i < map_length * (k.map_bits / 8u); ++i)
                map += char(i * 29);
            if (k.map_bits)
                for (char& c : pixels)
                    c = char(uint8_t(c) % map_length);
            tga_header_t header{.type = k.type,
                                .width = w,
                                .height = h,
                                .depth = k.depth,
                                .descriptor = descriptor,
                                .map_type = uint8_t(k.map_bits ? 1 : 0),
                                .map_length = map_length,
                                .map_bits = k.map_bits};
            const std::string suffix = descriptor ? "_top" : "_bottom";
            seed("tga", std::string(k.name) + suffix + ".tga", tga_header(header) + map + pixels);
            header.type = uint8_t(k.type + 8);
            seed("tga", std::string(k.name) + suffix + "_rle.tga",
                 tga_header(header) + map + tga_rle(pixels, bytes));
        }
    }
    seed("tga", "with_id.tga",
         tga_header({.type = 3, .width = 2, .height = 2, .depth = 8, .id_length = 5}) + "ident" +
             "abcd");
    // Past the drawn texture's maximum size, odd sides: reduced on the CPU for the upload.
    for (const auto& [w, h, depth] :
         {std::tuple{67u, 3u, 8u}, std::tuple{1u, 65u, 24u}, std::tuple{33u, 17u, 32u}}) {
        std::string pixels;
        for (uint32_t i = 0; i < w * h * depth / 8; ++i)
            pixels += char(i * 31);
        seed("tga", "large_" + std::to_string(w) + "x" + std::to_string(h) + ".tga",
             tga_header({.type = uint8_t(depth == 8 ? 3 : 2),
                         .width = uint16_t(w),
                         .height = uint16_t(h),
                         .depth = uint8_t(depth)}) +
                 pixels);
    }
}

void png_seeds() {
    struct kind_t {
        const char* name;
        int color;
        int depth;
        uint32_t channels;
    };
    const kind_t kinds[] = {
        {"rgb", PNG_COLOR_TYPE_RGB, 8, 3},         {"rgba", PNG_COLOR_TYPE_RGBA, 8, 4},
        {"grey", PNG_COLOR_TYPE_GRAY, 8, 1},       {"grey_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2},
        {"rgb16", PNG_COLOR_TYPE_RGB, 16, 3},      {"grey2", PNG_COLOR_TYPE_GRAY, 2, 1},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, 1}, {"palette4", PNG_COLOR_TYPE_PALETTE, 4, 1}};
    for (const kind_t& k : kinds) {
        for (bool interlaced : {false, true}) {
            png_image_t image{.width = 4,
                              .height = 4,
                              .color = k.color,
                              .depth = k.depth,
                              .interlaced = interlaced};
            const uint32_t row_bytes = (4 * k.channels * uint32_t(k.depth) + 7) / 8;
            for (uint32_t y = 0; y < 4; ++y) {
                std::vector<uint8_t> row(row_bytes);
                for (uint32_t x = 0; x < row_bytes; ++x)
                    row[x] = uint8_t(k.color == PNG_COLOR_TYPE_PALETTE ? (x + y) % 3 : x * 40 + y);
                image.rows.push_back(row);
            }
            if (k.color == PNG_COLOR_TYPE_PALETTE) {
                image.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
                image.trns = {0, 128};
            }
            seed("png", std::string(k.name) + (interlaced ? "_interlaced" : "") + ".png",
                 png_encode(image));
        }
    }
    seed("png", "header_only.png", png_signature_ihdr(16, 16, 8, 2));
    // Past the drawn texture's maximum size: reduced on the CPU for the upload.
    png_image_t large{.width = 41, .height = 5, .color = PNG_COLOR_TYPE_RGB, .depth = 8};
    for (uint32_t y = 0; y < large.height; ++y)
        large.rows.push_back(std::vector<uint8_t>(large.width * 3, uint8_t(y * 50)));
    seed("png", "large_41x5.png", png_encode(large));
    // Once failed: a text chunk declaring 1.7 GB was allocated and cleared whole.
    seed("png", "huge_chunk.png",
         png_signature_ihdr(4, 4, 4, 3) + std::string("\x69\x43\x43\x50zTXt", 8) + "xx");
}

void dds_seeds() {
    struct kind_t {
        const char* name;
        dds_header_t header;
        uint32_t block_bytes; // per 4x4 block, or 0 for pixel formats
        uint32_t pixel_bytes;
    };
    const kind_t kinds[] = {
        {"dxt1", {}, 8, 0},
        {"dxt3", {.fourcc = "DXT3"}, 16, 0},
        {"dxt5", {.fourcc = "DXT5"}, 16, 0},
        {"bgra",
         {.pf_flags = 0x41,
          .fourcc = "\0\0\0\0",
          .red = 0xFF0000,
          .green = 0xFF00,
          .blue = 0xFF,
          .alpha = 0xFF000000},
         0,
         4},
        {"rgb",
         {.pf_flags = 0x40, .fourcc = "\0\0\0\0", .red = 0xFF, .green = 0xFF00, .blue = 0xFF0000},
         0,
         3},
        {"alpha", {.pf_flags = 0x2, .fourcc = "\0\0\0\0", .alpha = 0xFF}, 0, 1},
        {"luminance", {.pf_flags = 0x20000, .fourcc = "\0\0\0\0", .red = 0xFF}, 0, 1},
        {"luminance_alpha",
         {.pf_flags = 0x20001, .fourcc = "\0\0\0\0", .red = 0xFF, .alpha = 0xFF00},
         0,
         2},
    };
    for (const kind_t& k : kinds) {
        for (uint32_t levels : {1u, 3u}) {
            dds_header_t header = k.header;
            header.width = header.height = 8;
            header.mip_count = levels;
            if (levels > 1)
                header.flags |= 0x20000;
            std::string data = dds_header(header);
            for (uint32_t l = 0, size = 8; l < levels; ++l, size = std::max(1u, size / 2)) {
                const uint32_t blocks = (size + 3) / 4;
                const uint32_t n =
                    k.block_bytes ? blocks * blocks * k.block_bytes : size * size * k.pixel_bytes;
                for (uint32_t i = 0; i < n; ++i)
                    data += char(i * 7 + l);
            }
            seed("dds", std::string(k.name) + "_" + std::to_string(levels) + ".dds", data);
        }
    }
    // Past the drawn texture's maximum size with one level and with a short chain: reduced
    // on the CPU, or the chain's levels skipped, for the upload.
    for (const auto& [w, h, levels] : {std::tuple{70u, 9u, 1u}, std::tuple{64u, 64u, 3u}}) {
        dds_header_t header = kinds[3].header;
        header.width = w;
        header.height = h;
        header.mip_count = levels;
        if (levels > 1)
            header.flags |= 0x20000;
        std::string data = dds_header(header);
        for (uint32_t l = 0; l < levels; ++l)
            data += std::string(std::max(w >> l, 1u) * std::max(h >> l, 1u) * 4, char(0x5A + l));
        seed("dds",
             "large_" + std::to_string(w) + "x" + std::to_string(h) + "_" + std::to_string(levels) +
                 ".dds",
             data);
    }
}

const char* const sii_texts[] = {
    "SiiNunit\r\n{\r\nbase_vehicle_data : coach.city01 {\r\n name: city_coach\r\n"
    " model: \"/vehicle/city_coach/body.kmd\"\r\n animated_model: \"null\"\r\n"
    " look_name: default\r\n variant_name: \"\"\r\n"
    " collision: \"/vehicle/city_coach/body.kmc\"\r\n rwheel_model: \"/vehicle/wheel/w1.kmd\"\r\n"
    " wheel_mass: 80\r\n rwheel_positions: 2\r\n"
    " rwheel_positions[0]: (&bf666666, &3ee66666, &40466666)\r\n"
    " rwheel_positions[1]: (&3f666666, &3ee66666, &40466666)\r\n wheel_radius: &3ec28f5c\r\n"
    " thook_position: (0, &3f333333, &c0b9999a)\r\n game_points: 250\r\n}\r\n\r\n}\r\n",
    "SiiNunit\n{\ntest_values : a {\n@include \"/unit/input.sii\"\n}\n}\n",
    "SiiNunit\n{\n# comment\n// comment\n/* block\ncomment */\ntest_values : .b {\n"
    " int_array[]: 1\n int_array[]: -2\n float_value: 1.5e3\n string_value: \"x\\ty\\\"\"\n"
    " bool_array: 2\n bool_array[0]: true\n bool_array[1]: false\n token_value: abc_1\n"
    " link_value: a\n owner_value: _nameless.12ab\n}\ntest_values : _nameless.12ab {\n}\n"
    "test_values : a {\n}\n}\n",
    "SiiNunit\n{\ntest_code : c {\n code: 1\n}\ntest_extra : e {\n models: 1\n"
    " models[0]: \"/t/a.tga\"\n}\ntest_hooked : h {\n}\n}\n",
};

// SII texts that once failed: an array count that reserved gigabytes before any element.
const char* const sii_failed_texts[] = {
    "SiiNunit\n{\ntest_values : a {\n float4_array: 444444444\n}\n}\n",
};

// SII: the writer's text of units of every test class (every attribute type in its written
// form, owners and links between them), plain and enciphered, and texts of the reader's
// constructs.
void sii_seeds() {
    resource_unit_tie_t::install();
    {
        test_unit_system_t units;
        for (const unit_descriptor_t* d : {&test_vehicle_u::descriptor, &test_extra_u::descriptor,
                                           &test_code_u::descriptor, &test_hooked_u::descriptor})
            units.bank.register_type(d);
        auto make = [&units](const unit_descriptor_t* d, const char* name) {
            unit_base_t* unit = units.system.create_unit(d);
            if (name)
                unit_set_name(true, name, static_cast<unit_t*>(unit));
            return unit;
        };
        auto* root = static_cast<test_values_u*>(make(&test_values_u::descriptor, "root"));
        auto* a = static_cast<test_values_u*>(make(&test_values_u::descriptor, nullptr));
        auto* l = static_cast<test_values_u*>(make(&test_values_u::descriptor, "l"));
        owner_ptr_t<unit_base_t> hold_root(root);
        owner_ptr_t<unit_base_t> hold_l(l);
        root->owner_value = a;
        root->link_value = l;
        a->link_value = root;
        root->int_array.append_copy(0xFFFFFFFF, -7);
        root->int_array.append_copy(0, 1 << 30);
        root->float_array.append_copy(0xFFFFFFFF, 0.1f);
        owner_ptr_t<unit_base_t> leaf(make(&test_leaf_u::descriptor, "leaf"));
        owner_ptr_t<unit_base_t> vehicle(make(&test_vehicle_u::descriptor, "coach.city01"));
        owner_ptr_t<unit_base_t> bare(make(&test_bare_u::descriptor, nullptr));
        const std::pair<const char*, unit_base_t*> saved[] = {{"values", root},
                                                              {"leaf", leaf.get()},
                                                              {"vehicle", vehicle.get()},
                                                              {"bare", bare.get()}};
        for (const auto& [name, unit] : saved) {
            auto_ptr_t<file_t> file(fs_create("/out.sii"));
            unit_save_t saver(file.get(), UTM_ALL);
            saver.add(unit);
            saver.write();
            saver.clear();
            file.reset();
            const std::string text = read_host_file(out_folder / "out.sii");
            seed("sii", std::string(name) + ".sii", text);
            seed("sii", std::string(name) + "_enciphered.sii", encipher(text, 0x5C));
        }
        fs::remove(out_folder / "out.sii");
        int i = 0;
        for (const char* text : sii_texts)
            seed("sii", "text" + std::to_string(i++) + ".sii", text);
        i = 0;
        for (const char* text : sii_failed_texts)
            seed("sii", "failed" + std::to_string(i++) + ".sii", text);
        hold_root.reset();
    }
    unit_flush_deferred_destroy();
    unit_resource_tie_delete();
}

const char* const def_texts[] = {
    "# comment\n// comment\ndef base { k:1 hex:0x10 oct:010 flag:TRUE }\n"
    "def a : base { j:\"two words\" p:\"< 1 2 3 >\" y:f(2) def b { k:-0.5 } }\n"
    "def x { def y { k:1 } } def c : /x.y {}\n",
    "def a { x:1 } def A { y:3 z:4 }\ndef a { def b { k:1 } } def a { def b { j:2 } }\n",
    "@include \"/def/input.def\"\ndef a {}\n",
    "extdefs \"/def/input.def\"\nextdefs \"other.def\"\n",
    "def a { x:\"open",
    "def translate { game_name:\"@@game_name@@@@game_name@@@@game_name@@\" cut:\"@@x\" }\n"
    "def roads { road_look_data0:\"nan|inf|1e39|-0.5|x|0x10|010|a|b|c|d|e\"\n"
    "profile_height0:\"1;2;'3;4'\" scheme0:\"p|0-1-\\\\-2|1\" p:\"< nan 1 2 >\" }\n",
};

// `.def`: texts of the grammar's constructs and the writer's form of their trees.
void def_seeds() {
    int i = 0;
    for (const char* text : def_texts) {
        const std::string name = "text" + std::to_string(i++);
        seed("def", name + ".def", text);
        def_t tree;
        if (!def_parse_buffer(uint32_t(strlen(text)), text, &tree, "", "(mem buffer)"))
            continue;
        auto_ptr_t<file_t> file(fs_create("/out.def"));
        tree.write(file.get(), "", -1);
        file.reset();
        seed("def", name + "_written.def", read_host_file(out_folder / "out.def"));
        seed("def", name + "_enciphered.def", encipher(text, 7));
    }
    fs::remove(out_folder / "out.def");
}

// The demo tables and texts with short rows, odd flags, a count beyond the rows and a sun
// model path.
const char* const env_table_texts[] = {
    "def sun_data { tunnel_light:\"< 1 2 3 >\" sun_count:3\n"
    "sun0:\"a | 1 2 | 3 | 4 | 5 | 6 | 7 8 9 | True | true | /model/sun.kmd\"\n"
    "sun1:\"\\\"q|r\\\" | x y z\" }\n",
    "def sky_data { skybox_prefix:\" /sky/ \" sky_count:2\n"
    "sky00:\"n | t.tobj | | 255 255 255 | 0.5 | true | false\" sky01:\"|||||||||\" }\n",
    "def sun_data { sun_count:4294967295 } def sky_data { sky_count:-1 }\n",
};

void env_table_seeds() {
    for (const char* name : {"sun_data.def", "sky_data.def"})
        seed("env_table", name, read_host_file(fs::path(KELVO_FUZZ_DATA) / "def" / name));
    int i = 0;
    for (const char* text : env_table_texts)
        seed("env_table", "text" + std::to_string(i++) + ".def", text);
}

const char* const script_texts[] = {
    ("set g_number 12\nset g_name \"two words\" # comment\r\nuset late_value 3\n"
     "echo $g_number ${g_name}\ng_ratio 0.25\ng_ratio\n"),
    "set g_locked 2\nset g_checked xyz\nset g_checked \\#escaped\nunknown_command 1\n\n\n",
    "exec /home/input.cfg\necho nested\n",
    "exec\nexec /missing.cfg\necho\nset\nuset\nset g_new\n",
};

void script_seeds() {
    int i = 0;
    for (const char* text : script_texts)
        seed("script", "text" + std::to_string(i++) + ".cfg", text);
    // Once failed: a script that runs itself three times ran 3^16 times.
    seed("script", "exec_thrice.cfg",
         "exec /home/input.cfg\nexec /home/input.cfg\nexec /home/input.cfg\n");
}

void cipher_seeds() {
    seed("cipher", "plain.bin", "SiiNunit\n{\n}\n");
    seed("cipher", "empty_enciphered.bin", encipher("", 1));
    for (uint8_t parameter : {uint8_t(0), uint8_t(0x5C), uint8_t(255)})
        seed("cipher", "enciphered_" + std::to_string(parameter) + ".bin",
             encipher("def a { k:1 }\n" + ufs_test::test_bytes(300, parameter), parameter));
}

} // namespace

// The program languages: texts of their constructs.
void lang_seeds() {
    seed("ffix", "stages.fgl",
         "!!FFIX1.0\n#var float4 k : 1\nFFIX {\n  REPLACE { }\n"
         "  COMBINE { CONST = {1, 0.5}; RGB { RESULT = 2 * DOT(TEX, PRIMARY); }"
         " ALPHA { RESULT = TEX[1].ALPHA; } }\n"
         "  COMBINE4 { RGB { RESULT = LERP(CONST, TEX, PREV); } }\n}\n");
    seed("ffix", "expressions.fgl",
         "COMBINE { RGB { RESULT = TEX * PREV + CONST - 0.5; } }\n"
         "COMBINE { A { TEX[2] = 4 * (UNSIGNED_INVERT(TEX.RGB) + ONE * COL[0]); } }\n");
    seed("nvrc", "combiners.nvrc",
         "!!RC1.0\n{ const0 = {1, 0.5};\n"
         "  { const1 = {0.25}; rgb { spare0 = tex0 * col0 + tex1 * col1; scale_by_two(); }\n"
         "    alpha { spare1 = lerp(tex0.a, tex1, tex2); } }\n"
         "  { rgb { spare0 = tex0 . col0; discard = -expand(one) * zero; spare1 = mux(); } }\n"
         "  clamp_color_sum(); final_product = spare0 * col1;\n"
         "  out.rgb = lerp(tex0, spare0, unsigned_invert(final_product)) + color_sum;\n"
         "  out.a = tex0;\n}\n");
    seed("nvrc", "shaders.nvrc",
         "!!TS1.0\ntexture_2d();\noffset_2d_scale(tex0, 1, 0, 0, 1, 0.5, 2);\n"
         "dot_product_reflect_cube_map_const_eye_1of3(expand(tex1), 0, 0, 1);\n"
         "cull_fragment(less, gequal, less, less);\nRC out.rgb = tex0;\n");
    seed("atifs", "passes.atifs",
         "!!ATIfs1.0\nStartConstants;\n  Constant c0 = {1, 0.5, 0, 1};\nEndConstants;\n"
         "StartPrelimPass;\n  SampleMap r0, t0.str;\n  MUL r1.rgb.2x, r0, c0.a.neg;\nEndPass;\n"
         "StartOutputPass;\n  PassTexCoord r2, r1.stq;\n"
         "  MAD r0.a.sat, r1, color0.b.neg.2x.bias.comp, 1;\nEndPass;\n");
}

namespace {

// Every file of the demo data whose name ends in one of the suffixes, as a seed of the target.
void data_seeds(const char* target, std::initializer_list<const char*> suffixes,
                const std::string& prefix = "") {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(KELVO_FUZZ_DATA)) {
        const std::string name = entry.path().filename().string();
        for (const char* suffix : suffixes) {
            const std::string s(suffix);
            if (!entry.is_regular_file() || name.size() < s.size() ||
                name.compare(name.size() - s.size(), s.size(), s) != 0)
                continue;
            std::ifstream file(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
            if (s == ".tobj.desc") { // the description, written as the tool writes it
                tobj_desc::description_t d;
                std::string error;
                if (!tobj_desc::parse(bytes, d, error))
                    continue;
                bytes = tobj_desc::write(d);
            }
            seed(target, name, prefix + bytes);
        }
    }
}

// One byte class repeated to 1 MiB: a scan that is quadratic in a run of one token class
// shows as a timeout.
void run_seeds(const char* target, std::initializer_list<const char*> runs) {
    int i = 0;
    for (const char* unit : runs) {
        std::string text;
        const std::string u(unit);
        while (text.size() < (size_t(1) << 20))
            text += u;
        seed(target, "run" + std::to_string(i++), text);
    }
}

const char* const text_runs[] = {"a", "7", "{", "\"", "\x01", "\n", "#", "-"};

void render_seeds() {
    data_seeds("mat", {".mat"});
    seed("mat", "indexed.mat",
         "material : \"dry.void\" {\n texture : \"checker.tobj\"\n"
         " texture[7] : \"/material/demo/checker.tobj\"\n normalmap[2] : \"checker.tobj\"\n"
         " diffuse : { 1, 0.5, .25, 1 }\n aux[8] : { 1 }\n color[11] : { 2 }\n"
         " queue_bias : 010 # comment\n substance : \"concrete\"\n notfound\n}\n");
    data_seeds("rfx", {".rfx"});
    // Drawn: pass files of the wrong kinds in every slot, missing files, an unknown pass
    // class, a technique without passes and one for a path that is not drawn.
    auto pass = [](const char* cls, const char* state, const char* texture, const char* vertex,
                   const char* fragment) {
        return std::string("pass { class : \"") + cls + "\" state_setup : \"" + state +
               "\" texture_setup : \"" + texture + "\" vertex_setup : \"" + vertex +
               "\" fragment_setup : \"" + fragment + "\" }\n";
    };
    seed("rfx", "wrong_kinds.rfx",
         "effect \"w\" { render { class : \"dry\" flags : 259 technique_count : 3\n"
         "technique { predicate { path : arb } pass_count : 2\n" +
             pass("default", "/effect/generic/dry.vp", "/effect/generic/solid.rs",
                  "/material/demo/checker.tobj", "/effect/generic/diffuse.ts") +
             pass("nosuch", "/none.rs", "/none.ts", "/none.vgl", "/none.fgl") +
             "}\ntechnique { predicate { path : arb2 } pass_count : 1\n" +
             pass("default", "/effect/generic/diffuse.ts", "/effect/generic/dry.fp",
                  "/effect/generic/dry.fp", "/effect/generic/dry.vp") +
             "}\ntechnique { predicate { path : nv4x } pass_count : 0\n}\n} }\n");
    seed("rfx", "yuv_without_planes.rfx",
         "effect \"y\" { render { class : \"yuv2rgb\" flags : 0 technique_count : 1\n"
         "technique { predicate { path : arb2 } pass_count : 1\n" +
             pass("default", "/effect/generic/solid.rs", "/effect/generic/yuv2rgb.ts",
                  "/effect/generic/yuv2rgb.vp", "/effect/generic/yuv2rgb.fp") +
             "} } }\n");
    data_seeds("ts", {".ts"});
    seed("ts", "bindings.ts",
         "diffuse : material.texture[0]\nbump : material.normalmap[2]\n"
         "// comment\nsky : \"/material/demo/checker.tobj\"\nspec : material.texture[7]\n");
    // Drawn: every texture slot naming what is not a texture object, the effect one that
    // binds three planes the material does not have.
    seed("mat", "wrong_kinds.mat",
         "material : \"yuv2rgb\" {\n texture : \"/effect/generic/solid.rs\"\n"
         " texture[1] : \"/material/demo/checker.mat\"\n texture[2] : "
         "\"/material/demo/checker.tga\"\n"
         " normalmap : \"/none.tobj\"\n aux[0] : { 1e38, -1e38, 0, 1 }\n}\n");
    data_seeds("rs", {".rs"});
    seed("rs", "blocks.rs",
         "# pass state\nblend {\n  src : src_alpha\n  dst : one\n}\n"
         "color { write : true true true false }\nalpha { func : gequal ref : 0.5 }\n"
         "depth { func : lequal write : false offset : 1.5 }\ncull { face : back }\n"
         "sample_alpha_to_coverage\n");
    data_seeds("tobj", {".tobj.desc"});
    seed("font", "pages.font",
         "# font\nvert_span : 12\nline_spacing : 14\nimage : /font/default_0.mat\n"
         "image : /material/demo/sign.mat\n$65, 0, 0, 8, 12, 0, 1, 8\n"
         "$66, 8, 0, 8, 12, 0, 1, 8\n$255, 16, 0, 4, 12, -1, 1, 5\n"
         "kern : $65, $66, -1\nkern : $65, $86, -2\nkern : $66, $65, 1\n");
    // The program kinds by first byte: 0 .vp, 1 .fp, 2 .vgl, 3 .fgl.
    data_seeds("program", {".vp"}, std::string(1, '\0'));
    data_seeds("program", {".fp"}, std::string(1, '\1'));
    data_seeds("program", {".vgl"}, std::string(1, '\2'));
    data_seeds("program", {".fgl"}, std::string(1, '\3'));
    seed("program", "params.vp",
         std::string(1, '\0') +
             "!!ARBvp1.0\n#var float4x4 mvp : : c[0], 4 : 1 : 1\n"
             "#var float4 IN.pos : $vin.POSITION : POSITION : 0 : 1\n"
             "#var float2 IN.uv : $vin.TEXCOORD0 : TEXCOORD0 : 0 : 1\n"
             "#var sampler2D tex : TEXUNIT0 : texunit 2 : 0 : 1\n"
             "#var float4 light[0] : c[4]\n#var float4 w : ATTR3\n"
             "#var float4 k : COMBINER_STAGE_CONST1[2]\n"
             "#var float m [1] <null atom> [2] : null\nMOV result.position, vertex.position;\n");
    for (const char* target : {"font", "mat", "rfx", "ts", "rs"})
        run_seeds(target, {text_runs[0], text_runs[1], text_runs[2], text_runs[3], text_runs[4],
                           text_runs[5], text_runs[6], text_runs[7]});
    for (char kind = 0; kind < 4; ++kind) {
        int i = 0;
        for (const char* unit : {"a", "#var ", "7", "\x01", "\n", ":"}) {
            std::string text(1, kind);
            while (text.size() < (size_t(1) << 20))
                text += unit;
            seed("program", "run" + std::to_string(int(kind)) + "_" + std::to_string(i++), text);
        }
    }
}

void binding_seeds() {
    seed("binding", "controls.def",
         "def commands {\r\n\tdef f10 {\r\n\t\tcommand:\"screenshot\"\r\n\t\tid:\"1\"\r\n"
         "\t}\r\n\tdef grave {\r\n\t\tcommand:\"t_fire console\"\r\n\t\tprivileged:\"1\"\r\n"
         "\t}\r\n}\r\ndef impulses {\r\n\tdef uarrow {\r\n\t\tid:\"1\"\r\n"
         "\t\timpulse:\"forward\"\r\n\t}\r\n\tdef w {\r\n\t\tid:\"2\"\r\n"
         "\t\timpulse:\"forward\"\r\n\t}\r\n}\r\n");
    seed("binding", "odd.def",
         "def commands { def a { command:\"\" } def zz { command:\"x\" } }\n"
         "def impulses { def s { impulse:\"horn\" id:\"7\" } def e { impulse:\"nothing\" } }\n");
    run_seeds("binding", {"a", "7", "{", "\"", "\x01", "\n", "#", "def a {", "def a { } "});
}

void media_seeds() {
    seed("ogg", "mono.ogg", ogg_test::encode_tone(1, 22050, 2000, 440));
    seed("ogg", "stereo.ogg", ogg_test::encode_tone(2, 44100, 3000, 300));
    seed("ogg", "empty.ogg", ogg_test::encode_tone(1, 8000, 0, 440));
    theora_test::video_desc_t small;
    small.width = 16;
    small.height = 16;
    small.frames = 3;
    seed("ogv", "small.ogv", theora_test::encode_video(small));
    seed("ogv", "clip.ogv", theora_test::encode_video(theora_test::video_desc_t{}));
    theora_test::video_desc_t claimed = small;
    claimed.claimed_width = 64;
    claimed.claimed_height = 32;
    seed("ogv", "claimed.ogv", theora_test::encode_video(claimed));
    theora_test::video_desc_t broken = small;
    broken.break_comment_header = true;
    seed("ogv", "broken_comment.ogv", theora_test::encode_video(broken));
    seed("ogv", "with_audio.ogv",
         theora_test::multiplex(theora_test::encode_video(small),
                                ogg_test::encode_tone(1, 22050, 1000, 440)));
}

} // namespace

// Model files from the model writer: a rigid and a skinned geometry with locators, a descriptor
// with string and integer attributes, collision with every kind of record, and animations with
// and without root motion.
void model_seeds() {
    using namespace model_write;
    geometry_t rigid;
    rigid.pieces = {make_box(1, 1, 1), make_cylinder(0.4f, 0.25f, 6)};
    rigid.pieces[1].material = 1;
    rigid.pieces[0].tangents.assign(rigid.pieces[0].positions.size(), vec4_t{1, 0, 0, 1});
    rigid.pieces[1].tangents.assign(rigid.pieces[1].positions.size(), vec4_t{1, 0, 0, 1});
    rigid.parts = {{"body", 1, 0, 1, 0}, {"wheel", 1, 1, 1, 1}};
    rigid.locators = {{"bb", true, "wheel.hub", {{0, 0, 0}, 1, {1, 0, 0, 0}}},
                      {"light", false, "", {{0, 1, 0}, 1, {1, 0, 0, 0}}}};
    seed("kmg", "rigid.kmg", write_geometry(rigid));
    geometry_t skinned;
    skinned.pieces = {make_strip(2, 0.5f, 3)};
    skinned.parts = {{"strip", 1, 0, 0, 0}};
    skinned.bones.resize(2);
    skinned.bones[1].parent = 0;
    seed("kmg", "skinned.kmg", write_geometry(skinned));

    descriptor_t d;
    d.material_count = 2;
    d.looks = {"clean", "dirty"};
    d.materials = {{"/material/a.mat", "b.mat"}, {"c.mat", "/d.mat"}};
    d.variants = {"default", "open"};
    d.parts = {{{"visible", MODEL_ATTRIBUTE_INT, {1, 0}, ""},
                {"surface", MODEL_ATTRIBUTE_TEXT, {}, "metal"}},
               {{"visible", MODEL_ATTRIBUTE_UINT, {0, 1}, ""}}};
    seed("kmd", "two_parts.kmd", write_descriptor(d));

    collision_t c;
    c.materials = {3, 4};
    for (uint32_t kind : {1u, 2u, 3u, 4u, 5u, 7u}) {
        primitive_t p;
        p.kind = kind;
        p.material = kind % 2;
        c.primitives.push_back(p);
    }
    c.meshes = {{{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}}};
    seed("kmc", "every_kind.kmc", write_collision(c));
    c.primitives.clear();
    seed("kmc", "empty.kmc", write_collision(c));

    animation_t a;
    a.durations = {0.25f, 0.25f, 0.5f};
    a.track_bones = {0, 1};
    a.keys.assign(6, model_key_t{{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0}, {1, 1, 1}});
    seed("kma", "plain.kma", write_animation(a));
    a.root_translations.assign(3, vec3_t{1, 0, 0});
    a.root_rotations.assign(3, quat_t{1, 0, 0, 0});
    seed("kma", "root_motion.kma", write_animation(a));
    a.durations = {1e-10f, 1e-10f, 1e-10f};
    seed("kma", "tiny_intervals.kma", write_animation(a));
    a.durations = {1, -1, 1};
    seed("kma", "mixed_signs.kma", write_animation(a));
}

// Stamp files: the demo arrow, sizes at their limits, files cut short and files with bytes
// beyond the cells.
void stamp_seeds() {
    const std::string arrow = std::string("\n\n") +
                              "0000990000000999900000999999000999999990000099000000009900000000"
                              "990000000099000000009900000000990000";
    seed("stamp", "arrow.stamp", arrow);
    seed("stamp", "empty.stamp", "");
    seed("stamp", "width_only.stamp", std::string(1, '\x05'));
    seed("stamp", "no_cells.stamp", std::string("\x00\x07", 2));
    seed("stamp", "cut_short.stamp", arrow.substr(0, 40));
    seed("stamp", "trailing.stamp", arrow + "trailing bytes");
    seed("stamp", "largest.stamp", std::string("\xff\xff") + std::string(255 * 255, '\x80'));
    seed("stamp", "largest_cut.stamp", std::string("\xff\xff\x01\x02", 4));
}

// Map records: an item's base record and node records with item indices inside, outside and
// none, unknown flag bits, and records cut short.
void map_record_seeds() {
    auto put = [](std::string& out, const void* p, size_t n) {
        out.append(static_cast<const char*>(p), n);
    };
    std::string base;
    const float bounds[10] = {-1, -2, -3, -4, -5, 1, 2, 3, 4, 5};
    put(base, bounds, sizeof bounds);
    const uint32_t flags = 0x80000011;
    put(base, &flags, 4);
    base.push_back('\x07');
    auto node = [&](uint32_t backward, uint32_t forward, uint32_t node_flags) {
        std::string out;
        const float position_direction[6] = {10.0f, 0.5f, -3.0f, 0.0f, 0.0f, 1.0f};
        put(out, position_direction, sizeof position_direction);
        put(out, &backward, 4);
        put(out, &forward, 4);
        put(out, &node_flags, 4);
        out.push_back('\x02');
        return out;
    };
    const std::string nodes = node(0, 1, 0x1) + node(0xFFFFFFFF, 0xFFFFFFFF, 0x40000006) +
                              node(3, 7, 0x2000008) + node(0xFFFFFFFE, 2, 0);
    seed("map_record", "four_nodes.bin", base + nodes);
    seed("map_record", "imported.bin", std::string(1, '\x02') + base.substr(1) + nodes);
    seed("map_record", "empty.bin", "");
    seed("map_record", "base_cut.bin", base.substr(0, 41));
    seed("map_record", "node_cut.bin", base + nodes.substr(0, 50));
}

// Clipboards: a map body without the editor's trailer, so the small map above serves, whole,
// empty, cut in its nodes and its map vector, with a node count past its records, and with the
// editor's trailer that a clipboard never has; and the map with the items a paste must repair.
void edit_clipboard_seeds(const std::string& map, const std::string& empty,
                          const std::string& repaired) {
    seed("edit_clipboard", "repaired.mbd", repaired);
    seed("edit_clipboard", "areas.mbd", map);
    seed("edit_clipboard", "empty.mbd", empty);
    seed("edit_clipboard", "node_cut.mbd", map.substr(0, map.size() - 30));
    seed("edit_clipboard", "vector_cut.mbd", map.substr(0, map.size() - 4));
    std::string counted = map;
    const uint32_t nodes = 0x00FFFFFF;
    memcpy(counted.data() + 4, &nodes, 4);
    seed("edit_clipboard", "node_count.mbd", counted);
    std::string trailer(MAP_EDITOR_MAGIC, MAP_EDITOR_MAGIC_SIZE);
    trailer.append(16, '\0');
    seed("edit_clipboard", "trailer.mbd", map + trailer);
}

// The same map as the editor writes it: with its trailer, without one, with a camera out of
// range, and cut in the trailer.
void edit_map_seeds(const std::string& map) {
    std::string trailer(MAP_EDITOR_MAGIC, MAP_EDITOR_MAGIC_SIZE);
    for (float value : {120.0f, 250.0f, -64.0f, 0.3f})
        trailer.append(reinterpret_cast<const char*>(&value), 4);
    seed("edit_map", "trailer.mbd", map + trailer);
    seed("edit_map", "plain.mbd", map);
    std::string far = trailer;
    const float infinite = std::numeric_limits<float>::infinity();
    memcpy(far.data() + MAP_EDITOR_MAGIC_SIZE, &infinite, 4);
    seed("edit_map", "far.mbd", map + far);
    seed("edit_map", "trailer_cut.mbd", map + trailer.substr(0, 20));
}

// The editor's settings as deactivation writes them, over the demo data's definitions (the
// prefab template needs its descriptor), and damaged copies: another version, cut after the
// templates, a mode and an item type the editor does not have, a height that is no number.
// Runs make with an editor prepared over the staged demo data (the prefab template and the
// prefab table need its definitions), in a unit system of its own; nothing without the data.
void with_seed_editor(const std::function<void(edit_ctrl_u*)>& make) {
    resource_unit_tie_t::install();
    fs_device_t* stage = ufs_mount(true, KELVO_FUZZ_STAGE, FS_TYPE_HOST_DIR, "", -1);
    if (!stage)
        return;
    {
        unit_bank_t bank;
        unit_system_t units(&bank);
        unit_system_t* was = get_default_unit_system();
        set_default_unit_system(&units);
        kelvo_fuzz::register_editor_types(&bank);
        owner_ptr_t<edit_ctrl_u> editor(
            static_cast<edit_ctrl_u*>(units.create_unit(&edit_ctrl_u::descriptor)));
        if (editor.get() && kelvo_fuzz::prepare_editor(editor.get(), units))
            make(editor.get());
        editor.reset();
        unit_flush_deferred_destroy();
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        set_default_unit_system(was);
    }
    ufs_get_device()->unmount(stage);
    delete stage;
}

void edit_settings_seeds() {
    std::string written;
    with_seed_editor([&](edit_ctrl_u* editor) {
        kelvo_fuzz::bytes_file_t out;
        editor->set_mode(EDIT_MODE_NODE_PROPERTIES);
        editor->set_item_type(KDOP_ITEM_PREFAB);
        editor->new_node_height = 2.5f;
        editor->mini_map = true;
        if (editor->write_settings(&out))
            written = out.bytes;
        // Templates that hold lists: the buildings row's models and variations, the mission
        // model's missions (one empty place), the road's signs and stamps. Each load replaces
        // them (they once doubled).
        auto* row = static_cast<buildings_item_u*>(editor->template_items[0].get());
        auto* model = static_cast<mission_model_item_u*>(editor->template_items[2].get());
        auto* road = static_cast<road_item_u*>(editor->template_items[4].get());
        kelvo_fuzz::bytes_file_t lists;
        auto* sign = static_cast<sign_item_u*>(
            get_default_unit_system()->create_unit(&sign_item_u::descriptor));
        auto* stamp = static_cast<stamp_item_u*>(
            get_default_unit_system()->create_unit(&stamp_item_u::descriptor));
        if (row && model && road && sign && stamp) {
            row->models.prepend_copy(0, 0x00030201u);
            row->variations.prepend_copy(0, 0x00000102u);
            model->missions.prepend_copy(0, link_ptr_t<unit_base_t>(nullptr));
            road->signs.prepend_move(0, owner_ptr_t<sign_item_u>(sign));
            stamp->set_record({1, 2, 3, 4});
            road->stamps.prepend_move(0, owner_ptr_t<stamp_item_u>(stamp));
            if (editor->write_settings(&lists))
                seed("edit_settings", "template_lists.ini", lists.bytes);
        }
    });
    if (written.size() < 48)
        return;
    auto word = [](std::string s, size_t at, uint32_t value) {
        memcpy(s.data() + at, &value, 4);
        return s;
    };
    const size_t values = written.size() - 44;
    uint32_t nan_bits;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    memcpy(&nan_bits, &nan, 4);
    seed("edit_settings", "written.ini", written);
    seed("edit_settings", "version60.ini", word(written, 0, 60));
    seed("edit_settings", "templates_only.ini", written.substr(0, values));
    seed("edit_settings", "mode15.ini", word(written, values, 15));
    seed("edit_settings", "bus_stop_type.ini", word(written, values + 4, 14));
    seed("edit_settings", "nan_height.ini", word(written, values + 16, nan_bits));
    seed("edit_settings", "template_cut.ini", written.substr(0, 30));
}

// Bookmark files: bookmarks around the undo map with a line that is none between them, line
// ends of both kinds, numbers that are not finite or lie far off, a line of six fields, a
// bookmark whose name is empty and a file of empty lines.
void edit_bookmark_seeds() {
    seed("edit_bookmark", "marks.txt",
         "road start;-;0;0;0\r\nnot a bookmark\nmodel;-;30;0;30\nfar end;x;120.5;2;-4\n");
    seed("edit_bookmark", "bad_numbers.txt",
         "nan;-;nan;0;0\ninf;-;0;inf;0\nhuge;-;1e39;0;0\nfar;-;0;0;2e6\nhex;-;0x10;0;1\n"
         "text;-;12abc;0;0\nempty;-;;0;0\nok;-;5;0;5\n");
    seed("edit_bookmark", "fields.txt", "six;-;1;2;3;4\nfour;-;1;2\n;;1;2;3\n;;;;\n");
    seed("edit_bookmark", "empty_lines.txt", "\r\n\r\n\n\n");
}

// Undo snapshots of every kind as the editor takes them over the undo target's map (with the
// demo data's prefab table), and damaged copies: cut in the item records, a whole map without
// its ids, a count past the file, an unknown kind.
void edit_undo_seeds() {
    fs::path folder;
    fs_device_t* temp = kelvo_fuzz::mount_undo_folder(folder);
    if (!temp)
        return;
    std::vector<std::pair<std::string, std::string>> taken;
    with_seed_editor([&](edit_ctrl_u* editor) {
        kelvo_fuzz::build_undo_map(editor);
        // Selects the nodes at the given array positions and takes a snapshot of kind.
        auto take = [&](const char* name, uint32_t kind, std::vector<uint32_t> selected) {
            editor->clear_selection();
            for (uint32_t i : selected)
                if (i < editor->nodes.count())
                    editor->select_node(editor->nodes[i].get());
            const uint32_t number = editor->undo_count;
            if (editor->take_snapshot(kind))
                taken.emplace_back(
                    name, read_host_file(folder / ("~undo_tmp~." + std::to_string(number))));
        };
        const uint32_t prefab_node = 7;
        take("moved.snap", EDIT_SNAPSHOT_NODES_MOVED, {1, 2, 4, prefab_node});
        take("added.snap", EDIT_SNAPSHOT_ITEM_ADDED, {});
        take("deleted.snap", EDIT_SNAPSHOT_ITEMS_DELETED, {0, 4, 5, prefab_node});
        take("nothing.snap", EDIT_SNAPSHOT_NOTHING, {});
        take("rotated.snap", EDIT_SNAPSHOT_ROTATED, {4, prefab_node, 1});
        take("turned.snap", EDIT_SNAPSHOT_TURNED, {2, prefab_node});
        take("map.snap", EDIT_SNAPSHOT_MAP, {});
        editor->reset_undo();
    });
    ufs_get_device()->unmount(temp);
    delete temp;
    std::error_code error;
    fs::remove_all(folder, error);
    for (const auto& [name, bytes] : taken) {
        seed("edit_undo", name, bytes);
        if (name == "deleted.snap" && bytes.size() > 100)
            seed("edit_undo", "deleted_cut.snap", bytes.substr(0, 100));
        if (name == "map.snap" && bytes.size() > 40)
            seed("edit_undo", "map_without_ids.snap", bytes.substr(0, bytes.size() - 40));
        if (name == "moved.snap" && bytes.size() >= 8) {
            std::string many = bytes;
            const uint32_t count = 0x10000000;
            memcpy(many.data() + 4, &count, 4);
            seed("edit_undo", "moved_count.snap", many);
        }
    }
    seed("edit_undo", "unknown_kind.snap", std::string("\x09\0\0\0", 4));
    seed("edit_undo", "empty.snap", "");
}

// Mission definitions for the bus-line mode: the demo's two time tables, one as the editor's
// writer writes it (nameless units), and damaged forms: an unknown and a repeated uid, a uid past
// 32 bits, a first unit of another class, a row of another class, a table without rows, a cut
// file and one that names a row it never declares.
void edit_mission_seeds() {
    for (const char* name : {"demo.sii", "heli.sii"})
        seed("edit_mission", name,
             read_host_file(fs::path(KELVO_FUZZ_DATA) / "def" / "mission" / name));
    {
        unit_bank_t bank;
        unit_system_t units(&bank);
        unit_system_t* was = get_default_unit_system();
        set_default_unit_system(&units);
        world_register_game_data_types(&bank);
        owner_ptr_t<bus_line_data_table_u> table(static_cast<bus_line_data_table_u*>(
            create_unit_default(&bus_line_data_table_u::descriptor)));
        kelvo_fuzz::bytes_file_t out;
        bool built = table.get() != nullptr;
        for (uint32_t uid : {3u, 1u, 6u, 2u})
            built = built && table->add_stop(uid);
        if (built) {
            unit_save_t saver(&out, UTM_OWNED);
            saver.add(table.get());
            if (saver.write())
                seed("edit_mission", "written.sii", out.bytes);
            saver.clear();
        }
        table.reset();
        unit_flush_deferred_destroy();
        set_default_unit_system(was);
    }
    const auto table = [](const std::vector<std::string>& values) {
        std::string text = "SiiNunit\n{\nbus_line_data_table : .t {\n";
        for (size_t i = 0; i < values.size(); ++i)
            text += " data_table[]: .t.r" + std::to_string(i) + "\n";
        text += "}\n";
        for (size_t i = 0; i < values.size(); ++i)
            text += "bus_line_data : .t.r" + std::to_string(i) + " {\n node_index: " + values[i] +
                    "\n}\n";
        return text + "}\n";
    };
    const std::string unknown = table({"2", "777", "4", "2", "5"});
    seed("edit_mission", "unknown_and_repeated.sii", unknown);
    seed("edit_mission", "cut.sii", unknown.substr(0, unknown.size() / 2));
    seed("edit_mission", "wide_uid.sii", table({"1", "4294967296", "4294967295", "-1"}));
    seed("edit_mission", "no_rows.sii", table({}));
    seed("edit_mission", "row_first.sii",
         "SiiNunit\n{\nbus_line_data : .r {\n node_index: 1\n}\n}\n");
    seed("edit_mission", "foreign_row.sii",
         "SiiNunit\n{\nbus_line_data_table : .t {\n data_table[]: .t.x\n data_table[]: .t.r\n}\n"
         "bus_line_data_table : .t.x {\n}\nbus_line_data : .t.r {\n node_index: 6\n}\n}\n");
    seed("edit_mission", "missing_row.sii",
         "SiiNunit\n{\nbus_line_data_table : .t {\n data_table[]: .t.gone\n}\n}\n");
}

// Map files written by save_map: two areas on their nodes and a node no item names, an empty
// map, and damaged copies: cut in an item, a node and the map vector, counts past the file, an
// unknown item type, another version.
void map_seeds() {
    test_unit_system_t units;
    std::string map, empty, clipboard;
    {
        owner_ptr_t<kelvo_fuzz::fuzz_ctrl_u> world(static_cast<kelvo_fuzz::fuzz_ctrl_u*>(
            units.system.create_unit(&kelvo_fuzz::fuzz_ctrl_u::descriptor)));
        auto write = [&](std::string& out) {
            file_t* file = fs_create("/seed.mbd");
            if (file && save_map(world.get(), file)) {
                delete file;
                out = read_host_file(out_folder / "seed.mbd");
            } else {
                delete file;
            }
        };
        write(empty);
        node_item_u* a = base_ctrl_u::find_or_add_node(world->nodes, {1, 2, 3});
        node_item_u* b = base_ctrl_u::find_or_add_node(world->nodes, {-40, 0, 8});
        node_item_u* c = base_ctrl_u::find_or_add_node(world->nodes, {5, 5, 5});
        for (auto [type, node] : {std::pair{KDOP_ITEM_NO_WEATHER, a}, {KDOP_ITEM_CITY, b}}) {
            auto* area = static_cast<area_item_u*>(create_new_item(type));
            if (!area)
                return;
            world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(area));
            area->view_distance = 2;
            area->link_nodes(node, nullptr);
            area->rebuild();
        }
        // A buildings row, a mover and a cut plane whose slots name the first two nodes.
        auto* row = static_cast<buildings_item_u*>(create_new_item(KDOP_ITEM_BUILDINGS));
        auto* mover = static_cast<mover_item_u*>(create_new_item(KDOP_ITEM_MOVER));
        auto* plane = static_cast<cut_plane_item_u*>(create_new_item(KDOP_ITEM_CUT_PLANE));
        if (!row || !mover || !plane)
            return;
        for (kdop_item_u* item : {static_cast<kdop_item_u*>(row), static_cast<kdop_item_u*>(mover),
                                  static_cast<kdop_item_u*>(plane)}) {
            world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
            item->set_node(0, a);
            item->set_node(1, b);
        }
        row->length = 40;
        row->seed = 7;
        row->models.prepend_copy(0, 0x00030201u);
        row->variations.prepend_copy(0, 0x00000102u);
        mover->lengths.prepend_copy(0, 41.0f);
        mover->map_flags |= MOVER_CURVED | MOVER_BOUNCE;
        mover->end_wait = 2;
        plane->rebuild();
        // A city road with a sign and two stamps.
        auto* road = static_cast<road_item_u*>(create_new_item(KDOP_ITEM_ROAD));
        if (!road)
            return;
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(road));
        road->map_flags = ROAD_CITY;
        road->right.model = 0;
        road->link_nodes(c, b);
        auto* sign = static_cast<sign_item_u*>(units.system.create_unit(&sign_item_u::descriptor));
        if (sign) {
            sign->position_coef = 0.5f;
            road->signs.prepend_move(0, owner_ptr_t<sign_item_u>(sign));
        }
        for (int32_t k = 0; k < 2; ++k) {
            owner_ptr_t<stamp_item_u> stamp(
                static_cast<stamp_item_u*>(units.system.create_unit(&stamp_item_u::descriptor)));
            if (stamp.get()) {
                stamp->set_record({1, uint32_t(k), k, -k});
                road->stamps.prepend_move(road->stamps.count(), stamp);
            }
        }
        // One item of each model and mission type, each on nodes of its own.
        const int32_t more[] = {KDOP_ITEM_MODEL, KDOP_ITEM_ANIMATED_MODEL, KDOP_ITEM_MISSION_POINT,
                                KDOP_ITEM_QUEST_POINT, KDOP_ITEM_MISSION_MODEL};
        for (uint32_t i = 0; i < std::size(more); ++i) {
            kdop_item_u* item = create_new_item(more[i]);
            if (!item)
                return;
            world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
            const vec3_t at = {100.0f * float(i + 1), 0, 0};
            item->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, at), nullptr);
            set_bounds_around(item, at, 5);
        }
        // A bus stop (the loader has no prefab table: prefab records are the kdd target's).
        auto* stop = static_cast<bus_stop_item_u*>(create_new_item(KDOP_ITEM_BUS_STOP));
        if (!stop)
            return;
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(stop));
        stop->uid = 12;
        stop->model_index = 1;
        stop->link_nodes(c, nullptr);
        stop->rebuild();
        world->map_vector = {0.5f, -1, 2};
        write(map);
        // For the clipboard: a mover whose path turns back on itself (its nodes' segments
        // cancel) and an animated model whose nodes, kept apart by their flag, do not link it:
        // the paste's map check once kept it without a node and the mover's rebuild left
        // directions of zero, and the save after the paste did not load.
        owner_ptr_t<kdop_item_u> made_mover(create_new_item(KDOP_ITEM_MOVER));
        owner_ptr_t<kdop_item_u> made_model(create_new_item(KDOP_ITEM_ANIMATED_MODEL));
        auto* folded = static_cast<mover_item_u*>(made_mover.get());
        kdop_item_u* loose = made_model.get();
        if (!folded || !loose)
            return;
        world->items.prepend_move(world->items.count(), std::move(made_mover));
        world->items.prepend_move(world->items.count(), std::move(made_model));
        node_item_u* turn = base_ctrl_u::find_or_add_node(world->nodes, {30, 0, 30});
        for (node_item_u* node : {a, turn, a})
            folded->set_node(folded->node_count(), node);
        folded->lengths.prepend_copy(0, 42.0f);
        folded->lengths.prepend_copy(1, 42.0f);
        loose->link_nodes(base_ctrl_u::find_or_add_node(world->nodes, {-70, 0, 70}), nullptr);
        for (uint32_t k = 0; k < loose->node_count(); ++k)
            if (node_item_u* node = loose->get_node(k)) {
                node->node_flags |= NODE_KEEP_DIRECTION;
                node->forward_item.reset();
                node->backward_item.reset();
            }
        write(clipboard);
    }
    fs::remove(out_folder / "seed.mbd");
    seed("map", "areas.mbd", map);
    seed("map", "empty.mbd", empty);
    if (map.size() < 40)
        return;
    seed("map", "item_cut.mbd", map.substr(0, 40));
    seed("map", "node_cut.mbd", map.substr(0, map.size() - 30));
    seed("map", "vector_cut.mbd", map.substr(0, map.size() - 4));
    auto word = [](std::string s, size_t at, uint32_t value) {
        memcpy(s.data() + at, &value, 4);
        return s;
    };
    seed("map", "node_count.mbd", word(map, 4, 0xFFFFFFFF));
    seed("map", "item_count.mbd", word(map, 8, 0x00FFFFFF));
    seed("map", "unknown_type.mbd", word(map, 12, 6));
    seed("map", "version.mbd", word(map, 0, 211));
    edit_map_seeds(map);
    edit_clipboard_seeds(map, empty, clipboard);
}

// Maps for the drive: the demo city as the build makes it, the small map of the map target,
// and the demo city with hostile numbers and counts: a node position and a node direction not
// finite, the first node (where the drive puts the bus down) far out, and one item short.
void map_drive_seeds() {
    const std::string demo = read_host_file(fs::path(KELVO_FUZZ_STAGE) / "map" / "demo.mbd");
    seed("map_drive", "demo.mbd", demo);
    seed("map_drive", "areas.mbd", read_host_file(out_folder / "map" / "areas.mbd"));
    // The node records (37 bytes: position, direction, two item indices, flags, road name)
    // stand between the item records and the map vector at the end.
    uint32_t nodes = 0;
    if (demo.size() < 24)
        return;
    memcpy(&nodes, demo.data() + 4, 4);
    if (nodes < 8 || uint64_t(nodes) * 37 + 24 > demo.size())
        return;
    const size_t first_node = demo.size() - 12 - size_t(nodes) * 37;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct hostile_t {
        const char* name;
        uint32_t node;
        size_t field; // bytes into the record
        vec3_t value;
    };
    const hostile_t hostile[] = {{"node_nan.mbd", nodes / 2, 0, {nan, 0.0f, 0.0f}},
                                 {"direction_nan.mbd", nodes / 2, 12, {nan, nan, nan}},
                                 {"node_far.mbd", 0, 0, {1e20f, 0.0f, 1e20f}}};
    for (const hostile_t& h : hostile) {
        std::string bytes = demo;
        memcpy(bytes.data() + first_node + size_t(h.node) * 37 + h.field, &h.value, 12);
        seed("map_drive", h.name, bytes);
    }
    uint32_t items = 0;
    memcpy(&items, demo.data() + 8, 4);
    std::string short_one = demo;
    --items;
    memcpy(short_one.data() + 8, &items, 4);
    seed("map_drive", "item_short.mbd", short_one);
}

// Prefab descriptors: a T junction whose curves follow each other (a circle among them), a
// crossing with lights, the most nodes, and a wrong version, a cut file and a node count past 6.
void kdd_seeds() {
    using namespace model_write;
    prefab_t t;
    const vec3_t at[3] = {{-10, 0, 0}, {10, 0, 0}, {0, 0, 10}};
    for (uint32_t d = 0; d < 3; ++d) {
        prefab_node_t node;
        node.position = at[d];
        node.direction = {-at[d].x / 10, 0, -at[d].z / 10};
        node.terrain_points = {at[d], {at[d].x + 1, 0, at[d].z}};
        t.nodes.push_back(node);
    }
    const uint32_t pairs[6][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};
    for (uint32_t i = 0; i < 6; ++i) {
        prefab_curve_t curve = straight_curve(at[pairs[i][0]], at[pairs[i][1]]);
        curve.end_nodes = 1u << (pairs[i][1] + 1);
        curve.light_group = int32_t(pairs[i][0]);
        curve.flags = i == 3 ? PREFAB_CURVE_NOT_RANDOM | PREFAB_CURVE_HOLD : 0;
        t.curves.push_back(curve);
        t.nodes[pairs[i][0]].entry_curves[i % 2] = int32_t(i);
        t.nodes[pairs[i][1]].exit_curves[i % 2] = int32_t(i);
        t.lights.push_back({{at[i % 3].x, 3, at[i % 3].z}, {1, 0, 0, 0}, i % 3});
    }
    t.curves[0].successors = {3, 5};
    t.curves[3].successors = {4};
    t.curves[4].successors = {0, 1};
    t.navigation = {"north", "centre"};
    seed("kdd", "t_junction.kdd", write_prefab(t));
    prefab_t most = t;
    while (most.nodes.size() < PREFAB_NODES_MAX)
        most.nodes.push_back(t.nodes[most.nodes.size() % 3]);
    seed("kdd", "six_nodes.kdd", write_prefab(most));
    prefab_t cross;
    for (uint32_t d = 0; d < 4; ++d) {
        prefab_node_t node;
        node.position = {d == 0   ? -10.0f
                         : d == 2 ? 10.0f
                                  : 0.0f,
                         0,
                         d == 1   ? 10.0f
                         : d == 3 ? -10.0f
                                  : 0.0f};
        cross.nodes.push_back(node);
    }
    for (uint32_t d = 0; d < 4; ++d) {
        prefab_curve_t curve =
            straight_curve(cross.nodes[d].position, cross.nodes[(d + 2) % 4].position);
        curve.end_nodes = 1u << ((d + 2) % 4 + 1);
        cross.curves.push_back(curve);
        cross.nodes[d].entry_curves[0] = int32_t(d);
        cross.nodes[(d + 2) % 4].exit_curves[0] = int32_t(d);
        cross.lights.push_back({cross.nodes[d].position, {0.7f, 0, 0.7f, 0}, d});
    }
    seed("kdd", "crossing.kdd", write_prefab(cross));
    prefab_t old = cross;
    old.version = 14;
    seed("kdd", "version_14.kdd", write_prefab(old));
    const std::string bytes = write_prefab(t);
    seed("kdd", "cut.kdd", bytes.substr(0, bytes.size() / 2));
    std::string seven = write_prefab(most);
    const uint32_t count = 7;
    memcpy(seven.data() + 4, &count, 4);
    seed("kdd", "seven_nodes.kdd", seven);
    // The drive's junction: the demo city's own descriptor and the small ones above.
    seed("prefab_drive", "ground.kdd",
         read_host_file(fs::path(KELVO_FUZZ_STAGE) / "model" / "demo" / "ground.kdd"));
    for (const char* name : {"t_junction.kdd", "crossing.kdd", "six_nodes.kdd", "cut.kdd"})
        seed("prefab_drive", name, read_host_file(out_folder / "kdd" / name));
}

// World definition files, each after the byte that puts it in place of one demo file: the demo
// files, entries with fields missing, indices outside their tables and counts past what the
// file holds, and tables the demo city's roads, terrain and stamps index past.
void world_def_seeds() {
    auto in_place_of = [](const char* def, const std::string& bytes) {
        const std::string name = std::string("/def/world/") + def;
        for (size_t i = 0; i < std::size(kelvo_fuzz::WORLD_DEF_FILES); ++i)
            if (name == kelvo_fuzz::WORLD_DEF_FILES[i])
                return std::string(1, char(i)) + bytes;
        abort();
    };
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(KELVO_FUZZ_DATA) / "def" / "world"))
        if (entry.path().extension() == ".def")
            seed("world_def", entry.path().filename().string(),
                 in_place_of(entry.path().filename().c_str(), read_host_file(entry.path())));
    seed("world_def", "schemes.def",
         in_place_of(
             "building.def",
             "def buildings { model_count: 2 model0: \"/m/a.kmd|1|2|3|true|false\" model1: x\n"
             "scheme_count: 3 scheme0: \"row|0-1-7\" scheme1: \"x\" scheme2: \"y|-1\" }\n"
             "def vegetation { model_count: 1 model0: \"/m/tree.kmd\" scheme_count: 2\n"
             "scheme0: \"park|0-3|1|2|3|true|false|true|false\" scheme1: \"x|0\" }\n"));
    seed("world_def", "counts.def",
         in_place_of(
             "road.def",
             "def roads { material_count: 4000000000 road_look_count: x decal_count: -1 }\n"
             "def stamps { stamp_count: 2 stamp0: \"hole|/def/world/input.def\" stamp1: x }\n"
             "def signs { sign_count: 1 sign0: \"1|2\" random_signs: \"0-5--1\" }\n"));
    // The drive's tables cut to one entry or none: the demo city's roads, terrain and stamps
    // name entries past them.
    seed("world_def", "one_road.def",
         in_place_of("road.def", "def roads { road_look_count: 1 }\n"));
    seed("world_def", "huge_look.def",
         in_place_of("road.def",
                     "def roads { material_count: 1 material0: \"/material/road/asphalt.mat|"
                     "/material/road/kerb.mat\" road_look_count: 2\n"
                     "road_look_data0: \"1e30|3e38|-1e30|1e30|true|99|99|true|"
                     "4000000000|99|true|Huge\"\n"
                     "road_look_data1: \"0|0|0|0|false|0|0|false|0|0|false|Zero\" }\n"));
    seed("world_def", "no_terrain.def",
         in_place_of("terrain.def", "def terrains { material_count: 0 profile_count: 0 }\n"));
    seed("world_def", "no_stamps.def", in_place_of("stamp.def", "def stamps { stamp_count: 0 }\n"));
    seed("world_def", "stamp_huge.def",
         in_place_of("stamp.def",
                     "def stamps { stamp_count: 2 stamp0: \"big|/def/world/stamp.def\"\n"
                     "stamp1: \"none|/def/world/none.stamp\" }\n"));
}

// Vehicle definitions: the demo bus, and copies with extra wheel positions, bodies the physics
// refuses, no models, another class and a cut file.
void vehicle_seeds() {
    const std::string bus =
        read_host_file(fs::path(KELVO_FUZZ_DATA) / "vehicle" / "driveable" / "bus.sii");
    seed("vehicle", "bus.sii", bus);
    const auto with = [&](const std::string& lines) {
        std::string text = bus;
        text.insert(text.find(" name:"), lines);
        return text;
    };
    seed("vehicle", "odd_wheels.sii", with(" fwheel_positions[]: (0, 0, 0)\n"));
    seed("vehicle", "extra_wheels.sii",
         with(" rwheel_positions[]: (9, 9, 9)\n rwheel_positions[]: (-9, 9, 9)\n"));
    const auto mass = [&](const std::string& value) {
        std::string text = bus;
        text.replace(text.find("wheel_mass: 60"), 14, "wheel_mass: " + value);
        return text;
    };
    seed("vehicle", "no_mass.sii", mass("0"));
    seed("vehicle", "negative_mass.sii", mass("-5"));
    seed("vehicle", "huge_mass.sii", mass("1e30"));
    seed("vehicle", "bare.sii", "SiiNunit\n{\ndriveable_vehicle_data : bare {\n}\n}\n");
    seed("vehicle", "trailer.sii",
         "SiiNunit\n{\ntrailer_vehicle_data : trailer {\n model: "
         "\"/model/vehicle/bus/body.kmd\"\n}\n}\n");
    seed("vehicle", "cut.sii", bus.substr(0, bus.size() / 2));
    seed("vehicle", "infinite_mass.sii", mass("1e39"));
    // The bus on a component of its own with a number the physics cannot take.
    const auto component = [&](const std::string& attribute, const std::string& unit) {
        const size_t at = bus.find(" " + attribute + ": ");
        const size_t end = bus.find('\n', at);
        const size_t last = bus.rfind('}');
        if (at == std::string::npos || end == std::string::npos || last == std::string::npos)
            return bus;
        std::string text = bus;
        text.insert(last, unit.substr(0, unit.find(' ')) + " : hostile.part {\n" +
                              unit.substr(unit.find(' ') + 1) + "\n}\n");
        text.replace(at, end - at, " " + attribute + ": hostile.part");
        return text;
    };
    seed("vehicle", "cdrag_negative.sii",
         component("chasis_data", "chasis_data cdrag: -100\n ccr: 30\n cfm: 0.0001\n erp: 0.2"));
    seed("vehicle", "erp_50.sii",
         component("chasis_data", "chasis_data cdrag: 2.5\n ccr: 30\n cfm: 0.0001\n erp: 50"));
    seed("vehicle", "uplift_huge.sii",
         component("chasis_data",
                   "chasis_data cdrag: 2.5\n ccr: 30\n cfm: 0.0001\n erp: 0.2\n uplift: 1e9"));
    seed("vehicle", "cfm_infinite.sii",
         component("chasis_data", "chasis_data cdrag: 2.5\n ccr: 1e39\n cfm: 1e39\n erp: 0.2"));
    seed("vehicle", "brake_negative.sii",
         component("brakes_data", "brakes_data torque: -6000\n balance: 0.6"));
    seed("vehicle", "brake_balance_5.sii",
         component("brakes_data", "brakes_data torque: 6000\n balance: 5"));
    seed("vehicle", "gear_infinite.sii",
         component("transmission_data",
                   "transmission_data differential_ratio: 4.1\n rpm_limit: 3600\n"
                   " ratios[]: -4.2\n ratios[]: 1e39\n ratios[]: 2.6"));
    const std::string pacejka = " {\n a[]: 1e39\n a[]: 1e39\n a[]: 1e39\n a[]: 1e39\n"
                                " a[]: 1e39\n a[]: 1e39\n a[]: 1e39\n}\n";
    seed("vehicle", "pacejka_infinite.sii",
         component("wheel_data", "wheel_data pacejka_longitudinal: hostile.longitudinal\n"
                                 " pacejka_lateral: hostile.lateral\n}\n"
                                 "pacejka_data : hostile.longitudinal" +
                                     pacejka + "pacejka_data : hostile.lateral" +
                                     pacejka.substr(0, pacejka.size() - 3)));
}

// One entry of a recording: the text of each field as the SII writer puts it; an empty field is
// left out (its default).
struct recording_entry_t {
    std::string linear, angular, throttle, brake, steering, gear, flags;
};

std::string recording(const std::vector<recording_entry_t>& entries,
                      const std::string& placement = "(0, 1, 0) (1; 0, 0, 0)") {
    std::string refs, units;
    for (size_t i = 0; i < entries.size(); ++i) {
        const recording_entry_t& e = entries[i];
        const std::string name = ".e" + std::to_string(i);
        refs += " entries[]: " + name + "\n";
        units += "driver_recorder_entry : " + name + " {\n";
        const std::pair<const char*, const std::string*> fields[] = {
            {"linear_velocity", &e.linear},
            {"angular_velocity", &e.angular},
            {"throttle", &e.throttle},
            {"brake", &e.brake},
            {"steering", &e.steering},
            {"gear", &e.gear},
            {"flags", &e.flags}};
        for (const auto& [field, value] : fields)
            if (!value->empty())
                units += std::string(" ") + field + ": " + *value + "\n";
        units += "}\n";
    }
    return "SiiNunit\n{\ndriver_recorder : .rec {\n" + refs + " initial_placement: " + placement +
           "\n}\n" + units + "}\n";
}

// Recorded drives: three seconds of a drive (speeding up, turning, a gear change, reverse at the
// end, the headlight and blinker switches), entries and starts the replay cannot take, a
// recording one entry too long, and byte flips and cuts of the drive.
void recording_seeds() {
    std::vector<recording_entry_t> drive(90);
    for (size_t i = 0; i < drive.size(); ++i) {
        recording_entry_t& e = drive[i];
        const int speed = int(i / 10) + 2;
        e.linear = "(0, 0, -" + std::to_string(speed) + ")";
        e.angular = i >= 40 && i < 60 ? "(0, 0.2, 0)" : "(0, 0, 0)";
        e.throttle = "0.5";
        e.brake = "0";
        e.steering = i >= 40 && i < 60 ? "0.3" : "0";
        e.gear = i < 30 ? "1" : i < 80 ? "2" : "4294967295";
        e.flags = i == 5 ? "1" : i == 35 ? "2" : i == 36 ? "5" : "0";
    }
    const std::string valid = recording(drive);
    seed("recording", "drive.sii", valid);
    seed("recording", "empty.sii", recording({}));
    const auto with = [&](size_t at, const recording_entry_t& entry) {
        std::vector<recording_entry_t> entries(drive.begin(), drive.begin() + 20);
        entries[at] = entry;
        return recording(entries);
    };
    recording_entry_t e;
    e.linear = "(&7fc00000, 0, 0)";
    seed("recording", "velocity_nan.sii", with(3, e));
    e = {};
    e.linear = "(0, 0, -1e30)";
    e.angular = "(0, 1e30, 0)";
    seed("recording", "velocity_huge.sii", with(3, e));
    e = {};
    e.throttle = "&7f800000";
    e.brake = "&ff800000";
    e.steering = "&7fc00000";
    seed("recording", "inputs_infinite.sii", with(0, e));
    e = {};
    e.gear = "2147483648";
    e.flags = "4294967295";
    seed("recording", "gear_and_flags_wild.sii", with(10, e));
    seed("recording", "start_nan.sii", recording({{}, {}}, "(&7fc00000, 0, 0) (1; 0, 0, 0)"));
    seed("recording", "start_zero_rotation.sii", recording({{}, {}}, "(0, 1, 0) (0; 0, 0, 0)"));
    seed("recording", "start_far.sii", recording({{}, {}}, "(1e6, 1e6, -1e6) (1; 0, 0, 0)"));
    seed("recording", "not_a_recording.sii",
         "SiiNunit\n{\ndriver_recorder_entry : .e {\n throttle: 1\n}\n}\n");
    seed("recording", "missing_entry.sii",
         "SiiNunit\n{\ndriver_recorder : .rec {\n entries[]: .nowhere\n}\n}\n");
    // One entry more than the longest recording, each entry without attributes.
    seed("recording", "too_many_entries.sii", recording(std::vector<recording_entry_t>(36001)));
    // Deterministic mutations of the drive: bytes flipped in place, and the file cut short.
    std::mt19937 random(105);
    for (int i = 0; i < 16; ++i) {
        std::string bytes = valid;
        for (int flips = 1 + i % 4; flips > 0; --flips)
            bytes[random() % bytes.size()] ^= char(1u << (random() % 8));
        seed("recording", "flip_" + std::to_string(i) + ".sii", bytes);
    }
    for (int i = 1; i <= 8; ++i)
        seed("recording", "cut_" + std::to_string(i) + ".sii",
             valid.substr(0, valid.size() * size_t(i) / 9));
}

// k-DOP trees: a single leaf, a balanced tree, a deep chain, a leaf with the most entries, and
// a tree with bytes after it.
void btr_seeds() {
    using namespace btr_test;
    seed("btr", "leaf.btr", leaf({1, 2, 3}, {4, 5, 6}));
    seed("btr", "three_nodes.btr",
         inner(leaf({0, 0, 0}, {1, 1, -1}, {10, 11}), leaf({5, 2, -3}, {6, 3, -4})));
    seed("btr", "row.btr", row(0, 33));
    seed("btr", "chain.btr", chain(200));
    seed("btr", "full_leaf.btr", leaf({0, 0, 0}, {1, 1, 1}, std::vector<uint32_t>(65535, 7)));
    seed("btr", "trailing.btr",
         inner(leaf({0, 0, 0}, {1, 1, 1}), leaf({2, 2, 2}, {3, 3, 3}), '\x80') + "trailing");
}

// UI scripts: the demo window, and small trees of groups, texts and templates.
void ui_seeds() {
    seed("ui", "demo.sii", read_host_file(fs::path(KELVO_FUZZ_DATA) / "ui" / "demo.sii"));
    seed("ui", "empty_window.sii", "SiiNunit\n{\nui::window : .w {\n}\n}\n");
    seed("ui", "groups.sii",
         "SiiNunit\n{\nui::window : .w {\n keep_aspect: right\n my_children[]: .w.g\n"
         " window_handler: .w.h\n}\nui::handler : .w.h {\n}\n"
         "ui::group : .w.g {\n fitting: true\n id: 1\n my_children[]: .w.a\n"
         " my_children[]: .w.b\n my_parent: .w\n}\n"
         "ui::view : .w.a {\n tab: 2\n layer: 3\n my_parent: .w.g\n}\n"
         "ui::text : .w.b {\n tab: 1\n text: \"x\"\n my_parent: .w.g\n}\n}\n");
    seed("ui", "template.sii",
         "SiiNunit\n{\nui::window : .w {\n my_children[]: .w.t\n}\n"
         "ui::text_common : .w.t {\n value: \"a|b\"\n look_template: .tt\n my_parent: .w\n}\n"
         "ui::text_template : .tt {\n width: 20\n text: \"%0 %1 %10\"\n}\n}\n");
    seed("ui", "not_a_window.sii", "SiiNunit\n{\nui::view : .v {\n}\n}\n");
    // A window that names itself as its parent (its layout once walked up the tree for ever).
    seed("ui", "own_parent.sii",
         "SiiNunit\n{\nui::window : .w {\n coords_r: 400\n my_children[]: .w.t\n my_parent: .w\n}\n"
         "ui::text : .w.t {\n text: \"x\"\n my_parent: .w\n}\n}\n");
    // Buttons, a portal and a frame (the input routing and widgets).
    seed("ui", "buttons.sii", read_host_file(fs::path(KELVO_FUZZ_DATA) / "ui" / "buttons.sii"));
    seed("ui", "widgets.sii",
         "SiiNunit\n{\nui::window : .w {\n my_children[]: .w.b\n my_children[]: .w.r\n"
         " my_children[]: .w.p\n my_children[]: .w.f\n}\n"
         "ui::button : .w.b {\n tab: 0\n button_type: check\n n_kmt: N\n p_kmt: P\n"
         " my_parent: .w\n}\n"
         "ui::button_common : .w.r {\n tab: 1\n button_type: radio\n value: \"a|b\"\n"
         " my_parent: .w\n}\n"
         "ui::portal : .w.p {\n child_path: \"/ui/input.sii\"\n my_parent: .w\n}\n"
         "ui::frame : .w.f {\n corner: \"/none.mat\"\n text: T\n my_parent: .w\n}\n}\n");
}

// High-score files: a full table, names that look like markup, fields or tokens, scores that
// stop the list, more rows than are shown, and a table without rows.
void high_score_list_seeds() {
    const auto table = [](const std::vector<std::pair<std::string, int32_t>>& rows) {
        return high_score_text(rows, "Wed Dec 16 12:00:00 2026");
    };
    seed("high_score_list", "full.sii",
         table(
             {{"ann", 2400}, {"bob", 1800}, {"cy", 1112}, {"dee", 1111}, {"eve", 40}, {"fay", 1}}));
    seed("high_score_list", "markup_names.sii",
         table({{"a|b|c", 900},
                {"<color value=ffff0000>red", 800},
                {"</verbatim>\\\\rx", 700},
                {"@@ui_play@@", 600},
                {"/ / /", 500},
                {"%0%1%2", 400}}));
    seed("high_score_list", "stops.sii", table({{"first", 10}, {"zero", 0}, {"after", 5}}));
    seed("high_score_list", "negative.sii", table({{"below", -7}, {"after", 5}}));
    seed("high_score_list", "long.sii",
         table({{"1", 9}, {"2", 8}, {"3", 7}, {"4", 6}, {"5", 5}, {"6", 4}, {"7", 3}, {"8", 2}}));
    seed("high_score_list", "no_rows.sii", table({}));
    // For the debriefing: a total equal to an entry's score (the input's size decides the second
    // total), a short and an unsorted table, names at and beyond the entry line's length.
    seed("high_score_list", "equal_scores.sii",
         table({{"a", 1200}, {"b", 900}, {"c", 700}, {"d", 700}, {"e", 100}, {"f", 50}}));
    seed("high_score_list", "short.sii", table({{"one", 300}, {"two", 200}}));
    seed("high_score_list", "unsorted.sii", table({{"low", 5}, {"high", 5000}, {"mid", 50}}));
    seed("high_score_list", "long_names.sii",
         table({{std::string(16, 'n'), 90}, {std::string(300, 'w'), 80}}));
}

void advertisement_seeds() {
    seed("advertisement", "demo.sii",
         read_host_file(fs::path(KELVO_FUZZ_DATA) / "script" / "en_us" / "advertisement" /
                        "advertisement.sii"));
    seed("advertisement", "steps.sii",
         "SiiNunit\n{\nadvert_msg : .a {\n scroll_msg[]: \"first\"\n scroll_msg[]: \"\"\n"
         " scroll_msg[]: \"third\"\n scale_msg[]: \"A\"\n scale_msg[]: \"\"\n"
         " scale_msg[]: \"C\"\n}\nadvert_msg : .b {\n scroll_msg: 1\n scroll_msg[0]: \"x\"\n"
         " scale_msg: 1\n scale_msg[0]: \"<b>%s|%x\"\n}\n}\n");
    seed("advertisement", "missing_parts.sii",
         "SiiNunit\n{\nadvert_msg : .no_scale {\n scroll_msg[]: \"x\"\n}\n"
         "advert_msg : .no_scroll {\n scale_msg[]: \"y\"\n}\nui::view : .other {\n}\n"
         "advert_msg : .ok {\n scroll_msg[]: \"\"\n scale_msg[]: \"\"\n}\n}\n");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    msg_stdout_open();
    out_folder = argv[1];
    fs::create_directories(out_folder);
    fs_create_devices();
    fs_device_t* root = ufs_mount(false, out_folder.c_str(), FS_TYPE_HOST_DIR, "", 0);
    if (!root)
        return 1;
    // The resource manager serves resource ties and shared extdefs files.
    vprocess_pool_init();
    sys_init();
    memory_server_start();
    zip_seeds();
    tga_seeds();
    png_seeds();
    dds_seeds();
    sii_seeds();
    def_seeds();
    env_table_seeds();
    script_seeds();
    cipher_seeds();
    lang_seeds();
    render_seeds();
    binding_seeds();
    media_seeds();
    model_seeds();
    stamp_seeds();
    map_record_seeds();
    map_seeds();
    edit_settings_seeds();
    edit_undo_seeds();
    edit_mission_seeds();
    edit_bookmark_seeds();
    map_drive_seeds();
    kdd_seeds();
    world_def_seeds();
    vehicle_seeds();
    recording_seeds();
    btr_seeds();
    ui_seeds();
    advertisement_seeds();
    high_score_list_seeds();
    vprocess_stop_all();
    vprocess_run();
    sys_shutdown();
    ufs_get_device()->unmount(root);
    delete root;
    fs_destroy_devices();
    return 0;
}
