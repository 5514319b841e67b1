// The OpenGL context on the front end's window, the render targets and
// vertex arrays every other part of the renderer draws with, the swap
// interval, and shutdown.
#include <cstdlib>
#include <cstring>

#include "platform/psx_log.h"
#include "runtime/gpu/gl_internal.h"

// Brings up an OpenGL context on an SDL window and builds what drawing needs in a fixed order:
// entry points, programs, textures, framebuffers, uniforms, vertex arrays, then a first clear.
// gl_renderer_init_context drives this, and a failure once the context exists goes through
// destroy_context, which zeroes the shared handles so that a later init starts afresh. A handle of
// zero means no object. s_ctx is set early and s_raster_ok last, so having a context doesn't yet
// mean that the pipeline is ready.
SDL_Window* s_win = nullptr;
SDL_GLContext s_ctx = nullptr;
uint8_t s_raster_ok = 0;
// build_pipeline copies this request into s_scale, so a change made while the targets exist
// doesn't resize them; it takes effect at the next init.
int s_req_scale = 1;
int s_scale = 1;
int s_swap_interval = 1;
// Heap buffer of 1024 * 512 * 4 bytes, allocated by build_pipeline and freed by destroy_context.
uint8_t* s_conv = nullptr;

GLuint s_present_tex = 0, s_interp_tex[3] = {0, 0, 0};
GLuint s_hr_tex = 0, s_hr_rb = 0, s_hr_fbo = 0;
GLuint s_scratch_tex = 0, s_scratch_fbo = 0;
GLuint s_raw_tex = 0, s_raw_fbo = 0;
GLuint s_geo_vao = 0, s_geo_vbo = 0, s_tex_vao = 0, s_tex_vbo = 0, s_blit_vao = 0, s_blit_vbo = 0;
GLuint s_present_vao = 0, s_empty_vao = 0;

// Returns 0 when the framebuffer is incomplete, after deleting it, so callers need only test the
// result. The attachments stay the caller's, and a depth_stencil of 0 gives a colour-only target.
// Framebuffer 0 is bound on return.
GLuint gl_make_framebuffer(GLuint colour, GLuint depth_stencil) {
  GLuint fbo = 0;
  gl.GenFramebuffers(1, &fbo);
  gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
  if (depth_stencil) gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil);
  // The check applies to the framebuffer bound at the time, so it has to come before the unbind.
  const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    psx_log("GL FBO incomplete (0x%X)\n", status);
    gl.DeleteFramebuffers(1, &fbo);
    return 0;
  }
  return fbo;
}

