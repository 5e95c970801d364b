// Runs the built program on the display of the test run (Xvfb) in a temporary tree laid out as
// the build lays it out (see game_e2e_test.cpp): the window opens, frames are drawn until the
// program is told to quit, screenshots land in the home folder, the X test extension's pointer
// clicks a demo button, and the video-mode fall-backs leave their messages in the log.
#include "management/demo_drive_x11.h"
#include "management/png_pixels.h"
#include "media/theora_fixtures.h"
#include "support/generic_effect_entries.h"
#include "ufs/ufs_test_util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ufs_test::read_host_file;
using kelvo::png_pixels_t;
using kelvo::read_png;
using ufs_test::write_host_file;
using ufs_test::zip_entry_t;

constexpr auto RUN_LIMIT = std::chrono::seconds(90);

struct run_result_t {
    bool clean_exit;    // exit code 0
    std::string output; // standard output and standard error
    std::string log;
};



// The program's mapped top-level window: the one whose _NET_WM_PID is the program's; 0 when
// none is shown.
Window shown_window_of(Display* display, pid_t program) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XWindowAttributes attributes = {};
        if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1 && format == 32 &&
            pid_t(*reinterpret_cast<unsigned long*>(data)) == program &&
            XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[i];
        if (data)
            XFree(data);
    }
    XFree(children);
    return found;
}

// The time of a sent key event, in milliseconds as the server stamps its own. Events that all
// carry CurrentTime (0) look alike: the program's X library takes a release followed at once by
// a press of the same key for the keyboard's auto-repeat and drops that press.
Time key_time() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return Time(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Sends one key event of a keysym to the window, with the modifier state.
void send_key(Display* display, Window window, KeySym key, bool down, unsigned int state) {
    XEvent event = {};
    event.xkey.type = down ? KeyPress : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = key_time();
    event.xkey.same_screen = True;
    event.xkey.state = state;
    event.xkey.keycode = XKeysymToKeycode(display, key);
    XSendEvent(display, window, True, down ? KeyPressMask : KeyReleaseMask, &event);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Gives the program's shown window the keyboard focus and presses and releases the key there,
// inside a press of the left Shift key when shifted.
void press_key(Display* display, pid_t program, KeySym key, bool shifted = false) {
    const Window window = shown_window_of(display, program);
    ASSERT_NE(window, 0u);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const unsigned int state = shifted ? ShiftMask : 0;
    if (shifted)
        send_key(display, window, XK_Shift_L, true, 0);
    send_key(display, window, key, true, state);
    send_key(display, window, key, false, state);
    if (shifted)
        send_key(display, window, XK_Shift_L, false, state);
}

// Errors of requests on windows that went away meanwhile (the windows of a program that is
// closing) are expected: the display of a run ignores them instead of ending the test.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Something to do on the display once a file exists.
struct run_step_t {
    fs::path when;
    std::function<void(Display*, pid_t)> act;
};

class GameVideoRunTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* built = getenv("KELVO_OMBILA");
        ASSERT_NE(built, nullptr) << "KELVO_OMBILA is not set";
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        tree = ufs_test::make_temp_folder();
        bin = tree / "game" / "bin";
        game_home = tree / "home" / "Documents" / "Ombila";
        fs::create_directories(bin);
        fs::create_directories(tree / "home");
        fs::copy_file(built, bin / "ombila");
    }
    void TearDown() override { fs::remove_all(tree); }

    void write_autoexec(const std::string& script) const {
        write_host_file(tree / "base.krv", ufs_test::zip_build(kelvo::with_generic_effects(
                                               {{"autoexec.cfg", script, 8}})));
    }

    // Packs the built demo data as the program would read it (../../base.krv), with script as its
    // start-up script.
    void write_staged_data(const std::string& script,
                           const std::vector<zip_entry_t>& extra = {}) const {
        const fs::path stage =
            fs::path(getenv("KELVO_OMBILA")).parent_path().parent_path().parent_path() /
            "base_stage";
        ASSERT_TRUE(fs::exists(stage / "def" / "world" / "road.def")) << stage;
        std::vector<zip_entry_t> entries = {{"autoexec.cfg", script, 8}};
        entries.insert(entries.end(), extra.begin(), extra.end());
        for (const auto& file : fs::recursive_directory_iterator(stage)) {
            const std::string name = fs::relative(file.path(), stage).generic_string();
            if (file.is_regular_file() && name != "autoexec.cfg")
                entries.push_back({name, read_host_file(file.path()), 8});
        }
        write_host_file(tree / "base.krv", ufs_test::zip_build(entries));
    }

    // The error lines of a run on the demo data.
    static std::string unexpected_errors(const std::string& output) {
        std::string errors;
        size_t line_start = 0;
        while (line_start < output.size()) {
            size_t line_end = output.find('\n', line_start);
            if (line_end == std::string::npos)
                line_end = output.size();
            const std::string line = output.substr(line_start, line_end - line_start);
            if (has(line, "*** ERROR ***"))
                errors += line + "\n";
            line_start = line_end + 1;
        }
        return errors;
    }

    // Runs the program with "-env" and the settings. Each step acts on the display once its
    // file exists, in order; when close_when names a file, every window of the program is asked
    // to close once that file exists and every step has acted; with drive, once drive answers
    // true (it is called on the display while the program runs).
    run_result_t run(const std::vector<std::string>& settings, const fs::path& close_when = {},
                     const std::vector<run_step_t>& steps = {},
                     const std::function<bool(Display*)>& drive = {}) const {
        const fs::path output = tree / "output.txt";
        const fs::path program = bin / "ombila";
        // These runs look at the engine's windows over a bare frame: the start runs "echo" (a
        // command that does nothing without words) in place of opening the menus.
        std::vector<std::string> args = {program.string(), "-log", "run.log", "-env",
                                         "g_start=echo"};
        args.insert(args.end(), settings.begin(), settings.end());
        const pid_t child = fork();
        if (child == 0) {
            if (chdir("/") != 0)
                _exit(126);
            setenv("HOME", (tree / "home").c_str(), 1);
            unsetenv("XDG_DOCUMENTS_DIR");
            FILE* out = freopen(output.c_str(), "w", stdout);
            if (!out || dup2(fileno(stdout), STDERR_FILENO) < 0)
                _exit(126);
            std::vector<char*> argv;
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        Display* display = close_when.empty() && !drive ? nullptr : XOpenDisplay(nullptr);
        if (display)
            XSetErrorHandler(ignore_x_error);
        size_t next_step = 0;
        const auto deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
        int status = 0;
        bool closing = false;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the program did not end in time";
                break;
            }
            if (display && next_step < steps.size() && fs::exists(steps[next_step].when)) {
                steps[next_step].act(display, child);
                ++next_step;
            }
            if (display && !closing &&
                (drive ? drive(display) : next_step == steps.size() && fs::exists(close_when))) {
                kelvo::demo_x11::close_windows(display);
                closing = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (display)
            XCloseDisplay(display);
        return {WIFEXITED(status) && WEXITSTATUS(status) == 0, read_host_file(output),
                read_host_file(bin / "run.log")};
    }

    fs::path tree, bin, game_home;
};

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}


