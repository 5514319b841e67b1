/*
 * Builds executable images in memory, changes a few header bytes, and checks what the parser
 * returns together with the exact error text. Images come from make_exe; put32 then overwrites
 * single fields by file offset, and parse runs the parser with a cleared error string. That string
 * matters on success too, because an entry point outside the image leaves a warning there. Other
 * tests take a parsed executable further, into validate or the static analysis bound, or send the
 * bytes through a temporary file to the file reader.
 */
#include "config/ps1_exe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "support/test_support.h"

using PSXBrenmark::PS1ExeHeader;
using PSXBrenmark::PS1ExeParser;
using PSXBrenmark::PS1Executable;

namespace {

// Stores v little-endian, so 0x80010000 becomes 00 00 01 80. There is no bounds check: off + 4
// must not exceed the buffer size.
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A well-formed file: header + image of t_size bytes filled with 0x11.
std::vector<uint8_t> make_exe(uint32_t t_addr, uint32_t t_size, uint32_t pc0) {
  // The image stays non-zero so that a BSS range laid over it is noticed. The header is zeroed,
  // which leaves b_size at 0 and the BSS checks idle until a test sets it.
  std::vector<uint8_t> b(2048 + t_size, 0x11);
  std::fill(b.begin(), b.begin() + 2048, 0);
  std::memcpy(b.data(), "PS-X EXE", 8);
  put32(b, 0x10, pc0);
  put32(b, 0x18, t_addr);
  put32(b, 0x1C, t_size);
  return b;
}

// Clears err first, so text seen afterwards comes from this call and not from an earlier one on
// the same string.
std::optional<PS1Executable> parse(const std::vector<uint8_t>& b, std::string& err) {
  err.clear();
  return PS1ExeParser::parse_buffer(b, err);
}

TEST(Ps1ExeParser, SmallestFileParses) {
  auto b = make_exe(0x80010000, 4, 0x80010000);
  std::string err;
  auto exe = parse(b, err);
  ASSERT_TRUE(exe) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(exe->data.size(), 4u);
  EXPECT_EQ(exe->header.t_size, 4u);
  // 2048 header bytes plus 4 image bytes make the minimum of 2052. One byte less is reported as
  // too small, not as a mismatch with t_size, so the minimum is tested first.
  b.pop_back();
  EXPECT_FALSE(parse(b, err));
  EXPECT_EQ(err, "Buffer too small: 2051 bytes (minimum 2052 bytes)");
}

TEST(Ps1ExeParser, SegmentNormalisation) {
  // Physical addresses inside the 2 MiB of RAM gain the 0x80000000 base: 0x00010100 becomes
  // 0x80010100.
  auto b = make_exe(0x00010000, 0x800, 0x00010100);
  put32(b, 0x14, 0x0001F000);   // gp0
  put32(b, 0x20, 0x00012000);   // d_addr: never changed
  put32(b, 0x28, 0x00200000);   // b_addr just past RAM: stays
  put32(b, 0x30, 0x001FFFF0);   // s_addr
  put32(b, 0x34, 0);            // s_size 0 stays
  put32(b, 0x38, 0x001FFF00);   // saved stack word
  std::string err;
  auto exe = parse(b, err);
  ASSERT_TRUE(exe) << err;
  const PS1ExeHeader& h = exe->header;
  EXPECT_EQ(h.t_addr, 0x80010000u);
  EXPECT_EQ(h.pc0, 0x80010100u);
  EXPECT_EQ(h.gp0, 0x8001F000u);
  EXPECT_EQ(h.d_addr, 0x00012000u);
  EXPECT_EQ(h.b_addr, 0x00200000u);
  EXPECT_EQ(h.s_addr, 0x801FFFF0u);
  EXPECT_EQ(h.s_size, 0u);
  EXPECT_EQ(h.saved_sp, 0x801FFF00u);
}

// mutate is a plain function pointer, so the lambdas in the table cannot capture anything.
struct BadHeader {
  const char* name;
  void (*mutate)(std::vector<uint8_t>&);
  const char* message;
};

TEST(Ps1ExeParser, MalformedHeadersAreRefusedInOrder) {
  // Each row expects the first check that fails, not just some failure. The size rows change
  // t_size without resizing the buffer, yet get the size message, so header checks come before the
  // length check. The RAM row adds 0x80010000 and 0x200000 to get 0x80210000. A zero load address
  // is reported as 0x00000000, so normalisation leaves zero alone.
  const BadHeader cases[] = {
      {"bad magic", [](auto& b) { std::memcpy(b.data(), "PS-X EXF", 8); },
       "Invalid magic identifier. Expected 'PS-X EXE', got 'PS-X EXF'"},
      {"magic cut by NUL", [](auto& b) { std::memcpy(b.data(), "CPE\0XXXX", 8); },
       "Invalid magic identifier. Expected 'PS-X EXE', got 'CPE'"},
      {"magic checked first", [](auto& b) { b[0] = 'X'; put32(b, 0x18, 0xA0010000); },
       "Invalid magic identifier. Expected 'PS-X EXE', got 'XS-X EXE'"},
      {"KSEG1 load address", [](auto& b) { put32(b, 0x18, 0xA0010000); },
       "Invalid load address 0xA0010000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
      {"zero load address", [](auto& b) { put32(b, 0x18, 0); },
       "Invalid load address 0x00000000. Must be in KSEG0 (0x80000000-0x9FFFFFFF)"},
      {"zero size", [](auto& b) { put32(b, 0x1C, 0); }, "Invalid file size: 0 bytes"},
      {"over 2 MiB", [](auto& b) { put32(b, 0x1C, 0x200004); },
       "Suspicious file size: 2097156 bytes (> 2MB). PS1 only has 2MB RAM"},
      {"overflows RAM", [](auto& b) { put32(b, 0x1C, 0x200000); },
       "Load region overflows RAM: 0x80010000-0x80210000 (beyond 0x80200000)"},
      {"load above RAM", [](auto& b) { put32(b, 0x18, 0x80200000); },
       "Load region overflows RAM: 0x80200000-0x80201000 (beyond 0x80200000)"},
      {"entry in KSEG1", [](auto& b) { put32(b, 0x10, 0xBFC00000); },
       "Invalid entry point 0xBFC00000. Must be in KSEG0"},
      {"length one over", [](auto& b) { b.push_back(0); },
       "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 6145"},
      {"length one short", [](auto& b) { b.pop_back(); },
       "File size mismatch: header specifies 6144 bytes total (2048 + 4096), got 6143"},
      {"BSS before code", [](auto& b) { put32(b, 0x28, 0x8000F000); put32(b, 0x2C, 0x2000); },
       "BSS section [0x8000F000, 0x80011000) begins before code [0x80010000, 0x80011000)"},
      {"BSS over non-zero data", [](auto& b) { put32(b, 0x28, 0x80010800); put32(b, 0x2C, 0x100); },
       "BSS section [0x80010800, 0x80010900) overlaps non-zero code/data [0x80010000, 0x80011000)"},
  };
  for (const auto& c : cases) {
    // A fresh image for each row, 2048 + 4096 = 6144 bytes long, keeps one mutation from leaking
    // into the next.
    auto b = make_exe(0x80010000, 0x1000, 0x80010000);
    c.mutate(b);
    std::string err;
    EXPECT_FALSE(parse(b, err)) << c.name;
    EXPECT_EQ(err, c.message) << c.name;
  }
}

TEST(Ps1ExeParser, SizeAndRangeLimits) {
  std::string err;
  // 2 MiB at the start of RAM fits exactly.
  auto full = make_exe(0x80000000, 0x200000, 0x80000000);
  // The end address is 0x80200000, equal to the end of RAM. The end is exclusive, so this is
  // allowed.
  EXPECT_TRUE(parse(full, err)) << err;
  // KSEG0 range check is on the normalised load address.
  auto phys = make_exe(0x00010000, 0x10, 0x80010000);
  auto exe = parse(phys, err);
  ASSERT_TRUE(exe) << err;
  EXPECT_EQ(exe->header.t_addr, 0x80010000u);
}

TEST(Ps1ExeParser, EntryOutsideImageWarnsButParses) {
  // The entry point equals the exclusive end of the image, the first address that counts as
  // outside.
  auto b = make_exe(0x80010000, 0x1000, 0x80011000);
  std::string err;
  auto exe = parse(b, err);
  // Success is judged by the returned optional; err is not empty here although the parse
  // succeeded.
  ASSERT_TRUE(exe);
  EXPECT_EQ(err,
            "Warning: Entry point 0x80011000 is outside loaded range [0x80010000, 0x80011000). "
            "This may indicate overlay-based loading.");
}

TEST(Ps1ExeParser, BssRules) {
  std::string err;
  // Starting at the end of the image: not examined.
  auto at_end = make_exe(0x80010000, 0x1000, 0x80010000);
  // 0x80010000 + 0x1000 is 0x80011000, so this BSS touches the image without sharing a byte.
  put32(at_end, 0x28, 0x80011000);
  put32(at_end, 0x2C, 0x4000);
  EXPECT_TRUE(parse(at_end, err)) << err;
  // Starting inside the image over zero bytes: accepted.
  auto inside = make_exe(0x80010000, 0x1000, 0x80010000);
  // Image offset 0x800 matches b_addr 0x80010800. The BSS runs on to 0x80014800, past the file's
  // data, so just the last 0x800 image bytes can be compared with zero.
  std::fill(inside.begin() + 2048 + 0x800, inside.end(), 0);
  put32(inside, 0x28, 0x80010800);
  put32(inside, 0x2C, 0x4000);
  EXPECT_TRUE(parse(inside, err)) << err;
  // The last byte non-zero: refused.
  inside.back() = 1;
  // The changed byte sits at 0x80010FFF, so the zero scan has to reach the very end of the image.
  EXPECT_FALSE(parse(inside, err));
  // b_size 0: not examined even when it starts before the image.
  auto empty = make_exe(0x80010000, 0x1000, 0x80010000);
  put32(empty, 0x28, 0x80000000);
  EXPECT_TRUE(parse(empty, err)) << err;
}

TEST(Ps1ExeParser, GuardRule) {
  struct Case {
    const char* tag;
    uint32_t guard;
    uint32_t image;
    uint32_t expect;
  };
  // A guard of 4096 is taken from 4100 bytes, which leaves 4, but not from 4099. Sizes 6, 0 and
  // 8192 and the other tag all give 0, and none of them makes the parse fail.
  const Case cases[] = {
      {"PSXBGRD1", 4096, 4100, 4096}, {"PSXBGRD1", 4096, 4099, 0}, {"PSXBGRD1", 6, 4100, 0},
      {"PSXBGRD1", 0, 4100, 0},       {"PSXBGRD1", 8192, 9000, 0}, {"PSXBGRD2", 4096, 4100, 0},
      {"PSXBGRD1", 4, 8, 4},
  };
  for (const auto& c : cases) {
    auto b = make_exe(0x80010000, c.image, 0x80010000);
    // The tag at 0x7E0 and the size at 0x7E8 both lie inside the 2048-byte header, so the image is
    // untouched.
    std::memcpy(b.data() + 0x7E0, c.tag, 8);
    put32(b, 0x7E8, c.guard);
    std::string err;
    auto exe = parse(b, err);
    ASSERT_TRUE(exe) << err;
    EXPECT_EQ(exe->analysis_guard_bytes, c.expect) << c.tag << " " << c.guard << " " << c.image;
    PS1ExeHeader h;
    // The raw bytes are copied over the struct so that the decoder can be called directly and must
    // agree with the parser.
    std::memcpy(&h, b.data(), sizeof h);
    EXPECT_EQ(PSXBrenmark::decode_analysis_guard_bytes(h, c.image), c.expect);
  }
}

TEST(Ps1ExeParser, ValidateChecksImageLength) {
  auto b = make_exe(0x80010000, 0x100, 0x80010000);
  std::string err;
  auto exe = parse(b, err);
  ASSERT_TRUE(exe);
  // The header still says 256 bytes, so the shortened data no longer agrees with it.
  exe->data.pop_back();
  EXPECT_FALSE(exe->validate(err));
  EXPECT_EQ(err, "Code data size mismatch: header specifies 256 bytes, got 255");
}

TEST(Ps1ExeParser, StaticAnalysisBound) {
  struct Case {
    uint32_t text_size;
    uint32_t pc0;
    bool ok;
    uint32_t kept;
    const char* message;
  };
  // 0x1F800 rounds up to 0x20000 at 4 KiB pages, so that size is accepted but the image keeps its
  // real 0x1F800 bytes; 0x21000 is a page too many. 0x80010000 + 0x1F0004 passes the RAM end by 4.
  // With 0x10000 the range ends at 0x80020000, and since that end is exclusive, an entry there is
  // excluded.
  const Case cases[] = {
      {0x20000, 0x80010000, true, 0x1F800, ""},
      {0x1F800, 0x80010000, true, 0x1F800, ""},
      {0x10000, 0x80010000, true, 0x10000, ""},
      {0x21000, 0x80010000, false, 0,
       "game.text_size 0x21000 exceeds PS-X EXE size 0x1F800 and is not its canonical "
       "page-rounded reservation"},
      {0x10800, 0x80010000, false, 0, "truncated game.text_size 0x10800 must be 4 KiB page-aligned"},
      {0, 0x80010000, false, 0, "game.text_size must be nonzero"},
      {0x10002, 0x80010000, false, 0, "game.text_size 0x10002 is not instruction-aligned"},
      {0x1F0004, 0x80010000, false, 0, "game.text_size 0x1F0004 extends past PS1 RAM"},
      // The entry check comes before the size checks.
      {0x10800, 0x80020800, false, 0, "game.text_size 0x10800 excludes entry_pc 0x80020800"},
      {0x10000, 0x80020000, false, 0, "game.text_size 0x10000 excludes entry_pc 0x80020000"},
  };
  for (const auto& c : cases) {
    auto b = make_exe(0x80010000, 0x1F800, c.pc0);
    std::memcpy(b.data() + 0x7E0, "PSXBGRD1", 8);
    put32(b, 0x7E8, 16);
    std::string err;
    auto exe = parse(b, err);
    ASSERT_TRUE(exe);
    err.clear();
    EXPECT_EQ(PSXBrenmark::apply_static_analysis_bound(*exe, c.text_size, err), c.ok)
        << std::hex << c.text_size;
    EXPECT_EQ(err, c.message);
    if (c.ok) {
      // Data and t_size are cut together, since validate compares them. The guard of 16 survives
      // when the whole image is kept and drops to 0 after a cut.
      EXPECT_EQ(exe->data.size(), c.kept);
      EXPECT_EQ(exe->header.t_size, c.kept);
      EXPECT_EQ(exe->analysis_guard_bytes, c.kept == 0x1F800 ? 16u : 0u);
    }
  }
}

TEST(Ps1ExeParser, ParseFile) {
  psx_test::TempDir dir;
  std::string err;
  EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("missing.exe"), err));
  EXPECT_EQ(err, "Failed to open file: " + dir.file("missing.exe"));

