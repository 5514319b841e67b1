// MDEC device: registers, command collection, decode into an output buffer
// that the guest drains, and the snapshot. The arithmetic lives in
// mdec_dsp.cpp; this file chooses its vectorised forms only when the start-up
// self-test finds them equal to the scalar ones.

#include "runtime/devices/mdec.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "psx_runtime.h"
#include "platform/psx_log.h"
#include "runtime/devices/mdec_dsp.h"

extern "C" {
// Negative means no colour decode yet; the activity and age queries both test for that. Only
// decode_colour stamps it, so mono decodes leave it alone.
int64_t mdec_last_color_decode_cycle = -1000;
// Counts colour and mono decodes alike. A control reset keeps it, since it lives outside Record;
// mdec_init zeroes it.
uint32_t g_mdec_decode_count = 0;
}

namespace {

using mdec_dsp::IdctPlan;

constexpr int64_t kNever = -1000;
constexpr uint32_t kSnapshotVersion = 1;
// The last header field is the 8-byte decode age at offset 332, hence 340. The collected
// half-words follow, then the output bytes.
constexpr uint32_t kSnapshotHeader = 340;
constexpr uint32_t kInputInitial = 256;    // half-words
constexpr uint32_t kOutputInitial = 4096;  // bytes
// A decode command counts its parameters in 16-bit words' worth of range, at two half-words per
// word: at most 131070.
constexpr uint32_t kMaxDecodeHalfwords = 2 * 0xFFFF;
constexpr uint32_t kMaxTableHalfwords = 64;

// Units, blocks and the read totals accumulate until a reset, while last_result, consumed and
// given are overwritten by each decode. mdec_snapshot_write stores the fields in this order.
struct Counters {
  uint32_t units;          // macroblocks (colour) or blocks (mono) decoded
  uint32_t rle_blocks;     // blocks started
  uint32_t last_result;    // 1 complete; 2-7 ran out in Cr, Cb, Y1-Y4; mono 4
  uint32_t consumed;       // half-words consumed by the last decode
  uint32_t given;          // half-words given to the last decode
  uint32_t dma_in_words;
  uint32_t output_reads;
  uint32_t reads_past_end;
};

// Everything a control reset clears; the tables and buffers live apart.
struct Record {
  uint32_t command;
  uint32_t expected;  // parameter half-words the command needs
  uint32_t received;
  uint32_t out_size;
  uint32_t out_pos;
  // The status word as the guest last read it, latched by mdec_read; it is not the live status.
  uint32_t last_status;
  uint8_t bit15, is_signed, depth, current_block, busy, reserved, dma_in_enable, dma_out_enable;
  Counters counters;
};

struct Tables {
  uint8_t luma[64];
  uint8_t chroma[64];
  int16_t scale[64];  // S[r][c] at 8r + c
};

Record s_rec;
Tables s_tab;
// Derived from s_tab.scale and not saved in the snapshot, so a change of the table must go through
// set_scale_table.
IdctPlan s_plan;

// Both buffers only grow. A reset or mdec_init keeps them with their capacities and merely forgets
// how much of them is in use.
uint16_t* s_input = nullptr;
uint32_t s_input_cap = 0;  // half-words
uint8_t* s_output = nullptr;
uint32_t s_output_cap = 0;  // bytes

mdec_dsp::IdctFn s_idct = mdec_dsp::idct_scalar;
mdec_dsp::Row24Fn s_row24 = mdec_dsp::row24_scalar;
mdec_dsp::Row15Fn s_row15 = mdec_dsp::row15_scalar;

// Drops a half-collected command, unread output and the counters together. With both DMA enables
// clear the status then reads 0x8604FFFF: empty output, depth 3, block 4, no parameters missing.
void reset_record() {
  std::memset(&s_rec, 0, sizeof s_rec);
  s_rec.depth = 3;
  s_rec.current_block = 4;
}

void set_scale_table(const int16_t* scale) {
  std::memcpy(s_tab.scale, scale, sizeof s_tab.scale);
  mdec_dsp::idct_plan(&s_plan, s_tab.scale);
}

// Capacity doubling from its current value (or the initial one) until it
// holds `need` units; false when the allocation fails.
bool grow(void** buf, uint32_t* cap, uint64_t need, uint32_t initial, uint32_t unit) {
  if (need <= *cap) return true;
  // Sixty-four bits keep the doubling from wrapping. For a need of 600 half-words on an empty
  // input buffer it goes 256, 512, 1024.
  uint64_t n = *cap ? *cap : initial;
  while (n < need) n *= 2;
  if (n * unit > 0xFFFFFFFFull) return false;
  // realloc carries over what is already in the buffer, which a decode needs as it appends unit by
  // unit. On failure the old block stays valid, and neither pointer nor capacity has been touched
  // yet.
  void* p = std::realloc(*buf, static_cast<size_t>(n * unit));
  if (!p) return false;
  *buf = p;
  *cap = static_cast<uint32_t>(n);
  return true;
}
bool grow_input(uint64_t halfwords) {
  // The typed pointer cannot be passed as a void**, so it travels through a local. After a failure
  // the local still holds the old pointer, and writing it back changes nothing.
  void* b = s_input;
  const bool ok = grow(&b, &s_input_cap, halfwords, kInputInitial, 2);
  s_input = static_cast<uint16_t*>(b);
  return ok;
}
bool grow_output(uint64_t bytes) {
  void* b = s_output;
  const bool ok = grow(&b, &s_output_cap, bytes, kOutputInitial, 1);
  s_output = static_cast<uint8_t*>(b);
  return ok;
}

bool output_empty() { return s_rec.out_pos >= s_rec.out_size; }
// Decides how the next written word is read: as parameters while true, as a new command otherwise.
bool needs_parameters() { return s_rec.busy && s_rec.received < s_rec.expected; }
// Unread output blocks input, which is what makes a DMA burst stop after a decode until the guest
// has drained the result.
bool accepts_input() { return output_empty() && (!s_rec.busy || needs_parameters()); }

uint32_t status_word() {
  // The low half holds the missing words minus one, rounding an odd half-word up. With 64 expected
  // and 2 received, (62 + 1) >> 1 is 31, so it reads 30; with nothing missing it reads 0xFFFF.
  uint32_t st = needs_parameters() ? ((((s_rec.expected - s_rec.received + 1) >> 1) - 1) & 0xFFFFu) : 0xFFFFu;
  st |= static_cast<uint32_t>(s_rec.current_block & 7) << 16;
  st |= static_cast<uint32_t>(s_rec.bit15 & 1) << 23;
  st |= static_cast<uint32_t>(s_rec.is_signed & 1) << 24;
  st |= static_cast<uint32_t>(s_rec.depth & 3) << 25;
  const bool empty = output_empty();
  const bool accepts = accepts_input();
  if (empty) st |= 1u << 31;
  if (!accepts) st |= 1u << 30;
  if (s_rec.busy) st |= 1u << 29;
  // The two request bits need both the guest's enable and a device able to move data, so they drop
  // by themselves when input is refused or output runs empty.
  if (accepts && s_rec.dma_in_enable) st |= 1u << 28;
  if (!empty && s_rec.dma_out_enable) st |= 1u << 27;
  return st;
}

void control_write(uint32_t v) {
  // The reset must come first because it clears the enables, which the same word may set:
  // 0xE0000000 resets and leaves both on.
  if (v & 0x80000000u) reset_record();
  s_rec.dma_in_enable = (v >> 30) & 1;
  s_rec.dma_out_enable = (v >> 29) & 1;
}

// Pixels of one macroblock from its six blocks (Cr, Cb, Y1..Y4).
void emit_macroblock(const int16_t (*blk)[64], uint8_t* dst) {
  const bool sg = s_rec.is_signed != 0;
  const bool rgb24 = s_rec.depth == 2;
  for (int y = 0; y < 16; ++y) {
    const int16_t* crow = blk[0] + (y >> 1) * 8;
    const int16_t* brow = blk[1] + (y >> 1) * 8;
    for (int half = 0; half < 2; ++half) {
      // For y = 9 and half = 1 this picks block 5 (Y4), row 1. Chroma comes from row 4, columns 4
      // to 7, since each chroma sample covers 2 x 2 pixels. The target offset is 9 * 48 + 24 = 456
      // in 24-bit, 9 * 32 + 16 = 304 in 15-bit.
      const int16_t* luma = blk[2 + (y >> 3) * 2 + half] + (y & 7) * 8;  // Y1 Y2 / Y3 Y4
      const int c0 = half * 4;
      if (rgb24) s_row24(luma, brow + c0, crow + c0, sg, dst + y * 48 + half * 24);
      else s_row15(luma, brow + c0, crow + c0, sg, s_rec.bit15 != 0, dst + y * 32 + half * 16);
    }
  }
}

void decode_colour(uint32_t n) {
  // 16 x 16 pixels at 3 or 2 bytes each; these must agree with the row strides in emit_macroblock.
  const uint32_t mb_bytes = s_rec.depth == 2 ? 768 : 512;
  alignas(16) int16_t blocks[6][64];
  alignas(16) int16_t coef[64];
  uint32_t pos = 0, result = 1;
  while (pos < n && result == 1) {
    for (int b = 0; b < 6; ++b) {
      bool ac = false;
      if (!mdec_dsp::decode_rle_block(s_input, n, &pos, b < 2 ? s_tab.chroma : s_tab.luma, coef, &ac)) {
        // The block index gives the code: input ending in the third block (b = 2) yields 4, for
        // Y1. The blocks already decoded for this macroblock are discarded, as pixels are emitted
        // only from a full set of six.
        result = 2 + b;
        break;
      }
      // A block that runs out of input leaves the loop above and is not counted.
      ++s_rec.counters.rle_blocks;
      s_idct(coef, !ac, s_plan, blocks[b]);
    }
    if (result != 1) break;
    // If the buffer cannot grow, the macroblock's pixels are dropped, but its input stays
    // consumed, it still counts as a unit and decoding goes on.
    if (grow_output(static_cast<uint64_t>(s_rec.out_size) + mb_bytes)) {
      emit_macroblock(blocks, s_output + s_rec.out_size);
      s_rec.out_size += mb_bytes;
    }
    ++s_rec.counters.units;
  }
  s_rec.counters.last_result = result;
  s_rec.counters.consumed = pos;
  // Stamped even when the input ran out before a full macroblock was produced.
  mdec_last_color_decode_cycle = static_cast<int64_t>(psx_get_cycle_count());
}

void decode_mono(uint32_t n) {
  // Shifts signed samples into the unsigned byte range: -128 becomes 0 and 127 becomes 255. Signed
  // output keeps the two's complement byte.
  const uint8_t bias = s_rec.is_signed ? 0 : 128;
  alignas(16) int16_t samples[64];
  alignas(16) int16_t coef[64];
  uint32_t pos = 0, result = 1;
  while (pos < n) {
    bool ac = false;
    if (!mdec_dsp::decode_rle_block(s_input, n, &pos, s_tab.luma, coef, &ac)) {
      result = 4;
      break;
    }
    ++s_rec.counters.rle_blocks;
    s_idct(coef, !ac, s_plan, samples);
    if (grow_output(static_cast<uint64_t>(s_rec.out_size) + 64)) {
      uint8_t* dst = s_output + s_rec.out_size;
      for (int i = 0; i < 64; ++i) dst[i] = static_cast<uint8_t>(samples[i] + bias);
      s_rec.out_size += 64;
    }
    ++s_rec.counters.units;
  }
  s_rec.counters.last_result = result;
  s_rec.counters.consumed = pos;
}

// Runs to completion inside the write that delivers the last parameter, so the guest never sees a
// command in progress with all its parameters present.
void execute_command() {
  const uint32_t n = s_rec.received;
  switch (s_rec.command >> 29) {
    case 1:
      ++g_mdec_decode_count;
      // The units are appended from offset 0; output still unread from an earlier decode is
      // discarded here.
      s_rec.out_size = s_rec.out_pos = 0;
      s_rec.counters.given = n;
      if (s_rec.depth >= 2) decode_colour(n);
      else decode_mono(n);
      break;
    case 2: {
      // The tables are bytes packed two to a half-word; viewing the buffer as bytes gives them in
      // stream order on a little-endian host.
      const uint8_t* params = reinterpret_cast<const uint8_t*>(s_input);
      std::memcpy(s_tab.luma, params, 64);
      // With bit 0 clear only 64 bytes were collected, so the luma table serves for both. Reading
      // at params + 64 would pick up leftovers of an earlier command.
      std::memcpy(s_tab.chroma, (s_rec.command & 1) ? params + 64 : params, 64);
      break;
    }
    case 3: {
      int16_t scale[64];
      // Transposes while storing: entry 1 goes to index 8 and entry 8 to index 1. The inner cast
      // makes the shift arithmetic, so signs survive; 23170 becomes 2896.
      for (int k = 0; k < 64; ++k) scale[(k % 8) * 8 + k / 8] = static_cast<int16_t>(static_cast<int16_t>(s_input[k]) >> 3);
      set_scale_table(scale);
      break;
    }
    default:
      break;
  }
  // Clearing the counts as well makes needs_parameters false, so the next word is taken as a
  // command.
  s_rec.busy = 0;
  s_rec.expected = s_rec.received = 0;
}

// Parameter half-words a command word needs; 0 for a command without any.
uint32_t command_halfwords(uint32_t w) {
  switch (w >> 29) {
    // The count in the word is in 32-bit words: 0x30000020 asks for 32 words, 64 half-words.
    case 1: return 2 * (w & 0xFFFF);
    // 32 half-words hold one 64-byte table; bit 0 asks for the second one too.
    case 2: return 32u << (w & 1);
    case 3: return 64;
    default: return 0;
  }
}

void start_command(uint32_t w) {
  s_rec.command = w;
  // These fields are taken from whatever command arrives, not only decodes, and show in the status
  // at once. 0x30000020 gives depth 2, unsigned, bit15 clear.
  s_rec.bit15 = (w >> 25) & 1;
  s_rec.is_signed = (w >> 26) & 1;
  s_rec.depth = (w >> 27) & 3;
  s_rec.current_block = 4;
  s_rec.received = 0;
  s_rec.busy = 1;
  s_rec.expected = command_halfwords(w);
  // The whole parameter buffer is reserved up front, as write_data stores without a capacity
  // check. Without parameters or memory the command ends here and never reaches execute_command,
  // so a decode of zero words leaves the output and the decode count alone.
  if (s_rec.expected == 0 || !grow_input(s_rec.expected)) {
    s_rec.busy = 0;
    s_rec.expected = 0;
  }
}

void write_data(uint32_t w) {
  if (!needs_parameters()) {
    start_command(w);
    return;
  }
  s_input[s_rec.received++] = static_cast<uint16_t>(w);
  // The low half comes first. The test keeps received from passing expected when only one
  // half-word was missing; the upper half is then dropped.
  if (s_rec.received < s_rec.expected) s_input[s_rec.received++] = static_cast<uint16_t>(w >> 16);
  if (s_rec.received >= s_rec.expected) execute_command();
}

uint32_t read_output_word() {
  ++s_rec.counters.output_reads;
  uint32_t v = 0;
  const uint32_t pos = s_rec.out_pos, size = s_rec.out_size;
  if (pos + 4 <= size) {
    std::memcpy(&v, s_output + pos, 4);
  } else {
    // Counts short reads as well as empty ones. With 6 bytes of output and position 4, the last
    // two bytes land in the low half, the rest is zero; an empty buffer reads as 0.
    ++s_rec.counters.reads_past_end;
    for (uint32_t i = 0; i < 4 && pos + i < size; ++i) v |= static_cast<uint32_t>(s_output[pos + i]) << (8 * i);
  }
  s_rec.out_pos = pos + 4;
  // Rewinding both once the end is reached keeps drained output out of the next snapshot.
  if (s_rec.out_pos >= s_rec.out_size) s_rec.out_pos = s_rec.out_size = 0;
  return v;
}

// Little-endian field access for the snapshot.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) { return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32; }

// Chooses the vectorised paths once per process, after the self-tests
// (-1: equal, else the first differing block or row). Any difference keeps
// all the scalar paths, with one log line.
void choose_paths() {
  // Guards against repeating the self-tests at each mdec_init; the function pointers keep the
  // first choice.
  static bool chosen = false;
  if (chosen) return;
  chosen = true;
  const int idct_bad = mdec_dsp::selftest_idct(mdec_dsp::idct_sse2);
  const int row24_bad = mdec_dsp::selftest_row24(mdec_dsp::mdec_encode_row24_sse2);
  const int row15_bad = mdec_dsp::selftest_row15(mdec_dsp::row15_sse2);
  if (idct_bad >= 0) {
    psx_log_warning("mdec: vectorised IDCT differs from the scalar transform (block %d); using the scalar paths\n",
                    idct_bad);
  } else if (row24_bad >= 0 || row15_bad >= 0) {
    psx_log_warning("mdec: vectorised colour conversion differs from the scalar one (%s row %d); using the scalar paths\n",
                    row24_bad >= 0 ? "24-bit" : "15-bit", row24_bad >= 0 ? row24_bad : row15_bad);
  } else {
    s_idct = mdec_dsp::idct_sse2;
    s_row24 = mdec_dsp::mdec_encode_row24_sse2;
    s_row15 = mdec_dsp::row15_sse2;
  }
}
}  // namespace

