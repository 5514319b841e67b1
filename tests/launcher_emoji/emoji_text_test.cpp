// Emoji in launcher text: placeholders in shown texts, restoring them, the
// edit callback, the SDL text hook and the clipboard hooks, in headless
// ImGui frames with the real colour font behind the sprites.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "../launcher_ui/imgui_headless.h"
#include "launcher/support/emoji.h"
#include "launcher/support/emoji_text.h"
#include "support/test_support.h"

namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";
// Three people with two joiners, 18 bytes in all; the keycap below is 7 bytes. Both shrink to a
// 3-byte placeholder, which the caret and size checks rely on.
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
const std::string kKeycap = "#\xEF\xB8\x8F\xE2\x83\xA3";
const std::string kUnassigned = "\xF0\x9F\xAB\xB9";  // U+1FAF9: the font has no glyph
const std::string kReplacement = "\xEF\xBF\xBD";

// cap includes the NUL. The filler makes an unterminated result visible: the returned string would
// then run on into 0x7F bytes and fail the comparison.
std::string display(const std::string& text, size_t cap = 1024) {
  std::string out(cap, '\x7F');
  emoji_display(text.c_str(), out.data(), cap);
  return std::string(out.c_str());
}

// emoji_restore is given no size, so the buffer has to be the 1024 bytes it fills at most: 1023
// bytes of text and the NUL.
std::string restore(const std::string& text) {
  char out[1024];
  std::memset(out, 0x7F, sizeof out);
  emoji_restore(text.c_str(), out);
  return out;
}

// Writes the three-byte form without checking, so it holds for U+0800 to U+FFFF. The placeholders
// lie in that span: U+E000 becomes EE 80 80.
std::string utf8_of(int cp) {
  const char b[] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F)), 0};
  return b;
}

// The placeholder a run has now (it must have a rendered sprite).
std::string placeholder(const std::string& run) {
  // Called for its side effect: showing a run is what records it in the lookup and renders its
  // sprite.
  display(run);
  const auto it = g_emoji_lookup.find(run);
  EXPECT_NE(it, g_emoji_lookup.end());
  // EXPECT_NE reports but does not stop, so this return keeps the end iterator from being
  // dereferenced.
  if (it == g_emoji_lookup.end()) return "";
  EXPECT_TRUE(g_emoji_sprites[it->second].rendered);
  return utf8_of(g_emoji_sprites[it->second].codepoint);
}

class EmojiText : public testing::Test {
 protected:
  // A nonzero size switches substitution on. Nothing here clears g_emoji_lookup and
  // g_emoji_sprites, which are shared by the whole process, so a test cannot take for granted that
  // a run is new to them.
  void SetUp() override { g_emoji_px = 18; }
};

}  // namespace

TEST_F(EmojiText, NoSubstitutionBeforeTheFirstAtlasBuild) {
  g_emoji_px = 0;
  EXPECT_EQ(display("hi " + kGrin, 64), "hi " + kGrin);
  // Six bytes leave room for five and the NUL: "hi " and the first two of the emoji's four.
  // Without substitution the cut may fall inside a character.
  EXPECT_EQ(display("hi " + kGrin, 6), "hi \xF0\x9F");  // bytes, not characters
  EXPECT_EQ(g_emoji_lookup.count(kGrin + "x"), 0u);
  EXPECT_EQ(display(kGrin + "x", 64), kGrin + "x");
  EXPECT_EQ(g_emoji_lookup.count(kGrin + "x"), 0u);
}

TEST_F(EmojiText, PlaceholdersAreWholeOrAbsent) {
  const std::string ph = placeholder(kGrin);
  ASSERT_EQ(ph.size(), 3u);
  EXPECT_EQ(display("hi " + kGrin, 8), "hi " + ph);
  // The tightest fit: 3 bytes of text, 3 of placeholder and the NUL. With one byte less, the
  // placeholder is left out whole instead of being cut to two bytes.
  EXPECT_EQ(display("hi " + kGrin, 7), "hi " + ph);
  EXPECT_EQ(display("hi " + kGrin, 6), "hi ");
  EXPECT_EQ(display("hi " + kGrin + " there", 9), "hi " + ph + " t");
  EXPECT_EQ(display("", 4), "");
  EXPECT_EQ(display("abc", 1), "");
  // Three characters and the string's own terminator make up the 4 bytes named as capacity.
  std::string dst = "xyz";
  emoji_display(nullptr, dst.data(), 4);
  EXPECT_EQ(dst[0], '\0');
  // The same run anywhere is the same placeholder; plain text around it
  // stays.
  EXPECT_EQ(display("a" + kGrin + "b" + kGrin), "a" + ph + "b" + ph);
  const EmojiSprite& s = g_emoji_sprites[g_emoji_lookup.at(kGrin)];
  EXPECT_EQ(s.height, 18);
  // Width depends on the glyph, so it is not pinned; the height follows g_emoji_px, and each pixel
  // takes four bytes.
  EXPECT_EQ(s.pixels.size(), static_cast<size_t>(s.width) * s.height * 4);
  EXPECT_EQ(s.glyph_id, -1);
}

