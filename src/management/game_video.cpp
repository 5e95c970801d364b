// The video mode of the game process: its description, opening it with every fall-back,
// closing it, the reflection textures that belong to it, the render path and the viewports.
#include "input/input.h"
#include "kernel/cvar/cvar.h"
#include "kernel/module/hw_device.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "kernel/window/oswindow.h"
#include "management/game_local.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/formats/texobj/r_texobj.h"
#include "render/front/gfx_front.h"
#include "render/front/r_context.h"
#include "render/front/r_device.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace kelvo {
namespace {

constexpr uint32_t FALLBACK_WIDTH = 640;
constexpr uint32_t FALLBACK_HEIGHT = 480;
constexpr uint32_t FALLBACK_BITS = 16;
constexpr uint32_t REFRESH_LIMIT_WITHOUT_DESKTOP = 85;
constexpr uint32_t MULTISAMPLE_MAX = 63; // the highest bit of the device's mask
constexpr uint32_t SIDE_MAX = 16384;     // the largest window or display side asked for

constexpr uint64_t NO_MULTISAMPLING = 1; // sample mask bit 0

struct reflection_desc_t {
    const char* static_path;
    const char* cube_path;
    uint32_t largest;
    const char* label;
};

const reflection_desc_t reflections[GAME_REFLECTION_COUNT] = {
    {"/material/environment/vehicle_reflection.tobj", "/procedural/vehicle_env.tobj", 512,
     "Vehicle reflection"},
    {"/material/environment/generic_reflection.tobj", "/procedural/generic_env.tobj", 256,
     "Generic reflection"},
    {"/material/environment/water_reflection.tobj", "/procedural/water_env.tobj", 64,
     "Water reflection"},
};

void copy_name(char (&out)[VIDEO_NAME_SIZE], const char* text) {
    strncpy(out, text ? text : "", sizeof out - 1);
    out[sizeof out - 1] = 0;
}

uint32_t read_unsigned(const char* text) {
    return uint32_t(strtoul(text, nullptr, 0));
}

// The display mode of the device for width x height x bits: of the modes whose refresh rate
// is at most the limit, the one with the highest rate (the highest index among equals). -1
// when none matches.
int32_t find_display_mode(r_device_t* device, const video_mode_desc_t& mode, uint32_t limit) {
    int32_t found = -1;
    uint32_t found_refresh = 0;
    const uint32_t count = gfx_get_mode_count(device);
    for (uint32_t i = 0; i < count; ++i) {
        r_display_mode_t candidate{};
        if (!gfx_get_mode(device, i, candidate))
            continue;
        if (candidate.width != mode.width || candidate.height != mode.height ||
            candidate.bits_per_pixel != mode.bits_per_pixel || candidate.refresh_hz > limit)
            continue;
        if (found < 0 || candidate.refresh_hz >= found_refresh) {
            found = int32_t(i);
            found_refresh = candidate.refresh_hz;
        }
    }
    return found;
}

// Whether the description's size can be asked of the device and the window service at all.
bool size_acceptable(const video_mode_desc_t& mode) {
    return mode.width >= 1 && mode.width <= SIDE_MAX && mode.height >= 1 && mode.height <= SIDE_MAX;
}

// The mode cannot be had as described: logged, and 640 x 480 x 16 at the default rate instead.
void fall_back_to_default_size(video_mode_desc_t& mode) {
    msg_warning("[vid] Can not set the video mode to %dx%d %d bpp, trying to fall back to "
                "640x480 16bpp",
                int(mode.width), int(mode.height), int(mode.bits_per_pixel));
    mode.width = FALLBACK_WIDTH;
    mode.height = FALLBACK_HEIGHT;
    mode.bits_per_pixel = FALLBACK_BITS;
    mode.refresh_hz = 0;
}

// The full-screen display mode for the description, with the fall-backs to 640 x 480 x 16 and
// to the device's first mode (the description then takes that mode's size); -1, logged, when
// the device has no display mode at all.
int32_t choose_display_mode(r_device_t* device, video_mode_desc_t& mode) {
    const uint32_t desktop_refresh = gfx_get_desktop_mode().refresh_hz;
    const uint32_t limit = desktop_refresh ? desktop_refresh : REFRESH_LIMIT_WITHOUT_DESKTOP;
    int32_t index = size_acceptable(mode) ? find_display_mode(device, mode, limit) : -1;
    if (index >= 0)
        return index;
    fall_back_to_default_size(mode);
    index = find_display_mode(device, mode, limit);
    if (index >= 0)
        return index;
    r_display_mode_t first{};
    if (!gfx_get_mode(device, 0, first)) {
        msg_error("[vid] Can not set any video mode.");
        return -1;
    }
    msg_warning("[vid] Can not find suitable video mode, falling back to default one");
    // The window must cover the display mode that is set.
    mode.width = first.width;
    mode.height = first.height;
    mode.bits_per_pixel = first.bits_per_pixel;
    return 0;
}

// The sample mask for a requested count: the highest count at or below it that the device
// offers; no multisampling for 0 or when none is offered.
uint64_t multisample_request(uint64_t device_mask, uint32_t count) {
    for (uint32_t n = count > MULTISAMPLE_MAX ? MULTISAMPLE_MAX : count; n > 0; --n)
        if (device_mask & (uint64_t(1) << n))
            return uint64_t(1) << n;
    return NO_MULTISAMPLING;
}

} // namespace

