// The showcase disc end to end: its two flavours of the executable (the main
// program interpreted, and translated ahead of time) booted headless with
// pad presses at fixed frames. Short runs: the player leaves early.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "showcase.h"
#include "showcase_driver.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

#include <stb/stb_image.h>

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// Turn, change the mesh, save, leave: the run ends 45 frames after SELECT.
constexpr char kPads[] = "130:right:20,150:cross,160:start,175:select";

std::string disc(const char* name) { return std::string(PSX_SHOWCASE_DISC) + "/" + name; }

struct Boot {
  psx_test::RunResult run;
  std::vector<uint32_t> words;  // RESULT_*
};

// One boot of the disc in folder (its cards in folder/cards), the last frame
// and the audio written beside them.
Boot boot(const std::string& exe, const std::string& folder, const std::string& pads, Env env = {}) {
  fs::create_directories(folder + "/cards");
  env["PSX_SHOWCASE_PADS"] = pads;
  env["PSX_SHOWCASE_PNG"] = folder + "/last_frame.png";
  env["PSX_SHOWCASE_WAV"] = folder + "/audio.wav";
  env["XDG_RUNTIME_DIR"] = folder;
  Boot b;
  b.run = psx_test::run_process(exe,
                                {"--headless", "--game", disc("game.toml"), "--bios", psx_test::guest_rom("discboot"),
                                 "--disc", disc("showcase.cue"), "--memcard-dir", folder + "/cards"},
                                env, folder, {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER"});
  // The result words: the exit trace's stack words at and above its final sp.
  const std::string trace = psx_test::read_file(folder + "/psx_cps_exit_trace.json");
  const size_t sp_at = trace.find("\"final_sp\": \"0x");
  if (sp_at == std::string::npos) return b;
  const uint32_t sp = static_cast<uint32_t>(std::stoul(trace.substr(sp_at + 15, 8), nullptr, 16));
  std::map<uint32_t, uint32_t> stack;
  for (size_t at = trace.find("\"addr\":\"0x"); at != std::string::npos; at = trace.find("\"addr\":\"0x", at + 1)) {
    const uint32_t addr = static_cast<uint32_t>(std::stoul(trace.substr(at + 10, 8), nullptr, 16));
    const size_t val = trace.find("\"val\":\"0x", at);
    if (val != std::string::npos) stack[addr] = static_cast<uint32_t>(std::stoul(trace.substr(val + 9, 8), nullptr, 16));
  }
  for (uint32_t i = 0; i < RESULT_WORDS; ++i) b.words.push_back(stack[sp + 4 * i]);
  return b;
}

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

Image read_png(const std::string& path) {
  Image img;
  int n = 0;
  if (uint8_t* p = stbi_load(path.c_str(), &img.w, &img.h, &n, 3)) {
    img.rgb.assign(p, p + static_cast<size_t>(img.w) * img.h * 3);
    stbi_image_free(p);
  }
  return img;
}

// The left channel of a 16-bit stereo WAV written by the audio trace.
std::vector<int16_t> wav_left(const std::string& path, int* rate) {
  const std::string f = psx_test::read_file(path);
  std::vector<int16_t> out;
  if (f.size() < 44 || f.compare(0, 4, "RIFF") != 0) return out;
  std::memcpy(rate, f.data() + 24, 4);
  for (size_t at = 44; at + 4 <= f.size(); at += 4) {
    int16_t l;
    std::memcpy(&l, f.data() + at, 2);
    out.push_back(l);
  }
  return out;
}

// Goertzel power of frequency hz over n samples from at, per sample squared.
double goertzel(const std::vector<int16_t>& s, size_t at, size_t n, double hz, int rate) {
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  double a = 0, b = 0;
  for (size_t i = at; i < at + n; ++i) {
    const double c = s[i] + k * a - b;
    b = a;
    a = c;
  }
  return (a * a + b * b - k * a * b) / (static_cast<double>(n) * n);
}

double rms(const std::vector<int16_t>& s, size_t at, size_t n) {
  double sum = 0;
  for (size_t i = at; i < at + n; ++i) sum += static_cast<double>(s[i]) * s[i];
  return std::sqrt(sum / static_cast<double>(n));
}

// The run command's audio, one console frame (735 samples) at a time: the
// reference loudness of each channel (written by
// scripts/showcase_audio_rms.py), met within 2% and one step. A fault that
// both flavours share (a reverb term lost, a voice too loud) moves the
// frames it touches by far more.
void expect_reference_audio(const std::string& wav, const char* what) {
  const std::string f = psx_test::read_file(wav);
  ASSERT_GT(f.size(), 44u) << what;
  const size_t frames = (f.size() - 44) / 4;
  std::vector<int16_t> s(2 * frames);
  std::memcpy(s.data(), f.data() + 44, 4 * frames);
  std::vector<std::array<long, 2>> ref;
  std::istringstream in(psx_test::read_file(PSX_SHOWCASE_AUDIO_REFERENCE));
  for (long l, r; in >> l >> r;) ref.push_back({l, r});
  constexpr size_t kWindow = 735;
  ASSERT_EQ(frames / kWindow, ref.size()) << what << ": the audio's length in frames";
  int off = 0;
  for (size_t w = 0; w < ref.size(); ++w) {
    for (int c = 0; c < 2; ++c) {
      double sum = 0;
      for (size_t i = w * kWindow; i < (w + 1) * kWindow; ++i) sum += double(s[2 * i + c]) * s[2 * i + c];
      const double rms = std::sqrt(sum / kWindow);
      if (std::fabs(rms - double(ref[w][c])) > 1 + 0.02 * double(ref[w][c]) && ++off <= 8) {
        ADD_FAILURE() << what << ": frame " << w << (c ? " right" : " left") << " RMS " << rms << ", the reference "
                      << ref[w][c];
      }
    }
  }
  EXPECT_EQ(off, 0) << what << ": frames off the reference loudness";
}

// A count with its thousands grouped by commas, as the report prints it.
std::string grouped(unsigned long long n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void expect_whole_run(const Boot& b, const char* what) {
  EXPECT_EQ(b.run.exit_code, 0) << what << "\n" << b.run.out << b.run.err;
  ASSERT_EQ(b.words.size(), static_cast<size_t>(RESULT_WORDS)) << what;
  EXPECT_EQ(b.words[RESULT_MAGIC_WORD], RESULT_MAGIC) << what << "\n" << b.run.out << b.run.err;
  EXPECT_EQ(b.words[RESULT_STEPS], 0x3Fu) << what << ": every step (files, overlay, MDEC, CD audio, card, pad)";
  EXPECT_GT(b.words[RESULT_DRAWN], 200u) << what;
  EXPECT_EQ(b.words[RESULT_MESH], 1u) << what << ": X changed the mesh";
}

// The vertical blank that ends a frame in the middle of the title's second
// (the picture is up from about frame 70 to 130).
constexpr int kTitleFrame = 100;

// The title frame shows the decoded picture: a few places of it hold their
// colours (the MDEC's error and the 15-bit display within a tolerance).
void expect_title(const std::string& path, const char* what) {
  const Image img = read_png(path);
  ASSERT_EQ(img.w, 320) << what << ": no title frame " << path;
  ASSERT_EQ(img.h, 240) << what;
  const struct {
    int x, y;
    uint8_t rgb[3];
    const char* place;
  } kProbes[] = {
      {10, 10, {20, 23, 87}, "the sky's dark top"},
      {100, 60, {46, 49, 84}, "the sky above the title"},
      {40, 120, {255, 200, 90}, "the stroke of SHOWCASE's S"},
      {160, 200, {255, 180, 120}, "the line under the title"},
      {160, 230, {230, 114, 55}, "the glow on the floor"},
  };
  for (const auto& p : kProbes) {
    const uint8_t* got = &img.rgb[3 * (static_cast<size_t>(p.y) * img.w + p.x)];
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(got[c], p.rgb[c], 16) << what << ": " << p.place << " at (" << p.x << ", " << p.y << "), channel "
                                        << c;
    }
  }
}

TEST(ShowcaseE2e, BothFlavoursAgreeAndTheSaveIsReadBack) {
  psx_test::TempDir dir;
  const std::string title_shot = std::to_string(kTitleFrame) + ":";
  const Boot interp = boot(PSX_SHOWCASE_EXE, dir.path() + "/interp", kPads,
                           {{"PSX_SHOWCASE_SHOT", title_shot + dir.path() + "/interp/title.png"}});
  const Boot compiled = boot(PSX_SHOWCASE_COMPILED_EXE, dir.path() + "/compiled", kPads,
                             {{"PSX_SHOWCASE_SHOT", title_shot + dir.path() + "/compiled/title.png"}});
  expect_whole_run(interp, "interpreted");
  expect_whole_run(compiled, "compiled");
  ASSERT_FALSE(HasFailure());

  // The title picture, decoded alike in both flavours.
  expect_title(dir.path() + "/interp/title.png", "interpreted");
  expect_title(dir.path() + "/compiled/title.png", "compiled");
  EXPECT_TRUE(read_png(dir.path() + "/interp/title.png").rgb == read_png(dir.path() + "/compiled/title.png").rgb)
      << "title frames differ";

  // Same frame, audio and card; one save.
  EXPECT_EQ(interp.words, compiled.words);
  EXPECT_EQ(interp.words[RESULT_SAVES], 1u);
  EXPECT_EQ(interp.words[RESULT_SAVES_READ], 0u);
  const std::string png = psx_test::read_file(dir.path() + "/compiled/last_frame.png");
  EXPECT_FALSE(png.empty());
  EXPECT_TRUE(png == psx_test::read_file(dir.path() + "/interp/last_frame.png")) << "last frames differ";
  const std::string wav = psx_test::read_file(dir.path() + "/compiled/audio.wav");
  EXPECT_GT(wav.size(), 44u);
  EXPECT_TRUE(wav == psx_test::read_file(dir.path() + "/interp/audio.wav")) << "audio differs";
  EXPECT_TRUE(psx_test::read_file(dir.path() + "/compiled/cards/card1.mcd") ==
              psx_test::read_file(dir.path() + "/interp/cards/card1.mcd"))
      << "card files differ";

  // The last frame is the reviewed one, exactly (1x software).
  const Image ref = read_png(PSX_SHOWCASE_REFERENCE);
  const Image got = read_png(dir.path() + "/compiled/last_frame.png");
  ASSERT_EQ(got.w, 320);
  ASSERT_EQ(got.h, 240);
  EXPECT_TRUE(ref.w == got.w && ref.h == got.h && ref.rgb == got.rgb)
      << "the last frame is not the reference " << PSX_SHOWCASE_REFERENCE;

  // The run command's report of the two runs: what each ran natively is the
  // count its compiled code kept.
  for (const auto& [b, name] : {std::pair{&interp, "interp"}, std::pair{&compiled, "compiled"}}) {
    ASSERT_TRUE(psx_test::write_file(dir.path() + "/" + name + "/run.log", b->run.out + b->run.err));
  }
  const psx_test::RunResult report =
      psx_test::run_process(PSX_PYTHON, {PSX_DEMO_REPORT, dir.path() + "/interp", dir.path() + "/compiled"});
  EXPECT_EQ(report.exit_code, 0) << report.out << report.err;
  for (const Boot* b : {&interp, &compiled}) {
    unsigned long long interpreted = 0, native = 0;
    const size_t at = b->run.out.find("showcase: instructions interpreted=");
    ASSERT_NE(at, std::string::npos) << b->run.out;
    ASSERT_EQ(std::sscanf(b->run.out.c_str() + at, "showcase: instructions interpreted=%llu compiled=%llu",
                          &interpreted, &native),
              2);
    EXPECT_NE(report.out.find("instructions interpreted: " + grouped(interpreted) +
                              "; run natively (compiled code): " + grouped(native) + "\n"),
              std::string::npos)
        << report.out;
  }
  EXPECT_NE(report.out.find("same last frame in both runs: yes; same audio: yes"), std::string::npos) << report.out;

  // A second boot on the same card reads the save; START saves the next.
  const Boot again = boot(PSX_SHOWCASE_COMPILED_EXE, dir.path() + "/compiled", kPads);
  EXPECT_EQ(again.run.exit_code, 0) << again.run.out << again.run.err;
  ASSERT_EQ(again.words.size(), static_cast<size_t>(RESULT_WORDS));
  EXPECT_EQ(again.words[RESULT_SAVES_READ], 1u);
  EXPECT_EQ(again.words[RESULT_SAVES], 2u);
}

// Skipping idle waits (the disc's game.toml turns it on) changes nothing the
// player sees or hears: the run command's player (a save at frame 360, well
// into the music), compiled, with the skip on and turned off; what both hear
// is the reference.
TEST(ShowcaseE2e, IdleSkipGivesTheSameFrameAudioAndCard) {
  psx_test::TempDir dir;
  constexpr char kRunPads[] = "150:right:60,240:cross,290:up:30,360:start,400:left:50,480:cross,520:down:20,555:select";
  const Boot plain = boot(PSX_SHOWCASE_COMPILED_EXE, dir.path() + "/plain", kRunPads, {{"PSX_IDLE_SKIP", "0"}});
  const Boot skip = boot(PSX_SHOWCASE_COMPILED_EXE, dir.path() + "/skip", kRunPads);
  for (const Boot* b : {&plain, &skip}) {
    EXPECT_EQ(b->run.exit_code, 0) << b->run.out << b->run.err;
    ASSERT_EQ(b->words.size(), static_cast<size_t>(RESULT_WORDS));
    EXPECT_EQ(b->words[RESULT_MAGIC_WORD], RESULT_MAGIC);
    EXPECT_EQ(b->words[RESULT_SAVES], 1u);
  }
  ASSERT_FALSE(HasFailure());
  EXPECT_NE(skip.run.out.find("idle_skip enabled\n"), std::string::npos) << skip.run.out;
  EXPECT_NE(plain.run.out.find("idle_skip disabled (environment override)"), std::string::npos) << plain.run.out;
  EXPECT_EQ(plain.words, skip.words);
  expect_reference_audio(dir.path() + "/skip/audio.wav", "idle skip on");
  for (const char* file : {"last_frame.png", "audio.wav", "cards/card1.mcd"}) {
    const std::string a = psx_test::read_file(dir.path() + "/plain/" + file);
    EXPECT_FALSE(a.empty()) << file;
    EXPECT_TRUE(a == psx_test::read_file(dir.path() + "/skip/" + file)) << file << " differs with idle skip on";
  }
}

TEST(ShowcaseE2e, TheMelodyStartsOnA4AndRestsAreQuiet) {
  psx_test::TempDir dir;
  // No presses: the music plays from the scene's start until the run is cut.
  const Boot b = boot(PSX_SHOWCASE_COMPILED_EXE, dir.path(), "260:select");
  ASSERT_EQ(b.run.exit_code, 0) << b.run.out << b.run.err;
  int rate = 0;
  const std::vector<int16_t> s = wav_left(dir.path() + "/audio.wav", &rate);
  ASSERT_EQ(rate, 44100);
  // The title's CD audio, a breath of silence, the melody: its first loud
  // stretch after a quiet one after a loud one (20 ms each).
  const size_t win = 882;
  size_t at = 0;
  int phase = 0;  // 0 before the title's audio, 1 in it, 2 in the breath
  for (size_t i = 0; i + win < s.size() && !at; i += win) {
    const double r = rms(s, i, win);
    if (phase == 0 && r > 1000) phase = 1;
    else if (phase == 1 && r < 50) phase = 2;
    else if (phase == 2 && r > 1000) at = i;
  }
  ASSERT_GT(at, 0u) << "no note after the title";
  // The first note: A4 (the lead) with its fifth above (the harmony).
  const size_t n = 4096;
  const double a4 = goertzel(s, at + 441, n, 440.0, rate);
  for (double other : {415.3, 466.2, 523.3, 587.3, 349.2}) {
    EXPECT_GT(a4, 20 * goertzel(s, at + 441, n, other, rate)) << other << " Hz";
  }
  // Steps 13-15 of the 16 are rests for every voice (8 frames a step): the
  // last third of the rest is quiet next to the notes.
  const size_t step = static_cast<size_t>(rate * 8 / 60.0);
  const size_t rest = at + 13 * step + 2 * step;
  ASSERT_LT(rest + step, s.size());
  EXPECT_LT(rms(s, rest, step), 0.1 * rms(s, at, step * 2));
}

// "showcase: state at frame N: digest=X spu=X display=X", or "" when the
// run printed none for that frame.
std::string state_line(const Boot& b, int frame) {
  const std::string key = "showcase: state at frame " + std::to_string(frame) + ":";
  const size_t at = b.run.out.find(key);
  return at == std::string::npos ? "" : b.run.out.substr(at, b.run.out.find('\n', at) - at);
}

std::string field(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + "=");
  return at == std::string::npos ? "" : line.substr(at + name.size() + 2, 8);
}

TEST(ShowcaseE2e, AStateSavedAtFrame200AndLoadedAtFrame300GivesTheSameFramesAfterTheLoadAndAt600) {
  // The run command's player (X changes the mesh at 240, a card save at
  // 360): each flavour uninterrupted, and with its state saved at frame 200
  // (at the first safe point from there) and loaded back 100 frames later,
  // past the mesh change; all four at the same time. Right after the load
  // the picture on show is the one drawn before the save: VRAM must be what
  // was saved.
  psx_test::TempDir dir;
  constexpr char kPlayer[] = "150:right:60,240:cross,290:up:30,360:start,400:left:50,480:cross,520:down:20,555:select";
  constexpr int kFirst = 201, kLast = 230;  // the frames right after the saved one
  const struct {
    const char* name;
    const char* exe;
    const char* state;
  } kRuns[] = {{"compiled", PSX_SHOWCASE_COMPILED_EXE, "0,0,201-230,600"},
               {"compiled_loaded", PSX_SHOWCASE_COMPILED_EXE, "200,300,201-230,600"},
               {"interpreted", PSX_SHOWCASE_EXE, "0,0,201-230,600"},
               {"interpreted_loaded", PSX_SHOWCASE_EXE, "200,300,201-230,600"}};
  std::vector<std::future<Boot>> runs;
  for (const auto& r : kRuns) {
    runs.push_back(std::async(std::launch::async, [&dir, r, &kPlayer] {
      return boot(r.exe, dir.path() + "/" + r.name, kPlayer, {{"PSX_SHOWCASE_STATE", r.state}});
    }));
  }
  std::map<std::string, std::map<int, std::string>> line;
  for (size_t i = 0; i < runs.size(); ++i) {
    const Boot b = runs[i].get();
    EXPECT_EQ(b.run.exit_code, 0) << kRuns[i].name << "\n" << b.run.out << b.run.err;
    for (int frame = kFirst; frame <= kLast; ++frame) {
      const std::string l = state_line(b, frame);
      if (!l.empty()) line[kRuns[i].name][frame] = l;
    }
    line[kRuns[i].name][600] = state_line(b, 600);
    EXPECT_NE(line[kRuns[i].name][600], "") << kRuns[i].name << " printed no state line for frame 600\n"
                                             << b.run.out << b.run.err;
    if (kRuns[i].state[0] != '0') {
      EXPECT_NE(b.run.err.find("savestate: LOADED slot 0"), std::string::npos) << kRuns[i].name << "\n" << b.run.err;
      // The load lands on the frame after the saved one: the first it prints.
      EXPECT_GT(line[kRuns[i].name].size(), 2u) << kRuns[i].name << " printed no state line right after the load";
    } else {
      EXPECT_EQ(line[kRuns[i].name].size(), 1u + kLast - kFirst + 1) << kRuns[i].name;
    }
  }
  ASSERT_FALSE(HasFailure());
  for (const char* flavour : {"compiled", "interpreted"}) {
    for (const auto& [frame, loaded] : line[std::string(flavour) + "_loaded"]) {
      const std::string plain = line[flavour][frame];
      // The machine and the picture; the SPU apart (below).
      EXPECT_EQ(field(loaded, "digest"), field(plain, "digest")) << flavour << "\n" << plain << "\n" << loaded;
      EXPECT_EQ(field(loaded, "display"), field(plain, "display")) << flavour << "\n" << plain << "\n" << loaded;
    }
  }
  EXPECT_EQ(field(line["compiled"][600], "display"), field(line["interpreted"][600], "display"));
  EXPECT_EQ(field(line["compiled"][600], "spu"), field(line["interpreted"][600], "spu"));
  for (const char* flavour : {"compiled", "interpreted"}) {
    SCOPED_TRACE(flavour);
    const std::string plain = line[flavour][600], loaded = line[std::string(flavour) + "_loaded"][600];
    // The SPU goes on from the load as if nothing had happened: its state...
    EXPECT_EQ(field(loaded, "spu"), field(plain, "spu")) << plain << "\n" << loaded;
    // ...and its output, sample for sample, once the frames written for the
    // time line the load left are cut out.
    const size_t cut = loaded.find(" audio_cut=");
    ASSERT_NE(cut, std::string::npos) << loaded;
    const size_t save = std::stoull(loaded.substr(cut + 11)) * 4;
    const size_t load = std::stoull(loaded.substr(loaded.find(':', cut) + 1)) * 4;
    ASSERT_LE(save, load);
    EXPECT_GT(load - save, 4u * 44100) << "the load rewinds about 100 frames";
    const std::string a = psx_test::read_file(dir.path() + "/" + flavour + "/audio.wav");
    const std::string b = psx_test::read_file(dir.path() + "/" + flavour + "_loaded/audio.wav");
    ASSERT_GT(a.size(), 44 + save);
    ASSERT_GT(b.size(), 44 + load);
    EXPECT_EQ(b.size() - (load - save), a.size());
    EXPECT_TRUE(a.compare(44, save, b, 44, save) == 0) << "audio before the save differs";
    EXPECT_TRUE(a.compare(44 + save, std::string::npos, b, 44 + load, std::string::npos) == 0)
        << "audio after the load differs";
  }
}

// What a sanitizer or the fatal handlers print.
::testing::AssertionResult no_sanitizer_report(const std::string& err) {
  for (const char* tag : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "FATAL"}) {
    if (err.find(tag) != std::string::npos) return ::testing::AssertionFailure() << "stderr has " << tag << ":\n" << err;
  }
  return ::testing::AssertionSuccess();
}

