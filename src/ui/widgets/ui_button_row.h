// A horizontal row of templated buttons generated from two delimited lists: one label per
// button from `value_list` and optionally one id per button from `id_list`. Each label is
// measured as kmt text to size its button; the row is aligned left, centred or right inside
// the rectangle. Regenerating keeps the checked and enabled states when the count stays.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <vector>

namespace kelvo::ui {

enum row_align_t : int32_t {
    ROW_ALIGN_CENTER = 0,
    ROW_ALIGN_LEFT = 1,
    ROW_ALIGN_RIGHT = 2,
};

class button_row_u : public group_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit button_row_u(unit_system_t* system);
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    bool init_layout() override;
    void on_change(uint32_t flags) override;
    void invalidate(uint32_t flags) override;
    void clear_items() override;
    bool accepts_child(view_u* child) override;
    bool accepts_attribute(const char* name) const override;

    void rebuild();
    bool is_generated(const view_u* view) const;

    // Attributes.
    int32_t row_align = ROW_ALIGN_CENTER;
    int32_t label_indent = 5;
    int32_t item_distance = 20;
    float min_item_width = 0.0f;
    string_heap_t value_list;
    string_heap_t id_list;
    string_heap_t list_delimiter;
    link_ptr_t<unit_base_t> look_template;
    int32_t button_type = BUTTON_NORMAL;
    bool p_kmt_as_reference = false;

    std::vector<link_ptr_t<button_common_u>> buttons;
};

// The tokens of text between runs of the delimiter characters; no token is empty.
std::vector<std::string> split_delimited(const char* text, const char* delimiters);

} // namespace kelvo::ui
