/*
 * Caches whole guest function calls. On entry, a stored call with the same key, the same four
 * argument registers and the same contents in the memory it read is replayed: its writes, result
 * registers and cycles are applied and pc moves to the return address. Otherwise a capture is
 * armed, the ds_note hooks record the bytes read and written, and psx_datashard_ret turns them
 * into a new Shard in memory and in a file. There is one capture at a time, held in s_cap; an
 * event that rules out a replay poisons it, and it is discarded at the return.
 */
#include "runtime/interp/data_shards.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/fileio.h"
#include "runtime/core/timebase.h"
#include "platform/hash.h"
#include "runtime/interp/text_append.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"

extern "C" {
int g_ds_recording = 0;
}

namespace {

// One flat byte space: RAM 0x000000-0x1FFFFF, scratchpad 0x200000-0x2003FF.
constexpr uint32_t kScratchBase = 0x200000;
constexpr uint32_t kFlatSize = 0x200400;
constexpr uint32_t kPageCount = 513;  // 512 RAM pages and the scratchpad's
// A byte can count twice, once as read and once as written, so the count can reach 2 * 0x200400 =
// 4196352 at most, just above this limit.
constexpr uint32_t kBudget = 4194304;
constexpr uint32_t kBuckets = 64;
constexpr uint32_t kChunk = 2048;
constexpr uint32_t kMagic = 0x31534450;  // "PDS1"
// Eight words of magic, key, cycles and counts, then 4 arguments and 19 registers: (8 + 4 + 19) *
// 4 = 124. It has to change together with write_shard_file and the offsets in read_shard_file.
constexpr size_t kHeaderSize = 124;
// The other general registers are not stored and keep their entry values in a replay, which suits
// a function that follows the MIPS calling convention and preserves r16 to r23 and the stack
// pointer.
constexpr int kResultRegs = 19;  // r1-r15, r24, r25, hi, lo
// A replay credits the recorded cycles in chunks: a file claiming more than
// about eight seconds of guest time for one call is corrupt, and crediting
// it would stall the run.
constexpr uint64_t kMaxShardCycles = uint64_t{1} << 28;

struct Range {
  uint32_t start;
  uint32_t length;
};

struct Shard {
  uint32_t key = 0;
  uint32_t args[4] = {};
  uint32_t crc = 0;
  // The bytes of all ranges are joined end to end in range order without separators; the lengths
  // tell where each range begins.
  std::vector<Range> read_ranges;
  std::vector<uint8_t> read_bytes;
  std::vector<Range> write_ranges;
  std::vector<uint8_t> write_bytes;
  uint32_t regs[kResultRegs] = {};
  uint64_t cycles = 0;
  uint64_t replays = 0;
};

enum Poison { kMmio, kDma, kThread, kBudgetCause, kStale };

struct Stats {
  uint64_t enters = 0, replays = 0, armed = 0, ok = 0, poisoned = 0, verify_fail = 0;
  uint64_t bytes_replayed = 0, cyc_credited = 0;
  uint32_t shards = 0, last_key = 0, last_poison_key = 0;
  uint32_t causes[5] = {};
};

struct Capture {
  bool armed = false;
  bool poisoned = false;
  CPUState* cpu = nullptr;
  uint32_t key = 0, sp = 0, ra = 0;
  uint32_t args[4] = {};
  uint64_t start = 0;
  // written and read hold one flag per flat address, and first holds the value a byte had when it
  // was first read. first has meaning only where read is set, so it is not cleared between
  // captures.
  uint8_t* written = nullptr;
  uint8_t* read = nullptr;
  uint8_t* first = nullptr;
  uint16_t pages[kPageCount] = {};
  uint32_t page_count = 0;
  uint8_t page_listed[kPageCount] = {};
  uint32_t touched = 0;
};

int s_enabled = 0;
std::string s_folder;
std::unordered_set<uint32_t> s_loaded_keys;
std::vector<std::unique_ptr<Shard>> s_buckets[kBuckets];  // newest last
Stats s_stats;
Capture s_cap;

uint32_t bucket_of(uint32_t key) { return (key / 4) % kBuckets; }

uint8_t* flat_ptr(uint32_t flat) {
  return flat < kScratchBase ? memory_get_ram_ptr() + flat
                             : memory_get_scratchpad_ptr() + (flat - kScratchBase);
}

uint32_t crc_of(const std::vector<uint8_t>& bytes) {
  return crc32_compute(bytes.data(), bytes.size());
}

void poison(Poison cause) {
  // Only the first cause counts. The capture stays armed but notes nothing more until its return
  // clears it.
  if (!s_cap.armed || s_cap.poisoned) return;
  s_cap.poisoned = true;
  ++s_stats.poisoned;
  s_stats.last_poison_key = s_cap.key;
  ++s_stats.causes[cause];
}

void list_page(uint32_t flat) {
  uint32_t page = flat >> 12;
  // Listing a page once keeps the list within its 513 entries and lets clear_touched_pages wipe
  // only what a capture used, not both maps in full.
  if (!s_cap.page_listed[page]) {
    s_cap.page_listed[page] = 1;
    s_cap.pages[s_cap.page_count++] = static_cast<uint16_t>(page);
  }
}

void clear_touched_pages() {
  for (uint32_t i = 0; i < s_cap.page_count; ++i) {
    uint32_t page = s_cap.pages[i];
    uint32_t base = page << 12;
    // The scratchpad page is short: 0x200400 - 0x200000 = 1024 bytes. With no page listed the loop
    // does not run, so the function also works before the buffers exist.
    uint32_t len = std::min<uint32_t>(4096, kFlatSize - base);
    std::memset(s_cap.written + base, 0, len);
    std::memset(s_cap.read + base, 0, len);
    s_cap.page_listed[page] = 0;
  }
  s_cap.page_count = 0;
  s_cap.touched = 0;
  s_cap.poisoned = false;
}

// Maps a bus address into the flat space: 1 mapped, 0 ignored (ROM and
// beyond), -1 a device (the capture is poisoned).
int map_address(uint32_t addr, uint32_t* flat) {
  // Dropping the top three bits folds the KUSEG, KSEG0 and KSEG1 views together, and the 2 MB mask
  // folds the RAM mirrors: 0x80201234 becomes 0x1234. The scratchpad address 0x1F800010 becomes
  // 0x200010.
  uint32_t phys = addr & 0x1FFFFFFFu;
  if (phys <= 0x7FFFFFu) {
    *flat = phys & 0x1FFFFFu;
    return 1;
  }
  if ((phys & 0x1FFFFC00u) == 0x1F800000u) {
    *flat = kScratchBase + (phys & 0x3FFu);
    return 1;
  }
  return phys < 0x1FC00000u ? -1 : 0;
}

// Runs of flagged bytes over the touched pages in ascending order. A run
// continues into the next page only when it follows directly, never from
// RAM into the scratchpad.
void build_ranges(const uint8_t* flags, const uint8_t* source, bool from_memory,
                  std::vector<Range>* ranges, std::vector<uint8_t>* bytes) {
  std::vector<uint16_t> pages(s_cap.pages, s_cap.pages + s_cap.page_count);
  // Pages were listed in the order of their first touch; runs can continue across a page border
  // only in ascending order.
  std::sort(pages.begin(), pages.end());
  ranges->clear();
  ranges->reserve(64);
  bytes->clear();
  bool open = false;
  uint32_t prev_page = 0;
  for (uint16_t page : pages) {
    uint32_t base = static_cast<uint32_t>(page) << 12;
    uint32_t end = std::min<uint32_t>(base + 4096, kFlatSize);
    if (open && (page != prev_page + 1 || base == kScratchBase)) open = false;
    for (uint32_t a = base; a < end; ++a) {
      if (!flags[a]) {
        open = false;
        continue;
      }
      if (open) {
        ++ranges->back().length;
      } else {
        ranges->push_back({a, 1});
        open = true;
      }
      // Inputs take the value of the first read, since the call may have overwritten the byte
      // later. Outputs take what memory holds now, so this has to run at the return, before the
      // guest goes on.
      bytes->push_back(from_memory ? *flat_ptr(a) : source[a]);
    }
    prev_page = page;
  }
}

bool ranges_valid(const std::vector<Range>& ranges, size_t total) {
  uint64_t sum = 0;
  for (const Range& r : ranges) {
    // The 64-bit sum cannot wrap for a huge start or length. A range of 0x20 bytes at 0x1FFFF0
    // ends at 0x200010, crossing from RAM into the scratchpad, and is refused.
    uint64_t end = static_cast<uint64_t>(r.start) + r.length;
    if (r.length == 0) return false;
    bool in_ram = end <= kScratchBase;
    bool in_scratch = r.start >= kScratchBase && end <= kFlatSize;
    if (!in_ram && !in_scratch) return false;
    sum += r.length;
  }
  return sum == total;
}

uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void put32(std::vector<uint8_t>* out, uint32_t v) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
  out->insert(out->end(), p, p + 4);
}

