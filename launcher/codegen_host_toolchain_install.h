/* Getting a portable toolchain pack onto the machine: installing a zip pack
 * into the shared cache base (staged, moved into its version folder and
 * marked as an install, linked as "latest" and from the project, older
 * installs of its own pruned), downloading the latest release's pack (its
 * size and time bounded, verified against its published SHA-256 before
 * anything in it is extracted; the extraction bounded in size, without
 * special files, owners or set-id bits), and the ensure job that uses,
 * repairs, installs or downloads as its mode allows. */
#ifndef PSX_LAUNCHER_CODEGEN_HOST_TOOLCHAIN_INSTALL_H
#define PSX_LAUNCHER_CODEGEN_HOST_TOOLCHAIN_INSTALL_H

#include <stddef.h>
#include <stdint.h>

#include "launcher/codegen_host_state.h"

#ifdef __cplusplus
#include <string>

/* The digest a "<64 hex>  <asset>" first line of a .sha256 file publishes
 * for the pack's asset (lowercase); "" when the text holds none. */
std::string toolchain_published_digest(const std::string& text);
/* The install folder name of a pack version ("offline" when there is none,
 * or when it names "latest" or could name the base or its parent). */
std::string toolchain_version_tag(const std::string& version);
/* Marks folder as a pack folder an install created, for the pack version
 * given (the install does this; so do tests that stand for one). */
bool write_toolchain_install_marker(const std::string& folder, const std::string& version);
/* Deletes the shared base's older installs: the folders an install marked
 * for the version they are named by, also once a repair moved them aside as
 * "<version>.broken". Anything else in the base stays (a folder of the
 * user's, a pack in it included), as do "latest", hidden folders, the
 * folders of keep and those the project's toolchain link or pointer file
 * still lead into. */
void prune_toolchain_installs(const std::string& shared, const std::string& keep);

extern "C" {
#endif

/* The ensure_toolchain hook. Modes: 0 use or repair what is there and install
 * from archive when given, never download; 1 as 0, downloading when nothing
 * usable remains; 2 install a fresh pack (archive or download) even over a
 * usable one. 1 when a usable toolchain is active afterwards, else 0 with the
 * message in err. */
int host_ensure_toolchain_with_progress(int mode, const char* archive, char* err, size_t err_size,
                                        BrenmarkLauncherCProgressFn progress, void* user);
int host_download_and_install_toolchain(BrenmarkLauncherCProgressFn progress, void* user, char* err, size_t err_size);
int host_install_toolchain_from_zip(const char* archive, BrenmarkLauncherCProgressFn progress, void* user, char* err,
                                    size_t err_size);

/* Test seam: the most a pack may unpack to, in bytes (0 restores 8 GiB). */
void codegen_host_set_unpack_limit_for_tests(uint64_t bytes);

#ifdef __cplusplus
}
#endif

#endif
