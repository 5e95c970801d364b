// High-score files: the input served as a mission's high-score file, loaded and written into
// the six rows of a window as the mission selection shows them (text views whose template puts
// the rank, the name and the score side by side), then laid out and drawn with the staged demo
// font. Every row keeps its three fields, whatever the names in the file hold.
#include "screens/mission_selection.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "units/reg_phase.h"
#include "window_fuzz.h"
#include "world/game_data.h"

#include <cstdlib>

using namespace kelvo;

namespace {

constexpr const char* SCORE_PATH = "/home/save/fuzz.sii";
constexpr uint32_t FIRST_ROW = 210;
constexpr uint32_t ROWS = 6;

// A window of the six rows, each a text view of the row template.
std::string rows_script() {
    std::string children, rows;
    for (uint32_t i = 0; i < ROWS; ++i) {
        const std::string id = std::to_string(FIRST_ROW + i);
        children += " my_children[]: .h.r" + id + "\n";
        rows += "ui::text_common : .h.r" + id + " {\n id: " + id +
                "\n coords_b: " + std::to_string(400 + 30 * i) +
                "\n coords_t: " + std::to_string(430 + 30 * i) +
                "\n coords_r: 600\n look_template: .h.row\n my_parent: .h\n}\n";
    }
    return "SiiNunit\n{\nui::window : .h {\n coords_r: 1024\n coords_t: 768\n" + children +
           "}\nui::text_template : .h.row {\n text: \"%0.<offset hshift=40>%1"
           "<offset hshift=300>%2\"\n}\n" +
           rows + "}\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        kelvo_fuzz::start_ui();
        reg_phase_t reg(0);
        reg.apply_unit_type(&high_score_data_u::descriptor);
        reg.apply_unit_type(&high_score_data_table_u::descriptor);
        kelvo_fuzz::input_device().fixed["/ui/fuzz_scores.sii"] = rows_script();
        return true;
    }();
    (void)ready;
    kelvo_fuzz::serve_input(SCORE_PATH, data, size);
    ui::process_t* m = ui::manager();
    if (ui::window_u* window = m->load_script("/ui/fuzz_scores.sii", "scores", "menu", 0)) {
        owner_ptr_t<unit_base_t> held(window);
        m->show_window(window, 0);
        fill_high_score_list(window, FIRST_ROW, SCORE_PATH);
        for (uint32_t i = 0; i < ROWS; ++i) {
            auto* row = ui::unit_as<ui::text_common_u>(window->find_view(FIRST_ROW + i, true));
            if (!row || ui::split_values(row->value.c_str()).size() != 3)
                abort();
        }
        m->update();
        window->render(nullptr);
        m->hide_window(window);
        m->remove_window(window);
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
