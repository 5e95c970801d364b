// UI scripts: the input loaded as a window tree with the view, window, handler, template and
// widget classes, then laid out, shown, updated, fed mouse and key events, searched and hidden
// as the UI manager would.
#include "fuzz_support.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "units/reg_phase.h"
#include "units/unit_system.h"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        kelvo_fuzz::start_memory_server();
        // The windows' own unit system, the default one as in the game.
        auto* system = new unit_system_t(new unit_bank_t);
        set_default_unit_system(system);
        reg_phase_t reg(0);
        ui::register_view_classes(reg);
        ui::register_handler_class(reg);
        ui::register_widget_classes(reg);
        ui::ui_nav_map = &ui::nav_map_default;
        return true;
    }();
    (void)ready;
    owner_ptr_t<unit_base_t> root(
        ui::load_unit_tree(kelvo_fuzz::serve_input("/ui/input.sii", data, size)));
    if (auto* window = static_cast<ui::window_u*>(root.get())) {
        window->init_layout();
        window->set_visible(true);
        window->update();
        // A move, a click and Tab, Enter and Escape.
        ui::event_t events[7];
        for (int i = 0; i < 3; ++i) {
            events[i].type = ui::EVENT_MOUSE;
            events[i].mouse.x = 50;
            events[i].mouse.y = 50;
            events[i].mouse.buttons = i ? 1 : 0;
            events[i].mouse.pressed = i == 1;
        }
        const uint16_t keys[] = {15, 28, 28, 1};
        for (int i = 3; i < 7; ++i) {
            events[i].type = ui::EVENT_KEY;
            events[i].key.code = keys[i - 3];
            events[i].key.pressed = i != 5;
        }
        for (ui::event_t& event : events) {
            window->handle_event(event);
            window->update();
        }
        window->find_view(1, true);
        window->move_by(3, 4, 3);
        window->invalidate(ui::INVALIDATE_RECACHE);
        window->set_visible(false);
    }
    root.reset();
    kelvo_fuzz::flush_resources();
    return 0;
}
