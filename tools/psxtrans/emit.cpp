/*
 * Writes one analyzed guest function as C source text. Emitter goes through the blocks in address
 * order and collects lines and labels, while each instruction adds its register work, its cycle
 * counting and any runtime calls. run() then puts the header and the resume switch in front of
 * that body, because by then it is known which labels and exits are used. Static code calls the
 * runtime by name and ends at a common "done" label; overlay code goes through the service table S
 * and returns directly, relying on the helpers in overlay_prelude(). Counted cycles must be handed
 * over before a runtime call that can observe them.
 */
#include "tools/psxtrans/emit.h"

#include <fmt/format.h>

#include <vector>

namespace psxtrans {
namespace {

std::string hex(uint32_t v) { return fmt::format("0x{:08X}u", v); }
std::string reg(uint32_t n) { return fmt::format("r[{}]", n); }

// Serves one function and one call of run(), since the body, the goto set and the flags pile up
// and are not reset. It keeps references, so the image, the function and the options must outlive
// it.
class Emitter {
 public:
  Emitter(const CodeImage& image, const Function& f, const EmitOptions& o) : image_(image), f_(f), o_(o) {}

  std::string run();

 private:
  // The body is kept as lines and labels; a label is written only when some
  // goto names it.
  struct Piece {
    bool label;
    uint32_t addr;
    std::string text;
  };

  void put(const std::string& s) { body_.push_back({false, 0, std::string(2 * indent_, ' ') + s}); }
  void open(const std::string& s = "{") {
    put(s);
    ++indent_;
  }
  // For an else arm, close("} else {") prints the line one level out and the caller then raises
  // indent_ by hand, so that the final close() balances.
  void close(const std::string& s = "}") {
    --indent_;
    put(s);
  }
  void label(uint32_t addr) {
    body_.push_back({true, addr, ""});
    committed_ = false;  // reached from elsewhere: the pending load is unknown
  }
  std::string go(uint32_t addr) {
    gotos_.insert(addr);
    return fmt::format("goto L_{:08X};", addr);
  }
  // Leaves the function (the cycles counted locally are charged first).
  void leave() {
    sync();
    if (o_.overlay) {
      put("return;");
    } else {
      // Static code has to leave by the label and not by a return, because the code after "done"
      // undoes the g_psx_cyc_bb_defer increment made on entry.
      done_used_ = true;
      put("goto done;");
    }
  }

  bool game() const { return !o_.bios; }
  // Drops the three segment bits, so 0x80001234 and 0xA0001234 both give 0x1234.
  uint32_t phys(uint32_t a) const { return a & 0x1FFFFFFFu; }
  // A runtime entry point by name (static code) or through its slot (overlay).
  std::string callee(const char* stat, const char* ov) const { return o_.overlay ? ov : stat; }

  // Timing. A step's cycles are counted in a local (static code) or in the
  // library's counter (overlay) and charged before the next runtime call,
  // which is where anything can observe them; runtime calls also make the
  // pending load unknown again.
  void sync() { put(o_.overlay ? "ov_sync();" : "if (cyc) { psx_cyc_charge(cyc); cyc = 0; }"); }
  void called() { committed_ = false; }
  void fold() {
    // The local count goes first, so that its cycles are charged before the flush.
    sync();
    if (!o_.overlay) put("psx_cyc_batch_flush();");
  }
  void step(uint32_t mask);
  void fetch(uint32_t pc);
  // Callers fold the cycles first (each branch arm polls after the fold).
  void poll(const std::string& pc) {
    put(fmt::format("{}(ctx, {});", callee("psx_check_interrupts_at", "S->check_interrupts_at"), pc));
    called();
  }

  void block_prologue(uint32_t leader, uint32_t count);
  uint32_t block_length(uint32_t leader) const;
  void fetch_if_line(uint32_t pc, uint32_t leader);
  void instruction(const Insn& i);
  void alu(const Insn& i);
  void load(const Insn& i);
  void timed_load(const Insn& i, bool word, const std::string& addr);
  void store(const Insn& i);
  void muldiv(const Insn& i);
  void cop(const Insn& i);
  void transfer(const Insn& i, uint32_t leader);
  void leave_to(const std::string& target);
  void jump_to(uint32_t t);
  void continue_at(uint32_t addr);
  void fall_through(uint32_t next);
  void unsupported_at(uint32_t pc);
  // Interpreter fallback of an overlay for an access it cannot trap.
  void misaligned(uint32_t pc, uint32_t mask);

