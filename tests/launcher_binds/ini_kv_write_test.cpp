// launcher_ini_kv_write: each edge case as a file before and after, byte for
// byte (CRLF in, LF out), and a file it must not replace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "bind_test_util.h"
#include "launcher/support/ini_kv_write.h"
#include "support/test_support.h"

namespace {

// One write, with the file's whole text before and after it. Both before and value may be null,
// but after must not be, since it is compared as a string.
struct KvCase {
  const char* what;
  const char* before;  // null: no file
  const char* section;
  const char* key;
  const char* value;
  const char* after;
};

// Together the rows fix where the line lands: over the key's uncommented line in the first section
// of that name, else over a commented one there, else after that section's last key line or,
// without keys, right after its header. With no such section, one is added at the end, set off
// from earlier text by one empty line. Other uncommented lines of the key in sections of that name
// go, so Turbo = Tab, Rewind = F8, turbo=F3 set to F10 leaves Turbo = F10, Rewind = F8.
const KvCase kCases[] = {
    {"missing file", nullptr, "KeyMap", "Fullscreen", "Alt+Return", "[KeyMap]\nFullscreen = Alt+Return\n"},
    {"new section after a last line without a line feed", "[Other]\nA = 1", "KeyMap", "Reset", "Ctrl+R",
     "[Other]\nA = 1\n\n[KeyMap]\nReset = Ctrl+R\n"},
    {"new section after an empty last line", "[Other]\nA = 1\n\n", "KeyMap", "Reset", "Ctrl+R",
     "[Other]\nA = 1\n\n[KeyMap]\nReset = Ctrl+R\n"},
    {"commented line replaced", "[KeyMap]\n#Reset = Ctrl+R\nPause = P\n", "KeyMap", "Reset", "F5",
     "[KeyMap]\nReset = F5\nPause = P\n"},
    {"uncommented line first", "[KeyMap]\n# Reset = Ctrl+R\n  reset=F1\n", "KeyMap", "Reset", "F5",
     "[KeyMap]\n# Reset = Ctrl+R\nReset = F5\n"},
    {"Name is not NameCustom", "[Controller.x]\nNameCustom = 1\n", "Controller.x", "Name", "Pad",
     "[Controller.x]\nNameCustom = 1\nName = Pad\n"},
    {"header case-insensitive", "[keymap]\nTurbo = Tab\n", "KeyMap", "Turbo", "F10", "[keymap]\nTurbo = F10\n"},
    {"no trimming in the brackets", "[ KeyMap ]\nTurbo = Tab\n", "KeyMap", "Turbo", "F10",
     "[ KeyMap ]\nTurbo = Tab\n\n[KeyMap]\nTurbo = F10\n"},
    {"into the first of two sections, the later line gone", "[KeyMap]\nA = 1\n[Other]\n[KeyMap]\nTurbo = Tab\n", "KeyMap",
     "Turbo", "F10", "[KeyMap]\nA = 1\nTurbo = F10\n[Other]\n[KeyMap]\n"},
    {"a key named twice keeps one line", "[KeyMap]\nTurbo = Tab\nRewind = F8\n turbo=F3\n", "KeyMap", "Turbo", "F10",
     "[KeyMap]\nTurbo = F10\nRewind = F8\n"},
    {"a commented line replaced, a later section's line gone, comments kept",
     "[KeyMap]\n#Turbo = Tab\n[keymap]\nTurbo = F3\n#Turbo = F4\n", "KeyMap", "Turbo", "F10",
     "[KeyMap]\nTurbo = F10\n[keymap]\n#Turbo = F4\n"},
    {"another section's key stays", "[KeyMap]\nTurbo = Tab\n[Other]\nTurbo = F3\n", "KeyMap", "Turbo", "F10",
     "[KeyMap]\nTurbo = F10\n[Other]\nTurbo = F3\n"},
    {"after the last key line, empty lines stay", "[KeyMap]\nA = 1\n\n\n[Other]\nB = 2\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\nA = 1\nTurbo = Tab\n\n\n[Other]\nB = 2\n"},
    {"right after a header without keys", "[KeyMap]\n\n[Other]\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\nTurbo = Tab\n\n[Other]\n"},
    {"CRLF in, LF out", "; c\r\n[KeyMap]\r\nTurbo = Tab\r\nRewind = F8\r\n", "KeyMap", "Turbo", "F10",
     "; c\n[KeyMap]\nTurbo = F10\nRewind = F8\n"},
    {"a CR before the end is dropped", "[KeyMap]\r\nTurbo = Tab\r", "KeyMap", "Rewind", "", "[KeyMap]\nTurbo = Tab\nRewind = \n"},
    {"a null value writes the empty text", "", "KeyMap", "Rewind", nullptr, "[KeyMap]\nRewind = \n"},
    {"indentation of a replaced line goes", "[KeyMap]\n\tTurbo\t= Tab\n", "KeyMap", "turbo", "F10",
     "[KeyMap]\nturbo = F10\n"},
    {"line ends inside the value become blanks", "", "S", "Name", "a\r\nb", "[S]\nName = a  b\n"},
    // Lines as the INI walk reads them (white space trimmed, names up to a
    // NUL): the SNES reader takes a key's first line, so a line it reads
    // that the writer passed over would hide the value written.
    {"a vertical tab before =", "[Controller.x]\nName\v= Old\n", "Controller.x", "Name", "Pad",
     "[Controller.x]\nName = Pad\n"},
    {"a header after a form feed", "\f[Controller.x]\nName = Old\n", "Controller.x", "Name", "Pad",
     "\f[Controller.x]\nName = Pad\n"},
};

TEST(IniKvWrite, EdgeCases) {
  for (const KvCase& c : kCases) {
    // A new folder for each row, so that a row with a null before starts without a file and no row
    // sees the previous one's text.
    psx_test::TempDir dir;
    const std::string path = dir.file("config.ini");
    if (c.before) psx_test::write_file(path, c.before);
    EXPECT_EQ(launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value), 1) << c.what;
    EXPECT_EQ(psx_test::read_file(path), c.after) << c.what;
  }
}

