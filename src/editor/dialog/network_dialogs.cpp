// The prefab, buildings and node property dialogs.
#include "editor/dialog/network_dialogs.h"

#include "editor/dialog/editor_helpers.h"
#include "k3core/strings/strings_dyn.h"
#include "kernel/mm/c_item.h"
#include "render/formats/material/r_material.h"
#include "units/unit_token.h"
#include "world/base_ctrl.h"
#include "world/defs/resource_server.h"
#include "world/game_data.h"
#include "world/items/buildings_item.h"
#include "world/items/node_item.h"
#include "world/items/prefab_item.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kelvo {
namespace {

// Full prefab form.
enum : uint32_t {
    PREFAB_ID_QUADS = 1000,
    PREFAB_ID_COEF = 1001,
    PREFAB_ID_Y_ROTATION = 1002,
    PREFAB_ID_Z_ROTATION = 1003,
    PREFAB_ID_ORIGIN = 1004,
    PREFAB_ID_PREFAB = 1020,
    PREFAB_ID_NODE = 1021,
    PREFAB_ID_SHADER = 1022,
    PREFAB_ID_PROFILE = 1023,
    PREFAB_ID_VEGETATION = 1024,
    // The four light lists need consecutive ids: on_init reaches list k as PREFAB_ID_LIGHT_FIRST +
    // k, and on_select_end gets k back by subtracting, so 1026 is list 1.
    PREFAB_ID_LIGHT_FIRST = 1025,
    PREFAB_ID_LIGHT_LAST = 1028,
    PREFAB_ID_DISTANCE = 1029,
    PREFAB_ID_LOOK = 1030,
    PREFAB_ID_NAVIGATION = 1031,
    PREFAB_ID_TRAFFIC_LIGHT = 1130,
    PREFAB_ID_NO_BOUNDARY = 1131,
    PREFAB_ID_SHOW_IN_MAP = 1132,
    PREFAB_ID_STATE_BORDER = 1133,
};
// Short prefab form.
enum : uint32_t {
    TEMPLATE_ID_Z_ROTATION = 1000,
    TEMPLATE_ID_Y_ROTATION = 1001,
    TEMPLATE_ID_PREFAB = 1020,
    TEMPLATE_ID_LOOK = 1021,
    TEMPLATE_ID_ORIGIN = 1022,
};
// Buildings form.
enum : uint32_t {
    BUILDINGS_ID_SEED = 1000,
    BUILDINGS_ID_SCHEME = 1020,
    BUILDINGS_ID_FIRST = 1021,
    BUILDINGS_ID_LOOK = 1022,
    BUILDINGS_ID_DISTANCE = 1023,
    BUILDINGS_ID_NO_ACC = 1130,
    BUILDINGS_ID_EDGE = 902,
};
// Node form.
enum : uint32_t {
    NODE_ID_GROUP = 900,
    // The six boxes must stay consecutive, position before direction: on_init fills them in one
    // loop that counts up from this id.
    NODE_ID_POSITION = 1000,  // 1000-1002
    NODE_ID_DIRECTION = 1003, // 1003-1005
    NODE_ID_FORWARD_TYPE = 1006,
    NODE_ID_FORWARD_INDEX = 1007,
    NODE_ID_BACKWARD_TYPE = 1008,
    NODE_ID_BACKWARD_INDEX = 1009,
    NODE_ID_ROAD_NAME = 1020,
    NODE_ID_NO_CITY_ARROW = 1130,
    NODE_ID_SHOW_ROAD_NAME = 1131,
};

// The value of the entries that stand for none (" None", " Generic", " ").
constexpr uint32_t NO_ENTRY = 0xFFFFFFFF;
// The per-node fields the profile byte and quad count byte share.
constexpr uint32_t QUAD_COUNT_MASK = 0xFF;
// The quad count lies in bits 0 to 7 and the profile in bits 8 to 15, so profile 3 with 12 quads
// is 0x030C. Each is written with the other masked out and kept.
constexpr uint32_t PROFILE_SHIFT = 8;
constexpr uint32_t PROFILE_MASK = 0xFF00;
// Four light model numbers of four bits each share one 16-bit word; list k owns bits 4k to 4k+3.
constexpr uint32_t BITS_PER_LIGHT = 4;
constexpr uint32_t LIGHT_MASK = 0xF;
constexpr uint32_t LIGHT_COMBOS = 4;
constexpr double COMPATIBLE_DISTANCE = 0.01;

// Null while no world is current. The forms then still open, with the lists that come from the
// definitions left without those entries.
resource_server_u* current_defs() {
    base_ctrl_u* world = base_ctrl_current();
    return world ? world->resource_server.get() : nullptr;
}

// A missing item gives an empty string, so callers can search or list the result without a null
// check of the item.
const char* item_name(const c_item_t* item) {
    return item ? item->name() : "";
}

// The prefab definition's descriptor; null outside the table or without one.
prefab_desc_u* prefab_descriptor(const resource_server_u* defs, uint32_t index) {
    // The bounds check also catches a negative prefab number of an item: -1 cast to unsigned is
    // 4294967295, past the end of the table.
    return defs && index < defs->prefabs.count() ? defs->prefabs[index].descriptor.get() : nullptr;
}

// The model is looked up apart from the descriptor, as a table entry can have one without the
// other.
model_desc_u* prefab_model(const resource_server_u* defs, uint32_t index) {
    return defs && index < defs->prefabs.count() ? defs->prefabs[index].model.get() : nullptr;
}

// The model's looks by name, valued 0 to n-1.
void add_looks(editor_dialog_t& dialog, uint32_t id, model_desc_u* model) {
    // Without a model nothing is added, so a list that the caller has just cleared stays empty.
    if (!model)
        return;
    const uint32_t count = model->get_look_count();
    for (uint32_t i = 0; i < count; ++i) {
        string_dyn_t<> name;
        token_to_string(name, model->get_look_token(i));
        editor_combo_add(dialog, id, name.c_str(), i);
    }
}

// The edit box's text as a decimal integer: blanks around, an optional sign, digits. A number
// past 64 bits is held at the end of the range. False for anything else.
bool edit_integer(editor_dialog_t& dialog, uint32_t id, long long& out) {
    if (!dialog.window())
        return false;
    // The text is copied into a local string because the pointers below walk through its
    // characters.
    const std::string text = dialog.window()->text(id);
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* digits = *p == '+' || *p == '-' ? p + 1 : p;
    // Without this check strtoll would turn an empty box or a lone sign into 0. The cast is needed
    // because isdigit is undefined for a negative char.
    if (!std::isdigit(static_cast<unsigned char>(*digits)))
        return false;
    char* end = nullptr;
    const long long value = std::strtoll(p, &end, 10);
    while (*end == ' ' || *end == '\t')
        ++end;
    // Whatever follows the number, other than blanks, rejects the whole text: "12 " gives 12,
    // while "12a" and "1.5" fail and leave out unchanged.
    if (*end != '\0')
        return false;
    out = value;
    return true;
}

// Works in 64 bits so that a typed number is compared before it is narrowed; low must not be above
// high.
long long clamp(long long value, long long low, long long high) {
    return value < low ? low : value > high ? high : value;
}

// The typed integer held within a 16-bit field; false, field unchanged, when it does not convert.
bool read_int16(editor_dialog_t& dialog, uint32_t id, int16_t& field) {
    long long value = 0;
    if (!edit_integer(dialog, id, value))
        return false;
    // Clamping comes before the cast, which would otherwise wrap: 40000 is stored as 32767, not as
    // -25536.
    field = int16_t(clamp(value, INT16_MIN, INT16_MAX));
    return true;
}

// The text as a 32-bit word: signed as it is shown (a word shown signed reads back unchanged),
// or unsigned up to 4294967295. False for anything else.
bool read_word(editor_dialog_t& dialog, uint32_t id, uint32_t& out) {
    long long value = 0;
    // Out of range is refused here, not clamped as in read_int16. The comparison is in 64 bits, so
    // both -1 and 4294967295 pass and both become 0xFFFFFFFF.
    if (!edit_integer(dialog, id, value) || value < INT32_MIN || value > UINT32_MAX)
        return false;
    out = uint32_t(value);
    return true;
}

void set_flag(uint32_t& word, uint32_t bit, bool on) {
    word = on ? word | bit : word & ~bit;
}

// The map index an item or node shows: -1 for none.
int32_t shown_index(uint32_t index) {
    // The index that stands for none is tested before the cast, so -1 does not depend on how
    // MAP_INDEX_NONE is defined.
    return index == MAP_INDEX_NONE ? -1 : int32_t(index);
}

} // namespace

