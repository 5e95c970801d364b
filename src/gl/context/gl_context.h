// The GL context: the render core's context operations carried out with OpenGL.
//
// Every cached GL state is a cell {applied, default, changed, touched}. A setter marks its cell
// touched and calls GL only when the value differs from the applied one (then changed is set).
// `flush_state`, called right before every draw, returns each cell that was changed earlier
// but not touched since the previous flush to its default, and clears touched: a state a pass
// does not mention is back at its default for the pass's draw. Only the window context
// (`gl_framebuffer_context_t`, made by the device on the game window) is concrete.
//
// Textures (gl_texture.cpp), texture binding and surface copies (gl_context_bind.cpp) and
// vertex streams and drawing (gl_context_draw.cpp), shader, program and uniform binding and
// hardware loads (gl_context_program.cpp) are in files of their own.
#pragma once

#include "gl/module/gl_api.h"
#include "kernel/mm/c_item.h"
#include "kernel/window/oswindow.h"
#include "render/formats/param/r_param.h"
#include "render/front/r_context.h"
#include "render/front/r_viewport.h"

#include <cstdint>

namespace kelvo {

struct gl_device_t;

struct gl_vec4_t {
    float v[4];
    bool operator==(const gl_vec4_t&) const = default;
};

template <typename T>
struct gl_cell_t {
    explicit gl_cell_t(T default_value) : applied(default_value), fallback(default_value) {}

    // Touches the cell; true when the value differs (the caller then makes the GL call).
    // changed tells whether the applied value is not the default, so a cell set back to its
    // default needs no restore.
    bool set(const T& value) {
        touched = 1;
        if (value == applied)
            return false;
        applied = value;
        changed = value == fallback ? 0 : 1;
        return true;
    }
    // Changed and not touched since the last flush: the default must be restored.
    bool restore_due() const { return changed && !touched; }
    void restore() {
        applied = fallback;
        changed = 0;
    }

    T applied;
    T fallback; // the default
    uint8_t changed = 0;
    uint8_t touched = 0;
};

using gl_switch_t = gl_cell_t<uint8_t>;

inline constexpr uint32_t GL_CONTEXT_UNITS = 16;

// Per texture unit.
struct gl_unit_state_t {
    gl_unit_state_t();

    c_item_t* bound[5] = {}; // 1D, 2D, rectangle, 3D, cube map
    // The texture last set on the unit during queue draw `locked_draw`, with the target read
    // from its data then: set again in that draw, it is bound without locking it again.
    c_item_t* locked_texture = nullptr;
    GLenum locked_target = 0;
    uint32_t locked_draw = 0;
    gl_cell_t<GLenum> enabled_target{0};
    gl_switch_t texture_matrix_identity{1};
    gl_cell_t<GLenum> texgen_mode[4];
    gl_cell_t<gl_vec4_t> object_plane[4];
    gl_switch_t texgen_enable[4];
};

struct gl_context_t : r_context_base_t {
    explicit gl_context_t(gl_device_t* owner);
    ~gl_context_t() override;

