// The console's command line: an input line that remembers the last 25 lines entered, walks
// them with Up and Down, completes console command and variable names with Tab, and keeps its
// history in "/home/.history.sii" (read at layout, written when it is destroyed).
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings_dyn.h"
#include "ui/console/ui_inputline.h"

#include <string>
#include <vector>

namespace kelvo {

namespace ui {

inline constexpr uint32_t HISTORY_SIZE = 25;
inline constexpr const char* HISTORY_PATH = "/home/.history.sii";
// The largest history file that is read, in bytes: 25 lines of the longest input take a small
// part of it.
inline constexpr uint32_t HISTORY_FILE_SIZE_MAX = 1u << 20;

// The history as a unit, only while it is read or written.
class history_storage_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit history_storage_u(unit_system_t* system) : unit_t(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    array_dyn_t<string_heap_t> item;
};

class historyline_u : public inputline_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit historyline_u(unit_system_t* system) : inputline_u(system) {}
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    bool init_layout() override;
    void handle_event(event_t& event) override;
    bool notify(view_u* source, uint32_t code, const void* data) override;

    // Appends a line (the oldest goes when 25 are kept); the position goes past the newest.
    void add_line(const char* line);
    // Tab completion of the text over command names, then cvar names.
    void complete();
    void load_history();
    void save_history();

    std::vector<std::string> history; // oldest first
    uint32_t position = 0;
};

} // namespace ui
} // namespace kelvo
