/*
 * Keeps the mod selection in state.toml under the mods root, turning the in-memory map into TOML
 * text and back. Loading parses into a separate map and swaps it in only when the whole file was
 * accepted; saving writes a temporary file and renames it over the old one. A single function
 * produces the text for both saving and the check whether the file is up to date, so that check is
 * a plain byte comparison. The reader also takes the older format 1, which holds packages only,
 * while the writer always produces format 2.
 */
#include "mods/mod_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "config/toml_read.h"
#include "mods/mod_catalog.h"
#include "mods/mod_rules.h"
#include "mods/mod_values.h"
#include "platform/fileio.h"

namespace PSXBrenmarkV4 {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStateFile = "state.toml";
constexpr const char* kStateTemp = "state.toml.tmp";

// Ends parsing from any depth; load_state catches the exception and turns it into its false result
// with the file's path in front of the message.
[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// Option values stored as text whatever their TOML scalar type.
void read_values(const toml::value& table, std::map<std::string, std::string>& out, const char* message) {
  // The boolean true becomes "true" and the integer 5 becomes "5", while a float, date, array or
  // nested table refuses the file. Since append_table quotes every value, a saved file holds only
  // strings here.
  for (const auto& [key, value] : table.as_table()) {
    if (value.is_string()) {
      out[key] = value.as_string().str;
    } else if (value.is_boolean()) {
      out[key] = value.as_boolean() ? "true" : "false";
    } else if (value.is_integer()) {
      out[key] = std::to_string(value.as_integer());
    } else {
      fail(message);
    }
  }
}

void read_resources(const toml::value& table, std::map<std::string, std::string>& out) {
  // The library's tables are unordered: judged in key order, so the same
  // file always gives the same message.
  std::vector<std::pair<std::string, const toml::value*>> entries;
  // Holds pointers to the values, which stay valid because the parsed table outlives this
  // function.
  for (const auto& [key, value] : table.as_table()) entries.emplace_back(key, &value);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, value] : entries) {
    if (!valid_mod_id(key)) fail("invalid state feature resource id");
    if (!value->is_string()) fail("state feature resource paths must be strings");
    out[key] = value->as_string().str;
  }
}

void read_state(const toml::value& doc, std::map<std::string, ModSelection>& selections) {
  // The range is checked on the 64-bit value: 2^32 + 1 is not 1.
  const int64_t format = toml::find<toml::integer>(doc, "format_version");
  if (format != 1 && format != 2) fail("unsupported state format_version");

  if (const toml::value* packages = cfg::find_value(doc, "package")) {
    for (const toml::value& entry : packages->as_array()) {
      const std::string& id = toml::find<std::string>(entry, "id");
      if (!valid_mod_id(id)) fail("invalid state package id");
      ModSelection selection;
      selection.enabled = cfg::lenient_bool(entry, "enabled", false);
      selection.version = cfg::lenient_string(entry, "version", "");
      if (const toml::value* values = cfg::find_value(entry, "values")) {
        read_values(*values, selection.values, "state option values must be scalar");
      }
      // Replaces the entry whole, so of two entries with the same id the later one counts. This is
      // also why features are read in a second loop: this assignment would wipe any already
      // attached to the package.
      selections[id] = std::move(selection);
    }
  }

  // Format 1 ends here: any feature entries in such a file are ignored.
  if (format != 2) return;
  const toml::value* features = cfg::find_value(doc, "feature");
  if (!features) return;
  for (const toml::value& entry : features->as_array()) {
    const std::string& package_id = toml::find<std::string>(entry, "package_id");
    const std::string& id = toml::find<std::string>(entry, "id");
    if (!valid_mod_id(package_id) || !valid_mod_id(id)) fail("invalid state feature identity");
    ModFeatureSelection feature;
    feature.enabled = toml::find<bool>(entry, "enabled");
    // A file always states the flag, so every feature read back counts as explicitly chosen.
    feature.enabled_set = true;
    if (const toml::value* values = cfg::find_value(entry, "values")) {
      read_values(*values, feature.values, "state feature option values must be scalar");
    }
    if (const toml::value* resources = cfg::find_value(entry, "resources")) read_resources(*resources, feature.resources);
    // Creates the package's selection when the file has no package entry for it, leaving its
    // version empty.
    selections[package_id].features[id] = std::move(feature);
  }
}

// Bare keys are only of letters, digits, '-' and '_'; any other key (one
// with a '.' above all, which would read back as a dotted key) is quoted.
void append_key(std::string& out, const std::string& key) {
  // The test for an empty key is needed because all_of is true on an empty range; such a key must
  // be written as "". A key such as a.b comes out in quotes.
  const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  out += bare ? key : quote_toml(key);
}

