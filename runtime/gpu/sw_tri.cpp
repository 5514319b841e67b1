// Triangle operations of the software renderer: flat, Gouraud, textured and
// shaded textured. Each triangle is rasterized into VRAM, the hi-res copy and
// the current native-wide surface by one scanline walker whose coverage is
// exact integer arithmetic (32.32 edges, samples on integer coordinates, a
// top-left rule); colours and texture coordinates are interpolated in single
// precision with the truncations that define the result.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/gpu/sw_raster.h"

int32_t g_precise_valid = 0;
int32_t g_precise_x16[3] = {}, g_precise_y16[3] = {};
int32_t g_perspective_valid = 0;
float g_perspective_q[3] = {};
int32_t g_perspective_triangles = 0;

extern "C" void sw_set_precise_triangle(int valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                                        int32_t y2) {
  g_precise_valid = valid != 0;
  g_precise_x16[0] = x0;
  g_precise_y16[0] = y0;
  g_precise_x16[1] = x1;
  g_precise_y16[1] = y1;
  g_precise_x16[2] = x2;
  g_precise_y16[2] = y2;
}

extern "C" void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
  g_perspective_q[0] = q0;
  g_perspective_q[1] = q1;
  g_perspective_q[2] = q2;
  g_perspective_valid = valid != 0 && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
  if (g_perspective_valid) ++g_perspective_triangles;
}

extern "C" int sw_perspective_triangle_count(void) { return g_perspective_triangles; }

namespace {

// A channel's step at span position i: trunc(((float)i / den) d).
inline int gouraud_step(int i, float den, float d) { return (int)(((float)i / den) * d); }

struct GouraudBreak {
  int at, value;  // the step is value from position at on
};

// Where one channel's step changes over positions [i0, i1): the step is
// monotonic in i (every operation of it is), so each new value begins at
// one position, which lies next to where the exact quotient reaches it.
// Appends the changes in order; returns how many.
int gouraud_breaks(int i0, int i1, float den, int d, GouraudBreak* out) {
  const float fd = (float)d;
  const int first = gouraud_step(i0, den, fd), last = gouraud_step(i1 - 1, den, fd);
  const int dir = last > first ? 1 : -1;
  int n = 0;
  for (int k = first + dir; k != last + dir; k += dir) {
    auto reached = [&](int i) {
      const int v = gouraud_step(i, den, fd);
      return dir > 0 ? v >= k : v <= k;
    };
    int at = (int)std::ceil((double)k * (double)den / (double)d);
    at = std::clamp(at, i0 + 1, i1 - 1);
    while (at > i0 + 1 && reached(at - 1)) --at;
    while (!reached(at)) ++at;
    out[n++] = GouraudBreak{at, k};
  }
  return n;
}

// Rows shorter than this are stepped.
constexpr int kRunsFrom = 32;

// A long row whose colours change little is a few runs of one colour: the
// runs' ends are found exactly and each run is filled whole. False (nothing
// drawn) when the row has too many runs for that to pay.
bool gouraud_runs(uint16_t* row, int x0, int x1, int left, float den, const int cl[3], const int cr[3],
                  const SwRule* rule, const uint16_t* end) {
  const int i0 = x0 - left, i1 = x1 - left, n = i1 - i0;
  if (n < kRunsFrom) return false;
  // About |d| n / den changes per channel (one more at most).
  int64_t changes = 3;
  for (int k = 0; k < 3; ++k) {
    const int d = std::abs(cr[k] - cl[k]);
    if (d > 31) return false;  // not 5-bit channels
    changes += (int64_t)d * n;
  }
  if (16 * changes > (int64_t)n * (int64_t)den) return false;
  GouraudBreak breaks[3][32];
  int count[3], next[3] = {0, 0, 0}, value[3];
  for (int k = 0; k < 3; ++k) {
    count[k] = gouraud_breaks(i0, i1, den, cr[k] - cl[k], breaks[k]);
    value[k] = gouraud_step(i0, den, (float)(cr[k] - cl[k]));
  }
  const bool plain = !rule->check && !rule->blend;
  for (int i = i0; i < i1;) {
    int stop = i1;
    for (int k = 0; k < 3; ++k) {
      while (next[k] < count[k] && breaks[k][next[k]].at <= i) value[k] = breaks[k][next[k]++].value;
      if (next[k] < count[k]) stop = std::min(stop, breaks[k][next[k]].at);
    }
    const uint16_t colour = (uint16_t)(sw_clamp31(cl[0] + value[0]) | (sw_clamp31(cl[1] + value[1]) << 5) |
                                       (sw_clamp31(cl[2] + value[2]) << 10));
    uint16_t* p = row + left + i;
    if (plain)
      sw_fill_row(p, stop - i, (uint16_t)(colour | rule->set));
    else
      sw_rule_row(p, stop - i, colour, end);
    i = stop;
  }
  return true;
}

}  // namespace