video_mode_desc_t video_mode_desc_make(const char* driver, const char* device, const char* mode,
                                       bool fullscreen, const char* msaa) {
    video_mode_desc_t out;
    copy_name(out.driver, driver);
    copy_name(out.device, device);
    out.fullscreen = fullscreen;
    // Pieces between the letters 'x', empty ones skipped, each read on its own (so that
    // "0x10" is two pieces, not one hexadecimal number).
    uint32_t* const fields[] = {&out.width, &out.height, &out.bits_per_pixel, &out.refresh_hz};
    const char* cursor = mode ? mode : "";
    for (uint32_t* field : fields) {
        while (*cursor == 'x')
            ++cursor;
        if (!*cursor)
            break;
        char piece[32] = {};
        size_t length = 0;
        for (; cursor[length] && cursor[length] != 'x'; ++length)
            if (length + 1 < sizeof piece)
                piece[length] = cursor[length];
        *field = read_unsigned(piece);
        cursor += length;
    }
    out.multisample = msaa ? read_unsigned(msaa) : 0;
    return out;
}

video_mode_desc_t video_mode_desc_from_cvars() {
    auto text = [](const char* name) -> const char* {
        const cvar_t* cvar = cvar_find(name);
        return cvar ? cvar->get_string() : nullptr;
    };
    const char* fullscreen = text("r_fullscreen");
    return video_mode_desc_make(text("r_driver"), text("r_device"), text("r_mode"),
                                fullscreen && fullscreen[0] != '0', text("r_msaa"));
}

uint32_t game_choose_render_path(const r_device_t* device) {
    if (!device)
        return GFX_PATH_NONE;
    static constexpr uint32_t allowed[] = {1, 3, 5, 6, 8, 10, 12, 14, 21, 22};
    const cvar_t* cvar = cvar_find("r_path");
    const uint32_t wanted = cvar ? uint32_t(cvar->get_int()) : GFX_PATH_ARB2;
    uint32_t path = GFX_PATH_ARB1;
    for (uint32_t candidate : allowed)
        if (candidate == wanted)
            path = wanted;
    if (gfx_device_has_path(device, gfx_path_t(path)))
        return path;
    return gfx_device_has_path(device, GFX_PATH_ARB1) ? GFX_PATH_ARB1 : GFX_PATH_GL1X;
}

