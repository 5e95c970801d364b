// The editor's files: "/home/edit.ini" written and read back (and its damaged forms), maps saved
// into the base folder through one replacement file with a backup, loaded with and without the
// editor's trailer and read by the game's loader, the save prompt, new map and preview, and the
// bus stops' uids.
#include "editor/edit_ctrl.h"
#include "kernel/cmd/cmd.h"
#include "platform/plat_dialog.h"
#include "support/answering_dialog_host.h"
#include "support/byte_mutations.h"
#include "support/failing_device.h"
#include "world/items/area_items.h"
#include "world/items/bus_stop_item.h"
#include "world/map_file.h"
#include "world/prefab_fixture.h"
#include "world/world_ctrl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// The editor with its status line recorded.
class status_editor_u : public edit_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&status_editor_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit status_editor_u(unit_system_t* system) : edit_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void show_status(const char* text) override { statuses.emplace_back(text); }

    std::vector<std::string> statuses;
};
inline const unit_descriptor_t status_editor_u::descriptor =
    unit_describe("status_editor", "status_editor_u", &unit_create<status_editor_u>,
                  &edit_ctrl_u::descriptor, status_editor_u::attributes);

// An item whose record cannot be written.
class unwritable_item_u : public test_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&unwritable_item_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit unwritable_item_u(unit_system_t* system) : test_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Without nodes, so the map check before the write keeps it.
    uint32_t node_count() const override { return 0; }
    bool save(file_t*) override { return false; }
};
inline const unit_descriptor_t unwritable_item_u::descriptor =
    unit_describe("unwritable_item", "unwritable_item_u", &unit_create<unwritable_item_u>,
                  &test_item_u::descriptor, unwritable_item_u::attributes);

// Records the "preview" lines and the "quit" the editor posts.
std::vector<std::string> g_previews;
int32_t record_preview(cmd_call_t* call) {
    g_previews.emplace_back(call->args.count() > 1 ? call->args[1].c_str() : "");
    return CMD_DONE;
}
console_command_t g_preview_command = {"preview", &record_preview};
uint32_t g_quits = 0;
int32_t record_quit(cmd_call_t*) {
    ++g_quits;
    return CMD_DONE;
}
console_command_t g_quit_command = {"quit", &record_quit};

// The program runs in <root>/game/bin, so that the base folder is <root>/base; that folder is
// mounted read-only above the root as the game mounts it. The editor is activated.
class edit_map_files_test : public world_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_fixture::SetUp());
        for (const unit_descriptor_t* d : {&edit_ctrl_u::descriptor, &top_camera_u::descriptor,
                                           &free_camera_u::descriptor})
            bank.register_type(d);
        world_set_services(&services);
        fs::create_directories(folder / "game" / "bin");
        fs::create_directories(folder / "base");
        fs::create_directories(folder / "home");
        // The prefab template needs a prefab to be written.
        write_file("/prefab/t.kdd", model_write::write_prefab(t_junction()));
        write_file("/def/world/prefab.def",
                   "def prefabs {\n prefab_count: 1\n prefab0: \"/prefab/t.kmd\"\n}\n");
        was = fs::current_path();
        fs::current_path(folder / "game" / "bin");
        base = ufs_mount(true, (folder / "base").c_str(), FS_TYPE_HOST_DIR, "", 60);
        ASSERT_NE(base, nullptr);
        plat_dialog_set_host(&host);
        cmd_register(&g_preview_command, CMD_NOW);
        cmd_register(&g_quit_command, CMD_NOW);
        g_previews.clear();
        g_quits = 0;
        editor = start_editor();
        ASSERT_NE(editor.get(), nullptr);
    }
    void TearDown() override {
        editor.reset();
        cmd_unregister(&g_preview_command);
        cmd_unregister(&g_quit_command);
        plat_dialog_set_host(nullptr);
        if (base) {
            ufs_get_device()->unmount(base);
            delete base;
        }
        fs::current_path(was);
        world_set_services(nullptr);
        world_fixture::TearDown();
    }

    status_editor_u* start_editor() {
        auto* made = static_cast<status_editor_u*>(units.create_unit(&status_editor_u::descriptor));
        if (made)
            made->init();
        return made;
    }
    // Deactivation (which writes the settings) and a new activation (which reads them).
    void restart_editor() {
        editor.reset();
        unit_flush_deferred_destroy();
        editor = start_editor();
    }

    node_item_u* add_node(const vec3_t& at) {
        return base_ctrl_u::find_or_add_node(editor->nodes, at);
    }
    template <typename T>
    T* add_item(int32_t type, node_item_u* node) {
        auto* item = static_cast<T*>(create_new_item(type));
        EXPECT_NE(item, nullptr) << type;
        item->link_nodes(node, nullptr);
        editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(item));
        return item;
    }
    bus_stop_item_u* add_stop(uint32_t uid) {
        auto* stop = add_item<bus_stop_item_u>(KDOP_ITEM_BUS_STOP,
                                               add_node({float(editor->nodes.count()) * 50.0f,
                                                         0.0f, 7.0f}));
        stop->uid = uid;
        return stop;
    }
    // An area and two bus stops (one new) on their nodes, a node no item names (the map check
    // of the first save removes it), a start position.
    void build_map() {
        auto* area = add_item<area_item_u>(KDOP_ITEM_NO_WEATHER, add_node({1.0f, 2.0f, 3.0f}));
        area->width = 30.0f;
        area->rebuild();
        add_stop(4);
        add_stop(BUS_STOP_NO_UID);
        add_node({-40.0f, 0.0f, 8.0f});
        editor->map_vector = {0.5f, -1.0f, 2.0f};
        editor->map_modified = true;
    }
    std::string base_map(const std::string& name) const {
        const fs::path path = folder / "base" / "map" / name;
        return fs::exists(path) ? read_file("base/map/" + name) : std::string("<none>");
    }
    std::vector<std::string> map_folder() const {
        std::vector<std::string> names;
        if (fs::exists(folder / "base" / "map"))
            for (const fs::directory_entry& entry : fs::directory_iterator(folder / "base" / "map"))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool has_info(const std::string& text) const { return messages.has(text, MSG_INFO); }

    test_world_services_t services;
    answering_host_t host;
    owner_ptr_t<status_editor_u> editor;
    fs_device_t* base = nullptr;
    fs::path was;
};