TEST(ShowcaseE2e, SigtermMidGameEndsCleanlyAndKeepsTheSave) {
  // START saves at 160; at frame 300 the run is asked to stop, as a service
  // manager or a closing terminal does.
  psx_test::TempDir dir;
  const std::string folder = dir.path() + "/run";
  fs::create_directories(folder + "/cards");
  const Env env = {{"PSX_SHOWCASE_PADS", "130:right:20,160:start"},
                   {"PSX_SHOWCASE_SHOT", "300:" + folder + "/at300.png"},
                   {"XDG_RUNTIME_DIR", folder}};
  const psx_test::RunResult r = psx_test::run_process_signalled(
      PSX_SHOWCASE_COMPILED_EXE,
      {"--headless", "--game", disc("game.toml"), "--bios", psx_test::guest_rom("discboot"), "--disc",
       disc("showcase.cue"), "--memcard-dir", folder + "/cards"},
      env, folder, {"DISPLAY", "WAYLAND_DISPLAY", "PSX_HEADLESS", "PSX_NO_LAUNCHER"},
      [&] { return fs::exists(folder + "/at300.png"); }, SIGTERM, 300000);
  ASSERT_TRUE(fs::exists(folder + "/at300.png")) << r.out << r.err;
  // Status 0 after the normal shut-down on the main thread: the driver's own
  // end ran, and the report names the signal.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(no_sanitizer_report(r.err));
  EXPECT_NE(r.out.find("showcase: frames="), std::string::npos) << r.out;
  const std::string report = psx_test::read_file(folder + "/psx_last_run_report.json");
  EXPECT_NE(report.find("\"reason\": \"atexit\""), std::string::npos) << report;
  EXPECT_NE(report.find("\"exit_origin\": \"signal_sigterm\""), std::string::npos) << report;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
  }

  // The card holds the save: the next boot reads it.
  const Boot again = boot(PSX_SHOWCASE_COMPILED_EXE, folder, "175:select");
  EXPECT_EQ(again.run.exit_code, 0) << again.run.out << again.run.err;
  ASSERT_EQ(again.words.size(), static_cast<size_t>(RESULT_WORDS));
  EXPECT_EQ(again.words[RESULT_SAVES_READ], 1u);
}

TEST(ShowcasePadScript, WordsOfFrames) {
  const char* script = "10:right:3,11:cross,20:start+select";
  const struct {
    uint32_t frame;
    uint16_t word;
  } kCases[] = {{9, 0xFFFF}, {10, 0xFFDF}, {11, 0xBFDF}, {12, 0xFFDF}, {13, 0xFFFF}, {20, 0xFFF6}, {21, 0xFFFF}};
  for (const auto& c : kCases) {
    uint16_t w = 0;
    const char* error = nullptr;
    ASSERT_TRUE(showcase_pad_script_word(script, c.frame, &w, &error)) << error;
    EXPECT_EQ(w, c.word) << "frame " << c.frame;
  }
  for (const char* bad : {"x:start", "10:jump", "10:start:0", "10:start;11:select"}) {
    uint16_t w;
    const char* error = nullptr;
    EXPECT_FALSE(showcase_pad_script_word(bad, 0, &w, &error)) << bad;
    EXPECT_NE(error, nullptr) << bad;
  }
}

}  // namespace