// Compares the two prefabs node by node, in order: the counts must match and each pair may lie at
// most 0.01 apart. The prefab item keeps its terrain, vegetation and coefficients by node number,
// so after a swap between compatible prefabs each number still means the same place. A prefab
// without a descriptor is compatible with nothing, not even itself.
bool prefabs_compatible(uint32_t a, uint32_t b) {
    const resource_server_u* defs = current_defs();
    const prefab_desc_u* first = prefab_descriptor(defs, a);
    const prefab_desc_u* second = prefab_descriptor(defs, b);
    if (!first || !second || first->get_node_count() != second->get_node_count())
        return false;
    // Nodes are paired by number only. Two prefabs with the same nodes in another order fail.
    for (uint32_t d = 0; d < first->get_node_count(); ++d) {
        const vec3_t* p = first->get_node_position(d);
        const vec3_t* q = second->get_node_position(d);
        if (!p || !q)
            return false;
        const double dx = double(p->x) - double(q->x);
        const double dy = double(p->y) - double(q->y);
        const double dz = double(p->z) - double(q->z);
        // Single-precision positions: the distance is taken at their own precision.
        if (float(std::sqrt(dx * dx + dy * dy + dz * dz)) > float(COMPATIBLE_DISTANCE))
            return false;
    }
    return true;
}