// The screenshot taken in the first frames is a picture of the window at its mode's size, all
// of it the frame's clear colour; closing the window then ends the program cleanly, with the
// configuration saved and a statistics line for every frame drawn.
TEST_F(GameVideoRunTest, WindowDrawsFramesTakesAScreenshotAndClosesCleanly) {
    write_autoexec("screenshot\n");
    const fs::path shot = game_home / "screenshot" / "omb_00000.png";
    const run_result_t result = run({"r_fullscreen=0", "g_fps=1"}, shot);
    EXPECT_TRUE(result.clean_exit) << result.output;
    EXPECT_GE(count_of(result.output, "\tms / "), 2u) << result.output;
    EXPECT_TRUE(has(result.output, "fps\t/ tc:0\t/ vc:0 / dc:0 / TPS: 0.0")) << result.output;

    const png_pixels_t picture = read_png(shot);
    EXPECT_EQ(picture.width, 800u);
    EXPECT_EQ(picture.height, 600u);
    ASSERT_EQ(picture.rgb.size(), size_t(800 * 600 * 3));
    size_t lit = 0;
    for (uint8_t channel : picture.rgb)
        lit += channel != 0;
    EXPECT_EQ(lit, 0u);
    EXPECT_FALSE(fs::exists(game_home / "screenshot" / "omb_00001.png"));

    const std::string config = read_host_file(game_home / "config.cfg");
    EXPECT_TRUE(has(config, "uset r_fullscreen \"0\"")) << config;
    EXPECT_TRUE(has(config, "uset g_fps \"1\"")) << config;
}

// The demo window, loaded and then shown centred by the "ui" command of the start-up script,
// is drawn over the cleared frame: its frame fills the middle of the screen and its caption
// is green; nothing is drawn outside it.
TEST_F(GameVideoRunTest, TheUiCommandShowsTheDemoWindow) {
    ASSERT_NO_FATAL_FAILURE(write_staged_data("ui s:c demo:demo \"/ui/demo.sii\"\n"
                                              "ui s:c demo:demo \"/ui/demo.sii\"\n"
                                              "screenshot\n"));
    const fs::path shot = game_home / "screenshot" / "omb_00000.png";
    const run_result_t result = run({"r_fullscreen=0"}, shot);
    EXPECT_TRUE(result.clean_exit) << result.output;
    EXPECT_EQ(unexpected_errors(result.output), "") << result.output;

    const png_pixels_t picture = read_png(shot);
    ASSERT_EQ(picture.width, 800u);
    ASSERT_EQ(picture.rgb.size(), size_t(800 * 600 * 3));
    // The window covers 400 x 200 of 1024 x 768 units in the middle: pixels 244-556 across and,
    // counted from the top of the picture, 222-378 down.
    size_t frame = 0, green = 0, outside = 0;
    for (uint32_t y = 0; y < 600; ++y)
        for (uint32_t x = 0; x < 800; ++x) {
            const uint8_t* p = &picture.rgb[(y * 800 + x) * 3];
            // Edge rows and columns may round either way.
            const bool near = x >= 242 && x < 558 && y >= 220 && y < 380;
            const bool inside = x >= 244 && x < 556 && y >= 222 && y < 378;
            if (!near)
                outside += p[0] + p[1] + p[2] != 0;
            if (!inside)
                continue;
            frame += p[0] < 40 && p[1] < 60 && p[2] > 70 && p[2] < 130;
            green += p[1] > 150 && p[0] < 100 && p[2] < 100;
        }
    EXPECT_EQ(outside, 0u);
    EXPECT_GT(frame, 312u * 156u / 2);
    EXPECT_GT(green, 200u);
}

// The X test extension's fake input, read from its library at run time: the events it makes
// reach the program as the events of a real pointer.
struct xtest_t {
    xtest_t() {
        library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return;
        button = reinterpret_cast<button_fn>(dlsym(library, "XTestFakeButtonEvent"));
        motion = reinterpret_cast<motion_fn>(dlsym(library, "XTestFakeRelativeMotionEvent"));
    }
    ~xtest_t() {
        if (library)
            dlclose(library);
    }
    bool usable() const { return button && motion; }

