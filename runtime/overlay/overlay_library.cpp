/*
 * Loads overlay libraries through a descriptor that is opened once, so the file that was examined
 * is the file that gets mapped. An open goes from ownership and mode checks to the folders above,
 * then to the ELF export walk, and only then to dlopen. The resulting module owns its handle and
 * export names until it is closed. Mapped libraries share a mutex-guarded table that ties each
 * handle to the descriptor whose number names it. The remaining functions list cache folders and
 * resolve paths without keeping state.
 */
#include "runtime/overlay/overlay_library.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/overlay/overlay_manifest.h"

struct OverlayModule {
  void* handle = nullptr;
  bool has_exports = false;
  // Filled before the library is loaded and left unchanged afterwards, which keeps the pointers
  // handed out by the entry lookup valid until close.
  std::vector<std::string> exports;
};

namespace {

// The loader names every library by the descriptor it checked
// ("/proc/self/fd/N"), and the dynamic linker matches a loaded library by
// that name first: a descriptor's number must not be reused while a library
// loaded under it is still mapped. Each mapped library keeps the descriptor
// it was first loaded through until it is really unloaded.
struct NameHolder {
  void* handle;
  int fd;
  // Loads not yet matched by an unload. It is 0 when the library stays mapped after its last
  // dlclose; a later load raises it to 1 again.
  int refs;
};
std::mutex s_holders_mutex;
std::vector<NameHolder> s_holders;

void fd_path(int fd, char* out, size_t size) { std::snprintf(out, size, "/proc/self/fd/%d", fd); }

// Loads the checked descriptor; takes ownership of fd.
void* load_descriptor(int fd, char* err, size_t err_size) {
  char self[64];
  fd_path(fd, self, sizeof self);
  // Held across dlopen, so other threads see the handle and its table entry together. The
  // library's constructors run under this non-recursive mutex and must not open or close overlay
  // libraries through this code.
  std::lock_guard<std::mutex> lock(s_holders_mutex);
  void* handle = dlopen(self, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    if (err && err_size) std::snprintf(err, err_size, "%s", why ? why : "dlopen failed");
    close(fd);
    return nullptr;
  }
  // dlopen returns the same handle for a file that is already mapped, even under another
  // descriptor number. Such a load only adds a reference, and the first descriptor goes on holding
  // the name.
  for (NameHolder& h : s_holders) {
    if (h.handle == handle) {
      ++h.refs;
      close(fd);  // already mapped under the holder's name
      return handle;
    }
  }
  s_holders.push_back({handle, fd, 1});
  return handle;
}

// Drops one reference, and gives the descriptor back only when the library has really left memory.
// With two loads of one file, the first call takes refs from 2 to 1 and keeps the entry; the
// second reaches 0 and probes the mapping.
void unload(void* handle) {
  std::lock_guard<std::mutex> lock(s_holders_mutex);
  for (size_t i = 0; i < s_holders.size(); ++i) {
    NameHolder& h = s_holders[i];
    if (h.handle != handle) continue;
    dlclose(handle);
    if (--h.refs > 0) return;
    char self[64];
    fd_path(h.fd, self, sizeof self);
    // RTLD_NOLOAD maps nothing: it returns a handle only if the library is still resident. The
    // probe takes a reference of its own, which has to be given back.
    if (void* still = dlopen(self, RTLD_NOW | RTLD_NOLOAD)) {
      dlclose(still);  // the library stays mapped: so does its name
      return;
    }
    close(h.fd);
    s_holders.erase(s_holders.begin() + static_cast<long>(i));
    return;
  }
  dlclose(handle);
}

void set_err(char* err, size_t size, const char* fmt, const char* a, const char* b = "") {
  if (err && size) std::snprintf(err, size, fmt, a, b);
}

// Reads exactly size bytes or fails. pread may return fewer than asked, so the loop moves on by
// what arrived; an early end of file is a failure.
bool read_at(int fd, void* buf, uint64_t size, uint64_t offset) {
  uint8_t* p = static_cast<uint8_t*>(buf);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<uint64_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool range_ok(uint64_t offset, uint64_t size, uint64_t file_size) {
  // Subtracting after the first test avoids the wraparound that offset + size could have. With a
  // 100-byte file, offset 90 and size 20, the test 20 <= 10 fails.
  return offset <= file_size && size <= file_size - offset;
}

// Files and folders another user could have written are never loaded.
bool owned_and_private(const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The x86-64 shared-object header and the names of the defined global
// symbols of its dynamic symbol table, every offset and count checked
// against the file.
bool read_elf(int fd, uint64_t file_size, OverlayModule* m, char* err, size_t err_size,
              const char* path) {
  Elf64_Ehdr eh;
  if (file_size < sizeof eh || !read_at(fd, &eh, sizeof eh, 0) ||
      std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_type != ET_DYN || eh.e_machine != EM_X86_64) {
    set_err(err, err_size, "%s is not an x86-64 ELF shared object", path);
    return false;
  }
  if (eh.e_shoff == 0 || eh.e_shnum == 0) return true;  // no section table: no export walk
  if (eh.e_shentsize != sizeof(Elf64_Shdr) ||
      !range_ok(eh.e_shoff, static_cast<uint64_t>(eh.e_shnum) * sizeof(Elf64_Shdr), file_size)) {
    set_err(err, err_size, "%s has a malformed section table", path);
    return false;
  }
  std::vector<Elf64_Shdr> sh(eh.e_shnum);
  if (!read_at(fd, sh.data(), sh.size() * sizeof(Elf64_Shdr), eh.e_shoff)) {
    set_err(err, err_size, "%s cannot be read", path);
    return false;
  }
  for (const Elf64_Shdr& s : sh) {
    if (s.sh_type != SHT_DYNSYM) continue;
    if (s.sh_entsize != sizeof(Elf64_Sym) || s.sh_link >= sh.size() ||
        !range_ok(s.sh_offset, s.sh_size, file_size)) {
      set_err(err, err_size, "%s has a malformed dynamic symbol table", path);
      return false;
    }
    const Elf64_Shdr& str = sh[s.sh_link];
    if (str.sh_type != SHT_STRTAB || !range_ok(str.sh_offset, str.sh_size, file_size)) {
      set_err(err, err_size, "%s has a malformed dynamic string table", path);
      return false;
    }
    std::vector<Elf64_Sym> syms(s.sh_size / sizeof(Elf64_Sym));
    std::vector<char> names(str.sh_size);
    if (!read_at(fd, syms.data(), syms.size() * sizeof(Elf64_Sym), s.sh_offset) ||
        !read_at(fd, names.data(), names.size(), str.sh_offset)) {
      set_err(err, err_size, "%s cannot be read", path);
      return false;
    }
    m->has_exports = true;
    for (const Elf64_Sym& sym : syms) {
      unsigned bind = ELF64_ST_BIND(sym.st_info);
      // Undefined symbols are imports, and local ones cannot be found by dlsym, so neither counts
      // as an export.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      if (sym.st_name >= names.size()) continue;
      const char* name = names.data() + sym.st_name;
      // Bytes left from the name to the end of the table. With a 10-byte table and st_name 6, max
      // is 4; strnlen returning 4 then means no terminator was found inside the table.
      size_t max = names.size() - sym.st_name;
      size_t len = strnlen(name, max);
      if (len == max || len == 0) continue;  // unterminated or empty
      m->exports.emplace_back(name, len);
    }
    return true;
  }
  return true;
}

// Every folder from root down to the file's own folder (both canonical).
bool folders_private(const std::string& root, const std::string& file) {
  if (file.size() <= root.size() + 1 || file.compare(0, root.size(), root) != 0 ||
      file[root.size()] != '/') {
    return false;
  }
  std::string dir = root;
  size_t pos = root.size();
  // For root /c and file /c/a/x this checks /c, then /c/a, and ends when no further slash follows.
  // lstat makes a symbolic link fail the directory test.
  for (;;) {
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !owned_and_private(st)) return false;
    size_t next = file.find('/', pos + 1);
    if (next == std::string::npos) return true;
    dir = file.substr(0, next);
    pos = next;
  }
}

}  // namespace

extern "C" OverlayModule* psx_overlay_posix_library_open(const char* path, const char* root,
                                                         char* err, size_t err_size) {
  if (err && err_size) err[0] = '\0';
  if (path == nullptr || root == nullptr || !*path || !*root) {
    set_err(err, err_size, "%s%s: no path or cache root", path ? path : "");
    return nullptr;
  }
  // O_NOFOLLOW refuses a symbolic link only in the last path component; links among the folders
  // are resolved by the readlink below.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    set_err(err, err_size, "%s: %s", path, std::strerror(errno));
    return nullptr;
  }
  OverlayModule* m = new OverlayModule;
  struct stat st;
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  char real[PATH_MAX];
  char canon_root[PATH_MAX];
  bool ok = false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    set_err(err, err_size, "%s is not a regular file", path);
  } else if (!owned_and_private(st)) {
    set_err(err, err_size, "%s is not owned by this user or is writable by others", path);
  } else {
    // Gives the kernel's path for the open descriptor, so the folder check concerns the opened
    // file rather than the string passed in. readlink writes no terminator, and a result that
    // fills the buffer may be cut short, so it is refused.
    ssize_t n = readlink(self, real, sizeof real - 1);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof real - 1 || realpath(root, canon_root) == nullptr) {
      set_err(err, err_size, "%s cannot be located under the cache root %s", path, root);
    } else {
      real[n] = '\0';
      if (!folders_private(canon_root, real)) {
        set_err(err, err_size, "%s lies outside the cache root or in a folder others may write (%s)",
                path, canon_root);
      } else {
        ok = read_elf(fd, static_cast<uint64_t>(st.st_size), m, err, err_size, path);
      }
    }
  }
  if (ok) {
    // The checked descriptor itself is what gets loaded.
    m->handle = load_descriptor(fd, err, err_size);
    ok = m->handle != nullptr;
  } else {
    // load_descriptor closes or keeps fd itself, even on failure, so only the path that did not
    // reach it closes fd here.
    close(fd);
  }
  if (!ok) {
    delete m;
    return nullptr;
  }
  return m;
}

