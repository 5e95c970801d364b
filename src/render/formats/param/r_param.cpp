/*
 * Builds the list of parameters that a source text declares, one entry per name with its bindings
 * gathered under it. r_param_parse_info keeps the source item's data fixed while the text is
 * parsed, and rparam_add takes one binding at a time, filters it and either extends an entry or
 * appends a new one. The parser state's names map leads from a name to its position in the array,
 * so entries must not be moved or removed during a parse.
 */
#include "render/formats/param/r_param.h"
#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "render/formats/param/r_param_parse_local.h"

#include <cstring>
#include <utility>

namespace kelvo {

namespace {

// False, with an error naming the line, for a texture unit or an array slot the context does
// not have.
bool rparam_binding_in_range(const rparam_parser_t* p, const rparam_type_t& type, const char* name,
                             const rparam_binding_t& binding) {
    // Only texture units and attributes have a limit here; the other kinds pass unchecked.
    const bool unit = binding.kind == R_PARAM_TEXTURE_UNIT;
    if (!unit && binding.kind != R_PARAM_ATTRIBUTE)
        return true;
    const int32_t limit = unit ? R_TEXTURE_UNITS : R_ARRAY_SLOTS;
    // This tests the index before rparam_add narrows it to 32 bits, so a huge value cannot wrap
    // into the valid range.
    if (binding.index >= 0 && binding.index < limit)
        return true;
    msg_error("[param parse] %s : %s at line %u binds %s %lld; the %s are 0 to %d. The binding is "
              "skipped.",
              p->source, name, type.line, unit ? "texture unit" : "vertex array slot",
              static_cast<long long>(binding.index), unit ? "units" : "slots", limit - 1);
    return false;
}

} // namespace

// The filter on kind relies on the order of the enumeration: kinds after R_PARAM_ATTRIBUTE are
// dropped, so a kind that describes a parameter must not come after it. Rejected bindings are
// skipped without stopping the parse.
void rparam_add(rparam_parser_t* p, const rparam_type_t& type, const char* name,
                const rparam_binding_t& binding) {
    // Varyings and outputs describe no parameter.
    if (binding.kind > R_PARAM_ATTRIBUTE)
        return;
    if (!rparam_binding_in_range(p, type, name, binding))
        return;
    array_t<r_param_t>& params = *p->params;
    r_param_t::binding_t entry;
    // Constant indices keep the low 32 bits of what the source gave.
    entry.index = static_cast<int32_t>(binding.index);
    entry.text = binding.text;
    entry.length = entry.text.length();

    // The map is filled at the first binding that gets this far, so entries the array held before
    // the parse are found and extended too.
    if (!p->names_indexed) {
        p->names_indexed = true;
        p->names.reserve(params.count());
        for (uint32_t i = 0; i < params.count(); ++i)
            p->names.emplace(params[i].name.c_str(), i); // an earlier one of a name stays
    }
    const auto found = p->names.find(name);
    if (found != p->names.end()) {
        r_param_t& param = params[found->second];
        // A repeated name must agree in type and count, or its new binding is refused and the
        // entry stays as it was. The kind is not compared: the entry keeps that of its first
        // binding.
        if (param.type != type.value || param.count != binding.count) {
            msg_error("[param parse] %s : %s with ambiguous types!", p->source, name);
            return;
        }
        // Inserting at position count() puts the binding at the end, which keeps the order of
        // declaration.
        param.bindings.prepend_move(param.bindings.count(), std::move(entry));
        return;
    }
    r_param_t param;
    param.type = type.value;
    param.count = binding.count;
    param.name = name;
    param.kind = binding.kind;
    // The position is taken before the insertion raises the count. The name enters the map only if
    // both insertions succeed, so the map does not point at a missing entry.
    const uint32_t index = params.count();
    if (param.bindings.prepend_move(0, std::move(entry)) &&
        params.prepend_move(index, std::move(param)))
        p->names.emplace(name, index);
}

void rparam_syntax_error(const rparam_parser_t* p, const char* message) {
    msg_error("[param parse] %s in (%s) at line %d - token [%s]", message, p->source, int(p->line),
              p->last_token);
}

bool r_param_parse_info(c_item_t* source, array_t<r_param_t>& params) {
    // A failed fix_data returns here, so unfix_data below runs only after a successful fix,
    // whether or not the text parses.
    if (!source || !source->fix_data())
        return false;
    const bool ok = r_param_parse_text(static_cast<const char*>(source->data), source->size,
                                       source->name(), params);
    source->unfix_data();
    return ok;
}

int32_t r_param_find(const array_t<r_param_t>& params, const char* name) {
    const size_t length = strlen(name);
    for (uint32_t i = 0; i < params.count(); ++i) {
        const string_heap_t& candidate = params[i].name;
        // Equal lengths are required first, which keeps memcmp inside both strings and stops
        // "color" from matching "color2". The first match wins, as in the map of rparam_add.
        if (candidate.length() == length && memcmp(candidate.c_str(), name, length) == 0)
            return int32_t(i);
    }
    return -1;
}

} // namespace kelvo