    using button_fn = int (*)(Display*, unsigned int, Bool, unsigned long);
    using motion_fn = int (*)(Display*, int, int, unsigned long);
    void* library = nullptr;
    button_fn button = nullptr;
    motion_fn motion = nullptr;
};

// The shown top-level window of the program, or 0.
Window program_window(Display* display) {
    for (Window window : kelvo::demo_x11::game_windows(display)) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) &&
            attributes.map_state == IsViewable)
            return window;
    }
    return 0;
}

enum class look_t { none, grey, yellow, green };

// The look of the pixel at (x, y) of the window, as the X server shows it; seen receives its
// colour as hex RRGGBB.
look_t look_at(Display* display, Window window, int x, int y, std::string& seen) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return look_t::none;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    char text[16];
    snprintf(text, sizeof text, "%06lx", p & 0xFFFFFFul);
    seen = text;
    const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
    if (r > 150 && g > 150 && b < 80)
        return look_t::yellow;
    if (g > 150 && r < 80 && b < 80)
        return look_t::green;
    if (r > 40 && r < 100 && std::abs(r - g) < 12 && std::abs(r - b) < 12)
        return look_t::grey;
    return look_t::none;
}

// The demo button window shown centred in an 800 x 600 window: the pointer, moved and clicked
// through the X test extension, leaves the button (grey), comes back (yellow), presses it
// (green) and releases it, which posts the handler's "screenshot": the picture shows the held
// button green in the middle of the screen.
TEST_F(GameVideoRunTest, MouseClicksOnADemoButtonChangeItsLookAndPostItsCommand) {
    const xtest_t xtest;
    ASSERT_TRUE(xtest.usable()) << "the X test extension's library is missing";
    ASSERT_NO_FATAL_FAILURE(write_staged_data("ui s:c demo:buttons \"/ui/buttons.sii\"\n"
                                              "ui s:c demo:buttons \"/ui/buttons.sii\"\n"));
    const fs::path shot = game_home / "screenshot" / "omb_00000.png";
    // The steps: each waits for the look it names, then acts.
    struct step_t {
        look_t wait_for;
        const char* what;
        std::function<void(Display*)> act;
    };
    // The cursor starts in the middle of the window, on the button; moves stay below the
    // pointer's acceleration threshold.
    const auto move = [&](Display* display, int dx) {
        for (int i = 0; i < 50; ++i)
            xtest.motion(display, dx, 0, 0);
    };
    const std::vector<step_t> steps = {
        {look_t::yellow, "the button selected under the pointer", [&](Display* d) { move(d, 4); }},
        {look_t::grey, "the button left", [&](Display* d) { move(d, -4); }},
        {look_t::yellow, "the button selected again",
         [&](Display* d) { xtest.button(d, 1, True, 0); }},
        {look_t::green, "the button held", [&](Display* d) { xtest.button(d, 1, False, 0); }},
    };
    size_t step = 0;
    std::string failure, seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto drive = [&](Display* display) {
        if (step == steps.size())
            return fs::exists(shot);
        if (std::chrono::steady_clock::now() > deadline) {
            failure = std::string("timed out waiting for ") + steps[step].what +
                      " (the middle pixel is " + seen + ")";
            return true;
        }
        const Window window = program_window(display);
        seen = "no window";
        if (!window)
            return false;
        XWindowAttributes attributes;
        seen = "not viewable";
        if (!XGetWindowAttributes(display, window, &attributes) ||
            attributes.map_state != IsViewable)
            return false;
        seen = "no image";
        if (look_at(display, window, attributes.width / 2, attributes.height / 2, seen) !=
            steps[step].wait_for)
            return false;
        // The pointer goes to the window before the first step.
        if (step == 0) {
            XWarpPointer(display, None, window, 0, 0, 0, 0, attributes.width / 2,
                         attributes.height / 2);
            XSync(display, False);
        }
        steps[step].act(display);
        XSync(display, False);
        ++step;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        return false;
    };
    const run_result_t result = run({"r_fullscreen=0"}, {}, {}, drive);
    EXPECT_EQ(failure, "") << result.log;
    EXPECT_TRUE(result.clean_exit) << result.output;
    EXPECT_EQ(unexpected_errors(result.output), "") << result.output;

    // The button covers 200 x 100 of 1024 x 768 units in the middle: pixels 322-478 across and
    // 261-339 down.
    const png_pixels_t picture = read_png(shot);
    ASSERT_EQ(picture.width, 800u);
    ASSERT_EQ(picture.rgb.size(), size_t(800 * 600 * 3));
    size_t green = 0;
    for (uint32_t y = 264; y < 336; ++y)
        for (uint32_t x = 325; x < 475; ++x) {
            const uint8_t* p = &picture.rgb[(y * 800 + x) * 3];
            green += p[1] > 150 && p[0] < 80 && p[2] < 80;
        }
    EXPECT_EQ(green, 150u * 72u);
}

// "quit" from the start-up script stops every process after the first frame.
TEST_F(GameVideoRunTest, QuitExitsCleanlyAndSavesTheConfiguration) {
    ASSERT_NO_FATAL_FAILURE(write_staged_data("quit\n"));
    const run_result_t result = run({"r_fullscreen=0", "r_msaa=2", "r_mode=320x200"});
    EXPECT_TRUE(result.clean_exit) << result.output << result.log;
    EXPECT_EQ(unexpected_errors(result.output), "");
    const std::string config = read_host_file(game_home / "config.cfg");
    EXPECT_TRUE(has(config, "uset r_msaa \"2\"")) << config;
    EXPECT_TRUE(has(config, "uset r_mode \"320x200\"")) << config;
    EXPECT_TRUE(has(config, "uset r_driver \"gl\"")) << config;
}

