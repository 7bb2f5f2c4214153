// The output rules of output.hpp.
//
// Copies and lock files that a signal must remove are kept in a fixed list
// of path buffers (the handler may not allocate); a slot is filled and freed
// with the clean-up signals blocked in the calling thread, and its `used` flag
// is set only once its path is complete.  The handler is installed while any
// slot is in use, for the signals whose action is the default one, and the
// previous actions are put back when the last slot is freed.
#include "output.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "input.hpp"

namespace {

std::string reason(int err) { return std::strerror(err); }

[[noreturn]] void fail(const std::string& name, const std::string& why) {
  throw OutputError("cannot write " + name + ": " + why);
}

// ---- Signal clean-up -------------------------------------------------------

constexpr int kSlots = 16;
// Sized so that a path shorter than this, with its terminating NUL, fits a slot; take_slot refuses
// any path of kSlotPath bytes or more.
constexpr size_t kSlotPath = PATH_MAX + 64;
char g_slot_path[kSlots][kSlotPath];
// A slot's path is read by the handler only when this flag is set, and take_slot copies the path
// (NUL included) before setting it, so the handler never unlinks a half-written name.
volatile sig_atomic_t g_slot_used[kSlots];
constexpr int kCleanSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Must equal the number of entries in kCleanSignals: g_old_action and g_installed are indexed by
// the same position.
constexpr int kCleanCount = 3;

std::mutex g_slots_mutex;
// The number of slots in use; the handler is installed when it goes from 0 to 1 and removed when
// it returns to 0.
int g_slots_in_use = 0;
struct sigaction g_old_action[kCleanCount];
// Which signals received remove_and_die, so that only those get their saved action back.
bool g_installed[kCleanCount] = {false, false, false};

// Runs with its own signal blocked; it unlinks every path whose flag is set, without the mutex,
// relying on the flag being set only after the path is complete.
extern "C" void remove_and_die(int sig) {
  for (int k = 0; k < kSlots; ++k)
    if (g_slot_used[k]) unlink(g_slot_path[k]);
  // With the default action back, the signal raised again ends the process as
  // soon as this handler returns (it is blocked until then).
  signal(sig, SIG_DFL);
  // Pending until this handler returns, then delivered with the default action, so the process
  // ends by the same signal it received.
  raise(sig);
}

// Blocks the clean-up signals in this thread while the list changes.
struct SignalsBlocked {
  sigset_t old;
  // Saves the previous mask in `old` so that the destructor restores exactly what was there,
  // nested uses included.
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

// A slot for `path`, or -1 when all are taken (the path then goes unguarded:
// the next writer of the output removes a stale copy anyway).
int take_slot(const std::string& path) {
  if (path.size() >= kSlotPath) return -1;
  // Signals are blocked before the mutex is taken, so this thread's handler cannot run while the
  // list is half changed.
  SignalsBlocked quiet;
  std::lock_guard lock(g_slots_mutex);
  for (int k = 0; k < kSlots; ++k) {
    if (g_slot_used[k]) continue;
    std::memcpy(g_slot_path[k], path.c_str(), path.size() + 1);
    g_slot_used[k] = 1;
    // The first slot taken installs the handler; later ones find it already in place.
    if (g_slots_in_use++ == 0) {
      struct sigaction act {};
      act.sa_handler = remove_and_die;
      sigemptyset(&act.sa_mask);
      for (int s = 0; s < kCleanCount; ++s) {
        struct sigaction cur;
        g_installed[s] = false;
        if (sigaction(kCleanSignals[s], nullptr, &cur) != 0) continue;
        // A signal that the program ignores or handles itself is left alone; only one at its
        // default action gets the handler.
        if ((cur.sa_flags & SA_SIGINFO) || cur.sa_handler != SIG_DFL) continue;
        g_installed[s] = sigaction(kCleanSignals[s], &act, &g_old_action[s]) == 0;
      }
    }
    return k;
  }
  return -1;
}

// Frees slot k, first unlinking its path when `remove`.
void free_slot(int k, bool remove) {
  // Freeing a path that never got a slot (k = -1) returns here, with the mask restored by the
  // destructor.
  SignalsBlocked quiet;
  if (k < 0) return;
  std::lock_guard lock(g_slots_mutex);
  // The file is unlinked before its flag is cleared, so a signal arriving in between still finds
  // it listed.
  if (remove) unlink(g_slot_path[k]);
  g_slot_used[k] = 0;
  if (--g_slots_in_use == 0)
    for (int s = 0; s < kCleanCount; ++s)
      if (g_installed[s]) {
        sigaction(kCleanSignals[s], &g_old_action[s], nullptr);
        g_installed[s] = false;
      }
}

// ---- Names -----------------------------------------------------------------

std::string join(const std::string& dir, const std::string& base) { return dir == "/" ? "/" + base : dir + "/" + base; }

// Examples: "a/b" gives "a" and "b"; "/x" gives "/" and "x"; "x" gives "." and "x"; "out/" gives
// "out" and an empty base, which check_output refuses as a directory.
void split(const std::string& path, std::string& dir, std::string& base) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    base = path;
  } else {
    dir = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

// Flushes a directory's entries to the disk.  File systems that cannot do
// that for a directory say EINVAL; that is no failure.
bool sync_dir(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  // errno from fsync is kept across close, so the caller's message names the flush's failure.
  const int err = errno;
  close(fd);
  errno = err;
  return ok;
}

mode_t new_file_mode() {
  // The umask can only be read by setting it, so it is put back at once; with a mask of 022 the
  // result is 0644.
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

constexpr const char* kCopyTag = ".tmp-";
// Matching names are exactly the prefix plus these six characters; other lengths are passed over.
constexpr size_t kCopyRandom = 6;  // mkstemp's XXXXXX

}  // namespace

// ---- UniqueFd ------------------------------------------------------------------

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) close(fd_);
    fd_ = o.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) close(fd_);
}