void sw_gouraud_row(uint16_t* row, int x0, int x1, int left, int right, const int cl[3], const int cr[3],
                    const SwRule* rule, const uint16_t* end) {
  if (x1 - x0 >= kRunsFrom && gouraud_runs(row, x0, x1, left, (float)(right - left), cl, cr, rule, end)) return;
  sw_gouraud_steps(row, x0, x1, left, right, cl, cr, rule, end);
}

namespace {

constexpr int64_t kOne = int64_t(1) << 32;

// An edge in 32.32 fixed point. The step's magnitude is rounded up and the
// start sits just below the next integer, so the row's x is the first pixel
// whose sample point is on or right of the edge.
struct Edge {
  int64_t origin;
  int64_t step;
  int ya;

  void init(int xa, int y_a, int xb, int yb) {
    const int64_t dy = yb - y_a, dx = xb - xa;
    const int64_t bias = dx > 0 ? dy - 1 : (dx < 0 ? 1 - dy : 0);
    step = (dx * kOne + bias) / dy;
    origin = xa * kOne + 0xFFFFF800LL;
    ya = y_a;
  }
  int x_at(int y) const { return (int)((origin + step * (y - ya)) >> 32); }
};

struct Walk {
  int top, mid, bot;  // vertex indices by y
  int y_top, y_mid, y_bot;
  int y_begin, y_end;  // rows visited: [y_begin, y_end)
  int x_min, x_max;    // columns visited, inclusive
  Edge lng, upper, lower;
  float rows_long, rows_upper, rows_lower;  // the edges' heights (0 counts as 1)
};

// One row of a triangle: its unclipped ends and the columns visited.
struct Row {
  int left, right;
  int x0, x1;  // [x0, x1)
  bool long_left;
  bool upper;
};

bool walk_init(const RasterTarget* t, const int xs[3], const int ys[3], Walk* w) {
  int a = 0, b = 1, c = 2;
  if (ys[b] < ys[a]) std::swap(a, b);
  if (ys[c] < ys[b]) std::swap(b, c);
  if (ys[b] < ys[a]) std::swap(a, b);
  w->top = a;
  w->mid = b;
  w->bot = c;
  w->y_top = ys[a];
  w->y_mid = ys[b];
  w->y_bot = ys[c];
  if (w->y_bot == w->y_top) return false;
  // The bottom row is not drawn; negative rows and rows outside the clip
  // are skipped.
  w->y_begin = std::max(w->y_top, std::max(t->clip_y1, 0));
  w->y_end = std::min(w->y_bot, std::min(t->clip_y2 + 1, t->height));
  if (w->y_begin >= w->y_end) return false;
  w->x_min = std::max(t->clip_x1, 0);
  w->x_max = std::min(t->clip_x2, t->width - 1);
  if (w->x_min > w->x_max) return false;
  w->rows_long = (float)(w->y_bot - w->y_top);
  w->rows_upper = (float)std::max(w->y_mid - w->y_top, 1);
  w->rows_lower = (float)std::max(w->y_bot - w->y_mid, 1);
  w->lng.init(xs[a], ys[a], xs[c], ys[c]);
  if (w->y_mid > w->y_top) w->upper.init(xs[a], ys[a], xs[b], ys[b]);
  if (w->y_bot > w->y_mid) w->lower.init(xs[b], ys[b], xs[c], ys[c]);
  return true;
}

inline bool walk_row(const Walk& w, int y, Row* r) {
  r->upper = y < w.y_mid;
  const int xl = w.lng.x_at(y);
  const int xs = r->upper ? w.upper.x_at(y) : w.lower.x_at(y);
  r->long_left = xl <= xs;
  r->left = r->long_left ? xl : xs;
  r->right = r->long_left ? xs : xl;
  r->x0 = std::max(r->left, w.x_min);
  r->x1 = std::min(r->right, w.x_max + 1);
  return r->x0 < r->x1;
}

// Row positions along the long edge and along the current short edge.
inline float t_long(const Walk& w, int y) { return (float)(y - w.y_top) / w.rows_long; }

inline float t_short(const Walk& w, int y, bool upper) {
  return upper ? (float)(y - w.y_top) / w.rows_upper : (float)(y - w.y_mid) / w.rows_lower;
}

// s[i] = (rel0 + i) / den for the chunk, rounded up to whole groups of 4.
inline void span_s(int rel0, int n, float den, float* s) {
#if defined(__SSE2__)
  const __m128 vden = _mm_set1_ps(den);
  __m128i vi = _mm_add_epi32(_mm_set1_epi32(rel0), _mm_setr_epi32(0, 1, 2, 3));
  const __m128i four = _mm_set1_epi32(4);
  for (int i = 0; i < n; i += 4) {
    _mm_storeu_ps(s + i, _mm_div_ps(_mm_cvtepi32_ps(vi), vden));
    vi = _mm_add_epi32(vi, four);
  }
#else
  for (int i = 0; i < n; ++i) s[i] = (float)(rel0 + i) / den;
#endif
}

// out[i] = trunc(a + s[i] (b - a)).
inline void span_lerp_trunc(const float* s, int n, float a, float b, int32_t* out) {
  const float d = b - a;
#if defined(__SSE2__)
  const __m128 va = _mm_set1_ps(a), vd = _mm_set1_ps(d);
  for (int i = 0; i < n; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_cvttps_epi32(_mm_add_ps(va, _mm_mul_ps(_mm_loadu_ps(s + i), vd))));
#else
  for (int i = 0; i < n; ++i) out[i] = (int32_t)(a + s[i] * d);
#endif
}

// out[i] = a + s[i] (b - a).
inline void span_lerp(const float* s, int n, float a, float b, float* out) {
  const float d = b - a;
#if defined(__SSE2__)
  const __m128 va = _mm_set1_ps(a), vd = _mm_set1_ps(d);
  for (int i = 0; i < n; i += 4) _mm_storeu_ps(out + i, _mm_add_ps(va, _mm_mul_ps(_mm_loadu_ps(s + i), vd)));
#else
  for (int i = 0; i < n; ++i) out[i] = a + s[i] * d;
#endif
}

inline uint16_t* target_row(const RasterTarget* t, int y) { return t->pixels + (intptr_t)y * t->width; }

inline void mark_row(const RasterTarget* t, int y) {
  if (t->pixels == g_vram) gpu_vram_dirty_mark_row(y);
}

// ---- Flat ----

void raster_flat_triangle(const RasterTarget* t, const int xs[3], const int ys[3], uint16_t colour) {
  Walk w;
  if (!walk_init(t, xs, ys, &w)) return;
  const bool plain = sw_plain_writes();
  const uint16_t word = (uint16_t)(colour | (g_mask_set_bit ? 0x8000 : 0));
  const uint16_t* end = sw_target_end(t);
  for (int y = w.y_begin; y < w.y_end; ++y) {
    Row r;
    if (!walk_row(w, y, &r)) continue;
    uint16_t* row = target_row(t, y);
    if (plain) {
      sw_fill_row(row + r.x0, r.x1 - r.x0, word);
    } else {
      sw_rule_row(row + r.x0, r.x1 - r.x0, colour, end);
    }
    mark_row(t, y);
  }
}

// ---- Gouraud ----

// c + trunc(t d) for the three channels of an edge.
struct EdgeColour {
  alignas(16) int32_t c[4];
  alignas(16) float d[4];

