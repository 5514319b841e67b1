// The manifest.toml reader: every rule's message in the reader's order, the
// boundaries each rule draws, and accepted manifests field by field.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/mods/mod_manifest_fixtures.h"
#include "mods/mod_catalog.h"
#include "support/test_support.h"

namespace {

using namespace PSXBrenmarkV4;
using namespace manifest_fixtures;
namespace fs = std::filesystem;

// A package folder: the manifest with the files the fixtures name.
std::string make_package(const std::string& dir, const std::string& manifest) {
  // Creating the subfolder also creates dir, so the writes below have somewhere to go. The
  // subfolder itself is used by overlay names such as folder/../payload.bin, which the system can
  // open only while folder exists.
  fs::create_directories(dir + "/folder");
  // These seven bytes are what kPayloadSha is the digest of. Changing kPayload means changing that
  // digest and the sizes of 7 checked below.
  psx_test::write_file(dir + "/payload.bin", kPayload);
  psx_test::write_file(dir + "/empty.bin", "");
  // The content is the text whose digest is kAbcSha, not a real VCDIFF stream. The legacy test
  // expects a manifest naming it to be accepted, so reading a manifest must not involve decoding
  // the delta.
  psx_test::write_file(dir + "/delta.vcdiff", "abc");
  ::mkfifo((dir + "/fifo").c_str(), 0600);
  psx_test::write_file(dir + "/manifest.toml", manifest);
  return dir + "/manifest.toml";
}

// Outcome of one read. It starts as a failure with no text and a default package, so a test can
// also fill package before the call to see what the reader leaves untouched.
struct Read {
  bool ok = false;
  std::string error;
  ModPackage package;
};

// Builds the folder and reads its manifest in one go. Pass a different name for each manifest
// sharing a TempDir, since the name picks the folder and a repeated one would overwrite the
// earlier files.
Read read_text(const psx_test::TempDir& tmp, const std::string& name, const std::string& manifest) {
  Read r;
  r.ok = ModPackageManager::read_manifest(make_package(tmp.file(name), manifest), r.package, &r.error);
  return r;
}

// Each entry must fail, and for the reason listed beside it. A manifest that breaks a different
// rule first gives another message and fails here, so the order in which the reader applies its
// rules is tested too.
TEST(ModManifest, BrokenManifestsGiveTheirRulesMessage) {
  psx_test::TempDir tmp;
  int index = 0;
  for (const Broken& c : broken_manifests()) {
    // Folders are numbered rather than called after the case, so a case name may hold blanks or
    // slashes and still serve as a label.
    const std::string dir = tmp.file(std::to_string(index++));
    const std::string path = make_package(dir, c.text);
    ModPackage package;
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest(path, package, &error)) << c.name;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // Messages with this prefix come from the TOML library and are matched loosely; the rest must
    // match in full.
    if (c.message.rfind("[error]", 0) == 0) {
      EXPECT_EQ(error.rfind(path + ": [error]", 0), 0u) << c.name << ": " << error;
      // The library may put more text after the message, such as the position, so containing it is
      // enough. The match includes the "[error]" marker, so the listed text must follow that
      // marker without a gap.
      EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    } else {
      std::string message = c.message;
      // The table is fixed before the temporary folder exists, so its messages write {dir} where
      // the folder goes. The 5 is the length of that mark, and only the first one is replaced: in
      // case 0, "{dir}/x" becomes the path of folder 0 followed by "/x".
      if (const size_t at = message.find("{dir}"); at != std::string::npos) message.replace(at, 5, dir);
      EXPECT_EQ(error, path + ": " + message) << c.name;
    }
  }
}

