// The built program run in a window of the test display (Xvfb) on the staged demo data packed
// into "base.krv" with a start-up script of the test's own, the home folder below the run's
// temporary folder.
#pragma once

#include "support/program_run.h"
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {

// The program runs from <folder>/game/bin, so that it finds the archive at <folder>/base.krv.
class packed_demo_run_fixture : public program_run_fixture {
  protected:
    packed_demo_run_fixture() : program_run_fixture("KELVO_OMBILA", "game/bin") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(program_run_fixture::SetUp());
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        std::filesystem::create_directories(game_home / "save");
    }

    // The staged demo data, with autoexec as its "/autoexec.cfg"; as the archive packer does, Ogg
    // files are stored and the rest deflated.
    void pack(const std::string& autoexec) {
        namespace fs = std::filesystem;
        const fs::path stage =
            fs::path(getenv(variable)).parent_path().parent_path().parent_path() / "base_stage";
        ASSERT_TRUE(fs::exists(stage / "def" / "world" / "road.def")) << stage;
        std::vector<ufs_test::zip_entry_t> entries = {{"autoexec.cfg", autoexec, 8}};
        for (const auto& file : fs::recursive_directory_iterator(stage)) {
            const std::string name = fs::relative(file.path(), stage).generic_string();
            const bool ogg = file.path().extension() == ".ogg";
            if (file.is_regular_file() && name != "autoexec.cfg")
                entries.push_back({name, ufs_test::read_host_file(file.path()), ogg ? 0 : 8});
        }
        ufs_test::write_host_file(folder / "base.krv", ufs_test::zip_build(entries));
    }

    // A run in a small window of the test display.
    program_result_t run_windowed() const {
        return run({"-log", "run.log", "-env", "r_fullscreen=0", "r_mode=320x200"},
                   {{"XDG_DOCUMENTS_DIR", (folder / "home" / "Documents").string()}});
    }

    const std::filesystem::path game_home = folder / "home" / "Documents" / "Ombila";
};

} // namespace kelvo
