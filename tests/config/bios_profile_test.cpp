// BIOS profiles: every value of a full profile, the defaults, and one
// profile per message in the order of the checks.
#include "config/bios_profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;

namespace {

// GoogleTest builds a new object of this class for each test, so dir_ gives each test its own tree
// and no profile carries over into the next. Profiles go into profiles/, one folder below the
// root.
class BiosProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Marks the project root. The profile lies one level deeper, so the search has to climb out of
    // profiles/ to reach it, and the relative paths checked below are expected under root().
    fs::create_directory(root() / ".git");
    fs::create_directories(root() / "images");
    // Three bytes are enough: FullProfile declares a text_size of 0x80000 for this image and still
    // loads, so the load does not compare the two.
    ASSERT_TRUE(psx_test::write_file((root() / "images/model-a.BIN").string(), "rom"));
  }
  fs::path root() const { return dir_.path(); }
  fs::path write(const std::string& toml) {
    const fs::path p = root() / "profiles/bios.toml";
    // Succeeds when the folder already exists, which the tests that call write() in a loop need.
    fs::create_directories(p.parent_path());
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that has a result.
    EXPECT_TRUE(psx_test::write_file(p.string(), toml));
    return p;
  }
  psx_test::TempDir dir_;
};

// Passes the checks of its own table and no more: alone it is refused for the missing [recompiler]
// block. The closing newline lets a case append the next table header directly.
const std::string kProgram =
    "[program]\nname = \"Model A\"\nrom = \"images/model-a.BIN\"\nload_address = \"BFC00000\"\ntext_size = \"80000\"\n";
// The tests here never create the seeds file, so a load that succeeds with this text has not
// needed it.
const std::string kRecompiler = "[recompiler]\nseeds = \"seeds/bios.toml\"\n";

