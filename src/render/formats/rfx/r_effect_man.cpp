/*
 * Maps effect names to effect files and owns the effects made from them. Adding a folder only sets
 * a flag; the next lookup rescans all folders, builds fresh records and carries over effects whose
 * names still exist. A lookup then creates the effect on first use and stores it in its record.
 * The render context and path are shared state: activation builds passes for effects that already
 * exist, while a lookup does so for an effect created during an active path.
 */
#include "render/formats/rfx/r_effect_man.h"

#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "render/draw/r_effect.h"
#include "render/formats/rfx/r_rfx.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvo {

namespace {

struct effect_record_t {
    std::string path; // the ".rfx" file
    owner_ptr_t<effect_u> effect;
};

using effect_records_t = std::vector<std::unique_ptr<effect_record_t>>;
// Every record under its name and its name followed by ".fx".
using effect_names_t = std::unordered_map<std::string, effect_record_t*>;

// The records own the effects, while the names hold plain pointers into the records, so the two
// must be replaced together. A path of 0 means that no render path is active.
struct effect_manager_t {
    std::vector<std::string> folders;
    effect_records_t records;
    effect_names_t names;
    bool rescan = true;
    r_context_t* context = nullptr;
    uint32_t path = 0;
};

// Null before init and after free; the other entry points then do nothing.
effect_manager_t* manager = nullptr;

// The name of an effect file: without its folder and its last extension.
std::string effect_file_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the last extension goes: "fx/water.v2.rfx" gives "water.v2".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

// Registers name for file in the new records and names; an effect created under name before
// the rescan moves into the new record.
void effect_register(const std::string& name, const std::string& file, effect_records_t& records,
                     effect_names_t& names, effect_names_t& old_names) {
    const std::string fx = name + ".fx";
    // A duplicate is logged but not refused: the assignments below make both keys answer with the
    // later record.
    if (names.count(name) || names.count(fx))
        msg_error("[r_effect] The effect name '%s' is not unique.", fx.c_str());
    auto record = std::make_unique<effect_record_t>();
    record->path = file;
    // The match is by name alone. Moving the effect keeps it from being created again after a
    // rescan.
    const auto old = old_names.find(name);
    if (old != old_names.end() && old->second->effect.get())
        record->effect = std::move(old->second->effect);
    names[name] = record.get();
    names[fx] = record.get();
    records.push_back(std::move(record));
}

// The lines of folder's alias file, each registering an alias for an effect file.
void effect_read_aliases(const std::string& folder, effect_records_t& records,
                         effect_names_t& names, effect_names_t& old_names) {
    // Each valid line gets a record of its own, so an alias and the file's own name lead to
    // separate effects.
    const std::string alias_path = folder + "/effect_alias.txt";
    if (!fs_file_exists(string(alias_path.c_str())))
        return;
    auto_ptr_t<file_t> file(fs_open(string(alias_path.c_str())));
    if (!file)
        return;
    auto_ptr_t<fs_lines_t> lines(fs_read_lines(file.get()));
    if (!lines)
        return;
    // For "glow: fx/bloom.rfx" the alias spans 0 to 4 and the file 6 to 18, the end of the line.
    // Words after the file name are ignored.
    static const char* const separators = ": \t";
    for (const string_dyn_t<>& entry : *lines) {
        const std::string line(entry.c_str(), entry.length());
        const size_t alias_at = line.find_first_not_of(separators);
        // A blank line lands here too; it is logged and reading goes on with the next line.
        if (alias_at == std::string::npos) {
            msg_error("[r_effect] The file '%s' does not follow specified file format - expected "
                      "effect alias name, found '%s'.",
                      alias_path.c_str(), line.c_str());
            continue;
        }
        // The search gives npos when the word runs to the end of the line; min turns that into the
        // line's length.
        const size_t alias_end = std::min(line.find_first_of(separators, alias_at), line.size());
        const size_t file_at = line.find_first_not_of(separators, alias_end);
        if (file_at == std::string::npos) {
            msg_error("[r_effect] The file '%s' does not follow specified file format - expected "
                      "effect file name, found '%s'.",
                      alias_path.c_str(), line.c_str());
            continue;
        }
        const size_t file_end = std::min(line.find_first_of(separators, file_at), line.size());
        effect_register(line.substr(alias_at, alias_end - alias_at),
                        line.substr(file_at, file_end - file_at), records, names, old_names);
    }
}

// The new tables are built beside the old ones, because registering still looks up existing
// effects in the old names.
void effect_rescan() {
    effect_records_t records;
    effect_names_t names;
    for (const std::string& folder : manager->folders) {
        fs_list_t files;
        fs_list_files(files, string(folder.c_str()), FS_DEVICE_UFS, string(".rfx"), true);
        for (auto* l = files.first(); l != files.end(); l = l->next) {
            const std::string path(fs_list_t::value(l).name.c_str());
            effect_register(effect_file_name(path), path, records, names, manager->names);
        }
        // Aliases come after the folder's files, so an alias equal to a file name takes that name
        // over.
        effect_read_aliases(folder, records, names, manager->names);
    }
    // The effects of names that are gone go with the old records.
    manager->names = std::move(names);
    manager->records = std::move(records);
    manager->rescan = false;
}

// A new effect of the class the file names, holding the file; null, logged, when either fails.
effect_u* effect_create(const std::string& path) {
    c_item_ptr_t item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path.c_str()),
                                        &rfx_u::descriptor, 0);
    if (!item.get()) {
        msg_error("[r_effect] Can not load the file '%s'.", path.c_str());
        return nullptr;
    }
    item->drop_reference(); // the pointer holds its own
    const rfx_info_t* info = rfx_info_of(item.get());
    unit_system_t* system = get_default_unit_system();
    // A missing description, a missing unit system and an unknown class all end as a null unit and
    // share the message below.
    unit_base_t* unit = info && system ? system->create_unit(string(info->cls.c_str())) : nullptr;
    // The file can name any unit class. One that is not an effect is destroyed through its own
    // descriptor, since the cast below relies on this check.
    if (unit && !unit->is_kind_of(&effect_u::descriptor)) {
        unit->get_descriptor()->destroy(unit, system);
        unit = nullptr;
    }
    if (!unit) {
        msg_error("[r_effect] Failed to create effect unit (%s) from file '%s'.",
                  info ? info->cls.c_str() : "", path.c_str());
        return nullptr;
    }
    auto* effect = static_cast<effect_u*>(unit);
    effect->description = item;
    return effect;
}

} // namespace

