/*
 * Plays the result screen as a state machine driven by update. The start call loads the high
 * scores, takes the total and blanks the window, then the sequence idles until reveal_rows. Each
 * row shows its text, counts up and shows its value before the next one follows. After the last
 * row the total appears and may enter the high-score table, in which case the sequence waits for a
 * name before it ends. The steps share one timer, and the game's side is reached through
 * registered_host, which may be null.
 */
#include "mission/debriefing.h"

#include "ui/console/ui_inputline.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "units/unit_system.h"
#include "world/game_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace kelvo {
namespace {

// Seconds of the steps of a row.
constexpr float ROW_DELAY = 0.15f;
// Together with the other delays a row that counts takes about 2.4 s: 0.15 + 0.25 + 1.5 + 0.25 +
// 0.25. A row with count 0 skips the 1.5 s.
constexpr float COUNT_DELAY = 0.25f;
constexpr float COUNT_TIME = 1.5f;
constexpr float VALUE_DELAY = 0.25f;
constexpr float NEXT_DELAY = 0.25f;
// Above this many steps per second the click loops instead of sounding once per step.
constexpr float CLICK_LOOP_RATE = 10.0f;
constexpr const char* NO_NAME = "NoName";

// Not owned; whoever registers a host has to keep it alive or register null before it goes.
debriefing_host_t* registered_host = nullptr;

// The number a row counts to: the count, read as signed for the minutes-and-seconds format.
int64_t count_target(const debriefing_data_u* row) {
    if (!row)
        return 0;
    // A count of 4294967206 is -90 as a signed number, which the 't' format shows as -1:30; for
    // the other formats the target is the unsigned value.
    return row->format == 't' ? int64_t(int32_t(row->count)) : int64_t(row->count);
}

// Negating as unsigned is defined for the lowest int64_t too, where -n would overflow.
uint64_t magnitude(int64_t n) {
    return n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
}

// Lets callers that hold plain units drive the debriefing. A null unit or one of another kind is
// ignored, except that such a table reaches start as null, which stands for no rows, a total of 0
// and no high scores.
class debriefing_ops_impl_t : public debriefing_ops_t {
  public:
    static mission_debriefing_u* sequence(unit_base_t* unit) {
        return unit && unit->is_kind_of(&mission_debriefing_u::descriptor)
                   ? static_cast<mission_debriefing_u*>(unit)
                   : nullptr;
    }
    static debriefing_data_table_u* rows(unit_base_t* unit) {
        return unit && unit->is_kind_of(&debriefing_data_table_u::descriptor)
                   ? static_cast<debriefing_data_table_u*>(unit)
                   : nullptr;
    }

    void set_high_score_path(unit_base_t* table, const string& path) override {
        if (debriefing_data_table_u* t = rows(table))
            t->high_score_path.assign(path);
    }
    void start(unit_base_t* table, unit_base_t* debriefing, const string& mission) override {
        if (mission_debriefing_u* d = sequence(debriefing))
            d->start(rows(table), mission.c_str());
    }
    void update(unit_base_t* debriefing, float dt) override {
        if (mission_debriefing_u* d = sequence(debriefing))
            d->update(dt);
    }
    void reveal_rows(unit_base_t* debriefing) override {
        if (mission_debriefing_u* d = sequence(debriefing))
            d->reveal_rows();
    }
};

debriefing_ops_impl_t the_ops;

} // namespace

// ---- rows ----

