// The first-run setup screens in headless ImGui frames over a real model:
// the progress modal, the disc-set frame and the wizard's pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "imgui_headless.h"
#include "imgui_items.h"
#include "launcher/launcher_fixture.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/link_open.h"
#include "launcher/ui/setup_screens.h"
#include "launcher/ui/setup_wizard.h"
#include "launcher/ui/ui_assets.h"
#include "support/test_support.h"

namespace {

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Whether the last rendered frame drew a vertex of exactly this colour.
bool drew_colour(const float c[4]) {
  // Vertices carry packed colours, so the theme's float colour is packed the same way and compared
  // exactly: an item drawn dimmed or with another alpha does not count. The whole frame is
  // searched, whichever item used the colour, and without draw data the answer is false.
  const ImU32 want = ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3]));
  const ImDrawData* dd = ImGui::GetDrawData();
  for (int i = 0; dd && i < dd->CmdListsCount; ++i) {
    for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
      if (v.col == want) return true;
    }
  }
  return false;
}

// Any existing file passes as a good one-track disc, whatever it holds, so tests can write a
// one-line .cue. A missing path returns 0 and leaves the result untouched.
int disc_ok(const char* path, BrenmarkLauncherCDiscVerify* out) {
  if (!psx_test::file_exists(path)) return 0;
  std::snprintf(out->serial, sizeof out->serial, "%s", "SLUS-00001");
  out->header_ok = 1;
  out->verdict = 1;
  out->track_count = 1;
  out->tracks_ok = 1;
  return 1;
}

// Accepts every path, null and empty included, so an empty choice counts as a good BIOS. The word
// "retail" anywhere in the path marks the BIOS as one that needs a rebuild, which lets a test
// choose the outcome by the file's name.
int bios_ok(const char* path, BrenmarkLauncherCBiosVerify* out) {
  out->ok = 1;
  out->needs_rebuild = (path && std::strstr(path, "retail")) ? 1 : 0;
  return 1;
}