TEST_F(BiosProfileTest, FullProfile) {
  // Optional values differ from the ones in Defaults, such as strict = false and an entry_pc 0x100
  // above the load address, so a key that is not read shows up. The second vector and the second
  // copy leave keys out to check the defaults per entry.
  const fs::path path = write(
      "[program]\nname = \"Model A\"\nid = \"A1\"\nrom = \"images/model-a.BIN\"\nexe = \"other.bin\"\n"
      "load_address = \"BFC00000\"\nentry_pc = \"0xBFC00100\"\ntext_size = \"80000\"\n"
      "[program.image]\nsha256 = \"ABCdef\"\nredistributable = true\n"
      "[game]\nname = \"ignored\"\n"
      "[recompiler]\nseeds = \"seeds/bios.toml\"\nout_dir = \"out\"\nstrict = false\nout_stem = \"stem\"\n"
      "[[recompiler.bios_vectors]]\nram_addr = \"A0\"\nindex_reg = 9\ntable_rom_addr = \"BFC10000\"\n"
      "table_count = 192\ntable_ram_addr = \"200\"\n"
      "[[recompiler.bios_vectors]]\nram_addr = \"B0\"\nindex_reg = -1\ntable_rom_addr = \"0\"\ntable_count = 0\n"
      "[[recompiler.bios_aliases]]\nram_addr = \"1000\"\ntarget_key = \"BFC01000\"\n"
      "[recompiler.address_model]\nnormalize_mask = \"1fffffff\"\n"
      "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"2000\"\nrom_hi = \"1000\"\n"
      "ram_lo = \"500\"\nruntime_base = \"80000500\"\ndispatch_key = \"ram\"\nkernel_bless = true\n"
      "[[recompiler.address_model.copy]]\nname = \"shell\"\nrom_lo = \"0\"\nrom_hi = \"1\"\nram_lo = \"0\"\n"
      "runtime_base = \"0\"\ndispatch_key = \"rom\"\n"
      "[[recompiler.install_slots]]\nram_addr = \"80001000\"\n[[recompiler.install_slots]]\nram_addr = \"2000\"\n"
      "[recompiler.runtime_exports]\nshell_entry_phys = \"00030000\"\n");
  const BiosProfile p = load_bios_config(path);
  EXPECT_EQ(p.config_path, path);
  EXPECT_EQ(p.project_root, root());
  EXPECT_EQ(p.name, "Model A");
  EXPECT_EQ(p.id, "A1");
  EXPECT_EQ(p.rom_path, root() / "images/model-a.BIN");  // rom over exe
  EXPECT_EQ(p.load_address, 0xBFC00000u);
  EXPECT_EQ(p.entry_pc, 0xBFC00100u);
  // The text 80000 has no 0x and is still read as hexadecimal, 524288 in decimal.
  EXPECT_EQ(p.text_size, 0x80000u);
  EXPECT_EQ(p.sha256, "ABCdef");
  EXPECT_TRUE(p.redistributable);
  EXPECT_EQ(p.seeds_path, root() / "seeds/bios.toml");
  EXPECT_EQ(p.out_dir, root() / "out");
  EXPECT_FALSE(p.strict);
  EXPECT_EQ(p.out_stem, "stem");
  // ASSERT leaves the test on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(p.bios_vectors.size(), 2u);
  EXPECT_EQ(p.bios_vectors[0].ram_addr, 0xA0u);
  EXPECT_EQ(p.bios_vectors[0].index_reg, 9);
  EXPECT_EQ(p.bios_vectors[0].table_rom_addr, 0xBFC10000u);
  EXPECT_EQ(p.bios_vectors[0].table_count, 192);
  EXPECT_EQ(p.bios_vectors[0].table_ram_addr, 0x200u);
  EXPECT_EQ(p.bios_vectors[1].index_reg, -1);
  // An omitted table_ram_addr reads as 0, the same as a written 0.
  EXPECT_EQ(p.bios_vectors[1].table_ram_addr, 0u);
  ASSERT_EQ(p.bios_aliases.size(), 1u);
  EXPECT_EQ(p.bios_aliases[0].target_key, 0xBFC01000u);
  ASSERT_EQ(p.address_copies.size(), 2u);
  EXPECT_EQ(p.address_copies[0].name, "kernel");
  EXPECT_EQ(p.address_copies[0].rom_lo, 0x2000u);  // not checked against rom_hi
  EXPECT_TRUE(p.address_copies[0].dispatch_ram);
  EXPECT_TRUE(p.address_copies[0].kernel_bless);
  EXPECT_FALSE(p.address_copies[1].dispatch_ram);
  EXPECT_FALSE(p.address_copies[1].kernel_bless);
  // File order and full addresses are kept: the list is not sorted and 0x80001000 is not masked to
  // 0x1000.
  EXPECT_EQ(p.install_slots, (std::vector<uint32_t>{0x80001000u, 0x2000u}));
  EXPECT_EQ(p.shell_entry_phys, 0x30000u);
  // The exports table is there but lacks this key, which gives 0.
  EXPECT_EQ(p.deliver_event_ret, 0u);
}

TEST_F(BiosProfileTest, Defaults) {
  const BiosProfile p = load_bios_config(write(
      "[game]\nname = \"G\"\nexe = \"images/model-a.BIN\"\nload_address = \"BFC00000\"\ntext_size = \"80000\"\n" +
      kRecompiler));
  EXPECT_EQ(p.id, "");
  // Without an entry_pc, execution starts at the load address, here 0xBFC00000.
  EXPECT_EQ(p.entry_pc, p.load_address);
  EXPECT_EQ(p.sha256, "");
  EXPECT_FALSE(p.redistributable);
  EXPECT_EQ(p.out_dir, root() / "generated");
  EXPECT_TRUE(p.strict);
  EXPECT_EQ(p.out_stem, "model-a");  // folder dropped, extension removed in any case
  EXPECT_TRUE(p.bios_vectors.empty() && p.bios_aliases.empty() && p.address_copies.empty() &&
              p.install_slots.empty());
  EXPECT_EQ(p.shell_entry_phys, 0u);
}

TEST_F(BiosProfileTest, MissingImageResolvesByModel) {
  // No such file: an image of the same model beside it is taken, the read does not fail.
  const BiosProfile p = load_bios_config(write(
      "[program]\nname = \"A\"\nrom = \"images/dump-a.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n" +
      kRecompiler));
  EXPECT_EQ(p.rom_path, root() / "images/model-a.BIN");
  EXPECT_EQ(p.out_stem, "dump-a");  // from the value as written
}

