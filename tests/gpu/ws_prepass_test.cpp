// Linked-list prepass of the automatic HUD squash: ranks, candidates and
// rejects over lists in guest RAM, grouping and anchors, the walker's
// checks, the JSON record, and the squash the executor applies with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gpu_test_util.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_prepass.h"
#include "runtime/gpu/ws_tags.h"
#include "runtime/memory/memory.h"
#include "ws_test_util.h"

using namespace gpu_test;

namespace {

inline uint32_t xy(int x, int y) { return ((uint32_t)y & 0x7FF) << 16 | ((uint32_t)x & 0x7FF); }

// An ordering list in guest RAM: nodes at consecutive addresses, each linked
// to the next, the last ending the list.
class List {
 public:
  explicit List(uint32_t base = 0x80100000u) : at_(base) {}
  // An ordering-table entry (a node without words).
  List& slot() { return node({}); }
  List& node(std::vector<uint32_t> words) {
    nodes_.push_back({at_, std::move(words)});
    at_ += 4 * (1 + static_cast<uint32_t>(nodes_.back().words.size()));
    return *this;
  }
  // Writes the list; returns its start.
  uint32_t write() {
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const uint32_t next = i + 1 < nodes_.size() ? nodes_[i + 1].addr & 0xFFFFFF : 0xFFFFFF;
      ws_test::poke32(nodes_[i].addr, static_cast<uint32_t>(nodes_[i].words.size()) << 24 | next);
      for (size_t k = 0; k < nodes_[i].words.size(); ++k) ws_test::poke32(nodes_[i].addr + 4 + 4 * k, nodes_[i].words[k]);
    }
    return nodes_.front().addr;
  }
  // Guest address of the first word of node i's packets.
  uint32_t packet(size_t i) const { return nodes_[i].addr + 4; }
  uint32_t addr(size_t i) const { return nodes_[i].addr; }

 private:
  struct Node {
    uint32_t addr;
    std::vector<uint32_t> words;
  };
  uint32_t at_;
  std::vector<Node> nodes_;
};

// A textured quad laid out as an upright rectangle, and a textured one
// turned on its corner.
std::vector<uint32_t> hud_quad(int x0, int y0, int x1, int y1, uint32_t clut = 0x0010, uint32_t tpage = 0x0008) {
  return {0x2C808080u, xy(x0, y0), clut << 16, xy(x1, y0), tpage << 16 | 0x0F, xy(x0, y1), 0x0F00u, xy(x1, y1), 0x0F0Fu};
}
std::vector<uint32_t> turned_quad() {
  return {0x2C808080u, xy(30, 10), 0, xy(50, 30), 0, xy(10, 30), 0, xy(30, 50), 0};
}
std::vector<uint32_t> sprite16(int x, int y, uint32_t clut = 0x0010) { return {0x7C808080u, xy(x, y), clut << 16}; }

class WsPrepass : public ws_test::WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    send({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u});
    wide_320x240(1);
    gpu_ws_set_auto_ui_squash(1);
  }
  static uint32_t reject(int kind) { return ws_ui_reject[kind]; }
  static std::string groups_json() {
    static char buf[1 << 16];
    psx_ws_ui_groups_json(buf, sizeof buf);
    return buf;
  }
};

TEST_F(WsPrepass, HashOfWords) {
  EXPECT_EQ(ws_packet_hash(nullptr, 0), WS_EMPTY_NODE_HASH);
  // Bytes lowest first: the word 0x04030201 hashes like the bytes 1, 2, 3, 4.
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint64_t b : {1, 2, 3, 4}) h = (h ^ b) * 0x100000001B3ull;
  const uint32_t w = 0x04030201u;
  EXPECT_EQ(ws_packet_hash(&w, 1), (1 ^ h) * 0x100000001B3ull);
}

