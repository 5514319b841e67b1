// Overlay ".ranges" manifests beside compiled overlay libraries, and the
// cache-library names they pair with.
#include "tests/fuzz/fuzz_common.h"

#include "runtime/overlay/overlay_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  psx_overlay::Manifest m;
  if (psx_overlay::parse_manifest_text(reinterpret_cast<const char*>(data), size, &m)) {
    for (const psx_overlay::ManifestFunction& f : m.functions) {
      FUZZ_CHECK(f.count <= static_cast<uint32_t>(psx_overlay::kMaxRanges), "ranges within their cap");
      (void)psx_overlay::function_structure_ok(f);
    }
  } else {
    FUZZ_CHECK(m.functions.empty(), "a refused manifest is cleared");
  }
  // The first line as a cache-library name.
  std::string name(reinterpret_cast<const char*>(data), size);
  name = name.substr(0, name.find('\n'));
  uint32_t region = 0, second = 0;
  (void)psx_overlay_cache_name_parse(name.c_str(), &region, &second);
  return 0;
}
