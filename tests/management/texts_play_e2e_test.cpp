// The texts in the built program on the packed demo data (the play harness's "thin_glyphs"
// scenario, Xvfb, the real GL driver) at 640 x 480, with a start-up script that sets a language
// without texts:
// - the English texts stand in: every token the run looks up is translated, one warning names
//   the language, and the configuration written at the end keeps "en_us";
// - every "i" and "l" of the keyboard page's buttons, drawn at the button font's scale, has ink
//   in its cell of the captured page.
#include "management/demo_log.h"
#include "management/packed_demo_run.h"
#include "management/png_pixels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace texts_play {
namespace {

class TextsPlayTest : public kelvo::packed_demo_run_fixture {
  protected:
    TextsPlayTest() : kelvo::packed_demo_run_fixture("KELVO_HARNESS") {}
};

struct thin_glyph_t {
    char c = 0;
    long left = 0, right = 0, line = 0, top = 0, bottom = 0;
};

std::vector<thin_glyph_t> thin_glyphs(const std::string& out) {
    std::vector<thin_glyph_t> glyphs;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        thin_glyph_t g;
        if (std::sscanf(line.c_str(), "[harness] thin glyph %c cell %ld %ld line %ld rows %ld %ld",
                        &g.c, &g.left, &g.right, &g.line, &g.top, &g.bottom) == 6)
            glyphs.push_back(g);
    }
    return glyphs;
}

// The largest difference over the three channels between a pixel of the glyph's cell and the
// ground above the glyph in the same column; -1 when the cell lies outside the picture.
int ink(const kelvo::png_pixels_t& picture, const thin_glyph_t& g) {
    if (g.left < 0 || g.top < 1 || g.right > long(picture.width) || g.bottom > long(picture.height))
        return -1;
    int most = 0;
    for (long x = g.left; x < g.right; ++x) {
        const uint8_t* ground = picture.at(uint32_t(x), uint32_t(g.top - 1));
        for (long y = g.top; y < g.bottom; ++y) {
            const uint8_t* p = picture.at(uint32_t(x), uint32_t(y));
            const int d = std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) +
                          std::abs(p[2] - ground[2]);
            most = d > most ? d : most;
        }
    }
    return most;
}

TEST_F(TextsPlayTest, AnUnknownLanguageFallsBackAndThinGlyphsKeepTheirInkAt640x480) {
    ASSERT_NO_FATAL_FAILURE(pack("g_console 1\ng_lang zz\n"));
    const kelvo::program_result_t run = run_scenario("thin_glyphs", "640x480");
    const std::string& out = run.output;
    EXPECT_TRUE(run.exited && run.exit_code == 0) << out;
    ASSERT_TRUE(out.find("[harness] end thin_glyphs failures=0\n") != std::string::npos) << out;
    ASSERT_TRUE(out.find("[harness] window 640x480\n") != std::string::npos) << out;

    // The language.
    EXPECT_NE(out.find("[harness] token ui_options translated\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" untranslated\n"), std::string::npos) << out;
    const std::vector<std::string> left = kelvo::unexpected_log_lines(out);
    ASSERT_EQ(left.size(), 1u) << out;
    EXPECT_EQ(left[0].rfind("*** WARNING *** : [game] The language 'zz' has no texts; 'en_us' is "
                            "used instead.",
                            0),
              0u)
        << left[0];
    const std::string config = kelvo::read_host_file(game_home / "config.cfg");
    EXPECT_NE(config.find("uset g_lang \"en_us\""), std::string::npos) << config;

    // The glyphs.
    const std::vector<thin_glyph_t> glyphs = thin_glyphs(out);
    // "Right" on a key button, and the labels and hint.
    ASSERT_GE(glyphs.size(), 10u) << out;
    const kelvo::png_pixels_t picture =
        kelvo::read_screenshot(game_home / "screenshot", "thin_glyphs_");
    ASSERT_EQ(picture.width, 640u);
    ASSERT_EQ(picture.height, 480u);
    for (const thin_glyph_t& g : glyphs) {
        SCOPED_TRACE(std::string(1, g.c) + " at " + std::to_string(g.left) + "," +
                     std::to_string(g.top));
        ASSERT_LT(g.left, g.right);
        ASSERT_LT(g.top, g.bottom);
        ASSERT_LT(g.line, g.top); // the row above the glyph is the ground of its own line
        // Light on the dark ground or dark on the highlight: far from the ground either way.
        EXPECT_GT(ink(picture, g), 150);
    }
}

} // namespace
} // namespace texts_play