// Reads one PDS1 file; null when it is short, foreign or inconsistent. Every
// count is checked against the file size before anything is allocated.
std::unique_ptr<Shard> read_shard_file(const std::string& path, uint32_t key) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  struct stat st;
  uint8_t head[kHeaderSize];
  bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) &&
            std::fread(head, 1, kHeaderSize, f) == kHeaderSize && get32(head) == kMagic &&
            get32(head + 4) == key;
  std::unique_ptr<Shard> s;
  if (ok) {
    uint64_t nr = get32(head + 16), nw = get32(head + 20);
    uint64_t rb = get32(head + 24), wb = get32(head + 28);
    // One read range of 4 bytes and one write range of 2 make 124 + 8 + 4 + 8 + 2 = 146. The
    // counts are 32 bits wide, so the 64-bit sum cannot overflow.
    uint64_t expect = kHeaderSize + 8 * nr + rb + 8 * nw + wb;
    uint64_t cycles;
    std::memcpy(&cycles, head + 8, 8);
    ok = expect == static_cast<uint64_t>(st.st_size) && rb <= kFlatSize && wb <= kFlatSize &&
         nr <= kFlatSize && nw <= kFlatSize && cycles <= kMaxShardCycles;
    if (ok) {
      std::vector<uint8_t> body(static_cast<size_t>(expect - kHeaderSize));
      ok = std::fread(body.data(), 1, body.size(), f) == body.size();
      if (ok) {
        s = std::make_unique<Shard>();
        s->key = key;
        std::memcpy(&s->cycles, head + 8, 8);
        for (int i = 0; i < 4; ++i) s->args[i] = get32(head + 32 + 4 * i);
        for (int i = 0; i < kResultRegs; ++i) s->regs[i] = get32(head + 48 + 4 * i);
        const uint8_t* p = body.data();
        s->read_ranges.resize(nr);
        for (auto& r : s->read_ranges) r = {get32(p), get32(p + 4)}, p += 8;
        s->read_bytes.assign(p, p + rb);
        p += rb;
        s->write_ranges.resize(nw);
        for (auto& r : s->write_ranges) r = {get32(p), get32(p + 4)}, p += 8;
        s->write_bytes.assign(p, p + wb);
        if (!ranges_valid(s->read_ranges, rb) || !ranges_valid(s->write_ranges, wb)) s.reset();
      }
    }
  }
  std::fclose(f);
  if (s) s->crc = crc_of(s->read_bytes);
  return s;
}

