// The map editor's cameras against a recording editor: the height rule, the zoom inputs, the key
// table, the camera switch, the free camera's flight and the screen-to-ground conversion.
#include "input/input.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "units/unit_system.h"
#include "vehicle/camera/edit_camera.h"
#include "world/base_ctrl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Editor impulses are numbered from an offset, so edit(1) is impulse 50 and edit(31) is impulse
// 80. The ranges must not meet the other impulses used here, which start at 90.
constexpr uint32_t edit(uint32_t n) {
    return 49 + n;
}
// These index the impulses read through inp_get_impulse, a separate numbering from the key
// triggers below.
constexpr uint32_t FORWARD = 100, LEFT = 102, UP = 104, DOWN = 105, MLEFT = 110,
                   MWHEELUP = 116, MWHEELDOWN = 117, NEXT_VIEW = 90;
// These index triggers and go through key(), not hold() or press(). The ctrl combinations and
// delete are read from triggers, while the rest of the key table uses impulses.
constexpr uint32_t LCTRL = 29, RCTRL = 157, KEY_C = 46, KEY_V = 47, KEY_Z = 44, KEY_Y = 21,
                   KEY_DELETE = 211;

// Replaces the frame clock so that a test picks the length of a step. Rates then become exact
// numbers: at a step of 0.5, sixty units a second is a move of 30.
struct step_services_t : world_services_t {
    float frame_step() override { return step; }
    float step = 0.02f;
};

// Records every call; the two cameras are its top and free camera.
struct recording_host_t : edit_camera_host_t {
    void apply_pick_action(bool ctrl) override { log("pick " + std::to_string(ctrl)); }
    void copy_selection() override { log("copy"); }
    void delete_selection() override { log("delete"); }
    void export_selection() override { log("export"); }
    // The shift of (10, 5) is large enough to tell whether a step kept the editor's camera move or
    // put the camera back.
    void move_selection(int32_t dx, int32_t dz) override {
        log("move " + std::to_string(dx) + " " + std::to_string(dz));
        // The editor follows the selection with the camera.
        if (active_camera)
            active_camera->set_ground_position(active_camera->position + vec3_t{10.0f, 0.0f, 5.0f});
    }
    void move_selection_vertical(bool up) override { log(up ? "lift" : "lower"); }
    void next_stored_view() override {
        log("view");
        if (active_camera)
            active_camera->set_ground_position({-300.0f, 0.0f, 700.0f});
    }
    void open_dialog() override { log("find"); }
    bool rotate_selection_90() override {
        log("rotate");
        return rotate_answer;
    }
    void refresh_map() override { log("refresh"); }
    // Stores the kind as well as logging it, because a key for the kind already set makes no call.
    void set_pick_kind(int32_t kind) override {
        log("kind " + std::to_string(kind));
        pick_kind = kind;
    }
    // Stores the tool as well as logging it. The rows depend on the current tool: the key of the
    // held tool is silent, and the r key goes from 10 to 11 but from 12 to 10.
    void set_tool(int32_t value) override {
        log("tool " + std::to_string(value));
        tool = value;
    }
    void step_pick_handler(int32_t direction) override {
        log("handler " + std::to_string(direction));
    }
    // Changes active_camera during the running camera's own step, so a caller that loops over
    // frames has to read active_camera again each frame.
    void switch_camera_mode(uint32_t mode) override {
        log("mode " + std::to_string(mode));
        active_camera = mode == EDIT_CAMERA_MODE_TOP ? top : free;
    }
    void undo() override { log("undo"); }
    void redo() override { log("redo"); }
    void set_far_distance(float distance) override { far_distance = distance; }
    void reset_view_area() override { log("view area"); }

    // Joins the calls with ", " in the order they arrive, so one string comparison checks which
    // calls were made, their arguments, their number and their order.
    void log(const std::string& line) {
        if (!calls.empty())
            calls += ", ";
        calls += line;
    }

