// Sidecar files and the BIOS handed to the kit: where the choices are written,
// what an empty or unsafe value does, and the order in which the BIOS for
// generate is found (a remembered or explicit choice is never replaced by a
// search).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "launcher/codegen_host_sidecars.h"
#include "launcher/codegen_host_state.h"
#include "setup_host/setup_host_fixture.h"

namespace setup_host_test {
namespace {

constexpr uint32_t kRetailCrc = 0x37157331;

using psx_test::image_with_crc;

class Sidecars : public SetupHostTest {
 protected:
  void SetUp() override {
    SetupHostTest::SetUp();
    use_project(at("proj"));
    std::strcpy(g_exe_path, at("out/bin/Kelvenmoor").c_str());
    std::strcpy(g_build_dir, at("build").c_str());
    std::strcpy(g_exe_basename, "Kelvenmoor");
    for (const char* d : {"out/bin", "build"}) mkdirs(at(d));
  }
  std::vector<std::string> places(const std::string& name) const {
    return {at("proj/" + name), work() + "/" + name, at("out/bin/" + name), at("build/" + name)};
  }
};

TEST_F(Sidecars, LineFileWritesRemovesAndRefusesLineBreaks) {
  const std::string path = work() + "/bios.cfg";
  EXPECT_EQ(write_line_file(path.c_str(), "/x/bios.bin"), 1);
  EXPECT_EQ(read(path), "/x/bios.bin\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(write_line_file(path.c_str(), "/x/a.bin\n/x/b.bin"), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("line break"), std::string::npos);
  EXPECT_EQ(read(path), "/x/bios.bin\n");
  EXPECT_EQ(write_line_file(path.c_str(), ""), 1);
  EXPECT_EQ(read(path), "\n");  // the built-in open BIOS, chosen
  EXPECT_EQ(write_line_file(path.c_str(), nullptr), 1);
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(write_line_file(path.c_str(), nullptr), 1);  // already gone
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work()), {}), 0);  // no temporary left

  const char* lines[] = {"a.cue", nullptr, "c.cue"};
  EXPECT_EQ(write_lines_file(path.c_str(), lines, 3), 1);
  EXPECT_EQ(read(path), "a.cue\n\nc.cue\n");
  const char* blank[] = {"", nullptr};
  EXPECT_EQ(write_lines_file(path.c_str(), blank, 2), 1);
  EXPECT_EQ(read(path), "\n\n");
  EXPECT_EQ(write_lines_file(path.c_str(), nullptr, 0), 1);
  EXPECT_FALSE(exists(path));
  EXPECT_EQ(write_lines_file("", lines, 3), 0);
}

// The built-in open BIOS chosen is an empty line in each place, which no
// later search overrides.
TEST_F(Sidecars, PersistWritesFourPlacesAndTheOpenBiosAsAnEmptyLine) {
  write(at("proj/roms/bios.bin"), "rom");
  host_persist_setup(nullptr, "discs/game.cue", "roms/bios.bin");
  EXPECT_EQ(g_wizard_bios_explicit, 1);
  EXPECT_STREQ(g_wizard_bios, at("proj/roms/bios.bin").c_str());
  for (const std::string& p : places("bios.cfg")) EXPECT_EQ(read(p), at("proj/roms/bios.bin") + "\n") << p;
  for (const std::string& p : places("disc.cfg")) EXPECT_EQ(read(p), "discs/game.cue\n") << p;  // as received

  host_persist_setup(nullptr, nullptr, "");
  EXPECT_STREQ(g_wizard_bios, "");
  for (const std::string& p : places("bios.cfg")) EXPECT_EQ(read(p), "\n") << p;
  for (const std::string& p : places("disc.cfg")) EXPECT_TRUE(exists(p)) << p;

  char bios[1100];
  write(at("firmware/scph-1001.bin"), image_with_crc(kRetailCrc));
  EXPECT_EQ(resolve_bios_arg(bios), 0);  // an explicit choice is never replaced by a search
  EXPECT_STREQ(bios, "");
  g_wizard_bios_explicit = 0;  // a later start: only the files say it
  EXPECT_EQ(resolve_bios_arg(bios), 0);
  EXPECT_STREQ(bios, "");
}