void write_shard_file(const Shard& s) {
  std::vector<uint8_t> out;
  put32(&out, kMagic);
  put32(&out, s.key);
  put32(&out, static_cast<uint32_t>(s.cycles));
  put32(&out, static_cast<uint32_t>(s.cycles >> 32));
  put32(&out, static_cast<uint32_t>(s.read_ranges.size()));
  put32(&out, static_cast<uint32_t>(s.write_ranges.size()));
  put32(&out, static_cast<uint32_t>(s.read_bytes.size()));
  put32(&out, static_cast<uint32_t>(s.write_bytes.size()));
  for (uint32_t a : s.args) put32(&out, a);
  for (uint32_t r : s.regs) put32(&out, r);
  for (const Range& r : s.read_ranges) put32(&out, r.start), put32(&out, r.length);
  out.insert(out.end(), s.read_bytes.begin(), s.read_bytes.end());
  for (const Range& r : s.write_ranges) put32(&out, r.start), put32(&out, r.length);
  out.insert(out.end(), s.write_bytes.begin(), s.write_bytes.end());
  char name[32];
  // load_key_files finds files by this form, eight digits of key, an underscore and the .dss
  // ending, so both have to change together.
  std::snprintf(name, sizeof name, "/%08X_%08X.dss", s.key, s.crc);
  platform::write_file_atomic(s_folder + name, out.data(), out.size());
}

