// The map build: one sector file per item in "/map/<base name>/" of the base folder, every
// other file of that folder deleted and its sub-folders kept, the progress texts, the world
// left without pooled segments and with every item active; names that are no folder below
// "/map" and a base folder that cannot be mounted build nothing and delete nothing.
#include "editor/dialog/editor_templates.h"
#include "editor/edit_ctrl.h"
#include "support/scripted_dialog_host.h"
#include "editor/editor_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

// An object item whose build gives one part without a proto, so that its sector file is its
// kind, one part and two zero counts: the kind tells which item wrote the file. It links the
// segment as the real builders do.
class built_item_u : public test_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&built_item_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit built_item_u(unit_system_t* system) : test_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    int32_t tree_category() const override { return ITEM_TREE_ACTIVE; }
    void activate(bool) override { ++activations; }
    void deactivate() override { ++deactivations; }
    bool build_segment(segment_t* target) override {
        ++builds;
        target->kind = kind;
        target->item = this;
        const uint32_t vertices = 3, indices = 3;
        return target->alloc_parts(1, &vertices, &indices, 0);
    }

    int32_t kind = 0;
    uint32_t builds = 0, activations = 0, deactivations = 0;
};
inline const unit_descriptor_t built_item_u::descriptor =
    unit_describe("built_item", "built_item_u", &unit_create<built_item_u>,
                  &test_item_u::descriptor, built_item_u::attributes);

// Records the progress window's caption and text at every step it takes.
class progress_host_t : public scripted_dialog_host_t {
  public:
    void pump() override {
        scripted_dialog_host_t::pump();
        if (modeless_open.empty())
            return;
        captions.push_back(modeless_open.back()->caption());
        texts.push_back(modeless_open.back()->text(EDITOR_ID_TEXT));
    }
    std::vector<std::string> captions, texts;
};

// The program runs in <root>/game/bin, so that the base folder the build mounts is <root>/base.
class edit_build_test : public editor_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(editor_fixture::SetUp());
        fs::create_directories(folder / "game" / "bin");
        fs::create_directories(folder / "base" / "map");
        was = fs::current_path();
        fs::current_path(folder / "game" / "bin");
    }
    void TearDown() override {
        fs::current_path(was);
        editor_fixture::TearDown();
    }

    built_item_u* add_built(int32_t kind, const vec3_t& at) {
        auto* item = static_cast<built_item_u*>(units.create_unit(&built_item_u::descriptor));
        item->kind = kind;
        item->bounds = kdop_box(at, {1.0f, 1.0f, 1.0f});
        editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(item));
        return item;
    }
    void put(const std::string& relative, const std::string& bytes = "old") {
        fs::create_directories((folder / relative).parent_path());
        std::ofstream(folder / relative, std::ios::binary) << bytes;
    }
    std::vector<std::string> listing(const std::string& relative) const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder / relative))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string sector(int32_t kind) {
        const uint32_t words[4] = {uint32_t(kind), 1, 0, 0};
        return std::string(reinterpret_cast<const char*>(words), sizeof words);
    }

    progress_host_t host;
    fs::path was;
};

TEST_F(edit_build_test, three_items_give_three_sector_files_and_the_folder_keeps_no_other_file) {
    put("base/map/city.mbd", "map");
    put("base/map/other.mbd", "other");
    put("base/map/city/stale.sbd");
    put("base/map/city/7.sbd");
    put("base/map/city/1.sbd");
    put("base/map/city/sub/keep.sbd");
    built_item_u* items[3] = {add_built(10, {0, 0, 0}), add_built(11, {90000, 0, -90000}),
                              add_built(12, {-500, 0, 40})};
    editor->build_item_trees();
    segment_t* pooled = editor->take_segment();
    ASSERT_NE(pooled, nullptr);
    editor->environment->no_weather_area = items[0];
    editor->map_name.assign("/map/city.mbd");
    messages.lines.clear();

    editor->build_map();

    EXPECT_EQ(listing("base/map/city"), (std::vector<std::string>{"0.sbd", "1.sbd", "2.sbd", "sub"}));
    EXPECT_EQ(listing("base/map/city/sub"), std::vector<std::string>{"keep.sbd"});
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(read_file("base/map/city/" + std::to_string(i) + ".sbd"), sector(10 + i)) << i;
    EXPECT_EQ(read_file("base/map/city.mbd"), "map");
    EXPECT_EQ(read_file("base/map/other.mbd"), "other");
    EXPECT_EQ(errors(), std::vector<std::string>{});

    // Every item was activated, listed and built once, wherever it lies; the built segments'
    // end did not deactivate the items.
    for (built_item_u* item : items) {
        EXPECT_EQ(item->builds, 1u);
        EXPECT_GT(item->activations, 0u);
        EXPECT_TRUE(item->state & ITEM_STATE_ACTIVE);
        EXPECT_EQ(item->deactivations, 0u);
    }
    EXPECT_EQ(editor->segments.count(), 0u);
    EXPECT_EQ(editor->environment->no_weather_area.get(), nullptr);

    EXPECT_EQ(host.captions.front(), "Build progress");
    EXPECT_EQ(host.texts, (std::vector<std::string>{
                              "Clearing target directory ...", "Building edge 0 of 3 (0%)",
                              "Building edge 1 of 3 (33%)", "Building edge 2 of 3 (66%)",
                              "Saving edge 0 of 3 (0%)", "Saving edge 1 of 3 (33%)",
                              "Saving edge 2 of 3 (66%)", "Cleaning temporary structures ..."}));
    EXPECT_TRUE(host.modeless_open.empty());

    // The base folder is no longer mounted: a new file does not land in it.
    auto_ptr_t<file_t> probe(fs_create(string("/map/probe.sbd")));
    probe.reset();
    EXPECT_FALSE(fs::exists(folder / "base" / "map" / "probe.sbd"));
}

