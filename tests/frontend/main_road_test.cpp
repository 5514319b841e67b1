// The real executable's whole road, run as a child in a fresh install
// folder: the product (no BIOS or game code linked) and the test flavour
// (the TESTBIOS unit linked in) booting fixture ROMs and the demo disc.
// Reports run headless or without a display, so no message box waits.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/hash.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// Names taken out of the child's environment for a run, so that the settings of the shell running
// the tests cannot change the result. Several tests give some of them back through env while they
// stay in this list, which works because env wins over the removal.
const std::vector<std::string> kNoDisplay = {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER",
                                             "PSX_BIOS_HLE", "PSX_LAUNCHER_BOOT_TIMING", "LNG_BOOT_TIMING"};

std::string demo_dir(const char* disc) { return std::string(PSX_DEMO_DIR) + "/" + disc; }
std::string rom(const char* name) { return psx_test::guest_rom(name); }

// The executable copied into <tmp>/install, run from <tmp>/work.
class Install {
 public:
  // A nested install_rel such as "shared/install" also gives the executable's folder a parent
  // inside the temporary folder, which a test can fill or change the mode of. The copy gives each
  // Install an executable folder of its own, where the program's settings, disc.cfg and mods end
  // up.
  explicit Install(const std::string& exe, const std::string& install_rel = "install") {
    install_ = dir_.path() + "/" + install_rel;
    work_ = dir_.path() + "/work";
    fs::create_directories(install_);
    fs::create_directories(work_);
    fs::create_directories(dir_.path() + "/xdg");
    // The XDG rules ask for a runtime folder with mode 0700, and owner_all sets exactly that in
    // place of what the umask left.
    fs::permissions(dir_.path() + "/xdg", fs::perms::owner_all);
    exe_ = install_ + "/psxbrenmark";
    fs::copy_file(exe, exe_);
  }

  // A run without a display unless the environment gives one back.
  psx_test::RunResult run(const std::vector<std::string>& args, Env env = {},
                          std::vector<std::string> unset = kNoDisplay) const {
    // emplace adds the value when the key is absent, so a test that passes its own XDG_RUNTIME_DIR
    // keeps it.
    env.emplace("XDG_RUNTIME_DIR", dir_.path() + "/xdg");  // keeps SDL's display probes quiet
    return psx_test::run_process(exe_, args, env, work_, unset);
  }

  // A run that cannot write where the file modes forbid it, as a user
  // other than root: as root, without the capabilities that override them.
  psx_test::RunResult run_unprivileged(const std::vector<std::string>& args, Env env = {}) const {
    // For an ordinary user the file modes already hold, so a plain run is enough. Root passes over
    // them by capability, and the bounding set limits what a root process has after exec, so
    // dropping both there makes a 0555 folder refuse writes.
    if (geteuid() != 0) return run(args, env);
    env.emplace("XDG_RUNTIME_DIR", dir_.path() + "/xdg");
    // The "--" ends setpriv's own options. Without it the program's arguments, such as --headless,
    // could be taken for options of setpriv.
    std::vector<std::string> all = {"--bounding-set=-dac_override,-dac_read_search", "--", exe_};
    all.insert(all.end(), args.begin(), args.end());
    return psx_test::run_process("/usr/bin/setpriv", all, env, work_, kNoDisplay);
  }

  // run() that kills a child still running after timeout_ms.
  psx_test::RunResult run_limited(const std::vector<std::string>& args, int timeout_ms) const {
    const Env env = {{"XDG_RUNTIME_DIR", dir_.path() + "/xdg"}};
    // The predicate stays false, so the signal comes from the timeout alone. SIGKILL cannot be
    // caught or blocked, so even a child stuck opening a FIFO ends.
    return psx_test::run_process_signalled(exe_, args, env, work_, kNoDisplay, [] { return false; }, SIGKILL,
                                           timeout_ms);
  }

  const std::string& root() const { return dir_.path(); }
  const std::string& install() const { return install_; }
  const std::string& work() const { return work_; }
  std::string work_file(const std::string& name) const { return work_ + "/" + name; }

 private:
  // Every run of one Install shares these folders. What one run leaves in install or work is there
  // for the next, which the tests of saved options and of the cached disc depend on, and a second
  // run's exit trace takes the place of the first one's.
  psx_test::TempDir dir_;
  std::string install_, work_, exe_;
};

std::string product() { return psx_test::product_exe(); }
std::string flavour() { return PSX_TESTBIOS_EXE; }

