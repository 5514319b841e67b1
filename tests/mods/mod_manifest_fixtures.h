// Manifest texts for the reader tests: small builders and the table of
// broken manifests beside the message each must give.
#ifndef TESTS_MODS_MOD_MANIFEST_FIXTURES_H
#define TESTS_MODS_MOD_MANIFEST_FIXTURES_H

#include <string>
#include <vector>

namespace manifest_fixtures {

// Files every fixture folder holds beside its manifest.
inline constexpr const char* kPayload = "OVERLAY";  // payload.bin
// sha256("OVERLAY") and sha256("abc"), from Python's hashlib.
inline constexpr const char* kPayloadSha = "dffe7eb8e62fea9ea7625d1f2f9d4c865d7bdce7206b07b3f362dc05d1f2fdd9";
inline constexpr const char* kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// LUI/ORI pairs assembled by mipsel-linux-gnu-as -march=r3000.
inline constexpr const char* kLuiOriT0 = "3412083c 78560835";     // lui t0,0x1234; ori t0,t0,0x5678
inline constexpr const char* kLuiOriT0T1 = "3412083c 78562935";   // lui t0; ori t1,t1
inline constexpr const char* kLuiZero = "3412003c 78560034";      // lui zero; ori zero,zero
inline constexpr const char* kLuiOriRsT1 = "3412083c 78562835";   // lui t0; ori t0,t1
inline constexpr const char* kLuiOriA0 = "0180043c 10008434";     // lui a0,0x8001; ori a0,a0,0x10

// Top-level keys of package "pkg" 1.0.0 at format fv.
std::string top(int fv, const std::string& extra = "");
// A [[target]] for SLUS-00001, with a disc digest when given.
std::string target(const std::string& disc_sha256 = "");
// A feature-style package at format fv: features f and g, options of f:
// integer n (0..255), boolean b, choice c (x or y, default x); then body.
std::string featured(int fv, const std::string& body, const std::string& top_extra = "");
// A legacy package at format fv with the same options (owned by legacy).
std::string legacy(int fv, const std::string& body, const std::string& top_extra = "");
// A main_exe [[patch]] of f at 0x80010000 guarding expected, then body.
std::string patch(const std::string& expected, const std::string& body, const std::string& feature = "f");
// An [[overlay]] of f on disc_user at 0 with payload.bin, then body.
std::string overlay(const std::string& body, const std::string& file = "payload.bin");

struct Broken {
  std::string name;
  std::string text;
  // The reason after "<path>: ". "[error]..." stands for the TOML library's
  // text: it must begin "[error]" and hold the rest.
  std::string message;
};

const std::vector<Broken>& broken_manifests();

}  // namespace manifest_fixtures

#endif
