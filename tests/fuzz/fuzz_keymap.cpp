// The [KeyMap] section of config.ini: at most four bindings an action, each
// with a value form.
#include "tests/fuzz/fuzz_common.h"

#include "config/keymap_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  KeymapAction actions[HOST_KEY_ACTIONS];
  keymap_file_read(text, actions);
  char buf[128];
  for (const KeymapAction& a : actions) {
    FUZZ_CHECK(a.count >= 0 && a.count <= KEYMAP_MAX_BINDINGS, "bindings within their cap");
    for (int i = 0; i < a.count; ++i) (void)keymap_binding_text(a.bindings[i].keycode, a.bindings[i].mods, buf, sizeof buf);
  }
  return 0;
}
