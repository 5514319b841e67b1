// The OpenGL renderer's seven GLSL 330 programs: their twelve sources, the
// builder and the uniform look-ups.
#include <cstdio>
#include <string>

#include "platform/psx_log.h"
#include "runtime/gpu/gl_internal.h"

// The two build functions fill these program names once a context is current, and 0 means not
// built. The selectors further down make one of them current and hand back its uniform locations.
// Callers then set values through the gl_uniform helpers, which act on whichever program is
// current, so selecting has to come before setting. Each name belongs to the context it was built
// in, so a new context needs both builds again.
GLuint s_present_prog = 0, s_interp_prog = 0, s_geo_prog = 0, s_pack_prog = 0, s_stencil_prog = 0;
GLuint g_present_plain_prog = 0, g_present_copy_prog = 0;
// Both tables are indexed by OR-ing variant flags, so an index is itself the set of features
// compiled in. An entry of g_blit_progs may stay 0 after a successful build, which is how a
// missing one-pass variant is recorded.
GLuint g_tex_progs[GL_TEX_VARIANTS] = {};
GLuint g_blit_progs[GL_BLIT_VARIANTS] = {};

// The linker numbers the uniforms of each program separately, so every variant keeps its own set
// of locations. Using one program's set while another is current would write to the wrong
// uniforms.
GlPresentUniforms u_present, u_present_plain, u_present_copy;
GlBlendUniforms u_blend;
GlGeoUniforms u_geo;
GlTexUniforms u_tex_variants[GL_TEX_VARIANTS];
GlBlitUniforms u_blit_variants[GL_BLIT_VARIANTS];
GlPackUniforms u_pack;
GlStencilUniforms u_stencil;

namespace {

// ---- Vertex stages ----

// One triangle over the whole viewport from the vertex index; the texture
// rectangle's y0 lands on the top edge.
const char* const kFullscreenUvVs = R"(#version 330
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
  vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
  v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
}
)";

// The same covering triangle without a texture coordinate: vertices 0, 1 and 2 land at (-1,-1),
// (3,-1) and (-1,3), and clipping leaves the viewport. It takes no vertex attributes, and the
// fragment stages paired with it find their source texel from gl_FragCoord.
const char* const kFullscreenVs = R"(#version 330
void main() {
  vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The horizontal transform of native-wide replays (identity by default) and
// the mapping of VRAM pixels onto the target, shifted so that an integer
// position lies just before the centre of its block's first pixel.
#define PSX_GLSL_VRAM_POSITION                                                         \
  "uniform float u_xoff, u_xhalf, u_xscale, u_xcenter, u_shift;\n"                     \
  "vec2 vram_ndc(vec2 pos) {\n"                                                        \
  "  float xb = pos.x;\n"                                                              \
  "  if (u_xscale < 0.0) {\n"                                                          \
  "    float s = -u_xscale, h = u_xhalf / s;\n"                                        \
  "    float l = u_xcenter - h, r = u_xcenter + h;\n"                                  \
  "    if (xb < l) xb = l + (xb - l) * s;\n"                                           \
  "    else if (xb > r) xb = r + (xb - r) * s;\n"                                      \
  "  } else {\n"                                                                       \
  "    xb = (xb - u_xcenter) * u_xscale + u_xcenter;\n"                                \
  "  }\n"                                                                              \
  "  return vec2((xb + u_shift + u_xoff) / u_xhalf - 1.0, (pos.y + u_shift) / 256.0 - 1.0);\n" \
  "}\n"

// Row 0 maps to -1 and row 512 to +1, so VRAM's top row is the target's lowest row. A negative
// u_xscale keeps a centre band and stretches only what lies beyond it: with u_xhalf 200, u_xcenter
// 160 and u_xscale -1.25 the band is 0 to 320, so x 340 moves to 320 + 20 * 1.25 = 345 while x 160
// stays put. Uniforms start at 0 after a link, so u_xhalf must be set before drawing because it is
// a divisor, and an u_xscale of 0 would collapse every x onto u_xcenter.
const char* const kGeometryVs = "#version 330\n" PSX_GLSL_VRAM_POSITION R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
noperspective out vec4 v_col;
void main() {
  gl_Position = vec4(vram_ndc(a_pos), 0.0, 1.0);
  v_col = a_col;
}
)";

