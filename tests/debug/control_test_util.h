// Helpers of the control-command tests: a command run as the poll runs it,
// a reply checked as one JSON value, and PNG files decoded by python3.
#ifndef PSX_TESTS_CONTROL_TEST_UTIL_H
#define PSX_TESTS_CONTROL_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ctltest {

// Guest memory fresh, frame count and CPU link cleared around each test.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The whole reply of one command run on this thread (id 1).
std::string run(const char* name, const std::string& line);
bool starts_with(const std::string& s, const std::string& prefix);
// json.dumps of a Python expression over the reply parsed whole as d;
// "INVALID: ..." when the reply is not one JSON value.
std::string reply_py(const std::string& reply, const std::string& expr);
// The error reply of id 1.
std::string error(const std::string& message);

struct Png {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  std::string problem;  // non-empty when the file did not decode
};
Png decode_png(const std::string& path);

}  // namespace ctltest

#endif