extern "C" void* psx_overlay_posix_library_symbol(OverlayModule* module, const char* name) {
  if (module == nullptr || module->handle == nullptr || name == nullptr) return nullptr;
  return dlsym(module->handle, name);
}

extern "C" const char* psx_overlay_posix_library_entry(OverlayModule* module, int index) {
  if (module == nullptr || index < 0 || static_cast<size_t>(index) >= module->exports.size()) {
    return nullptr;
  }
  return module->exports[static_cast<size_t>(index)].c_str();
}

extern "C" int psx_overlay_posix_library_has_exports(OverlayModule* module) {
  return module != nullptr && module->has_exports ? 1 : 0;
}

extern "C" void psx_overlay_posix_library_close(OverlayModule* module) {
  if (module == nullptr) return;
  if (module->handle) unload(module->handle);
  delete module;
}

extern "C" int psx_overlay_posix_scan_cache_dir(const char* folder, OverlayScanVisit visit,
                                                void* user) {
  DIR* dir = folder ? opendir(folder) : nullptr;
  if (dir == nullptr) return 0;
  // Length without the terminator. The length test below keeps len - ext from wrapping and rejects
  // a name made of the extension alone.
  const size_t ext = sizeof psx_overlay::kLibraryExt - 1;
  std::vector<std::pair<std::string, uint64_t>> found;
  while (dirent* e = readdir(dir)) {
    size_t len = std::strlen(e->d_name);
    if (len <= ext || std::strchr(e->d_name, '_') == nullptr ||
        std::strcmp(e->d_name + len - ext, psx_overlay::kLibraryExt) != 0) {
      continue;
    }
    struct stat st;
    std::string full = std::string(folder) + "/" + e->d_name;
    // Stays 0 when stat fails, so the entry is still reported. A file modified at 5 s and 7 ns
    // gives 5000000007.
    uint64_t written = 0;
    if (stat(full.c_str(), &st) == 0) {
      written = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
                static_cast<uint64_t>(st.st_mtim.tv_nsec);
    }
    found.emplace_back(e->d_name, written);
  }
  closedir(dir);
  // Visits start after the folder is closed, so a callback can add or remove files there without
  // affecting this listing.
  for (const auto& f : found) visit(f.first.c_str(), f.second, user);
  return 1;
}