// The flat outputs come from one vertex of the triangle, so all its vertices should carry the same
// page, palette, depth and limits. They arrive as floats and are rounded by floor(x + 0.5) to
// recover the integers. With q = 0.5, w is 2 and the position is multiplied by 2, so the later
// division by w puts the vertex back where it was. Colour and the affine coordinate are
// noperspective, so that w does not bend them.
const char* const kTexturedVs = "#version 330\n" PSX_GLSL_VRAM_POSITION R"(
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
layout(location = 3) in vec2 a_page;
layout(location = 4) in vec2 a_clut;
layout(location = 5) in float a_depth;
layout(location = 6) in float a_raw;
layout(location = 7) in vec4 a_limits;
layout(location = 8) in float a_semi;
layout(location = 9) in float a_q;
noperspective out vec2 v_uv_affine;
smooth out vec2 v_uv_persp;
noperspective out vec4 v_col;
flat out ivec2 v_page;
flat out ivec2 v_clut;
flat out int v_depth;
flat out int v_raw;
flat out int v_semi;
flat out ivec4 v_limits;
flat out int v_persp;
void main() {
  vec2 ndc = vram_ndc(a_pos);
  // A positive q draws at the same place with w = 1/q, so the smooth
  // coordinate varies perspective-correctly.
  float w = a_q > 0.0 ? 1.0 / a_q : 1.0;
  gl_Position = vec4(ndc * w, 0.0, w);
  v_uv_affine = a_uv;
  v_uv_persp = a_uv;
  v_col = a_col;
  v_page = ivec2(floor(a_page + 0.5));
  v_clut = ivec2(floor(a_clut + 0.5));
  v_depth = int(floor(a_depth + 0.5));
  v_raw = int(floor(a_raw + 0.5));
  v_semi = int(floor(a_semi + 0.5));
  v_limits = ivec4(floor(a_limits + 0.5));
  v_persp = a_q > 0.0 ? 1 : 0;
}
)";

// Native pixel positions onto the 1024 x 512 target, with the same shift.
const char* const kNativePixelVs = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() {
  gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// ---- Fragment stages ----

#define PSX_GLSL_SCANLINES                                                     \
  "uniform int u_scanline;\n"                                                  \
  "uniform float u_scanline_strength, u_scanline_lines, u_scanline_scale;\n"   \
  "vec3 scanlines(vec3 c, float vy) {\n"                                       \
  "  if (u_scanline == 0) return c;\n"                                         \
  "  float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"                  \
  "  if (gate <= 0.0) return c;\n"                                             \
  "  float beam = sin(3.14159265 * fract(vy * u_scanline_lines));\n"           \
  "  return c * (1.0 - u_scanline_strength * gate * (1.0 - beam));\n"          \
  "}\n"

const char* const kPresentFs = "#version 330\n" PSX_GLSL_SCANLINES R"(
uniform sampler2D u_tex;
uniform vec4 u_uv_rect;
uniform vec2 u_tex_size;
uniform vec2 u_sharp_scale;
uniform int u_sharp;
in vec2 v_uv;
out vec4 frag;

// Catmull-Rom from nine bilinear taps.
vec4 bicubic(vec2 uv) {
  vec2 sp = uv * u_tex_size;
  vec2 t1 = floor(sp - 0.5) + 0.5;
  vec2 f = sp - t1;
  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
  vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
  vec2 w3 = f * f * (-0.5 + 0.5 * f);
  vec2 w12 = w1 + w2;
  vec2 t0 = (t1 - 1.0) / u_tex_size;
  vec2 t12 = (t1 + w2 / w12) / u_tex_size;
  vec2 t3 = (t1 + 2.0) / u_tex_size;
  vec4 c = texture(u_tex, vec2(t0.x, t0.y)) * w0.x * w0.y;
  c += texture(u_tex, vec2(t12.x, t0.y)) * w12.x * w0.y;
  c += texture(u_tex, vec2(t3.x, t0.y)) * w3.x * w0.y;
  c += texture(u_tex, vec2(t0.x, t12.y)) * w0.x * w12.y;
  c += texture(u_tex, vec2(t12.x, t12.y)) * w12.x * w12.y;
  c += texture(u_tex, vec2(t3.x, t12.y)) * w3.x * w12.y;
  c += texture(u_tex, vec2(t0.x, t3.y)) * w0.x * w3.y;
  c += texture(u_tex, vec2(t12.x, t3.y)) * w12.x * w3.y;
  c += texture(u_tex, vec2(t3.x, t3.y)) * w3.x * w3.y;
  return c;
}

// Bilinear only across a band at each texel's edge, as wide as one output
// pixel.
vec4 sharp_bilinear(vec2 uv) {
  vec2 scale = max(u_sharp_scale, vec2(1.0));
  vec2 texel = uv * u_tex_size;
  vec2 tf = floor(texel);
  vec2 cd = texel - tf - 0.5;
  vec2 band = 0.5 - 0.5 / scale;
  vec2 f = (cd - clamp(cd, -band, band)) * scale + 0.5;
  vec2 lo = min(u_uv_rect.xy, u_uv_rect.zw), hi = max(u_uv_rect.xy, u_uv_rect.zw);
  return texture(u_tex, clamp((tf + f) / u_tex_size, lo, hi));
}

void main() {
  vec4 c;
#ifdef PSX_SHARPENING
  if (u_sharp == 2) c = bicubic(v_uv);
  else if (u_sharp == 1) c = sharp_bilinear(v_uv);
  else
#endif
  c = texture(u_tex, v_uv);
#ifdef PSX_NO_SCANLINES
  frag = c;
#else
  frag = vec4(scanlines(c.rgb, v_uv.y), c.a);
#endif
}
)";

