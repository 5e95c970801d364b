// High-score files: the input stands as a mission's high-score file in a writable home folder.
// It is written into the six rows of a window as the mission selection shows them (text views of
// the demo data's row look: the rank, the name and the score side by side), then laid out and
// drawn with the staged demo font; every row keeps its three fields, whatever the names in the
// file hold. Then two debriefings end over it, one with a total that enters any table that loads
// and one with a total taken from the input's size: the high-score step inserts and saves, and
// the name step stores a typed name that looks like markup and a format. Each sequence ends; an
// entry is found again with its name and total; a file that did not load is left as it was
// without an entry, and kept beside the new table ("<name>.bad") with one.
#include "mission/debriefing.h"
#include "screens/mission_selection.h"
#include "ui/console/ui_inputline.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "units/reg_phase.h"
#include "units/unit_names.h"
#include "window_fuzz.h"
#include "world/game_data.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

using namespace kelvo;

namespace {

constexpr const char* SCORE_PATH = "/home/save/fuzz.sii";
constexpr uint32_t ROWS = 6;
constexpr uint32_t NAME_LIMIT = 16;
constexpr const char* TYPED_NAME = "<b>%s%n|@@ui_play@@\\\"x";
constexpr float FRAME = 0.25f;
constexpr int MAX_FRAMES = 200;

// The window of the debriefing's views the fuzz needs: the six rows and, over each, a name
// group with its line.
std::string window_script() {
    std::string children, units;
    for (uint32_t i = 0; i < ROWS; ++i) {
        const std::string row = std::to_string(DEBRIEFING_SCORE_LIST + i);
        const std::string group = std::to_string(DEBRIEFING_NAME_GROUP + 2 * i);
        const std::string line = std::to_string(DEBRIEFING_NAME_LINE + 2 * i);
        const std::string bottom = std::to_string(400 + 30 * i), top = std::to_string(430 + 30 * i);
        children += " my_children[]: .h.r" + row + "\n my_children[]: .h.g" + group + "\n";
        units += "ui::text_common : .h.r" + row + " {\n id: " + row + "\n coords_b: " + bottom +
                 "\n coords_t: " + top +
                 "\n coords_r: 600\n look_template: ui.template.text.score_row\n"
                 " my_parent: .h\n}\n";
        units += "ui::group : .h.g" + group + " {\n id: " + group +
                 "\n coords_l: 40\n coords_r: " + "400\n coords_b: " + bottom +
                 "\n coords_t: " + top + "\n my_children[]: .h.l" + line + "\n my_parent: .h\n}\n";
        units += "ui::inputline : .h.l" + line + " {\n id: " + line +
                 "\n coords_l: 40\n coords_r: 400\n coords_b: " + bottom + "\n coords_t: " + top +
                 "\n limit: " + std::to_string(NAME_LIMIT) + "\n my_parent: .h.g" + group + "\n}\n";
    }
    return "SiiNunit\n{\nui::window : .h {\n coords_r: 1024\n coords_t: 768\n" + children + "}\n" +
           units + "}\n";
}

// The game around the debriefing: the window, its handler's two flags and the mission
// selection's list.
struct fuzz_host_t : debriefing_host_t {
    ui::window_u* hud_window() override { return window; }
    void stop_actor_input() override {}
    void set_debriefing_mission(const char*) override {}
    void begin_debriefing() override {}
    void end_debriefing() override { ++ends; }
    bool name_confirmed() override { return confirmed; }
    void set_name_confirmed() override { confirmed = true; }
    void set_name_entry_over() override {}
    void fill_high_score_list(ui::window_u* w, uint32_t first_id,
                              const high_score_data_table_u* table) override {
        kelvo::fill_high_score_list(w, first_id, table);
    }

    ui::window_u* window = nullptr;
    bool confirmed = false;
    int ends = 0;
};

struct fuzz_home_t {
    std::filesystem::path folder;
    std::filesystem::path file;
};

const fuzz_home_t& home() {
    static const fuzz_home_t made = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "high_score_fuzz_XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            abort();
        static std::filesystem::path folder;
        folder = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        std::filesystem::create_directories(folder / "save");
        if (!ufs_mount(false, folder.c_str(), FS_TYPE_HOST_DIR, "/home", 1))
            abort();
        return fuzz_home_t{folder, folder / "save" / "fuzz.sii"};
    }();
    return made;
}

