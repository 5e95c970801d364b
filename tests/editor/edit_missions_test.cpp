// The bus line of mode 14: stops clicked onto the line or cutting it, a mission definition read
// into it from the base folder (unknown stops reported and skipped) and written back from it
// through a replacement file, with the replace question, cancelled dialogs and names that are no
// plain file names.
#include "editor/edit_ctrl.h"
#include "editor_fixture.h"
#include "support/answering_dialog_host.h"
#include "units/sii/sii.h"
#include "world/game_data.h"
#include "world/items/bus_stop_item.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

const char* const REPLACE_QUESTION =
    "This mission already exists.\nDo you want to replace the existing mission ?";
const char* const MOUNT_FAILED =
    "Failed to mount the base in read-write mode - the map IS NOT saved.";

// A definition listing the uids in order, as a hand-written file would.
std::string definition(const std::vector<uint32_t>& uids) {
    std::string text = "SiiNunit\n{\nbus_line_data_table : .line {\n";
    for (size_t i = 0; i < uids.size(); ++i)
        text += " data_table[]: .line.s" + std::to_string(i) + "\n";
    text += "}\n";
    for (size_t i = 0; i < uids.size(); ++i)
        text += "bus_line_data : .line.s" + std::to_string(i) +
                " {\n node_index: " + std::to_string(uids[i]) + "\n}\n";
    return text + "}\n";
}

// The program runs in <root>/game/bin, so that the base folder is <root>/base. Five bus stops
// with the uids 10, 20, 30, 40, 50 stand on a road chain's nodes; stop_node(k) is the map index
// of the k-th stop's node.
class edit_missions_test : public editor_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(editor_fixture::SetUp());
        fs::create_directories(folder / "game" / "bin");
        fs::create_directories(folder / "base" / "def" / "mission");
        was = fs::current_path();
        fs::current_path(folder / "game" / "bin");
        plat_dialog_set_host(&host);
        node_item_u* previous = nullptr;
        for (uint32_t k = 0; k < 5; ++k) {
            node_item_u* road_node = add_node({float(k) * 40.0f, 0.0f, 0.0f});
            if (previous)
                add_road(previous, road_node);
            previous = road_node;
            node_item_u* stop_node = add_node({float(k) * 40.0f + 10.0f, 0.0f, 8.0f});
            auto* stop = static_cast<bus_stop_item_u*>(add_item(KDOP_ITEM_BUS_STOP, stop_node));
            ASSERT_NE(stop, nullptr);
            stop->uid = (k + 1) * 10;
            stops.push_back(stop);
        }
        road_node0 = editor->nodes[0].get();
        messages.lines.clear();
    }
    void TearDown() override {
        plat_dialog_set_host(nullptr);
        fs::current_path(was);
        editor_fixture::TearDown();
    }

    uint32_t stop_node(uint32_t k) { return uint32_t(editor->node_index(stops[k]->get_node(0))); }
    void click(node_item_u* node) {
        editor->hover_node = node;
        editor->edit_bus_line();
    }
    void click_stop(uint32_t k) { click(stops[k]->get_node(0)); }
    std::vector<uint32_t> line() const {
        return std::vector<uint32_t>(editor->bus_line.begin(), editor->bus_line.end());
    }
    void set_line(const std::vector<uint32_t>& indices) {
        editor->bus_line.clear();
        for (uint32_t index : indices)
            editor->bus_line.prepend_copy(editor->bus_line.count(), index);
    }
    fs::path mission_file(const std::string& name) const {
        return folder / "base" / "def" / "mission" / name;
    }
    std::string base_mission(const std::string& name) const {
        const fs::path path = mission_file(name);
        if (!fs::exists(path))
            return "<none>";
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void put_mission(const std::string& name, const std::string& text) const {
        std::ofstream(mission_file(name), std::ios::binary) << text;
    }
    // The uids of a written definition as the game's loader reads them; empty when it refuses.
    std::vector<uint32_t> written_uids(const std::string& name) {
        fs_device_t* base = ufs_mount(true, (folder / "base").c_str(), FS_TYPE_HOST_DIR, "", 60);
        owner_ptr_t<unit_base_t> root =
            load_unit_tree(("/def/mission/" + name).c_str(), &bus_line_data_table_u::descriptor);
        ufs_get_device()->unmount(base);
        delete base;
        std::vector<uint32_t> uids;
        if (auto* table = static_cast<bus_line_data_table_u*>(root.get()))
            for (const owner_ptr_t<unit_base_t>& row : table->data_table)
                uids.push_back(static_cast<bus_line_data_u*>(row.get())->node_index);
        return uids;
    }
    // True while something is mounted over the base folder that writes into it.
    bool base_still_mounted() {
        auto_ptr_t<file_t> probe(fs_create(string("/def/mission/probe.sii")));
        const bool landed = fs::exists(mission_file("probe.sii"));
        fs::remove(mission_file("probe.sii"));
        return landed;
    }

    answering_host_t host;
    std::vector<bus_stop_item_u*> stops;
    node_item_u* road_node0 = nullptr;
    fs::path was;
};