// ---- Full prefab form ----

void prefab_dialog_t::on_init() {
    // Every list is filled before its entry is selected, since the selection is made by value
    // among the entries present.
    plat_dialog_t* live = window();
    resource_server_u* defs = current_defs();
    const uint32_t index = uint32_t(prefab->prefab);
    const prefab_desc_u* desc = prefab->get_desc();
    if (defs) {
        // Entries without a descriptor are skipped, but the value stays the table index, so a gap
        // does not shift the prefabs after it.
        for (uint32_t i = 0; i < defs->prefabs.count(); ++i)
            if (const prefab_desc_u* entry = defs->prefabs[i].descriptor.get())
                editor_combo_add(*this, PREFAB_ID_PREFAB, item_name(entry->item), i);
        // Terrain materials from the second entry on, by file name, numbered from it.
        for (uint32_t i = 1; i < defs->terrain_materials.count(); ++i) {
            // An empty material slot still gets an entry, with an empty name, so each value keeps
            // matching its place in the table.
            const material_u* material = defs->terrain_materials[i].get();
            const char* path = item_name(material ? material->item : nullptr);
            // Only the part after the last slash is shown; a name without a slash is shown whole.
            const char* slash = std::strrchr(path, '/');
            editor_combo_add(*this, PREFAB_ID_SHADER, slash ? slash + 1 : path, i - 1);
        }
        // The profile is a byte of the node's word: only the profiles it can name.
        for (uint32_t i = 0; i < defs->terrain_profiles.count() && i <= 0xFF; ++i)
            editor_combo_add(*this, PREFAB_ID_PROFILE, defs->terrain_profiles[i].name.c_str(), i);
        // The value is the scheme's index, which is also what the node stores when it has
        // vegetation.
        for (uint32_t i = 0; i < defs->vegetation_schemes.count(); ++i)
            editor_combo_add(*this, PREFAB_ID_VEGETATION, defs->vegetation_schemes[i].name.c_str(),
                             i);
        for (uint32_t id = PREFAB_ID_LIGHT_FIRST; id <= PREFAB_ID_LIGHT_LAST; ++id)
            for (uint32_t i = 0; i < defs->tr_light_models.count(); ++i)
                editor_combo_add(*this, id, defs->tr_light_models[i].name.c_str(), i);
    }
    // Added outside the test for the definitions, so a node without vegetation finds its entry
    // even when no schemes could be listed.
    editor_combo_add(*this, PREFAB_ID_VEGETATION, " None", NO_ENTRY);
    editor_combo_select_value(*this, PREFAB_ID_PREFAB, index);
    fill_looks();

    if (desc)
        for (uint32_t i = 0; i < desc->get_navigation_count(); ++i) {
            // A point that is absent or whose name does not convert is left out; the others keep
            // their own index as value.
            const prefab_desc_navigation_t* entry = desc->get_navigation(i);
            string_dyn_t<> name;
            if (entry && token_to_string(name, entry->name.get()))
                editor_combo_add(*this, PREFAB_ID_NAVIGATION, name.c_str(), i);
        }

    // The nodes with a terrain strip; the first of them is shown.
    const uint32_t nodes = desc ? desc->get_node_count() : 0;
    // Stays false when no node has a strip. The node boxes are then disabled and shown_node rests
    // at 0, still a valid index for show_node.
    bool listed = false;
    shown_node = 0;
    // The limit is the size that shown_node is held to, because it indexes the item's per-node
    // arrays.
    for (uint32_t d = 0; d < nodes && d < PREFAB_NODES_MAX; ++d) {
        const prefab_desc_node_t* record = desc->get_node(d);
        if (!record || record->terrain_count == 0)
            continue;
        // With terrain counts 0, 4 and 2 the list offers nodes 1 and 2, and shown_node becomes 1,
        // the first that passes the test above.
        if (!listed)
            shown_node = d;
        listed = true;
        char text[16];
        std::snprintf(text, sizeof(text), "%u", d);
        editor_combo_add(*this, PREFAB_ID_NODE, text, d);
    }
    // Without a terrain strip there is no node to edit, so the node list and these terrain boxes
    // are greyed out together.
    for (uint32_t id : {PREFAB_ID_NODE, PREFAB_ID_SHADER, PREFAB_ID_PROFILE, PREFAB_ID_QUADS,
                        PREFAB_ID_COEF})
        live->set_enabled(id, listed);
    editor_combo_select_value(*this, PREFAB_ID_NODE, shown_node);
    // Must come after shown_node is settled and after the shader, profile and vegetation lists are
    // filled, as it selects entries in them.
    show_node();

    editor_set_int(*this, PREFAB_ID_Y_ROTATION, prefab->y_rotation);
    editor_set_int(*this, PREFAB_ID_Z_ROTATION, prefab->z_rotation);
    // Only shown here: on_apply of this form does not read the origin back. The short form is
    // where it can be changed.
    editor_set_int(*this, PREFAB_ID_ORIGIN, prefab->origin);

    for (uint32_t k = 0; k < LIGHT_COMBOS; ++k) {
        const uint32_t id = PREFAB_ID_LIGHT_FIRST + k;
        // Each list gets its own four bits: a word of 0x0320 shows 0, 2, 3 and 0 in lists 0 to 3.
        editor_combo_select_value(*this, id, (prefab->light_models >> (BITS_PER_LIGHT * k)) &
                                                 LIGHT_MASK);
        // A list past the prefab's node count is disabled; a prefab with three nodes leaves the
        // fourth greyed out.
        live->set_enabled(id, k < nodes);
    }

    live->set_checked(PREFAB_ID_TRAFFIC_LIGHT, prefab->map_flags & PREFAB_TRAFFIC_LIGHTS);
    live->set_checked(PREFAB_ID_NO_BOUNDARY, prefab->map_flags & PREFAB_NO_BOUNDARY);
    // The flag means hidden while the box means shown, so it is inverted here and again in
    // on_apply.
    live->set_checked(PREFAB_ID_SHOW_IN_MAP, !(prefab->map_flags & PREFAB_HIDDEN_IN_UI_MAP));
    live->set_checked(PREFAB_ID_STATE_BORDER, prefab->map_flags & PREFAB_STATE_BORDER);
    editor_distance_type_list(*this, PREFAB_ID_DISTANCE);
    editor_combo_select_value(*this, PREFAB_ID_DISTANCE, prefab->view_distance);
}

