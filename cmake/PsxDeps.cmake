# Third-party libraries, all from Debian packages (scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 REQUIRED)
find_package(fmt REQUIRED)
find_package(toml11 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
# The OpenGL 1.1 functions the renderer links; everything newer is loaded by name.
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# Shapes emoji sequences (flags, keycaps, skin tones, joined families) into
# the colour font's glyphs.
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
# Dear ImGui 1.86 with its SDL2 and OpenGL 3 back-ends in one static archive
# (headers under imgui/, back-ends as <backends/...>); it needs libstb.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)

add_library(psx_deps INTERFACE)
target_link_libraries(psx_deps INTERFACE
  PkgConfig::IMGUI SDL2::SDL2 OpenGL::GL fmt::fmt toml11::toml11 ZLIB::ZLIB LibLZMA::LibLZMA
  PkgConfig::FLAC PkgConfig::FREETYPE PkgConfig::HARFBUZZ Threads::Threads stb ${CMAKE_DL_LIBS})
