// The mods view and its option widgets in headless ImGui frames over a fake
// provider table that logs every call: the list, its search and order, the
// detail pane, "Enable all" with its undo, the package sub-view, the option
// widgets, owner files and install through both pickers.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imgui_headless.h"
#include "imgui_items.h"
#include "launcher/launcher_fixture.h"
#include "launcher/launcher_pickers.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/link_open.h"
#include "launcher/ui/mod_options.h"
#include "launcher/ui/mods_view.h"
#include "launcher/ui/ui_assets.h"
#include "support/test_support.h"

namespace {

using imgui_items::child_seed;
using imgui_items::here;
using imgui_items::item_id;

// ---- the fake provider ----

struct FakeFeature {
  // The table has no count call for options, so a test that fills options must also set
  // rec.option_count. Resources and diagnostics have count calls that read the vector sizes.
  BrenmarkLauncherCModFeature rec;
  std::vector<BrenmarkLauncherCModOption> options;
  std::vector<BrenmarkLauncherCModChoice> choices;  // of every choice option
  std::vector<BrenmarkLauncherCModResource> resources;
  std::vector<BrenmarkLauncherCModDiagnostic> diagnostics;
};

// State behind the provider table. Tests edit it between frames and the fk_ callbacks read it
// afresh on each call, so a change made here needs no new init() to be seen.
struct Fake {
  std::vector<FakeFeature> features;
  std::vector<BrenmarkLauncherCModPackage> packages;
  std::vector<BrenmarkLauncherCModOption> package_options;
  std::vector<std::string> versions;
  std::vector<std::string> load_failures;
  // The callbacks that log write their line before they decide on success, so refused calls stand
  // here too.
  std::vector<std::string> calls;
  // The text fk_error returns. Of the callbacks, only a successful fk_feature_enable clears it.
  std::string error;
  int fail_enable_call = -1;  // the n-th feature_enable call (0-based) fails
  // Counts refused calls as well. It is also the number of the next call, so copying it into
  // fail_enable_call makes that next call fail.
  int enable_calls = 0;
  // This index is refused by feature_get while feature_count still counts it, which gives a list
  // that cannot be read in full. With -1 no index is refused for this reason.
  int fail_get_index = -1;
  // Refuses feature option values and owner-file paths. Package options ignore it.
  bool fail_set = false;
  bool fail_install = false;
};

// The callbacks ignore their context argument and reach the state through this pointer. ModsView
// sets it in its constructor and clears it in its destructor, so the callbacks work only while a
// fixture lives.
Fake* g_fake = nullptr;

// Cuts text that is too long to size - 1 bytes and still ends it with a zero.
void copy(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

// A feature is known by its package and its own ID together, as two packages may use the same
// feature ID. The pointer goes into the features vector, so it is stale once that vector is
// replaced or resized.
FakeFeature* find(const char* pkg, const char* id) {
  for (FakeFeature& f : g_fake->features) {
    if (std::strcmp(f.rec.package_id, pkg) == 0 && std::strcmp(f.rec.id, id) == 0) return &f;
  }
  return nullptr;
}

int fk_feature_count(void*) { return static_cast<int>(g_fake->features.size()); }
int fk_feature_get(void*, int i, BrenmarkLauncherCModFeature* out) {
  // A refused index leaves *out untouched.
  if (i < 0 || i >= static_cast<int>(g_fake->features.size()) || i == g_fake->fail_get_index) return 0;
  *out = g_fake->features[static_cast<size_t>(i)].rec;
  return 1;
}
int fk_feature_option_get(void*, const char* pkg, const char* id, int i, BrenmarkLauncherCModOption* out) {
  FakeFeature* f = find(pkg, id);
  if (!f || i < 0 || i >= static_cast<int>(f->options.size())) return 0;
  *out = f->options[static_cast<size_t>(i)];
  return 1;
}
// The option ID is ignored: the options of one feature share one choice list, and each option's
// choice_count says how many entries it has.
int fk_feature_choice_get(void*, const char* pkg, const char* id, const char*, int i, BrenmarkLauncherCModChoice* out) {
  FakeFeature* f = find(pkg, id);
  if (!f || i < 0 || i >= static_cast<int>(f->choices.size())) return 0;
  *out = f->choices[static_cast<size_t>(i)];
  return 1;
}
int fk_feature_enable(void*, const char* pkg, const char* id, int on) {
  g_fake->calls.push_back(std::string("enable ") + pkg + "/" + id + " " + std::to_string(on));
  // The counter moves on even when the call fails, so just one call is refused. With
  // fail_enable_call = 1, call 0 works, call 1 fails, and call 2, the undo of call 0, works again.
  if (g_fake->enable_calls++ == g_fake->fail_enable_call) {
    g_fake->error = std::string("cannot switch ") + id;
    return 0;
  }
  FakeFeature* f = find(pkg, id);
  if (!f) return 0;
  f->rec.enabled = on;
  // An undo switch that succeeds therefore wipes the message of the failure before it. Code that
  // wants to report the failure must take the text before it starts undoing.
  g_fake->error.clear();
  return 1;
}
int fk_feature_set_option(void*, const char* pkg, const char* id, const char* opt, const char* value) {
  g_fake->calls.push_back(std::string("set ") + pkg + "/" + id + "/" + opt + "=" + value);
  if (g_fake->fail_set) {
    g_fake->error = "value refused";
    return 0;
  }
  FakeFeature* f = find(pkg, id);
  for (BrenmarkLauncherCModOption& o : f->options) {
    // The new value is stored in the record, so the next frame reads it back just as it would from
    // a real provider.
    if (std::strcmp(o.id, opt) == 0) copy(o.value, sizeof o.value, value);
  }
  return 1;
}
// Points into g_fake->error itself, so the text must be used or copied before the next call that
// changes it.
const char* fk_error(void*) { return g_fake->error.c_str(); }
int fk_diagnostic_count(void*, const char* pkg, const char* id) {
  FakeFeature* f = find(pkg, id);
  // An unknown feature counts zero diagnostics, not an error.
  return f ? static_cast<int>(f->diagnostics.size()) : 0;
}
int fk_diagnostic_get(void*, const char* pkg, const char* id, int i, BrenmarkLauncherCModDiagnostic* out) {
  FakeFeature* f = find(pkg, id);
  if (!f || i < 0 || i >= static_cast<int>(f->diagnostics.size())) return 0;
  *out = f->diagnostics[static_cast<size_t>(i)];
  return 1;
}
int fk_resource_count(void*, const char* pkg, const char* id) {
  FakeFeature* f = find(pkg, id);
  return f ? static_cast<int>(f->resources.size()) : 0;
}
int fk_resource_get(void*, const char* pkg, const char* id, int i, BrenmarkLauncherCModResource* out) {
  FakeFeature* f = find(pkg, id);
  if (!f || i < 0 || i >= static_cast<int>(f->resources.size())) return 0;
  *out = f->resources[static_cast<size_t>(i)];
  return 1;
}
int fk_resource_set_path(void*, const char* pkg, const char* id, const char* res, const char* path) {
  g_fake->calls.push_back(std::string("path ") + pkg + "/" + id + "/" + res + "=" + path);
  // Sets no error text on failure, unlike fk_feature_set_option. Combined with an empty error this
  // reaches the view's own fallback message.
  return g_fake->fail_set ? 0 : 1;
}
int fk_package_count(void*) { return static_cast<int>(g_fake->packages.size()); }
int fk_package_get(void*, int i, BrenmarkLauncherCModPackage* out) {
  if (i < 0 || i >= static_cast<int>(g_fake->packages.size())) return 0;
  *out = g_fake->packages[static_cast<size_t>(i)];
  return 1;
}
// The package ID is ignored, so the packages of a test share one option list; the version calls
// below do the same.
int fk_option_get(void*, const char*, int i, BrenmarkLauncherCModOption* out) {
  if (i < 0 || i >= static_cast<int>(g_fake->package_options.size())) return 0;
  *out = g_fake->package_options[static_cast<size_t>(i)];
  return 1;
}
int fk_set_option(void*, const char* pkg, const char* opt, const char* value) {
  g_fake->calls.push_back(std::string("pkgset ") + pkg + "/" + opt + "=" + value);
  return 1;
}
int fk_enable(void*, const char* pkg, int on) {
  // Logs the request but leaves the package record as it is, so a package keeps its shown state
  // after the click.
  g_fake->calls.push_back(std::string("pkgenable ") + pkg + " " + std::to_string(on));
  return 1;
}
int fk_version_count(void*, const char*) { return static_cast<int>(g_fake->versions.size()); }
int fk_version_get(void*, const char*, int i, BrenmarkLauncherCModVersion* out) {
  if (i < 0 || i >= static_cast<int>(g_fake->versions.size())) return 0;
  copy(out->version, sizeof out->version, g_fake->versions[static_cast<size_t>(i)]);
  // The first version is the selected one whatever fk_select was told, since that call only logs.
  // A test that picks another version still sees 2.0.0 as current afterwards.
  out->selected = i == 0;
  return 1;
}
int fk_select(void*, const char* pkg, const char* version) {
  g_fake->calls.push_back(std::string("select ") + pkg + " " + version);
  return 1;
}
int fk_install(void*, const char* path) {
  g_fake->calls.push_back(std::string("install ") + path);
  // Sets the text only on failure; a successful install leaves an older error standing.
  if (g_fake->fail_install) g_fake->error = "not a package";
  return g_fake->fail_install ? 0 : 1;
}
int fk_load_failure_count(void*) { return static_cast<int>(g_fake->load_failures.size()); }
int fk_load_failure_get(void*, int i, BrenmarkLauncherCModDiagnostic* out) {
  if (i < 0 || i >= static_cast<int>(g_fake->load_failures.size())) return 0;
  copy(out->message, sizeof out->message, g_fake->load_failures[static_cast<size_t>(i)]);
  copy(out->resource, sizeof out->resource, "mods/installed/broken/manifest.toml");
  return 1;
}

BrenmarkLauncherCModProvider full_table() {
  BrenmarkLauncherCModProvider p;
  // Entries not assigned below stay null. Those for load failures, for removal and for the package
  // file extension are among them, and the tests that need them set them on their own table.
  std::memset(&p, 0, sizeof p);
  p.package_count = fk_package_count;
  p.package_get = fk_package_get;
  p.option_get = fk_option_get;
  p.set_option = fk_set_option;
  p.version_count = fk_version_count;
  p.version_get = fk_version_get;
  p.select = fk_select;
  p.install = fk_install;
  p.enable = fk_enable;
  p.error = fk_error;
  p.feature_count = fk_feature_count;
  p.feature_get = fk_feature_get;
  p.feature_option_get = fk_feature_option_get;
  p.feature_choice_get = fk_feature_choice_get;
  p.feature_enable = fk_feature_enable;
  p.feature_set_option = fk_feature_set_option;
  p.diagnostic_count = fk_diagnostic_count;
  p.diagnostic_get = fk_diagnostic_get;
  p.feature_resource_count = fk_resource_count;
  p.feature_resource_get = fk_resource_get;
  p.feature_resource_set_path = fk_resource_set_path;
  return p;
}

// Starts a feature with channel 0, no options and version 1.0.0. Tests rely on that version,
// because it is part of the row label and so of the row's ID.
FakeFeature feature(const char* pkg, const char* id, const char* name, const char* group, int enabled = 0) {
  FakeFeature f;
  // Only the plain record is zeroed. Doing this to the whole FakeFeature would overwrite its
  // vectors.
  std::memset(&f.rec, 0, sizeof f.rec);
  copy(f.rec.package_id, sizeof f.rec.package_id, pkg);
  copy(f.rec.id, sizeof f.rec.id, id);
  copy(f.rec.name, sizeof f.rec.name, name);
  copy(f.rec.group, sizeof f.rec.group, group);
  copy(f.rec.package_version, sizeof f.rec.package_version, "1.0.0");
  f.rec.enabled = enabled;
  return f;
}

// The tests use kind 0 for a boolean, 1 for a choice, 2 for an integer and 3 for free text. The
// label equals the ID, so a widget can be found by the same word in the text and in its ID path.
BrenmarkLauncherCModOption option(const char* id, int kind, const char* value, int64_t min = 0, int64_t max = 0,
                                  int64_t step = 1) {
  BrenmarkLauncherCModOption o;
  std::memset(&o, 0, sizeof o);
  copy(o.id, sizeof o.id, id);
  copy(o.label, sizeof o.label, id);
  copy(o.value, sizeof o.value, value);
  o.kind = kind;
  o.min = min;
  o.max = max;
  o.step = step;
  return o;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Fixture that joins the fake provider, a headless ImGui and a launcher model. A test sets up
// fake, table and config, calls init(), and then draws or presses. Options in config that the
// model takes over at init() must be set before it.
struct ModsView : ::testing::Test {
  ModsView() : ui(1100.0f, 880.0f) {
    g_fake = &fake;
    g_th = launcher_theme_for_console("psx");
    launcher_build_style(*g_th);
    table = full_table();
    config = launcher_test::psx_config();
    settings = launcher_test::psx_settings();
    // The table is passed by address, so a test can still change entries after init(), as the
    // install test does with the file extension.
    config.mod_provider = &table;
  }
  ~ModsView() override {
    g_fake = nullptr;
    // The picker state is global. Without this reset a browser left open by one test would still
    // be open in the next.
    g_rom_picker = BuiltinPickerState();
  }
  void init() { launcher_model_init(&model, &settings, &config, nullptr); }
  void draw() { draw_mods_view(&model, *g_th); }
  std::string shown() { return imgui_items::shown(ui, [&] { draw(); }); }
  // Takes a callable instead of a finished ID, so that here() and child_seed() can be evaluated
  // when the helper asks for the ID rather than before any window is drawn.
  void press(const std::function<ImGuiID()>& id) { imgui_items::press(ui, id, [&] { draw(); }); }
  // The ID of an item of a feature row in the list pane.
  static ImGuiID row_item(const char* group, const char* pkg, const char* id, const char* label) {
    // The group is the outermost scope after the list, so the ID changes when a feature moves to
    // another group.
    return item_id(child_seed("##mod_feature_list"), {group, pkg, id}, label);
  }

  Fake fake;
  HeadlessImGui ui;
  BrenmarkLauncherCModProvider table;
  BrenmarkLauncherCConfig config;
  BrenmarkLauncherCSettings settings;
  LauncherModel model;
};

// ---- pure pieces ----

TEST(ModIntegers, ShownNumberOfAValueText) {
  // A text must be a number as a whole: "5x" gives the minimum 3, not 5. A number too large for 64
  // bits also counts as unreadable and gives the minimum 0, while "11", which can be read, is
  // clamped to 10.
  const struct {
    const char* text;
    int64_t min, max, want;
  } cases[] = {
      {"7", 0, 10, 7},       {"11", 0, 10, 10},    {"-5", 0, 10, 0},         {"x", 3, 10, 3},
      {"", 3, 10, 3},        {"5x", 3, 10, 3},     {"99999999999999999999", 0, 10, 0},
      {"-9223372036854775808", INT64_MIN, INT64_MAX, INT64_MIN},
      {"4", 8, 2, 8},  // maximum first, then minimum
  };
  for (const auto& c : cases) EXPECT_EQ(mod_integer_shown(c.text, c.min, c.max), c.want) << c.text;
}

TEST(ModIntegers, TakenNumbersClampThenSnapOntoTheStepGrid) {
  // The grid starts at the minimum, not at zero. 7 in [0, 10] with step 3 falls to 6, but in [1,
  // 10] it stays 7, because 1 + 2 * 3 = 7. 11 is first clamped to 10 and then falls to 9.
  const struct {
    int64_t number, min, max, step, want;
  } cases[] = {
      {11, 0, 10, 3, 9},
      {-5, 0, 10, 3, 0},
      {7, 0, 10, 3, 6},
      {7, 1, 10, 3, 7},
      {5, 0, 10, 0, 5},   // step 0 counts 1
      {5, 0, 10, -4, 5},  // so does a negative one
      {5, 0, 10, 1, 5},
      {INT64_MAX, INT64_MIN, INT64_MAX, 2, INT64_MAX - 1},
      {INT64_MAX, INT64_MIN, INT64_MAX, INT64_MAX, INT64_MAX - 1},
      {0, INT64_MIN, INT64_MAX, 10, -8},
      {INT64_MIN, INT64_MIN, 0, 7, INT64_MIN},
      {3, 8, 2, 5, 8},
  };
  // The extreme rows need the distance from the minimum in unsigned 64-bit arithmetic. From
  // INT64_MIN to 0 it is 9223372036854775808, which a signed value cannot hold; step 10 leaves a
  // remainder of 8, hence -8. With crossed limits 8 and 2, 3 becomes 2 by the maximum and then 8
  // by the minimum.
  for (const auto& c : cases) {
    EXPECT_EQ(mod_integer_taken(c.number, c.min, c.max, c.step), c.want)
        << c.number << " in [" << c.min << ", " << c.max << "] step " << c.step;
  }
}

TEST(ModResources, PatternsAndFolderFormats) {
  // The text is split at commas and empty pieces are dropped, but spaces are kept: " *.img" stays
  // a pattern with a leading space.
  const struct {
    const char* text;
    std::vector<std::string> want;
  } cases[] = {
      {"*.bin,,*.iso", {"*.bin", "*.iso"}},
      {",,,", {}},
      {"", {}},
      {" *.img, *.cue", {" *.img", " *.cue"}},
      {"*.bin", {"*.bin"}},
  };
  for (const auto& c : cases) EXPECT_EQ(mod_resource_patterns(c.text), c.want) << c.text;
  EXPECT_TRUE(mod_resource_is_folder("folder"));
  EXPECT_TRUE(mod_resource_is_folder("directory"));
  // The two words must match exactly, with case. Any other format here, the empty one included,
  // means a file.
  for (const char* f : {"Folder", "file", "dir", "", "folders"}) EXPECT_FALSE(mod_resource_is_folder(f)) << f;
}

TEST(ModSearch, HaystackCoversTheRecordAndTheChannelWord) {
  FakeFeature f = feature("pkg.a", "wide", "Widescreen", "Video");
  copy(f.rec.author, sizeof f.rec.author, "Ann");
  copy(f.rec.description, sizeof f.rec.description, "Sixteen by nine");
  copy(f.rec.package_name, sizeof f.rec.package_name, "Pack A");
  copy(f.rec.diagnostic, sizeof f.rec.diagnostic, "collides at 0x10");
  f.rec.channel = 2;
  // The last two entries cross field borders. "screen wide" runs from the end of the name into the
  // ID, and "nine pack" from the description into the package name, so the fields are joined by a
  // single space in that order.
  for (const char* hit : {"widescreen", "WIDE", "video", "ann", "sixteen", "pack a", "pkg.a", "collides", "DeVeLoPeR",
                          "screen wide", "nine pack"}) {
    EXPECT_TRUE(mod_feature_matches(hit, f.rec)) << hit;
  }
  // "videoann" would be found if the fields were joined without a separator. "experimental" misses
  // because channel 2 adds only the developer word.
  for (const char* miss : {"experimental", "videoann", "zzz"}) EXPECT_FALSE(mod_feature_matches(miss, f.rec)) << miss;
  f.rec.channel = 1;
  EXPECT_TRUE(mod_feature_matches("Experimental", f.rec));
  // Only ASCII letters fold: "É" does not find "é".
  copy(f.rec.name, sizeof f.rec.name, "\xC3\xA9t\xC3\xA9");
  EXPECT_TRUE(mod_feature_matches("\xC3\xA9T", f.rec));
  EXPECT_FALSE(mod_feature_matches("\xC3\x89t", f.rec));

  BrenmarkLauncherCModPackage p;
  std::memset(&p, 0, sizeof p);
  copy(p.name, sizeof p.name, "Demo");
  copy(p.id, sizeof p.id, "demo.pack");
  copy(p.author, sizeof p.author, "Bo");
  EXPECT_TRUE(mod_text_matches("", p));
  // Spells out the whole joined text in lower and upper case: name, ID and author with single
  // spaces between them. An empty search matches as well.
  EXPECT_TRUE(mod_text_matches("DEMO DEMO.PACK bo", p));
  EXPECT_FALSE(mod_text_matches("demobo", p));
}

// ---- the feature list ----

TEST_F(ModsView, ListOrderHiddenRowsAndTheSelectedIndex) {
  fake.features = {feature("b.pack", "z", "Same", "Video"), feature("a.pack", "y", "Same", "Video"),
                   feature("a.pack", "x", "Same", "Video"), feature("a.pack", "g", "Other", ""),
                   feature("a.pack", "h", "Hidden", "Audio"), feature("a.pack", "i", "Alpha", "Video")};
  fake.features[4].rec.hidden = 1;
  init();
  // Points past the end on purpose. Building the list pulls it back to the last of the six
  // features, index 5.
  model.mod_selected_feature = 40;
  std::vector<ModFeatureListItem> rows;
  // Returns how many features the provider has, not how many rows are shown: 6 here, while the
  // hidden one leaves 5 rows.
  ASSERT_EQ(mod_feature_list(&model, &rows), 6);
  EXPECT_EQ(model.mod_selected_feature, 5);
  std::vector<int> order;
  for (const auto& r : rows) order.push_back(r.index);
  // Feature 3 has no group. In Video, Alpha (5) precedes the three named Same; of these a.pack
  // comes before b.pack, and within a.pack x (2) before y (1), which leaves b.pack (0) last.
  EXPECT_EQ(order, (std::vector<int>{3, 5, 2, 1, 0})) << "empty group first; then name, package id, feature id";

  fake.features[4].rec.enabled = 1;  // a hidden feature shows while it is on
  mod_feature_list(&model, &rows);
  EXPECT_EQ(rows.size(), 6u);

  std::snprintf(model.mod_search, sizeof model.mod_search, "%s", "alpha");
  mod_feature_list(&model, &rows);
  ASSERT_EQ(rows.size(), 1u);
  // The index is the feature's place with the provider, not its row number. The single row left by
  // the search still says 5.
  EXPECT_EQ(rows[0].index, 5);

  fake.features.clear();
  model.mod_selected_feature = 3;
  EXPECT_EQ(mod_feature_list(&model, &rows), 0);
  // With no features there is nothing to clamp to, so the selection falls back to 0.
  EXPECT_EQ(model.mod_selected_feature, 0);
}

TEST_F(ModsView, EmptyListsAndSearchTexts) {
  init();
  std::string text = shown();
  EXPECT_TRUE(has(text, "No mod features installed.")) << text;
  EXPECT_TRUE(has(text, "Install or select a feature to configure it.")) << text;
  EXPECT_TRUE(has(text, "Features") && has(text, "Installed packages")) << text;
  EXPECT_TRUE(has(text, "Install .zuduzu")) << text;

  // Replaced after init() without telling the model. The view asks the provider again when it
  // draws, so the next shown() sees the new list.
  fake.features = {feature("a.pack", "x", "Xray", "Video", 1)};
  std::snprintf(model.mod_search, sizeof model.mod_search, "%s", "nothing like it");
  text = shown();
  EXPECT_TRUE(has(text, "No matching features.")) << text;
  // The selected feature stays in the detail pane though filtered out.
  EXPECT_TRUE(has(text, "From a.pack 1.0.0")) << text;
  EXPECT_FALSE(has(text, "Install or select a feature")) << text;
}

TEST_F(ModsView, GroupHeadersAreForcedOpenWhileSearching) {
  fake.features = {feature("a.pack", "x", "Xray", "Video"), feature("a.pack", "y", "Yoke", "")};
  init();
  press([&] { return item_id(child_seed("##mod_feature_list"), {"Video"}, "Video"); });  // folds the group
  // Searches for the two-line row label, since the selected feature's name can also stand in the
  // detail pane while the group is folded.
  EXPECT_FALSE(has(shown(), "Xray\na.pack")) << shown();
  // The feature without a group is listed under this heading.
  EXPECT_TRUE(has(shown(), "General"));
  std::snprintf(model.mod_search, sizeof model.mod_search, "%s", "x");
  // The group was folded by the click above and nobody opened it again, so only the search can
  // have brought the row back.
  EXPECT_TRUE(has(shown(), "Xray\na.pack  1.0.0"));
}

TEST_F(ModsView, RowsShowBadgesProblemsAndSwitchTheFeature) {
  fake.features = {feature("a.pack", "x", "Xray", "Video"), feature("a.pack", "d", "Dev tool", "Video"),
                   feature("a.pack", "e", "Exp tool", "Video")};
  // Channel 2 gives the DEV badge and channel 1 the EXP badge; the first feature keeps channel 0.
  fake.features[1].rec.channel = 2;
  fake.features[2].rec.channel = 1;
  fake.features[0].rec.has_diagnostic = 1;
  copy(fake.features[0].rec.diagnostic, sizeof fake.features[0].rec.diagnostic, "a.pack/x collides at 16");
  init();
  const std::string text = shown();
  EXPECT_TRUE(has(text, "DEV")) << text;
  EXPECT_TRUE(has(text, "EXP")) << text;
  EXPECT_TRUE(has(text, "!")) << text;
  press([&] { return row_item("Video", "a.pack", "x", "##enabled"); });
  EXPECT_EQ(fake.calls, std::vector<std::string>{"enable a.pack/x 1"});
  EXPECT_EQ(fake.features[0].rec.enabled, 1);
  // One switch has been made, so the counter stands at 1 and the coming click, call number 1, is
  // the one refused.
  fake.fail_enable_call = fake.enable_calls;
  press([&] { return row_item("Video", "a.pack", "x", "##enabled"); });
  // The provider's own text reaches the status line when it refuses a switch.
  EXPECT_STREQ(model.mod_status, "cannot switch x");
  // A click on a row selects it.
  press([&] { return row_item("Video", "a.pack", "d", "Dev tool\na.pack  1.0.0"); });
  EXPECT_EQ(model.mod_selected_feature, 1);
  // The notice belongs to channel 2 of the feature just selected, so it shows that the detail pane
  // followed the click.
  EXPECT_TRUE(has(shown(), "A work-in-progress instrument")) << shown();
}

// ---- Enable all / Disable all ----

TEST_F(ModsView, EnableAllIsAllOrNothing) {
  // Feature b is already on, so it is not switched and must not be undone either. In the failing
  // case a goes on, c is refused, and only a is switched back, which leaves 0, 1, 0 as before.
  const struct {
    const char* name;
    int fail_call;
    std::string error;
    std::vector<std::string> calls;
    std::vector<int> enabled_after;
    const char* status;
  } cases[] = {
      {"all succeed", -1, "", {"enable p/a 1", "enable p/c 1"}, {1, 1, 1},
       "All mod features enabled. Changes apply on PLAY."},
      {"second switch fails", 1, "", {"enable p/a 1", "enable p/c 1", "enable p/a 0"}, {0, 1, 0}, "cannot switch c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigning in place keeps the address g_fake points to, and it sets enable_calls back to 0 so
    // that fail_call counts from the start of this case.
    fake = Fake();
    fake.features = {feature("p", "a", "A", ""), feature("p", "b", "B", "", 1), feature("p", "c", "C", ""),
                     feature("p", "d", "D", "")};
    // Leaves a, b and c, to which the three entries of enabled_after belong.
    fake.features.pop_back();
    fake.fail_enable_call = c.fail_call;
    init();
    set_all_mod_features(&model, true);
    EXPECT_EQ(fake.calls, c.calls);
    std::vector<int> after;
    for (const auto& f : fake.features) after.push_back(f.rec.enabled);
    EXPECT_EQ(after, c.enabled_after);
    // In the failing case the undo of a succeeds after c was refused and clears the provider's
    // text, yet the message about c must still be here.
    EXPECT_STREQ(model.mod_status, c.status);
  }
}

TEST_F(ModsView, EnableAllFailuresWithoutTextAndFailedSnapshots) {
  fake.features = {feature("p", "a", "A", ""), feature("p", "b", "B", ""), feature("p", "c", "C", "")};
  // Without an error entry there is no text to ask for, so a failure has to show the fixed
  // message.
  table.error = nullptr;
  init();
  fake.fail_enable_call = 1;
  set_all_mod_features(&model, true);
  EXPECT_STREQ(model.mod_status, "The mod operation failed.");
  // The last call is the undo: a went on, b was refused, a goes off again. These three calls are
  // the whole log.
  EXPECT_EQ(fake.calls.back(), "enable p/a 0");
  EXPECT_EQ(fake.calls.size(), 3u) << "the third is never touched";

  // A snapshot that cannot be read changes nothing.
  table.error = fk_error;
  fake.calls.clear();
  fake.fail_get_index = 2;
  fake.error = "read failed";
  set_all_mod_features(&model, false);
  // Features a and b can be read and only c cannot. All are read before the first switch, so one
  // failed read stops the operation before it has changed anything.
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_STREQ(model.mod_status, "read failed");

  // Disable all reaches hidden features too.
  fake.fail_get_index = -1;
  fake.fail_enable_call = -1;
  for (auto& f : fake.features) f.rec.enabled = 1;
  fake.features[1].rec.hidden = 1;
  // Works on the provider's features, not on the visible rows, so a search or a hidden mark does
  // not keep a feature out.
  set_all_mod_features(&model, false);
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"enable p/a 0", "enable p/b 0", "enable p/c 0"}));
  std::vector<ModFeatureListItem> rows;
  mod_feature_list(&model, &rows);
  // A hidden feature is listed only while it is on. Now that it is off, a and c remain.
  EXPECT_EQ(rows.size(), 2u) << "the hidden one left the list";

  fake.features.clear();
  set_all_mod_features(&model, true);
  // Nothing to switch is a success, so the normal message appears even with no features.
  EXPECT_STREQ(model.mod_status, "All mod features enabled. Changes apply on PLAY.");
}

TEST_F(ModsView, ToolbarButtonsCallSetAll) {
  fake.features = {feature("p", "a", "A", "")};
  init();
  // The toolbar sits directly in the surrounding window, not in a child, so its buttons hash from
  // here() without further scopes.
  press([&] { return item_id(here(), {}, "Enable all"); });
  EXPECT_EQ(fake.features[0].rec.enabled, 1);
  press([&] { return item_id(here(), {}, "Disable all"); });
  EXPECT_EQ(fake.features[0].rec.enabled, 0);
  EXPECT_STREQ(model.mod_status, "All mod features disabled. Changes apply on PLAY.");
  EXPECT_TRUE(has(shown(), "All mod features disabled. Changes apply on PLAY."));
}

// ---- the package sub-view ----

BrenmarkLauncherCModPackage package(const char* id, const char* name, int enabled, int removable = 0) {
  // The version is fixed because the expected row labels contain it. The author stays empty, and
  // options are off until a test sets option_count together with package_options.
  BrenmarkLauncherCModPackage p;
  std::memset(&p, 0, sizeof p);
  copy(p.id, sizeof p.id, id);
  copy(p.name, sizeof p.name, name);
  copy(p.version, sizeof p.version, "2.0.0");
  p.enabled = enabled;
  p.removable = removable;
  p.option_count = 0;
  return p;
}

TEST_F(ModsView, ProviderWithoutFeatureEntriesShowsOnlyPackages) {
  // Takes away one of the five feature entries per round from a fresh table, so each of them on
  // its own is shown to be enough to lose the feature view.
  for (int missing = 0; missing < 5; ++missing) {
    SCOPED_TRACE(missing);
    table = full_table();
    // The entries have different function types. Viewing their slots as void** lets one loop clear
    // whichever is meant.
    void** slots[] = {reinterpret_cast<void**>(&table.feature_count), reinterpret_cast<void**>(&table.feature_get),
                      reinterpret_cast<void**>(&table.feature_option_get),
                      reinterpret_cast<void**>(&table.feature_enable),
                      reinterpret_cast<void**>(&table.feature_set_option)};
    *slots[missing] = nullptr;
    fake.packages = {package("old.pack", "Old", 1), package("new.pack", "New", 0)};
    fake.packages[0].option_count = 1;
    fake.package_options = {option("speed", 2, "4", 0, 8, 2)};
    init();
    const std::string text = shown();
    // Set by drawing, not by the test: without the feature entries the view moves itself to the
    // package list.
    EXPECT_EQ(model.mods_subview, 1);
    EXPECT_FALSE(has(text, "Installed packages")) << text;
    EXPECT_TRUE(has(text, "Old\n2.0.0  [enabled]")) << text;
    EXPECT_TRUE(has(text, "New\n2.0.0  [disabled]")) << text;
    EXPECT_TRUE(has(text, "Enabled")) << text;
    EXPECT_TRUE(has(text, "speed")) << text;
  }
  // The table and model of the last round stay in use, so the packages are still drawn with their
  // own switch. Old is enabled, so the click asks for 0.
  fake.calls.clear();
  press([&] { return item_id(child_seed("##mod_detail"), {}, "Enabled"); });
  EXPECT_EQ(fake.calls, std::vector<std::string>{"pkgenable old.pack 0"});
}

TEST_F(ModsView, PackageListVersionsAndRemoval) {
  fake.packages = {package("a.pack", "Alpha", 1, 1), package("b.pack", "Beta", 0)};
  // Both packages report this list, as the version calls ignore the package ID.
  fake.versions = {"2.0.0"};
  init();
  model.mods_subview = 1;
  std::string text = shown();
  EXPECT_TRUE(has(text, "Alpha\n2.0.0")) << text;
  // With the full table the state mark is left out of the row, since it is the features that are
  // switched.
  EXPECT_FALSE(has(text, "[enabled]")) << text;
  EXPECT_TRUE(has(text, "Remove")) << text;
  EXPECT_FALSE(has(text, "Enabled")) << "a feature-capable provider switches features, not packages";
  // One installed version: no combo to open.
  press([&] { return item_id(child_seed("##mod_detail"), {}, "##mod_version"); });
  // The click lands where no combo exists, so nothing opens. With two versions the same ID below
  // does open a popup.
  EXPECT_TRUE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
  fake.versions = {"2.0.0", "1.0.0"};
  press([&] { return item_id(child_seed("##mod_detail"), {}, "##mod_version"); });
  EXPECT_FALSE(ImGui::GetCurrentContext()->OpenPopupStack.empty());
  // An ImGui popup stays open across frames until it is closed. It is closed here so that it does
  // not cover or block what follows.
  ui.frame([&] { ImGui::ClosePopupToLevel(0, false); });
  // Beta was built with removable 0, so the button seen for Alpha must be gone.
  model.mod_selected_package = 1;
  text = shown();
  EXPECT_FALSE(has(text, "Remove")) << text;

  std::snprintf(model.mod_search, sizeof model.mod_search, "%s", "none such");
  EXPECT_TRUE(has(shown(), "No matching packages."));
}

TEST_F(ModsView, LoadFailuresTitleCountsThePackages) {
  table.load_failure_count = fk_load_failure_count;
  table.load_failure_get = fk_load_failure_get;
  init();
  // Added after init(), so the box comes from a count taken while drawing. The heading changes
  // from "package" to "packages" as soon as there are two.
  fake.load_failures = {"broken: bad manifest"};
  std::string text = shown();
  EXPECT_TRUE(has(text, "1 mod package could not be loaded")) << text;
  EXPECT_TRUE(has(text, "broken: bad manifest")) << text;
  EXPECT_TRUE(has(text, "mods/installed/broken/manifest.toml")) << text;
  fake.load_failures.push_back("other: no target");
  EXPECT_TRUE(has(shown(), "2 mod packages could not be loaded"));
}

// ---- the detail pane ----

TEST_F(ModsView, AuthorLinksAndSourceOpenOnlyWebAddresses) {
  // Static, because the opener is a plain function pointer: the lambda below cannot capture, but
  // it can use a static local. As it outlives the test, it is cleared before use.
  static std::vector<std::string> opened;
  opened.clear();
  launcher_set_link_opener([](const char* url) { opened.push_back(url); });
  FakeFeature f = feature("a.pack", "x", "Xray", "");
  copy(f.rec.author, sizeof f.rec.author, "Ann and Bo");
  copy(f.rec.author_links[0].name, 64, "Bo");
  // Listed first, though Bo comes second in the author text. Links are matched to the text by
  // name, not by position.
  copy(f.rec.author_links[0].url, 256, "https://bo.example");
  copy(f.rec.author_links[1].name, 64, "Ann");
  // Not a web address, so Ann is drawn as ordinary text and her name appears in the text log,
  // while the name Bo is drawn as a link.
  copy(f.rec.author_links[1].url, 256, "ftp://ann.example");
  f.rec.author_link_count = 2;
  copy(f.rec.source_url, sizeof f.rec.source_url, "HTTP://src.example");
  fake.features = {f};
  init();
  const std::string text = shown();
  // Links draw outside the text log: the plain pieces show around them.
  EXPECT_TRUE(has(text, "by:  Ann  and ")) << text;
  EXPECT_TRUE(has(text, "Source: ")) << text;
  // The ID of the child pane depends on the window around it, so it is taken inside a frame, just
  // before that frame is drawn. It stays the same in later frames and can be reused for several
  // presses.
  const ImGuiID detail_seed = [&] {
    ImGuiID s = 0;
    ui.frame([&] {
      s = child_seed("##mod_feature_detail");
      draw();
    });
    return s;
  }();
  press([&] { return imgui_items::item_id_int(detail_seed, 0, "Ann"); });  // ftp: plain text, no link
  // The number follows the order of the names in the author text, so Bo has 1 although his link is
  // entry 0.
  press([&] { return imgui_items::item_id_int(detail_seed, 1, "Bo"); });
  press([&] { return item_id(detail_seed, {"##source"}, "Project page"); });
  // Ann's press sent nothing, and the upper-case scheme of the project page was accepted and
  // passed on unchanged.
  EXPECT_EQ(opened, (std::vector<std::string>{"https://bo.example", "HTTP://src.example"}));
  launcher_set_link_opener(nullptr);
}

TEST_F(ModsView, CameraSectionOpensTheControllerView) {
  fake.features = {feature("a.pack", "cam", "Camera", "")};
  // The camera section is drawn for a feature with this field set. Whether it shows a hint or a
  // button then depends on the feature being on.
  fake.features[0].rec.reserved = 1;
  init();
  EXPECT_TRUE(has(shown(), "Enable this feature to expose its camera bindings on the Controller page."));
  fake.features[0].rec.enabled = 1;
  EXPECT_TRUE(has(shown(), "Review Camera Bindings"));
  ImGuiID seed = 0;
  ui.frame([&] {
    seed = child_seed("##mod_feature_detail");
    draw();
  });
  press([&] { return item_id(seed, {}, "Review Camera Bindings"); });
  // The button only changes the model's view; the caller of draw_mods_view is the one that would
  // draw the other page.
  EXPECT_EQ(model.view, LAUNCHER_VIEW_CONTROLLER);
}

TEST_F(ModsView, DiagnosticsAndOptionGroups) {
  FakeFeature f = feature("a.pack", "x", "Xray", "");
  BrenmarkLauncherCModDiagnostic d;
  std::memset(&d, 0, sizeof d);
  d.severity = 2;
  copy(d.message, sizeof d.message, "a.pack/x collides at 16 with b.pack/y");
  copy(d.resource, sizeof d.resource, "main_exe:0x10");
  copy(d.other_package, sizeof d.other_package, "b.pack");
  copy(d.other_feature, sizeof d.other_feature, "y");
  f.diagnostics = {d};
  // The groups read empty, "Look", empty. A heading is drawn when the group changes, and the
  // return to no group after a named one is titled "Configuration".
  f.options = {option("plain", 0, "false"), option("named", 0, "false"), option("again", 0, "false")};
  copy(f.options[1].group, sizeof f.options[1].group, "Look");
  f.rec.option_count = 3;
  fake.features = {f};
  init();
  const std::string text = shown();
  EXPECT_TRUE(has(text, "Validation")) << text;
  EXPECT_TRUE(has(text, "Resource: main_exe:0x10")) << text;
  EXPECT_TRUE(has(text, "Also involved: b.pack / y")) << text;
  // No heading before the first, ungrouped option; "Configuration" after a named group.
  const size_t plain = text.find("plain");
  const size_t look = text.find("Look");
  const size_t configuration = text.find("Configuration");
  ASSERT_NE(configuration, std::string::npos) << text;
  EXPECT_LT(plain, look);
  EXPECT_LT(look, configuration);
  EXPECT_LT(configuration, text.find("again"));
  // The first and last places found are the same, so the heading stands just once and not above
  // the first option as well.
  EXPECT_EQ(text.find("Configuration"), text.rfind("Configuration"));
}

// ---- option widgets ----

struct OptionRow : ModsView {
  // Puts one feature with one option before a fresh model, then notes the detail pane's ID from a
  // drawn frame. Can be called again within a test; the call log is not cleared by it.
  void with(const BrenmarkLauncherCModOption& o) {
    FakeFeature f = feature("a.pack", "x", "Xray", "");
    f.options = {o};
    f.rec.option_count = 1;
    // Each pair is value and label. The empty label of "fast" is there for the preview, which must
    // then show the value.
    f.choices = {{"slow", "Slow"}, {"fast", ""}};
    fake.features = {f};
    init();
    ui.frame([&] {
      seed = child_seed("##mod_feature_detail");
      draw();
    });
  }
  // Each option's widgets sit in a scope named after the option ID, so equal labels in other
  // options do not clash.
  ImGuiID id(const char* label) const { return item_id(seed, {fake.features[0].options[0].id}, label); }
  ImGuiID seed = 0;
};

TEST_F(OptionRow, BooleanIsOnOnlyForExactlyTrue) {
  // Each of these counts as off, so the click turns the option on and stores "true". If "1" or
  // "yes" counted as on, the click would store "false".
  for (const char* value : {"TRUE", "1", "yes", "false"}) {
    SCOPED_TRACE(value);
    fake.calls.clear();
    with(option("flag", 0, value));
    press([&] { return id("flag"); });
    EXPECT_EQ(fake.calls, std::vector<std::string>{"set a.pack/x/flag=true"});
  }
  with(option("flag", 0, "true"));
  fake.calls.clear();
  press([&] { return id("flag"); });
  EXPECT_EQ(fake.calls, std::vector<std::string>{"set a.pack/x/flag=false"});
}

TEST_F(OptionRow, ChoicePreviewIsTheLabelOrTheRawValue) {
  BrenmarkLauncherCModOption o = option("speed", 1, "fast");
  o.choice_count = 2;
  with(o);
  EXPECT_TRUE(has(shown(), "fast")) << "an empty label shows the value";
  fake.features[0].options[0] = option("speed", 1, "slow");
  // A new option record starts with choice_count 0, so the count has to be set again or the list
  // would be empty.
  fake.features[0].options[0].choice_count = 2;
  EXPECT_TRUE(has(shown(), "Slow"));
  // A stored value that matches neither choice is shown as it is, not replaced by the first
  // choice.
  fake.features[0].options[0] = option("speed", 1, "warp");
  fake.features[0].options[0].choice_count = 2;
  EXPECT_TRUE(has(shown(), "warp"));
}

TEST_F(OptionRow, IntegerStepsStoreAtOnceOnTheGrid) {
  // The button adds the step to the shown number, and the result is then clamped and snapped.
  // "oops" shows the minimum 2 and so gives 4. The last row would come out wrong if the number
  // went through a double, which cannot hold 9223372036854775807 exactly.
  const struct {
    const char* value;
    int64_t min, max, step;
    const char* button;
    const char* stored;
  } cases[] = {
      {"3", 0, 10, 3, "+", "6"},
      {"9", 0, 10, 3, "+", "9"},  // 12 clamps to 10, snaps to 9
      {"4", 0, 10, 0, "+", "5"},  // step 0 steps by 1
      {"4", 0, 10, 1, "-", "3"},
      {"oops", 2, 10, 2, "+", "4"},  // unparsable shows the minimum
      {"9223372036854775807", INT64_MIN, INT64_MAX, 1, "-", "9223372036854775806"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + c.button);
    fake.calls.clear();
    with(option("n", 2, c.value, c.min, c.max, c.step));
    // The step buttons sit below the field's own ID scope.
    const ImGuiID field = id("##integer");
    const ImGuiID step_button = ImHashStr(c.button, 0, field);
    press([&] { return step_button; });
    // One click makes one store, at once and without leaving the field.
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0], std::string("set a.pack/x/n=") + c.stored);
  }
}

