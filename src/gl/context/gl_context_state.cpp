// The GL context's cached fixed-function state: the setters and the flush before each draw.
#include "gl/context/gl_context.h"

#include "gl/module/gl_device.h"
#include "kernel/msg.h"

#include <algorithm>
#include <bit>

namespace kelvo {
namespace {

// blend_mode_t 0-9 for both factors, 10-13 for the destination only.
const GLenum blend_factors[] = {
    GL_ZERO,
    GL_ONE,
    GL_SRC_COLOR,
    GL_SRC_ALPHA,
    GL_DST_COLOR,
    GL_DST_ALPHA,
    GL_ONE_MINUS_SRC_COLOR,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_ONE_MINUS_DST_COLOR,
    GL_ONE_MINUS_DST_ALPHA,
    GL_CONSTANT_COLOR,
    GL_CONSTANT_ALPHA,
    GL_ONE_MINUS_CONSTANT_COLOR,
    GL_ONE_MINUS_CONSTANT_ALPHA,
};
constexpr uint32_t SOURCE_FACTORS = 10;
constexpr uint32_t DESTINATION_FACTORS = 14;

const GLenum compare_functions[] = {GL_ALWAYS,   GL_LESS,   GL_LEQUAL,  GL_EQUAL,
                                    GL_NOTEQUAL, GL_GEQUAL, GL_GREATER, GL_NEVER};

} // namespace

// The values match what GL starts each unit with: eye-linear generation, switched off, with S
// plane (1, 0, 0, 0), T plane (0, 1, 0, 0) and zero planes for R and Q. Other values here would
// make the cells claim a state the GL does not have.
gl_unit_state_t::gl_unit_state_t()
    : texgen_mode{gl_cell_t<GLenum>{GL_EYE_LINEAR}, gl_cell_t<GLenum>{GL_EYE_LINEAR},
                  gl_cell_t<GLenum>{GL_EYE_LINEAR}, gl_cell_t<GLenum>{GL_EYE_LINEAR}},
      object_plane{gl_cell_t<gl_vec4_t>{gl_vec4_t{{1, 0, 0, 0}}},
                   gl_cell_t<gl_vec4_t>{gl_vec4_t{{0, 1, 0, 0}}},
                   gl_cell_t<gl_vec4_t>{gl_vec4_t{{0, 0, 0, 0}}},
                   gl_cell_t<gl_vec4_t>{gl_vec4_t{{0, 0, 0, 0}}}},
      texgen_enable{gl_switch_t{0}, gl_switch_t{0}, gl_switch_t{0}, gl_switch_t{0}} {}

gl_context_t::gl_context_t(gl_device_t* owner) : r_context_base_t(owner), gl(owner->api) {
    forget_material_colors();
    modelview.set_diagonal(1.0f);
}

gl_context_t::~gl_context_t() = default;

gl_device_t* gl_context_t::gl_device() const {
    return static_cast<gl_device_t*>(device);
}

// Code that changes the active unit has to go through here, or active_unit goes stale and a needed
// switch is skipped.
void gl_context_t::select_unit(uint32_t unit) {
    if (unit == active_unit)
        return;
    if (gl.glActiveTexture)
        gl.glActiveTexture(GL_TEXTURE0 + unit);
    active_unit = unit;
}

// The device's count is signed. Clamping it at 0 before the cast matters: -1 cast directly would
// become 4294967295 and come out as GL_CONTEXT_UNITS instead of 0.
uint32_t gl_context_t::sampler_units() const {
    return std::min<uint32_t>(uint32_t(std::max(gl_device()->sampler_count, 0)), GL_CONTEXT_UNITS);
}

uint32_t gl_context_t::texcoord_units() const {
    return std::min<uint32_t>(uint32_t(std::max(gl_device()->texcoord_count, 0)), GL_CONTEXT_UNITS);
}

void gl_context_t::set_switch(gl_switch_t& cell, GLenum cap, bool on) {
    if (!cell.set(on ? 1 : 0))
        return;
    if (on)
        gl.glEnable(cap);
    else
        gl.glDisable(cap);
}

// Puts a switch back to its fallback when it was set for an earlier draw and not again for this
// one: blending asked for in draw one and left out of draw two is put back in the flush before
// draw two. Clearing touched in either case is what makes the next draw ask again.
void gl_context_t::restore_switch(gl_switch_t& cell, GLenum cap) {
    if (cell.restore_due()) {
        if (cell.fallback)
            gl.glEnable(cap);
        else
            gl.glDisable(cap);
        cell.restore();
    }
    cell.touched = 0;
}

// A component of -1 lies outside the usual 0 to 1 range, so the next comparison in flush_material
// fails and the colour is sent.
void gl_context_t::forget_material_colors() {
    for (gl_vec4_t& color : material_sent)
        color = gl_vec4_t{{-1.0f, -1.0f, -1.0f, -1.0f}};
}

// Brings the GL context and the cached cells to one known start. The context has to be current
// before the first GL call, and the cells are reset early because the light-model calls further
// down send their applied values. Some settings differ from GL's own defaults, such as the depth
// test being on and clockwise faces being front.
void gl_context_t::init_state() {
    make_current();
    forget_applied_state();
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    gl.glDepthFunc(GL_LESS);
    gl.glDepthMask(GL_TRUE);
    gl.glShadeModel(GL_SMOOTH);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glAlphaFunc(GL_GEQUAL, 0.0f);
    gl.glEnable(GL_DITHER);
    gl.glDisable(GL_LINE_SMOOTH);
    gl.glFrontFace(GL_CW);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    modelview = mat4_t{};
    modelview.set_diagonal(1.0f);
    projection = modelview;
    modelview_known = 1;
    projection_known = 1;
    gl.glDisable(GL_CULL_FACE);
    gl.glDisable(GL_LIGHTING);
    gl.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, light_model_ambient.applied.v);
    gl.glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, local_viewer.applied);
    if (multisampled()) {
        gl.glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        gl.glEnable(GL_MULTISAMPLE);
    }
}

