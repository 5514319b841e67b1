/*
 * Exercises load_game_config from outside: a test writes TOML text into a temporary project
 * folder, loads it and compares the resulting GameConfig, or the exception, with fixed
 * expectations. The texts come from the config_fixtures lists, looked up by name through valid()
 * or walked in whole. Project gives each test its own folder, and put32 and exe_bytes build small
 * executables for the cases where boot values come from a header. Several tests load more than
 * once in one Project, so files left by an earlier step can matter to a later one. The last test
 * passes the fixture texts to Python's tomllib as a second opinion on their syntax.
 */
#include "config/game_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <toml.hpp>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "game_config_fixtures.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;
using namespace config_fixtures;

namespace {

// A project folder with an explicit root marker, so the loader never wanders
// into the repository around the temporary folder.
class Project {
 public:
  Project() { fs::create_directory(root() / ".git"); }
  fs::path root() const { return dir_.path(); }
  // The name may contain folders, as in "sub/game.toml"; the missing ones are created first. A
  // failed write is recorded as a non-fatal failure and the path is still returned, so the load
  // that follows may then fail as well.
  fs::path write(const std::string& toml, const std::string& name = "game.toml") {
    const fs::path p = root() / name;
    fs::create_directories(p.parent_path());
    EXPECT_TRUE(psx_test::write_file(p.string(), toml));
    return p;
  }
  // The text goes to game.toml in the root each time, so a second load in the same Project
  // replaces the previous config while other files, such as boot.exe, stay in place.
  GameConfig load(const std::string& toml) { return load_game_config(write(toml)); }

 private:
  // Constructed before the constructor body runs, so root() already names a folder when .git is
  // created in it. Paths returned by root() and write() point into this folder and are meant to be
  // used while the Project is alive.
  psx_test::TempDir dir_;
};

// Puts the real path of the written file into an expected message, since the temporary folder is
// known only at run time. Text without "{path}" comes back unchanged.
std::string replace_path(std::string text, const std::string& path) {
  const std::string key = "{path}";
  // Each search starts again at the beginning of the text, so the loop ends only if the path
  // itself does not contain "{path}".
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), path);
  return text;
}

// Stores v at off in little-endian order, the PlayStation's byte order, whatever the host uses:
// 0x80010800 becomes 00 08 01 80. The four bytes must already exist in b, because operator[] does
// not grow the string.
void put32(std::string& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>(v >> (8 * i));
}

// Builds a 2048-byte header followed by t_size zero bytes of program text. The file length
// therefore agrees with the size in the header: a t_size of 0x2A800 gives a file of 0x2B000 bytes.
// Fields not set here stay zero.
std::string exe_bytes(uint32_t t_addr, uint32_t t_size, uint32_t pc0, uint32_t stack_word) {
  std::string b(2048 + t_size, '\0');
  // Copies exactly the eight characters of the signature, without the literal's terminating zero.
  std::memcpy(b.data(), "PS-X EXE", 8);
  put32(b, 0x10, pc0);
  put32(b, 0x18, t_addr);
  put32(b, 0x1C, t_size);
  put32(b, 0x38, stack_word);
  return b;
}

// The order of the handlers carries the meaning. The loader's own errors are std::runtime_error
// and must match the whole message, while toml11's exceptions and std::out_of_range do not derive
// from it and land in the second handler as failures.
TEST(GameConfigLoader, EveryMessageInTheOrderOfItsChecks) {
  for (const Broken& c : broken_fixtures()) {
    // A new folder for each fixture keeps files of one case from influencing the next.
    Project p;
    const fs::path path = p.write(c.toml);
    try {
      load_game_config(path);
      // ADD_FAILURE records the failure and lets the loop go on, so one run reports every fixture
      // that misbehaves, each by its name.
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), replace_path(c.message, path.string())) << c.name;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": library error " << e.what();
    }
  }
}

// The mirror image of the message test: here a std::runtime_error is the wrong outcome and falls
// through to the last handler. Only the kind of exception is checked, because the wording belongs
// to the library.
TEST(GameConfigLoader, WrongTypesAndMissingKeysRaiseLibraryErrors) {
  for (const LibraryError& c : library_error_fixtures()) {
    Project p;
    try {
      p.load(c.toml);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const toml::exception& e) {
      SUCCEED();
    } catch (const std::out_of_range& e) {  // toml11's missing-key error
      SUCCEED();
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.name << ": not a library error: " << e.what();
    }
  }
}

