// Runtime file paths: the executable's folder, the upward search, runtime
// file resolution and the remembered-path files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/runtime_paths.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Checks how runtime files are found from the executable's place, and how paths are remembered in
// small files beside it. A test names a pretend executable through ModuleFile, which stores the
// name in this shared string and has the platform layer read it through fake_module. Folder
// lookup, the upward search and the remembered-path files then work from that name, against files
// laid out in a temporary folder. The name must be in place before any lookup, and the program it
// names need not exist.
std::string s_module;
std::string fake_module() { return s_module; }

// Installs a module file name for one test ("" = unknown).
class ModuleFile {
 public:
  // All objects of this class share one string, so a second one changes the name for the first as
  // well, and whichever is destroyed first removes the reader for both.
  explicit ModuleFile(const std::string& path) {
    s_module = path;
    platform::set_module_file_reader_for_tests(fake_module);
  }
  ~ModuleFile() { platform::set_module_file_reader_for_tests(nullptr); }
};

// Folders made with a umask that lets only the owner write.
void touch(const fs::path& path) {
  // The upward search refuses folders that others may write, so new ones are made 0755 at most.
  // The umask belongs to the whole process and is put back at once; folders that already exist
  // keep their mode.
  const mode_t old = umask(022);
  fs::create_directories(path.parent_path());
  umask(old);
  ASSERT_TRUE(psx_test::write_file(path.string(), "x"));
}

TEST(RuntimePaths, ExecutableFolderFallbacksInOrder) {
  psx_test::TempDir dir(true);
  // Relative APPIMAGE and argv[0] values come back as absolute paths below the working directory.
  const std::string cwd = fs::current_path().string();
  // An empty module name means unknown, and a null appimage means that the variable is unset. A
  // bare program name gives the working directory, while an empty or null argv[0] gives ".".
  const struct {
    const char* module;
    const char* appimage;
    const char* argv0;
    std::string expected;
  } cases[] = {
      {"/opt/game/psxbrenmark", "/apps/Game.AppImage", "/bin/psx", "/opt/game"},
      // No module file name: APPIMAGE before argv[0].
      {"", "/apps/Game.AppImage", "/bin/psx", "/apps"},
      {"", "rel/Game.AppImage", "/bin/psx", cwd + "/rel"},
      {"", "", "/bin/psx", "/bin"},
      {"", nullptr, "bin/psx", cwd + "/bin"},
      {"", nullptr, "psx", cwd},
      {"", nullptr, "", "."},
      {"", nullptr, nullptr, "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " | " + (c.appimage ? c.appimage : "(unset)") + " | " +
                 (c.argv0 ? c.argv0 : "(null)"));
    ModuleFile m(c.module);
    // The variable outlives a case, so a row without a value has to remove the one set before it.
    if (c.appimage) setenv("APPIMAGE", c.appimage, 1);
    else unsetenv("APPIMAGE");
    EXPECT_EQ(exe_dir_from_argv(c.argv0).string(), c.expected);
  }
  unsetenv("APPIMAGE");
}

TEST(RuntimePaths, FindUpward) {
  psx_test::TempDir dir;
  // The temporary folder may itself be reached through a symbolic link; the canonical form keeps
  // the comparisons below exact.
  const fs::path root = fs::canonical(dir.path());
  touch(root / "a/game.toml");
  touch(root / "a/b/c/file.bin");
  fs::create_directories(root / "a/b/c/d");
  // The result is the folder in which the name was found, not the file: the walk goes d, c, b and
  // stops at a.
  EXPECT_EQ(find_upward(root / "a/b/c/d", "game.toml"), root / "a");
  // A file as the start: its folder is where the walk begins.
  EXPECT_EQ(find_upward(root / "a/b/c/file.bin", "file.bin"), root / "a/b/c");
  // Relative names with folders.
  EXPECT_EQ(find_upward(root / "a/b/c/d", "c/file.bin"), root / "a/b");
  // A walk that finds nothing gives an empty path.
  EXPECT_EQ(find_upward(root / "a/b/c/d", "no-such-file"), fs::path());
}

