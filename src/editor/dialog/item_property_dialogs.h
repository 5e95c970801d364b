// The property dialogs of the map items outside the road network: models, mission models,
// animated models, mission and quest points, no-weather and city areas, movers and bus stops.
//
// Each dialog holds its item (not owned) for one do_modal: on_init shows the item, on_apply
// stores what the boxes say. An empty edit box or a list without a selection leaves its property
// as it was. The animated model, quest point and mission model dialogs change links, nodes and
// mission lists at once, while they are open; Cancel does not undo those changes.
#pragma once

#include "editor/dialog/editor_dialog.h"
#include "editor/dialog/editor_templates.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

class animated_model_item_u;
class bus_stop_item_u;
class city_item_u;
class mission_model_item_u;
class mission_point_item_u;
class model_item_u;
class mover_item_u;
class no_weather_item_u;
class quest_point_item_u;

// The control ids of the item dialogs.
enum : uint32_t {
    ITEM_ID_POSITION = 1000, // 1000 to 1002: x, y, z of the item's node
    ITEM_ID_ROTATION = 1003, // 1003 to 1005
    ITEM_ID_SCALE = 1006,    // 1006 to 1008
    ITEM_ID_MODEL = 1020,
    ITEM_ID_VARIANT = 1021,
    ITEM_ID_DISTANCE = 1022,
    ITEM_ID_MISSION_CHOICE = 1023,
    ITEM_ID_MISSIONS = 1070,
    ITEM_ID_APPEND = 1050, // "Add" of the mission model dialog
    ITEM_ID_REMOVE = 1051,
    ITEM_ID_WIDTH = 1000,
    ITEM_ID_HEIGHT = 1001,
    MOVER_ID_SPEED = 1000,
    MOVER_ID_DELAY = 1001,
    MOVER_ID_DISTANCE = 1021,
    MOVER_ID_DAY = 1130,
    MOVER_ID_NIGHT = 1131,
    MOVER_ID_BOUNCE = 1132,
    MOVER_ID_FOLLOW = 1133,
    MOVER_ID_CURVED = 1134,
    BUS_STOP_ID_UID = 1000,
    BUS_STOP_ID_NAME = 1001,
    BUS_STOP_ID_USED_IN = 1070,
};

// The folder of the mission definitions the "Used in:" list reads.
inline constexpr const char* BUS_STOP_USED_IN_FOLDER = "/def/mission";
// The name shown for a stop without a translated name.
inline constexpr const char* BUS_STOP_NONAME = "Noname";
// The line of a mission model's list for a mission that is gone.
inline constexpr const char* ITEM_UNKNOWN_MISSION = "Unknown mission data";

// The names (without folder) of the ".sii" files of "/def/mission" whose first unit is a time
// table, once for every row of it that names the stop uid, in listing order. The files are read
// into a unit system of their own and freed, so the missions loaded by the world keep their time
// tables untouched. A file that cannot be opened or read adds nothing; so does everything when
// the folder cannot be listed, there is no default unit system (whose classes are used) or no
// unit system can be made.
void bus_stop_used_in(uint32_t uid, std::vector<std::string>& out);

class model_dialog_t : public editor_dialog_t {
  public:
    explicit model_dialog_t(model_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_MODEL; }
    void on_init() override;
    void on_apply() override;
    // A model chosen lists its looks as the variants, the first selected; nothing is stored.
    void on_select_end(uint32_t control) override;

  protected:
    // The chosen model's looks into the variant list, look 0 selected.
    void show_variants();
    model_item_u* item;
};

class mission_model_dialog_t : public model_dialog_t {
  public:
    explicit mission_model_dialog_t(mission_model_item_u* item);
    uint32_t resource_id() const override { return EDITOR_DLG_MISSION_MODEL; }
    void on_init() override;
    // "Add" appends the chosen mission unless the item lists it; "Remove" drops the selected one.
    void on_button(uint32_t control) override;

  private:
    void show_missions();
    mission_model_item_u* missions_item;
};

class animated_model_dialog_t : public editor_dialog_t {
  public:
    explicit animated_model_dialog_t(animated_model_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_ANIMATED_MODEL; }
    void on_init() override;
    // The chosen animated model is linked and the item's model object made again at once.
    void on_select_end(uint32_t control) override;
    void on_button(uint32_t control) override;

  private:
    animated_model_item_u* item;
};

// The "Company" list stays empty: the dialog neither fills nor reads it.
class mission_point_dialog_t : public editor_dialog_t {
  public:
    explicit mission_point_dialog_t(mission_point_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_MISSION_POINT; }

  private:
    mission_point_item_u* item;
};

class quest_point_dialog_t : public editor_dialog_t {
  public:
    explicit quest_point_dialog_t(quest_point_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_QUEST; }
    void on_init() override;
    // The chosen mission is linked at once.
    void on_select_end(uint32_t control) override;
    // Both act at the editor's picked node: a node is added after it (at the end when it is not
    // on the path), and it is the node removed (the last one without it). The node the point
    // stands on is never removed: the point would lose its place in the map.
    void on_button(uint32_t control) override;

  private:
    quest_point_item_u* item;
};

class no_weather_dialog_t : public editor_dialog_t {
  public:
    explicit no_weather_dialog_t(no_weather_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_NO_WEATHER; }
    void on_init() override;
    void on_apply() override;

  private:
    no_weather_item_u* item;
};

class city_dialog_t : public editor_dialog_t {
  public:
    explicit city_dialog_t(city_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_CITY; }
    void on_init() override;
    void on_apply() override;

  private:
    city_item_u* item;
};

class mover_dialog_t : public editor_dialog_t {
  public:
    explicit mover_dialog_t(mover_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_MOVER; }
    void on_init() override;
    void on_apply() override;
    void on_button(uint32_t control) override;

  private:
    mover_item_u* item;
};

class bus_stop_dialog_t : public editor_dialog_t {
  public:
    explicit bus_stop_dialog_t(bus_stop_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_MISC; }
    void on_init() override;
    void on_apply() override;

  private:
    bus_stop_item_u* item;
};

} // namespace kelvo