  void init(const int* from, const int* to) {
    for (int k = 0; k < 4; ++k) {
      c[k] = k < 3 ? from[k] : 0;
      d[k] = k < 3 ? (float)(to[k] - from[k]) : 0.0f;
    }
  }
  void at(float t, int32_t* out) const {
#if defined(SW_WIDE)
    const __m128i v = _mm_cvttps_epi32(_mm_mul_ps(_mm_set1_ps(t), _mm_load_ps(d)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(c)), v));
#else
    for (int k = 0; k < 4; ++k) out[k] = c[k] + (int32_t)(t * d[k]);
#endif
  }
};

void raster_gouraud_triangle(const RasterTarget* t, const int xs[3], const int ys[3], const int cs[3][3]) {
  Walk w;
  if (!walk_init(t, xs, ys, &w)) return;
  const int T = w.top, M = w.mid, B = w.bot;
  const SwRule rule = sw_rule_now();
  const uint16_t* end = sw_target_end(t);
  EdgeColour lng, upper, lower;
  lng.init(cs[T], cs[B]);
  upper.init(cs[T], cs[M]);
  lower.init(cs[M], cs[B]);
  for (int y = w.y_begin; y < w.y_end; ++y) {
    Row r;
    if (!walk_row(w, y, &r)) continue;
    alignas(16) int32_t cl[4], cr[4];
    lng.at(t_long(w, y), r.long_left ? cl : cr);
    (r.upper ? upper : lower).at(t_short(w, y, r.upper), r.long_left ? cr : cl);
    sw_gouraud_row(target_row(t, y), r.x0, r.x1, r.left, r.right, cl, cr, &rule, end);
    mark_row(t, y);
  }
}