TEST_F(WsPrepass, KeepsTheLastSlotsItems) {
  List l;
  l.node(hud_quad(0, 0, 16, 16));  // before the first entry: recorded, not examined
  l.slot().node(hud_quad(100, 50, 140, 90)).slot().node(hud_quad(120, 60, 130, 70));
  l.slot().node(sprite16(8, 8)).node(hud_quad(290, 200, 310, 220));
  gpu_ws_prepass_linked_list(l.write());
  ASSERT_EQ(ws_ui_prepass_count, 2u);
  EXPECT_EQ(ws_ui_prepass_node_count, 8u);
  EXPECT_EQ(ws_ui_prepass_rank, 2);
  EXPECT_EQ(reject(WS_UI_REJECT_RANK), 2u);
  ASSERT_EQ(ws_ui_rankdrop_count, 2u);
  EXPECT_EQ(ws_ui_rankdrop[0].x, 100);
  EXPECT_EQ(ws_ui_rankdrop[0].w, 40);
  EXPECT_EQ(ws_ui_rankdrop[1].rank, 1);
  const WsUiItem& s = ws_ui_prepass[0];
  EXPECT_EQ(s.op, 0x7C);
  EXPECT_EQ(s.src, l.packet(6) & 0x1FFFFC);
  EXPECT_EQ(s.x, 8);
  EXPECT_EQ(s.w, 16);
  EXPECT_EQ(s.words, 3u);
  EXPECT_EQ(s.anchor, 0);
  EXPECT_EQ(ws_ui_prepass[1].anchor, 320);
  EXPECT_EQ(ws_ui_prepass_nodes[1].hash, WS_EMPTY_NODE_HASH);
  EXPECT_EQ(ws_ui_prepass_nodes[0].count, 9u);
  EXPECT_EQ(ws_auto_ui_dense, 0);
}

TEST_F(WsPrepass, CandidatesAndRejects) {
  List l;
  l.slot();
  l.node({0xE1000208u, 0x20808080u, xy(0, 0), xy(9, 0), xy(0, 9)});  // draw mode, flat triangle: opcode x2
  l.node(turned_quad());                                             // not axis-aligned
  l.node({0x60808080u, xy(10, 10), 0x00100000u});                    // zero width
  l.node({0x60808080u, xy(0, 0), 0x00F00140u});                      // the whole display
  l.node({0x60808080u, xy(10, 10), 0x00410100u});                    // 256 x 65: wide and tall
  l.node({0x60808080u, xy(10, 10), 0x003C0100u, 0x70808080u, xy(40, 40)});  // 256 x 60, then 8 x 8
  // A copy into VRAM ends the node's scan: the sprite after it is its data.
  l.node({0xA0000000u, 0, 0x00010001u, 0x70808080u, xy(60, 60)});
  // A packet running past its node ends the scan.
  l.node({0x70808080u, xy(70, 70), 0x7C808080u, xy(80, 80)});
  gpu_ws_prepass_linked_list(l.write());
  EXPECT_EQ(reject(WS_UI_REJECT_OPCODE), 2u);
  EXPECT_EQ(reject(WS_UI_REJECT_NOT_AXIS), 1u);
  EXPECT_EQ(reject(WS_UI_REJECT_DEGENERATE), 1u);
  EXPECT_EQ(reject(WS_UI_REJECT_TOO_BIG), 2u);
  ASSERT_EQ(ws_ui_prepass_count, 3u);
  EXPECT_EQ(ws_ui_prepass[0].w, 256);
  EXPECT_EQ(ws_ui_prepass[0].h, 60);
  EXPECT_EQ(ws_ui_prepass[1].op, 0x70);
  EXPECT_EQ(ws_ui_prepass[1].src, (l.packet(6) + 12) & 0x1FFFFC);
  EXPECT_EQ(ws_ui_prepass[2].x, 70);
  // Keys: rectangles are family 2; the band is 8 x floor(cy / 24).
  EXPECT_EQ(ws_ui_prepass[1].key, 2u ^ 8u) << "cy 44";
}

TEST_F(WsPrepass, StopsUnlessTheSquashApplies) {
  List l;
  l.slot().node(sprite16(8, 8));
  const uint32_t start = l.write();
  gpu_ws_set_auto_ui_squash(0);
  gpu_ws_prepass_linked_list(start);
  EXPECT_EQ(ws_ui_prepass_count, 0u);
  gpu_ws_set_auto_ui_squash(1);
  gpu_ws_configure(4, 3, 0, 0, 1);
  gpu_ws_prepass_linked_list(start);
  EXPECT_EQ(ws_ui_prepass_count, 0u);
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_prepass_linked_list(start);
  EXPECT_EQ(ws_ui_prepass_count, 1u);
  gpu_ws_set_auto_ui_squash(1);
  EXPECT_EQ(ws_ui_prepass_count, 0u) << "switching the squash clears the record";
  EXPECT_EQ(ws_ui_prepass_rank, 0xFFFF);
}

