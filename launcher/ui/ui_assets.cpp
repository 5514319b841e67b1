/*
 * Fills the shared state that screens draw from: textures in globals, a font atlas with colour
 * emoji copied into it, and the ImGui style. File names go through asset_in(), which places
 * relative ones beside the executable. apply_scale() rebuilds the atlas from empty, renders the
 * emoji sprites again when the pixel size has changed, writes them into the built atlas and
 * finishes with launcher_build_style(). It needs an ImGui context and, with with_gl, a running
 * OpenGL backend. Loading textures overwrites the globals without releasing them, so free them
 * before loading again.
 */
#include "launcher/ui/ui_assets.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/support/emoji.h"
#include "launcher/support/emoji_text.h"
#include "launcher/ui/imgui_compat.h"

const LauncherTheme* g_th = launcher_theme_default();
LauncherTexture g_boxart;
LauncherTexture g_pad_picture;
LauncherTexture g_pad_analog;
LauncherTexture g_pad_digital;
LauncherTexture g_brand;
LauncherTexture g_wordmark;
LauncherTexture g_cart[5];
LauncherTexture g_verdict_ok;
LauncherTexture g_verdict_warn;
LauncherTexture g_verdict_bad;
LauncherTexture g_verdict_none;
LauncherTexture g_memcard;
LauncherPadState g_pads[8];
int g_pad_count = 0;

namespace {

/* Glyph ranges (ImWchar is 16 bits in this ImGui build: the astral emoji
 * blocks cannot be merged, and colour emoji come as sprite glyphs). */
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
// Inclusive first/last pairs ended by 0. ImGui keeps the pointer until the atlas is built, so
// these arrays must outlive the add calls.
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

// One byte short of 8 MiB. The total is tested before a sprite is rendered, so the sprite that
// crosses the limit is still kept.
constexpr uint64_t kSpriteBudget = 0x7FFFFF;
const char* const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};

std::string slashes(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r) {
    if (c == '\\') c = '/';
  }
  return r;
}

// Expects slashes() to have run. "C:/x" is absolute, while "C:x" and "C:" are not and end up below
// the base folder.
bool is_absolute(const std::string& s) {
  if (!s.empty() && s[0] == '/') return true;
  // The cast matters: std::isalpha is undefined for negative char values, which UTF-8 bytes can
  // be.
  return s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && s[2] == '/';
}

// Asked from SDL on the first call and then kept. If SDL gives null the folder is "", and relative
// names then depend on the working folder.
const std::string& exe_folder() {
  static const std::string folder = [] {
    char* base = SDL_GetBasePath();
    std::string r = base ? base : "";
    SDL_free(base);
    return r;
  }();
  return folder;
}

std::string img(const char* file) { return asset((std::string("assets/img/") + file).c_str()); }

/* A 32-bit TGA keeps its own alpha; anything else is colour-keyed. */
bool tga_has_alpha(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char hdr[18];
  const size_t n = std::fread(hdr, 1, sizeof hdr, f);
  std::fclose(f);
  // Byte 16 of the 18-byte TGA header is the bit depth. A missing or short file also gives false,
  // which sends the caller to the colour-key loader.
  return n == sizeof hdr && hdr[16] == 32;
}

/* The whole file in ImGui's heap (the atlas takes it over), or null. */
void* load_font_file(const std::string& path, int* size) {
  if (path.empty()) return nullptr;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  void* data = nullptr;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long n = std::ftell(f);
    if (n > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      data = ImGui::MemAlloc(static_cast<size_t>(n));
      // A short read counts as failure, so the atlas never receives a partly filled buffer. *size
      // is written only on success.
      if (std::fread(data, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
        ImGui::MemFree(data);
        data = nullptr;
      } else {
        *size = static_cast<int>(n);
      }
    }
  }
  std::fclose(f);
  return data;
}