// One package with a preset id goes through several failing reads, so a reader that filled the
// caller's record before it knew the outcome would show up as a changed id.
TEST(ModManifest, UnreadableFilesLeaveTheRecordAlone) {
  psx_test::TempDir tmp;
  ModPackage package;
  package.id = "kept";
  std::string error;
  // The folder "absent" is never created, so opening the manifest fails before there is any text
  // to parse.
  const std::string missing = tmp.file("absent/manifest.toml");
  EXPECT_FALSE(ModPackageManager::read_manifest(missing, package, &error));
  // Only the path prefix is fixed here; the wording after it is left open.
  EXPECT_EQ(error.rfind(missing + ": ", 0), 0u) << error;
  // The error pointer is optional: a failure with nullptr must still return false and must not
  // write through it.
  EXPECT_FALSE(ModPackageManager::read_manifest(tmp.file("absent/manifest.toml"), package, nullptr));
  // The array is never closed, so this is a syntax error rather than a broken rule. It sits on the
  // id key, the very field that must keep its old value.
  const std::string broken = make_package(tmp.file("broken"), "id = [\n");
  EXPECT_FALSE(ModPackageManager::read_manifest(broken, package, &error));
  // Covers the three failures above: the missing file, the same without an error string, and the
  // syntax error.
  EXPECT_EQ(package.id, "kept");
  // Nesting that would overflow the parser's stack is refused unparsed.
  const std::string deep =
      make_package(tmp.file("deep"), top(1) + "x = " + std::string(10000, '[') + std::string(10000, ']') + "\n");
  // The 10000 brackets are balanced, so depth is the only thing wrong with this value. The case
  // "nesting of 64" below holds the accepted side of the limit.
  EXPECT_FALSE(ModPackageManager::read_manifest(deep, package, &error));
  EXPECT_EQ(error, deep + ": TOML nesting is deeper than 64 levels");
}

