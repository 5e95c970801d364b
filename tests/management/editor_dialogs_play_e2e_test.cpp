// The editor's dialogs drawn in the game window of the built program (the play harness's
// "dialogs" scenario, Xvfb): the Editor Settings dialog centred over the editor's view, its
// choices, check box and Close; the Find dialog's digits-only box and Escape; the save dialog's
// refusal of a name with a folder in it and its default extension; the progress window, which
// drops the player's keys while it is up; and the window's close
// button during a dialog, which ends it as Cancel before "quit" ends the program.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace editor_dialogs_play {
namespace {

namespace fs = std::filesystem;

class EditorDialogsPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    EditorDialogsPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

// Within a few steps of the colour, per channel.
bool near(const uint8_t* pixel, uint32_t r, uint32_t g, uint32_t b) {
    return std::abs(int(pixel[0]) - int(r)) <= 12 && std::abs(int(pixel[1]) - int(g)) <= 12 &&
           std::abs(int(pixel[2]) - int(b)) <= 12;
}

// Pixels of a rectangle brighter than every channel's 180: text drawn there.
uint32_t light_pixels(const kelvo::png_pixels_t& picture, uint32_t left, uint32_t top,
                      uint32_t right, uint32_t bottom) {
    uint32_t lit = 0;
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = left; x < right; ++x) {
            const uint8_t* p = picture.at(x, y);
            lit += p[0] > 180 && p[1] > 180 && p[2] > 180;
        }
    return lit;
}

TEST_F(EditorDialogsPlayTest, DialogsRunInTheGameWindowAndTheCloseButtonEndsThem) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\nmap demo mission.demo\n"));
    const kelvo::program_result_t result = run_scenario("dialogs", "640x480");
    const std::string& out = result.output;
    EXPECT_TRUE(result.exited && result.exit_code == 0) << out;
    ASSERT_NE(out.find("[harness] end dialogs failures=0"), std::string::npos) << out;
    for (const char* line :
         {"ok the dialog is twice its template's size, centred",
          "ok the dialog is a modal window in front, with the focus", "ok the arrow pointer shows",
          "ok frames are presented under the dialog",
          "ok the game's frame step waits while the dialog is up",
          "ok the choice reaches the owner as a change, then an end, with its value",
          "ok a click checks the box", "ok a second click clears it",
          "ok Close ends the dialog with 1", "ok the dialog and its window are gone",
          "ok the digits-only box refuses letters", "ok Escape closes the dialog with 0",
          "ok the dialog refuses \"../x.mbd\" and stays",
          "ok the save dialog answers \"city\" as \"city.mbd\"",
          "ok the progress window is centred", "ok the operation's pumps present frames",
          "ok a key pressed under the progress window is dropped"})
        EXPECT_NE(out.find(std::string("[harness] ") + line), std::string::npos) << line;
    // The close button ended the last dialog as Cancel; "quit" ran after it and ended the play.
    const size_t cancelled = out.rfind("[harness] dialog settings ended 0");
    ASSERT_NE(cancelled, std::string::npos) << out;
    EXPECT_GT(out.find("[harness] end dialogs failures=0"), cancelled);

    // The capture: the dialog (462 x 484 of the 1024 x 768 UI, centred) on the 640 x 480
    // picture spans x 176-464 and y 89-391; its caption strip is the top 15 rows, its panel
    // below; the editor's black view around it.
    const kelvo::png_pixels_t shot =
        kelvo::read_screenshot(game_home / "screenshot", "dialog_settings_");
    ASSERT_EQ(shot.width, 640u) << out;
    ASSERT_EQ(shot.height, 480u);
    EXPECT_TRUE(near(shot.at(460, 96), 0x3c, 0x5a, 0x78)) << "caption strip";
    EXPECT_TRUE(near(shot.at(179, 380), 0x28, 0x30, 0x38)) << "panel";
    EXPECT_FALSE(near(shot.at(120, 240), 0x28, 0x30, 0x38)) << "left of the dialog";
    EXPECT_FALSE(near(shot.at(520, 240), 0x28, 0x30, 0x38)) << "right of the dialog";
    // "Editor Settings" in the strip, "Close" on its button (bottom right).
    EXPECT_GT(light_pixels(shot, 180, 90, 320, 104), 20u);
    EXPECT_GT(light_pixels(shot, 390, 365, 452, 380), 5u);
    EXPECT_TRUE(kelvo::unexpected_log_lines(out).empty()) << kelvo::unexpected_log_lines(out)[0];
}

} // namespace
} // namespace editor_dialogs_play
