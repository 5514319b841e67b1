// The setup host's readers of what a release service and a toolchain pack
// say, each held to a plain reading of its format: the release tag of an
// answer (the "tag_name" string, else the path after "/releases/tag/"), the
// digest line of a .sha256 file (sha256sum's: 64 hex digits, blanks, an
// optional "*", then the pack's own asset name, nothing else), the pack's
// "version" in vornik-toolchain.json and the install folder named after it
// (one plain path component), and the version order (dotted decimal numbers,
// a leading "v" ignored, a missing part below a present one), which also
// orders as an order does.
#include "tests/fuzz/fuzz_common.h"

#include "launcher/codegen_host_toolchain.h"
#include "launcher/codegen_host_toolchain_install.h"
#include "launcher/codegen_host_toolchain_release.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The first line of a .sha256 file names the pack: its digest, lowercase.
std::string digest_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  if (line.size() < 64) return "";
  for (size_t i = 0; i < 64; ++i) {
    if (!is_hex(line[i])) return "";
  }
  size_t i = 64;
  if (i >= line.size() || (line[i] != ' ' && line[i] != '\t')) return "";
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < line.size() && line[i] == '*') ++i;
  if (line.substr(i) != kToolchainAsset) return "";
  std::string digest = line.substr(0, 64);
  for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return digest;
}

// The text from the quote after `key` to the next quote (or the end).
std::string quoted_after(const std::string& text, const std::string& key, bool* found) {
  *found = false;
  const size_t k = text.find(key);
  if (k == std::string::npos) return "";
  const size_t open = text.find('"', k + key.size());
  if (open == std::string::npos) return "";
  *found = true;
  const size_t close = text.find('"', open + 1);
  return text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

std::string release_tag(const std::string& text) {
  bool found = false;
  if (text.find("\"tag_name\"") != std::string::npos) return quoted_after(text, "\"tag_name\"", &found);
  const std::string marker = "/releases/tag/";
  const size_t at = text.find(marker);
  if (at == std::string::npos) return "";
  const size_t start = at + marker.size();
  const size_t end = text.find_first_of("\n\r \"#'?", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Decimal numbers of any length compared by value.
int compare_numbers(std::string a, std::string b) {
  a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
  b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return sign(a.compare(b));
}

// -1, 0 or 1, and whether every number fit 64 bits (the product saturates
// past them, a choice the format leaves open).
int version_order(const std::string& a, const std::string& b, bool* fits) {
  size_t i = 0, j = 0;
  auto skip_v = [](const std::string& s) {
    return s.size() > 1 && (s[0] == 'v' || s[0] == 'V') && std::isdigit(static_cast<unsigned char>(s[1])) ? 1 : 0;
  };
  i = skip_v(a);
  j = skip_v(b);
  auto number = [&](const std::string& s, size_t& at, std::string* out) {
    const size_t from = at;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
    *out = s.substr(from, at - from);
    const size_t lead = std::min(out->find_first_not_of('0'), out->size());
    if (out->size() - lead > 19) *fits = false;
    return at > from;
  };
  *fits = true;
  bool had_a = false;
  for (;;) {
    std::string na, nb;
    had_a = number(a, i, &na);
    if (!had_a && !(j < b.size() && std::isdigit(static_cast<unsigned char>(b[j])))) return 0;
    const bool had_b = number(b, j, &nb);
    const int c = compare_numbers(na.empty() ? "0" : na, nb.empty() ? "0" : nb);
    if (c != 0) return c;
    if (had_a && i < a.size() && a[i] == '.') ++i;
    if (had_b && j < b.size() && b[j] == '.') ++j;
    if (!had_a || !had_b) break;
  }
  return had_a ? 1 : -1;
}

void check_folder_name(const std::string& version) {
  const std::string tag = toolchain_version_tag(version);
  FUZZ_CHECK(!tag.empty() && tag != "." && tag != ".." && tag != "latest" && tag[0] != '.',
             "an install folder name is a plain name");
  for (char c : tag) {
    FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_',
               "an install folder name holds only safe characters");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string tag = toolchain_release_tag(text);
  FUZZ_CHECK(tag == release_tag(text), "the tag is the answer's tag_name, else the page's");
  check_folder_name(tag);

  FUZZ_CHECK(toolchain_published_digest(text) == digest_line(text),
             "a digest line names the pack's digest, and only a line naming the pack's asset");

  bool found = false, want_found = false;
  const std::string version = quoted_value_after(text, "\"version\"", &found);
  FUZZ_CHECK(version == quoted_after(text, "\"version\"", &want_found) && found == want_found,
             "the version is the quoted text after its key");
  check_folder_name(version);

  // Three versions out of the text: an order is antisymmetric and transitive.
  const size_t third = text.size() / 3;
  const std::string v[3] = {text.substr(0, third).c_str(), text.substr(third, third).c_str(),
                            text.substr(2 * third).c_str()};
  for (const std::string& a : v) {
    FUZZ_CHECK(compare_versions(a.c_str(), a.c_str()) == 0, "a version equals itself");
    for (const std::string& b : v) {
      bool fits = true;
      const int want = version_order(a, b, &fits);
      if (fits) FUZZ_CHECK(sign(compare_versions(a.c_str(), b.c_str())) == want, "versions order by their numbers");
    }
    for (const std::string& b : v) {
      FUZZ_CHECK(sign(compare_versions(a.c_str(), b.c_str())) == -sign(compare_versions(b.c_str(), a.c_str())),
                 "the version order is antisymmetric");
      for (const std::string& c : v) {
        if (compare_versions(a.c_str(), b.c_str()) <= 0 && compare_versions(b.c_str(), c.c_str()) <= 0) {
          FUZZ_CHECK(compare_versions(a.c_str(), c.c_str()) <= 0, "the version order is transitive");
        }
      }
    }
  }
  return 0;
}
