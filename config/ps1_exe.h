// PS-X EXE reader: the 2,048-byte header and the image the BIOS copies to RAM.
// One reader serves the game.toml loader and the test BIOS.
#ifndef CONFIG_PS1_EXE_H
#define CONFIG_PS1_EXE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PSXBrenmark {

// The header as stored in the file (little-endian words, host is little-endian).
struct PS1ExeHeader {
  char magic[8];           // "PS-X EXE", no terminator
  uint8_t reserved0[8];
  uint32_t pc0;            // entry point
  uint32_t gp0;            // initial global pointer
  uint32_t t_addr;         // load address of the image
  uint32_t t_size;         // image size in bytes
  uint32_t d_addr;
  uint32_t d_size;
  uint32_t b_addr;         // BSS start
  uint32_t b_size;
  uint32_t s_addr;         // stack base of the standard layout
  uint32_t s_size;         // stack offset of the standard layout
  uint32_t saved_sp;       // first word of the saved-register area (taken as stack base)
  uint32_t saved_regs[4];
  uint8_t region_text[1940];
  char guard_magic[8];     // "PSXBGRD1" when an analysis guard follows
  uint32_t guard_bytes;
  uint8_t guard_pad[20];
};
static_assert(sizeof(PS1ExeHeader) == 2048, "PS-X EXE header is 2,048 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "header words are read in place");

inline constexpr size_t kPs1ExeHeaderSize = 2048;

struct PS1Executable {
  PS1ExeHeader header;               // segment-normalised
  std::vector<uint8_t> data;         // exactly t_size bytes from offset 2,048
  uint32_t analysis_guard_bytes = 0; // 0 without a valid guard record

  bool validate(std::string& error) const;
};

class PS1ExeParser {
 public:
  // Regular files only; the image is read only after the header agrees with
  // the file length.
  static std::optional<PS1Executable> parse_file(const std::string& path, std::string& error);
  // A whole file held in memory.
  static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& bytes,
                                                   std::string& error);
  // True also when a warning (entry point outside the image) is left in error.
  static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// Byte count of the analysis guard for an image of `size` bytes, 0 if none.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t size);

// Checks a configured text size against the executable and, for a shorter
// page-aligned one, cuts the image to it.
bool apply_static_analysis_bound(PS1Executable& executable, uint32_t text_size,
                                 std::string& error);

}  // namespace PSXBrenmark

#endif
