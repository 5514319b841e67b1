// Sets one boolean of game.toml's [controller] table by editing the text, so
// comments, order and formatting of everything else survive.
#ifndef CONFIG_GAME_TOML_EDIT_H
#define CONFIG_GAME_TOML_EDIT_H

#include <filesystem>
#include <string>

namespace PSXBrenmarkV4 {

// The key's line in [controller] is replaced (or added after the table's last
// non-blank line; a missing table is appended). Line ends come back as bare
// line feeds; a file that already says so is not written. False for a null
// or empty key (the file is not touched), an unreadable file, a file the
// user cannot write (left as it is), or a write that did not land whole (the
// old file stays); *error, when given, says why.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value,
                                      std::string* error = nullptr);

// The text edit alone: `text` as read, the edited text returned.
std::string upsert_controller_bool_text(const std::string& text, const std::string& key, bool value);

}  // namespace PSXBrenmarkV4

#endif
