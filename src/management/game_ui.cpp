/*
 * Animates the bar of the blinking button, gives two window handlers their behaviour and registers
 * the five classes. In each update a visible blinking button compares its state with the one it
 * last acted on, steps through numbered phases and rebuilds its value text from label, phase and
 * time. The handlers work from string attributes instead: one posts its command when a view
 * changes, the other fills empty lists once and answers a chosen item.
 */
#include "management/game_ui.h"

#include "kernel/cmd/cmd.h"
#include "kernel/msg.h"
#include "kernel/printf_format.h"
#include "kernel/sys/sys.h"
#include "ui/core/ui_view.h"
#include "ui/widgets/ui_list.h"
#include "units/reg_phase.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace kelvo {
namespace {

constexpr float BLINK_STEP = 0.4f;
// The top byte must stay zero, because bar_color ORs the alpha into it.
constexpr uint32_t BAR_RGB = 0xE4C35Eu;

// The table still needs its UAT_END entry, so a class that adds no attributes holds just that one.
#define NO_ATTRIBUTES(cls)                                                                         \
    const unit_attribute_t cls::attributes[] = {{&cls::descriptor, 0, UAT_END, nullptr, ""}}

std::string format_value(const char* fmt, ...) KELVO_PRINTF(1, 2);
// Text longer than 511 characters is cut to fit the buffer, which stays zero-terminated.
std::string format_value(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

// The clamp keeps alpha within one byte and the cast drops the fraction: 0.5 gives 127.5, then
// 0x7F, so the color is 0x7FE4C35E.
uint32_t bar_color(float alpha) {
    return (uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f) << 24) | BAR_RGB;
}

} // namespace

NO_ATTRIBUTES(ui_kbd_button_u);
const unit_descriptor_t ui_kbd_button_u::descriptor =
    unit_describe("ui_kbd_button", "ui_kbd_button_u", &unit_create<ui_kbd_button_u>,
                  &ui::button_common_u::descriptor, ui_kbd_button_u::attributes);

NO_ATTRIBUTES(ui_no_focus_button_u);
const unit_descriptor_t ui_no_focus_button_u::descriptor =
    unit_describe("ui_no_focus_button", "ui_no_focus_button_u", &unit_create<ui_no_focus_button_u>,
                  &ui::button_common_u::descriptor, ui_no_focus_button_u::attributes);

NO_ATTRIBUTES(ui_blinking_button_u);
const unit_descriptor_t ui_blinking_button_u::descriptor =
    unit_describe("ui_blinking_button", "ui_blinking_button_u", &unit_create<ui_blinking_button_u>,
                  &ui::button_common_u::descriptor, ui_blinking_button_u::attributes);

// Only phases 0 and 2 read t. At width 200 and t 0.5, phase 0 gives a bar 100 wide at half alpha.
std::string ui_blinking_button_u::blink_value(const char* label, int32_t phase, float t,
                                              float width) {
    switch (phase) {
    case 0:
        return format_value("%s|<img src=/material/ui/white.mat width=%g yscale=stretch color=%x>",
                            label, double(width * t), bar_color(t));
    case 1:
        return format_value(
            "%s|<img src=/material/ui/white.mat xscale=stretch yscale=stretch color=%x>", label,
            bar_color(1.0f));
    case 2: {
        // The factor brings f to 1 at about t = 0.98, so the bar is gone just before the phase
        // ends. At t 0.5 and width 200, f is 0.51: the bar is shifted by 102 and 98 wide.
        const float f = std::clamp(1.02f * t, 0.0f, 1.0f);
        return format_value("%s|<offset hshift=%g><img src=/material/ui/white.mat width=%g "
                            "yscale=stretch color=%x>",
                            label, double(f * width), double((1.0f - f) * width),
                            bar_color(1.0f - f));
    }
    default:
        return format_value("%s|<ret>", label);
    }
}

void ui_blinking_button_u::update() {
    if (is_visible()) {
        const bool active = button_type == ui::BUTTON_NORMAL ? selected != 0 : checked != 0;
        // Only a change of state starts a phase, from time zero even if it cuts the other one
        // short. A button that changes while hidden starts its phase once it is visible again.
        if (active && !blink_on) {
            blink_time = 0.0f;
            blink_phase = 0;
            blink_on = true;
        } else if (!active && blink_on) {
            blink_on = false;
            blink_time = 0.0f;
            blink_phase = 2;
        }
        if (blink_phase == 0 || blink_phase == 2) {
            blink_time += float(sys_game_dt());
            if (blink_time >= BLINK_STEP) {
                // The new phase, 1 or 3, is still written in this pass and then holds, since this
                // block runs for 0 and 2 only.
                ++blink_phase;
                blink_time -= BLINK_STEP;
            }
            // The label is the first value; the bar follows as the second.
            const std::string first = ui::split_values(value.c_str()).front();
            // The placeholder keeps the built text from starting with the separator.
            const std::string label = first.empty() ? "_" : first;
            const std::string text =
                blink_value(label.c_str(), blink_phase, blink_time / BLINK_STEP,
                            std::fabs(coords_r - coords_l));
            set_values(text.c_str(), button_type == ui::BUTTON_CHECK ? text.c_str() : "");
        }
    }
    ui::button_common_u::update();
}

