// The launcher's file pickers on stand-in zenity and kdialog programs that
// log their arguments and answer what the test tells them: titles, filters,
// the extension test and its refusal box, cancel, answers too long for the
// caller's buffer, and the front end's own picker through the same runner.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/host_dialogs.h"
#include "launcher/launcher_notices.h"
#include "launcher/launcher_pickers.h"
#include "platform/message_box.h"
#include "support/test_support.h"

namespace {

// A box as the hook received it, copied into strings so that it outlives the call.
struct Box {
  std::string caption, text;
};
// Global because the hook is a plain function with no context argument. The fixture empties it
// before each of its tests; a test outside the fixture that counts boxes has to do so itself.
std::vector<Box> g_boxes;

// Returning true reports the box as shown, so no launcher notice is queued in its place.
bool record_box(platform::BoxKind kind, const char* caption, const char* text) {
  EXPECT_EQ(kind, platform::BoxKind::Warning);
  g_boxes.push_back({caption, text});
  return true;
}

// A picker program that writes its arguments, one a line, to $PICKER_LOG,
// prints $PICKER_ANSWER and exits with $PICKER_EXIT.
constexpr const char* kStandIn =
    "#!/bin/sh\n"
    ": > \"$PICKER_LOG\"\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$PICKER_LOG\"; done\n"
    "printf '%s\\n' \"$PICKER_ANSWER\"\n"
    "exit \"${PICKER_EXIT:-0}\"\n";

// Fixture that puts a scripted picker in place of the desktop's. install() makes the program
// findable, answer() sets what it prints and its exit code, and argv() returns the arguments of
// its latest run. The three meet through environment variables and a log file in the temporary
// directory.
class LauncherPickers : public ::testing::Test {
 protected:
  void SetUp() override {
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // With the temporary directory as the whole PATH, a zenity or kdialog installed on the machine
    // cannot be found by name. The script therefore has to manage with an absolute /bin/sh and
    // shell built-ins; an external command added to it would not be found.
    setenv("PATH", dir_.path().c_str(), 1);
    setenv("PICKER_LOG", dir_.file("argv.log").c_str(), 1);
    setenv("PICKER_EXIT", "0", 1);
    g_boxes.clear();
    platform::set_message_box_hook_for_tests(record_box);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    platform::set_message_box_hook_for_tests(nullptr);
  }
  // The same script serves under either program name, so differences in the logged arguments come
  // from the launcher. It needs the execute bits before it can be run.
  void install(const char* program) {
    const std::string path = dir_.file(program);
    ASSERT_TRUE(psx_test::write_file(path, kStandIn));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  // The answer stays in force for later picks until it is set again, which is why several picks in
  // a row can share one call.
  static void answer(const std::string& path, int exit_code = 0) {
    setenv("PICKER_ANSWER", path.c_str(), 1);
    setenv("PICKER_EXIT", std::to_string(exit_code).c_str(), 1);
  }
  // Splits the log at newlines: "--save\n--title=X\n" gives two entries. It relies on the newline
  // the script writes after each argument, and an argument holding a newline would come back as
  // two. The script empties the log at its start, so earlier runs do not show.
  std::vector<std::string> argv() const {
    std::vector<std::string> lines;
    std::string text = psx_test::read_file(dir_.file("argv.log"));
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  psx_test::TempDir dir_;
  std::string old_path_;
  char buf_[256];
};

const char* const kDiscPatterns[] = {"*.cue", "*.bin"};

TEST_F(LauncherPickers, ZenityOpenDialogArguments) {
  install("zenity");
  EXPECT_EQ(launcher_native_file_picker_available(), 1);
  answer("/games/demo.cue");
  EXPECT_EQ(launcher_try_pick_file(nullptr, kDiscPatterns, 2, "PS1 Discs", buf_, sizeof buf_), 1);
  EXPECT_STREQ(buf_, "/games/demo.cue");
  // A null title becomes the default one, and the filter is a single argument: the label, a bar,
  // then the patterns joined by spaces.
  EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--title=Select file",
                                              "--file-filter=PS1 Discs | *.cue *.bin"}));
  // Patterns count only when their count is above 0.
  EXPECT_EQ(launcher_pick_file("Disc", kDiscPatterns, 0, "PS1 Discs", buf_, sizeof buf_), 1);
  EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--title=Disc"}));
  EXPECT_EQ(launcher_pick_rom(buf_, sizeof buf_), 1);
  EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--title=Select game file"}));
  answer("/games");
  EXPECT_EQ(launcher_pick_folder(nullptr, buf_, sizeof buf_), 1);
  EXPECT_STREQ(buf_, "/games");
  EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--directory", "--title=Select folder"}));
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(LauncherPickers, ZenitySaveDialogAsksBeforeReplacing) {
  install("zenity");
  answer("/cards/new.mcd");
  const char* const card[] = {"*.mcd"};
  EXPECT_EQ(launcher_pick_save_file(nullptr, card, 1, "Memory cards", buf_, sizeof buf_), 1);
  EXPECT_STREQ(buf_, "/cards/new.mcd");
  EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite",
                                              "--title=Save file", "--file-filter=Memory cards | *.mcd"}));
}

