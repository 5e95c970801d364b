// The drive's frame measured from inside the program: the drive with the full traffic and the
// HUD, N frames timed (frames per second, and the main thread's time per frame split into the
// parts of kernel/sys/frame_parts.h), one frame's GL calls recorded and replayed on their own
// as the baseline a direct GL loop gives for the same frame, and the peak resident memory.
//
// The GL driver's time is taken by wrapping every entry point of the device's table while the
// frames are timed; the same wrappers record the calls of one frame (between two swaps), with
// copies of the memory their pointers read, and replay them in loops on the main thread inside
// later swaps, between rounds of timed game frames.
//
// "KELVO_FRAME_COUNT" sets N (default 600), "KELVO_FRAME_REPLAYS" the replayed frames (default
// 300).
#include "harness/harness.h"

#include "gl/module/gl_device.h"
#include "kernel/cvar/cvar.h"
#include "kernel/sys/frame_parts.h"
#include "management/ctrl/game_ctrl.h"
#include "management/game_proc.h"
#include "physics/physics_frames.h"
#include "render/front/r_context.h"
#include "traffic/traffic.h"
#include "vehicle/vehicle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace kelvo::harness {
namespace {

using frame_clock = std::chrono::steady_clock;

double seconds_since(frame_clock::time_point start) {
    return std::chrono::duration<double>(frame_clock::now() - start).count();
}

// ---- the recorded frame ----

enum record_state_t { RECORD_IDLE, RECORD_ARMED, RECORD_ON, RECORD_DONE };

// A client vertex array as last set while no array buffer was bound: the replay reads the copy
// the draws made of it.
struct client_array_t {
    const uint8_t* address = nullptr;
    size_t stride = 0;
    size_t element = 0;
    std::vector<uint8_t> copy;
};

struct recorder_t {
    record_state_t state = RECORD_IDLE;
    std::vector<std::function<void()>> calls;
    std::vector<std::string> described; // each call with its arguments, as reports print it
    std::map<std::string, uint32_t> names;
    // Copies of the memory the recorded calls read, alive until the replays are done.
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    // Client arrays by key (array kind, texture unit or attribute index) and which are enabled.
    std::map<uint32_t, std::shared_ptr<client_array_t>> arrays;
    std::set<uint32_t> enabled;
    GLuint array_buffer = 0;
    GLuint element_buffer = 0;
    uint32_t client_texture = 0;
    // Calls that read memory the recorder does not copy: the replay would not be the frame.
    std::set<std::string> unknown;
    uint32_t replays = 0;
    double replay_s = 0.0;
    // A round of round_frames replays runs at the next swap.
    bool round_pending = false;
    bool profile_pending = false; // after the round, the call-by-call profile
    uint32_t round_frames = 0;
    std::vector<double> call_s;     // each call's time to finish in one more replay
    double compare_fraction = -1.0; // pixels of the replay that differ from the game's frame
};

recorder_t recorder;
// Calls per entry point while the game runs, the recorded frame's own included.
std::map<std::string, uint64_t> live_calls;
bool live_counting = false; // only in the timed frames
gl_device_t* hooked_device = nullptr;
// Getters replayed write here.
alignas(16) uint8_t scratch[1 << 16];

const void* copy_block(const void* source, size_t size) {
    if (!source)
        return nullptr;
    recorder.blocks.push_back(std::make_unique<uint8_t[]>(size ? size : 1));
    memcpy(recorder.blocks.back().get(), source, size);
    return recorder.blocks.back().get();
}

size_t type_size(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_DOUBLE:
        return 8;
    default:
        return 4;
    }
}

constexpr uint32_t ARRAY_VERTEX = 0, ARRAY_NORMAL = 1, ARRAY_COLOR = 2, ARRAY_SECONDARY = 3,
                   ARRAY_FOG = 4, ARRAY_TEXCOORD = 16, ARRAY_ATTRIB = 64;

