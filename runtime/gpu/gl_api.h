/* OpenGL entry points of the OpenGL renderer.
 *
 * The 26 OpenGL 1.1 functions it uses are linked from the system library and
 * called by their own names (glClear, glViewport, ...). Everything newer is
 * loaded by name once a context is current: 42 required entry points and 7
 * optional ones (timer queries), reached through the table `gl`
 * (gl.UseProgram, ...). All names go through one resolver, which tests may
 * replace to hide entry points. Emulation thread only. */
#ifndef PSX_GL_API_H
#define PSX_GL_API_H

#include <GL/gl.h>
#include <GL/glext.h>

/* X(member, pointer type): the entry points the pipeline cannot do without. */
#define PSX_GL_REQUIRED(X)                                              \
  X(CreateShader, PFNGLCREATESHADERPROC)                                \
  X(ShaderSource, PFNGLSHADERSOURCEPROC)                                \
  X(CompileShader, PFNGLCOMPILESHADERPROC)                              \
  X(GetShaderiv, PFNGLGETSHADERIVPROC)                                  \
  X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                        \
  X(DeleteShader, PFNGLDELETESHADERPROC)                                \
  X(CreateProgram, PFNGLCREATEPROGRAMPROC)                              \
  X(AttachShader, PFNGLATTACHSHADERPROC)                                \
  X(LinkProgram, PFNGLLINKPROGRAMPROC)                                  \
  X(GetProgramiv, PFNGLGETPROGRAMIVPROC)                                \
  X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)                      \
  X(UseProgram, PFNGLUSEPROGRAMPROC)                                    \
  X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)                    \
  X(Uniform1i, PFNGLUNIFORM1IPROC)                                      \
  X(Uniform1f, PFNGLUNIFORM1FPROC)                                      \
  X(Uniform2i, PFNGLUNIFORM2IPROC)                                      \
  X(Uniform4i, PFNGLUNIFORM4IPROC)                                      \
  X(Uniform2f, PFNGLUNIFORM2FPROC)                                      \
  X(Uniform4f, PFNGLUNIFORM4FPROC)                                      \
  X(BlendColor, PFNGLBLENDCOLORPROC)                                    \
  X(BlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC)                      \
  X(BlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC)              \
  X(GenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                          \
  X(BindVertexArray, PFNGLBINDVERTEXARRAYPROC)                          \
  X(ActiveTexture, PFNGLACTIVETEXTUREPROC)                              \
  X(GenBuffers, PFNGLGENBUFFERSPROC)                                    \
  X(BindBuffer, PFNGLBINDBUFFERPROC)                                    \
  X(BufferData, PFNGLBUFFERDATAPROC)                                    \
  X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)                  \
  X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)          \
  X(BindFragDataLocationIndexed, PFNGLBINDFRAGDATALOCATIONINDEXEDPROC)  \
  X(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                          \
  X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                          \
  X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)                    \
  X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)                \
  X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)            \
  X(BlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC)                          \
  X(GenRenderbuffers, PFNGLGENRENDERBUFFERSPROC)                        \
  X(DeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC)                  \
  X(BindRenderbuffer, PFNGLBINDRENDERBUFFERPROC)                        \
  X(RenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC)                  \
  X(FramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC)

/* Loaded when present, never required. */
#define PSX_GL_OPTIONAL(X)                                 \
  X(GenQueries, PFNGLGENQUERIESPROC)                       \
  X(DeleteQueries, PFNGLDELETEQUERIESPROC)                 \
  X(BeginQuery, PFNGLBEGINQUERYPROC)                       \
  X(EndQuery, PFNGLENDQUERYPROC)                           \
  X(GetQueryObjectui64v, PFNGLGETQUERYOBJECTUI64VPROC)     \
  X(GetQueryObjectiv, PFNGLGETQUERYOBJECTIVPROC)           \
  X(QueryCounter, PFNGLQUERYCOUNTERPROC)

typedef struct GlApi {
#define PSX_GL_MEMBER(name, type) type name;
  PSX_GL_REQUIRED(PSX_GL_MEMBER)
  PSX_GL_OPTIONAL(PSX_GL_MEMBER)
#undef PSX_GL_MEMBER
} GlApi;

extern GlApi gl;

#ifdef __cplusplus
extern "C" {
#endif

/* Resolves every entry point with the context current. Returns 1 when all
 * required ones were found; the table is cleared first either way. */
int gl_api_load(void);

/* The resolver: a name such as "glUseProgram" to its address, or null. */
typedef void* (*GlProcResolver)(const char* name);
/* Test seam: replaces the resolver (null restores SDL_GL_GetProcAddress). */
void gl_api_set_resolver(GlProcResolver resolver);
/* The resolver in force, so a test's replacement can forward to it. */
void* gl_api_default_resolve(const char* name);

#ifdef __cplusplus
}
#endif

#endif