TEST_F(BiosProfileTest, EveryMessageInTheOrderOfItsChecks) {
  // The three escapes are the UTF-8 bytes of a dash. A hex escape takes in every hex digit after
  // it, so the space behind the last one has to stay.
  const std::string refusal =
      "{path}: a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a preference. Runtime "
      "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
      "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
      "kernel-call HLE tier.)";
  // Lacks dispatch_key on purpose; the case adds it as the next line of the same table.
  const std::string copy = "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"0\"\nrom_hi = \"0\"\n"
                           "ram_lo = \"0\"\nruntime_base = \"0\"\n";
  // Texts with several faults fix the order. The fourth also lacks text_size and [recompiler], yet
  // the bad load_address is reported. In the last, 4294967297 is 2^32 + 1: cut to 32 bits it would
  // pass as 1, so the range has to be checked before narrowing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[runtime]\nx = 1\n", refusal},  // before the missing tables
      {kRecompiler, "{path}: missing [program] (or [game]) block"},
      {"[program]\nname = \"x\"\n" + kRecompiler, "{path}: [program] missing 'rom' or 'exe' field"},
      {"[program]\nname = \"x\"\nrom = \"r\"\nload_address = \"q\"\n",
       "config field 'program.load_address': expected hex string, got 'q' (no hexadecimal digits)"},
      {kProgram, "{path}: missing [recompiler] block"},
      {kProgram + "[recompiler]\nout_dir = \"x\"\n", "{path}: [recompiler] missing 'seeds' field"},
      {kProgram + kRecompiler + "[recompiler.address_model]\nnormalize_mask = \"0x0FFFFFFF\"\n",
       "{path}: address_model.normalize_mask must be 0x1FFFFFFF"},
      {kProgram + kRecompiler + copy + "dispatch_key = \"RAM\"\n",
       "{path}: address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
      {kProgram + kRecompiler +
           "[[recompiler.bios_vectors]]\nram_addr = \"0\"\nindex_reg = 4294967297\ntable_rom_addr = \"0\"\n"
           "table_count = 1\n",
       "{path}: bios_vectors.index_reg out of range: 4294967297"},
  };
  for (const auto& [toml, message] : cases) {
    const fs::path path = write(toml);
    std::string expected = message;
    // Puts the real path in place of the six characters of {path}; messages without it stay as
    // they are. The loop ends as long as the path does not itself contain {path}.
    for (size_t at; (at = expected.find("{path}")) != std::string::npos;) expected.replace(at, 6, path.string());
    try {
      load_bios_config(path);
      // Reached when the load returns normally. It records the failure without leaving the loop,
      // so the remaining cases still run.
      ADD_FAILURE() << toml;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
  const fs::path missing = root() / "none.toml";
  try {
    load_bios_config(missing);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "config file not found: " + missing.string());
  }
  const fs::path broken = write("[program\n");
  try {
    load_bios_config(broken);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    // rfind with position 0 tests for a prefix. The text after it is the parser's own wording and
    // is not pinned.
    EXPECT_EQ(std::string(e.what()).rfind("TOML syntax error in " + broken.string() + ": ", 0), 0u) << e.what();
  }
}

// Missing required keys and wrong types are left to the TOML library, whose exceptions must arrive
// unchanged, not wrapped in the loader's std::runtime_error.
TEST_F(BiosProfileTest, LibraryErrorsPassThrough) {
  const std::vector<std::string> cases = {
      "[program]\nrom = \"r\"\nload_address = \"0\"\ntext_size = \"0\"\n" + kRecompiler,  // no name
      kProgram + kRecompiler +
          "[[recompiler.bios_vectors]]\nram_addr = \"0\"\nindex_reg = 1\ntable_rom_addr = \"0\"\n",  // no count
      kProgram + "[recompiler]\nseeds = 3\n",
      kProgram + kRecompiler + "[recompiler.address_model]\ncopy = 1\n",
  };
  for (const std::string& toml : cases) {
    const fs::path path = write(toml);
    try {
      load_bios_config(path);
      ADD_FAILURE() << toml;
    } catch (const std::runtime_error& e) {
      // This handler has to stand before the std::exception one: runtime_error derives from it, so
      // in the other order the empty handler would swallow both kinds and the test could not fail
      // here.
      ADD_FAILURE() << "our own error for a library fault: " << e.what();
    } catch (const std::exception&) {
    }
  }
}

}  // namespace