// Each rule's boundary on its passing side.
TEST(ModManifest, BoundariesThatPass) {
  // Start of a patch whose guard and replacement are four bytes each; a case appends the target
  // and place. The places are chosen so that the last byte just fits: 2044 + 4 = 2048, 2348 + 4 =
  // 2352, and 0xFFFFFFFC + 4 = 2^32.
  const std::string disc = "\n[[patch]]\nfeature = \"f\"\nexpected = \"00000000\"\nreplace = \"01020304\"\n";
  // The integer cases sit right on a limit. Default 6 is 0 + 2 * 3 and so on the step, while max
  // 10 need not be. With addend -1 the range 1..256 becomes 0..255, which just fits u8. A u16le at
  // offset 2 ends at 2 + 2 = 4, the length of its guard. A comparison value may lie off the step:
  // 3 is accepted for an option that takes 0, 5 and 10.
  const struct {
    const char* name;
    // In the guard with blanks, the doubled backslashes reach TOML as escapes for tab and newline;
    // without the separators it reads 00112233, four bytes like its replacement. In the MIPS case
    // the immediates occupy bytes 0-1 and 4-5 of the little-endian pair, so the literals at 2 and
    // 6 fill the other halves without overlap.
    std::string text;
  } cases[] = {
      {"format 1", top(1) + target()},
      {"format 6", featured(6, "")},
      {"id of 96", "format_version = 1\nid = \"" + std::string(95, 'a') + "9\"\nversion = \"1.0.0\"\nname = \"P\"\n" +
                       target()},
      {"id of every kind", "format_version = 1\nid = \"a.b_c-9\"\nversion = \"1.0.0\"\nname = \"P\"\n" + target()},
      {"builtin resolver", top(1, "resolver = \"builtin:\"\n") + target()},
      {"empty source_url", top(1, "source_url = \"\"\n") + target()},
      {"options of one id in two features",
       featured(1, "\n[[option]]\nfeature = \"g\"\nid = \"n\"\nlabel = \"N\"\ntype = \"boolean\"\n")},
      {"integer default on the step", featured(1, "\n[[option]]\nfeature = \"f\"\nid = \"m\"\nlabel = \"M\"\n"
                                                  "type = \"integer\"\nmin = 0\nmax = 10\nstep = 3\ndefault = 6\n")},
      {"full 64-bit integer range", featured(1, "\n[[option]]\nfeature = \"f\"\nid = \"m\"\nlabel = \"M\"\n"
                                                "type = \"integer\"\nmin = -9223372036854775808\n"
                                                "max = 9223372036854775807\ndefault = 9223372036854775807\n")},
      {"disc_user ending at a sector end", featured(1, disc + "target = \"disc_user\"\noffset = 2044\n")},
      {"disc_raw ending at a sector end", featured(1, disc + "target = \"disc_raw\"\noffset = 2348\n")},
      {"main_exe ending at 2^32", featured(1, disc + "target = \"main_exe\"\naddress = 0xFFFFFFFC\n")},
      {"guard with blanks and underscores", featured(1, patch("0 0_1\\t1\\n22 _33", "replace = \"AA bb Cc dD\"\n"))},
      {"u16le at offset 2 of 4",
       featured(2, patch("00000000", "replace_from = { option = \"n\", encoding = \"u16le\", offset = 2 }\n"))},
      {"u8 over 0-255", featured(2, patch("00", "replace_from = { option = \"n\", encoding = \"u8\" }\n"))},
      {"addend -1 from 1", featured(2, "\n[[option]]\nfeature = \"f\"\nid = \"m\"\nlabel = \"M\"\ntype = \"integer\"\n"
                                       "min = 1\nmax = 256\ndefault = 1\n" +
                                       patch("00", "replace_from = { option = \"m\", encoding = \"u8\", addend = -1 }\n"))},
      {"mips immediates beside a literal",
       featured(4, patch(kLuiOriA0, "fields = [{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, "
                                    "{ replace = \"0102\", offset = 2 }, { replace = \"0708\", offset = 6 }]\n"))},
      {"when_integer lt off the grid",
       featured(4, "\n[[option]]\nfeature = \"f\"\nid = \"s\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 10\n"
                   "step = 5\ndefault = 0\n" +
                       patch("00", "replace = \"01\"\nwhen_integer = { option = \"s\", op = \"lt\", value = 3 }\n"))},
      {"equal conditions twice",
       featured(1, patch("00", "replace = \"01\"\nwhen_option = \"b\"\nwhen_value = \"true\"\n"
                               "when = { b = \"true\", c = \"y\" }\n"))},
      {"resources of one id in two features",
       featured(5, "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"folder\"\n"
                   "\n[[resource]]\nfeature = \"g\"\nid = \"r\"\nlabel = \"R\"\nformat = \"directory\"\n")},
      {"overlay name that cancels out", featured(1, overlay("", "folder/.././payload.bin"))},
      {"legacy patch ignores a feature key", legacy(1, patch("00", "replace = \"01\"\n", "whatever"))},
      {"legacy constraint of legacy",
       legacy(4, "\n[[constraint]]\nfeature = \"legacy\"\nkind = \"requires_feature\"\nrequires_feature = \"legacy\"\n")},
      {"nesting of 64", top(1, "x = " + std::string(64, '[') + std::string(64, ']') + "\n") + target()},
  };
  psx_test::TempDir tmp;
  int index = 0;
  for (const auto& c : cases) {
    const Read r = read_text(tmp, std::to_string(index++), c.text);
    // The reader's own message is printed on failure and names the rule that wrongly refused the
    // case.
    EXPECT_TRUE(r.ok) << c.name << ": " << r.error;
  }
}