    std::string calls;
    // The answer given by rotate_selection_90: false means nothing was turned, and the camera then
    // moves on to the next rotation tool.
    bool rotate_answer = false;
    float far_distance = 0.0f;
    edit_camera_u* top = nullptr;
    edit_camera_u* free = nullptr;
};

// Runs a top and a free camera against the recorder, with input, services and host installed
// globally. Each test sets input state directly, calls step() and reads the camera fields and the
// recorded calls.
class edit_camera_test : public testing::Test {
  protected:
    void SetUp() override {
        inp_init();
        world_set_services(&services);
        top = static_cast<top_camera_u*>(units.create_unit(&top_camera_u::descriptor));
        free = static_cast<free_camera_u*>(units.create_unit(&free_camera_u::descriptor));
        ASSERT_TRUE(top.get() && free.get());
        host.top = top.get();
        host.free = free.get();
        host.active_camera = top.get();
        // The host is attached last, once both of its cameras and its active camera are set.
        edit_camera_set_host(&host);
    }
    // Undoes SetUp in reverse. The host goes first, so that no camera can reach the recorder while
    // the units are destroyed.
    void TearDown() override {
        edit_camera_set_host(nullptr);
        top.reset();
        free.reset();
        // Releasing the owners may only queue the destruction, so the queue is emptied while the
        // unit system and the services still exist.
        unit_flush_deferred_destroy();
        world_set_services(nullptr);
        inp_shutdown();
    }

    // A held impulse keeps its value over any number of steps until it is released with down =
    // false.
    static void hold(uint32_t impulse, bool down = true) {
        inp_get_impulse(impulse)->value = down ? 1.0f : 0.0f;
    }
    // Sets the one-shot side of an impulse, which is separate from its held value. Nothing here
    // takes it back, so the key table clears all impulses before each case.
    static void press(uint32_t impulse) { inp_get_impulse(impulse)->fired = 1; }
    static void key(uint32_t trigger, bool down = true) {
        inp_get_trigger(trigger)->down = down ? 1 : 0;
    }

    unit_bank_t bank;
    // The order of the members matters: the system points at the bank above it, and the camera
    // owners below are destroyed before the system.
    unit_system_t units{&bank};
    step_services_t services;
    recording_host_t host;
    owner_ptr_t<top_camera_u> top;
    owner_ptr_t<free_camera_u> free;
};

