/*
 * Carries out what the `.def` grammar recognises: opening and closing objects, storing pairs and
 * attaching external definitions. The state travels in the def_parser_t held by the scanner. A
 * header saves the surrounding scope and object on a stack and enters the new object, pairs go to
 * the object now open, and the end of the object restores what was saved. The file budget is
 * shared by parses nested inside each other, so it bounds an outermost load as a whole.
 */
#include "kernel/assert.h"
#include "kernel/msg.h"
#include "units/def/def_parse_local.h"

namespace kelvo {
namespace {

// Both counters are plain statics without a lock: parses may nest, but must not run on two threads
// at once.
uint32_t def_load_nesting = 0;
uint32_t def_load_files = 0;

} // namespace

def_load_scope_t::def_load_scope_t() {
    // Only the step from 0 to 1 clears the file count; a nested parse goes on counting where the
    // outer one stands.
    if (def_load_nesting++ == 0)
        def_load_files = 0;
}

def_load_scope_t::~def_load_scope_t() {
    --def_load_nesting;
}

bool def_load_take_file(const def_parser_t* p, const char* prefix) {
    if (def_load_files < DEF_LOAD_FILES_MAX) {
        ++def_load_files;
        return true;
    }
    msg_error("%s %s:%u too many files opened by one load (at most %u)", prefix, p->file.c_str(),
              p->line, DEF_LOAD_FILES_MAX);
    return false;
}

bool def_resolve_path(const char* folder, const char* path, string_heap_t& out) {
    // Only a leading '/' makes a path absolute. Folder "units" and "tank.def" give
    // "units/tank.def".
    const bool ok = path[0] == '/' ? out.assign(path) : out.format("%s/%s", folder, path);
    return ok && out.length() <= DEF_NAME_MAX;
}

void def_parse_error(void* scanner, const char* message) {
    const def_parser_t* p = def_get_extra(scanner);
    msg_error("[def parse] %s:%u %s [ token '%s' ]\n", p->file.c_str(), p->line, message,
              p->last_token);
}

bool def_action_extdefs(void* scanner, const char* text) {
    def_parser_t* p = def_get_extra(scanner);
    string_heap_t path;
    if (!def_resolve_path(p->folder.c_str(), text, path)) {
        msg_error("[def parse] %s:%u path of external definitions longer than %u characters: '%s'",
                  p->file.c_str(), p->line, DEF_NAME_MAX, text);
        return false;
    }
    // The budget is taken before loading, so a file that then fails to load has still used up one
    // of its places.
    if (!def_load_take_file(p, "[def parse]") || p->scope->add_extdefs(path.c_str()) == 0) {
        msg_error("[def parse] %s:%u error loading external definitions from '%s'", p->file.c_str(),
                  p->line, path.c_str());
        return false;
    }
    return true;
}

bool def_action_header(void* scanner, const char* name, const char* base_text) {
    def_parser_t* p = def_get_extra(scanner);
    def_t* scope = p->scope;
    // A block of an object that exists already reopens it.
    def_object_t* object = scope->find(name);
    const bool created = !object;
    // The new object stays out of the table until its base is found and copied. The base lookup
    // therefore cannot meet it: for a new `a : a` it finds an `a` from the external definitions or
    // nothing, and a failure needs no removal from the table.
    if (created && !(object = scope->create_object(name)))
        return false;
    if (base_text) {
        const def_object_t* base = scope->find(base_text, -1, true);
        if (!base) {
            msg_error("[def parse] %s:%u inheritance from non-existing object '%s'",
                      p->file.c_str(), p->line, base_text);
            if (created)
                scope->delete_unadded(object);
            return false;
        }
        object->inherit(*base, base_text);
    }
    if (created && !scope->add_object(object)) {
        scope->delete_unadded(object);
        return false;
    }
    // 32 objects may be open inside each other; the header of a 33rd fails the parse before the
    // stack is written past its end.
    if (p->scope_depth == DEF_SCOPE_DEPTH_MAX) {
        def_parse_error(scanner, "dpair stack overflow");
        return false;
    }
    p->scopes[p->scope_depth++] = {p->scope, p->object};
    p->scope = object->scope();
    p->object = object;
    return true;
}

void def_action_end_object(void* scanner) {
    def_parser_t* p = def_get_extra(scanner);
    if (p->scope_depth == 0) {
        def_parse_error(scanner, "dpair stack underflow");
        return;
    }
    const def_parser_t::scope_entry_t& entry = p->scopes[--p->scope_depth];
    p->scope = entry.scope;
    p->object = entry.object;
}

void def_action_pair(void* scanner, const char* key, const char* value) {
    def_parser_t* p = def_get_extra(scanner);
    K_ASSERT(p->object, "The grammar allows pairs only inside objects.");
    // A key given twice in a block keeps its last value.
    p->object->set_string(key, value);
}

void def_string_release(void* scanner, chunk_space_t::chunk_t* text) {
    def_get_extra(scanner)->strings.free(text);
}

} // namespace kelvo