// ---- "/home/edit.ini" ----

TEST_F(edit_map_files_test, settings_come_back_after_a_restart_with_the_templates_in_file_order) {
    editor->set_mode(EDIT_MODE_NODE_PROPERTIES);
    editor->set_item_type(KDOP_ITEM_MISSION_MODEL);
    editor->stamp_template = 3;
    editor->stamp_material = 7;
    editor->new_node_height = 2.5f;
    editor->second_height = -1.25f;
    editor->sun_row = 4;
    editor->sky_row = 2;
    editor->background_visible = true;
    editor->background_color = 0xFF102030;
    editor->mini_map = true;
    auto* area_template = editor->get_template_item(KDOP_ITEM_BUILDINGS);
    ASSERT_NE(area_template, nullptr);
    area_template->view_distance = 3;
    messages.lines.clear();
    restart_editor();
    // The mission model's template has no mission, which is no fault outside a map.
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty()) << messages.texts(MSG_WARNING)[0];

    EXPECT_EQ(editor->edit_mode(), uint32_t(EDIT_MODE_NODE_PROPERTIES));
    EXPECT_EQ(editor->item_type(), uint32_t(KDOP_ITEM_MISSION_MODEL));
    EXPECT_EQ(editor->stamp_template, 3u);
    EXPECT_EQ(editor->stamp_material, 7u);
    EXPECT_EQ(editor->new_node_height, 2.5f);
    EXPECT_EQ(editor->second_height, -1.25f);
    EXPECT_EQ(editor->sun_row, 4u);
    EXPECT_EQ(editor->sky_row, 2u);
    EXPECT_TRUE(editor->background_visible);
    EXPECT_EQ(editor->background_color, 0xFF102030u);
    EXPECT_TRUE(editor->mini_map);
    EXPECT_EQ(editor->get_template_item(KDOP_ITEM_BUILDINGS)->view_distance, 3);
    EXPECT_EQ(editor->index_mode, uint32_t(EDIT_INDEX_SEARCH));
    // The templates stay on their own node.
    for (const owner_ptr_t<kdop_item_u>& item : editor->template_items)
        EXPECT_EQ(item->get_node(0), editor->template_node.get());

    // The file: version 61, the template records of types 1, 4, 16, 3, 2 (each readable by its
    // item class and naming no node), then eleven words.
    auto_ptr_t<file_t> file(fs_open(string("/home/edit.ini")));
    ASSERT_NE(file.get(), nullptr);
    uint32_t word = 0;
    ASSERT_TRUE(file->read(&word, 4));
    EXPECT_EQ(word, 61u);
    for (int32_t type : {1, 4, 16, 3, 2}) {
        ASSERT_TRUE(file->read(&word, 4));
        EXPECT_EQ(word, uint32_t(type));
        owner_ptr_t<kdop_item_u> item(create_new_item(type));
        ASSERT_NE(item.get(), nullptr);
        EXPECT_TRUE(item->load(file.get(), 0xFFFFFFFF)) << type;
    }
    EXPECT_EQ(file->get_size() - file->position, 11u * 4u);
}