extern "C" void mdec_init(void) {
  reset_record();
  std::memset(&s_tab, 0, sizeof s_tab);
  std::memset(s_tab.luma, 1, sizeof s_tab.luma);
  std::memset(s_tab.chroma, 1, sizeof s_tab.chroma);
  mdec_last_color_decode_cycle = kNever;
  g_mdec_decode_count = 0;

  choose_paths();
  const int16_t zero[64] = {};
  // Goes through the setter, not just the memset above, so that s_plan matches the cleared table.
  set_scale_table(zero);
}

extern "C" uint32_t mdec_read(uint32_t address) {
  // Bit 2 of the address separates status and control from data. A status read changes only the
  // latched copy, whereas a data read consumes output.
  if (address & 4) return s_rec.last_status = status_word();
  return read_output_word();
}

extern "C" void mdec_write(uint32_t address, uint32_t value) {
  if (address & 4) control_write(value);
  else write_data(value);
}

extern "C" int mdec_dma_write_ready(void) { return accepts_input() ? 1 : 0; }

extern "C" void mdec_dma_write_word(uint32_t word) { write_data(word); }

// Returns how many words were taken, which is fewer than count when a decode inside the burst
// leaves output to drain. The caller must offer the rest again later.
extern "C" uint32_t mdec_dma_write_words(const uint32_t* src, uint32_t count) {
  uint32_t taken = 0;
  while (taken < count && accepts_input()) {
    const uint32_t missing = needs_parameters() ? s_rec.expected - s_rec.received : 0;
    // Equivalent to write_data word by word: on a little-endian host the copy puts the low
    // half-word first too. The run is cut at the command's end, so a following word can start a
    // new command.
    if (missing >= 2 && (s_rec.received & 1) == 0) {
      // A run of whole words straight into the parameter buffer.
      uint32_t words = missing / 2;
      if (words > count - taken) words = count - taken;
      std::memcpy(s_input + s_rec.received, src + taken, static_cast<size_t>(words) * 4);
      s_rec.received += 2 * words;
      taken += words;
      if (s_rec.received >= s_rec.expected) execute_command();
    } else {
      write_data(src[taken++]);
    }
  }
  return taken;
}

