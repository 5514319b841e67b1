/*
 * Checks the text side of the debug commands: finding fields in a request line, collecting reply
 * lines, and parsing dump arguments and trace ranges. The parsers search text instead of reading
 * JSON properly, so several rows pin results for lines that are not valid JSON. The reply tests
 * share one global buffer: it has to be reserved first, takes lines between begin and end, and
 * stays readable after the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/debug/debug_reply.h"

namespace {

struct FieldCase {
  const char* line;
  const char* key;
  unsigned size;
  const char* expect;  // nullptr: absent
};

// The key is matched by its quoted text, so in the row for x the match lies inside a value; the
// space after it is skipped and the bare value then runs to the brace. In the last row 123 becomes
// 0x7B, and size 4 keeps three characters.
TEST(RequestFields, TextSearchWithTheBareDecimalRewrite) {
  const FieldCase cases[] = {
      {R"({"cmd":"read_ram","addr":"0x80010000"})", "addr", 32, "0x80010000"},
      {R"({"addr":4096})", "addr", 32, "0x1000"},        // bare decimal becomes hexadecimal text
      {R"({"addr":"4096"})", "addr", 32, "4096"},        // quoted stays as written
      {R"({"a" :: "x y"})", "a", 32, "x y"},             // spaces and colons skipped; quoted keeps spaces
      {R"({"a":	1})", "a", 32, "\t1"},                   // a tab is not skipped, and kept
      {R"({"a":12]})", "a", 32, "12]"},                  // a bare value ends at space, comma or brace only
      {R"({"a":abc,"b":1})", "a", 32, "abc"},
      {R"({"a":"0123456789"})", "a", 5, "0123"},         // cut to size - 1
      {R"({"a":"unterminated)", "a", 32, "unterminated"},
      {R"({"a":})", "a", 32, ""},
      {R"({"x":"the "a" key"})", "a", 32, "key\""},      // found first inside another value
      {R"({"b":1})", "a", 32, nullptr},
      {R"({"a":18446744073709551615})", "a", 32, "0xFFFFFFFFFFFFFFFF"},
      {R"({"a":123})", "a", 4, "0x7"},                   // the rewrite is cut to size too
  };
  for (const FieldCase& c : cases) {
    char out[64];
    std::memset(out, '#', sizeof out);
    char* r = json_get_str(c.line, c.key, out, c.size);
    if (!c.expect) {
      EXPECT_EQ(r, nullptr) << c.line;
      EXPECT_EQ(out[0], '#') << "out untouched: " << c.line;
      continue;
    }
    // This has to stop the test: without a written value the filled buffer has no terminator for
    // the next comparison to end at.
    ASSERT_EQ(r, out) << c.line;
    EXPECT_STREQ(out, c.expect) << c.line;
  }
}

// Numbers follow the C prefixes, so 010 is octal 8, and values outside int are clamped to its
// limits instead of wrapping. When nothing is found, the caller's variable keeps its old value.
TEST(RequestFields, NumericScan) {
  struct Case {
    const char* line;
    bool found;
    int value;
  } const cases[] = {
      {R"({"id":0x10})", true, 16},   {R"({"id":"0x10"})", true, 16}, {R"({"id":010})", true, 8},
      {R"({"id":-3})", true, -3},     {R"({"id":true})", false, 0},   {R"({"cmd":"x"})", false, 0},
      {R"({"id" : : 7})", true, 7},   {R"({"id":99999999999})", true, 2147483647},
      {R"({"id":-99999999999})", true, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    int v = 12345;
    EXPECT_EQ(debug_field_int(c.line, "id", &v), c.found ? 1 : 0) << c.line;
    EXPECT_EQ(v, c.found ? c.value : 12345) << c.line;
  }
}

std::string reply() {
  size_t len = 0;
  const char* data = debug_reply_data(&len);
  return std::string(data, len);
}

TEST(Reply, LinesOnlyInsideACommand) {
  ASSERT_TRUE(debug_reply_reserve());
  debug_server_send_line("outside");
  debug_reply_begin();
  debug_server_send_line("a");
  debug_server_send_fmt("{\"id\":%d}", 7);
  send_ok(3);
  send_error(4, "nope");
  debug_reply_end();
  debug_server_send_line("after");
  EXPECT_EQ(reply(), "a\n{\"id\":7}\n{\"id\":3,\"ok\":true}\n{\"id\":4,\"ok\":false,\"error\":\"nope\"}\n");
  size_t len = 0;
  EXPECT_EQ(debug_reply_data(&len)[len], '\0');
}

TEST(Reply, LongLinesAndTheCap) {
  ASSERT_TRUE(debug_reply_reserve());
  debug_reply_begin();
  // A formatted line above the 64 KiB format buffer takes the heap path.
  std::string big(100000, 'x');
  debug_server_send_fmt("%s|", big.c_str());
  EXPECT_EQ(reply(), big + "|\n");
  // Up to the 64 MiB cap; the line that would pass it is dropped whole.
  std::string chunk(8u << 20, 'y');
  // A stored chunk takes 8,388,609 bytes with its newline. Seven of them and the first line's
  // 100,002 bytes make 58,820,265, which leaves 8,288,599 of the 67,108,864 bytes, too few for an
  // eighth.
  int fitted = 0;
  for (int i = 0; i < 10; ++i) {
    const size_t before = reply().size();
    debug_server_send_line(chunk.c_str());
    if (reply().size() > before) ++fitted;
  }
  EXPECT_EQ(fitted, 7);
  EXPECT_LE(reply().size() + 2, size_t{DEBUG_REPLY_MAX_CAP});
  EXPECT_LT(debug_reply_room(), chunk.size());
  EXPECT_EQ(reply().substr(reply().size() - 2), "y\n");
  debug_reply_end();
  debug_reply_begin();
  // Beginning again empties the buffer. Two bytes of the cap are held back, for a line's newline
  // and the terminator.
  EXPECT_EQ(debug_reply_room(), size_t{DEBUG_REPLY_MAX_CAP} - 2);
  debug_reply_end();
}

// A word takes 12 characters, 13 with its comma. At cap 40 the words start at 1 and 13; the third
// would start at 26, past the limit of 24, so the list closes after two. At cap 2 the closing
// bracket is left out, because pos must stay below cap.
TEST(WordArray, ClosedWhateverFits) {
  const uint32_t words[] = {1, 0xDEADBEEF, 3};
  struct Case {
    uint64_t cap;
    unsigned count;
    const char* expect;
  } const cases[] = {
      {256, 0, "[]"},
      {256, 3, "[\"0x00000001\",\"0xDEADBEEF\",\"0x00000003\"]"},
      {40, 3, "[\"0x00000001\",\"0xDEADBEEF\"]"},  // no word starts at or after cap - 16
      {18, 3, "[\"0x00000001\"]"},
      {16, 3, "[]"},
      {2, 3, "["},                                    // never past the buffer
  };
  for (const Case& c : cases) {
    std::vector<char> buf(c.cap, '#');
    uint64_t pos = 0;
    append_word_array(buf.data(), c.cap, &pos, words, c.count);
    EXPECT_EQ(std::string(buf.data(), pos), c.expect) << c.cap;
    EXPECT_LT(pos, c.cap);
  }
}

// Quoting changes the base, since a bare number has already been rewritten: quoted 4096 is read as
// 0x4096, bare 4096 as 0x1000. Null outputs are skipped, and count is kept within 1 to 2048.
TEST(FnDumpArguments, DefaultsFormsAndClamp) {
  uint64_t slo, shi;
  uint32_t alo, ahi;
  int count;
  fn_dump_parse("{}", &slo, &shi, &alo, &ahi, &count);
  EXPECT_EQ(slo, 0u);
  EXPECT_EQ(shi, 0u);
  EXPECT_EQ(alo, 0u);
  EXPECT_EQ(ahi, 0xFFFFFFFFu);
  EXPECT_EQ(count, 256);
  fn_dump_parse(R"({"seq_lo":"010","seq_hi":20,"addr_lo":"4096","addr_hi":4096,"count":"0x10"})", &slo, &shi, &alo,
                &ahi, &count);
  EXPECT_EQ(slo, 8u);          // a quoted leading 0 is octal
  EXPECT_EQ(shi, 20u);         // a bare number is decimal
  EXPECT_EQ(alo, 0x4096u);     // a quoted address is hexadecimal whatever its form
  EXPECT_EQ(ahi, 0x1000u);     // a bare address arrives as 0x hexadecimal
  EXPECT_EQ(count, 16);
  fn_dump_parse(R"({"count":0})", nullptr, nullptr, nullptr, nullptr, &count);
  EXPECT_EQ(count, 1);
  fn_dump_parse(R"({"count":99999})", nullptr, nullptr, nullptr, nullptr, &count);
  EXPECT_EQ(count, 2048);
}

// The result is the number of ranges, -1 for bad text, or -2 when there are more than capacity.
// Ranges stored before an error stay in out. Addresses lose their segment bits, so 0x80010000
// becomes 0x10000, but a value above 32 bits is refused, not cut.
TEST(TraceRanges, Grammar) {
  struct Case {
    const char* text;
    int capacity;
    int result;
    std::vector<PsxTraceRange> ranges;
  } const cases[] = {
      {"0x80010000,0x80020000; 0x1000,0x2000", 4, 2, {{0x10000, 0x20000}, {0x1000, 0x2000}}},
      {"  ", 4, 0, {}},
      {"", 4, 0, {}},
      {" 1 , 2 ", 4, 1, {{1, 2}}},
      {"0x2000,0x1000", 4, -1, {}},
      {"1,2;", 4, -1, {{1, 2}}},
      {"1,2;3", 4, -1, {{1, 2}}},
      {"-1,2", 4, -1, {}},
      {"1,", 4, -1, {}},
      {"1 2", 4, -1, {}},
      {"1,2 x", 4, -1, {{1, 2}}},
      {"0x100000000,0x100000001", 4, -1, {}},
      {"1,2;3,4;5,6", 2, -2, {{1, 2}, {3, 4}}},
      {"010,020", 4, 1, {{8, 16}}},
  };
  for (const Case& c : cases) {
    PsxTraceRange out[4] = {};
    EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, out, c.capacity), c.result) << c.text;
    for (size_t i = 0; i < c.ranges.size(); ++i) {
      EXPECT_EQ(out[i].lo, c.ranges[i].lo) << c.text;
      EXPECT_EQ(out[i].hi, c.ranges[i].hi) << c.text;
    }
  }
  PsxTraceRange one;
  EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, &one, 1), -1);
  EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", nullptr, 1), -1);
  EXPECT_EQ(psx_debug_parse_trace_ranges("1,2", &one, -1), -1);
}

}  // namespace
