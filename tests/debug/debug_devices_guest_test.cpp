// The device debug commands against the dbg_devices guest program on the
// emulation thread (TESTBIOS, a disc in the drive, cards in a temporary
// folder), the client on real sockets in a thread: it arms the traces, lets
// the program work, reads every device while the program waits, and lets it
// end. Built twice: interpreted, and compiled by the stand-in translator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "dbg_devices_syms.h"
#include "debug_test_util.h"
#include "disc_fixtures.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/traces.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

using dbgtest::Json;

constexpr uint32_t kStage = 0x801F0004;
constexpr uint32_t kResult = 0x1F0000;

std::string request(int port, const std::string& line) { return dbgtest::request(port, line + "\n"); }

using dbgtest::guest_word;
using dbgtest::parsed;
using dbgtest::set_flag;

[[maybe_unused]] std::string hex_bytes(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// Runs dbg_devices with the pad, the cards, the disc and the parity watch
// on the two words; asks[] are sent while the program waits at its end.
class DevicesGuest : public ::testing::Test {
 protected:
  void run(const std::vector<std::pair<std::string, std::string>>& asks) {
    const int port = dbgtest::free_port();
    ASSERT_EQ(debug_server_init(port), 1);
    machine_ = std::make_unique<psx_test::GuestMachine>(psx_test::guest_rom("dbg_devices"),
                                                        disc_fixtures::path("game.cue"));
    memcard_init_slots(cards_.path().c_str(), nullptr);
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0xFFFE);
    const uint32_t watch[2] = {GUEST_DD_WORD_A, GUEST_DD_WORD_B};
    parity_trace_config(0, 0, 136, 0, watch, 2);
    std::thread client([&] {
      while (guest_word(port, kStage) != 1) {
      }
      for (const char* arm : {R"({"cmd":"parity_ctl","reset":1,"arm":1})", R"({"cmd":"devtrace_ctl","reset":1,"arm":1})",
                              R"({"cmd":"dma_trace_clear"})", R"({"cmd":"cdrom_trace_clear"})",
                              R"({"cmd":"cdrom_command_history_clear"})", R"({"cmd":"cdrom_sector_history_clear"})",
                              R"({"cmd":"spu_events_reset"})"}) {
        replies_[arm] = request(port, arm);
      }
      set_flag(port, 1);
      while (guest_word(port, kStage) != 3) {
      }
      for (const auto& [name, line] : asks) replies_[name] = request(port, line);
      set_flag(port, 2);
    });
    machine_->run();
    client.join();
    debug_server_shutdown();
    parity_trace_arm(0);
    device_trace_arm(0);
    ASSERT_EQ(machine_->ram_word(kStage & 0x1FFFFFFF), 4u);
  }
  void TearDown() override {
    machine_.reset();
    memcard_init_slots(nullptr, nullptr);
  }
  const uint8_t* result_bytes(uint32_t word) const { return memory_get_ram_ptr() + kResult + 4 * word; }

  psx_test::TempDir run_folder_{true};
  psx_test::TempDir cards_;
  std::unique_ptr<psx_test::GuestMachine> machine_;
  std::map<std::string, std::string> replies_;
};

#ifndef PSX_DBG_DEVICES_COMPILED

