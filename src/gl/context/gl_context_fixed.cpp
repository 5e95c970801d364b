// The GL context's fog, lights, texture-coordinate generation, matrices, viewport, queries,
// render path and reset, and its life in the device's context list.
#include "gl/context/gl_context.h"

#include "gl/module/gl_device.h"
#include "kernel/msg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvo {
namespace {

gl_vec4_t vec4_of(const vec4_t& v) {
    return gl_vec4_t{{v.x, v.y, v.z, v.w}};
}

} // namespace

// Sends the fog settings that differ from those applied. A null record switches fog off; a mode
// above 2 returns early and leaves fog as it was.
void gl_context_t::set_fog(const r_fog_t* record) {
    if (!record) {
        set_switch(fog, GL_FOG, false);
        return;
    }
    if (record->mode > 2)
        return;
    if (fog_color.set(vec4_of(record->color)))
        gl.glFogfv(GL_FOG_COLOR, fog_color.applied.v);
    GLenum mode = GL_LINEAR;
    // Start and end matter only to linear fog and density only to the exponential modes, so the
    // other group is left untouched.
    if (record->mode == 0) {
        if (fog_start.set(record->start))
            gl.glFogf(GL_FOG_START, record->start);
        if (fog_end.set(record->end))
            gl.glFogf(GL_FOG_END, record->end);
    } else {
        // Both exponential modes are the squared one.
        if (fog_density.set(record->density))
            gl.glFogf(GL_FOG_DENSITY, record->density);
        mode = GL_EXP2;
    }
    if (fog_mode.set(mode))
        gl.glFogi(GL_FOG_MODE, GLint(mode));
    set_switch(fog, GL_FOG, true);
}

// Loads one of the eight fixed-function lights and enables it, or disables it when light is null.
// An index of 8 or more is ignored. Values are sent on each call without comparing them with
// earlier ones.
void gl_context_t::gfx_light(uint32_t index, const r_light_t* light) {
    if (index >= 8)
        return;
    const enable_t which = enable_t(ENABLE_LIGHT0 + index);
    if (!light) {
        gfx_disable(which);
        return;
    }
    const GLenum name = GL_LIGHT0 + index;
    // The position is taken in eye space: sent with an identity model-view.
    if (matrix_mode.set(GL_MODELVIEW))
        gl.glMatrixMode(GL_MODELVIEW);
    // The push and pop keep the model-view GL had before, so the matrix remembered in modelview
    // still matches GL.
    gl.glPushMatrix();
    gl.glLoadIdentity();
    // GL reads four floats from this address, so the vector's components must lie one after
    // another.
    gl.glLightfv(name, GL_POSITION, &light->position.x);
    // A w of 0 makes the light directional. GL then applies no distance attenuation, and the spot
    // and attenuation values last sent stay in place.
    if (light->position.w != 0.0f) {
        gl.glLightfv(name, GL_SPOT_DIRECTION, &light->spot_direction.x);
        gl.glLightf(name, GL_SPOT_CUTOFF, light->spot_cutoff);
        gl.glLightf(name, GL_SPOT_EXPONENT, light->spot_exponent);
        gl.glLightf(name, GL_CONSTANT_ATTENUATION, light->constant_attenuation);
        gl.glLightf(name, GL_LINEAR_ATTENUATION, light->linear_attenuation);
        gl.glLightf(name, GL_QUADRATIC_ATTENUATION, light->quadratic_attenuation);
    }
    gl.glLightfv(name, GL_DIFFUSE, &light->diffuse.x);
    gl.glLightfv(name, GL_AMBIENT, &light->ambient.x);
    gl.glLightfv(name, GL_SPECULAR, &light->specular.x);
    gl.glPopMatrix();
    gfx_enable(which);
}