TEST(GameConfigLoader, FileProblems) {
  Project p;
  const fs::path missing = p.root() / "nothing.toml";
  try {
    load_game_config(missing);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "game config not found: " + missing.string());
  }
  // A folder and a FIFO are refused as such, not as missing, and never parsed.
  const fs::path folder = p.root() / "folder.toml";
  // The name ends in .toml so that the refusal must come from the file's type and not from its
  // extension.
  fs::create_directory(folder);
  const fs::path fifo = p.root() / "fifo.toml";
  // Opening a FIFO for reading blocks until a writer appears, and there is none here. A loader
  // that opened the file before checking its type would hang this test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& bad : {folder, fifo}) {
    try {
      load_game_config(bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), bad.string() + ": not a regular file");
    }
  }
  // Syntax errors keep the library's description, with the real path.
  const fs::path broken = p.write(syntax_error_fixture(), "broken.toml");
  try {
    load_game_config(broken);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    // The exact text is the library's business, so only its frame is checked: our prefix, then the
    // path again inside the library's description, then something beyond the path.
    const std::string prefix = "TOML syntax error in " + broken.string() + ": ";
    const std::string what = e.what();
    EXPECT_EQ(what.substr(0, prefix.size()), prefix);
    // The search starts after the prefix, since the prefix holds the path too and would otherwise
    // satisfy the check by itself.
    EXPECT_NE(what.find(broken.string(), prefix.size()), std::string::npos) << what;
    EXPECT_GT(what.size(), prefix.size() + broken.string().size());
  }
  // Oversized files are refused unread.
  const fs::path huge = p.root() / "huge.toml";
  { std::ofstream(huge).seekp((16 << 20) + 1) << '\n'; }
  // The file was made by seeking to 16 MiB + 1 and writing one byte, which gives 16777218 bytes
  // without writing them all. The temporary stream is closed at the end of its statement, so the
  // size is final before this load.
  EXPECT_THROW(load_game_config(huge), std::runtime_error);
}

TEST(GameConfigLoader, RelativeConfigPathIsMadeAbsolute) {
  Project p;
  p.write(valid("minimal"), "sub/game.toml");
  // The working directory belongs to the whole process, so it is remembered here and put back
  // before the checks; otherwise later tests would run inside this temporary folder.
  const fs::path old = fs::current_path();
  fs::current_path(p.root());
  const GameConfig g = load_game_config("sub/game.toml");
  fs::current_path(old);
  EXPECT_EQ(g.config_path, p.root() / "sub/game.toml");
  // The config lies in sub, yet the project root is the folder above it, where the .git marker is.
  // The root comes from the marker, not from the config's own folder.
  EXPECT_EQ(g.project_root, p.root());
}

// Pins the value of members the file does not set, next to the few it does. Changing a default in
// the loader or in GameConfig has to be matched here, and for the widescreen members also in the
// test of absent tables.
TEST(GameConfigLoader, MinimalFileTakesEveryDefault) {
  Project p;
  const GameConfig g = p.load(valid("minimal"));
  EXPECT_EQ(g.name, "Test Game");
  EXPECT_EQ(g.id, "");
  EXPECT_EQ(g.players, 1);
  EXPECT_EQ(g.project_root, p.root());
  EXPECT_EQ(g.exe_path, p.root() / "bin/GAME.EXE");
  EXPECT_EQ(g.load_address, 0x80010000u);
  EXPECT_EQ(g.entry_pc, 0x80010010u);
  EXPECT_EQ(g.text_size, 0x2000u);
  EXPECT_EQ(g.stack_base, 0x801FFF00u);
  EXPECT_TRUE(g.discs.empty());
  EXPECT_FALSE(g.has_disc_crc);
  EXPECT_EQ(g.seeds_path, p.root() / "seeds.toml");
  // An optional path that is not given stays empty. It must not be joined to the project root,
  // which would turn it into the root folder itself.
  EXPECT_EQ(g.bios_thunks_path, fs::path());
  EXPECT_EQ(g.out_dir, p.root() / "generated");
  EXPECT_TRUE(g.strict);
  EXPECT_EQ(g.discovery, "whole-image");
  EXPECT_EQ(g.out_stem, "GAME");
  EXPECT_TRUE(g.patches.empty());
  EXPECT_FALSE(g.netplay_disc.require_cue);
  EXPECT_EQ(g.netplay_disc.required_tracks, 0);
  EXPECT_FALSE(g.netplay_disc.has_required_leadout_lba);
  EXPECT_FALSE(g.offer_vulkan);
  EXPECT_EQ(g.vsync_query_func, 0u);
  EXPECT_TRUE(g.event_horizon_sites.empty());
  // Widescreen members that others read even without the tables.
  EXPECT_TRUE(g.native_wide);
  EXPECT_TRUE(g.offer);
  EXPECT_EQ(g.screen_w_imms, (std::vector<uint32_t>{0x140, 0x141}));
  EXPECT_EQ(g.screen_h_imms, (std::vector<uint32_t>{0xE0, 0xF1}));
  EXPECT_EQ(g.layer_base, 0x800971F8u);
  EXPECT_EQ(g.ring_base, 0x800A21B8u);
  EXPECT_EQ(g.map_size_addr, 0x800CD338u);
  EXPECT_EQ(g.layer_stride_addr, 0x8008EC10u);
  EXPECT_EQ(g.ring_cols, 64u);
  EXPECT_EQ(g.layer_count, 3u);
  EXPECT_EQ(g.layer_struct_stride, 84u);
  EXPECT_EQ(g.packet_cap, 1000u);
  // Runtime defaults.
  const RuntimeConfig& r = g.runtime;
  EXPECT_EQ(r.language, "en");
  EXPECT_EQ(r.renderer, 1);
  EXPECT_EQ(r.vsync, 1);
  EXPECT_EQ(r.supersampling, 1);
  EXPECT_TRUE(r.antialiasing);
  EXPECT_EQ(r.aspect_num, 4);
  EXPECT_EQ(r.aspect_den, 3);
  EXPECT_EQ(r.audio_buffer_ms, 180);
  EXPECT_EQ(r.p1_pad_mode, 1);
  EXPECT_EQ(r.p2_pad_mode, 1);
  // The pad modes above hold 1 even when nothing was configured, so this flag is what tells a
  // default from a value written in the file.
  EXPECT_FALSE(r.has_pad_modes);
  EXPECT_EQ(r.multitap_port, 1);
  EXPECT_TRUE(r.multitap_analog);
  EXPECT_TRUE(r.openbios);
  EXPECT_TRUE(r.bios_hle);
  EXPECT_TRUE(r.hle_scheduler);
  EXPECT_TRUE(r.warm_cd_routes.empty());
  EXPECT_EQ(r.tessaly_mode, "stock");
  EXPECT_DOUBLE_EQ(r.pgxp_tolerance, 0.5);
  EXPECT_DOUBLE_EQ(r.scanline_strength, 0.5);
  EXPECT_EQ(r.fmv_skip_no_xa_hold, 4);
  EXPECT_TRUE(r.low_latency_input);
  EXPECT_TRUE(r.offer_frame_interpolation);
  EXPECT_TRUE(r.offer_skip_fmv);
}

