/*
 * Checks web links and folder paths, builds the URL and passes it to SDL_OpenURL or to an opener
 * set in its place. Refused input returns 0 before hand_over is reached. A result of 1 says only
 * that the URL was passed on, not that a handler opened it.
 */
#include "launcher/ui/link_open.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <system_error>
#include <filesystem>
#include <thread>

namespace {

LauncherLinkOpener s_opener = nullptr;

// The detached thread can outlive the caller's string, so it captures a copy.
void hand_over(const std::string& url) {
  if (s_opener) {
    s_opener(url.c_str());
    return;
  }
  // SDL_OpenURL waits for the helper it starts; the launcher's frame must not.
  std::thread([url] { SDL_OpenURL(url.c_str()); }).detach();
}

// The prefix must be lower case, as only s is folded. A shorter s stops at its terminator.
bool starts_with_ci(const char* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix) {
    const char a = (*s >= 'A' && *s <= 'Z') ? static_cast<char>(*s - 'A' + 'a') : *s;
    if (a != *prefix) return false;
  }
  return true;
}

}  // namespace

extern "C" int launcher_open_link(const char* url) {
  if (!url) return 0;
  size_t scheme = 0;
  if (starts_with_ci(url, "https://")) {
    scheme = 8;
  } else if (starts_with_ci(url, "http://")) {
    scheme = 7;
  } else {
    return 0;
  }
  if (!url[scheme]) return 0;
  for (const char* p = url; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c == 0x7F) return 0;
  }
  hand_over(url);
  return 1;
}

extern "C" int launcher_open_folder(const char* folder) {
  if (!folder || folder[0] != '/') return 0;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec) || ec) return 0;
  static const char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char* p = folder; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::strchr("-._~/", c) != nullptr;
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  hand_over(url);
  return 1;
}

extern "C" void launcher_set_link_opener(LauncherLinkOpener opener) { s_opener = opener; }
