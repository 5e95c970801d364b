// The editor's overlays, drawn as the render step draws them: the top camera 100 m over the
// origin, the game's drawable 1024 x 768. Pins over road nodes (one per shared node, batched by
// material), the full icon arena and its overflow message, the city labels, the bus line and
// the start marker, and the hover text of the status line.
#include "editor_fixture.h"

#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "management/game_proc.h"
#include "render/formats/font/r_font.h"
#include "render/front/r_matrix.h"
#include "render/lines/lines.h"
#include "render/render_fake.h"
#include "ui/markup/kmt.h"
#include "world/items/area_items.h"

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The editor with its status line recorded.
class overlay_editor_u : public edit_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&overlay_editor_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit overlay_editor_u(unit_system_t* system) : edit_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void show_status(const char* text) override { statuses.emplace_back(text); }

    std::vector<std::string> statuses;
};
inline const unit_descriptor_t overlay_editor_u::descriptor =
    unit_describe("overlay_editor", "overlay_editor_u", &unit_create<overlay_editor_u>,
                  &edit_ctrl_u::descriptor, overlay_editor_u::attributes);

// An icon as the buffer holds it: the material that starts its batch ("" for an item that
// continues one) and its centre.
struct overlay_icon_t {
    std::string material;
    float x, y;
    bool operator==(const overlay_icon_t&) const = default;
};
std::ostream& operator<<(std::ostream& out, const overlay_icon_t& icon) {
    return out << "{" << icon.material << " " << icon.x << " " << icon.y << "}";
}

constexpr float OVERLAY_EYE = 100.0f;
// Screen units per metre on the ground at the eye's height: the 1024 wide screen spans
// 2 x 100 x tan 35 degrees.
const float OVERLAY_UNITS = 512.0f / (OVERLAY_EYE * std::tan(35.0f * 3.14159265f / 180.0f));

class edit_overlays_test : public editor_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(editor_fixture::SetUp());
        bank.register_type(&font_u::descriptor);
        render_module_start();
        context.output_width = 1024;
        context.output_height = 768;
        game = std::make_unique<game_proc_t>();
        game->context = &context;
        overlays = static_cast<overlay_editor_u*>(editor.get());
        // The top camera straight down over the origin, as the render step sets the camera.
        top_camera_u* top = editor->top();
        top->position = {0.0f, OVERLAY_EYE, 0.0f};
        top->orientation = quat_from_axis_angle(1.57079633f, {-1.0f, 0.0f, 0.0f});
        const placement_t eye{top->position, top->orientation};
        gfx_camera_stack().top_entry().matrix = placement_inverse_matrix(eye);
        gfx_camera_stack().top_entry().inverse = placement_matrix(eye);
        gfx_camera_changed();
        ASSERT_TRUE(kmt_init());
    }
    void TearDown() override {
        kmt_shutdown();
        lines_done();
        game.reset();
        gfx_stacks_reset();
        editor_fixture::TearDown();
    }
    const unit_descriptor_t* editor_descriptor() override {
        bank.register_type(&overlay_editor_u::descriptor);
        return &overlay_editor_u::descriptor;
    }

    // A road between two nodes given by their x (on the z = 0 line), drawn in a pooled segment.
    road_item_u* pooled_road(node_item_u* start, node_item_u* end) {
        road_item_u* road = add_road(start, end);
        segment_t* segment = editor->take_segment();
        EXPECT_NE(segment, nullptr);
        if (segment)
            segment->item = road;
        return road;
    }
    node_item_u* node_at(float x) { return add_node({x, 0.0f, 0.0f}); }
    static float screen_x(float x) { return 512.0f + x * OVERLAY_UNITS; }

    std::vector<overlay_icon_t> icons() {
        std::vector<overlay_icon_t> out;
        kmt_buffer_t& b = editor->icon_buffer;
        b.rewind();
        while (kmt_item_t* item = b.next_item()) {
            EXPECT_EQ(item->page, KMT_PAGE_IMAGE);
            EXPECT_FLOAT_EQ(item->quad.right - item->quad.left, 12.0f);
            EXPECT_FLOAT_EQ(item->quad.top - item->quad.bottom, 12.0f);
            const char* name = item->name();
            out.push_back({name ? name : "", std::round((item->quad.left + 6.0f) * 10.0f) / 10.0f,
                           std::round((item->quad.bottom + 6.0f) * 10.0f) / 10.0f});
        }
        return out;
    }
    static float rounded(float v) { return std::round(v * 10.0f) / 10.0f; }
    size_t overflows() const {
        size_t n = 0;
        for (const std::string& text : messages.texts(MSG_WARNING))
            n += text.rfind("ui_pins buffer overflow for function ", 0) == 0;
        return n;
    }

    render_fake::call_log_t log;
    render_fake::fake_device_t device{"dev", nullptr};
    render_fake::fake_context_t context{&device, &log};
    std::unique_ptr<game_proc_t> game;
    overlay_editor_u* overlays = nullptr;
};

