/*
 * Turns machine state and sectioned state blobs into forms that tests can compare and print. For
 * live state, all_digests collects the digests in a fixed order and describe_digests labels them
 * by position, so the name table has to follow that order. For blobs, sections cuts the bytes into
 * numbered sections and differing_sections uses it to name those that differ. The byte helpers
 * move whole blobs to and from disk.
 */
#include "state_support.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "runtime/state/state_digest.h"

namespace state_test {

namespace {

// Entry i labels element i of all_digests. A digest added there needs its name at the same place
// here, or the later labels shift.
const char* const kDigestNames[] = {"cpu", "clock", "timers", "ram", "dirty", "core", "av", "aux", "cd", "spad",
                                    "dma", "sioR", "sioP", "sioM", "sioT", "sioTail", "spuRegs", "mdec"};

// Copies the bytes because the offset in a blob need not be aligned for a direct read.
uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

std::vector<uint32_t> all_digests(const CPUState& cpu) {
  CPUState copy = cpu;
  // Cleared in a copy, so two states that differ in pc alone give equal lists.
  copy.pc = 0;
  std::vector<uint32_t> d(DIGEST_CORE_PARTS);
  netplay_core_digest_parts(&copy, d.data());
  d.push_back(netplay_av_digest());
  d.push_back(netplay_aux_digest());
  d.push_back(netplay_cdrom_digest());
  d.push_back(netplay_spad_digest());
  d.push_back(netplay_dma_digest());
  uint32_t sio[DIGEST_SIO_PARTS];
  netplay_sio_digest_parts(sio);
  d.insert(d.end(), sio, sio + DIGEST_SIO_PARTS);
  d.push_back(netplay_spu_regs_digest());
  d.push_back(netplay_mdec_digest());
  return d;
}

std::string describe_digests(const std::vector<uint32_t>& d) {
  std::string out;
  for (size_t i = 0; i < d.size() && i < std::size(kDigestNames); ++i) {
    char part[40];
    std::snprintf(part, sizeof part, "%s%s=%08x", i ? " " : "", kDigestNames[i], d[i]);
    out += part;
  }
  return out;
}

// Layout: a 36-byte header with the section count at offset 28, then for each section an id,
// flags, a 64-bit length and the data. A first section of 100 bytes has its data at 52 and the
// next one starts at 152. A truncated blob gives an empty list, not a partial one.
std::vector<std::pair<uint32_t, Section>> sections(const std::vector<uint8_t>& blob) {
  std::vector<std::pair<uint32_t, Section>> out;
  if (blob.size() < 36) return out;
  const uint32_t count = rd32(blob.data() + 28);
  size_t off = 36;
  for (uint32_t i = 0; i < count; ++i) {
    if (blob.size() - off < 16) return {};
    uint64_t len;
    std::memcpy(&len, blob.data() + off + 8, 8);
    // Compared by subtraction, since adding a huge length to the offset could wrap around and
    // pass.
    if (len > blob.size() - off - 16) return {};
    Section s;
    s.flags = rd32(blob.data() + off + 4);
    s.stored.assign(blob.begin() + off + 16, blob.begin() + off + 16 + len);
    out.emplace_back(rd32(blob.data() + off), std::move(s));
    off += 16 + len;
  }
  return out;
}

std::string differing_sections(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const auto sa = sections(a), sb = sections(b);
  // Past this check both blobs hold at least one section, so comparing their 36 header bytes stays
  // in bounds.
  if (sa.empty() || sa.size() != sb.size()) return "frame";
  std::string out;
  for (size_t i = 0; i < sa.size(); ++i) {
    if (sa[i].first == sb[i].first && sa[i].second.stored == sb[i].second.stored) continue;
    out += (out.empty() ? "" : ",") + std::to_string(sa[i].first);
  }
  if (std::memcmp(a.data(), b.data(), 36) != 0) out += (out.empty() ? "" : ",") + std::string("header");
  return out;
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace state_test
