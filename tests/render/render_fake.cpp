/*
 * Stands in for a graphics driver in tests: calls are recorded in a log instead of reaching
 * hardware, and results come from fields that a test sets beforehand. The driver hands its log to
 * the devices it creates, and a device hands it to its contexts, so tests can check which calls
 * were made and in what order. A context has to be created on a device before drawables are of
 * use, because they are tied to the device's main context. The driver frees its devices, and a
 * device frees the contexts still open.
 */
#include "render/render_fake.h"

namespace kelvo::render_fake {

// There is no memory behind the storage, so the caller gets null and has nothing to write to.
void* fake_storage_t::open() {
    return nullptr;
}

void fake_storage_t::close() {}

void fake_storage_t::fill(const void*) {}

// Passes the request on even though nothing is stored, so the owner's refill path still runs in
// tests.
void fake_storage_t::refill() {
    call_refill();
}

// Counted in the destructor, so a deletion by any route shows here, while live_render_items
// follows create_render_item and destroy_render_item alone.
fake_render_item_t::~fake_render_item_t() {
    --alive;
}

void fake_context_t::init_state() {
    record(log, "init_state");
}

void fake_context_t::gfx_blend_func(blend_mode_t s, blend_mode_t d) {
    record(log, "gfx_blend_func", s, d);
}

void fake_context_t::gfx_blend_color(const vec4_t& c) {
    record(log, "gfx_blend_color", c);
}

void fake_context_t::gfx_alpha_func(cmp_mode_t f, float ref) {
    record(log, "gfx_alpha_func", f, ref);
}

void fake_context_t::gfx_polygon_mode(polygon_mode_t m) {
    record(log, "gfx_polygon_mode", m);
}

void fake_context_t::gfx_cull_mode(cull_mode_t m) {
    record(log, "gfx_cull_mode", m);
}

void fake_context_t::gfx_front_face(front_face_t f) {
    record(log, "gfx_front_face", f);
}

void fake_context_t::gfx_color_mask(bool r, bool g, bool b, bool a) {
    record(log, "gfx_color_mask", r, g, b, a);
}

void fake_context_t::gfx_depth_func(cmp_mode_t f) {
    record(log, "gfx_depth_func", f);
}

void fake_context_t::gfx_depth_mask(bool w) {
    record(log, "gfx_depth_mask", w);
}

void fake_context_t::gfx_depth_range(float n, float f) {
    record(log, "gfx_depth_range", n, f);
}

void fake_context_t::gfx_depth_offset(float units, float factor) {
    record(log, "gfx_depth_offset", units, factor);
}

void fake_context_t::gfx_enable(enable_t e) {
    record(log, "gfx_enable", e);
}

void fake_context_t::gfx_disable(enable_t e) {
    record(log, "gfx_disable", e);
}

// The fields are logged rather than the pointer, so a test can compare the fog's contents;
// switching it off with null is logged as "null".
void fake_context_t::set_fog(const r_fog_t* fog) {
    if (fog)
        record(log, "set_fog", fog->mode, fog->start, fog->end, fog->density, fog->color);
    else
        record(log, "set_fog", "null");
}

// Of the light itself only its presence is logged; a test cannot see its colours or position here.
void fake_context_t::gfx_light(uint32_t index, const r_light_t* light) {
    record(log, "gfx_light", index, light ? "light" : "null");
}

void fake_context_t::gfx_material(const r_material_t* material) {
    record(log, "gfx_material", material ? "material" : "null");
}

void fake_context_t::gfx_color_material(material_prop_t p) {
    record(log, "gfx_color_material", p);
}

void fake_context_t::gfx_light_model_color(light_model_color_control_t c) {
    record(log, "gfx_light_model_color", c);
}

void fake_context_t::gfx_light_model_local_viewer(bool local) {
    record(log, "gfx_light_model_local_viewer", local);
}

// The attribute decides the type behind out: a bool for the two capabilities, a viewport_t for the
// viewport, a uint32_t for the statistics. The caller must pass a matching pointer. An unknown
// attribute returns false and leaves out untouched.
bool fake_context_t::query(uint32_t attribute, void* out) {
    record(log, "query", attribute);
    switch (attribute) {
    case R_QUERY_BASIC_CAPS:
        *static_cast<bool*>(out) = basic_caps;
        return true;
    case R_QUERY_CONSTANT_BLEND:
        *static_cast<bool*>(out) = constant_blend;
        return true;
    case R_QUERY_VIEWPORT:
        *static_cast<viewport_t*>(out) = viewport;
        return true;
    default:
        // Statistics are numbered from R_QUERY_STAT_FIRST, so FIRST + 2 reads stats[2]. The last
        // one is included, so stats needs LAST - FIRST + 1 entries.
        if (attribute >= R_QUERY_STAT_FIRST && attribute <= R_QUERY_STAT_LAST) {
            *static_cast<uint32_t*>(out) = stats[attribute - R_QUERY_STAT_FIRST];
            return true;
        }
        return false;
    }
}

void fake_context_t::clear_color(const vec4_t& c) {
    record(log, "clear_color", c);
}

void fake_context_t::clear_depth(float d) {
    record(log, "clear_depth", d);
}

void fake_context_t::clear(bool color, bool depth, bool stencil) {
    record(log, "clear", color, depth, stencil);
}

void fake_context_t::gfx_texgen(uint32_t unit, texgen_coord_t c, texgen_mode_t m) {
    record(log, "gfx_texgen", unit, c, m);
}

void fake_context_t::gfx_texgen_plane(uint32_t unit, texgen_coord_t c, texgen_plane_t p,
                                      const vec4_t& v) {
    record(log, "gfx_texgen_plane", unit, c, p, v);
}

// The matrix is left out of the log; a test sees that one was loaded for the unit, not its values.
void fake_context_t::gfx_texture_matrix(uint32_t unit, const mat4_t&) {
    record(log, "gfx_texture_matrix", unit);
}

void fake_context_t::flush_pending() {
    record(log, "flush_pending");
}

void fake_context_t::flush_state() {
    record(log, "flush_state");
}

void fake_context_t::gfx_texture_object(uint32_t unit, c_item_t* texture) {
    record(log, "gfx_texture_object", unit, texture);
}

void fake_context_t::gfx_sampler_object(c_item_t* texture, c_item_t* program, uint32_t index) {
    record(log, "gfx_sampler_object", texture, program, index);
}

void fake_context_t::gfx_vertex_shader(c_item_t* program) {
    record(log, "gfx_vertex_shader", program);
}

void fake_context_t::gfx_fragment_shader(c_item_t* program) {
    record(log, "gfx_fragment_shader", program);
}

// The answer is the same for every pair of shaders.
c_item_t* fake_context_t::gfx_program_create(c_item_t* vertex, c_item_t* fragment) {
    record(log, "gfx_program_create", vertex, fragment);
    return program_answer;
}

void fake_context_t::gfx_program_use(c_item_t* program) {
    record(log, "gfx_program_use", program);
}

// A uniform_answer set by the test decides alone: the table is not consulted even when it returns
// -1. Without one, the name is looked up in uniforms, and -1 means the program has no such
// parameter.
int32_t fake_context_t::gfx_uniform_address(c_item_t* program, const char* name) {
    record(log, "gfx_uniform_address", program, name);
    if (uniform_answer)
        return uniform_answer(program, name);
    auto found = uniforms.find(name);
    return found == uniforms.end() ? -1 : found->second;
}

// The value is read as a float whatever its type says, so it must point to at least four readable
// bytes. A null value is logged as 0 and looks the same as a zero.
void fake_context_t::gfx_uniform(c_item_t* program, shader::param_type_t type, uint32_t location,
                                 const void* value) {
    // The first float of the value, so tests see which value source was read.
    record(log, "gfx_uniform", program, type, location,
           value ? *static_cast<const float*>(value) : 0.0f);
}

// The callback runs during the call and ahead of the log entry, so whatever it records itself
// comes before "vertex_stream". Unbinding with null keeps last_streams, which lets a test inspect
// the set after the draw is over.
void fake_context_t::vertex_stream(const r_stream_set_t* streams) {
    if (streams) {
        last_streams = *streams;
        if (on_vertex_stream)
            on_vertex_stream(*streams);
    }
    if (streams)
        record(log, "vertex_stream", streams->entry_count, streams->vertex_count);
    else
        record(log, "vertex_stream", "null");
}

// As with the vertex streams, null is logged but keeps the last indices.
void fake_context_t::index_stream(const r_index_stream_t* indices) {
    if (indices)
        last_indices = *indices;
    if (indices)
        record(log, "index_stream", indices->entry.component_type, indices->index_count);
    else
        record(log, "index_stream", "null");
}

// Each call counts as a draw, even with a null proto, which is logged as primitive 0. The count
// can be read back through query().
void fake_context_t::gfx_draw(r_proto_t* proto) {
    record(log, "gfx_draw", proto ? proto->primitive : 0u);
    ++stats[R_STAT_DRAW_CALLS];
}

void fake_context_t::flush_commands() {
    record(log, "flush_commands");
}

// Kept as well as logged, because query() answers R_QUERY_VIEWPORT from it.
void fake_context_t::set_viewport(const viewport_t& v) {
    viewport = v;
    record(log, "set_viewport", v.left, v.right, v.top, v.bottom);
}

void fake_context_t::gfx_matrix_load(matrix_mode_t mode, const mat4_t&) {
    record(log, "gfx_matrix_load", mode);
}

void fake_context_t::gfx_matrix_identity(matrix_mode_t mode) {
    record(log, "gfx_matrix_identity", mode);
}

void fake_context_t::get_output_size(uint32_t& width, uint32_t& height) {
    record(log, "get_output_size");
    width = output_width;
    height = output_height;
}

void fake_context_t::set_path(gfx_path_t p) {
    record(log, "set_path", p);
    path = p;
}

// Forgets the path too, so set_path() has to be called again before path is meaningful.
void fake_context_t::reset_state() {
    record(log, "reset_state");
    path = GFX_PATH_NONE;
}

const mat4_t* fake_context_t::get_ortho_correction() {
    return ortho_correction;
}

const mat4_t* fake_context_t::get_projection_correction() {
    return projection_correction;
}

void fake_context_t::surface_copy_rect(c_item_t* texture, r_surface_type_t surface, int32_t x,
                                       int32_t y, const rectangle_t<int>& frame) {
    record(log, "surface_copy_rect", texture, surface, x, y, frame);
}

void fake_context_t::gfx_draw_render_item(render_item_t*) {
    record(log, "gfx_draw_render_item");
}

// Walks the protos in queue order, without sorting, and draws each through its passes with this
// context, so the state changes and draws of the passes follow this entry in the log. A null queue
// is logged and draws nothing.
void fake_context_t::draw_render_items(r_queue_t* queue) {
    record(log, "draw_render_items");
    if (!queue)
        return;
    for (r_proto_t* proto : queue->protos)
        gfx_draw_proto_passes(this, proto);
}

// The log shows "open_context" before "init_state". The clip size starts as the whole output, so a
// test that wants another size sets output_width and output_height before this call.
void fake_context_t::open_context() {
    record(log, "open_context");
    init_state();
    set_clip_size(output_width, output_height);
}

void fake_context_t::close_context() {
    record(log, "close_context");
}

void fake_context_t::texture_free(c_item_t* texture) {
    record(log, "texture_free", texture);
}

void fake_context_t::hw_load(c_item_t* item) {
    record(log, "hw_load", item);
}

void fake_context_t::hw_free(c_item_t* item) {
    record(log, "hw_free", item);
}

void fake_context_t::begin_surface_target(c_item_t* texture, r_surface_type_t surface) {
    record(log, "begin_surface_target", texture, surface);
}

void fake_context_t::end_surface_target(c_item_t* texture) {
    record(log, "end_surface_target", texture);
}

// Setting build_setup_answer to false lets a test take the caller's failure path.
bool fake_context_t::build_pipeline_setup(render_item_t*) {
    record(log, "build_pipeline_setup");
    return build_setup_answer;
}

void fake_context_t::release_pipeline_setup(render_item_t*) {
    record(log, "release_pipeline_setup");
}

bool fake_context_t::apply_pipeline_setup(render_item_t*) {
    record(log, "apply_pipeline_setup");
    return true;
}

render_item_t* fake_context_t::create_render_item() {
    record(log, "create_render_item");
    ++live_render_items;
    return new fake_render_item_t;
}

void fake_context_t::destroy_render_item(render_item_t* item) {
    record(log, "destroy_render_item");
    --live_render_items;
    delete item;
}

void fake_context_t::reset_pipeline_cache() {
    record(log, "reset_pipeline_cache");
}

// Contexts that were not given to context_destroy() are deleted directly, so no "close_context" is
// logged for them. Those that were have already left the list and are not deleted twice.
fake_device_t::~fake_device_t() {
    for (fake_context_t* context : contexts)
        delete context;
}

bool fake_device_t::probe() {
    record(log, "probe", name);
    return probe_answer;
}

bool fake_device_t::init() {
    record(log, "init", name);
    return init_answer;
}

void fake_device_t::shutdown() {
    record(log, "shutdown", name);
    r_device_t::shutdown();
}

const char* fake_device_t::get_name() {
    return name;
}

void fake_device_t::lock() {
    record(log, "lock", name);
}

void fake_device_t::unlock() {
    record(log, "unlock", name);
}

uint32_t fake_device_t::get_mode_count() {
    return uint32_t(modes.size());
}

// An index past the end returns false and leaves out as it was.
bool fake_device_t::get_mode(uint32_t index, r_display_mode_t& out) {
    if (index >= modes.size())
        return false;
    out = modes[index];
    return true;
}

bool fake_device_t::mode_init(uint32_t mode_index, uint32_t refresh_hz, bool fullscreen) {
    record(log, "mode_init", name, mode_index, refresh_hz, fullscreen);
    return mode_init_answer;
}

void fake_device_t::mode_shutdown() {
    record(log, "mode_shutdown", name);
}

void fake_device_t::present(r_context_base_t*) {
    record(log, "present", name);
}

// Fills the buffer with a pattern that counts up from pixel_seed and wraps at 256, so misplaced
// bytes show. A pixel takes 3 bytes and top lies above bottom: left 0, right 4, bottom 0, top 2
// gives 4 * 2 * 3 = 24 bytes, which out must have room for.
void fake_device_t::read_pixels(uint8_t* out, const rectangle_t<int>& rect) {
    record(log, "read_pixels", name, rect);
    const uint64_t bytes = uint64_t(rect.right - rect.left) * uint64_t(rect.top - rect.bottom) * 3;
    for (uint64_t i = 0; i < bytes; ++i)
        out[i] = uint8_t(pixel_seed + i);
}

// The new storage is not kept here: it attaches itself to the buffer, and buffer_destroy() deletes
// it through buffer->storage.
void fake_device_t::buffer_create(gfx_buffer_t* buffer) {
    record(log, "buffer_create", name, buffer->size);
    new fake_storage_t(buffer, name);
}

void fake_device_t::buffer_destroy(gfx_buffer_t* buffer) {
    record(log, "buffer_destroy", name, buffer->size);
    delete buffer->storage;
}

void fake_device_t::begin_scene() {
    record(log, "begin_scene", name);
}

void fake_device_t::end_scene() {
    record(log, "end_scene", name);
}

// ramps_loaded rises only when gfx_gamma_ramp accepts the value, so a rejected gamma is logged but
// not counted.
void fake_device_t::set_gamma(float gamma) {
    record(log, "set_gamma", name, gamma);
    if (gfx_gamma_ramp(gamma, ramp))
        ++ramps_loaded;
}

// The format is written even when the answer is false, so callers have to go by the return value.
bool fake_device_t::pixelformat_choose(const r_pixel_format_t& request, r_native_format_t& out) {
    record(log, "pixelformat_choose", name, request.color_bits, request.depth_bits);
    out = native_answer;
    return pixelformat_answer;
}

// The newest context becomes the main one. It is listed and made main before it is opened, so code
// run by open_context() already finds it on the device.
r_context_base_t* fake_device_t::context_create(oswindow_t*, const r_native_format_t& format) {
    record(log, "context_create", name, format.value);
    auto* context = new fake_context_t(this, log);
    contexts.push_back(context);
    main_context = context;
    context->open_context();
    return context;
}

// Closes the context while it is still whole, then removes every pointer the device holds to it
// before deleting it. Destroying the main context leaves main_context null even if older contexts
// remain.
void fake_device_t::context_destroy(r_context_base_t* context) {
    record(log, "context_destroy", name);
    context->close_context();
    for (auto it = contexts.begin(); it != contexts.end(); ++it)
        if (*it == context) {
            // Erasing invalidates the iterator, so the loop must end right here.
            contexts.erase(it);
            break;
        }
    if (main_context == context)
        main_context = nullptr;
    if (current_context == context)
        current_context = nullptr;
    delete context;
}

// The drawable is bound to the main context of this moment, which is null if no context has been
// created yet.
r_drawable_t* fake_device_t::drawable_create(c_item_t* texture) {
    record(log, "drawable_create", name, texture);
    return new fake_drawable_t(texture, main_context);
}

void fake_device_t::drawable_destroy(r_drawable_t* drawable) {
    record(log, "drawable_destroy", name);
    delete drawable;
}

// The size comes from the test's fields, not from the texture.
void fake_drawable_t::get_size(uint32_t& width, uint32_t& height) {
    width = size_width;
    height = size_height;
}

// Covers the devices that add_device() accepted; rejected ones were deleted in create_devices()
// and are not in the array.
fake_driver_t::~fake_driver_t() {
    for (uint32_t i = 0; i < count; ++i)
        delete devices[i];
}

// This is the name shown to users of the driver; the log entry of create_devices() uses name
// instead.
const char* fake_driver_t::get_name() {
    return display_name;
}

void fake_driver_t::create_devices() {
    record(log, "create_devices", name);
    for (size_t i = 0; i < device_names.size(); ++i) {
        auto* device = new fake_device_t(device_names[i].c_str(), log);
        // Devices without an answer of their own pass the probe: with three names and the answers
        // {false}, the first fails and the other two are added.
        device->probe_answer = i < probe_answers.size() ? probe_answers[i] : true;
        // The probe runs first, and a device that fails it is never offered to add_device(). One
        // refused at either step still belongs to this function and is deleted; an accepted one
        // belongs to the driver.
        if (!device->probe() || !add_device(device))
            delete device;
    }
}

} // namespace kelvo::render_fake
