#include "platform/core/replace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <mutex>

#include "platform/core/error.h"
#include "platform/core/fd_io.h"

namespace varno {
namespace {

// The temporary files a signal handler removes; a handler reads only these pointers.
constexpr int kSlots = 256;
std::atomic<const char*> g_pending[kSlots];

void Register(const char* path) {
  for (std::atomic<const char*>& slot : g_pending) {
    const char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, path)) return;
  }
}

void Unregister(const char* path) {
  for (std::atomic<const char*>& slot : g_pending) {
    const char* expected = path;
    if (slot.compare_exchange_strong(expected, nullptr)) return;
  }
}

// Holds off the signals that stop or end the program while a temporary file is made and
// registered, so that none is made without its handler knowing.
class TSignalsHeld {
 public:
  TSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &FSaved);
  }
  ~TSignalsHeld() { pthread_sigmask(SIG_SETMASK, &FSaved, nullptr); }
  TSignalsHeld(const TSignalsHeld&) = delete;
  TSignalsHeld& operator=(const TSignalsHeld&) = delete;

 private:
  sigset_t FSaved;
};

mode_t CreationMode() {
  // umask can only be read by setting it: a run's jobs, creating files at once, take turns,
  // or one could read the 0 another had set and make a file anyone may write.
  static std::mutex reading;
  std::lock_guard<std::mutex> lock(reading);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// "DIR/.NAME.varno-XXXXXX" for target in dir; a short form when the name would be too long.
std::string TemporaryPattern(const std::string& target, const std::string* dir = nullptr) {
  const std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  if (dir) folder = *dir + "/";
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 200) base.clear();
  return folder + "." + base + kTemporaryMark + "XXXXXX";
}

// The folder a name is in, for a file made there without a name.
std::string FolderOf(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : target.substr(0, slash);
}

// A file with no name gets its name through /proc: linkat's own way (AT_EMPTY_PATH) needs a
// privilege. The folder of the process's descriptors is opened once, so that a link walks
// one name, not "/proc/self/fd/N" with its two links, in a split's thousands of files.
int ProcFdFolder() {
  static const int folder = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return folder;
}

bool NamesByProc() {
  return ProcFdFolder() >= 0;
}

// Links the file with no name behind fd to name.
int LinkUnnamed(int fd, const char* name) {
  char number[16];
  *std::to_chars(number, number + sizeof number - 1, fd).ptr = '\0';
  return ::linkat(ProcFdFolder(), number, AT_FDCWD, name, AT_SYMLINK_FOLLOW);
}

std::string TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// The names of a file's extended attributes, each ending in NUL; empty where it has none or
// the file system keeps none.
std::string AttributeNames(int fd, const char* path) {
  std::string names;
  for (;;) {
    ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path, nullptr, 0);
    if (size <= 0) return {};
    names.resize(static_cast<std::size_t>(size));
    size = fd >= 0 ? ::flistxattr(fd, names.data(), names.size())
                   : ::listxattr(path, names.data(), names.size());
    if (size >= 0) {
      names.resize(static_cast<std::size_t>(size));
      return names;
    }
    if (errno != ERANGE) return {};
    // ERANGE: the list grew since it was measured; measure it again.
  }
}

bool Unsupported(int error) {
  return error == ENOTSUP || error == EOPNOTSUPP;
}

// Copies every extended attribute (the ACL is system.posix_acl_access) of the file replaced,
// read through fd or else by path, onto to. A namespace this process may not write (trusted.,
// security.) and one the file system does not keep are left out, as they would be on a new
// file; so is a file capability when the owner changed, for the reason setuid is dropped.
void CopyAttributes(int fd, const char* path, int to, bool owner_changed,
                    const std::string& file_name) {
  const std::string names = AttributeNames(fd, path);
  std::string value;
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* name = names.c_str() + at;
    if (owner_changed && std::strcmp(name, "security.capability") == 0) continue;
    ssize_t size = fd >= 0 ? ::fgetxattr(fd, name, nullptr, 0) : ::getxattr(path, name, nullptr, 0);
    if (size < 0) continue;  // gone meanwhile, or not for us to read
    value.resize(static_cast<std::size_t>(size));
    size = fd >= 0 ? ::fgetxattr(fd, name, value.data(), value.size())
                   : ::getxattr(path, name, value.data(), value.size());
    if (size < 0) continue;
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) == 0) continue;
    const int error = errno;
    const bool privileged =
        std::strncmp(name, "user.", 5) != 0 && std::strncmp(name, "system.", 7) != 0;
    if (Unsupported(error) || (privileged && (error == EPERM || error == EACCES))) continue;
    throw EInOutError("Cannot create '" + file_name + "': cannot keep its attribute '" + name +
                      "': " + std::strerror(error));
  }
}

