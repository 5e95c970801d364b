// Binding triggers, and writing and applying binding sets.
#include "input/input_bind.h"
#include "input/input_local.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/def/def.h"

#include <cstring>
#include <strings.h>

namespace kelvo {
namespace {

// Keys of the layers; a mark of 1 means "nothing to do", 0 "bound now, in no set".
constexpr int32_t KEY_SYSTEM = 2, KEY_USER = 3, KEY_MODAL = 4;

// One entry per trigger for each binding kind.
struct marks_t {
    int32_t impulse[INP_TRIGGER_COUNT];
    int32_t command[INP_TRIGGER_COUNT];
};

// Gives every trigger its starting mark: 1 when there is no binding to remove, 0 when there is
// one. A 0 that survives the check passes belongs to a binding no set mentions. The index of a
// trigger has to be its place in inp_triggers, or marks would stay unset.
void build_marks(marks_t& marks) {
    for (const inp_trigger_t& t : inp_triggers) {
        marks.command[t.index] = !inp_has_command(t) ? 1 : 0;
        marks.impulse[t.index] = t.impulse ? 0 : 1;
    }
}

inp_trigger_t* find_set_trigger(const def_object_t* entry) {
    inp_trigger_t* trigger = inp_find_trigger(entry->name());
    if (!trigger)
        msg_warning("[inp] Unknown trigger name '%s'", entry->name());
    return trigger;
}

// A trigger whose binding changes while it is held adds nothing until it is released.
void suppress_if_held(inp_trigger_t* trigger) {
    if (trigger->active)
        trigger->suppressed = 1;
}

// An impulse entry counts when it has the key "impulse", empty (no impulse) or not.
bool has_impulse_key(const def_object_t* entry) {
    bool found = false;
    entry->for_each_key(
        [&](const char* key, const char*) { found = found || !strcmp(key, "impulse"); });
    return found;
}

// Check mode marks every trigger the set mentions: 1 when its binding is the set's already,
// else the key. Apply mode binds the triggers whose mark is the key. False when the set lacks
// one of its two objects or names an unknown trigger or impulse.
bool apply_binding_set(const def_t* tree, marks_t& marks, int32_t key, bool check) {
    // An absent layer counts as a valid set that mentions nothing.
    if (!tree)
        return true;
    const def_object_t* commands = tree->find("commands");
    const def_object_t* impulses = tree->find("impulses");
    if (!commands || !impulses)
        return false;
    bool ok = true;
    commands->scope()->for_each_object([&](const def_object_t* entry) {
        const char* command = entry->get_string("command");
        const bool privileged = entry->get_bool("privileged");
        const int32_t id = entry->get_int("id");
        inp_trigger_t* trigger = find_set_trigger(entry);
        if (!trigger) {
            ok = false;
            return;
        }
        int32_t& mark = marks.command[trigger->index];
        if (check) {
            // Overwrites the mark of an earlier layer, so the last set decides. With "a" bound
            // now, a system set with "a" gives 1, a user set with "b" turns that into 3, and a
            // modal set with "a" brings it back to 1, leaving the trigger untouched.
            const bool same = (trigger->privileged != 0) == privileged &&
                              !trigger->command.compare(string(command));
            mark = same ? 1 : key;
        } else if (mark == key) {
            suppress_if_held(trigger);
            inp_trigger_bind_command(trigger, command, privileged, id);
        }
    });
    impulses->scope()->for_each_object([&](const def_object_t* entry) {
        if (!has_impulse_key(entry))
            return;
        const char* name = entry->get_string("impulse");
        // An empty name is an order to unbind: the impulse stays null and the id is 0.
        // inp_write_bindings produces such entries for impulses taken away.
        const int32_t id = name[0] ? entry->get_int("id") : 0;
        inp_trigger_t* trigger = find_set_trigger(entry);
        inp_impulse_t* impulse = name[0] ? inp_find_impulse(name) : nullptr;
        if (name[0] && !impulse)
            msg_warning("[inp] Unknown impulse name '%s'", name);
        // The walk goes on after a bad entry, so one pass reports all the unknown names in the
        // set.
        if (!trigger || (name[0] && !impulse)) {
            ok = false;
            return;
        }
        int32_t& mark = marks.impulse[trigger->index];
        if (check) {
            // Ids matter only when there is an impulse; two unbound states are equal whatever id
            // the trigger still holds.
            mark = trigger->impulse == impulse && (!impulse || trigger->id == id) ? 1 : key;
        } else if (mark == key) {
            suppress_if_held(trigger);
            inp_trigger_bind_impulse(trigger, impulse, id);
            if (impulse)
                impulse->fired = 0;
        }
    });
    return ok;
}

void clear_trigger_state(inp_trigger_t& t) {
    inp_trigger_release(t);
    t.stamp = 0;
}

// A new object of the scope, entered into its table; null when memory runs out.
def_object_t* add_object(def_t* scope, const char* name) {
    def_object_t* object = scope->create_object(name);
    if (object && !scope->add_object(object)) {
        // The object is not in the scope's table yet, so it has to be deleted explicitly here.
        scope->delete_unadded(object);
        object = nullptr;
    }
    return object;
}

} // namespace

inp_trigger_t* inp_trigger_bind_impulse(inp_trigger_t* trigger, inp_impulse_t* impulse,
                                        int32_t id) {
    trigger->impulse = impulse;
    trigger->id = id;
    return trigger;
}

// A null command takes the binding away, as inp_apply_bindings does. If the assignment fails, the
// command is reset, so the old text cannot stay behind with the new privilege and id.
void inp_trigger_bind_command(inp_trigger_t* trigger, const char* command, bool privileged,
                              int32_t id) {
    if (!trigger->command.assign(string(command)))
        trigger->command = string_heap_t();
    trigger->privileged = privileged;
    trigger->id = id;
}

inp_trigger_t* inp_find_trigger_by_impulse(const inp_impulse_t* impulse,
                                           const inp_trigger_t* after) {
    // Passing the previous result as after continues the search behind it, until null: after index
    // 41 it goes on at 42. A null impulse finds the triggers without one.
    for (uint32_t n = after ? after->index + 1 : 0; n < INP_TRIGGER_COUNT; ++n)
        if (inp_triggers[n].impulse == impulse)
            return &inp_triggers[n];
    return nullptr;
}

inp_trigger_t* inp_find_trigger_by_command(const char* command, const inp_trigger_t* after) {
    if (!command)
        return nullptr;
    for (uint32_t n = after ? after->index + 1 : 0; n < INP_TRIGGER_COUNT; ++n) {
        const inp_trigger_t& t = inp_triggers[n];
        if (inp_has_command(t) && !strcasecmp(t.command.c_str(), command))
            return &inp_triggers[n];
    }
    return nullptr;
}

// Fills the tree with the current bindings in the form apply_binding_set reads. Both objects are
// created even when they stay empty, since a set lacking either is rejected.
bool inp_write_bindings(def_t* tree, const def_t* base) {
    tree->clear();
    def_object_t* commands = add_object(tree, "commands");
    def_object_t* impulses = commands ? add_object(tree, "impulses") : nullptr;
    bool ok = impulses != nullptr;
    for (uint32_t n = 0; ok && n < INP_TRIGGER_COUNT; ++n) {
        const inp_trigger_t& t = inp_triggers[n];
        // Sets refer to triggers by name, so one without a name could not be found again.
        if (!t.name[0])
            continue;
        if (t.impulse) {
            def_object_t* entry = add_object(impulses->scope(), t.name);
            ok = entry != nullptr;
            if (ok) {
                entry->set_string("impulse", t.impulse->name);
                if (t.id != 0)
                    entry->set_int("id", t.id);
            }
        }
        if (ok && inp_has_command(t)) {
            def_object_t* entry = add_object(commands->scope(), t.name);
            ok = entry != nullptr;
            if (ok) {
                entry->set_string("command", t.command.c_str());
                if (t.privileged)
                    entry->set_int("privileged", 1);
                if (t.id != 0)
                    entry->set_int("id", t.id);
            }
        }
    }
    // The base's bindings taken away since.
    const def_object_t* base_impulses = base ? base->find("impulses") : nullptr;
    if (ok && base_impulses)
        base_impulses->scope()->for_each_object([&](const def_object_t* entry) {
            const inp_trigger_t* trigger = inp_find_trigger(entry->name());
            // The walk cannot be cut short, so !ok makes the remaining calls do nothing after a
            // failure. A trigger that still has an impulse was written above. For the others an
            // empty entry is needed, because leaving them out would let the base's impulse come
            // back when both sets are applied.
            if (!ok || !trigger || trigger->impulse || !entry->get_string("impulse")[0])
                return;
            def_object_t* unbound = add_object(impulses->scope(), trigger->name);
            ok = unbound != nullptr;
            if (ok)
                unbound->set_string("impulse", "");
        });
    // A partly filled tree would look like a complete set with fewer bindings, so it is emptied.
    if (!ok)
        tree->clear();
    return ok;
}

// Works in three stages: check the sets, remove bindings no accepted set mentions, then bind what
// differs. A malformed system set stops it before anything has changed; a malformed user or modal
// set is left out and the others still apply.
bool inp_apply_bindings(const def_t* system, const def_t* user, const def_t* modal) {
    marks_t marks;
    build_marks(marks);
    const bool system_ok = apply_binding_set(system, marks, KEY_SYSTEM, true);
    const bool user_ok = apply_binding_set(user, marks, KEY_USER, true);
    const bool modal_ok = apply_binding_set(modal, marks, KEY_MODAL, true);
    if (!system_ok) {
        msg_error("[inp] Malformed system trigger bindings compiled in the application!");
        return false;
    }

    // Again over the sets that passed: each mark ends as 1, 0 or the key of the last set that
    // changes the binding.
    build_marks(marks);
    // The first round's marks cannot be reused: a rejected set may have left its key in them,
    // which would hide an earlier layer's change or keep an unmentioned binding from being
    // removed.
    apply_binding_set(system, marks, KEY_SYSTEM, true);
    if (user_ok)
        apply_binding_set(user, marks, KEY_USER, true);
    if (modal_ok)
        apply_binding_set(modal, marks, KEY_MODAL, true);

    // Has to run before the binding passes. Command and impulse share the trigger's id, so
    // removing an old impulse after binding a new command would reset that command's id to 0. The
    // state is cleared first, while the old binding is still on the trigger.
    for (inp_trigger_t& t : inp_triggers) {
        if (marks.command[t.index] == 0) {
            clear_trigger_state(t);
            inp_trigger_bind_command(&t, nullptr, false, 0);
        }
        if (marks.impulse[t.index] == 0) {
            clear_trigger_state(t);
            inp_trigger_bind_impulse(&t, nullptr, 0);
        }
    }

    // Each mark holds a single key, so at most one layer binds a given command or impulse, and a
    // held trigger is suppressed only if its binding really changes.
    if (!apply_binding_set(system, marks, KEY_SYSTEM, false)) {
        msg_error("[inp] Could not restore system bindings.");
        return false;
    }
    if (user_ok && !apply_binding_set(user, marks, KEY_USER, false)) {
        msg_error("[inp] Could not restore user bindings.");
        return false;
    }
    if (modal_ok && !apply_binding_set(modal, marks, KEY_MODAL, false)) {
        msg_error("[inp] Could not restore modal bindings.");
        return false;
    }
    return true;
}

bool inp_save_bindings(const def_t& tree, const char* path) {
    file_t* file = fs_create_replacement(path);
    if (!file) {
        msg_error("[inp] Unable to create the bindings file '%s'.", path);
        return false;
    }
    // The tree is written while the arguments are evaluated, so the commit is told whether the
    // write succeeded. The file is not used after this call.
    if (!fs_commit_replacement(file, path, tree.write(file, "", -1))) {
        msg_error("[inp] Unable to write the bindings file '%s'.", path);
        return false;
    }
    return true;
}

} // namespace kelvo
