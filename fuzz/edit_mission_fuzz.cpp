// Mission definitions as the editor's bus-line mode reads them: the input is the definition
// chosen when mode 14 starts, over a small map with six bus stops (uids 1 to 6, as the demo's
// time tables name them). Every entry of the line read is a node that begins a stop; the line is
// drawn, edited by clicks on stops chosen by the input's first bytes (each click appends the stop
// or cuts the line after it), drawn again and written when the mode ends, into a base folder of
// the process's own. Read back, the written definition gives the same line.
#include "editor_fuzz.h"
#include "render/lines/lines.h"
#include "support/answering_dialog_host.h"
#include "world/items/bus_stop_item.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kelvo;

constexpr uint32_t STOP_COUNT = 6;
constexpr uint32_t CLICKS_MAX = 8;
const char* const INPUT_PATH = "/def/mission/input.sii";

std::filesystem::path g_root;

void remove_root() {
    std::error_code error;
    std::filesystem::remove_all(g_root, error);
}

// The program's folder <root>/game/bin is the working folder while an input runs, so that the
// editor's base folder "../../base" is <root>/base; the dialog host is installed.
answering_host_t& prepare_process() {
    static answering_host_t* host = [] {
        std::error_code error;
        std::string pattern =
            (std::filesystem::temp_directory_path(error) / "kelvo_mission_XXXXXX").string();
        if (error || !mkdtemp(pattern.data()))
            abort();
        g_root = pattern;
        std::atexit(remove_root);
        std::filesystem::create_directories(g_root / "game" / "bin", error);
        std::filesystem::create_directories(g_root / "base" / "def" / "mission", error);
        if (error)
            abort();
        auto* made = new answering_host_t;
        made->yes = true;
        plat_dialog_set_host(made);
        return made;
    }();
    return *host;
}

// A road of three nodes and the six stops beside it; the stops' nodes in stop order.
std::vector<node_item_u*> build_stop_map(edit_ctrl_u* editor) {
    editor->clear_selection();
    editor->clear_map();
    auto node = [&](const vec3_t& at) { return base_ctrl_u::find_or_add_node(editor->nodes, at); };
    auto item = [&](int32_t type, node_item_u* start, node_item_u* end) -> kdop_item_u* {
        kdop_item_u* made = create_new_item(type);
        if (!made)
            abort();
        made->link_nodes(start, end);
        editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(made));
        return made;
    };
    node_item_u* a = node({0.0f, 0.0f, 0.0f});
    node_item_u* b = node({60.0f, 0.0f, 0.0f});
    item(KDOP_ITEM_ROAD, a, b);
    item(KDOP_ITEM_ROAD, b, node({120.0f, 0.0f, 10.0f}));
    std::vector<node_item_u*> stop_nodes;
    for (uint32_t k = 0; k < STOP_COUNT; ++k) {
        node_item_u* at = node({float(k) * 20.0f, 0.0f, 8.0f});
        auto* stop = static_cast<bus_stop_item_u*>(item(KDOP_ITEM_BUS_STOP, at, nullptr));
        stop->uid = k + 1;
        stop_nodes.push_back(at);
    }
    editor->build_item_trees();
    return stop_nodes;
}

std::vector<uint32_t> line_of(const edit_ctrl_u* editor) {
    return std::vector<uint32_t>(editor->bus_line.begin(), editor->bus_line.end());
}

// Every entry names a node of the map that begins a stop.
void check_line(edit_ctrl_u* editor) {
    for (uint32_t index : editor->bus_line) {
        if (index >= editor->nodes.count())
            abort();
        kdop_item_u* item = editor->nodes[index]->forward_item.get();
        if (!item || item->type_id() != KDOP_ITEM_BUS_STOP)
            abort();
    }
}

void draw(edit_ctrl_u* editor) {
    editor->draw_start_marker_and_bus_line();
    // The frame's lines go as a frame's end would take them.
    lines_done();
}

// Enters the program's folder for one input and returns to the folder the run started in:
// libFuzzer reads and writes its corpus and artifact paths, which may be relative, between inputs.
class program_folder_t {
  public:
    program_folder_t() {
        std::error_code error;
        started_in_ = std::filesystem::current_path(error);
        if (error || chdir((g_root / "game" / "bin").c_str()) != 0)
            abort();
    }
    ~program_folder_t() {
        if (chdir(started_in_.c_str()) != 0)
            abort();
    }

  private:
    std::filesystem::path started_in_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    edit_ctrl_u* editor = kelvo_fuzz::fuzz_editor();
    answering_host_t& host = prepare_process();
    program_folder_t folder;
    host.questions.clear();
    host.requests.clear();
    kelvo_fuzz::serve_input(INPUT_PATH, data, size);
    const std::vector<node_item_u*> stop_nodes = build_stop_map(editor);

    host.file = "input.sii";
    editor->set_mode(EDIT_MODE_BUS_LINE_ADD);
    check_line(editor);
    draw(editor);

    for (size_t i = 0; i < size && i < CLICKS_MAX; ++i) {
        const uint32_t index = uint32_t(editor->node_index(stop_nodes[data[i] % STOP_COUNT]));
        const std::vector<uint32_t> before = line_of(editor);
        editor->hover_node = stop_nodes[data[i] % STOP_COUNT];
        editor->edit_bus_line();
        std::vector<uint32_t> expected = before;
        size_t p = 0;
        while (p < before.size() && before[p] != index)
            ++p;
        if (p < before.size())
            expected.resize(p + 1);
        else
            expected.push_back(index);
        if (line_of(editor) != expected)
            abort();
    }
    check_line(editor);
    draw(editor);
    const std::vector<uint32_t> edited = line_of(editor);

    host.file = "written.sii";
    editor->set_mode(EDIT_MODE_NONE);
    editor->set_mode(EDIT_MODE_BUS_LINE_ADD);
    if (line_of(editor) != edited ||
        std::string(editor->mission_definition_name.c_str()) != "/def/mission/written.sii")
        abort();
    // The second end of the mode is cancelled: nothing more is written.
    host.file.reset();
    editor->set_mode(EDIT_MODE_NONE);
    editor->hover_node.reset();
    editor->clear_map();
    kelvo_fuzz::flush_resources();
    return 0;
}
