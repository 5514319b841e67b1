// The current game and the disc set on files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_fixture.h"
#include "runtime/cdrom/disc_identity.h"
#include "support/test_support.h"

namespace {

using launcher_test::make_model;
using psx_test::TempDir;

// The host's disc check, as the front end makes it: the disc's identity.
int identify_for_launcher(const char* path, BrenmarkLauncherCDiscVerify* out) {
  // Returning 0 tells the model that the check did not run; out is left untouched in that case.
  // Otherwise each text is cut to its field by snprintf.
  PSXBrenmarkV4::DiscIdentity id = PSXBrenmarkV4::identify_disc(path, "", 0, false, false, nullptr);
  if (!id.opened) return 0;
  std::snprintf(out->serial, sizeof out->serial, "%s", id.boot_serial.c_str());
  std::snprintf(out->region, sizeof out->region, "%s", id.region.c_str());
  out->header_ok = id.iso_header;
  // A disc that opens but has no boot serial gets verdict 2, one with a serial gets 1.
  out->verdict = id.boot_serial.empty() ? 2 : 1;
  out->track_count = id.track_count;
  out->tracks_ok = 1;
  std::snprintf(out->identity, sizeof out->identity, "%s", id.toc_fingerprint.c_str());
  std::snprintf(out->note, sizeof out->note, "%s", id.message.c_str());
  return 1;
}

// Builds a started model around one disc check and one roster. The selected number counts from 1,
// while the model's disc_selected counts from 0. cfg and s end with this function, so the tests
// also rely on the model having taken over what it needs from them; the callers keep the roster
// itself alive.
std::unique_ptr<LauncherModel> disc_model(BrenmarkLauncherCDiscVerifyFn verify,
                                          const BrenmarkLauncherCDiscSlot* roster = nullptr, int count = 0,
                                          int selected = 0) {
  BrenmarkLauncherCConfig cfg = launcher_test::psx_config();
  cfg.disc_verify = verify;
  cfg.disc_roster = roster;
  cfg.disc_roster_count = count;
  BrenmarkLauncherCSettings s = launcher_test::psx_settings();
  s.selected_disc = selected;
  auto m = make_model();
  launcher_model_init(m.get(), &s, &cfg, nullptr);
  return m;
}

TEST(LauncherDisc, DemoDiscThroughTheHostCheck) {
  auto m = disc_model(identify_for_launcher);
  // The 0 is not a failure. launcher_model_set_rom reports whether an MSU-1 patch is to be
  // offered, which CartridgeIdentities shows with a 1.
  EXPECT_EQ(launcher_model_set_rom(m.get(), PSX_DEMO_PAL_CUE), 0);
  EXPECT_TRUE(m->game_selected);
  EXPECT_STREQ(m->rom_display_name, "demo.cue");
  EXPECT_NE(std::string(m->rom_size_text).find(" MB ("), std::string::npos);
  EXPECT_EQ(m->disc_verdict, 1);
  EXPECT_TRUE(m->disc_header_ok);
  EXPECT_STREQ(m->disc_serial, "SLES-00001");
  EXPECT_STREQ(m->disc_region, "PAL");
  EXPECT_GE(m->disc_track_count, 1);
  EXPECT_EQ(std::strlen(m->disc_identity), 64u);
}

TEST(LauncherDisc, GameStates) {
  TempDir dir;
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. If the size
  // lookup opened it that way, the test would hang.
  std::string fifo = dir.file("pipe.cue");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string small = dir.file("small.bin");
  ASSERT_TRUE(psx_test::write_file(small, std::string(3 * 1048576 + 12345, 'x')));

  // No disc check configured: a chosen disc is taken as the expected one.
  auto m = disc_model(nullptr);
  launcher_model_set_rom(m.get(), nullptr);
  EXPECT_FALSE(m->game_selected);
  EXPECT_STREQ(m->rom_display_name, "(none)");
  EXPECT_STREQ(m->rom_size_text, "--");
  EXPECT_EQ(m->disc_verdict, 0);
  EXPECT_STREQ(m->disc_serial, "");

  // A path that does not exist still counts as a selected game; only its size stays unknown.
  launcher_model_set_rom(m.get(), "/nonexistent/folder/Missing.cue");
  EXPECT_TRUE(m->game_selected);
  EXPECT_STREQ(m->rom_display_name, "Missing.cue");
  EXPECT_STREQ(m->rom_size_text, "--");
  EXPECT_STREQ(m->disc_serial, "SCUS-99118");
  // Without a check the region is the configuration's own text, not something read from a disc.
  // The change to m->region below shows the same source.
  EXPECT_STREQ(m->disc_region, "NTSC-U");
  EXPECT_TRUE(m->disc_header_ok);
  EXPECT_EQ(m->disc_verdict, 1);

  m->region = "PAL-EUROPE";  // 7 characters at most
  launcher_model_set_rom(m.get(), small.c_str());
  EXPECT_STREQ(m->disc_region, "PAL-EUR");
  // The file has 3 * 1048576 + 12345 = 3158073 bytes. Divided by 1048576 that is 3.01 MB, and
  // eight times as much is 24.09, shown as 24 Mbit.
  EXPECT_STREQ(m->rom_size_text, "3.01 MB (24 Mbit)");

  launcher_model_set_rom(m.get(), fifo.c_str());  // returns at once
  EXPECT_TRUE(m->game_selected);
  EXPECT_STREQ(m->rom_size_text, "--");

  launcher_model_set_rom(m.get(), dir.path().c_str());  // a folder
  EXPECT_STREQ(m->rom_size_text, "--");

  // The path is 701 characters and its last part 700, so both the stored path and the display name
  // reach their limits.
  std::string long_path = "/" + std::string(700, 'p');
  launcher_model_set_rom(m.get(), long_path.c_str());
  EXPECT_EQ(std::strlen(m->rom_path), 511u);
  EXPECT_EQ(std::strlen(m->rom_display_name), 127u);

  m->error_text[0] = 'x';
  // A prepared path takes precedence in launcher_model_effective_rom_path, so choosing a file has
  // to clear it; otherwise the earlier game's prepared file would still be the one used.
  std::strcpy(m->prepared_rom_path, "/cache/old.bin");
  launcher_model_set_rom(m.get(), small.c_str());
  EXPECT_STREQ(m->error_text, "");
  EXPECT_STREQ(m->prepared_rom_path, "");
  EXPECT_EQ(launcher_model_set_rom(nullptr, "x"), 0);
}

// A disc check that could not run leaves the verdict at "none".
TEST(LauncherDisc, FailedHostCheck) {
  // The check is passed as a plain function pointer, so the lambda cannot capture and the counter
  // has to be static.
  static int s_calls = 0;
  auto m = disc_model([](const char*, BrenmarkLauncherCDiscVerify* out) {
    ++s_calls;
    // Written before the failure is reported, to show that a half-filled result is dropped: the
    // model's serial stays empty below.
    std::strcpy(out->serial, "HALF-00000");
    return 0;
  });
  launcher_model_set_rom(m.get(), "/nonexistent/x.cue");
  EXPECT_EQ(s_calls, 1);
  EXPECT_EQ(m->disc_verdict, 0);
  EXPECT_STREQ(m->disc_serial, "");
  EXPECT_FALSE(m->disc_header_ok);
  launcher_model_set_rom(m.get(), "");
  EXPECT_EQ(s_calls, 1);  // no game: no call
}

// Fills the text fields to their last byte with no terminator, so the model must stop at the
// field's size and add its own end.
TEST(LauncherDisc, VerdictTextsAreCut) {
  auto m = disc_model([](const char*, BrenmarkLauncherCDiscVerify* out) {
    std::memset(out->serial, 'S', sizeof out->serial);
    std::memset(out->region, 'R', sizeof out->region);
    std::memset(out->identity, 'I', sizeof out->identity);
    std::memset(out->note, 'N', sizeof out->note);
    // Any nonzero value has to arrive as true, while the verdict below passes through as the
    // number 3.
    out->header_ok = 7;
    out->verdict = 3;
    out->track_count = 2;
    out->tracks_ok = 0;
    return 1;
  });
  launcher_model_set_rom(m.get(), "/x.cue");
  EXPECT_EQ(std::strlen(m->disc_serial), 15u);
  EXPECT_EQ(std::strlen(m->disc_region), 7u);
  EXPECT_EQ(std::strlen(m->disc_identity), 64u);
  EXPECT_EQ(std::strlen(m->disc_note), 159u);
  EXPECT_TRUE(m->disc_header_ok);
  EXPECT_EQ(m->disc_verdict, 3);
  EXPECT_EQ(m->disc_track_count, 2);
}

TEST(LauncherDisc, SetFollowsTheCurrentFile) {
  // A number of 0 means the position plus 1, and a missing label becomes "Disc" with that number.
  // The third entry's explicit 7 therefore yields "Disc 7" in place of "Disc 3".
  static const BrenmarkLauncherCDiscSlot kRoster[] = {
      {0, nullptr, "/nonexistent/A/Game (Disc 1).cue"},
      {0, "Second", "/nonexistent/A/Game (Disc 2).cue"},
      {7, nullptr, "/nonexistent/A/Game (Disc 3).cue"}};
  auto m = disc_model(nullptr, kRoster, 3, 0);
  EXPECT_EQ(launcher_model_disc_count(m.get()), 3);
  EXPECT_EQ(launcher_model_disc_selected(m.get()), 0);
  EXPECT_EQ(launcher_model_disc_number(m.get(), 0), 1);
  EXPECT_EQ(launcher_model_disc_number(m.get(), 2), 7);
  // Indexes outside the set are answered with 0 or an empty text, so callers need no range check
  // of their own.
  EXPECT_EQ(launcher_model_disc_number(m.get(), 3), 0);
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 0), "Disc 1");
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 1), "Second");
  EXPECT_STREQ(launcher_model_disc_label(m.get(), 2), "Disc 7");
  EXPECT_STREQ(launcher_model_disc_label(m.get(), -1), "");
  EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 1), "Game (Disc 2).cue");
  EXPECT_STREQ(launcher_model_disc_path(m.get(), 9), "");

  // Entry 1's override is set, then entry 2's file is picked from another folder.
  launcher_model_set_disc_path(m.get(), 0, "/elsewhere/one.cue");
  EXPECT_STREQ(m->rom_path, "/elsewhere/one.cue");  // the selected entry became current
  // The folder differs and so does the case, but the file name matches entry 2's. That is enough
  // to move the selection, and the entry keeps its roster path instead of taking this one.
  launcher_model_set_rom(m.get(), "/other/B/game (disc 2).CUE");
  EXPECT_EQ(m->disc_selected, 1);
  // The settings store the disc's number, not its index: 2 for index 1 here, and 7 for index 2
  // below.
  EXPECT_EQ(m->settings.selected_disc, 2);
  EXPECT_STREQ(launcher_model_disc_path(m.get(), 0), "/elsewhere/one.cue");
  EXPECT_STREQ(launcher_model_disc_path(m.get(), 1), "/nonexistent/A/Game (Disc 2).cue");

  // An exact path wins; no hit stores the file on the selected entry.
  launcher_model_set_rom(m.get(), "/nonexistent/A/Game (Disc 3).cue");
  EXPECT_EQ(m->disc_selected, 2);
  EXPECT_EQ(m->settings.selected_disc, 7);
  // Neither the path nor the file name matches an entry, so the selection stays and the selected
  // entry takes the file as its override.
  launcher_model_set_rom(m.get(), "/unrelated/name.cue");
  EXPECT_EQ(m->disc_selected, 2);
  EXPECT_STREQ(launcher_model_disc_path(m.get(), 2), "/unrelated/name.cue");

  launcher_model_select_disc(m.get(), 1);
  EXPECT_EQ(m->disc_selected, 1);
  // Selecting an entry also makes its file the current game.
  EXPECT_STREQ(m->rom_path, "/nonexistent/A/Game (Disc 2).cue");
  // An index past the set changes nothing.
  launcher_model_select_disc(m.get(), 5);
  EXPECT_EQ(m->disc_selected, 1);
  EXPECT_EQ(launcher_model_set_disc_path(m.get(), 3, "/x"), 0);
  // A null path drops the override stored by the unrelated file above.
  launcher_model_set_disc_path(m.get(), 2, nullptr);  // back to the roster path
  EXPECT_STREQ(launcher_model_disc_path(m.get(), 2), "/nonexistent/A/Game (Disc 3).cue");
  EXPECT_STREQ(m->rom_path, "/nonexistent/A/Game (Disc 2).cue");  // not the selected entry
}

