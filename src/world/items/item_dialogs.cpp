#include "world/items/item_dialogs.h"

#include "world/base_ctrl.h"
#include "world/items/area_items.h"
#include "world/items/buildings_item.h"
#include "world/items/bus_stop_item.h"
#include "world/items/mission_items.h"
#include "world/items/model_items.h"
#include "world/items/mover_items.h"
#include "world/items/node_item.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/items/sign_item.h"

namespace kelvo {
namespace {

item_dialogs_t* registered = nullptr;

// Clears the propagation mark of every node of the current world.
void clear_propagate_marks() {
    if (base_ctrl_u* world = base_ctrl_current())
        for (owner_ptr_t<node_item_u>& held : world->nodes)
            if (node_item_u* node = held.get())
                node->node_flags &= ~NODE_PROPAGATE_MARK;
}

// A model item's dialog: after OK its node points along the new rotation.
int32_t model_result(model_item_u* item, int32_t result) {
    if (result == 1)
        if (node_item_u* node = item->node.get())
            node->direction = item->rotation_forward();
    return result;
}

} // namespace

void item_dialogs_register(item_dialogs_t* dialogs) {
    registered = dialogs;
}

item_dialogs_t* item_dialogs() {
    return registered;
}

// The operations answer 0 (nothing changed) while no dialogs are registered.

int32_t road_item_u::property_dialog(bool) {
    item_dialogs_t* dialogs = item_dialogs();
    if (!dialogs)
        return 0;
    const int32_t result = dialogs->road(this);
    if (result != 3)
        return result;
    // "Edit Signs" applied the road; a terrain edge carries no signs.
    if (!is_terrain_edge())
        dialogs->signs(this, nullptr);
    return 1;
}

int32_t sign_item_u::open_signs_dialog(kdop_item_u* owner, sign_item_u* sign) {
    item_dialogs_t* dialogs = item_dialogs();
    return dialogs && owner ? dialogs->signs(owner, sign) : 0;
}

int32_t prefab_item_u::property_dialog(bool flag) {
    item_dialogs_t* dialogs = item_dialogs();
    if (!dialogs)
        return 0;
    const int32_t result = dialogs->prefab(this, flag);
    // A new prefab or rotation places the nodes again: a turn by nothing re-places them.
    if (!flag && result > 0) {
        rotate(0.0f, 0.0f, 0.0f, get_node(0));
        rebuild();
    }
    return result;
}

int32_t buildings_item_u::property_dialog(bool) {
    item_dialogs_t* dialogs = item_dialogs();
    if (!dialogs)
        return 0;
    const int32_t result = dialogs->buildings(this);
    // Measured again at the next rebuild, which lays the row out anew.
    if (result > 0)
        length = 0.0f;
    return result;
}

int32_t node_item_u::property_dialog() {
    item_dialogs_t* dialogs = item_dialogs();
    if (!dialogs)
        return 0;
    const uint8_t before = road_name_index;
    const int32_t result = dialogs->node(this);
    if (road_name_index != before) {
        clear_propagate_marks();
        base_ctrl_u::propagate_road_name(this, road_name_index);
        clear_propagate_marks();
    }
    return result;
}

int32_t model_item_u::property_dialog(bool) {
    item_dialogs_t* dialogs = item_dialogs();
    return dialogs ? model_result(this, dialogs->model(this)) : 0;
}

int32_t mission_model_item_u::property_dialog(bool) {
    item_dialogs_t* dialogs = item_dialogs();
    return dialogs ? model_result(this, dialogs->mission_model(this)) : 0;
}

int32_t animated_model_item_u::property_dialog(bool flag) {
    if (flag)
        return -1;
    item_dialogs_t* dialogs = item_dialogs();
    return dialogs ? dialogs->animated_model(this) : 0;
}

int32_t mission_point_item_u::property_dialog(bool) {
    item_dialogs_t* dialogs = item_dialogs();
    return dialogs ? dialogs->mission_point(this) : 0;
}

int32_t quest_point_item_u::property_dialog(bool flag) {
    if (flag)
        return -1;
    item_dialogs_t* dialogs = item_dialogs();
    return dialogs ? dialogs->quest_point(this) : 0;
}

int32_t no_weather_item_u::property_dialog(bool) {
    item_dialogs_t* dialogs = item_dialogs();
    return dialogs ? dialogs->no_weather(this) : 0;
}

int32_t city_item_u::property_dialog(bool) {
    item_dialogs_t* dialogs = item_dialogs();
    return dialogs ? dialogs->city(this) : 0;
}

int32_t mover_item_u::property_dialog(bool flag) {
    if (flag)
        return -1;
    item_dialogs_t* dialogs = item_dialogs();
    return dialogs ? dialogs->mover(this) : 0;
}

int32_t bus_stop_item_u::property_dialog(bool) {
    item_dialogs_t* dialogs = item_dialogs();
    if (!dialogs)
        return 0;
    const uint16_t before = model_index;
    const int32_t result = dialogs->bus_stop(this);
    // Another stop type: a built stop model is made again from the new entry.
    if (model_index != before && stop_model.get()) {
        stop_model.reset();
        rebuild();
    }
    return result;
}

} // namespace kelvo
