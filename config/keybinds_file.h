// keybinds.ini, the keyboard bindings of the PlayStation pads, as the game
// and the launcher both read and write it: the rule that binds a key once
// per player, the reader and the writer. Each side keeps its own row order
// (a table of action indices) and header.
#ifndef CONFIG_KEYBINDS_FILE_H
#define CONFIG_KEYBINDS_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/pad_actions.h"

namespace PSXBrenmarkV4 {

constexpr int kPadKeyPlayers = 5;

// A table's row order: rows[i] is the action index of row i.
using PadKeyRows = uint8_t[kPadActions];
// The rows in action order.
extern const PadKeyRows kPadKeyPadOrder;

// One player's keys, row by row.
using PadKeyRow = int[kPadActions];

// Stores `code` in row `row`, the alternate for slot 1 and the primary
// otherwise. A non-zero code is first unbound everywhere else in the
// player's two tables, so a key is bound at most once per player.
void pad_keys_assign(PadKeyRow primary, PadKeyRow alternate, int row, int slot, int code);

// Reads keybinds.ini text into five players' tables (rows in `rows` order).
// Inputs the text does not mention keep their codes. Returns how many lines
// named a key of the current layout (triangle, circle, cross, square, l1, r1
// or a stick direction).
int pad_keys_read(const std::string& text, const PadKeyRows rows, PadKeyRow primary[kPadKeyPlayers],
                  PadKeyRow alternate[kPadKeyPlayers]);

// The whole file: the header lines (each ended by a line feed), an empty
// line, then [player1] .. [player5] with one "%-9s = %s" line per row (", "
// and the alternate when it is bound) and an empty line after each.
std::string pad_keys_text(const char* const* header, size_t header_lines, const PadKeyRows rows,
                          const PadKeyRow primary[kPadKeyPlayers], const PadKeyRow alternate[kPadKeyPlayers]);

}  // namespace PSXBrenmarkV4

#endif
