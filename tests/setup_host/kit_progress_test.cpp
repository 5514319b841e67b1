// The kit's output as the setup host reads it: progress events, the tail
// kept for error messages, lines split out of chunks, and the interpreter
// chosen to run the kit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/codegen_host_state.h"
#include "launcher/codegen_kit.h"
#include "setup_host/setup_host_fixture.h"

namespace setup_host_test {
namespace {

// Feeds hand-written kit output to the setup host's parsing code and compares the outcome with
// tables of expected results. Progress lines go through handle_progress_line, whose callbacks
// record turns into comparable Call values; the tail and the line splitter are driven directly,
// the splitter with several chunk sizes. The interpreter test works through the environment and
// small shell scripts on a private PATH, and its steps build on each other, so their order
// matters.
struct Call {
  float fraction;
  std::string text;  // "<null>" for a null text
  bool operator==(const Call& o) const { return fraction == o.fraction && text == o.text; }
};

// Building a std::string from null is undefined, so null becomes a marker. This also keeps a null
// text distinct from an empty one in the tables.
void record(void* user, float fraction, const char* text) {
  static_cast<std::vector<Call>*>(user)->push_back({fraction, text ? text : "<null>"});
}

// The list is local, which works because the handler makes its calls before it returns.
std::vector<Call> progress_of(const std::string& line) {
  std::vector<Call> calls;
  handle_progress_line(line.c_str(), record, &calls);
  return calls;
}

// Only for failure messages, as the comparison uses operator==. A call prints with six decimals,
// for example (0.500000, Translate).
std::string show(const std::vector<Call>& calls) {
  std::string s;
  for (const Call& c : calls) s += "(" + std::to_string(c.fraction) + ", " + c.text + ") ";
  return s;
}

using KitProgressTest = SetupHostTest;

// A fraction of -1 means that the event carried no usable percentage. Phase events make a call
// even without a text, while log and error events need a message that is not empty.
TEST_F(KitProgressTest, ProgressEventsBecomeCalls) {
  const std::string long_message(300, 'm');
  struct Case {
    const char* name;
    std::string line;
    std::vector<Call> calls;
  };
  // A percentage is dropped when it is missing, not a number, not finite or too large for a float:
  // 1e39 is past the float maximum of about 3.4e38. A finite negative one is passed on unclamped,
  // so -2e-1 arrives as -0.2. In messages a backslash only yields the character after it, so a
  // backslash followed by n gives a plain n.
  const Case cases[] = {
      {"phase text, pct", "{\"event\":\"phase\",\"phase\":\"Translate\",\"pct\":0.5}", {{0.5f, "Translate"}}},
      {"pct missing", "{\"event\":\"phase\",\"phase\":\"Translate\"}", {{-1.0f, "Translate"}}},
      {"message wins", "{\"event\":\"phase\",\"phase\":\"p\",\"message\":\"Reading disc\",\"pct\":0.1}",
       {{0.1f, "Reading disc"}}},
      {"empty message: the phase", "{\"event\":\"phase\",\"message\":\"\",\"phase\":\"p\",\"pct\":1}", {{1.0f, "p"}}},
      {"no text: null", "{\"event\":\"phase\",\"pct\":0.25}", {{0.25f, "<null>"}}},
      {"pct after blanks", "{\"event\":\"phase\",\"phase\":\"p\",\"pct\":   0.75}", {{0.75f, "p"}}},
      {"pct not a number", "{\"event\":\"phase\",\"phase\":\"p\",\"pct\":\"half\"}", {{-1.0f, "p"}}},
      {"negative pct", "{\"event\":\"phase\",\"phase\":\"p\",\"pct\":-2e-1}", {{-0.2f, "p"}}},
      {"pct not finite: none", "{\"event\":\"phase\",\"phase\":\"p\",\"pct\":nan}", {{-1.0f, "p"}}},
      {"pct infinite: none", "{\"event\":\"phase\",\"phase\":\"p\",\"pct\":-inf}", {{-1.0f, "p"}}},
      {"pct past a float: none", "{\"event\":\"phase\",\"phase\":\"p\",\"pct\":1e39}", {{-1.0f, "p"}}},
      {"blank after the event colon", "{\"event\": \"log\",\"message\":\"hello\"}", {}},
      {"log", "{\"event\":\"log\",\"message\":\"hello\"}", {{-1.0f, "hello"}}},
      {"log cut to 239", "{\"event\":\"log\",\"message\":\"" + long_message + "\"}",
       {{-1.0f, long_message.substr(0, 239)}}},
      {"error", "{\"event\":\"error\",\"message\":\"bad dump\"}", {{-1.0f, "bad dump"}}},
      {"log without message", "{\"event\":\"log\"}", {}},
      {"log with empty message", "{\"event\":\"log\",\"message\":\"\"}", {}},
      {"other event", "{\"event\":\"note\",\"message\":\"x\"}", {}},
      {"not an object", " {\"event\":\"log\",\"message\":\"x\"}", {}},
      {"plain text", "cc: error: something", {}},
      {"escaped quote", "{\"event\":\"log\",\"message\":\"say \\\"hi\\\" now\"}", {{-1.0f, "say \"hi\" now"}}},
      {"escaped backslash", "{\"event\":\"log\",\"message\":\"C:\\\\x\"}", {{-1.0f, "C:\\x"}}},
      {"backslash at the end", "{\"event\":\"log\",\"message\":\"tail\\", {{-1.0f, "tail\\"}}},
      {"unclosed value runs to the end", "{\"event\":\"log\",\"message\":\"open", {{-1.0f, "open"}}},
      {"no other escape decoded", "{\"event\":\"log\",\"message\":\"a\\nb\"}", {{-1.0f, "anb"}}},
      {"result: no call", "{\"event\":\"result\",\"message\":\"done\"}", {}},
  };
  for (const Case& c : cases) {
    // The second progress_of call runs only to build the message when the comparison fails.
    EXPECT_EQ(progress_of(c.line), c.calls) << c.name << ": " << show(progress_of(c.line));
  }
  handle_progress_line("{\"event\":\"log\",\"message\":\"x\"}", nullptr, nullptr);  // no callback: nothing
}

TEST_F(KitProgressTest, AResultLineAdoptsAnExistingToolchainBin) {
  const std::string bin = at("pack/bin");
  mkdirs(bin);
  // The folder does not exist, so neither the global nor the variable may change. A result line
  // makes no progress call in either case.
  EXPECT_TRUE(progress_of("{\"event\":\"result\",\"toolchain_bin\":\"" + at("none/bin") + "\"}").empty());
  EXPECT_STREQ(g_cli_toolchain_bin, "");
  EXPECT_FALSE(host_env_is_set("PSXBRENMARK_TOOLCHAIN_DIR"));
  // Adopted without a callback too.
  handle_progress_line(("{\"event\":\"result\",\"toolchain_bin\":\"" + bin + "\"}").c_str(), nullptr, nullptr);
  EXPECT_EQ(std::string(g_cli_toolchain_bin), bin);
  // The global keeps the bin folder itself, while the variable gets its parent: pack/bin gives
  // pack.
  EXPECT_EQ(host_env_get("PSXBRENMARK_TOOLCHAIN_DIR"), at("pack"));
}

TEST_F(KitProgressTest, TheTailKeepsTheLastLineAndTheLastErrorLine) {
  const std::string long_line(600, 'x');
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string last, error;
  };
  // The two fields move separately. The last line follows each line that has text, while the error
  // line changes only on an error event or a text that looks like an error, and the latest such
  // line wins: "fatal: no" gives way to "Fatal too". An event with a message is noted by that
  // message, and one without leaves both fields alone.
  const Case cases[] = {
      {"plain lines", {"one", "two"}, "two", ""},
      {"Traceback stays the error line", {"Traceback (most recent call last):", "  File x", "boom"}, "boom", "Traceback (most recent call last):"},
      {"each error text", {"build FAILED", "ok"}, "ok", "build FAILED"},
      {"fatal", {"fatal: no", "Fatal too"}, "Fatal too", "Fatal too"},
      {"failed", {"it failed", "done"}, "done", "it failed"},
      {"rror", {"Error 2"}, "Error 2", "Error 2"},
      {"empty lines change nothing", {"one", ""}, "one", ""},
      {"an error event", {"{\"event\":\"error\",\"message\":\"wrong disc\"}", "after"}, "after", "wrong disc"},
      {"a message with an error text", {"{\"event\":\"log\",\"message\":\"compile failed\"}"}, "compile failed",
       "compile failed"},
      {"an event without a message", {"first", "{\"event\":\"phase\",\"phase\":\"p\"}"}, "first", ""},
      {"a blank after the event colon: still the last line", {"{\"event\": \"log\",\"message\":\"kept\"}"}, "kept",
       ""},
      {"cut to 479", {long_line}, long_line.substr(0, 479), ""},
  };
  for (const Case& c : cases) {
    CliTail tail;
    // CliTail is declared without an initialiser, so it must be cleared before the first note.
    cli_tail_clear(&tail);
    for (const std::string& l : c.lines) cli_tail_note(&tail, l.c_str());
    EXPECT_EQ(std::string(tail.last), c.last) << c.name;
    EXPECT_EQ(std::string(tail.error), c.error) << c.name;
  }
}

// Copies the line at once, so the result does not depend on how long the splitter keeps its
// buffer.
void collect(void* context, const char* line) { static_cast<std::vector<std::string>*>(context)->push_back(line); }

TEST_F(KitProgressTest, OutputIsSplitIntoLines) {
  // Longer than the 16383 characters kept. The excess is dropped up to the line feed, and "next"
  // must then start as a line of its own.
  const std::string huge(20000, 'h');
  struct Case {
    const char* name;
    std::string output;
    std::vector<std::string> lines;
  };
  // A carriage return is dropped but still counts as input: in the fourth case the one after the
  // final line feed opens a line, so finish delivers an empty string. Output that ends in a line
  // feed gives no such extra line.
  const Case cases[] = {
      {"line feeds", "a\nb\n", {"a", "b"}},
      {"CRLF", "a\r\nb\r\n", {"a", "b"}},
      {"a last line without line feed", "a\nlast", {"a", "last"}},
      {"carriage returns anywhere dropped", "a\rb\r\n\r", {"ab", ""}},
      {"empty lines kept", "a\n\nb\n", {"a", "", "b"}},
      {"nothing", "", {}},
      {"a long line cut to 16383", huge + "\nnext", {huge.substr(0, 16383), "next"}},
  };
  for (const Case& c : cases) {
    // Size 1 cuts at each possible place, including between the two bytes of a CRLF. Size 100000
    // exceeds the longest output, 20005 bytes, so that case arrives in one piece.
    for (size_t chunk : {size_t(1), size_t(7), size_t(512), size_t(100000)}) {
      std::vector<std::string> lines;
      KitLineSplitter* splitter = new KitLineSplitter(collect, &lines);
      for (size_t at = 0; at < c.output.size(); at += chunk) {
        // The last chunk may be shorter: four bytes in chunks of 7 make one feed of 4. Empty
        // output is never fed, so finish alone must give no lines.
        splitter->feed(c.output.data() + at, std::min(chunk, c.output.size() - at));
      }
      splitter->finish();
      delete splitter;
      EXPECT_EQ(lines, c.lines) << c.name << " in chunks of " << chunk;
    }
  }
}

// A program in folder that prints text.
void fake_program(const std::string& path, const std::string& output) {
  // The output sits inside single quotes, so it must not contain one. The %s format prints it
  // unchanged and adds no line feed.
  write(path, "#!/bin/sh\nprintf '%s' '" + output + "'\n");
  chmod(path.c_str(), 0755);
}

TEST_F(KitProgressTest, ThePythonInterpreterIsChosenInOrder) {
  const std::string real = at("py/real-python"), other = at("py/other-python");
  // Empty files are enough, because a path taken from the environment only has to exist.
  write(real, "");
  write(other, "");
  const std::string bin = at("pathbin");
  mkdirs(bin);
  // PATH holds just this empty folder, so an interpreter installed on the machine cannot answer.
  host_env_set("PATH", bin);

  host_env_set("VORNIK_PYTHON", real);
  host_env_set("PYTHON", other);
  ASSERT_EQ(find_python(), 1);
  EXPECT_EQ(std::string(g_python), real);

  // Stays set to a missing file for the rest of the test, so the later steps reach the lower
  // choices.
  host_env_set("VORNIK_PYTHON", at("py/missing"));
  ASSERT_EQ(find_python(), 1);
  EXPECT_EQ(std::string(g_python), other) << "a missing file is passed over";

  host_env_set("PYTHON", "");
  EXPECT_EQ(find_python(), 0) << "nothing on PATH";
  // The earlier choice must be cleared and not left behind as a stale answer.
  EXPECT_STREQ(g_python, "");

  // python3 names its executable: that path.
  fake_program(bin + "/python3", real + "\n");
  ASSERT_EQ(find_python(), 1);
  EXPECT_EQ(std::string(g_python), real);

  // python3 names nothing usable, python names a file.
  fake_program(bin + "/python3", at("py/missing") + "\n");
  fake_program(bin + "/python", other + "\n");
  ASSERT_EQ(find_python(), 1);
  EXPECT_EQ(std::string(g_python), other);

  // Neither answers: the bare name found on PATH.
  fake_program(bin + "/python", "");
  // The python3 script still names a missing file and python now prints nothing, yet python3
  // itself can be found, so its bare name is the answer.
  ASSERT_EQ(find_python(), 1);
  EXPECT_STREQ(g_python, "python3");

  // The active pack's own interpreter comes before any asking.
  make_pack_dir(at("pack"), "python");
  host_env_set("VORNIK_TOOLCHAIN_DIR", at("pack"));
  ASSERT_EQ(find_python(), 1);
  EXPECT_EQ(std::string(g_python), at("pack/python/bin/python3"));
}

}  // namespace
}  // namespace setup_host_test