const std::string OVERLAY_PIN_IN = "/material/editor/ico_node_in.mat";
const std::string OVERLAY_PIN_NO_TRAFFIC = "/material/editor/ico_node_in_nt.mat";
const std::string OVERLAY_PIN_ALL = "/material/editor/ico_node_all.mat";
const std::string OVERLAY_PIN_SEL = "/material/editor/ico_node_sel.mat";

TEST_F(edit_overlays_test, a_node_shared_by_two_roads_gets_one_pin_of_the_road_leaving_it) {
    node_item_u* a = node_at(-10.0f);
    node_item_u* b = node_at(0.0f);
    node_item_u* c = node_at(10.0f);
    pooled_road(a, b);
    road_item_u* second = pooled_road(b, c);
    second->map_flags |= ROAD_NO_TRAFFIC;
    ASSERT_TRUE(a->node_flags & NODE_LINKED);
    ASSERT_TRUE(b->node_flags & NODE_LINKED);
    ASSERT_FALSE(c->node_flags & NODE_LINKED);
    editor->draw(0.1f);
    const float xa = rounded(screen_x(-10.0f)), xc = rounded(screen_x(10.0f));
    EXPECT_EQ(icons(), (std::vector<overlay_icon_t>{{OVERLAY_PIN_IN, xa, 384.0f},
                                                    {OVERLAY_PIN_NO_TRAFFIC, 512.0f, 384.0f},
                                                    {OVERLAY_PIN_ALL, xc, 384.0f}}));

    // The current node, and in the edge tool's second step a node near the cursor, show as
    // current; nodes of one kind in a row share their batch.
    struct row_t {
        node_item_u* picked;
        uint32_t tool_state;
        vec3_t cursor;
        std::string last;
    } rows[] = {
        {c, 0, {50.0f, 0.0f, 0.0f}, OVERLAY_PIN_SEL},
        {nullptr, 1, {10.2f, 0.0f, 0.2f}, OVERLAY_PIN_SEL},
        {nullptr, 0, {10.0f, 0.0f, 0.0f}, OVERLAY_PIN_ALL},
        {nullptr, 1, {10.4f, 0.0f, 0.0f}, OVERLAY_PIN_ALL},
    };
    for (const row_t& row : rows) {
        editor->picked_node = row.picked;
        editor->tool_state = row.tool_state;
        editor->cursor = row.cursor;
        editor->draw(0.1f);
        const std::vector<overlay_icon_t> drawn = icons();
        ASSERT_EQ(drawn.size(), 3u);
        EXPECT_EQ(drawn[2].material, row.last) << row.tool_state << " " << row.cursor.x;
    }
    second->map_flags &= ~ROAD_NO_TRAFFIC;
    editor->picked_node = nullptr;
    editor->tool_state = 0;
    editor->draw(0.1f);
    EXPECT_EQ(icons(), (std::vector<overlay_icon_t>{{OVERLAY_PIN_IN, xa, 384.0f},
                                                    {"", 512.0f, 384.0f},
                                                    {OVERLAY_PIN_ALL, xc, 384.0f}}));

    // No pins from a zoom of 0.2 on, nor with the free camera.
    editor->draw(0.2f);
    EXPECT_TRUE(icons().empty());
    editor->select_camera(EDIT_CAMERA_FREE);
    editor->draw(0.1f);
    EXPECT_TRUE(icons().empty());
}