    void init_state() override;
    void gfx_blend_func(blend_mode_t source, blend_mode_t destination) override;
    void gfx_blend_color(const vec4_t& color) override;
    void gfx_alpha_func(cmp_mode_t function, float reference) override;
    void gfx_polygon_mode(polygon_mode_t mode) override;
    void gfx_cull_mode(cull_mode_t mode) override;
    void gfx_front_face(front_face_t face) override;
    void gfx_color_mask(bool red, bool green, bool blue, bool alpha) override;
    void gfx_depth_func(cmp_mode_t function) override;
    void gfx_depth_mask(bool write) override;
    void gfx_depth_range(float z_near, float z_far) override;
    void gfx_depth_offset(float units, float factor) override;
    void gfx_enable(enable_t what) override;
    void gfx_disable(enable_t what) override;
    void set_fog(const r_fog_t* fog) override;
    void gfx_light(uint32_t index, const r_light_t* light) override;
    void gfx_material(const r_material_t* material) override;
    void gfx_color_material(material_prop_t property) override;
    void gfx_light_model_color(light_model_color_control_t control) override;
    void gfx_light_model_local_viewer(bool local) override;
    bool query(uint32_t attribute, void* out) override;
    void clear_color(const vec4_t& color) override;
    void clear_depth(float depth) override;
    void clear(bool color, bool depth, bool stencil) override;
    void gfx_texgen(uint32_t unit, texgen_coord_t coord, texgen_mode_t mode) override;
    void gfx_texgen_plane(uint32_t unit, texgen_coord_t coord, texgen_plane_t plane,
                          const vec4_t& value) override;
    void gfx_texture_matrix(uint32_t unit, const mat4_t& matrix) override;
    void flush_pending() override {}
    void flush_state() override;
    void gfx_texture_object(uint32_t unit, c_item_t* texture) override;
    void gfx_sampler_object(c_item_t* texture, c_item_t* program, uint32_t index) override;
    // Program binding (gl_context_program.cpp).
    void gfx_vertex_shader(c_item_t* item) override;
    void gfx_fragment_shader(c_item_t* item) override;
    c_item_t* gfx_program_create(c_item_t* vertex, c_item_t* fragment) override;
    void gfx_program_use(c_item_t* item) override;
    int32_t gfx_uniform_address(c_item_t* program, const char* name) override;
    void gfx_uniform(c_item_t* program, shader::param_type_t type, uint32_t location,
                     const void* value) override;
    void vertex_stream(const r_stream_set_t* streams) override;
    void index_stream(const r_index_stream_t* indices) override;
    void gfx_draw(r_proto_t* proto) override;
    void flush_commands() override;
    void set_viewport(const viewport_t& viewport) override;
    void gfx_matrix_load(matrix_mode_t mode, const mat4_t& matrix) override;
    void gfx_matrix_identity(matrix_mode_t mode) override;
    void set_path(gfx_path_t new_path) override;
    void reset_state() override;
    const mat4_t* get_ortho_correction() override { return nullptr; }
    const mat4_t* get_projection_correction() override { return nullptr; }
    void surface_copy_rect(c_item_t* texture, r_surface_type_t surface, int32_t x, int32_t y,
                           const rectangle_t<int>& source) override;
    void gfx_draw_render_item(render_item_t* item) override;
    void draw_render_items(r_queue_t* queue) override;
    void open_context() override;
    void close_context() override;
    void texture_free(c_item_t* texture) override;
    // By the item's kind (gl_program.h); programs that have their copy are not loaded again.
    void hw_load(c_item_t* item) override;
    void hw_free(c_item_t* item) override;
    // Record the surface a copy drawable renders for (set_surface_target); end copies the
    // back buffer's region of the texture's size at (0, 0) into it.
    void begin_surface_target(c_item_t* texture, r_surface_type_t surface) override;
    void end_surface_target(c_item_t* texture) override;
    // The window context keeps the pending surface; other contexts have none.
    virtual void set_surface_target(uint32_t) {}
    virtual uint32_t surface_target() const { return 0; }
    // The GL context draws pass by pass and builds no render items.
    bool build_pipeline_setup(render_item_t*) override { return false; }
    void release_pipeline_setup(render_item_t*) override {}
    bool apply_pipeline_setup(render_item_t*) override { return true; }
    render_item_t* create_render_item() override { return nullptr; }
    void destroy_render_item(render_item_t*) override {}
    void reset_pipeline_cache() override {}

    // The GL texture operations (gl_texture.cpp). create: a GL texture with the sampling state
    // of the texture object, bound on the active unit; allocate: empty images for rendering
    // into; upload: the map images; update: the changed maps. The last three work on the
    // texture bound on the active unit.
    virtual bool texture_create(c_item_t* texture);
    virtual void texture_allocate(c_item_t* texture);
    virtual void texture_upload(c_item_t* texture);
    virtual void texture_update(c_item_t* texture);
    // Binds the texture item's GL texture on target of the active unit ("glBindTexture" only
    // when the unit's cell holds another item).
    void bind_texture_item(c_item_t* texture, GLenum target);
    // On paths with texture enables, switches unit's enable to target (0: left as it is).
    void enable_texture_target(uint32_t unit, GLenum target);
    // GL deleted buffer name: it is no longer bound anywhere, nor behind any array pointer.
    void forget_buffer(GLuint name);
    // Binds name as the array (element-array) buffer when another one is bound.
    void bind_array_buffer(GLuint name);
    void bind_element_buffer(GLuint name);
    // vertex_stream and gfx_sampler_object with the program's parameter table given (null: no
    // program), as the two operations call them with the bound vertex program's and the
    // program's table.
    void bind_vertex_streams(const r_stream_set_t* streams, const array_t<r_param_t>* params);
    void bind_sampler(c_item_t* texture, const array_t<r_param_t>* params, uint32_t index);

    // Whether the context draws with multisampling (sample alpha-to-coverage needs it).
    virtual bool multisampled() const { return false; }

    // Drops what the context remembers of state it sends again per draw (matrices, scissor
    // switch, program local parameters, vertex array pointers), so that everything is sent anew:
    // after GL calls made outside the context, a lost or reset context, or a program reloaded.
    void forget_applied_state();
    // Drops the local parameters remembered for the ARB target (GL_VERTEX_PROGRAM_ARB or
    // GL_FRAGMENT_PROGRAM_ARB).
    void forget_local_params(GLenum target);
    // Sends local parameter index of the ARB target for item, unless item is the program
    // bound there and the register already holds value.
    void send_local_param(GLenum target, const c_item_t* item, GLuint index, const float* value);