uint32_t client_state_key(GLenum array) {
    switch (array) {
    case GL_VERTEX_ARRAY:
        return ARRAY_VERTEX;
    case GL_NORMAL_ARRAY:
        return ARRAY_NORMAL;
    case GL_COLOR_ARRAY:
        return ARRAY_COLOR;
    case GL_SECONDARY_COLOR_ARRAY:
        return ARRAY_SECONDARY;
    case GL_FOG_COORD_ARRAY:
        return ARRAY_FOG;
    case GL_TEXTURE_COORD_ARRAY:
        return ARRAY_TEXCOORD + recorder.client_texture;
    default:
        return 1000 + array;
    }
}

// Before a draw reading vertices [0, count): each enabled client array's copy covers them.
void copy_arrays(size_t count) {
    if (count == 0)
        return;
    for (auto& [key, array] : recorder.arrays) {
        if (!recorder.enabled.count(key))
            continue;
        const size_t bytes = (count - 1) * array->stride + array->element;
        if (bytes > array->copy.size())
            array->copy.assign(array->address, array->address + bytes);
    }
}

// A client array's setting call: with no array buffer bound, the replay points at the copy.
template <typename Real, typename... Lead>
void record_array(uint32_t key, GLint size, GLenum type, GLsizei stride, const void* pointer,
                  Real real, Lead... lead) {
    if (recorder.array_buffer != 0 || !pointer) {
        recorder.arrays.erase(key);
        recorder.calls.push_back([=] { real(lead..., pointer); });
        return;
    }
    auto array = std::make_shared<client_array_t>();
    array->address = static_cast<const uint8_t*>(pointer);
    array->element = size_t(size > 0 ? size : 4) * type_size(type);
    array->stride = stride > 0 ? size_t(stride) : array->element;
    recorder.arrays[key] = array;
    recorder.calls.push_back([=] { real(lead..., array->copy.data()); });
}

// The largest index of count indices of type at indices.
size_t index_end(GLsizei count, GLenum type, const void* indices) {
    size_t top = 0;
    for (GLsizei i = 0; i < count; ++i) {
        size_t value = 0;
        if (type == GL_UNSIGNED_SHORT)
            value = static_cast<const uint16_t*>(indices)[i];
        else if (type == GL_UNSIGNED_INT)
            value = static_cast<const uint32_t*>(indices)[i];
        else
            value = static_cast<const uint8_t*>(indices)[i];
        top = value + 1 > top ? value + 1 : top;
    }
    return top;
}

template <typename T>
constexpr bool is_pointer_v = std::is_pointer_v<T>;

// Whether two slots of the table are the same one (slots of different types never are).
template <auto A, auto B>
constexpr bool is_slot = false;
template <auto A>
constexpr bool is_slot<A, A> = true;

template <typename... A>
std::string describe(const char* name, A... a) {
    std::string text = name;
    text += "(";
    bool first = true;
    auto add = [&](auto value) {
        char part[32];
        using T = decltype(value);
        if constexpr (std::is_pointer_v<T>)
            snprintf(part, sizeof part, "%s", value ? "ptr" : "null");
        else if constexpr (std::is_floating_point_v<T>)
            snprintf(part, sizeof part, "%g", double(value));
        else
            snprintf(part, sizeof part, "%lld", (long long)value);
        text += first ? "" : ", ";
        text += part;
        first = false;
    };
    (add(a), ...);
    return text + ")";
}