r_driver_t* game_find_render_driver(const char* name) {
    for (uint32_t i = 0; name && i < gfx_driver_count(); ++i) {
        r_driver_t* driver = gfx_get_driver(i);
        if (driver && driver->name && strcasecmp(driver->name, name) == 0)
            return driver;
    }
    return nullptr;
}

r_device_t* game_find_render_device(const r_driver_t* driver, const char* name) {
    if (!driver)
        return nullptr;
    for (uint32_t i = 0; name && i < driver->device_count(); ++i)
        if (strcasecmp(driver->device(i)->get_name(), name) == 0)
            return driver->device(i);
    return driver->device(0);
}

bool common_proc_t::open_mode() {
    video_mode_desc_t& mode = video_mode;
    r_driver_t* found_driver = game_find_render_driver(mode.driver);
    if (!found_driver) {
        msg_error("[vid] There is no rendering driver '%s'", mode.driver);
        return false;
    }
    r_device_t* found_device = game_find_render_device(found_driver, mode.device);
    if (!found_device) {
        msg_error("[vid] There is no rendering device '%s'", mode.device);
        return false;
    }
    if (!hw_device_create_init(found_device))
        return false;
    // The device's own defaults, before the window whose sample count they may change. Once
    // chosen they count as set, so a later window keeps them or what the player set since.
    if (gfx_apply_device_defaults(*found_device))
        if (const cvar_t* msaa = cvar_find("r_msaa"))
            mode.multisample = read_unsigned(msaa->get_string());

    // A window of a size outside the range falls back as a missing display mode does.
    if (!mode.fullscreen && !size_acceptable(mode))
        fall_back_to_default_size(mode);
    int32_t mode_index = -1;
    if (mode.fullscreen && (mode_index = choose_display_mode(found_device, mode)) < 0) {
        hw_device_shutdown(found_device);
        return false;
    }
    bool mode_set = gfx_mode_init(found_device, uint32_t(mode_index), mode.refresh_hz,
                                  mode.fullscreen);
    if (!mode_set) {
        msg_error("[vid] Trying default refresh rate.");
        mode.refresh_hz = 0;
        mode_set = gfx_mode_init(found_device, uint32_t(mode_index), 0, mode.fullscreen);
    }
    if (!mode_set && !mode.fullscreen) {
        msg_error("[vid] Trying fullscreen video mode.");
        mode.fullscreen = true;
        // Full screen needs a display mode, which the windowed attempt did not choose.
        mode_index = choose_display_mode(found_device, mode);
        mode_set = mode_index >= 0 && gfx_mode_init(found_device, uint32_t(mode_index),
                                                    mode.refresh_hz, true);
    }
    if (!mode_set) {
        msg_error("[vid] Could not set requested video mode.");
        hw_device_shutdown(found_device);
        return false;
    }

    r_pixel_format_t request;
    request.given = R_PF_COLOR_BITS | R_PF_DEPTH_BITS;
    request.given_flags = R_PF_DRAW_TO_WINDOW | R_PF_DOUBLE_BUFFER | R_PF_SAMPLE_MASK;
    request.draw_to_window = 1;
    request.double_buffer = 1;
    request.color_bits = mode.bits_per_pixel >= 32 ? 32 : 16;
    request.depth_bits = 24;
    request.sample_mask = multisample_request(found_device->multisample_mask, mode.multisample);
    r_native_format_t format;
    bool chosen = gfx_pixelformat_choose(found_device, request, format);
    if (!chosen) {
        msg_warning("[vid] Falling back, turning multisampling off.");
        request.sample_mask = NO_MULTISAMPLING;
        chosen = gfx_pixelformat_choose(found_device, request, format);
    }
    if (!chosen) {
        msg_warning("[vid] Falling back, switching to hi-color.");
        request.color_bits = 16;
        chosen = gfx_pixelformat_choose(found_device, request, format);
    }
    if (!chosen) {
        msg_warning("[vid] Falling back, switching to 16 bit depth buffer.");
        request.depth_bits = 16;
        chosen = gfx_pixelformat_choose(found_device, request, format);
    }

    oswindow_t* window = nullptr;
    r_context_base_t* new_context = nullptr;
    if (!chosen) {
        msg_error("[vid] Unable to select pixelformat!");
    } else {
        window = oswindow_create(front_window ? OSWINDOW_RENDER_FRONT : OSWINDOW_RENDER_ACTIVE, "",
                                 mode.width, mode.height, mode.fullscreen);
        new_context = window ? gfx_context_create(found_device, window, format) : nullptr;
    }
    if (!new_context) {
        if (window)
            oswindow_destroy(window);
        // A full-screen mode set above must not outlive the failed open.
        gfx_mode_shutdown(found_device);
        hw_device_shutdown(found_device);
        return false;
    }
    new_context->make_current();
    oswindow_show(window);
    driver = found_driver;
    device = found_device;
    context = new_context;
    render_window = window;
    return true;
}

