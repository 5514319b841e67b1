// The settings menu model: sections, navigation, value stepping, text
// entry, the toast and the standard settings, over a recording fake host.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime_ui_fake_host.h"

namespace {

enum { kToggle = 0, kRange = 1, kChoice = 2, kAction = 3, kText = 4 };
// Action numbers as handle_input takes them. The navigation table uses 9, which is outside this
// list, as an unknown action.
enum { kMenu = 0, kBack = 1, kUp = 2, kDown = 3, kLeft = 4, kRight = 5, kAccept = 6 };

// Copies the section pointers into strings, so that comparisons go by content and not by address.
std::vector<std::string> section_names(const BrenmarkRuntimeUi* ui) {
  return std::vector<std::string>(ui->sections, ui->sections + ui->section_count);
}

TEST(RuntimeUiModel, SectionsComeInOrderOfFirstAppearance) {
  FakeHost host;
  // A null and an empty section both fall under "Settings", so a, c and e share the first section
  // although e alone names it. Names are compared with case, which keeps "audio" apart from
  // "Audio".
  const BrenmarkRuntimeUiItem items[] = {
      make_item("a", nullptr, kToggle), make_item("b", "Audio", kToggle), make_item("c", "", kToggle),
      make_item("d", "Audio", kToggle), make_item("e", "Settings", kToggle), make_item("f", "audio", kToggle)};
  const BrenmarkRuntimeUiDesc d = host.desc(items, 6);
  Menu ui(brenmark_runtime_ui_create(&d));
  ASSERT_TRUE(ui);
  EXPECT_EQ(section_names(ui.get()), (std::vector<std::string>{"Settings", "Audio", "audio"}));
  EXPECT_EQ(brenmark_runtime_ui_section_item_count(ui.get(), 0), 3u);
  EXPECT_EQ(brenmark_runtime_ui_section_item_count(ui.get(), 1), 2u);
  EXPECT_EQ(brenmark_runtime_ui_section_item_count(ui.get(), 3), 0u);
  // The result points into the caller's array, so the items are not copied and have to live as
  // long as the menu. Position 2 of "Settings" is e, at index 4 of the array.
  EXPECT_EQ(brenmark_runtime_ui_section_item(ui.get(), 0, 2), &items[4]);
  EXPECT_EQ(brenmark_runtime_ui_section_item(ui.get(), 1, 1), &items[3]);
  EXPECT_EQ(brenmark_runtime_ui_section_item(ui.get(), 1, 2), nullptr);
  EXPECT_EQ(brenmark_runtime_ui_section_item(ui.get(), 7, 0), nullptr);
  EXPECT_FALSE(brenmark_runtime_ui_is_open(ui.get()));
  EXPECT_EQ(ui->section_index, 0u);
  EXPECT_EQ(ui->item_index, 0u);

  // Only one section when no item names one.
  const BrenmarkRuntimeUiItem plain[] = {make_item("x", nullptr, kToggle), make_item("y", "", kToggle)};
  const BrenmarkRuntimeUiDesc pd = host.desc(plain, 2);
  Menu one(brenmark_runtime_ui_create(&pd));
  EXPECT_EQ(section_names(one.get()), std::vector<std::string>{"Settings"});

  // Nothing to show, nothing made; null menus are harmless.
  BrenmarkRuntimeUiDesc empty = host.desc(items, 0);
  // Both a zero count and a null item array give no menu, even when the other of the two is valid.
  EXPECT_EQ(brenmark_runtime_ui_create(&empty), nullptr);
  empty = host.desc(nullptr, 3);
  EXPECT_EQ(brenmark_runtime_ui_create(&empty), nullptr);
  EXPECT_EQ(brenmark_runtime_ui_create(nullptr), nullptr);
  EXPECT_EQ(brenmark_runtime_ui_handle_input(nullptr, kMenu, 1, 0), 0);
  EXPECT_EQ(brenmark_runtime_ui_is_open(nullptr), 0);
  EXPECT_EQ(brenmark_runtime_ui_wants_text_input(nullptr), 0);
  EXPECT_EQ(brenmark_runtime_ui_section_item_count(nullptr, 0), 0u);
  brenmark_runtime_ui_open(nullptr);
  brenmark_runtime_ui_close(nullptr);
  brenmark_runtime_ui_destroy(nullptr);
}

// Three sections: Display (3 items), Audio (2), System (1).
class RuntimeUiNav : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sections are interleaved on purpose, so a position within a section differs from the
    // array index: d2 is items_[4] but item 2 of Display.
    items_ = {make_item("d0", "Display", kToggle), make_item("a0", "Audio", kToggle),
              make_item("d1", "Display", kToggle), make_item("s0", "System", kAction),
              make_item("d2", "Display", kToggle), make_item("a1", "Audio", kToggle)};
    const BrenmarkRuntimeUiDesc d = host_.desc(items_.data(), items_.size());
    ui_.reset(brenmark_runtime_ui_create(&d));
  }
  // Defaults to a fresh press; the result tells whether the menu consumed the input.
  int in(int action, int pressed = 1, int repeat = 0) {
    return brenmark_runtime_ui_handle_input(ui_.get(), action, pressed, repeat);
  }

  FakeHost host_;
  // The menu keeps pointers into this storage, so the vector must not grow or be reassigned while
  // ui_ exists.
  std::vector<BrenmarkRuntimeUiItem> items_;
  Menu ui_;
};

