// The Editor Settings dialog: background colour, map panel, sun and sky rows, the rows' colours
// and the fog density, and the sun and sky tables' files.
#include "editor/dialog/editor_tool_dialogs.h"

#include "editor/edit_ctrl.h"
#include "effects/environment/environment.h"
#include "effects/packets/rpp_packets.h"
#include "management/ghud.h"
#include "render/front/r_param_packet.h"
#include "ui/core/ui_view.h"

namespace kelvo {
namespace {

// Edits the editor's display settings and the environment's sun and sky tables. Row choices and
// colour picks are written to the editor or the environment as they are made, while the map panel
// switch and the fog density wait for on_apply. Combo entries carry table row indices, so a
// selected value addresses its row directly. Without an environment the row handling drops out,
// but the background colour and the map panel still work.
constexpr uint32_t OPAQUE = 0xFF000000;
constexpr uint32_t RGB_MASK = 0x00FFFFFF;

// Runs the host's colour chooser on color (0x00BBGGRR); true, color changed, on OK.
bool choose_color(uint32_t& color) {
    // The chooser works on a copy, so a cancel or a missing host leaves the caller's colour as it
    // was. The top byte is cleared going in and coming out; a caller that needs alpha adds it
    // back.
    plat_dialog_host_t* host = plat_dialog_host();
    uint32_t chosen = color & RGB_MASK;
    if (!host || !host->choose_color(chosen))
        return false;
    color = chosen & RGB_MASK;
    return true;
}

// The sun row's colours of the three buttons.
struct sun_color_t {
    // Ties a button to the getter and setter that take a sun row index, so on_button handles the
    // three colours with one loop.
    uint32_t id;
    uint32_t (environment_u::*get)(uint32_t) const;
    void (environment_u::*set)(uint32_t, uint32_t);
};
const sun_color_t SUN_COLORS[] = {
    {SETTINGS_ID_DIFFUSE, &environment_u::get_sun_diffuse, &environment_u::set_sun_diffuse},
    {SETTINGS_ID_AMBIENT, &environment_u::get_sun_ambient, &environment_u::set_sun_ambient},
    {SETTINGS_ID_SPECULAR, &environment_u::get_sun_specular, &environment_u::set_sun_specular},
};

} // namespace

void settings_dialog_t::on_init() {
    // Emptied first, so that running this again does not list the rows twice.
    editor_combo_clear(*this, SETTINGS_ID_SUN);
    editor_combo_clear(*this, SETTINGS_ID_SKY);
    if (const environment_u* env = editor.environment.get()) {
        for (uint32_t i = 0; i < env->sun_table.size(); ++i)
            editor_combo_add(*this, SETTINGS_ID_SUN, env->sun_table[i].name.c_str(), i);
        for (uint32_t i = 0; i < env->sky_table.size(); ++i)
            editor_combo_add(*this, SETTINGS_ID_SKY, env->sky_table[i].name.c_str(), i);
    }
    // The selection must precede show_fog_density, which reads the row from the sky combo.
    editor_combo_select_value(*this, SETTINGS_ID_SUN, editor.sun_row);
    editor_combo_select_value(*this, SETTINGS_ID_SKY, editor.sky_row);
    show_fog_density();
    window()->set_checked(SETTINGS_ID_SHOW_MAP, editor.mini_map);
}

void settings_dialog_t::show_fog_density() {
    uint32_t sky = 0;
    const environment_u* env = editor.environment.get();
    // With no environment or no selected row the field keeps its text.
    if (env && editor_combo_selected_value(*this, SETTINGS_ID_SKY, sky))
        editor_set_float(*this, SETTINGS_ID_FOG_DENSITY, env->get_fog_density(sky));
}

void settings_dialog_t::on_select_end(uint32_t control) {
    environment_u* env = editor.environment.get();
    uint32_t row = 0;
    if (!env || !editor_combo_selected_value(*this, control, row))
        return;
    if (control == SETTINGS_ID_SUN) {
        editor.sun_row = row;
        env->set_sun(row);
    } else if (control == SETTINGS_ID_SKY) {
        editor.sky_row = row;
        env->set_sky(row);
        // on_apply writes the field to the selected sky row, so without this refresh the new row
        // would take the previous row's density.
        show_fog_density();
    }
}

void settings_dialog_t::on_button(uint32_t control) {
    if (control == SETTINGS_ID_BACKGROUND) {
        uint32_t color = editor.background_color;
        if (choose_color(color))
            editor.background_color = OPAQUE | color;
        return;
    }
    environment_u* env = editor.environment.get();
    if (!env)
        return;
    const uint32_t sun = editor.sun_row;
    uint32_t color = 0;
    for (const sun_color_t& kind : SUN_COLORS) {
        if (control != kind.id)
            continue;
        // The range test guards the getter. The assignment yields color itself, so the chooser
        // starts from the row's present colour and leaves its result there.
        if (sun < env->sun_table.size() && choose_color(color = (env->*kind.get)(sun))) {
            (env->*kind.set)(sun, color);
            env->set_sun(sun);
        }
        return;
    }
    switch (control) {
    case SETTINGS_ID_RELOAD_SUN:
        env->load_sun_table();
        // Tested after the load, since the table may now have fewer rows.
        if (sun < env->sun_table.size())
            env->set_sun(sun);
        break;
    case SETTINGS_ID_SAVE_SUN:
        env->save_sun_table();
        break;
    case SETTINGS_ID_SAVE_SKY:
        env->save_sky_table();
        break;
    // Red is the low byte: 0x00FF8000 gives red 0, green 128 / 255 = about 0.502 and blue 1.
    case SETTINGS_ID_FOG_COLOR:
        // Stored in the row only: the fog is not applied until the sky row is.
        if (editor.sky_row < env->sky_table.size() &&
            choose_color(color = env->get_fog_color(editor.sky_row)))
            env->sky_table[editor.sky_row].fog_color = {float(color & 0xFF) / 255.0f,
                                                        float((color >> 8) & 0xFF) / 255.0f,
                                                        float((color >> 16) & 0xFF) / 255.0f};
        break;
    default:
        break;
    }
}

void settings_dialog_t::on_apply() {
    // Kept even when no HUD or panel exists to show it.
    editor.mini_map = window()->checked(SETTINGS_ID_SHOW_MAP);
    if (ghud_t* state = editor.hud_state.get())
        if (ui::window_u* hud = state->window())
            if (ui::view_u* panel = hud->find_view(EDITOR_MAP_PANEL, false))
                panel->set_visible(editor.mini_map);
    uint32_t sky = 0;
    float density = 0.0f;
    environment_u* env = editor.environment.get();
    if (env && editor_combo_selected_value(*this, SETTINGS_ID_SKY, sky) &&
        editor_edit_to_float(*this, SETTINGS_ID_FOG_DENSITY, density))
        env->set_fog_density(sky, density);
    // The top view draws without fog.
    if (pp_fog_u* fog = rpp_fog.get())
        fog->fog_data = {0.0f, 0.0f, 0.0f, 0.0f};
}

} // namespace kelvo
