/*
 * Splits a guest code image into functions and sorts the words of each into walked instructions,
 * delay slots and words left to the interpreter. analyze() runs in rounds: explore() walks each
 * known start inside its span and reports call targets and outside entries in a Reach, and these
 * feed the next round. A new start shortens the span before it, so a round's result holds only if
 * that round found nothing new. unsupported_reason() decides where a walk must stop, and the
 * emitter asks it again for the wording.
 */
#include "tools/psxtrans/analysis.h"

#include <algorithm>
#include <cstring>

namespace psxtrans {

uint32_t CodeImage::word(uint32_t addr) const {
  uint32_t w = 0;
  // An address outside the image, or a misaligned one, reads as 0, so callers that must tell the
  // two apart test has() first. The bytes are copied in host order.
  if (has(addr)) std::memcpy(&w, bytes.data() + (addr - base), 4);
  return w;
}

std::set<uint32_t> Function::covered() const {
  std::set<uint32_t> all = walked;
  all.insert(delay_slots.begin(), delay_slots.end());
  return all;
}

const Function* Program::owner(uint32_t addr) const {
  // Finds the first function that starts after addr and steps back one. This needs functions
  // sorted by start, which analyze() gets from iterating a set.
  auto it = std::upper_bound(functions.begin(), functions.end(), addr,
                             [](uint32_t a, const Function& f) { return a < f.start; });
  if (it == functions.begin()) return nullptr;
  --it;
  return it->owns(addr) ? &*it : nullptr;
}

const Function* Program::at(uint32_t start) const {
  const Function* f = owner(start);
  return f && f->start == start ? f : nullptr;
}

const char* unsupported_reason(const CodeImage& image, uint32_t addr, const AnalysisOptions& options) {
  const Insn i = decode(addr, image.word(addr));
  if (i.op == Op::kUnsupported) return "unknown instruction";
  if (i.op == Op::kBreak && !options.traps) return "BREAK has no trap entry here";
  // An RFE reached as an instruction of its own is refused; the one accepted place is checked
  // below, where i is the JR and d the RFE.
  if (i.op == Op::kRfe) return "RFE outside the delay slot of a JR";
  if (!has_delay_slot(i.op)) return nullptr;
  // The slot has to be in the image but not in the same function, so a pair may straddle the next
  // start.
  if (!image.has(addr + 4)) return "delay slot outside the code";
  const Insn d = decode(addr + 4, image.word(addr + 4));
  if (has_delay_slot(d.op)) return "jump in a delay slot";
  if (d.op == Op::kUnsupported) return "unknown instruction in a delay slot";
  if (d.op == Op::kSyscall || d.op == Op::kBreak) return "trap in a delay slot";
  if (d.op == Op::kRfe && i.op != Op::kJr) return "RFE outside the delay slot of a JR";
  return nullptr;
}

namespace {

// What exploring one function found beyond it.
struct Reach {
  std::set<uint32_t> calls;    // new function starts
  std::set<uint32_t> entries;  // return addresses and targets from outside
};

void explore(const CodeImage& image, const AnalysisOptions& options, Function& f, const std::set<uint32_t>& entries,
             Reach& reach) {
  std::vector<uint32_t> work{f.start};
  // Starting the search at f.start + 1 keeps the start itself out of the interior entries.
  for (auto it = entries.lower_bound(f.start + 1); it != entries.end() && *it < f.span_end; ++it) {
    f.entries.insert(*it);
    work.push_back(*it);
  }
  const auto branch_to = [&](uint32_t t) {
    if (f.owns(t)) {
      f.leaders.insert(t);
      work.push_back(t);
    } else {
      reach.entries.insert(t);
    }
  };
  while (!work.empty()) {
    const uint32_t a = work.back();
    work.pop_back();
    // Walked and unsupported words are skipped, which is what ends the walk of a loop.
    if (!image.has(a) || f.walked.count(a) || f.unsupported.count(a)) continue;
    f.leaders.insert(a);
    for (uint32_t pc = a; f.owns(pc) && image.has(pc) && !f.walked.count(pc); pc += 4) {
      if (unsupported_reason(image, pc, options)) {
        f.unsupported.insert(pc);
        break;
      }
      const Insn i = decode(pc, image.word(pc));
      f.walked.insert(pc);
      if (has_delay_slot(i.op)) {
        f.delay_slots.insert(pc + 4);
        switch (i.op) {
          case Op::kBranch:
            if (branch_links(i)) {
              reach.calls.insert(direct_target(i));
              // The callee comes back through pc, so the return address is an entry from outside,
              // besides being the target of the untaken branch below.
              reach.entries.insert(pc + 8);
            } else {
              branch_to(direct_target(i));
            }
            branch_to(pc + 8);
            break;
          case Op::kJump:
            branch_to(direct_target(i));
            break;
          case Op::kJal:
            reach.calls.insert(direct_target(i));
            // The walk stops at a JAL. A JAL at 0x80010010 reports 0x80010018, and the code there
            // is walked in the next round, as an entry.
            reach.entries.insert(pc + 8);
            break;
          case Op::kJalr:
            reach.entries.insert(pc + 8);
            break;
          default:
            break;
        }
        break;
      }
      if (i.op == Op::kBreak) break;
      if (i.op == Op::kSyscall) f.leaders.insert(pc + 4);  // the handler ran: fetch again
    }
  }
}

}  // namespace

Program analyze(const CodeImage& image, const std::vector<uint32_t>& seeds, const AnalysisOptions& options) {
  std::set<uint32_t> starts;
  for (uint32_t s : seeds) {
    if (image.has(s)) starts.insert(s);
  }
  std::set<uint32_t> entries;
  // Both sets only grow and hold nothing but words of the image, so the rounds come to an end.
  // Functions are rebuilt from nothing each time because a new start changes the spans.
  for (;;) {
    Program p;
    Reach reach;
    for (auto it = starts.begin(); it != starts.end(); ++it) {
      Function f;
      f.start = *it;
      const auto next = std::next(it);
      f.span_end = next != starts.end() ? *next : image.end();
      explore(image, options, f, entries, reach);
      p.functions.push_back(std::move(f));
    }
    bool grew = false;
    for (uint32_t c : reach.calls) {
      if (image.has(c) && starts.insert(c).second) grew = true;
    }
    for (uint32_t e : reach.entries) {
      if (image.has(e) && !starts.count(e) && entries.insert(e).second) grew = true;
    }
    if (!grew) return p;
  }
}

}  // namespace psxtrans