// Reads the prefab number from the item, not from the list, so a newly chosen prefab must be
// stored before this is called.
void prefab_dialog_t::fill_looks() {
    editor_combo_clear(*this, PREFAB_ID_LOOK);
    add_looks(*this, PREFAB_ID_LOOK, prefab_model(current_defs(), uint32_t(prefab->prefab)));
    editor_combo_select_value(*this, PREFAB_ID_LOOK, uint32_t(prefab->look));
}

// Copies the per-node fields of shown_node from the item into the boxes. Nothing has to be saved
// from the node shown before, since edits and choices are written to the item as they are made.
void prefab_dialog_t::show_node() {
    const uint32_t d = shown_node;
    editor_set_float(*this, PREFAB_ID_COEF, prefab->node_profile_coef[d]);
    editor_set_int(*this, PREFAB_ID_QUADS, int32_t(prefab->node_terrain[d] & QUAD_COUNT_MASK));
    // The 16-bit field is widened with its sign before it becomes the list value, the same way as
    // the vegetation below.
    editor_combo_select_value(*this, PREFAB_ID_SHADER,
                              uint32_t(int32_t(prefab->node_terrain_shader[d])));
    // Takes the upper byte of the pair: 0x030C selects profile 3.
    editor_combo_select_value(*this, PREFAB_ID_PROFILE,
                              (prefab->node_terrain[d] & PROFILE_MASK) >> PROFILE_SHIFT);
    // No vegetation is stored as -1; widened with its sign it becomes 0xFFFFFFFF, the value of the
    // " None" entry. Casting straight from 16 bits without sign would give 65535 and miss it.
    editor_combo_select_value(*this, PREFAB_ID_VEGETATION,
                              uint32_t(int32_t(prefab->node_vegetation[d])));
}

