// Overlay candidates: every function of every loaded library with its code
// ranges, found by entry or by an address inside its code, validated through
// the write generations of its pages (and by CRC when those moved), and the
// lazy manifest index that loads a matching library when the interpreter
// reaches code no loaded candidate covers.
#include <cstring>

#include "platform/hash.h"
#include "runtime/core/host_hooks.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader_internal.h"
#include "runtime/state/netplay.h"

namespace psx_overlay {

namespace {

// Guest main RAM is 2 MB. Masking an address to 29 bits removes the segment, and anything at or
// above this limit is not RAM.
constexpr uint32_t kRam = 0x200000u;

void pages_clear(PageLists* p) {
  for (int i = 0; i < kPages; ++i) p->head[i] = p->tail[i] = -1;
}

// Links item into the page list once (items arrive in order, so a page's
// tail tells whether this item is already in it).
bool page_link(PageLists* p, std::vector<Link>* links, int32_t cap, int page, int32_t item) {
  if (p->tail[page] >= 0 && (*links)[static_cast<size_t>(p->tail[page])].item == item) return true;
  // Refuses before changing anything, so the existing list stays whole. The caller records the
  // overflow.
  if (static_cast<int32_t>(links->size()) >= cap) return false;
  int32_t id = static_cast<int32_t>(links->size());
  links->push_back({item, -1});
  if (p->tail[page] < 0) {
    p->head[page] = id;
  } else {
    (*links)[static_cast<size_t>(p->tail[page])].next = id;
  }
  p->tail[page] = id;
  return true;
}

// Links item into the list of every 4 KB page its ranges touch. Start 0x80010FFC with length 8
// ends at 0x11003, so pages 0x10 and 0x11 get a link. Ranges that start outside RAM are skipped.
// On false, links already made stay in place.
bool link_ranges(PageLists* p, std::vector<Link>* links, int32_t cap, const uint32_t* start,
                 const uint32_t* length, uint32_t count, int32_t item) {
  for (uint32_t r = 0; r < count; ++r) {
    uint32_t s = start[r] & 0x1FFFFFFFu;
    if (s >= kRam) continue;
    uint32_t last = (s + length[r] - 1) >> 12;
    if (last > static_cast<uint32_t>(kPages - 1)) last = kPages - 1;
    for (uint32_t page = s >> 12; page <= last; ++page) {
      if (!page_link(p, links, cap, static_cast<int>(page), item)) return false;
    }
  }
  return true;
}

bool contains_addr(const uint32_t* start, const uint32_t* length, uint32_t count, uint32_t phys) {
  for (uint32_t r = 0; r < count; ++r) {
    uint32_t s = start[r] & 0x1FFFFFFFu;
    // Subtracting first avoids the overflow that s + length could have.
    if (phys >= s && phys - s < length[r]) return true;
  }
  return false;
}

// Tells whether a MIPS word is a jump or branch with a plain delay slot; 0x03E00008 (jr ra) is
// one, with opcode 0 and function 8. fails is set for forms that make the whole function
// unacceptable: other REGIMM codes, branch-likely opcodes 20 to 23 and coprocessor branches.
bool is_branch(uint32_t w, bool* fails) {
  uint32_t op = w >> 26;
  *fails = false;
  if (op == 1) {
    uint32_t rt = (w >> 16) & 31;
    if (rt != 0 && rt != 1 && rt != 16 && rt != 17) {
      *fails = true;
      return false;
    }
    return true;
  }
  if (op >= 20 && op <= 23) {
    *fails = true;
    return false;
  }
  if (op >= 16 && op <= 19 && ((w >> 21) & 31) == 8) {
    *fails = true;
    return false;
  }
  if (op >= 2 && op <= 7) return true;
  if (op == 0 && ((w & 63) == 8 || (w & 63) == 9)) return true;
  return false;
}

uint32_t ram_word(uint32_t off) {
  uint32_t v;
  std::memcpy(&v, memory_get_ram_ptr() + off, 4);
  return v;
}

// A better lazy record: higher flavour, newer file, greater path.
bool better(int a_ci, int b_ci) {
  if (b_ci < 0) return true;
  const CacheEntry& a = g_loader.cache[static_cast<size_t>(a_ci)];
  const CacheEntry& b = g_loader.cache[static_cast<size_t>(b_ci)];
  if (a.flavour != b.flavour) return a.flavour > b.flavour;
  if (a.written != b.written) return a.written > b.written;
  // Paths in the index are unique, so this last step settles every tie and the choice does not
  // depend on scan order.
  return std::strcmp(a.path, b.path) > 0;
}

bool cache_usable(int ci) {
  const CacheEntry& e = g_loader.cache[static_cast<size_t>(ci)];
  return !e.failed && !e.suppressed && !path_loaded(e.path);
}

// True when every function of the library matches RAM right now. If some manifest functions were
// not indexed, it cannot know that and says no.
bool bundle_matches(int ci) {
  const CacheEntry& e = g_loader.cache[static_cast<size_t>(ci)];
  if (e.functions < 1 || e.indexed != e.functions) return false;
  for (int32_t i = g_loader.bundle_heads[static_cast<size_t>(ci)]; i >= 0;
       i = g_loader.lazy[static_cast<size_t>(i)].bundle_next) {
    if (!lazy_man_matches(g_loader.lazy[static_cast<size_t>(i)])) return false;
  }
  return true;
}

void checked_add(uint32_t base) {
  for (int i = 0; i < g_loader.checked_count; ++i) {
    if (g_loader.checked[i] == base) return;
  }
  // When the list is full, further bases are simply not remembered.
  if (g_loader.checked_count < kCheckedCap) g_loader.checked[g_loader.checked_count++] = base;
}

}  // namespace

// Adds up the write generations of all pages the ranges touch. With generations 3 and 5 on two
// pages the sum is 8, and a write that moves one of them changes it. A page touched by two ranges
// counts twice, which does no harm because sums are only compared for equality. Wrapping is fine
// for the same reason.
uint32_t ranges_gen_sum(const uint32_t* start, const uint32_t* length, uint32_t count) {
  uint32_t sum = 0;
  for (uint32_t r = 0; r < count; ++r) {
    uint32_t s = start[r] & 0x1FFFFFFFu;
    if (s >= kRam || length[r] == 0) continue;
    uint32_t end = s + length[r] - 1;
    // Cuts ranges that run past RAM or wrap around, which keeps the page index within RAM.
    if (end >= kRam || end < s) end = kRam - 1;
    for (uint32_t p = s >> 12; p <= end >> 12; ++p) sum += overlay_page_gen[p];
  }
  return sum;
}

// One running CRC over all ranges in list order, so the same ranges in another order give another
// value. The result is also left in last_crc, which psx_overlay_resident_crc_at returns.
uint32_t ranges_crc(const uint32_t* start, const uint32_t* length, uint32_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  const uint8_t* ram = memory_get_ram_ptr();
  for (uint32_t r = 0; r < count; ++r) {
    // This mask is narrower than elsewhere and folds any address into the 2 MB, so 0x80210000
    // reads from 0x10000. The length is cut at the end of RAM.
    uint32_t s = start[r] & 0x1FFFFFu;
    uint32_t len = length[r] <= kRam - s ? length[r] : kRam - s;
    crc = crc32_update(crc, ram + s, len);
  }
  crc = ~crc;
  g_loader.n.last_crc = crc;
  return crc;
}

// The CRC vouches only for bytes inside the ranges. A delay slot outside them could change
// unnoticed, so each branch needs its slot covered too. For a single range at 0x10000 with length
// 8, a branch at 0x10004 has its slot at 0x10008 and the function is refused.
bool ranges_delay_slots_hashed(const uint32_t* start, const uint32_t* length, uint32_t count) {
  if (count < 1 || count > static_cast<uint32_t>(kMaxRanges)) return false;
  for (uint32_t r = 0; r < count; ++r) {
    uint32_t s = start[r] & 0x1FFFFFFFu;
    uint32_t len = length[r];
    // These limits keep s + len from overflowing and every word read below inside RAM.
    if ((s & 3u) || len < 4 || (len & 3u) || s >= kRam || len > kRam - s) return false;
    for (uint32_t a = s; a < s + len; a += 4) {
      bool fails;
      if (!is_branch(ram_word(a), &fails)) {
        if (fails) return false;
        continue;
      }
      uint32_t slot = a + 4;
      if (slot >= kRam || !contains_addr(start, length, count, slot)) return false;
      // A branch in the delay slot of another branch is refused as well.
      if (is_branch(ram_word(slot), &fails) || fails) return false;
    }
  }
  return true;
}

// True below 64 KB, from the overlay region floor upwards, and for any address between them that
// is marked dirty.
bool in_watched_area(uint32_t phys) {
  return phys < 0x10000u || phys >= g_overlay_region_floor || dirty_ram_is_dirty(phys);
}

// One bit per RAM word: address 0x10048 sets bit 18 of word 0x200. The caller has to pass an
// aligned address below 2 MB, since nothing is checked here.
void exact_bit_set(uint32_t phys) { g_loader.exact_bits[phys >> 7] |= 1u << ((phys >> 2) & 31); }

void miss_cache_clear() {
  // 0xFFFFFFFF cannot equal an address masked to 29 bits, so a cleared slot matches no lookup.
  for (auto& m : g_loader.miss) m = {0xFFFFFFFFu, 0, 0, 0};
}

// Sizes all tables and empties them, and has to run before any lookup or registration. Generations
// start at 1 because 0 in a cache slot means it was never filled.
void cand_reset() {
  Loader& L = g_loader;
  L.cand.clear();
  L.cand.reserve(1024);
  L.idx_entry.assign(kHashSlots, 0);
  L.idx_head.assign(kHashSlots, 0);
  L.exact_bits.assign(kRam / 4 / 32, 0);
  pages_clear(&L.range_pages);
  L.range_links.clear();
  L.range_overflow = false;
  L.range_gen = 1;
  L.range_cache.assign(kRangeCacheSlots, {0, 0, -1});
  L.miss.assign(kMissCacheSlots, {0xFFFFFFFFu, 0, 0, 0});
  L.watch_gen = 1;
  L.load_gen = 1;
  L.checked_count = 0;
  L.cache.clear();
  L.pairs.clear();
  L.loaded_paths.clear();
  L.owner_flush.assign(kOwnerCap, nullptr);
  L.owners = 0;
  L.n = Counters{};
  lazy_index_clear();
}

// The entry hash: slot of phys, or -1 when absent.
static int32_t hash_slot(uint32_t phys, bool insert) {
  uint32_t slot = entry_hash(phys);
  for (uint32_t probe = 0; probe < kHashSlots; ++probe) {
    uint32_t e = g_loader.idx_entry[slot];
    if (e == phys) return static_cast<int32_t>(slot);
    // Entries are not removed one by one, so the first free slot on the probe path proves that the
    // address is absent.
    if (e == 0) {
      if (!insert) return -1;
      g_loader.idx_entry[slot] = phys;
      // Read as a signed value this is -1, the end of a candidate chain.
      g_loader.idx_head[slot] = 0xFFFFFFFFu;
      return static_cast<int32_t>(slot);
    }
    slot = (slot + 1) & (kHashSlots - 1);
  }
  return -1;
}

// Returns the first candidate for an entry address, or -1; the others follow through next.
// cand_register keeps the chain sorted by flavour, highest first, and newest first within a
// flavour.
int lookup_chain(uint32_t phys) {
  int32_t slot = hash_slot(phys, false);
  if (slot < 0) return -1;
  return static_cast<int32_t>(g_loader.idx_head[static_cast<size_t>(slot)]);
}

// Stores a function even if RAM does not hold its code at the moment: it is then stale, and
// cand_validate can make it valid later. Returns 1 when stored, and 0 when the table is full, the
// ranges are malformed or the entry is 0. Only a full table counts as dropped.
int cand_register(uint32_t entry, PsxGuestFn fn, const ManifestFunction& f, uint32_t owner,
                  uint8_t flavour) {
  Loader& L = g_loader;
  if (static_cast<int32_t>(L.cand.size()) >= kCandCap) {
    ++L.n.dropped;
    return 0;
  }
  if (!function_structure_ok(f) || entry == 0) return 0;
  Candidate c{};
  c.entry = entry & 0x1FFFFFFFu;
  c.fn = fn;
  c.count = f.count;
  for (uint32_t r = 0; r < f.count; ++r) {
    c.start[r] = f.start[r] & 0x1FFFFFFFu;
    c.length[r] = f.length[r];
    overlay_watch_set_range(c.start[r], c.length[r]);
  }
  c.crc = f.crc;
  c.owner = owner;
  c.flavour = flavour;
  c.next = -1;
  c.gen_sum = ranges_gen_sum(c.start, c.length, c.count);
  bool valid = ranges_crc(c.start, c.length, c.count) == c.crc &&
               ranges_delay_slots_hashed(c.start, c.length, c.count);
  c.state = valid ? kValid : kStale;
  const int32_t id = static_cast<int32_t>(L.cand.size());
  L.cand.push_back(c);

  int32_t slot = hash_slot(c.entry, true);
  if (slot >= 0) {
    uint32_t& head = L.idx_head[static_cast<size_t>(slot)];
    int32_t h = static_cast<int32_t>(head);
    // A lower flavour goes behind all higher ones and in front of its equals. With flavours 2 and
    // 1 in the chain, a new 1 lands between them.
    if (h >= 0 && flavour < L.cand[static_cast<size_t>(h)].flavour) {
      int32_t at = h;
      while (L.cand[static_cast<size_t>(at)].next >= 0 &&
             L.cand[static_cast<size_t>(L.cand[static_cast<size_t>(at)].next)].flavour > flavour) {
        at = L.cand[static_cast<size_t>(at)].next;
      }
      L.cand[static_cast<size_t>(id)].next = L.cand[static_cast<size_t>(at)].next;
      L.cand[static_cast<size_t>(at)].next = id;
    } else {
      L.cand[static_cast<size_t>(id)].next = h;
      head = static_cast<uint32_t>(id);
    }
  }
  if (c.entry < kRam && (c.entry & 3u) == 0) exact_bit_set(c.entry);
  // After an overflow the page lists may lack candidates, so overlay_find_by_range stops using
  // them and scans the whole table.
  if (!L.range_overflow &&
      !link_ranges(&L.range_pages, &L.range_links, kRangeLinkCap, c.start, c.length, c.count, id)) {
    L.range_overflow = true;
  }
  // A cached range result may now be beaten by the new candidate, so all of them expire. 0 is
  // skipped because empty cache slots hold it.
  if (++L.range_gen == 0) L.range_gen = 1;
  if (valid) ++L.n.valid;
  return 1;
}

// Decides whether RAM still holds the code this candidate was compiled from. If no page generation
// moved, the last verdict stands and nothing is hashed. dispatch_path affects only the
// revalidation counter.
bool cand_validate(Candidate& c, bool dispatch_path) {
  if (c.state == kBlacklisted) return false;
  uint32_t sum = ranges_gen_sum(c.start, c.length, c.count);
  if (sum == c.gen_sum) {
    if (c.state == kStale) return false;
    ++g_loader.n.gen_fastpath;
    return true;
  }
  ++g_loader.n.rehash;
  uint32_t crc = ranges_crc(c.start, c.length, c.count);
  // Stored before the verdict, so code that does not match is not hashed again until one of its
  // pages is written.
  c.gen_sum = sum;
  if (crc == c.crc && ranges_delay_slots_hashed(c.start, c.length, c.count)) {
    if (c.state != kValid) {
      ++g_loader.n.valid;
      if (dispatch_path) ++g_loader.n.revalidations;
    }
    c.state = kValid;
    return true;
  }
  ++g_loader.n.rehash_miss;
  if (c.state == kValid) {
    ++g_loader.n.invalidations;
    // The valid count follows changes of state only, so repeated failures of a stale candidate do
    // not lower it further.
    if (g_loader.n.valid > 0) --g_loader.n.valid;
  }
  c.state = kStale;
  ++g_loader.n.stale_blocks;
  return false;
}

static bool range_candidate_matches(int32_t index, uint32_t phys) {
  Candidate& c = g_loader.cand[static_cast<size_t>(index)];
  if (!contains_addr(c.start, c.length, c.count, phys)) return false;
  uint32_t lowest = c.start[0];
  for (uint32_t r = 1; r < c.count; ++r) {
    if (c.start[r] < lowest) lowest = c.start[r];
  }
  // Only functions whose entry is their lowest address can be found by an inner address.
  // Validation comes last because it may have to hash.
  if (lowest != c.entry) return false;
  return cand_validate(c, false);
}

// Finds the valid candidate whose code contains addr, preferring the higher flavour and then the
// later registration. Returns -1 if there is none or the loader is off.
int overlay_find_by_range(uint32_t addr) {
  Loader& L = g_loader;
  uint32_t phys = addr & 0x1FFFFFFFu;
  if (!g_overlay_loader_active || phys >= kRam) return -1;
  Loader::RangeCacheSlot& slot = L.range_cache[(phys * 14769u) & 0x3FFFu];
  // A cached hit is validated again, since RAM may have changed. A cached -1 is not reused,
  // because a stale candidate can become valid without range_gen moving.
  if (slot.addr == phys && slot.gen == L.range_gen && slot.result >= 0 &&
      range_candidate_matches(slot.result, phys)) {
    return slot.result;
  }
  int32_t best = -1;
  auto consider = [&](int32_t i) {
    if (!range_candidate_matches(i, phys)) return;
    if (best < 0 || L.cand[static_cast<size_t>(i)].flavour > L.cand[static_cast<size_t>(best)].flavour ||
        (L.cand[static_cast<size_t>(i)].flavour == L.cand[static_cast<size_t>(best)].flavour && i > best)) {
      best = i;
    }
  };
  if (L.range_overflow) {
    for (int32_t i = 0; i < static_cast<int32_t>(L.cand.size()); ++i) consider(i);
  } else {
    for (int32_t l = L.range_pages.head[phys >> 12]; l >= 0; l = L.range_links[static_cast<size_t>(l)].next) {
      consider(L.range_links[static_cast<size_t>(l)].item);
    }
  }
  slot = {phys, L.range_gen, best};
  return best;
}

// Empties the records, their chains and page lists. The entry bitmap is wiped too, although loaded
// candidates share it, so scan_cache_dir sets their bits again afterwards.
void lazy_index_clear() {
  Loader& L = g_loader;
  L.lazy.clear();
  L.lazy_heads.assign(kHashSlots, -1);
  L.bundle_heads.assign(kCacheIdxCap, -1);
  pages_clear(&L.lazy_pages);
  L.lazy_links.clear();
  L.lazy_overflow = false;
  if (!L.exact_bits.empty()) std::fill(L.exact_bits.begin(), L.exact_bits.end(), 0u);
}

// Stores one manifest function without loading its library. The record joins three lists: by entry
// hash, by library and by touched page.
void lazy_index_add(int ci, const ManifestFunction& f) {
  Loader& L = g_loader;
  uint32_t phys = f.entry & 0x1FFFFFFFu;
  if (phys < kRam && (phys & 3u) == 0) exact_bit_set(phys);
  if (static_cast<int32_t>(L.lazy.size()) >= kLazyCap) {
    L.lazy_overflow = true;
    return;
  }
  int32_t id = static_cast<int32_t>(L.lazy.size());
  uint32_t h = entry_hash(phys);
  // State 255 means not yet compared with RAM. It is needed because the stored sum of 0 could
  // equal a real one.
  L.lazy.push_back({ci, f, 0, 255, L.lazy_heads[h], L.bundle_heads[static_cast<size_t>(ci)]});
  L.lazy_heads[h] = id;
  L.bundle_heads[static_cast<size_t>(ci)] = id;
  ++L.cache[static_cast<size_t>(ci)].indexed;
  for (uint32_t r = 0; r < f.count; ++r) {
    uint32_t s = f.start[r] & 0x1FFFFFFFu;
    if (s < kRam) overlay_watch_set_range(s, f.length[r]);
  }
  if (!link_ranges(&L.lazy_pages, &L.lazy_links, kLazyLinkCap, f.start, f.length, f.count, id)) {
    L.lazy_overflow = true;
  }
}

int lazy_find_entry(uint32_t phys) {
  for (int32_t i = g_loader.lazy_heads[entry_hash(phys)]; i >= 0;
       i = g_loader.lazy[static_cast<size_t>(i)].entry_next) {
    // Different addresses can share a hash chain, so the address itself has to be compared.
    if ((g_loader.lazy[static_cast<size_t>(i)].fn.entry & 0x1FFFFFFFu) == phys) return i;
  }
  return -1;
}

// The counterpart of cand_validate for functions that are not loaded yet. State 0 is a match and 1
// a mismatch, and either holds until the generation sum of the pages changes.
bool lazy_man_matches(LazyEntry& e) {
  if (!function_structure_ok(e.fn)) {
    e.state = 1;
    return false;
  }
  uint32_t sum = ranges_gen_sum(e.fn.start, e.fn.length, e.fn.count);
  if (e.state != 255 && sum == e.gen_sum) return e.state == 0;
  e.gen_sum = sum;
  if (ranges_crc(e.fn.start, e.fn.length, e.fn.count) != e.fn.crc) {
    e.state = 1;
  } else {
    e.state = ranges_delay_slots_hashed(e.fn.start, e.fn.length, e.fn.count) ? 0 : 1;
  }
  return e.state == 0;
}

// Walks down from the address's page while the page below is dirty and returns the start of that
// run. With page 0x11 dirty and 0x10 clean, 0x12345 gives 0x11000, provided the region floor lies
// higher. The walk does not cross 0, 0x10000 or the region floor, whichever bounds the address's
// area.
uint32_t region_base_of(uint32_t addr) {
  uint32_t phys = addr & 0x1FFFFFFFu;
  uint32_t page = (phys < kRam ? phys : kRam - 1) >> 12;
  uint32_t floor_page;
  if (phys < 0x10000u) {
    floor_page = 0;
  } else if (phys < g_overlay_region_floor) {
    floor_page = 16;
  } else {
    floor_page = g_overlay_region_floor >> 12;
  }
  while (page > floor_page) {
    uint32_t below = page - 1;
    if (!(dirty_ram_get_bitmap_word(static_cast<int>(below >> 5)) & (1u << (below & 31)))) break;
    page = below;
  }
  return page << 12;
}

// Picks an indexed library whose code is in RAM at addr and loads it. Returns 1 once a library has
// registered candidates, otherwise 0. Nothing is loaded while loads are frozen or netplay is
// resimulating.
int try_load_region(uint32_t addr) {
  Loader& L = g_loader;
  if (g_dispatch.load_freeze || psx_netplay_is_resimulating()) return 0;
  uint32_t phys = addr & 0x1FFFFFFFu;
  uint32_t base = region_base_of(addr);
  checked_add(base);
  // A library that yields no candidates is marked failed below, so each further pass looks at a
  // smaller choice.
  const int attempts = static_cast<int>(L.cache.size());
  for (int attempt = 0; attempt < attempts; ++attempt) {
    int region_ci = -1, whole_ci = -1;
    auto consider = [&](LazyEntry& e) {
      int ci = e.cache_index;
      if (!cache_usable(ci) || !lazy_man_matches(e)) return;
      if (L.cache[static_cast<size_t>(ci)].region == base && better(ci, region_ci)) region_ci = ci;
      // bundle_matches may hash every function of a library, so it runs only for one that would
      // beat the current choice.
      if (better(ci, whole_ci) && bundle_matches(ci)) whole_ci = ci;
    };
    for (int32_t i = L.lazy_heads[entry_hash(phys)]; i >= 0; i = L.lazy[static_cast<size_t>(i)].entry_next) {
      LazyEntry& e = L.lazy[static_cast<size_t>(i)];
      if ((e.fn.entry & 0x1FFFFFFFu) == phys) consider(e);
    }
    // Without an exact entry in this region, functions that merely contain the address are tried,
    // taken from its page list and limited to libraries of the same region.
    if (region_ci < 0 && phys < kRam) {
      for (int32_t l = L.lazy_pages.head[phys >> 12]; l >= 0; l = L.lazy_links[static_cast<size_t>(l)].next) {
        LazyEntry& e = L.lazy[static_cast<size_t>(L.lazy_links[static_cast<size_t>(l)].item)];
        if ((e.fn.entry & 0x1FFFFFFFu) == phys ||
            L.cache[static_cast<size_t>(e.cache_index)].region != base ||
            !contains_addr(e.fn.start, e.fn.length, e.fn.count, phys)) {
          continue;
        }
        consider(e);
      }
    }
    int chosen = whole_ci;
    if (chosen < 0) chosen = region_ci;
    if (chosen < 0) return 0;
    // A library that matches completely is preferred, but a regional match of higher flavour
    // overrides it.
    if (whole_ci >= 0 && region_ci >= 0 &&
        L.cache[static_cast<size_t>(region_ci)].flavour > L.cache[static_cast<size_t>(whole_ci)].flavour) {
      chosen = region_ci;
    }
    CacheEntry& e = L.cache[static_cast<size_t>(chosen)];
    if (e.failed || e.suppressed || path_loaded(e.path)) continue;
    if (e.functions < 1) return 0;
    // Stops a background open that is still queued, or closes its finished image, before the
    // library is loaded here.
    warm_cancel(chosen);
    L.n.lazy_found_file = 1;
    char path[kPathCap];
    std::memcpy(path, e.path, sizeof path);
    int r = load_one_dll(path, nullptr);
    // Also set for a duplicate pair, where the result is -1. The loop then goes on to the next
    // library.
    if (r < 1) L.cache[static_cast<size_t>(chosen)].failed = 1;
    warm_release(chosen);
    if (r > 0) return 1;
  }
  return 0;
}

}  // namespace psx_overlay

