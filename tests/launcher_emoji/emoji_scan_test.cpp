// The emoji run scanner: the two code-point sets range by range, the
// element rules and the joined runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "launcher/support/emoji_scan.h"

namespace {

// The two sets as the system lists them, parsed here so that the test does
// not share its tables with the scanner.
const char* const kPresentationList =
    "231A-231B 23E9-23EC 23F0 23F3 25FD-25FE 2614-2615 2648-2653 267F 2693 26A1 26AA-26AB 26BD-26BE 26C4-26C5 26CE "
    "26D4 26EA 26F2-26F3 26F5 26FA 26FD 2705 270A-270B 2728 274C 274E 2753-2755 2757 2795-2797 27B0 27BF 2B1B-2B1C "
    "2B50 2B55 1F004 1F0CF 1F18E 1F191-1F19A 1F201 1F21A 1F22F 1F232-1F236 1F238-1F23A 1F250-1F251 1F300-1F64F "
    "1F680-1F6FF 1F7E0-1F7EB 1F900-1F9FF 1FA70-1FAFF";
// Four code points lie in both lists: 2693 within 2692-2697, 26A1 within 26A0-26A7, 26CE within
// 26C8-26CF and 26EA within 26E9-26F1. The lists are therefore not complements, and the order in
// which they are asked matters.
const char* const kTextList =
    "00A9 00AE 203C 2049 2122 2139 2194-2199 21A9-21AA 2328 23CF 23ED-23EF 23F1-23F2 23F8-23FA 24C2 25AA-25AB 25B6 "
    "25C0 25FB-25FC 2600-2604 260E 2611 2618 261D 2620 2622-2623 2626 262A 262E-262F 2638-263A 2640 2642 265F-2660 "
    "2663 2665-2666 2668 267B 267E 2692-2697 2699 269B-269C 26A0-26A7 26B0-26B1 26C8-26CF 26D1 26D3 26E9-26F1 26F4 "
    "26F7-26F9 2702-2704 2708-2709 270C-270D 270F 2712 2714 2716 271D 2721 2733-2734 2744 2747 2763-2764 27A1 "
    "2934-2935 2B05-2B07 3030 303D 3297 3299 1F170-1F171 1F17E-1F17F 1F202 1F237";

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// Turns each token into an inclusive pair; a single number becomes a range of one. "231A-231B
// 23F0" gives {231A, 231B} and {23F0, 23F0}. The list may hold just hex numbers, dashes and
// spaces: on a token strtoul cannot read, p would stay where it is and the loop would not end.
Ranges parse(const char* list) {
  Ranges out;
  const char* p = list;
  while (*p) {
    char* end = nullptr;
    const uint32_t a = static_cast<uint32_t>(std::strtoul(p, &end, 16));
    uint32_t b = a;
    // end + 1 steps over the dash, and the second call moves end behind the upper bound, so the
    // next round starts after the whole token and not in its middle.
    if (*end == '-') b = static_cast<uint32_t>(std::strtoul(end + 1, &end, 16));
    out.emplace_back(a, b);
    p = end;
    while (*p == ' ') ++p;
  }
  return out;
}

bool in(const Ranges& r, uint32_t cp) {
  for (const auto& [a, b] : r)
    if (cp >= a && cp <= b) return true;
  return false;
}

// Encodes one code point in the shortest UTF-8 form, without refusing surrogates or values past
// U+10FFFF. U+2693 takes the three-byte branch: E0|2, 80|1A and 80|13 give E2 9A 93.
std::string u8(uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// Joins the encodings, so lengths add up: {'#', 0x20E3} is 1 + 3 = 4 bytes.
std::string u8(std::initializer_list<uint32_t> cps) {
  std::string s;
  for (uint32_t c : cps) s += u8(c);
  return s;
}

// Length in bytes of the emoji element at the very start of s, 0 when none starts there. Text
// further on is not searched; that is the job of brenmark_emoji_scan.
size_t element(const std::string& s) {
  return scan_element(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// What one code point does alone and with U+FE0F after it, by the test's
// own copy of the sets (the presentation set is asked first).
void expect_class(uint32_t cp, const Ranges& pres, const Ranges& text) {
  const std::string alone = u8(cp);
  const std::string vs = alone + u8(0xFE0F);
  SCOPED_TRACE(testing::Message() << "U+" << std::hex << std::uppercase << cp);
  if (in(pres, cp)) {
    EXPECT_EQ(element(alone), alone.size());
    EXPECT_EQ(element(vs), vs.size());
  } else if (in(text, cp)) {
    // Here the selector makes the difference: U+2600 alone scans to 0, and with U+FE0F to 3 + 3 =
    // 6 bytes.
    EXPECT_EQ(element(alone), 0u);
    EXPECT_EQ(element(vs), vs.size());
  } else {
    // A selector cannot turn a point outside both sets into an emoji; not even the point's own
    // bytes count.
    EXPECT_EQ(element(alone), 0u);
    EXPECT_EQ(element(vs), 0u);
  }
  // This query goes by the text set alone, so it answers 1 even for a point that the presentation
  // set already makes an emoji without a selector.
  EXPECT_EQ(is_emoji_text_default(cp), in(text, cp) ? 1 : 0);
}

}  // namespace

TEST(EmojiScan, EveryRangeEndAndNeighbourOfBothSets) {
  const Ranges pres = parse(kPresentationList);
  const Ranges text = parse(kTextList);
  // The counts guard the lists themselves: a space lost where two string pieces meet would merge
  // two tokens into one number, and a range would go untested without a failure.
  ASSERT_EQ(pres.size(), 48u);
  ASSERT_EQ(text.size(), 72u);
  for (const Ranges* set : {&pres, &text}) {
    for (const auto& [a, b] : *set) {
      // A neighbour of one range can belong to another, even in the other list: 23EC + 1 is 23ED,
      // which starts a text range. That is why expect_class looks the point up again instead of
      // assuming that neighbours are plain.
      for (uint32_t cp : {a - 1, a, b, b + 1}) {
        // Keycap bases and regional indicators have rules of their own.
        if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9') || (cp >= 0x1F1E6 && cp <= 0x1F1FF)) continue;
        expect_class(cp, pres, text);
      }
    }
  }
  // The four in both sets are emoji without a selector.
  for (uint32_t cp : {0x2693u, 0x26A1u, 0x26CEu, 0x26EAu}) {
    EXPECT_EQ(is_emoji_text_default(cp), 1);
    EXPECT_EQ(element(u8(cp)), 3u);
  }
  // Whole blocks: unassigned points and the modifiers themselves count.
  for (uint32_t cp : {0x1F3FBu, 0x1F3FFu, 0x1F6D8u, 0x1F6FFu, 0x1F9FFu}) EXPECT_EQ(element(u8(cp)), 4u);
}

TEST(EmojiScan, ElementRules) {
  struct Case {
    const char* what;
    std::string text;
    // Counted in bytes: '#' and digits take 1, U+FE0F, U+200D and U+20E3 take 3, and points from
    // U+10000 up take 4. A keycap with selector is thus 1 + 3 + 3 = 7, and the closed tag run is
    // seven points of 4, or 28.
    size_t want;
  };
  // Trailing points that do not fit the element are no error; the length just ends before them. A
  // tag run without its cancel tag is dropped as a whole, leaving the 4 bytes of the flag, while a
  // keycap base without U+20E3 gives 0 because it is no emoji by itself.
  const Case cases[] = {
      {"keycap without selector", u8({'#', 0x20E3}), 4},
      {"keycap with selector", u8({'#', 0xFE0F, 0x20E3}), 7},
      {"star keycap", u8({'*', 0xFE0F, 0x20E3}), 7},
      {"digit keycap", u8({'7', 0x20E3}), 4},
      {"bare hash", "#", 0},
      {"hash with selector only", u8({'#', 0xFE0F}), 0},
      {"hash then letter", "#a", 0},
      {"two selectors before the keycap", u8({'1', 0xFE0F, 0xFE0F, 0x20E3}), 0},
      {"sun alone", u8(0x2600), 0},
      {"sun with selector", u8({0x2600, 0xFE0F}), 6},
      {"text default with selector and tone", u8({0x261D, 0xFE0F, 0x1F3FD}), 10},
      {"text default takes no tags", u8({0x2600, 0xFE0F, 0xE0067, 0xE007F}), 6},
      {"anchor alone", u8(0x2693), 3},
      {"face with tone", u8({0x1F600, 0x1F3FB}), 8},
      {"tone after tone", u8({0x1F3FB, 0x1F3FB}), 4},
      {"face, selector, tone", u8({0x1F44D, 0xFE0F, 0x1F3FF}), 11},
      {"second selector stays out", u8({0x1F600, 0xFE0F, 0xFE0F}), 7},
      {"flag pair", u8({0x1F1FA, 0x1F1F8}), 8},
      {"any two letters", u8({0x1F1FF, 0x1F1FF}), 8},
      {"third indicator starts anew", u8({0x1F1FA, 0x1F1F8, 0x1F1E6}), 8},
      {"lone indicator", u8(0x1F1E6), 4},
      {"tag run with cancel tag", u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F}), 28},
      {"tag run without cancel tag", u8({0x1F3F4, 0xE0067, 0xE0062}), 4},
      {"cancel tag alone", u8({0x1F3F4, 0xE007F}), 4},
      {"letter", "a", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(element(c.text), c.want) << c.what;
}

TEST(EmojiScan, Utf8DecodeIsLenient) {
  struct Case {
    std::string bytes;
    uint32_t cp;
    // Bytes consumed. Malformed input consumes exactly one, so a caller can go on at the next
    // byte: in "\xE2(\x93" just E2 is given up and the parenthesis is still read as a character.
    size_t len;
  };
  const Case cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x9A\x93", 0x2693, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\x80", 0xFFFD, 1},          // stray continuation
      {"\xC3", 0xFFFD, 1},          // truncated
      {"\xE2\x9A", 0xFFFD, 1},      // truncated
      {"\xF0\x9F\x98", 0xFFFD, 1},  // truncated
      {"\xE2(\x93", 0xFFFD, 1},     // not a continuation
      {"\xF8\x80\x80\x80", 0xFFFD, 1},
      {"\xFF", 0xFFFD, 1},
      {"\xC0\x80", 0, 2},            // overlong forms pass
      {"\xF7\xBF\xBF\xBF", 0x1FFFFF, 4},  // beyond U+10FFFF too
  };
  for (const Case& c : cases) {
    // A value no row expects, so a decoder that leaves the output unwritten fails the check.
    uint32_t cp = 7;
    EXPECT_EQ(utf8_decode(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &cp), c.len);
    EXPECT_EQ(cp, c.cp);
  }
  // The length decides, not the byte behind the pointer: with nothing to read the result is 0 and
  // the code point is cleared. A loop over text has to take 0 as its end, since it would not
  // advance.
  uint32_t cp = 7;
  EXPECT_EQ(utf8_decode(reinterpret_cast<const unsigned char*>("x"), 0, &cp), 0u);
  EXPECT_EQ(cp, 0u);
}

TEST(EmojiScan, RunsJoinAndSkip) {
  struct Case {
    const char* what;
    std::string text;
    size_t start;
    int found;
    // Offset from the beginning of the text, not from start. In the row with start 1, the scan
    // passes the other three bytes of U+1F600 and "ab", and reports 4 + 2 = 6.
    size_t at;
    size_t len;
  };
  // Three people of 4 bytes and two joiners of 3 make 18 bytes.
  const std::string family = u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
  // A joiner counts just when another element follows it; otherwise the run ends before it, as in
  // the two rows with length 4. The elements may be of different kinds: keycap 1 + 3, joiner 3 and
  // flag pair 8 make 15.
  const Case cases[] = {
      {"family is one run", "hi " + family, 0, 1, 3, 18},
      {"joiner then text ends before it", u8({0x1F600, 0x200D}) + "x", 0, 1, 0, 4},
      {"joiner at the end", u8({0x1F600, 0x200D}), 0, 1, 0, 4},
      {"stray byte skipped", "a\x80" + u8(0x1F600), 0, 1, 2, 4},
      {"start inside the text", u8(0x1F600) + "ab" + u8(0x2693), 1, 1, 6, 3},
      {"joined keycap and flag", u8({'#', 0x20E3, 0x200D, 0x1F1FA, 0x1F1F8}), 0, 1, 0, 15},
      {"plain digits", "2024", 0, 0, 0, 0},
      {"sun without selector", "x" + u8(0x2600) + "y", 0, 0, 0, 0},
      {"start at the end", "ab", 2, 0, 0, 0},
      {"start past the end", "ab", 5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    size_t at = 99;
    size_t len = 99;
    EXPECT_EQ(brenmark_emoji_scan(c.text.data(), c.text.size(), c.start, &at, &len), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(at, c.at) << c.what;
      EXPECT_EQ(len, c.len) << c.what;
    }
  }
  size_t at = 0;
  size_t len = 0;
  // Null text is refused even with a nonzero length, and so is either null output.
  EXPECT_EQ(brenmark_emoji_scan(nullptr, 4, 0, &at, &len), 0);
  EXPECT_EQ(brenmark_emoji_scan("ab", 2, 0, nullptr, &len), 0);
  EXPECT_EQ(brenmark_emoji_scan("ab", 2, 0, &at, nullptr), 0);
}
