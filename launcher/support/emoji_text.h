/* Emoji in launcher text: each emoji run shown by the screens becomes one
 * private-use placeholder character whose glyph is a colour sprite the
 * frame loop registers in the font atlas. Launcher UI thread only. */
#ifndef PSX_LAUNCHER_SUPPORT_EMOJI_TEXT_H
#define PSX_LAUNCHER_SUPPORT_EMOJI_TEXT_H

#include <SDL.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct ImFont;

/* Placeholder of sprite n: kEmojiPlaceholderBase + n (16-bit ImWchar). */
constexpr int kEmojiPlaceholderBase = 0xE000;

struct EmojiSprite {
  std::string key;  /* the run's UTF-8 bytes */
  int codepoint = 0;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels; /* RGBA, straight alpha */
  bool rendered = false;
  int glyph_id = -1;
};

extern std::vector<EmojiSprite> g_emoji_sprites;
extern std::unordered_map<std::string, int> g_emoji_lookup;
extern bool g_emoji_atlas_dirty;
extern ImFont* g_emoji_font;
extern int g_emoji_px;
extern uint64_t g_emoji_sprite_bytes;

/* An SDL text event before ImGui sees it: true when the hook keeps it. */
bool emoji_text_input_hook(const SDL_Event* e);
/* The end of a frame: held text no field took goes to ImGui. */
void emoji_text_frame_end();
/* Installs ImGui's clipboard functions (after the SDL back-end's). */
void emoji_install_clipboard_hooks();

#endif
