// The debriefing after a mission: the rows a mission controller hands over (what was achieved,
// a count and the points for it), revealed one by one in the debriefing panel of the HUD window
// with counting numbers and sounds, then the total, its entry into the mission's high-score
// table of six and the player's name for that entry.
//
// Ownership: the mission manager owns the table (`debriefing_data_table_u`) and the sequence
// (`mission_debriefing_u`); the sequence only links the table and the HUD window, and owns its
// two sounds. The sequence idles (state 200) until the HUD's panel is in (`reveal_rows`), and
// does nothing more once done (state 100).
//
// What the sequence needs of the running game (the player's actor, its HUD state and the HUD
// window's handler, the high-score list of the screens) it reaches through the registered
// `debriefing_host_t`; without a host, or when the actor has no HUD, the rows still run and the
// high-score table is still written, with nothing shown.
//
// The high-score table is read once, at the start, and kept: the list, the entry and the name
// all use it. It is written through a replacement file (`high_score_save`). A file that exists
// but does not load is said once (by the loader) and shown as damaged in the list; a total that
// enters starts a new table, the damaged file kept beside it (`high_score_set_aside`), and when
// it cannot be kept no entry is made. An entry that cannot be saved asks for no name.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "mission/mission_ctrl.h"
#include "sound/sound.h"
#include "units/units.h"

#include <cstdint>

namespace kelvo {

class high_score_data_table_u;
class unit_bank_t;

namespace ui {
class window_u;
} // namespace ui

// View ids of the debriefing panel in the HUD window.
enum debriefing_view_t : uint32_t {
    DEBRIEFING_ROW_TEXT = 3000,  // + 10 r, r = 0 ... 3
    DEBRIEFING_ROW_COUNT = 3002, // + 10 r
    DEBRIEFING_ROW_VALUE = 3004, // + 10 r
    DEBRIEFING_ROW_EXTRA = 3006, // + 10 r, kept hidden
    DEBRIEFING_TOTAL_CAPTION = 3042,
    DEBRIEFING_TOTAL = 3044,
    DEBRIEFING_SCORE_LIST = 3100, // the six high-score rows 3100 ... 3105
    DEBRIEFING_NAME_GROUP = 3200, // + 2 i: entry i's name group, holding its line
    DEBRIEFING_NAME_LINE = 3201,  // + 2 i
};
inline constexpr uint32_t DEBRIEFING_ROWS = 4;
inline constexpr uint32_t DEBRIEFING_ROW_STEP = 10;
inline constexpr uint32_t DEBRIEFING_NAME_ENTRIES = 6;

// The sequence's states.
enum debriefing_state_t : int32_t {
    DEBRIEFING_ROW_SHOW = 0,    // the row's text after 0.15 s (the total when no row is left)
    DEBRIEFING_COUNT_START = 1, // 0.25 s, then the count starts at 0
    DEBRIEFING_COUNTING = 2,    // the count runs up in 1.5 s
    DEBRIEFING_VALUE_SHOW = 3,  // the row's points after 0.25 s
    DEBRIEFING_ROW_NEXT = 5,    // 0.25 s before the next row
    DEBRIEFING_TOTAL_SHOW = 6,  // the total and the high-score step
    DEBRIEFING_NAME_WAIT = 7,   // waiting for the player's name
    DEBRIEFING_DONE = 100,
    DEBRIEFING_IDLE = 200, // until the HUD's panel is in
};

// Sounds of the sequence (sound group 20, the menus' group).
inline constexpr const char* DEBRIEFING_CLICK_SOUND = "/sound/ui/click.ogg";
inline constexpr const char* DEBRIEFING_DUNK_SOUND = "/sound/ui/dunk.ogg";
inline constexpr const char* DEBRIEFING_APPLAUSE_BIG = "/sound/ui/applause_big.ogg";
inline constexpr const char* DEBRIEFING_APPLAUSE_STD = "/sound/ui/applause_std.ogg";
inline constexpr int32_t DEBRIEFING_SOUND_GROUP = 20;
// A total from this on gets the big applause.
inline constexpr int32_t DEBRIEFING_BIG_APPLAUSE = 1111;

// "debriefing_data" (nameless): one row.
class debriefing_data_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit debriefing_data_u(unit_system_t* system) : unit_base_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // The row's localisation key, for example "@@ui_mission_time@@".
    string_heap_t text;
    uint32_t count = 0;
    int32_t value = 0;
    // '$', '%', 't' (minutes and seconds of the count read as signed), 'x'; any other: plain.
    char format = '#';
};

// Writes n in the row's format into out: '$' "$%d", '%' "%d%%", 't' "-" for a negative n then
// minutes ":" two-digit seconds of its magnitude (taken in 64 bits, so the smallest n is
// written right), 'x' "%dx", any other "%d".
void format_debriefing_count(const debriefing_data_u* row, int32_t n, mstring_t& out);

