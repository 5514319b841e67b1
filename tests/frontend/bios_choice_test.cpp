// BIOS files: model tokens, the search for a file of the same model, the
// registry match by size and CRC-32, and the text of accepted images.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "config/bios_rom.h"
#include "frontend/bios_choice.h"
#include "runtime/core/bios_registry.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using PSXBrenmarkV4::bios_model_token;
using PSXBrenmarkV4::bios_name_matches;
using PSXBrenmarkV4::resolve_bios_rom;

// The content is a dummy byte: the searches using these files go by name and kind, not by what is
// inside. A failed ASSERT leaves only this helper, not the calling test.
void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(psx_test::write_file(path.string(), "x"));
}

TEST(BiosFiles, ModelTokens) {
  // The token is the file name without its folder, its extension and anything up to the last dash,
  // in upper case. "a-b-scph7502.bin" thus gives SCPH7502.
  EXPECT_EQ(bios_model_token("SCPH1001.BIN"), "SCPH1001");
  EXPECT_EQ(bios_model_token("/roms/psx-scph1001.rom"), "SCPH1001");
  EXPECT_EQ(bios_model_token("a-b-scph7502.bin"), "SCPH7502");
  EXPECT_TRUE(bios_name_matches("x/scph1001.BIN", "SCPH1001"));
  EXPECT_TRUE(bios_name_matches("psx-SCPH1001.Rom", "SCPH1001"));
  EXPECT_FALSE(bios_name_matches("SCPH1001.img", "SCPH1001")) << "only .bin and .rom";
  // An empty model matches nothing, so a request without a token cannot pick up an arbitrary file.
  EXPECT_FALSE(bios_name_matches("SCPH1001.BIN", ""));
  EXPECT_FALSE(bios_name_matches("SCPH1002.BIN", "SCPH1001"));
}

TEST(BiosFiles, SameModelFoundBesideAMissingPath) {
  psx_test::TempDir dir(true);
  // Symbolic links in the temporary path are resolved first, since the results below are compared
  // as literal paths.
  const fs::path root = fs::canonical(dir.path());
  touch(root / "roms/SCPH1001.BIN");
  // A decoy: the right model with an extension that does not count.
  touch(root / "roms/SCPH1001.img");
  touch(root / "other/bios/scph1001.bin");
  fs::create_directories(root / "dironly/SCPH1001.BIN");

  EXPECT_EQ(resolve_bios_rom(""), fs::path());
  // An existing file is returned as it is. Otherwise the request's own folder is searched for the
  // same model, then its "bios" subfolder, and if neither has one the request comes back
  // unchanged.
  EXPECT_EQ(resolve_bios_rom(root / "roms/SCPH1001.BIN"), root / "roms/SCPH1001.BIN");
  EXPECT_EQ(resolve_bios_rom(root / "roms/PSX-SCPH1001.rom"), root / "roms/SCPH1001.BIN");
  EXPECT_EQ(resolve_bios_rom(root / "other/SCPH1001.BIN"), root / "other/bios/scph1001.bin");
  EXPECT_EQ(resolve_bios_rom(root / "roms/SCPH5501.BIN"), root / "roms/SCPH5501.BIN") << "unchanged";
  // A folder of that name is not a BIOS file; nothing else matches there.
  EXPECT_EQ(resolve_bios_rom(root / "dironly/x-SCPH1001.bin"), root / "dironly/x-SCPH1001.bin");
  // A relative path: its "bios" folder is looked for in the working folder.
  touch(root / "bios/SCPH7001.BIN");
  EXPECT_EQ(resolve_bios_rom("SCPH7001.BIN"), fs::path("bios/SCPH7001.BIN"));
}

TEST(BiosFiles, RequestsResolvedAroundTheExecutable) {
  psx_test::TempDir dir(true);
  const fs::path root = fs::canonical(dir.path());
  // The second argument, the program's path, may be null; a relative request is then still found
  // in the working folder.
  EXPECT_EQ(resolve_bios_path("", nullptr), fs::path());
  touch(root / "here.bin");
  EXPECT_EQ(resolve_bios_path("here.bin", nullptr), root / "here.bin");
  EXPECT_EQ(resolve_bios_path("/nowhere/SCPH1001.BIN", nullptr), fs::path("/nowhere/SCPH1001.BIN"));
  // Nothing anywhere: the request comes back relative.
  EXPECT_EQ(resolve_bios_path("nope/SCPH9999.BIN", nullptr), fs::path("nope/SCPH9999.BIN"));
}

TEST(BiosFiles, RegistryMatchBySizeAndCrc) {
  psx_test::TempDir dir;
  const std::string rom = psx_test::read_file(psx_test::guest_rom("canonical"));
  ASSERT_EQ(rom.size(), 524288u);
  ASSERT_TRUE(psx_test::write_file(dir.file("good.bin"), rom));
  uint32_t crc = 0;
  uint64_t size = 0;
  // Both the size and the CRC-32 must equal those of a registered image; the file's name plays no
  // part.
  EXPECT_EQ(bios_backend_for_file(dir.file("good.bin"), &crc, &size), psx_bios_find("TESTBIOS"));
  EXPECT_EQ(crc, psx_bios_find("TESTBIOS")->image->crc32);
  EXPECT_EQ(size, 524288u);

  const std::string cd = psx_test::read_file(psx_test::guest_rom("discboot"));
  ASSERT_TRUE(psx_test::write_file(dir.file("cd.bin"), cd));
  // Both outputs are optional and may be null.
  EXPECT_EQ(bios_backend_for_file(dir.file("cd.bin"), nullptr, nullptr), psx_bios_find("TESTBIOS-CD"));

  std::string changed = rom;
  // A single flipped bit always changes a CRC-32 while the size stays right, so this file can be
  // refused only by its checksum.
  changed[1000] ^= 1;
  ASSERT_TRUE(psx_test::write_file(dir.file("changed.bin"), changed));
  // Reset so that the check below shows the checksum is reported even when no backend matches,
  // which lets a caller name the file it refused.
  crc = 0;
  EXPECT_EQ(bios_backend_for_file(dir.file("changed.bin"), &crc, &size), nullptr);
  EXPECT_NE(crc, 0u);
  EXPECT_EQ(size, 524288u);

  // Not regular files: a folder and a FIFO (which would block a reader).
  crc = 7;
  // Marker values: for anything that is not a regular file, both outputs must stay as the caller
  // left them.
  size = 7;
  EXPECT_EQ(bios_backend_for_file(dir.path(), &crc, &size), nullptr);
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_EQ(bios_backend_for_file(dir.file("fifo"), &crc, &size), nullptr);
  EXPECT_EQ(crc, 7u);
  EXPECT_EQ(size, 7u);
  ASSERT_TRUE(psx_test::write_file(dir.file("empty.bin"), ""));
  EXPECT_EQ(bios_backend_for_file(dir.file("empty.bin"), &crc, &size), nullptr);
  // An empty file is still a regular file, so its size is reported, replacing the 7, although
  // nothing matches.
  EXPECT_EQ(size, 0u);
}

TEST(BiosFiles, AcceptedImagesText) {
  // The entries follow the registry's order, with sizes in units of 1024 bytes: 524288 / 1024 =
  // 512.
  EXPECT_EQ(bios_accepted_images(), "TESTBIOS (512 KB), TESTBIOS-CD (512 KB)");
}

}  // namespace
