/*
 * Feeds voices with decoded ADPCM and moves swept volumes. spu_voice_fetch_block first acts on the
 * flags of the block just finished, which pick the next address, then decodes that block and
 * stores its flags for the following call. The last three old samples are kept in front of the new
 * ones so that four-point interpolation can run across the boundary. sweep_env_step works
 * independently on one volume's level and counter.
 */
#include "runtime/spu/spu_voice.h"

#include <initializer_list>

// The SPU's Gaussian interpolation table (public hardware documentation):
// entries 255-p, 511-p, 256+p and p weigh the four source samples at
// position fraction p/256; every such four sum to 32,639..32,641.
const int16_t spu_gauss_table[512] = {
        -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,
        -1,     -1,     -1,     -1,     -1,     -1,     -1,     -1,
         0,      0,      0,      0,      0,      0,      0,      1,
         1,      1,      1,      2,      2,      2,      3,      3,
         3,      4,      4,      5,      5,      6,      7,      7,
         8,      9,      9,     10,     11,     12,     13,     14,
        15,     16,     17,     18,     19,     21,     22,     24,
        25,     27,     28,     30,     32,     33,     35,     37,
        39,     41,     44,     46,     48,     51,     53,     56,
        58,     61,     64,     67,     70,     73,     77,     80,
        84,     87,     91,     95,     99,    103,    107,    111,
       116,    120,    125,    130,    135,    140,    145,    150,
       156,    161,    167,    173,    179,    186,    192,    199,
       205,    212,    219,    227,    234,    242,    250,    257,
       266,    274,    283,    291,    300,    309,    319,    328,
       338,    348,    358,    369,    379,    390,    401,    412,
       424,    436,    448,    460,    473,    485,    498,    512,
       525,    539,    553,    567,    582,    597,    612,    627,
       643,    659,    675,    692,    708,    726,    743,    761,
       779,    797,    816,    835,    854,    874,    894,    914,
       935,    956,    977,    999,   1020,   1043,   1066,   1089,
      1112,   1136,   1160,   1184,   1209,   1234,   1260,   1286,
      1312,   1339,   1366,   1394,   1422,   1450,   1479,   1508,
      1537,   1567,   1598,   1628,   1660,   1691,   1723,   1756,
      1789,   1822,   1856,   1890,   1924,   1959,   1995,   2031,
      2067,   2104,   2141,   2179,   2217,   2256,   2295,   2334,
      2374,   2415,   2456,   2497,   2539,   2582,   2624,   2668,
      2712,   2756,   2801,   2846,   2892,   2938,   2985,   3032,
      3079,   3128,   3176,   3225,   3275,   3325,   3376,   3427,
      3479,   3531,   3584,   3637,   3691,   3745,   3799,   3855,
      3910,   3967,   4023,   4081,   4138,   4197,   4255,   4315,
      4374,   4435,   4495,   4557,   4619,   4681,   4744,   4807,
      4871,   4935,   5000,   5065,   5131,   5197,   5264,   5332,
      5399,   5468,   5536,   5606,   5676,   5746,   5817,   5888,
      5959,   6032,   6104,   6177,   6251,   6325,   6400,   6475,
      6550,   6626,   6702,   6779,   6856,   6934,   7012,   7091,
      7170,   7249,   7329,   7409,   7490,   7571,   7653,   7735,
      7817,   7900,   7983,   8066,   8150,   8234,   8319,   8404,
      8489,   8575,   8661,   8748,   8834,   8922,   9009,   9097,
      9185,   9273,   9362,   9451,   9541,   9630,   9720,   9811,
      9901,   9992,  10083,  10174,  10266,  10358,  10450,  10542,
     10635,  10727,  10820,  10913,  11007,  11100,  11194,  11288,
     11382,  11476,  11571,  11665,  11760,  11855,  11950,  12045,
     12140,  12236,  12331,  12427,  12522,  12618,  12714,  12809,
     12905,  13001,  13097,  13193,  13289,  13385,  13481,  13577,
     13673,  13769,  13865,  13961,  14056,  14152,  14248,  14343,
     14439,  14534,  14630,  14725,  14820,  14915,  15010,  15104,
     15199,  15293,  15387,  15481,  15575,  15669,  15762,  15855,
     15948,  16041,  16133,  16226,  16317,  16409,  16500,  16592,
     16682,  16773,  16863,  16953,  17042,  17131,  17220,  17308,
     17396,  17484,  17571,  17658,  17744,  17830,  17916,  18001,
     18086,  18170,  18254,  18337,  18420,  18502,  18584,  18665,
     18746,  18826,  18905,  18985,  19063,  19141,  19219,  19295,
     19372,  19447,  19522,  19597,  19671,  19744,  19816,  19888,
     19959,  20030,  20100,  20169,  20238,  20306,  20373,  20439,
     20505,  20570,  20634,  20698,  20760,  20822,  20884,  20944,
     21004,  21063,  21121,  21178,  21235,  21290,  21345,  21399,
     21452,  21505,  21556,  21607,  21657,  21706,  21754,  21801,
     21848,  21893,  21938,  21982,  22025,  22066,  22107,  22148,
     22187,  22225,  22262,  22299,  22334,  22369,  22402,  22435,
     22467,  22498,  22527,  22556,  22584,  22611,  22637,  22662,
     22686,  22709,  22731,  22752,  22772,  22791,  22809,  22826,
     22842,  22857,  22872,  22885,  22897,  22908,  22918,  22927,
     22935,  22942,  22948,  22953,  22957,  22960,  22962,  22963,
};

