/* Portable toolchain discovery: the pack ("cmake-clang-v1": bin/cmake,
 * bin/clang, bin/ld.lld or bin/lld, python/bin/python3, vornik-toolchain.json)
 * found through the kit's report, the pack variables, the project's pointer
 * file or "toolchain" folder, or the per-user cache bases; its version gate;
 * and its activation in the host's variable table for the host's children. */
#ifndef PSX_LAUNCHER_CODEGEN_HOST_TOOLCHAIN_H
#define PSX_LAUNCHER_CODEGEN_HOST_TOOLCHAIN_H

#include <stddef.h>

#ifdef __cplusplus
#include <string>
#include <vector>

/* folder/bin/cmake is a file. */
bool pack_root_has_cmake_direct(const std::string& folder);
/* The bin folder of the pack at folder or in one of its subfolders (listing
 * order; names starting with "." and packs moved aside as "*.broken" are
 * skipped). */
bool resolve_toolchain_bin_under(const std::string& folder, std::string* bin);
/* The pack root at folder or one folder below it. */
bool unwrap_toolchain_pack_root(const std::string& folder, std::string* root);
/* The folder as written when it is a folder. */
bool resolve_existing_dir(const std::string& folder, std::string* out);

/* The cache bases in order (at most 12, each under 1400 characters, no
 * repeats): VORNIK_TOOLCHAIN_CACHE, VORNIK_DATA_HOME/toolchains/cmake-clang-v1,
 * then XDG_DATA_HOME's and HOME/.local/share's vornik and psxbrenmark caches. */
std::vector<std::string> collect_toolchain_cache_bases();
/* The first base whose path contains "vornik", else the first. */
bool shared_toolchain_base(std::string* base);
/* The shared base's "latest". */
bool shared_toolchain_latest_dir(std::string* latest);
/* The legacy cache's "latest": $XDG_DATA_HOME (else $HOME/.local/share) +
 * "/psxbrenmark/toolchains/cmake-clang-v1/latest". */
bool legacy_toolchain_latest_dir(std::string* latest);
/* Last component "latest", or last two "latest" and "bin" (any letter case). */
bool path_is_toolchain_latest_leaf(const std::string& path);
/* path lies under one of the cache bases. */
bool path_is_under_cache_base(const std::string& path);

/* The project's pointer file "toolchain/.psxbrenmark-bin". */
bool project_pointer_path(std::string* path);
/* Writes the pointer file (creating the "toolchain" folder). */
bool write_project_toolchain_stamp(const std::string& bin);
void delete_project_toolchain_stamp();

/* The text between the two double quotes following key; *found false when
 * key or the opening quote is missing (an unclosed value runs to the end). */
std::string quoted_value_after(const std::string& text, const char* key, bool* found);
/* The pack's "version" from the first max_bytes of vornik-toolchain.json;
 * false when missing or empty. */
bool pack_version_text(const std::string& pack_root, size_t max_bytes, std::string* version);

/* The pack's interpreter: python/bin/python3, then python/bin/python; "". */
std::string pack_interpreter(const std::string& pack_root);
/* The minimum version in force ("" when none). */
std::string toolchain_min_version();

extern "C" {
#endif

/* 1 with the bin folder to use in out. */
int resolve_toolchain_bin(char* out, size_t capacity);
/* Re-resolves g_toolchain_bin and sets PATH, VORNIK_PYTHON,
 * VORNIK_TOOLCHAIN_DIR, ZLIB_ROOT and CMAKE_PREFIX_PATH in the host's
 * variable table; nothing changes when no pack resolves. */
void activate_toolchain_path(void);
/* Fills g_cmake: CMAKE, else the resolved bin folder's cmake, else "cmake"
 * when PATH has one. */
int find_cmake(void);
/* The pack's "version" from vornik-toolchain.json. */
int read_pack_version(const char* pack_root, char* out, size_t capacity);
/* The pack's version is at least the minimum in force (none: every pack). */
int pack_meets_min_version(const char* pack_root);
/* -1, 0 or 1: dotted decimal versions, a leading "v" before a digit ignored,
 * a missing part below a present one ("1.0" < "1.0.0"). */
int compare_versions(const char* a, const char* b);

#ifdef __cplusplus
}
#endif

#endif
