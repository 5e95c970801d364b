// Bitmap fonts: glyph rectangles on up to 16 page images, each page drawn with its own
// material. A ".font" file is loaded as a `font_u` (type name "font"); its item's data is a
// `font_t` allocated from the item's memory and owned by it.
//
// The ".font" language (keywords in any case; "#" not starting a material name comments out
// the rest of the line):
//   vert_span : 12            line_spacing : 14            image : /font/page0.mat
//   $65, x, y, width, height, m0, m1, m2        (one line per glyph, at least one)
//   kern : $65, $86, -2                         (optional, after the glyphs)
// Parameter lines come first in any order, then the glyphs, then the kerning pairs; the pairs
// of one first character must follow each other.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/mm/c_item.h"
#include "render/draw/r_vertex_format.h"
#include "render/front/r_module_hold.h"
#include "render/front/r_param_packet.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

struct r_queue_t;

inline constexpr uint32_t FONT_GLYPHS = 256;
inline constexpr uint32_t FONT_PAGES_MAX = 16;
inline constexpr uint32_t FONT_KERNING_MAX = 1024;
inline constexpr uint32_t FONT_BATCH_GLYPHS = 650;
inline constexpr uint32_t FONT_BATCH_VERTICES = FONT_BATCH_GLYPHS * 6;

// One vertex of a glyph quad: screen position, packed A8R8G8B8 colour, texture coordinates.
struct p2ct_vertex_t {
    float x;
    float y;
    uint32_t color;
    float u;
    float v;
};
static_assert(sizeof(p2ct_vertex_t) == 20);
static_assert(offsetof(p2ct_vertex_t, color) == 8);
static_assert(offsetof(p2ct_vertex_t, u) == 12);

// Stride 20: position two floats at 0 (slot 0), colour four normalised bytes at 8 (slot 3),
// texture coordinates two floats at 12 (slot 8). A reference counts glyphs: its data starts at
// offset 0 and holds six vertices per glyph.
extern const r_vertex_format_t p2ct_vertex_format;

// A glyph quad's corners: x0, x1, y0, y1 (screen) or u0, u1, v0, v1 (texture).
struct font_rect_t {
    float x0, x1, y0, y1;
};

// A glyph. The file gives its rectangle in pixels (u0 = x, v0 = y); once the first page's size
// is known they become texture coordinates (font_t::to_texture_coords).
struct font_glyph_t {
    float u0, u1, v0, v1;
    int16_t width, height;
    int16_t metrics[3];  // kept for the text layout as the file gives them
    uint16_t kern_first; // this glyph's kerning entries, kern_count of them from kern_first
    uint16_t kern_count;
    uint8_t defined;
};

struct font_kern_t {
    uint8_t second;
    int8_t adjustment;
};

struct font_t {
    // The vertices of the glyphs waiting to be drawn: FONT_BATCH_VERTICES, allocated once.
    array_dyn_t<p2ct_vertex_t> batch;
    // Page materials in file order, each referenced.
    c_item_ptr_t pages[FONT_PAGES_MAX];
    uint32_t page_count = 0;
    c_item_t* current = nullptr; // the page material glyphs are batched for (not referenced)
    font_glyph_t glyphs[FONT_GLYPHS] = {};
    font_kern_t kerning[FONT_KERNING_MAX] = {};
    uint32_t kern_count = 0;
    uint32_t batch_glyphs = 0;
    uint8_t vertical_span = 0;
    uint8_t line_spacing = 0;

    // The material of page; null with "font: No materials defined!" when the font has no
    // pages, "font: Material index %u too high!" when page does not exist.
    c_item_t* get_material(uint32_t page) const;
    // Makes page's material current, first flushing the glyphs of another one into queue. No
    // pages: "font: No materials defined!" and nothing changes; a page past the last:
    // "font: Material index %u too high, falling back to 0!" and page 0.
    void set_page(uint32_t page, r_queue_t* queue);
    // set_page, then the glyph's two triangles; a batch of FONT_BATCH_GLYPHS is flushed.
    void add_glyph(r_queue_t* queue, uint32_t page, const font_rect_t& screen, uint32_t color,
                   const font_rect_t& texture);
    // Empties the batch; with a queue, a current material and glyphs, they go into the queue
    // as one triangle proto of the current material with a system-memory buffer of their
    // vertices (and the text layout's packets, font_set_packets). Otherwise they are dropped.
    void flush(r_queue_t* queue);
    // Turns every glyph's pixel rectangle into texture coordinates of a page of width x height
    // pixels.
    void to_texture_coords(float width, float height);
    // Drops the page references, the last first.
    void release_pages();
};

inline constexpr uint32_t FONT_ITEM_KIND = 5; // the kind word of its items

// "font": holds the render module's guard while attached.
class font_u : public render_resource_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit font_u(unit_system_t* system) : render_resource_u(system, FONT_ITEM_KIND) {}
    const unit_descriptor_t* get_descriptor() const override;

    // Makes the font_t and reads the file into it; a file that cannot be read or parsed frees
    // the data and fails.
    bool load() override;
    // Drops the pages, then frees the data.
    void unload() override;

    // The item's data; null while it holds none.
    font_t* data() const { return item_data<font_t>(); }
};

// The packet list the text layout draws its glyphs with (null: none); protos made by flush
// carry it.
void font_set_packets(r_packet_list_t* packets);

// Parses length bytes of ".font" text into font, adding to what it holds (path names the file
// in messages); false, with the error logged, when the text does not parse.
bool font_parse_text(const char* path, const char* text, uint32_t length, font_t& font);

} // namespace kelvo