TEST_F(edit_overlays_test, items_in_view_and_cut_planes_get_the_pins_of_their_kind) {
    struct listed_t {
        int32_t type;
        float x;
        const char* material;
    } listed[] = {{KDOP_ITEM_MISSION_POINT, -20.0f, "/material/editor/ico_node_mission.mat"},
                  {KDOP_ITEM_BUS_STOP, -10.0f, "/material/editor/ico_node_start.mat"},
                  {KDOP_ITEM_MODEL, 10.0f, "/material/editor/ico_node_item.mat"}};
    for (const listed_t& item : listed) {
        kdop_item_u* made = add_item(item.type, node_at(item.x));
        ASSERT_NE(made, nullptr) << item.type;
        editor->active_items.push_back(link_ptr_t<kdop_item_u>(made));
    }
    kdop_item_u* plane = add_item(KDOP_ITEM_CUT_PLANE, node_at(20.0f), node_at(30.0f));
    ASSERT_NE(plane, nullptr);
    editor->cut_plane_list.push_back(link_ptr_t<kdop_item_u>(plane));

    // The first pin of each item (a batch of its own) names its kind's material and stands on
    // the item's node.
    auto batches = [&] {
        std::vector<overlay_icon_t> named;
        for (const overlay_icon_t& icon : icons())
            if (!icon.material.empty())
                named.push_back(icon);
        return named;
    };
    editor->draw(0.1f);
    EXPECT_EQ(batches(), (std::vector<overlay_icon_t>{
                             {listed[0].material, rounded(screen_x(-20.0f)), 384.0f},
                             {listed[1].material, rounded(screen_x(-10.0f)), 384.0f},
                             {listed[2].material, rounded(screen_x(10.0f)), 384.0f},
                             {"/material/editor/ico_node_cut.mat", rounded(screen_x(20.0f)),
                              384.0f}}));
    // In the bus-line mode only the stops.
    editor->set_mode(EDIT_MODE_BUS_LINE_ADD);
    editor->draw(0.1f);
    EXPECT_EQ(icons(), (std::vector<overlay_icon_t>{
                           {listed[1].material, rounded(screen_x(-10.0f)), 384.0f}}));
    editor->cut_plane_list.clear();
    editor->active_items.clear();
}

TEST_F(edit_overlays_test, a_full_arena_keeps_the_first_pins_and_reports_each_later_road_once) {
    // Three roads apart, each an edge-start pin and an end pin: every pin starts a batch.
    for (float x : {-30.0f, 0.0f, 30.0f})
        pooled_road(node_at(x), node_at(x + 10.0f));
    // Room for three batches: the first road, the start of the second.
    ASSERT_TRUE(editor->icon_buffer.create(3 * kmt_item_stride(KMT_NAME_PAYLOAD)));
    editor->draw(0.1f);
    const std::vector<overlay_icon_t> drawn = icons();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[2].x, rounded(screen_x(0.0f)));
    // The second road's end pin and the third road: one message each.
    EXPECT_EQ(
        messages.count("ui_pins buffer overflow for function generate_geometry_pins", MSG_WARNING),
        2u);
    // The next frames overflow the same way, silently.
    editor->draw(0.1f);
    editor->draw(0.1f);
    EXPECT_EQ(icons().size(), 3u);
    EXPECT_EQ(overflows(), 2u);
    // A frame without an overflow, and the next overflow is reported again.
    editor->draw(0.3f);
    editor->draw(0.1f);
    EXPECT_EQ(overflows(), 4u);
}

TEST_F(edit_overlays_test, a_city_label_is_centred_above_its_city_and_its_name_is_plain_text) {
    // A monospace font: every glyph at offset (0, 0), six units apart.
    std::string font = "vert_span : 16\nline_spacing : 3\n";
    for (int c = 32; c < 127; ++c)
        font += "$" + std::to_string(c) + ", 0, 0, 5, 12, 0, 0, 6\n";
    write_file("/system/font/default.font", font);
    kmt_shutdown();
    ASSERT_TRUE(kmt_init());

    owner_ptr_t<city_data_u> data(
        static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor)));
    ASSERT_NE(data.get(), nullptr);
    data->city_name = "Bay<br>Sea"; // ten characters, one of them a tag
    auto* city =
        static_cast<city_item_u*>(add_item(KDOP_ITEM_CITY, add_node({10.0f, 0.0f, -5.0f})));
    ASSERT_NE(city, nullptr);
    city->city = data.get();
    editor->active_items.push_back(link_ptr_t<kdop_item_u>(city));

    editor->draw(0.5f);
    std::vector<kmt_rect_t> cells;
    kmt_buffer_t& labels = editor->label_buffer;
    labels.rewind();
    while (kmt_item_t* item = labels.next_item())
        if (!item->hidden() && !item->is_image())
            cells.push_back(item->cell);
    // Every character on one line, from 30 units left of the centre and 50 above it (the layout
    // snaps the pen to whole units).
    ASSERT_EQ(cells.size(), 10u);
    const float x = screen_x(10.0f), y = 384.0f + 5.0f * OVERLAY_UNITS;
    EXPECT_NEAR(cells[0].left, x - 30.0f, 0.5f);
    EXPECT_NEAR(cells[0].top, y + 50.0f, 0.5f);
    EXPECT_NEAR(cells[9].left, x - 30.0f + 9.0f * 6.0f, 0.5f);
    EXPECT_EQ(cells[9].top, cells[0].top);

    // A city out of view has no label.
    city->get_node(0)->position = {500.0f, 0.0f, 0.0f};
    editor->draw(0.5f);
    labels.rewind();
    EXPECT_EQ(labels.next_item(), nullptr);
    city->city = nullptr;
}

