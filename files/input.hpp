// Reading a command's inputs with bounded waiting, memory and time: files
// that are read back (a table to resume, the shards and manifests of a
// merge, a list of nuclei).
//
// Contract:
//  - open_regular_input opens a regular file (symbolic links followed) for
//    reading; anything else is refused before it is read, and the open never
//    waits (a FIFO without a writer cannot hang the command).  Messages:
//    "cannot open NAME: No such file or directory", "cannot read NAME: it is
//    a directory", "cannot read NAME: not a regular file (a FIFO)".
//  - read_whole reads a descriptor to its end, refusing more than a stated
//    number of bytes ("NAME is larger than N bytes"); read_prefix reads no
//    more than a stated number.
//  - LineReader hands out the lines of a descriptor one at a time, each
//    without its line feed, and says whether a line feed ended it (a last
//    line without one is what a killed writer leaves); a line longer than
//    its limit is refused ("NAME line L: longer than N bytes"), so that the
//    memory a reader holds is bounded whatever the file.
//  - Every failure (these and the system's read errors, named as such) throws
//    InputError with one line; nothing is written anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "output.hpp"

struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Opens `path` (called `name` in messages) for reading: a regular file only.
UniqueFd open_regular_input(const std::string& path, const std::string& name);

// The kind of a file that is not a regular one, for messages: "a FIFO", "a
// character device", "a block device", "a socket", "a directory".
const char* file_kind(mode_t mode);

// All bytes of `fd` from its current offset; more than `limit` throws.
std::string read_whole(int fd, std::size_t limit, const std::string& name);
// The next `count` bytes of `fd`, fewer at its end.
std::string read_prefix(int fd, std::size_t count, const std::string& name);

// The comma-separated fields of a line of the project's tables (no quoting:
// no field holds a comma), views into `line`; one empty field for an empty line.
std::vector<std::string_view> csv_fields(std::string_view line);

class LineReader {
 public:
  LineReader(int fd, std::string name, std::size_t max_line);
  // The next line, without its line feed; `terminated` says whether a line
  // feed ended it.  False at the end of the file.
  bool next(std::string& line, bool& terminated);
  std::size_t lineno() const { return lineno_; }        // lines handed out so far
  std::uintmax_t offset() const { return offset_; }     // bytes handed out so far, line feeds included

 private:
  bool fill();
  int fd_;
  std::string name_;
  std::size_t max_line_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  std::size_t lineno_ = 0;
  std::uintmax_t offset_ = 0;
};
