// UI tests: the markup fixture with the view, window, handler, template and text classes in the
// default unit system, the template manager "ui.template.manager", the UI manager and its "ui"
// command, and helpers that write UI scripts.
#pragma once

#include "kernel/cmd/cmd.h"
#include "render/front/gfx_buffer.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/kmt_fixture.h"
#include "ui/templates/ui_template.h"
#include "units/reg_phase.h"
#include "units/unit_names.h"
#include "units/unit_system.h"

#include <algorithm>
#include <string>

namespace kelvo {

// Events as the input layer delivers them.
inline ui::event_t key_event(uint16_t code, bool pressed, uint8_t modifiers = 0,
                             char character = 0) {
    ui::event_t e;
    e.type = ui::EVENT_KEY;
    e.key.code = code;
    e.key.pressed = pressed;
    e.key.modifiers = modifiers;
    e.key.character = uint8_t(character);
    return e;
}
inline ui::event_t mouse_event(float x, float y, uint32_t buttons = 0, bool pressed = false,
                               bool wheel = false) {
    ui::event_t e;
    e.type = ui::EVENT_MOUSE;
    e.mouse.x = x;
    e.mouse.y = y;
    e.mouse.buttons = buttons;
    e.mouse.pressed = pressed;
    e.mouse.wheel = wheel;
    return e;
}

// The left edge of the vertices queued in queue (1e9 when it holds none).
inline float queued_left(const r_queue_t& queue) {
    float left = 1.0e9f;
    for (r_proto_t* proto : queue.protos)
        for (const buffer_ref_t& ref : proto->streams) {
            const auto* v = static_cast<const p2ct_vertex_t*>(ref.buffer->storage->open());
            for (uint32_t k = 0; k < ref.count; ++k)
                left = std::min(left, v[k].x);
            ref.buffer->storage->close();
        }
    return left;
}

class ui_fixture : public kmt_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(kmt_fixture::SetUp());
        ASSERT_NE(get_default_unit_system(), nullptr);
        apply_classes(0);
        ui::create_manager();
        ASSERT_NE(ui::manager(), nullptr);
        ui::set_screen_size(1024, 768);
    }
    void TearDown() override {
        if (ui::process_t* m = ui::manager()) {
            m->visible_windows.clear();
            m->hidden_windows.clear();
            m->script_windows.clear();
            for (owner_ptr_t<unit_base_t>& p : m->pointers)
                p.reset();
        }
        windows.clear();
        templates.reset();
        unit_flush_deferred_destroy();
        apply_classes(1);
        kmt_fixture::TearDown();
        EXPECT_EQ(ui::manager(), nullptr);
    }

    static void apply_classes(int32_t phase) {
        reg_phase_t reg(phase);
        ui::register_view_classes(reg);
        ui::register_handler_class(reg);
        reg.apply_unit_type(&ui::template_manager_u::descriptor);
        ui::register_widget_classes(reg);
    }

    // The named template manager, with the five families loaded.
    void make_template_manager() {
        unit_base_t* unit =
            get_default_unit_system()->create_unit(&ui::template_manager_u::descriptor);
        ASSERT_NE(unit, nullptr);
        templates = unit;
        ASSERT_TRUE(unit_set_name(true, "ui.template.manager", static_cast<unit_t*>(unit)));
        ui::load_templates(static_cast<ui::template_manager_u*>(unit));
    }

    // A window script of width x height units holding the units in body (children link to
    // ".w").
    static std::string window_script(const std::string& window_body, const std::string& units = "",
                                     float width = 400, float height = 200) {
        return "SiiNunit\n{\nui::window : .w {\n coords_r: " + std::to_string(width) +
               "\n coords_t: " + std::to_string(height) + "\n" + window_body + "}\n" + units +
               "}\n";
    }

    // A window loaded by the manager, owned by the test.
    ui::window_u* load(const std::string& path, const char* name, const char* window_class,
                       uint32_t flags = 0) {
        ui::window_u* w = ui::manager()->load_script(path.c_str(), name, window_class, flags);
        if (w)
            windows.emplace_back(w);
        return w;
    }

    static int32_t run(const std::string& line) { return cmd_execute(line.c_str(), CMD_NOW); }

    std::vector<owner_ptr_t<unit_base_t>> windows;
    owner_ptr_t<unit_base_t> templates;
    captured_messages_t messages;
};

// The fixture of tests whose windows have a handler of the test's own class: the class is
// registered for each test and unregistered after the windows, which hold its units, are gone.
template <typename Handler>
class ui_handler_fixture : public ui_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        reg_phase_t reg(0);
        reg.apply_unit_type(&Handler::descriptor);
    }
    void TearDown() override {
        ui::manager()->visible_windows.clear();
        windows.clear();
        unit_flush_deferred_destroy();
        reg_phase_t unreg(1);
        unreg.apply_unit_type(&Handler::descriptor);
        ui_fixture::TearDown();
    }

    // Loads and shows a window of show_width x show_height with the given children and units
    // and a handler ".w.h" of the class.
    ui::window_u* show(const std::string& children, const std::string& units) {
        write_file("/w.sii", window_script(" window_handler: .w.h\n" + children,
                                           std::string(Handler::descriptor.type_name) +
                                               " : .w.h {\n}\n" + units,
                                           show_width, show_height));
        ui::window_u* w = load("/w.sii", "w", "");
        if (w)
            ui::manager()->show_window(w, 0);
        return w;
    }

    float show_width = 400, show_height = 200;
};

} // namespace kelvo