// An index out of range leaves everything as it was, including the blend switch: source 9 is
// accepted and 10 is not, while destination 13 is the last one accepted. A valid pair also turns
// blending on.
void gl_context_t::gfx_blend_func(blend_mode_t source, blend_mode_t destination) {
    if (source >= SOURCE_FACTORS || destination >= DESTINATION_FACTORS)
        return;
    gfx_enable(ENABLE_BLEND);
    // Both cells are set before the test; calling set inside the condition would skip the second
    // whenever the first had changed. glBlendFunc takes the pair, so one changed factor sends
    // both.
    const bool source_changed = blend_source.set(blend_factors[source]);
    const bool destination_changed = blend_destination.set(blend_factors[destination]);
    if (source_changed || destination_changed)
        gl.glBlendFunc(blend_source.applied, blend_destination.applied);
}

void gl_context_t::gfx_blend_color(const vec4_t& color) {
    if (gl.glBlendColor)
        gl.glBlendColor(color.x, color.y, color.z, color.w);
}

void gl_context_t::gfx_alpha_func(cmp_mode_t function, float reference) {
    if (function >= 8) {
        msg_error("[gl] alpha_func: incorrect value");
        return;
    }
    const bool function_changed = alpha_function.set(compare_functions[function]);
    const bool reference_changed = alpha_reference.set(reference);
    if (function_changed || reference_changed)
        gl.glAlphaFunc(alpha_function.applied, alpha_reference.applied);
    gfx_enable(ENABLE_ALPHA_TEST);
}

void gl_context_t::gfx_polygon_mode(polygon_mode_t mode) {
    static const GLenum modes[] = {GL_POINT, GL_LINE, GL_FILL};
    if (mode < 3 && polygon_mode.set(modes[mode]))
        gl.glPolygonMode(GL_FRONT_AND_BACK, polygon_mode.applied);
}