// Prefab, node, shader, vegetation, profile and light choices take effect in the item or the form
// at once. The look and the view distance are not handled here but read by on_apply.
void prefab_dialog_t::on_select_end(uint32_t control) {
    uint32_t value = 0;
    if (!editor_combo_selected_value(*this, control, value))
        return;
    const uint32_t d = shown_node;
    switch (control) {
    case PREFAB_ID_PREFAB:
        // Choosing the prefab the item already has skips the test, which would refuse it if it had
        // no descriptor.
        if (value != uint32_t(prefab->prefab) &&
            !prefabs_compatible(uint32_t(prefab->prefab), value)) {
            editor_warning("The new prefab is not compatible with the original one !");
            // The item still holds the old number, so the list is set back from it, and the focus
            // returns to the list for another choice.
            editor_combo_select_value(*this, PREFAB_ID_PREFAB, uint32_t(prefab->prefab));
            window()->focus = PREFAB_ID_PREFAB;
            if (plat_dialog_host_t* host = plat_dialog_host())
                host->activate(*window());
            return;
        }
        // Stored first, because fill_looks lists the looks of the prefab the item names.
        prefab->prefab = int32_t(value);
        fill_looks();
        return;
    case PREFAB_ID_NODE:
        // Guards the per-node arrays: shown_node is used as their index without a further check.
        if (value < PREFAB_NODES_MAX) {
            shown_node = value;
            show_node();
        }
        return;
    case PREFAB_ID_SHADER:
        prefab->node_terrain_shader[d] = int16_t(value);
        return;
    case PREFAB_ID_VEGETATION:
        // The " None" value 0xFFFFFFFF narrows to -1, which show_node widens back to the same
        // entry.
        prefab->node_vegetation[d] = int16_t(int32_t(value));
        return;
    case PREFAB_ID_PROFILE:
        // Replaces the upper byte only, so the quad count in the lower byte survives.
        prefab->node_terrain[d] =
            (prefab->node_terrain[d] & ~PROFILE_MASK) | ((value << PROFILE_SHIFT) & PROFILE_MASK);
        return;
    default:
        break;
    }
    if (control >= PREFAB_ID_LIGHT_FIRST && control <= PREFAB_ID_LIGHT_LAST) {
        // Choosing 5 in the second list, id 1026, gives shift 4: bits 4 to 7 are cleared and
        // 0x0050 is put in, with the other three lists' bits kept.
        const uint32_t shift = BITS_PER_LIGHT * (control - PREFAB_ID_LIGHT_FIRST);
        prefab->light_models = uint16_t((prefab->light_models & ~(LIGHT_MASK << shift)) |
                                        ((value & LIGHT_MASK) << shift));
    }
}

// Stores the text on each change, not on apply, because shown_node may move to another node before
// the dialog closes.
void prefab_dialog_t::on_edit_change(uint32_t control) {
    const uint32_t d = shown_node;
    if (control == PREFAB_ID_QUADS) {
        // The count is a byte: a typed count outside it is held at its ends.
        long long count = 0;
        // Text that is no integer counts as 0 here, so emptying the box sets no quads; the boxes
        // read on apply keep their old value instead.
        if (!edit_integer(*this, control, count))
            count = 0;
        // Only the low byte changes and the profile stays: 300 is held at 255, -5 at 0.
        prefab->node_terrain[d] = (prefab->node_terrain[d] & ~QUAD_COUNT_MASK) |
                                  uint32_t(clamp(count, 0, QUAD_COUNT_MASK));
    } else if (control == PREFAB_ID_COEF) {
        editor_edit_to_float(*this, control, prefab->node_profile_coef[d]);
    }
}