// Save and build: the map is saved under its name, then built into the folder of that name.
TEST_F(edit_build_test, a_save_with_build_writes_the_map_and_then_its_sectors) {
    built_item_u* item = add_built(5, {0, 0, 0});
    node_item_u* node = add_node({0, 0, 0});
    item->link_nodes(node, nullptr);
    node->forward_item = item;
    ASSERT_TRUE(editor->save_map_file("town.mbd", true));
    EXPECT_EQ(listing("base/map"), (std::vector<std::string>{"town", "town.mbd"}));
    EXPECT_EQ(read_file("base/map/town/0.sbd"), sector(5));
}

TEST_F(edit_build_test, a_map_without_items_leaves_an_empty_folder) {
    put("base/map/empty/0.sbd");
    editor->map_name.assign("/map/empty.mbd");
    messages.lines.clear();
    editor->build_map();
    EXPECT_EQ(listing("base/map/empty"), std::vector<std::string>{});
    fs::remove_all(folder / "base" / "map" / "empty");
    editor->build_map();
    EXPECT_TRUE(fs::is_directory(folder / "base" / "map" / "empty"));
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// The build deletes the files of its folder: a base name that is not one folder below "/map"
// would clear "/map" itself or the base folder. Such a build is refused before anything.
TEST_F(edit_build_test, a_base_name_that_is_no_folder_below_map_builds_and_deletes_nothing) {
    put("base/map/keep.mbd");
    put("base/map/keep/0.sbd");
    put("base/keep.txt");
    built_item_u* item = add_built(1, {0, 0, 0});
    for (const char* name : {"", "/map/.mbd", "/map/..mbd", "/map/...mbd", "..", "base\\map\\.mbd",
                             "/map/c:x.mbd"}) {
        SCOPED_TRACE(name);
        messages.lines.clear();
        editor->map_name.assign(name);
        editor->build_map();
        EXPECT_EQ(errors(), std::vector<std::string>{"[editor] The map '" + std::string(name) +
                                                     "' names no folder for its sectors; the map "
                                                     "is not built."});
    }
    EXPECT_EQ(item->builds, 0u);
    EXPECT_EQ(host.modeless_shown, 0u);
    EXPECT_EQ(listing("base/map"), (std::vector<std::string>{"keep", "keep.mbd"}));
    EXPECT_EQ(listing("base/map/keep"), std::vector<std::string>{"0.sbd"});
    EXPECT_TRUE(fs::exists(folder / "base" / "keep.txt"));
}

TEST_F(edit_build_test, a_base_folder_that_cannot_be_mounted_builds_nothing) {
    fs::remove_all(folder / "base");
    put("base", "not a folder");
    built_item_u* item = add_built(1, {0, 0, 0});
    segment_t* pooled = editor->take_segment();
    ASSERT_NE(pooled, nullptr);
    editor->map_name.assign("/map/city.mbd");
    editor->build_map();
    EXPECT_EQ(item->builds, 0u);
    EXPECT_EQ(editor->segments.count(), 1u);
    EXPECT_TRUE(host.modeless_open.empty());
    EXPECT_EQ(host.modeless_shown, 1u);
    EXPECT_FALSE(fs::exists(folder / "map"));
}

} // namespace
} // namespace kelvo