void gl_context_t::gfx_cull_mode(cull_mode_t mode) {
    if (mode > CULL_BACK) {
        msg_error("[gl] cull_mode: incorrect value");
        return;
    }
    if (cull_mode.set(mode == CULL_FRONT ? GL_FRONT : GL_BACK))
        gl.glCullFace(cull_mode.applied);
    gfx_enable(ENABLE_CULL_FACE);
}

void gl_context_t::gfx_front_face(front_face_t face) {
    if (face > FRONT_FACE_CCW) {
        msg_error("[gl] front_face: incorrect value");
        return;
    }
    if (front_face.set(face == FRONT_FACE_CW ? GL_CW : GL_CCW))
        gl.glFrontFace(front_face.applied);
}

void gl_context_t::gfx_color_mask(bool red, bool green, bool blue, bool alpha) {
    const bool wanted[4] = {red, green, blue, alpha};
    bool differs = false;
    // set stands on the left of the || so that it runs for each channel. The other way round, a
    // change in red would keep green, blue and alpha from being recorded.
    for (uint32_t i = 0; i < 4; ++i)
        differs = color_mask[i].set(wanted[i] ? 1 : 0) || differs;
    if (differs)
        gl.glColorMask(red, green, blue, alpha);
}

void gl_context_t::gfx_depth_func(cmp_mode_t function) {
    if (function >= 8) {
        msg_error("[gl] depth_func: incorrect value");
        return;
    }
    if (depth_function.set(compare_functions[function]))
        gl.glDepthFunc(depth_function.applied);
    gfx_enable(ENABLE_DEPTH_TEST);
}

// GL writes no depth while the depth test is off, whatever the mask says, so the test is switched
// on along with it.
void gl_context_t::gfx_depth_mask(bool write) {
    if (depth_mask.set(write ? 1 : 0))
        gl.glDepthMask(write ? GL_TRUE : GL_FALSE);
    gfx_enable(ENABLE_DEPTH_TEST);
}

void gl_context_t::gfx_depth_range(float z_near, float z_far) {
    const bool near_changed = depth_near.set(z_near);
    const bool far_changed = depth_far.set(z_far);
    if (near_changed || far_changed)
        gl.glDepthRange(z_near, z_far);
}

// Takes units first, while glPolygonOffset wants the factor first.
void gl_context_t::gfx_depth_offset(float units, float factor) {
    const bool units_changed = offset_units.set(units);
    const bool factor_changed = offset_factor.set(factor);
    if (units_changed || factor_changed)
        gl.glPolygonOffset(factor, units);
    gfx_enable(ENABLE_POLYGON_OFFSET);
}

// Switches with a cell are recorded for the flush. Lights have none: ENABLE_LIGHT0 to
// ENABLE_LIGHT0 + 7 go to the GL on each call, and flush_state does not turn them off again. Alpha
// to coverage is ignored without a message when the context is not multisampled.
void gl_context_t::gfx_enable(enable_t what) {
    switch (what) {
    case ENABLE_BLEND:
        set_switch(blend, GL_BLEND, true);
        break;
    case ENABLE_ALPHA_TEST:
        set_switch(alpha_test, GL_ALPHA_TEST, true);
        break;
    case ENABLE_CULL_FACE:
        set_switch(cull_face, GL_CULL_FACE, true);
        break;
    case ENABLE_POLYGON_OFFSET:
        set_switch(polygon_offset_fill, GL_POLYGON_OFFSET_FILL, true);
        break;
    case ENABLE_DEPTH_TEST:
        set_switch(depth_test, GL_DEPTH_TEST, true);
        break;
    case ENABLE_LIGHTING:
        set_switch(lighting, GL_LIGHTING, true);
        break;
    case ENABLE_COLOR_MATERIAL:
        set_switch(color_material, GL_COLOR_MATERIAL, true);
        break;
    case ENABLE_NORMALIZE:
        set_switch(normalize, GL_NORMALIZE, true);
        break;
    case ENABLE_RESCALE_NORMAL:
        set_switch(rescale_normal, GL_RESCALE_NORMAL, true);
        break;
    case ENABLE_COLOR_SUM:
        set_switch(color_sum, GL_COLOR_SUM, true);
        break;
    case ENABLE_ALPHA_TO_COVERAGE:
        if (multisampled())
            set_switch(alpha_to_coverage, GL_SAMPLE_ALPHA_TO_COVERAGE, true);
        break;
    default:
        if (what >= ENABLE_LIGHT0 && what < ENABLE_LIGHT0 + 8)
            gl.glEnable(GL_LIGHT0 + (what - ENABLE_LIGHT0));
        else
            msg_error("[gl] Unknown state to enable.");
        break;
    }
}