// Sets the generation mode of one texture coordinate and switches generation on. Bad arguments are
// reported before any state changes.
void gl_context_t::gfx_texgen(uint32_t unit, texgen_coord_t coord, texgen_mode_t mode) {
    static const GLenum modes[] = {GL_OBJECT_LINEAR, GL_EYE_LINEAR, GL_SPHERE_MAP, GL_NORMAL_MAP,
                                   GL_REFLECTION_MAP};
    if (mode > TEXGEN_REFLECTION_MAP) {
        msg_error("[gl] Unknown texgen mode %d", int(mode));
        return;
    }
    if (unit >= texcoord_units() || coord > TEXGEN_Q) {
        msg_error("[gl] texgen: texture unit %u or coordinate %d out of range", unit, int(coord));
        return;
    }
    gl_unit_state_t& state = units[unit];
    if (state.texgen_mode[coord].set(modes[mode])) {
        select_unit(unit);
        // GL_S to GL_Q are consecutive, as are the matching enables, so coord works as an offset
        // from the first.
        gl.glTexGeni(GL_S + coord, GL_TEXTURE_GEN_MODE, GLint(modes[mode]));
    }
    // Marked even when nothing had to be sent, so the flush looks at this unit in either case.
    units_to_flush |= 1u << unit;
    if (state.texgen_enable[coord].set(1)) {
        select_unit(unit);
        gl.glEnable(GL_TEXTURE_GEN_S + coord);
    }
}

// Object planes are compared with the last one and sent on a change. Eye planes go out on each
// call with no record kept, and any other kind is ignored.
void gl_context_t::gfx_texgen_plane(uint32_t unit, texgen_coord_t coord, texgen_plane_t kind,
                                    const vec4_t& value) {
    if (unit >= texcoord_units() || coord > TEXGEN_Q) {
        msg_error("[gl] texgen: texture unit %u or coordinate %d out of range", unit, int(coord));
        return;
    }
    const gl_vec4_t plane = vec4_of(value);
    if (kind == TEXGEN_OBJECT_PLANE) {
        if (units[unit].object_plane[coord].set(plane)) {
            select_unit(unit);
            gl.glTexGenfv(GL_S + coord, GL_OBJECT_PLANE, plane.v);
        }
    } else if (kind == TEXGEN_EYE_PLANE) {
        // The eye plane is transformed by the model-view in force: given with identity.
        if (matrix_mode.set(GL_MODELVIEW))
            gl.glMatrixMode(GL_MODELVIEW);
        // GL multiplies an eye plane by the inverse of the current model-view. Under identity it
        // is stored as given, and the pop brings the old matrix back.
        gl.glPushMatrix();
        gl.glLoadIdentity();
        select_unit(unit);
        gl.glTexGenfv(GL_S + coord, GL_EYE_PLANE, plane.v);
        gl.glPopMatrix();
    }
}

void gl_context_t::gfx_texture_matrix(uint32_t unit, const mat4_t& matrix) {
    // The unit needs no check here: select_matrix refuses modes past the eighth texture matrix and
    // units the device does not have.
    gfx_matrix_load(matrix_mode_t(MATRIX_TEXTURE0 + unit), matrix);
}

// Sends a matrix to the stack chosen by select_matrix, which must have run first.
void gl_context_t::load_matrix(const mat4_t& matrix) {
    if (gl_device()->has(GLCAP_TRANSPOSE_MATRIX) && gl.glLoadTransposeMatrixf) {
        gl.glLoadTransposeMatrixf(matrix.m);
        return;
    }
    // The engine's matrices are the transpose of GL's column order.
    mat4_t transposed;
    // The element at row 0, column 3 moves from m[3] to m[12], which is where GL's column order
    // keeps the x translation.
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t column = 0; column < 4; ++column)
            transposed.m[column * 4 + row] = matrix.m[row * 4 + column];
    gl.glLoadMatrixf(transposed.m);
}

