// `mission_selection_u` (unit type "mission_selection"): the handler of the mission selection
// (window "missions" of class "menu", "/ui/mission_selection.sii"). The missions of the world
// controller form a grid of six tiers of six ranks, one tier column open at a time; the mission
// under the cursor shows its descriptions, icons, high scores and an animated preview of its
// place on the city map, and Enter, the play button or a double click starts it with "map".
// The in-game help shows a second instance in preview mode.
//
// Controls: 10, 20, 25, 30, 35 frame parts; 100 play, 110 back; 210-215 the high-score rows
// and 216 the notice of a damaged high-score file over rows 211-215;
// 220 long and 225 short description; 230 the map preview; 300 the icon row; 400 + 10t the tab
// and 401 + 10t the background of tier t; 1000 + 100t its column and 1001 + 100t + r its
// mission buttons (1001 + 100t ... 1010 + 100t are shown and hidden with the column); 4000 the
// preview panel, which also shows the key bindings in the keyboard page's rows (3500 + i,
// 3000 + i, 2000 + i).
#pragma once

#include "screens/base_menu.h"
#include "world/game_data.h"

#include <cstdint>
#include <string>

namespace kelvo {

class mission_u;

enum mission_selection_control_t : uint32_t {
    MISSIONS_PLAY = 100,
    MISSIONS_BACK = 110,
    MISSIONS_SCORE_ROW = 210, // 210-215
    MISSIONS_LONG_DESC = 220,
    MISSIONS_SHORT_DESC = 225,
    MISSIONS_PREVIEW = 230,
    MISSIONS_ICONS = 300,
    MISSIONS_TAB = 400,        // + 10 tier
    MISSIONS_BACKGROUND = 401, // + 10 tier
    MISSIONS_COLUMN = 1000,    // + 100 tier
    MISSIONS_BUTTON = 1001,    // + 100 tier + rank
    MISSIONS_PREVIEW_PANEL = 4000,
};
inline constexpr uint32_t MISSIONS_TIERS = 6;
inline constexpr uint32_t MISSIONS_RANKS = 6;
// The time a second click has to start the mission, and the wait before the preview zooms.
inline constexpr float MISSIONS_DOUBLE_CLICK = 0.33f;
inline constexpr float MISSIONS_PREVIEW_DELAY = 0.5f;

// The map preview's zoom: idle, out to the whole map, a pause, in to the mission.
enum mission_zoom_step_t : int32_t {
    ZOOM_IDLE = 0,
    ZOOM_OUT = 1,
    ZOOM_PAUSE = 2,
    ZOOM_IN = 3,
};

// A part of the map image in texture units (0..1).
struct map_rect_t {
    float left, right, top, bottom;
    bool operator==(const map_rect_t&) const = default;
};

class mission_selection_u : public base_menu_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit mission_selection_u(unit_system_t* system) : base_menu_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // The slides, the double-click timer and the map preview.
    void on_update() override;
    bool on_event(ui::view_u* source, uint32_t code, const void* data) override;
    // The frame slides in, the grid is built (not in preview mode), the current tier opens.
    void on_show() override;
    void on_move_finished(uint32_t tag) override;

    // The in-game help's instance: panel 4000 slides in with the named mission selected and the
    // key bindings filled in.
    static void open_with_preview(mission_selection_u* handler, const char* mission);
    // After a mission: the main menu's mission selection takes the mission's tier and rank and
    // its window is shown. False (nothing shown) when the main menu has no missions window.
    static bool return_to_mission(const char* mission, ui::handler_u* main_menu);

    // The state of the grid slot tier x 6 + rank of each taking-part mission: 1 done, 0
    // played, -1 not played (also without a readable high-score file).
    void mission_states(int32_t (&states)[MISSIONS_TIERS * MISSIONS_RANKS]) const;
    // The values and looks of the mission buttons.
    void build_grid();
    // Tier n's column slides in (open) or out; the tab's checked state and the layers follow.
    void open_tier(uint32_t n, bool open);
    // Closes the current tier and opens tier a at rank 0.
    void select_tier(uint32_t a);
    // The button at tier and rank is pressed (its activation shows the mission); a disabled
    // one, or an empty slot without a button, only shows the information.
    void select_at_cursor();
    // The mission button id was activated: rank, high scores, descriptions, icons. An empty
    // slot shows empty rows and texts, no icons, and the preview goes to the whole map.
    void show_information(uint32_t id);
    // Leaves towards the main menu (start false) or starts the mission; refused while slides
    // move, and a start is refused while no mission is at the cursor.
    void leave(bool start);
    // The first taking-part mission at the current tier and rank, or null.
    mission_u* selected_mission() const;
    // The zoom target around the selected mission (from its preview image's size); the whole
    // map without one.
    void compute_mission_rect();
    // The kmt text of control 230 for the shown rectangle.
    std::string preview_text(const map_rect_t& shown) const;
    // "map" with the selected mission's map and name, quoted; false when either is unknown.
    bool map_command(std::string& line) const;

    bool preview_mode = false;
    int32_t zoom_step = ZOOM_IDLE;
    float zoom_time = 0.0f;
    map_rect_t current_rect{0.0f, 1.0f, 0.0f, 1.0f};
    map_rect_t target_rect{0.0f, 1.0f, 0.0f, 1.0f};
    map_rect_t mission_rect{0.25f, 0.75f, 0.25f, 0.75f};
    float marker_x = 0.0f, marker_y = 0.0f;
    float marker_width = 0.0f, marker_height = 0.0f;
    std::string preview_image;
    float preview_delay = 0.0f;
    uint32_t tier = 0;
    uint32_t rank = 0;
    float double_click = 0.0f;
    // The look each grid slot's button had in the script, taken when the grid is first built.
    link_ptr_t<unit_base_t> script_looks[MISSIONS_TIERS * MISSIONS_RANKS];
    bool script_look_known[MISSIONS_TIERS * MISSIONS_RANKS] = {};

  private:
    void close_preview();
    void preview_step(float dt);
    void set_text(uint32_t id, const char* text);
    ui::view_u* control(uint32_t id) const;
};

// The zoom target around a marker at (marker_x, marker_y) map units (1/1024 of the map image)
// whose image is width x height pixels: at least half the map, the marker in it, clamped to
// the map.
map_rect_t mission_zoom_rect(float marker_x, float marker_y, float width, float height);

// The view of a high-score list after its six rows: the notice of a damaged file.
inline constexpr uint32_t HIGH_SCORE_NOTICE = 6;

// The high-score table of the file: null for an empty path or a missing file; a file that does
// not load gives an empty table marked load_failed (`high_score_load`, which says so once).
// The caller owns the result.
owner_ptr_t<high_score_data_table_u> load_high_score_table(const char* path);
// Rows first_id + 0..5 of window get "n| | "; then the entries of table (null: none) in order
// "n|name|score" until a score of 0 or below or the sixth row. The name is shown as typed
// (kmt_verbatim), cut with "..." where it would reach its score or the row's end. For a table
// that stands for a damaged file (load_failed, or started anew over one) view first_id +
// HIGH_SCORE_NOTICE is shown and the rows after the first are hidden (it stands over them);
// otherwise the notice is hidden and the rows shown.
void fill_high_score_list(ui::window_u* window, uint32_t first_id,
                          const high_score_data_table_u* table);

} // namespace kelvo
