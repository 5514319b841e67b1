/*
 * Builds package manifests as TOML text, and a table of faulty ones, each paired with a label and
 * the error message it must produce. Small helpers return one block of text each, such as an
 * option, a patch or an overlay, and featured and legacy join them into a whole manifest with the
 * body of a case at the end. A case adds its fault to such a base, so nothing else in the text may
 * trip an earlier check. Nothing is parsed here; broken_manifests assembles the table on its first
 * call and keeps it.
 */
#include "tests/mods/mod_manifest_fixtures.h"

namespace manifest_fixtures {

namespace {

// Three options, one of each type, that the cases refer to by id: n is an integer from 0 to 255, b
// a boolean without a default, c a choice of x or y. The range of n matters: it fits one byte
// exactly, so an addend of 1 or -1 on a u8 encoding already goes out of range, and 256 is the
// first value above its bounds. The text {owner} marks where options() puts the feature line; it
// is not valid TOML and must not remain in a manifest.
const std::string kOptions =
    "\n[[option]]\n{owner}id = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 255\ndefault = 0\n"
    "\n[[option]]\n{owner}id = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n"
    "\n[[option]]\n{owner}id = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"x\"\n"
    "choice = [{ value = \"x\", label = \"X\" }, { value = \"y\", label = \"Y\" }]\n";

// An empty owner just removes the placeholders, leaving options that name no feature, as legacy()
// needs. Otherwise each placeholder becomes a line such as feature = "f" ahead of the option's id,
// with a newline so that the id starts its own line.
std::string options(const std::string& owner) {
  std::string out = kOptions;
  const std::string line = owner.empty() ? "" : "feature = \"" + owner + "\"\n";
  // Replaces one placeholder per round until find reports none; 7 is the length of {owner}. The
  // search restarts at the beginning each time, so the loop ends only because the inserted line
  // does not contain the placeholder itself.
  for (size_t at; (at = out.find("{owner}")) != std::string::npos;) out.replace(at, 7, line);
  return out;
}

// The id also serves as the name, so a non-empty id cannot trip the check for an empty feature
// name. The case about that name writes its block out by hand.
std::string feature(const std::string& id) { return "\n[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\n"; }

std::string q(const std::string& text) { return "\"" + text + "\""; }

// Adds an integer option to feature f. The range lines are raw text, so a case can omit a key, as
// the one without max does, or choose a bad combination: with min 0, max 10 and step 3 the
// selectable values are 0, 3, 6 and 9, so a default of 7 is refused. The extra text comes last and
// holds further keys of the same option, such as disabled_by.
std::string integer(const std::string& id, const std::string& range, const std::string& extra = "") {
  return "\n[[option]]\nfeature = \"f\"\nid = " + q(id) + "\nlabel = " + q(id) + "\ntype = \"integer\"\n" + range +
         "\n" + extra;
}

// The owner defaults to f, the feature that holds the options in featured(). Passing h tests an
// unknown owner, and passing f to a legacy manifest does too, because that one declares no feature
// f. For ordered_integer the defaults must already satisfy the order: lo at 5 before hi at 3
// breaks nondecreasing.
std::string constraint(const std::string& body, const std::string& feature_id = "f") {
  return "\n[[constraint]]\nfeature = " + q(feature_id) + "\n" + body + "\n";
}

// The line for a patch whose byte comes from option n. The extra text is pasted before the closing
// brace, so it has to begin with a comma, as in ", offset = 2". On a one-byte guard that offset is
// refused, since the guard has only byte 0.
std::string u8_from(const std::string& extra) { return "replace_from = { option = \"n\", encoding = \"u8\"" + extra + " }\n"; }

// An empty list gives fields = [], which is a case of its own: the key is present, so the patch
// has chosen its form, but there is nothing to write.
std::string fields(const std::string& list) { return "fields = [" + list + "]\n"; }

// Has the length and the lowercase hex digits of a SHA-256 digest. featured() and legacy() put it
// on their target. Overlays in feature-style packages need a disc_sha256 on every target, so
// without it an overlay case could fail for that reason instead of its own.
const std::string kDisc(64, '0');

// The patch and size lines are inserted as given, so a case can supply a bad path or size. Of the
// two hashes only the patch hash can be varied; the case on it drops the first character of
// kAbcSha, which leaves the digest one digit short. Keys appended after the call, such as kind or
// when_option, still belong to this entry.
std::string derived(const std::string& patch_line, const std::string& size_line,
                    const std::string& patch_sha256 = kAbcSha) {
  return "\n[[derived_disc]]\n" + patch_line + "\npatch_sha256 = " + q(patch_sha256) + "\n" + size_line +
         "\noutput_sha256 = " + q(kAbcSha) + "\n";
}

// The second vector is a separate copy, so its iterators stay valid while the first one grows and
// moves its elements. Entries go at the end, which keeps the groups of the table in their written
// order.
template <typename T>
void append(std::vector<T>& to, std::vector<T> from) {
  to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

// Writes format_version, id, version and name, with the extra text right after them. In TOML a key
// that follows a [[...]] header belongs to that entry, so package keys such as author or channel
// have to come in through extra, or directly behind top(), before target() is added. The version
// number is not checked, which allows cases with 0 or 7.
std::string top(int fv, const std::string& extra) {
  return "format_version = " + std::to_string(fv) + "\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n" + extra;
}

// An empty digest leaves the whole disc_sha256 line out instead of writing an empty string, so the
// key is absent from the target. One overlay case joins a target with a digest and one without,
// because a single target lacking it is enough for the refusal.
std::string target(const std::string& disc_sha256) {
  return "\n[[target]]\ngame_id = \"SLUS-00001\"\n" +
         (disc_sha256.empty() ? std::string() : "disc_sha256 = " + q(disc_sha256) + "\n");
}

// Feature f owns the three options and g owns none. So a case can name a feature that exists but
// lacks the option: a patch of g that reads n is refused as not same-feature, whereas h, declared
// nowhere, gives the unknown-feature message. The body comes last and has to open with a [[...]]
// header of its own; bare keys would join the last option.
std::string featured(int fv, const std::string& body, const std::string& top_extra) {
  return top(fv, top_extra) + target(kDisc) + feature("f") + feature("g") + options("f") + body;
}

// The same base without any [[feature]] block and with options that name no owner. Cases refer to
// the implied feature of such a package as "legacy". The missing block decides which entries are
// allowed: overlays and plugins are refused here, while derived_disc is refused in packages that
// do declare features.
std::string legacy(int fv, const std::string& body, const std::string& top_extra) {
  return top(fv, top_extra) + target(kDisc) + options("") + body;
}

// A main_exe patch at 0x80010000, a multiple of 4, so a typed MIPS encoding at offset 0 is
// aligned. The body adds the form, which is replace, replace_from or fields, and any conditions.
// TOML forbids repeating a key, so a case that needs another target or address, such as the
// unaligned 0x80010002, writes out the whole entry. As replace_from, the MIPS pair must fill the
// guard exactly: its 8 bytes exceed a 4-byte guard, and a 12-byte guard is refused as well. An
// empty feature_id omits the owner line.
std::string patch(const std::string& expected, const std::string& body, const std::string& feature_id) {
  return "\n[[patch]]\n" + (feature_id.empty() ? std::string() : "feature = " + q(feature_id) + "\n") +
         "target = \"main_exe\"\naddress = 0x80010000\nexpected = " + q(expected) + "\n" + body;
}

// An entry of feature f with target, offset, file and hash filled in. The body can only add keys,
// such as expected_sha256, when or when_feature; a different hash or target takes a full entry,
// since a repeated key is a TOML error. Cases vary the file to try paths that climb out, are
// absolute or start with a drive letter.
std::string overlay(const std::string& body, const std::string& file) {
  return "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = " + q(file) +
         "\nsha256 = " + q(kPayloadSha) + "\n" + body;
}

// Each entry holds a label, the manifest text and the expected message, in that order. The
// returned reference stays valid until the program ends. The text {dir} in some messages stays as
// written in the table, unlike {owner}, which options() replaces.
const std::vector<Broken>& broken_manifests() {
  // The lambda runs once, on the first call, and later calls get the same table. It reads kOptions
  // and kDisc, so the first call has to come after the globals of this file are built.
  static const std::vector<Broken> cases = [] {
    // Several cases carry two faults to pin down the order of the checks: with format_version 9
    // and channel "Stable" the channel is reported, and a second link that is both a duplicate and
    // an ftp address is reported as a duplicate. The version 4294967297 is 2^32 + 1; cut to 32
    // bits it would be 1 and pass, so it has to be compared at full width. Cases with an empty
    // array, such as constraint = [] at version 2, show that the key's presence alone triggers the
    // version check.
    std::vector<Broken> all;
    // The file and the package keys.
    append(all, std::vector<Broken>{
        {"not TOML", "format_version = \n", "[error]"},
        {"format_version missing", "id = \"pkg\"\n", "[error] key \"format_version\" not found"},
        {"format_version a string", "format_version = \"1\"\n", "[error] toml::value::cast: bad_cast to integer"},
        {"name missing", "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\n", "[error] key \"name\" not found"},
        {"author not a string", top(1, "author = 5\n") + target(), "[error] toml::value::as_string(): bad_cast"},
        {"format_version 0", top(0) + target(), "unsupported format_version"},
        {"format_version 7", top(7) + target(), "unsupported format_version"},
        {"format_version 2^32 + 1", "format_version = 4294967297\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n",
         "unsupported format_version"},
        {"channel read before the format check",
         "format_version = 9\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\nchannel = \"Stable\"\n",
         "channel must be stable, experimental or developer"},
        {"id of 97", "format_version = 1\nid = \"" + std::string(97, 'a') + "\"\nversion = \"1.0.0\"\nname = \"P\"\n",
         "invalid package id"},
        {"id empty", "format_version = 1\nid = \"\"\nversion = \"1.0.0\"\nname = \"P\"\n", "invalid package id"},
        {"id upper case", "format_version = 1\nid = \"Pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n", "invalid package id"},
        {"id starts with a dot", "format_version = 1\nid = \".pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n",
         "invalid package id"},
        {"id ends with a dot", "format_version = 1\nid = \"pkg.\"\nversion = \"1.0.0\"\nname = \"P\"\n",
         "invalid package id"},
        {"version not semantic", "format_version = 1\nid = \"pkg\"\nversion = \"1.0\"\nname = \"P\"\n",
         "invalid semantic version"},
        {"name empty", "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"\"\n", "package name is empty"},
        {"resolver upper case", top(1, "resolver = \"Declarative\"\n") + target(),
         "resolver must be declarative or builtin:<id>"},
        {"save_compatibility", top(1, "save_compatibility = \"private\"\n") + target(),
         "save_compatibility must be shared or isolated"},
        {"source_url scheme", top(1, "source_url = \"ftp://example.org\"\n") + target(),
         "source URL must use http or https"},
        {"duplicate link name before its address",
         top(1) + "author_link = [{ name = \"a\", url = \"https://a\" }, { name = \"a\", url = \"ftp://b\" }]\n" + target(),
         "empty or duplicate author link name"},
        {"empty link name", top(1) + "author_link = [{ name = \"\", url = \"https://a\" }]\n" + target(),
         "empty or duplicate author link name"},
        {"empty link url", top(1) + "author_link = [{ name = \"a\", url = \"\" }]\n" + target(),
         "author link URL must use http or https"},
        {"no target before dependencies", top(1) + "\n[[dependency]]\nid = \"BAD\"\n", "package has no [[target]] entries"},
        {"target game_id empty", top(1) + "\n[[target]]\ngame_id = \"\"\n", "target game_id is empty"},
        {"dependency id", top(1) + target() + "\n[[dependency]]\nid = \"Other\"\n", "invalid dependency id"},
        {"conflict id", top(1, "conflicts = [\"ok\", \"NotOk\"]\n") + target(), "invalid conflict id"},
        {"conflicts a string", top(1, "conflicts = \"other\"\n") + target(), "[error] toml::value::as_array(): bad_cast"},
    });
    // Features and options.
    append(all, std::vector<Broken>{
        {"feature key empty", top(1, "feature = []\n") + target(), "package has no [[feature]] entries"},
        {"feature channel at 5", top(5) + target() + "\n[[feature]]\nid = \"f\"\nname = \"F\"\nchannel = \"stable\"\n",
         "per-feature channel requires format_version 6"},
        {"feature channel word", top(6) + target() + "\n[[feature]]\nid = \"f\"\nname = \"F\"\nchannel = \"beta\"\n",
         "channel must be stable, experimental or developer"},
        {"duplicate feature", top(1) + target() + feature("f") + feature("f"), "invalid or duplicate feature id"},
        {"feature id", top(1) + target() + feature("F"), "invalid or duplicate feature id"},
        {"feature name empty", top(1) + target() + "\n[[feature]]\nid = \"f\"\nname = \"\"\n", "feature name is empty"},
        {"option of no feature",
         featured(1, "\n[[option]]\nfeature = \"h\"\nid = \"m\"\nlabel = \"M\"\ntype = \"boolean\"\n"),
         "option references unknown feature"},
        {"duplicate option", featured(1, integer("n", "min = 0\nmax = 1\ndefault = 0")), "invalid or duplicate option id"},
        {"option id", featured(1, integer("N", "min = 0\nmax = 1\ndefault = 0")), "invalid or duplicate option id"},
        {"boolean default", featured(1, "\n[[option]]\nfeature = \"f\"\nid = \"d\"\nlabel = \"D\"\ntype = \"boolean\"\n"
                                        "default = \"yes\"\n"),
         "boolean default must be true or false"},
        {"choice default", featured(1, "\n[[option]]\nfeature = \"f\"\nid = \"d\"\nlabel = \"D\"\ntype = \"choice\"\n"
                                       "default = \"z\"\nchoice = [{ value = \"x\", label = \"X\" }]\n"),
         "choice default is not declared"},
        {"choice without choices", featured(1, "\n[[option]]\nfeature = \"f\"\nid = \"d\"\nlabel = \"D\"\n"
                                               "type = \"choice\"\ndefault = \"\"\nchoice = []\n"),
         "choice default is not declared"},
        {"integer off the step", featured(1, integer("m", "min = 0\nmax = 10\nstep = 3\ndefault = 7")),
         "invalid integer bounds/default"},
        {"integer step 0", featured(1, integer("m", "min = 0\nmax = 10\nstep = 0\ndefault = 0")),
         "invalid integer bounds/default"},
        {"integer min above max", featured(1, integer("m", "min = 5\nmax = 4\ndefault = 5")),
         "invalid integer bounds/default"},
        {"integer without max", featured(1, integer("m", "min = 0\ndefault = 0")), "[error] key \"max\" not found"},
        {"option type", featured(1, "\n[[option]]\nfeature = \"f\"\nid = \"d\"\nlabel = \"D\"\ntype = \"float\"\n"),
         "unknown option type"},
        {"disabled_by itself", featured(1, integer("m", "min = 0\nmax = 1\ndefault = 0", "disabled_by = \"m\"\n")),
         "option disabled_by references itself"},
        {"disabled_by a choice", featured(1, integer("m", "min = 0\nmax = 1\ndefault = 0", "disabled_by = \"c\"\n")),
         "option disabled_by must name a boolean option in the same feature"},
        {"disabled_by another feature's boolean",
         featured(1, "\n[[option]]\nfeature = \"g\"\nid = \"m\"\nlabel = \"M\"\ntype = \"boolean\"\n"
                     "disabled_by = \"b\"\n"),
         "option disabled_by must name a boolean option in the same feature"},
    });
    // Constraints.
    append(all, std::vector<Broken>{
        {"constraints at 2, empty", top(2, "constraint = []\n") + target() + feature("f"),
         "constraints require format_version 3"},
        {"constraint feature", featured(4, constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"", "h")),
         "constraint references unknown feature"},
        {"legacy constraint of another feature",
         legacy(4, constraint("kind = \"requires_feature\"\nrequires_feature = \"legacy\"", "f")),
         "constraint references unknown feature"},
        {"requires_feature at 3", featured(3, constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"")),
         "requires_feature constraints require format_version 4"},
        {"requires_feature unknown", featured(4, constraint("kind = \"requires_feature\"\nrequires_feature = \"h\"")),
         "requires_feature references unknown feature"},
        {"requires_option alone",
         featured(4, constraint("kind = \"requires_feature\"\nrequires_feature = \"f\"\nrequires_option = \"b\"")),
         "requires_feature option constraint requires both requires_option and requires_value"},
        {"requires_option unknown",
         featured(4, constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"\nrequires_option = \"b\"\n"
                                "requires_value = \"true\"")),
         "requires_feature references unknown option"},
        {"requires_value invalid",
         featured(4, constraint("kind = \"requires_feature\"\nrequires_feature = \"f\"\nrequires_option = \"b\"\n"
                                "requires_value = \"True\"")),
         "requires_feature references invalid option value"},
        {"direction", featured(3, constraint("kind = \"ordered_integer\"\ndirection = \"up\"\noptions = [\"n\", \"m\"]")),
         "ordered_integer direction must be nondecreasing or nonincreasing"},
        {"one option", featured(3, constraint("kind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"n\"]")),
         "ordered_integer requires at least two options"},
        {"non-integer option",
         featured(3, constraint("kind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"n\", \"b\"]")),
         "ordered_integer must reference same-feature integer options"},
        {"duplicate option in the list",
         featured(3, integer("m", "min = 0\nmax = 9\ndefault = 0") +
                         constraint("kind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                                    "options = [\"n\", \"m\", \"n\"]")),
         "ordered_integer contains a duplicate option"},
        {"defaults out of order",
         featured(3, integer("lo", "min = 0\nmax = 9\ndefault = 5") + integer("hi", "min = 0\nmax = 9\ndefault = 3") +
                         constraint("kind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                                    "options = [\"lo\", \"hi\"]")),
         "constraint defaults are invalid: lo must be less than or equal to hi"},
        {"constraint kind", featured(3, constraint("kind = \"exclusive\"")), "unknown constraint kind"},
    });
    // Conditions, with the name of each entry kind.
    append(all, std::vector<Broken>{
        {"when_option alone", featured(1, patch("00", "replace = \"01\"\nwhen_option = \"b\"\n")),
         "patch condition requires both when_option and when_value"},
        {"conflicting conditions",
         featured(1, patch("00", "replace = \"01\"\nwhen_option = \"b\"\nwhen_value = \"true\"\n"
                                 "when = { b = \"false\" }\n")),
         "patch has conflicting conditions for b"},
        {"when value not a string", featured(1, patch("00", "replace = \"01\"\nwhen = { b = true }\n")),
         "[error] toml::value::as_string(): bad_cast"},
        {"overlay condition of no option", featured(5, overlay("when = { zz = \"1\" }\n")),
         "overlay references unknown option"},
        {"plugin condition value",
         featured(5, "\n[[plugin]]\nfeature = \"f\"\nid = \"p\"\nwhen_option = \"n\"\nwhen_value = \"007\"\n"),
         "plugin condition has invalid option value"},
        {"derived_disc condition",
         legacy(1, derived("patch = \"delta.vcdiff\"", "output_size = 1") + "when_option = \"q\"\nwhen_value = \"1\"\n"),
         "derived_disc references unknown option"},
    });
    // Patches, in the order of their checks.
    const std::string mips_from = "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n";
    // Spaces and underscores are not hex digits: "0_0 0" has three digits, an odd number, and " _
    // " has none. The position check adds offset and width: a u16le at offset 3 ends at 5, beyond
    // a 4-byte guard. The value check covers the option's whole range: 0 to 300 exceeds the 255 of
    // a byte, and 9223372036854775807 plus 1 overflows a signed 64-bit integer, which must be
    // refused and not wrap. An unknown key in replace_from is reported ahead of a bad encoding or
    // offset in the same table.
    append(all, std::vector<Broken>{
        {"patch feature", featured(1, patch("00", "replace = \"01\"\n", "h")), "patch references unknown feature"},
        {"address negative", featured(1, "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = -1\n"),
         "patch address is negative"},
        {"offset negative", featured(1, "\n[[patch]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = -4\n"),
         "patch offset is negative"},
        {"target", featured(1, "\n[[patch]]\nfeature = \"f\"\ntarget = \"ram\"\naddress = 0\n"),
         "patch target must be main_exe, disc_raw, or disc_user"},
        {"expected odd", featured(1, patch("0_0 0", "replace = \"01\"\n")), "patch expected must be non-empty hex"},
        {"expected empty", featured(1, patch(" _ ", "replace = \"\"\n")), "patch expected must be non-empty hex"},
        {"expected not hex", featured(1, patch("0g", "replace = \"01\"\n")), "patch expected must be non-empty hex"},
        {"two forms", featured(4, patch("00", "replace = \"01\"\n" + fields("{ replace = \"01\" }"))),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"no form", featured(1, patch("00", "")), "patch requires exactly one of replace, replace_from, or fields"},
        {"replace length", featured(1, patch("0000", "replace = \"01\"\n")),
         "patch expected/replace must be equal-length non-empty hex"},
        {"replace_from at 1", featured(1, patch("00", u8_from(""))), "replace_from requires format_version 2"},
        {"replace_from key before its encoding",
         featured(2, patch("00", "replace_from = { option = \"n\", encoding = \"u9\", zeta = 1, bogus = 1 }\n")),
         "replace_from has unknown field: bogus"},
        {"replace_from not a table", featured(2, patch("00", "replace_from = \"n\"\n")),
         "[error] toml::value::as_table(): bad_cast"},
        {"replace_from key before its offset", featured(2, patch("00", u8_from(", offset = -1, encoding2 = 0"))),
         "replace_from has unknown field: encoding2"},
        {"replace_from offset", featured(2, patch("00", u8_from(", offset = -1"))),
         "replace_from offset must not be negative"},
        {"replace_from encoding", featured(2, patch("00", "replace_from = { option = \"n\", encoding = \"u24\" }\n")),
         "replace_from encoding is unsupported"},
        {"mips at 2", featured(2, patch(kLuiOriT0, mips_from)),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"omit_when_default at 2", featured(2, patch("00", u8_from(", omit_when_default = true"))),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"replace_from of a boolean", featured(2, patch("00", "replace_from = { option = \"b\", encoding = \"u8\" }\n")),
         "replace_from must reference a same-feature integer option"},
        {"replace_from of another feature", featured(2, patch("00", u8_from(""), "g")),
         "replace_from must reference a same-feature integer option"},
        {"u16le at offset 3 of 4",
         featured(2, patch("00000000", "replace_from = { option = \"n\", encoding = \"u16le\", offset = 3 }\n")),
         "replace_from value exceeds expected byte range"},
        {"offset past the guard", featured(2, patch("00", u8_from(", offset = 2"))),
         "replace_from value exceeds expected byte range"},
        {"u8 over 0-300",
         featured(2, integer("w", "min = 0\nmax = 300\ndefault = 0") +
                         patch("00", "replace_from = { option = \"w\", encoding = \"u8\" }\n")),
         "replace_from option range/addend does not fit encoding"},
        {"addend -1 from 0", featured(2, patch("00", u8_from(", addend = -1"))),
         "replace_from option range/addend does not fit encoding"},
        {"addend overflows",
         featured(2, integer("w", "min = 0\nmax = 9223372036854775807\ndefault = 0") +
                         patch("00000000", "replace_from = { option = \"w\", encoding = \"u32le\", addend = 1 }\n")),
         "replace_from option range/addend does not fit encoding"},
        {"mips on a 4-byte guard", featured(3, patch("3412083c", mips_from)),
         "replace_from value exceeds expected byte range"},
        {"mips on a 12-byte guard", featured(3, patch(std::string(kLuiOriT0) + "00000000", mips_from)),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without "
         "an addend"},
        {"mips on the disc",
         featured(3, "\n[[patch]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nexpected = \"" +
                         std::string(kLuiOriT0) + "\"\n" + mips_from),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without "
         "an addend"},
        {"mips unaligned",
         featured(3, "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010002\nexpected = \"" +
                         std::string(kLuiOriT0) + "\"\n" + mips_from),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without "
         "an addend"},
        {"mips two registers", featured(3, patch(kLuiOriT0T1, mips_from)),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"mips LUI to zero", featured(3, patch(kLuiZero, mips_from)),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"mips ORI from another register", featured(3, patch(kLuiOriRsT1, mips_from)),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
    });
    // Offsets count bytes from the start of the guard. "0102" at offset 1 ends at 3, beyond a
    // 2-byte guard. A u16le at 0 covers bytes 0 and 1, so a literal at 1 overlaps it. A literal at
    // 5 falls into the immediate of the second instruction of a little-endian LUI/ORI pair. The
    // MIPS check comes before the general one: at offset 4 the pair would end at 12 in a 6-byte
    // guard, and the message is still the MIPS one.
    append(all, std::vector<Broken>{
        {"fields at 3", featured(3, patch("00", fields("{ replace = \"01\" }"))),
         "sparse patch fields require format_version 4"},
        {"fields empty", featured(4, patch("00", fields(""))), "sparse patch fields must not be empty"},
        {"field not a table", featured(4, patch("0000", fields("{ replace = \"01\" }, 5"))),
         "[error] toml::value::as_table(): bad_cast"},
        {"field key", featured(4, patch("00", fields("{ replace = \"01\", width = 1, size = 1 }"))),
         "sparse patch field has unknown field: size"},
        {"field offset", featured(4, patch("00", fields("{ replace = \"01\", offset = -1 }"))),
         "sparse patch field offset must not be negative"},
        {"field replace and addend", featured(4, patch("00", fields("{ replace = \"01\", addend = 1 }"))),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"field offset only", featured(4, patch("00", fields("{ offset = 0 }"))),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"field encoding only", featured(4, patch("00", fields("{ encoding = \"u8\" }"))),
         "sparse dynamic field requires option and encoding"},
        {"field literal", featured(4, patch("00", fields("{ replace = \"_\" }"))),
         "sparse patch literal field must be non-empty hex"},
        {"field encoding", featured(4, patch("00", fields("{ option = \"n\", encoding = \"s8\" }"))),
         "sparse dynamic field encoding is unsupported"},
        {"field option", featured(4, patch("00", fields("{ option = \"c\", encoding = \"u8\" }"))),
         "sparse dynamic field must reference a same-feature integer option"},
        {"field fit", featured(4, patch("00", fields("{ option = \"n\", encoding = \"u8\", addend = 1 }"))),
         "sparse dynamic field option range/addend does not fit encoding"},
        {"field mips unaligned",
         featured(4, patch("00000000" + std::string(kLuiOriT0), fields("{ option = \"n\", encoding = \"mips_lui_ori_u32\","
                                                                        " offset = 2 }"))),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"field mips short guard",
         featured(4, patch("0000" + std::string(kLuiOriT0).substr(0, 8),
                           fields("{ option = \"n\", encoding = \"mips_lui_ori_u32\", offset = 4 }"))),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"field mips unlinked",
         featured(4, patch(kLuiOriT0T1, fields("{ option = \"n\", encoding = \"mips_lui_ori_u32\" }"))),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"field past the guard", featured(4, patch("0000", fields("{ replace = \"0102\", offset = 1 }"))),
         "sparse patch field exceeds expected guard"},
        {"fields overlap",
         featured(4, patch("000000", fields("{ option = \"n\", encoding = \"u16le\" }, { replace = \"01\", offset = 1 }"))),
         "sparse patch fields overlap"},
        {"field over a mips immediate",
         featured(4, patch(kLuiOriA0, fields("{ option = \"n\", encoding = \"mips_lui_ori_u32\" },"
                                             " { replace = \"01\", offset = 5 }"))),
         "sparse patch fields overlap"},
    });
    // Written without an offset so that each case can append its own. The guard is 4 bytes long
    // and the user data of a sector 2048, so a patch at 2045 covers bytes 2045 to 2048, and byte
    // 2048 already belongs to the next sector.
    const std::string disc_user = "\n[[patch]]\nfeature = \"f\"\ntarget = \"disc_user\"\nexpected = \"00000000\"\n"
                                  "replace = \"01010101\"\n";
    // The raw counterpart, where a sector has 2352 bytes: at offset 2349 the last of the four
    // bytes is 2352, the first of the next sector. Expected and replace have equal length, so the
    // length check does not get in the way.
    const std::string disc_raw = "\n[[patch]]\nfeature = \"f\"\ntarget = \"disc_raw\"\nexpected = \"00000000\"\n"
                                 "replace = \"01010101\"\n";
    // The address check covers the end of a patch as well as its start: 0xFFFFFFFD plus 4 bytes
    // ends at 0x100000001, past the 32-bit space. The disc offset 8796093022208 divided by 2048 is
    // 4294967296, or 2^32, one more than a 32-bit sector index can hold. In when_integer, eq and
    // ne need a value the option can take: step 5 from 0 gives 0, 5 and 10, so 3 is refused. The
    // lt case uses 256, one above the maximum of n.
    append(all, std::vector<Broken>{
        {"disc_user across a sector", featured(1, disc_user + "offset = 2045\n"), "disc patch may not cross a sector boundary"},
        {"disc_raw across a sector", featured(1, disc_raw + "offset = 2349\n"), "disc patch may not cross a sector boundary"},
        {"main_exe past 2^32",
         featured(1, "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0xFFFFFFFD\nexpected = \"00000000\"\n"
                     "replace = \"01010101\"\n"),
         "main_exe patch exceeds 32-bit guest address space"},
        {"main_exe at 2^32",
         featured(1, "\n[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x100000000\nexpected = \"00\"\n"
                     "replace = \"01\"\n"),
         "main_exe patch exceeds 32-bit guest address space"},
        {"disc LBA past 2^32", featured(1, disc_user + "offset = 8796093022208\n"),
         "disc patch LBA exceeds runtime index range"},
        {"when_integer at 3", featured(3, patch("00", "replace = \"01\"\nwhen_integer = { option = \"n\", op = \"eq\", value = 0 }\n")),
         "when_integer requires format_version 4"},
        {"when_integer key",
         featured(4, patch("00", "replace = \"01\"\nwhen_integer = { option = \"n\", op = \"eq\", value = 0, and = 1 }\n")),
         "when_integer has unknown field: and"},
        {"when_integer op", featured(4, patch("00", "replace = \"01\"\nwhen_integer = { option = \"n\", op = \"==\", value = 0 }\n")),
         "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {"when_integer option", featured(4, patch("00", "replace = \"01\"\nwhen_integer = { option = \"b\", op = \"eq\", value = 0 }\n")),
         "when_integer must reference a same-feature integer option"},
        {"when_integer bounds", featured(4, patch("00", "replace = \"01\"\nwhen_integer = { option = \"n\", op = \"lt\", value = 256 }\n")),
         "when_integer value is outside option bounds"},
        {"when_integer off the grid",
         featured(4, integer("s", "min = 0\nmax = 10\nstep = 5\ndefault = 0") +
                         patch("00", "replace = \"01\"\nwhen_integer = { option = \"s\", op = \"ne\", value = 3 }\n")),
         "when_integer equality value is not selectable"},
    });
    // Resources, overlays, plugins and derived discs.
    const std::string resource = "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n";
    // The hash format is checked before the payload is opened: absent.bin with an upper-case hash
    // reports the hash. The FIFO has to be refused without an ordinary blocking open, which would
    // wait for a writer. In the NUL case a C string would end after the two dots, so the check has
    // to see the whole name. The missing patch asset is reported with its path as written,
    // including the ./ part. An empty resource, overlay or derived_disc array is refused like a
    // filled one, since the key itself is not allowed there.
    append(all, std::vector<Broken>{
        {"resources at 4, empty", top(4, "resource = []\n") + target() + feature("f"), "resources require format_version 5"},
        {"resource of no feature", featured(5, "\n[[resource]]\nfeature = \"h\"\nid = \"r\"\nlabel = \"R\"\n"),
         "resource references unknown feature"},
        {"duplicate resource", featured(5, resource + resource), "invalid or duplicate resource id"},
        {"resource label", featured(5, "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"\"\n"), "resource label is empty"},
        {"resource format", featured(5, resource + "format = \"archive\"\n"), "resource format must be file or directory"},
        {"legacy overlays, empty", top(1, "overlay = []\n") + target(kDisc), "disc overlays require explicit [[feature]] ownership"},
        {"overlay feature", featured(1, "\n[[overlay]]\nfeature = \"h\"\ntarget = \"disc_raw\"\n"),
         "overlay references unknown feature"},
        {"overlay target disc",
         featured(1, "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = 0\n"), "overlay target must be disc_raw or disc_user"},
        {"overlay offset",
         featured(1, "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = -1\n"), "overlay offset is negative"},
        {"overlay climbs out", featured(1, overlay("", "../payload.bin")), "overlay file path is unsafe"},
        {"overlay absolute", featured(1, overlay("", "/etc/passwd")), "overlay file path is unsafe"},
        {"overlay drive letter", featured(1, overlay("", "C:payload.bin")), "overlay file path is unsafe"},
        {"overlay NUL byte", featured(1, overlay("", "..\\u0000x")), "overlay file path is unsafe"},
        {"hash case before the payload read",
         featured(1, "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"absent.bin\"\n"
                     "sha256 = \"" + std::string(64, 'A') + "\"\n"),
         "overlay hashes must be lowercase SHA-256"},
        {"expected hash", featured(1, overlay("expected_sha256 = \"abc\"\n")), "overlay hashes must be lowercase SHA-256"},
        {"overlay payload missing", featured(1, overlay("", "absent.bin")), "cannot open {dir}/absent.bin"},
        {"overlay payload a FIFO", featured(1, overlay("", "fifo")), "cannot open {dir}/fifo"},
        {"overlay payload a folder", featured(1, overlay("", "folder")), "cannot open {dir}/folder"},
        {"overlay payload empty",
         featured(1, "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"empty.bin\"\n"
                     "sha256 = \"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\"\n"),
         "overlay payload is empty"},
        {"overlay checksum",
         featured(1, "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"payload.bin\"\n"
                     "sha256 = \"" + std::string(kAbcSha) + "\"\n"),
         "overlay payload checksum failed"},
        {"when_feature at 3",
         featured(3, overlay("when_feature = { package = \"other\", feature = \"x\", enabled = true }\n")),
         "overlay when_feature requires format_version 4"},
        {"when_feature key",
         featured(4, overlay("when_feature = { package = \"other\", feature = \"x\", enabled = true, version = \"1\" }\n")),
         "overlay when_feature has unknown field: version"},
        {"when_feature id",
         featured(4, overlay("when_feature = { package = \"Other\", feature = \"x\", enabled = true }\n")),
         "overlay when_feature references an invalid id"},
        {"when_feature enabled missing", featured(4, overlay("when_feature = { package = \"other\", feature = \"x\" }\n")),
         "[error] key \"enabled\" not found"},
        {"overlay target without a disc digest",
         top(1) + target(kPayloadSha) + target() + feature("f") + options("f") + overlay(""),
         "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        {"legacy plugin at 6", legacy(6, "\n[[plugin]]\nfeature = \"legacy\"\nid = \"p\"\n"),
         "plugins require explicit [[feature]] ownership"},
        {"plugins at 4", featured(4, "\n[[plugin]]\nfeature = \"f\"\nid = \"p\"\n"), "plugins require format_version 5"},
        {"plugin feature", featured(5, "\n[[plugin]]\nfeature = \"h\"\nid = \"p\"\n"), "plugin references unknown feature"},
        {"plugin id", featured(5, "\n[[plugin]]\nfeature = \"f\"\nid = \"P\"\n"), "invalid plugin id"},
        {"derived disc, feature-style, empty", top(1, "derived_disc = []\n") + target() + feature("f"),
         "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
        {"derived disc kind", legacy(1, derived("patch = \"delta.vcdiff\"", "output_size = 1") + "kind = \"xdelta\"\n"),
         "derived_disc kind must be vcdiff"},
        {"derived disc path", legacy(1, derived("patch = \"../delta.vcdiff\"", "output_size = 1")),
         "derived_disc patch path is unsafe"},
        {"derived disc hash",
         legacy(1, derived("patch = \"delta.vcdiff\"", "output_size = 1", std::string(kAbcSha).substr(1))),
         "derived_disc hashes must be lowercase SHA-256"},
        {"derived disc size", legacy(1, derived("patch = \"delta.vcdiff\"", "output_size = 0")),
         "derived_disc output_size must be positive"},
        {"derived disc asset", legacy(1, derived("patch = \"deltas/./missing.vcdiff\"", "output_size = 1")),
         "derived_disc patch asset is missing: deltas/./missing.vcdiff"},
    });
    return all;
  }();
  return cases;
}

}  // namespace manifest_fixtures