// The [KeyMap] writer takes lines as the game's walk does: a carriage
// return before "=" is trimmed, a line starting with one is none, and a
// vertical tab is part of the name.
TEST(IniKvWrite, KeyMapLinesAsTheGameReadsThem) {
  // Only the first row's old line is replaced. In the next two the old line does not count as
  // Rewind, so it stays and the new one follows it. In the last the header itself does not count,
  // so a whole new section is added, where the general writer accepts a form feed before a header.
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"[KeyMap]\nRewind\r= F3\nTurbo = Tab\n", "[KeyMap]\nRewind = F5\nTurbo = Tab\n"},
      {"[KeyMap]\n\rRewind = F3\n", "[KeyMap]\n\rRewind = F3\nRewind = F5\n"},
      {"[KeyMap]\n\vRewind = F3\n", "[KeyMap]\n\vRewind = F3\nRewind = F5\n"},
      {"\v[KeyMap]\nRewind = F3\n", "\v[KeyMap]\nRewind = F3\n\n[KeyMap]\nRewind = F5\n"},
  };
  for (const auto& c : cases) {
    psx_test::TempDir dir;
    const std::string path = dir.file("config.ini");
    psx_test::write_file(path, c.before);
    EXPECT_EQ(launcher_ini_kv_write_keymap(path.c_str(), "Rewind", "F5"), 1) << c.before;
    EXPECT_EQ(psx_test::read_file(path), c.after) << c.before;
  }
}

TEST(IniKvWrite, LongLinesAreCut) {
  psx_test::TempDir dir;
  const std::string path = dir.file("config.ini");
  launcher_ini_kv_write(path.c_str(), "S", "K", std::string(2000, 'v').c_str());
  // The limit covers the whole line without its line feed: "K = " takes 4 of the 767 characters,
  // so 763 of the 2000 value characters are left.
  EXPECT_EQ(psx_test::read_file(path), "[S]\nK = " + std::string(767 - 4, 'v') + "\n");
}

TEST(IniKvWrite, AFileThatCannotBeReadIsKept) {
  psx_test::TempDir dir;
  // A folder where the file should be, and a file the writer may not read.
  const std::string folder = dir.file("config.ini");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  EXPECT_EQ(launcher_ini_kv_write(folder.c_str(), "KeyMap", "Turbo", "Tab"), 0);
  const std::string path = dir.file("locked.ini");
  psx_test::write_file(path, "[KeyMap]\nTurbo = F10\n[Other]\nkeep = me\n");
  // Write permission without read permission: the failure has to come from reading. A writer that
  // took an unreadable file for a missing one would put a lone [KeyMap] in its place and lose
  // [Other].
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  // Root is not held back by permission bits, so the call runs unprivileged and its result is
  // handed back to be checked here.
  const int written = psx_test::run_unprivileged(dir.path(), [&] {
    return launcher_ini_kv_write(path.c_str(), "KeyMap", "Turbo", "Tab");
  });
  // Readable again before the comparison below, which has to open the file itself.
  chmod(path.c_str(), 0644);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(psx_test::read_file(path), "[KeyMap]\nTurbo = F10\n[Other]\nkeep = me\n");
}

TEST(IniKvWrite, AReadOnlyFolderKeepsTheOldFile) {
  psx_test::TempDir dir;
  const std::string path = dir.file("config.ini");
  psx_test::write_file(path, "[KeyMap]\nTurbo = F10\n");
  // The folder can still be listed and entered, but no name can be added or replaced in it, so a
  // rewrite through a temporary file and a rename cannot happen. The file keeps its own write
  // permission, so a writer that fell back to changing it in place would fail this test.
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  const int written = psx_test::run_unprivileged(dir.path(), [&] {
    return launcher_ini_kv_write(path.c_str(), "KeyMap", "Turbo", "Tab");
  });
  // Restored before the checks, because entries cannot be removed from a folder without write
  // permission and the temporary folder has to be cleared afterwards.
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(psx_test::read_file(path), "[KeyMap]\nTurbo = F10\n");
}

}  // namespace
