#include "launcher/support/emoji_text.h"

std::vector<EmojiSprite> g_emoji_sprites;
std::unordered_map<std::string, int> g_emoji_lookup(1);
bool g_emoji_atlas_dirty = false;
ImFont* g_emoji_font = nullptr;
int g_emoji_px = 0;
uint64_t g_emoji_sprite_bytes = 0;

/* Text goes to ImGui as it comes until emoji runs are turned into sprites. */

bool emoji_text_input_hook(const SDL_Event*) { return false; }

void emoji_text_frame_end() {}

void emoji_install_clipboard_hooks() {}
