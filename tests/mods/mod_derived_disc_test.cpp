// Derived discs through Debian's xdelta3 (deltas made by `xdelta3 -e -s`),
// and through small decoder scripts that fail in the ways a decoder can.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "mods/mod_derived_disc.h"
#include "mods/mod_files.h"
#include "tests/mods/mod_disc_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;

// Runs prepare_derived_disc and find_xdelta_decoder against real files and real child processes.
// The fixture first writes a stock disc and encodes a delta to a changed image; prepare() then
// hands the mods root, plan digest, delta record and a stock path to the code under test. Tests
// steer the choice of decoder through PSXBRENMARK_XDELTA3 and PATH, which have to be set before
// prepare() is called. The outcome is read from the returned path, the error text and what is left
// in the cache folder.
constexpr const char* kXdelta3 = "/usr/bin/xdelta3";

// Sets (or unsets, for null) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because setenv may invalidate the string getenv
    // returned. The comma puts both assignments under the if, and had_ tells a variable that was
    // empty from one that was not set.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // Objects in one scope are destroyed in reverse order, so overrides set up one after another
  // unwind to the state before the first.
  ~ScopedEnv() { had_ ? setenv(name_.c_str(), old_.c_str(), 1) : unsetenv(name_.c_str()); }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// An install folder with a mods root, a stock disc and a package's delta
// that changes some of its bytes.
class DerivedDisc : public ::testing::Test {
 protected:
  // The order matters: the stock file must exist before make_delta can encode against it, and the
  // stock bytes are kept in memory to prove later that the file did not change.
  void SetUp() override {
    install_ = dir_.path() + "/install";
    root_ = install_ + "/mods";
    fs::create_directories(root_);
    stock_raw_ = mod_disc::raw_image(16);
    // write_disc returns an empty path when chdman fails, which stops the test here. The cue and
    // CHD it also makes are used by the test of what the decoder is given.
    ASSERT_NE(mod_disc::write_disc(dir_.path(), "stock", stock_raw_, true), "");
    stock_ = dir_.file("stock.bin");
    derived_raw_ = stock_raw_;
    // Eleven bytes give way to twelve and one sector follows at the end, so the target is 37632 +
    // 1 + 2352 = 39985 bytes, a size that cannot be confused with the stock image.
    derived_raw_.replace(5000, 11, "mod was here");
    derived_raw_ += std::string(2352, 'M');
    disc_ = make_delta(stock_, derived_raw_);
  }

  // The delta from source to target bytes, described as a plan entry.
  ModResolution::DerivedDisc make_delta(const std::string& source, const std::string& target) {
    const std::string target_path = dir_.file("target.tmp");
    // The counter gives every delta its own file, so a test can make a second one without
    // overwriting the first.
    const std::string patch = dir_.file("pkg/delta" + std::to_string(++deltas_) + ".vcdiff");
    fs::create_directories(dir_.file("pkg"));
    psx_test::write_file(target_path, target);
    const psx_test::RunResult r = psx_test::run_process(kXdelta3, {"-e", "-f", "-s", source, target_path, patch});
    // EXPECT and not ASSERT, because gtest's fatal checks can only be used in functions returning
    // void.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    fs::remove(target_path);
    ModResolution::DerivedDisc d;
    d.kind = "vcdiff";
    d.patch = patch;
    d.patch_sha256 = fingerprint_text(psx_test::read_file(patch));
    // Size and digest come from the wanted bytes, not from a decoder run, so they judge the
    // decoder's output independently.
    d.output_size = target.size();
    d.output_sha256 = fingerprint_text(target);
    d.package = "pkg";
    return d;
  }

  // Reads plan_ and disc_ at the time of the call, so a test changes those members first and then
  // calls this.
  fs::path prepare(std::string& error, const fs::path& stock) {
    return prepare_derived_disc(root_, plan_, disc_, stock, error);
  }

  // A decoder script in the install folder.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = dir_.file(name);
    psx_test::write_file(path, "#!/bin/sh\n" + body + "\n");
    // Without the execute bit the kernel refuses to start the script, whatever its first line
    // says.
    chmod(path.c_str(), 0755);
    return path;
  }

  // Names must be given sorted, since directory order is unspecified and the lists are compared
  // element by element. The cache folder has to exist, or the iterator throws.
  bool cache_holds_only(const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(root_ + "/cache")) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found == names;
  }

  psx_test::TempDir dir_;
  std::string install_, root_, stock_, stock_raw_, derived_raw_;
  // Also the name of the cached file, cache/<plan_>.bin, so a new value here means a new cache
  // entry.
  std::string plan_ = fingerprint_text("plan");
  ModResolution::DerivedDisc disc_;
  int deltas_ = 0;
};

