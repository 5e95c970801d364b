// The built program on the packed demo data under the test run's display (Xvfb), at its default
// 800 x 600 mode: a console line with characters that reach below the text ('_') is typed,
// shown and run.
#include "ufs/ufs_test_util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace hostile_uitext_test {

namespace fs = std::filesystem;
using ufs_test::read_host_file;
using ufs_test::write_host_file;

// Bounds one whole run, act's typing included. A plain key costs 600 ms of pauses and a shifted
// one 1 s, so the test's own typing takes about 12 s of it.
constexpr auto CONSOLE_RUN_LIMIT = std::chrono::seconds(90);

// The program's mapped top-level window (its _NET_WM_PID is the program's); 0 when none.
Window console_window_of(Display* display, pid_t program) {
    // False makes the server create the atom when nobody has used it yet, so the lookup below has
    // a valid atom to ask for.
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Only direct children of the root are listed, so the program's window has to be one, as it is
    // when no window manager puts it into a frame.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        XWindowAttributes attributes = {};
        // A window without the property still answers Success, but with no items and format 0, so
        // both are checked before data is read. Xlib hands out format 32 values as longs, 8 bytes
        // each on 64-bit Linux, hence the cast to unsigned long and not to a 32-bit type.
        // IsViewable passes over windows that are not mapped, which could not take the focus.
        if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1 && format == 32 &&
            pid_t(*reinterpret_cast<unsigned long*>(data)) == program &&
            XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
            found = children[i];
        // Each pass gets its own buffer from Xlib, whether or not the window matches, so it is
        // freed before the next one.
        if (data)
            XFree(data);
    }
    XFree(children);
    return found;
}

