// Raw DEFLATE (RFC 1951) decoding of ZIP entries into a buffer of their
// declared size. Strict: anything but a well-formed stream producing exactly
// that many bytes fails.
#ifndef PSX_MODS_MOD_INFLATE_H
#define PSX_MODS_MOD_INFLATE_H

#include <array>
#include <cstdint>
#include <vector>

namespace PSXBrenmarkV4 {

// One canonical Huffman code.
struct DeflateHuffman {
  std::array<uint16_t, 16> count{};  // symbols per code length; [0]: without a code
  std::vector<uint16_t> symbol;      // used symbols by code length, then value
};

// lengths[symbol] is its code length (0: no code). False for a length over
// 15, an empty code or an over-subscribed one; incomplete codes are fine.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& code);

// Decodes data[0, size) into out, which then holds exactly expected bytes.
// Room for them is reserved, not filled ahead: out grows as bytes are
// decoded. Input after the final block is ignored. On false out is empty.
bool inflate_deflate(const uint8_t* data, uint64_t size, uint64_t expected, std::vector<uint8_t>& out);

}  // namespace PSXBrenmarkV4

#endif