// ---- Textured ----

// What a textured triangle draws with, the same for every target.
struct TexPrim {
  SwTexture tex;
  int filter;
  int raw;
  int mr, mg, mb;  // modulation factors of the plain textured kind
  int shaded;      // per-vertex colours are the factors
  int persp;
  float q[3];
};

// The attributes at the top and middle vertex and their differences along
// the long, upper and lower edges.
struct TexEdges {
  alignas(16) float top[SW_ATTRS], mid[SW_ATTRS];
  alignas(16) float d_long[SW_ATTRS], d_upper[SW_ATTRS], d_lower[SW_ATTRS];
};

// e = a + t d for every attribute.
inline void edge_values(const float* a, const float* d, float t, float* e) {
#if defined(SW_WIDE)
  const __m128 vt = _mm_set1_ps(t);
  for (int k = 0; k < SW_ATTRS; k += 4)
    _mm_store_ps(e + k, _mm_add_ps(_mm_load_ps(a + k), _mm_mul_ps(vt, _mm_load_ps(d + k))));
#else
  for (int k = 0; k < SW_ATTRS; ++k) e[k] = a[k] + t * d[k];
#endif
}

// A filtered row, a chunk at a time: the sample positions (and factors)
// first, then the chunk's writer.
bool filtered_row(uint16_t* row, const Row& r, const SwTexSpan& sp, float d, bool persp, int mod,
                  SwFilteredWriteFn write, SwTexRow* tr) {
  alignas(16) float s[SW_CHUNK];
  alignas(16) float fu[SW_CHUNK], fv[SW_CHUNK];
  alignas(16) int32_t f[3][SW_CHUNK];
  tr->f = f;
  const float* al = sp.l;
  const float* ar = sp.r;
  bool wrote = false;
  for (int x = r.x0; x < r.x1; x += SW_CHUNK) {
    const int n = std::min<int>(SW_CHUNK, r.x1 - x);
    // The writers read the factors up to n rounded up to 8.
    const int n8 = (n + 7) & ~7;
    span_s(x - r.left, n8, sp.den, s);
    if (mod == SW_MOD_PIXEL) {
      for (int k = 0; k < 3; ++k) {
        span_lerp_trunc(s, n8, al[SW_A_R + k], ar[SW_A_R + k], f[k]);
      }
    }
    span_lerp(s, n, al[SW_A_U], ar[SW_A_U], fu);
    span_lerp(s, n, al[SW_A_V], ar[SW_A_V], fv);
    if (persp) {
      for (int i = 0; i < n; ++i) {
        const float q = al[SW_A_Q] + s[i] * (ar[SW_A_Q] - al[SW_A_Q]);
        if (q > 1e-12f) {
          fu[i] = (al[SW_A_UQ] + s[i] * (ar[SW_A_UQ] - al[SW_A_UQ])) / q;
          fv[i] = (al[SW_A_VQ] + s[i] * (ar[SW_A_VQ] - al[SW_A_VQ])) / q;
        }
      }
    }
    const int n4 = (n + 3) & ~3;
    for (int i = 0; i < n4; ++i) {
      fu[i] += d;
      fv[i] += d;
    }
    wrote |= write(row + x, n, fu, fv, tr);
  }
  return wrote;
}

