/*
 * Draws the small pieces that screens are put together from, at the current ImGui cursor, so the
 * order of calls is the layout. Shapes and letters painted straight into the draw list are
 * followed by a Dummy, because the draw list takes up no layout space. Text is cut by bytes but
 * only at UTF-8 character starts, and elide_left() relies on lng_copy_utf8() for that. Colours
 * come from the theme argument or, in eyebrow(), from g_th, which must be set by then.
 */
#include "launcher/ui/widgets.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/ui_assets.h"

namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // U+2026

// Continuation bytes have the form 10xxxxxx. In "é" (C3 A9) only A9 matches.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

float text_width(const char* s, const char* e = nullptr) { return ImGui::CalcTextSize(s, e).x; }

}  // namespace

// Looks at the first byte left out and steps back while it is a continuation byte. "aé" (61 C3 A9)
// with a limit of 2 gives 1, so the "é" is dropped whole. Null gives 0.
size_t lng_utf8_cut(const char* text, size_t max_bytes) {
  if (!text) return 0;
  const size_t len = std::strlen(text);
  if (len <= max_bytes) return len;
  size_t n = max_bytes;
  while (n > 0 && is_continuation(static_cast<unsigned char>(text[n]))) --n;
  return n;
}

void lng_copy_utf8(char* out, size_t out_size, const char* text) {
  if (!out || out_size == 0) return;
  const size_t n = lng_utf8_cut(text, out_size - 1);
  // Null text gives n = 0, and the test keeps the null pointer away from memcpy.
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

void coloured_text(const float colour[4], const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(colour));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void coloured_wrapped(const float colour[4], const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(colour));
  // TextWrapped takes a format string, so the text goes in as an argument and a '%' in it stays
  // literal.
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void eyebrow(const char* text) {
  const char* t = launcher_i18n_text(text);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  const ImU32 col = lng_col32(g_th->accent_alt);
  dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.9f * h), col, 1.5f);
  float x = p.x + 10.0f;
  // Characters are drawn one by one because ImGui has no letter spacing. The bytes of one UTF-8
  // character must stay together.
  for (const char* c = t; *c;) {
    const char* next = c + 1;
    while (*next && is_continuation(static_cast<unsigned char>(*next))) ++next;
    dl->AddText(ImVec2(x, p.y), col, c, next);
    x += text_width(c, next) + 2.2f;
    c = next;
  }
  // Reserves the bar, the letters and the gap after the last one: two letters of 8 pixels take 10
  // + 2 * 10.2 = 30.4.
  ImGui::Dummy(ImVec2(x - p.x, h));
}

void row_label(const char* label, const LauncherTheme& theme, float column) {
  const float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(theme.text_muted));
  ImGui::TextUnformatted(launcher_i18n_text(label));
  ImGui::PopStyleColor();
  if (column > 0.0f) {
    ImGui::SameLine(0.0f, 0.0f);
    // Measured from where the label began, so values line up across rows. The column has to be
    // wider than the longest translated label.
    ImGui::SetCursorPosX(x0 + column);
  } else {
    ImGui::SameLine(0.0f, theme.space_md);
  }
}

// Call it inside an open table with at least three columns. The key is translated, the value is
// shown as given, and a null value leaves the cell blank.
void kv_row(const char* key, const char* value, const LauncherTheme& theme, bool show_mark, bool mark_ok) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(theme.text_muted));
  ImGui::TextUnformatted(launcher_i18n_text(key));
  ImGui::PopStyleColor();
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(value ? value : "");
  ImGui::TableSetColumnIndex(2);
  if (show_mark) state_mark(mark_ok, theme);
}

void state_mark(bool ok, const LauncherTheme& theme) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  const float y = p.y + h * 0.5f;
  const ImU32 col = lng_col32(ok ? theme.ok : theme.warn);
  if (ok) {
    // Points are fractions of the line height, so the mark scales with the font. At h = 20 the
    // tick runs from (3.2, 10) through (8, 15.2) to (16.8, 4.8).
    const ImVec2 mid(p.x + 0.40f * h, y + 0.26f * h);
    dl->AddLine(ImVec2(p.x + 0.16f * h, y), mid, col, 2.0f);
    dl->AddLine(mid, ImVec2(p.x + 0.84f * h, y - 0.26f * h), col, 2.0f);
  } else {
    dl->AddLine(ImVec2(p.x + 0.22f * h, y - 0.24f * h), ImVec2(p.x + 0.78f * h, y + 0.24f * h), col, 2.0f);
    dl->AddLine(ImVec2(p.x + 0.78f * h, y - 0.24f * h), ImVec2(p.x + 0.22f * h, y + 0.24f * h), col, 2.0f);
  }
  ImGui::Dummy(ImVec2(h, h));
}