const char* const kBlendFs = "#version 330\n" PSX_GLSL_SCANLINES R"(
uniform sampler2D u_prev, u_curr;
uniform float u_alpha;
uniform int u_blend_mode;
in vec2 v_uv;
out vec4 frag;
void main() {
  vec4 prev = texture(u_prev, v_uv), curr = texture(u_curr, v_uv);
  float alpha = u_alpha;
  if (u_blend_mode == 1) {
    // Strongly changed pixels snap to the nearer frame.
    vec3 d = abs(prev.rgb - curr.rgb);
    float change = max(d.r, max(d.g, d.b));
    float safe = 1.0 - smoothstep(0.08, 0.20, change);
    alpha = mix(step(0.5, u_alpha), u_alpha, safe);
  }
  vec4 c = mix(prev, curr, alpha);
  frag = vec4(scanlines(c.rgb, v_uv.y), c.a);
}
)";

// Vertex alpha passes through untouched and ends up as the mask bit, since the blit, pack and
// stencil stages read an alpha of 0.5 or more as set.
const char* const kFlatFs = R"(#version 330
noperspective in vec4 v_col;
out vec4 frag;
void main() { frag = v_col; }
)";

// The integer VRAM fetch: palettes, texture window or sampling limits,
// semi-transparency passes and the dual-source blend factor.
const char* const kTexturedFs = R"(#version 330
uniform usampler2D u_vram;
uniform int u_semipass, u_semimode, u_maskset, u_filter;
uniform ivec4 u_twin;
uniform float u_shift;
noperspective in vec2 v_uv_affine;
smooth in vec2 v_uv_persp;
noperspective in vec4 v_col;
flat in ivec2 v_page;
flat in ivec2 v_clut;
flat in int v_depth;
flat in int v_raw;
flat in int v_semi;
flat in ivec4 v_limits;
flat in int v_persp;
out vec4 frag;
out vec4 blend_factor;

int vram_at(int x, int y) { return int(texelFetch(u_vram, ivec2(x & 1023, y & 511), 0).r); }