// Turning a switch off is recorded like turning it on, so an explicit off has to be repeated for
// each draw if the fallback is on.
void gl_context_t::gfx_disable(enable_t what) {
    switch (what) {
    case ENABLE_BLEND:
        set_switch(blend, GL_BLEND, false);
        break;
    case ENABLE_ALPHA_TEST:
        set_switch(alpha_test, GL_ALPHA_TEST, false);
        break;
    case ENABLE_CULL_FACE:
        set_switch(cull_face, GL_CULL_FACE, false);
        break;
    case ENABLE_POLYGON_OFFSET:
        set_switch(polygon_offset_fill, GL_POLYGON_OFFSET_FILL, false);
        break;
    case ENABLE_DEPTH_TEST:
        set_switch(depth_test, GL_DEPTH_TEST, false);
        break;
    case ENABLE_LIGHTING:
        set_switch(lighting, GL_LIGHTING, false);
        break;
    case ENABLE_COLOR_MATERIAL:
        set_switch(color_material, GL_COLOR_MATERIAL, false);
        break;
    case ENABLE_NORMALIZE:
        set_switch(normalize, GL_NORMALIZE, false);
        break;
    case ENABLE_RESCALE_NORMAL:
        set_switch(rescale_normal, GL_RESCALE_NORMAL, false);
        break;
    case ENABLE_COLOR_SUM:
        set_switch(color_sum, GL_COLOR_SUM, false);
        break;
    case ENABLE_ALPHA_TO_COVERAGE:
        if (multisampled())
            set_switch(alpha_to_coverage, GL_SAMPLE_ALPHA_TO_COVERAGE, false);
        break;
    default:
        if (what >= ENABLE_LIGHT0 && what < ENABLE_LIGHT0 + 8)
            gl.glDisable(GL_LIGHT0 + (what - ENABLE_LIGHT0));
        else
            msg_error("[gl] Unknown state to disable.");
        break;
    }
}

// Only stores the material; flush_material sends it before the draw. A null source changes
// nothing, so it does not count as giving a material for the next draw.
void gl_context_t::gfx_material(const r_material_t* source) {
    if (!source)
        return;
    material = *source;
    material_on.set(1);
}

