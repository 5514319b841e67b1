#include "runtime/interp/lockstep.h"

#include "runtime/interp/text_append.h"

// Nothing in this build records a segment: the generated code carries no
// block-leader calls and no overlay is shadow-compared, so the mode stays 0,
// the hooks pass values through and both reports read "none".

extern "C" {

int g_ls_mode = 0;
int32_t g_ls_replay_active = 0;
int32_t g_ls_suppress_record = 0;
int32_t g_ls_dirty_observe = 0;

}  // extern "C"

namespace {
int s_block_window[2] = {0, 0};
int s_func_window[2] = {0, 0};
int s_block_record_only = 0;
int s_func_record_only = 0;
}  // namespace

extern "C" uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) { return value; }

extern "C" void ls_write_hook(uint32_t, uint32_t, uint32_t) {}

extern "C" void ls_note_exception_entry(void) {}

extern "C" void ls_suppress_begin(void) { ++g_ls_suppress_record; }

extern "C" void ls_suppress_end(void) {
  if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

extern "C" int ls_shadow_record_begin(void) { return 0; }

extern "C" int ls_shadow_record_end(uint32_t*, int*) { return 0; }

extern "C" int ls_shadow_replay_begin(void) { return 0; }

extern "C" int ls_shadow_replay_end(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*,
                                    uint32_t*) {
  return 0;
}

extern "C" void ls_shadow_abort(void) {
  g_ls_mode = 0;
  g_ls_replay_active = 0;
}

extern "C" void ls_set_window(int first, int last) {
  s_block_window[0] = first;
  s_block_window[1] = last;
}

extern "C" void ls_set_record_only(int flag) { s_block_record_only = flag; }

extern "C" void ls_func_set_window(int first, int last) {
  s_func_window[0] = first;
  s_func_window[1] = last;
}

extern "C" void ls_func_set_record_only(int flag) { s_func_record_only = flag; }

extern "C" void ls_at_leader(uint32_t, CPUState*) {}

extern "C" void ls_func_enter(uint32_t, CPUState*) {}

extern "C" void ls_func_exit(uint32_t, CPUState*, int) {}

extern "C" int ls_get_diverge_json(char* buf, int size) {
  psx_interp::TextAppender out(buf, size);
  out.add("{\"found\":0,\"kind\":\"none\",\"frame\":0,\"block\":\"0x00000000\","
          "\"pc\":\"0x00000000\",\"addr\":\"0x00000000\",\"interp_expected\":\"0x00000000\","
          "\"compiled_actual\":\"0x00000000\",\"reg\":0,\"blocks_checked\":0,"
          "\"window\":[%u,%u],\"div_idx\":0,\"trace\":[",
          static_cast<unsigned>(s_block_window[0]), static_cast<unsigned>(s_block_window[1]));
  out.add("]}");
  (void)s_block_record_only;
  return out.length();
}

extern "C" int ls_get_func_json(char* buf, int size) {
  psx_interp::TextAppender out(buf, size);
  out.add("{\"found\":0,\"kind\":\"none\",\"frame\":0,\"entry\":\"0x00000000\","
          "\"pc\":\"0x00000000\",\"addr\":\"0x00000000\",\"interp_expected\":\"0x00000000\","
          "\"compiled_actual\":\"0x00000000\",\"reg\":0,\"segments_checked\":0,"
          "\"skipped_irq\":0,\"skipped_overflow\":0,\"skipped_unhandled\":0,"
          "\"skipped_conflict\":0,\"skipped_disabled\":0,\"window\":[%u,%u],\"trace_ops\":0,"
          "\"replay_ops\":0,\"steps\":0,\"div_idx\":0,\"trace\":[",
          static_cast<unsigned>(s_func_window[0]), static_cast<unsigned>(s_func_window[1]));
  out.add("]}");
  (void)s_func_record_only;
  return out.length();
}