void raster_tex_triangle(const RasterTarget* t, const int xs[3], const int ys[3], const int us[3], const int vs[3],
                         const int cs[3][3], const TexPrim& p) {
  Walk w;
  if (!walk_init(t, xs, ys, &w)) return;
  const int T = w.top, M = w.mid, B = w.bot;

  // Attributes a row does not use stay 0.
  float attr[SW_ATTRS][3] = {};
  for (int i = 0; i < 3; ++i) {
    attr[SW_A_U][i] = (float)us[i];
    attr[SW_A_V][i] = (float)vs[i];
    if (p.shaded && !p.raw)
      for (int k = 0; k < 3; ++k) attr[SW_A_R + k][i] = (float)cs[i][k];
    if (p.persp) {
      attr[SW_A_Q][i] = p.q[i];
      attr[SW_A_UQ][i] = (float)us[i] * p.q[i];
      attr[SW_A_VQ][i] = (float)vs[i] * p.q[i];
    }
  }
  TexEdges e;
  for (int k = 0; k < SW_ATTRS; ++k) {
    e.top[k] = attr[k][T];
    e.mid[k] = attr[k][M];
    e.d_long[k] = attr[k][B] - attr[k][T];
    e.d_upper[k] = attr[k][M] - attr[k][T];
    e.d_lower[k] = attr[k][B] - attr[k][M];
  }

  const bool plain = sw_plain_writes();
  const int mod = p.raw ? SW_MOD_NONE : (p.shaded ? SW_MOD_PIXEL : sw_mod_kind(p.mr, p.mg, p.mb));
  const bool vram = t->pixels == g_vram;
  SwTexRow tr{&p.tex, p.mr, p.mg, p.mb, nullptr, sw_target_end(t), false};
  // The attributes of row y at its two ends.
  auto span_of = [&](int y, const Row& r, SwTexSpan* sp) {
    edge_values(e.top, e.d_long, t_long(w, y), r.long_left ? sp->l : sp->r);
    const float ts = t_short(w, y, r.upper);
    float* short_end = r.long_left ? sp->r : sp->l;
    if (r.upper)
      edge_values(e.top, e.d_upper, ts, short_end);
    else
      edge_values(e.mid, e.d_lower, ts, short_end);
    sp->left = r.left;
    sp->den = (float)(r.right - r.left);
  };

  if (p.filter) {
    const SwFilteredWriteFn filtered = sw_pick_filtered_write(p.tex.depth, plain, mod);
    const float d = sw_filter_offset(t->scale);
    for (int y = w.y_begin; y < w.y_end; ++y) {
      Row r;
      if (!walk_row(w, y, &r)) continue;
      SwTexSpan sp;
      span_of(y, r, &sp);
      tr.apart = !vram || sw_texture_reads_apart(&p.tex, t, y, r.x0, r.x1);
      if (filtered_row(target_row(t, y), r, sp, d, p.persp != 0, mod, filtered, &tr)) mark_row(t, y);
    }
    return;
  }

  // A shaded row whose colours are equal at both ends has those factors at
  // every pixel (s times a zero difference is zero): it takes the kernel of
  // constant factors, or none. Rows go to their kernel in batches, in order.
  SwTexSpanFn span[3] = {};
  span[mod] = sw_pick_tex_span(&p.tex, plain, mod, p.persp != 0);
  const int x_lo = std::min(xs[0], std::min(xs[1], xs[2])), x_hi = std::max(xs[0], std::max(xs[1], xs[2]));
  const bool all_apart = !vram || sw_texture_area_apart(&p.tex, t, w.y_begin, w.y_end, x_lo, x_hi + 1);
  // One more than a batch: the row being set up waits at its end while the
  // batch before it is drawn.
  SwTexSpan batch[SW_SPAN_BATCH + 1];
  int batch_y[SW_SPAN_BATCH + 1];
  int n = 0;
  SwTexSpanFn batch_fn = nullptr;
  auto flush = [&](bool carry) {
    if (n == 0) return;
    batch_fn(batch, n, &tr);
    if (vram)
      for (int i = 0; i < n; ++i)
        if (batch[i].wrote) gpu_vram_dirty_mark_row(batch_y[i]);
    if (carry) {
      batch[0] = batch[n];
      batch_y[0] = batch_y[n];
    }
    n = 0;
  };
  for (int y = w.y_begin; y < w.y_end; ++y) {
    Row r;
    if (!walk_row(w, y, &r)) continue;
    SwTexSpan& sp = batch[n];
    span_of(y, r, &sp);
    sp.row = target_row(t, y);
    sp.x0 = r.x0;
    sp.x1 = r.x1;
    sp.apart = all_apart || sw_texture_reads_apart(&p.tex, t, y, r.x0, r.x1);
    batch_y[n] = y;
    int row_mod = mod;
    if (mod == SW_MOD_PIXEL && sp.l[SW_A_R] == sp.r[SW_A_R] && sp.l[SW_A_G] == sp.r[SW_A_G] &&
        sp.l[SW_A_B] == sp.r[SW_A_B]) {
      const int fr = sw_clamp31((int)sp.l[SW_A_R]), fg = sw_clamp31((int)sp.l[SW_A_G]),
                fb = sw_clamp31((int)sp.l[SW_A_B]);
      row_mod = sw_mod_kind(fr, fg, fb);
      // The batch's factors are its kernel's: a row of other ones starts a new batch.
      if (row_mod == SW_MOD_CONST && (fr != tr.fr || fg != tr.fg || fb != tr.fb)) {
        flush(true);
        tr.fr = fr, tr.fg = fg, tr.fb = fb;
      }
    }
    if (!span[row_mod]) span[row_mod] = sw_pick_tex_span(&p.tex, plain, row_mod, p.persp != 0);
    if (span[row_mod] != batch_fn) {
      flush(true);
      batch_fn = span[row_mod];
    }
    if (++n == SW_SPAN_BATCH) flush(false);
  }
  flush(false);
}

