// The layouts of the editor's dialogs, by template number: caption, size and controls. The UI
// host draws a template from the script "/ui/editor/dialog/<number>.sii", whose views carry the
// control ids.
#pragma once

#include "platform/plat_dialog.h"

#include <cstdint>

namespace kelvo {

// The template numbers.
enum editor_template_t : uint32_t {
    EDITOR_DLG_ROAD = 100,
    EDITOR_DLG_PREFAB = 101,
    EDITOR_DLG_NODE = 102,
    EDITOR_DLG_PREFAB_TEMPLATE = 103,
    EDITOR_DLG_SIGNS = 104,
    EDITOR_DLG_MODEL = 105,
    EDITOR_DLG_STAMP = 107,
    EDITOR_DLG_FIND = 108,
    EDITOR_DLG_BUILDINGS = 110,
    EDITOR_DLG_SETTINGS = 111,
    EDITOR_DLG_MOVER = 112,
    EDITOR_DLG_MISSION_POINT = 114,
    EDITOR_DLG_CITY = 115,
    EDITOR_DLG_QUEST = 116,
    EDITOR_DLG_NO_WEATHER = 117,
    EDITOR_DLG_MISC = 118,
    EDITOR_DLG_ANIMATED_MODEL = 119,
    EDITOR_DLG_MISSION_MODEL = 120,
    EDITOR_DLG_PROGRESS = 121,
};

// The control numbers every template follows.
enum : uint32_t {
    EDITOR_ID_OK = 1,
    EDITOR_ID_CANCEL = 2,
    EDITOR_ID_DEFAULTS = 890,
    EDITOR_ID_EDIT_SIGNS = 891,
    EDITOR_ID_TEXT = 900,
    EDITOR_ID_EDIT = 1000,
    EDITOR_ID_COMBO = 1020,
    EDITOR_ID_BUTTON = 1050,
    EDITOR_ID_LIST = 1070,
    EDITOR_ID_OPTION = 1090,
    EDITOR_ID_CHECK = 1130,
};

// The template of that number; null when there is none.
const plat_dialog_template_t* editor_dialog_template(uint32_t number);
// The UI script of a template: "/ui/editor/dialog/<number>.sii".
void editor_dialog_script(uint32_t number, char* out, uint32_t size);
// Every template, in number order (the data tests walk them).
const plat_dialog_template_t* editor_dialog_templates(uint32_t& count);

} // namespace kelvo
