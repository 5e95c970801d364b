// The game's video mode: the description read from its texts, the render path, and opening a
// mode on a recording device with every fall-back (display mode, refresh rate, full screen,
// multisampling, colour and depth bits) and its message.
#include "kernel/cvar/cvar.h"
#include "kernel/sys_messages.h"
#include "management/game_video_fixture.h"
#include "render/formats/texobj/r_texobj.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Tables of cases drive the game's video code, and each result is compared with values written
// beside its input. A description is built from mode and multisample texts or from the cvars, then
// passed to open_video_mode, which works on a scripted device. The device's log, the captured
// messages and the window text then show which fall-backs ran and in what order. The opening tests
// share one game, device and log between their rows, so a row sets the device up first and closes
// the video last.
struct desc_case_t {
    const char* mode;
    const char* msaa;
    uint32_t width, height, bits, refresh, multisample;
};

// Pieces are split at "x" and fill width, height, bits and refresh in that order; what is not
// given keeps 640, 480, 16 and 60. Empty pieces are skipped, so "640xx400" still gives height 400,
// and a fifth piece such as the 99 is ignored. The multisample text does follow number prefixes:
// "0x8" and "010" both give 8, while "abc" gives 0.
TEST(VideoModeDescTest, ModeTextPiecesReplaceTheDefaultsInOrder) {
    const desc_case_t cases[] = {
        {"800x600x32x0", "4", 800, 600, 32, 0, 4},
        {"1024x768", "0", 1024, 768, 16, 60, 0},
        {"", nullptr, 640, 480, 16, 60, 0},
        {"320", "0x8", 320, 480, 16, 60, 8},
        // Each piece is read on its own: "0x10" is no hexadecimal number here.
        {"0x10x8x20x99", "010", 0, 10, 8, 20, 8},
        {"640xx400", "abc", 640, 400, 16, 60, 0},
        {"x1280x1024x", nullptr, 1280, 1024, 16, 60, 0},
    };
    for (const desc_case_t& c : cases) {
        SCOPED_TRACE(c.mode);
        const video_mode_desc_t desc = video_mode_desc_make("gl", "dev", c.mode, true, c.msaa);
        EXPECT_STREQ(desc.driver, "gl");
        EXPECT_STREQ(desc.device, "dev");
        EXPECT_TRUE(desc.fullscreen);
        EXPECT_EQ(desc.width, c.width);
        EXPECT_EQ(desc.height, c.height);
        EXPECT_EQ(desc.bits_per_pixel, c.bits);
        EXPECT_EQ(desc.refresh_hz, c.refresh);
        EXPECT_EQ(desc.multisample, c.multisample);
    }
    // A name that is too long is cut, not refused; one character of the buffer stays reserved for
    // the terminator.
    const std::string long_name(300, 'd');
    EXPECT_EQ(std::string(video_mode_desc_make(long_name.c_str(), "", "", false, "").driver),
              long_name.substr(0, VIDEO_NAME_SIZE - 1));
}

// The game's cvars, registered for the test.
class GameCvarTest : public testing::Test {
  protected:
    // game_init takes a phase, 0 before the test and 1 after it, so the two calls have to stay
    // paired.
    void SetUp() override { game_init(0); }
    void TearDown() override { game_init(1); }

    // The name must be a registered cvar, because the result of cvar_find is used at once. A
    // failed assertion leaves only this helper; the calling test runs on.
    void set(const char* name, const char* text) { ASSERT_TRUE(cvar_find(name)->set(text)); }
};

// The first block pins the values that come from the registered defaults. In the second, only a
// leading '0' means windowed: "0 no" is false although more text follows, and "yes" is true
// although it is no number.
TEST_F(GameCvarTest, DescriptionFromTheCvarsComparesFullScreensFirstCharacter) {
    video_mode_desc_t desc = video_mode_desc_from_cvars();
    EXPECT_STREQ(desc.driver, "gl");
    EXPECT_STREQ(desc.device, "gl");
    EXPECT_EQ(desc.width, 800u);
    EXPECT_EQ(desc.bits_per_pixel, 32u);
    EXPECT_EQ(desc.multisample, 4u);
    EXPECT_TRUE(desc.fullscreen);
    const std::pair<const char*, bool> fullscreen_cases[] = {
        {"0", false}, {"00", false}, {"0 no", false}, {"1", true}, {"yes", true}, {"", true}};
    for (const auto& [text, expected] : fullscreen_cases) {
        SCOPED_TRACE(text);
        set("r_fullscreen", text);
        EXPECT_EQ(video_mode_desc_from_cvars().fullscreen, expected);
    }
}