TEST_F(EmojiText, AJoinedFamilyIsOnePlaceholderAndComesBackExactly) {
  const std::string ph = placeholder(kFamily);
  const std::string text = "we " + kFamily + " & " + kGrin;
  const std::string shown = display(text);
  EXPECT_EQ(shown, "we " + ph + " & " + placeholder(kGrin));
  // The placeholder stands for the whole byte sequence, joiners included, so 18 bytes shown as 3
  // come back unchanged.
  EXPECT_EQ(restore(shown), text);
}

TEST_F(EmojiText, UnrenderableRunsStayTextAndAreRemembered) {
  EXPECT_EQ(display("x" + kUnassigned), "x" + kUnassigned);
  // A failed run still gets an entry and a code point; the empty, unrendered sprite is what tells
  // display to leave the text as it is.
  ASSERT_EQ(g_emoji_lookup.count(kUnassigned), 1u);
  const EmojiSprite& s = g_emoji_sprites[g_emoji_lookup.at(kUnassigned)];
  EXPECT_FALSE(s.rendered);
  EXPECT_TRUE(s.pixels.empty());
  // Its placeholder still restores (a later size may have rendered it).
  EXPECT_EQ(restore("<" + utf8_of(s.codepoint) + ">"), "<" + kUnassigned + ">");
}

TEST_F(EmojiText, NewRunsWaitWhileTheByteBudgetIsSpent) {
  // The counter is shared with the other tests, so it is put back at the end.
  const uint64_t saved = g_emoji_sprite_bytes;
  const std::string run = "\xF0\x9F\x8C\xB5";  // U+1F335
  // An earlier pass in the same process may have recorded this run. A known run is not subject to
  // the budget, so the checks for new runs are then left out.
  const bool known = g_emoji_lookup.count(run) != 0;
  g_emoji_sprite_bytes = kEmojiSpriteBudget + 1;
  const size_t before = g_emoji_sprites.size();
  if (!known) {
    EXPECT_EQ(display(run), run);
    EXPECT_EQ(g_emoji_sprites.size(), before);
  }
  // A total equal to the budget still admits a new run; one byte more, as above, does not. The
  // limit can therefore be passed by one sprite.
  g_emoji_sprite_bytes = kEmojiSpriteBudget;
  // Cleared first, so that finding it set below proves that this call added a sprite which the
  // atlas lacks.
  g_emoji_atlas_dirty = false;
  const std::string shown = display(run);
  EXPECT_EQ(shown.size(), 3u);
  if (!known) {
    EXPECT_TRUE(g_emoji_atlas_dirty);
  }
  g_emoji_sprite_bytes = saved;
}

TEST_F(EmojiText, RestoreCopiesEverythingElse) {
  placeholder(kGrin);
  // The last code point in the placeholder range. While the table is not full no sprite owns it,
  // which the assertion below makes sure of, so it has to be copied like ordinary text.
  const std::string beyond = utf8_of(kEmojiPlaceholderBase + kEmojiMaxSprites - 1);
  ASSERT_LT(g_emoji_sprites.size(), static_cast<size_t>(kEmojiMaxSprites));
  EXPECT_EQ(restore("a" + beyond + "b"), "a" + beyond + "b");
  // Two- and three-byte characters, an emoji in its raw form, two stray bytes and a cut-off
  // character: restoring passes them through byte for byte and does not repair anything.
  const std::string mixed = "\xC3\xA9\xE2\x82\xAC" + kGrin + "\x80\xFF" + "\xE2\x82";  // truncated tail
  EXPECT_EQ(restore(mixed), mixed);
  const std::string long_text(1024, 'q');
  EXPECT_EQ(restore(long_text), std::string(1023, 'q'));
  // A run is never cut: one that no longer fits is left out whole.
  const std::string tail = std::string(1020, 'q') + placeholder(kFamily);
  EXPECT_EQ(restore(tail), std::string(1020, 'q'));
  char out[1024] = "junk";
  emoji_restore(nullptr, out);
  EXPECT_EQ(out[0], '\0');
}