void push_shard(std::unique_ptr<Shard> s) {
  s_buckets[bucket_of(s->key)].push_back(std::move(s));
  ++s_stats.shards;
}

void load_key_files(uint32_t key) {
  // The key is marked before the folder is read, so the folder is searched once per key, and a
  // file added later is not seen until ds_reset_for_tests.
  if (s_folder.empty() || !s_loaded_keys.insert(key).second) return;
  DIR* dir = opendir(s_folder.c_str());
  if (dir == nullptr) return;
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08X_", key);
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    size_t len = std::strlen(e->d_name);
    if (len > 13 && std::strncmp(e->d_name, prefix, 9) == 0 &&
        std::strcmp(e->d_name + len - 4, ".dss") == 0) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(dir);
  // readdir promises no order. Sorting makes the load order, and with it the order in which
  // psx_datashard_enter tries the shards, the same for the same files.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (auto s = read_shard_file(s_folder + "/" + n, key)) push_shard(std::move(s));
  }
}

// Compares the recorded first reads with memory as it is now, so it has to run before apply writes
// anything. A shard that read nothing matches here without a comparison.
bool inputs_match(const Shard& s) {
  size_t at = 0;
  for (const Range& r : s.read_ranges) {
    if (std::memcmp(flat_ptr(r.start), s.read_bytes.data() + at, r.length) != 0) return false;
    at += r.length;
  }
  return true;
}

uint64_t apply(CPUState* cpu, const Shard& s) {
  size_t at = 0;
  for (const Range& r : s.write_ranges) {
    uint32_t base = r.start < kScratchBase ? 0x80000000u + r.start
                                           : 0x1F800000u + (r.start - kScratchBase);
    for (uint32_t i = 0; i < r.length; ++i) psx_write_byte(base + i, s.write_bytes[at + i]);
    if (r.start < kScratchBase) dirty_ram_mark_executable_range(r.start, r.length);
    at += r.length;
  }
  for (int i = 0; i < 15; ++i) cpu->gpr[i + 1] = s.regs[i];
  cpu->gpr[24] = s.regs[15];
  cpu->gpr[25] = s.regs[16];
  cpu->hi = s.regs[17];
  cpu->lo = s.regs[18];
  s_stats.bytes_replayed += s.write_bytes.size();

  uint32_t ra = cpu->gpr[31];
  uint64_t left = s.cycles;
  // Memory and registers are final before this loop, because the interrupt check is given the
  // guest state. 5000 cycles are credited as 2048, 2048 and 904 with a check after each, so an
  // interrupt does not have to wait until the whole sum is added.
  while (left != 0) {
    uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(left, kChunk));
    psx_cyc_batch_flush();
    psx_cyc_add(chunk);
    psx_check_interrupts_at(cpu, ra);
    left -= chunk;
  }
  s_stats.cyc_credited += s.cycles;
  return s.cycles;
}

