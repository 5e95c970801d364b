// The SII writer: collecting units by traversal mode, the reference check, the save hooks and
// the file.
#include "units/sii/unit_save.h"

#include "k3core/strings/strings_dyn.h"
#include "k3core/strings/strings_local.h"
#include "kernel/assert.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/sii/sii_format.h"
#include "units/sii/unit_save_local.h"
#include "units/unit_attribute_access.h"
#include "units/unit_base.h"
#include "units/unit_system.h"

namespace kelvo {

namespace {

// A range test: it holds only while the owner and link codes, single and array, stay next to each
// other in the enumeration.
bool is_pointer_code(uint32_t code) {
    return code >= UAT_OWNER_PTR && code <= UAT_LINK_PTR_ARRAY;
}

// Calls f (attribute, value) for every value of every pointer attribute (codes 47 to 50) of
// unit's class chain, own class first, in table and index order; links only when with_links.
// A value that cannot be read is logged and counts as null.
template <typename F>
void for_each_pointer(const unit_base_t* unit, bool with_links, F&& f) {
    for (const unit_descriptor_t* d = unit->get_descriptor(); d; d = d->parent) {
        // A class may have no attribute table at all, hence the null test; otherwise the table
        // runs up to its UAT_END entry.
        for (const unit_attribute_t* a = d->attributes; a && a->type != UAT_END; ++a) {
            const uint32_t code = a->type;
            // Leaving out links by comparison relies on the owner codes, single and array, lying
            // below UAT_LINK_PTR.
            if (!is_pointer_code(code) || (!with_links && code >= UAT_LINK_PTR)) {
                continue;
            }
            unit_base_t* value = nullptr;
            if (!unit_attr_type_is_array(a->type)) {
                if (!unit_attr_get_scalar(unit, a, value)) {
                    string_heap_t name;
                    unit->get_name(name);
                    msg_error("[unit] Failed to get scalar '%s' of unit '%s'", a->name,
                              name.c_str());
                    value = nullptr;
                }
                f(a, value);
                continue;
            }
            uint32_t count = 0;
            if (!unit_attr_get_size(unit, a, count)) {
                string_heap_t name;
                unit->get_name(name);
                msg_error("[unit] Failed to get size of '%s' of unit '%s'", a->name, name.c_str());
                // Without a size there are no elements to visit, so f is not called for this
                // attribute, whereas a single element that cannot be read is still passed on as
                // null.
                continue;
            }
            for (uint32_t i = 0; i < count; ++i) {
                if (!unit_attr_get_element(unit, a, i, value)) {
                    string_heap_t name;
                    unit->get_name(name);
                    msg_error("[unit] Failed to get element '%s' @%u of unit '%s'", a->name, i,
                              name.c_str());
                    value = nullptr;
                }
                f(a, value);
            }
        }
    }
}

// The verb in what completes the sentence: "prepare" for a failed pre_save, "recover" for a failed
// post_save.
void hook_message(const unit_base_t* unit, const char* what) {
    string_heap_t name;
    unit->get_name(name);
    msg_error("[unit] The unit '%s' (of type '%s') failed to %s itself for saving.", name.c_str(),
              unit->get_descriptor()->type_name, what);
}

} // namespace

unit_save_t::unit_save_t(file_t* file, uint32_t mode) : file(file), mode(mode) {}

// The visited flag lives in the units and outlasts the saver unless cleared, and a unit left
// flagged would be skipped by every later saver.
unit_save_t::~unit_save_t() {
    clear();
}

void unit_save_t::add(unit_base_t* unit) {
    if (!unit || !unit->is_alive() || (unit->flags & UNIT_FLAG_VISITED)) {
        return;
    }
    // Outside the restriction a unit is only referred to by name.
    if (depth > 0 && restriction && get_unit_system(unit->system_index()) != restriction) {
        return;
    }
    // Room is made before the flag is set, so a unit that could not be collected is not marked as
    // if it had been.
    if (!units.grow_by(1)) {
        string_heap_t name;
        unit->get_name(name);
        msg_error("[unit] Failed to collect the unit '%s' for saving.", name.c_str());
        return;
    }
    // Must be set before the pointers are followed, as it is what ends a cycle: if A links to B
    // and B back to A, the second add of A returns at the top.
    unit->flags |= UNIT_FLAG_VISITED;
    units[units.count() - 1] = unit;
    switch (mode) {
    case UTM_SINGLE:
        return;
    case UTM_OWNED_LOCAL:
    case UTM_ALL_LOCAL:
        // The outermost unit decides the system. Nested calls got past the test above, so with a
        // restriction in force they assign the same system again.
        restriction = get_unit_system(unit->system_index());
        ++depth;
        follow(unit);
        // Only the return of the outermost call lifts the restriction, so the next unit the caller
        // adds may belong to another system.
        if (--depth == 0) {
            restriction = nullptr;
        }
        return;
    case UTM_OWNED:
    case UTM_ALL:
        ++depth;
        follow(unit);
        --depth;
        return;
    default:
        K_FATAL("unit_save_t::add(): Unknown unit traversal mode.");
    }
}

void unit_save_t::follow(unit_base_t* unit) {
    // add and follow call each other until no new unit turns up. Null and already collected values
    // need no test here, since add ignores them.
    const bool with_links = mode == UTM_ALL_LOCAL || mode == UTM_ALL;
    for_each_pointer(unit, with_links,
                     [&](const unit_attribute_t*, unit_base_t* value) { add(value); });
}

void unit_save_t::clear() {
    // Uses stored() because get() yields null for a unit destroyed since it was collected. The
    // flags are cleared before the array is emptied, while the references still hold the memory.
    for (link_ptr_t<unit_base_t>& unit : units) {
        // The reference keeps the memory valid, dead or alive.
        unit.stored()->flags &= ~UNIT_FLAG_VISITED;
    }
    units.clear();
}

// A nameless unit outside the collection cannot be referred to: its automatic name would not
// exist when the file is read.
bool unit_save_t::references_writable() {
    bool ok = true;
    for (link_ptr_t<unit_base_t>& entry : units) {
        const unit_base_t* unit = entry.get();
        if (!unit) {
            continue;
        }
        // Links are included whatever the mode, because every pointer attribute is written even if
        // the traversal did not follow it. In mode UTM_OWNED, for example, a link to a nameless
        // unit that was not collected refuses the write. The loop goes on after a hit, so that one
        // attempt logs all such references.
        for_each_pointer(unit, true, [&](const unit_attribute_t* a, unit_base_t* value) {
            if (value && value->is_alive() && !(value->flags & UNIT_FLAG_VISITED) &&
                value->is_nameless()) {
                string_heap_t name;
                unit->get_name(name);
                msg_error("[unit] Attempt to serialise nameless unit - attribute '%s' of unit "
                          "'%s'",
                          a->name, name.c_str());
                ok = false;
            }
        });
    }
    return ok;
}

// The first failing pre_save undoes the hooks that ran: post_save from that unit back to the
// first.
bool unit_save_t::run_pre_save() {
    for (uint32_t i = 0; i < units.count(); ++i) {
        unit_base_t* unit = units[i].get();
        if (!unit || unit->pre_save()) {
            continue;
        }
        hook_message(unit, "prepare");
        // Counts down without an unsigned wrap: when the unit at index 2 fails, k takes the values
        // 2, 1 and 0. The failing unit gets its post_save too, and results are ignored because the
        // save has already failed.
        for (uint32_t k = i + 1; k-- > 0;) {
            if (unit_base_t* done = units[k].get()) {
                done->post_save();
            }
        }
        return false;
    }
    return true;
}

// Goes on after a failure, so that one unit's hook cannot keep the others from running.
bool unit_save_t::run_post_save() {
    bool ok = true;
    for (link_ptr_t<unit_base_t>& entry : units) {
        unit_base_t* unit = entry.get();
        if (unit && !unit->post_save()) {
            hook_message(unit, "recover");
            ok = false;
        }
    }
    return ok;
}

bool unit_save_t::write() {
    // The reference check comes first because it changes nothing: when it refuses, no hook has run
    // and there is nothing to undo.
    if (!references_writable() || !run_pre_save()) {
        return false;
    }
    sii_out_t out(file);
    out.put(SII_MAGIC_MARK, SII_MAGIC_LENGTH);
    out.put("\r\n{\r\n");
    for (link_ptr_t<unit_base_t>& entry : units) {
        if (const unit_base_t* unit = entry.get()) {
            sii_write_unit(out, unit);
        }
        // Only saves work: once failed is set, the output drops whatever follows, including the
        // closing brace below. The hooks still have to run, so this leaves the loop and not the
        // method.
        if (out.failed) {
            break;
        }
    }
    out.put("}\r\n");
    const bool written = out.flush();
    if (!written) {
        msg_error("[unit] Error while writing units to file '%s'", file->name.c_str());
    }
    // The order of the operands matters: with written first, a failed write would skip the
    // post_save hooks of units that were already prepared.
    return run_post_save() && written;
}

bool unit_save_file(const string& path, uint32_t mode, unit_base_t* const* units, uint32_t count) {
    file_t* file = fs_create_replacement(path);
    if (!file) {
        msg_error("[unit] Error while writing units to file '%s'", path.c_str());
        return false;
    }
    bool written;
    {
        // The inner scope destroys the saver before the file is committed, which clears the
        // visited flags and releases the units whatever the outcome.
        unit_save_t saver(file, mode);
        for (uint32_t i = 0; i < count; ++i) {
            saver.add(units[i]);
        }
        written = saver.write();
    }
    // Called after a failed write as well, with written telling which case it is, so the
    // replacement file is dealt with on both paths.
    if (!fs_commit_replacement(file, path, written)) {
        // A failed write() has already logged its cause; this message is for a commit that fails
        // after the text was written.
        if (written) {
            msg_error("[unit] Error while writing units to file '%s'", path.c_str());
        }
        return false;
    }
    return true;
}

} // namespace kelvo
