// game.toml fixtures shared by the loader tests and the tomllib validity check.
#ifndef TESTS_CONFIG_GAME_CONFIG_FIXTURES_H
#define TESTS_CONFIG_GAME_CONFIG_FIXTURES_H

#include <string>
#include <vector>

namespace config_fixtures {

// A fixture whose load must fail with `message`; "{path}" in it stands for the
// absolute path of the written game.toml.
struct Broken {
  std::string name;
  std::string toml;
  std::string message;
};

// A fixture whose load must fail with the TOML library's own error (a wrong
// type or a missing required key), not one of ours.
struct LibraryError {
  std::string name;
  std::string toml;
};

struct Named {
  std::string name;
  std::string toml;
};

// [game] with all four boot values, so no executable is read.
std::string game(const std::string& extra = "");
// [recompiler] with its required seeds key.
std::string recompiler(const std::string& extra = "");

// The [widescreen] tables' fixtures, part of the lists below.
std::vector<Broken> widescreen_broken_fixtures();
std::vector<LibraryError> widescreen_library_error_fixtures();
std::vector<Named> widescreen_valid_fixtures();

const std::vector<Broken>& broken_fixtures();
const std::vector<LibraryError>& library_error_fixtures();
const std::vector<Named>& valid_fixtures();  // every well-formed text the tests load
const std::string& valid(const std::string& name);
const std::string& syntax_error_fixture();

}  // namespace config_fixtures

#endif