// "debriefing_data_table" (nameless): up to four rows and the high-score file.
class debriefing_data_table_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit debriefing_data_table_u(unit_system_t* system) : unit_base_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases the rows.
    void destroy() override;

    // A new row in the default unit system, appended; false (nothing added) when the four
    // places are taken or no row can be made.
    bool add_row(const char* text, uint32_t count, int32_t value, char format);
    // Row i, or null.
    debriefing_data_u* row(uint32_t i) const;
    // The sum of the rows' values, clamped to the range of a 32-bit score.
    int32_t total() const;

    owner_ptr_t<unit_base_t> rows[DEBRIEFING_ROWS];
    uint32_t row_count = 0;
    // The virtual path of the mission's high-score file ("/home/save/...").
    string_heap_t high_score_path;
};

// What the sequence needs of the running game. The game registers one at start-up.
class debriefing_host_t {
  public:
    virtual ~debriefing_host_t() = default;
    // The HUD window of the player's actor; null when there is no player or it has no HUD.
    virtual ui::window_u* hud_window() = 0;
    // The player's actor stops taking driving input.
    virtual void stop_actor_input() = 0;
    // The HUD state keeps the mission's unit name for its replay and exit.
    virtual void set_debriefing_mission(const char* mission) = 0;
    // The HUD state slides its panels and, once the debriefing panel is in, calls
    // `debriefing_ops_t::reveal_rows`.
    virtual void begin_debriefing() = 0;
    // The HUD state's debriefing flow goes on to its buttons (its state 4).
    virtual void end_debriefing() = 0;
    // The HUD window handler's flags: the player confirmed a name (read, or set when no name
    // is asked) and the name entry is over (set).
    virtual bool name_confirmed() = 0;
    virtual void set_name_confirmed() = 0;
    virtual void set_name_entry_over() = 0;
    // The six high-score rows from first_id on show the table's entries (names verbatim; null:
    // none), and a damaged file's notice for a table that stands for one.
    virtual void fill_high_score_list(ui::window_u* window, uint32_t first_id,
                                      const high_score_data_table_u* table) = 0;
};

// "mission_debriefing" (nameless): the sequence.
class mission_debriefing_u : public unit_base_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit mission_debriefing_u(unit_system_t* system) : unit_base_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Releases the two sounds, the high-score table, the table and the window links.
    void destroy() override;

    // Sound group 20 becomes active; the sequence idles over table (null: no rows, no
    // high-score file) with its total; the high-score table is read; with a HUD the actor stops
    // taking input, the HUD window is linked and its debriefing views are prepared, the pointer
    // is hidden, the high-score list shown and the HUD's panels start.
    void start(debriefing_data_table_u* table, const char* mission);
    // One frame (dt seconds, a non-finite or negative one is ignored): the state table of the
    // sequence. A count runs up in 1.5 s (a 't' row to its signed value, so a negative time
    // shows its minus all along); the click loops above 10 steps per second, else sounds once
    // per step.
    void update(float dt);
    // The idle sequence starts revealing its rows, its clock from 0; nothing in any other state.
    void reveal_rows();

    link_ptr_t<unit_base_t> window;
    owner_ptr_t<sound_u> click_sound;
    owner_ptr_t<sound_u> dunk_sound;
    int32_t state = DEBRIEFING_ROW_SHOW;
    // The new high-score entry's index, -1 without one.
    int32_t entry_index = -1;
    uint32_t row = 0;
    // Steps of the count per second.
    float count_rate = 0.0f;
    float timer = 0.0f;
    link_ptr_t<unit_base_t> table;
    int32_t total = 0;
    // The applause of a new entry while it plays (the sound core owns it).
    link_ptr_t<sound_u> applause;
    // The mission's high-score table, read at the start (null without a high-score path).
    owner_ptr_t<unit_base_t> scores;

  private:
    debriefing_data_table_u* rows_table() const;
    high_score_data_table_u* score_table() const;
    ui::window_u* hud() const;
    void show_row_text();
    void start_count();
    void step_count();
    void show_value();
    void show_total();
    // Enters the total into the high-score table; true when an entry was made.
    bool enter_high_score();
    void store_name();
    // The sequence is over: the HUD's flow goes on.
    void finish();
    void set_text(uint32_t id, const char* text);
    void set_visible(uint32_t id, bool visible);
    void fill_list();
};

// The sequence as the mission manager drives it; register it with debriefing_set_ops.
debriefing_ops_t* debriefing_ops();

// Null unregisters.
void debriefing_set_host(debriefing_host_t* host);
debriefing_host_t* debriefing_get_host();

// Registers "debriefing_data", "debriefing_data_table" and "mission_debriefing" with bank.
void debriefing_register_types(unit_bank_t* bank);

} // namespace kelvo