TEST_F(Sidecars, APlantedLinkIsReplacedNotItsTarget) {
  write(at("mine/notes.txt"), "the user's notes\n");
  for (const std::string& p : places("disc.cfg")) std::filesystem::create_symlink(at("mine/notes.txt"), p);
  for (const std::string& p : places("bios.cfg")) std::filesystem::create_symlink(at("mine/gone.txt"), p);
  write(at("proj/roms/bios.bin"), "rom");
  host_persist_setup(nullptr, "discs/game.cue", "roms/bios.bin");
  EXPECT_EQ(read(at("mine/notes.txt")), "the user's notes\n");
  EXPECT_FALSE(exists(at("mine/gone.txt")));
  for (const std::string& p : places("disc.cfg")) {
    EXPECT_FALSE(is_link(p)) << p;
    EXPECT_EQ(read(p), "discs/game.cue\n") << p;
  }
  for (const std::string& p : places("bios.cfg")) {
    EXPECT_FALSE(is_link(p)) << p;
    EXPECT_EQ(read(p), at("proj/roms/bios.bin") + "\n") << p;
  }
}

// Beside the built executable a BIOS and discs inside its folder are named
// relative to it, so a moved folder keeps them (the other places, and files
// elsewhere, keep full paths).
TEST_F(Sidecars, ChoicesInsideTheExecutablesFolderAreStoredRelativeToIt) {
  write(at("out/bin/bios/SCPH1001.BIN"), "rom");
  const std::string bios = at("out/bin/bios/SCPH1001.BIN"), d1 = at("out/bin/discs/d1.cue"), d2 = at("d2.cue");
  const char* discs[] = {d1.c_str(), d2.c_str()};
  host_persist_setup_discs(nullptr, discs, 2, bios.c_str());
  EXPECT_EQ(read(at("out/bin/bios.cfg")), "bios/SCPH1001.BIN\n");
  EXPECT_EQ(read(at("out/bin/disc.cfg")), "discs/d1.cue\n" + d2 + "\n");
  for (const std::string& p : {at("proj/bios.cfg"), work() + "/bios.cfg", at("build/bios.cfg")}) {
    EXPECT_EQ(read(p), bios + "\n") << p;
  }

  // Moved, the folder's own bios.cfg still names its BIOS: the stale full
  // paths of the project root and the working folder do not hide it.
  std::filesystem::rename(at("out"), at("moved"));
  std::strcpy(g_exe_path, at("moved/bin/Kelvenmoor").c_str());
  g_wizard_bios[0] = 0;
  char found[1100];
  ASSERT_EQ(resolve_bios_arg(found), 1);
  EXPECT_STREQ(found, at("moved/bin/bios/SCPH1001.BIN").c_str());
}

TEST_F(Sidecars, BiosThatNamesNoFileIsTheOpenBios) {
  host_persist_setup(nullptr, "", "missing.bin");
  EXPECT_EQ(g_wizard_bios_explicit, 1);
  EXPECT_STREQ(g_wizard_bios, "");
  for (const std::string& p : places("disc.cfg")) EXPECT_FALSE(exists(p));
}