// The edit callback on its own, as ImGui calls it for a field.
struct CallbackField {
  char buf[2048] = {};
  ImGuiInputTextCallbackData d;
  // text has to be shorter than buf, whose zeroed rest supplies the NUL. size is what the callback
  // is told, and may be far below the real array, to try the capacity rule. cursor is a byte
  // offset, with nothing selected.
  CallbackField(const std::string& text, int size, int cursor) {
    std::memcpy(buf, text.data(), text.size());
    d.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    d.Buf = buf;
    d.BufTextLen = static_cast<int>(text.size());
    d.BufSize = size;
    d.CursorPos = d.SelectionStart = d.SelectionEnd = cursor;
  }
  // Goes by BufTextLen, so a callback that changes the bytes but not the recorded length fails
  // too.
  std::string text() const { return std::string(buf, static_cast<size_t>(d.BufTextLen)); }
};

TEST_F(EmojiText, TheCallbackKeepsTheCaretBehindItsCharacter) {
  const std::string ph = placeholder(kKeycap);
  // The caret stands after 1 + 7 bytes. Once the keycap has become 3 bytes, the same place is
  // offset 1 + 3 = 4, and both selection ends have to move with it.
  CallbackField after("a" + kKeycap, 256, 8);
  emoji_input_callback(&after.d);
  EXPECT_EQ(after.text(), "a" + ph);
  EXPECT_EQ(after.d.CursorPos, 4);
  EXPECT_EQ(after.d.SelectionStart, 4);
  EXPECT_EQ(after.d.SelectionEnd, 4);
  CallbackField between("a" + kKeycap + "b", 256, 8);
  emoji_input_callback(&between.d);
  EXPECT_EQ(between.text(), "a" + ph + "b");
  EXPECT_EQ(between.d.CursorPos, 4);
  // Other events, unchanged texts and long fields are left alone.
  CallbackField other("a" + kKeycap, 256, 8);
  other.d.EventFlag = ImGuiInputTextFlags_CallbackCompletion;
  emoji_input_callback(&other.d);
  EXPECT_EQ(other.text(), "a" + kKeycap);
  CallbackField plain("abc", 256, 1);
  emoji_input_callback(&plain.d);
  EXPECT_EQ(plain.text(), "abc");
  EXPECT_EQ(plain.d.CursorPos, 1);
  // 4 + 1096 = 1100 bytes: it fits the field's 2048, so lack of room is not what keeps this text
  // from being converted.
  const std::string big = kGrin + std::string(1096, 'x');
  CallbackField longer(big, 2048, 4);
  emoji_input_callback(&longer.d);
  EXPECT_EQ(longer.text(), big);
  // Converting must leave room for the NUL: a placeholder of an unrendered
  // sprite comes back as its longer run, which does not fit in 4 bytes.
  display(kUnassigned);
  const std::string unrendered = utf8_of(g_emoji_sprites[g_emoji_lookup.at(kUnassigned)].codepoint);
  CallbackField full(unrendered, 4, 3);
  emoji_input_callback(&full.d);
  EXPECT_EQ(full.text(), unrendered);
}

namespace {

// A chat-like field in headless frames: the frame loop's routing of SDL
// text events (the hook first, else ImGui) and its frame end.
class EmojiField : public EmojiText {
 protected:
  // focus is a request for one frame, which frame() clears once it has passed it on. cursor stays
  // -1 until the callback has run.
  struct Field {
    char buf[256] = {};
    int cursor = -1;
    bool focus = true;
  };

  // The real callback goes first, so the caret noted is the one after conversion. UserData is the
  // Field given to InputText.
  static int record(ImGuiInputTextCallbackData* d) {
    emoji_input_callback(d);
    static_cast<Field*>(d->UserData)->cursor = d->CursorPos;
    return 0;
  }

