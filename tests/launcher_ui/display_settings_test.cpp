// The display rows of the video panel and the shader presets found under
// assets/shaders, in headless ImGui frames over a real model.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imgui_headless.h"
#include "imgui_items.h"
#include "launcher/launcher_fixture.h"
#include "launcher/launcher_pickers.h"
#include "launcher/ui/display_settings.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/link_open.h"
#include "launcher/ui/shader_presets.h"
#include "launcher/ui/ui_assets.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using imgui_items::here;
using imgui_items::item_id;

// Runs in a temporary working folder (the presets are found relative to it).
class InFolder {
 public:
  // The old folder is stored before the change. On destruction the body switches back first and
  // the members go afterwards, so dir_ is no longer the working folder when it is destroyed.
  InFolder() : old_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~InFolder() { fs::current_path(old_); }
  // A copy would change the process's working folder back a second time, so copying is ruled out.
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  std::string file(const std::string& rel) const { return dir_.file(rel); }

 private:
  psx_test::TempDir dir_;
  fs::path old_;
};

// Creates the parent folders as needed. The content is irrelevant to the preset list, which goes
// by names and paths.
void touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "void main() {}\n";
}

// Keeps the order of g_shader_presets, so a comparison with the result also checks the sorting.
std::vector<std::string> labels() {
  std::vector<std::string> out;
  for (const ShaderPresetEntry& e : g_shader_presets) out.push_back(e.label);
  return out;
}

