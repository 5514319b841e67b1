// Which file a disc path mounts: raw images that belong to a cue sheet,
// cue sheets that cannot be mounted, and the note told to the user.
#include "runtime/cdrom/disc_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;

namespace {

// A folder of small stand-in images: resolution only looks at names, sheets
// and which files exist.
class DiscPath : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const std::string& text = std::string(2352, '\0')) {
    const std::string p = dir_.file(name);
    fs::create_directories(fs::path(p).parent_path());
    EXPECT_TRUE(psx_test::write_file(p, text));
    return p;
  }
  std::string cue(const std::string& name, const std::string& files) {
    return put(name, files);
  }
  static std::string data(const std::string& file) {
    return "FILE \"" + file + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  }
  static std::string audio(const std::string& file, int track = 2) {
    return "FILE \"" + file + "\" BINARY\n  TRACK 0" + std::to_string(track) + " AUDIO\n    INDEX 01 00:00:00\n";
  }
  psx_test::TempDir dir_;
};

TEST_F(DiscPath, EmptyAndChdPaths) {
  DiscPathResolution r = resolve_disc_path("");
  EXPECT_TRUE(r.requested_path.empty());
  EXPECT_TRUE(r.mount_path.empty());
  EXPECT_FALSE(r.via_cue || r.replaced_raw_image || r.fell_back_to_data_file);
  EXPECT_EQ(r.note, "");

  psx_test::TempDir cwd(true);
  r = resolve_disc_path("disc.CHD");
  EXPECT_EQ(r.mount_path, fs::current_path() / "disc.CHD");
  EXPECT_EQ(r.data_path, r.mount_path);
  EXPECT_EQ(r.note, "");
}

TEST_F(DiscPath, RawImageGivesWayToItsSheet) {
  const std::string bin = put("game.bin");
  put("track2.bin");
  put("track3.bin");
  const std::string sheet = cue("game.cue", data("game.bin") + audio("track2.bin") + audio("track3.bin", 3));
  DiscPathResolution r = resolve_disc_path(bin);
  EXPECT_EQ(r.mount_path, sheet);
  EXPECT_EQ(r.data_path, bin);
  EXPECT_TRUE(r.via_cue);
  EXPECT_TRUE(r.replaced_raw_image);
  EXPECT_EQ(r.note, "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 3 tracks (including CD audio) "
                    "are available.");
  // An audio track's file is owned too; the data file stays the sheet's.
  r = resolve_disc_path(dir_.file("track3.bin"));
  EXPECT_EQ(r.mount_path, sheet);
  EXPECT_EQ(r.data_path, bin);

  // One track: mounted through the sheet without a note.
  cue("game.cue", data("game.bin"));
  r = resolve_disc_path(bin);
  EXPECT_TRUE(r.replaced_raw_image);
  EXPECT_EQ(r.note, "");
}

TEST_F(DiscPath, OwnerFoundByTheFolderWalk) {
  const std::string bin = put("game (Track 1).bin");
  cue("broken.cue", data("game (Track 1).bin") + audio("missing.bin"));  // not usable: owns nothing
  const std::string sheet = cue("disc.CUE", data("game (Track 1).bin"));
  DiscPathResolution r = resolve_disc_path(bin);
  EXPECT_EQ(r.mount_path, sheet);
  EXPECT_TRUE(r.replaced_raw_image);
  // Without a usable owner nothing changes.
  fs::remove(sheet);
  r = resolve_disc_path(bin);
  EXPECT_EQ(r.mount_path, bin);
  EXPECT_FALSE(r.via_cue);
  EXPECT_EQ(r.note, "");
}

TEST_F(DiscPath, UsableSheet) {
  const std::string bin = put("d.bin");
  put("a.bin");
  const std::string sheet = cue("g.cue", audio("a.bin", 1) + data("d.bin"));
  const DiscPathResolution r = resolve_disc_path(sheet);
  EXPECT_TRUE(r.via_cue);
  EXPECT_FALSE(r.fell_back_to_data_file);
  EXPECT_EQ(r.mount_path, sheet);
  EXPECT_EQ(r.data_path, bin);  // the data track's file, not the first file
}

TEST_F(DiscPath, UnusableSheetFallsBackToADataFile) {
  // The audio file is missing, the data file exists.
  const std::string bin = put("data.bin");
  std::string sheet = cue("g.cue", data("data.bin") + audio("gone.bin"));
  DiscPathResolution r = resolve_disc_path(sheet);
  EXPECT_EQ(r.mount_path, bin);
  EXPECT_EQ(r.data_path, bin);
  EXPECT_TRUE(r.fell_back_to_data_file);
  EXPECT_FALSE(r.via_cue);
  EXPECT_EQ(r.note, "The cue sheet \"g.cue\" does not resolve to a usable BINARY payload; falling back to "
                    "\"data.bin\". CD audio tracks described by the cue will not be available.");

  // Only missing files, but an image with the sheet's stem beside it.
  const std::string img = put("h.img");
  sheet = cue("h.cue", data("x.bin"));
  r = resolve_disc_path(sheet);
  EXPECT_EQ(r.mount_path, img);
  EXPECT_TRUE(r.fell_back_to_data_file);

  // The stem must match exactly; the extension in any case.
  put("K.ISO");
  put("k.bin");
  sheet = cue("K.cue", data("x.bin"));
  r = resolve_disc_path(sheet);
  EXPECT_EQ(r.mount_path, dir_.file("K.ISO"));
}

TEST_F(DiscPath, NotesOfSheetsThatCannotBeUsed) {
  struct Case {
    const char* name;
    std::string text;
    std::string note;
  };
  const Case cases[] = {
      {"w.cue", "FILE \"w.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
       "The cue sheet \"w.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
       "geometry and cannot be mounted."},
      {"m.cue", data("a.bin") + audio("b.bin"),
       "The cue sheet \"m.cue\" references files that are not next to it: \"a.bin\", \"b.bin\"."},
      {"n.cue", "REM nothing\n", "The cue sheet \"n.cue\" names no FILE."},
  };
  for (const Case& c : cases) {
    const std::string sheet = cue(c.name, c.text);
    const DiscPathResolution r = resolve_disc_path(sheet);
    EXPECT_EQ(r.note, c.note);
    EXPECT_EQ(r.mount_path, sheet);
    EXPECT_FALSE(r.via_cue || r.fell_back_to_data_file);
  }
  // A sheet that cannot be read at all.
  const std::string folder = dir_.file("f.cue");
  fs::create_directory(folder);
  EXPECT_EQ(resolve_disc_path(folder).note, "The cue sheet \"f.cue\" could not be read.");
}

TEST_F(DiscPath, OtherExtensionsAreMountedAsGiven) {
  const std::string mdf = put("g.mdf");
  cue("g.cue", data("g.mdf"));
  const DiscPathResolution r = resolve_disc_path(mdf);
  EXPECT_EQ(r.mount_path, mdf);
  EXPECT_FALSE(r.via_cue);
}

}  // namespace