// The r_path number is used only if it is a choosable path and the device offers it. Otherwise the
// choice falls to 3 where ARB1 is offered and to 1 where only GL1X is: "5" on a device with GL1X
// and ARB1 gives 3, "12" on a device with GL1X alone gives 1.
TEST_F(GameCvarTest, RenderPathFallsBackToWhatTheDeviceOffers) {
    call_log_t log;
    fake_device_t device("dev", &log);
    struct path_case_t {
        const char* r_path;
        std::vector<gfx_path_t> offered;
        uint32_t expected;
    };
    const path_case_t cases[] = {
        {"5", {GFX_PATH_GL1X, GFX_PATH_ARB1, GFX_PATH_ARB2}, 5},
        {"22", {GFX_PATH_SM3X, GFX_PATH_ARB1}, 22},
        {"2", {GFX_PATH_GL2X, GFX_PATH_ARB1}, 3}, // not a choosable path
        {"abc", {GFX_PATH_GL1X, GFX_PATH_ARB1}, 3},
        {"5", {GFX_PATH_GL1X, GFX_PATH_ARB1}, 3},
        {"12", {GFX_PATH_GL1X}, 1},
    };
    for (const path_case_t& c : cases) {
        SCOPED_TRACE(c.r_path);
        set("r_path", c.r_path);
        // The rows share one device. Without this the fifth row would still find the ARB2 path of
        // the first one and get 5 instead of its fall-back 3.
        device.paths.clear();
        for (gfx_path_t path : c.offered)
            device.paths.prepend_copy(device.paths.count(), path);
        EXPECT_EQ(game_choose_render_path(&device), c.expected);
    }
    // With no device there is nothing to choose from, and the answer is 0, which none of the rows
    // above expects.
    EXPECT_EQ(game_choose_render_path(nullptr), 0u);
}

// Gives these tests a suite name of their own; game, device, log, limit and render_window() come
// from the fixture.
class VideoModeOpenTest : public game_video_fixture {};

// One row holds the request, the script for the device and the traces expected afterwards. Calls
// and messages are compared as whole lists, so an extra call or a changed order fails as well as a
// missing one.
struct open_case_t {
    const char* what;
    const char* mode;
    bool fullscreen;
    uint32_t msaa;
    // Runs just before the open and receives the refresh limit, so that rates can be written
    // relative to it. Null keeps the loop's defaults: no display modes, and every mode and pixel
    // format accepted.
    std::function<void(scripted_device_t&, uint32_t limit)> script;
    bool opened;
    std::vector<std::string> mode_calls;   // "mode_init" lines, "<limit>" replaced
    std::vector<std::string> format_calls; // "pixelformat_choose" lines
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
    const char* window; // render_window() after the open
};

// Works on its own copy of the text and replaces the first placeholder only; 7 is the length of
// "<limit>". Text without the placeholder comes back unchanged.
std::string with_limit(std::string text, uint32_t limit) {
    if (const size_t at = text.find("<limit>"); at != std::string::npos)
        text.replace(at, 7, std::to_string(limit));
    return text;
}