// The prepare job: records its input and holds until released.
std::mutex g_job_mu;
// Written on the job's thread and read by the tests, hence the mutex. The release flag is polled
// without the mutex, so it is atomic.
std::string g_job_input;
std::atomic<bool> g_job_release{true};
// The input is recorded before the wait, so it is known even while the job is held. The lock ends
// with its inner block: kept through the wait, it would block a test that reads the input. The job
// then fails with a message, so no test sees a successful preparation from it.
int prepare_job(const char* input, char*, size_t, char* err, size_t err_size, BrenmarkLauncherCProgressFn, void*) {
  {
    std::lock_guard<std::mutex> hold(g_job_mu);
    g_job_input = input ? input : "";
  }
  while (!g_job_release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::snprintf(err, err_size, "%s", "no SDK here");
  return 0;
}

// PATH without zenity or kdialog for the object's life: picks fall back
// to the built-in browser.
struct NoDesktopPicker {
  // PATH is saved by a member initialiser, before the body replaces it with an empty directory.
  // The fallback covers getenv returning null, from which a std::string may not be built.
  NoDesktopPicker() : saved(std::getenv("PATH") ? std::getenv("PATH") : "") { setenv("PATH", empty.path().c_str(), 1); }
  // The body runs before the members are destroyed, so PATH is back in place by the time the
  // temporary directory goes.
  ~NoDesktopPicker() { setenv("PATH", saved.c_str(), 1); }
  std::string saved;
  psx_test::TempDir empty;
};

// Collects the addresses that the links would open, so no test starts a real browser. It is global
// and outlives a test, so the fixture empties it at the start of each one.
std::vector<std::string> g_opened;
void record_open(const char* url) { g_opened.push_back(url); }

// Tests put config and settings in place first, then call init(), and change the model directly
// after that. The ui member comes first, so it exists before the constructor's body builds the
// style and is destroyed last. The link opener and the file picker are process-wide, so both are
// set on entry and reset on exit to keep tests from affecting each other.
struct Setup : ::testing::Test {
  Setup() : ui(1100.0f, 880.0f) {
    g_th = launcher_theme_for_console("psx");
    launcher_build_style(*g_th);
    config = launcher_test::psx_config();
    config.setup_host_present = 1;
    config.disc_verify = disc_ok;
    config.bios_verify = bios_ok;
    config.prepare_disc = prepare_job;
    settings = launcher_test::psx_settings();
    g_opened.clear();
    launcher_set_link_opener(record_open);
    g_rom_picker = BuiltinPickerState();
    // The destructor stops jobs on this model even in tests that never call init(), such as the
    // family and link tables, so it must start out zeroed rather than indeterminate.
    std::memset(&model, 0, sizeof model);
  }
  ~Setup() override {
    // The release comes before the stop: a job held in prepare_job() ends only when the flag is
    // true, so waiting for it first would hang. It also leaves the flag true for the next test.
    g_job_release = true;
    launcher_model_stop_jobs(&model);
    launcher_set_link_opener(nullptr);
    g_rom_picker = BuiltinPickerState();
  }
  void init(const char* game = nullptr) { launcher_model_init(&model, &settings, &config, game); }
  std::string wizard() {
    // Drawing the wizard is not passive: it polls the running job and can close the setup. Some
    // tests therefore call this for its effect and ignore the text.
    return imgui_items::shown(ui, [&] { draw_setup_wizard_modal(&model, *g_th); });
  }
  std::string progress() {
    return imgui_items::shown(ui, [&] { draw_setup_progress_modal(&model, *g_th); });
  }
  // The wizard with a retail BIOS chosen (and a disc), as confirmation.
  std::string retail_wizard() {
    // The file name retail.bin is what makes the BIOS checks here report needs_rebuild. The setup
    // is opened by hand after init(), so the page is drawn whatever the start rules decide.
    config.bios_choice_offered = 1;
    psx_test::write_file(dir.file("retail.bin"), "bios");
    psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
    std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", dir.file("retail.bin").c_str());
    init(dir.file("game.cue").c_str());
    model.setup_open = true;
    return wizard();
  }
  // Presses an item of the wizard's popup by its label.
  void press(const char* label) {
    // The item is found by its ImGui ID, the label hashed with the popup's name as seed. The label
    // must therefore include its "##" suffix, which is not displayed but is hashed, and the item
    // must sit directly in that popup, not under a pushed ID or in a child window.
    imgui_items::press(
        ui, [&] { return ImHashStr(label, 0, ImHashStr("First-run setup")); },
        [&] { draw_setup_wizard_modal(&model, *g_th); });
  }

  HeadlessImGui ui;
  psx_test::TempDir dir;
  BrenmarkLauncherCConfig config;
  BrenmarkLauncherCSettings settings;
  LauncherModel model;
};

TEST_F(Setup, ProgressTitleAndWaitSentence) {
  // The title falls back in steps: the job's own title, then the prepare label, then "Setup", with
  // a null label treated like an empty one. An empty game title reads "this game" in the sentence.
  const struct {
    const char* job_title;
    const char* prepare_label;
    const char* game;
    const char* title;
    const char* sentence;
  } cases[] = {
      {"Installing build tools\xE2\x80\xA6", "Generate", "Kelvenmoor", "Installing build tools\xE2\x80\xA6",
       "Please wait \xE2\x80\x94 Kelvenmoor is working. Do not close this window."},
      {"", "Generate from disc", "Kelvenmoor", "Generate from disc", "Kelvenmoor is working"},
      {"", nullptr, "", "Setup", "Please wait \xE2\x80\x94 this game is working."},
      {"", "", "", "Setup", "this game is working"},
  };
  for (const auto& c : cases) {
    config.title = c.game;
    config.generate_label = c.prepare_label;
    init();
    // Set by hand with no job behind it, so the modal is drawn from just the state that the case
    // gives.
    model.job_running = true;
    std::snprintf(model.job_title, sizeof model.job_title, "%s", c.job_title);
    const std::string text = progress();
    EXPECT_TRUE(has(text, c.title)) << text;
    EXPECT_TRUE(has(text, c.sentence)) << text;
    EXPECT_TRUE(has(text, "Working\xE2\x80\xA6")) << text;  // no status yet
  }
}

TEST_F(Setup, StatusWarningsAndErrors) {
  // The markers are matched with their case: "WARNING", "Do not close" and "DO NOT" turn a status
  // into a warning, while "warning" and "Do not Close" leave it ordinary.
  const struct {
    const char* status;
    bool warning;
  } cases[] = {
      {"Extracting toolchain (42%)", false},
      {"WARNING: the disc has an extra track", true},
      {"Building \xE2\x80\x94 Do not close the launcher", true},
      {"Training: DO NOT touch the video window", true},
      {"warning in lower case is ordinary", false},
      {"Do not Close (other case) is ordinary", false},
  };
  for (const auto& c : cases) {
    init();
    model.job_running = true;
    std::snprintf(model.status_text, sizeof model.status_text, "%s", c.status);
    EXPECT_EQ(setup_status_is_warning(c.status), c.warning) << c.status;
    const std::string text = progress();
    EXPECT_TRUE(has(text, c.status)) << text;
    // Checks the drawing against the classifier in both directions. The ordinary cases also show
    // that nothing else in the modal uses the warning colour, which the error check below relies
    // on.
    EXPECT_EQ(drew_colour(g_th->warn), c.warning) << c.status;
  }
  // The error line shows in the warning colour below the bar.
  init();
  model.job_running = true;
  // An ordinary status, so the warning colour found below can come only from the error line.
  std::snprintf(model.status_text, sizeof model.status_text, "%s", "Compiling");
  std::snprintf(model.error_text, sizeof model.error_text, "%s", "clang exited with status 1");
  EXPECT_TRUE(has(progress(), "clang exited with status 1"));
  EXPECT_TRUE(drew_colour(g_th->warn));
}

TEST_F(Setup, LongStatusIsCutOnACharacterWithAnEllipsis) {
  // One repeat is 15 bytes and mixes one-, two- and three-byte characters, so a cut at an
  // arbitrary byte would often land inside a character. Sixteen repeats reach the 240 bytes.
  std::string status;
  while (status.size() < 240) status += "\xC3\x84rger \xE2\x82\xAC\xC3\xBC\xC3\xB6 ";
  init();
  model.job_running = true;
  std::snprintf(model.status_text, sizeof model.status_text, "%s", status.c_str());
  // Read back from the model, because snprintf cuts the text to the size of status_text and the
  // checks below must compare with what was really drawn.
  status = model.status_text;
  const std::string text = progress();
  const size_t cut = text.find("\xE2\x80\xA6");
  ASSERT_NE(cut, std::string::npos) << text;
  // The shown part is a prefix of the status on a character start.
  const size_t line = text.rfind('\n', cut);
  // When no newline precedes the ellipsis, line is npos and line + 1 wraps to 0, so the length
  // comes out as cut in that case too.
  const std::string shown = text.substr(line == std::string::npos ? 0 : line + 1, cut - (line + 1));
  ASSERT_FALSE(shown.empty());
  const size_t start = status.find(shown.substr(0, 12));
  ASSERT_EQ(start, 0u) << shown;
  ASSERT_LT(shown.size(), status.size());
  // A UTF-8 continuation byte has 10 as its top two bits. The first byte left out must not be one:
  // 0xC3 & 0xC0 is 0xC0, a character start, while 0x84 & 0xC0 is 0x80, the middle of a character.
  EXPECT_NE(static_cast<unsigned char>(status[shown.size()]) & 0xC0, 0x80) << shown.size();

  // The fitting itself: whole when it fits, else the longest prefix.
  ui.frame([&] {
    const float w = 400.0f;
    // Room for two wrapped lines and one spare pixel against rounding. With a line of 13 pixels
    // the limit is 27: two lines take 26 and fit, three take 39 and do not.
    const float h = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
    EXPECT_EQ(setup_status_fit("short", w, h), 5u);
    const size_t n = setup_status_fit(status.c_str(), w, h);
    ASSERT_LT(n, status.size());
    EXPECT_NE(static_cast<unsigned char>(status[n]) & 0xC0, 0x80);
    // Measures the prefix with the ellipsis added, since the ellipsis takes room as well and can
    // push the text onto a third line.
    auto fits = [&](size_t k) {
      const std::string s = status.substr(0, k) + "\xE2\x80\xA6";
      return ImGui::CalcTextSize(s.c_str(), nullptr, false, w).y <= h;
    };
    EXPECT_TRUE(fits(n));
    // Steps to the end of the next whole character: the prefix is the longest one only if a single
    // character more no longer fits. The loop cannot run past the text, because n is below the
    // size and the terminating zero is not a continuation byte.
    size_t next = n + 1;
    while ((static_cast<unsigned char>(status[next]) & 0xC0) == 0x80) ++next;
    EXPECT_FALSE(fits(next));
  });
}

// The fill of the progress bar: the share of its frame that the
// histogram colour covers.
float bar_fill() {
  // The bar is recognised by its style colours alone, so the result holds only while nothing else
  // in the frame uses the frame background colour.
  const ImU32 frame = ImGui::GetColorU32(ImGuiCol_FrameBg);
  const ImU32 fill = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
  float fx0 = 1e9f, fx1 = -1e9f, fy0 = 1e9f, fy1 = -1e9f;
  const ImDrawData* dd = ImGui::GetDrawData();
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
      if (v.col != frame) continue;
      fx0 = std::min(fx0, v.pos.x);
      fx1 = std::max(fx1, v.pos.x);
      fy0 = std::min(fy0, v.pos.y);
      fy1 = std::max(fy1, v.pos.y);
    }
  }
  float hx0 = 1e9f, hx1 = -1e9f;
  for (int i = 0; i < dd->CmdListsCount; ++i) {
    for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
      // Only fill vertices within the frame's height count, which keeps out the same colour used
      // elsewhere. With no frame found, fy0 is still 1e9 and every vertex is skipped.
      if (v.col != fill || v.pos.y < fy0 || v.pos.y > fy1) continue;
      hx0 = std::min(hx0, v.pos.x);
      hx1 = std::max(hx1, v.pos.x);
    }
  }
  // Bounds still inverted mean that no frame or no fill was drawn, and the share is then 0.
  // Otherwise it is a ratio of widths: a fill 50 wide in a frame 200 wide gives 0.25.
  if (fx1 <= fx0 || hx1 < hx0) return 0.0f;
  return (hx1 - hx0) / (fx1 - fx0);
}

