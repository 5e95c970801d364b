// Definition units kept as ".sii" files in a folder of the virtual file system.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/string.h"
#include "ufs/ufs.h"
#include "units/unit_ptr.h"
#include "units/unit_structs.h"

namespace kelvo {

// The listing (full paths) of a folder of the virtual file system; null when the path is missing,
// is not a folder, or cannot be listed (a missing folder would list as empty). The caller
// deletes it.
fs_list_t* unit_folder_list(const string& directory);
// True when name ends with ".sii", compared case-sensitively.
bool unit_file_is_sii(const char* name);

// Appends to out every unit of the folder's ".sii" files (the suffix compared case-sensitively,
// sub-folders skipped, files in listing order, units in file order) whose class is wanted or
// derives from it (every unit when wanted is null), and every unit proxy; other units are
// destroyed without a message, units that failed to load are dropped with "Unable to load unit
// defined in %s". Units are created in the default unit system. False, with "can't init unit
// directory (%s)", when the folder cannot be listed, and with "can't add more units to array!
// (directory : %s)" when out cannot grow (units appended before stay). kept, when given, is told
// every unit appended with the path of its file.
using unit_directory_kept_t = void (*)(unit_base_t* unit, const string& path);
bool load_unit_directory(array_dyn_t<owner_ptr_t<unit_base_t>>& out,
                         const unit_descriptor_t* wanted, const string& directory,
                         unit_directory_kept_t kept = nullptr);

} // namespace kelvo
