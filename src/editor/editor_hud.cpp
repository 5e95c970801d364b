#include "editor/editor_hud.h"

#include "editor/edit_ctrl.h"
#include "kernel/math/math_types.h"
#include "render/draw/r_proto.h"
#include "render/front/r_context.h"
#include "screens/base_menu.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"
#include "ui/widgets/ui_list.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace kelvo {
namespace {

// One entry of a drop list: its text and the value it stands for (kept as the item's user data).
struct hud_entry_t {
    const char* text;
    uint32_t value;
};

constexpr hud_entry_t mode_entries[] = {
    {"None", EDIT_MODE_NONE},
    {"New Item", EDIT_MODE_NEW_ITEM},
    {"Move Item", EDIT_MODE_MOVE_ITEM},
    {"Delete", EDIT_MODE_DELETE},
    {"Item Properties", EDIT_MODE_ITEM_PROPERTIES},
    {"Node Properties", EDIT_MODE_NODE_PROPERTIES},
    {"Height", EDIT_MODE_HEIGHT},
    {"Place Start", EDIT_MODE_PLACE_START},
    {"Rotate X", EDIT_MODE_ROTATE_X},
    {"Rotate Y", EDIT_MODE_ROTATE_Y},
    {"Rotate Z", EDIT_MODE_ROTATE_Z},
    {"Import", EDIT_MODE_IMPORT},
    {"Brush", EDIT_MODE_BRUSH},
    {"Sign Add", EDIT_MODE_SIGN_ADD},
    {"Bus Line Add", EDIT_MODE_BUS_LINE_ADD},
};

// "Services point" (6) has no item class of its own.
constexpr hud_entry_t item_type_entries[] = {
    {"Road", KDOP_ITEM_ROAD},
    {"Prefab", KDOP_ITEM_PREFAB},
    {"Buildings", KDOP_ITEM_BUILDINGS},
    {"Model", KDOP_ITEM_MODEL},
    {"Mission point", KDOP_ITEM_MISSION_POINT},
    {"Services point", 6},
    {"Cut plane", KDOP_ITEM_CUT_PLANE},
    {"Mover", KDOP_ITEM_MOVER},
    {"City", KDOP_ITEM_CITY},
    {"Quest point", KDOP_ITEM_QUEST_POINT},
    {"No Weather", KDOP_ITEM_NO_WEATHER},
    {"Bus Stop", KDOP_ITEM_BUS_STOP},
    {"Animated Model", KDOP_ITEM_ANIMATED_MODEL},
    {"Mission Model", KDOP_ITEM_MISSION_MODEL},
};

constexpr hud_entry_t grid_entries[] = {
    {"10 cm", 10},     {"100 cm", 100},   {"200 cm", 200},   {"500 cm", 500},
    {"1000 cm", 1000}, {"2000 cm", 2000}, {"5000 cm", 5000},
};

// The UI's virtual screen, whose mouse positions the 3D view turns into -1 to 1.
constexpr float UI_WIDTH = 1024.0f, UI_HEIGHT = 768.0f;

// Characters a status text never shows: quotes, apostrophes, the backquote, the typographic
// quotes 0x91 to 0x94 and the acute accent 0xB4 (the text is Windows-1252).
bool status_drops(unsigned char c) {
    return c == '"' || c == '\'' || c == '`' || (c >= 0x91 && c <= 0x94) || c == 0xB4;
}

ui::view_u* hud_view(const editor_hud_hdl_u* hud, uint32_t id) {
    ui::window_u* own = hud->window();
    return own ? own->find_view(id, true) : nullptr;
}

ui::droplist_u* hud_droplist(const editor_hud_hdl_u* hud, uint32_t id) {
    return ui::unit_as<ui::droplist_u>(hud_view(hud, id));
}

// Shows text as typed (no markup, no text-table token) in the view and relays it out.
void show_plain_text(ui::view_u* view, const char* text) {
    set_view_text(view, ui::verbatim_value(text).c_str());
}

template <size_t N>
void fill_droplist(ui::droplist_u* drop, const hud_entry_t (&entries)[N]) {
    if (!drop)
        return;
    drop->clear();
    ui::list_u* list = drop->list_view();
    if (!list)
        return;
    for (const hud_entry_t& entry : entries) {
        ui::list_item_t item;
        item.text = entry.text;
        item.user_data = entry.value;
        item.mask = ui::LIST_FIELD_TEXT | ui::LIST_FIELD_USER_DATA;
        list->add_item(item);
    }
}

// Chooses the entry of that value with the drop list's quiet flag set, so the choice made from
// code does not come back as the user's; nothing when no entry has the value.
void select_value(ui::droplist_u* drop, uint32_t value) {
    ui::list_u* list = drop ? drop->list_view() : nullptr;
    if (!list)
        return;
    ui::list_find_t query;
    query.key = value;
    query.mode = ui::LIST_FIND_USER_DATA;
    const int32_t index = list->find_item(query);
    if (index < 0)
        return;
    const uint8_t was_quiet = drop->quiet;
    drop->quiet = 1;
    list->select_item(index);
    drop->quiet = was_quiet;
}

using mouse_data_t = decltype(ui::event_t::mouse);

bool on_modal_stack(const ui::window_u* window, const ui::view_u* view) {
    for (const link_ptr_t<ui::view_u>& link : window->modal_stack)
        if (link.get() == view)
            return true;
    return false;
}

} // namespace