// The settings' number counts from 1. A number past the end selects the last entry, a negative one
// the first, and without a roster the index is -1.
TEST(LauncherDisc, StartSelection) {
  static const BrenmarkLauncherCDiscSlot kRoster[] = {{0, nullptr, "/a/1.cue"}, {0, nullptr, "/a/2.cue"}};
  EXPECT_EQ(disc_model(nullptr, kRoster, 2, 2)->disc_selected, 1);
  EXPECT_EQ(disc_model(nullptr, kRoster, 2, 9)->disc_selected, 1);
  EXPECT_EQ(disc_model(nullptr, kRoster, 2, -4)->disc_selected, 0);
  EXPECT_EQ(disc_model(nullptr, nullptr, 0, 2)->disc_selected, -1);
}

TEST(LauncherDisc, Readiness) {
  TempDir dir;
  std::string one = dir.file("Game (Disc 1).cue");
  ASSERT_TRUE(psx_test::write_file(one, "x"));
  std::string fifo = dir.file("Game (Disc 2).cue");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The roster entries below keep bare pointers into these strings. The strings are assigned
  // first, because a later assignment could move their text and leave the pointers dangling.
  static std::string s_one, s_fifo;
  s_one = one;
  s_fifo = fifo;
  static BrenmarkLauncherCDiscSlot roster[3];
  roster[0] = {0, nullptr, s_one.c_str()};
  roster[1] = {0, nullptr, s_fifo.c_str()};
  roster[2] = {0, nullptr, "/nonexistent/Game (Disc 3).cue"};
  auto m = disc_model(nullptr, roster, 3, 1);
  EXPECT_EQ(launcher_model_disc_ready(m.get(), 0), 1);
  EXPECT_EQ(launcher_model_disc_ready(m.get(), 1), 0);  // a FIFO is not a disc, and never blocks
  EXPECT_EQ(launcher_model_disc_ready(m.get(), 2), 0);
  EXPECT_EQ(launcher_model_disc_ready(m.get(), 3), 0);
  // Of the three entries just the regular file counts; the FIFO exists but is not one.
  EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 1);
  EXPECT_EQ(launcher_model_discs_ready_count(nullptr), 0);
}