// One path for every depth, so a fragment makes two fetches whatever its
// primitive's depth: 4-bit texels are 4 to a word, 8-bit 2, 15-bit 1.
int fetch(int u, int v) {
  u &= 255;
  v &= 255;
  if (u_twin.x != 0 || u_twin.y != 0) {
    u = (u & ~(u_twin.x * 8)) | ((u_twin.z & u_twin.x) * 8);
    v = (v & ~(u_twin.y * 8)) | ((u_twin.w & u_twin.y) * 8);
  } else {
    u = clamp(u, v_limits.x, v_limits.z);
    v = clamp(v, v_limits.y, v_limits.w);
  }
  int shift = 2 - v_depth;             // texels per word: 1 << shift
  int w = vram_at(v_page.x + (u >> shift), v_page.y + v);
#ifdef PSX_DIRECT_ONLY
  return w;
#else
  int bits = 16 >> shift;              // 4 or 8 for palettes
  int index = (w >> ((u & ((1 << shift) - 1)) * bits)) & ((1 << bits) - 1);
  int texel = vram_at(v_clut.x + index, v_clut.y);
  return v_depth == 2 ? w : texel;
#endif
}

vec3 rgb_of(int t) { return vec3(t & 31, (t >> 5) & 31, (t >> 10) & 31) / 31.0; }

void main() {
  vec2 uv = v_persp != 0 ? v_uv_persp : v_uv_affine;
  vec3 rgb;
  float stp;
#ifdef PSX_FILTERING
  if (u_filter != 0) {
    // Bilinear that keeps cut-out edges: transparent texels weigh nothing.
    uv += u_shift;
    int iu = int(floor(uv.x)), iv = int(floor(uv.y));
    float fx = uv.x - float(iu) - 0.5, fy = uv.y - float(iv) - 0.5;
    int sx = fx < 0.0 ? -1 : 1, sy = fy < 0.0 ? -1 : 1;
    fx = abs(fx);
    fy = abs(fy);
    int c00 = fetch(iu, iv);
    if (c00 == 0) discard;
    int c10 = fetch(iu + sx, iv), c01 = fetch(iu, iv + sy), c11 = fetch(iu + sx, iv + sy);
    float w00 = (1.0 - fx) * (1.0 - fy);
    float w10 = c10 == 0 ? 0.0 : fx * (1.0 - fy);
    float w01 = c01 == 0 ? 0.0 : (1.0 - fx) * fy;
    float w11 = c11 == 0 ? 0.0 : fx * fy;
    float sum = w00 + w10 + w01 + w11;
    rgb = (rgb_of(c00) * w00 + rgb_of(c10) * w10 + rgb_of(c01) * w01 + rgb_of(c11) * w11) / sum;
    float s = (float((c00 >> 15) & 1) * w00 + float((c10 >> 15) & 1) * w10 + float((c01 >> 15) & 1) * w01 +
               float((c11 >> 15) & 1) * w11) / sum;
    stp = s >= 0.5 ? 1.0 : 0.0;
  } else
#endif
  {
    int t = fetch(int(floor(uv.x)), int(floor(uv.y)));
    if (t == 0) discard;
    rgb = rgb_of(t);
    stp = float((t >> 15) & 1);
  }
  if (u_semipass == 1 && stp > 0.5) discard;
  if (u_semipass == 2 && stp < 0.5) discard;
  if (v_raw == 0) rgb = clamp(rgb * v_col.rgb * 2.0, 0.0, 1.0);
  float d = 0.0;
  if (u_semimode == 4 && v_semi != 0 && stp > 0.5) {
    d = v_semi == 1 ? 0.5 : 1.0;
    if (v_semi == 1) rgb *= 0.5;
    else if (v_semi == 4) rgb *= 0.25;
  }
  frag = vec4(rgb, (stp > 0.5 || u_maskset == 1) ? 1.0 : 0.0);
  blend_factor = vec4(0.0, 0.0, 0.0, d);
}
)";