// Chooses the stack for the next matrix call. For a texture matrix it also selects the unit and
// records whether a matrix or identity is about to be loaded. False means an error was reported
// and the caller must send nothing.
bool gl_context_t::select_matrix(matrix_mode_t mode, bool loaded) {
    if (mode > MATRIX_TEXTURE0 + 7) {
        msg_error("[gl] incorrect matrix mode");
        return false;
    }
    GLenum gl_mode = mode == MATRIX_MODELVIEW ? GL_MODELVIEW : GL_PROJECTION;
    if (mode >= MATRIX_TEXTURE0) {
        // A loaded texture matrix is a change for this draw; identity is the default again.
        const uint32_t unit = mode - MATRIX_TEXTURE0;
        if (unit >= texcoord_units()) {
            msg_error("[gl] texture matrix of unit %u out of range", unit);
            return false;
        }
        // The texture matrix stack belongs to the active unit, so the unit has to be selected
        // before the load.
        select_unit(unit);
        units_to_flush |= 1u << unit;
        gl_switch_t& identity = units[unit].texture_matrix_identity;
        identity.applied = loaded ? 0 : 1;
        identity.changed = loaded ? 1 : 0;
        identity.touched = loaded ? 1 : 0;
        gl_mode = GL_TEXTURE;
    }
    if (matrix_mode.set(gl_mode))
        gl.glMatrixMode(gl_mode);
    return true;
}

void gl_context_t::gfx_matrix_load(matrix_mode_t mode, const mat4_t& matrix) {
    if (mode == MATRIX_MODELVIEW || mode == MATRIX_PROJECTION) {
        // The same matrix again (bit for bit) is not sent.
        mat4_t& sent = mode == MATRIX_MODELVIEW ? modelview : projection;
        uint8_t& known = mode == MATRIX_MODELVIEW ? modelview_known : projection_known;
        // The byte comparison treats 0.0 and -0.0 as different, which costs at most an extra load.
        // Texture matrices have no such record and are sent on each call.
        if (known && memcmp(sent.m, matrix.m, sizeof matrix.m) == 0)
            return;
        if (!select_matrix(mode, true))
            return;
        load_matrix(matrix);
        // Recorded only after the load, so a refused mode leaves the old record valid.
        sent = matrix;
        known = 1;
        return;
    }
    if (select_matrix(mode, true))
        load_matrix(matrix);
}

// Always sends the load, then records identity, so loading an identity matrix straight after is
// skipped.
void gl_context_t::gfx_matrix_identity(matrix_mode_t mode) {
    if (!select_matrix(mode, false))
        return;
    gl.glLoadIdentity();
    if (mode == MATRIX_MODELVIEW || mode == MATRIX_PROJECTION) {
        mat4_t& sent = mode == MATRIX_MODELVIEW ? modelview : projection;
        sent = mat4_t{};
        sent.set_diagonal(1.0f);
        (mode == MATRIX_MODELVIEW ? modelview_known : projection_known) = 1;
    }
}

namespace {

// A viewport edge in whole pixels. Edges come from callers' floats, which may be unset (the
// empty view's FLT_MAX), huge or NaN: they are held to a range every size fits in.
int32_t viewport_pixel(float edge) {
    // 1 << 24 is 16777216, exact in a float. The difference of two edges is at most twice that and
    // fits an int32_t. Clamping comes before the cast because converting an out-of-range float to
    // an integer is undefined.
    constexpr float limit = 1 << 24;
    return std::isnan(edge) ? 0 : int32_t(std::clamp(edge, -limit, limit));
}

} // namespace

