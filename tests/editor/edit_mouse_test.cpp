// The editor's mouse in the top view: what is picked under the pointer, the ground height, the
// cursor, the press of each mode, the drags and the release.
#include "editor_fixture.h"

#include "input/input.h"
#include "kernel/math/math_kernel.h"
#include "kernel/math/matrix.h"
#include "kernel/math/projection.h"
#include "kernel/math/quaternion.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

namespace kelvo {
namespace {

// The editor with its clicks, tools and dialogs recorded; the clicks still run.
class recording_editor_u : public edit_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&recording_editor_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit recording_editor_u(unit_system_t* system) : edit_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    // Placing, deleting, stamping, importing and the bus line stop at the log. The move, property
    // and sign clicks log first and then run the base class, so the tests can also check what
    // those do to the nodes, roads and signs.
    void click_place() override { log("place"); }
    void click_delete() override { log("delete"); }
    void click_move(uint32_t modifiers) override {
        log("move");
        edit_ctrl_u::click_move(modifiers);
    }
    // The entry depends on node_dialog, so the two property modes can be told apart. With the node
    // dialog the base class goes on to open_node_dialog, which gives the log "node properties,
    // node dialog".
    void click_properties(uint32_t modifiers, bool node_dialog) override {
        log(node_dialog ? "node properties" : "properties");
        edit_ctrl_u::click_properties(modifiers, node_dialog);
    }
    void add_sign() override {
        log("sign");
        edit_ctrl_u::add_sign();
    }
    void toggle_stamp(bool remove) override { log(remove ? "unstamp" : "stamp"); }
    void import_map_at_cursor() override { log("import"); }
    void edit_bus_line() override { log("bus line"); }
    // Answers 0 at once, so a node property click runs to its end without a dialog on the screen.
    int32_t open_node_dialog(node_item_u*) override {
        log("node dialog");
        return 0;
    }
    // Keeps just the latest text. A test that expects no text has to clear it before the move.
    void show_status(const char* text) override { status = text; }

    // Joins the entries with ", " in call order, so one string comparison checks which clicks ran,
    // how often and in what order.
    void log(const char* what) { calls += calls.empty() ? what : std::string(", ") + what; }

    std::string calls;
    std::string status;
};
inline const unit_descriptor_t recording_editor_u::descriptor =
    unit_describe("recording_editor", "recording_editor_u", &unit_create<recording_editor_u>,
                  &edit_ctrl_u::descriptor, recording_editor_u::attributes);

// A road whose property dialog answers what it is told.
class answering_road_u : public road_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&answering_road_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit answering_road_u(unit_system_t* system) : road_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Ignores the flag, counts the call and returns the answer set by the test. The count shows
    // whether a click went through the dialog at all.
    int32_t property_dialog(bool flag) override {
        ++dialogs;
        return answer;
    }

    // The property test below expects 0 to leave everything alone, 1 to count as a change of the
    // item, and 2 to copy the item's settings into the template as well.
    int32_t answer = 0;
    uint32_t dialogs = 0;
};
inline const unit_descriptor_t answering_road_u::descriptor =
    unit_describe("answering_road", "answering_road_u", &unit_create<answering_road_u>,
                  &road_item_u::descriptor, answering_road_u::attributes);

// The top camera 100 m over the origin looking straight down through a 70 degree, 4:3 view:
// the pointer's x of 1 is 70 m east, its y of 1 is 52.5 m north (-z), each a little more.
constexpr float EYE = 100.0f;
// Half the ground width in view is 100 x tan 35 degrees = 70.02 m, and the 4:3 view makes half the
// height three quarters of that, 52.52 m. Dividing a ground distance by these gives the pointer
// coordinate, which holds for points at height 0 and the eye at 100 m.
const float METRES_X = EYE * std::tan(35.0f * 3.14159265f / 180.0f), METRES_Y = 0.75f * METRES_X;