TEST_F(VideoModeOpenTest, EveryFallBackLeavesItsMessage) {
    // As an unsigned number this appears in the log as 4294967295.
    const uint32_t none = 0xFFFFFFFFu; // the windowed mode index
    // The logged numbers are the mode index, the refresh rate and the full-screen flag, so a
    // windowed open at the default rate ends in "0 0".
    const std::string windowed_init = "mode_init Dev " + std::to_string(none) + " 0 0";
    // In a "pixelformat_choose" line the numbers are colour bits, depth bits and a single bit
    // shifted by the sample count: 4 samples show as 1 << 4 = 16, 2 samples as 4, none as 1.
    // Asking for 3 therefore logs 4, as the device's next lower count is 2.
    const open_case_t cases[] = {
        {"windowed, 4 samples offered",
         "800x600x32x0", false, 4, nullptr, true,
         {windowed_init}, {"pixelformat_choose 32 24 16"}, {}, {}, "800x600 windowed"},
        {"a count the device lacks falls to the next one below; 16 bits ask for hi-colour",
         "800x600x16x0", false, 3, nullptr, true,
         {windowed_init}, {"pixelformat_choose 16 24 4"}, {}, {}, "800x600 windowed"},
        {"counts beyond the mask's 63 bits fall the same way",
         "800x600x32x0", false, 1000, nullptr, true,
         {windowed_init}, {"pixelformat_choose 32 24 16"}, {}, {}, "800x600 windowed"},
        {"full screen takes the highest rate not above the desktop's",
         "800x600x32x0", true, 0,
         [](scripted_device_t& d, uint32_t limit) {
             // Index 0 has the right size but a rate one above the limit, index 2 is slower than
             // need be and index 3 has another size, which leaves index 1. The refresh argument
             // stays 0, as the chosen index already carries the rate.
             d.modes = {{800, 600, 32, limit + 1}, {800, 600, 32, limit},
                        {800, 600, 32, limit - 10}, {1024, 768, 32, limit}};
         },
         true, {"mode_init Dev 1 0 1"}, {"pixelformat_choose 32 24 1"}, {}, {}, "800x600 full"},
        {"a missing mode falls back to 640x480x16",
         "123x45x32x0", true, 0,
         [](scripted_device_t& d, uint32_t limit) {
             // The first mode is usable by its rate, yet index 1 is expected: the search for
             // exactly 640x480x16 comes before the fall-back to the first mode.
             d.modes = {{1024, 768, 32, limit}, {640, 480, 16, limit}};
         },
         true, {"mode_init Dev 1 0 1"}, {"pixelformat_choose 16 24 1"},
         {"[vid] Can not set the video mode to 123x45 32 bpp, trying to fall back to 640x480 "
          "16bpp"},
         {}, "640x480 full"},
        {"then to the first mode, whose size the window takes",
         "123x45x32x0", true, 0,
         [](scripted_device_t& d, uint32_t limit) {
             // Both rates lie above the limit, so the 640x480x16 mode is passed over too. The last
             // resort takes index 0 whatever its rate, together with its 32 bits and its size.
             d.modes = {{1024, 768, 32, limit + 1}, {640, 480, 16, limit + 1}};
         },
         true, {"mode_init Dev 0 0 1"}, {"pixelformat_choose 32 24 1"},
         {"[vid] Can not set the video mode to 123x45 32 bpp, trying to fall back to 640x480 "
          "16bpp",
          "[vid] Can not find suitable video mode, falling back to default one"},
         {}, "1024x768 full"},
        {"a device without display modes cannot go full screen",
         "800x600x32x0", true, 0, nullptr, false, {}, {},
         {"[vid] Can not set the video mode to 800x600 32 bpp, trying to fall back to 640x480 "
          "16bpp"},
         {"[vid] Can not set any video mode."}, "none"},
        {"a refused refresh rate is retried with the default rate",
         "800x600x32x75", false, 0,
         [](scripted_device_t& d, uint32_t) { d.mode_answers = {false, true}; }, true,
         {"mode_init Dev " + std::to_string(none) + " 75 0", windowed_init},
         {"pixelformat_choose 32 24 1"}, {}, {"[vid] Trying default refresh rate."},
         "800x600 windowed"},
        {"a windowed mode that cannot be set is tried in full screen",
         "800x600x32x0", false, 0,
         [](scripted_device_t& d, uint32_t limit) {
             // One answer is used up by each mode_init call. The retry at the default rate happens
             // even though the request already had rate 0, hence two identical windowed lines
             // before the full-screen attempt takes the third answer.
             d.mode_answers = {false, false, true};
             d.modes = {{800, 600, 32, limit}};
         },
         true, {windowed_init, windowed_init, "mode_init Dev 0 0 1"},
         {"pixelformat_choose 32 24 1"}, {},
         {"[vid] Trying default refresh rate.", "[vid] Trying fullscreen video mode."},
         "800x600 full"},
        {"a mode that cannot be set at all",
         "800x600x32x0", false, 0,
         [](scripted_device_t& d, uint32_t limit) {
             // The last answer goes on being given when the list runs out, so this single false
             // refuses all three attempts. No pixel format is asked for after that.
             d.mode_answers = {false};
             d.modes = {{800, 600, 32, limit}};
         },
         false, {windowed_init, windowed_init, "mode_init Dev 0 0 1"}, {}, {},
         {"[vid] Trying default refresh rate.", "[vid] Trying fullscreen video mode.",
          "[vid] Could not set requested video mode."},
         "none"},
        {"pixel formats fall back one step at a time",
         "800x600x32x0", false, 2,
         [](scripted_device_t& d, uint32_t) { d.format_answers = {false, false, false, true}; },
         true, {windowed_init},
         {"pixelformat_choose 32 24 4", "pixelformat_choose 32 24 1",
          "pixelformat_choose 16 24 1", "pixelformat_choose 16 16 1"},
         {"[vid] Falling back, turning multisampling off.",
          "[vid] Falling back, switching to hi-color.",
          "[vid] Falling back, switching to 16 bit depth buffer."},
         {}, "800x600 windowed"},
        {"no pixel format at all",
         "800x600x32x0", false, 0,
         [](scripted_device_t& d, uint32_t) { d.format_answers = {false}; }, false,
         {windowed_init},
         {"pixelformat_choose 32 24 1", "pixelformat_choose 32 24 1",
          "pixelformat_choose 16 24 1", "pixelformat_choose 16 16 1"},
         {"[vid] Falling back, turning multisampling off.",
          "[vid] Falling back, switching to hi-color.",
          "[vid] Falling back, switching to 16 bit depth buffer."},
         {"[vid] Unable to select pixelformat!"}, "none"},
    };
    for (const open_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // A script changes only what its row needs, so the modes and answers of the row before
        // have to be put back to the defaults first.
        device.modes.clear();
        device.mode_answers = {true};
        device.format_answers = {true};
        if (c.script)
            c.script(device, limit);
        // Cleared right before the open, so that the counts below belong to this row alone.
        log.clear();
        captured_messages_t messages;
        video_mode_desc_t desc = video_mode_desc_make("Scripted", "dev", c.mode, c.fullscreen, "");
        // Set as a number on the finished description, past the text parsing, which has its own
        // test.
        desc.multisample = c.msaa;
        // The qualified name calls the common_proc_t version directly, without virtual dispatch.
        // The reflection cube map test calls the unqualified one instead.
        EXPECT_EQ(game.common_proc_t::open_video_mode(desc, true), c.opened);
        EXPECT_EQ(log.named("mode_init").size(), c.mode_calls.size());
        std::vector<std::string> mode_calls;
        for (const std::string& call : c.mode_calls)
            mode_calls.push_back(with_limit(call, limit));
        EXPECT_EQ(log.named("mode_init"), mode_calls);
        EXPECT_EQ(log.named("pixelformat_choose"), c.format_calls);
        EXPECT_EQ(messages.texts(MSG_WARNING), c.warnings);
        EXPECT_EQ(messages.texts(MSG_ERROR), c.errors);
        EXPECT_EQ(render_window(), c.window);
        EXPECT_EQ(game.device != nullptr, c.opened);
        // A failed open leaves the device shut down and no full-screen mode behind.
        EXPECT_EQ(log.named("shutdown").size(), c.opened ? 0u : 1u);
        // A pixel format is asked for only once a display mode has been set, so a failed row with
        // format calls must undo that mode once. The row where no pixel format fits expects 1, the
        // row where no mode can be set expects 0.
        const size_t mode_restores = !c.opened && !c.format_calls.empty() ? 1 : 0;
        EXPECT_EQ(log.named("mode_shutdown").size(), mode_restores);
        // Closing is allowed after a failed open as well. The total stays at one shutdown either
        // way: an opened row gets it here, a failed row had it during the open and must not get a
        // second.
        game.common_proc_t::close_video();
        EXPECT_EQ(log.named("shutdown").size(), 1u);
        EXPECT_EQ(game.render_window, nullptr);
    }
}

