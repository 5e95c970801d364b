// The game's cvars and console commands. Every command runs on command queue 1, through one
// dispatcher to its operation on the game process.
#include "kernel/cvar/cvar.h"
#include "kernel/image/image.h"
#include "kernel/msg.h"
#include "kernel/process/process.h"
#include "management/game_editor.h"
#include "management/game_language.h"
#include "management/game_local.h"
#include "render/draw/r_png_screenshot.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/front/gfx_front.h"
#include "screens/bug_report.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "units/reg_phase.h"

#include <cstdlib>

namespace kelvo {
namespace {

using game_cmd_member_t = int32_t (game_proc_t::*)(cmd_call_t*);

struct game_command_t {
    console_command_t record;
    game_cmd_member_t member;
};

int32_t game_cmd_dispatch(cmd_call_t* call);

// Every game command: registered and unregistered from this one table.
game_command_t game_commands[] = {
    {{"quit", game_cmd_dispatch}, &game_proc_t::cmd_quit},
    {{"map", game_cmd_dispatch}, &game_proc_t::cmd_map},
    {{"preview", game_cmd_dispatch}, &game_proc_t::cmd_preview},
    {{"exit", game_cmd_dispatch}, &game_proc_t::cmd_exit},
    {{"edit", game_cmd_dispatch}, &game_proc_t::cmd_edit},
    {{"pause", game_cmd_dispatch}, &game_proc_t::cmd_pause},
    {{"screenshot", game_cmd_dispatch}, &game_proc_t::cmd_screenshot},
    {{"g_mode", game_cmd_dispatch}, &game_proc_t::cmd_g_mode},
    {{"g_msaa", game_cmd_dispatch}, &game_proc_t::cmd_g_msaa},
    {{"g_path", game_cmd_dispatch}, &game_proc_t::cmd_g_path},
    {{"g_ui_recache", game_cmd_dispatch}, &game_proc_t::cmd_g_ui_recache},
};

constexpr uint32_t ARCHIVE = CVAR_ARCHIVE;

// The common cvars of a game process, archived; registered before the game's own.
cvar_t common_cvars[] = {
    {"g_fps", "0", CVAR_INT, ARCHIVE},
    {"g_texture_usage_stats", "0", CVAR_INT, ARCHIVE},
};

// Every game cvar, archived but "g_start".
cvar_t game_cvars[] = {
    {"g_colbox", "0", CVAR_INT, ARCHIVE},
    {"g_lang", "en_us", CVAR_STRING, ARCHIVE, &game_lang_changed},
    {"g_flyspeed", "0.0", CVAR_FLOAT, ARCHIVE},
    {"g_points", "0.0", CVAR_FLOAT, ARCHIVE},
    {"g_show_map", "1", CVAR_INT, ARCHIVE},
    {"g_mph", "1", CVAR_INT, ARCHIVE},
    {"g_reflection", "0", CVAR_INT, ARCHIVE},
    {"g_quality", "2", CVAR_INT, ARCHIVE, &game_quality_accepts},
    {"g_clock_24", "0", CVAR_INT, ARCHIVE},
    {"g_joy_axis_steer", "7", CVAR_INT, ARCHIVE},
    {"g_joy_axis_steer_dz", "0.0", CVAR_FLOAT, ARCHIVE},
    {"g_joy_axis_combine", "0", CVAR_INT, ARCHIVE},
    {"g_joy_axis_ff", "0", CVAR_INT, ARCHIVE},
    {"g_joy_axis_throttle", "7", CVAR_INT, ARCHIVE},
    {"g_joy_axis_throttle_dz", "0.0", CVAR_FLOAT, ARCHIVE},
    {"g_joy_ff_gain", "1.0", CVAR_FLOAT, ARCHIVE},
    {"g_joy_axis_brake", "7", CVAR_INT, ARCHIVE},
    {"g_joy_axis_brake_dz", "0.0", CVAR_FLOAT, ARCHIVE},
    {"g_steering_func_param", "0.1", CVAR_FLOAT, ARCHIVE},
    {"r_driver", "gl", CVAR_STRING, ARCHIVE},
    {"r_device", "gl", CVAR_STRING, ARCHIVE},
    {"r_mode", "800x600x32x0", CVAR_STRING, ARCHIVE},
    {"r_fullscreen", "1", CVAR_INT, ARCHIVE},
    {"r_msaa", "4", CVAR_INT, ARCHIVE},
    {"r_path", "5", CVAR_INT, ARCHIVE},
    {"r_gamma", "1.0", CVAR_FLOAT, ARCHIVE},
    // The command the start runs in place of the menus (not kept).
    {"g_start", "", CVAR_STRING, 0},
};

// The one handler of every game command: the command's operation on the game process.
int32_t game_cmd_dispatch(cmd_call_t* call) {
    game_proc_t* game = game_proc_get();
    if (!game)
        return CMD_FAILED;
    for (game_command_t& command : game_commands)
        if (&command.record == call->command)
            return (game->*command.member)(call);
    return CMD_FAILED;
}

void set_cvar(const char* name, const char* text) {
    if (cvar_t* cvar = cvar_find(name))
        cvar->set(text);
}

// Every UI window rebuilds its cached texts and layout.
void broadcast_recache() {
    if (ui::process_t* manager = ui::manager())
        manager->broadcast_recache();
}

// The HUD window "screenshot" hid for its capture; shown again once the frame is taken.
link_ptr_t<ui::window_u> hidden_hud;

// The capture of "screenshot": the frame as the next free numbered PNG file.
void save_screenshot(const hbmp_t& image) {
    ui::window_u* hud = hidden_hud.get();
    hidden_hud.reset();
    if (hud)
        if (ui::process_t* manager = ui::manager())
            manager->show_window(hud, 0);
    png_save_screenshot(&image, "/home/screenshot/omb_%05u.png");
}

} // namespace

bool game_quality_accepts(cvar_t* cvar, const char* text) {
    char* end = nullptr;
    const long level = text ? std::strtol(text, &end, 0) : 0;
    if (text && end != text && *end == 0 && level >= GAME_QUALITY_USER &&
        level <= GAME_QUALITY_HIGH)
        return true;
    msg_error("[cvar] %s: '%s' is not a quality level (%d ... %d)", cvar->name,
              text ? text : "", GAME_QUALITY_USER, GAME_QUALITY_HIGH);
    return false;
}

bool game_register(reg_phase_t& reg) {
    for (cvar_t& cvar : common_cvars)
        reg.apply_cvar(&cvar);
    for (cvar_t& cvar : game_cvars)
        reg.apply_cvar(&cvar);
    for (game_command_t& command : game_commands)
        reg.apply_command(&command.record, GAME_QUEUE_ID);
    // The bug report window's own command (F11 in a drive).
    reg.apply_command(bug_report_command(), GAME_QUEUE_ID);
    game_apply_unit_types(reg);
    // The editor's commands and classes, with the game's unit types.
    if (game_editor_step_t editor = game_get_editor_step())
        editor(reg);
    return true;
}

bool game_init(int32_t phase) {
    reg_phase_t reg(phase);
    return game_register(reg);
}

int32_t game_proc_t::cmd_quit(cmd_call_t* call) {
    if (call->resume_state == CMD_NOW && controller)
        controller->release_request();
    if (controller && controller->pending_work() > 0)
        return 1;
    vprocess_stop_all();
    return CMD_DONE;
}

int32_t game_proc_t::cmd_pause(cmd_call_t*) {
    return CMD_DONE;
}

int32_t game_proc_t::cmd_screenshot(cmd_call_t*) {
    // The picture shows the scene without the player's HUD.
    ui::window_u* hud = controller ? controller->hud_window() : nullptr;
    ui::process_t* manager = ui::manager();
    if (hud && manager && hud->is_visible() && !hidden_hud.get()) {
        hidden_hud = hud;
        manager->hide_window(hud);
    }
    return gfx_request_capture(&save_screenshot) ? CMD_DONE : CMD_FAILED;
}

bool game_proc_t::switch_or_restore(const video_mode_desc_t& desc, const char* failure_text) {
    const video_mode_desc_t previous = video_mode;
    // A mode given up on deactivation is released already.
    if (!video_released)
        release_video_resources();
    const bool switched = switch_video_mode(desc);
    if (!switched) {
        msg_error("%s", failure_text);
        if (!switch_video_mode(previous)) {
            msg_error("Failed to switch back to previous video mode.");
            game_stop_no_graphics(window_title);
        }
    }
    // An inactive full-screen game holds no mode; reactivation opens the one reached here, so
    // only one is ever open.
    if (video_released)
        give_up_mode();
    return switched;
}

int32_t game_proc_t::cmd_g_mode(cmd_call_t* call) {
    const uint32_t count = call->args.count();
    if (count != 5 && count != 6) {
        msg_error("Unable to change mode - not enough parameters. Usage: g_mode driver device "
                  "resolution fullscreen [msaa].");
        return CMD_FAILED;
    }
    const cvar_t* msaa_cvar = cvar_find("r_msaa");
    const char* msaa =
        count == 6 ? call->args[5].c_str() : (msaa_cvar ? msaa_cvar->get_string() : nullptr);
    const char* fullscreen = call->args[4].c_str();
    const video_mode_desc_t wanted =
        video_mode_desc_make(call->args[1].c_str(), call->args[2].c_str(), call->args[3].c_str(),
                             strcmp(fullscreen, "1") == 0, msaa);
    if (switch_or_restore(wanted, "Failed to switch video mode.")) {
        set_cvar("r_mode", call->args[3].c_str());
        set_cvar("r_fullscreen", fullscreen);
        if (count == 6)
            set_cvar("r_msaa", call->args[5].c_str());
    }
    broadcast_recache();
    return CMD_DONE;
}

int32_t game_proc_t::cmd_g_msaa(cmd_call_t* call) {
    if (call->args.count() != 2) {
        msg_error("Unable to change msaa level - expecting exactly one numeric parameter: g_msaa "
                  "sample-count");
        return CMD_FAILED;
    }
    video_mode_desc_t wanted = video_mode;
    wanted.multisample = uint32_t(strtoul(call->args[1].c_str(), nullptr, 0));
    if (switch_or_restore(wanted, "Failed to switch multisampling anti-aliasing level."))
        set_cvar("r_msaa", call->args[1].c_str());
    broadcast_recache();
    return CMD_DONE;
}

int32_t game_proc_t::cmd_g_path(cmd_call_t* call) {
    if (call->args.count() != 2) {
        msg_error("Unable to change path - not enough parameters - usage: g_path path");
        return CMD_FAILED;
    }
    r_effect_man_deactivate();
    set_cvar("r_path", call->args[1].c_str());
    activate_render_path();
    broadcast_recache();
    return CMD_DONE;
}

int32_t game_proc_t::cmd_g_ui_recache(cmd_call_t*) {
    broadcast_recache();
    return CMD_DONE;
}

} // namespace kelvo
