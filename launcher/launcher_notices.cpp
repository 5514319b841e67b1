/*
 * Keeps a mutex-guarded queue of caption and text copies. Posting appends to it, front lends
 * pointers to the oldest entry without removing it, and dismiss removes that entry, so a reader
 * alternates the two. A warning joins the queue only when its message box fails outside a headless
 * run.
 */
#include "launcher/launcher_notices.h"

#include <deque>
#include <mutex>
#include <string>

#include "platform/message_box.h"

namespace {

struct Notice {
  std::string caption, text;
};

// A deque keeps the front's strings in place while later notices arrive.
std::mutex s_lock;
std::deque<Notice> s_notices;

}  // namespace

extern "C" {

void launcher_notice_post(const char* caption, const char* text) {
  std::lock_guard<std::mutex> hold(s_lock);
  // With 8 waiting, a ninth is dropped and the older ones keep their places.
  if (s_notices.size() >= LAUNCHER_NOTICES_MAX) return;
  s_notices.push_back({caption ? caption : "", text ? text : ""});
}

void launcher_notice_warn(const char* caption, const char* text, int headless) {
  // No lock is held here: launcher_notice_post takes s_lock itself, and the mutex is not
  // recursive.
  if (!platform::message_box(platform::BoxKind::Warning, caption, text, headless != 0) && !headless) {
    launcher_notice_post(caption, text);
  }
}

int launcher_notice_front(const char** caption, const char** text) {
  std::lock_guard<std::mutex> hold(s_lock);
  if (s_notices.empty()) return 0;
  if (caption) *caption = s_notices.front().caption.c_str();
  if (text) *text = s_notices.front().text.c_str();
  return 1;
}

void launcher_notice_dismiss(void) {
  std::lock_guard<std::mutex> hold(s_lock);
  if (!s_notices.empty()) s_notices.pop_front();
}

void launcher_notices_clear(void) {
  std::lock_guard<std::mutex> hold(s_lock);
  s_notices.clear();
}

}  // extern "C"
