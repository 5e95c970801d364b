/*
 * Plays one scenario inside the running game by alternating two threads. The harness process,
 * registered with the game's scheduler, hands the turn to the scenario's thread and blocks; the
 * scenario runs until it calls tick, which hands the turn back and blocks in its place. As only
 * one side runs at a time, scenario code reads game objects and the shared flags without locks.
 * Input is pushed as SDL events for the game to pick up after the turn returns, so each input step
 * has to tick. Start-up picks the scenario by environment variable, and the end of the play posts
 * the quit command.
 */
#include "harness/harness.h"

#include "input/input.h"
#include "kernel/cmd/cmd.h"
#include "kernel/process/process.h"
#include "kernel/window/oswindow.h"
#include "management/ctrl/game_ctrl.h"
#include "management/game_proc.h"
#include "management/loading/loading.h"
#include "platform/plat_wgl.h"
#include "render/draw/r_png_screenshot.h"
#include "render/front/gfx_front.h"
#include "screens/game_hud.h"
#include "ui/core/ui_manager.h"
#include "ui/markup/localize.h"
#include "vehicle/actor/game_actor.h"
#include "world/controller.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <semaphore>
#include <string>
#include <thread>

namespace kelvo::harness {
namespace {

// The whole play ends after this much wall time whatever the scenario does.
constexpr double PLAY_LIMIT_S = 900.0;
// Before the harness process: keys pushed in its turn reach the input devices in the next tick.
constexpr int32_t HARNESS_PRIORITY = -200;

// Thrown into the scenario when the program stops under it; unwinds it to its thread's end.
struct play_aborted_t {};

using wall_clock = std::chrono::steady_clock;

// Every token the game looked up while it ran, and whether the language's texts held it (the
// game's lookup answers a token they lack with its own name).
std::map<std::string, bool> looked_up;
// The lookup that was installed before the recording one took its place; recording_translate
// forwards to it.
localize_translate_fn game_translate = nullptr;

const char* recording_translate(const char* name) {
    const char* text = game_translate ? game_translate(name) : "";
    // An empty text counts as untranslated, and so does one equal to its token. A later lookup of
    // the same token overwrites the earlier verdict.
    if (name && text)
        looked_up[name] = text[0] && strcmp(text, name) != 0;
    return text;
}

// "[harness] token <name> translated|untranslated" for each token looked up.
void report_tokens(harness_t& h) {
    for (const auto& [name, translated] : looked_up)
        h.report("token %s %s", name.c_str(), translated ? "translated" : "untranslated");
}

// The harness process and the scenario's thread hand the turn to each other.
class harness_proc_t : public vprocess_t {
  public:
    harness_proc_t(const scenario_t* scenario, harness_t* front)
        : vprocess_t(HARNESS_PRIORITY), scenario(scenario), front(front) {
        set_name("harness");
    }
    ~harness_proc_t() override { finish_thread(); }

    // Runs one turn per call. The thread starts on the first call, so the wall-clock limit counts
    // from there and not from registration.
    void handler() override {
        if (done)
            return;
        if (!started) {
            started = true;
            start_wall = wall_clock::now();
            player = std::thread([this] { play(); });
        }
        if (std::chrono::duration<double>(wall_clock::now() - start_wall).count() > PLAY_LIMIT_S) {
            front->report("FAIL the play took longer than %.0f s", PLAY_LIMIT_S);
            ++front->failures;
            // Set before the turn is given, so the scenario wakes inside yield, sees the flag and
            // unwinds in this same turn. done is then true below, and the end is reported and the
            // quit posted as for a normal finish.
            aborted = true;
        }
        run_turn();
        if (done) {
            report_end();
            cmd_post("quit", GAME_QUEUE_ID);
        }
    }

    void system() override {
        // Once the process is being stopped the handler can no longer be relied on for turns, so
        // the thread is unwound and joined here.
        if (stop_state != VPROCESS_RUNNING)
            finish_thread();
    }

    // The scenario's side: gives the turn back and waits for the next one.
    void yield() {
        // Must run on the scenario's thread. The release comes before the acquire: the other way
        // round both sides would wait for each other. The flag is read only after waking, as the
        // game's side sets it while this thread sleeps.
        to_game.release();
        to_scenario.acquire();
        if (aborted)
            throw play_aborted_t{};
    }

    const scenario_t* scenario;
    harness_t* front;
    wall_clock::time_point start_wall;

  private:
    // The mirror image of yield, for the game's thread: it returns when the scenario next ticks or
    // when play ends. Both semaphores start at 0, so neither side proceeds until the other lets
    // it.
    void run_turn() {
        to_scenario.release();
        to_game.acquire();
    }

