// Extension probing: while the device probe has its test context current, the implementation's
// strings decide which GL versions and extensions the driver uses, their entry points are
// resolved into the device's table, the capability fields are filled and the render paths the
// effects may use are added. The alpha-test quirk (a blending toggle before alpha-tested draws
// on implementations with the NV fragment program) and the version quirk (old "SiS" "630"
// drivers reporting a version they do not have, only while "r_quirks" is on) are applied here.
// Everything else in the driver only tests the capabilities set here.
#pragma once

#include <cstdint>

namespace kelvo {

struct gl_api_t;
struct gl_device_t;
struct plat_dc_t;

// One flag pair (available, in use) per capability the probe grants.
enum gl_cap_t : uint32_t {
    GLCAP_MULTITEXTURE,
    GLCAP_ARB_FRAGMENT_PROGRAM,
    GLCAP_MIRRORED_REPEAT,
    GLCAP_BORDER_CLAMP,
    GLCAP_TEXTURE_COMPRESSION,
    GLCAP_S3TC,
    GLCAP_CUBE_MAP,
    GLCAP_ENV_CROSSBAR,
    GLCAP_ENV_COMBINE,
    GLCAP_TEXTURE_RECTANGLE,
    GLCAP_TRANSPOSE_MATRIX,
    GLCAP_VERTEX_BUFFER_OBJECT,
    GLCAP_ARB_VERTEX_PROGRAM,
    GLCAP_SHADER_OBJECTS,
    GLCAP_VERTEX_SHADER,
    GLCAP_FRAGMENT_SHADER,
    GLCAP_ATI_FRAGMENT_SHADER,
    GLCAP_DRAW_BUFFERS,
    GLCAP_ATI_ENV_COMBINE3,
    GLCAP_BLEND_COLOR,
    GLCAP_COMPILED_VERTEX_ARRAY,
    GLCAP_DRAW_RANGE_ELEMENTS,
    GLCAP_RESCALE_NORMAL,
    GLCAP_SECONDARY_COLOR,
    GLCAP_SEPARATE_SPECULAR,
    GLCAP_TEXTURE_3D,
    GLCAP_EDGE_CLAMP,
    GLCAP_ENV_ADD,
    GLCAP_ANISOTROPIC,
    GLCAP_NV_REGISTER_COMBINERS,
    GLCAP_NV_REGISTER_COMBINERS2,
    GLCAP_NV_ENV_COMBINE4,
    GLCAP_NV_TEXTURE_SHADER,
    GLCAP_NV_TEXTURE_SHADER2,
    GLCAP_NV_TEXTURE_SHADER3,
    GLCAP_NV_FRAGMENT_PROGRAM,
    GLCAP_NV_FRAGMENT_PROGRAM_OPTION,
    GLCAP_NV_FRAGMENT_PROGRAM2,
    GLCAP_NV_VERTEX_PROGRAM2,
    GLCAP_NV_VERTEX_PROGRAM2_OPTION,
    GLCAP_NV_VERTEX_PROGRAM3,
    GLCAP_GENERATE_MIPMAP,
    GLCAP_FRAMEBUFFER_OBJECT,
    GLCAP_WGL_SWAP_CONTROL,
    GLCAP_WGL_PIXEL_FORMAT,
    GLCAP_MULTISAMPLE,
    GLCAP_COUNT,
};

// Whether name occurs in list as a whole blank-separated word; a null list holds nothing.
bool gl_extension_in(const char* list, const char* name);

struct gl_version_t {
    int32_t major = 0;
    int32_t minor = 0;
    // major > a, or major == a and minor >= b.
    bool at_least(int32_t a, int32_t b) const { return major > a || (major == a && minor >= b); }
};

// The first two "."-separated fields read as decimal numbers; 0.0 for null.
gl_version_t gl_parse_version(const char* text);

// Whether a GL_RENDERER string names a software rasteriser (llvmpipe, softpipe, swrast, the
// "Software Rasterizer"), compared without regard to case; false for null.
bool gl_renderer_is_software(const char* renderer);

// The whole extension probe (logging, capabilities, entry points, quirks, render paths), with
// the device's test context current and the probe window's dc.
void gl_probe_extensions(gl_device_t* device, plat_dc_t* dc);

// Samples of a pixel format from the window-system attribute query: 0 without WGL pixel
// formats or without sample buffers, -1 when the query fails or the count is above 63.
int32_t gl_format_samples(const gl_device_t* device, plat_dc_t* dc, int32_t format);

} // namespace kelvo
