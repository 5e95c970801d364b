// The editor's dialog templates. Fixed texts (labels beside the controls) have id 0: code never
// addresses them, the scripts show them.
#include "editor/dialog/editor_templates.h"

#include <cstdio>
#include <iterator>

namespace kelvo {
namespace {

#define EDITOR_TEMPLATE(number, caption, width, height, controls)                                \
    plat_dialog_template_t {                                                                     \
        number, caption, width, height, controls, uint32_t(std::size(controls))                  \
    }

// 107 "Select Stamp".
const plat_control_def_t STAMP_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Stamp template"},
    {1070, PLAT_CTL_LIST, ""},
    {0, PLAT_CTL_STATIC, "Stamp shader"},
    {1071, PLAT_CTL_LIST, ""},
    {1, PLAT_CTL_PUSH, "OK"},
};

// 108 "Find".
const plat_control_def_t FIND_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Edge index"},
    {1000, PLAT_CTL_EDIT, "", PLAT_CTL_DIGITS},
    {0, PLAT_CTL_STATIC, "Node idex"},
    {1001, PLAT_CTL_EDIT, "", PLAT_CTL_DIGITS},
    {0, PLAT_CTL_STATIC, "City"},
    {1020, PLAT_CTL_COMBO, ""},
    {0, PLAT_CTL_STATIC, "Camera [X, Z]"},
    {0, PLAT_CTL_STATIC, "["},
    {1002, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, ","},
    {1003, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "]"},
    {1, PLAT_CTL_PUSH, "Find"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// 111 "Editor Settings".
const plat_control_def_t SETTINGS_CONTROLS[] = {
    {1050, PLAT_CTL_PUSH, "Background Color"},
    {1051, PLAT_CTL_PUSH, "Reload sun_data.def"},
    {1052, PLAT_CTL_PUSH, "Save sun_data.def"},
    {1130, PLAT_CTL_CHECK, "Show map"},
    {0, PLAT_CTL_STATIC, "Sun"},
    {1020, PLAT_CTL_COMBO, ""},
    {1053, PLAT_CTL_PUSH, "Diffuse color"},
    {1054, PLAT_CTL_PUSH, "Ambient color"},
    {1057, PLAT_CTL_PUSH, "Specular color"},
    {0, PLAT_CTL_STATIC, "Sky"},
    {1022, PLAT_CTL_COMBO, ""},
    {1055, PLAT_CTL_PUSH, "Fog color"},
    {0, PLAT_CTL_STATIC, "Fog density"},
    {1000, PLAT_CTL_EDIT, ""},
    {1056, PLAT_CTL_PUSH, "Save sky_data.def"},
    {1, PLAT_CTL_PUSH, "Close"},
};

// 121, the progress window: one centred text filling it.
const plat_control_def_t PROGRESS_CONTROLS[] = {
    {900, PLAT_CTL_STATIC, ""},
};

// In number order.
const plat_dialog_template_t TEMPLATES[] = {
    EDITOR_TEMPLATE(107, "Select Stamp", 352, 194, STAMP_CONTROLS),
    EDITOR_TEMPLATE(108, "Find", 211, 134, FIND_CONTROLS),
    EDITOR_TEMPLATE(111, "Editor Settings", 231, 242, SETTINGS_CONTROLS),
    EDITOR_TEMPLATE(121, "", 272, 63, PROGRESS_CONTROLS),
};

#undef EDITOR_TEMPLATE

} // namespace

const plat_dialog_template_t* editor_dialog_template(uint32_t number) {
    for (const plat_dialog_template_t& entry : TEMPLATES)
        if (entry.number == number)
            return &entry;
    return nullptr;
}

void editor_dialog_script(uint32_t number, char* out, uint32_t size) {
    if (out && size)
        std::snprintf(out, size, "/ui/editor/dialog/%u.sii", number);
}

const plat_dialog_template_t* editor_dialog_templates(uint32_t& count) {
    count = uint32_t(std::size(TEMPLATES));
    return TEMPLATES;
}

} // namespace kelvo
