// A recording driver, device and context for tests of the render core and of everything that
// issues renderer operations. Each operation appends one line to a shared call log: its name
// and its arguments separated by blanks ("gfx_blend_func 1 0", "buffer_create dev 64",
// "gfx_depth_offset -5 -1"; floats as %g, booleans 0/1, items by name, null as "null"), so a
// test compares whole call sequences as string tables. Answers are scripted through public
// fields (query flags, output size, display modes, uniform locations, corrections, the probe
// result, pixels read back).
//
// The members are defined in render_fake.cpp, built once into the test fakes library.
#pragma once

#include "kernel/mm/c_item.h"
#include "render/draw/r_effect.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/front/gfx_buffer.h"
#include "render/front/r_context.h"
#include "render/front/r_device.h"
#include "render/front/r_viewport.h"

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelvo::render_fake {

struct call_log_t {
    std::vector<std::string> calls;

    void clear() { calls.clear(); }
    // The calls whose name is op, in order.
    std::vector<std::string> named(const std::string& op) const {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call == op || call.rfind(op + " ", 0) == 0)
                out.push_back(call);
        return out;
    }
};

inline std::string arg_text(float v) {
    char text[32];
    snprintf(text, sizeof text, "%g", double(v));
    return text;
}
inline std::string arg_text(double v) {
    return arg_text(float(v));
}
inline std::string arg_text(bool v) {
    return v ? "1" : "0";
}
inline std::string arg_text(const char* v) {
    return v ? v : "null";
}
inline std::string arg_text(const std::string& v) {
    return v;
}
inline std::string arg_text(const vec4_t& v) {
    return arg_text(v.x) + "," + arg_text(v.y) + "," + arg_text(v.z) + "," + arg_text(v.w);
}
inline std::string arg_text(const rectangle_t<int>& r) {
    return std::to_string(r.left) + "," + std::to_string(r.right) + "," + std::to_string(r.top) +
           "," + std::to_string(r.bottom);
}
inline std::string arg_text(c_item_t* item) {
    return item ? item->name() : "null";
}
template <typename T>
requires std::is_integral_v<T> || std::is_enum_v<T>
inline std::string arg_text(T v) {
    if constexpr (std::is_enum_v<T>)
        return std::to_string(static_cast<std::underlying_type_t<T>>(v));
    else if constexpr (sizeof(T) == 1)
        return std::to_string(int(v));
    else
        return std::to_string(v);
}

template <typename... A>
void record(call_log_t* log, const char* op, const A&... args) {
    if (!log)
        return;
    std::string line = op;
    ((line += " " + arg_text(args)), ...);
    log->calls.push_back(line);
}

// Device storage of an engine buffer record: only its existence and its device matter.
struct fake_storage_t : r_buffer_base_t {
    fake_storage_t(gfx_buffer_t* owner, const std::string& device_name)
        : r_buffer_base_t(owner), device(device_name) {}
    void* open() override;
    void close() override;
    void fill(const void*) override;
    void refill() override;

    std::string device;
};

// Counts the items alive, however they are freed.
struct fake_render_item_t : render_item_t {
    fake_render_item_t() { ++alive; }
    ~fake_render_item_t() override;
    static inline int alive = 0;
};

struct fake_context_t : r_context_base_t {
    fake_context_t(r_device_t* owner, call_log_t* calls) : r_context_base_t(owner), log(calls) {}

    void init_state() override;
    void gfx_blend_func(blend_mode_t s, blend_mode_t d) override;
    void gfx_blend_color(const vec4_t& c) override;
    void gfx_alpha_func(cmp_mode_t f, float ref) override;
    void gfx_polygon_mode(polygon_mode_t m) override;
    void gfx_cull_mode(cull_mode_t m) override;
    void gfx_front_face(front_face_t f) override;
    void gfx_color_mask(bool r, bool g, bool b, bool a) override;
    void gfx_depth_func(cmp_mode_t f) override;
    void gfx_depth_mask(bool w) override;
    void gfx_depth_range(float n, float f) override;
    void gfx_depth_offset(float units, float factor) override;
    void gfx_enable(enable_t e) override;
    void gfx_disable(enable_t e) override;
    void set_fog(const r_fog_t* fog) override;
    void gfx_light(uint32_t index, const r_light_t* light) override;
    void gfx_material(const r_material_t* material) override;
    void gfx_color_material(material_prop_t p) override;
    void gfx_light_model_color(light_model_color_control_t c) override;
    void gfx_light_model_local_viewer(bool local) override;
    bool query(uint32_t attribute, void* out) override;
    void clear_color(const vec4_t& c) override;
    void clear_depth(float d) override;
    void clear(bool color, bool depth, bool stencil) override;
    void gfx_texgen(uint32_t unit, texgen_coord_t c, texgen_mode_t m) override;
    void gfx_texgen_plane(uint32_t unit, texgen_coord_t c, texgen_plane_t p,
                          const vec4_t& v) override;
    void gfx_texture_matrix(uint32_t unit, const mat4_t&) override;
    void flush_pending() override;
    void flush_state() override;
    void gfx_texture_object(uint32_t unit, c_item_t* texture) override;
    void gfx_sampler_object(c_item_t* texture, c_item_t* program, uint32_t index) override;
    void gfx_vertex_shader(c_item_t* program) override;
    void gfx_fragment_shader(c_item_t* program) override;
    c_item_t* gfx_program_create(c_item_t* vertex, c_item_t* fragment) override;
    void gfx_program_use(c_item_t* program) override;
    int32_t gfx_uniform_address(c_item_t* program, const char* name) override;
    void gfx_uniform(c_item_t* program, shader::param_type_t type, uint32_t location,
                     const void* value) override;
    void vertex_stream(const r_stream_set_t* streams) override;
    void index_stream(const r_index_stream_t* indices) override;
    void gfx_draw(r_proto_t* proto) override;
    void flush_commands() override;
    void set_viewport(const viewport_t& v) override;
    void gfx_matrix_load(matrix_mode_t mode, const mat4_t&) override;
    void gfx_matrix_identity(matrix_mode_t mode) override;
    void get_output_size(uint32_t& width, uint32_t& height) override;
    void set_path(gfx_path_t p) override;
    void reset_state() override;
    const mat4_t* get_ortho_correction() override;
    const mat4_t* get_projection_correction() override;
    void surface_copy_rect(c_item_t* texture, r_surface_type_t surface, int32_t x, int32_t y,
                           const rectangle_t<int>& frame) override;
    void gfx_draw_render_item(render_item_t*) override;
    // The draw loop of a driver that draws pass by pass: every proto of the queue with every
    // pass of its material's effect; a proto without a material or an effect is skipped.
    void draw_render_items(r_queue_t* queue) override;
    void open_context() override;
    void close_context() override;
    void texture_free(c_item_t* texture) override;
    void hw_load(c_item_t* item) override;
    void hw_free(c_item_t* item) override;
    void begin_surface_target(c_item_t* texture, r_surface_type_t surface) override;
    void end_surface_target(c_item_t* texture) override;
    bool build_pipeline_setup(render_item_t*) override;
    void release_pipeline_setup(render_item_t*) override;
    bool apply_pipeline_setup(render_item_t*) override;
    render_item_t* create_render_item() override;
    void destroy_render_item(render_item_t* item) override;
    void reset_pipeline_cache() override;