// Sends one key event of a keysym to the program's window, with the modifier state.
void console_send(Display* display, Window window, KeySym key, bool down, unsigned int state) {
    // The server passes a sent event on as it is, so every field the program may read is filled in
    // here. That includes the modifier state: a sent Shift press does not change the server's own
    // keyboard state.
    XEvent event = {};
    event.xkey.type = down ? KeyPress : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.state = state;
    // The keycode names the physical key. For '_' it is the key of minus, and the program gets the
    // underscore from that key together with ShiftMask in state.
    event.xkey.keycode = XKeysymToKeycode(display, key);
    XSendEvent(display, window, True, down ? KeyPressMask : KeyReleaseMask, &event);
    // XSync returns once the server has handled the request, which says nothing about the program.
    // The pause gives it time to take the event before the next one comes.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// Presses and releases the key of a keysym in the program's window, inside a press of the left
// Shift key when shifted.
void console_key(Display* display, pid_t program, KeySym key, bool shifted = false) {
    // The window is looked up again for each key, so one that the program has replaced is still
    // found. A failed assertion leaves only this function; the caller goes on to its next key.
    const Window window = console_window_of(display, program);
    ASSERT_NE(window, 0u);
    // X refuses the focus with an error for a window that is not viewable, and Xlib's default
    // handler would then end the test process. The lookup returns viewable windows only.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // An X key event carries the modifiers as they were just before it. So Shift's own press is
    // sent with 0, and its release, like the key inside it, with ShiftMask.
    const unsigned int state = shifted ? ShiftMask : 0;
    if (shifted)
        console_send(display, window, XK_Shift_L, true, 0);
    console_send(display, window, key, true, state);
    console_send(display, window, key, false, state);
    if (shifted)
        console_send(display, window, XK_Shift_L, false, state);
}

// Types lower-case letters, digits, blanks and '_' (Shift and the minus key).
void console_type(Display* display, pid_t program, const std::string& text) {
    // A letter or digit is its own keysym name, while a blank is called "space". Other punctuation
    // has names of its own and would need a case here, and a capital would be sent without Shift.
    for (char c : text) {
        if (c == '_')
            console_key(display, program, XK_minus, true);
        else
            console_key(display, program,
                        XStringToKeysym(c == ' ' ? "space" : std::string(1, c).c_str()));
    }
}

// Gives each test its own tree, with the program in game/bin, the archive two folders above it and
// a home folder beside. A test calls pack_demo_data() before run(), as the program reads the
// archive when it starts.
class HostileUiTextRunTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* built = getenv("KELVO_OMBILA");
        ASSERT_NE(built, nullptr) << "KELVO_OMBILA is not set";
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "the test needs a display";
        tree = ufs_test::make_temp_folder();
        bin = tree / "game" / "bin";
        // Only named here, not created: screenshots and the console history are looked for in it
        // after the program has made it.
        home = tree / "home" / "Documents" / "Ombila";
        fs::create_directories(bin);
        fs::create_directories(tree / "home");
        fs::copy_file(built, bin / "ombila");
    }
    void TearDown() override { fs::remove_all(tree); }

    // The built demo data packed as the program reads it, with script as its start-up script.
    void pack_demo_data(const std::string& script) const {
        // The stage lies beside the folders that hold the program: /b/x/y/prog gives
        // /b/base_stage. SetUp() has already checked that the variable is set.
        const fs::path stage =
            fs::path(getenv("KELVO_OMBILA")).parent_path().parent_path().parent_path() /
            "base_stage";
        ASSERT_TRUE(fs::exists(stage / "system" / "console" / "console.sii")) << stage;
        std::vector<ufs_test::zip_entry_t> entries = {{"autoexec.cfg", script, 8}};
        for (const auto& file : fs::recursive_directory_iterator(stage)) {
            const std::string name = fs::relative(file.path(), stage).generic_string();
            // The stage's own autoexec.cfg is left out, as the archive already has the test's
            // script under that name.
            if (file.is_regular_file() && name != "autoexec.cfg")
                entries.push_back({name, read_host_file(file.path()), 8});
        }
        write_host_file(tree / "base.krv", ufs_test::zip_build(entries));
    }

    // screenshot(0) is omb_00000.png and screenshot(1) is omb_00001.png; run() takes their
    // appearance as its signals.
    fs::path screenshot(int n) const {
        char name[32];
        std::snprintf(name, sizeof name, "omb_%05d.png", n);
        return home / "screenshot" / name;
    }

    // Runs the program with the settings; once the first screenshot exists, act runs on the
    // display; once the second exists, the program's windows are asked to close. The output.
    std::string run(const std::vector<std::string>& settings, void (*act)(Display*, pid_t)) const {
        const fs::path output = tree / "output.txt";
        const fs::path program = bin / "ombila";
        std::vector<std::string> args = {program.string(), "-log", "run.log", "-env"};
        args.insert(args.end(), settings.begin(), settings.end());
        // The child may only prepare and call execv. Each failure leaves through _exit, which
        // skips the test process's exit handlers and does not write out its copied stdio buffers a
        // second time.
        const pid_t child = fork();
        if (child == 0) {
            if (chdir("/") != 0)
                _exit(126);
            // The home folder moves into the tree and the caller's documents folder is dropped, so
            // the program's files land where the test looks and not in the user's own folders.
            setenv("HOME", (tree / "home").c_str(), 1);
            unsetenv("XDG_DOCUMENTS_DIR");
            FILE* out = freopen(output.c_str(), "w", stdout);
            // Both streams go to one file, so errors are found in the output whichever stream they
            // were written to.
            if (!out || dup2(fileno(stdout), STDERR_FILENO) < 0)
                _exit(126);
            std::vector<char*> argv;
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        // Opened after the fork, so the child does not share this connection. Without a display
        // neither act nor the closing happens, and the loop just waits for the program's end or
        // the deadline.
        Display* display = XOpenDisplay(nullptr);
        const auto deadline = std::chrono::steady_clock::now() + CONSOLE_RUN_LIMIT;
        int status = 0;
        bool acted = false, closing = false;
        // With WNOHANG the result is 0 while the program runs. The call that sees it end also
        // reaps it and fills status.
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                // The second wait reaps the killed program and sets status to its signal, so the
                // exit check below fails as well.
                waitpid(child, &status, 0);
                ADD_FAILURE() << "the program did not end in time";
                break;
            }
            // The start-up script's screenshot shows that the program has got as far as running
            // commands, so keys sent now have a window to go to.
            if (display && !acted && fs::exists(screenshot(0))) {
                act(display, child);
                acted = true;
            }
            if (display && acted && !closing && fs::exists(screenshot(1))) {
                close_windows(display, child);
                closing = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (display)
            XCloseDisplay(display);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_host_file(output);
        return read_host_file(output);
    }

    // Asks the program's window to close, as a window manager does.
    static void close_windows(Display* display, pid_t program) {
        const Window window = console_window_of(display, program);
        if (!window)
            return;
        // This is the standard window manager request: a WM_PROTOCOLS message with
        // WM_DELETE_WINDOW as its first value. The program can then shut down in its usual way and
        // return exit code 0, which a kill would prevent.
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }

    fs::path tree, bin, home;
};

// "g_lang" typed into the console at the default mode keeps its '_' and prints the variable.
TEST_F(HostileUiTextRunTest, TheConsoleTakesAnUnderscoreAt800x600) {
    // This command makes the first screenshot, which run() waits for before it types; the one
    // typed below makes the second, which leads to the closing.
    ASSERT_NO_FATAL_FAILURE(pack_demo_data("screenshot\n"));
    const std::string output =
        run({"r_fullscreen=0", "g_console=1"}, [](Display* display, pid_t program) {
            console_key(display, program, XK_grave);
            console_type(display, program, "g_lang");
            console_key(display, program, XK_Return);
            console_type(display, program, "screenshot");
            console_key(display, program, XK_Return);
        });
    EXPECT_NE(output.find("\"g_lang\" is:\""), std::string::npos) << output;
    // This is what the line would read if the '_' had been lost on the way.
    EXPECT_EQ(output.find("glang"), std::string::npos) << output;
    EXPECT_EQ(output.find("*** ERROR ***"), std::string::npos) << output;
    // Read after the program has ended. Item 0 is expected to be the first line typed, although
    // "screenshot" was entered after it.
    const std::string history = read_host_file(home / ".history.sii");
    EXPECT_NE(history.find(" item[0]: g_lang\r\n"), std::string::npos) << history;
}

} // namespace hostile_uitext_test