// ---- Targets ----

// Rasterizes one triangle into VRAM, the hi-res copy and the current
// native-wide surface, with the vertices mapped into each.
template <class Raster>
void each_target(const int xs[3], const int ys[3], Raster&& raster) {
  RasterTarget t;
  sw_target_vram(&t);
  raster(&t, xs, ys);
  int tx[3], ty[3];
  if (sw_target_hires(&t)) {
    const int s = t.scale;
    for (int i = 0; i < 3; ++i) {
      tx[i] = g_precise_valid ? sw_scale_precise(g_precise_x16[i], s) : xs[i] * s;
      ty[i] = g_precise_valid ? sw_scale_precise(g_precise_y16[i], s) : ys[i] * s;
    }
    raster(&t, tx, ty);
  }
  if (sw_target_wide(&t)) {
    const int s = t.scale, k = sw_wide_shift();
    const bool stretch = !g_precise_valid && sw_wide_stretch_applies();
    for (int i = 0; i < 3; ++i) {
      if (g_precise_valid) {
        tx[i] = sw_scale_precise(g_precise_x16[i], s) + s * k;
        ty[i] = sw_scale_precise(g_precise_y16[i], s);
      } else {
        tx[i] = s * ((stretch ? sw_wide_stretch_x(xs[i]) : xs[i]) + k);
        ty[i] = s * ys[i];
      }
    }
    raster(&t, tx, ty);
  }
}

