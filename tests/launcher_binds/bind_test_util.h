// Helpers of the binding tests: golden files, line lists and stores that
// start unloaded.
#ifndef PSX_TESTS_LAUNCHER_BINDS_BIND_TEST_UTIL_H
#define PSX_TESTS_LAUNCHER_BINDS_BIND_TEST_UTIL_H

#include <string>
#include <vector>

namespace bind_test {

// A file of tests/launcher_binds/golden.
std::string golden(const std::string& name);

// The text's lines, split at line feeds (a last line without one kept).
std::vector<std::string> lines_of(const std::string& text);

// Every store of the support library back to its unloaded start.
void reset_stores();

// The file's inode, -1 when it is missing: a rewrite (temporary file and
// rename) gives a new one.
long long inode_of(const std::string& path);

}  // namespace bind_test

#endif
