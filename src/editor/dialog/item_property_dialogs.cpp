/*
 * Moves values between world items and the controls of their property dialogs. On opening, a
 * dialog copies the item's fields into its boxes and fills its combos with entries whose value is
 * an index into a table of the current world; on apply it reads them back. Buttons and some combo
 * picks skip that step and change the item at once. The world is looked up again in each handler
 * rather than kept, so null and range tests are repeated before a table is indexed. A separate
 * scan of time table files tells which of them name a bus stop.
 */
#include "editor/dialog/item_property_dialogs.h"

#include "editor/edit_commands.h"
#include "editor/edit_ctrl.h"
#include "effects/packets/scene_light.h"
#include "kernel/msg.h"
#include "mission/mission.h"
#include "models/model_object.h"
#include "ufs/ufs.h"
#include "ui/markup/localize.h"
#include "units/sii/unit_load.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/game_data.h"
#include "world/items/area_items.h"
#include "world/items/bus_stop_item.h"
#include "world/items/mission_items.h"
#include "world/items/model_items.h"
#include "world/items/mover_items.h"
#include "world/unit_directory.h"

#include <cstring>
#include <memory>

namespace kelvo {
namespace {

// Null stands for two cases, no current world and a world without a resource server, so callers
// need a single test.
resource_server_u* world_defs() {
    base_ctrl_u* world = base_ctrl_current();
    return world ? world->resource_server.get() : nullptr;
}

// The missions of the current world, or null without a world.
owner_units_t* world_missions() {
    base_ctrl_u* world = base_ctrl_current();
    return world ? &world->missions : nullptr;
}

// The characters sit in a local buffer, so a std::string copy is returned; a token that cannot be
// converted gives an empty string.
std::string token_text(token_t token) {
    string_local_t<32> text;
    return token_to_string(text, token) ? std::string(text.c_str()) : std::string();
}

// The path of a model descriptor's resource; empty without one.
const char* model_name(const model_desc_u* model) {
    return model && model->item ? model->item->name() : "";
}

// Returns a reference so that the same loop over k can show a component or write it. 0 is x, 1 is
// y and any other k is z.
float& component(vec3_t& v, uint32_t k) {
    return k == 0 ? v.x : k == 1 ? v.y : v.z;
}

// The text of a float box into value; unchanged for an empty box.
void read_float(editor_dialog_t& dialog, uint32_t id, float& value) {
    editor_edit_to_float(dialog, id, value);
}

void show_distance_type(editor_dialog_t& dialog, uint32_t id, uint8_t value) {
    editor_distance_type_list(dialog, id);
    editor_combo_select_value(dialog, id, value);
}

// The bound is tested before the value is narrowed to a byte; otherwise 256 would be stored as 0.
// Without a valid choice the old value stays.
void read_distance_type(editor_dialog_t& dialog, uint32_t id, uint8_t& value) {
    uint32_t chosen = 0;
    if (editor_combo_selected_value(dialog, id, chosen) && chosen <= ITEM_VIEW_DISTANCE_MAX)
        value = uint8_t(chosen);
}

// The width and height boxes of the two areas.
void show_area_size(editor_dialog_t& dialog, const area_item_u* area) {
    // The box called height holds the area's depth; read_area_size has to keep the same pairing.
    editor_set_float(dialog, ITEM_ID_WIDTH, area->width);
    editor_set_float(dialog, ITEM_ID_HEIGHT, area->depth);
}

void read_area_size(editor_dialog_t& dialog, area_item_u* area) {
    read_float(dialog, ITEM_ID_WIDTH, area->width);
    read_float(dialog, ITEM_ID_HEIGHT, area->depth);
}

// The mover flags and the check boxes that show them.
struct mover_check_t {
    uint32_t id;
    uint32_t flag;
};
// Both on_init and on_apply of the mover dialog walk this table, so a flag added here is shown and
// saved without further code.
const mover_check_t mover_checks[] = {
    {MOVER_ID_DAY, MOVER_DAY},       {MOVER_ID_NIGHT, MOVER_NIGHT},
    {MOVER_ID_BOUNCE, MOVER_BOUNCE}, {MOVER_ID_FOLLOW, MOVER_FOLLOW_DIR},
    {MOVER_ID_CURVED, MOVER_CURVED},
};

// Lists units in combo 1020 by text_of(unit as T, null for a unit of another class or a dead
// one), each with its index as value; the entry of linked is selected.
template <typename T, typename F>
void list_units(editor_dialog_t& dialog, const owner_units_t& units, const unit_base_t* linked,
                F text_of) {
    for (uint32_t i = 0; i < units.count(); ++i) {
        unit_base_t* unit = units[i].get();
        editor_combo_add(dialog, ITEM_ID_MODEL, text_of(live_as<T>(unit)), i);
        // The test of unit keeps an empty slot from matching when linked is null too; in that case
        // nothing is selected here.
        if (unit && unit == linked)
            editor_combo_select_value(dialog, ITEM_ID_MODEL, i);
    }
}

// "Append node" and "Remove last node" of a node chain; every node operation stands on node 0,
// which a loaded item always has.
template <typename T>
void chain_button(T* item, uint32_t control, void (T::*append)(), void (T::*remove)()) {
    if (item->nodes.count() == 0)
        return;
    if (control == ITEM_ID_APPEND)
        (item->*append)();
    else if (control == ITEM_ID_REMOVE)
        (item->*remove)();
}

// A unit system free for one scan, or null when all are taken (a ninth would be fatal).
std::unique_ptr<unit_system_t> make_scan_system(unit_bank_t* bank) {
    // The index found is not passed on: a free slot only shows that there is room for one more
    // system.
    for (uint32_t i = 0; i < UF_UNIT_SYTEMS_COUNT; ++i)
        if (!get_unit_system(i))
            return std::make_unique<unit_system_t>(bank);
    return nullptr;
}

// The rows of the file's time table that name uid, each adding name to out.
void scan_definition(file_t* file, unit_system_t* system, uint32_t uid, const char* name,
                     std::vector<std::string>& out) {
    // A file that fails to load, holds no root or whose first root is not a time table adds
    // nothing. Further roots are not looked at. The name is added once per matching row, so a
    // table with three rows for uid adds it three times.
    unit_load_t reader(file, system);
    if (!reader.load() || reader.roots.count() == 0)
        return;
    const auto* table = live_as<bus_line_data_table_u>(reader.roots[0].stored());
    if (!table)
        return;
    for (const owner_ptr_t<unit_base_t>& held : table->data_table) {
        const auto* row = live_as<bus_line_data_u>(held.get());
        if (row && row->node_index == uid)
            out.emplace_back(name);
    }
}

} // namespace

// Appends to out without clearing it, and an early return leaves it as it was.
void bus_stop_used_in(uint32_t uid, std::vector<std::string>& out) {
    unit_system_t* classes = get_default_unit_system();
    if (!classes)
        return;
    // The listing is owned here, so each way out after the null test must delete it.
    fs_list_t* listing = unit_folder_list(string(BUS_STOP_USED_IN_FOLDER));
    if (!listing)
        return;
    // These are the files the world's missions read their time tables from: the scan reads
    // them into a unit system of its own, apart from the units the world holds, and lets its
    // units go again.
    std::unique_ptr<unit_system_t> system = make_scan_system(classes->bank);
    if (!system) {
        msg_error("[editor] No unit system is free to read %s.", BUS_STOP_USED_IN_FOLDER);
        delete listing;
        return;
    }
    for (fs_list_t::link_t* l = listing->first(); l != listing->end(); l = l->next) {
        const fs_entry_t& entry = fs_list_t::value(l);
        const char* path = entry.name.c_str();
        if (entry.kind == FS_KIND_FOLDER || !unit_file_is_sii(path))
            continue;
        file_t* file = fs_open(entry.name);
        if (!file)
            continue;
        // Only the part after the last slash is kept: "/a/b/line.sii" gives "line.sii". The
        // pointer leads into the entry's own name, so it is good only while the listing lives; out
        // receives a copy.
        const char* slash = std::strrchr(path, '/');
        scan_definition(file, system.get(), uid, slash ? slash + 1 : path, out);
        // The reader that used the file is local to scan_definition and already gone at this
        // point.
        delete file;
    }
    delete listing;
}

// --- model

void model_dialog_t::on_init() {
    // The three boxes of a vector have consecutive control ids, so id + k is the box of component
    // k.
    if (node_item_u* node = item->node.get())
        for (uint32_t k = 0; k < 3; ++k)
            editor_set_float(*this, ITEM_ID_POSITION + k, component(node->position, k));
    for (uint32_t k = 0; k < 3; ++k) {
        editor_set_float(*this, ITEM_ID_ROTATION + k, component(item->rotation, k));
        editor_set_float(*this, ITEM_ID_SCALE + k, component(item->scale, k));
    }
    // Slots without a model are skipped, so an entry's place in the list can differ from its
    // value: with slot 1 empty, slots 0 and 2 become the first two entries, with values 0 and 2.
    // Selection must therefore go by value.
    if (resource_server_u* defs = world_defs())
        for (uint32_t i = 0; i < defs->model_looks.count(); ++i)
            if (const model_desc_u* model = defs->model_looks[i].model.get())
                editor_combo_add(*this, ITEM_ID_MODEL, model_name(model), i);
    editor_combo_select_value(*this, ITEM_ID_MODEL, item->model_index);
    // The order matters: show_variants reads the model chosen in the combo, so that is selected
    // first, and it ends by choosing variant 0, so the item's own look is selected afterwards.
    show_variants();
    editor_combo_select_value(*this, ITEM_ID_VARIANT, item->look);
    show_distance_type(*this, ITEM_ID_DISTANCE, item->view_distance);
}

// Works from the combo's choice, not from the item, so the list follows a model that has not been
// applied yet. It is cleared before the tests, which leaves it empty when there is no valid model.
void model_dialog_t::show_variants() {
    editor_combo_clear(*this, ITEM_ID_VARIANT);
    uint32_t chosen = 0;
    resource_server_u* defs = world_defs();
    if (!defs || !editor_combo_selected_value(*this, ITEM_ID_MODEL, chosen) ||
        chosen >= defs->model_looks.count())
        return;
    model_desc_u* model = defs->model_looks[chosen].model.get();
    if (!model)
        return;
    for (uint32_t i = 0; i < model->get_look_count(); ++i)
        editor_combo_add(*this, ITEM_ID_VARIANT, token_text(model->get_look_token(i)).c_str(), i);
    editor_combo_select_value(*this, ITEM_ID_VARIANT, 0);
}

void model_dialog_t::on_select_end(uint32_t control) {
    if (control == ITEM_ID_MODEL)
        show_variants();
}

void model_dialog_t::on_apply() {
    // The position belongs to the item's node and is written there; rotation and scale belong to
    // the item and are read even when it has no node.
    if (node_item_u* node = item->node.get())
        editor_read_position(*this, ITEM_ID_POSITION, node->position);
    for (uint32_t k = 0; k < 3; ++k) {
        read_float(*this, ITEM_ID_ROTATION + k, component(item->rotation, k));
        read_float(*this, ITEM_ID_SCALE + k, component(item->scale, k));
    }
    uint32_t value = 0;
    // The stored index is replaced only when the combo yields a value; the look below follows the
    // same rule.
    if (editor_combo_selected_value(*this, ITEM_ID_MODEL, value))
        item->model_index = value;
    if (editor_combo_selected_value(*this, ITEM_ID_VARIANT, value))
        item->look = value;
    read_distance_type(*this, ITEM_ID_DISTANCE, item->view_distance);
}

// --- mission model

mission_model_dialog_t::mission_model_dialog_t(mission_model_item_u* item)
    : model_dialog_t(item), missions_item(item) {}

void mission_model_dialog_t::on_init() {
    // The base dialog fills the model controls first; the mission lists are added to them.
    model_dialog_t::on_init();
    if (owner_units_t* missions = world_missions())
        for (uint32_t i = 0; i < missions->count(); ++i) {
            // An empty slot is listed with a blank name, so the values still match the indices in
            // the world's mission table.
            const unit_base_t* mission = (*missions)[i].get();
            const std::string name = mission ? token_text(mission->get_token()) : std::string();
            editor_combo_add(*this, ITEM_ID_MISSION_CHOICE, name.c_str(), i);
        }
    if (plat_dialog_t* live = window())
        live->select(ITEM_ID_MISSION_CHOICE, 0);
    show_missions();
}

// The whole list is rebuilt after each change because its values are indices into the item's
// missions. After removing entry 1 of 0, 1, 2, the old entry 2 has to carry the value 1.
void mission_model_dialog_t::show_missions() {
    editor_combo_clear(*this, ITEM_ID_MISSIONS);
    for (uint32_t i = 0; i < missions_item->missions.count(); ++i) {
        const unit_base_t* mission = missions_item->missions[i].get();
        const std::string name =
            mission ? token_text(mission->get_token()) : std::string(ITEM_UNKNOWN_MISSION);
        editor_combo_add(*this, ITEM_ID_MISSIONS, name.c_str(), i);
    }
}

// The item's mission list changes as soon as a button is pressed, without waiting for apply.
// Append takes its choice from the world's missions, remove from the item's own list.
void mission_model_dialog_t::on_button(uint32_t control) {
    auto& listed = missions_item->missions;
    uint32_t chosen = 0;
    if (control == ITEM_ID_APPEND) {
        owner_units_t* missions = world_missions();
        if (!missions || !editor_combo_selected_value(*this, ITEM_ID_MISSION_CHOICE, chosen) ||
            chosen >= missions->count())
            return;
        unit_base_t* mission = (*missions)[chosen].get();
        if (!mission)
            return;
        // A mission already linked to the item is not added a second time.
        for (const link_ptr_t<unit_base_t>& held : listed)
            if (held.get() == mission)
                return;
        listed.prepend_copy(listed.count(), link_ptr_t<unit_base_t>(mission));
        show_missions();
    } else if (control == ITEM_ID_REMOVE) {
        if (!editor_list_selected_value(*this, ITEM_ID_MISSIONS, chosen) ||
            chosen >= listed.count())
            return;
        listed.remove(chosen);
        show_missions();
    }
}

// --- animated model

void animated_model_dialog_t::on_init() {
    resource_server_u* defs = world_defs();
    if (!defs)
        return;
    list_units<animated_model_data_u>(
        *this, defs->animated_models, item->data.get(),
        [](const animated_model_data_u* data) { return data ? data->name.c_str() : ""; });
}

// A pick takes effect at once. If the choice is out of range or its unit is not live model data,
// the item keeps its present model.
void animated_model_dialog_t::on_select_end(uint32_t control) {
    resource_server_u* defs = world_defs();
    uint32_t chosen = 0;
    if (control != ITEM_ID_MODEL || !defs ||
        !editor_combo_selected_value(*this, ITEM_ID_MODEL, chosen) ||
        chosen >= defs->animated_models.count())
        return;
    auto* data = live_as<animated_model_data_u>(defs->animated_models[chosen].get());
    if (!data)
        return;
    item->data = data;
    // The object of the old model goes; the rebuild makes the new one.
    item->release_anim_model();
    item->rebuild();
}

void animated_model_dialog_t::on_button(uint32_t control) {
    // The item's type and both member pointers must agree on one class T, or the template call
    // does not compile.
    chain_button(item, control, &animated_model_item_u::append_anim_node,
                 &animated_model_item_u::remove_anim_node);
}

// --- quest point

void quest_point_dialog_t::on_init() {
    owner_units_t* missions = world_missions();
    if (!missions)
        return;
    list_units<mission_u>(*this, *missions, item->mission.get(), [](const mission_u* mission) {
        return mission ? mission->short_desc.c_str() : "";
    });
}

void quest_point_dialog_t::on_select_end(uint32_t control) {
    owner_units_t* missions = world_missions();
    uint32_t chosen = 0;
    if (control != ITEM_ID_MODEL || !missions ||
        !editor_combo_selected_value(*this, ITEM_ID_MODEL, chosen) || chosen >= missions->count())
        return;
    // An empty slot leaves the item's mission link unchanged.
    if (unit_base_t* mission = (*missions)[chosen].get())
        item->mission = mission;
}

void quest_point_dialog_t::on_button(uint32_t control) {
    // Guards the access to nodes[0] further down; an item without nodes takes no button at all.
    if (item->nodes.count() == 0)
        return;
    // The picked node is known only to the editor's controller. With another controller, or none,
    // picked is null and is passed on as null.
    auto* editor = live_as<edit_ctrl_u>(base_ctrl_current());
    node_item_u* picked = editor ? editor->picked_node.get() : nullptr;
    if (control == ITEM_ID_APPEND) {
        append_quest_node(item, picked);
    } else if (control == ITEM_ID_REMOVE) {
        // The first node of the quest point is never removed from here. A null pick does not count
        // as the first node, so it goes on to remove_quest_node.
        if (picked && picked == item->nodes[0].get())
            return;
        remove_quest_node(item, picked);
    }
}

// --- no weather

void no_weather_dialog_t::on_init() {
    show_area_size(*this, item);
}

void no_weather_dialog_t::on_apply() {
    read_area_size(*this, item);
}

// --- city

void city_dialog_t::on_init() {
    // Only the city list needs the world's definitions; the area size comes from the item and is
    // shown without them too.
    if (resource_server_u* defs = world_defs())
        list_units<city_data_u>(*this, defs->cities, item->city.get(), [](const city_data_u* city) {
            return city ? localize(city->city_name.c_str()) : "";
        });
    show_area_size(*this, item);
}

void city_dialog_t::on_apply() {
    resource_server_u* defs = world_defs();
    uint32_t chosen = 0;
    // The index must pass both tests before the table is read, and the slot must hold a live city;
    // otherwise the old city stays. The area size is read in either case.
    if (defs && editor_combo_selected_value(*this, ITEM_ID_MODEL, chosen) &&
        chosen != 0xFFFFFFFF && chosen < defs->cities.count())
        if (auto* city = live_as<city_data_u>(defs->cities[chosen].get()))
            item->city = city;
    read_area_size(*this, item);
}

// --- mover

void mover_dialog_t::on_init() {
    // Unlike the model dialog, a slot without a model is listed too, with empty text, because
    // model_name accepts null.
    if (resource_server_u* defs = world_defs())
        for (uint32_t i = 0; i < defs->mover_models.count(); ++i)
            editor_combo_add(*this, ITEM_ID_MODEL, model_name(defs->mover_models[i].model.get()),
                             i);
    editor_combo_select_value(*this, ITEM_ID_MODEL, item->mover_index);
    editor_set_float(*this, MOVER_ID_SPEED, item->speed);
    editor_set_float(*this, MOVER_ID_DELAY, item->end_wait);
    if (plat_dialog_t* live = window())
        for (const mover_check_t& check : mover_checks)
            live->set_checked(check.id, (item->map_flags & check.flag) != 0);
    show_distance_type(*this, MOVER_ID_DISTANCE, item->view_distance);
}

void mover_dialog_t::on_apply() {
    editor_combo_1020_value(*this, item->mover_index);
    read_float(*this, MOVER_ID_SPEED, item->speed);
    read_float(*this, MOVER_ID_DELAY, item->end_wait);
    read_distance_type(*this, MOVER_ID_DISTANCE, item->view_distance);
    if (plat_dialog_t* live = window())
        for (const mover_check_t& check : mover_checks) {
            // Each flag is cleared and then set again if its box is checked, so bits outside the
            // table survive. With map_flags 0x15 and flag 0x04, an unchecked box gives 0x11 and a
            // checked one 0x15.
            item->map_flags &= ~check.flag;
            if (live->checked(check.id))
                item->map_flags |= check.flag;
        }
}

void mover_dialog_t::on_button(uint32_t control) {
    // Nodes are added or removed at once, while speed, delay and the flags wait for apply.
    chain_button(item, control, &mover_item_u::append_mover_node,
                 &mover_item_u::remove_mover_node);
}

// --- bus stop

void bus_stop_dialog_t::on_init() {
    if (resource_server_u* defs = world_defs())
        for (uint32_t i = 0; i < defs->bus_stops.count(); ++i)
            editor_combo_add(*this, ITEM_ID_MODEL, defs->bus_stops[i].name.c_str(), i);
    editor_combo_select_value(*this, ITEM_ID_MODEL, item->model_index);
    editor_set_int(*this, BUS_STOP_ID_UID, int32_t(item->uid));
    const std::string name = get_bus_stop_name(item->uid);
    if (plat_dialog_t* live = window())
        live->set_text(BUS_STOP_ID_NAME, name.empty() ? BUS_STOP_NONAME : name.c_str());
    std::vector<std::string> used_in;
    // The time table files are read anew each time the dialog opens.
    bus_stop_used_in(item->uid, used_in);
    // These entries are for reading only: all carry the value 0 and no handler here asks for it. A
    // file appears once for each of its rows that names the stop.
    for (const std::string& file : used_in)
        editor_combo_add(*this, BUS_STOP_ID_USED_IN, file.c_str(), 0);
}

void bus_stop_dialog_t::on_apply() {
    // The model index is the one field saved; the uid, the name and the file list are only shown.
    editor_combo_1020_value(*this, item->model_index);
}

} // namespace kelvo