void append_table(std::string& out, const char* header, const std::map<std::string, std::string>& entries) {
  // No entries, no header. Callers add tables after the entry's own fields, because a line written
  // after the header would belong to the table.
  if (entries.empty()) return;
  out += header;
  out += '\n';
  for (const auto& [key, value] : entries) {
    append_key(out, key);
    out += " = ";
    out += quote_toml(value);
    out += '\n';
  }
}

// Takes text that is already TOML: strings pass through quote_toml first, booleans are given bare.
void append_line(std::string& out, const char* key, const std::string& text) {
  out += key;
  out += " = ";
  out += text;
  out += '\n';
}

// Both maps are walked in key order, so equal selections give identical text, which state_saved
// relies on.
std::string state_text(const ModPackageCatalog& packages, const std::map<std::string, ModSelection>& selections) {
  std::string out = "format_version = 2\n";
  for (const auto& [id, selection] : selections) {
    out += "\n[[package]]\n";
    append_line(out, "id", quote_toml(id));
    if (!selection.version.empty()) append_line(out, "version", quote_toml(selection.version));
    // The package switch and package-level values mean something only for
    // a legacy-style version.
    const ModPackage* package = find_selected(packages, id, selection.version);
    if (package && package->features.size() == 1 && package->features[0].legacy) {
      append_line(out, "enabled", selection.enabled ? "true" : "false");
      append_table(out, "[package.values]", selection.values);
    }
  }
  for (const auto& [id, selection] : selections) {
    const ModPackage* package = find_selected(packages, id, selection.version);
    for (const auto& [feature_id, feature] : selection.features) {
      out += "\n[[feature]]\n";
      append_line(out, "package_id", quote_toml(id));
      append_line(out, "id", quote_toml(feature_id));
      bool enabled = feature.enabled;
      // Loading marks every feature as explicitly set, so an unset flag cannot be saved as it
      // stands: a feature on by default would come back switched off. The selected version's
      // default is written instead; if the package or feature is not found, the stored flag is
      // used.
      if (!feature.enabled_set && package) {
        if (const ModFeature* found = find_feature(*package, feature_id)) enabled = found->default_enabled;
      }
      append_line(out, "enabled", enabled ? "true" : "false");
      append_table(out, "[feature.values]", feature.values);
      append_table(out, "[feature.resources]", feature.resources);
    }
  }
  return out;
}

}  // namespace

std::string quote_toml(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control characters
    // below.
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        // The parser refuses other control bytes written raw.
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

bool ModPackageManager::load_state(std::string* error) {
  // Cleared before anything can fail, so after a refused file the selection is empty, not the one
  // held before the call.
  selections.clear();
  const fs::path path = root / kStateFile;
  std::error_code ec;
  // No file is a normal first start. symlink_status does not follow links, so a link whose target
  // is gone still counts as present and is handed to the reader.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return true;
  // Read whole into a map of its own: nothing of a file refused half-way
  // is applied.
  std::map<std::string, ModSelection> loaded;
  try {
    read_state(cfg::read_toml_file(path), loaded);
  } catch (const std::exception& e) {
    if (error) *error = path.string() + ": " + e.what();
    return false;
  }
  selections = std::move(loaded);
  return true;
}

bool ModPackageManager::state_saved() const {
  const fs::path path = root / kStateFile;
  const std::string text = state_text(packages, selections);
  std::error_code ec;
  // A missing file loads as an empty selection, so it counts as saved exactly when the current
  // text equals that of an empty one.
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return text == state_text(packages, {});
  std::string on_disk;
  // The limit is one byte more than the expected length, so a longer file cannot pass for a match
  // by being cut to the same size: for 100 bytes of text, up to 101 are asked for.
  return platform::read_text_file(path.string(), &on_disk, text.size() + 1) && on_disk == text;
}

bool ModPackageManager::save_state(std::string* error) const {
  const auto fail_with = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return fail_with("cannot create mods directory: " + ec.message());

  // Placed in the same directory as the final file, so that the rename replaces it in one step.
  const fs::path temp = root / kStateTemp;
  // A path or value that is not UTF-8 (a Linux file name can be any bytes)
  // cannot be written so that it loads again: refused, the old file kept.
  const std::string text = state_text(packages, selections);
  if (!valid_utf8(text)) return fail_with("cannot write " + temp.string() + ": a selection text is not UTF-8");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail_with("cannot write " + temp.string() + ": " + std::strerror(errno));
  // Flushed to disk before the rename, so that the new name is not given to contents still waiting
  // to be written.
  bool ok = platform::write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  // Saved before close, which may overwrite errno. The descriptor is closed whether or not the
  // write succeeded, and a close error is reported only when nothing failed earlier.
  int why = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (!ok) return fail_with("cannot finish " + temp.string() + ": " + std::strerror(why));

  // Renamed over the old file, never deleted first: a failed publish leaves
  // the previous state.toml as it was.
  fs::rename(temp, root / kStateFile, ec);
  if (ec) return fail_with("cannot publish state: " + ec.message());
  return true;
}

}  // namespace PSXBrenmarkV4