// Sets up the editor with a fixed top camera and gives the tests helpers in metres on the ground.
// A typical test places nodes, calls move_to so that the editor finds what is under the pointer,
// then press, and compares the recorded calls and the editor's fields.
class edit_mouse_test : public editor_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(editor_fixture::SetUp());
        // The helpers create units of these two types by descriptor, so both are registered before
        // a test body runs.
        for (const unit_descriptor_t* d : {&sign_item_u::descriptor, &answering_road_u::descriptor})
            bank.register_type(d);
        // The cast holds because editor_descriptor() names recording_editor_u as the class the
        // fixture creates.
        mouse = static_cast<recording_editor_u*>(editor.get());
        aim_top_camera(0.0f, 0.0f);
        // The cursor belongs to the input module and not to the fixture, so it is centred here and
        // again in TearDown. Otherwise one test's pointer would carry over into the next.
        inp_set_cursor(0.0f, 0.0f);
    }
    void TearDown() override {
        inp_set_cursor(0.0f, 0.0f);
        // Drops what a test left on the graphics stacks, such as the viewport that the pick matrix
        // test pushes and does not pop.
        gfx_stacks_reset();
        editor_fixture::TearDown();
    }
    const unit_descriptor_t* editor_descriptor() override {
        // Registered here because the fixture needs the type when it creates the editor, which is
        // before the rest of SetUp runs.
        bank.register_type(&recording_editor_u::descriptor);
        return &recording_editor_u::descriptor;
    }

    // The pick matrix as the top camera builds it over (x, z), without a viewport.
    void aim_top_camera(float x, float z) {
        top_camera_u* top = editor->top();
        top->position = {x, EYE, z};
        // A quarter turn about -x tips the view from -z down to -y. The top of the screen then
        // points to -z, which is why north is negative z in these tests.
        top->orientation = quat_from_axis_angle(1.57079633f, {-1.0f, 0.0f, 0.0f});
        const mat4_t view = placement_inverse_matrix({top->position, top->orientation});
        // The near limit of 1 m matters to the picking test, which puts a node half a metre below
        // the eye.
        const mat4_t projection = mat4_perspective_fov(1.0f, 1200.0f, 70.0f, 4.0f / 3.0f);
        math_kernel.mat4_mul(top->pick_matrix, view, projection);
        // Marks the matrix as matching the camera, the state a drawn frame leaves behind.
        top->pick_dirty = false;
    }
    // The pointer over a ground point of the camera at the origin.
    static float pointer_x(float x) { return x / METRES_X; }
    // The sign turns because the pointer's y grows upwards while z grows to the south: 2 m south
    // gives about -0.038.
    static float pointer_y(float z) { return -z / METRES_Y; }
    void move_to(float x, float z) {
        vec3_t point = {0.0f, 0.0f, 0.0f};
        // The position goes to the input module as well as to the editor, because on_mouse_down
        // takes no coordinates. The two must agree, or a press could act on a different place from
        // the one the move reported.
        inp_set_cursor(pointer_x(x), pointer_y(z));
        editor->on_mouse_move(point, pointer_x(x), pointer_y(z));
    }
    // A pooled segment of one part with these vertices.
    void add_ground(std::initializer_list<vec3_t> points) {
        segment_t* segment = editor->take_segment();
        ASSERT_NE(segment, nullptr);
        // One part with vertices and no indices: the height lookup under test needs the vertex
        // positions and no triangles.
        const uint32_t vertices = uint32_t(points.size()), indices = 0;
        ASSERT_TRUE(segment->alloc_parts(1, &vertices, &indices, 0));
        uint32_t i = 0;
        for (const vec3_t& p : points) {
            float* to = segment->vertex_data[0][i++].position;
            to[0] = p.x;
            to[1] = p.y;
            to[2] = p.z;
        }
    }
    answering_road_u* add_answering_road(node_item_u* start, node_item_u* end) {
        auto* road =
            static_cast<answering_road_u*>(units.create_unit(&answering_road_u::descriptor));
        // An ASSERT macro cannot be used in a function that returns a value, so the failure is
        // recorded here and null is returned for the caller to check.
        EXPECT_NE(road, nullptr);
        if (!road)
            return nullptr;
        road->link_nodes(start, end);
        // Inserting at count() puts the road at the end of the list. The list owns it from here
        // on, and the returned pointer is just a view of it.
        editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(road));
        return road;
    }
    // A road 40 m east from (-20, 0, 0) with a sign in its middle; null when either is missing.
    sign_item_u* add_road_with_sign(road_item_u*& road) {
        road = add_road(add_node({-20.0f, 0.0f, 0.0f}), add_node({20.0f, 0.0f, 0.0f}));
        if (!road)
            return nullptr;
        // The owner pointer holds the sign until the road's list takes it over.
        owner_ptr_t<sign_item_u> sign(
            static_cast<sign_item_u*>(units.create_unit(&sign_item_u::descriptor)));
        if (!sign.get())
            return nullptr;
        // The coefficient is the share of the road's length from its start, so 0.5 on the road
        // from x = -20 to x = 20 is x = 0.
        sign->position_coef = 0.5f;
        // The pointer is read from the list's entry because the local owner has been moved from by
        // then.
        return road->signs.prepend_move(0, std::move(sign))->get();
    }
    // Sets the tool directly and presses wherever the pointer already is. Call move_to first when
    // the mode depends on the node under the pointer.
    void press(uint32_t mode, uint32_t button = EDIT_BUTTON_TOOL, uint32_t modifiers = 0) {
        editor->tool = int32_t(mode);
        editor->on_mouse_down(button, modifiers);
    }

    recording_editor_u* mouse = nullptr;
};