TEST_F(OptionRow, TypedIntegersStoreWhenTheEditEnds) {
  with(option("n", 2, "3", 0, 10, 3));
  const ImGuiID field = id("##integer");
  ImGuiIO& io = ImGui::GetIO();
  // Activated as the keyboard activates a text field (select all, then type).
  ui.frame([&] {
    ImGui::ActivateItem(field);
    ImGui::GetCurrentContext()->NavInputSource = ImGuiInputSource_Keyboard;
    draw();
  });
  // The activation asked for above takes effect in a following frame, so one is drawn before the
  // first character is sent.
  ui.frame([&] { draw(); });
  // Replaces the selected "3"; the second character below makes the text "11".
  io.AddInputCharacter('1');
  ui.frame([&] { draw(); });
  io.AddInputCharacter('1');
  ui.frame([&] { draw(); });
  ui.frame([&] { draw(); });
  // Storing on each key would have sent the half-typed "1", snapped to 0, before the number was
  // complete.
  EXPECT_TRUE(fake.calls.empty()) << "nothing stored while typing";
  // Focus elsewhere ends the edit: 11 is clamped to 10 and snapped to 9.
  ui.frame([&] {
    ImGui::ClearActiveID();
    draw();
  });
  // Gives the view a frame in which it can see that the field is no longer active.
  ui.frame([&] { draw(); });
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0], "set a.pack/x/n=9");
}

