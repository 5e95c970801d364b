// The road's property dialog ("Road Edge Properties") and the signs dialog of a road.
#pragma once

#include "editor/dialog/editor_dialog.h"
#include "editor/dialog/editor_templates.h"

#include <cstdint>

namespace kelvo {

class kdop_item_u;
class road_item_u;
class sign_item_u;

class road_dialog_t : public editor_dialog_t {
  public:
    explicit road_dialog_t(road_item_u* road) : road(road) {}
    uint32_t resource_id() const override { return EDITOR_DLG_ROAD; }

  private:
    road_item_u* road;
};

class signs_dialog_t : public editor_dialog_t {
  public:
    // preselect (null for none) is chosen first when the item holds it.
    signs_dialog_t(kdop_item_u* item, sign_item_u* preselect) : item(item), preselect(preselect) {}
    uint32_t resource_id() const override { return EDITOR_DLG_SIGNS; }

  private:
    kdop_item_u* item;
    sign_item_u* preselect;
};

} // namespace kelvo