TEST_F(Setup, BarShowsTheProgressElseTheSpinner) {
  // A progress of zero or more wins over the spinner, so 0.25 with a spinner at 0.9 fills a
  // quarter. A negative progress means unknown, and the spinner's value fills the bar instead.
  const struct {
    float progress, spinner, fill;
  } cases[] = {{0.25f, 0.9f, 0.25f}, {0.8f, 0.1f, 0.8f}, {-1.0f, 0.5f, 0.5f}, {-1.0f, 0.3f, 0.3f}};
  for (const auto& c : cases) {
    init();
    model.job_running = true;
    model.job_progress = c.progress;
    model.job_spinner = c.spinner;
    ui.frame([&] { draw_setup_progress_modal(&model, *g_th); });
    ui.frame([&] { draw_setup_progress_modal(&model, *g_th); });  // shown from the popup's second frame
    EXPECT_NEAR(bar_fill(), c.fill, 0.03f) << c.progress << " " << c.spinner;
  }
}

TEST_F(Setup, WizardPollsEveryFrameAndYieldsToTheProgress) {
  init();
  // The wizard is closed on purpose: a running job must still be polled and its progress shown.
  model.setup_open = false;
  model.job_running = true;
  model.job_progress = -1.0f;
  model.job_spinner = 0.0f;
  for (int i = 0; i < 3; ++i) ui.frame([&] { draw_setup_wizard_modal(&model, *g_th); });
  EXPECT_NEAR(model.job_spinner, 0.06f, 1e-4f);
  // Each frame adds 0.02 to the spinner: 3 frames give 0.06, 48 give 0.96, and the 51st would
  // reach 1.02, so the value starts again near 0. A second poll in the same frame would break
  // these numbers.
  for (int i = 0; i < 45; ++i) ui.frame([&] { draw_setup_wizard_modal(&model, *g_th); });
  EXPECT_GT(model.job_spinner, 0.95f);
  for (int i = 0; i < 3; ++i) ui.frame([&] { draw_setup_wizard_modal(&model, *g_th); });
  EXPECT_LT(model.job_spinner, 0.05f);  // restarted after passing 1
  EXPECT_TRUE(has(wizard(), "Setup progress"));

  // Without the setup host nothing is drawn and nothing polls.
  config.setup_host_present = 0;
  init();
  model.job_running = true;
  model.job_spinner = 0.5f;
  const std::string text = wizard();
  EXPECT_FLOAT_EQ(model.job_spinner, 0.5f);
  EXPECT_FALSE(has(text, "Please wait"));
}