void prefab_dialog_t::on_apply() {
    plat_dialog_t* live = window();
    // The result is ignored on purpose of the rule that text which does not convert leaves the
    // rotation as it was.
    read_int16(*this, PREFAB_ID_Y_ROTATION, prefab->y_rotation);
    read_int16(*this, PREFAB_ID_Z_ROTATION, prefab->z_rotation);
    uint32_t value = 0;
    // Without a selection, as when the prefab has no model to list looks from, the item keeps its
    // look.
    if (editor_combo_selected_value(*this, PREFAB_ID_LOOK, value))
        prefab->look = int32_t(value);
    set_flag(prefab->map_flags, PREFAB_TRAFFIC_LIGHTS, live->checked(PREFAB_ID_TRAFFIC_LIGHT));
    set_flag(prefab->map_flags, PREFAB_NO_BOUNDARY, live->checked(PREFAB_ID_NO_BOUNDARY));
    // Stores the opposite of the box: a ticked "show" clears the hidden flag.
    set_flag(prefab->map_flags, PREFAB_HIDDEN_IN_UI_MAP, !live->checked(PREFAB_ID_SHOW_IN_MAP));
    set_flag(prefab->map_flags, PREFAB_STATE_BORDER, live->checked(PREFAB_ID_STATE_BORDER));
    if (editor_combo_selected_value(*this, PREFAB_ID_DISTANCE, value))
        prefab->view_distance = uint8_t(value);
}

// ---- Short prefab form ----

void prefab_template_dialog_t::on_init() {
    // This form lists the prefabs that have a model, under the model's name, where the full form
    // goes by the descriptor. The value is the table index in both.
    if (resource_server_u* defs = current_defs())
        for (uint32_t i = 0; i < defs->prefabs.count(); ++i)
            if (const model_desc_u* model = defs->prefabs[i].model.get())
                editor_combo_add(*this, TEMPLATE_ID_PREFAB, item_name(model->item), i);
    editor_combo_select_value(*this, TEMPLATE_ID_PREFAB, uint32_t(prefab->prefab));
    // Must run before the look is selected below, since it refills the look list and leaves look 0
    // selected.
    fill_for_prefab(uint32_t(prefab->prefab));
    editor_combo_select_value(*this, TEMPLATE_ID_LOOK, uint32_t(prefab->look));
    editor_set_int(*this, TEMPLATE_ID_Z_ROTATION, prefab->z_rotation);
    editor_set_int(*this, TEMPLATE_ID_Y_ROTATION, prefab->y_rotation);
}

// Takes the prefab as an argument because the choice in the list is not yet in the item:
// prefab->prefab changes only in on_apply.
void prefab_template_dialog_t::fill_for_prefab(uint32_t index) {
    resource_server_u* defs = current_defs();
    const prefab_desc_u* desc = prefab_descriptor(defs, index);
    const uint32_t nodes = desc ? desc->get_node_count() : 0;
    editor_combo_clear(*this, TEMPLATE_ID_ORIGIN);
    for (uint32_t d = 0; d < nodes; ++d) {
        char text[16];
        std::snprintf(text, sizeof(text), "%u", d);
        editor_combo_add(*this, TEMPLATE_ID_ORIGIN, text, d);
    }
    if (nodes > 0) {
        // The stored origin is fitted to the nodes of this prefab: with four nodes, -1 selects 0
        // and 5 selects 3. A prefab without nodes leaves the list empty, and on_apply then keeps
        // the old origin.
        const uint32_t origin = prefab->origin < 0 ? 0 : uint32_t(prefab->origin);
        editor_combo_select_value(*this, TEMPLATE_ID_ORIGIN, origin < nodes ? origin : nodes - 1);
    }
    editor_combo_clear(*this, TEMPLATE_ID_LOOK);
    add_looks(*this, TEMPLATE_ID_LOOK, prefab_model(defs, index));
    // A look number of the former prefab need not exist in this one, so the selection starts again
    // at the first.
    editor_combo_select_value(*this, TEMPLATE_ID_LOOK, 0);
}

void prefab_template_dialog_t::on_select_end(uint32_t control) {
    uint32_t value = 0;
    // Only the dependent lists are refreshed; the item itself is not touched until on_apply.
    if (control == TEMPLATE_ID_PREFAB && editor_combo_selected_value(*this, control, value))
        fill_for_prefab(value);
}

void prefab_template_dialog_t::on_apply() {
    uint32_t value = 0;
    if (editor_combo_selected_value(*this, TEMPLATE_ID_PREFAB, value))
        prefab->prefab = int32_t(value);
    // The list was filled for the prefab chosen above, so the origin stored with it is one of that
    // prefab's nodes.
    if (editor_combo_selected_value(*this, TEMPLATE_ID_ORIGIN, value))
        prefab->origin = int16_t(value);
    read_int16(*this, TEMPLATE_ID_Z_ROTATION, prefab->z_rotation);
    read_int16(*this, TEMPLATE_ID_Y_ROTATION, prefab->y_rotation);
}

// ---- Buildings form ----

