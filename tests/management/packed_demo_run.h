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
#include <utility>
#include <vector>

namespace kelvo {

// The program runs from <folder>/game/bin, so that it finds the archive at <folder>/base.krv.
// The program is the game ("KELVO_OMBILA") or the play harness ("KELVO_HARNESS").
class packed_demo_run_fixture : public program_run_fixture {
  protected:
    explicit packed_demo_run_fixture(const char* program_variable = "KELVO_OMBILA")
        : program_run_fixture(program_variable, "game/bin") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(program_run_fixture::SetUp());
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        std::filesystem::create_directories(game_home / "save");
    }

    // The staged demo data, with autoexec as its "/autoexec.cfg" and the files of replaced
    // (name in the archive, text) in place of theirs.
    void pack(const std::string& autoexec,
              const std::vector<std::pair<std::string, std::string>>& replaced = {}) {
        namespace fs = std::filesystem;
        const fs::path stage =
            fs::path(getenv(variable)).parent_path().parent_path().parent_path() / "base_stage";
        ASSERT_TRUE(fs::exists(stage / "def" / "world" / "road.def")) << stage;
        std::vector<ufs_test::zip_entry_t> entries = {{"autoexec.cfg", autoexec, 8}};
        for (const auto& [name, text] : replaced)
            entries.push_back({name, text, 8});
        for (const auto& file : fs::recursive_directory_iterator(stage)) {
            const std::string name = fs::relative(file.path(), stage).generic_string();
            // Sounds and videos are stored, as the archive packer stores them: their streamers
            // seek in them.
            const auto extension = file.path().extension();
            const uint16_t method = extension == ".ogg" || extension == ".ogv" ? 0 : 8;
            bool kept = file.is_regular_file() && name != "autoexec.cfg";
            for (const auto& entry : replaced)
                kept = kept && entry.first != name;
            if (kept)
                entries.push_back({name, ufs_test::read_host_file(file.path()), method});
        }
        ufs_test::write_host_file(folder / "base.krv", ufs_test::zip_build(entries));
    }

    // A run in a small window of the test display; without multisampling, which costs the test
    // display's software rasteriser several times the frame. output_limit as for run.
    program_result_t run_windowed(uintmax_t output_limit = 0) const {
        return run({"-log", "run.log", "-env", "r_fullscreen=0", "r_mode=320x200", "r_msaa=0"},
                   {{"XDG_DOCUMENTS_DIR", (folder / "home" / "Documents").string()}}, output_limit);
    }

    // A run of the play harness's scenario in a window of the given mode ("640x480"), without
    // multisampling; more environment variables from extra_env.
    program_result_t
    run_scenario(const std::string& scenario, const std::string& mode,
                 const std::vector<std::pair<std::string, std::string>>& extra_env = {}) const {
        std::vector<std::pair<std::string, std::string>> env = {
            {"XDG_DOCUMENTS_DIR", (folder / "home" / "Documents").string()},
            {"KELVO_HARNESS_SCENARIO", scenario}};
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return run({"-log", "run.log", "-env", "r_fullscreen=0", "r_mode=" + mode, "r_msaa=0"},
                   env);
    }

    const std::filesystem::path game_home = folder / "home" / "Documents" / "Ombila";
};

} // namespace kelvo