    void play() {
        // The new thread waits for its first turn, so no scenario code overlaps the rest of the
        // handler that started it.
        to_scenario.acquire();
        try {
            if (!aborted)
                scenario->play(*front);
        } catch (const play_aborted_t&) {
            // The game quit on a step that asked for it: the scenario was played to its end.
            if (front->quit_expected && stop_state != VPROCESS_RUNNING)
                report_end();
            else
                front->report("aborted %s", scenario->name);
        }
        // Written before the last release, so the game's side sees it as soon as run_turn returns.
        // From then on no further turn may be given, since nobody would answer it.
        done = true;
        to_game.release();
    }

    void report_end() {
        report_tokens(*front);
        front->report("end %s failures=%u", scenario->name, front->failures);
    }

    // The program stops (its window closed, or the scenario ended): the scenario unwinds.
    void finish_thread() {
        // Covers a play that was never started as well as a second call, since the destructor
        // comes here after system may already have joined.
        if (!player.joinable())
            return;
        // An unfinished scenario sleeps in yield or at its first acquire. It needs one more turn
        // to see the flag and reach its end; joining without that turn would hang.
        if (!done) {
            aborted = true;
            run_turn();
        }
        player.join();
    }

    std::thread player;
    std::binary_semaphore to_scenario{0};
    std::binary_semaphore to_game{0};
    bool started = false;
    bool done = false;
    bool aborted = false;
};

// Set by harness_start before any turn is given; tick and game_time use it without a null test.
harness_proc_t* harness_process = nullptr;
harness_t the_harness;

// A modal dialog holds the scheduler's tick up: the scenario gets its turn in the dialog's
// frames instead.
void modal_turn() {
    // Goes through the same handler as a scheduler tick, so the time limit and the end of the play
    // work under a dialog too. A stopping process gets no more turns from here.
    if (harness_process && harness_process->stop_state == VPROCESS_RUNNING)
        harness_process->handler();
}

// The capture being saved and whether it was.
std::string capture_pattern;
// The capture callback receives nothing but the image, so the file name and the result pass
// through these two variables. One capture is therefore handled at a time.
bool capture_saved = false;

void save_capture(const hbmp_t& image) {
    capture_saved = png_save_screenshot(&image, capture_pattern.c_str());
}

// The sample count GL reports for the frame buffer of the frame being served; -1 when unread.
int32_t frame_samples_read = -1;

void read_frame_samples(const hbmp_t&) {
    constexpr uint32_t GL_SAMPLES_QUERY = 0x80A9;
    using get_integer_fn_t = void (*)(uint32_t, int32_t*);
    // Looked up at run time and called inside the capture callback, while the frame is being
    // served. If the lookup gives nothing, samples stays -1.
    auto get_integer =
        reinterpret_cast<get_integer_fn_t>(plat_wgl_get_proc_address("glGetIntegerv"));
    int32_t samples = -1;
    if (get_integer)
        get_integer(GL_SAMPLES_QUERY, &samples);
    frame_samples_read = samples;
}

// The game's shown window (the placeholder window stays hidden); 0 when none.
uint32_t game_window_id() {
    // Tries the ids 1 to 63 and takes the first shown window; ids without a window give null and
    // are passed over.
    for (uint32_t id = 1; id < 64; ++id)
        if (SDL_Window* window = SDL_GetWindowFromID(id))
            if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) &&
                !(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN))
                return id;
    return 0;
}

} // namespace

// Each round lets the game run until the harness's next turn. When the play is aborted this
// throws, so code after a tick is not certain to run.
void harness_t::tick(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        harness_process->yield();
}

// Tests the condition before the clock, so one that already holds succeeds without a tick, even
// with a limit of 0. The condition runs on the scenario's thread while the game stands still. The
// limit is wall time, unlike wait_game, which follows the process's own clock.
bool harness_t::wait_until(const std::function<bool()>& pred, double limit_s) {
    const auto end = wall_clock::now() + std::chrono::duration<double>(limit_s);
    while (!pred()) {
        if (wall_clock::now() > end)
            return false;
        tick();
    }
    return true;
}

void harness_t::wait_game(double seconds) {
    const double end = game_time() + seconds;
    while (game_time() < end)
        tick();
}

double harness_t::game_time() const {
    return harness_process->total_s;
}

// Only queues the event; the caller ticks so that the game can take it. A key sent down stays down
// until the matching call with false.
void harness_t::key(SDL_Scancode code, bool down) {
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    event.key.windowID = game_window_id();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&event);
}