// Without stencil export, u_stp_pass 1 keeps the texels whose mask bit is clear and 2 those where
// it is set, so the two passes together cover each texel once; any other value keeps both kinds. A
// raw channel of 31 becomes 248 / 255, which the pack stage turns back into 248 >> 3 = 31, so
// words survive the round trip. u_src_div is a divisor and must be set before drawing; with 4,
// pixel 7 reads 7.5 / 4 = 1.875, hence texel 1.
const char* const kBlitFs = R"(#version 330
#ifdef PSX_BLIT_FROM_RAW
uniform usampler2D u_src;
#else
uniform sampler2D u_src;
#endif
uniform int u_stp_pass, u_maskset, u_src_div;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
  // The integer quotient p / u_src_div, through a float division that
  // vectorises: (p + 0.5) / d never lands on a whole number.
  ivec2 p = ivec2(floor(gl_FragCoord.xy / float(u_src_div)));
#ifdef PSX_BLIT_FROM_RAW
  // The 16-bit word as the 8-bit channels an RGBA8 copy of it would hold.
  uint t = texelFetch(u_src, p + u_src_off, 0).r;
  vec4 c = vec4(uvec4(t & 31u, (t >> 5) & 31u, (t >> 10) & 31u, 0u) << 3u) / 255.0;
  c.a = float(t >> 15);
#else
  vec4 c = texelFetch(u_src, p + u_src_off, 0);
#endif
  bool stp = c.a >= 0.5;
#ifdef PSX_STENCIL_EXPORT
  // Both kinds of texel in one pass: the new mask bit is the stencil value.
  gl_FragStencilRefARB = (stp || u_maskset != 0) ? 1 : 0;
#else
  if (u_stp_pass == 1 && stp) discard;
  if (u_stp_pass == 2 && !stp) discard;
#endif
  frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// The top-left sample of each S x S block, kept to 5 bits per channel.
const char* const kPackFs = R"(#version 330
uniform sampler2D u_hr;
uniform int u_scale;
out uvec4 frag;
void main() {
  vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
  uvec3 q = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
  frag = uvec4(q.r | (q.g << 5u) | (q.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u), 0u, 0u, 0u);
}
)";

// Writes stencil where the mask bit is set (colour writes are masked off).
const char* const kStencilFs = R"(#version 330
uniform sampler2D u_src;
out vec4 frag;
void main() {
  if (texelFetch(u_src, ivec2(gl_FragCoord.xy), 0).a < 0.5) discard;
  frag = vec4(0.0);
}
)";

// One line: the message and up to 1,024 bytes of a shader's or program's
// info log.
template <class GetLog>
void print_info_log(GetLog get, GLuint object, const char* message) {
  // The zero fill leaves a valid empty string if the driver writes no log, so the message still
  // prints on its own.
  char log[1024] = {0};
  get(object, sizeof log, nullptr, log);
  psx_log("%s%s\n", message, log);
}

// Returns a shader object that the caller must delete, or 0 after logging the error and deleting
// the object itself.
GLuint compile(GLenum type, const char* src) {
  const GLuint sh = gl.CreateShader(type);
  // The null length array tells GL that the source is null-terminated.
  gl.ShaderSource(sh, 1, &src, nullptr);
  gl.CompileShader(sh);
  GLint ok = 0;
  gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    print_info_log(gl.GetShaderInfoLog, sh, "GL shader compile failed: ");
    gl.DeleteShader(sh);
    return 0;
  }
  return sh;
}

// Gives -1 for a uniform that the program does not have or that the linker dropped as unused. The
// gl_uniform helpers skip such locations, so one struct can serve variants with different
// uniforms.
GLint loc(GLuint prog, const char* name) { return gl.GetUniformLocation(prog, name); }

// The fragment source with a line of defines after its version line.
std::string with_defines(const char* fs, const char* defines) {
  const std::string src(fs);
  // GLSL wants the version directive first, so the defines go right behind its newline: "#version
  // 330" is 12 characters, its newline sits at index 12 and the insertion point is 13. The source
  // must therefore begin with that line, and each define must bring its own newline.
  const size_t eol = src.find('\n') + 1;
  return src.substr(0, eol) + defines + src.substr(eol);
}