// Records one call. The calls that read memory have their own forms; getters write to the
// scratch block; any other call with a pointer is recorded as is and named as not copied.
template <auto Member, typename R, typename... A>
void record_call(const char* name, R (*real)(A...), A... a) {
    ++recorder.names[name];
    recorder.described.push_back(describe(name, a...));
    using api = gl_api_t;
    auto args = std::make_tuple(a...);
    if constexpr (is_slot<Member, &api::glVertexPointer>) {
        auto [size, type, stride, pointer] = args;
        record_array(ARRAY_VERTEX, size, type, stride, pointer, real, size, type, stride);
    } else if constexpr (is_slot<Member, &api::glColorPointer>) {
        auto [size, type, stride, pointer] = args;
        record_array(ARRAY_COLOR, size, type, stride, pointer, real, size, type, stride);
    } else if constexpr (is_slot<Member, &api::glTexCoordPointer>) {
        auto [size, type, stride, pointer] = args;
        record_array(ARRAY_TEXCOORD + recorder.client_texture, size, type, stride, pointer, real,
                     size, type, stride);
    } else if constexpr (is_slot<Member, &api::glNormalPointer>) {
        auto [type, stride, pointer] = args;
        record_array(ARRAY_NORMAL, 3, type, stride, pointer, real, type, stride);
    } else if constexpr (is_slot<Member, &api::glSecondaryColorPointer>) {
        auto [size, type, stride, pointer] = args;
        record_array(ARRAY_SECONDARY, size, type, stride, pointer, real, size, type, stride);
    } else if constexpr (is_slot<Member, &api::glVertexAttribPointer>) {
        auto [index, size, type, normalized, stride, pointer] = args;
        record_array(ARRAY_ATTRIB + index, size, type, stride, pointer, real, index, size, type,
                     normalized, stride);
    } else if constexpr (is_slot<Member, &api::glEnableClientState> ||
                         is_slot<Member, &api::glDisableClientState>) {
        const uint32_t key = client_state_key(std::get<0>(args));
        if (is_slot<Member, &api::glEnableClientState>)
            recorder.enabled.insert(key);
        else
            recorder.enabled.erase(key);
        recorder.calls.push_back([=] { std::apply(real, args); });
    } else if constexpr (is_slot<Member, &api::glEnableVertexAttribArray> ||
                         is_slot<Member, &api::glDisableVertexAttribArray>) {
        const uint32_t key = ARRAY_ATTRIB + std::get<0>(args);
        if (is_slot<Member, &api::glEnableVertexAttribArray>)
            recorder.enabled.insert(key);
        else
            recorder.enabled.erase(key);
        recorder.calls.push_back([=] { std::apply(real, args); });
    } else if constexpr (is_slot<Member, &api::glClientActiveTexture>) {
        recorder.client_texture = std::get<0>(args) - GL_TEXTURE0;
        recorder.calls.push_back([=] { std::apply(real, args); });
    } else if constexpr (is_slot<Member, &api::glBindBuffer>) {
        auto [target, buffer] = args;
        if (target == GL_ARRAY_BUFFER)
            recorder.array_buffer = buffer;
        else if (target == GL_ELEMENT_ARRAY_BUFFER)
            recorder.element_buffer = buffer;
        recorder.calls.push_back([=] { std::apply(real, args); });
    } else if constexpr (is_slot<Member, &api::glBufferData>) {
        auto [target, size, data, usage] = args;
        const void* kept = copy_block(data, size_t(size));
        recorder.calls.push_back([=] { real(target, size, kept, usage); });
    } else if constexpr (is_slot<Member, &api::glBufferSubData>) {
        auto [target, offset, size, data] = args;
        const void* kept = copy_block(data, size_t(size));
        recorder.calls.push_back([=] { real(target, offset, size, kept); });
    } else if constexpr (is_slot<Member, &api::glDrawArrays>) {
        auto [mode, first, count] = args;
        copy_arrays(size_t(first) + size_t(count));
        recorder.calls.push_back([=] { std::apply(real, args); });
    } else if constexpr (is_slot<Member, &api::glLockArraysEXT>) {
        auto [first, count] = args;
        copy_arrays(size_t(first) + size_t(count));
        recorder.calls.push_back([=] { std::apply(real, args); });
    } else if constexpr (is_slot<Member, &api::glDrawRangeElements>) {
        auto [mode, start, end, count, type, indices] = args;
        copy_arrays(size_t(end) + 1);
        const void* kept =
            recorder.element_buffer ? indices : copy_block(indices, count * type_size(type));
        recorder.calls.push_back([=] { real(mode, start, end, count, type, kept); });
    } else if constexpr (is_slot<Member, &api::glDrawElements>) {
        auto [mode, count, type, indices] = args;
        const void* kept = indices;
        if (!recorder.element_buffer) {
            copy_arrays(index_end(count, type, indices));
            kept = copy_block(indices, count * type_size(type));
        } else if (!recorder.arrays.empty()) {
            recorder.unknown.insert(std::string(name) + " (client arrays, index buffer)");
        }
        recorder.calls.push_back([=] { real(mode, count, type, kept); });
    } else if constexpr (is_slot<Member, &api::glLoadMatrixf> ||
                         is_slot<Member, &api::glMultMatrixf> ||
                         is_slot<Member, &api::glLoadTransposeMatrixf> ||
                         is_slot<Member, &api::glMultTransposeMatrixf>) {
        const void* kept = copy_block(std::get<0>(args), 16 * sizeof(float));
        recorder.calls.push_back([=] { real(static_cast<const GLfloat*>(kept)); });
    } else if constexpr (is_slot<Member, &api::glProgramEnvParameter4fv> ||
                         is_slot<Member, &api::glProgramLocalParameter4fv>) {
        auto [target, index, params] = args;
        const void* kept = copy_block(params, 4 * sizeof(float));
        recorder.calls.push_back([=] { real(target, index, static_cast<const GLfloat*>(kept)); });
    } else if constexpr ((is_pointer_v<A> || ...)) {
        if (strstr(name, "Get") || strstr(name, "glGen")) {
            // Out parameters: the replay writes into the scratch block.
            auto out = std::make_tuple(a...);
            std::apply(
                [](auto&... value) {
                    ((value =
                          [&] {
                              using T = std::remove_reference_t<decltype(value)>;
                              if constexpr (std::is_pointer_v<T> &&
                                            !std::is_const_v<std::remove_pointer_t<T>>)
                                  return T(static_cast<void*>(scratch));
                              else
                                  return value;
                          }()),
                     ...);
                },
                out);
            recorder.calls.push_back([=] { std::apply(real, out); });
        } else {
            recorder.unknown.insert(name);
            recorder.calls.push_back([=] { std::apply(real, args); });
        }
    } else {
        recorder.calls.push_back([=] { std::apply(real, args); });
    }
}