extern "C" int mdec_dma_read_ready(void) { return output_empty() ? 0 : 1; }

extern "C" uint32_t mdec_dma_read_word(void) { return read_output_word(); }

// Stops when the output is drained and returns the words written; the last one may be padded with
// zeros.
extern "C" uint32_t mdec_dma_read_words(uint32_t* dst, uint32_t count) {
  uint32_t n = 0;
  while (n < count && !output_empty()) dst[n++] = read_output_word();
  return n;
}

extern "C" uint32_t mdec_get_decode_count(void) { return g_mdec_decode_count; }

extern "C" int mdec_recently_active(int n) {
  const int64_t last = mdec_last_color_decode_cycle;
  if (last < 0) return 0;
  const int64_t now = static_cast<int64_t>(psx_get_cycle_count());
  // The window is n + 1/2 steps of 338688 cycles, for example 846720 for n = 2. Widening n first
  // avoids overflow in int.
  const int64_t window = static_cast<int64_t>(n) * 338688 + 169344;
  // A cycle counter that now stands before the recorded decode counts as inactive.
  return (now >= last && now - last <= window) ? 1 : 0;
}

extern "C" int64_t mdec_color_age_cycles(void) {
  const int64_t last = mdec_last_color_decode_cycle;
  const int64_t now = static_cast<int64_t>(psx_get_cycle_count());
  // -1 stands both for no decode and for a counter that has moved behind the last one.
  if (last < 0 || now < last) return -1;
  return now - last;
}