TEST(GameConfigLoader, GameAndProgramBlocks) {
  Project p;
  const GameConfig a = p.load(valid("program only"));
  EXPECT_EQ(a.name, "Test Game");
  EXPECT_EQ(a.entry_pc, 0x80010010u);
  EXPECT_EQ(p.load(valid("game and program")).name, "Test Game");
  EXPECT_EQ(p.load(valid("exe and rom")).exe_path, p.root() / "bin/GAME.EXE");
  const GameConfig rom = p.load(valid("rom only"));
  EXPECT_EQ(rom.exe_path, p.root() / "SLUS_099.31");
  // The stem keeps ".31" here, whereas GAME.EXE gives GAME in the minimal case: the numeric ending
  // of a disc executable is part of its name and not an extension to strip.
  EXPECT_EQ(rom.out_stem, "SLUS_099.31");
  EXPECT_EQ(p.load(valid("rom stem")).out_stem, "SLUS_099.31");
}

// One Project is used throughout and boot.exe is rewritten between loads, so the steps depend on
// their order: each load sees the executable written most recently before it.
TEST(GameConfigLoader, HeaderFallback) {
  Project p;
  // Text size 0x2A800 rounds up to 0x2B000; header addresses written without a segment.
  p.write(exe_bytes(0x00010000, 0x2A800, 0x80010800, 0x801FFFF8), "boot.exe");
  GameConfig g = p.load(valid("header fallback"));
  // The header says 0x00010000, and the loader moves it into the 0x80000000 segment.
  EXPECT_EQ(g.load_address, 0x80010000u);
  EXPECT_EQ(g.entry_pc, 0x80010800u);
  EXPECT_EQ(g.text_size, 0x2B000u);
  EXPECT_EQ(g.stack_base, 0x801FFFF8u);
  // This size is already a multiple of 0x1000 and must stay as it is rather than gain another
  // page. The zero stack word also serves the next load, which has to fall back to the default
  // stack.
  p.write(exe_bytes(0x80010000, 0x2B000, 0x80010000, 0), "boot.exe");
  g = p.load(valid("header fallback"));
  EXPECT_EQ(g.text_size, 0x2B000u);
  // Only stack_base missing and a zero stack word: the file's values, the default stack.
  g = p.load(valid("stack from header only"));
  // boot.exe still says 0x80010000 here, so this value shows that what the config gives wins over
  // the header.
  EXPECT_EQ(g.load_address, 0x80020000u);
  EXPECT_EQ(g.entry_pc, 0x80020004u);
  EXPECT_EQ(g.text_size, 0x800u);
  EXPECT_EQ(g.stack_base, 0x801FFFF0u);
  // An invalid executable counts as unreadable.
  p.write("PS-X EXE", "boot.exe");
  // The file now holds just the eight signature bytes, far short of a header, so a matching
  // signature alone is not enough.
  EXPECT_THROW(p.load(valid("header fallback")), std::runtime_error);
  // Unreadable executable: entry_pc follows load_address.
  g = p.load(valid("entry from load address"));
  // The eight-byte boot.exe is still in place, so no entry point can be taken from a header.
  EXPECT_EQ(g.entry_pc, 0x80030000u);
  // All four given: the executable is never opened (bin/GAME.EXE does not exist).
  EXPECT_NO_THROW(p.load(valid("minimal")));
}

