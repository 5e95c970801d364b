// The editor on the staged demo data: its world definitions (road looks, materials, models,
// prefabs, bus stops, cities and roads) read through the resource server, a scripted dialog host
// installed, and the demo city one call away. The program runs in <root>/game/bin, so that a
// save writes into <root>/base.
#pragma once

#include "../../tools/demo_missions.h"
#include "editor/edit_ctrl.h"
#include "editor_fixture.h"
#include "support/scripted_dialog_host.h"
#include "units/tie/unit_resource_tie.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {

class editor_demo_fixture : public editor_fixture {
  protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        ASSERT_NO_FATAL_FAILURE(editor_fixture::SetUp());
        resource_unit_tie_t::install();
        for (const char* dir : {"def", "map", "model", "material", "system", "unit"})
            fs::copy(std::string(KELVO_DATA_BASE) + "/" + dir, folder / dir,
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(folder / "game" / "bin");
        fs::create_directories(folder / "base");
        was = fs::current_path();
        fs::current_path(folder / "game" / "bin");
        missions = demo_mission_stand_ins(&units);
        // The editor starts again once the data is there, so that it reads the staged
        // definitions.
        editor.reset();
        unit_flush_deferred_destroy();
        editor = static_cast<edit_ctrl_u*>(units.create_unit(editor_descriptor()));
        ASSERT_NE(editor.get(), nullptr);
        editor->init();
        ASSERT_NE(editor->resource_server.get(), nullptr);
        messages.lines.clear();
    }
    void TearDown() override {
        editor.reset();
        unit_flush_deferred_destroy();
        missions.clear();
        std::filesystem::current_path(was);
        editor_fixture::TearDown();
        unit_resource_tie_delete();
    }

    // Opens "/map/demo.mbd" in the editor.
    void open_demo_city() {
        editor->load_map_file("/map/demo.mbd");
        ASSERT_STREQ(editor->map_name.c_str(), "/map/demo.mbd");
        ASSERT_GT(editor->items.count(), 0u);
    }

    scripted_dialog_host_t host;
    std::vector<owner_ptr_t<unit_base_t>> missions;
    std::filesystem::path was;
};

} // namespace kelvo
