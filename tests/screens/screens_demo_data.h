// The fixture of the demo data tests of the menus: the screen and button classes registered,
// the named files of the staged data copied in and the template families loaded.
#pragma once

#include "management/game_ui.h"
#include "screens/screens.h"
#include "screens/staged_data.h"
#include "ui/ui_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {

class screens_demo_data_fixture : public ui_fixture {
  protected:
    // Copies the staged files (relative to the data's root) in and loads the templates.
    void set_up(const std::vector<std::string>& files) {
        ASSERT_NO_FATAL_FAILURE(ui_fixture::SetUp());
        screens_classes(0);
        apply_button_classes(0);
        for (const std::string& file : files) {
            const std::string bytes = staged_demo_file(file);
            ASSERT_FALSE(bytes.empty()) << file;
            write_file("/" + file, bytes);
            copied += bytes;
        }
        make_template_manager();
    }
    void TearDown() override {
        windows.clear();
        unit_flush_deferred_destroy();
        apply_button_classes(1);
        screens_classes(1);
        ui_fixture::TearDown();
    }
    static void apply_button_classes(int32_t phase) {
        reg_phase_t reg(phase);
        reg.apply_unit_type(&ui_kbd_button_u::descriptor);
        reg.apply_unit_type(&ui_blinking_button_u::descriptor);
    }
    // The text of the files copied in.
    std::string copied;
};

} // namespace kelvo
