// The kmt layout engine: the scanner, the tags, glyph and image steps, word wrap, alignment and
// the hiding at the end of each call.
#include "k3core/strings/tokenizer.h"
#include "kernel/math/vector.h"
#include "kernel/msg.h"
#include "ui/core/ui_space.h"
#include "ui/markup/kmt_local.h"
#include "ui/markup/localize.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kelvo {

namespace {

constexpr float KMT_FAR = 3.0e38f;
constexpr uint32_t KMT_NO_BLOCK = 0xFFFFFFFF;
// The line height used when the current font cannot be loaded, so that a line break still
// moves the pen down.
constexpr float KMT_FALLBACK_LINE_HEIGHT = 16.0f;
constexpr uint32_t KMT_IMAGE_DEFAULT_SIZE = 64;

enum : uint32_t {
    HALIGN_LEFT = 0,
    HALIGN_CENTER = 1,
    HALIGN_RIGHT = 2,
    HALIGN_MASK = 3,
    HALIGN_EXPLICIT = 0x10, // the right edge was given
    VALIGN_CENTER = 8,
    VALIGN_TOP = 0x10,
    VALIGN_BOTTOM = 0x20,
    VALIGN_MASK = 0x38,
    VALIGN_EXPLICIT = 0x40, // the bottom edge was given
};

enum : uint32_t {
    IMG_STRETCH_X = 0x1,
    IMG_STRETCH_Y = 0x2,
    IMG_REPEAT_X = 0x4,
    IMG_REPEAT_Y = 0x8,
    IMG_STRETCH_FULL = 0x80,
    IMG_STRETCH_LEFT = 0x100,
    IMG_STRETCH_RIGHT = 0x200,
    IMG_SCALE_X =
        IMG_STRETCH_X | IMG_REPEAT_X | IMG_STRETCH_FULL | IMG_STRETCH_LEFT | IMG_STRETCH_RIGHT,
    IMG_SCALE_Y = IMG_STRETCH_Y | IMG_REPEAT_Y,
    IMG_KA_LEFT = 0x10,
    IMG_KA_CENTER = 0x20,
    IMG_KA_RIGHT = 0x40,
};

struct font_state_t {
    float xscale = 1.0f;
    float yscale = 1.0f;
    float spacing = 0.0f;
    float line_gap = 0.0f;
    int32_t page = 0;
    char path[KMT_PATH_MAX] = {};
};

struct align_state_t {
    uint32_t hstyle = HALIGN_LEFT;
    float left = 0.0f;
    float right = 0.0f;
    uint32_t vstyle = VALIGN_TOP;
    float top = 0.0f;
    float bottom = 0.0f;
    uint32_t block_start = KMT_NO_BLOCK; // byte offset into the global buffer
    uint32_t line_count = 0;
    bool ceil = false;
};

struct image_state_t {
    bool valid = false;
    char path[KMT_PATH_MAX] = {};
    uint32_t color = 0xFFFFFFFF;
    kmt_rect_t tex{0.0f, 1.0f, 0.0f, 1.0f};
    int32_t width = -1;
    int32_t height = -1;
    uint32_t scale = 0;
    uint32_t keep_aspect = 0;
    bool p2p = false;
    uint32_t tex_width = 1;
    uint32_t tex_height = 1;
    bool clip_x = false;
    bool clip_y = false;
};

struct kmt_state_t {
    float x = 0.0f, y = 0.0f;
    float x0 = 0.0f, y0 = 0.0f;
    kmt_rect_t clip;
    uint32_t color = 0xFFFFFFFF;
    bool verbatim = false;
    bool nowrap = false;
    bool pixel = false;
    float sx = 1.0f, sy = 1.0f, isx = 1.0f, isy = 1.0f;
    font_state_t font;
    font_state_t font_stack[KMT_STACK_DEPTH];
    uint32_t font_depth = 0;
    align_state_t align;
    align_state_t align_stack[KMT_STACK_DEPTH];
    uint32_t align_depth = 0;
    image_state_t image;
    bool localized = false;
};

kmt_state_t S;
// Changes whenever the font path may have changed, so that glyphs need not compare the path
// with the current resource's name each time.
uint32_t font_path_serial = 1;

void font_path_changed() {
    if (++font_path_serial == 0)
        font_path_serial = 1;
}

// The scanner's own state, reset at the start of every call.
struct scan_t {
    kmt_hold_t current;          // the resource of the last name item
    uint32_t current_serial = 0; // font_path_serial when current is the font path's resource
    bool in_word = false;
    uint32_t word_length = 0;
    int32_t previous = -1; // the previous character for kerning, -1 none
    bool stop = false;     // the buffer is full
    uint32_t call_start = 0;
};

std::unique_ptr<scan_t> scan;

kmt_buffer_t& buf() {
    return kmt_global_buffer();
}

float snapx(float v) {
    return S.pixel ? v : std::floor(v * S.sx + 0.5f) * S.isx;
}
float snapy(float v) {
    return S.pixel ? v : std::floor(v * S.sy + 0.5f) * S.isy;
}
float px(float v) {
    return S.pixel ? v : std::floor(v * S.sx + 0.5f);
}
float py(float v) {
    return S.pixel ? v : std::floor(v * S.sy + 0.5f);
}

// The current colour through the render core's packing, once per colour.
uint32_t packed_color() {
    static uint32_t from = 0, to = color_modulate_white(0);
    if (S.color != from) {
        from = S.color;
        to = color_modulate_white(from);
    }
    return to;
}

// White space as the C library classifies it in the C locale.
bool is_space(uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The first of the last n items (fewer when the block starts earlier); count gets how many.
uint8_t* last_items(uint32_t n, uint32_t& count) {
    uint8_t* p = buf().end;
    count = 0;
    while (count < n) {
        kmt_item_t* item = buf().prev_item(p);
        if (!item)
            break;
        p = reinterpret_cast<uint8_t*>(item);
        ++count;
    }
    return p;
}

template <typename F>
void for_items(uint8_t* p, uint32_t count, F f) {
    for (uint32_t i = 0; i < count && p < buf().end; ++i) {
        kmt_item_t* item = kmt_buffer_t::item_at(p);
        p = kmt_buffer_t::after(item);
        f(item);
    }
}

// The lowest visible quad bottom of count items from p; KMT_FAR when none.
float lowest_bottom(uint8_t* p, uint32_t count) {
    float low = KMT_FAR;
    for_items(p, count, [&](kmt_item_t* item) {
        if (!item->hidden() && item->quad.bottom < low)
            low = item->quad.bottom;
    });
    return low;
}

// Horizontal alignment of count items from p.
void flush_horizontal_range(uint8_t* p, uint32_t count) {
    const uint32_t style = S.align.hstyle & HALIGN_MASK;
    if (count == 0 || style == HALIGN_LEFT) {
        S.align.line_count = 0;
        return;
    }
    float m0 = KMT_FAR, m1 = -KMT_FAR;
    for_items(p, count, [&](kmt_item_t* item) {
        if (item->hidden())
            return;
        m0 = item->quad.left < m0 ? item->quad.left : m0;
        m1 = item->quad.right > m1 ? item->quad.right : m1;
    });
    if (m0 > m1) {
        S.align.line_count = 0;
        return;
    }
    const float right = (S.align.hstyle & HALIGN_EXPLICIT) ? S.align.right : S.clip.right;
    const float c = S.align.ceil ? 0.5f : 0.0f;
    const float dx = style == HALIGN_CENTER ? snapx(c + (right - m1 - m0 + S.align.left) * 0.5f)
                                            : snapx(c + right - m1);
    for_items(p, count, [&](kmt_item_t* item) {
        if (item->hidden())
            return;
        item->quad.left += dx;
        item->quad.right += dx;
        if (!item->is_image()) {
            item->cell.left += dx;
            item->cell.right += dx;
        }
    });
    S.x += dx;
    S.align.line_count = 0;
}

void flush_horizontal() {
    if ((S.align.hstyle & HALIGN_MASK) == HALIGN_LEFT) {
        S.align.line_count = 0; // nothing moves
        return;
    }
    uint32_t count;
    uint8_t* p = last_items(S.align.line_count, count);
    flush_horizontal_range(p, count);
}

void flush_vertical() {
    const uint32_t style = S.align.vstyle & VALIGN_MASK;
    if (S.align.block_start == KMT_NO_BLOCK || style == VALIGN_TOP)
        return;
    uint8_t* from = buf().start + S.align.block_start;
    if (from > buf().end)
        from = buf().end;
    float top = -KMT_FAR, bottom = KMT_FAR;
    for (uint8_t* p = from; p < buf().end; p = kmt_buffer_t::after(kmt_buffer_t::item_at(p))) {
        const kmt_item_t* item = kmt_buffer_t::item_at(p);
        if (item->hidden())
            continue;
        const kmt_rect_t& r = item->is_image() ? item->quad : item->cell;
        top = r.top > top ? r.top : top;
        bottom = r.bottom < bottom ? r.bottom : bottom;
    }
    if (top >= bottom) {
        const float edge = (S.align.vstyle & VALIGN_EXPLICIT) ? S.align.bottom : S.clip.bottom;
        const float c = S.align.ceil ? 0.5f : 0.0f;
        const float dy = style == VALIGN_CENTER
                             ? snapy(c + (bottom - edge - S.align.top + top) * 0.5f)
                             : snapy(c + bottom - edge);
        for (uint8_t* p = from; p < buf().end; p = kmt_buffer_t::after(kmt_buffer_t::item_at(p))) {
            kmt_item_t* item = kmt_buffer_t::item_at(p);
            if (item->hidden())
                continue;
            item->quad.top -= dy;
            item->quad.bottom -= dy;
            if (!item->is_image()) {
                item->cell.top -= dy;
                item->cell.bottom -= dy;
            }
        }
        S.y -= dy;
    }
    S.align.block_start = buf().used();
}

void clear_word() {
    scan->in_word = false;
    scan->word_length = 0;
}

// The line height of the font of the font path, in layout units; logs when it cannot be had.
float line_height() {
    kmt_hold_t font;
    font.set(S.font.path);
    if (const font_t* f = font.font())
        return snapy(float(f->vertical_span) * S.font.yscale);
    msg_error("Failed to load the font '%s'", S.font.path);
    return snapy(KMT_FALLBACK_LINE_HEIGHT * S.font.yscale);
}

// Word wrap after the glyph just added crossed the clip right.
void word_wrap(float lh) {
    const uint32_t n = S.align.line_count;
    const uint32_t k = (scan->in_word && scan->word_length > 0 && scan->word_length < n)
                           ? scan->word_length
                           : (n > 1 ? 1 : 0);
    uint32_t count;
    uint8_t* first = last_items(n, count);
    const uint32_t stay = count > k ? count - k : 0;
    uint8_t* carried = first;
    for_items(first, stay, [&](kmt_item_t* item) { carried = kmt_buffer_t::after(item); });
    const float low = lowest_bottom(first, stay);
    flush_horizontal_range(first, stay);

    float next = S.y - lh;
    next = (low < next ? low : next) - S.font.line_gap * S.font.yscale;
    const float dy = S.pixel ? next - S.y : snapy(next - S.y);
    float e = 0.0f, dx = 0.0f;
    uint32_t index = 0;
    for_items(carried, count - stay, [&](kmt_item_t* item) {
        const bool first_carried = index++ == 0;
        if (!S.verbatim && (item->flags & KMT_ITEM_WHITE_SPACE)) {
            item->flags |= KMT_ITEM_HIDDEN;
            e = item->cell.right;
            dx = snapx(S.clip.left - e);
            return;
        }
        if (first_carried) {
            e = item->cell.left;
            dx = snapx(S.clip.left - e);
        }
        item->move(dx, dy);
    });
    S.x = count > stay ? snapx(S.x + S.clip.left - e) : S.clip.left;
    S.y = snapy(next);
    S.align.line_count = count - stay;
}

// A new item for the resource of path: a name item when it is not the current one. serial is
// font_path_serial when path is the font path, else 0.
kmt_item_t* resource_item(const char* path, uint32_t serial) {
    kmt_item_t* item;
    if ((serial && scan->current_serial == serial) || scan->current.holds(path)) {
        item = buf().new_item(0);
    } else {
        item = buf().add_name_item(path);
        if (item)
            scan->current.set(path);
    }
    if (!item) {
        msg_info("[kmt] buffer too small, dropping kmt item.");
        scan->stop = true;
        return nullptr;
    }
    scan->current_serial = serial;
    return item;
}

// A glyph's snapped metrics for the current font state and pixel factors.
struct glyph_metrics_t {
    float xo, w, a, yo, h;
    float a_pixels; // outside pixel mode: a is a_pixels * isx, a whole number of pixels
};

// The values of a glyph its metrics are computed from.
struct glyph_source_t {
    int16_t width, height;
    int16_t metrics[3];
};

glyph_source_t glyph_source(const font_glyph_t& g) {
    return {g.width, g.height, {g.metrics[0], g.metrics[1], g.metrics[2]}};
}

// The pixels a glyph's ink keeps once snapped: at least one when it has any, so that a thin
// glyph ("i", "l") drawn small is not rounded away.
float ink_pixels(float size, float snapped) {
    return size > 0.0f && snapped < 1.0f ? 1.0f : snapped;
}

glyph_metrics_t glyph_metrics(const font_glyph_t* g) {
    // Horizontal metrics in whole pixels that add up to the snapped advance.
    const float xs = S.font.xscale;
    const float xo = float(g->metrics[0]) * xs;
    const float w = float(g->width) * xs;
    const float a = (float(g->metrics[2]) + S.font.spacing) * xs;
    float xo2 = xo, w2 = w, a2 = a; // pixel mode: used as they are
    float a_pixels = 0.0f;
    if (S.pixel) {
    } else if (xo >= 0 && w >= 0 && xo + w > 0 && a >= xo + w) {
        const float advance = px(a);
        float r = px(a - xo - w);
        float l = px(xo);
        const float width = ink_pixels(w, std::max(advance - r - l, 0.0f));
        // The bearings give way to the ink, the right one first, so that the advance stays
        // the snapped one (unless that is narrower than the ink itself).
        r = std::max(std::min(r, advance - l - width), 0.0f);
        l = std::max(std::min(l, advance - r - width), 0.0f);
        xo2 = l * S.isx;
        w2 = width * S.isx;
        a_pixels = l + width + r;
        a2 = a_pixels * S.isx;
    } else if (xo >= 0 && w >= 0 && xo + w > 0) {
        a_pixels = px(a);
        a2 = a_pixels * S.isx;
        xo2 = px(xo) * S.isx;
        w2 = ink_pixels(w, px(xo + w) - px(xo)) * S.isx;
    } else {
        xo2 = snapx(xo);
        w2 = ink_pixels(w, px(w)) * S.isx;
        a_pixels = px(a);
        a2 = a_pixels * S.isx;
    }
    const float ys = S.font.yscale;
    const float yo = float(g->metrics[1]) * ys;
    const float h = float(g->height) * ys;
    float yo2, h2;
    if (S.pixel) {
        yo2 = yo;
        h2 = h;
    } else if (h >= 0 && yo >= 0) {
        yo2 = py(yo) * S.isy;
        h2 = ink_pixels(h, py(yo + h) - py(yo)) * S.isy;
    } else {
        yo2 = snapy(yo);
        h2 = ink_pixels(h, py(h)) * S.isy;
    }
    return {xo2, w2, a2, yo2, h2, a_pixels};
}

// The metrics of the glyphs laid out so far for one font state and set of pixel factors: a
// text repeats its glyphs, and each costs a dozen roundings. Each entry keeps the glyph values
// it was computed from, so it serves any font whose glyph has the same ones and fonts may come
// and go between texts.
struct metrics_cache_t {
    float xscale = 0, yscale = 0, spacing = 0, sx = 0, sy = 0, isx = 0, isy = 0;
    bool pixel = false;
    bool known[FONT_GLYPHS] = {};
    uint8_t source[FONT_GLYPHS][sizeof(glyph_source_t)];
    glyph_metrics_t metrics[FONT_GLYPHS];

    // Forgets every entry unless the current font state and pixel factors are those of the
    // entries.
    void use() {
        if (xscale != S.font.xscale || yscale != S.font.yscale || spacing != S.font.spacing ||
            sx != S.sx || sy != S.sy || isx != S.isx || isy != S.isy || pixel != S.pixel) {
            xscale = S.font.xscale;
            yscale = S.font.yscale;
            spacing = S.font.spacing;
            sx = S.sx;
            sy = S.sy;
            isx = S.isx;
            isy = S.isy;
            pixel = S.pixel;
            std::memset(known, 0, sizeof known);
        }
    }
    // The metrics of character c drawn as glyph g in the state of the last use.
    const glyph_metrics_t& at(uint8_t c, const font_glyph_t* g) {
        const glyph_source_t from = glyph_source(*g);
        if (!known[c] || std::memcmp(source[c], &from, sizeof from) != 0) {
            metrics[c] = glyph_metrics(g);
            std::memcpy(source[c], &from, sizeof from);
            known[c] = true;
        }
        return metrics[c];
    }
};

metrics_cache_t metrics_cache;

// Whether character c after character previous (-1: none) is kerned; value gets the scaled
// adjustment, not yet snapped.
bool kern_value(const font_t* f, int32_t previous, uint8_t c, float& value) {
    if (previous < 0)
        return false;
    const font_glyph_t& p = f->glyphs[previous];
    for (uint32_t i = 0; i < p.kern_count; ++i) {
        const uint32_t at = uint32_t(p.kern_first) + i;
        if (at < f->kern_count && f->kerning[at].second == c) {
            value = float(f->kerning[at].adjustment) * S.font.xscale;
            return true;
        }
    }
    return false;
}

// The snapped kerning of character c after character previous (-1: none).
float kerning(const font_t* f, int32_t previous, uint8_t c) {
    float value;
    return kern_value(f, previous, c, value) ? snapx(value) : 0.0f;
}

void glyph_step(uint8_t c) {
    const bool space = is_space(c);
    if (space) {
        scan->in_word = false;
    } else if (!scan->in_word) {
        scan->in_word = true;
        scan->word_length = 0;
    }
    kmt_item_t* item = resource_item(S.font.path, font_path_serial);
    if (!item)
        return;
    ++S.align.line_count;
    ++scan->word_length;
    const font_t* f = scan->current.font();
    if (!f) {
        msg_info("[kmt] cannot load font %s. Character '%c' skipped.", scan->current.name(),
                 char(c));
        return;
    }
    const font_glyph_t* g = &f->glyphs[c];
    if (!g->defined)
        g = &f->glyphs[uint8_t('?')];

    // The item is written from locals: its floats could alias the state's for the compiler.
    float x = S.pixel ? S.x : snapx(S.x);
    const float y = S.pixel ? S.y : snapy(S.y);
    const float lh = snapy(float(f->vertical_span) * S.font.yscale);
    metrics_cache.use();
    const glyph_metrics_t& m = metrics_cache.at(c, g);
    const float k = kerning(f, scan->previous, c);
    scan->previous = c;
    const float left = x + m.xo + k;
    const float top = y - m.yo;
    item->tex = {g->u0, g->u1, g->v0, g->v1};
    item->quad = {left, left + m.w, top, top - m.h};
    item->cell = {x, x + m.a, y, y - lh};
    item->page = int16_t(S.font.page);
    item->color = packed_color();
    if (space)
        item->flags |= KMT_ITEM_WHITE_SPACE;
    x += m.a + k;
    S.x = x;
    S.y = y;

    if (!S.nowrap && left + m.w > S.clip.right)
        word_wrap(lh);
}

// Whether c ends a run of plain characters: the end, a line end or a markup character.
bool ends_run(char c, bool raw) {
    return c == 0 || c == '\r' || c == '\n' || (!raw && (c == '<' || c == '\\'));
}

// Lays out text[i] as a glyph, then the plain characters after it up to the end of their run,
// as glyph_step would one by one; the position after the last one laid out.
//
// Nothing but a word wrap changes the state within a run, so the font, its line height, the
// colour, the page and the pixel factors are read once; the pen and word state stay in locals
// and are written back around each wrap and at the end.
//
// Outside pixel mode each glyph snaps the pen to whole pixels first. A pen snapped to n pixels
// is n * isx; snapping it again, or the sum of it and whole-pixel advances, gives exactly that
// product back while the pixel counts stay far inside float precision and the two pixel factors
// are inverse. Within those bounds the pen is kept as a pixel count, which spares each glyph a
// rounding that would wait on the one before; elsewhere it is snapped as glyph_step does.
size_t glyph_run(const char* text, size_t i, bool raw) {
    glyph_step(uint8_t(text[i++]));
    const font_t* f = scan->current.font();
    if (scan->stop || !f || ends_run(text[i], raw))
        return i;

    kmt_buffer_t& b = buf();
    const bool pixel = S.pixel;
    const float sx = S.sx, sy = S.sy, isx = S.isx, isy = S.isy;
    // The bounds: pixel counts up to 2^18 and factors whose product is 1 within 2^-21 keep
    // every rounding error of a snap below a quarter pixel.
    constexpr float PIXEL_LIMIT = 262144.0f;
    const auto inverse = [](float s, float is) { return std::fabs(s * is - 1.0f) <= 0x1p-21f; };
    const bool x_countable = !pixel && inverse(sx, isx);
    const bool y_countable = !pixel && inverse(sy, isy);
    const auto countable = [](float n) { return std::fabs(n) <= PIXEL_LIMIT; };
    const float lh = snapy(float(f->vertical_span) * S.font.yscale);
    const bool wrap = !S.nowrap;
    const float clip_right = S.clip.right;
    const bool kerned = f->kern_count > 0;
    kmt_item_t item;
    item.color = packed_color();
    item.page = int16_t(S.font.page);
    metrics_cache.use();

    float pen = S.x, y = S.y; // the pen as glyph_step leaves it
    float nx = 0.0f;          // the snapped pen in pixels, while x_counted
    bool x_counted = false, y_snapped = false;
    uint32_t line_count = S.align.line_count;
    bool in_word = scan->in_word;
    uint32_t word_length = scan->word_length;
    int32_t previous = scan->previous;
    const auto store = [&] {
        S.x = pen;
        S.y = y;
        S.align.line_count = line_count;
        scan->in_word = in_word;
        scan->word_length = word_length;
        scan->previous = previous;
    };

    for (; !ends_run(text[i], raw); ++i) {
        const uint8_t c = uint8_t(text[i]);
        if (b.capacity - b.used() < kmt_item_stride(0)) {
            store();
            glyph_step(c); // no room: logs and stops
            return i + 1;
        }
        const bool space = is_space(c);
        if (space) {
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            word_length = 0;
        }
        ++line_count;
        ++word_length;
        const font_glyph_t* g = &f->glyphs[c];
        if (!g->defined)
            g = &f->glyphs[uint8_t('?')];

        float x = pen;
        if (!pixel) {
            if (!x_counted) {
                nx = std::floor(pen * sx + 0.5f);
                x_counted = x_countable && countable(nx);
            }
            x = nx * isx;
        }
        if (!pixel && !y_snapped) {
            const float ny = std::floor(y * sy + 0.5f);
            y = ny * isy;
            y_snapped = y_countable && countable(ny);
        }
        const glyph_metrics_t& m = metrics_cache.at(c, g);
        float k = 0.0f, k_pixels = 0.0f;
        if (float value; kerned && kern_value(f, previous, c, value)) {
            if (pixel) {
                k = value;
            } else {
                k_pixels = std::floor(value * sx + 0.5f);
                k = k_pixels * isx;
            }
        }
        previous = c;
        const float left = x + m.xo + k;
        const float top = y - m.yo;
        item.tex = {g->u0, g->u1, g->v0, g->v1};
        item.quad = {left, left + m.w, top, top - m.h};
        item.cell = {x, x + m.a, y, y - lh};
        item.flags = space ? KMT_ITEM_WHITE_SPACE : 0;
        b.push_plain(item);
        pen = x + (m.a + k);
        if (x_counted) {
            nx += m.a_pixels + k_pixels;
            x_counted = countable(m.a_pixels) && countable(k_pixels) && countable(nx);
        }
        if (wrap && left + m.w > clip_right) {
            store();
            word_wrap(lh);
            pen = S.x;
            y = S.y;
            line_count = S.align.line_count;
            x_counted = y_snapped = false;
        }
    }
    store();
    return i;
}

// ---- tags ----

uint32_t color_of(char c) {
    switch (c) {
    case 'r':
        return 0xFF0000FF;
    case 'g':
        return 0xFF00FF00;
    case 'b':
        return 0xFFFF6464;
    case 'y':
        return 0xFF00FFFF;
    case 'c':
        return 0xFFFFFF00;
    case 'm':
        return 0xFFFF00FF;
    case 'w':
        return 0xFFFFFFFF;
    default:
        return 0xFF000000;
    }
}

float read_float(const char* v) {
    return std::strtof(v, nullptr);
}
int32_t read_int(const char* v) {
    return int32_t(std::strtol(v, nullptr, 0));
}
uint32_t read_color(const char* v) {
    return uint32_t(std::strtoul(v, nullptr, 16));
}
bool is(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

struct attr_t {
    const char* name;
    const char* value;
};

// Splits word at '='; false for a word without a value.
bool split_attr(const char* word, tokenizer_t& t, attr_t& out) {
    if (!t.tokenize(word, '=', -1, false) || t.token_count < 2)
        return false;
    out = {t.tokens[0], t.tokens[1]};
    return true;
}

template <typename F>
void each_attr(const tokenizer_t& words, F f) {
    auto t = std::make_unique<tokenizer_t>();
    for (uint32_t i = 1; i < words.token_count; ++i) {
        attr_t a;
        if (split_attr(words.tokens[i], *t, a))
            f(a);
    }
}

// Whether path names a font that can be loaded; fills the line gap when given.
bool font_available(const char* path, float* gap) {
    kmt_hold_t hold;
    hold.set(path);
    const font_t* f = hold.font();
    if (f && gap)
        *gap = float(int8_t(f->line_spacing));
    return f != nullptr;
}

void tag_font(const tokenizer_t& words) {
    if (S.font_depth < KMT_STACK_DEPTH)
        S.font_stack[S.font_depth++] = S.font;
    bool p2p_given = false, p2p = false;
    each_attr(words, [&](const attr_t& a) {
        if (is(a.name, "face")) {
            char path[KMT_PATH_MAX];
            if (a.value[0] == '/')
                kmt_copy_path(path, a.value);
            else
                std::snprintf(path, sizeof path, "/font/%s", a.value);
            if (std::strchr(path, '%')) {
                msg_error("[kmt] Incomplete font specification '%s'.", path);
                kmt_copy_path(path, KMT_DEFAULT_FONT);
            }
            float gap = 0.0f;
            if (!font_available(path, &gap)) {
                kmt_copy_path(path, KMT_DEFAULT_FONT);
                if (!font_available(path, &gap)) {
                    msg_error("Failed to load the font '%s'", a.value);
                    kmt_copy_path(S.font.path, path);
                    font_path_changed();
                    return;
                }
            }
            kmt_copy_path(S.font.path, path);
            font_path_changed();
            S.font.line_gap = gap;
            S.font.page = 0;
        } else if (is(a.name, "type")) {
            S.font.page = read_int(a.value);
        } else if (is(a.name, "xscale")) {
            S.font.xscale = read_float(a.value);
        } else if (is(a.name, "yscale")) {
            S.font.yscale = read_float(a.value);
        } else if (is(a.name, "spacing")) {
            S.font.spacing = read_float(a.value);
        } else if (is(a.name, "p2p")) {
            p2p_given = true;
            p2p = is(a.value, "true");
        }
    });
    if (!p2p_given || p2p == S.pixel)
        return;
    if (p2p) {
        S.font.xscale *= S.isx;
        S.font.yscale *= S.isy;
        S.font.line_gap *= S.isy;
        S.x = std::floor(S.x * S.sx + 0.5f) * S.isx;
        S.y = std::floor(S.y * S.sy + 0.5f) * S.isy;
    } else {
        S.font.xscale *= S.sx;
        S.font.yscale *= S.sy;
        S.font.line_gap *= S.sy;
    }
}

void tag_align(const tokenizer_t& words) {
    flush_horizontal();
    if (S.align_depth < KMT_STACK_DEPTH) {
        S.align_stack[S.align_depth++] = S.align;
        S.align.line_count = 0;
        S.align.block_start = KMT_NO_BLOCK;
    }
    S.align.left = S.x;
    S.align.top = S.y;
    each_attr(words, [&](const attr_t& a) {
        if (is(a.name, "hstyle")) {
            if (is(a.value, "left"))
                S.align.hstyle = HALIGN_LEFT;
            else if (is(a.value, "center"))
                S.align.hstyle = HALIGN_CENTER;
            else if (is(a.value, "right"))
                S.align.hstyle = HALIGN_RIGHT;
        } else if (is(a.name, "vstyle")) {
            uint32_t style = 0;
            if (is(a.value, "center"))
                style = VALIGN_CENTER;
            else if (is(a.value, "top"))
                style = VALIGN_TOP;
            else if (is(a.value, "bottom"))
                style = VALIGN_BOTTOM;
            if (style) {
                S.align.vstyle = style;
                S.align.block_start = buf().used();
            }
        } else if (is(a.name, "right")) {
            const float n = read_float(a.value);
            S.align.hstyle |= HALIGN_EXPLICIT;
            S.align.right = n >= 0 ? S.clip.left + n : S.clip.right + n;
        } else if (is(a.name, "bottom")) {
            const float n = read_float(a.value);
            S.align.vstyle |= VALIGN_EXPLICIT;
            S.align.bottom = n >= 0 ? S.clip.top - n : S.clip.bottom - n;
        } else if (is(a.name, "adjust")) {
            if (is(a.value, "ceil"))
                S.align.ceil = true;
            else if (is(a.value, "round"))
                S.align.ceil = false;
        }
    });
}

void tag_end_align() {
    flush_horizontal();
    flush_vertical();
    if (S.align_depth > 0)
        S.align = S.align_stack[--S.align_depth];
}

void tag_br(const tokenizer_t& words) {
    const float lh = line_height();
    float gap = S.font.line_gap * S.font.yscale;
    each_attr(words, [&](const attr_t& a) {
        if (is(a.name, "offset"))
            gap = read_float(a.value);
    });
    uint32_t count;
    uint8_t* first = last_items(S.align.line_count, count);
    const float low = lowest_bottom(first, count);
    const float next = (S.y - lh < low ? S.y - lh : low) - gap;
    flush_horizontal_range(first, count);
    S.x = S.clip.left;
    S.y = next;
    clear_word();
}

// Texture coordinate: a float, or "p" and texture pixels divided by size.
float texture_coordinate(const char* v, uint32_t size) {
    if (v[0] == 'p' || v[0] == 'P')
        return read_float(v + 1) / float(size ? size : 1);
    return read_float(v);
}

void image_use_default(image_state_t& img) {
    kmt_copy_path(img.path, KMT_DEFAULT_MATERIAL);
}

void image_src(image_state_t& img, const char* value) {
    kmt_copy_path(img.path, value);
    if (std::strchr(img.path, '%')) {
        msg_error("[kmt] Incomplete material specification '%s'.", img.path);
        image_use_default(img);
    } else {
        kmt_hold_t hold;
        hold.set(img.path);
        const material_t* m = hold.material();
        if (m) {
            uint32_t w, h;
            if (m->texture[0].get() && m->get_size(w, h)) {
                img.tex_width = w;
                img.tex_height = h;
            }
        }
        if (!m || m->notfound)
            image_use_default(img);
    }
    img.valid = true;
}

void tag_img(const tokenizer_t& words) {
    image_state_t& img = S.image;
    img = image_state_t{};
    img.color = S.color;
    clear_word();
    each_attr(words, [&](const attr_t& a) {
        if (is(a.name, "src")) {
            image_src(img, a.value);
        } else if (is(a.name, "color")) {
            img.color = read_color(a.value);
        } else if (is(a.name, "width") || is(a.name, "height")) {
            const bool wide = is(a.name, "width");
            // In double: the value and the room left can each lie far outside an int.
            double n = double(std::strtoll(a.value, nullptr, 0));
            if (n < 0)
                n += wide ? std::floor(double(S.clip.right) - double(S.x))
                          : std::floor(double(S.y) - double(S.clip.bottom));
            if (n == 0)
                img.valid = false;
            (wide ? img.width : img.height) = n >= 1 ? int32_t(std::min(n, double(INT32_MAX))) : 1;
        } else if (is(a.name, "left")) {
            img.tex.left = texture_coordinate(a.value, img.tex_width);
            img.clip_x = true;
        } else if (is(a.name, "right")) {
            img.tex.right = texture_coordinate(a.value, img.tex_width);
            img.clip_x = true;
        } else if (is(a.name, "top")) {
            img.tex.top = texture_coordinate(a.value, img.tex_height);
            img.clip_y = true;
        } else if (is(a.name, "bottom")) {
            img.tex.bottom = texture_coordinate(a.value, img.tex_height);
            img.clip_y = true;
        } else if (is(a.name, "xscale")) {
            uint32_t mode = 0;
            if (is(a.value, "stretch"))
                mode = IMG_STRETCH_X;
            else if (is(a.value, "repeat"))
                mode = IMG_REPEAT_X;
            else if (is(a.value, "stretch_full"))
                mode = IMG_STRETCH_FULL;
            else if (is(a.value, "stretch_left"))
                mode = IMG_STRETCH_LEFT;
            else if (is(a.value, "stretch_right"))
                mode = IMG_STRETCH_RIGHT;
            if (mode)
                img.scale = (img.scale & ~IMG_SCALE_X) | mode;
        } else if (is(a.name, "yscale")) {
            uint32_t mode = 0;
            if (is(a.value, "stretch"))
                mode = IMG_STRETCH_Y;
            else if (is(a.value, "repeat"))
                mode = IMG_REPEAT_Y;
            if (mode)
                img.scale = (img.scale & ~IMG_SCALE_Y) | mode;
        } else if (is(a.name, "ka")) {
            if (is(a.value, "left"))
                img.keep_aspect = IMG_KA_LEFT;
            else if (is(a.value, "center"))
                img.keep_aspect = IMG_KA_CENTER;
            else if (is(a.value, "right"))
                img.keep_aspect = IMG_KA_RIGHT;
        } else if (is(a.name, "p2p")) {
            img.p2p = is(a.value, "true");
        }
        if (((img.scale & IMG_REPEAT_X) && img.clip_x) ||
            ((img.scale & IMG_REPEAT_Y) && img.clip_y)) {
            msg_error("[kmt] bitmap clipping and image repeat in same axis not allowed !");
            img.valid = false;
        }
    });
}

void image_step() {
    image_state_t& img = S.image;
    img.valid = false;
    if (img.tex.left == img.tex.right && img.tex.top == img.tex.bottom)
        return;
    kmt_item_t* item = resource_item(img.path, 0);
    if (!item)
        return;
    const bool width_given = img.width >= 1;
    const bool height_given = img.height >= 1;
    float width = width_given ? float(img.width) : float(KMT_IMAGE_DEFAULT_SIZE);
    float height = height_given ? float(img.height) : float(KMT_IMAGE_DEFAULT_SIZE);
    if (const material_t* m = scan->current.material()) {
        uint32_t tw, th;
        if (m->texture[0].get() && m->get_size(tw, th)) {
            if (!width_given)
                width = float(tw);
            if (!height_given)
                height = float(th);
        }
    } else {
        msg_info("[kmt] Material '%s/%s' not found.", img.path,
                 scan->current.item() ? scan->current.item()->name() : "null");
    }
    const float drawn_w = width_given ? width : width * std::fabs(img.tex.left - img.tex.right);
    const float drawn_h = height_given ? height : height * std::fabs(img.tex.bottom - img.tex.top);

    kmt_rect_t& q = item->quad;
    if (img.p2p)
        q = {snapx(S.x), snapx(S.x + drawn_w), snapy(S.y), snapy(S.y - drawn_h)};
    else
        q = {S.x, S.x + drawn_w, S.y, S.y - drawn_h};
    item->page = KMT_PAGE_IMAGE;
    item->color = color_modulate_white(img.color);
    item->tex = img.tex;

    const ui_space_t& space = ui_space();
    if (!width_given) {
        if (img.scale & IMG_STRETCH_X) {
            q.right = S.clip.right;
        } else if (img.scale & IMG_STRETCH_FULL) {
            q.left = 0;
            q.right = space.width;
            item->flags |= KMT_ITEM_FULL_WIDTH;
        } else if (img.scale & IMG_STRETCH_LEFT) {
            q.left = 0;
            q.right = S.clip.right;
            item->flags |= KMT_ITEM_FULL_WIDTH;
        } else if (img.scale & IMG_STRETCH_RIGHT) {
            q.right = space.width;
            item->flags |= KMT_ITEM_FULL_WIDTH;
        } else if ((img.scale & IMG_REPEAT_X) && q.right < S.clip.right) {
            q.right = S.clip.right;
        }
    }
    if (!height_given) {
        if (img.scale & IMG_STRETCH_Y)
            q.bottom = S.clip.bottom;
        else if ((img.scale & IMG_REPEAT_Y) && q.bottom > S.clip.bottom)
            q.bottom = S.clip.bottom;
    }
    if (img.scale & IMG_REPEAT_X)
        item->tex.right = std::fabs(q.left - q.right) / width;
    if (img.scale & IMG_REPEAT_Y)
        item->tex.bottom = std::fabs(q.bottom - q.top) / height;

    if (!width_given && (img.scale & IMG_SCALE_X)) {
        uint32_t count;
        uint8_t* first = last_items(S.align.line_count + 1, count);
        const float low = lowest_bottom(first, count);
        S.y = low < q.bottom ? low : q.bottom;
        S.x = S.clip.left;
        S.align.line_count = 0;
    } else {
        S.x += drawn_w;
        ++S.align.line_count;
    }

    if (img.keep_aspect && space.screen_width > 0 &&
        std::fabs(space.screen_aspect() - space.window_aspect()) > 0.1f) {
        const float d = std::fabs(q.right - q.left) *
                        (1.0f - space.window_aspect() * space.screen_height / space.screen_width);
        if (img.keep_aspect == IMG_KA_CENTER) {
            q.left += d * 0.5f;
            q.right -= d * 0.5f;
        } else if (img.keep_aspect == IMG_KA_LEFT) {
            q.right -= d;
        } else {
            q.left += d;
        }
    }

    if (!S.nowrap && S.x > S.clip.right + 1.0f) {
        const float gap = S.font.line_gap * S.font.yscale;
        const uint32_t n = S.align.line_count;
        if (n <= 1) {
            S.y = q.bottom - gap;
            S.x = S.clip.left;
            S.align.line_count = 0;
        } else {
            uint32_t count;
            uint8_t* first = last_items(n, count);
            const uint32_t others = count > 0 ? count - 1 : 0;
            const float low = lowest_bottom(first, others);
            flush_horizontal_range(first, others);
            const float top = low - gap;
            const float w = q.right - q.left;
            const float h = q.top - q.bottom;
            q = {S.clip.left, S.clip.left + w, top, top - h};
            S.x = q.right;
            S.y = q.top;
        }
    }
}

// ---- the scanner ----

enum markup_result_t { MARKUP_TEXT, MARKUP_DONE, MARKUP_END };

markup_result_t run_tag(const tokenizer_t& words) {
    const char* name = words.tokens[0];
    if (S.verbatim) {
        if (!is(name, "/verbatim"))
            return MARKUP_TEXT;
        S.verbatim = false;
        return MARKUP_DONE;
    }
    if (is(name, "font")) {
        tag_font(words);
    } else if (is(name, "/font")) {
        if (S.font_depth > 0) {
            S.font = S.font_stack[--S.font_depth];
            font_path_changed();
        }
    } else if (is(name, "nowrap")) {
        S.nowrap = true;
    } else if (is(name, "/nowrap")) {
        S.nowrap = false;
    } else if (is(name, "align")) {
        tag_align(words);
    } else if (is(name, "/align")) {
        tag_end_align();
    } else if (is(name, "br")) {
        tag_br(words);
    } else if (is(name, "hbr")) {
        flush_horizontal();
        S.x = S.clip.left;
    } else if (is(name, "ret")) {
        S.x = S.x0;
        S.y = S.y0;
        clear_word();
    } else if (is(name, "offset")) {
        each_attr(words, [&](const attr_t& a) {
            if (is(a.name, "hshift"))
                S.x += read_float(a.value);
            else if (is(a.name, "vshift"))
                S.y -= read_float(a.value);
        });
    } else if (is(name, "color")) {
        each_attr(words, [&](const attr_t& a) {
            if (is(a.name, "value"))
                S.color = read_color(a.value);
        });
    } else if (is(name, "img")) {
        tag_img(words);
    } else if (is(name, "verbatim")) {
        S.verbatim = true;
    } else {
        return MARKUP_TEXT;
    }
    return MARKUP_DONE;
}

// The markup element at text[at] ('<' or '\'); next gets the position after it.
markup_result_t markup(const char* text, size_t at, size_t& next) {
    if (text[at] == '\\' && !S.verbatim) {
        const char c = text[at + 1];
        if (c == '\\')
            return MARKUP_TEXT;
        if (c == 0) {
            S.color = color_of(0);
            return MARKUP_END;
        }
        S.color = color_of(c);
        next = at + 2;
        return MARKUP_DONE;
    }
    const char* close = std::strchr(text + at + 1, '>');
    if (!close)
        return MARKUP_END;
    auto words = std::make_unique<tokenizer_t>();
    const int32_t length = int32_t(close - (text + at + 1));
    if (!words->tokenize(text + at + 1, ' ', length, false) || words->token_count == 0)
        return MARKUP_TEXT;
    next = size_t(close - text) + 1;
    return run_tag(*words);
}

void end_of_call() {
    flush_horizontal();
    flush_vertical();
    kmt_hold_t res;
    const kmt_hold_t* held = &res; // the resource of the items
    kmt_buffer_t& b = buf();
    // The state in locals: the items' floats could alias it for the compiler.
    const kmt_rect_t clip = S.clip;
    const float right = clip.right + 1.0f, bottom = clip.bottom - 1.0f;
    const bool pixel = S.pixel;
    const float isx = S.isx, isy = S.isy;
    uint8_t* const end = b.end;
    for (uint8_t* p = b.start + scan->call_start; p < end;
         p = kmt_buffer_t::after(kmt_buffer_t::item_at(p))) {
        kmt_item_t* item = kmt_buffer_t::item_at(p);
        if (const char* name = item->name()) {
            // The scanner still holds the resource of the last name item.
            if (scan->current.loaded() && scan->current.holds(name)) {
                held = &scan->current;
            } else {
                res.set(name);
                held = &res;
            }
        }
        if (!held->loaded()) {
            item->flags |= KMT_ITEM_HIDDEN;
        } else if (!item->is_image()) {
            if (item->quad.right > right || item->quad.bottom < bottom)
                item->flags |= KMT_ITEM_HIDDEN;
        } else if (!kmt_clip_quad(item->quad, clip, item->tex,
                                  !(item->flags & KMT_ITEM_FULL_WIDTH))) {
            item->flags |= KMT_ITEM_HIDDEN;
        }
        if (item->hidden())
            continue;
        if (pixel) {
            item->quad = {item->quad.left * isx, item->quad.right * isx, item->quad.top * isy,
                          item->quad.bottom * isy};
            item->cell = {item->cell.left * isx, item->cell.right * isx, item->cell.top * isy,
                          item->cell.bottom * isy};
        }
        if (item->is_image()) {
            item->cell.right = pixel ? clip.right * isx : clip.right;
            item->cell.bottom = pixel ? clip.bottom * isy : clip.bottom;
        }
    }
}

void emit(const char* text, bool raw) {
    if (!scan)
        scan = std::make_unique<scan_t>();
    kmt_buffer_t& b = buf();
    if (!b.start)
        return;
    scan->call_start = b.used();
    S.x0 = S.x;
    S.y0 = S.y;
    S.align.line_count = 0;
    if (!text)
        text = "";
    if (!raw && S.localized)
        text = localize(text);
    scan->current.clear();
    scan->current_serial = 0;
    clear_word();
    scan->previous = -1;
    scan->stop = false;

    for (size_t i = 0; text[i] && !scan->stop;) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (!raw && (c == '<' || c == '\\')) {
            size_t next = i;
            const markup_result_t r = markup(text, i, next);
            if (r == MARKUP_END)
                break;
            if (r == MARKUP_DONE) {
                i = next;
                scan->previous = -1;
                if (S.image.valid)
                    image_step();
                continue;
            }
        }
        i = glyph_run(text, i, raw);
    }
    end_of_call();
    scan->current.clear();
}

} // namespace

void kmt_layout_init() {
    S.image = image_state_t{};
    kmt_reset_state();
}

void kmt_layout_shutdown() {
    scan.reset();
}

void kmt_set_localized(bool on) {
    S.localized = on;
}

bool kmt_localized() {
    return S.localized;
}

void kmt_set_viewport(bool pixel_mode, const kmt_rect_t& rect, float pw, float ph) {
    const ui_space_t& space = ui_space();
    S.pixel = pixel_mode;
    S.sx = space.width > 0 ? pw / space.width : 1.0f;
    S.sy = space.height > 0 ? ph / space.height : 1.0f;
    S.isx = pw > 0 ? space.width / pw : 1.0f;
    S.isy = ph > 0 ? space.height / ph : 1.0f;
    if (pixel_mode)
        S.clip = {std::floor(rect.left * S.sx + 0.5f), std::floor(rect.right * S.sx + 0.5f),
                  std::floor(rect.top * S.sy + 0.5f), std::floor(rect.bottom * S.sy + 0.5f)};
    else
        S.clip = rect;
    S.clip.left += space.x_offset;
    S.clip.right += space.x_offset;
    kmt_reset_state();
}

void kmt_reset_state() {
    S.font_depth = 0;
    S.align_depth = 0;
    S.font = font_state_t{};
    kmt_copy_path(S.font.path, KMT_DEFAULT_FONT);
    font_path_changed();
    S.align = align_state_t{};
    S.verbatim = false;
    S.nowrap = false;
    S.image.valid = false;
    S.image.scale = 0;
    S.image.keep_aspect = 0;
    S.color = 0xFFFFFFFF;
    S.x = S.clip.left;
    S.y = S.clip.top;
}

void kmt_emit(const char* text) {
    emit(text, false);
}

void kmt_emit_raw(const char* text) {
    emit(text, true);
}

void kmt_measure(kmt_rect_t& out, const char* text) {
    kmt_buffer_t& b = buf();
    b.begin_measure();
    const uint32_t from = b.used();
    kmt_emit(text);
    out = {S.clip.left, S.clip.left, S.clip.top, S.clip.top};
    bool started = false;
    if (b.start)
        for (uint8_t* p = b.start + from; p < b.end;
             p = kmt_buffer_t::after(kmt_buffer_t::item_at(p)))
            if (!kmt_buffer_t::item_at(p)->hidden())
                kmt_box_add(out, started, kmt_buffer_t::item_at(p)->quad);
    b.end_measure();
    kmt_reset_state();
}

} // namespace kelvo
