// The rasterizer's row writers, eight pixels a step, against the one-pixel
// rules they stand for, with the kernels of every instruction set the host
// has: textured rows (4-, 8- and 15-bit pages, unmodulated, modulated by
// constant and by per-pixel factors, unfiltered and filtered, fetched ahead
// or pixel by pixel), whole unfiltered rows (affine, and perspective: each
// pixel's coordinates the products over the weight) and Gouraud rows
// (stepped pixel by pixel and in runs of one colour), under every blend
// mode with and without the mask check and the mask set, for every length
// up to past a chunk and every alignment, over backgrounds of every extreme
// with marked words, ending at the target's end or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "raster_test_util.h"
#include "runtime/gpu/sw_raster.h"

using namespace gpu_test;
using namespace raster_test;

namespace {

using RasterRows = RasterTest;

struct Rng {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
  int in(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
};

// The drawing state's rule: blending (off, or mode 0..3), check, set.
struct RuleCase {
  int blend, mode, check, set;
};

std::vector<RuleCase> every_rule() {
  std::vector<RuleCase> v;
  for (int blend = 0; blend < 2; ++blend)
    for (int mode = 0; mode < (blend ? 4 : 1); ++mode)
      for (int check = 0; check < 2; ++check)
        for (int set = 0; set < 2; ++set) v.push_back({blend, mode, check, set});
  return v;
}

class RuleScope {
 public:
  explicit RuleScope(const RuleCase& r)
      : saved_{g_semi_trans_enabled, g_semi_trans_mode, g_mask_check_bit, g_mask_set_bit} {
    g_semi_trans_enabled = r.blend, g_semi_trans_mode = r.mode, g_mask_check_bit = r.check, g_mask_set_bit = r.set;
  }
  ~RuleScope() {
    g_semi_trans_enabled = saved_[0], g_semi_trans_mode = saved_[1], g_mask_check_bit = saved_[2],
    g_mask_set_bit = saved_[3];
  }

 private:
  int32_t saved_[4];
};

// A background of every channel extreme, a third of it marked.
void fill_background(uint16_t* p, int n, Rng& rng) {
  for (int i = 0; i < n; ++i) {
    uint16_t w = (uint16_t)rng.next();
    if (i % 5 == 1) w = 0x7FFF;
    if (i % 7 == 2) w = 0;
    w = (uint16_t)((w & 0x7FFF) | (i % 3 == 0 ? 0x8000 : 0));
    p[i] = w;
  }
}

// A one-row target over words [0, n).
RasterTarget row_target(uint16_t* p, int n) {
  RasterTarget t{};
  t.pixels = p;
  t.width = n;
  t.height = 1;
  t.scale = 1;
  t.clip_x2 = n - 1;
  return t;
}

// Textures of every depth (pages 10, 12 and 14 with palettes on rows 480
// and 481): noise in which a tenth of the words are 0 and half have bit 15.
void noisy_textures() {
  Rng rng{4242};
  for (int y = 0; y < 256; ++y)
    for (int x = 640; x < 1024; ++x) {
      uint16_t w = (uint16_t)rng.next();
      if (rng.next() % 10 == 0) w = 0;
      set_vram(x, y, w);
    }
  for (int i = 0; i < 256; ++i) {
    set_vram(640 + i, 480, (uint16_t)(i % 9 == 0 ? 0 : rng.next()));
    set_vram(640 + i, 481, (uint16_t)(i % 11 == 0 ? 0 : rng.next()));
  }
}

// The instruction sets whose row kernels the host can run, each picked in
// turn; the host's own choice comes back at the end of the scope.
class IsaScope {
 public:
  IsaScope() : saved_(sw_row_isa()) {}
  ~IsaScope() { sw_row_isa_set(saved_); }
  static std::vector<int> available() {
    std::vector<int> v{SW_ISA_SSE2};
    const int saved = sw_row_isa();
    if (sw_row_isa_set(SW_ISA_AVX2) == SW_ISA_AVX2) v.push_back(SW_ISA_AVX2);
    sw_row_isa_set(saved);
    return v;
  }