bool arm(CPUState* cpu, uint32_t key) {
  // The first capture allocates the buffers and later ones reuse them. If one allocation fails,
  // all are released, nothing is armed and the guest call runs unrecorded.
  if (s_cap.written == nullptr) {
    s_cap.written = static_cast<uint8_t*>(std::calloc(kFlatSize, 1));
    s_cap.read = static_cast<uint8_t*>(std::calloc(kFlatSize, 1));
    s_cap.first = static_cast<uint8_t*>(std::malloc(kFlatSize));
    if (!s_cap.written || !s_cap.read || !s_cap.first) {
      std::free(s_cap.written);
      std::free(s_cap.read);
      std::free(s_cap.first);
      s_cap.written = s_cap.read = s_cap.first = nullptr;
      return false;
    }
  }
  clear_touched_pages();
  s_cap.cpu = cpu;
  s_cap.key = key;
  // Together these let psx_datashard_ret tell the end of this call from that of a call nested in
  // it.
  s_cap.sp = cpu->gpr[29];
  s_cap.ra = cpu->gpr[31];
  for (int i = 0; i < 4; ++i) s_cap.args[i] = cpu->gpr[4 + i];
  s_cap.start = psx_get_cycle_count();
  s_cap.armed = true;
  g_ds_recording = 1;
  ++s_stats.armed;
  return true;
}

// One access of a capture: a read notes bytes not yet written or read (with
// their first values), a write notes bytes not yet written.
void note(uint32_t addr, uint32_t size, bool write) {
  if (!s_cap.armed || s_cap.poisoned) return;
  uint32_t flat;
  int m = map_address(addr, &flat);
  if (m < 0) return poison(kMmio);
  if (m == 0) return;
  for (uint32_t i = 0; i < size && flat + i < kFlatSize; ++i) {
    uint32_t a = flat + i;
    // A read of a byte that the call itself wrote is not an input and is skipped. A byte read
    // first and written later is noted in both maps.
    if (s_cap.written[a] || (!write && s_cap.read[a])) continue;
    if (++s_cap.touched > kBudget) return poison(kBudgetCause);
    if (write) {
      s_cap.written[a] = 1;
    } else {
      s_cap.read[a] = 1;
      s_cap.first[a] = *flat_ptr(a);
    }
    list_page(a);
  }
}

}  // namespace

extern "C" int ds_init(const char* root, const char* game) {
  if (root == nullptr || game == nullptr || !*root || !*game) return 0;
  std::string folder = std::string(root) + "/" + game + "/datashards";
  if (folder.size() > 1023) return 0;
  s_folder = folder;
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      // The result is ignored because mkdir also fails for a folder that exists; the stat at the
      // end decides.
      if (i > 2) mkdir(folder.substr(0, i).c_str(), 0777);
    }
  }
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

extern "C" void ds_set_enabled(int on) { s_enabled = on != 0; }

extern "C" void ds_reset_for_tests(void) {
  s_enabled = 0;
  s_folder.clear();
  s_loaded_keys.clear();
  for (auto& bucket : s_buckets) bucket.clear();
  s_stats = Stats{};
  clear_touched_pages();
  s_cap.armed = false;
  g_ds_recording = 0;
}

