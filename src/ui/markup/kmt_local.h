// Shared by the layout and the drawing of markup: a held resource of the item streams.
#pragma once

#include "kernel/mm/c_item.h"
#include "render/formats/font/r_font.h"
#include "render/formats/material/r_material.h"
#include "ui/markup/kmt.h"

namespace kelvo {

// A resource named by a name item, held with a reference and its data fixed while current.
class kmt_hold_t {
  public:
    kmt_hold_t() = default;
    kmt_hold_t(const kmt_hold_t&) = delete;
    kmt_hold_t& operator=(const kmt_hold_t&) = delete;
    ~kmt_hold_t() { clear(); }

    // Holds the resource of path (null: none).
    void set(const char* path);
    void clear();
    // Whether path names the held resource (without regard to case).
    bool holds(const char* path) const;

    // The data when the held resource is a loaded font or material, else null.
    font_t* font() const { return font_data; }
    material_t* material() const { return material_data; }
    // The resolved item of the held resource (null when none).
    c_item_t* item() const { return target; }
    const char* name() const { return path; }
    bool loaded() const { return data != nullptr; }

  private:
    c_item_t* found = nullptr;  // referenced
    c_item_t* target = nullptr; // found resolved; its data is fixed when data is set
    void* data = nullptr;
    font_t* font_data = nullptr; // data, when the resource is a font
    material_t* material_data = nullptr;
    char path[KMT_PATH_MAX] = {};
    bool named = false;
};

// Copies src into a path buffer, cut to KMT_PATH_MAX - 1 characters.
void kmt_copy_path(char (&dst)[KMT_PATH_MAX], const char* src);

} // namespace kelvo

namespace kelvo {

// The layout's part of kmt_init and kmt_shutdown.
void kmt_layout_init();
void kmt_layout_shutdown();

} // namespace kelvo