TEST_F(WsPrepass, LoopedListIsAbandoned) {
  List l;
  l.slot().slot();
  const uint32_t start = l.write();
  ws_test::poke32(l.addr(1), l.addr(0) & 0xFFFFFF);  // back to the start
  gpu_ws_prepass_linked_list(start);
  EXPECT_EQ(ws_ui_prepass_count, 0u);
  EXPECT_EQ(ws_ui_prepass_node_count, 0u);
  EXPECT_EQ(reject(WS_UI_REJECT_CAP), 1u);
}

TEST_F(WsPrepass, ItemCapCountsTheRest) {
  List l;
  l.slot();
  // 17 nodes of 127 8 x 8 rectangles (2 words each): 2,159 packets.
  for (int n = 0; n < 17; ++n) {
    std::vector<uint32_t> words;
    for (int i = 0; i < 127; ++i) {
      words.push_back(0x70808080u);
      words.push_back(xy((i % 30) * 10, (n * 127 + i) / 30 % 200));
    }
    l.node(words);
  }
  gpu_ws_prepass_linked_list(l.write());
  EXPECT_EQ(ws_ui_prepass_count, 2048u);
  EXPECT_EQ(reject(WS_UI_REJECT_CAP), 17u * 127u - 2048u);
  EXPECT_EQ(ws_auto_ui_dense, 1);
  for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) ASSERT_EQ(ws_ui_prepass[i].anchor, 160);
}

TEST_F(WsPrepass, DenseOnlyAboveThirtyOneItemsWithoutGteGameMode) {
  List l;
  l.slot();
  std::vector<uint32_t> words;
  for (int i = 0; i < 32; ++i) {
    words.push_back(0x70808080u);
    words.push_back(xy(8, i * 6));  // one column at the left
  }
  l.node(words);
  const uint32_t start = l.write();
  gpu_ws_prepass_linked_list(start);
  EXPECT_EQ(ws_auto_ui_dense, 1);
  EXPECT_EQ(ws_ui_prepass[0].anchor, 160);
  gpu_ws_set_gte_game_mode(1);
  gpu_ws_prepass_linked_list(start);
  EXPECT_EQ(ws_auto_ui_dense, 0);
  EXPECT_EQ(ws_ui_prepass[0].anchor, 0);
}

std::string hex8(uint32_t v) {
  char s[9];
  std::snprintf(s, sizeof s, "%08x", v);
  return s;
}

// Items for the grouping alone.
WsUiItem item(int x, int w, int y, int h, uint32_t key) {
  WsUiItem it{};
  it.x = x;
  it.w = w;
  it.y = y;
  it.h = h;
  it.key = key;
  return it;
}

TEST_F(WsPrepass, GroupingJoinRulesAndThirds) {
  // Same key: 20 columns apart join, 30 apart do not.
  std::vector<WsUiItem> v = {item(100, 16, 10, 16, 7), item(136, 16, 10, 16, 7), item(182, 16, 10, 16, 7)};
  ws_ui_group_assign(v.data(), 3, 320, 0);
  EXPECT_EQ(v[1].root, 0u);
  EXPECT_EQ(v[2].root, 2u) << "gap 30, even to its neighbour in the list";
  // Different keys: only overlap with a small vertical gap, or neighbours in
  // the list within 24 x 4.
  v = {item(10, 16, 10, 16, 1), item(60, 16, 10, 16, 2), item(12, 8, 30, 8, 3), item(30, 8, 100, 8, 4)};
  ws_ui_group_assign(v.data(), 4, 320, 0);
  EXPECT_EQ(v[1].root, 1u) << "34 apart, different keys";
  EXPECT_EQ(v[2].root, 0u) << "overlaps item 0, 4 rows below";
  EXPECT_EQ(v[3].root, 3u) << "neighbour of item 2 but 62 rows below";
  // Anchors by the group's extent: 10..90 at the left edge, 130..190 centred.
  v = {item(10, 30, 0, 8, 9), item(60, 30, 0, 8, 9), item(130, 60, 100, 8, 5), item(280, 20, 200, 8, 6)};
  ws_ui_group_assign(v.data(), 4, 320, 0);
  EXPECT_EQ(v[0].anchor, 0);
  EXPECT_EQ(v[1].anchor, 0) << "joined to 10..90";
  EXPECT_EQ(v[2].anchor, 160);
  EXPECT_EQ(v[3].anchor, 320);
  ws_ui_group_assign(v.data(), 4, 320, 1);
  for (const WsUiItem& it : v) EXPECT_EQ(it.anchor, 160) << "dense";
  ws_ui_group_assign(v.data(), 4, 0, 0);
  EXPECT_EQ(v[0].anchor, 160) << "W 0 leaves them";
}