TEST_F(OptionRow, FreeTextStoresWhenTheEditEnds) {
  with(option("name", 3, "old"));
  const ImGuiID field = id("##text");
  ImGuiIO& io = ImGui::GetIO();
  ui.frame([&] {
    ImGui::ActivateItem(field);
    ImGui::GetCurrentContext()->NavInputSource = ImGuiInputSource_Keyboard;
    draw();
  });
  ui.frame([&] { draw(); });
  io.AddInputCharacter('n');
  ui.frame([&] { draw(); });
  // The two characters replace the selected "old", so the field now reads "nu".
  io.AddInputCharacter('u');
  ui.frame([&] { draw(); });
  // A value changed elsewhere does not replace the text being typed.
  copy(fake.features[0].options[0].value, 128, "other");
  ui.frame([&] { draw(); });
  // The view must neither store a partial text nor take over the "other" that now stands in the
  // record; the final store below proves that the typed text survived.
  EXPECT_TRUE(fake.calls.empty());
  ui.frame([&] {
    ImGui::ClearActiveID();
    draw();
  });
  ui.frame([&] { draw(); });
  ASSERT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(fake.calls[0], "set a.pack/x/name=nu");
  // Not owned any more: the field follows the value again.
  copy(fake.features[0].options[0].value, 128, "later");
  EXPECT_TRUE(has(shown(), "later"));
}

