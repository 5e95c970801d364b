/*
 * Drives the mission selection around a cursor, tier and rank, which the keys, tabs and mission
 * buttons move. Opening a tier slides its column in; when the slide ends, select_at_cursor picks
 * the slot, and show_information fills the texts and scores and arms the preview delay. on_update
 * then runs the preview through zooming out, a pause and zooming in on the mission. Leaving works
 * through slide tags: leave() or close_preview() starts the slides, and on_move_finished does what
 * the tag asks. In preview_mode the window serves as the help of a running game, and on_event
 * accepts little more than closing it.
 */
#include "screens/mission_selection.h"

#include "input/input.h"
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "management/ctrl/game_ctrl_commands.h"
#include "management/ctrl/mission_manager.h"
#include "management/game_proc.h"
#include "management/ghud.h"
#include "mission/mission.h"
#include "render/formats/material/r_material.h"
#include "screens/main_menu.h"
#include "screens/options_controls.h"
#include "screens/shared_menu.h"
#include "ufs/ufs.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt_buffer.h"
#include "ui/markup/kmt_local.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_widgets.h"
#include "world/base_ctrl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Slide tags: 0 back to the main menu, 2 nothing, 3 a column opened, 4 the preview closed, 5
// the mission starts, 6 + t tier t's column closed.
constexpr uint32_t TAG_BACK = 0, TAG_NONE = 2, TAG_OPENED = 3, TAG_PREVIEW_CLOSED = 4,
                   TAG_START = 5, TAG_CLOSED = 6;
constexpr float SLIDE_SECONDS = 0.35f;
constexpr float COLUMN_HIDDEN = -456.0f;
// The controls shown and hidden with a tier's column: 1001 + 100t onwards.
constexpr uint32_t COLUMN_CONTROLS = 10;
constexpr float PANEL_HIDDEN = 1024.0f, PANEL_SHOWN = 692.0f;
// Zoom time per second: 0.75 s per zoom step.
constexpr float ZOOM_RATE = 1.3333334f;
constexpr int32_t DIM_ALPHA = 80;
// Marker places and image sizes are measured on a map of this many units a side. Dividing by it
// gives the fractions that map_rect_t holds.
constexpr float MAP_UNITS = 1024.0f;
constexpr uint32_t SCORE_ROWS = 6;

// A frame part of the screen and its slide in.
struct frame_part_t {
    uint32_t control;
    bool horizontal;
    float hidden, shown;
};
constexpr frame_part_t FRAME_PARTS[] = {
    {10, false, -76.0f, 0.0f}, {30, true, -400.0f, 0.0f},   {35, true, -400.0f, 0.0f},
    {20, true, -204.0f, 0.0f}, {25, true, 1024.0f, 820.0f},
};
// The part whose slide out carries the tag of the leaving.
constexpr uint32_t TAGGED_PART = 20;

// The order of the edges is left, right, top, bottom, as blend and mission_zoom_rect return them.
constexpr map_rect_t WHOLE_MAP{0.0f, 1.0f, 0.0f, 1.0f};

// Tier 2, rank 3 gives MISSIONS_BUTTON + 203. A tier has a block of 100 ids, so an id alone tells
// its tier and rank.
uint32_t button_id(uint32_t tier, uint32_t rank) {
    return MISSIONS_BUTTON + 100 * tier + rank;
}

// Tier and rank index the arrays of MISSIONS_TIERS * MISSIONS_RANKS entries, so a mission must
// pass this test before its slot is used.
bool takes_part(const mission_u* mission) {
    return mission->tier < MISSIONS_TIERS && mission->rank < MISSIONS_RANKS;
}

mission_u* find_mission_unit(const char* name) {
    return live_as<mission_u>(unit_find_by_name(string(name ? name : "")));
}

// A null unit gives an empty name, so the result of selected_mission() can be passed in without a
// test.
std::string unit_name(const unit_base_t* unit) {
    string_heap_t name;
    if (!unit || !unit->get_name(name))
        return "";
    return name.c_str();
}

