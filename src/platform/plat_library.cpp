/*
 * Answers which library entry points are replaced and which libraries count as missing. Setting an
 * export fills an existing row of a fixed table, and later lookups answer from that row. Library
 * names compare without ASCII case, entry names exactly.
 */
#include "platform/plat_library.h"
#include "platform/plat_library_local.h"

#include <cstring>

namespace kelvo {
namespace {

// The entry points the engine imports by library name. A test sets one to its own function, or
// to null to take it away; once set, it is served before the library's own.
struct library_override_t {
    const char* library;
    const char* entry;
    void* address;
    // Tells an entry taken away from one never touched, as address is null in both.
    bool set;
};

library_override_t overrides[] = {
    {"d3d9.dll", "Direct3DCreate9", nullptr, false},
    {"d3d9.dll", "Direct3DCreate9Ex", nullptr, false},
    {"dinput8.dll", "DirectInput8Create", nullptr, false},
    {"dsound.dll", "DirectSoundCreate8", nullptr, false},
    {"dsound.dll", "DirectSoundEnumerateA", nullptr, false},
};

// Only the caller's pointer is kept, so the array and its strings must outlive their use here.
const char* const* missing_names = nullptr;
uint32_t missing_count = 0;

library_override_t* override_of(const char* library, const char* entry) {
    if (!library || !entry)
        return nullptr;
    for (library_override_t& o : overrides)
        if (plat_name_equal_nocase(o.library, library) && strcmp(o.entry, entry) == 0)
            return &o;
    return nullptr;
}

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

bool plat_name_equal_nocase(const char* a, const char* b) {
    for (; *a && lower_ascii(*a) == lower_ascii(*b); ++a, ++b) {
    }
    // Equal only when both end together: "ab" against "abc" stops at the terminator and compares 0
    // with 'c'.
    return lower_ascii(*a) == lower_ascii(*b);
}

bool plat_library_is_missing(const char* name) {
    for (uint32_t i = 0; i < missing_count; ++i)
        if (plat_name_equal_nocase(missing_names[i], name))
            return true;
    return false;
}

bool plat_library_override(const char* library, const char* entry, void** address) {
    const library_override_t* o = override_of(library, entry);
    // False leaves *address unwritten; true with a null address means the entry was taken away.
    if (!o || !o->set)
        return false;
    *address = o->address;
    return true;
}

bool plat_library_set_export(const char* library, const char* entry, void* address) {
    library_override_t* o = override_of(library, entry);
    if (!o)
        return false;
    o->address = address;
    o->set = true;
    return true;
}

void plat_library_set_missing(const char* const* names, uint32_t count) {
    missing_names = names;
    // A null list counts as empty whatever count says, so plat_library_is_missing never indexes
    // it.
    missing_count = names ? count : 0;
}

} // namespace kelvo
