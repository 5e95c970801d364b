// The SDL2 window host.
#include "platform/plat_text.h"
#include "platform/posix/plat_sdl_local.h"

#include <algorithm>
#include <cstdlib>

namespace kelvo {
namespace {

// SDL keeps one pointer per window under this name: the window record.
constexpr const char window_data_name[] = "kelvo";

plat_sdl_window_t* window_list = nullptr;

// A display that is named but refuses the connection is tried again, with a pause that doubles
// from the first one (3.2 s in all): a display server can refuse briefly right after another
// client's quick disconnect, or while a loaded machine is still starting it.
constexpr uint32_t VIDEO_ATTEMPTS = 8;
constexpr uint32_t VIDEO_FIRST_PAUSE_MS = 25;

// SDL counts the loads of its GL library; one per video_open that made one.
uint32_t gl_library_holds = 0;

// Connects SDL's video to the display; each success is one reference, which video_close drops.
bool video_open() {
    plat_sdl_prepare();
    const bool display_named = getenv("DISPLAY") || getenv("WAYLAND_DISPLAY");
    uint32_t pause_ms = VIDEO_FIRST_PAUSE_MS;
    for (uint32_t attempt = 1;; ++attempt) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            // SDL loads its GL library for every GL window and unloads it with the last one,
            // each load making a context of its own to read the extensions: held here, the
            // probe window and the game window share one load.
            if (SDL_GL_LoadLibrary(nullptr) == 0)
                ++gl_library_holds;
            return true;
        }
        if (!display_named || attempt == VIDEO_ATTEMPTS)
            return false;
        SDL_Delay(pause_ms);
        pause_ms *= 2;
    }
}

void video_close() {
    if (gl_library_holds > 0) {
        --gl_library_holds;
        SDL_GL_UnloadLibrary();
    }
    plat_sdl_video_quit();
}

plat_sdl_window_t* sdl_window_of(plat_window_t* window) {
    return static_cast<plat_sdl_window_t*>(window);
}

class sdl_host_t final : public plat_window_host_t {
  public:
    bool class_register(const char*, uint32_t) override {
        if (!ready)
            ready = video_open();
        return ready;
    }

    void class_unregister() override {
        if (!ready)
            return;
        while (window_list)
            destroy(window_list);
        queue.clear();
        plat_sdl_translate_reset();
        video_close();
        ready = false;
    }

    bool screen_size(uint32_t* width, uint32_t* height) override {
        SDL_DisplayMode mode;
        if (!ready || SDL_GetDesktopDisplayMode(0, &mode) != 0)
            return false;
        *width = uint32_t(mode.w);
        *height = uint32_t(mode.h);
        return true;
    }

    plat_window_t* create(const plat_window_desc_t& desc) override {
        if (!ready)
            return nullptr;
        char title[512];
        plat_text_1252_to_utf8(desc.title, title, sizeof title);
        // Hidden until shown; able to carry a GL context, which needs the visual chosen at
        // creation on some hosts.
        uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL;
        if (desc.popup)
            flags |= SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP;
        SDL_Window* sdl = SDL_CreateWindow(title, desc.x, desc.y, int(std::max(desc.width, 1u)),
                                           int(std::max(desc.height, 1u)), flags);
        if (!sdl)
            return nullptr;
        plat_sdl_window_t* window = new plat_sdl_window_t;
        window->user = desc.user;
        window->sdl = sdl;
        window->next = window_list;
        window_list = window;
        SDL_SetWindowData(sdl, window_data_name, window);
        return window;
    }

    void destroy(plat_window_t* window) override {
        plat_sdl_window_t* gone = sdl_window_of(window);
        for (plat_sdl_window_t** link = &window_list; *link; link = &(*link)->next) {
            if (*link == gone) {
                *link = gone->next;
                break;
            }
        }
        std::erase_if(queue, [gone](const plat_msg_t& msg) { return msg.window == gone; });
        SDL_SetWindowData(gone->sdl, window_data_name, nullptr);
        SDL_DestroyWindow(gone->sdl);
        delete gone;
    }

    void show(plat_window_t* window, plat_show_t how) override {
        SDL_Window* sdl = sdl_window_of(window)->sdl;
        switch (how) {
        case PLAT_SHOW_NORMAL:
            SDL_ShowWindow(sdl);
            break;
        case PLAT_SHOW_MAXIMISED:
            SDL_ShowWindow(sdl);
            SDL_MaximizeWindow(sdl);
            break;
        case PLAT_SHOW_MINIMISED:
            SDL_MinimizeWindow(sdl);
            break;
        case PLAT_SHOW_MINIMISED_NO_ACTIVATE:
            SDL_ShowWindow(sdl);
            SDL_MinimizeWindow(sdl);
            break;
        }
    }

    void hide(plat_window_t* window) override { SDL_HideWindow(sdl_window_of(window)->sdl); }

