// Menu windows for the screens' tests: window scripts of 1024 x 768 with views of small
// rectangles, the slides a menu handler has running, and its arrow keys checked by a table.
#pragma once

#include "screens/base_menu.h"
#include "ui/core/ui_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {

struct menu_slide_t {
    uint32_t control;
    bool horizontal;
    float from, to, duration;
    uint32_t tag;
    bool operator==(const menu_slide_t&) const = default;
};

// The active slides of menu, in their order.
inline std::vector<menu_slide_t> menu_slides(const base_menu_u* menu) {
    std::vector<menu_slide_t> out;
    for (const moving_group_t& g : menu->moving_groups)
        if (g.active)
            out.push_back(
                {g.control, g.horizontal != 0, g.from, g.to, 1.0f / g.inverse_duration, g.tag});
    return out;
}

// A view unit named .<prefix>.v<id> of type with the id and a small rectangle.
inline std::string menu_view_unit(const std::string& type, const std::string& prefix, uint32_t id,
                                  const std::string& extra = "") {
    return type + " : ." + prefix + ".v" + std::to_string(id) + " {\n id: " + std::to_string(id) +
           "\n coords_r: 60\n coords_t: 30\n" + extra + " my_parent: ." + prefix + "\n}\n";
}

// A window .<prefix> of 1024 x 768 holding the units, with a handler .<prefix>.h of the handler
// type unless that is empty.
inline std::string menu_window_file(const std::string& prefix, const std::string& handler,
                                    const std::vector<std::string>& units) {
    std::string children, body;
    for (const std::string& unit : units) {
        const size_t dot = unit.find(" : ") + 3;
        children += " my_children[]: " + unit.substr(dot, unit.find(' ', dot) - dot) + "\n";
        body += unit;
    }
    return "SiiNunit\n{\nui::window : ." + prefix + " {\n coords_r: 1024\n coords_t: 768\n" +
           (handler.empty() ? "" : " window_handler: ." + prefix + ".h\n") + children + "}\n" +
           (handler.empty() ? "" : handler + " : ." + prefix + ".h {\n}\n") + body + "}\n";
}

// One arrow key from a highlighted control and the control highlighted after it.
struct menu_arrow_case_t {
    uint32_t from;
    uint16_t key;
    uint32_t to;
};

// For each case: from highlighted, the key (through press_key, as the window hands it on) moves
// the highlight to the case's control and starts the key guard; within the guard Up (or Down
// after Up) leaves the highlight there.
template <typename PressKey>
void expect_menu_arrows(base_menu_u* menu, ui::window_u* window,
                        const std::vector<menu_arrow_case_t>& cases, uint16_t up, uint16_t down,
                        PressKey press_key) {
    for (const menu_arrow_case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.key));
        menu->focus_control(c.from);
        menu->key_guard = 0.0f;
        press_key(c.key);
        EXPECT_EQ(menu->focused_control, c.to);
        EXPECT_EQ(window->find_view(c.to, true)->selected, 1);
        EXPECT_EQ(menu->key_guard, MENU_KEY_GUARD);
        press_key(c.key == up ? down : up);
        EXPECT_EQ(menu->focused_control, c.to);
    }
}

} // namespace kelvo
