/*
 * Finds out what a GL driver can do and records it in the device: capability flags, entry points,
 * limits, the multisample mask and the render paths that follow from them. gl_probe_extensions
 * builds a short-lived probe_t that reads the driver's strings, goes through the GL features, asks
 * the window system for its own extensions and ends by adding paths. Later stages rely on what
 * earlier ones stored, so their order is fixed. Entry points are written straight into the
 * device's table, and the GL context being probed has to be current throughout.
 */
#include "gl/module/gl_extensions.h"

#include "gl/module/gl_device.h"
#include "kernel/cvar/cvar.h"
#include "kernel/msg.h"
#include "render/front/gfx_front.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kelvo {

// Compares whole space-separated words, so a name that is only the beginning of a longer one does
// not match: looking for "GL_EXT_texture" in "GL_EXT_texture3D GL_EXT_texture" passes over the
// first word, 16 characters against 14, and finds the second. A null list, as when the driver gave
// no string, answers false.
bool gl_extension_in(const char* list, const char* name) {
    if (!list || !name || !*name)
        return false;
    const size_t length = strlen(name);
    const char* at = list;
    while (*at) {
        while (*at == ' ')
            ++at;
        const char* end = at;
        while (*end && *end != ' ')
            ++end;
        if (size_t(end - at) == length && strncmp(at, name, length) == 0)
            return true;
        at = end;
    }
    return false;
}

// Reads the leading "major.minor" and ignores the rest: for "2.1.2 Build 7" the first strtol stops
// at the dot with 2, the second at the next dot with 1. Text such as "OpenGL ES" gives major 0 and
// leaves minor as constructed; null gives a version as constructed.
gl_version_t gl_parse_version(const char* text) {
    gl_version_t version;
    if (!text)
        return version;
    char* end = nullptr;
    version.major = int32_t(strtol(text, &end, 10));
    if (end && *end == '.')
        version.minor = int32_t(strtol(end + 1, nullptr, 10));
    return version;
}

