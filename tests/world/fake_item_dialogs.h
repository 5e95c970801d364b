// Recorded property dialogs for the items' property operations (world/items/item_dialogs.h).
#pragma once

#include "world/items/area_items.h"
#include "world/items/buildings_item.h"
#include "world/items/bus_stop_item.h"
#include "world/items/item_dialogs.h"
#include "world/items/mission_items.h"
#include "world/items/model_items.h"
#include "world/items/mover_items.h"
#include "world/items/node_item.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/items/sign_item.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {

// Answers `result` and records each dialog shown as "<kind>"; `edit` runs on the item first, as
// the player's changes in the dialog.
class fake_dialogs_t : public item_dialogs_t {
  public:
    int32_t road(road_item_u* item) override { return shown("road", item); }
    // Unlike the other dialogs this one skips `shown`: it answers 1 whatever `result` holds and
    // never runs `edit`. With `result` at 3, a road's dialog therefore answers 3 while the signs
    // dialog opened after it answers 1.
    int32_t signs(kdop_item_u* owner, sign_item_u* preselect) override {
        signs_owner = owner;
        signs_preselect = preselect;
        calls.push_back("signs");
        return 1;
    }
    // The two forms are recorded under different kinds, so a test can tell which one the prefab
    // asked for.
    int32_t prefab(prefab_item_u* item, bool template_form) override {
        return shown(template_form ? "prefab template" : "prefab", item);
    }
    int32_t buildings(buildings_item_u* row) override { return shown("buildings", row); }
    int32_t node(node_item_u* node) override { return shown("node", node); }
    int32_t model(model_item_u* item) override { return shown("model", item); }
    int32_t mission_model(mission_model_item_u* item) override {
        return shown("mission model", item);
    }
    int32_t animated_model(animated_model_item_u* item) override {
        return shown("animated model", item);
    }
    int32_t mission_point(mission_point_item_u* item) override {
        return shown("mission point", item);
    }
    int32_t quest_point(quest_point_item_u* item) override { return shown("quest point", item); }
    int32_t no_weather(no_weather_item_u* item) override { return shown("no weather", item); }
    int32_t city(city_item_u* item) override { return shown("city", item); }
    int32_t mover(mover_item_u* item) override { return shown("mover", item); }
    int32_t bus_stop(bus_stop_item_u* item) override { return shown("bus stop", item); }

    // The call is recorded first, then the item is edited, then `result` goes back. The edit runs
    // for a result of 0 too, so a cancelled dialog still leaves its changes in the item.
    int32_t shown(const char* kind, unit_base_t* item) {
        calls.push_back(kind);
        // Calling an empty std::function throws, and tests that only look at results set no edit.
        if (edit)
            edit(item);
        return result;
    }

    int32_t result = 1;
    // Gets the item as its base type; the test casts it to the type whose dialog it opens.
    std::function<void(unit_base_t*)> edit;
    std::vector<std::string> calls;
    // Both pointers are borrowed and keep the values of the last signs call; clearing `calls` does
    // not reset them.
    kdop_item_u* signs_owner = nullptr;
    sign_item_u* signs_preselect = nullptr;
};

} // namespace kelvo