// Repeats the header fallback with a real program, whose path the build supplies as
// CONFIG_PROBE_EXE. Its entry point and size may change with each build, so they are checked by
// range and by page multiple, not by exact value.
TEST(GameConfigLoader, HeaderFallbackFromGuestProgram) {
  const std::string exe = CONFIG_PROBE_EXE;
  ASSERT_TRUE(psx_test::file_exists(exe)) << exe;
  Project p;
  fs::copy_file(exe, p.root() / "boot.exe");
  const GameConfig g = p.load(valid("header fallback"));
  EXPECT_EQ(g.load_address, 0x80010000u);
  EXPECT_GE(g.entry_pc, 0x80010000u);
  EXPECT_LT(g.entry_pc, 0x80010000u + g.text_size);
  EXPECT_EQ(g.text_size % 0x1000, 0u);
  EXPECT_EQ(g.stack_base, 0x801FFFF0u);
}

TEST(GameConfigLoader, DiscsAndChecksums) {
  Project p;
  const GameConfig g = p.load(valid("discs"));
  EXPECT_EQ(g.players, 2);
  EXPECT_EQ(g.id, "SLUS-00000");
  EXPECT_EQ(g.region, "NTSC-U");
  // A relative disc path is joined to the project root and an absolute one is kept, with the order
  // of the list preserved.
  EXPECT_EQ(g.discs, (std::vector<fs::path>{p.root() / "d1.cue", "/abs/d2.chd"}));
  EXPECT_EQ(g.disc_serials, (std::vector<std::string>{"SLUS-1", "slus-2"}));
  EXPECT_TRUE(g.has_disc_crc);
  EXPECT_EQ(g.disc_crc, 0xDEADBEEFu);
  EXPECT_EQ(g.disc_sha1, "abcdef0123");
  EXPECT_TRUE(p.load(valid("empty discs")).discs.empty());
  EXPECT_EQ(p.load(valid("single disc")).discs, (std::vector<fs::path>{p.root() / "one.cue"}));
}

