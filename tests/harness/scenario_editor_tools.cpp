// The editor's overlays and tools on the demo city, as the "editor" scenario plays them after its
// roads: "edit demo" opens the city; zoomed in over the city's centre the view has its pins and
// the city's name (captured), zoomed out only the name (captured). F3 enters the bus-line mode,
// whose open dialog takes the demo time table; the stops are clicked in another order, and
// Escape leaves the mode, whose save dialog takes a new name: the definition lands in the base
// folder's "def/mission". Save and build writes the map and a sector file per built item, with the
// build's progress window shown (the scenario watches the editor's dialog host for it).
#include "harness/editor_steps.h"
#include "harness/harness.h"

#include "editor/dialog/editor_templates.h"
#include "editor/edit_ctrl.h"
#include "editor/editor_hud.h"
#include "platform/plat_dialog.h"
#include "world/items/area_items.h"
#include "world/items/bus_stop_item.h"
#include "world/items/road_item.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo::harness {
namespace {

namespace fs = std::filesystem;

constexpr const char* TIME_TABLE = "demo.sii";
constexpr const char* NEW_TIME_TABLE = "demo_line.sii";
constexpr float PIN_ZOOM = 0.2f;

// Passes every call to the editor's own host and writes down the captions and texts of the
// modeless windows it shows (the progress window).
class watching_host_t : public plat_dialog_host_t {
  public:
    explicit watching_host_t(plat_dialog_host_t* inner) : inner(inner) {}
    int32_t run_modal(plat_dialog_t& dialog) override { return inner->run_modal(dialog); }
    bool show_modeless(plat_dialog_t& dialog) override {
        shown.push_back(&dialog);
        ever_shown = true;
        return inner->show_modeless(dialog);
    }
    void close_modeless(plat_dialog_t& dialog) override {
        shown.erase(std::remove(shown.begin(), shown.end(), &dialog), shown.end());
        inner->close_modeless(dialog);
    }
    void activate(plat_dialog_t& dialog) override { inner->activate(dialog); }
    // The window's caption is set after it is shown: it is read at each step.
    void pump() override {
        for (plat_dialog_t* dialog : shown) {
            if (captions.empty() || captions.back() != dialog->caption())
                captions.push_back(dialog->caption());
            texts.push_back(dialog->text(EDITOR_ID_TEXT));
        }
        inner->pump();
    }
    bool message_box(const char* caption, const char* text, plat_box_kind_t kind) override {
        return inner->message_box(caption, text, kind);
    }
    bool file_dialog(const plat_file_request_t& request, std::string& chosen) override {
        return inner->file_dialog(request, chosen);
    }
    bool choose_color(uint32_t& color) override { return inner->choose_color(color); }
    void show_pointer(bool on) override { inner->show_pointer(on); }

