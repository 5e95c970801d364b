// The UI targets: the render targets' start, the staged demo data (with its font and textures)
// mounted, the view, window, handler, template and widget classes registered with the default
// navigation, the markup engine and the UI manager at 1024 x 768; once per process.
#pragma once

#include "render_fuzz.h"
#include "ui/core/ui_handler.h"
#include "ui/core/ui_manager.h"
#include "ui/markup/kmt.h"
#include "ui/templates/ui_template.h"
#include "units/reg_phase.h"

namespace kelvo_fuzz {

inline void start_ui() {
    static const bool started = [] {
        start_render();
        kelvo::ufs_mount(true, KELVO_FUZZ_STAGE, kelvo::FS_TYPE_HOST_DIR, "", -1);
        kelvo::reg_phase_t reg(0);
        kelvo::ui::register_view_classes(reg);
        kelvo::ui::register_handler_class(reg);
        kelvo::ui::register_widget_classes(reg);
        kelvo::ui::ui_nav_map = &kelvo::ui::nav_map_default;
        kelvo::kmt_init();
        kelvo::ui::create_manager();
        kelvo::ui::set_screen_size(1024, 768);
        return true;
    }();
    (void)started;
}

} // namespace kelvo_fuzz