GlPresentUniforms present_uniforms(GLuint p) {
  // The values are matched to the struct by position, so this order must follow the field order of
  // GlPresentUniforms. The same holds for the other look-ups below.
  return {loc(p, "u_tex"),         loc(p, "u_uv_rect"), loc(p, "u_tex_size"),
          loc(p, "u_sharp_scale"), loc(p, "u_sharp"),   loc(p, "u_scanline"),
          loc(p, "u_scanline_strength"), loc(p, "u_scanline_lines"), loc(p, "u_scanline_scale")};
}

GlBlitUniforms blit_uniforms(GLuint b) {
  // The one-pass variants have no use for u_stp_pass, so its location may be -1 there.
  return {loc(b, "u_src"), loc(b, "u_stp_pass"), loc(b, "u_maskset"), loc(b, "u_src_div"), loc(b, "u_src_off"),
          loc(b, "u_shift")};
}

GlTexUniforms tex_uniforms(GLuint t) {
  // Locations differ per variant: u_filter, for example, only matters where PSX_FILTERING is
  // defined and may be -1 elsewhere.
  return {loc(t, "u_vram"),    loc(t, "u_semipass"), loc(t, "u_semimode"), loc(t, "u_twin"),
          loc(t, "u_maskset"), loc(t, "u_filter"),   loc(t, "u_xoff"),     loc(t, "u_xhalf"),
          loc(t, "u_xscale"),  loc(t, "u_xcenter"),  loc(t, "u_shift"),    loc(t, "u_tpage"),
          loc(t, "u_clut"),    loc(t, "u_depth"),    loc(t, "u_raw"),      loc(t, "u_limits")};
}

}  // namespace

// Compiles both stages, links them and returns the program, or 0 with the reason logged. A nonzero
// dual_source requires the fragment stage to declare outputs named frag and blend_factor.
GLuint build_program_ex(const char* vs, const char* fs, int dual_source) {
  const GLuint v = compile(GL_VERTEX_SHADER, vs);
  const GLuint f = compile(GL_FRAGMENT_SHADER, fs);
  // Both stages are compiled before either is checked, so one run logs the errors of both;
  // whichever did compile is released here.
  if (!v || !f) {
    if (v) gl.DeleteShader(v);
    if (f) gl.DeleteShader(f);
    return 0;
  }
  const GLuint prog = gl.CreateProgram();
  gl.AttachShader(prog, v);
  gl.AttachShader(prog, f);
  // Both outputs go to colour buffer 0: index 0 is the colour and index 1 the second source that
  // blending can use as a factor. The bindings take effect only at the next link, so they must
  // come before LinkProgram.
  if (dual_source) {
    gl.BindFragDataLocationIndexed(prog, 0, 0, "frag");
    gl.BindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
  }
  gl.LinkProgram(prog);
  // Deleting an attached shader only marks it; GL frees it once the program that holds it is gone.
  gl.DeleteShader(v);
  gl.DeleteShader(f);
  GLint ok = 0;
  gl.GetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    print_info_log(gl.GetProgramInfoLog, prog, "GL program link failed: ");
    return 0;
  }
  return prog;
}

// Builds the four programs that put pictures on the window. Returns 1 only if all of them linked,
// and looks up uniforms only then, so after a 0 the location structs must not be relied on. Needs
// a current context with the GL functions loaded.
int gl_shaders_build_present(void) {
  // Held in a named string so that the pointer from c_str stays valid throughout the build.
  const std::string sharp = with_defines(kPresentFs, "#define PSX_SHARPENING\n");
  s_present_prog = build_program_ex(kFullscreenUvVs, sharp.c_str(), 0);
  // With neither macro defined this variant samples once and still applies scanlines, which keeps
  // the filter branches out of the common case.
  g_present_plain_prog = build_program_ex(kFullscreenUvVs, kPresentFs, 0);
  const std::string copy = with_defines(kPresentFs, "#define PSX_NO_SCANLINES\n");
  g_present_copy_prog = build_program_ex(kFullscreenUvVs, copy.c_str(), 0);
  s_interp_prog = build_program_ex(kFullscreenUvVs, kBlendFs, 0);
  if (!s_present_prog || !g_present_plain_prog || !g_present_copy_prog || !s_interp_prog) return 0;
  u_present = present_uniforms(s_present_prog);
  u_present_plain = present_uniforms(g_present_plain_prog);
  u_present_copy = present_uniforms(g_present_copy_prog);
  const GLuint b = s_interp_prog;
  u_blend = {loc(b, "u_scanline"), loc(b, "u_scanline_strength"), loc(b, "u_scanline_lines"),
             loc(b, "u_scanline_scale"), loc(b, "u_prev"), loc(b, "u_curr"),
             loc(b, "u_alpha"), loc(b, "u_uv_rect"), loc(b, "u_blend_mode")};
  return 1;
}

