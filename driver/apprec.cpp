/*
 * Appends a line by replacing the whole file: resolve turns PATH into a Target (the real path
 * after symbolic links, whether it exists and its status). APPCHK adds a check that the directory
 * can take a new file. APPREC builds the new contents in memory and writes them to a hidden copy
 * beside the target. It then sets the copy's owner and mode, flushes and closes it, and renames it
 * over the target, unlinking the copy on any failure. Every error goes through failed, which
 * always returns false so that callers can return its result directly.
 */
#include "apprec.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
  // An empty name is quoted as '' so that the message still shows what was given.
  if (path.empty()) return failed(err, "''", "empty file name");
  struct stat lst;
  if (lstat(path.c_str(), &lst) != 0) {
    // Only ENOENT counts as a new file; any other lstat error, such as EACCES, is reported.
    if (errno != ENOENT) return failed(err, path, std::strerror(errno));
    t.path = path;  // a new file
    t.exists = false;
    return true;
  }
  char buf[PATH_MAX];
  // A dangling symbolic link passes lstat but fails here, so it is reported rather than created.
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
  // For example, "f" gives ".", "/f" gives "/" and "/d/f" gives "/d".
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool read_all(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // fread returns 0 both at end of file and on error; ferror tells the two apart.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      // A signal interrupting write is retried; a short write just advances done.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool APPCHK(const std::string& PATH, std::string& ERR) {
  Target t;
  if (!resolve(PATH, t, ERR)) return false;
  const std::string dir = dir_of(t.path);
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return failed(ERR, PATH, ("directory " + dir + ": " + std::strerror(errno)).c_str());
  return true;
}

bool APPREC(const std::string& PATH, const std::string& HEADER, const std::string& LINE,
            std::string& ERR) {
  Target t;
  if (!resolve(PATH, t, ERR)) return false;
  std::string text;
  mode_t mode;
  if (t.exists) {
    if (!read_all(t.path, text)) return failed(ERR, PATH, std::strerror(errno));
    if (!text.empty() && text.back() != '\n') text.push_back('\n');
    // The mask 07777 keeps the permission bits, including setuid, setgid and sticky, and drops the
    // file type.
    mode = t.st.st_mode & 07777;
  } else {
    text = HEADER;
    // umask can only be read by setting it, so it is set to 0 and restored at once; a mask of 022
    // gives 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  text += LINE;
  text.push_back('\n');

  // The copy: a hidden file beside the target, so that the rename stays
  // within one file system.
  const size_t slash = t.path.rfind('/');
  const std::string base = slash == std::string::npos ? t.path : t.path.substr(slash + 1);
  // For example, /d/f.txt gives /d/.f.txt.XXXXXX, whose Xs mkstemp replaces while creating the
  // file with mode 0600; hence the fchmod below.
  std::string tmp = dir_of(t.path) + "/." + base + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) {
    const std::string why = std::string("no copy can be made in its directory: ") + std::strerror(errno);
    return failed(ERR, PATH, why.c_str());
  }
  if (t.exists && fchown(fd, t.st.st_uid, t.st.st_gid) != 0) {
    // Not allowed to give the copy another owner: it keeps the permissions.
  }
  const char* why = nullptr;
  // Short-circuiting stops at the first failing step, so errno still holds that step's reason.
  if (!write_all(fd, text) || fchmod(fd, mode) != 0 || fsync(fd) != 0) why = std::strerror(errno);
  // The descriptor is closed even after an earlier failure, but only the first reason is kept.
  if (close(fd) != 0 && !why) why = std::strerror(errno);
  if (!why && std::rename(tmp.c_str(), t.path.c_str()) != 0) why = std::strerror(errno);
  if (!why) return true;
  // The reason is copied into its own string before the cleanup calls run.
  const std::string reason = why;
  unlink(tmp.c_str());
  return failed(ERR, PATH, reason.c_str());
}