// The demo substances get their collision groups at start-up, after the video mode opened; the
// shut-down releases them and the substance table, and the run ends cleanly, with no leak
// report from the sanitizers.
TEST_F(GameVideoRunTest, StartReadsTheDemoCollisionGroupsAndQuitsCleanly) {
    ASSERT_NO_FATAL_FAILURE(write_staged_data("quit\n"));
    const run_result_t result = run({"r_fullscreen=0", "r_mode=320x200"});
    EXPECT_TRUE(result.clean_exit) << result.output << result.log;
    EXPECT_EQ(unexpected_errors(result.output), "");
    const std::vector<std::string> in_order = {
        "[game] Substance 'asphalt' collides as group 9.",
        "[game] Substance 'concrete' collides as group 10.",
        "[game] Substance 'gravel' collides as group 12.",
        "[game] Substance 'grass' collides as group 13.",
        "[game] Substance 'sand' collides as group 14.",
        "[game] Substance 'metal' collides as group 11.",
        "[game] Material collision groups: 6 of 7 substances.",
    };
    size_t previous = 0;
    for (const std::string& text : in_order) {
        SCOPED_TRACE(text);
        const size_t at = result.log.find(text);
        ASSERT_NE(at, std::string::npos) << result.log;
        EXPECT_GE(at, previous);
        previous = at;
    }
    EXPECT_FALSE(has(result.log, "'none' collides")) << result.log;
}

struct fallback_case_t {
    const char* what;
    std::vector<std::string> settings;
    bool runs; // the program draws and quits; else the no-graphics stop
    std::vector<std::string> messages;
};

TEST_F(GameVideoRunTest, VideoModeFallBacksLeaveTheirMessages) {
    const fallback_case_t cases[] = {
        {"a full-screen mode the display lacks falls back to the display's first mode",
         {"r_mode=123x45x32x0"},
         true,
         {"[vid] Can not set the video mode to 123x45 32 bpp, trying to fall back to 640x480 "
          "16bpp",
          "[vid] Can not find suitable video mode, falling back to default one"}},
        {"an unknown driver is the no-graphics stop",
         {"r_driver=nosuch", "r_fullscreen=0"},
         false,
         {"[vid] There is no rendering driver 'nosuch'", "@@sys_no_graphics@@"}},
        {"an unknown device name takes the driver's first device",
         {"r_device=nosuch", "r_fullscreen=0"},
         true,
         {}},
    };
    for (const fallback_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(game_home);
        write_autoexec("quit\n");
        const run_result_t result = run(c.settings);
        EXPECT_EQ(result.clean_exit, c.runs) << result.output;
        EXPECT_EQ(has(result.log, "@@sys_no_graphics@@"), !c.runs) << result.log;
        for (const std::string& message : c.messages)
            EXPECT_TRUE(has(result.log, message)) << message << "\n" << result.log;
    }
}

fs::path screenshot(const fs::path& home, int number) {
    char name[32];
    snprintf(name, sizeof name, "omb_%05d.png", number);
    return home / "screenshot" / name;
}

// Keys act in the running game through the binding sets: F10 of the drive set takes a
// screenshot, and so does K, which only the user's "/home/controls.def" binds. The user set is
// written back at quit, in the writer's own layout, and the next start reads it back. The window
// carries the game's name from the demo texts.
TEST_F(GameVideoRunTest, DriveAndUserBindingsActAndTheUserSetSurvivesARestart) {
    ASSERT_NO_FATAL_FAILURE(write_staged_data("screenshot\n"));
    fs::create_directories(game_home);
    const fs::path controls = game_home / "controls.def";
    const std::string user_set = "def commands { def k { command:\"screenshot\" } }\n"
                                 "def impulses { def w { impulse:\"horn\" id:\"2\" } }\n";
    write_host_file(controls, user_set);
    const auto press = [](KeySym key) {
        return [key](Display* display, pid_t program) { press_key(display, program, key); };
    };
    const std::vector<std::string> settings = {"r_fullscreen=0", "r_mode=320x200"};

    bool titled = false;
    const run_result_t first = run(settings, screenshot(game_home, 2),
                                   {{screenshot(game_home, 0),
                                     [&](Display* display, pid_t program) {
                                         for (Window window : kelvo::demo_x11::game_windows(display)) {
                                             char* name = nullptr;
                                             if (XFetchName(display, window, &name) && name)
                                                 titled = titled || std::string(name) == "Ombila";
                                             XFree(name);
                                         }
                                         press_key(display, program, XK_F10);
                                     }},
                                    {screenshot(game_home, 1), press(XK_k)}});
    EXPECT_TRUE(first.clean_exit) << first.output;
    EXPECT_EQ(unexpected_errors(first.output), "");
    EXPECT_TRUE(titled);
    EXPECT_TRUE(fs::exists(screenshot(game_home, 2)));
    const std::string written = read_host_file(controls);
    EXPECT_NE(written, user_set);
    EXPECT_TRUE(has(written, "command:\"screenshot\"\r\n")) << written;
    EXPECT_TRUE(has(written, "impulse:\"horn\"\r\n")) << written;

    const run_result_t second =
        run(settings, screenshot(game_home, 4), {{screenshot(game_home, 3), press(XK_k)}});
    EXPECT_TRUE(second.clean_exit) << second.output;
    EXPECT_EQ(unexpected_errors(second.output), "");
    EXPECT_TRUE(fs::exists(screenshot(game_home, 4)));
    EXPECT_EQ(read_host_file(controls), written);
}