using namespace psx_overlay;

// Answers from the entry bitmap alone. A 1 means some manifest or loaded candidate starts at this
// address, not that its code is in RAM now.
extern "C" int overlay_loader_is_candidate(uint32_t phys) {
  if (!g_overlay_loader_active) return 0;
  phys &= 0x1FFFFFFFu;
  if (phys >= 0x200000u || (phys & 3u)) return 0;
  return (g_loader.exact_bits[phys >> 7] >> ((phys >> 2) & 31)) & 1u;
}

// The decision caches keyed by this generation drop their entries; the wrap
// rule (restart at 1 after 0xFFFFFFFF) keeps 0 meaning "never".
extern "C" void overlay_loader_note_code_write(void) {
  if (++g_loader.watch_gen == 0) {
    if (!g_loader.miss.empty()) miss_cache_clear();
    g_loader.watch_gen = 1;
  }
}

// Raising the load generation outdates misses recorded under the old one, and the list of checked
// regions starts again.
extern "C" void overlay_loader_clear_lazy_miss(void) {
  advance_load_gen();
  g_loader.checked_count = 0;
}

extern "C" void overlay_loader_resync_validation_after_restore(void) {
  // Flipping the top bit turns a sum of 0x12 into 0x80000012. A sum that was current no longer is,
  // so the next cand_validate hashes RAM even though no page generation moved.
  for (Candidate& c : g_loader.cand) c.gen_sum ^= 0x80000000u;
}

