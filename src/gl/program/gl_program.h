// GL program units: the shader and program resources the GL context binds. Each unit writes
// the GL kind of its item (`gl_item_type_t`) into the item's hw_kind; the context dispatches
// hardware loads, binds and parameter setters on it.
//
// A unit keeps its whole source file as its item's data; the program kinds (`gl_program_u`)
// also parse the source's "#var" block into `params`, whose positions are the indices the
// context's uniform operations take. While attached to an item every unit holds the GL
// module's guard process, and every hardware copy holds it once more (gl_item_mark_loaded),
// so the module finishes stopping only after its resources.
//
// The hardware functions below are called by the GL context (gl_context_program.cpp) with the
// context current; they log their failures under "[gl]" and never stop the program.
#pragma once

#include "k3core/collections/arrays.h"
#include "kernel/mm/c_item.h"
#include "kernel/mm/resource_unit.h"
#include "render/formats/param/r_param.h"

#include <cstdint>

namespace kelvo {

struct gl_context_t;
struct gl_device_t;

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

// The data of a shader-pair item (kind 16): the two items it binds.
struct gl_shader_pair_t {
    c_item_t* vertex;
    c_item_t* fragment;
};

// Marks the item loaded: its hardware handle, flag C_ITEM_HW_VALID and one more hold on the GL
// module's guard process.
void gl_item_mark_loaded(c_item_t* item, uintptr_t handle);
// Undoes gl_item_mark_loaded: clears the flag and the handle and drops the hold.
void gl_item_mark_freed(c_item_t* item);

// The parameter table of a program item (its unit's `params`); null for other items.
array_t<r_param_t>* gl_item_params(c_item_t* item);

// "gl_resource": the base of every GL unit. Attaching holds the GL module's guard and writes
// the class's kind into the item; the hardware operations go to the current render context.
class gl_resource_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit gl_resource_u(unit_system_t* system) : resource_unit_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    void attach_item(c_item_t* target) override;
    void detach_item() override;
    // Nothing to load: false.
    bool load() override;
    void hw_load() override;
    // Through the current context; without one (its GL objects went with it) the item is only
    // marked freed.
    void hw_free() override;

    // The kind written into the item at attach; 0 for the abstract classes.
    virtual uint32_t item_kind() const { return 0; }

  protected:
    // Reads the whole file into the item: whether the data is there.
    bool load_source();

  private:
    bool holds_guard = false;
};

// "gl_program": a GL unit whose source carries a "#var" block.
class gl_program_u : public gl_resource_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit gl_program_u(unit_system_t* system) : gl_resource_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    // Parses the block of the data already read (no file read); false without data.
    bool load() override;

    array_dyn_t<r_param_t> params;

  protected:
    // Reads the file, then parses its block into params (emptied first). A block that does
    // not parse is logged and leaves the unit usable; false only when the file cannot be read.
    bool load_with_params();

  private:
    void parse_params();
};

#define GL_PROGRAM_UNIT(cls, base, kind)                                                           \
    class cls : public base {                                                                      \
      public:                                                                                      \
        static const unit_descriptor_t descriptor;                                                 \
        static const unit_attribute_t attributes[];                                                \
        explicit cls(unit_system_t* system) : base(system) {}                                      \
        const unit_descriptor_t* get_descriptor() const override;                                  \
        uint32_t item_kind() const override { return kind; }                                       \
        bool load() override;                                                                      \
    };

// ".vgl": parameters bound by name to fixed-function state (vgl_binding_names).
GL_PROGRAM_UNIT(vgl_u, gl_program_u, GL_ITEM_VGL)
// ".fgl": the fixed-function combiner language, compiled into a display list.
GL_PROGRAM_UNIT(ffix_u, gl_program_u, GL_ITEM_FFIX)
// ".vp" / ".fp": ARB vertex and fragment program text.
GL_PROGRAM_UNIT(vp_u, gl_program_u, GL_ITEM_VP)
GL_PROGRAM_UNIT(fp_u, gl_program_u, GL_ITEM_FP)
// ".nvrc": register combiners (kind 10 once its source shows a texture-shader section).
GL_PROGRAM_UNIT(nvrc_u, gl_program_u, GL_ITEM_NVRC)
// ".atifs": the ATI fragment shader language.
GL_PROGRAM_UNIT(atifs_u, gl_program_u, GL_ITEM_ATIFS)
// ".nvfp": NV fragment program text.
GL_PROGRAM_UNIT(nvfp_u, gl_program_u, GL_ITEM_NVFP)
// Register combiners with texture shaders, made by other units; no parameter block.
GL_PROGRAM_UNIT(nvtsrc_u, gl_resource_u, GL_ITEM_NVRC_TS)
// ".glsl" / ".cg": GLSL sources, compiled when a program is made from them.
GL_PROGRAM_UNIT(glsl_u, gl_resource_u, GL_ITEM_GLSL)
GL_PROGRAM_UNIT(cg_u, gl_resource_u, GL_ITEM_CG)
// A linked GLSL program, made by glsl_link_program on an anonymous item.
GL_PROGRAM_UNIT(glsl_program_u, gl_resource_u, GL_ITEM_GLSL_PROGRAM)