// ---- Targets and identities ----------------------------------------------------

OutputTarget check_output(const std::string& given, OutputUse use) {
  OutputTarget t;
  t.given = given;
  if (given.empty()) fail("''", "empty file name");
  std::string path = given;
  // Symbolic links in the last component are followed by hand, so that a link to a file not yet
  // made resolves to that name; realpath resolves the directory on each hop, and the 41st link
  // fails with ELOOP.
  for (int hops = 0;; ++hops) {
    std::string dir, base;
    split(path, dir, base);
    if (base.empty() || base == "." || base == "..") fail(given, "it is a directory");
    char real[PATH_MAX];
    if (!realpath(dir.c_str(), real)) {
      const int err = errno;
      fail(given, "directory " + dir + ": " + reason(err));
    }
    t.dir = real;
    t.base = base;
    struct stat lst;
    // ENOENT means a new file; any other error is a failure.
    if (lstat(t.path().c_str(), &lst) != 0) {
      if (errno != ENOENT) fail(given, reason(errno));
      t.exists = false;
      break;
    }
    if (!S_ISLNK(lst.st_mode)) {
      t.exists = true;
      t.st = lst;
      break;
    }
    if (hops == 40) fail(given, reason(ELOOP));
    char target[PATH_MAX];
    // readlink does not end the text with a NUL, hence the byte kept free and the terminator added
    // below.
    const ssize_t n = readlink(t.path().c_str(), target, sizeof target - 1);
    if (n < 0) fail(given, reason(errno));
    target[n] = '\0';
    // A relative link target is taken from the link's own directory.
    path = target[0] == '/' ? std::string(target) : join(t.dir, target);
  }
  if (t.exists) {
    const mode_t m = t.st.st_mode;
    if (S_ISDIR(m)) fail(given, "it is a directory");
    if (S_ISREG(m)) {
      if (access(t.path().c_str(), W_OK) != 0) fail(given, reason(errno));
    } else if (use == OutputUse::stream && (S_ISCHR(m) || S_ISFIFO(m))) {
      // Opened now, without waiting for a reader: a FIFO nobody reads would
      // otherwise hold the command at its end.
      const int fd = open(t.path().c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) fail(given, errno == ENXIO ? std::string("a FIFO that no process reads") : reason(errno));
      // Once opened, the non-blocking flag is cleared, so later writes wait for the reader as
      // usual.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      t.stream = std::make_shared<UniqueFd>(fd);
    } else {
      fail(given, std::string("not a regular file (") + file_kind(m) + ")");
    }
    t.id = FileIdentity{true, t.st.st_dev, t.st.st_ino, ""};
  } else {
    struct stat dst;
    if (stat(t.dir.c_str(), &dst) != 0) fail(given, "directory " + t.dir + ": " + reason(errno));
    // A new file is identified by its directory and name, so two spellings of one new file in one
    // directory compare equal.
    t.id = FileIdentity{false, dst.st_dev, dst.st_ino, t.base};
  }
  // A stream is written in place and needs no copy, so only other targets need write and search
  // permission on the directory.
  if (!t.is_stream() && access(t.dir.c_str(), W_OK | X_OK) != 0) {
    const int err = errno;
    fail(given, "directory " + t.dir + ": " + reason(err));
  }
  return t;
}