// Damaged files: the version and a cut keep the defaults; a mode or type the editor does not
// have starts in mode 0 with roads; a height that is no number is refused.
TEST_F(edit_map_files_test, damaged_settings_keep_defaults_or_refuse_the_value) {
    editor->set_mode(EDIT_MODE_DELETE);
    editor->set_item_type(KDOP_ITEM_PREFAB);
    editor->new_node_height = 6.0f;
    editor->stamp_template = 9;
    restart_editor();
    const std::string good = read_file("home/edit.ini");
    ASSERT_GT(good.size(), 44u);
    const size_t values = good.size() - 44;
    auto word_at = [](std::string s, size_t at, uint32_t value) {
        std::memcpy(s.data() + at, &value, 4);
        return s;
    };
    const float nan = NAN, huge = 1e30f;
    uint32_t nan_bits, huge_bits;
    std::memcpy(&nan_bits, &nan, 4);
    std::memcpy(&huge_bits, &huge, 4);
    struct case_t {
        const char* what;
        std::string bytes;
        uint32_t mode, type, stamp;
        float height;
        bool refused;
    } cases[] = {
        {"version 60", word_at(good, 0, 60), 0, KDOP_ITEM_ROAD, 0, 0.0f, false},
        {"ends after the templates", good.substr(0, values), 0, KDOP_ITEM_ROAD, 0, 0.0f, false},
        {"mode 15", word_at(good, values, 15), 0, KDOP_ITEM_PREFAB, 9, 6.0f, false},
        {"type without a template", word_at(good, values + 4, KDOP_ITEM_BUS_STOP), EDIT_MODE_DELETE,
         KDOP_ITEM_ROAD, 9, 6.0f, false},
        {"height no number", word_at(good, values + 16, nan_bits), EDIT_MODE_DELETE,
         KDOP_ITEM_PREFAB, 9, 0.0f, true},
        {"height too large", word_at(good, values + 16, huge_bits), EDIT_MODE_DELETE,
         KDOP_ITEM_PREFAB, 9, 0.0f, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        editor.reset();
        unit_flush_deferred_destroy();
        messages.lines.clear();
        // A fresh editor reads the file, before its deactivation writes it again.
        write_file("home/edit.ini", c.bytes);
        editor = start_editor();
        EXPECT_EQ(editor->edit_mode(), c.mode);
        EXPECT_EQ(editor->item_type(), c.type);
        EXPECT_EQ(editor->stamp_template, c.stamp);
        EXPECT_EQ(editor->new_node_height, c.height);
        EXPECT_EQ(messages.has("[editor] /home/edit.ini: the new-node height is out of range; it "
                               "is not changed.",
                               MSG_ERROR),
                  c.refused);
    }
}

// The settings go through a replacement file: a write that fails keeps the previous file.
// A write that fails at any field keeps the previous file whole; only a complete file replaces it.
TEST_F(edit_map_files_test, a_failed_settings_write_keeps_the_previous_file) {
    restart_editor();
    const std::string before = read_file("home/edit.ini");
    bool replaced = false;
    for (int writes = 0; writes < 400 && !replaced; ++writes) {
        fs_device_t* inner = fs_create_device(FS_TYPE_HOST_DIR, string(folder.c_str()), false);
        failing_device_t failing(inner, writes);
        ASSERT_TRUE(ufs_get_device()->mount(&failing, string(""), 500));
        editor->new_node_height = 9.0f;
        editor->save_settings();
        ufs_get_device()->unmount(&failing);
        const std::string now = read_file("home/edit.ini");
        EXPECT_FALSE(fs::exists(folder / "home" / "edit.ini.tmp")) << writes;
        if (now != before) {
            replaced = true;
            EXPECT_EQ(now.size(), before.size()) << writes;
            EXPECT_GT(writes, 10) << "the first writes already made the whole file";
        }
    }
    EXPECT_TRUE(replaced);
}

// ---- Saving ----

TEST_F(edit_map_files_test, a_save_writes_body_and_trailer_into_the_base_map_folder) {
    build_map();
    editor->top_camera->zoom = 0.25f;
    editor->top_camera->set_ground_position({100.0f, 0.0f, -50.0f});
    ASSERT_TRUE(editor->save_map_file("town.mbd", false));
    EXPECT_EQ(editor->statuses, (std::vector<std::string>{"Saving ....", "Saved ."}));
    EXPECT_STREQ(editor->map_name.c_str(), "/map/town.mbd");
    EXPECT_FALSE(editor->map_modified);
    EXPECT_EQ(editor->index_mode, uint32_t(EDIT_INDEX_SEARCH));
    EXPECT_TRUE(host.requests.empty());
    // The map folder was made; nothing but the map is left in it, and the base is unmounted.
    EXPECT_EQ(map_folder(), std::vector<std::string>{"town.mbd"});
    auto_ptr_t<file_t> probe(fs_create(string("/map/probe.mbd")));
    EXPECT_FALSE(fs::exists(folder / "base" / "map" / "probe.mbd"));

    const std::string file = base_map("town.mbd");
    ASSERT_GT(file.size(), 28u);
    const std::string trailer = file.substr(file.size() - 28);
    EXPECT_EQ(trailer.substr(0, 12), "3d1t0rh34d3r");
    float numbers[4];
    std::memcpy(numbers, trailer.data() + 12, sizeof numbers);
    EXPECT_EQ(numbers[0], 100.0f);
    EXPECT_EQ(numbers[1], 0.25f * 10250.0f - 250.0f);
    EXPECT_EQ(numbers[2], -50.0f);
    EXPECT_EQ(numbers[3], 0.25f);
}

// The empty map is refused; nodes without items are a map, but the map check before the write
// removes them as orphans.
TEST_F(edit_map_files_test, a_map_needs_nodes_but_no_items) {
    add_item<area_item_u>(KDOP_ITEM_NO_WEATHER, nullptr);
    EXPECT_FALSE(editor->save_map_file("items.mbd", false));
    EXPECT_TRUE(has_info("Saving empty map is not allowed!"));
    EXPECT_TRUE(editor->statuses.empty());
    EXPECT_EQ(base_map("items.mbd"), "<none>");

    editor->clear_map();
    add_node({1.0f, 0.0f, 1.0f});
    add_node({2.0f, 0.0f, 1.0f});
    ASSERT_TRUE(editor->save_map_file("nodes.mbd", false));
    EXPECT_EQ(base_map("nodes.mbd").size(), 12u + 12u + 28u);
    EXPECT_EQ(editor->nodes.count(), 0u);
}

// The second save keeps the first as the one backup.
TEST_F(edit_map_files_test, saving_twice_keeps_one_backup_of_the_previous_file) {
    build_map();
    ASSERT_TRUE(editor->save_map_file("twice.mbd", false));
    const std::string first = base_map("twice.mbd");
    editor->map_vector = {9.0f, 9.0f, 9.0f};
    ASSERT_TRUE(editor->save_map_file("twice.mbd", false));
    ASSERT_TRUE(editor->save_map_file("twice.mbd", false));
    EXPECT_EQ(map_folder(), (std::vector<std::string>{"twice.bak", "twice.mbd"}));
    EXPECT_NE(base_map("twice.mbd"), first);
    EXPECT_EQ(base_map("twice.bak"), base_map("twice.mbd"));
}

// A write that fails replaces nothing: the old map stays and the map is still modified.
TEST_F(edit_map_files_test, a_failed_write_keeps_the_old_map_and_the_modified_flag) {
    build_map();
    ASSERT_TRUE(editor->save_map_file("kept.mbd", false));
    const std::string before = base_map("kept.mbd");
    editor->statuses.clear();
    auto* bad = static_cast<unwritable_item_u*>(units.create_unit(&unwritable_item_u::descriptor));
    editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(bad));
    editor->map_modified = true;
    EXPECT_FALSE(editor->save_map_file(nullptr, false));
    EXPECT_EQ(editor->statuses, (std::vector<std::string>{"Saving ....", "Save Failed !"}));
    EXPECT_TRUE(editor->map_modified);
    EXPECT_EQ(editor->index_mode, uint32_t(EDIT_INDEX_SEARCH));
    EXPECT_EQ(base_map("kept.mbd"), before);
    EXPECT_TRUE(messages.has("IO error during map save - map is NOT saved.", MSG_ERROR));
    EXPECT_EQ(map_folder(), (std::vector<std::string>{"kept.bak", "kept.mbd"}));
}

