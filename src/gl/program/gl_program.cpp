// The GL unit classes: attaching, loading the sources and their parameter blocks, the hardware
// operations handed to the current render context, and the vgl binding names.
#include "gl/program/gl_program.h"

#include "gl/module/gl_module.h"
#include "kernel/msg.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "render/front/gfx_front.h"

#include <cstring>

namespace kelvo {

// Defines a class's static descriptor, an attribute list holding just its end marker, and
// get_descriptor. The base's descriptor is passed by address, which forms the chain that
// is_kind_of tests in gl_item_params rely on.
#define GL_UNIT_DESCRIBE(cls, type_name, create, base)                                             \
    const unit_attribute_t cls::attributes[] = {{&cls::descriptor, 0, UAT_END, nullptr, ""}};      \
    const unit_descriptor_t cls::descriptor =                                                      \
        unit_describe(type_name, #cls, create, &base::descriptor, cls::attributes);                \
    const unit_descriptor_t* cls::get_descriptor() const {                                         \
        return &descriptor;                                                                        \
    }

// The two base classes pass a null create function, since only the concrete kinds below are
// instantiated through their descriptors.
GL_UNIT_DESCRIBE(gl_resource_u, "gl_resource", nullptr, resource_unit_u)
GL_UNIT_DESCRIBE(gl_program_u, "gl_program", nullptr, gl_resource_u)
GL_UNIT_DESCRIBE(vgl_u, "vgl", &unit_create<vgl_u>, gl_program_u)
GL_UNIT_DESCRIBE(ffix_u, "ffix", &unit_create<ffix_u>, gl_program_u)
GL_UNIT_DESCRIBE(vp_u, "vp", &unit_create<vp_u>, gl_program_u)
GL_UNIT_DESCRIBE(fp_u, "fp", &unit_create<fp_u>, gl_program_u)
GL_UNIT_DESCRIBE(nvrc_u, "nvrc", &unit_create<nvrc_u>, gl_program_u)
GL_UNIT_DESCRIBE(atifs_u, "atifs", &unit_create<atifs_u>, gl_program_u)
GL_UNIT_DESCRIBE(nvfp_u, "nvfp", &unit_create<nvfp_u>, gl_program_u)
GL_UNIT_DESCRIBE(nvtsrc_u, "nvtsrc", &unit_create<nvtsrc_u>, gl_resource_u)
GL_UNIT_DESCRIBE(glsl_u, "glsl", &unit_create<glsl_u>, gl_resource_u)
GL_UNIT_DESCRIBE(cg_u, "cg", &unit_create<cg_u>, gl_resource_u)
GL_UNIT_DESCRIBE(glsl_program_u, "glsl_program", &unit_create<glsl_program_u>, gl_resource_u)

#undef GL_UNIT_DESCRIBE

void gl_item_mark_loaded(c_item_t* item, uintptr_t handle) {
    // The flag is not tested first, so each call adds a hold. Calling this twice for one item
    // without gl_item_mark_freed between would leave one hold over, and the guard could not finish
    // stopping.
    item->hw_object = handle;
    item->flags |= C_ITEM_HW_VALID;
    if (vprocess_t* guard = gl_module_guard())
        guard->add_hold();
}

void gl_item_mark_freed(c_item_t* item) {
    // The flag stands for the hold taken at load, so a second call returns here and cannot drop a
    // hold that belongs to another item.
    if (!(item->flags & C_ITEM_HW_VALID))
        return;
    item->hw_object = 0;
    item->flags &= ~C_ITEM_HW_VALID;
    if (vprocess_t* guard = gl_module_guard())
        guard->drop_hold();
}

array_t<r_param_t>* gl_item_params(c_item_t* item) {
    resource_unit_u* unit = item ? item->unit.get() : nullptr;
    // The kind test is what makes the cast below valid: nvtsrc, glsl, cg and glsl_program units
    // derive straight from gl_resource_u and have no params. A null item or one without a unit
    // also gives null.
    if (!unit || !unit->is_kind_of(&gl_program_u::descriptor))
        return nullptr;
    return &static_cast<gl_program_u*>(unit)->params;
}

void gl_resource_u::attach_item(c_item_t* target) {
    resource_unit_u::attach_item(target);
    if (vprocess_t* guard = gl_module_guard()) {
        guard->add_hold();
        // Remembers that this unit really took a hold, because attaching without a guard takes
        // none and detach_item must then drop none.
        holds_guard = true;
    }
    target->hw_kind = item_kind();
}

void gl_resource_u::detach_item() {
    if (holds_guard) {
        if (vprocess_t* guard = gl_module_guard())
            guard->drop_hold();
        holds_guard = false;
    }
    // The base detaches last, mirroring attach_item, where it attaches first.
    resource_unit_u::detach_item();
}

bool gl_resource_u::load() {
    return false;
}

bool gl_resource_u::load_source() {
    // Success of the read alone is not enough: the item must also hold data afterwards.
    return item && ld_load_file(item) && item->holds_data();
}

void gl_resource_u::hw_load() {
    if (item)
        gfx_hw_load(item);
}

void gl_resource_u::hw_free() {
    if (!item)
        return;
    gfx_hw_free(item);
    // The flag is still set here only if the call above did not free the copy, so the bookkeeping
    // below runs at most once per copy.
    if (!(item->flags & C_ITEM_HW_VALID))
        return;
    // Compiled GLSL sources take no hold (glsl_compile_*); every other copy took one.
    if (item->hw_kind == GL_ITEM_GLSL || item->hw_kind == GL_ITEM_CG) {
        // Clears the same two fields as gl_item_mark_freed but leaves the guard alone; dropping a
        // hold here would take away one that another item still needs. A linked program
        // (GL_ITEM_GLSL_PROGRAM) goes through the other branch.
        item->flags &= ~C_ITEM_HW_VALID;
        item->hw_object = 0;
    } else {
        gl_item_mark_freed(item);
    }
}

// The program classes below override this with versions that read the file; this one reparses
// whatever the item already holds.
bool gl_program_u::load() {
    if (!item || !item->holds_data())
        return false;
    parse_params();
    return true;
}

bool gl_program_u::load_with_params() {
    if (!item || !ld_load_file(item))
        return false;
    parse_params();
    return true;
}

void gl_program_u::parse_params() {
    // Emptied first so that reloading replaces the old parameters instead of appending to them,
    // which would shift the indices that setters use.
    params.clear();
    // A failed parse is only logged, and both callers still return true.
    if (!r_param_parse_info(item, params))
        msg_error("unable to parse shader parameter info block (%s)", item->name());
}

bool vgl_u::load() {
    if (!load_with_params())
        return false;
    // vgl programs bind their parameters by name: the names become fixed-function codes.
    for (r_param_t& param : params) {
        if (param.kind != R_PARAM_CONSTANT)
            continue;
        // An index of -1 marks a binding to skip. A name that cannot be resolved also ends as -1,
        // so it is logged but does not fail the load. For example, the text "mv_matrix" with
        // length 9 turns the index into 1.
        for (r_param_t::binding_t& binding : param.bindings)
            if (binding.index != -1)
                binding.index = vgl_resolve_binding(binding.text.c_str(), binding.length);
    }
    return true;
}

bool ffix_u::load() {
    return load_with_params();
}
bool vp_u::load() {
    return load_with_params();
}
bool fp_u::load() {
    return load_with_params();
}
bool nvrc_u::load() {
    return load_with_params();
}
bool atifs_u::load() {
    return load_with_params();
}
bool nvfp_u::load() {
    return load_with_params();
}
// This and the three loads below belong to kinds without a parameter table, so they only read the
// source and require data to be present.
bool nvtsrc_u::load() {
    return load_source();
}
bool glsl_u::load() {
    return load_source();
}
bool cg_u::load() {
    return load_source();
}
bool glsl_program_u::load() {
    return load_source();
}

// Codes run from 0 to 45 without repeats, though the t_matrix rows sit out of numeric order. For
// texgen unit u and component c (s, t, r, q as 0 to 3), object_linear is 2 + u and its components
// 6 + 4u + c; eye_linear is 22 + u and 26 + 4u + c, so texgen[2].eye_linear.r is 26 + 8 + 2 = 36.
// The row count must match VGL_BINDING_NAMES: a missing row would leave a null name for strlen in
// vgl_resolve_binding.
const vgl_binding_name_t vgl_binding_names[VGL_BINDING_NAMES] = {
    {"p_matrix", 0},
    {"mv_matrix", 1},
    {"t_matrix[0]", 42},
    {"t_matrix[1]", 43},
    {"t_matrix[2]", 44},
    {"t_matrix[3]", 45},
    {"texgen[0].object_linear", 2},
    {"texgen[1].object_linear", 3},
    {"texgen[2].object_linear", 4},
    {"texgen[3].object_linear", 5},
    {"texgen[0].object_linear.s", 6},
    {"texgen[0].object_linear.t", 7},
    {"texgen[0].object_linear.r", 8},
    {"texgen[0].object_linear.q", 9},
    {"texgen[1].object_linear.s", 10},
    {"texgen[1].object_linear.t", 11},
    {"texgen[1].object_linear.r", 12},
    {"texgen[1].object_linear.q", 13},
    {"texgen[2].object_linear.s", 14},
    {"texgen[2].object_linear.t", 15},
    {"texgen[2].object_linear.r", 16},
    {"texgen[2].object_linear.q", 17},
    {"texgen[3].object_linear.s", 18},
    {"texgen[3].object_linear.t", 19},
    {"texgen[3].object_linear.r", 20},
    {"texgen[3].object_linear.q", 21},
    {"texgen[0].eye_linear", 22},
    {"texgen[1].eye_linear", 23},
    {"texgen[2].eye_linear", 24},
    {"texgen[3].eye_linear", 25},
    {"texgen[0].eye_linear.s", 26},
    {"texgen[0].eye_linear.t", 27},
    {"texgen[0].eye_linear.r", 28},
    {"texgen[0].eye_linear.q", 29},
    {"texgen[1].eye_linear.s", 30},
    {"texgen[1].eye_linear.t", 31},
    {"texgen[1].eye_linear.r", 32},
    {"texgen[1].eye_linear.q", 33},
    {"texgen[2].eye_linear.s", 34},
    {"texgen[2].eye_linear.t", 35},
    {"texgen[2].eye_linear.r", 36},
    {"texgen[2].eye_linear.q", 37},
    {"texgen[3].eye_linear.s", 38},
    {"texgen[3].eye_linear.t", 39},
    {"texgen[3].eye_linear.r", 40},
    {"texgen[3].eye_linear.q", 41},
};

// The lengths must agree before the bytes are compared, so "texgen[0].object_linear" (23
// characters) is not taken for "texgen[0].object_linear.s" (25). The comparison stays within
// length, but the error message prints text as a C string, so it must be null-terminated as well.
int32_t vgl_resolve_binding(const char* text, uint32_t length) {
    for (const vgl_binding_name_t& entry : vgl_binding_names)
        if (strlen(entry.name) == length && memcmp(entry.name, text, length) == 0)
            return entry.code;
    msg_error("[vgl] unable to resolve named binding (%s) in shader.", text);
    return -1;
}

} // namespace kelvo