// Gives the temporary file the owner and group of original where this process may set them,
// and its attributes; returns the mode to set once it is written (a write by others than root
// clears setuid).
mode_t KeepAttributes(int to, const std::string& target, const struct stat& original,
                      const std::string& file_name) {
  if (::fchown(to, original.st_uid, original.st_gid) != 0) {
    [[maybe_unused]] int ignored = ::fchown(to, static_cast<uid_t>(-1), original.st_gid);
  }
  struct stat now;
  if (::fstat(to, &now) != 0) ThrowOsError("create", file_name, errno);
  const bool owner_changed = now.st_uid != original.st_uid || now.st_gid != original.st_gid;
  {
    TUniqueFd from(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    CopyAttributes(from.Get(), target.c_str(), to, owner_changed, file_name);
  }
  mode_t mode = original.st_mode & 07777;
  if (owner_changed) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
  return mode;
}

// Syncs a regular file or folder; anything else (a pipe, a terminal) has nothing to lose.
bool SyncFile(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
  return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

// Makes the rename durable; a folder this process may not open for reading is left to the
// system.
bool SyncFolder(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  TUniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return !folder.IsOpen() || SyncFile(folder.Get());
}

// Copies all of from over to, which ends as long as from; space is claimed first, so that a
// full disk fails before a byte is overwritten.
bool CopyOver(int from, int to) {
  struct stat st;
  if (::fstat(from, &st) != 0) return false;
  if (::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS && errno != EINVAL) {
    return false;
  }
  if (::lseek(from, 0, SEEK_SET) != 0 || ::lseek(to, 0, SEEK_SET) != 0) return false;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ReadFull(from, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) break;
    if (!WriteFull(to, buffer, static_cast<std::size_t>(got))) return false;
  }
  return ::ftruncate(to, st.st_size) == 0 && ::fsync(to) == 0;
}

}  // namespace

TReplaceFile::TReplaceFile(const std::string& file_name)
    : FFileName(file_name), FTarget(file_name) {
  Open();
}

TReplaceFile::TReplaceFile(const std::string& file_name, TNameCheck check)
    : FFileName(file_name), FTarget(file_name) {
  // A name the system refuses fails at the open, as above, not at the link.
  const std::size_t slash = file_name.rfind('/');
  const std::size_t base =
      slash == std::string::npos ? file_name.size() : file_name.size() - slash - 1;
  if (base <= NAME_MAX && file_name.size() < PATH_MAX && OpenUnnamed()) {
    FCheck = std::move(check);
    return;
  }
  check();
  Open();
}

