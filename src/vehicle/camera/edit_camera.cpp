/*
 * Moves the editor's free and top cameras from input and turns editor keys into calls on a
 * registered host. A step counts down the key repeat timer and then runs the camera's own
 * handle_input; holding the switch key changes between the two views and carries the ground
 * position across. The top camera derives its height from zoom and marks its pick matrix dirty
 * when it moves. update_pick_matrix must then run while the view's matrices are on the stacks,
 * before screen_to_ground can answer for the new view. Without a host the cameras still move and
 * the editor commands do nothing.
 */
#include "vehicle/camera/edit_camera.h"

#include "input/input.h"
#include "kernel/math/math_kernel.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "ui/core/ui_manager.h"
#include "units/unit_system.h"
#include "vehicle/vehicle_local.h"
#include "world/base_ctrl.h"

#include <cmath>

namespace kelvo {
namespace {

// Borrowed, never deleted here. Whoever registers a host has to set null before destroying it,
// since each use tests just for null.
edit_camera_host_t* camera_host = nullptr;

// The delays are seconds, counted down by the frame step. ZOOM_RATE is a share of the zoom range
// per second, so a full sweep takes 6.25 s; WHEEL_STEP is applied once per step without regard to
// frame time.
constexpr float SWITCH_DELAY = 0.2f;
constexpr float KEY_DELAY = 0.2f;
constexpr float ARROW_DELAY = 0.1f;
constexpr float LIFT_DELAY = 0.05f;
constexpr float FLY_SPEED = 60.0f;
constexpr float ZOOM_RATE = 0.16f;
constexpr float WHEEL_STEP = 0.0002f;
constexpr float HALF_PI = 1.57079633f;

// The game's impulse numbers; "edit_" n is 49 + n.
constexpr uint32_t edit_impulse(uint32_t n) {
    // edit_impulse(6), the view switch, is impulse 55. The largest number used here is 31, impulse
    // 80, which stays below IMP_NEXT_VIEW.
    return 49 + n;
}
constexpr uint32_t IMP_NEXT_VIEW = 90;
constexpr uint32_t IMP_FORWARD = 100, IMP_BACKWARD = 101, IMP_LEFT = 102, IMP_RIGHT = 103,
                   IMP_UP = 104, IMP_DOWN = 105, IMP_MLEFT = 110, IMP_MRIGHT = 111,
                   IMP_MLOOKUP = 112, IMP_MLOOKDOWN = 113, IMP_MWHEELUP = 116,
                   IMP_MWHEELDOWN = 117;

// Raw keys: both control keys, C, V, E, Z, Y and Delete.
constexpr uint32_t KEY_LCTRL = 29, KEY_RCTRL = 157, KEY_C = 46, KEY_V = 47, KEY_E = 18,
                   KEY_Z = 44, KEY_Y = 21, KEY_DELETE = 211;

// The pointer windows of the UI: 1 the editor's arrow, 2 the paste cursor.
constexpr int32_t POINTER_NORMAL = 1, POINTER_PASTE = 2;

float value(uint32_t impulse) {
    return inp_get_impulse_value(impulse);
}
bool held(uint32_t impulse) {
    // True in every step while the input is down, so whatever hangs on it needs its own brake: a
    // timer, or the comparison in select_tool.
    return inp_get_impulse_value(impulse) != 0.0f;
}
bool pressed(uint32_t impulse) {
    return inp_impulse_fired(impulse);
}
bool key_down(uint32_t trigger) {
    const inp_trigger_t* t = inp_get_trigger(trigger);
    // A key without a trigger counts as up.
    return t && t->down != 0;
}

// The tool when it differs from the current one.
void select_tool(edit_camera_host_t* host, int32_t tool) {
    // Tool keys are tested with held, so without this comparison set_tool would run again in each
    // step of a long press.
    if (host->tool != tool)
        host->set_tool(tool);
}
void select_pick_kind(edit_camera_host_t* host, int32_t kind) {
    if (host->pick_kind != kind)
        host->set_pick_kind(kind);
}

} // namespace

void edit_camera_set_host(edit_camera_host_t* host) {
    camera_host = host;
}

edit_camera_host_t* edit_camera_get_host() {
    return camera_host;
}

void reset_view_area() {
    if (camera_host)
        camera_host->reset_view_area();
}

// edit_camera_u.
const unit_attribute_t edit_camera_u::attributes[] = {
    VEHICLE_ATTR_END(edit_camera_u),
};
const unit_descriptor_t edit_camera_u::descriptor =
    unit_describe("edit_camera", "edit_camera_u", &unit_create<edit_camera_u>,
                  &base_camera_u::descriptor, edit_camera_u::attributes);

float edit_camera_u::frame_dt() {
    return world_get_services()->frame_step();
}

void edit_camera_u::set_ground_position(const vec3_t& point) {
    position.x = point.x;
    position.z = point.z;
    pick_dirty = true;
}

void edit_camera_u::step() {
    // Counted down before the input is handled, so a delay that runs out in this step already lets
    // its key act.
    if (repeat_timer > 0.0f)
        repeat_timer -= frame_dt();
    handle_input();
}

void edit_camera_u::switch_camera(uint32_t mode, edit_camera_u* camera) {
    if (!camera)
        return;
    // The timer runs only while the switch key is down, because both callers set it to 0 on
    // release. A fresh press therefore switches at once, and a held key waits SWITCH_DELAY before
    // this camera switches again.
    if (camera->switch_timer > 0.0f) {
        camera->switch_timer -= frame_dt();
        return;
    }
    edit_camera_host_t* host = camera_host;
    if (!host)
        return;
    host->switch_camera_mode(mode);
    // The active camera is read after the mode change, as that call may have replaced it. The old
    // camera's position goes to the new one so that the view stays over the same spot.
    if (edit_camera_u* now = host->active_camera)
        now->set_ground_position(camera->position);
    host->camera_moved = false;
    camera->switch_timer = SWITCH_DELAY;
}

// free_camera_u.
const unit_attribute_t free_camera_u::attributes[] = {
    VEHICLE_ATTR_END(free_camera_u),
};
const unit_descriptor_t free_camera_u::descriptor =
    unit_describe("free_camera", "free_camera_u", &unit_create<free_camera_u>,
                  &edit_camera_u::descriptor, free_camera_u::attributes);

void free_camera_u::handle_input() {
    // Heading and pitch from the mouse, no limit on the pitch; the camera never rolls.
    vec3_t angles = quat_to_euler_deg(orientation);
    // The mouse values are added as degrees per step and are not scaled by the frame time, unlike
    // the key movement below.
    angles.x += value(IMP_MLEFT) - value(IMP_MRIGHT);
    angles.y += value(IMP_MLOOKUP) - value(IMP_MLOOKDOWN);
    orientation = quat_from_euler_deg(angles);

    // The move is made in camera space with the orientation just computed, so flying forward while
    // looking up also climbs. With a forward value of 1 and a step of 0.02 s, v is (0, 0, -1.2).
    const float s = FLY_SPEED * frame_dt();
    const vec3_t v = {s * (value(IMP_RIGHT) - value(IMP_LEFT)), 0.0f,
                      s * (value(IMP_BACKWARD) - value(IMP_FORWARD))};
    position = position + quat_rotate_vec3(v, orientation);

    if (held(edit_impulse(6)))
        switch_camera(EDIT_CAMERA_MODE_TOP, this);
    else
        switch_timer = 0.0f;

    edit_camera_host_t* host = camera_host;
    // Both directions share one timer and Up is tested first, so with both keys down just the
    // upward move happens. The timer limits the moves to about 20 per second.
    if (held(IMP_UP) && repeat_timer <= 0.0f) {
        repeat_timer = LIFT_DELAY;
        if (host)
            host->move_selection_vertical(true);
    }
    if (held(IMP_DOWN) && repeat_timer <= 0.0f) {
        repeat_timer = LIFT_DELAY;
        if (host)
            host->move_selection_vertical(false);
    }
}

// top_camera_u.
const unit_attribute_t top_camera_u::attributes[] = {
    VEHICLE_ATTR_END(top_camera_u),
};
const unit_descriptor_t top_camera_u::descriptor =
    unit_describe("top_camera", "top_camera_u", &unit_create<top_camera_u>,
                  &edit_camera_u::descriptor, top_camera_u::attributes);

top_camera_u::top_camera_u(unit_system_t* system) : edit_camera_u(system) {
    camera_kind = 1;
    // Gives the matrix defined contents until update_pick_matrix first succeeds.
    pick_matrix.set_diagonal(1.0f);
}

void top_camera_u::apply_height(const vec3_t& p) {
    // The height follows from zoom alone and p.y is ignored: zoom 0 gives -250, 0.5 gives 4875 and
    // 1 gives 10000. p may be position itself, because the new vector is complete before it is
    // assigned.
    position = {p.x, zoom * 10250.0f - 250.0f, p.z};
    pick_dirty = true;
    // The far distance follows the height with a margin of 40, so the plane at height 0 stays
    // within view: 4915 at zoom 0.5. fabs covers heights below 0.
    if (camera_host)
        camera_host->set_far_distance(std::fabs(position.y) + 40.0f);
}

void top_camera_u::set_ground_position(const vec3_t& point) {
    // The base stores x and z; the height is then derived from this camera's own zoom, so the
    // height of point has no influence.
    edit_camera_u::set_ground_position(point);
    apply_height(position);
}

void top_camera_u::reset_view() {
    position = {0.0f, zoom * 10000.0f, 0.0f};
    // A quarter turn about -x tips the forward axis (-z) straight down and leaves -z at the top of
    // the screen, which matches the arrow keys. Zoom is kept by a reset.
    orientation = quat_from_axis_angle(HALF_PI, {-1.0f, 0.0f, 0.0f});
    apply_height(position);
}

void top_camera_u::update_pick_matrix() {
    // With no view on the stack the matrix stays dirty, so a later call tries again.
    if (!pick_dirty || gfx_view_depth() == 0)
        return;
    // Model space first, then the camera, then the projection.
    mat4_t view;
    math_kernel.mat4_mul(view, gfx_model_stack().top_entry().matrix,
                         gfx_camera_stack().top_entry().matrix);
    mat4_t projection;
    gfx_view_matrix(projection);
    math_kernel.mat4_mul(pick_matrix, view, projection);
    pick_dirty = false;
}

vec3_t top_camera_u::screen_to_ground(float a, float b, float height) {
    const float x = position.x;
    const float z = position.z;
    // Two probe points measure the scale of the view: one pick_unit to the east and one to the
    // south of the point below the camera, at the wanted height. That point projects to the
    // screen's centre, so q[0].x and q[1].y are directly the screen lengths of pick_unit.
    const vec3_t in[2] = {{x + pick_unit, height, z}, {x, height, z + pick_unit}};
    vec3_t q[2];
    math_kernel.mat4_transform_points_proj(pick_matrix, q, sizeof(vec3_t), in, sizeof(vec3_t), 2);
    // A metre east moves the point across the screen (x), a metre south up or down it (y; the
    // projected z is the depth, which hardly changes in a view straight down). A step that does
    // not reach the screen (or a matrix that is no number) gives no offset: the camera's own
    // coordinate stays.
    const float dx = q[0].x != 0.0f ? pick_unit * a / q[0].x : 0.0f;
    const float dz = q[1].y != 0.0f ? pick_unit * b / q[1].y : 0.0f;
    return {std::isfinite(dx) ? x + dx : x, height, std::isfinite(dz) ? z + dz : z};
}

void top_camera_u::handle_input() {
    // Saved before the keys are handled, since a view switch or a stored view may move the camera
    // meanwhile.
    const float x = position.x;
    const float z = position.z;
    const float dt = frame_dt();

    // The first zoom input that applies.
    const float before = zoom;
    if (held(IMP_DOWN))
        zoom = std::fmax(zoom - ZOOM_RATE * dt, 0.0f);
    else if (held(IMP_UP))
        zoom = std::fmin(zoom + ZOOM_RATE * dt, 1.0f);
    else if (held(IMP_MWHEELUP))
        zoom = std::fmax(zoom - WHEEL_STEP, 0.0f);
    else if (held(IMP_MWHEELDOWN))
        zoom = std::fmin(zoom + WHEEL_STEP, 1.0f);

    editor_keys();

    // Whatever the keys did to the position, a new zoom keeps the camera over the point it
    // stood over when the step began.
    if (zoom != before)
        apply_height({x, position.y, z});
}

void top_camera_u::editor_keys() {
    edit_camera_host_t* host = camera_host;
    const bool ctrl = key_down(KEY_LCTRL) || key_down(KEY_RCTRL);
    // Read once, so a delay started further down does not alter the test for the Ctrl rows. While
    // it runs, a held Ctrl key passes on to the rows below them.
    const bool timed = repeat_timer <= 0.0f;

    // The Ctrl rows and Delete end the key table.
    if (ctrl && timed) {
        if (key_down(KEY_C)) {
            if (host)
                host->copy_selection();
            repeat_timer = KEY_DELAY;
            return;
        }
        if (key_down(KEY_V)) {
            if (host) {
                // This only arms the paste and shows its cursor; edit 8 disarms it again.
                host->paste_armed = true;
                ui::manager_set_pointer(POINTER_PASTE);
            }
            repeat_timer = KEY_DELAY;
            return;
        }
        if (key_down(KEY_E)) {
            if (host)
                host->export_selection();
            repeat_timer = KEY_DELAY;
            return;
        }
        if (key_down(KEY_Z)) {
            if (host)
                host->undo();
            repeat_timer = KEY_DELAY;
            return;
        }
        if (key_down(KEY_Y)) {
            if (host)
                host->redo();
            repeat_timer = KEY_DELAY;
            return;
        }
    }
    // Delete does not look at the timer, so it acts in every step while it is down. The return
    // keeps the tool, view and arrow keys from acting in the same step.
    if (key_down(KEY_DELETE)) {
        if (host)
            host->delete_selection();
        repeat_timer = KEY_DELAY;
        return;
    }

    if (host)
        for (int32_t tool = 1; tool <= 5; ++tool)
            if (held(edit_impulse(uint32_t(tool))))
                select_tool(host, tool);

    // With Ctrl down the held switch key does nothing here and its timer keeps its value.
    if (!held(edit_impulse(6)))
        switch_timer = 0.0f;
    else if (!ctrl)
        switch_camera(EDIT_CAMERA_MODE_FREE, this);

    if (pressed(edit_impulse(7))) {
        if (host)
            host->open_dialog();
        repeat_timer = KEY_DELAY;
    }
    if (pressed(edit_impulse(8)) && host) {
        // One press cancels one thing: first an armed paste, and the tool only when no paste is
        // armed.
        if (host->paste_armed) {
            host->paste_armed = false;
            ui::manager_set_pointer(POINTER_NORMAL);
        } else if (host->tool != 0) {
            host->set_tool(0);
        }
    }
    if (held(edit_impulse(9)) && host)
        host->apply_pick_action(ctrl);
    // f1 is bound in the editor's set but acts on nothing here.
    (void)value(edit_impulse(11));
    if (held(edit_impulse(10)) && host)
        select_tool(host, 6);
    if (held(edit_impulse(12)) && host)
        select_tool(host, 9);
    // Edit 13 steps back and edit 14 forward, and just while tool 1 is selected. The delay is set
    // either way.
    for (const int32_t direction : {-1, 1})
        if (pressed(edit_impulse(direction < 0 ? 13 : 14))) {
            if (host && host->tool == 1)
                host->step_pick_handler(direction);
            repeat_timer = KEY_DELAY;
        }

    // Tested again at this point because the rows above may have just set the timer, which then
    // holds the arrows back too.
    if (repeat_timer <= 0.0f) {
        static constexpr struct {
            uint32_t impulse;
            int32_t dx, dz;
        } arrows[] = {{IMP_LEFT, -1, 0}, {IMP_RIGHT, 1, 0}, {IMP_FORWARD, 0, -1},
                      {IMP_BACKWARD, 0, 1}};
        bool moved = false;
        for (const auto& arrow : arrows)
            if (held(arrow.impulse)) {
                if (host)
                    host->move_selection(arrow.dx, arrow.dz);
                moved = true;
            }
        // Set after the loop so that all four arrows see the same timer. Two held arrows then move
        // the selection diagonally, about ten times per second.
        if (moved)
            repeat_timer = ARROW_DELAY;
    }

    if (pressed(edit_impulse(15))) {
        // The key turns the selection if the host can do so; otherwise it cycles the tools 10, 11,
        // 12 and back to 10, entering at 10 from any other tool.
        if (host && !host->rotate_selection_90())
            host->set_tool(host->tool == 10 ? 11 : host->tool == 11 ? 12 : 10);
        repeat_timer = KEY_DELAY;
    }
    if (held(edit_impulse(16)) && host)
        select_tool(host, 7);
    if (pressed(edit_impulse(17))) {
        if (host)
            host->set_tool(8);
        repeat_timer = KEY_DELAY;
    }
    if (host) {
        // The impulses do not follow the order of the kinds, hence the table: edit 18 picks kind
        // 2, edit 20 kind 1 and edit 21 kind 4. It ends at edit 25 because 26 and 27 are commands
        // of their own below.
        static constexpr int32_t kinds[] = {2, 3, 1, 4, 5, 6, 7, 8};
        for (uint32_t i = 0; i < 8; ++i)
            if (held(edit_impulse(18 + i)))
                select_pick_kind(host, kinds[i]);
        if (held(edit_impulse(28)))
            select_pick_kind(host, 11);
        if (held(edit_impulse(29)))
            select_pick_kind(host, 13);
        if (held(edit_impulse(30)))
            select_tool(host, 13);
        if (held(edit_impulse(31)))
            select_tool(host, 14);
    }
    if (pressed(edit_impulse(26))) {
        if (host)
            host->display_flag = !host->display_flag;
        repeat_timer = KEY_DELAY;
    }
    if (pressed(edit_impulse(27))) {
        if (host)
            host->refresh_map();
        repeat_timer = KEY_DELAY;
    }
    if (pressed(IMP_NEXT_VIEW)) {
        if (host)
            host->next_stored_view();
        repeat_timer = KEY_DELAY;
    }
}

} // namespace kelvo