TEST_F(Setup, FamilyFromThePlatformLabel) {
  // Matching ignores case and accepts short names as well as full ones. Similar labels must not
  // match by accident: "Game Boy" is not the Advance, "NINTENDO 64" is not the Super Nintendo, and
  // null is treated like an empty label.
  const struct {
    const char* label;
    SetupFamily family;
  } cases[] = {
      {"Sony PlayStation", kSetupPlayStation}, {"PS1 Classic", kSetupPlayStation}, {"psx", kSetupPlayStation},
      {"Game Boy Advance", kSetupGba},         {"GBA", kSetupGba},                 {"Super Nintendo", kSetupSnes},
      {"snes mini", kSetupSnes},               {"", kSetupOther},                  {nullptr, kSetupOther},
      {"NINTENDO 64", kSetupOther},            {"Game Boy", kSetupOther},
  };
  for (const auto& c : cases) EXPECT_EQ(setup_wizard_family(c.label), c.family) << (c.label ? c.label : "(null)");
}

TEST_F(Setup, StepsAreNumberedByTheBiosChoice) {
  // With the setup required and no disc chosen, init() opens the wizard by itself, so this test
  // does not set setup_open.
  config.setup_required = 1;
  for (const bool bios : {true, false}) {
    config.bios_choice_offered = bios ? 1 : 0;
    init();
    ASSERT_TRUE(model.setup_open);
    const std::string text = wizard();
    EXPECT_TRUE(has(text, "Setup required")) << text;
    // Comparing with bios checks both ways: the BIOS step is there when offered and gone when not,
    // and the later steps then move up by one.
    EXPECT_EQ(has(text, "1. PlayStation BIOS (optional)"), bios) << text;
    EXPECT_TRUE(has(text, bios ? "2. Disc image" : "1. Disc image")) << text;
    EXPECT_TRUE(has(text, bios ? "3. Generate from disc" : "2. Generate from disc")) << text;
    EXPECT_TRUE(has(text, bios ? "Kelvenmoor needs a Disc to launch. You must legally own the dumps."
                               : "Kelvenmoor needs a playable Disc before you can launch."))
        << text;
    EXPECT_FALSE(has(text, "Continue to launcher")) << text;  // generation required: no finish button
    EXPECT_TRUE(has(text, "Quit"));
  }
}

