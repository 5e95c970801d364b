// The staged commands that change the game's controller: "map", "preview", "exit" and "edit",
// and the operations that post them. Each waits, frame by frame, for the loading screen to slide
// in, for the old controller's pending work and for the old world to be gone (command queue 1 calls
// a yielding command again on the next frame with the stage it returned).
#include "kernel/cmd/cmd.h"
#include "kernel/msg.h"
#include "kernel/window/oswindow.h"
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/game_ctrl_commands.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/game_bindings.h"
#include "management/game_local.h"
#include "mission/mission.h"
#include "ui/console/ui_console.h"
#include "ui/core/ui_manager.h"
#include "units/unit_names.h"
#include "units/unit_system.h"

#include <cstring>

namespace kelvo {
namespace {

constexpr int32_t STAGE_LOADING = 3;
constexpr int32_t STAGE_CONTROLLER = 1;
constexpr int32_t STAGE_WORLD = 2;
// The editor's controller class, registered by the editor's module step.
constexpr const char* EDITOR_CONTROLLER_TYPE = "edit_ctrl";

// Drives a world controller (a unit) as the game process's controller.
class world_controller_driver_t : public game_controller_t {
  public:
    explicit world_controller_driver_t(controller_u* made) : ctrl(made) {}
    void update_always() override { with_live(&controller_u::always_step); }
    void update() override { with_live(&controller_u::update); }
    void prerender() override { with_live(&controller_u::pre_render); }
    void render() override { with_live(&controller_u::render); }
    void release_request() override { with_live(&controller_u::stop); }
    uint32_t pending_work() const override {
        controller_u* c = ctrl.get();
        return c ? c->busy : 0;
    }
    ui::window_u* hud_window() override {
        game_ctrl_u* game = drive();
        return game && game->player.get() ? game->player->hud_window() : nullptr;
    }
    void end_loading() override {
        if (game_ctrl_u* game = drive())
            game->end_loading();
    }
    void show_menu() override {
        if (menu_ctrl_u* menus = live_as<menu_ctrl_u>(ctrl.get()))
            menus->show_menu();
    }
    game_ctrl_u* drive() const {
        controller_u* c = ctrl.get();
        return c && c->is_kind_of(&game_ctrl_u::descriptor) ? static_cast<game_ctrl_u*>(c)
                                                             : nullptr;
    }

    // Runs the step on the controller while it is alive.
    void with_live(void (controller_u::*step)()) {
        if (controller_u* c = ctrl.get())
            (c->*step)();
    }