// Builds the programs that draw into and convert VRAM images: flat, textured, blit, pack and
// stencil. Every build is attempted even after a failure, so all the logs appear in one run, and
// the result is judged once at the end.
int gl_shaders_build_raster(void) {
  s_geo_prog = build_program_ex(kGeometryVs, kFlatFs, 0);
  bool tex_ok = true;
  for (int k = 0; k < GL_TEX_VARIANTS; ++k) {
    // PSX_FILTERING only compiles the bilinear branch in; u_filter still has to be nonzero to take
    // it. PSX_DIRECT_ONLY returns the fetched word without a palette look-up. The palette path it
    // removes works like this: at depth 0 the shift is 2, so u = 5 reads word 1 and takes its bits
    // 4 to 7 as the palette index.
    const std::string fs = with_defines(kTexturedFs, std::string((k & GL_TEX_FILTER) ? "#define PSX_FILTERING\n" : "")
                                                         .append((k & GL_TEX_DIRECT) ? "#define PSX_DIRECT_ONLY\n" : "")
                                                         .c_str());
    // The textured stage writes blend_factor too, so it is the one program family linked with two
    // sources.
    g_tex_progs[k] = build_program_ex(kTexturedVs, fs.c_str(), 1);
    tex_ok = tex_ok && g_tex_progs[k];
  }
  // The one-pass blits are optional: without the extension every blit
  // takes two passes.
  const bool export_ok = SDL_GL_ExtensionSupported("GL_ARB_shader_stencil_export");
  bool blit_ok = true;
  for (int k = 0; k < GL_BLIT_VARIANTS; ++k) {
    // Cleared first so that a skipped variant reads as missing, even if an earlier build had
    // filled the slot.
    g_blit_progs[k] = 0;
    if ((k & GL_BLIT_ONE_PASS) && !export_ok) continue;
    // The extension directive has to precede any ordinary GLSL code, and with_defines puts it
    // straight after the version line, ahead of the source's own declarations.
    std::string defines = (k & GL_BLIT_ONE_PASS)
                              ? "#extension GL_ARB_shader_stencil_export : require\n#define PSX_STENCIL_EXPORT\n"
                              : "";
    if (k & GL_BLIT_FROM_RAW) defines += "#define PSX_BLIT_FROM_RAW\n";
    g_blit_progs[k] = build_program_ex(kNativePixelVs, with_defines(kBlitFs, defines.c_str()).c_str(), 0);
    // Only the two-pass variants count towards success. A one-pass variant that fails to build
    // stays 0, and gl_use_blit_program then picks its two-pass counterpart.
    if (!(k & GL_BLIT_ONE_PASS)) blit_ok = blit_ok && g_blit_progs[k];
  }
  // Pack reads the source at gl_FragCoord times the scale, so at scale 4 pixel (10, 5) takes texel
  // (40, 20). Its output is an unsigned integer, so the target needs an unsigned integer format.
  s_pack_prog = build_program_ex(kFullscreenVs, kPackFs, 0);
  s_stencil_prog = build_program_ex(kFullscreenVs, kStencilFs, 0);
  if (!s_geo_prog || !tex_ok || !blit_ok || !s_pack_prog || !s_stencil_prog) return 0;
  const GLuint g = s_geo_prog;
  u_geo = {loc(g, "u_xoff"), loc(g, "u_xhalf"), loc(g, "u_xscale"), loc(g, "u_xcenter"), loc(g, "u_shift")};
  for (int k = 0; k < GL_TEX_VARIANTS; ++k) u_tex_variants[k] = tex_uniforms(g_tex_progs[k]);
  // Missing variants are skipped, because asking for a uniform of program 0 is a GL error.
  for (int k = 0; k < GL_BLIT_VARIANTS; ++k)
    if (g_blit_progs[k]) u_blit_variants[k] = blit_uniforms(g_blit_progs[k]);
  u_pack = {loc(s_pack_prog, "u_hr"), loc(s_pack_prog, "u_scale")};
  u_stencil = {loc(s_stencil_prog, "u_src")};
  return 1;
}

