// The menu scenes of the demo data shown in turn, from a start without a drive (the intro passed
// with Escape). The menu windows are hidden, so that the captures hold the scene alone: the menus
// are switched to a scene the way their fade switches scenes, and once it has faded in it is
// captured. The follow scene is captured as "scene_follow"; the town scene with the menu camera
// held at its first placement ("scene_town_first") and at its last ("scene_town_last").
// Reported: the camera of each capture, the bus's "traffic" and "number" parts, and for the
// town scene's camera move, sampled from its start to its end, the largest angle between the
// view direction and the demo town's centre; with each capture, the rows of houses in the
// camera's view and how many of them the world draws.
#include "harness/harness.h"
#include "harness/menu_steps.h"

#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "kernel/sys/frame_parts.h"
#include "management/ctrl/menu_ctrl.h"
#include "models/model_geom.h"
#include "models/model_object.h"
#include "segment/segment.h"
#include "ui/core/ui_manager.h"
#include "world/items/buildings_item.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kelvo::harness {
namespace {

// The centre of the demo town, on the ground.
constexpr vec3_t TOWN_CENTRE = {0.0f, 0.0f, 0.0f};
// Camera times that hold the menu camera at the first or the last placement of its move for the
// rest of the run.
constexpr float HELD_FIRST = -1.0e4f;
constexpr float HELD_LAST = 1.0e6f;
constexpr uint32_t MOVE_SAMPLES = 16;
// Half the vertical angle of the game viewport's view (its field of view is 70 degrees).
constexpr float ROW_VIEW_HALF_DEG = 35.0f;

// The loaded scene of that name; its index in index.
menu_scene_data_u* find_scene(menu_ctrl_u* menus, const char* name, uint32_t& index) {
    for (uint32_t i = 0; i < menus->scenes.count(); ++i)
        if (menu_scene_data_u* scene = menus->scene_at(i)) {
            string_heap_t own;
            scene->get_name(own);
            if (std::string(own.c_str()) == name) {
                index = i;
                return scene;
            }
        }
    return nullptr;
}

// The part's shown flag on the bus's body: "shown", "hidden" or "missing".
const char* part_state(vehicle_recorded_u* bus, const char* part) {
    model_object_u* body = bus ? bus->body() : nullptr;
    model_geom_u* geom = body ? body->model_geom.get() : nullptr;
    const int32_t at = geom ? geom->find_part(part) : -1;
    if (at < 0)
        return "missing";
    return body->part_visible(uint32_t(at)) ? "shown" : "hidden";
}

// Degrees between the view direction of the placement and the way to the town's centre.
float town_off_deg(const placement_t& view) {
    const vec3_t ahead = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, view.orientation);
    const vec3_t to_town = TOWN_CENTRE - view.position;
    const float distance = std::sqrt(vec3_dot(to_town, to_town));
    if (distance <= 0.0f)
        return 0.0f;
    const float c = std::clamp(vec3_dot(ahead, to_town) / distance, -1.0f, 1.0f);
    return std::acos(c) * 180.0f / float(M_PI);
}

// The camera move of the scene sampled from its start to its end: the largest angle between the
// view direction and the way to the town's centre.
void report_move(harness_t& h, const menu_scene_data_u* scene) {
    float worst_off = 0.0f;
    for (uint32_t k = 0; k <= MOVE_SAMPLES; ++k) {
        const float t = scene->camera_start_timer + (scene->camera_end_timer -
                                                     scene->camera_start_timer) *
                                                        float(k) / float(MOVE_SAMPLES);
        worst_off = std::max(worst_off, town_off_deg(scene->camera_at(t)));
    }
    h.report("camera move town off at most %.1f deg", worst_off);
}