struct Files {
  TempDir dir;
  // Creates a single level of parent folder when the name has one. The mkdir result is ignored
  // because a second file in the same folder finds it already there. EXPECT is used since ASSERT
  // cannot appear in a function that returns a value.
  std::string make(const std::string& name) {
    std::string p = dir.file(name);
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) mkdir(dir.file(name.substr(0, slash)).c_str(), 0700);
    EXPECT_TRUE(psx_test::write_file(p, "x"));
    return p;
  }
};

TEST(LauncherDisc, AutofillSiblings) {
  {
    Files f;
    std::string d1 = f.make("Game (Disc 1).cue");
    f.make("Game (Disc 2).cue");
    f.make("Game (Disc 3).cue");
    static const BrenmarkLauncherCDiscSlot kRoster[] = {{0, nullptr, "/nonexistent/Game (Disc 1).cue"},
                                                        {0, nullptr, "/nonexistent/Game (Disc 2).cue"},
                                                        {0, nullptr, "/nonexistent/Game (Disc 3).cue"}};
    auto m = disc_model(nullptr, kRoster, 3, 1);
    // Autofill needs one entry whose file exists as its source, and no entry has one yet.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 0);  // every file missing
    // Giving entry 1 a real file supplies both the folder and the name pattern for the other two.
    launcher_model_set_disc_path(m.get(), 0, d1.c_str());
    // The result is the number of entries filled, so a repeat after everything is present returns
    // 0.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 2);
    EXPECT_EQ(launcher_model_disc_path(m.get(), 1), f.dir.file("Game (Disc 2).cue"));
    EXPECT_EQ(launcher_model_disc_path(m.get(), 2), f.dir.file("Game (Disc 3).cue"));
    EXPECT_EQ(launcher_model_discs_ready_count(m.get()), 3);
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), 0);  // nothing left to fill
  }
  // Two-entry sets: the first file's name gives the second's.
  struct Case {
    const char* what;
    std::vector<const char*> files;  // the first is entry 1's
    const char* filled;              // entry 2's file, or null when nothing fits
  };
  // In the second case the folder "Disc 10" must not be taken for disc 1. Changing that 1 as well
  // would lead to "Disc 20/game-disc2.bin", which is there to catch it.
  const Case kCases[] = {
      {"\"cd\" without a blank, in another case", {"game_CD1.bin", "game_CD2.bin"}, "game_CD2.bin"},
      {"\"Disc 10\" is not disc 1: a digit follows",
       {"Disc 10/game-disc1.bin", "Disc 10/game-disc2.bin", "Disc 20/game-disc2.bin"},
       "Disc 10/game-disc2.bin"},
      {"only the source exists: nothing opens, nothing is stored", {"Game (Disc 1).cue"}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Files f;
    std::string src = f.make(c.files[0]);
    for (size_t i = 1; i < c.files.size(); ++i) f.make(c.files[i]);
    // The second path does not exist, so the entry needs filling. When nothing fits, this same
    // path must still be there afterwards.
    const BrenmarkLauncherCDiscSlot roster[2] = {{0, nullptr, src.c_str()}, {0, nullptr, "/nonexistent/2.bin"}};
    auto m = disc_model(nullptr, roster, 2, 1);
    EXPECT_EQ(launcher_model_autofill_sibling_discs(m.get()), c.filled ? 1 : 0);
    EXPECT_EQ(launcher_model_disc_path(m.get(), 1), c.filled ? f.dir.file(c.filled) : std::string("/nonexistent/2.bin"));
  }
}

}  // namespace

