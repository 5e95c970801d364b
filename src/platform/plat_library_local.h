// The test switches of plat_library.h, shared by both backends: the missing list and the table
// of entry points set by plat_library_set_export.
#pragma once

namespace kelvo {

// Whether the name is on the installed missing list (names compare case-insensitively).
bool plat_library_is_missing(const char* name);

// True when an entry point of the library of that name was set by plat_library_set_export;
// *address is then what was set (null: the entry is missing).
bool plat_library_override(const char* library, const char* entry, void** address);

// ASCII letters compare equal in either case.
bool plat_name_equal_nocase(const char* a, const char* b);

} // namespace kelvo
