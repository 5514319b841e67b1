/*
 * Turns the text of a capture file into checked windows of RAM. A small recursive parser first
 * builds a whole Json tree, then window_of() checks each element against RAM and decodes its
 * bytes, and the first failure ends the work with a reason. Nothing is taken from the tree before
 * its kind and range are tested. A caller may use the output only after a true result, because a
 * failure in a later window leaves the earlier ones in the list.
 */
#include "tools/psxtrans/capture.h"

#include <fmt/format.h>

#include <map>
#include <memory>

#include "platform/fileio.h"

namespace psxtrans {
namespace {

constexpr uint32_t kRamSize = 0x200000;
// 512 pages of 4 KiB are 0x200000 bytes, the same as kRamSize.
constexpr size_t kMaxWindows = 512;  // a window is at least one 4 KiB page
// Bounds the recursion of value(). A capture's list is at depth 0, its windows at 1, their address
// lists at 2 and the addresses at 3.
constexpr int kMaxDepth = 8;

// The JSON this format uses: objects, arrays, strings, numbers, literals.
struct Json {
  // kind tells which of the other fields counts. A boolean is kept in number as 0 or 1, and null
  // is the default kind.
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  const Json* member(const std::string& key) const {
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
  }
};

// Recursive descent over one string with a single cursor, at_. Each method starts at its first
// character and on success leaves the cursor just past what it read. After a failure the cursor
// and the output are not restored, so the parse has to be given up.
class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  bool document(Json* out) {
    if (!value(out, 0)) return false;
    space();
    return at_ == s_.size() || fail("text after the top-level value");
  }
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what) {
    // The first failure is the one kept, with the cursor's place at that moment.
    if (error_.empty()) error_ = fmt::format("{} at byte {}", what, at_);
    return false;
  }
  void space() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  bool literal(const char* word) {
    const std::string w = word;
    // compare() clips at the end of the text, so a cut-off "tru" is a mismatch and not a read past
    // the end.
    if (s_.compare(at_, w.size(), w) != 0) return fail("unknown literal");
    at_ += w.size();
    return true;
  }
  bool value(Json* out, int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    space();
    if (at_ >= s_.size()) return fail("unexpected end");
    const char c = s_[at_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      out->kind = Json::kString;
      return string(&out->text);
    }
    if (c == 't' || c == 'f') {
      out->kind = Json::kBool;
      out->number = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') return literal("null");
    return number(out);
  }
  bool number(Json* out) {
    const size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    // Takes any run of number-like characters and leaves the grammar to stod. "1-2" is taken
    // whole, stod uses one character of the three, and the count check rejects it.
    while (at_ < s_.size() && ((s_[at_] >= '0' && s_[at_] <= '9') || s_[at_] == '.' || s_[at_] == 'e' ||
                               s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-')) {
      ++at_;
    }
    if (at_ == start || at_ - start > 32) return fail("bad number");
    // stod throws when there is no number, as for a lone "-", and when the value is out of range,
    // as for "1e999".
    try {
      size_t used = 0;
      out->number = std::stod(s_.substr(start, at_ - start), &used);
      if (used != at_ - start) return fail("bad number");
    } catch (...) {
      return fail("bad number");
    }
    out->kind = Json::kNumber;
    return true;
  }
  bool string(std::string* out) {
    ++at_;  // the opening quote
    while (at_ < s_.size()) {
      // The cast keeps bytes from 0x80 up from turning negative and being taken for control
      // characters.
      const unsigned char c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"') return true;
      if (c < 0x20) return fail("control character in a string");
      if (c != '\\') {
        *out += static_cast<char>(c);
        continue;
      }
      if (at_ >= s_.size()) break;
      const char e = s_[at_++];
      switch (e) {
        case '"': case '\\': case '/': *out += e; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          if (at_ + 4 > s_.size()) return fail("bad escape");
          unsigned v = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = s_[at_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= h - '0';
            else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
            else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
            else return fail("bad escape");
          }
          if (v >= 0x80) return fail("non-ASCII escape");  // captures are ASCII
          *out += static_cast<char>(v);
          break;
        }
        default:
          return fail("bad escape");
      }
    }
    return fail("unterminated string");
  }
  bool array(Json* out, int depth) {
    out->kind = Json::kArray;
    ++at_;
    space();
    if (at_ < s_.size() && s_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      // The element is added first and parsed in place. After a trailing comma value() meets the
      // ']' and fails with "bad number".
      out->items.emplace_back();
      if (!value(&out->items.back(), depth + 1)) return false;
      space();
      if (at_ < s_.size() && s_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < s_.size() && s_[at_] == ']') {
        ++at_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }
  bool object(Json* out, int depth) {
    out->kind = Json::kObject;
    ++at_;
    space();
    if (at_ < s_.size() && s_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      space();
      if (at_ >= s_.size() || s_[at_] != '"') return fail("expected a member name");
      std::string key;
      if (!string(&key)) return false;
      space();
      if (at_ >= s_.size() || s_[at_] != ':') return fail("expected ':'");
      ++at_;
      Json v;
      if (!value(&v, depth + 1)) return false;
      // A repeated member name replaces the earlier value.
      out->members[key] = std::move(v);
      space();
      if (at_ < s_.size() && s_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < s_.size() && s_[at_] == '}') {
        ++at_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  // A reference, so the text must outlive the parser.
  const std::string& s_;
  size_t at_ = 0;
  std::string error_;
};

// "0x" and exactly eight hexadecimal digits.
bool parse_address(const Json& j, uint32_t* out) {
  // The fixed length of ten means that the eight digits exactly fill 32 bits and cannot overflow.
  // *out is written only on success.
  if (j.kind != Json::kString || j.text.size() != 10 || j.text[0] != '0' || (j.text[1] != 'x' && j.text[1] != 'X')) {
    return false;
  }
  uint32_t v = 0;
  for (size_t i = 2; i < 10; ++i) {
    const char h = j.text[i];
    v <<= 4;
    if (h >= '0' && h <= '9') v |= h - '0';
    else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
    else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
    else return false;
  }
  *out = v;
  return true;
}

// Checks one window in an order where each step relies on those before it: the address gives the
// offset, the offset limits the size, and the size limits the bytes and the lists. *out is filled
// along the way, so it may be partly set after a failure.
bool window_of(const Json& w, size_t index, CaptureWindow* out, std::string* error) {
  const auto bad = [&](const std::string& what) {
    *error = fmt::format("window {}: {}", index, what);
    return false;
  };
  if (w.kind != Json::kObject) return bad("not an object");
  const Json* schema = w.member("schema");
  if (!schema || schema->kind != Json::kString || schema->text != "psxbrenmark overlay capture v2") {
    return bad("schema is not \"psxbrenmark overlay capture v2\"");
  }
  uint32_t load = 0;
  const Json* load_addr = w.member("load_addr");
  if (!load_addr || !parse_address(*load_addr, &load)) return bad("load_addr is not \"0x\" and eight hex digits");
  // The three tests ask for the KSEG0 segment, an offset inside RAM and word alignment. 0x80123450
  // passes with offset 0x123450; 0x80200000 fails because its offset equals kRamSize.
  if ((load & 0xE0000000u) != 0x80000000u || (load & 0x1FFFFFFFu) >= kRamSize || (load & 3)) {
    return bad(fmt::format("load_addr 0x{:08X} is not a word in KSEG0 RAM", load));
  }
  const Json* size = w.member("size");
  // The range is tested before the cast, since converting a double that does not fit is undefined.
  // The cast then exposes fractions: 4096.5 becomes 4096 and no longer matches.
  if (!size || size->kind != Json::kNumber || size->number < 4 || size->number > kRamSize ||
      size->number != static_cast<double>(static_cast<uint32_t>(size->number))) {
    return bad("size is not a byte count within RAM");
  }
  const uint32_t n = static_cast<uint32_t>(size->number);
  out->offset = load & 0x1FFFFFFFu;
  // Subtracting from kRamSize avoids a sum that could wrap, and offset is already known to be
  // smaller. Offset 0x1FF000 leaves 0x1000 bytes, so a size of 0x2000 is refused.
  if (n % 4 || n > kRamSize - out->offset) return bad(fmt::format("{} bytes from 0x{:08X} leave RAM", n, load));
  const Json* guard = w.member("guard_bytes");
  if (guard && (guard->kind != Json::kNumber || (guard->number != 0 && guard->number != 4))) {
    return bad("guard_bytes is neither 0 nor 4");
  }
  const Json* b64 = w.member("bytes_b64");
  if (!b64 || b64->kind != Json::kString || !decode_base64(b64->text, &out->bytes)) {
    return bad("bytes_b64 is not Base64");
  }
  if (out->bytes.size() != n) return bad(fmt::format("bytes_b64 holds {} bytes, size says {}", out->bytes.size(), n));
  // Only "seeds" is required and kept. The other three lists may be absent, but one that is
  // present must pass the same checks.
  for (const char* key : {"seeds", "executed_pcs", "dispatch_entry_pcs", "function_entry_pcs"}) {
    const Json* list = w.member(key);
    if (!list) {
      if (std::string(key) == "seeds") return bad("no seeds");
      continue;
    }
    // One address per word is the most a list may hold, which bounds the work by the window's
    // size.
    if (list->kind != Json::kArray || list->items.size() > n / 4) return bad(fmt::format("{} is not a list of words", key));
    for (const Json& a : list->items) {
      uint32_t addr = 0;
      // addr < load is tested first, so the subtraction after it cannot wrap.
      if (!parse_address(a, &addr) || (addr & 3) || addr < load || addr - load >= n) {
        return bad(fmt::format("{} holds an address outside the window", key));
      }
      if (std::string(key) == "seeds") out->seeds.push_back(addr);
    }
  }
  return true;
}

}  // namespace

bool decode_base64(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  // Whole groups of four are required. An empty text passes and gives no bytes.
  if (text.size() % 4) return false;
  out->reserve(text.size() / 4 * 3);
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding may stand only in the last two places of the last group; anywhere else '=' is just
      // an invalid character.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return false;  // data after padding
      v[k] = value(c);
      if (v[k] < 0) return false;
    }
    const uint32_t triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out->push_back(static_cast<uint8_t>(triple >> 16));
    // Each '=' drops one byte. "TQ==" has the values 19 and 16, so triple is 0x4D0000 and the
    // single byte 0x4D comes out.
    if (pad < 2) out->push_back(static_cast<uint8_t>(triple >> 8));
    if (pad < 1) out->push_back(static_cast<uint8_t>(triple));
  }
  return true;
}

bool parse_capture(const std::string& text, std::vector<CaptureWindow>* out, std::string* error) {
  Json doc;
  Parser parser(text);
  if (!parser.document(&doc)) {
    *error = "not JSON: " + parser.error();
    return false;
  }
  if (doc.kind != Json::kArray) {
    *error = "not a list of windows";
    return false;
  }
  if (doc.items.size() > kMaxWindows) {
    *error = fmt::format("{} windows (at most {})", doc.items.size(), kMaxWindows);
    return false;
  }
  // The list is cleared only here, so a text that fails the earlier checks leaves the caller's old
  // contents in place.
  out->clear();
  for (size_t i = 0; i < doc.items.size(); ++i) {
    CaptureWindow w;
    if (!window_of(doc.items[i], i, &w, error)) return false;
    out->push_back(std::move(w));
  }
  return true;
}

bool read_capture(const std::string& path, std::vector<CaptureWindow>* out, std::string* error) {
  std::string text;
  if (!platform::read_text_file(path, &text, kMaxCaptureFileBytes, error)) return false;
  return parse_capture(text, out, error);
}

}  // namespace psxtrans
