# Third-party libraries, all from Debian packages (scripts/setup).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SDL2 REQUIRED)
find_package(fmt REQUIRED)
find_package(toml11 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibLZMA REQUIRED)
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)

add_library(psx_deps INTERFACE)
target_link_libraries(psx_deps INTERFACE
  SDL2::SDL2 fmt::fmt toml11::toml11 ZLIB::ZLIB LibLZMA::LibLZMA
  PkgConfig::FLAC PkgConfig::FREETYPE Threads::Threads stb ${CMAKE_DL_LIBS})
