/*
 * Builds one constant record per console family, with its names, buttons, ports, panels and file
 * types, and chooses the record that fits a launcher configuration. The cartridge function fills
 * in what the ROM-based families share and their make_ functions add the differences, while
 * make_psx fills its record alone. The records only point to the static tables above them, so
 * nothing has to be freed. launcher_profile_select searches kProfiles by console name, then goes
 * by the options offered. Button counts are written as plain numbers and must be kept equal to the
 * length of their name tables.
 */
#include "launcher/system_profile.h"

// Stops the build if a change to the struct alters the size of an entry.
static_assert(sizeof(LauncherPadMode) == 24, "pad-mode entries are 24 bytes");

namespace {

// A button's number is its place in this table; kPsxGamepadBindOrder below holds such numbers, so
// moving a name changes what they mean.
const char* const kPsxButtons[] = {"Up",           "Down",          "Left",          "Right",
                                   "Triangle",     "Circle",        "Cross",         "Square",
                                   "L1",           "L2",            "R1",            "R2",
                                   "L3",           "R3",            "Start",         "Select",
                                   "L-Stick Up",   "L-Stick Down",  "L-Stick Left",  "L-Stick Right",
                                   "R-Stick Up",   "R-Stick Down",  "R-Stick Left",  "R-Stick Right"};
// kUiToStore in snes_pad_binds.cpp is indexed in this order. Moving a name here without changing
// that table would bind the wrong SNES button.
const char* const kTwelveButtons[] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
const char* const kN64Buttons[] = {"A",          "B",         "Z",          "Start",      "D-Pad Up", "D-Pad Down",
                                   "D-Pad Left", "D-Pad Right", "L",        "R",          "C-Up",     "C-Down",
                                   "C-Left",     "C-Right",   "Stick Up",   "Stick Down", "Stick Left", "Stick Right"};
// X, Y, Z and Mode come last so that the first eight names make up the 3-button pad, whose mode
// entry below carries the count 8.
const char* const kGenesisButtons[] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
const char* const kGbaButtons[] = {"Up", "Down", "Left", "Right", "A", "B", "L", "R", "Start", "Select"};
const char* const kEightButtons[] = {"Up", "Down", "Left", "Right", "A", "B", "Start", "Select"};

const LauncherPadMode kGenesisPadModes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};
// Button numbers for the SNES picture's 3 columns of 4, which need exactly these 12 entries.
const int kSnesLayout[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

const char* const kGbaScreenKindNames[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char* const kGbScreenKindNames[] = {"DMG",           "Game Boy Pocket",  "Game Boy Light",
                                          "Black & White", "Amber (Phosphor)", "Super Game Boy",
                                          "Super Game Boy (No Border)"};
const char* const kNesRendererLabels[] = {"Accelerated", "Software"};

// Panel lists carry no count and end at the null pointer, so each list needs one.
const char* const kPanelsDashboardPsx[] = {"game", "controller", "save", nullptr};
const char* const kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPanelsControllerCommon[] = {"controller_config", nullptr};
const char* const kPanelsDashboardCart[] = {"game", "controller", nullptr};
const char* const kPanelsDashboardN64[] = {"game", "controller", "tpak", nullptr};
const char* const kPanelsDashboardNds[] = {"game", "controller", "identity", nullptr};
const char* const kPanelsSettingsHotkeys[] = {"video", "audio", "hotkeys", nullptr};
const char* const kPanelsSettingsPlain[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char* const kPanelsSettingsNds[] = {"video", "audio", "input", nullptr};

// Name lists also end at a null. The first name becomes display_name, so a list must hold at least
// one; further names only serve the search.
const char* const kNamesPsx[] = {"PLAYSTATION", nullptr};
const char* const kNamesSnes[] = {"SUPER NINTENDO", nullptr};
const char* const kNamesN64[] = {"NINTENDO 64", nullptr};
// A configuration naming either form gets the Genesis record, which displays "SEGA GENESIS".
const char* const kNamesGenesis[] = {"SEGA GENESIS", "GENESIS", nullptr};
const char* const kNamesGba[] = {"GAME BOY ADVANCE", nullptr};
// The short "NINTENDO" cannot catch "NINTENDO 64" or "NINTENDO DS", because names are compared
// whole.
const char* const kNamesNes[] = {"NINTENDO ENTERTAINMENT SYSTEM", "NINTENDO", nullptr};
const char* const kNamesGbc[] = {"GAME BOY COLOR", nullptr};
const char* const kNamesGb[] = {"GAME BOY", nullptr};
const char* const kNamesNds[] = {"NINTENDO DS", nullptr};
const char* const kNamesSmsGg[] = {"MASTER SYSTEM", nullptr};
const char* const kNamesVb[] = {"VIRTUAL BOY", nullptr};

// The pattern lists have no closing null; their length travels in file_pattern_count.
const char* const kPatternsPsx[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
const char* const kPatternsSnes[] = {"*.sfc", "*.smc"};
const char* const kPatternsN64[] = {"*.z64", "*.n64", "*.v64"};
// "*.bin" is also a PlayStation pattern, so an extension alone does not identify the console.
const char* const kPatternsGenesis[] = {"*.md", "*.gen", "*.smd", "*.bin"};
const char* const kPatternsGba[] = {"*.gba"};
const char* const kPatternsNes[] = {"*.nes"};
const char* const kPatternsGbc[] = {"*.gbc", "*.gb"};
const char* const kPatternsGb[] = {"*.gb"};
const char* const kPatternsNds[] = {"*.nds"};
const char* const kPatternsSmsGg[] = {"*.sms", "*.gg"};
const char* const kPatternsVb[] = {"*.vb"};

// Takes the array by reference, so the length comes from its type. Passing a mere pointer fails to
// compile, where a sizeof division would give a wrong count.
template <typename T, int N>
constexpr int count_of(T (&)[N]) {
  return N;
}

// The cartridge families share everything but names, buttons, ports and
// files: a battery save, one key slot, the generic pad picture.
constexpr LauncherSystemProfile cartridge(const char* id, const char* const* names, const char* const* buttons,
                                          int button_count, int ports, const char* const* dashboard,
                                          const char* const* settings, const char* const* patterns,
                                          int pattern_count, const char* description) {
  // Starts from zeros, so whatever is not set below, such as hotkey_mask, pad_modes or
  // screen_kinds, is 0 or null until a make_ function sets it.
  LauncherSystemProfile p{};
  p.id = id;
  // Reads the first entry directly, which is why the name list may not be empty.
  p.display_name = names[0];
  p.media_noun = "ROM";
  p.console_names = names;
  p.button_names = buttons;
  p.button_count = button_count;
  p.max_players = ports;
  p.pad_image = "pad.tga";
  p.save_kind = 1;
  p.panels_dashboard = dashboard;
  p.panels_settings = settings;
  p.panels_controller = kPanelsControllerCommon;
  p.file_patterns = patterns;
  p.file_pattern_count = pattern_count;
  p.file_description = description;
  return p;
}

// Does not go through cartridge, so a new field the ROM families receive there has to be set here
// as well if the PlayStation needs it.
constexpr LauncherSystemProfile make_psx() {
  LauncherSystemProfile p{};
  p.id = "psx";
  p.display_name = "PLAYSTATION";
  p.media_noun = "Disc";
  p.console_names = kNamesPsx;
  p.button_names = kPsxButtons;
  // Has to equal the length of kPsxButtons; a larger number would let readers run past the table.
  p.button_count = 24;
  p.max_players = 8;
  p.key_slots = 2;
  p.disc_media = 1;
  p.pad_image = "pad.tga";
  p.pad_image_analog = "pad_analog.tga";
  p.pad_image_digital = "pad_digital.tga";
  p.brand_image = "brand_psx.tga";
  p.save_kind = 2;
  p.card_count = 2;
  p.hotkey_mask = 0x8391;
  p.panels_dashboard = kPanelsDashboardPsx;
  p.panels_settings = kPanelsSettingsPsx;
  p.panels_controller = kPanelsControllerCommon;
  p.file_patterns = kPatternsPsx;
  p.file_pattern_count = count_of(kPatternsPsx);
  p.file_description = "PlayStation disc images";
  return p;
}

// The only record with a layout: 3 columns by 4 rows cover the 12 numbers of kSnesLayout.
constexpr LauncherSystemProfile make_snes() {
  LauncherSystemProfile p = cartridge("snes", kNamesSnes, kTwelveButtons, 12, 2, kPanelsDashboardCart,
                                      kPanelsSettingsHotkeys, kPatternsSnes, count_of(kPatternsSnes),
                                      "Super Nintendo ROMs");
  p.pad_bindings = 1;
  p.layout = kSnesLayout;
  p.layout_columns = 3;
  p.layout_per_column = 4;
  p.hotkey_mask = 0x7FF;
  return p;
}

// Differs from the other ROM families in its four ports, its 18 buttons and a second key slot.
constexpr LauncherSystemProfile make_n64() {
  LauncherSystemProfile p =
      cartridge("n64", kNamesN64, kN64Buttons, 18, 4, kPanelsDashboardN64, kPanelsSettingsPlain, kPatternsN64,
                count_of(kPatternsN64), "Nintendo 64 ROMs");
  p.key_slots = 2;
  return p;
}

constexpr LauncherSystemProfile make_genesis() {
  LauncherSystemProfile p = cartridge("genesis", kNamesGenesis, kGenesisButtons, 12, 2, kPanelsDashboardCart,
                                      kPanelsSettingsPlain, kPatternsGenesis, count_of(kPatternsGenesis),
                                      "Genesis ROMs");
  p.pad_bindings = 1;
  p.pad_modes = kGenesisPadModes;
  // Must match the number of entries in kGenesisPadModes.
  p.pad_mode_count = 2;
  return p;
}

constexpr LauncherSystemProfile make_gba() {
  LauncherSystemProfile p = cartridge("gba", kNamesGba, kGbaButtons, 10, 1, kPanelsDashboardCart, kPanelsSettingsGba,
                                      kPatternsGba, count_of(kPatternsGba), "Game Boy Advance ROMs");
  // Names and count are set together; families that leave them alone keep a null list with a count
  // of 0.
  p.screen_kinds = kGbaScreenKindNames;
  p.screen_kind_count = count_of(kGbaScreenKindNames);
  p.hotkey_mask = 0x3F5;
  return p;
}

constexpr LauncherSystemProfile make_nes() {
  LauncherSystemProfile p = cartridge("nes", kNamesNes, kEightButtons, 8, 2, kPanelsDashboardCart,
                                      kPanelsSettingsPlain, kPatternsNes, count_of(kPatternsNes), "NES ROMs");
  p.renderer_names = kNesRendererLabels;
  p.fixed_sample_rate = 1;
  return p;
}

// Serves both Game Boy records, which differ in id, names, file patterns and description and share
// the eight buttons, single port and screen kinds.
constexpr LauncherSystemProfile make_gb(const char* id, const char* const* names, const char* const* patterns,
                                        int pattern_count, const char* description) {
  LauncherSystemProfile p = cartridge(id, names, kEightButtons, 8, 1, kPanelsDashboardCart, kPanelsSettingsPlain,
                                      patterns, pattern_count, description);
  p.screen_kinds = kGbScreenKindNames;
  p.screen_kind_count = count_of(kGbScreenKindNames);
  return p;
}

constexpr LauncherSystemProfile make_nds() {
  LauncherSystemProfile p = cartridge("nds", kNamesNds, kTwelveButtons, 12, 1, kPanelsDashboardNds,
                                      kPanelsSettingsNds, kPatternsNds, count_of(kPatternsNds), "Nintendo DS ROMs");
  p.fixed_sample_rate = 1;
  return p;
}

// Shared by the Master System and Virtual Boy records. It has the buttons, ports, panels and
// hotkey mask of make_snes, but sets neither pad_bindings nor a layout.
constexpr LauncherSystemProfile make_twelve(const char* id, const char* const* names, const char* const* patterns,
                                            int pattern_count, const char* description) {
  LauncherSystemProfile p = cartridge(id, names, kTwelveButtons, 12, 2, kPanelsDashboardCart, kPanelsSettingsHotkeys,
                                      patterns, pattern_count, description);
  p.hotkey_mask = 0x7FF;
  return p;
}

}  // namespace

extern "C" {

// The make_ functions are constexpr and the tables static, so these records can be filled before
// any dynamic initialiser runs.
const LauncherSystemProfile kSystemProfilePsx = make_psx();
const LauncherSystemProfile kSystemProfileSnes = make_snes();
const LauncherSystemProfile kSystemProfileN64 = make_n64();
const LauncherSystemProfile kSystemProfileGenesis = make_genesis();
const LauncherSystemProfile kSystemProfileGba = make_gba();
const LauncherSystemProfile kSystemProfileNes = make_nes();
// Game Boy Color accepts "*.gb" as well, while the Game Boy record below takes only that.
const LauncherSystemProfile kSystemProfileGbc =
    make_gb("gbc", kNamesGbc, kPatternsGbc, count_of(kPatternsGbc), "Game Boy Color ROMs");
const LauncherSystemProfile kSystemProfileGb =
    make_gb("gb", kNamesGb, kPatternsGb, count_of(kPatternsGb), "Game Boy ROMs");
const LauncherSystemProfile kSystemProfileNds = make_nds();
const LauncherSystemProfile kSystemProfileSmsGg =
    make_twelve("smsgg", kNamesSmsGg, kPatternsSmsGg, count_of(kPatternsSmsGg), "Master System and Game Gear ROMs");
const LauncherSystemProfile kSystemProfileVb =
    make_twelve("vb", kNamesVb, kPatternsVb, count_of(kPatternsVb), "Virtual Boy ROMs");

// A permutation: each of the 24 button numbers appears once. Read through kPsxButtons it runs
// d-pad, left stick, Cross, Circle, Square, Triangle, right stick, L1, L2, R1, R2, Start, Select,
// L3, R3.
const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// Compares whole strings, folding only A to Z, so the result does not depend on the locale and
// bytes from 0x80 up must be identical. A null on either side, or on both, is no match.
int lps_streq_ci(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    // The difference test comes first, so a zero byte reaches the next line only when both strings
    // end together. "NINTENDO" against "NINTENDO 64" stops here, zero against a space, and neither
    // string is read past its end.
    if (x != y) return 0;
    if (x == 0) return 1;
  }
}

}  // extern "C"

namespace {
// Sets the numbering of launcher_profile_at. It stands below the records because it takes their
// addresses; a new record is neither listed nor found by name until it is added here.
const LauncherSystemProfile* const kProfiles[] = {
    &kSystemProfilePsx, &kSystemProfileSnes, &kSystemProfileN64,   &kSystemProfileGenesis,
    &kSystemProfileGba, &kSystemProfileNes,  &kSystemProfileGbc,   &kSystemProfileGb,
    &kSystemProfileNds, &kSystemProfileSmsGg, &kSystemProfileVb};
}  // namespace

extern "C" {

int launcher_profile_count(void) { return count_of(kProfiles); }

// Null for an index outside 0 to launcher_profile_count() - 1.
const LauncherSystemProfile* launcher_profile_at(int index) {
  return index >= 0 && index < count_of(kProfiles) ? kProfiles[index] : nullptr;
}

// Never returns null: without a configuration, or when nothing below matches, the answer is the
// SNES record. The result is a static record the caller must not free.
const LauncherSystemProfile* launcher_profile_select(const BrenmarkLauncherCConfig* config) {
  if (!config) return &kSystemProfileSnes;
  for (const LauncherSystemProfile* p : kProfiles) {
    for (const char* const* name = p->console_names; *name; ++name) {
      // A null console_name matches no entry, so the search falls through to the options below.
      if (lps_streq_ci(config->console_name, *name)) return p;
    }
  }
  // Reached only when no name matched. One offered option is enough: an unknown name with
  // bios_choice_offered set gives the PlayStation record, and the same name with none of the five
  // gives SNES.
  if (config->pad_modes_offered || config->window_size_offered || config->renderer_offered ||
      config->bios_choice_offered || config->supersampling_offered) {
    return &kSystemProfilePsx;
  }
  return &kSystemProfileSnes;
}

}  // extern "C"
