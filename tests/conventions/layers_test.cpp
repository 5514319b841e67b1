// scripts/check_layers over small source trees of its own, and over small
// build folders of objects: the layer order holds or the check names the
// include, or the object and the symbol, that breaks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// A tree whose every include runs downward, bare names and headers of the
// file's own folder included; tests may include any layer.
void write_clean_tree(const std::string& root) {
  // The parent folder is made first because an ofstream does not create folders. The stream is a
  // temporary that closes at the end of its statement, so the text is on disk before the check, a
  // separate process, reads it.
  const auto put = [&](const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(root + "/" + path).parent_path());
    std::ofstream(root + "/" + path) << text;
  };
  put("platform/clock.h", "#include <stdint.h>\n#include <sys/stat.h>\n");
  put("include/psx_runtime.h", "#include <stdint.h>\n");
  // Headers such as generated/codegen_values.h are named here but not written to the tree, so the
  // check has to judge an include by its path and not by opening the header.
  put("generated/empty_tables.cpp", "#include \"psx_runtime.h\"\n#include \"generated/codegen_values.h\"\n");
  put("config/game_config.cpp", "#include \"config/game_config.h\"\n#include \"platform/clock.h\"\n");
  put("runtime/core/timebase.cpp", "#include \"psx_runtime.h\"\n#include \"config/game_config.h\"\n");
  put("runtime/devices/gte.cpp", "#include \"runtime/devices/pgxp.h\"\n#include \"runtime/core/timebase.h\"\n");
  put("runtime/gpu/widescreen.cpp", "#include \"runtime/devices/gte_ext.h\"\n#include <config/game_config.h>\n");
  // Dotted paths have to be resolved before they are judged: "../devices/gte_ext.h" from
  // runtime/gpu/ is runtime/devices/gte_ext.h, and "runtime/../config/game_config.h" is
  // config/game_config.h, one layer down.
  put("runtime/gpu/gl_renderer.cpp", "#include \"../devices/gte_ext.h\"\n#include \"runtime/../config/game_config.h\"\n");
  put("mods/mod_runtime.cpp", "#include \"runtime/core/host_hooks.h\"\n");
  put("launcher/launcher_model.cpp", "#include \"mods/mod_catalog.h\"\n#include \"launcher/ui/widgets.h\"\n");
  put("frontend/host_main.cpp", "#include \"launcher/launcher_window.h\"\n#include \"frontend/host_osd.h\"\n");
  put("tests/host/host_test.cpp", "#include \"frontend/host_osd.h\"\n");
}

// Appends without ending the line, so the caller passes the newline; without it the next appended
// include would join this one and the expected line numbers would be off.
void add_line(const std::string& file, const std::string& line) { std::ofstream(file, std::ios::app) << line; }

// With the root as its one argument the script reports on includes alone.
psx_test::RunResult check(const std::string& root) {
  return psx_test::run_process(std::string(PSX_SOURCE_DIR) + "/scripts/check_layers", {root});
}

// The build folder as a second argument adds the check of the objects to that of the includes.
psx_test::RunResult check(const std::string& root, const std::string& build) {
  return psx_test::run_process(std::string(PSX_SOURCE_DIR) + "/scripts/check_layers", {root, build});
}

// A build folder as the libraries leave it: object `path`.o of the C code
// under the object folder of its layer's library.
class Objects {
 public:
  explicit Objects(const std::string& build) : build_(build) {}
  // The layer picks the library's object folder, and generated/ has a build subfolder of its own.
  // For example "runtime" with "runtime/core/timebase.cpp" gives
  // CMakeFiles/psx_runtime.dir/runtime/core/timebase.cpp.o under the build folder.
  void add(const std::string& layer, const std::string& path, const std::string& code) {
    const std::string dir = layer == "generated" ? build_ + "/generated/CMakeFiles/psx_generated_empty.dir"
                                                 : build_ + "/CMakeFiles/psx_" + layer + ".dir";
    const std::string object = dir + "/" + path + ".o";
    fs::create_directories(fs::path(object).parent_path());
    // The source ends in .c although the object is named after a .cpp file, so cc compiles it as C
    // and the symbols keep their plain, unmangled names, which the expected reports quote.
    const std::string source = object + ".c";
    std::ofstream(source) << code;
    // With -c nothing is linked, so a reference to another layer's symbol stays undefined in the
    // object, which is what the check looks at.
    const psx_test::RunResult cc = psx_test::run_process("/usr/bin/cc", {"-c", "-o", object, source});
    // A failed ASSERT returns from this method alone: the test is marked failed, but its caller
    // goes on to the next object.
    ASSERT_EQ(cc.exit_code, 0) << cc.err;
  }

