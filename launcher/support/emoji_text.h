/* Emoji in launcher text: each emoji run a screen shows becomes one
 * private-use placeholder character whose glyph is a colour sprite the
 * frame loop's atlas rebuild registers; text fields keep the placeholders
 * while editing and texts are turned back into their emoji before they
 * leave the screens. Launcher UI thread only. */
#ifndef PSX_LAUNCHER_SUPPORT_EMOJI_TEXT_H
#define PSX_LAUNCHER_SUPPORT_EMOJI_TEXT_H

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct ImFont;
struct ImGuiInputTextCallbackData;

/* Placeholder of sprite n: kEmojiPlaceholderBase + n, three bytes of UTF-8
 * (EE 80 80 for sprite 0). ImWchar is 16 bits in this ImGui build, so the
 * placeholders live in the private-use area below U+FFFF. */
constexpr int kEmojiPlaceholderBase = 0xE000;
constexpr int kEmojiMaxSprites = 1024;
/* New sprites are rendered while the rendered bytes stay at most this. */
constexpr uint64_t kEmojiSpriteBudget = 0x7FFFFF;

struct EmojiSprite {
  std::string key;  /* the run's UTF-8 bytes */
  int codepoint = 0; /* kEmojiPlaceholderBase + its index */
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels; /* RGBA, straight alpha */
  bool rendered = false;
  int glyph_id = -1; /* the atlas's custom rectangle, -1 without one */
};

/* Looks keys up by their bytes without building a string. */
struct EmojiKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

/* Index = placeholder - kEmojiPlaceholderBase; only ever appended. */
extern std::vector<EmojiSprite> g_emoji_sprites;
extern std::unordered_map<std::string, int, EmojiKeyHash, std::equal_to<>> g_emoji_lookup;
extern bool g_emoji_atlas_dirty;
extern ImFont* g_emoji_font;
/* Sprite height in pixels; 0 until the first atlas build, and while it is
 * below 1 texts pass unchanged. */
extern int g_emoji_px;
extern uint64_t g_emoji_sprite_bytes;

/* src with every emoji run replaced by its sprite's placeholder (a run
 * without a rendered sprite stays as it is), into dst of cap bytes (at
 * least 1), NUL-terminated; cut by bytes, a placeholder never. */
void emoji_display(const char* src, char* dst, size_t cap);
/* src with placeholders turned back into their runs, into dst of 1024
 * bytes: at most 1023 bytes and a NUL. */
void emoji_restore(const char* src, char* dst);
/* For text fields with CallbackEdit | CallbackAlways: puts held typed text
 * at the caret and keeps every emoji run of the field a placeholder, the
 * caret behind the character it was behind. Always 0. */
int emoji_input_callback(ImGuiInputTextCallbackData* data);

/* An SDL text event before ImGui sees it: text with an emoji run (and any
 * text after it in the same frame) is held for the active field's
 * callback; true when the hook keeps the event. */
bool emoji_text_input_hook(const SDL_Event* e);
/* The end of a frame: held text no field took goes to ImGui as it came,
 * at the start of the next frame. */
void emoji_text_frame_end();
/* Once per ImGui context, after the platform back-end's set-up: the
 * clipboard getter shows pasted emoji as placeholders and the setter
 * copies them out as emoji; held text reaches ImGui at frame start. */
void emoji_install_clipboard_hooks();

#endif