const unit_attribute_t editor_hud_hdl_u::attributes[] = {
    {&editor_hud_hdl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t editor_hud_hdl_u::descriptor =
    unit_describe("editor_hud_hdl", "editor_hud_hdl_u", &unit_create<editor_hud_hdl_u>,
                  &ui::handler_u::descriptor, editor_hud_hdl_u::attributes);

bool editor_hud_hdl_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    const uint32_t id = source ? source->id : 0;
    edit_ctrl_u* editor = edit_ctrl_current();
    switch (code) {
    case ui::NOTIFY_CHANGED: {
        // The tool bar acts only in the top view; the free camera hides it.
        edit_camera_u* camera = editor ? editor->current_camera() : nullptr;
        if (!camera || camera != editor->top())
            return false;
        switch (id) {
        case EDITOR_HUD_NEW:
            editor->new_map();
            return true;
        case EDITOR_HUD_OPEN:
            editor->open_map(nullptr);
            return true;
        case EDITOR_HUD_SAVE:
            editor->save_map_file(nullptr, false);
            return true;
        case EDITOR_HUD_BUILD:
            editor->save_map_file(nullptr, true);
            return true;
        case EDITOR_HUD_TEMPLATE:
            editor->edit_template_item(false);
            return true;
        case EDITOR_HUD_PREVIEW:
            editor->preview_map();
            return true;
        case EDITOR_HUD_QUIT:
            editor->quit_editor();
            return true;
        case EDITOR_HUD_SETTINGS:
            editor->open_options_dialog();
            return true;
        default:
            return false;
        }
    }
    case ui::NOTIFY_MOUSE_DOWN:
    case ui::NOTIFY_MOUSE_UP:
    case ui::NOTIFY_MOUSE_MOVE: {
        if (id != EDITOR_HUD_VIEW || !data)
            return false;
        const auto* mouse = static_cast<const mouse_data_t*>(data);
        ui::window_u* own = window();
        if (code == ui::NOTIFY_MOUSE_DOWN) {
            // The capture is a modal push: a second push without the release would stay behind
            // on the window's modal stack. A window that was hidden meanwhile has dropped it.
            if (captured && !(own && on_modal_stack(own, source)))
                captured = false;
            if (!captured && own) {
                own->push_modal(source, true);
                captured = true;
            }
            if (editor)
                editor->on_mouse_down(mouse->buttons, mouse->extra);
        } else if (code == ui::NOTIFY_MOUSE_UP) {
            if (captured) {
                if (own)
                    own->pop_modal(source);
                captured = false;
            }
            if (editor)
                editor->on_mouse_up(mouse->buttons);
        } else if (editor) {
            const float x = (mouse->x - UI_WIDTH / 2.0f) * 2.0f / UI_WIDTH;
            const float y = (mouse->y - UI_HEIGHT / 2.0f) * 2.0f / UI_HEIGHT;
            vec3_t point = {0.0f, 0.0f, 0.0f};
            editor->on_mouse_move(point, x, y);
            show_position(point, editor->edit_mode() == EDIT_MODE_HEIGHT);
        }
        return true;
    }
    case ui::NOTIFY_ITEM_CHOSEN: {
        if (!data || !editor)
            return false;
        const uint32_t value = static_cast<const ui::list_notify_t*>(data)->user_data;
        switch (id) {
        case EDITOR_HUD_MODE_LIST:
            editor->set_mode(value);
            return true;
        case EDITOR_HUD_TYPE_LIST:
            editor->set_item_type(value);
            return true;
        case EDITOR_HUD_GRID_LIST:
            editor->set_grid(float(value) / 100.0f);
            return true;
        default:
            return false;
        }
    }
    default:
        return false;
    }
}

void editor_hud_hdl_u::on_attach() {
    fill_droplist(hud_droplist(this, EDITOR_HUD_MODE_LIST), mode_entries);
    fill_droplist(hud_droplist(this, EDITOR_HUD_TYPE_LIST), item_type_entries);
    fill_droplist(hud_droplist(this, EDITOR_HUD_GRID_LIST), grid_entries);
}

void editor_hud_hdl_u::pre_render() {
    ui::window_u* own = window();
    r_context_t* context = ui::manager_render_context();
    if (!own || !context)
        return;
    // The editor's pins and labels under everything the window draws.
    if (edit_ctrl_u* editor = edit_ctrl_current())
        editor->draw_overlay_buffers();
    context->draw_render_items(&own->render_items);
    gfx_release_protos(&own->render_items);
}

void editor_hud_hdl_u::show_position(const vec3_t& position, bool height_mode) {
    char text[128];
    if (height_mode)
        std::snprintf(text, sizeof text, "Height : [ %0.2f ] ", double(position.y));
    else
        std::snprintf(text, sizeof text, "[ %0.2f, %0.2f ] ", double(position.x),
                      double(position.z));
    show_plain_text(hud_view(this, EDITOR_HUD_POSITION), text);
}

void editor_hud_hdl_u::set_mode(uint32_t mode) {
    select_value(hud_droplist(this, EDITOR_HUD_MODE_LIST), mode);
}

void editor_hud_hdl_u::set_item_type(uint32_t type) {
    select_value(hud_droplist(this, EDITOR_HUD_TYPE_LIST), type);
}

void editor_hud_hdl_u::set_grid(float metres) {
    // A step that is no whole number of centimetres in range matches no entry.
    const double centimetres = std::round(double(metres) * 100.0);
    if (!(centimetres >= 0.0 && centimetres <= double(UINT32_MAX)))
        return;
    select_value(hud_droplist(this, EDITOR_HUD_GRID_LIST), uint32_t(centimetres));
}

void editor_hud_hdl_u::set_status_text(const char* text) {
    std::string shown;
    const char* p = text ? text : "";
    for (uint32_t i = 0; i < EDITOR_STATUS_MAX && p[i]; ++i)
        if (!status_drops(static_cast<unsigned char>(p[i])))
            shown += p[i];
    show_plain_text(hud_view(this, EDITOR_HUD_STATUS), shown.c_str());
}

} // namespace kelvo
