// The OpenGL driver's entry-point table: every function the driver calls in OpenGL and in the
// window system, as one record of function pointers. Nothing is linked from the OpenGL library:
// the device's probe fills the table (gl_load_entry_points: the window-system functions, the
// OpenGL 1.1 functions, the vertex-array extension, "glColorTableEXT" and
// "glDrawRangeElements", looked up in "opengl32.dll"), and the extension probe
// (gl_extensions.h) resolves the extension functions with "wglGetProcAddress". A name that is
// not found leaves its slot null. Tests fill the table with recording fakes.
//
// The `sys` part holds the system calls the driver makes beside OpenGL (device contexts,
// pixel formats, swaps, gamma, display modes); it starts as the platform layer's and is not
// looked up.
//
// The lists are X-macros so that loading, clearing and the tests' fakes walk the same slots.
#pragma once

#include "platform/plat_library.h"
#include "platform/plat_wgl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

namespace kelvo {

// The window-system functions of the OpenGL library, in table order.
using wgl_copy_context_fn = int32_t (*)(plat_glrc_t*, plat_glrc_t*, uint32_t);
using wgl_create_context_fn = plat_glrc_t* (*)(plat_dc_t*);
using wgl_create_layer_context_fn = plat_glrc_t* (*)(plat_dc_t*, int32_t);
using wgl_delete_context_fn = int32_t (*)(plat_glrc_t*);
using wgl_get_current_context_fn = plat_glrc_t* (*)();
using wgl_get_current_dc_fn = plat_dc_t* (*)();
using wgl_get_proc_address_fn = void* (*)(const char*);
using wgl_make_current_fn = int32_t (*)(plat_dc_t*, plat_glrc_t*);
using wgl_share_lists_fn = int32_t (*)(plat_glrc_t*, plat_glrc_t*);
using wgl_use_font_bitmaps_fn = int32_t (*)(plat_dc_t*, uint32_t, uint32_t, uint32_t);
using wgl_describe_layer_plane_fn = int32_t (*)(plat_dc_t*, int32_t, int32_t, uint32_t, void*);
using wgl_layer_palette_entries_fn = int32_t (*)(plat_dc_t*, int32_t, int32_t, int32_t, uint32_t*);
using wgl_realize_layer_palette_fn = int32_t (*)(plat_dc_t*, int32_t, int32_t);
using wgl_swap_layer_buffers_fn = int32_t (*)(plat_dc_t*, uint32_t);
using wgl_choose_pixel_format_fn = int32_t (*)(plat_dc_t*, const plat_pixel_format_t*);
using wgl_set_pixel_format_fn = int32_t (*)(plat_dc_t*, int32_t, const plat_pixel_format_t*);
using wgl_get_pixel_format_fn = int32_t (*)(plat_dc_t*);
using wgl_describe_pixel_format_fn = int32_t (*)(plat_dc_t*, int32_t, uint32_t,
                                                 plat_pixel_format_t*);
using wgl_swap_buffers_fn = int32_t (*)(plat_dc_t*);
using wgl_swap_interval_fn = int32_t (*)(int32_t);
// The window-system extension functions.
using wgl_get_extensions_string_arb_fn = const char* (*)(plat_dc_t*);
using wgl_get_extensions_string_ext_fn = const char* (*)();
using wgl_get_pixel_format_attribiv_fn = int32_t (*)(plat_dc_t*, int32_t, int32_t, uint32_t,
                                                     const int32_t*, int32_t*);
using wgl_get_pixel_format_attribfv_fn = int32_t (*)(plat_dc_t*, int32_t, int32_t, uint32_t,
                                                     const int32_t*, float*);
using wgl_choose_pixel_format_arb_fn = int32_t (*)(plat_dc_t*, const int32_t*, const float*,
                                                   uint32_t, int32_t*, uint32_t*);

// The list holds only data: each entry hands a slot name and its pointer type to whatever macro is
// passed as X, so X(wglCreateContext, wgl_create_context_fn) can become a member, a lookup or a
// fake. The name serves both as the member and as the string to look up, so it has to be spelled
// exactly as the library spells it. Entries carry no separator, which leaves the semicolon or
// comma to X. Each line but the last ends in a backslash; a new entry at the end must add one to
// the line before it, or the list stops early.
#define GL_API_WGL(X)                                                                              \
    X(wglCopyContext, wgl_copy_context_fn)                                                         \
    X(wglCreateContext, wgl_create_context_fn)                                                     \
    X(wglCreateLayerContext, wgl_create_layer_context_fn)                                          \
    X(wglDeleteContext, wgl_delete_context_fn)                                                     \
    X(wglGetCurrentContext, wgl_get_current_context_fn)                                            \
    X(wglGetCurrentDC, wgl_get_current_dc_fn)                                                      \
    X(wglGetProcAddress, wgl_get_proc_address_fn)                                                  \
    X(wglMakeCurrent, wgl_make_current_fn)                                                         \
    X(wglShareLists, wgl_share_lists_fn)                                                           \
    X(wglUseFontBitmapsA, wgl_use_font_bitmaps_fn)                                                 \
    X(wglUseFontBitmapsW, wgl_use_font_bitmaps_fn)                                                 \
    X(wglDescribeLayerPlane, wgl_describe_layer_plane_fn)                                          \
    X(wglSetLayerPaletteEntries, wgl_layer_palette_entries_fn)                                     \
    X(wglGetLayerPaletteEntries, wgl_layer_palette_entries_fn)                                     \
    X(wglRealizeLayerPalette, wgl_realize_layer_palette_fn)                                        \
    X(wglSwapLayerBuffers, wgl_swap_layer_buffers_fn)                                              \
    X(wglChoosePixelFormat, wgl_choose_pixel_format_fn)                                            \
    X(wglSetPixelFormat, wgl_set_pixel_format_fn)                                                  \
    X(wglGetPixelFormat, wgl_get_pixel_format_fn)                                                  \
    X(wglDescribePixelFormat, wgl_describe_pixel_format_fn)                                        \
    X(wglSwapBuffers, wgl_swap_buffers_fn)                                                         \
    X(wglSwapIntervalEXT, wgl_swap_interval_fn)

// The window-system extension functions (resolved by the extension probe).
#define GL_API_WGL_EXTENSIONS(X)                                                                   \
    X(wglGetExtensionsStringARB, wgl_get_extensions_string_arb_fn)                                 \
    X(wglGetExtensionsStringEXT, wgl_get_extensions_string_ext_fn)                                 \
    X(wglGetPixelFormatAttribivARB, wgl_get_pixel_format_attribiv_fn)                              \
    X(wglGetPixelFormatAttribfvARB, wgl_get_pixel_format_attribfv_fn)                              \
    X(wglChoosePixelFormatARB, wgl_choose_pixel_format_arb_fn)

// The 336 functions of OpenGL 1.1, "glAccum" to "glViewport"; each slot has the type of the
// GL header's declaration.
#define GL_API_GL11(X)                                                                             \
    X(glAccum)                                                                                     \
    X(glAlphaFunc)                                                                                 \
    X(glAreTexturesResident)                                                                       \
    X(glArrayElement)                                                                              \
    X(glBegin)                                                                                     \
    X(glBindTexture)                                                                               \
    X(glBitmap)                                                                                    \
    X(glBlendFunc)                                                                                 \
    X(glCallList)                                                                                  \
    X(glCallLists)                                                                                 \
    X(glClear)                                                                                     \
    X(glClearAccum)                                                                                \
    X(glClearColor)                                                                                \
    X(glClearDepth)                                                                                \
    X(glClearIndex)                                                                                \
    X(glClearStencil)                                                                              \
    X(glClipPlane)                                                                                 \
    X(glColor3b)                                                                                   \
    X(glColor3bv)                                                                                  \
    X(glColor3d)                                                                                   \
    X(glColor3dv)                                                                                  \
    X(glColor3f)                                                                                   \
    X(glColor3fv)                                                                                  \
    X(glColor3i)                                                                                   \
    X(glColor3iv)                                                                                  \
    X(glColor3s)                                                                                   \
    X(glColor3sv)                                                                                  \
    X(glColor3ub)                                                                                  \
    X(glColor3ubv)                                                                                 \
    X(glColor3ui)                                                                                  \
    X(glColor3uiv)                                                                                 \
    X(glColor3us)                                                                                  \
    X(glColor3usv)                                                                                 \
    X(glColor4b)                                                                                   \
    X(glColor4bv)                                                                                  \
    X(glColor4d)                                                                                   \
    X(glColor4dv)                                                                                  \
    X(glColor4f)                                                                                   \
    X(glColor4fv)                                                                                  \
    X(glColor4i)                                                                                   \
    X(glColor4iv)                                                                                  \
    X(glColor4s)                                                                                   \
    X(glColor4sv)                                                                                  \
    X(glColor4ub)                                                                                  \
    X(glColor4ubv)                                                                                 \
    X(glColor4ui)                                                                                  \
    X(glColor4uiv)                                                                                 \
    X(glColor4us)                                                                                  \
    X(glColor4usv)                                                                                 \
    X(glColorMask)                                                                                 \
    X(glColorMaterial)                                                                             \
    X(glColorPointer)                                                                              \
    X(glCopyPixels)                                                                                \
    X(glCopyTexImage1D)                                                                            \
    X(glCopyTexImage2D)                                                                            \
    X(glCopyTexSubImage1D)                                                                         \
    X(glCopyTexSubImage2D)                                                                         \
    X(glCullFace)                                                                                  \
    X(glDeleteLists)                                                                               \
    X(glDeleteTextures)                                                                            \
    X(glDepthFunc)                                                                                 \
    X(glDepthMask)                                                                                 \
    X(glDepthRange)                                                                                \
    X(glDisable)                                                                                   \
    X(glDisableClientState)                                                                        \
    X(glDrawArrays)                                                                                \
    X(glDrawBuffer)                                                                                \
    X(glDrawElements)                                                                              \
    X(glDrawPixels)                                                                                \
    X(glEdgeFlag)                                                                                  \
    X(glEdgeFlagPointer)                                                                           \
    X(glEdgeFlagv)                                                                                 \
    X(glEnable)                                                                                    \
    X(glEnableClientState)                                                                         \
    X(glEnd)                                                                                       \
    X(glEndList)                                                                                   \
    X(glEvalCoord1d)                                                                               \
    X(glEvalCoord1dv)                                                                              \
    X(glEvalCoord1f)                                                                               \
    X(glEvalCoord1fv)                                                                              \
    X(glEvalCoord2d)                                                                               \
    X(glEvalCoord2dv)                                                                              \
    X(glEvalCoord2f)                                                                               \
    X(glEvalCoord2fv)                                                                              \
    X(glEvalMesh1)                                                                                 \
    X(glEvalMesh2)                                                                                 \
    X(glEvalPoint1)                                                                                \
    X(glEvalPoint2)                                                                                \
    X(glFeedbackBuffer)                                                                            \
    X(glFinish)                                                                                    \
    X(glFlush)                                                                                     \
    X(glFogf)                                                                                      \
    X(glFogfv)                                                                                     \
    X(glFogi)                                                                                      \
    X(glFogiv)                                                                                     \
    X(glFrontFace)                                                                                 \
    X(glFrustum)                                                                                   \
    X(glGenLists)                                                                                  \
    X(glGenTextures)                                                                               \
    X(glGetBooleanv)                                                                               \
    X(glGetClipPlane)                                                                              \
    X(glGetDoublev)                                                                                \
    X(glGetError)                                                                                  \
    X(glGetFloatv)                                                                                 \
    X(glGetIntegerv)                                                                               \
    X(glGetLightfv)                                                                                \
    X(glGetLightiv)                                                                                \
    X(glGetMapdv)                                                                                  \
    X(glGetMapfv)                                                                                  \
    X(glGetMapiv)                                                                                  \
    X(glGetMaterialfv)                                                                             \
    X(glGetMaterialiv)                                                                             \
    X(glGetPixelMapfv)                                                                             \
    X(glGetPixelMapuiv)                                                                            \
    X(glGetPixelMapusv)                                                                            \
    X(glGetPointerv)                                                                               \
    X(glGetPolygonStipple)                                                                         \
    X(glGetString)                                                                                 \
    X(glGetTexEnvfv)                                                                               \
    X(glGetTexEnviv)                                                                               \
    X(glGetTexGendv)                                                                               \
    X(glGetTexGenfv)                                                                               \
    X(glGetTexGeniv)                                                                               \
    X(glGetTexImage)                                                                               \
    X(glGetTexLevelParameterfv)                                                                    \
    X(glGetTexLevelParameteriv)                                                                    \
    X(glGetTexParameterfv)                                                                         \
    X(glGetTexParameteriv)                                                                         \
    X(glHint)                                                                                      \
    X(glIndexMask)                                                                                 \
    X(glIndexPointer)                                                                              \
    X(glIndexd)                                                                                    \
    X(glIndexdv)                                                                                   \
    X(glIndexf)                                                                                    \
    X(glIndexfv)                                                                                   \
    X(glIndexi)                                                                                    \
    X(glIndexiv)                                                                                   \
    X(glIndexs)                                                                                    \
    X(glIndexsv)                                                                                   \
    X(glIndexub)                                                                                   \
    X(glIndexubv)                                                                                  \
    X(glInitNames)                                                                                 \
    X(glInterleavedArrays)                                                                         \
    X(glIsEnabled)                                                                                 \
    X(glIsList)                                                                                    \
    X(glIsTexture)                                                                                 \
    X(glLightModelf)                                                                               \
    X(glLightModelfv)                                                                              \
    X(glLightModeli)                                                                               \
    X(glLightModeliv)                                                                              \
    X(glLightf)                                                                                    \
    X(glLightfv)                                                                                   \
    X(glLighti)                                                                                    \
    X(glLightiv)                                                                                   \
    X(glLineStipple)                                                                               \
    X(glLineWidth)                                                                                 \
    X(glListBase)                                                                                  \
    X(glLoadIdentity)                                                                              \
    X(glLoadMatrixd)                                                                               \
    X(glLoadMatrixf)                                                                               \
    X(glLoadName)                                                                                  \
    X(glLogicOp)                                                                                   \
    X(glMap1d)                                                                                     \
    X(glMap1f)                                                                                     \
    X(glMap2d)                                                                                     \
    X(glMap2f)                                                                                     \
    X(glMapGrid1d)                                                                                 \
    X(glMapGrid1f)                                                                                 \
    X(glMapGrid2d)                                                                                 \
    X(glMapGrid2f)                                                                                 \
    X(glMaterialf)                                                                                 \
    X(glMaterialfv)                                                                                \
    X(glMateriali)                                                                                 \
    X(glMaterialiv)                                                                                \
    X(glMatrixMode)                                                                                \
    X(glMultMatrixd)                                                                               \
    X(glMultMatrixf)                                                                               \
    X(glNewList)                                                                                   \
    X(glNormal3b)                                                                                  \
    X(glNormal3bv)                                                                                 \
    X(glNormal3d)                                                                                  \
    X(glNormal3dv)                                                                                 \
    X(glNormal3f)                                                                                  \
    X(glNormal3fv)                                                                                 \
    X(glNormal3i)                                                                                  \
    X(glNormal3iv)                                                                                 \
    X(glNormal3s)                                                                                  \
    X(glNormal3sv)                                                                                 \
    X(glNormalPointer)                                                                             \
    X(glOrtho)                                                                                     \
    X(glPassThrough)                                                                               \
    X(glPixelMapfv)                                                                                \
    X(glPixelMapuiv)                                                                               \
    X(glPixelMapusv)                                                                               \
    X(glPixelStoref)                                                                               \
    X(glPixelStorei)                                                                               \
    X(glPixelTransferf)                                                                            \
    X(glPixelTransferi)                                                                            \
    X(glPixelZoom)                                                                                 \
    X(glPointSize)                                                                                 \
    X(glPolygonMode)                                                                               \
    X(glPolygonOffset)                                                                             \
    X(glPolygonStipple)                                                                            \
    X(glPopAttrib)                                                                                 \
    X(glPopClientAttrib)                                                                           \
    X(glPopMatrix)                                                                                 \
    X(glPopName)                                                                                   \
    X(glPrioritizeTextures)                                                                        \
    X(glPushAttrib)                                                                                \
    X(glPushClientAttrib)                                                                          \
    X(glPushMatrix)                                                                                \
    X(glPushName)                                                                                  \
    X(glRasterPos2d)                                                                               \
    X(glRasterPos2dv)                                                                              \
    X(glRasterPos2f)                                                                               \
    X(glRasterPos2fv)                                                                              \
    X(glRasterPos2i)                                                                               \
    X(glRasterPos2iv)                                                                              \
    X(glRasterPos2s)                                                                               \
    X(glRasterPos2sv)                                                                              \
    X(glRasterPos3d)                                                                               \
    X(glRasterPos3dv)                                                                              \
    X(glRasterPos3f)                                                                               \
    X(glRasterPos3fv)                                                                              \
    X(glRasterPos3i)                                                                               \
    X(glRasterPos3iv)                                                                              \
    X(glRasterPos3s)                                                                               \
    X(glRasterPos3sv)                                                                              \
    X(glRasterPos4d)                                                                               \
    X(glRasterPos4dv)                                                                              \
    X(glRasterPos4f)                                                                               \
    X(glRasterPos4fv)                                                                              \
    X(glRasterPos4i)                                                                               \
    X(glRasterPos4iv)                                                                              \
    X(glRasterPos4s)                                                                               \
    X(glRasterPos4sv)                                                                              \
    X(glReadBuffer)                                                                                \
    X(glReadPixels)                                                                                \
    X(glRectd)                                                                                     \
    X(glRectdv)                                                                                    \
    X(glRectf)                                                                                     \
    X(glRectfv)                                                                                    \
    X(glRecti)                                                                                     \
    X(glRectiv)                                                                                    \
    X(glRects)                                                                                     \
    X(glRectsv)                                                                                    \
    X(glRenderMode)                                                                                \
    X(glRotated)                                                                                   \
    X(glRotatef)                                                                                   \
    X(glScaled)                                                                                    \
    X(glScalef)                                                                                    \
    X(glScissor)                                                                                   \
    X(glSelectBuffer)                                                                              \
    X(glShadeModel)                                                                                \
    X(glStencilFunc)                                                                               \
    X(glStencilMask)                                                                               \
    X(glStencilOp)                                                                                 \
    X(glTexCoord1d)                                                                                \
    X(glTexCoord1dv)                                                                               \
    X(glTexCoord1f)                                                                                \
    X(glTexCoord1fv)                                                                               \
    X(glTexCoord1i)                                                                                \
    X(glTexCoord1iv)                                                                               \
    X(glTexCoord1s)                                                                                \
    X(glTexCoord1sv)                                                                               \
    X(glTexCoord2d)                                                                                \
    X(glTexCoord2dv)                                                                               \
    X(glTexCoord2f)                                                                                \
    X(glTexCoord2fv)                                                                               \
    X(glTexCoord2i)                                                                                \
    X(glTexCoord2iv)                                                                               \
    X(glTexCoord2s)                                                                                \
    X(glTexCoord2sv)                                                                               \
    X(glTexCoord3d)                                                                                \
    X(glTexCoord3dv)                                                                               \
    X(glTexCoord3f)                                                                                \
    X(glTexCoord3fv)                                                                               \
    X(glTexCoord3i)                                                                                \
    X(glTexCoord3iv)                                                                               \
    X(glTexCoord3s)                                                                                \
    X(glTexCoord3sv)                                                                               \
    X(glTexCoord4d)                                                                                \
    X(glTexCoord4dv)                                                                               \
    X(glTexCoord4f)                                                                                \
    X(glTexCoord4fv)                                                                               \
    X(glTexCoord4i)                                                                                \
    X(glTexCoord4iv)                                                                               \
    X(glTexCoord4s)                                                                                \
    X(glTexCoord4sv)                                                                               \
    X(glTexCoordPointer)                                                                           \
    X(glTexEnvf)                                                                                   \
    X(glTexEnvfv)                                                                                  \
    X(glTexEnvi)                                                                                   \
    X(glTexEnviv)                                                                                  \
    X(glTexGend)                                                                                   \
    X(glTexGendv)                                                                                  \
    X(glTexGenf)                                                                                   \
    X(glTexGenfv)                                                                                  \
    X(glTexGeni)                                                                                   \
    X(glTexGeniv)                                                                                  \
    X(glTexImage1D)                                                                                \
    X(glTexImage2D)                                                                                \
    X(glTexParameterf)                                                                             \
    X(glTexParameterfv)                                                                            \
    X(glTexParameteri)                                                                             \
    X(glTexParameteriv)                                                                            \
    X(glTexSubImage1D)                                                                             \
    X(glTexSubImage2D)                                                                             \
    X(glTranslated)                                                                                \
    X(glTranslatef)                                                                                \
    X(glVertex2d)                                                                                  \
    X(glVertex2dv)                                                                                 \
    X(glVertex2f)                                                                                  \
    X(glVertex2fv)                                                                                 \
    X(glVertex2i)                                                                                  \
    X(glVertex2iv)                                                                                 \
    X(glVertex2s)                                                                                  \
    X(glVertex2sv)                                                                                 \
    X(glVertex3d)                                                                                  \
    X(glVertex3dv)                                                                                 \
    X(glVertex3f)                                                                                  \
    X(glVertex3fv)                                                                                 \
    X(glVertex3i)                                                                                  \
    X(glVertex3iv)                                                                                 \
    X(glVertex3s)                                                                                  \
    X(glVertex3sv)                                                                                 \
    X(glVertex4d)                                                                                  \
    X(glVertex4dv)                                                                                 \
    X(glVertex4f)                                                                                  \
    X(glVertex4fv)                                                                                 \
    X(glVertex4i)                                                                                  \
    X(glVertex4iv)                                                                                 \
    X(glVertex4s)                                                                                  \
    X(glVertex4sv)                                                                                 \
    X(glVertexPointer)                                                                             \
    X(glViewport)

// The vertex-array extension, "glColorTableEXT" and "glDrawRangeElements", looked up in the
// library.
#define GL_API_GL_EXPORTS(X)                                                                       \
    X(glArrayElementEXT, PFNGLARRAYELEMENTEXTPROC)                                                 \
    X(glDrawArraysEXT, PFNGLDRAWARRAYSEXTPROC)                                                     \
    X(glVertexPointerEXT, PFNGLVERTEXPOINTEREXTPROC)                                               \
    X(glNormalPointerEXT, PFNGLNORMALPOINTEREXTPROC)                                               \
    X(glColorPointerEXT, PFNGLCOLORPOINTEREXTPROC)                                                 \
    X(glIndexPointerEXT, PFNGLINDEXPOINTEREXTPROC)                                                 \
    X(glTexCoordPointerEXT, PFNGLTEXCOORDPOINTEREXTPROC)                                           \
    X(glEdgeFlagPointerEXT, PFNGLEDGEFLAGPOINTEREXTPROC)                                           \
    X(glGetPointervEXT, PFNGLGETPOINTERVEXTPROC)                                                   \
    X(glColorTableEXT, PFNGLCOLORTABLEEXTPROC)                                                     \
    X(glDrawRangeElements, PFNGLDRAWRANGEELEMENTSPROC)

// The extension functions of the extension probe, by their names without suffix (the
// ARB vertex-program and shader-object slots hold the ARB functions).
#define GL_API_EXTENSIONS(X)                                                                       \
    X(glActiveTexture, PFNGLACTIVETEXTUREPROC)                                                     \
    X(glClientActiveTexture, PFNGLCLIENTACTIVETEXTUREARBPROC)                                      \
    X(glCompressedTexImage3D, PFNGLCOMPRESSEDTEXIMAGE3DPROC)                                       \
    X(glCompressedTexImage2D, PFNGLCOMPRESSEDTEXIMAGE2DPROC)                                       \
    X(glCompressedTexImage1D, PFNGLCOMPRESSEDTEXIMAGE1DPROC)                                       \
    X(glCompressedTexSubImage3D, PFNGLCOMPRESSEDTEXSUBIMAGE3DPROC)                                 \
    X(glCompressedTexSubImage2D, PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC)                                 \
    X(glCompressedTexSubImage1D, PFNGLCOMPRESSEDTEXSUBIMAGE1DPROC)                                 \
    X(glGetCompressedTexImage, PFNGLGETCOMPRESSEDTEXIMAGEPROC)                                     \
    X(glLoadTransposeMatrixf, PFNGLLOADTRANSPOSEMATRIXFARBPROC)                                    \
    X(glMultTransposeMatrixf, PFNGLMULTTRANSPOSEMATRIXFARBPROC)                                    \
    X(glBindBuffer, PFNGLBINDBUFFERPROC)                                                           \
    X(glDeleteBuffers, PFNGLDELETEBUFFERSPROC)                                                     \
    X(glGenBuffers, PFNGLGENBUFFERSPROC)                                                           \
    X(glIsBuffer, PFNGLISBUFFERPROC)                                                               \
    X(glBufferData, PFNGLBUFFERDATAPROC)                                                           \
    X(glBufferSubData, PFNGLBUFFERSUBDATAPROC)                                                     \
    X(glGetBufferSubData, PFNGLGETBUFFERSUBDATAPROC)                                               \
    X(glMapBuffer, PFNGLMAPBUFFERPROC)                                                             \
    X(glUnmapBuffer, PFNGLUNMAPBUFFERPROC)                                                         \
    X(glGetBufferParameteriv, PFNGLGETBUFFERPARAMETERIVPROC)                                       \
    X(glGetBufferPointerv, PFNGLGETBUFFERPOINTERVPROC)                                             \
    X(glVertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)                                         \
    X(glEnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)                                 \
    X(glDisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC)                               \
    X(glProgramString, PFNGLPROGRAMSTRINGARBPROC)                                                  \
    X(glBindProgram, PFNGLBINDPROGRAMARBPROC)                                                      \
    X(glDeletePrograms, PFNGLDELETEPROGRAMSARBPROC)                                                \
    X(glGenPrograms, PFNGLGENPROGRAMSARBPROC)                                                      \
    X(glProgramEnvParameter4d, PFNGLPROGRAMENVPARAMETER4DARBPROC)                                  \
    X(glProgramEnvParameter4dv, PFNGLPROGRAMENVPARAMETER4DVARBPROC)                                \
    X(glProgramEnvParameter4f, PFNGLPROGRAMENVPARAMETER4FARBPROC)                                  \
    X(glProgramEnvParameter4fv, PFNGLPROGRAMENVPARAMETER4FVARBPROC)                                \
    X(glProgramLocalParameter4d, PFNGLPROGRAMLOCALPARAMETER4DARBPROC)                              \
    X(glProgramLocalParameter4dv, PFNGLPROGRAMLOCALPARAMETER4DVARBPROC)                            \
    X(glProgramLocalParameter4f, PFNGLPROGRAMLOCALPARAMETER4FARBPROC)                              \
    X(glProgramLocalParameter4fv, PFNGLPROGRAMLOCALPARAMETER4FVARBPROC)                            \
    X(glGetProgramEnvParameterdv, PFNGLGETPROGRAMENVPARAMETERDVARBPROC)                            \
    X(glGetProgramEnvParameterfv, PFNGLGETPROGRAMENVPARAMETERFVARBPROC)                            \
    X(glGetProgramLocalParameterdv, PFNGLGETPROGRAMLOCALPARAMETERDVARBPROC)                        \
    X(glGetProgramLocalParameterfv, PFNGLGETPROGRAMLOCALPARAMETERFVARBPROC)                        \
    X(glGetProgramiv, PFNGLGETPROGRAMIVARBPROC)                                                    \
    X(glGetVertexAttribdv, PFNGLGETVERTEXATTRIBDVPROC)                                             \
    X(glGetVertexAttribfv, PFNGLGETVERTEXATTRIBFVPROC)                                             \
    X(glGetVertexAttribiv, PFNGLGETVERTEXATTRIBIVPROC)                                             \
    X(glGetVertexAttribPointerv, PFNGLGETVERTEXATTRIBPOINTERVPROC)                                 \
    X(glIsProgram, PFNGLISPROGRAMARBPROC)                                                          \
    X(glDeleteObject, PFNGLDELETEOBJECTARBPROC)                                                    \
    X(glGetHandle, PFNGLGETHANDLEARBPROC)                                                          \
    X(glDetachObject, PFNGLDETACHOBJECTARBPROC)                                                    \
    X(glCreateShaderObject, PFNGLCREATESHADEROBJECTARBPROC)                                        \
    X(glShaderSource, PFNGLSHADERSOURCEARBPROC)                                                    \
    X(glCompileShader, PFNGLCOMPILESHADERARBPROC)                                                  \
    X(glCreateProgramObject, PFNGLCREATEPROGRAMOBJECTARBPROC)                                      \
    X(glAttachObject, PFNGLATTACHOBJECTARBPROC)                                                    \
    X(glLinkProgram, PFNGLLINKPROGRAMARBPROC)                                                      \
    X(glUseProgramObject, PFNGLUSEPROGRAMOBJECTARBPROC)                                            \
    X(glValidateProgram, PFNGLVALIDATEPROGRAMARBPROC)                                              \
    X(glUniform1f, PFNGLUNIFORM1FARBPROC)                                                          \
    X(glUniform2f, PFNGLUNIFORM2FARBPROC)                                                          \
    X(glUniform3f, PFNGLUNIFORM3FARBPROC)                                                          \
    X(glUniform4f, PFNGLUNIFORM4FARBPROC)                                                          \
    X(glUniform1i, PFNGLUNIFORM1IARBPROC)                                                          \
    X(glUniform2i, PFNGLUNIFORM2IARBPROC)                                                          \
    X(glUniform3i, PFNGLUNIFORM3IARBPROC)                                                          \
    X(glUniform4i, PFNGLUNIFORM4IARBPROC)                                                          \
    X(glUniform1fv, PFNGLUNIFORM1FVARBPROC)                                                        \
    X(glUniform2fv, PFNGLUNIFORM2FVARBPROC)                                                        \
    X(glUniform3fv, PFNGLUNIFORM3FVARBPROC)                                                        \
    X(glUniform4fv, PFNGLUNIFORM4FVARBPROC)                                                        \
    X(glUniform1iv, PFNGLUNIFORM1IVARBPROC)                                                        \
    X(glUniform2iv, PFNGLUNIFORM2IVARBPROC)                                                        \
    X(glUniform3iv, PFNGLUNIFORM3IVARBPROC)                                                        \
    X(glUniform4iv, PFNGLUNIFORM4IVARBPROC)                                                        \
    X(glUniformMatrix2fv, PFNGLUNIFORMMATRIX2FVARBPROC)                                            \
    X(glUniformMatrix3fv, PFNGLUNIFORMMATRIX3FVARBPROC)                                            \
    X(glUniformMatrix4fv, PFNGLUNIFORMMATRIX4FVARBPROC)                                            \
    X(glGetObjectParameterfv, PFNGLGETOBJECTPARAMETERFVARBPROC)                                    \
    X(glGetObjectParameteriv, PFNGLGETOBJECTPARAMETERIVARBPROC)                                    \
    X(glGetInfoLog, PFNGLGETINFOLOGARBPROC)                                                        \
    X(glGetAttachedObjects, PFNGLGETATTACHEDOBJECTSARBPROC)                                        \
    X(glGetUniformLocation, PFNGLGETUNIFORMLOCATIONARBPROC)                                        \
    X(glGetActiveUniform, PFNGLGETACTIVEUNIFORMARBPROC)                                            \
    X(glGetUniformfv, PFNGLGETUNIFORMFVARBPROC)                                                    \
    X(glGetUniformiv, PFNGLGETUNIFORMIVARBPROC)                                                    \
    X(glGetShaderSource, PFNGLGETSHADERSOURCEARBPROC)                                              \
    X(glBindAttribLocation, PFNGLBINDATTRIBLOCATIONARBPROC)                                        \
    X(glGetActiveAttrib, PFNGLGETACTIVEATTRIBARBPROC)                                              \
    X(glGetAttribLocation, PFNGLGETATTRIBLOCATIONARBPROC)                                          \
    X(glBeginFragmentShaderATI, PFNGLBEGINFRAGMENTSHADERATIPROC)                                   \
    X(glEndFragmentShaderATI, PFNGLENDFRAGMENTSHADERATIPROC)                                       \
    X(glBindFragmentShaderATI, PFNGLBINDFRAGMENTSHADERATIPROC)                                     \
    X(glDeleteFragmentShaderATI, PFNGLDELETEFRAGMENTSHADERATIPROC)                                 \
    X(glGenFragmentShadersATI, PFNGLGENFRAGMENTSHADERSATIPROC)                                     \
    X(glPassTexCoordATI, PFNGLPASSTEXCOORDATIPROC)                                                 \
    X(glSampleMapATI, PFNGLSAMPLEMAPATIPROC)                                                       \
    X(glColorFragmentOp1ATI, PFNGLCOLORFRAGMENTOP1ATIPROC)                                         \
    X(glColorFragmentOp2ATI, PFNGLCOLORFRAGMENTOP2ATIPROC)                                         \
    X(glColorFragmentOp3ATI, PFNGLCOLORFRAGMENTOP3ATIPROC)                                         \
    X(glAlphaFragmentOp1ATI, PFNGLALPHAFRAGMENTOP1ATIPROC)                                         \
    X(glAlphaFragmentOp2ATI, PFNGLALPHAFRAGMENTOP2ATIPROC)                                         \
    X(glAlphaFragmentOp3ATI, PFNGLALPHAFRAGMENTOP3ATIPROC)                                         \
    X(glSetFragmentShaderConstantATI, PFNGLSETFRAGMENTSHADERCONSTANTATIPROC)                       \
    X(glDrawBuffers, PFNGLDRAWBUFFERSPROC)                                                         \
    X(glBlendColor, PFNGLBLENDCOLORPROC)                                                           \
    X(glLockArraysEXT, PFNGLLOCKARRAYSEXTPROC)                                                     \
    X(glUnlockArraysEXT, PFNGLUNLOCKARRAYSEXTPROC)                                                 \
    X(glSecondaryColorPointer, PFNGLSECONDARYCOLORPOINTERPROC)                                     \
    X(glTexImage3D, PFNGLTEXIMAGE3DPROC)                                                           \
    X(glTexSubImage3D, PFNGLTEXSUBIMAGE3DPROC)                                                     \
    X(glCombinerParameterfvNV, PFNGLCOMBINERPARAMETERFVNVPROC)                                     \
    X(glCombinerParameterivNV, PFNGLCOMBINERPARAMETERIVNVPROC)                                     \
    X(glCombinerParameterfNV, PFNGLCOMBINERPARAMETERFNVPROC)                                       \
    X(glCombinerParameteriNV, PFNGLCOMBINERPARAMETERINVPROC)                                       \
    X(glCombinerInputNV, PFNGLCOMBINERINPUTNVPROC)                                                 \
    X(glCombinerOutputNV, PFNGLCOMBINEROUTPUTNVPROC)                                               \
    X(glFinalCombinerInputNV, PFNGLFINALCOMBINERINPUTNVPROC)                                       \
    X(glGetCombinerInputParameterfvNV, PFNGLGETCOMBINERINPUTPARAMETERFVNVPROC)                     \
    X(glGetCombinerInputParameterivNV, PFNGLGETCOMBINERINPUTPARAMETERIVNVPROC)                     \
    X(glGetCombinerOutputParameterfvNV, PFNGLGETCOMBINEROUTPUTPARAMETERFVNVPROC)                   \
    X(glGetCombinerOutputParameterivNV, PFNGLGETCOMBINEROUTPUTPARAMETERIVNVPROC)                   \
    X(glGetFinalCombinerInputParameterfvNV, PFNGLGETFINALCOMBINERINPUTPARAMETERFVNVPROC)           \
    X(glGetFinalCombinerInputParameterivNV, PFNGLGETFINALCOMBINERINPUTPARAMETERIVNVPROC)           \
    X(glCombinerStageParameterfvNV, PFNGLCOMBINERSTAGEPARAMETERFVNVPROC)                           \
    X(glGetCombinerStageParameterfvNV, PFNGLGETCOMBINERSTAGEPARAMETERFVNVPROC)                     \
    X(glBindProgramNV, PFNGLBINDPROGRAMNVPROC)                                                     \
    X(glDeleteProgramsNV, PFNGLDELETEPROGRAMSNVPROC)                                               \
    X(glGenProgramsNV, PFNGLGENPROGRAMSNVPROC)                                                     \
    X(glLoadProgramNV, PFNGLLOADPROGRAMNVPROC)                                                     \
    X(glProgramNamedParameter4fNV, PFNGLPROGRAMNAMEDPARAMETER4FNVPROC)                             \
    X(glProgramNamedParameter4dNV, PFNGLPROGRAMNAMEDPARAMETER4DNVPROC)                             \
    X(glProgramNamedParameter4fvNV, PFNGLPROGRAMNAMEDPARAMETER4FVNVPROC)                           \
    X(glProgramNamedParameter4dvNV, PFNGLPROGRAMNAMEDPARAMETER4DVNVPROC)                           \
    X(glGetProgramNamedParameterfvNV, PFNGLGETPROGRAMNAMEDPARAMETERFVNVPROC)                       \
    X(glGetProgramNamedParameterdvNV, PFNGLGETPROGRAMNAMEDPARAMETERDVNVPROC)                       \
    X(glIsRenderbuffer, PFNGLISRENDERBUFFERPROC)                                                   \
    X(glBindRenderbuffer, PFNGLBINDRENDERBUFFERPROC)                                               \
    X(glDeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC)                                         \
    X(glGenRenderbuffers, PFNGLGENRENDERBUFFERSPROC)                                               \
    X(glRenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC)                                         \
    X(glGetRenderbufferParameteriv, PFNGLGETRENDERBUFFERPARAMETERIVPROC)                           \
    X(glIsFramebuffer, PFNGLISFRAMEBUFFERPROC)                                                     \
    X(glBindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                                                 \
    X(glDeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)                                           \
    X(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                                                 \
    X(glCheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)                                   \
    X(glFramebufferTexture1D, PFNGLFRAMEBUFFERTEXTURE1DPROC)                                       \
    X(glFramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)                                       \
    X(glFramebufferTexture3D, PFNGLFRAMEBUFFERTEXTURE3DPROC)                                       \
    X(glFramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC)                                 \
    X(glGetFramebufferAttachmentParameteriv, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC)         \
    X(glGenerateMipmap, PFNGLGENERATEMIPMAPPROC)

// The system calls beside OpenGL.
struct gl_sys_t {
    // Each member of this record has a platform function as its default, so a gl_sys_t that is
    // merely declared can already be called, unlike the OpenGL slots of gl_api_t, which begin as
    // null. A test replaces single members by plain assignment and the others keep reaching the
    // real system. This one turns a window into the device context that the other calls here work
    // on, so it comes first. Each context obtained here is to be given back through dc_release.
    plat_dc_t* (*dc_get)(plat_window_t* window) = plat_dc_get;
    // The counterpart of dc_get. It takes only the device context, so a caller need not keep the
    // window at hand to give the context back. The context must not be passed to swap_buffers, the
    // gamma calls or the pixel format calls afterwards. A test that replaces dc_get with a
    // function returning made-up handles has to replace this member too, otherwise the real
    // platform function receives a handle the system never issued.
    void (*dc_release)(plat_dc_t* dc) = plat_dc_release;
    // Takes no argument that says which failure is meant, so the code should be read directly
    // after the call that failed, before another system call gets in between. It belongs to the
    // system calls and is separate from glGetError, which reports the errors of OpenGL commands in
    // the current context. A fake that makes another member fail can script a matching code here.
    uint32_t (*last_error)() = plat_gl_last_error;
    // Answers with the number of a pixel format, not with a success flag. That number is what
    // set_pixel_format and describe_pixel_format take as their second argument. The requested
    // description is const and so stays as the caller wrote it; in Windows the chosen format is
    // the nearest match and may differ from the request, so the real properties have to be read
    // back with describe_pixel_format. The parameters and the result are those of the
    // wglChoosePixelFormat slot, but the two are separate pointers and replacing one leaves the
    // other unchanged.
    int32_t (*choose_pixel_format)(plat_dc_t*,
                                   const plat_pixel_format_t*) = plat_choose_pixel_format;
    // Returns bool, where the wglSetPixelFormat slot returns int32_t, so the two pointer types
    // differ and one cannot be assigned to the other. The number in the second argument is the one
    // from choose_pixel_format. In Windows this step has to come before an OpenGL context is
    // created on the device context, and the pixel format of a window can be set only once;
    // another format then needs another window.
    bool (*set_pixel_format)(plat_dc_t*, int32_t,
                             const plat_pixel_format_t*) = plat_set_pixel_format;
    // Fills the caller's record with the properties of one numbered format. The uint32_t before
    // the pointer is the size of that record in bytes, as in the Windows function
    // DescribePixelFormat, so it should be written as sizeof(plat_pixel_format_t) and not as a
    // number. The result is an int32_t because the Windows function returns the highest format
    // number, or zero on failure: if a call for format 1 returns 40, the formats to walk are 1 to
    // 40. A fake should follow the same rule, since a loop may take its bound from it.
    int32_t (*describe_pixel_format)(plat_dc_t*, int32_t, uint32_t,
                                     plat_pixel_format_t*) = plat_describe_pixel_format;
    // Presents the back buffer of the device context and reports success as bool, where the
    // wglSwapBuffers slot takes the same argument and returns int32_t. As these are two separate
    // pointers, a recording fake sees only the swaps made through the one it replaces. In a
    // double-buffered window the content of the back buffer after a swap is undefined unless the
    // pixel format promises otherwise, so the next frame should not rely on what was drawn before.
    bool (*swap_buffers)(plat_dc_t* dc) = plat_swap_buffers;
    // Writes the current gamma ramp into the caller's array. The bound in the parameter is not
    // checked, because an array parameter is really a pointer: the caller must supply room for 768
    // values of 16 bits, which is 768 * 2 = 1536 bytes, and sizeof(ramp) inside a fake gives the
    // size of a pointer instead. The bool has to be tested before the values are used, because a
    // display or driver may refuse the request.
    bool (*gamma_get)(plat_dc_t* dc, uint16_t ramp[768]) = plat_gamma_get;
    // Takes a ramp of the same 768 values that gamma_get writes, so a ramp read before a change
    // can be passed back unaltered to undo it. The values are const here and the array has to be
    // complete, since the bound is documentation only and a shorter array would be read past its
    // end. In Windows the ramp applies to the whole display and not just to one window, and it
    // outlives the call, so whoever changes it is responsible for restoring it.
    bool (*gamma_set)(plat_dc_t* dc, const uint16_t ramp[768]) = plat_gamma_set;
    // Reads one display mode, picked by its index, into the record that the caller passes by
    // reference. The bool tells whether the record may be used, and that lets a caller walk the
    // modes by counting the index up until the answer is false. A fake therefore has to return
    // false at some index, or such a walk does not end. The call has no device context or window
    // among its parameters, so it can be made before either exists.
    bool (*display_mode_get)(uint32_t index, plat_display_mode_t& out) = plat_display_mode_get;
    // Asks the system to switch the display to the given mode. The mode comes as a pointer to
    // const, so a record filled by display_mode_get can be passed by its address and is not
    // altered. The change reaches beyond the program's own window, which is why a test should
    // replace this member before it runs code that changes modes. The bool has to be tested: the
    // system can refuse a mode, and then window and viewport sizes must not be adjusted to it.
    bool (*display_change)(const plat_display_mode_t* mode) = plat_display_change;
};

// One record holds a pointer for each listed function, plus the system calls in sys. A fresh table
// has null in all OpenGL and window-system slots while sys already points to the platform layer,
// so the table can open a device context before a library is loaded. Code has to test an optional
// slot for null before calling it. Copying the table copies plain pointers: it does not own the
// library, and pointers looked up there become invalid once the library is unloaded. Assigning
// gl_api_t{} clears the slots but also puts sys back to the platform functions, discarding fakes
// set there.
struct gl_api_t {
// Turns an entry with two arguments into a member that starts as null: X(glBindBuffer,
// PFNGLBINDBUFFERPROC) becomes "PFNGLBINDBUFFERPROC glBindBuffer = nullptr;". The semicolon has to
// be here because the lists have none. A name that stands in two lists, or twice in one, declares
// the same member twice and stops the compilation, so duplicates cannot slip in. The name is open
// to macro expansion on its way here, so a header that defines glBindBuffer or another listed name
// as a macro must not be included first, or the member would get a different name.
#define GL_API_TYPED_SLOT(name, type) type name = nullptr;
// Takes the type from the GL header, so an OpenGL 1.1 entry needs only a name: X(glClear) becomes
// "decltype(&::glClear) glClear = nullptr;", a pointer with the parameters, result and calling
// convention of the declaration. The operand of decltype is not evaluated, so naming the function
// creates no reference for the linker to resolve. The leading :: is needed because the member has
// the same name as the function; without it the name would mean one thing before the member is
// declared and another after. A function the header does not declare fails to compile here and
// belongs in a list with explicit types.
#define GL_API_GL11_SLOT(name) decltype(&::name) name = nullptr;
    // The five lists expand one after another, and their order is the order of the members in
    // memory. The first three are the slots that gl_load_entry_points fills; the last two belong
    // to the extension probe, which needs wglGetProcAddress from the first list and, by the rules
    // of Windows, a current context. So a new function goes into the list that matches how it is
    // looked up. In GL_API_EXTENSIONS the member name is not always the name to ask for:
    // glBindProgram has the type of glBindProgramARB, so turning the entry into a string would
    // request a different function. The helper macros are undefined afterwards, leaving other
    // users of the lists free to define their own.
    GL_API_WGL(GL_API_TYPED_SLOT)
    GL_API_GL11(GL_API_GL11_SLOT)
    GL_API_GL_EXPORTS(GL_API_TYPED_SLOT)
    GL_API_EXTENSIONS(GL_API_TYPED_SLOT)
    GL_API_WGL_EXTENSIONS(GL_API_TYPED_SLOT)
#undef GL_API_TYPED_SLOT
#undef GL_API_GL11_SLOT

    gl_sys_t sys;
};

// Fills the window-system, OpenGL 1.1, vertex-array extension, "glColorTableEXT" and
// "glDrawRangeElements" slots from the library, each by its own name; unresolved names stay
// null, nothing is logged. True.
bool gl_load_entry_points(gl_api_t& api, plat_library_t* library);

// Where the device's probe takes its table from. By default (null) it loads "opengl32.dll"
// and fills the table with gl_load_entry_points. A test installs a filler of its own (a
// recording table with scripted answers): the probe then loads no library and the filler
// fills the whole table, system calls included.
using gl_api_filler_t = void (*)(gl_api_t& api);
// Chooses the source for the device's probe, so it has to be called before the probe runs; it
// takes no table and is not a way to change one that is already filled. Passing null selects the
// default again. The filler is a plain function pointer without a context argument: a lambda that
// captures nothing converts to it, one that captures does not, so a recording fake has to keep its
// scripted answers and its log in static or global storage. The setter does not return the
// previous filler; a test that wants to restore it reads gl_api_filler() first.
void gl_set_api_filler(gl_api_filler_t filler);
// Hands back the filler that is set, or null when the default applies, so the result has to be
// compared with null before it is called. Null is an ordinary answer here and not an error: it
// tells the probe to load the library and use gl_load_entry_points. With a filler set, the filler
// gets the table alone and no library, so slots it does not assign keep the value they had, which
// in a fresh table is null for the OpenGL slots and the platform function for the members of sys.
gl_api_filler_t gl_api_filler();

} // namespace kelvo
