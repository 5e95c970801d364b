// The road's property dialog and the signs dialog. The road dialog writes the road only when
// applied ("Reset Stamps" excepted); the signs dialog writes every change to its sign at once.
#include "editor/dialog/road_dialogs.h"

#include "render/formats/material/r_material.h"
#include "ui/markup/localize.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/defs/resource_server.h"
#include "world/game_data.h"
#include "world/items/road_item.h"
#include "world/items/sign_item.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

namespace kelvo {
namespace {

// The value of the "none" entries of the combo boxes.
constexpr uint32_t ENTRY_NONE = 0xFFFFFFFF;

// Road dialog controls.
enum : uint32_t {
    ROAD_ID_SIZE_LABEL = 900,
    ROAD_ID_LOOK = 1020,
    ROAD_ID_SHADER = 1021,
    ROAD_ID_CENTRE = 1032,
    ROAD_ID_DISTANCE = 1035,
    ROAD_ID_RESET_STAMPS = 1051,
    // The three kind buttons must keep consecutive ids: check_alone and on_option treat
    // ROAD_ID_KIND_ROAD to ROAD_ID_KIND_TERRAIN as one range.
    ROAD_ID_KIND_ROAD = 1102,
    ROAD_ID_KIND_CITY = 1103,
    ROAD_ID_KIND_TERRAIN = 1104,
    // Named after their sidewalk captions. With the terrain kind, apply_kind_rules gives the same
    // buttons quad size captions, while the flag bits they store stay as OPTION_GROUPS lists them.
    ROAD_ID_RIGHT_SIZE_2 = 1108,
    ROAD_ID_RIGHT_SIZE_8 = 1109,
    ROAD_ID_RIGHT_SIZE_12 = 1110,
};

// Bits of a road setting within its side's twelve bits of the change mask (road_side_t order).
enum : uint32_t {
    SIDE_RAILING = 0,
    SIDE_RAILING_OFFSET = 1,
    SIDE_MODEL = 2,
    SIDE_MODEL_OFFSET = 3,
    SIDE_MODEL_DISTANCE = 4,
    SIDE_TERRAIN = 5,
    SIDE_QUADS = 6,
    SIDE_PROFILE = 7,
    SIDE_PROFILE_COEF = 8,
    SIDE_VEGETATION = 9,
    SIDE_SIDEWALK = 10,
    SIDE_HEIGHT = 11,
};

// The controls of one side block and the first bit of its settings in the change mask.
struct side_controls_t {
    // A setting's bit is first_bit plus its SIDE_ number. The right side takes bits 2 to 13 and
    // the left side 14 to 25, so the left quad count is bit 14 + 6 = 20.
    uint32_t first_bit;
    uint32_t quads, profile_coef, height, railing_offset, model_offset, model_distance;
    uint32_t railing, model, terrain, profile, vegetation, sidewalk;
};
// The initialisers are positional and follow the field order of side_controls_t. The right side's
// ids have no constant distance from the left's (terrain is 1024 and 1025, railing 1022 and 1026),
// so neither block can be computed from the other.
constexpr side_controls_t ROAD_LEFT_SIDE = {14,   1000, 1001, 1004, 1006, 1008, 1011,
                                           1022, 1023, 1024, 1028, 1030, 1033};
constexpr side_controls_t ROAD_RIGHT_SIDE = {2,    1002, 1003, 1005, 1007, 1009, 1010,
                                            1026, 1027, 1025, 1029, 1031, 1034};
// The mask built in on_apply goes into the road's state, whose bits are the ROAD_COPY_ values.
// These checks stop the build when the two numberings drift apart.
static_assert(ROAD_COPY_RIGHT_FIRST == 1u << ROAD_RIGHT_SIDE.first_bit);
static_assert(ROAD_COPY_LEFT_FIRST == 1u << ROAD_LEFT_SIDE.first_bit);

// Look and shader belong to the road as a whole and take the two bits below the right side's
// block.
constexpr uint32_t BIT_LOOK = 0x1, BIT_SHADER = 0x2;
static_assert(BIT_LOOK == ROAD_COPY_LOOK && BIT_SHADER == ROAD_COPY_ROAD_SHADER);

// An option group of the flag word: the buttons and the flag bits each one stands for.
struct option_group_t {
    // The bits of each button have to lie within mask, because on_apply clears mask before it sets
    // them.
    uint32_t mask;
    // Groups with three buttons leave the fourth slot zeroed, so loops must stop at count and not
    // at the array's size.
    uint32_t count;
    struct {
        uint32_t id, bits;
    } buttons[4];
};
// The kind group has to stay last: show_values handles the groups before KIND_GROUP by comparing
// bits and works out the kind separately.
constexpr option_group_t OPTION_GROUPS[] = {
    {ROAD_NOISE_LEFT, 3, {{1092, 0x0}, {1091, 0x1}, {1090, 0x2}}},
    {ROAD_NOISE_RIGHT, 3, {{1095, 0x0}, {1094, 0x4}, {1093, 0x8}}},
    {ROAD_TRANSITION_LEFT, 3, {{1098, 0x00}, {1097, 0x10}, {1096, 0x20}}},
    {ROAD_TRANSITION_RIGHT, 3, {{1101, 0x00}, {1100, 0x40}, {1099, 0x80}}},
    {ROAD_SIDEWALK_LEFT, 4, {{1106, 0x000}, {1107, 0x100}, {1105, 0x200}, {1112, 0x300}}},
    {ROAD_SIDEWALK_RIGHT, 4, {{1109, 0x000}, {1110, 0x400}, {1108, 0x800}, {1111, 0xC00}}},
    {ROAD_KIND,
     3,
     {{ROAD_ID_KIND_ROAD, 0},
      {ROAD_ID_KIND_CITY, ROAD_CITY},
      {ROAD_ID_KIND_TERRAIN, ROAD_TERRAIN_EDGE}}},
};
// Index of the ROAD_KIND entry in OPTION_GROUPS; it must follow that entry if groups are added or
// moved.
constexpr uint32_t KIND_GROUP = 6;

// The check boxes and their flag bits; "Show in ui map" shows the inverse of its bit.
struct flag_check_t {
    // With inverse set, a checked box means a cleared bit, both when the flags are shown and when
    // they are stored.
    uint32_t id, bit;
    bool inverse;
};
constexpr flag_check_t FLAG_CHECKS[] = {
    {1139, ROAD_NO_RANDOM_SIGN, false},       {1140, ROAD_CRACKS, false},
    {1131, ROAD_INVERT_RIGHT_RAILING, false}, {1130, ROAD_INVERT_LEFT_RAILING, false},
    {1133, ROAD_SHIFT_RIGHT_MODELS, false},   {1132, ROAD_SHIFT_LEFT_MODELS, false},
    {1134, ROAD_NO_TRAFFIC, false},           {1135, ROAD_HALF_STEP, false},
    {1136, ROAD_HIDDEN_IN_UI_MAP, true},      {1137, ROAD_NO_SPEED_SIGNS, false},
    {1138, ROAD_NO_BOUNDARY, false},
};

// The controls the kind switches on and off.
constexpr uint32_t KIND_SIDEWALK_CONTROLS[] = {1105, 1106, 1107, 1112, 1108,
                                          1109, 1110, 1111, 1033, 1034};
// Switched off for the terrain kind and on for road and city. The centre material, 1032, is among
// them, but apply_centre_rule has the last word on it.
constexpr uint32_t KIND_ROAD_CONTROLS[] = {1000, 1001, 1004, 1005, 1006, 1008, 1009, 1020, 1021,
                                      1022, 1023, 1024, 1027, 1028, 1030, 1032, 1090, 1091,
                                      1092, 1096, 1097, 1098, 1130, 1133, 1132};
// These four ids are also in KIND_SIDEWALK_CONTROLS, so for the terrain kind they have to be
// enabled after that list is disabled.
constexpr uint32_t KIND_QUAD_SIZE_CONTROLS[] = {1108, 1109, 1110, 1111};

// Signs dialog controls.
enum : uint32_t {
    SIGNS_ID_SIDE_OFFSET = 1000,
    SIGNS_ID_HEIGHT = 1001,
    SIGNS_ID_POSITION = 1002,
    SIGNS_ID_YAW = 1003,
    SIGNS_ID_MODEL = 1020,
    SIGNS_ID_TEXT_1 = 1021,
    SIGNS_ID_TEXT_2 = 1022,
    SIGNS_ID_ROAD = 1023,
    SIGNS_ID_ADD = 1050,
    SIGNS_ID_REMOVE = 1051,
    SIGNS_ID_LIST = 1070,
    // Boards, arrows and directions fill 1092 to 1103 without a gap. enable_sign_controls walks
    // them as one range, and on_option gets the stored number by subtracting the first id of a
    // group.
    SIGNS_ID_BOARD_FIRST = 1092,     // "#1" to "#3"
    SIGNS_ID_ARROW_FIRST = 1095,     // none, left, right, straight
    SIGNS_ID_DIRECTION_FIRST = 1099, // none, N, E, S, W
    SIGNS_ID_DIRECTION_LAST = 1103,
    SIGNS_ID_FOLLOW_ROAD = 1130,
};
// These numbers are both the value of a board's arrow field in the sign's flags and the button's
// distance from SIGNS_ID_ARROW_FIRST.
constexpr uint32_t ARROW_NONE = 0, ARROW_LEFT = 1, ARROW_RIGHT = 2, ARROW_STRAIGHT = 3;
constexpr uint32_t DIRECTIONS = 5;

// Null when there is no current world, which callers have to check before they use a table.
resource_server_u* current_defs() {
    base_ctrl_u* world = base_ctrl_current();
    return world ? world->resource_server.get() : nullptr;
}

// A list index as the 32-bit entry value, -1 staying 0xFFFFFFFF.
uint32_t entry_value(int32_t index) {
    return uint32_t(index);
}

// The file name after the last '/' of a material's path; null for a missing material or the
// not-found one, which no list offers.
const char* material_file_name(const material_tie_t& tie) {
    const material_u* material = tie.get();
    // The item supplies the path, so a material without one is left out as well.
    if (!material || !material->item)
        return nullptr;
    const char* path = material->item->name();
    const char* slash = std::strrchr(path, '/');
    // A path without a slash is already a file name and is used whole.
    const char* file = slash ? slash + 1 : path;
    return std::strcmp(file, "notfound.mat") == 0 ? nullptr : file;
}

// Materials from the table's second entry on, valued by their position from it.
void add_materials(editor_dialog_t& dialog, uint32_t id, const array_dyn_t<material_tie_t>& table) {
    // Entry 3 of the table gets the value 2, the number the road stores. A skipped material leaves
    // a gap in the values, so those after it keep their numbers. An empty table adds nothing.
    for (uint32_t i = 1; i < table.count(); ++i)
        if (const char* file = material_file_name(table[i]))
            editor_combo_add(dialog, id, file, i - 1);
}

// The name of a model, null when the entry has none.
const char* model_name(const model_tie_t& tie) {
    const model_desc_u* model = tie.get();
    if (!model)
        return nullptr;
    // A model without an item still gets a list entry, with an empty name; a null return is what
    // makes callers skip it.
    return model->item ? model->item->name() : "";
}

void enable_all(plat_dialog_t& live, const uint32_t* ids, size_t count, bool on) {
    for (size_t i = 0; i < count; ++i)
        live.set_enabled(ids[i], on);
}

// Checks button alone among the radio buttons first to last.
void check_alone(plat_dialog_t& live, uint32_t first, uint32_t last, uint32_t button) {
    // A button outside first to last leaves the whole range unchecked.
    for (uint32_t id = first; id <= last; ++id)
        live.set_checked(id, id == button);
}

// The road whose look is selected has a centre strip.
bool look_has_centre(const resource_server_u* defs, uint32_t look) {
    // The range test also rejects ENTRY_NONE, so a combo box without a look needs no separate
    // case.
    return defs && look < defs->road_looks.count() &&
           defs->road_looks[look].centre_half_width > 0.0f;
}

// The signs an item carries: a road's; null for any other item.
array_dyn_t<owner_ptr_t<sign_item_u>>* signs_of(kdop_item_u* item) {
    // Both the type id and the descriptor have to agree before the cast to road_item_u below.
    if (!item || item->type_id() != KDOP_ITEM_ROAD || !item->is_kind_of(&road_item_u::descriptor))
        return nullptr;
    return &static_cast<road_item_u*>(item)->signs;
}

// The position of unit in units, -1 when it is not there or null.
int32_t index_of_unit(const owner_units_t& units, const unit_base_t* unit) {
    if (!unit)
        return -1;
    // Compares identity, not content: two units with equal names are still different entries.
    for (uint32_t i = 0; i < units.count(); ++i)
        if (units[i].get() == unit)
            return int32_t(i);
    return -1;
}

// A typed length in metres as centimetres within [low, high]: the value times 100, truncated
// toward zero, then clamped, so that any typed number stores a value the field can hold.
int32_t centimetres_of(float metres, int32_t low, int32_t high) {
    // In double, so that 0.29 typed (0.28999999 as a float) stays below 29 centimetres.
    const double centimetres = std::trunc(double(metres) * 100.0);
    // Written as a negation so that a NaN, for which every comparison is false, ends up as low.
    // Clamping comes before the cast because converting a double outside the range of int32_t is
    // undefined. For a 16-bit field, 400 m gives 40000 and is stored as 32767.
    if (!(centimetres >= double(low)))
        return low;
    if (centimetres > double(high))
        return high;
    return int32_t(centimetres);
}

// The centimetres an edit box holds: its typed length through centimetres_of, or current when
// the box still shows current as the dialog wrote it, which read back would lose a centimetre
// (0.29000 is 28.999999 as a float) on every OK. False for an empty box.
bool read_centimetres(editor_dialog_t& dialog, uint32_t id, int32_t current, int32_t low,
                      int32_t high, int32_t& out) {
    float metres = 0.0f;
    if (!editor_edit_to_float(dialog, id, metres))
        return false;
    char shown[64];
    // Has to be the same product, float(current) * 0.01f, that show_values hands to
    // editor_set_float, in the same format. If the two differ, untouched boxes no longer match and
    // are converted anew.
    std::snprintf(shown, sizeof shown, "%#.5f", double(float(current) * 0.01f));
    // The comparison is on text. With 29 stored and "0.29000" in the box, 29 is kept; once the box
    // reads "0.30000", the typed length is converted and gives 30.
    out = dialog.window()->text(id) == shown ? current : centimetres_of(metres, low, high);
    return true;
}

} // namespace

// --- Road dialog ----------------------------------------------------------------------------

bool road_dialog_t::mask_mode() const {
    // A road with this bit is a template: its state holds the mask of settings that were filled
    // in. on_apply starts its mask with the same bit, so the road is still a template when the
    // dialog opens again.
    return (road->state & ITEM_STATE_COPY_SETTINGS) != 0;
}

// Fills the combo boxes with entries valued by table index, or by index less one for materials.
// Selecting and reading go by that value, so the position of an entry in its box does not matter.
void road_dialog_t::fill_lists(const resource_server_u& defs) {
    for (uint32_t i = 0; i < defs.road_looks.count(); ++i)
        editor_combo_add(*this, ROAD_ID_LOOK, defs.road_looks[i].name.c_str(), i);
    add_materials(*this, ROAD_ID_SHADER, defs.road_materials);
    for (uint32_t id : {ROAD_LEFT_SIDE.terrain, ROAD_RIGHT_SIDE.terrain, uint32_t(ROAD_ID_CENTRE)})
        add_materials(*this, id, defs.terrain_materials);
    editor_distance_type_list(*this, ROAD_ID_DISTANCE);
    for (const side_controls_t* side : {&ROAD_LEFT_SIDE, &ROAD_RIGHT_SIDE}) {
        for (uint32_t i = 0; i < defs.terrain_profiles.count(); ++i)
            editor_combo_add(*this, side->profile, defs.terrain_profiles[i].name.c_str(), i);
        add_materials(*this, side->sidewalk, defs.sidewalk_materials);
        editor_combo_add(*this, side->sidewalk, " Select material", ENTRY_NONE);
        // Unnamed slots of the model tables are skipped, but i still counts them, so the value
        // remains the index into the table.
        for (uint32_t i = 0; i < defs.railing_models.count(); ++i)
            if (const char* name = model_name(defs.railing_models[i].model))
                editor_combo_add(*this, side->railing, name, i);
        editor_combo_add(*this, side->railing, " None", ENTRY_NONE);
        for (uint32_t i = 0; i < defs.sign_models.count(); ++i)
            if (const char* name = model_name(defs.sign_models[i].model))
                editor_combo_add(*this, side->model, name, i);
        editor_combo_add(*this, side->model, " None", ENTRY_NONE);
        for (uint32_t i = 0; i < defs.vegetation_schemes.count(); ++i)
            editor_combo_add(*this, side->vegetation, defs.vegetation_schemes[i].name.c_str(), i);
        editor_combo_add(*this, side->vegetation, " None", ENTRY_NONE);
    }
}

// Copies the road into the controls. The lists must be filled first, since combo boxes are
// selected by entry value, and the caller must have checked the window and the road.
void road_dialog_t::show_values() {
    plat_dialog_t& live = *window();
    for (const side_controls_t* side : {&ROAD_LEFT_SIDE, &ROAD_RIGHT_SIDE}) {
        const road_side_t& values = side == &ROAD_LEFT_SIDE ? road->left : road->right;
        editor_set_int(*this, side->quads, values.quad_count);
        editor_set_float(*this, side->profile_coef, values.profile_coef);
        // Lengths are stored in whole centimetres and shown in metres: 150 appears as 1.5.
        // read_centimetres repeats this product to recognise an untouched box, so change both
        // together.
        editor_set_float(*this, side->height, float(values.height_offset) * 0.01f);
        editor_set_float(*this, side->railing_offset, float(values.railing_offset) * 0.01f);
        editor_set_float(*this, side->model_offset, float(values.model_offset) * 0.01f);
        editor_set_float(*this, side->model_distance, float(values.model_distance) * 0.01f);
        // The 16-bit fields widen with their sign, so a stored -1 becomes 0xFFFFFFFF and selects
        // the " None" entry.
        editor_combo_select_value(*this, side->railing, entry_value(values.railing));
        editor_combo_select_value(*this, side->model, entry_value(values.model));
        editor_combo_select_value(*this, side->terrain, entry_value(values.terrain_shader));
        editor_combo_select_value(*this, side->profile, entry_value(values.terrain_profile));
        editor_combo_select_value(*this, side->vegetation, entry_value(values.vegetation));
        editor_combo_select_value(*this, side->sidewalk, entry_value(values.sidewalk));
    }
    editor_combo_select_value(*this, ROAD_ID_LOOK, entry_value(road->look));
    editor_combo_select_value(*this, ROAD_ID_SHADER, entry_value(road->road_shader));
    editor_combo_select_value(*this, ROAD_ID_CENTRE, entry_value(road->center_shader));
    editor_combo_select_value(*this, ROAD_ID_DISTANCE, road->view_distance);

    const uint32_t flags = road->map_flags;
    // Stops before the kind group, which is decided by precedence below.
    for (uint32_t g = 0; g < KIND_GROUP; ++g) {
        const option_group_t& group = OPTION_GROUPS[g];
        for (uint32_t b = 0; b < group.count; ++b)
            live.set_checked(group.buttons[b].id, (flags & group.mask) == group.buttons[b].bits);
    }
    // The terrain bit outranks the city bit, so a road with both is shown as terrain. With neither
    // bit it is a plain road.
    const uint32_t kind = (flags & ROAD_TERRAIN_EDGE) ? ROAD_ID_KIND_TERRAIN
                          : (flags & ROAD_CITY)       ? ROAD_ID_KIND_CITY
                                                      : ROAD_ID_KIND_ROAD;
    check_alone(live, ROAD_ID_KIND_ROAD, ROAD_ID_KIND_TERRAIN, kind);
    // For 1136, whose meaning is inverted, a clear bit gives false != true, so the box is checked.
    for (const flag_check_t& check : FLAG_CHECKS)
        live.set_checked(check.id, ((flags & check.bit) != 0) != check.inverse);
}

void road_dialog_t::on_init() {
    plat_dialog_t* live = window();
    if (!live || !road)
        return;
    // Filled in both modes, and before show_values, which needs entries to select. Without a world
    // the lists stay empty.
    if (const resource_server_u* defs = current_defs())
        fill_lists(*defs);
    if (mask_mode()) {
        // The template records what is filled in: nothing is shown, nothing is preset.
        live->set_enabled(EDITOR_ID_EDIT_SIGNS, false);
        live->set_enabled(ROAD_ID_RESET_STAMPS, false);
        live->set_enabled(EDITOR_ID_DEFAULTS, false);
        return;
    }
    // The order matters: apply_kind_rules reads the kind button and the selected look that
    // show_values has just set.
    show_values();
    apply_kind_rules();
}

// Enables the centre material only for a look with a centre strip. Its selection is dropped first,
// so a choice not yet applied is lost when the look changes; for a look with a strip the road's
// stored material is selected again.
void road_dialog_t::apply_centre_rule() {
    plat_dialog_t& live = *window();
    uint32_t look = ENTRY_NONE;
    // No selected look counts as a look without a strip.
    const bool has_centre = editor_combo_selected_value(*this, ROAD_ID_LOOK, look) &&
                            look_has_centre(current_defs(), look);
    live.set_enabled(ROAD_ID_CENTRE, has_centre);
    live.select(ROAD_ID_CENTRE, -1);
    if (has_centre)
        editor_combo_select_value(*this, ROAD_ID_CENTRE, entry_value(road->center_shader));
}

void road_dialog_t::apply_kind_rules() {
    plat_dialog_t& live = *window();
    if (live.checked(ROAD_ID_KIND_TERRAIN)) {
        // Disabling comes first: the right-hand size buttons are in this list too and are switched
        // back on two lines below, where they choose the quad size.
        enable_all(live, KIND_SIDEWALK_CONTROLS, std::size(KIND_SIDEWALK_CONTROLS), false);
        enable_all(live, KIND_ROAD_CONTROLS, std::size(KIND_ROAD_CONTROLS), false);
        enable_all(live, KIND_QUAD_SIZE_CONTROLS, std::size(KIND_QUAD_SIZE_CONTROLS), true);
        live.set_text(ROAD_ID_SIZE_LABEL, "Quad size");
        // Only the caption changes. Button 1108 stores 0x800 whether it reads "2m" or "12m".
        live.set_text(ROAD_ID_RIGHT_SIZE_2, "12m");
        live.set_text(ROAD_ID_RIGHT_SIZE_8, "4m");
        live.set_text(ROAD_ID_RIGHT_SIZE_12, "16m");
        return;
    }
    const bool city = live.checked(ROAD_ID_KIND_CITY);
    // No kind is checked, as in a template where none has been chosen yet, so the controls stay as
    // they are.
    if (!city && !live.checked(ROAD_ID_KIND_ROAD))
        return;
    enable_all(live, KIND_ROAD_CONTROLS, std::size(KIND_ROAD_CONTROLS), true);
    // Sidewalk controls are for the city kind; a plain road has them disabled.
    enable_all(live, KIND_SIDEWALK_CONTROLS, std::size(KIND_SIDEWALK_CONTROLS), city);
    // Must follow the enabling of KIND_ROAD_CONTROLS, which switches the centre material on
    // whatever the look.
    apply_centre_rule();
    live.set_text(ROAD_ID_SIZE_LABEL, "Sidewalk size");
    live.set_text(ROAD_ID_RIGHT_SIZE_2, "2m");
    live.set_text(ROAD_ID_RIGHT_SIZE_8, "8m");
    live.set_text(ROAD_ID_RIGHT_SIZE_12, "12m");
}

void road_dialog_t::on_select_end(uint32_t control) {
    if (control == ROAD_ID_LOOK && window() && road)
        apply_centre_rule();
}

void road_dialog_t::on_option(uint32_t control) {
    if (control >= ROAD_ID_KIND_ROAD && control <= ROAD_ID_KIND_TERRAIN && window() && road)
        apply_kind_rules();
}

void road_dialog_t::on_button(uint32_t control) {
    if (control == ROAD_ID_RESET_STAMPS && road)
        road->stamps.clear(); // last first
}

// Writes each setting whose control holds a value and notes its bit in the mask; an empty box or a
// combo box without a selection leaves its field alone. The mask matters to a template alone,
// where it replaces the state at the end.
void road_dialog_t::on_apply() {
    plat_dialog_t* live = window();
    if (!live || !road)
        return;
    uint32_t mask = ITEM_STATE_COPY_SETTINGS;
    // Rebuilt from nothing on each apply; the option groups with a checked button are added
    // further down.
    road->changed_flag_groups = 0;
    // For SIDE_PROFILE_COEF this gives bit 2 + 8 = 10 on the right side and 14 + 8 = 22 on the
    // left.
    const auto side_bit = [](const side_controls_t& side, uint32_t setting) {
        return 1u << (side.first_bit + setting);
    };
    const auto side_of = [this](const side_controls_t* side) -> road_side_t& {
        return side == &ROAD_LEFT_SIDE ? road->left : road->right;
    };
    // The limits follow the width of the target field, so the narrowing casts below cannot wrap.
    constexpr int32_t I16_MIN = std::numeric_limits<int16_t>::min();
    constexpr int32_t I16_MAX = std::numeric_limits<int16_t>::max();
    constexpr int32_t I32_MIN = std::numeric_limits<int32_t>::min();
    constexpr int32_t I32_MAX = std::numeric_limits<int32_t>::max();

    for (const side_controls_t* side : {&ROAD_LEFT_SIDE, &ROAD_RIGHT_SIDE}) {
        int32_t quads = 0;
        if (editor_get_int(*this, side->quads, quads)) {
            // A typed count, negative ones too, stays within the strip's quads.
            side_of(side).quad_count = int16_t(quads < 0                         ? 0
                                               : quads > int32_t(ROAD_QUADS_MAX) ? ROAD_QUADS_MAX
                                                                                 : quads);
            mask |= side_bit(*side, SIDE_QUADS);
        }
    }
    for (const side_controls_t* side : {&ROAD_LEFT_SIDE, &ROAD_RIGHT_SIDE}) {
        float coef = 0.0f;
        // Stored as typed, without a range limit.
        if (editor_edit_to_float(*this, side->profile_coef, coef)) {
            side_of(side).profile_coef = coef;
            mask |= side_bit(*side, SIDE_PROFILE_COEF);
        }
    }
    for (const side_controls_t* side : {&ROAD_LEFT_SIDE, &ROAD_RIGHT_SIDE}) {
        road_side_t& values = side_of(side);
        int32_t centimetres = 0;
        // The height offset is a 32-bit field; the three lengths after it are 16-bit and end at
        // -327.68 m and 327.67 m.
        if (read_centimetres(*this, side->height, values.height_offset, I32_MIN, I32_MAX,
                             centimetres)) {
            values.height_offset = centimetres;
            mask |= side_bit(*side, SIDE_HEIGHT);
        }
        if (read_centimetres(*this, side->railing_offset, values.railing_offset, I16_MIN, I16_MAX,
                             centimetres)) {
            values.railing_offset = int16_t(centimetres);
            mask |= side_bit(*side, SIDE_RAILING_OFFSET);
        }
        if (read_centimetres(*this, side->model_offset, values.model_offset, I16_MIN, I16_MAX,
                             centimetres)) {
            values.model_offset = int16_t(centimetres);
            mask |= side_bit(*side, SIDE_MODEL_OFFSET);
        }
        if (read_centimetres(*this, side->model_distance, values.model_distance, I16_MIN,
                             I16_MAX, centimetres)) {
            // Anything under 10 cm, zero and negative values included, is replaced by 100, one
            // metre: 9 becomes 100 while 10 stays 10.
            values.model_distance = int16_t(centimetres < 10 ? 100 : centimetres);
            mask |= side_bit(*side, SIDE_MODEL_DISTANCE);
        }
    }

    uint32_t value = 0;
    if (editor_combo_selected_value(*this, ROAD_ID_LOOK, value)) {
        road->look = int32_t(value);
        mask |= BIT_LOOK;
        // A look without a centre strip takes no height offsets. This has to come after the
        // heights were read above, or the typed values would overwrite the zeros.
        if (!look_has_centre(current_defs(), value))
            road->left.height_offset = road->right.height_offset = 0;
    }
    if (editor_combo_selected_value(*this, ROAD_ID_SHADER, value)) {
        road->road_shader = int32_t(value);
        mask |= BIT_SHADER;
    }
    for (const side_controls_t* side : {&ROAD_RIGHT_SIDE, &ROAD_LEFT_SIDE}) {
        road_side_t& values = side_of(side);
        // The table pairs each combo box with a reference to the field it fills, so the loop below
        // writes straight into this side of the road.
        const struct {
            uint32_t id;
            int16_t& field;
            uint32_t setting;
        } combos[] = {
            {side->railing, values.railing, SIDE_RAILING},
            {side->model, values.model, SIDE_MODEL},
            {side->terrain, values.terrain_shader, SIDE_TERRAIN},
            {side->profile, values.terrain_profile, SIDE_PROFILE},
            {side->vegetation, values.vegetation, SIDE_VEGETATION},
            {side->sidewalk, values.sidewalk, SIDE_SIDEWALK},
        };
        for (const auto& combo : combos)
            if (editor_combo_selected_value(*this, combo.id, value)) {
                // The " None" value 0xFFFFFFFF passes through int32_t as -1 and is stored as -1,
                // which entry_value turns back into the same entry.
                combo.field = int16_t(int32_t(value));
                mask |= side_bit(*side, combo.setting);
            }
    }
    if (editor_combo_selected_value(*this, ROAD_ID_CENTRE, value)) {
        // Unlike the side settings, an ENTRY_NONE here is stored as 0 and not as -1.
        road->center_shader = value == ENTRY_NONE ? 0 : int16_t(value);
        mask |= ROAD_COPY_CENTER_SHADER;
    }
    if (editor_combo_selected_value(*this, ROAD_ID_DISTANCE, value)) {
        road->view_distance = uint8_t(value);
        mask |= ROAD_COPY_VIEW_DISTANCE;
    }

    // An option group without a checked button keeps its bits and stays out of the mask.
    for (const option_group_t& group : OPTION_GROUPS)
        for (uint32_t b = 0; b < group.count; ++b)
            if (live->checked(group.buttons[b].id)) {
                // The old bits of the group have to go first: moving the left sidewalk from 0x100
                // to 0x200 by setting bits alone would give 0x300, the choice of another button.
                road->map_flags = (road->map_flags & ~group.mask) | group.buttons[b].bits;
                // Records which groups were decided here, so that a group left open can be told
                // from one whose chosen bits are zero.
                road->changed_flag_groups |= group.mask;
                break;
            }
    for (const flag_check_t& check : FLAG_CHECKS) {
        // For the inverted box 1136, checked gives true != true, which is false, so its bit is
        // cleared.
        if (live->checked(check.id) != check.inverse)
            road->map_flags |= check.bit;
        else
            road->map_flags &= ~check.bit;
    }

    // A placed road keeps its state; for it the mask is dropped.
    if (mask_mode())
        road->state = mask;
}

// --- Signs dialog ---------------------------------------------------------------------------

sign_item_u* signs_dialog_t::selected_sign() {
    // The index is checked against the current signs on every call, so handlers get null when
    // nothing is selected or the item is not a road.
    array_dyn_t<owner_ptr_t<sign_item_u>>* signs = signs_of(item);
    if (!signs || sign_index < 0 || uint32_t(sign_index) >= signs->count())
        return nullptr;
    return (*signs)[uint32_t(sign_index)].get();
}

// Covers the controls that depend on a selected sign, except height, position, yaw and the
// follow-road box, which are not switched here.
void signs_dialog_t::enable_sign_controls(bool on) {
    plat_dialog_t& live = *window();
    for (uint32_t id = SIGNS_ID_BOARD_FIRST; id <= SIGNS_ID_DIRECTION_LAST; ++id)
        live.set_enabled(id, on);
    for (uint32_t id : {SIGNS_ID_MODEL, SIGNS_ID_TEXT_1, SIGNS_ID_TEXT_2, SIGNS_ID_SIDE_OFFSET})
        live.set_enabled(id, on);
}

// Rebuilds the lists from the item and the current world and drops the selection. A caller that
// wants a sign selected has to select it afterwards, as on_init and on_button do.
void signs_dialog_t::fill() {
    plat_dialog_t& live = *window();
    live.clear_entries(SIGNS_ID_LIST);
    if (array_dyn_t<owner_ptr_t<sign_item_u>>* signs = signs_of(item))
        for (uint32_t i = 0; i < signs->count(); ++i) {
            char line[32];
            // Numbering starts at zero, so the first sign reads "Sign #00", in step with the entry
            // value.
            std::snprintf(line, sizeof(line), "Sign #%02u", i);
            live.add_entry(SIGNS_ID_LIST, line, i);
        }
    for (uint32_t id : {SIGNS_ID_MODEL, SIGNS_ID_TEXT_1, SIGNS_ID_TEXT_2, SIGNS_ID_ROAD})
        live.clear_entries(id);
    resource_server_u* defs = current_defs();
    if (defs) {
        for (uint32_t i = 0; i < defs->sign_models.count(); ++i)
            if (const char* name = model_name(defs->sign_models[i].model))
                live.add_entry(SIGNS_ID_MODEL, name, i);
        // A city that cannot be resolved still gets an entry, with an empty name; the value stays
        // its index in the table.
        for (uint32_t i = 0; i < defs->cities.count(); ++i) {
            const auto* city = live_as<city_data_u>(defs->cities[i].get());
            const char* name = city ? localize(city->city_name.c_str()) : "";
            live.add_entry(SIGNS_ID_TEXT_1, name, i);
            live.add_entry(SIGNS_ID_TEXT_2, name, i);
        }
        for (uint32_t i = 0; i < defs->roads.count(); ++i) {
            const auto* road = live_as<road_data_u>(defs->roads[i].get());
            live.add_entry(SIGNS_ID_ROAD, road ? road->road_name.c_str() : "", i);
        }
    }
    live.add_entry(SIGNS_ID_MODEL, "-------", ENTRY_NONE);
    for (uint32_t id : {SIGNS_ID_TEXT_1, SIGNS_ID_TEXT_2, SIGNS_ID_ROAD})
        live.add_entry(id, "", ENTRY_NONE);
    // Possible only now that the ENTRY_NONE entries exist.
    for (uint32_t id : {SIGNS_ID_MODEL, SIGNS_ID_TEXT_1, SIGNS_ID_TEXT_2, SIGNS_ID_ROAD})
        editor_combo_select_value(*this, id, ENTRY_NONE);
    // With both indexes at -1 the handlers ignore changes until a sign is chosen, and a stale
    // index cannot reach a sign that has moved.
    sign_index = -1;
    board_index = -1;
    enable_sign_controls(false);
}

void signs_dialog_t::on_init() {
    if (!window())
        return;
    fill();
    array_dyn_t<owner_ptr_t<sign_item_u>>* signs = signs_of(item);
    if (!preselect || !signs)
        return;
    for (uint32_t i = 0; i < signs->count(); ++i)
        if ((*signs)[i].get() == preselect) {
            // The selection made here is followed by a direct call of the handler, which sets
            // sign_index and shows the sign.
            window()->select(SIGNS_ID_LIST, int32_t(i));
            on_select_change(SIGNS_ID_LIST);
            return;
        }
}

// Shows the sign at sign_index, which therefore has to be set first, and then its first board.
void signs_dialog_t::show_sign() {
    sign_item_u* sign = selected_sign();
    if (!sign)
        return;
    plat_dialog_t& live = *window();
    enable_sign_controls(true);
    // Reset first, so that a model without an entry does not leave the previous sign's model on
    // display.
    editor_combo_select_value(*this, SIGNS_ID_MODEL, ENTRY_NONE);
    editor_combo_select_value(*this, SIGNS_ID_MODEL, sign->model);
    editor_set_float(*this, SIGNS_ID_SIDE_OFFSET, sign->side_offset);
    editor_set_float(*this, SIGNS_ID_HEIGHT, sign->height);
    editor_set_float(*this, SIGNS_ID_POSITION, sign->position_coef);
    editor_set_float(*this, SIGNS_ID_YAW, sign->yaw);
    live.set_checked(SIGNS_ID_FOLLOW_ROAD, (sign->flags & SIGN_FOLLOW_ROAD) != 0);
    // Showing a sign leads back to its first board, whichever board was being edited before.
    select_board(0);
}

// Makes board the one that text, road, arrow and direction changes go to, and shows its values.
// Boards count from 0 here, so button "#1" is board 0. Without a sign, or for a number outside the
// boards, nothing changes.
void signs_dialog_t::select_board(int32_t board) {
    sign_item_u* sign = selected_sign();
    if (!sign || board < 0 || uint32_t(board) >= SIGN_BOARDS)
        return;
    plat_dialog_t& live = *window();
    const uint32_t b = uint32_t(board);
    check_alone(live, SIGNS_ID_BOARD_FIRST, SIGNS_ID_BOARD_FIRST + SIGN_BOARDS - 1,
                SIGNS_ID_BOARD_FIRST + b);
    for (uint32_t id : {SIGNS_ID_TEXT_1, SIGNS_ID_TEXT_2, SIGNS_ID_ROAD})
        editor_combo_select_value(*this, id, ENTRY_NONE);
    if (const resource_server_u* defs = current_defs()) {
        // The sign links to units while the lists hold table positions. A null link, or a unit no
        // longer in the table, gives -1 and leaves the empty entry selected.
        const int32_t text_1 = index_of_unit(defs->cities, sign->board_texts_1[b].get());
        const int32_t text_2 = index_of_unit(defs->cities, sign->board_texts_2[b].get());
        const int32_t road = index_of_unit(defs->roads, sign->board_roads[b].get());
        if (text_1 >= 0)
            editor_combo_select_value(*this, SIGNS_ID_TEXT_1, uint32_t(text_1));
        if (text_2 >= 0)
            editor_combo_select_value(*this, SIGNS_ID_TEXT_2, uint32_t(text_2));
        if (road >= 0)
            editor_combo_select_value(*this, SIGNS_ID_ROAD, uint32_t(road));
    }
    // The boards' arrows are packed side by side in the flags. Two bits give 0 to 3, which are
    // also the distances of the four buttons from the first.
    const uint32_t arrow = (sign->flags >> (SIGN_ARROW_BITS * b)) & 0x3;
    check_alone(live, SIGNS_ID_ARROW_FIRST, SIGNS_ID_ARROW_FIRST + ARROW_STRAIGHT,
                SIGNS_ID_ARROW_FIRST + arrow);
    // A direction outside the five buttons checks none of them.
    const uint32_t direction = (sign->flags >> (SIGN_DIRECTION_SHIFT + 4 * b)) & 0xF;
    check_alone(live, SIGNS_ID_DIRECTION_FIRST, SIGNS_ID_DIRECTION_LAST,
                SIGNS_ID_DIRECTION_FIRST + direction);
    board_index = board;
}

void signs_dialog_t::on_select_change(uint32_t control) {
    uint32_t value = 0;
    if (control != SIGNS_ID_LIST || !window() ||
        !editor_list_selected_value(*this, SIGNS_ID_LIST, value))
        return;
    // The entry value is the sign's position in the item's array, as fill stored it.
    sign_index = int32_t(value);
    show_sign();
}

void signs_dialog_t::on_select_end(uint32_t control) {
    sign_item_u* sign = selected_sign();
    uint32_t value = ENTRY_NONE;
    if (!sign || !editor_combo_selected_value(*this, control, value))
        return;
    resource_server_u* defs = current_defs();
    if (control == SIGNS_ID_MODEL) {
        // The "-------" entry cannot remove a model: choosing it leaves the sign as it was.
        if (value == ENTRY_NONE || !defs || value >= defs->sign_models.count())
            return;
        sign->model = value;
        // Models of kinds 1 and 2 carry their boards' arrows.
        static constexpr uint32_t KIND_ARROWS[2][SIGN_BOARDS] = {
            {ARROW_STRAIGHT, ARROW_RIGHT, ARROW_NONE}, {ARROW_LEFT, ARROW_STRAIGHT, ARROW_RIGHT}};
        const int32_t kind = defs->sign_models[value].kind;
        // For other kinds the model alone changes and the arrows already set are kept.
        if (kind != 1 && kind != 2)
            return;
        const uint32_t* arrows = KIND_ARROWS[kind - 1];
        for (uint32_t b = 0; b < SIGN_BOARDS; ++b) {
            // Only this board's two bits are replaced. A kind 2 model gives boards 0, 1 and 2 the
            // values 1, 3 and 2: left, straight, right.
            const uint32_t shift = SIGN_ARROW_BITS * b;
            sign->flags = (sign->flags & ~(0x3u << shift)) | (arrows[b] << shift);
        }
        // The arrows may have changed, so the controls are filled again, which also returns to the
        // first board.
        show_sign();
        return;
    }
    // The remaining combo boxes belong to a board, so without a chosen one there is nowhere to
    // store the value.
    if (board_index < 0)
        return;
    const uint32_t b = uint32_t(board_index);
    switch (control) {
    case SIGNS_ID_TEXT_1:
    case SIGNS_ID_TEXT_2: {
        link_ptr_t<city_data_u>& link =
            control == SIGNS_ID_TEXT_1 ? sign->board_texts_1[b] : sign->board_texts_2[b];
        // Cleared before the lookup, so the empty entry, or an index past the table, leaves the
        // board without a text.
        link = nullptr;
        if (value != ENTRY_NONE && defs && value < defs->cities.count())
            link = live_as<city_data_u>(defs->cities[value].get());
        break;
    }
    case SIGNS_ID_ROAD:
        sign->board_roads[b] = nullptr;
        if (value != ENTRY_NONE && defs && value < defs->roads.count())
            sign->board_roads[b] = live_as<road_data_u>(defs->roads[value].get());
        break;
    default:
        break;
    }
}

// Stores the typed number in the sign's own fields as it stands, without a range limit. Text that
// yields no number keeps the old value.
void signs_dialog_t::on_edit_change(uint32_t control) {
    sign_item_u* sign = selected_sign();
    float value = 0.0f;
    if (!sign || !editor_edit_to_float(*this, control, value))
        return;
    switch (control) {
    case SIGNS_ID_SIDE_OFFSET:
        sign->side_offset = value;
        break;
    case SIGNS_ID_HEIGHT:
        sign->height = value;
        break;
    case SIGNS_ID_POSITION:
        sign->position_coef = value;
        break;
    case SIGNS_ID_YAW:
        sign->yaw = value;
        break;
    default:
        break;
    }
}

void signs_dialog_t::on_check(uint32_t control) {
    sign_item_u* sign = selected_sign();
    if (control != SIGNS_ID_FOLLOW_ROAD || !sign)
        return;
    if (window()->checked(control))
        sign->flags |= SIGN_FOLLOW_ROAD;
    else
        sign->flags &= ~SIGN_FOLLOW_ROAD;
}

void signs_dialog_t::on_option(uint32_t control) {
    sign_item_u* sign = selected_sign();
    if (!sign)
        return;
    // Handled before the test of board_index, since this is what sets it.
    if (control >= SIGNS_ID_BOARD_FIRST && control < SIGNS_ID_BOARD_FIRST + SIGN_BOARDS) {
        select_board(int32_t(control - SIGNS_ID_BOARD_FIRST));
        return;
    }
    if (board_index < 0)
        return;
    const uint32_t b = uint32_t(board_index);
    if (control >= SIGNS_ID_ARROW_FIRST && control <= SIGNS_ID_ARROW_FIRST + ARROW_STRAIGHT) {
        // The button's distance from the first is the stored value: "right", two past the first,
        // stores 2 in this board's field.
        const uint32_t shift = SIGN_ARROW_BITS * b;
        sign->flags =
            (sign->flags & ~(0x3u << shift)) | ((control - SIGNS_ID_ARROW_FIRST) << shift);
    } else if (control >= SIGNS_ID_DIRECTION_FIRST &&
               control < SIGNS_ID_DIRECTION_FIRST + DIRECTIONS) {
        // Directions take four bits for each board, above the arrows. Button 1101 on board 1
        // stores 2 at SIGN_DIRECTION_SHIFT + 4.
        const uint32_t shift = SIGN_DIRECTION_SHIFT + 4 * b;
        sign->flags =
            (sign->flags & ~(0xFu << shift)) | ((control - SIGNS_ID_DIRECTION_FIRST) << shift);
    }
}

void signs_dialog_t::on_button(uint32_t control) {
    array_dyn_t<owner_ptr_t<sign_item_u>>* signs = signs_of(item);
    if (!signs || !window())
        return;
    if (control == SIGNS_ID_ADD) {
        unit_system_t* system = get_default_unit_system();
        auto* sign = system
                         ? static_cast<sign_item_u*>(system->create_unit(&sign_item_u::descriptor))
                         : nullptr;
        if (!sign)
            return;
        // Owns the new sign from here on, so that a failed insertion does not leave it without an
        // owner.
        owner_ptr_t<sign_item_u> held(sign);
        // Halfway along the 0 to 1 range if the coefficient is read as a fraction; the position
        // box edits this same field.
        sign->position_coef = 0.5f;
        // Inserting at position count() puts the sign at the end, so the existing signs keep their
        // numbers.
        if (!signs->prepend_move(signs->count(), held))
            return;
        // The rebuild drops the selection, so the new sign, now the last, is selected afterwards
        // and shown through the handler.
        fill();
        window()->select(SIGNS_ID_LIST, int32_t(signs->count() - 1));
        on_select_change(SIGNS_ID_LIST);
    } else if (control == SIGNS_ID_REMOVE && selected_sign()) {
        // The later signs move down; the removed one is released.
        signs->remove(uint32_t(sign_index));
        // Needed after the removal, because sign_index would now name the following sign or lie
        // past the end; fill sets it to -1 and renumbers the list.
        fill();
    }
}

} // namespace kelvo