// The groups of joining every pair that meets a rule, for random layouts
// dense and sparse, against the grouping's own search.
TEST_F(WsPrepass, GroupingEqualsThePairwiseRules) {
  uint32_t seed = 99;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int layout = 0; layout < 40; ++layout) {
    const uint32_t n = 1 + next(120), spread = 40 + next(400);
    std::vector<WsUiItem> v;
    for (uint32_t i = 0; i < n; ++i)
      v.push_back(item((int)next(spread) - 20, 1 + (int)next(30), (int)next(spread / 2), 1 + (int)next(20), 1 + next(3)));
    std::vector<uint32_t> parent(n);
    for (uint32_t i = 0; i < n; ++i) parent[i] = i;
    auto root = [&](uint32_t i) {
      while (parent[i] != i) i = parent[i];
      return i;
    };
    auto gap = [](int a, int aw, int b, int bw) { return std::max(0, std::max(a, b) - std::min(a + aw, b + bw)); };
    for (uint32_t j = 0; j < n; ++j)
      for (uint32_t l = j + 1; l < n; ++l) {
        const WsUiItem &a = v[j], &b = v[l];
        const int dx = gap(a.x, a.w, b.x, b.w), dy = gap(a.y, a.h, b.y, b.h);
        const bool overlap = a.x < b.x + b.w && b.x < a.x + a.w;
        if ((overlap && dy <= 4) || (a.key == b.key && dx <= 24) || (l == j + 1 && dx <= 24 && dy <= 4)) {
          const uint32_t ra = root(j), rb = root(l);
          parent[std::max(ra, rb)] = std::min(ra, rb);
        }
      }
    ws_ui_group_assign(v.data(), n, 320, 0);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(v[i].root, root(i)) << "layout " << layout << " item " << i;
  }
}

TEST_F(WsPrepass, WalkerChecksDropAChangedList) {
  List l;
  l.slot().node(hud_quad(8, 8, 24, 24));
  const uint32_t start = l.write();
  gpu_ws_prepass_linked_list(start);
  ASSERT_EQ(ws_ui_prepass_count, 1u);
  const uint32_t header1 = 9u << 24 | 0xFFFFFF;
  // The walk as recorded passes.
  gpu_ws_validate_linked_list_header(l.addr(0), 0u << 24 | (l.addr(1) & 0xFFFFFF));
  gpu_ws_validate_linked_list_node(l.addr(0), 0);
  gpu_ws_validate_linked_list_header(l.addr(1), header1);
  gpu_ws_validate_linked_list_node(l.addr(1), 9);
  EXPECT_EQ(ws_ui_prepass_count, 1u);
  EXPECT_EQ(reject(WS_UI_REJECT_STALE), 0u);
  // A packet's colour rewritten after the prepass.
  ws_test::poke32(l.packet(1), 0x2C8080FFu);
  gpu_ws_validate_linked_list_node(l.addr(1), 9);
  EXPECT_EQ(ws_ui_prepass_count, 0u);
  EXPECT_EQ(ws_ui_prepass_node_count, 0u);
  EXPECT_EQ(ws_ui_prepass_rank, 0xFFFF);
  EXPECT_EQ(reject(WS_UI_REJECT_STALE), 1u);
  // Other differences: a header, an unknown node, a word count.
  struct Case {
    const char* name;
    void (*check)(const List&);
  } cases[] = {
      {"header", [](const List& x) { gpu_ws_validate_linked_list_header(x.addr(1), 9u << 24 | 0x123456); }},
      {"unknown node", [](const List& x) { gpu_ws_validate_linked_list_header(x.addr(1) + 64, 0); }},
      {"word count", [](const List& x) { gpu_ws_validate_linked_list_node(x.addr(1), 8); }},
  };
  for (const Case& c : cases) {
    l.write();
    gpu_ws_prepass_linked_list(start);
    ASSERT_EQ(ws_ui_prepass_count, 1u) << c.name;
    c.check(l);
    EXPECT_EQ(ws_ui_prepass_count, 0u) << c.name;
    EXPECT_EQ(reject(WS_UI_REJECT_STALE), 1u) << c.name;
  }
}

