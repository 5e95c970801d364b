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

class prefab_dialog_t : public editor_dialog_t {
  public:
    explicit prefab_dialog_t(prefab_item_u* prefab) : prefab(prefab) {}
    uint32_t resource_id() const override { return EDITOR_DLG_PREFAB; }

  private:
    prefab_item_u* prefab;
};

class prefab_template_dialog_t : public editor_dialog_t {
  public:
    explicit prefab_template_dialog_t(prefab_item_u* prefab) : prefab(prefab) {}
    uint32_t resource_id() const override { return EDITOR_DLG_PREFAB_TEMPLATE; }

  private:
    prefab_item_u* prefab;
};

class buildings_dialog_t : public editor_dialog_t {
  public:
    explicit buildings_dialog_t(buildings_item_u* row) : row(row) {}
    uint32_t resource_id() const override { return EDITOR_DLG_BUILDINGS; }

  private:
    buildings_item_u* row;
};

class node_dialog_t : public editor_dialog_t {
  public:
    explicit node_dialog_t(node_item_u* node) : node(node) {}
    uint32_t resource_id() const override { return EDITOR_DLG_NODE; }

  private:
    node_item_u* node;
};

} // namespace kelvo