namespace {

// Records into the bound vertex array and ties the attribute to the buffer bound at
// GL_ARRAY_BUFFER, so both must be bound before the call. The offset counts floats, while the
// stride counts bytes.
void attrib(GLuint index, int floats, int offset_floats, int stride) {
  gl.EnableVertexAttribArray(index);
  gl.VertexAttribPointer(index, floats, GL_FLOAT, GL_FALSE, stride,
                         reinterpret_cast<const void*>(static_cast<uintptr_t>(offset_floats * sizeof(float))));
}

void make_vertex_arrays() {
  gl.GenVertexArrays(1, &s_geo_vao);
  gl.GenBuffers(1, &s_geo_vbo);
  gl.BindVertexArray(s_geo_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
  attrib(0, 2, 0, sizeof(GlGeoVertex));
  // Starts after the two floats of attribute 0, at byte 8.
  attrib(1, 4, 2, sizeof(GlGeoVertex));

  gl.GenVertexArrays(1, &s_tex_vao);
  gl.GenBuffers(1, &s_tex_vbo);
  gl.BindVertexArray(s_tex_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
  // Each pair is a float count and a float offset. Every row starts where the one before ends, as
  // {4, 4} ends at 8 where {2, 8} begins, and the last ends at float 20. The table must change
  // together with GlTexVertex.
  static const int kTexAttribs[10][2] = {{2, 0}, {2, 2}, {4, 4}, {2, 8}, {2, 10},
                                         {1, 12}, {1, 13}, {4, 14}, {1, 18}, {1, 19}};
  for (int i = 0; i < 10; ++i) attrib((GLuint)i, kTexAttribs[i][0], kTexAttribs[i][1], sizeof(GlTexVertex));

  gl.GenVertexArrays(1, &s_blit_vao);
  gl.GenBuffers(1, &s_blit_vbo);
  gl.BindVertexArray(s_blit_vao);
  gl.BindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
  attrib(0, 2, 0, 2 * sizeof(float));

  // These two get no attributes or buffer. present_blended draws three vertices with
  // s_present_vao, so its shader can't rely on vertex data.
  gl.GenVertexArrays(1, &s_present_vao);
  gl.GenVertexArrays(1, &s_empty_vao);
  gl.BindVertexArray(0);
  gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

// The transform uniforms of a VRAM-drawing program at their defaults.
void default_vram_uniforms(GLuint prog, GLint xscale, GLint xcenter, GLint shift, GLint xoff, GLint xhalf) {
  gl.UseProgram(prog);
  gl_uniform1f(xscale, 1.0f);
  gl_uniform1f(xcenter, 0.0f);
  // Half a target pixel in native units, less the sample offset: the first term is 0.5 at scale 1
  // and 0.125 at scale 4.
  gl_uniform1f(shift, 0.5f / (float)s_scale - GL_SAMPLE_OFFSET);
  gl_uniform1f(xoff, 0.0f);
  gl_uniform1f(xhalf, 512.0f);
}

// Everything after the context is current: entry points, programs,
// targets, vertex arrays, initial state. 0 on any failure.
int build_pipeline() {
  // Has to come first, because the calls through gl use the entry points it loads.
  if (!gl_api_load()) return 0;

  s_present_tex = gl_make_texture(GL_RGBA, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
  if (!gl_shaders_build_present()) return 0;
  // Zero sizes create names without storage; interp_capture allocates it once the capture size is
  // known.
  for (GLuint& t : s_interp_tex) t = gl_make_texture(GL_RGBA8, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);

  // Settled before the raster programs, target sizes and shift uniforms, so that they all agree on
  // one scale.
  s_scale = s_req_scale;
  if (!gl_shaders_build_raster()) return 0;

  s_conv = static_cast<uint8_t*>(std::malloc(1024 * 512 * 4));
  if (!s_conv) return 0;
  const int W = 1024 * s_scale, H = 512 * s_scale;
  s_hr_tex = gl_make_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
  gl.GenRenderbuffers(1, &s_hr_rb);
  gl.BindRenderbuffer(GL_RENDERBUFFER, s_hr_rb);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  s_scratch_tex = gl_make_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST);
  // Stays at 1024x512 whatever the scale, one texel per 16-bit VRAM word. Integer textures can't
  // be filtered, hence GL_NEAREST.
  s_raw_tex = gl_make_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, GL_NEAREST);
  static const uint16_t zero_raw = 0;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, s_raw_tex);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero_raw);
  glBindTexture(GL_TEXTURE_2D, 0);
  glFinish();
  if (!(s_hr_fbo = gl_make_framebuffer(s_hr_tex, s_hr_rb))) return 0;
  if (!(s_scratch_fbo = gl_make_framebuffer(s_scratch_tex, 0))) return 0;
  if (!(s_raw_fbo = gl_make_framebuffer(s_raw_tex, 0))) return 0;

  default_vram_uniforms(s_geo_prog, u_geo.xscale, u_geo.xcenter, u_geo.shift, u_geo.xoff, u_geo.xhalf);
  for (int k = 0; k < GL_TEX_VARIANTS; ++k) {
    const GlTexUniforms& u = u_tex_variants[k];
    default_vram_uniforms(g_tex_progs[k], u.xscale, u.xcenter, u.shift, u.xoff, u.xhalf);
  }
  // A variant may have no program; its zero handle is skipped, as there would be no current
  // program to take the uniform.
  for (int k = 0; k < GL_BLIT_VARIANTS; ++k)
    if (g_blit_progs[k]) {
      gl.UseProgram(g_blit_progs[k]);
      gl_uniform1f(u_blit_variants[k].shift, 0.5f / (float)s_scale - GL_SAMPLE_OFFSET);
    }
  gl.UseProgram(0);
  make_vertex_arrays();

  gl.BindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  glViewport(0, 0, W, H);
  glClearColor(0, 0, 0, 0);
  glClearStencil(0);
  // glClear obeys the stencil write mask, so all eight bits must be writable for the clear to
  // reach them.
  glStencilMask(0xFF);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);

  gl_coherency_reset();
  s_last_present_path = -1;
  gl_wide_reset();
  return 1;
}

// Makes no glDelete calls: destroy_context has already deleted the context that owned these names.
// Zeroing them keeps later tests from taking a dead name for a living object.
void forget_objects() {
  s_present_tex = s_hr_tex = s_hr_rb = s_hr_fbo = s_scratch_tex = s_scratch_fbo = 0;
  s_raw_tex = s_raw_fbo = 0;
  for (GLuint& t : s_interp_tex) t = 0;
  s_geo_vao = s_geo_vbo = s_tex_vao = s_tex_vbo = s_blit_vao = s_blit_vbo = s_present_vao = s_empty_vao = 0;
  s_present_prog = s_interp_prog = s_geo_prog = s_pack_prog = s_stencil_prog = 0;
  g_present_plain_prog = g_present_copy_prog = 0;
  for (GLuint& p : g_tex_progs) p = 0;
  for (GLuint& p : g_blit_progs) p = 0;
}