  void SetUp() override {
    EmojiText::SetUp();
    ImGuiIO& io = ImGui::GetIO();
    // ImGui finds these keys through KeyMap, which has to hold an index into KeysDown. 10 + k
    // gives each key a slot of its own, and press() uses the same map.
    for (int k : {ImGuiKey_LeftArrow, ImGuiKey_RightArrow, ImGuiKey_Home, ImGuiKey_End, ImGuiKey_A, ImGuiKey_C,
                  ImGuiKey_V, ImGuiKey_X})
      io.KeyMap[k] = 10 + k;
    io.GetClipboardTextFn = [](void*) -> const char* { return s_clip.c_str(); };
    io.SetClipboardTextFn = [](void*, const char* t) { s_clip = t; };
    // Comes after the two functions above are set, since the hooks pass the text on to them. From
    // then on s_clip holds what the system clipboard would, with real emoji, while calls through
    // io see placeholders.
    emoji_install_clipboard_hooks();
  }

  void frame(Field& chat, Field& name) {
    ui_.frame([&] {
      // Focus goes to the next widget submitted, so the request has to stand directly before its
      // field.
      if (chat.focus) ImGui::SetKeyboardFocusHere();
      chat.focus = false;
      ImGui::InputText("##chat", chat.buf, sizeof chat.buf,
                       ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways, record, &chat);
      if (name.focus) ImGui::SetKeyboardFocusHere();
      name.focus = false;
      ImGui::InputText("##name", name.buf, sizeof name.buf);
      // Ends the frame for the hook as well, after both fields have had their chance to take held
      // text.
      emoji_text_frame_end();
    });
  }

  // The event's text array is small, and longer input is cut at its size, even inside a character,
  // so tests type short pieces. The zeroed event supplies the NUL that strncpy would leave out.
  static void type(const std::string& text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text.c_str(), sizeof e.text.text - 1);
    if (!emoji_text_input_hook(&e)) ImGui::GetIO().AddInputCharactersUTF8(e.text.text);
  }

  // The key stays down until release_keys(). A frame has to run in between, or ImGui does not see
  // the press.
  void press(int key, bool ctrl = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = ctrl;
    io.KeysDown[io.KeyMap[key]] = true;
  }

  void release_keys() {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = false;
    for (bool& k : io.KeysDown) k = false;
  }

  // Focuses one field for a few frames.
  void settle(Field& chat, Field& name) {
    // A focus request takes effect on a later frame, so text typed after a single frame could miss
    // the field.
    for (int i = 0; i < 3; ++i) frame(chat, name);
  }

  // Static because the clipboard functions are plain pointers and their lambdas cannot capture the
  // fixture.
  static std::string s_clip;
  HeadlessImGui ui_;
};

std::string EmojiField::s_clip;

}  // namespace

TEST_F(EmojiField, TypedEmojiBecomesAPlaceholderInTheChat) {
  Field chat;
  Field name;
  name.focus = false;
  settle(chat, name);
  type("a" + kGrin);
  frame(chat, name);
  EXPECT_EQ(std::string(chat.buf), "a" + placeholder(kGrin));
  EXPECT_EQ(chat.cursor, 4);
  // A further frame with no input must neither insert the text again nor convert it a second time.
  frame(chat, name);
  EXPECT_EQ(std::string(chat.buf), "a" + placeholder(kGrin));
}

TEST_F(EmojiField, AFieldWithoutTheCallbackGetsTheTextAsItCame) {
  Field chat;
  chat.focus = false;
  Field name;
  settle(chat, name);
  type("a" + kGrin);
  frame(chat, name);
  // Text held for a callback that does not come may reach ImGui just after the first frame has
  // ended, hence the second one. ImGui's 16-bit characters cannot hold U+1F600, so U+FFFD appears
  // in its place.
  frame(chat, name);
  EXPECT_EQ(std::string(name.buf), "a" + kReplacement);
  EXPECT_EQ(std::string(chat.buf), "");
}

TEST_F(EmojiField, TextAfterHeldTextKeepsItsPlace) {
  Field chat;
  Field name;
  name.focus = false;
  settle(chat, name);
  type("x");
  frame(chat, name);
  type("a" + kGrin);
  // Plain text by itself, but "a" and the emoji are still held. Sent straight to ImGui, it could
  // land before them. The caret ends at 2 + 3 + 1 = 6.
  type("b");
  frame(chat, name);
  frame(chat, name);
  EXPECT_EQ(std::string(chat.buf), "xa" + placeholder(kGrin) + "b");
  EXPECT_EQ(chat.cursor, 6);
  // The next frame's plain text goes straight to ImGui again.
  type("c");
  frame(chat, name);
  EXPECT_EQ(std::string(chat.buf), "xa" + placeholder(kGrin) + "bc");
}

