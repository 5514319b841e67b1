/*
 * Turns a picker request into the command line of an installed dialog program, runs it and reads
 * the answer from its exit code and output. zenity is preferred, and each program has its own
 * argument builder because their options differ. The programs are looked up anew at each call.
 */
#include "platform/file_picker.h"

#include "platform/process.h"

namespace platform {

namespace {

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

std::vector<std::string> zenity_args(const std::string& program, const PickerRequest& r) {
  std::vector<std::string> args = {program, "--file-selection"};
  if (r.kind == PickerKind::Save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  } else if (r.kind == PickerKind::Folder) {
    args.push_back("--directory");
  }
  args.push_back("--title=" + r.title);
  if (!r.start.empty()) args.push_back("--filename=" + r.start);
  if (r.kind != PickerKind::Folder) {
    // The label comes first here: "PS1 Disc Images | *.cue *.bin".
    for (const PickerFilter& f : r.filters) args.push_back("--file-filter=" + f.label + " | " + joined(f.patterns));
  }
  return args;
}

// kdialog's filter: one "patterns|label" line per filter. Its save dialog
// asks before replacing a file by itself.
std::vector<std::string> kdialog_args(const std::string& program, const PickerRequest& r) {
  std::vector<std::string> args = {program, "--title", r.title};
  // kdialog takes the start path and the filter by position, so an empty start becomes "." to keep
  // the filter from sliding into its place.
  const std::string start = r.start.empty() ? "." : r.start;
  if (r.kind == PickerKind::Folder) {
    args.insert(args.end(), {"--getexistingdirectory", start});
    return args;
  }
  args.push_back(r.kind == PickerKind::Save ? "--getsavefilename" : "--getopenfilename");
  args.push_back(start);
  std::string filter;
  for (const PickerFilter& f : r.filters) {
    if (!filter.empty()) filter += '\n';
    filter += joined(f.patterns) + "|" + f.label;
  }
  if (!filter.empty()) args.push_back(filter);
  return args;
}

}  // namespace

bool file_picker_available() { return !find_on_path("zenity").empty() || !find_on_path("kdialog").empty(); }

PickerAnswer run_file_picker(const PickerRequest& request) {
  PickerAnswer answer;
  std::vector<std::string> args;
  if (std::string zenity = find_on_path("zenity"); !zenity.empty()) {
    args = zenity_args(zenity, request);
  } else if (std::string kdialog = find_on_path("kdialog"); !kdialog.empty()) {
    args = kdialog_args(kdialog, request);
  } else {
    // Nothing to run: shown and chosen both stay false.
    return answer;
  }
  // The path on standard output; the program's own warnings stay on stderr.
  ProcessResult r = run_process(args, true, "", 1u << 20, false);
  answer.shown = r.started;
  // A cancelled dialog exits nonzero, so it counts as shown but not chosen.
  if (!r.started || r.exit_code != 0) return answer;
  std::string& out = r.output;
  // Just one newline goes, since a file name may itself end in one.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  // Decided before the move below, which leaves out unspecified.
  answer.chosen = !out.empty();
  if (answer.chosen) answer.path = std::move(out);
  return answer;
}

}  // namespace platform
