// The property dialogs of the rest of the road network: the prefab in its full form and in the
// short form of the editor's template, the buildings row and the node.
#pragma once

#include "editor/dialog/editor_dialog.h"
#include "editor/dialog/editor_templates.h"

#include <cstdint>

namespace kelvo {

class buildings_item_u;
class node_item_u;
class prefab_item_u;

// True when prefab definitions a and b of the current world can replace each other: both have a
// descriptor, with the same node count, and every node lies within 0.01 m of its partner of the
// same number.
bool prefabs_compatible(uint32_t a, uint32_t b);

// The full form for a placed prefab. A choice of prefab, node settings and traffic lights are
// stored as they are made (they stay on Cancel); rotations, look, flags and distance type on
// apply.
class prefab_dialog_t : public editor_dialog_t {
  public:
    explicit prefab_dialog_t(prefab_item_u* prefab) : prefab(prefab) {}
    uint32_t resource_id() const override { return EDITOR_DLG_PREFAB; }

    void on_init() override;
    void on_apply() override;
    void on_select_end(uint32_t control) override;
    void on_edit_change(uint32_t control) override;

  private:
    // The looks of the item's prefab's model into 1030, the item's look selected.
    void fill_looks();
    // The shown node's terrain settings into their controls.
    void show_node();

    prefab_item_u* prefab;
    // The descriptor node whose terrain settings the controls show.
    uint32_t shown_node = 0;
};

// The short form for the editor's template of new prefabs: prefab, origin and rotations are
// stored on apply; the look list is shown only.
class prefab_template_dialog_t : public editor_dialog_t {
  public:
    explicit prefab_template_dialog_t(prefab_item_u* prefab) : prefab(prefab) {}
    uint32_t resource_id() const override { return EDITOR_DLG_PREFAB_TEMPLATE; }

    void on_init() override;
    void on_apply() override;
    void on_select_end(uint32_t control) override;

  private:
    // The origins and looks of prefab definition index into 1022 and 1021.
    void fill_for_prefab(uint32_t index);

    prefab_item_u* prefab;
};

// The buildings row: a choice of first building fixes the row's look at once (-1 for a generic
// first building, 0 for a look the model does not have).
class buildings_dialog_t : public editor_dialog_t {
  public:
    explicit buildings_dialog_t(buildings_item_u* row) : row(row) {}
    uint32_t resource_id() const override { return EDITOR_DLG_BUILDINGS; }

    void on_init() override;
    void on_apply() override;
    void on_select_end(uint32_t control) override;

  private:
    // The looks of the first building chosen in 1021 into 1022, the row's look selected.
    void fill_looks();

    buildings_item_u* row;
};

class node_dialog_t : public editor_dialog_t {
  public:
    explicit node_dialog_t(node_item_u* node) : node(node) {}
    uint32_t resource_id() const override { return EDITOR_DLG_NODE; }

    void on_init() override;
    void on_apply() override;

  private:
    node_item_u* node;
};

} // namespace kelvo
