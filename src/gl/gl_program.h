// GL program units: the shader and program resources the GL context binds. Each unit writes
// the GL kind of its item (`gl_item_type_t`) into the item's hw_kind; the context dispatches
// hardware loads, binds and parameter setters on it.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/mm/c_item.h"
#include "render/r_param.h"

#include <cstdint>

namespace kelvo {

enum gl_item_type_t : uint32_t {
    GL_ITEM_TEXTURE = 4,
    GL_ITEM_FFIX = 5,
    GL_ITEM_ATIFS = 6,
    GL_ITEM_VERTEX_OTHER = 7,
    GL_ITEM_NVFP = 8,
    GL_ITEM_NVRC = 9,
    GL_ITEM_NVRC_TS = 10,
    GL_ITEM_VP = 11,
    GL_ITEM_FP = 12,
    GL_ITEM_GLSL = 13,
    GL_ITEM_CG = 14,
    GL_ITEM_GLSL_PROGRAM = 15,
    GL_ITEM_SHADER_PAIR = 16,
    GL_ITEM_VGL = 17,
};

// Marks the item loaded: its hardware handle, flag C_ITEM_HW_VALID and one more hold on the GL
// module's guard process.
void gl_item_mark_loaded(c_item_t* item, uintptr_t handle);
// Undoes gl_item_mark_loaded: clears the flag and the handle and drops the hold.
void gl_item_mark_freed(c_item_t* item);

// The parameter table of a program item (its unit's `params`); null for other items.
array_t<r_param_t>* gl_item_params(c_item_t* item);

} // namespace kelvo