TEST_F(DerivedDisc, BuiltOnceThenReusedLeavingTheStockImageAlone) {
  ScopedEnv decoder("PSXBRENMARK_XDELTA3", kXdelta3);
  // Taken before the build, to compare the modification time afterwards.
  struct stat before {};
  ASSERT_EQ(stat(stock_.c_str(), &before), 0);
  std::string error;
  testing::internal::CaptureStdout();
  const fs::path built = prepare(error, stock_);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string final_path = root_ + "/cache/" + plan_ + ".bin";
  ASSERT_EQ(built, fs::path(final_path)) << error;
  EXPECT_EQ(psx_test::read_file(final_path), derived_raw_);
  EXPECT_EQ(out, "psxbrenmark: building derived disc for pkg...\npsxbrenmark: cached derived disc " + final_path + "\n");
  EXPECT_TRUE(cache_holds_only({plan_ + ".bin"})) << "no temporary left";

  // Capturing again isolates the second call, whose silence shows that nothing was built.
  testing::internal::CaptureStdout();
  EXPECT_EQ(prepare(error, stock_), fs::path(final_path));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a cache hit prints nothing";

  struct stat after {};
  ASSERT_EQ(stat(stock_.c_str(), &after), 0);
  EXPECT_EQ(psx_test::read_file(stock_), stock_raw_);
  // A rewrite with identical bytes would pass the content check above but move the modification
  // time, so both its parts are compared.
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(DerivedDisc, ACachedFileIsTrustedByItsSizeAlone) {
  ScopedEnv decoder("PSXBRENMARK_XDELTA3", kXdelta3);
  const std::string final_path = root_ + "/cache/" + plan_ + ".bin";
  fs::create_directories(root_ + "/cache");
  // Same length as the derived image but all 'o', so it could not pass the output digest. Getting
  // it back unchanged shows that a cache hit compares the size only.
  const std::string other(derived_raw_.size(), 'o');
  psx_test::write_file(final_path, other);
  std::string error;
  EXPECT_EQ(prepare(error, stock_), fs::path(final_path));
  EXPECT_EQ(psx_test::read_file(final_path), other) << "the right size is used unchanged";

  // Five bytes against the expected 39985 force a rebuild over the existing file.
  psx_test::write_file(final_path, "short");
  EXPECT_EQ(prepare(error, stock_), fs::path(final_path)) << error;
  EXPECT_EQ(psx_test::read_file(final_path), derived_raw_) << "a wrong size is rebuilt";
}

TEST_F(DerivedDisc, TheDecoderIsGivenTheStockDataFile) {
  ScopedEnv decoder("PSXBRENMARK_XDELTA3", kXdelta3);
  std::string error;
  // A cue sheet's delta is made against its data file.
  EXPECT_EQ(prepare(error, dir_.file("stock.cue")), fs::path(root_ + "/cache/" + plan_ + ".bin")) << error;
  // A CHD is given to the decoder as it is.
  disc_ = make_delta(dir_.file("stock.chd"), derived_raw_);
  // Under the old plan digest the file built above would have the right size and be reused, and
  // the CHD delta would never be decoded.
  plan_ = fingerprint_text("chd plan");
  EXPECT_EQ(prepare(error, dir_.file("stock.chd")), fs::path(root_ + "/cache/" + plan_ + ".bin")) << error;
  EXPECT_EQ(psx_test::read_file(root_ + "/cache/" + plan_ + ".bin"), derived_raw_);
}

TEST_F(DerivedDisc, FoundBesideTheExecutableElseOnPath) {
  std::string error;
  {
    ScopedEnv empty("PSXBRENMARK_XDELTA3", "");
    // Points PATH at a folder without a decoder, so only the link in the install folder can be
    // found. The temporary string may die after this line because setenv copies it.
    ScopedEnv path("PATH", dir_.path().c_str());
    // The install folder is the parent of root_, which is how the lookup gets there from the mods
    // root.
    fs::create_symlink(kXdelta3, install_ + "/xdelta3");
    EXPECT_EQ(find_xdelta_decoder(root_, error), fs::path(install_ + "/xdelta3"));
    EXPECT_NE(prepare(error, stock_), fs::path()) << error;
    fs::remove(install_ + "/xdelta3");
    // With the link gone and nothing on PATH the search comes back empty, and the message names
    // the place in the install folder.
    EXPECT_EQ(find_xdelta_decoder(root_, error), fs::path());
    EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + install_ + "/xdelta3");
  }
  {
    ScopedEnv unset("PSXBRENMARK_XDELTA3", nullptr);
    // The first entry does not exist, so the search has to go on to the second.
    ScopedEnv path("PATH", "/nowhere:/usr/bin");
    EXPECT_EQ(find_xdelta_decoder(root_, error), fs::path(kXdelta3));
  }
  {
    ScopedEnv missing("PSXBRENMARK_XDELTA3", dir_.file("none").c_str());
    // The first block left a finished image of the right size in the cache; removing it forces a
    // build, which needs the decoder.
    fs::remove_all(root_ + "/cache");
    EXPECT_EQ(prepare(error, stock_), fs::path());
    EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + dir_.file("none"));
  }
}