// Sizes outside 1 .. 16384 never reach the window service (a side read from "-5" is
// 4294967291): they fall back to 640x480x16 with the missing mode's warning.
TEST_F(VideoModeOpenTest, SizesOutOfRangeFallBackLikeAMissingMode) {
    // Only the varying middle of the warning is kept in a row; the loop puts the fixed text around
    // it.
    struct size_case_t {
        const char* mode;
        bool fullscreen;
        const char* warning; // null: opened as asked
        const char* window;
    };
    // The message prints a side as a signed number, which is why 4294967295 is expected as -1.
    // 16385 is the first width refused and 16384 the last accepted, and rows that name no depth
    // report the default 16 bits.
    const size_case_t cases[] = {
        {"-5x-5", false, "-5x-5 16", "640x480 windowed"},
        {"4294967295x600x32", false, "-1x600 32", "640x480 windowed"},
        {"0x480", false, "0x480 16", "640x480 windowed"},
        {"800x0", false, "800x0 16", "640x480 windowed"},
        {"16385x600", false, "16385x600 16", "640x480 windowed"},
        {"800x99999", false, "800x99999 16", "640x480 windowed"},
        {"16384x1", false, nullptr, "16384x1 windowed"},
        {"-5x-5x16", true, "-5x-5 16", "640x480 full"},
    };
    // The second mode matches the sides that "-5x-5x16" turns into. A lookup made before the range
    // check would find it, and the last row would open at that size instead of 640x480.
    device.modes = {{640, 480, 16, limit}, {4294967291u, 4294967291u, 16, limit}};
    for (const size_case_t& c : cases) {
        SCOPED_TRACE(c.mode);
        captured_messages_t messages;
        ASSERT_TRUE(game.common_proc_t::open_video_mode(
            video_mode_desc_make("scripted", "dev", c.mode, c.fullscreen, "0"), true));
        // Stays empty for a null warning, so the comparison also shows that a size within the
        // range raises none.
        std::vector<std::string> warnings;
        if (c.warning)
            warnings.push_back(std::string("[vid] Can not set the video mode to ") + c.warning +
                               " bpp, trying to fall back to 640x480 16bpp");
        EXPECT_EQ(messages.texts(MSG_WARNING), warnings);
        EXPECT_EQ(render_window(), c.window);
        game.common_proc_t::close_video();
    }
}

