// A dialog host for the editor's file operations: every yes/no box answers `yes` and every file
// dialog answers `file` (cancel when empty); the questions and file requests are recorded.
// Header-only, so that the fuzz targets can use it as well.
#pragma once

#include "platform/plat_dialog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {

class answering_host_t : public plat_dialog_host_t {
  public:
    int32_t run_modal(plat_dialog_t&) override { return -1; }
    bool show_modeless(plat_dialog_t&) override { return false; }
    void close_modeless(plat_dialog_t&) override {}
    void activate(plat_dialog_t&) override {}
    void pump() override {}
    bool message_box(const char*, const char* text, plat_box_kind_t) override {
        questions.emplace_back(text);
        return yes;
    }
    bool file_dialog(const plat_file_request_t& request, std::string& chosen) override {
        requests.push_back(request);
        if (!file)
            return false;
        chosen = *file;
        return true;
    }
    bool choose_color(uint32_t&) override { return false; }
    void show_pointer(bool) override {}

    bool yes = false;
    std::optional<std::string> file;
    std::vector<std::string> questions;
    std::vector<plat_file_request_t> requests;
};

} // namespace kelvo
