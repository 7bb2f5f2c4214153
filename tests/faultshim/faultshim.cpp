// A fault injector loaded with LD_PRELOAD into a program under test.  It
// gives the program the faults of a failing disk or an impatient user at a
// chosen, repeatable moment:
//
//   NUCDEF_FAULT_READ=NAME:N[:CHUNK]   the stream the program opens (fopen or
//       fdopen) on a file whose base name is NAME reads at most CHUNK bytes
//       (default 64) per read from the system, and its N-th read fails with
//       EIO, as a bad sector would.
//   NUCDEF_FAULT_SIGNAL=PREFIX:N:SIG   just before the N-th write() to a file
//       whose base name starts with PREFIX, the process raises signal SIG.
//   NUCDEF_FAULT_GROW=NAME:N   just before the N-th read() from a file whose
//       base name is NAME, a line "grown\n" is appended to that file, as
//       another process writing it at that moment would.
//
// glibc's stdio reads through its own internal entry points, which a
// preloaded read() would not see; the read fault therefore hands the
// program a stream of its own (fopencookie) that reads the same file.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

std::string base_name_of_fd(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return "";
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  return slash ? slash + 1 : target;
}

struct ReadFault {
  std::string name;
  long fail_at = 0;
  size_t chunk = 64;
  bool parse() {
    const char* spec = std::getenv("NUCDEF_FAULT_READ");
    if (!spec) return false;
    const std::string s = spec;
    const size_t c1 = s.find(':');
    if (c1 == std::string::npos) return false;
    name = s.substr(0, c1);
    const size_t c2 = s.find(':', c1 + 1);
    fail_at = std::atol(s.substr(c1 + 1, c2 - c1 - 1).c_str());
    if (c2 != std::string::npos) chunk = static_cast<size_t>(std::atol(s.c_str() + c2 + 1));
    return chunk > 0;
  }
};

struct Cookie {
  int fd;
  long calls;
  long fail_at;
  size_t chunk;
};

ssize_t cookie_read(void* c, char* buf, size_t size) {
  Cookie* k = static_cast<Cookie*>(c);
  if (++k->calls == k->fail_at) {
    errno = EIO;
    return -1;
  }
  return read(k->fd, buf, size < k->chunk ? size : k->chunk);
}

int cookie_close(void* c) {
  Cookie* k = static_cast<Cookie*>(c);
  const int rc = close(k->fd);
  delete k;
  return rc;
}

// The stream to give back for descriptor fd: a faulty one when fd is the
// file named in NUCDEF_FAULT_READ and the mode reads, else nullptr.
FILE* faulty_stream(int fd, const char* mode) {
  ReadFault f;
  if (fd < 0 || !f.parse() || mode[0] != 'r' || std::strchr(mode, '+')) return nullptr;
  if (base_name_of_fd(fd) != f.name) return nullptr;
  cookie_io_functions_t io{cookie_read, nullptr, nullptr, cookie_close};
  return fopencookie(new Cookie{fd, 0, f.fail_at, f.chunk}, mode, io);
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" FILE* fdopen(int fd, const char* mode) {
  static auto real = next<FILE* (*)(int, const char*)>("fdopen");
  if (FILE* f = faulty_stream(fd, mode)) return f;
  return real(fd, mode);
}

extern "C" FILE* fopen(const char* path, const char* mode) {
  static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  FILE* f = real(path, mode);
  if (!f) return f;
  ReadFault spec;
  if (!spec.parse()) return f;
  const int fd = dup(fileno(f));
  FILE* faulty = faulty_stream(fd, mode);
  if (!faulty) {
    if (fd >= 0) close(fd);
    return f;
  }
  std::fclose(f);
  return faulty;
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  static long count = 0;
  if (const char* spec = std::getenv("NUCDEF_FAULT_SIGNAL")) {
    const std::string s = spec;
    const size_t c1 = s.find(':'), c2 = s.find(':', c1 + 1);
    if (c1 != std::string::npos && c2 != std::string::npos &&
        base_name_of_fd(fd).rfind(s.substr(0, c1), 0) == 0 &&
        ++count == std::atol(s.substr(c1 + 1, c2 - c1 - 1).c_str()))
      raise(std::atoi(s.c_str() + c2 + 1));
  }
  return real(fd, buf, n);
}

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  static long count = 0;
  if (const char* spec = std::getenv("NUCDEF_FAULT_GROW")) {
    const std::string s = spec;
    const size_t c1 = s.find(':');
    if (c1 != std::string::npos && base_name_of_fd(fd) == s.substr(0, c1) &&
        ++count == std::atol(s.c_str() + c1 + 1)) {
      char link[64], target[4096];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      const ssize_t len = readlink(link, target, sizeof target - 1);
      if (len > 0) {
        target[len] = '\0';
        FILE* f = std::fopen(target, "a");
        if (f) {
          std::fputs("grown\n", f);
          std::fclose(f);
        }
      }
    }
  }
  return real(fd, buf, n);
}
