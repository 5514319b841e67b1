// Sets one boolean of game.toml's [controller] table by editing the text, so
// comments, order and formatting of everything else survive.
#ifndef CONFIG_GAME_TOML_EDIT_H
#define CONFIG_GAME_TOML_EDIT_H

#include <filesystem>
#include <string>

namespace PSXBrenmarkV4 {

// The key's line in [controller] is replaced (or added after the table's last
// non-blank line; a missing table is appended). Line ends come back as bare
// line feeds. False for a null or empty key (the file is not touched), an
// unreadable file, or a write that did not land whole (the old file stays).
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

// The text edit alone: `text` as read, the edited text returned.
std::string upsert_controller_bool_text(const std::string& text, const std::string& key, bool value);

}  // namespace PSXBrenmarkV4

#endif