extern "C" uint32_t mdec_snapshot_bytes(void) {
  // Output is saved whole, including the part already read, because out_pos is an offset into it.
  // With 10 half-words received and 768 output bytes this gives 340 + 20 + 768 = 1128. A total
  // beyond 32 bits is reported as 0.
  const uint64_t total = kSnapshotHeader + 2ull * s_rec.received + s_rec.out_size;
  return total > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(total);
}

// The buffer must hold mdec_snapshot_bytes() bytes, asked for in the same state; no length is
// passed to check against.
extern "C" void mdec_snapshot_write(uint8_t* b) {
  if (!b) return;
  // Bytes 52 to 59 are not written below, so this is what makes them zero.
  std::memset(b, 0, kSnapshotHeader);
  put32(b + 0, kSnapshotVersion);
  put32(b + 4, s_rec.command);
  put32(b + 8, s_rec.expected);
  put32(b + 12, s_rec.last_status);
  const Counters& c = s_rec.counters;
  const uint32_t counters[8] = {c.units, c.rle_blocks, c.last_result, c.consumed,
                                c.given, c.dma_in_words, c.output_reads, c.reads_past_end};
  for (int i = 0; i < 8; ++i) put32(b + 16 + 4 * i, counters[i]);
  put32(b + 48, s_rec.out_pos);
  const uint8_t flags[8] = {s_rec.bit15, s_rec.is_signed, s_rec.depth, s_rec.current_block,
                            s_rec.busy,  s_rec.reserved,  s_rec.dma_in_enable, s_rec.dma_out_enable};
  std::memcpy(b + 60, flags, 8);
  std::memcpy(b + 68, s_tab.luma, 64);
  std::memcpy(b + 132, s_tab.chroma, 64);
  for (int i = 0; i < 64; ++i) {
    b[196 + 2 * i] = static_cast<uint8_t>(s_tab.scale[i]);
    b[197 + 2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(s_tab.scale[i]) >> 8);
  }
  put32(b + 324, s_rec.received);
  put32(b + 328, s_rec.out_size);
  const int64_t now = static_cast<int64_t>(psx_get_cycle_count());
  const int64_t last = mdec_last_color_decode_cycle;
  // Stored as an age, not an absolute cycle, so that it can be placed relative to the counter at
  // load time. A decode recorded ahead of the counter is written as 1000.
  put64(b + 332, static_cast<uint64_t>(last <= now ? now - last : 1000));
  uint8_t* p = b + kSnapshotHeader;
  for (uint32_t i = 0; i < s_rec.received; ++i) {
    p[2 * i] = static_cast<uint8_t>(s_input[i]);
    p[2 * i + 1] = static_cast<uint8_t>(s_input[i] >> 8);
  }
  if (s_rec.out_size) std::memcpy(p + 2 * static_cast<size_t>(s_rec.received), s_output, s_rec.out_size);
}