TEST_F(LauncherPickers, KdialogWhenZenityIsMissing) {
  install("kdialog");
  EXPECT_EQ(launcher_native_file_picker_available(), 1);
  answer("/games/demo.bin");
  EXPECT_EQ(launcher_pick_file("Choose disc", kDiscPatterns, 2, "PS1 Discs", buf_, sizeof buf_), 1);
  // kdialog takes the filter the other way round from zenity, patterns before the label, and also
  // gets a start directory.
  EXPECT_EQ(argv(), (std::vector<std::string>{"--title", "Choose disc", "--getopenfilename", ".",
                                              "*.cue *.bin|PS1 Discs"}));
  EXPECT_EQ(launcher_pick_save_file(nullptr, kDiscPatterns, 1, nullptr, buf_, sizeof buf_), 1);
  // A count of 1 leaves "*.bin" out, and with no label the pattern text stands in for it, hence
  // "*.cue" on both sides of the bar.
  EXPECT_EQ(argv(), (std::vector<std::string>{"--title", "Save file", "--getsavefilename", ".", "*.cue|*.cue"}));
  EXPECT_EQ(launcher_pick_folder("Cards", buf_, sizeof buf_), 1);
  EXPECT_EQ(argv(), (std::vector<std::string>{"--title", "Cards", "--getexistingdirectory", "."}));
}

TEST_F(LauncherPickers, NoPickerProgram) {
  EXPECT_EQ(launcher_native_file_picker_available(), 0);
  // Old contents show that the buffer is emptied even when no picker can run.
  std::strcpy(buf_, "old");
  EXPECT_EQ(launcher_try_pick_file(nullptr, kDiscPatterns, 2, nullptr, buf_, sizeof buf_), 0);
  EXPECT_STREQ(buf_, "");
  EXPECT_EQ(launcher_pick_rom(buf_, sizeof buf_), 0);
  EXPECT_EQ(launcher_pick_save_file(nullptr, nullptr, 0, nullptr, buf_, sizeof buf_), 0);
  EXPECT_EQ(host_pick_file("Disc", {"PS1 Disc Images", "*.cue *.bin"}), "");
  EXPECT_TRUE(g_boxes.empty());
}

// The name starts after the last slash or backslash, and the extension after that name's last dot.
// So "/d/demo.cue\x" is a file called x with no extension and is refused.
TEST_F(LauncherPickers, ExtensionTestAndRefusal) {
  install("zenity");
  // The empty and null entries must be passed over without ending the search, since the "*" that
  // accepts the file comes last.
  const char* const with_star[] = {"*.cue", "", nullptr, "*"};
  // The extension of demo.cue.bak is just "bak", so even "*.cue.bak" does not match it.
  const char* const no_star[] = {"cue", ".cue", "*.", "*.cue.bak"};
  const struct {
    const char* answer;
    const char* const* patterns;
    int count;
    int result;
  } cases[] = {
      {"/d/Demo.CUE", kDiscPatterns, 2, 1},         // case ignored
      {"/d/demo.bin", kDiscPatterns, 2, 1},         //
      {"/d/demo.cue.bak", kDiscPatterns, 2, 0},     // only the last dot counts
      {"/d.cue/demo", kDiscPatterns, 2, 0},         // no dot in the file name
      {"C:\\d\\demo.cue", kDiscPatterns, 2, 1},     // either separator
      {"/d/demo.cue\\x", kDiscPatterns, 2, 0},      //
      {"/d/demo", with_star, 4, 1},                 // "*" takes any file
      {"/d/demo.iso", with_star, 4, 1},             //
      {"/d/demo.cue", no_star, 4, 0},               // no leading "*." never matches
      {"/d/demo.cue.bak", no_star, 4, 0},           //
      {"/d/demo.iso", kDiscPatterns, -1, 1},        // no patterns: anything
  };
  for (const auto& c : cases) {
    g_boxes.clear();
    answer(c.answer);
    EXPECT_EQ(launcher_try_pick_file("Choose disc", c.patterns, c.count, "Discs", buf_, sizeof buf_), c.result)
        << c.answer;
    // A refused path must not stay in the buffer, where a caller could take it for a choice.
    EXPECT_EQ(std::string(buf_), c.result ? c.answer : "") << c.answer;
    if (c.result) {
      EXPECT_TRUE(g_boxes.empty()) << c.answer;
    } else {
      // ASSERT leaves the test here on a wrong count, before g_boxes[0] is read from an empty
      // vector.
      ASSERT_EQ(g_boxes.size(), 1u) << c.answer;
      EXPECT_EQ(g_boxes[0].caption, "Choose disc");
      EXPECT_EQ(g_boxes[0].text,
                "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for "
                "PlayStation discs, select the .cue sheet).");
    }
  }
  // The box falls back to the default title.
  g_boxes.clear();
  // An empty title is treated like a null one, in the box's caption as well.
  answer("/d/x.txt");
  EXPECT_FALSE(launcher_pick_file("", kDiscPatterns, 2, nullptr, buf_, sizeof buf_));
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "Select file");
}