// A host that cannot build the game here (the product without its project)
// requires the setup and gives its reason but no way through: the wizard
// opens at start over a verified disc with the reason and only Quit.
TEST_F(Setup, SetupNothingCanFinishSaysWhy) {
  const char* why = "No game project found: looked in /somewhere.";
  config.prepare_disc = nullptr;
  config.open_setup_at_start = 1;
  config.setup_required = 1;
  config.generate_help = why;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  init(dir.file("game.cue").c_str());
  // The disc has passed its check, so a missing disc is not what keeps the wizard from finishing.
  ASSERT_EQ(model.disc_verdict, 1);
  ASSERT_TRUE(model.setup_open);
  const std::string text = wizard();
  EXPECT_TRUE(has(text, why)) << text;
  EXPECT_FALSE(has(text, "Continue to launcher")) << text;
  EXPECT_TRUE(has(text, "Quit")) << text;
  // With a prepare step the help belongs to that step, shown once.
  config.prepare_disc = prepare_job;
  init(dir.file("game.cue").c_str());
  const std::string with_step = wizard();
  ASSERT_NE(with_step.find(why), std::string::npos) << with_step;
  // The first and last positions are equal only when the text occurs exactly once.
  EXPECT_EQ(with_step.find(why), with_step.rfind(why)) << with_step;
}

TEST_F(Setup, TrackImageWarningNamesTheExtension) {
  // The extension is recognised without regard to case but repeated as the file spells it, so .BIN
  // stays in capitals. A file named just "bin" has no extension and gets no warning.
  const struct {
    const char* file;
    const char* warning;
  } cases[] = {
      {"track01.BIN", "You picked a track image (.BIN)."},
      {"disc.img", "You picked a track image (.img)."},
      {"game.cue", nullptr},
      {"bin", nullptr},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(c.file);
    psx_test::write_file(path, "x");
    init(path.c_str());
    model.setup_open = true;
    const std::string text = wizard();
    if (c.warning) {
      EXPECT_TRUE(has(text, c.warning)) << text;
      EXPECT_TRUE(has(text, "Prefer the matching .cue in the same folder")) << text;
    } else {
      EXPECT_FALSE(has(text, "You picked a track image")) << c.file << "\n" << text;
    }
  }
}

TEST_F(Setup, ConfirmOnlyWithARetailBiosAsksForARebuild) {
  const std::string text = retail_wizard();
  EXPECT_TRUE(has(text, "Rebuild required for this BIOS")) << text;
  EXPECT_TRUE(has(text, "Kelvenmoor was built against a different BIOS.")) << text;
  EXPECT_TRUE(has(text, "Generate & rebuild")) << text;
  EXPECT_TRUE(has(text, "Use OpenBIOS")) << text;
  EXPECT_FALSE(has(text, "Confirm BIOS and disc")) << text;

  // Without the retail BIOS the confirm pair's finish button returns.
  std::snprintf(model.settings.bios_path, sizeof model.settings.bios_path, "%s", "");
  model.bios_needs_rebuild = false;
  model.bios_ok = true;
  const std::string confirm = wizard();
  EXPECT_TRUE(has(confirm, "Confirm BIOS and disc")) << confirm;
  EXPECT_TRUE(has(confirm, "OpenBIOS")) << confirm;
  press("Confirm BIOS and disc");
  EXPECT_FALSE(model.setup_open);
}

// A check for a build without OpenBIOS: the empty path is refused.
int bios_no_openbios(const char* path, BrenmarkLauncherCBiosVerify* out) {
  // Gives three outcomes: an empty path is refused with a message, a path containing "retail" is
  // refused and asks for a rebuild, and another path such as good.bin is accepted. The return
  // value is 1 in all three, as the check itself ran; the verdict is in ok.
  out->ok = path && path[0] && !std::strstr(path, "retail") ? 1 : 0;
  out->needs_rebuild = (path && std::strstr(path, "retail")) ? 1 : 0;
  if (!path || !path[0]) std::snprintf(out->message, sizeof out->message, "%s", "PlayStation BIOS required.");
  return 1;
}

// In a build without OpenBIOS the wizard never offers it: the BIOS is
// required, no OpenBIOS stands in for an empty choice, and "Use OpenBIOS"
// neither acts nor shows beside Generate & rebuild.
TEST_F(Setup, WithoutOpenBiosTheBiosRowAsksForAFile) {
  config.bios_choice_offered = 1;
  config.bios_verify = bios_no_openbios;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  // The two cases are no choice at all and a dump that the check accepts.
  for (const char* name : {"", "good.bin"}) {
    SCOPED_TRACE(name);
    const std::string bios = *name ? dir.file(name) : "";
    if (*name) psx_test::write_file(bios, "bios");
    std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", bios.c_str());
    init(dir.file("game.cue").c_str());
    model.setup_open = true;
    const std::string text = wizard();
    EXPECT_TRUE(has(text, "1. PlayStation BIOS (required)")) << text;
    EXPECT_TRUE(has(text, "This build has no OpenBIOS: browse for your PlayStation BIOS dump")) << text;
    EXPECT_FALSE(has(text, "OpenBIOS is used")) << text;
    EXPECT_EQ(has(text, "Needed (none selected)"), !*name) << text;
    press("Use OpenBIOS##setup");
    // Choosing OpenBIOS means an empty path, so a press that acted would show in the good.bin case
    // as a lost path.
    EXPECT_EQ(std::string(model.settings.bios_path), bios);
  }
  // The config still holds the check without OpenBIOS, so retail_wizard() gives the rebuild page
  // of such a build.
  const std::string text = retail_wizard();
  EXPECT_TRUE(has(text, "Rebuild required for this BIOS")) << text;
  EXPECT_TRUE(has(text, "or browse for the BIOS it was built with.")) << text;
  // Only the BIOS row's (disabled) button: none beside Generate & rebuild.
  size_t buttons = 0;
  for (size_t at = text.find("[ Use OpenBIOS ]"); at != std::string::npos; at = text.find("[ Use OpenBIOS ]", at + 1)) {
    ++buttons;
  }
  EXPECT_EQ(buttons, 1u) << text;
}