// Every field is checked before any is restored: a refused section leaves
// the MDEC exactly as it was.
extern "C" int mdec_snapshot_read(const uint8_t* b, size_t length) {
  if (!b || length < kSnapshotHeader || get32(b) != kSnapshotVersion) return 0;
  Record rec{};
  rec.command = get32(b + 4);
  rec.expected = get32(b + 8);
  rec.last_status = get32(b + 12);
  uint32_t counters[8];
  for (int i = 0; i < 8; ++i) counters[i] = get32(b + 16 + 4 * i);
  rec.counters = {counters[0], counters[1], counters[2], counters[3],
                  counters[4], counters[5], counters[6], counters[7]};
  rec.out_pos = get32(b + 48);
  rec.bit15 = b[60];
  rec.is_signed = b[61];
  rec.depth = b[62];
  rec.current_block = b[63];
  rec.busy = b[64];
  rec.reserved = b[65];
  rec.dma_in_enable = b[66];
  rec.dma_out_enable = b[67];
  rec.received = get32(b + 324);
  rec.out_size = get32(b + 328);
  const uint64_t age = get64(b + 332);

  for (uint8_t flag : {rec.bit15, rec.is_signed, rec.busy, rec.dma_in_enable, rec.dma_out_enable})
    if (flag > 1) return 0;
  if (rec.depth > 3 || rec.current_block > 7) return 0;
  const uint32_t kind = rec.command >> 29;
  // A command kind without parameters has limit 0, so its expected count must be 0.
  const uint32_t limit = kind == 1 ? kMaxDecodeHalfwords : (kind == 2 || kind == 3) ? kMaxTableHalfwords : 0;
  if (rec.expected > limit) return 0;
  // A busy command runs on exactly its own count of half-words.
  if (rec.busy && rec.expected != command_halfwords(rec.command)) return 0;
  // A busy command must still lack something. If it were already full, no write would execute it
  // and accepts_input would stay false.
  if (rec.busy ? rec.received >= rec.expected : rec.received > rec.expected) return 0;
  // Bounding the position by the size, and the size by 8 MiB, also keeps pos + 4 in
  // read_output_word from wrapping.
  if (rec.out_size > 0x800000u || rec.out_pos > rec.out_size) return 0;
  if (length < kSnapshotHeader + 2ull * rec.received + rec.out_size) return 0;
  // Comes last among the checks because it touches live state, though only capacity: the contents
  // survive if the second call fails. Input is sized for expected, not received, since later
  // writes fill the remainder unchecked.
  if (!grow_input(rec.expected) || !grow_output(rec.out_size)) return 0;

  Tables tab;
  std::memcpy(tab.luma, b + 68, 64);
  std::memcpy(tab.chroma, b + 132, 64);
  for (int i = 0; i < 64; ++i) tab.scale[i] = static_cast<int16_t>(b[196 + 2 * i] | b[197 + 2 * i] << 8);

  s_rec = rec;
  std::memcpy(s_tab.luma, tab.luma, 64);
  std::memcpy(s_tab.chroma, tab.chroma, 64);
  // Rebuilds s_plan, which the snapshot does not carry.
  set_scale_table(tab.scale);
  const uint8_t* p = b + kSnapshotHeader;
  for (uint32_t i = 0; i < rec.received; ++i) s_input[i] = static_cast<uint16_t>(p[2 * i] | p[2 * i + 1] << 8);
  if (rec.out_size) std::memcpy(s_output, p + 2 * static_cast<size_t>(rec.received), rec.out_size);
  // A decode older than the current timeline restores as "never", so an
  // idle MDEC reads back unchanged.
  const int64_t now = static_cast<int64_t>(psx_get_cycle_count());
  // The cap of 2^40 keeps the signed conversion and the subtraction in range for whatever age was
  // stored. At cycle 5000 an age of 2000 restores as 3000, while 6000 would go negative and
  // becomes kNever.
  const int64_t capped = static_cast<int64_t>(age > (1ull << 40) ? (1ull << 40) : age);
  mdec_last_color_decode_cycle = now - capped >= 0 ? now - capped : kNever;
  return 1;
}