bool gl_renderer_is_software(const char* renderer) {
    if (!renderer)
        return false;
    static const char* const names[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    std::string lower = renderer;
    for (char& c : lower)
        c = char(tolower(static_cast<unsigned char>(c)));
    for (const char* name : names)
        if (lower.find(name) != std::string::npos)
            return true;
    return false;
}

// A variable that cannot be found counts as 0, so WGL pixel formats stay allowed. When it is set
// to anything else, detect_multisample gives up before asking the driver for formats.
bool gl_ignore_wgl_pixel_format() {
    const cvar_t* cvar = cvar_find("gl_ignore_wgl_arb_pixelformat");
    return cvar && cvar->get_int() != 0;
}

// Answers in three ways: 0 for no multisampling, also where the WGL query is not available; 1 to
// 63 for the sample count; -1 when the query fails or the count is out of range. The upper limit
// matters because detect_multisample uses the count as a bit position in a 64-bit mask.
int32_t gl_format_samples(const gl_device_t* device, plat_dc_t* dc, int32_t format) {
    // The capability says the extension was listed, not that its entry point resolved, so the
    // pointer is tested as well.
    if (!device->has(GLCAP_WGL_PIXEL_FORMAT) || !device->api.wglGetPixelFormatAttribivARB)
        return 0;
    const int32_t attributes[] = {WGL_SAMPLE_BUFFERS_ARB, WGL_SAMPLES_ARB};
    int32_t values[2] = {};
    if (!device->api.wglGetPixelFormatAttribivARB(dc, format, 0, 2, attributes, values))
        return -1;
    if (!values[0])
        return 0;
    return values[1] < 0 || values[1] > 63 ? -1 : values[1];
}

namespace {

const char* text_or_null(const char* text) {
    return text ? text : "<null>";
}

// Working state for one probe, alive only during run(). It does not own the device, the device
// context or the driver's strings it points to.
class probe_t {
  public:
    probe_t(gl_device_t* device, plat_dc_t* dc) : device_(device), api_(device->api), dc_(dc) {}

    void run();

  private:
    // Searches the GL list only; names starting with WGL_ are looked up in wgl_extensions_
    // instead. Until read_strings has run the list is null and the answer is false.
    bool found(const char* name) const { return gl_extension_in(extensions_, name); }

    void take(gl_cap_t cap, const char* logged) {
        device_->grant(cap);
        msg_info("[gl] taking advantage of '%s'", logged);
    }

    // The version's core name, else the first extension found; null when neither.
    const char* choose(bool by_version, const char* core_name,
                       std::initializer_list<const char*> names) const {
        // The version wins even if the extension is listed too; otherwise the order of names
        // decides. Callers pick the entry-point suffix to agree with this: on GL 1.4 multitexture
        // resolves "glActiveTexture", on 1.2 with the ARB extension "glActiveTextureARB".
        if (by_version)
            return core_name;
        for (const char* name : names)
            if (found(name))
                return name;
        return nullptr;
    }

    // Resolves base + suffix into the slot; a failure is logged (unless quiet) and leaves it
    // null.
    template <typename F>
    void resolve(F& slot, const char* base, const char* suffix, bool quiet = false) {
        const std::string name = std::string(base) + suffix;
        // wglGetProcAddress answers for the current context and returns null without one, so the
        // probe's context must be current here.
        void* address = api_.wglGetProcAddress ? api_.wglGetProcAddress(name.c_str()) : nullptr;
        // The slot is written even on failure, which replaces an address from an earlier resolve
        // with null.
        slot = reinterpret_cast<F>(address);
        if (!address && !quiet)
            msg_error("[gl] Failed to resolve %s", name.c_str());
    }

    // The value starts at 0 because GL leaves the output untouched when it rejects the name; 0
    // therefore also stands for a limit that could not be read.
    int32_t get_int(GLenum name) const {
        GLint value = 0;
        if (api_.glGetIntegerv)
            api_.glGetIntegerv(name, &value);
        return value;
    }

    void read_strings();
    void probe_table();
    void probe_window_system();
    void detect_multisample();
    void add_paths();

    gl_device_t* device_;
    gl_api_t& api_;
    plat_dc_t* dc_;
    const char* extensions_ = nullptr;
    const char* wgl_extensions_ = nullptr;
    gl_version_t version_;
};

// Has to run first: it sets extensions_ and version_, on which probe_table depends. Without
// glGetString the strings are null, the version stays as constructed and no GL extension is found.
void probe_t::read_strings() {
    auto string_of = [this](GLenum name) {
        return api_.glGetString ? reinterpret_cast<const char*>(api_.glGetString(name)) : nullptr;
    };
    const char* vendor = string_of(GL_VENDOR);
    const char* renderer = string_of(GL_RENDERER);
    const char* version = string_of(GL_VERSION);
    extensions_ = string_of(GL_EXTENSIONS);
    msg_info("[gl] driver: %s", text_or_null(renderer));
    msg_info("[gl] vendor: %s", text_or_null(vendor));
    msg_info("[gl] version: %s", text_or_null(version));
    msg_info("[gl] GL extensions: %s", text_or_null(extensions_));

    version_ = gl_parse_version(version);
    // Applies only with quirks turned on, a vendor beginning "SiS", a renderer beginning "630" and
    // a claimed major version of 3 or more. Once the version is 1.1, the version tests in
    // probe_table, the lowest of which asks for 1.2, no longer pass, so choose() falls back to the
    // extension list.
    if (gfx_get_quirks() && vendor && strncmp(vendor, "SiS", 3) == 0 && renderer &&
        strncmp(renderer, "630", 3) == 0 && version_.major > 2) {
        msg_info("[gl-quirk] setting gl_version to 1.1");
        version_ = {1, 1};
    }
    device_->version = version_;
    device_->software_rasteriser = gl_renderer_is_software(renderer) ? 1 : 0;
    device_->max_texture_size = get_int(GL_MAX_TEXTURE_SIZE);
    msg_info("[gl] GL_max_texture_size: %d", device_->max_texture_size);
}

// The usual block finds a feature by version or extension, grants it, then reads limits or
// resolves entry points. A failed resolve does not take the grant back. Where blocks share a slot
// or a limit, the later one overwrites the earlier, so moving a block can change the result.
void probe_t::probe_table() {
    gl_api_t& a = api_;
    const gl_version_t& v = version_;
    const char* name = nullptr;

    if ((name = choose(v.at_least(1, 3), "GL_multitexture", {"GL_ARB_multitexture"}))) {
        take(GLCAP_MULTITEXTURE, name);
        device_->sampler_count = get_int(GL_MAX_TEXTURE_UNITS);
        msg_info("[gl] Sampler count: %d", device_->sampler_count);
        // Starts equal to the sampler count; the ARB program blocks and the GL_NV_texture_shader
        // block replace it with GL_MAX_TEXTURE_COORDS, because programmable stages can have more
        // image units than coordinate sets.
        device_->texcoord_count = device_->sampler_count;
        const char* suffix = v.at_least(1, 3) ? "" : "ARB";
        resolve(a.glActiveTexture, "glActiveTexture", suffix);
        resolve(a.glClientActiveTexture, "glClientActiveTexture", suffix);
    } else {
        device_->sampler_count = 1;
        device_->texcoord_count = 1;
    }
    if (found("GL_ARB_fragment_program")) {
        take(GLCAP_ARB_FRAGMENT_PROGRAM, "GL_ARB_fragment_program");
        device_->texcoord_count = get_int(GL_MAX_TEXTURE_COORDS);
    }
    if ((name = choose(v.at_least(1, 4), "GL_texture_mirrored_repeat",
                       {"GL_ARB_texture_mirrored_repeat"})))
        take(GLCAP_MIRRORED_REPEAT, name);
    // Border clamping is used whatever the driver says; only the log line depends on it.
    name = choose(v.at_least(1, 3), "GL_texture_border_clamp", {"GL_ARB_texture_border_clamp"});
    take(GLCAP_BORDER_CLAMP, name ? name : "GL_texture_border_clamp");
    if ((name =
             choose(v.at_least(1, 3), "GL_texture_compression", {"GL_ARB_texture_compression"}))) {
        take(GLCAP_TEXTURE_COMPRESSION, name);
        const char* suffix = v.at_least(1, 3) ? "" : "ARB";
        resolve(a.glCompressedTexImage3D, "glCompressedTexImage3D", suffix);
        resolve(a.glCompressedTexImage2D, "glCompressedTexImage2D", suffix);
        resolve(a.glCompressedTexImage1D, "glCompressedTexImage1D", suffix);
        resolve(a.glCompressedTexSubImage3D, "glCompressedTexSubImage3D", suffix);
        resolve(a.glCompressedTexSubImage2D, "glCompressedTexSubImage2D", suffix);
        resolve(a.glCompressedTexSubImage1D, "glCompressedTexSubImage1D", suffix);
        resolve(a.glGetCompressedTexImage, "glGetCompressedTexImage", suffix);
    }
    // Not part of a core version, so only the string is asked. It adds formats and no functions:
    // uploads go through the glCompressedTex entry points resolved above.
    if (found("GL_EXT_texture_compression_s3tc"))
        take(GLCAP_S3TC, "GL_EXT_texture_compression_s3tc");
    if ((name = choose(v.at_least(1, 3), "GL_texture_cube_map",
                       {"GL_ARB_texture_cube_map", "GL_EXT_texture_cube_map"}))) {
        take(GLCAP_CUBE_MAP, name);
        device_->max_cube_map_size = get_int(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    }
    if ((name =
             choose(v.at_least(1, 3), "GL_texture_env_crossbar", {"GL_ARB_texture_env_crossbar"})))
        take(GLCAP_ENV_CROSSBAR, name);
    if ((name = choose(v.at_least(1, 3), "GL_texture_env_combine",
                       {"GL_ARB_texture_env_combine", "GL_EXT_texture_env_combine"})))
        take(GLCAP_ENV_COMBINE, name);
    if ((name = choose(
             v.at_least(3, 1), "GL_texture_rectangle",
             {"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle", "GL_NV_texture_rectangle"})))
        take(GLCAP_TEXTURE_RECTANGLE, name);
    if ((name = choose(v.at_least(1, 3), "GL_transpose_matrix", {"GL_ARB_transpose_matrix"}))) {
        take(GLCAP_TRANSPOSE_MATRIX, name);
        const char* suffix = v.at_least(1, 3) ? "" : "ARB";
        resolve(a.glLoadTransposeMatrixf, "glLoadTransposeMatrixf", suffix);
        resolve(a.glMultTransposeMatrixf, "glMultTransposeMatrixf", suffix);
    }
    if ((name = choose(v.at_least(1, 5), "GL_vertex_buffer_object",
                       {"GL_ARB_vertex_buffer_object"}))) {
        take(GLCAP_VERTEX_BUFFER_OBJECT, name);
        const char* s = v.at_least(1, 5) ? "" : "ARB";
        resolve(a.glBindBuffer, "glBindBuffer", s);
        resolve(a.glDeleteBuffers, "glDeleteBuffers", s);
        resolve(a.glGenBuffers, "glGenBuffers", s);
        resolve(a.glIsBuffer, "glIsBuffer", s);
        resolve(a.glBufferData, "glBufferData", s);
        resolve(a.glBufferSubData, "glBufferSubData", s);
        resolve(a.glGetBufferSubData, "glGetBufferSubData", s);
        resolve(a.glMapBuffer, "glMapBuffer", s);
        resolve(a.glUnmapBuffer, "glUnmapBuffer", s);
        resolve(a.glGetBufferParameteriv, "glGetBufferParameteriv", s);
        resolve(a.glGetBufferPointerv, "glGetBufferPointerv", s);
    }
    if (found("GL_ARB_vertex_program")) {
        take(GLCAP_ARB_VERTEX_PROGRAM, "GL_ARB_vertex_program");
        device_->texcoord_count = get_int(GL_MAX_TEXTURE_COORDS);
        int32_t attributes = get_int(GL_MAX_VERTEX_ATTRIBS);
        msg_info("[gl] Vertex attribute count: %d", attributes);
        // Caps what the device records: a driver that reports 32 attributes is stored as 16, one
        // that reports 16 or fewer is stored unchanged.
        if (attributes > 16) {
            msg_info("[gl] The attribute count limit clamped down to 16 from %d.", attributes);
            attributes = 16;
        }
        device_->vertex_attrib_count = attributes;
        // The assembly-program functions exist only with the ARB suffix, whatever the version. The
        // vertex attribute slots filled here are shared with the GL_vertex_shader block below,
        // which runs later and replaces them, on GL 2.0 with the core functions.
        const char* s = "ARB";
        resolve(a.glVertexAttribPointer, "glVertexAttribPointer", s);
        resolve(a.glEnableVertexAttribArray, "glEnableVertexAttribArray", s);
        resolve(a.glDisableVertexAttribArray, "glDisableVertexAttribArray", s);
        resolve(a.glProgramString, "glProgramString", s);
        resolve(a.glBindProgram, "glBindProgram", s);
        resolve(a.glDeletePrograms, "glDeletePrograms", s);
        resolve(a.glGenPrograms, "glGenPrograms", s);
        resolve(a.glProgramEnvParameter4d, "glProgramEnvParameter4d", s);
        resolve(a.glProgramEnvParameter4dv, "glProgramEnvParameter4dv", s);
        resolve(a.glProgramEnvParameter4f, "glProgramEnvParameter4f", s);
        resolve(a.glProgramEnvParameter4fv, "glProgramEnvParameter4fv", s);
        resolve(a.glProgramLocalParameter4d, "glProgramLocalParameter4d", s);
        resolve(a.glProgramLocalParameter4dv, "glProgramLocalParameter4dv", s);
        resolve(a.glProgramLocalParameter4f, "glProgramLocalParameter4f", s);
        resolve(a.glProgramLocalParameter4fv, "glProgramLocalParameter4fv", s);
        resolve(a.glGetProgramEnvParameterdv, "glGetProgramEnvParameterdv", s);
        resolve(a.glGetProgramEnvParameterfv, "glGetProgramEnvParameterfv", s);
        resolve(a.glGetProgramLocalParameterdv, "glGetProgramLocalParameterdv", s);
        resolve(a.glGetProgramLocalParameterfv, "glGetProgramLocalParameterfv", s);
        resolve(a.glGetProgramiv, "glGetProgramiv", s);
        resolve(a.glGetVertexAttribdv, "glGetVertexAttribdv", s);
        resolve(a.glGetVertexAttribfv, "glGetVertexAttribfv", s);
        resolve(a.glGetVertexAttribiv, "glGetVertexAttribiv", s);
        resolve(a.glGetVertexAttribPointerv, "glGetVertexAttribPointerv", s);
        resolve(a.glIsProgram, "glIsProgram", s);
    }
    if ((name = choose(v.at_least(2, 0), "GL_shader_objects", {"GL_ARB_shader_objects"}))) {
        take(GLCAP_SHADER_OBJECTS, name);
        // Stays "ARB" even on GL 2.0, since core renamed this interface: glCreateShaderObjectARB
        // became glCreateShader, and there is no core glGetHandle, so dropping the suffix would
        // leave such slots null.
        const char* s = "ARB";
        resolve(a.glDeleteObject, "glDeleteObject", s);
        resolve(a.glGetHandle, "glGetHandle", s);
        resolve(a.glDetachObject, "glDetachObject", s);
        resolve(a.glCreateShaderObject, "glCreateShaderObject", s);
        resolve(a.glShaderSource, "glShaderSource", s);
        resolve(a.glCompileShader, "glCompileShader", s);
        resolve(a.glCreateProgramObject, "glCreateProgramObject", s);
        resolve(a.glAttachObject, "glAttachObject", s);
        resolve(a.glLinkProgram, "glLinkProgram", s);
        resolve(a.glUseProgramObject, "glUseProgramObject", s);
        resolve(a.glValidateProgram, "glValidateProgram", s);
        resolve(a.glUniform1f, "glUniform1f", s);
        resolve(a.glUniform2f, "glUniform2f", s);
        resolve(a.glUniform3f, "glUniform3f", s);
        resolve(a.glUniform4f, "glUniform4f", s);
        resolve(a.glUniform1i, "glUniform1i", s);
        resolve(a.glUniform2i, "glUniform2i", s);
        resolve(a.glUniform3i, "glUniform3i", s);
        resolve(a.glUniform4i, "glUniform4i", s);
        resolve(a.glUniform1fv, "glUniform1fv", s);
        resolve(a.glUniform2fv, "glUniform2fv", s);
        resolve(a.glUniform3fv, "glUniform3fv", s);
        resolve(a.glUniform4fv, "glUniform4fv", s);
        resolve(a.glUniform1iv, "glUniform1iv", s);
        resolve(a.glUniform2iv, "glUniform2iv", s);
        resolve(a.glUniform3iv, "glUniform3iv", s);
        resolve(a.glUniform4iv, "glUniform4iv", s);
        resolve(a.glUniformMatrix2fv, "glUniformMatrix2fv", s);
        resolve(a.glUniformMatrix3fv, "glUniformMatrix3fv", s);
        resolve(a.glUniformMatrix4fv, "glUniformMatrix4fv", s);
        resolve(a.glGetObjectParameterfv, "glGetObjectParameterfv", s);
        resolve(a.glGetObjectParameteriv, "glGetObjectParameteriv", s);
        resolve(a.glGetInfoLog, "glGetInfoLog", s);
        resolve(a.glGetAttachedObjects, "glGetAttachedObjects", s);
        resolve(a.glGetUniformLocation, "glGetUniformLocation", s);
        resolve(a.glGetActiveUniform, "glGetActiveUniform", s);
        resolve(a.glGetUniformfv, "glGetUniformfv", s);
        resolve(a.glGetUniformiv, "glGetUniformiv", s);
        resolve(a.glGetShaderSource, "glGetShaderSource", s);
    }
    if ((name = choose(v.at_least(2, 0), "GL_vertex_shader", {"GL_ARB_vertex_shader"}))) {
        take(GLCAP_VERTEX_SHADER, name);
        // Unlike the shader objects, these functions kept their names in core, so the suffix can
        // follow the version.
        const char* s = v.at_least(2, 0) ? "" : "ARB";
        resolve(a.glVertexAttribPointer, "glVertexAttribPointer", s);
        resolve(a.glEnableVertexAttribArray, "glEnableVertexAttribArray", s);
        resolve(a.glDisableVertexAttribArray, "glDisableVertexAttribArray", s);
        resolve(a.glBindAttribLocation, "glBindAttribLocation", s);
        resolve(a.glGetActiveAttrib, "glGetActiveAttrib", s);
        resolve(a.glGetAttribLocation, "glGetAttribLocation", s);
        resolve(a.glGetVertexAttribdv, "glGetVertexAttribdv", s);
        resolve(a.glGetVertexAttribfv, "glGetVertexAttribfv", s);
        resolve(a.glGetVertexAttribiv, "glGetVertexAttribiv", s);
        resolve(a.glGetVertexAttribPointerv, "glGetVertexAttribPointerv", s);
    }
    // The fragment shader is taken for granted; the string is searched but not asked.
    (void)found("GL_ARB_fragment_shader");
    take(GLCAP_FRAGMENT_SHADER, "GL_fragment_shader");
    if (found("GL_ATI_fragment_shader")) {
        take(GLCAP_ATI_FRAGMENT_SHADER, "GL_ATI_fragment_shader");
        resolve(a.glBeginFragmentShaderATI, "glBeginFragmentShaderATI", "");
        resolve(a.glEndFragmentShaderATI, "glEndFragmentShaderATI", "");
        resolve(a.glBindFragmentShaderATI, "glBindFragmentShaderATI", "");
        resolve(a.glDeleteFragmentShaderATI, "glDeleteFragmentShaderATI", "");
        resolve(a.glGenFragmentShadersATI, "glGenFragmentShadersATI", "");
        resolve(a.glPassTexCoordATI, "glPassTexCoordATI", "");
        resolve(a.glSampleMapATI, "glSampleMapATI", "");
        resolve(a.glColorFragmentOp1ATI, "glColorFragmentOp1ATI", "");
        resolve(a.glColorFragmentOp2ATI, "glColorFragmentOp2ATI", "");
        resolve(a.glColorFragmentOp3ATI, "glColorFragmentOp3ATI", "");
        resolve(a.glAlphaFragmentOp1ATI, "glAlphaFragmentOp1ATI", "");
        resolve(a.glAlphaFragmentOp2ATI, "glAlphaFragmentOp2ATI", "");
        resolve(a.glAlphaFragmentOp3ATI, "glAlphaFragmentOp3ATI", "");
        resolve(a.glSetFragmentShaderConstantATI, "glSetFragmentShaderConstantATI", "");
    }
    if ((name = choose(v.at_least(2, 0), "GL_draw_buffers",
                       {"GL_ARB_draw_buffers", "GL_ATI_draw_buffers"}))) {
        take(GLCAP_DRAW_BUFFERS, name);
        // Below 2.0 the list is searched again in the order choose() used, ARB before ATI, so the
        // entry point belongs to the name that was logged.
        const char* s = v.at_least(2, 0) ? "" : (found("GL_ARB_draw_buffers") ? "ARB" : "ATI");
        resolve(a.glDrawBuffers, "glDrawBuffers", s);
    }
    if (found("GL_ATI_texture_env_combine3"))
        take(GLCAP_ATI_ENV_COMBINE3, "GL_ATI_texture_env_combine3");
    if ((name = choose(v.at_least(1, 4), "GL_blend_color", {"GL_EXT_blend_color"}))) {
        take(GLCAP_BLEND_COLOR, name);
        resolve(a.glBlendColor, "glBlendColor", v.at_least(1, 4) ? "" : "EXT");
    }
    if (found("GL_EXT_compiled_vertex_array")) {
        take(GLCAP_COMPILED_VERTEX_ARRAY, "GL_EXT_compiled_vertex_array");
        resolve(a.glLockArraysEXT, "glLockArraysEXT", "");
        resolve(a.glUnlockArraysEXT, "glUnlockArraysEXT", "");
    }
    if ((name =
             choose(v.at_least(1, 2), "GL_draw_range_elements", {"GL_EXT_draw_range_elements"}))) {
        take(GLCAP_DRAW_RANGE_ELEMENTS, name);
        resolve(a.glDrawRangeElements, "glDrawRangeElements", v.at_least(1, 2) ? "" : "EXT");
    }
    if ((name = choose(v.at_least(1, 2), "GL_rescale_normal", {"GL_EXT_rescale_normal"})))
        take(GLCAP_RESCALE_NORMAL, name);
    if ((name = choose(v.at_least(1, 4), "GL_secondary_color", {"GL_EXT_secondary_color"}))) {
        take(GLCAP_SECONDARY_COLOR, name);
        resolve(a.glSecondaryColorPointer, "glSecondaryColorPointer",
                v.at_least(1, 4) ? "" : "EXT");
    }
    // The logged core name keeps its historical spelling.
    if ((name = choose(v.at_least(1, 2), "GL_separate_spcular_color",
                       {"GL_EXT_separate_specular_color"}))) {
        // Contexts start with the single colour control (their cell's default).
        take(GLCAP_SEPARATE_SPECULAR, name);
    }
    if ((name = choose(v.at_least(1, 2), "GL_texture3D", {"GL_EXT_texture3D"}))) {
        take(GLCAP_TEXTURE_3D, name);
        resolve(a.glTexImage3D, "glTexImage3D", v.at_least(1, 2) ? "" : "EXT");
        resolve(a.glTexSubImage3D, "glTexSubImage3D", v.at_least(1, 2) ? "" : "EXT");
    }
    if ((name = choose(v.at_least(1, 2), "GL_texture_edge_clamp",
                       {"GL_EXT_texture_edge_clamp", "GL_SGIS_texture_edge_clamp"})))
        take(GLCAP_EDGE_CLAMP, name);
    if ((name = choose(v.at_least(1, 3), "GL_texture_env_add", {"GL_EXT_texture_env_add"})))
        take(GLCAP_ENV_ADD, name);
    // A factor of 1 means no anisotropy; both ends are set first, so a driver without the
    // extension leaves the range at exactly 1 to 1.
    device_->anisotropy_min = 1.0f;
    device_->anisotropy_max = 1.0f;
    if (found("GL_EXT_texture_filter_anisotropic")) {
        take(GLCAP_ANISOTROPIC, "GL_EXT_texture_filter_anisotropic");
        device_->anisotropy_supported = 1;
        GLfloat largest = 1.0f;
        if (a.glGetFloatv)
            a.glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &largest);
        device_->anisotropy_max = largest;
        msg_info("[gl] Max anisotropy factor: %g", double(largest));
    }
    if (found("GL_NV_register_combiners")) {
        take(GLCAP_NV_REGISTER_COMBINERS, "GL_NV_register_combiners");
        resolve(a.glCombinerParameterfvNV, "glCombinerParameterfvNV", "");
        resolve(a.glCombinerParameterivNV, "glCombinerParameterivNV", "");
        resolve(a.glCombinerParameterfNV, "glCombinerParameterfNV", "");
        resolve(a.glCombinerParameteriNV, "glCombinerParameteriNV", "");
        resolve(a.glCombinerInputNV, "glCombinerInputNV", "");
        resolve(a.glCombinerOutputNV, "glCombinerOutputNV", "");
        resolve(a.glFinalCombinerInputNV, "glFinalCombinerInputNV", "");
        resolve(a.glGetCombinerInputParameterfvNV, "glGetCombinerInputParameterfvNV", "");
        resolve(a.glGetCombinerInputParameterivNV, "glGetCombinerInputParameterivNV", "");
        resolve(a.glGetCombinerOutputParameterfvNV, "glGetCombinerOutputParameterfvNV", "");
        resolve(a.glGetCombinerOutputParameterivNV, "glGetCombinerOutputParameterivNV", "");
        resolve(a.glGetFinalCombinerInputParameterfvNV, "glGetFinalCombinerInputParameterfvNV", "");
        resolve(a.glGetFinalCombinerInputParameterivNV, "glGetFinalCombinerInputParameterivNV", "");
    }
    if (found("GL_NV_register_combiners2")) {
        take(GLCAP_NV_REGISTER_COMBINERS2, "GL_NV_register_combiners2");
        // Both are resolved with quiet set, so a missing one leaves a null slot and no error in
        // the log.
        resolve(a.glCombinerStageParameterfvNV, "glCombinerStageParameterfvNV", "", true);
        resolve(a.glGetCombinerStageParameterfvNV, "glGetCombinerStageParameterfvNV", "", true);
    }
    if (found("GL_NV_texture_env_combine4"))
        take(GLCAP_NV_ENV_COMBINE4, "GL_NV_texture_env_combine4");
    if (found("GL_NV_texture_shader")) {
        take(GLCAP_NV_TEXTURE_SHADER, "GL_NV_texture_shader");
        device_->texcoord_count = get_int(GL_MAX_TEXTURE_COORDS);
    }
    if (found("GL_NV_texture_shader2"))
        take(GLCAP_NV_TEXTURE_SHADER2, "GL_NV_texture_shader2");
    if (found("GL_NV_texture_shader3"))
        take(GLCAP_NV_TEXTURE_SHADER3, "GL_NV_texture_shader3");
    if (found("GL_NV_fragment_program")) {
        take(GLCAP_NV_FRAGMENT_PROGRAM, "GL_NV_fragment_program");
        resolve(a.glBindProgramNV, "glBindProgramNV", "");
        resolve(a.glDeleteProgramsNV, "glDeleteProgramsNV", "");
        resolve(a.glGenProgramsNV, "glGenProgramsNV", "");
        resolve(a.glLoadProgramNV, "glLoadProgramNV", "");
        resolve(a.glProgramNamedParameter4fNV, "glProgramNamedParameter4fNV", "");
        resolve(a.glProgramNamedParameter4dNV, "glProgramNamedParameter4dNV", "");
        resolve(a.glProgramNamedParameter4fvNV, "glProgramNamedParameter4fvNV", "");
        resolve(a.glProgramNamedParameter4dvNV, "glProgramNamedParameter4dvNV", "");
        resolve(a.glGetProgramNamedParameterfvNV, "glGetProgramNamedParameterfvNV", "");
        resolve(a.glGetProgramNamedParameterdvNV, "glGetProgramNamedParameterdvNV", "");
    }
    // These extensions are recorded as capabilities with nothing to resolve or query, so a table
    // of pairs is enough. add_paths needs four of them together for GFX_PATH_NV4X.
    const struct {
        gl_cap_t cap;
        const char* name;
    } nv_options[] = {
        {GLCAP_NV_FRAGMENT_PROGRAM_OPTION, "GL_NV_fragment_program_option"},
        {GLCAP_NV_FRAGMENT_PROGRAM2, "GL_NV_fragment_program2"},
        {GLCAP_NV_VERTEX_PROGRAM2, "GL_NV_vertex_program2"},
        {GLCAP_NV_VERTEX_PROGRAM2_OPTION, "GL_NV_vertex_program2_option"},
        {GLCAP_NV_VERTEX_PROGRAM3, "GL_NV_vertex_program3"},
    };
    for (const auto& option : nv_options)
        if (found(option.name))
            take(option.cap, option.name);
    if ((name = choose(v.at_least(1, 4), "GL_generate_mipmap", {"GL_SGIS_generate_mipmap"}))) {
        take(GLCAP_GENERATE_MIPMAP, name);
        if (a.glHint)
            a.glHint(GL_GENERATE_MIPMAP_HINT, GL_NICEST);
    }
    if ((name = choose(v.at_least(3, 0), "GL_framebuffer_object",
                       {"GL_ARB_framebuffer_object", "GL_EXT_framebuffer_object"}))) {
        take(GLCAP_FRAMEBUFFER_OBJECT, name);
        // The ARB extension was defined with the core names, so only the EXT variant needs a
        // suffix. choose() lists ARB first: a driver below 3.0 with both extensions gets
        // "glGenFramebuffers" and not "glGenFramebuffersEXT".
        const char* s = strcmp(name, "GL_EXT_framebuffer_object") == 0 ? "EXT" : "";
        resolve(a.glIsRenderbuffer, "glIsRenderbuffer", s);
        resolve(a.glBindRenderbuffer, "glBindRenderbuffer", s);
        resolve(a.glDeleteRenderbuffers, "glDeleteRenderbuffers", s);
        resolve(a.glGenRenderbuffers, "glGenRenderbuffers", s);
        resolve(a.glRenderbufferStorage, "glRenderbufferStorage", s);
        resolve(a.glGetRenderbufferParameteriv, "glGetRenderbufferParameteriv", s);
        resolve(a.glIsFramebuffer, "glIsFramebuffer", s);
        resolve(a.glBindFramebuffer, "glBindFramebuffer", s);
        resolve(a.glDeleteFramebuffers, "glDeleteFramebuffers", s);
        resolve(a.glGenFramebuffers, "glGenFramebuffers", s);
        resolve(a.glCheckFramebufferStatus, "glCheckFramebufferStatus", s);
        resolve(a.glFramebufferTexture1D, "glFramebufferTexture1D", s);
        resolve(a.glFramebufferTexture2D, "glFramebufferTexture2D", s);
        resolve(a.glFramebufferTexture3D, "glFramebufferTexture3D", s);
        resolve(a.glFramebufferRenderbuffer, "glFramebufferRenderbuffer", s);
        resolve(a.glGetFramebufferAttachmentParameteriv, "glGetFramebufferAttachmentParameteriv",
                s);
        resolve(a.glGenerateMipmap, "glGenerateMipmap", s);
    }
}

// WGL extensions have a list of their own, reached through a function that must itself be
// resolved. The ARB function is tried first and the EXT one only if it is missing; both are looked
// up quietly, as absence is an ordinary case. With neither, wgl_extensions_ stays null and swap
// control, pixel-format queries and multisampling are left out.
void probe_t::probe_window_system() {
    gl_api_t& a = api_;
    resolve(a.wglGetExtensionsStringARB, "wglGetExtensionsStringARB", "", true);
    if (a.wglGetExtensionsStringARB) {
        msg_info("[gl] taking advantage of '%s'", "WGL_ARB_extensions_string");
        wgl_extensions_ = a.wglGetExtensionsStringARB(dc_);
    } else {
        resolve(a.wglGetExtensionsStringEXT, "wglGetExtensionsStringEXT", "", true);
        if (a.wglGetExtensionsStringEXT) {
            msg_info("[gl] taking advantage of '%s'", "WGL_EXT_extensions_string");
            wgl_extensions_ = a.wglGetExtensionsStringEXT();
        }
    }
    msg_info("[gl] WGL extensions: %s", text_or_null(wgl_extensions_));

    if (gl_extension_in(wgl_extensions_, "WGL_EXT_swap_control")) {
        take(GLCAP_WGL_SWAP_CONTROL, "WGL_EXT_swap_control");
        resolve(a.wglSwapIntervalEXT, "wglSwapIntervalEXT", "");
    } else {
        a.wglSwapIntervalEXT = nullptr;
    }
    if (gl_extension_in(wgl_extensions_, "WGL_ARB_pixel_format")) {
        take(GLCAP_WGL_PIXEL_FORMAT, "WGL_ARB_pixel_format");
        resolve(a.wglGetPixelFormatAttribivARB, "wglGetPixelFormatAttribivARB", "");
        resolve(a.wglGetPixelFormatAttribfvARB, "wglGetPixelFormatAttribfvARB", "");
        resolve(a.wglChoosePixelFormatARB, "wglChoosePixelFormatARB", "");
    }
    // Comes last because it needs the WGL list, the pixel-format capability and the entry points
    // resolved just above.
    detect_multisample();
}

// Builds multisample_mask, in which bit n stands for n samples. The driver is asked for each count
// from 63 down to 1, and the count of the format it offers is recorded, not the one asked for. If
// it offers 8 samples for requests 8 to 5 and 4 for requests 4 to 1, bits 8, 4 and 0 are set and
// the mask is 0x111.
void probe_t::detect_multisample() {
    gl_api_t& a = api_;
    // Bit 0, no multisampling, is set before the early return, so the mask is not empty even when
    // nothing is detected.
    device_->multisample_mask = 1;
    if (!gl_extension_in(wgl_extensions_, "WGL_ARB_multisample") || !found("GL_ARB_multisample") ||
        gl_ignore_wgl_pixel_format() || !device_->has(GLCAP_WGL_PIXEL_FORMAT) ||
        !a.wglGetPixelFormatAttribivARB || !a.wglChoosePixelFormatARB)
        return;
    take(GLCAP_MULTISAMPLE, "GL_ARB_multisample");
    for (int32_t n = 63; n >= 1; --n) {
        // A list of name and value pairs ended by zeros. WGL treats the sample count as a minimum,
        // so a request for 3 can be met by a format with 4.
        const int32_t attributes[] = {WGL_ACCELERATION_ARB,
                                      WGL_FULL_ACCELERATION_ARB,
                                      WGL_SUPPORT_OPENGL_ARB,
                                      1,
                                      WGL_DOUBLE_BUFFER_ARB,
                                      1,
                                      WGL_SAMPLE_BUFFERS_ARB,
                                      1,
                                      WGL_SAMPLES_ARB,
                                      n,
                                      0,
                                      0};
        const float no_floats[] = {0.0f, 0.0f};
        int32_t formats[1] = {};
        uint32_t count = 0;
        if (!a.wglChoosePixelFormatARB(dc_, attributes, no_floats, 1, formats, &count))
            continue;
        // A successful call may still report no match, with count at 0. The second bound keeps the
        // index inside the one-element array whatever count says.
        for (uint32_t i = 0; i < count && i < 1; ++i) {
            const int32_t samples = gl_format_samples(device_, dc_, formats[i]);
            if (samples < 0)
                continue;
            // gl_format_samples has limited samples to the range 0 to 63, so the shift is defined;
            // a plain int would be too narrow for counts from 31 up. A 0 lands on bit 0, which is
            // already set.
            const uint64_t bit = uint64_t(1) << samples;
            if (!(device_->multisample_mask & bit))
                msg_info("[gl] Detected support for %ux anti-aliasing.", unsigned(samples));
            device_->multisample_mask |= bit;
        }
    }
}

// Turns capabilities into render paths, so it has to follow all the grants. GFX_PATH_GL1X has no
// condition and is added for every driver; the others can be added side by side, since no test
// excludes another.
void probe_t::add_paths() {
    gl_device_t& d = *device_;
    d.add_path(GFX_PATH_GL1X);
    // Crossbar and NV combine4 are alternatives, but three samplers are needed with either. A
    // driver with combine, cube maps and crossbar but a sampler_count of 2 does not get this path.
    if (d.has(GLCAP_ENV_COMBINE) && d.has(GLCAP_CUBE_MAP) &&
        (d.has(GLCAP_ENV_CROSSBAR) || d.has(GLCAP_NV_ENV_COMBINE4)) && d.sampler_count >= 3)
        d.add_path(GFX_PATH_ARB1);
    // A driver without cube maps gets none of the paths in this block. Inside it NV1X is the only
    // one that does without ARB vertex programs.
    if (d.has(GLCAP_CUBE_MAP)) {
        const bool vp = d.has(GLCAP_ARB_VERTEX_PROGRAM);
        if (d.has(GLCAP_NV_REGISTER_COMBINERS))
            d.add_path(GFX_PATH_NV1X);
        if (d.has(GLCAP_NV_REGISTER_COMBINERS2) && vp && d.has(GLCAP_NV_TEXTURE_SHADER))
            d.add_path(GFX_PATH_NV2X);
        if (vp && d.has(GLCAP_NV_FRAGMENT_PROGRAM))
            d.add_path(GFX_PATH_NV3X);
        if (vp && d.has(GLCAP_NV_VERTEX_PROGRAM2_OPTION) && d.has(GLCAP_NV_VERTEX_PROGRAM3) &&
            d.has(GLCAP_NV_FRAGMENT_PROGRAM_OPTION) && d.has(GLCAP_NV_FRAGMENT_PROGRAM2))
            d.add_path(GFX_PATH_NV4X);
        if (vp && d.has(GLCAP_ATI_FRAGMENT_SHADER))
            d.add_path(GFX_PATH_R2XX);
        if (vp && d.has(GLCAP_ARB_FRAGMENT_PROGRAM))
            d.add_path(GFX_PATH_ARB2);
    }
    // Independent of cube maps. probe_table grants the fragment shader to every driver, so the
    // result depends on the other two: GL 2.0 brings both, an older driver needs the two ARB
    // extensions.
    if (d.has(GLCAP_SHADER_OBJECTS) && d.has(GLCAP_VERTEX_SHADER) && d.has(GLCAP_FRAGMENT_SHADER))
        d.add_path(GFX_PATH_GL2X);
}

void probe_t::run() {
    read_strings();
    probe_table();
    probe_window_system();
    // Tied to the extension string and not to the vendor name or gfx_get_quirks(), unlike the
    // version quirk in read_strings.
    if (found("GL_NV_fragment_program")) {
        msg_info("[gl-quirk] Enabling workaround for alpha-testing overoptimization.");
        device_->alpha_test_quirk = 1;
    }
    add_paths();
}

} // namespace

// Call with a GL context current on dc and the basic entry points, above all wglGetProcAddress and
// glGetString, already in device->api. Nothing is returned: the results stay in the device, and a
// driver that answers little shows up as absent features, not as a failure.
void gl_probe_extensions(gl_device_t* device, plat_dc_t* dc) {
    probe_t(device, dc).run();
}

} // namespace kelvo