// Makes material properties follow the current colour. The GL then overwrites them itself, so the
// matching entries of material_sent are dropped: MATERIAL_AMBIENT_AND_DIFFUSE clears entries 0 and
// 1, MATERIAL_EMISSION entry 3.
void gl_context_t::gfx_color_material(material_prop_t property) {
    GLenum mode = 0;
    switch (property) {
    case MATERIAL_AMBIENT:
        mode = GL_AMBIENT;
        break;
    case MATERIAL_AMBIENT_AND_DIFFUSE:
        mode = GL_AMBIENT_AND_DIFFUSE;
        break;
    case MATERIAL_DIFFUSE:
        mode = GL_DIFFUSE;
        break;
    case MATERIAL_EMISSION:
        mode = GL_EMISSION;
        break;
    default:
        // Shininess cannot track a colour (GL rejects it as a colour-material mode), and 3 is
        // unused: neither does anything.
        return;
    }
    if (mode == GL_AMBIENT || mode == GL_AMBIENT_AND_DIFFUSE)
        material_sent[0] = gl_vec4_t{{-1.0f, -1.0f, -1.0f, -1.0f}};
    if (mode == GL_DIFFUSE || mode == GL_AMBIENT_AND_DIFFUSE)
        material_sent[1] = gl_vec4_t{{-1.0f, -1.0f, -1.0f, -1.0f}};
    if (mode == GL_EMISSION)
        material_sent[3] = gl_vec4_t{{-1.0f, -1.0f, -1.0f, -1.0f}};
    // Comes before the enable below: GL starts tracking with the mode in force at that moment, and
    // would otherwise copy the current colour into the wrong property.
    if (color_material_mode.set(mode))
        gl.glColorMaterial(GL_FRONT, mode);
    gfx_enable(ENABLE_COLOR_MATERIAL);
}

void gl_context_t::gfx_light_model_color(light_model_color_control_t control) {
    if (!gl_device()->has(GLCAP_SEPARATE_SPECULAR)) {
        msg_warning("separate specular not supported!");
        return;
    }
    const GLenum value =
        control == LIGHT_MODEL_SEPARATE_SPECULAR ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR;
    if (light_model_color.set(value))
        gl.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GLint(value));
}

void gl_context_t::gfx_light_model_local_viewer(bool local) {
    if (local_viewer.set(local ? 1 : 0))
        gl.glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, local ? 1 : 0);
}

// A material that was not given again turns lighting off, one in force sends only what differs
// from the last values sent, and with none there is no GL call. Lighting follows the material
// here; flush_state does not restore that switch by itself.
void gl_context_t::flush_material() {
    if (material_on.restore_due()) {
        // A material was given for the previous draw but not for this one.
        gfx_disable(ENABLE_LIGHTING);
        material_on.restore();
    } else if (material_on.applied) {
        const bool tracking = color_material.applied != 0;
        const GLenum tracked = color_material_mode.applied;
        // This array, colors, names and material_sent share one order: ambient, diffuse, specular,
        // emission. With GL_AMBIENT_AND_DIFFUSE tracked, entries 0 and 1 are skipped, as GL takes
        // them from the current colour, and only 2 and 3 are compared.
        const bool is_tracked[4] = {
            tracking && (tracked == GL_AMBIENT || tracked == GL_AMBIENT_AND_DIFFUSE),
            tracking && (tracked == GL_DIFFUSE || tracked == GL_AMBIENT_AND_DIFFUSE),
            tracking && tracked == GL_SPECULAR,
            tracking && tracked == GL_EMISSION,
        };
        const vec4_t* colors[4] = {&material.ambient, &material.diffuse, &material.specular,
                                   &material.emission};
        static const GLenum names[4] = {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION};
        for (uint32_t i = 0; i < 4; ++i) {
            const gl_vec4_t color{{colors[i]->x, colors[i]->y, colors[i]->z, colors[i]->w}};
            if (is_tracked[i] || color == material_sent[i])
                continue;
            gl.glMaterialfv(GL_FRONT, names[i], color.v);
            material_sent[i] = color;
        }
        if (material.shininess != shininess_sent) {
            gl.glMaterialf(GL_FRONT, GL_SHININESS, material.shininess);
            shininess_sent = material.shininess;
        }
        gfx_enable(ENABLE_LIGHTING);
    }
    material_on.touched = 0;
}