TEST_F(Setup, GenerationRequiredFinishesByItselfUnlessRelaunching) {
  config.setup_required = 1;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  for (const int result : {LAUNCHER_RESULT_RUNNING, LAUNCHER_RESULT_RELAUNCH}) {
    init(dir.file("game.cue").c_str());
    model.setup_open = true;
    wizard();
    EXPECT_TRUE(model.setup_open);  // no preparation has ended yet
    // Set by hand to the state after a finished preparation. The next draw is what closes the
    // setup, except when a relaunch is pending, where it stays open.
    model.generate_done = true;
    model.result = result;
    wizard();
    EXPECT_EQ(model.setup_open, result == LAUNCHER_RESULT_RELAUNCH);
  }
}

TEST_F(Setup, MissingTitleReadsThisGameAndQuitGivesTwo) {
  config.title = "";
  config.setup_required = 1;
  // Offering the toolchain puts its page first: step 0 is the build tools and step 1 the disc
  // page.
  config.toolchain_step_offered = 1;
  init();
  ASSERT_TRUE(model.setup_open);
  ASSERT_EQ(model.setup_step, 0);
  std::string text = wizard();
  EXPECT_TRUE(has(text, "Build tools")) << text;
  EXPECT_TRUE(has(text, "this game builds game sources on your machine.")) << text;
  EXPECT_TRUE(has(text, "Download latest portable toolchain")) << text;
  model.setup_step = 1;
  text = wizard();
  EXPECT_TRUE(has(text, "this game needs a playable Disc")) << text;
  EXPECT_TRUE(has(text, "Back")) << text;
  press("Back");
  EXPECT_EQ(model.setup_step, 0);
  press("Quit");
  EXPECT_EQ(model.result, LAUNCHER_RESULT_QUIT);
}

TEST_F(Setup, OfflineToolchainNeedsAZip) {
  config.toolchain_step_offered = 1;
  init();
  ASSERT_EQ(model.setup_step, 0);
  // The box starts ticked, so this press turns the automatic download off and brings up the zip
  // row.
  press("Download latest portable toolchain##tc");
  EXPECT_FALSE(model.tc_auto_download);
  std::string text = wizard();
  EXPECT_TRUE(has(text, "Toolchain zip")) << text;
  EXPECT_TRUE(has(text, "Select a cmake-clang-v1-*.zip from Quillmark/vornik-toolchains releases.")) << text;
  EXPECT_TRUE(has(text, "Needed")) << text;
  EXPECT_TRUE(has(text, "(none selected)")) << text;
  // Next stays disabled without a zip.
  std::snprintf(model.error_text, sizeof model.error_text, "%s", "");
  // The error text was emptied just before, so a Next that acted would show up as a started job or
  // a new error.
  press("Next##tc_next");
  EXPECT_FALSE(model.job_running);
  EXPECT_STREQ(model.error_text, "");
  // Browse asks for the zip in the embedded browser.
  NoDesktopPicker no_picker;
  press("Browse zip\xE2\x80\xA6##tc");
  // Without a desktop picker on PATH the pick falls back to the built-in browser, drawn inside the
  // wizard instead of in a window of its own.
  EXPECT_TRUE(g_rom_picker.open && g_rom_picker.embedded);
  EXPECT_EQ(g_rom_picker.kind, ToolchainZip);
  EXPECT_STREQ(g_rom_picker.title, "Select cmake-clang-v1 toolchain zip");
  EXPECT_TRUE(has(wizard(), "Showing: Toolchain zip archives"));
  // Ticking the box again clears the setup error.
  g_rom_picker = BuiltinPickerState();
  // The browser's state was reset above because an open one replaces the wizard's page, and the
  // box could not be pressed. The old error is planted so that its clearing can be seen.
  std::snprintf(model.error_text, sizeof model.error_text, "%s", "old error");
  press("Download latest portable toolchain##tc");
  EXPECT_TRUE(model.tc_auto_download);
  EXPECT_STREQ(model.error_text, "");
}

TEST_F(Setup, ToolchainUpdateOffersSkip) {
  config.toolchain_step_offered = 1;
  init();
  // These flags describe a finished update check without running one. No latest version is filled
  // in, so the page shows a dash for it.
  model.tc_ready = true;
  model.tc_update_checked = true;
  model.tc_update_available = true;
  std::snprintf(model.tc_current_version, sizeof model.tc_current_version, "%s", "v1.2");
  std::string text = wizard();
  EXPECT_TRUE(has(text, "Toolchain update")) << text;
  EXPECT_TRUE(has(text, "Installed: v1.2   Latest: \xE2\x80\x94")) << text;
  EXPECT_TRUE(has(text, "Download toolchain update")) << text;
  press("Skip for now##tc_skip");
  EXPECT_TRUE(model.tc_update_skipped);
  EXPECT_EQ(model.setup_step, 1);
}