// One manifest sets most keys in one table and leaves them out in another, so both the value read
// and the value filled in are checked. The checks index by position, so adding or moving a table
// in the text shifts the numbers below.
TEST(ModManifest, FeatureStylePackageFieldByField) {
  // The empty string makes each + a std::string operation; without it the first + would join a
  // literal to a char pointer, which does not compile. Keys such as conflicts must stay above the
  // first [[target]], because TOML gives keys after a header to that table.
  const std::string text = std::string() +
      "format_version = 6\nid = \"wide.pack\"\nversion = \"2.1.0-beta.1\"\nname = \"Wide\"\nauthor = \"Ann\"\n"
      "author_link = [{ name = \"Home\", url = \"https://example.org\" }, { name = \"Mirror\", url = \"http://m\" }]\n"
      "description = \"Desc\"\nlicense = \"MIT\"\nsource_url = \"https://example.org/src\"\n"
      "resolver = \"builtin:wide\"\nsave_compatibility = \"isolated\"\nchannel = \"experimental\"\n"
      "conflicts = [\"old-wide\"]\n"
      "[[target]]\ngame_id = \"SLUS-00001\"\nexe_sha256 = \"" + kAbcSha + "\"\ndisc_sha256 = \"" + kPayloadSha + "\"\n"
      "[[dependency]]\nid = \"core\"\n"
      "[[dependency]]\nid = \"lib\"\nversion = \">=1.2.0\"\n"
      "[[feature]]\nid = \"wide\"\nname = \"Widescreen\"\nauthor = \"Bob\"\ndescription = \"D\"\ngroup = \"Video\"\n"
      "default_enabled = true\nhidden = \"yes\"\n"
      "[[feature]]\nid = \"dev\"\nname = \"Dev\"\nchannel = \"developer\"\n"
      "[[option]]\nfeature = \"wide\"\nid = \"fov\"\nlabel = \"FOV\"\ntype = \"integer\"\nmin = -10\nmax = 20\nstep = 5\n"
      "default = -5\n"
      "[[option]]\nfeature = \"wide\"\nid = \"lim\"\nlabel = \"Limit\"\ntype = \"integer\"\nmin = -10\nmax = 20\n"
      "default = -10\n"
      "[[option]]\nfeature = \"wide\"\nid = \"scale\"\nlabel = \"Scale\"\ntype = \"integer\"\nmin = 0\nmax = 1000\n"
      "default = 100\n"
      "[[option]]\nfeature = \"wide\"\nid = \"mode\"\nlabel = \"Mode\"\ndescription = \"M\"\ngroup = \"Video\"\n"
      "type = \"choice\"\ndefault = \"b\"\nchoice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }]\n"
      "[[option]]\nfeature = \"wide\"\nid = \"hud\"\nlabel = \"HUD\"\ntype = \"boolean\"\ndefault = true\n"
      "disabled_by = \"off\"\n"
      "[[option]]\nfeature = \"wide\"\nid = \"off\"\nlabel = \"Off\"\ntype = \"boolean\"\ndefault = \"true\"\n"
      "[[option]]\nfeature = \"dev\"\nid = \"fov\"\nlabel = \"Dev FOV\"\ntype = \"boolean\"\n"
      "[[resource]]\nfeature = \"wide\"\nid = \"tex\"\nlabel = \"Textures\"\nfile_patterns = \"*.png\"\n"
      "format = \"folder\"\nrequired = true\n"
      "[[constraint]]\nfeature = \"wide\"\nkind = \"ordered_integer\"\ndirection = \"nonincreasing\"\n"
      "options = [\"fov\", \"lim\"]\n"
      "[[constraint]]\nfeature = \"dev\"\nkind = \"requires_feature\"\nrequires_feature = \"wide\"\n"
      "requires_option = \"mode\"\nrequires_value = \"a\"\n"
      "[[patch]]\nfeature = \"wide\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"" + kLuiOriT0 + "\"\n"
      "replace_from = { option = \"scale\", encoding = \"mips_lui_ori_u32\", omit_when_default = true }\n"
      "when = { mode = \"a\" }\nwhen_option = \"hud\"\nwhen_value = \"true\"\norder = 7\n"
      "[[patch]]\nfeature = \"wide\"\ntarget = \"disc\"\noffset = 7066\nexpected = \"00 11_22\"\nreplace = \"aabbcc\"\n"
      "[[patch]]\nfeature = \"wide\"\ntarget = \"main_exe\"\naddress = 0x80020000\nexpected = \"" + kLuiOriA0 +
      "00000000\"\nfields = [{ option = \"scale\", encoding = \"mips_lui_ori_u32\" }, { replace = \"ff\", offset = 2 },"
      " { option = \"scale\", encoding = \"u16le\", offset = 8, addend = 5 }]\n"
      "when_integer = { option = \"scale\", op = \"ge\", value = 7 }\n"
      "[[overlay]]\nfeature = \"wide\"\ntarget = \"disc_user\"\noffset = 4096\nfile = \"folder/../payload.bin\"\n"
      "sha256 = \"" + kPayloadSha + "\"\nexpected_sha256 = \"" + kAbcSha + "\"\nwhen = { mode = \"b\" }\n"
      "when_feature = { package = \"core\", feature = \"base\", enabled = false }\n"
      "[[overlay]]\nfeature = \"wide\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"./payload.bin\"\n"
      "sha256 = \"" + kPayloadSha + "\"\norder = 3\n"
      "[[plugin]]\nfeature = \"wide\"\nid = \"hud.scale\"\nwhen_option = \"mode\"\nwhen_value = \"a\"\n";
  psx_test::TempDir tmp;
  // Built by hand instead of through read_text, which starts from a fresh package and leaves no
  // chance to set fields before the read.
  Read r;
  r.package.origin = ModPackageOrigin::bundled;  // the reader leaves these to the scan
  r.package.overrides_bundled = true;
  const std::string path = make_package(tmp.file("pkg"), text);
  ASSERT_TRUE(ModPackageManager::read_manifest(path, r.package, &r.error)) << r.error;
  const ModPackage& p = r.package;
  // The same folder as a path, for comparison with the package directory and as the base of
  // overlay files.
  const fs::path dir = tmp.file("pkg");

  EXPECT_EQ(p.format_version, 6);
  EXPECT_EQ(p.id, "wide.pack");
  EXPECT_EQ(p.version, "2.1.0-beta.1");
  EXPECT_EQ(p.name, "Wide");
  EXPECT_EQ(p.author, "Ann");
  // Sizes are checked with ASSERT before indexing, since a failed EXPECT would go on and read past
  // the end of the vector.
  ASSERT_EQ(p.author_links.size(), 2u);
  EXPECT_EQ(p.author_links[1].name, "Mirror");
  EXPECT_EQ(p.author_links[1].url, "http://m");
  EXPECT_EQ(p.description, "Desc");
  EXPECT_EQ(p.license, "MIT");
  // The manifest has no key for this name, so the text is the reader's default.
  EXPECT_EQ(p.source_name, "Project page");
  EXPECT_EQ(p.source_url, "https://example.org/src");
  EXPECT_EQ(p.resolver, "builtin:wide");
  EXPECT_EQ(p.save_compatibility, "isolated");
  EXPECT_EQ(p.channel, ModChannel::experimental);
  EXPECT_EQ(p.origin, ModPackageOrigin::bundled);
  EXPECT_TRUE(p.overrides_bundled);
  EXPECT_EQ(p.directory, dir);
  ASSERT_EQ(p.targets.size(), 1u);
  EXPECT_EQ(p.targets[0].game_id, "SLUS-00001");
  EXPECT_EQ(p.targets[0].exe_sha256, kAbcSha);
  EXPECT_EQ(p.targets[0].disc_sha256, kPayloadSha);
  ASSERT_EQ(p.dependencies.size(), 2u);
  EXPECT_EQ(p.dependencies[0].id, "core");
  // The core dependency gives no version and gets "*".
  EXPECT_EQ(p.dependencies[0].version, "*");
  EXPECT_EQ(p.dependencies[1].version, ">=1.2.0");
  EXPECT_EQ(p.conflicts, std::vector<std::string>{"old-wide"});

  ASSERT_EQ(p.features.size(), 2u);
  const ModFeature& wide = p.features[0];
  EXPECT_EQ(wide.id, "wide");
  EXPECT_EQ(wide.name, "Widescreen");
  EXPECT_EQ(wide.author, "Bob");
  EXPECT_EQ(wide.description, "D");
  EXPECT_EQ(wide.group, "Video");
  EXPECT_EQ(wide.channel, ModChannel::experimental);  // the package's
  EXPECT_TRUE(wide.default_enabled);
  EXPECT_FALSE(wide.hidden);  // a string where a boolean belongs reads as absent
  EXPECT_FALSE(wide.legacy);
  // A channel on the feature itself wins over the package's experimental.
  EXPECT_EQ(p.features[1].channel, ModChannel::developer);
  EXPECT_EQ(p.features[1].group, "General");

  ASSERT_EQ(p.options.size(), 7u);
  const ModOption& fov = p.options[0];
  EXPECT_EQ(fov.type, ModOptionType::integer);
  // Defaults are held as text whatever the option type, so the TOML integer -5 becomes "-5". It
  // lies on the step, as -10 + 5.
  EXPECT_EQ(fov.default_value, "-5");
  EXPECT_EQ(fov.min, -10);
  EXPECT_EQ(fov.max, 20);
  EXPECT_EQ(fov.step, 5);
  // No step is given for this option, so it becomes 1.
  EXPECT_EQ(p.options[1].step, 1);
  const ModOption& mode = p.options[3];
  EXPECT_EQ(mode.type, ModOptionType::choice);
  EXPECT_EQ(mode.default_value, "b");
  EXPECT_EQ(mode.description, "M");
  EXPECT_EQ(mode.group, "Video");
  ASSERT_EQ(mode.choices.size(), 2u);
  EXPECT_EQ(mode.choices[1].value, "b");
  EXPECT_EQ(mode.choices[1].label, "B");
  // A choice has no range, yet min and step still hold 0 and 1, so the type has to be looked at
  // before these fields mean anything.
  EXPECT_EQ(mode.min, 0);
  EXPECT_EQ(mode.step, 1);
  const ModOption& hud = p.options[4];
  EXPECT_EQ(hud.type, ModOptionType::boolean);
  EXPECT_EQ(hud.default_value, "false");  // a TOML boolean is not the string the key wants
  // The option "off" is declared after this one, so a reference may point forward in the file.
  EXPECT_EQ(hud.disabled_by, "off");
  EXPECT_EQ(p.options[5].default_value, "true");
  // The id fov appears twice, once per feature. An option is identified by feature and id
  // together, not by id alone.
  EXPECT_EQ(p.options[6].feature, "dev");
  EXPECT_EQ(p.options[6].id, "fov");

  ASSERT_EQ(p.resources.size(), 1u);
  EXPECT_EQ(p.resources[0].feature, "wide");
  EXPECT_EQ(p.resources[0].label, "Textures");
  EXPECT_EQ(p.resources[0].file_patterns, "*.png");
  EXPECT_EQ(p.resources[0].format, "folder");
  EXPECT_TRUE(p.resources[0].required);

  ASSERT_EQ(p.constraints.size(), 2u);
  EXPECT_EQ(p.constraints[0].kind, ModConstraintKind::ordered_integer);
  // Nonincreasing follows the order of the list, fov then lim. The defaults agree with it: -5 is
  // not below -10.
  EXPECT_EQ(p.constraints[0].direction, ModConstraintDirection::nonincreasing);
  // The extra parentheses keep the comma between the braces from splitting the macro's arguments.
  EXPECT_EQ(p.constraints[0].options, (std::vector<std::string>{"fov", "lim"}));
  EXPECT_EQ(p.constraints[1].kind, ModConstraintKind::requires_feature);
  EXPECT_EQ(p.constraints[1].feature, "dev");
  EXPECT_EQ(p.constraints[1].requires_feature, "wide");
  EXPECT_EQ(p.constraints[1].requires_option, "mode");
  EXPECT_EQ(p.constraints[1].requires_value, "a");

  ASSERT_EQ(p.patches.size(), 3u);
  const ModPatch& typed = p.patches[0];
  EXPECT_EQ(typed.target, ModPatchTarget::main_exe);
  EXPECT_EQ(typed.address, 0x80010000u);
  // Bytes stay in file order, with the blank between the words dropped. The first four, 34 12 08
  // 3c, are the little-endian word 0x3c081234, so the immediate 0x1234 comes first with its low
  // byte leading.
  EXPECT_EQ(typed.expected, (std::vector<uint8_t>{0x34, 0x12, 0x08, 0x3c, 0x78, 0x56, 0x08, 0x35}));
  // The bytes come from an option here, so the literal replacement stays empty.
  EXPECT_TRUE(typed.replace.empty());
  EXPECT_EQ(typed.replace_from_option, "scale");
  EXPECT_EQ(typed.replace_from_encoding, ModValueEncoding::mips_lui_ori_u32);
  EXPECT_TRUE(typed.omit_when_default);
  // The when table and the when_option/when_value pair end up in one map. A map is sorted by key,
  // so hud comes before mode although the table is written first.
  EXPECT_EQ(typed.conditions, (std::map<std::string, std::string>{{"hud", "true"}, {"mode", "a"}}));
  // The pair is also kept in its own fields, besides being merged into the conditions.
  EXPECT_EQ(typed.when_option, "hud");
  EXPECT_EQ(typed.when_value, "true");
  EXPECT_EQ(typed.order, 7);
  EXPECT_FALSE(typed.has_when_integer);
  const ModPatch& disc = p.patches[1];
  // The manifest says "disc", which is read as disc_raw.
  EXPECT_EQ(disc.target, ModPatchTarget::disc_raw);
  // With 2352-byte raw sectors this is 3 * 2352 + 10, so the three guarded bytes lie well inside
  // one sector.
  EXPECT_EQ(disc.address, 7066u);
  EXPECT_EQ(disc.expected, (std::vector<uint8_t>{0x00, 0x11, 0x22}));
  EXPECT_EQ(disc.replace, (std::vector<uint8_t>{0xaa, 0xbb, 0xcc}));
  // Without an order key a patch takes its index among the patches, here 1; the explicit 7 before
  // it does not push it up.
  EXPECT_EQ(disc.order, 1);
  EXPECT_TRUE(disc.when_option.empty());
  const ModPatch& sparse = p.patches[2];
  // The guard is twelve bytes: the instruction pair fills 0-7 and the zeros 8-11. The fields cover
  // only part of that, so gaps between them are allowed.
  ASSERT_EQ(sparse.fields.size(), 3u);
  EXPECT_EQ(sparse.fields[0].encoding, ModValueEncoding::mips_lui_ori_u32);
  // The single byte ff lands at offset 2, between the immediates at 0-1 and 4-5. It lies inside
  // the pair's span without touching what the option writes.
  EXPECT_EQ(sparse.fields[1].offset, 2);
  EXPECT_EQ(sparse.fields[1].replace, std::vector<uint8_t>{0xff});
  EXPECT_TRUE(sparse.fields[1].option.empty());
  EXPECT_EQ(sparse.fields[2].option, "scale");
  EXPECT_EQ(sparse.fields[2].encoding, ModValueEncoding::u16le);
  EXPECT_EQ(sparse.fields[2].offset, 8);
  // With scale limited to 0..1000, adding 5 gives 5..1005, which fits u16le.
  EXPECT_EQ(sparse.fields[2].addend, 5);
  EXPECT_TRUE(sparse.has_when_integer);
  EXPECT_EQ(sparse.when_integer_option, "scale");
  EXPECT_EQ(sparse.when_integer_op, ModIntegerPredicateOp::ge);
  EXPECT_EQ(sparse.when_integer_value, 7);
  EXPECT_EQ(sparse.order, 2);

  ASSERT_EQ(p.overlays.size(), 2u);
  const ModOverlay& first = p.overlays[0];
  EXPECT_EQ(first.target, ModPatchTarget::disc_user);
  EXPECT_EQ(first.offset, 4096u);
  // The file name is joined to the folder but not normalised. Path comparison goes element by
  // element, so a path reduced to payload.bin would not be equal.
  EXPECT_EQ(first.file, dir / "folder/../payload.bin");
  EXPECT_EQ(first.sha256, kPayloadSha);
  // This digest does not match payload.bin and the read still succeeds, so unlike sha256 it is not
  // held against the overlay's file.
  EXPECT_EQ(first.expected_sha256, kAbcSha);
  // No key in the manifest gives a size; 7 is the length of payload.bin on disk.
  EXPECT_EQ(first.size, 7u);
  EXPECT_EQ(first.conditions, (std::map<std::string, std::string>{{"mode", "b"}}));
  EXPECT_TRUE(first.when_feature.present);
  EXPECT_EQ(first.when_feature.package, "core");
  EXPECT_EQ(first.when_feature.feature, "base");
  EXPECT_FALSE(first.when_feature.enabled);
  // Overlays count their own positions from 0, independent of the three patches before them.
  EXPECT_EQ(first.order, 0);
  EXPECT_EQ(p.overlays[1].target, ModPatchTarget::disc_raw);
  EXPECT_EQ(p.overlays[1].size, 7u);
  EXPECT_EQ(p.overlays[1].order, 3);
  EXPECT_FALSE(p.overlays[1].when_feature.present);
  // With no when_feature table, enabled still reads true, so present must be checked before it.
  EXPECT_TRUE(p.overlays[1].when_feature.enabled);

  ASSERT_EQ(p.plugins.size(), 1u);
  EXPECT_EQ(p.plugins[0].id, "hud.scale");
  EXPECT_EQ(p.plugins[0].order, 0);
  // The when_option/when_value pair alone, without a when table, also fills the conditions.
  EXPECT_EQ(p.plugins[0].conditions, (std::map<std::string, std::string>{{"mode", "a"}}));
  EXPECT_TRUE(p.derived_discs.empty());
}