// Works in two passes, because coordinate units and sampler units can differ in number: with 8 and
// 16, unit 9 is skipped by the first pass and handled by the second. The result collects in held
// and replaces units_to_flush at the end, so a unit stays if either pass finds a changed cell.
void gl_context_t::flush_texture_units() {
    // Units outside units_to_flush hold their defaults: nothing to restore there. A unit
    // leaves the set once all its cells are back at their defaults.
    uint32_t held = 0;
    const uint32_t texcoords = texcoord_units();
    // Walks the set bits from the lowest: 0b1010 gives unit 1, then pending becomes 0b1000 and
    // gives unit 3, then 0 ends the loop.
    for (uint32_t pending = units_to_flush; pending; pending &= pending - 1) {
        const uint32_t unit = uint32_t(std::countr_zero(pending));
        if (unit >= texcoords)
            continue;
        gl_unit_state_t& state = units[unit];
        if (state.texture_matrix_identity.restore_due() && unit < 8)
            gfx_matrix_identity(matrix_mode_t(MATRIX_TEXTURE0 + unit));
        state.texture_matrix_identity.touched = 0;
        uint8_t changed = state.texture_matrix_identity.changed;
        for (uint32_t coord = 0; coord < 4; ++coord) {
            gl_switch_t& enable = state.texgen_enable[coord];
            if (enable.restore_due()) {
                select_unit(unit);
                // The four enums follow one another, so coord 2 is GL_TEXTURE_GEN_R. The call acts
                // on the active unit, hence select_unit first.
                gl.glDisable(GL_TEXTURE_GEN_S + coord);
                enable.restore();
            }
            enable.touched = 0;
            changed |= enable.changed;
        }
        if (changed)
            held |= 1u << unit;
    }
    const uint32_t samplers = sampler_units();
    for (uint32_t pending = units_to_flush; pending; pending &= pending - 1) {
        const uint32_t unit = uint32_t(std::countr_zero(pending));
        if (unit >= samplers)
            continue;
        gl_cell_t<GLenum>& target = units[unit].enabled_target;
        if (target.restore_due()) {
            select_unit(unit);
            if (target.applied)
                gl.glDisable(target.applied);
            target.restore();
        }
        target.touched = 0;
        if (target.changed)
            held |= 1u << unit;
    }
    units_to_flush = held;
}

// Call it before each draw, after that draw's setters: a cell set since the last flush keeps its
// value, and one that was not goes back to its default. Clearing touched then starts afresh for
// the next draw.
void gl_context_t::flush_state() {
    if (gl_device()->alpha_test_quirk && alpha_test.applied) {
        // Toggling blending makes the driver re-evaluate the alpha test.
        if (blend.applied) {
            gl.glDisable(GL_BLEND);
            gl.glEnable(GL_BLEND);
        } else {
            gl.glEnable(GL_BLEND);
            gl.glDisable(GL_BLEND);
        }
    }
    restore_switch(alpha_test, GL_ALPHA_TEST);
    restore_switch(blend, GL_BLEND);
    restore_switch(cull_face, GL_CULL_FACE);
    restore_switch(color_sum, GL_COLOR_SUM);
    restore_switch(alpha_to_coverage, GL_SAMPLE_ALPHA_TO_COVERAGE);

    // glColorMask writes four channels at once, so one channel due puts all of them back to on.
    bool mask_due = false;
    for (const gl_switch_t& channel : color_mask)
        mask_due = mask_due || channel.restore_due();
    if (mask_due) {
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        for (gl_switch_t& channel : color_mask)
            channel.restore();
    }
    for (gl_switch_t& channel : color_mask)
        channel.touched = 0;

    // Restored before the branch, so that applied is what this draw will use. With the test off GL
    // neither compares nor writes depth, so the mask, offset and function can wait for a flush
    // that has it on.
    restore_switch(depth_test, GL_DEPTH_TEST);
    if (depth_test.applied) {
        if (depth_mask.restore_due()) {
            gl.glDepthMask(GL_TRUE);
            depth_mask.restore();
        }
        depth_mask.touched = 0;
        restore_switch(polygon_offset_fill, GL_POLYGON_OFFSET_FILL);
        if (depth_function.restore_due()) {
            gl.glDepthFunc(GL_LESS);
            depth_function.restore();
        }
        depth_function.touched = 0;
    } else {
        // Not restored while the depth test is off, but no longer set for the next draw.
        depth_mask.touched = 0;
        polygon_offset_fill.touched = 0;
        depth_function.touched = 0;
    }

    // On other paths the cells below are skipped altogether: neither restored nor cleared of their
    // touched marks, which carry over to the next flush that gets past this point.
    if (!gfx_path_uses_texture_enables(path))
        return;
    flush_material();
    if (light_model_color.restore_due()) {
        gl.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
        light_model_color.restore();
    }
    light_model_color.touched = 0;
    if (local_viewer.restore_due()) {
        gl.glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 0);
        local_viewer.restore();
    }
    local_viewer.touched = 0;
    if (color_material.restore_due())
        forget_material_colors();
    restore_switch(color_material, GL_COLOR_MATERIAL);
    restore_switch(normalize, GL_NORMALIZE);
    restore_switch(rescale_normal, GL_RESCALE_NORMAL);
    flush_texture_units();
}