    call_log_t* log;
    // Scripted answers.
    bool basic_caps = true;
    bool constant_blend = true;
    uint32_t output_width = 640;
    uint32_t output_height = 480;
    const mat4_t* ortho_correction = nullptr;
    const mat4_t* projection_correction = nullptr;
    std::map<std::string, int32_t> uniforms;
    // When set, answers gfx_uniform_address instead of uniforms.
    std::function<int32_t(c_item_t* program, const char* name)> uniform_answer;
    c_item_t* program_answer = nullptr;
    bool build_setup_answer = true;
    // Called with every stream set bound, while its client memory is valid.
    std::function<void(const r_stream_set_t&)> on_vertex_stream;
    // State seen.
    viewport_t viewport;
    r_stream_set_t last_streams = {}; // the last ones bound
    r_index_stream_t last_indices = {};
    int live_render_items = 0;
};

struct fake_device_t : r_device_t {
    fake_device_t(const char* device_name, call_log_t* calls) : log(calls) { name = device_name; }
    ~fake_device_t() override;

    bool probe() override;
    bool init() override;
    void shutdown() override;
    const char* get_name() override;
    void lock() override;
    void unlock() override;
    uint32_t get_mode_count() override;
    bool get_mode(uint32_t index, r_display_mode_t& out) override;
    bool mode_init(uint32_t mode_index, uint32_t refresh_hz, bool fullscreen) override;
    void mode_shutdown() override;
    void present(r_context_base_t*) override;
    void read_pixels(uint8_t* out, const rectangle_t<int>& rect) override;
    void buffer_create(gfx_buffer_t* buffer) override;
    void buffer_destroy(gfx_buffer_t* buffer) override;
    void begin_scene() override;
    void end_scene() override;
    void set_gamma(float gamma) override;
    bool pixelformat_choose(const r_pixel_format_t& request, r_native_format_t& out) override;
    r_context_base_t* context_create(oswindow_t*, const r_native_format_t& format) override;
    void context_destroy(r_context_base_t* context) override;
    r_drawable_t* drawable_create(c_item_t* texture) override;
    void drawable_destroy(r_drawable_t* drawable) override;

    call_log_t* log;
    bool probe_answer = true;
    bool init_answer = true;
    bool mode_init_answer = true;
    bool pixelformat_answer = true;
    r_native_format_t native_answer = {1, 0};
    std::vector<r_display_mode_t> modes;
    uint8_t pixel_seed = 0;
    uint16_t ramp[256] = {};
    int ramps_loaded = 0;
    std::vector<fake_context_t*> contexts;
};

struct fake_drawable_t : r_drawable_t {
    fake_drawable_t(c_item_t* texture_item, r_context_base_t* owner)
        : r_drawable_t(texture_item, owner) {}
    void get_size(uint32_t& width, uint32_t& height) override;
    uint32_t size_width = 64;
    uint32_t size_height = 64;
};

// Creates one device per scripted name; those whose probe_answers entry is false are dropped
// (deleted), as a driver drops a device whose probe fails.
struct fake_driver_t : r_driver_t {
    fake_driver_t(const char* driver_name, call_log_t* calls) : log(calls) { name = driver_name; }
    ~fake_driver_t() override;

    const char* get_name() override;
    void create_devices() override;

    call_log_t* log;
    const char* display_name = "Fake";
    std::vector<std::string> device_names;
    std::vector<bool> probe_answers;
};

} // namespace kelvo::render_fake