// Plays a desktop that cannot show a box; the false result is what sends the text to the
// launcher's notices.
bool box_not_shown(platform::BoxKind, const char*, const char*) { return false; }

// Where the desktop cannot show the refusal's box, the launcher window
// shows it.
TEST_F(LauncherPickers, RefusalTheDesktopCannotShowWaitsForTheWindow) {
  install("zenity");
  platform::set_message_box_hook_for_tests(box_not_shown);
  answer("/d/x.txt");
  EXPECT_FALSE(launcher_pick_file("Choose disc", kDiscPatterns, 2, nullptr, buf_, sizeof buf_));
  const char* caption = nullptr;
  const char* text = nullptr;
  ASSERT_EQ(launcher_notice_front(&caption, &text), 1);
  EXPECT_STREQ(caption, "Choose disc");
  EXPECT_STREQ(text, LAUNCHER_PICKER_REFUSAL);
  // The notice queue outlives the fixture, so a notice left here would turn up in a later test of
  // the same process.
  launcher_notices_clear();
}

TEST_F(LauncherPickers, CancelAndBadBuffers) {
  install("zenity");
  // An empty answer with exit code 1 plays the user's cancel.
  answer("", 1);
  std::strcpy(buf_, "old");
  EXPECT_EQ(launcher_try_pick_file(nullptr, kDiscPatterns, 2, nullptr, buf_, sizeof buf_), 0);
  EXPECT_STREQ(buf_, "");
  answer("/d/demo.cue", 1);  // a path with a non-zero exit is no choice
  EXPECT_EQ(launcher_try_pick_file(nullptr, kDiscPatterns, 2, nullptr, buf_, sizeof buf_), 0);
  EXPECT_TRUE(g_boxes.empty());

  answer("/d/demo.cue");
  // launcher_try_pick_file tells an unusable buffer (-1) from no choice (0). The launcher_pick_
  // functions below report both as 0.
  EXPECT_EQ(launcher_try_pick_file(nullptr, kDiscPatterns, 2, nullptr, nullptr, 16), -1);
  EXPECT_EQ(launcher_try_pick_file(nullptr, kDiscPatterns, 2, nullptr, buf_, 0), -1);
  EXPECT_FALSE(launcher_pick_file(nullptr, kDiscPatterns, 2, nullptr, nullptr, 16));
  EXPECT_FALSE(launcher_pick_rom(nullptr, 16));
  EXPECT_FALSE(launcher_pick_folder(nullptr, buf_, 0));
  EXPECT_FALSE(launcher_pick_save_file(nullptr, nullptr, 0, nullptr, nullptr, 16));

  // An answer longer than the buffer is never cut: it would name another
  // file. No box, an empty buffer.
  const std::string path = "/d/demo.cue";  // 11 bytes
  // The path needs 12 bytes with its terminator. Size 11 is the edge where the letters fit but the
  // terminator does not, and size 1 has room for the empty string alone.
  for (size_t size : {size_t{1}, size_t{5}, path.size()}) {
    std::strcpy(buf_, "old");
    EXPECT_EQ(launcher_try_pick_file(nullptr, kDiscPatterns, 2, nullptr, buf_, size), -1) << size;
    EXPECT_STREQ(buf_, "");
    std::strcpy(buf_, "old");
    EXPECT_FALSE(launcher_pick_save_file(nullptr, nullptr, 0, nullptr, buf_, size));
    EXPECT_STREQ(buf_, "");
    EXPECT_FALSE(launcher_pick_folder(nullptr, buf_, size));
    EXPECT_FALSE(launcher_pick_rom(buf_, size));
  }
  EXPECT_TRUE(g_boxes.empty());
  // One byte more, 12 in all, is exactly enough.
  EXPECT_EQ(launcher_try_pick_file(nullptr, kDiscPatterns, 2, nullptr, buf_, path.size() + 1), 1);
  EXPECT_EQ(std::string(buf_), path);
}