    plat_dialog_host_t* inner;
    std::vector<plat_dialog_t*> shown;
    bool ever_shown = false;
    std::vector<std::string> captions, texts;
};

city_item_u* find_city() {
    edit_ctrl_u* editor = edit_ctrl_current();
    for (owner_ptr_t<kdop_item_u>& item : editor->items)
        if (auto* city = live_as<city_item_u>(item.get()); city && city->city.get())
            return city;
    return nullptr;
}

void pins_and_labels(harness_t& h) {
    edit_ctrl_u* editor = edit_ctrl_current();
    city_item_u* city = find_city();
    if (!h.check(city != nullptr, "the demo city has its city area"))
        return;
    editor->move_camera_to(city->centre());
    if (!h.check(zoom_past(h, true, PIN_ZOOM), "PgDn zooms in below the pins' zoom"))
        return;
    h.tick(3);
    h.report("zoom %.4f: %u icons, %u label items", editor->current_zoom(),
             editor->icon_buffer.count, editor->label_buffer.count);
    h.check(editor->icon_buffer.count > 0, "zoomed in, the view has its pins");
    h.check(editor->label_buffer.count > 0, "zoomed in, the city's name is written");
    h.check(h.capture("editor_pins"), "the pins are captured");
    if (!h.check(zoom_past(h, false, PIN_ZOOM), "PgUp zooms out past the pins' zoom"))
        return;
    h.tick(3);
    h.report("zoom %.4f: %u icons, %u label items", editor->current_zoom(),
             editor->icon_buffer.count, editor->label_buffer.count);
    h.check(editor->icon_buffer.count == 0, "zoomed out, the view has no pins");
    h.check(editor->label_buffer.count > 0, "zoomed out, the city's name is still written");
    h.check(h.capture("editor_no_pins"), "the view without pins is captured");
}

// The demo line's stops by uid.
bus_stop_item_u* stop_with_uid(uint32_t uid) {
    edit_ctrl_u* editor = edit_ctrl_current();
    for (owner_ptr_t<kdop_item_u>& item : editor->items)
        if (auto* stop = live_as<bus_stop_item_u>(item.get()); stop && stop->uid == uid)
            return stop;
    return nullptr;
}

// The camera over the stop, the mouse over its node and a click of the tool.
bool click_stop(harness_t& h, bus_stop_item_u* stop) {
    return click_node(h, stop ? stop->get_node(0) : nullptr);
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void bus_line(harness_t& h, const fs::path& base) {
    edit_ctrl_u* editor = edit_ctrl_current();
    h.check(zoom_past(h, true, PIN_ZOOM), "PgDn zooms in again to pick the stops");
    h.press(SDL_SCANCODE_F3);
    if (!h.check(h.wait_until([] { return top_dialog() != nullptr; }, EDITOR_STEP_LIMIT_S),
                 "F3 enters the bus-line mode, which asks for a mission definition"))
        return;
    if (!type_into_file_dialog(h, TIME_TABLE, "mission open"))
        return;
    h.check(h.wait_until([] { return edit_ctrl_current()->edit_mode() == EDIT_MODE_BUS_LINE_ADD; },
                         EDITOR_STEP_LIMIT_S),
            "the editor is in the bus-line mode");
    h.report("bus line of %u stops from %s", editor->bus_line.count(),
             editor->mission_definition_name.c_str());
    if (!h.check(editor->bus_line.count() == 3, "the demo time table's three stops are loaded"))
        return;
    // Stop 1 cuts the line after itself; 3 and 2 follow it.
    for (uint32_t uid : {1u, 3u, 2u}) {
        const std::string what = "a click on stop " + std::to_string(uid) + " edits the line";
        h.check(click_stop(h, stop_with_uid(uid)), what.c_str());
    }
    std::string order;
    for (uint32_t index : editor->bus_line) {
        node_item_u* node = index < editor->nodes.count() ? editor->nodes[index].get() : nullptr;
        auto* stop = node ? live_as<bus_stop_item_u>(node->forward_item.get()) : nullptr;
        order += (order.empty() ? "" : " ") + std::to_string(stop ? stop->uid : 0);
    }
    h.report("bus line stops %s", order.c_str());
    h.check(order == "1 3 2", "the line holds the stops in the clicked order");
    h.check(h.capture("editor_bus_line"), "the bus line is captured");

    h.press(SDL_SCANCODE_ESCAPE);
    if (!h.check(h.wait_until([] { return top_dialog() != nullptr; }, EDITOR_STEP_LIMIT_S),
                 "leaving the bus-line mode asks where to save the definition"))
        return;
    if (!type_into_file_dialog(h, NEW_TIME_TABLE, "mission save"))
        return;
    const fs::path written = base / "def" / "mission" / NEW_TIME_TABLE;
    if (!h.check(h.wait_until([&] { return fs::exists(written); }, EDITOR_STEP_LIMIT_S),
                 "the definition is written under the new name in the base folder"))
        return;
    const std::string text = read_text(written);
    const size_t one = text.find("node_index: 1"), three = text.find("node_index: 3"),
                 two = text.find("node_index: 2");
    h.check(one != std::string::npos && three != std::string::npos && two != std::string::npos &&
                one < three && three < two,
            "its rows hold the stops' ids in the line's order");
}

void save_and_build(harness_t& h, const fs::path& base) {
    edit_ctrl_u* editor = edit_ctrl_current();
    const uint32_t items = editor->items.count();
    watching_host_t watcher(plat_dialog_host());
    if (!h.check(watcher.inner != nullptr, "the editor has its dialog host"))
        return;
    plat_dialog_set_host(&watcher);
    h.click_view(hud_control(EDITOR_HUD_BUILD));
    const fs::path folder = base / "map" / "demo";
    auto sectors = [&] {
        uint32_t n = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            n += entry.path().extension() == ".sbd";
        return n;
    };
    const bool built = h.wait_until(
        [&] { return watcher.ever_shown && watcher.shown.empty(); }, EDITOR_LOAD_LIMIT_S);
    plat_dialog_set_host(watcher.inner);
    h.report("%u items, %u sector files; progress window \"%s\" with %zu steps, last \"%s\"",
             items, sectors(), watcher.captions.empty() ? "" : watcher.captions[0].c_str(),
             watcher.texts.size(), watcher.texts.empty() ? "" : watcher.texts.back().c_str());
    h.check(built && !watcher.captions.empty() && watcher.captions[0] == "Build progress",
            "the build shows its progress window");
    // Items without geometry (stops, areas, quest points) have no sector file; every road has
    // one, named by its index.
    bool roads_written = sectors() > 0;
    for (uint32_t i = 0; i < items; ++i)
        if (live_as<road_item_u>(editor->items[i].get()))
            roads_written = roads_written && fs::exists(folder / (std::to_string(i) + ".sbd"));
    h.check(roads_written, "save and build writes a sector file for every road");
    const std::string last_edge =
        "Saving edge " + std::to_string(items - 1) + " of " + std::to_string(items);
    bool building = false, saving = false;
    for (const std::string& text : watcher.texts) {
        building = building || text.rfind("Building edge", 0) == 0;
        saving = saving || text.rfind(last_edge, 0) == 0;
    }
    h.check(building && saving, "the progress window tells each edge built and saved");
    h.check(!editor->map_modified, "the built map is saved");
}

} // namespace

void play_editor_tools(harness_t& h) {
    const fs::path base = fs::current_path() / ".." / ".." / "base";
    if (!open_demo_city(h))
        return;
    pins_and_labels(h);
    bus_line(h, base);
    save_and_build(h, base);
}

} // namespace kelvo::harness
