// UI scripts: the input loaded as a window tree with the view, window, handler, template and
// widget classes, then shown by the UI manager, laid out with the markup engine over the staged
// demo data (with its font), drawn into its layer batches, fed mouse, wheel and key events
// through the manager, laid out again for a wide screen, searched and removed as the game would.
#include "ufs/ufs.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt.h"
#include "ui/templates/ui_template.h"
#include "units/reg_phase.h"
#include "window_fuzz.h"

using namespace kelvo;

namespace {

// A frame of the game: the windows update, then draw their layer batches.
void frame(ui::window_u* window) {
    ui::manager()->update();
    window->render(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_ui();
    owner_ptr_t<unit_base_t> root(
        ui::load_unit_tree(kelvo_fuzz::serve_input("/ui/input.sii", data, size)));
    if (auto* window = static_cast<ui::window_u*>(root.get())) {
        ui::process_t* m = ui::manager();
        window->init_layout();
        m->show_window(window, 0);
        frame(window);
        // A move, a click, a wheel step each way, and Tab, Enter and Escape.
        ui::event_t events[9];
        for (int i = 0; i < 5; ++i) {
            events[i].type = ui::EVENT_MOUSE;
            events[i].mouse.x = 50;
            events[i].mouse.y = 50;
            events[i].mouse.buttons = i == 1 || i == 2 ? 1 : 0;
            events[i].mouse.pressed = i == 1 || i == 3;
            events[i].mouse.wheel = i >= 3;
        }
        const uint16_t keys[] = {15, 28, 28, 1};
        for (int i = 5; i < 9; ++i) {
            events[i].type = ui::EVENT_KEY;
            events[i].key.code = keys[i - 5];
            events[i].key.pressed = i != 7;
        }
        for (const ui::event_t& event : events) {
            m->queue_event(event);
            m->dispatch_events();
            frame(window);
        }
        window->find_view(1, true);
        window->move_by(3, 4, 3);
        // The screen turns wide: the keep-aspect space changes and everything is laid out again.
        ui::set_screen_size(1280, 720);
        m->broadcast_recache();
        frame(window);
        ui::set_screen_size(1024, 768);
        m->broadcast_recache();
        m->remove_window(window);
    }
    root.reset();
    kelvo_fuzz::flush_resources();
    return 0;
}