// ---- the wrapped entry points ----

template <auto Member, typename Fn>
struct gl_thunk;

template <auto Member, typename R, typename... A>
struct gl_thunk<Member, R (*)(A...)> {
    static inline R (*real)(A...) = nullptr;
    static inline const char* name = nullptr;

    static R call(A... a) {
        const frame_part_scope_t part(FRAME_PART_GL);
        if (live_counting)
            ++live_calls[name];
        if (recorder.state == RECORD_ON)
            record_call<Member, R, A...>(name, real, a...);
        return real(a...);
    }

    static void hook(gl_api_t& api, const char* slot_name) {
        if (!(api.*Member) || api.*Member == &call)
            return;
        real = api.*Member;
        name = slot_name;
        api.*Member = &call;
    }

    static void unhook(gl_api_t& api) {
        if (api.*Member == &call)
            api.*Member = real;
    }
};

void check_replay(plat_dc_t* dc);
void replay_round(plat_dc_t* dc);
void profile_calls(plat_dc_t* dc);

// The swap: ends the recorded frame (and checks it), runs a pending round of replays, or
// starts the recording.
bool (*real_swap)(plat_dc_t*) = nullptr;

bool hooked_swap(plat_dc_t* dc) {
    if (recorder.state == RECORD_ON) {
        recorder.state = RECORD_DONE;
        check_replay(dc);
    }
    if (recorder.state == RECORD_DONE && recorder.round_pending) {
        replay_round(dc);
        recorder.round_pending = false;
    }
    bool swapped = false;
    {
        const frame_part_scope_t part(FRAME_PART_GL);
        swapped = real_swap(dc);
    }
    if (recorder.state == RECORD_ARMED) {
        GLint binding = 0;
        hooked_device->api.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &binding);
        recorder.array_buffer = GLuint(binding);
        hooked_device->api.glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &binding);
        recorder.element_buffer = GLuint(binding);
        const GLenum states[] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY,
                                 GL_SECONDARY_COLOR_ARRAY, GL_FOG_COORD_ARRAY};
        for (GLenum state : states)
            if (hooked_device->api.glIsEnabled(state))
                recorder.enabled.insert(client_state_key(state));
        recorder.state = RECORD_ON;
    }
    return swapped;
}

