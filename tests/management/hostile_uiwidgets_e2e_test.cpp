// The built program on the packed demo data with hostile UI scripts added: portals that spawn
// their own script, views nested thousands deep, sliders and lists with ticks, margins and item
// sizes at the ends of their types, and a button row of 50,000 labels. Each script is loaded and
// shown from the start-up script; each refusal leaves its error, and the program draws its
// frame and quits cleanly.
#include "ufs/ufs_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hostile_uiwidgets_test {

namespace fs = std::filesystem;
using ufs_test::read_host_file;
using ufs_test::write_host_file;

// One run loads all the scripts, each of them twice, so the limit covers the ten loads together. A
// script that hangs the program shows up as this limit being passed.
constexpr auto HOSTILE_UI_RUN_LIMIT = std::chrono::seconds(120);

// A 400 x 300 window script holding the units in body (its children listed in children).
std::string hostile_window(const std::string& children, const std::string& units) {
    // The first brace closes the window, the last one the whole SiiNunit block. Both arguments are
    // complete lines ending in a newline, and the units name .h as their parent.
    return "SiiNunit\n{\nui::window : .h {\n coords_r: 400\n coords_t: 300\n" + children + "}\n" +
           units + "}\n";
}

// The path may lead back to the script itself or to another that leads back. With h_a pointing to
// h_b and h_b to h_a, loading h_a comes round to h_a while it is still being loaded.
std::string portal_to(const std::string& path) {
    return hostile_window(" my_children[]: .h.p\n",
                          "ui::portal : .h.p {\n coords_r: 100\n coords_t: 100\n child_path: \"" +
                              path + "\"\n my_parent: .h\n}\n");
}

// The groups stand one after another in the text and nest only through their links, so the text
// grows evenly with the depth. For 3 levels, g0 has parent .h and child g1, g1 has parent g0 and
// child g2, and g2 has parent g1. At least one level is needed, as the window always lists g0.
std::string nested_groups(int levels) {
    std::string units;
    for (int i = 0; i < levels; ++i) {
        units += "ui::group : .h.g" + std::to_string(i) +
                 " {\n my_parent: " + (i ? ".h.g" + std::to_string(i - 1) : std::string(".h")) +
                 "\n";
        // The innermost group lists no child, since a link to a group that is not in the text
        // would test a different error.
        if (i + 1 < levels)
            units += " my_children[]: .h.g" + std::to_string(i + 1) + "\n";
        units += "}\n";
    }
    return hostile_window(" my_children[]: .h.g0\n", units);
}

// A slider with the largest tick and margin, a list scrolled by a slider whose tick wraps to
// -1, a list of items 0.01 high and one of items -5 high.
std::string extreme_sliders() {
    const std::string handle = " n_kmt: \"<img src=/system/ui/default/uidefault.mat width=20 "
                               "height=20>\"\n";
    // The views are stacked at heights 0 to 20, 40 to 100, 120 to 200 and 220 to 290, so all fit
    // in the window of 300 without overlapping. The list with items 0.01 high is 80 high and would
    // hold 8000 of them, which is what brings up the error about 1024 item buttons.
    return hostile_window(
        " my_children[]: .h.s\n my_children[]: .h.l\n my_children[]: .h.t\n"
        " my_children[]: .h.n\n",
        "ui::slider : .h.s {\n coords_r: 200\n coords_t: 20\n tick: 2147483647\n"
        " margin: 2147483647\n" +
            handle +
            " my_parent: .h\n}\n"
            "ui::list : .h.l {\n coords_b: 40\n coords_r: 200\n coords_t: 100\n"
            " slider_management: true\n my_children[]: .h.l.s\n my_parent: .h\n}\n"
            "ui::slider : .h.l.s {\n coords_r: 20\n coords_t: 60\n tick: 4294967295\n" +
            handle +
            " my_parent: .h.l\n}\n"
            "ui::list : .h.t {\n coords_b: 120\n coords_r: 200\n coords_t: 200\n"
            " item_height: 0.01\n my_parent: .h\n}\n"
            "ui::list : .h.n {\n coords_b: 220\n coords_r: 200\n coords_t: 290\n"
            " item_height: -5\n my_parent: .h\n}\n");
}

// Each label is followed by the delimiter, the last one too. The error expected in the test counts
// 50000, so the end of the text after the last delimiter does not count as a label.
std::string long_button_row() {
    std::string labels;
    for (int i = 0; i < 50000; ++i)
        labels += "B|";
    return hostile_window(" my_children[]: .h.r\n",
                          "ui::button_row : .h.r {\n coords_r: 400\n coords_t: 30\n"
                          " list_delimiter: \"|\"\n value_list: \"" +
                              labels + "\"\n my_parent: .h\n}\n");
}