TEST_F(edit_mouse_test, pick_node_takes_the_first_node_in_view_under_the_pointer) {
    // Listed first, yet behind the eye, nearer than the depth limit and off the screen.
    node_item_u* behind = add_node({0.0f, 150.0f, 0.0f});
    // Half a metre from the eye, so inside the near limit of 1 m.
    node_item_u* at_eye = add_node({0.0f, EYE - 0.5f, 0.0f});
    // Projects to x = 1.02. It stands in the list before the node at 0.99, so the query at x = 1
    // would find it first if nodes off the screen were not passed over.
    node_item_u* outside = add_node({1.02f * METRES_X, 0.0f, 0.0f});
    node_item_u* edge = add_node({0.99f * METRES_X, 0.0f, 0.0f});
    // This node and the next project to about +0.007 and -0.007, equally far from the centre. List
    // order decides between them, and skipping the first gives the second. The query at 0.3 is far
    // from both and finds nothing.
    node_item_u* first = add_node({0.5f, 0.0f, 0.0f});
    node_item_u* second = add_node({-0.5f, 0.0f, 0.0f});
    ASSERT_EQ(editor->nodes.count(), 6u);
    struct row_t {
        float x, y;
        node_item_u* skip;
        node_item_u* expected;
    } rows[] = {
        {0.0f, 0.0f, nullptr, first},
        {0.0f, 0.0f, first, second},
        {1.0f, 0.0f, nullptr, edge},
        {0.3f, 0.0f, nullptr, nullptr},
    };
    for (const row_t& row : rows)
        EXPECT_EQ(editor->pick_node(row.x, row.y, row.skip), row.expected)
            << row.x << " skip " << (row.skip == first);
    (void)behind, (void)at_eye, (void)outside;
    // The free camera has no pick matrix.
    editor->select_camera(EDIT_CAMERA_FREE);
    EXPECT_EQ(editor->pick_node(0.0f, 0.0f, nullptr), nullptr);
}

// A move must not settle the dirty flag on its own. If it did so while the camera stack still held
// the old frame, the next draw would keep a matrix for the old camera position.
TEST_F(edit_mouse_test, the_pointer_leaves_the_pick_matrix_to_the_next_frame_drawn) {
    node_item_u* node = add_node({50.0f, 0.0f, 0.0f});
    top_camera_u* top = editor->top();
    // A frame drawn with the camera over the origin, as the editor's drawing sets it up.
    viewport_t port;
    // Has the shape, angle and depth range of aim_top_camera: 800 x 600 is 4:3, with 70 degrees
    // and 1 to 1200 m.
    port.left = 0.0f;
    port.right = 800.0f;
    port.bottom = 0.0f;
    port.top = 600.0f;
    port.z_near = 1.0f;
    port.z_far = 1200.0f;
    port.fov_deg = 70.0f;
    gfx_view_push(port);
    auto draw_frame = [&] {
        // The camera entry is set before the update, so that the pick matrix is made with this
        // frame's camera and viewport in place.
        gfx_camera_stack().top_entry().matrix = placement_inverse_matrix(top->placement());
        top->update_pick_matrix();
    };
    draw_frame();
    // The camera moves 50 m east (a pan or a zoom marks the matrix dirty); the pointer moves
    // before the next frame is drawn.
    top->position.x = 50.0f;
    // Set by hand, since the position is written directly here instead of through a pan or a zoom.
    top->pick_dirty = true;
    vec3_t point = {0.0f, 0.0f, 0.0f};
    editor->on_mouse_move(point, 0.0f, 0.0f);
    draw_frame();
    EXPECT_FALSE(top->pick_dirty);
    // Seen from x = 50 the node is at the centre. With the matrix of the first frame it would
    // still be at 50 / 70.02 = 0.71 and the pick would find nothing.
    EXPECT_EQ(editor->pick_node(0.0f, 0.0f, nullptr), node) << "the node under the moved camera";
}