// Each of the lines appears in text, in this order.
::testing::AssertionResult lines_in_order(const std::string& text, const std::vector<std::string>& lines) {
  // The search position moves past each match, newline included, so a line listed twice must occur
  // twice. Other lines may stand between the listed ones. The newline ties a match to the end of a
  // line but not to its start, so an entry may be just the last part of a line.
  size_t at = 0;
  for (const std::string& l : lines) {
    const size_t found = text.find(l + "\n", at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing, or out of order: " << l;
    at = found + l.size() + 1;
  }
  return ::testing::AssertionSuccess();
}

// The demo's result words: the stack words at and above the final sp.
struct DemoResult {
  // Set when word 0 holds the demo's marker value. The other fields mean something only when this
  // is true.
  bool present = false;
  uint32_t primes = 0, largest = 0, crc = 0, vblanks = 0, kcalls = 0, shell_runs = 0;
};

// The hex number after key in text (from at), or 0.
uint32_t hex_after(const std::string& text, const std::string& key, size_t* at) {
  // The search starts at *at, and *at is left on the first digit when the key is found. When it is
  // not, *at becomes npos, which is how a caller tells a missing key from a value of 0. A later
  // call with that npos finds nothing either.
  const size_t found = text.find(key, *at);
  if (found == std::string::npos) {
    *at = std::string::npos;
    return 0;
  }
  *at = found + key.size();
  // Eight hex digits are the most a 32-bit value needs. stoul stops at the first character that is
  // not a hex digit, so a shorter number followed by a quote is read correctly too.
  return static_cast<uint32_t>(std::stoul(text.substr(*at, 8), nullptr, 16));
}

DemoResult demo_result(const std::string& trace) {
  DemoResult r;
  const std::vector<uint32_t> words = psx_test::demo_result_words(trace);
  // Word i lies 4 * i bytes above the final sp, so the prime count in word 1 is at sp + 4. Word 4
  // is not kept.
  auto word = [&](int i) { return words[static_cast<size_t>(i)]; };
  r.present = word(0) == 0x44535850u;
  r.primes = word(1);
  r.largest = word(2);
  r.crc = word(3);
  r.vblanks = word(5);
  r.kcalls = word(6);
  r.shell_runs = word(7);
  return r;
}

// What the host computes for the demo's sieve and message.
void expect_host_results(const DemoResult& r) {
  // A failed ASSERT returns from this helper but not from the test that called it. It spares the
  // reader a row of misleading mismatches when the marker word is missing.
  ASSERT_TRUE(r.present) << "no results in the exit trace";
  // There are 41538 primes below 500000, and the largest of them is 499979. Both must change
  // together if the demo's sieve limit does.
  EXPECT_EQ(r.primes, 41538u);
  EXPECT_EQ(r.largest, 499979u);
  const std::string message = "Hello from the R3000A interpreter";
  // The guest's checksum is compared with one computed here over the same 33 characters, without a
  // terminating zero, so one wrong byte on the way from the disc to the guest shows up.
  EXPECT_EQ(r.crc, crc32_compute(message.data(), message.size()));
  EXPECT_EQ(r.kcalls, 1u);
  // The exact count differs between NTSC and PAL runs, so this helper asks for no more than a
  // count above zero. The tests that need more compare two runs.
  EXPECT_GT(r.vblanks, 0u);
}

// No --disc is passed: the game.toml in the demo folder names the disc itself. The discboot ROM is
// the one the runs report as TESTBIOS-CD.
std::vector<std::string> demo_args(const char* disc) {
  return {"--headless", "--game", demo_dir(disc) + "/game.toml", "--bios", rom("discboot")};
}

TEST(MainRoad, ProductStopsWithTheSetupHostReport) {
  Install in(product());
  const psx_test::RunResult r = in.run({});
  EXPECT_EQ(r.exit_code, 1);
  // The whole error output is compared, not just a part of it, so an extra warning line at
  // start-up fails this test as well.
  EXPECT_EQ(r.err,
            "psxbrenmark: main() entered\n"
            "Setup host — finish Generate & rebuild: This executable is the first-run setup host (no game/BIOS code "
            "linked).\n\nUse Generate & rebuild in the launcher. After that succeeds, open this same shortcut again — "
            "it starts the game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
            "build-release/<game>.exe directly.\n"
            "psxbrenmark: no BIOS selected; exiting.\n");
}

TEST(MainRoad, GameTomlInAFolderOthersMayWriteIsNotUsed) {
  // With umask 022 new folders get mode 0755, so no folder made here is writable by others until
  // the chmod below opens exactly one of them. The umask belongs to the whole process and is put
  // back at once, or later tests would inherit it.
  const mode_t old = umask(022);
  Install in(product(), "shared/install");
  umask(old);
  const std::string shared = in.root() + "/shared";
  // The text is deliberately invalid TOML. If the program read the file in spite of its folder,
  // the parse would fail and "failed to load" would appear, which the last check looks for.
  ASSERT_TRUE(psx_test::write_file(shared + "/game.toml", "not even TOML ["));
  // chmod sets the mode as given, without the umask. The open folder is the parent of the
  // executable's folder, so this covers a game.toml found by looking upwards.
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  const psx_test::RunResult r = in.run({"--headless"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(lines_in_order(r.err, {"psxbrenmark: not using " + shared + "/game.toml: its folder is writable by "
                                     "other users",
                                     "psxbrenmark: no BIOS selected; exiting."}))
      << r.err;
  EXPECT_EQ(r.err.find("failed to load"), std::string::npos) << "the run goes on without it";
}

TEST(MainRoad, StartUpStopsWithTheirMessages) {
  Install in(flavour());
  const std::string canonical = psx_test::read_file(rom("canonical"));
  std::string changed = canonical;
  // Flipping one bit keeps the size at 524288 bytes, so a check of the size alone would accept
  // this image and just its contents can give it away.
  changed[0x10010] ^= 0x40;
  ASSERT_TRUE(psx_test::write_file(in.work_file("changed.bin"), changed));
  // Eight hex digits and the terminating zero. The format pads with zeros, so a checksum with a
  // small value still has the eight digits the message shows.
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", crc32_compute(changed.data(), changed.size()));
  // 4096 equal bytes have no CHD signature at their start, so the file exists and can be opened
  // but cannot be decoded.
  ASSERT_TRUE(psx_test::write_file(in.work_file("broken.chd"), std::string(4096, '\x5A')));
  // A game with no disc of its own (outside the working folder, where it
  // would be found without --game).
  const std::string no_disc = in.root() + "/no_disc.toml";
  ASSERT_TRUE(psx_test::write_file(no_disc, "[game]\nname = \"No Disc\"\nexe = \"" + demo_dir("disc") +
                                                "/vol/PSXDEMO.EXE\"\n\n[recompiler]\nseeds = \"s.toml\"\n"));
  const std::string picker_title = "'PSXBrenmark — Step 1 of 2: select PlayStation BIOS (TESTBIOS (512 KB), "
                                   "TESTBIOS-CD (512 KB))'";
  const std::string broken_game = in.root() + "/broken.toml";
  ASSERT_TRUE(psx_test::write_file(broken_game, "[game]\nname = \"Broken\"\n"));
  ASSERT_TRUE(psx_test::write_file(in.work_file("plain"), "x"));
  const struct Case {
    const char* name;
    std::vector<std::string> args;
    Env env;
    // The end of the expected error output. Lines printed earlier in the start-up are not
    // compared, but nothing may follow the stop message.
    std::string err_tail;
  } cases[] = {
      {"a BIOS with one byte changed",
       {"--headless", "--bios", in.work_file("changed.bin")},
       {},
       std::string("BIOS Mismatch: That BIOS (524288 bytes, CRC32 ") + crc +
           ") is not an image this build was compiled from.\n\nThis build accepts: TESTBIOS (512 KB), TESTBIOS-CD (512 "
           "KB)\n\nThe compiled-in code would execute against mismatched data and crash.\n"
           "psxbrenmark: no BIOS selected; exiting.\n"},
      {"no BIOS",
       {"--headless"},
       {},
       "psxbrenmark: headless — cannot prompt for " + picker_title +
           ".\n  Supply it on the command line:  --bios <path>   (or set it in game.toml).\n"
           "psxbrenmark: no BIOS selected; exiting.\n"},
      {"no disc with a game.toml",
       {"--headless", "--game", no_disc, "--bios", rom("canonical")},
       {},
       "psxbrenmark: headless — cannot prompt for 'No Disc — Step 2 of 2: select No Disc disc image (.cue / .bin / "
       ".img / .iso / .car / .chd)'.\n  Supply it on the command line:  --disc <path>   (or set it in "
       "game.toml).\npsxbrenmark: no disc image selected; exiting.\n"},
      {"a corrupt --disc, with no fallback to the game's own disc",
       {"--headless", "--game", demo_dir("disc") + "/game.toml", "--bios", rom("discboot"), "--disc",
        in.work_file("broken.chd")},
       {},
       "Disc Image Not Found: Could not open or decode the CHD disc image.\n\nSelected path:\n" +
           in.work_file("broken.chd") + "\npsxbrenmark: no disc image selected; exiting.\n"},
      {"a broken game.toml",
       {"--headless", "--game", broken_game, "--bios", rom("canonical")},
       {},
       "psxbrenmark: failed to load --game " + broken_game + ": " + broken_game + ": [game] missing 'exe' or 'rom' "
       "field\n"},
      {"--memcard-dir under a file",
       {"--headless", "--bios", rom("canonical"), "--memcard-dir", in.work_file("plain") + "/cards"},
       {},
       "psxbrenmark: cannot create --memcard-dir " + in.work_file("plain") + "/cards: Not a directory\n"},
      {"--netplay on the demo disc",
       {"--headless", "--game", demo_dir("disc") + "/game.toml", "--bios", rom("discboot"), "--netplay"},
       {},
       "psxbrenmark: netplay start failed (-1) — built without brenmark-net, or bind/peer invalid (slot=0 "
       "bind=0.0.0.0:7777 peer=)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const psx_test::RunResult r = in.run(c.args, c.env);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // This has to be an ASSERT. With output shorter than the expected tail, the unsigned
    // subtraction below would wrap round to a huge position and substr would throw instead of
    // giving a readable failure.
    ASSERT_GE(r.err.size(), c.err_tail.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.err_tail.size()), c.err_tail) << r.err;
    // Runs that reach the guest leave this trace in the working folder. The cases share one
    // Install, so a trace left by an earlier case would also be noticed here.
    EXPECT_FALSE(psx_test::file_exists(in.work_file("psx_cps_exit_trace.json"))) << "no guest ran";
  }
}

// A game.toml nobody named, empty or without [game], found by the start-up:
// the run ends naming the file and where it was found, never --game.
TEST(MainRoad, AFoundGameTomlThatCannotBeLoadedIsNamedWithWhereItWasFound) {
  // The nested path gives the executable's folder a parent, "up", that the third case can put a
  // game.toml in.
  Install in(flavour(), "up/install");
  const std::string up = in.root() + "/up";
  const struct {
    const char* name;
    std::string file, found_in, text;
  } cases[] = {
      {"empty, in the executable's folder", in.install() + "/game.toml", "the executable's folder", ""},
      {"without [game], in the working directory", in.work_file("game.toml"), "the working directory",
       "[video]\nsupersampling = 2\n"},
      {"empty, above the executable's folder", up + "/game.toml", "a folder above the executable's", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(psx_test::write_file(c.file, c.text));
    const psx_test::RunResult r = in.run({"--headless", "--bios", rom("canonical")});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // The path is expected twice: once in the start-up's sentence with the place where the file
    // was found, and once more at the head of the loader's own message.
    EXPECT_TRUE(lines_in_order(r.err, {"Game configuration not loaded: could not load " + c.file + ", found in " +
                                       c.found_in + ": " + c.file + ": missing [game] (or [program]) block"}))
        << r.err;
    EXPECT_EQ(r.err.find("--game"), std::string::npos) << r.err;
    // The next case must find its own file and no other. A game.toml left behind in one of the
    // three places could be found first and reported instead.
    fs::remove(c.file);
  }
}

TEST(MainRoad, BrokenSettingsAreSetAsideAndTheRunGoesOn) {
  Install in(flavour());
  const std::string settings = in.install() + "/settings.toml";
  // The [audio header is left unclosed, so the file as a whole cannot be parsed even though its
  // [video] part is well formed.
  ASSERT_TRUE(psx_test::write_file(settings, "[video]\nrenderer = \"software\"\n[audio\n"));
  // With ".bad" already taken, the file just set aside has to get the next free name, ".bad.2".
  // The checks at the end make sure that the older copy keeps its contents.
  ASSERT_TRUE(psx_test::write_file(settings + ".bad", "an older broken file"));
  const psx_test::RunResult r = in.run({"--headless", "--bios", rom("canonical")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Settings file ignored: settings.toml could not be read, so ALL settings in it were "
                       "ignored this run (renderer, BIOS/disc paths, memory cards, everything).\n\nReason: "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("The file was kept as:\n" + settings + ".bad.2\n"), std::string::npos) << r.err;
  // The broken file is moved, not copied, so the next start does not meet it again.
  EXPECT_FALSE(psx_test::file_exists(settings));
  EXPECT_EQ(psx_test::read_file(settings + ".bad"), "an older broken file");
  EXPECT_EQ(psx_test::read_file(settings + ".bad.2"), "[video]\nrenderer = \"software\"\n[audio\n");
}

TEST(MainRoad, GameOptionValueIsSavedAtExit) {
  Install in(flavour());
  // The demo's game.toml names its files by absolute paths: a copy works
  // beside a game_options.toml of its own.
  const std::string game = in.root() + "/game/game.toml";
  std::filesystem::create_directories(in.root() + "/game");
  ASSERT_TRUE(psx_test::write_file(game, psx_test::read_file(demo_dir("disc") + "/game.toml")));
  const std::vector<std::string> args = {"--headless", "--game", game, "--bios", rom("discboot")};
  // This first run serves to learn the final stack pointer. The second run has the same arguments
  // and must end with the same sp, or the address written into game_options.toml would point at
  // something else.
  ASSERT_EQ(in.run(args).exit_code, 0);
  size_t at = 0;
  const uint32_t sp = hex_after(psx_test::read_file(in.work_file("psx_cps_exit_trace.json")), "\"final_sp\": \"0x", &at);
  // npos means that the trace has no final_sp. Without this stop the test would go on with sp = 0
  // and build an option for address 4.
  ASSERT_NE(at, std::string::npos);

  // The demo leaves its prime count (41538) in the halfword at sp + 4.
  char option[160];
  // The count is word 1 of the results, hence sp + 4. It is 41538, or 0xA242, which is below
  // 65536, and the guest is little-endian, so the two bytes at that address hold the whole value.
  std::snprintf(option, sizeof option, "[[option]]\nname = \"primes\"\naddr = \"%08X\"\nsize = 2\n", sp + 4);
  ASSERT_TRUE(psx_test::write_file(in.root() + "/game/game_options.toml", option));
  // The values are kept beside the executable, while the list of options is read from beside the
  // game.toml.
  const std::string values = in.install() + "/game.options";
  const psx_test::RunResult r = in.run(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("psxbrenmark: game options persistence armed (1 field(s)) -> " + values + "\n"),
            std::string::npos)
      << r.out;
  const std::string saved =
      "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\nprimes=41538\n";
  EXPECT_EQ(psx_test::read_file(values), saved);

  // A run that ends after the exit handlers are in place but before the guest
  // runs (the netplay refusal) leaves the saved values alone.
  std::vector<std::string> netplay = args;
  // This is the same refusal as the netplay case of the start-up test. Saving at that point would
  // write whatever the guest's memory holds before the demo has run, in place of 41538.
  netplay.push_back("--netplay");
  EXPECT_EQ(in.run(netplay).exit_code, 1);
  EXPECT_EQ(psx_test::read_file(values), saved);
}

TEST(MainRoad, UnknownVideoDriverStopsAtSdlInit) {
  Install in(flavour());
  // There is no --headless here, so SDL's video start-up is really reached. With the launcher
  // skipped, the game's own SDL_Init is what meets the unknown driver name.
  const psx_test::RunResult r =
      in.run({"--bios", rom("canonical")}, {{"SDL_VIDEODRIVER", "no-such-driver"}, {"PSX_NO_LAUNCHER", "1"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("SDL_Init failed: "), std::string::npos) << r.err;
}

// --launcher runs the launcher even headless; on the dummy video driver its
// window cannot open (its one line says why), so the game runs with the
// settings as they were and nothing is written. Without --launcher that
// driver skips it silently.
TEST(MainRoad, LauncherWithoutAWindowLeavesTheRunAndItsFilesAlone) {
  Install in(flavour());
  // Both passes use one Install, so a settings or config file written by the forced launcher would
  // still be there for the checks of the second pass.
  for (const bool forced : {true, false}) {
    std::vector<std::string> args = {"--headless", "--bios", rom("canonical")};
    if (forced) args.insert(args.begin(), "--launcher");
    const psx_test::RunResult r = in.run(args, {{"SDL_VIDEODRIVER", "dummy"}, {"PSX_LAUNCHER_BOOT_TIMING", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("psxbrenmark runtime: execution completed, PC=0x00000000\n"), std::string::npos) << r.out;
    // One comparison covers both passes: the mark must be present when the launcher is forced and
    // absent when it is not.
    EXPECT_EQ(r.err.find("host:before_run_window") != std::string::npos, forced) << r.err;
    EXPECT_EQ(r.err.find("[launcher] SDL_CreateWindow failed: ") != std::string::npos, forced) << r.err;
    // The first and the last occurrence are the same place, so the tag is there at most once. When
    // it is missing both searches give npos, and the check holds for the silent pass too.
    EXPECT_EQ(r.err.find("[launcher]") == r.err.rfind("[launcher]"), true) << r.err;
    for (const char* f : {"settings.toml", "bios.cfg", "disc.cfg"}) {
      EXPECT_FALSE(fs::exists(in.install() + "/" + f)) << f;
    }
  }
}

TEST(MainRoad, CanonicalRomWithoutDiscRunsToItsEnd) {
  Install in(flavour());
  // Without a game.toml no disc is asked for. The same ROM with a game that has no disc stops at
  // the disc prompt instead, as the start-up test shows.
  const psx_test::RunResult r = in.run({"--headless", "--bios", rom("canonical")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The 28 characters are the whole first line with its newline, so nothing may be printed to the
  // error output before it.
  EXPECT_EQ(r.err.substr(0, 28), "psxbrenmark: main() entered\n");
  EXPECT_TRUE(lines_in_order(
      r.out, {"psxbrenmark runtime: loading BIOS from " + rom("canonical"),
              "psxbrenmark: renderer backend requested: software", "psxbrenmark: headless frontend enabled",
              "psxbrenmark: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=TESTBIOS",
              "psxbrenmark runtime: executing from PC=0xBFC00000",
              "psxbrenmark: thread scheduler = HLE (deterministic TCB) (PSX_HLE_SCHEDULER)",
              "psxbrenmark runtime: execution completed, PC=0x00000000"}))
      << r.out;
  // The search text ends at "dirty_insns=": the two slice counters must be zero, but the number of
  // interpreted instructions is left open.
  EXPECT_NE(r.out.find("psxbrenmark runtime: [slice diag] slice_fired=0 slice_irq_taken=0 dirty_insns="),
            std::string::npos);
  const std::string trace = psx_test::read_file(in.work_file("psx_cps_exit_trace.json"));
  // These 29 characters reach to the comma after the first value, so final_pc must be the first
  // key of the trace and must be zero.
  EXPECT_EQ(trace.substr(0, 29), "{\n  \"final_pc\": \"0x00000000\",");
}

// After a relaunch the working folder is the project root, which others may
// write to: a link or a FIFO planted at a report's name or at its old
// ".tmp" name is replaced or left alone, never followed or waited on.
TEST(MainRoad, ReportsReplaceLinksAndFifosPlantedAtTheirNames) {
  const char* const reports[] = {"psx_cps_exit_trace.json", "psx_last_run_report.json", "psx_freeze_heartbeat.json"};
  for (bool fifo_at_name : {false, true}) {
    SCOPED_TRACE(fifo_at_name ? "FIFOs at the names, links at .tmp" : "links at the names, FIFOs at .tmp");
    // A new Install for each pass, because the first run replaces the planted entries with real
    // files and mkfifo and symlink fail on names that exist.
    Install in(flavour());
    const std::string outside = in.root() + "/outside.txt";
    ASSERT_TRUE(psx_test::write_file(outside, "the user's"));
    for (const char* name : reports) {
      for (const std::string& at : {in.work_file(name), in.work_file(name) + ".tmp"}) {
        // True when the flag agrees with "this is the report's own name". With fifo_at_name set,
        // the name gets a FIFO and .tmp a link; with it clear, the name gets a link and .tmp a
        // FIFO. Between them the two passes try both kinds at both places.
        const bool fifo = fifo_at_name == (at == in.work_file(name));
        ASSERT_EQ(fifo ? mkfifo(at.c_str(), 0644) : symlink(outside.c_str(), at.c_str()), 0) << at;
      }
    }
    // Opening a FIFO for writing waits until someone opens it for reading, and nobody does here. A
    // run that opened one would hang, so it is killed after 60 seconds and fails the exit code
    // check.
    const psx_test::RunResult r = in.run_limited({"--headless", "--bios", rom("canonical")}, 60000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The links point at this file. A report written through one of them would have replaced its
    // text.
    EXPECT_EQ(psx_test::read_file(outside), "the user's");
    for (const char* name : reports) {
      struct stat st;
      // lstat looks at the entry itself. stat would follow a planted link and report the regular
      // file behind it, so a link left in place would pass.
      ASSERT_EQ(lstat(in.work_file(name).c_str(), &st), 0) << name;
      // So short a run may end before the watchdog's first tick.
      const bool still_planted = fifo_at_name ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode);
      // The heartbeat report may be left as planted, since it depends on a timer. The other two
      // reports must have been replaced by the end of the run.
      if (still_planted && std::string(name) == "psx_freeze_heartbeat.json") continue;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
      EXPECT_EQ(psx_test::read_file(in.work_file(name)).substr(0, 1), "{") << name;
    }
  }
}

TEST(MainRoad, DemoDiscBootsWithTheShellSkippedAndRunsAsPal) {
  Install in(flavour());
  const psx_test::RunResult ntsc = in.run(demo_args("disc"));
  ASSERT_EQ(ntsc.exit_code, 0) << ntsc.err;
  EXPECT_TRUE(lines_in_order(
      ntsc.out,
      {"psxbrenmark: bios_hle kernel-call tier unavailable on TESTBIOS-CD (no DeliverEvent anchor); kernel calls "
       "stay LLE",
       "psxbrenmark: bios_backend=LLE (recompiled BIOS)  bios_boot=HLE (shell skipped)  image=TESTBIOS-CD"}))
      << ntsc.out;
  EXPECT_EQ(ntsc.out.find("disc region"), std::string::npos);
  // Read before the PAL run starts, because that run writes its trace to the same name in the same
  // folder.
  const DemoResult n = demo_result(psx_test::read_file(in.work_file("psx_cps_exit_trace.json")));
  expect_host_results(n);
  EXPECT_EQ(n.shell_runs, 0u) << "the boot skip returned from the shell at once";

  const psx_test::RunResult pal = in.run(demo_args("disc_pal"));
  ASSERT_EQ(pal.exit_code, 0) << pal.err;
  EXPECT_NE(pal.out.find("psxbrenmark: disc region PAL (serial SLES-00001)\n"), std::string::npos) << pal.out;
  const DemoResult p = demo_result(psx_test::read_file(in.work_file("psx_cps_exit_trace.json")));
  expect_host_results(p);
  // The same stretch of guest time holds 5/6 as many 50 Hz vertical blanks.
  EXPECT_NEAR(static_cast<double>(p.vblanks), n.vblanks * 5.0 / 6.0, 1.0) << n.vblanks << " NTSC";
}

TEST(MainRoad, DemoDiscWithoutHlePlaysTheShell) {
  Install in(flavour());
  const psx_test::RunResult r = in.run(demo_args("disc"), {{"PSX_BIOS_HLE", "0"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("psxbrenmark: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  "
                       "image=TESTBIOS-CD\n"),
            std::string::npos)
      << r.out;
  // With PSX_BIOS_HLE=0 the kernel-call tier is not wanted, so the message that it is unavailable,
  // which the run with the shell skipped prints, must not appear.
  EXPECT_EQ(r.out.find("kernel-call tier unavailable"), std::string::npos);
  const DemoResult d = demo_result(psx_test::read_file(in.work_file("psx_cps_exit_trace.json")));
  expect_host_results(d);
  // The counterpart of the 0 expected in the run that skips the shell: here the shell runs once,
  // and the demo's results are still the same.
  EXPECT_EQ(d.shell_runs, 1u);
}

// The instructions a run interpreted (its [slice diag] line), or -1.
long interpreted_insns(const std::string& out) {
  const std::string key = " dirty_insns=";
  // If the "[slice diag]" tag is missing, the inner search gives npos, the outer one starting
  // there finds nothing, and the result is -1 rather than a number from some other line.
  const size_t at = out.find(key, out.find("[slice diag]"));
  return at == std::string::npos ? -1 : std::stol(out.substr(at + key.size()));
}

TEST(MainRoad, CompiledFlavourRunsTheDemoNativelyWithTheSameResults) {
  // Two installs, so that each run has its own working folder and both exit traces can be read
  // after both runs are over.
  Install interp(flavour()), compiled(PSX_TESTBIOS_DEMO_EXE);
  const psx_test::RunResult i = interp.run(demo_args("disc"));
  const psx_test::RunResult c = compiled.run(demo_args("disc"));
  ASSERT_EQ(i.exit_code, 0) << i.err;
  ASSERT_EQ(c.exit_code, 0) << c.err;
  EXPECT_NE(c.out.find("bios_boot=HLE (shell skipped)  image=TESTBIOS-CD\n"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("psxbrenmark: text image guard armed (0x00010000..0x00010800, local EXE)\n"),
            std::string::npos)
      << c.out;
  const DemoResult a = demo_result(psx_test::read_file(interp.work_file("psx_cps_exit_trace.json")));
  const DemoResult b = demo_result(psx_test::read_file(compiled.work_file("psx_cps_exit_trace.json")));
  expect_host_results(b);
  // Native code must account for guest time just as the interpreter does. If it counted cycles
  // differently, the number of vertical blanks in the same program would drift apart.
  EXPECT_EQ(b.vblanks, a.vblanks) << "the same guest time";
  EXPECT_EQ(b.shell_runs, a.shell_runs);
  // Only the boot program is interpreted; the demo's ~9.5 M run natively.
  const long whole = interpreted_insns(i.out), left = interpreted_insns(c.out);
  // Some instructions must still be interpreted, since the boot program is not translated. The
  // check also rejects the -1 that stands for a missing diagnostic line.
  ASSERT_GT(left, 0) << c.out;
  EXPECT_GT(whole - left, 9000000L) << whole << " interpreted without translation, " << left << " with";
}

TEST(MainRoad, DiscPickerAsksAgainAfterABadPick) {
  Install in(flavour());
  // This folder goes first in the child's PATH, so the program finds the script below under the
  // name zenity before any installed one. /usr/bin and /bin follow for the shell and touch.
  const std::string bin = in.root() + "/bin";
  fs::create_directories(bin);
  // The stand-in picker: a corrupt image first, then the demo disc's BIN
  // (which mounts as its cue sheet). SDL may show its message boxes through
  // zenity too: those calls are dismissed.
  ASSERT_TRUE(psx_test::write_file(in.work_file("broken.chd"), std::string(4096, '\x5A')));
  // Calls without --file-selection exit at once and are not logged. The spaces around the
  // arguments let the option match in first or last place too. The first picker call creates the
  // marker file "picker.log.1" and prints the bad path; later calls see the marker and print the
  // good one. Each picker call adds one line to the log.
  ASSERT_TRUE(psx_test::write_file(
      bin + "/zenity",
      "#!/bin/sh\ncase \" $* \" in *\" --file-selection \"*) ;; *) exit 0;; esac\necho \"$@\" >> \"$PICKER_LOG\"\n"
      "if [ -e \"$PICKER_LOG.1\" ]; then echo \"$GOOD\"; else touch \"$PICKER_LOG.1\"; echo \"$BAD\"; fi\n"));
  ASSERT_EQ(chmod((bin + "/zenity").c_str(), 0755), 0);
  ASSERT_TRUE(psx_test::write_file(in.work_file("game.toml"),
                                   "[game]\nname = \"Picked\"\nexe = \"" + demo_dir("disc") +
                                       "/vol/PSXDEMO.EXE\"\n\n[recompiler]\nseeds = \"s.toml\"\n"));
  const std::string log = in.root() + "/picker.log";
  // Without a display SDL's offscreen driver carries the window road to its
  // end; its GL libraries keep allocations until exit (no leak report).
  const psx_test::RunResult r = in.run({"--game", in.work_file("game.toml"), "--bios", rom("canonical")},
                                       {{"PATH", bin + ":/usr/bin:/bin"},
                                        {"PICKER_LOG", log},
                                        {"BAD", in.work_file("broken.chd")},
                                        {"GOOD", demo_dir("disc") + "/demo.bin"},
                                        {"ASAN_OPTIONS", "detect_leaks=0"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(lines_in_order(r.err, {"Picked — game disc image needed: Step 2 of 2 — game disc image",
                                     "Disc Image Not Found: Could not open or decode the CHD disc image."}))
      << r.err;
  const std::string calls = psx_test::read_file(log);
  // Two lines mean two pickers: the bad pick led to one more question, and the good one ended the
  // asking.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 2) << calls;
  EXPECT_NE(calls.find("--title=Picked — Step 2 of 2: select Picked disc image"), std::string::npos) << calls;
  // The pick was demo.bin, but the remembered path is demo.cue, the sheet it was mounted through.
  EXPECT_EQ(psx_test::read_file(in.install() + "/disc.cfg"), demo_dir("disc") + "/demo.cue\n")
      << "the path mounted, remembered beside the executable";
}

TEST(MainRoad, AnInstallFolderThatCannotBeWrittenStillStarts) {
  Install in(flavour());
  // Mode 0555 still lets the folder be read and the executable in it be started, but no file can
  // be created there.
  ASSERT_EQ(chmod(in.install().c_str(), 0555), 0);
  const std::vector<std::string> args = {"--headless", "--bios", rom("canonical")};
  const psx_test::RunResult plain = in.run_unprivileged(args);
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.err.find("mod selection"), std::string::npos) << "nothing to save: " << plain.err;
  EXPECT_FALSE(fs::exists(in.install() + "/mods"));

  // A selection in an older format is due to be written again; it cannot be.
  ASSERT_EQ(chmod(in.install().c_str(), 0755), 0);
  // The folder was made writable again just above so that this older selection can be planted.
  // Both folders are then closed before the second run.
  fs::create_directories(in.install() + "/mods");
  ASSERT_TRUE(psx_test::write_file(in.install() + "/mods/state.toml", "format_version = 1\n"));
  ASSERT_EQ(chmod((in.install() + "/mods").c_str(), 0555), 0);
  ASSERT_EQ(chmod(in.install().c_str(), 0555), 0);
  const psx_test::RunResult old = in.run_unprivileged(args);
  EXPECT_EQ(old.exit_code, 0) << old.err;
  EXPECT_NE(old.err.find("psxbrenmark: WARNING: mod selection not saved: cannot write " + in.install() +
                         "/mods/state.toml.tmp: Permission denied\n"),
            std::string::npos)
      << old.err;
  // The new text goes to state.toml.tmp first, and it is that write which fails, so the old
  // selection stays whole.
  EXPECT_EQ(psx_test::read_file(in.install() + "/mods/state.toml"), "format_version = 1\n");
  // Removing a folder's entries needs write permission on it, so the modes are opened again before
  // the temporary folder is cleared away.
  chmod((in.install() + "/mods").c_str(), 0755);
  chmod(in.install().c_str(), 0755);
}

// Disc1/game.cue and Disc2/game.cue of one set, in the run's folder.
std::string same_named_disc_set(const Install& in) {
  const std::string game = psx_test::write_same_named_disc_set(demo_dir("disc"), in.root());
  // An empty path stands for a set that could not be written. The failure is recorded here, where
  // its cause is plain, rather than by the run that follows.
  EXPECT_FALSE(game.empty());
  return game;
}

// A run that booted disc 2 of that set and loaded (from its empty slot 3)
// and would save disc 2's slots: a load names the slot file it looked for.
void expect_disc2_booted_with_its_slots(const Install& in, const psx_test::RunResult& r) {
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("psxbrenmark: PSX_LOAD_SLOT=3 staged\n"), std::string::npos) << r.out;
  // Slot 3 was not saved before, so the load reports the file name it looked for. That name shows
  // which disc's slots are in use without a real savestate.
  EXPECT_NE(r.err.find("_disc2_slot03.pst"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("_disc1_"), std::string::npos) << r.err;
  const DemoResult d = demo_result(psx_test::read_file(in.work_file("psx_cps_exit_trace.json")));
  const std::string message = psx_test::kDisc2Message;
  EXPECT_TRUE(d.present);
  // Disc 2 carries a message of its own, so its checksum tells it from disc 1 although both sheets
  // are called game.cue. The helper for the stock demo's results would not fit here, as it expects
  // the stock message.
  EXPECT_EQ(d.crc, crc32_compute(message.data(), message.size())) << "disc 2's message";
}

TEST(MainRoad, ADiscGivenOnTheCommandLineHasItsOwnSavestateSlots) {
  Install in(flavour());
  const std::string game = same_named_disc_set(in);
  const psx_test::RunResult r = in.run({"--headless", "--game", game, "--bios", rom("discboot"), "--disc",
                                        in.root() + "/Disc2/game.cue"},
                                       {{"PSX_LOAD_SLOT", "3"}});
  expect_disc2_booted_with_its_slots(in, r);
}

// settings.toml selects disc 2 while its disc path still names disc 1 (the
// launcher skipped): disc 2 boots, with its own slots.
TEST(MainRoad, TheSelectedDiscOfASetOfSameNamedDiscsBootsWithItsSlots) {
  Install in(flavour());
  const std::string game = same_named_disc_set(in);
  // The two entries disagree on purpose: selected says 2 and path says disc 1. The run must go by
  // the selection, both for the disc it boots and for its slots.
  ASSERT_TRUE(psx_test::write_file(in.install() + "/settings.toml",
                                   "[disc]\nselected = 2\npath = \"" + in.root() + "/Disc1/game.cue\"\n"));
  const psx_test::RunResult r =
      in.run({"--headless", "--game", game, "--bios", rom("discboot")}, {{"PSX_LOAD_SLOT", "3"}});
  expect_disc2_booted_with_its_slots(in, r);
}

// Mods beside the executable: packages under mods/installed, selected in
// mods/state.toml, patching what the boot program reads from the demo disc.
class ModRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    stock_ = psx_test::read_file(demo_dir("disc") + "/demo.bin");
    // The position in the raw image, sector headers included. The patches of the tests are placed
    // relative to it, so nothing works if the message is not found in one piece.
    raw_ = stock_.find(kMessage);
    ASSERT_NE(raw_, std::string::npos);
    mods_ = in_.install() + "/mods";
  }

  static std::string sha(const std::string& bytes) {
    uint8_t d[PSX_SHA256_DIGEST_SIZE];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    // The length is passed along with the bytes, because a digest may contain zero bytes and would
    // be cut short at the first one if read as a C string.
    return psx_test::hex_string(std::string(reinterpret_cast<const char*>(d), sizeof d));
  }

  // installed/<id>/1.0.0 with its manifest and files, for any game on the
  // stock demo disc.
  void package(const std::string& id, const std::string& body, const std::map<std::string, std::string>& files = {}) {
    const std::string dir = mods_ + "/installed/" + id + "/1.0.0";
    fs::create_directories(dir);
    // The body goes between the top-level keys and [[target]]. In TOML a key after a table header
    // belongs to that table, so a body must give format_version before it opens a table of its
    // own. The target's hash ties the package to the stock image.
    psx_test::write_file(dir + "/manifest.toml", "id = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                                                     "\"\n" + body + "\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" +
                                                     sha(stock_) + "\"\n");
    for (const auto& [name, bytes] : files) psx_test::write_file(dir + "/" + name, bytes);
  }

  // A feature-style package whose one feature is on, overlaying user bytes
  // from the message's first one.
  void overlay_package(const std::string& id, const std::string& payload) {
    // Turns a raw position into one that counts the 2048 user bytes of each 2352-byte sector. A
    // message at raw 51868 is in sector 22 (22 * 2352 = 51744), 124 bytes in, so its user offset
    // is 22 * 2048 + 124 - 24 = 45156. The 24 bytes are sync, header and subheader.
    const uint64_t user = raw_ / 2352 * 2048 + raw_ % 2352 - 24;  // Form 1 user data starts 24 bytes in
    package(id,
            "format_version = 6\n\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
            "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " + std::to_string(user) +
                "\nfile = \"payload.bin\"\nsha256 = \"" + sha(payload) + "\"\nexpected_sha256 = \"" +
                sha(stock_.substr(raw_, payload.size())) + "\"\n",
            {{"payload.bin", payload}});
  }

  // The checksum comes from the trace in the shared working folder, not from r itself, so this
  // must be called after a run and before the next one.
  uint32_t crc_of_run(const psx_test::RunResult& r) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const DemoResult d = demo_result(psx_test::read_file(in_.work_file("psx_cps_exit_trace.json")));
    EXPECT_TRUE(d.present);
    return d.crc;
  }

  static uint32_t crc(const std::string& text) { return crc32_compute(text.data(), text.size()); }

  static constexpr const char* kMessage = "Hello from the R3000A interpreter";
  // Google Test makes a new fixture for each test, so every test starts with an install that has
  // no mods, no selection and no cache.
  Install in_{flavour()};
  std::string stock_, mods_;
  size_t raw_ = 0;
};

TEST_F(ModRoad, AnOverlayAndARawWriteChangeWhatTheDiscGives) {
  // The overlay covers bytes 0 to 4 of the message and the raw write bytes 6 to 9, so the two
  // packages touch different bytes and both apply. One is placed by user offset and the other by
  // raw offset, yet they must meet in the same text.
  overlay_package("msg.overlay", "Jello");
  package("msg.raw",
          "format_version = 6\n\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
          "\n[[patch]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = " + std::to_string(raw_ + 6) +
              "\nexpected = \"" + psx_test::hex_string("from") + "\"\nreplace = \"" + psx_test::hex_string("FROM") +
              "\"\n");
  const psx_test::RunResult r = in_.run(demo_args("disc"));
  EXPECT_EQ(crc_of_run(r), crc("Jello FROM the R3000A interpreter")) << r.out;
  EXPECT_FALSE(psx_test::file_exists(mods_ + "/state.toml")) << "defaults only: no selection to save";
}

TEST_F(ModRoad, ADerivedDiscIsBuiltOnceAndMountedInsteadOfTheStockOne) {
  std::string derived = stock_;
  // Five bytes replace five, so the image keeps its size and its sectors stay where they are.
  derived.replace(raw_, 5, "Yello");
  psx_test::TempDir work;
  psx_test::write_file(work.file("derived.bin"), derived);
  // xdelta3 encodes (-e) the difference from the stock image (-s) to the changed one, and -f lets
  // it overwrite an existing output file.
  const psx_test::RunResult delta = psx_test::run_process(
      "/usr/bin/xdelta3", {"-e", "-f", "-s", demo_dir("disc") + "/demo.bin", work.file("derived.bin"),
                           work.file("delta.vcdiff")});
  ASSERT_EQ(delta.exit_code, 0) << delta.err;
  const std::string patch = psx_test::read_file(work.file("delta.vcdiff"));
  package("whole.disc",
          "format_version = 1\n\n[[derived_disc]]\npatch = \"delta.vcdiff\"\npatch_sha256 = \"" + sha(patch) +
              "\"\noutput_size = " + std::to_string(derived.size()) + "\noutput_sha256 = \"" + sha(derived) +
              "\"\n",
          {{"delta.vcdiff", patch}});
  // This package has no feature that is on by default, so it has to be enabled here by its id.
  psx_test::write_file(mods_ + "/state.toml", "format_version = 2\n\n[[package]]\nid = \"whole.disc\"\nenabled = true\n");
  const fs::file_time_type stock_time = fs::last_write_time(demo_dir("disc") + "/demo.bin");

  const Env env = {{"PSXBRENMARK_XDELTA3", "/usr/bin/xdelta3"}};
  const psx_test::RunResult first = in_.run(demo_args("disc"), env);
  EXPECT_EQ(crc_of_run(first), crc("Yello from the R3000A interpreter"));
  EXPECT_NE(first.out.find("psxbrenmark: building derived disc for whole.disc...\n"), std::string::npos) << first.out;
  // The expected text stops at "/cache/", which leaves the name of the cached image open and still
  // shows that it lies in the mods folder.
  const size_t mounting = first.out.find("psxbrenmark: stock disc remains " + demo_dir("disc") + "/demo.cue; " +
                                         "mounting private mod cache " + mods_ + "/cache/");
  EXPECT_NE(mounting, std::string::npos) << first.out;

  // The same install, arguments and environment again, so the one difference from the first run is
  // the cache that run left behind.
  const psx_test::RunResult second = in_.run(demo_args("disc"), env);
  EXPECT_EQ(crc_of_run(second), crc("Yello from the R3000A interpreter"));
  EXPECT_EQ(second.out.find("building derived disc"), std::string::npos) << "the cached image is reused";
  EXPECT_NE(second.out.find("mounting private mod cache " + mods_ + "/cache/"), std::string::npos);
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole disc images, as EXPECT_EQ
  // would.
  EXPECT_TRUE(psx_test::read_file(demo_dir("disc") + "/demo.bin") == stock_);
  // An unchanged time also rules out a run that rewrote the shared stock image with the same
  // bytes.
  EXPECT_EQ(fs::last_write_time(demo_dir("disc") + "/demo.bin"), stock_time);
}

TEST_F(ModRoad, AConflictEndsTheRunBeforeTheGame) {
  overlay_package("first.mod", "Jello");
  // Both packages replace the same five bytes with different text. Each matches the stock disc and
  // would apply alone, so it is the pair that stops the run. The reason after the message's prefix
  // is left open.
  overlay_package("second.mod", "Mello");
  const psx_test::RunResult r = in_.run(demo_args("disc"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("psxbrenmark: cannot launch with selected mods: "), std::string::npos) << r.err;
}

}  // namespace