// Picks up libraries written since the last scan. The generation moves last, so lookups that
// missed before are tried against the new index.
extern "C" void overlay_loader_rescan(void) {
  if (!g_overlay_loader_active || g_dispatch.load_freeze || psx_netplay_is_resimulating()) return;
  scan_cache_dir();
  load_bios_resident_shards();
  g_loader.checked_count = 0;
  advance_load_gen();
}

// Tells whether a library for this region and second id matches RAM in all its functions. It
// hashes each time and leaves the remembered lazy states alone. Suppressed entries still count,
// failed ones do not.
extern "C" int overlay_loader_has_cached_crc(uint32_t region, uint32_t second_id) {
  for (size_t ci = 0; ci < g_loader.cache.size(); ++ci) {
    const CacheEntry& e = g_loader.cache[ci];
    if (e.region != region || e.second != second_id || !e.manifest_ok || e.failed ||
        e.functions < 1 || e.indexed != e.functions) {
      continue;
    }
    bool all = true;
    for (int32_t i = g_loader.bundle_heads[ci]; i >= 0 && all; i = g_loader.lazy[static_cast<size_t>(i)].bundle_next) {
      const ManifestFunction& f = g_loader.lazy[static_cast<size_t>(i)].fn;
      all = ranges_crc(f.start, f.length, f.count) == f.crc &&
            ranges_delay_slots_hashed(f.start, f.length, f.count);
    }
    if (all) return 1;
  }
  return 0;
}