TEST_F(edit_mouse_test, ground_height_is_that_of_the_vertex_nearest_in_the_horizontal_plane) {
    EXPECT_EQ(editor->ground_height_at(0.0f, 0.0f), 0.0f) << "no segment";
    // From (0, 0) the horizontal distances are 10, 3 and, for the second segment, 6 m, so the
    // height is 80. Measured in space the vertex at height 5 would win with about 11 m. The other
    // rows take their height from the second segment and from the first vertex, so both segments
    // are searched.
    add_ground({{10.0f, 5.0f, 0.0f}, {0.0f, 80.0f, 3.0f}});
    add_ground({{-6.0f, 40.0f, 0.0f}});
    struct row_t {
        float x, z, height;
    } rows[] = {
        {0.0f, 0.0f, 80.0f}, // 3 m away horizontally, though 80 m up
        {-5.0f, 0.0f, 40.0f},
        {9.0f, 1.0f, 5.0f},
    };
    for (const row_t& row : rows)
        EXPECT_EQ(editor->ground_height_at(row.x, row.z), row.height) << row.x << ", " << row.z;
}

TEST_F(edit_mouse_test, pick_sign_finds_a_sign_where_its_road_puts_it_now) {
    road_item_u* road = nullptr;
    sign_item_u* sign = add_road_with_sign(road);
    ASSERT_NE(sign, nullptr);
    sign->side_offset = 2.0f;
    // A pick that trusted the stored placement would look 500 m away and miss. The position has to
    // come from the road, the coefficient and the side offset.
    sign->placement.position = {500.0f, 0.0f, 500.0f}; // stale
    // The middle of the road, 2 m to the right of its direction (east): 2 m south.
    const float x = pointer_x(0.0f), y = pointer_y(2.0f);
    // Starts as the road so that the failed pick below shows that a miss resets the owner to null.
    kdop_item_u* owner = road;
    EXPECT_EQ(editor->pick_sign(x, y, nullptr, owner), nullptr) << "a road without a segment";
    EXPECT_EQ(owner, nullptr);

    // Signs are looked for on roads that have a segment, so the same query succeeds once the road
    // and the segment refer to each other.
    road->segment = editor->take_segment();
    ASSERT_NE(road->segment, nullptr);
    road->segment->item = road;
    EXPECT_EQ(editor->pick_sign(x, y, nullptr, owner), sign);
    EXPECT_EQ(owner, road);
    // The third argument leaves a sign out of the search, as the skipped node does in pick_node.
    EXPECT_EQ(editor->pick_sign(x, y, sign, owner), nullptr);
    EXPECT_EQ(editor->pick_sign(pointer_x(10.0f), y, nullptr, owner), nullptr);
}

TEST_F(edit_mouse_test, a_press_on_empty_ground_starts_an_area_at_the_ground_height) {
    // The press at x = 7 is 7 m from the first vertex and 43 m from the second, so the area starts
    // at height 7. The value is copied from the vertex, which allows an exact comparison below.
    add_ground({{0.0f, 7.0f, 0.0f}, {50.0f, 9.0f, 0.0f}});
    node_item_u* kept = add_node({30.0f, 0.0f, 30.0f});
    struct row_t {
        uint32_t modifiers;
        bool selection_kept;
    } rows[] = {
        {0, false},
        {EDIT_MODIFIER_ADD, true},
        {0x10, true},
        {EDIT_MODIFIER_SPLIT, false},
    };
    for (const row_t& row : rows) {
        // Each row starts with just this node selected and no area, so what is left after the
        // press is due to that row's modifiers.
        editor->clear_selection();
        editor->select_node(kept);
        editor->area_rect = false;
        move_to(7.0f, 0.0f);
        press(EDIT_MODE_NONE, EDIT_BUTTON_TOOL, row.modifiers);
        EXPECT_TRUE(editor->area_rect) << row.modifiers;
        EXPECT_NEAR(editor->area_start.x, 7.0f, 1e-3f);
        EXPECT_EQ(editor->area_start.y, 7.0f);
        EXPECT_NEAR(editor->area_start.z, 0.0f, 1e-3f);
        EXPECT_EQ(editor->is_selected(kept), row.selection_kept) << row.modifiers;
        editor->on_mouse_up(EDIT_BUTTON_TOOL);
    }
}

