// The property dialogs of the map items outside the road network: models, mission models,
// animated models, mission and quest points, no-weather and city areas, movers and bus stops.
#pragma once

#include "editor/dialog/editor_dialog.h"
#include "editor/dialog/editor_templates.h"

#include <cstdint>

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

class model_dialog_t : public editor_dialog_t {
  public:
    explicit model_dialog_t(model_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_MODEL; }

  protected:
    model_item_u* item;
};

class mission_model_dialog_t : public model_dialog_t {
  public:
    explicit mission_model_dialog_t(mission_model_item_u* item);
    uint32_t resource_id() const override { return EDITOR_DLG_MISSION_MODEL; }
};

class animated_model_dialog_t : public editor_dialog_t {
  public:
    explicit animated_model_dialog_t(animated_model_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_ANIMATED_MODEL; }

  private:
    animated_model_item_u* item;
};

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

  private:
    quest_point_item_u* item;
};

class no_weather_dialog_t : public editor_dialog_t {
  public:
    explicit no_weather_dialog_t(no_weather_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_NO_WEATHER; }

  private:
    no_weather_item_u* item;
};

class city_dialog_t : public editor_dialog_t {
  public:
    explicit city_dialog_t(city_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_CITY; }

  private:
    city_item_u* item;
};

class mover_dialog_t : public editor_dialog_t {
  public:
    explicit mover_dialog_t(mover_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_MOVER; }

  private:
    mover_item_u* item;
};

class bus_stop_dialog_t : public editor_dialog_t {
  public:
    explicit bus_stop_dialog_t(bus_stop_item_u* item) : item(item) {}
    uint32_t resource_id() const override { return EDITOR_DLG_MISC; }

  private:
    bus_stop_item_u* item;
};

} // namespace kelvo