TEST(RuntimePaths, ResolveExistingRuntimePath) {
  psx_test::TempDir dir(true);
  const fs::path root = fs::canonical(dir.path());
  // Only the folder part of this name matters. It puts beside.toml next to the executable and
  // above.toml one level higher, one file for each stage of the search.
  ModuleFile m((root / "install/bin/psxbrenmark").string());
  touch(root / "install/bin/beside.toml");
  touch(root / "install/above.toml");
  touch(root / "here.toml");

  using O = RuntimePathOrigin;
  const struct {
    const char* rel;
    fs::path found;
    RuntimePathOrigin origin;
  } cases[] = {
      {nullptr, {}, O::None},
      {"", {}, O::None},
      {"here.toml", root / "here.toml", O::WorkingDirectory},
      {"beside.toml", root / "install/bin/beside.toml", O::ExecutableFolder},
      {"above.toml", root / "install/above.toml", O::AboveExecutable},
      // A fully qualified path is never searched for elsewhere.
      {"/beside.toml", {}, O::None},
      {"missing.toml", {}, O::None},
  };
  for (const auto& c : cases) {
    // The origin starts at a value that the failing rows do not expect, so None there shows that
    // it is written even when nothing is found.
    RuntimePathOrigin origin = O::AboveExecutable;
    EXPECT_EQ(resolve_existing_runtime_path(c.rel, nullptr, &origin), c.found) << (c.rel ? c.rel : "(null)");
    EXPECT_EQ(origin, c.origin) << (c.rel ? c.rel : "(null)");
  }
  EXPECT_STREQ(runtime_path_origin_text(O::ExecutableFolder), "the executable's folder");
}

TEST(RuntimePaths, UpwardMatchInAFolderOthersMayWriteIsNotUsed) {
  psx_test::TempDir dir(true);
  const fs::path root = fs::canonical(dir.path());
  ModuleFile m((root / "shared/install/psxbrenmark").string());
  fs::create_directories(root / "shared/install");
  touch(root / "shared/game.toml");
  touch(root / "shared/sub/x.bin");
  // The mode is set with chmod, since a mode given at creation would be cut down by the umask.
  ASSERT_EQ(chmod((root / "shared").c_str(), 0777), 0);

  testing::internal::CaptureStderr();
  // The file exists one folder above the executable, yet the result is empty, and stderr says
  // which file was passed over and why.
  EXPECT_EQ(resolve_existing_runtime_path("game.toml", nullptr), fs::path());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "psxbrenmark: not using " + (root / "shared/game.toml").string() +
                ": its folder is writable by other users\n");

  // The folders on the way down to the file count too.
  ASSERT_EQ(chmod((root / "shared").c_str(), 0755), 0);
  // Now shared itself is fine and only sub, between the starting folder of the match and the file,
  // is writable by others.
  ASSERT_EQ(chmod((root / "shared/sub").c_str(), 0777), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(resolve_existing_runtime_path("sub/x.bin", nullptr), fs::path());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not using"), std::string::npos);
  // With the mode put back both names are found, so nothing but the write permission was in the
  // way.
  ASSERT_EQ(chmod((root / "shared/sub").c_str(), 0755), 0);
  EXPECT_EQ(resolve_existing_runtime_path("sub/x.bin", nullptr), root / "shared/sub/x.bin");
  EXPECT_EQ(resolve_existing_runtime_path("game.toml", nullptr), root / "shared/game.toml");
}