TEST_F(Sidecars, DiscSets) {
  const char* three[] = {"d1.cue", nullptr, "d3.cue"};
  host_persist_setup_discs(nullptr, three, 3, nullptr);
  EXPECT_EQ(g_wizard_bios_explicit, 0);
  EXPECT_EQ(g_wizard_disc_count, 3);
  for (const std::string& p : places("disc.cfg")) EXPECT_EQ(read(p), "d1.cue\n\nd3.cue\n") << p;

  const char* trailing[] = {"d1.cue", "d2.cue", "", nullptr};
  host_persist_setup_discs(nullptr, trailing, 4, nullptr);
  EXPECT_EQ(g_wizard_disc_count, 2);

  const char* nine[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  host_persist_setup_discs(nullptr, nine, 9, nullptr);
  EXPECT_EQ(g_wizard_disc_count, 8);
  EXPECT_EQ(read(places("disc.cfg")[1]), "1\n2\n3\n4\n5\n6\n7\n8\n");

  const std::string big(3000, 'x');
  const char* huge[] = {big.c_str(), big.c_str(), big.c_str()};  // 9,002 characters
  host_persist_setup_discs(nullptr, huge, 3, nullptr);
  EXPECT_EQ(read(places("disc.cfg")[1]), "1\n2\n3\n4\n5\n6\n7\n8\n");  // nothing written
  EXPECT_EQ(std::strlen(g_wizard_discs[0]), 1023u);

  const char* empty[] = {"", nullptr};
  host_persist_setup_discs(nullptr, empty, 2, nullptr);
  EXPECT_EQ(g_wizard_disc_count, 0);
  EXPECT_EQ(read(places("disc.cfg")[1]), "1\n2\n3\n4\n5\n6\n7\n8\n");

  testing::internal::CaptureStderr();
  const char* broken[] = {"a.cue", "b.cue\nc.cue"};
  host_persist_setup_discs(nullptr, broken, 2, nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("line break"), std::string::npos);
  EXPECT_EQ(read(places("disc.cfg")[1]), "1\n2\n3\n4\n5\n6\n7\n8\n");
}

TEST_F(Sidecars, BiosForGenerateInOrder) {
  char bios[1100];
  write(at("a.bin"), "a");
  write(at("b.bin"), "b");
  write(at("c.bin"), "c");

  std::strcpy(g_wizard_bios, at("a.bin").c_str());
  ASSERT_EQ(resolve_bios_arg(bios), 1);
  EXPECT_STREQ(bios, at("a.bin").c_str());

  g_wizard_bios[0] = 0;
  write(work() + "/bios.cfg", at("c.bin") + "\n");
  write(at("out/bin/bios.cfg"), at("b.bin") + "\n");
  write(at("proj/bios.cfg"), "  \n");  // empty: the next place is read
  ASSERT_EQ(resolve_bios_arg(bios), 1);
  EXPECT_STREQ(bios, at("b.bin").c_str());
  std::filesystem::remove(at("out/bin/bios.cfg"));
  ASSERT_EQ(resolve_bios_arg(bios), 1);
  EXPECT_STREQ(bios, at("c.bin").c_str());
  write(at("proj/bios.cfg"), "../a.bin\n");  // relative names resolve from the working folder
  ASSERT_EQ(resolve_bios_arg(bios), 1);
  EXPECT_STREQ(bios, at("a.bin").c_str());
}

TEST_F(Sidecars, StaleBiosCfgMeansNoBiosRatherThanASearch) {
  write(at("firmware/scph-1001.bin"), image_with_crc(kRetailCrc));
  write(at("proj/bios.cfg"), at("deleted.bin") + "\n");
  char bios[1100];
  EXPECT_EQ(resolve_bios_arg(bios), 0);
  EXPECT_STREQ(bios, "");
  EXPECT_EQ(read(at("proj/bios.cfg")), at("deleted.bin") + "\n");
}

TEST_F(Sidecars, RetailSearchAdoptsOnlyTheKnownImage) {
  // "firmware" two folders above the root: proj is at(""), so put the
  // project one level deeper.
  g_project_root[0] = 0;
  use_project(at("top/mid/proj"));
  g_exe_path[0] = 0;
  write(at("top/firmware/scph-1001.bin"), image_with_crc(0x12345678));
  char bios[1100];
  EXPECT_EQ(resolve_bios_arg(bios), 0);
  EXPECT_FALSE(exists(at("top/mid/proj/bios.cfg")));

  write(at("top/firmware/scph-1001.bin"), image_with_crc(kRetailCrc));
  std::strcpy(g_exe_path, at("out/bin/Kelvenmoor").c_str());
  testing::internal::CaptureStderr();
  ASSERT_EQ(resolve_bios_arg(bios), 1);
  const std::string found = at("top/firmware/scph-1001.bin");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "psxbrenmark-codegen: setup adopted retail BIOS " + found + "\n");
  EXPECT_STREQ(bios, found.c_str());
  EXPECT_STREQ(g_wizard_bios, found.c_str());
  for (const std::string& p : {at("top/mid/proj/bios.cfg"), work() + "/bios.cfg", at("out/bin/bios.cfg")}) {
    EXPECT_EQ(read(p), found + "\n") << p;
  }
  EXPECT_FALSE(exists(at("build/bios.cfg")));
}

TEST_F(Sidecars, RetailSearchTableOrder) {
  write(at("proj/system/SCPH1001.BIN"), image_with_crc(kRetailCrc));
  write(at("proj/scph1001.bin"), image_with_crc(kRetailCrc));
  write(at("proj/bios/scph1001.BIN"), image_with_crc(kRetailCrc));
  write(at("proj/bios/SCPH1001.BIN"), std::string(524287, 'x'));  // wrong size
  char found[1300];
  ASSERT_EQ(discover_retail_bios_c(found), 1);
  EXPECT_STREQ(found, at("proj/bios/scph1001.BIN").c_str());
}

}  // namespace
}  // namespace setup_host_test