// The text after the last '.' (the whole text without one).
std::string last_component(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// The pixel size of the first texture of the material at path; false without one.
bool material_size(const std::string& path, uint32_t& width, uint32_t& height) {
    kmt_hold_t hold;
    hold.set(path.c_str());
    // The material is reached through hold, so m is used only while hold exists.
    const material_t* m = hold.material();
    return m && !m->notfound && m->texture[0].get() && m->get_size(width, height);
}

// The best score of the mission's high-score file (the smallest integer when it has none).
int32_t best_score(const mission_u* mission) {
    string_heap_t path;
    int32_t best = INT32_MIN;
    if (!make_mission_save_path(string(unit_name(mission).c_str()), path, false))
        return best;
    owner_ptr_t<high_score_data_table_u> table = load_high_score_table(path.c_str());
    // A table that did not load counts like a missing file: the smallest integer goes back and
    // mission_states makes -1 of it.
    if (!table.get() || table->load_failed)
        return best;
    for (uint32_t i = 0; i < table->data_table.count(); ++i)
        if (const high_score_data_u* row = table->row(i))
            best = std::max(best, row->score);
    return best;
}

// ---- the names of the high-score rows ----

// UI units kept free between a name and its score, and the characters of a name measured at
// most (a longer one never fits a row).
constexpr float NAME_GAP = 6.0f;
constexpr size_t NAME_MEASURED = 64;
// A field that lays out nothing.
constexpr const char* NO_FIELD = "<verbatim></verbatim>";
constexpr const char* NAME_CUT = "...";

// The quads of the visible glyphs and images of row showing value, laid out as it draws them.
std::vector<kmt_rect_t> row_quads(ui::text_common_u* row, const std::string& value) {
    // This overwrites the value and look of the real row and does not put them back, so a caller
    // must set the final value after its last measurement.
    row->value = value.c_str();
    row->build_look();
    std::vector<kmt_rect_t> quads;
    kmt_buffer_t items;
    if (!ui::lay_out_markup(row->root_window(), row->coords(), row->p2p_kmt, row->text.c_str(),
                            items))
        return quads;
    items.rewind();
    // Hidden and named items and quads no more than 0.1 wide or high are left out, so that spaces
    // and marks do not count as visible text. Top minus bottom is positive here, as y grows
    // upwards in these quads.
    while (const kmt_item_t* item = items.next_item())
        if (!item->hidden() && !item->name() && item->quad.right - item->quad.left > 0.1f &&
            item->quad.top - item->quad.bottom > 0.1f)
            quads.push_back(item->quad);
    return quads;
}

// The left and right of the quads of with that base lacks (each quad of base matches one);
// false when every quad of with is in base.
bool added_reach(std::vector<kmt_rect_t> base, const std::vector<kmt_rect_t>& with, float& left,
                 float& right) {
    bool found = false;
    for (const kmt_rect_t& q : with) {
        auto same = std::find_if(base.begin(), base.end(), [&q](const kmt_rect_t& b) {
            return b.left == q.left && b.right == q.right && b.top == q.top &&
                   b.bottom == q.bottom;
        });
        // The matched quad is taken out of base, which is a copy for this reason. If a quad stands
        // once in base and twice in with, the second one counts as added.
        if (same != base.end()) {
            base.erase(same);
            continue;
        }
        // The first added quad sets both ends and later ones widen them. When nothing was added,
        // left and right keep what the caller had in them.
        left = found ? std::min(left, q.left) : q.left;
        right = found ? std::max(right, q.right) : q.right;
        found = true;
    }
    return found;
}

// The byte length of the first count characters of UTF-8 text (all of it when shorter).
size_t utf8_prefix(const std::string& text, size_t count) {
    // Each round takes one lead byte and then the bytes of the form 10xxxxxx that follow it, so
    // the cut never falls inside a character. For a two-byte letter followed by "a", a count of 1
    // gives 2 bytes.
    size_t at = 0;
    for (size_t n = 0; at < text.size() && n < count; ++n)
        do
            ++at;
        while (at < text.size() && (uint8_t(text[at]) & 0xC0) == 0x80);
    return at;
}

// The name as row shows it between its place and its score: whole when it ends before the
// score (or the row's right edge) with NAME_GAP to spare, else its longest start that does with
// "..." after it, or nothing. A row without a look has no columns: the name stays whole. The
// row's value is left to the caller.
std::string fitted_high_score_name(ui::text_common_u* row, const std::string& place,
                                   const char* name, const std::string& score) {
    const std::string whole = name ? name : "";
    if (!row->look())
        return whole;
    const auto value = [&place](const std::string& shown_name, const std::string& shown_score) {
        return place + "|" + shown_name + "|" + shown_score;
    };
    // The place and the look's own marks stand in every layout of the row.
    const std::vector<kmt_rect_t> bare = row_quads(row, value(NO_FIELD, NO_FIELD));
    float left = 0.0f, right = 0.0f;
    float limit = row->coords_r;
    // If the score begins at 250, a name may reach 244. When no score is visible, the limit stays
    // at the row's right edge.
    if (added_reach(bare, row_quads(row, value(NO_FIELD, score)), left, right))
        limit = std::min(limit, left - NAME_GAP);
    // Each call lays the row out again and overwrites left and right, so limit has to be worked
    // out before the first call. A name that adds no visible quad counts as fitting.
    const auto fits = [&](const std::string& shown) {
        // Unwrapped, so that its whole width shows.
        const std::string field = "<nowrap>" + ui::verbatim_value(shown.c_str()) + "</nowrap>";
        return !added_reach(bare, row_quads(row, value(field, NO_FIELD)), left, right) ||
               right <= limit;
    };
    // A name of more than NAME_MEASURED characters is not tried whole; it goes straight to the
    // search for a cut.
    const size_t measured = utf8_prefix(whole, NAME_MEASURED);
    if (measured == whole.size() && fits(whole))
        return whole;
    // The longest start (in characters) that fits with the cut mark after it.
    const auto start = [&whole](size_t count) {
        std::string text = whole.substr(0, utf8_prefix(whole, count));
        // Spaces at the cut are dropped, so that "Anna B" cut after five characters reads
        // "Anna..." and not "Anna ...".
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text + NAME_CUT;
    };
    // start(low) fits; start(high) is taken not to (the whole name did not fit).
    size_t low = 0, high = NAME_MEASURED;
    // When not even the cut mark fits, there is no start to search for. The search below relies on
    // this, as it takes low = 0 to fit.
    if (!fits(start(0)))
        return "";
    // The span halves from 64 to 1, so six more layouts find the cut. Counts beyond a short name's
    // length are harmless, as start() then gives the whole name with the mark.
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        if (fits(start(middle)))
            low = middle;
        else
            high = middle;
    }
    return start(low);
}