TEST_F(EmojiField, HeldTextReplacesASelection) {
  Field chat;
  std::strcpy(chat.buf, "hello");
  Field name;
  name.focus = false;
  settle(chat, name);
  press(ImGuiKey_A, true);  // select all
  frame(chat, name);
  // Ctrl has to be up again before typing, while the selection it made stays for the held text to
  // replace.
  release_keys();
  type(kGrin);
  frame(chat, name);
  EXPECT_EQ(std::string(chat.buf), placeholder(kGrin));
  EXPECT_EQ(chat.cursor, 3);
}

TEST_F(EmojiField, PastingAndCopyingGoThroughTheClipboardHooks) {
  const std::string ph = placeholder(kKeycap);
  Field chat;
  std::strcpy(chat.buf, "ab");
  Field name;
  name.focus = false;
  settle(chat, name);
  // End and then Left put the caret between "a" and "b" wherever focusing left it, so the paste is
  // tried in the middle of a text.
  press(ImGuiKey_End);
  frame(chat, name);
  release_keys();
  press(ImGuiKey_LeftArrow);
  frame(chat, name);
  release_keys();
  s_clip = kKeycap;
  press(ImGuiKey_V, true);
  frame(chat, name);
  release_keys();
  frame(chat, name);
  EXPECT_EQ(std::string(chat.buf), "a" + ph + "b");
  EXPECT_EQ(chat.cursor, 4);
  // Copying the whole field hands the emoji out, not the placeholder.
  press(ImGuiKey_A, true);
  frame(chat, name);
  release_keys();
  press(ImGuiKey_C, true);
  frame(chat, name);
  release_keys();
  EXPECT_EQ(s_clip, "a" + kKeycap + "b");
  // The getter never lengthens the text, and the setter is not cut at 1023
  // bytes.
  ImGuiIO& io = ImGui::GetIO();
  // 7 + 18 bytes come back as two placeholders, 6 bytes.
  s_clip = kKeycap + kFamily;
  EXPECT_EQ(std::string(io.GetClipboardTextFn(io.ClipboardUserData)), ph + placeholder(kFamily));
  std::string many;
  // 400 placeholders are 1200 bytes and grow to 400 * 4 = 1600, more than a 1024-byte buffer could
  // hold.
  for (int i = 0; i < 400; ++i) many += placeholder(kGrin);
  io.SetClipboardTextFn(io.ClipboardUserData, many.c_str());
  EXPECT_EQ(s_clip.size(), 1600u);
}

// Meant for a process of its own, started by the test below: it needs empty sprite tables, and the
// font path and the full table it leaves behind would disturb other tests.
TEST(EmojiTextChild, DISABLED_SpriteLimit) {
  // No colour font: every run fails to render, and quickly.
  brenmark_emoji_set_font_path_for_tests("/nonexistent/NoSuchEmoji.ttf");
  g_emoji_px = 18;
  auto u8 = [](uint32_t cp) {
    const char b[] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                      static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F)), 0};
    return std::string(b);
  };
  // 1024 distinct runs: the first 848 fill U+1F300 to U+1F64F, the other 176 start at U+1F900.
  // Each one takes a table entry although it fails to render.
  for (uint32_t i = 0; i < 1024; ++i) {
    const std::string run = u8(i < 848 ? 0x1F300 + i : 0x1F900 + (i - 848));
    ASSERT_EQ(display(run), run);
  }
  ASSERT_EQ(g_emoji_sprites.size(), 1024u);
  EXPECT_EQ(g_emoji_sprites[0].codepoint, 0xE000);
  EXPECT_EQ(g_emoji_sprites[1023].codepoint, 0xE3FF);
  // An emoji by the scanner's sets, so what keeps it out of the table is the limit and not its
  // class.
  const std::string extra = u8(0x1FA70);
  EXPECT_EQ(display("<" + extra + ">"), "<" + extra + ">");
  EXPECT_EQ(g_emoji_sprites.size(), 1024u);
  EXPECT_EQ(g_emoji_lookup.count(extra), 0u);
  // Sprite 0's placeholder restores to its run although it never rendered.
  EXPECT_EQ(restore("\xEE\x80\x80"), u8(0x1F300));
}

TEST(EmojiTextLimit, The1025thDistinctRunIsNotRecorded) {
  const psx_test::RunResult r = psx_test::run_process(
      "/proc/self/exe", {"--gtest_filter=EmojiTextChild.DISABLED_SpriteLimit", "--gtest_also_run_disabled_tests"});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // gtest also exits with 0 when a filter matches nothing, so the output has to show that one test
  // really ran.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}
