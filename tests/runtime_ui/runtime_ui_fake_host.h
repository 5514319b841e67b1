// A host for the settings menu that keeps values by item id and records
// every callback, for the model's and the renderers' tests.
#ifndef PSX_TESTS_RUNTIME_UI_FAKE_HOST_H
#define PSX_TESTS_RUNTIME_UI_FAKE_HOST_H

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "launcher/support/runtime_ui_internal.h"

struct FakeHost {
  std::map<std::string, int> values;
  std::map<std::string, std::string> texts;
  std::set<std::string> disabled;
  std::set<std::string> unreadable;
  int set_result = 1;
  int activate_result = 1;
  int text_result = 1;
  std::vector<std::string> log;  // "set id v", "activate id", "changed", "open 1", "text id t"

  // A descriptor over items with every callback wired to this host.
  BrenmarkRuntimeUiDesc desc(const BrenmarkRuntimeUiItem* items, size_t count);
  int changes() const;
};

// A menu that destroys itself.
struct MenuDeleter {
  void operator()(BrenmarkRuntimeUi* ui) const { brenmark_runtime_ui_destroy(ui); }
};
using Menu = std::unique_ptr<BrenmarkRuntimeUi, MenuDeleter>;

// A toggle, range, choice, action or text item; sections and labels are
// kept alive by the caller's strings.
BrenmarkRuntimeUiItem make_item(const char* id, const char* section, int kind, int min = 0, int max = 1,
                                int step = 1);

#endif
