/*
 * Stands in for the platform's dialog host, so that code under test gets its answers from queues.
 * The constructor installs the object and the destructor puts the earlier host back, so nested
 * hosts must go in reverse order. Box, file and colour requests are recorded before an answer is
 * taken, so unanswered ones are listed too.
 */
#include "support/scripted_dialog_host.h"

#include <algorithm>

namespace kelvo {

scripted_dialog_host_t::scripted_dialog_host_t() : previous(plat_dialog_host()) {
    plat_dialog_set_host(this);
}

scripted_dialog_host_t::~scripted_dialog_host_t() {
    plat_dialog_set_host(previous);
}

int32_t scripted_dialog_host_t::run_modal(plat_dialog_t& dialog) {
    // Cleared at once, so a single request fails, and it is not recorded.
    if (fail_next) {
        fail_next = false;
        return -1;
    }
    modal_shown.push_back(dialog.dialog_template().number);
    max_depth = std::max(max_depth, ++depth);
    if (!scripts.empty()) {
        // Taken off the queue before it runs: a script that opens another modal dialog re-enters
        // here and must find the next script, not itself.
        script_t script = std::move(scripts.front());
        scripts.pop_front();
        if (script)
            script(dialog);
    }
    if (!dialog.ended())
        dialog.user_close();
    --depth;
    return dialog.result();
}

bool scripted_dialog_host_t::show_modeless(plat_dialog_t& dialog) {
    if (fail_next) {
        fail_next = false;
        return false;
    }
    ++modeless_shown;
    modeless_open.push_back(&dialog);
    return true;
}

void scripted_dialog_host_t::close_modeless(plat_dialog_t& dialog) {
    ++modeless_closed;
    modeless_open.erase(std::remove(modeless_open.begin(), modeless_open.end(), &dialog),
                        modeless_open.end());
}

bool scripted_dialog_host_t::message_box(const char* caption, const char* text,
                                         plat_box_kind_t kind) {
    boxes.push_back({caption ? caption : "", text ? text : "", kind});
    if (box_answers.empty())
        return false;
    const bool yes = box_answers.front();
    box_answers.pop_front();
    return yes;
}

bool scripted_dialog_host_t::file_dialog(const plat_file_request_t& request, std::string& chosen) {
    file_requests.push_back(request);
    if (file_answers.empty())
        return false;
    const std::optional<std::string> answer = file_answers.front();
    file_answers.pop_front();
    // A queued Cancel is used up like a name, and chosen keeps its value.
    if (!answer)
        return false;
    chosen = *answer;
    return true;
}

bool scripted_dialog_host_t::choose_color(uint32_t& color) {
    color_requests.push_back(color);
    if (color_answers.empty())
        return false;
    const std::optional<uint32_t> answer = color_answers.front();
    color_answers.pop_front();
    if (!answer)
        return false;
    color = *answer;
    return true;
}

void scripted_dialog_host_t::show_pointer(bool on) {
    if (on)
        ++pointer_shows;
    pointer_balance += on ? 1 : -1;
}

} // namespace kelvo