TEST_F(LauncherPickers, PathsPassUnchanged) {
  install("zenity");
  // Spaces, quotes, $x and %d would be altered if the path went through a shell or a printf format
  // on its way back; the title below tests the way out.
  const std::string odd = dir_.path() + "/a b & c %d $x 'q\".cue";
  answer(odd);
  EXPECT_EQ(launcher_try_pick_file("T & %s", kDiscPatterns, 2, nullptr, buf_, sizeof buf_), 1);
  EXPECT_EQ(std::string(buf_), odd);
  EXPECT_EQ(argv()[1], "--title=T & %s");
}

TEST_F(LauncherPickers, FrontEndPickerSharesTheRunner) {
  install("zenity");
  answer("/d/bios.bin");
  EXPECT_EQ(host_pick_file("Select BIOS", {"PlayStation BIOS", "*.bin"}), "/d/bios.bin");
  // The front end's picker adds a second filter for all files, which the launcher's own pickers do
  // not pass.
  EXPECT_EQ(argv(), (std::vector<std::string>{"--file-selection", "--title=Select BIOS",
                                              "--file-filter=PlayStation BIOS | *.bin",
                                              "--file-filter=All Files | *"}));
}

// A warning box the desktop cannot show waits for the launcher window, in
// order and up to a bound; one that showed, or a headless run, leaves
// nothing waiting.
TEST(MessageBox, ABoxTheDesktopCannotShowBecomesALauncherNotice) {
  launcher_notices_clear();
  testing::internal::CaptureStderr();
  platform::set_message_box_hook_for_tests(record_box);
  launcher_notice_warn("Shown", "t", 0);
  platform::set_message_box_hook_for_tests(box_not_shown);
  // The hook would answer false here too, but a headless warning must not be queued, so the queue
  // is still empty on the next line.
  launcher_notice_warn("Headless", "t", 1);
  EXPECT_EQ(launcher_notice_front(nullptr, nullptr), 0);
  // Two warnings more than the queue holds. The newest are dropped and the oldest stay, yet the
  // dropped ones still reach stderr. With a bound of 8 the texts run from 0 to 9, and "Cap: 9"
  // belongs to a dropped one.
  for (int i = 0; i < LAUNCHER_NOTICES_MAX + 2; ++i) launcher_notice_warn("Cap", std::to_string(i).c_str(), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Cap: 9\n"), std::string::npos) << "every line stands";
  platform::set_message_box_hook_for_tests(nullptr);
  const char* caption = nullptr;
  const char* text = nullptr;
  for (int i = 0; i < LAUNCHER_NOTICES_MAX; ++i) {
    ASSERT_EQ(launcher_notice_front(&caption, &text), 1) << i;
    EXPECT_STREQ(caption, "Cap");
    EXPECT_EQ(std::string(text), std::to_string(i));
    // Reading the front does not remove it; without the dismissal the second pass would see text 0
    // again.
    launcher_notice_dismiss();
  }
  EXPECT_EQ(launcher_notice_front(nullptr, nullptr), 0);
}

TEST(MessageBox, HeadlessShowsOnlyTheLine) {
  g_boxes.clear();
  platform::set_message_box_hook_for_tests(record_box);
  testing::internal::CaptureStderr();
  // Headless prints the line, skips the hook and returns false. The second call prints the same
  // line and passes on the hook's true.
  EXPECT_FALSE(platform::message_box(platform::BoxKind::Warning, "Cap", "Text", true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cap: Text\n");
  EXPECT_TRUE(g_boxes.empty());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(platform::message_box(platform::BoxKind::Warning, "Cap", "Text", false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cap: Text\n");
  EXPECT_EQ(g_boxes.size(), 1u);
  // No fixture does this for a plain TEST, and a hook left set would catch boxes from later tests.
  platform::set_message_box_hook_for_tests(nullptr);
}

}  // namespace
