#include "checkedio.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Cuts a regular file back to the end of its last successful flush, and
// drops what is still buffered, so that nothing is written after the cut
// when the stream is closed later.  Best effort: the failure being reported
// matters more than this one.
void cut_back(OutputFile& out) {
  if (!out.whole_lines || !out.fp) return;
  const int fd = fileno(out.fp);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const int saved = errno;
  __fpurge(out.fp);
  if (ftruncate(fd, static_cast<off_t>(out.flushed)) != 0 ||
      fseeko(out.fp, static_cast<off_t>(out.flushed), SEEK_SET) != 0) {
    // The file keeps its partial line; the message still tells.
  }
  errno = saved;
}

[[noreturn]] void fail(OutputFile& out, int err) {
  cut_back(out);
  throw WriteError("cannot write " + out.name + ": " +
                   (err != 0 ? std::strerror(err) : "an earlier write to it failed"));
}

}  // namespace

void write_text(OutputFile& out, const std::string& text) {
  errno = 0;
  const size_t n = std::fwrite(text.data(), 1, text.size(), out.fp);
  if (n != text.size() || std::ferror(out.fp)) fail(out, errno);
}

void flush_output(OutputFile& out) {
  errno = 0;
  if (std::fflush(out.fp) != 0 || std::ferror(out.fp)) fail(out, errno);
  if (out.whole_lines) {
    const long long at = ftello(out.fp);
    if (at >= 0) out.flushed = at;
  }
}

void close_output(OutputFile& out) {
  if (!out.fp) return;
  try {
    flush_output(out);
  } catch (const WriteError&) {
    std::fclose(out.fp);
    out.fp = nullptr;
    throw;
  }
  std::FILE* fp = out.fp;
  out.fp = nullptr;
  errno = 0;
  if (std::fclose(fp) != 0) {
    const int err = errno;
    throw WriteError("cannot write " + out.name + ": " +
                     (err != 0 ? std::strerror(err) : "closing it failed"));
  }
}

OutputFile open_output(const std::string& path, const std::string& name) {
  OutputFile out;
  out.name = name;
  out.whole_lines = true;
  out.fp = std::fopen(path.c_str(), "w");
  if (!out.fp) throw WriteError("cannot open " + name + " for writing: " + std::strerror(errno));
  return out;
}

OutputFile& standard_output() {
  static OutputFile out{stdout, "standard output", false, 0};
  return out;
}

bool open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is the closed one.
    const int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (got < 0) return false;
    if (got != fd) {
      close(got);
      return false;
    }
  }
  return true;
}
