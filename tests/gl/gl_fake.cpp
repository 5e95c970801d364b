/*
 * Stands in for OpenGL, WGL and the window system: a call through a filled table slot lands in a
 * plain function that usually appends a line to the current fake's `calls` and then takes its
 * result from that fake's fields. Plain functions carry no object, so they all reach the fake
 * through the shared `current` pointer, and the table itself holds no link to the fake that filled
 * it. A fake must therefore be alive while the table is used. Extension functions come by a second
 * path: the driver asks for them by name and gets the matching recorder.
 */
#include "gl/gl_fake.h"

namespace kelvo::gl_fake {

// The newest fake takes over recording from an older one, even for tables that the older one
// filled.
gl_fake_t::gl_fake_t() {
    current = this;
    // A name without an entry answers 0, which these WGL functions use for failure. The entries
    // make them succeed until a test overwrites one with 0.
    int_answers["wglMakeCurrent"] = 1;
    int_answers["wglDeleteContext"] = 1;
    int_answers["wglSwapBuffers"] = 1;
    int_answers["wglSwapIntervalEXT"] = 1;
}

gl_fake_t::~gl_fake_t() {
    // With fakes A and then B constructed, destroying A must leave B recording. Destroying B
    // leaves no current fake; A does not become current again.
    if (current == this)
        current = nullptr;
}

// The blank after the name keeps longer names out: "glEnable" finds "glEnable 3042" but not
// "glEnableClientState 32884".
std::vector<std::string> gl_fake_t::named(const std::string& name) const {
    std::vector<std::string> out;
    for (const std::string& call : calls)
        if (call == name || call.rfind(name + " ", 0) == 0)
            out.push_back(call);
    return out;
}

// `rfind` from position 0 can match only at the start of a line, so "gl" leaves out the "wgl"
// calls.
std::vector<std::string> gl_fake_t::starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& call : calls)
        if (call.rfind(prefix, 0) == 0)
            out.push_back(call);
    return out;
}

std::string arg_text(const char* v) {
    return v ? v : "null";
}
std::string arg_text(const GLubyte* v) {
    return v ? reinterpret_cast<const char*>(v) : "null";
}
// Reads four floats whatever the call means by the pointer, so a non-null array must hold at least
// four. A %g value takes at most 12 characters here, so 4 * 12 + 3 commas + the terminator is 52
// of the 96 bytes.
std::string arg_text(const GLfloat* v) {
    if (!v)
        return "null";
    char text[96];
    snprintf(text, sizeof text, "%g,%g,%g,%g", double(v[0]), double(v[1]), double(v[2]),
             double(v[3]));
    return text;
}
// Without this overload a non-const pointer would match the general template better and be
// recorded as "ptr" instead of its values.
std::string arg_text(GLfloat* v) {
    return arg_text(static_cast<const GLfloat*>(v));
}

namespace detail {

template <typename R>
R answer(const char* name) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_pointer_v<R>) {
        // Handles (contexts, dcs) are never dereferenced by the driver: any non-null value.
        static char handle;
        // Only an entry of 0 gives null; a missing entry or any other number gives the address of
        // `handle`. There is one `handle` per result type, so two results of the same type compare
        // equal. The `count` test comes first because `[]` alone would insert a 0 and turn the
        // answer into null.
        return current && current->int_answers.count(name) && !current->int_answers[name]
                   ? nullptr
                   : reinterpret_cast<R>(&handle);
    } else {
        if (!current)
            return R{};
        auto found = current->int_answers.find(name);
        return found != current->int_answers.end() ? R(found->second) : R{};
    }
}

// The name is a template argument so that every slot gets its own plain function, which can be
// stored as a function pointer and still knows what to record.
template <const char* Name, typename F>
struct recorder;
template <const char* Name, typename R, typename... A>
struct recorder<Name, R (*)(A...)> {
    // Output pointers are recorded as arguments but never written through, so the caller's
    // variables keep their values.
    static R call(A... args) {
        record(Name, args...);
        return answer<R>(Name);
    }
};

// A string literal cannot be a template argument, so each name needs an array with linkage.
#define GL_FAKE_NAME(name, ...) inline constexpr char name_##name[] = #name;
GL_API_WGL(GL_FAKE_NAME)
GL_API_GL11(GL_FAKE_NAME)
GL_API_GL_EXPORTS(GL_FAKE_NAME)
GL_API_EXTENSIONS(GL_FAKE_NAME)
GL_API_WGL_EXTENSIONS(GL_FAKE_NAME)
#undef GL_FAKE_NAME

