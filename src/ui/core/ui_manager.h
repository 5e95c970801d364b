// The UI manager: the process "__ui::process" (priority -1000, before the game process) that
// owns the window registry. It loads UI scripts as windows, keeps them in a z-ordered list of
// visible windows (front = topmost) and a list of hidden ones, tracks the focus window, shows
// the mouse pointer as a window of its own, turns input into UI events and hands them out,
// and updates and renders the visible windows when the game's frame calls it. The console
// command "ui" exposes the registry.
#pragma once

#include "k3core/strings/strings_dyn.h"
#include "kernel/process/process.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_view.h"
#include "units/unit_ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

struct r_context_t;

namespace ui {

inline constexpr uint32_t POINTER_SLOTS = 16;
inline constexpr uint32_t EVENT_RING_SIZE = 256;

// Show flags of show_window.
inline constexpr uint32_t SHOW_CENTERED = 0x20000000;
inline constexpr uint32_t SHOW_BOTTOM = 0x10000000;

struct process_t : vprocess_t {
    process_t();
    ~process_t() override;
    void system() override;

    void update();
    void render(r_context_t* context);
    void input();

    window_u* load_script(const char* path, const char* name, const char* window_class,
                          uint32_t flags);
    // True while the script is being loaded further up (a portal inside it spawning a child).
    bool is_loading(const char* path) const;
    void show_window(window_u* window, uint32_t show_flags);
    void hide_window(window_u* window);
    void remove_window(window_u* window);
    void set_focus_window(window_u* window);
    window_u* find_window(const char* window_class, const char* name, bool visible_only) const;
    void set_pointer(int32_t index);
    bool p_insert(const char* path, uint32_t index);
    void p_remove(uint32_t index);
    void broadcast_recache();
    void render_window_to(window_u* window, r_context_t* context, const kmt_rect_t& pixels,
                          const vec4_t& clear_color);

    // Queues one event; when the ring is full the event is dropped (false).
    bool queue_event(const event_t& event);
    // Hands every queued event to the windows, in order.
    void dispatch_events();
    uint32_t queued_events() const { return write_index - read_index; }

    // The window dump of "ui !ls".
    void dump_windows() const;

    uint32_t pointer_count = 0;
    std::vector<link_ptr_t<window_u>> visible_windows;
    std::vector<link_ptr_t<window_u>> hidden_windows;
    std::vector<link_ptr_t<window_u>> self_managed_windows;
    link_ptr_t<window_u> focus_window;
    link_ptr_t<window_u> modal_lock;
    owner_ptr_t<unit_base_t> pointers[POINTER_SLOTS];
    std::vector<owner_ptr_t<unit_base_t>> script_windows;
    kmt_rect_t screen_rect{0.0f, 1024.0f, 768.0f, 0.0f};
    float last_mouse_x = -1.0f, last_mouse_y = -1.0f;
    uint8_t previous_hat[4] = {};
    event_t ring[EVENT_RING_SIZE];
    uint32_t read_index = 0, write_index = 0; // counted freely; the slot is index % 256
    int32_t current_pointer = -1;
    r_context_t* render_context = nullptr;
    // The scripts being loaded, outermost first.
    std::vector<std::string> loading_paths;

  private:
    window_u* pointer_window(int32_t index) const;
    void deliver(event_t& event);
};

// The manager while it exists, else null.
process_t* manager();

// Creates the manager process and registers it with its "ui" command, unless it exists.
void create_manager();
// create_manager; loads the templates into the unit "ui.template.manager"; sets the screen to
// 1024 x 768.
void init();
// Registers (phase 0) or unregisters (phase 1) the widget classes that exist, in the library's
// order, with the template classes.
bool register_widgets(int32_t phase);
// Stores the screen's pixel size (aspect = width / height) and the manager's screen rectangle.
void set_screen_size(uint32_t width, uint32_t height);
float screen_aspect();
uint32_t screen_width();
uint32_t screen_height();

// The "ui" command (registered by init, unregistered by the manager's destruction).
int32_t ui_command(struct cmd_call_t* call);
void register_ui_command();
void unregister_ui_command();

// `ui_find_window` (name, class) over every registered window; null reads as empty.
window_u* ui_find_window(const char* name, const char* window_class);

// What the windows need of the manager; each does nothing without one.
void manager_remove_window(window_u* window);
void manager_release_modal_lock(window_u* window);
// The window takes the modal lock unless another window holds it.
void manager_take_modal_lock(window_u* window);
void manager_set_focus_window(window_u* window);
int32_t manager_current_pointer();
void manager_set_pointer(int32_t index);
r_context_t* manager_render_context();

} // namespace ui
} // namespace kelvo