void hook_api(gl_device_t* device) {
    hooked_device = device;
    gl_api_t& api = device->api;
#define HOOK_TYPED(slot, ...) gl_thunk<&gl_api_t::slot, decltype(gl_api_t::slot)>::hook(api, #slot);
#define HOOK_GL11(slot) HOOK_TYPED(slot)
    GL_API_GL11(HOOK_GL11)
    GL_API_GL_EXPORTS(HOOK_TYPED)
    GL_API_EXTENSIONS(HOOK_TYPED)
#undef HOOK_GL11
#undef HOOK_TYPED
    if (api.sys.swap_buffers != &hooked_swap) {
        real_swap = api.sys.swap_buffers;
        api.sys.swap_buffers = &hooked_swap;
    }
}

void unhook_api() {
    if (!hooked_device)
        return;
    gl_api_t& api = hooked_device->api;
#define UNHOOK_TYPED(slot, ...) gl_thunk<&gl_api_t::slot, decltype(gl_api_t::slot)>::unhook(api);
#define UNHOOK_GL11(slot) UNHOOK_TYPED(slot)
    GL_API_GL11(UNHOOK_GL11)
    GL_API_GL_EXPORTS(UNHOOK_TYPED)
    GL_API_EXTENSIONS(UNHOOK_TYPED)
#undef UNHOOK_GL11
#undef UNHOOK_TYPED
    if (api.sys.swap_buffers == &hooked_swap)
        api.sys.swap_buffers = real_swap;
    hooked_device = nullptr;
}

GLint viewport_size[4] = {};

std::vector<uint8_t> read_frame() {
    const gl_api_t& gl = hooked_device->api;
    std::vector<uint8_t> pixels(size_t(viewport_size[2]) * size_t(viewport_size[3]) * 4);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glReadBuffer(GL_BACK);
    gl.glReadPixels(0, 0, viewport_size[2], viewport_size[3], GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels.data());
    return pixels;
}

// The recorded frame replayed once against the game's own frame (still in the back buffer).
void check_replay(plat_dc_t* dc) {
    const gl_api_t& gl = hooked_device->api;
    GLint dims[4] = {};
    gl.glGetIntegerv(GL_VIEWPORT, dims);
    // The whole window: the UI's last viewport may be the full drawable or a part.
    viewport_size[2] = dims[0] + dims[2];
    viewport_size[3] = dims[1] + dims[3];
    const std::vector<uint8_t> game_frame = read_frame();
    for (const std::function<void()>& call : recorder.calls)
        call();
    const std::vector<uint8_t> replayed = read_frame();
    size_t differ = 0;
    for (size_t i = 0; i + 3 < game_frame.size(); i += 4)
        if (memcmp(&game_frame[i], &replayed[i], 3) != 0)
            ++differ;
    recorder.compare_fraction = game_frame.empty() ? 1.0 : double(differ) / (game_frame.size() / 4);
    real_swap(dc);
}

// Once more with the GL implementation finishing after each call: where the frame's time
// goes, call by call (after the timed replays, which it would slow).
void profile_calls(plat_dc_t* dc) {
    const gl_api_t& gl = hooked_device->api;
    recorder.call_s.assign(recorder.calls.size(), 0.0);
    gl.glFinish();
    for (size_t i = 0; i < recorder.calls.size(); ++i) {
        const frame_clock::time_point call_start = frame_clock::now();
        recorder.calls[i]();
        gl.glFinish();
        recorder.call_s[i] = seconds_since(call_start);
    }
    real_swap(dc);
}

// A round of replays, each with its swap, timed. The copies the recording made keep the
// frame whole however long after it the round runs.
void replay_round(plat_dc_t* dc) {
    const gl_api_t& gl = hooked_device->api;
    gl.glFinish();
    const frame_clock::time_point start = frame_clock::now();
    for (uint32_t n = 0; n < recorder.round_frames; ++n) {
        for (const std::function<void()>& call : recorder.calls)
            call();
        real_swap(dc);
    }
    gl.glFinish();
    recorder.replay_s += seconds_since(start);
    recorder.replays += recorder.round_frames;
    if (recorder.profile_pending) {
        profile_calls(dc);
        recorder.profile_pending = false;
    }
}