FileIdentity file_identity(const std::string& path) {
  struct stat st;
  // A name that cannot be stat'ed gives the default identity, with exists false.
  if (stat(path.c_str(), &st) != 0) return {};
  return FileIdentity{true, st.st_dev, st.st_ino, ""};
}

FileIdentity fd_identity(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return {};
  return FileIdentity{true, st.st_dev, st.st_ino, ""};
}

namespace {

bool shareable(const FileIdentity& id, mode_t mode) { return id.exists && !S_ISREG(mode) && !S_ISDIR(mode); }

mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

mode_t fd_mode(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_mode : 0;
}

}  // namespace

void FileSet::add(Entry e) {
  for (const Entry& other : entries_) {
    // A pair is compared only when one of them is an output, neither is shared, and one of them is
    // named; two inputs, or standard output and standard error, are never compared.
    if (!(other.output || e.output) || other.shared || e.shared || !(other.named || e.named)) continue;
    if (other.id == e.id) throw OutputError(e.what + " and " + other.what + " are the same file");
  }
  entries_.push_back(std::move(e));
}

void FileSet::add_input(const std::string& path, const std::string& what) {
  const FileIdentity id = file_identity(path);
  // A missing input is left for its reader to report.
  if (!id.exists) return;
  add(Entry{id, false, shareable(id, mode_of(path)), true, what});
}

void FileSet::add_input_fd(int fd, const std::string& what) {
  const FileIdentity id = fd_identity(fd);
  if (!id.exists) return;
  add(Entry{id, false, shareable(id, fd_mode(fd)), false, what});
}

OutputTarget FileSet::add_output(const std::string& given, OutputUse use, const std::string& what) {
  OutputTarget t = check_output(given, use);
  add(Entry{t.id, true, t.is_stream(), true, what});
  return t;
}

void FileSet::add_output_fd(int fd, const std::string& what) {
  const FileIdentity id = fd_identity(fd);
  if (!id.exists) return;
  add(Entry{id, true, shareable(id, fd_mode(fd)), false, what});
}

void FileSet::add_existing_output(const std::string& path, const std::string& what) {
  const FileIdentity id = file_identity(path);
  if (!id.exists) return;
  add(Entry{id, true, shareable(id, mode_of(path)), true, what});
}

// ---- Writing ----------------------------------------------------------------------

void write_fully(int fd, std::string_view data, const std::string& name) {
  size_t done = 0;
  // Short writes continue from `done`; EINTR retries the same remainder.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(name, reason(errno));
    }
    done += static_cast<size_t>(n);
  }
}

void remove_stale_copies(const std::string& dir, const std::string& base) {
  const std::string prefix = "." + base + kCopyTag;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const int dfd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() != prefix.size() + kCopyRandom || name.compare(0, prefix.size(), prefix) != 0) continue;
    // O_NOFOLLOW skips a symbolic link with a copy's name, and O_NONBLOCK keeps a FIFO under that
    // name from holding the open.
    const int fd = openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // A copy whose writer lives is locked; one that this user cannot lock
    // or does not own is not ours to remove.
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
      unlinkat(dfd, e->d_name, 0);
    close(fd);
  }
  closedir(d);
}