// Makes the cheapest program that can do the job current and returns its locations. With sharp at
// 0 the scanlines flag chooses between the copy and plain variants. With any other value the flag
// is ignored here, and u_scanline alone decides whether lines are drawn.
const GlPresentUniforms* gl_use_present_program(int sharp, int scanlines) {
  if (sharp == 0 && !scanlines) {
    gl.UseProgram(g_present_copy_prog);
    return &u_present_copy;
  }
  if (sharp == 0) {
    gl.UseProgram(g_present_plain_prog);
    return &u_present_plain;
  }
  gl.UseProgram(s_present_prog);
  // Set after UseProgram, since a uniform call writes to the current program. A value of 1 means
  // sharp bilinear, 2 means bicubic and other nonzero values fall back to a plain sample.
  gl_uniform1i(u_present.sharp, sharp);
  return &u_present;
}

// The one_pass argument is a request, not a guarantee. When the two-pass variant is chosen,
// covering both kinds of texel takes two draws, with u_stp_pass at 1 and then at 2.
const GlBlitUniforms* gl_use_blit_program(int one_pass, int from_raw) {
  int k = from_raw ? GL_BLIT_FROM_RAW : 0;
  // The flag is added only if that exact combination was built, so the index never points at an
  // empty one-pass slot.
  if (one_pass && g_blit_progs[k | GL_BLIT_ONE_PASS]) k |= GL_BLIT_ONE_PASS;
  gl.UseProgram(g_blit_progs[k]);
  return &u_blit_variants[k];
}

// Also 0 before gl_shaders_build_raster has run, since the table starts zeroed.
int gl_blit_one_pass(void) { return g_blit_progs[GL_BLIT_ONE_PASS] != 0; }

// Pass direct only when every primitive in the draw has depth 2 (15-bit texels): that variant
// would show palette indices as colours.
const GlTexUniforms* gl_use_tex_program(int filter, int direct) {
  const int k = (filter ? GL_TEX_FILTER : 0) | (direct ? GL_TEX_DIRECT : 0);
  gl.UseProgram(g_tex_progs[k]);
  return &u_tex_variants[k];
}

// Finds the locations for a program the caller already holds, without changing the current
// program. An unknown name yields the set of variant 0.
const GlTexUniforms* gl_tex_program_uniforms(GLuint prog) {
  for (int k = 0; k < GL_TEX_VARIANTS; ++k)
    if (g_tex_progs[k] == prog) return &u_tex_variants[k];
  return &u_tex_variants[0];
}

// Writes to the current program, so select it first. The check skips uniforms absent from the
// chosen variant and saves a driver call that GL would ignore anyway.
void gl_uniform1i(GLint l, int v) {
  if (l >= 0) gl.Uniform1i(l, v);
}
void gl_uniform1f(GLint l, float v) {
  if (l >= 0) gl.Uniform1f(l, v);
}
void gl_uniform2f(GLint l, float a, float b) {
  if (l >= 0) gl.Uniform2f(l, a, b);
}
void gl_uniform4f(GLint l, float a, float b, float c, float d) {
  if (l >= 0) gl.Uniform4f(l, a, b, c, d);
}
// Integer vectors such as u_src_off need the integer calls; setting them through a float call is a
// GL error and leaves the old value in place.
void gl_uniform2i(GLint l, int a, int b) {
  if (l >= 0) gl.Uniform2i(l, a, b);
}
void gl_uniform4i(GLint l, int a, int b, int c, int d) {
  if (l >= 0) gl.Uniform4i(l, a, b, c, d);
}