// The two names are treated differently when unknown: a device name falls back to the driver's
// first device, while a driver name ends the open with an error and leaves no device set.
TEST_F(VideoModeOpenTest, DriverAndDeviceAreFoundIgnoringCase) {
    struct find_case_t {
        const char* driver;
        const char* device;
        bool opened;
        const char* error;
    };
    const find_case_t cases[] = {
        {"SCRIPTED", "dev", true, nullptr},
        {"scripted", "no such device", true, nullptr}, // the driver's first device
        {"nosuch", "dev", false, "[vid] There is no rendering driver 'nosuch'"},
    };
    for (const find_case_t& c : cases) {
        SCOPED_TRACE(c.driver);
        captured_messages_t messages;
        const video_mode_desc_t desc = video_mode_desc_make(c.driver, c.device, "64x48", false, "");
        EXPECT_EQ(game.common_proc_t::open_video_mode(desc, false), c.opened);
        // Comparing the address shows that the fixture's own device was picked, not merely that
        // some device was.
        EXPECT_EQ(game.device, c.opened ? &device : nullptr);
        if (c.error) {
            EXPECT_TRUE(messages.has(c.error, MSG_ERROR));
        }
        game.common_proc_t::close_video();
    }
    // A driver that has no device passes the driver lookup and fails one step later, where there
    // is no first device to fall back to. The error therefore names the device and not the driver.
    one_device_driver_t empty;
    empty.name = "empty";
    gfx_register_driver(&empty);
    captured_messages_t messages;
    EXPECT_FALSE(game.common_proc_t::open_video_mode(
        video_mode_desc_make("empty", "x", "64x48", false, ""), true));
    EXPECT_TRUE(messages.has("[vid] There is no rendering device 'x'", MSG_ERROR));
}

