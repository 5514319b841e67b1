/* Overlay libraries on the host: opening a cache library only after the file
 * and the folders above it are checked on the open descriptor (loading runs
 * the library's constructors), symbol lookup, the walk of its exported
 * names read from its ELF dynamic symbols, and the listing of cache folders.
 * Every load of the overlay loader goes through here. */
#ifndef PSX_OVERLAY_OVERLAY_LIBRARY_H
#define PSX_OVERLAY_OVERLAY_LIBRARY_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayModule OverlayModule;

/* Opens the library at path, which must lie under the folder root: a
 * regular file owned by this user and not writable by group or others, in
 * folders alike from root down, with an x86-64 ELF shared-object header.
 * Null on refusal or load failure, with the reason in err. */
OverlayModule* psx_overlay_posix_library_open(const char* path, const char* root, char* err,
                                              size_t err_size);
void* psx_overlay_posix_library_symbol(OverlayModule* module, const char* name);
/* The index-th exported name (defined global symbols of the dynamic symbol
 * table), null past the end. */
const char* psx_overlay_posix_library_entry(OverlayModule* module, int index);
/* 1 when the library has a dynamic symbol table. */
int psx_overlay_posix_library_has_exports(OverlayModule* module);
void psx_overlay_posix_library_close(OverlayModule* module);

/* Lists the entries of folder whose names contain '_' and end in the
 * library extension: visit(name, modification time in ns, user) for each.
 * 0 when the folder cannot be read. */
typedef void (*OverlayScanVisit)(const char* name, uint64_t written, void* user);
int psx_overlay_posix_scan_cache_dir(const char* folder, OverlayScanVisit visit, void* user);
/* In folder, the first subfolder whose name starts with "cg", is not
 * own_tag and holds a cache library; its name goes to found. 0 when none. */
int psx_overlay_posix_find_other_cache_tag(const char* folder, const char* own_tag, char* found,
                                           size_t found_size);

/* Canonical absolute path of an existing path (realpath); 0 on failure or
 * when it does not fit. */
int overlay_path_canonicalize(const char* path, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