void common_proc_t::close_mode() {
    if (!device)
        return;
    mm_hw_reload(nullptr);
    gfx_release_all_render_items();
    gfx_context_destroy(context);
    context = nullptr;
    oswindow_destroy(render_window);
    render_window = nullptr;
    gfx_mode_shutdown(device);
    hw_device_shutdown(device);
    device = nullptr;
    driver = nullptr;
}

bool common_proc_t::open_video_mode(const video_mode_desc_t& desc, bool front) {
    video_mode = desc;
    front_window = front;
    if (!open_mode())
        return false;
    if (!placeholder_window)
        placeholder_window = oswindow_create(OSWINDOW_PLACEHOLDER, "", 1, 1, false);
    return true;
}

void common_proc_t::close_video() {
    close_mode();
}

bool common_proc_t::switch_video_mode(const video_mode_desc_t& desc) {
    video_mode = desc;
    return open_mode();
}

void common_proc_t::release_video_resources() {
    close_mode();
}

bool common_proc_t::get_msaa_modes(array_dyn_t<uint32_t>& out) const {
    out.clear();
    if (!device)
        return out.prepend_copy(0, 0u) != nullptr;
    for (int32_t n = MULTISAMPLE_MAX; n >= 0; --n)
        if (device->multisample_mask & (uint64_t(1) << n))
            if (!out.prepend_copy(out.count(), uint32_t(n)))
                return false;
    return true;
}

bool game_proc_t::open_video_mode(const video_mode_desc_t& desc, bool front) {
    if (!common_proc_t::open_video_mode(desc, front))
        return false;
    create_cube_maps();
    setup_game_viewport(main_viewport);
    activate_render_path();
    return true;
}

void game_proc_t::close_video() {
    release_reflections();
    r_effect_man_deactivate();
    if (placeholder_window) {
        oswindow_destroy(placeholder_window);
        placeholder_window = nullptr;
    }
    common_proc_t::close_video();
}

bool game_proc_t::switch_video_mode(const video_mode_desc_t& desc) {
    if (!common_proc_t::switch_video_mode(desc))
        return false;
    create_cube_maps();
    aspect = float(video_mode.width) / float(video_mode.height);
    load_reflection_textures();
    setup_game_viewport(main_viewport);
    activate_render_path();
    const cvar_t* reflection = cvar_find("g_reflection");
    switch_reflections(!reflection || reflection->get_int() == 0);
    return inp_resume();
}

void game_proc_t::release_video_resources() {
    inp_suspend();
    release_reflections();
    r_effect_man_deactivate();
    common_proc_t::release_video_resources();
}

void game_proc_t::load_reflection_textures() {
    for (uint32_t i = 0; i < GAME_REFLECTION_COUNT; ++i) {
        c_item_t* item = mm_get_resource(MM_GET_CACHED, string(reflections[i].static_path),
                                         &r_texobj_u::descriptor, 0);
        reflection_textures[i] = item;
        if (item)
            item->set_alias(nullptr);
    }
}