TEST_F(RuntimeUiNav, InputsWalkTheMenu) {
  // The first three fields are sent; the rest is the result and the menu state expected
  // afterwards.
  struct Step {
    int action, pressed, repeat;
    int consumed, open, in_section;
    size_t section, item;
    const char* what;
  };
  // Steps share one menu and each starts from the state the step before it left, so a row cannot
  // be moved or removed without rechecking the rows after it. While closed, just a fresh menu
  // press is consumed; while open, even releases and unknown actions are, which keeps them from
  // the program behind the menu.
  const Step steps[] = {
      {kDown, 1, 0, 0, 0, 0, 0, 0, "closed: only the menu key counts"},
      {kMenu, 1, 1, 0, 0, 0, 0, 0, "closed: a repeat does not open"},
      {kMenu, 0, 0, 0, 0, 0, 0, 0, "closed: a release does not open"},
      {kMenu, 1, 0, 1, 1, 0, 0, 0, "opens on the section list"},
      {kMenu, 1, 1, 1, 1, 0, 0, 0, "a held menu key keeps it open"},
      {kUp, 1, 0, 1, 1, 0, 2, 0, "up on the first section selects the last"},
      {kDown, 1, 1, 1, 1, 0, 0, 0, "down wraps, repeats included"},
      {kDown, 0, 0, 1, 1, 0, 0, 0, "a release is consumed and does nothing"},
      {kRight, 1, 0, 1, 1, 0, 0, 0, "left/right do nothing on the list"},
      {kAccept, 1, 1, 1, 1, 0, 0, 0, "a repeated accept does not enter"},
      {kAccept, 1, 0, 1, 1, 1, 0, 0, "accept enters"},
      {kDown, 1, 0, 1, 1, 1, 0, 1, "down moves within the section"},
      {kDown, 1, 1, 1, 1, 1, 0, 2, ""},
      {kDown, 1, 0, 1, 1, 1, 0, 0, "down on the last item selects the first"},
      {kUp, 1, 0, 1, 1, 1, 0, 2, "up on the first item selects the last"},
      {9, 1, 0, 1, 1, 1, 0, 2, "an unknown action is consumed"},
      {kBack, 1, 1, 1, 1, 1, 0, 2, "a repeated back does nothing"},
      {kBack, 1, 0, 1, 1, 0, 0, 0, "back leaves the section"},
      {kDown, 1, 0, 1, 1, 0, 1, 0, ""},
      {kBack, 1, 0, 1, 0, 0, 1, 0, "back on the list closes"},
      {kMenu, 1, 0, 1, 1, 0, 1, 0, "opening keeps the section used last"},
      {kAccept, 1, 0, 1, 1, 1, 1, 0, ""},
      {kMenu, 1, 0, 1, 0, 0, 1, 0, "the menu key closes from inside a section"},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(in(s.action, s.pressed, s.repeat), s.consumed) << s.what;
    EXPECT_EQ(ui_->open, s.open) << s.what;
    EXPECT_EQ(ui_->in_section, s.in_section) << s.what;
    EXPECT_EQ(ui_->section_index, s.section) << s.what;
    EXPECT_EQ(ui_->item_index, s.item) << s.what;
  }
  // Two openings and two closings in 23 steps: held keys and moves inside the menu report nothing
  // to on_open.
  EXPECT_EQ(host_.log, (std::vector<std::string>{"open 1", "open 0", "open 1", "open 0"}));
}