// The precise and perspective state belong to exactly one triangle.
inline void consume_triangle_state() {
  g_precise_valid = 0;
  g_perspective_valid = 0;
}

inline void split15(uint16_t c, int out[3]) {
  out[0] = c & 31;
  out[1] = (c >> 5) & 31;
  out[2] = (c >> 10) & 31;
}

inline void split24(uint32_t c, int out[3]) {
  out[0] = (int)((c >> 3) & 31);
  out[1] = (int)((c >> 11) & 31);
  out[2] = (int)((c >> 19) & 31);
}

inline bool zero_area(const int xs[3], const int ys[3]) {
  return (int64_t)(xs[1] - xs[0]) * (ys[2] - ys[0]) == (int64_t)(xs[2] - xs[0]) * (ys[1] - ys[0]);
}

void draw_textured(const int xs[3], const int ys[3], const int us[3], const int vs[3], const int cs[3][3], TexPrim& p) {
  if (zero_area(xs, ys)) return;
  if (p.filter) sw_tri_uv_limits(xs, ys, us, vs);
  p.persp = g_perspective_valid;
  for (int i = 0; i < 3; ++i) p.q[i] = g_perspective_q[i];
  each_target(xs, ys, [&](const RasterTarget* t, const int* tx, const int* ty) {
    raster_tex_triangle(t, tx, ty, us, vs, cs, p);
  });
}

}  // namespace

extern "C" void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  each_target(xs, ys,
              [&](const RasterTarget* t, const int* tx, const int* ty) { raster_flat_triangle(t, tx, ty, colour); });
  consume_triangle_state();
}

extern "C" void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                         uint16_t c2) {
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  int cs[3][3];
  split15(c0, cs[0]);
  split15(c1, cs[1]);
  split15(c2, cs[2]);
  // Three equal colours interpolate to that colour everywhere.
  const bool flat = (c0 & 0x7FFF) == (c1 & 0x7FFF) && (c1 & 0x7FFF) == (c2 & 0x7FFF);
  each_target(xs, ys, [&](const RasterTarget* t, const int* tx, const int* ty) {
    if (flat)
      raster_flat_triangle(t, tx, ty, (uint16_t)(c0 & 0x7FFF));
    else
      raster_gouraud_triangle(t, tx, ty, cs);
  });
  consume_triangle_state();
}

extern "C" void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                          int y2, int u2, int v2, int clut_x, int clut_y, int tpage) {
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
  const int cs[3][3] = {};
  TexPrim p{};
  sw_texture_setup(&p.tex, tpage, clut_x, clut_y);
  p.filter = g_texture_filter;
  p.raw = g_raw_texture;
  p.mr = g_mod_r;
  p.mg = g_mod_g;
  p.mb = g_mod_b;
  draw_textured(xs, ys, us, vs, cs, p);
  consume_triangle_state();
}

extern "C" void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                                 int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                                 int clut_x, int clut_y, int tpage, int raw) {
  const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  const int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
  int cs[3][3];
  split24(c0, cs[0]);
  split24(c1, cs[1]);
  split24(c2, cs[2]);
  TexPrim p{};
  sw_texture_setup(&p.tex, tpage, clut_x, clut_y);
  p.filter = g_texture_filter;
  p.raw = raw;
  p.shaded = 1;
  p.mr = p.mg = p.mb = 16;
  draw_textured(xs, ys, us, vs, cs, p);
  consume_triangle_state();
}