TEST_F(edit_mouse_test, a_press_reaches_the_click_of_its_mode) {
    node_item_u* edge = add_node({0.0f, 0.0f, 0.0f});
    // The flag alone makes this node count as the beginning of an edge for the delete click; no
    // road is needed. The other node is 14 m away, 0.2 on the screen, so the two are not confused
    // by the pick.
    edge->node_flags = NODE_LINKED;
    node_item_u* lone = add_node({14.0f, 0.0f, 0.0f});
    editor->stamp_cell_shown = true;
    const vec3_t ground = {-30.0f, 0.0f, 20.0f};
    struct row_t {
        uint32_t mode;
        node_item_u* under; // null: empty ground
        uint32_t button, modifiers;
        const char* calls;
        bool area; // area_rect afterwards, from true
    } rows[] = {
        // The delete click only where an edge begins; a press on a node never starts an area.
        {EDIT_MODE_DELETE, edge, 1, 0, "delete", true},
        {EDIT_MODE_DELETE, lone, 1, 0, "", true},
        {EDIT_MODE_DELETE, nullptr, 1, 0, "", false},
        {EDIT_MODE_NEW_ITEM, nullptr, 1, 0, "place", false},
        {EDIT_MODE_MOVE_ITEM, lone, 1, 0, "move", true},
        {EDIT_MODE_ITEM_PROPERTIES, lone, 1, 0, "properties", true},
        {EDIT_MODE_ITEM_PROPERTIES, nullptr, 1, 0, "", true},
        {EDIT_MODE_NODE_PROPERTIES, lone, 1, 0, "node properties, node dialog", true},
        {EDIT_MODE_IMPORT, nullptr, 1, 0, "import", false},
        {EDIT_MODE_BRUSH, nullptr, 1, 0, "stamp", true},
        {EDIT_MODE_BRUSH, nullptr, 1, EDIT_MODIFIER_ADD, "unstamp", true},
        {EDIT_MODE_SIGN_ADD, lone, 1, 0, "sign", true},
        {EDIT_MODE_BUS_LINE_ADD, nullptr, 1, 0, "bus line", true},
        // Button 2 does nothing, and neither does a button other than 1 in the mode table.
        {EDIT_MODE_NEW_ITEM, edge, EDIT_BUTTON_IGNORED, 0, "", true},
        {EDIT_MODE_DELETE, edge, 8, 0, "", false},
    };
    for (const row_t& row : rows) {
        const vec3_t at = row.under ? row.under->position : ground;
        move_to(at.x, at.z);
        // The press acts on the node found by the last move, so a row means nothing unless the
        // pointer has found the intended node.
        ASSERT_EQ(editor->hover_node.get(), row.under) << row.mode;
        mouse->calls.clear();
        // Starts as true so that a press which clears the area can be told from one that leaves it
        // alone.
        editor->area_rect = true;
        // A move in mode 8 looks for the cell under the cursor, and this map has no road.
        editor->stamp_cell_shown = true;
        press(row.mode, row.button, row.modifiers);
        EXPECT_EQ(mouse->calls, row.calls) << "mode " << row.mode << " button " << row.button;
        EXPECT_EQ(editor->area_rect, row.area) << "mode " << row.mode << " button " << row.button;
        // Every press gets its release, so that no pick or drag carries over into the next row.
        editor->on_mouse_up(row.button);
    }
    // The free camera takes no press.
    move_to(0.0f, 0.0f);
    editor->select_camera(EDIT_CAMERA_FREE);
    mouse->calls.clear();
    editor->area_rect = true;
    press(EDIT_MODE_DELETE);
    EXPECT_EQ(mouse->calls, "");
    EXPECT_TRUE(editor->area_rect);
    EXPECT_EQ(editor->picked_node.get(), nullptr);
}