TEST_F(RuntimeUiNav, OpenCloseAndTheirEdges) {
  brenmark_runtime_ui_open(ui_.get());
  brenmark_runtime_ui_open(ui_.get());  // already open: no second report
  EXPECT_EQ(host_.log, std::vector<std::string>{"open 1"});
  // A section index past the list still opens on the list, and the cursor
  // comes back inside it.
  ui_->open = 0;
  // The state is forced by hand: three sections exist, so 9 is far past the last one.
  ui_->section_index = 9;
  host_.log.clear();
  EXPECT_EQ(in(kMenu), 1);
  EXPECT_EQ(ui_->open, 1);
  EXPECT_EQ(ui_->in_section, 0);
  in(kDown);
  EXPECT_EQ(ui_->section_index, 0u);
  // Inside a section that is not there the item cursor stays 0.
  ui_->in_section = 1;
  ui_->section_index = 9;
  ui_->item_index = 4;
  // Section 9 has no items, so there is no last item to wrap around, and the cursor goes from 4 to
  // 0.
  in(kDown);
  EXPECT_EQ(ui_->item_index, 0u);
  brenmark_runtime_ui_enter_section(ui_.get(), 3);  // no such section
  // An index without a section is ignored altogether: it is neither stored nor clamped, so the
  // forced 9 is still there.
  EXPECT_EQ(ui_->section_index, 9u);
  brenmark_runtime_ui_enter_section(ui_.get(), 1);
  EXPECT_EQ(ui_->in_section, 1);
  // Set directly, since no text item is needed to see which calls end text entry: leaving the
  // section does not, closing the menu does.
  ui_->editing = 1;
  brenmark_runtime_ui_leave_section(ui_.get());
  EXPECT_EQ(ui_->in_section, 0);
  EXPECT_EQ(ui_->editing, 1) << "leaving a section keeps text entry";
  EXPECT_EQ(brenmark_runtime_ui_wants_text_input(ui_.get()), 1);
  brenmark_runtime_ui_close(ui_.get());
  EXPECT_EQ(ui_->editing, 0);
  EXPECT_EQ(brenmark_runtime_ui_wants_text_input(ui_.get()), 0);
  brenmark_runtime_ui_close(ui_.get());  // closed already: no report
  // The log was cleared before the menu key reopened the menu, so one opening and one closing
  // remain; the second close adds nothing.
  EXPECT_EQ(host_.log, (std::vector<std::string>{"open 1", "open 0"}));
  // Destroying an open menu reports the close.
  brenmark_runtime_ui_open(ui_.get());
  // host_ is still alive here, so the callback made during destruction has somewhere to write.
  ui_.reset();
  EXPECT_EQ(host_.log.back(), "open 0");
}

// One item in a one-item menu, opened and entered.
struct Adjusted {
  // The menu holds pointers to host and item inside this object, so it must stay where it was
  // constructed. Both are declared before ui and therefore outlive it.
  FakeHost host;
  BrenmarkRuntimeUiItem item;
  Menu ui;
  explicit Adjusted(const BrenmarkRuntimeUiItem& it, int value) : item(it) {
    // Stored before the menu opens, so the first read already sees the value under test.
    host.values[item.id] = value;
    const BrenmarkRuntimeUiDesc d = host.desc(&item, 1);
    ui.reset(brenmark_runtime_ui_create(&d));
    brenmark_runtime_ui_handle_input(ui.get(), kMenu, 1, 0);
    brenmark_runtime_ui_handle_input(ui.get(), kAccept, 1, 0);
    // Drops the "open 1" entry, so tests can compare the log with just what their own input
    // caused.
    host.log.clear();
  }
};

