// The property dialogs of the map items. The items' property operations run them, but the
// dialogs belong to the editor, which comes later in the build: the editor registers its
// dialogs here at start-up. Each operation shows its dialog modally on the item and answers the
// dialog's result: 0 Cancel, 1 OK, 2 "Use as defaults", 3 "Edit Signs", -1 when it could not be
// shown.
#pragma once

#include <cstdint>

namespace kelvo {

class animated_model_item_u;
class buildings_item_u;
class bus_stop_item_u;
class city_item_u;
class kdop_item_u;
class mission_model_item_u;
class mission_point_item_u;
class model_item_u;
class mover_item_u;
class no_weather_item_u;
class node_item_u;
class prefab_item_u;
class quest_point_item_u;
class road_item_u;
class sign_item_u;

class item_dialogs_t {
  public:
    virtual ~item_dialogs_t() = default;
    virtual int32_t road(road_item_u* road) = 0;
    // The signs of a road or prefab, with preselect (null for none) chosen first.
    virtual int32_t signs(kdop_item_u* owner, sign_item_u* preselect) = 0;
    // The full form for a placed prefab; the short one for the editor's template.
    virtual int32_t prefab(prefab_item_u* prefab, bool template_form) = 0;
    virtual int32_t buildings(buildings_item_u* row) = 0;
    virtual int32_t node(node_item_u* node) = 0;
    virtual int32_t model(model_item_u* item) = 0;
    virtual int32_t mission_model(mission_model_item_u* item) = 0;
    virtual int32_t animated_model(animated_model_item_u* item) = 0;
    virtual int32_t mission_point(mission_point_item_u* item) = 0;
    virtual int32_t quest_point(quest_point_item_u* item) = 0;
    virtual int32_t no_weather(no_weather_item_u* item) = 0;
    virtual int32_t city(city_item_u* item) = 0;
    virtual int32_t mover(mover_item_u* item) = 0;
    virtual int32_t bus_stop(bus_stop_item_u* item) = 0;
};

// Null unregisters. Without dialogs every property operation answers 0: nothing changed.
void item_dialogs_register(item_dialogs_t* dialogs);
item_dialogs_t* item_dialogs();

} // namespace kelvo
