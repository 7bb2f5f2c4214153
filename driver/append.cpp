#include "append.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the copy goes: the file PATH names after symbolic links, whether it
// exists, and its status when it does.
struct Target {
  std::string path;
  bool exists = false;
  struct stat st {};
};

bool failed(std::string& err, const std::string& path, const char* what) {
  err = "cannot write " + path + ": " + what;
  return false;
}

bool resolve(const std::string& path, Target& t, std::string& err) {
  if (path.empty()) return failed(err, "''", "empty file name");
  struct stat lst;
  if (lstat(path.c_str(), &lst) != 0) {
    if (errno != ENOENT) return failed(err, path, std::strerror(errno));
    t.path = path;  // a new file
    t.exists = false;
    return true;
  }
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return failed(err, path, std::strerror(errno));
  t.path = buf;
  if (stat(t.path.c_str(), &t.st) != 0) return failed(err, path, std::strerror(errno));
  t.exists = true;
  if (S_ISDIR(t.st.st_mode)) return failed(err, path, "it is a directory");
  if (!S_ISREG(t.st.st_mode)) return failed(err, path, "not a regular file");
  if (access(t.path.c_str(), R_OK | W_OK) != 0) return failed(err, path, std::strerror(errno));
  return true;
}

std::string dir_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the signal handler removes when a signal ends the process during an
// append: the copy and the lock file, as their paths stand in fixed buffers
// (the handler may not allocate).  Set and cleared with the signals blocked.
char g_copy_path[PATH_MAX + 64];
char g_lock_path[PATH_MAX + 64];
volatile sig_atomic_t g_have_copy = 0;
volatile sig_atomic_t g_have_lock = 0;
constexpr int kCleanSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_and_die(int sig) {
  if (g_have_copy) unlink(g_copy_path);
  if (g_have_lock) unlink(g_lock_path);
  // With the default action restored, the signal raised again ends the
  // process as soon as this handler returns (it is blocked until then).
  signal(sig, SIG_DFL);
  raise(sig);
}

// Blocks the clean-up signals while the handler's state changes.
struct SignalsBlocked {
  sigset_t old;
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

// Installs the handler for the signals whose action is the default one (a
// program that handles or ignores them keeps its own way), and puts the
// previous actions back when it goes.
struct CleanOnSignal {
  struct sigaction old[3];
  bool installed[3] = {false, false, false};
  CleanOnSignal() {
    struct sigaction act {};
    act.sa_handler = remove_and_die;
    sigemptyset(&act.sa_mask);
    for (int k = 0; k < 3; ++k) {
      struct sigaction cur;
      if (sigaction(kCleanSignals[k], nullptr, &cur) != 0) continue;
      if ((cur.sa_flags & SA_SIGINFO) || cur.sa_handler != SIG_DFL) continue;
      installed[k] = sigaction(kCleanSignals[k], &act, &old[k]) == 0;
    }
  }
  ~CleanOnSignal() {
    for (int k = 0; k < 3; ++k)
      if (installed[k]) sigaction(kCleanSignals[k], &old[k], nullptr);
  }
};

void set_path(char* buf, const std::string& path) {
  const size_t n = path.size() < PATH_MAX + 63 ? path.size() : PATH_MAX + 63;
  std::memcpy(buf, path.data(), n);
  buf[n] = '\0';
}

// The exclusive lock on ".NAME.lock" in the file's directory.  The lock file
// is removed when the lock is let go; a process that waited on a file that
// has been removed (or replaced) meanwhile holds a lock on nothing, so it
// checks, after taking the lock, that the file it locked is still the one
// under that name, and starts again when it is not.
class AppendLock {
 public:
  bool take(const std::string& path, std::string& why) {
    path_ = path;
    for (;;) {
      const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        why = "lock file " + path + ": " + std::strerror(errno);
        return false;
      }
      int rc;
      while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (rc != 0) {
        why = "lock file " + path + ": " + std::strerror(errno);
        close(fd);
        return false;
      }
      struct stat held, named;
      if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        SignalsBlocked quiet;
        fd_ = fd;
        set_path(g_lock_path, path);
        g_have_lock = 1;
        return true;
      }
      close(fd);
    }
  }
  void release() {
    if (fd_ < 0) return;
    SignalsBlocked quiet;
    unlink(path_.c_str());
    g_have_lock = 0;
    close(fd_);
    fd_ = -1;
  }
  AppendLock() = default;
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;
  ~AppendLock() { release(); }

 private:
  std::string path_;
  int fd_ = -1;
};

