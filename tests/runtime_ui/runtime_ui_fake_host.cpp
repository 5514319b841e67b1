/*
 * Backs a menu descriptor with plain maps, sets and a string log, so a test can steer what the
 * menu reads and check what it calls. desc() puts the host's address in the user field and the
 * callbacks cast it back, so the host must stay at one address and outlive the menus made from it.
 * The set, activate and text callbacks log the attempt, then answer with a result the test
 * chooses.
 */
#include "runtime_ui_fake_host.h"

#include <cstdio>
#include <cstring>

namespace {

FakeHost* host(void* user) { return static_cast<FakeHost*>(user); }

// An id with no entry reads as 0 and succeeds, because operator[] inserts it; for a failed read a
// test has to put the id in unreadable.
int get(void* user, const BrenmarkRuntimeUiItem* item, int* out) {
  FakeHost* h = host(user);
  if (h->unreadable.count(item->id)) return 0;
  *out = h->values[item->id];
  return 1;
}

int set(void* user, const BrenmarkRuntimeUiItem* item, int value) {
  FakeHost* h = host(user);
  // Logged before the result is considered, so a refused set still shows in the log.
  h->log.push_back("set " + std::string(item->id) + " " + std::to_string(value));
  if (h->set_result) h->values[item->id] = value;
  return h->set_result;
}

int activate(void* user, const BrenmarkRuntimeUiItem* item) {
  host(user)->log.push_back("activate " + std::string(item->id));
  return host(user)->activate_result;
}

int is_enabled(void* user, const BrenmarkRuntimeUiItem* item) { return host(user)->disabled.count(item->id) ? 0 : 1; }

void on_changed(void* user) { host(user)->log.push_back("changed"); }

void on_open(void* user, int open) { host(user)->log.push_back("open " + std::to_string(open)); }

int get_text(void* user, const BrenmarkRuntimeUiItem* item, char* buf, size_t len) {
  FakeHost* h = host(user);
  if (h->unreadable.count(item->id)) {
    // Left in the buffer on failure, so a menu that ignored the return value would show it.
    std::snprintf(buf, len, "garbage");
    return 0;
  }
  std::snprintf(buf, len, "%s", h->texts[item->id].c_str());
  return 1;
}

int set_text(void* user, const BrenmarkRuntimeUiItem* item, const char* text) {
  FakeHost* h = host(user);
  h->log.push_back("text " + std::string(item->id) + " " + text);
  if (h->text_result) h->texts[item->id] = text;
  return h->text_result;
}

}  // namespace

BrenmarkRuntimeUiDesc FakeHost::desc(const BrenmarkRuntimeUiItem* items, size_t count) {
  BrenmarkRuntimeUiDesc d{};
  d.title = "Settings";
  d.items = items;
  d.item_count = count;
  d.user = this;
  d.get = get;
  d.set = set;
  d.activate = activate;
  d.is_enabled = is_enabled;
  d.on_changed = on_changed;
  d.on_open = on_open;
  d.get_text = get_text;
  d.set_text = set_text;
  return d;
}

int FakeHost::changes() const {
  int n = 0;
  for (const std::string& s : log) n += s == "changed" ? 1 : 0;
  return n;
}

BrenmarkRuntimeUiItem make_item(const char* id, const char* section, int kind, int min, int max, int step) {
  BrenmarkRuntimeUiItem it{};
  it.id = id;
  it.section = section;
  it.label = id;
  it.kind = kind;
  it.min = min;
  it.max = max;
  it.step = step;
  return it;
}