TEST_F(edit_mouse_test,
       the_cursor_snaps_to_the_node_under_the_pointer_and_the_length_is_measured_from_it) {
    // The node and the target are 3 m and 4 m apart along x and z, so the length is 5.00 m. The
    // unsnapped pointer at (3.5, 3.7) would give 5.09, so the text also shows that the snapped
    // cursor is measured.
    editor->edge_start_node = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* target = add_node({3.0f, 0.0f, 4.0f});
    // The length appears for roads and buildings once the tool is in its second step. The last two
    // rows change the step and the kind of item in turn, and each leaves the status empty.
    struct row_t {
        uint32_t type, tool_state;
        const char* status;
    } rows[] = {
        {KDOP_ITEM_ROAD, 1, "Length:5.00m"},
        {KDOP_ITEM_BUILDINGS, 1, "Length:5.00m"},
        {KDOP_ITEM_ROAD, 0, ""},
        {KDOP_ITEM_MODEL, 1, ""},
    };
    for (const row_t& row : rows) {
        editor->tool = EDIT_MODE_NEW_ITEM;
        editor->pick_kind = int32_t(row.type);
        editor->tool_state = row.tool_state;
        mouse->status.clear();
        // Half a metre east and 0.3 m north of the node: within reach of it on the screen.
        vec3_t point = {0.0f, 0.0f, 0.0f};
        // Calls the editor directly instead of using move_to, which throws the returned ground
        // point away.
        editor->on_mouse_move(point, pointer_x(3.5f), pointer_y(3.7f));
        EXPECT_EQ(editor->hover_node.get(), target);
        EXPECT_NEAR(point.x, 3.5f, 1e-3f) << "the ground point is written back unsnapped";
        // An exact comparison, because the snapped cursor takes the node's own coordinates.
        EXPECT_EQ(editor->cursor.x, 3.0f);
        EXPECT_EQ(editor->cursor.z, 4.0f);
        EXPECT_EQ(mouse->status, row.status) << row.type << " " << row.tool_state;
    }
    // Away from the node the cursor follows the ground.
    move_to(20.0f, -10.0f);
    EXPECT_EQ(editor->hover_node.get(), nullptr);
    EXPECT_NEAR(editor->cursor.x, 20.0f, 1e-3f);
    EXPECT_NEAR(editor->cursor.z, -10.0f, 1e-3f);
}

TEST_F(edit_mouse_test, a_release_arms_the_undo_step_and_ends_the_picks) {
    node_item_u* node = add_node({0.0f, 0.0f, 0.0f});
    struct row_t {
        uint32_t mode, button;
        bool armed, modified;
    } rows[] = {
        {EDIT_MODE_NONE, EDIT_BUTTON_TOOL, true, false},
        {EDIT_MODE_MOVE_ITEM, EDIT_BUTTON_TOOL, true, true},
        {EDIT_MODE_HEIGHT, EDIT_BUTTON_TOOL, true, true},
        {EDIT_MODE_ROTATE_Z, 8, true, true},
        {EDIT_MODE_NONE, EDIT_BUTTON_PAN, false, false},
    };
    for (const row_t& row : rows) {
        editor->tool = int32_t(row.mode);
        editor->undo_armed = false;
        editor->map_modified = false;
        // The state of a running press is set by hand, so the release is tested apart from the
        // clicks that normally lead to it.
        editor->picked_node = node;
        editor->area_rect = true;
        editor->view_drag = row.button == EDIT_BUTTON_PAN;
        editor->on_mouse_up(row.button);
        EXPECT_EQ(editor->undo_armed, row.armed) << row.mode;
        EXPECT_EQ(editor->map_modified, row.modified) << row.mode;
        EXPECT_FALSE(editor->view_drag);
        // The pan's release ends the view drag alone; a picked node and an open area outlast it.
        const bool ended = row.button != EDIT_BUTTON_PAN;
        EXPECT_EQ(editor->picked_node.get() == nullptr, ended) << row.mode;
        EXPECT_EQ(!editor->area_rect, ended) << row.mode;
    }
    // Mode 6: the start position follows the cursor to the release.
    editor->select_node(node);
    move_to(10.0f, 5.0f);
    editor->tool = EDIT_MODE_PLACE_START;
    editor->on_mouse_up(EDIT_BUTTON_TOOL);
    EXPECT_NEAR(editor->map_vector.x, 10.0f, 1e-3f);
    EXPECT_NEAR(editor->map_vector.z, 5.0f, 1e-3f);
    // The first corner of the marker lies 1 m west of the start, so 10 - 1 = 9 shows that the box
    // was rebuilt at the new position.
    EXPECT_NEAR(editor->start_corners[0].x, 9.0f, 1e-3f);
    EXPECT_TRUE(editor->selection.count() == 0);
    EXPECT_TRUE(editor->map_modified);
}

