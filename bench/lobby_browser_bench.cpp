// The lobby browser (view 3) drawn headless at 1100 x 880 over the tests'
// fake lobby client: 200 lobbies, 100 players online and 200 server chat
// lines with emoji, the whole main screen each frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/ui/main_screen.h"
#include "launcher/ui/ui_assets.h"
#include "launcher_ui/imgui_headless.h"
#include "support/fake_lobby.h"
#include "launcher_view_frames.h"

namespace {

void BM_LobbyBrowser200Lobbies(benchmark::State& state) {
  HeadlessImGui imgui(1100.0f, 880.0f);
  // config and model are static and reach this client through its callback table, so it must last
  // as long as they do.
  static psx_test::FakeLobbyClient lobby;
  lobby.connected = true;
  // Mixed case and a blank entry keep the country column from being uniform.
  const char* countries[] = {"SE", "US", "JP", "de", "", "BR"};
  for (int i = 0; i < 200; ++i) {
    const std::string name = "Lobby " + std::to_string(i) + (i % 3 ? "" : " \xF0\x9F\x8F\x81");
    // The different divisors make rows combine their states in many ways: i = 0 gives 1, 4, true,
    // -1, 0 and "SE", while i = 8 gives 1, 4, false, 38, 0 and "JP".
    lobby.lobbies.push_back(psx_test::fake_lobby("qern:x", name.c_str(), 1 + i % 4, 4, i % 5 == 0, i % 7 ? 30 + i : -1,
                                                 i % 2, countries[i % 6]));
  }
  for (int i = 0; i < 100; ++i) {
    const std::string name = "Player" + std::to_string(i) + (i % 4 ? "" : " \xF0\x9F\x98\x80");
    lobby.online.push_back(psx_test::fake_online(name.c_str(), countries[i % 6], i == 0));
    lobby.online.back().in_lobby = i % 3 == 0;
    // Every multiple of 6 is also a multiple of 3, so whoever hosts is in a lobby too.
    lobby.online.back().hosting = i % 6 == 0;
  }
  for (int i = 0; i < 200; ++i) {
    // The ending is a flag made of two code points, four UTF-8 bytes each, so text handling meets
    // sequences as well as single emoji.
    const std::string text = "gg \xF0\x9F\x91\x8D line " + std::to_string(i) + " \xF0\x9F\x87\xB8\xF0\x9F\x87\xAA";
    lobby.server_chat.push_back(psx_test::fake_chat(i % 2 ? "Bob" : "Ann \xF0\x9F\x8E\xAE", text.c_str(),
                                                    static_cast<uint32_t>(i + 1)));
  }
  static BrenmarkLauncherCConfig config;
  static BrenmarkLauncherCSettings settings;
  static LauncherModel model;
  config.title = "Demo";
  config.console_name = "PLAYSTATION";
  config.console_id = "psx";
  config.media_noun = "Disc";
  config.netplay_enabled = 1;
  // Set before launcher_model_init, which is given this config.
  config.netplay_callbacks = &lobby.table;
  std::snprintf(settings.player_name, sizeof settings.player_name, "%s", "Ann");
  launcher_model_init(&model, &settings, &config, nullptr);
  launcher_model_set_view(&model, LAUNCHER_VIEW_LOBBY_BROWSER);
  bench_launcher_frames(state, &model);
  // A total over the frames drawn, not a figure per frame.
  state.counters["client_calls"] = static_cast<double>(lobby.calls.size());
}
BENCHMARK(BM_LobbyBrowser200Lobbies)->Unit(benchmark::kMicrosecond);

}  // namespace