// Types text into the program's window, one key press per character (lower-case letters,
// digits, blanks and '_', which is Shift and the minus key).
void type_text(Display* display, pid_t program, const std::string& text) {
    for (char c : text) {
        if (c == '_') {
            press_key(display, program, XK_minus, true);
            continue;
        }
        const std::string name = c == ' ' ? "space" : std::string(1, c);
        press_key(display, program, XStringToKeysym(name.c_str()));
    }
}

// The grave key opens the console; a line typed into it (one with '_' too) runs on Enter and
// shows in the log view; Up recalls earlier lines; the screenshot shows the console over the
// cleared frame, and the history is written at quit.
TEST_F(GameVideoRunTest, TheConsoleRunsTypedLinesAndRecallsThem) {
    ASSERT_NO_FATAL_FAILURE(write_staged_data("screenshot\n"));
    const run_result_t result =
        run({"r_fullscreen=0", "g_console=1"}, screenshot(game_home, 2),
            {{screenshot(game_home, 0),
              [](Display* display, pid_t program) {
                  press_key(display, program, XK_grave);
                  type_text(display, program, "g_lang");
                  press_key(display, program, XK_Return);
                  type_text(display, program, "echo hi");
                  press_key(display, program, XK_Return);
                  type_text(display, program, "screenshot");
                  press_key(display, program, XK_Return);
              }},
             {screenshot(game_home, 1), [](Display* display, pid_t program) {
                  // Up twice: "screenshot", then "echo hi", which runs again. The program is
                  // stopped meanwhile, as in a slow frame: it reads both presses at once.
                  kill(program, SIGSTOP);
                  press_key(display, program, XK_Up);
                  press_key(display, program, XK_Up);
                  kill(program, SIGCONT);
                  press_key(display, program, XK_Return);
                  type_text(display, program, "screenshot");
                  press_key(display, program, XK_Return);
              }}});
    EXPECT_TRUE(result.clean_exit) << result.output;
    EXPECT_EQ(unexpected_errors(result.output), "") << result.output;
    std::string lines = result.output;
    lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
    EXPECT_EQ(count_of(lines, "\nhi\n"), 2u) << result.output;
    // '_' reaches below the text of the 800 x 600 mode's command line and is still taken.
    EXPECT_TRUE(has(result.output, "\"g_lang\" is:\"")) << result.output;

    // The console covers the upper half: its yellow command line and prompt and the white log
    // text are there; the lower half stays cleared.
    const png_pixels_t picture = read_png(screenshot(game_home, 1));
    ASSERT_EQ(picture.width, 800u);
    ASSERT_EQ(picture.rgb.size(), size_t(800 * 600 * 3));
    size_t yellow = 0, white = 0, below = 0;
    for (uint32_t y = 0; y < 600; ++y)
        for (uint32_t x = 0; x < 800; ++x) {
            const uint8_t* p = &picture.rgb[(y * 800 + x) * 3];
            if (y >= 302) {
                below += p[0] + p[1] + p[2] != 0;
                continue;
            }
            yellow += p[0] > 150 && p[1] > 150 && p[2] < 100;
            white += p[0] > 180 && p[1] > 180 && p[2] > 180;
        }
    EXPECT_EQ(below, 0u);
    EXPECT_GT(yellow, 10u);
    EXPECT_GT(white, 50u);

    const std::string history = read_host_file(game_home / ".history.sii");
    EXPECT_TRUE(has(history, " item[0]: g_lang\r\n")) << history;
    EXPECT_TRUE(has(history, " item[1]: \"echo hi\"\r\n")) << history;
    EXPECT_TRUE(has(history, " item[2]: screenshot\r\n")) << history;
    EXPECT_TRUE(has(history, " item[3]: \"echo hi\"\r\n")) << history;
}

// The process that shows the window: its _NET_WM_PID; 0 when it has none.
pid_t pid_of(Display* display, Window window) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &items, &after, &data) == Success &&
        data && items == 1 && format == 32)
        pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// A rectangle of the window in pixels, from the top left: x0 <= x < x1, y0 <= y < y1.
struct pixel_rect_t {
    int x0, y0, x1, y1;
};