// Removes the copies of earlier appends to the file named `base` in `dir`
// that were killed before they could remove their own: regular files
// ".BASE.append-XXXXXX" owned by this user.  Only called under the lock, when
// no other append to the file is writing a copy.
void remove_stale_copies(const std::string& dir, const std::string& prefix) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const int dfd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st;
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid())
      unlinkat(dfd, e->d_name, 0);
  }
  closedir(d);
}

// Flushes a directory's entries to the disk.  File systems that cannot do
// that for a directory say EINVAL; that is no failure of the append.
bool sync_dir(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  const int err = errno;
  close(fd);
  errno = err;
  return ok;
}

std::mutex g_one_append;

bool read_all(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool check_appendable(const std::string& PATH, std::string& ERR) {
  Target t;
  if (!resolve(PATH, t, ERR)) return false;
  const std::string dir = dir_of(t.path);
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return failed(ERR, PATH, ("directory " + dir + ": " + std::strerror(errno)).c_str());
  return true;
}

bool append_line(const std::string& PATH, const std::string& HEADER, const std::string& LINE,
                 std::string& ERR) {
  std::lock_guard<std::mutex> one_at_a_time(g_one_append);
  CleanOnSignal clean;

  // Lock, then look at the file: what it holds, and even whether it exists,
  // may have changed while another append held the lock.  Should a symbolic
  // link have been pointed elsewhere meanwhile, lock the new target instead.
  Target t;
  if (!resolve(PATH, t, ERR)) return false;
  AppendLock lock;
  for (int tries = 0;; ++tries) {
    std::string why;
    if (!lock.take(dir_of(t.path) + "/." + base_of(t.path) + ".lock", why))
      return failed(ERR, PATH, why.c_str());
    Target now;
    if (!resolve(PATH, now, ERR)) return false;
    const bool same = now.path == t.path;
    t = now;
    if (same || tries == 8) break;
    lock.release();
  }
  const std::string dir = dir_of(t.path);
  const std::string prefix = "." + base_of(t.path) + ".append-";
  remove_stale_copies(dir, prefix);

  std::string text;
  mode_t mode;
  if (t.exists) {
    if (!read_all(t.path, text)) return failed(ERR, PATH, std::strerror(errno));
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    mode = t.st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (text.empty()) text = HEADER;  // a new file, or an empty one
  text += LINE;
  text.push_back('\n');

  // The copy: a hidden file beside the target, so that the rename stays
  // within one file system.
  std::string tmp = dir + "/" + prefix + "XXXXXX";
  int fd;
  {
    SignalsBlocked quiet;
    fd = mkstemp(tmp.data());
    if (fd >= 0) {
      set_path(g_copy_path, tmp);
      g_have_copy = 1;
    }
  }
  if (fd < 0) {
    const std::string why = std::string("no copy can be made in its directory: ") + std::strerror(errno);
    return failed(ERR, PATH, why.c_str());
  }
  if (t.exists && fchown(fd, t.st.st_uid, t.st.st_gid) != 0) {
    // Not allowed to give the copy another owner: it keeps the permissions.
  }
  const char* why = nullptr;
  if (!write_all(fd, text) || fchmod(fd, mode) != 0 || fsync(fd) != 0) why = std::strerror(errno);
  if (close(fd) != 0 && !why) why = std::strerror(errno);
  if (!why && std::rename(tmp.c_str(), t.path.c_str()) != 0) why = std::strerror(errno);
  {
    SignalsBlocked quiet;
    if (why) unlink(tmp.c_str());
    g_have_copy = 0;
  }
  if (why) {
    const std::string reason = why;
    return failed(ERR, PATH, reason.c_str());
  }
  if (!sync_dir(dir)) {
    const std::string reason = "the new contents are in place, but flushing directory " + dir +
                               " failed: " + std::strerror(errno);
    return failed(ERR, PATH, reason.c_str());
  }
  return true;
}