void harness_t::mouse_move(int32_t x, int32_t y) {
    // Where the input core holds the cursor, in client pixels.
    uint32_t width = 0, height = 0;
    oswindow_get_client_size(nullptr, &width, &height);
    float cx = 0.0f, cy = 0.0f;
    inp_get_cursor(&cx, &cy);
    // The input core's cursor runs from -1 to 1 with y upward, while client pixels start at the
    // top left. At width 1920 a cx of 0 gives 960, and a cy of 1 gives row 0.
    const int32_t from_x = int32_t(std::lround((cx + 1.0f) * 0.5f * float(width)));
    const int32_t from_y = int32_t(std::lround((1.0f - cy) * 0.5f * float(height)));
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.timestamp = SDL_GetTicks();
    event.motion.windowID = game_window_id();
    event.motion.x = x;
    event.motion.y = y;
    // The relative part is measured from the held cursor, so both forms of the motion agree: from
    // 960 to x = 1000 it is 40.
    event.motion.xrel = x - from_x;
    event.motion.yrel = y - from_y;
    SDL_PushEvent(&event);
}

void harness_t::mouse_button(uint8_t button, bool down) {
    SDL_Event event = {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.timestamp = SDL_GetTicks();
    event.button.windowID = game_window_id();
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    uint32_t width = 0, height = 0;
    oswindow_get_client_size(nullptr, &width, &height);
    float cx = 0.0f, cy = 0.0f;
    inp_get_cursor(&cx, &cy);
    // The button event carries the position the input core holds, not one given by the caller. A
    // move must therefore have been taken in by a tick before the button goes down.
    event.button.x = int32_t(std::lround((cx + 1.0f) * 0.5f * float(width)));
    event.button.y = int32_t(std::lround((1.0f - cy) * 0.5f * float(height)));
    SDL_PushEvent(&event);
}

// The ticks keep move, press and release in separate turns: the press reads the cursor that the
// move has set, and the game sees the button held before it goes up.
void harness_t::click(int32_t x, int32_t y, uint8_t button) {
    mouse_move(x, y);
    tick();
    mouse_button(button, true);
    tick();
    mouse_button(button, false);
    tick();
}

// Gives the view's centre in client pixels, y counted from the top. False for a null view or a
// window without size, leaving x and y as they were.
bool view_middle(ui::view_u* view, int32_t& x, int32_t& y) {
    uint32_t width = 0, height = 0;
    oswindow_get_client_size(nullptr, &width, &height);
    if (!view || width == 0 || height == 0)
        return false;
    // The UI's y runs upward from the window's bottom edge.
    const kmt_rect_t pixels = view->to_pixel_rect(view->has_area ? view->area() : view->coords(),
                                                  float(width), float(height));
    x = int32_t(std::lround((pixels.left + pixels.right) * 0.5f));
    // Turns the upward y over: in a window 1080 high, edges at 100 and 140 have their middle at
    // 120, which becomes row 960.
    y = int32_t(std::lround(float(height) - (pixels.top + pixels.bottom) * 0.5f));
    return true;
}

bool harness_t::click_view(ui::view_u* view) {
    int32_t x = 0, y = 0;
    if (!view_middle(view, x, y))
        return false;
    click(x, y);
    return true;
}

void harness_t::press(SDL_Scancode code) {
    key(code, true);
    tick();
    key(code, false);
    tick();
}

void harness_t::press_shifted(SDL_Scancode code) {
    key(SDL_SCANCODE_LSHIFT, true);
    tick();
    press(code);
    key(SDL_SCANCODE_LSHIFT, false);
    tick();
}

// Sends key presses and not text events, so it covers only the characters handled below; others,
// capitals among them, are skipped without a report. SDL numbers the letter and the 1 to 9
// scancodes in sequence, so 'c' is A plus 2; 0 follows 9 there and needs its own case.
void harness_t::type_text(const char* text) {
    for (const char* c = text; *c; ++c) {
        if (*c >= 'a' && *c <= 'z')
            press(SDL_Scancode(SDL_SCANCODE_A + (*c - 'a')));
        else if (*c >= '1' && *c <= '9')
            press(SDL_Scancode(SDL_SCANCODE_1 + (*c - '1')));
        else if (*c == '0')
            press(SDL_SCANCODE_0);
        else if (*c == ' ')
            press(SDL_SCANCODE_SPACE);
        else if (*c == '.')
            press(SDL_SCANCODE_PERIOD);
        else if (*c == '/')
            press(SDL_SCANCODE_SLASH);
        else if (*c == '_')
            press_shifted(SDL_SCANCODE_MINUS);
    }
}

void harness_t::close_window() {
    SDL_Event event = {};
    event.type = SDL_WINDOWEVENT;
    event.window.timestamp = SDL_GetTicks();
    event.window.windowID = game_window_id();
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&event);
}

game_proc_t* harness_t::game() const {
    return game_proc_get();
}

// Null unless the current controller is a driving one; the kind test is what makes the static cast
// valid. actor and bus build on this and pass the null along.
game_ctrl_u* harness_t::drive() const {
    controller_u* current = controller_current();
    return current && current->is_kind_of(&game_ctrl_u::descriptor)
               ? static_cast<game_ctrl_u*>(current)
               : nullptr;
}