namespace {

// One 16-byte ADPCM block into the voice's 28 samples.
void decode_block(SpuVoice& v, const uint8_t* block) {
  // Predictor weights in 64ths: 60 is 0.9375 of the previous sample. Adding 32 before the shift by
  // 6 rounds the sum.
  static const int32_t f0[5] = {0, 60, 115, 98, 122};
  static const int32_t f1[5] = {0, 0, -52, -55, -60};
  const uint8_t header = block[0];
  // Only filters 0 to 4 have table entries; a header of 0x50 or more falls back to filter 0, which
  // also keeps the index in range.
  const uint32_t filter = header < 0x50 ? header >> 4 : 0;
  uint32_t shift = header & 15u;
  if (shift > 12) shift = 12;
  const int32_t k0 = f0[filter], k1 = f1[filter];
  int32_t h1 = v.adpcm_h1, h2 = v.adpcm_h2;
  int16_t* out = v.samples();
  for (uint32_t j = 0; j < 14; ++j) {
    const uint32_t byte = block[2 + j];
    // The low nibble is the earlier sample, so the order of this list matters.
    for (uint32_t nibble : {byte & 0xFu, byte >> 4}) {
      // Moving the nibble to the top of 16 bits gives it its sign: 0xF becomes -4096, which a
      // shift of 12 turns into -1.
      const int32_t t = int16_t(uint16_t(nibble << 12)) >> shift;
      // The clamped value is what feeds the next prediction, so clamping later would change the
      // following samples. With filter 1, h1 = 64 and t = 0, the result is (3840 + 32) >> 6 = 60.
      const int16_t s = spu_clamp16(t + ((k0 * h1 + k1 * h2 + 32) >> 6));
      h2 = h1;
      h1 = s;
      *out++ = s;
    }
  }
  // Prediction continues across blocks, so the last two samples are carried to the next call.
  v.adpcm_h1 = int16_t(h1);
  v.adpcm_h2 = int16_t(h2);
}

}  // namespace

void spu_voice_fetch_block(SpuVoice& v, uint32_t voice) {
  uint32_t addr;
  // These are the flags of the previous block, so an end block plays out in full before its jump
  // takes effect.
  if (v.flags & SPU_BLOCK_END) {
    addr = v.repeat_addr & 0x7FFFFu;
    v.cur_addr = addr;
    if (v.flags & SPU_BLOCK_REPEAT) {
      spu_record_event(SPU_EVENT_END_LOOP, voice, v.repeat_addr);
    } else {
      spu_record_event(SPU_EVENT_END_STOP, voice, addr);
      // Without the repeat flag the voice is silenced through its envelope, yet it still moves to
      // the repeat address and goes on decoding; active is not changed here.
      v.env_phase = SPU_ENV_RELEASE;
      v.env_counter = 0;
      v.env = 0;
    }
  } else {
    addr = v.cur_addr & 0x7FFFFu;
  }
  // A block starting above 0x7FFF0 would run past the end of sound RAM, so reading restarts at 0.
  if (addr > 0x7FFF0u) addr = 0;
  // Tested before the bytes are read; the 16 bytes cover two 8-byte interrupt units.
  spu_irq_test(addr, 16);
  int16_t* history = v.history();
  const int16_t* samples = v.samples();
  // Has to precede decode_block, which overwrites these samples.
  history[0] = samples[25];
  history[1] = samples[26];
  history[2] = samples[27];
  decode_block(v, &spu_ram[addr]);
  const uint8_t flags = spu_ram[addr + 1];
  // The loop start is remembered for a later end block and shown in the register in 8-byte units:
  // 0x1000 appears as 0x200. The highest block, 0x7FFF0, gives 0xFFFE and still fits 16 bits.
  if (flags & SPU_BLOCK_LOOP_START) {
    v.repeat_addr = addr;
    g_spu.spu_regs[voice * SPU_VOICE_REGS + SPU_V_REPEAT] = uint16_t(addr / 8);
  }
  v.flags = flags;
  v.sample_idx = 0;
  // The mask wraps the block after 0x7FFF0 to address 0.
  v.cur_addr = (addr + 16) & 0x7FFFFu;
  // ENDX shows the end block as soon as it is decoded.
  if (flags & SPU_BLOCK_END) g_spu.endx_latch |= 1u << voice;
}

// Advances a volume sweep by one step of its rate. With bit 15 of the register clear the volume is
// fixed, and level and counter are left alone.
void sweep_env_step(SpuSweep* s, uint16_t reg) {
  if (!(reg & 0x8000u)) return;
  const bool negative = reg & 0x1000u;
  // The sweep runs on a magnitude of 0..0x7FFF, and the sign from bit 12 is put back on storing. A
  // level whose sign disagrees with that bit starts from 0: level 500 in negative mode gives -500,
  // then 0.
  int32_t mag = negative ? -int32_t(s->level) : s->level;
  mag = mag < 0 ? 0 : mag > 0x7FFF ? 0x7FFF : mag;
  const SpuRate r = spu_rate(reg & 0x7Fu, reg & 0x2000u, reg & 0x4000u, mag, 127);
  s->counter += r.inc;
  // The level moves only when the counter reaches bit 15: an increment of 0x4000 moves it on every
  // second call. The counter restarts at 0, dropping any excess.
  if (s->counter & 0x8000) {
    s->counter = 0;
    mag += r.step;
    // Clamping again stops the level at silence or full scale instead of wrapping in 16 bits.
    mag = mag < 0 ? 0 : mag > 0x7FFF ? 0x7FFF : mag;
    s->level = int16_t(negative ? -mag : mag);
  }
}
