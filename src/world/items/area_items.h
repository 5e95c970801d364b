// The two area items: a no-weather area (a place without rain or snow, such as a tunnel) and a
// city area (a part of the map tied to a city definition). Both are rectangles in x and z around
// one road-network node, reaching 100 m above and below it.
#pragma once

#include "effects/environment/environment.h"
#include "units/unit_ptr.h"
#include "world/game_data.h"
#include "world/items/map_item.h"
#include "world/items/node_item.h"

namespace kelvo {

// Half the height of an area's bounds.
inline constexpr float AREA_HALF_HEIGHT = 100.0f;
inline constexpr float AREA_DEFAULT_SIZE = 100.0f;
inline constexpr uint32_t NO_WEATHER_LINE_COLOR = 0xFF20FF20;
inline constexpr uint32_t CITY_LINE_COLOR = 0xFF2020FF;

// The fields and operations the two areas share.
class area_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit area_item_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;

    int32_t tree_category() const override { return ITEM_TREE_ACTIVE; }
    uint32_t node_count() const override { return 1; }
    node_item_u* get_node(uint32_t) override { return node.get(); }
    void set_node(uint32_t, node_item_u* target) override { node = target; }
    // first becomes the centre (flag 0x1 set, this area its forward item); last is not used.
    void link_nodes(node_item_u* first, node_item_u* last) override;
    // The box of half extents (width / 2, 100, depth / 2) around the node.
    void rebuild() override;
    // The rectangle's outline at the node's height.
    void draw_editor_lines() override;

    // The centre: the node's position, or the origin without a node.
    vec3_t centre() const;

    float width = AREA_DEFAULT_SIZE;
    float depth = AREA_DEFAULT_SIZE;
    link_ptr_t<node_item_u> node;

  protected:
    virtual uint32_t line_color() const = 0;
    // Reads the size and the node index after the base record and whatever comes between;
    // unreadable values are 0. False when a value cannot be read (no node is then looked up)
    // or the node index lies outside the node array.
    bool load_size_and_node(file_t* file, uint32_t node_base);
    bool save_size_and_node(file_t* file);
};

// Registers both areas with the item factory (types 10 and 11, map_file.h).
void register_area_item_classes();

// "no_weather_item" ("No weather", type 10).
class no_weather_item_u : public area_item_u, public weather_area_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit no_weather_item_u(unit_system_t* system) : area_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    unit_base_t* clone() const override;

    // Type id, base record, width, depth, node index.
    bool save(file_t* file) override;
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_NO_WEATHER; }
    const char* display_name() const override { return "No weather"; }
    int32_t view_class() const override { return 1; }
    // Offers the area to the environment, which links it when it is the nearest.
    void activate(bool over_budget) override;
    // Releases the environment's link when it is this area.
    void deactivate() override;
    // The property dialog (item_dialogs.h), and what its result asks of the item.
    int32_t property_dialog(bool flag) override;
    void copy_settings(kdop_item_u* other) override;

    vec3_t area_centre() const override { return centre(); }
    // Inside the rectangle, border included; the height is not tested.
    bool contains_point(const vec3_t& point) const override;

  protected:
    uint32_t line_color() const override { return NO_WEATHER_LINE_COLOR; }
};

// "city_item" ("city", type 11).
class city_item_u : public area_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit city_item_u(unit_system_t* system) : area_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override;
    unit_base_t* clone() const override;

    // Type id, base record, city token, width, depth, node index. A token that names no city
    // loads as none, silently.
    bool save(file_t* file) override;
    bool load(file_t* file, uint32_t node_base) override;
    kdop_item_type_t type_id() const override { return KDOP_ITEM_CITY; }
    const char* display_name() const override { return "city"; }
    int32_t view_class() const override { return 2; }
    // The property dialog (item_dialogs.h), and what its result asks of the item.
    int32_t property_dialog(bool flag) override;
    void copy_settings(kdop_item_u* other) override;

    link_ptr_t<city_data_u> city;

  protected:
    uint32_t line_color() const override { return CITY_LINE_COLOR; }
};

} // namespace kelvo