Replacement::Replacement(const OutputTarget& target) : target_(target) {
  // A stream is written directly; its descriptor belongs to the target's UniqueFd, so it is not
  // closed here.
  if (target.is_stream()) {
    fd_ = target.stream->get();
    own_fd_ = false;
    return;
  }
  remove_stale_copies(target.dir, target.base);
  for (int tries = 0;; ++tries) {
    std::string tmp = join(target.dir, "." + target.base + kCopyTag + "XXXXXX");
    int fd;
    {
      SignalsBlocked quiet;
      fd = mkostemp(tmp.data(), O_CLOEXEC);
    }
    if (fd < 0) fail(target.given, "no copy can be made in its directory: " + reason(errno));
    // Locked for as long as it exists; a remover of stale copies that got
    // to it between its creation and the lock has unlinked it: start again.
    int rc;
    // Waits for a remover that briefly holds the lock; EINTR is retried.
    while ((rc = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat held, named;
    // The name must still refer to the locked file; otherwise the copy was unlinked, and it is
    // made again, for up to 101 tries.
    if (rc == 0 && fstat(fd, &held) == 0 && lstat(tmp.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      copy_ = tmp;
      // A slot of -1 leaves the copy unguarded by the handler but still removed by the destructor.
      slot_ = take_slot(copy_);
      return;
    }
    close(fd);
    if (tries == 100) fail(target.given, "no copy can be made in its directory");
  }
}

Replacement::~Replacement() {
  // Uncommitted: the copy goes; a stream's descriptor is not ours to close.
  if (!committed_) remove_copy();
  if (own_fd_ && fd_ >= 0) close(fd_);
}

void Replacement::remove_copy() {
  if (copy_.empty()) return;
  if (slot_ >= 0)
    free_slot(slot_, true);
  else
    unlink(copy_.c_str());
  slot_ = -1;
  copy_.clear();
}

void Replacement::write(std::string_view text) { write_fully(fd_, text, target_.given); }

void Replacement::prepare() {
  // Idempotent, so commit() after commit_together or commit_all prepare does nothing twice.
  if (prepared_ || target_.is_stream()) {
    prepared_ = true;
    return;
  }
  // A failed fchown is ignored; the copy keeps the running user as owner.
  if (target_.exists && fchown(fd_, target_.st.st_uid, target_.st.st_gid) != 0) {
    // Not allowed to give the copy another owner: it keeps the permissions.
  }
  // The & 07777 keeps the special bits along with the permissions of the file being replaced.
  const mode_t mode = target_.exists ? (target_.st.st_mode & 07777) : new_file_mode();
  // The data reach the disk before the rename, so a crash never leaves the name pointing at a
  // partly written file.
  if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0) fail(target_.given, reason(errno));
  prepared_ = true;
}

void Replacement::rename_into_place() {
  if (target_.is_stream()) {
    committed_ = true;
    return;
  }
  // On failure committed_ stays false and the destructor removes the copy.
  if (std::rename(copy_.c_str(), target_.path().c_str()) != 0) fail(target_.given, reason(errno));
  // After the rename the copy's name no longer exists, so the slot is freed without an unlink.
  free_slot(slot_, false);
  slot_ = -1;
  copy_.clear();
  // Set before the directory flush, so a flush failure never makes the destructor remove anything;
  // the file is already in place.
  committed_ = true;
  if (!sync_dir(target_.dir))
    fail(target_.given, "the new contents are in place, but flushing directory " + target_.dir +
                            " failed: " + reason(errno));
}

void Replacement::commit() {
  prepare();
  rename_into_place();
}

int Replacement::release_fd() {
  const int fd = fd_;
  // For a stream the descriptor is returned but stays with the target.
  if (own_fd_) fd_ = -1;
  return fd;
}

void commit_together(std::initializer_list<Replacement*> data, Replacement& description) {
  for (Replacement* r : data) r->prepare();
  description.prepare();
  // The old description is removed after every copy has been flushed and before any rename; ENOENT
  // counts as done.
  if (!description.target_.is_stream() && description.target_.exists &&
      unlink(description.target_.path().c_str()) != 0 && errno != ENOENT)
    fail(description.target_.given, reason(errno));
  for (Replacement* r : data) r->rename_into_place();
  description.rename_into_place();
}

void commit_together(Replacement& data, Replacement& description) { commit_together({&data}, description); }

void commit_all(std::initializer_list<Replacement*> outputs) {
  for (Replacement* r : outputs)
    if (r) r->prepare();
  for (Replacement* r : outputs)
    if (r) r->rename_into_place();
}

// ---- The lock ----------------------------------------------------------------------

OutputLock::OutputLock(const OutputTarget& target, bool wait) : path_(join(target.dir, "." + target.base + ".lock")) {
  for (;;) {
    // O_NOFOLLOW refuses a symbolic link at the lock's name, and O_NONBLOCK keeps a FIFO there
    // from holding the open.
    const int fd = open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) fail(target.given, "lock file " + path_ + ": " + reason(errno));
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      const int err = errno;
      close(fd);
      fail(target.given, "lock file " + path_ + ": " +
                             (S_ISREG(held.st_mode) ? reason(err)
                                                    : std::string("not a regular file (") + file_kind(held.st_mode) + ")"));
    }
    int rc;
    while ((rc = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
      const int err = errno;
      close(fd);
      if (err == EWOULDBLOCK) throw OutputError(target.given + " is in use: another run holds its lock " + path_);
      fail(target.given, "lock file " + path_ + ": " + reason(err));
    }
    // A lock file removed (by the holder letting go) between our open and
    // our lock is a lock on nothing: take the one under the name now.
    struct stat named;
    // A holder that let go unlinked the file we locked; the loop opens whatever now has the name.
    if (fstat(fd, &held) == 0 && lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      slot_ = take_slot(path_);
      return;
    }
    close(fd);
  }
}

OutputLock::~OutputLock() {
  // Only a lock actually taken (fd_ set) is unlinked; the unlink comes before the close, so a
  // waiter on the old file finds a different inode under the name and retries.
  if (fd_ < 0) return;
  if (slot_ >= 0)
    free_slot(slot_, true);
  else
    unlink(path_.c_str());
  close(fd_);
}

// ---- Appending ------------------------------------------------------------------------

AppendingFile::AppendingFile(int fd, std::string name, bool owned) : fd_(fd), name_(std::move(name)), owned_(owned) {}

AppendingFile::~AppendingFile() {
  if (owned_ && fd_ >= 0) close(fd_);
}

AppendingFile::AppendingFile(AppendingFile&& o) noexcept : fd_(o.fd_), name_(std::move(o.name_)), owned_(o.owned_) {
  o.fd_ = -1;
}

AppendingFile& AppendingFile::operator=(AppendingFile&& o) noexcept {
  if (this != &o) {
    if (owned_ && fd_ >= 0) close(fd_);
    fd_ = o.fd_;
    name_ = std::move(o.name_);
    owned_ = o.owned_;
    o.fd_ = -1;
  }
  return *this;
}

void AppendingFile::append(std::string_view text) {
  struct stat st;
  // Only an owned regular file is cut back; standard output is left as written.
  const bool cut = owned_ && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  const off_t before = cut ? lseek(fd_, 0, SEEK_CUR) : -1;
  try {
    write_fully(fd_, text, name_);
  } catch (const OutputError&) {
    const int err = errno;
    // Example: a file at offset 1000 gets 300 of 500 bytes, then EFBIG; it is truncated back to
    // 1000 and the offset returned there.
    if (before >= 0 && ftruncate(fd_, before) == 0) lseek(fd_, before, SEEK_SET);
    errno = err;
    throw;
  }
}

void AppendingFile::finish() {
  if (fd_ < 0 || !owned_) return;
  struct stat st;
  const int fd = fd_;
  // Cleared first, so the destructor never closes the descriptor a second time, even after a
  // failure here.
  fd_ = -1;
  // Only regular files are flushed; fsync on a device or FIFO is not attempted.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd) != 0) {
    const int err = errno;
    close(fd);
    fail(name_, reason(err));
  }
  if (close(fd) != 0) fail(name_, reason(errno));
}

// Needed by AppendingFile::append: with SIGXFSZ ignored, a write past the limit returns EFBIG, and
// the partial row can be cut back.
void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }
