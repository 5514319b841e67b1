/*
 * Swaps emoji runs for one-character placeholders and back, using a sprite table that grows as new
 * runs are displayed. Typed emoji is held by the event hook until a field's callback inserts it;
 * if none does, the frame end queues the original bytes for ImGui, which gets them at the next
 * frame start or before the next text event. The clipboard wrappers apply the same two conversions
 * around the functions installed earlier. All of this shares unlocked globals, so it must stay on
 * one thread, with field callbacks running before the frame end.
 */
#include "launcher/support/emoji_text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "launcher/support/emoji.h"
#include "launcher/support/emoji_scan.h"

std::vector<EmojiSprite> g_emoji_sprites;
// Maps a run to its sprite index, including runs that failed to render, so those are not tried
// again.
std::unordered_map<std::string, int, EmojiKeyHash, std::equal_to<>> g_emoji_lookup(1);
bool g_emoji_atlas_dirty = false;
ImFont* g_emoji_font = nullptr;
int g_emoji_px = 0;
uint64_t g_emoji_sprite_bytes = 0;

namespace {

constexpr size_t kPlaceholderBytes = 3;
// With the NUL this fills the 1024-byte destination of emoji_restore.
constexpr size_t kRestoreLimit = 1023;

/* Typed text waiting for the active field's callback: as it came, and as
 * the field shows it. */
struct HeldText {
  // Whether anything is held is judged by raw, so it must be filled and cleared together with
  // shown.
  std::string raw;
  std::string shown;
};
HeldText s_held;
/* Held text no field took, for ImGui at the next frame's start. */
std::string s_pending;

// Writes three bytes and no NUL, which fits U+0800 to U+FFFF only. Sprite 65 is U+E041, encoded EE
// 81 81.
void encode_placeholder(int cp, char* out) {
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
}

/* The placeholder of a run, 0 when it has no rendered sprite; a run not
 * seen before gets its sprite here while the limits allow. */
int placeholder_for(std::string_view run) {
  // Returns before anything is recorded, so a run met too early is not remembered as a failure.
  if (g_emoji_px < 1) return 0;
  const auto found = g_emoji_lookup.find(run);
  if (found != g_emoji_lookup.end()) {
    const EmojiSprite& s = g_emoji_sprites[static_cast<size_t>(found->second)];
    return s.rendered ? s.codepoint : 0;
  }
  // The budget is checked before rendering, so the last sprite accepted may take the total past
  // it.
  if (g_emoji_sprites.size() >= static_cast<size_t>(kEmojiMaxSprites) || g_emoji_sprite_bytes > kEmojiSpriteBudget)
    return 0;
  EmojiSprite s;
  s.key.assign(run);
  // The code point and the lookup value both come from the table size before the push, so nothing
  // may be appended in between.
  s.codepoint = kEmojiPlaceholderBase + static_cast<int>(g_emoji_sprites.size());
  BrenmarkEmojiImage im{};
  if (brenmark_emoji_render(run.data(), run.size(), g_emoji_px, &im)) {
    const size_t bytes = static_cast<size_t>(im.width) * static_cast<size_t>(im.height) * 4u;
    s.width = im.width;
    s.height = im.height;
    s.pixels.assign(im.pixels, im.pixels + bytes);
    s.rendered = true;
    brenmark_emoji_free(&im);
    g_emoji_sprite_bytes += bytes;
    g_emoji_atlas_dirty = true;
  }
  const int cp = s.rendered ? s.codepoint : 0;
  g_emoji_lookup.emplace(s.key, static_cast<int>(g_emoji_sprites.size()));
  g_emoji_sprites.push_back(std::move(s));
  return cp;
}

/* Appends src[0..len) with placeholders turned back into their runs while
 * out stays within limit bytes; false when not all of src fitted. */
bool restore_into(const char* src, size_t len, size_t limit, std::string* out) {
  // Goes by whole characters, and a placeholder is replaced by its whole key or not at all, so a
  // limit never splits a run. EE 80 82 decodes to U+E002 and becomes the key of sprite 2; a
  // private-use character beyond the table passes unchanged.
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  const size_t count = g_emoji_sprites.size();
  size_t i = 0;
  while (i < len && out->size() < limit) {
    const unsigned b = s[i];
    const size_t left = len - i;
    size_t n = 1;
    if (b >= 0xC0 && b <= 0xDF && left >= 2) n = 2;
    if (b >= 0xE0 && b <= 0xEF && left >= 3) n = 3;
    if (b >= 0xF0 && b <= 0xF7 && left >= 4) n = 4;
    std::string_view emit(src + i, n);
    if (n == 3) {
      const uint32_t v = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      if (v >= static_cast<uint32_t>(kEmojiPlaceholderBase) && v < kEmojiPlaceholderBase + count)
        emit = g_emoji_sprites[v - kEmojiPlaceholderBase].key;
    }
    // The loop condition keeps the size below limit, so this subtraction cannot wrap.
    if (limit - out->size() < emit.size()) return false;
    out->append(emit);
    i += n;
  }
  return i >= len;
}

/* The callback's conversion: the field restored and shown again, caret
 * kept behind the same character. A text whose restored form passes 1023
 * bytes is left as typed. */
void convert_field(ImGuiInputTextCallbackData* d) {
  // Going back to the original bytes first lets a newly typed selector, skin tone or joiner merge
  // with an emoji already shown as a placeholder.
  std::string restored;
  if (!restore_into(d->Buf, static_cast<size_t>(d->BufTextLen), kRestoreLimit, &restored)) return;
  char shown[kRestoreLimit + 1];
  emoji_display(restored.c_str(), shown, sizeof shown);
  const size_t shown_len = std::strlen(shown);
  if (shown_len >= static_cast<size_t>(d->BufSize)) return;
  // Rewriting an unchanged field would needlessly collapse the user's selection.
  if (shown_len == static_cast<size_t>(d->BufTextLen) && std::memcmp(shown, d->Buf, shown_len) == 0) return;
  const int cursor = std::clamp(d->CursorPos, 0, d->BufTextLen);
  // The text before the caret is converted by itself, and its new length is the new caret. After
  // "a" and a 4-byte emoji the caret moves from 5 to 4.
  std::string before;
  restore_into(d->Buf, static_cast<size_t>(cursor), kRestoreLimit, &before);
  char before_shown[kRestoreLimit + 1];
  emoji_display(before.c_str(), before_shown, sizeof before_shown);
  const int new_cursor = static_cast<int>(std::strlen(before_shown));
  d->DeleteChars(0, d->BufTextLen);
  d->InsertChars(0, shown, shown + shown_len);
  d->CursorPos = d->SelectionStart = d->SelectionEnd = new_cursor;
}

/* The longest start of text, in whole characters, of at most room bytes. */
size_t whole_chars_within(const std::string& text, size_t room) {
  // If the byte at room continues a character, the cut moves back to that character's lead byte.
  // For "ab" plus a placeholder and room 4, it goes from 4 to 2.
  if (text.size() <= room) return text.size();
  size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

/* Held text goes into the field at the caret, over a selection. */
void insert_held(ImGuiInputTextCallbackData* d) {
  if (d->SelectionStart != d->SelectionEnd) {
    const int lo = std::min(d->SelectionStart, d->SelectionEnd);
    const int hi = std::max(d->SelectionStart, d->SelectionEnd);
    d->DeleteChars(lo, hi - lo);
    d->CursorPos = d->SelectionStart = d->SelectionEnd = lo;
  }
  const size_t room = static_cast<size_t>(std::max(0, d->BufSize - 1 - d->BufTextLen));
  const size_t n = whole_chars_within(s_held.shown, room);
  if (n > 0) d->InsertChars(d->CursorPos, s_held.shown.data(), s_held.shown.data() + n);
  // Cleared even when not all of it fitted, so the next callback does not insert it again.
  s_held = HeldText{};
}

// Without a context the text stays queued for a later call.
void flush_pending() {
  if (s_pending.empty() || !ImGui::GetCurrentContext()) return;
  ImGui::GetIO().AddInputCharactersUTF8(s_pending.c_str());
  s_pending.clear();
}

/* The clipboard functions that were installed before ours. */
struct ClipboardChain {
  const char* (*get)(void*) = nullptr;
  void (*set)(void*, const char*) = nullptr;
  void* user = nullptr;
};
ClipboardChain s_clipboard;
std::string s_clipboard_shown;

const char* clipboard_get(void*) {
  const char* text = s_clipboard.get ? s_clipboard.get(s_clipboard.user) : nullptr;
  if (!text) return nullptr;
  const size_t n = std::strlen(text);
  // The source size is enough, since a placeholder takes 3 bytes and no run is shorter than that.
  // The static string keeps the returned pointer valid until the next call.
  s_clipboard_shown.assign(n + 1, '\0');
  emoji_display(text, s_clipboard_shown.data(), n + 1);
  return s_clipboard_shown.c_str();
}

void clipboard_set(void*, const char* text) {
  if (!s_clipboard.set) return;
  std::string restored;
  if (text) restore_into(text, std::strlen(text), std::string::npos, &restored);
  s_clipboard.set(s_clipboard.user, restored.c_str());
}

void on_new_frame(ImGuiContext*, ImGuiContextHook*) { flush_pending(); }

// Drops text and saved functions so that neither carries over to a later context.
void on_shutdown(ImGuiContext*, ImGuiContextHook*) {
  s_held = HeldText{};
  s_pending.clear();
  s_clipboard = ClipboardChain{};
}

}  // namespace

void emoji_display(const char* src, char* dst, size_t cap) {
  if (!dst || cap == 0) return;
  // Written before src is read, so the two buffers must not overlap.
  dst[0] = '\0';
  if (!src || !src[0]) return;
  const size_t len = std::strlen(src);
  size_t out = 0;
  size_t pos = 0;
  for (;;) {
    size_t run = len;
    size_t run_len = 0;
    if (!brenmark_emoji_scan(src, len, pos, &run, &run_len)) run = len;
    // out never exceeds cap - 1, which keeps this subtraction from wrapping and leaves room for
    // the NUL.
    const size_t plain = std::min(run - pos, cap - 1 - out);
    std::memcpy(dst + out, src + pos, plain);
    out += plain;
    if (run == len) break;
    const int cp = placeholder_for(std::string_view(src + run, run_len));
    if (cp) {
      // Needs three bytes and the NUL: with cap 8 a placeholder fits at 4 but not at 5.
      if (out + kPlaceholderBytes >= cap) break;
      encode_placeholder(cp, dst + out);
      out += kPlaceholderBytes;
    } else {
      const size_t n = std::min(run_len, cap - 1 - out);
      std::memcpy(dst + out, src + run, n);
      out += n;
    }
    pos = run + run_len;
    if (pos >= len || out + 1 >= cap) break;
  }
  dst[out] = '\0';
}

void emoji_restore(const char* src, char* dst) {
  if (!dst) return;
  dst[0] = '\0';
  if (!src || !src[0]) return;
  std::string out;
  restore_into(src, std::strlen(src), kRestoreLimit, &out);
  std::memcpy(dst, out.data(), out.size());
  dst[out.size()] = '\0';
}

int emoji_input_callback(ImGuiInputTextCallbackData* d) {
  const bool edit = d->EventFlag == ImGuiInputTextFlags_CallbackEdit;
  const bool always = d->EventFlag == ImGuiInputTextFlags_CallbackAlways;
  if (!edit && !always) return 0;
  const bool took = !s_held.raw.empty();
  if (took) insert_held(d);
  // The Always event also arrives without an edit, so conversion runs only after a change.
  // Insertion comes first so that new text can join its neighbours.
  if (edit || took) convert_field(d);
  return 0;
}

bool emoji_text_input_hook(const SDL_Event* e) {
  if (!e || e->type != SDL_TEXTINPUT) return false;
  // Text left from an earlier frame must reach ImGui before this event does.
  flush_pending();
  const char* text = e->text.text;
  const size_t n = strnlen(text, sizeof e->text.text);
  size_t at = 0;
  size_t len = 0;
  // Behind held text, later text waits too, so the order stays.
  if (s_held.raw.empty() && !brenmark_emoji_scan(text, n, 0, &at, &len)) return false;
  s_held.raw.append(text, n);
  char shown[sizeof e->text.text + 1];
  std::memcpy(shown, text, n);
  shown[n] = '\0';
  char converted[sizeof shown];
  emoji_display(shown, converted, sizeof converted);
  s_held.shown += converted;
  return true;
}

void emoji_text_frame_end() {
  if (s_held.raw.empty()) return;
  // Appended, because earlier text may still be waiting for a context.
  s_pending += s_held.raw;
  s_held = HeldText{};
}

void emoji_install_clipboard_hooks() {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return;
  ImGuiIO& io = ImGui::GetIO();
  // A second call would save our own getter as the previous one, and it would then call itself
  // without end.
  if (io.GetClipboardTextFn == clipboard_get) return;
  s_clipboard.get = io.GetClipboardTextFn;
  s_clipboard.set = io.SetClipboardTextFn;
  s_clipboard.user = io.ClipboardUserData;
  io.GetClipboardTextFn = clipboard_get;
  io.SetClipboardTextFn = clipboard_set;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_NewFramePre;
  hook.Callback = on_new_frame;
  ImGui::AddContextHook(ctx, &hook);
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = on_shutdown;
  ImGui::AddContextHook(ctx, &hook);
}
