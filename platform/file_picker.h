/* Native file and folder dialogs: zenity, else kdialog, run by argument list
 * (no shell); the chosen path comes back on the program's standard output. */
#ifndef PLATFORM_FILE_PICKER_H
#define PLATFORM_FILE_PICKER_H

#include <string>
#include <vector>

namespace platform {

enum class PickerKind { Open, Save, Folder };

struct PickerFilter {
  std::string label;                  // "PS1 Disc Images"
  std::vector<std::string> patterns;  // "*.cue", "*.bin"
};

struct PickerRequest {
  PickerKind kind = PickerKind::Open;
  std::string title;
  std::vector<PickerFilter> filters;  // offered in order; none: every file
  std::string start;                  // default path; "" leaves it to the program
};

struct PickerAnswer {
  bool shown = false;  // a picker program ran
  bool chosen = false; // it returned a path
  std::string path;    // the path exactly as given (one final newline removed)
};

/* zenity or kdialog on PATH. */
bool file_picker_available();

/* Shows the dialog and waits for it. A save dialog asks before replacing a
 * file. Not shown when no picker program is installed. */
PickerAnswer run_file_picker(const PickerRequest& request);

}  // namespace platform

#endif
