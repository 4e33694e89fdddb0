/*
 * Creates folders and new files for copied data, walking down from the caller's folder one
 * descriptor at a time, so each step is relative to a folder already open. A name that is taken is
 * retried with a number, for folders as for files. open_local_file remembers the last folder per
 * thread and tries it first, falling back to the full walk when that fails. The local_file it
 * fills owns the descriptor until close, discard or destruction.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/disk/base/engine_log.h"
#include "engine/fs/undelete/last_folder.h"
#include "engine/fs/undelete/local_name.h"
#include "engine/fs/undelete/local_output.h"
#include "engine/fs/undelete/path_components.h"

namespace {

// Enough to number every entry of the largest FAT folder.
constexpr unsigned MAX_NUMBER = 65536;

// Owns one descriptor, with a negative value for none; copying is disabled because two owners
// would close it twice.
class fd_guard {
 public:
  explicit fd_guard(int fd) : fd_(fd) {}
  ~fd_guard() {
    if (fd_ >= 0) ::close(fd_);
  }
  fd_guard(const fd_guard&) = delete;
  fd_guard& operator=(const fd_guard&) = delete;
  int get() const { return fd_; }
  // In reset(enter_folder(get(), ...)) the argument is evaluated first, so the parent is still
  // open while its child is entered and is closed only here.
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The caller's folder is trusted: it is created like "mkdir -p".
bool make_folder(const std::string& folder) {
  // The search starts at 1 so that the leading slash of an absolute path gives no empty prefix:
  // "/a/b" makes "/a", then "/a/b".
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    // EEXIST is also the answer for a file in the way; the callers' open with O_DIRECTORY then
    // refuses it.
    if (!prefix.empty() && ::mkdir(prefix.c_str(), 0775) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// Enters (creating it when missing) one folder below parent; a name taken by something that is
// not a folder, or by a link, gets a number.
int enter_folder(int parent, const std::string& safe, std::string* taken) {
  for (unsigned number = 0; number <= MAX_NUMBER; ++number) {
    const std::string name = number == 0 ? safe : local_numbered_name(safe, number);
    // An existing entry is no failure yet: the openat below decides whether it is a folder that
    // can be entered.
    if (::mkdirat(parent, name.c_str(), 0775) != 0 && errno != EEXIST) return -1;
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      *taken = name;
      return fd;
    }
    // Only "not a folder" and "is a link" move on to the next number; with other errors, such as
    // missing rights, another name would not help.
    if (errno != ENOTDIR && errno != ELOOP) return -1;
  }
  errno = EEXIST;
  return -1;
}

// O_EXCL makes the check and the creation one step, so an existing file is never opened or
// truncated, and a link counts as taken even when it points nowhere.
int create_file(int parent, const std::string& safe, std::string* taken) {
  for (unsigned number = 0; number <= MAX_NUMBER; ++number) {
    const std::string name = number == 0 ? safe : local_numbered_name(safe, number);
    const int fd = ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0664);
    if (fd >= 0) {
      *taken = name;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

// The result of close is lost here, so a caller who must know that the data was written out calls
// close() first.
local_file::~local_file() { close(); }

bool local_file::is_open() const { return fd_ >= 0; }

bool local_file::write(const void* data, std::size_t count) {
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t done = ::write(fd_, bytes, count);
    // A signal that arrives before anything was written is no error; the same bytes are tried
    // again.
    if (done < 0 && errno == EINTR) continue;
    // Zero bytes written counts as failure too, or the loop might never end.
    if (done <= 0) return false;
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
  return true;
}

// The descriptor is forgotten even when closing fails, so it is never closed twice. path_ stays
// set, which read_back and discard rely on.
bool local_file::close() {
  if (fd_ < 0) return true;
  const int result = ::close(fd_);
  fd_ = -1;
  return result == 0;
}

std::FILE* local_file::read_back() const { return path_.empty() ? nullptr : std::fopen(path_.c_str(), "rb"); }

bool local_file::discard() {
  close();
  return !path_.empty() && ::unlink(path_.c_str()) == 0;
}

bool make_local_folder(const char* folder, const char* relative_path) {
  std::string path = folder != nullptr && folder[0] != '\0' ? folder : ".";
  fd_guard current(make_folder(path) ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
  for (const std::string& part : path_components(relative_path)) {
    if (current.get() < 0) break;
    std::string taken;
    current.reset(enter_folder(current.get(), local_safe_name(part), &taken));
    // Uses the name actually entered, which may carry a number.
    path += "/" + taken;
  }
  if (current.get() >= 0) return true;
  engine_log_critical("Can't create folder %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

namespace {

// The last folder stays open.
struct open_folder {
  std::string path;
  fd_guard fd{-1};
};
// One per thread, so no lock is needed; each thread's descriptor stays open until another folder
// replaces it or the thread ends.
thread_local last_folder<open_folder> last;

}  // namespace

bool open_local_file(const char* folder, const char* relative_path, local_file* file) {
  file->close();
  std::string path = folder != nullptr && folder[0] != '\0' ? folder : ".";
  const std::vector<std::string> parts = path_components(relative_path);
  // Built from the names as given, before they are made safe or numbered, so a match needs no
  // file-system call.
  const std::string key = folder_key(path, parts);
  std::string taken;
  int fd = -1;
  // If the remembered folder no longer accepts the file, path is still the caller's folder and the
  // full walk below starts afresh.
  if (last.way.fd.get() >= 0 && last.key == key) {
    fd = create_file(last.way.fd.get(), local_safe_name(parts.back()), &taken);
    if (fd >= 0) path = last.way.path;
  }
  if (fd < 0) {
    fd_guard current(make_folder(path) ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    for (std::size_t i = 0; current.get() >= 0 && i + 1 < parts.size(); ++i) {
      current.reset(enter_folder(current.get(), local_safe_name(parts[i]), &taken));
      path += "/" + taken;
    }
    fd = current.get() >= 0 ? create_file(current.get(), local_safe_name(parts.back()), &taken) : -1;
    if (current.get() >= 0) {
      last.key = key;
      last.way.path = path;
      // current closes its own descriptor at the end of this block, so the remembered one has to
      // be a duplicate. Without one, the next call walks again.
      last.way.fd.reset(::dup(current.get()));
      if (last.way.fd.get() < 0) last.key.clear();
    }
  }
  path += "/" + taken;
  if (fd < 0) {
    engine_log_critical("Can't create file %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  file->fd_ = fd;
  file->path_ = path;
  return true;
}