// Works from any partly built state, since a null context is skipped and freeing a null buffer
// does nothing.
void destroy_context() {
  if (s_ctx) SDL_GL_DeleteContext(s_ctx);
  s_ctx = nullptr;
  s_raster_ok = 0;
  std::free(s_conv);
  s_conv = nullptr;
  s_present_w = s_present_h = 0;
  s_d24_skip_fb.valid = 0;
  s_depth24_skip_up = 0;
  gl_osd_forget();
  gl_hold_forget(1);
  gl_interp_reset();
  gl_wide_reset();
  forget_objects();
}

}  // namespace

GLuint gl_make_texture(GLint internal, int w, int h, GLenum format, GLenum type, GLint filter) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // The default minifying filter expects mipmaps; without this a texture with one level would be
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // With a zero size only the name is made. Otherwise the storage is allocated with undefined
  // contents.
  if (w > 0 && h > 0) glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, nullptr);
  return t;
}

// tw and th hold the size of the storage tex already has and must be kept per texture. An equal
// size is updated in place; going from 320x240 to 640x480 reallocates and stores the new size.
void gl_upload_bgra(GLuint tex, const uint32_t* pixels, int w, int h, int* tw, int* th) {
  glBindTexture(GL_TEXTURE_2D, tex);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (w == *tw && h == *th) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    *tw = w;
    *th = h;
  }
}

void gl_drawable_size(int* w, int* h) {
  *w = *h = 0;
  if (s_win) SDL_GL_GetDrawableSize(s_win, w, h);
}

extern "C" int gl_renderer_init_context(SDL_Window* window) {
  s_win = window;
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  s_ctx = SDL_GL_CreateContext(window);
  if (!s_ctx) {
    psx_log("GL context creation failed (%s)\n", SDL_GetError());
    return 0;
  }
  // The context exists by now, so from here on each failure has to destroy it before returning 0.
  if (SDL_GL_MakeCurrent(window, s_ctx) != 0) {
    psx_log("MakeCurrent failed (%s)\n", SDL_GetError());
    destroy_context();
    return 0;
  }
  // Applies the stored interval, which may have been set before there was a context. It needs the
  // context current.
  gl_renderer_set_swap_interval(s_swap_interval);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  const GLubyte* version = glGetString(GL_VERSION);
  psx_log("OpenGL context created (%s)\n", version ? reinterpret_cast<const char*>(version) : "?");

  if (!build_pipeline()) {
    psx_log("GL pipeline init failed \u2014 falling back to software renderer\n");
    destroy_context();
    return 0;
  }
  s_raster_ok = 1;
  if (s_cpu_auth_dual)
    psx_log("GL GPU pipeline ready (dual-raster, internal scale %dx, SW@1x authority, no FBO readback)\n", s_scale);
  else
    psx_log("GL GPU pipeline ready (internal scale %dx, mask-bit stencil, texture window, GPU copy/upload)\n", s_scale);
  return 1;
}

extern "C" void gl_renderer_shutdown(void) {
  if (!s_ctx) return;
  // Must precede destroy_context, after which the render targets and their contents are gone.
  ensure_cpu();
  destroy_context();
}

extern "C" void gl_renderer_set_swap_interval(int interval) {
  s_swap_interval = interval;
  if (!s_ctx) return;
  // A negative interval asks for adaptive sync, which a driver may refuse: -1 then becomes 1, both
  // in effect and in the stored value. Other refused values stay stored as given.
  if (SDL_GL_SetSwapInterval(interval) != 0 && interval < 0) {
    SDL_GL_SetSwapInterval(1);
    s_swap_interval = 1;
  }
}

extern "C" int gl_renderer_get_swap_interval(void) { return s_swap_interval; }
extern "C" int gl_renderer_has_context(void) { return s_ctx != nullptr; }
extern "C" int gl_renderer_pipeline_ready(void) { return s_raster_ok; }

// The rectangle is in scaled pixels of the target, not native VRAM units, and rgba must hold w * h
// * 4 bytes.
extern "C" int gl_renderer_read_hires_for_tests(int x, int y, int w, int h, uint8_t* rgba) {
  if (!s_raster_ok || !rgba || w <= 0 || h <= 0) return 0;
  gl_flush_batches();
  flush_cpu_upload();
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return 1;
}