 private:
  std::string build_;
};

// Objects whose references run downward: to a lower layer, to their own, to
// the generated tables and to the C library (defined by no layer).
void write_clean_objects(Objects& o) {
  o.add("platform", "platform/clock.cpp", "unsigned long platform_clock_ns(void) { return 1; }\n");
  // In C a const at file scope has external linkage, so the runtime object below can refer to it;
  // compiled as C++ it would be local to this object.
  o.add("generated", "empty_tables.cpp", "const unsigned k_psx_game_dispatch_count = 0;\n");
  o.add("config", "config/game_config.cpp",
        "unsigned long platform_clock_ns(void);\nint config_load(void) { return (int)platform_clock_ns(); }\n");
  // One object with three kinds of reference: down to config/, to the generated table, and to
  // strlen, which no layer defines and the check must let pass.
  o.add("runtime", "runtime/core/timebase.cpp",
        "#include <string.h>\nextern const unsigned k_psx_game_dispatch_count;\nint config_load(void);\n"
        "int timebase_init(char* s) { return config_load() + (int)strlen(s) + (int)k_psx_game_dispatch_count; }\n");
  o.add("mods", "mods/mod_runtime.cpp", "int timebase_init(char* s);\nint mod_runtime_init(void) { return timebase_init(0); }\n");
  o.add("launcher", "launcher/launcher_model.cpp", "int mod_runtime_init(void);\nint launcher_model_init(void) { return mod_runtime_init(); }\n");
  o.add("frontend", "frontend/frontend_hooks.cpp",
        "int launcher_model_init(void);\nvoid frontend_hooks_install(void) { launcher_model_init(); }\n");
}