// Clicked stops are appended; clicking one already on the line cuts the line after it; a click
// on anything but a live stop's node leaves the line alone.
TEST_F(edit_missions_test, clicks_append_stops_and_a_stop_on_the_line_cuts_it) {
    for (uint32_t k = 0; k < 5; ++k)
        click_stop(k);
    EXPECT_EQ(line(), (std::vector<uint32_t>{stop_node(0), stop_node(1), stop_node(2), stop_node(3),
                                             stop_node(4)}));
    click_stop(2);
    EXPECT_EQ(line(), (std::vector<uint32_t>{stop_node(0), stop_node(1), stop_node(2)}));
    click_stop(2);
    EXPECT_EQ(line().size(), 3u);
    click_stop(0);
    EXPECT_EQ(line(), std::vector<uint32_t>{stop_node(0)});
    click_stop(4);
    EXPECT_EQ(line(), (std::vector<uint32_t>{stop_node(0), stop_node(4)}));

    click(road_node0);
    click(nullptr);
    // A stop's node that is not in the map's node array has no index.
    node_item_u* loose = static_cast<node_item_u*>(units.create_unit(&node_item_u::descriptor));
    owner_ptr_t<node_item_u> held(loose);
    kdop_item_u* stray = create_new_item(KDOP_ITEM_BUS_STOP);
    owner_ptr_t<kdop_item_u> stray_held(stray);
    stray->link_nodes(loose, nullptr);
    click(loose);
    EXPECT_EQ(line(), (std::vector<uint32_t>{stop_node(0), stop_node(4)}));
}

// Entering mode 14 reads the chosen definition from the base folder: its rows in order, each
// unknown uid reported once and skipped; the name is kept; the base is unmounted again.
TEST_F(edit_missions_test, entering_the_mode_reads_the_definition_and_skips_unknown_stops) {
    put_mission("line.sii", definition({30, 10, 777, 50}));
    host.file = "line.sii";
    editor->set_mode(EDIT_MODE_BUS_LINE_ADD);
    EXPECT_EQ(line(), (std::vector<uint32_t>{stop_node(2), stop_node(0), stop_node(4)}));
    EXPECT_EQ(messages.count("Unknown bus stop id !", MSG_ERROR), 1u);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_STREQ(editor->mission_definition_name.c_str(), "/def/mission/line.sii");
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_TRUE(host.requests[0].open);
    EXPECT_EQ(host.requests[0].folder, "/def/mission/");
    EXPECT_EQ(host.requests[0].default_extension, "sii");
    EXPECT_EQ(host.requests[0].initial_name, "");
    EXPECT_FALSE(base_still_mounted());
}