// How many pixels of the rectangle, as the X server shows the window, pass the test.
size_t count_shown(Display* display, Window window, const pixel_rect_t& r,
                   const std::function<bool(int, int, int)>& test) {
    XImage* image = XGetImage(display, window, r.x0, r.y0, unsigned(r.x1 - r.x0),
                              unsigned(r.y1 - r.y0), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    size_t n = 0;
    for (int y = 0; y < r.y1 - r.y0; ++y)
        for (int x = 0; x < r.x1 - r.x0; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            n += test(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
        }
    XDestroyImage(image);
    return n;
}

// How many pixels of the rectangle of the picture pass the test.
size_t count_in_picture(const png_pixels_t& picture, const pixel_rect_t& r,
                        const std::function<bool(int, int, int)>& test) {
    size_t n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x) {
            const uint8_t* p = &picture.rgb[(size_t(y) * picture.width + size_t(x)) * 3];
            n += test(p[0], p[1], p[2]);
        }
    return n;
}

// The colours of the demo's small text, blended into the dark blue window where the glyphs are
// thin: white, yellow and green.
bool is_white(int r, int g, int b) {
    return r > 100 && g > 100 && b > 100 && std::abs(r - g) < 40;
}
bool is_yellow(int r, int g, int b) {
    return r > 100 && g > 100 && b < r - 40;
}
bool is_green(int r, int g, int b) {
    return g > 100 && r < g - 50 && b < g - 40;
}

// The list demo window (400 x 300 units, centred on the 1024 x 768 screen, shown 800 x 600):
// one unit is 0.78125 pixels; the window's left edge is unit 312 and its top unit 534 (y up).
int unit_x(float x) {
    return int((312.0f + x) * 0.78125f);
}
int unit_y(float y) {
    return int((768.0f - 234.0f - y) * 0.78125f);
}
// The rows of the list (from unit 280 down, 24 units each, from unit 20 to 200 across) and of
// the open drop list (below the drop button: from unit 256 down, from 240 to 380 across).
pixel_rect_t list_row(int row) {
    return {unit_x(20) + 1, unit_y(280.0f - 24.0f * float(row)) + 1, unit_x(200) - 1,
            unit_y(256.0f - 24.0f * float(row)) - 1};
}
pixel_rect_t drop_row(int row) {
    return {unit_x(240) + 1, unit_y(256.0f - 24.0f * float(row)) + 1, unit_x(380) - 1,
            unit_y(232.0f - 24.0f * float(row)) - 1};
}
pixel_rect_t drop_button() {
    return {unit_x(240) + 1, unit_y(280) + 1, unit_x(380) - 1, unit_y(256) - 1};
}
int middle_x(const pixel_rect_t& r) {
    return (r.x0 + r.x1) / 2;
}
int middle_y(const pixel_rect_t& r) {
    return (r.y0 + r.y1) / 2;
}

// The list demo window driven by the X test extension's pointer and by a key: the wheel over
// the list of 20 items scrolls it (and its slider), a click chooses an item of the scrolled
// page (the handler posts "screenshot"); the drop list opens on a click, Escape closes it, and
// an item chosen in it shows in its button; a single move from one row of the open drop list to
// another lights the row it lands on. Each step waits for what the window shows: the row under
// the pointer turns yellow, the open drop list shows its items.
TEST_F(GameVideoRunTest, ListSliderAndDropListFollowMouseAndKeys) {
    const xtest_t xtest;
    ASSERT_TRUE(xtest.usable()) << "the X test extension's library is missing";
    ASSERT_NO_FATAL_FAILURE(write_staged_data("ui s:c demo:lists \"/ui/lists.sii\"\n"
                                              "ui s:c demo:lists \"/ui/lists.sii\"\n"));
    const fs::path first_shot = screenshot(game_home, 0), second_shot = screenshot(game_home, 1),
                   last_shot = screenshot(game_home, 2);
    constexpr int CHOSEN_ROW = 3, DROP_ROW = 2, SCROLL = 5;

    // The program's cursor follows the pointer's relative moves from the window's middle;
    // moves of at most 4 pixels stay below the pointer's acceleration threshold.
    int pointer_x = 400, pointer_y = 300;
    const auto move_to = [&](Display* display, int x, int y) {
        while (pointer_x != x || pointer_y != y) {
            const int dx = std::clamp(x - pointer_x, -4, 4), dy = std::clamp(y - pointer_y, -4, 4);
            xtest.motion(display, dx, dy, 0);
            pointer_x += dx;
            pointer_y += dy;
        }
        XSync(display, False);
    };
    // The pointer put at (x, y) of the window in one motion event.
    const auto jump_to = [&](Display* display, int x, int y) {
        XWarpPointer(display, None, program_window(display), 0, 0, 0, 0, x, y);
        XSync(display, False);
        pointer_x = x;
        pointer_y = y;
    };
    const auto click = [&](Display* display) {
        xtest.button(display, 1, True, 0);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        xtest.button(display, 1, False, 0);
        XSync(display, False);
    };
    const auto any = [](const pixel_rect_t& r, bool (*test)(int, int, int)) {
        return [r, test](Display* d, Window w) { return count_shown(d, w, r, test) > 5; };
    };
    const auto none = [](const pixel_rect_t& r) {
        return [r](Display* d, Window w) { return count_shown(d, w, r, is_white) == 0; };
    };
    struct step_t {
        const char* what;
        std::function<bool(Display*, Window)> ready;
        std::function<void(Display*, pid_t)> act;
    };
    const pixel_rect_t slider = {unit_x(200), unit_y(280), unit_x(220), unit_y(40)};
    const std::vector<step_t> steps = {
        {"the list's first item", any(list_row(0), is_white),
         [&](Display* d, pid_t program) {
             Window w = program_window(d);
             XWarpPointer(d, None, w, 0, 0, 0, 0, 400, 300);
             XSync(d, False);
             move_to(d, middle_x(slider), middle_y(slider));
             move_to(d, middle_x(list_row(CHOSEN_ROW)), middle_y(list_row(CHOSEN_ROW)));
             for (int i = 0; i < SCROLL; ++i)
                 for (const Bool down : {True, False}) {
                     xtest.button(d, 5, down, 0);
                     XSync(d, False);
                     std::this_thread::sleep_for(std::chrono::milliseconds(50));
                 }
         }},
        {"the row under the pointer", any(list_row(CHOSEN_ROW), is_yellow),
         [&](Display* d, pid_t) { click(d); }},
        {"the first screenshot", [&](Display*, Window) { return fs::exists(first_shot); },
         [&](Display* d, pid_t) {
             move_to(d, middle_x(drop_button()), middle_y(drop_button()));
             click(d);
         }},
        {"the open drop list", any(drop_row(0), is_white),
         [&](Display* d, pid_t program) { press_key(d, program, XK_Escape); }},
        {"the drop list closed by Escape", none(drop_row(0)), [&](Display* d, pid_t) { click(d); }},
        {"the drop list open again", any(drop_row(0), is_white),
         [&](Display* d, pid_t) { move_to(d, middle_x(drop_row(0)), middle_y(drop_row(0))); }},
        // From the first row to the chosen one in a single move, as a slow frame sees a
        // whole move: the row it lands on is under the pointer.
        {"the drop list's first row under the pointer", any(drop_row(0), is_yellow),
         [&](Display* d, pid_t) {
             jump_to(d, middle_x(drop_row(DROP_ROW)), middle_y(drop_row(DROP_ROW)));
         }},
        {"the drop list's row under the pointer", any(drop_row(DROP_ROW), is_yellow),
         [&](Display* d, pid_t) { click(d); }},
        // Back to the list's chosen item: clicked again, it stays chosen and a last picture
        // shows both choices settled.
        {"the second screenshot", [&](Display*, Window) { return fs::exists(second_shot); },
         [&](Display* d, pid_t) {
             move_to(d, middle_x(list_row(CHOSEN_ROW)), middle_y(list_row(CHOSEN_ROW)));
         }},
        {"the chosen row green and the drop button's text",
         [&](Display* d, Window w) {
             return count_shown(d, w, list_row(CHOSEN_ROW), is_green) > 5 &&
                    count_shown(d, w, drop_button(), is_white) > 5;
         },
         [&](Display* d, pid_t) { click(d); }},
    };
    size_t step = 0;
    std::string failure;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t program = 0;
    const auto drive = [&](Display* display) {
        if (step == steps.size() && fs::exists(last_shot))
            return true;
        if (std::chrono::steady_clock::now() > deadline) {
            failure = std::string("timed out waiting for ") +
                      (step < steps.size() ? steps[step].what : "the last screenshot");
            return true;
        }
        const Window window = program_window(display);
        if (step == steps.size() || !window || !steps[step].ready(display, window))
            return false;
        if (!program)
            program = pid_of(display, window);
        steps[step].act(display, program);
        ++step;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        return false;
    };
    const run_result_t result = run({"r_fullscreen=0"}, {}, {}, drive);
    EXPECT_EQ(failure, "") << result.log;
    EXPECT_TRUE(result.clean_exit) << result.output;
    EXPECT_EQ(unexpected_errors(result.output), "") << result.output;

    // The chosen items: the list's row of the page scrolled by SCROLL, then the drop list's.
    const std::string chosen_in_list =
        "[ui] Item 'Item " + std::to_string(SCROLL + CHOSEN_ROW + 1) + "' chosen in view 1.";
    const std::string chosen_in_drop =
        "[ui] Item 'Item " + std::to_string(DROP_ROW + 1) + "' chosen in view 3.";
    EXPECT_TRUE(has(result.log, chosen_in_list)) << result.log;
    EXPECT_TRUE(has(result.log, chosen_in_drop)) << result.log;
    EXPECT_LT(result.log.find(chosen_in_list), result.log.find(chosen_in_drop));

    // The first picture, taken in the frame of the click, shows the chosen row in colour (the
    // item under the pointer, turning from yellow to green) and every other row white; the drop
    // button is still empty.
    const png_pixels_t first = read_png(first_shot);
    ASSERT_EQ(first.width, 800u);
    ASSERT_EQ(first.rgb.size(), size_t(800 * 600 * 3));
    for (int row = 0; row < 10; ++row) {
        SCOPED_TRACE(row);
        const pixel_rect_t r = list_row(row);
        const size_t coloured =
            count_in_picture(first, r, is_yellow) + count_in_picture(first, r, is_green);
        const size_t white = count_in_picture(first, r, is_white);
        EXPECT_GT(row == CHOSEN_ROW ? coloured : white, 5u);
        EXPECT_EQ(row == CHOSEN_ROW ? white : coloured, 0u);
    }
    EXPECT_EQ(count_in_picture(first, drop_button(), is_white), 0u);
    // The last picture shows the list's chosen row green and the others white, and the drop
    // list closed, its button showing the item chosen in it.
    const png_pixels_t last = read_png(last_shot);
    ASSERT_EQ(last.width, 800u);
    ASSERT_EQ(last.rgb.size(), size_t(800 * 600 * 3));
    for (int row = 0; row < 10; ++row) {
        SCOPED_TRACE(row);
        const size_t green = count_in_picture(last, list_row(row), is_green);
        const size_t white = count_in_picture(last, list_row(row), is_white);
        EXPECT_GT(row == CHOSEN_ROW ? green : white, 5u);
        EXPECT_EQ(row == CHOSEN_ROW ? white : green, 0u);
    }
    EXPECT_GT(count_in_picture(last, drop_button(), is_white), 5u);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(count_in_picture(last, drop_row(row), is_white), 0u) << row;
}

// A video widget over a whole 400 x 300 window plays a generated 4:3 Theora clip (64 x 48,
// ten frames a second, looping) on a 16:9 screen: the window's pixels change between frames
// and, with "keep_aspect" centre, the drawn picture keeps the clip's 4:3 shape.
TEST_F(GameVideoRunTest, TheVideoWidgetPlaysAGeneratedClipKeepingItsAspect) {
    kelvo::theora_test::video_desc_t clip;
    clip.width = 64;
    clip.height = 48;
    const std::string window = "SiiNunit\n{\n"
                               "ui::window : .video.window {\n coords_l: 0\n coords_r: 400\n"
                               " coords_t: 300\n coords_b: 0\n my_children[]: .video.clip\n}\n"
                               "ui::video : .video.clip {\n coords_l: 0\n coords_r: 400\n"
                               " coords_t: 300\n coords_b: 0\n video_stream: \"/video/clip.ogv\"\n"
                               " keep_aspect: center\n my_parent: .video.window\n}\n}\n";
    // The start-up script runs before the first frame gives the UI the screen's size: the UI
    // recache lays the widget out again for it.
    ASSERT_NO_FATAL_FAILURE(
        write_staged_data("ui s:c demo:video \"/ui/video.sii\"\n"
                          "ui s:c demo:video \"/ui/video.sii\"\n"
                          "g_ui_recache\n",
                          {{"ui/video.sii", window, 8},
                           {"video/clip.ogv", kelvo::theora_test::encode_video(clip), 0}}));
    // Pixels that are not the cleared black frame.
    const auto lit = [](int r, int g, int b) { return r + g + b > 30; };
    std::vector<unsigned long> first;
    pixel_rect_t box = {};
    std::string shape = "nothing";
    bool changed = false;
    std::string failure;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto drive = [&](Display* display) {
        if (std::chrono::steady_clock::now() > deadline) {
            failure =
                "timed out waiting for two frames of the 4:3 video (last seen: " + shape + ")";
            return true;
        }
        const Window w = program_window(display);
        XWindowAttributes attributes;
        if (!w || !XGetWindowAttributes(display, w, &attributes) ||
            attributes.map_state != IsViewable)
            return false;
        XImage* image = XGetImage(display, w, 0, 0, unsigned(attributes.width),
                                  unsigned(attributes.height), AllPlanes, ZPixmap);
        if (!image)
            return false;
        std::vector<unsigned long> pixels;
        pixel_rect_t seen = {attributes.width, attributes.height, 0, 0};
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                pixels.push_back(p);
                if (lit(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF))) {
                    seen = {std::min(seen.x0, x), std::min(seen.y0, y), std::max(seen.x1, x + 1),
                            std::max(seen.y1, y + 1)};
                }
            }
        XDestroyImage(image);
        if (seen.x1 <= seen.x0 || seen.y1 - seen.y0 < 100)
            return false; // nothing drawn yet
        // The picture as the recache laid it out: 4:3 within a pixel or two of rounding, not
        // the screen's 16:9.
        const double aspect = double(seen.x1 - seen.x0) / double(seen.y1 - seen.y0);
        shape = std::to_string(seen.x1 - seen.x0) + " x " + std::to_string(seen.y1 - seen.y0);
        if (std::fabs(aspect - 4.0 / 3.0) > 0.03)
            return false;
        if (first.empty()) {
            first = std::move(pixels);
            box = seen;
            return false;
        }
        // A later frame of the clip in the same place.
        changed = pixels != first && seen.x0 == box.x0 && seen.x1 == box.x1 && seen.y0 == box.y0 &&
                  seen.y1 == box.y1;
        return changed;
    };
    const run_result_t result = run({"r_fullscreen=0", "r_mode=960x540"}, {}, {}, drive);
    EXPECT_EQ(failure, "") << result.log;
    EXPECT_TRUE(changed);
    EXPECT_TRUE(result.clean_exit) << result.output;
    EXPECT_EQ(unexpected_errors(result.output), "") << result.output;
}

