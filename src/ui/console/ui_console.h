// The drop-down console and the mini console. The console is an ordinary UI window
// ("/system/console/console.sii", class "system_02") whose handler `ui::consolehdl_u` posts each
// entered line to the game's command queue, scrolls the log view with Page Up and Page Down,
// shows the program's version and owns the mini console ("/system/console/minicon.sii", class
// "system_03"), which shows the recent log lines while the console is closed. The command
// line's row is made deep enough for every glyph of the default font.
#pragma once

#include "ui/core/ui_handler.h"
#include "ui/core/ui_view.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

struct cvar_t;
struct reg_phase_t;

namespace ui {

inline constexpr const char* CONSOLE_SCRIPT = "/system/console/console.sii";
inline constexpr const char* MINICON_SCRIPT = "/system/console/minicon.sii";
inline constexpr uint32_t CONSOLE_FLAGS = 0x09; // modal, topmost
inline constexpr uint32_t MINICON_FLAGS = 0x2C; // no input lock, topmost, no focus

// What the console needs of the program, published by the game while it runs.
struct console_info_t {
    const char* version = "";
    const char* revision = "";
    int32_t queue_id = 1; // entered lines are posted to this command queue
};
extern const console_info_t* console_info;

// The console's view ids.
enum : uint32_t {
    CONSOLE_INPUT_ID = 1,
    CONSOLE_LOG_ID = 2,
    CONSOLE_VERSION_ID = 99,
};

inline constexpr float CONSOLE_SCROLL_STEP = 0.05f;
// Added to the depth of the default font for the command line's row: the snapping of the
// line's top and of the glyphs' bottoms to screen pixels moves them by up to a pixel together,
// and a glyph may reach one unit below the row; two units cover pixels up to three units.
inline constexpr float CONSOLE_ROW_MARGIN = 2.0f;

extern cvar_t g_console;
extern cvar_t g_minicon;

class consolehdl_u : public handler_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit consolehdl_u(unit_system_t* system) : handler_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    void on_update() override;
    bool on_event(view_u* source, uint32_t code, const void* data) override;
    void on_attach() override;
    void on_show() override;
    void on_hide() override;

    // One frame of dt seconds (on_update runs it with the game's frame time).
    void step(float dt);
    window_u* minicon() const;

    float scroll_timer = 0.0f;
    int32_t scroll_step = 0;
    uint8_t scrolling = 0;
    owner_ptr_t<unit_base_t> mini_console;
};

// Registers (phase 0) or unregisters (phase 1) "g_console" and "g_minicon", and always the
// handler class.
bool console_register(reg_phase_t& reg);
// With "g_console" set, loads the console window into out (an older one is destroyed).
bool console_create(owner_ptr_t<unit_base_t>& out);
// Hides the console window when there is one.
void console_hide(unit_base_t* console);

} // namespace ui
} // namespace kelvo