// Where the name comes from: the map's own name without asking, the save dialog for a new map
// (a cancel writes nothing and leaves "Saving ...."), and no base folder to write into.
TEST_F(edit_map_files_test, the_file_name_comes_from_the_map_or_the_save_dialog) {
    build_map();
    editor->map_name.assign("/map/named.mbd");
    ASSERT_TRUE(editor->save_map_file(nullptr, false));
    EXPECT_TRUE(host.requests.empty());
    EXPECT_NE(base_map("named.mbd"), "<none>");

    editor->map_name.assign("");
    editor->map_modified = true;
    editor->statuses.clear();
    EXPECT_FALSE(editor->save_map_file(nullptr, true));
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_FALSE(host.requests[0].open);
    EXPECT_EQ(host.requests[0].folder, "/map/");
    EXPECT_EQ(host.requests[0].default_extension, "mbd");
    EXPECT_EQ(editor->statuses, std::vector<std::string>{"Saving ...."});
    EXPECT_EQ(map_folder(), std::vector<std::string>{"named.mbd"});
    EXPECT_TRUE(editor->map_modified);

    host.file = "chosen.mbd";
    ASSERT_TRUE(editor->save_map_file(nullptr, false));
    EXPECT_STREQ(editor->map_name.c_str(), "/map/chosen.mbd");

    // A name with a folder in it is no file of the map folder.
    EXPECT_FALSE(editor->save_map_file("../escape.mbd", false));
    EXPECT_FALSE(fs::exists(folder / "base" / "escape.mbd"));

    // A missing base folder is made; a file in its place cannot be mounted.
    fs::remove_all(folder / "base");
    ASSERT_TRUE(editor->save_map_file("fresh.mbd", false));
    EXPECT_TRUE(fs::exists(folder / "base" / "map" / "fresh.mbd"));
    fs::remove_all(folder / "base");
    std::ofstream(folder / "base") << "not a folder";
    messages.lines.clear();
    EXPECT_FALSE(editor->save_map_file("gone.mbd", false));
    EXPECT_TRUE(messages.has("Failed to mount the base in read-write mode - the map IS NOT saved.",
                             MSG_ERROR));
}

