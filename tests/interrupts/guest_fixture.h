// A small guest machine for the interrupt, scheduler and HLE tests: guest
// code is hand-written host functions in the shape of generated code, run by
// the shared dispatcher (psx_dispatch_impl) from a table of the mapped
// addresses. The kernel
// words (exception vector, thread tables, event table) are written into RAM
// by the fixture.
#ifndef PSX_TESTS_INTERRUPTS_GUEST_FIXTURE_H
#define PSX_TESTS_INTERRUPTS_GUEST_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>

#include "psx_runtime.h"
#include "runtime/core/bios_registry.h"

namespace guest {

using GuestFn = void (*)(CPUState*);

// Guest addresses of the fixture's kernel.
constexpr uint32_t kIStat = 0x1F801070u;
constexpr uint32_t kIMask = 0x1F801074u;
constexpr uint32_t kVector = 0x80000080u;      // lui k0 / addiu k0 pair
constexpr uint32_t kHandler = 0x80001000u;     // the kernel's exception handler
constexpr uint32_t kPcb = 0x80000E00u;         // process block: word 0 = current TCB
constexpr uint32_t kTcbArray = 0x80002000u;    // four TCBs
constexpr uint32_t kTcbCount = 4;
constexpr uint32_t kIrqCount = 0x80000F00u;    // handler bookkeeping words
constexpr uint32_t kSyscallCount = 0x80000F04u;
constexpr uint32_t kMain = 0x80010000u;        // the program's entry

inline uint32_t tcb(uint32_t i) { return kTcbArray + 192u * i; }

// Encodings used to write stubs into RAM.
inline uint32_t lui(uint32_t rt, uint32_t imm) { return (15u << 26) | (rt << 16) | (imm & 0xFFFFu); }
inline uint32_t addiu(uint32_t rt, uint32_t rs, uint32_t imm) {
  return (9u << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
inline uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) {
  return (13u << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
inline uint32_t jr(uint32_t rs) { return (rs << 21) | 8u; }
inline uint32_t j(uint32_t target) { return (2u << 26) | ((target >> 2) & 0x03FFFFFFu); }
inline uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return (rt << 16) | (rd << 11) | (sa << 6); }
inline uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return (rs << 21) | (rt << 16) | (rd << 11) | 33u; }
inline uint32_t lw(uint32_t rt, uint32_t base, uint32_t off) {
  return (35u << 26) | (base << 21) | (rt << 16) | (off & 0xFFFFu);
}

// How the fixture's exception handler behaves.
struct HandlerMode {
  bool acknowledge = true;        // clear the enabled pending lines
  uint32_t ack_only = 0;          // non-zero: clear only these lines
  bool enable_nested = false;     // set IEc and poll inside the handler
  uint32_t switch_to_tcb = 0;     // non-zero: make this TCB current before returning
  bool return_by_rfe = true;      // else fall off the end (pc 0)
};

class GuestTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Maps a guest address (compared on its low 29 bits) to a host function.
  static void map(uint32_t addr, GuestFn fn);
  // Runs the scheduler loop from kMain (or a TCB when the kernel says so).
  void run();

  uint32_t word(uint32_t addr) { return ctx.read_word(addr); }
  void set_word(uint32_t addr, uint32_t v) { ctx.write_word(addr, v); }
  // Makes TCB i current / in use with the given resume pc and stack pointer.
  void make_thread(uint32_t i, uint32_t pc, uint32_t sp, uint32_t status = 0x4000);
  void set_current_tcb(uint32_t t) { set_word(kPcb, t); }
  // Removes the kernel's process block (no current TCB).
  void drop_kernel_threads() { set_word(0x108, 0); }

  CPUState ctx{};
};

// A backend with the fixture's dispatcher and the given image.
PsxBiosBackend test_backend(const PsxBiosImage* image);

// The fixture's running machine (one at a time).
CPUState* machine();
HandlerMode& handler_mode();
// Interrupts delivered to the fixture's handler (read from RAM).
uint32_t irq_count();

// One branch of generated code: charge, flush, poll with the resume pc.
inline void branch(CPUState* ctx, uint32_t resume_pc, uint32_t cycles = 4) {
  psx_cyc_charge(cycles);
  psx_cyc_batch_flush();
  psx_check_interrupts_at(ctx, resume_pc);
}

}  // namespace guest

#endif
