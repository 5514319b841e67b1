// The DEFLATE decoder against zlib: the same bytes whenever zlib decodes the
// stream to the expected size; where zlib refuses, the decoder may accept
// only a stream whose codes are incomplete (which the decoder allows).
// Input: two bytes of expected size (little-endian, plus the low nibble of
// the third byte as bits 16-19), then the raw DEFLATE stream.
#include "tests/fuzz/fuzz_common.h"

#include "mods/mod_inflate.h"

#include <cstring>
#include <zlib.h>

namespace {

// zlib's view: true with the output when the stream ends with exactly
// expected bytes; otherwise false and zlib's message.
bool zlib_inflate(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>* out, std::string* msg) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  out->assign(expected + 1, 0);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  const int r = inflate(&z, Z_FINISH);
  const bool ok = r == Z_STREAM_END && z.total_out == expected;
  *msg = z.msg ? z.msg : "";
  out->resize(z.total_out);
  inflateEnd(&z);
  return ok;
}

bool incomplete_code_message(const std::string& m) {
  return m == "invalid code lengths set" || m == "invalid literal/lengths set" || m == "invalid distances set";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t expected = data[0] | (size_t{data[1]} << 8) | (static_cast<size_t>(data[2] & 0x0F) << 16);
  const uint8_t* stream = data + 3;
  const size_t n = size - 3;

  std::vector<uint8_t> ours;
  const bool ours_ok = PSXBrenmarkV4::inflate_deflate(stream, n, expected, ours);
  std::vector<uint8_t> theirs;
  std::string msg;
  const bool zlib_ok = zlib_inflate(stream, n, expected, &theirs, &msg);

  if (ours_ok) FUZZ_CHECK(ours.size() == expected, "the output holds exactly the expected bytes");
  else FUZZ_CHECK(ours.empty(), "a refused stream leaves no output");
  if (zlib_ok) {
    FUZZ_CHECK(ours_ok, "a stream zlib decodes is decoded");
    FUZZ_CHECK(ours == theirs, "the same bytes as zlib");
  } else if (ours_ok) {
    FUZZ_CHECK(incomplete_code_message(msg), "a stream zlib refuses is refused (incomplete codes aside)");
  }
  return 0;
}