// The recorder of every extension slot by its name without suffix, for wglGetProcAddress.
void* extension_recorder(const std::string& name) {
// Expands to one comparison per slot. The names must match exactly; the caller strips suffixes.
#define GL_FAKE_FIND(slot, type)                                                                   \
    if (name == #slot)                                                                             \
        return reinterpret_cast<void*>(&recorder<name_##slot, type>::call);
    GL_API_EXTENSIONS(GL_FAKE_FIND)
    GL_API_GL_EXPORTS(GL_FAKE_FIND)
    GL_API_WGL(GL_FAKE_FIND)
#undef GL_FAKE_FIND
    return nullptr;
}

// The returned text belongs to the fake's map and is valid only until that entry changes or the
// fake goes away.
const GLubyte* get_string(GLenum name) {
    record("glGetString", name);
    if (!current || !current->strings.count(name))
        return nullptr;
    return reinterpret_cast<const GLubyte*>(current->strings[name].c_str());
}

// A name without a scripted value leaves `out` untouched. Otherwise one value is written, even for
// a query that has several.
void get_integerv(GLenum name, GLint* out) {
    record("glGetIntegerv", name);
    if (current && current->integers.count(name))
        *out = current->integers[name];
}

void get_floatv(GLenum name, GLfloat* out) {
    record("glGetFloatv", name);
    if (current && current->floats.count(name))
        *out = current->floats[name];
}

void* get_proc_address(const char* name) {
    record("wglGetProcAddress", name);
    // Compared with the name as asked, before suffixes are stripped: listing "glActiveTextureARB"
    // still lets "glActiveTexture" resolve. The failed request has been recorded by then.
    if (!current || current->unresolvable.count(name))
        return nullptr;
    const std::string text = name;
    // The unary plus turns the lambda into a function pointer, which the cast to `void*` needs.
    if (text == "wglGetExtensionsStringARB")
        return current->wgl_extensions ? reinterpret_cast<void*>(+[](plat_dc_t*) {
            record("wglGetExtensionsStringARB");
            return current ? current->wgl_extensions : nullptr;
        })
                                       : nullptr;
    // Answered before the recorder search, so this variant does not resolve whatever the slot
    // lists contain.
    if (text == "wglGetExtensionsStringEXT")
        return nullptr;
    if (text == "wglGetPixelFormatAttribivARB")
        return reinterpret_cast<void*>(+[](plat_dc_t*, int32_t format, int32_t, uint32_t count,
                                           const int32_t* attributes, int32_t* values) -> int32_t {
            record("wglGetPixelFormatAttribivARB", format, count);
            // Formats count from 1: with two formats, 1 and 2 are valid, while 0 and 3 fail and
            // leave `values` unwritten.
            if (!current || format < 1 || size_t(format) > current->formats.size())
                return 0;
            const fake_format_t& f = current->formats[size_t(format) - 1];
            for (uint32_t i = 0; i < count; ++i)
                values[i] = attributes[i] == WGL_SAMPLE_BUFFERS_ARB ? f.sample_buffers
                            : attributes[i] == WGL_SAMPLES_ARB      ? f.samples
                                                                    : 0;
            return 1;
        });
    if (text == "wglChoosePixelFormatARB")
        return reinterpret_cast<void*>(+[](plat_dc_t*, const int32_t* attributes, const float*,
                                           uint32_t max, int32_t* formats,
                                           uint32_t* count) -> int32_t {
            std::vector<int32_t> list;
            int32_t samples = 0;
            // The list is pairs of attribute and value ended by a 0 attribute. {WGL_SAMPLES_ARB,
            // 4, 0} is stored as two numbers and recorded as 1 pair.
            for (const int32_t* a = attributes; a[0]; a += 2) {
                list.push_back(a[0]);
                list.push_back(a[1]);
                if (a[0] == WGL_SAMPLES_ARB)
                    samples = a[1];
            }
            record("wglChoosePixelFormatARB", uint32_t(list.size() / 2), max);
            *count = 0;
            // A scripted failure shows in `calls` but is not added to `choose_arb_requests`.
            if (!current || current->choose_arb_fails)
                return 0;
            current->choose_arb_requests.push_back(list);
            // The format with the fewest samples not below the request.
            int32_t best = 0;
            // `best` is a format number, with 0 for none yet. For samples 0, 8, 4 and a request of
            // 2, format 2 is taken first and then replaced by format 3. On a tie the earlier
            // format stays.
            for (size_t i = 0; i < current->formats.size(); ++i) {
                const fake_format_t& f = current->formats[i];
                if (f.samples >= samples &&
                    (!best || f.samples < current->formats[size_t(best) - 1].samples))
                    best = int32_t(i + 1);
            }
            if (best && max) {
                formats[0] = best;
                *count = 1;
            }
            // Finding no format is still a success; the caller must look at `count`.
            return 1;
        });
    // Extension functions by their names, with or without an ARB, EXT or ATI suffix.
    if (void* found = extension_recorder(text))
        return found;
    for (const char* suffix : {"ARB", "EXT", "ATI"}) {
        const size_t length = strlen(suffix);
        // "glActiveTextureARB" has 18 characters, so its last 3 are compared at 15 and
        // "glActiveTexture" is looked up. The name must be longer than the suffix, so an empty
        // name is never searched.
        if (text.size() > length && text.compare(text.size() - length, length, suffix) == 0)
            if (void* found = extension_recorder(text.substr(0, text.size() - length)))
                return found;
    }
    return nullptr;
}

plat_dc_t* dc_get(plat_window_t*) {
    record("dc_get");
    static char dc;
    return current && current->int_answers.count("dc_get") && !current->int_answers["dc_get"]
               ? nullptr
               : reinterpret_cast<plat_dc_t*>(&dc);
}
void dc_release(plat_dc_t*) {
    record("dc_release");
}
// Leaves no line in `calls`, so reading the error does not disturb an expected sequence.
uint32_t last_error() {
    return current ? current->last_error : 0;
}
int32_t choose_pixel_format(plat_dc_t*, const plat_pixel_format_t* request) {
    record("choose_pixel_format", request->flags, request->color_bits, request->depth_bits,
           request->stencil_bits, request->accum_bits);
    return current ? current->chosen_format : 0;
}
bool set_pixel_format(plat_dc_t*, int32_t format, const plat_pixel_format_t*) {
    record("set_pixel_format", format);
    return current && current->set_format_ok;
}
// Every format number gets the same description, and a null `out` still gets the non-zero result.
int32_t describe_pixel_format(plat_dc_t*, int32_t format, uint32_t, plat_pixel_format_t* out) {
    record("describe_pixel_format", format);
    if (current && !current->describe_ok)
        return 0;
    if (out) {
        *out = plat_pixel_format_t{};
        out->flags = current ? current->described_flags : 0;
        out->color_bits = 32;
        out->depth_bits = 24;
    }
    return 10;
}
bool swap_buffers(plat_dc_t*) {
    record("swap_buffers");
    return true;
}
bool gamma_get(plat_dc_t*, uint16_t ramp[768]) {
    record("gamma_get");
    if (!current || !current->gamma_get_ok)
        return false;
    // The size comes from the fake's array, 768 * 2 = 1536 bytes; `ramp` is only a pointer here,
    // so its `sizeof` would be wrong.
    memcpy(ramp, current->gamma_on_display, sizeof current->gamma_on_display);
    return true;
}
bool gamma_set(plat_dc_t*, const uint16_t ramp[768]) {
    // The line holds just three entries to stay readable; the whole ramp goes to `gamma_written`.
    record("gamma_set", ramp[0], ramp[1], ramp[255]);
    if (current)
        current->gamma_written.emplace_back(ramp, ramp + 768);
    return true;
}
// Callers can count up from 0 until false. Nothing is recorded.
bool display_mode_get(uint32_t index, plat_display_mode_t& out) {
    if (!current || index >= current->display_modes.size())
        return false;
    out = current->display_modes[index];
    return true;
}
bool display_change(const plat_display_mode_t* mode) {
    if (mode)
        record("display_change", mode->width, mode->height, mode->bits_per_pixel, mode->refresh_hz);
    else
        record("display_change", "null");
    return current && current->display_change_ok;
}

} // namespace detail

// Leaves the extension slots as they are.
void gl_fake_t::fill(gl_api_t& api) {
    using namespace detail;
#define GL_FAKE_TYPED(name, type) api.name = &recorder<name_##name, type>::call;
// The OpenGL 1.1 list has no type column, so the type is taken from the system header's
// declaration.
#define GL_FAKE_GL11(name) api.name = &recorder<name_##name, decltype(&::name)>::call;
    GL_API_WGL(GL_FAKE_TYPED)
    GL_API_GL11(GL_FAKE_GL11)
    GL_API_GL_EXPORTS(GL_FAKE_TYPED)
#undef GL_FAKE_TYPED
#undef GL_FAKE_GL11
    // The extension slots start null, as after loading the library; the probe resolves them.
    api.glGetString = detail::get_string;
    // These assignments follow the lists so that the scripted functions replace any plain recorder
    // already in the same slot.
    api.glGetIntegerv = detail::get_integerv;
    api.glGetFloatv = detail::get_floatv;
    api.wglGetProcAddress = detail::get_proc_address;
    api.sys.dc_get = detail::dc_get;
    api.sys.dc_release = detail::dc_release;
    api.sys.last_error = detail::last_error;
    api.sys.choose_pixel_format = detail::choose_pixel_format;
    api.sys.set_pixel_format = detail::set_pixel_format;
    api.sys.describe_pixel_format = detail::describe_pixel_format;
    api.sys.swap_buffers = detail::swap_buffers;
    api.sys.gamma_get = detail::gamma_get;
    api.sys.gamma_set = detail::gamma_set;
    api.sys.display_mode_get = detail::display_mode_get;
    api.sys.display_change = detail::display_change;
}

// Every extension slot pointed at its recorder, as a probe that found everything would leave
// it (for context tests that need no probe).
void fill_extensions(gl_api_t& api) {
    using namespace detail;
// Uses the same recorders that wglGetProcAddress hands out, so calls are recorded alike either
// way.
#define GL_FAKE_TYPED(name, type) api.name = &recorder<name_##name, type>::call;
    GL_API_EXTENSIONS(GL_FAKE_TYPED)
#undef GL_FAKE_TYPED
}

} // namespace kelvo::gl_fake