const unit_attribute_t debriefing_data_u::attributes[] = {
    {&debriefing_data_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t debriefing_data_u::descriptor =
    unit_describe("debriefing_data", "debriefing_data_u", &unit_create<debriefing_data_u>,
                  &unit_base_t::descriptor, debriefing_data_u::attributes);

void format_debriefing_count(const debriefing_data_u* row, int32_t n, mstring_t& out) {
    char text[48];
    // A null row is formatted as a plain number. Minutes are not folded into hours: 3725 s gives
    // 62:05.
    switch (row ? row->format : '#') {
    case '$':
        std::snprintf(text, sizeof text, "$%d", n);
        break;
    case '%':
        std::snprintf(text, sizeof text, "%d%%", n);
        break;
    case 't': {
        // -2147483648 has no 32-bit magnitude.
        const uint64_t seconds = magnitude(n);
        std::snprintf(text, sizeof text, "%s%u:%02u", n < 0 ? "-" : "", unsigned(seconds / 60),
                      unsigned(seconds % 60));
        break;
    }
    case 'x':
        std::snprintf(text, sizeof text, "%dx", n);
        break;
    default:
        std::snprintf(text, sizeof text, "%d", n);
        break;
    }
    out.assign(text);
}

const unit_attribute_t debriefing_data_table_u::attributes[] = {
    {&debriefing_data_table_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t debriefing_data_table_u::descriptor = unit_describe(
    "debriefing_data_table", "debriefing_data_table_u", &unit_create<debriefing_data_table_u>,
    &unit_base_t::descriptor, debriefing_data_table_u::attributes);

void debriefing_data_table_u::destroy() {
    for (owner_ptr_t<unit_base_t>& r : rows)
        r.reset();
    row_count = 0;
    unit_base_t::destroy();
}

// Fills the next free place and hands the new unit to the table, which owns it. Returns false and
// leaves the table unchanged when it is full, when there is no default unit system or when the
// unit cannot be made.
bool debriefing_data_table_u::add_row(const char* text, uint32_t count, int32_t value,
                                      char format) {
    if (row_count >= DEBRIEFING_ROWS || !get_default_unit_system())
        return false;
    auto* r = static_cast<debriefing_data_u*>(create_unit_default(&debriefing_data_u::descriptor));
    if (!r)
        return false;
    r->text.assign(text ? text : "");
    r->count = count;
    r->value = value;
    r->format = format;
    rows[row_count++] = r;
    return true;
}

// Null for an index past the filled rows or a unit of another kind; the callers then show a blank
// or 0.
debriefing_data_u* debriefing_data_table_u::row(uint32_t i) const {
    unit_base_t* unit = i < row_count ? rows[i].get() : nullptr;
    return unit && unit->is_kind_of(&debriefing_data_u::descriptor)
               ? static_cast<debriefing_data_u*>(unit)
               : nullptr;
}

int32_t debriefing_data_table_u::total() const {
    // Four 32-bit values can pass the range of one: summed in 64 bits, then clamped.
    int64_t sum = 0;
    for (uint32_t i = 0; i < row_count; ++i)
        if (const debriefing_data_u* r = row(i))
            sum += r->value;
    // Two rows of 2000000000 add up to 4000000000 and come out as 2147483647.
    return int32_t(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// ---- the sequence ----

const unit_attribute_t mission_debriefing_u::attributes[] = {
    {&mission_debriefing_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t mission_debriefing_u::descriptor =
    unit_describe("mission_debriefing", "mission_debriefing_u", &unit_create<mission_debriefing_u>,
                  &unit_base_t::descriptor, mission_debriefing_u::attributes);

void mission_debriefing_u::destroy() {
    click_sound.reset();
    dunk_sound.reset();
    scores.reset();
    table.reset();
    window.reset();
    applause.reset();
    unit_base_t::destroy();
}

debriefing_data_table_u* mission_debriefing_u::rows_table() const {
    unit_base_t* unit = table.get();
    return unit && unit->is_kind_of(&debriefing_data_table_u::descriptor)
               ? static_cast<debriefing_data_table_u*>(unit)
               : nullptr;
}

high_score_data_table_u* mission_debriefing_u::score_table() const {
    unit_base_t* unit = scores.get();
    return unit && unit->is_kind_of(&high_score_data_table_u::descriptor)
               ? static_cast<high_score_data_table_u*>(unit)
               : nullptr;
}

// The window is held across frames and can die in the meantime, so it is tested at each use.
// Without one the texts are skipped and the sequence still runs to its end.
ui::window_u* mission_debriefing_u::hud() const {
    unit_base_t* unit = window.get();
    return unit && unit->is_alive() ? ui::unit_as<ui::window_u>(unit) : nullptr;
}

void mission_debriefing_u::set_text(uint32_t id, const char* text) {
    ui::window_u* w = hud();
    auto* view = w ? ui::unit_as<ui::text_common_u>(w->find_view(id, true)) : nullptr;
    if (!view)
        return;
    view->value = text;
    view->on_change(ui::CHANGE_CONTENT);
}

void mission_debriefing_u::set_visible(uint32_t id, bool visible) {
    ui::window_u* w = hud();
    if (ui::view_u* view = w ? w->find_view(id, true) : nullptr)
        view->set_visible(visible);
}

void mission_debriefing_u::fill_list() {
    if (registered_host && hud())
        registered_host->fill_high_score_list(hud(), DEBRIEFING_SCORE_LIST, score_table());
}

// Puts the sequence back to its beginning, so the same unit can be started again. It then rests in
// DEBRIEFING_IDLE until reveal_rows is called.
void mission_debriefing_u::start(debriefing_data_table_u* rows, const char* mission) {
    snd_set_active_group(DEBRIEFING_SOUND_GROUP);
    click_sound = snd_create_sound(DEBRIEFING_CLICK_SOUND, 0, DEBRIEFING_SOUND_GROUP);
    dunk_sound = snd_create_sound(DEBRIEFING_DUNK_SOUND, 0, DEBRIEFING_SOUND_GROUP);
    timer = 0.0f;
    state = DEBRIEFING_IDLE;
    row = 0;
    entry_index = -1;
    table = rows;
    // Taken once here, so the shown total and the high-score entry use the same number even if the
    // rows change later.
    total = rows ? rows->total() : 0;
    // Read once: a damaged file is said once and the same table takes the entry and the name.
    scores.reset();
    if (rows && rows->high_score_path.c_str()[0])
        scores = high_score_load(string(rows->high_score_path.c_str()));

    debriefing_host_t* host = registered_host;
    ui::window_u* w = host ? host->hud_window() : nullptr;
    if (w) {
        host->stop_actor_input();
        window = w;
        host->set_debriefing_mission(mission ? mission : "");
    }
    for (uint32_t r = 0; r < DEBRIEFING_ROWS; ++r) {
        const uint32_t at = DEBRIEFING_ROW_STEP * r;
        for (uint32_t id : {DEBRIEFING_ROW_TEXT, DEBRIEFING_ROW_COUNT, DEBRIEFING_ROW_VALUE})
            set_text(id + at, " ");
        set_visible(DEBRIEFING_ROW_EXTRA + at, false);
    }
    set_visible(DEBRIEFING_TOTAL_CAPTION, false);
    set_visible(DEBRIEFING_TOTAL, false);
    ui::manager_set_pointer(-1);
    fill_list();
    for (uint32_t i = 0; i < DEBRIEFING_NAME_ENTRIES; ++i)
        set_visible(DEBRIEFING_NAME_GROUP + 2 * i, false);
    if (w)
        host->begin_debriefing();
}

void mission_debriefing_u::reveal_rows() {
    // Only the idle state accepts this, so a repeated call cannot restart a running sequence.
    if (state != DEBRIEFING_IDLE)
        return;
    state = DEBRIEFING_ROW_SHOW;
    timer = 0.0f;
}

void mission_debriefing_u::update(float dt) {
    // A NaN in timer would make the tests of timer against a delay false and let the steps run
    // through at once; a negative dt would hold the sequence back.
    if (state == DEBRIEFING_IDLE || state == DEBRIEFING_DONE || !std::isfinite(dt) || dt < 0.0f)
        return;
    timer += dt;
    switch (state) {
    case DEBRIEFING_ROW_SHOW:
        if (timer < ROW_DELAY)
            return;
        // The excess counts towards the next delay: 0.20 s leaves 0.05 s. Only one step is taken
        // per call, however long the frame was.
        timer -= ROW_DELAY;
        if (rows_table() && row < rows_table()->row_count) {
            show_row_text();
            state = DEBRIEFING_COUNT_START;
        } else {
            // The total shows in the frame its delay ends.
            state = DEBRIEFING_TOTAL_SHOW;
            // The state is set before the call because show_total moves it on, to
            // DEBRIEFING_NAME_WAIT or DEBRIEFING_DONE.
            show_total();
        }
        return;
    case DEBRIEFING_COUNT_START:
        if (timer < COUNT_DELAY)
            return;
        // Zeroed, not reduced: step_count reads timer as the time since the count began.
        timer = 0.0f;
        start_count();
        state = DEBRIEFING_COUNTING;
        return;
    case DEBRIEFING_COUNTING:
        step_count();
        return;
    case DEBRIEFING_VALUE_SHOW:
        if (timer < VALUE_DELAY)
            return;
        timer -= VALUE_DELAY;
        show_value();
        state = DEBRIEFING_ROW_NEXT;
        return;
    case DEBRIEFING_ROW_NEXT:
        if (timer < NEXT_DELAY)
            return;
        timer = 0.0f;
        ++row;
        state = DEBRIEFING_ROW_SHOW;
        return;
    case DEBRIEFING_TOTAL_SHOW:
        show_total();
        return;
    case DEBRIEFING_NAME_WAIT:
        if (registered_host && registered_host->name_confirmed())
            store_name();
        return;
    default:
        return;
    }
}

// Needs rows_table() to be non-null, which update tests just before the call.
void mission_debriefing_u::show_row_text() {
    const debriefing_data_u* r = rows_table()->row(row);
    set_text(DEBRIEFING_ROW_TEXT + DEBRIEFING_ROW_STEP * row, r ? r->text.c_str() : " ");
}

void mission_debriefing_u::start_count() {
    const debriefing_data_table_u* t = rows_table();
    const debriefing_data_u* r = t ? t->row(row) : nullptr;
    // A count takes COUNT_TIME whatever its size: 30 runs at 20 a second and loops the click, 15
    // runs at exactly 10 and does not. A count of 0 gives rate 0 and is over at the first step.
    count_rate = float(magnitude(count_target(r))) / COUNT_TIME;
    if (sound_u* click = click_sound.get()) {
        // Whether it loops is fixed when the click gets its channel: the old one goes first.
        click->halt();
        if (count_rate > CLICK_LOOP_RATE)
            click->flags |= SND_LOOPED;
        else
            click->flags &= ~uint32_t(SND_LOOPED);
        click->play();
    }
    string_dyn_t<> text;
    format_debriefing_count(r, 0, text);
    set_text(DEBRIEFING_ROW_COUNT + DEBRIEFING_ROW_STEP * row, text.c_str());
}

// The number is worked out from the elapsed time and not by adding steps, so the frame rate does
// not change the end value. At 20 a second, 0.52 s gives 10. For a negative target the magnitude
// counts up and the sign is put on afterwards.
void mission_debriefing_u::step_count() {
    const debriefing_data_table_u* t = rows_table();
    const debriefing_data_u* r = t ? t->row(row) : nullptr;
    const int64_t target = count_target(r);
    const uint64_t end = magnitude(target);
    // In double: a count near 2^32 would pass the range of an int in timer x rate.
    const double reached = std::min(std::floor(double(timer) * double(count_rate)), double(end));
    const uint64_t done = reached > 0.0 ? uint64_t(reached) : 0;
    const int64_t n = target < 0 ? -int64_t(done) : int64_t(done);

    string_dyn_t<> text;
    // The count is 32 bits wide and shown as a signed number, as the formats read it.
    format_debriefing_count(r, int32_t(uint32_t(uint64_t(n))), text);
    ui::window_u* w = hud();
    auto* view = w ? ui::unit_as<ui::text_common_u>(
                         w->find_view(DEBRIEFING_ROW_COUNT + DEBRIEFING_ROW_STEP * row, true))
                   : nullptr;
    // Only a changed text touches the view and sounds the click, so at 20 a second several frames
    // in a row can pass without either.
    if (view && std::string(view->value.c_str()) != text.c_str()) {
        if (sound_u* click = click_sound.get())
            click->play();
        view->value = text.c_str();
        view->on_change(ui::CHANGE_CONTENT);
    }
    if (done < end)
        return;
    timer = 0.0f;
    // A looping click would go on after the count; a single one just plays out.
    if (sound_u* click = click_sound.get(); click && (click->flags & SND_LOOPED))
        click->stop();
    state = DEBRIEFING_VALUE_SHOW;
}

void mission_debriefing_u::show_value() {
    if (sound_u* dunk = dunk_sound.get())
        dunk->play();
    const debriefing_data_table_u* t = rows_table();
    const debriefing_data_u* r = t ? t->row(row) : nullptr;
    char text[16];
    std::snprintf(text, sizeof text, "%d", r ? r->value : 0);
    set_text(DEBRIEFING_ROW_VALUE + DEBRIEFING_ROW_STEP * row, text);
}

// Shows the total and decides how the sequence ends: with a name to type it stays open until
// store_name, otherwise the host is told that the name entry is over and finish runs at once.
void mission_debriefing_u::show_total() {
    if (sound_u* dunk = dunk_sound.get())
        dunk->play();
    set_visible(DEBRIEFING_TOTAL, true);
    set_visible(DEBRIEFING_TOTAL_CAPTION, true);
    char text[16];
    std::snprintf(text, sizeof text, "%d", total);
    set_text(DEBRIEFING_TOTAL, text);

    ui::manager_set_pointer(0);
    const bool asks_name = enter_high_score();
    // After enter_high_score, so that the list already has the new entry.
    fill_list();
    if (asks_name)
        return;
    if (registered_host) {
        registered_host->set_name_confirmed();
        registered_host->set_name_entry_over();
    }
    finish();
}

// Puts the total into the table and saves it at once under NO_NAME, so the entry is in the file
// even if no name ever follows. True means a name is awaited and the state is
// DEBRIEFING_NAME_WAIT; each false return leaves the state alone for show_total to finish.
bool mission_debriefing_u::enter_high_score() {
    const debriefing_data_table_u* t = rows_table();
    high_score_data_table_u* list = score_table();
    if (total <= 0 || !t || !list)
        return false;
    const string path(t->high_score_path.c_str());
    // A damaged file is kept beside the new table before anything is written over it.
    if (!high_score_set_aside(list, path))
        return false;
    string_dyn_t<> when;
    high_score_time_now(when);
    if (when.length() > 0)
        when.append("\n");
    const int32_t i = list->insert(total, NO_NAME, when.c_str());
    // An entry that did not reach the file (the writer said why) asks for no name.
    if (i < 0 || !high_score_save(list, path))
        return false;
    applause = snd_play_auto(total >= DEBRIEFING_BIG_APPLAUSE ? DEBRIEFING_APPLAUSE_BIG
                                                              : DEBRIEFING_APPLAUSE_STD,
                             0, DEBRIEFING_SOUND_GROUP);
    entry_index = i;
    ui::window_u* w = hud();
    if (!w)
        return false; // no line to type in: the entry keeps its "NoName"
    // The name widgets of neighbouring entries are two ids apart: entry 3 uses both bases plus 6.
    set_visible(DEBRIEFING_NAME_GROUP + 2 * uint32_t(i), true);
    ui::select_view(w->find_view(DEBRIEFING_NAME_LINE + 2 * uint32_t(i), true));
    state = DEBRIEFING_NAME_WAIT;
    return true;
}

// Called in DEBRIEFING_NAME_WAIT, which is entered only with an entry_index of 0 or more; update
// has just tested registered_host.
void mission_debriefing_u::store_name() {
    registered_host->set_name_entry_over();
    const uint32_t i = uint32_t(entry_index);
    set_visible(DEBRIEFING_NAME_GROUP + 2 * i, false);
    ui::window_u* w = hud();
    auto* line = w ? ui::unit_as<ui::inputline_u>(w->find_view(DEBRIEFING_NAME_LINE + 2 * i, true))
                   : nullptr;
    // The name is stored as typed: a plain text of the file, never read as markup or a format.
    std::string name = line ? line->get_text() : "";
    // 15 bytes under a limit of 12 keep the first 12; a limit of 0 cuts nothing.
    if (line && line->limit > 0 && name.size() > line->limit)
        name.resize(line->limit);
    // The entry was made in the table read at the start.
    high_score_data_table_u* list = score_table();
    high_score_data_u* entry = list ? list->row(i) : nullptr;
    const debriefing_data_table_u* t = rows_table();
    // An empty name leaves the saved NO_NAME entry as it is.
    if (entry && t && !name.empty()) {
        entry->player_name.assign(name.c_str());
        high_score_save(list, string(t->high_score_path.c_str()));
    }
    fill_list();
    finish();
}

void mission_debriefing_u::finish() {
    // The state changes before the host is called, so an update made from end_debriefing does
    // nothing.
    state = DEBRIEFING_DONE;
    if (registered_host)
        registered_host->end_debriefing();
}

// The object has no state of its own and lives as long as the program, so the pointer can be kept.
debriefing_ops_t* debriefing_ops() {
    return &the_ops;
}

void debriefing_set_host(debriefing_host_t* host) {
    registered_host = host;
}

debriefing_host_t* debriefing_get_host() {
    return registered_host;
}

void debriefing_register_types(unit_bank_t* bank) {
    bank->register_type(&debriefing_data_u::descriptor);
    bank->register_type(&debriefing_data_table_u::descriptor);
    bank->register_type(&mission_debriefing_u::descriptor);
}

} // namespace kelvo
