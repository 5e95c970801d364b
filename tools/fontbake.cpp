// fontbake: renders the bitmap font page of a scalable font and writes the engine's ".font"
// description of it.
//
//   fontbake <font file> <pixel size> <out folder> <name>
//
// Writes <out folder>/<name>_0.tga (a 256 x 256 page, 32-bit, white with the glyphs' coverage
// as alpha, rows from the top) and <out folder>/<name>.font, whose page is the material
// "/font/<name>_0.mat". Its line height ("vert_span") is the face's ascent plus descent, and its
// line gap ("line_spacing", added between lines) the face's leading beyond that, usually 0. The
// glyphs are the printable characters 32-126 and 160-255 of the engine's 8-bit text (they are the
// same code points in Unicode), packed in rows in code order. Each glyph line gives x, y, width and
// height on the page, then the bitmap's left bearing, its top below the line's top and the advance,
// all in pixels. The font's horizontal kerning of the printable ASCII pairs follows, first
// character by first character. Same font and size, same files. Exit code 0 on success, 1 on a
// usage error, 2 when the font cannot be rendered or the files cannot be written.
#include "replace_file.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int PAGE = 256;
constexpr int PAD = 1; // free pixels around each glyph, so that filtering does not bleed
constexpr size_t KERNING_MAX = 1024;

bool printable(int code) {
    return (code >= 32 && code <= 126) || code >= 160;
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::string error;
    return tools::replace_file(path, bytes, error);
}

// An uncompressed 32-bit Targa image with 8 alpha bits, rows from the top.
std::string tga(const std::vector<uint8_t>& alpha) {
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = char(PAGE & 0xFF);
    out[13] = char(PAGE >> 8);
    out[14] = char(PAGE & 0xFF);
    out[15] = char(PAGE >> 8);
    out[16] = 32;
    out[17] = 0x28; // top-left origin, 8 alpha bits
    for (uint8_t a : alpha) {
        out += "\xff\xff\xff";
        out += char(a);
    }
    return out;
}

// The face's leading beyond its ascent and descent in whole pixels at the current size, held
// to a signed byte. Scalable faces give it in design units (the rounded size metrics would add
// their own rounding to it); others only as their rounded line distance.
int leading(FT_Face face) {
    long gap;
    if (FT_IS_SCALABLE(face)) {
        const FT_Long units = long(face->height) - (long(face->ascender) - long(face->descender));
        gap = (FT_MulFix(units, face->size->metrics.y_scale) + 32) >> 6;
    } else {
        gap = (face->size->metrics.height - face->size->metrics.ascender +
               face->size->metrics.descender) >>
              6;
    }
    return gap < -128 ? -128 : gap > 127 ? 127 : int(gap);
}

int fail(const char* what, const char* detail) {
    fprintf(stderr, "fontbake: %s '%s'\n", what, detail);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: fontbake <font file> <pixel size> <out folder> <name>\n");
        return 1;
    }
    const int size = atoi(argv[2]);
    if (size < 4 || size > 64) {
        fprintf(stderr, "fontbake: pixel size %s outside 4..64\n", argv[2]);
        return 1;
    }
    const std::string folder = argv[3];
    const std::string name = argv[4];

    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0)
        return fail("cannot start FreeType for", argv[1]);
    if (FT_New_Face(library, argv[1], 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, size) != 0)
        return fail("cannot open font", argv[1]);

    const int ascender = int(face->size->metrics.ascender >> 6);
    const int descender = int(face->size->metrics.descender >> 6);
    const int line_height = ascender - descender;
    if (line_height < 1 || line_height > 255)
        return fail("the line height does not fit a byte at this size:", argv[2]);
    const int line_gap = leading(face);
    std::string text = "# " + name + ": " + std::to_string(size) + " pixels, made by fontbake\n";
    text += "vert_span : " + std::to_string(line_height) + "\n";
    text += "line_spacing : " + std::to_string(line_gap) + "\n";
    text += "image : /font/" + name + "_0.mat\n";

    std::vector<uint8_t> page(size_t(PAGE) * PAGE, 0);
    int x = PAD, y = PAD, row_height = 0;
    for (int code = 32; code < 256; ++code) {
        if (!printable(code))
            continue;
        if (FT_Load_Char(face, FT_ULong(code), FT_LOAD_RENDER) != 0)
            return fail("cannot render a glyph of", argv[1]);
        const FT_GlyphSlot g = face->glyph;
        const int w = int(g->bitmap.width);
        const int h = int(g->bitmap.rows);
        if (x + w + PAD > PAGE) {
            x = PAD;
            y += row_height + PAD;
            row_height = 0;
        }
        if (y + h + PAD > PAGE)
            return fail("the glyphs do not fit one page at this size:", argv[2]);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                page[size_t(y + r) * PAGE + size_t(x + c)] =
                    g->bitmap.buffer[r * g->bitmap.pitch + c];
        char line[96];
        snprintf(line, sizeof line, "$%d, %d, %d, %d, %d, %d, %d, %d\n", code, x, y, w, h,
                 g->bitmap_left, ascender - g->bitmap_top, int(g->advance.x >> 6));
        text += line;
        x += w + PAD;
        row_height = h > row_height ? h : row_height;
    }

    if (FT_HAS_KERNING(face)) {
        size_t pairs = 0;
        for (int first = 33; first <= 126; ++first) {
            for (int second = 33; second <= 126 && pairs < KERNING_MAX; ++second) {
                FT_Vector delta;
                if (FT_Get_Kerning(face, FT_Get_Char_Index(face, FT_ULong(first)),
                                   FT_Get_Char_Index(face, FT_ULong(second)), FT_KERNING_DEFAULT,
                                   &delta) != 0)
                    continue;
                const long adjust = delta.x >> 6;
                if (adjust == 0 || adjust < -128 || adjust > 127)
                    continue;
                text += "kern : $" + std::to_string(first) + ", $" + std::to_string(second) + ", " +
                        std::to_string(adjust) + "\n";
                ++pairs;
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    if (!write_file(folder + "/" + name + "_0.tga", tga(page)))
        return fail("cannot write", (folder + "/" + name + "_0.tga").c_str());
    if (!write_file(folder + "/" + name + ".font", text))
        return fail("cannot write", (folder + "/" + name + ".font").c_str());
    return 0;
}
