// Writing a command's outputs so that no file is ever lost and no result is
// ever reported that was not written whole: the one home of these rules for
// every command (nucdef-fit's append, nucdef-surface's table, manifest and
// summary, its merge, and any output a later command adds).  The C++ and C
// standard libraries and POSIX only.
//
// The rules, in the order a command applies them:
//
//  1. Every output is resolved and checked before any work (check_output):
//     - a symbolic link is followed to the file it names, also to one that
//       does not exist yet (which is then created); the link stays;
//     - a regular file, or a name that does not exist yet in a directory
//       that does, is accepted when the user may write it and its directory
//       (a copy is made there);
//     - a character device or a FIFO is accepted only where the output may be
//       a stream (OutputUse::stream): it is opened at once, without waiting
//       (a FIFO that no process reads is refused), and later written straight
//       through, never replaced; where the output must be a file
//       (OutputUse::file: a table that is resumed, a file that is read and
//       rewritten) it is refused;
//     - a directory, a socket or a block device is refused.
//     Messages: "cannot write NAME: it is a directory", "...: not a regular
//     file (a FIFO)", "...: a FIFO that no process reads", "...: Permission
//     denied", "...: directory DIR: Permission denied".
//  2. Every output is compared with every input and every other output by
//     identity, not by name (FileSet): the device and inode of an existing
//     file (after links), and for a name that does not exist yet the device
//     and inode of its directory (after links) and the name.  Two names of one
//     regular file, or of one file still to be created, are refused: "NAME1
//     and NAME2 are the same file".  Devices and FIFOs may be shared (standard
//     output and standard error on one terminal).
//  3. A file is replaced whole (Replacement): its new contents go to a copy
//     ".NAME.tmp-XXXXXX" beside it, which is flushed to the disk, given the
//     permission bits (and, where allowed, the owner) of the file it replaces
//     (0666 less the umask for a new file) and renamed over it; the directory
//     is flushed after the rename.  Until then the old file is untouched; a
//     copy that is not committed is removed.  commit_together() replaces a
//     file and the file that describes it (a table and its manifest) so that
//     a crash between the two never leaves a description beside contents it
//     does not describe: the description is removed first.
//  4. A copy never outlives its writer: on SIGINT, SIGTERM or SIGHUP (when the
//     program leaves them at their default action) the copies and lock files
//     of the process are removed before the signal ends it; a copy left by a
//     process killed outright (SIGKILL, a crash, a power cut) is removed by the
//     next Replacement of the same output.  A writer holds an exclusive lock
//     (flock) on its copy, so that only the copies of dead writers are removed.
//  5. One lock per output for the whole of a run (OutputLock): the file
//     ".NAME.lock" beside it, locked with flock and removed when the lock is
//     let go.  A second run either waits for it or is refused: "NAME is in
//     use: another run holds its lock DIR/.NAME.lock".
//  6. Rows appended to an open file (AppendingFile) are written whole or not
//     at all: a write that fails cuts a regular file back to where the failed
//     write began.  A file-size limit is such a failure ("File too large"),
//     not a signal: ignore_file_size_signal() sets SIGXFSZ to be ignored.
// Every failure throws OutputError with one line naming the output as the
// user gave it and the system's reason; the library never writes to a stream
// of its own and keeps no state but the signal handler's list of copies and
// lock files to remove.
//
// A command with a new output (say --path FILE, written once at the end):
//   FileSet files;                                   // before any work:
//   files.add_input(params, "the parameter file " + params);
//   ... the other inputs and outputs ...
//   const OutputTarget path = files.add_output(given, OutputUse::stream, "the path --path " + given);
//   ...                                              // the work, then:
//   Replacement out(path);
//   out.write(text);
//   out.commit();
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A descriptor that is closed when its owner goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// What a name refers to, for comparisons: device and inode of an existing
// file; of a missing one its directory's device and inode and its name.
struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // a missing file's last component
  bool operator==(const FileIdentity&) const = default;
};

// Where an output may go (rule 1).
enum class OutputUse {
  file,    // a regular file (or a new one) only
  stream,  // a regular file, or a character device or FIFO written straight through
};

// An output, resolved and checked.
struct OutputTarget {
  std::string given;  // the name as the user gave it (for messages)
  std::string dir;    // its directory, symbolic links resolved
  std::string base;   // its last component, not a symbolic link
  bool exists = false;
  struct stat st {};          // the existing file's status
  FileIdentity id;
  std::shared_ptr<UniqueFd> stream;  // a device or FIFO: open for writing
  std::string path() const { return dir == "/" ? "/" + base : dir + "/" + base; }
  bool is_stream() const { return stream != nullptr; }
};

// Rule 1: resolves `given` and checks it; for a stream target the device or
// FIFO is opened.  Nothing is created or changed.  Throws OutputError.
OutputTarget check_output(const std::string& given, OutputUse use);

