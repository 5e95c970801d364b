// The window-system side of OpenGL over GLX on the SDL windows.
//
// GLX is reached through libGL.so.1, opened here at first use and kept for the life of the
// process (Mesa does not like being unloaded and loaded again); nothing is linked from it.
#include "platform/plat_wgl.h"

#include "platform/posix/plat_sdl_local.h"

#include <GL/glx.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace kelvo {

// A window's X11 drawing surface, made by plat_dc_get and deleted by plat_dc_release. The window
// and the display connection are borrowed, so a dc is of use only while both live. The chosen
// pixel format is kept on the window, so a second dc of the same window sees it too.
struct plat_dc_t {
    plat_sdl_window_t* window;
    Display* display;
    Window xwindow;
    int screen;
};

// Owns one GLX context. The display is kept with it because plat_wgl_delete_context is given no dc
// to take it from.
struct plat_glrc_t {
    Display* display;
    GLXContext context;
};

namespace {

// The one list of the GLX functions in use: glx_t declares a pointer for each name and glx_load
// looks each one up. A name added here is thereby declared and loaded, and also becomes required,
// since one missing function makes the whole load fail.
#define PLAT_GLX_FUNCTIONS(X)                                                                      \
    X(glXGetFBConfigs)                                                                             \
    X(glXGetFBConfigAttrib)                                                                        \
    X(glXGetVisualFromFBConfig)                                                                    \
    X(glXCreateNewContext)                                                                         \
    X(glXDestroyContext)                                                                           \
    X(glXMakeCurrent)                                                                              \
    X(glXSwapBuffers)                                                                              \
    X(glXGetProcAddressARB)                                                                        \
    X(glXQueryExtensionsString)

struct glx_t {
// decltype takes the function's type from the GLX header without evaluating its operand, so no
// reference to the library is linked in.
#define PLAT_GLX_MEMBER(name) decltype(&::name) name = nullptr;
    PLAT_GLX_FUNCTIONS(PLAT_GLX_MEMBER)
#undef PLAT_GLX_MEMBER
};

glx_t glx;
bool glx_tried = false;
bool glx_ready = false;

// Holds either one of the PLAT_GL_ERROR codes or an X error code. A later success does not clear
// it, so it has a meaning only after a call that failed.
uint32_t last_error = 0;

// What plat_wgl_make_current last made current. The display is kept apart from the dc because a dc
// may be released while its context stays current, and releasing that context later still needs
// the display.
plat_glrc_t* current_context = nullptr;
plat_dc_t* current_dc = nullptr;
Display* current_display = nullptr;

bool glx_load() {
    if (glx_tried)
        return glx_ready;
    // Set before the attempt, so a failed load is not repeated: later calls return the stored
    // false.
    glx_tried = true;
    void* library = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    // Starts true and is combined with each lookup below, so it stays true only when no pointer is
    // null.
    glx_ready = true;
#define PLAT_GLX_LOAD(name)                                                                        \
    glx.name = reinterpret_cast<decltype(glx.name)>(dlsym(library, #name));                        \
    glx_ready = glx_ready && glx.name;
    PLAT_GLX_FUNCTIONS(PLAT_GLX_LOAD)
#undef PLAT_GLX_LOAD
    return glx_ready;
}

// Returns false so that a caller can record the code and leave in one statement. In the functions
// that return int32_t it becomes 0, which is no valid pixel format.
bool fail(uint32_t code) {
    last_error = code;
    return false;
}

// Catches the X errors of the GLX requests made while it lives: a refused request becomes the
// last error instead of Xlib's default handler ending the process.
int x_error_code = 0;

int x_error_handler(Display*, XErrorEvent* event) {
    // Keeps the code of the latest error; returning lets Xlib go on with the connection.
    x_error_code = event->error_code;
    return 0;
}

class x_error_scope_t {
  public:
    explicit x_error_scope_t(Display* display) : display_(display) {
        // X errors arrive later than the requests that caused them. Waiting here hands the errors
        // of earlier requests to the previous handler before the code is reset and this one is
        // installed.
        XSync(display_, False);
        x_error_code = 0;
        previous_ = XSetErrorHandler(x_error_handler);
    }
    ~x_error_scope_t() {
        // Collects the errors of the scope's own requests while its handler is still installed;
        // without the wait they would reach the restored handler.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    // Whether an error arrived so far (the requests are flushed first).
    bool failed() {
        XSync(display_, False);
        // The code is not reset here, so a second call reports the same error again. A caller that
        // makes another attempt in the same scope resets it first.
        if (x_error_code)
            last_error = uint32_t(x_error_code);
        return x_error_code != 0;
    }

  private:
    Display* display_;
    XErrorHandler previous_;
};

// What the pixel-format functions know of one configuration.
struct format_info_t {
    bool window = false; // drawable on a window of the dc's depth
    bool pbuffer = false;
    bool rgba = false;
    bool slow = false;
    bool double_buffer = false;
    int color = 0, red = 0, green = 0, blue = 0, alpha = 0, accum = 0, depth = 0, stencil = 0;
    int sample_buffers = 0, samples = 0;
};

// One configuration as read from GLX; whether it draws on a window depends on the window's
// depth, so the visual's depth is kept for the comparison. What the choices filter on is read for
// every configuration; the buffer sizes only for those that pass a filter or are asked about.
struct cached_format_t {
    format_info_t info; // `window` is false here
    bool window_capable = false;
    int visual_depth = 0;
    bool sizes_read = false; // color .. stencil of info are read
};

// The display's frame-buffer configurations with everything the pixel-format functions read
// of them, read once per display and kept: GLX looks each configuration up in its whole list on
// every attribute query, so reading them again for each choice costs tens of milliseconds.
// Forgotten when SDL's video closes the display (plat_wgl_forget_configs).
struct display_configs_t {
    // The display and screen the list was read from, which configs_of compares with those of the
    // dc.
    Display* display = nullptr;
    int screen = -1;
    GLXFBConfig* configs = nullptr;
    int count = 0;
    // Parallel to configs: formats[i] describes configs[i], and both belong to pixel format i + 1.
    std::vector<cached_format_t> formats;

    // XFree needs no display, so this also works once the connection is closed. Resetting the
    // display as well makes the next configs_of read the list again.
    void clear() {
        if (configs)
            XFree(configs);
        *this = display_configs_t{};
    }
};

display_configs_t display_configs;

int config_attribute(Display* display, GLXFBConfig config, int name) {
    // Stays 0 when GLX refuses the query, so an attribute that cannot be read counts as absent.
    int value = 0;
    glx.glXGetFBConfigAttrib(display, config, name, &value);
    return value;
}

// What the choices filter on: drawables, visual, pixel type, caveat, buffering, samples.
cached_format_t read_format(Display* display, GLXFBConfig config) {
    auto attribute = [&](int name) { return config_attribute(display, config, name); };
    cached_format_t format;
    format_info_t& info = format.info;
    const int drawables = attribute(GLX_DRAWABLE_TYPE);
    // A configuration without an X visual cannot be used for a window even if its drawable bits
    // say so, hence both tests.
    format.window_capable = (drawables & GLX_WINDOW_BIT) && attribute(GLX_VISUAL_ID) != 0;
    if (format.window_capable) {
        // GLX allocates the visual's description for the caller, who has to free it; the depth is
        // all that is kept.
        if (XVisualInfo* visual = glx.glXGetVisualFromFBConfig(display, config)) {
            format.visual_depth = visual->depth;
            XFree(visual);
        }
    }
    info.pbuffer = (drawables & GLX_PBUFFER_BIT) != 0;
    info.rgba = (attribute(GLX_RENDER_TYPE) & GLX_RGBA_BIT) != 0;
    info.slow = attribute(GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG;
    info.double_buffer = attribute(GLX_DOUBLEBUFFER) != 0;
    info.sample_buffers = attribute(GLX_SAMPLE_BUFFERS);
    // Without sample buffers the count is set to 0 and not asked for.
    info.samples = info.sample_buffers ? attribute(GLX_SAMPLES) : 0;
    return format;
}

// The buffer sizes, read once.
void read_sizes(Display* display, GLXFBConfig config, cached_format_t& format) {
    if (format.sizes_read)
        return;
    auto attribute = [&](int name) { return config_attribute(display, config, name); };
    format_info_t& info = format.info;
    info.color = attribute(GLX_BUFFER_SIZE);
    info.red = attribute(GLX_RED_SIZE);
    info.green = attribute(GLX_GREEN_SIZE);
    info.blue = attribute(GLX_BLUE_SIZE);
    info.alpha = attribute(GLX_ALPHA_SIZE);
    // The pixel format has a single figure for accumulation, so the four channels are added: 16
    // bits in each give 64.
    info.accum = attribute(GLX_ACCUM_RED_SIZE) + attribute(GLX_ACCUM_GREEN_SIZE) +
                 attribute(GLX_ACCUM_BLUE_SIZE) + attribute(GLX_ACCUM_ALPHA_SIZE);
    info.depth = attribute(GLX_DEPTH_SIZE);
    info.stencil = attribute(GLX_STENCIL_SIZE);
    // The sizes belong to the configuration and not to a window, so they serve each later dc of
    // this display and screen.
    format.sizes_read = true;
}

// The dc's display's configurations: read at the first request, kept after.
display_configs_t& configs_of(const plat_dc_t* dc) {
    display_configs_t& cache = display_configs;
    if (cache.display == dc->display && cache.screen == dc->screen)
        return cache;
    // One list is held at a time. Each config_list_t refers to this same object, so a view taken
    // for one display must not be used after a dc of another display or screen has been asked
    // about.
    cache.clear();
    // Without GLX the cache stays empty, with a count of 0, and no display is recorded.
    if (!glx_load())
        return cache;
    int count = 0;
    GLXFBConfig* configs = glx.glXGetFBConfigs(dc->display, dc->screen, &count);
    // Recorded before the result is tested, so an empty answer is kept too and GLX is not asked
    // again until the cache is cleared.
    cache.display = dc->display;
    cache.screen = dc->screen;
    if (!configs)
        return cache;
    cache.configs = configs;
    cache.count = std::max(count, 0);
    cache.formats.reserve(size_t(cache.count));
    for (int i = 0; i < cache.count; ++i)
        cache.formats.push_back(read_format(dc->display, configs[i]));
    return cache;
}

// A view of the dc's display's configurations by 1-based pixel format.
class config_list_t {
  public:
    explicit config_list_t(const plat_dc_t* dc) : configs_(configs_of(dc)) {}
    int32_t count() const { return configs_.count; }
    // 1-based; null outside.
    GLXFBConfig at(int32_t format) const {
        // Format 1 is configs[0]. Format 0, the value of a window with no format set, gives null,
        // and plat_wgl_create_context relies on that to refuse such a window.
        return format >= 1 && format <= count() ? configs_.configs[format - 1] : nullptr;
    }
    // The format's description for a window of that depth; `format` must be valid.
    format_info_t info(int32_t format, int depth_of_window) const {
        // A reference and not a copy, so the sizes read on the next line stay in the cache.
        cached_format_t& cached = configs_.formats[size_t(format - 1)];
        read_sizes(configs_.display, configs_.configs[format - 1], cached);
        return with_window(cached, depth_of_window);
    }
    // The same without the buffer sizes (color .. stencil read as 0 until info has read them):
    // what the choices filter on.
    format_info_t filter_info(int32_t format, int depth_of_window) const {
        return with_window(configs_.formats[size_t(format - 1)], depth_of_window);
    }

  private:
    static format_info_t with_window(const cached_format_t& cached, int depth_of_window) {
        // Works on a copy because the answer depends on the window: a configuration with a 32-bit
        // visual draws on a window of depth 32 but not on one of depth 24, and one cached entry
        // serves both.
        format_info_t info = cached.info;
        info.window = cached.window_capable && cached.visual_depth == depth_of_window;
        return info;
    }

    display_configs_t& configs_;
};

int window_depth(const plat_dc_t* dc) {
    XWindowAttributes attributes;
    // A depth of 0 stands for a window whose attributes X did not give.
    return XGetWindowAttributes(dc->display, dc->xwindow, &attributes) ? attributes.depth : 0;
}

format_info_t format_info(const config_list_t& list, int32_t format, int depth_of_window) {
    return list.info(format, depth_of_window);
}

// How far a configuration is above the minimum counts asked for: smaller is better.
int excess(int have, int wanted) {
    return have > wanted ? have - wanted : 0;
}

// Finds a whole word in a list separated by blanks, going on behind each partial hit.
// "GLX_EXT_swap_control" is not found in "GLX_EXT_swap_control_tear", because an underscore
// follows it. A null list contains no word.
bool has_word(const char* list, const char* word) {
    const size_t length = strlen(word);
    for (const char* at = list; at && (at = strstr(at, word)); at += length) {
        const bool starts = at == list || at[-1] == ' ';
        if (starts && (at[length] == ' ' || at[length] == 0))
            return true;
    }
    return false;
}

// Owns the text that the extension string functions return. Each successful call rebuilds it, so a
// pointer from an earlier call must not be kept.
std::string wgl_extensions;

struct export_t {
    const char* name;
    void* address;
};

// The window-system functions "opengl32.dll" exports.
const export_t library_exports[] = {
    {"wglCreateContext", reinterpret_cast<void*>(&plat_wgl_create_context)},
    {"wglDeleteContext", reinterpret_cast<void*>(&plat_wgl_delete_context)},
    {"wglGetCurrentContext", reinterpret_cast<void*>(&plat_wgl_get_current_context)},
    {"wglGetCurrentDC", reinterpret_cast<void*>(&plat_wgl_get_current_dc)},
    {"wglGetProcAddress", reinterpret_cast<void*>(&plat_wgl_get_proc_address)},
    {"wglMakeCurrent", reinterpret_cast<void*>(&plat_wgl_make_current)},
    {"wglShareLists", reinterpret_cast<void*>(&plat_wgl_share_lists)},
    {"wglChoosePixelFormat", reinterpret_cast<void*>(&plat_wgl_choose_pixel_format)},
    {"wglSetPixelFormat", reinterpret_cast<void*>(&plat_wgl_set_pixel_format)},
    {"wglGetPixelFormat", reinterpret_cast<void*>(&plat_wgl_get_pixel_format)},
    {"wglDescribePixelFormat", reinterpret_cast<void*>(&plat_wgl_describe_pixel_format)},
    {"wglSwapBuffers", reinterpret_cast<void*>(&plat_wgl_swap_buffers)},
    {"wglSwapIntervalEXT", reinterpret_cast<void*>(&plat_wgl_swap_interval_ext)},
};

// The window-system extension functions, found only through plat_wgl_get_proc_address.
const export_t extension_exports[] = {
    {"wglGetExtensionsStringARB", reinterpret_cast<void*>(&plat_wgl_get_extensions_string_arb)},
    {"wglGetExtensionsStringEXT", reinterpret_cast<void*>(&plat_wgl_get_extensions_string_ext)},
    {"wglGetPixelFormatAttribivARB",
     reinterpret_cast<void*>(&plat_wgl_get_pixel_format_attribiv_arb)},
    {"wglGetPixelFormatAttribfvARB",
     reinterpret_cast<void*>(&plat_wgl_get_pixel_format_attribfv_arb)},
    {"wglChoosePixelFormatARB", reinterpret_cast<void*>(&plat_wgl_choose_pixel_format_arb)},
    {"wglSwapIntervalEXT", reinterpret_cast<void*>(&plat_wgl_swap_interval_ext)},
};

// The table's length comes from its array type, so entries can be added without a count to update.
// Names are compared exactly, including case.
template <size_t N>
void* find_export(const export_t (&table)[N], const char* name) {
    for (const export_t& entry : table)
        if (strcmp(entry.name, name) == 0)
            return entry.address;
    return nullptr;
}

} // namespace

void plat_wgl_forget_configs() {
    display_configs.clear();
}

plat_dc_t* plat_dc_get(plat_window_t* window) {
    // Only windows of the SDL host have a drawing surface (a test may have installed a host of
    // its own).
    plat_sdl_window_t* sdl_window = plat_sdl_windows();
    // The argument is compared with the live windows before anything is read through it, so a
    // window that is not on the list gives null.
    while (sdl_window && sdl_window != window)
        sdl_window = sdl_window->next;
    if (!sdl_window)
        return nullptr;
    SDL_SysWMinfo info;
    // SDL requires the caller to fill in the version first; it tells SDL which layout of the
    // structure the caller was built with.
    SDL_VERSION(&info.version);
    // GLX needs an X11 window, so a window of another SDL video driver has no dc here.
    if (!SDL_GetWindowWMInfo(sdl_window->sdl, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    return new plat_dc_t{sdl_window, info.info.x11.display, info.info.x11.window,
                         DefaultScreen(info.info.x11.display)};
}

void plat_dc_release(plat_dc_t* dc) {
    // Afterwards plat_wgl_get_current_dc returns null and the swap interval cannot be set until
    // another make-current call. current_display is left alone, so the context can still be
    // released.
    if (current_dc == dc)
        current_dc = nullptr; // the context stays current on the window
    delete dc;
}

uint32_t plat_gl_last_error() {
    return last_error;
}

// Goes through the display's configurations, drops those that fail a fixed requirement and returns
// the one with the lowest score. A result of 0 means that none was left or that an argument or the
// library was missing; last_error then tells which.
int32_t plat_choose_pixel_format(plat_dc_t* dc, const plat_pixel_format_t* request) {
    if (!dc || !request)
        return fail(PLAT_GL_ERROR_NO_FORMAT);
    if (!glx_load())
        return fail(PLAT_GL_ERROR_NO_LIBRARY);
    const config_list_t list(dc);
    const int depth_of_window = window_depth(dc);
    const bool want_double = (request->flags & PLAT_PFD_DOUBLEBUFFER) != 0;
    int32_t best = 0;
    int best_score = 0;
    for (int32_t format = 1; format <= list.count(); ++format) {
        const format_info_t filter = list.filter_info(format, depth_of_window);
        // These tests need no buffer sizes, so they come before the costlier reading below.
        // Multisampled configurations are left out here and can be found through
        // plat_wgl_choose_pixel_format_arb.
        if (!filter.rgba || filter.slow || filter.sample_buffers ||
            filter.double_buffer != want_double)
            continue;
        if ((request->flags & PLAT_PFD_DRAW_TO_WINDOW) && !filter.window)
            continue;
        // Reads the buffer sizes if no earlier call has, now that the filters are passed.
        const format_info_t info = format_info(list, format, depth_of_window);
        // Missing depth, stencil or accumulation bits weigh more than any surplus.
        auto shortfall = [](int have, int wanted) { return have < wanted ? 1000 : have - wanted; };
        // Color counts in both directions, the other sizes as surplus or as a flat 1000 when
        // short. For a request of 32 color, 24 depth, 8 stencil and 0 accumulation bits, 32/24/8/0
        // scores 0, 24/24/8/64 scores 8 + 64 = 72, and 32/16/8/0 scores 1000.
        const int score = std::abs(info.color - int(request->color_bits)) +
                          shortfall(info.depth, request->depth_bits) +
                          shortfall(info.stencil, request->stencil_bits) +
                          shortfall(info.accum, request->accum_bits);
        // The first candidate is taken whatever its score, so a format with a shortfall is still
        // returned when there is no better one. On equal scores the lower format number stays.
        if (!best || score < best_score) {
            best = format;
            best_score = score;
        }
    }
    if (!best)
        fail(PLAT_GL_ERROR_NO_FORMAT);
    return best;
}

// Only notes the number on the window; plat_wgl_create_context later turns it into a GLX
// configuration. The request structure is not used.
bool plat_set_pixel_format(plat_dc_t* dc, int32_t format, const plat_pixel_format_t*) {
    if (!dc)
        return fail(PLAT_GL_ERROR_NO_FORMAT);
    const config_list_t list(dc);
    if (!list.at(format))
        return fail(PLAT_GL_ERROR_NO_FORMAT);
    // A window keeps its first format: setting the same number again succeeds, and a different one
    // is refused.
    if (dc->window->pixel_format && dc->window->pixel_format != format)
        return fail(PLAT_GL_ERROR_FORMAT_SET);
    dc->window->pixel_format = format;
    return true;
}

// Returns the number of formats, not a plain success flag, and 0 on failure. A null out or a size
// below the structure's leaves out unwritten but still returns the count, which lets a caller ask
// for the count alone.
int32_t plat_describe_pixel_format(plat_dc_t* dc, int32_t format, uint32_t size,
                                   plat_pixel_format_t* out) {
    if (!dc || !glx_load())
        return fail(PLAT_GL_ERROR_NO_LIBRARY);
    const config_list_t list(dc);
    if (!list.at(format))
        return fail(PLAT_GL_ERROR_NO_FORMAT);
    if (out && size >= sizeof(plat_pixel_format_t)) {
        const format_info_t info = format_info(list, format, window_depth(dc));
        *out = plat_pixel_format_t{};
        // Always an installable driver's format: never the generic flags.
        out->flags = PLAT_PFD_SUPPORT_OPENGL | (info.window ? PLAT_PFD_DRAW_TO_WINDOW : 0) |
                     (info.double_buffer ? PLAT_PFD_DOUBLEBUFFER : 0);
        out->color_bits = uint8_t(info.color);
        out->red_bits = uint8_t(info.red);
        out->green_bits = uint8_t(info.green);
        out->blue_bits = uint8_t(info.blue);
        out->alpha_bits = uint8_t(info.alpha);
        out->accum_bits = uint8_t(info.accum);
        out->depth_bits = uint8_t(info.depth);
        out->stencil_bits = uint8_t(info.stencil);
    }
    return list.count();
}

bool plat_swap_buffers(plat_dc_t* dc) {
    if (!dc || !glx_load())
        return fail(PLAT_GL_ERROR_NO_LIBRARY);
    x_error_scope_t errors(dc->display);
    glx.glXSwapBuffers(dc->display, dc->xwindow);
    // The check waits for the X server, so a refused swap is reported by this call and not by a
    // later one.
    return !errors.failed();
}

bool plat_gamma_get(plat_dc_t* dc, uint16_t ramp[768]) {
    // The ramp is three tables of 256 entries in the order red, green, blue, starting at 0, 256
    // and 512.
    return dc && SDL_GetWindowGammaRamp(dc->window->sdl, ramp, ramp + 256, ramp + 512) == 0;
}

bool plat_gamma_set(plat_dc_t* dc, const uint16_t ramp[768]) {
    return dc && SDL_SetWindowGammaRamp(dc->window->sdl, ramp, ramp + 256, ramp + 512) == 0;
}

bool plat_display_mode_get(uint32_t index, plat_display_mode_t& out) {
    SDL_DisplayMode mode;
    // SDL takes a signed index, so a larger one is refused before the conversion. An index past
    // the last mode makes SDL fail, which ends a caller's enumeration.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || index > uint32_t(INT32_MAX) ||
        SDL_GetDisplayMode(0, int(index), &mode) != 0)
        return false;
    out.width = uint32_t(mode.w);
    out.height = uint32_t(mode.h);
    // Counts the bytes a pixel takes in memory: a format with 24 color bits stored in 4 bytes
    // gives 32.
    out.bits_per_pixel = SDL_BYTESPERPIXEL(mode.format) * 8;
    out.refresh_hz = mode.refresh_rate > 0 ? uint32_t(mode.refresh_rate) : 0;
    return true;
}

// No mode is switched. Null succeeds at once, and a mode succeeds only if it already has the
// desktop's width, height and pixel size; the refresh rate is not compared.
bool plat_display_change(const plat_display_mode_t* mode) {
    if (!mode)
        return true;
    plat_display_mode_t desktop;
    return plat_display_desktop_mode(desktop) && desktop.width == mode->width &&
           desktop.height == mode->height && desktop.bits_per_pixel == mode->bits_per_pixel;
}

// Creates a context for the format set on the dc's window, so plat_set_pixel_format has to come
// first. It asks for a compatibility profile where GLX offers profiles and falls back to the older
// GLX call when that is not offered or is refused. The new context is not made current.
plat_glrc_t* plat_wgl_create_context(plat_dc_t* dc) {
    if (!dc || !glx_load()) {
        fail(PLAT_GL_ERROR_NO_LIBRARY);
        return nullptr;
    }
    const config_list_t list(dc);
    GLXFBConfig config = list.at(dc->window->pixel_format);
    if (!config) {
        fail(PLAT_GL_ERROR_NO_FORMAT);
        return nullptr;
    }
    x_error_scope_t errors(dc->display);
    GLXContext context = nullptr;
    // A compatibility context: a core profile would lose the fixed-function pipeline.
    using create_attribs_fn = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
    auto create_attribs = reinterpret_cast<create_attribs_fn>(
        glx.glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    const char* extensions = glx.glXQueryExtensionsString(dc->display, dc->screen);
    // Both tests are needed: glXGetProcAddressARB may return a pointer even for a function the
    // driver does not support, so the extension list has to confirm it.
    if (create_attribs && has_word(extensions, "GLX_ARB_create_context_profile")) {
        const int attributes[] = {0x9126 /* GLX_CONTEXT_PROFILE_MASK_ARB */,
                                  0x2 /* GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB */, None};
        context = create_attribs(dc->display, config, nullptr, True, attributes);
        if (errors.failed())
            context = nullptr;
    }
    if (!context) {
        // Forgets the error of the first attempt; otherwise failed() would report it again and
        // discard a good context from the second.
        x_error_code = 0;
        context = glx.glXCreateNewContext(dc->display, config, GLX_RGBA_TYPE, nullptr, True);
        if (errors.failed())
            context = nullptr;
    }
    if (!context) {
        // When an X error was caught, failed() has already made it the last error, so the general
        // code is set only when there was none.
        if (!x_error_code)
            fail(PLAT_GL_ERROR_NO_CONTEXT);
        return nullptr;
    }
    return new plat_glrc_t{dc->display, context};
}

int32_t plat_wgl_delete_context(plat_glrc_t* context) {
    if (!context || !glx_load())
        return fail(PLAT_GL_ERROR_NO_CONTEXT);
    // A current context is released first. GLX puts off destroying a context that is still
    // current, and current_context would be left pointing at the deleted structure.
    if (context == current_context)
        plat_wgl_make_current(nullptr, nullptr);
    glx.glXDestroyContext(context->display, context->context);
    delete context;
    return true;
}

plat_glrc_t* plat_wgl_get_current_context() {
    return current_context;
}

plat_dc_t* plat_wgl_get_current_dc() {
    return current_dc;
}

// Names that begin with "wgl" are looked up in the extension table alone, so an unknown one gives
// null. Other names go to GLX, which may return a pointer for a function that is not supported, so
// callers should check the extension first.
void* plat_wgl_get_proc_address(const char* name) {
    if (!name)
        return nullptr;
    if (strncmp(name, "wgl", 3) == 0)
        return find_export(extension_exports, name);
    if (!glx_load())
        return nullptr;
    return reinterpret_cast<void*>(
        glx.glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
}

// Makes the context current on the dc's window, or releases the current one when context is null,
// in which case dc is not looked at. The record of what is current changes only after GLX has
// accepted, so a refused switch leaves the earlier record in place.
int32_t plat_wgl_make_current(plat_dc_t* dc, plat_glrc_t* context) {
    if (!glx_load())
        return fail(PLAT_GL_ERROR_NO_LIBRARY);
    if (!context) {
        // Uses the remembered display, since the dc the context was made current with may already
        // be released. With nothing current there is no GLX call to make.
        if (current_display)
            glx.glXMakeCurrent(current_display, None, nullptr);
        current_context = nullptr;
        current_dc = nullptr;
        current_display = nullptr;
        return true;
    }
    if (!dc)
        return fail(PLAT_GL_ERROR_NO_CONTEXT);
    x_error_scope_t errors(dc->display);
    const bool made = glx.glXMakeCurrent(dc->display, dc->xwindow, context->context);
    const bool refused = errors.failed(); // the X error is the last error then
    // A refusal by X keeps its own error code, which fail() would overwrite. The general code is
    // for a GLX call that returned false without an X error.
    if (refused || !made)
        return refused ? false : fail(PLAT_GL_ERROR_NO_CONTEXT);
    current_context = context;
    current_dc = dc;
    current_display = dc->display;
    return true;
}

int32_t plat_wgl_share_lists(plat_glrc_t*, plat_glrc_t*) {
    // Sharing is refused for all contexts, and the last error stays as it was.
    return false;
}

int32_t plat_wgl_choose_pixel_format(plat_dc_t* dc, const plat_pixel_format_t* request) {
    return plat_choose_pixel_format(dc, request);
}

int32_t plat_wgl_set_pixel_format(plat_dc_t* dc, int32_t format,
                                  const plat_pixel_format_t* request) {
    return plat_set_pixel_format(dc, format, request);
}

int32_t plat_wgl_get_pixel_format(plat_dc_t* dc) {
    // 0 means that there is no dc or that no format has been set on its window.
    return dc ? dc->window->pixel_format : 0;
}

int32_t plat_wgl_describe_pixel_format(plat_dc_t* dc, int32_t format, uint32_t size,
                                       plat_pixel_format_t* out) {
    return plat_describe_pixel_format(dc, format, size, out);
}

int32_t plat_wgl_swap_buffers(plat_dc_t* dc) {
    return plat_swap_buffers(dc);
}

// Applies to the current dc, so it fails before a context is made current and after that dc has
// been released.
int32_t plat_wgl_swap_interval_ext(int32_t interval) {
    if (!current_dc || !glx_load())
        return fail(PLAT_GL_ERROR_NO_CONTEXT);
    const char* extensions = glx.glXQueryExtensionsString(current_dc->display, current_dc->screen);
    auto lookup = [](const char* name) {
        return glx.glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name));
    };
    x_error_scope_t errors(current_dc->display);
    // The EXT function comes first because it names the drawable it applies to; the MESA one takes
    // just the interval and acts on the current context.
    if (has_word(extensions, "GLX_EXT_swap_control")) {
        using swap_ext_fn = void (*)(Display*, GLXDrawable, int);
        reinterpret_cast<swap_ext_fn>(lookup("glXSwapIntervalEXT"))(current_dc->display,
                                                                    current_dc->xwindow, interval);
    } else if (has_word(extensions, "GLX_MESA_swap_control")) {
        using swap_mesa_fn = int (*)(unsigned);
        reinterpret_cast<swap_mesa_fn>(lookup("glXSwapIntervalMESA"))(unsigned(interval));
    } else {
        // Neither extension is there, so the interval cannot be set.
        return fail(PLAT_GL_ERROR_NO_CONTEXT);
    }
    return !errors.failed();
}

const char* plat_wgl_get_extensions_string_arb(plat_dc_t* dc) {
    if (!dc || !glx_load())
        return nullptr;
    const char* glx_extensions = glx.glXQueryExtensionsString(dc->display, dc->screen);
    // Pixel formats and their queries are this file's own; multisampling and the swap interval
    // exist where GLX has them.
    wgl_extensions = "WGL_ARB_extensions_string WGL_EXT_extensions_string WGL_ARB_pixel_format";
    // Tested as whole words on every call, as the answer depends on the dc's display and screen.
    if (has_word(glx_extensions, "GLX_ARB_multisample"))
        wgl_extensions += " WGL_ARB_multisample";
    if (has_word(glx_extensions, "GLX_EXT_swap_control") ||
        has_word(glx_extensions, "GLX_MESA_swap_control"))
        wgl_extensions += " WGL_EXT_swap_control";
    return wgl_extensions.c_str();
}

const char* plat_wgl_get_extensions_string_ext() {
    // With no current dc this returns null, since the function called refuses a null dc.
    return plat_wgl_get_extensions_string_arb(current_dc);
}

// Writes one value for each attribute asked for, in the same order. The layer argument is not
// used.
int32_t plat_wgl_get_pixel_format_attribiv_arb(plat_dc_t* dc, int32_t format, int32_t,
                                               uint32_t count, const int32_t* attributes,
                                               int32_t* values) {
    if (!dc || !attributes || !values || !glx_load())
        return fail(PLAT_GL_ERROR_NO_LIBRARY);
    const config_list_t list(dc);
    // The number of formats may be asked for with any format number, even 0, but only as the sole
    // attribute; other queries need a valid format.
    if (!list.at(format) && !(count == 1 && attributes[0] == WGL_NUMBER_PIXEL_FORMATS_ARB))
        return fail(PLAT_GL_ERROR_NO_FORMAT);
    // Without a valid format only the count is asked for, so an empty description is enough.
    const format_info_t info =
        list.at(format) ? format_info(list, format, window_depth(dc)) : format_info_t{};
    for (uint32_t i = 0; i < count; ++i) {
        int32_t value = 0;
        switch (attributes[i]) {
        case WGL_NUMBER_PIXEL_FORMATS_ARB:
            value = list.count();
            break;
        case WGL_DRAW_TO_WINDOW_ARB:
            value = info.window;
            break;
        case WGL_ACCELERATION_ARB:
            value = WGL_FULL_ACCELERATION_ARB;
            break;
        case WGL_SUPPORT_OPENGL_ARB:
            value = 1;
            break;
        case WGL_DOUBLE_BUFFER_ARB:
            value = info.double_buffer;
            break;
        case WGL_PIXEL_TYPE_ARB:
            value = info.rgba ? WGL_TYPE_RGBA_ARB : 0;
            break;
        case WGL_COLOR_BITS_ARB:
            value = info.color;
            break;
        case WGL_RED_BITS_ARB:
            value = info.red;
            break;
        case WGL_GREEN_BITS_ARB:
            value = info.green;
            break;
        case WGL_BLUE_BITS_ARB:
            value = info.blue;
            break;
        case WGL_ALPHA_BITS_ARB:
            value = info.alpha;
            break;
        case WGL_ACCUM_BITS_ARB:
            value = info.accum;
            break;
        case WGL_DEPTH_BITS_ARB:
            value = info.depth;
            break;
        case WGL_STENCIL_BITS_ARB:
            value = info.stencil;
            break;
        case WGL_DRAW_TO_PBUFFER_ARB:
            value = info.pbuffer;
            break;
        case WGL_SAMPLE_BUFFERS_ARB:
            value = info.sample_buffers;
            break;
        case WGL_SAMPLES_ARB:
            value = info.samples;
            break;
        case WGL_BIND_TO_TEXTURE_RGB_ARB:
        case WGL_BIND_TO_TEXTURE_RGBA_ARB:
            value = 0;
            break;
        default:
            // One unknown attribute fails the whole query, though the values before it have
            // already been written.
            return fail(PLAT_GL_ERROR_NO_FORMAT);
        }
        values[i] = value;
    }
    return true;
}

// Gets the integers from the function above and converts them. They pass through a fixed array, so
// more than 64 attributes are refused. Unlike there, values is left untouched when an attribute is
// unknown.
int32_t plat_wgl_get_pixel_format_attribfv_arb(plat_dc_t* dc, int32_t format, int32_t layer,
                                               uint32_t count, const int32_t* attributes,
                                               float* values) {
    if (!values || count > 64)
        return fail(PLAT_GL_ERROR_NO_FORMAT);
    int32_t ints[64];
    if (!plat_wgl_get_pixel_format_attribiv_arb(dc, format, layer, count, attributes, ints))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        values[i] = float(ints[i]);
    return true;
}

// Lists the formats that meet all the wanted attributes, best first. The integer list holds pairs
// of attribute and value and ends at an attribute of 0; a null list accepts each RGBA format. The
// float list is not used. Finding no match is still a success, with a count of 0.
int32_t plat_wgl_choose_pixel_format_arb(plat_dc_t* dc, const int32_t* int_attributes, const float*,
                                         uint32_t max_formats, int32_t* formats, uint32_t* count) {
    if (!dc || !formats || !count || !glx_load())
        return fail(PLAT_GL_ERROR_NO_LIBRARY);
    const config_list_t list(dc);
    const int depth_of_window = window_depth(dc);
    struct match_t {
        int32_t format;
        int samples_over;
        int bits_over;
    };
    std::vector<match_t> matches;
    for (int32_t format = 1; format <= list.count(); ++format) {
        // A first pass over the filtering attributes, then every attribute with the sizes read.
        for (const bool sizes : {false, true}) {
            const format_info_t info = sizes ? format_info(list, format, depth_of_window)
                                             : list.filter_info(format, depth_of_window);
            // Color-index configurations are left out even when the caller does not name a pixel
            // type.
            bool ok = info.rgba;
            int samples_over = 0;
            int bits_over = 0;
            // Checks a minimum size and adds the surplus: 24 depth bits for a wanted 16 add 8. The
            // first pass skips this, because the sizes may still read as 0 there and would rule
            // out good formats.
            auto at_least = [&](int have, int32_t wanted) {
                if (!sizes)
                    return;
                ok = ok && have >= wanted;
                bits_over += excess(have, wanted);
            };
            // Most cases assign ok afresh, so the loop has to end at the first false; otherwise a
            // later attribute that matches would hide the failure.
            for (const int32_t* a = int_attributes; ok && a && a[0]; a += 2) {
                const int32_t wanted = a[1];
                switch (a[0]) {
                case WGL_DRAW_TO_WINDOW_ARB:
                    ok = !wanted || info.window;
                    break;
                case WGL_ACCELERATION_ARB:
                    // Full acceleration is the one kind that can be asked for, and configurations
                    // marked slow do not meet it.
                    ok = wanted == WGL_FULL_ACCELERATION_ARB && !info.slow;
                    break;
                case WGL_SUPPORT_OPENGL_ARB:
                    ok = wanted != 0;
                    break;
                case WGL_DOUBLE_BUFFER_ARB:
                    ok = info.double_buffer == (wanted != 0);
                    break;
                case WGL_PIXEL_TYPE_ARB:
                    ok = wanted == WGL_TYPE_RGBA_ARB;
                    break;
                case WGL_COLOR_BITS_ARB:
                    at_least(info.color, wanted);
                    break;
                case WGL_RED_BITS_ARB:
                    at_least(info.red, wanted);
                    break;
                case WGL_GREEN_BITS_ARB:
                    at_least(info.green, wanted);
                    break;
                case WGL_BLUE_BITS_ARB:
                    at_least(info.blue, wanted);
                    break;
                case WGL_ALPHA_BITS_ARB:
                    at_least(info.alpha, wanted);
                    break;
                case WGL_ACCUM_BITS_ARB:
                    at_least(info.accum, wanted);
                    break;
                case WGL_DEPTH_BITS_ARB:
                    at_least(info.depth, wanted);
                    break;
                case WGL_STENCIL_BITS_ARB:
                    at_least(info.stencil, wanted);
                    break;
                case WGL_DRAW_TO_PBUFFER_ARB:
                    ok = !wanted || info.pbuffer;
                    break;
                case WGL_SAMPLE_BUFFERS_ARB:
                    // Compared as yes or no, so a wanted 0 rules out multisampled formats and any
                    // other value accepts any number of sample buffers.
                    ok = (info.sample_buffers != 0) == (wanted != 0);
                    break;
                case WGL_SAMPLES_ARB:
                    // A minimum, with the surplus kept for sorting: 8 samples for a wanted 4 are
                    // accepted with 4 over.
                    ok = info.samples >= wanted;
                    samples_over = info.samples - wanted;
                    break;
                case WGL_BIND_TO_TEXTURE_RGB_ARB:
                case WGL_BIND_TO_TEXTURE_RGBA_ARB:
                    ok = !wanted;
                    break;
                default:
                    // An unknown attribute fails for each configuration, so the result is an empty
                    // list and not an error.
                    ok = false;
                    break;
                }
            }
            // Leaves the loop over the passes, so the sizes are not read for a format that fails
            // the first one.
            if (!ok)
                break;
            // Recorded in the second pass alone, so a format is listed once.
            if (sizes)
                matches.push_back({format, samples_over, bits_over});
        }
    }
    // Fewer surplus samples win before fewer surplus bits: a format with 0 samples and 40 bits
    // over comes ahead of one with 4 samples and 0 bits over. The stable sort keeps equal formats
    // in the order GLX lists them.
    std::stable_sort(matches.begin(), matches.end(), [](const match_t& a, const match_t& b) {
        return a.samples_over != b.samples_over ? a.samples_over < b.samples_over
                                                : a.bits_over < b.bits_over;
    });
    *count = 0;
    // The count is the number written, not the number found: 10 matches with room for 4 give 4.
    for (const match_t& match : matches) {
        if (*count == max_formats)
            break;
        formats[(*count)++] = match.format;
    }
    return true;
}

// Asked by plat_library_symbol before the host library. A null answer lets the search go on there,
// which is how the OpenGL functions themselves are found.
void* plat_wgl_export(const char* name) {
    return name ? find_export(library_exports, name) : nullptr;
}

} // namespace kelvo