// Applies the viewport, depth range, scissor and winding of a view, and keeps the view for query.
void gl_context_t::set_viewport(const viewport_t& view) {
    viewport = view;
    // Low edges round down and high edges round up, so partly covered pixels are included: left
    // 10.5 and right 20.2 become 10 and 21, a width of 11.
    const int32_t left = viewport_pixel(std::floor(view.left));
    const int32_t bottom = viewport_pixel(std::floor(view.bottom));
    // An empty view draws nothing: its size is 0, never negative.
    const int32_t right = std::max(viewport_pixel(std::ceil(view.right)), left);
    const int32_t top = std::max(viewport_pixel(std::ceil(view.top)), bottom);
    gl.glViewport(left, bottom, right - left, top - bottom);
    gl.glDepthRange(std::clamp(view.depth_min, 0.0f, 1.0f), std::clamp(view.depth_max, 0.0f, 1.0f));

    // The view's own scissor is used if it has one, otherwise the rounded viewport. The
    // initialiser order is left, right, top, bottom, with top the larger value because GL counts
    // up from the bottom.
    rectangle_t<int> scissor =
        view.scissor ? view.scissor_rect : rectangle_t<int>{left, right, top, bottom};
    // When the scissor and the clip do not overlap, the empty box keeps anything from being drawn.
    if (!scissor.intersect(clip))
        scissor = {0, 0, 0, 0};
    gl.glScissor(scissor.left, scissor.bottom, scissor.right - scissor.left,
                 scissor.top - scissor.bottom);
    scissor_box = scissor;
    if (!scissor_known_on) {
        gl.glEnable(GL_SCISSOR_TEST);
        scissor_known_on = 1;
    }
    // A mirrored view flips the winding; the front-face cell keeps the unmirrored value.
    gl.glFrontFace(view.mirror ? GL_CCW : GL_CW);
}

// Answers a state question by writing to out, whose type must suit the attribute: bool for the two
// capabilities, viewport_t for the viewport, uint32_t for a statistic. An unknown attribute
// returns false and leaves out untouched.
bool gl_context_t::query(uint32_t attribute, void* out) {
    const gl_device_t* owner = gl_device();
    switch (attribute) {
    case R_QUERY_BASIC_CAPS:
        *static_cast<bool*>(out) = owner->has(GLCAP_CUBE_MAP);
        return true;
    case R_QUERY_CONSTANT_BLEND:
        *static_cast<bool*>(out) = owner->has(GLCAP_BLEND_COLOR);
        return true;
    case R_QUERY_VIEWPORT:
        *static_cast<viewport_t*>(out) = viewport;
        return true;
    default:
        // Statistics are numbered in the order of the stats array, so the first one reads
        // stats[0].
        if (attribute >= R_QUERY_STAT_FIRST && attribute <= R_QUERY_STAT_LAST) {
            *static_cast<uint32_t*>(out) = stats[attribute - R_QUERY_STAT_FIRST];
            return true;
        }
        msg_error("[gl] unknown attribute queried");
        return false;
    }
}

void gl_context_t::set_path(gfx_path_t new_path) {
    make_current();
    path = new_path;
}

// Unbinds shaders, program objects and textures so that other code can use GL, then forgets what
// was applied. The unset shaders are flushed first; program targets still marked as bound after
// that are disabled directly.
void gl_context_t::reset_state() {
    gfx_vertex_shader(nullptr);
    gfx_fragment_shader(nullptr);
    gfx_program_use(nullptr);
    flush_state();
    const struct {
        // A reference, so clearing it in the loop changes the context's own flag.
        uint8_t& bound;
        GLenum target;
    } programs[] = {
        {arb_vertex_program_bound, GL_VERTEX_PROGRAM_ARB},
        {arb_fragment_program_bound, GL_FRAGMENT_PROGRAM_ARB},
        {nv_fragment_program_bound, GL_FRAGMENT_PROGRAM_NV},
        {ati_fragment_shader_bound, GL_FRAGMENT_SHADER_ATI},
    };
    for (const auto& program : programs) {
        if (program.bound) {
            gl.glDisable(program.target);
            program.bound = 0;
        }
    }
    static const GLenum targets[5] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE,
                                      GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP};
    const uint32_t samplers = sampler_units();
    // Read before path is set to none below, since it depends on the path that was in use.
    const bool fixed_function = gfx_path_uses_texture_enables(path);
    for (uint32_t unit = 0; unit < samplers; ++unit) {
        gl_unit_state_t& state = units[unit];
        // A unit with no texture bound and none enabled needs no call, nor to be selected.
        const bool bound = std::any_of(std::begin(state.bound), std::end(state.bound),
                                       [](const c_item_t* item) { return item != nullptr; });
        if (!bound && !(fixed_function && state.enabled_target.applied))
            continue;
        // Binding and disabling a texture act on the active unit.
        select_unit(unit);
        for (uint32_t target = 0; target < 5; ++target) {
            if (state.bound[target]) {
                gl.glBindTexture(targets[target], 0);
                state.bound[target] = nullptr;
            }
        }
        if (fixed_function && state.enabled_target.applied) {
            gl.glDisable(state.enabled_target.applied);
            state.enabled_target.restore();
        }
    }
    path = GFX_PATH_NONE;
    // Whoever draws next may change GL state behind the context.
    forget_applied_state();
}