extern "C" uint32_t psx_overlay_resident_crc_at(uint32_t, uint8_t* crc_out) {
  if (crc_out) *crc_out = 0;
  // This is the CRC that ranges_crc computed last, for whatever ranges it was given; the address
  // argument plays no part.
  return g_loader.n.last_crc;
}

extern "C" void overlay_loader_check_cache(uint32_t, uint32_t, const uint8_t*) {}

// Counts the candidates whose last check succeeded, not all that are stored.
extern "C" int32_t overlay_loader_registered_count(void) { return g_loader.n.valid; }
extern "C" uint64_t overlay_loader_gen_fastpath(void) { return g_loader.n.gen_fastpath; }
extern "C" int32_t overlay_loader_range_link_count(void) {
  return static_cast<int32_t>(g_loader.range_links.size());
}
extern "C" int32_t overlay_loader_range_index_overflow(void) { return g_loader.range_overflow ? 1 : 0; }
extern "C" int32_t overlay_loader_lazy_manifest_count(void) {
  return static_cast<int32_t>(g_loader.lazy.size());
}
extern "C" int32_t overlay_loader_lazy_manifest_overflow(void) { return g_loader.lazy_overflow ? 1 : 0; }
extern "C" uint64_t overlay_loader_candidate_overflow(void) { return g_loader.n.dropped; }
extern "C" uint64_t overlay_loader_pair_aliases(void) { return g_loader.n.pair_aliases; }