TEST_F(edit_mouse_test, the_pan_button_drags_the_ground_under_the_pointer) {
    // The press reads this position from the input module, as no move comes before it.
    inp_set_cursor(0.5f, 0.0f); // 35 m east
    // The mode is one whose tool press logs "place", so the empty log shows that the pan button
    // bypasses the mode.
    press(EDIT_MODE_NEW_ITEM, EDIT_BUTTON_PAN);
    EXPECT_TRUE(editor->view_drag);
    EXPECT_EQ(mouse->calls, "");
    EXPECT_FALSE(editor->area_rect);
    // To 14 m east: the camera moves 21 m east, so the ground of the press follows the pointer.
    vec3_t point = {0.0f, 0.0f, 0.0f};
    // The pointer goes 0.3 left and 0.1 down, so the camera goes 0.3 x 70.02 = 21 m east and 0.1 x
    // 52.52 = 5.25 m north, which is negative z.
    editor->on_mouse_move(point, 0.2f, -0.1f);
    EXPECT_NEAR(editor->top()->position.x, 0.3f * METRES_X, 1e-2f);
    EXPECT_NEAR(editor->top()->position.z, -METRES_Y * 0.1f, 1e-2f);
    editor->undo_armed = false;
    editor->on_mouse_up(EDIT_BUTTON_PAN);
    EXPECT_FALSE(editor->view_drag);
    EXPECT_FALSE(editor->undo_armed) << "the pan's release arms nothing";
}

TEST_F(edit_mouse_test, the_move_click_puts_the_pointer_on_the_node_and_selects_it) {
    node_item_u* node = add_node({0.2f * METRES_X, 0.0f, -0.1f * METRES_Y});
    node_item_u* other = add_node({-30.0f, 0.0f, 30.0f});
    struct row_t {
        uint32_t modifiers;
        bool other_kept;
    } rows[] = {
        {0, false},
        {EDIT_MODIFIER_ADD, true},
        {EDIT_MODIFIER_SPLIT, false},
    };
    for (const row_t& row : rows) {
        editor->clear_selection();
        editor->select_node(other);
        // Slightly off the node; the pointer then jumps onto it.
        vec3_t point = {0.0f, 0.0f, 0.0f};
        // Set again for each row because the previous click moved the pointer onto the node, which
        // is at (0.2, 0.1) on the screen.
        inp_set_cursor(0.21f, 0.09f);
        editor->on_mouse_move(point, 0.21f, 0.09f);
        press(EDIT_MODE_MOVE_ITEM, EDIT_BUTTON_TOOL, row.modifiers);
        float x = 0.0f, y = 0.0f;
        inp_get_cursor(&x, &y);
        EXPECT_NEAR(x, 0.2f, 1e-4f) << row.modifiers;
        EXPECT_NEAR(y, 0.1f, 1e-4f) << row.modifiers;
        // The drag starts from the node's own position and not from the ground point under the
        // pointer, so the small miss does not shift the node.
        EXPECT_EQ(editor->drag_origin.x, node->position.x);
        EXPECT_EQ(editor->drag_origin.z, node->position.z);
        EXPECT_TRUE(editor->is_selected(node)) << row.modifiers;
        EXPECT_EQ(editor->is_selected(other), row.other_kept) << row.modifiers;
        editor->on_mouse_up(EDIT_BUTTON_TOOL);
    }
}

TEST_F(edit_mouse_test, a_dragged_sign_moves_along_its_road_when_the_cursor_moves) {
    road_item_u* road = nullptr;
    sign_item_u* sign = add_road_with_sign(road);
    ASSERT_NE(sign, nullptr);
    editor->tool = EDIT_MODE_MOVE_ITEM;
    // Puts the editor into the middle of a sign drag without a press. The owning road is needed
    // too, since the new coefficient and offset are measured along it.
    editor->picked_sign = sign;
    editor->picked_sign_owner = road;
    editor->undo_armed = true;

    // 30 m along the 40 m road gives 30 / 40 = 0.75. The road runs east, so 3 m to the south is an
    // offset of +3 to its right.
    move_to(10.0f, 3.0f);
    EXPECT_NEAR(sign->position_coef, 0.75f, 0.01f);
    EXPECT_NEAR(sign->side_offset, 3.0f, 0.01f);
    EXPECT_TRUE(editor->map_modified);
    EXPECT_FALSE(editor->undo_armed) << "the drag's undo step is taken";
    // The same place again changes nothing.
    editor->map_modified = false;
    // A marker value: if the repeated move were acted on, it would put 0.75 back.
    sign->position_coef = 0.1f;
    move_to(10.0f, 3.0f);
    EXPECT_FALSE(editor->map_modified);
    EXPECT_EQ(sign->position_coef, 0.1f);
}