TEST(RuntimeUiAdjust, ValuesStepAsTheirKindSays) {
  static const char* const kLabels[] = {"Zero", "One", "Two"};
  static const int kValues[] = {0, 1, 2};
  // Range limits clamp and choice limits wrap; the items below differ in which of the two applies
  // and in how their limits are given.
  BrenmarkRuntimeUiItem scale = make_item("scale", "S", kRange, 1, 8, 0);
  BrenmarkRuntimeUiItem volume = make_item("volume", "S", kRange, 0, 100, 5);
  BrenmarkRuntimeUiItem table = make_item("table", "S", kChoice, 0, 2, 1);
  table.choice_labels = kLabels;
  table.choice_values = kValues;
  table.choice_count = 3;
  BrenmarkRuntimeUiItem span = make_item("span", "S", kChoice, 2, 5, 1);
  BrenmarkRuntimeUiItem toggle = make_item("toggle", "S", kToggle);
  BrenmarkRuntimeUiItem odd = make_item("odd", "S", 9, 0, 10, 3);  // unknown kinds step like ranges
  // One step is as large as INT_MAX, so INT_MAX - 1 plus a step does not fit in an int. The
  // expected result is the limit, which needs wider arithmetic or a check before adding.
  BrenmarkRuntimeUiItem wide = make_item("wide", "S", kRange, INT_MIN, INT_MAX, INT_MAX);
  // INT_MIN to INT_MAX holds 2^32 values, a count that does not fit in 32 bits, so a wrap computed
  // in int would fail.
  BrenmarkRuntimeUiItem whole = make_item("whole", "S", kChoice, INT_MIN, INT_MAX, 1);
  struct Case {
    const BrenmarkRuntimeUiItem* item;
    int value, action, repeat;
    int expect;  // INT_MIN + 1: no set call at all
    const char* what;
  };
  // Marks the cases that expect no set call. INT_MIN itself is a genuine result in two cases
  // below, so the marker is a neighbouring value that no case expects.
  constexpr int kNoSet = INT_MIN + 1;
  // Clamping example: volume 98 plus 5 is 103 and becomes 100, and 3 minus 5 is -2 and becomes 0.
  // The item of kind 9 goes from 9 by 3 to 12 and stops at 10, so it clamps as well and does not
  // wrap.
  const Case cases[] = {
      {&scale, 7, kRight, 0, 8, "step 0 counts as 1"},
      {&scale, 8, kRight, 0, kNoSet, "at the maximum nothing changes"},
      {&scale, 1, kLeft, 1, kNoSet, "at the minimum nothing changes"},
      {&scale, 4, kAccept, 0, 5, "accept steps up"},
      {&scale, 4, kLeft, 1, 3, "ranges take repeats"},
      {&volume, 3, kLeft, 0, 0, "clamped to the minimum"},
      {&volume, 98, kRight, 0, 100, "clamped to the maximum"},
      {&table, 7, kRight, 0, 1, "absent value: position 0, then right"},
      {&table, 7, kLeft, 0, 2, "absent value: position 0, then left wraps"},
      {&table, 2, kRight, 0, 0, "table wraps"},
      {&span, 5, kRight, 0, 2, "no table: wraps up"},
      {&span, 2, kLeft, 0, 5, "no table: wraps down"},
      {&span, -10, kRight, 0, 3, "a value below min lands inside the range"},
      {&toggle, 0, kRight, 0, 1, "a fresh right toggles"},
      {&toggle, 1, kLeft, 0, 0, "a fresh left toggles"},
      {&toggle, 5, kAccept, 0, 0, "non-zero counts as on"},
      {&toggle, 0, kRight, 1, kNoSet, "repeats are ignored"},
      {&toggle, 0, kAccept, 1, kNoSet, "a repeated accept too"},
      {&odd, 9, kRight, 0, 10, ""},
      {&wide, INT_MAX - 1, kRight, 0, INT_MAX, "no overflow"},
      {&wide, INT_MIN + 1, kLeft, 0, INT_MIN, "no overflow"},
      {&whole, INT_MAX, kRight, 0, INT_MIN, "a span of 2^32 wraps"},
  };
  for (const Case& c : cases) {
    // A new host and menu per case, so neither a stored value nor a toast carries over to the next
    // one.
    Adjusted a(*c.item, c.value);
    brenmark_runtime_ui_handle_input(a.ui.get(), c.action, 1, c.repeat);
    if (c.expect == kNoSet) {
      // With no set call there must be no "changed" and no toast either, so an unchanged value
      // leaves the log empty.
      EXPECT_TRUE(a.host.log.empty()) << c.item->id << ": " << c.what;
      EXPECT_EQ(a.ui->toast_frames, 0) << c.what;
    } else {
      // The whole log is compared, which fixes the order too: the host gets the new value first
      // and the change report after it.
      EXPECT_EQ(a.host.log, (std::vector<std::string>{"set " + std::string(c.item->id) + " " +
                                                          std::to_string(c.expect),
                                                      "changed"}))
          << c.item->id << ": " << c.what;
      EXPECT_STREQ(a.ui->toast, "Saved");
      // The toast's full length in frames; the renderer takes one off for each frame it draws.
      EXPECT_EQ(a.ui->toast_frames, 90);
    }
  }
}