  const CodeImage& image_;
  const Function& f_;
  const EmitOptions& o_;
  std::vector<Piece> body_;
  std::set<uint32_t> gotos_;
  bool done_used_ = false;
  int indent_ = 1;
  bool committed_ = false;  // a step ran since the last runtime call: no load is pending
};

// One instruction's timing step, psx_cyc_step written out: absorb an
// outstanding load or count a cycle, end the overlap of the named registers,
// commit the pending load (nothing to commit right after another step).
void Emitter::step(uint32_t mask) {
  std::string clears;
  // Register 0 is skipped even if its bit is set. A mask of 0x120 clears load_stall[5] and
  // load_stall[8].
  for (uint32_t n = 1; n < 32; ++n) {
    if (mask >> n & 1) clears += fmt::format(" ctx->load_stall[{}] = 0;", n);
  }
  if (o_.overlay) {
    // The clears written out: a loop over the mask in every step would cost
    // more than the instruction it times.
    put("ov_count(ctx);" + clears + " ov_commit(ctx);");
    return;
  }
  // While the countdown of the current stall register runs, an instruction uses up one of its
  // cycles and adds none of its own; otherwise it costs one.
  put(fmt::format("{{ uint8_t* const cd = &ctx->load_stall[ctx->stall_reg]; if (*cd) --*cd; else ++cyc; }}{}",
                  clears));
  if (!committed_) {
    // 32 means that no load is pending. Committing it again is harmless, since 32 & 0x1F is 0 and
    // leaves stall_reg alone, but it writes load_stall[32], so that element must exist.
    put("{ const uint8_t p = ctx->pending_load_reg; ctx->load_stall[p] = (uint8_t)ctx->pending_load_latency; "
        "ctx->last_load_reg = p; ctx->stall_reg = (uint8_t)(ctx->stall_reg | (p & 0x1F)); "
        "ctx->pending_load_reg = 32; }");
    committed_ = true;
  }
}

// Fetch timing, psx_icache_fetch written out: a hit costs nothing.
void Emitter::fetch(uint32_t pc) {
  if (o_.overlay) {
    sync();
    put(fmt::format("S->icache_fetch(ctx, {});", hex(pc)));
    return;
  }
  // The index is the word's place within 4 KiB and the stored tag is the full address: 0x80012344
  // looks in slot 0x344 >> 2 = 209. The cycles are charged inside the if, so a hit does not pay
  // for that either.
  open(fmt::format("if (g_psx_icache_tv[{}] != {}) {{", (pc & 0xFFC) >> 2, hex(pc)));
  sync();
  put(fmt::format("psx_icache_fetch_miss(ctx, {});", hex(pc)));
  close();
}

// Counts the instructions the block will run, for the slice test and the instruction counter. It
// must stop where the loop in run() stops. Three plain instructions and a branch give 5, because
// the delay slot belongs to the block; an unsupported word is not counted.
uint32_t Emitter::block_length(uint32_t leader) const {
  uint32_t n = 0;
  for (uint32_t pc = leader;; pc += 4) {
    if (pc != leader && f_.block_at(pc)) return n;
    if (!f_.walked.count(pc)) return n;  // unsupported, or off the function
    const Insn i = decode(pc, image_.word(pc));
    ++n;
    if (has_delay_slot(i.op)) return n + 1;
    if (i.op == Op::kBreak) return n;
  }
}

void Emitter::block_prologue(uint32_t leader, uint32_t count) {
  // The label comes before the prologue, so a jump or a resume to this block also passes the slice
  // test, the counter and the first fetch.
  label(leader);
  if (game()) {
    if (o_.leaders) {
      sync();
      put(fmt::format("ls_at_leader({}, ctx);", hex(leader)));
    }
    if (o_.overlay) {
      sync();
      put(fmt::format("if (S->slice_block(ctx, {}, {}u, 0)) return;", hex(leader), count));
    } else {
      // The charge is inside the test, so code that is not being sliced pays for one comparison. A
      // nonzero result leaves before the block is counted or fetched.
      open("if (g_psx_precise_slice) {");
      sync();
      put(fmt::format("if (psx_slice_block_impl(ctx, {}, {}u, 0)) goto done;", hex(leader), count));
      close();
      done_used_ = true;
    }
  }
  if (!o_.overlay) put(fmt::format("g_psx_compiled_insns += {}u;", count));
  fetch(leader);
}

// Fetch timing at each 16-byte line a block enters; uncached code pays every
// instruction.
void Emitter::fetch_if_line(uint32_t pc, uint32_t leader) {
  // The leader is skipped because the prologue has fetched it. A cached block from 0x80010008 to
  // 0x80010014 is thus fetched at 0x80010008 and again at 0x80010010.
  if (pc != leader && ((pc & 15) == 0 || pc >= 0xA0000000u)) fetch(pc);
}

void Emitter::misaligned(uint32_t pc, uint32_t mask) {
  // The emitted test reads a local named a, which the caller must have declared in the same scope.
  // The mask is the access size less one: 1 for halves, 3 for words. The overlay arm leaves with
  // pc on this instruction, before the access is made.
  if (o_.overlay) {
    open(fmt::format("if (a & {}u) {{", mask));
    put(fmt::format("ctx->pc = {};", hex(pc)));
    leave();
    close();
  } else {
    open(fmt::format("if (a & {}u) {{", mask));
    sync();
    put(fmt::format("psx_unaligned_access(ctx, a, {});", hex(pc)));
    close();
  }
}

// Builds the target and the value as text first and writes them after the timing step. An
// instruction that targets r0 has an empty dst: it is still timed, and still tested for overflow
// where it can trap, but assigns nothing.
void Emitter::alu(const Insn& i) {
  const uint32_t w = i.word;
  const std::string rs = reg(i.rs), rtv = reg(i.rt);
  const uint32_t imm = f_imm(w), simm = f_simm(w);
  std::string dst, value;
  bool trap_add = false, trap_sub = false;
  std::string b;
  if (f_op(w) == 0) {
    dst = i.rd ? reg(i.rd) : "";
    b = rtv;
    switch (f_fn(w)) {
      case 0x00: value = fmt::format("{} << {}", rtv, i.sa); break;
      case 0x02: value = fmt::format("{} >> {}", rtv, i.sa); break;
      // The signed cast makes the shift copy the sign bit down; the plain >> above shifts in
      // zeros.
      case 0x03: value = fmt::format("(uint32_t)((int32_t){} >> {})", rtv, i.sa); break;
      // Only the low five bits of the register count, and in C a shift by 32 or more would be
      // undefined.
      case 0x04: value = fmt::format("{} << ({} & 31u)", rtv, rs); break;
      case 0x06: value = fmt::format("{} >> ({} & 31u)", rtv, rs); break;
      case 0x07: value = fmt::format("(uint32_t)((int32_t){} >> ({} & 31u))", rtv, rs); break;
      case 0x20: trap_add = true; value = fmt::format("{} + {}", rs, rtv); break;
      case 0x21: value = fmt::format("{} + {}", rs, rtv); break;
      case 0x22: trap_sub = true; value = fmt::format("{} - {}", rs, rtv); break;
      case 0x23: value = fmt::format("{} - {}", rs, rtv); break;
      case 0x24: value = fmt::format("{} & {}", rs, rtv); break;
      case 0x25: value = fmt::format("{} | {}", rs, rtv); break;
      case 0x26: value = fmt::format("{} ^ {}", rs, rtv); break;
      case 0x27: value = fmt::format("~({} | {})", rs, rtv); break;
      case 0x2A: value = fmt::format("(uint32_t)((int32_t){} < (int32_t){})", rs, rtv); break;
      case 0x2B: value = fmt::format("(uint32_t)({} < {})", rs, rtv); break;
    }
  } else {
    dst = i.rt ? rtv : "";
    b = hex(simm);
    switch (f_op(w)) {
      case 0x08: trap_add = true; value = fmt::format("{} + {}", rs, hex(simm)); break;
      case 0x09: value = fmt::format("{} + {}", rs, hex(simm)); break;
      case 0x0A: value = fmt::format("(uint32_t)((int32_t){} < (int32_t){})", rs, hex(simm)); break;
      // No unsigned value is below 0, so a zero immediate gives a constant instead of a comparison
      // that cannot be true.
      case 0x0B: value = simm ? fmt::format("(uint32_t)({} < {})", rs, hex(simm)) : "0u"; break;
      case 0x0C: value = fmt::format("{} & {}", rs, hex(imm)); break;
      case 0x0D: value = fmt::format("{} | {}", rs, hex(imm)); break;
      case 0x0E: value = fmt::format("{} ^ {}", rs, hex(imm)); break;
      case 0x0F: value = hex(imm << 16); break;
    }
  }
  step(i.mask);
  // An overlay has no trap entry: it computes as the interpreter does.
  if ((trap_add || trap_sub) && !o_.overlay) {
    open();
    // The operands are copied and the sum is held in s, so the target is written only after the
    // overflow test, even when it is also a source.
    put(fmt::format("const uint32_t a = {}, b = {}, s = {};", rs, b, trap_add ? "a + b" : "a - b"));
    // Addition overflows when the sum differs in sign from both operands: 0x7FFFFFFF + 1 gives s =
    // 0x80000000, and both XORs have bit 31 set. Subtraction overflows when the operands differ in
    // sign and the result differs from a, as in 0x80000000 - 1.
    open(fmt::format("if ({} >> 31) {{", trap_add ? "((s ^ a) & (s ^ b))" : "((a ^ b) & (a ^ s))"));
    sync();
    put(fmt::format("ctx->pc = {};", hex(i.pc)));
    put("psx_arith_overflow(ctx);");
    close();
    if (!dst.empty()) put(fmt::format("{} = s;", dst));
    close();
    return;
  }
  if (!dst.empty()) put(fmt::format("{} = {};", dst, value));
}

// psx_cyc_load_word/half written out for static code: the RAM path counts
// its cycles with the steps'; the bus path is called with them charged.
void Emitter::timed_load(const Insn& i, bool word, const std::string& addr) {
  // Any of these address bits means that the access is not to RAM: 0x80012340 masks to 0, while
  // 0x1F801070 masks to 0x1F800000. The emitted code stores its result in a local w that the
  // caller declares.
  open(fmt::format("if (PSX_UNLIKELY((g_ls_mode | g_ds_recording) != 0 || ({} & 0x1F800000u) != 0)) {{", addr));
  sync();
  put(fmt::format("w = {}(ctx, {}, {}u, {});", word ? "psx_cyc_load_word_slow" : "psx_cyc_load_half_slow", addr, i.rt,
                  hex(1u << i.rs)));
  close("} else {");
  ++indent_;
  // A load does not call step(), because its own counting is written here. With load delays
  // switched off, the RAM path adds no cycles at all.
  open("if (psx_cyc_load_delay_on()) {");
  put(fmt::format("{{ uint8_t* const cd = &ctx->load_stall[ctx->stall_reg]; if (*cd) --*cd; else ++cyc; }}{}",
                  i.rs ? fmt::format(" ctx->load_stall[{}] = 0;", i.rs) : std::string()));
  // A pending load to the same register is overtaken by this one, so its latency goes to slot 0
  // and does not stall the register.
  put(fmt::format("const uint8_t p = ctx->pending_load_reg == {}u ? 0 : ctx->pending_load_reg;", i.rt));
  put("ctx->load_stall[p] = (uint8_t)ctx->pending_load_latency;");
  put("ctx->last_load_reg = p;");
  put("ctx->load_stall[(p & 0x1F) | ctx->stall_reg] = 0;");
  put("ctx->stall_reg = 0;");
  put("ctx->pending_load_latency = 5;");
  // Bit 0x20 is set when no load was pending (32), and the load then costs 7 cycles. Directly
  // after another load, for example p = 4, it costs 5.
  put("cyc += (p & 0x20) ? 7u : 5u;");
  put(fmt::format("ctx->pending_load_reg = {}u;", i.rt));
  close();
  if (word) {
    put(fmt::format("memcpy(&w, g_psx_ram + ({} & 0x1FFFFFu), 4);", addr));
  } else {
    put("{ uint16_t h; memcpy(&h, g_psx_ram + (a & 0x1FFFFFu), 2); w = h; }");
  }
  close();
}

// The address is put in a local before the register is written, so a load may use its base as its
// target. Static words and halves take the inline path; bytes, and every overlay load, go through
// a runtime call further down.
void Emitter::load(const Insn& i) {
  const uint32_t op = f_op(i.word);
  const std::string mask = hex(1u << i.rs);
  open();
  put(fmt::format("const uint32_t a = {} + {};", reg(i.rs), hex(f_simm(i.word))));
  if (op == 0x21 || op == 0x25) misaligned(i.pc, 1);
  if (op == 0x23) misaligned(i.pc, 3);
  if (!o_.overlay && op != 0x20 && op != 0x24) {
    // Words and halves: the timed RAM load written out.
    put("uint32_t w;");
    // LWL and LWR read the aligned word around the address and have no alignment test.
    const bool merge = op == 0x22 || op == 0x26;
    timed_load(i, op != 0x21 && op != 0x25, merge ? "(a & ~3u)" : "a");
    std::string value;
    switch (op) {
      case 0x21: value = "(uint32_t)(int32_t)(int16_t)(uint16_t)w"; break;
      case 0x25: value = "w & 0xFFFFu"; break;
      case 0x22:
        // With a & 3 = 1, r = 0x11223344 and w = 0xAABBCCDD, this keeps 0x3344 and puts 0xCCDD
        // above it, giving 0xCCDD3344.
        value = fmt::format("({} & (0x00FFFFFFu >> 8 * (a & 3u))) | (w << (24 - 8 * (a & 3u)))", reg(i.rt));
        break;
      case 0x26:
        // The mirror case: the same numbers keep the top byte 0x11 and give 0x11AABBCC.
        value = fmt::format("({} & ~(0xFFFFFFFFu >> 8 * (a & 3u))) | (w >> 8 * (a & 3u))", reg(i.rt));
        break;
      default: value = "w"; break;
    }
    // A load into r0 still makes its access and its timing; only the result is dropped.
    put(i.rt ? fmt::format("{} = {};", reg(i.rt), value) : std::string("(void)w;"));
    close();
    // The load has just left its register pending, so the next step must write out the commit.
    called();
    return;
  }
  if (o_.overlay) {
    // An overlay's loads all go through the runtime's timed slots: a RAM load
    // there reads no time, so the library's cycles are charged only before a
    // load off RAM (the slots' own RAM test).
    open("if (PSX_UNLIKELY((a & 0x1F800000u) != 0 || a >= 0xC0000000u)) {");
    sync();
    close();
  } else {
    sync();
  }
  std::string call;
  switch (op) {
    case 0x20: case 0x24:
      call = fmt::format("{}(ctx, a, {}u, {})", callee("psx_cyc_load_byte", "S->load_byte"), i.rt, mask);
      break;
    case 0x21: case 0x25:
      call = fmt::format("S->load_half(ctx, a, {}u, {})", i.rt, mask);
      break;
    case 0x23:
      call = fmt::format("S->load_word(ctx, a, {}u, {})", i.rt, mask);
      break;
    default:  // LWL, LWR merge into the register's current value
      call = fmt::format("{}(ctx, a, {}, {}u, {})", op == 0x22 ? "ov_lwl" : "ov_lwr", reg(i.rt), i.rt, mask);
      break;
  }
  std::string value;
  switch (op) {
    case 0x20: value = fmt::format("(uint32_t)(int32_t)(int8_t)(uint8_t){}", call); break;
    case 0x24: value = fmt::format("{} & 0xFFu", call); break;
    case 0x21: value = fmt::format("(uint32_t)(int32_t)(int16_t)(uint16_t){}", call); break;
    case 0x25: value = fmt::format("{} & 0xFFFFu", call); break;
    default: value = call; break;
  }
  put(i.rt ? fmt::format("{} = {};", reg(i.rt), value) : fmt::format("(void)({});", value));
  close();
  called();
}

void Emitter::store(const Insn& i) {
  const uint32_t op = f_op(i.word);
  const std::string v = reg(i.rt);
  // A store takes the ordinary step, because it leaves no register of its own pending.
  step(i.mask);
  open();
  put(fmt::format("const uint32_t a = {} + {};", reg(i.rs), hex(f_simm(i.word))));
  if (op == 0x29) misaligned(i.pc, 1);
  if (op == 0x2B) misaligned(i.pc, 3);
  sync();  // a store may reach I/O, which folds the cycles first
  if (!o_.overlay) put(fmt::format("g_debug_last_store_pc = {};", hex(i.pc)));
  switch (op) {
    case 0x28: put(fmt::format("ctx->write_byte(a, {} & 0xFFu);", v)); break;
    case 0x29: put(fmt::format("ctx->write_half(a, {} & 0xFFFFu);", v)); break;
    case 0x2B: put(fmt::format("ctx->write_word(a, {});", v)); break;
    // The unaligned stores get the whole register and the raw address; the merge is done in the
    // helper.
    case 0x2A: put(fmt::format("{}(ctx, a, {});", callee("psx_swl", "ov_swl"), v)); break;
    default: put(fmt::format("{}(ctx, a, {});", callee("psx_swr", "ov_swr"), v)); break;
  }
  close();
  called();
}

// Multiplier readiness is compared with the folded cycle count, which the
// interpreter keeps current at every instruction: the batch is folded before
// the unit is started or waited for.
void Emitter::muldiv(const Insn& i) {
  const uint32_t fn = f_fn(i.word);
  const std::string a = reg(i.rs), b = reg(i.rt);
  step(i.mask);
  open();
  if (fn == 0x18 || fn == 0x19) {
    if (fn == 0x18) {
      // Widening both factors as signed values gives the right high half: -1 times 1 leaves
      // 0xFFFFFFFF in both lo and hi.
      put(fmt::format("const int64_t p = (int64_t)(int32_t){} * (int64_t)(int32_t){};", a, b));
    } else {
      put(fmt::format("const uint64_t p = (uint64_t){} * (uint64_t){};", a, b));
    }
    put(fmt::format("const uint32_t operand = {};", a));
    put("ctx->lo = (uint32_t)p;");
    put("ctx->hi = (uint32_t)((uint64_t)p >> 32);");
    fold();
    // The latency is worked out from the rs operand alone.
    put(fmt::format("{}(ctx, {}(operand));", callee("psx_muldiv_set", "S->muldiv_set"),
                    fn == 0x18 ? callee("psx_mult_latency_s", "S->mult_latency_s")
                               : callee("psx_mult_latency_u", "S->mult_latency_u")));
  } else {
    if (fn == 0x1A) {
      put(fmt::format("const int32_t n = (int32_t){}, d = (int32_t){};", a, b));
      // A zero divisor gives fixed results instead of C's undefined division: -7 / 0 leaves lo = 1
      // and hi = 0xFFFFFFF9.
      open("if (d == 0) {");
      put("ctx->lo = n >= 0 ? 0xFFFFFFFFu : 1u;");
      put("ctx->hi = (uint32_t)n;");
      // This quotient does not fit in 32 signed bits, which is undefined in C and faults on some
      // hosts, so the results are written as constants.
      close("} else if (n == INT32_MIN && d == -1) {");
      ++indent_;
      put("ctx->lo = 0x80000000u;");
      put("ctx->hi = 0;");
      close("} else {");
      ++indent_;
      // C truncates toward zero, as the guest does: -7 / 2 gives -3 with remainder -1.
      put("ctx->lo = (uint32_t)(n / d);");
      put("ctx->hi = (uint32_t)(n % d);");
      close();
    } else {
      put(fmt::format("const uint32_t n = {}, d = {};", a, b));
      put("ctx->lo = d ? n / d : 0xFFFFFFFFu;");
      put("ctx->hi = d ? n % d : n;");
    }
    // lo and hi already hold the final values here; what is still to come is only the time at
    // which the unit counts as ready.
    fold();
    put(fmt::format("{}(ctx, 37u);", callee("psx_muldiv_set", "S->muldiv_set")));
  }
  close();
  called();
}

// Coprocessor transfers and GTE commands; GTE readiness is compared with the
// folded count as the multiplier's is.
void Emitter::cop(const Insn& i) {
  const std::string rtv = reg(i.rt);
  switch (i.op) {
    case Op::kMfc0:
      // The transferred register commits at the next step, as a load's does.
      step(0);
      if (i.rt) put(fmt::format("{} = ctx->cop0[{}];", rtv, i.rd));
      // With zero latency the commit records the register but adds no stall. called() makes sure
      // that the next step emits that commit.
      put(fmt::format("ctx->pending_load_reg = {}u;", i.rt));
      put("ctx->pending_load_latency = 0;");
      called();
      return;
    case Op::kMtc0:
      step(0);
      if (i.rd == 13) {  // only the software interrupt bits of Cause are writable
        put(fmt::format("ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | ({} & 0x300u);", rtv));
      } else {
        put(fmt::format("ctx->cop0[{}] = {};", i.rd, rtv));
      }
      // No runtime call was made, so committed_ stays valid and the next step can still leave out
      // its commit.
      return;
    case Op::kCop2:
      step(0);
      fold();
      put(fmt::format("{}(ctx, {});", callee("gte_execute", "S->gte_execute"), hex(i.word)));
      break;
    case Op::kMfc2:
    case Op::kCfc2:
      step(0);
      fold();
      // The wait comes before the read and is told the target register. The read itself is emitted
      // even when that register is r0.
      put(fmt::format("{}(ctx, {}u);", callee("psx_gte_read", "S->gte_read"), i.rt));
      open();
      put(fmt::format("const uint32_t v = {}(ctx, {}u);",
                      i.op == Op::kMfc2 ? callee("gte_read_data", "S->gte_read_data")
                                        : callee("gte_read_ctrl", "S->gte_read_ctrl"),
                      i.rd));
      put(i.rt ? fmt::format("{} = v;", rtv) : std::string("(void)v;"));
      close();
      break;
    case Op::kMtc2:
    case Op::kCtc2:
      step(0);
      fold();
      // The wait comes before the write, so a command still running is waited for before its
      // registers change.
      put(fmt::format("{}(ctx);", callee("psx_gte_stall", "S->gte_stall")));
      put(fmt::format("{}(ctx, {}u, {});",
                      i.op == Op::kMtc2 ? callee("gte_write_data", "S->gte_write_data")
                                        : callee("gte_write_ctrl", "S->gte_write_ctrl"),
                      i.rd, rtv));
      break;
    case Op::kLwc2:
      step(0);
      open();
      put(fmt::format("const uint32_t a = {} + {};", reg(i.rs), hex(f_simm(i.word))));
      fold();
      put(fmt::format("{}(ctx);", callee("psx_gte_stall", "S->gte_stall")));
      // The memory read is the argument of the register write, so it runs after the stall and
      // before the GTE register changes.
      put(fmt::format("{}(ctx, {}u, {}(ctx, a));", callee("gte_write_data", "S->gte_write_data"), i.rt,
                      callee("psx_cyc_lwc2_read", "S->lwc2_read")));
      close();
      break;
    case Op::kSwc2:
      step(0);
      open();
      put(fmt::format("const uint32_t a = {} + {};", reg(i.rs), hex(f_simm(i.word))));
      fold();
      put(fmt::format("{}(ctx);", callee("psx_gte_stall", "S->gte_stall")));
      if (!o_.overlay) put(fmt::format("g_debug_last_store_pc = {};", hex(i.pc)));
      put(fmt::format("ctx->write_word(a, {}(ctx, {}u));", callee("gte_read_data", "S->gte_read_data"), i.rt));
      // Follows the memory write and gets the same address and GTE register number.
      put(fmt::format("{}(a, {}u);", callee("gte_precision_store_word", "S->gte_precision_store_word"), i.rt));
      close();
      break;
    default:
      return;
  }
  called();
}

// One instruction that does not transfer control.
void Emitter::instruction(const Insn& i) {
  put(fmt::format("/* {:08X}: {:08X} */", i.pc, i.word));
  switch (i.op) {
    case Op::kAlu: alu(i); break;
    case Op::kLoad: load(i); break;
    case Op::kStore: store(i); break;
    case Op::kMulDiv: muldiv(i); break;
    case Op::kMoveFrom:
      step(i.mask);
      // The value can be copied before the wait because hi and lo are set at once by the multiply
      // or divide; the stall only spends the time.
      if (i.rd) put(fmt::format("{} = ctx->{};", reg(i.rd), f_fn(i.word) == 0x10 ? "hi" : "lo"));
      fold();
      put(fmt::format("{}(ctx);", callee("psx_muldiv_stall", "S->muldiv_stall")));
      called();
      break;
    case Op::kMoveTo:
      step(i.mask);
      // Writes the register without touching the unit's readiness, so no fold or call is needed.
      put(fmt::format("ctx->{} = {};", f_fn(i.word) == 0x11 ? "hi" : "lo", reg(i.rs)));
      break;
    case Op::kSyscall:
      step(0);
      sync();
      // pc is set before the call so that the handler knows which instruction trapped. A nonzero
      // result leaves the function; zero goes on with the next instruction, which analysis made a
      // block start.
      put(fmt::format("ctx->pc = {};", hex(i.pc)));
      open(fmt::format("if ({}(ctx, r[2])) {{", callee("psx_syscall", "S->syscall")));
      leave();
      close();
      called();
      break;
    case Op::kBreak:
      step(0);
      sync();
      // The break code is the 20-bit field above the function bits: the word 0x0007000D gives
      // 0x1C00.
      put(fmt::format("psx_break(ctx, {}, {});", hex((i.word >> 6) & 0xFFFFF), hex(i.pc)));
      break;
    default:
      cop(i);
      break;
  }
}

void Emitter::leave_to(const std::string& target) {
  // Callers must have folded the cycles. pc is written after the poll, so it holds the target on
  // exit whatever the poll left there.
  poll(target);
  put(fmt::format("ctx->pc = {};", target));
  leave();
}

// A branch or J to t: a block of this function, else out through pc.
void Emitter::jump_to(uint32_t t) {
  // A goto needs a label, and labels are written only where block_at() holds. The poll on both
  // arms means that a loop inside one function still checks for interrupts on each pass.
  if (f_.owns(t) && f_.block_at(t)) {
    poll(hex(t));
    put(go(t));
  } else {
    leave_to(hex(t));
  }
}

// Control goes on at addr after a branch arm (flushed and polled already).
void Emitter::continue_at(uint32_t addr) {
  if (f_.owns(addr) && f_.block_at(addr)) {
    // There is no poll here because the caller has just made one for this address. At the span's
    // end fall_through() may call the next function; any other address leaves through pc.
    put(go(addr));
  } else if (addr == f_.span_end) {
    fall_through(addr);
  } else {
    put(fmt::format("ctx->pc = {};", hex(addr)));
    leave();
  }
}

// Off the function's end into the next: a direct call while its text is
// intact, else through pc.
void Emitter::fall_through(uint32_t next) {
  sync();
  if (game() && o_.emitted && o_.emitted->count(next)) {
    // The test runs each time, at run time, because the guest may have overwritten the next
    // function's code since it was translated.
    open(fmt::format("if ({}({})) {{", callee("psx_game_text_native_ok", "S->game_text_native_ok"), hex(next)));
    // A function takes a nonzero pc as a place to resume, so it is zeroed to make the callee start
    // at its top. After the call, pc is left as the callee set it.
    put("ctx->pc = 0;");
    put(fmt::format("{}(ctx);", function_name(o_, next)));
    close("} else {");
    ++indent_;
    put(fmt::format("ctx->pc = {};", hex(next)));
    close();
  } else {
    put(fmt::format("ctx->pc = {};", hex(next)));
  }
  leave();
}

void Emitter::unsupported_at(uint32_t pc) {
  // The options must match those used in the analysis, or a word listed as unsupported could come
  // back without a reason.
  const char* why = unsupported_reason(image_, pc, AnalysisOptions{!o_.overlay});
  put(fmt::format("/* {:08X}: {:08X} left to the interpreter: {} */", pc, image_.word(pc), why ? why : "?"));
  // No step is emitted for the instruction itself; the cycles so far are folded and pc points at
  // it. For a branch refused because of its delay slot, that is the branch's own address.
  fold();
  put(fmt::format("ctx->pc = {};", hex(pc)));
  leave();
}

// Emits a branch or jump together with its delay slot. The order matters: read the condition or
// target, time the instruction, write the link, run the slot, fold the cycles, then move control.
// Analysis has already made sure that the slot is in the image and is not itself a jump.
void Emitter::transfer(const Insn& i, uint32_t leader) {
  put(fmt::format("/* {:08X}: {:08X} */", i.pc, i.word));
  const Insn d = decode(i.pc + 4, image_.word(i.pc + 4));
  const auto delay_slot = [&] {
    fetch_if_line(d.pc, leader);
    // unsupported_reason() accepts an RFE only in the slot of a JR, so no other transfer gets here
    // with one.
    if (d.op == Op::kRfe) {
      put(fmt::format("/* {:08X}: {:08X} */", d.pc, d.word));
      step(0);
      put("ctx->cop0[12] = (ctx->cop0[12] & ~0x3Fu) | ((ctx->cop0[12] >> 2) & 0xFu);");
      sync();
      put(fmt::format("{}();", callee("psx_rfe_mark_escape", "S->rfe_mark_escape")));
    } else {
      instruction(d);
    }
  };
  const uint32_t ret = i.pc + 8;
  open();
  switch (i.op) {
    case Op::kBranch: {
      const std::string a = reg(i.rs), b = reg(i.rt);
      std::string cond;
      switch (f_op(i.word)) {
        // Comparing a register with itself has a known result, so BEQ r0, r0 becomes a constant 1
        // and acts as a plain jump.
        case 0x04: cond = i.rs == i.rt ? "1" : fmt::format("{} == {}", a, b); break;
        case 0x05: cond = i.rs == i.rt ? "0" : fmt::format("{} != {}", a, b); break;
        case 0x06: cond = fmt::format("(int32_t){} <= 0", a); break;
        case 0x07: cond = fmt::format("(int32_t){} > 0", a); break;
        // In this group bit 0 of the rt field picks the test: clear for below zero, set for zero
        // or above.
        default: cond = fmt::format("(int32_t){} {} 0", a, (i.rt & 1) ? ">=" : "<"); break;
      }
      const uint32_t t = direct_target(i);
      // Taken from the registers before the slot runs, because the slot may change them, as when a
      // loop counter is lowered there.
      put(fmt::format("const int taken = {};", cond));
      step(i.mask);
      // The link is written whether or not the branch is taken. It comes after the condition,
      // which may test r31, and before the slot, which may read it.
      if (branch_links(i)) put(fmt::format("r[31] = {};", hex(ret)));
      delay_slot();
      fold();
      open("if (taken) {");
      if (branch_links(i)) {
        // A linking branch is a call, so it leaves through pc even if the target has a block in
        // this function.
        leave_to(hex(t));
      } else {
        jump_to(t);
      }
      close();
      poll(hex(ret));
      continue_at(ret);
      break;
    }
    case Op::kJump: {
      step(0);
      delay_slot();
      fold();
      jump_to(direct_target(i));
      break;
    }
    case Op::kJal:
      step(i.mask);
      put(fmt::format("r[31] = {};", hex(ret)));
      delay_slot();
      fold();
      // Guest calls are not C calls. The function ends with pc at the callee, and is entered again
      // at the return address when the guest jumps back to it.
      leave_to(hex(direct_target(i)));
      break;
    case Op::kJr:
    case Op::kJalr:
      // Read first, because both the link and the delay slot may overwrite the register: a JALR
      // may link into its own source, and a JR's slot may change r31.
      put(fmt::format("const uint32_t target = {};", reg(i.rs)));
      step(i.mask);
      // The link register is rd; a JALR naming r0 links r31 as the interpreter does.
      if (i.op == Op::kJalr) put(fmt::format("{} = {};", reg(i.rd ? i.rd : 31), hex(ret)));
      delay_slot();
      fold();
      leave_to("target");
      break;
    default:
      break;
  }
  close();
}

std::string Emitter::run() {
  const std::string name = function_name(o_, f_.start);
  const uint32_t start_key = o_.bios ? phys(f_.start) : f_.start;

  // Interior entries the function resumes at: its table entries (static),
  // or every block start (an overlay is entered wherever its ranges allow).
  std::vector<uint32_t> resumes;
  if (o_.overlay) {
    for (uint32_t l : f_.leaders) {
      if (f_.walked.count(l) || f_.unsupported.count(l)) resumes.push_back(l);
    }
  } else {
    for (uint32_t e : f_.entries) resumes.push_back(e);
  }

  // The set gives the leaders in ascending order, so a block that runs into the next one needs no
  // goto: its text simply follows.
  for (auto it = f_.leaders.begin(); it != f_.leaders.end(); ++it) {
    const uint32_t leader = *it;
    // Some leaders have no code, such as one past a SYSCALL at the end of the image.
    if (!f_.block_at(leader)) continue;
    if (f_.unsupported.count(leader)) {
      // An unsupported leader gets a label but no prologue, so nothing is counted or fetched for a
      // block that does not run here.
      label(leader);
      unsupported_at(leader);
      continue;
    }
    block_prologue(leader, block_length(leader));
    for (uint32_t pc = leader;; pc += 4) {
      // Tested before anything is decoded, so running off the span ends in a fall-through and not
      // in the next function's code.
      if (!f_.owns(pc) || !image_.has(pc)) {
        fall_through(pc);
        break;
      }
      if (pc != leader && f_.block_at(pc)) break;  // straight into the next block
      if (f_.unsupported.count(pc)) {
        unsupported_at(pc);
        break;
      }
      fetch_if_line(pc, leader);
      const Insn i = decode(pc, image_.word(pc));
      if (has_delay_slot(i.op)) {
        // The transfer has emitted its delay slot too, so the walk stops here and the slot is not
        // written twice.
        transfer(i, leader);
        break;
      }
      instruction(i);
      if (i.op == Op::kBreak) break;
    }
  }

  std::string out;
  out += fmt::format("void {}(CPUState* ctx) {{\n", name);
  out += "  uint32_t* const r = ctx->gpr;\n";
  out += "  (void)r;\n";
  if (!o_.overlay) {
    out += "  uint32_t cyc = 0; /* counted since the last runtime call */\n";
    // Paired with the decrement at the end. Functions can nest through fall_through(), and only
    // the one that brings the counter back to zero flushes the batch.
    out += "  ++g_psx_cyc_bb_defer;\n";
  }
  if (o_.bios) out += fmt::format("  g_psx_last_fn_entry = {};\n", hex(start_key));
  if (resumes.empty() && !o_.overlay) {
    out += "  if (ctx->pc) ctx->pc = 0;  /* no interior entries: from the top */\n";
  } else {
    // A nonzero pc asks to resume at that address and zero means the top. It is cleared before the
    // jump, so that it is not taken for a resume address again.
    out += "  if (ctx->pc) {\n";
    out += "    const uint32_t resume = ctx->pc;\n";
    out += "    ctx->pc = 0;\n";
    out += "    switch (resume) {\n";
    for (uint32_t e : resumes) {
      // Static code reaches its top through the default case. An overlay's default case reports a
      // bad entry, so there the start needs a row of its own.
      if (e == f_.start && !o_.overlay) continue;
      // go() also records the address, which is why the switch is built before the loop below
      // decides which labels to print.
      out += fmt::format("      case {}: {}\n", hex(e), go(e));
    }
    if (o_.overlay) {
      out += "      default:\n";
      out += "        ov_sync();\n";
      out += fmt::format("        S->native_bad_entry(ctx, {}, resume);\n", hex(f_.start));
      out += "        return;\n";
    } else {
      out += "      default: break;\n";
    }
    out += "    }\n";
    out += "  }\n";
  }
  // Placed after the switch, so a resume that finds its row jumps past it, whereas the BIOS form
  // above is set on each entry.
  if (game() && !o_.overlay) out += fmt::format("  g_psx_last_fn_entry = {};\n", hex(f_.start));
  for (const Piece& p : body_) {
    if (p.label) {
      // A label that no goto names is dropped, and the code before it simply runs on.
      if (gotos_.count(p.addr)) out += fmt::format("L_{:08X}:\n", p.addr);
      continue;
    }
    out += p.text;
    out += '\n';
  }
  if (!o_.overlay) {
    if (done_used_) out += "done:\n";
    out += "  if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();\n";
  }
  out += "}\n";
  return out;
}

}  // namespace

// The definition and the direct call in fall_through() both take their name from here, so they
// agree. BIOS names use the physical address: 0xBFC00000 ends in 1FC00000.
std::string function_name(const EmitOptions& options, uint32_t start) {
  return fmt::format("{}{:08X}", options.prefix, options.bios ? start & 0x1FFFFFFFu : start);
}

std::string emit_function(const CodeImage& image, const Function& f, const EmitOptions& options) {
  return Emitter(image, f, options).run();
}

// C text that has to stand before the overlay functions, since they use its S, ov_sync and the
// other helpers. overlay_init must run before any of them, because S is null until then. ov_sync
// clears the counter before it calls out, so a nested sync does not charge the same cycles twice.
// The keep and shift tables are indexed by the low two address bits, and for loads give the same
// merge as the expressions in Emitter::load().
std::string overlay_prelude() {
  return R"(#define PSX_OVERLAY_LIBRARY 1
#include "psx_overlay_abi.h"

static const OverlayRuntimeServices* S;
static uint32_t s_cyc; /* cycles not yet charged through slot 3 */

int32_t overlay_abi(void) { return PSX_OVERLAY_ABI_VERSION; }
void overlay_init(const OverlayRuntimeServices* services) { S = services; }

static void ov_sync(void) {
  if (s_cyc) {
    const uint32_t c = s_cyc;
    s_cyc = 0;
    S->advance_cycles(c);
  }
}

void overlay_flush_cycles(void) { ov_sync(); }

/* One instruction's timing step, around the clears that end the overlap of
 * the registers it names: absorb an outstanding load or count a cycle; then
 * commit the pending load. */
static inline void ov_count(CPUState* ctx) {
  uint8_t* countdown = &ctx->load_stall[ctx->stall_reg];
  if (*countdown != 0) {
    --*countdown;
  } else {
    ++s_cyc;
  }
}

static inline void ov_commit(CPUState* ctx) {
  uint8_t pending;
  pending = ctx->pending_load_reg;
  ctx->load_stall[pending] = (uint8_t)ctx->pending_load_latency;
  ctx->last_load_reg = pending;
  ctx->stall_reg = (uint8_t)(ctx->stall_reg | (pending & 0x1F));
  ctx->pending_load_reg = 32;
}

/* Unaligned loads: the aligned word through the timed load slot. */
static uint32_t ov_lwl(CPUState* ctx, uint32_t a, uint32_t cur, uint32_t rt, uint32_t mask) {
  static const uint32_t keep[4] = {0x00FFFFFFu, 0x0000FFFFu, 0x000000FFu, 0u};
  static const uint8_t shift[4] = {24, 16, 8, 0};
  const uint32_t w = S->load_word(ctx, a & ~3u, rt, mask);
  return (cur & keep[a & 3u]) | (w << shift[a & 3u]);
}

static uint32_t ov_lwr(CPUState* ctx, uint32_t a, uint32_t cur, uint32_t rt, uint32_t mask) {
  static const uint32_t keep[4] = {0u, 0xFF000000u, 0xFFFF0000u, 0xFFFFFF00u};
  static const uint8_t shift[4] = {0, 8, 16, 24};
  const uint32_t w = S->load_word(ctx, a & ~3u, rt, mask);
  return (cur & keep[a & 3u]) | (w >> shift[a & 3u]);
}

/* Unaligned stores: the aligned word read untimed, merged, written. */
static void ov_swl(CPUState* ctx, uint32_t a, uint32_t v) {
  static const uint32_t keep[4] = {0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u, 0u};
  static const uint8_t shift[4] = {24, 16, 8, 0};
  const uint32_t w = ctx->read_word(a & ~3u);
  ctx->write_word(a & ~3u, (w & keep[a & 3u]) | (v >> shift[a & 3u]));
}

static void ov_swr(CPUState* ctx, uint32_t a, uint32_t v) {
  static const uint32_t keep[4] = {0u, 0x000000FFu, 0x0000FFFFu, 0x00FFFFFFu};
  static const uint8_t shift[4] = {0, 8, 16, 24};
  const uint32_t w = ctx->read_word(a & ~3u);
  ctx->write_word(a & ~3u, (w & keep[a & 3u]) | (v << shift[a & 3u]));
}
)";
}

}  // namespace psxtrans