// Before a device is open the call still succeeds and lists only 0, which means no multisampling.
TEST_F(VideoModeOpenTest, MultisampleModesAreTheDevicesLargestFirst) {
    array_dyn_t<uint32_t> modes;
    ASSERT_TRUE(game.get_msaa_modes(modes));
    ASSERT_EQ(modes.count(), 1u);
    EXPECT_EQ(modes[0], 0u);
    // Each set bit stands for a sample count equal to its position: 0x15 has bits 4, 2 and 0, and
    // the top bit adds 63. The cast is needed because an int cannot be shifted by 63.
    device.multisample_mask = (uint64_t(1) << 63) | 0x15;
    ASSERT_TRUE(game.common_proc_t::open_video_mode(
        video_mode_desc_make("scripted", "dev", "64x48", false, ""), true));
    // The same array is passed again. Four entries, not five, show that the old content is
    // replaced.
    ASSERT_TRUE(game.get_msaa_modes(modes));
    ASSERT_EQ(modes.count(), 4u);
    EXPECT_EQ(modes[0], 63u);
    EXPECT_EQ(modes[1], 4u);
    EXPECT_EQ(modes[2], 2u);
    EXPECT_EQ(modes[3], 0u);
}

// Each cube map starts at its largest size and is halved until it fits the drawable's shorter
// side; one that reaches 0 is left out with its error.
TEST_F(VideoModeOpenTest, ReflectionCubeMapsFitTheShorterSideOfTheDrawable) {
    // In the order of game.cube_maps, since both are indexed by the same i below.
    const char* const paths[] = {"/procedural/vehicle_env.tobj", "/procedural/generic_env.tobj",
                                 "/procedural/water_env.tobj"};
    // With a shorter side of 480 the vehicle map is halved from 512 to 256, while the 256 and 64
    // of the others already fit. With 63 even the water map's 64 is one too large and becomes 32.
    // A side of 1 still gives a map of size 1; only a side of 0 leaves none.
    struct case_t {
        uint32_t width, height;
        bool capable;
        uint32_t sizes[GAME_REFLECTION_COUNT];
    } cases[] = {
        {640, 480, true, {256, 256, 64}}, {1024, 512, true, {512, 256, 64}},
        {40, 100, true, {32, 32, 32}},    {63, 64, true, {32, 32, 32}},
        {1, 1, true, {1, 1, 1}},          {0, 480, true, {0, 0, 0}},
        {640, 480, false, {0, 0, 0}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.capable);
        captured_messages_t messages;
        // The requested mode is 640x480 in every row; the maps must follow the size the device
        // reports. It has to be set before the open, which creates the maps.
        device.output_width = c.width;
        device.output_height = c.height;
        device.cube_maps = c.capable;
        log.clear();
        ASSERT_TRUE(game.open_video_mode(
            video_mode_desc_make("scripted", "dev", "640x480", false, "0"), true));
        std::vector<std::string> errors;
        for (uint32_t i = 0; i < GAME_REFLECTION_COUNT; ++i) {
            const game_cube_map_t& cube = game.cube_maps[i];
            if (c.sizes[i] == 0) {
                EXPECT_EQ(cube.texture.get(), nullptr);
                EXPECT_EQ(cube.drawable, nullptr);
                continue;
            }
            ASSERT_NE(cube.texture.get(), nullptr);
            EXPECT_STREQ(cube.texture->name(), paths[i]);
            EXPECT_TRUE(cube.texture->flags & C_ITEM_HW_KEEP);
            const auto* tobj = static_cast<const tobj_t*>(cube.texture->data);
            EXPECT_EQ(tobj->header.map_type, TOBJ_MAP_CUBE);
            EXPECT_EQ(tobj->width, c.sizes[i]);
            EXPECT_EQ(tobj->height, c.sizes[i]);
            ASSERT_NE(cube.drawable, nullptr);
            EXPECT_EQ(cube.drawable->texture, cube.texture.get());
        }
        // A device without cube map support is no failure: it leaves the maps out silently. The
        // errors belong only to a capable device whose drawable has a side of 0.
        if (c.capable && c.width == 0)
            errors = {"[game_proc] Vehicle reflection cube texture sizing failed.",
                      "[game_proc] Generic reflection cube texture sizing failed.",
                      "[game_proc] Water reflection cube texture sizing failed."};
        EXPECT_EQ(messages.texts(MSG_ERROR), errors);
        game.close_video();
        for (const game_cube_map_t& cube : game.cube_maps) {
            EXPECT_EQ(cube.texture.get(), nullptr);
            EXPECT_EQ(cube.drawable, nullptr);
        }
        // Holds the drawables in balance: each one created since the log was cleared must also
        // have been destroyed.
        EXPECT_EQ(log.named("drawable_destroy").size(), log.named("drawable_create").size());
    }
}

} // namespace
} // namespace kelvo