TEST(RuntimeUiAdjust, RefusalsLeaveNoTrace) {
  const BrenmarkRuntimeUiItem toggle = make_item("t", "S", kToggle);
  {
    Adjusted a(toggle, 0);
    // The menu is already built, but the fake host looks at set_result on every call, so the
    // refusal applies from here on.
    a.host.set_result = 0;
    brenmark_runtime_ui_handle_input(a.ui.get(), kRight, 1, 0);
    // The attempt is logged but no "changed" follows it, so a refused value is not reported as a
    // change.
    EXPECT_EQ(a.host.log, std::vector<std::string>{"set t 1"});
    EXPECT_EQ(a.ui->toast_frames, 0);
  }
  {
    Adjusted a(toggle, 0);
    a.host.unreadable.insert("t");
    brenmark_runtime_ui_handle_input(a.ui.get(), kRight, 1, 0);
    EXPECT_TRUE(a.host.log.empty()) << "a value that cannot be read is not changed";
  }
  {
    Adjusted a(toggle, 0);
    // Edits the menu's own descriptor, as if the host had supplied no set callback.
    a.ui->desc.set = nullptr;
    brenmark_runtime_ui_handle_input(a.ui.get(), kRight, 1, 0);
    EXPECT_TRUE(a.host.log.empty());
  }
  // A disabled item of any kind takes nothing.
  for (int kind : {kToggle, kAction, kText}) {
    // Adjusted copies the item, so passing a temporary is fine; its strings are literals and
    // outlive it. The item is disabled after the section was entered, so the check has to happen
    // when the input arrives.
    Adjusted a(make_item("t", "S", kind), 0);
    a.host.disabled.insert("t");
    brenmark_runtime_ui_handle_input(a.ui.get(), kAccept, 1, 0);
    EXPECT_TRUE(a.host.log.empty()) << kind;
    EXPECT_EQ(a.ui->editing, 0) << kind;
  }
  // A choice without labels and an empty span has nowhere to go.
  Adjusted none(make_item("c", "S", kChoice, 5, 4), 5);
  brenmark_runtime_ui_handle_input(none.ui.get(), kRight, 1, 0);
  EXPECT_TRUE(none.host.log.empty());
}