void buildings_dialog_t::on_init() {
    if (resource_server_u* defs = current_defs()) {
        for (uint32_t i = 0; i < defs->building_schemes.count(); ++i)
            editor_combo_add(*this, BUILDINGS_ID_SCHEME, defs->building_schemes[i].name.c_str(), i);
        // Table entries without a model are passed over; the value remains the table index that
        // first_model holds.
        for (uint32_t i = 0; i < defs->building_models.count(); ++i)
            if (const model_desc_u* model = defs->building_models[i].model.get())
                editor_combo_add(*this, BUILDINGS_ID_FIRST, item_name(model->item), i);
    }
    // A first_model of -1 cast to unsigned equals NO_ENTRY, so it selects this entry, and on_apply
    // casts it back to -1.
    editor_combo_add(*this, BUILDINGS_ID_FIRST, " Generic", NO_ENTRY);
    editor_combo_select_value(*this, BUILDINGS_ID_SCHEME, row->scheme);
    editor_combo_select_value(*this, BUILDINGS_ID_FIRST, uint32_t(row->first_model));
    // Called after the first building is selected, because it reads that choice from the list and
    // not from the row.
    fill_looks();

    char text[96];
    std::snprintf(text, sizeof(text), "Edge index : %d    length : %.2f m",
                  shown_index(row->map_index()), double(row->length));
    window()->set_text(BUILDINGS_ID_EDGE, text);
    // Shown signed, so a seed of 4294967295 appears as -1; read_word turns -1 back into the same
    // word.
    editor_set_int(*this, BUILDINGS_ID_SEED, int32_t(row->seed));
    editor_distance_type_list(*this, BUILDINGS_ID_DISTANCE);
    editor_combo_select_value(*this, BUILDINGS_ID_DISTANCE, row->view_distance);
    window()->set_checked(BUILDINGS_ID_NO_ACC, row->map_flags & BUILDINGS_NO_ACC);
}

// Rebuilds the look list for the first building selected in the form and brings row->first_look
// into its range. The look is corrected in the row at once, both when the form opens and on each
// new choice.
void buildings_dialog_t::fill_looks() {
    uint32_t first = 0;
    editor_combo_clear(*this, BUILDINGS_ID_LOOK);
    // A first building the list does not hold (outside the table) leaves the look as it is.
    if (!editor_combo_selected_value(*this, BUILDINGS_ID_FIRST, first))
        return;
    // A generic building has no model to take looks from, so its only look is the generic one.
    if (first == NO_ENTRY) {
        editor_combo_add(*this, BUILDINGS_ID_LOOK, " Generic", NO_ENTRY);
        row->first_look = NO_ENTRY;
    } else {
        const resource_server_u* defs = current_defs();
        model_desc_u* model = defs && first < defs->building_models.count()
                                  ? defs->building_models[first].model.get()
                                  : nullptr;
        add_looks(*this, BUILDINGS_ID_LOOK, model);
        // Without a model the limit is 0, so every look becomes 0. A NO_ENTRY left over from "
        // Generic" is also past any real count and falls back to the first look.
        if (row->first_look >= (model ? model->get_look_count() : 0))
            row->first_look = 0;
    }
    editor_combo_select_value(*this, BUILDINGS_ID_LOOK, row->first_look);
}

void buildings_dialog_t::on_select_end(uint32_t control) {
    // The look list is the only one that depends on another choice; the other selections wait for
    // on_apply.
    if (control == BUILDINGS_ID_FIRST)
        fill_looks();
}

void buildings_dialog_t::on_apply() {
    uint32_t value = 0;
    if (editor_combo_selected_value(*this, BUILDINGS_ID_SCHEME, value))
        row->scheme = value;
    // " Generic" is stored as -1 through the cast.
    if (editor_combo_selected_value(*this, BUILDINGS_ID_FIRST, value))
        row->first_model = int32_t(value);
    if (editor_combo_selected_value(*this, BUILDINGS_ID_LOOK, value))
        row->first_look = value;
    if (editor_combo_selected_value(*this, BUILDINGS_ID_DISTANCE, value))
        row->view_distance = uint8_t(value);
    // A seed that does not convert or does not fit 32 bits leaves the old one in place.
    read_word(*this, BUILDINGS_ID_SEED, row->seed);
    set_flag(row->map_flags, BUILDINGS_NO_ACC, window()->checked(BUILDINGS_ID_NO_ACC));
}

// ---- Node form ----