// The height is zoom x 10250 - 250, so 0.05 gives 512.5 - 250 = 262.5. The far distance is the
// height without its sign plus 40, which is why -250 gives 290. The y passed in, 999, is ignored.
TEST_F(edit_camera_test, height_follows_the_zoom_and_sets_the_far_distance) {
    const struct {
        float zoom, height, far_distance;
    } cases[] = {{0.05f, 262.5f, 302.5f}, {0.0f, -250.0f, 290.0f}, {1.0f, 10000.0f, 10040.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        top->zoom = c.zoom;
        top->pick_dirty = false;
        top->set_ground_position({12.0f, 999.0f, -7.0f});
        EXPECT_FLOAT_EQ(top->position.x, 12.0f);
        EXPECT_FLOAT_EQ(top->position.y, c.height);
        EXPECT_FLOAT_EQ(top->position.z, -7.0f);
        EXPECT_FLOAT_EQ(host.far_distance, c.far_distance);
        EXPECT_TRUE(top->pick_dirty);
    }
    // The reset puts the camera over the origin looking straight down.
    top->zoom = 0.05f;
    top->set_ground_position({50.0f, 0.0f, 50.0f});
    top->reset_view();
    EXPECT_FLOAT_EQ(top->position.x, 0.0f);
    EXPECT_FLOAT_EQ(top->position.y, 262.5f);
    EXPECT_FLOAT_EQ(top->position.z, 0.0f);
    const vec3_t look = quat_rotate_vec3({0.0f, 0.0f, -1.0f}, top->orientation);
    EXPECT_NEAR(look.y, -1.0f, 1e-5f);
    // The free camera keeps its height.
    free->position = {1.0f, 40.0f, 2.0f};
    free->set_ground_position({5.0f, 0.0f, 6.0f});
    EXPECT_FLOAT_EQ(free->position.y, 40.0f);
    EXPECT_FLOAT_EQ(free->position.x, 5.0f);
}

// The order of precedence is down, up, wheel up, wheel down, and only the first one held takes
// effect. The arrows change the zoom by 0.16 per second, which is 0.08 in this 0.5 s step, and the
// wheel by 0.0002. Up together with a wheel must give exactly 0.13, not 0.1298 or 0.1302. Results
// are clamped to [0, 1]: 0.99 + 0.08 becomes 1 and 0.01 - 0.08 becomes 0.
TEST_F(edit_camera_test, the_first_zoom_input_that_applies_wins_within_bounds) {
    services.step = 0.5f;
    const struct {
        const char* name;
        std::vector<uint32_t> held;
        float start, zoom;
    } cases[] = {
        {"up and the wheel", {UP, MWHEELUP}, 0.05f, 0.13f},
        {"up and the other wheel", {UP, MWHEELDOWN}, 0.05f, 0.13f},
        {"down before up", {DOWN, UP}, 0.5f, 0.42f},
        {"wheel up", {MWHEELUP}, 0.05f, 0.0498f},
        {"wheel down", {MWHEELDOWN}, 0.05f, 0.0502f},
        {"wheel up before down", {MWHEELUP, MWHEELDOWN}, 0.05f, 0.0498f},
        {"up at the top", {UP}, 0.99f, 1.0f},
        {"down at the bottom", {DOWN}, 0.01f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        top->zoom = c.start;
        top->position = {3.0f, 0.0f, 4.0f};
        for (uint32_t impulse : c.held)
            hold(impulse);
        top->step();
        for (uint32_t impulse : c.held)
            hold(impulse, false);
        EXPECT_NEAR(top->zoom, c.zoom, 1e-6f);
        // Checks that the height was recomputed from the clamped zoom in the same step, not left
        // for a later one.
        EXPECT_FLOAT_EQ(top->position.y, top->zoom * 10250.0f - 250.0f);
    }
}

TEST_F(edit_camera_test, a_zoom_change_puts_the_camera_back_where_the_step_began) {
    top->position = {3.0f, 262.5f, 4.0f};
    // The arrow moves the selection and the editor moves the camera with it.
    hold(UP);
    hold(LEFT);
    top->step();
    EXPECT_EQ(host.calls, "move -1 0");
    // The recorder had moved the camera to (13, 9). The zoom change then sets the ground position
    // from the one saved at the start of the step, which brings back (3, 4).
    EXPECT_FLOAT_EQ(top->position.x, 3.0f);
    EXPECT_FLOAT_EQ(top->position.z, 4.0f);
    EXPECT_GT(top->zoom, 0.05f);
    // Without a zoom change the editor's move stands.
    hold(UP, false);
    hold(LEFT, false);
    press(NEXT_VIEW);
    top->step();
    EXPECT_FLOAT_EQ(top->position.x, -300.0f);
    EXPECT_FLOAT_EQ(top->position.z, 700.0f);
}

// A ctrl row whose timer is still running counts as not matched, so later rows get their turn. A
// ctrl row that fires sets the timer and ends the table.
TEST_F(edit_camera_test, ctrl_rows_wait_for_the_repeat_timer_and_let_the_others_act) {
    for (uint32_t ctrl : {LCTRL, RCTRL}) {
        SCOPED_TRACE(ctrl);
        host.calls.clear();
        host.tool = 0;
        key(ctrl);
        key(KEY_C);
        hold(edit(1));
        // One step takes off only 0.02 s, so the timer is still running when the copy row is
        // reached.
        top->repeat_timer = 0.5f;
        top->step();
        EXPECT_EQ(host.calls, "tool 1");
        // With the timer run out the copy ends the table: the tool stays.
        host.calls.clear();
        // The first step left tool 1 set. Without this reset the tool row would be silent because
        // its tool is already held, and the missing call would say nothing about the copy ending
        // the table.
        host.tool = 0;
        top->repeat_timer = 0.0f;
        top->step();
        EXPECT_EQ(host.calls, "copy");
        EXPECT_FLOAT_EQ(top->repeat_timer, 0.2f);
        key(ctrl, false);
        key(KEY_C, false);
        hold(edit(1), false);
    }
}

// One step of the top camera with the given input, from tool and pick kind 3 and a run-out
// repeat timer.
struct key_case_t {
    const char* name;
    // Three kinds of input: impulses held by value, impulses fired once, and key triggers.
    std::vector<uint32_t> held, pressed, keys;
    // The tool set before the step, not the one expected after it.
    int32_t tool;
    bool paste_armed;
    const char* calls;
    // The timer expected after the step. A row that sets it leaves the full delay, such as 0.2,
    // with this step's 0.02 s not taken off, and a timer already at 0 stays there.
    float repeat_timer;
};

TEST_F(edit_camera_test, key_table_rows_reach_the_editor) {
    // Rows with several inputs show the order of the table and where it stops. Undo with the key
    // of tool 2 held records only the undo, while s, h and i all act in one step. Outside tool 1
    // the handler keys call nothing but still start the 0.2 s delay. Pasting expects no call
    // because it only sets a flag on the host.
    const key_case_t cases[] = {
        {"paste", {}, {}, {LCTRL, KEY_V}, 3, false, "", 0.2f},
        {"undo", {edit(2)}, {}, {LCTRL, KEY_Z}, 3, false, "undo", 0.2f},
        {"redo", {edit(2)}, {}, {RCTRL, KEY_Y}, 3, false, "redo", 0.2f},
        {"y without ctrl", {}, {}, {KEY_Y}, 3, false, "", 0.0f},
        {"delete ends the table", {edit(2)}, {}, {KEY_DELETE}, 3, false, "delete", 0.2f},
        {"tools 1 to 5", {edit(4)}, {}, {}, 3, false, "tool 4", 0.0f},
        {"the held tool", {edit(3)}, {}, {}, 3, false, "", 0.0f},
        {"find", {}, {edit(7)}, {}, 3, false, "find", 0.2f},
        {"escape disarms pasting", {}, {edit(8)}, {}, 3, true, "", 0.0f},
        {"escape clears the tool", {}, {edit(8)}, {}, 3, false, "tool 0", 0.0f},
        {"space with ctrl", {edit(9)}, {}, {RCTRL}, 3, false, "pick 1", 0.0f},
        {"space", {edit(9)}, {}, {}, 3, false, "pick 0", 0.0f},
        {"s, h, i", {edit(10), edit(12), edit(16)}, {}, {}, 3, false,
         "tool 6, tool 9, tool 7", 0.0f},
        {"handler down in tool 1", {}, {edit(13)}, {}, 1, false, "handler -1", 0.2f},
        {"handler up in tool 1", {}, {edit(14)}, {}, 1, false, "handler 1", 0.2f},
        {"handler outside tool 1", {}, {edit(14)}, {}, 2, false, "", 0.2f},
        {"two arrows", {LEFT, FORWARD}, {}, {}, 3, false, "move -1 0, move 0 -1", 0.1f},
        {"r from another tool", {}, {edit(15)}, {}, 3, false, "rotate, tool 10", 0.2f},
        {"r from 10", {}, {edit(15)}, {}, 10, false, "rotate, tool 11", 0.2f},
        {"r from 12", {}, {edit(15)}, {}, 12, false, "rotate, tool 10", 0.2f},
        {"b", {}, {edit(17)}, {}, 3, false, "tool 8", 0.2f},
        {"kind keys", {edit(18), edit(20)}, {}, {}, 3, false, "kind 2, kind 1", 0.0f},
        {"the held kind", {edit(19)}, {}, {}, 3, false, "", 0.0f},
        {"9 and 0", {edit(28), edit(29)}, {}, {}, 3, false, "kind 11, kind 13", 0.0f},
        {"g and f3", {edit(30), edit(31)}, {}, {}, 3, false, "tool 13, tool 14", 0.0f},
        {"refresh", {}, {edit(27)}, {}, 3, false, "refresh", 0.2f},
        {"next view", {}, {NEXT_VIEW}, {}, 3, false, "view", 0.2f},
        {"f1 does nothing", {edit(11)}, {edit(11)}, {}, 3, false, "", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        host.tool = c.tool;
        // Starting from kind 3 makes the "held kind" row silent, and the other kind keys have
        // something to change.
        host.pick_kind = 3;
        host.paste_armed = c.paste_armed;
        top->repeat_timer = 0.0f;
        // Drops the presses of the case before, which would otherwise act again in this one.
        inp_clear_impulses();
        for (uint32_t impulse : c.held)
            hold(impulse);
        for (uint32_t impulse : c.pressed)
            press(impulse);
        for (uint32_t trigger : c.keys)
            key(trigger);
        top->step();
        for (uint32_t impulse : c.held)
            hold(impulse, false);
        for (uint32_t trigger : c.keys)
            key(trigger, false);
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_FLOAT_EQ(top->repeat_timer, c.repeat_timer);
    }
    EXPECT_FALSE(host.paste_armed) << "escape disarmed it";
    // Ctrl + V armed pasting.
    key(LCTRL);
    // The last case leaves the timer at 0, so the paste row can act in the very next step.
    key(KEY_V);
    top->step();
    EXPECT_TRUE(host.paste_armed);
    key(LCTRL, false);
    key(KEY_V, false);
    // The display flag toggles.
    press(edit(26));
    // Pasting has just started a 0.2 s delay and a step lasts 0.02 s, so both toggles fall inside
    // it: this row does not wait for the timer.
    top->step();
    EXPECT_TRUE(host.display_flag);
    press(edit(26));
    top->step();
    EXPECT_FALSE(host.display_flag);
    // A turn that did something leaves the tool.
    host.calls.clear();
    host.rotate_answer = true;
    press(edit(15));
    top->step();
    EXPECT_EQ(host.calls, "rotate");
}

// Holding the key makes the cameras take turns, each switch being made by the camera that is
// active at the time.
TEST_F(edit_camera_test, held_switch_key_alternates_about_every_fifth_of_a_second) {
    top->position = {100.0f, 262.5f, -50.0f};
    host.camera_moved = true;
    // Not held: the active camera's timer clears, so the first press switches at once.
    top->step();
    hold(edit(6));
    std::vector<float> switches;
    edit_camera_u* last = top.get();
    // Sixty frames of 0.02 s are 1.2 s. Even at the longest allowed gap of 0.24 s this leaves room
    // for more than the four switches required below.
    for (int frame = 1; frame <= 60; ++frame) {
        host.active_camera->step();
        if (host.active_camera != last) {
            switches.push_back(float(frame) * services.step);
            last = host.active_camera;
        }
    }
    ASSERT_GE(switches.size(), 4u);
    // The switch comes in the very first held frame, with no delay before it.
    EXPECT_FLOAT_EQ(switches[0], 0.02f);
    for (size_t i = 1; i < switches.size(); ++i) {
        // The allowed gap is 10 to 12 frames of 0.02 s. The small tolerance covers the rounding of
        // the subtraction.
        const float gap = switches[i] - switches[i - 1];
        EXPECT_GE(gap, 0.2f - 1e-4f) << i;
        EXPECT_LE(gap, 0.24f + 1e-4f) << i;
    }
    // Only the start is compared, as the number of switches is not fixed. The second comma appears
    // only once a third call has been logged.
    EXPECT_EQ(host.calls.substr(0, 15), "mode 2, mode 1,");
    EXPECT_FALSE(host.camera_moved);
    // Ctrl keeps the top camera from switching.
    hold(edit(6), false);
    host.active_camera = top.get();
    // A step with the key up clears the timer left from the loop. Otherwise that delay alone could
    // explain why nothing switches under ctrl.
    top->step();
    host.calls.clear();
    key(LCTRL);
    hold(edit(6));
    top->step();
    EXPECT_EQ(host.calls, "");
    // The switch key is still held, so releasing ctrl is enough for the next step to switch.
    key(LCTRL, false);
    // The switch hands the position over.
    top->step();
    EXPECT_EQ(host.active_camera, free.get());
    EXPECT_FLOAT_EQ(free->position.x, top->position.x);
    EXPECT_FLOAT_EQ(free->position.z, top->position.z);
}

// Sixty units a second for 0.5 s is 30 units along the camera's own forward axis, -z. Turned left
// by 90 degrees, that axis points along -x, hence (-30, 10, 0).
TEST_F(edit_camera_test, free_camera_flies_sixty_units_a_second_in_its_own_frame) {
    services.step = 0.5f;
    const struct {
        float heading;
        vec3_t expected;
    } cases[] = {{0.0f, {0.0f, 10.0f, -30.0f}}, {90.0f, {-30.0f, 10.0f, 0.0f}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        free->position = {0.0f, 10.0f, 0.0f};
        // The turn adds to the present orientation, so each case has to start from none.
        free->orientation = quat_identity();
        // The value is taken as whole degrees and is not scaled by the step: 90 turns the camera
        // by 90 degrees even though the step is 0.5 s. The turn is applied before the movement of
        // the same step.
        inp_get_impulse(MLEFT)->value = c.heading;
        hold(FORWARD);
        free->step();
        hold(FORWARD, false);
        inp_get_impulse(MLEFT)->value = 0.0f;
        EXPECT_NEAR(free->position.x, c.expected.x, 1e-3f);
        EXPECT_NEAR(free->position.y, c.expected.y, 1e-3f);
        EXPECT_NEAR(free->position.z, c.expected.z, 1e-3f);
    }
    // "up" lifts the selection once per 0.05 s.
    services.step = 0.02f;
    free->repeat_timer = 0.0f;
    host.calls.clear();
    hold(UP);
    // The first frame lifts and sets 0.05 s. The next two leave 0.03 and 0.01, the fourth runs the
    // timer out and lifts again, and the fifth waits: two lifts in five frames.
    for (int frame = 0; frame < 5; ++frame)
        free->step();
    EXPECT_EQ(host.calls, "lift, lift");
}

// The conversion gives a ground point relative to the camera's own x and z, one axis at a time,
// and passes the requested height through unchanged.
TEST_F(edit_camera_test, screen_offsets_become_ground_points_through_the_pick_matrix) {
    top->position = {100.0f, 262.5f, 200.0f};
    // x' = (x - 100) / 100, y' = (z - 200) / 50.
    mat4_t m;
    // The matrix is stored by rows with the translation in the fourth column. The last row stays
    // (0, 0, 0, 1), so no perspective division affects the numbers, and the camera at (100, 200)
    // projects to the centre.
    m.set_diagonal(1.0f);
    m[0] = 0.01f;
    m[3] = -1.0f;
    m[5] = 0.0f;
    m[6] = 0.02f;
    m[7] = -4.0f;
    top->pick_matrix = m;
    // One unit of x' is 100 units of ground and one of y' is 50, so x = 100 + 0.5 x 100 = 150 and
    // z = 200 - 0.4 x 50 = 180.
    vec3_t p = top->screen_to_ground(0.5f, -0.4f, 3.0f);
    EXPECT_NEAR(p.x, 150.0f, 1e-2f);
    EXPECT_FLOAT_EQ(p.y, 3.0f);
    EXPECT_NEAR(p.z, 180.0f, 1e-2f);
    // A step that does not reach the screen keeps the camera's own coordinate.
    top->pick_matrix[0] = 0.0f;
    top->pick_matrix[3] = 0.0f;
    p = top->screen_to_ground(0.5f, -0.4f, 3.0f);
    // The axes fall back separately: x keeps the camera's 100 while z is still converted to 180.
    EXPECT_FLOAT_EQ(p.x, 100.0f);
    EXPECT_NEAR(p.z, 180.0f, 1e-2f);
    top->pick_matrix[6] = NAN;
    p = top->screen_to_ground(0.5f, -0.4f, 3.0f);
    EXPECT_FLOAT_EQ(p.z, 200.0f);
    // The good matrix is put back so that the infinite offset alone causes the fallback.
    top->pick_matrix = m;
    p = top->screen_to_ground(INFINITY, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(p.x, 100.0f);
    // The other cameras have no conversion.
    p = free->screen_to_ground(0.5f, 0.5f, 3.0f);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    EXPECT_EQ(free->get_pick_matrix(), nullptr);
}

TEST_F(edit_camera_test, pick_matrix_is_rebuilt_from_the_current_view_when_dirty) {
    gfx_stacks_reset();
    top->pick_dirty = true;
    // Without a viewport there is nothing to build from. The flag has to stay set so that a later
    // call tries again.
    top->update_pick_matrix();
    EXPECT_TRUE(top->pick_dirty) << "no viewport yet";

    viewport_t view;
    view.left = 0.0f;
    view.right = 800.0f;
    view.bottom = 0.0f;
    view.top = 600.0f;
    view.z_near = 1.0f;
    view.z_far = 1000.0f;
    view.fov_deg = 70.0f;
    gfx_view_push(view);
    // The stack holds the world-to-view matrix, so the camera's placement is inverted. A quarter
    // turn about -x makes the camera look straight down.
    gfx_camera_stack().top_entry().matrix = placement_inverse_matrix(
        {{0.0f, 100.0f, 0.0f}, quat_from_axis_angle(1.57079633f, {-1.0f, 0.0f, 0.0f})});
    // The conversion works from the camera's own position, so this must match the placement pushed
    // above.
    top->position = {0.0f, 100.0f, 0.0f};
    top->update_pick_matrix();
    EXPECT_FALSE(top->pick_dirty);
    // The point under the camera is the screen's centre; half the screen is well away from it.
    const vec3_t centre = top->screen_to_ground(0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(centre.x, 0.0f, 1e-3f);
    EXPECT_NEAR(centre.z, 0.0f, 1e-3f);
    // Offsets run from -1 to 1 across the view. Half the width on the ground is 100 x tan 35
    // degrees = 70.0, and an offset of 0.5 reaches half of that, 35.
    const vec3_t right = top->screen_to_ground(0.5f, 0.0f, 0.0f);
    EXPECT_TRUE(std::isfinite(right.x));
    EXPECT_GT(std::fabs(right.x), 1.0f);
    EXPECT_NEAR(right.z, 0.0f, 1e-3f);
    // 100 m up with 70 degrees across an 800 x 600 view: half the width is 70 m of ground, half
    // the height 52.5 m, and the top of the screen is north (-z).
    EXPECT_NEAR(right.x, 35.0f, 0.1f);
    // The height of the view follows from its width: 70 x 600 / 800 = 52.5, and half of that is
    // 26.25, negative because up on the screen is -z.
    const vec3_t upper = top->screen_to_ground(0.0f, 0.5f, 0.0f);
    EXPECT_NEAR(upper.x, 0.0f, 1e-3f);
    EXPECT_NEAR(upper.z, -26.25f, 0.1f);
    // The view stacks are global, so they are emptied again for whatever runs next.
    gfx_stacks_reset();
}

// Every input that would call the editor is active at once, so each of those paths has to cope
// with a null host.
TEST_F(edit_camera_test, without_an_editor_the_cameras_only_fly_and_zoom) {
    edit_camera_set_host(nullptr);
    key(LCTRL);
    key(KEY_C);
    key(KEY_DELETE);
    hold(UP);
    hold(edit(6));
    hold(edit(9));
    press(NEXT_VIEW);
    top->step();
    free->step();
    key(LCTRL, false);
    key(KEY_C, false);
    key(KEY_DELETE, false);
    EXPECT_GT(top->zoom, 0.05f);
    reset_view_area();
    // The recorder still exists but is detached, so an empty log shows that neither the steps nor
    // the view area reset reached it.
    EXPECT_EQ(host.calls, "");
    // With the editor back, the viewport reset reaches it.
    edit_camera_set_host(&host);
    reset_view_area();
    EXPECT_EQ(host.calls, "view area");
}

} // namespace
} // namespace kelvo
