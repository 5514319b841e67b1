/* A quick "certainly not a site" test for the widescreen site lists: one of
 * 8192 bits per (29-bit) word address, chosen by a multiplicative hash so
 * that neighbouring code does not share bits with a run of sites; set for
 * every listed site. Instructions that
 * the interpreter offers to the hooks are almost never sites, so this keeps
 * full lists from costing a scan per instruction. */
#ifndef PSX_GPU_WS_SITE_FILTER_H
#define PSX_GPU_WS_SITE_FILTER_H

#include <stdint.h>
#include <string.h>

typedef struct WsSiteFilter {
  uint64_t bits[128];
} WsSiteFilter;

static inline void ws_site_filter_clear(WsSiteFilter* f) { memset(f->bits, 0, sizeof f->bits); }

static inline uint32_t ws_site_filter_index(uint32_t address) {
  const uint32_t a = address & 0x1FFFFFFFu;
  return ((a >> 2) * 0x9E3779B1u) >> 19;
}

static inline void ws_site_filter_add(WsSiteFilter* f, uint32_t address) {
  const uint32_t i = ws_site_filter_index(address);
  f->bits[i >> 6] |= (uint64_t)1 << (i & 63);
}

/* 0: no listed site has this address. */
static inline int ws_site_filter_may_hold(const WsSiteFilter* f, uint32_t pc) {
  const uint32_t i = ws_site_filter_index(pc);
  return (int)((f->bits[i >> 6] >> (i & 63)) & 1);
}

#endif
