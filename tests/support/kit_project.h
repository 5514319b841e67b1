// A game project of the stand-in kit made in a fresh root (the kit's
// scripts, the project's CMakeLists.txt, the demo disc and its game.toml),
// for the tests of the setup host and the setup screens. A test that makes
// one depends on the kit_test_project target.
#ifndef PSX_TEST_KIT_PROJECT_H
#define PSX_TEST_KIT_PROJECT_H

#include <string>

namespace psx_test {

struct KitProject {
  std::string root;  // holds game.toml, CMakeLists.txt, psxbrenmark/psxbrenmark_cli.py
  std::string disc;  // the demo disc's cue sheet in the root
  std::string bios;  // the disc-boot fixture ROM: the BIOS to generate with
};

// Makes the project in root (created; it must be empty or missing). False
// with the maker's output in *error when it failed.
bool make_kit_project(const std::string& root, KitProject* out, std::string* error);

}  // namespace psx_test

#endif
