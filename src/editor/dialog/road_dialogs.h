// The road's property dialog ("Road Edge Properties") and the signs dialog of a road.
#pragma once

#include "editor/dialog/editor_dialog.h"
#include "editor/dialog/editor_templates.h"

#include <cstdint>

namespace kelvo {

class kdop_item_u;
class road_item_u;
class sign_item_u;
class resource_server_u;

// Edits one road; on the editor's road template with state bit 31 set ("mask mode") no value is
// shown and the apply records in state which properties were filled in.
class road_dialog_t : public editor_dialog_t {
  public:
    explicit road_dialog_t(road_item_u* road) : road(road) {}
    uint32_t resource_id() const override { return EDITOR_DLG_ROAD; }
    void on_init() override;
    void on_apply() override;
    // A look chosen: the centre material follows its centre strip.
    void on_select_end(uint32_t control) override;
    // "Reset Stamps": the road's stamps go at once (Cancel does not bring them back).
    void on_button(uint32_t control) override;
    // A kind chosen: the controls of that kind are enabled.
    void on_option(uint32_t control) override;

  private:
    void fill_lists(const resource_server_u& defs);
    void show_values();
    // Enables the controls of the kind whose button is checked.
    void apply_kind_rules();
    // Combo 1032 enabled with the road's centre material when the chosen look has a centre
    // strip, disabled and empty otherwise.
    void apply_centre_rule();
    bool mask_mode() const;

    road_item_u* road;
};

// Edits the signs of a road at once, every change written as it is made; Close is its only exit.
class signs_dialog_t : public editor_dialog_t {
  public:
    // preselect (null for none) is chosen first when the item holds it.
    signs_dialog_t(kdop_item_u* item, sign_item_u* preselect) : item(item), preselect(preselect) {}
    uint32_t resource_id() const override { return EDITOR_DLG_SIGNS; }
    void on_init() override;
    void on_select_end(uint32_t control) override;
    void on_select_change(uint32_t control) override;
    void on_edit_change(uint32_t control) override;
    // "Add" and "Remove".
    void on_button(uint32_t control) override;
    // The board, arrow and direction buttons.
    void on_option(uint32_t control) override;
    // "Follow Road Dir".
    void on_check(uint32_t control) override;

  private:
    void fill();
    void enable_sign_controls(bool on);
    // Shows the selected sign's values and its first board.
    void show_sign();
    void select_board(int32_t board);
    // The selected sign, null when none is.
    sign_item_u* selected_sign();

    kdop_item_u* item;
    sign_item_u* preselect;
    int32_t sign_index = -1;
    int32_t board_index = -1;
};

} // namespace kelvo
