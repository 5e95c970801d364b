/*
 * Keeps one render item over four vertices and rewrites their positions at each drawing. The
 * setters just store numbers; the drawing turns the value into a target angle, moves the shown
 * angle toward it and lays the quad out in the view's coordinates before the item is drawn. The
 * content change loads the picture and its pixel size, which gives the quad its size, so the
 * layout must have run before a needle can appear.
 */
#include "screens/ui_gauge.h"

#include "kernel/sys/sys.h"
#include "render/formats/material/r_material.h"
#include "screens/screen_draw.h"
#include "ui/core/ui_widget_util.h"
#include "ui/markup/kmt.h"

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {

// Degrees the needle turns per second of the frame step.
constexpr float SWEEP_SPEED = 150.0f;
constexpr float DEG_TO_RAD = 3.14159265358979f / 180.0f;

} // namespace

const unit_attribute_t ui_gauge_u::attributes[] = {
    UI_WIDGET_ATTR(ui_gauge_u, min, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(ui_gauge_u, max, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(ui_gauge_u, value, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(ui_gauge_u, range, UAT_FLOAT, nullptr),
    UI_WIDGET_ATTR(ui_gauge_u, material, UAT_STRING, nullptr),
    UI_WIDGET_ATTR(ui_gauge_u, xref_pos, UAT_S32, nullptr),
    UI_WIDGET_ATTR(ui_gauge_u, yref_pos, UAT_S32, nullptr),
    UI_WIDGET_ATTR(ui_gauge_u, off_x, UAT_S32, nullptr),
    UI_WIDGET_ATTR(ui_gauge_u, off_y, UAT_S32, nullptr),
    UI_WIDGET_ATTR(ui_gauge_u, smooth_move, UAT_BOOL, nullptr),
    UI_WIDGET_END(ui_gauge_u),
};
const unit_descriptor_t ui_gauge_u::descriptor =
    unit_describe("ui_gauge", "ui_gauge_u", &unit_create<ui_gauge_u>, &ui::view_u::descriptor,
                  ui_gauge_u::attributes);

// The colour goes into the vertices here because the layout of the needle rewrites only positions
// and texture coordinates.
ui_gauge_u::ui_gauge_u(unit_system_t* system) : ui::view_u(system) {
    for (ui::pct_vertex_t& v : vertices)
        v.color = needle_colour;
}

ui_gauge_u::~ui_gauge_u() {
    release_contents();
}

void ui_gauge_u::release_contents() {
    screen_release_proto(proto);
    needle_material.reset();
}

void ui_gauge_u::destroy() {
    release_contents();
    destroy_attributes(&descriptor);
    ui::view_u::destroy();
}

const unit_descriptor_t* ui_gauge_u::get_descriptor() const {
    return &descriptor;
}

bool ui_gauge_u::init_layout() {
    // The item is made once, so a repeated layout keeps it. It starts without a material and must
    // exist before the content change below, which hands it the loaded one.
    if (!proto)
        proto = screen_make_proto(&vertex_pair, nullptr, nullptr, kmt_ortho_packets());
    on_change(ui::CHANGE_CONTENT);
    return ui::view_u::init_layout();
}

void ui_gauge_u::on_change(uint32_t flags) {
    if (flags & ui::CHANGE_CONTENT) {
        needle_material = screen_load_material(material.c_str());
        // Zeroed first, so that a material that fails to load leaves no size of the previous
        // picture behind.
        picture_width = picture_height = 0;
        if (c_item_t* item = needle_material.get()) {
            material_lock_t locked(item);
            if (material_t* m = locked.data())
                m->get_size(picture_width, picture_height);
        }
        // Done for a null material too, so that the item does not keep the one just replaced.
        if (proto)
            proto->set_material(needle_material.get());
    }
    ui::view_u::on_change(flags);
}

float ui_gauge_u::set_min(float degrees) {
    const float old = min;
    min = std::clamp(degrees, 0.0f, 360.0f);
    return old;
}

float ui_gauge_u::set_max(float degrees) {
    const float old = max;
    max = std::clamp(degrees, 0.0f, 360.0f);
    return old;
}

// With a range of 100, 130 is stored as 100 and -5 as 0. std::clamp would be undefined for a
// negative range, whose upper bound lies below 0.
float ui_gauge_u::set_value(float v) {
    const float old = value;
    // A negative range keeps the value at 0.
    value = std::max(0.0f, std::min(v, range));
    return old;
}

float ui_gauge_u::set_range(float r) {
    const float old = range;
    range = r;
    return old;
}

void ui_gauge_u::set_colour(uint32_t colour) {
    needle_colour = colour;
}

float ui_gauge_u::set_value_now(float v) {
    const float old = set_value(v);
    jump = true;
    return old;
}

float ui_gauge_u::target_angle() const {
    // A gauge without a range stays at min instead of drawing a needle of no number.
    const float fraction = range != 0.0f ? value / range : 0.0f;
    // With min -90, max 90 and range 100, a value of 25 gives -90 + 0.25 * 180 = -45 degrees. A
    // max below min turns the needle the other way as the value grows.
    return min + fraction * (max - min);
}

void ui_gauge_u::update_needle(float dt) {
    const float a = target_angle();
    if (jump || !smooth_move) {
        shown_angle = a;
        jump = false;
    } else {
        // A step of 0.1 s allows 15 degrees; a negative dt moves nothing. The min and max below
        // stop the needle on the target instead of letting it swing past.
        const float step = SWEEP_SPEED * std::max(dt, 0.0f);
        shown_angle =
            a > shown_angle ? std::min(shown_angle + step, a) : std::max(shown_angle - step, a);
    }
    const float w = float(picture_width), h = float(picture_height);
    const float xr = float(xref_pos), yr = float(yref_pos);
    // Corners relative to the pivot, which is counted in pixels from the picture's left and top
    // edges. A 20 x 100 picture with its pivot at (10, 90) spans x -10 to 10 and y 90 down to -10.
    const float corners[4][2] = {{-xr, yr}, {w - xr, yr}, {-xr, yr - h}, {w - xr, yr - h}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Turned clockwise on the screen (y up) by the shown angle.
    const float c = std::cos(-shown_angle * DEG_TO_RAD), s = std::sin(-shown_angle * DEG_TO_RAD);
    const kmt_rect_t rect = view_rect();
    const float cx = 0.5f * (rect.left + rect.right) + float(off_x);
    const float cy = 0.5f * (rect.top + rect.bottom) + float(off_y);
    for (uint32_t i = 0; i < 4; ++i) {
        const float x = corners[i][0], y = corners[i][1];
        vertices[i].x = cx + x * c - y * s;
        vertices[i].y = cy + x * s + y * c;
        vertices[i].z = 0.0f;
        vertices[i].u = uv[i][0];
        vertices[i].v = uv[i][1];
    }
}

void ui_gauge_u::render(r_context_t* target) {
    if (!needle_material.get() || !is_visible())
        return;
    // The needle moves only when it is drawn: a hidden gauge holds its shown angle, and a
    // requested jump waits until it is visible again.
    update_needle(float(sys_game_dt()));
    screen_draw_proto(root_window(), proto, target);
}

} // namespace kelvo
