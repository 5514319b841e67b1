// The shared TOML read: nesting the parser's recursion could not survive is
// refused before parsing, whatever form it takes (strings, comments and
// numbers never count), and so is text that is not UTF-8.
#include "config/toml_read.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "support/test_support.h"

using namespace PSXBrenmarkV4;

namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Parses text; "" when it parses, else the exception's text.
std::string parse(const std::string& text) {
  try {
    cfg::parse_toml_text(text, "t.toml");
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(TomlRead, NestingOf64PassesAnd65IsRefused) {
  const struct {
    const char* name;
    std::function<std::string(int)> text;
  } kinds[] = {
      {"arrays", [](int n) { return "x = " + repeat("[", n) + repeat("]", n) + "\n"; }},
      {"inline tables", [](int n) { return "x = " + repeat("{ a = ", n) + "1" + repeat(" }", n) + "\n"; }},
      {"arrays of inline tables",
       [](int n) { return "x = " + repeat("[{ a = ", n / 2) + (n % 2 ? "[1]" : "1") + repeat(" }]", n / 2) + "\n"; }},
      {"dotted key", [](int n) { return "a" + repeat(".b", n - 1) + " = 1\n"; }},
      {"quoted dotted key", [](int n) { return "\"a.b\"" + repeat(". 'c'", n - 1) + " = 1\n"; }},
      {"dotted key in an inline table",
       [](int n) { return "x = { y = 1, a" + repeat(".b", n - 1) + " = 1 }\n"; }},
      {"table header", [](int n) { return "[a" + repeat(".b", n - 1) + "]\nx = 1\n"; }},
      {"array-of-tables header", [](int n) { return "[[a" + repeat(".b", n - 1) + "]]\nx = 1\n"; }},
  };
  const std::string refused = "TOML nesting is deeper than 64 levels";
  for (const auto& kind : kinds) {
    EXPECT_EQ(parse(kind.text(64)), "") << kind.name;
    EXPECT_EQ(parse(kind.text(65)), refused) << kind.name;
    EXPECT_EQ(parse(kind.text(100000)), refused) << kind.name;
  }
  // Unbalanced closers do not make room for more openers.
  EXPECT_EQ(parse("]]]]\nx = " + repeat("[", 65)), refused);
}

TEST(TomlRead, OnlyStructureCounts) {
  const std::string deep = repeat("[", 40);
  const std::string text = "# " + repeat("[{", 100) + "\n"
                           "s = \"" + repeat("[{.", 100) + "\\\"[\"\n"
                           "l = '" + repeat("[{.", 100) + "'\n"
                           "m = \"\"\"\n" + repeat("[{.\\\"\"\"", 1) + repeat("[{.", 100) + "\"\"\"\n"
                           "ml = '''\n" + repeat("[{.", 100) + "'''\n"
                           "f = [" + repeat("1.5, ", 100) + "1979-05-27T07:32:00.999]\n"
                           "a = " + deep + "\"]]]\", # [[[[\n" + repeat("]", 40) + "\n"
                           "b = " + deep + repeat("]", 40) + "\n"
                           "[t" + repeat(".\"x.y\"", 63) + "]\n"
                           "k" + repeat(".k", 63) + " = { a = 1.5, b.c = 2.5 }\n";
  EXPECT_EQ(parse(text), "");
}

// A binary integer of more than 62 digits (leading zeros and all) is
// refused before parsing: the parser's place weight would overflow. Keys,
// strings and comments that look like one are no integer.
TEST(TomlRead, BinaryIntegersOfAtMost62Digits) {
  const std::string refused = "TOML binary integer has more than 62 digits";
  const std::string d62 = "0b1" + repeat("0", 61), d63 = "0b" + repeat("0", 62) + "1";
  EXPECT_EQ(parse("x = " + d62 + "\n"), "");
  EXPECT_EQ(parse("x = 0b" + repeat("1_0", 31) + "\n"), "") << "underscores are no digits";
  EXPECT_EQ(parse("x = " + d63 + "\n"), refused);
  EXPECT_EQ(parse("x = [1, " + d63 + "]\n"), refused);
  EXPECT_EQ(parse("x = { a = " + d63 + " }\n"), refused);
  EXPECT_EQ(parse("x=" + d63), refused);
  EXPECT_EQ(parse(d63 + " = 1\n"), "") << "a bare key";
  EXPECT_EQ(parse("x = { " + d63 + " = 1 }\n"), "") << "a key in an inline table";
  EXPECT_EQ(parse("x = '" + d63 + "'\n# " + d63 + "\n"), "") << "a string and a comment";
}

// A key through a key set to an empty array is refused before parsing: the
// parser takes the array for an array of tables and reads its last table
// past the end. Keys match by their parts however they are spelt.
TEST(TomlRead, NoKeyGoesThroughAnEmptyArray) {
  const std::string refused = "TOML key goes through an empty array";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a dotted key", "s = [10, 11]\ni2 = []\ni2.5= 1"},
      {"a table header", "[t]\nk = [ # none\n ]\n[t.k.x]\ny = 1\n"},
      {"an array-of-tables header", "k = []\n[[k.x]]\n"},
      {"inside an inline table", "x = { k = [], k.y = 1 }\n"},
      {"quoted and escaped spellings", "\"k\" = []\n'k'.a = 1\n\"\\u006B\".b = 2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), refused) << c.name;
  EXPECT_EQ(parse("a = []\nb.c = 1\n[[d]]\n[d.e]\nf = [ ]\n"), "") << "empty arrays no key goes through";
}

// Bytes that are not UTF-8 are refused before parsing wherever they stand:
// the parser's own report of one inside a string read outside the text.
TEST(TomlRead, TextMustBeUtf8) {
  const std::string refused = "TOML text is not valid UTF-8";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"literal string", "s = 'a\xF2'\n"},
      {"literal key", "'ll\"\xF2' = 1\n"},
      {"basic string", "s = \"\xC3\"\n"},
      {"multi-line string", "s = \"\"\"\n\xFF\"\"\"\n"},
      {"multi-line literal", "s = '''\xE2\x82'''\n"},
      {"comment", "# caf\xE9\na = 1\n"},
      {"overlong form", "s = '\xC0\xAF'\n"},
      {"surrogate", "s = '\xED\xA0\x80'\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), refused) << c.name;
  EXPECT_EQ(parse("s = 'caf\xC3\xA9 \xF0\x9F\x8E\xAE'\n# \xE2\x82\xAC\n"), "") << "UTF-8 is read";
}

TEST(TomlRead, FilesAndTheirErrors) {
  psx_test::TempDir tmp;
  psx_test::write_file(tmp.file("deep.toml"), "x = " + repeat("[", 65) + "\n");
  try {
    cfg::parse_config_file(tmp.file("deep.toml"));
    ADD_FAILURE() << "parsed";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "TOML syntax error in " + tmp.file("deep.toml") + ": TOML nesting is deeper than 64 levels");
  }
  EXPECT_THROW(cfg::read_toml_file(tmp.file("absent.toml")), std::runtime_error);
  EXPECT_THROW(cfg::read_toml_file(tmp.path()), std::runtime_error);
  psx_test::write_file(tmp.file("ok.toml"), "a = 1\n");
  EXPECT_EQ(toml::find<int>(cfg::read_toml_file(tmp.file("ok.toml")), "a"), 1);
}

TEST(TomlRead, LenientReads) {
  const toml::value doc = cfg::parse_toml_text("s = \"x\"\ni = 5\nb = true\n", "t.toml");
  EXPECT_EQ(cfg::lenient_string(doc, "s", "d"), "x");
  EXPECT_EQ(cfg::lenient_string(doc, "i", "d"), "d");
  EXPECT_EQ(cfg::lenient_string(doc, "none", "d"), "d");
  EXPECT_EQ(cfg::lenient_int(doc, "i", -1), 5);
  EXPECT_EQ(cfg::lenient_int(doc, "b", -1), -1);
  EXPECT_TRUE(cfg::lenient_bool(doc, "b", false));
  EXPECT_FALSE(cfg::lenient_bool(doc, "s", false));
  EXPECT_EQ(cfg::find_value(doc, "none"), nullptr);
  EXPECT_THROW(cfg::find_value(doc.at("i"), "x"), toml::type_error);
}

}  // namespace
