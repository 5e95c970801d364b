#include "editor/dialog/item_property_dialogs.h"

#include "effects/packets/scene_light.h"
#include "models/model_object.h"
#include "world/items/mission_items.h"

namespace kelvo {

mission_model_dialog_t::mission_model_dialog_t(mission_model_item_u* item) : model_dialog_t(item) {}

} // namespace kelvo