game_actor_u* harness_t::actor() const {
    game_ctrl_u* ctrl = drive();
    return ctrl ? ctrl->player.get() : nullptr;
}

vehicle_u* harness_t::bus() const {
    game_actor_u* player = actor();
    return player ? player->get_vehicle() : nullptr;
}

// Takes the drive from loading to a picture that stands still: wait for the bus, answer the
// loading prompt, wait for the panels. Each wait gets the full limit, so the whole can take
// several times limit_s.
bool harness_t::begin_drive(double limit_s) {
    if (!wait_until([this] { return bus() != nullptr; }, limit_s))
        return check(false, "the drive loads with the player's bus");
    // Return once the prompt takes a key; once more only while it still does.
    const auto prompt = [this] {
        game_proc_t* proc = game();
        const loading_u* screen =
            proc ? loading_handler(static_cast<ui::window_u*>(proc->loading_window.get()))
                 : nullptr;
        return screen && screen->state == LOADING_WAITING_FOR_KEY;
    };
    const auto running = [this] { return drive() && !drive()->loading; };
    // Loops because the prompt may come up again while loading goes on. Each round waits for
    // either a prompt or the running drive, so a load that ends without a prompt leaves through
    // the break.
    while (drive() && drive()->loading) {
        if (!wait_until([&] { return prompt() || running(); }, limit_s))
            return check(false, "the loading screen asks for a key");
        if (running())
            break;
        press(SDL_SCANCODE_RETURN);
        // Waits for the prompt to go before the next round; otherwise the same prompt could be
        // answered twice and the extra Return would reach the drive.
        if (!wait_until([&] { return !prompt(); }, limit_s))
            return check(false, "the loading prompt ends on Return");
    }
    if (!check(drive() && bus(), "the drive runs"))
        return false;
    // The HUD's panels slide in as the drive starts: captures and checks of the picture wait
    // until they stand still.
    const auto panels_still = [this] {
        game_actor_u* player = actor();
        ui::window_u* hud = player ? player->hud_window() : nullptr;
        const auto* handler = hud ? ui::unit_as<game_hud_u>(hud->window_handler.get()) : nullptr;
        // No player, HUD window or matching handler counts as still, so this wait does not hold up
        // a drive without them.
        return !handler || handler->moving_groups.count() == 0;
    };
    return check(wait_until(panels_still, limit_s), "the HUD's panels have slid in");
}

bool harness_t::capture(const char* name) {
    capture_pattern = std::string("/home/screenshot/") + name + "_%05u.png";
    // Cleared before the request, so a save that fails or does not come in time is not mistaken
    // for the previous capture's success.
    capture_saved = false;
    if (!gfx_request_capture(&save_capture))
        return false;
    wait_until([] { return gfx_pending_captures() == 0; }, 60.0);
    return capture_saved;
}

int32_t harness_t::frame_samples() {
    // Reset first, so a request that is refused or not served in time gives -1 and not the last
    // count.
    frame_samples_read = -1;
    if (!gfx_request_capture(&read_frame_samples))
        return -1;
    wait_until([] { return gfx_pending_captures() == 0; }, 60.0);
    return frame_samples_read;
}

void harness_t::report(const char* format, ...) {
    // Longer messages are cut to 1023 characters. The flush after printing gets each line out at
    // once, even if the program ends abruptly later.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printf("[harness] %s\n", text);
    fflush(stdout);
}

// Returns its argument, so a caller can count the failure and leave in one expression. A failed
// check does not end the scenario by itself.
bool harness_t::check(bool passed, const char* what) {
    if (!passed)
        ++failures;
    report("%s %s", passed ? "ok" : "FAIL", what);
    return passed;
}

void harness_start() {
    const char* name = getenv("KELVO_HARNESS_SCENARIO");
    const scenario_t* scenario = scenario_find(name ? name : "");
    if (!scenario) {
        the_harness.report("FAIL no scenario \"%s\"", name ? name : "");
        cmd_post("quit", GAME_QUEUE_ID);
        return;
    }
    // The old lookup is saved before it is replaced; in the other order recording_translate would
    // forward to itself without end.
    game_translate = localize_translate;
    localize_translate = &recording_translate;
    harness_process = new harness_proc_t(scenario, &the_harness);
    vprocess_register(harness_process, nullptr);
    game_set_modal_frame_hook(&modal_turn);
    the_harness.report("start %s", scenario->name);
}

// Accepts 1 to 999999 and gives the fallback for everything else, including an unset variable, 0,
// negatives and text without leading digits. strtol stops at the first other character, so "12x"
// counts as 12.
uint32_t env_count(const char* name, uint32_t fallback) {
    const char* text = getenv(name);
    const long value = text ? strtol(text, nullptr, 10) : 0;
    return value > 0 && value < 1000000 ? uint32_t(value) : fallback;
}

} // namespace kelvo::harness