TEST(ShaderPresetLabel, WordsFromThePath) {
  // Slashes, dashes and underscores each become one space, so "a__b" gets two. The first letter of
  // a word is raised and the rest is left alone, which keeps "CRT". A leading digit or non-ASCII
  // byte stays as it is, and the letter after it is not raised.
  const struct {
    const char* stem;
    const char* label;
  } cases[] = {
      {"crt/crt-royale", "Crt Crt Royale"},
      {"Pack/CRT_Easy", "Pack CRT Easy"},
      {"a__b", "A  B"},
      {"x-y_z/w", "X Y Z W"},
      {"already Upper", "Already Upper"},
      {"9lives", "9lives"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shader_preset_label(c.stem), c.label) << c.stem;
}

TEST(ShaderPresets, FixtureTree) {
  InFolder cwd;
  const std::string root = cwd.file("assets/shaders");
  // Nine presets come out of this tree. Names that start with a dot or an underscore are left out,
  // for files and for folders with all they hold. The extension must be .glsl or .glslp in either
  // case, which rules out b.txt, z.glsl.bak and noext. CRT.glsl and Crt.glsl need a file system
  // that tells case apart.
  for (const char* rel : {"_wip/a.glsl", ".hidden.glsl", "b.txt", "Pack/CRT_Easy.GLSLP", "a.glsl", "a.glslp",
                          "crt/crt-royale.glslp", "sub/.git/x.glsl", "sub/_old/y.glslp", "sub/z.glsl.bak",
                          "sub/noext", "A b.glsl", "CRT.glsl", "Crt.glsl", "elsewhere/linked.glsl"}) {
    touch(root + "/" + rel);
  }
  fs::create_directories(root + "/folder.glsl");  // a folder is no preset
  fs::create_directory_symlink(root + "/elsewhere", root + "/link");  // listed, not entered
  fs::create_symlink(root + "/a.glsl", root + "/through_link.glsl");  // a link to a file is a file
  refresh_shader_presets();
  // "A" appears twice, for a.glsl and a.glslp: equal labels are not merged. "CRT" comes before
  // "Crt" because capitals sort first. "Elsewhere Linked" appears once, since the linked folder is
  // not walked.
  const std::vector<std::string> want = {"A",   "A",   "A B",          "CRT",
                                         "Crt", "Crt Crt Royale", "Elsewhere Linked", "Pack CRT Easy",
                                         "Through Link"};
  EXPECT_EQ(labels(), want);
  bool found = false;
  for (const ShaderPresetEntry& e : g_shader_presets) {
    if (e.label == "Pack CRT Easy") {
      // The path keeps the file's own spelling, extension included, and stays relative to the
      // working folder.
      EXPECT_EQ(e.path, "assets/shaders/Pack/CRT_Easy.GLSLP");
      found = true;
    }
    EXPECT_EQ(e.path.rfind("assets/shaders/", 0), 0u) << e.path;
  }
  EXPECT_TRUE(found);
}

TEST(ShaderPresets, MissingOrOddRootGivesNothing) {
  InFolder cwd;
  // A leftover entry shows that a refresh empties the list even when there is no folder to read.
  g_shader_presets.push_back({"Stale", "stale.glsl"});
  refresh_shader_presets();
  EXPECT_TRUE(g_shader_presets.empty());
  touch(cwd.file("assets/shaders"));  // a file where the folder belongs
  refresh_shader_presets();
  EXPECT_TRUE(g_shader_presets.empty());
}

TEST(ShaderPresets, UnreadableFolderEndsTheWalk) {
  psx_test::TempDir dir;
  const std::string root = dir.file("assets/shaders");
  touch(root + "/a/one.glsl");
  touch(root + "/locked/two.glsl");
  // As a user the folder's mode binds: what came before the locked folder
  // stays, nothing below it shows, and the walk ends quietly.
  ASSERT_EQ(chmod((root + "/locked").c_str(), 0), 0);
  // A privileged user could read the folder in spite of its mode, so the walk runs without
  // privileges. Its outcome comes back as a number: 2 if the folder could not be entered, 1 if the
  // locked file was listed, 3 for too many entries, 0 if all is well.
  const int result = psx_test::run_unprivileged(dir.path(), [&] {
    if (chdir(dir.path().c_str()) != 0) return 2;
    refresh_shader_presets();
    for (const ShaderPresetEntry& e : g_shader_presets) {
      if (e.label == "Locked Two") return 1;
    }
    // The order in which a folder's entries are read is not fixed. "a" may come before the locked
    // folder or after it, so one preset and none are both right.
    return g_shader_presets.size() <= 1 ? 0 : 3;
  });
  // The mode is put back so that the temporary folder can be removed with its contents.
  chmod((root + "/locked").c_str(), 0755);
  EXPECT_EQ(result, 0);
}

// A host configuration and its model, drawn in headless frames.
struct Display : ::testing::Test {
  // Starts from the psx fixture's configuration and settings. Tests for another console replace
  // config and then call init(), which has to follow such a change.
  Display() : ui(1100.0f, 880.0f) {
    g_th = launcher_theme_for_console("psx");
    launcher_build_style(*g_th);
    config = launcher_test::psx_config();
    settings = launcher_test::psx_settings();
  }
  void init() { launcher_model_init(&model, &settings, &config, nullptr); }
  void draw() { draw_display_controls(&model, *g_th); }
  std::string shown() { return imgui_items::shown(ui, [&] { draw(); }); }
  // The id is passed as a function because ImGui derives ids from the current window, which exists
  // just while a frame is being drawn.
  void press(const std::function<ImGuiID()>& id) { imgui_items::press(ui, id, [&] { draw(); }); }

  HeadlessImGui ui;
  BrenmarkLauncherCConfig config;
  BrenmarkLauncherCSettings settings;
  LauncherModel model;
};

// The labels of rows in the order the frame showed them.
std::vector<std::string> rows_in(const std::string& text, const std::vector<std::string>& candidates) {
  // Finds each label at the start of a line and followed by " [", then sorts the hits by position.
  // The bracket keeps "Rewind" from matching "Rewind buffer". A row drawn twice is reported twice,
  // so duplicates fail the comparison.
  std::vector<std::pair<size_t, std::string>> found;
  for (const std::string& c : candidates) {
    // A match needs a line break in front, so callers put "\n" before the text to let its first
    // row count too.
    const std::string line = "\n" + c + " [";
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) found.push_back({at, c});
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

// Includes rows that a given configuration must not show, so that an unwanted row is noticed. The
// order here has no effect, as rows_in sorts by position.
const std::vector<std::string> kAllRows = {
    "Window size",     "Window scale",   "Integer scaling",      "Renderer",
    "Supersampling",   "Fullscreen",     "Screen layout",        "Scaling filter",
    "Texture filtering", "Linear filtering", "Frame blending",   "Antialiasing",
    "FMV filtering",   "Affine background smoothing", "Shader",  "Perspective textures",
    "Screen model",    "Frame interpolation", "Presentation target", "VSync",
    "Skip FMVs",       "Rewind",         "Rewind buffer",        "Rewind interval"};

TEST_F(Display, TheProductsCard) {
  init();
  // 13 of the 24 candidates, in drawing order. The comparison covers which rows are there, which
  // are absent and how they are arranged.
  const std::vector<std::string> want = {"Window size",   "Renderer",      "Supersampling", "Fullscreen",
                                         "Texture filtering", "Antialiasing", "FMV filtering", "Perspective textures",
                                         "Screen model",  "VSync",         "Rewind",        "Rewind buffer",
                                         "Rewind interval"};
  const std::string text = shown();
  EXPECT_EQ(rows_in("\n" + text, kAllRows), want) << text;
  EXPECT_TRUE(display_full_layout(&model));
}

TEST_F(Display, CompactLayoutWhenNoRendererSettingIsOffered) {
  // A fresh configuration drops the psx offers. VSync alone does not bring the full layout, and
  // the compact one has "Window scale" where the full one has "Window size".
  config = BrenmarkLauncherCConfig();
  config.console_id = "snes";
  config.vsync_offered = 1;
  init();
  EXPECT_FALSE(display_full_layout(&model));
  const std::string text = shown();
  EXPECT_EQ(rows_in("\n" + text, kAllRows), (std::vector<std::string>{"Window scale", "Fullscreen",
                                                                      "Linear filtering", "VSync"}))
      << text;
  // Ticked unless Off (mode 1); a click toggles On and Off.
  const struct {
    int mode, after;
  } cases[] = {{2, 1}, {1, 2}};
  for (const auto& c : cases) {
    model.settings.vsync_mode = c.mode;
    press([] { return ImGui::GetID("##vsync"); });
    EXPECT_EQ(model.settings.vsync_mode, c.after) << c.mode;
  }
}

TEST_F(Display, EachOfTheElevenOffersGivesTheFullLayout) {
  const struct {
    const char* name;
    void (*set)(BrenmarkLauncherCConfig&);
  } cases[] = {
      {"window size", [](BrenmarkLauncherCConfig& c) { c.window_size_offered = 1; }},
      {"renderer", [](BrenmarkLauncherCConfig& c) { c.renderer_offered = 1; }},
      {"supersampling", [](BrenmarkLauncherCConfig& c) { c.supersampling_offered = 1; }},
      {"antialiasing", [](BrenmarkLauncherCConfig& c) { c.antialiasing_offered = 1; }},
      {"texture filter", [](BrenmarkLauncherCConfig& c) { c.texture_filter_offered = 1; }},
      {"screen model", [](BrenmarkLauncherCConfig& c) { c.screen_kind_offered = 1; }},
      {"fmv filter", [](BrenmarkLauncherCConfig& c) { c.fmv_filter_offered = 1; }},
      {"frame interpolation", [](BrenmarkLauncherCConfig& c) { c.interp_fps_offered = 1; }},
      {"skip fmvs", [](BrenmarkLauncherCConfig& c) { c.skip_fmv_offered = 1; }},
      {"perspective", [](BrenmarkLauncherCConfig& c) { c.perspective_offered = 1; }},
      {"rewind", [](BrenmarkLauncherCConfig& c) { c.rewind_offered = 1; }},
  };
  for (const auto& c : cases) {
    // Starts from an empty configuration each time, so the full layout can be due to this one
    // offer alone.
    config = BrenmarkLauncherCConfig();
    config.console_id = "psx";
    c.set(config);
    init();
    EXPECT_TRUE(display_full_layout(&model)) << c.name;
  }
  // The counterpart: these offers, even three of them together, keep the compact layout. The unary
  // plus turns each lambda into a function pointer, which gives the two entries of the list a
  // common type.
  for (void (*set)(BrenmarkLauncherCConfig&) :
       {+[](BrenmarkLauncherCConfig& c) { c.vsync_offered = 1; }, +[](BrenmarkLauncherCConfig& c) {
          c.shader_presets_offered = 1;
          c.hdpack_offered = 1;
          c.frame_blend_offered = 1;
        }}) {
    config = BrenmarkLauncherCConfig();
    set(config);
    init();
    EXPECT_FALSE(display_full_layout(&model));
  }
}

TEST_F(Display, FmvFilteringFollowsAntialiasing) {
  init();
  // The stored filter is 4, "Bicubic". With antialiasing at 0 the row shows "Nearest" and a press
  // leaves the 4 untouched, so the choice returns once antialiasing is on. At 2 the press moves
  // from 4 round to 1.
  const struct {
    int aa;
    const char* shown;
    bool cycles;
  } cases[] = {{0, "Nearest", false}, {2, "Bicubic", true}};
  for (const auto& c : cases) {
    model.settings.antialiasing = c.aa;
    model.settings.fmv_filter = 4;
    const std::string text = shown();
    EXPECT_NE(text.find(std::string("FMV filtering [ ") + c.shown + " ]"), std::string::npos) << text;
    press([&] { return item_id(here(), {"fmv_filter"}, c.shown); });
    EXPECT_EQ(model.settings.fmv_filter, c.cycles ? 1 : 4) << c.aa;
  }
  // Without antialiasing offered the filter is never held at Nearest.
  config.antialiasing_offered = 0;
  init();
  model.settings.antialiasing = 0;
  EXPECT_NE(shown().find("FMV filtering [ Bicubic ]"), std::string::npos);
}

TEST_F(Display, RewindRowsFollowRewind) {
  init();
  // With rewind off both presses are ignored and the values stay at 100 and 15. With it on they
  // step to 150 and 30.
  const struct {
    int enabled;
    int depth_after;
    int interval_after;
  } cases[] = {{0, 100, 15}, {1, 150, 30}};
  for (const auto& c : cases) {
    model.settings.rewind_enabled = c.enabled;
    // Both values are set again for each case, because the rows' ids contain the shown number:
    // after a step to 150 the item "100" would no longer exist.
    model.settings.rewind_depth = 100;
    model.settings.rewind_interval = 15;
    press([] { return item_id(here(), {"rewind_depth"}, "100"); });
    press([] { return item_id(here(), {"rewind_interval"}, "15"); });
    EXPECT_EQ(model.settings.rewind_depth, c.depth_after) << c.enabled;
    EXPECT_EQ(model.settings.rewind_interval, c.interval_after) << c.enabled;
  }
  model.settings.rewind_enabled = 0;
  press([] { return ImGui::GetID("##rewind_enabled"); });
  EXPECT_EQ(model.settings.rewind_enabled, 1);
}

TEST_F(Display, FrameInterpolationNeedsAHardwareRenderer) {
  config.interp_fps_offered = 1;
  init();
  // Renderer index 0 hides both rows even when interpolation is stored as on. With index 1 the
  // first row appears, and the target row joins it just when interpolation is on.
  const struct {
    int renderer, interp;
    std::vector<std::string> rows;
  } cases[] = {{0, 1, {}},
               {1, 0, {"Frame interpolation"}},
               {1, 1, {"Frame interpolation", "Presentation target"}}};
  for (const auto& c : cases) {
    model.settings.renderer_index = c.renderer;
    model.settings.frame_interpolation = c.interp;
    EXPECT_EQ(rows_in("\n" + shown(), {"Frame interpolation", "Presentation target"}), c.rows) << c.renderer;
  }
}

TEST_F(Display, EveryRowReachesItsSetting) {
  init();
  model.settings.rewind_enabled = 1;
  // At 0 the FMV filter row would not react. For the same reason the list below presses it before
  // the antialiasing row, whose press changes this value.
  model.settings.antialiasing = 2;
  const BrenmarkLauncherCSettings before = model.settings;
  // The labels are read once, before the first press. This works because each is used for its own
  // row, and a press on one row leaves the labels of the others as they were.
  const struct {
    const char* scope;
    std::string label;
  } presses[] = {
      {"window_size", launcher_model_window_size_label(&model)},
      {"renderer", launcher_model_renderer_label(&model)},
      {"supersampling", launcher_model_supersampling_label(&model)},
      {"fullscreen", launcher_model_fullscreen_label(&model)},
      {"texture_filter", launcher_model_texture_filter_label(&model)},
      {"fmv_filter", launcher_model_fmv_filter_label(&model)},
      {"antialiasing", launcher_model_aa_label(&model)},
      {"screen_model", launcher_model_screen_kind_label(&model)},
      {"vsync", launcher_model_vsync_label(&model)},
  };
  for (const auto& p : presses) press([&] { return item_id(here(), {p.scope}, p.label.c_str()); });
  press([] { return ImGui::GetID("##persptex"); });
  const BrenmarkLauncherCSettings& s = model.settings;
  // Checks just that the value moved, not to which one, so this test stays valid if the choices of
  // a setting change.
  EXPECT_NE(s.window_width, before.window_width);
  EXPECT_NE(s.renderer_index, before.renderer_index);
  EXPECT_NE(s.supersampling, before.supersampling);
  EXPECT_NE(s.fullscreen, before.fullscreen);
  EXPECT_NE(s.texture_filter, before.texture_filter);
  EXPECT_NE(s.fmv_filter, before.fmv_filter);
  EXPECT_NE(s.antialiasing, before.antialiasing);
  EXPECT_NE(s.screen_kind, before.screen_kind);
  EXPECT_NE(s.vsync_mode, before.vsync_mode);
  EXPECT_NE(s.perspective_texturing, before.perspective_texturing);
}

TEST(DisplayFolderTail, LastNamedPart) {
  // Both kinds of slash separate. One at the very end does not start a new part, so
  // "/packs/zelda/" gives "zelda/" and "/" gives itself, and the result is not empty for these
  // folders.
  const struct {
    const char* folder;
    const char* tail;
  } cases[] = {{"/packs/zelda", "zelda"}, {"C:\\packs\\mario", "mario"}, {"/packs/zelda/", "zelda/"},
               {"plain", "plain"},        {"/", "/"},                    {"a\\b/c", "c"}};
  for (const auto& c : cases) EXPECT_STREQ(display_folder_tail(c.folder), c.tail) << c.folder;
}

struct ShaderRow : Display {
  // cwd is built before SetUp runs, so the model is already initialised inside the temporary
  // folder. The configuration is replaced by one that offers shader presets alone.
  void SetUp() override {
    config = BrenmarkLauncherCConfig();
    config.console_id = "snes";
    config.shader_presets_offered = 1;
    init();
  }
  InFolder cwd;
};

// At file scope because the link opener is a plain function, and the lambda given to it cannot
// capture a local.
std::vector<std::string> s_opened;

TEST_F(ShaderRow, PresetsNoneAndCustom) {
  touch(cwd.file("assets/shaders/crt/crt-royale.glslp"));
  touch(cwd.file("assets/shaders/scanlines.glsl"));
  // The preview names the chosen preset, "None", or "Custom" for a path no
  // preset has.
  const struct {
    // The stored path is compared with the presets' relative paths. ImGui logs a combo's preview
    // in braces, unlike the square brackets of a button, which is why these strings differ from
    // the rows elsewhere.
    const char* path;
    const char* preview;
  } cases[] = {{"", "Shader { None }"},
               {"assets/shaders/crt/crt-royale.glslp", "Shader { Crt Crt Royale }"},
               {"/elsewhere/mine.glsl", "Shader { Custom }"}};
  for (const auto& c : cases) {
    std::snprintf(model.settings.shader_path, sizeof model.settings.shader_path, "%s", c.path);
    const std::string text = shown();
    EXPECT_NE(text.find(c.preview), std::string::npos) << text;
  }
  // Presets added to the folder show in the next frame.
  touch(cwd.file("assets/shaders/zz new.glsl"));
  shown();
  EXPECT_EQ(labels(), (std::vector<std::string>{"Crt Crt Royale", "Scanlines", "Zz New"}));
}

TEST_F(ShaderRow, ClearAndFolder) {
  std::snprintf(model.settings.shader_path, sizeof model.settings.shader_path, "%s", "/x/y.glsl");
  press([] { return ImGui::GetID("Clear"); });
  EXPECT_STREQ(model.settings.shader_path, "");
  // Records the address instead of opening it. The opener is taken out again right after the
  // press, before the checks, so a failing check cannot leave it in place.
  launcher_set_link_opener([](const char* url) { s_opened.push_back(url); });
  s_opened.clear();
  press([] { return ImGui::GetID("Folder"); });
  launcher_set_link_opener(nullptr);
  // Nothing in this test created the folder beforehand, so pressing Folder must have made it.
  EXPECT_TRUE(fs::is_directory(cwd.file("assets/shaders")));
  ASSERT_EQ(s_opened.size(), 1u);
  // canonical needs an existing path, so this follows the folder check. It also resolves links in
  // the temporary path, and the opened address is expected in that form.
  const std::string want = "file://" + fs::canonical(cwd.file("assets/shaders")).generic_string();
  EXPECT_EQ(s_opened[0], want);
}

TEST_F(ShaderRow, BrowseOpensTheShaderKind) {
  g_rom_picker = BuiltinPickerState();
  launcher_pickers_set_headless(1);
  // Without zenity or kdialog on PATH the built-in browser takes the request.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", cwd.file("").c_str(), 1);
  press([] { return ImGui::GetID("Browse"); });
  // Restored before the assertions, since a failing ASSERT leaves the test and would keep the
  // changed PATH for the tests after it.
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_EQ(g_rom_picker.kind, ShaderFile);
  EXPECT_STREQ(g_rom_picker.title, "Select GLSL shader");
  EXPECT_EQ(g_rom_picker.patterns, (std::vector<std::string>{"*.glsl", "*.glslp"}));
  // The picker is global, so the open request is cleared for the tests that follow.
  g_rom_picker = BuiltinPickerState();
}

}  // namespace