TEST(RuntimeUiAdjust, ActionsRunOnAFreshAccept) {
  Adjusted a(make_item("act", "S", kAction), 0);
  // Neither a fresh left or right nor a repeated accept runs the action, so holding a key down
  // cannot trigger it again and again.
  brenmark_runtime_ui_handle_input(a.ui.get(), kLeft, 1, 0);
  brenmark_runtime_ui_handle_input(a.ui.get(), kRight, 1, 0);
  brenmark_runtime_ui_handle_input(a.ui.get(), kAccept, 1, 1);
  EXPECT_TRUE(a.host.log.empty());
  a.host.activate_result = 0;
  brenmark_runtime_ui_handle_input(a.ui.get(), kAccept, 1, 0);
  EXPECT_EQ(a.ui->toast_frames, 0) << "a failed action shows nothing";
  a.host.activate_result = 1;
  brenmark_runtime_ui_handle_input(a.ui.get(), kAccept, 1, 0);
  // Two entries, because the failed run was logged as well; the toast is what tells the two apart.
  EXPECT_EQ(a.host.log, (std::vector<std::string>{"activate act", "activate act"}));
  EXPECT_STREQ(a.ui->toast, "Done");
  EXPECT_EQ(a.ui->toast_frames, 90);
  EXPECT_EQ(a.host.changes(), 0) << "actions report no change";
}