void write_input(const std::string& bytes) {
    std::ofstream out(home().file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        abort();
}

std::string read_host(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void check_rows(ui::window_u* window) {
    for (uint32_t i = 0; i < ROWS; ++i) {
        auto* row =
            ui::unit_as<ui::text_common_u>(window->find_view(DEBRIEFING_SCORE_LIST + i, true));
        if (!row || ui::split_values(row->value.c_str()).size() != 3)
            abort();
    }
}

// One debriefing with total over the file of bytes.
void debrief(ui::window_u* window, const std::string& bytes, int32_t total) {
    write_input(bytes);
    owner_ptr_t<high_score_data_table_u> before(high_score_load(SCORE_PATH));
    const bool loads = before.get() && !before->load_failed;
    before.reset();

    fuzz_host_t host;
    host.window = window;
    debriefing_set_host(&host);
    for (uint32_t i = 0; i < ROWS; ++i)
        if (auto* line =
                ui::unit_as<ui::inputline_u>(window->find_view(DEBRIEFING_NAME_LINE + 2 * i, true)))
            line->text = std::string(TYPED_NAME) + TYPED_NAME;
    owner_ptr_t<unit_base_t> rows(create_unit_default(&debriefing_data_table_u::descriptor));
    auto* table = static_cast<debriefing_data_table_u*>(rows.get());
    table->add_row("@@ui_mission_time@@", 3, total, '#');
    table->high_score_path.assign(SCORE_PATH);
    owner_ptr_t<unit_base_t> unit(create_unit_default(&mission_debriefing_u::descriptor));
    auto* d = static_cast<mission_debriefing_u*>(unit.get());
    d->start(table, "mission.fuzz");
    d->reveal_rows();
    for (int n = 0; n < MAX_FRAMES && d->state != DEBRIEFING_DONE; ++n) {
        if (d->state == DEBRIEFING_NAME_WAIT)
            host.confirmed = true;
        d->update(FRAME);
    }
    if (d->state != DEBRIEFING_DONE || host.ends != 1)
        abort();
    check_rows(window);
    std::filesystem::path kept = home().file;
    kept += ".bad";
    if (!loads) {
        // Never written over: left as it was without an entry, kept beside the new table with
        // one.
        if (d->entry_index < 0 ? read_host(home().file) != bytes : read_host(kept) != bytes)
            abort();
        std::error_code ignored;
        std::filesystem::remove(kept, ignored);
    }
    if (d->entry_index >= 0) {
        owner_ptr_t<high_score_data_table_u> after(high_score_load(SCORE_PATH));
        const uint32_t i = uint32_t(d->entry_index);
        const high_score_data_u* entry =
            after.get() && !after->load_failed && i < after->data_table.count() ? after->row(i)
                                                                                : nullptr;
        if (!entry || entry->score != total ||
            std::string(entry->player_name.c_str()) !=
                std::string(TYPED_NAME).substr(0, NAME_LIMIT))
            abort();
    } else if (total == std::numeric_limits<int32_t>::max()) {
        abort(); // the highest total enters every table
    }
    unit.reset();
    rows.reset();
    debriefing_set_host(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ui::window_u* window = [] {
        kelvo_fuzz::start_ui();
        snd_init();
        reg_phase_t reg(0);
        reg.apply_unit_type(&ui::template_manager_u::descriptor);
        for (const unit_descriptor_t* d :
             {&high_score_data_u::descriptor, &high_score_data_table_u::descriptor,
              &debriefing_data_u::descriptor, &debriefing_data_table_u::descriptor,
              &mission_debriefing_u::descriptor})
            reg.apply_unit_type(d);
        // The demo data's looks, the high-score row among them.
        unit_base_t* templates =
            get_default_unit_system()->create_unit(&ui::template_manager_u::descriptor);
        if (!templates ||
            !unit_set_name(true, "ui.template.manager", static_cast<unit_t*>(templates)))
            abort();
        ui::load_templates(static_cast<ui::template_manager_u*>(templates));
        home();
        kelvo_fuzz::input_device().fixed["/ui/fuzz_scores.sii"] = window_script();
        ui::window_u* made = ui::manager()->load_script("/ui/fuzz_scores.sii", "scores", "menu", 0);
        if (!made)
            abort();
        ui::manager()->show_window(made, 0);
        return made;
    }();
    kelvo_fuzz::begin_input();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    write_input(bytes);
    fill_high_score_list(window, DEBRIEFING_SCORE_LIST, load_high_score_table(SCORE_PATH).get());
    check_rows(window);
    ui::manager()->update();
    window->render(nullptr);

    debrief(window, bytes, std::numeric_limits<int32_t>::max());
    debrief(window, bytes, int32_t(size % 3000) - 500);
    kelvo_fuzz::flush_resources();
    return 0;
}