TEST_F(DevicesGuest, EveryDeviceAsTheProgramLeftIt) {
  char mem_words[128];
  std::snprintf(mem_words, sizeof mem_words, R"({"cmd":"mem_words","addr":%u,"count":2})", GUEST_DD_WORD_B);
  // The looping voice adds an end-of-loop event every 56 samples while the
  // program waits: the events are read first and deep, or a slow client
  // finds the key-on already pushed out of the newest ones.
  run({
      {"spu_events", R"({"cmd":"spu_events","count":4096})"},
      {"parity", R"({"cmd":"parity_dump"})"},
      {"devices", R"({"cmd":"devtrace_dump"})"},
      {"dma", R"({"cmd":"dma_trace_dump","count":16384})"},
      {"dma_state", R"({"cmd":"dma_state"})"},
      {"timers", R"({"cmd":"timers_state"})"},
      {"sectors", R"({"cmd":"cdrom_sector_history","count":8})"},
      {"lba17", R"({"cmd":"cdrom_sector_history","lba":17})"},
      {"commands", R"({"cmd":"cdrom_command_history","count":32})"},
      {"cdtrace", R"({"cmd":"cdrom_trace_dump","count":65536})"},
      {"cdstate", R"({"cmd":"cdrom_state"})"},
      {"lastsector", R"({"cmd":"cdrom_sector_dump","len":8})"},
      {"sio", R"({"cmd":"sio_trace","count":400})"},
      {"sio_state", R"({"cmd":"sio_state"})"},
      {"mc", R"({"cmd":"mc_status"})"},
      {"card", R"({"cmd":"card_buffer_dump","len":128})"},
      {"voices", R"({"cmd":"spu_voices"})"},
      {"wav", R"({"cmd":"audio_wav","path":"tap0.wav","tap":0})"},
      {"mem", mem_words},
      {"vram", R"({"cmd":"vram_peek","x":640,"y":0,"w":16,"h":8})"},
      {"gpu", R"({"cmd":"gpu_state"})"},
      {"irq", R"({"cmd":"irq_state"})"},
  });
  const uint32_t tcb_a = machine_->ram_word(0x110), tcb_b = tcb_a + 192;

  // Thread switches: yields alternate between the threads, each after its
  // store to the watched word, made at the store instruction of the map.
  const Json parity = parsed(replies_, "parity");
  std::vector<const Json*> yields;
  for (const Json& e : parity["entries"].items) {
    if (e["kind"].str() == "yield") yields.push_back(&e);
  }
  ASSERT_GE(yields.size(), 12u) << replies_["parity"].substr(0, 400);
  for (size_t k = 0; k < 12; ++k) {
    const Json& y = *yields[k];
    const bool to_b = k % 2 == 0;
    EXPECT_EQ(y["target"].hex(), to_b ? tcb_b : tcb_a) << k;
    EXPECT_EQ(y["cur_tcb"].hex(), to_b ? tcb_b : tcb_a) << k;
    EXPECT_EQ(y["w"][0].hex(), 0xA0000000u + k / 2) << k;
    EXPECT_EQ(y["wwpc"][0].hex(), GUEST_DD_STORE_A) << k;
    if (!to_b) {
      EXPECT_EQ(y["w"][1].hex(), 0xB0000001u + k / 2) << k;
      EXPECT_EQ(y["wwpc"][1].hex(), GUEST_DD_STORE_B) << k;
      EXPECT_EQ(y["wwt"][1].hex(), tcb_b) << k << ": B was current at its store";
    }
  }

  // Interrupt sources of every device the program used.
  std::map<std::string, int> sources;
  const Json devices = parsed(replies_, "devices");
  for (const Json& e : devices["events"].items) ++sources[e["src"].str()];
  for (const char* s : {"vblank", "cdrom", "dma", "sio0", "timer2"}) EXPECT_GT(sources[s], 0) << s;

  // DMA: the table cleared by channel 6 and walked by channel 2 from its end.
  const uint32_t table_end = GUEST_DD_OT + 4 * 7;
  int starts6 = 0, starts2 = 0;
  const Json dma = parsed(replies_, "dma");
  for (const Json& e : dma["entries"].items) {
    if (e["kind"].str() != "start") continue;
    if (e["ch"].u64() == 6) starts6 += (e["madr"].hex() & 0xFFFFFF) == (table_end & 0xFFFFFF);
    if (e["ch"].u64() == 2) starts2 += (e["madr"].hex() & 0xFFFFFF) == (table_end & 0xFFFFFF);
  }
  EXPECT_EQ(starts6, 1);
  EXPECT_EQ(starts2, 1);
  EXPECT_GE(parsed(replies_, "dma_state")["gpu_ot"]["completes"].u64(), 1u);

  const Json timers = parsed(replies_, "timers");
  const Json& t2 = timers["timers"][2];
  EXPECT_EQ(t2["mode"].hex() & 0x3FFu, machine_->ram_word(kResult + 4 * 200) & 0x3FFu);
  EXPECT_EQ(t2["target"].u64(), 100u);

  // CD-ROM: the four sectors newest first, their bytes as the guest read
  // them; the ReadN parameters.
  const Json sectors = parsed(replies_, "sectors");
  ASSERT_EQ(sectors["emitted"].u64(), 4u);
  for (int k = 0; k < 4; ++k) {
    const Json& e = sectors["entries"][k];
    EXPECT_EQ(e["lba"].u64(), 19u - k);
    const std::string guest = hex_bytes(result_bytes(160) + 8 * (3 - k), 8);
    EXPECT_NE(e["hex"].str().find(guest), std::string::npos) << e["hex"].str().substr(0, 64) << " " << guest;
  }
  const Json lba17 = parsed(replies_, "lba17");
  ASSERT_EQ(lba17["emitted"].u64(), 1u);
  EXPECT_EQ(lba17["entries"][0]["lba"].u64(), 17u);
  const Json commands = parsed(replies_, "commands");
  std::vector<std::string> executed;
  for (const Json& e : commands["entries"].items) {
    if (e["kind"].str() != "exec") continue;
    executed.push_back(e["cmd"].str());
    if (e["cmd"].str() == "0x02") {
      ASSERT_EQ(e["params"].size(), 3u);
      EXPECT_EQ(e["params"][0].str() + e["params"][1].str() + e["params"][2].str(), "0x000x020x16");
    }
    if (e["cmd"].str() == "0x0E") {
      EXPECT_EQ(e["params"][0].str(), "0x80");
    }
  }
  EXPECT_EQ(executed, (std::vector<std::string>{"0x09", "0x06", "0x02", "0x0E"})) << "newest first";
  const Json cdtrace = parsed(replies_, "cdtrace");
  ASSERT_GT(cdtrace["emitted"].u64(), 10u);
  EXPECT_LT(cdtrace["entries"][0]["seq"].u64(), cdtrace["entries"][1]["seq"].u64()) << "oldest first";
  EXPECT_EQ(parsed(replies_, "cdstate")["has_disc"].u64(), 1u);
  EXPECT_EQ(parsed(replies_, "lastsector")["last"]["lba"].u64(), 19u);

  // The pad's poll in the byte trace and in the guest's reply bytes.
  const Json sio = parsed(replies_, "sio");
  const auto& b = sio["entries"].items;
  bool found = false;
  for (size_t i = 0; i + 2 < b.size() && !found; ++i) {
    found = b[i]["tx"].str() == "0x01" && b[i + 1]["tx"].str() == "0x42" && b[i + 2]["tx"].str() == "0x00" &&
            b[i]["rx"].str() == "0xFF" && b[i + 1]["rx"].str() == "0x41" && b[i + 2]["rx"].str() == "0x5A";
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(hex_bytes(result_bytes(3), 4), "ff415afe");
  EXPECT_EQ(parsed(replies_, "sio_state")["pad_buttons"].str(), "0xFFFE");

  // The card: its file, and sector 0 as the guest read it.
  const Json mc = parsed(replies_, "mc");
  EXPECT_EQ(mc["slot0"]["path"].str(), cards_.file("card1.mcd"));
  EXPECT_EQ(mc["slot0"]["magic"].str(), "MC");
  const Json card = parsed(replies_, "card");
  EXPECT_EQ(card["hex"].str(), hex_bytes(result_bytes(3) + 9 + 10, 128));
  EXPECT_EQ(card["hex"].str().substr(0, 4), "4d43");

  // SPU voice 0 keyed on at its pitch; its output captured to a WAV file.
  const Json voices = parsed(replies_, "voices");
  const Json& v0 = voices["voices"][0];
  EXPECT_EQ(v0["pitch"].str(), "0x1000");
  EXPECT_EQ(v0["active"].u64(), 1u);
  bool keyon = false;
  const Json spu_events = parsed(replies_, "spu_events");
  for (const Json& e : spu_events["events"].items) {
    keyon = keyon || (e["kind"].str() == "KEYON" && e["v"].u64() == 0 && e["pitch"].str() == "0x1000");
  }
  EXPECT_TRUE(keyon);
  const Json wav = parsed(replies_, "wav");
  ASSERT_TRUE(wav["ok"].boolean) << replies_["wav"];
  EXPECT_GT(wav["frames"].u64(), 0u);
  const auto py = psx_test::run_process(
      "/usr/bin/python3", {"-c",
                           "import wave,sys\nw=wave.open(sys.argv[1])\n"
                           "print(w.getnchannels(),w.getsampwidth(),w.getframerate(),w.getnframes())",
                           run_folder_.file("tap0.wav")});
  EXPECT_EQ(py.out, "2 2 44100 " + wav["frames"].str() + "\n") << py.err;

  // Guest words and VRAM.
  const Json mem = parsed(replies_, "mem");
  ASSERT_EQ(mem["words"].size(), 2u);
  EXPECT_EQ(mem["words"][0].hex(), machine_->ram_word(GUEST_DD_WORD_B & 0x1FFFFF));
  EXPECT_EQ(mem["words"][1].hex(), machine_->ram_word(GUEST_DD_WORD_A & 0x1FFFFF));
  EXPECT_EQ(mem["words"][1].hex(), 0xA0000005u);
  std::string pixels;
  for (uint32_t k = 0; k < 128; ++k) {
    char p[5];
    std::snprintf(p, sizeof p, "%04x", (k * 0x0421u + 0x8000u) & 0xFFFFu);
    pixels += p;
  }
  EXPECT_EQ(parsed(replies_, "vram")["hex"].str(), pixels);
  const Json gpu = parsed(replies_, "gpu");
  EXPECT_EQ(gpu["draw_area"][2].u64(), 1023u);
  EXPECT_GT(gpu["gp0_writes"].u64(), 70u);
  EXPECT_NE(parsed(replies_, "irq")["cop0_sr"].str(), "");
}

#else

TEST_F(DevicesGuest, CompiledDispatchesAreRecorded) {
  run({{"parity", R"({"cmd":"parity_dump"})"}});
  const Json parity = parsed(replies_, "parity");
  int to_yield_a = 0, yields = 0;
  for (const Json& e : parity["entries"].items) {
    if (e["kind"].str() == "dispatch" && e["target"].hex() == GUEST_DD_YIELD_A) {
      ++to_yield_a;
      EXPECT_EQ(e["pc"].hex(), GUEST_DD_YIELD_A);
    }
    yields += e["kind"].str() == "yield";
  }
  EXPECT_EQ(to_yield_a, 6) << "one dispatch per switch from thread A";
  EXPECT_GE(yields, 12);
}

#endif

}  // namespace