// Works without sending any input: the start-up script loads the scripts and quits. pack_with()
// has to come before run(), which starts the program on that archive.
class HostileUiWidgetsRunTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* built = getenv("KELVO_OMBILA");
        ASSERT_NE(built, nullptr) << "KELVO_OMBILA is not set";
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        tree = ufs_test::make_temp_folder();
        // Two folders below the tree, so that the archive written to the tree's root is at
        // ../../base.krv from the program.
        bin = tree / "game" / "bin";
        fs::create_directories(bin);
        fs::create_directories(tree / "home");
        fs::copy_file(built, bin / "ombila");
    }
    void TearDown() override { fs::remove_all(tree); }

    // The built demo data packed as the program reads it, with script as its start-up script
    // and the extra files.
    void pack_with(const std::string& script,
                   const std::vector<ufs_test::zip_entry_t>& extra) const {
        const fs::path stage =
            fs::path(getenv("KELVO_OMBILA")).parent_path().parent_path().parent_path() /
            "base_stage";
        // A known file is checked first, so a wrong stage fails with its path instead of an
        // exception from the folder iterator.
        ASSERT_TRUE(fs::exists(stage / "ui" / "lists.sii")) << stage;
        std::vector<ufs_test::zip_entry_t> entries = {{"autoexec.cfg", script, 8}};
        // The extra files are not compared with the staged ones, so their names must be new to the
        // stage; otherwise the archive would hold two entries of one name.
        entries.insert(entries.end(), extra.begin(), extra.end());
        for (const auto& file : fs::recursive_directory_iterator(stage)) {
            const std::string name = fs::relative(file.path(), stage).generic_string();
            if (file.is_regular_file() && name != "autoexec.cfg")
                entries.push_back({name, read_host_file(file.path()), 8});
        }
        write_host_file(tree / "base.krv", ufs_test::zip_build(entries));
    }

    // Runs the program until it ends by itself: true with exit code 0; the output in output.
    bool run(std::string& output) const {
        const fs::path out_file = tree / "output.txt";
        const fs::path program = bin / "ombila";
        const std::vector<std::string> args = {program.string(), "-log", "run.log", "-env",
                                               "r_fullscreen=0"};
        const pid_t child = fork();
        if (child == 0) {
            // The program starts outside its own folder, so it cannot rely on the working folder
            // to find its archive. The paths used after this have to be absolute.
            if (chdir("/") != 0)
                _exit(126);
            setenv("HOME", (tree / "home").c_str(), 1);
            unsetenv("XDG_DOCUMENTS_DIR");
            FILE* out = freopen(out_file.c_str(), "w", stdout);
            if (!out || dup2(fileno(stdout), STDERR_FILENO) < 0)
                _exit(126);
            // The pointers refer to the strings in args, which stay alive until execv replaces the
            // process. execv wants a null pointer at the end of the list.
            std::vector<char*> argv;
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + HOSTILE_UI_RUN_LIMIT;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                // A killed program has not exited by itself, so the status from this wait also
                // makes the function return false.
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the program did not end in time";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Read only when the program is gone, so nothing it wrote is still on its way, and also
        // after a timeout, so the failure message can show how far it came.
        output = read_host_file(out_file);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    fs::path tree, bin;
};

TEST_F(HostileUiWidgetsRunTest, HostileScriptsEndInErrorsAndTheGameGoesOn) {
    // h_b is not loaded by name; it is reached through the portal in h_a.
    const std::vector<std::string> names = {"h_self", "h_a", "h_deep", "h_sliders", "h_row"};
    std::string script;
    // Each script is loaded twice in a row, so the second load also shows whether the first left
    // something behind that upsets the program. The first line reads: ui s:c hostile:h_self
    // "/ui/h_self.sii".
    for (const std::string& name : names)
        for (int twice = 0; twice < 2; ++twice)
            script += "ui s:c hostile:" + name + " \"/ui/" + name + ".sii\"\n";
    script += "quit\n";
    // The 3000 groups go far past the 64 levels named in the expected error.
    ASSERT_NO_FATAL_FAILURE(pack_with(script, {{"ui/h_self.sii", portal_to("/ui/h_self.sii"), 8},
                                               {"ui/h_a.sii", portal_to("/ui/h_b.sii"), 8},
                                               {"ui/h_b.sii", portal_to("/ui/h_a.sii"), 8},
                                               {"ui/h_deep.sii", nested_groups(3000), 8},
                                               {"ui/h_sliders.sii", extreme_sliders(), 8},
                                               {"ui/h_row.sii", long_button_row(), 8}}));
    std::string output;
    EXPECT_TRUE(run(output)) << output;
    // Each message must appear at least once and as an error, hence the prefix; how often it comes
    // over the two loads is not checked.
    for (const char* error : {
             "cannot spawn child '/ui/h_self.sii': it is already being loaded",
             "cannot spawn child '/ui/h_a.sii': it is already being loaded",
             "load_unit_tree() - Views of '/ui/h_deep.sii' nest deeper than 64 levels",
             "[ui] List '' has room for more than 1024 item buttons; the rest stays empty.",
             "[ui] Button row '' has 50000 labels; buttons are made for the first 1024.",
         })
        EXPECT_NE(output.find(std::string("*** ERROR *** : ") + error), std::string::npos)
            << error << "\n"
            << output;
    // The undefined behaviour sanitizer reports with these words and by default lets the program
    // go on. In a build that has it, an overflow from the extreme ticks and margins would leave
    // exit code 0 and be noticed only here.
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
}

} // namespace hostile_uiwidgets_test
