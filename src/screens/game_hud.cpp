/*
 * Turns events of the HUD window into requests to the player's HUD state and into panel slides.
 * Leaving or replaying does not end the game at once: on_event starts the slides, the first
 * panel's slide carries a tag, and on_move_finished passes the choice on when that tag comes back.
 * The flags menu_open and debriefing_ready are only read here and decide which buttons and keys
 * count. The slide table serves both directions, with separate controls for some panels on entry
 * and exit.
 */
#include "screens/game_hud.h"

#include "management/ghud.h"
#include "ui/console/ui_inputline.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_view.h"
#include "ui/widgets/ui_widgets.h"

#include <string>

namespace kelvo {
namespace {

// A panel of the slide table: its control in the entry and exit sets (0: none), its axis and
// its hidden and shown positions (left edge of a horizontal slide, bottom edge of a vertical
// one).
struct panel_row_t {
    uint32_t entry, exit;
    bool horizontal;
    float hidden, shown;
};
// The order matters. Row 0 is the menu panel, whose slide carries the tag, and the row without an
// entry control must stay last, behind the ENTRY_ROWS rows. Row 1 for example enters as control
// 730 from 1025 to 820 and leaves as control 750 from 820 to 1025.
constexpr panel_row_t panel_rows[] = {
    {300, 300, false, 768.0f, 692.0f}, {730, 750, true, 1025.0f, 820.0f},
    {720, 740, true, -204.0f, 0.0f},   {1010, 1010, true, -204.0f, 0.0f},
    {1015, 1015, false, -76.0f, 0.0f}, {4000, 4000, false, -76.0f, 0.0f},
    {0, 700, true, 1025.0f, 724.0f},
};
constexpr uint32_t ENTRY_ROWS = 6;
// The menu panel's bottom edge while the menu is open.
constexpr float MENU_OPEN = 466.0f;
constexpr uint32_t TAG_NONE = 0, TAG_LEAVE = 1, TAG_REPLAY = 2;

// Blanks trimmed from both ends of a name.
std::string trimmed(const char* text) {
    const std::string s(text ? text : "");
    const char* blanks = " \t\n\r\f";
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    // For "  Ann " first is 2 and the last character that is no blank is at 4, so 3 characters are
    // kept. The second search cannot fail, as the first one found something.
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Null when the window link is empty or the view is missing; select accepts that, so callers need
// no check.
ui::view_u* window_view(const game_hud_u* hud, uint32_t id) {
    auto* w = ui::unit_as<ui::window_u>(hud->window_link.get());
    return w ? w->find_view(id, true) : nullptr;
}

// Gives a view the selected state and, when it was not set, applies the change.
void select(ui::view_u* view) {
    if (!view)
        return;
    // The flag is set before selection_changed runs, which gets the old value. A view already
    // selected gets no second call.
    const uint8_t old = view->selected;
    view->selected = 1;
    if (!old)
        view->selection_changed(old);
}

} // namespace

const unit_attribute_t game_hud_u::attributes[] = {
    {&game_hud_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t game_hud_u::descriptor =
    unit_describe("game_hud", "game_hud_u", &unit_create<game_hud_u>, &base_menu_u::descriptor,
                  game_hud_u::attributes);

// Returns false on every path, also for events it acted on.
bool game_hud_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    const uint32_t id = source ? source->id : 0;
    if (code == ui::NOTIFY_SELECTED) {
        if (id == GAME_HUD_LEAVE || id == GAME_HUD_RESUME) {
            focus_control(id);
            play_focus_sound();
        } else if (id == GAME_HUD_DEBRIEF_LEAVE || id == GAME_HUD_DEBRIEF_REPLAY) {
            play_focus_sound();
        }
        return false;
    }
    if (code == ui::NOTIFY_CHANGED) {
        // True when no slide is running. The debriefing buttons need it, so a second click during
        // the exit cannot restart the slides or swap leave for replay.
        const bool still = moving_groups.count() == 0;
        if (id == GAME_HUD_RESUME && menu_open) {
            if (ghud_t* hud = ghud_get_services()->game_hud_state())
                hud->toggle_menu();
        } else if (id == GAME_HUD_LEAVE && menu_open) {
            slide_out_panels(false);
        } else if (id == GAME_HUD_DEBRIEF_LEAVE && debriefing_ready && still) {
            slide_out_panels(false);
        } else if (id == GAME_HUD_DEBRIEF_REPLAY && debriefing_ready && still) {
            slide_out_panels(true);
        } else if (id >= GAME_HUD_NAME_FIRST &&
                   id < GAME_HUD_NAME_FIRST + 2 * GAME_HUD_NAME_LINES &&
                   (id - GAME_HUD_NAME_FIRST) % 2 == 0) {
            // The ids 3201 to 3212 pass the range test, and the even distance leaves only the name
            // lines: 3205 is 4 away and passes, 3204 is 3 away and does not.
            if (auto* line = ui::unit_as<ui::inputline_u>(source)) {
                const std::string name = trimmed(line->get_text());
                line->set_text(name.c_str(), false);
                // A name of blanks only is written back as empty and leaves name_entered as it
                // was.
                if (!name.empty())
                    name_entered = true;
            }
        }
        return false;
    }
    if (code != ui::NOTIFY_KEY_DOWN || !data)
        return false;
    const uint16_t key = ui::key_code_of(data);
    if (menu_open) {
        // Escape is not held back by key_guard; only the left and right moves are.
        if (key == MENU_KEY_ESCAPE) {
            if (ghud_t* hud = ghud_get_services()->game_hud_state())
                hud->toggle_menu();
        } else if ((key == MENU_KEY_LEFT || key == MENU_KEY_RIGHT) && !(key_guard > 0.0f)) {
            focus_control(key == MENU_KEY_LEFT ? GAME_HUD_LEAVE : GAME_HUD_RESUME);
            // Left and right are ignored while the guard is above zero, so a held key does not
            // jump between the buttons on each repeat.
            key_guard = MENU_KEY_GUARD;
        }
    } else if (debriefing_ready && (key == MENU_KEY_LEFT || key == MENU_KEY_RIGHT) &&
               !(key_guard > 0.0f)) {
        select(window_view(this, key == MENU_KEY_LEFT ? GAME_HUD_DEBRIEF_LEAVE
                                                      : GAME_HUD_DEBRIEF_REPLAY));
        key_guard = MENU_KEY_GUARD;
    }
    return false;
}

void game_hud_u::on_show() {
    for (uint32_t i = 0; i < GAME_HUD_NAME_LINES; ++i) {
        ui::view_u* line = window_view(this, GAME_HUD_NAME_FIRST + 2 * i);
        if (line && line->is_visible())
            select(line);
    }
}

// Leaving from the open menu ends here too: tag 1 calls finish_debriefing(false) and tag 2
// finish_debriefing(true). Untagged slides end without effect.
void game_hud_u::on_move_finished(uint32_t tag) {
    if (tag == TAG_NONE)
        return;
    if (ghud_t* hud = ghud_get_services()->game_hud_state())
        hud->finish_debriefing(tag == TAG_REPLAY);
}

void game_hud_u::slide_in_panels() {
    for (uint32_t r = 0; r < ENTRY_ROWS; ++r) {
        const panel_row_t& row = panel_rows[r];
        // Each panel is first put at its hidden end, so the slide starts there wherever an earlier
        // slide left the panel.
        set_control_position(row.entry, row.hidden, row.horizontal);
        move_control(row.hidden, row.shown, row.entry, TAG_NONE, row.horizontal, GAME_HUD_SLIDE);
    }
}

void game_hud_u::slide_out_panels(bool replay) {
    // The set of panels is chosen by debriefing_ready alone, not by menu_open.
    if (debriefing_ready) {
        for (uint32_t r = 0; r < sizeof panel_rows / sizeof panel_rows[0]; ++r) {
            const panel_row_t& row = panel_rows[r];
            // One row only carries the tag, so the game is told once and not once per panel.
            const uint32_t tag = r == 0 ? (replay ? TAG_REPLAY : TAG_LEAVE) : TAG_NONE;
            move_control(row.shown, row.hidden, row.exit, tag, row.horizontal, GAME_HUD_SLIDE);
        }
        return;
    }
    const panel_row_t& menu = panel_rows[0];
    // The open menu holds this panel at 466 instead of its table position 692, so the slide starts
    // there and ends at 768.
    move_control(MENU_OPEN, menu.hidden, menu.entry, TAG_LEAVE, menu.horizontal, GAME_HUD_SLIDE);
    // Starts at 1 because the menu panel is already moving, and stops before the last row, which
    // has no entry control.
    for (uint32_t r = 1; r < ENTRY_ROWS; ++r) {
        const panel_row_t& row = panel_rows[r];
        move_control(row.shown, row.hidden, row.entry, TAG_NONE, row.horizontal, GAME_HUD_SLIDE);
    }
}

void game_hud_u::focus_button_320() {
    select(window_view(this, GAME_HUD_RESUME));
}

void game_hud_u::focus_button_760() {
    select(window_view(this, GAME_HUD_DEBRIEF_LEAVE));
}

} // namespace kelvo