    owner_ptr_t<controller_u> ctrl;
};

void hide_pointer() {
    if (ui::process_t* manager = ui::manager())
        manager->set_pointer(-1);
}

// The drive's controller made current, in game mode mode, and started on the map.
void start_drive(game_proc_t* game, int32_t mode, const char* map_name, const char* mission) {
    game->game_mode = mode;
    unit_system_t* system = get_default_unit_system();
    auto* drive =
        system ? static_cast<game_ctrl_u*>(system->create_unit(&game_ctrl_u::descriptor)) : nullptr;
    if (!drive) {
        msg_error("[game] Unable to create the game controller.");
        return;
    }
    game->controller.reset(new world_controller_driver_t(drive));
    string_dyn_t<> path;
    path.format("/map/%s.mbd", map_name);
    drive->start_game(path.c_str(), mission);
}

} // namespace

bool game_format_command(mstring_t& out, const char* command, const char* const* args,
                         uint32_t count) {
    bool ok = out.assign(command);
    for (uint32_t i = 0; i < count; ++i) {
        ok = out.append(" \"") && ok;
        // Inside double quotes a backslash keeps the next character as it is: the word stays
        // one word, and no "$" reads a cvar.
        for (const char* p = args[i] ? args[i] : ""; *p; ++p) {
            if (*p == '"' || *p == '\\' || *p == '$')
                ok = out.append_char('\\') && ok;
            ok = out.append_char(*p) && ok;
        }
        ok = out.append_char('"') && ok;
    }
    return ok;
}

int32_t game_proc_t::change_controller(int32_t stage) {
    switch (stage) {
    case STAGE_LOADING:
        if (!loading_screen_ready())
            return STAGE_LOADING;
        if (controller)
            controller->release_request();
        return STAGE_CONTROLLER;
    case STAGE_CONTROLLER:
        if (controller && controller->pending_work() > 0)
            return STAGE_CONTROLLER;
        controller.reset();
        return STAGE_WORLD;
    case STAGE_WORLD:
        // The old world goes with the tick's deferred destruction.
        if (controller_current())
            return STAGE_WORLD;
        return CMD_DONE;
    default:
        return CMD_FAILED;
    }
}

int32_t game_proc_t::cmd_map(cmd_call_t* call) {
    int32_t stage = call->resume_state;
    if (stage == CMD_NOW) {
        if (call->args.count() < 2) {
            msg_error("Unexpected parameter count. Usage: map map_name [mission_sii_name]");
            return CMD_DONE;
        }
        hide_pointer();
        show_loading_screen(1);
        return STAGE_LOADING;
    }
    // Any other stage fails there.
    const int32_t waited = change_controller(stage);
    if (waited != CMD_DONE)
        return waited;
    const char* map = call->args[1].c_str();
    const char* mission = call->args.count() > 2 ? call->args[2].c_str() : "";
    start_drive(this, GAME_MODE_DRIVE, map, mission);
    apply_game_bindings();
    oswindow_capture_cursor(render_window);
    set_map_and_mission(map, mission);
    ui::console_hide(console.get());
    return CMD_DONE;
}

int32_t game_proc_t::cmd_preview(cmd_call_t* call) {
    int32_t stage = call->resume_state;
    if (stage == CMD_NOW) {
        if (call->args.count() < 2) {
            msg_error("Unexpected parameter count. Usage: preview map_name");
            return CMD_DONE;
        }
        if (controller)
            controller->release_request();
        stage = STAGE_CONTROLLER;
    }
    // No loading screen: the controller and the world are waited for in one stage.
    if (controller && controller->pending_work() > 0)
        return STAGE_CONTROLLER;
    controller.reset();
    if (controller_current())
        return STAGE_CONTROLLER;
    const char* map = call->args[1].c_str();
    apply_game_bindings();
    set_map_and_mission(map, "");
    start_drive(this, GAME_MODE_PREVIEW, map, "");
    ui::console_hide(console.get());
    return CMD_DONE;
}

int32_t game_proc_t::cmd_edit(cmd_call_t* call) {
    if (call->resume_state == CMD_NOW && controller)
        controller->release_request();
    // No loading screen: the controller and the world are waited for in one stage.
    if (controller && controller->pending_work() > 0)
        return STAGE_CONTROLLER;
    controller.reset();
    if (controller_current())
        return STAGE_CONTROLLER;
    if (call->args.count() == 2)
        set_map_and_mission(call->args[1].c_str(), "");
    else
        map_path.assign("");
    // The editor comes after the game shell: its controller is reached by its type name, and
    // a class of that name that is no controller is refused like a missing one.
    unit_system_t* system = get_default_unit_system();
    unit_base_t* made = system ? system->create_unit(string(EDITOR_CONTROLLER_TYPE)) : nullptr;
    controller_u* editor = live_as<controller_u>(made);
    if (!editor) {
        // Destroyed and released with the pointer.
        owner_ptr_t<unit_base_t> refused(made);
        msg_error("[game] Unable to create the editor controller.");
        return CMD_DONE;
    }
    controller.reset(new world_controller_driver_t(editor));
    game_mode = GAME_MODE_EDITOR;
    editor->init();
    ui::console_hide(console.get());
    return CMD_DONE;
}

int32_t game_proc_t::cmd_exit(cmd_call_t* call) {
    if (game_mode == GAME_MODE_PREVIEW) {
        // Back to the editor with the previewed map: its file name without folder and
        // extension.
        const char* path = map_path.c_str();
        const char* name = strrchr(path, '/');
        name = name ? name + 1 : path;
        string_dyn_t<> base(name);
        if (const char* dot = strrchr(base.c_str(), '.'))
            base.assign_range(string(base.c_str()), 0, 0, uint32_t(dot - base.c_str()));
        const char* args[] = {base.c_str()};
        string_dyn_t<> line;
        game_format_command(line, "edit", args, 1);
        cmd_post(line.c_str(), GAME_QUEUE_ID);
        return CMD_DONE;
    }
    int32_t stage = call->resume_state;
    if (stage == CMD_NOW) {
        if (game_mode == GAME_MODE_STARTUP) {
            stage = STAGE_LOADING;
        } else {
            hide_pointer();
            show_loading_screen(2);
            return STAGE_LOADING;
        }
    }
    // Any other stage fails there.
    const int32_t waited = change_controller(stage);
    if (waited != CMD_DONE)
        return waited;
    map_path.assign("");
    apply_game_bindings();
    const int32_t previous_mode = game_mode;
    game_mode = GAME_MODE_MENUS;
    unit_system_t* system = get_default_unit_system();
    auto* menus =
        system ? static_cast<menu_ctrl_u*>(system->create_unit(&menu_ctrl_u::descriptor)) : nullptr;
    if (!menus) {
        msg_error("[game] Unable to create the menu controller.");
        ui::console_hide(console.get());
        // Nothing else would end the loading screen.
        loading_ended();
        return CMD_DONE;
    }
    controller.reset(new world_controller_driver_t(menus));
    menus->intro = previous_mode == GAME_MODE_STARTUP;
    if (previous_mode == GAME_MODE_LEAVE_MISSION) {
        menus->return_to_mission = true;
        // Only a single argument names the mission.
        menus->mission_name.assign(call->args.count() == 2 ? call->args[1].c_str() : "");
    }
    menus->init();
    ui::console_hide(console.get());
    return CMD_DONE;
}

void game_proc_t::set_map_and_mission(const char* map, const char* mission) {
    if (!map || !*map) {
        map_path.assign("");
    } else if (map[0] == '/') {
        map_path.assign(map);
        const char* text = map_path.c_str();
        const char* slash = strrchr(text, '/');
        const char* dot = strrchr(text, '.');
        if (dot && dot > slash)
            map_path.assign_range(string(text), 0, 0, uint32_t(dot - text));
        map_path.append(".mbd");
    } else {
        map_path.format("/map/%s.mbd", map);
    }
    mission_name.assign(mission ? mission : "");
}

void game_proc_t::exit_with_mission(const char* mission) {
    game_mode = GAME_MODE_LEAVE_MISSION;
    const char* args[] = {mission};
    string_dyn_t<> line;
    game_format_command(line, "exit", args, 1);
    cmd_post(line.c_str(), GAME_QUEUE_ID);
    start_music(false);
}

bool game_mission_map_command(mstring_t& out, const char* mission) {
    unit_t* unit = unit_find_by_name(string(mission ? mission : ""));
    if (!unit || !unit->is_alive() || !unit->is_kind_of(&mission_u::descriptor)) {
        msg_error("Unable to load mission unit from %s", mission ? mission : "");
        return false;
    }
    const char* args[] = {static_cast<mission_u*>(unit)->map_name.c_str(), mission};
    return game_format_command(out, "map", args, 2);
}

void game_proc_t::replay_mission(const char* mission) {
    string_dyn_t<> line;
    if (!game_mission_map_command(line, mission))
        return;
    game_mode = GAME_MODE_MENUS;
    cmd_post(line.c_str(), GAME_QUEUE_ID);
}

} // namespace kelvo