TEST(RuntimeUiText, EntryStartsOnAcceptAndCommitsThroughTheHost) {
  Adjusted a(make_item("name", "S", kText), 0);
  a.host.texts["name"] = "Player";
  brenmark_runtime_ui_handle_input(a.ui.get(), kRight, 1, 0);
  EXPECT_EQ(a.ui->editing, 0) << "only accept starts text entry";
  brenmark_runtime_ui_handle_input(a.ui.get(), kAccept, 1, 1);
  EXPECT_EQ(a.ui->editing, 0);
  brenmark_runtime_ui_handle_input(a.ui.get(), kAccept, 1, 0);
  EXPECT_EQ(a.ui->editing, 1);
  EXPECT_STREQ(a.ui->edit_text, "Player");
  EXPECT_EQ(brenmark_runtime_ui_wants_text_input(a.ui.get()), 1);

  // Taken from the menu's descriptor, because commit_text is given the item itself and not the
  // current selection.
  const BrenmarkRuntimeUiItem* item = a.ui->desc.items;
  EXPECT_EQ(brenmark_runtime_ui_commit_text(a.ui.get(), item, "Ada"), 1);
  EXPECT_EQ(a.host.texts["name"], "Ada");
  EXPECT_STREQ(a.ui->toast, "Saved");
  EXPECT_EQ(a.host.changes(), 1);
  // Ending entry is left to the caller: in the ImGui tests editing is back to 0 once Enter has
  // been handled.
  EXPECT_EQ(a.ui->editing, 1) << "a commit does not end entry";
  a.host.text_result = 0;
  // The successful commit left a toast running; without this reset the next check could not tell
  // whether the refused one had started another.
  a.ui->toast_frames = 0;
  EXPECT_EQ(brenmark_runtime_ui_commit_text(a.ui.get(), item, "Bob"), 0);
  EXPECT_EQ(a.ui->toast_frames, 0);
  // A null text or a null item is refused with 0, the same answer as a refusal by the host.
  EXPECT_EQ(brenmark_runtime_ui_commit_text(a.ui.get(), item, nullptr), 0);
  EXPECT_EQ(brenmark_runtime_ui_commit_text(a.ui.get(), nullptr, "x"), 0);

  // A failed read empties the text, a long one is cut with a NUL.
  a.host.unreadable.insert("name");
  // Accept works while editing is still 1 and loads the text again. The fake host writes "garbage"
  // before it reports failure, so an empty text proves that the result is checked.
  brenmark_runtime_ui_handle_input(a.ui.get(), kAccept, 1, 0);
  EXPECT_STREQ(a.ui->edit_text, "");
  // Filled beforehand, so the empty string below must have been written by the call.
  char buf[4] = "zzz";
  brenmark_runtime_ui_current_text(a.ui.get(), item, buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  a.host.unreadable.clear();
  a.host.texts["name"] = std::string(300, 'w');
  brenmark_runtime_ui_handle_input(a.ui.get(), kAccept, 1, 0);
  // 300 characters come down to 127, with the terminating NUL after them; the 4-byte buffer below
  // keeps 3 in the same way.
  EXPECT_EQ(std::strlen(a.ui->edit_text), 127u);
  brenmark_runtime_ui_current_text(a.ui.get(), item, buf, sizeof buf);
  EXPECT_STREQ(buf, "www");
  // A null menu still empties the buffer, which held "www" until now, so a caller can print it
  // without checking first.
  brenmark_runtime_ui_current_text(nullptr, item, buf, sizeof buf);
  EXPECT_STREQ(buf, "");
  // Without get_text entry still starts, empty.
  a.ui->desc.get_text = nullptr;
  brenmark_runtime_ui_handle_input(a.ui.get(), kAccept, 1, 0);
  EXPECT_EQ(a.ui->editing, 1);
  // The 127 characters of the previous entry are gone, so starting without a reader does not show
  // old text.
  EXPECT_STREQ(a.ui->edit_text, "");
}

// The standard settings, in table order with their texts.
std::vector<std::string> ids(const BrenmarkRuntimeUi* ui) {
  // Reads the menu's descriptor and not the one passed in, since the standard items are added
  // during creation.
  std::vector<std::string> out;
  for (size_t i = 0; i < ui->desc.item_count; ++i) out.push_back(ui->desc.items[i].id);
  return out;
}

TEST(RuntimeUiStandard, AllBitsGiveTheTableInOrder) {
  FakeHost host;
  BrenmarkRuntimeUiStandardDesc sd{};
  // The base has no items of its own; it supplies the callbacks and the title, and the flags bring
  // the items.
  sd.base = host.desc(nullptr, 0);
  // Bits 0 to 16 are set, 17 in all, one for each id expected below. The order comes from the
  // table and not from the bits: graphics.fmv_filter is bit 16 but stands eighth.
  sd.standard_flags = 0x1FFFF;
  // Binary 110: bit 1 adds "16:9 fixed" and bit 2 adds "Adaptive". The native view is there
  // without a bit, which makes three choices.
  sd.view_modes = 6;
  Menu ui(brenmark_runtime_ui_create_standard(&sd));
  ASSERT_TRUE(ui);
  EXPECT_EQ(ids(ui.get()), (std::vector<std::string>{
                               "display.fullscreen", "display.window_scale", "display.view_mode",
                               "display.widescreen_hud", "graphics.integer_scale", "graphics.linear_filter",
                               "graphics.texture_filter", "graphics.fmv_filter", "graphics.resolution_scale",
                               "graphics.color_correction", "graphics.lcd_ghosting", "audio.enabled", "audio.volume",
                               "system.resume", "system.save_state", "system.load_state", "system.reset"}));
  EXPECT_EQ(section_names(ui.get()), (std::vector<std::string>{"Display", "Graphics", "Audio", "System"}));
  // The indexes below follow the id list above: 7 is graphics.fmv_filter, 12 is audio.volume and
  // 16 is system.reset.
  const BrenmarkRuntimeUiItem* it = ui->desc.items;
  EXPECT_STREQ(it[0].label, "Fullscreen");
  EXPECT_STREQ(it[0].help, "Choose windowed or fullscreen output.");
  EXPECT_EQ(it[0].choice_count, 3u);
  EXPECT_STREQ(it[0].choice_labels[2], "Exclusive");
  // For a choice the maximum is the last position, so three labels give 2.
  EXPECT_EQ(it[0].max, 2);
  EXPECT_EQ(it[1].kind, kRange);
  EXPECT_EQ(it[1].min, 1);
  // window_scale_max is 0 here because sd was zero-initialised.
  EXPECT_EQ(it[1].max, 8) << "a maximum below 1 gives 8";
  EXPECT_EQ(it[8].max, 8);
  EXPECT_EQ(it[7].choice_count, 4u);
  EXPECT_STREQ(it[7].choice_labels[3], "Bicubic");
  EXPECT_STREQ(it[7].help, "Choose how full-motion video is scaled up.");
  EXPECT_EQ(it[12].min, 0);
  EXPECT_EQ(it[12].max, 100);
  EXPECT_EQ(it[12].step, 5);
  EXPECT_STREQ(it[3].label, "Edge HUD");
  EXPECT_EQ(it[3].max, 1);
  EXPECT_EQ(it[16].kind, kAction);
  EXPECT_EQ(it[16].max, 0);
  EXPECT_STREQ(it[16].label, "Reset game");
  EXPECT_EQ(it[2].choice_count, 3u);
  EXPECT_STREQ(it[2].choice_labels[1], "16:9 fixed");
  EXPECT_EQ(it[2].choice_values[2], 2);
  EXPECT_EQ(it[2].max, 2);
}

TEST(RuntimeUiStandard, FlagsViewModesAndExtras) {
  FakeHost host;
  BrenmarkRuntimeUiStandardDesc sd{};
  sd.base = host.desc(nullptr, 0);
  // The highest standard bit on its own; sd is changed step by step from here, and fields not set
  // again keep their values.
  sd.standard_flags = uint64_t{1} << 16;
  Menu fmv(brenmark_runtime_ui_create_standard(&sd));
  ASSERT_TRUE(fmv);
  EXPECT_EQ(ids(fmv.get()), std::vector<std::string>{"graphics.fmv_filter"});

  // A bit that names no setting takes no slot.
  sd.standard_flags = uint64_t{1} << 40;
  // With no known bit and no extra items there is nothing to show, so no menu is made.
  EXPECT_EQ(brenmark_runtime_ui_create_standard(&sd), nullptr);
  // Bits 0, 40 and 63: the two unknown ones are skipped and leave no empty entry beside
  // display.fullscreen.
  sd.standard_flags = (uint64_t{1} << 40) | 1 | (uint64_t{1} << 63);
  Menu stray(brenmark_runtime_ui_create_standard(&sd));
  ASSERT_TRUE(stray);
  EXPECT_EQ(ids(stray.get()), std::vector<std::string>{"display.fullscreen"});
  sd.standard_flags = 0;
  EXPECT_EQ(brenmark_runtime_ui_create_standard(&sd), nullptr);
  EXPECT_EQ(brenmark_runtime_ui_create_standard(nullptr), nullptr);

  // "Adaptive" alone keeps its value 2; labels may be the host's.
  sd.standard_flags = 4;
  sd.view_modes = 4;
  sd.native_label = "Original";
  // Has no effect on the view_mode menu; the window scale menu further down is the one that uses
  // it.
  sd.window_scale_max = 3;
  const BrenmarkRuntimeUiItem extra[] = {make_item("host.x", "Host", kToggle)};
  sd.extra_items = extra;
  sd.extra_count = 1;
  host.values["display.view_mode"] = 0;
  Menu view(brenmark_runtime_ui_create_standard(&sd));
  ASSERT_TRUE(view);
  EXPECT_EQ(ids(view.get()), (std::vector<std::string>{"display.view_mode", "host.x"}));
  const BrenmarkRuntimeUiItem& vm = view->desc.items[0];
  // Two choices from a single mode bit, since the native view comes first in any case.
  ASSERT_EQ(vm.choice_count, 2u);
  EXPECT_STREQ(vm.choice_labels[0], "Original");
  EXPECT_STREQ(vm.choice_labels[1], "Adaptive");
  EXPECT_EQ(vm.choice_values[1], 2);
  brenmark_runtime_ui_open(view.get());
  brenmark_runtime_ui_enter_section(view.get(), 0);
  // The value goes from 0 straight to 2, because stepping moves through table positions: position
  // 1 holds the value 2. The next step wraps to position 0.
  brenmark_runtime_ui_handle_input(view.get(), kRight, 1, 0);
  EXPECT_EQ(host.values["display.view_mode"], 2);
  brenmark_runtime_ui_handle_input(view.get(), kRight, 1, 0);
  EXPECT_EQ(host.values["display.view_mode"], 0);

  sd.standard_flags = 2;
  // extra_count is still 1, so a null array has to be enough to mean no extra items.
  sd.extra_items = nullptr;
  Menu scale(brenmark_runtime_ui_create_standard(&sd));
  EXPECT_EQ(scale->desc.items[0].max, 3);
  // Extras alone make a menu.
  sd.standard_flags = 0;
  // The array is put back and extra_count is still 1, so one host item remains with no standard
  // bit set.
  sd.extra_items = extra;
  Menu extras(brenmark_runtime_ui_create_standard(&sd));
  ASSERT_TRUE(extras);
  EXPECT_EQ(ids(extras.get()), std::vector<std::string>{"host.x"});
}

}  // namespace