TEST_F(WsPrepass, ExecutorSquashesHudGroupsAboutTheirAnchor) {
  List l;
  l.slot().node(hud_quad(8, 8, 24, 24)).node(hud_quad(300, 8, 316, 24)).node(hud_quad(0, 0, 320, 240));
  gpu_ws_prepass_linked_list(l.write());
  ASSERT_EQ(ws_ui_prepass_count, 2u);
  use_recording_renderer();
  for (size_t n = 1; n <= 3; ++n) {
    gpu_set_gp0_source(l.packet(n));
    for (uint32_t k = 0; k < 9; ++k) gpu_write_gp0(psx_read_word(l.packet(n) + 4 * k));
  }
  const std::vector<std::string> drawn = calls_of("draw_textured_rect");
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].rfind("draw_textured_rect_scaled 6 8 12 16 ", 0), 0u) << drawn[0];
  EXPECT_EQ(drawn[1].rfind("draw_textured_rect_scaled 305 8 12 16 ", 0), 0u) << drawn[1];
  EXPECT_EQ(drawn[2].rfind("draw_textured_rect_scaled 0 0 320 240 ", 0), 0u) << "too big: left alone";
  EXPECT_EQ(ws_auto_ui_candidate_count, 2u);
  EXPECT_EQ(ws_auto_ui_transform_count, 2u);

  // The command's words differ from the record: the prepass is dropped.
  gpu_ws_prepass_linked_list(l.write());
  calls().clear();
  gpu_set_gp0_source(l.packet(1));
  std::vector<uint32_t> changed = hud_quad(8, 8, 24, 24);
  changed[0] = 0x2C8080FFu;
  send(changed);
  EXPECT_EQ(calls_of("draw_textured_rect")[0].rfind("draw_textured_rect_scaled 8 8 16 16 ", 0), 0u);
  EXPECT_EQ(ws_ui_prepass_count, 0u);
  EXPECT_EQ(reject(WS_UI_REJECT_STALE), 1u);
}

TEST_F(WsPrepass, GroupsJson) {
  List l;
  l.slot().node(sprite16(8, 30)).slot().node(sprite16(100, 40));
  gpu_ws_prepass_linked_list(l.write());
  EXPECT_EQ(groups_json(),
            "\"active\":1,\"squash\":1,\"dense\":0,\"rank\":1,\"disp_x\":0,\"disp_w\":320,\"join_gap\":24,"
            "\"rejected\":{\"opcode\":0,\"not_axis\":0,\"degenerate\":0,\"too_big\":0,\"cap\":0,\"rank\":1,\"stale\":0},"
            "\"n\":1,\"rank_dropped\":[{\"op\":\"7c\",\"rank\":0,\"x\":8,\"w\":16,\"y\":30,\"h\":16}],\"items\":["
            "{\"i\":0,\"op\":\"7c\",\"key\":\"" +
                hex8(ws_ui_prepass[0].key) +
                "\",\"root\":0,\"x\":100,\"w\":16,\"y\":40,\"h\":16,\"band\":2,\"family\":2,\"anchor\":160,"
                "\"src\":\"" +
                hex8(l.packet(3) & 0x1FFFFC) + "\"}]");
  // Never past the buffer, whatever its size.
  ws_test::expect_writes_within(psx_ws_ui_groups_json, {1, 5, 100, 119, 120, 121, 300, 339, 340, 341, 400, 600});
}

}  // namespace