// Peak resident memory of the process in KiB (VmHWM), 0 when not known.
uint64_t peak_resident_kib() {
    FILE* file = fopen("/proc/self/status", "r");
    if (!file)
        return 0;
    char line[256];
    uint64_t kib = 0;
    while (fgets(line, sizeof line, file))
        if (strncmp(line, "VmHWM:", 6) == 0)
            kib = strtoull(line + 6, nullptr, 10);
    fclose(file);
    return kib;
}

// Spawns cars as the traffic's own spawn does, on gaps of the roads' lanes, but on any chain,
// near or far, until every slot is taken (or the roads have no more gaps).
void fill_traffic(traffic_u& cars) {
    const uint32_t chain_count = cars.chains.count();
    for (uint32_t attempt = 0; attempt < 20000 && cars.free_count > 0 && chain_count; ++attempt) {
        traffic_u::road_chain_t* chain = cars.chains[cars.random_below(chain_count)].get();
        if (!chain || chain->malformed || !(chain->lane_span > 0.0f))
            continue;
        const int32_t lane = cars.random_lane(chain);
        road_item_u* road = cars.random_road_item(chain);
        float t = 0.5f;
        if (!road || std::abs(lane) > TRAFFIC_LANE_MAX ||
            !cars.find_spawn_gap(chain, road, lane, t))
            continue;
        const int32_t n = cars.alloc_vehicle();
        if (n < 0)
            break;
        traffic_car_t* c = cars.car(n);
        if (!cars.insert_in_lane(c, road, lane, t)) {
            cars.free_vehicle(uint32_t(n));
            continue;
        }
        c->state = 0;
        if (c->ahead >= 0)
            c->speed = c->target_speed = cars.car(c->ahead)->speed;
        cars.place_vehicle(c, road, t);
        c->reference_position = c->draw_position = c->position;
        c->prev_rotation = c->draw_rotation = c->rotation;
        if (physics_actor_dynamic_t* body = c->body.get())
            set_pose_world(body, {c->position, c->rotation});
    }
}

// The drive started with the full traffic, its window and render settings reported; the
// traffic, or null (reported) when the drive does not run with one.
traffic_u* begin_full_drive(harness_t& h) {
    if (!h.begin_drive())
        return nullptr;
    game_proc_t* game = h.game();
    game_ctrl_u* drive = h.drive();
    traffic_u* cars = drive ? drive->traffic.get() : nullptr;
    if (!h.check(game && game->device && cars, "the drive runs with its traffic"))
        return nullptr;
    // The traffic spawns by itself up to its density limit in the band around the view; the
    // rest of its slots are filled on any road within its keeping distance.
    const uint32_t full = TRAFFIC_VEHICLES;
    h.wait_game(5.0);
    const uint32_t spawned = cars->active_count;
    fill_traffic(*cars);
    h.report("traffic cars %u of %u (%u spawned by the traffic)", cars->active_count, full,
             spawned);
    uint32_t width = 0, height = 0;
    game->context->get_output_size(width, height);
    h.report("window %ux%u", width, height);
    const auto text = [](const char* name) {
        const cvar_t* cvar = cvar_find(name);
        return cvar ? cvar->get_string() : "(none)";
    };
    h.report("settings: software rasteriser %d, r_msaa %s, r_anisotropy_factor %s",
             int(game->device->software_rasteriser), text("r_msaa"),
             text("r_anisotropy_factor"));
    return cars;
}

// Frame times in milliseconds, each the wall time of the ticks that drew one frame, until
// done() holds after a frame.
std::vector<double> time_frames(harness_t& h, const std::function<bool()>& done) {
    std::vector<double> times;
    frame_clock::time_point start = frame_clock::now();
    uint64_t drawn = frame_parts_totals().frames;
    do {
        h.tick();
        const uint64_t now_drawn = frame_parts_totals().frames;
        if (now_drawn == drawn)
            continue;
        const double ms = seconds_since(start) * 1000.0 / double(now_drawn - drawn);
        times.insert(times.end(), size_t(now_drawn - drawn), ms);
        drawn = now_drawn;
        start = frame_clock::now();
    } while (!done());
    return times;
}

