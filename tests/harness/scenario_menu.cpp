// From the demo drive to the menus the way a player leaves it: "exit" typed into the console.
// The loading screen comes and goes, the menu scene fades in behind the main menu with the
// replayed bus driving, captured twice; then the drive is wound on to its last seconds and the
// next scene comes with its fade. The scenes, the bus's moves and the fades are reported.
// Last, the mouse clicks the main menu's options button, which the UI sees where it was moved.
#include "harness/harness.h"
#include "harness/menu_steps.h"

#include "kernel/math/quaternion.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/game_proc.h"
#include "screens/main_menu.h"
#include "ui/core/ui_manager.h"
#include "ui/widgets/ui_widgets.h"

#include <cmath>
#include <cstring>

namespace kelvo::harness {
namespace {

// Wall limits: the sanitizer build runs the game at a few frames per second.
constexpr double LOAD_LIMIT_S = 600.0;
constexpr double FADE_LIMIT_S = 300.0;
// The drive is wound on to this many steps before its end.
constexpr uint32_t STEPS_LEFT = 45;

// The markup of the menu camera's overlay, "" without it.
const char* overlay_text(menu_ctrl_u* menus) {
    menu_camera_u* view = menus ? menus->menu_camera() : nullptr;
    auto* window = view ? live_as<ui::window_u>(view->overlay_window.get()) : nullptr;
    auto* text = window ? live_as<ui::text_u>(window->find_view(10, true)) : nullptr;
    return text ? text->text.c_str() : "";
}

bool main_menu_shown() {
    ui::process_t* manager = ui::manager();
    return manager && manager->find_window("menu", "main", true) != nullptr;
}

bool loading_screen_gone() {
    ui::process_t* manager = ui::manager();
    return manager && manager->find_window("start", "loading", true) == nullptr;
}

void report_scene(harness_t& h, menu_ctrl_u* menus, const char* when) {
    menu_scene_data_u* scene = menus->scene();
    string_heap_t name;
    if (scene)
        scene->get_name(name);
    const bool menu_camera = menus->camera.get() == menus->menu_camera();
    h.report("scene %s %s camera %s bus %s", when, scene ? name.c_str() : "none",
             menu_camera ? "menu" : "follow", menus->vehicle() ? "yes" : "no");
    auto* view = live_as<base_camera_u>(menus->camera.get());
    if (vehicle_recorded_u* bus = menus->vehicle(); bus && view) {
        const placement_t pose = bus->get_pose();
        const vec3_t ahead = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, pose.orientation);
        h.report("bus at %.2f %.2f %.2f ahead %.2f %.2f %.2f camera at %.2f %.2f %.2f",
                 pose.position.x, pose.position.y, pose.position.z, ahead.x, ahead.y, ahead.z,
                 view->position.x, view->position.y, view->position.z);
    }
}

} // namespace

void play_menu(harness_t& h) {
    if (!h.begin_drive(LOAD_LIMIT_S))
        return;
    h.press(SDL_SCANCODE_GRAVE);
    h.wait_game(0.5);
    h.type_text("exit");
    h.press(SDL_SCANCODE_RETURN);

    menu_ctrl_u* menus = nullptr;
    if (!h.check(h.wait_until([&] { return (menus = menu_ctrl_current()) && menus->ready; },
                              LOAD_LIMIT_S),
                 "the menu controller runs on the menu map"))
        return;
    h.report("game mode %d", h.game()->game_mode);
    if (!h.check(h.wait_until([&] { return main_menu_shown() && loading_screen_gone(); },
                              LOAD_LIMIT_S),
                 "the loading screen has gone and the main menu shows"))
        return;
    menus = menu_ctrl_current();
    h.check(h.wait_until([&] { return menus->fade_state == MENU_FADE_NONE; }, FADE_LIMIT_S),
            "the scene has faded in");
    h.report("overlay %s", overlay_text(menus));
    h.check(strstr(overlay_text(menus), "color=0000000>") != nullptr,
            "the overlay is clear once faded in");
    report_scene(h, menus, "first");

    vehicle_recorded_u* bus = menus->vehicle();
    if (!h.check(bus != nullptr, "the scene has its bus"))
        return;
    const vec3_t start = bus->get_pose().position;
    h.check(h.capture("menu_a"), "the menu scene is captured");
    h.wait_game(2.0);
    bus = menus->vehicle();
    if (!h.check(bus != nullptr, "the bus is still there"))
        return;
    const vec3_t end = bus->get_pose().position;
    h.check(h.capture("menu_b"), "the menu scene is captured again");
    const double moved = std::hypot(end.x - start.x, end.z - start.z);
    h.report("bus moved %.2f m from %.2f %.2f %.2f to %.2f %.2f %.2f", moved, start.x, start.y,
             start.z, end.x, end.y, end.z);
    h.check(moved > 2.0, "the replayed bus drives");

    // The drive wound on: the fade out starts near its end and the next scene fades in.
    if (driver_recorder_u* drive = bus->recorder.get())
        if (drive->entries.count() > STEPS_LEFT && drive->position < drive->entries.count() - STEPS_LEFT)
            drive->position = drive->entries.count() - STEPS_LEFT;
    h.check(h.wait_until([&] { return menus->fade_state == MENU_FADE_OUT; }, FADE_LIMIT_S),
            "the scene fades out as its drive ends");
    h.report("overlay fading out %s", overlay_text(menus));
    // Every scene change makes a new bus (the next scene may be the same one again).
    h.check(h.wait_until([&] { return menus->fade_state == MENU_FADE_IN && menus->vehicle() != bus; },
                         FADE_LIMIT_S),
            "the next scene comes");
    h.check(h.wait_until([&] { return menus->fade_state == MENU_FADE_NONE; }, FADE_LIMIT_S),
            "the next scene has faded in");
    report_scene(h, menus, "next");
    h.report("overlay %s", overlay_text(menus));
    h.check(h.capture("menu_next"), "the next scene is captured");

    // The mouse: the UI's pointer follows it, and a click on a button presses it.
    ui::view_u* options = control("main", MAIN_MENU_OPTIONS);
    if (!h.check(options && options->is_visible(), "the main menu shows its options button"))
        return;
    h.click_view(options);
    ui::process_t* manager = ui::manager();
    h.check(manager && ui::rect_contains(options->has_area ? options->area() : options->coords(),
                                         manager->last_mouse_x, manager->last_mouse_y),
            "the UI's pointer stands on the button the mouse was moved to");
    h.check(h.wait_until([] { return menu_window("options", true) != nullptr; }, MENU_STEP_LIMIT_S),
            "a mouse click on options opens the options menu");
}

} // namespace kelvo::harness
