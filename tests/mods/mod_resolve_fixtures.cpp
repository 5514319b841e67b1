/*
 * Builds the inputs and readable outputs of the mod resolution tests. Text helpers assemble a
 * manifest, a folder class writes it below the catalog's installed root and scans it back, and
 * add() skips the disk by placing a record straight into the catalog. Files must be written before
 * scan(), and resolve() sees the catalog as it stands at the call. The describe functions turn
 * planned writes into short strings, so that a mismatch prints as text.
 */
#include "tests/mods/mod_resolve_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "mods/mod_plan_text.h"
#include "tests/mods/mod_fixtures.h"

namespace resolve_fixtures {

std::string manifest(const std::string& id, const std::string& body, const std::string& extra,
                     const std::string& version, const std::string& target_extra) {
  // TOML assigns a key to the last table opened, so extra has to precede [[target]] and
  // target_extra has to follow it directly, ahead of the tables in body.
  return "format_version = 6\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id + "\"\n" + extra +
         "\n[[target]]\ngame_id = \"" + kGame + "\"\n" + target_extra + body;
}

std::string feature(const std::string& id, bool default_enabled) {
  return "\n[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\ndefault_enabled = " +
         (default_enabled ? "true" : "false") + "\n";
}

std::string integer_option(const std::string& feature, const std::string& id, int64_t default_value, int64_t max) {
  return "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
         "\"\ntype = \"integer\"\nmin = 0\nmax = " + std::to_string(max) +
         "\ndefault = " + std::to_string(default_value) + "\n";
}

std::filesystem::path ModsFolder::write(const std::string& id, const std::string& text, const std::string& version,
                                        const std::map<std::string, std::string>& files) {
  // version only names the folder. The text carries its own version, and both default to 1.0.0, so
  // a test that changes one has to pass the other too.
  const std::filesystem::path folder = catalog.installed_root() / id / version;
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(psx_test::write_file((folder / "manifest.toml").string(), text));
  for (const auto& [name, bytes] : files) EXPECT_TRUE(psx_test::write_file((folder / name).string(), bytes));
  return folder;
}

void ModsFolder::scan() {
  std::string error;
  // A fatal failure leaves scan() only; the calling test runs on.
  ASSERT_TRUE(catalog.scan(&error)) << error;
  for (const std::string& warning : catalog.warnings) ADD_FAILURE() << warning;
}

void add(ModPackageManager& catalog, const ModPackage& package) {
  // A record with the same id and version is replaced.
  catalog.packages[package.id][package.version] = package;
}

ModPackage legacy_with_derived_disc(const std::string& version) {
  ModPackage lg = mod_fixtures::legacy_package("lg", version);
  lg.targets = {{"*", "", ""}};
  ModOption mode;
  mode.feature = "legacy";
  mode.id = "mode";
  mode.type = ModOptionType::choice;
  mode.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
  mode.default_value = "slow";
  lg.options = {mode, mod_fixtures::integer_option("legacy", "n", "3", 0, 10)};
  ModDerivedDisc disc;
  disc.kind = "vcdiff";
  disc.patch = "/mods/lg/disc.vcdiff";
  disc.patch_sha256 = std::string(64, 'a');
  disc.output_size = 1000000;
  disc.output_sha256 = std::string(64, 'b');
  // mode defaults to slow, so the disc applies only once a selection sets mode to fast.
  disc.conditions["mode"] = "fast";
  lg.derived_discs = {disc};
  return lg;
}

std::vector<uint8_t> bytes_of(const std::string& hex) {
  std::vector<uint8_t> out;
  // Two digits make one byte, and an odd last digit is dropped: "01020" gives 01 02.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string hex_of(const std::vector<uint8_t>& bytes) {
  return psx_test::hex_string(std::string(bytes.begin(), bytes.end()));
}

std::string describe(const ModResolution::Write& write) {
  char address[24];
  std::snprintf(address, sizeof address, "@%llx ", static_cast<unsigned long long>(write.address));
  std::string text = mod_patch_target_word(write.target) + std::string(address) + hex_of(write.guard);
  // Without fields the whole replacement is printed; with fields, only the sparse bytes at their
  // offsets.
  if (write.fields.empty()) return text + ">" + hex_of(write.replacement);
  for (const ModResolution::Write::Field& f : write.fields) {
    std::snprintf(address, sizeof address, " +%llx=", static_cast<unsigned long long>(f.offset));
    text += address + hex_of(f.bytes);
  }
  return text;
}

std::vector<std::string> describe(const std::vector<ModResolution::Write>& writes) {
  std::vector<std::string> out;
  for (const ModResolution::Write& w : writes) out.push_back(describe(w));
  return out;
}

std::vector<uint8_t> lui_ori_pair(size_t index) {
  const std::string image = psx_test::read_file(PSX_MOD_LUI_ORI_BIN);
  // Not fatal, because ASSERT cannot be used in a function that returns a value; the empty vector
  // below stops the read past the end. Index 2 needs 24 bytes and takes bytes 16 to 23.
  EXPECT_GE(image.size(), 8 * (index + 1)) << PSX_MOD_LUI_ORI_BIN;
  if (image.size() < 8 * (index + 1)) return {};
  return std::vector<uint8_t>(image.begin() + 8 * index, image.begin() + 8 * (index + 1));
}

}  // namespace resolve_fixtures