// A 400 x 300 window script holding the units in body (its children listed in children).
std::string hostile_window(const std::string& children, const std::string& units) {
    return "SiiNunit\n{\nui::window : .h {\n coords_r: 400\n coords_t: 300\n" + children + "}\n" +
           units + "}\n";
}

std::string portal_to(const std::string& path) {
    return hostile_window(" my_children[]: .h.p\n",
                          "ui::portal : .h.p {\n coords_r: 100\n coords_t: 100\n child_path: \"" +
                              path + "\"\n my_parent: .h\n}\n");
}

std::string nested_groups(int levels) {
    std::string units;
    for (int i = 0; i < levels; ++i) {
        units += "ui::group : .h.g" + std::to_string(i) +
                 " {\n my_parent: " + (i ? ".h.g" + std::to_string(i - 1) : std::string(".h")) +
                 "\n";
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

std::string long_button_row() {
    std::string labels;
    for (int i = 0; i < 50000; ++i)
        labels += "B|";
    return hostile_window(" my_children[]: .h.r\n",
                          "ui::button_row : .h.r {\n coords_r: 400\n coords_t: 30\n"
                          " list_delimiter: \"|\"\n value_list: \"" +
                              labels + "\"\n my_parent: .h\n}\n");
}

// Hostile UI scripts loaded and shown from the start-up script: portals that spawn their own
// script, views nested thousands deep, sliders and lists with ticks, margins and item sizes at
// the ends of their types, and a button row of 50,000 labels. Each refusal leaves its error, and
// the program draws its frame and quits cleanly.
TEST_F(GameVideoRunTest, HostileUiScriptsEndInErrorsAndTheGameGoesOn) {
    const std::vector<std::string> names = {"h_self", "h_a", "h_deep", "h_sliders", "h_row"};
    std::string script;
    for (const std::string& name : names)
        for (int twice = 0; twice < 2; ++twice)
            script += "ui s:c hostile:" + name + " \"/ui/" + name + ".sii\"\n";
    script += "quit\n";
    ASSERT_NO_FATAL_FAILURE(
        write_staged_data(script, {{"ui/h_self.sii", portal_to("/ui/h_self.sii"), 8},
                                   {"ui/h_a.sii", portal_to("/ui/h_b.sii"), 8},
                                   {"ui/h_b.sii", portal_to("/ui/h_a.sii"), 8},
                                   {"ui/h_deep.sii", nested_groups(3000), 8},
                                   {"ui/h_sliders.sii", extreme_sliders(), 8},
                                   {"ui/h_row.sii", long_button_row(), 8}}));
    const run_result_t result = run({"r_fullscreen=0"});
    const std::string& output = result.output;
    EXPECT_TRUE(result.clean_exit) << output;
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
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
}

} // namespace
