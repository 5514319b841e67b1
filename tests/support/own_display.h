// An X server of a test's own (Xvfb, 1280 x 1024 x 24): the launcher's
// interface takes the pointer of its display, which the windows of tests
// running beside it would move.
#ifndef PSX_TESTS_SUPPORT_OWN_DISPLAY_H
#define PSX_TESTS_SUPPORT_OWN_DISPLAY_H

#include <sys/types.h>

#include <string>

namespace psx_test {

class OwnDisplay {
 public:
  OwnDisplay();
  ~OwnDisplay();
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;
  // ":N", or empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace psx_test

#endif
