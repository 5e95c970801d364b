// A dialog host for tests: each modal dialog runs the next queued script (the player's actions
// on it); a dialog the script leaves open is closed with the close box. Boxes, file dialogs and
// the colour chooser answer from queues, and every call is recorded. Installed while it lives.
#pragma once

#include "platform/plat_dialog.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {

class scripted_dialog_host_t : public plat_dialog_host_t {
  public:
    using script_t = std::function<void(plat_dialog_t&)>;

    scripted_dialog_host_t();
    ~scripted_dialog_host_t() override;
    scripted_dialog_host_t(const scripted_dialog_host_t&) = delete;
    scripted_dialog_host_t& operator=(const scripted_dialog_host_t&) = delete;

    // The next modal dialog runs script; an empty script only closes it.
    void then(script_t script) { scripts.push_back(std::move(script)); }

    int32_t run_modal(plat_dialog_t& dialog) override;
    bool show_modeless(plat_dialog_t& dialog) override;
    void close_modeless(plat_dialog_t& dialog) override;
    void activate(plat_dialog_t& dialog) override { activated.push_back(&dialog); }
    void pump() override { ++pumps; }
    bool message_box(const char* caption, const char* text, plat_box_kind_t kind) override;
    bool file_dialog(const plat_file_request_t& request, std::string& chosen) override;
    bool choose_color(uint32_t& color) override;
    void show_pointer(bool on) override;

    // The next run_modal or show_modeless answers -1 (false) without showing.
    bool fail_next = false;
    // Answers, taken in order; an empty queue answers false (No, Cancel).
    std::deque<bool> box_answers;
    std::deque<std::optional<std::string>> file_answers; // a name, or nullopt for Cancel
    std::deque<std::optional<uint32_t>> color_answers;   // a colour, or nullopt for Cancel

    struct box_t {
        std::string caption, text;
        plat_box_kind_t kind;
    };
    std::vector<box_t> boxes;
    std::vector<plat_file_request_t> file_requests;
    std::vector<uint32_t> color_requests; // the colour each chooser opened on
    std::vector<plat_dialog_t*> activated;
    std::vector<uint32_t> modal_shown;         // template numbers, in order
    std::vector<plat_dialog_t*> modeless_open; // shown and not yet closed
    uint32_t modeless_shown = 0, modeless_closed = 0;
    uint32_t pumps = 0;
    uint32_t pointer_shows = 0;
    int32_t pointer_balance = 0; // shows minus hides
    // The deepest nesting of run_modal seen.
    uint32_t depth = 0, max_depth = 0;

  private:
    std::deque<script_t> scripts;
    plat_dialog_host_t* previous = nullptr;
};

} // namespace kelvo