TEST(RuntimePaths, RememberedPathFiles) {
  psx_test::TempDir dir;
  // The remembered-path files lie beside the executable, so this name places them in the temporary
  // folder.
  ModuleFile m(dir.file("psxbrenmark"));
  // Only the first line counts. Carriage returns at its end are dropped, even two of them, but
  // blanks stay because they can be part of a file name.
  const struct {
    const char* content;
    const char* expected;
  } cases[] = {
      {"/discs/game.cue\n", "/discs/game.cue"},
      {"/discs/game.cue\r\n", "/discs/game.cue"},  // written on another system
      {"/discs/game.cue\r\r\nsecond line\n", "/discs/game.cue"},
      {"/discs/with blanks  \n", "/discs/with blanks  "},  // blanks are kept
      {"no newline", "no newline"},
      {"\n", ""},  // "no path"
      {"", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(psx_test::write_file(dir.file("disc.cfg"), c.content));
    EXPECT_EQ(read_cached_path(nullptr, "disc.cfg").string(), c.expected) << testing::PrintToString(c.content);
  }
  EXPECT_EQ(read_cached_path(nullptr, "bios.cfg"), fs::path()) << "missing";

  // This path is outside the install, so it is stored in full, followed by a line break.
  EXPECT_TRUE(write_cached_path(nullptr, "bios.cfg", "/roms/SCPH1001.BIN"));
  EXPECT_EQ(psx_test::read_file(dir.file("bios.cfg")), "/roms/SCPH1001.BIN\n");
  EXPECT_EQ(sidecar_cfg_path(nullptr, "bios.cfg"), fs::path(dir.file("bios.cfg")));
  std::string error;
  // The format holds one path on one line: a name with a line break in it would be read back as
  // "/roms/a". The write is refused and the earlier content stays.
  EXPECT_FALSE(write_cached_path(nullptr, "bios.cfg", "/roms/a\nb.bin", &error));
  EXPECT_NE(error.find("line break"), std::string::npos) << error;
  EXPECT_EQ(psx_test::read_file(dir.file("bios.cfg")), "/roms/SCPH1001.BIN\n");

  // Inside the install a path is stored relative to it, and read back under
  // the executable's folder wherever that has moved; a relative line that
  // names nothing there is left to the usual search.
  EXPECT_TRUE(write_cached_path(nullptr, "bios.cfg", dir.file("bios/SCPH1001.BIN")));
  EXPECT_EQ(psx_test::read_file(dir.file("bios.cfg")), "bios/SCPH1001.BIN\n");
  // The BIOS file does not exist yet, so the line comes back as it was stored; once it has been
  // created, the same line gives the full path.
  EXPECT_EQ(read_cached_path(nullptr, "bios.cfg"), fs::path("bios/SCPH1001.BIN"));
  touch(dir.file("bios/SCPH1001.BIN"));
  EXPECT_EQ(read_cached_path(nullptr, "bios.cfg"), fs::path(dir.file("bios/SCPH1001.BIN")));
  psx_test::TempDir moved;
  // A second install in another folder holds the same stored line, and it must lead to that
  // install's own copy.
  ModuleFile elsewhere(moved.file("psxbrenmark"));
  ASSERT_TRUE(psx_test::write_file(moved.file("bios.cfg"), "bios/SCPH1001.BIN\n"));
  touch(moved.file("bios/SCPH1001.BIN"));
  EXPECT_EQ(read_cached_path(nullptr, "bios.cfg"), fs::path(moved.file("bios/SCPH1001.BIN")));
  // The second object is still alive and shares the name, so the name is set back by hand; the
  // disc.cfg below has to be looked for in the first folder.
  s_module = dir.file("psxbrenmark");

  // A FIFO is not read (it would block).
  ASSERT_EQ(unlink(dir.file("disc.cfg").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("disc.cfg").c_str(), 0600), 0);
  EXPECT_EQ(read_cached_path(nullptr, "disc.cfg"), fs::path());
}

// Paths inside the install are kept relative to its folder, and taken under
// it again; any other path stays as it is.
TEST(RuntimePaths, PathsRelativeToTheInstall) {
  // Folders are compared as whole names, so /games/psxb is not inside /games/psx. Dot-dot parts
  // are worked out before the comparison: cards/../saves/a.mcd is inside and stored as
  // saves/a.mcd, while /games/psx/../c.mcd is outside and keeps its spelling.
  const struct {
    const char* path;
    const char* stored;
  } out[] = {{"/games/psx/card1.mcd", "card1.mcd"}, {"/games/psx", "."},
             {"/games/psx/", "."},                 {"/games/psx/cards/../saves/a.mcd", "saves/a.mcd"},
             {"/games/psxb/card1.mcd", "/games/psxb/card1.mcd"},
             {"/games/other/c.mcd", "/games/other/c.mcd"},
             {"/games/psx/../c.mcd", "/games/psx/../c.mcd"},
             {"cards/c.mcd", "cards/c.mcd"}};
  for (const auto& c : out) EXPECT_EQ(path_relative_to_dir(c.path, "/games/psx").string(), c.stored) << c.path;
  // The way back: "." is the folder itself and a trailing slash is dropped. An empty line stays
  // empty, so that "no path" does not turn into the install folder.
  const struct {
    const char* stored;
    const char* path;
  } in[] = {{".", "/moved/psx"},
            {"card1.mcd", "/moved/psx/card1.mcd"},
            {"saves/", "/moved/psx/saves"},
            {"/elsewhere/c.mcd", "/elsewhere/c.mcd"},
            {"", ""}};
  for (const auto& c : in) EXPECT_EQ(path_in_dir(c.stored, "/moved/psx").string(), c.path) << c.stored;
}

TEST(RuntimePaths, TrimCopy) {
  // Vertical tabs and form feeds are trimmed too, while blanks between words are kept.
  EXPECT_EQ(trim_copy(" \t keyboard \r\n\v\f"), "keyboard");
  EXPECT_EQ(trim_copy("   "), "");
  EXPECT_EQ(trim_copy("a b"), "a b");
}

}  // namespace