TEST_F(OptionRow, DisabledOptionsSendNothingAndFailuresShowTheError) {
  BrenmarkLauncherCModOption o = option("flag", 0, "false");
  o.disabled = 1;
  with(o);
  press([&] { return id("flag"); });
  EXPECT_TRUE(fake.calls.empty());
  // The same widget is used again without init(), which shows that the flag is read anew when
  // drawing.
  fake.features[0].options[0].disabled = 0;
  fake.fail_set = true;
  press([&] { return id("flag"); });
  // The click did reach the provider this time and was refused; its text goes to the status line.
  EXPECT_STREQ(model.mod_status, "value refused");
}

// ---- owner files and install ----

struct Pickers : ModsView {
  // Makes the desktop picker predictable. PATH is reduced to a folder that starts empty, so no
  // dialog program is found and the built-in browser opens, until zenity_answers() puts a script
  // there. dir is declared before bin, so it exists when bin is initialised from it.
  Pickers() : bin(dir.file("bin")) {
    mkdir(bin.c_str(), 0755);
    const char* path = std::getenv("PATH");
    // Copied into a string, because the pointer from getenv may stop being valid once setenv
    // changes the variable.
    old_path = path ? path : "";
    setenv("PATH", bin.c_str(), 1);
  }
  ~Pickers() override { setenv("PATH", old_path.c_str(), 1); }
  void zenity_answers(const std::string& path) {
    // Prints the path as if the user had chosen it. The path stands in single quotes, so it must
    // not contain one. The shell is named by its full path, so the script runs although PATH holds
    // only this folder; a second call replaces the answer.
    psx_test::write_file(bin + "/zenity", "#!/bin/sh\necho '" + path + "'\n");
    // Without the execute bit the script would not be run as a program from PATH.
    chmod((bin + "/zenity").c_str(), 0755);
  }
  psx_test::TempDir dir;
  std::string bin;
  std::string old_path;
};