// What a load leaves when the file is missing, holds another class, is damaged or empty, or the
// dialog is cancelled: the line stays empty, the name is kept only for a file that opened.
TEST_F(edit_missions_test, files_without_a_table_leave_the_line_empty) {
    const struct {
        const char* what;
        std::optional<std::string> text; // written as "t.sii" when set
        std::optional<std::string> chosen;
        const char* name;
    } cases[] = {
        {"missing", std::nullopt, "t.sii", ""},
        {"another class", "SiiNunit\n{\nbus_line_data : .row {\n node_index: 10\n}\n}\n", "t.sii",
         "/def/mission/t.sii"},
        {"damaged", "SiiNunit\n{\nbus_line_data_table : .t {\n data_table[]: .nowhere\n", "t.sii",
         "/def/mission/t.sii"},
        {"no rows", "SiiNunit\n{\nbus_line_data_table : .t {\n}\n}\n", "t.sii",
         "/def/mission/t.sii"},
        {"cancelled", definition({10}), std::nullopt, ""},
        {"a folder in the name", definition({10}), "../mission/t.sii", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(mission_file("t.sii"));
        if (c.text)
            put_mission("t.sii", *c.text);
        host.file = c.chosen;
        editor->mission_definition_name.assign("/def/mission/before.sii");
        editor->bus_line.clear();
        editor->load_mission_definition();
        EXPECT_TRUE(line().empty());
        EXPECT_STREQ(editor->mission_definition_name.c_str(), c.name);
        EXPECT_FALSE(base_still_mounted());
    }
}

// Leaving the mode writes the line: the stops' uids in line order, readable by the game's
// loader, and read back into the same line. The save dialog proposes the loaded name.
TEST_F(edit_missions_test, a_save_and_a_load_give_the_same_line_back) {
    host.file = "route.sii";
    editor->set_mode(EDIT_MODE_BUS_LINE_ADD);
    EXPECT_TRUE(line().empty());
    EXPECT_STREQ(editor->mission_definition_name.c_str(), "");
    for (uint32_t k : {3u, 0u, 4u, 1u})
        click_stop(k);
    const std::vector<uint32_t> clicked = line();
    editor->set_mode(EDIT_MODE_NONE);
    EXPECT_FALSE(editor->mission_definition);
    EXPECT_EQ(written_uids("route.sii"), (std::vector<uint32_t>{40, 10, 50, 20}));
    EXPECT_TRUE(host.questions.empty());
    EXPECT_FALSE(fs::exists(mission_file("route.sii.tmp")));
    EXPECT_FALSE(base_still_mounted());

    editor->set_mode(EDIT_MODE_BUS_LINE_ADD);
    EXPECT_EQ(line(), clicked);
    EXPECT_TRUE(errors().empty());

    // Leaving again proposes the file's own name and asks before replacing it.
    host.yes = true;
    click_stop(1);
    editor->set_mode(EDIT_MODE_MOVE_ITEM);
    ASSERT_EQ(host.requests.size(), 4u);
    EXPECT_FALSE(host.requests[3].open);
    EXPECT_EQ(host.requests[3].folder, "/def/mission/");
    EXPECT_EQ(host.requests[3].initial_name, "route.sii");
    EXPECT_EQ(host.questions, std::vector<std::string>{REPLACE_QUESTION});
    EXPECT_EQ(written_uids("route.sii"), (std::vector<uint32_t>{40, 10, 50, 20}));
}

// Only entries whose node still begins a stop are written; a stop without a uid gets one first,
// which modifies the map.
TEST_F(edit_missions_test, stale_entries_are_left_out_and_new_stops_get_a_uid) {
    stops[1]->uid = BUS_STOP_NO_UID;
    set_line({stop_node(0), stop_node(1), uint32_t(editor->node_index(road_node0)), 9999,
              stop_node(2), stop_node(3)});
    editor->delete_item_and_free_nodes(stops[3]);
    // An entry just past the last node.
    ASSERT_TRUE(editor->bus_line.prepend_copy(editor->bus_line.count(), editor->nodes.count()));
    editor->map_modified = false;
    host.file = "stale.sii";
    editor->save_mission_definition();
    EXPECT_NE(stops[1]->uid, BUS_STOP_NO_UID);
    EXPECT_TRUE(editor->map_modified);
    EXPECT_EQ(written_uids("stale.sii"), (std::vector<uint32_t>{10, stops[1]->uid, 30}));

    // With every stop holding a uid of its own the map stays unmodified.
    editor->map_modified = false;
    host.file = "again.sii";
    editor->save_mission_definition();
    EXPECT_FALSE(editor->map_modified);
    EXPECT_EQ(written_uids("again.sii"), written_uids("stale.sii"));
}

// Answering No to the replace question, cancelling the dialog or choosing a name with a folder
// in it writes nothing and keeps the line and the name.
TEST_F(edit_missions_test, no_cancel_and_non_plain_names_write_nothing) {
    put_mission("kept.sii", definition({20}));
    const std::string before = base_mission("kept.sii");
    set_line({stop_node(0), stop_node(2)});
    editor->mission_definition_name.assign("/def/mission/kept.sii");
    const std::vector<uint32_t> kept_line = line();

    host.file = "kept.sii";
    host.yes = false;
    editor->save_mission_definition();
    EXPECT_EQ(host.questions, std::vector<std::string>{REPLACE_QUESTION});
    EXPECT_EQ(base_mission("kept.sii"), before);
    EXPECT_FALSE(base_still_mounted());

    for (const std::optional<std::string>& chosen :
         {std::optional<std::string>(), std::optional<std::string>("../escape.sii"),
          std::optional<std::string>("a/b.sii")}) {
        host.file = chosen;
        editor->save_mission_definition();
    }
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_FALSE(fs::exists(folder / "base" / "def" / "escape.sii"));
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(mission_file("")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"kept.sii"});
    EXPECT_EQ(base_mission("kept.sii"), before);
    EXPECT_EQ(line(), kept_line);
    EXPECT_STREQ(editor->mission_definition_name.c_str(), "/def/mission/kept.sii");
}