TEST(GameConfigLoader, RecompilerTable) {
  Project p;
  GameConfig g = p.load(valid("recompiler"));
  EXPECT_EQ(g.bios_thunks_path, p.root() / "thunks.toml");
  EXPECT_EQ(g.bios_config_path, fs::path("/etc/bios.toml"));
  EXPECT_EQ(g.out_dir, p.root() / "out");
  EXPECT_FALSE(g.strict);
  EXPECT_EQ(g.discovery, "reachable");
  EXPECT_EQ(g.out_stem, "stem");
  ASSERT_EQ(g.patches.size(), 2u);
  // "b" comes before "a", so patches are not sorted by id.
  EXPECT_EQ(g.patches[0].id, "b");
  EXPECT_EQ(g.patches[0].address, 0x80020000u);
  EXPECT_EQ(g.patches[0].expected, 1u);
  EXPECT_EQ(g.patches[0].replacement, 2u);
  EXPECT_EQ(g.patches[0].note, "later");
  EXPECT_EQ(g.patches[1].id, "a");
  EXPECT_EQ(g.patches[1].note, "");
  // The same address twice stays twice; the loader does not remove duplicates from this list.
  EXPECT_EQ(g.mod_function_entry_funcs, (std::vector<uint32_t>{0x80010000, 0x80010000}));
  EXPECT_EQ(g.hot_funcs, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(g.load_charge_batch);
  EXPECT_EQ(g.load_charge_batch_funcs, (std::vector<uint32_t>{3}));
  g = p.load(valid("charge batch copies hot funcs"));
  EXPECT_EQ(g.load_charge_batch_funcs, (std::vector<uint32_t>{1, 2}));
  g = p.load(valid("charge batch off"));
  EXPECT_TRUE(g.load_charge_batch_funcs.empty());
}

TEST(GameConfigLoader, NetplayVideoShardsAndLoadAcceleration) {
  Project p;
  GameConfig g = p.load(valid("netplay"));
  EXPECT_TRUE(g.netplay_disc.require_cue);
  // A negative count comes through unchanged, so code using required_tracks cannot assume it is
  // zero or more.
  EXPECT_EQ(g.netplay_disc.required_tracks, -3);
  EXPECT_TRUE(g.netplay_disc.has_required_leadout_lba);
  // Zero is a legitimate value here. The flag checked above is needed to tell it from a lead-out
  // that was never given, which the minimal case shows as false.
  EXPECT_EQ(g.netplay_disc.required_leadout_lba, 0u);
  EXPECT_EQ(g.netplay_disc.required_disc_fp, "abcdef");
  EXPECT_EQ(g.required_disc_fps, (std::vector<std::string>{"aa", "bb"}));
  EXPECT_EQ(g.local_viewport, "vertical_split");
  EXPECT_EQ(g.local_viewport_aspect, "adaptive");
  EXPECT_TRUE(g.offer_vulkan);
  // The same setting is visible in two places, on GameConfig and on its RuntimeConfig, and both
  // have to agree.
  EXPECT_TRUE(g.runtime.offer_vulkan);
  EXPECT_EQ(g.data_shard_funcs, (std::vector<uint32_t>{0x80040000, 0x80050000}));
  EXPECT_EQ(p.load(valid("netplay empty aspect")).local_viewport_aspect, "");

  g = p.load(valid("vsync query"));
  EXPECT_EQ(g.vsync_query_func, 1u);
  EXPECT_EQ(g.vsync_query_counter_addr, 2u);
  EXPECT_EQ(g.vsync_query_gpustat_ptr_addr, 3u);
  EXPECT_EQ(g.vsync_query_timer1_ptr_addr, 4u);
  EXPECT_EQ(g.vsync_query_timer1_cache_addr, 5u);
  EXPECT_EQ(g.event_horizon_sites, (std::vector<uint32_t>{0x10, 0x20}));
  EXPECT_EQ(g.event_horizon_extra_sites, (std::vector<uint32_t>{0x30}));
  EXPECT_TRUE(g.event_horizon_any);
  // In both cases the whole group stays off: no sites, no flag and a query function of 0.
  for (const char* name : {"vsync query sites only", "load_accel without vsync_query"}) {
    g = p.load(valid(name));
    EXPECT_TRUE(g.event_horizon_sites.empty()) << name;
    EXPECT_FALSE(g.event_horizon_any) << name;
    EXPECT_EQ(g.vsync_query_func, 0u) << name;
  }
}

// Loads one large fixture and checks what each setting becomes. Many values differ from the
// defaults in the minimal test, so a key the loader stopped reading would show up here.
TEST(RuntimeTables, EveryKey) {
  Project p;
  // Keeps the loader's warnings out of the test output. The text is dropped here; the test of the
  // warm routes checks the wording.
  testing::internal::CaptureStderr();
  const RuntimeConfig r = p.load(valid("runtime")).runtime;
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.language, "de");
  ASSERT_EQ(r.languages.size(), 2u);
  EXPECT_EQ(r.languages[0].code, "en");
  EXPECT_EQ(r.languages[0].label, "en");
  EXPECT_EQ(r.languages[1].code, "ja");
  EXPECT_EQ(r.languages[1].label, "Japanese");
  EXPECT_TRUE(r.has_debug_port);
  EXPECT_EQ(r.debug_port, 65535);
  EXPECT_TRUE(r.has_window_title);
  EXPECT_EQ(r.window_title, "Title");
  EXPECT_TRUE(r.has_controller);
  EXPECT_EQ(r.controller, "dualshock");
  EXPECT_TRUE(r.has_memcard_dir);
  EXPECT_EQ(r.memcard_dir, p.root() / "cards");
  EXPECT_TRUE(r.has_disc_speed);
  EXPECT_EQ(r.disc_speed, "Instant");
  EXPECT_TRUE(r.has_instant_max_per_frame);
  EXPECT_EQ(r.instant_max_per_frame, 4096);
  EXPECT_TRUE(r.fast_boot);
  EXPECT_FALSE(r.openbios);
  EXPECT_FALSE(r.bios_hle);
  EXPECT_TRUE(r.bios_hle_keep_intro);
  EXPECT_FALSE(r.hle_scheduler);
  EXPECT_TRUE(r.overlay_cache);
  EXPECT_TRUE(r.overlay_capture_history);
  // A component that merely begins with two dots is an ordinary name. Only a component that is
  // exactly ".." would lead to the parent folder.
  EXPECT_EQ(r.overlay_capture_persist_dir, "a/..b");
  EXPECT_TRUE(r.has_turbo_loads);
  EXPECT_FALSE(r.turbo_loads);
  EXPECT_TRUE(r.has_offer_turbo_loads);
  EXPECT_TRUE(r.turbo_audio_sink);
  EXPECT_TRUE(r.idle_skip);
  EXPECT_FALSE(r.has_overlay_autocompile_cmd);
  EXPECT_TRUE(r.has_overlay_autocompile_cmd_tcc);
  EXPECT_EQ(r.overlay_autocompile_cmd_tcc, "tcc run");
  EXPECT_EQ(r.overlay_backend, "tcc");
  EXPECT_TRUE(r.has_overlay_region_floor);
  EXPECT_EQ(r.overlay_region_floor, 0xA0100000u);
  EXPECT_EQ(r.overlay_native_block, (std::vector<uint32_t>{0x80011000, 0x80011000}));
  EXPECT_TRUE(r.has_tessaly_timing);
  EXPECT_EQ(r.tessaly_mode, "fast");
  EXPECT_EQ(r.tessaly_extra_early, 60);
  EXPECT_EQ(r.supersampling, 4);
  EXPECT_EQ(r.window_width, 7680);
  EXPECT_FALSE(r.antialiasing);
  EXPECT_EQ(r.texture_filtering, 1);
  EXPECT_EQ(r.fmv_filter, 3);
  EXPECT_EQ(r.renderer, 0);
  EXPECT_TRUE(r.offer_vulkan);
  EXPECT_TRUE(r.geometry_correction);
  EXPECT_TRUE(r.perspective_texturing);
  EXPECT_TRUE(r.pgxp_cpu_mode);
  EXPECT_DOUBLE_EQ(r.pgxp_tolerance, 1.5);
  EXPECT_EQ(r.crt_filter, 3);
  EXPECT_TRUE(r.scanlines);
  EXPECT_DOUBLE_EQ(r.scanline_strength, 1.0);
  EXPECT_TRUE(r.auto_skip_fmv);
  EXPECT_FALSE(r.offer_skip_fmv);
  EXPECT_EQ(r.fmv_skip_total_table, -1);
  EXPECT_EQ(r.fmv_skip_movie_id, 7);
  EXPECT_EQ(r.fmv_skip_end_total, 9);
  EXPECT_TRUE(r.fmv_skip_no_xa);
  EXPECT_EQ(r.fmv_skip_no_xa_hold, 3600);
  EXPECT_FALSE(r.low_latency_input);
  EXPECT_EQ(r.vsync, 1);
  EXPECT_TRUE(r.frame_interpolation);
  EXPECT_EQ(r.frame_interpolation_fps, 90);
  EXPECT_FALSE(r.offer_frame_interpolation);
  // The ratio is stored as written and not reduced, so 32:18 does not become 16:9. Code comparing
  // aspects must compare the ratio and not the two numbers.
  EXPECT_EQ(r.aspect_num, 32);
  EXPECT_EQ(r.aspect_den, 18);
  EXPECT_EQ(r.audio_buffer_ms, 500);
  EXPECT_TRUE(r.spu_hq);
  EXPECT_TRUE(r.has_pad_modes);
  EXPECT_EQ(r.p1_pad_mode, 2);
  EXPECT_EQ(r.p2_pad_mode, 1);
  EXPECT_FALSE(r.has_p1_device);
  EXPECT_EQ(r.p1_device, "");
  EXPECT_TRUE(r.has_p2_device);
  EXPECT_EQ(r.p2_device, "pad");
  EXPECT_TRUE(r.lock_mode);
  EXPECT_TRUE(r.lock_device);
  EXPECT_TRUE(r.has_deadzone);
  // A dead zone of 0 is a real setting, and only the has_deadzone flag separates it from no
  // setting at all.
  EXPECT_EQ(r.deadzone, 0);
  EXPECT_TRUE(r.has_multitap_port);
  EXPECT_EQ(r.multitap_port, 2);
  EXPECT_TRUE(r.has_multitap_analog);
  EXPECT_FALSE(r.multitap_analog);
  EXPECT_TRUE(r.legacy_pad_config);
  EXPECT_TRUE(r.has_anti_deadzone);
  EXPECT_EQ(r.anti_deadzone, 32767);
}

