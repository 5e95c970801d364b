// Advertisement files: the input served as the language's advertisement file and loaded by the
// shared menu bar's handler in a window with its ticker portal and headline, then driven through
// the ticker for a minute of frames of a quarter second, so that the adverts' texts reach the
// text views and are laid out and drawn with the staged demo font.
#include "screens/shared_menu.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/markup/kmt.h"
#include "ui/templates/ui_template.h"
#include "units/reg_phase.h"
#include "window_fuzz.h"

using namespace kelvo;

namespace {

constexpr const char* SHARED_SCRIPT =
    "SiiNunit\n{\nui::window : .s {\n coords_r: 1024\n coords_t: 768\n"
    " window_handler: .s.h\n my_children[]: .s.bar\n}\n"
    "ui::group : .s.bar {\n id: 10\n coords_r: 1024\n coords_b: 692\n coords_t: 992\n"
    " my_children[]: .s.ticker\n my_children[]: .s.headline\n my_parent: .s\n}\n"
    "ui::portal : .s.ticker {\n id: 350\n coords_l: 219\n coords_r: 805\n coords_b: 700\n"
    " coords_t: 730\n child_path: \"/ui/fuzz_ticker.sii\"\n my_parent: .s.bar\n}\n"
    "ui::text_common : .s.headline {\n id: 360\n coords_l: 212\n coords_r: 812\n"
    " coords_b: 732\n coords_t: 766\n value: \"1|00ffffff| \"\n my_parent: .s.bar\n}\n"
    "shared_menu : .s.h {\n}\n}\n";
constexpr const char* TICKER_SCRIPT =
    "SiiNunit\n{\nui::window : .t {\n coords_r: 8000\n coords_t: 30\n my_children[]: .t.x\n}\n"
    "ui::text_common : .t.x {\n id: 100\n coords_r: 8000\n coords_t: 30\n value: \" \"\n"
    " my_parent: .t\n}\n}\n";
constexpr int FRAMES = 240;
constexpr float FRAME_STEP = 0.25f;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        kelvo_fuzz::start_ui();
        reg_phase_t reg(0);
        reg.apply_unit_type(&base_menu_u::descriptor);
        reg.apply_unit_type(&advert_msg_u::descriptor);
        reg.apply_unit_type(&shared_menu_u::descriptor);
        kelvo_fuzz::input_device().fixed["/ui/fuzz_shared.sii"] = SHARED_SCRIPT;
        kelvo_fuzz::input_device().fixed["/ui/fuzz_ticker.sii"] = TICKER_SCRIPT;
        return true;
    }();
    (void)ready;
    kelvo_fuzz::serve_input("/script/en_us/advertisement/advertisement.sii", data, size);
    ui::process_t* m = ui::manager();
    if (ui::window_u* window = m->load_script("/ui/fuzz_shared.sii", "shared", "menu", 0)) {
        owner_ptr_t<unit_base_t> held(window);
        m->show_window(window, 0);
        if (auto* bar = ui::unit_as<shared_menu_u>(window->handler()))
            for (int i = 0; i < FRAMES; ++i) {
                bar->run_ticker(FRAME_STEP);
                m->update();
                window->render(nullptr);
            }
        m->hide_window(window);
        m->remove_window(window);
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