// A write that fails part way (the process's file size limit) keeps the old definition whole
// and leaves no temporary file.
TEST_F(edit_missions_test, a_failed_write_keeps_the_old_file) {
    put_mission("full.sii", definition({50, 40}));
    const std::string before = base_mission("full.sii");
    set_line({stop_node(0), stop_node(1), stop_node(2), stop_node(3), stop_node(4)});
    host.file = "full.sii";
    host.yes = true;

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit tight = saved;
    tight.rlim_cur = 40;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    editor->save_mission_definition();
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(base_mission("full.sii"), before);
    EXPECT_FALSE(fs::exists(mission_file("full.sii.tmp")));
    EXPECT_TRUE(messages.has(
        "[editor] Unable to write /def/mission/full.sii; the previous mission definition is kept.",
        MSG_ERROR));
    EXPECT_FALSE(base_still_mounted());

    editor->save_mission_definition();
    EXPECT_EQ(written_uids("full.sii"), (std::vector<uint32_t>{10, 20, 30, 40, 50}));
}

// Without a base folder to mount, both directions stop with the mount message.
TEST_F(edit_missions_test, an_unmountable_base_stops_load_and_save) {
    fs::remove_all(folder / "base");
    std::ofstream(folder / "base") << "not a folder";
    host.file = "line.sii";
    editor->load_mission_definition();
    set_line({stop_node(0)});
    editor->save_mission_definition();
    EXPECT_EQ(messages.count(MOUNT_FAILED, MSG_ERROR), 2u);
    EXPECT_STREQ(editor->mission_definition_name.c_str(), "");
    EXPECT_TRUE(host.questions.empty());
}

} // namespace
} // namespace kelvo