TEST_F(Setup, SetupLinksOpenOnlyWebAddresses) {
  // Only http and https addresses reach the opener. Text that starts with a dash, a file: address
  // and an empty string are dropped without a call.
  const struct {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://example.org/Quillmark/vornik-toolchains", true},
      {"http://127.0.0.1:8080/Quillmark/vornik-toolchains", true},
      {"-x/Quillmark/vornik-toolchains", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) {
    g_opened.clear();
    ui.frame([&] {
      // The link is pinned at (20, 20) in both draws so that the click at (24, 24) lands 4 pixels
      // inside it. The first frame lays it out before the mouse arrives.
      ImGui::SetCursorScreenPos(ImVec2(20.0f, 20.0f));
      setup_url_link("Quillmark/vornik-toolchains", c.url);
    });
    ui.click(24.0f, 24.0f, [&] {
      ImGui::SetCursorScreenPos(ImVec2(20.0f, 20.0f));
      setup_url_link("Quillmark/vornik-toolchains", c.url);
    });
    EXPECT_EQ(g_opened.size(), c.opened ? 1u : 0u) << c.url;
    if (c.opened && !g_opened.empty()) {
      EXPECT_EQ(g_opened[0], c.url);
    }
  }
}

TEST_F(Setup, PrepareOnTheChosenGameYieldsToTheProgressAtOnce) {
  g_job_input.clear();
  config.setup_required = 1;
  psx_test::write_file(dir.file("game.cue"), "FILE \"game.bin\" BINARY\n");
  init(dir.file("game.cue").c_str());
  model.setup_open = true;
  // The job is held so that it is surely still running when the test looks. Left free,
  // prepare_job() fails at once and the progress page might be gone already.
  g_job_release = false;
  std::string text;
  imgui_items::press(
      ui, [] { return ImHashStr("Prepare disc\xE2\x80\xA6", 0, ImHashStr("First-run setup")); },
      [&] { draw_setup_wizard_modal(&model, *g_th); });
  EXPECT_TRUE(model.job_running);
  text = wizard();
  EXPECT_TRUE(has(text, "Please wait")) << text;
  EXPECT_FALSE(has(text, "Setup required")) << text;
  g_job_release = true;
  launcher_model_stop_jobs(&model);
  // The job was released before it was stopped, so it could end. The input must be the game
  // already chosen, which shows that no picker came between.
  std::lock_guard<std::mutex> hold(g_job_mu);
  EXPECT_EQ(g_job_input, dir.file("game.cue"));
}

TEST_F(Setup, PrepareFromAPickedDiscCompletesThroughTheBrowser) {
  g_job_input.clear();
  config.setup_required = 1;
  init();
  model.setup_open = true;
  model.prepare_uses_selected_game = false;  // the step asks for its own disc
  NoDesktopPicker no_picker;
  press("Prepare disc\xE2\x80\xA6");
  EXPECT_TRUE(g_rom_picker.open);
  EXPECT_TRUE(g_rom_picker.embedded);
  EXPECT_EQ(g_rom_picker.kind, PrepareDisc);
  // This step takes three kinds of file, fewer than the five patterns that a disc-set entry
  // offers.
  EXPECT_EQ(g_rom_picker.patterns, (std::vector<std::string>{"*.cue", "*.bin", "*.car"}));
  std::string text = wizard();
  EXPECT_TRUE(has(text, "Select disc (.cue/.bin/.car)")) << text;
  EXPECT_TRUE(has(text, "Showing: PlayStation disc (.cue/.bin/.car)")) << text;
  EXPECT_FALSE(has(text, "Setup required")) << text;  // the browser replaces the page
  psx_test::write_file(dir.file("picked.cue"), "FILE \"picked.bin\" BINARY\n");
  // Typed into the file field, which has the keyboard focus.
  ImGui::GetIO().AddInputCharactersUTF8(dir.file("picked.cue").c_str());
  ui.frame([&] { draw_setup_wizard_modal(&model, *g_th); });
  EXPECT_EQ(std::string(g_rom_picker.selected), dir.file("picked.cue"));
  press("Use selected file");
  EXPECT_FALSE(g_rom_picker.open) << g_rom_picker.message;
  // The job must have ended before its recorded input is read. It is not held in this test, so the
  // release flag needs no change.
  launcher_model_stop_jobs(&model);
  std::lock_guard<std::mutex> hold(g_job_mu);
  EXPECT_EQ(g_job_input, dir.file("picked.cue"));
}

TEST_F(Setup, LpsStreqCi) {
  // A shorter string that matches so far is still unequal, and null equals nothing. The last pair
  // differs by 0x20 in its final byte, the same distance as between A and a, yet is not folded
  // because those bytes are not ASCII letters.
  EXPECT_EQ(lps_streq_ci(".BIN", ".bin"), 1);
  EXPECT_EQ(lps_streq_ci(".bi", ".bin"), 0);
  EXPECT_EQ(lps_streq_ci(".bin", nullptr), 0);
  EXPECT_EQ(lps_streq_ci(".\xC3\x84", ".\xC3\xA4"), 0);  // no folding beyond A-Z
}

// ---- the disc-set frame ----

struct DiscSet : Setup {
  // All three paths are built but only the first located ones get a file. The files bear the
  // roster's names, so the search can find them beside disc 1. Entry 0 is given its path even with
  // located at 0; it then names a missing file and does not count as located.
  void make_set(int located) {
    for (int i = 1; i <= 3; ++i) {
      paths[i - 1] = dir.file("Game (Disc " + std::to_string(i) + ").cue");
      roster[i - 1] = {0, nullptr, names[i - 1]};
    }
    for (int i = 0; i < located; ++i) psx_test::write_file(paths[static_cast<size_t>(i)], "FILE \"x.bin\" BINARY\n");
    config.disc_roster = roster;
    config.disc_roster_count = 3;
    init();
    launcher_model_set_disc_path(&model, 0, paths[0].c_str());
  }
  std::string frame() {
    return imgui_items::shown(ui, [&] { draw_setup_disc_frame(&model, *g_th); });
  }
  void press_find() {
    // The disc frame is drawn in the current window rather than in a popup of its own, so the ID
    // comes from that window's ID stack and not from a hash with a popup's name.
    imgui_items::press(
        ui, [] { return ImGui::GetID("Find other discs"); }, [&] { draw_setup_disc_frame(&model, *g_th); });
  }
  const char* names[3] = {"Game (Disc 1).cue", "Game (Disc 2).cue", "Game (Disc 3).cue"};
  std::string paths[3];
  BrenmarkLauncherCDiscSlot roster[3];
};

TEST_F(DiscSet, OneOfThreeThenTheSearchFindsTheRest) {
  make_set(1);
  std::string text = frame();
  EXPECT_TRUE(has(text, "1 of 3 located")) << text;
  EXPECT_TRUE(drew_colour(g_th->warn));
  EXPECT_TRUE(has(text, "Disc 2")) << text;
  EXPECT_TRUE(has(text, "Game (Disc 2).cue")) << text;  // the roster's suggestion
  // The other two files appear only after the first draw, so the count of 2 must come from the
  // search and not from make_set().
  psx_test::write_file(paths[1], "FILE \"x.bin\" BINARY\n");
  psx_test::write_file(paths[2], "FILE \"x.bin\" BINARY\n");
  press_find();
  EXPECT_STREQ(model.status_text, "Located 2 more disc image(s).");
  text = frame();
  EXPECT_TRUE(has(text, "3 of 3 located")) << text;
  EXPECT_TRUE(drew_colour(g_th->ok));
  // All located: the search is disabled and writes nothing.
  model.status_text[0] = '\0';
  press_find();
  EXPECT_STREQ(model.status_text, "");
}

TEST_F(DiscSet, NothingFoundNextToTheLocatedDisc) {
  make_set(1);
  press_find();
  EXPECT_STREQ(model.status_text, "No sibling disc images found next to the one you picked -- browse for them.");
}

TEST_F(DiscSet, NothingLocatedDisablesTheSearch) {
  make_set(0);
  std::string text = frame();
  EXPECT_TRUE(has(text, "0 of 3 located")) << text;
  model.status_text[0] = '\0';
  press_find();
  EXPECT_STREQ(model.status_text, "");  // disabled with no disc located
}

TEST_F(DiscSet, BrowseRemembersTheEntry) {
  make_set(1);
  NoDesktopPicker no_picker;
  // Starts at -1, which is no entry, so the 1 expected below can come only from the press. Entries
  // count from 0, so 1 is the row titled Disc 2.
  g_disc_slot_target = -1;
  imgui_items::press(
      ui, [] { return imgui_items::item_id_int(imgui_items::child_seed("##setup_discs"), 1, "Browse"); },
      [&] { draw_setup_disc_frame(&model, *g_th); });
  EXPECT_EQ(g_disc_slot_target, 1);
  EXPECT_TRUE(g_rom_picker.open);
  EXPECT_TRUE(g_rom_picker.embedded);
  EXPECT_EQ(g_rom_picker.kind, DiscEntry);
  EXPECT_STREQ(g_rom_picker.title, "Select Disc 2 (.cue/.bin/.car)");
  EXPECT_EQ(g_rom_picker.patterns.size(), 5u);
  EXPECT_EQ(g_rom_picker.description, "Disc image (.cue .bin .img .iso .car)");
  g_rom_picker = BuiltinPickerState();
  // The fixture's destructor resets the picker but not this target, so the test puts it back
  // itself.
  g_disc_slot_target = -1;
}

}  // namespace
