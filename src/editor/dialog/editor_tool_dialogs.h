// The editor's tool dialogs: Find (moves the view to an edge, a node, a city or a point),
// Editor Settings (background colour, map panel, sun and sky rows, their colours and the fog
// density) and Select Stamp (the stamp template and shader of new stamps).
#pragma once

#include "editor/dialog/editor_dialog.h"
#include "editor/dialog/editor_templates.h"

#include <cstdint>

namespace kelvo {

class edit_ctrl_u;
class resource_server_u;

// The control ids of the tool dialogs.
enum : uint32_t {
    FIND_ID_EDGE = 1000,
    FIND_ID_NODE = 1001,
    FIND_ID_CAMERA_X = 1002,
    FIND_ID_CAMERA_Z = 1003,
    FIND_ID_CITY = 1020,
    SETTINGS_ID_BACKGROUND = 1050,
    SETTINGS_ID_RELOAD_SUN = 1051,
    SETTINGS_ID_SAVE_SUN = 1052,
    SETTINGS_ID_DIFFUSE = 1053,
    SETTINGS_ID_AMBIENT = 1054,
    SETTINGS_ID_FOG_COLOR = 1055,
    SETTINGS_ID_SAVE_SKY = 1056,
    SETTINGS_ID_SPECULAR = 1057,
    SETTINGS_ID_SHOW_MAP = 1130,
    SETTINGS_ID_SUN = 1020,
    SETTINGS_ID_SKY = 1022,
    SETTINGS_ID_FOG_DENSITY = 1000,
    STAMP_ID_TEMPLATE = 1070,
    STAMP_ID_SHADER = 1071,
};

// The value of the city list's " Select City" entry.
inline constexpr uint32_t FIND_NO_CITY = 0xFFFFFFFF;

class find_dialog_t : public editor_dialog_t {
  public:
    explicit find_dialog_t(edit_ctrl_u& editor) : editor(editor) {}
    uint32_t resource_id() const override { return EDITOR_DLG_FIND; }
    // The cities by name, then " Select City", selected.
    void on_init() override;
    // The edge, then the node, then the point, each when its boxes convert.
    void on_apply() override;
    // A city chosen moves the view to it at once.
    void on_select_end(uint32_t control) override;

  private:
    edit_ctrl_u& editor;
};

class settings_dialog_t : public editor_dialog_t {
  public:
    explicit settings_dialog_t(edit_ctrl_u& editor) : editor(editor) {}
    uint32_t resource_id() const override { return EDITOR_DLG_SETTINGS; }
    void on_init() override;
    // The map panel's flag, then the fog density of the selected sky row.
    void on_apply() override;
    // A sun or sky row chosen is applied at once.
    void on_select_end(uint32_t control) override;
    // The colour choosers, the sun table's reload and the tables' writers.
    void on_button(uint32_t control) override;

  private:
    void show_fog_density();
    edit_ctrl_u& editor;
};

// The stamp template and stamp material of new stamps, in that order.
struct stamp_choice_t {
    uint32_t stamp_template = 0;
    uint32_t material = 0;
};

class stamp_dialog_t : public editor_dialog_t {
  public:
    // defs: the world definitions the lists are filled from; may be null (empty lists).
    stamp_dialog_t(stamp_choice_t& choice, const resource_server_u* defs)
        : choice(choice), defs(defs) {}
    uint32_t resource_id() const override { return EDITOR_DLG_STAMP; }
    // The stamp templates by name, the terrain materials after the first by name, the choice
    // selected.
    void on_init() override;
    // A selection stores its value in the choice at once.
    void on_select_change(uint32_t control) override;

  private:
    stamp_choice_t& choice;
    const resource_server_u* defs;
};

} // namespace kelvo