// Runs from 0 to 1 with no speed at either end, so a zoom starts and stops softly: 0.25 gives
// about 0.16, 0.5 gives 0.5. t must stay within 0 to 1.
float ease(float t) {
    return 3.0f * t * t - 2.0f * t * t * t;
}

// The four edges are mixed one by one: s = 0 gives from and s = 1 gives to.
map_rect_t blend(const map_rect_t& from, const map_rect_t& to, float s) {
    auto mix = [s](float a, float b) { return s * b + (1.0f - s) * a; };
    return {mix(from.left, to.left), mix(from.right, to.right), mix(from.top, to.top),
            mix(from.bottom, to.bottom)};
}

} // namespace

const unit_attribute_t mission_selection_u::attributes[] = {
    {&mission_selection_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t mission_selection_u::descriptor =
    unit_describe("mission_selection", "mission_selection_u", &unit_create<mission_selection_u>,
                  &base_menu_u::descriptor, mission_selection_u::attributes);

// The cutout has side z on both axes, at least half the map, and the marker's offset is the left
// and top of its image. An image 256 wide at 512 has cx = 0.5, z = 0.5 and px = 0.125, so the
// cutout runs from 0.375 to 0.875 and the image, from 0.5 to 0.75, stands in its middle.
map_rect_t mission_zoom_rect(float marker_x, float marker_y, float width, float height) {
    const float z = std::max(std::max(width, height) / MAP_UNITS, 0.5f);
    float px = width < 512.0f ? (512.0f - width) / 2048.0f : 0.0f;
    float py = height < 512.0f ? (512.0f - height) / 2048.0f : 0.0f;
    const float cx = marker_x / MAP_UNITS, cy = marker_y / MAP_UNITS;
    // At the border of the map the cutout is shifted, not shrunk, since px goes into both of its
    // edges. With cx = 0.9 and z = 0.5, px becomes 0.4 and the cutout runs from 0.5 to 1.
    if (cx - px < 0.0f)
        px = cx;
    if (cy - py < 0.0f)
        py = cy;
    if (cx + z - px > 1.0f)
        px = cx + z - 1.0f;
    if (cy + z - py > 1.0f)
        py = cy + z - 1.0f;
    return {cx - px, cx + z - px, cy - py, cy + z - py};
}

// No path or no file gives an empty owner, while a file that could not be read can give a table
// with load_failed set. fill_high_score_list needs the difference: the first shows empty rows, the
// second the notice.
owner_ptr_t<high_score_data_table_u> load_high_score_table(const char* path) {
    owner_ptr_t<high_score_data_table_u> table;
    if (path && *path && fs_file_exists(string(path)))
        table = high_score_load(string(path));
    return table;
}

void fill_high_score_list(ui::window_u* window, uint32_t first_id,
                          const high_score_data_table_u* table) {
    if (!window)
        return;
    const auto find = [window](uint32_t id) {
        ui::view_u* view = window->find_view(id, true);
        return view && view->is_alive() ? view : nullptr;
    };
    // A damaged file has its notice over the rows after the first, which are hidden meanwhile
    // (a table started anew holds one entry at most).
    const bool damaged = table && (table->load_failed || table->started_anew);
    if (ui::view_u* notice = find(first_id + HIGH_SCORE_NOTICE))
        notice->set_visible(damaged);
    ui::text_common_u* rows[SCORE_ROWS] = {};
    char text[64];
    for (uint32_t i = 0; i < SCORE_ROWS; ++i) {
        ui::view_u* view = find(first_id + i);
        // The first row is never hidden, as it can hold the one entry of a table started anew.
        if (view && i > 0)
            view->set_visible(!damaged);
        rows[i] = ui::unit_as<ui::text_common_u>(view);
        if (!rows[i])
            continue;
        // Every row is reset before the table is looked at, so that the early return and a short
        // table leave no names from the mission shown before.
        snprintf(text, sizeof text, "%u| | ", unsigned(i + 1));
        rows[i]->value = text;
        rows[i]->on_change(ui::CHANGE_CONTENT);
    }
    if (!table || !table->is_alive() || table->load_failed)
        return;
    for (uint32_t i = 0; i < SCORE_ROWS && i < table->data_table.count(); ++i) {
        const high_score_data_u* entry = table->row(i);
        // The first missing or non-positive score ends the list, and the rows after it keep their
        // bare place numbers.
        if (!entry || entry->score <= 0)
            break;
        if (!rows[i])
            continue;
        const std::string place = std::to_string(i + 1), score = std::to_string(entry->score);
        // The name is what a player typed: it never reads as markup or as a field.
        const std::string name =
            fitted_high_score_name(rows[i], place, entry->player_name.c_str(), score);
        const std::string value = place + "|" + ui::verbatim_value(name.c_str()) + "|" + score;
        // fitted_high_score_name left its last trial text in the row, so the value is set again
        // before the row is told of the change.
        rows[i]->value = value.c_str();
        rows[i]->on_change(ui::CHANGE_CONTENT);
    }
}

ui::view_u* mission_selection_u::control(uint32_t id) const {
    ui::window_u* own = window();
    ui::view_u* view = own ? own->find_view(id, true) : nullptr;
    return view && view->is_alive() ? view : nullptr;
}

void mission_selection_u::set_text(uint32_t id, const char* text) {
    set_view_text(control(id), text);
}

mission_u* mission_selection_u::selected_mission() const {
    base_ctrl_u* world = base_ctrl_current();
    if (!world)
        return nullptr;
    // The first live mission at the cursor's tier and rank wins. Null means an empty slot or no
    // world, and the callers treat it as a slot with nothing to show or start.
    for (const auto& unit : world->missions) {
        mission_u* mission = live_as<mission_u>(unit.get());
        if (mission && takes_part(mission) && mission->tier == tier && mission->rank == rank)
            return mission;
    }
    return nullptr;
}

void mission_selection_u::mission_states(int32_t (&states)[MISSIONS_TIERS * MISSIONS_RANKS]) const {
    std::fill(std::begin(states), std::end(states), -1);
    base_ctrl_u* world = base_ctrl_current();
    if (!world)
        return;
    for (const auto& unit : world->missions) {
        mission_u* mission = live_as<mission_u>(unit.get());
        if (!mission || !takes_part(mission))
            continue;
        // A best score of 1500 gives 1, and 700 or exactly 1111 gives 0. Zero, a negative score or
        // no score file gives -1, the same as a slot without a mission.
        const int32_t best = best_score(mission);
        states[mission->tier * MISSIONS_RANKS + mission->rank] =
            best > 1111 ? 1 : (best > 0 ? 0 : -1);
    }
}

void mission_selection_u::build_grid() {
    base_ctrl_u* world = base_ctrl_current();
    if (!world)
        return;
    int32_t states[MISSIONS_TIERS * MISSIONS_RANKS];
    mission_states(states);
    const cvar_t* lang = cvar_find("g_lang");
    const char* language = lang ? lang->get_string() : "";
    for (const auto& unit : world->missions) {
        mission_u* mission = live_as<mission_u>(unit.get());
        if (!mission || !takes_part(mission))
            continue;
        auto* button =
            ui::unit_as<ui::button_common_u>(control(button_id(mission->tier, mission->rank)));
        if (!button)
            continue;
        const std::string vehicle = last_component(unit_name(mission->vehicle_data.get()));
        const std::string value = vehicle + "|<ret>|" + (language ? language : "");
        button->set_values(value.c_str(), "");
        const uint32_t slot = mission->tier * MISSIONS_RANKS + mission->rank;
        // The script's look is the played one: kept for when a mission first shown as not
        // played (or done, by a file replaced since) is shown again as played.
        if (!script_look_known[slot]) {
            // The look has to be saved before the first set_look_template below, because the
            // button holds the script's look only until then.
            script_looks[slot] = button->look_template.get();
            script_look_known[slot] = true;
        }
        if (states[slot] < 0) {
            button->set_look_template("btn.14");
        } else if (states[slot] > 0) {
            // The played look is put back only when another one is in place, which spares an
            // unchanged button the content change.
            button->set_look_template("btn.15");
        } else if (button->look_template.get() != script_looks[slot].get()) {
            button->look_template = script_looks[slot].get();
            button->on_change(ui::CHANGE_CONTENT);
        }
    }
}

// The callers close one tier and open the next with separate calls, and each call lays out the
// layers around its own tier. The opening call must therefore come last.
void mission_selection_u::open_tier(uint32_t n, bool open) {
    ui::window_u* own = window();
    if (!own || n >= MISSIONS_TIERS)
        return;
    if (auto* tab = ui::unit_as<ui::button_u>(control(MISSIONS_TAB + 10 * n))) {
        // A checked tab releases the others of its group.
        if (open)
            for (uint32_t k = 0; k < MISSIONS_TIERS; ++k)
                if (auto* other = ui::unit_as<ui::button_u>(control(MISSIONS_TAB + 10 * k)))
                    other->checked = 0;
        tab->checked = open ? 1 : 0;
    }
    const uint32_t column = MISSIONS_COLUMN + 100 * n;
    if (open) {
        // The controls are made visible before the slide in. On closing they stay visible until
        // the slide has ended, when on_move_finished hides them by the tag TAG_CLOSED + n.
        for (uint32_t i = 0; i < COLUMN_CONTROLS; ++i)
            if (ui::view_u* view = control(button_id(n, i)))
                view->set_visible(true);
        move_control(COLUMN_HIDDEN, 0.0f, column, TAG_OPENED, false, SLIDE_SECONDS);
    } else {
        move_control(0.0f, COLUMN_HIDDEN, column, TAG_CLOSED + n, false, SLIDE_SECONDS);
    }
    auto set_layer = [own](ui::view_u* view, int32_t layer) {
        if (view && view->layer != layer)
            own->move_to_layer(view, layer);
    };
    for (uint32_t k = 0; k < MISSIONS_TIERS; ++k) {
        // The tier n lies in front and the others fall back with their distance from it. For n = 2
        // its background is on layer 12 and its buttons and tab on 13; tiers 1 and 3 get 10 and
        // 11, tier 0 gets 8 and 9.
        const int32_t d = std::abs(int32_t(n) - int32_t(k));
        set_layer(control(MISSIONS_BACKGROUND + 10 * k), (6 - d) * 2);
        for (uint32_t r = 0; r < MISSIONS_RANKS; ++r)
            set_layer(control(button_id(k, r)), (6 - d) * 2 + 1);
        set_layer(control(MISSIONS_TAB + 10 * k), (6 - d) * 2 + 1);
    }
}

// The old column is closed and its button released while tier and rank still name them; only then
// does the cursor move to the top of the new tier. The new slot is selected later, when the slide
// in ends with TAG_OPENED.
void mission_selection_u::select_tier(uint32_t a) {
    open_tier(tier, false);
    if (auto* button = ui::unit_as<ui::button_u>(control(button_id(tier, rank))))
        button->checked = 0;
    rank = 0;
    tier = a;
    open_tier(tier, true);
}

void mission_selection_u::select_at_cursor() {
    const uint32_t id = button_id(tier, rank);
    auto* button = ui::unit_as<ui::button_u>(control(id));
    // An empty slot (a tier without missions has no buttons) shows that nothing is there.
    if (!button || !button->is_enabled()) {
        show_information(id);
        return;
    }
    // The button is released first, so that the press acts on an unchecked button even if this one
    // was checked before.
    button->checked = 0;
    button->set_selected(true);
    button->press();
}

void mission_selection_u::show_information(uint32_t id) {
    // A button of a column that is closing is not the open tier's.
    const uint32_t first = button_id(tier, 0);
    if (id < first || id >= first + MISSIONS_RANKS)
        return;
    // The rank is set before selected_mission() reads it. This is also how a mouse click moves the
    // cursor.
    rank = id - first;
    mission_u* mission = selected_mission();
    const std::string name = unit_name(mission);
    // An empty slot shows no mission: empty rows, texts and icons, and the whole map.
    string_heap_t path;
    if (mission)
        make_mission_save_path(string(name.c_str()), path, false);
    // Without a mission the path is still empty, so no table is loaded and the rows are cleared.
    // The table is a temporary that lives until the call returns, so the list must not keep it.
    fill_high_score_list(window(), MISSIONS_SCORE_ROW, load_high_score_table(path.c_str()).get());
    // The texts are cleared before the mission is looked up, so that the early return below leaves
    // nothing of the previous one.
    set_text(MISSIONS_LONG_DESC, " ");
    set_text(MISSIONS_SHORT_DESC, " ");
    set_text(MISSIONS_ICONS, "");
    if (!mission) {
        // The marker goes at once; the zoom then goes to the whole map.
        preview_image.clear();
        set_text(MISSIONS_PREVIEW, preview_text(current_rect).c_str());
    }
    // A zoom out that is already running picks its mission when it ends, in compute_mission_rect,
    // and so follows the cursor without a new delay. In the other steps the delay is armed, and
    // preview_step counts it once the zoom is idle.
    if (zoom_step != ZOOM_OUT)
        preview_delay = MISSIONS_PREVIEW_DELAY;
    const mission_u* found = find_mission_unit(name.c_str());
    if (!found)
        return;
    set_text(MISSIONS_LONG_DESC, found->long_desc.c_str());
    set_text(MISSIONS_SHORT_DESC, found->short_desc.c_str());
    std::string icons;
    for (uint32_t i = 0; i < found->icons.count(); ++i) {
        if (i > 0)
            icons += "<offset hshift=4>";
        icons += std::string("<img src=/material/ui/icon/") + found->icons[i].c_str() + ".mat>";
    }
    set_text(MISSIONS_ICONS, icons.c_str());
}

void mission_selection_u::leave(bool start) {
    // The slides below start from the shown places, which holds only when nothing is moving.
    // Waiting also keeps a second press from sending a second tag.
    for (const moving_group_t& group : moving_groups)
        if (group.active)
            return;
    // Without a mission to start the screen stays: nothing would come after it.
    if (start && !selected_mission())
        return;
    open_tier(tier, false);
    // The parts move for the same time and one of them carries the tag, so on_move_finished hears
    // of the leaving once.
    for (const frame_part_t& part : FRAME_PARTS)
        move_control(part.shown, part.hidden, part.control,
                     part.control == TAGGED_PART ? (start ? TAG_START : TAG_BACK) : TAG_NONE,
                     part.horizontal, SLIDE_SECONDS);
    hide_shared_panel();
}

// Unlike leave(), this leaves the tier's column where it is and ends with TAG_PREVIEW_CLOSED,
// which gives control back to the game's HUD.
void mission_selection_u::close_preview() {
    for (const moving_group_t& group : moving_groups)
        if (group.active)
            return;
    for (const frame_part_t& part : FRAME_PARTS)
        if (part.control != 10)
            move_control(part.shown, part.hidden, part.control,
                         part.control == TAGGED_PART ? TAG_PREVIEW_CLOSED : TAG_NONE,
                         part.horizontal, SLIDE_SECONDS);
    set_control_position(MISSIONS_PREVIEW_PANEL, PANEL_SHOWN, true);
    move_control(PANEL_SHOWN, PANEL_HIDDEN, MISSIONS_PREVIEW_PANEL, TAG_NONE, true, SLIDE_SECONDS);
}

void mission_selection_u::on_show() {
    // All the columns start closed, whatever tier was open when the window was last hidden;
    // open_tier below brings in the cursor's tier alone.
    for (uint32_t t = 0; t < MISSIONS_TIERS; ++t) {
        set_control_position(MISSIONS_COLUMN + 100 * t, COLUMN_HIDDEN, false);
        for (uint32_t i = 0; i < COLUMN_CONTROLS; ++i)
            if (ui::view_u* view = control(button_id(t, i)))
                view->set_visible(false);
    }
    for (const frame_part_t& part : FRAME_PARTS) {
        set_control_position(part.control, part.hidden, part.horizontal);
        move_control(part.hidden, part.shown, part.control, TAG_NONE, part.horizontal,
                     SLIDE_SECONDS);
    }
    if (!preview_mode)
        build_grid();
    // The damaged file's notice waits for the list to be filled at the cursor.
    if (ui::view_u* notice = control(MISSIONS_SCORE_ROW + HIGH_SCORE_NOTICE))
        notice->set_visible(false);
    // The end of this slide selects the slot at the cursor, which fills the list and the texts. A
    // cursor set before the window is shown is therefore taken up here.
    open_tier(tier, true);
    reshow_shared_menu();
    // open_with_preview makes this panel visible again, so it has to run after this call.
    if (ui::view_u* panel = control(MISSIONS_PREVIEW_PANEL))
        panel->set_visible(false);
}

bool mission_selection_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    const uint32_t id = source ? source->id : 0;
    const uint16_t key = code == ui::NOTIFY_KEY_DOWN && data ? ui::key_code_of(data) : 0;
    // This branch returns in every case, so tabs, mission buttons and arrows cannot move the
    // cursor in the help of a running game. Play, back, Escape and F1 all close it.
    if (preview_mode) {
        if (code == ui::NOTIFY_SELECTED && id == MISSIONS_BACK) {
            play_focus_sound();
            return true;
        }
        if ((code == ui::NOTIFY_CHANGED && (id == MISSIONS_PLAY || id == MISSIONS_BACK)) ||
            key == MENU_KEY_ESCAPE || key == MENU_KEY_F1) {
            close_preview();
            return true;
        }
        return false;
    }
    if (code == ui::NOTIFY_SELECTED && (id == MISSIONS_PLAY || id == MISSIONS_BACK)) {
        play_focus_sound();
        return true;
    }
    if (code == ui::NOTIFY_CHANGED) {
        if (id == MISSIONS_BACK) {
            leave(false);
        } else if (id == MISSIONS_PLAY) {
            leave(true);
        } else if (id >= MISSIONS_TAB && id <= MISSIONS_TAB + 50 && id % 10 == 0) {
            // The tabs are 10 ids apart: MISSIONS_TAB + 30 is tier 3.
            select_tier((id - MISSIONS_TAB) / 10);
        } else if (id >= MISSIONS_BUTTON && id < 1600) {
            show_information(id);
            // select_at_cursor presses buttons too. Only a press with the pointer over the button
            // may count towards a double click, or moving with the arrow keys could start a
            // mission.
            const bool pointed = source->mouse_inside != 0;
            // The first click opens a short time window that preview_step counts down, and a click
            // within it starts the mission. show_information has already moved the cursor by then,
            // so leave() sees the clicked slot.
            if (double_click > 0.0f) {
                double_click = 0.0f;
                if (pointed)
                    leave(true);
            } else {
                if (pointed)
                    double_click = MISSIONS_DOUBLE_CLICK;
                play_focus_sound();
            }
        } else {
            return false;
        }
        return true;
    }
    if (code == ui::NOTIFY_KEY_UP) {
        // Letting a key go lifts the guard, so separate quick presses all count while the repeats
        // of a held key are slowed.
        key_guard = 0.0f;
        return false;
    }
    if (code != ui::NOTIFY_KEY_DOWN || !data || key_guard > 0.0f)
        return false;
    switch (key) {
    case MENU_KEY_ESCAPE:
        leave(false);
        break;
    case MENU_KEY_ENTER:
    case MENU_KEY_KEYPAD_ENTER:
        leave(true);
        break;
    case MENU_KEY_UP:
    case MENU_KEY_DOWN:
        // Going up adds MISSIONS_RANKS - 1 instead of taking 1 away, so the sum never drops below
        // zero: from rank 0 it wraps to the last rank. The tiers do not wrap and stop at both
        // ends.
        rank = (rank + (key == MENU_KEY_UP ? MISSIONS_RANKS - 1 : 1)) % MISSIONS_RANKS;
        select_at_cursor();
        break;
    case MENU_KEY_LEFT:
        if (tier > 0)
            select_tier(tier - 1);
        break;
    case MENU_KEY_RIGHT:
        if (tier + 1 < MISSIONS_TIERS)
            select_tier(tier + 1);
        break;
    default:
        return false;
    }
    key_guard = MENU_KEY_GUARD;
    return true;
}

void mission_selection_u::on_move_finished(uint32_t tag) {
    ui::window_u* own = window();
    if (tag == TAG_BACK) {
        show_main_menu(this);
    } else if (tag == TAG_OPENED) {
        select_at_cursor();
        if (!own)
            return;
        // The highlight follows the pointer over the column that came in.
        float cx = 0.0f, cy = 0.0f;
        inp_get_cursor(&cx, &cy);
        for (int i = 0; i < 2; ++i) {
            ui::event_t move;
            move.type = ui::EVENT_MOUSE;
            // The cursor comes in the range -1 to 1 and is turned into places on a 1024 by 768
            // screen, moved by one unit. The middle, 0 and 0, becomes 513 and 385.
            move.mouse.x = (cx + 1.0f) * 0.5f * 1024.0f + 1.0f;
            move.mouse.y = (cy + 1.0f) * 0.5f * 768.0f + 1.0f;
            own->handle_event(move);
        }
    } else if (tag == TAG_PREVIEW_CLOSED) {
        // The running game's HUD leaves its help: its panels come back and this window goes.
        if (ghud_t* hud = ghud_get_services()->game_hud_state())
            hud->show_help(false);
    } else if (tag == TAG_START) {
        std::string line;
        // The mission is read from the cursor again here, at the end of the slide, not remembered
        // from leave(). Without a command nothing is posted.
        if (map_command(line))
            cmd_post(line.c_str(), GAME_QUEUE_ID);
        if (ui::process_t* manager = ui::manager(); manager && own)
            manager->hide_window(own);
    } else if (tag >= TAG_CLOSED && tag < TAG_CLOSED + MISSIONS_TIERS) {
        // TAG_CLOSED is the highest tag, so adding a tier to it never meets another one: tag 8 is
        // tier 2.
        for (uint32_t i = 0; i < COLUMN_CONTROLS; ++i)
            if (ui::view_u* view = control(button_id(tag - TAG_CLOSED, i)))
                view->set_visible(false);
    }
}

// line is written only when there is a command, so it keeps its content when false is returned.
bool mission_selection_u::map_command(std::string& line) const {
    string_heap_t text;
    if (!game_mission_map_command(text, unit_name(selected_mission()).c_str()))
        return false;
    line = text.c_str();
    return true;
}

void mission_selection_u::compute_mission_rect() {
    // An empty preview_image stands for "no marker" in preview_text, so the early return below
    // leaves a plain map.
    preview_image.clear();
    const mission_u* mission = find_mission_unit(unit_name(selected_mission()).c_str());
    if (!mission) {
        // No mission at the cursor: the preview stays on the whole map.
        mission_rect = WHOLE_MAP;
        return;
    }
    marker_x = mission->overlay_offset_x;
    marker_y = mission->overlay_offset_y;
    preview_image = last_component(unit_name(mission));
    uint32_t width = 0, height = 0;
    if (material_size("/material/ui/mission/" + preview_image + ".mat", width, height)) {
        marker_width = float(width);
        marker_height = float(height);
    }
    mission_rect = mission_zoom_rect(marker_x, marker_y, marker_width, marker_height);
}

// Builds up to three layers in drawing order: the cutout of the map, a black veil over it and the
// mission's image on top, so that the image stays bright while the map darkens.
std::string mission_selection_u::preview_text(const map_rect_t& shown) const {
    const float l = shown.left, r = shown.right, t = shown.top, b = shown.bottom;
    char text[512];
    snprintf(text, sizeof text,
             "<img src=/material/ui/mission/map.mat left=%g right=%g bottom=%g top=%g "
             "xscale=stretch yscale=stretch>",
             double(l), double(r), double(b), double(t));
    std::string out = text;
    if (preview_image.empty())
        return out;
    int32_t alpha = 0;
    // The veil is full at rest, fades away on the zoom out, is absent in the pause and comes back
    // on the zoom in. A quarter into the zoom out its alpha is 80 * 0.75 = 60.
    if (zoom_step == ZOOM_IDLE)
        alpha = DIM_ALPHA;
    else if (zoom_step == ZOOM_OUT)
        alpha = int32_t(float(DIM_ALPHA) * std::clamp(1.0f - zoom_time, 0.0f, 1.0f));
    else if (zoom_step == ZOOM_IN)
        alpha = int32_t(float(DIM_ALPHA) * std::clamp(zoom_time, 0.0f, 1.0f));
    if (alpha > 0) {
        // The alpha is printed in hex before the black colour: 80 gives 50000000.
        snprintf(text, sizeof text,
                 "<ret><img src=/material/ui/white.mat xscale=stretch yscale=stretch "
                 "color=%x000000>",
                 unsigned(alpha));
        out += text;
    }
    const ui::view_u* view = control(MISSIONS_PREVIEW);
    const float w = view ? std::fabs(view->coords_l - view->coords_r) : 0.0f;
    const float h = view ? std::fabs(view->coords_b - view->coords_t) : 0.0f;
    const float across = std::fabs(l - r), down = std::fabs(b - t);
    // The place and size on the map are scaled by the view's size over the cutout's. In a view 512
    // wide showing 0.375 to 0.875, an image 256 wide at 512 is shifted by 512 / 0.5 * 0.125 = 128
    // and drawn 256 wide, so it keeps its place on the map during the zoom.
    snprintf(text, sizeof text,
             "<ret><offset hshift=%g vshift=%g><img src=/material/ui/mission/%s.mat width=%g "
             "height=%g>",
             double(w / across * (marker_x / MAP_UNITS - l)),
             double(h / down * (marker_y / MAP_UNITS - t)), preview_image.c_str(),
             double(w * marker_width / MAP_UNITS / across),
             double(h * marker_height / MAP_UNITS / down));
    return out + text;
}

void mission_selection_u::preview_step(float dt) {
    if (double_click > 0.0f)
        double_click = std::max(double_click - dt, 0.0f);
    if (zoom_step != ZOOM_IDLE) {
        // A zoom step takes 0.75 seconds. The pause starts at 0.5 and so takes half of that, 0.375
        // seconds.
        zoom_time += dt * ZOOM_RATE;
        if (zoom_time >= 1.0f) {
            // The next step blends from where this one ended. In the pause both rectangles are the
            // whole map, so the picture stands still.
            current_rect = target_rect;
            if (zoom_step == ZOOM_OUT) {
                zoom_step = ZOOM_PAUSE;
                zoom_time = 0.5f;
                // The mission is read only once the whole map is shown. Changing the marker
                // earlier would swap the image in the middle of the zoom out.
                compute_mission_rect();
            } else if (zoom_step == ZOOM_PAUSE) {
                zoom_step = ZOOM_IN;
                target_rect = mission_rect;
                zoom_time = 0.0f;
            } else {
                zoom_step = ZOOM_IDLE;
                zoom_time = 1.0f;
            }
        }
        // This comes after the change of step, so zoom_time is below 1 or exactly 1 at the end of
        // the zoom in, within the range ease() needs.
        set_text(MISSIONS_PREVIEW,
                 preview_text(blend(current_rect, target_rect, ease(zoom_time))).c_str());
    } else if (preview_delay > 0.0f) {
        preview_delay -= dt;
        if (preview_delay <= 0.0f) {
            preview_delay = 0.0f;
            zoom_step = ZOOM_OUT;
            target_rect = WHOLE_MAP;
            zoom_time = 0.0f;
        }
    }
}

void mission_selection_u::on_update() {
    base_menu_u::on_update();
    preview_step(frame_step());
}

void mission_selection_u::open_with_preview(mission_selection_u* handler, const char* mission) {
    if (!handler)
        return;
    if (ui::view_u* panel = handler->control(MISSIONS_PREVIEW_PANEL))
        panel->set_visible(true);
    for (uint32_t id : {10u, 25u})
        if (ui::view_u* view = handler->control(id))
            view->set_visible(false);
    fill_key_binding_rows(handler->window());
    // A mission that is unknown or has no slot leaves the cursor as it was. The cursor must be set
    // before select_at_cursor reads it.
    if (const mission_u* found = find_mission_unit(mission); found && takes_part(found)) {
        handler->tier = found->tier;
        handler->rank = found->rank;
    }
    handler->select_at_cursor();
    handler->set_control_position(MISSIONS_PREVIEW_PANEL, PANEL_HIDDEN, true);
    handler->move_control(PANEL_HIDDEN, PANEL_SHOWN, MISSIONS_PREVIEW_PANEL, TAG_NONE, true,
                          SLIDE_SECONDS);
}

bool mission_selection_u::return_to_mission(const char* mission, ui::handler_u* main_menu) {
    auto* menu = ui::unit_as<main_menu_u>(main_menu);
    auto* missions = menu ? live_as<ui::window_u>(menu->missions_window.get()) : nullptr;
    ui::process_t* manager = ui::manager();
    // Nothing has been changed when false is returned, so the caller can still show something
    // else.
    if (!missions || !manager)
        return false;
    auto* handler = ui::unit_as<mission_selection_u>(missions->handler());
    const mission_u* found = find_mission_unit(mission);
    // The cursor is set before the window is shown, because on_show opens the column of the tier
    // it finds there. If the mission is not found, the window still opens, at the old cursor, and
    // the result is true.
    if (handler && found && takes_part(found)) {
        handler->tier = found->tier;
        handler->rank = found->rank;
    }
    manager->show_window(missions, 0);
    return true;
}

} // namespace kelvo