TEST_F(edit_mouse_test, a_property_click_changes_the_node_item_or_its_template) {
    node_item_u* a = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* b = add_node({30.0f, 0.0f, 0.0f});
    answering_road_u* road = add_answering_road(a, b);
    ASSERT_NE(road, nullptr);
    auto* model = static_cast<road_item_u*>(editor->get_template_item(KDOP_ITEM_ROAD));
    ASSERT_NE(model, nullptr);
    // A template in mask mode gives only the settings its bits name.
    const uint32_t mask_without_look = uint32_t(ITEM_STATE_COPY_SETTINGS) | ROAD_COPY_ROAD_SHADER;
    const uint32_t mask_with_look = uint32_t(ITEM_STATE_COPY_SETTINGS) | ROAD_COPY_LOOK;
    struct row_t {
        uint32_t modifiers;
        bool edge_begins;
        int32_t answer;
        uint32_t template_state;
        int32_t item_look, template_look;
        bool changed;
    } rows[] = {
        {0, true, 0, mask_without_look, 5, 9, false},
        {0, true, 1, mask_without_look, 5, 9, true},
        // "Use as defaults": into the template, which leaves mask mode, without the signs.
        {0, true, 2, mask_without_look, 5, 5, true},
        // The template's (masked) settings into the item, only where an edge begins.
        {EDIT_MODIFIER_ADD, true, 0, mask_with_look, 9, 9, true},
        {EDIT_MODIFIER_ADD, true, 0, mask_without_look, 5, 9, true},
        {EDIT_MODIFIER_ADD, false, 0, mask_with_look, 5, 9, false},
    };
    for (const row_t& row : rows) {
        road->look = 5;
        road->answer = row.answer;
        road->dialogs = 0;
        model->look = 9;
        model->state = row.template_state;
        // The template gets one sign in every row, so an empty list afterwards shows that this row
        // cleared it.
        model->signs.clear();
        model->signs.prepend_move(0, owner_ptr_t<sign_item_u>(static_cast<sign_item_u*>(
                                         units.create_unit(&sign_item_u::descriptor))));
        // Set by hand for each row. Without the flag no edge begins at the node, and the click
        // with the modifier has no item to change.
        a->node_flags = row.edge_begins ? uint32_t(NODE_LINKED) : 0u;
        editor->map_modified = false;
        editor->clear_selection();
        // The other node is selected so that a change can be seen to empty the selection; a click
        // that changes nothing leaves it selected.
        editor->select_node(b);
        move_to(0.0f, 0.0f);
        press(EDIT_MODE_ITEM_PROPERTIES, EDIT_BUTTON_TOOL, row.modifiers);
        const std::string label =
            std::to_string(row.modifiers) + " answer " + std::to_string(row.answer);
        // With the modifier the template is applied directly and no dialog opens.
        EXPECT_EQ(road->dialogs, row.modifiers ? 0u : 1u) << label;
        EXPECT_EQ(road->look, row.item_look) << label;
        EXPECT_EQ(model->look, row.template_look) << label;
        EXPECT_EQ(model->signs.count() == 0, row.answer == 2) << label;
        EXPECT_EQ((model->state & ITEM_STATE_COPY_SETTINGS) == 0, row.answer == 2) << label;
        EXPECT_EQ(editor->map_modified, row.changed) << label;
        EXPECT_EQ(editor->selection.count() == 0, row.changed) << label;
        // Checked before the release, which would clear the picked node in any case.
        EXPECT_EQ(editor->picked_node.get() == nullptr, row.changed) << label;
        editor->on_mouse_up(EDIT_BUTTON_TOOL);
    }
    // The last row leaves the template in mask mode, so its state is cleared again.
    model->state = 0;
}

TEST_F(edit_mouse_test, a_sign_click_puts_a_sign_in_the_middle_of_a_road_not_a_terrain_edge) {
    node_item_u* a = add_node({0.0f, 0.0f, 0.0f});
    node_item_u* b = add_node({30.0f, 0.0f, 0.0f});
    road_item_u* road = add_road(a, b);
    ASSERT_NE(road, nullptr);
    for (const bool terrain : {true, false}) {
        road->map_flags = terrain ? uint32_t(ROAD_TERRAIN_EDGE) : 0u;
        // The pointer is on the road's start node, yet the sign is expected at 0.5, which is 15 m
        // along the 30 m road.
        move_to(0.0f, 0.0f);
        press(EDIT_MODE_SIGN_ADD);
        editor->on_mouse_up(EDIT_BUTTON_TOOL);
    }
    // Two clicks and one sign: the click on the terrain edge adds none.
    ASSERT_EQ(road->signs.count(), 1u);
    EXPECT_EQ(road->signs[0]->position_coef, 0.5f);
    EXPECT_TRUE(editor->map_modified);
}

} // namespace
} // namespace kelvo