char* elide_left(const char* text, float max_width, char* out, size_t out_size) {
  if (!out || out_size == 0) return out;
  if (!text) text = "";
  if (text_width(text) <= max_width) {
    lng_copy_utf8(out, out_size, text);
    return out;
  }
  // Candidates are "…" and the text from a character start 1..len-1 on;
  // their widths shrink as the start moves right, so the first that fits
  // is found by bisection over those starts.
  const size_t len = std::strlen(text);
  std::vector<size_t> starts;
  for (size_t k = 1; k < len; ++k) {
    if (!is_continuation(static_cast<unsigned char>(text[k]))) starts.push_back(k);
  }
  std::string candidate;
  auto fits = [&](size_t k) {
    candidate.assign(kEllipsis);
    candidate.append(text + k, len - k);
    return text_width(candidate.c_str(), candidate.c_str() + candidate.size()) <= max_width;
  };
  size_t a = 0;
  size_t b = starts.size();
  // Starts before a are too wide and those from b on fit. With five starts and the first fit at
  // index 3, m goes 2, 4, 3 and both ends meet at 3.
  while (a < b) {
    const size_t m = a + (b - a) / 2;
    if (fits(starts[m])) {
      b = m;
    } else {
      a = m + 1;
    }
  }
  // No shorter tail fits, or the text is a single character. The ellipsis is written even if it is
  // wider than max_width.
  if (a == starts.size()) {
    lng_copy_utf8(out, out_size, kEllipsis);
  } else {
    // Called again for its side effect: the last probe may have left a different start in
    // candidate.
    fits(starts[a]);
    lng_copy_utf8(out, out_size, candidate.c_str());
  }
  return out;
}

// *delta is written only on a click, so the caller sets it to 0 beforehand, then applies and
// limits the change itself. The id keeps the "-" and "+" of several steppers apart.
void stepper(const char* id, int value, int* delta) {
  ImGui::PushID(id);
  if (ImGui::Button("-", ImVec2(32.0f, 30.0f)) && delta) *delta = -5;
  ImGui::SameLine(0.0f, 6.0f);
  const float slot_x = ImGui::GetCursorPosX();
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d%s", value, "%");
  const float tw = text_width(buf);
  // Centres the text in a 58-pixel slot, so "+" stays put as the digits change: text 30 wide
  // starts 14 in.
  ImGui::SetCursorPosX(slot_x + (58.0f - tw) * 0.5f);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(buf);
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::SetCursorPosX(slot_x + 58.0f + 6.0f);
  if (ImGui::Button("+", ImVec2(32.0f, 30.0f)) && delta) *delta = 5;
  ImGui::PopID();
}

namespace {

// Whether width more pixels fit on the line after the last item.
bool fits_after_last_item(float width) {
  // The content edge is relative to the window, while item rectangles are in screen coordinates,
  // hence the added window position.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  return ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + width <= right;
}

}  // namespace

void same_line_if_fits(float width) {
  if (fits_after_last_item(width)) ImGui::SameLine();
}

float label_button_width(const char* label) {
  // The true hides everything from "##" on, as Button does, so id suffixes add no width.
  return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

bool right_edge_button(const char* label, float width) {
  if (fits_after_last_item(width)) {
    ImGui::SameLine();
    const float x = ImGui::GetWindowContentRegionMax().x - width;
    // Moves only to the right, so the button cannot slide back over the previous item. If it does
    // not fit, it starts a new line at the left.
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
  }
  return ImGui::Button(label, ImVec2(width, 0.0f));
}

float fit_modal_width(float wanted) {
  const float room = ImGui::GetMainViewport()->Size.x - 32.0f;
  // In a viewport 800 wide the room is 768: 900 becomes 768 and 500 stays. The floor of 1 matters
  // because ImGui takes a size of 0 as auto-fit.
  return room < wanted ? std::max(room, 1.0f) : wanted;
}

void image_fit_centered(const LauncherTexture& tex, float box_w, float box_h, float avail_w) {
  const bool ok = tex.id != 0 && tex.width > 0 && tex.height > 0;
  float w = box_w;
  float h = box_h;
  if (ok) {
    // The smaller ratio keeps the whole picture inside the box, and small pictures are enlarged. A
    // 200 x 100 picture in a 100 x 100 box becomes 100 x 50.
    const float s = std::min(box_w / static_cast<float>(tex.width), box_h / static_cast<float>(tex.height));
    w = s * static_cast<float>(tex.width);
    h = s * static_cast<float>(tex.height);
  }
  const float pad = (avail_w - w) * 0.5f;
  if (pad > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + pad);
  if (ok) {
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex.id)), ImVec2(w, h));
  } else {
    // A missing picture still takes the full box, so the items below keep their place.
    ImGui::Dummy(ImVec2(box_w, box_h));
  }
}