    bool is_minimised(plat_window_t* window) override {
        return (SDL_GetWindowFlags(sdl_window_of(window)->sdl) & SDL_WINDOW_MINIMIZED) != 0;
    }

    void raise(plat_window_t* window) override {
        SDL_Window* sdl = sdl_window_of(window)->sdl;
        SDL_RaiseWindow(sdl);
        // Without a window manager raising alone moves no focus.
        SDL_SetWindowInputFocus(sdl);
    }

    void client_origin(plat_window_t* window, int32_t* x, int32_t* y) override {
        int left = 0;
        int top = 0;
        SDL_GetWindowPosition(sdl_window_of(window)->sdl, &left, &top);
        *x = left;
        *y = top;
    }

    void cursor_get(int32_t* x, int32_t* y) override {
        int left = 0;
        int top = 0;
        if (ready)
            SDL_GetGlobalMouseState(&left, &top);
        *x = left;
        *y = top;
    }

    void cursor_set(int32_t x, int32_t y) override {
        if (ready)
            SDL_WarpMouseGlobal(x, y);
    }

    void cursor_show(bool shown) override {
        cursor_count += shown ? 1 : -1;
        if (ready)
            SDL_ShowCursor(cursor_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    }

    void mouse_capture(plat_window_t*, bool captured) override {
        // SDL captures for the window with the focus; without one the request is refused,
        // which leaves the mouse as it was.
        if (ready)
            SDL_CaptureMouse(captured ? SDL_TRUE : SDL_FALSE);
    }

    bool next_message(plat_msg_t* msg) override {
        if (!ready)
            return false;
        while (queue.empty()) {
            SDL_Event event;
            if (!SDL_PollEvent(&event))
                return false;
            plat_sdl_translate(event, queue);
        }
        *msg = queue.front();
        queue.pop_front();
        return true;
    }

    bool next_char(plat_window_t* window, plat_msg_t* msg) override {
        if (!ready)
            return false;
        if (queue.empty()) {
            // Only events already waiting count: no pumping of the host here.
            SDL_Event event;
            if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1 ||
                event.type != SDL_TEXTINPUT ||
                plat_sdl_window_from_id(event.text.windowID) != window)
                return false;
            SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
            plat_sdl_translate(event, queue);
        }
        if (queue.empty() || queue.front().kind != PLAT_MSG_CHAR || queue.front().window != window)
            return false;
        *msg = queue.front();
        queue.pop_front();
        return true;
    }

    int64_t default_proc(const plat_msg_t&) override { return 0; }

  private:
    bool ready = false;
    // The host's cursor is shown or hidden; the count makes nested hides work.
    int32_t cursor_count = 0;
    // Messages of events already taken from SDL (one event may give several).
    std::deque<plat_msg_t> queue;
};

sdl_host_t sdl_host;
plat_window_host_t* installed_host = nullptr;

} // namespace

plat_sdl_window_t* plat_sdl_windows() {
    return window_list;
}

plat_sdl_window_t* plat_sdl_window_from_id(uint32_t id) {
    SDL_Window* sdl = SDL_GetWindowFromID(id);
    return sdl ? static_cast<plat_sdl_window_t*>(SDL_GetWindowData(sdl, window_data_name))
               : nullptr;
}

plat_window_host_t* plat_window_host() {
    return installed_host ? installed_host : &sdl_host;
}

void plat_window_set_host(plat_window_host_t* host) {
    installed_host = host;
}

void plat_sdl_prepare() {
    // SIGINT and SIGTERM keep their default actions; the crash log owns the other signals.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Starting any subsystem connects SDL to the session bus (for input methods and the screen
    // saver). The game needs no bus, and without an address the bus library would launch one
    // through the display (a helper process; when that fails, memory the library loses). The
    // library takes an empty address for none, so an unset or empty one becomes one that
    // refuses at once; an address that names a bus is kept.
    const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // Windows only on a real display: without one SDL would fall back to drawing off
    // screen. The environment's SDL_VIDEODRIVER still wins.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,wayland", SDL_HINT_DEFAULT);
}

void plat_sdl_video_quit() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        plat_wgl_forget_configs();
    // The last SDL user releases SDL's own global state (its bus connection among others).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

bool plat_video_hold() {
    return video_open();
}

void plat_video_release() {
    video_close();
}

uint32_t plat_window_host_id(const plat_window_t* window) {
    return window ? SDL_GetWindowID(static_cast<const plat_sdl_window_t*>(window)->sdl) : 0;
}

bool plat_message_box_error(const char* caption, const char* text) {
    if (getenv("KELVO_HEADLESS") || (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")))
        return false;
    char caption_utf8[512];
    char text_utf8[2048];
    plat_text_1252_to_utf8(caption, caption_utf8, sizeof caption_utf8);
    plat_text_1252_to_utf8(text, text_utf8, sizeof text_utf8);
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption_utf8, text_utf8, nullptr) == 0;
}

} // namespace kelvo