void gl_context_t::clear_color(const vec4_t& color) {
    const gl_vec4_t value{{color.x, color.y, color.z, color.w}};
    if (value == clear_color_value)
        return;
    clear_color_value = value;
    gl.glClearColor(color.x, color.y, color.z, color.w);
}

void gl_context_t::clear_depth(float depth) {
    if (clear_depth_value.set(depth))
        gl.glClearDepth(depth);
}

// glClear obeys the colour and depth masks, so both are opened through their setters first; a
// depth clear therefore also turns the depth test on. A clear that would only repeat the last one
// is skipped, which holds only as long as whatever draws into the buffers or changes the target
// drops the cleared record.
void gl_context_t::clear(bool color, bool depth, bool stencil) {
    GLbitfield buffers = 0;
    if (color) {
        gfx_color_mask(true, true, true, true);
        buffers |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        gfx_depth_mask(true);
        buffers |= GL_DEPTH_BUFFER_BIT;
    }
    if (stencil)
        buffers |= GL_STENCIL_BUFFER_BIT;
    // The area a clear covers: the scissor box while the test is known to be on. The masks are
    // full here (colour and depth set above; the stencil write mask and clear value are never
    // changed), so each cleared buffer holds exactly its clear value.
    const bool area_known = scissor_known_on != 0;
    const rectangle_t<int>& area = scissor_box;
    // An empty box counts as inside, as nothing would be cleared. Otherwise the box has to lie
    // within the last one: 100 to 200 both ways passes after a clear of 0 to 640 by 0 to 480.
    const bool inside = area.left >= area.right || area.bottom >= area.top ||
                        (area.left >= cleared.area.left && area.right <= cleared.area.right &&
                         area.bottom >= cleared.area.bottom && area.top <= cleared.area.top);
    // The bit test wants each requested buffer among those last cleared: depth alone passes after
    // colour and depth, but colour and depth fails after depth alone. A clear value is compared
    // only for a buffer being asked for.
    if (area_known && buffers && (buffers & ~cleared.buffers) == 0 && inside &&
        (!color || clear_color_value == cleared.color) &&
        (!depth || clear_depth_value.applied == cleared.depth))
        return;
    gl.glClear(buffers);
    // The record is replaced, not merged: clearing colour and then depth leaves only depth, and a
    // further colour clear goes to the GL. Both clear values are stored regardless and count only
    // together with their buffer bits. With the scissor unknown the covered area is too, so the
    // record is dropped.
    if (area_known)
        cleared = {buffers, area, clear_color_value, clear_depth_value.applied};
    else
        forget_cleared();
}

void gl_context_t::flush_commands() {
    gl.glFlush();
}

} // namespace kelvo