extern "C" int psx_datashard_enter(CPUState* cpu, uint32_t key) {
  if (!s_enabled || cpu == nullptr) return 0;
  ++s_stats.enters;
  s_stats.last_key = key;
  if (s_cap.armed) {
    // Another key on the same CPU state is a nested call: it runs normally and its accesses belong
    // to the outer capture. The same key, or another CPU state, poisons the capture.
    if (cpu == s_cap.cpu && key != s_cap.key) return 0;
    poison(kStale);
    return 0;
  }
  load_key_files(key);
  auto& bucket = s_buckets[bucket_of(key)];
  // Tries the newest shard first. Keys that differ by a multiple of 256 share a bucket, hence the
  // key test. A shard whose inputs differ is passed over and the search goes on.
  for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
    Shard& s = **it;
    if (s.key != key || std::memcmp(s.args, &cpu->gpr[4], sizeof s.args) != 0) continue;
    if (!inputs_match(s)) {
      ++s_stats.verify_fail;
      continue;
    }
    ++s.replays;
    ++s_stats.replays;
    apply(cpu, s);
    // With pc at the return address, the result 1 reports that the whole call has been carried
    // out.
    cpu->pc = cpu->gpr[31];
    return 1;
  }
  arm(cpu, key);
  return 0;
}

extern "C" void psx_datashard_ret(CPUState* cpu) {
  if (!s_cap.armed || cpu != s_cap.cpu || cpu->gpr[29] != s_cap.sp || cpu->gpr[31] != s_cap.ra) {
    return;
  }
  s_cap.armed = false;
  g_ds_recording = 0;
  if (!s_cap.poisoned) {
    auto s = std::make_unique<Shard>();
    s->key = s_cap.key;
    std::memcpy(s->args, s_cap.args, sizeof s->args);
    build_ranges(s_cap.read, s_cap.first, false, &s->read_ranges, &s->read_bytes);
    build_ranges(s_cap.written, nullptr, true, &s->write_ranges, &s->write_bytes);
    s->crc = crc_of(s->read_bytes);
    for (int i = 0; i < 15; ++i) s->regs[i] = cpu->gpr[i + 1];
    s->regs[15] = cpu->gpr[24];
    s->regs[16] = cpu->gpr[25];
    s->regs[17] = cpu->hi;
    s->regs[18] = cpu->lo;
    s->cycles = psx_get_cycle_count() - s_cap.start;
    ++s_stats.ok;
    // The file is written first because push_shard takes over the ownership of s.
    if (!s_folder.empty()) write_shard_file(*s);
    push_shard(std::move(s));
  }
  clear_touched_pages();
}

extern "C" void ds_note_read(uint32_t addr, uint32_t size) { note(addr, size, false); }

extern "C" void ds_note_write(uint32_t addr, uint32_t size) { note(addr, size, true); }

extern "C" void ds_note_dma_write(void) { poison(kDma); }

extern "C" void ds_note_thread_switch(void) { poison(kThread); }

extern "C" void ds_note_mmio(void) { poison(kMmio); }

// Writes the members without enclosing braces, which the caller has to supply.
extern "C" int ds_stats_json(char* buf, int size) {
  psx_interp::TextAppender out(buf, size);
  out.add("\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,"
          "\"captures_ok\":%llu,\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,"
          "\"bytes_replayed\":%llu,\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\","
          "\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,\"poison_dma\":%u,"
          "\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
          s_enabled, static_cast<unsigned long long>(s_stats.enters),
          static_cast<unsigned long long>(s_stats.replays),
          static_cast<unsigned long long>(s_stats.armed),
          static_cast<unsigned long long>(s_stats.ok),
          static_cast<unsigned long long>(s_stats.poisoned),
          static_cast<unsigned long long>(s_stats.verify_fail), s_stats.shards,
          static_cast<unsigned long long>(s_stats.bytes_replayed),
          static_cast<unsigned long long>(s_stats.cyc_credited), g_ds_recording,
          s_stats.last_key, s_stats.last_poison_key, s_stats.causes[kMmio], s_stats.causes[kDma],
          s_stats.causes[kThread], s_stats.causes[kBudgetCause], s_stats.causes[kStale]);
  return out.length();
}