void game_proc_t::create_cube_maps() {
    bool supported = false;
    if (!context || !context->query(R_QUERY_BASIC_CAPS, &supported) || !supported)
        return;
    uint32_t width = 0;
    uint32_t height = 0;
    context->get_output_size(width, height);
    const uint32_t smaller = width < height ? width : height;
    for (uint32_t i = 0; i < GAME_REFLECTION_COUNT; ++i) {
        const reflection_desc_t& desc = reflections[i];
        game_cube_map_t& cube = cube_maps[i];
        uint32_t size = desc.largest;
        while (size > smaller)
            size /= 2;
        if (size == 0) {
            msg_error("[game_proc] %s cube texture sizing failed.", desc.label);
            continue;
        }
        tobj_t cube_template;
        tobj_header_t& header = cube_template.header;
        header.magic = TOBJ_MAGIC;
        header.map_type = TOBJ_MAP_CUBE;
        header.min_filter = header.mag_filter = TOBJ_FILTER_LINEAR;
        header.mip_filter = TOBJ_MIP_NONE;
        header.address[0] = header.address[1] = header.address[2] = TOBJ_ADDRESS_CLAMP_TO_EDGE;
        cube_template.width = cube_template.height = size;
        cube_template.depth = 1;
        c_item_t* texture = tobj_create(desc.cube_path, cube_template);
        if (!texture) {
            msg_error("[game_proc] %s cube texture creation failed.", desc.label);
            continue;
        }
        cube.texture = texture;
        texture->drop_reference();
        // Rendered into, not loaded: the sweep over hardware copies passes over it.
        texture->flags |= C_ITEM_HW_KEEP;
        cube.drawable = gfx_create_drawable(device, texture);
        if (!cube.drawable) {
            msg_error("[game_proc] %s cube drawable creation failed.", desc.label);
            cube.texture.reset();
        }
    }
}

void game_proc_t::release_reflections() {
    for (uint32_t i = 0; i < GAME_REFLECTION_COUNT; ++i) {
        // The cached reflection texture outlives this reference: it lets go of the cube map it
        // stands for, or the cube map (and the render process with it) is never released.
        if (c_item_t* texture = reflection_textures[i].get())
            texture->set_alias(nullptr);
        reflection_textures[i].reset();
        if (cube_maps[i].drawable)
            gfx_destroy_drawable(cube_maps[i].drawable);
        cube_maps[i].drawable = nullptr;
        cube_maps[i].texture.reset();
    }
}

void game_proc_t::switch_reflections(bool off) {
    for (uint32_t i = 0; i < GAME_REFLECTION_COUNT; ++i)
        if (c_item_t* texture = reflection_textures[i].get())
            texture->set_alias(off ? nullptr : cube_maps[i].texture.get());
}

void game_proc_t::activate_render_path() {
    render_path = game_choose_render_path(device);
    if (context)
        r_effect_man_activate(context, render_path);
}

void game_proc_t::setup_game_viewport(viewport_t& out) const {
    setup_full_viewport(out);
    const float inset = std::floor(0.11f * out.top + 0.5f);
    out.bottom = inset;
    out.top -= inset;
}

void game_proc_t::setup_full_viewport(viewport_t& out) const {
    uint32_t width = 0;
    uint32_t height = 0;
    if (context)
        context->get_output_size(width, height);
    out.left = 0.0f;
    out.right = float(width);
    out.bottom = 0.0f;
    out.top = float(height);
    out.z_near = 1.0f;
    out.z_far = 1200.0f;
    out.fov_deg = 70.0f;
    out.mirror = 0;
    out.scissor = 0;
}

void game_proc_t::set_viewport_near(float distance) {
    main_viewport.z_near = distance;
}

} // namespace kelvo