    // Selects the texture unit ("glActiveTexture" only when another is active).
    void select_unit(uint32_t unit);
    // The texture units of the device, at most GL_CONTEXT_UNITS: image units (textures, their
    // enables and environments) and coordinate sets (texture generation and matrices). Units
    // at or above these are refused: GL would not select them.
    uint32_t sampler_units() const;
    uint32_t texcoord_units() const;
    gl_device_t* gl_device() const;

    const gl_api_t& gl;
    gl_context_t* next = nullptr; // the device's context list
    gl_context_t* prev = nullptr;
    bool listed = false;

    gl_switch_t depth_test{1}, fog{0}, cull_face{0}, blend{0}, polygon_offset_fill{0},
        alpha_test{0}, color_sum{1}, lighting{0}, color_material{0}, alpha_to_coverage{0},
        normalize{0}, rescale_normal{0};
    gl_cell_t<GLenum> blend_source{GL_ONE}, blend_destination{GL_ZERO};
    gl_cell_t<GLenum> alpha_function{GL_ALWAYS};
    gl_cell_t<float> alpha_reference{-1.0f};
    gl_cell_t<GLenum> polygon_mode{GL_FILL};
    gl_cell_t<GLenum> cull_mode{GL_BACK};
    gl_cell_t<GLenum> front_face{GL_CW};
    gl_switch_t color_mask[4] = {gl_switch_t{1}, gl_switch_t{1}, gl_switch_t{1}, gl_switch_t{1}};
    gl_cell_t<GLenum> depth_function{GL_LESS};
    gl_switch_t depth_mask{1};
    gl_cell_t<float> depth_near{0.0f}, depth_far{1.0f};
    gl_cell_t<float> offset_units{0.0f}, offset_factor{0.0f};
    gl_cell_t<GLenum> fog_mode{GL_EXP};
    gl_cell_t<float> fog_start{0.0f}, fog_end{1.0f}, fog_density{1.0f};
    gl_cell_t<gl_vec4_t> fog_color{gl_vec4_t{{0.0f, 0.0f, 0.0f, 0.0f}}};
    gl_cell_t<GLenum> light_model_color{GL_SINGLE_COLOR};
    gl_switch_t local_viewer{0};
    gl_cell_t<gl_vec4_t> light_model_ambient{gl_vec4_t{{0.0f, 0.0f, 0.0f, 1.0f}}};
    gl_cell_t<GLenum> color_material_mode{GL_AMBIENT_AND_DIFFUSE};
    // init_state leaves the projection matrix selected.
    gl_cell_t<GLenum> matrix_mode{GL_PROJECTION};
    gl_vec4_t clear_color_value{{0.0f, 0.0f, 0.0f, 0.0f}};
    gl_cell_t<float> clear_depth_value{1.0f};

    r_material_t material{};
    gl_switch_t material_on{0};
    // Last colours sent (ambient, diffuse, specular, emission); -1s: unknown.
    gl_vec4_t material_sent[4];
    float shininess_sent = -1.0f;

    // The projection and model-view matrices last loaded, each valid while its known flag is set:
    // a load of the same matrix is not sent again. forget_applied_state clears the flags.
    mat4_t projection{};
    mat4_t modelview{};
    uint8_t projection_known = 0;
    uint8_t modelview_known = 0;
    // Whether the scissor test is known to be on (set_viewport turns it on).
    uint8_t scissor_known_on = 0;
    // The scissor box set_viewport set last.
    rectangle_t<int> scissor_box{0, 0, 0, 0};
    // What the clears since the last draw left: the buffers (GL bits) that hold their clear
    // values over the area. A clear of no other buffer, inside that area, with the same values
    // would change no pixel and is not sent (a scissored clear is drawn as a quad). A draw, a
    // present, another frame buffer or state set behind the context's back empties it.
    struct cleared_t {
        GLbitfield buffers = 0;
        rectangle_t<int> area{0, 0, 0, 0};
        gl_vec4_t color{{0.0f, 0.0f, 0.0f, 0.0f}};
        float depth = 1.0f;
    };
    cleared_t cleared;
    // The pixels may have changed since the last clear.
    void forget_cleared() { cleared.buffers = 0; }
    // The local parameters last sent to the program bound on each ARB program target (0 vertex,
    // 1 fragment), for the first GL_LOCAL_CACHE_ROWS registers; the cache belongs to one program
    // item and GL name and is emptied when another is bound.
    static constexpr uint32_t GL_LOCAL_CACHE_ROWS = 32;
    struct local_params_t {
        const c_item_t* program = nullptr;
        GLuint name = 0;
        uint32_t known[GL_LOCAL_CACHE_ROWS / 32] = {};
        gl_vec4_t rows[GL_LOCAL_CACHE_ROWS];
    };
    local_params_t local_params[2];
    viewport_t viewport;
    gl_unit_state_t units[GL_CONTEXT_UNITS];
    // The units (bit u: unit u) whose texture enable, coordinate generation switches or texture
    // matrix may be away from their defaults: the flush before a draw looks at these only.
    uint32_t units_to_flush = 0;
    // The queue draw under way (0: none) and the count of queue draws, numbering them. A texture
    // is locked and moved to the end of the LRU list once per queue draw and unit.
    uint32_t queue_draw = 0;
    uint32_t queue_draws = 0;
    uint32_t active_unit = 0;
    uint32_t client_active_unit = 0;
    // The bound vertex shader, fragment shader and program items, one reference each.
    c_item_ptr_t bound_vertex_shader;
    c_item_ptr_t bound_fragment_shader;
    c_item_ptr_t bound_program;
    // The program last bound of each kind (vp, fp, NV fragment program, ATI fragment shader).
    c_item_t* current_vp = nullptr;
    c_item_t* current_fp = nullptr;
    c_item_t* current_nvfp = nullptr;
    c_item_t* current_atifs = nullptr;
    // Program targets enabled: set and cleared with the glEnable / glDisable of the target by
    // the shader binding (gl_context_program.cpp), so reset_state disables exactly these.
    uint8_t arb_vertex_program_bound = 0;
    uint8_t arb_fragment_program_bound = 0;
    uint8_t nv_fragment_program_bound = 0;
    uint8_t ati_fragment_shader_bound = 0;
    // Draws lock their arrays (GL_EXT_compiled_vertex_array).
    uint8_t lock_arrays = 0;

