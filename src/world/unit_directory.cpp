/*
 * Loads the unit files of one folder into the default unit system and moves the units that match
 * into the caller's array. A file or unit that fails is passed over and the walk goes on; the
 * result is false only when the folder cannot be listed or the array cannot grow.
 */
#include "world/unit_directory.h"

#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/sii/sii.h"
#include "units/unit_system.h"

#include <cstring>

namespace kelvo {

fs_list_t* unit_folder_list(const string& directory) {
    fs_device_t* device = ufs_get_device();
    // A folder that does not exist lists as empty: it is refused like one that cannot be listed.
    fs_stat_t folder = {};
    const bool is_folder =
        device && device->stat(directory, &folder) && folder.kind == FS_KIND_FOLDER;
    return is_folder ? device->list(directory, true) : nullptr;
}

bool unit_file_is_sii(const char* name) {
    const size_t n = strlen(name);
    // The length is tested first, since a shorter name would put the compared pointer before its
    // start.
    return n >= 4 && strcmp(name + n - 4, ".sii") == 0;
}

bool load_unit_directory(array_dyn_t<owner_ptr_t<unit_base_t>>& out,
                         const unit_descriptor_t* wanted, const string& directory,
                         unit_directory_kept_t kept) {
    fs_list_t* listing = unit_folder_list(directory);
    if (!listing) {
        msg_error("can't init unit directory (%s)", directory.c_str());
        return false;
    }
    unit_system_t* system = get_default_unit_system();
    bool result = true;
    for (fs_list_t::link_t* l = listing->first(); result && l != listing->end(); l = l->next) {
        const fs_entry_t& entry = fs_list_t::value(l);
        if (entry.kind == FS_KIND_FOLDER || !unit_file_is_sii(entry.name.c_str()) || !system)
            continue;
        file_t* file = fs_open(entry.name);
        if (!file)
            continue;
        {
            // The inner block ends the reader before the file it reads from is deleted.
            unit_load_t reader(file, system);
            if (!reader.load())
                msg_error("Unable to load unit defined in %s", entry.name.c_str());
            // The roots are walked even after a failed load, so units that did come alive are
            // still kept.
            for (owner_ptr_t<unit_base_t>& root : reader.roots) {
                unit_base_t* unit = root.stored();
                if (!unit || !unit->is_alive()) {
                    msg_error("Unable to load unit defined in %s", entry.name.c_str());
                    root.reset();
                    continue;
                }
                // No wanted class: the folder is read for units of any class.
                if (wanted && !unit_descriptor_t::is_derived_from(unit->get_descriptor(), wanted)) {
                    root.reset();
                    continue;
                }
                if (!out.grow_by(1)) {
                    msg_error("can't add more units to array! (directory : %s)", directory.c_str());
                    root.reset();
                    // The break leaves only the loop over roots; this false ends the loop over
                    // files, after the current file is deleted.
                    result = false;
                    break;
                }
                // Ownership passes to the array, while unit still points to the same object for
                // the callback.
                out[out.count() - 1] = std::move(root);
                if (kept)
                    kept(unit, entry.name);
            }
        }
        delete file;
    }
    delete listing;
    return result;
}

} // namespace kelvo