// Zoomed far out the camera stands above the standard far plane: the labels project with the
// depth range the view is drawn with.
TEST_F(edit_overlays_test, a_city_label_shows_from_a_camera_beyond_the_standard_far_plane) {
    owner_ptr_t<city_data_u> data(
        static_cast<city_data_u*>(units.create_unit(&city_data_u::descriptor)));
    ASSERT_NE(data.get(), nullptr);
    data->city_name = "Town";
    auto* city = static_cast<city_item_u*>(add_item(KDOP_ITEM_CITY, add_node({0.0f, 0.0f, 0.0f})));
    ASSERT_NE(city, nullptr);
    city->city = data.get();
    editor->active_items.push_back(link_ptr_t<kdop_item_u>(city));
    top_camera_u* top = editor->top();
    top->position = {0.0f, 3000.0f, 0.0f};
    const placement_t eye{top->position, top->orientation};
    gfx_camera_stack().top_entry().matrix = placement_inverse_matrix(eye);
    gfx_camera_stack().top_entry().inverse = placement_matrix(eye);
    gfx_camera_changed();
    game->main_viewport.z_near = 1.0f;
    game->main_viewport.z_far = 3600.0f;
    game->main_viewport.fov_deg = 70.0f;

    editor->draw(0.3f);
    EXPECT_GT(editor->label_buffer.count, 0u);
    city->city = nullptr;
}

TEST_F(edit_overlays_test, the_bus_line_joins_consecutive_valid_stops_in_mode_14) {
    for (float x : {0.0f, 10.0f, 20.0f})
        node_at(x);
    struct row_t {
        uint32_t mode;
        std::vector<uint32_t> line;
        uint32_t pages;
    } rows[] = {
        {EDIT_MODE_BUS_LINE_ADD, {0}, 0},
        {EDIT_MODE_BUS_LINE_ADD, {0, 7, 2}, 0},
        {EDIT_MODE_BUS_LINE_ADD, {0, 1}, 1},
        {EDIT_MODE_NONE, {0, 1, 2}, 0},
    };
    for (const row_t& row : rows) {
        editor->tool = int32_t(row.mode);
        editor->bus_line.clear();
        for (uint32_t index : row.line)
            editor->bus_line.prepend_copy(editor->bus_line.count(), index);
        editor->draw_start_marker_and_bus_line();
        EXPECT_EQ(lines_page_count(), row.pages) << row.line.size() << " stops, mode " << row.mode;
        lines_done();
    }
}

TEST_F(edit_overlays_test, the_start_marker_is_a_box_of_two_metres_standing_on_the_start) {
    editor->map_vector = {5.0f, 1.0f, -3.0f};
    editor->build_start_marker();
    const vec3_t expected[EDITOR_START_CORNERS] = {
        {4.0f, 1.0f, -2.0f}, {6.0f, 1.0f, -2.0f}, {6.0f, 1.0f, -4.0f}, {4.0f, 1.0f, -4.0f},
        {4.0f, 3.0f, -2.0f}, {6.0f, 3.0f, -2.0f}, {6.0f, 3.0f, -4.0f}, {4.0f, 3.0f, -4.0f},
    };
    for (uint32_t i = 0; i < EDITOR_START_CORNERS; ++i) {
        EXPECT_EQ(editor->start_corners[i].x, expected[i].x) << i;
        EXPECT_EQ(editor->start_corners[i].y, expected[i].y) << i;
        EXPECT_EQ(editor->start_corners[i].z, expected[i].z) << i;
    }
}

TEST_F(edit_overlays_test, the_status_line_keeps_the_first_hover_text_until_the_nodes_are_left) {
    node_item_u* a = node_at(0.0f);
    node_item_u* b = node_at(10.0f);
    node_item_u* c = node_at(20.0f);
    road_item_u* first = add_road(a, b);
    road_item_u* second = add_road(b, c);
    first->length = 10.0f;
    second->length = 12.345f;
    auto* city = add_item(KDOP_ITEM_CITY, node_at(40.0f));
    ASSERT_NE(city, nullptr);

    struct step_t {
        node_item_u* hover;
        std::vector<std::string> statuses;
    } steps[] = {
        {a, {"Road:0, len:10.00m"}},
        {b, {}}, // another road, still on a node
        {c, {}}, // the end node has no road leaving it
        {nullptr, {" "}},
        {nullptr, {}},
        {c, {}}, // nothing leaves it: no text
        {b, {"Road:1, len:12.35m"}},
        {nullptr, {" "}},
        {city->get_node(0), {"city:2"}},
    };
    for (const step_t& step : steps) {
        overlays->statuses.clear();
        editor->hover_node = step.hover;
        editor->update_hover_info();
        EXPECT_EQ(overlays->statuses, step.statuses)
            << (step.hover ? step.hover->position.x : -1.0f);
    }
}

} // namespace
} // namespace kelvo