// The manifest has no [[feature]] table, so the reader supplies a single feature called legacy,
// built from the package's own fields, and gives it the options and patches.
TEST(ModManifest, LegacyPackageFieldByField) {
  const std::string text = std::string() +
      "format_version = 3\nid = \"old\"\nversion = \"1.0.0\"\nname = \"Old\"\nauthor = \"Ann\"\n"
      "description = \"Classic\"\nchannel = \"developer\"\n"
      "[[target]]\ngame_id = \"SLUS-00001\"\n"
      "[[option]]\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 1\nmax = 4\ndefault = 2\n"
      "[[patch]]\nfeature = \"ignored\"\ntarget = \"disc_user\"\noffset = 100\nexpected = \"01\"\n"
      "replace_from = { option = \"speed\", encoding = \"u8\", addend = -1 }\n"
      "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00\"\nreplace = \"01\"\norder = -3\n"
      "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80010004\nexpected = \"00\"\nreplace = \"02\"\n"
      "[[derived_disc]]\npatch = \"delta.vcdiff\"\npatch_sha256 = \"" + kAbcSha + "\"\noutput_size = 4096\n"
      "output_sha256 = \"" + kPayloadSha + "\"\nwhen = { speed = \"3\" }\n";
  psx_test::TempDir tmp;
  const Read r = read_text(tmp, "old", text);
  ASSERT_TRUE(r.ok) << r.error;
  const ModPackage& p = r.package;
  ASSERT_EQ(p.features.size(), 1u);
  const ModFeature& f = p.features[0];
  EXPECT_EQ(f.id, "legacy");
  EXPECT_EQ(f.name, "Old");
  EXPECT_EQ(f.author, "Ann");
  EXPECT_EQ(f.description, "Classic");
  EXPECT_EQ(f.group, "General");
  EXPECT_EQ(f.channel, ModChannel::developer);
  EXPECT_TRUE(f.legacy);
  // The feature made by the reader starts disabled.
  EXPECT_FALSE(f.default_enabled);
  ASSERT_EQ(p.options.size(), 1u);
  EXPECT_EQ(p.options[0].feature, "legacy");
  ASSERT_EQ(p.patches.size(), 3u);
  // The patch names a feature "ignored" that does not exist. In a legacy package the key is
  // neither checked nor kept.
  EXPECT_EQ(p.patches[0].feature, "legacy");
  EXPECT_EQ(p.patches[0].target, ModPatchTarget::disc_user);
  // With speed limited to 1..4, the addend -1 stores 0..3 in the byte.
  EXPECT_EQ(p.patches[0].replace_from_addend, -1);
  EXPECT_EQ(p.patches[1].order, -3);
  EXPECT_EQ(p.patches[2].order, 2);  // its position, whatever the others hold
  ASSERT_EQ(p.derived_discs.size(), 1u);
  const ModDerivedDisc& d = p.derived_discs[0];
  // The table has no kind key, so this value is filled in by the reader.
  EXPECT_EQ(d.kind, "vcdiff");
  EXPECT_EQ(d.patch, fs::path(tmp.file("old")) / "delta.vcdiff");
  EXPECT_EQ(d.patch_sha256, kAbcSha);
  // Size and digest of the output are taken as declared, since there is no output file in the
  // folder to compare them with.
  EXPECT_EQ(d.output_size, 4096);
  EXPECT_EQ(d.output_sha256, kPayloadSha);
  // Here the when table is unpacked into a single option and value, the reverse of the patches,
  // where the pair is merged into the map. The value stays text, "3", although speed is an
  // integer.
  EXPECT_EQ(d.when_option, "speed");
  EXPECT_EQ(d.when_value, "3");
}

}  // namespace