ImFont* add_font(ImFontAtlas* atlas, const std::string& path, float px, ImFontConfig cfg, const ImWchar* ranges) {
  int size = 0;
  void* data = load_font_file(path, &size);
  if (!data) return nullptr;
  ImFont* font = atlas->AddFontFromMemoryTTF(data, size, px, &cfg, ranges);
  if (!font) ImGui::MemFree(data);
  return font;
}

/* Renders every sprite again at the new size, within the byte budget. */
void render_sprites(int px) {
  // Recorded first, so that apply_scale() skips this work while the rounded size stays the same.
  g_emoji_px = px;
  g_emoji_sprite_bytes = 0;
  for (EmojiSprite& s : g_emoji_sprites) {
    s.rendered = false;
    s.width = 0;
    s.height = 0;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<unsigned char>().swap(s.pixels);
    // Goes on instead of stopping, so that the remaining sprites also lose their pixels from the
    // old size.
    if (g_emoji_sprite_bytes > kSpriteBudget) continue;
    BrenmarkEmojiImage im{};
    if (!brenmark_emoji_render(s.key.data(), s.key.size(), px, &im)) continue;
    s.width = im.width;
    s.height = im.height;
    const size_t bytes = static_cast<size_t>(im.width) * static_cast<size_t>(im.height) * 4u;
    // The pixels are copied before the provider's image is freed. Four bytes per pixel: a 20 x 20
    // sprite takes 1600 bytes.
    s.pixels.assign(im.pixels, im.pixels + bytes);
    s.rendered = true;
    brenmark_emoji_free(&im);
    g_emoji_sprite_bytes += bytes;
  }
}

bool s_backend_logged = false;

}  // namespace

// "assets\img\a.tga" with base "C:\App" gives "C:/App/assets/img/a.tga". A null or empty name
// gives the base folder with no slash added.
std::string asset_in(const char* name, const char* base_dir) {
  std::string n = slashes(name);
  if (is_absolute(n)) return n;
  std::string r = slashes(base_dir);
  if (!r.empty() && !n.empty() && r.back() != '/') r += '/';
  return r + n;
}

std::string asset(const char* name) { return asset_in(name, exe_folder().c_str()); }

// A null model or profile is allowed and selects the default file names. Pictures without a
// default are then skipped and their globals stay as they were.
void launcher_assets_load_textures(const LauncherModel* m) {
  const LauncherSystemProfile* prof = m ? m->profile : nullptr;
  const char* boxart = m ? m->boxart_path : nullptr;
  g_boxart = launcher_texture_load(asset(boxart && boxart[0] ? boxart : "assets/img/boxart.tga").c_str());
  const std::string pad = img(prof && prof->pad_image ? prof->pad_image : "pad.tga");
  g_pad_picture = tga_has_alpha(pad) ? launcher_texture_load(pad.c_str()) : launcher_texture_load_colorkey(pad.c_str(), 24);
  if (prof && prof->pad_image_analog) g_pad_analog = launcher_texture_load(img(prof->pad_image_analog).c_str());
  if (prof && prof->pad_image_digital) g_pad_digital = launcher_texture_load(img(prof->pad_image_digital).c_str());
  // Null selects the default mark, but an empty string means no brand picture at all. The wordmark
  // has no default, so there null and empty both skip it.
  const char* brand = prof && prof->brand_image ? prof->brand_image : "brand_mark.tga";
  if (brand[0]) g_brand = launcher_texture_load(img(brand).c_str());
  if (prof && prof->wordmark_image && prof->wordmark_image[0]) {
    g_wordmark = launcher_texture_load(img(prof->wordmark_image).c_str());
  }
  if (m && m->tpak_slot_count > 0) {
    for (int i = 0; i < 5; ++i) g_cart[i] = launcher_texture_load(img(kCartFiles[i]).c_str());
  }
  g_verdict_ok = launcher_texture_load(asset("assets/img/verdict_ok.tga").c_str());
  g_verdict_warn = launcher_texture_load(asset("assets/img/verdict_warn.tga").c_str());
  g_verdict_bad = launcher_texture_load(asset("assets/img/verdict_bad.tga").c_str());
  g_verdict_none = launcher_texture_load(asset("assets/img/verdict_none.tga").c_str());
  g_memcard = launcher_texture_load(asset("assets/img/memcard.tga").c_str());
  if (!brenmark_emoji_flags_load(asset("assets/img/flags.png").c_str())) {
    std::fprintf(stderr, "[bui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
  }
}

void launcher_assets_free_textures() {
  // Each texture global has to be listed here, or nothing in this function releases it. Resetting
  // the handle afterwards leaves no stale id for a screen to draw.
  LauncherTexture* order[] = {&g_boxart,       &g_pad_picture,          &g_pad_analog,    &g_pad_digital, &g_brand,
                              &g_verdict_ok,   &g_verdict_warn, &g_verdict_bad,   &g_verdict_none, &g_memcard,
                              &g_wordmark,     &g_cart[0],      &g_cart[1],       &g_cart[2],     &g_cart[3],
                              &g_cart[4]};
  for (LauncherTexture* t : order) {
    launcher_texture_free(t);
    *t = LauncherTexture{};
  }
}

LauncherFontPaths launcher_assets_font_paths() {
  return {asset("assets/fonts/LatoLatin-Regular.ttf"), asset("assets/fonts/NotoSansJP-Subset.ttf"),
          asset("assets/fonts/NotoSansSymbols2-Regular.ttf"), asset("assets/fonts/OpenMoji-black-glyf.ttf")};
}

// The order is fixed: fonts, then sprite rectangles, then Build(), then pixels, then the GPU
// upload. Call it outside a frame, because ImGui locks the atlas between NewFrame and Render.
void apply_scale(const LauncherTheme& theme, const LauncherFontPaths& fonts, bool with_gl) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // This destroys the old fonts, so ImFont pointers taken earlier are invalid from here on.
  atlas->Clear();
  ImFontConfig base;
  base.OversampleH = 2;
  base.OversampleV = 2;
  const float px = theme.font_px;
  ImFont* primary = add_font(atlas, fonts.primary, px, base, kRanges);
  if (!primary) {
    ImFontConfig cfg = base;
    // Without a size the built-in font would come out at its own 13 pixels instead of the theme's.
    cfg.SizePixels = px;
    primary = atlas->AddFontDefault(&cfg);
  }
  ImFontConfig merge = base;
  // Merged glyphs join the font added before them, so the primary font has to come first. Where
  // ranges overlap, as at U+2010 to U+2027, the glyph already present stays.
  merge.MergeMode = true;
  add_font(atlas, fonts.japanese, px, merge, atlas->GetGlyphRangesJapanese());
  merge.PixelSnapH = true;
  add_font(atlas, fonts.symbols, px, merge, kSymbolRanges);
  // The monochrome emoji font covers only code points above U+FFFF, which
  // this 16-bit ImWchar build cannot index: it is not merged.

  g_emoji_font = primary;
  // Rounds to the nearest pixel: 17.5 gives 18 and 17.4 gives 17.
  const int epx = static_cast<int>(px + 0.5f);
  if (epx != g_emoji_px) render_sprites(epx);
  bool any = false;
  for (EmojiSprite& s : g_emoji_sprites) {
    // Old ids index the cleared atlas, so each one is reset even if its sprite is not added again.
    s.glyph_id = -1;
    if (s.rendered && primary) {
      // Reserves space and a glyph under the sprite's code point, which must fit in 16 bits. The y
      // offset centres it: at 20 px, a 16-pixel sprite starts 2 pixels down.
      s.glyph_id = atlas->AddCustomRectFontGlyph(primary, static_cast<ImWchar>(s.codepoint), s.width, s.height,
                                                 static_cast<float>(s.width + 1),
                                                 ImVec2(0.0f, (px - static_cast<float>(s.height)) * 0.5f));
      any = any || s.glyph_id >= 0;
    }
  }
  // Rectangles get their positions here, so no pixels can be copied earlier.
  atlas->Build();
  if (any) {
    unsigned char* tex = nullptr;
    int tw = 0;
    int th = 0;
    // Colour needs the RGBA form of the atlas. ImGui keeps this buffer and uploads the same one
    // later, so the pixels written below reach the GPU.
    atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
    for (const EmojiSprite& s : g_emoji_sprites) {
      if (!s.rendered || s.glyph_id < 0) continue;
      const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.glyph_id);
      // ImGui marks a rectangle that found no room with X = 0xFFFF; writing there would miss the
      // buffer.
      if (r->X == 0xFFFF) continue;
      const int rows = s.height < r->Height ? s.height : r->Height;
      const int cols = s.width < r->Width ? s.width : r->Width;
      for (int y = 0; y < rows; ++y) {
        // Copies one row. With an atlas 512 wide and a rectangle at X 3, Y 10, row 0 starts at
        // byte (10 * 512 + 3) * 4 = 20492.
        std::memcpy(tex + (static_cast<size_t>(r->Y + y) * tw + r->X) * 4,
                    s.pixels.data() + static_cast<size_t>(y) * s.width * 4, static_cast<size_t>(cols) * 4);
      }
    }
  }
  g_emoji_atlas_dirty = false;
  if (!s_backend_logged) {
    s_backend_logged = true;
    std::fprintf(stderr, "[bui] color emoji backend: %s; flags: %s\n", brenmark_emoji_backend_name(),
                 brenmark_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  if (with_gl) {
    // The old texture goes first, since creating a new one replaces the stored id.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  launcher_build_style(theme);
}

void launcher_build_style(const LauncherTheme& t) {
  // Starts from a fresh style, so nothing from the previous theme survives and repeated calls do
  // not add up.
  ImGuiStyle s;
  ImGui::StyleColorsDark(&s);
  s.WindowPadding = ImVec2(t.space_lg, t.space_lg);
  s.WindowRounding = t.radius_lg;
  s.ChildRounding = t.radius_lg;
  s.FrameRounding = t.radius_sm;
  s.GrabRounding = t.radius_sm;
  s.FramePadding = ImVec2(t.space_md, t.space_sm);
  s.ItemSpacing = ImVec2(t.space_md, t.space_sm);
  s.ChildBorderSize = 1.0f;
  s.FrameBorderSize = 1.0f;
  // Reads four floats, so each colour passed in must have an alpha value.
  auto set = [&](ImGuiCol c, const float* v) { s.Colors[c] = ImVec4(v[0], v[1], v[2], v[3]); };
  set(ImGuiCol_Text, t.text);
  set(ImGuiCol_TextDisabled, t.text_muted);
  set(ImGuiCol_WindowBg, t.bg);
  // Colours named in none of these groups keep ImGui's dark default.
  for (ImGuiCol c : {ImGuiCol_ChildBg, ImGuiCol_PopupBg, ImGuiCol_ScrollbarBg}) set(c, t.panel);
  for (ImGuiCol c : {ImGuiCol_Border, ImGuiCol_Separator, ImGuiCol_ScrollbarGrab}) set(c, t.border);
  for (ImGuiCol c : {ImGuiCol_FrameBg, ImGuiCol_Button}) set(c, t.field);
  for (ImGuiCol c : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ButtonHovered, ImGuiCol_Header,
                     ImGuiCol_HeaderHovered, ImGuiCol_ScrollbarGrabHovered}) {
    set(c, t.field_hover);
  }
  for (ImGuiCol c : {ImGuiCol_CheckMark, ImGuiCol_ButtonActive, ImGuiCol_HeaderActive}) set(c, t.accent);
  set(kLngColNavCursor, t.focus);
  lng_set_text_link_colour(ImVec4(t.accent_alt[0], t.accent_alt[1], t.accent_alt[2], t.accent_alt[3]));
  ImGui::GetStyle() = s;
}