void r_effect_man_init() {
    // An existing manager keeps its folders and effects; only a new scan is requested.
    if (!manager)
        manager = new effect_manager_t;
    manager->rescan = true;
}

void r_effect_man_free() {
    delete manager;
    manager = nullptr;
}

void r_effect_man_add_folder(const char* folder) {
    if (!manager)
        return;
    // Scanning is left to the next lookup, so adding several folders in a row costs one scan.
    manager->folders.emplace_back(folder);
    manager->rescan = true;
}

effect_u* r_effect_man_get_effect(const char* name) {
    if (!manager)
        return nullptr;
    if (manager->rescan)
        effect_rescan();
    const auto found = manager->names.find(name);
    if (found == manager->names.end()) {
        msg_error("[r_effect_man] Failed to create effect '%s'", name);
        return nullptr;
    }
    effect_record_t& record = *found->second;
    // Once an effect is stored, the file is not read again for this record.
    if (record.effect.stored())
        return record.effect.get();
    effect_u* effect = effect_create(record.path);
    if (!effect)
        return nullptr;
    // Stored before the checks below, so the record owns the effect on every return.
    record.effect = effect;
    if (!effect->is_alive())
        return nullptr;
    // Without an active path the passes wait for r_effect_man_activate.
    if (manager->path != 0)
        effect->init_passes(manager->context, manager->path);
    return effect;
}

void r_effect_man_activate(r_context_t* context, uint32_t path) {
    if (!manager)
        return;
    // Kept for effects created later, which get their passes in r_effect_man_get_effect.
    manager->context = context;
    manager->path = path;
    for (const std::unique_ptr<effect_record_t>& record : manager->records)
        if (effect_u* effect = record->effect.get())
            effect->init_passes(context, path);
}

void r_effect_man_deactivate() {
    if (!manager)
        return;
    for (const std::unique_ptr<effect_record_t>& record : manager->records)
        if (effect_u* effect = record->effect.get())
            effect->release_passes();
    // With the path at 0, effects created from here on get no passes until the next activation.
    manager->path = 0;
    manager->context = nullptr;
}

} // namespace kelvo