TEST(RuntimeTables, SmallerCases) {
  Project p;
  RuntimeConfig r = p.load(valid("runtime language override")).runtime;
  EXPECT_EQ(r.language, "es");
  EXPECT_TRUE(r.languages.empty());  // a plain string is ignored
  r = p.load(valid("floor forms")).runtime;
  EXPECT_EQ(r.overlay_region_floor, 0x80010000u);
  // The number is taken as it stands. Unlike the addresses read from an executable's header, it is
  // not moved into the 0x80000000 segment.
  EXPECT_EQ(p.load(valid("floor integer")).runtime.overlay_region_floor, 0x10000u);
  EXPECT_EQ(p.load(valid("persist empty")).runtime.overlay_capture_persist_dir, "");
  // A digit before the colon does not make a drive prefix, which takes a letter, so the name is
  // accepted.
  EXPECT_EQ(p.load(valid("persist colon")).runtime.overlay_capture_persist_dir, "1:x");
  r = p.load(valid("scanline low")).runtime;
  EXPECT_DOUBLE_EQ(r.scanline_strength, 0.0);
  // EXPECT_EQ also catches a NaN that was passed through, since a NaN compares unequal to
  // everything.
  EXPECT_EQ(p.load(valid("scanline nan")).runtime.scanline_strength, 0.0) << "a NaN counts as 0.0";
  // r still holds the "scanline low" result; the NaN fixture was loaded into a temporary.
  EXPECT_EQ(r.vsync, 0);
  EXPECT_EQ(r.fmv_skip_no_xa_hold, 4);
  r = p.load(valid("controller modes")).runtime;
  EXPECT_TRUE(r.has_pad_modes);
  EXPECT_EQ(r.p1_pad_mode, 1);
  EXPECT_EQ(r.p2_pad_mode, 2);
}

