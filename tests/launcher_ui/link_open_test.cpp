// Links and folders handed to the desktop: what is refused, what is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/ui/link_open.h"
#include "support/test_support.h"

namespace {

// Filled by record() with a copy of the text, because the pointer is only known to be good during
// the call.
std::vector<std::string> g_sent;
void record(const char* url) { g_sent.emplace_back(url); }

class LinkOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    g_sent.clear();
    launcher_set_link_opener(record);
  }
  // Removes record again, so that it does not stay installed after this fixture's tests.
  void TearDown() override { launcher_set_link_opener(nullptr); }
};

TEST_F(LinkOpen, OnlyWebLinks) {
  struct Case {
    const char* url;
    int ok;
  } cases[] = {
      {"https://example.org/mods", 1}, {"HTTP://example.org", 1}, {"http://a", 1},
      {"https://", 0},                 {"file:///etc/passwd", 0}, {"ftp://example.org", 0},
      {"javascript:alert(1)", 0},      {"https://a b", 0},        {"https://a\nb", 0},
      {"", 0},                         {"-https://x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(launcher_open_link(c.url), c.ok) << c.url;
  EXPECT_EQ(launcher_open_link(nullptr), 0);
  // The refused cases leave no trace here, and the accepted addresses arrive unchanged: the
  // upper-case scheme is not rewritten.
  EXPECT_EQ(g_sent, (std::vector<std::string>{"https://example.org/mods", "HTTP://example.org", "http://a"}));
}

TEST_F(LinkOpen, FoldersAsFileUrls) {
  psx_test::TempDir dir;
  // The name holds three characters that need escaping in a URL: the space becomes %20, the
  // percent sign %25 and the hash %23.
  const std::string folder = dir.path() + "/sha ders%#";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  EXPECT_EQ(launcher_open_folder(folder.c_str()), 1);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0], "file://" + dir.path() + "/sha%20ders%25%23");
  EXPECT_EQ(launcher_open_folder("relative/folder"), 0);
  EXPECT_EQ(launcher_open_folder((dir.path() + "/missing").c_str()), 0);
  psx_test::write_file(dir.file("f.txt"), "x");
  EXPECT_EQ(launcher_open_folder(dir.file("f.txt").c_str()), 0);
  // Still the one folder from above: the relative, missing and non-folder paths were refused
  // before the opener was called.
  EXPECT_EQ(g_sent.size(), 1u);
}

}  // namespace
