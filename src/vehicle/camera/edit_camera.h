// The map editor's cameras. The free camera is flown with the mouse and the arrow keys; the top
// camera looks straight down from a height set by its zoom and also reads the editor's keys.
// The editor creates both, makes one the world controller's active camera and calls `step`
// once per editor frame.
//
// The editor itself lives in a later folder: it implements `edit_camera_host_t` and registers
// it with `edit_camera_set_host`. Without a host the cameras still fly and zoom, and every
// editor action they would call does nothing.
#pragma once

#include "vehicle/camera/camera.h"

#include <cstdint>

namespace kelvo {

class edit_camera_u;

// The camera modes of `switch_camera_mode`.
enum : uint32_t {
    EDIT_CAMERA_MODE_TOP = 1,
    EDIT_CAMERA_MODE_FREE = 2,
};

// What the cameras call on the editor and the editor's state they read and write.
class edit_camera_host_t {
  public:
    virtual ~edit_camera_host_t() = default;

    // Space: the current pick kind's action; ctrl tells whether Ctrl is held.
    virtual void apply_pick_action(bool ctrl) {}
    // Copies the selection to "/home/~clpbrd.mbd".
    virtual void copy_selection() {}
    virtual void delete_selection() {}
    // The save dialog in "base\map\" and the file "/map/%s".
    virtual void export_selection() {}
    // One step of the grid in x (dx) and z (dz), each -1, 0 or 1.
    virtual void move_selection(int32_t dx, int32_t dz) {}
    virtual void move_selection_vertical(bool up) {}
    virtual void next_stored_view() {}
    // The editor's Find dialog, with the system's arrow cursor shown while it is open.
    virtual void open_dialog() {}
    // The r key: turns the selection a quarter turn; false when it did nothing.
    virtual bool rotate_selection_90() { return false; }
    virtual void refresh_map() {}
    virtual void set_pick_kind(int32_t kind) { pick_kind = kind; }
    virtual void set_tool(int32_t value) { tool = value; }
    // The current pick kind's handler one step down (-1) or up (1).
    virtual void step_pick_handler(int32_t direction) {}
    // Makes the top (1) or free (2) camera current and sets `active_camera` to it.
    virtual void switch_camera_mode(uint32_t mode) {}
    virtual void undo() {}
    // Ctrl+Y: the undo step undone last is made again.
    virtual void redo() {}
    // The far distance of the game's main viewport, the rest of it unchanged.
    virtual void set_far_distance(float distance) {}
    // The game's main viewport back to the standard game viewport.
    virtual void reset_view_area() {}

    bool camera_moved = false;
    // Pasting is armed: the pointer shows window 2 until it is disarmed (window 1).
    bool paste_armed = false;
    bool display_flag = false;
    int32_t tool = 0;
    int32_t pick_kind = 0;
    // The editor's current camera; `switch_camera_mode` updates it.
    edit_camera_u* active_camera = nullptr;
};

// Null unregisters.
void edit_camera_set_host(edit_camera_host_t* host);
edit_camera_host_t* edit_camera_get_host();

// The game's main viewport back to its standard values (through the editor, which reaches the
// game process); nothing without a host.
void reset_view_area();

// "edit_camera".
class edit_camera_u : public base_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit edit_camera_u(unit_system_t* system) : base_camera_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // After the base camera's operations, in slot order.
    // x and z of the position from point, y kept.
    virtual void set_ground_position(const vec3_t& point);
    virtual vec3_t get_position() { return position; }
    virtual vec3_t screen_to_ground(float a, float b, float height) { return {0.0f, 0.0f, 0.0f}; }
    virtual float get_zoom() { return 0.0f; }
    virtual const mat4_t* get_pick_matrix() { return nullptr; }
    virtual void reset_view() {}
    // The repeat timer falls by the frame step, then the input.
    virtual void step();
    virtual void update_pick_matrix() {}
    virtual void handle_input() {}

    // With camera's switch timer running it only falls by the frame step. Otherwise the editor
    // switches to mode, its now active camera is placed over camera's position, the editor's
    // camera-moved flag is cleared and camera's timer restarts at 0.2 s.
    void switch_camera(uint32_t mode, edit_camera_u* camera);

    // The world's frame step in seconds.
    static float frame_dt();

    bool pick_dirty = true;
    float switch_timer = 0.2f;
    uint32_t camera_kind = 0; // 0 this class, 1 top, 2 free
    float repeat_timer = 0.0f;
};

// "free_camera": mouse heading and pitch, 60 units per second in its own frame.
class free_camera_u : public edit_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit free_camera_u(unit_system_t* system) : edit_camera_u(system) { camera_kind = 2; }
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void handle_input() override;
};

// "top_camera": looks straight down from zoom x 10250 - 250.
class top_camera_u : public edit_camera_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit top_camera_u(unit_system_t* system);
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // Then the height rule.
    void set_ground_position(const vec3_t& point) override;
    vec3_t screen_to_ground(float a, float b, float height) override;
    float get_zoom() override { return zoom; }
    const mat4_t* get_pick_matrix() override { return &pick_matrix; }
    // Over the origin at zoom x 10000, looking straight down, then the height rule.
    void reset_view() override;
    // When dirty: the current camera and model matrices with the top viewport's projection.
    // Without a viewport it stays dirty.
    void update_pick_matrix() override;
    void handle_input() override;

    // The camera at (p.x, zoom x 10250 - 250, p.z), the pick matrix dirty, and the editor's
    // far distance |y| + 40.
    void apply_height(const vec3_t& p);

    float zoom = 0.05f; // 0 lowest .. 1 highest
    float pick_unit = 1.0f;
    // The editor's grid step in metres and its inverse (the editor sets its own at start).
    float grid_step = 1.0f;
    float grid_inverse = 1.0f;
    mat4_t pick_matrix;

  private:
    void editor_keys();
};

} // namespace kelvo