// ---- Loading ----

// Opened and saved again without a change, the file keeps every byte; the trailer's camera comes
// back; the game's loader reads the same map and ignores the trailer.
TEST_F(edit_map_files_test, round_trip_is_byte_identical_and_the_game_reads_the_file) {
    build_map();
    editor->top_camera->zoom = 0.5f;
    editor->top_camera->set_ground_position({-20.0f, 0.0f, 30.0f});
    ASSERT_TRUE(editor->save_map_file("trip.mbd", false));

    editor->top_camera->zoom = 0.1f;
    editor->top_camera->set_ground_position({0.0f, 0.0f, 0.0f});
    editor->open_map("/map/trip.mbd");
    EXPECT_STREQ(editor->map_name.c_str(), "/map/trip.mbd");
    EXPECT_EQ(editor->top_camera->zoom, 0.5f);
    EXPECT_EQ(editor->top_camera->position.x, -20.0f);
    EXPECT_EQ(editor->top_camera->position.z, 30.0f);
    // The start marker stands on the loaded start position.
    EXPECT_FLOAT_EQ(editor->start_corners[0].x, 0.5f - 1.0f);
    ASSERT_TRUE(editor->save_map_file(nullptr, false));
    const std::string second = base_map("trip.mbd");
    editor->open_map("/map/trip.mbd");
    ASSERT_TRUE(editor->save_map_file(nullptr, false));
    const std::string third = base_map("trip.mbd");
    EXPECT_EQ(third, second);
    EXPECT_EQ(editor->items.count(), 3u);
    EXPECT_EQ(editor->nodes.count(), 3u);

    // The game's world (it becomes the current controller): the same records without the
    // trailer.
    editor.reset();
    unit_flush_deferred_destroy();
    owner_ptr_t<test_ctrl_u> game(static_cast<test_ctrl_u*>(units.create_unit(&test_ctrl_u::descriptor)));
    auto_ptr_t<file_t> file(fs_open(string("/map/trip.mbd")));
    ASSERT_NE(file.get(), nullptr);
    ASSERT_TRUE(load_map(game.get(), file.get(), {0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(game->items.count(), 3u);
    EXPECT_EQ(game->nodes.count(), 3u);
    const std::string body = third.substr(0, third.size() - 28);
    file.reset(fs_create(string("/resaved.mbd")));
    ASSERT_TRUE(save_map(game.get(), file.get()));
    file.reset();
    EXPECT_EQ(read_file("resaved.mbd"), body);
    // Bytes after the body that are not the trailer still misalign the map.
    write_file("odd.mbd", body + std::string(28, 'x'));
    file.reset(fs_open(string("/odd.mbd")));
    game->clear_map();
    EXPECT_FALSE(load_map(game.get(), file.get(), {0.0f, 0.0f, 0.0f}));
}

// A body without a trailer loads and leaves the camera and the start marker; a trailer with a
// camera out of range is refused; a missing file leaves an empty map without a name.
TEST_F(edit_map_files_test, loads_without_a_trailer_or_with_a_bad_one_keep_the_camera) {
    build_map();
    ASSERT_TRUE(editor->save_map_file("plain.mbd", false));
    const std::string file = base_map("plain.mbd");
    const std::string body = file.substr(0, file.size() - 28);
    std::string far = file;
    const float inf = INFINITY;
    std::memcpy(far.data() + far.size() - 16, &inf, 4);
    std::string zoomed = file;
    const float zoom = 3.0f;
    std::memcpy(zoomed.data() + zoomed.size() - 4, &zoom, 4);
    for (const std::string& bytes : {body, far, zoomed}) {
        write_file("base/map/plain.mbd", bytes);
        editor->top_camera->zoom = 0.2f;
        editor->top_camera->set_ground_position({7.0f, 0.0f, 8.0f});
        const vec3_t corner = editor->start_corners[0];
        editor->map_vector = {1000.0f, 0.0f, 1000.0f};
        editor->load_map_file("/map/plain.mbd");
        EXPECT_STREQ(editor->map_name.c_str(), "/map/plain.mbd");
        EXPECT_EQ(editor->items.count(), 3u);
        EXPECT_EQ(editor->top_camera->zoom, 0.2f);
        EXPECT_EQ(editor->top_camera->position.x, 7.0f);
        EXPECT_EQ(editor->start_corners[0].x, corner.x);
    }

    messages.lines.clear();
    editor->load_map_file("/map/none.mbd");
    EXPECT_TRUE(messages.has("Error loading map /map/none.mbd", MSG_ERROR));
    EXPECT_EQ(editor->items.count(), 0u);
    EXPECT_EQ(editor->nodes.count(), 0u);
    EXPECT_STREQ(editor->map_name.c_str(), "");
    // A path longer than 255 characters is cut before it is opened.
    messages.lines.clear();
    const std::string long_path = "/map/" + std::string(300, 'a') + ".mbd";
    editor->open_map(long_path.c_str());
    EXPECT_TRUE(messages.has("Error loading map " + long_path.substr(0, 255), MSG_ERROR));
    // A damaged body leaves nothing of what it read.
    write_file("base/map/cut.mbd", file.substr(0, file.size() - 60));
    editor->load_map_file("/map/cut.mbd");
    EXPECT_EQ(editor->items.count(), 0u);
    EXPECT_EQ(editor->nodes.count(), 0u);
}

// A start position that is not finite refuses the map: the map stays empty, and the start
// marker, which the map's trailer would have rebuilt, keeps finite corners.
TEST_F(edit_map_files_test, a_map_whose_start_position_is_nan_is_refused) {
    build_map();
    ASSERT_TRUE(editor->save_map_file("nan.mbd", false));
    std::string file = base_map("nan.mbd");
    const float nan = std::nanf("");
    // The start position's x, before the trailer's 28 bytes.
    std::memcpy(file.data() + file.size() - 28 - 12, &nan, 4);
    write_file("base/map/nan.mbd", file);
    messages.lines.clear();
    editor->load_map_file("/map/nan.mbd");
    EXPECT_EQ(errors(), (std::vector<std::string>{"[data] /map/nan.mbd: start position (nan, -1, "
                                                  "2) is not finite or beyond 1e+06.",
                                                  "Error loading map /map/nan.mbd"}));
    EXPECT_EQ(editor->items.count(), 0u);
    EXPECT_STREQ(editor->map_name.c_str(), "");
    EXPECT_TRUE(std::isfinite(editor->map_vector.x));
    for (const vec3_t& corner : editor->start_corners)
        EXPECT_TRUE(std::isfinite(corner.x) && std::isfinite(corner.y) && std::isfinite(corner.z));
}

// ---- Open, new, preview, quit ----

// The prompt asks only for a modified map; Yes saves under the map's name without building, No
// goes on; neither cancels.
TEST_F(edit_map_files_test, the_save_prompt_saves_on_yes_and_never_cancels) {
    build_map();
    ASSERT_TRUE(editor->save_map_file("prompt.mbd", false));
    const std::string saved = base_map("prompt.mbd");

    editor->open_map("/map/prompt.mbd");
    EXPECT_TRUE(host.questions.empty());

    editor->map_vector = {5.0f, 5.0f, 5.0f};
    editor->map_modified = true;
    host.yes = false;
    editor->open_map("/map/prompt.mbd");
    EXPECT_EQ(host.questions, std::vector<std::string>{"Do you want to save current map ?"});
    EXPECT_EQ(base_map("prompt.mbd"), saved);
    EXPECT_EQ(editor->map_vector.x, 0.5f);
    // The flag belongs to the map the user declined to save.
    EXPECT_TRUE(editor->map_modified);

    editor->map_vector = {5.0f, 5.0f, 5.0f};
    host.yes = true;
    editor->new_map();
    EXPECT_EQ(host.questions.size(), 2u);
    EXPECT_NE(base_map("prompt.mbd"), saved);
    EXPECT_TRUE(host.requests.empty());
    EXPECT_EQ(editor->items.count(), 0u);
    EXPECT_EQ(editor->nodes.count(), 0u);
    EXPECT_STREQ(editor->map_name.c_str(), "");
    EXPECT_EQ(editor->map_vector.x, 0.0f);
    EXPECT_EQ(editor->top_camera->position.x, 0.0f);

    // Open without a path: the chosen file of the map folder; a cancel loads nothing.
    host.file = "prompt.mbd";
    editor->open_map(nullptr);
    EXPECT_STREQ(editor->map_name.c_str(), "/map/prompt.mbd");
    ASSERT_EQ(host.requests.size(), 1u);
    EXPECT_TRUE(host.requests[0].open);
    host.file.reset();
    editor->new_map();
    editor->open_map(nullptr);
    EXPECT_STREQ(editor->map_name.c_str(), "");

    // Quit asks as well, and its Yes saves too.
    editor->open_map("/map/prompt.mbd");
    editor->map_vector = {6.0f, 6.0f, 6.0f};
    editor->map_modified = true;
    const std::string before_quit = base_map("prompt.mbd");
    editor->quit_editor();
    EXPECT_EQ(g_quits, 1u);
    EXPECT_EQ(host.questions.size(), 3u);
    EXPECT_NE(base_map("prompt.mbd"), before_quit);
    EXPECT_FALSE(editor->map_modified);
}

TEST_F(edit_map_files_test, preview_posts_the_base_name_of_a_named_map) {
    editor->preview_map();
    EXPECT_TRUE(g_previews.empty());
    editor->map_modified = true;
    editor->preview_map();
    EXPECT_TRUE(host.questions.empty());

    struct case_t {
        const char* path;
        const char* posted;
    } cases[] = {
        {"/map/city.v2.mbd", "city.v2"},
        {"/map/plain", "plain"},
        {"base\\map\\win.mbd", "win"},
    };
    editor->map_modified = false;
    for (const case_t& c : cases) {
        g_previews.clear();
        editor->map_name.assign(c.path);
        editor->preview_map();
        EXPECT_EQ(g_previews, std::vector<std::string>{c.posted}) << c.path;
    }
    // A name that is only an extension has no base name: nothing is posted.
    g_previews.clear();
    editor->map_name.assign("/map/.mbd");
    editor->preview_map();
    EXPECT_TRUE(g_previews.empty());
}

// ---- Bus stop uids ----

TEST_F(edit_map_files_test, bus_stops_get_unique_uids_with_their_messages) {
    struct case_t {
        const char* what;
        std::vector<uint32_t> before, after;
        std::vector<std::string> infos, errors;
    } cases[] = {
        {"new and shared",
         {5, BUS_STOP_NO_UID, 5, 3},
         {5, 6, 7, 3},
         {"Assigning next free stop uid to the newly created bus stop item: 6",
          "Assigning next free stop uid 7"},
         {"Bus stop 2 shares the same UID with 0! Will try to fix it."}},
        {"none taken yet", {BUS_STOP_NO_UID}, {1}, {"Assigning next free stop uid to the newly created bus stop item: 1"}, {}},
        // The largest uid below the new-stop mark: the next ones wrap past the mark and past the
        // uids the stops hold, with no table of four billion entries.
        {"largest uid",
         {0xFFFFFFFE, 0, BUS_STOP_NO_UID, 0xFFFFFFFE},
         {0xFFFFFFFE, 0, 1, 2},
         {"Assigning next free stop uid to the newly created bus stop item: 1",
          "Assigning next free stop uid 2"},
         {"Bus stop 3 shares the same UID with 0! Will try to fix it."}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        editor->clear_map();
        std::vector<bus_stop_item_u*> stops;
        for (uint32_t uid : c.before)
            stops.push_back(add_stop(uid));
        editor->number_items_and_nodes();
        messages.lines.clear();
        editor->fix_bus_stop_uids();
        for (size_t i = 0; i < stops.size(); ++i)
            EXPECT_EQ(stops[i]->uid, c.after[i]) << i;
        std::vector<std::string> infos;
        for (const std::string& text : messages.texts(MSG_INFO))
            if (text.rfind("Assigning", 0) == 0)
                infos.push_back(text);
        EXPECT_EQ(infos, c.infos);
        EXPECT_EQ(messages.texts(MSG_ERROR), c.errors);
    }
}

// A map whose stops share a uid (written without the save's fix) has unique uids once loaded.
TEST_F(edit_map_files_test, a_loaded_map_gets_unique_bus_stop_uids) {
    add_stop(9);
    add_stop(9);
    auto_ptr_t<file_t> file(fs_create(string("/shared.mbd")));
    ASSERT_NE(file.get(), nullptr);
    ASSERT_TRUE(editor->write_map(file.get()));
    file.reset();
    editor->load_map_file("/shared.mbd");
    std::vector<uint32_t> uids;
    for (uint32_t i = 0; i < editor->items.count(); ++i)
        if (auto* stop = dynamic_cast<bus_stop_item_u*>(editor->items[i].get()))
            uids.push_back(stop->uid);
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<uint32_t>{9, 10}));
}

// ---- Damaged files ----

// Seeded byte flips, cuts and insertions of the settings file and of an editor map: each load
// ends in a result or an error, and what loaded is saved again.
TEST_F(edit_map_files_test, mutated_settings_and_maps_load_or_fail_cleanly) {
    build_map();
    ASSERT_TRUE(editor->save_map_file("good.mbd", false));
    const std::string map = base_map("good.mbd");
    restart_editor();
    const std::string settings = read_file("home/edit.ini");
    std::mt19937 random(105);
    auto no_extra = [](std::string&, size_t) {};
    for (int i = 0; i < 150; ++i) {
        write_file("home/edit.ini", mutate_bytes(random, settings, 0, no_extra));
        editor->load_settings();
        EXPECT_LE(editor->edit_mode(), uint32_t(EDIT_MODE_BUS_LINE_ADD));
        EXPECT_TRUE(std::isfinite(editor->new_node_height));
        editor->save_settings();

        write_file("base/map/mutated.mbd", mutate_bytes(random, map, 0, no_extra));
        editor->load_map_file("/map/mutated.mbd");
        EXPECT_TRUE(std::isfinite(editor->top_camera->zoom));
        if (editor->nodes.count())
            editor->save_map_file("resaved.mbd", false);
    }
    messages.lines.clear();
}

} // namespace
} // namespace kelvo