TEST(CheckLayers, PassesATreeWhoseIncludesRunDownward) {
  psx_test::TempDir dir;
  write_clean_tree(dir.path());
  const psx_test::RunResult r = check(dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The whole output is compared, so a warning or an extra line fails the test as well.
  EXPECT_EQ(r.out, "check_layers: every include runs downward\n");
}

// Every form an include takes: quoted, spaced, angle, dotted from the root
// and dotted from the file's folder; generated/ sits at the bottom.
TEST(CheckLayers, NamesEveryIncludeThatRunsUpward) {
  // The report is searched for as a part of the output, so some cases give the whole line and
  // others stop after the two layer names.
  struct Case {
    const char* file;
    const char* include;
    const char* report;
  } cases[] = {
      {"runtime/core/timebase.cpp", "#include \"frontend/frontend_hooks.h\"",
       "runtime/core/timebase.cpp:3: runtime/ includes frontend/: #include \"frontend/frontend_hooks.h\""},
      {"config/game_config.cpp", "  #  include \"runtime/memory/memory.h\"",
       "config/game_config.cpp:3: config/ includes runtime/"},
      {"runtime/core/timebase.cpp", "#include <frontend/host_osd.h>",
       "runtime/core/timebase.cpp:4: runtime/ includes frontend/: #include <frontend/host_osd.h>"},
      {"mods/mod_runtime.cpp", "#include \"runtime/../launcher/launcher_window.h\"",
       "mods/mod_runtime.cpp:2: mods/ includes launcher/"},
      {"runtime/gpu/widescreen.cpp", "#include \"../../frontend/host_video.h\"",
       "runtime/gpu/widescreen.cpp:3: runtime/ includes frontend/"},
      {"generated/empty_tables.cpp", "#include \"launcher/codegen_host.h\"",
       "generated/empty_tables.cpp:3: generated/ includes launcher/"},
  };
  psx_test::TempDir dir;
  write_clean_tree(dir.path());
  // All the lines are added before the one run, so a check that stopped at its first finding would
  // fail. The table's order sets the line numbers: timebase.cpp starts with two lines and gets its
  // includes at 3 and 4, while mod_runtime.cpp starts with one and gets its include at 2.
  for (const Case& c : cases) add_line(dir.file(c.file), std::string(c.include) + "\n");
  const psx_test::RunResult r = check(dir.path());
  EXPECT_EQ(r.exit_code, 1);
  for (const Case& c : cases) EXPECT_NE(r.out.find(c.report), std::string::npos) << c.include << "\n" << r.out;
  // The total guards against extra findings: six lines were added, and the clean tree's own
  // includes must not be counted.
  EXPECT_NE(r.out.find("check_layers: 6 include(s) against the layer order"), std::string::npos) << r.out;
}

TEST(CheckLayers, PassesObjectsWhoseReferencesRunDownward) {
  psx_test::TempDir dir;
  write_clean_tree(dir.path());
  Objects objects(dir.file("build"));
  write_clean_objects(objects);
  const psx_test::RunResult r = check(dir.path(), dir.file("build"));
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The include check reports first and the object check second, one line each.
  EXPECT_EQ(r.out, "check_layers: every include runs downward\ncheck_layers: every object's references run downward\n");
}

TEST(CheckLayers, NamesTheObjectAndTheSymbolOfAnUpwardExtern) {
  psx_test::TempDir dir;
  write_clean_tree(dir.path());
  Objects objects(dir.file("build"));
  write_clean_objects(objects);
  // A locally declared extern of a front-end function, and of a mods one.
  objects.add("runtime", "runtime/core/irq_poll.cpp",
              "void frontend_hooks_install(void);\nvoid irq_poll(void) { frontend_hooks_install(); }\n");
  // The reference is to a variable, where the one above is to a function; both kinds must be
  // found. Neither source has an include, so the symbols alone give them away.
  objects.add("config", "config/bios_rom.cpp",
              "extern int mod_runtime_active;\nint bios_rom_mods(void) { return mod_runtime_active; }\n");
  // The definition is needed for the finding: a symbol that no layer defines counts as foreign,
  // like strlen, and would not be reported.
  objects.add("mods", "mods/mod_state.cpp", "int mod_runtime_active = 1;\n");
  const psx_test::RunResult r = check(dir.path(), dir.file("build"));
  EXPECT_EQ(r.exit_code, 1);
  // The object is named by its path under the build folder, which tells the library it belongs to,
  // and the layer given is the lowest one that defines the symbol.
  EXPECT_NE(r.out.find("CMakeFiles/psx_runtime.dir/runtime/core/irq_poll.cpp.o: runtime/ refers to "
                       "frontend_hooks_install, defined no lower than frontend/"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("CMakeFiles/psx_config.dir/config/bios_rom.cpp.o: config/ refers to mod_runtime_active, "
                       "defined no lower than mods/"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("check_layers: 2 reference(s) against the layer order"), std::string::npos) << r.out;
}

// An empty layer must be an error: with a wrong or half-built folder there would be no references
// to judge, and the check would pass without having looked at them.
TEST(CheckLayers, FailsWhenALayerHasNoObjects) {
  psx_test::TempDir dir;
  write_clean_tree(dir.path());
  Objects objects(dir.file("build"));
  // platform/ alone gets an object, so the other layers are empty; two of them are looked for in
  // the output, one from each kind of object folder.
  objects.add("platform", "platform/clock.cpp", "int platform_clock(void) { return 1; }\n");
  const psx_test::RunResult r = check(dir.path(), dir.file("build"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("check_layers: no objects of runtime/ under "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("check_layers: no objects of generated/ under "), std::string::npos) << r.out;
}

// Both folders belong to runtime/, so the layer order by itself allows these includes; a separate
// rule has to forbid them. It must hold for a path from the root and for one from the file's
// folder, where "../gpu/gpu.h" is runtime/gpu/gpu.h.
TEST(CheckLayers, KeepsTheGteOffTheGpu) {
  psx_test::TempDir dir;
  write_clean_tree(dir.path());
  add_line(dir.file("runtime/devices/gte.cpp"), "#include \"runtime/gpu/widescreen.h\"\n");
  add_line(dir.file("runtime/devices/gte.cpp"), "#include \"../gpu/gpu.h\"\n");
  const psx_test::RunResult r = check(dir.path());
  EXPECT_EQ(r.exit_code, 1);
  // The clean gte.cpp has two lines, so the two added includes stand at 3 and 4.
  EXPECT_NE(r.out.find("runtime/devices/gte.cpp:3: the GTE includes the GPU"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("runtime/devices/gte.cpp:4: the GTE includes the GPU"), std::string::npos) << r.out;
}

}  // namespace