namespace {

// Keeps the first word of the output: the checksum tools print the digest, blanks and the file
// name, and the Python line prints a number and a line break.
std::string tool_line(const std::string& program, const std::vector<std::string>& args) {
  psx_test::RunResult r = psx_test::run_process(program, args);
  EXPECT_EQ(r.exit_code, 0) << program << ": " << r.err;
  return r.out.substr(0, r.out.find_first_of(" \n"));
}

// Two hex digits give one byte, so a SHA-256 of 64 digits becomes 32 bytes; an odd last digit is
// ignored.
std::vector<uint8_t> unhex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The image file is header plus body, but the expected digests are taken from the body alone.
struct Payload {
  std::string header;
  std::string body;
};

// Repeatable bytes that depend on the position. The product alone repeats its low byte every 256
// bytes; the XOR with i / 128 keeps those blocks apart, so a digest started at the wrong offset
// comes out different.
std::string pattern_bytes(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131u + seed) ^ (i >> 7));
  return s;
}

// Cartridge images with each header; the digests of what follows the header
// come from sha256sum and Python's zlib.crc32.
TEST(LauncherDisc, CartridgeIdentities) {
  TempDir dir;
  // The image sizes are 4196, 512 + 8192 = 8704, 16 + 16384 = 16400 and 16 bytes. The last one
  // begins like an iNES header but has nothing behind it, so all 16 bytes are hashed. Its text is
  // added as a separate string because the letters after \x1A would otherwise be read as more hex
  // digits.
  const Payload cases[] = {
      {"", pattern_bytes(4096 + 100, 1)},
      {std::string(512, '\x55'), pattern_bytes(8192, 2)},                    // copier header
      {std::string("NES\x1A", 4) + std::string(12, '\x01'), pattern_bytes(16384, 3)},  // iNES header
      {"", std::string("NES\x1A", 4) + "abcdefghijkl"},                       // 16 bytes: nothing skipped
  };
  int n = 0;
  for (const Payload& c : cases) {
    SCOPED_TRACE(n);
    std::string image = dir.file("rom" + std::to_string(n) + ".bin");
    std::string body = dir.file("body" + std::to_string(n) + ".bin");
    ++n;
    ASSERT_TRUE(psx_test::write_file(image, c.header + c.body));
    ASSERT_TRUE(psx_test::write_file(body, c.body));
    std::string sha = tool_line("/usr/bin/sha256sum", {body});
    std::string crc = tool_line("/usr/bin/python3", {"-c", "import sys,zlib;print(zlib.crc32(open(sys.argv[1],'rb').read()))", body});
    std::string sha1 = tool_line("/usr/bin/sha1sum", {body});
    // Stops here when the tool gave no digest, before a wrong list is built from it.
    ASSERT_EQ(sha1.size(), 40u);
    std::string sha1_upper = sha1;
    for (char& ch : sha1_upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    std::string sha1_long = sha1 + "0";  // 41 characters never match
    // The match stands behind a too long entry and a null one, so the search must step over both
    // instead of ending at the null.
    const char* sha1_list[3] = {sha1_long.c_str(), nullptr, sha1_upper.c_str()};  // the last in any case
    std::vector<uint8_t> digest = unhex(sha);
    ASSERT_EQ(digest.size(), 32u);
    static uint8_t s_list[2][32];
    // The first digest is deliberately wrong, so the match has to be found in the second entry.
    std::memset(s_list[0], 0xEE, 32);
    std::memcpy(s_list[1], digest.data(), 32);

    BrenmarkLauncherCConfig cfg{};
    cfg.console_name = "SUPER NINTENDO";
    // Python prints the CRC in decimal, which is what stoul reads by default.
    cfg.rom_crc32 = static_cast<uint32_t>(std::stoul(crc));
    cfg.rom_crc32_valid = 1;
    cfg.rom_sha256 = s_list;
    cfg.rom_sha256_count = 2;
    cfg.rom_sha1 = sha1_list;
    cfg.rom_sha1_count = 3;
    cfg.msu1_offered = 1;
    cfg.msu1_patch_path = "/packs/game.ips";
    auto m = make_model();
    launcher_model_init(m.get(), nullptr, &cfg, nullptr);
    EXPECT_EQ(launcher_model_set_rom(m.get(), image.c_str()), 1);  // verified: the MSU-1 patch is offered
    EXPECT_TRUE(m->rom_crc_ok);
    EXPECT_TRUE(m->rom_sha256_ok);
    EXPECT_TRUE(m->rom_sha1_ok);
    EXPECT_EQ(std::string(m->rom_sha1_hex), sha1);
    EXPECT_EQ(launcher_model_rom_verified(m.get()), 1);
    EXPECT_TRUE(m->msu1_patch_offer);
    EXPECT_EQ(m->disc_verdict, 0);  // cartridges have no disc verdict

    // One flipped bit spoils the CRC while both SHA checks can still pass. The game must then
    // count as unverified, since one matching identity does not make up for another that fails.
    m->rom_crc32 ^= 1;
    EXPECT_EQ(launcher_model_set_rom(m.get(), image.c_str()), 0);
    EXPECT_FALSE(m->rom_crc_ok);
    EXPECT_TRUE(m->rom_sha256_ok);
    EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);
    m->rom_crc32 ^= 1;
    m->msu1_patch_handled = true;  // applied or dismissed this run
    // The CRC is right again, so the 0 comes from the handled flag alone.
    EXPECT_EQ(launcher_model_set_rom(m.get(), image.c_str()), 0);

    m->rom_sha1_count = 1;  // only the 41-character entry
    launcher_model_set_rom(m.get(), image.c_str());
    EXPECT_FALSE(m->rom_sha1_ok);
    // The digest is computed and shown even when no entry of the list matches.
    EXPECT_EQ(std::string(m->rom_sha1_hex), sha1);
    EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);
    m->rom_sha1_count = 0;  // without a SHA-1 list no SHA-1 is taken
    launcher_model_set_rom(m.get(), image.c_str());
    EXPECT_STREQ(m->rom_sha1_hex, "");
    // A kind of digest that is not configured is left out of the verdict, so CRC-32 and SHA-256
    // decide alone.
    EXPECT_EQ(launcher_model_rom_verified(m.get()), 1);
  }
}

TEST(LauncherDisc, CartridgeWithoutIdentities) {
  TempDir dir;
  std::string empty = dir.file("empty.sfc");
  ASSERT_TRUE(psx_test::write_file(empty, ""));
  BrenmarkLauncherCConfig cfg{};
  cfg.console_name = "SUPER NINTENDO";
  auto m = make_model();
  // The game arrives through the start's last argument here, not through launcher_model_set_rom.
  launcher_model_init(m.get(), nullptr, &cfg, empty.c_str());
  EXPECT_TRUE(m->game_selected);
  EXPECT_STREQ(m->rom_size_text, "--");
  EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);  // nothing configured
  // The configured CRC is 0, and that is also the CRC-32 of no data at all. A bare comparison
  // could therefore accept an empty file, which must stay unverified.
  m->rom_crc32_valid = true;
  EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);  // an empty file gives no digests
}

}  // namespace
