/*
 * Opens paths as regular files only, reads bounded byte counts, and splits input into
 * length-capped lines and comma-separated fields, throwing InputError with the caller's name for
 * the input. LineReader keeps unread bytes in buffer_ between begin_ and end_. next() searches
 * that window for a line feed and calls fill() when none is found; fill() first shifts the window
 * to the front so the read has room.
 */
#include "input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

const char* file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

UniqueFd open_regular_input(const std::string& path, const std::string& name) {
  // O_NONBLOCK: the open of a FIFO returns at once; the check below refuses it.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) throw InputError("cannot open " + name + ": " + std::strerror(errno));
  struct stat st;
  if (fstat(fd.get(), &st) != 0) throw InputError("cannot read " + name + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw InputError("cannot read " + name + ": it is a directory");
  if (!S_ISREG(st.st_mode))
    throw InputError("cannot read " + name + ": not a regular file (" + file_kind(st.st_mode) + ")");
  // Restores blocking reads now that the file is known to be regular.
  fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string read_prefix(int fd, std::size_t count, const std::string& name) {
  std::string text;
  char buf[65536];
  while (text.size() < count) {
    // Asks only for the bytes still missing, so the result never exceeds count.
    const ssize_t n = read(fd, buf, std::min(sizeof buf, count - text.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputError("cannot read " + name + ": read error: " + std::strerror(errno));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

std::string read_whole(int fd, std::size_t limit, const std::string& name) {
  // Asking for one byte past limit shows an oversize input without reading all of it: with limit
  // 10, getting 11 bytes throws.
  std::string text = read_prefix(fd, limit + 1, name);
  if (text.size() > limit) throw InputError(name + " is larger than " + std::to_string(limit) + " bytes");
  return text;
}

// At least max_line + 1 bytes, so a line of max_line bytes and its line feed fit after compaction.
LineReader::LineReader(int fd, std::string name, std::size_t max_line)
    : fd_(fd), name_(std::move(name)), max_line_(max_line), buffer_(std::max<std::size_t>(65536, max_line + 1)) {}

bool LineReader::fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  for (;;) {
    const ssize_t n = read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw InputError("cannot read " + name_ + ": read error: " + std::strerror(errno));
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(n);
    return true;
  }
}

bool LineReader::next(std::string& line, bool& terminated) {
  std::size_t scanned = 0;  // bytes after begin_ known to hold no line feed
  for (;;) {
    const char* from = buffer_.data() + begin_ + scanned;
    const char* nl = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_ - scanned));
    if (nl) {
      const std::size_t length = static_cast<std::size_t>(nl - (buffer_.data() + begin_));
      // A line that is too long throws even when its line feed is already buffered.
      if (length > max_line_) break;
      line.assign(buffer_.data() + begin_, length);
      terminated = true;
      offset_ += length + 1;
      begin_ += length + 1;
      ++lineno_;
      return true;
    }
    // The next search skips bytes already checked; fill() moves the window to the front, so
    // scanned stays valid.
    scanned = end_ - begin_;
    // Stopping here also keeps fill() from running with a full buffer.
    if (scanned > max_line_) break;
    // A last line with no line feed comes back with terminated false.
    if (eof_ || !fill()) {  // fill() moves the pending bytes to the front
      if (end_ == begin_) return false;
      line.assign(buffer_.data() + begin_, end_ - begin_);
      terminated = false;
      offset_ += end_ - begin_;
      begin_ = end_;
      ++lineno_;
      return true;
    }
  }
  throw InputError(name_ + " line " + std::to_string(lineno_ + 1) + ": longer than " + std::to_string(max_line_) +
                   " bytes");
}

// There is no quoting, so "a," yields "a" and "". The views point into line, so line must outlive
// the result.
std::vector<std::string_view> csv_fields(std::string_view line) {
  std::vector<std::string_view> f;
  for (size_t b = 0;;) {
    const size_t c = line.find(',', b);
    f.push_back(line.substr(b, c == std::string_view::npos ? std::string_view::npos : c - b));
    if (c == std::string_view::npos) return f;
    b = c + 1;
  }
}