  EXPECT_FALSE(PS1ExeParser::parse_file(dir.path(), err));
  EXPECT_EQ(err, dir.path() + ": not a regular file");
  // Opening a FIFO for reading normally waits for a writer, and there is none here, so the file
  // type must be settled without blocking.
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("fifo"), err));
  EXPECT_EQ(err, dir.file("fifo") + ": not a regular file");

  auto b = make_exe(0x80010000, 4, 0x80010000);
  b.pop_back();
  ASSERT_TRUE(psx_test::write_file(dir.file("small.exe"), std::string(b.begin(), b.end())));
  EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("small.exe"), err));
  EXPECT_EQ(err, "File too small: 2051 bytes (minimum 2052 bytes)");

  // A header claiming 2 MiB in a short file is refused before any image read.
  b = make_exe(0x80000000, 0x100, 0x80000000);
  put32(b, 0x1C, 0x200000);
  ASSERT_TRUE(psx_test::write_file(dir.file("short.exe"), std::string(b.begin(), b.end())));
  EXPECT_FALSE(PS1ExeParser::parse_file(dir.file("short.exe"), err));
  // 2048 + 2097152 is 2099200, while the file holds 2048 + 256 = 2304.
  EXPECT_EQ(err, "File size mismatch: header specifies 2099200 bytes total (2048 + 2097152), got 2304");

  // The load address is physical and the entry point is already in KSEG0. It lies 0x10 bytes into
  // the normalised image, so no warning is left in err.
  b = make_exe(0x00010000, 0x800, 0x80010010);
  ASSERT_TRUE(psx_test::write_file(dir.file("ok.exe"), std::string(b.begin(), b.end())));
  err.clear();
  auto exe = PS1ExeParser::parse_file(dir.file("ok.exe"), err);
  ASSERT_TRUE(exe) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(exe->header.t_addr, 0x80010000u);
  EXPECT_EQ(exe->data, std::vector<uint8_t>(b.begin() + 2048, b.end()));
}

}  // namespace