// The initialiser is positional, so its order must follow the fields of MdecDebugState. The value
// after busy is the inverse of accepts_input, as in status bit 30.
extern "C" void mdec_debug_get_state(MdecDebugState* out) {
  if (!out) return;
  const Counters& c = s_rec.counters;
  *out = MdecDebugState{s_rec.command,
                        s_rec.expected,
                        s_rec.received,
                        s_rec.out_size,
                        s_rec.out_pos,
                        s_rec.depth,
                        s_rec.is_signed,
                        s_rec.bit15,
                        s_rec.busy,
                        accepts_input() ? 0u : 1u,
                        s_rec.dma_in_enable,
                        s_rec.dma_out_enable,
                        s_rec.last_status,
                        c.units,
                        c.rle_blocks,
                        c.last_result,
                        c.consumed,
                        c.given,
                        c.dma_in_words,
                        c.output_reads,
                        c.reads_past_end};
}

extern "C" void mdec_debug_dma_in_start(uint32_t, uint32_t) {}
// The sole place where dma_in_words advances: the transfer functions do not count, so the DMA side
// must report its words here.
extern "C" void mdec_debug_dma_in_end(uint32_t, uint32_t words) { s_rec.counters.dma_in_words += words; }
extern "C" void mdec_debug_dma_out_start(uint32_t, uint32_t) {}
extern "C" void mdec_debug_dma_out_end(uint32_t, uint32_t) {}
extern "C" void mdec_debug_clear(void) {}
// No events are recorded: the total is 0 and the copy below returns 0 without touching its buffer.
extern "C" uint64_t mdec_debug_get_event_total(void) { return 0; }
extern "C" uint32_t mdec_debug_copy_events(uint64_t, uint64_t, MdecTraceEvent*, uint32_t) { return 0; }