BrenmarkLauncherCModResource resource(const char* id, const char* format, const char* patterns) {
  // path and status stay empty, for which the button reads "Select file" or "Select folder". A
  // test that sets a path sees "Change file" instead.
  BrenmarkLauncherCModResource r;
  std::memset(&r, 0, sizeof r);
  copy(r.id, sizeof r.id, id);
  copy(r.label, sizeof r.label, id);
  copy(r.format, sizeof r.format, format);
  copy(r.file_patterns, sizeof r.file_patterns, patterns);
  copy(r.file_description, sizeof r.file_description, "Owner files");
  return r;
}

TEST_F(Pickers, OwnerFilesAskForAFolderOrAFileInTheBuiltInBrowser) {
  // A folder request carries no patterns even when the resource names some, as "*.x" shows.
  // "Folder" with a capital is not one of the folder words and asks for a file.
  const struct {
    const char* format;
    const char* patterns;
    int kind;
    std::vector<std::string> want_patterns;
    const char* button;
  } cases[] = {
      {"folder", "", ModOwnerFolder, {}, "Select folder"},
      {"directory", "*.x", ModOwnerFolder, {}, "Select folder"},
      {"file", "*.bin,,*.iso", ModOwnerFile, {"*.bin", "*.iso"}, "Select file"},
      {"Folder", "", ModOwnerFile, {}, "Select file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    FakeFeature f = feature("a.pack", "x", "Xray", "");
    f.resources = {resource("bios", c.format, c.patterns)};
    fake.features = {f};
    fake.calls.clear();
    init();
    EXPECT_TRUE(has(shown(), "Required owner files"));
    ImGuiID seed = 0;
    ui.frame([&] {
      seed = child_seed("##mod_feature_detail");
      draw();
    });
    press([&] { return item_id(seed, {"bios"}, c.button); });
    ASSERT_TRUE(g_rom_picker.open);
    EXPECT_EQ(g_rom_picker.kind, c.kind);
    EXPECT_EQ(g_rom_picker.patterns, c.want_patterns);
    ASSERT_NE(g_rom_picker.then, nullptr);
    // Plays the user's choice by calling the stored continuation directly. It is given only the
    // model and a path, so the package, feature and resource IDs in the expected call must have
    // been remembered when the button was pressed.
    EXPECT_TRUE(g_rom_picker.then(&model, "/owner/path"));
    EXPECT_EQ(fake.calls, std::vector<std::string>{"path a.pack/x/bios=/owner/path"});
    EXPECT_STREQ(model.mod_status, "bios verified. Changes apply on PLAY.");
    // Closed again for the next case; otherwise its check for an open picker would pass on the old
    // state.
    g_rom_picker = BuiltinPickerState();
  }
}

TEST_F(Pickers, OwnerFileFromTheDesktopPickerAndAMissingPath) {
  FakeFeature f = feature("a.pack", "x", "Xray", "");
  BrenmarkLauncherCModResource r = resource("disc", "file", "*.bin");
  copy(r.path, sizeof r.path, "/games/gone/track.bin");
  copy(r.status, sizeof r.status, "Selected path is missing");
  f.resources = {r};
  fake.features = {f};
  zenity_answers(dir.file("owner.bin"));
  init();
  const std::string text = shown();
  EXPECT_TRUE(has(text, "Selected path is missing")) << text;
  EXPECT_TRUE(has(text, "track.bin")) << text;
  EXPECT_TRUE(has(text, "Change file")) << text;
  ImGuiID seed = 0;
  ui.frame([&] {
    seed = child_seed("##mod_feature_detail");
    draw();
  });
  fake.fail_set = true;
  // The error entry exists but has nothing to say, so the fixed message is expected, as it is for
  // a table without the entry.
  fake.error = "";
  press([&] { return item_id(seed, {"disc"}, "Change file"); });
  // The script answered, so the built-in browser must not open as well.
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_EQ(fake.calls, std::vector<std::string>{"path a.pack/x/disc=" + dir.file("owner.bin")});
  EXPECT_STREQ(model.mod_status, "The mod operation failed.");

  // A path the launcher cannot keep is refused with its reason.
  zenity_answers("/" + std::string(1100, 'p') + ".bin");
  fake.calls.clear();
  press([&] { return item_id(seed, {"disc"}, "Change file"); });
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_STREQ(model.mod_status, LAUNCHER_PICK_TOO_LONG);
}

TEST_F(Pickers, InstallThroughTheDesktopPickerOrTheBuiltInBrowser) {
  fake.features = {feature("a.pack", "x", "Xray", "")};
  init();
  press([&] { return item_id(here(), {}, "Install .zuduzu"); });
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_EQ(g_rom_picker.kind, ModPackage);
  // The table names no extension, so the default one is used for the button, the pattern and the
  // description.
  EXPECT_EQ(g_rom_picker.patterns, std::vector<std::string>{"*.zuduzu"});
  EXPECT_EQ(g_rom_picker.description, "PSXBrenmark mod package (.zuduzu)");
  EXPECT_STREQ(g_rom_picker.title, "Install Mod Package");
  // Returns true because the fake accepts the path; the status then tells the user that the change
  // waits for PLAY.
  EXPECT_TRUE(g_rom_picker.then(&model, "/x/a.zuduzu"));
  EXPECT_STREQ(model.mod_status, "Package installed. Changes apply when you press PLAY.");
  g_rom_picker = BuiltinPickerState();

  // The provider's own extension and label; the desktop's dialog answers.
  table.file_extension = ".zip";
  table.file_filter = "Zip packages";
  zenity_answers(dir.file("pkg.zip"));
  fake.fail_install = true;
  fake.calls.clear();
  press([&] { return item_id(here(), {}, "Install .zip"); });
  EXPECT_FALSE(g_rom_picker.open);
  EXPECT_EQ(fake.calls, std::vector<std::string>{"install " + dir.file("pkg.zip")});
  // The refusal text comes from the provider, not from the picker.
  EXPECT_STREQ(model.mod_status, "not a package");

  // A path that does not fit the 1,024-byte buffer is refused, not cut,
  // and the view says why.
  zenity_answers("/" + std::string(1100, 'p') + ".zip");
  fake.calls.clear();
  press([&] { return item_id(here(), {}, "Install .zip"); });
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_STREQ(model.mod_status, LAUNCHER_PICK_TOO_LONG);
}

TEST_F(Pickers, RomPatchBoxWithoutAProvider) {
  // Must be set before init(), which builds the model from this config.
  config.mod_provider = nullptr;
  config.rom_patch_offered = 1;
  config.rom_patch_filter = "IPS, IPS32 or BPS patches apply to a copy of the game.";
  init();
  std::string text = shown();
  EXPECT_TRUE(has(text, "ROM PATCH") || has(text, "Enable ROM patch")) << text;
  EXPECT_TRUE(has(text, "No patch selected")) << text;
  EXPECT_TRUE(has(text, "IPS, IPS32 or BPS patches apply")) << text;
  EXPECT_FALSE(has(text, "Features")) << "nothing of the mods without a provider";
  ImGuiID seed = 0;
  ui.frame([&] {
    // The patch box is a child window of its own, so its buttons hash from this seed and not from
    // here().
    seed = child_seed("##rom_patch");
    draw();
  });
  press([&] { return item_id(seed, {}, "Browse..."); });
  // No script has been written yet, so the built-in browser answers the first press; the one after
  // zenity_answers() goes to the dialog.
  ASSERT_TRUE(g_rom_picker.open);
  EXPECT_EQ(g_rom_picker.kind, RomPatch);
  EXPECT_EQ(g_rom_picker.patterns, (std::vector<std::string>{"*.ips", "*.ips32", "*.bps"}));
  EXPECT_STREQ(g_rom_picker.title, "Select ROM patch");
  g_rom_picker = BuiltinPickerState();

  // The desktop's dialog hands the patch to the model.
  zenity_answers(dir.file("fix.bps"));
  press([&] { return item_id(seed, {}, "Browse..."); });
  EXPECT_STREQ(model.settings.rom_patch_path, dir.file("fix.bps").c_str());
  // Choosing a patch also switches it on, so the user need not tick the box as a second step.
  EXPECT_EQ(model.settings.rom_patch_enabled, 1);
  EXPECT_TRUE(has(shown(), "fix.bps"));
  press([&] { return item_id(seed, {}, "Clear"); });
  EXPECT_STREQ(model.settings.rom_patch_path, "");

  // Without the offer and without a provider nothing is drawn.
  model.rom_patch_offered = false;
  text = shown();
  EXPECT_FALSE(has(text, "Enable ROM patch")) << text;
}

TEST_F(ModsView, VersionChoiceAndRemoval) {
  fake.packages = {package("a.pack", "Alpha", 0, 1), package("b.pack", "Beta", 0, 1)};
  fake.versions = {"2.0.0", "1.0.0"};
  // full_table() leaves this entry null. The lambda captures nothing, so it converts to the plain
  // function pointer, and it finds the log through g_fake.
  table.remove = [](void*, const char* id, const char* version) {
    g_fake->calls.push_back(std::string("remove ") + id + " " + version);
    return 1;
  };
  init();
  model.mods_subview = 1;
  model.mod_selected_package = 1;
  ImGuiID seed = 0;
  ui.frame([&] {
    seed = child_seed("##mod_detail");
    draw();
  });
  // The combo opens, and the older version is chosen.
  press([&] { return item_id(seed, {}, "##mod_version"); });
  ImGuiID popup = 0;
  ui.frame([&] {
    // The press has opened the combo, so the popup on top of the stack is its list. Zero stands
    // for a combo that did not open.
    popup = ImGui::GetCurrentContext()->OpenPopupStack.empty() ? 0 : ImGui::GetCurrentContext()->OpenPopupStack.back().PopupId;
    draw();
  });
  ASSERT_NE(popup, 0u);
  // The open combo is the popup window "##Combo_00"; its rows sit in
  // integer scopes.
  imgui_items::press(ui, [&] { return imgui_items::item_id_int(ImHashStr("##Combo_00"), 1, "1.0.0"); },
                     [&] { draw(); });
  // Row 1 of the list is the second version, and the selected package is b.pack, so both reach the
  // provider.
  EXPECT_EQ(fake.calls, std::vector<std::string>{"select b.pack 1.0.0"});
  fake.calls.clear();
  press([&] { return item_id(seed, {}, "Remove"); });
  // The pane's button only asks for confirmation. This frame lets the dialog appear before its
  // text is looked for.
  ui.frame([&] { draw(); });
  EXPECT_TRUE(has(shown(), "Remove Beta 2.0.0 from this installation?")) << shown();
  // The dialog is a window of its own, so its "Remove" differs from the one in the pane although
  // the labels are equal. The window is found by its title, and its ID then seeds the button's
  // hash.
  const ImGuiID remove_button = [&] {
    ImGuiID id = 0;
    ui.frame([&] {
      draw();
    });
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* w : g.Windows) {
      if (std::strstr(w->Name, "Remove mod package?")) id = ImHashStr("Remove", 0, w->ID);
    }
    return id;
  }();
  ASSERT_NE(remove_button, 0u);
  press([&] { return remove_button; });
  // Just one removal, sent after the confirmation. It names 2.0.0, because fk_select only logged
  // the choice of 1.0.0 and left the current version unchanged.
  EXPECT_EQ(fake.calls, std::vector<std::string>{"remove b.pack 2.0.0"});
  // The fake still lists both packages, so index 1 would still be valid; the selection is reset by
  // the removal itself.
  EXPECT_EQ(model.mod_selected_package, 0);
}

}  // namespace
