// The Direct3D 9 render context: the shader path of the render core's context interface over
// the device of a dx9::device_t.
//
// Instead of setting states one by one, the context turns each render item (one effect pass on
// one proto) into prepared Direct3D settings once: its pipeline setups. Shader, state and
// uniform setups are shared per pass and vertex declarations per element array, each kept in a
// cache for the life of the context; an item's texture setup and stream map are its own. At
// draw time only the setups that differ from the ones applied last are sent. Every fixed-
// function or immediate operation of the interface is a fatal assertion
// (dx9_context_fixed.cpp).
//
// Files: dx9_context.cpp (life, viewport, clears, queries, projection corrections),
// dx9_context_pipeline.cpp (state records, caches, building and applying setups),
// dx9_context_declaration.cpp (vertex declarations), dx9_context_uniform.cpp (uniforms),
// dx9_context_draw.cpp (shaders, streams, indices and drawing), dx9_context_upload.cpp (the
// upload buffers and the placement of draw data),
// dx9_context_texture.cpp (textures, samplers and surface copies),
// dx9_context_shader.cpp (hardware copies of items and the shaders' parameter lookup).
#pragma once

#include "dx9/dx9_com.h"
#include "k3core/collections/arrays.h"
#include "k3core/collections/maps/maps_tiny.h"
#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/math/math_types.h"
#include "render/front/r_context.h"
#include "render/front/r_viewport.h"

#include <cstdint>
#include <cstring>

#include <d3d9.h>

namespace kelvo {

struct gfx_buffer_t;
struct r_state_t;
struct effect_param_t;
class effect_pass_u;

} // namespace kelvo

namespace kelvo::dx9 {

struct device_t;
struct buffer_t;

// One SetRenderState call.
struct state_entry_t {
    D3DRENDERSTATETYPE state = D3DRENDERSTATETYPE(0x7FFFFFFF);
    uint32_t value = 0;
};

// The two program items of a pass (not counted: the pass holds them).
struct shader_setup_t {
    c_item_t* vertex_program = nullptr;
    c_item_t* fragment_program = nullptr;
};

// The render states of a pass, sent in order.
struct state_setup_t {
    array_dyn_t<state_entry_t> entries;
};

// One uniform binding of a pass and the first constant register it writes.
struct uniform_entry_t {
    uint32_t first_register = 0;
    const effect_param_t* binding = nullptr; // in the pass's parameter arrays
};

// The uniforms a pass sends with each draw (dx9_context_uniform.cpp): the vertex program's
// entries, then the fragment program's.
struct uniform_setup_t {
    array_dyn_t<uniform_entry_t> vertex;
    array_dyn_t<uniform_entry_t> fragment;
    // A binding whose packet a proto lacked has been reported for this pass.
    bool packet_error_reported = false;
};

// The constant registers of one upload: 256 four-float registers and the highest one written
// (-1 for none). Registers below the highest that no entry wrote read zero.
struct uniform_store_t {
    static constexpr uint32_t REGISTERS = 256;

    // Writes the four words into register r (below REGISTERS), zeroing the unwritten registers
    // it skips over.
    void set(uint32_t r, const uint32_t (&words)[4]);

    float registers[REGISTERS][4];
    int32_t highest = -1;
};

// The registers a binding of the type writes (1 to 4); 0 for a type outside 1-21.
uint32_t uniform_register_count(uint32_t type);
// Writes the value of every entry for the item's proto into the store by its binding's type;
// false when there are no entries. An entry without value (its packet missing) is skipped and,
// once per setup, reported. A type outside 1-21 is a fatal assertion.
bool build_uniform_packet(uniform_store_t& store, const array_t<uniform_entry_t>& entries,
                          render_item_t* item, uniform_setup_t* setup = nullptr);

// The declaration type of an element word: FLOAT1-FLOAT4 for the float kinds, UBYTE4 for four
// bytes, and for normalised four bytes UBYTE4N (red first, as the engine stores colours) or,
// on a device without it, D3DCOLOR. Any other kind is a fatal assertion.
D3DDECLTYPE get_d3d_fibre_type(uint32_t word, bool ubyte4n = true);

// An upload buffer: the record and the bytes written since its last discard.
struct r_streaming_buffer_t {
    gfx_buffer_t* record = nullptr;
    uint32_t write_offset = 0;
};

struct vertex_declaration_setup_t {
    com_pointer_t<IDirect3DVertexDeclaration9> declaration;
};

// A texture of the pass's texture state bound to a sampler.
struct texture_entry_t {
    uint32_t sampler = 0;
    uint32_t binding = 0; // the texture-state binding index
};

struct sampler_entry_t {
    uint32_t sampler = 0;
    D3DSAMPLERSTATETYPE state = D3DSAMPLERSTATETYPE(0);
    uint32_t value = 0;
};

struct texture_setup_t {
    array_dyn_t<texture_entry_t> textures;
    array_dyn_t<sampler_entry_t> samplers;
};

// Which Direct3D stream each vertex stream of the proto goes to.
struct stream_ref_t {
    uint32_t proto_stream = UINT32_MAX;
    uint32_t d3d_stream = UINT32_MAX;
};

struct stream_map_t {
    array_dyn_t<stream_ref_t> refs;
};

// The key of the pass caches: a counted link on the pass, so that a cached pass stays until the
// caches are emptied. Keys are equal by identity; a pass no longer alive reads as null.
struct pass_key_t {
    link_ptr_t<unit_t> pass;