TEST(RuntimeTables, WarmRoutesKeepOrderAndWarnForTheOldForm) {
  Project p;
  testing::internal::CaptureStderr();
  const RuntimeConfig r = p.load(valid("routes")).runtime;
  // The whole captured text is compared, so the warning must appear exactly once and any other
  // line on stderr fails the test.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "psxbrenmark: warning: [runtime.warm_cd_route] is deprecated; use "
            "[[runtime.warm_cd_routes]]\n");
  // An ASSERT rather than an EXPECT, because the lines below index the vector and must not run if
  // it is shorter.
  ASSERT_EQ(r.warm_cd_routes.size(), 3u);
  EXPECT_EQ(r.warm_cd_routes[0].arm_lba, 7);
  EXPECT_EQ(r.warm_cd_routes[0].lbas, (std::vector<int32_t>{9}));
  EXPECT_EQ(r.warm_cd_routes[0].instant_max_per_frame, 32);
  EXPECT_EQ(r.warm_cd_routes[1].lbas, (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(r.warm_cd_routes[1].instant_max_per_frame, 1);
  EXPECT_EQ(r.warm_cd_routes[2].arm_lba, 8);
}

TEST(WidescreenTables, AbsentOrEmptyTablesGiveTheDefaults) {
  Project p;
  for (const char* name : {"minimal", "empty widescreen", "ws empty cull"}) {
    const GameConfig g = p.load(valid(name));
    EXPECT_TRUE(g.native_wide) << name;
    EXPECT_TRUE(g.offer) << name;
    EXPECT_FALSE(g.hud_sprt_squash || g.full_2d || g.gte_game_mode || g.nw_full_mirror || g.auto_screen_x) << name;
    EXPECT_EQ(g.screen_w_imms, (std::vector<uint32_t>{0x140, 0x141})) << name;
    EXPECT_EQ(g.screen_h_imms, (std::vector<uint32_t>{0xE0, 0xF1})) << name;
    EXPECT_EQ(g.layer_base, 0x800971F8u) << name;
    EXPECT_EQ(g.ring_base, 0x800A21B8u) << name;
    EXPECT_EQ(g.map_size_addr, 0x800CD338u) << name;
    EXPECT_EQ(g.layer_stride_addr, 0x8008EC10u) << name;
    EXPECT_EQ(g.ring_cols, 64u) << name;
    EXPECT_EQ(g.layer_count, 3u) << name;
    EXPECT_EQ(g.layer_struct_stride, 84u) << name;
    EXPECT_EQ(g.packet_cap, 1000u) << name;
    // One sum stands for four members whose default is 0; a failure here means looking at each of
    // them.
    EXPECT_EQ(g.count_site + g.init_func + g.gameplay_state_addr + g.nw_left_hud_packet_hi, 0u) << name;
    EXPECT_TRUE(g.aspect_cone_sites.empty() && g.cull_keep_sites.empty() && g.dome_call_sites.empty()) << name;
  }
}

TEST(WidescreenTables, EveryKey) {
  Project p;
  const GameConfig g = p.load(valid("ws full"));
  EXPECT_EQ(g.sprite_tag_funcs, (std::vector<uint32_t>{0x80012000, 0x80012100}));
  EXPECT_EQ(g.sprite_anchor_addr, 0x800F1000u);
  EXPECT_TRUE(g.hud_sprt_squash) << "the key spelled with sprite is not read";
  EXPECT_TRUE(g.auto_ui_squash && g.full_2d && g.gte_game_mode && g.precise_nclip);
  EXPECT_EQ(g.gameplay_state_addr, 0x800F2000u);
  EXPECT_EQ(g.gameplay_state_values, (std::vector<uint32_t>{3, 3, 5}));
  EXPECT_FALSE(g.native_wide);
  EXPECT_TRUE(g.nw_hud_corners && g.nw_backdrop && g.clear_reveal && g.nw_flat_backdrop && g.nw_phase_backdrop &&
              g.nw_textured_edges && g.nw_full_mirror);
  // The two bounds lie on either side of the sign bit. As unsigned numbers lo is below hi, but
  // read as signed 32-bit values their order would be reversed.
  EXPECT_EQ(g.nw_left_hud_packet_lo, 0x7FFFFFFFu);
  EXPECT_EQ(g.nw_left_hud_packet_hi, 0x80000000u);
  EXPECT_EQ(g.nw_textured_edge_scale, 400);
  EXPECT_FALSE(g.offer);
  EXPECT_TRUE(g.offer_ultrawide && g.adaptive_view);
  ASSERT_EQ(g.signed_x_bound_sites.size(), 2u);
  EXPECT_EQ(g.signed_x_bound_sites[0].address, 0x80030002u);
  EXPECT_EQ(g.signed_x_bound_sites[1].expected, 0x3C000000u);

  EXPECT_EQ(g.bias_sites, (std::vector<uint32_t>{0x80020000, 0x80020000})) << "repeats kept";
  // The order of this array matches the values in the fixture: the first list holds 2, the second
  // 3, and so on up to 15 in the fourteenth. Because each value is different, a key stored in the
  // wrong member is noticed. A new list needs an entry here, a value in the fixture and a higher
  // loop limit.
  const std::vector<uint32_t>* lists[] = {&g.range_sites,      &g.a1_sites,          &g.screen_x_sites,
                                          &g.slti_sites,       &g.slti_lower_sites,  &g.bltz_sites,
                                          &g.negsub_sites,     &g.vxrange_sites,     &g.depth_sites,
                                          &g.plane_nx_sites,   &g.xclip_load_sites,  &g.nclip_keep_sites,
                                          &g.nclip_exact_sites, &g.branch_keep_sites};
  for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(*lists[i], std::vector<uint32_t>{i + 2}) << i;
  EXPECT_EQ(g.guard_pixels, 256);
  EXPECT_EQ(g.activation_guard_pixels, 0);
  // The braces make a vector of one element with the value 0x140, not one of 0x140 zeros.
  EXPECT_EQ(g.screen_w_imms, std::vector<uint32_t>{0x140}) << "the file's list replaces the defaults";
  // An empty result is kept as such; the defaults 0xE0 and 0xF1 do not come back.
  EXPECT_TRUE(g.screen_h_imms.empty());
  EXPECT_TRUE(g.auto_screen_x && g.auto_backdrop);
  ASSERT_EQ(g.cull_keep_sites.size(), 2u);
  EXPECT_EQ(g.cull_keep_sites[0].address, 0x80010001u);
  EXPECT_EQ(g.cull_keep_sites[0].result, 1);
  EXPECT_EQ(g.cull_keep_sites[1].expected, 0x2C410140u);
  ASSERT_EQ(g.cull_angle_sites.size(), 2u);
  EXPECT_EQ(g.cull_angle_sites[1].address, 0x80010004u);

  EXPECT_EQ(g.forward_addr, 0x800A0002u);
  EXPECT_EQ(g.object_type_offset, 65535);
  EXPECT_EQ(g.hysteresis_pixels, 0) << "another type reads as the default";
  EXPECT_EQ(g.queue_reserve, 0);
  EXPECT_EQ(g.queue_count_addrs, (std::array<uint32_t, 3>{0x800B0000, 0x800B0002, 0x800B0004}));
  EXPECT_EQ(g.queue_capacities, (std::array<int32_t, 3>{1, 1, 1}));
  EXPECT_EQ(g.queue_type_masks, (std::array<uint32_t, 3>{1, 2, 4}));
  ASSERT_EQ(g.aspect_cone_sites.size(), 2u);
  const WidescreenAspectConeSite& a = g.aspect_cone_sites[0];
  EXPECT_EQ(a.cosine_threshold, 512) << "an SLTI's immediate";
  EXPECT_EQ(a.object_reg, 4);
  EXPECT_EQ(a.y_reg, 7) << "the table's registers";
  EXPECT_TRUE(a.queue_guard) << "a number reads as the default";
  const WidescreenAspectConeSite& b = g.aspect_cone_sites[1];
  EXPECT_EQ(b.cosine_threshold, 1023);
  EXPECT_EQ(b.object_reg, 31);
  EXPECT_FALSE(b.queue_guard);

  EXPECT_EQ(g.count_site, 1u);
  EXPECT_EQ(g.cap_site, 7u);
  // The default is 0x800971F8, so an explicit zero must not be mistaken for a missing key. The
  // ring_base below still has its default.
  EXPECT_EQ(g.layer_base, 0u) << "written as zero";
  EXPECT_EQ(g.ring_base, 0x800A21B8u);
  EXPECT_EQ(g.ring_cols, 1u);
  // The largest unsigned 32-bit value, which would not survive a detour through a signed 32-bit
  // integer.
  EXPECT_EQ(g.layer_count, 4294967295u);
  EXPECT_EQ(g.init_func, 8u);
  EXPECT_TRUE(g.backdrop_x_sites.empty());
  EXPECT_EQ(g.backdrop_unsquash_funcs, std::vector<uint32_t>{0x80050000});
  EXPECT_EQ(g.dome_call_sites, std::vector<uint32_t>{0xFFFFFFF8});

  const GameConfig e = p.load(valid("ws edges"));
  EXPECT_EQ(e.nw_textured_edge_scale, 100);
  EXPECT_TRUE(e.dome_call_sites.empty());
  const GameConfig v = p.load(valid("ws video whole integers"));
  // The largest signed 32-bit value passes through whole, so this setting has no smaller upper
  // limit in the loader.
  EXPECT_EQ(v.runtime.frame_interpolation_fps, 2147483647);
}

// Every fixture above is checked against an independent TOML reader, so a
// message test can never pass on a file that is not what it claims to be.
TEST(GameConfigFixtures, ValidTomlForPythonTomllib) {
  psx_test::TempDir dir;
  // With -c, sys.argv[0] is "-c" itself, so argv[1:] holds just the paths added below. The script
  // prints the base names of the files that fail to parse, in argument order. Any exception other
  // than TOMLDecodeError, such as a Python without tomllib, ends it with a non-zero exit code.
  std::vector<std::string> args = {"-c",
                                   "import sys, tomllib\n"
                                   "bad = []\n"
                                   "for p in sys.argv[1:]:\n"
                                   "    try:\n"
                                   "        tomllib.load(open(p, 'rb'))\n"
                                   "    except tomllib.TOMLDecodeError:\n"
                                   "        bad.append(p.rsplit('/', 1)[1])\n"
                                   "print(' '.join(bad))\n"};
  int n = 0;
  // Writes each text to a numbered file, 0.toml, 1.toml and so on, and appends its path to the
  // script's arguments. n ends up as the number of files.
  auto add = [&](const std::string& toml) {
    const std::string path = dir.file(std::to_string(n++) + ".toml");
    psx_test::write_file(path, toml);
    args.push_back(path);
  };
  for (const auto& c : broken_fixtures()) add(c.toml);
  for (const auto& c : library_error_fixtures()) add(c.toml);
  for (const auto& c : valid_fixtures()) add(c.toml);
  // Must stay the last call to add: the expected output is built from n - 1, so with 40 files the
  // script has to print 39.toml and nothing else.
  add(syntax_error_fixture());
  const auto result = psx_test::run_process("/usr/bin/python3", args);
  // Checked first and fatally, since the output means nothing if the script itself broke; its
  // error text is shown instead.
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // Only the syntax-error fixture (the last one) is invalid.
  EXPECT_EQ(result.out, std::to_string(n - 1) + ".toml\n");
}

}  // namespace