const unit_attribute_t ui_command_hdl_u::attributes[] = {
    {&ui_command_hdl_u::descriptor, UNIT_ATTRIBUTE_OFFSET(ui_command_hdl_u, command), UAT_STRING,
     nullptr, "command"},
    {&ui_command_hdl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t ui_command_hdl_u::descriptor =
    unit_describe("ui_command_hdl", "ui_command_hdl_u", &unit_create<ui_command_hdl_u>,
                  &ui::handler_u::descriptor, ui_command_hdl_u::attributes);

// The attributes of this class go first, then the base class takes down its own part.
void ui_command_hdl_u::destroy() {
    destroy_attributes(&descriptor);
    ui::handler_u::destroy();
}

// The source view is ignored, so each view of the window triggers the same command. With an empty
// command the event is reported as not handled.
bool ui_command_hdl_u::on_event(ui::view_u*, uint32_t code, const void*) {
    if (code != ui::NOTIFY_CHANGED || !command.c_str()[0])
        return false;
    cmd_post(command.c_str(), CMD_NOW);
    return true;
}

const unit_attribute_t ui_list_demo_hdl_u::attributes[] = {
    {&ui_list_demo_hdl_u::descriptor, UNIT_ATTRIBUTE_OFFSET(ui_list_demo_hdl_u, items), UAT_STRING,
     nullptr, "items"},
    {&ui_list_demo_hdl_u::descriptor, UNIT_ATTRIBUTE_OFFSET(ui_list_demo_hdl_u, command),
     UAT_STRING, nullptr, "command"},
    {&ui_list_demo_hdl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t ui_list_demo_hdl_u::descriptor =
    unit_describe("ui_list_demo_hdl", "ui_list_demo_hdl_u", &unit_create<ui_list_demo_hdl_u>,
                  &ui::handler_u::descriptor, ui_list_demo_hdl_u::attributes);

void ui_list_demo_hdl_u::destroy() {
    destroy_attributes(&descriptor);
    ui::handler_u::destroy();
}

void ui_list_demo_hdl_u::on_update() {
    ui::window_u* w = window();
    if (filled || !w)
        return;
    // Set before the walk, so the fill happens once even if the window has no list yet.
    filled = true;
    const std::vector<std::string> texts = ui::split_values(items.c_str());
    for (const link_ptr_t<ui::view_u>& link : w->layer_list) {
        ui::view_u* v = link.get();
        if (!v || !v->is_kind_of(&ui::list_u::descriptor))
            continue;
        auto* list = static_cast<ui::list_u*>(v);
        // A list that already has items keeps them unchanged.
        if (list->item_count() != 0)
            continue;
        for (const std::string& text : texts) {
            ui::list_item_t item;
            item.text = text;
            item.mask = ui::LIST_FIELD_TEXT;
            list->add_item(item);
        }
    }
}

bool ui_list_demo_hdl_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    if (code != ui::NOTIFY_ITEM_CHOSEN || !data)
        return false;
    // The cast relies on the code check above: only this notification is taken to carry a
    // list_notify_t.
    const auto* chosen = static_cast<const ui::list_notify_t*>(data);
    msg_info("[ui] Item '%s' chosen in view %u.", chosen->text ? chosen->text : "",
             source ? unsigned(source->id) : 0u);
    if (command.c_str()[0])
        cmd_post(command.c_str(), CMD_NOW);
    return false;
}

// The same list serves both phases. A class added here that also has a row in game_unit_types must
// name its step there, or it is applied twice.
bool game_ui_classes(int32_t phase) {
    static const unit_descriptor_t* const classes[] = {
        &ui_kbd_button_u::descriptor,      &ui_no_focus_button_u::descriptor,
        &ui_blinking_button_u::descriptor, &ui_command_hdl_u::descriptor,
        &ui_list_demo_hdl_u::descriptor,
    };
    reg_phase_t reg(phase);
    for (const unit_descriptor_t* cls : classes)
        reg.apply_unit_type(cls);
    return true;
}

} // namespace kelvo