#undef GL_PROGRAM_UNIT

// The named bindings of vgl parameters, searched in table order, case-sensitively.
struct vgl_binding_name_t {
    const char* name;
    int32_t code;
};
inline constexpr uint32_t VGL_BINDING_NAMES = 46;
extern const vgl_binding_name_t vgl_binding_names[VGL_BINDING_NAMES];
// The code of a binding text; -1 with the error logged when the table lacks it.
int32_t vgl_resolve_binding(const char* text, uint32_t length);

// Whether the device has the extensions that programs of the kind are made, bound and set
// with. Kinds that need none (textures, ffix, vgl, shader pairs) always are.
bool gl_kind_supported(const gl_device_t& device, uint32_t kind);
// gl_kind_supported for the item's kind; false with an error naming the item and what was
// asked (action) when the device lacks it, so that no entry point it lacks is called.
bool gl_item_supported(const gl_context_t& context, const c_item_t* item, const char* action);

// Hardware loads and frees by kind (the vgl and texture kinds are handled by the context).
// A load answers whether the item is loaded now.
bool vp_hw_load(gl_context_t& context, c_item_t* item);
bool fp_hw_load(gl_context_t& context, c_item_t* item);
bool nvfp_hw_load(gl_context_t& context, c_item_t* item);
void vp_hw_free(gl_context_t& context, c_item_t* item);
void fp_hw_free(gl_context_t& context, c_item_t* item);
void nvfp_hw_free(gl_context_t& context, c_item_t* item);
// Display-list kinds 5, 9 and 10: deletes the list.
void ffix_hw_free(gl_context_t& context, c_item_t* item);
// Kinds 13-15: deletes the shader or program object.
void glsl_hw_free(gl_context_t& context, c_item_t* item);

// Binds by kind, loading first when needed. vp and fp answer true even when the load failed
// (the target then has no program); the others answer whether the item is bound.
bool vp_bind(gl_context_t& context, c_item_t* item);
bool fp_bind(gl_context_t& context, c_item_t* item);
bool nvfp_bind(gl_context_t& context, c_item_t* item);
// Kinds 5, 9, 10: calls the display list; every list ends with texture unit 0 active.
bool list_program_bind(gl_context_t& context, c_item_t* item);
// False, logged, for a program that is not linked.
bool glsl_program_bind(gl_context_t& context, c_item_t* item);

// GLSL sources compile into a shader object kept by their item: a later program creation
// reuses it. False, with the compiler's log, when the source does not compile.
bool glsl_compile_vertex(gl_context_t& context, c_item_t* item);
bool glsl_compile_fragment(gl_context_t& context, c_item_t* item);
// A new anonymous glsl_program item holding one reference for the caller, linked from the
// compiled objects of the count items; returned also when the link fails (not loaded then).
// Null only when no item can be made.
c_item_t* glsl_link_program(gl_context_t& context, uint32_t count, c_item_t* const* items);
// The GL location of a uniform of a linked program; -1 (logged when the program is linked)
// when absent.
int32_t glsl_uniform_location(gl_context_t& context, c_item_t* item, const char* name);

// A parameter setter: values are floats, matrices row after row; index is the parameter's
// position in the item's params (for GLSL programs the uniform location).
using gl_uniform_setter_t = void (*)(gl_context_t& context, c_item_t* item, uint32_t index,
                                     const float* values);
// The setter of each kind for a value type (shader::param_type_t); null, logged with the
// kind's text, for a type the kind does not take.
gl_uniform_setter_t vgl_setter_for(uint32_t type);
gl_uniform_setter_t ffix_setter_for(uint32_t type);
gl_uniform_setter_t vp_setter_for(uint32_t type);
gl_uniform_setter_t fp_setter_for(uint32_t type);
gl_uniform_setter_t nvrc_setter_for(uint32_t type);
gl_uniform_setter_t atifs_setter_for(uint32_t type);
gl_uniform_setter_t nvfp_setter_for(uint32_t type);
gl_uniform_setter_t glsl_setter_for(uint32_t type);

} // namespace kelvo
