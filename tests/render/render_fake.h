// A recording driver, device and context for tests of the render core and of everything that
// issues renderer operations. Each operation appends one line to a shared call log: its name
// and its arguments separated by blanks ("gfx_blend_func 1 0", "buffer_create dev 64",
// "gfx_depth_offset -5 -1"; floats as %g, booleans 0/1, items by name, null as "null"), so a
// test compares whole call sequences as string tables. Answers are scripted through public
// fields (query flags, output size, display modes, uniform locations, corrections, the probe
// result, pixels read back).
//
// Header only: every render, GL and game test program can include it ("render/render_fake.h").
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
    void* open() override { return nullptr; }
    void close() override {}
    void fill(const void*) override {}
    void refill() override { call_refill(); }

    std::string device;
};

// Counts the items alive, however they are freed.
struct fake_render_item_t : render_item_t {
    fake_render_item_t() { ++alive; }
    ~fake_render_item_t() override { --alive; }
    static inline int alive = 0;
};

struct fake_context_t : r_context_base_t {
    fake_context_t(r_device_t* owner, call_log_t* calls) : r_context_base_t(owner), log(calls) {}

    void init_state() override { record(log, "init_state"); }
    void gfx_blend_func(blend_mode_t s, blend_mode_t d) override {
        record(log, "gfx_blend_func", s, d);
    }
    void gfx_blend_color(const vec4_t& c) override { record(log, "gfx_blend_color", c); }
    void gfx_alpha_func(cmp_mode_t f, float ref) override { record(log, "gfx_alpha_func", f, ref); }
    void gfx_polygon_mode(polygon_mode_t m) override { record(log, "gfx_polygon_mode", m); }
    void gfx_cull_mode(cull_mode_t m) override { record(log, "gfx_cull_mode", m); }
    void gfx_front_face(front_face_t f) override { record(log, "gfx_front_face", f); }
    void gfx_color_mask(bool r, bool g, bool b, bool a) override {
        record(log, "gfx_color_mask", r, g, b, a);
    }
    void gfx_depth_func(cmp_mode_t f) override { record(log, "gfx_depth_func", f); }
    void gfx_depth_mask(bool w) override { record(log, "gfx_depth_mask", w); }
    void gfx_depth_range(float n, float f) override { record(log, "gfx_depth_range", n, f); }
    void gfx_depth_offset(float units, float factor) override {
        record(log, "gfx_depth_offset", units, factor);
    }
    void gfx_enable(enable_t e) override { record(log, "gfx_enable", e); }
    void gfx_disable(enable_t e) override { record(log, "gfx_disable", e); }
    void set_fog(const r_fog_t* fog) override {
        if (fog)
            record(log, "set_fog", fog->mode, fog->start, fog->end, fog->density, fog->color);
        else
            record(log, "set_fog", "null");
    }
    void gfx_light(uint32_t index, const r_light_t* light) override {
        record(log, "gfx_light", index, light ? "light" : "null");
    }
    void gfx_material(const r_material_t* material) override {
        record(log, "gfx_material", material ? "material" : "null");
    }
    void gfx_color_material(material_prop_t p) override { record(log, "gfx_color_material", p); }
    void gfx_light_model_color(light_model_color_control_t c) override {
        record(log, "gfx_light_model_color", c);
    }
    void gfx_light_model_local_viewer(bool local) override {
        record(log, "gfx_light_model_local_viewer", local);
    }
    bool query(uint32_t attribute, void* out) override {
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
            if (attribute >= R_QUERY_STAT_FIRST && attribute <= R_QUERY_STAT_LAST) {
                *static_cast<uint32_t*>(out) = stats[attribute - R_QUERY_STAT_FIRST];
                return true;
            }
            return false;
        }
    }
    void clear_color(const vec4_t& c) override { record(log, "clear_color", c); }
    void clear_depth(float d) override { record(log, "clear_depth", d); }
    void clear(bool color, bool depth, bool stencil) override {
        record(log, "clear", color, depth, stencil);
    }
    void gfx_texgen(uint32_t unit, texgen_coord_t c, texgen_mode_t m) override {
        record(log, "gfx_texgen", unit, c, m);
    }
    void gfx_texgen_plane(uint32_t unit, texgen_coord_t c, texgen_plane_t p,
                          const vec4_t& v) override {
        record(log, "gfx_texgen_plane", unit, c, p, v);
    }
    void gfx_texture_matrix(uint32_t unit, const mat4_t&) override {
        record(log, "gfx_texture_matrix", unit);
    }
    void flush_pending() override { record(log, "flush_pending"); }
    void flush_state() override { record(log, "flush_state"); }
    void gfx_texture_object(uint32_t unit, c_item_t* texture) override {
        record(log, "gfx_texture_object", unit, texture);
    }
    void gfx_sampler_object(c_item_t* texture, c_item_t* program, uint32_t index) override {
        record(log, "gfx_sampler_object", texture, program, index);
    }
    void gfx_vertex_shader(c_item_t* program) override {
        record(log, "gfx_vertex_shader", program);
    }
    void gfx_fragment_shader(c_item_t* program) override {
        record(log, "gfx_fragment_shader", program);
    }
    c_item_t* gfx_program_create(c_item_t* vertex, c_item_t* fragment) override {
        record(log, "gfx_program_create", vertex, fragment);
        return program_answer;
    }
    void gfx_program_use(c_item_t* program) override { record(log, "gfx_program_use", program); }
    int32_t gfx_uniform_address(c_item_t* program, const char* name) override {
        record(log, "gfx_uniform_address", program, name);
        if (uniform_answer)
            return uniform_answer(program, name);
        auto found = uniforms.find(name);
        return found == uniforms.end() ? -1 : found->second;
    }
    void gfx_uniform(c_item_t* program, shader::param_type_t type, uint32_t location,
                     const void* value) override {
        // The first float of the value, so tests see which value source was read.
        record(log, "gfx_uniform", program, type, location,
               value ? *static_cast<const float*>(value) : 0.0f);
    }
    void vertex_stream(const r_stream_set_t* streams) override {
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
    void index_stream(const r_index_stream_t* indices) override {
        if (indices)
            last_indices = *indices;
        if (indices)
            record(log, "index_stream", indices->entry.component_type, indices->index_count);
        else
            record(log, "index_stream", "null");
    }
    void gfx_draw(r_proto_t* proto) override {
        record(log, "gfx_draw", proto ? proto->primitive : 0u);
        ++stats[R_STAT_DRAW_CALLS];
    }
    void flush_commands() override { record(log, "flush_commands"); }
    void set_viewport(const viewport_t& v) override {
        viewport = v;
        record(log, "set_viewport", v.left, v.right, v.top, v.bottom);
    }
    void gfx_matrix_load(matrix_mode_t mode, const mat4_t&) override {
        record(log, "gfx_matrix_load", mode);
    }
    void gfx_matrix_identity(matrix_mode_t mode) override {
        record(log, "gfx_matrix_identity", mode);
    }
    void get_output_size(uint32_t& width, uint32_t& height) override {
        record(log, "get_output_size");
        width = output_width;
        height = output_height;
    }
    void set_path(gfx_path_t p) override {
        record(log, "set_path", p);
        path = p;
    }
    void reset_state() override {
        record(log, "reset_state");
        path = GFX_PATH_NONE;
    }
    const mat4_t* get_ortho_correction() override { return ortho_correction; }
    const mat4_t* get_projection_correction() override { return projection_correction; }
    void surface_copy_rect(c_item_t* texture, r_surface_type_t surface, int32_t x, int32_t y,
                           const rectangle_t<int>& frame) override {
        record(log, "surface_copy_rect", texture, surface, x, y, frame);
    }
    void gfx_draw_render_item(render_item_t*) override { record(log, "gfx_draw_render_item"); }
    // The draw loop of a driver that draws pass by pass: every proto of the queue with every
    // pass of its material's effect; a proto without a material or an effect is skipped.
    void draw_render_items(r_queue_t* queue) override {
        record(log, "draw_render_items");
        if (!queue)
            return;
        for (r_proto_t* proto : queue->protos)
            gfx_draw_proto_passes(this, proto);
    }
    void open_context() override {
        record(log, "open_context");
        init_state();
        set_clip_size(output_width, output_height);
    }
    void close_context() override { record(log, "close_context"); }
    void texture_free(c_item_t* texture) override { record(log, "texture_free", texture); }
    void hw_load(c_item_t* item) override { record(log, "hw_load", item); }
    void hw_free(c_item_t* item) override { record(log, "hw_free", item); }
    void begin_surface_target(c_item_t* texture, r_surface_type_t surface) override {
        record(log, "begin_surface_target", texture, surface);
    }
    void end_surface_target(c_item_t* texture) override {
        record(log, "end_surface_target", texture);
    }
    bool build_pipeline_setup(render_item_t*) override {
        record(log, "build_pipeline_setup");
        return build_setup_answer;
    }
    void release_pipeline_setup(render_item_t*) override { record(log, "release_pipeline_setup"); }
    bool apply_pipeline_setup(render_item_t*) override {
        record(log, "apply_pipeline_setup");
        return true;
    }
    render_item_t* create_render_item() override {
        record(log, "create_render_item");
        ++live_render_items;
        return new fake_render_item_t;
    }
    void destroy_render_item(render_item_t* item) override {
        record(log, "destroy_render_item");
        --live_render_items;
        delete item;
    }
    void reset_pipeline_cache() override { record(log, "reset_pipeline_cache"); }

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
    ~fake_device_t() override {
        for (fake_context_t* context : contexts)
            delete context;
    }

    bool probe() override {
        record(log, "probe", name);
        return probe_answer;
    }
    bool init() override {
        record(log, "init", name);
        return init_answer;
    }
    void shutdown() override {
        record(log, "shutdown", name);
        r_device_t::shutdown();
    }
    const char* get_name() override { return name; }
    void lock() override { record(log, "lock", name); }
    void unlock() override { record(log, "unlock", name); }
    uint32_t get_mode_count() override { return uint32_t(modes.size()); }
    bool get_mode(uint32_t index, r_display_mode_t& out) override {
        if (index >= modes.size())
            return false;
        out = modes[index];
        return true;
    }
    bool mode_init(uint32_t mode_index, uint32_t refresh_hz, bool fullscreen) override {
        record(log, "mode_init", name, mode_index, refresh_hz, fullscreen);
        return mode_init_answer;
    }
    void mode_shutdown() override { record(log, "mode_shutdown", name); }
    void present(r_context_base_t*) override { record(log, "present", name); }
    void read_pixels(uint8_t* out, const rectangle_t<int>& rect) override {
        record(log, "read_pixels", name, rect);
        const uint64_t bytes =
            uint64_t(rect.right - rect.left) * uint64_t(rect.top - rect.bottom) * 3;
        for (uint64_t i = 0; i < bytes; ++i)
            out[i] = uint8_t(pixel_seed + i);
    }
    void buffer_create(gfx_buffer_t* buffer) override {
        record(log, "buffer_create", name, buffer->size);
        new fake_storage_t(buffer, name);
    }
    void buffer_destroy(gfx_buffer_t* buffer) override {
        record(log, "buffer_destroy", name, buffer->size);
        delete buffer->storage;
    }
    void begin_scene() override { record(log, "begin_scene", name); }
    void end_scene() override { record(log, "end_scene", name); }
    void set_gamma(float gamma) override {
        record(log, "set_gamma", name, gamma);
        if (gfx_gamma_ramp(gamma, ramp))
            ++ramps_loaded;
    }
    bool pixelformat_choose(const r_pixel_format_t& request, r_native_format_t& out) override {
        record(log, "pixelformat_choose", name, request.color_bits, request.depth_bits);
        out = native_answer;
        return pixelformat_answer;
    }
    r_context_base_t* context_create(oswindow_t*, const r_native_format_t& format) override {
        record(log, "context_create", name, format.value);
        auto* context = new fake_context_t(this, log);
        contexts.push_back(context);
        main_context = context;
        context->open_context();
        return context;
    }
    void context_destroy(r_context_base_t* context) override {
        record(log, "context_destroy", name);
        context->close_context();
        for (auto it = contexts.begin(); it != contexts.end(); ++it)
            if (*it == context) {
                contexts.erase(it);
                break;
            }
        if (main_context == context)
            main_context = nullptr;
        if (current_context == context)
            current_context = nullptr;
        delete context;
    }
    r_drawable_t* drawable_create(c_item_t* texture) override;
    void drawable_destroy(r_drawable_t* drawable) override {
        record(log, "drawable_destroy", name);
        delete drawable;
    }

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
    void get_size(uint32_t& width, uint32_t& height) override {
        width = size_width;
        height = size_height;
    }
    uint32_t size_width = 64;
    uint32_t size_height = 64;
};

inline r_drawable_t* fake_device_t::drawable_create(c_item_t* texture) {
    record(log, "drawable_create", name, texture);
    return new fake_drawable_t(texture, main_context);
}

// Creates one device per scripted name; those whose probe_answers entry is false are dropped
// (deleted), as a driver drops a device whose probe fails.
struct fake_driver_t : r_driver_t {
    fake_driver_t(const char* driver_name, call_log_t* calls) : log(calls) { name = driver_name; }
    ~fake_driver_t() override {
        for (uint32_t i = 0; i < count; ++i)
            delete devices[i];
    }

    const char* get_name() override { return display_name; }
    void create_devices() override {
        record(log, "create_devices", name);
        for (size_t i = 0; i < device_names.size(); ++i) {
            auto* device = new fake_device_t(device_names[i].c_str(), log);
            device->probe_answer = i < probe_answers.size() ? probe_answers[i] : true;
            if (!device->probe() || !add_device(device))
                delete device;
        }
    }

    call_log_t* log;
    const char* display_name = "Fake";
    std::vector<std::string> device_names;
    std::vector<bool> probe_answers;
};

} // namespace kelvo::render_fake