void node_dialog_t::on_init() {
    plat_dialog_t* live = window();
    // The order must match the box ids 1000 to 1005, as entry i goes into box NODE_ID_POSITION +
    // i.
    const float* values[6] = {&node->position.x,  &node->position.y,  &node->position.z,
                              &node->direction.x, &node->direction.y, &node->direction.z};
    for (uint32_t i = 0; i < 6; ++i)
        editor_set_float(*this, NODE_ID_POSITION + i, *values[i]);
    const struct {
        const kdop_item_u* item;
        uint32_t type_id, index_id;
    } links[] = {{node->forward_item.get(), NODE_ID_FORWARD_TYPE, NODE_ID_FORWARD_INDEX},
                 {node->backward_item.get(), NODE_ID_BACKWARD_TYPE, NODE_ID_BACKWARD_INDEX}};
    // A side without an item shows "None" and -1; an item that has no map index shows its name
    // with -1.
    for (const auto& link : links) {
        live->set_text(link.type_id, link.item ? link.item->display_name() : "None");
        editor_set_int(*this, link.index_id, link.item ? shown_index(link.item->map_index()) : -1);
    }
    // The longest caption has 47 characters, with an 11-character index and 8 hex digits, so it
    // fits.
    char caption[64];
    std::snprintf(caption, sizeof(caption), "Node index : %d, node flags 0x%X",
                  shown_index(node->map_index()), node->node_flags);
    live->set_text(NODE_ID_GROUP, caption);

    // The value is the road's own id, not its place in the table, since the node's road_name_index
    // is matched against it. Slots that live_as turns down are skipped.
    if (resource_server_u* defs = current_defs())
        for (uint32_t i = 0; i < defs->roads.count(); ++i)
            if (const auto* road = live_as<road_data_u>(defs->roads[i].get()))
                editor_combo_add(*this, NODE_ID_ROAD_NAME, road->road_name.c_str(), road->id);
    editor_combo_add(*this, NODE_ID_ROAD_NAME, " ", NO_ENTRY);
    // The node's own mark for no road name is translated to NO_ENTRY, the value of the blank entry
    // added above.
    editor_combo_select_value(*this, NODE_ID_ROAD_NAME,
                              node->road_name_index == NODE_NO_ROAD_NAME ? NO_ENTRY
                                                                         : node->road_name_index);
    live->set_checked(NODE_ID_NO_CITY_ARROW, node->node_flags & NODE_NO_CITY_ARROW);
    live->set_checked(NODE_ID_SHOW_ROAD_NAME, node->node_flags & NODE_SHOW_ROAD_NAME);
}

void node_dialog_t::on_apply() {
    // A map keeps only positions within the data limit and unit directions: a typed position is
    // held within the limit, a typed direction is scaled to unit length (one of no length or
    // that cannot be scaled leaves the old direction).
    editor_read_position(*this, NODE_ID_POSITION, node->position);
    // The boxes are read into a copy so that the node keeps its old direction if the result cannot
    // be used.
    vec3_t direction = node->direction;
    editor_edit_to_float(*this, NODE_ID_DIRECTION + 0, direction.x);
    editor_edit_to_float(*this, NODE_ID_DIRECTION + 1, direction.y);
    editor_edit_to_float(*this, NODE_ID_DIRECTION + 2, direction.z);
    // Squares are summed in double: a component of 1e30 squared would overflow a float. A typed 3,
    // 0, 4 has length 5 and is stored as 0.6, 0, 0.8.
    const double length = std::sqrt(double(direction.x) * direction.x +
                                    double(direction.y) * direction.y +
                                    double(direction.z) * direction.z);
    // The first test fails for a zero length and for NaN, the second for infinity, so the
    // divisions below never see any of them.
    if (length > 0.0 && std::isfinite(length))
        node->direction = {float(direction.x / length), float(direction.y / length),
                           float(direction.z / length)};

    uint32_t value = 0;
    // Only the low byte is kept, so the blank entry's NO_ENTRY is stored as 0xFF.
    if (editor_combo_selected_value(*this, NODE_ID_ROAD_NAME, value))
        node->road_name_index = uint8_t(value & 0xFF);
    // Each call changes its own bit, so the node's other flags come through unchanged.
    set_flag(node->node_flags, NODE_NO_CITY_ARROW, window()->checked(NODE_ID_NO_CITY_ARROW));
    set_flag(node->node_flags, NODE_SHOW_ROAD_NAME, window()->checked(NODE_ID_SHOW_ROAD_NAME));
}

} // namespace kelvo