bool TReplaceFile::OpenUnnamed() {
  // A new name: the file is made without one in its folder and linked to it when whole.
  // Nothing is left behind if the run dies, and the folder changes once, not twice (a split's
  // jobs wait for each other on the folder's lock for every change).
  if (!NamesByProc()) return false;
  FFd.Reset(::open(FolderOf(FTarget).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  FUnnamed = FFd.IsOpen();
  return FUnnamed;
}

void TReplaceFile::Open() {
  struct stat st;
  const bool exists = ::stat(FFileName.c_str(), &st) == 0;
  // A name the system refuses (too long, a file as a folder) fails now, not at the rename.
  if (!exists && errno != ENOENT) ThrowOsError("create", FFileName, errno);
  struct stat link;
  const bool dangling = !exists && ::lstat(FFileName.c_str(), &link) == 0;
  if ((exists && !S_ISREG(st.st_mode)) || dangling) {
    FFd.Reset(::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!FFd.IsOpen()) ThrowOsError("create", FFileName, errno);
    return;
  }
  // No such files here (an older kernel, a file system without them), or an error that the
  // named way reports as it always did: a temporary name then.
  if (!exists && OpenUnnamed()) return;
  if (exists) {
    // The rename replaces the file a link names, never the link.
    if (char* real = ::realpath(FFileName.c_str(), nullptr)) {
      FTarget = real;
      ::free(real);
    }
  }
  std::string pattern = TemporaryPattern(FTarget);
  int error = 0;
  {
    TSignalsHeld held;
    FFd.Reset(::mkostemp(pattern.data(), O_CLOEXEC));
    error = errno;
    if (!FFd.IsOpen() && exists && (error == EACCES || error == EPERM)) {
      // A folder that takes no new file, holding a file that may be written: it is opened now,
      // so that a file the run could not write fails before the run, and left as it is.
      FCopyTo.Reset(::open(FTarget.c_str(), O_WRONLY | O_CLOEXEC));
      if (!FCopyTo.IsOpen()) ThrowOsError("create", FFileName, errno);
      const std::string folder = TemporaryFolder();
      pattern = TemporaryPattern(FTarget, &folder);
      FFd.Reset(::mkostemp(pattern.data(), O_CLOEXEC));
      error = errno;
    }
    if (FFd.IsOpen()) {
      FTemporary = std::move(pattern);
      Register(FTemporary.c_str());
    }
  }
  if (!FFd.IsOpen()) {
    FCopyTo.Reset();
    ThrowOsError("create", FFileName, error);
  }
  if (FCopyTo.IsOpen()) return;  // the file keeps what it has: only its bytes are copied
  FReplaces = exists;
  try {
    FMode = exists ? KeepAttributes(FFd.Get(), FTarget, st, FFileName) : CreationMode();
  } catch (...) {
    Discard();
    throw;
  }
}

TReplaceFile::~TReplaceFile() {
  Discard();
}

void TReplaceFile::Commit() {
  if (!FFd.IsOpen()) ThrowOsError("write", FFileName, EBADF);
  if (FUnnamed) {
    CommitUnnamed();
    return;
  }
  if (FCopyTo.IsOpen()) {
    if (!CopyOver(FFd.Get(), FCopyTo.Get()) || ::close(FCopyTo.Release()) != 0) {
      const int error = errno;
      Discard();
      ThrowOsError("write", FFileName, error);
    }
    Discard();
    return;
  }
  // Synced before the rename, so that a power loss leaves the old file or the new one.
  if ((!FTemporary.empty() && ::fchmod(FFd.Get(), FMode) != 0) ||
      (FReplaces && !SyncFile(FFd.Get())) || ::close(FFd.Release()) != 0) {
    const int error = errno;
    Discard();
    ThrowOsError("write", FFileName, error);
  }
  if (FTemporary.empty()) return;
  if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0) {
    const int error = errno;
    Discard();
    ThrowOsError("replace", FFileName, error);
  }
  Unregister(FTemporary.c_str());
  FTemporary.clear();
  if (FReplaces && !SyncFolder(FTarget)) ThrowOsError("write", FFileName, errno);
}

void TReplaceFile::CommitUnnamed() {
  if (LinkUnnamed(FFd.Get(), FTarget.c_str()) == 0) {
    if (::close(FFd.Release()) != 0) {
      // What the file system failed to write is not to be left under the name.
      const int error = errno;
      ::unlink(FTarget.c_str());
      ThrowOsError("write", FFileName, error);
    }
    return;
  }
  if (errno != EEXIST) {
    const int error = errno;
    Discard();
    ThrowOsError("replace", FFileName, error);
  }
  // A file took the name meanwhile: it is replaced, as a rename replaces it, through a name of
  // the file's own beside it, once a name made without a look passes its check.
  if (FCheck) {
    try {
      FCheck();
    } catch (...) {
      Discard();
      throw;
    }
  }
  struct stat st;
  std::string pattern = TemporaryPattern(FTarget);
  int error = 0;
  {
    TSignalsHeld held;
    TUniqueFd reserved(::mkostemp(pattern.data(), O_CLOEXEC));
    if (reserved.IsOpen()) {
      ::unlink(pattern.c_str());
      if (LinkUnnamed(FFd.Get(), pattern.c_str()) == 0) {
        FTemporary = pattern;
        Register(FTemporary.c_str());
      }
    }
    error = errno;
  }
  if (FTemporary.empty() || ::fstat(FFd.Get(), &st) != 0) {
    if (FTemporary.empty()) errno = error;
    error = errno;
    Discard();
    ThrowOsError("replace", FFileName, error);
  }
  FUnnamed = false;
  FReplaces = true;  // the file that took the name is there to lose
  FMode = st.st_mode & 07777;
  Commit();
}

void TReplaceFile::Discard() noexcept {
  FFd.Reset();
  FCopyTo.Reset();
  if (FTemporary.empty()) return;
  // Removed before it is forgotten: a signal in between finds it gone, not left behind.
  ::unlink(FTemporary.c_str());
  Unregister(FTemporary.c_str());
  FTemporary.clear();
}

void RemoveTemporaryFilesNow() noexcept {
  for (std::atomic<const char*>& slot : g_pending) {
    if (const char* path = slot.load()) ::unlink(path);
  }
}

}  // namespace varno
