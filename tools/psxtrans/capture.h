// Overlay capture files ("overlay_captures.json", schema "psxbrenmark
// overlay capture v2"): the RAM windows the runtime captured, with the
// addresses the compiler starts its functions from. The file is outside
// input: everything is checked before any window is used.
#ifndef PSXTRANS_CAPTURE_H
#define PSXTRANS_CAPTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace psxtrans {

struct CaptureWindow {
  uint32_t offset = 0;          // RAM offset of its first byte
  std::vector<uint8_t> bytes;   // the window, guard word included
  std::vector<uint32_t> seeds;  // KSEG0 addresses inside the window
};

// At most this many bytes of capture file are read.
inline constexpr size_t kMaxCaptureFileBytes = 64u << 20;

// False with the reason when the file is not a well-formed capture: windows
// inside RAM, Base64 that decodes to "size" bytes, addresses inside their
// window, counts within bounds.
bool read_capture(const std::string& path, std::vector<CaptureWindow>* out, std::string* error);

// The parsing and checks on the text of a capture file.
bool parse_capture(const std::string& text, std::vector<CaptureWindow>* out, std::string* error);

// RFC 4648 Base64 with padding; false on any other character or length.
bool decode_base64(const std::string& text, std::vector<uint8_t>* out);

}  // namespace psxtrans

#endif