// Makes later calls send state again instead of trusting the records. It changes no GL state
// itself; array pointers lose known, so bind_slot sends them anew.
void gl_context_t::forget_applied_state() {
    projection_known = 0;
    modelview_known = 0;
    scissor_known_on = 0;
    forget_cleared();
    forget_local_params(GL_VERTEX_PROGRAM_ARB);
    forget_local_params(GL_FRAGMENT_PROGRAM_ARB);
    for (array_pointer_t& pointer : slot_pointer)
        pointer.known = 0;
}

void gl_context_t::forget_local_params(GLenum target) {
    local_params_t& cache = local_params[target == GL_VERTEX_PROGRAM_ARB ? 0 : 1];
    cache.program = nullptr;
    cache.name = 0;
    // Clearing the known bits is enough: the old row values stay but are not read until they are
    // written again.
    std::fill(std::begin(cache.known), std::end(cache.known), 0u);
}

// Sends one program register unless the cache shows that GL already holds the value. The cache
// covers a single program per target and only the first GL_LOCAL_CACHE_ROWS registers.
void gl_context_t::send_local_param(GLenum target, const c_item_t* item, GLuint index,
                                    const float* value) {
    const c_item_t* bound = target == GL_VERTEX_PROGRAM_ARB ? current_vp : current_fp;
    local_params_t& cache = local_params[target == GL_VERTEX_PROGRAM_ARB ? 0 : 1];
    if (!item || item != bound || index >= GL_LOCAL_CACHE_ROWS) {
        // GL writes the register of whatever program is bound: its cache no longer holds.
        if (item != bound)
            forget_local_params(target);
        gl.glProgramLocalParameter4fv(target, index, value);
        return;
    }
    const GLuint name = GLuint(item->hw_object);
    // The GL name is checked beside the item, so an item that got a new program object does not
    // inherit the old one's registers.
    if (cache.program != item || cache.name != name) {
        forget_local_params(target);
        cache.program = item;
        cache.name = name;
    }
    // One bit per register: index 37 is bit 5 of word 1. The row is compared only once its bit is
    // set.
    uint32_t& word = cache.known[index / 32];
    const uint32_t bit = 1u << (index % 32);
    gl_vec4_t& row = cache.rows[index];
    if ((word & bit) && memcmp(row.v, value, sizeof row.v) == 0)
        return;
    gl.glProgramLocalParameter4fv(target, index, value);
    memcpy(row.v, value, sizeof row.v);
    word |= bit;
}

// Appends the context to the end of the device's list and prepares its state. The neighbours are
// linked through prev, or through the list head when the list was empty.
void gl_context_t::open_context() {
    gl_device_t* owner = gl_device();
    prev = owner->contexts_last;
    next = nullptr;
    (prev ? prev->next : owner->contexts_first) = this;
    owner->contexts_last = this;
    listed = true;
    if (owner->has(GLCAP_COMPILED_VERTEX_ARRAY))
        lock_arrays = 1;
    init_state();
}

// Unlinks the context from the device's list. With no neighbour on a side, the list's first or
// last pointer is updated instead. The listed flag makes a second call do nothing.
void gl_context_t::close_context() {
    if (!listed)
        return;
    gl_device_t* owner = gl_device();
    (prev ? prev->next : owner->contexts_first) = next;
    (next ? next->prev : owner->contexts_last) = prev;
    next = prev = nullptr;
    listed = false;
}

} // namespace kelvo