 private:
  int saved_;
};

SwTexture texture_of(int depth) {
  SwTexture t;
  const int page = depth == 0 ? 10 : depth == 1 ? 12 : 14;
  sw_texture_setup(&t, page | depth << 7, 640, 480 + (depth == 1));
  return t;
}

constexpr int kRoom = SW_CHUNK + 24;
const int kLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 23, 24, 31, 33, 40, 57, 63, 64};

TEST_F(RasterRows, TexturedRowsMatchTheOnePixelRule) {
  noisy_textures();
  // A window, to see that the wide address steps apply it too.
  const uint8_t saved_window[4] = {g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y};
  Rng rng{77};
  int cases = 0;
  IsaScope isa_scope;
  for (int isa : IsaScope::available())
  for (int window = 0; window < 2; ++window) {
    sw_row_isa_set(isa);
    g_tw_mask_x = window ? 5 : 0, g_tw_off_x = window ? 2 : 0, g_tw_mask_y = window ? 3 : 0,
    g_tw_off_y = window ? 1 : 0;
    for (int depth = 0; depth < 3; ++depth) {
      const SwTexture tex = texture_of(depth);
      for (int mod = SW_MOD_NONE; mod <= SW_MOD_PIXEL; ++mod)
        for (const RuleCase& rc : every_rule())
          for (int filter = 0; filter < 2; ++filter)
            for (int apart = 0; apart < 2; ++apart)
              for (int n : kLengths)
                for (int at_end = 0; at_end < 2; ++at_end) {
                  RuleScope scope(rc);
                  // Rows start at every alignment.
                  const int lead = rng.in(0, 9);
                  alignas(16) int32_t iu[SW_CHUNK], iv[SW_CHUNK], f[3][SW_CHUNK];
                  alignas(16) float fu[SW_CHUNK], fv[SW_CHUNK];
                  for (int i = 0; i < SW_CHUNK; ++i) {
                    iu[i] = rng.in(-300, 600);
                    iv[i] = rng.in(-300, 600);
                    fu[i] = (float)rng.in(0, 255 * 64) / 64.0f;
                    fv[i] = (float)rng.in(0, 255 * 64) / 64.0f;
                    for (int k = 0; k < 3; ++k) f[k][i] = rng.in(-40, 70);
                  }
                  const bool constant = mod == SW_MOD_CONST;
                  const int fr = constant ? rng.in(0, 31) : 16, fg = constant ? rng.in(0, 31) : 16,
                            fb = constant ? rng.in(0, 31) : 16;
                  sw_uv_limits_set(rng.in(0, 40), rng.in(0, 40), rng.in(200, 255), rng.in(200, 255));
                  // The row ends at the target's end, or has room after it.
                  const int size = at_end ? lead + n : kRoom;
                  std::vector<uint16_t> got(size), want(size);
                  fill_background(got.data(), size, rng);
                  want = got;
                  const SwTexRow row{&tex, fr, fg, fb, f, got.data() + size, apart != 0};
                  const bool plain = !rc.blend && !rc.check;
                  bool wrote;
                  if (filter)
                    wrote = sw_pick_filtered_write(depth, plain, mod)(got.data() + lead, n, fu, fv, &row);
                  else
                    wrote = sw_pick_tex_write(&tex, plain, mod)(got.data() + lead, n, iu, iv, &row);
                  RasterTarget t = row_target(want.data(), size);
                  bool stored = false;
                  for (int i = 0; i < n; ++i) {
                    const uint16_t texel =
                        filter ? sw_texel_bilinear(&tex, fu[i], fv[i]) : sw_texel(&tex, iu[i], iv[i]);
                    const bool pixel = mod == SW_MOD_PIXEL;
                    auto factor = [&](int k, int constant) { return pixel ? std::clamp(f[k][i], 0, 31) : constant; };
                    const int mr = factor(0, fr), mg = factor(1, fg), mb = factor(2, fb);
                    stored |= put_textured(&t, lead + i, 0, texel, mr, mg, mb, mod == SW_MOD_NONE) != 0;
                  }
                  ++cases;
                  ASSERT_EQ(got, want) << "isa " << isa << " window " << window << " depth " << depth << " mod " << mod << " blend "
                                       << rc.blend << " mode " << rc.mode << " check " << rc.check << " set "
                                       << rc.set << " filter " << filter << " apart " << apart << " n " << n
                                       << " lead " << lead << " at end " << at_end;
                  ASSERT_EQ(wrote, stored) << "depth " << depth << " mod " << mod << " n " << n;
                }
    }
  }
  g_tw_mask_x = saved_window[0], g_tw_mask_y = saved_window[1], g_tw_off_x = saved_window[2],
  g_tw_off_y = saved_window[3];
  EXPECT_GT(cases, 20000 * (int)IsaScope::available().size());
}

// One texture coordinate of a row at span position s, as the rasterizer
// states it: affine, or for perspective rows the product over the weight
// where the weight exceeds 1e-12, else the affine value.
int span_coord(float s, bool persp, float l, float r, float lq, float rq, const float q[2]) {
  float c = l + s * (r - l);
  const float w = q[0] + s * (q[1] - q[0]);
  if (persp && w > 1e-12f) c = (lq + s * (rq - lq)) / w;
  return (int)c;
}

TEST_F(RasterRows, SpanRowsMatchTheOnePixelRule) {
  noisy_textures();
  const uint8_t saved_window[4] = {g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y};
  Rng rng{91};
  int cases = 0;
  const int widths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 64, 65, 100, 257, 1030};
  IsaScope isa_scope;
  for (int isa : IsaScope::available())
    for (int persp = 0; persp < 2; ++persp)
      for (int depth = 0; depth < 3; ++depth) {
        sw_row_isa_set(isa);
        const SwTexture plain_tex = texture_of(depth);
        for (int mod = SW_MOD_NONE; mod <= SW_MOD_PIXEL; ++mod)
          for (const RuleCase& rc : every_rule())
            for (int trial = 0; trial < 60; ++trial) {
              RuleScope scope(rc);
              const bool plain = !rc.blend && !rc.check;
              // A texture window now and then.
              const bool window = trial % 7 == 3;
              g_tw_mask_x = window ? 6 : 0, g_tw_off_x = window ? 3 : 0, g_tw_mask_y = window ? 9 : 0,
              g_tw_off_y = window ? 4 : 0;
              const SwTexture tex = window ? texture_of(depth) : plain_tex;
              const bool constant = mod == SW_MOD_CONST;
              const int fr = constant ? rng.in(0, 31) : 16, fg = constant ? rng.in(0, 31) : 16,
                        fb = constant ? rng.in(0, 31) : 16;
              // A batch of one to three rows, one target row each, the last
              // row ending at the target's end or not.
              const int rows = 1 + trial % 3;
              const int stride = 1100, size = stride * rows - (trial % 2 ? 0 : 11);
              std::vector<uint16_t> got(size), want(size);
              fill_background(got.data(), size, rng);
              want = got;
              SwTexSpan spans[3] = {};
              for (int j = 0; j < rows; ++j) {
                SwTexSpan& sp = spans[j];
                const int width = trial < 15 && j == 0 ? widths[trial] : rng.in(1, 300);
                const int left = rng.in(-4, 12), right = left + width;
                int x0 = std::max(left, 0), x1 = right;
                if ((trial + j) % 3 == 1) x0 = std::min(right - 1, std::max(0, left + rng.in(0, width)));
                if ((trial + j) % 4 == 2) x1 = std::max(x0 + 1, right - rng.in(0, width));
                x0 = std::max(x0, 0);
                x1 = std::min(x1, size - j * stride);
                sp.left = left;
                sp.den = (float)width;
                sp.row = got.data() + j * stride;
                sp.x0 = x0;
                sp.x1 = std::max(x0, x1);
                // Rows fetch ahead when told their reads lie apart from
                // their writes (the texture is elsewhere here: both ways hold).
                sp.apart = ((trial >> j) & 4) != 0;
                for (int e = 0; e < 2; ++e) {
                  float* a = e ? sp.r : sp.l;
                  // Coordinates past the page and below 0; weights crossing 0
                  // or positive below the threshold (with products that would
                  // give other coordinates), else the products of coordinates
                  // and weights. Affine rows must ignore the weights.
                  a[SW_A_U] = (float)rng.in(-300, 600) + (float)rng.in(0, 63) / 64.0f;
                  a[SW_A_V] = (float)rng.in(-300, 600) + (float)rng.in(0, 63) / 64.0f;
                  for (int k = 0; k < 3; ++k) a[SW_A_R + k] = (float)rng.in(-8, 40) + (float)rng.in(0, 7) / 8.0f;
                  const int kind = (trial + j) % 5;
                  a[SW_A_Q] =
                      kind == 3 ? (e ? 1e-13f : -0.5f) : kind == 4 ? 5e-13f : (float)rng.in(1, 4000) / 1000.0f;
                  a[SW_A_UQ] = kind == 4 ? (float)rng.in(-100, 100) * 1e-12f : a[SW_A_U] * a[SW_A_Q];
                  a[SW_A_VQ] = kind == 4 ? (float)rng.in(-100, 100) * 1e-12f : a[SW_A_V] * a[SW_A_Q];
                }
              }
              const SwTexRow row{&tex, fr, fg, fb, nullptr, got.data() + size, false};
              sw_pick_tex_span(&tex, plain, mod, persp != 0)(spans, rows, &row);
              for (int j = 0; j < rows; ++j) {
                const SwTexSpan& sp = spans[j];
                RasterTarget t = row_target(want.data() + j * stride, size - j * stride);
                bool stored = false;
                const float q[2] = {sp.l[SW_A_Q], sp.r[SW_A_Q]};
                for (int x = sp.x0; x < sp.x1; ++x) {
                  const float s = (float)(x - sp.left) / sp.den;
                  const int u = span_coord(s, persp, sp.l[SW_A_U], sp.r[SW_A_U], sp.l[SW_A_UQ], sp.r[SW_A_UQ], q);
                  const int v = span_coord(s, persp, sp.l[SW_A_V], sp.r[SW_A_V], sp.l[SW_A_VQ], sp.r[SW_A_VQ], q);
                  int m[3] = {fr, fg, fb};
                  if (mod == SW_MOD_PIXEL)
                    for (int k = 0; k < 3; ++k)
                      m[k] = std::clamp((int)(sp.l[SW_A_R + k] + s * (sp.r[SW_A_R + k] - sp.l[SW_A_R + k])), 0, 31);
                  stored |= put_textured(&t, x, 0, sw_texel(&tex, u, v), m[0], m[1], m[2], mod == SW_MOD_NONE) != 0;
                }
                ASSERT_EQ(sp.wrote, stored) << "row " << j << " depth " << depth << " mod " << mod;
              }
              ++cases;
              ASSERT_EQ(got, want) << "isa " << isa << " persp " << persp << " depth " << depth << " mod " << mod
                                   << " blend " << rc.blend << " mode " << rc.mode << " check " << rc.check << " set "
                                   << rc.set << " window " << window << " rows " << rows << " first span "
                                   << spans[0].left << " + " << spans[0].den << " drawn " << spans[0].x0 << ".."
                                   << spans[0].x1;
            }
      }
  g_tw_mask_x = saved_window[0], g_tw_mask_y = saved_window[1], g_tw_off_x = saved_window[2],
  g_tw_off_y = saved_window[3];
  EXPECT_GT(cases, 20000 * (int)IsaScope::available().size());
}

// A row written pixel by pixel over its own texture reads the texels it has
// just written, as the one-pixel rule does (affine and perspective rows,
// with the kernels of every instruction set).
TEST_F(RasterRows, SpanRowsOverTheirOwnTextureReadWhatTheyWrote) {
  IsaScope isa_scope;
  for (int isa : IsaScope::available())
    for (int persp = 0; persp < 2; ++persp)
      for (int depth = 0; depth < 3; ++depth) {
        sw_row_isa_set(isa);
        // A 15-bit page at column 0 row 0 (or 4- and 8-bit pages whose
        // palette row is the drawn row), the row drawn over the page's
        // first row.
        for (int x = 0; x < 64; ++x) set_vram(x, 0, (uint16_t)(x + 1));
        for (int i = 0; i < 256; ++i) set_vram(i, 1, (uint16_t)(0x100 + i));
        SwTexture tex;
        sw_texture_setup(&tex, 0 | depth << 7, 0, 1);
        // Coordinates lag one texel behind the pixel: u = x - 1 for x >= 1
        // (a weight of 1 throughout: the products are the coordinates).
        SwTexSpan sp{};
        sp.left = 0;
        sp.den = 40.0f;
        sp.l[SW_A_U] = sp.l[SW_A_UQ] = -1.0f, sp.r[SW_A_U] = sp.r[SW_A_UQ] = 39.0f;
        sp.l[SW_A_Q] = sp.r[SW_A_Q] = 1.0f;
        std::vector<uint16_t> want(1024 * 2);
        RasterTarget t = row_target(gpu_get_vram(), 1024);
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 1024; ++x) want[y * 1024 + x] = gpu_get_vram()[y * 1024 + x];
        RasterTarget tw = row_target(want.data(), 1024);
        for (int x = 1; x < 40; ++x) {
          const float s = (float)x / sp.den;
          const int u = (int)(sp.l[SW_A_U] + s * (sp.r[SW_A_U] - sp.l[SW_A_U]));
          // The reference reads its own words as the texture.
          SwTexture wt = tex;
          wt.rows = want.data();
          wt.clut_row = want.data() + 1024;
          put_textured(&tw, x, 0, sw_texel(&wt, u, 0), 16, 16, 16, 1);
        }
        sp.row = gpu_get_vram();
        sp.x0 = 1;
        sp.x1 = 40;
        sp.apart = false;
        const SwTexRow row{&tex, 16, 16, 16, nullptr, t.pixels + 1024 * 512, false};
        sw_pick_tex_span(&tex, true, SW_MOD_NONE, persp != 0)(&sp, 1, &row);
        for (int x = 0; x < 64; ++x)
          ASSERT_EQ(gpu_get_vram()[x], want[x]) << "isa " << isa << " persp " << persp << " depth " << depth << " x "
                                                << x;
      }
}

// The Gouraud rule for one pixel, as the rasterizer states it.
uint16_t gouraud_pixel(int x, int left, int right, const int cl[3], const int cr[3]) {
  const float s = (float)(x - left) / (float)(right - left);
  int c[3];
  for (int k = 0; k < 3; ++k) c[k] = std::clamp(cl[k] + (int)(s * (float)(cr[k] - cl[k])), 0, 31);
  return (uint16_t)(c[0] | c[1] << 5 | c[2] << 10);
}

TEST_F(RasterRows, GouraudRowsMatchTheOnePixelRule) {
  Rng rng{2024};
  int cases = 0;
  IsaScope isa_scope;
  for (int isa : IsaScope::available())
  for (const RuleCase& rc : every_rule()) {
    sw_row_isa_set(isa);
    RuleScope scope(rc);
    const SwRule rule = sw_rule_now();
    // Long spans whose float steps change one pixel after the exact
    // quotient says (width, red from, red to).
    const int late[][3] = {{418, 0, 22}, {437, 0, 23}, {437, 23, 0}, {440, 9, 31}};
    for (const auto& c : late) {
      const int cl[3] = {c[1], 4, 4}, cr[3] = {c[2], 4, 5};
      std::vector<uint16_t> got(c[0]), want(c[0]);
      fill_background(got.data(), c[0], rng);
      want = got;
      sw_gouraud_row(got.data(), 0, c[0], 0, c[0], cl, cr, &rule, got.data() + c[0]);
      RasterTarget t = row_target(want.data(), c[0]);
      for (int x = 0; x < c[0]; ++x) sw_put_pixel(&t, x, 0, gouraud_pixel(x, 0, c[0], cl, cr));
      ASSERT_EQ(got, want) << "span " << c[0] << " red " << c[1] << " to " << c[2];
    }
    for (int trial = 0; trial < 300; ++trial) {
      // Spans of every size up to a 4x row, clipped or not, with colours
      // far apart, a few steps apart (runs of one colour) or equal.
      const int widths[] = {1, 2, 7, 8, 9, 15, 16, 17, 33, 64, 100, 257, 640, 1500, 4095};
      const int width = trial < 15 ? widths[trial] : rng.in(1, trial % 4 ? 300 : 4095);
      const int left = rng.in(-std::min(20, width - 1), 20), right = left + width;
      int x0 = std::max(left, 0), x1 = right;
      if (trial % 3 == 1) x0 = std::min(right - 1, std::max(0, left + rng.in(0, width)));
      if (trial % 5 == 2) x1 = std::max(x0 + 1, right - rng.in(0, width));
      int cl[3], cr[3];
      for (int k = 0; k < 3; ++k) {
        const int kind = (trial + k) % 4;
        cl[k] = rng.in(0, 31);
        cr[k] = kind == 1 ? std::clamp(cl[k] + rng.in(-3, 3), 0, 31) : kind == 2 ? cl[k] : rng.in(0, 31);
      }
      const int size = x1 + (trial % 2 ? 0 : 9);
      std::vector<uint16_t> got(size), want(size);
      fill_background(got.data(), size, rng);
      want = got;
      // Runs of one colour where they pay, else stepped; and always stepped.
      const std::vector<uint16_t> before = got;
      sw_gouraud_row(got.data(), x0, x1, left, right, cl, cr, &rule, got.data() + size);
      std::vector<uint16_t> stepped = before;
      sw_gouraud_steps(stepped.data(), x0, x1, left, right, cl, cr, &rule, stepped.data() + size);
      RasterTarget t = row_target(want.data(), size);
      for (int x = x0; x < x1; ++x) sw_put_pixel(&t, x, 0, gouraud_pixel(x, left, right, cl, cr));
      ++cases;
      ASSERT_EQ(stepped, want) << "stepped, isa " << isa << " span " << left << ".." << right << " drawn " << x0
                               << ".." << x1;
      ASSERT_EQ(got, want) << "isa " << isa << " blend " << rc.blend << " mode " << rc.mode << " check " << rc.check << " set "
                           << rc.set << " span " << left << ".." << right << " drawn " << x0 << ".." << x1
                           << " colours " << cl[0] << "," << cl[1] << "," << cl[2] << " to " << cr[0] << ","
                           << cr[1] << "," << cr[2];
    }
  }
  EXPECT_EQ(cases, 300 * 20 * (int)IsaScope::available().size());
}

}  // namespace
