/*
 * Loads a font resource by building a font_t in place in the item's data block and filling it from
 * the item's file through the text parser. When reading fails, load calls unload itself, so a
 * half-filled font is torn down the same way as a complete one. While the data is held, data gives
 * access to the font and get_material to the material item of a page.
 */
#include "render/r_font.h"

#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"

#include <memory>
#include <new>

namespace kelvo {

const unit_attribute_t font_u::attributes[] = {
    {&font_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t font_u::descriptor = unit_describe(
    "font", "font_u", &unit_create<font_u>, &resource_unit_u::descriptor, font_u::attributes);

namespace {

constexpr uint32_t FONT_ITEM_KIND = 5;

// The file named path parsed into font; false with the error logged.
bool font_read(const char* path, font_t& font) {
    auto_ptr_t<file_t> file(fs_open(string(path)));
    if (!file) {
        msg_error("[font parse] can't open %s", path);
        return false;
    }
    const uint64_t size = file->get_size();
    // The parser takes a 32-bit length, so a larger file is refused rather than cut short.
    if (size > UINT32_MAX) {
        msg_error("[font parse] the file '%s' is bigger than we can handle: size %llu.", path,
                  static_cast<unsigned long long>(size));
        return false;
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(size) + 1]);
    if (!text) {
        msg_error("[font parse] failed to allocate read buffer of size %zu.", size_t(size));
        return false;
    }
    // An empty file skips the read and reaches the parser with length 0.
    if (size != 0 && !file->read(text.get(), size_t(size))) {
        msg_error("[font parse] error reading %s", path);
        return false;
    }
    return font_parse_text(path, text.get(), uint32_t(size), font);
}

// The pixel size of a page material's first texture; zeros while it is not known.
// Placeholder until materials answer their texture sizes: the glyphs then keep their pixels.
void font_page_size(c_item_t* material, uint32_t& width, uint32_t& height) {
    width = height = 0;
}

} // namespace

c_item_t* font_t::get_material(uint32_t page) const {
    if (page_count == 0) {
        msg_error("font: No materials defined!");
        return nullptr;
    }
    if (page >= page_count) {
        msg_error("font: Material index %u too high!", page);
        return nullptr;
    }
    return pages[page].get();
}

// Turns pixel corners into fractions of the page. On a page 256 wide, a glyph at u0 = 64 with
// width 16 gets u0 = 0.25 and u1 = 80 / 256 = 0.3125. Run it once per font, as a second run would
// divide the fractions again.
void font_t::to_texture_coords(float width, float height) {
    for (font_glyph_t& g : glyphs) {
        // The corner is copied first because u0 and v0 are overwritten before u1 and v1 are worked
        // out.
        const float x = g.u0;
        const float y = g.v0;
        g.u0 = x / width;
        g.u1 = (x + float(g.width)) / width;
        g.v0 = y / height;
        g.v1 = (y + float(g.height)) / height;
    }
}

void font_t::release_pages() {
    // Every slot is reset, not just the first page_count, so the result does not depend on how far
    // a parse got.
    for (uint32_t i = FONT_PAGES_MAX; i-- > 0;)
        pages[i].reset();
    page_count = 0;
    current = nullptr;
}

const unit_descriptor_t* font_u::get_descriptor() const {
    return &descriptor;
}

void font_u::attach_item(c_item_t* target) {
    resource_unit_u::attach_item(target);
    target->hw_kind = FONT_ITEM_KIND;
}

font_t* font_u::data() const {
    return item && item->holds_data() ? static_cast<font_t*>(item->data) : nullptr;
}

bool font_u::load() {
    if (!item)
        return false;
    void* block = item->alloc_data(sizeof(font_t));
    if (!block)
        return false;
    auto* font = new (block) font_t;
    // The vertex batch is grown first; when that fails, the file is not opened at all.
    bool ok = font->batch.grow_by(FONT_BATCH_VERTICES) && font_read(item->name(), *font);
    // A font without pages still loads; get_material then logs an error and returns null for it.
    if (ok && font->page_count != 0) {
        uint32_t width, height;
        font_page_size(font->pages[0].get(), width, height);
        if (width != 0 && height != 0)
            font->to_texture_coords(float(width), float(height));
        font->current = font->pages[0].get();
    }
    item->unfix_data();
    if (!ok)
        unload();
    return ok;
}

void font_u::unload() {
    if (font_t* font = data()) {
        font->release_pages();
        // The font was made with placement new, so its destructor is called by hand, before the
        // base's unload deals with the block.
        font->~font_t();
    }
    resource_unit_u::unload();
}

} // namespace kelvo