// "<what>: N frames in S s: F fps; median M ms, slowest X ms (Y x the median)" with the
// targets of 60 fps and a slowest frame under 50 ms.
void report_frames(harness_t& h, const char* what, const std::vector<double>& times) {
    if (!h.check(!times.empty(), "frames are drawn"))
        return;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double total = 0.0;
    for (double ms : times)
        total += ms;
    const double median = sorted[sorted.size() / 2], slowest = sorted.back();
    const double fps = 1000.0 * double(times.size()) / total;
    h.report("%s: %zu frames in %.1f s: %.1f fps (target 60: %s); median %.2f ms, slowest "
             "%.2f ms (target 50: %s), %.1f x the median",
             what, times.size(), total / 1000.0, fps, fps >= 60.0 ? "met" : "not met", median,
             slowest, slowest < 50.0 ? "met" : "not met", slowest / median);
}

} // namespace

// The frames as a player drives: the full traffic and the HUD, N frames standing (default
// 300), then the forward key held for "KELVO_DRIVE_SECONDS" of wall time (default 60), every
// frame timed.
void play_frame_drive(harness_t& h) {
    const uint32_t frames = env_count("KELVO_FRAME_COUNT", 300);
    const uint32_t drive_s = env_count("KELVO_DRIVE_SECONDS", 60);
    if (!begin_full_drive(h))
        return;
    h.tick(30);
    report_frames(h, "standing", time_frames(h, [&, n = 0u]() mutable { return ++n >= frames; }));
    vehicle_u* bus = h.bus();
    if (!h.check(bus != nullptr, "the drive has a bus"))
        return;
    const vec3_t start = bus->get_pose().position;
    h.key(SDL_SCANCODE_UP, true);
    const frame_clock::time_point drive_start = frame_clock::now();
    const std::vector<double> driving =
        time_frames(h, [&] { return seconds_since(drive_start) >= double(drive_s); });
    h.key(SDL_SCANCODE_UP, false);
    h.tick();
    report_frames(h, "driving", driving);
    if ((bus = h.bus())) {
        const vec3_t end = bus->get_pose().position;
        h.report("bus moved %.1f m", std::hypot(end.x - start.x, end.z - start.z));
    }
    const uint64_t peak_kib = peak_resident_kib();
    h.report("peak resident memory %.1f MiB (target 256 MiB: %s)", peak_kib / 1024.0,
             peak_kib <= 256 * 1024 ? "met" : "not met");
}