    // The vertex array slots: 0 position, 1 normal, 2 colour, 3 secondary colour, 4-11
    // texture coordinates 0-7, 12-27 generic attributes 0-15; each enabled flag and the entry
    // last bound to it.
    static constexpr uint32_t ARRAY_SLOTS = R_ARRAY_SLOTS;
    uint8_t slot_enabled[ARRAY_SLOTS] = {};
    r_stream_entry_t slot_entry[ARRAY_SLOTS] = {};
    // slot_enabled as bits (bit s: slot s), and the slots the last unbinding of all streams
    // switched off and nothing switched on since: that unbinding sends nothing for them again.
    uint32_t enabled_slots = 0;
    uint32_t off_slots = 0;
    // The pointer call last made for each slot: the same pointer is not set again.
    struct array_pointer_t {
        GLuint name;
        const void* address;
        GLenum type;
        GLint count;
        GLsizei stride;
        uint8_t normalized;
        uint8_t known;
        bool operator==(const array_pointer_t&) const = default;
    };
    array_pointer_t slot_pointer[ARRAY_SLOTS] = {};
    GLuint array_buffer = 0;
    GLuint element_buffer = 0;
    uint32_t vertex_count = 0;
    uint32_t index_count = 0;
    r_stream_entry_t index_entry = {};

  private:
    bool texture_send_maps(c_item_t* texture, bool replace);
    bool bind_slot(uint32_t slot, const r_stream_entry_t& entry);
    void unbind_slot(uint32_t slot);
    // The unbinding of all streams: every array of the device off, its pointer null.
    void unbind_all_streams(uint32_t texcoord_sets, uint32_t attribute_count);
    void set_switch(gl_switch_t& cell, GLenum cap, bool on);
    void restore_switch(gl_switch_t& cell, GLenum cap);
    void forget_material_colors();
    void flush_material();
    void flush_texture_units();
    void load_matrix(const mat4_t& matrix);
    // Checks the mode, selects the texture unit of modes 2-9 and marks its matrix loaded or
    // identity, and selects the GL matrix mode. False (logged) for a bad mode.
    bool select_matrix(matrix_mode_t mode, bool loaded);
};

// The context on an OS window.
struct gl_framebuffer_context_t : gl_context_t {
    explicit gl_framebuffer_context_t(gl_device_t* owner) : gl_context_t(owner) {}
    ~gl_framebuffer_context_t() override;

    // Sets the pixel format on the window, creates and makes current the GL context, makes
    // the device the render core's and applies the swap interval. False (logged, the dc
    // released) on failure.
    bool init(oswindow_t* os_window, int32_t format);
    bool make_current() override;
    void close_context() override;
    void get_output_size(uint32_t& width, uint32_t& height) override;
    bool multisampled() const override { return sample_mask > 1; }

    plat_dc_t* dc = nullptr;
    plat_glrc_t* glrc = nullptr;
    uint8_t color_bits = 0;
    uint64_t sample_mask = 1;
    oswindow_t* window = nullptr;
    uint32_t pending_copy_surface = 0;

    void set_surface_target(uint32_t surface) override { pending_copy_surface = surface; }
    uint32_t surface_target() const override { return pending_copy_surface; }
};

} // namespace kelvo