// The rows of houses the camera has in view (a point of the row's line, 5 m up, within the
// view's vertical half angle of its direction and 300 m), and how many of them are drawn (their
// segment is active).
void report_rows_drawn(harness_t& h, menu_ctrl_u* menus, const placement_t& view,
                       const char* name) {
    const vec3_t ahead = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, view.orientation);
    const float cos_half = std::cos(ROW_VIEW_HALF_DEG * float(M_PI) / 180.0f);
    uint32_t in_view = 0, drawn = 0;
    for (uint32_t i = 0; i < menus->items.count(); ++i) {
        auto* row = live_as<buildings_item_u>(menus->items[i].get());
        node_item_u* a = row ? row->get_node(0) : nullptr;
        node_item_u* b = row ? row->get_node(1) : nullptr;
        if (!a || !b)
            continue;
        bool seen = false;
        for (uint32_t k = 0; k <= 10 && !seen; ++k) {
            const float t = float(k) / 10.0f;
            const vec3_t p = {a->position.x + t * (b->position.x - a->position.x), 5.0f,
                              a->position.z + t * (b->position.z - a->position.z)};
            const vec3_t to = p - view.position;
            const float distance = std::sqrt(vec3_dot(to, to));
            seen = distance > 0.0f && distance < 300.0f &&
                   vec3_dot(ahead, to) >= cos_half * distance;
        }
        if (!seen)
            continue;
        ++in_view;
        segment_t* segment = row->get_segment();
        drawn += segment && (segment->flags & SEGMENT_ACTIVE) ? 1 : 0;
    }
    h.report("%s house rows in view %u drawn %u", name, in_view, drawn);
}

// Waits until two more frames have been presented.
void next_frames(harness_t& h) {
    const uint64_t seen = frame_parts_totals().frames;
    h.wait_until([seen] { return frame_parts_totals().frames > seen + 1; }, MENU_STEP_LIMIT_S);
}

// Reports the current camera and captures the picture as name.
void capture_view(harness_t& h, menu_ctrl_u* menus, const char* name) {
    auto* view = live_as<base_camera_u>(menus->camera.get());
    if (!h.check(view != nullptr, "the scene has a camera"))
        return;
    next_frames(h);
    const vec3_t at = view->position;
    h.report("%s camera %s at %.1f %.1f %.1f town off %.1f deg", name,
             view == menus->menu_camera() ? "menu" : "follow", at.x, at.y, at.z,
             town_off_deg(view->placement()));
    report_rows_drawn(h, menus, view->placement(), name);
    h.check(h.capture(name), (std::string("the scene is captured as ") + name).c_str());
}

// Switches to the scene the way the fade does: it is the only one left to draw, and the switch
// step draws it. Waits until it has faded in.
menu_scene_data_u* show_scene(harness_t& h, menu_ctrl_u* menus, const char* name) {
    uint32_t index = 0;
    menu_scene_data_u* scene = find_scene(menus, name, index);
    if (!h.check(scene != nullptr, (std::string("the scene ") + name + " is loaded").c_str()))
        return nullptr;
    menus->unshown.clear();
    if (!h.check(menus->unshown.grow_by(1), "the pool of scenes takes the scene"))
        return nullptr;
    menus->unshown[0] = index;
    menus->fade_state = MENU_FADE_SWITCH;
    if (!h.check(h.wait_until(
                     [&] { return menus->scene() == scene && menus->fade_state == MENU_FADE_NONE; },
                     MENU_STEP_LIMIT_S),
                 (std::string("the scene ") + name + " has faded in").c_str()))
        return nullptr;
    vehicle_recorded_u* bus = menus->vehicle();
    h.report("%s bus %s traffic %s number %s", name, bus ? "yes" : "no", part_state(bus, "traffic"),
             part_state(bus, "number"));
    return scene;
}

} // namespace

void play_menu_scenes(harness_t& h) {
    if (!reach_main_menu(h))
        return;
    menu_ctrl_u* menus = menu_ctrl_current();
    ui::process_t* manager = ui::manager();
    if (!h.check(menus && manager, "the menu controller runs"))
        return;
    // Every window hidden, the camera's fade overlay too: the captures hold the scene alone.
    std::vector<ui::window_u*> shown;
    for (const link_ptr_t<ui::window_u>& window : manager->visible_windows)
        if (window.get())
            shown.push_back(window.get());
    for (ui::window_u* window : shown)
        manager->hide_window(window);
    h.check(manager->visible_windows.empty(), "the menu windows are hidden");

    if (show_scene(h, menus, "scene.menu.follow"))
        capture_view(h, menus, "scene_follow");
    menu_scene_data_u* town = show_scene(h, menus, "scene.menu.town");
    menu_camera_u* camera = menus->menu_camera();
    if (!town || !h.check(camera && menus->camera.get() == camera, "the menu camera films"))
        return;
    report_move(h, town);
    camera->time = HELD_FIRST;
    capture_view(h, menus, "scene_town_first");
    camera->time = HELD_LAST;
    capture_view(h, menus, "scene_town_last");
}

} // namespace kelvo::harness
