// The render context: every state change and draw goes through one `r_context_t`, made by a
// device for a window (r_device.h). The 73 operations below are shared by both drivers in this
// slot order; a driver may add operations of its own after `reset_pipeline_cache`.
// `r_context_base_t` holds what every context has (render path, statistics, render-item lists,
// clip rectangle) and implements the operations marked "base".
//
// Render items are the prepared draws of a driver that builds pipeline setups (Direct3D 9):
// one per effect pass of a proto, kept in a `render_item_list_t` that the proto points to and
// the context links into its own list. A driver that draws pass by pass (OpenGL) never builds
// them; its six pipeline operations are stubs.
#pragma once

#include "k3core/collections/allocators/allocators_dynamic.h"
#include "k3core/collections/arrays.h"
#include "kernel/math/math_types.h"
#include "render/front/r_types.h"
#include "units/unit_base.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

class c_item_t;
struct r_device_t;
struct r_proto_t;
struct r_queue_t;
struct r_state_t;
struct viewport_t;

// A prepared draw of one proto with one effect pass; drivers derive from it for their
// pipeline setups (shader, state, uniform, texture/sampler and vertex-declaration parts).
struct render_item_t {
    virtual ~render_item_t() = default;

    r_proto_t* proto = nullptr;
    link_ptr_t<unit_t> pass; // the effect pass
};

// The render items of one proto, in pass order, linked into the context's list.
struct render_item_list_t {
    array_dyn_t<render_item_t*> items;
    render_item_list_t* next = nullptr;
    render_item_list_t* prev = nullptr;
    r_proto_t* proto = nullptr;
};

// The statistics counters, in the order `query` attributes 3-13 read them.
enum r_stat_t : uint32_t {
    R_STAT_TRIANGLES = 0,
    R_STAT_LINES = 1,
    R_STAT_VERTICES = 2,
    R_STAT_INDICES = 3,
    R_STAT_DRAW_CALLS = 4, // counted by gfx_draw
    R_STAT_DRIVER_0 = 5,   // 5-10: the driver's own
    R_STAT_COUNT = 11,
};

// query attributes. The value is written through out: a bool for the two flags, a viewport_t
// for the viewport, a uint32_t for the counters.
enum r_query_t : uint32_t {
    R_QUERY_BASIC_CAPS = 0,
    R_QUERY_CONSTANT_BLEND = 1,
    R_QUERY_VIEWPORT = 2,
    R_QUERY_STAT_FIRST = 3, // 3-13: the counters in r_stat_t order
    R_QUERY_STAT_LAST = 13,
};

struct r_context_t {
    r_context_t() = default;
    r_context_t(const r_context_t&) = delete;
    r_context_t& operator=(const r_context_t&) = delete;

    virtual ~r_context_t() = default;
    // The API's initial state once the context is current.
    virtual void init_state() = 0;
    // Also enables blending.
    virtual void gfx_blend_func(blend_mode_t source, blend_mode_t destination) = 0;
    virtual void gfx_blend_color(const vec4_t& color) = 0;
    // Also enables the alpha test.
    virtual void gfx_alpha_func(cmp_mode_t function, float reference) = 0;
    virtual void gfx_polygon_mode(polygon_mode_t mode) = 0;
    // Also enables culling.
    virtual void gfx_cull_mode(cull_mode_t mode) = 0;
    virtual void gfx_front_face(front_face_t face) = 0;
    virtual void gfx_color_mask(bool red, bool green, bool blue, bool alpha) = 0;
    virtual void gfx_depth_func(cmp_mode_t function) = 0;
    virtual void gfx_depth_mask(bool write) = 0;
    virtual void gfx_depth_range(float z_near, float z_far) = 0;
    // Polygon offset (the API receives factor, then units).
    virtual void gfx_depth_offset(float units, float factor) = 0;
    virtual void gfx_enable(enable_t what) = 0;
    virtual void gfx_disable(enable_t what) = 0;
    // Base: the render state of the item (r_state.h) as context operations.
    virtual void apply_state_block(c_item_t* state) = 0;
    // Null turns fog off.
    virtual void set_fog(const r_fog_t* fog) = 0;
    // index 0-7; null disables the light. The position is in eye space.
    virtual void gfx_light(uint32_t index, const r_light_t* light) = 0;
    virtual void gfx_material(const r_material_t* material) = 0;
    virtual void gfx_color_material(material_prop_t property) = 0;
    virtual void gfx_light_model_color(light_model_color_control_t control) = 0;
    virtual void gfx_light_model_local_viewer(bool local) = 0;
    // See r_query_t; false for other attributes.
    virtual bool query(uint32_t attribute, void* out) = 0;
    virtual void clear_color(const vec4_t& color) = 0;
    virtual void clear_depth(float depth) = 0;
    // Clearing colour first opens the colour mask on all four channels, clearing depth first
    // enables depth writes.
    virtual void clear(bool color, bool depth, bool stencil) = 0;
    virtual void gfx_texgen(uint32_t unit, texgen_coord_t coord, texgen_mode_t mode) = 0;
    virtual void gfx_texgen_plane(uint32_t unit, texgen_coord_t coord, texgen_plane_t plane,
                                  const vec4_t& value) = 0;
    virtual void gfx_texture_matrix(uint32_t unit, const mat4_t& matrix) = 0;
    virtual void flush_pending() = 0;
    // Sends cached state changes to the API; called before each draw.
    virtual void flush_state() = 0;
    // Null unbinds.
    virtual void gfx_texture_object(uint32_t unit, c_item_t* texture) = 0;
    // Binds the texture to every unit the program's sampler parameter of that index uses.
    virtual void gfx_sampler_object(c_item_t* texture, c_item_t* program, uint32_t index) = 0;
    virtual void gfx_vertex_shader(c_item_t* program) = 0;
    virtual void gfx_fragment_shader(c_item_t* program) = 0;
    // A linked program item.
    virtual c_item_t* gfx_program_create(c_item_t* vertex, c_item_t* fragment) = 0;
    virtual void gfx_program_use(c_item_t* program) = 0;
    // -1 when absent.
    virtual int32_t gfx_uniform_address(c_item_t* program, const char* name) = 0;
    virtual void gfx_uniform(c_item_t* program, shader::param_type_t type, uint32_t location,
                             const void* value) = 0;
    // Null unbinds.
    virtual void vertex_stream(const r_stream_set_t* streams) = 0;
    virtual void index_stream(const r_index_stream_t* indices) = 0;
    // Draws the bound streams with the proto's primitive kind; counts statistics.
    virtual void gfx_draw(r_proto_t* proto) = 0;
    virtual void flush_commands() = 0;
    // Pixel viewport, depth range clamped to 0..1, scissor cut by the clip rectangle, winding
    // from the mirror flag.
    virtual void set_viewport(const viewport_t& viewport) = 0;
    // Fixed-function only.
    virtual void gfx_matrix_load(matrix_mode_t mode, const mat4_t& matrix) = 0;
    virtual void gfx_matrix_identity(matrix_mode_t mode) = 0;
    virtual void get_output_size(uint32_t& width, uint32_t& height) = 0;
    virtual void set_path(gfx_path_t path) = 0;
    // Unbinds programs, shaders, streams and textures; path 0.
    virtual void reset_state() = 0;
    // The matrix orthographic (perspective) camera packets multiply into their projection;
    // null when none.
    virtual const mat4_t* get_ortho_correction() = 0;
    virtual const mat4_t* get_projection_correction() = 0;
    // Base: copies the frame at (x, y) of the texture's size, cut by the clip rectangle.
    virtual void surface_copy(c_item_t* texture, r_surface_type_t surface, int32_t x,
                              int32_t y) = 0;
    virtual void surface_copy_rect(c_item_t* texture, r_surface_type_t surface, int32_t offset_x,
                                   int32_t offset_y, const rectangle_t<int>& frame_rect) = 0;
    // Base: not implemented (fatal assertion).
    virtual void gfx_surface_copy_stretch(c_item_t* texture, r_surface_type_t surface,
                                          const rectangle_t<int>& source,
                                          const rectangle_t<int>& target) = 0;
    // Base: builds the proto's render items.
    virtual void gfx_create_render_items(r_proto_t* proto) = 0;
    // Base: frees the proto's render items; nothing when it has none.
    virtual void release_render_items(r_proto_t* proto) = 0;
    // Base: release_render_items for every list of the context.
    virtual void release_all_render_items() = 0;
    virtual void gfx_draw_render_item(render_item_t* item) = 0;
    // Draws a sorted render queue: the driver's draw loop.
    virtual void draw_render_items(r_queue_t* queue) = 0;
    // Base: this becomes the device's current context; true.
    virtual bool make_current() = 0;
    // After creation: registers with the device, init_state, clip rectangle, dynamic buffers.
    virtual void open_context() = 0;
    // Before destruction: releases hardware copies, unbinds the device, frees the API context.
    virtual void close_context() = 0;
    virtual void texture_free(c_item_t* texture) = 0;
    // Creates / frees the hardware copy of a texture or program item.
    virtual void hw_load(c_item_t* item) = 0;
    virtual void hw_free(c_item_t* item) = 0;
    virtual void begin_surface_target(c_item_t* texture, r_surface_type_t surface) = 0;
    virtual void end_surface_target(c_item_t* texture) = 0;
    virtual bool build_pipeline_setup(render_item_t* item) = 0;
    // Frees the setups and forgets any that are bound.
    virtual void release_pipeline_setup(render_item_t* item) = 0;
    // Binds the setups, skipping parts already bound.
    virtual bool apply_pipeline_setup(render_item_t* item) = 0;
    virtual render_item_t* create_render_item() = 0;
    virtual void destroy_render_item(render_item_t* item) = 0;
    virtual void reset_pipeline_cache() = 0;
};

struct r_context_base_t : r_context_t {
    explicit r_context_base_t(r_device_t* owner);
    // Frees the render items still built: each item through its virtual destructor (drivers
    // that need their own release call release_all_render_items when they close), each list
    // back to the pool, and their protos forget them.
    ~r_context_base_t() override;

    void apply_state_block(c_item_t* state) override;
    void surface_copy(c_item_t* texture, r_surface_type_t surface, int32_t x, int32_t y) override;
    void gfx_surface_copy_stretch(c_item_t* texture, r_surface_type_t surface,
                                  const rectangle_t<int>& source,
                                  const rectangle_t<int>& target) override;
    // One render item per pass of the effect of the proto's material (create_render_items_for);
    // nothing for a proto that has a list already, or whose material has no data or no live
    // effect. Drivers that build render items call it for a proto without a list.
    void gfx_create_render_items(r_proto_t* proto) override;
    void release_render_items(r_proto_t* proto) override;
    void release_all_render_items() override;
    bool make_current() override;

    // The seven steps of a render-state record: alpha test, blending (constant factors
    // remapped to one / zero when query(1) says the context cannot blend with a constant),
    // colour mask, culling, depth test with function and writes, polygon offset (only while
    // the depth test is on: a block without it leaves the offset as the previous one set it),
    // alpha to coverage.
    void apply_state_record(const r_state_t& state);
    // Builds one render item per pass, in order, into a list from the pool, links it at the
    // tail of the context's lists and stores it in the proto. A pass the driver cannot build a
    // setup for is a fatal assertion.
    void create_render_items_for(r_proto_t* proto, const array_t<link_ptr_t<unit_t>>& passes);
    // surface_copy for a texture of width x height: the frame rectangle (x, x + width,
    // y + height, y) cut by the clip rectangle goes to surface_copy_rect at texture offset
    // (0, 0); nothing when the cut is empty.
    void surface_copy_sized(c_item_t* texture, r_surface_type_t surface, int32_t x, int32_t y,
                            uint32_t width, uint32_t height);
    // The clip rectangle becomes the whole output: (0, width, height, 0).
    void set_clip_size(uint32_t width, uint32_t height);

    gfx_path_t path = GFX_PATH_NONE;
    uint32_t stats[R_STAT_COUNT] = {};
    allocator_dynamic_t<sizeof(render_item_list_t)> item_list_pool;
    render_item_list_t* lists_first = nullptr; // every list the context built, oldest first
    render_item_list_t* lists_last = nullptr;
    r_device_t* device;
    rectangle_t<int> clip = rectangle_t<int>::empty();
};

} // namespace kelvo
