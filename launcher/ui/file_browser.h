/* File picking for the launcher screens: one request operation that uses
 * the desktop's file dialog when the platform offers one and otherwise the
 * launcher's own browser, an immediate-mode panel drawn every frame while
 * it is open. A pick is handed to the launcher model by its kind. */
#ifndef PSX_LAUNCHER_UI_FILE_BROWSER_H
#define PSX_LAUNCHER_UI_FILE_BROWSER_H

#include <stddef.h>

#include <string>
#include <vector>

#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

/* What the requested file is for. Screens add kinds at the end, each with
 * its row in the kind table of file_browser.cpp. */
enum BuiltinPickerKind : int {
  Game = 0,          /* launcher_model_set_rom */
  Bios = 1,          /* launcher_model_request_bios_path */
  ToolchainZip = 2,  /* the model's toolchain archive path */
  DiscEntry = 3,     /* launcher_model_set_disc_path of g_disc_slot_target */
  CardOpen = 4,      /* launcher_model_set_memcard_path of g_card_slot_target */
  CardCreate = 5,    /* a new file: launcher_model_new_memcard of g_card_slot_target */
  SramImport = 6,    /* launcher_model_import_sram */
  ShaderFile = 7,    /* launcher_model_set_shader_path */
  Msu1Folder = 8,    /* a folder: launcher_model_set_msu1_dir */
  HdPackFolder = 9,  /* a folder: launcher_model_set_hdpack_dir */
  PrepareDisc = 10,  /* launcher_model_start_prepare_disc */
  TpakCartridge = 11, /* launcher_model_set_tpak_rom of g_tpak_slot_target */
  TpakSave = 12,     /* launcher_model_set_tpak_save of g_tpak_slot_target */
  RomPatch = 13,     /* launcher_model_set_rom_patch */
  ModPackage = 14,   /* the request's continuation (a package to install) */
  ModOwnerFile = 15, /* the request's continuation (an owner file of a mod) */
  ModOwnerFolder = 16, /* a folder: the request's continuation */
  kBuiltinPickerKindCount
};

struct LauncherModel;

/* Where a pick of a kind without a model operation goes; false keeps the
 * browser open. */
typedef bool (*BuiltinPickerThen)(LauncherModel* model, const char* path);

struct BuiltinPickerState {
  bool open = false;
  bool embedded = false;   /* drawn inside the first-run setup dialog */
  bool focus_file = false; /* the file field takes focus on the next frame */
  int kind = Game;
  char title[96] = "Select game file";
  char folder[1024] = {};
  char selected[1024] = {};
  char message[256] = {};
  std::vector<std::string> patterns; /* empty: every file */
  std::string description;
  BuiltinPickerThen then = nullptr; /* set: takes the pick instead of the kind's operation */
};

struct PickerEntry {
  std::string path;
  std::string key; /* the name with ASCII letters lowered: the sort key */
  bool is_folder = false;
};

extern BuiltinPickerState g_rom_picker;
extern int g_disc_slot_target; /* -1: none */
extern int g_card_slot_target; /* -1: none */
extern int g_tpak_slot_target; /* -1: none */
extern char g_pick_buf[512];

/* Asks for one file (a folder for a folder kind); the pick is applied now
 * (desktop dialog) or when the browser accepts it: a folder kind takes the
 * folder the browser lists. model may be null. */
void request_file_picker(LauncherModel* model, BuiltinPickerKind kind, const char* title, const char* const* patterns,
                         int pattern_count, const char* description, bool embedded);

/* Opens the built-in browser for kind without trying the desktop's dialog;
 * an accepted pick goes to then (when set) or to the kind's operation. */
void open_builtin_picker(LauncherModel* model, BuiltinPickerKind kind, const char* title, const char* const* patterns,
                         int pattern_count, const char* description, BuiltinPickerThen then);

/* The browser's body for one frame; with close_popup set, closing it also
 * closes the enclosing modal popup. */
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme, bool close_popup);

/* Whether a file name passes the open request's patterns. */
bool builtin_picker_matches(const char* path);

/* Whether the kind picks a folder rather than a file. */
bool builtin_picker_is_folder_kind(int kind);

/* The kind's default window title and its refusal text. */
const char* builtin_picker_default_title(int kind);
const char* builtin_picker_refusal(int kind);

/* Pieces of the browser, exposed for tests and benchmarks. */
bool picker_name_matches(const std::vector<std::string>& patterns, const char* path);
/* Lists folder: subfolders and matching files, folders first, then by
 * lowered name bytewise. false (and no rows) when the folder cannot be
 * opened for a reason other than a missing permission. */
bool picker_list_folder(const char* folder, const std::vector<std::string>& patterns, std::vector<PickerEntry>* rows);
/* The listing of a frame: picker_list_folder's, read again only when the
 * folder text, the patterns or the folder's own times change. */
bool picker_list_folder_cached(const char* folder, const std::vector<std::string>& patterns,
                               const std::vector<PickerEntry>** rows);
/* The folder (and, when it names a file, the preselected file) a request of
 * this kind starts in. */
void picker_start_location(LauncherModel* model, int kind, std::string* folder, std::string* selected);
/* "Up": the parent folder, "" for a bare relative name; a root is its own. */
std::string picker_parent_folder(const char* folder);

#endif