// The identity of an existing file `path` (symbolic links followed), or of
// descriptor `fd`; exists = false when there is none.
FileIdentity file_identity(const std::string& path);
FileIdentity fd_identity(int fd);

// Rule 2: the inputs and outputs of a run.  Each entry names itself in
// messages by `what` ("the table -o t.csv", "--params P.SKM").  Adding an
// output that is the same file as an entry already there, or an input that
// is the same file as an output already there, throws OutputError "WHAT1 and
// WHAT2 are the same file".  Inputs that do not exist are left to their
// reader; descriptors that are closed are passed over.  The standard streams
// (descriptors) are compared with the named files, not with each other:
// standard output and standard error in one log file are the user's choice.
class FileSet {
 public:
  void add_input(const std::string& path, const std::string& what);
  void add_input_fd(int fd, const std::string& what);
  // Checks `given` (check_output) and adds it.
  OutputTarget add_output(const std::string& given, OutputUse use, const std::string& what);
  // A descriptor the command writes to (standard output with the table,
  // standard error with its messages).
  void add_output_fd(int fd, const std::string& what);
  // An output that the command opens itself as it always has (the classic
  // RESULT.DAT): compared by what exists under the name now, if anything.
  void add_existing_output(const std::string& path, const std::string& what);

 private:
  struct Entry {
    FileIdentity id;
    bool output;
    bool shared;  // a device or FIFO: may be shared
    bool named;   // a file named to the command, not a standard stream
    std::string what;
  };
  void add(Entry e);
  std::vector<Entry> entries_;
};

// Writes all of `data` to descriptor `fd`, retrying short writes and
// interruptions.  Throws OutputError "cannot write NAME: REASON".
void write_fully(int fd, std::string_view data, const std::string& name);

// Rule 3: the new contents of an output.  For a regular or a new file a copy
// beside it (rules 3 and 4), committed by commit(); for a stream the device
// or FIFO itself, written straight through (commit() then does nothing).
class Replacement {
 public:
  explicit Replacement(const OutputTarget& target);
  ~Replacement();  // not committed: the copy is removed
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  void write(std::string_view text);
  // Flushes the copy to the disk and gives it the permissions of the file it
  // replaces; then renames it over the file and flushes the directory.
  // After commit() the descriptor stays open on the file in its place.
  void commit();
  // The open descriptor (of the copy, or the file after commit(); of the
  // stream), which the caller may take over after commit().
  int fd() const { return fd_; }
  int release_fd();

 private:
  friend void commit_all(std::initializer_list<Replacement*>);
  friend void commit_together(std::initializer_list<Replacement*>, Replacement&);
  void prepare();  // flush and permissions, before the rename
  void rename_into_place();
  void remove_copy();

  const OutputTarget& target_;
  int fd_ = -1;
  bool own_fd_ = true;
  std::string copy_;  // the copy's path while it exists
  int slot_ = -1;     // its place in the signal handler's list
  bool prepared_ = false, committed_ = false;
};

// Commits `data` and then `description` (a table and its manifest): the
// file `description` replaces is removed first, so that at no moment does a
// description stand beside contents it does not describe.  Every copy is
// flushed before the first rename, so that a write that fails (a full disk,
// a size limit) replaces none of them.
void commit_together(Replacement& data, Replacement& description);
// The same for several files that one description describes (a search's
// table and path file and their manifest), renamed in the order given.
void commit_together(std::initializer_list<Replacement*> data, Replacement& description);
// Commits independent outputs (a summary and a path file): every copy is
// flushed before the first rename, as above; null entries are passed over.
void commit_all(std::initializer_list<Replacement*> outputs);

// Rule 5: the lock of `target` for the whole run.
class OutputLock {
 public:
  // Takes the lock, waiting for another holder when `wait`; otherwise throws
  // OutputError "NAME is in use: another run holds its lock PATH".
  OutputLock(const OutputTarget& target, bool wait);
  ~OutputLock();
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
};

// Rule 6: whole rows appended to an open file.
class AppendingFile {
 public:
  AppendingFile() = default;
  // Appends to `fd` (owned: closed by finish() or when this goes; not owned:
  // standard output, never cut back or flushed to the disk).
  AppendingFile(int fd, std::string name, bool owned);
  ~AppendingFile();
  AppendingFile(AppendingFile&& o) noexcept;
  AppendingFile& operator=(AppendingFile&& o) noexcept;

  // Writes all of `text`; when that fails, a regular owned file is cut back
  // to its size before the call, and OutputError is thrown.
  void append(std::string_view text);
  // Flushes an owned regular file to the disk and closes it.
  void finish();
  int fd() const { return fd_; }
  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
  bool owned_ = false;
};

// Removes the copies ".BASE.tmp-XXXXXX" in `dir` whose writers are gone
// (rule 4); Replacement does it for its own output.
void remove_stale_copies(const std::string& dir, const std::string& base);

// Sets SIGXFSZ to be ignored, so that a write beyond the file-size limit
// fails with EFBIG ("File too large") instead of ending the process.
void ignore_file_size_signal();