    bool operator==(const pass_key_t& other) const { return pass.get() == other.pass.get(); }
};

// The key of the vertex-declaration cache: equal when both arrays have the same count and every
// element is equal byte for byte.
static_assert(sizeof(D3DVERTEXELEMENT9) == 8);
struct vertex_elements_key_t {
    array_dyn_t<D3DVERTEXELEMENT9> elements;

    bool operator==(const vertex_elements_key_t& other) const {
        return elements.count() == other.elements.count() &&
               (elements.count() == 0 || memcmp(elements.data(), other.elements.data(),
                                                elements.count() * sizeof(D3DVERTEXELEMENT9)) == 0);
    }
};

// The context's render item: the four cached setups (owned by the caches) and the item's own
// texture setup and stream map; all null when new.
struct render_item_record_t : render_item_t {
    shader_setup_t* shader = nullptr;
    vertex_declaration_setup_t* declaration = nullptr;
    uniform_setup_t* uniforms = nullptr;
    state_setup_t* states = nullptr;
    auto_ptr_t<texture_setup_t> textures;
    auto_ptr_t<stream_map_t> streams;
    // Direct3D refused the item's vertex declaration: the item is kept but never drawn.
    bool declaration_refused = false;
};

// The render states of a block, in the fixed order colour writes, blending, alpha test, depth
// test with polygon offset, culling.
void build_state_entries(const r_state_t& block, array_dyn_t<state_entry_t>& out);

struct context_t : r_context_base_t {
    // Takes the owner's Direct3D device; open_context then readies it for drawing. A device
    // whose capabilities cannot be read is a fatal assertion.
    explicit context_t(device_t* owner);
    ~context_t() override;

    // Obsolete immediate-path and fixed-function operations: fatal assertions
    // (dx9_context_fixed.cpp).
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
    void gfx_light(uint32_t index, const r_light_t* light) override;
    void gfx_material(const r_material_t* material) override;
    void gfx_color_material(material_prop_t property) override;
    void gfx_light_model_color(light_model_color_control_t control) override;
    void gfx_light_model_local_viewer(bool local) override;
    void gfx_texgen(uint32_t unit, texgen_coord_t coord, texgen_mode_t mode) override;
    void gfx_texgen_plane(uint32_t unit, texgen_coord_t coord, texgen_plane_t plane,
                          const vec4_t& value) override;
    void gfx_texture_matrix(uint32_t unit, const mat4_t& matrix) override;
    void gfx_texture_object(uint32_t unit, c_item_t* texture) override;
    void gfx_sampler_object(c_item_t* texture, c_item_t* program, uint32_t index) override;
    void gfx_vertex_shader(c_item_t* program) override;
    void gfx_fragment_shader(c_item_t* program) override;
    c_item_t* gfx_program_create(c_item_t* vertex, c_item_t* fragment) override;
    void gfx_program_use(c_item_t* program) override;
    void gfx_uniform(c_item_t* program, shader::param_type_t type, uint32_t location,
                     const void* value) override;
    void gfx_draw(r_proto_t* proto) override;
    void gfx_matrix_load(matrix_mode_t mode, const mat4_t& matrix) override;
    void gfx_matrix_identity(matrix_mode_t mode) override;

    // Operations with nothing to do on this context.
    void init_state() override {}
    void set_fog(const r_fog_t*) override {}
    void flush_pending() override {}
    void flush_state() override {}
    void vertex_stream(const r_stream_set_t*) override {}
    void index_stream(const r_index_stream_t*) override {}
    void flush_commands() override {}
    void begin_surface_target(c_item_t*, r_surface_type_t) override {}
    void end_surface_target(c_item_t*) override {}

    // 0: the byte 1 (drawing into textures works); 2: the current viewport; 3-13: the
    // counters; every other attribute false (no constant blend colour: the render core remaps
    // those factors).
    bool query(uint32_t attribute, void* out) override;
    void clear_color(const vec4_t& color) override;
    void clear_depth(float depth) override;
    // Colour and depth with the stored values (each colour channel clamped to 0..1, x 255
    // truncated), stencil 0; the stencil flag is ignored. Nothing is sent when neither is asked.
    void clear(bool color, bool depth, bool stencil) override;
    // The pixel rectangle cut by the clip rectangle (1 x 1 in the bottom-left corner when
    // nothing is left), the depth range clamped to 0..1, the scissor rectangle cut by the clip
    // rectangle while the viewport's scissor flag is set. On success the viewport becomes the
    // current one.
    void set_viewport(const viewport_t& viewport) override;
    // The client size of the device's output window.
    void get_output_size(uint32_t& width, uint32_t& height) override;
    void set_path(gfx_path_t new_path) override { path = new_path; }
    // Path 0 and no current setups, so the next item applies all of its own.
    void reset_state() override;
    // Pixel offset x depth remap x flip, and depth remap x flip, in static matrices of the
    // driver.
    const mat4_t* get_ortho_correction() override;
    const mat4_t* get_projection_correction() override;
    // Counter-clockwise culling, the clip rectangle from the output window's client size, the
    // correction matrices and the upload buffers.
    void open_context() override;
    // Releases the render items, destroys the upload buffers, unbinds the shaders and the
    // textures of samplers 0-3 and empties the caches.
    void close_context() override;

    // Pipeline setups (dx9_context_pipeline.cpp). build: vertex declaration, uniforms, shader,
    // render states, textures and samplers, stopping at the first failure; the shared parts
    // come from the caches, built and inserted on a miss. apply: the shader, declaration,
    // texture and state setups that differ from the current ones, the streams and uniforms
    // always; false at the first failure.
    bool build_pipeline_setup(render_item_t* item) override;
    void release_pipeline_setup(render_item_t* item) override;
    bool apply_pipeline_setup(render_item_t* item) override;
    render_item_t* create_render_item() override { return new render_item_record_t; }
    void destroy_render_item(render_item_t* item) override { delete item; }
    void reset_pipeline_cache() override;

    // The index of the compiled shader's first parameter named name (byte for byte; a name
    // offset 0 is the empty name); -1 for a null item, one without data or of another unit, or
    // an unknown name (dx9_context_shader.cpp).
    int32_t gfx_uniform_address(c_item_t* program, const char* name) override;
    // Drawing (dx9_context_draw.cpp). A draw with no whole primitive sends nothing and counts
    // nothing. A failed item logs its render-item line and flags its proto.
    void gfx_draw_render_item(render_item_t* item) override;
    // Every item of every unflagged proto in order; a proto's items are built when it has none
    // and built anew when one names a pass no longer alive. A proto with more vertex streams
    // than the device takes is flagged with its error before any item is built.
    void draw_render_items(r_queue_t* queue) override;
    // The information line of a render item, written before each of its failures.
    void log_render_item(render_item_t* item);
    // Textures and surface copies (dx9_context_texture.cpp). texture_create makes the item's
    // Direct3D texture (2D for map types 1 and 2, cube for 5; other types make nothing and
    // answer true) with the usage (non-zero: render target, default pool) and format
    // (D3DFMT_UNKNOWN: chosen from its image), replacing one it holds; false, logged, for a
    // refused format or creation, and for a texture of size 0. texture_upload writes the image
    // levels into it (through a system-memory copy and UpdateTexture in the default pool) and
    // clears the upload-pending flag; texture_reload is texture_upload. texture_free releases
    // it and clears the hardware-valid and content-written flags.
    bool texture_create(c_item_t* texture, DWORD usage, D3DFORMAT format);
    void texture_upload(c_item_t* texture);
    void texture_reload(c_item_t* texture);
    // The first Direct3D format of the image format's candidates that the device takes for
    // textures; D3DFMT_UNKNOWN, logged "[dx9] Unsupported format encountered %u", for none.
    D3DFORMAT texture_format(uint32_t image_format);
    void texture_free(c_item_t* texture) override;
    void surface_copy_rect(c_item_t* texture, r_surface_type_t surface, int32_t offset_x,
                           int32_t offset_y, const rectangle_t<int>& frame_rect) override;
    // The hardware copy of an item by its type (dx9_context_shader.cpp): vertex and pixel
    // shaders are made from the bytecode of their data (a failure is logged and leaves the item
    // without copy); textures are made and their levels written. An item already valid (load)
    // or not valid (free), or of another type, is a fatal assertion.
    void hw_load(c_item_t* item) override;
    void hw_free(c_item_t* item) override;

    // Sends every entry of the setup, turning the culling around while the current viewport's
    // mirror flag differs from the flipped flag. A refused entry is logged with what was sent
    // and the rest are still sent; false then. The setup becomes current only when every entry
    // was taken.
    bool apply_state_setup(state_setup_t* setup);
    // Drawing into a texture turns the picture upside down (the flip matrix). The one way to
    // change the flag: it forgets the current state setup when the culling swap changes.
    void set_flipped(bool value);
    // Whether culling is turned around: the mirror flag differs from the flipped flag.
    bool cull_swapped() const { return (viewport.mirror != 0) != flipped; }
    device_t* owner() const;

    com_pointer_t<IDirect3DDevice9> d3d_device;
    com_pointer_t<IDirect3D9> d3d;     // from GetDirect3D
    uint32_t index_start = UINT32_MAX; // byte offset of the current index data
    uint32_t vertex_count = 0;
    uint32_t index_count = 0;
    // The upload buffers (dx9_context_upload.cpp): two vertex buffers used in turn and one
    // index buffer, 4 MiB each, made anew at the next power of two up to 64 MiB for larger
    // data.
    static constexpr uint32_t UPLOAD_BUFFER_BYTES = 4u << 20;
    static constexpr uint32_t UPLOAD_BUFFER_MAX_BYTES = 64u << 20;
    r_streaming_buffer_t upload_vertex[2];
    uint32_t upload_vertex_current = 0;
    r_streaming_buffer_t upload_index;
    // The upload buffer with room for n more bytes of vertex or index data: the vertex buffer
    // in use, else the other one, discarded; the index buffer, discarded when full. Null, with
    // the error logged, for more than the largest upload buffer holds.
    r_streaming_buffer_t* get_dynamic_buffer(uint64_t n, bool vertex);
    // Whether data of the record is copied into an upload buffer to be drawn (client memory or
    // a system-memory copy).
    static bool is_uploaded(const gfx_buffer_t* record);
    // Where n bytes of data at start of the record are for the device: a device buffer as it
    // is, other data copied into an upload buffer. False, logged, when it cannot be placed.
    bool place(gfx_buffer_t* record, uintptr_t start, uint64_t n, bool vertex, buffer_t*& placed,
               uint32_t& offset);
    // Makes and frees the upload buffers (open and close).
    void create_upload_buffers();
    void destroy_upload_buffers();
    // The number of every draw sent, over all contexts (the "(#%u)" of the draw errors).
    static inline uint32_t draw_number = 0;
    D3DCAPS9 caps = {};
    // Identity with x translation -1/w and y translation +1/h (half a pixel left and up).
    mat4_t pixel_offset{};
    // Identity with the third row (0, 0, 0.5, 0.5): clip depth -1..1 becomes 0..1.
    mat4_t depth_remap{};
    // Identity, or the scaling (1, -1, 1) while flipped.
    mat4_t flip{};
    map_tiny_t<vertex_elements_key_t, auto_ptr_t<vertex_declaration_setup_t>> declaration_cache;
    map_tiny_t<pass_key_t, auto_ptr_t<shader_setup_t>> shader_cache;
    map_tiny_t<pass_key_t, auto_ptr_t<state_setup_t>> state_cache;
    map_tiny_t<pass_key_t, auto_ptr_t<uniform_setup_t>> uniform_cache;
    vec4_t clear_color_value{0.0f, 0.0f, 0.0f, 0.0f};
    float clear_depth_value = 1.0f;
    viewport_t viewport; // the last viewport set successfully
    bool flipped = false;
    // The setups applied last.
    shader_setup_t* current_shader = nullptr;
    vertex_declaration_setup_t* current_declaration = nullptr;
    state_setup_t* current_state = nullptr;
    texture_setup_t* current_textures = nullptr;

  private:
    // The parts of a pipeline setup that the binding builds and applies (the declaration,
    // uniform and draw files).
    bool build_vertex_declaration(render_item_record_t* item);
    // The element array and stream map of a proto drawn with a pass; the Direct3D streams it
    // needs are the returned count.
    uint32_t vertex_elements_of(r_proto_t* proto, const effect_pass_u* pass,
                                array_dyn_t<D3DVERTEXELEMENT9>& elements, stream_map_t* map);
    void build_uniform_setup(render_item_record_t* item, uniform_setup_t& setup);
    bool apply_shader_setup(shader_setup_t* setup);
    bool apply_streams(render_item_record_t* item);
    bool apply_uniforms(render_item_record_t* item);
    // The texture part (dx9_context_texture.cpp).
    bool build_texture_setup(render_item_record_t* item);
    bool apply_texture_setup(render_item_record_t* item);
    void empty_caches();
};

} // namespace kelvo::dx9