extern "C" int psx_overlay_posix_find_other_cache_tag(const char* folder, const char* own_tag,
                                                      char* found, size_t found_size) {
  DIR* dir = folder ? opendir(folder) : nullptr;
  if (dir == nullptr) return 0;
  int result = 0;
  while (dirent* e = readdir(dir)) {
    if (std::strncmp(e->d_name, "cg", 2) != 0 || (own_tag && std::strcmp(e->d_name, own_tag) == 0)) {
      continue;
    }
    std::string sub = std::string(folder) + "/" + e->d_name;
    struct stat st;
    if (stat(sub.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    bool has_library = false;
    psx_overlay_posix_scan_cache_dir(
        sub.c_str(), [](const char*, uint64_t, void* u) { *static_cast<bool*>(u) = true; },
        &has_library);
    if (has_library) {
      std::snprintf(found, found_size, "%s", e->d_name);
      result = 1;
      break;
    }
  }
  closedir(dir);
  return result;
}

extern "C" int overlay_path_canonicalize(const char* path, char* out, size_t size) {
  if (path == nullptr || !*path || out == nullptr || size <= 1) return 0;
  char real[PATH_MAX];
  if (realpath(path, real) == nullptr) return 0;
  size_t len = std::strlen(real);
  // The terminator needs room too: /a/b has 4 characters and needs a size of 5. On failure out is
  // left untouched.
  if (len + 1 > size) return 0;
  std::memcpy(out, real, len + 1);
  return 1;
}