void play_frame(harness_t& h) {
    const uint32_t frames = env_count("KELVO_FRAME_COUNT", 600);
    const uint32_t replay_count = env_count("KELVO_FRAME_REPLAYS", 300);
    traffic_u* cars = begin_full_drive(h);
    if (!cars)
        return;
    game_proc_t* game = h.game();
    h.capture("frame");

    // The GL driver's entry points wrapped; a warm-up, then one frame recorded; then rounds of
    // timed game frames each followed by a round of replays of the recorded frame, so that
    // both see the machine alike.
    hook_api(static_cast<gl_device_t*>(game->device));
    h.tick(30);
    recorder.state = RECORD_ARMED;
    if (!h.check(h.wait_until([] { return recorder.state == RECORD_DONE; }, 600.0),
                 "a frame is recorded")) {
        unhook_api();
        return;
    }
    constexpr uint32_t ROUNDS = 3;
    live_calls.clear();
    recorder.round_frames = (replay_count + ROUNDS - 1) / ROUNDS;
    frame_parts_totals_t spent;
    double wall_s = 0.0;
    for (uint32_t round = 0; round < ROUNDS; ++round) {
        const frame_parts_totals_t before = frame_parts_totals();
        const frame_clock::time_point start = frame_clock::now();
        const uint32_t goal = (frames + ROUNDS - 1) / ROUNDS;
        live_counting = true;
        h.wait_until([&] { return frame_parts_totals().frames - before.frames >= goal; }, 600.0);
        live_counting = false;
        wall_s += seconds_since(start);
        const frame_parts_totals_t after = frame_parts_totals();
        spent.frames += after.frames - before.frames;
        for (uint32_t part = 0; part < FRAME_PART_COUNT; ++part)
            spent.ns[part] += after.ns[part] - before.ns[part];
        recorder.round_pending = true;
        recorder.profile_pending = round + 1 == ROUNDS;
        h.wait_until([] { return !recorder.round_pending; }, 600.0);
    }
    const uint64_t drawn = spent.frames;
    if (!h.check(drawn > 0, "frames are drawn")) {
        unhook_api();
        return;
    }
    h.report("frames %llu in %.3f s: %.1f fps, %.3f ms per frame (target 60 fps: %s)",
             (unsigned long long)drawn, wall_s, drawn / wall_s, wall_s * 1000.0 / drawn,
             drawn / wall_s >= 60.0 ? "met" : "not met");
    double parts_ms[FRAME_PART_COUNT] = {};
    for (uint32_t part = 0; part < FRAME_PART_COUNT; ++part) {
        parts_ms[part] = double(spent.ns[part]) / 1e6 / double(drawn);
        h.report("part %-8s %.3f ms per frame", frame_part_name(frame_part_t(part)),
                 parts_ms[part]);
    }
    h.report("traffic cars during the frames %u", cars->active_count);
    // Calls the game makes that the recorded frame does not (per frame on average).
    for (const auto& [name, count] : live_calls) {
        const auto recorded = recorder.names.find(name);
        const double per_frame = double(count) / double(drawn);
        const double in_recorded = recorded == recorder.names.end() ? 0.0 : recorded->second;
        if (per_frame > in_recorded + 0.5)
            h.report("gl calls beyond the recorded frame: %s %.1f per frame (recorded %.0f)",
                     name.c_str(), per_frame, in_recorded);
    }

    unhook_api();
    for (const auto& [name, count] : recorder.names)
        h.report("gl call %s %u", name.c_str(), count);
    std::vector<size_t> order(recorder.call_s.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [](size_t a, size_t b) { return recorder.call_s[a] > recorder.call_s[b]; });
    double finished_s = 0.0;
    for (double call : recorder.call_s)
        finished_s += call;
    h.report("replayed frame finished call by call: %.3f ms", finished_s * 1000.0);
    for (size_t i = 0; i < order.size() && i < 12; ++i) {
        // The state calls just before a costly draw say what it draws.
        std::string before;
        for (size_t back = order[i] >= 6 ? order[i] - 6 : 0; back < order[i]; ++back)
            before += recorder.described[back] + " ";
        h.report("costly call %zu: %.3f ms %s after %s", order[i],
                 recorder.call_s[order[i]] * 1000.0, recorder.described[order[i]].c_str(),
                 before.c_str());
    }
    for (const std::string& name : recorder.unknown)
        h.report("gl call not copied: %s", name.c_str());
    if (h.check(recorder.replays > 0, "the recorded frame is replayed")) {
        const double replay_ms = recorder.replay_s * 1000.0 / recorder.replays;
        const double render_ms = parts_ms[FRAME_PART_RENDER] + parts_ms[FRAME_PART_GL];
        h.report("replayed frame: %zu GL calls, %.3f ms per frame (%.1f fps), %.4f of its "
                 "pixels differ from the game's frame",
                 recorder.calls.size(), replay_ms, 1000.0 / replay_ms, recorder.compare_fraction);
        h.report("render path (render core + GL driver) %.3f ms against the direct loop %.3f ms: "
                 "ratio %.2f (target 1.3: %s)",
                 render_ms, replay_ms, render_ms / replay_ms,
                 render_ms / replay_ms <= 1.3 ? "met" : "not met");
    }
    const uint64_t peak_kib = peak_resident_kib();
    h.report("peak resident memory %.1f MiB (target 256 MiB: %s)", peak_kib / 1024.0,
             peak_kib <= 256 * 1024 ? "met" : "not met");
}

} // namespace kelvo::harness