TEST_F(DerivedDisc, DecoderFailuresLeaveNoTemporary) {
  const std::string size = std::to_string(derived_raw_.size());
  // The scripts write to $7 because the decoder is called with -f -n -d -s, the source, the patch
  // and then the output. zeros.sh writes exactly the expected size, so only the digest can reject
  // it. Exit status 300 keeps its low eight bits, 300 - 256 = 44. In flood.sh, exec makes head the
  // decoder process itself, so the signal ends that process rather than a child whose status the
  // shell would pass on.
  const struct {
    const char* name;
    std::string decoder;
    std::string message;
  } cases[] = {
      {"exit 1", script("fail.sh", "exit 1"), "trusted xdelta3 decoder failed with exit code 1"},
      {"exit 300 mod 256", script("fail44.sh", "exit 300"), "trusted xdelta3 decoder failed with exit code 44"},
      {"killed by a signal", script("kill.sh", "kill -KILL $$"), "trusted xdelta3 decoder failed with exit code 1"},
      {"wrong digest", script("zeros.sh", "head -c " + size + " /dev/zero > \"$7\""), "pkg: derived disc checksum failed"},
      {"wrong size", script("short.sh", "printf abc > \"$7\""), "pkg: derived disc has the wrong output size"},
      // Stopped by the size limit (SIGXFSZ): the disk is never filled.
      {"too much", script("flood.sh", "exec head -c 100000000 /dev/zero > \"$7\""),
       "trusted xdelta3 decoder failed with exit code 1"},
  };
  for (const auto& c : cases) {
    ScopedEnv decoder("PSXBRENMARK_XDELTA3", c.decoder.c_str());
    std::string error;
    EXPECT_EQ(prepare(error, stock_), fs::path()) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
    // An empty list still requires the cache folder to exist, but with nothing in it.
    EXPECT_TRUE(cache_holds_only({})) << c.name;
  }
}

TEST_F(DerivedDisc, TheDecoderGetsNoDescriptorButTheStandardOnes) {
  const int leaked = open("/dev/null", O_RDONLY);  // inheritable on purpose
  // Descriptors 0 to 2 are the standard ones, so a lower number would make the check in the script
  // meaningless.
  ASSERT_GE(leaked, 3);
  // Each check has its own exit status, which would show up in the error text: 7 for the leaked
  // descriptor, 8 for standard input, 9 for the arguments. When all pass, the script becomes the
  // real decoder with the same arguments.
  const std::string checks = "[ -e /proc/$$/fd/" + std::to_string(leaked) +
                             " ] && exit 7\n[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] || exit 8\n"
                             "[ \"$1 $2 $3 $4\" = \"-f -n -d -s\" ] || exit 9\nexec " + std::string(kXdelta3) +
                             " \"$@\"";
  ScopedEnv decoder("PSXBRENMARK_XDELTA3", script("checked.sh", checks).c_str());
  std::string error;
  EXPECT_NE(prepare(error, stock_), fs::path()) << error;
  close(leaked);
}

TEST_F(DerivedDisc, RefusedBeforeTheDecoderRuns) {
  const std::string not_executable = dir_.file("plain");
  psx_test::write_file(not_executable, "#!/bin/sh\nexit 0\n");
  // Mode 0644 has no execute bit, so starting it fails with EACCES, the 13 in the message. Had it
  // run, it would have exited with 0.
  chmod(not_executable.c_str(), 0644);
  {
    ScopedEnv decoder("PSXBRENMARK_XDELTA3", not_executable.c_str());
    std::string error;
    EXPECT_EQ(prepare(error, stock_), fs::path());
    EXPECT_EQ(error, "cannot start trusted xdelta3 decoder (error 13)");
  }
  ScopedEnv decoder("PSXBRENMARK_XDELTA3", kXdelta3);
  std::string error;
  EXPECT_EQ(prepare(error, ""), fs::path());
  EXPECT_EQ(error, "pkg: derived disc needs a stock disc image");
  // A sheet without a FILE line names no data file, so there is no source to hand to the decoder.
  psx_test::write_file(dir_.file("empty.cue"), "REM\n");
  EXPECT_EQ(prepare(error, dir_.file("empty.cue")), fs::path());
  EXPECT_EQ(error, "disc CUE has no source file: " + dir_.file("empty.cue"));

  // The delta on disk is unchanged; only the recorded digest differs, and that is enough to refuse
  // it.
  disc_.patch_sha256 = fingerprint_text("another delta");
  EXPECT_EQ(prepare(error, stock_), fs::path());
  EXPECT_EQ(error, "pkg: derived-disc patch checksum failed");
  // A patch that does not exist is reported in the same words as one that does not match.
  disc_.patch = dir_.file("pkg/missing.vcdiff");
  EXPECT_EQ(prepare(error, stock_), fs::path());
  EXPECT_EQ(error, "pkg: derived-disc patch checksum failed");
}

}  // namespace
